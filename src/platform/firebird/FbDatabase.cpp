#include "FbDatabase.h"

#include "FbStatus.h"
#include "SqlScript.h"
#include "core/LazyLibrary.h"
#include "core/Paths.h"
#include "core/TerminationSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlError>

#include <ibase.h>

#include <string>
#include <vector>

namespace fb {

namespace {

const char* const kDebianRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

QString systemRoot()
{
    const QString fromEnv = qEnvironmentVariable("NORVIKA_FIREBIRD_SYSTEM_ROOT");
    return fromEnv.isEmpty() ? QString::fromLatin1(kDebianRoot) : fromEnv;
}

// The client library is opened when the first database is, not at program start: the login
// window comes before any database. Qt's driver opens the same library for its connections.
struct FbApi {
    decltype(&::fb_interpret) fb_interpret;
    decltype(&::isc_sqlcode) isc_sqlcode;
    decltype(&::isc_create_database) isc_create_database;
    decltype(&::isc_attach_database) isc_attach_database;
    decltype(&::isc_detach_database) isc_detach_database;
    decltype(&::isc_start_transaction) isc_start_transaction;
    decltype(&::isc_dsql_execute_immediate) isc_dsql_execute_immediate;
    decltype(&::isc_rollback_transaction) isc_rollback_transaction;
    decltype(&::isc_commit_transaction) isc_commit_transaction;
    decltype(&::isc_drop_database) isc_drop_database;
    decltype(&::isc_get_client_version) isc_get_client_version;
    decltype(&::fb_shutdown_callback) fb_shutdown_callback;
};

// The client library answers SIGTERM and SIGINT by shutting every connection down, and the
// program then runs on without them. A program that ends itself on those signals
// (platform::TerminationSignals) needs its connections for that: the library's own shutdown is
// refused then, and the program's orderly end shuts the library down as usual.
int refuseShutdownOnSignal(const int reason, const int, void*)
{
    return reason == fb_shutrsn_signal && platform::TerminationSignals::active() ? 1 : 0;
}

const FbApi& api()
{
    static platform::LazyLibrary library(QStringLiteral("libfbclient.so.2"), QStringLiteral("Firebirds klientbibliotek"), false);
    try {
        return platform::functionTable<FbApi>(library, [](platform::LazyLibrary& lib, FbApi& table) {
            lib.resolve(table.fb_interpret, "fb_interpret");
            lib.resolve(table.isc_sqlcode, "isc_sqlcode");
            lib.resolve(table.isc_create_database, "isc_create_database");
            lib.resolve(table.isc_attach_database, "isc_attach_database");
            lib.resolve(table.isc_detach_database, "isc_detach_database");
            lib.resolve(table.isc_start_transaction, "isc_start_transaction");
            lib.resolve(table.isc_dsql_execute_immediate, "isc_dsql_execute_immediate");
            lib.resolve(table.isc_rollback_transaction, "isc_rollback_transaction");
            lib.resolve(table.isc_commit_transaction, "isc_commit_transaction");
            lib.resolve(table.isc_drop_database, "isc_drop_database");
            lib.resolve(table.isc_get_client_version, "isc_get_client_version");
            lib.resolve(table.fb_shutdown_callback, "fb_shutdown_callback");
            ISC_STATUS_ARRAY status{};
            table.fb_shutdown_callback(status, refuseShutdownOnSignal, fb_shut_confirmation, nullptr);
        });
    } catch (const platform::LazyLibraryError& e) {
        throw Error(QString::fromStdString(e.what()));
    }
}

QString statusText(const ISC_STATUS* status)
{
    QString text;
    char buffer[1024];
    const ISC_STATUS* cursor = status;
    while (api().fb_interpret(buffer, sizeof buffer, &cursor) > 0) {
        if (!text.isEmpty())
            text += u'\n';
        text += QString::fromLocal8Bit(buffer);
    }
    return text;
}

// The operating system's error number in a status vector (the engine adds it to I/O failures),
// 0 when there is none. A server sends the system's text instead of the number; its text for a
// missing file (Linux or Windows server) stands for ENOENT.
int osErrorOf(const ISC_STATUS* status)
{
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        const ISC_STATUS kind = status[i];
        if (kind == isc_arg_unix || kind == isc_arg_win32)
            return static_cast<int>(status[i + 1]);   // ENOENT and ERROR_FILE_NOT_FOUND are both 2
        if (kind == isc_arg_interpreted && status[i + 1]) {
            const QString text = QString::fromLocal8Bit(reinterpret_cast<const char*>(status[i + 1])).trimmed();
            if (text.compare(QLatin1String("No such file or directory"), Qt::CaseInsensitive) == 0
                || text.startsWith(QLatin1String("The system cannot find the file specified"), Qt::CaseInsensitive))
                return 2;
        }
        // A counted string takes two slots after its tag, everything else one.
        i += kind == isc_arg_cstring ? 3 : 2;
    }
    return 0;
}

} // namespace

