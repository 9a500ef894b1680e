#pragma once

// The demo scanner's progress window "VEBRO Scanner": one step per sample file, with a pause that
// makes the demonstration look like a scanner at work.

#include <QDialog>

#include <functional>

class QProgressBar;

namespace norvika::capture {

class TVebroScannerForm : public QDialog {
    Q_OBJECT
public:
    explicit TVebroScannerForm(QWidget* owner = nullptr);

    QProgressBar* ProgressBar = nullptr;
    // Two seconds with the window's events running; tests put a shorter one in.
    std::function<void()> Pause;

    // One step on, then the pause.
    void StepIt();
};

} // namespace norvika::capture
