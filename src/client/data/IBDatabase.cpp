/*
 * Keeps a direct Firebird connection and its single transaction, and runs the company database's
 * providers over it. A database name is first split into server, port and path; opening is left
 * until the connection is needed. A provider call starts the transaction, which opens the
 * connection, and then builds its SQL provider on the open handle. Those SQL providers hold that
 * handle, so Reset must come before Close. The transaction stays open until the owner commits,
 * rolls back or closes.
 */
#include "IBDatabase.h"

#include "vbFunc.h"

#include "appserver/ProviderRegistry.h"
#include "db/SqlProvider.h"
#include "firebird/FbDatabase.h"
#include "firebird/FbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace norvika::data {

fb::Target ParseDatabaseName(const QString& name)
{
    fb::Target target;
    const QString trimmed = name.trimmed();
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    // Only the first ":" separates the server, so the one after a drive letter in the server's
    // path stays in the path. A leading ":" gives no server.
    const QString server = colon > 0 ? trimmed.left(colon) : QString();
    // A drive letter ("C:") or a part with a folder delimiter is a local path, not a server.
    static const QRegularExpression serverPart(QStringLiteral(R"(^([^/\\:]{2,}|[^/\\:]+/\d+)$)"));
    // "srv/3051:C:\db\a.fdb" gives host srv, port 3051 and path C:\db\a.fdb. In "C:\db\a.fdb" the
    // part before the colon is a single letter without a port, so the whole text is a local path.
    if (server.isEmpty() || !serverPart.match(server).hasMatch()) {
        target.path = trimmed;
        return target;
    }
    const qsizetype slash = server.indexOf(QLatin1Char('/'));
    target.host = slash < 0 ? server : server.left(slash);
    target.port = slash < 0 ? QString() : server.mid(slash + 1);
    target.path = trimmed.mid(colon + 1);
    return target;
}

TIBDatabase::TIBDatabase(std::function<void()> afterDisconnect)
    : AfterDisconnect(std::move(afterDisconnect))
{
}

TIBDatabase::TIBDatabase(const QString& name) : m_name(name) {}

TIBDatabase::~TIBDatabase()
{
    // The data module is going away: nothing left to tell.
    BeforeDisconnect = nullptr;
    AfterDisconnect = nullptr;
    Close();
}

QString TIBDatabase::DatabaseName() const
{
    return Target.path.isEmpty() ? QString() : Target.connectionString();
}

void TIBDatabase::Open()
{
    if (Connected())
        return;
    // Runs before the path is checked, because the callback may be what fills in Target.
    if (BeforeConnect)
        BeforeConnect(*this);
    if (Target.path.trimmed().isEmpty())
        throw shared::EmyException(QStringLiteral("Ingen databas är angiven för den direkta anslutningen."));
    if (!m_connectionName.isEmpty())
        QSqlDatabase::removeDatabase(std::exchange(m_connectionName, QString()));
    // Qt keeps its connections in one list by name, and adding a name twice replaces the first.
    // The UUID keeps several objects with the same m_name apart.
    const QString name = QStringLiteral("vbnData-%1-%2").arg(m_name.isEmpty() ? QStringLiteral("IBDatabase") : m_name,
                                                            QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_db = fb::openConnection(Target, Credentials, name);
    // Set only after the opening succeeded; when openConnection throws, Close finds no name to
    // remove.
    m_connectionName = name;
}

void TIBDatabase::Close()
{
    // Remembered here because the handle is gone by the time AfterDisconnect is decided.
    const bool wasOpen = Connected();
    // Comes while the connection still works, so that holders of the handle can let go of it, as
    // TDirectProviders::Reset does.
    if (wasOpen && BeforeDisconnect)
        BeforeDisconnect();
    m_inTransaction = false;
    if (m_db.isValid() && wasOpen)
        m_db.rollback();
    // Qt wants no handle left on a connection when it is removed from its list, so this one is
    // dropped first.
    m_db = QSqlDatabase();
    // Also run by the destructor: the engine's failures are logged there, never let out.
    if (!m_connectionName.isEmpty())
        fb::closeConnection(std::exchange(m_connectionName, QString()));
    if (wasOpen && AfterDisconnect)
        AfterDisconnect();
}

void TIBDatabase::StartTransaction()
{
    // A second start joins the running transaction; there is no nesting, and one Commit ends the
    // work of all who joined.
    if (m_inTransaction)
        return;
    Open();
    if (!m_db.transaction())
        throw fb::Error(QStringLiteral("Transaktionen mot %1 kunde inte startas: %2").arg(displayName(), m_db.lastError().text()));
    m_inTransaction = true;
}

void TIBDatabase::Commit()
{
    if (!m_inTransaction)
        return;
    // Cleared before the attempt, so InTransaction is false after a failed commit too, and a later
    // Rollback returns at once.
    m_inTransaction = false;
    if (!m_db.commit())
        throw fb::Error(QStringLiteral("Ändringarna i %1 kunde inte sparas: %2").arg(displayName(), m_db.lastError().text()));
}

void TIBDatabase::Rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (!m_db.rollback())
        throw fb::Error(QStringLiteral("Ändringarna i %1 kunde inte ångras: %2").arg(displayName(), m_db.lastError().text()));
}

