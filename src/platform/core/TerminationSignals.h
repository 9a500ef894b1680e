#pragma once

// The signals that ask a program to end (SIGTERM: a desktop logout or "kill"; SIGHUP: the session
// or terminal gone; SIGINT: Ctrl+C) turned into a call on the main thread, so that the program
// ends as its own "Avsluta" does: logged out, settings saved, its single-instance place given up.
// Without this the database client library takes the signals over, shuts its connections down
// and leaves the program running without them.
//
// A second signal while the first is being handled ends the process at once, as the signal's
// default does.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace platform {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // onSignal runs on the thread that made the object (from its event loop) with the signal's
    // number. Only one object may exist at a time.
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    // Gives the signals back to what handled them before.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // True while an object exists: the program ends itself on these signals, so nothing else
    // (the database client) may act on them.
    static bool active();

private:
    void onReadable();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
