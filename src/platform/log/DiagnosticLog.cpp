/*
 * Sends text lines to up to two rotating files, a trace and a session log, each held as a shared
 * logger with its file name behind one mutex. The public calls that log text meet in write, which
 * takes copies of the loggers, masks secrets and then logs outside the lock. Opening either log
 * closes its predecessor first, so a failed open leaves that log off. A line sent while a log is
 * closed is dropped for that log.
 */
#include "DiagnosticLog.h"

#include "core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <exception>
#include <memory>
#include <mutex>

namespace diag {

namespace {

// Guards the four variables below; a logger and its file name change together under it.
std::mutex g_mutex;
std::shared_ptr<spdlog::logger> g_logger;
QString g_file;
std::shared_ptr<spdlog::logger> g_session;
QString g_sessionFile;

std::shared_ptr<spdlog::logger> logger()
{
    // Returns a copy, so the logger a thread is writing to stays alive when shutdown lets go of it
    // meanwhile.
    std::lock_guard lock(g_mutex);
    return g_logger;
}

std::shared_ptr<spdlog::logger> sessionLogger()
{
    std::lock_guard lock(g_mutex);
    return g_session;
}

std::shared_ptr<spdlog::logger> rotatingLogger(const QString& file, int maxSizeKb, int maxFiles)
{
    // spdlog counts the rotated files beside the current one, hence one less: maxFiles 5 gives 4
    // old files and the open one, and 1 gives 0. The size goes from kilobytes to bytes, 1024 to
    // 1048576.
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        file.toStdString(), static_cast<std::size_t>(maxSizeKb) * 1024, static_cast<std::size_t>(std::max(maxFiles - 1, 0)));
    // Built directly and not registered with spdlog, so the trace and the session log can bear the
    // same name.
    auto log = std::make_shared<spdlog::logger>("norvika", sink);
    log->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %l: %v");
    // spdlog's default level is info, which would drop the debug lines of enterMethod.
    log->set_level(spdlog::level::trace);
    log->flush_on(spdlog::level::info);
    return log;
}

const QString kSecretWords = QStringLiteral("password|passwd|pwd|lösenord|losenord|nyckel|key|secret|token|pin");

void write(spdlog::level::level_enum level, const QString& text, bool toSession)
{
    auto trace = logger();
    auto session = toSession ? sessionLogger() : nullptr;
    if (!trace && !session)
        return;
    const std::string line = redact(text).toStdString();
    // The text goes in as an argument; as the format string, braces in it would be read as
    // placeholders.
    if (trace)
        trace->log(level, "{}", line);
    if (session)
        session->log(level, "{}", line);
}

} // namespace

LogSettings readLogSettings(const QString& iniFile)
{
    LogSettings s;
    if (!QFileInfo::exists(iniFile))
        return s;
    QSettings ini(iniFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("log"));
    s.active = ini.value(QStringLiteral("aktiv"), s.active).toBool();
    s.fileName = ini.value(QStringLiteral("filnamn"), s.fileName).toString();
    s.folder = ini.value(QStringLiteral("sökväg"), s.folder).toString();
    // A missing key, a text that is no number, zero and negatives fail the tests below and leave
    // the default standing.
    bool ok = false;
    const int size = ini.value(QStringLiteral("maxsize")).toInt(&ok);
    if (ok && size > 0)
        s.maxSizeKb = size;
    const int files = ini.value(QStringLiteral("maxfiler")).toInt(&ok);
    if (ok && files > 0)
        s.maxFiles = files;
    return s;
}

QString resolveFolder(const QString& folder)
{
    // With documents in /home/u/Documents, "$(mydocs)\trace\" becomes "/home/u/Documents/trace":
    // backslashes are turned before cleanPath, which works on forward slashes and drops the last
    // one.
    QString result = folder;
    result.replace(QStringLiteral("$(MyDocs)"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                   Qt::CaseInsensitive);
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(result);
}

QString configure(const LogSettings& settings)
{
    shutdown();
    if (!settings.active)
        return {};
    const QString folder = resolveFolder(settings.folder.trimmed().isEmpty() ? LogSettings().folder : settings.folder);
    QString name = settings.fileName.trimmed().isEmpty() ? LogSettings().fileName : settings.fileName.trimmed();
    name = QFileInfo(name).fileName(); // a name, never a path of its own
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".log");
    const QString file = folder + QLatin1Char('/') + name;
    try {
        platform::ensureDirectory(folder);
        auto log = rotatingLogger(file, settings.maxSizeKb, settings.maxFiles);
        // Replaces the info threshold of rotatingLogger: the trace is flushed from warnings up, so
        // its more frequent lines may stay buffered until then or until flush.
        log->flush_on(spdlog::level::warn);
        std::lock_guard lock(g_mutex);
        g_logger = std::move(log);
        g_file = file;
    } catch (const std::exception& e) {
        return QStringLiteral("Loggfilen %1 kunde inte öppnas: %2").arg(file, QString::fromLocal8Bit(e.what()));
    }
    return {};
}

