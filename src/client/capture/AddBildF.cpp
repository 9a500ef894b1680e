/*
 * Shows the pictures with status psNew as thumbnails, lets the user choose some of them and can
 * delete them from the database. GetNewPictures sets how many are shown and loads them through
 * LoadPictures, which the show-all button and the deletion also use to refill the strip. Each
 * refill replaces the selection, and the buttons follow the selection through updateButtons. The
 * deletion itself is a free function that works without the dialog.
 */
#include "AddBildF.h"

#include "HourGlass.h"
#include "Msgdlg.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

namespace norvika::capture {

// Handles one id at a time: a conditional delete, then a count that shows whether the row is still
// there. With ids 4, 7 and 9, where 7 has been registered meanwhile, it returns 2 and sets kept to
// 1. A row that was already gone counts as deleted. If a statement throws, the ids before it stay
// deleted.
int RaderaNyaBilder(data::TvbnData& data, const QList<qint64>& ids, int& kept)
{
    // Ends the transaction in progress, so that work done earlier is not mixed with the deletions.
    data.Commit();
    int deleted = 0;
    kept = 0;
    db::ClientDataSet& q = data.cdsTemp;
    for (qint64 id : ids) {
        // Only a picture nobody has registered meanwhile goes; the check and the deletion are one
        // statement, so a registration in between cannot be lost.
        q.Close();
        q.SetCommandText(QStringLiteral("DELETE FROM bilder WHERE systemnr = :Nr AND status = 'psNew'"));
        q.Params().ParamByName(QStringLiteral("Nr")).SetValue(id);
        q.Execute();
        q.SetCommandText(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE systemnr = :Nr"));
        q.Params().ParamByName(QStringLiteral("Nr")).SetValue(id);
        q.Open();
        // The row is still there only if the status condition held the delete back. The value is
        // read before Close(), which gives up the result.
        const bool still = q.Fields(0).AsInteger() > 0;
        q.Close();
        data.Commit();
        if (still)
            ++kept;
        else
            ++deleted;
    }
    return deleted;
}

void VisaEjRaderade(int kept)
{
    if (kept > 0)
        shared::MessageDlg(kept == 1 ? QStringLiteral("En av bilderna har registrerats av en annan användare och raderades inte.")
                                     : QStringLiteral("%1 av bilderna har registrerats av en annan användare och raderades inte.").arg(kept),
                           shared::mtInformation, {shared::mbOK}, 0);
}

TAddBildForm::TAddBildForm(data::TvbnData& data, QWidget* parent) : QDialog(parent), m_data(data)
{
    setObjectName(QStringLiteral("AddBildForm"));
    setWindowTitle(QStringLiteral("Ej registrerade bilder"));
    auto* layout = new QVBoxLayout(this);
    EnAddMView = new data::TThumbnailStripView(this);
    EnAddMView->setObjectName(QStringLiteral("EnAddMView"));
    // The view gets a pointer to the Strip member, so LoadPictures changes the contents of that
    // same object instead of handing over a new one.
    EnAddMView->SetStrip(&Strip);
    layout->addWidget(EnAddMView, 1);

    auto* row = new QHBoxLayout;
    bVisaAlla = new QPushButton(QStringLiteral("&Visa alla"), this);
    bRadera = new QPushButton(QStringLiteral("&Radera"), this);
    TrackBar = new QSlider(Qt::Horizontal, this);
    TrackBar->setRange(1, 5);
    TrackBar->setToolTip(QStringLiteral("Storlek på miniatyrer"));
    TrackBar->setMaximumWidth(160);
    ProgressBar = new QProgressBar(this);
    ProgressBar->hide();
    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bOK->setDefault(true);
    bOK->setEnabled(false);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    row->addWidget(bVisaAlla);
    row->addWidget(bRadera);
    row->addWidget(TrackBar);
    row->addWidget(ProgressBar);
    row->addStretch(1);
    row->addWidget(bOK);
    row->addWidget(bAvbryt);
    layout->addLayout(row);

    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    connect(bVisaAlla, &QPushButton::clicked, this, &TAddBildForm::aVisaAllaExecute);
    connect(bRadera, &QPushButton::clicked, this, [this] { aRaderaExecute(); });
    connect(EnAddMView, &data::TThumbnailStripView::selectionChanged, this, &TAddBildForm::updateButtons);
    connect(EnAddMView, &data::TThumbnailStripView::thumbnailDoubleClicked, this, [this] {
        if (!EnAddMView->SelectedIndexes().isEmpty())
            accept();
    });
    // Zoom is half the position in hundreds: position 1 gives 50, 3 gives 150 and 5 gives 250.
    // Connected after setRange, so building the dialog does not trigger it.
    connect(TrackBar, &QSlider::valueChanged, this, [this](int pos) {
        EnAddMView->SetZoom(pos * 100 / 2);
        data::MiniatureSize(TrackBar);
    });
    updateButtons();
}

// First is the number of pictures to show at the start. With 20, up to 20 are asked for and the
// button can switch to all; with 0 or less, all are shown and the button is disabled.
void TAddBildForm::GetNewPictures(int First)
{
    data::HourGlass hourglass;
    // Without the block, setValue would run the slider's handler and pass the slider to
    // MiniatureSize while its stored position is only being read. The zoom is therefore set by
    // hand below.
    TrackBar->blockSignals(true);
    TrackBar->setMaximum(5);
    TrackBar->setValue(data::MiniatureSize(nullptr));
    TrackBar->blockSignals(false);
    EnAddMView->SetZoom(TrackBar->value() * 100 / 2);
    AntalAttVisa = First;
    VisarAlla = First <= 0;
    LoadPictures(VisarAlla);
}

// Callers set VisarAlla first and pass the same value, because the button's caption is taken from
// the member and not from the parameter.
void TAddBildForm::LoadPictures(bool visaAlla)
{
    Strip.Clear();
    // A limit of -1 asks for all pictures.
    m_data.GetPictures(Strip, data::psNew, -1, visaAlla ? -1 : AntalAttVisa);
    // Has to follow the filling of the strip, since index 0 exists only when there is at least one
    // picture.
    EnAddMView->SetSelected(Strip.Count() > 0 ? QList<int>{0} : QList<int>{});
    // The caption names what the next click will do, not what is shown now.
    bVisaAlla->setText(VisarAlla ? QStringLiteral("&Visa valda") : QStringLiteral("&Visa alla"));
    updateButtons();
}

void TAddBildForm::updateButtons()
{
    const bool any = !EnAddMView->SelectedIndexes().isEmpty();
    bOK->setEnabled(any);
    bRadera->setEnabled(any);
    bVisaAlla->setEnabled(AntalAttVisa > 0);
}

void TAddBildForm::aVisaAllaExecute()
{
    // The button is disabled in this case, but the method is public and can be called without it.
    if (AntalAttVisa <= 0)
        return;
    data::HourGlass hourglass;
    VisarAlla = !VisarAlla;
    LoadPictures(VisarAlla);
}

int TAddBildForm::aRaderaExecute()
{
    // The ids are copied before the question and the reload, because LoadPictures empties the
    // strip they come from.
    const QList<qint64> ids = EnAddMView->SelectedIds();
    if (ids.isEmpty())
        return 0;
    if (shared::MessageDlg(QStringLiteral("Radera markerade bilder?"), shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0) != shared::mrYes)
        return 0;
    int kept = 0;
    const int deleted = RaderaNyaBilder(m_data, ids, kept);
    // Reloads even when nothing was deleted, so pictures registered by others disappear from the
    // list. The message about them comes last, when the list and the counts are up to date.
    LoadPictures(VisarAlla);
    if (UppdateraAntal)
        UppdateraAntal();
    VisaEjRaderade(kept);
    return deleted;
}

void TAddBildForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The caller may have removed thumbnails after GetNewPictures, and with them the selection;
    // the first remaining one is then chosen so that OK is usable.
    if (Strip.Count() > 0 && EnAddMView->SelectedIndexes().isEmpty())
        EnAddMView->SetSelected({0});
    if (const QScreen* screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        // Leaves a margin around the dialog: an available area of 1920 x 1040 gives 1820 x 840.
        resize(avail.width() - 100, avail.height() - 200);
    }
    updateButtons();
}

} // namespace norvika::capture
