#pragma once

// Finding widgets as a user finds them (by their visible Swedish text or the object names the
// windows give) and answering modal windows that open in the middle of a click.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace drive {

// The text as shown: without the "&" that marks the shortcut letter.
inline QString shown(QString text)
{
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// The visible widget of type T under root whose text (as shown) is text, else nullptr.
template <typename T = QAbstractButton>
T* byText(QWidget* root, const QString& text)
{
    if (!root)
        return nullptr;
    for (T* w : root->findChildren<T*>()) {
        QString own;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            own = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            own = l->text();
        if (w->isVisibleTo(root->window()) && shown(own).trimmed() == text)
            return w;
    }
    return nullptr;
}

// The visible widget of type T under root with that object name, else nullptr.
template <typename T = QWidget>
T* byName(QWidget* root, const QString& name)
{
    if (!root)
        return nullptr;
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisibleTo(root->window()))
            return w;
    return nullptr;
}

// A click makes its window the active one, as a window manager does; without a window manager
// (the offscreen platform) a window stays inactive once a dialog over it has closed, and an
// inactive window gives no widget the focus a click asks for.
inline void activate(QWidget* w)
{
    QWidget* top = w ? w->window() : nullptr;
    if (!top || top->isActiveWindow() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    top->activateWindow();
    QApplication::processEvents();
}

// Clicks the widget in its middle, as the mouse does.
inline void click(QWidget* w)
{
    activate(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Types text as keys into the widget; letters beyond ASCII (å, ä, ö) as the keys that give them.
inline void keys(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// A double click as the mouse gives it: a click, then the second press that the window system
// reports as the double click (QTest's double click alone skips the first press, which is
// where a view moves its current row).
inline void doubleClick(QWidget* w, QPoint at = {})
{
    activate(w);
    if (at.isNull())
        at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

// Keys as the keyboard sends them: each to the widget that has the focus when it is pressed (a
// key that opens a cell's editor leaves the next key to the editor).
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        w = QApplication::activeWindow();
    if (w)
        QTest::keyClick(w, key, modifiers);
}
inline void typeOnKeyboard(const QString& text)
{
    for (const QChar c : text) {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            w = QApplication::activeWindow();
        if (!w)
            return;
        keys(w, QString(c));
    }
}

// Types text into the widget, then the key (none: Qt::Key_unknown).
inline void type(QWidget* w, const QString& text, Qt::Key then = Qt::Key_unknown)
{
    w->setFocus();
    keys(w, text);
    if (then != Qt::Key_unknown)
        QTest::keyClick(w, then);
}

// Runs answer on the next top-level window of type T that becomes visible after this call,
// from inside the event loop of whatever opens it (a modal exec), polling until timeoutMs.
template <typename T>
void whenShown(std::function<void(T*)> answer, int timeoutMs = 20000)
{
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer), deadline] {
        T* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
                found = t;
        if (!found && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (found)
            answer(found);
    });
    timer->start(50);
}

// Chooses the files (names in folder) in Qt's own file dialog as a user types them, and accepts.
inline void chooseFiles(QFileDialog* dialog, const QString& folder, const QStringList& names)
{
    dialog->setDirectory(folder);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QStringList quoted;
    for (const QString& n : names)
        quoted << QLatin1Char('"') + n + QLatin1Char('"');
    edit->setText(names.size() == 1 ? names.constFirst() : quoted.join(QLatin1Char(' ')));
    QTest::keyClick(edit, Qt::Key_Return);
}

// The names the file dialog lists in its current folder under its current filter, once loaded.
inline QStringList listedFiles(QFileDialog* dialog)
{
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QStringList names;
    for (int wait = 0; wait < 100 && view; ++wait) {
        QApplication::processEvents();
        const QModelIndex root = view->rootIndex();
        names.clear();
        for (int r = 0; r < view->model()->rowCount(root); ++r)
            names << view->model()->index(r, 0, root).data().toString();
        if (!names.isEmpty())
            break;
        QTest::qWait(20);
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

} // namespace drive
