/*
 * Runs the program's main window from start to exit: a navigation column (tree or narrow button
 * bar) beside a stack of pages that holds the login, an empty page and one panel per list. The
 * constructor builds the widgets, and the first show wires the failure policy and the embedded
 * login. The login calls InitieraProgrammet, which goes through InitieraForetag to connector,
 * counts, tree and first list; a change of company repeats the latter part. Panels are found by
 * object name, which ties tree nodes, popup entries, counts and list forms together. ChangePanel
 * is where one list gives way to another, and StangFormular empties them all before a session, a
 * company or the window goes.
 */
#include "MainF.h"
#include "ReportMenu.h"

#include "AboutDoors.h"
#include "AboutF.h"
#include "CompanyRegistry.h"
#include "CtrSelectCompanyF.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "LoginF.h"
#include "Msgdlg.h"
#include "NorvikaApplication.h"
#include "PropServerF.h"
#include "SkannerF.h"
#include "WaitF.h"
#include "mymadErrorF.h"
#include "vbFunc.h"
#include "vbSkinController.h"
#include "vbThHttp.h"
#include "vbnDataM.h"

#include "core/Paths.h"
#include "core/Settings.h"
#include "db/DbError.h"
#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace norvika::main {

namespace {

// Set at the start of FormCreate, so code called during the window's own set-up can already reach
// it through MainForm(). It is null before the window is built and after it is destroyed, so
// callers must test it.
TMainForm* g_mainForm = nullptr;

// One stored value for the column mode: true is narrow, false is wide. It is written when the user
// presses a mode button and removed by Aterstall. FormShow hands the raw value to StartNarrow with
// the screen width, so an absent value can be told from a stored false.
const QString kFormsSection = QStringLiteral("forms/MainForm/responsive");
constexpr int kPanelRole = Qt::UserRole;   // the panel name a tree node carries (FindTreeNode reads it)
// The width in pixels to fall back on when the remembered column width is 90 or less, which
// belongs to a column too slim for the tree.
constexpr int kWideColumn = 220;

// A plain widget whose smallest size a function may raise above what its layout asks.
class SizedArea : public QWidget {
public:
    // The function is kept and asked again at each size query, so its answer can follow the
    // window's current mode. Whatever it captures must live as long as this widget.
    SizedArea(QWidget* parent, std::function<QSize(QSize)> minimum) : QWidget(parent), m_minimum(std::move(minimum)) {}
    // The layout's own minimum goes in as the starting point. The function's answer is final, so
    // it has to return at least that value if the contents are not to be squeezed.
    QSize minimumSizeHint() const override { return m_minimum(QWidget::minimumSizeHint()); }

private:
    std::function<QSize(QSize)> m_minimum;
};

// Exceptions of the dataset layer for the failure policy: a provider failure carries the engine's
// codes, so a lost link or a key violation is recognised by them.
std::optional<Failure> translateDataSetError(const std::exception_ptr& exception)
{
    // An exception_ptr cannot be inspected directly; rethrowing it is the way to get the type
    // back. An exception that is not a db::Error gives nullopt, which says that this translator
    // has no opinion of it.
    try {
        std::rethrow_exception(exception);
    } catch (const db::Error& e) {
        return Failure{FailureSource::DataSet, e.message(), e.iscCode(), e.sqlCode(), 0, QStringLiteral("db::Error")};
    } catch (...) {
        return std::nullopt;
    }
}

// The 10 extra pixels keep the text off the edge of a label whose width is fixed to it. An empty
// text therefore still gives 10, not 0.
int textWidth(const QWidget* widget, const QString& text)
{
    return widget->fontMetrics().horizontalAdvance(text) + 10;
}

} // namespace

TMainForm* MainForm()
{
    return g_mainForm;
}

// ---- the narrow bar's button ------------------------------------------------------------------

TNavButton::TNavButton(const QString& name, const QString& caption, QStyle::StandardPixmap icon, QWidget* parent)
    : QWidget(parent), m_caption(caption), m_standardIcon(icon)
{
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setToolTip(caption);
    setAttribute(Qt::WA_Hover);
}

void TNavButton::setDot(bool dot)
{
    // UppdateraAntal sets the dot after each count, mostly to the state it already has; leaving
    // early saves a repaint.
    if (m_dot == dot)
        return;
    m_dot = dot;
    update();
}

QSize TNavButton::sizeHint() const
{
    // Room for a 32 pixel image, the caption and the spacing. With a caption 80 pixels wide and a
    // font 15 high this gives max(64, 92) = 92 by 32 + 15 + 14 = 61. The widest button decides the
    // width of the narrow column, since sbMinimizeClick takes it from the bar's size hint.
    const QFontMetrics fm = fontMetrics();
    return {qMax(64, fm.horizontalAdvance(m_caption) + 12), 32 + fm.height() + 14};
}

void TNavButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hover && isEnabled())
        p.fillRect(rect().adjusted(2, 1, -2, -1), palette().color(QPalette::Highlight).lighter(170));
    // Centred across the button: a width of 92 puts the image at x 30 to 61 and y 4 to 35. The
    // caption below starts at 38, as QRect::bottom() is the last row inside the rectangle.
    // sizeHint reserves its height from the same figures, so the two must change together.
    const QRect image((width() - 32) / 2, 4, 32, 32);
    if (m_icon.isNull()) {
        // The first paint comes with the login at program start; the icon follows a moment later
        // rather than delay the login (the style decodes several image files for each icon).
        if (!m_iconRequested) {
            // Set before the timer is started, so several paints before the icon arrives queue a
            // single request. The button is the timer's context object, so the call is dropped if
            // the button is deleted first.
            m_iconRequested = true;
            QTimer::singleShot(0, this, [this] {
                m_icon = style()->standardIcon(m_standardIcon);
                update();
            });
        }
    } else {
        m_icon.paint(&p, image, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    // Drawn after the image so that it lies on top, in the image's upper right corner: for an
    // image ending at x 61 the dot covers 53 to 60.
    if (m_dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 0, 0));
        p.drawEllipse(QRect(image.right() - 8, image.top(), 8, 8));
    }
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRect(0, image.bottom() + 3, width(), fontMetrics().height() + 4), Qt::AlignHCenter | Qt::AlignTop, m_caption);
}

void TNavButton::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // The click counts when the mouse is let go over the button. Pressing, dragging away and
    // releasing elsewhere gives the user a way to change their mind.
    if (rect().contains(mapFromGlobal(QCursor::pos())) || underMouse())
        emit clicked();
}

void TNavButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void TNavButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

// ---- creation ---------------------------------------------------------------------------------

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent)
{
    // Everything that needs no session is done here. What needs the data module and the login
    // waits for the first showEvent.
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The exception handler installed by installPolicy captures this window, so it is taken away
    // before any member goes.
    if (auto* app = qobject_cast<NorvikaApplication*>(QCoreApplication::instance()))
        app->SetExceptionHandler({});
    try {
        // The list holds guarded pointers: a form already deleted elsewhere reads as null, and
        // deleting null does nothing. An exception from a form is logged here, because one that
        // leaves a destructor ends the program.
        for (const QPointer<QWidget>& form : std::as_const(frmList))
            delete form.data();
        frmList.clear();
    } catch (...) {
        diag::caught(QStringLiteral("Ett listfönster kunde inte stängas"));
    }
    if (vbHttpThread) {
        // A thread object must not be destroyed while its thread still runs, so closing may have
        // to wait here for the web check to finish.
        vbHttpThread->wait();
        delete vbHttpThread.data();
    }
    // Cleared only if it still points here, so a newer window that has registered itself keeps its
    // place.
    if (g_mainForm == this)
        g_mainForm = nullptr;
}

data::TvbnData& TMainForm::data() const
{
    // Callers get a reference and need no null test. Methods that must also work without the
    // module, such as UppdateraStatusPanel, LoggaUt and closeEvent, test data::vbnData themselves
    // instead of calling this.
    if (!data::vbnData)
        throw shared::EmyException(QStringLiteral("Programmets datamodul saknas."));
    return *data::vbnData;
}

void TMainForm::FormCreate()
{
    g_mainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Vebro Norvika"));

    // 1. The diagnostic log from the installation's settings.
    const QString logProblem = diag::configureFromIni();
    if (!logProblem.isEmpty())
        qInfo("%s", qPrintable(logProblem));

    // 2. An installation file that cannot be read leaves every setting at its default (also
    //    savelogin=false or the hosts); the user is told, not left to wonder.
    if (const platform::IniProblem problem = platform::installationIniProblem(); problem != platform::IniProblem::None) {
        const QString text = platform::installationIniProblemText(problem);
        // The log and the console get the text for each kind of problem; a message box is kept for
        // a file that exists in a form that cannot be read.
        diag::warning(text);
        qWarning("%s", qPrintable(text));
        if (problem == platform::IniProblem::Unreadable)
            data::ShowErrorMsg(text);
    }

    // 3. Folders.
    RootPath = QDir(QCoreApplication::applicationDirPath()).absolutePath() + QLatin1Char('/');
    // RootPath ends in a slash, so file and folder names are appended to it directly here and
    // throughout the class.
    TransPath = RootPath + QStringLiteral("XMLTransformations/");
    // The first argument is the program itself. Without it the list is empty when no switches were
    // given, which is what InitieraProgrammet tests.
    Arguments = QCoreApplication::arguments().mid(1);

    // 4. Panels, column, status bar.
    buildWidgets();

    // 5. Common set-up; the column's width before any narrowing.
    data::InitForm(this);
    // Set before FormShow chooses a mode. A start in the narrow mode leaves this value alone, so
    // the first widening has a sensible width to go to.
    OrgLefTcxGroupBoxWidth = kWideColumn;

    // 6. The folder the reminder program starts the main program from.
    {
        auto reg = platform::registry();
        const QString stored = reg->value(QStringLiteral("config/prgmpath")).toString();
        // Written only when the folder has changed. Case is ignored, so C:/Norvika/ and
        // c:/norvika/ count as the same place and cause no write.
        if (stored.compare(RootPath, Qt::CaseInsensitive) != 0)
            reg->setValue(QStringLiteral("config/prgmpath"), RootPath);
    }

    // 7. Skin.
    try {
        // The look of the program is not essential: a skin file that is missing or fails to load,
        // reported as a std::exception, is logged and shown, and the window carries on without it.
        vbSkinController = new shared::TvbSkinController(this);
        vbSkinController->setFileName(RootPath + QStringLiteral("norvika.skinres"));
        vbSkinController->setSkinController(new shared::SkinEngine(vbSkinController));
        shared::LoadSkinSettings(*vbSkinController);
        vbSkinController->setWindowHandle(this);
        vbSkinController->Activate();
    } catch (const std::exception& e) {
        diag::warning(QStringLiteral("Skin: ") + QString::fromUtf8(e.what()));
        data::ShowErrorMsg(QStringLiteral("Skin Fel"));
    }

    // 8. Version panel.
    pVersion->setText(shared::GetFileVersionText());
    pVersion->setFixedWidth(textWidth(pVersion, pVersion->text()));

    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1280, 800);
    // At most 1280 by 800 and no larger than the free screen area: a free area of 1920 by 1040
    // gives 1280 by 800, one of 1024 by 728 gives 1024 by 728. PlaceOnScreen may later replace
    // this with the stored size.
    resize(qMin(1280, screen.width()), qMin(800, screen.height()));
}

