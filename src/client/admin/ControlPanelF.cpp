/*
 * Builds the settings window and runs its edit lock. Page factories wait in a registry by class
 * name; the constructor creates the boxes, fills them from that registry, adds the navigation
 * items, initialises the pages and opens a first box. A navigation click ends in ShowBox, which
 * closes the old page and loads the new one. Pages report the start and end of an edit through
 * EditEvent, and the enabled state of nbPanel carries that fact to InEdit, to the save and cancel
 * actions and to the close question. Boxes must exist before pages, and pages before navigation
 * items, since each step looks up the one before.
 */
#include "ControlPanelF.h"

#include "ErpSys.h"
#include "Funkp.h"
#include "LookupCache.h"
#include "Msgdlg.h"
#include "vbFunc.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QToolBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace norvika::admin {

using data::TFramePropGrund;
using data::TvbnData;

namespace {

// The closed set of names RegisterPage accepts. A new page class must be added here as well, or
// its registration returns false.
const QStringList& knownPages()
{
    static const QStringList names{
        QStringLiteral("TFramePropFtg"),     QStringLiteral("TFramePropConfig"),
        QStringLiteral("TFramePropUsers"),   QStringLiteral("TFramePropEpost"),
        QStringLiteral("TFramePropAdmin"),   QStringLiteral("TFramePropCompact"),
        QStringLiteral("TFramePropMamut"),   QStringLiteral("TFramePropMallar"),
        QStringLiteral("TFramePropTolkning"), QStringLiteral("TFramePropBackup"),
    };
    return names;
}

// A function-local static is built on the first call, so a unit that registers its page during
// static initialisation finds the map ready, whatever order the units start in.
QHash<QString, TFramePropFactory>& pageRegistry()
{
    static QHash<QString, TFramePropFactory> registry;
    return registry;
}

// A grid's data area is its viewport; Enter there belongs to the grid.
bool inGridDataArea(const QWidget* w)
{
    // The walk starts at the widget itself and goes up through its parents, so a cell editor
    // inside a grid's viewport counts as the grid. Without a focus widget w is null and the answer
    // is false.
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(w))
            return true;
    }
    return false;
}

} // namespace

bool RegisterPage(const QString& pageClass, TFramePropFactory factory)
{
    if (!knownPages().contains(pageClass))
        return false;
    if (factory)
        pageRegistry().insert(pageClass, std::move(factory));
    else
        pageRegistry().remove(pageClass);
    // Removing a known name that was not registered also counts as success.
    return true;
}

bool PageRegistered(const QString& pageClass)
{
    return pageRegistry().contains(pageClass);
}

// Runs the factory and no more: unlike addPage it puts the page in no box and no page list, so
// Initiera and the EditEvent hook are left to the caller.
TFramePropGrund* CreatePage(const QString& pageClass, QWidget* parent, TvbnData* data)
{
    const auto it = pageRegistry().constFind(pageClass);
    return it == pageRegistry().constEnd() ? nullptr : (*it)(parent, data);
}

