#pragma once

// Runs a shell script on a small file system of its own, as an ordinary user: the way to see what
// a full or read-only data folder does to the programs. The script runs as root of a private
// mount namespace (nothing is mounted for anyone else, and everything goes when it ends), where
// $DISK is a fresh tmpfs of the given size owned by the unprivileged user, and where $AS, put
// before a command, runs it as that user: "nobody" when the test runs as root and nobody can reach
// the programs, else the same user without any capability (so file permissions bind it as they
// bind an ordinary user). A test that runs as an ordinary user gets its namespace through a user
// namespace and stays that user.

#include <QProcessEnvironment>
#include <QString>

namespace testenv {

struct SmallDiskRun {
    bool started = false;  // false: the namespace could not be made (error says why)
    int exitCode = -1;     // the script's exit status
    QString output;        // its stdout and stderr
    QString error;
};

// Why this machine cannot run such a script; empty when it can. A test skips with this reason,
// except on CI (CI=true), where it fails: there the machine can.
QString smallDiskUnavailable();

// Runs the script (bash) with $DISK and $AS set, and the given extra environment. Programs the
// script runs as $AS must be reachable by that user: programs, which pass only through folders of
// the build, are made so when the test runs as root by running them without capabilities.
SmallDiskRun runOnSmallDisk(int sizeKb, const QString& script, const QProcessEnvironment& extra = {},
                            int timeoutMs = 180000);

} // namespace testenv

// Skips (or, on CI, fails) the current test when the machine cannot run a small-disk script.
#define NORVIKA_REQUIRE_SMALL_DISK()                                                                     \
    do {                                                                                                 \
        const QString why_ = testenv::smallDiskUnavailable();                                            \
        if (!why_.isEmpty()) {                                                                           \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                     \
                FAIL() << "Maskinen kan inte köra testet på en liten disk: " << why_.toStdString();       \
            GTEST_SKIP() << "Maskinen kan inte köra testet på en liten disk: " << why_.toStdString();     \
        }                                                                                                \
    } while (false)
