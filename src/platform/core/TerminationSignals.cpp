#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only touch what is safe in a signal: these plain values and write().
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;
std::atomic<bool> g_active{false};
struct sigaction g_previous[std::size(kSignals)];

extern "C" void onTerminationSignal(int number)
{
    if (g_received != 0) {
        // Asked twice: the program is not ending on its own, so end it the way the signal would.
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    g_received = number;
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_pipe[1] >= 0)
        (void)!::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent)
    , m_onSignal(std::move(onSignal))
{
    if (g_active.exchange(true))
        throw std::logic_error("TerminationSignals: only one at a time");
    if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_active = false;
        throw std::runtime_error("TerminationSignals: no pipe");
    }
    g_received = 0;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
}

TerminationSignals::~TerminationSignals()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction current {};
        ::sigaction(kSignals[i], nullptr, &current);
        // A handler installed after ours (which calls ours in turn) is left in place.
        if (current.sa_handler == onTerminationSignal)
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    delete m_notifier;
    m_notifier = nullptr;
    // The handler must never write to a descriptor number that is reused meanwhile.
    const int ends[] = {g_pipe[0], g_pipe[1]};
    g_pipe[1] = -1;
    g_pipe[0] = -1;
    for (int fd : ends)
        if (fd >= 0)
            ::close(fd);
    g_active = false;
}

bool TerminationSignals::active()
{
    return g_active;
}

void TerminationSignals::onReadable()
{
    std::vector<int> numbers;
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        numbers.push_back(byte);
    // The signal cut the event loop's wait short, and the EINTR of that wait stays in errno through
    // every call that succeeds after it. The program's end runs from here, and the database engine
    // it detaches from takes a leftover EINTR for its own call interrupted and repeats that call
    // for ever.
    errno = 0;
    for (int number : numbers) {
        if (m_onSignal)
            m_onSignal(number);
    }
}

} // namespace platform