namespace detail {

[[noreturn]] void raise(const ISC_STATUS* status, const QString& context)
{
    const long code = status[1];
    const int sqlCode = static_cast<int>(api().isc_sqlcode(status));
    const int osError = osErrorOf(status);
    QString text = statusText(status);
    throw Error(context.isEmpty() ? text : context + QStringLiteral(": ") + text, code, sqlCode, osError);
}

bool failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

} // namespace detail

using detail::failed;
using detail::raise;

namespace {

static_assert(isc_login == 335544472L && isc_network_error == 335544721L && isc_net_connect_err == 335544722L
                  && isc_net_read_err == 335544726L && isc_unavailable == 335544375L && isc_io_error == 335544344L
                  && isc_except == 335544517L,
              "fb::Error classifies failures by these codes");

// Database parameter block with user, password, connection character set and, on create,
// the page size and the default character set.
class Dpb {
public:
    Dpb() { m_bytes.push_back(isc_dpb_version1); }

    void addString(unsigned char tag, const QByteArray& value)
    {
        // The block gives each value one byte of length.
        if (value.size() > 255)
            throw Error(QStringLiteral("Inloggningsuppgifterna är för långa för databasmotorn."));
        m_bytes.push_back(static_cast<char>(tag));
        m_bytes.push_back(static_cast<char>(value.size()));
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    }
    void addInt(unsigned char tag, int value)
    {
        m_bytes.push_back(static_cast<char>(tag));
        m_bytes.push_back(4);
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    const char* data() const { return m_bytes.data(); }
    short size() const { return static_cast<short>(m_bytes.size()); }

private:
    std::vector<char> m_bytes;
};

Dpb makeDpb(const Credentials& credentials, bool forCreate)
{
    Dpb dpb;
    dpb.addString(isc_dpb_user_name, credentials.user.toUtf8());
    if (!credentials.password.isEmpty())
        dpb.addString(isc_dpb_password, credentials.password.toUtf8());
    dpb.addString(isc_dpb_lc_ctype, "UTF8");
    if (forCreate) {
        dpb.addInt(isc_dpb_page_size, 4096);
        dpb.addInt(isc_dpb_sql_dialect, 3);
        dpb.addString(isc_dpb_set_db_charset, "WIN1252");
    }
    return dpb;
}

// RAII attachment through the C API, for what Qt's driver cannot do (create, drop, scripts).
class Attachment {
public:
    Attachment(const Target& target, const Credentials& credentials, bool create)
    {
        const QByteArray path = target.connectionString().toUtf8();
        const Dpb dpb = makeDpb(credentials, create);
        ISC_STATUS_ARRAY status{};
        if (create)
            api().isc_create_database(status, static_cast<short>(path.size()), path.constData(), &m_db, dpb.size(), dpb.data(), 0);
        else
            api().isc_attach_database(status, static_cast<short>(path.size()), path.constData(), &m_db, dpb.size(), dpb.data());
        if (failed(status))
            raise(status, (create ? QStringLiteral("Kunde inte skapa databasen %1") : QStringLiteral("Kunde inte öppna databasen %1"))
                              .arg(target.connectionString()));
    }
    ~Attachment()
    {
        if (m_db) {
            ISC_STATUS_ARRAY status{};
            api().isc_detach_database(status, &m_db);
        }
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    void execute(const QString& statement)
    {
        ISC_STATUS_ARRAY status{};
        isc_tr_handle tr = 0;
        api().isc_start_transaction(status, &tr, 1, &m_db, 0, nullptr);
        if (failed(status))
            raise(status, QStringLiteral("Kunde inte starta en transaktion"));
        const QByteArray sql = statement.toUtf8();
        api().isc_dsql_execute_immediate(status, &m_db, &tr, static_cast<unsigned short>(0), sql.constData(), SQL_DIALECT_V6, nullptr);
        if (failed(status)) {
            ISC_STATUS_ARRAY ignored{};
            api().isc_rollback_transaction(ignored, &tr);
            raise(status, QStringLiteral("Satsen misslyckades: %1").arg(statement.left(200)));
        }
        api().isc_commit_transaction(status, &tr);
        if (failed(status))
            raise(status, QStringLiteral("Kunde inte spara: %1").arg(statement.left(200)));
    }

    void drop()
    {
        ISC_STATUS_ARRAY status{};
        api().isc_drop_database(status, &m_db);
        if (failed(status))
            raise(status, QStringLiteral("Kunde inte ta bort databasen"));
        m_db = 0;
    }

private:
    isc_db_handle m_db = 0;
};

// The primary status code of an attach that fails, 0 when it succeeds. It gives up on a server
// that does not answer within a few seconds (the attach it stands in for already waited).
long attachFailureCode(const Target& target, const Credentials& credentials)
{
    const QByteArray path = target.connectionString().toUtf8();
    Dpb dpb = makeDpb(credentials, false);
    dpb.addInt(isc_dpb_connect_timeout, 5);
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    try {
        api().isc_attach_database(status, static_cast<short>(path.size()), path.constData(), &db, dpb.size(), dpb.data());
    } catch (const Error&) {
        return 0;
    }
    if (failed(status))
        return status[1];
    ISC_STATUS_ARRAY ignored{};
    api().isc_detach_database(ignored, &db);
    return 0;
}

QString readScript(const QString& scriptPath)
{
    QFile file(scriptPath);
    if (!file.exists())
        throw Error(QStringLiteral("Skriptfilen %1 finns inte").arg(scriptPath));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Skriptfilen %1 kan inte läsas: %2").arg(scriptPath, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly) && file.readAll() == content)
            return;
        file.close();
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw Error(QStringLiteral("Kunde inte skriva %1").arg(path));
}

} // namespace

QString Target::connectionString() const
{
    if (host.isEmpty())
        return path;
    return port.isEmpty() ? host + u':' + path : host + u'/' + port + u':' + path;
}

void prepareEnvironment(const QString& dataDir)
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);

