#pragma once

// The SQL window: a support tool for administrators who know the SYSDBA password. It connects
// directly to a database of the installation (the open company's or the system database), lists
// its tables and fields, reads a query into an editable result and runs statements and scripts,
// with explicit commit and rollback. It does not go through the application server.

#include "IBDatabase.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QToolButton;

namespace norvika::admin {

// True when the text is read as a query: its first word after blanks and comments is SELECT or
// WITH. Anything else (also a DELETE whose condition holds a sub-select) is run as a statement.
bool IsQueryText(const QString& sql);

// The name the field list shows for a field of the engine's type code; " (length)" is added for
// Char and Varchar. Unknown codes give a blank name.
QString FieldTypeName(int type, int length);

// The batches of the command memo: a line holding "@@@" ends a batch and is itself dropped;
// blank batches are left out.
QStringList CommandBatches(const QString& text);

// The result of a query, held in memory with the edits made to it until they are applied.
// Editable only for a plain "SELECT columns FROM table ..." (no joins, expressions or new column
// names) whose columns include the table's primary key; the key finds the row when edits are
// applied. Anything else is read-only.
class TSqlResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TSqlResultModel(QObject* parent = nullptr);

    // Reads every row of the query through db (in the connection's transaction when one is
    // active, else in a read-only one of its own). Throws fb::Error for a refused query; the
    // model is then empty.
    void Open(QSqlDatabase db, const QString& sql);
    void Close();
    bool IsOpen() const { return m_open; }
    QString Sql() const { return m_sql; }

    bool Editable() const { return !m_table.isEmpty(); }
    QString TableName() const { return m_table; }
    QStringList KeyFields() const;
    // Rows changed, inserted or deleted since the last read.
    int ChangeCount() const;
    // Writes the edits as UPDATE, INSERT and DELETE statements by key through db, which must be
    // in a transaction. Throws fb::Error at the first one the database refuses, naming the row.
    void ApplyUpdates(QSqlDatabase db);
    // Forgets every edit.
    void CancelUpdates();

    // Appends an empty row (editable results only); its row number.
    int AppendRow();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

    // Fires when the edit count changes.
    std::function<void()> OnChange;

private:
    struct Row {
        QVariantList values;
        QVariantList original;  // as read; blank for an inserted row
        bool inserted = false;
        bool changed = false;
    };
    void findKey(QSqlDatabase db, const QStringList& tables);
    void changed();

    bool m_open = false;
    QString m_sql;
    QStringList m_columns;
    QList<int> m_key;      // the key's columns
    QString m_table;       // blank: read-only
    QList<Row> m_rows;
    QList<Row> m_deleted;
};

class TSQLKommandoForm : public QDialog {
    Q_OBJECT
public:
    // The modal result of "Logga ut"; "Stäng" gives QDialog::Rejected.
    static constexpr int mrClose = 8;

    explicit TSQLKommandoForm(QWidget* owner = nullptr);
    ~TSQLKommandoForm() override;

    // Connects to the database as SYSDBA with the password, which the window keeps for the
    // database menu. Throws fb::Error when the database refuses.
    void SetDataBase(const fb::Target& database, const QString& ASysDbaPassword);
    // The database menu: one checkable entry per database of listDatabas, in the same order.
    void AddDatabase(const QString& caption, const fb::Target& database, bool checked = false);
    // Checks the entry, shows its caption and reconnects to its database.
    void SelectDatabaseClick(QAction* entry);

    // "&Kör" on the current tab; "Commit", "Rollback".
    void Run();
    void CommitClick();
    void RollbackClick();
    // True while the connection's transaction is active or the result holds unapplied edits.
    bool CanCommit() const;

    // The record view of the current result row, shown modally.
    void ShowRecord();
    // Searches the result's first key column (else its first column) for a value that starts
    // with the text; true when a row was found and made current.
    bool Search(const QString& text);

    data::TIBDatabase locIBDatabase{QStringLiteral("SQLKommando")};
    QList<fb::Target> listDatabas;

    QTabWidget* pcSQL = nullptr;
    QWidget* tsFraga = nullptr;
    QWidget* tsResultat = nullptr;
    QWidget* tsKommando = nullptr;
    QPlainTextEdit* mSQL = nullptr;
    QPlainTextEdit* mKommando = nullptr;
    QListWidget* gTables = nullptr;
    QTableWidget* gFields = nullptr;
    QLineEdit* eSok = nullptr;
    QTableView* gResultat = nullptr;
    TSqlResultModel* cdsResultat = nullptr;
    QAction* aRun = nullptr;
    QAction* aCommit = nullptr;
    QAction* aRollback = nullptr;
    QAction* aAllt = nullptr;
    QAction* aLaggTill = nullptr;
    QMenu* pmDatabas = nullptr;
    QToolButton* bDatabas = nullptr;
    QLabel* lDatabas = nullptr;
    QPushButton* bKor = nullptr;
    QPushButton* bStang = nullptr;
    QPushButton* bLoggaUt = nullptr;

    // The table list (tables of the open database that are not the engine's own) and the
    // fields of the current table.
    void OpenTables();
    void ShowFields();
    // Writes "SELECT *\r\nFROM <table>" for the current table into the query memo.
    void SelectAllOfTable();
    // Inserts the selected fields' names, joined by ", ", at the memo's cursor.
    void InsertFields();

    // Closing: with "Commit" enabled asks whether to save first (Yes commits, No rolls back,
    // Cancel keeps the window open). True when the window may close.
    bool MayClose();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectDatabase(const fb::Target& database);
    void runScript(const QString& text);
    void readResult();
    void updateActions();

    QString m_sysDbaPassword;
    bool m_closing = false;
};

} // namespace norvika::admin
