/*
 * Builds and drives one register window: a list of objects or accounts and, behind it in a stack,
 * the invoices of the current row. A move in the list fires currentRowChanged, which has
 * TObjektRegister build the invoice query, hand it back through OnFakturor to the invoice list and
 * then reload the approver row. Edits stay in the datasets of m_logic until Spara or Avbryt, and
 * UpdateActions locks navigation meanwhile. A subclass must add its columns through SetUpList in
 * its own constructor, before the first Uppdatera loads the stored layout.
 */
#include "ObjektF.h"

#include "ErpSys.h"
#include "ExcelExportF.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Listor.h"
#include "RegisterUi.h"
#include "Urval.h"
#include "grid/DataGrid.h"
#include "grid/GridModel.h"
#include "vbDevExpress.h"
#include "vbnDataM.h"
#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace norvika::registers {

TObjektForm::TObjektForm(data::TvbnData& data, int objektTyp, QWidget* parent)
    : QWidget(parent), m_data(data), m_logic(std::make_unique<TObjektRegister>(data, objektTyp))
{
    // The callbacks below reach into frmFaktura, which build creates. SetUpList is left to the
    // subclass constructors, since a virtual call from here would not reach their override.
    build();
    ShowPicker = [this](QWidget* anchor, const QString& selected, int level) {
        return PickApprovers(m_data, anchor, selected, level, true);
    };
    // Asked again at each query, so the filter the user has set at that moment goes along with the
    // chosen object.
    m_logic->Urval = [this] { return frmFaktura->frmUrvalFakturor->MakeQuery(); };
    m_logic->OnFakturor = [this](const lists::TUrvalFraga& urval) {
        frmFaktura->Lista().Filtrera(urval, frmFaktura->cdsLista().Active());
    };
    frmFaktura->frmUrvalFakturor->OnFiltrera = [this] { VisaFakturor(m_logic->AktuelltNummer(), false); };
    // Each new current row reloads invoices and approvers but leaves the visible page alone; a
    // closed list has no row to show them for.
    connect(&m_logic->cdsObjektLista, &db::ClientDataSet::currentRowChanged, this, [this] {
        if (!m_logic->cdsObjektLista.Active())
            return;
        Guarded([this] { VisaFakturor(m_logic->AktuelltNummer(), false); });
        UpdateActions();
    });
    connect(&m_logic->cdsAttest, &db::ClientDataSet::stateChanged, this, &TObjektForm::UpdateActions);
    connect(&m_logic->cdsFavoriter, &db::ClientDataSet::stateChanged, this, &TObjektForm::UpdateActions);
}

TObjektForm::~TObjektForm()
{
    // Must come before pStack is deleted, because the grid whose layout is stored lives inside it.
    storeLayout();
    // The invoice list goes first, while the widgets around it still stand, then the views while
    // the datasets they show still live.
    for (db::ClientDataSet* ds : {&m_logic->cdsObjektLista, &m_logic->cdsAttest, &m_logic->cdsFavoriter, &m_logic->cdsYear})
        ds->disconnect(this);
    delete frmFaktura;
    frmFaktura = nullptr;
    // m_logic is destroyed before the QWidget base deletes its children, so a grid left to Qt
    // would outlive the dataset it points to. The null pointer makes FakturorVisas answer false
    // from here on.
    delete pStack;
    pStack = nullptr;
}

