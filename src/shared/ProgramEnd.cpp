#include "ProgramEnd.h"

#include "core/TerminationSignals.h"
#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <csignal>

namespace shared {

namespace {

// How long the program waits for open dialogs to give way before it ends regardless.
constexpr int kRetryMs = 50;
constexpr int kMaxAttempts = 100;

QString signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(number);
    }
}

// Closes menus and dialogs from the innermost out, as the user's Esc would.
void closeOpenDialogs()
{
    for (int i = 0; i < 50; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        QWidget* modal = popup ? popup : QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activePopupWidget() == modal || QApplication::activeModalWidget() == modal)
            return; // it refuses to close; the end comes without it
    }
}

} // namespace

EndOnTerminationSignal::EndOnTerminationSignal(const QString& programName, std::function<void()> avsluta)
    : m_programName(programName)
    , m_avsluta(std::move(avsluta))
{
    m_signals = std::make_unique<platform::TerminationSignals>([this](int number) {
        if (m_ending)
            return;
        m_ending = true;
        diag::session(QStringLiteral("%1 avslutas på begäran från systemet (%2).").arg(m_programName, signalName(number)));
        closeOpenDialogs();
        endWhenBackInMainLoop(0);
    });
}

EndOnTerminationSignal::~EndOnTerminationSignal() = default;

void EndOnTerminationSignal::endWhenBackInMainLoop(int attempt)
{
    // A dialog's own event loop is still on the stack until the code that opened it has run on.
    const bool inMainLoop = QThread::currentThread()->loopLevel() <= 1 && !QApplication::activeModalWidget();
    if (!inMainLoop && attempt < kMaxAttempts) {
        closeOpenDialogs();
        QTimer::singleShot(kRetryMs, m_signals.get(), [this, attempt] { endWhenBackInMainLoop(attempt + 1); });
        return;
    }
    if (m_avsluta)
        m_avsluta();
}

} // namespace shared
