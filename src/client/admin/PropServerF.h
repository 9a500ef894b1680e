#pragma once

// "Inställningar server": connects the data module's application-server connection with a host,
// user and password typed in, without the server login, and shows the server's diagnostic report
// as a tree. Opened from the login dialog (double-click on the logo) when a workstation cannot
// reach its server. The connection stays open with these values afterwards; the next login sets
// its own.

#include <QDialog>
#include <QString>

class QDomNode;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace norvika::data {
class TvbnData;
}

namespace norvika::admin {

// The rules of the dialog, without a window.
class TPropServerLogic {
public:
    struct Address {
        QString Host;
        QString Port;
    };
    // "host" -> port "8790"; "host:port" -> that port. A ":" without a host before it or a port
    // after it ("server:") raises EmyException with a message that says how to write it.
    static Address ParseHost(const QString& text);

    // Closes the data module's connection, sets host, port and the encoded user and password and
    // opens it again without running the server login (the after-connect handler is put back
    // afterwards, also on failure). A connection that does not open raises EmyException
    // "Kunde inte logga in på servern!" followed by the reason.
    static void Connect(data::TvbnData& data, const QString& hostText, const QString& user, const QString& password);

    // The server's "Diagnostic" property; a reply shorter than 100 characters raises EmyException
    // "Inget giltigt svar!", a line break and the reply.
    static QString ReadDiagnostic(data::TvbnData& data);
    static void CheckDiagnosticReply(const QString& reply);

    // The report as rows: a root row "Värd <host text>", below it one row per element that holds
    // elements or text; an element's text is its row's value, with "<BR>" (any case) as a line
    // break. Rows with a value are bold. Raises EmyException for a reply that is no XML.
    static void FillTree(QTreeWidget& tree, const QString& hostText, const QString& reply);
    // A value as shown: every "<BR>" (any case) becomes CR LF.
    static QString ValueText(const QString& text);

private:
    static void AddDiagnosticNode(const QDomNode& node, QTreeWidgetItem* parentRow);
};

class TPropServerForm : public QDialog {
    Q_OBJECT
public:
    explicit TPropServerForm(data::TvbnData& data, QWidget* owner = nullptr);

    QGroupBox* gbInloggning = nullptr;
    QLineEdit* eHost = nullptr;
    QLineEdit* eUser = nullptr;
    QLineEdit* ePassword = nullptr;
    QPushButton* bOk = nullptr;       // connects and shows the report; does not close the dialog
    QPushButton* bAvbryt = nullptr;   // closes it with Cancel
    QGroupBox* gbInstallningar = nullptr;
    QTreeWidget* cxTree = nullptr;

    // OK: connect with the edits' values and show the report. Failures pass on to the global
    // error handling; a failed connection or report empties the tree (a host text that cannot be
    // used changes nothing).
    void bOkClick();

    // Shows the dialog modally with the given values (the login dialog's double-click).
    static void Execute(data::TvbnData& data, QWidget* owner, const QString& host, const QString& user,
                        const QString& password);

private:
    void ShowDiagnostic(QTreeWidget& tree);

    data::TvbnData& m_data;
};

} // namespace norvika::admin
