#include "Settings.h"

#include "Paths.h"

#include <QDir>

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

int readInt(const QSettings& settings, const QString& key, int defaultValue)
{
    bool ok = false;
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

qint64 maxFileBytes()
{
    constexpr int kDefaultMegabytes = 512;
    const int megabytes = readInt(*installationIni(), QStringLiteral("system/maxfilemb"), kDefaultMegabytes);
    return qint64(megabytes > 0 ? megabytes : kDefaultMegabytes) * 1024 * 1024;
}

} // namespace platform
