#pragma once

#include <QCursor>
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace norvika::data {

// The progress window of every long run. The caller sets the message and the maximum, shows the
// cancel button when the run may be stopped, shows the window modelessly, steps it per item and
// reads Avbryt between items; then hides and frees it (also on failure). Clicking "&Avbryt" only
// raises the flag: the run decides what to do, the window stays open until the caller hides it.
class TWaitForm : public QDialog {
    Q_OBJECT
public:
    explicit TWaitForm(QWidget* owner = nullptr);
    ~TWaitForm() override;

    // Maximum := MaxValue, position := 0.
    void SetMax(int MaxValue);
    // Message := AStr; pending events run.
    void SetMeddelande(const QString& AStr);
    // Position := AValue when the maximum is above 0; pending events run in any case.
    void SetPosition(int AValue);
    // Position + 1; pending events run.
    void StepIt();

    QLabel* lMeddelande = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* bAvbryt = nullptr; // hidden until the caller shows it

    // The application's override cursor when the window was created (none: the normal arrow).
    QCursor DefaultCursor;
    // True once "&Avbryt" has been clicked.
    bool Avbryt = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool m_handCursorSet = false;
    QCursor m_cursorBeforeHand;
};

} // namespace norvika::data
