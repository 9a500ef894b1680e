#include "MottagnaF.h"

#include "RunAction.h"
#include "ExcelExportF.h"
#include "KonteringFrame.h"
#include "ToolfsFrame.h"

#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "vbDevExpress.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "core/Settings.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "log/DiagnosticLog.h"

#include <QScopedValueRollback>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace norvika::lists {

namespace {

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

void showFailure(const std::exception& e)
{
    shared::MessageDlg(QString::fromUtf8(e.what()), shared::mtError, {shared::mbOK}, 0);
}

// The note and mail markers of the list: index 0 a note, index 1 a mail.
QList<QIcon> markerImages()
{
    const auto icon = [](const QColor& colour, const QString& text) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colour);
        p.setPen(colour.darker(140));
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, text);
        return QIcon(pm);
    };
    return {icon(QColor(220, 170, 30), QStringLiteral("N")), icon(QColor(40, 90, 190), QStringLiteral("@"))};
}

const QString kListaView = QStringLiteral("cxgListaDBV");

} // namespace

TMottagnaForm::TMottagnaForm(data::TvbnData& data, QWidget* parent, TListUrval urvalTyp)
    : invoice::TViewForm(data, parent), UrvalTyp(urvalTyp)
{
    setObjectName(QStringLiteral("MottagnaForm"));
    m_dev = std::make_unique<shared::TvbDevExpress>();
    m_dev->RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");
    m_lista = std::make_unique<TMottagnaLogic>(Logic(), this);
    m_lista->BeforeOpen = [this](db::ClientDataSet& ds) { cdsListaBeforeOpen(ds); };
    m_lista->AfterOpen = [this](db::ClientDataSet& ds) { cdsListaAfterOpen(ds); };
    Logic().Sparar = false;
    ExportGrid = [this](grid::DataGrid& g) { data::TExcelExportForm::Export(g, this); };
    buildList();
    setUpGrid();

    // The head in a list: the frame's own after-open, then the pages; the approver check of the
    // registration card does not run here.
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    head.BeforePost = nullptr;
    auto frameAfterOpen = head.AfterOpen;
    head.AfterOpen = [this, frameAfterOpen](db::ClientDataSet& ds) {
        if (frameAfterOpen)
            frameAfterOpen(ds);
        FrameKontering1cdsLevFakturaAfterOpen();
    };

    // The selection in the filter panel; its "&Filtrera" reads the list again.
    frmUrvalFakturor = SkapaUrval(data, UrvalTyp, pFilter);
    frmUrvalFakturor->OnFiltrera = [this] { data::RunAction([this] { Filtrera(true); }); };
    if (QWidget* w = frmUrvalFakturor->Widget()) {
        w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto* top = new QHBoxLayout;
        top->setContentsMargins(0, 0, 0, 0);
        top->addStretch(1);
        top->addWidget(bFilterHide);
        auto* filterLayout = static_cast<QVBoxLayout*>(pFilter->layout());
        filterLayout->addLayout(top);
        filterLayout->addWidget(w);
        filterLayout->addStretch(1);
        w->show();
    }

    connect(&cdsLista(), &db::ClientDataSet::currentRowChanged, this, [this] {
        if (KortVisas())
            data::RunAction([this] { VisaBilder(); });
        UppdateraListActions();
    });
    connect(&FrameKontering1->cdsLevFaktura, &db::ClientDataSet::stateChanged, this, &TMottagnaForm::UppdateraListActions);
    UppdateraListActions();
}

TMottagnaForm::~TMottagnaForm()
{
    storeLayout();
    // The list goes before the widgets that show it: nothing may answer its last signals.
    cdsLista().disconnect(this);
    FrameKontering1->cdsLevFaktura.disconnect(this);
    cxgLista->setDataSet(nullptr);
    m_lista.reset();
}

void TMottagnaForm::storeLayout()
{
    try {
        m_dev->SaveStoredProperties(*cxgLista, objectName());
        if (!bFilter->isHidden()) {
            auto reg = platform::registry();
            reg->setValue(QStringLiteral("forms/%1/filtervisble").arg(objectName()), FilterVisas());
        }
    } catch (...) {
        // A layout that cannot be stored is not worth a failing close.
        diag::caught(QStringLiteral("Listans layout kunde inte sparas"));
    }
}

