/*
 * Lets the user pick one company from a server-fed list and hands its GUID to the data module.
 * Install stores a callback there; when it runs, it builds the dialog, and showing it makes
 * FormShow reopen cdsCompanies, with beforeOpen choosing the query for the user and afterOpen the
 * order. The grid, the search box and the OK button share one state, the dataset's cursor: m_model
 * ties the grid's selection to it, Search moves it, and RowSelected and ChosenGuid read it.
 */
#include "CtrSelectCompanyF.h"

#include "Funkp.h"
#include "db/DataSetModel.h"
#include "vbnDataM.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace norvika::data {

namespace {

// Draws the row under the dataset's cursor in bold.
class FocusedRowBold : public QStyledItemDelegate {
public:
    FocusedRowBold(db::DataSetModel* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base class fills the option from the model first; a bold font set before that call
        // could be overwritten by it.
        QStyledItemDelegate::initStyleOption(option, index);
        // Compares with the model's current row and not the view's selection, so the bold row is
        // the one ChosenGuid would return.
        if (index.row() == m_model->currentRow())
            option->font.setBold(true);
    }

private:
    db::DataSetModel* m_model;
};

} // namespace

TCtrlSelectCompanyForm::TCtrlSelectCompanyForm(TvbnData& data, QWidget* owner)
    : QDialog(owner), m_data(data)
{
    setObjectName(QStringLiteral("CtrlSelectCompanyForm"));
    setWindowTitle(QStringLiteral("Välj företag"));
    resize(420, 460);

    cdsCompanies.setObjectName(QStringLiteral("cdsCompanies"));
    cdsCompaniesGUID = &cdsCompanies.AddField(QStringLiteral("GUID"), db::FieldType::String, 100);
    cdsCompaniesNAME = &cdsCompanies.AddField(QStringLiteral("NAME"), db::FieldType::String, 30);
    cdsCompanies.AddField(QStringLiteral("DATABAS"), db::FieldType::String, 30);
    cdsCompanies.AddField(QStringLiteral("EXTRA1"), db::FieldType::String, 128);
    cdsCompanies.AddField(QStringLiteral("ERPSYSTEM"), db::FieldType::Integer);
    cdsCompaniesNAME->SetDisplayLabel(QStringLiteral("Namn"));
    for (int i = 0; i < cdsCompanies.FieldCount(); ++i)
        cdsCompanies.Fields(i).SetVisible(&cdsCompanies.Fields(i) == cdsCompaniesNAME);
    cdsCompanies.SetReadOnly(true);
    cdsCompanies.SetProviderName(QStringLiteral("dspCompanies"));
    cdsCompanies.SetRemoteServer(&m_data.dspcNorvika);
    cdsCompanies.BeforeOpen = [this](db::ClientDataSet& ds) { beforeOpen(ds); };
    cdsCompanies.AfterOpen = [this](db::ClientDataSet& ds) { afterOpen(ds); };

    auto* lSok = new QLabel(QStringLiteral("S&ök:"), this);
    eSok = new QLineEdit(this);
    eSok->setObjectName(QStringLiteral("eSok"));
    lSok->setBuddy(eSok);
    eSok->installEventFilter(this);
    // textEdited comes from the user's typing and not from setText, so filling the box from code
    // starts no search.
    connect(eSok, &QLineEdit::textEdited, this, [this](const QString& text) { Search(text); });

    m_model = new db::DataSetModel(&cdsCompanies, this);
    cxGrid = new QTableView(this);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    cxGrid->setModel(m_model);
    cxGrid->setItemDelegate(new FocusedRowBold(m_model, cxGrid));
    cxGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid->verticalHeader()->hide();
    cxGrid->horizontalHeader()->setStretchLastSection(true);
    cxGrid->setSortingEnabled(false);
    m_model->bindSelection(cxGrid->selectionModel());
    // The whole viewport is repainted because a cursor move changes two rows: the old one loses
    // its bold font and the new one gains it.
    connect(m_model, &db::DataSetModel::currentRowChanged, this, [this] {
        cxGrid->viewport()->update();
        updateOk();
    });
    // A model reset can leave the list without a row, or give it its first one, so OK is worked
    // out again here as well.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TCtrlSelectCompanyForm::updateOk);
    connect(cxGrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && RowSelected())
            accept();
    });

    bOk = new QPushButton(QStringLiteral("&OK"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    connect(bOk, &QPushButton::clicked, this, [this] {
        if (RowSelected())
            accept();
    });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);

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

    InitForm(this, &m_data.dspcNorvika);
    updateOk();
}

