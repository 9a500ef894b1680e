/*
 * Shows the unregistered pages as thumbnails and turns the chosen ones into a new invoice on the
 * inherited card. The thumbnail panel and the card take turns in BytVisning, which ends with a
 * refresh. Registrera moves the thumbnail selection to the card, while aNyExecute lets the user
 * choose pages in a picker. After a successful save, efterSpara goes on with the picker, or back
 * to the thumbnails when no page is left. AntalBilder is shared by these steps and holds the limit
 * of the latest reading, -1 meaning all pages. RegisterNya hands the main window a factory that
 * creates the form and wires its callbacks.
 */
#include "NyaF.h"

#include "RunAction.h"
#include "AddBildF.h"
#include "BildF.h"
#include "DataCache.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "MainF.h"
#include "Msgdlg.h"
#include "PdfDokumentF.h"
#include "QrCode.h"
#include "ToolfsFrame.h"
#include "vbFunc.h"

#include "core/Settings.h"
#include "log/DiagnosticLog.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace norvika::lists {

namespace {

const QString kConfig = QStringLiteral("config");
const QString kBilderAntal = QStringLiteral("bilder;antal");

// The data module's progress bar for the duration of one reading, released on every way out.
struct ProgressScope {
    data::TvbnData& data;
    QProgressBar* bar;
    ProgressScope(data::TvbnData& d, QProgressBar* b) : data(d), bar(b)
    {
        bar->show();
        data.ProgressBar = bar;
    }
    // The pointer goes to null and not back to an earlier value, so two scopes on the same data
    // module must not be nested.
    ~ProgressScope()
    {
        data.ProgressBar = nullptr;
        bar->hide();
    }
};

} // namespace

