#pragma once

// Pictures of a window for the documentation, made only when NORVIKA_SCREENSHOT_DIR names a folder
// (run the tests under Xvfb for them); otherwise nothing happens. The window is given, for each
// screen size, the size it would take there.

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <functional>

namespace shots {

inline void shoot(QWidget& w, const QString& name, const std::function<QSize(QSize screen)>& sizeFor = {})
{
    const QString dir = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    if (!w.isVisible())
        w.show();
    const QSize original = w.size();
    for (const QSize screen : {QSize(1280, 800), QSize(1920, 1080)}) {
        w.resize(sizeFor ? sizeFor(screen) : screen);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        w.grab().save(QDir(dir).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(screen.width()).arg(screen.height())));
    }
    w.resize(original);
    QApplication::processEvents();
}

} // namespace shots