// m_data can still be null when data::vbnData is, so the places here that dereference it test it
// first. The accounting system then counts as erptUnkown.
TControlPanelForm::TControlPanelForm(QWidget* owner, TvbnData* data)
    : QDialog(owner)
    , m_data(data ? data : data::vbnData)
{
    setObjectName(QStringLiteral("ControlPanelForm"));
    setWindowTitle(QStringLiteral("Inställningar"));
    setModal(true);
    resize(1140, 790);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Navigation column: the bar and, at its foot, the close button.
    auto* navColumn = new QWidget(this);
    auto* navLayout = new QVBoxLayout(navColumn);
    navLayout->setContentsMargins(0, 0, 0, 0);
    nbPanel = new QToolBar(navColumn);
    nbPanel->setObjectName(QStringLiteral("nbPanel"));
    nbPanel->setOrientation(Qt::Vertical);
    nbPanel->setIconSize(QSize(32, 32));
    nbPanel->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    navLayout->addWidget(nbPanel, 1);
    bStang = new QToolButton(navColumn);
    bStang->setObjectName(QStringLiteral("bStang"));
    bStang->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    bStang->setToolTip(QStringLiteral("Stäng"));
    navLayout->addWidget(bStang, 0, Qt::AlignHCenter);
    // Going through done gives the button the same unsaved-edit question as the other ways out.
    connect(bStang, &QToolButton::clicked, this, [this] { done(mrClose); });
    outer->addWidget(navColumn);

    auto* right = new QVBoxLayout;
    outer->addLayout(right, 1);
    auto* buttons = new QToolBar(this);
    buttons->setObjectName(QStringLiteral("tbKnappar"));
    aSpara = new QAction(QStringLiteral("&Spara"), this);
    aSpara->setObjectName(QStringLiteral("aSpara"));
    aAvbryt = new QAction(QStringLiteral("&Avbryt"), this);
    aAvbryt->setObjectName(QStringLiteral("aAvbryt"));
    buttons->addAction(aSpara);
    buttons->addAction(aAvbryt);
    right->addWidget(buttons);
    connect(aSpara, &QAction::triggered, this, &TControlPanelForm::aSparaExecute);
    connect(aAvbryt, &QAction::triggered, this, &TControlPanelForm::aAvbrytExecute);

    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("pnlSidor"));
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(4, 4, 4, 4);
    right->addWidget(m_pageArea, 1);

    // 1. The common set-up.
    data::InitForm(this);

    // The boxes in the bar's order, each with its page(s) when the page class exists.
    gbCompany = addBox(QStringLiteral("gbCompany"), QStringLiteral("Installerade företag"));
    gbEgenskaper = addBox(QStringLiteral("gbEgenskaper"), QStringLiteral("Egenskaper"));
    gbUsers = addBox(QStringLiteral("gbUsers"), QStringLiteral("Användare"));
    gbEpost = addBox(QStringLiteral("gbEpost"), QStringLiteral("E-post"));
    gbERP = addBox(QStringLiteral("gbERP"), QStringLiteral("ERP"));
    gbMallar = addBox(QStringLiteral("gbMallar"), QStringLiteral("Mallar"));
    gbTolkning = addBox(QStringLiteral("gbTolkning"), QStringLiteral("Tolkning/EDI"));
    gbBackup = addBox(QStringLiteral("gbBackup"), QStringLiteral("Säkerhetskopiera"));

    addPage(gbCompany, QStringLiteral("TFramePropFtg"));
    addPage(gbEgenskaper, QStringLiteral("TFramePropConfig"));
    // 2. The users page into its box.
    addPage(gbUsers, QStringLiteral("TFramePropUsers"));
    addPage(gbEpost, QStringLiteral("TFramePropEpost"));
    // 3. Of the connector pages only the company's accounting system's is visible.
    const data::TErpType erpType = m_data ? m_data->ErpType : data::erptUnkown;
    struct Connector {
        const char* pageClass;
        data::TErpType type;
    };
    // With erptCompact, for example, TFramePropCompact stays visible and the other two are hidden,
    // so GetBoxFrame(gbERP) skips them and finds the right page. The hidden ones are still in
    // m_pages and are initialised with the rest.
    for (const Connector& c : {Connector{"TFramePropAdmin", data::erptAdmin}, Connector{"TFramePropCompact", data::erptCompact},
                               Connector{"TFramePropMamut", data::erptMamut}}) {
        if (TFramePropGrund* page = addPage(gbERP, QString::fromLatin1(c.pageClass)))
            page->setVisible(c.type == erpType);
    }
    addPage(gbMallar, QStringLiteral("TFramePropMallar"));
    addPage(gbTolkning, QStringLiteral("TFramePropTolkning"));
    addPage(gbBackup, QStringLiteral("TFramePropBackup"));

    aNavForetag = addNavigation(QStringLiteral("aNavForetag"), QStringLiteral("Företag"), gbCompany);
    aNavEgenskaper = addNavigation(QStringLiteral("aNavEgenskaper"), QStringLiteral("Egenskaper"), gbEgenskaper);
    aNavUsers = addNavigation(QStringLiteral("aNavUsers"), QStringLiteral("Användare"), gbUsers);
    aNavEpost = addNavigation(QStringLiteral("aNavEpost"), QStringLiteral("Epost"), gbEpost);
    aNavErpSystem = addNavigation(QStringLiteral("aNavErpSystem"), QStringLiteral("ERP-System"), gbERP);
    aNavMallar = addNavigation(QStringLiteral("aNavMallar"), QStringLiteral("Mallar"), gbMallar);
    aNavTolkning = addNavigation(QStringLiteral("aNavTolkning"), QStringLiteral("Tolkning/EDI"), gbTolkning);
    aNavBackup = addNavigation(QStringLiteral("aNavBackup"), QStringLiteral("Säkerhetskopiering"), gbBackup);

    // 4. The connector item only for a company with an accounting system.
    if (erpType == data::erptUnkown)
        aNavErpSystem->setVisible(false);

    // 5. Every page initialised once, also the ones that are never shown.
    for (QGroupBox* box : std::as_const(m_boxes))
        box->hide();
    // EditEvent is hooked up after Initiera, so an edit event raised while a page fills its
    // controls does not lock the navigation. Events raised later, also during Ladda, do reach the
    // window.
    for (TFramePropGrund* page : std::as_const(m_pages)) {
        page->Initiera();
        page->EditEvent = [this](QObject* sender, bool inEdit) { FrameEditEvent(sender, inEdit); };
    }

    // 6. The connector's display name.
    if (m_data && m_data->ErpSystem && !m_data->ErpSystem->Caption.isEmpty()) {
        gbERP->setTitle(m_data->ErpSystem->Caption);
        aNavErpSystem->setText(m_data->ErpSystem->Caption);
    }

    // 7. The company and backup pages are not reachable from this window.
    aNavForetag->setVisible(false);
    aNavBackup->setVisible(false);

    // 8. Start on the properties page; without it on the first page that can be reached.
    QGroupBox* first = GetBoxFrame(gbEgenskaper) ? gbEgenskaper : nullptr;
    // Runs when the properties box has no page. With just the users and e-post pages registered,
    // it passes aNavForetag and aNavEgenskaper, which are hidden, and stops at aNavUsers. It must
    // follow step 7, or an item hidden there could still be chosen. If nothing is found, no box is
    // opened.
    for (int i = 0; !first && i < m_navActions.size(); ++i) {
        auto* box = m_navActions[i]->data().value<QGroupBox*>();
        if (m_navActions[i]->isVisible() && GetBoxFrame(box))
            first = box;
    }
    if (first)
        ShowBox(first);

    updateActions();
    // The filter sits on the application because key presses go to the focused control, not to the
    // window. eventFilter therefore has to sort out other windows itself.
    qApp->installEventFilter(this);
}

