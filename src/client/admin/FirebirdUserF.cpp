/*
 * Shows the Firebird logins that are not yet users of the company and lets one or more be picked.
 * LoadLogins fetches the logins, leaves out those found in dsFilter and fills cdsUsers, an
 * in-memory data set that m_model presents to the grid. dsFilter must be set before the dialog is
 * first shown, as the first show triggers the load. The search box, the corner button and the two
 * menu actions all work on the grid's selection, and SelectedLogins reads the result from it.
 */
#include "FirebirdUserF.h"

#include "Funkp.h"
#include "HourGlass.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "appserver/ServerMethods.h"
#include "db/DataSetModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QVBoxLayout>

namespace norvika::admin {

namespace {

QString trimmedText(const db::ClientDataSet& ds, const char* field)
{
    return ds.FieldByName(QLatin1String(field)).AsString().trimmed();
}

} // namespace

TFirebirdUserForm::TFirebirdUserForm(data::TvbnData& data, QWidget* owner) : QDialog(owner), m_data(data)
{
    setObjectName(QStringLiteral("FirebirdUserForm"));
    setWindowTitle(QStringLiteral("Användare i Firebird"));

    cdsUsers.setObjectName(QStringLiteral("cdsUsers"));
    cdsUsers.AddField(QStringLiteral("USER_NAME"), db::FieldType::String, 31).SetDisplayLabel(QStringLiteral("Användare"));
    cdsUsers.AddField(QStringLiteral("Namn"), db::FieldType::String, 40, db::FieldKind::InternalCalc).SetDisplayLabel(QStringLiteral("Namn"));
    cdsUsers.AddField(QStringLiteral("INLOGGAD"), db::FieldType::Boolean).SetDisplayLabel(QStringLiteral("Inloggad"));
    // The name parts are stored for OnCalcFields to read and are not meant as columns of their
    // own.
    for (const char* name : {"FIRST_NAME", "MIDDLE_NAME", "LAST_NAME"})
        cdsUsers.AddField(QLatin1String(name), db::FieldType::String, 96).SetVisible(false);
    // "Anna", "" and "Berg" join to "Anna  Berg" with two spaces, which simplified() reduces to
    // one. The cut at 40 matches the size given to the Namn field, and three empty parts give an
    // empty name.
    cdsUsers.OnCalcFields = [](db::ClientDataSet& ds) {
        const QString namn = QStringList{trimmedText(ds, "FIRST_NAME"), trimmedText(ds, "MIDDLE_NAME"), trimmedText(ds, "LAST_NAME")}
                                 .join(QLatin1Char(' '))
                                 .simplified();
        ds.FieldByName(QStringLiteral("Namn")).SetAsString(namn.left(40));
    };
    // Leaves out the SYSDBA login whatever its case, so "sysdba" is filtered too.
    cdsUsers.OnFilterRecord = [](db::ClientDataSet& ds, bool& accept) {
        accept = trimmedText(ds, "USER_NAME").compare(u"SYSDBA", Qt::CaseInsensitive) != 0;
    };
    cdsUsers.CreateDataSet();
    cdsUsers.SetIndexFieldNames(QStringLiteral("USER_NAME"));
    cdsUsers.SetFiltered(true);

    eSok = new QLineEdit(this);
    eSok->setObjectName(QStringLiteral("eSok"));
    auto* lSok = new QLabel(QStringLiteral("&Sök:"), this);
    lSok->setBuddy(eSok);
    cxGrid = new QTableView(this);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_model = new db::DataSetModel(this);
    m_model->setDataSet(&cdsUsers);
    cxGrid->setModel(m_model);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const db::Field* f = m_model->fieldAt(c);
        // Hides a column without a field and the name parts: FIRST_NAME ends in "_NAME" and goes,
        // while USER_NAME is excepted by name. Namn and INLOGGAD do not have the ending and stay.
        cxGrid->setColumnHidden(c, !f || (f->FieldName().endsWith(QLatin1String("_NAME")) && f->FieldName() != QLatin1String("USER_NAME")));
    }
    cxGrid->horizontalHeader()->setStretchLastSection(true);

