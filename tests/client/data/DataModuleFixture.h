#pragma once

// The server tests' installation (system database, one company, the administrator ANNA) with
// what the data module's tests add to it, and data modules pointed at it.

#include "../../platform/ServerFixture.h"

#include "Msgdlg.h"
#include "vbnDataM.h"

#include "core/Paths.h"
#include "AnsweringBoxes.h"

#include <memory>

namespace datatest {

using servertest::execSql;
using servertest::kAdmin;
using servertest::kAdminPassword;
using servertest::kSysDbaPassword;

// The first value of a query on a fresh connection of its own.
inline QVariant queryValue(const fb::Target& target, const QString& sql, const QVariantList& values = {})
{
    const QString name = QStringLiteral("datatest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariant result;
    {
        QSqlDatabase db = fb::openConnection(target, {}, name);
        result = servertest::queryValue(db, sql, values);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

class Installation : public servertest::Installation {
public:
    // The database of a registered company.
    fb::Target companyDb(const QString& companyGuid) const
    {
        const QString file = queryValue(system(), QStringLiteral("SELECT databas FROM companies WHERE guid = ?"), {companyGuid}).toString();
        return {QString(), QString(), QDir(folder()).filePath(file)};
    }

    // Rights in a company for a login of the registry.
    void grant(const QString& userId, const QString& companyGuid)
    {
        execSql(system(), QStringLiteral("INSERT INTO usersettings (userid, guid, aktiv) VALUES (?, ?, 'J')"), {userId, companyGuid});
    }

    // A users row of a company database.
    void addCompanyUser(const fb::Target& company, const QString& userId, const QString& aktiv, double limit = 0,
                        const QString& scanning = QStringLiteral("N"))
    {
        execSql(company, QStringLiteral("INSERT INTO users (userid, namn, aktiv, attestbelopp, scanning) VALUES (?, ?, ?, ?, ?)"),
                {userId, QStringLiteral("Namn ") + userId, aktiv, limit, scanning});
    }
};

// The installation request of the tests' administrator, for another data folder.
inline server::InstallationRequest installationRequest(const QString& folder)
{
    server::InstallationRequest request;
    request.dataFolder = folder;
    request.sysDbaPassword = kSysDbaPassword;
    request.adminUserId = kAdmin;
    request.adminName = QStringLiteral("Anna Andersson");
    request.adminPassword = kAdminPassword;
    request.scriptFolder = QFileInfo(servertest::companyScript()).absolutePath();
    return request;
}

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
struct MessageBoxes : testenv::AnsweringBoxes {
    MessageBoxes() : AnsweringBoxes(QList<shared::TMsgDlgBtn>{}) {}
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
