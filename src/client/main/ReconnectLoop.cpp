/*
 * Tries to reopen a broken connection at intervals while the user watches and may cancel. The loop
 * reaches the connection, window and time only through the interfaces it is given, and
 * SystemReconnectClock supplies real time and pauses that keep events running.
 */
#include "ReconnectLoop.h"
#include "log/DiagnosticLog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace norvika::main {

qint64 SystemReconnectClock::NowMs()
{
    // Starts at the first call, so only differences between two readings mean anything.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

void SystemReconnectClock::Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

ReconnectResult RunReconnectLoop(ReconnectTarget& target, ReconnectProgress& progress, ReconnectClock& clock)
{
    progress.Show();
    try {
        target.Close();
    } catch (...) {
        // A connection that broke may fail to close as well; it is opened anew either way.
        diag::caught(QStringLiteral("Den brutna anslutningen kunde inte stängas"));
    }
    const qint64 start = clock.NowMs();
    progress.ShowCancel();
    progress.SetMax(kReconnectProgressMax);
    for (;;) {
        // The division comes first and drops the fraction: 12700 ms gives 12, shown as 120.
        progress.SetPosition(static_cast<int>((clock.NowMs() - start) / 1000) * 10);
        try {
            target.Open();
        } catch (...) {
            // Still gone; the next try follows.
            diag::caught(QStringLiteral("Återanslutningen misslyckades"));
        }
        // Connected() decides, not the absence of an exception from Open().
        if (target.Connected())
            return ReconnectResult::Reconnected;
        clock.Pause(kReconnectPauseMs);
        if (progress.Avbryt())
            return ReconnectResult::Cancelled;
        // Tested after a try and a pause, so at least one attempt is made, and a slow Open() can
        // stretch the total beyond the period.
        if (clock.NowMs() > start + kReconnectPeriodMs)
            return ReconnectResult::TimedOut;
    }
}

} // namespace norvika::main