void TObjektForm::build()
{
    data::InitForm(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    pTop = new QWidget(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    auto* top = new QHBoxLayout(pTop);
    top->setContentsMargins(4, 4, 4, 4);
    gbNavigera = new QWidget(pTop);
    auto* nav = new QHBoxLayout(gbNavigera);
    nav->setContentsMargins(0, 0, 0, 0);
    const TNavigering navigering = AddNavigering(this, gbNavigera, nav, [this](int which) { flytta(which); });
    aFirst = navigering.First;
    aPrevioues = navigering.Previous;
    aNext = navigering.Next;
    aLast = navigering.Last;
    top->addWidget(gbNavigera);

    aTillbaka = FormAction(this, QStringLiteral("&Tillbaka"), QStringLiteral("aTillbaka"));
    aSpara = FormAction(this, QStringLiteral("&Spara"), QStringLiteral("aSpara"));
    aAvbryt = FormAction(this, QStringLiteral("&Avbryt"), QStringLiteral("aAvbryt"));
    bTillbaka = ActionButton(aTillbaka, pTop, QStringLiteral("bTillbaka"));
    bSpara = ActionButton(aSpara, pTop, QStringLiteral("bSpara"));
    bAvbryt = ActionButton(aAvbryt, pTop, QStringLiteral("bAvbryt"));
    connect(aTillbaka, &QAction::triggered, this, [this] { BytVisning(); });
    connect(aSpara, &QAction::triggered, this, [this] { Spara(); });
    connect(aAvbryt, &QAction::triggered, this, [this] { Avbryt(); });
    top->addWidget(bTillbaka);
    top->addWidget(bSpara);
    top->addWidget(bAvbryt);

    lYear = new QLabel(QStringLiteral("År:"), pTop);
    cbYear = new QComboBox(pTop);
    cbYear->setObjectName(QStringLiteral("cbYear"));
    cbYear->setMinimumWidth(190);
    lYear->setBuddy(cbYear);
    // activated comes from the user's choice and not from setCurrentIndex, so refilling the box in
    // readYears starts no reading here.
    connect(cbYear, &QComboBox::activated, this, [this](int index) {
        Guarded([&] {
            m_logic->ValjAr(cbYear->itemData(index).toString());
            if (m_logic->EndastSkickat)
                m_logic->SetCommandText(m_logic->ObjektTyp, true);
            m_logic->LasLista();
        });
        UpdateActions();
    });
    top->addWidget(lYear);
    top->addWidget(cbYear);
    lYear->hide();
    cbYear->hide();

    cbEndast = new QCheckBox(pTop);
    cbEndast->setObjectName(QStringLiteral("cbEndast"));
    cbEndast->setChecked(true);
    // The flag belongs to the kind of register: type 1 filters on active, type 0 on used, and type
    // 2 on neither. The rows are already on the client, so Filtrera is enough and the list is not
    // read again.
    connect(cbEndast, &QCheckBox::toggled, this, [this](bool on) {
        m_logic->EndastAktiva = m_logic->ObjektTyp == 1 && on;
        m_logic->EndastAnvanda = m_logic->ObjektTyp == 0 && on;
        cxgObjekt->clearSelection();
        Guarded([this] { m_logic->Filtrera(); });
    });
    top->addWidget(cbEndast);

    bUppdatera = new QPushButton(QStringLiteral("&Uppdatera"), pTop);
    bUppdatera->setObjectName(QStringLiteral("bUppdatera"));
    connect(bUppdatera, &QPushButton::clicked, this, [this] { UppdateraFranErp(); });
    pbUppdatera = new QProgressBar(pTop);
    // One step for each of the four imports that Importera reports.
    pbUppdatera->setMaximum(4);
    pbUppdatera->setMaximumWidth(140);
    pbUppdatera->hide();
    top->addWidget(bUppdatera);
    top->addWidget(pbUppdatera);
    top->addStretch(1);

    auto* lSok = new QLabel(QStringLiteral("S&ök:"), pTop);
    eSok = new QLineEdit(pTop);
    eSok->setObjectName(QStringLiteral("eSok"));
    eSok->setMinimumWidth(160);
    lSok->setBuddy(eSok);
    eSok->installEventFilter(this);
    // textEdited leaves out text set by code, and an empty field keeps the current row instead of
    // jumping.
    connect(eSok, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (grid::GridColumn* c = cxgObjekt->searchColumn(); c && !text.isEmpty())
            cxgObjekt->locateText(*c, text);
    });
    top->addWidget(lSok);
    top->addWidget(eSok);
    layout->addWidget(pTop);

    pStack = new QStackedWidget(this);
    layout->addWidget(pStack, 1);
    pLista = new QWidget(pStack);
    auto* ll = new QVBoxLayout(pLista);
    ll->setContentsMargins(0, 0, 0, 0);
    cxgObjekt = new grid::DataGrid(pLista);
    cxgObjekt->setObjectName(QStringLiteral("cxgObjektDBTableView1"));
    cxgObjekt->setDataSet(&m_logic->cdsObjektLista);
    cxgObjekt->setKeyFieldNames(QStringLiteral("NUMMER"));
    // Read-only (the favourite is ticked by a click of its own): a double-click shows the invoices.
    cxgObjekt->setEditable(false);
    cxgObjekt->setIncrementalSearch(true);
    connect(cxgObjekt, &grid::DataGrid::recordActivated, this, [this](int) {
        Guarded([this] { VisaFakturor(m_logic->AktuelltNummer(), true); });
    });
    ll->addWidget(cxgObjekt);
    pStack->addWidget(pLista);

    pFaktura = new QWidget(pStack);
    auto* fl = new QVBoxLayout(pFaktura);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(2);
    lObjekt = new QLabel(pFaktura);
    QFont bold = lObjekt->font();
    bold.setBold(true);
    lObjekt->setFont(bold);
    fl->addWidget(lObjekt);
    pAttest = new QWidget(pFaktura);
    pAttest->setObjectName(QStringLiteral("pAttest"));
    auto* al = new QHBoxLayout(pAttest);
    al->setContentsMargins(4, 0, 4, 0);
    // Makes one caption, field and picker button, and stores the field in the member passed as e.
    // The button's name comes from the field's: eAttest1 loses its first letter and becomes
    // bAttest1.
    const auto approver = [&](QLineEdit*& e, const QString& caption, const char* name, int level) {
        auto* label = new QLabel(caption, pAttest);
        e = new QLineEdit(pAttest);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(1024);
        label->setBuddy(e);
        auto* b = new QToolButton(pAttest);
        b->setObjectName(QStringLiteral("b") + QString::fromLatin1(name).mid(1));
        b->setText(QStringLiteral("…"));
        b->setFocusPolicy(Qt::NoFocus);
        QLineEdit* edit = e;
        connect(b, &QToolButton::clicked, this, [this, edit, level] { attestPicker(edit, level); });
        al->addWidget(label);
        al->addWidget(e, 1);
        al->addWidget(b);
    };
    approver(eAttest1, QStringLiteral("Godkänna"), "eAttest1", -1);
    approver(eAttest2, QStringLiteral("Attestera"), "eAttest2", -2);
    fl->addWidget(pAttest);
    // The links tie each field to a column of cdsAttest: Refresh brings the value to the field and
    // Commit carries the text back.
    m_links << new TFaltLank(m_logic->cdsAttest, eAttest1, QStringLiteral("ATTEST1"))
            << new TFaltLank(m_logic->cdsAttest, eAttest2, QStringLiteral("ATTEST2"));
    for (QLineEdit* e : {eAttest1, eAttest2}) {
        // Typing into a field of an object without an approver row makes the row first.
        connect(e, &QLineEdit::textEdited, this, [this] { Guarded([this] { m_logic->RedigeraAttest(); }); });
    }

    frmFaktura = new lists::TObjektFakturaForm(m_data, pFaktura);
    frmFaktura->TillbakaButton = bTillbaka;
    frmFaktura->NavigationsBox = gbNavigera;
    fl->addWidget(frmFaktura, 1);
    pStack->addWidget(pFaktura);
    pStack->setCurrentWidget(pLista);

    aExport = FormAction(this, QStringLiteral("&Export..."), QStringLiteral("aExport"));
    aSparaExcel = FormAction(this, QStringLiteral("&Spara som Excel..."), QStringLiteral("aSparaExcel"));
    aSparaExcel->setToolTip(QStringLiteral("Spara till en Excel fil"));
    aAterstall = FormAction(this, QStringLiteral("&Återställ"), QStringLiteral("aAterstall"));
    connect(aExport, &QAction::triggered, this, [this] { Guarded([this] { data::TExcelExportForm::Export(*cxgObjekt, this); }); });
    connect(aSparaExcel, &QAction::triggered, this, [this] {
        if (!FakturorVisas())
            Guarded([this] { DevExpress()->ExportToExcel(*cxgObjekt); });
    });
    connect(aAterstall, &QAction::triggered, this, [this] { Guarded([this] { DevExpress()->ResetProperties(*cxgObjekt, objectName()); }); });
    cxgObjekt->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxgObjekt->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(aExport);
        menu.addAction(aSparaExcel);
        menu.addAction(aAterstall);
        menu.exec(cxgObjekt->view()->viewport()->mapToGlobal(at));
    });
}

