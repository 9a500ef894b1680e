#pragma once

// A clock, a connection and a progress window that the reconnect tests drive, and a stand-in for
// the dataset layer's error type.

#include "FailureClassifier.h"
#include "ReconnectLoop.h"

#include <functional>
#include <stdexcept>
#include <vector>

namespace norvika::main::testing {

// Time stands still except where the loop pauses or a try takes its time.
class FakeClock : public ReconnectClock {
public:
    qint64 NowMs() override { return now; }
    void Pause(int ms) override
    {
        now += ms;
        ++pauses;
        if (onPause)
            onPause();
    }

    qint64 now = 0;
    int pauses = 0;
    std::function<void()> onPause;   // what happens while the loop waits (events of the window)
};

// A connection that comes back at a given time or at a given try.
class FakeTarget : public ReconnectTarget {
public:
    explicit FakeTarget(FakeClock& clock, bool connected = true)
        : m_clock(clock), m_connected(connected)
    {
    }
    void Close() override
    {
        ++closes;
        m_connected = false;
        if (throwOnClose)
            throw std::runtime_error("close failed");
    }
    void Open() override
    {
        ++opens;
        const bool back = (backAtMs >= 0 && m_clock.now >= backAtMs) || (succeedAtOpen > 0 && opens >= succeedAtOpen);
        m_clock.now += openCostMs;
        if (onOpen)
            onOpen();
        if (back) {
            m_connected = true;
            return;
        }
        if (throwOnFailure)
            throw std::runtime_error("Unable to complete network request to host \"db\".");
    }
    bool Connected() const override { return m_connected; }

    qint64 backAtMs = -1;      // the server is reachable from this time on
    int succeedAtOpen = 0;     // or from this try on
    qint64 openCostMs = 0;
    bool throwOnFailure = true;
    bool throwOnClose = false;
    int opens = 0;
    int closes = 0;
    std::function<void()> onOpen;

private:
    FakeClock& m_clock;
    bool m_connected;
};

// Records what the loop shows; the cancel button is pressed at a given time.
class FakeProgress : public ReconnectProgress {
public:
    explicit FakeProgress(FakeClock& clock, bool* alive = nullptr)
        : m_clock(clock), m_alive(alive)
    {
        if (m_alive)
            *m_alive = true;
    }
    ~FakeProgress() override
    {
        if (m_alive)
            *m_alive = false;
    }
    void Show() override { shown = true; }
    void ShowCancel() override { cancelShown = true; }
    void SetMax(int value) override { max = value; }
    void SetPosition(int value) override { positions.push_back(value); }
    bool Avbryt() const override { return cancelAtMs >= 0 && m_clock.now >= cancelAtMs; }

    bool shown = false;
    bool cancelShown = false;
    int max = 0;
    std::vector<int> positions;
    qint64 cancelAtMs = -1;

private:
    FakeClock& m_clock;
    bool* m_alive;
};

// The dataset layer's error, which the failure library does not know, and the translator the
// main window gives it for that type.
struct DataSetError {
    QString text;
    int code;
};

inline std::optional<Failure> TranslateDataSetError(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const DataSetError& error) {
        return Failure{FailureSource::DataSet, error.text, 0, 0, error.code, QStringLiteral("DataSetError")};
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace norvika::main::testing