// Creates every fixed widget once; later code shows, hides and fills them but does not build them
// again. The signals are connected and the event filters installed at the end, when all the
// members they use have been assigned.
void TMainForm::buildWidgets()
{
    // The window's smallest width keeps the wide column's buttons whole beside the client area
    // at its smallest; the column itself may still be dragged down to the navigation bar's width.
    auto* central = new SizedArea(this, [this](QSize minimum) {
        // The narrow mode sets its own minimum on the column, so the layout's answer stands there.
        // The pointer test covers size queries that arrive before the column has been created
        // further down.
        if (m_narrow || !pLeftControl)
            return minimum;
        const QMargins margins = pLeftControl->layout()->contentsMargins();
        int column = 0;
        for (const QPushButton* button : {bNyVersion, bCompanies, bSupport, bAvsluta})
            column = qMax(column, button->sizeHint().width());
        column += margins.left() + margins.right();
        // Example: a widest button of 110 pixels, margins of 4 + 4, a 5 pixel handle and a client
        // minimum of 400 give 118 + 5 + 400 = 523. A larger minimum from the layout itself is
        // kept. The mode methods call updateGeometry so that this is asked again.
        minimum.setWidth(qMax(minimum.width(), column + Splitter->handleWidth() + pClient->minimumSizeHint().width()));
        return minimum;
    });
    central->setObjectName(QStringLiteral("pMain"));
    auto* centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, central);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    // Neither side can be dragged to nothing. A very slim column is instead turned into the narrow
    // bar by onSplitterMoved.
    Splitter->setChildrenCollapsible(false);
    centralLayout->addWidget(Splitter);
    setCentralWidget(central);

    // The navigation column.
    pLeftControl = new QWidget(Splitter);
    pLeftControl->setObjectName(QStringLiteral("pLeftControl"));
    // Deliberately below the 90 pixel limit in onSplitterMoved: with a higher minimum the user
    // could never drag the column far enough to reach the narrow mode.
    pLeftControl->setMinimumWidth(40);
    pLeftControl->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* left = new QVBoxLayout(pLeftControl);
    left->setContentsMargins(4, 4, 4, 4);
    left->setSpacing(4);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    sbMinimize = new QToolButton(pLeftControl);
    sbMinimize->setObjectName(QStringLiteral("sbMinimize"));
    sbMinimize->setText(QStringLiteral("«"));
    sbMinimize->setToolTip(QStringLiteral("Smal navigering"));
    sbMinimize->setAutoRaise(true);
    sbMaximize = new QToolButton(pLeftControl);
    sbMaximize->setObjectName(QStringLiteral("sbMaximize"));
    sbMaximize->setText(QStringLiteral("»"));
    sbMaximize->setToolTip(QStringLiteral("Bred navigering"));
    sbMaximize->setAutoRaise(true);
    sbMaximize->hide();
    head->addStretch();
    head->addWidget(sbMinimize);
    head->addWidget(sbMaximize);
    head->addStretch(0);
    left->addLayout(head);

    TreeView = new QTreeWidget(pLeftControl);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setColumnCount(1);
    TreeView->setRootIsDecorated(true);
    TreeView->setIndentation(16);
    TreeView->setExpandsOnDoubleClick(true);
    TreeView->header()->setStretchLastSection(true);
    TreeView->setTextElideMode(Qt::ElideRight);
    left->addWidget(TreeView, 1);

    buildNavBar();
    // The bar and the tree have the same stretch and take turns being visible, so the one shown
    // gets all the height above the buttons.
    left->addWidget(NavBar, 1);
    NavBar->hide();

    bNyVersion = new QPushButton(QStringLiteral("Ny version"), pLeftControl);
    bNyVersion->setObjectName(QStringLiteral("bNyVersion"));
    bNyVersion->hide();
    bCompanies = new QPushButton(QStringLiteral("Välj företag..."), pLeftControl);
    bCompanies->setObjectName(QStringLiteral("bCompanies"));
    // Stays off until applyPlan knows whether this user may choose among companies; LoggaUt turns
    // it off again.
    bCompanies->setEnabled(false);
    bSupport = new QPushButton(QStringLiteral("Support (F1)"), pLeftControl);
    bSupport->setObjectName(QStringLiteral("bSupport"));
    bAvsluta = new QPushButton(QStringLiteral("Avsluta (Alt+F4)"), pLeftControl);
    bAvsluta->setObjectName(QStringLiteral("bAvsluta"));
    left->addWidget(bNyVersion);
    left->addWidget(bCompanies);
    left->addWidget(bSupport);
    left->addWidget(bAvsluta);

    pmColumn = new QMenu(pLeftControl);
    pmColumn->addAction(QStringLiteral("Återställ"), this, [this] { Aterstall(); });

    // The client area: the login page, an empty page and the panels.
    pClient = new QStackedWidget(Splitter);
    pClient->setObjectName(QStringLiteral("pClient"));

    m_loginPage = new QWidget(pClient);
    m_loginPage->setObjectName(QStringLiteral("pLogin"));
    auto* loginOuter = new QGridLayout(m_loginPage);
    // A plain framed panel: the style's group box stretches an image over its whole area, which
    // starts a pool of threads on the first paint and cost the login a noticeable part of its start.
    gbLogin = new QFrame(m_loginPage);
    gbLogin->setObjectName(QStringLiteral("gbLogin"));
    gbLogin->setFrameShape(QFrame::StyledPanel);
    auto* loginLayout = new QVBoxLayout(gbLogin);
    loginLayout->setContentsMargins(12, 12, 12, 12);
    loginOuter->addWidget(gbLogin, 1, 1);
    loginOuter->setRowStretch(0, 1);
    loginOuter->setRowStretch(2, 2);
    loginOuter->setColumnStretch(0, 1);
    loginOuter->setColumnStretch(2, 1);
    pClient->addWidget(m_loginPage);

    m_emptyPage = new QWidget(pClient);
    m_emptyPage->setObjectName(QStringLiteral("pTom"));
    pClient->addWidget(m_emptyPage);

    for (const QString& name : PanelNames()) {
        auto* panel = new QWidget(pClient);
        // The object name is the panel's identity: Panel(), the form table, the tree nodes and the
        // popup entries all refer to it. A changed name must be changed in each of them.
        panel->setObjectName(name);
        // The empty layout is where CreateMyForm puts the list form or the note that there is
        // none, so either one fills the panel.
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        pClient->addWidget(panel);
        panelList.append(panel);
    }
    pClient->setCurrentWidget(m_loginPage);

    Splitter->addWidget(pLeftControl);
    Splitter->addWidget(pClient);
    // With stretch 0 against 1 the column keeps its width when the window grows, and the client
    // area takes the difference.
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    Splitter->setSizes({kWideColumn, 1000});

    // Status bar: hints, company, user, version.
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(true);
    Panel0 = new QLabel(bar);
    Panel0->setObjectName(QStringLiteral("Panel0"));
    pCompanyName = new QLabel(bar);
    pCompanyName->setObjectName(QStringLiteral("pCompanyName"));
    pUserId = new QLabel(bar);
    pUserId->setObjectName(QStringLiteral("pUserId"));
    pVersion = new QLabel(bar);
    pVersion->setObjectName(QStringLiteral("pVersion"));
    bar->addWidget(Panel0, 1);
    bar->addPermanentWidget(pCompanyName);
    bar->addPermanentWidget(pUserId);
    bar->addPermanentWidget(pVersion);

    // True means the user asked for the mode, so it is stored for the next start. Calls that pass
    // false, from a splitter drag or at the start, change the mode without storing it.
    connect(sbMinimize, &QToolButton::clicked, this, [this] { sbMinimizeClick(true); });
    connect(sbMaximize, &QToolButton::clicked, this, [this] { sbMaximizeClick(true); });
    connect(Splitter, &QSplitter::splitterMoved, this, [this] { onSplitterMoved(); });
    connect(pLeftControl, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmColumn->popup(pLeftControl->mapToGlobal(at)); });
    // A panel is opened by a click (or by Enter, through the event filter), not by a change of
    // current item. The code can therefore call setCurrentItem to make the tree follow the panel
    // without starting another panel change.
    connect(TreeView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeViewClick(item); });
    // Opening or closing a branch makes its node current. InitieraProgrammet has to allow for this
    // when it expands nodes by code.
    connect(TreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { TreeView->setCurrentItem(item); });
    connect(TreeView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { TreeView->setCurrentItem(item); });
    connect(bCompanies, &QPushButton::clicked, this, [this] { bCompaniesClick(); });
    connect(bSupport, &QPushButton::clicked, this, [this] { bHelpClick(); });
    connect(bAvsluta, &QPushButton::clicked, this, [this] { Avsluta(); });
    pLeftControl->installEventFilter(this);
    TreeView->installEventFilter(this);
    // On the application object the filter sees key presses before the focused widget does, in
    // every window of the program; eventFilter itself sorts out those that belong to this window.
    qApp->installEventFilter(this);
}

