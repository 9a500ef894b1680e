/*
 * Extends the common invoice list into a work list for imported invoices: it marks doubtful
 * fields, and saves, distributes or voids invoices. The constructor ties buttons and actions to
 * the methods and hangs the checks of Regler on the dataset's calculated fields, which the grid's
 * cell styles then read. Saving goes through the base class in every case; the TvingaStatus set
 * around that call is what keeps an invoice here. Settings are read before the list is refreshed,
 * and duplicates before each open.
 */
#include "ImportDbF.h"

#include "RunAction.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "KonteringFrame.h"
#include "MainF.h"
#include "Msgdlg.h"
#include "WaitF.h"
#include "vbFunc.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "grid/GridModel.h"

#include <QScopedValueRollback>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <memory>

namespace norvika::lists {

namespace {

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

// The warning column's two images: nothing, and the warning sign.
QList<QIcon> warningImages()
{
    // The order matters: the column's value picks an image by position, so false gives the empty
    // one and true the warning sign.
    QPixmap empty(16, 16);
    empty.fill(Qt::transparent);
    return {QIcon(empty), QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)};
}

const grid::CellStyle kError{false, QColor(Qt::red), {}};

} // namespace

TImportDBForm::TImportDBForm(data::TvbnData& data, QWidget* parent)
    : TMottagnaForm(data, parent), Import(data), Regler(data)
{
    setObjectName(QStringLiteral("ImportDBForm"));
    Import.Owner = this;
    cdsLista().SetProviderName(QStringLiteral("dspListaImport"));
    import::TImportDbList::AddFields(cdsLista());
    // The list's own calculated fields are filled first, then the import checks for the same row.
    // The date is taken anew on each call, so a form left open over midnight keeps up.
    cdsLista().OnCalcFields = [this](db::ClientDataSet& ds) {
        Lista().cdsListaCalcFields(ds);
        Regler.CalcFields(ds, Data().Now().date());
    };
    Import.Uppdatera = [this](bool alltidGamla) { Uppdatera(alltidGamla); };
    // The form's UppdateraAntal is set by its creator after construction, so it is looked up when
    // called and not copied here.
    Import.UppdateraAntal = [this] {
        if (UppdateraAntal)
            UppdateraAntal();
    };

    bImportera = new QPushButton(QStringLiteral("&Importera"), pListaTop);
    bImportera->setObjectName(QStringLiteral("bImportera"));
    connect(bImportera, &QPushButton::clicked, this, [this] { data::RunAction([this] { bImporteraClick(); }); });

    aSparaSpecial = new QAction(QStringLiteral("Spara"), this);
    aDistribueraEn = new QAction(QStringLiteral("Distribuera"), this);
    aDistribuera = new QAction(QStringLiteral("Distribuera"), this);
    aMakulera = new QAction(QStringLiteral("Makulera"), this);
    connect(aSparaSpecial, &QAction::triggered, this, [this] { aSparaExecute(); });
    connect(aDistribueraEn, &QAction::triggered, this, [this] { data::RunAction([this] { aDistribueraEnExecute(); }); });
    connect(aDistribuera, &QAction::triggered, this, [this] { data::RunAction([this] { aDistribueraExecute(); }); });
    connect(aMakulera, &QAction::triggered, this, [this] { data::RunAction([this] { aMakuleraExecute(); }); });

    bDistribuera = new QPushButton(QStringLiteral("Distribuera"), pListaTop);
    bDistribuera->setObjectName(QStringLiteral("bDistribuera"));
    connect(bDistribuera, &QPushButton::clicked, aDistribuera, &QAction::trigger);
    if (auto* top = qobject_cast<QHBoxLayout*>(pListaTop->layout())) {
        top->insertWidget(0, bImportera);
        top->insertWidget(1, bDistribuera);
    }
    bDistribueraEn = new QPushButton(QStringLiteral("Distribuera"), bSpara->parentWidget());
    bDistribueraEn->setObjectName(QStringLiteral("bDistribueraEn"));
    if (QLayout* l = bSpara->parentWidget()->layout())
        l->addWidget(bDistribueraEn);
    connect(bDistribueraEn, &QPushButton::clicked, aDistribueraEn, &QAction::trigger);

    pmLista->addSeparator();
    pmLista->addAction(aDistribuera);
    pmLista->addSeparator();
    pmLista->addAction(aMakulera);

    // The card's void button is shown in this list and voids the list's current invoice.
    FrameKontering1->bMakulera->show();
    connect(FrameKontering1->bMakulera, &QPushButton::clicked, this, [this] { data::RunAction([this] { MakuleraAktuell(); }); });
    FrameKontering1->SetHidergStatus(true);

    grid::DataGrid& g = *cxgLista;
    grid::GridColumn& varningar = g.addColumn(QStringLiteral("isImportFel"), QStringLiteral("Varningar"), 60);
    varningar.setImages(warningImages());
    varningar.setImageTexts({QString(), QStringLiteral("Ja")});
    // The handler already there is kept and called first; a failed check then replaces its whole
    // style, not just the colour.
    auto previous = g.model().OnGetCellStyle;
    g.model().OnGetCellStyle = [this, previous](int row, const grid::GridColumn& column, grid::CellStyle& style) {
        if (previous)
            previous(row, column, style);
        const db::ClientDataSet& ds = cdsLista();
        const QString name = column.fieldName();
        const auto value = [&](const char* field) { return ds.viewValue(row, F(ds, field)); };
        if (name == u"DATUM") {
            const QVariant s = value("stateDatum");
            if (s.isNull() || s.toInt() != 1)
                style = kError;
        } else if (name == u"LEVFAKTNR") {
            if (!value("isFaktNrCheck").toBool())
                style = kError;
        } else if (name == u"exmoms" || name == u"CMOMS" || name == u"CBELOPP") {
            // A negative amount is marked only when KREDIT is N: -125 turns red with "n ", but not
            // with another value. A null amount converts to 0 and stays unmarked.
            if (value("KREDIT").toString().trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0
                && value(name.toLatin1().constData()).toDouble() < 0)
                style = kError;
        }
    };
    connect(&g, &grid::DataGrid::selectionChanged, this, [this] { uppdateraImportActions(); });
    connect(&cdsLista(), &db::ClientDataSet::currentRowChanged, this, [this] { uppdateraImportActions(); });
    // Comes last because it ends in uppdateraImportActions, which uses the buttons and actions
    // created above. The base constructor could not have reached this override.
    Uppdatera(false);
}

