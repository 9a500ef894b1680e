#pragma once

// SANE for tests: only its "test" backend, configured from a private folder, so a test never
// probes the network or a real scanner. Call useSaneTestBackend() before the first SANE call of
// the process (SANE reads its configuration once).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace norvika::test {

inline void useSaneTestBackend()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/norvika-sane-XXXXXX"));
    static const bool written = [] {
        QFile dll(dir.filePath(QStringLiteral("dll.conf")));
        if (!dll.open(QIODevice::WriteOnly))
            return false;
        dll.write("test\n");
        dll.close();
        // Debian's own configuration of the backend: two devices, ten feeder pages.
        if (!QFile::copy(QStringLiteral("/etc/sane.d/test.conf"), dir.filePath(QStringLiteral("test.conf")))) {
            QFile conf(dir.filePath(QStringLiteral("test.conf")));
            if (conf.open(QIODevice::WriteOnly))
                conf.write("number_of_devices 2\n");
        }
        qputenv("SANE_CONFIG_DIR", dir.path().toUtf8());
        return true;
    }();
    (void)written;
}

} // namespace norvika::test