// Builds the narrow bar and its popup menus in full. What a user may see is decided later by
// applyPlan, which looks up buttons, entries and separators in the two tables filled here, so each
// must be registered under the name the navigation plan uses.
void TMainForm::buildNavBar()
{
    NavBar = new QWidget(pLeftControl);
    NavBar->setObjectName(QStringLiteral("NavBar"));
    auto* layout = new QVBoxLayout(NavBar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto addItem = [&](const QString& name, const QString& caption, QStyle::StandardPixmap pixmap) {
        auto* item = new TNavButton(name, caption, pixmap, NavBar);
        layout->addWidget(item);
        m_barItems.insert(name, item);
        return item;
    };
    auto addSeparator = [&](const QString& name) {
        auto* line = new QFrame(NavBar);
        line->setObjectName(name);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
        return line;
    };

    auto* mina = addItem(QStringLiteral("nbiMinaFakturor"), QStringLiteral("Mina fakturor"), QStyle::SP_FileDialogDetailedView);
    auto* flode = addItem(QStringLiteral("nbiFakturaflode"), QStringLiteral("Faktura flöde"), QStyle::SP_BrowserReload);
    auto* alla = addItem(QStringLiteral("nbiAlla"), QStringLiteral("Alla"), QStyle::SP_DirOpenIcon);
    auto* lev = addItem(QStringLiteral("nbiLevReg"), QStringLiteral("Leverantörer"), QStyle::SP_DirHomeIcon);
    auto* utskrift = addItem(QStringLiteral("nbiUtskrift"), QStringLiteral("Utskrift"), QStyle::SP_FileIcon);
    auto* inst = addItem(QStringLiteral("nbiInstallningar"), QStringLiteral("Inställningar"), QStyle::SP_FileDialogContentsView);
    auto* om = addItem(QStringLiteral("nbiOm"), QStringLiteral("Om"), QStyle::SP_MessageBoxInformation);
    addSeparator(QStringLiteral("nbsForetag"));
    auto* foretag = addItem(QStringLiteral("nbiForetag"), QStringLiteral("Välj företag"), QStyle::SP_DriveHDIcon);
    addSeparator(QStringLiteral("nbsSupport"));
    auto* support = addItem(QStringLiteral("nbiSupport"), QStringLiteral("Support"), QStyle::SP_DialogHelpButton);
    addSeparator(QStringLiteral("nbsNyVersion"));
    auto* nyVersion = addItem(QStringLiteral("nbiNyVersion"), QStringLiteral("Ny version"), QStyle::SP_ArrowDown);
    auto* avsluta = addItem(QStringLiteral("nbiAvsluta"), QStringLiteral("Avsluta"), QStyle::SP_DialogCloseButton);
    layout->addStretch(1);
    // Hidden until a plan lists it; applyPlan then shows it.
    utskrift->hide();
    nyVersion->hide();

    auto entry = [this](QMenu* menu, const QString& name, const QString& caption, const QString& panel) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setData(panel);
        m_popupEntries.insert(name, action);
        // The panel name is captured by value because the connection lives on after this method
        // and its local variables have gone.
        connect(action, &QAction::triggered, this, [this, panel] { ChangePanel(panel); });
        return action;
    };
    auto separator = [this](QMenu* menu, const QString& name) {
        QAction* action = menu->addSeparator();
        action->setObjectName(name);
        // Separators are registered like entries, so the plan can hide them too and leave no stray
        // line in a shortened menu.
        m_popupEntries.insert(name, action);
    };
    pmMinaFakturor = new QMenu(this);
    entry(pmMinaFakturor, QStringLiteral("bbAttestera"), QStringLiteral("Attestera"), QStringLiteral("pAttest"));
    entry(pmMinaFakturor, QStringLiteral("bbSkickat"), QStringLiteral("Skickat"), QStringLiteral("pSkickat"));
    separator(pmMinaFakturor, QStringLiteral("sepMina1"));
    // The dimension entries start without text, here and in pmAlla. Their names belong to the
    // company's connector and are filled in by InitTree.
    entry(pmMinaFakturor, QStringLiteral("bbSkickatObjekt1"), QString(), QStringLiteral("pSkickatObjekt1"));
    entry(pmMinaFakturor, QStringLiteral("bbSkickatObjekt2"), QString(), QStringLiteral("pSkickatObjekt2"));
    separator(pmMinaFakturor, QStringLiteral("sepMina2"));
    entry(pmMinaFakturor, QStringLiteral("bbVilande"), QStringLiteral("Vilande"), QStringLiteral("pVilande"));

    pmFakturaflode = new QMenu(this);
    entry(pmFakturaflode, QStringLiteral("bbNya"), QStringLiteral("Ej registrerade"), QStringLiteral("pNya"));
    entry(pmFakturaflode, QStringLiteral("bbImporterade"), QStringLiteral("Importerade"), QStringLiteral("pImporterat"));
    separator(pmFakturaflode, QStringLiteral("sepFlode"));
    entry(pmFakturaflode, QStringLiteral("bbDistribuerat"), QStringLiteral("Distribuerade"), QStringLiteral("pDistribuerade"));
    entry(pmFakturaflode, QStringLiteral("bbEpost"), QStringLiteral("E-post"), QStringLiteral("pEpostAttest"));
    entry(pmFakturaflode, QStringLiteral("bbReady"), QStringLiteral("Attesterat"), QStringLiteral("pReady"));

    pmAlla = new QMenu(this);
    entry(pmAlla, QStringLiteral("bbAlla"), QStringLiteral("Alla fakturor"), QStringLiteral("pAlla"));
    separator(pmAlla, QStringLiteral("sepAlla"));
    entry(pmAlla, QStringLiteral("bbObjekt1"), QString(), QStringLiteral("pObjekt1"));
    entry(pmAlla, QStringLiteral("bbObjekt2"), QString(), QStringLiteral("pObjekt2"));
    entry(pmAlla, QStringLiteral("bbKonto"), QStringLiteral("Konto"), QStringLiteral("pObjektKonto"));
    entry(pmAlla, QStringLiteral("bbPivot"), QStringLiteral("Pivot"), QStringLiteral("pPivot"));

    pmUtskrifter = new QMenu(this);
    pmUtskrifter->setObjectName(QStringLiteral("pmUtskrifter"));

    connect(mina, &TNavButton::clicked, this, [this, mina] { showPopup(pmMinaFakturor, mina); });
    connect(utskrift, &TNavButton::clicked, this, [this] { nbiUtskriftClick(); });
    connect(flode, &TNavButton::clicked, this, [this, flode] { showPopup(pmFakturaflode, flode); });
    connect(alla, &TNavButton::clicked, this, [this, alla] { showPopup(pmAlla, alla); });
    connect(lev, &TNavButton::clicked, this, [this] { ChangePanel(QStringLiteral("pLevReg")); });
    connect(inst, &TNavButton::clicked, this, [this] { Installningar(false); });
    connect(om, &TNavButton::clicked, this, [this] { OmClick(); });
    connect(foretag, &TNavButton::clicked, this, [this] { bCompaniesClick(); });
    connect(support, &TNavButton::clicked, this, [this] { bHelpClick(); });
    connect(avsluta, &TNavButton::clicked, this, [this] { Avsluta(); });
}

TNavButton* TMainForm::BarItem(const QString& name) const
{
    return m_barItems.value(name);
}

QAction* TMainForm::PopupEntry(const QString& name) const
{
    return m_popupEntries.value(name);
}