TNyaForm::TNyaForm(data::TvbnData& data, QWidget* parent) : invoice::TViewForm(data, parent)
{
    setObjectName(QStringLiteral("NyaForm"));
    setWindowTitle(QStringLiteral("Nya"));

    // The thumbnails take the card's place while they show.
    pBilder = new QWidget(this);
    pBilder->setObjectName(QStringLiteral("pBilder"));
    layout()->addWidget(pBilder);
    auto* bilderLayout = new QVBoxLayout(pBilder);
    bilderLayout->setContentsMargins(2, 2, 2, 2);
    pBilderTop = new QWidget(pBilder);
    pBilderTop->setObjectName(QStringLiteral("pBilderTop"));
    auto* top = new QHBoxLayout(pBilderTop);
    top->setContentsMargins(0, 0, 0, 0);
    bNyaBilder = new QPushButton(QStringLiteral("&Nya"), pBilderTop);
    bNyRegistrera = new QPushButton(QStringLiteral("R&egistrera"), pBilderTop);
    bNyRadera = new QPushButton(QStringLiteral("&Radera"), pBilderTop);
    tbMiniaturesSize = new QSlider(Qt::Horizontal, pBilderTop);
    tbMiniaturesSize->setRange(1, 5);
    tbMiniaturesSize->setSingleStep(1);
    tbMiniaturesSize->setPageStep(1);
    tbMiniaturesSize->setTickPosition(QSlider::TicksBelow);
    tbMiniaturesSize->setToolTip(QStringLiteral("Storlek på miniatyrer"));
    tbMiniaturesSize->setMaximumWidth(160);
    eAntal = new QSpinBox(pBilderTop);
    eAntal->setRange(0, 99999);
    eAntal->setToolTip(QStringLiteral("Antalet bilder som ska visas"));
    ProgressBar = new QProgressBar(pBilderTop);
    ProgressBar->hide();
    aAlla = new QAction(QStringLiteral("&Visa alla"), this);
    bAlla = new QPushButton(aAlla->text(), pBilderTop);
    connect(bAlla, &QPushButton::clicked, aAlla, &QAction::trigger);
    // The button copies text and enabled state from the action, so the rest of the form changes
    // aAlla alone.
    connect(aAlla, &QAction::changed, bAlla, [this] {
        bAlla->setText(aAlla->text());
        bAlla->setEnabled(aAlla->isEnabled());
    });
    bUppdatera = new QPushButton(QStringLiteral("&Uppdatera"), pBilderTop);
    for (QWidget* w : std::initializer_list<QWidget*>{bNyaBilder, bNyRegistrera, bNyRadera, tbMiniaturesSize, eAntal,
                                                      ProgressBar, bAlla, bUppdatera})
        top->addWidget(w);
    top->addStretch(1);
    bilderLayout->addWidget(pBilderTop);

    EnMView = new data::TThumbnailStripView(pBilder);
    EnMView->setObjectName(QStringLiteral("EnMView"));
    // The view gets a pointer to the form's own strip; filling or clearing Bilder is therefore how
    // the thumbnails are changed.
    EnMView->SetStrip(&Bilder);
    bilderLayout->addWidget(EnMView, 1);
    pmBilder = new QMenu(EnMView);
    miVisa = pmBilder->addAction(QStringLiteral("&Visa"));
    miVisa->setShortcut(QKeySequence(Qt::Key_F5));
    miRadera = pmBilder->addAction(QStringLiteral("&Radera"));
    EnMView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EnMView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmBilder->popup(EnMView->viewport()->mapToGlobal(pos)); });

    // The card's extra button: the next invoice.
    aNy = new QAction(QStringLiteral("&Ny"), this);
    addAction(aNy);
    bNy = new QPushButton(aNy->text(), pKonteringPanel);
    connect(bNy, &QPushButton::clicked, aNy, &QAction::trigger);
    connect(aNy, &QAction::changed, bNy, [this] { bNy->setEnabled(aNy->isEnabled()); });
    // Index 1 makes this the panel's second item. If the panel's layout is not a box layout, the
    // button is left outside it.
    if (auto* panel = qobject_cast<QBoxLayout*>(pKonteringPanel->layout()))
        panel->insertWidget(1, bNy, 0, Qt::AlignTop);

    connect(bNyaBilder, &QPushButton::clicked, this,
            [this] { data::RunAction([this] { bNyaBilderClick(QGuiApplication::keyboardModifiers()); }); });
    connect(bNyRegistrera, &QPushButton::clicked, this, [this] { data::RunAction([this] { Registrera(); }); });
    connect(EnMView, &data::TThumbnailStripView::thumbnailDoubleClicked, this, [this] { data::RunAction([this] { Registrera(); }); });
    connect(bNyRadera, &QPushButton::clicked, this, [this] { data::RunAction([this] { Radera(); }); });
    connect(miRadera, &QAction::triggered, this, [this] { data::RunAction([this] { Radera(); }); });
    connect(miVisa, &QAction::triggered, this, [this] { data::RunAction([this] { ShowFullScreen(); }); });
    connect(aAlla, &QAction::triggered, this, [this] { data::RunAction([this] { aAllaExecute(); }); });
    connect(bUppdatera, &QPushButton::clicked, this, [this] { data::RunAction([this] { UppdateraBilder(AntalBilder == 0); }); });
    connect(aNy, &QAction::triggered, this, [this] { data::RunAction([this] { aNyExecute(); }); });
    connect(eAntal, &QSpinBox::editingFinished, this, [this] { data::RunAction([this] { eAntalExit(); }); });
    // aAlla switches between the chosen count and all pages; with a count of 0 both would mean
    // all, so the action is turned off.
    connect(eAntal, &QSpinBox::valueChanged, this, [this] { aAlla->setEnabled(eAntal->value() > 0); });
    connect(EnMView, &data::TThumbnailStripView::selectionChanged, this, &TNyaForm::uppdateraKnappar);
    connect(tbMiniaturesSize, &QSlider::valueChanged, this, [this](int p) {
        setMiniatyrer(p);
        data::MiniatureSize(tbMiniaturesSize);
    });

    // A successful save of the card reports itself here; see aSparaExecute.
    auto sparad = Logic().OnSparad;
    // The handler that was there before is kept and called first, so the base form's own reaction
    // to a save is not lost.
    Logic().OnSparad = [this, sparad] {
        if (sparad)
            sparad();
        m_sparad = true;
    };

    // Create: the user's count, copied from the company's at the user's first start.
    const QString user = Data().UserInformation.UserId;
    if (Data().Connected()) {
        db::ClientDataSet q;
        q.SetRemoteServer(&Data().dspcNorvika);
        q.SetProviderName(QStringLiteral("dspTemp"));
        // Asked directly because GetUserDefault returns its fallback when nothing is stored and so
        // cannot tell whether the user has a row of their own.
        q.SetCommandText(QStringLiteral("SELECT data FROM defaults WHERE grupp = :Grupp AND id = :Id AND userid = :UserId"));
        q.Params().ParamByName(QStringLiteral("Grupp")).SetAsString(kConfig);
        q.Params().ParamByName(QStringLiteral("Id")).SetAsString(kBilderAntal);
        q.Params().ParamByName(QStringLiteral("UserId")).SetAsString(user);
        q.Open();
        // Without a row the company's count is copied, or 10 if the company has none; from then on
        // the user's count is independent of it.
        if (q.IsEmpty())
            Data().SaveUserDefault(user, kConfig, kBilderAntal, Data().GetUserDefault(QString(), kConfig, kBilderAntal, QStringLiteral("10")));
    }
    bool ok = false;
    const int antal = Data().GetUserDefault(user, kConfig, kBilderAntal, QStringLiteral("0")).trimmed().toInt(&ok);
    // Stored text that is not a number, or is negative, becomes 0, which means all pages: "25"
    // gives 25, "-5" and "abc" give 0. Setting the value does not emit editingFinished, so no
    // reading starts here.
    eAntal->setValue(ok ? std::max(antal, 0) : 0);
    AntalBilder = eAntal->value();
    aAlla->setEnabled(eAntal->value() > 0);
    OldImport = platform::installationIni()->value(QStringLiteral("system/oldimport"), false).toBool();
    // Signals are blocked so that loading the stored size does not run the slider's handler. The
    // size is applied explicitly afterwards, which also covers a stored value equal to the
    // slider's current one.
    tbMiniaturesSize->blockSignals(true);
    tbMiniaturesSize->setMaximum(5);
    tbMiniaturesSize->setValue(data::MiniatureSize(nullptr));
    tbMiniaturesSize->blockSignals(false);
    setMiniatyrer(tbMiniaturesSize->value());
    bNyaBilder->setVisible(Data().UserInformation.Authorised.Scanning);
    uppdateraKnappar();
}

