#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace norvika::data {

// The hourglass cursor for as long as the object lives; nothing without a graphical application.
class HourGlass {
public:
    HourGlass()
        : m_active(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_active)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~HourGlass()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;

private:
    bool m_active;
};

} // namespace norvika::data
