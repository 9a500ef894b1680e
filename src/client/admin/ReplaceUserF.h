#pragma once

// The replace-approver dialog: when a user of a company stops being active, every approval that
// names the user goes to another active user of the company - the invoices' pending approval
// rows, the approver lists of the cost objects and of the suppliers, and the company's default
// approvers. The changes belong to the session's transaction: whoever opened the dialog commits
// or rolls them back with the rest of its work.

#include <QDialog>
#include <QString>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace norvika::data {
class TvbnData;
}

namespace norvika::admin {

// An approver list ("ID;ID;") with every id equal to oldId (without regard to case) replaced by
// newId: empty items are dropped and every item is followed by ";"; a blank list stays blank.
QString ReplaceInList(const QString& list, const QString& oldId, const QString& newId);

// The hand-over itself, without the window. newId must be an active user of the company
// (TvbnData::CheckUsers' message otherwise) other than oldId. Only pending approval rows (types
// 1001 and 1002) change user, each sealed anew for its new user; done approvals keep their user
// and seal. Does not commit. Throws on the first failure; the steps before stay in the session's
// transaction.
void HandOverApprovals(data::TvbnData& data, const QString& oldId, const QString& newId);

class TReplaceUserForm : public QDialog {
    Q_OBJECT
public:
    explicit TReplaceUserForm(data::TvbnData& data, QWidget* owner = nullptr);

    // The user to replace; "Befintlig:" shows "<id> - <name>" when the session knows the id.
    void SetOldUser(const QString& userId);
    QString OldUserId() const { return m_oldUserId; }

    QLabel* lBefintlig = nullptr;   // oldVisa
    QLineEdit* eNewUser = nullptr;  // newUSERID
    QToolButton* bLookup = nullptr;
    QLabel* lNewName = nullptr;     // newNAME
    QAction* aOk = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    // "&Ok": checks the new user, asks, hands over and closes with OK; true when handed over.
    bool aOkExecute();
    // The lookup of the company's active users other than the one replaced.
    void LookupClick();

private:
    void newUserChanged();

    data::TvbnData& m_data;
    QString m_oldUserId;
};

} // namespace norvika::admin
