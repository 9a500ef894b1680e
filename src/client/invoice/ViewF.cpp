/*
 * Builds the invoice card, with the coding column beside the picture viewer, and passes the user's
 * commands from its widgets to TViewLogic. Commands are QActions that buttons mirror; a handler
 * runs the logic inside data::RunAction and then lets UpdateActions work out again what is
 * enabled. The logic works on copies of the page list and the panel state, so syncSidor has to run
 * before it saves or approves, and it reports back through callbacks set in the constructor.
 * Uppdatera readies the card from the user's rights and defaults, and logs in again once if the
 * connection was lost.
 */
#include "ViewF.h"

#include "RunAction.h"
#include "DataCache.h"

#include "AddBildF.h"
#include "KonteraMall.h"
#include "PeriodAdmExF.h"
#include "PeriodAdmF.h"
#include "KonteraMalllF.h"
#include "QRImport.h"
#include "QRImportF.h"
#include "QrCode.h"
#include "StatusPin.h"
#include "ToolfsFrame.h"

#include "ErpSys.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"
#include "vbFunc.h"

#include "core/Settings.h"
#include "db/DbError.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "log/DiagnosticLog.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::invoice {

// Shared by all instances, so a width dragged in one card applies in the next. Zero means not read
// yet: applyWidth then loads it from the registry, and the destructor writes it back.
int TViewForm::s_konteringWidth = 0;

namespace {

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

void showFailure(const std::exception& e)
{
    shared::MessageDlg(QString::fromUtf8(e.what()), shared::mtError, {shared::mbOK}, 0);
}

} // namespace

// The order matters: build() creates FrameKontering1, whose Logic() the view logic is constructed
// on, and the callbacks must be in place before the frames are initialised. The lambdas set up in
// build() use m_logic only when they run, so they may be connected before it exists.
TViewForm::TViewForm(data::TvbnData& data, QWidget* parent) : QWidget(parent), m_data(data)
{
    setObjectName(QStringLiteral("ViewForm"));
    build();
    m_logic = std::make_unique<TViewLogic>(FrameKontering1->Logic(), this);
    m_logic->GetNotis = [this](QString& notis) { return FrameTools1->GetNotis(notis); };
    // Qt stacks override cursors, so each call with true needs a later one with false, or the wait
    // cursor stays. The actions are worked out at both ends because most of them depend on whether
    // a save is running.
    m_logic->OnBusy = [this](bool busy) {
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
        UpdateActions();
    };
    m_logic->OnErpBusy = [this](bool busy) {
        bErp->setEnabled(!busy);
        if (MainLeftPanel)
            MainLeftPanel->setEnabled(!busy);
    };
    m_logic->UppdateraAntal = [this] {
        if (UppdateraAntal)
            UppdateraAntal();
    };
    // A new registration starts without pages, so both the thumbnail strip and the viewer are
    // emptied; clearing only the strip would leave the old page on display.
    m_logic->OnNyRegistrering = [this] {
        DeletePictures();
        FrameTools1->Reset();
    };
    m_logic->OnSparad = [this] {
        FrameKontering1->pcKontering->setCurrentIndex(0);
        FrameKontering1->Uppdatera();
    };

    // Create
    data::InitForm(this);
    Buttons << bKonteraMall;
    m_logic->TvingaStatus = data::psUnkown;
    FrameKontering1->Initiera(this);
    FrameTools1->Initiera(&FrameKontering1->cdsLevFaktura);
    FrameTools1->hide();
    FrameKontering1->ObjectList = Buttons;
    FrameKontering1->SetEpostHeight(platform::registry()->value(QStringLiteral("forms/framekontering/gbEpost/height"), 129).toInt());
    const QString caption = m_data.ErpSystem ? m_data.ErpSystem->Caption : QString();
    gbPanelErp->setTitle(caption);
    bErp->setToolTip(QStringLiteral("Överför fakturan till ") + caption);
    const bool admin = m_data.ErpType == data::erptAdmin;
    bPeriodisering->setVisible(admin);
    if (auto* col = FrameKontering1->cxgKontering->columnByField(QStringLiteral("FROMDOCNO")))
        col->setVisible(admin);

    // Connected after the frames are initialised, so changes made during the set-up do not run the
    // handler; the call at the end of the constructor catches up with them.
    connect(&FrameKontering1->cdsLevFaktura, &db::ClientDataSet::stateChanged, this, &TViewForm::UpdateActions);
    connect(&FrameKontering1->cdsLevTransar, &db::ClientDataSet::currentRowChanged, this, &TViewForm::UpdateActions);
    connect(&FrameKontering1->cdsLevTransar, &db::ClientDataSet::stateChanged, this, &TViewForm::UpdateActions);
    connect(&Sidor, &data::TThumbnailStrip::thumbnailsChanged, this, &TViewForm::UpdateActions);
    connect(enmSidor, &data::TThumbnailStripView::currentChanged, this, &TViewForm::enmSidorImageSelect);
    // Moving a page changes no field of the header, so the header is put in edit state by hand;
    // without that Save would stay disabled and the new order could not be stored. A user who may
    // not edit the coding does not trigger this.
    connect(enmSidor, &data::TThumbnailStripView::thumbnailMoved, this, [this] {
        if (FrameKontering1->cxgKontering->editable())
            data::EditIfBrowse(FrameKontering1->cdsLevFaktura);
    });
    // Double-clicks in the coding grid sign rows; the grid itself still sees them.
    for (QWidget* w : FrameKontering1->cxgKontering->findChildren<QWidget*>())
        w->installEventFilter(this);
    UpdateActions();
}