void TMottagnaForm::buildList()
{
    pLista = new QWidget(this);
    pLista->setObjectName(QStringLiteral("pLista"));
    layout()->addWidget(pLista);
    auto* listaLayout = new QVBoxLayout(pLista);
    listaLayout->setContentsMargins(2, 2, 2, 2);

    const auto action = [this](QAction*& a, const QString& text) {
        a = new QAction(text, this);
        addAction(a);
    };
    action(aFirst, QString());
    action(aPrevioues, QString());
    action(aNext, QString());
    action(aLast, QString());
    aFirst->setToolTip(QStringLiteral("Första"));
    aPrevioues->setToolTip(QStringLiteral("Föregående"));
    aNext->setToolTip(QStringLiteral("Nästa"));
    aLast->setToolTip(QStringLiteral("Sista"));
    aFirst->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));
    aPrevioues->setIcon(style()->standardIcon(QStyle::SP_MediaSeekBackward));
    aNext->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
    aLast->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
    action(aFilterButton, QString());
    aFilterButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    aFilterButton->setToolTip(QStringLiteral("Filtrera"));
    action(aFilterButtonRadera, QString());
    aFilterButtonRadera->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    aFilterButtonRadera->setToolTip(QStringLiteral("Rensa"));
    action(aSkrivare, QStringLiteral("Till &skrivare..."));
    action(aPdf, QStringLiteral("S&para som Pdf-dokument"));
    action(aExport, QStringLiteral("&Export..."));
    aExport->setToolTip(QStringLiteral("Exporterar direkt till MS Excel"));
    action(aSparaExcel, QStringLiteral("&Spara som Excel..."));
    aSparaExcel->setToolTip(QStringLiteral("Spara till en Excel fil"));
    action(aAterstall, QStringLiteral("&Återställ"));

    pListaTop = new QWidget(pLista);
    pListaTop->setObjectName(QStringLiteral("pListaTop"));
    auto* top = new QHBoxLayout(pListaTop);
    top->setContentsMargins(0, 0, 0, 0);
    auto* sok = new QLabel(QStringLiteral("S&ök:"), pListaTop);
    beGrundSearch = new QLineEdit(pListaTop);
    beGrundSearch->setObjectName(QStringLiteral("beGrundSearch"));
    beGrundSearch->setMinimumWidth(200);
    sok->setBuddy(beGrundSearch);
    const auto toolButton = [](QAction* a, QWidget* parent) {
        auto* b = new QToolButton(parent);
        b->setDefaultAction(a);
        b->setAutoRaise(true);
        return b;
    };
    bFilterButton = toolButton(aFilterButton, pListaTop);
    bFilterButtonRadera = toolButton(aFilterButtonRadera, pListaTop);
    bFilterButtonRadera->hide();
    top->addWidget(sok);
    top->addWidget(beGrundSearch);
    top->addWidget(bFilterButton);
    top->addWidget(bFilterButtonRadera);
    gbNavigeraLista = new QGroupBox(pListaTop);
    gbNavigeraLista->setObjectName(QStringLiteral("gbNavigeraLista"));
    auto* nav = new QHBoxLayout(gbNavigeraLista);
    nav->setContentsMargins(2, 2, 2, 2);
    for (QAction* a : {aFirst, aPrevioues, aNext, aLast})
        nav->addWidget(toolButton(a, gbNavigeraLista));
    top->addWidget(gbNavigeraLista);
    bSkrivUt = new QPushButton(QStringLiteral("Skriv"), pListaTop);
    bSkrivUt->setObjectName(QStringLiteral("bSkrivUt"));
    bSkrivUt->setToolTip(QStringLiteral("Utskrift"));
    bSkrivUt->setStatusTip(QStringLiteral("Skriver ut bilder för markerade fakturor"));
    pmSkriv = new QMenu(this);
    pmSkriv->addAction(aSkrivare);
    pmSkriv->addAction(aPdf);
    top->addWidget(bSkrivUt);
    bFilter = new QPushButton(QStringLiteral("&Filtrera"), pListaTop);
    bFilter->setObjectName(QStringLiteral("bFilter"));
    bFilter->setCheckable(true);
    bFilter->hide();
    top->addWidget(bFilter);
    top->addStretch(1);
    listaLayout->addWidget(pListaTop);

    svLista = new QSplitter(Qt::Horizontal, pLista);
    svLista->setObjectName(QStringLiteral("svLista"));
    svLista->setChildrenCollapsible(true);
    cxgLista = new grid::DataGrid(svLista);
    cxgLista->setObjectName(kListaView);
    pFilter = new QWidget(svLista);
    pFilter->setObjectName(QStringLiteral("pFilter"));
    pFilter->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* filterLayout = new QVBoxLayout(pFilter);
    filterLayout->setContentsMargins(4, 4, 4, 4);
    bFilterHide = new QPushButton(QStringLiteral("»"), pFilter);
    bFilterHide->setObjectName(QStringLiteral("bFilterHide"));
    bFilterHide->setFixedWidth(28);
    bFilterHide->setToolTip(QStringLiteral("Dölj filter"));
    svLista->addWidget(cxgLista);
    svLista->addWidget(pFilter);
    svLista->installEventFilter(this);
    svLista->setStretchFactor(0, 1);
    svLista->setStretchFactor(1, 0);
    pFilter->hide();
    listaLayout->addWidget(svLista, 1);

    // The card's button row gets the same navigation.
    cxGroupBox1 = new QGroupBox(pKonteringPanel);
    cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
    auto* kortNav = new QHBoxLayout(cxGroupBox1);
    kortNav->setContentsMargins(2, 2, 2, 2);
    for (QAction* a : {aFirst, aPrevioues, aNext, aLast})
        kortNav->addWidget(toolButton(a, cxGroupBox1));
    if (auto* row = qobject_cast<QHBoxLayout*>(pKonteringPanel->layout()))
        row->insertWidget(1, cxGroupBox1);

    pmLista = new QMenu(this);
    pmLista->addAction(aExport);
    pmLista->addAction(aSparaExcel);
    pmLista->addSeparator();
    pmLista->addAction(aAterstall);

    connect(aFirst, &QAction::triggered, this, [this] { flyttaTill(0); });
    connect(aPrevioues, &QAction::triggered, this, [this] { flyttaTill(1); });
    connect(aNext, &QAction::triggered, this, [this] { flyttaTill(2); });
    connect(aLast, &QAction::triggered, this, [this] { flyttaTill(3); });
    connect(aFilterButton, &QAction::triggered, this, &TMottagnaForm::aFilterButtonExecute);
    connect(aFilterButtonRadera, &QAction::triggered, this, &TMottagnaForm::aFilterButtonRaderaExecute);
    connect(beGrundSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            m_dev->SearchColumn(*cxgLista, text);
        UppdateraListActions();
    });
    beGrundSearch->installEventFilter(this);
    connect(bSkrivUt, &QPushButton::clicked, this, [this] {
        pmSkriv->popup(bSkrivUt->mapToGlobal(QPoint(bSkrivUt->width() - pmSkriv->sizeHint().width(), bSkrivUt->height())));
    });
    connect(aSkrivare, &QAction::triggered, this, [this] { Skriv(true); });
    connect(aPdf, &QAction::triggered, this, [this] { Skriv(false); });
    connect(aExport, &QAction::triggered, this, [this] {
        if (ExportGrid)
            data::RunAction([this] { ExportGrid(*cxgLista); });
    });
    connect(aSparaExcel, &QAction::triggered, this, [this] {
        if (pLista->isVisible())
            data::RunAction([this] { m_dev->ExportToExcel(*cxgLista); });
    });
    connect(aAterstall, &QAction::triggered, this, [this] {
        data::RunAction([this] {
            grid::DataGrid* g = cxgLista;
            if (QWidget* f = QApplication::focusWidget(); f && FrameKontering1->cxgKontering->isAncestorOf(f))
                g = FrameKontering1->cxgKontering;
            m_dev->ResetProperties(*g, g == cxgLista ? objectName() : QStringLiteral("FrameKontering"));
        });
    });
    connect(bFilter, &QPushButton::clicked, this, [this] { VisaFilter(!FilterVisas()); });
    connect(bFilterHide, &QPushButton::clicked, this, [this] { VisaFilter(false); });
}

