/*
 * Creates a new installation: a system database and a first company database, each built from an
 * SQL script, with the same administrator entered in both. The request, the scripts and the target
 * place are checked before any database is created. After that a guard object remembers each
 * created database and drops it again unless the end is reached. The rows are written over
 * short-lived connections, one for each database, and the login on a database server comes last.
 * Database errors reach the caller as ServerError.
 */
#include "Installation.h"

#include "LoginStore.h"
#include "ServerLocation.h"
#include "ServerError.h"
#include "core/Paths.h"
#include "firebird/FbDatabase.h"
#include "log/DiagnosticLog.h"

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

// Prefers the engine's own message and falls back to Qt's combined text when the engine gave none.
QString errorText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Turns a failed statement into an exception, which is what sets off the rollback in
// ScopedConnection and the dropping in CreatedDatabases.
void exec(QSqlQuery& query, const QString& what)
{
    if (!query.exec())
        throw ServerError(QStringLiteral("%1: %2").arg(what, errorText(query.lastError())));
}

void checkRequest(const InstallationRequest& r)
{
    if (r.dataFolder.trimmed().isEmpty())
        throw ServerError(QStringLiteral("Datamappen är inte angiven."));
    // "AB1" passes, while "A" is too short and "AB-1" holds a character outside the set.
    static const QRegularExpression idPattern(QStringLiteral(R"(^[A-Za-z0-9]{2,6}$)"));
    if (!idPattern.match(r.adminUserId).hasMatch())
        throw ServerError(QStringLiteral("Administratörens id ska vara 2 till 6 bokstäver (A-Z) eller siffror."));
    // SYSDBA is itself six letters and would pass the pattern, so it needs a test of its own. Its
    // password is handled separately from the administrator's.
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
    // Starts in the state where everything is dropped, so an exception at any point before keep()
    // cleans up.
    explicit CreatedDatabases(const fb::Credentials& credentials) : m_credentials(credentials) {}
    ~CreatedDatabases()
    {
        if (m_keep)
            return;
        for (const fb::Target& target : m_targets) {
            // A destructor that throws during unwinding ends the program, so failures stop here
            // and the next database still gets its turn.
            try {
                fb::dropDatabase(target, m_credentials);
            } catch (...) {
                // Only with the embedded engine is the path a file on this machine; otherwise it
                // belongs to the server's file system.
                if (target.isEmbedded())
                    QFile::remove(target.path);
            }
        }
    }
    // Prepending makes the destructor work in reverse order of creation: the company database
    // first, then the system database.
    void add(const fb::Target& target) { m_targets.prepend(target); }
    void keep() { m_keep = true; }

private:
    fb::Credentials m_credentials;
    QList<fb::Target> m_targets;
    bool m_keep = false;
};

// A Qt connection that is closed and removed however the scope ends.
class ScopedConnection {
public:
    ScopedConnection(const fb::Target& target, const fb::Credentials& credentials, const QString& name)
        : m_name(name), m_db(fb::openConnection(target, credentials, name))
    {
    }
    ~ScopedConnection()
    {
        // When an exception leaves a scope between begin and commit, the transaction is still open
        // and is undone here. Nothing may escape from the destructor.
        try {
            if (m_db.isOpen())
                m_db.rollback();
        } catch (...) {
            diag::caught(QStringLiteral("Återställningen vid stängd installationsanslutning misslyckades"));
        }
        // Qt wants no QSqlDatabase copy left when a connection is removed, so the member is
        // emptied before the name is closed.
        m_db = QSqlDatabase();
        fb::closeConnection(m_name);
    }
    QSqlDatabase& db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Pairs with commit(). If an exception keeps the commit from being reached, the ScopedConnection
// that owns the connection rolls back.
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
    // Lets go of the statement before the commit, so that none is still active on the connection
    // when the transaction ends.
    q = QSqlQuery();
    commit(db);
}

