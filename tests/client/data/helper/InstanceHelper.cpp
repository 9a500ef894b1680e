// A stand-in for the main program in the single-instance tests: the real program start with a
// plain window as main form. Reports on standard output, one line each:
//   WAITING                 waiting for the gate file (--gate FILE)
//   RUNNING <state>         the message loop runs; state of the main window: normal or minimized
//   ACTIVATED <state>       a later start asked it to the front; state after that: normal or minimized
//   REFUSED                 another instance runs; nothing was created
// Ends on "quit" or end of input on standard input.
#include "ProgramStart.h"

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString gate;
    bool minimize = false;
    int wait = 0;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--gate" && i + 1 < args.size())
            gate = args[++i];
        else if (args[i] == u"--minimize")
            minimize = true;
        else if (args[i] == u"--wait" && i + 1 < args.size())
            wait = args[++i].toInt();
    }
    if (!gate.isEmpty()) {
        say("WAITING");
        while (!QFile::exists(gate))
            QThread::usleep(200);
    }

    norvika::data::TProgramStart::Parts parts;
    parts.MainForm = [minimize]() -> std::unique_ptr<QObject> {
        auto window = std::make_unique<QWidget>();
        window->resize(200, 100);
        if (minimize)
            window->setWindowState(Qt::WindowMinimized);
        return window;
    };
    norvika::data::TProgramStart start(parts, {.instanceWaitMs = wait});
    QObject::connect(&start.guard(), &norvika::data::TSingleInstanceGuard::activationRequested, [&start] {
        auto* window = qobject_cast<QWidget*>(start.MainForm());
        say(window && window->isMinimized() ? "ACTIVATED minimized" : "ACTIVATED normal");
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0 || QByteArray(buffer, static_cast<int>(n)).contains("quit")) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);

    const int code = start.Run([&start] {
        QTimer::singleShot(0, [&start] {
            auto* window = qobject_cast<QWidget*>(start.MainForm());
            say(window && window->isMinimized() ? "RUNNING minimized" : "RUNNING normal");
        });
        return QApplication::exec();
    });
    if (start.refused())
        say("REFUSED");
    return code;
}