void TMottagnaForm::setUpGrid()
{
    grid::DataGrid& g = *cxgLista;
    g.setDataSet(&cdsLista());
    g.setEditable(false);
    m_dev->InitGridView(g);
    g.setMultiSelect(true, true);
    g.setFilterRowVisible(true);
    g.setKeyFieldNames(QStringLiteral("SYSTEMNR"));
    static const struct {
        const char* field;
        const char* caption;
        bool visible;
        int width;
    } columns[] = {
        {"SYSTEMNR", "Löp Nr", true, 60},      {"DOKNR", "Dok Nr", true, 70},          {"ID", "Leverantörsnummer", true, 90},
        {"NAMN", "Leverantörsnamn", true, 180}, {"LEVFAKTNR", "Fakturanummer", true, 110}, {"DATUM", "Fakturadatum", true, 85},
        {"DUEDATUM", "Förfallodatum", true, 85}, {"CBELOPP", "Total", true, 95},       {"CMOMS", "Moms", true, 80},
        {"VALUTA", "Valuta", true, 45},         {"statustext", "Status", true, 95},     {"noterat", "Notering", true, 55},
        {"isepost", "E-post", true, 50},        {"ATTEST1", "Godkänna", true, 110},     {"ATTEST2", "Attestera", true, 110},
        {"REFNR", "Ref Nr", true, 80},          {"BELOPP", "Belopp SEK", false, 90},    {"MOMS", "Moms SEK", false, 80},
        {"STATUS", "", false, 80},              {"NOTERING", "Notering", false, 50},    {"AUTHORISED", "", false, 40},
        {"FAKTSYSTEMNR", "", false, 40},        {"NOTIS", "", false, 80},               {"MAXINVOICEID", "", false, 40},
        {"ANTALATTEST1", "", false, 40},        {"ANTALATTEST2", "", false, 40},        {"ATTESTID", "", false, 40},
        {"exmoms", "Exkl. moms", false, 90},
    };
    for (const auto& c : columns) {
        grid::GridColumn& col = g.addColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.caption), c.width);
        col.setVisible(c.visible);
        col.setCustomizable(c.visible || QString::fromLatin1(c.field) == u"BELOPP" || QString::fromLatin1(c.field) == u"MOMS");
    }
    g.columnByField(QStringLiteral("CBELOPP"))->setDisplayFormat(QStringLiteral("###,###,##0.00"));
    g.columnByField(QStringLiteral("CMOMS"))->setDisplayFormat(QStringLiteral("###,###,##0.00"));
    const QList<QIcon> images = markerImages();
    // A note or an answering mail: "Ja" where the list shows its mark (an export writes it).
    for (const char* field : {"noterat", "isepost"}) {
        grid::GridColumn* column = g.columnByField(QString::fromLatin1(field));
        column->setImages(images);
        column->setImageTexts({QStringLiteral("Ja"), QStringLiteral("Ja")});
    }
    cdsLista().AddIndex(QStringLiteral("A_SYSTEMNR"), QStringLiteral("SYSTEMNR"));
    cdsLista().SetIndexName(QStringLiteral("A_SYSTEMNR"));

    g.model().OnGetCellStyle = [this](int row, const grid::GridColumn& column, grid::CellStyle& style) {
        if (column.fieldName() == u"ATTEST1" && m_lista->AttestFet(row, 1))
            style.bold = true;
        else if (column.fieldName() == u"ATTEST2" && m_lista->AttestFet(row, 2))
            style.bold = true;
    };
    g.model().OnGetCellHint = [this](int row, const grid::GridColumn& column) -> QString {
        if (column.fieldName() != u"ATTEST1" && column.fieldName() != u"ATTEST2")
            return QString();
        const QString ids = cxgLista->model().displayText(row, column);
        QString hint;
        try {
            hint = m_lista->AttestHint(QString(), ids);
        } catch (...) {
            return QString();
        }
        return hint;
    };
    connect(&g, &grid::DataGrid::recordActivated, this, [this](int) {
        if (!KortVisas())
            data::RunAction([this] { BytVisning(); });
    });
    connect(&g, &grid::DataGrid::sortingChanged, this, [this] {
        if (!cxgLista->model().filter().filters())
            beGrundSearch->clear();
    });
    connect(&g, &grid::DataGrid::selectionChanged, this, &TMottagnaForm::UppdateraListActions);
    connect(&g, &grid::DataGrid::filterChanged, this, &TMottagnaForm::UppdateraListActions);
    connect(&g, &grid::DataGrid::errorOccurred, this, [](const QString& message) { shared::ShowError(message); });
    g.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&g, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        aExport->setVisible(static_cast<bool>(ExportGrid));
        pmLista->popup(cxgLista->mapToGlobal(pos));
    });
}

