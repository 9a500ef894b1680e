/*
 * Shows the e-mail centre in three tabs and turns the user's clicks into calls on TEpostCenter,
 * which does the work. The grids are bound straight to the centre's datasets, so filling a dataset
 * is what changes a tab. Uppdatera runs on a tab change and settles the company GUID before it
 * reads the list of the active tab. The sending and fetching handlers keep their refresh in a
 * guard's destructor, so it also runs after a stop or an exception. A small adapter lets the
 * coding frame resend a mail without the window.
 */
#include "EpostCenterF.h"

#include "Funkp.h"
#include "HourGlass.h"
#include "KonteringLogic.h"
#include "MeddelandeF.h"
#include "Msgdlg.h"
#include "WaitF.h"
#include "vbnDataM.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "log/DiagnosticLog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace norvika::epost {

namespace {

// Paints a 16 by 16 icon: a filled circle with one pixel of margin and the glyph centred on it in
// white.
QIcon dot(const QColor& colour, const QString& glyph)
{
    QPixmap pm(16, 16);
    pm.fill(QColor(0xC0, 0xDC, 0xC0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 14, 14);
    // The circle was drawn without a pen to have no outline; text is drawn with the pen, so it has
    // to be set again here.
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

// ilMottagna: 0 refused, 1 accepted.
QList<QIcon> mottagnaImages()
{
    return {dot(QColor(200, 40, 40), QStringLiteral("×")), dot(QColor(40, 150, 60), QStringLiteral("✓"))};
}

// The grid belongs to parent through Qt's ownership, while the dataset stays a member of the
// centre and is only pointed at.
grid::DataGrid* makeGrid(QWidget* parent, const QString& name, db::ClientDataSet& ds)
{
    auto* g = new grid::DataGrid(parent);
    g->setObjectName(name);
    g->setDataSet(&ds);
    g->setEditable(false);
    return g;
}

// Adapts the centre to the interface the coding frame knows. It holds a centre of its own, so a
// resend shares no lists and no SMTP connection with an open window.
class TEpostCenterResender : public invoice::TEpostResender {
public:
    explicit TEpostCenterResender(data::TvbnData& data) : m_center(data) {}
    void SkickaEpost(int SystemNr, const QString& Epost, const QString& UserId) override
    {
        // The GUID comes first: the mail has to carry it, or its answer could not be recognised as
        // belonging to this company.
        m_center.Uppdatera();
        // The short form disconnects after the one mail and runs without a progress window.
        m_center.SkickaEpost(SystemNr, Epost, UserId);
    }

private:
    TEpostCenter m_center;
};

} // namespace

// Stores only a factory. Each call of it builds a new resender, and with it a new centre, over the
// TvbnData passed in.
void RegisterEpostResend()
{
    invoice::SetEpostResenderFactory(
        [](data::TvbnData& data) -> std::unique_ptr<invoice::TEpostResender> { return std::make_unique<TEpostCenterResender>(data); });
}

// The centre is created in the initialiser list because the grids made in the body take the
// addresses of its datasets.
TEpostCenterForm::TEpostCenterForm(data::TvbnData& data, QWidget* parent)
    : QWidget(parent)
    , m_center(std::make_unique<TEpostCenter>(data))
{
    setObjectName(QStringLiteral("EpostCenterForm"));
    setWindowTitle(QStringLiteral("E-post"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pcEpost = new QTabWidget(this);
    layout->addWidget(pcEpost);

    // ---- Skicka
    tsSkicka = new QWidget(pcEpost);
    auto* sl = new QVBoxLayout(tsSkicka);
    auto* sbar = new QHBoxLayout;
    bSkicka = new QPushButton(QStringLiteral("Skicka"), tsSkicka);
    sbar->addWidget(bSkicka);
    sbar->addStretch(1);
    sl->addLayout(sbar);
    cxgMeddelanden = makeGrid(tsSkicka, QStringLiteral("cxgMeddelanden"), m_center->cdsMeddelande);
    cxgMeddelanden->addColumn(QStringLiteral("SYSTEMNR"), QStringLiteral("Löp Nr"), 60);
    cxgMeddelanden->addColumn(QStringLiteral("LEVNAMN"), QStringLiteral("Leverantör"), 220);
    cxgMeddelanden->addColumn(QStringLiteral("BELOPP"), QStringLiteral("Belopp"), 100).setDisplayFormat(QStringLiteral("###,###,##0.00"));
    cxgMeddelanden->addColumn(QStringLiteral("USERID"), QStringLiteral("Användare"), 80);
    cxgMeddelanden->addColumn(QStringLiteral("EPOST"), QStringLiteral("E-post"), 220);
    cxgMeddelanden->addColumn(QStringLiteral("statustext"), QStringLiteral("Status"), 100);
    cxgMeddelanden->setMultiSelect(true);
    sl->addWidget(cxgMeddelanden, 1);
    pcEpost->addTab(tsSkicka, QStringLiteral("Skicka"));
    connect(bSkicka, &QPushButton::clicked, this, [this] { bSkickaClick(); });

    // ---- Mottagning
    tsMottagning = new QWidget(pcEpost);
    auto* ml = new QVBoxLayout(tsMottagning);
    auto* mbar = new QHBoxLayout;
    bHamta = new QPushButton(QStringLiteral("Hämta"), tsMottagning);
    mbar->addWidget(bHamta);
    mbar->addStretch(1);
    ml->addLayout(mbar);
    splitter = new QSplitter(Qt::Vertical, tsMottagning);
    const QList<QIcon> images = mottagnaImages();
    cxgMottagna = makeGrid(splitter, QStringLiteral("cxgMottagna"), m_center->cdsMottagna);
    cxgMottagna->addColumn(QStringLiteral("LYCKAD"), QStringLiteral(" "), 20).setImages(images);
    cxgMottagna->addColumn(QStringLiteral("EPOST"), QStringLiteral("Från"), 200);
    cxgMottagna->addColumn(QStringLiteral("SYSTEMNR"), QStringLiteral("Löp Nr"), 60);
    cxgMottagna->addColumn(QStringLiteral("NAMN"), QStringLiteral("Leverantör"), 220);
    cxgMottagna->addColumn(QStringLiteral("USERID"), QStringLiteral("Id"), 60);
    cxgFel = makeGrid(splitter, QStringLiteral("cxgFel"), m_center->cdsFel);
    cxgFel->addColumn(QStringLiteral("LYCKAD"), QStringLiteral(" "), 20).setImages(images);
    cxgFel->addColumn(QStringLiteral("EPOST"), QStringLiteral("Från"), 180);
    cxgFel->addColumn(QStringLiteral("NAMN"), QStringLiteral("Leverantör"), 220);
    cxgFel->addColumn(QStringLiteral("Subject"), QStringLiteral("Ärende"), 200);
    cxgFel->addColumn(QStringLiteral("feltext"), QStringLiteral("Meddelande"), 300);
    ml->addWidget(splitter, 1);
    pcEpost->addTab(tsMottagning, QStringLiteral("Mottagning"));
    connect(bHamta, &QPushButton::clicked, this, [this] { gGetClick(); });
    connect(cxgMottagna, &grid::DataGrid::recordActivated, this, [this] { showAnswer(m_center->cdsMottagna); });
    connect(cxgFel, &grid::DataGrid::recordActivated, this, [this] { showAnswer(m_center->cdsFel); });
    // Sets the starting view: while the error list is empty, the upper grid alone is shown.
    layoutMottagning();

    // ---- Spårning
    tsSparning = new QWidget(pcEpost);
    auto* tl = new QVBoxLayout(tsSparning);
    cxgSparning = makeGrid(tsSparning, QStringLiteral("cxgSparning"), m_center->cdsSparning);
    cxgSparning->addColumn(QStringLiteral("FAKTSYSTEMNR"), QStringLiteral("Löp Nr"), 60);
    // In this format mm is the month and nn the minutes.
    cxgSparning->addColumn(QStringLiteral("SKICKAT"), QStringLiteral("Skickad"), 130).setDisplayFormat(QStringLiteral("yyyy-mm-dd hh:nn"));
    cxgSparning->addColumn(QStringLiteral("USERID"), QStringLiteral("Id"), 60);
    cxgSparning->addColumn(QStringLiteral("NAMN"), QStringLiteral("Namn"), 150);
    cxgSparning->addColumn(QStringLiteral("EPOST"), QStringLiteral("E-post"), 180);
    cxgSparning->addColumn(QStringLiteral("ID"), QStringLiteral("Id"), 60);
    cxgSparning->addColumn(QStringLiteral("LEVNAMN"), QStringLiteral("Leverantör"), 180);
    cxgSparning->addColumn(QStringLiteral("DATUM"), QStringLiteral("Faktura\nDatum"), 80).setDisplayFormat(QStringLiteral("yyyy-mm-dd"));
    cxgSparning->addColumn(QStringLiteral("DUEDATUM"), QStringLiteral("Förfallo\nDatum"), 80).setDisplayFormat(QStringLiteral("yyyy-mm-dd"));
    cxgSparning->addColumn(QStringLiteral("LEVFAKTNR"), QStringLiteral("Faktura Nr"), 100);
    cxgSparning->addColumn(QStringLiteral("statustext"), QStringLiteral("Status"), 100);
    // An invoice can wait for several users, so a row is identified by invoice and user together,
    // the same pair that DeleteSparning takes.
    cxgSparning->setKeyFieldNames(QStringLiteral("FAKTSYSTEMNR;USERID"));
    cxgSparning->installEventFilter(this);
    tl->addWidget(cxgSparning, 1);
    pcEpost->addTab(tsSparning, QStringLiteral("Spårning"));
    // HittaFaktura is set by the host window and may be unset; a double click then does nothing.
    connect(cxgSparning, &grid::DataGrid::recordActivated, this, [this] {
        db::ClientDataSet& ds = m_center->cdsSparning;
        if (HittaFaktura && ds.Active() && !ds.IsEmpty())
            HittaFaktura(ds.FieldByName(QStringLiteral("FAKTSYSTEMNR")).AsInteger());
    });
    auto* radera = new QAction(QStringLiteral("&Radera"), cxgSparning);
    radera->setShortcut(QKeySequence::Delete);
    // Limits the Delete key to the tracking grid and its children, so pressing it elsewhere in the
    // window removes no tracking row.
    radera->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    cxgSparning->addAction(radera);
    // Makes the grid's own actions its context menu, so the menu entry and the Delete key run the
    // same action.
    cxgSparning->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(radera, &QAction::triggered, this, [this] { deleteSparning(); });

    pcEpost->setCurrentWidget(tsSkicka);
    // Connected last on purpose: adding the tabs and choosing the first one also changes the
    // current tab, and would otherwise read the lists while the window is being built. The first
    // fill comes with the host's call of Uppdatera.
    connect(pcEpost, &QTabWidget::currentChanged, this, [this] { Uppdatera(); });
}

TEpostCenterForm::~TEpostCenterForm() = default;

// Reloads what the active tab shows. The tracking list is closed on every call and opened again
// only on its own tab, so it is read afresh each time it is shown. The "Mottagning" tab loads
// nothing and keeps the result of the last fetch.
void TEpostCenterForm::Uppdatera()
{
    data::HourGlass hourglass;
    cxgMeddelanden->beginUpdate();
    // Pairs endUpdate with the beginUpdate above on every way out; without it, an exception from a
    // database read would leave the grid in its update state.
    struct End {
        grid::DataGrid* g;
        ~End() { g->endUpdate(); }
    } end{cxgMeddelanden};
    m_center->Uppdatera();
    m_center->cdsSparning.Close();
    if (pcEpost->currentWidget() == tsSparning)
        m_center->FillSparning();
    else if (pcEpost->currentWidget() == tsSkicka)
        m_center->FillMeddelanden();
}

void TEpostCenterForm::bSkickaClick()
{
    if (m_center->cdsMeddelande.IsEmpty())
        return;
    // The question is asked before the progress window appears, and SkickaAlla gets askFirst false
    // so that the user isn't asked twice.
    if (shared::MessageDlg(QStringLiteral("Skicka fakturorna i listan?"), shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
        != shared::mrYes)
        return;
    data::TWaitForm wait(this);
    data::HourGlass hourglass;
    wait.show();
    // Reads the due mails again once the run is over, whether it finished, was cancelled or threw,
    // since some of the listed mails may have been sent by then.
    struct Refill {
        TEpostCenterForm& f;
        ~Refill()
        {
            // A destructor must not let an exception out: during unwinding that would end the
            // program. A failed reload is therefore only logged, and the error from the sending
            // still reaches the caller.
            try {
                f.m_center->FillMeddelanden();
            } catch (...) {
                diag::caught(QStringLiteral("Meddelandelistan kunde inte läsas om"));
            }
        }
    } refill{*this};
    m_center->SkickaAlla(&wait, false);
}

void TEpostCenterForm::gGetClick()
{
    data::TWaitForm wait(this);
    data::HourGlass hourglass;
    wait.show();
    // Declared after wait, so it is destroyed first: the grids are laid out while the progress
    // window still exists, also when the fetch throws.
    struct Layout {
        TEpostCenterForm& f;
        ~Layout() { f.layoutMottagning(); }
    } layout{*this};
    // The result is not needed here, because answers taken in before a stop are shown just like
    // those of a full run.
    m_center->Hamta(&wait);
    // If another tab was active, this triggers Uppdatera, which fills nothing for "Mottagning", so
    // the fetched lists stay.
    pcEpost->setCurrentWidget(tsMottagning);
}

// Chooses the visible grids from the contents. No errors: the upper grid alone, even when empty.
// Errors but no recorded answers: the error grid alone. Both: both grids, with a 5 pixel handle
// between them to drag.
void TEpostCenterForm::layoutMottagning()
{
    const bool fel = !m_center->cdsFel.IsEmpty();
    const bool mottagna = !(m_center->cdsMottagna.IsEmpty() && fel);
    cxgFel->setVisible(fel);
    cxgMottagna->setVisible(mottagna);
    splitter->setHandleWidth(fel && mottagna ? 5 : 0);
}

// Serves both answer lists, so each of them must have the fields Subject, visabody and HEADER. The
// list's current record is shown.
void TEpostCenterForm::showAnswer(db::ClientDataSet& list)
{
    if (!list.Active() || list.IsEmpty())
        return;
    data::VisaMeddelande(this, list.FieldByName(QStringLiteral("Subject")).AsString(), list.FieldByName(QStringLiteral("visabody")).AsString(),
                         list.FieldByName(QStringLiteral("HEADER")).AsString());
}

void TEpostCenterForm::deleteSparning()
{
    db::ClientDataSet& ds = m_center->cdsSparning;
    if (!ds.Active() || ds.IsEmpty())
        return;
    // Passes the current row's invoice and user, which can cover more than one unanswered mail.
    // The list is then read again instead of dropping the row locally, so it shows what was
    // committed.
    m_center->DeleteSparning(ds.FieldByName(QStringLiteral("FAKTSYSTEMNR")).AsInteger(), ds.FieldByName(QStringLiteral("USERID")).AsString());
    m_center->FillSparning();
}

} // namespace norvika::epost