    const QString root = dataDir + QStringLiteral("/firebird");
    const QString lockDir = root + QStringLiteral("/lock");
    try {
        platform::ensureDirectory(root);
        platform::ensureDirectory(lockDir);
        platform::ensureDirectory(root + QStringLiteral("/intl"));
    } catch (const std::exception& e) {
        throw Error(QString::fromUtf8(e.what()));
    }

    const QString sys = systemRoot();
    if (!QFileInfo(sys + QStringLiteral("/plugins/libEngine12.so")).exists())
        throw Error(QStringLiteral("Firebird-motorn saknas i %1 (paketet firebird3.0-server-core)").arg(sys));

    for (const char* entry : {"plugins", "lib", "UDF", "firebird.msg", "plugins.conf", "databases.conf", "fbtrace.conf"}) {
        const QString link = root + u'/' + QLatin1String(entry);
        const QString source = sys + u'/' + QLatin1String(entry);
        if (!QFileInfo::exists(source))
            continue;
        if (QFileInfo(link).isSymLink() && QFileInfo(link).symLinkTarget() == source)
            continue;
        QFile::remove(link);
        if (!QFile::link(source, link))
            throw Error(QStringLiteral("Kunde inte länka %1").arg(link));
    }
    // The character-set library must be a real copy: through a link the engine finds no character sets.
    const QString intlLib = root + QStringLiteral("/intl/libfbintl.so");
    const QString sysIntl = sys + QStringLiteral("/intl/libfbintl.so");
    if (QFileInfo(intlLib).size() != QFileInfo(sysIntl).size()) {
        QFile::remove(intlLib);
        if (!QFile::copy(sysIntl, intlLib))
            throw Error(QStringLiteral("Kunde inte kopiera %1").arg(sysIntl));
    }
    QFile intlConf(sys + QStringLiteral("/intl/fbintl.conf"));
    if (intlConf.open(QIODevice::ReadOnly))
        writeFile(root + QStringLiteral("/intl/fbintl.conf"), intlConf.readAll());