bool TMottagnaForm::KortVisas() const
{
    return !pKort->isHidden();
}

bool TMottagnaForm::FilterVisas() const
{
    return !pFilter->isHidden();
}

void TMottagnaForm::VisaFilter(bool visa)
{
    pFilter->setVisible(visa);
    bFilter->setChecked(visa);
    if (visa) {
        // 300 pixels, or what the selection needs.
        const int w = qMax(300, pFilter->minimumSizeHint().width());
        const int total = qMax(svLista->width(), w + 300);
        svLista->setSizes({total - w, w});
    }
}

void TMottagnaForm::showEvent(QShowEvent* event)
{
    invoice::TViewForm::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    data::RunAction([this] { m_dev->LoadStoredProperties(*cxgLista, objectName()); });
    if (grid::GridColumn* c = cxgLista->columnByField(QStringLiteral("statustext")))
        c->setVisible(true);
    for (int i = 0; i < cxgLista->model().gridColumnCount(); ++i) {
        grid::GridColumn& c = cxgLista->model().gridColumn(i);
        if (db::Field* f = c.field(); !f || f->DataType() == db::FieldType::String)
            c.setFilterRowOperator(grid::FilterOperator::Contains);
    }
    if (!bFilter->isHidden()) {
        auto reg = platform::registry();
        VisaFilter(reg->value(QStringLiteral("forms/%1/filtervisble").arg(objectName()), true).toBool());
    }
}