bool TNyaForm::VisarBilder() const
{
    // Tests isHidden because isVisible would also be false while the form itself is not on screen,
    // and a refresh at that time would skip the thumbnails.
    return !pBilder->isHidden();
}

// Step 1 gives zoom 50 and height 74, step 3 gives zoom 150 and height 222. Multiplying before
// dividing keeps the odd steps exact in whole numbers.
void TNyaForm::setMiniatyrer(int steg)
{
    // Thumbnails of 52 x 74 pixels per step: the view's cell of 105 x 148 is step 2.
    EnMView->SetZoom(steg * 100 / 2);
    Bilder.SetThumbnailHeight(74 * steg);
}

void TNyaForm::uppdateraKnappar()
{
    // The selection alone decides, so this has to run after each change of the strip as well as on
    // the view's selection signal.
    const bool valda = !EnMView->SelectedIndexes().isEmpty();
    bNyRadera->setEnabled(valda);
    bNyRegistrera->setEnabled(bNyRadera->isEnabled());
    miRadera->setEnabled(valda);
    miVisa->setEnabled(valda);
}

// Hands out pointers to the form's widgets and functions that capture the form, so the result must
// not be used after the form is gone.
main::MainKeyForm TNyaForm::KeyForm()
{
    main::MainKeyForm k;
    k.kind = main::MainKeyForm::Kind::UnregisteredPages;
    k.form = this;
    k.bSpara = bSpara;
    k.bKonteraMall = bKonteraMall;
    k.aMall = aMall;
    k.sbFullScreen = FrameTools1->sbFullScreen;
    k.pBilder = pBilder;
    k.thumbnailSelected = [this] { return !EnMView->SelectedIndexes().isEmpty(); };
    k.ShowFullScreen = [this] { ShowFullScreen(); };
    k.cxpeLevId = FrameKontering1->eLevNr;
    return k;
}

void TNyaForm::UppdateraBilder(bool VisaAlla)
{
    data::HourGlass hourglass;
    // The old thumbnails are cleared and a repaint is requested before the reading starts, so the
    // view does not keep pages that may no longer exist.
    Bilder.Clear();
    EnMView->viewport()->update();
    ProgressScope progress(Data(), ProgressBar);
    // With 25 in the box, VisaAlla false gives a limit of 25 and true gives -1; a box at 0 gives
    // -1 in both cases. The button text then names the mode that the next click leads to.
    AntalBilder = VisaAlla || eAntal->value() == 0 ? -1 : eAntal->value();
    aAlla->setText(AntalBilder == -1 ? QStringLiteral("&Visa valda") : QStringLiteral("&Visa alla"));
    Data().GetPictures(Bilder, data::psNew, -1, AntalBilder);
    // The first page is selected at once, so registering and deleting are available without a
    // click; an empty strip gets an empty selection.
    EnMView->SetSelected(Bilder.Count() > 0 ? QList<int>{0} : QList<int>{});
    uppdateraKnappar();
}

