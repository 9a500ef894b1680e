/*
 * Fills a maximised dialog with one page toolbar and closes it from the keyboard. An
 * application-wide event filter hands key presses aimed at this window's widgets to HandleKey
 * before the widgets get them, and keyPressEvent applies the same test to keys that reach the
 * dialog itself. Each showing initialises the toolbar again.
 */
#include "BildF.h"

#include "Funkp.h"
#include "PageView.h"
#include "ToolfsFrame.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::pages {

TBildForm::TBildForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BildForm"));
    setWindowTitle(QStringLiteral("Bild"));
    setWindowState(windowState() | Qt::WindowMaximized);
    FrameTools1 = new TFrameTools(this);
    FrameTools1->setObjectName(QStringLiteral("FrameTools1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FrameTools1);
    data::InitForm(this);
    FrameTools1->gbNotering->hide();
    // The window reads the keys before its frame: F5 here closes instead of opening another.
    FrameTools1->miVisa->setShortcut(QKeySequence());
    connect(FrameTools1->sbClose, &QToolButton::clicked, this, &QDialog::reject);
    // The filter stays installed while the dialog is hidden, which is why eventFilter tests
    // isVisible.
    qApp->installEventFilter(this);
}

void TBildForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FrameTools1->Initiera(nullptr);
    FrameTools1->EnView->SetCentred(true);
}

// Also returns true for F5 or Esc held back by an unsaved edit; otherwise QDialog would get the
// Esc and close the window.
bool TBildForm::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (key != Qt::Key_F5 && key != Qt::Key_Escape)
        return false;
    // An unsaved image edit keeps the window open (its close button is disabled then).
    if (!FrameTools1->sbClose->isEnabled())
        return true;
    done(key == Qt::Key_F5 ? QDialog::Accepted : QDialog::Rejected);
    return true;
}

void TBildForm::keyPressEvent(QKeyEvent* event)
{
    if (!HandleKey(event->key(), event->modifiers()))
        QDialog::keyPressEvent(event);
}

bool TBildForm::eventFilter(QObject* watched, QEvent* event)
{
    // Keys pressed anywhere in this window reach the window first.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A dialog opened above this one is a window of its own, so its Esc does not close this
        // one too.
        if (widget && widget->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (HandleKey(key->key(), key->modifiers()))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace norvika::pages