QWidget* TMainForm::Panel(const QString& name) const
{
    // Case is ignored and an unknown name gives null. ChangePanel(name) turns that null into
    // false; code that uses the result directly relies on the name being one from PanelNames.
    for (QWidget* panel : panelList)
        if (panel->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return panel;
    return nullptr;
}

void TMainForm::showPopup(QMenu* menu, QWidget* item)
{
    // Opens the menu over the button's right edge, 10 pixels in: a button 92 wide puts it at x 82
    // of the button, level with its top.
    menu->popup(item->mapToGlobal(QPoint(item->width() - 10, 0)));
}

// ---- first show ---------------------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A show event comes again each time a hidden window is shown, but the policy, the settings
    // and the login must be set up once.
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

void TMainForm::installPolicy()
{
    data::TvbnData* module = data::vbnData;
    // The targets are members because the policy receives plain pointers to them; they have to
    // exist as long as m_policy may use them. They let it close, reopen and test each connection
    // without knowing the data module.
    m_databaseTarget = std::make_unique<FunctionReconnectTarget>(
        [module] { module->IBDatabase.Close(); }, [module] { module->IBDatabase.Open(); },
        [module] { return module->IBDatabase.Connected(); });
    m_serverTarget = std::make_unique<FunctionReconnectTarget>(
        [module] { module->sqlcDataSnap.Close(); }, [module] { module->sqlcDataSnap.Open(); },
        [module] { return module->sqlcDataSnap.Connected(); });

    FailurePolicy::Hooks hooks;
    // The hooks read the session when they are called, not now: at this point nobody has logged
    // in, and the company and the user can change many times before a failure needs them.
    hooks.InLoggad = [this] { return InLoggad; };
    hooks.database = m_databaseTarget.get();
    hooks.server = m_serverTarget.get();
    hooks.createProgress = WaitFormProgress<data::TWaitForm>::factory(this);
    hooks.crashDialog = [this](const QString& message, bool canContinue) {
        return ExecCrashDialog<data::TmadErrorForm>(this, message, canContinue, [](QWidget* form) { data::InitForm(form); });
    };
    hooks.closeMainWindow = [this] { close(); };
    hooks.companyName = [] { return data::vbnData ? data::vbnData->UserInformation.CompanyName : QString(); };
    hooks.userFullName = [] { return data::vbnData ? data::vbnData->UserInformation.FullName : QString(); };
    hooks.showReport = [this](const CrashReport& report, const QString& path) { ShowCrashReportDialog(this, report, path); };
    hooks.translate = translateDataSetError;
    m_policy = std::make_unique<FailurePolicy>(std::move(hooks));

    // The handler goes in after m_policy has been created, since it passes exceptions on to it.
    // The destructor removes it again.
    if (auto* app = qobject_cast<NorvikaApplication*>(QCoreApplication::instance()))
        app->SetExceptionHandler([this](const std::exception_ptr& e, QObject* receiver, QEvent* event) {
            HandleEscapedException(e, receiver, event);
        });

    if (!m_keys)
        m_keys = new MainWindowKeys(
            this,
            [this]() -> MainKeyForm {
                // Looked up at each key press, so the keys follow whichever list is active. With
                // no list, or a form of another kind, an empty MainKeyForm is returned.
                auto* form = dynamic_cast<TMainListForm*>(AktivForm.data());
                return form ? form->KeyForm() : MainKeyForm{};
            },
            [this] { bHelpClick(); });
}

void TMainForm::HandleEscapedException(const std::exception_ptr& exception, QObject* receiver, QEvent* event)
{
    try {
        // Rethrown to sort it by type: an AbortError ends quietly, and anything else goes to the
        // policy together with a description of the object and event it escaped from.
        std::rethrow_exception(exception);
    } catch (const db::AbortError&) {
        return;   // called off after the handler's own message
    } catch (...) {
        if (!m_policy)
            throw;
        m_policy->MadExceptionHandler1Exception(exception, FailureOrigin{DescribeReceiver(receiver, event), true});
    }
}

void TMainForm::FormShow()
{
    // Throws if there is no data module, before anything of the session has been set up.
    data::TvbnData& module = data();
    setWindowTitle(QStringLiteral("VEBRO Norvika NAS"));
    // Gives the data module its way back to this window. This comes before the login is created,
    // so the login and the dialogs it opens find the values in place.
    module.MainForm.Window = this;
    module.MainForm.RootPath = RootPath;
    module.MainForm.DebugVersion = DebugVersion;
    module.MainForm.Close = [this] { close(); };
    installPolicy();

    // 1. Installation settings.
    const TInstallationSettings settings =
        ReadInstallationSettings(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")));
    module.UserInformation.IpPort = settings.IpPort;
    module.UserInformation.httpTimeOut = settings.httpTimeOut;
    module.ProxyData = settings.ProxyData;

    // 2. Narrow or full column.
    const int screenWidth = screen() ? screen()->geometry().width() : width();
    // False is passed on both paths: the mode chosen at the start is not a choice by the user and
    // must not be stored as one.
    if (StartNarrow(platform::registry()->value(kFormsSection), screenWidth))
        sbMinimizeClick(false);
    else
        sbMaximizeClick(false);

    // 3. The login, embedded.
    data::InstallSessionDialogs(module, this);
    // The login is a child of the frame on the login page and reports back through these
    // callbacks. A successful login runs InitieraProgrammet, and a cancelled one closes the
    // window. The form is kept after the login, since LoggaUt returns to it.
    frmLogin = new data::TLoginForm(module, gbLogin);
    frmLogin->OnLoggedIn = [this] { InitieraProgrammet(); };
    frmLogin->OnCancel = [this] { close(); };
    frmLogin->OnServerSettings = [this](const QString& host, const QString& user, const QString& password) {
        if (data::vbnData)
            admin::TPropServerForm::Execute(*data::vbnData, this, host, user, password);
    };
    gbLogin->layout()->addWidget(frmLogin);
    gbLogin->show();
    pClient->setCurrentWidget(m_loginPage);
    // The tree and the bar are visible behind the login but must not respond before there is a
    // session to open lists from.
    setNavigationEnabled(false);
    frmLogin->show();
}

void TMainForm::setNavigationEnabled(bool enabled)
{
    TreeView->setEnabled(enabled);
    NavBar->setEnabled(enabled);
    QPalette palette = TreeView->palette();
    // A disabled tree gets a slightly darkened window colour as its background, so that it looks
    // as inactive as it is; enabling it brings back the application's base colour.
    palette.setColor(QPalette::Base, enabled ? QApplication::palette().color(QPalette::Base)
                                             : QApplication::palette().color(QPalette::Window).darker(105));
    TreeView->setPalette(palette);
}

// ---- session ----------------------------------------------------------------------------------

void TMainForm::InitieraProgrammet()
{
    // A reference, so the type taken from the command line is already in place when
    // InitieraForetag creates the connector from it.
    data::TUserInformation& info = data().UserInformation;
    // 1. The accounting system of the command line.
    if (!Arguments.isEmpty())
        info.ErpType = ErpTypeFromSwitches(Arguments, info.ErpType);

    // The open company's GUID, whatever the login asked for (a company since removed, none).
    resolveCompanyGuid();

    // 2. The company.
    InitieraForetag();
    if (!data().Connected())
        return;   // the database administrator's session has ended with the settings window

    // 3. Dimension panels are named after the connector's dimensions.
    if (data().ErpSystem) {
        for (const QString& name : {QStringLiteral("pObjekt1"), QStringLiteral("pSkickatObjekt1")})
            Panel(name)->setWindowTitle(data().ErpSystem->Objekt1.Name);
        for (const QString& name : {QStringLiteral("pObjekt2"), QStringLiteral("pSkickatObjekt2")})
            Panel(name)->setWindowTitle(data().ErpSystem->Objekt2.Name);
    }

    // 4. An update package left in the program folder.
    if (QFileInfo::exists(RootPath + QStringLiteral("nyversion.vbu"))) {
        // Two is the cautious assumption: if the count cannot be read, or the query gives no row,
        // the update check is told that someone else may be logged in. The query counts distinct
        // users, so three connections by two users give 2.
        int attached = 2;
        try {
            db::ClientDataSet query;
            query.SetRemoteServer(&data().sqlcDataSnap);
            query.SetProviderName(QStringLiteral("dspTemp"));
            query.SetCommandText(QStringLiteral("SELECT COUNT(DISTINCT mon$user) FROM mon$attachments WHERE mon$system_flag = 0"));
            query.Open();
            attached = query.IsEmpty() ? 2 : query.Fields(0).AsInteger();
        } catch (const std::exception& e) {
            diag::warning(QStringLiteral("Antalet inloggade kunde inte läsas: ") + QString::fromUtf8(e.what()));
        }
        // True means that the start ends here. InLoggad is still false at this point and the
        // navigation still disabled.
        if (data::CheckNewVersion(RootPath, attached, [this] { close(); }))
            return;
    }

    // 5. The web check of the compatibility table.
    startVersionCheck();

    // 6. Logged in.
    gbLogin->hide();
    // Must come before UppdateraStatusPanel, which leaves user and company blank as long as no
    // session is marked as open.
    InLoggad = true;
    UppdateraStatusPanel();

    // 7. The navigation comes alive; nothing here may stop the start.
    try {
        // Remembered before the branches are opened: each expansion makes its node current through
        // the itemExpanded connection, so the list's own node has to be selected again at the end.
        QTreeWidgetItem* selected = TreeView->currentItem() ? TreeView->currentItem() : TreeView->topLevelItem(0);
        setNavigationEnabled(true);
        if (QTreeWidgetItem* first = TreeView->topLevelItem(0)) {
            first->setExpanded(true);
            for (int i = 0; i < first->childCount(); ++i)
                first->child(i)->setExpanded(true);
        }
        // Without MatchRecursive the search covers the top level only, while the search for
        // Skickat goes through all levels. Both need the caption to match exactly.
        const auto flode = TreeView->findItems(QStringLiteral("Fakturaflöde"), Qt::MatchExactly);
        if (!flode.isEmpty())
            flode.first()->setExpanded(true);
        const auto skickat = TreeView->findItems(QStringLiteral("Skickat"), Qt::MatchExactly | Qt::MatchRecursive);
        if (!skickat.isEmpty())
            skickat.first()->setExpanded(false);
        if (selected)
            TreeView->setCurrentItem(selected);
    } catch (...) {
        diag::caught(QStringLiteral("Navigeringsträdet kunde inte byggas färdigt"));
    }
}

void TMainForm::resolveCompanyGuid()
{
    data::TUserInformation& info = data().UserInformation;
    // Without a company name there is nothing to look up, and the GUID stays as it is. It also
    // stays when the name is not found or the list cannot be read; the latter is logged and the
    // login continues.
    if (info.CompanyName.isEmpty())
        return;
    try {
        data::TCtrlSelectCompanyForm companies(data());
        companies.cdsCompanies.Open();
        if (companies.cdsCompanies.Locate(QStringLiteral("NAME"), info.CompanyName))
            info.CompanyGuid = companies.cdsCompaniesGUID->AsString();
        companies.cdsCompanies.Close();
    } catch (const std::exception& e) {
        diag::warning(QStringLiteral("Företagets id kunde inte läsas: ") + QString::fromUtf8(e.what()));
    }
}

void TMainForm::startVersionCheck()
{
    // While an earlier check's object exists no second one is started, so logging out and in again
    // does not pile up threads.
    if (vbHttpThread)
        return;
    auto* thread = new data::TvbHttpCheck;
    // All the thread needs is set before start(), so it does not have to read this window's data
    // while it runs. It has no parent; the destructor waits for it and deletes it.
    thread->httpTimeOut = data().UserInformation.httpTimeOut;
    thread->ProxyData = data().ProxyData;
    thread->NASHost = data().sqlcDataSnap.hostName();
    thread->NASIpPort = data().sqlcDataSnap.port();
    thread->NASUser = data().sqlcDataSnap.dsAuthenticationUser();
    thread->NASPassword = data().sqlcDataSnap.dsAuthenticationPassword();
    thread->UserInformation = data().UserInformation;
    vbHttpThread = thread;
    thread->start();
}

void TMainForm::InitieraForetag()
{
    // Shared by the login and the change of company, so it must not assume a fresh window. The
    // order matters: the databases come up to date before anything reads them, the connector
    // exists before InitTree asks for its dimension names, and the counts are read before
    // showFirstList uses them.
    data::TvbnData& module = data();
    // An administrator's login brings the databases to the program's schema first.
    updateDatabases();

    // 1-2. The connector of the company's accounting system.
    setUpConnector();

    // 3. Company settings.
    if (module.ErpSystem)
        module.ErpSystem->UseValuta = data::IsJa(data::GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("N")));
    module.UserInformation.AutoAttest =
        data::IsJa(data::GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("autoattest"), QStringLiteral("N")));

    // 4. Approver lists move from the data column to the text column.
    moveApproverList(QStringLiteral("attest1"));
    moveApproverList(QStringLiteral("attest2"));

    // 5. Counts.
    readCounts();

    // 6. The database administrator only gets the settings window.
    if (fb::isSysDba(module.UserInformation.UserId)) {
        gbLogin->hide();
        if (doors.ControlPanel)
            doors.ControlPanel(*this);
        else
            notInThisVersion(QStringLiteral("Inställningarna"));
        // The session ends here, and the return skips tree, lists and companyReady.
        // InitieraProgrammet notices through Connected() that nothing is left to start.
        module.LogOut();
        module.sqlcDataSnap.Close();
        close();
        return;
    }

    // 7. Navigation.
    InitTree();

    // 8. The first work list.
    showFirstList();

    // 9. The tree follows the list shown.
    if (AktivPanel) {
        // showFirstList goes straight to the panel without passing the tree, so the matching node
        // is selected afterwards. A panel without a node leaves the selection alone.
        if (QTreeWidgetItem* node = data::FindTreeNode(TreeView, AktivPanel->objectName()))
            TreeView->setCurrentItem(node);
    }
    emit companyReady();
}

