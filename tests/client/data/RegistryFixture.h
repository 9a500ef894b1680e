#pragma once

// A real installation for the tests of the company and user registry: the system database and
// the first company database made by the setup code in the process's own data folder, where a
// connection without a folder of its own (the version thread's) finds them; the program's data
// module signed in to it; helpers to read and write the databases directly.

#include "DataModuleFixture.h"
#include "Twofish.h"
#include "vbnLicenserM.h"

#include "appserver/Installation.h"
#include "core/Paths.h"
#include "firebird/FbDatabase.h"
#include "AnsweringBoxes.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace registrytest {

using servertest::kAdmin;
using servertest::kAdminPassword;
using servertest::kSysDbaPassword;

inline QString dataFolder() { return platform::dataDirectory(); }
inline fb::Target fileTarget(const QString& file) { return {QString(), QString(), QDir(dataFolder()).filePath(file)}; }

// Every row of a query as text columns joined by "|", rows in query order. The statement runs
// outside a transaction, so one that changes data commits by itself.
inline QStringList rows(const QString& file, const QString& sql, const QVariantList& values = {})
{
    const QString name = QStringLiteral("registrytest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList result;
    {
        QSqlDatabase db = fb::openConnection(fileTarget(file), {}, name);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw std::runtime_error((q.lastError().text() + QStringLiteral(" ") + sql).toStdString());
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw std::runtime_error((q.lastError().text() + QStringLiteral(" ") + sql).toStdString());
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i)
                columns << q.value(i).toString();
            result << columns.join(QLatin1Char('|'));
        }
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Runs a statement with bound values on a connection of its own and commits it.
inline void execSql(const QString& file, const QString& sql, const QVariantList& values = {})
{
    rows(file, sql, values);
}

// The installation: licenser.fdb and Norvika1.fdb ("Demo AB", administrator ANNA) in the data
// folder. Databases left by an earlier test of the same process are removed first and when the
// object goes.
class Installation {
public:
    Installation()
    {
        servertest::useFastHashes();
        testenv::ensureFirebird();
        removeDatabases();
        server::InstallationRequest request = datatest::installationRequest(dataFolder());
        request.companyName = QStringLiteral("Demo AB");
        result = server::initializeInstallation(request);
    }
    ~Installation() { removeDatabases(); }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Registers a company; with a database of its own unless withDatabase is false (a company
    // whose database is missing). Returns its GUID.
    QString addCompany(const QString& name, const QString& file, bool withDatabase = true)
    {
        const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        if (withDatabase)
            fb::createDatabase(fileTarget(file), {}, testenv::sourcePath(QStringLiteral("db/norvika.sql")));
        execSql(QStringLiteral("licenser.fdb"),
                QStringLiteral("INSERT INTO companies (guid, name, databas, extra1, erpsystem) VALUES (?, ?, ?, '', 0)"),
                {guid, name, file});
        return guid;
    }

    // A row of a company database's users table.
    static void addCompanyUser(const QString& file, const QString& userId, const QString& name, bool active,
                               const QString& epost = {})
    {
        execSql(file,
                QStringLiteral("INSERT INTO users (userid, namn, aktiv, epost, attestbelopp, administator, kontering)"
                               " VALUES (?, ?, ?, ?, 1500, 'N', 'J')"),
                {userId, name, active ? QStringLiteral("J") : QStringLiteral("N"), epost});
    }

    // A registry user with rights in the given companies.
    static void addRegistryUser(const QString& userId, bool active, const QStringList& companyGuids)
    {
        execSql(QStringLiteral("licenser.fdb"), QStringLiteral("INSERT INTO users (typ, userid, namn, aktiv) VALUES (0, ?, ?, ?)"),
                {userId, QStringLiteral("Namn ") + userId, active ? QStringLiteral("J") : QStringLiteral("N")});
        for (const QString& guid : companyGuids)
            execSql(QStringLiteral("licenser.fdb"), QStringLiteral("INSERT INTO usersettings (userid, guid, aktiv) VALUES (?, ?, 'J')"),
                    {userId, guid});
    }

    server::InstallationResult result;

private:
    static void removeDatabases()
    {
        const QDir folder(dataFolder());
        for (const QString& file : folder.entryList({QStringLiteral("*.fdb")}, QDir::Files)) {
            try {
                fb::dropDatabase(fileTarget(file), {});
            } catch (const std::exception&) {
                QFile::remove(folder.filePath(file));
            }
        }
    }
};

// The program's data module with the user's credentials, and a SYSDBA prompt that counts how often
// it is asked and gives the right password. LoginNAS signs it in.
struct DataModule {
    explicit DataModule(const QString& userId = kAdmin, const QString& password = kAdminPassword)
    {
        data->UserInformation.UserId = userId;
        data->UserInformation.Password = password;
        data->UserInformation.httpTimeOut = 2000;
        data->SysDbaLogin = [this](norvika::data::TvbnData&, QString& sysDba) {
            ++sysDbaPrompts;
            sysDba = kSysDbaPassword;
            return true;
        };
    }

    std::unique_ptr<norvika::data::TvbnData> data = std::make_unique<norvika::data::TvbnData>();
    int sysDbaPrompts = 0;
};

// Answers every message box with the first of the given buttons that it offers (else its first
// button) and records the texts.
class Boxes : public testenv::AnsweringBoxes {
public:
    explicit Boxes(QList<shared::TMsgDlgBtn> answers = {shared::mbOK, shared::mbYes}) : AnsweringBoxes(std::move(answers)) {}

    // The texts other than the direct connections' notices.
    QStringList shown() const
    {
        QStringList result;
        for (const QString& text : texts) {
            if (!text.endsWith(QStringLiteral("öppnad trots Cloud")))
                result << text;
        }
        return result;
    }
};

// norvika.ini for as long as it lives: section [system] with the given lines.
class ScopedIni {
public:
    explicit ScopedIni(const QByteArray& systemLines)
    {
        QDir().mkpath(platform::configDirectory());
        QFile file(path());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("[system]\n" + systemLines);
    }
    ~ScopedIni() { QFile::remove(path()); }
    ScopedIni(const ScopedIni&) = delete;
    ScopedIni& operator=(const ScopedIni&) = delete;

    static QString path() { return QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")); }
};

} // namespace registrytest