TImportDBForm::~TImportDBForm() = default;

void TImportDBForm::cdsListaBeforeOpen(db::ClientDataSet& ds)
{
    // The provider name is set after the base call, so the import list is what gets opened
    // whatever the base chose. The duplicates are read before the rows arrive, so they are at hand
    // when the rows' fields are calculated.
    TMottagnaForm::cdsListaBeforeOpen(ds);
    ds.SetProviderName(QStringLiteral("dspListaImport"));
    Regler.ReadDuplicates();
}

void TImportDBForm::cdsListaAfterOpen(db::ClientDataSet& ds)
{
    TMottagnaForm::cdsListaAfterOpen(ds);
    if (grid::GridColumn* c = cxgLista->columnByField(QStringLiteral("DOKNR")))
        c->setVisible(true);
    for (const char* hidden : {"isepost", "noterat"})
        if (grid::GridColumn* c = cxgLista->columnByField(QString::fromLatin1(hidden)))
            c->setVisible(false);
}

void TImportDBForm::Uppdatera(bool AlltidGamla)
{
    // Read ahead of the base refresh, so that the rows are checked against the current settings.
    // OCRFilePath is then handed on, so the next import run uses the same path.
    Regler.ReadSettings();
    TMottagnaForm::Uppdatera(AlltidGamla);
    Import.OCRFilePath = Regler.OCRFilePath;
    data::RunAction([this] {
        // Closed first, as Open on an active dataset would not read it again.
        Data().cdsBetVillkor.Close();
        Data().cdsBetVillkor.Open();
    });
    gbPanelErp->hide();
    for (const char* hidden : {"isepost", "noterat"})
        if (grid::GridColumn* c = cxgLista->columnByField(QString::fromLatin1(hidden)))
            c->setVisible(false);
    uppdateraImportActions();
}

void TImportDBForm::uppdateraImportActions()
{
    // The list's actions follow the grid's selection, the card's follow the opened invoice.
    // Distribution from the card is off during editing, so pending changes must be saved or
    // dropped first.
    const bool selected = cxgLista->selectedCount() > 0;
    aDistribuera->setEnabled(selected);
    aMakulera->setEnabled(selected);
    bDistribuera->setEnabled(selected);
    const db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    const bool editing = head.Active() && (head.State() == db::DataSetState::Edit || head.State() == db::DataSetState::Insert);
    aDistribueraEn->setEnabled(head.Active() && !head.IsEmpty() && !editing);
    bDistribueraEn->setEnabled(aDistribueraEn->isEnabled());
}

void TImportDBForm::bImporteraClick()
{
    Import.bImporteraClick();
}

void TImportDBForm::aSparaExecute()
{
    // With DistrDirekt set, the card's save also distributes, so no status is forced.
    if (Regler.DistrDirekt) {
        TMottagnaForm::aSparaExecute();
        return;
    }
    // Kept in this list for this save only.
    Logic().TvingaStatus = data::psImporterad;
    // Clears the forced status also when the save throws; left in place, it would hold back the
    // next distribution, which saves through the same logic object.
    struct Reset {
        invoice::TViewLogic& l;
        ~Reset() { l.TvingaStatus = data::psUnkown; }
    } reset{Logic()};
    TMottagnaForm::aSparaExecute();
}