TControlPanelForm::~TControlPanelForm()
{
    // Done before the child widgets are destroyed, so events sent during the teardown no longer
    // pass through this window.
    qApp->removeEventFilter(this);
}

// The order of the calls sets the order in m_boxes and in the page area. A box starts hidden,
// because GetActiveBox takes the first box that is not hidden as the active one.
QGroupBox* TControlPanelForm::addBox(const QString& name, const QString& caption)
{
    auto* box = new QGroupBox(caption, m_pageArea);
    box->setObjectName(name);
    QFont bold = box->font();
    bold.setBold(true);
    box->setFont(bold);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    m_pageArea->layout()->addWidget(box);
    box->hide();
    m_boxes << box;
    return box;
}

// Returns none both for an unregistered class and for a factory that makes no page. The box then
// stays empty, which addNavigation answers by hiding its item.
TFramePropGrund* TControlPanelForm::addPage(QGroupBox* box, const QString& pageClass)
{
    const auto it = pageRegistry().constFind(pageClass);
    if (it == pageRegistry().constEnd())
        return nullptr;
    TFramePropGrund* page = (*it)(box, m_data);
    if (!page)
        return nullptr;
    // GetBoxFrame searches the box's children and addNavigation compares parentWidget, so the page
    // must be a direct child of the box even if the factory chose another parent.
    page->setParent(box);
    // The pages keep the normal weight; only the box caption is bold.
    QFont normal = page->font();
    normal.setBold(false);
    page->setFont(normal);
    box->layout()->addWidget(page);
    m_pages << page;
    return page;
}

