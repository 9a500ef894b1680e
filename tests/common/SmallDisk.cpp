/*
 * Runs a bash script in a private mount namespace with a small tmpfs, and finds out beforehand
 * whether the machine allows it. runOnSmallDisk first asks smallDiskUnavailable, whose probe runs
 * once per process, then writes the script to a temporary folder and starts unshare with a wrapper
 * that mounts the disk and hands over to the script. dropPrivileges builds the command prefix the
 * script gets as $AS. The same choice of user sets the owner of the disk, so the two must stay in
 * step.
 */
#include "SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace testenv {

namespace {

constexpr int kNobody = 65534;

// Looks in these four folders and not in PATH; empty when the program is missing. The path goes
// unquoted into shell commands, so it must hold no spaces.
QString tool(const char* name)
{
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name), {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                                                                     QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

// unshare's arguments for a private mount namespace in which the caller is root.
QStringList namespaceArguments()
{
    QStringList args;
    // Making a mount namespace takes root's rights. An ordinary user gets them by entering a user
    // namespace, where their own id is mapped to 0.
    if (::geteuid() != 0)
        args << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    args << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private") << QStringLiteral("--");
    return args;
}

struct Result {
    int exitCode = -1;
    QString output;
    bool finished = false;
};

// Waits at most 10 s for the start, then timeoutMs, then 5 s after a kill. exitCode is -1 when the
// program did not start, crashed or was killed, so 0 means a normal, successful end.
Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Result result;
    if (!process.waitForStarted(10000)) {
        result.output = process.errorString();
        return result;
    }
    // A program that reads stdin gets end of file at once instead of waiting until the timeout.
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.output = QString::fromUtf8(process.readAll());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// Gives the prefix as one string, which nobodyReaches and the shell split at spaces. Emptying the
// bounding and inheritable sets matters even when the user id stays 0: a root process would
// otherwise regain capabilities at exec and pass by file permissions.
QString dropPrivileges(bool asNobody)
{
    QString as = tool("setpriv") + QStringLiteral(" --bounding-set=-all --inh-caps=-all --no-new-privs");
    if (asNobody)
        as += QStringLiteral(" --reuid=%1 --regid=%1 --clear-groups").arg(kNobody);
    return as;
}

// Whether "nobody" reaches the test program and the source tree (a build below a home folder is
// out of its reach).
bool nobodyReaches()
{
    if (::geteuid() != 0)
        return false;
    QStringList paths{QCoreApplication::applicationFilePath()};
    const QString source = qEnvironmentVariable("NORVIKA_SOURCE_DIR");
    if (!source.isEmpty())
        paths << QDir(source).filePath(QStringLiteral("db/norvika.sql"));
    // mid(1) drops the path of setpriv, since run takes the program apart from its arguments. In
    // the sh call the word sh becomes $0 and the paths $1 onward; the first unreadable one ends
    // the loop with exit code 1.
    QStringList args = dropPrivileges(true).split(u' ', Qt::SkipEmptyParts).mid(1);
    args << QStringLiteral("/bin/sh") << QStringLiteral("-c") << QStringLiteral("for p; do test -r \"$p\" || exit 1; done")
         << QStringLiteral("sh") << paths;
    return run(tool("setpriv"), args, QProcessEnvironment::systemEnvironment(), 10000).exitCode == 0;
}

} // namespace

QString smallDiskUnavailable()
{
    // The static keeps the first answer, good or bad, for the rest of the process. Having the
    // tools is not enough, as the kernel may refuse the namespace or the mount, so a 64 KB disk is
    // really mounted.
    static const QString reason = [] {
        for (const char* name : {"unshare", "setpriv", "mount"})
            if (tool(name).isEmpty())
                return QStringLiteral("programmet %1 saknas").arg(QString::fromLatin1(name));
        QTemporaryDir point(QDir::tempPath() + QStringLiteral("/norvika-probe-XXXXXX"));
        const QString probe = QStringLiteral("%1 -t tmpfs -o size=64k norvika-probe %2 && %3 true")
                                  .arg(tool("mount"), point.path(), dropPrivileges(false));
        const Result r = run(tool("unshare"), namespaceArguments() << QStringLiteral("/bin/sh") << QStringLiteral("-c") << probe,
                             QProcessEnvironment::systemEnvironment(), 20000);
        if (r.exitCode != 0)
            return QStringLiteral("en egen monteringsnamnrymd med tmpfs gick inte att göra (%1)").arg(r.output.trimmed());
        return QString();
    }();
    return reason;
}

SmallDiskRun runOnSmallDisk(int sizeKb, const QString& script, const QProcessEnvironment& extra, int timeoutMs)
{
    SmallDiskRun result;
    result.error = smallDiskUnavailable();
    if (!result.error.isEmpty())
        return result;
    // Worked out after the check above, since it needs setpriv.
    static const bool asNobody = nobodyReaches();

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/norvika-smalldisk-XXXXXX"));
    const QString disk = work.filePath(QStringLiteral("disk"));
    QDir().mkpath(disk);
    // The mount point's own folder must be passable by the unprivileged user.
    QFile::setPermissions(work.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // What the user's programs put in the temporary folder goes with the run.
    const QString temp = work.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    // Set after mkpath, because the umask cuts the mode of a new folder.
    QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                    | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString scriptFile = work.filePath(QStringLiteral("skript.sh"));
    QFile file(scriptFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0) {
        result.error = QStringLiteral("skriptet kunde inte skrivas");
        return result;
    }
    // Flushes the script to the file before bash opens it.
    file.close();

    const int owner = asNobody ? kNobody : 0;
    // With sizeKb 2048 and nobody, the options become size=2048k,mode=0755,uid=65534,gid=65534.
    // Exit code 97 is kept for a failed mount and read back below as started = false, so a script
    // must not end with it. exec lets the script's own exit code come through.
    const QString wrapper = QStringLiteral("%1 -t tmpfs -o size=%2k,mode=0755,uid=%3,gid=%3 norvika-small \"$DISK\" || exit 97\n"
                                           "exec /bin/bash \"$1\"\n")
                                .arg(tool("mount"))
                                .arg(sizeKb)
                                .arg(owner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test program's own engine set-up and folders are its own: the user's programs there
    // find theirs.
    for (const char* own : {"FIREBIRD", "FIREBIRD_LOCK", "XDG_RUNTIME_DIR", "NORVIKA_DATA_DIR", "NORVIKA_CONFIG_DIR", "XDG_CONFIG_HOME"})
        environment.remove(QString::fromLatin1(own));
    // Comes after the removals, so a test can set one of those variables again, and before the
    // four below, which extra cannot replace.
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    environment.insert(QStringLiteral("DISK"), disk);
    environment.insert(QStringLiteral("TMPDIR"), temp);
    environment.insert(QStringLiteral("HOME"), temp);
    environment.insert(QStringLiteral("AS"), dropPrivileges(asNobody));

    const Result r = run(tool("unshare"),
                         namespaceArguments() << QStringLiteral("/bin/bash") << QStringLiteral("-c") << wrapper
                                              << QStringLiteral("norvika-small") << scriptFile,
                         environment, timeoutMs);
    result.started = r.exitCode != 97;
    result.exitCode = r.exitCode;
    result.output = r.output;
    if (!r.finished)
        result.error = QStringLiteral("skriptet blev inte klart i tid");
    return result;
}

} // namespace testenv
