/*
 * Opens the per-user store and the installation's INI file, and reads numbers from them with a
 * default to fall back on. The check for a broken INI file goes through its lines by itself, and
 * its result is turned into a text for the user.
 */
#include "Settings.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

std::unique_ptr<QSettings> registry()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Vebro"), QStringLiteral("Norvika"));
}

std::unique_ptr<QSettings> installationIni()
{
    return std::make_unique<QSettings>(QDir(configDirectory()).filePath(QStringLiteral("norvika.ini")),
                                       QSettings::IniFormat);
}

IniProblem installationIniProblem()
{
    // Checked on the file itself: QSettings keeps one parsed copy per file for the whole process,
    // so the status of a later QSettings object says nothing about the file.
    const QString path = QDir(configDirectory()).filePath(QStringLiteral("norvika.ini"));
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone. Such a link goes on to the
    // open below, which fails, and is reported as unreadable.
    if (!info.exists() && !info.isSymLink())
        return IniProblem::None;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return IniProblem::Unreadable;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        const bool section = line.startsWith('[');
        // "[server" without its bracket, "port" without an equals sign and "=5" without a key are
        // malformed; "port=" with an empty value passes.
        if ((section && !line.endsWith(']')) || (!section && (!line.contains('=') || line.startsWith('='))))
            return IniProblem::Malformed;
    }
    return IniProblem::None;
}

QString installationIniProblemText(IniProblem problem)
{
    const QString file = QDir::toNativeSeparators(QDir(configDirectory()).filePath(QStringLiteral("norvika.ini")));
    switch (problem) {
    case IniProblem::Unreadable:
        return QStringLiteral("Inställningsfilen %1 kunde inte läsas. Programmet använder standardinställningarna.").arg(file);
    case IniProblem::Malformed:
        return QStringLiteral("Inställningsfilen %1 innehåller rader som inte kunde tolkas; de har hoppats över.").arg(file);
    case IniProblem::None:
        break;
    }
    return {};
}

int readInt(const QSettings& settings, const QString& key, int defaultValue)
{
    bool ok = false;
    // Read as text and trimmed, so " 3050 " gives 3050, while "30x", an empty value or a number
    // too large for int gives the default.
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

qint64 maxFileBytes()
{
    constexpr int kDefaultMegabytes = 512;
    const int megabytes = readInt(*installationIni(), QStringLiteral("system/maxfilemb"), kDefaultMegabytes);
    // Widened to qint64 before multiplying: 2048 megabytes is 2147483648 bytes, one more than a
    // 32-bit int holds. Zero and negative settings become 512 megabytes, 536870912 bytes.
    return qint64(megabytes > 0 ? megabytes : kDefaultMegabytes) * 1024 * 1024;
}

} // namespace platform
