#include "Installation.h"

#include "LoginStore.h"
#include "ServerError.h"
#include "core/Paths.h"
#include "firebird/FbDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace server {

namespace {

// The approval limit that stands for "every right": the largest the users page shows.
constexpr double kUnlimitedApproval = 999999999.0;

QString errorText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

void exec(QSqlQuery& query, const QString& what)
{
    if (!query.exec())
        throw ServerError(QStringLiteral("%1: %2").arg(what, errorText(query.lastError())));
}

void checkRequest(const InstallationRequest& r)
{
    if (r.dataFolder.trimmed().isEmpty())
        throw ServerError(QStringLiteral("Datamappen är inte angiven."));
    static const QRegularExpression idPattern(QStringLiteral(R"(^[A-Za-z0-9]{2,6}$)"));
    if (!idPattern.match(r.adminUserId).hasMatch())
        throw ServerError(QStringLiteral("Administratörens id ska vara 2 till 6 bokstäver (A-Z) eller siffror."));
    if (fb::isSysDba(r.adminUserId))
        throw ServerError(QStringLiteral("Administratören kan inte heta SYSDBA."));
    if (r.adminName.trimmed().isEmpty() || r.adminName.size() > 30)
        throw ServerError(QStringLiteral("Administratörens namn ska vara 1 till 30 tecken."));
    if (r.companyName.trimmed().isEmpty() || r.companyName.trimmed().size() > 30)
        throw ServerError(QStringLiteral("Företagets namn ska vara 1 till 30 tecken."));
    checkNewPassword(r.sysDbaPassword);
    checkNewPassword(r.adminPassword);
}

// Drops the databases this run created unless it is told that all went well.
class CreatedDatabases {
public:
    ~CreatedDatabases()
    {
        if (m_keep)
            return;
        for (const fb::Target& target : m_targets) {
            try {
                fb::dropDatabase(target, {});
            } catch (...) {
                QFile::remove(target.path);
            }
        }
    }
    void add(const fb::Target& target) { m_targets.prepend(target); }
    void keep() { m_keep = true; }

private:
    QList<fb::Target> m_targets;
    bool m_keep = false;
};

// A Qt connection that is closed and removed however the scope ends.
class ScopedConnection {
public:
    ScopedConnection(const fb::Target& target, const QString& name)
        : m_name(name), m_db(fb::openConnection(target, {}, name))
    {
    }
    ~ScopedConnection()
    {
        if (m_db.isOpen())
            m_db.rollback();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase& db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

void begin(QSqlDatabase& db)
{
    if (!db.transaction())
        throw ServerError(QStringLiteral("Transaktionen kunde inte startas: %1").arg(errorText(db.lastError())));
}

void commit(QSqlDatabase& db)
{
    if (!db.commit())
        throw ServerError(QStringLiteral("Ändringarna kunde inte sparas: %1").arg(errorText(db.lastError())));
}

// The administrator's row in the company database's users table, with every right.
void addCompanyAdministrator(QSqlDatabase& db, const QString& userId, const QString& name)
{
    begin(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO users (userid, namn, attestbelopp, attest, scanning, overforing, administator, aktiv,"
        " kontering, allafakturor, fakturaarkiv, epostattest)"
        " VALUES (:userid, :namn, :belopp, 'J', 'J', 'J', 'J', 'J', 'J', 'J', 'J', 'N')"));
    q.bindValue(QStringLiteral(":userid"), userId);
    q.bindValue(QStringLiteral(":namn"), name);
    q.bindValue(QStringLiteral(":belopp"), kUnlimitedApproval);
    exec(q, QStringLiteral("Administratören kunde inte läggas upp i företagets databas"));
    q = QSqlQuery();
    commit(db);
}

void registerInstallation(QSqlDatabase& db, const InstallationRequest& r, const QString& userId,
                          const QString& companyGuid, const QString& companyFile)
{
    begin(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO companies (guid, name, databas, extra1, erpsystem) VALUES (:guid, :name, :databas, '', 0)"));
    q.bindValue(QStringLiteral(":guid"), companyGuid);
    q.bindValue(QStringLiteral(":name"), r.companyName.trimmed());
    q.bindValue(QStringLiteral(":databas"), companyFile);
    exec(q, QStringLiteral("Företaget kunde inte registreras"));

    q.prepare(QStringLiteral("INSERT INTO users (typ, userid, namn, aktiv, epost) VALUES (0, :userid, :namn, 'J', '')"));
    q.bindValue(QStringLiteral(":userid"), userId);
    q.bindValue(QStringLiteral(":namn"), r.adminName.trimmed());
    exec(q, QStringLiteral("Administratören kunde inte registreras"));

    q.prepare(QStringLiteral(
        "INSERT INTO usersettings (userid, guid, attest, scanning, overforing, administator, aktiv, kontering,"
        " attestbelopp, epostattest, allafakturor, fakturaarkiv)"
        " VALUES (:userid, :guid, 'J', 'J', 'J', 'J', 'J', 'J', :belopp, 'N', 'J', 'J')"));
    q.bindValue(QStringLiteral(":userid"), userId);
    q.bindValue(QStringLiteral(":guid"), companyGuid);
    q.bindValue(QStringLiteral(":belopp"), kUnlimitedApproval);
    exec(q, QStringLiteral("Administratörens behörighet kunde inte registreras"));
    q = QSqlQuery();

    const LoginStore logins(db);
    logins.setPassword(QStringLiteral("SYSDBA"), r.sysDbaPassword);
    logins.setPassword(userId, r.adminPassword);
    commit(db);
}

} // namespace

bool isInstalled(const QString& dataFolder)
{
    return QFileInfo::exists(QDir(dataFolder).filePath(QStringLiteral("licenser.fdb")));
}

QString findScriptFolder()
{
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        candidates << appDir + QStringLiteral("/db") << appDir + QStringLiteral("/../share/norvika/db");
    }
#ifdef NORVIKA_SOURCE_DIR
    candidates << QStringLiteral(NORVIKA_SOURCE_DIR "/db");
#endif
    for (const QString& folder : candidates) {
        if (QFileInfo::exists(folder + QStringLiteral("/licenser.sql")))
            return QDir::cleanPath(folder);
    }
    return QString();
}

InstallationResult initializeInstallation(const InstallationRequest& request)
{
    checkRequest(request);
    const QString folder = QDir::cleanPath(request.dataFolder);
    if (isInstalled(folder))
        throw ServerError(QStringLiteral("Installationen är redan gjord: %1 finns.")
                              .arg(QDir(folder).filePath(QStringLiteral("licenser.fdb"))));
    const QString scripts = request.scriptFolder.isEmpty() ? findScriptFolder() : request.scriptFolder;
    for (const char* script : {"licenser.sql", "norvika.sql"}) {
        if (scripts.isEmpty() || !QFileInfo::exists(QDir(scripts).filePath(QLatin1String(script))))
            throw ServerError(QStringLiteral("Databasskriptet %1 hittas inte.").arg(QLatin1String(script)));
    }

    const QString userId = request.adminUserId.toUpper();
    const QString companyGuid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    QString companyFile;
    for (int n = 1; companyFile.isEmpty(); ++n) {
        const QString candidate = QStringLiteral("Norvika%1.fdb").arg(n);
        if (!QFileInfo::exists(QDir(folder).filePath(candidate)))
            companyFile = candidate;
    }

    InstallationResult result;
    result.systemDatabase = QDir(folder).filePath(QStringLiteral("licenser.fdb"));
    result.companyDatabase = QDir(folder).filePath(companyFile);
    result.companyFile = companyFile;
    result.companyGuid = companyGuid;
    const fb::Target system{QString(), QString(), result.systemDatabase};
    const fb::Target company{QString(), QString(), result.companyDatabase};

    CreatedDatabases created;
    try {
        platform::ensureDirectory(folder);
        fb::prepareEnvironment(platform::dataDirectory());
        fb::createDatabase(system, {}, QDir(scripts).filePath(QStringLiteral("licenser.sql")));
        created.add(system);
        fb::createDatabase(company, {}, QDir(scripts).filePath(QStringLiteral("norvika.sql")));
        created.add(company);

        const QString prefix = QStringLiteral("norvika-setup-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            ScopedConnection companyDb(company, prefix + QStringLiteral("-company"));
            addCompanyAdministrator(companyDb.db(), userId, request.adminName.trimmed());
        }
        {
            ScopedConnection systemDb(system, prefix + QStringLiteral("-system"));
            registerInstallation(systemDb.db(), request, userId, companyGuid, companyFile);
        }
    } catch (const fb::Error& e) {
        throw ServerError(e.message());
    } catch (const std::runtime_error& e) {
        if (const auto* serverError = dynamic_cast<const ServerError*>(&e))
            throw *serverError;
        throw ServerError(QString::fromUtf8(e.what()));
    }
    created.keep();
    return result;
}

} // namespace server
