#include "Session.h"

#include "LoginStore.h"
#include "PasswordHash.h"
#include "ServerError.h"
#include "core/Paths.h"
#include "db/DbError.h"
#include "db/EngineMessage.h"
#include "db/Params.h"
#include "db/SqlProvider.h"
#include "firebird/DiskFull.h"
#include "firebird/FbDatabase.h"
#include "log/DiagnosticLog.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>

namespace server {

namespace {

QMutex& factoryMutex()
{
    static QMutex mutex;
    return mutex;
}

ProviderFactory& factorySlot()
{
    static ProviderFactory factory = [](const db::ProviderDefinition& definition, const QSqlDatabase& connection) {
        return std::make_unique<db::SqlProvider>(definition, connection);
    };
    return factory;
}

QMutex& sessionsMutex()
{
    static QMutex mutex;
    return mutex;
}

QList<Session*>& sessionList()
{
    static QList<Session*> sessions;
    return sessions;
}

QString errorText(const QSqlError& error)
{
    return db::engineMessage(error);
}

void checkLength(const QString& text, const char* what)
{
    if (text.size() > ServerError::kMaxText)
        throw ServerError(QStringLiteral("%1 är för lång.").arg(QString::fromUtf8(what)));
}

// True when the statement only reads: the first word, after blanks, comments and opening
// parentheses, is SELECT or WITH.
bool onlyReads(const QString& sql)
{
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        if (sql[i].isSpace() || sql[i] == u'(') {
            ++i;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    qsizetype j = i;
    while (j < n && sql[j].isLetter())
        ++j;
    const QString word = sql.mid(i, j - i).toUpper();
    return word == QLatin1String("SELECT") || word == QLatin1String("WITH");
}

bool runsProcedure(const QString& sql)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*EXECUTE\s+PROCEDURE\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(sql).hasMatch();
}

QVariant parameterValue(const QVariantMap& params, const QString& name)
{
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QVariant();
}

// Runs EXECUTE PROCEDURE and returns its outputs by name. Qt's Firebird driver mishandles the
// output row of a procedure call on a forward-only query (it repeats it endlessly, or crashes
// when the procedure has no outputs), so the call runs here on a scrollable query and its row is
// read only when the procedure has outputs.
QVariantMap runProcedure(const QSqlDatabase& connection, const QString& sql, const QVariantMap& params)
{
    const db::PositionalSql positional = db::toPositional(sql);
    QSqlQuery query(connection);
    if (!query.prepare(positional.sql))
        throw db::Error(QStringLiteral("Proceduren kunde inte förberedas: %1").arg(errorText(query.lastError())), 0,
                        query.lastError().nativeErrorCode().toInt());
    for (int i = 0; i < positional.names.size(); ++i)
        query.bindValue(i, parameterValue(params, positional.names[i]));
    if (!query.exec())
        throw db::Error(errorText(query.lastError()), 0, query.lastError().nativeErrorCode().toInt());
    QVariantMap outputs;
    const QSqlRecord record = query.record();
    if (record.count() > 0 && query.next()) {
        for (int i = 0; i < record.count(); ++i)
            outputs.insert(record.fieldName(i), query.value(i).isNull() ? QVariant() : query.value(i));
    }
    return outputs;
}

const QString kWrongLogin = QStringLiteral("Felaktigt användarnamn eller lösenord.");

// The role a company database grants its users' writes to (norvika.sql): the engine grants a
// role's privileges only to attachments that name it.
const QString kUserRole = QStringLiteral("NORVIKA_ANVANDARE");

// The engine's refusal of an attachment in the words of this system. A wrong password and an
// unknown login get the same text, as at every other login.
ServerError attachError(const fb::Error& e, const ServerLocation& location, const fb::Target& target)
{
    if (e.loginRefused())
        return ServerError(kWrongLogin, e.iscCode());
    if (e.serverUnreachable())
        return ServerError(QStringLiteral("Databasservern %1 svarar inte. Kontrollera serverns namn och port.")
                               .arg(location.describe()),
                           e.iscCode());
    if (location.isEmbedded()) {
        // This computer's own files: what is wrong with them is told in the user's words, without
        // the engine's code (an I/O failure would read as a lost database, which closes the program).
        const QFileInfo file(target.path);
        if (file.exists() && !file.isWritable())
            return ServerError(QStringLiteral("Databasen %1 är skrivskyddad och kan inte öppnas. Programmet måste få skriva i "
                                              "mappen %2 och i filerna där; kontrollera deras behörigheter.")
                                   .arg(QDir::toNativeSeparators(target.path), QDir::toNativeSeparators(file.absolutePath())));
        if (fb::reportsDiskFull(e.message(), target.connectionString()))
            return ServerError(fb::diskFullText(target.connectionString()));
    }
    if (e.fileUnavailable() && !location.isEmbedded())
        return ServerError(QStringLiteral("Databasen %1 kan inte öppnas på databasservern %2. Kontrollera databasmappen "
                                          "(norvika.ini, [server] databasepath) och att servern får läsa och skriva den.")
                               .arg(target.path, location.describe()),
                           e.iscCode());
    return ServerError(e.message(), e.iscCode());
}

CompanyInfo companyFrom(const QSqlQuery& query)
{
    CompanyInfo company;
    company.guid = query.value(0).toString().trimmed();
    company.name = query.value(1).toString().trimmed();
    company.database = query.value(2).toString().trimmed();
    company.extra1 = query.value(3).toString();
    company.erpSystem = query.value(4).isNull() ? 0 : query.value(4).toInt();
    return company;
}

} // namespace

void setProviderFactory(ProviderFactory factory)
{
    QMutexLocker lock(&factoryMutex());
    factorySlot() = std::move(factory);
}

ProviderFactory providerFactory()
{
    QMutexLocker lock(&factoryMutex());
    return factorySlot();
}

// One named Qt connection with an optional long-lived transaction. Closing rolls back what is
// open, since the engine refuses to detach a connection with an active transaction.
class SqlConnection {
public:
    // Throws fb::Error.
    SqlConnection(const fb::Target& target, const fb::Credentials& credentials, const QString& name,
                  const QString& role = QString())
        : m_name(name), m_db(fb::openConnection(target, credentials, name, role))
    {
    }
    ~SqlConnection()
    {
        // What is left open is rolled back by the detach; a detach the engine refuses is logged
        // by closeConnection, which lets nothing of the engine out of this destructor.
        try {
            if (m_inTransaction)
                m_db.rollback();
        } catch (...) {
            diag::caught(QStringLiteral("Återställningen vid stängd anslutning misslyckades"));
        }
        m_db = QSqlDatabase();
        fb::closeConnection(m_name);
    }
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    QSqlDatabase db() const { return m_db; }
    bool dirty() const { return m_dirty; }
    void markDirty() { m_dirty = true; }
    bool usable() const { return m_broken.isEmpty(); }
    // Throws the reason when the connection had to be given up.
    void checkUsable() const
    {
        if (!m_broken.isEmpty())
            throw ServerError(m_broken);
    }