TViewForm::~TViewForm()
{
    // While the card is visible the left panel is hidden, and normally the card's Hide event
    // brings it back through eventFilter. That cannot be counted on during destruction, so the
    // panel is shown here.
    if (MainLeftPanel && pKort && pKort->isVisible())
        MainLeftPanel->show();
    // A card that never applied a width still has zero here, and that must not overwrite the
    // stored value.
    if (s_konteringWidth > 0)
        platform::registry()->setValue(QStringLiteral("forms/viewform/pKontering/width"), s_konteringWidth);
}

void TViewForm::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pKort = new QWidget(this);
    // eventFilter watches this widget's Show and Hide events to switch the main window's left
    // panel the opposite way.
    pKort->installEventFilter(this);
    pKort->setObjectName(QStringLiteral("pKort"));
    pKort->hide();
    outer->addWidget(pKort);
    auto* kortLayout = new QHBoxLayout(pKort);
    kortLayout->setContentsMargins(0, 0, 0, 0);
    SplitterBild = new QSplitter(Qt::Horizontal, pKort);
    SplitterBild->setChildrenCollapsible(false);
    kortLayout->addWidget(SplitterBild);

    pKontering = new QWidget(SplitterBild);
    pKontering->setObjectName(QStringLiteral("pKontering"));
    m_konteringLayout = new QVBoxLayout(pKontering);
    m_konteringLayout->setContentsMargins(2, 2, 2, 2);
    pBildHelaClient = new QWidget(SplitterBild);
    auto* bildLayout = new QVBoxLayout(pBildHelaClient);
    bildLayout->setContentsMargins(0, 0, 0, 0);
    FrameTools1 = new pages::TFrameTools(pBildHelaClient);
    bildLayout->addWidget(FrameTools1);
    SplitterBild->addWidget(pKontering);
    SplitterBild->addWidget(pBildHelaClient);
    SplitterBild->setStretchFactor(1, 1);
    // splitterMoved comes from the user dragging the handle, not from setSizes, so applyWidth
    // cannot replace the remembered width with one squeezed by a narrow window.
    connect(SplitterBild, &QSplitter::splitterMoved, this, [this] { s_konteringWidth = pKontering->width(); });

    // The button row
    pKonteringPanel = new QWidget(pKontering);
    pKonteringPanel->setObjectName(QStringLiteral("pKonteringPanel"));
    pKonteringPanel->setMinimumHeight(91);
    auto* panel = new QHBoxLayout(pKonteringPanel);
    panel->setContentsMargins(2, 2, 2, 2);
    const auto action = [this](QAction*& a, const QString& text) {
        a = new QAction(text, this);
        addAction(a);
    };
    action(aLista, QStringLiteral("&Lista"));
    action(aSpara, QStringLiteral("&Spara"));
    action(aAvbryt, QStringLiteral("Avbryt"));
    action(aBildAdd, QStringLiteral("Lä&gg till..."));
    action(aBildRadera, QStringLiteral("&Radera"));
    action(aQrKod, QStringLiteral("&QR-Kod"));
    action(aAttest1, QStringLiteral("Godkänna"));
    action(aErp, QStringLiteral("Överför"));
    action(aMall, QStringLiteral("Mall"));
    action(aPeriodisering, QStringLiteral("&Periodisering"));
    action(aWaybill, QStringLiteral("&Följesedel"));
    // A QPushButton does not follow a QAction by itself. A click triggers the action, and each
    // change of the action copies its enabled state and text back, so other code should set these
    // on the action: what is set on the button alone is lost at the next change.
    const auto button = [](QAction* a, QWidget* parent) {
        auto* b = new QPushButton(a->text(), parent);
        QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger);
        QObject::connect(a, &QAction::changed, b, [a, b] {
            b->setEnabled(a->isEnabled());
            b->setText(a->text());
        });
        return b;
    };
    bTillbaka = button(aLista, pKonteringPanel);
    bSpara = button(aSpara, pKonteringPanel);
    bAvbryt = button(aAvbryt, pKonteringPanel);
    auto* knappar = new QVBoxLayout;
    knappar->addWidget(bTillbaka);
    knappar->addWidget(bSpara);
    knappar->addWidget(bAvbryt);
    panel->addLayout(knappar);
    gbPanelBilder = new QGroupBox(QStringLiteral("Bilder"), pKonteringPanel);
    gbPanelBilder->installEventFilter(this);
    auto* bilder = new QVBoxLayout(gbPanelBilder);
    bAddBild = button(aBildAdd, gbPanelBilder);
    bRadera = button(aBildRadera, gbPanelBilder);
    bilder->addWidget(bAddBild);
    bilder->addWidget(bRadera);
    panel->addWidget(gbPanelBilder);
    gbPanelErp = new QGroupBox(pKonteringPanel);
    auto* erp = new QGridLayout(gbPanelErp);
    bErp = button(aErp, gbPanelErp);
    bKonteraMall = button(aMall, gbPanelErp);
    bQrKod = button(aQrKod, gbPanelErp);
    bPeriodisering = button(aPeriodisering, gbPanelErp);
    erp->addWidget(bErp, 0, 0);
    erp->addWidget(bKonteraMall, 0, 1);
    erp->addWidget(bQrKod, 1, 0);
    erp->addWidget(bPeriodisering, 1, 1);
    panel->addWidget(gbPanelErp);
    ViewProgressBar = new QProgressBar(pKonteringPanel);
    ViewProgressBar->hide();
    panel->addWidget(ViewProgressBar);
    panel->addStretch(1);
    sbMinimize = new QToolButton(pKonteringPanel);
    sbMinimize->setText(QStringLiteral("▾"));
    sbMinimize->setToolTip(QStringLiteral("Minityrer"));
    sbMinimize->setStatusTip(QStringLiteral("Visa fler rader"));
    connect(sbMinimize, &QToolButton::clicked, this, &TViewForm::sbMinimizeClick);
    panel->addWidget(sbMinimize, 0, Qt::AlignBottom);
    m_konteringLayout->addWidget(pKonteringPanel);

    enmSidor = new data::TThumbnailStripView(pKontering);
    enmSidor->setObjectName(QStringLiteral("enmSidor"));
    enmSidor->SetStrip(&Sidor);
    enmSidor->AllowReorder = true;
    enmSidor->setFixedHeight(enmSidorHeight);
    m_konteringLayout->addWidget(enmSidor);
    FrameKontering1 = new TFrameKontering(m_data, pKontering);
    m_konteringLayout->addWidget(FrameKontering1, 1);

    pmDebug = new QMenu(this);
    QAction* attesterad = pmDebug->addAction(QStringLiteral("Attesterad"));
    QAction* klar = pmDebug->addAction(QStringLiteral("Klar"));
    pmDebug->addSeparator();
    QAction* avsluta = pmDebug->addAction(QStringLiteral("Avsluta"));
    // The status change and the refresh share one RunAction, so if the change throws, the refresh
    // is skipped.
    connect(attesterad, &QAction::triggered, this, [this] { data::RunAction([this] { m_logic->SattStatus(data::psAttest); Uppdatera(); }); });
    connect(klar, &QAction::triggered, this, [this] { data::RunAction([this] { m_logic->SattStatus(data::psReady); Uppdatera(); }); });
    // Only the menu policy is reset. The connection made in AktiveraStatusmeny stays, and a new
    // activation just switches the policy back.
    connect(avsluta, &QAction::triggered, this, [this] { setContextMenuPolicy(Qt::DefaultContextMenu); });

    connect(aLista, &QAction::triggered, this, [this] { BytVisning(); });
    connect(aSpara, &QAction::triggered, this, [this] { aSparaExecute(); });
    connect(aAvbryt, &QAction::triggered, this, [this] { aAvbrytExecute(); });
    connect(aBildAdd, &QAction::triggered, this, &TViewForm::aBildAddExecute);
    connect(aBildRadera, &QAction::triggered, this, [this] { aBildRaderaExecute(); });
    connect(aQrKod, &QAction::triggered, this, &TViewForm::aQrKodExecute);
    connect(aAttest1, &QAction::triggered, this, [this] { aAttest1Execute(); });
    // The frame's approve button is this action; the frame gives it its caption by level.
    connect(FrameKontering1->bGodkanna, &QPushButton::clicked, aAttest1, &QAction::trigger);
    // Only the enabled state is mirrored here; copying the text as well would overwrite the
    // caption that the frame sets.
    connect(aAttest1, &QAction::changed, FrameKontering1->bGodkanna,
            [this] { FrameKontering1->bGodkanna->setEnabled(aAttest1->isEnabled()); });
    connect(aErp, &QAction::triggered, this, [this] { aErpExecute(); });
    connect(aMall, &QAction::triggered, this, [this] {
        // The logic prepares the template and calls back for the dialog; false tells it that the
        // user did not accept.
        data::RunAction([this] {
            m_logic->aMallExecute([this](data::TKonteraMall& mall) {
                TKonteraMallForm form(m_data, mall, this);
                return form.exec() == QDialog::Accepted;
            });
        });
        UpdateActions();
    });
    connect(aPeriodisering, &QAction::triggered, this, [this] {
        data::RunAction([this] {
            // PeriodGammal() picks the older or the extended dialog. Both are handled through
            // TPeriodAdmForm, so filling, showing and reading back are the same for either. The
            // form is filled before Visa().
            std::unique_ptr<TPeriodAdmForm> form(m_logic->PeriodGammal() ? new TPeriodAdmForm(m_data, this)
                                                                         : new TPeriodAdmFormEx(m_data, this));
            m_logic->FyllPeriod(*form);
            form->Visa();
            const int result = form->exec();
            // Two results count as a yes, the normal accept and mrYes; with any other result the
            // entered period is dropped and the invoice is left as it was.
            if (result == QDialog::Accepted || result == shared::mrYes)
                m_logic->TaPeriod(*form);
        });
        UpdateActions();
    });
    connect(aWaybill, &QAction::triggered, this, [this] {
        if (ShowWaybill()) {
            ShowWaybill()(*this);
            return;
        }
        shared::MessageDlg(QStringLiteral("Följesedlar finns inte i den här versionen av programmet."), shared::mtInformation, {shared::mbOK}, 0);
    });
}