// ---- main window -------------------------------------------------------------------------------------

main::MainKeyForm TObjektForm::KeyForm()
{
    main::MainKeyForm k;
    k.kind = main::MainKeyForm::Kind::ObjectList;
    k.form = this;
    k.pLista = pLista;
    k.aFirst = aFirst;
    k.aPrevioues = aPrevioues;
    k.aNext = aNext;
    k.aLast = aLast;
    k.bSpara = bSpara;
    return k;
}

void TObjektForm::Uppdatera(bool)
{
    Uppdatera();
}

void TObjektForm::readYears()
{
    // The combo box shows the period and carries the year's ID as item data, which is what ValjAr
    // takes. LasAr keeps an earlier choice when it still exists, so the selection survives a
    // refresh; without any year findData gives -1 and nothing is selected.
    m_logic->LasAr();
    cbYear->clear();
    auto& y = m_logic->cdsYear;
    for (y.First(); !y.Eof(); y.Next())
        cbYear->addItem(y.FieldByName(QStringLiteral("PERIOD")).AsString(), y.FieldByName(QStringLiteral("ID")).AsString());
    cbYear->setCurrentIndex(cbYear->findData(m_logic->ValtAr()));
}

void TObjektForm::Uppdatera()
{
    // The stored layout is loaded once, at the first refresh, when the subclass has added its
    // columns. Later refreshes leave the user's changes in place, and m_setUp also tells
    // storeLayout that there is a layout to save.
    if (!m_setUp) {
        m_setUp = true;
        DevExpress()->LoadStoredProperties(*cxgObjekt, objectName());
    }
    data::HourGlass hourglass;
    Guarded([this] {
        readYears();
        lasLista();
    });
    UpdateActions();
}