void TNyaForm::aAllaExecute()
{
    if (eAntal->value() <= 0)
        return;
    // Toggles on the latest reading: after all pages comes the count in the box, after a count
    // come all pages.
    UppdateraBilder(AntalBilder != -1);
}

void TNyaForm::eAntalExit()
{
    if (eAntal->value() < 0)
        eAntal->setValue(0);
    const int value = eAntal->value();
    // editingFinished also comes when the box just loses focus, so an unchanged count does not
    // read again. While all pages are shown AntalBilder is -1, and leaving the box then reads with
    // the count in it.
    if (value == AntalBilder && AntalBilder != -1)
        return;
    AntalBilder = value;
    UppdateraBilder(value == 0);
    // "0" is the stored form of "all"; the reading's -1 is not a count a later start could use.
    Data().SaveUserDefault(Data().UserInformation.UserId, kConfig, kBilderAntal, QString::number(value));
}

void TNyaForm::BytVisning()
{
    invoice::TViewForm::BytVisning();
    // True when the card is hidden now and is therefore the side to show.
    const bool kort = pKort->isHidden();
    pKort->setVisible(kort);
    pBilder->setVisible(!kort);
    if (!kort) {
        // Back to the thumbnails: the card lets go of its pages.
        DeletePictures();
        FrameTools1->Reset();
    }
    // Keeps the picture cache during this refresh, as switching sides changes no picture. The flag
    // is reset on both ways out; left on after an exception, it would stop later refreshes from
    // clearing the cache.
    RensaInteCachen = true;
    try {
        Uppdatera();
    } catch (...) {
        RensaInteCachen = false;
        throw;
    }
    RensaInteCachen = false;
    FrameKontering1->eLevNr->setFocus();
}

void TNyaForm::Uppdatera()
{
    invoice::TViewForm::Uppdatera();
}

void TNyaForm::Uppdatera(bool AlltidGamla)
{
    invoice::TViewForm::Uppdatera(AlltidGamla);
    const bool was = isEnabled();
    SetControlsEnabled(false);
    // Puts the controls back to the state they had on entry, also when a reading throws. A form
    // that was already disabled stays disabled.
    struct Restore {
        TNyaForm& f;
        bool was;
        ~Restore() { f.SetControlsEnabled(was); }
    } restore{*this, was};
    data::HourGlass hourglass;
    bNyaBilder->setVisible(Data().UserInformation.Authorised.Scanning);
    // Pages are read just while the thumbnails show, so BytVisning has to set the panels'
    // visibility before it refreshes.
    if (VisarBilder()) {
        if (!RensaInteCachen)
            if (auto* cache = dynamic_cast<data::TCache*>(&Data().Cache()))
                cache->ClearPicture();
        UppdateraBilder(eAntal->value() == 0);
    }
    if (UppdateraAntal)
        UppdateraAntal();
}

void TNyaForm::laggTillValda(const QList<data::TStripThumbnail>& valda)
{
    // The chosen pages replace what the card held, and their order in the list is the order in
    // which they are added to it.
    DeletePictures();
    for (const data::TStripThumbnail& item : valda)
        AddBild(item);
}

QString TNyaForm::forstaQrKod(const QList<data::TStripThumbnail>& valda)
{
    // A web address on the first page must not hide the payment code of a later one.
    QString first;
    for (const data::TStripThumbnail& item : valda) {
        const QString payload = Data().FindQRCode(static_cast<int>(item.ImageId), 0);
        if (data::IsQrPaymentCode(payload))
            return payload;
        // Keeps the first payload that is not blank as the fallback. Pages giving nothing, a web
        // address and a payment code return the payment code; without that last page the web
        // address is returned.
        if (first.trimmed().isEmpty())
            first = payload;
    }
    return first;
}

