#include "CrashHandler.h"

#include "FailureClassifier.h"
#include "log/DiagnosticLog.h"
#include "vbFunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace norvika::main {

namespace {

// Everything the signal handler reads is prepared beforehand in fixed buffers: it may not
// allocate, lock or call anything that is not async-signal-safe.
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL};
constexpr int kMaxFrames = 128;

char g_folder[PATH_MAX] = {};
char g_fallbackFolder[PATH_MAX] = {}; // for when the log folder takes nothing (a full disk)
char g_program[256] = {};
char g_crashPath[PATH_MAX] = {};      // fixed at the first crash, shared by terminate and the signal
char g_fallbackPath[PATH_MAX] = {};
std::atomic<int> g_crashPathState{0}; // 0 none, 1 being written, 2 ready
std::atomic<bool> g_primaryFailed{false};
std::atomic<bool> g_inSignal{false};
alignas(16) char g_altStack[64 * 1024];
QMutex g_installMutex;
bool g_installed = false;

// A small writer into a fixed buffer.
struct Text {
    char* p;
    char* end;

    void put(const char* s)
    {
        while (*s && p < end)
            *p++ = *s++;
    }
    void number(unsigned long long value, int width = 0)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 24);
        while (n < width && n < 24)
            digits[n++] = '0';
        while (n > 0 && p < end)
            *p++ = digits[--n];
    }
};

// UTC calendar time without the C library's locale-aware and non-reentrant functions.
struct CivilTime {
    long long year;
    unsigned month, day, hour, minute, second;
};

CivilTime civilFromEpoch(long long t)
{
    long long days = t / 86400;
    long long rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
            static_cast<unsigned>(rest % 60)};
}

void putTime(Text& out, const CivilTime& c, bool compact)
{
    out.number(static_cast<unsigned long long>(c.year), 4);
    if (!compact)
        out.put("-");
    out.number(c.month, 2);
    if (!compact)
        out.put("-");
    out.number(c.day, 2);
    out.put(compact ? "-" : " ");
    out.number(c.hour, 2);
    if (!compact)
        out.put(":");
    out.number(c.minute, 2);
    if (!compact)
        out.put(":");
    out.number(c.second, 2);
}

void putCrashName(Text& out, const char* folder, long long now)
{
    out.put(folder);
    out.put("/norvika-krasch-");
    putTime(out, civilFromEpoch(now), true);
    out.put("-");
    out.number(static_cast<unsigned long long>(getpid()));
    out.put(".txt");
    *out.p = '\0';
}

// The crash file's paths (in the log folder, and in the fallback folder), fixed by whoever
// crashes first.
void fixCrashPaths()
{
    int expected = 0;
    if (g_crashPathState.compare_exchange_strong(expected, 1)) {
        const long long now = static_cast<long long>(time(nullptr));
        Text primary{g_crashPath, g_crashPath + sizeof g_crashPath - 1};
        putCrashName(primary, g_folder, now);
        Text fallback{g_fallbackPath, g_fallbackPath + sizeof g_fallbackPath - 1};
        putCrashName(fallback, g_fallbackFolder, now);
        g_crashPathState.store(2);
    }
    // A second thread that crashes while the first is writing the names waits for it.
    while (g_crashPathState.load() != 2) {
    }
}

// The file the report goes to now: the log folder's, until a write there failed.
const char* crashPath()
{
    fixCrashPaths();
    if (!g_primaryFailed.load())
        return g_folder[0] ? g_crashPath : nullptr;
    return g_fallbackFolder[0] ? g_fallbackPath : nullptr;
}

int openCrashFile()
{
    const char* path = crashPath();
    if (!path)
        return -1;
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Gives up the log folder's file (a full disk took nothing, or only part): what follows goes to
// the fallback folder. The broken file goes, rather than lie there empty or cut off.
void failPrimary()
{
    if (!g_primaryFailed.exchange(true) && g_crashPath[0])
        unlink(g_crashPath);
}

// Appends the text to the report; the fallback takes it when the log folder does not.
void appendReport(const char* data, size_t size)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = openCrashFile();
        if (fd < 0) {
            if (g_primaryFailed.load())
                return;
            failPrimary();
            continue;
        }
        const bool written = writeAll(fd, data, size);
        close(fd);
        if (written || g_primaryFailed.load())
            return;
        failPrimary();
    }
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    default: return "signal";
    }
}

void onFatalSignal(int sig)
{
    // A fault inside the handler, or a second thread crashing: end at once.
    if (g_inSignal.exchange(true)) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    char buffer[1024];
    Text out{buffer, buffer + sizeof buffer};
    out.put("Norvika avslutades av signalen ");
    out.put(signalName(sig));
    out.put(" (");
    out.number(static_cast<unsigned long long>(sig));
    out.put(").\nProgram: ");
    out.put(g_program);
    out.put("\nProcess: ");
    out.number(static_cast<unsigned long long>(getpid()));
    out.put("\nTid (UTC): ");
    putTime(out, civilFromEpoch(static_cast<long long>(time(nullptr))), false);
    out.put("\nStack:\n");

    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // backtrace_symbols_fd cannot tell whether its writes went through: a closing line written
    // after it can, and the whole report goes to the fallback folder when it did not.
    static const char kEnd[] = "Slut på rapporten.\n";
    bool written = false;
    for (int attempt = 0; attempt < 2 && !written; ++attempt) {
        const bool onFallback = g_primaryFailed.load();
        const int fd = openCrashFile();
        if (fd >= 0) {
            written = writeAll(fd, buffer, static_cast<size_t>(out.p - buffer));
            if (written) {
                backtrace_symbols_fd(frames, count, fd);
                written = writeAll(fd, kEnd, sizeof kEnd - 1);
            }
            close(fd);
        }
        if (!written && !onFallback)
            failPrimary();
        else if (!written)
            break;
    }
    if (written) {
        char noteBuffer[PATH_MAX + 128];
        Text note{noteBuffer, noteBuffer + sizeof noteBuffer};
        note.put("Norvika avslutades av signalen ");
        note.put(signalName(sig));
        note.put(". Rapport: ");
        note.put(crashPath());
        note.put("\n");
        writeAll(STDERR_FILENO, noteBuffer, static_cast<size_t>(note.p - noteBuffer));
    } else {
        // Nowhere to write it: the program's own error output gets the report itself.
        writeAll(STDERR_FILENO, buffer, static_cast<size_t>(out.p - buffer));
        backtrace_symbols_fd(frames, count, STDERR_FILENO);
    }

    // End with the same signal: the default action, with its core dump and exit status.
    signal(sig, SIG_DFL);
    raise(sig);
}