void TMainForm::setUpConnector()
{
    data::TvbnData& module = data();
    // The old connector and the cached values belong to the company being left; both go before the
    // new connector is created, so nothing is carried over.
    module.FreeErpSystem();
    module.Cache().ClearCache();

    const data::TErpType type = module.UserInformation.ErpType;
    static const QHash<int, QString> names{{data::erptAdmin, QStringLiteral("erpAdmin")},
                                           {data::erptCompact, QStringLiteral("erpCompact")},
                                           {data::erptMamut, QStringLiteral("erpMamut")}};
    // Only these three systems are stored as the company's setting. Any other type, the unknown
    // one included, leaves the stored value untouched.
    if (names.contains(type))
        data::SaveUserDefault(QString(), QStringLiteral("config"), QStringLiteral("erpsystem"), names.value(type));
    module.ErpSystemCreate(type);
    if (!module.ErpSystem && type != data::erptUnkown) {
        // This build has no connector of that system: the company is handled without one.
        diag::warning(QStringLiteral("Affärssystemet %1 finns inte i denna version; företaget hanteras utan koppling.")
                          .arg(data::ErpSystemName(type)));
        // A second attempt with the unknown type takes the place of the one that gave nothing.
        // Code that uses the connector still tests the pointer first.
        module.ErpSystemCreate(data::erptUnkown);
    }
}

void TMainForm::updateDatabases()
{
    data::TvbnData& module = data();
    const data::TUserInformation& info = module.UserInformation;
    // Changing a schema is for SYSDBA or a program administrator. Everybody else's login goes on
    // with the databases as they are.
    if (!fb::isSysDba(info.UserId) && !info.Authorised.Administrator)
        return;
    // Each update asks for the SYSDBA password when it is due (a cancel leaves the database as it
    // is). One that cannot run now (other users attached, the file unreadable) is told and the
    // login goes on; a failed update closes the program after its own message.
    const auto run = [](const QString& what, const std::function<void()>& update) {
        try {
            update();
        } catch (const std::exception& e) {
            diag::warning(QStringLiteral("%1 uppdaterades inte: %2").arg(what, shared::MessageOf(e)));
            data::ShowErrorMsg(QStringLiteral("%1 kunde inte uppdateras nu.\r\n\r\n%2").arg(what, shared::MessageOf(e)));
        }
    };
    // The presence of the update file is what triggers an attempt. The system database comes
    // before the company's own, and each runs in its own wrapper, so trouble with the first does
    // not stop the second.
    if (module.Registry && QFileInfo::exists(data::ProgramFileIn(RootPath, QStringLiteral("updatelic.xml"))))
        run(QStringLiteral("Systemdatabasen"), [&module] { module.Registry->LicensDatabaseUpdate(); });
    if (QFileInfo::exists(module.MainForm.ProgramFile(QStringLiteral("update.xml"))) && !module.UserInformation.DatabaseName.isEmpty())
        run(QStringLiteral("Företagets databas"), [&module] {
            // The session's company, whatever the direct connection was aimed at before.
            module.IBDatabase.Close();
            module.IBDatabase.Target = fb::Target{};
            const bool updated = module.CheckUpdate(module.UserInformation.UserId);
            module.IBDatabase.Close();
            // The engine gives an attachment the privileges of its role when it attaches: the
            // session attaches anew to the updated database.
            if (updated) {
                // Open data sets hang on the old connection, so they are closed before the session
                // attaches again.
                module.CloseAllClientDataSets();
                module.Reconnect();
            }
        });
}

void TMainForm::moveApproverList(const QString& id)
{
    // Company-wide settings are the administrator's to write; another user's login leaves them.
    if (!data().UserInformation.Authorised.Administrator && !fb::isSysDba(data().UserInformation.UserId))
        return;
    const QString value = data::GetUserDefault(QString(), QStringLiteral("config"), id, QString());
    // An empty value means that the list has been moved already or was never set. This makes it
    // harmless to run the move at each login.
    if (value.trimmed().isEmpty())
        return;
    // The text column is written before the old column is emptied. If the second save fails, the
    // list exists in both places and is moved again next time; in the reverse order a failure
    // would lose it.
    data::SaveUserDefaultText(QString(), QStringLiteral("config"), id, value);
    data::SaveUserDefault(QString(), QStringLiteral("config"), id, QString());
}

void TMainForm::readCounts()
{
    data::TvbnData& module = data();
    // Closes the data set however the method is left, also when a count throws. Its own failure is
    // caught and logged, since an exception from a destructor during another one would end the
    // program.
    struct Closer {
        db::ClientDataSet& ds;
        ~Closer()
        {
            try {
                ds.Close();
            } catch (...) {
                diag::caught(QStringLiteral("En lista kunde inte stängas"));
            }
        }
    } closer{module.cdsAntal};
    module.OpenAntal();
    // The rows are picked by key, so their order in the result does not matter. These four counts
    // are what showFirstList ranks its candidates by; UppdateraAntal later reads the full set.
    AntalFakturor.Attestera = CountFromAntal(module.GetAntal(QStringLiteral("ATTEST")));
    AntalFakturor.Nya = CountFromAntal(module.GetAntal(QStringLiteral("NYA")));
    AntalFakturor.Ready = CountFromAntal(module.GetAntal(QStringLiteral("KLARA")));
    AntalFakturor.Distribuerat = CountFromAntal(module.GetAntal(QStringLiteral("DISTRIBUERAT")));
}

void TMainForm::showFirstList()
{
    const data::TAuthorised rights = data().UserInformation.Authorised;
    // The candidates come in order of preference and the first usable one wins. One that needs a
    // form is skipped if CreateMyForm returns null, so a list this build lacks gives way to the
    // next candidate. One that does not is opened anyway and may show just the note. If none
    // suits, no panel becomes active.
    for (const TFirstListCandidate& candidate : FirstListCandidates(rights, AntalFakturor)) {
        QWidget* panel = Panel(candidate.panel);
        if (!candidate.needsForm) {
            CreateMyForm(panel);
            ChangePanel(panel);
            return;
        }
        if (CreateMyForm(panel)) {
            ChangePanel(panel);
            return;
        }
    }
}

void TMainForm::StangFormular()
{
    while (!frmList.isEmpty()) {
        // Taken out of the list before it is deleted, so code that runs while the form is
        // destroyed does not find it there. The guarded pointer covers a form that has already
        // gone.
        QPointer<QWidget> form = frmList.takeFirst();
        delete form.data();
    }
    // These would otherwise lead to the deleted forms. The notes on panels without a list stay,
    // because they belong to the panels and are valid for any company.
    m_forms.clear();
    AktivPanel = nullptr;
    AktivForm = nullptr;
    // The page of the panel just emptied must not remain in view: a running session gets the empty
    // page, otherwise the login is shown.
    pClient->setCurrentWidget(InLoggad ? m_emptyPage : m_loginPage);
}