void TNyaForm::Registrera()
{
    QElapsedTimer klocka;
    klocka.start();
    QList<int> positioner = EnMView->SelectedIndexes();
    if (positioner.isEmpty())
        return;
    // Sorted so that the pages reach the card in strip order, not in the order in which they were
    // selected.
    std::sort(positioner.begin(), positioner.end());
    QList<data::TStripThumbnail> valda;
    // The thumbnails are copied out of the strip, so what follows does not depend on Bilder
    // keeping its contents.
    for (int i : positioner)
        valda << Bilder.At(i);
    QString payload;
    {
        data::HourGlass hourglass;
        // Done before BytVisning, which drops the card's pages just on the way back to the
        // thumbnails; on the way to the card the pages placed here remain.
        laggTillValda(valda);
        payload = forstaQrKod(valda);
    }
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    // Opened with -1 so that no existing invoice is on the card; the empty head is what leads to
    // the new row further down.
    FrameKontering1->Logic().Open(-1);
    BytVisning();
    if (Sidor.Count() > 0) {
        enmSidor->SetSelected({0});
        enmSidorImageSelect(0);
    }
    // A new invoice row with the frame's defaults; the payment data of a QR code fill it.
    if (head.Active() && head.IsEmpty())
        head.Append();
    if (!payload.trimmed().isEmpty())
        qrForifyll(payload);
    if (head.Active())
        data::EditIfBrowse(head);
    FrameKontering1->eLevNr->setFocus();
    UpdateActions();
    // Logged in seconds: 1500 milliseconds become 1.5.
    diag::value(QStringLiteral("Rendering tid"), klocka.elapsed() / 1000.0);
}

void TNyaForm::aNyExecute()
{
    db::ClientDataSet& head = FrameKontering1->cdsLevFaktura;
    // The card is emptied before the picker opens, so cancelling leaves an empty card and not the
    // previous invoice.
    FrameKontering1->Logic().Open(-1);
    DeletePictures();
    FrameTools1->Reset();
    capture::TAddBildForm picker(Data(), this);
    picker.UppdateraAntal = UppdateraAntal;
    // The picker starts with the same limit as the latest reading of the thumbnails, including -1
    // for all.
    picker.GetNewPictures(AntalBilder);
    picker.bVisaAlla->setVisible(true);
    // VisaValjare, when set, takes the place of the modal dialog and its result counts as the
    // user's answer.
    const bool ok = VisaValjare ? VisaValjare(picker) : picker.exec() == QDialog::Accepted;
    if (!ok) {
        UpdateActions();
        return;
    }
    QList<int> positioner = picker.EnAddMView->SelectedIndexes();
    std::sort(positioner.begin(), positioner.end());
    QList<data::TStripThumbnail> valda;
    for (int i : positioner)
        valda << picker.Strip.At(i);
    laggTillValda(valda);
    if (Sidor.Count() > 0) {
        enmSidor->SetSelected({0});
        enmSidorImageSelect(0);
    }
    const QString payload = forstaQrKod(valda);
    // Opened again after the picker has closed, so the test for an empty head and the new row rest
    // on a fresh reading.
    FrameKontering1->Logic().Open(-1);
    if (head.Active() && head.IsEmpty())
        head.Append();
    if (!payload.trimmed().isEmpty())
        qrForifyll(payload);
    if (head.Active())
        data::EditIfBrowse(head);
    FrameKontering1->eLevNr->setFocus();
    UpdateActions();
}

void TNyaForm::aSparaExecute()
{
    // The base method returns no result, so the flag tells the outcome: cleared here, set by
    // OnSparad, and still false when the save was refused or failed.
    m_sparad = false;
    invoice::TViewForm::aSparaExecute();
    if (!m_sparad)
        return;
    m_sparad = false;
    data::RunAction([this] { efterSpara(); });
    // The next card was set up while the save still counted as running: its actions are
    // decided again now that it is over.
    UpdateActions();
}