void TObjektForm::lasLista()
{
    // The tick box was set before its signal was connected, so its starting value reaches the
    // filter flags here.
    m_logic->EndastAktiva = m_logic->ObjektTyp == 1 && cbEndast->isChecked();
    m_logic->EndastAnvanda = m_logic->ObjektTyp == 0 && cbEndast->isChecked();
    if (m_logic->EndastSkickat)
        m_logic->SetCommandText(m_logic->ObjektTyp, true);
    m_logic->LasLista();
    // The query of the user's own approvals selects no approver columns, so the grid would show
    // them empty.
    if (m_logic->EndastSkickat) {
        for (const char* f : {"ATTEST1", "ATTEST2"})
            if (auto* c = cxgObjekt->columnByField(QString::fromLatin1(f)))
                c->setVisible(false);
    }
}

void TObjektForm::Deaktivera()
{
    // With the invoices in front the list stays open, because the caption, the navigation and the
    // approvers read its current row.
    if (!FakturorVisas())
        m_logic->cdsObjektLista.Close();
}

void TObjektForm::SetCommandText(int AObjektTyp, bool isSkickat)
{
    m_logic->SetCommandText(AObjektTyp, isSkickat);
    if (isSkickat) {
        // The user's own approvals: no refresh, no approvers.
        pTop->setFixedHeight(62);
        bUppdatera->hide();
        pAttest->hide();
        for (const char* f : {"ATTEST1", "ATTEST2"})
            if (auto* c = cxgObjekt->columnByField(QString::fromLatin1(f)))
                c->setVisible(false);
    }
}

// ---- list and invoices -----------------------------------------------------------------------------

bool TObjektForm::FakturorVisas() const
{
    return pStack && pStack->currentWidget() == pFaktura;
}

QString TObjektForm::ObjektCaption() const
{
    // Without an accounting system the caption is empty, not even a colon. Type 2 takes the second
    // dimension's name and other types the first.
    if (!m_data.ErpSystem)
        return QString();
    return (m_logic->ObjektTyp == 2 ? m_data.ErpSystem->Objekt2.Name : m_data.ErpSystem->Objekt1.Name) + QLatin1Char(':');
}

void TObjektForm::VisaFakturor(const QString& AKonto, bool Byt)
{
    // The name comes from the current list row and not from AKonto, so the caller must have the
    // list on that object.
    const QString namn = m_logic->cdsObjektLista.Active() && !m_logic->cdsObjektLista.IsEmpty()
                             ? m_logic->cdsObjektLista.FieldByName(QStringLiteral("NAMN")).AsString()
                             : QString();
    lObjekt->setText(ObjektCaption() + QLatin1Char(' ') + namn);
    // The logic loads the approver row as its last step, so the fields can be refreshed only after
    // this call.
    m_logic->VisaFakturor(AKonto);
    refreshAttest();
    // BytVisning toggles, so Byt is meant for a call made while the list is in front.
    if (Byt)
        BytVisning();
    UpdateActions();
}

void TObjektForm::BytVisning()
{
    // The direction is fixed before the page changes, since FakturorVisas gives the opposite
    // answer afterwards. With no current object the list stays in front.
    const bool toInvoices = !FakturorVisas();
    if (toInvoices && m_logic->AktuelltNummer().isEmpty())
        return;
    frmFaktura->SetMainLeftPanel(MainFormLeftPanel);
    frmFaktura->setObjectName(FakturaFormName());
    pStack->setCurrentWidget(toInvoices ? pFaktura : pLista);
    Guarded([&] {
        if (toInvoices)
            frmFaktura->Uppdatera(true);
        else
            frmFaktura->Deaktivera();
    });
    bTillbaka->setVisible(FakturorVisas());
    gbNavigera->setVisible(true);
    UpdateActions();
}