    writeFile(root + QStringLiteral("/firebird.conf"),
              "# Written by Norvika. SuperClassic lets several programs share one embedded database.\n"
              "ServerMode = SuperClassic\n"
              "RemoteBindAddress = localhost\n");

    qputenv("FIREBIRD", QFile::encodeName(root));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(lockDir));
}

void createDatabase(const Target& target, const Credentials& credentials, const QString& scriptPath)
{
    const QString script = readScript(scriptPath);
    const QStringList statements = splitScript(script);
    if (statements.isEmpty())
        throw Error(QStringLiteral("Skriptfilen %1 innehåller inga satser").arg(scriptPath));
    if (target.isEmbedded()) {
        if (QFileInfo::exists(target.path))
            throw Error(QStringLiteral("Databasen %1 finns redan").arg(target.path));
        const QString folder = QFileInfo(target.path).absolutePath();
        if (!QFileInfo(folder).isDir())
            throw Error(QStringLiteral("Mappen %1 finns inte").arg(folder));
        if (!QFileInfo(folder).isWritable())
            throw Error(QStringLiteral("Mappen %1 är inte skrivbar").arg(folder));
    }

    auto attachment = std::make_unique<Attachment>(target, credentials, true);
    try {
        for (const QString& statement : statements)
            attachment->execute(statement);
    } catch (...) {
        try {
            attachment->drop();
        } catch (...) {
            // The original failure is the one worth reporting.
        }
        throw;
    }
}

void executeScript(const Target& target, const Credentials& credentials, const QString& scriptText)
{
    Attachment attachment(target, credentials, false);
    for (const QString& statement : splitScript(scriptText))
        attachment.execute(statement);
}

void checkAttach(const Target& target, const Credentials& credentials)
{
    Attachment attachment(target, credentials, false);
}

void dropDatabase(const Target& target, const Credentials& credentials)
{
    Attachment attachment(target, credentials, false);
    attachment.drop();
}

QSqlDatabase openConnection(const Target& target, const Credentials& credentials, const QString& connectionName,
                            const QString& role)
{
    // Qt's driver opens the client library on its own; ours must be there first so that its
    // answer to termination signals is in place before the first connection.
    api();
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName);
    if (!db.isValid())
        throw Error(QStringLiteral("Qt:s Firebird-drivrutin (QIBASE) saknas"));
    db.setDatabaseName(target.connectionString());
    db.setUserName(credentials.user);
    db.setPassword(credentials.password);
    if (!role.isEmpty())
        db.setConnectOptions(QStringLiteral("ISC_DPB_SQL_ROLE_NAME=") + role);
    if (!db.open()) {
        const QSqlError error = db.lastError();
        const QString text = QStringLiteral("Kunde inte ansluta till databasen %1: %2")
                                 .arg(target.connectionString(), error.databaseText().isEmpty() ? error.text() : error.databaseText());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        const int sqlCode = error.nativeErrorCode().toInt();
        // Qt's driver keeps only the SQLCODE, and -902 stands for network, I/O and login failures
        // alike, -836 for any exception of a connect trigger. For a database server one attach
        // through the client library names the failure.
        const long iscCode = !target.isEmbedded() ? attachFailureCode(target, credentials) : 0;
        throw Error(text, iscCode, sqlCode);
    }
    return db;
}

QString engineVersion()
{
    char buffer[256] = {};
    api().isc_get_client_version(buffer);
    // "LI-V6.3.11.33637 Firebird 3.0": the numbers after "V" start with the old compatibility
    // version (6.3); the release is the one named after "Firebird", then patch and build.
    const QString text = QString::fromLatin1(buffer);
    const qsizetype v = text.indexOf(u'V');
    const qsizetype name = text.indexOf(QLatin1String("Firebird "));
    if (v < 0 || name < 0)
        return text.trimmed();
    const QStringList numbers = text.mid(v + 1, text.indexOf(u' ', v) - v - 1).split(u'.');
    const QString release = text.mid(name + 9).trimmed();
    if (numbers.size() < 4 || release.isEmpty())
        return text.trimmed();
    return release + u'.' + numbers[2] + u'.' + numbers[3];
}

} // namespace fb
