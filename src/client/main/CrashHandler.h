#pragma once

// Last words of a program that fails beyond repair, and the report behind the crash dialog's
// "V&isa felrapport...".
//
// InstallCrashHandler catches the fatal signals (SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL) and
// std::terminate. On a signal it writes the signal, the process and a backtrace to a file
// "norvika-krasch-<UTC time>-<pid>.txt" in the given folder (the log folder) using only
// async-signal-safe calls, then ends the program with the same signal so the system sees the
// crash as before. std::terminate first adds the escaping exception's type and message to that
// file and the diagnostic log, then aborts. When the log folder takes nothing (its disk is full)
// the file goes to the user's runtime folder ($XDG_RUNTIME_DIR, else the temporary folder), and
// when that fails too the report goes to the error output; the error output names the file.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace norvika::main {

// Installs the handlers once per process; a later call only changes the folder (which must
// exist or be creatable; it is created here).
void InstallCrashHandler(const QString& folder);

// The folder crash files go to; empty before InstallCrashHandler.
QString CrashFolder();

// The calling thread's stack, innermost first, with C++ names made readable (names of the
// program's own functions need it linked with exported symbols, -rdynamic). skip leaves out that
// many innermost frames besides this function's own.
QStringList CaptureBacktrace(int skip = 0);

// The crash report that the crash dialog's "show report" answer shows.
struct CrashReport {
    QString Customer;     // the open company's name
    QString UserName;     // the user's full name
    QString message;      // the failure's message
    QString typeName;     // the exception's type
    QString where;        // where the failure escaped (receiver and event), when known
    QStringList backtrace;
    QDateTime time;       // local time of the failure
};

// The report as text, one field per line.
QString FormatCrashReport(const CrashReport& report);

// Writes the report as "norvika-felrapport-<time>.txt" into the folder; returns the file's path,
// empty when it could not be written.
QString SaveCrashReport(const CrashReport& report, const QString& folder);

} // namespace norvika::main
