// The crash handler in real child processes (fatal signals and an escaping exception write a
// backtrace file to the log folder, and the process still ends by its signal), the application
// object that catches exceptions escaping event handlers, and the crash report file.
#include "CrashHandler.h"
#include "NorvikaApplication.h"
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

using namespace norvika::main;

namespace {

// What a finished child left behind. When status is CrashExit the tests read exitCode as the
// number of the signal that ended the process. crashText stays empty if the file could not be
// opened.
struct ChildRun {
    QProcess::ExitStatus status;
    int exitCode;
    QString output;
    QString crashFile;      // the single crash file written, empty when none
    QString crashText;
};

// Runs the helper program with the kind of crash and the log folder as arguments, waits for its
// end and gathers output and crash file. The crash has to happen in a process of its own, since it
// would otherwise end the test program.
ChildRun runHelper(const QString& how, const QString& folder)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the child run on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // In an AddressSanitizer build a leak report at exit would change the exit code and the output
    // that the tests compare.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    child.setProcessEnvironment(env);
    // The parent is taken because the folder itself may not exist until the helper has made it.
    child.setWorkingDirectory(QFileInfo(folder).absolutePath());   // a core dump, if the system writes one, stays there
    child.start(QStringLiteral(NORVIKA_CRASH_HELPER), {how, folder});
    // ASSERT cannot be used in a function that returns a value, so a child that runs past 30
    // seconds is noted as a failure and the function goes on.
    EXPECT_TRUE(child.waitForFinished(30000));
    // Standard output comes first and standard error after it, so the order of texts between the
    // two streams says nothing.
    ChildRun run{child.exitStatus(), child.exitCode(), QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError()), {}, {}};
    const QStringList files = QDir(folder).entryList({QStringLiteral("norvika-krasch-*.txt")}, QDir::Files);
    // No file and several files both leave crashFile empty. A test that expects a report thus
    // fails on a duplicate as well.
    if (files.size() == 1) {
        run.crashFile = QDir(folder).filePath(files.first());
        QFile file(run.crashFile);
        if (file.open(QIODevice::ReadOnly))
            run.crashText = QString::fromUtf8(file.readAll());
    }
    return run;
}

// how is both the helper's argument and the last part of the test's name; name is the signal as
// the report spells it.
struct SignalCase {
    const char* how;
    int signal;
    const char* name;
};

class FatalSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(FatalSignal, WritesABacktraceToTheLogFolderAndEndsByTheSignal)
{
    QTemporaryDir logs;
    // The folder does not exist yet, so each case also checks that it gets created.
    const QString folder = logs.filePath(QStringLiteral("logg"));   // made by the handler's installation
    const ChildRun run = runHelper(QString::fromLatin1(GetParam().how), folder);

    // The handler must let the signal end the process after writing. A plain exit from the handler
    // would give NormalExit and hide the crash from whoever started the program.
    EXPECT_EQ(run.status, QProcess::CrashExit) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, GetParam().signal);
    // The checks below read the file, so the test stops here when there is none.
    ASSERT_FALSE(run.crashFile.isEmpty()) << run.output.toStdString();
    EXPECT_TRUE(QFileInfo(run.crashFile).fileName().contains(QRegularExpression(QStringLiteral("^norvika-krasch-\\d{8}-\\d{6}-\\d+\\.txt$"))))
        << run.crashFile.toStdString();
    EXPECT_TRUE(run.crashText.startsWith(QStringLiteral("Norvika avslutades av signalen %1 (%2).").arg(QLatin1String(GetParam().name)).arg(GetParam().signal)))
        << run.crashText.toStdString();
    EXPECT_TRUE(run.crashText.contains(QStringLiteral("\nStack:\n")));
    // The stack must show function names and not just addresses, or the report could not be used
    // to find the place.
    EXPECT_TRUE(run.crashText.contains(QStringLiteral("crashNow"))) << run.crashText.toStdString();
    // The path is also printed, so the report can be found from the program's output.
    EXPECT_TRUE(run.output.contains(QStringLiteral("Rapport: ") + run.crashFile)) << run.output.toStdString();
}