// The pages are copied first, because the logic saves its own list and not the strip. Without the
// sync, a page added or moved since the last copy could be missed.
void TViewForm::aSparaExecute()
{
    syncSidor();
    data::RunAction([this] { m_logic->aSparaExecute(); });
    UpdateActions();
}

void TViewForm::aAvbrytExecute()
{
    data::RunAction([this] { m_logic->aAvbrytExecute(); });
    UpdateActions();
}

void TViewForm::aAttest1Execute()
{
    syncSidor();
    data::RunAction([this] { m_logic->aAttest1Execute(); });
    UpdateActions();
}

void TViewForm::aErpExecute()
{
    data::RunAction([this] { m_logic->aErpExecute(); });
    UpdateActions();
}

// One hook for the whole program, returned by reference so that it can be assigned from outside.
// While it is empty, the delivery note action only shows a message.
std::function<void(TViewForm&)>& TViewForm::ShowWaybill()
{
    static std::function<void(TViewForm&)> hook;
    return hook;
}

// Serves three kinds of watched objects: the card itself, the picture group box and the child
// widgets of the coding grid. Double-clicks are handled first and always passed on, so the grid
// keeps its own behaviour.
bool TViewForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched != gbPanelBilder) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && me->modifiers() == Qt::NoModifier) {
            // The column under the mouse, not the focused one: the approver column never takes
            // the focus, and signing is a double-click on it.
            grid::DataGrid* g = FrameKontering1->cxgKontering;
            // The event may come from any child widget of the grid, each with its own coordinates,
            // so the global position is mapped to the grid before the hit test.
            const grid::HitTest hit = g->hitTest(g->mapFromGlobal(me->globalPosition().toPoint()));
            if (hit.code == grid::HitCode::Cell && hit.column) {
                const QString field = hit.column->fieldName();
                const int row = hit.sourceRow;
                // The work waits until the grid has finished with the double-click, since it may
                // open a dialog or change rows. The field name and the row are copied because the
                // hit's column pointer might no longer be valid by then.
                QTimer::singleShot(0, this, [this, field, row] { gridDblClick(field, row); });
            }
        }
        return false;
    }
    if (watched == pKort && MainLeftPanel && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        MainLeftPanel->setVisible(event->type() == QEvent::Hide);
    if (watched == gbPanelBilder && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The modifiers must be exactly Shift and Ctrl; with Alt held as well, the press is
        // treated as an ordinary one. Returning true consumes it.
        if (me->button() == Qt::LeftButton && me->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier)) {
            AktiveraStatusmeny();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TViewForm::gridDblClick(const QString& field, int sourceRow)
{
    data::RunAction([&] {
        db::ClientDataSet& rows = FrameKontering1->cdsLevTransar;
        // The row counts from 0 and RecNo from 1, so row 2 is current when RecNo is 3 and the
        // focus is then left alone. The range is checked because this runs after the click, when
        // the rows may have changed.
        if (rows.Active() && sourceRow >= 0 && sourceRow < rows.RecordCount() && rows.RecNo() - 1 != sourceRow)
            FrameKontering1->cxgKontering->focusRecord(sourceRow);
        // The logic deals with the double-click and returns what is left for the form: opening the
        // period dialog or the delivery note. Both go through their actions, so a disabled action
        // does nothing.
        switch (m_logic->GridDblClick(field, aPeriodisering->isEnabled(), FrameKontering1->cxgKontering->editable())) {
        case TViewLogic::TDubbelklick::Periodisering: aPeriodisering->trigger(); break;
        case TViewLogic::TDubbelklick::Foljesedel: aWaybill->trigger(); break;
        default: break;
        }
    });
    UpdateActions();
}

void TViewForm::AktiveraStatusmeny()
{
    bool ok = false;
    const QString pin = QInputDialog::getText(this, QStringLiteral("VEBRO Norvika"), QStringLiteral("PIN:"), QLineEdit::Password, QString(), &ok);
    if (!ok)
        return;
    // A wrong PIN or an unreachable page throws from the check, so the lines after it are not
    // reached and the menu stays off.
    data::RunAction([&] {
        KontrolleraPin(m_data, PinHost(), pin);
        shared::MessageDlg(QStringLiteral("Statusmeny aktiverad!"), shared::mtInformation, {shared::mbOK}, 0);
        setContextMenuPolicy(Qt::CustomContextMenu);
        // Connecting again at a second activation would open the menu twice per right-click, so
        // the connection is made once per form.
        if (!m_menuConnected) {
            m_menuConnected = true;
            connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { pmDebug->popup(mapToGlobal(pos)); });
        }
    });
}

QList<TSidaRef> TViewForm::SidRefs() const
{
    QList<TSidaRef> refs;
    for (int i = 0; i < Sidor.Count(); ++i)
        refs << TSidaRef{Sidor.At(i).ImageId, Sidor.At(i).Tag};
    return refs;
}

// Takes a snapshot: later changes in the strip or the panel do not reach the logic until this runs
// again.
void TViewForm::syncSidor()
{
    m_logic->Sidor = SidRefs();
    m_logic->KonteringPanelEnabled = pKonteringPanel->isEnabled();
}

void TViewForm::UpdateActions()
{
    // The logic is created after the widgets, so a call that arrives before then has nothing to
    // ask.
    if (!m_logic)
        return;
    syncSidor();
    const db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    const bool sparar = m_logic->Sparar;
    const bool panelOn = pKonteringPanel->isEnabled();
    // An inactive dataset counts as Inactive and its fields are not read. A blank or unrecognised
    // status becomes psUnkown, which blocks none of the actions tested here.
    const auto state = head.Active() ? head.State() : db::DataSetState::Inactive;
    const bool editing = state == db::DataSetState::Edit || state == db::DataSetState::Insert;
    const QString statusText = head.Active() && !head.IsEmpty() ? F(head, "STATUS").AsString().trimmed() : QString();
    const data::TPictureStatus status = data::TryPictureStatusFromName(statusText).value_or(data::psUnkown);
    const bool gridEditable = FrameKontering1->cxgKontering->editable();
    // Going back to the list is blocked in Edit but not in Insert, so the user can leave a new
    // registration without pressing Cancel, while changes to an existing invoice must first be
    // saved or cancelled.
    aLista->setEnabled(!sparar && panelOn && state != db::DataSetState::Edit);
    aSpara->setEnabled(!sparar && panelOn && editing);
    aAvbryt->setEnabled(!sparar && panelOn && editing);
    aBildAdd->setEnabled(!sparar);
    // Pages can be removed only while there are some, and not once the invoice has been updated,
    // attested or made ready.
    aBildRadera->setEnabled(!sparar && Sidor.Count() > 0 && status != data::psUpdated && status != data::psAttest && status != data::psReady);
    aQrKod->setEnabled(!sparar && panelOn && FrameKontering1->eLevNr->isEnabled());
    aAttest1->setEnabled(m_logic->aAttest1Enabled());
    aErp->setEnabled(m_logic->aErpEnabled());
    aMall->setEnabled(m_logic->aMallEnabled(gridEditable, true));
    aPeriodisering->setEnabled(m_logic->aPeriodiseringEnabled(gridEditable));
}

// UpdateActions comes last because it reads the panel's enabled state: with false, the panel is
// already off and list, save, cancel and QR code are turned off with it. Calling it earlier would
// work from the old state.
void TViewForm::SetControlsEnabled(bool isEnabled)
{
    pKonteringPanel->setEnabled(isEnabled);
    enmSidor->setEnabled(isEnabled);
    if (MainLeftPanel)
        MainLeftPanel->setEnabled(isEnabled);
    setEnabled(isEnabled);
    UpdateActions();
}

void TViewForm::BytVisning()
{
    // pKort is only read here: a hidden card turns the viewer on and a visible one turns it off.
    FrameTools1->setVisible(!pKort->isVisible());
    if (UppdateraAntal)
        UppdateraAntal();
}

// Refreshes with one retry. The second attempt stands outside the try, so if it fails after the
// new login the exception goes to the caller instead of starting another round.
void TViewForm::Uppdatera()
{
    try {
        Uppdatera(false);
    } catch (const std::exception& e) {
        // Only a lost connection is worth a new login; anything else is the caller's to see.
        if (!ConnectionLost || !ConnectionLost(e))
            throw;
        diag::warning(QStringLiteral("Uppdatera: förbindelsen bröts, loggar in igen: %1").arg(QString::fromUtf8(e.what())));
        m_data.LogOut();
        m_data.Reconnect();
        Uppdatera(false);
    }
}

void TViewForm::Uppdatera(bool AlltidGamla)
{
    Q_UNUSED(AlltidGamla);
    // No commit here: whatever a refresh finds pending is not the refresh's to store. It is a
    // leftover of an operation that did not end its work; rolled back, so no later save stores it.
    m_data.RollbackLeftover(objectName() + QStringLiteral(".Uppdatera"));
    m_data.OpenValuta();
    // Stored pages may have changed elsewhere: their cached images go, unless the caller has just
    // filled the cache for this refresh.
    if (!RensaInteCachen)
        if (auto* cache = dynamic_cast<data::TCache*>(&m_data.Cache()))
            cache->PictureClearNonePdf();
    // A form with "Import" in its object name keeps the visibility its ERP group already has. For
    // the others the group needs the transfer right, a known ERP type and an active ERP system.
    if (!objectName().contains(QLatin1String("Import"))) {
        const bool erpOn = m_data.UserInformation.Authorised.Overforing && m_data.ErpType != data::erptUnkown && m_data.ErpSystem
            && m_data.ErpSystem->Active();
        gbPanelErp->setVisible(erpOn);
    }
    FrameKontering1->cxgKontering->setEditable(m_data.UserInformation.Authorised.Kontering);
    const QString side = m_data.GetUserDefault(m_data.UserInformation.UserId, QStringLiteral("config"), QStringLiteral("visa;kontering"),
                                               QStringLiteral("Left"));
    m_right = side.trimmed().compare(QLatin1String("Right"), Qt::CaseInsensitive) == 0;
    // insertWidget moves a widget that is already in the splitter. Stretch belongs to the
    // position, so it is set again after the move: with the coding on the left, position 0 gets 0
    // and position 1 gets 1, and the picture takes the extra room.
    SplitterBild->insertWidget(m_right ? 1 : 0, pKontering);
    SplitterBild->setStretchFactor(m_right ? 0 : 1, 1);
    SplitterBild->setStretchFactor(m_right ? 1 : 0, 0);
    applyWidth();
    const bool combos = m_data.GetUserDefault(m_data.UserInformation.UserId, QStringLiteral("config"), QStringLiteral("objekt;combobox"),
                                              QStringLiteral("N"))
                            .trimmed()
                        == QLatin1String("J");
    FrameKontering1->SetObjektCombos(combos);
    if (m_data.ErpSystem)
        m_data.ErpSystem->InitProperities();
    FrameKontering1->VisaObjektNamn();
    if (UppdateraAntal)
        UppdateraAntal();
    UpdateActions();
}

// Gives the coding column its remembered width and the picture the rest, but at least 200. With a
// width of 650, a splitter of 1200 gives 650 and 550; one of 700 is counted as 850, giving 650 and
// 200, which QSplitter then scales down to fit.
void TViewForm::applyWidth()
{
    if (s_konteringWidth == 0) {
        const int stored = platform::registry()->value(QStringLiteral("forms/viewform/pKontering/width"), 650).toInt();
        // A stored width below 100 would leave the column unusable, so it is replaced by the
        // default of 650.
        s_konteringWidth = stored < 100 ? 650 : stored;
    }
    const int total = qMax(SplitterBild->width(), s_konteringWidth + 200);
    const int w = s_konteringWidth;
    SplitterBild->setSizes(m_right ? QList<int>{total - w, w} : QList<int>{w, total - w});
}

void TViewForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Before the first show the splitter may not have its real size, so the width is applied again
    // here, once.
    if (!m_widthApplied) {
        m_widthApplied = true;
        applyWidth();
    }
}

void TViewForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Zero means that the width has not been loaded; loading is left to the refresh or the first
    // show.
    if (s_konteringWidth > 0)
        applyWidth();
}

void TViewForm::AddBild(const data::TStripThumbnail& item)
{
    // The whole FileName is compared, so it acts as a type mark here: "pdf" is expanded into
    // thumbnails in the strip, and any other value is added as a single page.
    if (item.FileName.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        data::LoadPdfThumbnails(item.ImageId, QByteArray(), Sidor, 1, this);
        return;
    }
    Sidor.Append(item);
}

void TViewForm::DeletePictures()
{
    Sidor.Clear();
}

// Shows the chosen page. The form is disabled while the page loads, so no second choice can
// interrupt it, and both ways out put back the state found at the start, so a form that was
// disabled stays so.
void TViewForm::enmSidorImageSelect(int idx)
{
    if (idx < 0 || idx >= Sidor.Count())
        return;
    const bool was = pKontering->isEnabled();
    SetControlsEnabled(false);
    try {
        db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
        QString notis;
        // The viewer still shows the previous page, so its notes must be moved to the header
        // before LoadPictureEX replaces them. They are written only while the header is being
        // edited, and a blank position leaves the stored notes alone.
        const QString pos = FrameTools1->GetNotis(notis);
        const bool editing = head.Active() && (head.State() == db::DataSetState::Edit || head.State() == db::DataSetState::Insert);
        if (editing && !pos.isEmpty()) {
            F(head, "NOTIS").SetAsString(notis);
            F(head, "NOTISPOS").SetAsString(pos);
        }
        const data::TStripThumbnail& item = Sidor.At(idx);
        const bool has = head.Active() && !head.IsEmpty();
        FrameTools1->LoadPictureEX(static_cast<int>(item.ImageId), item.Tag, has ? F(head, "NOTIS").AsString() : QString(),
                                   has ? F(head, "NOTISPOS").AsString() : QString(), has ? F(head, "SYSTEMNR").AsInteger() : 0);
        FrameTools1->ImageProperties = Sidor.Properties(idx);
    } catch (const std::exception& e) {
        SetControlsEnabled(was);
        showFailure(e);
        return;
    }
    SetControlsEnabled(was);
    // Only possible after the controls are enabled again, as a disabled widget cannot take the
    // focus.
    enmSidor->setFocus();
}

