#include "FbDatabase.h"

#include "FbStatus.h"
#include "SqlScript.h"
#include "core/LazyLibrary.h"
#include "core/Paths.h"
#include "core/TerminationSignals.h"

#include "log/DiagnosticLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlError>

#include <ibase.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

// The embedded engine opens its shared files (lock table, monitoring, events) with a loop that
// repeats fstat() while errno reads EINTR, without looking at what fstat() returned. An EINTR
// that a signal left in this thread's errno (a termination signal cuts the event loop's wait
// short) would keep that loop spinning for ever inside an attach or detach, so none is carried
// into the engine's attaches and detaches.
void forgetInterruptedCall()
{
    if (errno == EINTR)
        errno = 0;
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
        forgetInterruptedCall();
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
        if (!m_db)
            return;
        try {
            ISC_STATUS_ARRAY status{};
            forgetInterruptedCall();
            api().isc_detach_database(status, &m_db);
            if (failed(status))
                diag::warning(QStringLiteral("En databas kunde inte kopplas från: %1").arg(statusText(status)));
        } catch (...) {
            // A destructor lets nothing out.
            diag::caught(QStringLiteral("En databas kunde inte kopplas från"));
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
    // Written whole under another name and renamed: another program may be reading it.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit())
        throw Error(QStringLiteral("Kunde inte skriva %1").arg(path));
}

// ---- the engine's runtime files

QString& runtimeFolderSlot()
{
    static QString folder;
    return folder;
}

// A folder of this user's alone: a real folder (no link), owned by this user and writable by
// nobody else. The engine's lock tables must not lie where another user could swap them.
bool ownPrivateFolder(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes the folder (mode 0700) unless it is there; there, it must be this user's own.
void makeOwnFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Mappen %1 kunde inte skapas: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (!ownPrivateFolder(path))
        throw Error(QStringLiteral("Mappen %1 tillhör en annan användare eller kan ändras av andra; "
                                   "Firebirds körfiler läggs inte där.")
                        .arg(path));
}

// Where this user's runtime files go: $XDG_RUNTIME_DIR when it is this user's own (a program
// started through su or sudo may have inherited another user's), else a folder of this user's
// own in the system's temporary folder.
QString runtimeBase()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && ownPrivateFolder(xdg))
        return QDir::cleanPath(xdg);
    const QString own = QDir::tempPath() + QStringLiteral("/norvika-%1").arg(::geteuid());
    makeOwnFolder(own);
    return own;
}

// This program's own choice of runtime folder for the data folder: named after the data folder's
// path, so that the programs of one user on one data folder choose the same one.
QString ownRuntimeFolder(const QString& dataDir)
{
    const QString canonical = QFileInfo(dataDir).canonicalFilePath().isEmpty() ? QDir::cleanPath(QDir(dataDir).absolutePath())
                                                                                 : QFileInfo(dataDir).canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256).toHex().left(16);
    const QString parent = runtimeBase() + QStringLiteral("/norvika");
    makeOwnFolder(parent);
    const QString folder = parent + QStringLiteral("/firebird-") + QString::fromLatin1(hash);
    makeOwnFolder(folder);
    return folder;
}