void TMottagnaForm::cdsListaBeforeOpen(db::ClientDataSet& ds)
{
    // The opening shows its rows at once; nothing to hold back here, and nothing left frozen
    // when the statement fails.
    Q_UNUSED(ds);
}

void TMottagnaForm::cdsListaAfterOpen(db::ClientDataSet& ds)
{
    const QString user = Data().UserInformation.UserId;
    if (grid::GridColumn* ref = cxgLista->columnByField(QStringLiteral("REFNR"))) {
        ref->setVisible(data::IsJa(Data().GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("refnr;visible"), QStringLiteral("J"))));
        const QString caption = Data().GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("refnr;caption"), QStringLiteral("Ref Nr"));
        ref->setCaption(caption);
        if (db::Field* f = ds.FindField(QStringLiteral("REFNR")))
            f->SetDisplayLabel(caption);
    }
    if (grid::GridColumn* epost = cxgLista->columnByField(QStringLiteral("isepost")))
        epost->setVisible(!Data().GetUserDefault(QString(), QStringLiteral("epost"), QStringLiteral("pop_username"), QString()).trimmed().isEmpty());
    Q_UNUSED(user);
}

void TMottagnaForm::FrameKontering1cdsLevFakturaAfterOpen()
{
    LaddaSidor();
}

void TMottagnaForm::Filtrera(bool lasOm)
{
    m_lista->Filtrera(frmUrvalFakturor->MakeQuery(), lasOm);
}