void TMainForm::bCompaniesClick()
{
    data::TCtrlSelectCompanyForm dialog(data(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString guid = dialog.ChosenGuid();
    // The dialog can be accepted without a company chosen; the session then stays where it is.
    if (guid.isEmpty())
        return;
    ChangeCompany(guid);
}

void TMainForm::ChangeCompany(const QString& companyGuid)
{
    data::TvbnData& module = data();
    // Copied before the call, because the module writes the new company into the same
    // UserInformation.
    const QString previous = module.UserInformation.CompanyGuid;
    const QString previousName = module.UserInformation.CompanyName;
    const QString previousDatabase = module.UserInformation.DatabaseName;
    try {
        module.ChangeCompany(companyGuid);
    } catch (...) {
        // Kept aside because the attempt to go back can throw as well. The caller is to get the
        // first failure, the reason the change did not work, so this one is rethrown last.
        const std::exception_ptr failure = std::current_exception();
        // The lists on screen belong to the previous company: go back to it, or end the session.
        bool back = false;
        if (!previousDatabase.isEmpty()) {
            try {
                module.ChangeCompany(previous);
                // A call that returns is not proof enough: the way back counts as successful only
                // if the session is on the previous database again. Otherwise the lists on screen
                // would not belong to the connected company, and the session is ended.
                back = module.UserInformation.DatabaseName == previousDatabase;
            } catch (const std::exception& e) {
                diag::warning(QStringLiteral("Återgången till %1 misslyckades: %2").arg(previousName, QString::fromUtf8(e.what())));
            }
        }
        if (back) {
            UppdateraStatusPanel();
            try {
                UppdateraAntal();
            } catch (...) {
                diag::caught(QStringLiteral("Antalen per lista kunde inte räknas om"));
            }
        } else {
            LoggaUt();
        }
        std::rethrow_exception(failure);
    }
    // Reached only after a successful change. The old lists are closed before InitieraForetag
    // builds the tree and opens a first list for the new company.
    UppdateraStatusPanel();
    StangFormular();
    InitieraForetag();
}

void TMainForm::LoggaUt()
{
    // The forms go first, while the data sets and the connector they read from are still open.
    StangFormular();
    if (data::vbnData) {
        data::vbnData->LogOut();
        try {
            data::vbnData->CloseAllClientDataSets();
            // Closing may fail on a link that is already lost, which is one way to arrive here.
            // The failure is logged and the rest of the logout still runs, so the window ends up
            // at the login in any case.
            data::vbnData->sqlcDataSnap.Close();
        } catch (...) {
            diag::caught(QStringLiteral("Anslutningen kunde inte stängas vid utloggning"));
        }
        data::vbnData->FreeErpSystem();
        data::vbnData->UserInformation.DatabaseName.clear();
        data::vbnData->UserInformation.CompanyName.clear();
        data::vbnData->UserInformation.Authorised = {};
    }
    InLoggad = false;
    AntalFakturor = {};
    TreeView->clear();
    setNavigationEnabled(false);
    bCompanies->setEnabled(false);
    if (BarItem(QStringLiteral("nbiForetag")))
        BarItem(QStringLiteral("nbiForetag"))->setEnabled(false);
    // StangFormular above ran while InLoggad was still true and therefore chose the empty page;
    // here the login takes its place.
    pClient->setCurrentWidget(m_loginPage);
    gbLogin->show();
    UppdateraStatusPanel();
    if (frmLogin)
        frmLogin->ePassword->setFocus();
}

void TMainForm::UppdateraStatusPanel()
{
    // Also called from resizeEvent, which can come while there is no data module.
    if (!data::vbnData)
        return;
    const data::TUserInformation& info = data::vbnData->UserInformation;
    const bool session = InLoggad;
    // Without a session the labels are emptied. UserId is not cleared by LoggaUt, so it is this
    // test that removes the name from the status bar.
    pUserId->setText(session ? info.UserId : QString());
    pUserId->setToolTip(session ? info.FullName : QString());
    pCompanyName->setText(session ? info.CompanyName : QString());
    pUserId->setFixedWidth(textWidth(pUserId, pUserId->text()));
    pCompanyName->setFixedWidth(textWidth(pCompanyName, pCompanyName->text()));
    setWindowTitle(QStringLiteral("VEBRO Norvika NAS"));
}

void TMainForm::LockClientUpdate()
{
    // The locks nest and the first one alone stops painting. InitTree locks (1) and calls
    // UppdateraAntal, which locks again (2); the releases go to 1 and then 0, so the client area
    // is redrawn once. Each lock needs its own unlock, also on an exception, hence the small
    // Release structs at the callers.
    if (fLockClientUpdateCount++ == 0)
        centralWidget()->setUpdatesEnabled(false);
}

void TMainForm::UnLockClientUpdate()
{
    // A surplus unlock is ignored. A counter below zero would make the next lock miss its step
    // from 0 and leave painting on.
    if (fLockClientUpdateCount <= 0)
        return;
    if (--fLockClientUpdateCount == 0) {
        centralWidget()->setUpdatesEnabled(true);
        centralWidget()->update();
    }
}

// ---- navigation and panels ----------------------------------------------------------------------

QWidget* TMainForm::FormOf(QWidget* panel) const
{
    // Gives null for no panel, for a panel without a form, and for a form that has been deleted,
    // as the table holds guarded pointers.
    return panel ? m_forms.value(panel->objectName()).data() : nullptr;
}

// Returns the panel's form, building it on the first call. Null means that there is no form to
// show; if this is because no factory exists, a note has been placed on the panel instead. The
// form is not shown or filled with data here: ChangePanel does that.
QWidget* TMainForm::CreateMyForm(QWidget* panel)
{
    if (!panel)
        return nullptr;
    const QString name = panel->objectName();
    if (QWidget* existing = FormOf(panel))
        return existing;
    const TListFormFactory factory = ListFormFactory(name);
    if (!factory) {
        // Until its list exists the panel says so.
        if (!m_placeholders.contains(name)) {
            auto* note = new QLabel(panel);
            note->setObjectName(QStringLiteral("lEjIVersion"));
            note->setAlignment(Qt::AlignCenter);
            note->setWordWrap(true);
            note->setMargin(24);
            panel->layout()->addWidget(note);
            m_placeholders.insert(name, note);
        }
        // Dimension panels carry the connector's name as their window title; the others are asked
        // for by panel name.
        const QString caption = panel->windowTitle().isEmpty()
                                    ? PanelCaption(name, QString(), QString())
                                    : panel->windowTitle();
        m_placeholders.value(name)->setText(
            caption.isEmpty() ? QStringLiteral("Listan finns inte i den här versionen av programmet.")
                              : QStringLiteral("Listan \u201D%1\u201D finns inte i den här versionen av programmet.").arg(caption));
        return nullptr;
    }
    QWidget* form = factory(*this, panel);
    if (!form)
        return nullptr;
    const QString formName = PanelFormName(name);
    if (!formName.isEmpty())
        form->setObjectName(formName);
    // A note left from an earlier visit would share the panel with the list. take() also removes
    // it from the table, so no pointer to the deleted label remains.
    if (auto* placeholder = m_placeholders.take(name))
        delete placeholder;
    if (form->parentWidget() != panel)
        form->setParent(panel);
    // Makes the form an embedded widget even if it was created as a window. Changing the flags can
    // hide it, so ChangePanel calls show() afterwards.
    form->setWindowFlags(Qt::Widget);
    panel->layout()->addWidget(form);
    if (auto* list = dynamic_cast<TMainListForm*>(form); list && PanelFormGetsColumn(name))
        list->SetMainLeftPanel(pLeftControl);
    // Two records of the same form: frmList is what the closing code walks through, m_forms finds
    // the form by panel name. They must be kept in step, as deactivate does when it removes a form
    // from both.
    frmList.append(form);
    m_forms.insert(name, form);
    if (name == u"pAlla")
        frmAlla = form;
    else if (name == u"pNya")
        frmNya = form;
    else if (name == u"pLevReg")
        frmLevReg = form;
    return form;
}

bool TMainForm::ChangePanel(const QString& name)
{
    QWidget* panel = Panel(name);
    return panel && ChangePanel(panel);
}

void TMainForm::deactivate(QWidget* panel)
{
    QWidget* form = FormOf(panel);
    auto* list = dynamic_cast<TMainListForm*>(form);
    if (!list)
        return;
    // The list hears that it is being left before its fate is decided. One that does not ask to be
    // kept is deleted, and the next visit builds it anew.
    list->Deaktivera();
    if (!list->KeepWhenLeft()) {
        // Removed from both records before the delete, so no lookup during the destruction returns
        // a form that is half gone.
        frmList.removeAll(form);
        m_forms.remove(panel->objectName());
        if (AktivForm == form)
            AktivForm = nullptr;
        delete form;
    }
}

// Returns false when nothing changed: no panel was given, or the user stays with the current form.
// Choosing the panel already shown is allowed; it skips the leaving steps and reloads the list.
bool TMainForm::ChangePanel(QWidget* panel)
{
    if (!panel)
        return false;
    // A form whose user chose to stay with unsaved changes keeps its panel, and the tree its node.
    if (AktivPanel && AktivPanel != panel) {
        auto* leaving = dynamic_cast<TMainListForm*>(FormOf(AktivPanel));
        // Asked before the wait cursor and the paint lock below, so that the user can answer in a
        // normally working window.
        if (leaving && !leaving->BekraftaLamna()) {
            if (QTreeWidgetItem* node = data::FindTreeNode(TreeView, AktivPanel->objectName()))
                TreeView->setCurrentItem(node);
            return false;
        }
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LockClientUpdate();
    // Undoes the lock and the cursor on each way out, also when a list throws while it loads its
    // data. Without it the window could stay frozen under a wait cursor.
    struct Release {
        TMainForm* self;
        ~Release()
        {
            self->UnLockClientUpdate();
            QApplication::restoreOverrideCursor();
        }
    } release{this};

    // 1. The form being left.
    if (AktivPanel && AktivPanel != panel)
        deactivate(AktivPanel);
    // 2. The panel and its form.
    pClient->setCurrentWidget(panel);
    QWidget* form = FormOf(panel);
    if (!form)
        form = CreateMyForm(panel);
    // Set even if there is no form, since the panel with its note is then the one in view.
    // AktivForm is null in that case, and its users test for that.
    AktivPanel = panel;
    AktivForm = form;
    if (form) {
        form->show();
        if (auto* list = dynamic_cast<TMainListForm*>(form))
            list->Uppdatera(true);
    }
    return true;
}

QTreeWidgetItem* TMainForm::addNode(QTreeWidgetItem* parent, const TNavNode& node)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView);
    item->setText(0, node.caption);
    // This is what TreeViewClick and FindTreeNode go by. The visible caption changes when a count
    // is added to it, so it cannot serve as the key.
    item->setData(0, kPanelRole, node.panel);
    QStyle::StandardPixmap icon = QStyle::SP_FileIcon;
    // A folder is a node with children, or a top node that opens no panel of its own.
    if (!node.children.isEmpty() || (node.panel.isEmpty() && parent == nullptr))
        icon = QStyle::SP_DirIcon;
    if (node.caption == u"Inställningar")
        icon = QStyle::SP_FileDialogContentsView;
    else if (node.caption == u"Om")
        icon = QStyle::SP_MessageBoxInformation;
    item->setIcon(0, style()->standardIcon(icon));
    for (const TNavNode& child : node.children)
        addNode(item, child);
    // Expanded after the children have been added, when there is something to open.
    item->setExpanded(node.expanded);
    return item;
}

void TMainForm::applyPlan(const TNavigationPlan& plan)
{
    TreeView->clear();
    for (auto it = m_barItems.cbegin(); it != m_barItems.cend(); ++it) {
        // The plan decides over these five buttons only. The others, such as settings, support and
        // exit, keep the visibility they have, so a button missing from this set is not hidden
        // just because the plan does not mention it.
        static const QSet<QString> navigationItems{QStringLiteral("nbiMinaFakturor"), QStringLiteral("nbiFakturaflode"),
                                                    QStringLiteral("nbiLevReg"), QStringLiteral("nbiUtskrift"),
                                                    QStringLiteral("nbiAlla")};
        if (navigationItems.contains(it.key()))
            it.value()->setVisible(plan.barItems.contains(it.key()));
    }
    for (auto it = m_popupEntries.cbegin(); it != m_popupEntries.cend(); ++it)
        it.value()->setVisible(plan.popupEntries.contains(it.key()));

    for (const TNavNode& node : plan.nodes)
        addNode(nullptr, node);

    bCompanies->setEnabled(plan.companiesEnabled);
    // In the narrow mode the company button on the bar takes its place, so this one must not
    // reappear because a new plan is applied.
    bCompanies->setVisible(!m_narrow);
    if (TNavButton* item = BarItem(QStringLiteral("nbiForetag"))) {
        item->setEnabled(plan.companiesEnabled);
        item->show();
    }
}

void TMainForm::InitTree()
{
    // Locked while the tree is emptied and rebuilt, so the user sees the finished result and not
    // the steps.
    LockClientUpdate();
    struct Release {
        TMainForm* self;
        ~Release() { self->UnLockClientUpdate(); }
    } release{this};

    data::TvbnData& module = data();
    TNavigationInput input;
    input.rights = module.UserInformation.Authorised;
    // Without a connector the dimension names stay empty, and the plan is built from that.
    if (module.ErpSystem) {
        input.objekt1Name = module.ErpSystem->Objekt1.Name;
        input.objekt2Name = module.ErpSystem->Objekt2.Name;
    }
    input.urvalObjekt1 = data::IsJa(data::GetUserDefault(QString(), QStringLiteral("urval"), QStringLiteral("objekt1"), QStringLiteral("N")));
    input.urvalObjekt2 = data::IsJa(data::GetUserDefault(QString(), QStringLiteral("urval"), QStringLiteral("objekt2"), QStringLiteral("N")));
    // A missing or non-numeric property gives 0, since toInt() returns 0 for text it cannot read.
    input.noCompanies = module.GetNASProperty(QStringLiteral("NoCompanies")).trimmed().toInt();
    const TNavigationPlan plan = BuildNavigation(input);
    applyPlan(plan);

    for (const QString& name : {QStringLiteral("pSkickatObjekt1"), QStringLiteral("pObjekt1")})
        Panel(name)->setWindowTitle(input.objekt1Name);
    for (const QString& name : {QStringLiteral("pSkickatObjekt2"), QStringLiteral("pObjekt2")})
        Panel(name)->setWindowTitle(input.objekt2Name);
    // Puts back the bare dimension names; UppdateraAntal then adds the counts to them. In the
    // reverse order the counts would be overwritten.
    for (const QString& name : {QStringLiteral("bbSkickatObjekt1"), QStringLiteral("bbObjekt1")})
        PopupEntry(name)->setText(input.objekt1Name);
    for (const QString& name : {QStringLiteral("bbSkickatObjekt2"), QStringLiteral("bbObjekt2")})
        PopupEntry(name)->setText(input.objekt2Name);

    // Comes last because applyPlan has created new nodes, which carry no counts yet.
    UppdateraAntal();
}

void TMainForm::UppdateraAntal()
{
    data::TvbnData& module = data();
    LockClientUpdate();
    // The data set is shared. If another user of it had it open, it is left open; if it was opened
    // here, it is closed again on the way out.
    const bool wasOpen = module.cdsAntal.Active();
    struct Release {
        TMainForm* self;
        db::ClientDataSet& ds;
        bool wasOpen;
        ~Release()
        {
            try {
                if (!wasOpen && ds.Active())
                    ds.Close();
            } catch (...) {
                diag::caught(QStringLiteral("En lista kunde inte stängas"));
            }
            self->UnLockClientUpdate();
        }
    } release{this, module.cdsAntal, wasOpen};

    module.OpenAntal();
    // Filled completely before it replaces AntalFakturor, so a failure halfway leaves the previous
    // counts whole instead of a mixture.
    TAntalFakturor antal;
    for (const TCountKey& key : CountKeys())
        antal.*(key.field) = CountFromAntal(module.GetAntal(QString::fromLatin1(key.key)));
    AntalFakturor = antal;

    for (const TCountKey& key : CountKeys()) {
        const quint32 count = antal.*(key.field);
        // The text passed in may already carry the number from the previous count. A node or an
        // entry that this user's navigation lacks is skipped.
        if (QTreeWidgetItem* node = data::FindTreeNode(TreeView, QString::fromLatin1(key.panel)))
            node->setText(0, CaptionWithCount(node->text(0), count));
        if (QAction* entry = PopupEntry(QString::fromLatin1(key.popupEntry)))
            entry->setText(CaptionWithCount(entry->text(), count));
    }
    if (TNavButton* item = BarItem(QStringLiteral("nbiMinaFakturor")))
        item->setDot(antal.AntalMinaFakturor() > 0);
    if (TNavButton* item = BarItem(QStringLiteral("nbiFakturaflode")))
        item->setDot(antal.AntalDistribuerade() > 0);
}

void TMainForm::TreeViewClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const QString caption = item->text(0);
    const QString panel = item->data(0, kPanelRole).toString();
    // The fixed entries are recognised by caption before the panel name is looked at, so renaming
    // one of them in the navigation plan has to be followed here, and in addNode for its icon.
    if (caption.compare(QStringLiteral("Inställningar"), Qt::CaseInsensitive) == 0) {
        Installningar(true);
        return;
    }
    if (caption == u"Om") {
        OmClick();
        return;
    }
    // The reports are read on the first click. Once the node has children, a click no longer loads
    // them and falls through to the tests below.
    if (caption.compare(QStringLiteral("Utskrift"), Qt::CaseInsensitive) == 0 && item->childCount() == 0) {
        LaddaRapporter(item);
        return;
    }
    // Typ 0 is what LaddaRapporter gives its nodes. Ordinary nodes have no such data, so NodeData
    // returns null for them.
    if (const TNodeData* node = NodeData(item); node && node->Typ == 0) {
        VisaRapport(item);
        return;
    }
    if (!panel.isEmpty())
        ChangePanel(panel);
}

