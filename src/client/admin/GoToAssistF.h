#pragma once

#include <QDialog>
#include <QUrl>

class QLineEdit;
class QPushButton;

namespace norvika::admin {

// "Online Support": asks for the nine-digit code of a remote-support session. The opener reads
// the code after OK and opens the session page (SessionPage) in the browser.
class TGoToAssistForm : public QDialog {
    Q_OBJECT
public:
    explicit TGoToAssistForm(QWidget* owner = nullptr);

    QLineEdit* eKod = nullptr; // "999-999-999", empty when the dialog opens
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    // The remote-support service's session page for a code ("123-456-789" or "123456789"): the
    // installation's `remotesupporthost` followed by "/" and the code's digits. Empty when the
    // service is not configured or the code holds no digit.
    static QUrl SessionPage(const QString& code);
    // Opens the session page in the default browser; tells the user when the service is not
    // configured. Returns whether a page was opened.
    static bool OpenSessionPage(const QString& code);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace norvika::admin