void TMottagnaForm::LaddaSidor()
{
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    if (!head.Active() || head.IsEmpty())
        return;
    const int nr = F(head, "SYSTEMNR").AsInteger();
    if (nr == SenasteSysNr)
        return;
    {
        const bool was = pKontering->isEnabled();
        data::HourGlass hourglass;
        struct Enable {
            TMottagnaForm* self;
            bool was;
            ~Enable() { self->SetControlsEnabled(was); }
        } enable{this, was};
        SetControlsEnabled(false);
        DeletePictures();
        const auto status = data::TryPictureStatusFromName(F(head, "STATUS").AsString().trimmed()).value_or(data::psUnkown);
        Data().GetPictures(Sidor, status, nr);
        SenasteSysNr = nr;
    }
    if (Sidor.Count() > 0) {
        enmSidor->SetSelected({0});
        enmSidorImageSelect(0);
    } else {
        FrameTools1->Reset();
    }
}

void TMottagnaForm::VisaBilder()
{
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    if (!head.Active() || Logic().Sparar)
        return;
    const int nr = m_lista->FokusSysNr();
    if (!head.IsEmpty() && F(head, "SYSTEMNR").AsInteger() == nr)
        return;
    QWidget* fokus = QApplication::focusWidget();
    FrameKontering1->Logic().Open(nr > 0 ? nr : -1);
    if (KortVisas() && nr > 0 && head.IsEmpty()) {
        fakturanSaknas();
        return;
    }
    if (KortVisas() && fokus && fokus->isVisible() && fokus->isEnabled())
        fokus->setFocus();
    UpdateActions();
}

void TMottagnaForm::fakturanSaknas()
{
    // Another user removed the invoice after the list was read: say so and show the list anew.
    shared::MessageDlg(QStringLiteral("Fakturan finns inte längre. Den kan ha tagits bort av en annan användare."), shared::mtError,
                       {shared::mbOK}, 0);
    FrameKontering1->cdsLevFaktura.Close();
    DeletePictures();
    FrameTools1->Reset();
    SenasteSysNr = 0;
    pKort->hide();
    FrameTools1->hide();
    pLista->show();
    {
        db::ControlsDisabled frozen(cdsLista());
        m_lista->LasOmBehallFokus(false);
    }
    if (UppdateraAntal)
        UppdateraAntal();
    UpdateActions();
    UppdateraListActions();
}

void TMottagnaForm::BytVisning()
{
    invoice::TViewForm::BytVisning();
    const int a = m_lista->FokusSysNr();
    SenasteSysNr = 0;
    const bool tillKort = !KortVisas();
    if (tillKort && (!cdsLista().Active() || cdsLista().IsEmpty())) {
        pLista->show();
        pKort->hide();
        FrameTools1->hide();
        return;
    }
    DeletePictures();
    FrameTools1->Reset();
    pLista->setVisible(!tillKort);
    pKort->setVisible(tillKort);
    if (MainLeftPanel)
        MainLeftPanel->setEnabled(true);
    if (tillKort) {
        FrameKontering1->Logic().Open(a > 0 ? a : -1);
        if (a > 0 && FrameKontering1->cdsLevFaktura.IsEmpty()) {
            fakturanSaknas();
            return;
        }
        FrameKontering1->eLevNr->setFocus();
    } else {
        FrameKontering1->cdsLevFaktura.Close();
        cxgLista->clearSelection();
        db::ControlsDisabled frozen(cdsLista());
        m_lista->Las();
        m_lista->Locate(a);
    }
    UpdateActions();
    UppdateraListActions();
}