void TImportDBForm::aDistribueraEnExecute()
{
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    if (!head.Active() || head.IsEmpty())
        return;
    // Put in edit state so that an invoice nobody has changed is saved too. The base method is
    // named outright because this class's own aSparaExecute may force psImporterad and keep the
    // invoice here.
    data::EditIfBrowse(head);
    TMottagnaForm::aSparaExecute();
}

void TImportDBForm::aDistribueraExecute()
{
    const QList<int> rows = cxgLista->selectedRecords();
    if (rows.isEmpty()) {
        data::ShowErrorMsg(QStringLiteral("Inga fakturor markerade!"));
        return;
    }
    if (shared::MessageDlg(QStringLiteral("Distribuera markerade fakturor?"), shared::mtConfirmation, shared::mbYesNo, 0)
        != shared::mrYes)
        return;
    data::HourGlass hourglass;
    db::ClientDataSet& ds = cdsLista();
    QList<int> numbers;
    bool skipped = false;
    // Rows are turned into invoice numbers before anything is saved, so the later loop does not
    // depend on row positions. With three rows of which one lacks ATTEST2, numbers gets two and
    // skipped is set.
    for (int row : rows) {
        const QString a1 = ds.viewValue(row, F(ds, "ATTEST1")).toString().trimmed();
        const QString a2 = ds.viewValue(row, F(ds, "ATTEST2")).toString().trimmed();
        if (a1.isEmpty() || a2.isEmpty())
            skipped = true;
        else
            numbers << ds.viewValue(row, F(ds, "SYSTEMNR")).toInt();
    }
    // Yes abandons the whole distribution, also for the complete invoices; No goes on with those.
    if (skipped
        && shared::MessageDlg(QStringLiteral("Finns fakturor som inte kan distriberas!\r\nAvbryg importen?"), shared::mtConfirmation,
                              shared::mbYesNo, 0)
            == shared::mrYes)
        return;
    data::TWaitForm wait(this);
    wait.SetMeddelande(QStringLiteral("Distribuerar markerade fakturor"));
    wait.SetMax(static_cast<int>(numbers.size()));
    wait.show();
    for (int nr : numbers) {
        wait.StepIt();
        FrameKontering1->Logic().Open(nr);
        db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
        if (head.IsEmpty())
            continue;
        data::EditIfBrowse(head);
        TMottagnaForm::aSparaExecute();
    }
    wait.hide();
    if (UppdateraAntal)
        UppdateraAntal();
}

void TImportDBForm::makulera(const QList<int>& numbers)
{
    if (shared::MessageDlg(QStringLiteral("Makulera fakturan?"), shared::mtConfirmation, shared::mbYesNo, 0) != shared::mrYes)
        return;
    // Remembered before the reload, so that the same invoice can be found again afterwards.
    const int fokus = Lista().FokusSysNr();
    {
        // The block ends before VisaBilder, so Sparar has its old value and the controls are live
        // again by then. The guards also undo both if a voiding throws.
        QScopedValueRollback<bool> sparar(Logic().Sparar, true);
        data::HourGlass hourglass;
        db::ControlsDisabled frozen(cdsLista());
        for (int nr : numbers)
            Regler.SetMakulerad(nr);
        Lista().Las();
        Lista().Locate(fokus);
    }
    VisaBilder();
    uppdateraImportActions();
    if (UppdateraAntal)
        UppdateraAntal();
}

void TImportDBForm::aMakuleraExecute()
{
    const QList<int> rows = cxgLista->selectedRecords();
    if (rows.isEmpty())
        return;
    QList<int> numbers;
    for (int row : rows)
        numbers << cdsLista().viewValue(row, F(cdsLista(), "SYSTEMNR")).toInt();
    makulera(numbers);
}

void TImportDBForm::MakuleraAktuell()
{
    const int nr = Lista().FokusSysNr();
    if (nr > 0)
        makulera({nr});
}

namespace {

// Runs during static initialisation, before any form can exist. data::vbnData is therefore tested
// when the form is asked for, not here. The QPointer turns null when the main window is destroyed,
// so a late callback does nothing.
const bool s_registered = [] {
    main::RegisterListForm(QStringLiteral("pImporterat"), [](main::TMainForm& mainForm, QWidget* parent) -> QWidget* {
        if (!data::vbnData)
            return nullptr;
        auto* form = new TImportDBForm(*data::vbnData, parent);
        QPointer<main::TMainForm> window(&mainForm);
        form->UppdateraAntal = [window] {
            if (window)
                window->UppdateraAntal();
        };
        return form;
    });
    return true;
}();

} // namespace

} // namespace norvika::lists