void TViewForm::aBildAddExecute()
{
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    const QString statusText = head.Active() && !head.IsEmpty() ? F(head, "STATUS").AsString().trimmed() : QString();
    const auto status = data::TryPictureStatusFromName(statusText).value_or(data::psUnkown);
    if ((status == data::psGodkand || status == data::psAttest || status == data::psUpdated)
        && shared::MessageDlg(QStringLiteral("Beroende på fakturans status kan tillagda bilder inte raderasefter att den har sparats!\r\n\r\nFortsätt?"),
                              shared::mtWarning, {shared::mbYes, shared::mbNo}, 0)
            != shared::mrYes)
        return;
    QList<data::TStripThumbnail> valda;
    // A set ValjSidor replaces the picker dialog; false from it means cancelled, and nothing has
    // been changed by then.
    if (ValjSidor) {
        if (!ValjSidor(valda))
            return;
    } else {
        capture::TAddBildForm picker(m_data, this);
        picker.UppdateraAntal = UppdateraAntal;
        picker.GetNewPictures(m_data.GetUserDefault(m_data.UserInformation.UserId, QStringLiteral("config"), QStringLiteral("bilder;antal"),
                                                    QStringLiteral("0"))
                                  .toInt());
        // Pages already on this invoice are taken out of the picker, so they cannot be added
        // twice.
        for (int i = 0; i < Sidor.Count(); ++i)
            data::TvbnData::RaderaBild(picker.Strip, Sidor.At(i).ImageId);
        if (picker.exec() != QDialog::Accepted)
            return;
        QList<int> idx = picker.EnAddMView->SelectedIndexes();
        // The pages are added in the order of the strip and not in the order they were clicked: a
        // selection of 4 and 1 is added as 1, 4.
        std::sort(idx.begin(), idx.end());
        for (int i : idx)
            valda << picker.Strip.At(i);
    }
    data::HourGlass hourglass;
    for (const data::TStripThumbnail& item : valda)
        AddBild(item);
    // Codes are read only for an invoice without an ID, so adding a page to a stored invoice does
    // not overwrite its fields.
    if (head.Active() && (head.IsEmpty() || F(head, "ID").AsString().trimmed().isEmpty())) {
        // A web address on the first page must not hide the payment code of a later one.
        QString payload;
        for (const data::TStripThumbnail& item : valda) {
            const QString read = m_data.FindQRCode(static_cast<int>(item.ImageId), 0);
            if (data::IsQrPaymentCode(read)) {
                payload = read;
                break;
            }
            // Keeps the first readable code as a fallback. If page one holds a web address and
            // page two a payment code, page two wins; without any payment code, the web address is
            // used.
            if (payload.trimmed().isEmpty())
                payload = read;
        }
        if (!payload.trimmed().isEmpty()) {
            // The header must be in Insert or Edit before the code's values are written to it.
            if (head.IsEmpty())
                head.Append();
            else
                data::EditIfBrowse(head);
            qrForifyll(payload);
        }
    }
    if (Sidor.Count() > 0) {
        enmSidor->SetSelected({0});
        enmSidorImageSelect(0);
    }
    // Also done when no code was found: Save is enabled only in Insert or Edit, so without this
    // the added pages could not be stored.
    if (head.Active()) {
        if (head.IsEmpty())
            head.Append();
        else
            data::EditIfBrowse(head);
    }
    FrameKontering1->eLevNr->setFocus();
    UpdateActions();
}