    void begin()
    {
        checkUsable();
        if (!m_db.transaction())
            giveUp(QStringLiteral("Transaktionen kunde inte startas: %1").arg(failureText()));
        m_inTransaction = true;
        m_dirty = false;
    }
    void commit()
    {
        checkUsable();
        if (!m_inTransaction)
            return;
        m_inTransaction = false;
        if (!m_db.commit())
            giveUp(QStringLiteral("Ändringarna kunde inte sparas: %1").arg(failureText()));
        begin();
    }
    void rollback()
    {
        checkUsable();
        if (!m_inTransaction)
            return;
        m_inTransaction = false;
        if (!m_db.rollback())
            giveUp(QStringLiteral("Ändringarna kunde inte ångras: %1").arg(failureText()));
        begin();
    }

private:
    // The engine's text of the last failure; a full disk told in the user's words.
    QString failureText() const { return fb::explainFailure(errorText(m_db.lastError()), m_db.databaseName()); }

    // Without its own transaction the connection would run every statement in one of the
    // driver's, committed at once, and Rollback could undo nothing. A connection whose
    // transaction failed to end or to start is therefore closed: every later use fails with the
    // reason (the engine's text tells a lost connection, and the program connects anew), and
    // the engine drops whatever was left open with the attachment.
    [[noreturn]] void giveUp(const QString& reason)
    {
        m_broken = reason + QStringLiteral("\nAnslutningen till databasen har stängts; logga in på nytt.");
        m_inTransaction = false;
        try {
            m_db.close();
        } catch (...) {
            diag::caught(QStringLiteral("En bruten anslutning kunde inte stängas"));
        }
        throw ServerError(m_broken);
    }