// The runtime folder all programs on the data folder share: the one its link names when that
// folder is there, else this program's own choice, which the link then names. A data folder that
// cannot take the link (read-only, full) leaves this program with its own choice.
QString sharedRuntimeFolder(const QString& dataDir)
{
    const QString pointer = QDir(dataDir).filePath(QStringLiteral("firebird-runtime"));
    const QByteArray pointerName = QFile::encodeName(pointer);
    QString own;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QFileInfo link(pointer);
        if (link.isSymLink()) {
            const QString target = link.symLinkTarget();
            if (QFileInfo(target).isDir()) {
                // Two users on one data folder would need one lock folder; a private one cannot
                // be shared, and two folders would let their programs overwrite each other.
                if (!ownPrivateFolder(QFileInfo(target).canonicalFilePath()))
                    throw Error(QStringLiteral("Datamappen %1 används av en annan användare (Firebirds körmapp %2); "
                                               "den kan inte öppnas av den här användaren samtidigt.")
                                    .arg(dataDir, target));
                return target;
            }
            // Left from an earlier session (runtime folders go with a reboot or a logout).
            ::unlink(pointerName.constData());
        } else if (link.exists() && !link.isDir()) {
            ::unlink(pointerName.constData());
        }
        if (own.isEmpty())
            own = ownRuntimeFolder(dataDir);
        if (::symlink(QFile::encodeName(own).constData(), pointerName.constData()) == 0)
            return own;
        if (errno != EEXIST)
            return own;
        // Another program made the link meanwhile: follow it.
    }
    return own.isEmpty() ? ownRuntimeFolder(dataDir) : own;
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

    const QString root = sharedRuntimeFolder(dataDir);
    const QString lockDir = root + QStringLiteral("/lock");
    makeOwnFolder(lockDir);
    makeOwnFolder(root + QStringLiteral("/intl"));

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
        // Another program starting at the same moment may have made the same link meanwhile.
        if (!QFile::link(source, link) && QFileInfo(link).symLinkTarget() != source)
            throw Error(QStringLiteral("Kunde inte länka %1").arg(link));
    }
    // The character-set library must be a real copy: through a link the engine finds no character
    // sets. Copied under another name and renamed, so no other program ever loads half a file.
    const QString intlLib = root + QStringLiteral("/intl/libfbintl.so");
    const QString sysIntl = sys + QStringLiteral("/intl/libfbintl.so");
    if (QFileInfo(intlLib).size() != QFileInfo(sysIntl).size()) {
        const QString partial = intlLib + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
        QFile::remove(partial);
        if (!QFile::copy(sysIntl, partial) || ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(intlLib).constData()) != 0) {
            QFile::remove(partial);
            throw Error(QStringLiteral("Kunde inte kopiera %1").arg(sysIntl));
        }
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
    runtimeFolderSlot() = root;
}

QString runtimeFolder()
{
    return runtimeFolderSlot();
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
            diag::caught(QStringLiteral("En halvfärdig databas kunde inte tas bort"));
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
    forgetInterruptedCall();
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

void closeConnection(const QString& connectionName) noexcept
{
    try {
        bool leaveAlone = false;
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName, false);
            if (db.isValid() && db.isOpen()) {
                // Qt's driver ignores what the engine says to a detach: detach here, where the
                // engine's answer can be logged. Qt's own detach then finds the handle gone.
                const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
                if (handle.isValid() && handle.metaType().sizeOf() == static_cast<qsizetype>(sizeof(isc_db_handle))) {
                    isc_db_handle attachment = *static_cast<const isc_db_handle*>(handle.constData());
                    ISC_STATUS_ARRAY status{};
                    try {
                        forgetInterruptedCall();
                        api().isc_detach_database(status, &attachment);
                        if (failed(status))
                            diag::warning(QStringLiteral("Databasen %1 kunde inte kopplas från: %2")
                                              .arg(db.databaseName(), statusText(status)));
                    } catch (const std::exception& e) {
                        diag::warning(QStringLiteral("Databasen %1 kunde inte kopplas från: %2")
                                          .arg(db.databaseName(), QString::fromUtf8(e.what())));
                        leaveAlone = true;
                    } catch (...) {
                        diag::warning(QStringLiteral("Databasen %1 kunde inte kopplas från.").arg(db.databaseName()));
                        leaveAlone = true;
                    }
                }
                if (leaveAlone) {
                    // Kept for the rest of the run: removing it would make Qt delete its driver,
                    // whose destructor detaches again where no failure can be caught.
                    static QList<QSqlDatabase>* const kept = new QList<QSqlDatabase>();
                    kept->append(db);
                } else {
                    forgetInterruptedCall();
                    db.close();
                }
            }
        }
        if (!leaveAlone)
            QSqlDatabase::removeDatabase(connectionName);
    } catch (...) {
        // Closing is the last thing a connection does; a failure here leaves it to the process's end.
        diag::caught(QStringLiteral("En anslutning kunde inte stängas"));
    }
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