void TViewForm::aBildRaderaExecute()
{
    QList<int> idx = enmSidor->SelectedIndexes();
    if (idx.isEmpty()) {
        shared::MessageDlg(QStringLiteral("Ingen bild vald!"), shared::mtError, {shared::mbCancel}, 0);
        return;
    }
    // Highest index first, because each removal shifts the later pages down. With 1 and 3
    // selected, removing 1 first would make index 3 point at the page that was number 4.
    std::sort(idx.begin(), idx.end(), std::greater<int>());
    Sidor.BeginUpdate();
    for (int i : idx)
        Sidor.RemoveAt(i);
    Sidor.EndUpdate();
    // Clears the removed page from the viewer; if no pages are left, it stays empty.
    FrameTools1->Reset();
    if (Sidor.Count() > 0) {
        enmSidor->SetSelected({0});
        enmSidorImageSelect(0);
    }
    UpdateActions();
}

void TViewForm::aQrKodExecute()
{
    const int i = enmSidor->CurrentIndex();
    if (i < 0 || i >= Sidor.Count())
        return;
    const QString payload = m_data.FindQRCode(static_cast<int>(Sidor.At(i).ImageId), Sidor.At(i).Tag);
    data::EditIfBrowse(FrameKontering1->cdsLevFaktura);
    qrForifyll(payload);
    UpdateActions();
}

