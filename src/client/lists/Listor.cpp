/*
 * Builds a family of invoice lists on one common form. The simple ones name a provider and hide a
 * column; others add a query of their own, a transfer to the accounting system or a read-back from
 * it. For those two runs the form collects invoice numbers, hands callbacks for progress and
 * questions to the run object, and shows the outcome afterwards. RegisterLists ties each form to
 * its page name while the program starts, and a form is created when its factory is called.
 */
#include "Listor.h"

#include "DistribueradeF.h"

#include "ErpSys.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "KonteringFrame.h"
#include "MainF.h"
#include "Msgdlg.h"
#include "WaitF.h"
#include "vbnDataM.h"

#include "appserver/InvoiceListSql.h"
#include "core/Settings.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

#include <memory>

namespace norvika::lists {

namespace {

void showFailure(const std::exception& e)
{
    shared::MessageDlg(QString::fromUtf8(e.what()), shared::mtError, {shared::mbOK}, 0);
}

void hideColumn(grid::DataGrid* g, const char* field)
{
    if (grid::GridColumn* c = g->columnByField(QString::fromLatin1(field)))
        c->setVisible(false);
}

// The progress window of a run, shown while it lives.
struct WaitWindow {
    // Null until Start and again after Stop, which is why the callbacks test it. They hold a
    // pointer to this WaitWindow, so it must stay in place for as long as a run can call them.
    std::unique_ptr<data::TWaitForm> form;
    TProgress progress(QWidget* owner, bool avbrytbar)
    {
        TProgress p;
        p.Start = [this, owner, avbrytbar](const QString& text, int max) {
            form = std::make_unique<data::TWaitForm>(owner);
            form->SetMeddelande(text);
            if (max > 0)
                form->SetMax(max);
            form->bAvbryt->setVisible(avbrytbar);
            form->show();
        };
        p.Step = [this] {
            if (form)
                form->StepIt();
        };
        p.Avbryt = [this] { return form && form->Avbryt; };
        p.Stop = [this] {
            if (form)
                form->hide();
            form.reset();
        };
        return p;
    }
};

} // namespace

// ---- TAttesteraForm --------------------------------------------------------------------------

TAttesteraForm::TAttesteraForm(data::TvbnData& data, QWidget* parent) : TMottagnaForm(data, parent)
{
    setObjectName(QStringLiteral("AttesteraForm"));
    cdsLista().SetProviderName(QStringLiteral("dspListaAttesterat"));
}

void TAttesteraForm::cdsListaAfterOpen(db::ClientDataSet& ds)
{
    TMottagnaForm::cdsListaAfterOpen(ds);
    // Done after the base call and at each open, so the column stays hidden whatever the base did
    // with it.
    hideColumn(cxgLista, "DOKNR");
}

// ---- TSkickatForm ----------------------------------------------------------------------------

TSkickatForm::TSkickatForm(data::TvbnData& data, QWidget* parent) : TMottagnaForm(data, parent, TListUrval::Skickat)
{
    setObjectName(QStringLiteral("SkickatForm"));
    bFilter->show();
    TUrvalFraga urval = frmUrvalFakturor->MakeQuery();
    // At create the row limit is the stored one, whatever the selection shows.
    urval.Radgrans = StoredRadgrans(data, TListUrval::Skickat);
    Lista().Urval = urval;
    // The same steps as in Filtrera apart from the row limit, and without reading the list; a
    // change to the query's parameters must be made in both places.
    cdsLista().SetCommandText(SkickatSql(urval.Radgrans, urval.Villkor));
    cdsLista().Params().ParamByName(QStringLiteral("UserId")).SetAsString(data.UserInformation.UserId);
    for (const auto& [name, value] : urval.Parametrar)
        cdsLista().Params().ParamByName(name).SetValue(value);
}

// Joins SELECT, an optional limit, the shared columns and tables, and the filter: 200 gives
// "SELECT FIRST 200", while 0 or less gives no limit. villkor is appended as it stands after the
// EXISTS test, so it must be empty or continue the statement from there. Its values travel as
// parameters, which the caller sets along with UserId.
QString TSkickatForm::SkickatSql(int radgrans, const QString& villkor)
{
    QString sql = QStringLiteral("SELECT");
    if (radgrans > 0)
        sql += QStringLiteral(" FIRST %1").arg(radgrans);
    // The user's done approvals (type below 10) pick the invoices; EXISTS gives each one once.
    return sql + server::FakturaListaKolumner(QStringLiteral("CAST(:UserId AS VARCHAR(6))")) + server::FakturaListaFrom()
        + QStringLiteral(" WHERE EXISTS (SELECT 1 FROM attest s WHERE s.invoiceid = lf.systemnr AND s.typ < 10 AND s.userid = :UserId) ")
        + villkor;
}

void TSkickatForm::Filtrera(bool lasOm)
{
    const TUrvalFraga urval = frmUrvalFakturor->MakeQuery();
    Lista().Urval = urval;
    cdsLista().SetCommandText(SkickatSql(urval.Radgrans, urval.Villkor));
    cdsLista().Params().ParamByName(QStringLiteral("UserId")).SetAsString(Data().UserInformation.UserId);
    for (const auto& [name, value] : urval.Parametrar)
        cdsLista().Params().ParamByName(name).SetValue(value);
    // False prepares the query without reading the list.
    if (lasOm)
        Lista().Las();
}

// ---- TVilandeForm ----------------------------------------------------------------------------

TVilandeForm::TVilandeForm(data::TvbnData& data, QWidget* parent) : TMottagnaForm(data, parent)
{
    setObjectName(QStringLiteral("VilandeForm"));
    cdsLista().SetProviderName(QStringLiteral("dspListaVilande"));
}

void TVilandeForm::cdsListaAfterOpen(db::ClientDataSet& ds)
{
    TMottagnaForm::cdsListaAfterOpen(ds);
    hideColumn(cxgLista, "DOKNR");
}

// ---- TKlaraForm ------------------------------------------------------------------------------

TKlaraForm::TKlaraForm(data::TvbnData& data, QWidget* parent) : TMottagnaForm(data, parent)
{
    setObjectName(QStringLiteral("KlaraForm"));
    cdsLista().SetProviderName(QStringLiteral("dspListaKlara"));
    gbListErp = new QGroupBox(QStringLiteral("Affärssystem"), pListaTop);
    gbListErp->setObjectName(QStringLiteral("gbListErp"));
    auto* layout = new QHBoxLayout(gbListErp);
    layout->setContentsMargins(4, 2, 4, 2);
    aErpAll = new QAction(QStringLiteral("&Överför"), this);
    addAction(aErpAll);
    bErpLista = new QPushButton(aErpAll->text(), gbListErp);
    bErpLista->setObjectName(QStringLiteral("bErpLista"));
    connect(bErpLista, &QPushButton::clicked, aErpAll, &QAction::trigger);
    // The action holds the enabled state and the button copies it, so both follow uppdateraErpAll.
    connect(aErpAll, &QAction::changed, bErpLista, [this] { bErpLista->setEnabled(aErpAll->isEnabled()); });
    layout->addWidget(bErpLista);
    const QString caption = data.ErpSystem ? data.ErpSystem->Caption : QString();
    bErpLista->setToolTip(QStringLiteral("Överför klara fakturor i listan till ") + caption);
    if (auto* top = qobject_cast<QHBoxLayout*>(pListaTop->layout()))
        top->insertWidget(top->count() - 1, gbListErp);
    gbListErp->hide();
    connect(aErpAll, &QAction::triggered, this, &TKlaraForm::aErpAllExecute);
    // A reload may empty or fill the list, so the action is judged anew after each one.
    connect(&cdsLista(), &db::ClientDataSet::resetDone, this, &TKlaraForm::uppdateraErpAll);
    uppdateraErpAll();
}

void TKlaraForm::uppdateraErpAll()
{
    aErpAll->setEnabled(cdsLista().Active() && !cdsLista().IsEmpty());
}

void TKlaraForm::Uppdatera(bool AlltidGamla)
{
    TMottagnaForm::Uppdatera(AlltidGamla);
    data::TvbnData& data = Data();
    // Shown only to users with the Overforing right, and with a known, active system. ErpSystem is
    // tested before Active() is called on it, since a company may have none.
    const bool visa = data.UserInformation.Authorised.Overforing && data.ErpType != data::erptUnkown && data.ErpSystem
        && data.ErpSystem->Active();
    gbListErp->setVisible(visa);
    if (data.ErpSystem)
        gbListErp->setTitle(data.ErpSystem->Caption);
    uppdateraErpAll();
}

// Gives the numbers in the order the user sees them. sourceRowAt turns a display position into a
// dataset row: if the grid shows rows 2, 0, 1, the invoice of row 2 is transferred first. The cast
// is needed because cdsLista() is not const; only values are read through it.
QList<int> TKlaraForm::GridOrdning() const
{
    QList<int> nr;
    const grid::GridModel& m = cxgLista->model();
    db::ClientDataSet& ds = const_cast<TKlaraForm*>(this)->cdsLista();
    const db::Field& f = ds.FieldByName(QStringLiteral("SYSTEMNR"));
    for (int pos = 0; pos < m.recordCount(); ++pos)
        nr << ds.viewValue(m.sourceRowAt(pos), f).toInt();
    return nr;
}

void TKlaraForm::aErpAllExecute()
{
    data::TvbnData& data = Data();
    const QString namn = data.ErpSystem ? data.ErpSystem->ErpInfo().Name : QString();
    if (shared::MessageDlg(QStringLiteral("Överför alla klara fakturor till ") + namn + QStringLiteral("?"), shared::mtConfirmation,
                           {shared::mbYes, shared::mbNo}, 0)
        != shared::mrYes)
        return;
    TOverforAlla run(Lista());
    run.LoadOnce = platform::installationIni()->value(QStringLiteral("erpadmin/loadonce"), false).toBool();
    // Leaving the list or starting a second transfer in mid-run would disturb the rows and the
    // card that the run works through.
    run.OnBusy = [this](bool busy) {
        if (MainLeftPanel)
            MainLeftPanel->setEnabled(!busy);
        bErpLista->setEnabled(!busy);
    };
    run.UppdateraAntal = [this] {
        if (UppdateraAntal)
            UppdateraAntal();
    };
    WaitWindow wait;
    run.Progress = wait.progress(this, false);
    // Taken before the run, which moves the current row and reads the list again.
    const QList<int> ordning = GridOrdning();
    int ej = 0;
    bool klar = false;
    {
        data::HourGlass hourglass;
        cxgLista->beginUpdate();
        SetControlsEnabled(false);
        // The catch lifts the freeze before its message, so the grid is live behind it; the
        // success path lifts it further down. klar tells the two apart, so the freeze is not
        // lifted twice.
        try {
            ej = run.Kor(ordning);
            klar = true;
        } catch (const std::exception& e) {
            SetControlsEnabled(true);
            cxgLista->endUpdate();
            showFailure(e);
        }
        if (klar) {
            SetControlsEnabled(true);
            cxgLista->endUpdate();
        }
    }
    // Enabled once more here, so the panel does not stay locked after a run that ended early.
    if (MainLeftPanel)
        MainLeftPanel->setEnabled(true);
    uppdateraErpAll();
    // The count is shown only for a completed run. Refusals are shown after a failed run too,
    // since those invoices were passed over before it stopped and the user would otherwise not
    // learn of them.
    if (klar && ej > 0)
        shared::MessageDlg(TOverforAlla::SlutText(ej), shared::mtInformation, {shared::mbOK}, 0);
    if (!run.Nekade.isEmpty())
        shared::MessageDlg(TOverforAlla::NekadeText(run.Nekade), shared::mtWarning, {shared::mbOK}, 0);
}

// ---- TAllaForm -------------------------------------------------------------------------------

TAllaForm::TAllaForm(data::TvbnData& data, QWidget* parent) : TMottagnaForm(data, parent, TListUrval::AllaFakturor)
{
    setObjectName(QStringLiteral("AllaForm"));
    bFilter->show();
    FrameKontering1->Logic().AllaFakturor = true;
    TUrvalFraga urval = frmUrvalFakturor->MakeQuery();
    urval.Radgrans = StoredRadgrans(data, TListUrval::AllaFakturor);
    Lista().Filtrera(urval, false);

    aImportErp = new QAction(QStringLiteral("Importera..."), this);
    addAction(aImportErp);
    // value(0) gives null for an empty menu, and insertAction then appends the action instead.
    pmLista->insertAction(pmLista->actions().value(0), aImportErp);
    connect(aImportErp, &QAction::triggered, this, &TAllaForm::aImportErpExecute);
    connect(cxgLista, &grid::DataGrid::selectionChanged, this, [this] { aImportErp->setEnabled(cxgLista->selectedCount() > 0); });
    aImportErp->setEnabled(false);
    // Hidden until Uppdatera has looked at the company's type of accounting system.
    aImportErp->setVisible(false);

    auto base = cxgLista->model().OnGetCellStyle;
    cxgLista->model().OnGetCellStyle = [this, base](int row, const grid::GridColumn& column, grid::CellStyle& style) {
        if (base)
            base(row, column, style);
        const db::Field* status = cdsLista().FindField(QStringLiteral("STATUS"));
        // Only the text colour is taken from the grey style, so a background set by the earlier
        // handler is kept. viewValue reads the row being painted, not the current one.
        if (status && cdsLista().viewValue(row, *status).toString().trimmed() == QLatin1String("psMakulerad"))
            style.textColor = grid::CellStyle::Grey().textColor;
    };
}

void TAllaForm::cdsListaAfterOpen(db::ClientDataSet& ds)
{
    TMottagnaForm::cdsListaAfterOpen(ds);
    if (!ds.IsEmpty())
        ds.First();
}

void TAllaForm::Uppdatera(bool AlltidGamla)
{
    aImportErp->setVisible(Data().ErpType == data::erptAdmin);
    TMottagnaForm::Uppdatera(AlltidGamla);
}

void TAllaForm::VisaBilder()
{
    if (KortVisas()) {
        // While the card shows, the base runs with Sparar cleared, even if the flag was set.
        // Restore puts the old value back on return and on an exception, so the code that set it
        // finds it unchanged.
        const bool old = Logic().Sparar;
        Logic().Sparar = false;
        struct Restore {
            bool& flag;
            bool old;
            ~Restore() { flag = old; }
        } restore{Logic().Sparar, old};
        TMottagnaForm::VisaBilder();
        return;
    }
    TMottagnaForm::VisaBilder();
}

// Brings up one invoice whatever the list holds: the list is opened if needed, the number is
// looked for in it, and failing that fetched into it. If the fetch fails too, the view is left as
// it was.
void TAllaForm::HittaFaktura(int SystemNr)
{
    if (!cdsLista().Active()) {
        if (cdsLista().CommandText().isEmpty())
            Filtrera(false);
        Lista().Las();
    }
    if (!Lista().Locate(SystemNr) && !Lista().HamtaTillListan(SystemNr))
        return;
    // RecNo counts from 1 and grid records from 0, so RecNo 1 focuses record 0.
    cxgLista->focusRecord(cdsLista().RecNo() - 1);
    // BytVisning switches between list and card, so calling it with the card showing would go back
    // to the list.
    if (!KortVisas())
        BytVisning();
}

void TAllaForm::aImportErpExecute()
{
    QList<int> valda;
    const db::Field& f = cdsLista().FieldByName(QStringLiteral("SYSTEMNR"));
    for (int row : cxgLista->selectedRecords())
        valda << cdsLista().viewValue(row, f).toInt();
    if (valda.isEmpty())
        return;
    TImportErp run(Lista());
    WaitWindow wait;
    run.Progress = wait.progress(this, true);
    // Any answer but No ends the run.
    run.FragaAvbryt = [] {
        return shared::MessageDlg(QStringLiteral("Avbryt importen?"), shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
            != shared::mrNo;
    };
    // Kor has closed the progress window by the time its exception arrives here. The refresh has a
    // try of its own, as the invoices read before a failure are kept and must show in the list.
    try {
        run.Kor(valda);
    } catch (const std::exception& e) {
        showFailure(e);
    }
    try {
        Uppdatera(true);
    } catch (const std::exception& e) {
        showFailure(e);
    }
}

// ---- TObjektFakturaForm ----------------------------------------------------------------------

TObjektFakturaForm::TObjektFakturaForm(data::TvbnData& data, QWidget* parent) : TMottagnaForm(data, parent)
{
    setObjectName(QStringLiteral("ObjektFakturaForm"));
}

void TObjektFakturaForm::BytVisning()
{
    // The base call comes first, since KortVisas must tell the new view. TillbakaButton and
    // NavigationsBox then show with the list and are hidden with the card.
    TMottagnaForm::BytVisning();
    if (TillbakaButton) {
        const bool lista = !KortVisas();
        TillbakaButton->setVisible(lista);
        if (NavigationsBox)
            NavigationsBox->setVisible(lista);
    }
}

// ---- registration ----------------------------------------------------------------------------

namespace {

// Makes a factory for a form type whose constructor takes the data and a parent. The factory
// returns null when no data object exists, so its caller must be ready for that.
template <typename Form>
main::TListFormFactory factory()
{
    return [](main::TMainForm& mainForm, QWidget* parent) -> QWidget* {
        if (!data::vbnData)
            return nullptr;
        auto* form = new Form(*data::vbnData, parent);
        QPointer<main::TMainForm> window(&mainForm);
        form->UppdateraAntal = [window] {
            if (window)
                window->UppdateraAntal();
        };
        return form;
    };
}

} // namespace

void RegisterLists()
{
    static bool done = false;
    // The function can be called from outside as well as by the initialiser below; the flag keeps
    // the pages from being registered twice. pImporterat is not among them, as ImportDbF.cpp
    // registers it itself.
    if (done)
        return;
    done = true;
    main::RegisterListForm(QStringLiteral("pAttest"), factory<TAttesteraForm>());
    main::RegisterListForm(QStringLiteral("pSkickat"), factory<TSkickatForm>());
    main::RegisterListForm(QStringLiteral("pVilande"), factory<TVilandeForm>());
    main::RegisterListForm(QStringLiteral("pReady"), factory<TKlaraForm>());
    main::RegisterListForm(QStringLiteral("pAlla"), factory<TAllaForm>());
    main::RegisterListForm(QStringLiteral("pDistribuerade"), factory<TDistribueradeForm>());
}

namespace {

// The program registers the lists when it starts (the library is linked whole).
const bool s_registered = [] {
    RegisterLists();
    return true;
}();

} // namespace

} // namespace norvika::lists