QString configureFromIni()
{
    return configure(readLogSettings(platform::configDirectory() + QStringLiteral("/norvika.ini")));
}

void shutdown()
{
    // Moved out under the lock and flushed after it, so that other threads don't wait for the
    // disk. The file closes with the last copy of the logger.
    std::shared_ptr<spdlog::logger> old;
    {
        std::lock_guard lock(g_mutex);
        old = std::move(g_logger);
        g_logger.reset();
        g_file.clear();
    }
    if (old)
        old->flush();
}

QString openSessionLog(const QString& programName)
{
    closeSessionLog();
    const QString folder = platform::dataDirectory() + QStringLiteral("/logg");
    const QString file = folder + QLatin1Char('/') + QFileInfo(programName).fileName().toLower() + QStringLiteral(".log");
    try {
        platform::ensureDirectory(folder);
        auto log = rotatingLogger(file, 1024, 5);
        std::lock_guard lock(g_mutex);
        g_session = std::move(log);
        g_sessionFile = file;
    } catch (const std::exception& e) {
        return QStringLiteral("Loggfilen %1 kunde inte öppnas: %2").arg(file, QString::fromLocal8Bit(e.what()));
    }
    return {};
}

void closeSessionLog()
{
    std::shared_ptr<spdlog::logger> old;
    {
        std::lock_guard lock(g_mutex);
        old = std::move(g_session);
        g_session.reset();
        g_sessionFile.clear();
    }
    if (old)
        old->flush();
}

QString sessionLogFile()
{
    std::lock_guard lock(g_mutex);
    return g_sessionFile;
}

void session(const QString& text) { write(spdlog::level::info, text, true); }

bool isActive()
{
    return logger() != nullptr;
}

QString currentFile()
{
    std::lock_guard lock(g_mutex);
    return g_file;
}

void message(const QString& text) { write(spdlog::level::info, text, false); }
void warning(const QString& text) { write(spdlog::level::warn, text, true); }
void error(const QString& text) { write(spdlog::level::err, text, true); }
void caught(const QString& where)
{
    QString text = QStringLiteral("okänt undantag");
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
            text = QStringLiteral("undantag utan text");
        }
    }
    warning(where + QStringLiteral(": ") + text);
}

void enterMethod(const QString& name) { write(spdlog::level::debug, QStringLiteral("-> ") + name, false); }

void value(const QString& name, const QVariant& v)
{
    if (!logger())
        return;
    // Masked whole here: the pattern in redact ends an unquoted value at a space, so of "a b" it
    // would cover just "a".
    const QString text = isSecretName(name) ? QStringLiteral("***") : v.toString();
    write(spdlog::level::info, name + QStringLiteral(" = ") + text, false);
}

void flush()
{
    if (auto log = logger())
        log->flush();
    if (auto log = sessionLogger())
        log->flush();
}

bool isSecretName(const QString& name)
{
    // Matches anywhere in the name, so "UserPasswordHash" counts as secret too.
    static const QRegularExpression re(kSecretWords, QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

QString redact(const QString& text)
{
    // name=value or name: value, where the name ends in a secret word: query strings, connection
    // parameters, "Password=...;" lists.
    static const QRegularExpression re(
        QStringLiteral("([\\w.\\-]*(?:%1))(\\s*[=:]\\s*)(\"[^\"]*\"|'[^']*'|[^&;,\\s\"']*)").arg(kSecretWords),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Group 3, the value, is left out of the replacement: "Server=db;Password=abc;" becomes
    // "Server=db;Password=***;".
    QString result = text;
    result.replace(re, QStringLiteral("\\1\\2***"));
    return result;
}

} // namespace diag
