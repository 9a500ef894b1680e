#pragma once

// The page "Mallar" of the settings window: the company's coding templates, each a name and a
// list of coding rows (account, two cost objects, amount formula), made and changed in the editor
// TEditMallForm and saved with the page. New templates and rows carry temporary negative keys
// until the save gives each template its number of the series "MALLAR".

#include "PropGrundFrame.h"
#include "db/ClientDataSet.h"

#include <QDialog>
#include <QString>

#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTableWidget;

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
    QTableWidget* cxgRader = nullptr;       // Konto, the two cost-object names, Formel
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;
    QMenu* pmVariabler = nullptr;

    // The template's identifier in the accounting system (upper case).
    QString ExternId;
    // Account numbers and names of the fiscal years covering today (dspCheckKonto).
    db::ClientDataSet cdsCheckKonto;

    struct Row {
        QString Konto, Objekt1, Objekt2, Formel;
    };
    QList<Row> Rows() const;
    void SetRows(const QList<Row>& rows);
    void AddRow(const Row& row);

    // Whether a cell may be stored: an account in the chart or a variable; an object that exists
    // or a variable or blank; a formula that evaluates, or blank.
    bool CellValid(int row, int column) const;
    // Every row valid, none without account.
    bool RowsValid() const;
    // "&Ok": refused, with "Mallen är felaktig och kan inte sparas!", while a row is invalid.
    bool TryOk();
    // Replaces the selection of the focused cell editor's text by "{name}".
    static QString InsertVariable(const QString& text, int selectionStart, int selectionLength, const QString& name);

private:
    void markRow(int row);
    void showVariables(QLineEdit* editor, int column, const QPoint& at);

    data::TvbnData& m_data;
    bool m_filling = false;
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