namespace {

// A report node of the tree with its data.
class TReportNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Held inside the node, so it is deleted with it when the tree is cleared and needs no
    // cleaning up of its own.
    TMainForm::TNodeData Data;
};

} // namespace

TMainForm::TNodeData* TMainForm::NodeData(QTreeWidgetItem* node)
{
    // The node's class is the mark of a report: every other node, and null, gives null here.
    auto* report = dynamic_cast<TReportNode*>(node);
    return report ? &report->Data : nullptr;
}

// Serves both column modes. With a node the reports become its children in the tree; with null
// they become entries of the popup menu. The files are the readable *.rtm files in the rapporter
// folder, in name order.
void TMainForm::LaddaRapporter(QTreeWidgetItem* node)
{
    const TReportMenu& menu = ReportMenu();
    if (!menu.Load) {
        notInThisVersion(QStringLiteral("Utskrifterna"));
        return;
    }
    data::HourGlass wait;
    const QDir folder(RootPath + QStringLiteral("rapporter/"));
    const QStringList files = folder.entryList({QStringLiteral("*.rtm")}, QDir::Files | QDir::Readable, QDir::Name);
    int counter = 0;
    for (const QString& file : files) {
        const QString path = folder.absoluteFilePath(file);
        QString label;
        bool autoSearch = false;
        // Fills in the label and the search flag through its parameters; the values set just above
        // hold if it leaves them alone.
        menu.Load(path, label, autoSearch);
        if (node) {
            auto* child = new TReportNode(node);
            child->setText(0, label);
            child->Data = {0, path, autoSearch};
            child->setData(0, Qt::UserRole + 10, 10);   // the report image
            child->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        } else {
            auto* button = new QAction(label, this);
            button->setObjectName(QStringLiteral("btn_print_%1").arg(counter++));
            // More than a hint: RapportKnappClick reads the path back from here, so the tooltip
            // must remain the full file path.
            button->setToolTip(path);
            button->setProperty("category", QStringLiteral("Utskrift"));
            connect(button, &QAction::triggered, this, [this, button] { RapportKnappClick(button); });
            m_reportButtons << button;
            pmUtskrifter->addAction(button);
        }
    }
    if (node)
        node->setExpanded(true);
}

void TMainForm::nbiUtskriftClick()
{
    // The menu is rebuilt on each click, so report files added or removed since the last time are
    // noticed. The actions are deleted here because this list, not the menu, keeps track of them.
    for (qsizetype i = m_reportButtons.size() - 1; i >= 0; --i)
        delete m_reportButtons[i];
    m_reportButtons.clear();
    pmUtskrifter->clear();
    {
        LockClientUpdate();
        struct Release {
            TMainForm* self;
            ~Release() { self->UnLockClientUpdate(); }
        } release{this};
        LaddaRapporter(nullptr);
    }
    if (!pmUtskrifter->actions().isEmpty()) {
        QWidget* item = BarItem(QStringLiteral("nbiUtskrift"));
        // Without a visible button the column itself serves as the anchor for the menu.
        showPopup(pmUtskrifter, item && item->isVisible() ? item : static_cast<QWidget*>(pLeftControl));
    } else if (ReportMenu().Load) {
        data::ShowErrorMsg(QStringLiteral("Finns inga rapportdefinitioner installerade! \r\nAlternativt saknas behörighet att läsa filer (*.rtm)"));
    }
}

void TMainForm::RapportKnappClick(QAction* button)
{
    const TReportMenu& menu = ReportMenu();
    if (!button || !menu.Load || !menu.Show)
        return;
    const QString path = button->toolTip();
    QString label;
    bool autoSearch = false;
    // The action carries just the path, so the file is read again for the search flag. The tree's
    // nodes keep both and need no second reading.
    menu.Load(path, label, autoSearch);
    menu.Show(*this, path, autoSearch);
}

void TMainForm::VisaRapport(QTreeWidgetItem* node)
{
    const TNodeData* d = NodeData(node);
    if (!d || !ReportMenu().Show)
        return;
    ReportMenu().Show(*this, d->FilNamn, d->hasAutoSearch);
}

void TMainForm::Installningar(bool fromTree)
{
    // Without a data module nobody counts as administrator, and the small settings door is tried
    // instead.
    const bool admin = data::vbnData && data::vbnData->UserInformation.Authorised.Administrator;
    if (admin) {
        if (doors.ControlPanel)
            doors.ControlPanel(*this);
        else
            notInThisVersion(QStringLiteral("Inställningarna"));
        // The list of imported invoices is reloaded if it is in view, so that it reflects settings
        // changed in the window just closed.
        if (AktivPanel && AktivPanel->objectName() == u"pImporterat")
            if (auto* list = dynamic_cast<TMainListForm*>(AktivForm.data()))
                list->Uppdatera(false);
    } else if (doors.PropMini) {
        doors.PropMini(*this);
    } else {
        notInThisVersion(QStringLiteral("Inställningarna"));
    }
    (void)fromTree;
}

void TMainForm::OmClick()
{
    data::TAboutForm about(this, data::vbnData, admin::AboutDoors());
    about.exec();
}

