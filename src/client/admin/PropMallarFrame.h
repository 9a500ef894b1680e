#pragma once

// The page "Mallar" of the settings window: the company's coding templates, each a name and a
// list of coding rows (account, two cost objects, amount formula), made and changed in the editor
// TEditMallForm and saved with the page. New templates and rows carry temporary negative keys
// until the save gives each template its number of the series "MALLAR".

#include "PropGrundFrame.h"
#include "db/ClientDataSet.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace grid {
class DataGrid;
class GridColumn;
}

namespace norvika::data {
class TPopupForm;
}

namespace norvika::admin {

// The editor of one template ("Redigera konteringsmall").
class TEditMallForm : public QDialog {
    Q_OBJECT
public:
    enum Column { colKonto = 0, colObjekt1, colObjekt2, colFormel, ColumnCount };

    explicit TEditMallForm(data::TvbnData& data, QWidget* owner = nullptr);
    ~TEditMallForm() override;

    QLineEdit* eNamn = nullptr;             // "Namn:"
    QPlainTextEdit* eBeskrivning = nullptr; // "Beskrivning:"
    grid::DataGrid* cxgRader = nullptr;     // Konto, the two cost-object names, Formel
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    // The template's identifier in the accounting system (upper case).
    QString ExternId;
    // The template's rows, in memory: KONTO, OBJEKT1, OBJEKT2, FORMEL.
    db::ClientDataSet cdsRader;
    // Account numbers and names of the fiscal years covering today (dspCheckKonto).
    db::ClientDataSet cdsCheckKonto;

    struct Row {
        QString Konto, Objekt1, Objekt2, Formel;
    };
    QList<Row> Rows();
    void SetRows(const QList<Row>& rows);
    void AddRow(const Row& row);
    // The grid column of a cell column.
    grid::GridColumn& ColumnOf(int column) const;

    // Whether a cell may be stored: an account in the chart or a variable; an object that exists
    // or a variable or blank; a formula that evaluates, or blank. row counts the rows as shown.
    bool CellValid(int row, int column) const;
    // Every row valid, none without account.
    bool RowsValid();
    // "&Ok": refused, with "Mallen är felaktig och kan inte sparas!", while a row is invalid.
    bool TryOk();
    // Replaces the selection of the focused cell editor's text by "{name}".
    static QString InsertVariable(const QString& text, int selectionStart, int selectionLength, const QString& name);

    // The lookup of an account (colKonto) or object cell: the popup over the account list, or
    // the objects of that dimension, valid today and placed on the cell's text. On OK the cell
    // gets the number chosen, or the search text as typed when no number matches it (a
    // variable). Answers whether the cell's text changed.
    bool DropDown(int column, QLineEdit& editor);
    // The lookup window, made on first use.
    data::TPopupForm& Popup();
    // Shows the lookup under the cell and answers its result; tests answer it.
    std::function<int(data::TPopupForm& popup, QWidget* anchor)> RunPopup;

    // Enter: from the focused cell to the next one; from the last cell of a row to the first
    // cell of the next row, a new one after the last.
    void NextCell();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prepareEditor(QWidget* now);
    void postRow();
    void showVariables(QLineEdit* editor, int column, const QPoint& at);
    QString cellText(int row, int column) const;

    data::TvbnData& m_data;
    data::TPopupForm* m_popup = nullptr;
    QList<grid::GridColumn*> m_columns;
    // Validity by column and text: cells are painted often, the chart and objects do not change
    // while the editor is open.
    mutable QHash<QString, bool> m_valid[ColumnCount];
};

class TFramePropMallar : public data::TFramePropGrund {
    Q_OBJECT
public:
    explicit TFramePropMallar(QWidget* owner = nullptr, data::TvbnData* data = nullptr);
    ~TFramePropMallar() override;

    QTableView* cxgMallar = nullptr;
    QAction* aNy = nullptr;          // "&Ny"
    QAction* aChange = nullptr;      // "&Ändra"
    QAction* aDelete = nullptr;      // "&Radera"
    QAction* aImport = nullptr;      // "&Importera"

    // The counter of temporary keys, shared by new templates and new rows.
    int TempNr = 0;

    // Shows the editor modally; tests fill it instead. Answers the dialog's result.
    std::function<int(TEditMallForm& editor)> RunEditor;
    // Asks a yes/no question; tests answer it.
    std::function<bool(const QString& question)> Confirm;
    // "&Importera"; set by the import of templates.
    std::function<void(TFramePropMallar& page)> OnImport;

    void Initiera() override;
    void Ladda() override;
    bool Spara() override;
    void Avbryt() override;

    // The data module's template list and its rows.
    db::ClientDataSet& Mallar() const;
    db::ClientDataSet& MallRader() const;
    // Opens the editor for a new (change false) or the current template.
    void EditTemplate(bool change);
    void DeleteTemplate();
    bool InEditState() const { return m_inEdit; }
    void UpdateActions();

    // Adds or replaces a template in the list as the editor's OK does (for the import).
    // change: the current template gets the values; else a new one.
    void StoreTemplate(bool change, const QString& namn, const QString& beskrivning, const QString& externId,
                       const QList<TEditMallForm::Row>& rows);

private:
    void startEdit();
    void refresh();

    bool m_inEdit = false;
    bool m_isAdmin = false;
};

void RegisterPropMallar();

} // namespace norvika::admin
