#pragma once

#include "Reconcile.h"

#include <QDialog>
#include <map>

class QCheckBox;
class QLabel;
class QRadioButton;
class QTableWidget;

namespace db {

// The reconcile-error dialog: a row the server refused, its field values (as changed here, as
// the database holds them now, as originally read) and the choice of what to do with it. With
// "Korrigera" the changed values can be edited in the table.
class ReconcileErrorDialog : public QDialog {
    Q_OBJECT
public:
    ReconcileErrorDialog(const QString& dataSetName, const ReconcileError& error, QWidget* parent = nullptr);

    ReconcileAction action() const;
    void setAction(ReconcileAction action);
    // The changed values as edited in the table, for ReconcileAction::Correct.
    QVariantMap corrected() const;

    // Shows the dialog modally for one refused row; Avbryt (or closing it) aborts.
    static ReconcileAction run(ClientDataSet& dataSet, ReconcileError& error);
    // Makes the dialog the default handler of every dataset without its own.
    static void install();

private:
    void fillTable();

    ReconcileError m_error;
    QLabel* m_message = nullptr;
    QTableWidget* m_table = nullptr;
    QCheckBox* m_changedOnly = nullptr;
    QCheckBox* m_conflictsOnly = nullptr;
    std::map<ReconcileAction, QRadioButton*> m_actions;
};

} // namespace db
