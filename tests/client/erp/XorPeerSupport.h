#pragma once

// Visma Compact's library stand-in (tests/peers/xor) as the tests use it: an installation folder
// with the library, a database folder with one folder per company holding its client.dbf,
// norvika.ini's sections naming both, and the stand-in's controls and SQLite files for seeding
// and checks.

#include "vbFunc.h"

#include "core/Paths.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace xorpeer {

// "full" or "no_document" (a library without DocumentAddSupplierInvoice).
inline QString libraryFolder(const QString& build = QStringLiteral("full"))
{
    return QStringLiteral(NORVIKA_XOR_PEER_ROOT "/") + build;
}

// Keeps the library file loaded for the test's lifetime, so that its controls survive the
// binding's own loading and unloading.
class Library {
public:
    explicit Library(const QString& file)
        : m_handle(dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_handle) {
            ADD_FAILURE() << dlerror();
            return;
        }
        m_control = reinterpret_cast<Control>(dlsym(m_handle, "XorPeerControl"));
        m_exec = reinterpret_cast<Exec>(dlsym(m_handle, "XorPeerExec"));
        m_query = reinterpret_cast<Query>(dlsym(m_handle, "XorPeerQuery"));
        control("reset");
    }
    ~Library()
    {
        if (!m_handle)
            return;
        control("reset");
        dlclose(m_handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void control(const char* key, const QString& value = {}) const
    {
        ASSERT_EQ(m_control(key, QFile::encodeName(value).constData()), 0) << key;
    }
    void exec(const QString& file, const QString& sql) const
    {
        ASSERT_EQ(m_exec(QFile::encodeName(file).constData(), shared::ToWindows1252(sql).constData()), 0)
            << sql.toStdString();
    }
    QString query(const QString& file, const QString& sql) const
    {
        char buffer[1024] = {};
        m_query(QFile::encodeName(file).constData(), shared::ToWindows1252(sql).constData(), buffer, sizeof buffer);
        return shared::FromWindows1252(QByteArray(buffer));
    }

private:
    using Control = int (*)(const char*, const char*);
    using Exec = int (*)(const char*, const char*);
    using Query = int (*)(const char*, const char*, char*, int);
    void* m_handle = nullptr;
    Control m_control = nullptr;
    Exec m_exec = nullptr;
    Query m_query = nullptr;
};

inline void writeIni(const QString& key, const QString& value)
{
    QDir().mkpath(platform::configDirectory());
    QSettings ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")), QSettings::IniFormat);
    ini.setValue(key, value);
}

inline void clearIni()
{
    QFile::remove(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")));
}

// Whole days after 1979-12-31, as the library counts them.
inline int day(const QDate& date)
{
    return int(QDate(1979, 12, 31).daysTo(date));
}

// An installation of Visma Compact: the library's folder (a copy of one build of the stand-in,
// under the file name given), the database folder "<root>/Compact/" with "Företag/<nr>/", and
// norvika.ini's section "Visma Spcs/Visma Compact" naming both.
class Installation {
public:
    explicit Installation(const QString& build = QStringLiteral("full"),
                          const QString& fileName = QStringLiteral("xorbase5.dll"))
        : programPath(m_dir.path() + QStringLiteral("/Program/"))
        , databasePath(m_dir.path() + QStringLiteral("/Compact/"))
        , companies(databasePath + QStringLiteral("Företag/"))
        , library((QDir().mkpath(programPath),
                   QFile::copy(libraryFolder(build) + QStringLiteral("/xorbase5.dll"), programPath + fileName),
                   programPath + fileName))
    {
        QDir().mkpath(companies);
        library.control("database", companies);
        writeIni(QStringLiteral("Visma Spcs/Visma Compact/Program"), programPath);
        writeIni(QStringLiteral("Visma Spcs/Visma Compact/Database"), databasePath);
    }
    ~Installation() { clearIni(); }

    QString file(const QString& number) const { return companies + number + QStringLiteral("/client.dbf"); }

    // A company with a fiscal year per calendar year around today (numbers 1 to 3, the last one
    // the current), standard texts 116, 117 and 421-430, reserved accounts 10, 23 and 28.
    void addCompany(const QString& number, const QString& name) const
    {
        QDir().mkpath(companies + number);
        const QString f = file(number);
        library.exec(f, QStringLiteral("INSERT INTO TBLXCLIENT (CLNO, CLNAME) VALUES ('%1', '%2')").arg(number, name));
        const int year = QDate::currentDate().year();
        for (int i = 0; i < 3; ++i)
            library.exec(f, QStringLiteral("INSERT INTO TBLXXYEAR (YEARNO, YEARSTART, YEAREND, CLOSED) VALUES (%1, %2, %3, 0)")
                                .arg(i + 1)
                                .arg(day(QDate(year - 1 + i, 1, 1)))
                                .arg(day(QDate(year - 1 + i, 12, 31))));
        library.exec(f, QStringLiteral("INSERT INTO TBLXTEXT (TEXTNO, TEXT) VALUES (116, 'Projekt'), (117, 'Kostnadsställe'), "
                                       "(421, '30 dagar netto'), (422, '10 dagar'), (423, ''), (424, 'Kontant')"));
        library.exec(f, QStringLiteral("INSERT INTO TBLXDEFAULT (DEFNO, DEFVALUE) VALUES (10, '2640'), (23, '3740'), (28, '2440')"));
    }
    void exec(const QString& number, const QString& sql) const { library.exec(file(number), sql); }
    QString query(const QString& number, const QString& sql) const { return library.query(file(number), sql); }
    int count(const QString& number, const QString& sql) const { return query(number, sql).toInt(); }

private:
    QTemporaryDir m_dir;

public:
    QString programPath;   // with a trailing delimiter
    QString databasePath;  // with a trailing delimiter
    QString companies;     // "<databasePath>Företag/"
    Library library;
};

} // namespace xorpeer
