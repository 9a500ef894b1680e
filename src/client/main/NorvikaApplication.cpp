/*
 * Routes the application's event delivery through a guard, so that an exception from an event
 * handler ends up in a replaceable handler. notify wraps the normal Qt delivery in a function and
 * DeliverGuarded runs it, while DescribeReceiver turns the same receiver and event into text for a
 * report.
 */
#include "NorvikaApplication.h"

#include <QEvent>
#include <QMetaEnum>

namespace norvika::main {

bool DeliverGuarded(const std::function<bool()>& deliver, QObject* receiver, QEvent* event,
                    const EscapedExceptionHandler& handler)
{
    try {
        return deliver();
    } catch (...) {
        if (!handler)
            std::terminate();
        // The exception pointer must be taken inside the catch block; it keeps the exception alive
        // for the handler, which can rethrow it to learn its type.
        const std::exception_ptr escaped = std::current_exception();
        try {
            handler(escaped, receiver, event);
        } catch (...) {
            std::terminate();
        }
        return false;
    }
}

QString DescribeReceiver(QObject* receiver, QEvent* event)
{
    QString text;
    if (receiver) {
        text = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty())
            text += QStringLiteral(" \"%1\"").arg(receiver->objectName());
    }
    if (event) {
        const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
        // valueToKey returns null for a type without a name, so QEvent::User + 1 is written as
        // 1001.
        const char* name = types.valueToKey(event->type());
        text += QStringLiteral(", händelse %1").arg(name ? QString::fromLatin1(name) : QString::number(event->type()));
    }
    return text;
}

NorvikaApplication::NorvikaApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

void NorvikaApplication::SetExceptionHandler(EscapedExceptionHandler handler)
{
    m_handler = std::move(handler);
}

bool NorvikaApplication::notify(QObject* receiver, QEvent* event)
{
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); }, receiver, event, m_handler);
}

} // namespace norvika::main