// There are two levels of replacement: QrForifyll takes over the whole step, while ShowQrDialog
// replaces only the dialog and leaves the logic in charge.
void TViewForm::qrForifyll(const QString& payload)
{
    if (QrForifyll) {
        QrForifyll(payload);
        return;
    }
    const auto dialog = [this](capture::TQRImport& qr) {
        if (ShowQrDialog)
            return ShowQrDialog(qr);
        capture::TQRImportForm form(m_data, this);
        // The dialog works on a copy of the data, which is copied back only on accept, so a cancel
        // leaves the caller's values untouched.
        form.QR.cdsLevFaktura.SetData(qr.cdsLevFaktura.Data());
        form.Visa();
        if (form.exec() != QDialog::Accepted)
            return false;
        qr.cdsLevFaktura.SetData(form.QR.cdsLevFaktura.Data());
        return true;
    };
    data::RunAction([&] { m_logic->QrForifyll(payload, dialog); });
}

void TViewForm::sbMinimizeClick()
{
    m_enlarged = !m_enlarged;
    if (m_enlarged) {
        // The height is saved before the limits are lifted, so the way back restores it.
        // setFixedHeight had set both minimum and maximum, and both must be released before the
        // strip can grow; equal stretch then shares the free height between strip and coding
        // frame.
        enmSidorHeight = enmSidor->height();
        enmSidor->setMinimumHeight(0);
        enmSidor->setMaximumHeight(QWIDGETSIZE_MAX);
        m_konteringLayout->setStretchFactor(enmSidor, 1);
        m_konteringLayout->setStretchFactor(FrameKontering1, 1);
        sbMinimize->setToolTip(QStringLiteral("Miniatyrer"));
        sbMinimize->setStatusTip(QStringLiteral("Visa en rad"));
        sbMinimize->setText(QStringLiteral("▴"));
    } else {
        // Fixing the height again and taking away the strip's stretch gives all the free height
        // back to the coding frame.
        enmSidor->setFixedHeight(enmSidorHeight);
        m_konteringLayout->setStretchFactor(enmSidor, 0);
        m_konteringLayout->setStretchFactor(FrameKontering1, 1);
        sbMinimize->setToolTip(QStringLiteral("Minityrer"));
        sbMinimize->setStatusTip(QStringLiteral("Visa fler rader"));
        sbMinimize->setText(QStringLiteral("▾"));
    }
}

} // namespace norvika::invoice