void onTerminate()
{
    QString text = QStringLiteral("Ohanterat undantag");
    if (std::exception_ptr current = std::current_exception()) {
        const Failure failure = DescribeFailure(current);
        text += QStringLiteral(" (%1): %2").arg(failure.typeName, failure.message);
    }
    diag::error(text);
    diag::flush();
    const QByteArray bytes = (text + u'\n').toUtf8();
    appendReport(bytes.constData(), static_cast<size_t>(bytes.size()));
    std::abort();
}

void copyInto(char* target, size_t size, const QByteArray& value)
{
    const size_t n = std::min(size - 1, static_cast<size_t>(value.size()));
    std::memcpy(target, value.constData(), n);
    target[n] = '\0';
}

QString demangledFrame(const char* symbol)
{
    // "binary(mangled+0x1a) [0x...]": make the part between '(' and '+' readable.
    const QString line = QString::fromLocal8Bit(symbol);
    const char* open = std::strchr(symbol, '(');
    const char* plus = open ? std::strchr(open, '+') : nullptr;
    if (!open || !plus || plus == open + 1)
        return line;
    const std::string mangled(open + 1, plus);
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !readable)
        return line;
    return QString::fromLocal8Bit(symbol, open - symbol + 1) + QString::fromUtf8(readable.get())
        + QString::fromLocal8Bit(plus);
}

// Where a report goes when the log folder takes nothing: the user's runtime folder, which lies on
// another disk than the data (in memory on most systems), else the system's temporary folder.
QString fallbackFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        return QDir::cleanPath(runtime);
    return QDir::cleanPath(QDir::tempPath());
}

} // namespace

void InstallCrashHandler(const QString& folder)
{
    QMutexLocker lock(&g_installMutex);
    QDir().mkpath(folder);
    copyInto(g_folder, sizeof g_folder, QFile::encodeName(QDir::cleanPath(folder)));
    copyInto(g_fallbackFolder, sizeof g_fallbackFolder, QFile::encodeName(fallbackFolder()));
    const QString name = QCoreApplication::instance() ? QCoreApplication::applicationName()
                                                      : QString::fromLocal8Bit(program_invocation_short_name);
    const QString program = name + u' ' + shared::GetFileVersionText();
    copyInto(g_program, sizeof g_program, program.toUtf8());
    if (g_installed)
        return;
    g_installed = true;

    // backtrace() loads its unwinder on first use, which allocates; do that now, not in a crash.
    void* warmUp[2];
    backtrace(warmUp, 2);

    // A stack overflow leaves no stack for the handler: give it a stack of its own.
    stack_t altStack{};
    altStack.ss_sp = g_altStack;
    altStack.ss_size = sizeof g_altStack;
    sigaltstack(&altStack, nullptr);

    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int sig : kFatalSignals)
        sigaction(sig, &action, nullptr);
    std::set_terminate(onTerminate);
}

QString CrashFolder()
{
    QMutexLocker lock(&g_installMutex);
    return QFile::decodeName(g_folder);
}

QStringList CaptureBacktrace(int skip)
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
    QStringList lines;
    if (!symbols)
        return lines;
    // Start below this function's own frame (a sanitizer's hook may stand above it).
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if (std::strstr(symbols.get()[i], "CaptureBacktrace"))
            first = i + 1;
    }
    for (int i = first + skip; i < count; ++i)
        lines << demangledFrame(symbols.get()[i]);
    return lines;
}

QString FormatCrashReport(const CrashReport& report)
{
    QStringList lines;
    lines << QStringLiteral("Felrapport för %1 %2").arg(QCoreApplication::applicationName(), shared::GetFileVersionText());
    lines << QStringLiteral("Tid: %1").arg(report.time.toString(Qt::ISODate));
    lines << QStringLiteral("Customer: %1").arg(report.Customer);
    lines << QStringLiteral("UserName: %1").arg(report.UserName);
    lines << QStringLiteral("Fel: %1").arg(report.message);
    lines << QStringLiteral("Typ: %1").arg(report.typeName);
    if (!report.where.isEmpty())
        lines << QStringLiteral("Plats: %1").arg(report.where);
    if (!report.backtrace.isEmpty()) {
        lines << QStringLiteral("Stack:");
        for (const QString& frame : report.backtrace)
            lines << QStringLiteral("  ") + frame;
    }
    return lines.join(u'\n') + u'\n';
}

QString SaveCrashReport(const CrashReport& report, const QString& folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QDateTime time = report.time.isValid() ? report.time : QDateTime::currentDateTime();
    const QString path = QDir(folder).filePath(
        QStringLiteral("norvika-felrapport-%1.txt").arg(time.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    const QByteArray bytes = FormatCrashReport(report).toUtf8();
    if (file.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace norvika::main