    aAlla = new QAction(QStringLiteral("&Alla"), this);
    aAlla->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // Limits Ctrl+A to the grid and its children, so in the search box the keys still select the
    // typed text.
    aAlla->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    aIngen = new QAction(QStringLiteral("&Ingen"), this);
    cxGrid->addAction(aAlla);
    cxGrid->addAction(aIngen);
    connect(aAlla, &QAction::triggered, this, [this] { SelectAll(); });
    connect(aIngen, &QAction::triggered, this, [this] { SelectNone(); });
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would be to the old one.
    connect(cxGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });
    connect(cxGrid, &QTableView::doubleClicked, this, &QDialog::accept);
    // The header cell of the row indicators toggles between all and none.
    if (auto* corner = cxGrid->findChild<QAbstractButton*>()) {
        // QTableView connects its corner button to selectAll. That connection is dropped first, or
        // a click would run both it and the toggle.
        corner->disconnect();
        connect(corner, &QAbstractButton::clicked, this, [this] { IndicatorHeaderClick(); });
        corner->setToolTip(QStringLiteral("Markera alla / ingen"));
        corner->installEventFilter(this);
        m_corner = corner;
    }

    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited comes from typing and not from setText, so writing the upper-case text back does
    // not start the handler again. setText moves the cursor to the end, hence the saved position:
    // without it, typing in the middle of a word would jump.
    connect(eSok, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const int at = eSok->cursorPosition();
        eSok->setText(typed.toUpper());
        eSok->setCursorPosition(at);
        Search(eSok->text());
    });

    auto* search = new QHBoxLayout;
    search->addWidget(lSok);
    search->addWidget(eSok, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(cxGrid, 1);
    layout->addLayout(buttons);
    resize(520, 420);
    updateActions();
}

// The model is a child of the dialog and is deleted after the dialog's own members, so it must let
// go of cdsUsers while that still exists.
TFirebirdUserForm::~TFirebirdUserForm()
{
    m_model->setDataSet(nullptr);
    cdsUsers.OnCalcFields = nullptr;
    cdsUsers.OnFilterRecord = nullptr;
}

void TFirebirdUserForm::LoadLogins()
{
    // Tested before anything is changed, so a call without dsFilter leaves the current list as it
    // was.
    if (!dsFilter)
        throw shared::EmyException(QStringLiteral("DataSet i dsFiler inte satt i koden!"));
    data::HourGlass hourGlass;
    // The grid is detached while the rows are replaced, so it does not follow each single change.
    // Emptying the data set first lets a repeated call start afresh.
    m_model->setDataSet(nullptr);
    cdsUsers.EmptyDataSet();
    // The destructor reattaches the grid on the normal way out and also when ListLogins throws;
    // the list is then empty but the dialog still works. It starts on the first row with nothing
    // selected.
    struct Restore {
        TFirebirdUserForm& form;
        ~Restore()
        {
            form.cdsUsers.First();
            form.m_model->setDataSet(&form.cdsUsers);
            form.m_model->bindSelection(form.cxGrid->selectionModel());
            form.cxGrid->clearSelection();
            form.cxGrid->resizeColumnsToContents();
            form.updateActions();
        }
    } restore{*this};

    const db::DataPacket logins = m_data.sqlcDataSnap.methods().ListLogins(m_data.UserInformation.SysDba);
    // The company's users, compared without regard to case.
    QStringList inCompany;
    // Without a USERID field the list stays empty and no login is left out on account of the
    // company.
    if (const db::Field* userId = dsFilter->FindField(QStringLiteral("USERID"))) {
        for (int row = 0; row < dsFilter->RecordCount(); ++row)
            inCompany << dsFilter->viewValue(row, *userId).toString().trimmed().toUpper();
    }
    for (const QVariantList& login : logins.rows) {
        const QString name = login.value(0).toString().trimmed();
        // Both sides are trimmed and upper-cased, so a USERID of "anna " excludes the login
        // "Anna". Logins without a name are skipped.
        if (name.isEmpty() || inCompany.contains(name.toUpper()))
            continue;
        cdsUsers.Append();
        cdsUsers.FieldByName(QStringLiteral("USER_NAME")).SetAsString(name);
        // The columns of a login are read by position: 0 the login name, 1 to 3 the name parts, 4
        // the logged-in mark. value() gives an empty QVariant past the end, so a short row yields
        // empty texts and false.
        cdsUsers.FieldByName(QStringLiteral("FIRST_NAME")).SetAsString(login.value(1).toString());
        cdsUsers.FieldByName(QStringLiteral("MIDDLE_NAME")).SetAsString(login.value(2).toString());
        cdsUsers.FieldByName(QStringLiteral("LAST_NAME")).SetAsString(login.value(3).toString());
        cdsUsers.FieldByName(QStringLiteral("INLOGGAD")).SetAsBoolean(login.value(4).toBool());
        cdsUsers.Post();
    }
}

