#include "PropMallarFrame.h"

#include "ControlPanelF.h"
#include "ErpSys.h"
#include "ImportMallarF.h"
#include "Funkp.h"
#include "Msgdlg.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "appserver/UnitOfWork.h"
#include "db/DataSetModel.h"

#include <QAction>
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
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace norvika::admin {

using data::TvbnData;

namespace {

bool isVariable(const QString& text)
{
    const QString t = text.trimmed();
    return t.size() >= 2 && t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}'));
}

// The account and object cells upper-case what is typed; the account and formula cells offer the
// variables in their context menu.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(TEditMallForm* form, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_form(form)
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto* editor = qobject_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
        if (!editor)
            return QStyledItemDelegate::createEditor(parent, option, index);
        const int column = index.column();
        if (column != TEditMallForm::colFormel) {
            editor->setMaxLength(16);
            QObject::connect(editor, &QLineEdit::textEdited, editor, [editor] {
                const int cursor = editor->cursorPosition();
                editor->setText(editor->text().toUpper());
                editor->setCursorPosition(cursor);
            });
        } else {
            editor->setMaxLength(256);
        }
        if (column == TEditMallForm::colKonto || column == TEditMallForm::colFormel) {
            editor->setContextMenuPolicy(Qt::CustomContextMenu);
            TEditMallForm* form = m_form;
            QObject::connect(editor, &QWidget::customContextMenuRequested, editor, [form, editor, column](const QPoint& at) {
                QMenu menu(editor);
                const QStringList names = column == TEditMallForm::colFormel
                    ? QStringList{QStringLiteral("Total"), QStringLiteral("Moms"), QStringLiteral("Netto")}
                    : QStringList{QStringLiteral("Kost.Konto")};
                const QStringList hints{QStringLiteral("Fakturans totalbelopp"), QStringLiteral("Angiven moms"), QStringLiteral("Total-Moms")};
                for (int i = 0; i < names.size(); ++i) {
                    QAction* a = menu.addAction(names[i]);
                    if (column == TEditMallForm::colFormel)
                        a->setToolTip(hints.value(i));
                }
                menu.setToolTipsVisible(true);
                if (QAction* chosen = menu.exec(editor->mapToGlobal(at))) {
                    const int start = editor->hasSelectedText() ? editor->selectionStart() : editor->cursorPosition();
                    const int length = editor->hasSelectedText() ? editor->selectedText().size() : 0;
                    editor->setText(TEditMallForm::InsertVariable(editor->text(), start, length, chosen->text()));
                }
                Q_UNUSED(form);
            });
        }
        return editor;
    }

private:
    TEditMallForm* m_form;
};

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
    eNamn->setMaxLength(30);
    eBeskrivning = new QPlainTextEdit(this);
    eBeskrivning->setMaximumHeight(70);
    form->addRow(QStringLiteral("Namn:"), eNamn);
    form->addRow(QStringLiteral("Beskrivning:"), eBeskrivning);
    layout->addLayout(form);

    cxgRader = new QTableWidget(0, ColumnCount, this);
    cxgRader->setObjectName(QStringLiteral("cxgRader"));
    erp::TErpSys* erp = data.ErpSystem;
    cxgRader->setHorizontalHeaderLabels({QStringLiteral("Konto"),
                                         erp && !erp->Objekt1.Name.isEmpty() ? erp->Objekt1.Name : QStringLiteral("Objekt 1"),
                                         erp && !erp->Objekt2.Name.isEmpty() ? erp->Objekt2.Name : QStringLiteral("Objekt 2"),
                                         QStringLiteral("Formel")});
    cxgRader->horizontalHeader()->setStretchLastSection(true);
    cxgRader->setItemDelegate(new CellDelegate(this, cxgRader));
    layout->addWidget(cxgRader, 1);
    connect(cxgRader, &QTableWidget::cellChanged, this, [this](int row, int) {
        if (!m_filling)
            markRow(row);
    });

    auto* buttons = new QHBoxLayout;
    auto* bNyRad = new QPushButton(QStringLiteral("Ny rad"), this);
    auto* bTaBort = new QPushButton(QStringLiteral("Ta bort rad"), this);
    connect(bNyRad, &QPushButton::clicked, this, [this] {
        AddRow({});
        cxgRader->setCurrentCell(cxgRader->rowCount() - 1, colKonto);
        cxgRader->editItem(cxgRader->currentItem());
    });
    connect(bTaBort, &QPushButton::clicked, this, [this] {
        if (cxgRader->currentRow() >= 0)
            cxgRader->removeRow(cxgRader->currentRow());
    });
    buttons->addWidget(bNyRad);
    buttons->addWidget(bTaBort);
    buttons->addStretch();
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    connect(bOk, &QPushButton::clicked, this, [this] {
        if (TryOk())
            accept();
    });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);

    // The chart of accounts of the years that cover today.
    cdsCheckKonto.setObjectName(QStringLiteral("cdsCheckKonto"));
    cdsCheckKonto.SetProviderName(QStringLiteral("dspCheckKonto"));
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

TEditMallForm::~TEditMallForm() = default;

QList<TEditMallForm::Row> TEditMallForm::Rows() const
{
    QList<Row> rows;
    auto text = [this](int r, int c) {
        const QTableWidgetItem* item = cxgRader->item(r, c);
        return item ? item->text() : QString();
    };
    for (int r = 0; r < cxgRader->rowCount(); ++r)
        rows.append({text(r, colKonto), text(r, colObjekt1), text(r, colObjekt2), text(r, colFormel)});
    return rows;
}

