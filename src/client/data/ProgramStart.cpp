#include "ProgramStart.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace norvika::data {

TProgramStart::TProgramStart(Parts parts)
    : TProgramStart(std::move(parts), Options{})
{
}

TProgramStart::TProgramStart(Parts parts, Options options)
    : m_parts(std::move(parts))
    , m_options(std::move(options))
{
}

TProgramStart::~TProgramStart()
{
    freeObjects();
}

void TProgramStart::freeObjects()
{
    m_mainForm = nullptr;
    while (!m_objects.empty())
        m_objects.pop_back();
}

int TProgramStart::Run(const std::function<int()>& messageLoop)
{
    // A later start asks this instance to the front; the main window exists by the time the
    // request is served, since that happens in the message loop.
    const bool refused = m_guard.CheckSingleInstance(
        [this] { BringToFront(qobject_cast<QWidget*>(m_mainForm)); }, m_options.MaxInstances,
        m_options.instanceWaitMs);
    if (refused) {
        m_refused = true;
        return 0;
    }

    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setApplicationDisplayName(m_options.title);

    int exitCode = 0;
    try {
        for (const Factory* factory : {&m_parts.MainForm, &m_parts.vbnData, &m_parts.vbnLicenser, &m_parts.Cache,
                                       &m_parts.rbPrintPreview, &m_parts.PopupForm}) {
            if (!*factory)
                continue;
            m_objects.push_back((*factory)());
            if (factory == &m_parts.MainForm)
                m_mainForm = m_objects.back().get();
        }

        // The loop shows the main window, so its show handler runs once every object exists.
        if (auto* window = qobject_cast<QWidget*>(m_mainForm))
            QTimer::singleShot(0, window, [w = QPointer<QWidget>(window)] {
                if (w)
                    w->show();
            });
        exitCode = messageLoop ? messageLoop() : QApplication::exec();
    } catch (...) {
        freeObjects();
        m_guard.Release();
        throw;
    }
    freeObjects();
    m_guard.Release();
    return exitCode;
}

} // namespace norvika::data