    QString m_name;
    QSqlDatabase m_db;
    bool m_inTransaction = false;
    bool m_dirty = false;
    QString m_broken;
};

// The object a client dataset talks to: checks what the session allows, keeps the session's
// transaction bookkeeping and hands the work to the provider made by the factory. It lives as
// long as the session; the provider behind it is made again when its connection changes.
class SessionProvider : public db::Provider {
public:
    SessionProvider(Session& session, ProviderRegistry::EntryPtr entry)
        : m_session(session), m_entry(std::move(entry))
    {
    }

    QString name() const override { return m_entry->definition.name; }
    ProviderDatabase database() const { return m_entry->database; }
    const ProviderRegistry::EntryPtr& entry() const { return m_entry; }

    db::DataPacket getRecords(const QVariantMap& params, const QString& commandText) override
    {
        const QString sql = commandFor(commandText);
        // A procedure call yields its outputs once; it is run with execute(), not read as rows.
        if (runsProcedure(sql))
            throw ServerError(QStringLiteral("Leverantören %1 kör en procedur och läses inte som rader.").arg(name()));
        db::Provider& provider = inner();
        account(sql);
        return provider.getRecords(params, commandText);
    }

    db::ApplyResult applyUpdates(const db::Delta& delta, int maxErrors) override
    {
        db::Provider& provider = inner();
        if (!delta.changes.isEmpty())
            m_session.noteWork(*m_entry);
        return provider.applyUpdates(delta, maxErrors);
    }

    QStringList parameterNames(const QString& commandText) override
    {
        commandFor(commandText);
        return inner().parameterNames(commandText);
    }

    QVariantMap execute(const QVariantMap& params, const QString& commandText) override
    {
        const QString sql = commandFor(commandText);
        db::Provider& provider = inner();
        account(sql);
        if (runsProcedure(sql))
            return runProcedure(m_session.connectionFor(*m_entry).db(), sql, params);
        return provider.execute(params, commandText);
    }

    void reset()
    {
        m_inner.reset();
        m_innerConnection = nullptr;
    }

private:
    // The SQL that runs: the provider's own, or the client's text where the provider takes it.
    QString commandFor(const QString& commandText) const
    {
        if (!commandText.isEmpty() && !m_entry->definition.acceptsCommandText)
            throw ServerError(QStringLiteral("Leverantören %1 tar inte emot egen SQL-text.").arg(name()));
        const QString sql = commandText.isEmpty() ? m_entry->definition.selectSql : commandText;
        if (sql.trimmed().isEmpty())
            throw ServerError(QStringLiteral("Leverantören %1 behöver en SQL-text.").arg(name()));
        return sql;
    }

    // A statement that writes is work of the session's transaction; a read first renews a
    // transaction that has done none. Autonomous work leaves nothing in the session's transaction.
    void account(const QString& sql)
    {
        if (!m_entry->autonomous && (m_entry->changesData || !onlyReads(sql)))
            m_session.noteWork(*m_entry);
        else
            m_session.beforeRead(*m_entry);
    }

    // The provider on the connection it works on now (still open?); made again when the session
    // took the administration's connection meanwhile.
    db::Provider& inner()
    {
        SqlConnection& connection = m_session.connectionFor(*m_entry);
        if (!m_inner || m_innerConnection != &connection) {
            m_inner.reset();
            const ProviderFactory factory = providerFactory();
            if (!factory)
                throw ServerError(QStringLiteral("Servern saknar dataleverantörer."));
            m_inner = factory(m_entry->definition, connection.db());
            if (!m_inner)
                throw ServerError(QStringLiteral("Leverantören %1 kunde inte skapas.").arg(name()));
            m_innerConnection = &connection;
        }
        return *m_inner;
    }