QString TIBDatabase::displayName() const
{
    return m_name.isEmpty() ? DatabaseName() : m_name;
}

// ---------------------------------------------------------------------------------------------

class TDirectProviders::Forward : public db::Provider {
public:
    Forward(TIBDatabase& database, const QString& name, db::ProviderDefinition definition)
        : m_database(database), m_name(name), m_definition(std::move(definition))
    {
    }

    QString name() const override { return m_name; }
    db::DataPacket getRecords(const QVariantMap& params, const QString& commandText) override
    {
        return current().getRecords(params, commandText);
    }
    db::ApplyResult applyUpdates(const db::Delta& delta, int maxErrors) override
    {
        return current().applyUpdates(delta, maxErrors);
    }
    QStringList parameterNames(const QString& commandText) override { return current().parameterNames(commandText); }
    QVariantMap execute(const QVariantMap& params, const QString& commandText) override
    {
        return current().execute(params, commandText);
    }
    // Drops only the SQL provider with its database handle. Name and definition stay, so current()
    // can build a new one.
    void reset() { m_sql.reset(); }

private:
    db::SqlProvider& current()
    {
        // Without a transaction of its own each statement would commit by itself, and a failed
        // save could not be undone.
        m_database.StartTransaction();
        // Must follow StartTransaction, which opens a closed connection; before that Database()
        // would give an invalid handle.
        if (!m_sql)
            m_sql = std::make_unique<db::SqlProvider>(m_definition, m_database.Database());
        return *m_sql;
    }

    TIBDatabase& m_database;
    QString m_name;
    db::ProviderDefinition m_definition;
    std::unique_ptr<db::SqlProvider> m_sql;
};

TDirectProviders::TDirectProviders(TIBDatabase& database) : m_database(database) {}

TDirectProviders::~TDirectProviders() = default;

// Creates each provider at its first request and gives the same one afterwards. The vector holds
// pointers, so providers handed out stay where they are when it grows.
db::Provider* TDirectProviders::provider(const QString& name)
{
    for (const auto& p : m_providers) {
        if (p->name() == name)
            return p.get();
    }
    const auto entry = server::ProviderRegistry::instance().find(name, server::ProviderDatabase::Company);
    if (!entry)
        return nullptr;
    m_providers.push_back(std::make_unique<Forward>(m_database, name, entry->definition));
    return m_providers.back().get();
}

void TDirectProviders::Reset()
{
    for (const auto& p : m_providers)
        p->reset();
}

QStringList TIBDatabaseInfo::UserNames()
{
    m_database.Open();
    QSqlDatabase db = m_database.Database();
    // Outside the connection's own transaction a short one of its own gives a fresh snapshot of
    // the monitoring tables.
    const bool own = !m_database.InTransaction();
    // Inside the owner's transaction nothing is started or ended here. Firebird then shows the
    // monitoring tables as they were at their first reading in that transaction, so later
    // attachments do not appear.
    if (own && !db.transaction())
        throw fb::Error(QStringLiteral("Kunde inte läsa anslutna användare: %1").arg(db.lastError().text()));
    QStringList names;
    // The error is kept as text so that the transaction can be ended before the throw. The inner
    // block destroys the query first, as an open result should not outlive its transaction.
    QString failure;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // DISTINCT gives a user with several attachments once; TRIM takes off the blanks that pad
        // the fixed-width name column.
        if (query.exec(QStringLiteral("SELECT DISTINCT TRIM(MON$USER) FROM MON$ATTACHMENTS "
                                      "WHERE MON$SYSTEM_FLAG = 0 AND MON$USER IS NOT NULL"))) {
            while (query.next())
                names << query.value(0).toString();
        } else {
            failure = query.lastError().text();
        }
    }
    if (own)
        db.commit();
    if (!failure.isEmpty())
        throw fb::Error(QStringLiteral("Kunde inte läsa anslutna användare: %1").arg(failure));
    names.sort(Qt::CaseInsensitive);
    return names;
}

QString ProgramFileIn(const QString& rootPath, const QString& name)
{
    const QDir root(rootPath.isEmpty() ? QCoreApplication::applicationDirPath() : rootPath);
    const QString beside = root.filePath(name);
    // A file beside the program wins over one of the same name in db.
    if (!QFileInfo::exists(beside)) {
        const QString scripts = root.filePath(QStringLiteral("db/") + name);
        if (QFileInfo::exists(scripts))
            return scripts;
    }
    // Reached also when the file is in neither place, so a returned path does not prove that the
    // file exists.
    return beside;
}

QString TvbnDataMainForm::ProgramFile(const QString& name) const
{
    return ProgramFileIn(RootPath, name);
}

} // namespace norvika::data
