#pragma once

// Visma Compact's library stand-in (tests/peers/xor) as the tests use it: an installation folder
// with the library, a database folder with one folder per company holding its client.dbf,
// norvika.ini's sections naming both, and the stand-in's controls and SQLite files for seeding
// and checks.

#include "PeerLibrary.h"
#include "vbFunc.h"

#include "core/Paths.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace xorpeer {

// "full" or "no_document" (a library without DocumentAddSupplierInvoice).
inline QString libraryFolder(const QString& build = QStringLiteral("full"))
{
    return QStringLiteral(NORVIKA_XOR_PEER_ROOT "/") + build;
}

// The library file kept loaded for the test's lifetime, with its controls and its SQL on a
// company's client.dbf.
class Library : public peertest::PeerLibrary {
public:
    explicit Library(const QString& file)
        : PeerLibrary(file, "XorPeer")
    {
    }

    void control(const char* key, const QString& value = {}) const { PeerLibrary::control(key, QFile::encodeName(value)); }
    void exec(const QString& file, const QString& sql) const { ASSERT_EQ(PeerLibrary::exec(file, sql), 0) << sql.toStdString(); }
    QString query(const QString& file, const QString& sql) const { return PeerLibrary::query(file, sql, 1024); }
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
