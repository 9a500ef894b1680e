/*
 * Lists the accounting templates and lets the user create, change, delete, import and save them,
 * each template being a name, a description and rows of account, two objects and formula. The page
 * copies a template into a modal editor with its own in-memory rows, and StoreTemplate writes the
 * rows back only after the dialog was accepted. Until a save, changes live in the data module's
 * datasets, where new templates carry negative temporary keys. Spara swaps those keys for real
 * numbers and applies everything in one unit of work, putting the temporary keys back if that
 * fails. Initiera must run before templates are stored, because its BeforePost hooks fill the keys
 * that tie rows to their template.
 */
#include "PropMallarFrame.h"

#include "RunAction.h"
#include "ControlPanelF.h"
#include "ErpSys.h"
#include "ImportMallarF.h"
#include "NummerLookup.h"
#include "PopupF.h"
#include "Funkp.h"
#include "Msgdlg.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "appserver/UnitOfWork.h"
#include "db/DataSetModel.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "log/DiagnosticLog.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QContextMenuEvent>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace norvika::admin {

using data::TvbnData;

namespace {

// Tests the braces only: "{Kost.Konto}" passes, and so does "{}", since the name inside is not
// looked at. The size test keeps a single character from being taken as both opening and closing
// brace.
bool isVariable(const QString& text)
{
    const QString t = text.trimmed();
    return t.size() >= 2 && t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}'));
}

} // namespace

// ============================================================ editor