void TMottagnaForm::Uppdatera(bool AlltidGamla)
{
    invoice::TViewForm::Uppdatera(AlltidGamla);
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    const bool headOpen = head.Active();
    {
        db::ControlsDisabled f1(head), f2(FrameKontering1->cdsLevTransar), f3(FrameKontering1->Logic().cdsAttest),
            f4(FrameKontering1->Logic().cdsNoteringar);
        head.Close();
        if (cdsLista().CommandText().isEmpty() && cdsLista().ProviderName() == u"dspLista")
            Filtrera(false);
        m_lista->LasOmBehallFokus(AlltidGamla);
    }
    if (KortVisas() && (!cdsLista().Active() || cdsLista().IsEmpty())) {
        BytVisning();
        return;
    }
    if (headOpen && KortVisas()) {
        SenasteSysNr = 0;
        const int nr = m_lista->FokusSysNr();
        FrameKontering1->Logic().Open(nr > 0 ? nr : -1);
    }
    UpdateActions();
    UppdateraListActions();
}

void TMottagnaForm::Deaktivera()
{
    if (!KortVisas())
        cdsLista().Close();
}

void TMottagnaForm::SetControlsEnabled(bool isEnabled)
{
    invoice::TViewForm::SetControlsEnabled(isEnabled);
    UppdateraListActions();
}

main::MainKeyForm TMottagnaForm::KeyForm()
{
    main::MainKeyForm k;
    k.kind = main::MainKeyForm::Kind::WorkList;
    k.form = this;
    k.pLista = pLista;
    k.aFirst = aFirst;
    k.aPrevioues = aPrevioues;
    k.aNext = aNext;
    k.aLast = aLast;
    k.bSpara = bSpara;
    k.bKonteraMall = bKonteraMall;
    k.aMall = aMall;
    k.sbFullScreen = FrameTools1->sbFullScreen;
    k.cxpeLevId = FrameKontering1->eLevNr;
    return k;
}

void TMottagnaForm::flyttaTill(int which)
{
    grid::GridModel& m = cxgLista->model();
    const int count = m.recordCount();
    if (count == 0)
        return;
    const int pos = m.positionOf(cxgLista->focusedRecord());
    int target = 0;
    switch (which) {
    case 0: target = 0; break;
    case 1: target = qMax(0, pos - 1); break;
    case 2: target = qMin(count - 1, pos + 1); break;
    default: target = count - 1; break;
    }
    data::RunAction([&] { cxgLista->focusRecord(m.sourceRowAt(target)); });
}

void TMottagnaForm::UppdateraListActions()
{
    if (!m_lista || !cxgLista)
        return;
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    const bool editing = head.Active() && (head.State() == db::DataSetState::Edit || head.State() == db::DataSetState::Insert);
    const bool sparar = Logic().Sparar;
    const grid::GridModel& m = cxgLista->model();
    const int pos = cdsLista().Active() && !cdsLista().IsEmpty() ? m.positionOf(cxgLista->focusedRecord()) : -1;
    const auto nav = TMottagnaLogic::Navigering(pos, m.recordCount(), editing, sparar);
    aFirst->setEnabled(nav.First);
    aPrevioues->setEnabled(nav.Prior);
    aNext->setEnabled(nav.Next);
    aLast->setEnabled(nav.Last);
    grid::GridColumn* sorted = cxgLista->model().firstSortedColumn();
    aFilterButton->setEnabled(TMottagnaLogic::FilterKnappEnabled(beGrundSearch->text(), sorted ? sorted->field() : nullptr, sparar));
    aFilterButtonRadera->setEnabled(!sparar);
    const bool rows = cdsLista().Active() && !cdsLista().IsEmpty();
    aExport->setEnabled(rows);
    aSparaExcel->setEnabled(rows);
}

void TMottagnaForm::aFilterButtonExecute()
{
    grid::GridColumn* sorted = cxgLista->model().firstSortedColumn();
    if (!aFilterButton->isEnabled() || !sorted)
        return;
    grid::GridFilter filter;
    filter.conditions << grid::FilterCondition{sorted->fieldName(), grid::FilterOperator::Like,
                                               QStringLiteral("%") + beGrundSearch->text() + QStringLiteral("%"), QString()};
    filter.active = true;
    cxgLista->model().setFilter(filter);
    bFilterButtonRadera->show();
    UppdateraListActions();
}

void TMottagnaForm::aFilterButtonRaderaExecute()
{
    cxgLista->model().clearFilter();
    bFilterButtonRadera->hide();
    beGrundSearch->clear();
    UppdateraListActions();
}