bool TFirebirdUserForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_corner && event->type() == QEvent::Paint) {
        // The table's own corner paints a bare header cell: the same cell with the check image.
        QPainter painter(m_corner);
        QStyleOptionHeader option;
        option.initFrom(m_corner);
        option.rect = m_corner->rect();
        option.position = QStyleOptionHeader::OnlyOneSection;
        option.icon = m_corner->style()->standardIcon(QStyle::SP_DialogApplyButton, nullptr, m_corner);
        option.iconAlignment = Qt::AlignCenter;
        // Gives the pressed look, which the option does not take from the button by itself.
        if (m_corner->isDown())
            option.state |= QStyle::State_Sunken;
        m_corner->style()->drawControl(QStyle::CE_Header, &option, &painter, m_corner);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFirebirdUserForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_loadedOnShow)
        return;
    // Set before the load, so a failed load is not tried again at the next show. The exception is
    // caught here because it must not pass out through Qt's event handling.
    m_loadedOnShow = true;
    try {
        LoadLogins();
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
    }
    eSok->setFocus();
}

QList<TFirebirdUserForm::Login> TFirebirdUserForm::SelectedLogins() const
{
    QList<int> rows;
    for (const QModelIndex& index : cxGrid->selectionModel()->selectedRows())
        rows << index.row();
    // selectedRows does not promise row order. Rows 5 and 2, picked in that order, are returned as
    // 2 and 5, the order in the grid.
    std::sort(rows.begin(), rows.end());
    QList<Login> logins;
    const db::Field& userName = cdsUsers.FieldByName(QStringLiteral("USER_NAME"));
    const db::Field& namn = cdsUsers.FieldByName(QStringLiteral("Namn"));
    for (const int row : rows) {
        if (row < cdsUsers.RecordCount())
            logins << Login{cdsUsers.viewValue(row, userName).toString().trimmed(), cdsUsers.viewValue(row, namn).toString().trimmed()};
    }
    return logins;
}

int TFirebirdUserForm::SelectedCount() const
{
    return static_cast<int>(cxGrid->selectionModel()->selectedRows().size());
}

void TFirebirdUserForm::SelectAll()
{
    cxGrid->selectAll();
    updateActions();
}

void TFirebirdUserForm::SelectNone()
{
    cxGrid->clearSelection();
    updateActions();
}

// With two or more rows selected a click clears the selection; with none or one it selects all.
// updateActions uses the same limit for aIngen.
void TFirebirdUserForm::IndicatorHeaderClick()
{
    if (SelectedCount() > 1)
        SelectNone();
    else
        SelectAll();
}

// Jumps to the first login that begins with the text, in USER_NAME order: "AN" finds ANDERS before
// ANNA. A hit replaces a selection of several rows, while an empty text or no hit leaves the
// selection alone.
void TFirebirdUserForm::Search(const QString& text)
{
    if (text.trimmed().isEmpty() || cdsUsers.IsEmpty())
        return;
    const db::Field& userName = cdsUsers.FieldByName(QStringLiteral("USER_NAME"));
    for (int row = 0; row < cdsUsers.RecordCount(); ++row) {
        if (cdsUsers.viewValue(row, userName).toString().trimmed().startsWith(text.trimmed(), Qt::CaseInsensitive)) {
            const QModelIndex index = m_model->index(row, m_model->columnOf(QStringLiteral("USER_NAME")));
            cxGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            cxGrid->scrollTo(index);
            break;
        }
    }
    updateActions();
}

void TFirebirdUserForm::updateActions()
{
    aIngen->setEnabled(SelectedCount() > 1);
}

} // namespace norvika::admin
