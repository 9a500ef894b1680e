// A small program the crash tests start as a child: it installs the crash handler into the
// folder it is given and then fails the way its first argument says.
//   CrashHelper segv|abort|fpe|bus|ill|terminate <folder>
//   CrashHelper event <folder>     (an exception escapes an event handler; prints what the handler got)
#include "CrashHandler.h"
#include "FailureClassifier.h"
#include "NorvikaApplication.h"
#include "vbFunc.h"

#include <QEvent>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>

// Outside the unnamed namespace and not inlined: its name must show in the backtrace.
[[gnu::noinline]] void crashNow(const char* how)
{
    if (std::strcmp(how, "segv") == 0) {
        // A page without any access: a real fault, not one the sanitizers catch first.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    } else if (std::strcmp(how, "abort") == 0) {
        std::raise(SIGABRT);
    } else if (std::strcmp(how, "fpe") == 0) {
        std::raise(SIGFPE);
    } else if (std::strcmp(how, "bus") == 0) {
        std::raise(SIGBUS);
    } else if (std::strcmp(how, "ill") == 0) {
        std::raise(SIGILL);
    } else if (std::strcmp(how, "terminate") == 0) {
        throw std::runtime_error("ingen fångade detta");
    }
    // Work after the calls keeps them from being optimised into jumps, which would leave this
    // function's frame off the stack before the signal arrives.
    asm volatile("" ::: "memory");
}

namespace {

class Thrower : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw shared::EmyException(QStringLiteral("Fakturan är låst av en annan användare"));
        return QObject::event(event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const char* how = argv[1];
    if (std::strcmp(how, "event") == 0) {
        norvika::main::NorvikaApplication app(argc, argv);
        norvika::main::InstallCrashHandler(QString::fromLocal8Bit(argv[2]));
        int handled = 0;
        app.SetExceptionHandler([&](const std::exception_ptr& e, QObject* receiver, QEvent* event) {
            const norvika::main::Failure failure = norvika::main::DescribeFailure(e);
            std::printf("handled: %s | %s\n", failure.message.toUtf8().constData(),
                        norvika::main::DescribeReceiver(receiver, event).toUtf8().constData());
            std::fflush(stdout);
            ++handled;
        });
        Thrower thrower;
        thrower.setObjectName(QStringLiteral("thrower"));
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTimer::singleShot(50, &app, [&] {
            // Both events failed and the loop still runs.
            std::printf("still running after %d\n", handled);
            std::fflush(stdout);
            app.quit();
        });
        return app.exec();
    }
    norvika::main::InstallCrashHandler(QString::fromLocal8Bit(argv[2]));
    std::printf("ready\n");
    std::fflush(stdout);
    crashNow(how);
    return 0;
}