void TMainForm::Avsluta()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // close() runs closeEvent before it returns, so the wait cursor covers the logout and the
    // saving of settings.
    close();
    QApplication::restoreOverrideCursor();
}

namespace {

void refreshUnregisteredPages(TMainForm& form)
{
    // frmNya is null until its list has been opened, and again once the form is deleted; then
    // there is nothing to reload. The counts are updated in either case, since they also show in
    // the tree and on the bar.
    if (auto* list = dynamic_cast<TMainListForm*>(form.frmNya.data()))
        list->Uppdatera(true);
    form.UppdateraAntal();
}

} // namespace

void TMainForm::SkannaExecute()
{
    capture::TSkannaForm form(data(), this, RootPath, DebugVersion);
    // Lets the list and the counts follow while the dialog is open. The call after exec() covers
    // what happened up to its closing.
    form.OnRefreshNya = [this] { refreshUnregisteredPages(*this); };
    form.HelpClick = [this] { bHelpClick(); };
    form.exec();
    refreshUnregisteredPages(*this);
}

void TMainForm::NyaBilderExecute()
{
    capture::TSkannaForm form(data(), this, RootPath, DebugVersion);
    form.OnRefreshNya = [this] { refreshUnregisteredPages(*this); };
    form.HelpClick = [this] { bHelpClick(); };
    // The dialog is opened only when the import returns 1. The refresh below runs for any result.
    if (form.ImporteraBilder() == 1)
        form.exec();
    refreshUnregisteredPages(*this);
}

void TMainForm::bHelpClick()
{
    if (doors.Support)
        doors.Support(*this);
    else
        notInThisVersion(QStringLiteral("Supportsidan"));
}

void TMainForm::notInThisVersion(const QString& what)
{
    shared::MessageDlg(QStringLiteral("%1 ingår inte i den här versionen av programmet.").arg(what), shared::mtInformation,
                       {shared::mbOK}, 0);
}

// ---- column modes -------------------------------------------------------------------------------

void TMainForm::setColumnWidth(int width)
{
    QList<int> sizes = Splitter->sizes();
    // The column and the client area share a fixed total: of 1200 pixels a column of 220 leaves
    // 980. The client area is asked for at least 100, so with a total of 250 it gets 100 and not
    // 30; the splitter then settles the difference.
    const int total = sizes.value(0) + sizes.value(1);
    Splitter->setSizes({width, qMax(100, total - width)});
}

void TMainForm::sbMinimizeClick(bool pressed)
{
    // Makes onSplitterMoved return at once, so that size changes made here are not mistaken for a
    // drag by the user.
    m_settingMode = true;
    if (pressed || OrgLefTcxGroupBoxWidth <= 0) {
        // Remembers the wide width for the way back: a column of 260 is restored to 260 by
        // sbMaximizeClick. After a drag, which passes false, the width has already shrunk to 90 or
        // less, and the value remembered earlier is kept.
        if (!m_narrow && pLeftControl->width() > 90)
            OrgLefTcxGroupBoxWidth = pLeftControl->width();
    }
    if (pressed)
        platform::registry()->setValue(kFormsSection, true);
    sbMinimize->hide();
    TreeView->hide();
    bCompanies->hide();
    bSupport->hide();
    bAvsluta->hide();
    sbMaximize->show();
    NavBar->show();
    // Set before updateGeometry, because the central widget's minimum depends on it.
    m_narrow = true;
    const QMargins margins = pLeftControl->layout()->contentsMargins();
    const int width = NavBar->sizeHint().width() + margins.left() + margins.right();
    // The bar's own width becomes the lower limit, so its buttons cannot be cut off by dragging.
    // sbMaximizeClick puts the limit back to 40.
    pLeftControl->setMinimumWidth(width);
    centralWidget()->updateGeometry();
    setColumnWidth(width);
    m_settingMode = false;
}

void TMainForm::sbMaximizeClick(bool pressed)
{
    m_settingMode = true;
    sbMinimize->show();
    TreeView->show();
    bCompanies->show();
    bSupport->show();
    bAvsluta->show();
    NavBar->hide();
    sbMaximize->hide();
    m_narrow = false;
    pLeftControl->setMinimumWidth(40);
    centralWidget()->updateGeometry();
    setColumnWidth(200);
    // A remembered width of 260 is used as it is; one of 60 would bring the tree back unreadably
    // slim, so 220 is taken instead.
    setColumnWidth(OrgLefTcxGroupBoxWidth > 90 ? OrgLefTcxGroupBoxWidth : kWideColumn);
    if (pressed)
        platform::registry()->setValue(kFormsSection, false);
    m_settingMode = false;
}

void TMainForm::Aterstall()
{
    // The stored choice is forgotten, and the mode is picked from the window's present width: 1400
    // gives the wide column, 1200 the narrow one. False is passed so that the result is not stored
    // as a new choice.
    platform::registry()->remove(kFormsSection);
    if (width() >= 1300)
        sbMaximizeClick(false);
    else
        sbMinimizeClick(false);
}

void TMainForm::onSplitterMoved()
{
    if (m_settingMode)
        return;
    const int width = Splitter->sizes().value(0);
    // The two limits lie apart so that the mode does not flicker during a drag. The wide column
    // turns narrow at 90 or less. With a bar hint of 92 the narrow one turns wide above 122: at
    // 110 nothing happens, at 130 the tree returns.
    if (width <= 90 && !m_narrow)
        sbMinimizeClick(false);
    else if (width > 90 && m_narrow && width > NavBar->sizeHint().width() + 30) {
        // Stored first, because sbMaximizeClick sets the column to this width; the column then
        // stays where the user has dragged it.
        OrgLefTcxGroupBoxWidth = width;
        sbMaximizeClick(false);
    } else if (!m_narrow)
        OrgLefTcxGroupBoxWidth = width;
}

// ---- window events ------------------------------------------------------------------------------

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    UppdateraStatusPanel();
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        // The long part of a two-part hint.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        // The part after the last bar is taken: "Spara|Sparar fakturan" shows "Sparar fakturan". A
        // hint without a bar is shown whole, and an empty one clears the field.
        Panel0->setText(tip.section(QLatin1Char('|'), -1));
        // Handled here and not passed on, as QMainWindow would show the text as a temporary status
        // message and cover Panel0.
        return true;
    }
    return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // A double click on the narrow column does the same as the » button, including storing the
    // choice.
    if (watched == pLeftControl && event->type() == QEvent::MouseButtonDblClick && m_narrow) {
        sbMaximizeClick(true);
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        // Leaves alone other windows, other keys and Enter combined with a modifier. The keypad
        // flag is tolerated, because the numeric keypad's Enter carries it.
        if (widget->window() != this || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (widget == TreeView || TreeView->isAncestorOf(widget)) {
            // Enter in the tree does what a click on the current node does. A tree without a
            // current node passes null, which TreeViewClick ignores.
            TreeViewClick(TreeView->currentItem());
            return true;
        }
        // Enter moves on, except in grids, buttons and multi-line texts, which have their own use for it.
        if (qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QAbstractButton*>(widget)
            || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)
            || qobject_cast<QAbstractItemView*>(widget->parentWidget()))
            return false;
        // A key press that a widget does not accept is sent on to its parent, and the filter sees
        // it again there. Without this test Enter on a button could move the focus when the event
        // reached the button's parent.
        if (widget != QApplication::focusWidget())
            return false;
        focusNextChild();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::PlaceOnScreen(const QRect& available)
{
    const auto reg = platform::registry();
    const QString section = QStringLiteral("forms/MainForm/MainForm/");
    // The default 2 is the value tested at the end of the method, so a first start without stored
    // values is maximised.
    const int state = platform::readInt(*reg, section + QStringLiteral("state"), 2);
    // An area of 1920 by 1040 leaves room for 1820 by 940. A stored width of 3000, from a larger
    // screen, is cut to 1820. The window's minimum is applied last and wins over the room on a
    // very small screen.
    const QSize room = (available.size() - QSize(100, 100)).expandedTo(minimumSize());
    const QSize size = QSize(platform::readInt(*reg, section + QStringLiteral("width"), room.width()),
                             platform::readInt(*reg, section + QStringLiteral("height"), room.height()))
                           .boundedTo(room)
                           .expandedTo(minimumSize());
    // The window is made normal before it is sized, so that the size set here is the one it
    // returns to when the user leaves the maximised state.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    resize(size);
    // move() places a top-level window's frame, so the title bar stays on the screen; the 100
    // pixels left around the client area hold the frame.
    move(available.left() + qMax(0, (available.width() - size.width()) / 2),
         available.top() + qMax(0, (available.height() - size.height()) / 2));
    // Maximised after the move, so the window fills the screen it has just been placed on.
    if (state == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // 1. Log out. Closing always ends: a failure here is logged, never thrown out of the handler.
    try {
        // A session already ended, such as the database administrator's in InitieraForetag, is not
        // logged out a second time.
        if (data::vbnData && data::vbnData->Connected())
            data::vbnData->LogOut();
    } catch (const std::exception& e) {
        diag::warning(QStringLiteral("Utloggningen vid stängning misslyckades: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        diag::warning(QStringLiteral("Utloggningen vid stängning misslyckades: okänt fel"));
    }
    // 2. The company the login offers next time.
    try {
        // Written only from a running session: closing the window at the login keeps the company
        // stored last time.
        if (InLoggad && data::vbnData) {
            auto reg = platform::registry();
            reg->setValue(QStringLiteral("config/companyguid"), data::vbnData->UserInformation.CompanyGuid);
            reg->setValue(QStringLiteral("config/company"), data::vbnData->UserInformation.CompanyName);
        }
        // The window's state and size for the next start.
        data::SaveFormSize(this);
        // 3. The picture cache's temporary files.
        if (doors.ReleasePictureCache)
            doors.ReleasePictureCache();
    } catch (...) {
        diag::caught(QStringLiteral("Inställningarna vid avslut kunde inte sparas"));
    }
    // The list forms go while the data module they read from still exists.
    try {
        // A separate try from the saving above, so a failure there does not keep the forms from
        // being closed.
        StangFormular();
    } catch (...) {
        diag::caught(QStringLiteral("Listfönstren kunde inte stängas vid avslut"));
    }
    event->accept();
    QMainWindow::closeEvent(event);
}

} // namespace norvika::main