// The last argument names each case after its helper argument, so a failure shows as segv or bus
// instead of an index. GoogleTest needs these names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal, ::testing::Values(
    SignalCase{"segv", SIGSEGV, "SIGSEGV"},
    SignalCase{"abort", SIGABRT, "SIGABRT"},
    SignalCase{"fpe", SIGFPE, "SIGFPE"},
    SignalCase{"bus", SIGBUS, "SIGBUS"},
    SignalCase{"ill", SIGILL, "SIGILL"}),
    [](const auto& info) { return std::string(info.param.how); });

// An exception that nobody catches ends in std::terminate and from there in abort, hence SIGABRT.
// The type and text of the exception must come first in the report, because the signal alone does
// not tell what went wrong.
TEST(CrashHandler, EscapingExceptionIsNamedBeforeTheBacktrace)
{
    QTemporaryDir logs;
    const ChildRun run = runHelper(QStringLiteral("terminate"), logs.path());

    EXPECT_EQ(run.status, QProcess::CrashExit);
    EXPECT_EQ(run.exitCode, SIGABRT);
    EXPECT_TRUE(run.crashText.startsWith(QStringLiteral("Ohanterat undantag (std::runtime_error): ingen fångade detta\n")))
        << run.crashText.toStdString();
    EXPECT_TRUE(run.crashText.contains(QStringLiteral("Norvika avslutades av signalen SIGABRT")));
}

TEST(CrashHandler, ASignalOnAFullDiskLeavesItsReportInTheRuntimeFolder)
{
    // The log folder on a disk with no byte left: the report goes whole to the user's runtime
    // folder, and no empty file is left in the log folder.
    NORVIKA_REQUIRE_SMALL_DISK();
    // Holds just what the script needs; CRASH is the path of the helper, which the script runs
    // with the log folder on the full disk.
    QProcessEnvironment env;
    env.insert(QStringLiteral("CRASH"), QStringLiteral(NORVIKA_CRASH_HELPER));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // The log folder is made before the disk is filled, as there would be no room for it
    // afterwards. dd has no count and stops at the first failed write; the second run, with blocks
    // of 64 bytes, takes what was too small for a block of 4096. A fresh XDG_RUNTIME_DIR makes the
    // report easy to find. The status is printed straight after the helper, before another command
    // replaces it.
    const testenv::SmallDiskRun run = testenv::runOnSmallDisk(256, QStringLiteral(R"sh(
$AS mkdir "$DISK/logg"
$AS dd if=/dev/zero of="$DISK/fyllnad" bs=4096 2>/dev/null
$AS dd if=/dev/zero of="$DISK/fyllnad2" bs=64 2>/dev/null
runtime=$($AS mktemp -d)
$AS env XDG_RUNTIME_DIR="$runtime" "$CRASH" bus "$DISK/logg"
echo "STATUS $?"
echo "I LOGGMAPPEN $(ls -A "$DISK/logg" | wc -l)"
for f in "$runtime"/norvika-krasch-*.txt; do echo "RAPPORT ${f##*/}"; cat "$f"; done
)sh"), env);
    ASSERT_TRUE(run.started && run.error.isEmpty()) << run.error.toStdString() << run.output.toStdString();
    const std::string output = run.output.toStdString();
    // A shell reports death by a signal as 128 plus its number: with SIGBUS as 7, as on x86 Linux,
    // that is 135.
    EXPECT_TRUE(run.output.contains(QStringLiteral("STATUS %1").arg(128 + SIGBUS))) << output;
    EXPECT_TRUE(run.output.contains(QStringLiteral("I LOGGMAPPEN 0"))) << output;
    const qsizetype report = run.output.indexOf(QStringLiteral("RAPPORT norvika-krasch-"));
    ASSERT_GE(report, 0) << output;
    // Drops what came before the printed report, so the checks below do not match earlier output.
    const QString text = run.output.mid(report);
    EXPECT_TRUE(text.contains(QStringLiteral("Norvika avslutades av signalen SIGBUS (%1).").arg(SIGBUS))) << output;
    EXPECT_TRUE(text.contains(QStringLiteral("crashNow"))) << output;
    // The closing line shows that the report was not cut short.
    EXPECT_TRUE(text.contains(QStringLiteral("Slut på rapporten."))) << output;
}

TEST(NorvikaApplication, ExceptionFromAnEventHandlerReachesTheHandlerAndTheLoopGoesOn)
{
    QTemporaryDir logs;
    const ChildRun run = runHelper(QStringLiteral("event"), logs.path());

    EXPECT_EQ(run.status, QProcess::NormalExit) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    // Two handled exceptions show that the loop lived through the first one. The handler is given
    // the exception's text, the receiver and the kind of event.
    EXPECT_EQ(run.output.count(QStringLiteral("handled: Fakturan är låst av en annan användare | QObject \"thrower\", händelse User")), 2)
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("still running after 2")));
    // A caught exception is not a crash, so no backtrace file may appear.
    EXPECT_TRUE(run.crashFile.isEmpty());
}

