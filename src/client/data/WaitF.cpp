/*
 * Builds a small fixed-size progress window that the calling run drives itself. The methods for
 * message, position and step let pending events run, so that the window repaints and a click on
 * the button gets through while the run holds the GUI thread. An event filter on the button swaps
 * the application's override cursor while the mouse is over it, and the destructor undoes a swap
 * still in force. Attempts to close the window are swallowed.
 */
#include "WaitF.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::data {

TWaitForm::TWaitForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setObjectName(QStringLiteral("WaitForm"));
    setWindowTitle(QStringLiteral("VEBRO Norvika"));
    setModal(false);
    setFixedSize(304, 115);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    lMeddelande = new QLabel(this);
    lMeddelande->setObjectName(QStringLiteral("lMeddelande"));
    lMeddelande->setAlignment(Qt::AlignCenter);
    lMeddelande->setFixedWidth(288);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedWidth(288);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    bAvbryt->setAutoDefault(false);
    bAvbryt->setCursor(Qt::PointingHandCursor);
    bAvbryt->setVisible(false);
    // Enter and Leave are delivered to the button, not to the dialog, so eventFilter sees them
    // only through this.
    bAvbryt->installEventFilter(this);
    connect(bAvbryt, &QPushButton::clicked, this, [this] { Avbryt = true; });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(lMeddelande, 0, Qt::AlignHCenter);
    layout->addWidget(ProgressBar, 0, Qt::AlignHCenter);
    layout->addWidget(bAvbryt, 0, Qt::AlignHCenter);

    if (const QCursor* current = QApplication::overrideCursor())
        DefaultCursor = *current;
}

TWaitForm::~TWaitForm()
{
    // The window may be freed with the mouse still over the button and no Leave received; the hand
    // would then stay for the whole application.
    if (m_handCursorSet && QApplication::overrideCursor())
        QApplication::changeOverrideCursor(m_cursorBeforeHand);
}

void TWaitForm::SetMax(int MaxValue)
{
    // A maximum of 0 or below gives the range 0 to 0, which QProgressBar shows as a busy
    // indicator.
    ProgressBar->setRange(0, qMax(0, MaxValue));
    ProgressBar->setValue(0);
}

void TWaitForm::SetMeddelande(const QString& AStr)
{
    lMeddelande->setText(AStr);
    // Other pending events run here too, so slots and timers elsewhere in the program may execute
    // before this returns.
    QCoreApplication::processEvents();
}

void TWaitForm::SetPosition(int AValue)
{
    if (ProgressBar->maximum() > 0)
        ProgressBar->setValue(AValue);
    QCoreApplication::processEvents();
}

void TWaitForm::StepIt()
{
    // The cap matters because QProgressBar ignores values beyond its range. With a maximum of 3, a
    // fourth step leaves the bar at 3.
    ProgressBar->setValue(qMin(ProgressBar->value() + 1, ProgressBar->maximum()));
    QCoreApplication::processEvents();
}

bool TWaitForm::eventFilter(QObject* watched, QEvent* event)
{
    // While a run shows the hourglass for the whole application, the cancel button still shows
    // the hand, so the user sees it can be clicked.
    if (watched == bAvbryt) {
        // The change replaces the top of the override stack and pushes nothing, so the run's own
        // restore still matches its set. The flag keeps a second Enter from saving the hand as the
        // cursor to return to.
        if (event->type() == QEvent::Enter && QApplication::overrideCursor() && !m_handCursorSet) {
            m_cursorBeforeHand = *QApplication::overrideCursor();
            QApplication::changeOverrideCursor(Qt::PointingHandCursor);
            m_handCursorSet = true;
        } else if (event->type() == QEvent::Leave && m_handCursorSet) {
            if (QApplication::overrideCursor())
                QApplication::changeOverrideCursor(m_cursorBeforeHand);
            m_handCursorSet = false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The window belongs to the run that shows it: only the caller hides it.
void TWaitForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

// QDialog turns Escape into reject, which would hide the window in the middle of a run.
void TWaitForm::reject() {}

} // namespace norvika::data