void TObjektForm::flytta(int which)
{
    auto& ds = m_logic->cdsObjektLista;
    // A move would reload cdsAttest for the next object and throw away approvers not yet saved.
    if (!ds.Active() || m_logic->AttestAndrad())
        return;
    Flytta(ds, which);
}

void TObjektForm::refreshAttest()
{
    for (TFaltLank* link : m_links)
        link->Refresh();
    // Accounts have no approvers, and in the user's own approvals they cannot be changed.
    const bool may = !m_logic->EndastSkickat && m_logic->ObjektTyp != 0;
    eAttest1->setEnabled(may);
    eAttest2->setEnabled(may);
}

void TObjektForm::attestPicker(QLineEdit* edit, int level)
{
    if (!edit->isEnabled() || !ShowPicker)
        return;
    // No value means the choice was cancelled; an empty text is an answer and clears the approver.
    const std::optional<QString> answer = ShowPicker(edit, edit->text(), level);
    if (!answer)
        return;
    // setText does not emit textEdited, so the row has to be put in edit here before the text is
    // committed to it. Only the link of this field is committed.
    Guarded([&] { m_logic->RedigeraAttest(); });
    edit->setText(*answer);
    for (TFaltLank* link : m_links)
        if (link->Editor() == edit)
            link->Commit();
    refreshAttest();
    UpdateActions();
}

void TObjektForm::Spara()
{
    data::HourGlass hourglass;
    if (m_logic->ObjektTyp == 0) {
        Guarded([this] { m_logic->SparaFavoriter(); });
    } else {
        // The field texts must be in the dataset before it is saved. A value refused by the check
        // on cdsAttest stops the save and leaves the text for correction.
        for (TFaltLank* link : m_links)
            if (!link->Commit())
                return;
        // If the save fails, the edits are dropped and the stored row is read back, so the fields
        // show what the database holds.
        if (!Guarded([this] { m_logic->SparaAttest(); }))
            Guarded([this] {
                m_logic->AvbrytAttest();
                m_logic->LasAttest();
            });
        refreshAttest();
    }
    UpdateActions();
}

void TObjektForm::Avbryt()
{
    if (m_logic->ObjektTyp == 0) {
        Guarded([this] { m_logic->AvbrytFavoriter(); });
    } else {
        m_logic->AvbrytAttest();
        refreshAttest();
    }
    UpdateActions();
}

void TObjektForm::UppdateraFranErp()
{
    data::HourGlass hourglass;
    pbUppdatera->setValue(0);
    pbUppdatera->show();
    Guarded([this] {
        m_logic->Importera([this](int step) {
            pbUppdatera->setValue(step);
            // The imports run in this thread, so events are handled here to let the bar repaint.
            QApplication::processEvents();
        });
        readYears();
    });
    pbUppdatera->hide();
    UpdateActions();
}

// ---- state ---------------------------------------------------------------------------------------

void TObjektForm::UpdateActions()
{
    const auto& ds = m_logic->cdsObjektLista;
    const bool has = ds.Active() && !ds.IsEmpty();
    const bool editing = m_logic->ObjektTyp == 0 ? m_logic->FavoriterAndrade() : m_logic->AttestAndrad();
    // RecNo counts from 1. With three rows, row 1 allows only next and last, row 3 only first and
    // previous, and an unsaved change or an empty list allows none.
    aFirst->setEnabled(has && !editing && ds.RecNo() > 1);
    aPrevioues->setEnabled(aFirst->isEnabled());
    aNext->setEnabled(has && !editing && ds.RecNo() < ds.RecordCount());
    aLast->setEnabled(aNext->isEnabled());
    aTillbaka->setEnabled(!editing);
    bTillbaka->setEnabled(!editing);
    aSpara->setEnabled(editing);
    aAvbryt->setEnabled(editing);
    bSpara->setEnabled(editing);
    bAvbryt->setEnabled(editing);
    const bool showSave = !m_logic->EndastSkickat;
    bSpara->setVisible(showSave);
    bAvbryt->setVisible(showSave);
    bTillbaka->setVisible(FakturorVisas());
}

void TObjektForm::storeLayout()
{
    // Called from the destructor, which must not let an exception out.
    try {
        if (m_setUp)
            DevExpress()->SaveStoredProperties(*cxgObjekt, objectName());
    } catch (...) {
        // A layout that cannot be stored is not worth a failing close.
        diag::caught(QStringLiteral("Objektregistrets layout kunde inte sparas"));
    }
}

bool TObjektForm::eventFilter(QObject* watched, QEvent* event)
{
    return SokTillGrid(watched, event, eSok, *cxgObjekt) || QWidget::eventFilter(watched, event);
}

} // namespace norvika::registers