// The pages of the box must be added before this call, since the item's visibility is settled here
// once. A hidden connector page counts as a page too, which is why the constructor hides the ERP
// item separately for a company without an accounting system.
QAction* TControlPanelForm::addNavigation(const QString& name, const QString& caption, QGroupBox* box)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setData(QVariant::fromValue(box));
    nbPanel->addAction(action);
    m_navActions << action;
    // A box without a page has nothing to show.
    bool hasPage = false;
    for (TFramePropGrund* page : std::as_const(m_pages))
        hasPage = hasPage || page->parentWidget() == box;
    action->setVisible(hasPage);
    // The company box takes its own route, as it needs the CheckSysDba test before it may be
    // shown.
    if (box == gbCompany)
        connect(action, &QAction::triggered, this, &TControlPanelForm::navForetagClick);
    else
        connect(action, &QAction::triggered, this, [this, box] { navClick(box); });
    return action;
}

// Tests isHidden and not isVisible: a page in a hidden box is not visible, yet it is not hidden
// itself. That lets the constructor and ShowBox find the page of a box that is not on show. A null
// box gives none.
TFramePropGrund* TControlPanelForm::GetBoxFrame(QGroupBox* box) const
{
    if (!box)
        return nullptr;
    for (QObject* child : box->children()) {
        auto* page = qobject_cast<TFramePropGrund*>(child);
        if (page && !page->isHidden())
            return page;
    }
    return nullptr;
}

QGroupBox* TControlPanelForm::GetActiveBox() const
{
    for (QGroupBox* box : m_boxes) {
        if (!box->isHidden())
            return box;
    }
    return nullptr;
}

// Does not look at the edit state; the navigation handlers test InEdit first. Passing the box
// already on show closes and reloads its page, and a null box just hides the active one.
void TControlPanelForm::ShowBox(QGroupBox* box)
{
    if (QGroupBox* active = GetActiveBox()) {
        active->hide();
        if (TFramePropGrund* page = GetBoxFrame(active))
            page->Close();
    }
    if (!box)
        return;
    box->show();
    if (TFramePropGrund* page = GetBoxFrame(box))
        page->Ladda();
}

bool TControlPanelForm::InEdit() const
{
    // There is no separate edit flag. Disabling nbPanel, or a widget that contains it, for another
    // reason would make the window believe a page is in edit.
    return !nbPanel->isEnabled();
}

void TControlPanelForm::FrameEditEvent(QObject* /*Sender*/, bool InEdit)
{
    nbPanel->setEnabled(!InEdit);
    updateActions();
}

void TControlPanelForm::updateActions()
{
    // The two groups are opposites: while browsing, the navigation items are on and save and
    // cancel are off, and during an edit the reverse holds.
    const bool browsing = nbPanel->isEnabled();
    for (QAction* action : std::as_const(m_navActions))
        action->setEnabled(browsing);
    aSpara->setEnabled(!browsing);
    aAvbryt->setEnabled(!browsing);
}

void TControlPanelForm::navClick(QGroupBox* box)
{
    if (InEdit())
        return;
    ShowBox(box);
}

