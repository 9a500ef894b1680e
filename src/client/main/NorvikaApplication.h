#pragma once

// The application object of the programs: exceptions that escape an event handler are caught at
// the event dispatch and handed to the program's failure handler instead of tearing down the
// event loop.

#include <QApplication>

#include <exception>
#include <functional>

namespace norvika::main {

// Receives an exception that escaped while receiver handled event.
using EscapedExceptionHandler = std::function<void(const std::exception_ptr& exception, QObject* receiver, QEvent* event)>;

// Delivers an event through deliver(); an exception it throws goes to handler, and the event
// counts as not handled. Without a handler, or when the handler fails itself, the exception ends
// the program (std::terminate, which the crash handler records).
bool DeliverGuarded(const std::function<bool()>& deliver, QObject* receiver, QEvent* event,
                    const EscapedExceptionHandler& handler);

// "ClassName \"objectName\", händelse <type>": where a failure escaped, for the crash report.
QString DescribeReceiver(QObject* receiver, QEvent* event);

class NorvikaApplication : public QApplication {
    Q_OBJECT
public:
    NorvikaApplication(int& argc, char** argv);

    // The main window sets this to its failure policy once it exists.
    void SetExceptionHandler(EscapedExceptionHandler handler);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    EscapedExceptionHandler m_handler;
};

} // namespace norvika::main