// Writes the company, the user and the settings row that ties the two together by userid and guid.
// With the embedded engine the logins join the same transaction, so either everything is
// registered or nothing is.
void registerInstallation(QSqlDatabase& db, const InstallationRequest& r, const QString& userId,
                          const QString& companyGuid, const QString& companyFile)
{
    begin(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO companies (guid, name, databas, extra1, erpsystem) VALUES (:guid, :name, :databas, '', 0)"));
    q.bindValue(QStringLiteral(":guid"), companyGuid);
    q.bindValue(QStringLiteral(":name"), r.companyName.trimmed());
    // The bare file name, such as Norvika1.fdb, is stored and not its path.
    q.bindValue(QStringLiteral(":databas"), companyFile);
    exec(q, QStringLiteral("Företaget kunde inte registreras"));

    // The query object is reused. Each prepare starts a new statement, so shared names such as
    // :userid must be bound again.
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

    // A Firebird server checks its own logins; the login table serves the embedded engine only.
    if (r.serverHost.trimmed().isEmpty()) {
        // Works on this same connection, so the logins are saved by the commit below and an
        // exception from the store undoes the rows above as well.
        const LoginStore logins(db);
        logins.setPassword(QStringLiteral("SYSDBA"), r.sysDbaPassword);
        logins.setPassword(userId, r.adminPassword);
    }
    commit(db);
}

} // namespace

bool isInstalled(const QString& dataFolder)
{
    // Looks only for the file and does not open it. QDir takes an empty folder name as the current
    // directory.
    return QFileInfo::exists(QDir(dataFolder).filePath(QStringLiteral("licenser.fdb")));
}

QString findScriptFolder()
{
    QStringList candidates;
    // Qt knows the program's folder only when an application object exists. Without one, only the
    // source tree can be a candidate.
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        candidates << appDir + QStringLiteral("/db") << appDir + QStringLiteral("/../share/norvika/db");
    }
#ifdef NORVIKA_SOURCE_DIR
    candidates << QStringLiteral(NORVIKA_SOURCE_DIR "/db");
#endif
    // The first match wins. Only licenser.sql is looked for, so initializeInstallation checks for
    // norvika.sql itself.
    for (const QString& folder : candidates) {
        if (QFileInfo::exists(folder + QStringLiteral("/licenser.sql")))
            return QDir::cleanPath(folder);
    }
    return QString();
}

namespace {

// Where the installation goes, and as whom its databases are created.
struct Place {
    ServerLocation location;
    fb::Credentials creator;
};

// A blank host selects the embedded engine with empty credentials. Otherwise SYSDBA creates the
// databases, and the same credentials serve to drop them after a failure.
Place placeOf(const InstallationRequest& request)
{
    if (request.serverHost.trimmed().isEmpty())
        return {ServerLocation::embedded(request.dataFolder), fb::Credentials{}};
    return {ServerLocation::onServer(request.serverHost, request.serverPort, request.dataFolder),
            fb::Credentials{QStringLiteral("SYSDBA"), request.sysDbaPassword}};
}

// Refuses a second installation in the same place. On a server the folder is the server's: ask
// the server whether licenser.fdb opens there, which also proves the SYSDBA password.
void checkNotInstalled(const Place& place)
{
    const fb::Target system = place.location.systemDatabase();
    if (place.location.isEmbedded()) {
        if (QFileInfo::exists(system.path))
            throw ServerError(QStringLiteral("Installationen är redan gjord: %1 finns.").arg(system.path));
        return;
    }
    // Here a failed attach can be the good outcome: only an unavailable file lets the installation
    // go on. A successful attach falls through to the refusal at the end, and other errors are
    // reported as what they are.
    try {
        fb::checkAttach(system, place.creator);
    } catch (const fb::Error& e) {
        if (e.fileUnavailable())
            return;
        if (e.loginRefused())
            throw ServerError(QStringLiteral("Databasservern %1 godtog inte lösenordet för SYSDBA.").arg(place.location.describe()));
        if (e.serverUnreachable())
            throw ServerError(QStringLiteral("Databasservern %1 svarar inte.").arg(place.location.describe()));
        throw ServerError(e.message());
    }
    throw ServerError(QStringLiteral("Installationen är redan gjord: %1 finns på databasservern %2.")
                          .arg(system.path, place.location.describe()));
}

} // namespace

