#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace norvika::data {

// The user's answer in the crash dialog. The misspelt mmsContiue is the name every caller uses.
enum TmymadSvar : int { mmsUnknown = 0, mmsSend = 1, mmsClose = 2, mmsContiue = 3 };

// The crash dialog the main window shows for an unexpected failure. The caller fills lMessage,
// enables "&Fortsätt" when the program can go on, shows it modally and acts on Svar. Each button
// sets Svar and closes the dialog with Accepted; closing it otherwise leaves Svar at mmsUnknown.
class TmadErrorForm : public QDialog {
    Q_OBJECT
public:
    explicit TmadErrorForm(QWidget* owner = nullptr);

    QLabel* Image = nullptr;
    QLabel* lMessage = nullptr;
    QPushButton* bSend = nullptr;
    QPushButton* bContinue = nullptr;
    QPushButton* bAvsluta = nullptr;

    TmymadSvar Svar = mmsUnknown;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void answer(TmymadSvar svar);
};

} // namespace norvika::data