void TControlPanelForm::navForetagClick()
{
    if (InEdit() || !m_data)
        return;
    try {
        // A refusal leaves the current page on show, and a failing check is reported and has the
        // same effect. Without a data module there is nothing to ask, so the method returned
        // above.
        if (!m_data->CheckSysDba())
            return;
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
        return;
    }
    ShowBox(gbCompany);
    if (TFramePropGrund* page = GetBoxFrame(gbCompany))
        page->Ladda();
}

void TControlPanelForm::aSparaExecute()
{
    // F10 calls this method directly and not through the action, so the enabled state is tested
    // here as well.
    if (!aSpara->isEnabled())
        return;
    TFramePropGrund* page = GetBoxFrame(GetActiveBox());
    if (!page)
        return;
    // A page saves as one unit of work: a failing page wrote nothing, stays in edit and keeps the
    // navigation locked until it saves or cancels.
    try {
        // The cache is cleared after a successful save so that lookups do not keep serving the old
        // values. The navigation is not unlocked here; that happens when the page raises EditEvent
        // with false.
        if (page->Spara() && m_data)
            m_data->Cache().ClearCache();
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
    }
}

void TControlPanelForm::aAvbrytExecute()
{
    if (!aAvbryt->isEnabled())
        return;
    if (TFramePropGrund* page = GetBoxFrame(GetActiveBox())) {
        try {
            page->Avbryt();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
        }
    }
}

bool TControlPanelForm::mayClose()
{
    if (!InEdit())
        return true;
    return shared::MessageDlg(QStringLiteral("Stäng utan att spara?"), shared::mtConfirmation,
                              {shared::mbYes, shared::mbNo}, 0)
        == shared::mrYes;
}

// The close button calls this directly, and QDialog sends accept and reject, Esc included, through
// it too, so one test covers these ways out. A declined question returns before the base call and
// the window stays open.
void TControlPanelForm::done(int result)
{
    if (!m_closeConfirmed && !mayClose())
        return;
    m_closeConfirmed = false;
    QDialog::done(result);
}

void TControlPanelForm::closeEvent(QCloseEvent* event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    // done() runs from the close too; the question was answered already.
    m_closeConfirmed = true;
    QDialog::closeEvent(event);
    // QDialog::closeEvent calls reject on a visible dialog, which reaches done, where the flag
    // skips the second question and is cleared. If done was not reached the flag is still set, and
    // must not silence the question at the next close.
    m_closeConfirmed = false;
}

// Grows the window back when it falls below the minimum. With a minimum of 1140 by 790, a drag to
// 1000 by 800 gives resize(1140, 800); the resize event that follows finds both limits met and
// stops there. A minimum of 0 leaves the size as it is.
void TControlPanelForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int w = std::max(width(), minWidth);
    const int h = std::max(height(), minHeight);
    if (w != width() || h != height())
        resize(w, h);
}

bool TControlPanelForm::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false lets the event go on to its receiver. The active-window test keeps the keys
    // of a message box on top of this window out of the handling below.
    if (event->type() != QEvent::KeyPress || !isActiveWindow())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Other modifier bits, such as the keypad one, are masked out so they do not spoil the F10
    // comparison. Ctrl+F10 still fails it and goes on to the control.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key->key() == Qt::Key_F10 && mods == Qt::NoModifier) {
        // Leaving the field posts an open edit before the save.
        focusNextChild();
        // Read after the focus move, so a change of edit state caused by leaving the field is
        // taken into account. F10 is swallowed even when there is nothing to save.
        if (aSpara->isEnabled())
            aSparaExecute();
        return true;
    }
    // Enter works as Tab here. Taking the key also keeps it from pressing a default button, while
    // a grid gets its Enter because the test then fails.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !inGridDataArea(QApplication::focusWidget())) {
        focusNextChild();
        return true;
    }
    return false;
}

} // namespace norvika::admin