InstallationResult initializeInstallation(const InstallationRequest& request)
{
    checkRequest(request);
    const QString scripts = request.scriptFolder.isEmpty() ? findScriptFolder() : request.scriptFolder;
    for (const char* script : {"licenser.sql", "norvika.sql"}) {
        // The empty name is tested first because QDir would read it as the current directory and
        // might find scripts there by chance.
        if (scripts.isEmpty() || !QFileInfo::exists(QDir(scripts).filePath(QLatin1String(script))))
            throw ServerError(QStringLiteral("Databasskriptet %1 hittas inte.").arg(QLatin1String(script)));
    }
    const Place place = placeOf(request);
    const bool embedded = place.location.isEmbedded();
    // With a server the folder lies in the server's file system, so nothing is prepared on this
    // machine.
    if (embedded) {
        try {
            platform::ensureDirectory(place.location.folder);
            fb::prepareEnvironment(platform::dataDirectory());
        } catch (const fb::Error& e) {
            throw ServerError(e.message());
        } catch (const std::runtime_error& e) {
            throw ServerError(QString::fromUtf8(e.what()));
        }
    }
    checkNotInstalled(place);

    // Converted once here, so both databases and the login get the same spelling: "ab1" becomes
    // "AB1".
    const QString userId = request.adminUserId.toUpper();
    const QString companyGuid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    // A file left in a local folder is seen here; on a server, creating over one fails instead.
    QString companyFile;
    // With Norvika1.fdb and Norvika2.fdb in a local folder, the loop stops at Norvika3.fdb. On a
    // server the first candidate, Norvika1.fdb, is taken without a look.
    for (int n = 1; companyFile.isEmpty(); ++n) {
        const QString candidate = QStringLiteral("Norvika%1.fdb").arg(n);
        if (!embedded || !QFileInfo::exists(place.location.companyDatabase(candidate).path))
            companyFile = candidate;
    }

    const fb::Target system = place.location.systemDatabase();
    const fb::Target company = place.location.companyDatabase(companyFile);
    InstallationResult result;
    result.systemDatabase = system.path;
    result.companyDatabase = company.path;
    result.companyFile = companyFile;
    result.companyGuid = companyGuid;

    // Declared outside the inner blocks, so the connections below are closed before this object
    // drops the databases they were using.
    CreatedDatabases created(place.creator);
    try {
        fb::createDatabase(system, place.creator, QDir(scripts).filePath(QStringLiteral("licenser.sql")));
        // Added only after the creation succeeded. A file that was already there and made the
        // creation fail is therefore not on the list and is not dropped.
        created.add(system);
        fb::createDatabase(company, place.creator, QDir(scripts).filePath(QStringLiteral("norvika.sql")));
        created.add(company);

        // Qt keeps connections by name and replaces one that reuses a name, so a random part keeps
        // these apart from others.
        const QString prefix = QStringLiteral("norvika-setup-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            ScopedConnection companyDb(company, place.creator, prefix + QStringLiteral("-company"));
            addCompanyAdministrator(companyDb.db(), userId, request.adminName.trimmed());
            if (request.fillCompany)
                request.fillCompany(companyDb.db());
        }
        {
            // The system database names the company only after the company database has been
            // filled.
            ScopedConnection systemDb(system, place.creator, prefix + QStringLiteral("-system"));
            registerInstallation(systemDb.db(), request, userId, companyGuid, companyFile);
        }
        // Last, since it cannot be undone: the administrator's own login on the server.
        if (!embedded)
            executeEngineLoginStatement(system, place.creator, userId,
                                        engineLoginStatement(userId, request.adminPassword, request.adminName));
    } catch (const fb::Error& e) {
        throw ServerError(e.message());
    } catch (const std::runtime_error& e) {
        // A ServerError is passed on as it is; other runtime errors are wrapped with their text.
        if (const auto* serverError = dynamic_cast<const ServerError*>(&e))
            throw *serverError;
        throw ServerError(QString::fromUtf8(e.what()));
    }
    // Reached only when each step went well. From here on the destructor leaves the databases
    // alone.
    created.keep();
    return result;
}

} // namespace server
