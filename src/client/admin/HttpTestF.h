#pragma once

#include "net/ProxySettings.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace norvika::admin {

// "Internet Test": fetches a web address through the installation's HTTP proxy and shows the
// reply, to tell whether this workstation reaches the internet. Enter in the address field runs
// the test.
class THttpTestForm : public QDialog {
    Q_OBJECT
public:
    explicit THttpTestForm(QWidget* owner = nullptr);

    QLineEdit* eAdress = nullptr;
    QPlainTextEdit* mBody = nullptr;
    QPushButton* bStang = nullptr;

    // The session's HTTP time-out in milliseconds (the installation's `httptimeout` when created).
    int HttpTimeout = 0;

    // Fetches the address and puts the reply's body into mBody. Throws net::NetError; mBody then
    // keeps its previous text.
    void RunTest();

    // The address fetched for what the user typed: its first "http://" (any case) removed and
    // "http://" put in front.
    static QString TestAddress(const QString& typed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs the test from the address field, showing a failure in the error box.
    void eAdressKeyDown();
};

} // namespace norvika::admin