// The dataset is a member and would be destroyed before QObject deletes the dialog's children.
// Deleting the view and then the model here keeps both from outliving it; the view also takes its
// delegate along, which holds a pointer to the model.
TCtrlSelectCompanyForm::~TCtrlSelectCompanyForm()
{
    // The model and the view go before the dataset they show.
    delete cxGrid;
    delete m_model;
}

void TCtrlSelectCompanyForm::beforeOpen(db::ClientDataSet& ds)
{
    // Both branches set the command text, since the same dataset is reopened at each show and
    // would otherwise keep the text of the previous open. Only the second branch binds UserId.
    if (fb::isSysDba(m_data.UserInformation.UserId.trimmed())) {
        ds.SetCommandText(QStringLiteral("SELECT * FROM companies "));
    } else {
        ds.SetCommandText(QString());
        ds.Params().ParamByName(QStringLiteral("UserId")).SetAsString(m_data.UserInformation.UserId);
    }
}

void TCtrlSelectCompanyForm::afterOpen(db::ClientDataSet& ds)
{
    // The list is shown by name, whatever order the text of the query gave.
    ds.SetIndexName(QStringLiteral("A_NAME"));
    // Repeats the constructor's choice of visible field after each open, so that the grid still
    // shows the name alone.
    for (int i = 0; i < ds.FieldCount(); ++i)
        ds.Fields(i).SetVisible(&ds.Fields(i) == cdsCompaniesNAME);
}

void TCtrlSelectCompanyForm::FormShow()
{
    // Closing first makes Open read the companies again and run beforeOpen with the user signed in
    // now.
    cdsCompanies.Close();
    cdsCompanies.Open();
    if (!cdsCompanies.Locate(QStringLiteral("NAME"), m_data.UserInformation.CompanyName))
        cdsCompanies.First();
    // An empty list has no row to select, and OK then stays disabled.
    if (RowSelected())
        cxGrid->selectRow(m_model->currentRow());
    cxGrid->setFocus();
    updateOk();
}

bool TCtrlSelectCompanyForm::Search(const QString& text)
{
    // A blank text leaves the cursor where it is, so clearing the search box does not lose the row
    // found last.
    if (!cdsCompanies.Active() || text.trimmed().isEmpty())
        return false;
    // The cursor goes to the first row before the scan, so a search without a hit ends there and
    // not on the earlier choice. With the rows Alfa, Fabrik and Zabo, "ab" stops at row 1, Fabrik;
    // "x" leaves the cursor on Alfa.
    cdsCompanies.First();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->index(row, 0).data().toString().contains(text, Qt::CaseInsensitive)) {
            m_model->setCurrentRow(row);
            cxGrid->scrollTo(m_model->index(row, 0));
            return true;
        }
    }
    return false;
}

bool TCtrlSelectCompanyForm::RowSelected() const
{
    // Record numbers count from 1, so 0 or less means that the cursor is on no row.
    return cdsCompanies.Active() && !cdsCompanies.IsEmpty() && cdsCompanies.RecNo() > 0;
}

QString TCtrlSelectCompanyForm::ChosenGuid() const
{
    return RowSelected() ? cdsCompaniesGUID->AsString() : QString();
}

void TCtrlSelectCompanyForm::updateOk()
{
    bOk->setEnabled(RowSelected());
}

void TCtrlSelectCompanyForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs on each show event and not in the constructor, so the list is as fresh as the moment
    // the dialog appears.
    FormShow();
}

bool TCtrlSelectCompanyForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == eSok && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out because arrow keys may carry it. Down alone or from the
        // keypad moves to the grid, while Shift+Down keeps its modifier and goes on to the edit
        // box.
        if (key->key() == Qt::Key_Down && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            cxGrid->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TCtrlSelectCompanyForm::Install(TvbnData& data, QWidget* owner)
{
    // The callback can outlive the owner. QPointer turns null when the widget is destroyed, and
    // the dialog then opens without a parent instead of using a dangling pointer.
    QPointer<QWidget> parent(owner);
    data.ChooseCompany = [parent](TvbnData& d, QString& companyGuid) {
        // The dialog lives on the stack for one call, so the GUID must be copied out before the
        // return. Cancelling leaves companyGuid untouched; a chosen row with a blank GUID counts
        // as no choice.
        TCtrlSelectCompanyForm form(d, parent.data());
        if (form.exec() != QDialog::Accepted)
            return false;
        companyGuid = form.ChosenGuid();
        return !companyGuid.isEmpty();
    };
}

} // namespace norvika::data