void TMottagnaForm::Skriv(bool printIt)
{
    const QList<int> rows = cxgLista->selectedRecords();
    if (rows.isEmpty()) {
        shared::MessageDlg(QStringLiteral("Inga fakturor valda!"), shared::mtError, {shared::mbOK}, 0);
        return;
    }
    QStringList nr;
    const db::Field& f = F(cdsLista(), "SYSTEMNR");
    for (int row : rows)
        nr << cdsLista().viewValue(row, f).toString();
    data::HourGlass hourglass;
    db::ControlsDisabled frozen(cdsLista());
    data::RunAction([&] {
        if (SkapaPrnData)
            SkapaPrnData(nr, printIt);
        else
            Data().SkapaPrnData(nr, printIt, true);
    });
}

bool TMottagnaForm::eventFilter(QObject* watched, QEvent* event)
{
    // A wider window widens the list, not the selection.
    if (watched == svLista && event->type() == QEvent::Resize && FilterVisas())
        VisaFilter(true);
    if (watched == beGrundSearch && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Down && (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            cxgLista->view()->setFocus();
            return true;
        }
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && aFilterButton->isEnabled()) {
            aFilterButtonExecute();
            return true;
        }
    }
    return invoice::TViewForm::eventFilter(watched, event);
}

// ---- the card's handlers as the lists extend them -------------------------------------------

void TMottagnaForm::aBildRaderaExecute()
{
    const QList<int> idx = enmSidor->SelectedIndexes();
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    if (!idx.isEmpty() && head.Active() && !head.IsEmpty())
        data::EditIfBrowse(head);
    for (int i : idx)
        if (i >= 0 && i < Sidor.Count())
            m_lista->BildBorttagen(Sidor.At(i).ImageId);
    invoice::TViewForm::aBildRaderaExecute();
}

void TMottagnaForm::aSparaExecute()
{
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    Logic().Sidor = SidRefs();
    Logic().KonteringPanelEnabled = pKonteringPanel->isEnabled();
    bool sparad = false;
    data::RunAction([&] { sparad = Logic().aSparaExecute(); });
    const bool editing = head.Active() && (head.State() == db::DataSetState::Edit || head.State() == db::DataSetState::Insert);
    if (!sparad && editing) {
        // Stopped by a check or a failure: the edits and the removed pages wait for the next try.
        UpdateActions();
        UppdateraListActions();
        return;
    }
    // Saved, or cancelled because another user changed the invoice: either way the removed
    // pages are settled (returned inside the save, or still on the invoice).
    m_lista->RaderaBilder.clear();
    data::HourGlass hourglass;
    {
        QScopedValueRollback<bool> sparar(Logic().Sparar, true);
        SenasteSysNr = 0;
        data::RunAction([this] { Uppdatera(); });
    }
    UpdateActions();
    UppdateraListActions();
}

void TMottagnaForm::aAvbrytExecute()
{
    invoice::TViewForm::aAvbrytExecute();
    {
        QScopedValueRollback<bool> sparar(Logic().Sparar, true);
        data::RunAction([this] {
            const int a = m_lista->FokusSysNr();
            m_lista->Las();
            m_lista->Locate(a);
        });
        m_lista->RaderaBilder.clear();
        db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
        if (head.Active())
            head.CancelUpdates();
        SenasteSysNr = 0;
        data::RunAction([this] { LaddaSidor(); });
    }
    UpdateActions();
    UppdateraListActions();
}

void TMottagnaForm::aAttest1Execute()
{
    invoice::TViewForm::aAttest1Execute();
    SenasteSysNr = 0;
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    if (head.Active() && head.State() == db::DataSetState::Browse)
        data::RunAction([this] { Uppdatera(); });
    UppdateraListActions();
}

void TMottagnaForm::aErpExecute()
{
    invoice::TViewForm::aErpExecute();
    data::RunAction([this] { Uppdatera(); });
    UppdateraListActions();
}

} // namespace norvika::lists