void TEditMallForm::AddRow(const Row& row)
{
    m_filling = true;
    const int r = cxgRader->rowCount();
    cxgRader->insertRow(r);
    const QString values[] = {row.Konto, row.Objekt1, row.Objekt2, row.Formel};
    for (int c = 0; c < ColumnCount; ++c)
        cxgRader->setItem(r, c, new QTableWidgetItem(values[c]));
    m_filling = false;
    markRow(r);
}

void TEditMallForm::SetRows(const QList<Row>& rows)
{
    cxgRader->setRowCount(0);
    for (const Row& row : rows)
        AddRow(row);
}

bool TEditMallForm::CellValid(int row, int column) const
{
    const QTableWidgetItem* item = cxgRader->item(row, column);
    const QString text = item ? item->text() : QString();
    switch (column) {
    case colKonto:
        if (isVariable(text))
            return true;
        return !text.trimmed().isEmpty() && cdsCheckKonto.Active()
            && const_cast<db::ClientDataSet&>(cdsCheckKonto).Locate(QStringLiteral("NUMMER"), text.trimmed());
    case colObjekt1:
    case colObjekt2:
        return data::IsValidObjekt(text, column == colObjekt1 ? 1 : 2, QDate::currentDate());
    case colFormel:
        return data::IsValidExpression(text);
    default:
        return true;
    }
}

bool TEditMallForm::RowsValid() const
{
    for (int r = 0; r < cxgRader->rowCount(); ++r)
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

QString TEditMallForm::InsertVariable(const QString& text, int selectionStart, int selectionLength, const QString& name)
{
    const int start = std::clamp(selectionStart, 0, int(text.size()));
    const int end = std::clamp(start + selectionLength, start, int(text.size()));
    return text.left(start) + QStringLiteral("{%1}").arg(name) + text.mid(end);
}

void TEditMallForm::markRow(int row)
{
    m_filling = true;
    for (int c = 0; c < ColumnCount; ++c) {
        QTableWidgetItem* item = cxgRader->item(row, c);
        if (!item)
            continue;
        const bool valid = CellValid(row, c);
        item->setForeground(valid ? QBrush() : QBrush(Qt::red));
        item->setBackground(valid ? QBrush() : QBrush(QColor(255, 230, 230)));
    }
    m_filling = false;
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
    auto guarded = [this](const std::function<void()>& f) {
        return [this, f] {
            try {
                f();
            } catch (const std::exception& e) {
                data::ShowErrorMsg(shared::MessageOf(e));
            }
            UpdateActions();
        };
    };
    connect(aNy, &QAction::triggered, this, guarded([this] { EditTemplate(false); }));
    connect(aChange, &QAction::triggered, this, guarded([this] { EditTemplate(true); }));
    connect(aDelete, &QAction::triggered, this, guarded([this] { DeleteTemplate(); }));
    connect(aImport, &QAction::triggered, this, guarded([this] {
        if (OnImport)
            OnImport(*this);
    }));
    connect(cxgMallar, &QAbstractItemView::doubleClicked, this, guarded([this] {
        if (aChange->isEnabled())
            EditTemplate(true);
    }));
}

TFramePropMallar::~TFramePropMallar() = default;

db::ClientDataSet& TFramePropMallar::Mallar() const
{
    TvbnData* data = DataModule();
    if (!data)
        throw shared::EmyException(QStringLiteral("Ingen databas är öppen."));
    return data->cdsMallar;
}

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
    if (int c = model->columnOf(QStringLiteral("EXTERNID")); c >= 0)
        cxgMallar->horizontalHeader()->moveSection(cxgMallar->horizontalHeader()->visualIndex(c), 0);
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
    const bool hasRows = DataModule() && Mallar().Active() && !Mallar().IsEmpty();
    aNy->setEnabled(true);
    aImport->setEnabled(true);
    aChange->setEnabled(hasRows);
    aDelete->setEnabled(hasRows);
}

void TFramePropMallar::startEdit()
{
    if (!m_inEdit) {
        m_inEdit = true;
        DoEditEvent(true);
    }
}

void TFramePropMallar::StoreTemplate(bool change, const QString& namn, const QString& beskrivning, const QString& externId,
                                     const QList<TEditMallForm::Row>& rows)
{
    db::ClientDataSet& mallar = Mallar();
    db::ClientDataSet& rader = MallRader();
    if (change) {
        mallar.Edit();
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
            rader.Post();
        }
        mallar.Post();
    } catch (...) {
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
    auto renumber = [&](int from, int to) {
        if (!mallar.Locate(QStringLiteral("NUMMER"), from))
            return;
        mallar.Edit();
        mallar.FieldByName(QStringLiteral("NUMMER")).SetAsInteger(to);
        for (rader.First(); !rader.Eof(); rader.Next()) {
            rader.Edit();
            rader.FieldByName(QStringLiteral("MALL")).SetAsInteger(to);
            rader.Post();
        }
        mallar.Post();
    };
    try {
        server::UnitOfWork work(data->sqlcDataSnap.methods());
        mallar.DisableControls();
        try {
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
            try {
                renumber(number, temp);
            } catch (...) {
            }
        }
        throw;
    }
    m_inEdit = false;
    TFramePropGrund::Spara();
    UpdateActions();
    return true;
}

void TFramePropMallar::Avbryt()
{
    TFramePropGrund::Avbryt();
    m_inEdit = false;
    Mallar().CancelUpdates();
    refresh();
    UpdateActions();
}

void RegisterPropMallar()
{
    RegisterPage(QStringLiteral("TFramePropMallar"), [](QWidget* parent, TvbnData* data) { return new TFramePropMallar(parent, data); });
}

} // namespace norvika::admin