TEditMallForm::TEditMallForm(TvbnData& data, QWidget* owner)
    : QDialog(owner)
    , m_data(data)
{
    setObjectName(QStringLiteral("EditMallForm"));
    setWindowTitle(QStringLiteral("Redigera konteringsmall"));
    setModal(true);
    resize(760, 480);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    eNamn = new QLineEdit(this);
    eNamn->setObjectName(QStringLiteral("eNamn"));
    eNamn->setMaxLength(30);
    eBeskrivning = new QPlainTextEdit(this);
    eBeskrivning->setObjectName(QStringLiteral("eBeskrivning"));
    eBeskrivning->setMaximumHeight(70);
    eBeskrivning->setTabChangesFocus(true);
    form->addRow(QStringLiteral("Namn:"), eNamn);
    form->addRow(QStringLiteral("Beskrivning:"), eBeskrivning);
    layout->addLayout(form);

    // Scratch rows that belong to the dialog alone. The caller fills them with SetRows and
    // collects them with Rows, so cancelling the dialog leaves the stored template untouched. The
    // field sizes, 16 and 256, are repeated as the length limits in prepareEditor and have to be
    // changed together.
    cdsRader.setObjectName(QStringLiteral("cdsRader"));
    cdsRader.AddField(QStringLiteral("KONTO"), db::FieldType::String, 16);
    cdsRader.AddField(QStringLiteral("OBJEKT1"), db::FieldType::String, 16);
    cdsRader.AddField(QStringLiteral("OBJEKT2"), db::FieldType::String, 16);
    cdsRader.AddField(QStringLiteral("FORMEL"), db::FieldType::String, 256);
    cdsRader.CreateDataSet();
    cdsRader.SetLogChanges(false);

    cxgRader = new grid::DataGrid(this);
    cxgRader->setObjectName(QStringLiteral("cxgRader"));
    cxgRader->setDataSet(&cdsRader);
    // Both the ERP system and its object names may be absent; the columns then get the neutral
    // captions, so the grid never shows an empty header.
    erp::TErpSys* erp = data.ErpSystem;
    const QString captions[ColumnCount] = {QStringLiteral("Konto"),
                                           erp && !erp->Objekt1.Name.isEmpty() ? erp->Objekt1.Name : QStringLiteral("Objekt 1"),
                                           erp && !erp->Objekt2.Name.isEmpty() ? erp->Objekt2.Name : QStringLiteral("Objekt 2"),
                                           QStringLiteral("Formel")};
    // One index serves everything here: captions, fields, m_columns, the validity cache and the
    // col constants must all keep the same order. A column inserted in just one of them would make
    // cells be checked by another column's rule.
    const char* fields[ColumnCount] = {"KONTO", "OBJEKT1", "OBJEKT2", "FORMEL"};
    for (int c = 0; c < ColumnCount; ++c) {
        grid::GridColumn& column = cxgRader->addColumn(QString::fromLatin1(fields[c]), captions[c], c == colFormel ? 300 : 110);
        if (c != colFormel) {
            column.setEditorKind(grid::CellEditorKind::Popup);
            column.OnEditButtonClick = [this, c](grid::GridColumn&, QLineEdit& editor) {
                // Nothing may leave an event handler: a failing lookup is told here.
                try {
                    DropDown(c, editor);
                } catch (const std::exception& e) {
                    data::ShowErrorMsg(shared::MessageOf(e));
                }
            };
        }
        m_columns.append(&column);
    }
    cxgRader->setEditable(true);
    cxgRader->setTabMovesBetweenCells(true);
    // Colours a cell by the same CellValid test that TryOk applies, so what is red in the grid is
    // exactly what keeps the dialog from closing with Ok. The const_cast is needed only to search
    // m_columns for the pointer; the column is not changed.
    cxgRader->model().OnGetCellStyle = [this](int row, const grid::GridColumn& column, grid::CellStyle& style) {
        const int c = static_cast<int>(m_columns.indexOf(const_cast<grid::GridColumn*>(&column)));
        if (c >= 0 && !CellValid(row, c)) {
            style.textColor = QColor(Qt::red);
            style.background = QColor(255, 230, 230);
        }
    };
    // Serves Enter while a cell editor is open; eventFilter does the same when the grid view
    // itself has the focus. The keypad modifier is masked out so that the numeric keypad's Enter
    // counts too, while Shift, Ctrl or Alt with Enter is left alone.
    cxgRader->OnEditKeyDown = [this](int, grid::GridColumn&, QWidget&, QKeyEvent& event) {
        if ((event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            NextCell();
            return true;
        }
        return false;
    };
    cxgRader->view()->installEventFilter(this);
    layout->addWidget(cxgRader, 1);
    // The cell editors are made by the grid: they are set up when they take the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { prepareEditor(now); });

    auto* buttons = new QHBoxLayout;
    auto* bTaBort = new QPushButton(QStringLiteral("Ta bort rad"), this);
    connect(bTaBort, &QPushButton::clicked, this, [this] {
        try {
            if (cdsRader.Active() && !cdsRader.IsEmpty())
                cdsRader.Delete();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    });
    buttons->addWidget(bTaBort);
    buttons->addStretch();
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    // Enter belongs to the rows grid and the edits, never to a default button.
    for (QPushButton* b : {bTaBort, bOk, bAvbryt})
        b->setAutoDefault(false);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    // The dialog is accepted only when every row is valid; otherwise it stays open with the rows
    // as they were typed.
    connect(bOk, &QPushButton::clicked, this, [this] {
        if (TryOk())
            accept();
    });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);

    // DropDown shows its popup through this function, so a caller can replace it and answer with a
    // result code without a window being shown.
    RunPopup = [](data::TPopupForm& popup, QWidget* anchor) { return popup.PopupBelow(anchor); };

    // The chart of accounts of the years that cover today.
    cdsCheckKonto.setObjectName(QStringLiteral("cdsCheckKonto"));
    cdsCheckKonto.SetProviderName(QStringLiteral("dspCheckKonto"));
    // The dialog opens its own cursor over the data module's connection. Without a connection, or
    // when opening fails, the dataset stays closed and CellValid then accepts only variables as
    // accounts.
    cdsCheckKonto.SetRemoteServer(data.cdsCheckKonto.RemoteServer());
    if (cdsCheckKonto.RemoteServer()) {
        try {
            cdsCheckKonto.FetchParams();
            cdsCheckKonto.Params().ParamByName(QStringLiteral("StartTid")).SetAsDate(QDate::currentDate());
            cdsCheckKonto.Params().ParamByName(QStringLiteral("SlutTid")).SetAsDate(QDate::currentDate());
            cdsCheckKonto.Open();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    }
}

TEditMallForm::~TEditMallForm()
{
    // The child widgets are deleted by the QWidget base destructor, after this class's members are
    // gone. A focus change during that phase would otherwise still call prepareEditor, which reads
    // m_columns, so the application signal is cut off first.
    cxgRader->view()->removeEventFilter(this);
    disconnect(qApp, nullptr, this, nullptr);
}

grid::GridColumn& TEditMallForm::ColumnOf(int column) const
{
    return *m_columns.at(column);
}

// Settles the row being edited, and is called before the rows are read, checked or left. The blank
// row that NextCell appends after the last one is dropped here and so cannot make the template
// invalid. An already posted row whose cells were emptied is not dropped; it fails the check for
// its blank account.
void TEditMallForm::postRow()
{
    // A new row left with every cell blank is no row of the template.
    if (cdsRader.State() == db::DataSetState::Insert) {
        bool blank = true;
        for (const grid::GridColumn* column : m_columns)
            blank = blank && column->field()->AsString().trimmed().isEmpty();
        if (blank) {
            cdsRader.Cancel();
            return;
        }
    }
    cdsRader.CheckBrowseMode();
}

// Not const, because a pending row has to be posted first or its latest text would be missing. The
// rows come back in dataset order, read by index.
QList<TEditMallForm::Row> TEditMallForm::Rows()
{
    postRow();
    QList<Row> rows;
    for (int r = 0; r < cdsRader.RecordCount(); ++r)
        rows.append({cellText(r, colKonto), cellText(r, colObjekt1), cellText(r, colObjekt2), cellText(r, colFormel)});
    return rows;
}

void TEditMallForm::AddRow(const Row& row)
{
    cdsRader.Append();
    cdsRader.FieldByName(QStringLiteral("KONTO")).SetAsString(row.Konto);
    cdsRader.FieldByName(QStringLiteral("OBJEKT1")).SetAsString(row.Objekt1);
    cdsRader.FieldByName(QStringLiteral("OBJEKT2")).SetAsString(row.Objekt2);
    cdsRader.FieldByName(QStringLiteral("FORMEL")).SetAsString(row.Formel);
    cdsRader.Post();
}

// Replaces all rows. The pending row is cancelled rather than posted, since it belongs to the
// content being thrown away. Afterwards the cursor stands on the first row, not on the last one
// appended.
void TEditMallForm::SetRows(const QList<Row>& rows)
{
    cdsRader.Cancel();
    cdsRader.EmptyDataSet();
    for (const Row& row : rows)
        AddRow(row);
    if (!cdsRader.IsEmpty())
        cdsRader.First();
}

// The row is zero-based, unlike RecNo, and an index outside the dataset gives an empty text. The
// value is fetched by index, so checking other rows while painting does not need the cursor of the
// row being edited.
QString TEditMallForm::cellText(int row, int column) const
{
    if (row < 0 || row >= cdsRader.RecordCount())
        return {};
    return cdsRader.viewValue(row, *m_columns.at(column)->field()).toString();
}

// The grid asks for every cell it styles, so each answer is kept per column and text and the
// lookups run once for each distinct text. The key is the untrimmed text: "3010" and " 3010" get
// separate entries, though both are looked up as 3010. A blank account is refused before the cache
// is consulted; a blank object or formula is left to its own validator.
bool TEditMallForm::CellValid(int row, int column) const
{
    const QString text = cellText(row, column);
    if (column == colKonto && text.trimmed().isEmpty())
        return false;
    const auto cached = m_valid[column].constFind(text);
    if (cached != m_valid[column].constEnd())
        return *cached;
    bool valid = true;
    switch (column) {
    case colKonto:
        // A variable passes without a chart of accounts, as its account is not known yet. The
        // const_cast is there because Locate moves the cursor of the chart; nothing in the editor
        // depends on where that cursor stands.
        valid = isVariable(text)
            || (cdsCheckKonto.Active() && const_cast<db::ClientDataSet&>(cdsCheckKonto).Locate(QStringLiteral("NUMMER"), text.trimmed()));
        break;
    case colObjekt1:
    case colObjekt2:
        valid = data::IsValidObjekt(text, column == colObjekt1 ? 1 : 2, QDate::currentDate());
        break;
    case colFormel:
        valid = data::IsValidExpression(text);
        break;
    default:
        break;
    }
    m_valid[column].insert(text, valid);
    return valid;
}

// Stops at the first invalid cell. With no rows the loops do not run and the result is true, so a
// template may consist of its name and description alone.
bool TEditMallForm::RowsValid()
{
    postRow();
    for (int r = 0; r < cdsRader.RecordCount(); ++r)
        for (int c = 0; c < ColumnCount; ++c)
            if (!CellValid(r, c))
                return false;
    return true;
}

bool TEditMallForm::TryOk()
{
    if (RowsValid())
        return true;
    data::ShowErrorMsg(QStringLiteral("Mallen är felaktig och kan inte sparas!"));
    return false;
}

// Replaces the selection, or inserts at the cursor when the length is 0. In "Total*2" with start
// 0, length 5 and the name Netto, the result is "{Netto}*2". Positions are clamped to the text:
// start 99 in "100" becomes 3, so Moms gives "100{Moms}", and a negative length counts as 0.
QString TEditMallForm::InsertVariable(const QString& text, int selectionStart, int selectionLength, const QString& name)
{
    const int start = std::clamp(selectionStart, 0, int(text.size()));
    const int end = std::clamp(start + selectionLength, start, int(text.size()));
    return text.left(start) + QStringLiteral("{%1}").arg(name) + text.mid(end);
}

// Created at the first drop-down and then reused for all three lookup columns. The dialog is its
// parent and deletes it.
data::TPopupForm& TEditMallForm::Popup()
{
    if (!m_popup)
        m_popup = new data::TPopupForm(m_data, this);
    return *m_popup;
}

// Returns true only when the editor's text was changed: a cancelled popup, an empty choice, the
// same number again and the formula column all give false. BeforePopup and CloseUp form a pair
// around the popup.
bool TEditMallForm::DropDown(int column, QLineEdit& editor)
{
    if (column != colKonto && column != colObjekt1 && column != colObjekt2)
        return false;
    data::TPopupForm& popup = Popup();
    const invoice::TNummerKind kind = column == colKonto ? invoice::TNummerKind::Konto
        : column == colObjekt1                           ? invoice::TNummerKind::Objekt1
                                                         : invoice::TNummerKind::Objekt2;
    invoice::TNummerLookup lookup(m_data, popup);
    lookup.BeforePopup(kind, QDate::currentDate(), editor.text());
    int result = QDialog::Rejected;
    try {
        result = RunPopup(popup, &editor);
    } catch (...) {
        // The popup outlives this call and is reused, so the lookup has to be closed on the
        // failing path too before the exception goes on.
        lookup.CloseUp(false);
        throw;
    }
    const std::optional<QString> chosen = lookup.CloseUp(result == QDialog::Accepted, true);
    if (!chosen || *chosen == editor.text())
        return false;
    // The row is edited: the grid writes the editor's text into it.
    data::EditIfBrowse(cdsRader);
    // setText does not emit textEdited, so the upper-casing connected in prepareEditor does not
    // run; the chosen number goes in as the lookup gave it.
    editor.setText(*chosen);
    return true;
}

// Enter walks Konto, the two objects and Formel, and then goes to Konto of the next row, appending
// a row after the last. When no known column is focused, c is -1 and the step goes straight to the
// next row.
void TEditMallForm::NextCell()
{
    if (!cdsRader.Active())
        return;
    grid::GridColumn* focused = cxgRader->focusedColumn();
    const int c = focused ? static_cast<int>(m_columns.indexOf(focused)) : -1;
    if (c >= 0 && c + 1 < ColumnCount) {
        cxgRader->editCell(*m_columns[c + 1]);
        return;
    }
    // The open editor hands its text to the row before the row is left.
    if (focused)
        cxgRader->setFocusedColumn(*m_columns[colKonto]);
    // Must be worked out before postRow, which ends the insert state and may drop the row. RecNo
    // counts from 1: on row 3 of 3 a new row is appended, on row 2 of 3 the cursor just moves on.
    // Enter at the end of a blank new row cancels it and starts another.
    const bool last = cdsRader.State() == db::DataSetState::Insert || cdsRader.RecNo() >= cdsRader.RecordCount();
    postRow();
    if (last)
        cdsRader.Append();
    else
        cdsRader.Next();
    cxgRader->editCell(*m_columns[colKonto]);
}

bool TEditMallForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxgRader->view()) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                try {
                    NextCell();
                } catch (const std::exception& e) {
                    data::ShowErrorMsg(shared::MessageOf(e));
                }
                // The key is consumed even when NextCell failed, so it does not go on to the view
                // after the error was shown.
                return true;
            }
        } else if (event->type() == QEvent::FocusIn && cdsRader.Active() && cdsRader.IsEmpty()) {
            // Entering an empty grid starts the first row.
            try {
                // With no row there is no cell to open an editor in. The focus event itself is not
                // consumed and still reaches the view afterwards.
                cdsRader.Append();
                cxgRader->editCell(*m_columns[colKonto]);
            } catch (const std::exception& e) {
                data::ShowErrorMsg(shared::MessageOf(e));
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Runs at every focus change in the application, hence the early exits for widgets that are not
// line edits of this grid. The "mallEditor" property marks an editor already set up; without it,
// each return of the focus would connect the signals once more.
void TEditMallForm::prepareEditor(QWidget* now)
{
    auto* editor = qobject_cast<QLineEdit*>(now);
    if (!editor || editor->property("mallEditor").toBool())
        return;
    // A drop-down cell's line edit sits inside the cell editor.
    if (grid::DataGrid::forEditor(editor) != cxgRader && grid::DataGrid::forEditor(editor->parentWidget()) != cxgRader)
        return;
    grid::GridColumn* column = cxgRader->editingColumn();
    const int c = column ? static_cast<int>(m_columns.indexOf(column)) : -1;
    if (c < 0)
        return;
    editor->setProperty("mallEditor", true);
    if (c != colFormel) {
        editor->setMaxLength(16);
        // Account and object numbers are upper case, whatever is typed.
        connect(editor, &QLineEdit::textEdited, editor, [editor] {
            // setText puts the cursor at the end of the text, so typing in the middle would jump
            // without the saved position. It does not emit textEdited, so the handler does not
            // call itself.
            const int cursor = editor->cursorPosition();
            editor->setText(editor->text().toUpper());
            editor->setCursorPosition(cursor);
        });
    } else {
        editor->setMaxLength(256);
    }
    if (c == colKonto || c == colFormel) {
        editor->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(editor, &QWidget::customContextMenuRequested, this, [this, editor, c](const QPoint& at) { showVariables(editor, c, at); });
    }
}

void TEditMallForm::showVariables(QLineEdit* editor, int column, const QPoint& at)
{
    // Total, Moms and Netto in a formula; the supplier's cost account in an account cell.
    QMenu menu(editor);
    menu.setObjectName(QStringLiteral("pmVariabler"));
    const QStringList names = column == colFormel ? QStringList{QStringLiteral("Total"), QStringLiteral("Moms"), QStringLiteral("Netto")}
                                                  : QStringList{QStringLiteral("Kost.Konto")};
    const QStringList hints{QStringLiteral("Fakturans totalbelopp"), QStringLiteral("Angiven moms"), QStringLiteral("Total-Moms")};
    for (int i = 0; i < names.size(); ++i) {
        QAction* a = menu.addAction(names[i]);
        if (column == colFormel)
            a->setToolTip(hints.value(i));
    }
    menu.setToolTipsVisible(true);
    QPointer<QLineEdit> guard(editor);
    QAction* chosen = menu.exec(editor->mapToGlobal(at));
    if (!chosen || !guard)
        return;
    // selectionStart is -1 when nothing is selected, so the cursor position stands in for it, with
    // length 0 to make InsertVariable a plain insertion.
    const int start = editor->hasSelectedText() ? editor->selectionStart() : editor->cursorPosition();
    const int length = editor->hasSelectedText() ? int(editor->selectedText().size()) : 0;
    data::EditIfBrowse(cdsRader);
    editor->setText(InsertVariable(editor->text(), start, length, chosen->text()));
}

// ============================================================ page

TFramePropMallar::TFramePropMallar(QWidget* owner, TvbnData* data)
    : TFramePropGrund(owner, data)
{
    setObjectName(QStringLiteral("FramePropMallar"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    aNy = bar->addAction(QStringLiteral("&Ny"));
    aChange = bar->addAction(QStringLiteral("&Ändra"));
    aDelete = bar->addAction(QStringLiteral("&Radera"));
    aImport = bar->addAction(QStringLiteral("&Importera"));
    layout->addWidget(bar);
    cxgMallar = new QTableView(this);
    cxgMallar->setObjectName(QStringLiteral("cxgMallar"));
    cxgMallar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxgMallar->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxgMallar->setSelectionMode(QAbstractItemView::SingleSelection);
    cxgMallar->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(cxgMallar, 1);
    SetPopupGrid(cxgMallar);

    // RunEditor, OnImport and Confirm hold the page's dialogs as replaceable functions, so the
    // template logic can be driven without a window. EditTemplate stores nothing unless RunEditor
    // returns Accepted.
    RunEditor = [](TEditMallForm& editor) { return editor.exec(); };
    OnImport = [](TFramePropMallar& page) {
        TvbnData* data = page.DataModule();
        if (!data)
            return;
        TImportMallar dialog(page, *data, &page);
        if (dialog.ReadMallar())
            dialog.exec();
    };
    Confirm = [](const QString& question) {
        return shared::MessageDlg(question, shared::mtConfirmation, shared::mbYesNo, 0) == shared::mrYes;
    };
    // Wraps an action so that the buttons are brought up to date after it. The inner lambda copies
    // f, because it is called long after this constructor and its locals are gone.
    auto withUpdate = [this](const std::function<void()>& f) {
        return [this, f] {
            data::RunAction(f);
            UpdateActions();
        };
    };
    connect(aNy, &QAction::triggered, this, withUpdate([this] { EditTemplate(false); }));
    connect(aChange, &QAction::triggered, this, withUpdate([this] { EditTemplate(true); }));
    connect(aDelete, &QAction::triggered, this, withUpdate([this] { DeleteTemplate(); }));
    connect(aImport, &QAction::triggered, this, withUpdate([this] {
        if (OnImport)
            OnImport(*this);
    }));
    connect(cxgMallar, &QAbstractItemView::doubleClicked, this, withUpdate([this] {
        // A double-click is not blocked by a disabled action, so the state that guards the Ändra
        // button is tested here as well.
        if (aChange->isEnabled())
            EditTemplate(true);
    }));
}

TFramePropMallar::~TFramePropMallar() = default;

// Throws when no database is open. Code that should do nothing in that case, such as EditTemplate,
// UpdateActions and Spara, tests DataModule() before calling it.
db::ClientDataSet& TFramePropMallar::Mallar() const
{
    TvbnData* data = DataModule();
    if (!data)
        throw shared::EmyException(QStringLiteral("Ingen databas är öppen."));
    return data->cdsMallar;
}

// Does not test the data module itself: the callers here have already tested it or called
// Mallar(), which throws without one. Keep that order in new code.
db::ClientDataSet& TFramePropMallar::MallRader() const
{
    return DataModule()->cdsMallRader;
}

void TFramePropMallar::Initiera()
{
    TFramePropGrund::Initiera();
    TvbnData* data = DataModule();
    m_isAdmin = data && data->ErpType == data::erptAdmin;
    aImport->setVisible(m_isAdmin);
    db::ClientDataSet& mallar = Mallar();
    // Gives a template without a number the next temporary key, counting down: after -1 comes -2.
    // A number already set is left alone, so changed templates keep theirs. Spara recognises
    // unsaved templates by the negative key.
    mallar.BeforePost = [this](db::ClientDataSet& ds) {
        db::Field& nummer = ds.FieldByName(QStringLiteral("NUMMER"));
        if (nummer.AsInteger() == 0)
            nummer.SetAsInteger(--TempNr);
    };
    MallRader().BeforePost = [this](db::ClientDataSet& rows) {
        // A new template takes its key before its first row, which carries it.
        db::Field& nummer = Mallar().FieldByName(QStringLiteral("NUMMER"));
        if (nummer.AsInteger() == 0)
            nummer.SetAsInteger(--TempNr);
        rows.FieldByName(QStringLiteral("MALL")).SetAsInteger(nummer.AsInteger());
        db::Field& rad = rows.FieldByName(QStringLiteral("RADNUMMER"));
        // Rows stored by StoreTemplate arrive numbered from 1 and keep their number; only a row
        // posted without one gets a unique value from the same countdown.
        if (rad.AsInteger() == 0)
            rad.SetAsInteger(--TempNr);
    };
    UpdateActions();
}

void TFramePropMallar::refresh()
{
    db::ClientDataSet& mallar = Mallar();
    mallar.Close();
    mallar.Open();
    // The list's captions.
    for (const auto& [name, label] : {std::pair{"BENAMNING", "Namn"}, std::pair{"BESKRIVNING", "Beskrivning"},
                                      std::pair{"EXTERNID", "Visma ID"}}) {
        if (db::Field* f = mallar.FindField(QString::fromLatin1(name)))
            f->SetDisplayLabel(QString::fromUtf8(label));
    }
    // A new model is built at each refresh. The view does not own its model, so the old one is
    // deleted by hand, and only after the view has let go of it.
    auto* model = new db::DataSetModel(&mallar, cxgMallar);
    QAbstractItemModel* old = cxgMallar->model();
    cxgMallar->setModel(model);
    delete old;
    for (int c = 0; c < model->columnCount(); ++c) {
        const db::Field* f = model->fieldAt(c);
        const QString name = f ? f->FieldName().toUpper() : QString();
        const bool shown = name == QLatin1String("BENAMNING") || name == QLatin1String("BESKRIVNING")
            || (name == QLatin1String("EXTERNID") && m_isAdmin);
        cxgMallar->setColumnHidden(c, !shown);
    }
    // Moves only the visual position; the logical column index, used for hiding above, stays the
    // same.
    if (int c = model->columnOf(QStringLiteral("EXTERNID")); c >= 0)
        cxgMallar->horizontalHeader()->moveSection(cxgMallar->horizontalHeader()->visualIndex(c), 0);
    // setModel gives the view a new selection model, so this connection has to be made again at
    // each refresh. It keeps the dataset on the selected template, which is the one that change
    // and delete act on. View rows count from 0 and RecNo from 1: row 2 is record 3. An invalid
    // index, as when nothing is current, leaves the cursor alone.
    connect(cxgMallar->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            Mallar().SetRecNo(current.row() + 1);
    });
}

void TFramePropMallar::Ladda()
{
    TFramePropGrund::Ladda();
    refresh();
    m_inEdit = false;
    UpdateActions();
}

void TFramePropMallar::UpdateActions()
{
    // DataModule() comes first because Mallar() throws without one.
    const bool hasRows = DataModule() && Mallar().Active() && !Mallar().IsEmpty();
    aNy->setEnabled(true);
    aImport->setEnabled(true);
    aChange->setEnabled(hasRows);
    aDelete->setEnabled(hasRows);
}

// Announces the edit once, however many changes follow, until Ladda, Spara or Avbryt clears the
// flag. The flag is set before the event, so a handler that gets back here does not raise it
// again.
void TFramePropMallar::startEdit()
{
    if (!m_inEdit) {
        m_inEdit = true;
        DoEditEvent(true);
    }
}

// Writes one template into the datasets, not to the server. With change, the current template is
// edited and its rows are deleted and written anew instead of being compared; otherwise a template
// is appended.
void TFramePropMallar::StoreTemplate(bool change, const QString& namn, const QString& beskrivning, const QString& externId,
                                     const QList<TEditMallForm::Row>& rows)
{
    db::ClientDataSet& mallar = Mallar();
    db::ClientDataSet& rader = MallRader();
    if (change) {
        mallar.Edit();
        // Deletes until nothing is left, which relies on the row dataset holding only the current
        // template's rows.
        while (!rader.IsEmpty()) {
            rader.First();
            rader.Delete();
        }
    } else {
        mallar.Append();
    }
    try {
        mallar.FieldByName(QStringLiteral("BENAMNING")).SetAsString(namn);
        mallar.FieldByName(QStringLiteral("BESKRIVNING")).SetAsString(beskrivning);
        mallar.FieldByName(QStringLiteral("EXTERNID")).SetAsString(externId.toUpper());
        // Rows are numbered in the order the user gave them, so they come back and run in that
        // order; the template's old rows are deleted before these are written.
        int radnummer = 0;
        for (const TEditMallForm::Row& row : rows) {
            rader.Append();
            rader.FieldByName(QStringLiteral("RADNUMMER")).SetAsInteger(++radnummer);
            rader.FieldByName(QStringLiteral("KONTO")).SetAsString(row.Konto);
            rader.FieldByName(QStringLiteral("OBJEKT1")).SetAsString(row.Objekt1);
            rader.FieldByName(QStringLiteral("OBJEKT2")).SetAsString(row.Objekt2);
            rader.FieldByName(QStringLiteral("FORMEL")).SetAsString(row.Formel);
            // Posting the row runs the hook from Initiera, which gives a new template its
            // temporary key and copies it to the row. The template is posted last; by then it has
            // its key, and its own hook changes nothing.
            rader.Post();
        }
        mallar.Post();
    } catch (...) {
        // Old rows may already be deleted and some new ones written, so the page counts as changed
        // even though the call failed.
        startEdit();
        throw;
    }
    startEdit();
}

void TFramePropMallar::EditTemplate(bool change)
{
    TvbnData* data = DataModule();
    if (!data)
        return;
    db::ClientDataSet& mallar = Mallar();
    if (change && (!mallar.Active() || mallar.IsEmpty()))
        return;
    TEditMallForm editor(*data, this);
    if (change) {
        editor.eNamn->setText(mallar.FieldByName(QStringLiteral("BENAMNING")).AsString());
        editor.eBeskrivning->setPlainText(mallar.FieldByName(QStringLiteral("BESKRIVNING")).AsString());
        // Carried through the editor so that StoreTemplate, which always writes EXTERNID, does not
        // blank it on a changed template.
        editor.ExternId = mallar.FieldByName(QStringLiteral("EXTERNID")).AsString().toUpper();
        db::ClientDataSet& rader = MallRader();
        QList<TEditMallForm::Row> rows;
        for (rader.First(); !rader.Eof(); rader.Next())
            rows.append({rader.FieldByName(QStringLiteral("KONTO")).AsString(), rader.FieldByName(QStringLiteral("OBJEKT1")).AsString(),
                         rader.FieldByName(QStringLiteral("OBJEKT2")).AsString(), rader.FieldByName(QStringLiteral("FORMEL")).AsString()});
        editor.SetRows(rows);
    }
    if (editor.eNamn->text().trimmed().isEmpty())
        editor.eNamn->setFocus();
    else
        editor.cxgRader->setFocus();
    if (RunEditor(editor) != QDialog::Accepted)
        return;
    StoreTemplate(change, editor.eNamn->text(), editor.eBeskrivning->toPlainText(), editor.ExternId, editor.Rows());
}

void TFramePropMallar::DeleteTemplate()
{
    db::ClientDataSet& mallar = Mallar();
    if (!mallar.Active() || mallar.IsEmpty())
        return;
    if (!Confirm(QStringLiteral("Radera konteringsmallen %1?").arg(mallar.FieldByName(QStringLiteral("BENAMNING")).AsString())))
        return;
    // The deletion is local until Spara applies it.
    mallar.Delete();
    startEdit();
}

bool TFramePropMallar::Spara()
{
    TvbnData* data = DataModule();
    if (!data)
        return false;
    db::ClientDataSet& mallar = Mallar();
    db::ClientDataSet& rader = MallRader();
    mallar.CheckBrowseMode();
    // The numbers handed out by this save, with the temporary key each replaced.
    QList<std::pair<int, int>> numbered;
    // Moves a template and its rows from one key to another, in either direction. A key that is
    // not found is ignored.
    auto renumber = [&](int from, int to) {
        if (!mallar.Locate(QStringLiteral("NUMMER"), from))
            return;
        mallar.Edit();
        // The template's key must change before its rows are posted: their BeforePost hook copies
        // MALL from the template, so the old key would be written back otherwise.
        mallar.FieldByName(QStringLiteral("NUMMER")).SetAsInteger(to);
        for (rader.First(); !rader.Eof(); rader.Next()) {
            rader.Edit();
            rader.FieldByName(QStringLiteral("MALL")).SetAsInteger(to);
            rader.Post();
        }
        mallar.Post();
    };
    try {
        // Declared inside the try block, so it is destroyed before the handler below runs, and the
        // keys are put back only once the unit has ended.
        server::UnitOfWork work(data->sqlcDataSnap.methods());
        mallar.DisableControls();
        try {
            // The keys are collected first because renumber moves the cursor and edits the very
            // field the walk tests. With templates 4, -1 and -2 the list is -1, -2; if the series
            // gives 12 and 13, numbered ends up as (12, -1) and (13, -2).
            QList<int> temporary;
            for (mallar.First(); !mallar.Eof(); mallar.Next())
                if (mallar.FieldByName(QStringLiteral("NUMMER")).AsInteger() < 0)
                    temporary << mallar.FieldByName(QStringLiteral("NUMMER")).AsInteger();
            for (int temp : temporary) {
                const int number = data->GetNextNumber(QStringLiteral("MALLAR"));
                renumber(temp, number);
                numbered.append({number, temp});
            }
        } catch (...) {
            // Enabled again on the failing path too, or the list would stay frozen.
            mallar.EnableControls();
            throw;
        }
        mallar.EnableControls();
        work.apply(mallar, QStringLiteral("konteringsmallarna"));
        work.commit();
    } catch (...) {
        // The numbers went back to the series with the rollback: the templates keep their
        // temporary keys, so that the next save draws numbers again.
        for (const auto& [number, temp] : numbered) {
            // Each template is handled on its own, so one failure is logged without stopping the
            // others or replacing the exception that made the save fail, which is rethrown below.
            try {
                renumber(number, temp);
            } catch (...) {
                diag::caught(QStringLiteral("En konteringsmall kunde inte få tillbaka sitt tillfälliga nummer"));
            }
        }
        throw;
    }
    // Reached only after the commit; a failed save leaves the page in edit.
    m_inEdit = false;
    TFramePropGrund::Spara();
    UpdateActions();
    return true;
}

void TFramePropMallar::Avbryt()
{
    TFramePropGrund::Avbryt();
    m_inEdit = false;
    // Local changes are dropped before refresh closes and reopens the list, which then shows the
    // stored templates.
    Mallar().CancelUpdates();
    refresh();
    UpdateActions();
}

void RegisterPropMallar()
{
    RegisterPage(QStringLiteral("TFramePropMallar"), [](QWidget* parent, TvbnData* data) { return new TFramePropMallar(parent, data); });
}

} // namespace norvika::admin
