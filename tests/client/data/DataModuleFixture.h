#pragma once

// A real installation on the embedded engine (system database, one company, the administrator
// ANNA) and data modules logged in to it, for the data module's tests.

#include "TestEnvironment.h"
#include "vbnDataM.h"

#include "Msgdlg.h"
#include "appserver/Installation.h"
#include "appserver/LoginStore.h"
#include "appserver/PasswordHash.h"
#include "core/Paths.h"
#include "firebird/FbDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace datatest {

inline const QString kSysDbaPassword = QStringLiteral("Sys-lösen#1");
inline const QString kAdmin = QStringLiteral("ANNA");
inline const QString kAdminPassword = QStringLiteral("anna's lösen");

inline void execSql(const fb::Target& target, const QString& sql, const QVariantList& values = {})
{
    const QString name = QStringLiteral("datatest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = fb::openConnection(target, {}, name);
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const QVariant& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " " << sql.toStdString();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

inline QVariant queryValue(const fb::Target& target, const QString& sql, const QVariantList& values = {})
{
    const QString name = QStringLiteral("datatest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariant result;
    {
        QSqlDatabase db = fb::openConnection(target, {}, name);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
        if (q.next())
            result = q.value(0);
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

inline server::InstallationRequest installationRequest(const QString& folder, const QString& scripts)
{
    server::InstallationRequest request;
    request.dataFolder = folder;
    request.sysDbaPassword = kSysDbaPassword;
    request.adminUserId = kAdmin;
    request.adminName = QStringLiteral("Anna Andersson");
    request.adminPassword = kAdminPassword;
    request.companyName = QStringLiteral("Demo AB");
    request.scriptFolder = scripts;
    return request;
}

inline QString scriptFolder()
{
    return QFileInfo(testenv::sourcePath(QStringLiteral("db/norvika.sql"))).absolutePath();
}

class Installation {
public:
    Installation()
        : m_dir(testenv::dataDir() + QStringLiteral("/install-XXXXXX"))
    {
        server::PasswordHash::setIterationsForNewHashes(2000);
        testenv::ensureFirebird();
        m_folder = m_dir.filePath(QStringLiteral("data"));
        result = server::initializeInstallation(installationRequest(m_folder, scriptFolder()));
    }

    const QString& folder() const { return m_folder; }
    fb::Target system() const { return {QString(), QString(), result.systemDatabase}; }
    fb::Target company() const { return {QString(), QString(), result.companyDatabase}; }
    fb::Target companyFile(const QString& file) const { return {QString(), QString(), QDir(m_folder).filePath(file)}; }

    // Registers another company with a database of its own; returns its GUID.
    QString addCompany(const QString& name, int erpSystem, QString* fileOut = nullptr)
    {
        const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        const QString file = QStringLiteral("Norvika%1.fdb").arg(++m_companies + 1);
        fb::createDatabase(companyFile(file), {}, testenv::sourcePath(QStringLiteral("db/norvika.sql")));
        execSql(system(), QStringLiteral("INSERT INTO companies (guid, name, databas, extra1, erpsystem) VALUES (?, ?, ?, '', ?)"),
                {guid, name, file, erpSystem});
        if (fileOut)
            *fileOut = file;
        return guid;
    }

    // A login of the registry with rights in the given companies (no users row in them).
    void addLogin(const QString& userId, const QString& password, bool active, const QStringList& companyGuids)
    {
        execSql(system(), QStringLiteral("INSERT INTO users (typ, userid, namn, aktiv) VALUES (0, ?, ?, ?)"),
                {userId, QStringLiteral("Namn ") + userId, active ? QStringLiteral("J") : QStringLiteral("N")});
        for (const QString& guid : companyGuids)
            grant(userId, guid);
        const QString name = QStringLiteral("datatest-login-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = fb::openConnection(system(), {}, name);
            server::LoginStore(db).setPassword(userId, password);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    void grant(const QString& userId, const QString& companyGuid)
    {
        execSql(system(), QStringLiteral("INSERT INTO usersettings (userid, guid, aktiv) VALUES (?, ?, 'J')"), {userId, companyGuid});
    }

    // A users row of a company database.
    void addCompanyUser(const fb::Target& companyDb, const QString& userId, const QString& aktiv, double limit = 0,
                        const QString& scanning = QStringLiteral("N"))
    {
        execSql(companyDb,
                QStringLiteral("INSERT INTO users (userid, namn, aktiv, attestbelopp, scanning) VALUES (?, ?, ?, ?, ?)"),
                {userId, QStringLiteral("Namn ") + userId, aktiv, limit, scanning});
    }

    server::InstallationResult result;

private:
    QTemporaryDir m_dir;
    QString m_folder;
    int m_companies = 0;
};

// A data module pointed at the installation's folder, with the user's credentials set.
inline std::unique_ptr<norvika::data::TvbnData> dataModule(const Installation& install, const QString& user = kAdmin,
                                                           const QString& password = kAdminPassword)
{
    auto data = std::make_unique<norvika::data::TvbnData>();
    data->sqlcDataSnap.setLocalDataFolder(install.folder());
    data->UserInformation.UserId = user;
    data->UserInformation.Password = password;
    return data;
}

// Collects the texts of message boxes and presses the first of their buttons.
struct MessageBoxes {
    QStringList texts;
    shared::ScopedMessageDlgAnswerer answerer{[this](const shared::MessageDlgPrompt& prompt) -> std::optional<shared::TMsgDlgBtn> {
        texts << prompt.text;
        for (int b = 0; b < shared::kMsgDlgButtonCount; ++b)
            if (prompt.buttons.contains(static_cast<shared::TMsgDlgBtn>(b)))
                return static_cast<shared::TMsgDlgBtn>(b);
        return std::nullopt;
    }};
};

// Expects fn to throw an exception whose text contains expected; returns the text.
template <typename Fn>
QString expectFailure(Fn&& fn, const QString& expected)
{
    try {
        fn();
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(expected)) << text.toStdString() << "\n  expected: " << expected.toStdString();
        return text;
    }
    ADD_FAILURE() << "expected the failure \"" << expected.toStdString() << "\"";
    return {};
}

} // namespace datatest