void TNyaForm::efterSpara()
{
    invoice::TViewLogic& logic = Logic();
    // Marks the save as still running while the next card is prepared; the Reset object ends this
    // on every way out, exceptions included.
    logic.Sparar = true;
    struct Reset {
        invoice::TViewLogic& l;
        ~Reset() { l.Sparar = false; }
    } reset{logic};
    Uppdatera();
    // Cleared here as well because Uppdatera leaves the cache alone while the card is the visible
    // side, which it normally is after a save.
    if (auto* cache = dynamic_cast<data::TCache*>(&Data().Cache()))
        cache->ClearPicture();
    db::ClientDataSet q;
    q.SetRemoteServer(&Data().dspcNorvika);
    q.SetProviderName(QStringLiteral("dspTemp"));
    // Counted in the database, because Bilder may hold a limited number of pages and was read
    // before this save.
    q.SetCommandText(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE status='psNew' "));
    q.Open();
    const int kvar = q.Fields(0).AsInteger();
    q.Close();
    // With no page left the form returns to the thumbnails; with one or more the picker opens for
    // the next invoice.
    if (kvar == 0)
        BytVisning();
    else
        aNyExecute();
}

void TNyaForm::Radera()
{
    const QList<qint64> ids = EnMView->SelectedIds();
    if (!ids.isEmpty()
        && shared::MessageDlg(QStringLiteral("Radera markerade bilder?"), shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
            == shared::mrYes) {
        int kept = 0;
        // kept comes back with the number of pages that were not deleted, and it is reported last,
        // when the strip and the count already show the new state.
        capture::RaderaNyaBilder(Data(), ids, kept);
        Bilder.Clear();
        // Reads in the same mode as before: all pages if all were shown, otherwise the count in
        // the box.
        UppdateraBilder(AntalBilder == -1);
        if (UppdateraAntal)
            UppdateraAntal();
        capture::VisaEjRaderade(kept);
    }
    bNyRegistrera->setEnabled(false);
    uppdateraKnappar();
}

void TNyaForm::bNyaBilderClick(Qt::KeyboardModifiers modifiers)
{
    // Shift, or the older way of working, goes straight to the scanning window.
    if ((modifiers.testFlag(Qt::ShiftModifier) || OldImport) && SkannaFonster)
        SkannaFonster();
    else if (SkannaBilder)
        SkannaBilder();
    else
        shared::MessageDlg(QStringLiteral("Skanningen ingår inte i den här versionen av programmet."), shared::mtInformation,
                           {shared::mbOK}, 0);
}

void TNyaForm::ShowFullScreen()
{
    const QList<int> valda = EnMView->SelectedIndexes();
    if (Bilder.Count() == 0 || valda.isEmpty())
        return;
    // Copied, and just the first entry of the selection is shown even when several pages are
    // selected.
    const data::TStripThumbnail item = Bilder.At(valda.constFirst());
    // VisaFonster, when set, receives the window in place of the modal exec, for both kinds of
    // page below.
    const auto visa = [this](QDialog& window) {
        if (VisaFonster)
            VisaFonster(window);
        else
            window.exec();
    };
    // The whole FileName is compared with "pdf", in either case; it is not searched for a file
    // extension. This branch returns without a refresh, unlike the picture branch.
    if (item.FileName.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        QByteArray pdf;
        // When no document can be fetched, no window is opened.
        if (!Data().GetPdf(pdf, static_cast<int>(item.ImageId)))
            return;
        pages::TPdfDokumentForm window(this);
        window.LoadPdf(pdf);
        visa(window);
        return;
    }
    pages::TBildForm window(this);
    window.FrameTools1->SystemNrBild = static_cast<qint32>(item.ImageId);
    window.FrameTools1->LoadPicture(static_cast<int>(item.ImageId), QString(), QString(), 0);
    window.FrameTools1->sbClose->show();
    visa(window);
    // The picture may have been edited there.
    Uppdatera();
}

// ---- registration ----------------------------------------------------------------------------

void RegisterNya()
{
    // Makes repeated calls harmless: the list is registered once, whether the start-up code below
    // or another caller comes first.
    static bool done = false;
    if (done)
        return;
    done = true;
    main::RegisterListForm(QStringLiteral("pNya"), [](main::TMainForm& mainForm, QWidget* parent) -> QWidget* {
        // Tested when the main window asks for the form, not at registration, which happens during
        // program start. Without a data module no form is created.
        if (!data::vbnData)
            return nullptr;
        auto* form = new TNyaForm(*data::vbnData, parent);
        // The guarded pointer turns null when the main window is destroyed, so callbacks that the
        // form still holds then do nothing.
        QPointer<main::TMainForm> window(&mainForm);
        form->UppdateraAntal = [window] {
            if (window)
                window->UppdateraAntal();
        };
        form->SkannaBilder = [window] {
            if (window)
                window->NyaBilderExecute();
        };
        form->SkannaFonster = [window] {
            if (window)
                window->SkannaExecute();
        };
        return form;
    });
}

namespace {

// The program registers the list when it starts (the library is linked whole).
const bool s_registered = [] {
    RegisterNya();
    return true;
}();

} // namespace

} // namespace norvika::lists
