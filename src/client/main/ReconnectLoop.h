#pragma once

// The attempt to get a lost connection back: up to one minute of re-opens behind a cancellable
// progress window. The connection, the window and the clock are small interfaces, so the loop
// runs the same against the data module's connections and in tests.

#include <QCoreApplication>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>

class QString;
class QWidget;

namespace norvika::main {

// A connection the loop closes and opens again.
class ReconnectTarget {
public:
    virtual ~ReconnectTarget() = default;
    virtual void Close() = 0;
    // Throws when the connection cannot be opened.
    virtual void Open() = 0;
    virtual bool Connected() const = 0;
};

// A ReconnectTarget made of three functions, for connections of any type.
class FunctionReconnectTarget : public ReconnectTarget {
public:
    FunctionReconnectTarget(std::function<void()> close, std::function<void()> open, std::function<bool()> connected)
        : m_close(std::move(close)), m_open(std::move(open)), m_connected(std::move(connected))
    {
    }
    void Close() override { m_close(); }
    void Open() override { m_open(); }
    bool Connected() const override { return m_connected(); }

private:
    std::function<void()> m_close;
    std::function<void()> m_open;
    std::function<bool()> m_connected;
};

// The progress window as the loop drives it. Destroying it hides and frees the window.
class ReconnectProgress {
public:
    virtual ~ReconnectProgress() = default;
    virtual void Show() = 0;              // shown modelessly; pending events run
    virtual void ShowCancel() = 0;        // makes the cancel button visible
    virtual void SetMax(int maxValue) = 0;
    virtual void SetPosition(int value) = 0;  // pending events run
    virtual bool Avbryt() const = 0;      // the cancel button has been pressed
};

// Makes the progress window with its message, owned by the main window.
using ReconnectProgressFactory = std::function<std::unique_ptr<ReconnectProgress>(const QString& message)>;

// The program's progress window class behind ReconnectProgress. Form is the progress window:
// constructed from its owner, with SetMeddelande, SetMax, SetPosition, the cancel button bAvbryt,
// the flag Avbryt, and show/hide of a widget.
template <class Form>
class WaitFormProgress : public ReconnectProgress {
public:
    WaitFormProgress(QWidget* owner, const QString& message)
        : m_form(new Form(owner))
    {
        m_form->SetMeddelande(message);
    }
    ~WaitFormProgress() override
    {
        m_form->hide();
        delete m_form;
    }
    void Show() override
    {
        m_form->show();
        QCoreApplication::processEvents();
    }
    void ShowCancel() override { m_form->bAvbryt->show(); }
    void SetMax(int maxValue) override { m_form->SetMax(maxValue); }
    void SetPosition(int value) override { m_form->SetPosition(value); }
    bool Avbryt() const override { return m_form->Avbryt; }

    static ReconnectProgressFactory factory(QWidget* owner)
    {
        return [owner](const QString& message) -> std::unique_ptr<ReconnectProgress> {
            return std::make_unique<WaitFormProgress<Form>>(owner, message);
        };
    }

private:
    Form* m_form;
};

// Time as the loop sees it.
class ReconnectClock {
public:
    virtual ~ReconnectClock() = default;
    // Milliseconds on a clock that never goes back.
    virtual qint64 NowMs() = 0;
    // Waits, letting pending events run (the cancel button among them).
    virtual void Pause(int ms) = 0;
};

// The real clock: a monotonic timer and a local event loop for the pauses.
class SystemReconnectClock : public ReconnectClock {
public:
    qint64 NowMs() override;
    void Pause(int ms) override;
};

enum class ReconnectResult { Reconnected, Cancelled, TimedOut };

// How long the loop tries, and the pause between two failed tries (so a server that refuses at
// once is not asked thousands of times a second).
inline constexpr qint64 kReconnectPeriodMs = 60 * 1000;
inline constexpr int kReconnectPauseMs = 500;
// The progress bar: whole seconds since the start × 10, of 600 (one minute).
inline constexpr int kReconnectProgressMax = 600;

// Closes the connection (ignoring failures), then opens it again and again until it is open, the
// user cancels, or one minute has passed. The window shows the cancel button and the elapsed
// whole seconds × 10 of a maximum of 600. The window is shown but not freed here.
ReconnectResult RunReconnectLoop(ReconnectTarget& target, ReconnectProgress& progress, ReconnectClock& clock);

} // namespace norvika::main
