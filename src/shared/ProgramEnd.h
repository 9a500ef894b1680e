#pragma once

// Ends a program on a termination signal (a desktop logout, "kill", Ctrl+C) as its own "Avsluta"
// does. Dialogs that are open are closed as if cancelled and the code that opened them runs on
// as after a cancel; once the program is back in its main event loop, avsluta runs: it does what
// the program's "Avsluta" does (log out, save, close the main window) and ends the event loop,
// so the program's normal end follows: the single-instance place is given up and nothing is left
// connected.

#include <QString>

#include <functional>
#include <memory>

namespace platform {
class TerminationSignals;
}

namespace shared {

class EndOnTerminationSignal {
public:
    // programName names the program in the session log.
    EndOnTerminationSignal(const QString& programName, std::function<void()> avsluta);
    ~EndOnTerminationSignal();
    EndOnTerminationSignal(const EndOnTerminationSignal&) = delete;
    EndOnTerminationSignal& operator=(const EndOnTerminationSignal&) = delete;

private:
    void endWhenBackInMainLoop(int attempt);

    QString m_programName;
    std::function<void()> m_avsluta;
    std::unique_ptr<platform::TerminationSignals> m_signals;
    bool m_ending = false;
};

} // namespace shared
