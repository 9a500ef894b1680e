#pragma once

// The login dialog of the users page: the logins of the database server (a Firebird server's own
// logins, or the embedded installation's login table) that are not users of the company yet,
// so that some can be taken over as users.

#include "db/ClientDataSet.h"

#include <QDialog>
#include <QList>
#include <QString>

class QAbstractButton;

class QAction;
class QLineEdit;
class QPushButton;
class QTableView;

namespace db {
class DataSetModel;
}

namespace norvika::data {
class TvbnData;
}

namespace norvika::admin {

class TFirebirdUserForm : public QDialog {
    Q_OBJECT
public:
    explicit TFirebirdUserForm(data::TvbnData& data, QWidget* owner = nullptr);
    ~TFirebirdUserForm() override;

    // The users already in the company (field USERID): their logins are not offered. Must be set
    // before the dialog is shown.
    db::ClientDataSet* dsFilter = nullptr;

    // The logins: USER_NAME, Namn (first, middle and last name), INLOGGAD, FIRST_NAME,
    // MIDDLE_NAME, LAST_NAME; ordered by USER_NAME; SYSDBA never shown.
    db::ClientDataSet cdsUsers;

    // Reads the logins anew as SYSDBA with the session's SYSDBA password. Throws
    // shared::EmyException without the filter dataset, and the server's error when the logins
    // cannot be read (the list stays empty then).
    void LoadLogins();

    struct Login {
        QString userName;
        QString namn;
    };
    // The selected rows, in list order.
    QList<Login> SelectedLogins() const;
    int SelectedCount() const;
    void SelectAll();
    void SelectNone();
    // The header of the row indicators: clears a selection of more than one row, else selects all.
    void IndicatorHeaderClick();
    // Incremental search: the first login whose name starts with the text (without regard to case).
    void Search(const QString& text);

    QLineEdit* eSok = nullptr;
    QTableView* cxGrid = nullptr;
    QAction* aAlla = nullptr;
    QAction* aIngen = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    // Paints the header cell of the row indicators with its check image.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateActions();
    QAbstractButton* m_corner = nullptr;

    data::TvbnData& m_data;
    db::DataSetModel* m_model = nullptr;
    bool m_loadedOnShow = false;
};

} // namespace norvika::admin
