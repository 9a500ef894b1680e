#pragma once

// The accounting library stand-in (tests/peers/adk) as the connector's tests use it: a company
// folder with its ftg.ini and attachment folder, a common-files folder with ADM_INFO.ini,
// norvika.ini naming the library's folder, and the stand-in's controls (version, edition,
// failures) and its SQLite file for seeding and checks.

#include "PeerLibrary.h"
#include "vbFunc.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace adkpeer {

// "full", "no_timestamp" (no AdkGetTimestampField) or "old" (no AdkGetCompanyName).
inline QString libraryFolder(const QString& build = QStringLiteral("full"))
{
    return QStringLiteral(NORVIKA_ADK_PEER_ROOT "/") + build;
}

// One build of the stand-in kept loaded for the test's lifetime, with its controls, its SQL on a
// company's file (its tables created first) and its state.
class Library : public peertest::PeerLibrary {
public:
    explicit Library(const QString& build = QStringLiteral("full"))
        : PeerLibrary(libraryFolder(build) + QStringLiteral("/adk.dll"), "AdkPeer")
        , m_state(reinterpret_cast<State>(symbol("AdkPeerState")))
    {
    }

    void control(const char* key, const QString& value = {}) const { PeerLibrary::control(key, value.toLatin1()); }
    void exec(const QString& companyPath, const QString& sql) const
    {
        ASSERT_EQ(PeerLibrary::exec(companyPath, sql), 0) << sql.toStdString() << " " << state("sqlerror").toStdString();
    }
    QString query(const QString& companyPath, const QString& sql) const { return PeerLibrary::query(companyPath, sql, 512); }
    int count(const QString& companyPath, const QString& sql) const { return query(companyPath, sql).toInt(); }
    QString state(const char* key) const { return QString::fromLatin1(m_state(key)); }

private:
    using State = const char* (*)(const char*);
    State m_state = nullptr;
};

inline void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A company kept in the accounting program, and the installation that points at the stand-in.
class Company {
public:
    explicit Company(const QString& build = QStringLiteral("full"), bool currencySupplier = true)
        : library(build)
    {
        path = m_dir.path() + QStringLiteral("/Företag AB/");
        commonFiles = m_dir.path() + QStringLiteral("/Gemensamma filer/");
        writeText(path + QStringLiteral("FTG.INI"),
                  QByteArray("[Company]\nName=Testbolaget AB\nCurrencyClient=true\nCurrencySupplier=")
                      + (currencySupplier ? "true" : "false") + "\n");
        QDir().mkpath(path + QStringLiteral("AUTOINVOICE_BILAGOR"));
        writeText(commonFiles + QStringLiteral("ADM_INFO.ini"), "[Info]\nVersion=1\n");
        install(libraryFolder(build), commonFiles);
        library.exec(path, QStringLiteral("SELECT 1"));
    }

    // norvika.ini's section of the accounting program: the library's folder and the common files.
    static void install(const QString& adkDll, const QString& commonFiles, const QString& section = QStringLiteral("SpcsAdm.Exe"))
    {
        QDir().mkpath(platform::configDirectory());
        QSettings ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")), QSettings::IniFormat);
        ini.remove(QStringLiteral("SpcsAdm.Exe"));
        ini.remove(QStringLiteral("SpcsFor.Exe"));
        ini.setValue(section + QStringLiteral("/AdkDll"), adkDll);
        ini.setValue(section + QStringLiteral("/CommonFiles"), commonFiles);
    }
    static void uninstall()
    {
        QSettings ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")), QSettings::IniFormat);
        ini.remove(QStringLiteral("SpcsAdm.Exe"));
        ini.remove(QStringLiteral("SpcsFor.Exe"));
    }

    void exec(const QString& sql) const { library.exec(path, sql); }
    QString query(const QString& sql) const { return library.query(path, sql); }
    int count(const QString& sql) const { return library.count(path, sql); }

    // A booking year per calendar year around today (codes A, B, C for last, this and next year).
    void seedBookingYears() const
    {
        const int year = QDate::currentDate().year();
        exec(QStringLiteral("INSERT INTO tCODE_OF_BOOKINGYEAR (aar_id, boerjan, slut) VALUES "
                            "('A', %1, %2), ('B', %3, %4), ('C', %5, %6)")
                 .arg((year - 1) * 10000 + 101).arg((year - 1) * 10000 + 1231)
                 .arg(year * 10000 + 101).arg(year * 10000 + 1231)
                 .arg((year + 1) * 10000 + 101).arg((year + 1) * 10000 + 1231));
    }

    ~Company() { uninstall(); }

    Library library;
    QString path;         // the company folder, with a trailing delimiter
    QString commonFiles;  // the common-files folder, with a trailing delimiter

private:
    QTemporaryDir m_dir;
};

} // namespace adkpeer
