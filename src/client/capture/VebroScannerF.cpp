/*
 * Moves a progress bar one step per call and then waits with the event loop still turning, so the
 * window can repaint while the caller is busy in its own loop.
 */
#include "VebroScannerF.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

namespace norvika::capture {

TVebroScannerForm::TVebroScannerForm(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("VebroScannerForm"));
    setWindowTitle(QStringLiteral("VEBRO Scanner"));
    auto* layout = new QVBoxLayout(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setMinimumWidth(320);
    layout->addWidget(ProgressBar);
    Pause = [] {
        const QDeadlineTimer deadline(2000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
    };
}

void TVebroScannerForm::StepIt()
{
    ProgressBar->setValue(ProgressBar->value() + 1);
    if (Pause)
        Pause();
    // Runs even when Pause is empty, so pending events are still handled between two steps.
    QCoreApplication::processEvents();
}

} // namespace norvika::capture