    Session& m_session;
    ProviderRegistry::EntryPtr m_entry;
    std::unique_ptr<db::Provider> m_inner;
    const SqlConnection* m_innerConnection = nullptr;
};

class Session::SystemResolver : public db::ProviderResolver {
public:
    explicit SystemResolver(Session& session) : m_session(session) {}
    db::Provider* provider(const QString& name) override
    {
        const auto entry = ProviderRegistry::instance().find(name, ProviderDatabase::System);
        return entry ? m_session.providerFor(entry) : nullptr;
    }

private:
    Session& m_session;
};

Session::Session(const ServerLocation& location, const QString& userId, const QString& password)
    : m_location(location)
    , m_guid(QUuid::createUuid().toString(QUuid::WithBraces).toUpper())
    , m_userId(normalizeLoginId(userId))
    , m_openedAt(QDateTime::currentDateTime())
    , m_systemResolver(std::make_unique<SystemResolver>(*this))
{
    checkLength(userId, "Användarnamnet");
    checkLength(password, "Lösenordet");
    if (m_location.isEmbedded()) {
        try {
            fb::prepareEnvironment(platform::dataDirectory());
        } catch (const fb::Error& e) {
            throw ServerError(e.message());
        }
        if (!QFileInfo::exists(m_location.systemDatabase().path))
            throw ServerError(QStringLiteral("Systemdatabasen %1 finns inte. Installationen är inte gjord.")
                                  .arg(m_location.systemDatabase().path));
        // Only the files' permissions guard the embedded engine: the server checks the password
        // against its own login table, which only this connection reaches.
        m_privileged = attach(m_location.systemDatabase(), fb::Credentials{QStringLiteral("SYSDBA"), QString()},
                              QStringLiteral("-admin"));
        verifyLogin(userId, password);
    } else {
        // A Firebird server checks the password itself; the session holds no other login.
        // What cannot be a login of the engine is not sent to it.
        if (!isValidLoginName(userId) || password.isEmpty() || password.toUtf8().size() > 255)
            throw ServerError(kWrongLogin);
        // Asked through the engine's own interface first: it tells a wrong password from other
        // failures at the first try, and the server counts every failed try against the address.
        try {
            fb::checkAttach(m_location.systemDatabase(), engineLogin(password));
        } catch (const fb::Error& e) {
            throw attachError(e, m_location, m_location.systemDatabase());
        }
        m_privileged = attach(m_location.systemDatabase(), engineLogin(password), QStringLiteral("-admin"));
        verifyRegistryLogin();
        rememberPassword(password);
    }

    // The provider connection runs under the user's own login: it reaches every table of the
    // system database but the server's login table.
    m_system = attach(m_location.systemDatabase(), engineLogin(password), QStringLiteral("-system"));
    m_system->begin();

    QMutexLocker lock(&sessionsMutex());
    sessionList() << this;
}

fb::Credentials Session::engineLogin(const QString& password) const
{
    return fb::Credentials{m_userId, m_location.isEmbedded() ? QString() : password};
}

std::unique_ptr<SqlConnection> Session::attach(const fb::Target& target, const fb::Credentials& credentials,
                                               const QString& purpose) const
{
    try {
        return std::make_unique<SqlConnection>(target, credentials, QStringLiteral("norvika-server-") + m_guid + purpose);
    } catch (const fb::Error& e) {
        throw attachError(e, m_location, target);
    }
}

Session::~Session()
{
    {
        QMutexLocker lock(&sessionsMutex());
        sessionList().removeAll(this);
    }
    m_providers.clear();
    m_adminCompany.reset();
    m_adminSystem.reset();
    m_companyDb.reset();
    m_system.reset();
    m_privileged.reset();
}

bool Session::isSysDba() const
{
    return fb::isSysDba(m_userId);
}

void Session::verifyLogin(const QString& userId, const QString& password)
{
    if (!LoginStore(m_privileged->db()).verify(userId, password))
        throw ServerError(kWrongLogin);
    rememberPassword(password);
}

// The engine knows logins without regard to letter case and the program with it: the login the
// engine accepted must be a user of the registry spelt exactly so, and the only one of its
// spellings, else two users would share one password.
void Session::verifyRegistryLogin() const
{
    if (isSysDba())
        return;
    QSqlQuery query(m_privileged->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT userid FROM users WHERE typ = 0 AND UPPER(userid) = UPPER(:userid)"));
    query.bindValue(QStringLiteral(":userid"), m_userId);
    if (!query.exec())
        throw ServerError(QStringLiteral("Användaren kunde inte läsas: %1").arg(errorText(query.lastError())));
    QStringList spellings;
    while (query.next())
        spellings << query.value(0).toString();
    if (!spellings.contains(m_userId))
        throw ServerError(kWrongLogin);
    if (spellings.size() > 1)
        throw ServerError(QStringLiteral("Användar-id %1 finns i flera stavningar (%2). Databasservern skiljer inte på stora "
                                         "och små bokstäver: administratören måste ta bort eller byta namn på de andra.")
                              .arg(m_userId, spellings.join(QStringLiteral(", "))));
}

void Session::rememberPassword(const QString& password)
{
    m_sessionKey.resize(32);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(m_sessionKey.data()),
                                         reinterpret_cast<quint32*>(m_sessionKey.data() + m_sessionKey.size()));
    m_passwordDigest = QMessageAuthenticationCode::hash(password.toUtf8(), m_sessionKey, QCryptographicHash::Sha256);
}

bool Session::checkPassword(const QString& userId, const QString& password) const
{
    if (m_location.isEmbedded())
        return LoginStore(m_privileged->db()).verify(userId, password);
    if (!isValidLoginName(userId) || password.isEmpty() || password.toUtf8().size() > 255)
        return false;
    const fb::Target target = m_location.systemDatabase();
    try {
        fb::checkAttach(target, fb::Credentials{normalizeLoginId(userId), password});
        return true;
    } catch (const fb::Error& e) {
        if (e.loginRefused())
            return false;
        throw attachError(e, m_location, target);
    }
}

void Session::setLoginPassword(const QString& userId, const QString& password)
{
    // On a server the engine's login is the only one; the caller has changed it.
    if (m_location.isEmbedded())
        LoginStore(m_privileged->db()).setPassword(userId, password);
    if (normalizeLoginId(userId) == m_userId)
        m_passwordDigest = QMessageAuthenticationCode::hash(password.toUtf8(), m_sessionKey, QCryptographicHash::Sha256);
}

void Session::removeLogin(const QString& userId)
{
    if (m_location.isEmbedded())
        LoginStore(m_privileged->db()).remove(userId);
}

void Session::checkRegistryUser() const
{
    QSqlQuery query(m_privileged->db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT userid, aktiv FROM users WHERE typ = 0 AND userid = :userid"));
    query.bindValue(QStringLiteral(":userid"), m_userId);
    if (!query.exec())
        throw ServerError(QStringLiteral("Användaren kunde inte läsas: %1").arg(errorText(query.lastError())));
    if (!query.next() || query.value(0).toString() != m_userId)
        throw ServerError(QStringLiteral("Användaren %1 finns inte i behörighetssystemet.").arg(m_userId));
    if (query.value(1).toString().trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) != 0)
        throw ServerError(QStringLiteral("Användaren %1 är inte aktiv.").arg(m_userId));
}

QList<CompanyInfo> Session::availableCompanies() const
{
    QSqlQuery query(m_privileged->db());
    query.setForwardOnly(true);
    if (isSysDba()) {
        query.prepare(QStringLiteral("SELECT guid, name, databas, extra1, erpsystem FROM companies ORDER BY name"));
    } else {
        query.prepare(QStringLiteral(
            "SELECT c.guid, c.name, c.databas, c.extra1, c.erpsystem FROM companies c"
            " WHERE EXISTS (SELECT 1 FROM usersettings us JOIN users u ON u.userid = us.userid AND u.typ = 0"
            "  WHERE us.userid = :userid AND UPPER(us.guid) = UPPER(c.guid) AND UPPER(us.aktiv) = 'J')"
            " ORDER BY c.name"));
        query.bindValue(QStringLiteral(":userid"), m_userId);
    }
    if (!query.exec())
        throw ServerError(QStringLiteral("Företagen kunde inte läsas: %1").arg(errorText(query.lastError())));
    QList<CompanyInfo> companies;
    while (query.next())
        companies << companyFrom(query);
    return companies;
}

QString Session::login(const QString& userName, const QString& password, const QString& companyGuid,
                       const QString& computerName, int& erpSystem, const QString& client)
{
    checkLength(userName, "Användarnamnet");
    checkLength(password, "Lösenordet");
    checkLength(companyGuid, "Företagets id");
    checkLength(computerName, "Datornamnet");
    checkLength(client, "Klienten");

    if (normalizeLoginId(userName) != m_userId)
        throw ServerError(QStringLiteral("Inloggningen gäller en annan användare än anslutningen."));
    // The connection checked this password already; compare keyed digests instead of hashing again.
    const QByteArray digest = QMessageAuthenticationCode::hash(password.toUtf8(), m_sessionKey, QCryptographicHash::Sha256);
    const bool same = constantTimeEquals(digest, m_passwordDigest);
    if (!same) {
        // Another password than the connection's: it must still be the login's current one.
        if (!checkPassword(m_userId, password))
            throw ServerError(kWrongLogin);
        m_passwordDigest = digest;
    }

    if (!isSysDba())
        checkRegistryUser();
    const QList<CompanyInfo> companies = availableCompanies();
    if (!isSysDba() && companies.isEmpty())
        throw ServerError(QStringLiteral("Användaren %1 har inte behörighet i något företag.").arg(m_userId));

    std::optional<CompanyInfo> chosen;
    const QString wanted = companyGuid.trimmed();
    if (!wanted.isEmpty()) {
        for (const CompanyInfo& company : companies) {
            if (company.guid.compare(wanted, Qt::CaseInsensitive) == 0)
                chosen = company;
        }
    }
    if (!chosen && companies.size() == 1)
        chosen = companies.first();

    closeCompany();
    m_loggedIn = false;
    {
        QMutexLocker lock(&sessionsMutex());
        m_client = client;
        m_computerName = computerName;
    }
    if (!chosen) {
        m_loggedIn = true;
        erpSystem = 0;
        return QString();
    }
    const fb::Target target = m_location.companyDatabase(chosen->database);
    if (m_location.isEmbedded() && !QFileInfo::exists(target.path))
        throw ServerError(QStringLiteral("Databasen %1 för företaget %2 finns inte.").arg(target.path, chosen->name));
    // The embedded engine opens the company as the server; a Firebird server lets in only the
    // users of the company's own users table (its connect trigger), under their own logins.
    const fb::Credentials companyLogin = m_location.isEmbedded() ? fb::Credentials{QStringLiteral("SYSDBA"), QString()}
                                                                 : engineLogin(password);
    try {
        m_companyDb = std::make_unique<SqlConnection>(target, companyLogin,
                                                      QStringLiteral("norvika-server-") + m_guid + QStringLiteral("-company"),
                                                      m_location.isEmbedded() ? QString() : kUserRole);
    } catch (const fb::Error& e) {
        if (e.refusedByDatabase())
            throw ServerError(QStringLiteral("Användaren %1 har inte behörighet i företaget %2.").arg(m_userId, chosen->name),
                              e.iscCode());
        throw attachError(e, m_location, target);
    }
    m_companyDb->begin();
    nameUserOnConnection(m_companyDb->db());
    {
        QMutexLocker lock(&sessionsMutex());
        m_company = chosen;
    }
    m_loggedIn = true;
    erpSystem = chosen->erpSystem;
    return chosen->database;
}

// The engine knows every session of the embedded engine as the server; the user id left on the
// connection lets the monitoring tables tell another user whose session holds a row.
void Session::nameUserOnConnection(const QSqlDatabase& connection) const
{
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (query.prepare(QStringLiteral("SELECT RDB$SET_CONTEXT('USER_SESSION', ?, ?) FROM RDB$DATABASE"))) {
        query.addBindValue(QString::fromLatin1(db::kUserContextVariable));
        query.addBindValue(m_userId);
        // The select list is evaluated as its row is fetched.
        if (query.exec())
            query.next();
    }
}

void Session::closeCompany()
{
    for (const auto& provider : m_providers) {
        if (provider->database() == ProviderDatabase::Company)
            provider->reset();
    }
    m_adminCompany.reset();
    m_companyDb.reset();
    QMutexLocker lock(&sessionsMutex());
    m_company.reset();
}

void Session::logout(const QString& guidText)
{
    Q_UNUSED(guidText); // the connection names the session; clients send their own ids here
    closeCompany();
    m_loggedIn = false;
    for (SqlConnection* connection : {m_system.get(), m_adminSystem.get()}) {
        if (connection && connection->usable())
            connection->rollback();
    }
}

// The two databases cannot commit as one (the engine's two-phase commit is out of reach of Qt's
// driver). The company database goes first: it holds what the user saved, the system database
// only the log and the registry's own rows. When the company's commit fails, the system
// database's work is rolled back, so nothing of the unit is saved; when the system's fails after
// it, the message says what was saved and what was lost. The administration's connections belong
// to their database and follow the user's own connection to it.
void Session::commit()
{
    const QList<SqlConnection*> company{m_companyDb.get(), m_adminCompany.get()};
    const QList<SqlConnection*> system{m_system.get(), m_adminSystem.get()};
    const auto dirty = [](const QList<SqlConnection*>& connections) {
        return std::any_of(connections.cbegin(), connections.cend(), [](SqlConnection* c) { return c && c->dirty(); });
    };
    const bool companyWork = dirty(company);
    const bool systemWork = dirty(system);
    for (SqlConnection* connection : company) {
        if (!connection)
            continue;
        try {
            connection->commit();
        } catch (const ServerError& e) {
            for (SqlConnection* other : system) {
                if (!other || !other->usable())
                    continue;
                try {
                    other->rollback();
                } catch (const ServerError&) {
                    // Given up as well: its work went with the connection.
                }
            }
            // The administration's connection commits after the user's own.
            throw ServerError(e.message()
                              + (connection == company.first()
                                     ? QStringLiteral("\nInget av det som skulle sparas har sparats.")
                                     : QStringLiteral("\nAnvändarna och deras behörigheter har inte sparats; övriga ändringar "
                                                      "i företagets databas har sparats.")));
        }
    }
    for (SqlConnection* connection : system) {
        if (!connection)
            continue;
        try {
            connection->commit();
        } catch (const ServerError& e) {
            if (!companyWork)
                throw;
            throw ServerError(QStringLiteral("Ändringarna i företagets databas har sparats, men %1\n%2")
                                  .arg(systemWork ? QStringLiteral("ändringarna i systemdatabasen (användare, behörigheter, logg) "
                                                                   "kunde inte sparas och har gått förlorade.")
                                                  : QStringLiteral("anslutningen till systemdatabasen gick förlorad."),
                                       e.message()));
        }
    }
}

QList<SqlConnection*> Session::openConnections() const
{
    QList<SqlConnection*> connections;
    for (SqlConnection* connection : {m_companyDb.get(), m_adminCompany.get(), m_system.get(), m_adminSystem.get()}) {
        if (connection)
            connections << connection;
    }
    return connections;
}

void Session::rollback()
{
    // All are rolled back even when the first fails; the first failure is reported.
    std::optional<ServerError> failure;
    for (SqlConnection* connection : openConnections()) {
        try {
            connection->rollback();
        } catch (const ServerError& e) {
            if (!failure)
                failure = e;
        }
    }
    if (failure)
        throw *failure;
}

bool Session::rollbackLeftover()
{
    const QList<SqlConnection*> connections = openConnections();
    const bool leftover = std::any_of(connections.cbegin(), connections.cend(), [](SqlConnection* c) { return c->dirty(); });
    if (leftover)
        rollback();
    return leftover;
}

QSqlDatabase Session::systemConnection() const
{
    return m_system->db();
}

QSqlDatabase Session::administrationSystemConnection() const
{
    return m_adminSystem ? m_adminSystem->db() : QSqlDatabase();
}

QSqlDatabase Session::companyConnection() const
{
    if (!m_companyDb)
        throw ServerError(QStringLiteral("Inget företag är valt."));
    return m_companyDb->db();
}

QSqlDatabase Session::privilegedConnection() const
{
    return m_privileged->db();
}

SqlConnection& Session::connectionFor(ProviderDatabase database)
{
    SqlConnection* connection = database == ProviderDatabase::System ? m_system.get() : m_companyDb.get();
    if (!connection)
        throw ServerError(QStringLiteral("Inget företag är valt."));
    connection->checkUsable();
    return *connection;
}

SqlConnection& Session::connectionFor(const ProviderEntry& entry)
{
    if (m_administration && (entry.administration || entry.database == ProviderDatabase::System))
        return administrationFor(entry.database);
    return connectionFor(entry.database);
}

SqlConnection& Session::administrationFor(ProviderDatabase database)
{
    if (database == ProviderDatabase::System) {
        m_adminSystem->checkUsable();
        return *m_adminSystem;
    }
    // The embedded engine opens the company as SYSDBA already.
    SqlConnection& own = connectionFor(ProviderDatabase::Company);
    if (m_location.isEmbedded())
        return own;
    if (!m_adminCompany) {
        auto connection = attach(m_location.companyDatabase(m_company->database),
                                 fb::Credentials{QStringLiteral("SYSDBA"), m_administrationPassword}, QStringLiteral("-admin-company"));
        connection->begin();
        m_adminCompany = std::move(connection);
    }
    m_adminCompany->checkUsable();
    return *m_adminCompany;
}

void Session::openAdministration(const QString& sysDbaPassword)
{
    checkLength(sysDbaPassword, "Lösenordet");
    if (sysDbaPassword.isEmpty() || !checkPassword(QStringLiteral("SYSDBA"), sysDbaPassword))
        throw ServerError(QStringLiteral("Felaktigt lösenord för SYSDBA."));
    m_administrationPassword = sysDbaPassword;
    if (m_administration)
        return;
    const fb::Credentials sysDba{QStringLiteral("SYSDBA"), m_location.isEmbedded() ? QString() : sysDbaPassword};
    auto system = attach(m_location.systemDatabase(), sysDba, QStringLiteral("-admin-system"));
    system->begin();
    m_adminSystem = std::move(system);
    m_administration = true;
}

void Session::beforeRead(const ProviderEntry& entry)
{
    SqlConnection& connection = connectionFor(entry);
    if (!connection.dirty())
        connection.commit();
}

void Session::noteWork(const ProviderEntry& entry)
{
    connectionFor(entry).markDirty();
}

db::Provider* Session::providerFor(const ProviderRegistry::EntryPtr& entry)
{
    for (const auto& provider : m_providers) {
        if (provider->entry() == entry)
            return provider.get();
    }
    // A replaced registry entry gets a provider of its own; the old one stays valid.
    m_providers.push_back(std::make_unique<SessionProvider>(*this, entry));
    return m_providers.back().get();
}

db::Provider* Session::provider(const QString& name)
{
    const auto entry = ProviderRegistry::instance().find(name);
    return entry ? providerFor(entry) : nullptr;
}

db::ProviderResolver& Session::systemProviders()
{
    return *m_systemResolver;
}

QList<SessionInfo> Session::openSessions()
{
    QMutexLocker lock(&sessionsMutex());
    QList<SessionInfo> result;
    for (const Session* session : sessionList()) {
        SessionInfo info;
        info.guid = session->m_guid;
        info.userId = session->m_userId;
        info.companyName = session->m_company ? session->m_company->name : QString();
        info.client = session->m_client;
        info.computerName = session->m_computerName;
        info.openedAt = session->m_openedAt;
        result << info;
    }
    return result;
}

} // namespace server
