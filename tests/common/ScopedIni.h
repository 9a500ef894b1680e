#pragma once

#include "TestEnvironment.h"
#include "core/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace testenv {

inline QString iniPath()
{
    return QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini"));
}

// norvika.ini for the object's lifetime: section [system] with the given lines.
class ScopedIni {
public:
    explicit ScopedIni(const QByteArray& systemLines)
    {
        QDir().mkpath(platform::configDirectory());
        writeFile(iniPath(), "[system]\n" + systemLines);
    }
    ~ScopedIni() { QFile::remove(iniPath()); }
    ScopedIni(const ScopedIni&) = delete;
    ScopedIni& operator=(const ScopedIni&) = delete;
};

// A PEM key as one INI value, its line breaks written as \n.
inline QByteArray iniValue(const QByteArray& pem)
{
    QByteArray escaped = pem.trimmed();
    escaped.replace("\n", "\\n");
    return '"' + escaped + '"';
}

} // namespace testenv
