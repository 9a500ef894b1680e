#pragma once

// "Meddelande": the one window for the texts of mails. As an editor it holds the subject and body
// of the approval mail and of the reminder mail (the opener stores them after OK); as a viewer it
// shows a fetched mail read-only, an HTML body in a browser that fetches nothing from outside and
// opens no link, and the mail's header lines behind "&Källa".

#include <QDialog>
#include <QString>
#include <QTextBrowser>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace norvika::data {

// A text browser for HTML from outside: images, style sheets and links are never loaded, from
// the network or from files, so a mail cannot reveal that it was read or reach local files.
class TClosedTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit TClosedTextBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    // How many resources the shown HTML asked for (all refused).
    int RefusedRequests() const { return m_refused; }

private:
    int m_refused = 0;
};

class TMeddelandeForm : public QDialog {
    Q_OBJECT
public:
    explicit TMeddelandeForm(QWidget* owner = nullptr);

    // The mail's header lines, shown by "&Källa"; blank disables the button.
    QString MsgHeader;

    QTabWidget* PageControl = nullptr;
    QWidget* tsAttest = nullptr;
    QWidget* tsReminder = nullptr;
    QWidget* tsWebBrowser = nullptr;
    QLineEdit* eSubject = nullptr;
    QPlainTextEdit* mBody = nullptr;
    QLineEdit* eRemSubject = nullptr;
    QPlainTextEdit* mRemBody = nullptr;
    QLineEdit* eSubjectWeb = nullptr;
    TClosedTextBrowser* wbText = nullptr;
    QPushButton* bMsgHeader = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;
    QMenu* pmVariabler = nullptr;

    // The placeholder a variable-menu item inserts: "Löp Nr" gives "{löpnr}", the conditional
    // item "Attest" gives "{@attest,SANT,FALSKT}".
    static QString VariableText(const QString& caption, bool conditional);
    // A body shown as HTML: it holds "<HTML" or "<DIV" (any case).
    static bool IsHtml(const QString& body);
    // A plain body for the memo: "<br>" as a line break, "&nbsp;" as a space, "<wbr>" removed.
    static QString PlainText(const QString& body);

    // Sets the window up for the texts the opener filled in (also run when it is shown).
    void FormShow();
    // Puts the item's placeholder into the editor last focused, in place of its selection.
    void ReferensNr1Click(QAction* item);
    // Shows MsgHeader in "Meddelande källa".
    void bMsgHeaderClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_variableTarget = nullptr;
};

// Shows one mail read-only (subject, body, header lines behind "&Källa") and waits for "&Ok".
void VisaMeddelande(QWidget* owner, const QString& subject, const QString& body, const QString& header);

} // namespace norvika::data