// The callable's result is returned as it is. When it throws, the exception goes to the handler
// together with receiver and event, and the result is false.
TEST(DeliverGuarded, PassesResultsAndHandsOnExceptions)
{
    QObject receiver;
    QEvent event(QEvent::User);
    int calls = 0;
    std::exception_ptr seen;
    const EscapedExceptionHandler handler = [&](const std::exception_ptr& e, QObject* r, QEvent* ev) {
        ++calls;
        seen = e;
        EXPECT_EQ(r, &receiver);
        EXPECT_EQ(ev, &event);
    };
    EXPECT_TRUE(DeliverGuarded([] { return true; }, &receiver, &event, handler));
    EXPECT_EQ(calls, 0);
    // The return type is written out because a lambda that does nothing but throw would be deduced
    // as void.
    EXPECT_FALSE(DeliverGuarded([]() -> bool { throw std::runtime_error("x"); }, &receiver, &event, handler));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(seen);
}

TEST(CrashReport, SavedWithItsFields)
{
    QTemporaryDir logs;
    CrashReport report;
    report.Customer = QStringLiteral("Bygg & Måleri AB");
    report.UserName = QStringLiteral("Åsa Ek");
    report.message = QStringLiteral("Ogiltigt index");
    report.typeName = QStringLiteral("std::out_of_range");
    // The last argument is 12 milliseconds, which the file name pads to three digits:
    // 20240305-140709-012.
    report.time = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 12));
    report.backtrace = CaptureBacktrace();
    ASSERT_FALSE(report.backtrace.isEmpty());

    // The folder ny does not exist beforehand; saving has to create it.
    const QString path = SaveCrashReport(report, logs.filePath(QStringLiteral("ny")));
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("norvika-felrapport-20240305-140709-012.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // One search over all four fields also fixes their order and shows that & and Å are written
    // unchanged, as UTF-8.
    EXPECT_TRUE(text.contains(QStringLiteral("\nCustomer: Bygg & Måleri AB\nUserName: Åsa Ek\nFel: Ogiltigt index\nTyp: std::out_of_range\n")));
    // Readable names, starting with the caller of CaptureBacktrace.
    EXPECT_TRUE(text.contains(QStringLiteral("testing::internal::HandleExceptionsInMethodIfSupported<testing::Test, void>")))
        << text.toStdString();
    // The capturing function leaves itself out of the trace.
    EXPECT_FALSE(text.contains(QStringLiteral("CaptureBacktrace")));

    // With no folder to write to, an empty path is returned to tell that nothing was saved.
    EXPECT_TRUE(SaveCrashReport(report, QString()).isEmpty());
}

} // namespace
