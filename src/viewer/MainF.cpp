/*
 * Builds the viewer's window, starts the session and shows one invoice's pages, approvals and
 * notes. The first show event reads the stored login and pane heights, then queues a start-up that
 * logs in, chooses the company and has the data module fill the document's thumbnail strip and
 * note. Selecting a thumbnail loads that page into the same document, which the page view draws,
 * and puts the held note back on top. Note edits stay in the document until they are saved through
 * the data module. Button states are recomputed from the current tab and the document's note
 * state, so code that changes either has to lead to updateActions.
 */
#include "MainF.h"

#include "CompVerF.h"
#include "DataNvM.h"
#include "HourGlass.h"
#include "MakerServices.h"
#include "MemoF.h"
#include "Msgdlg.h"
#include "PageView.h"
#include "PdfUnit.h"
#include "RunAction.h"
#include "ViewerLoginF.h"
#include "ViewerStart.h"
#include "vbFunc.h"
#include "vbSkinController.h"

#include "core/Settings.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "log/DiagnosticLog.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::viewer {

namespace {

// Prefix of the registry values for pane heights. The form's object name and a control name
// follow, as in Viewer/Forms/MainForm/gbNoteringar; showEvent and closeEvent must build the same
// names or the stored heights are not found again.
const QString kFormsKey = QStringLiteral("Viewer/Forms/");

// The approval grid's images: 0 a red cross, 1 a green check mark, 2 an e-mail symbol.
QIcon approvalIcon(int index)
{
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined content, so it is cleared before drawing; the untouched area
    // then lets the grid cell show through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (index == 0) {
        p.setPen(QPen(QColor(200, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(3, 3, 13, 13);
        p.drawLine(13, 3, 3, 13);
    } else if (index == 1) {
        p.setPen(QPen(QColor(30, 150, 50), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygon({QPoint(2, 9), QPoint(6, 13), QPoint(14, 3)}));
    } else {
        // Any index other than 0 and 1 ends up here, so a fourth image needs a branch of its own
        // before this one.
        p.setPen(QPen(QColor(40, 80, 170), 1.5));
        p.setBrush(QColor(225, 235, 250));
        p.drawRect(QRectF(1.5, 3.5, 13, 9));
        p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)}));
    }
    return QIcon(pixmap);
}

// The red vertical label of the preview version.
class TVerticalLabel : public QWidget {
public:
    TVerticalLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
    {
        QFont f = font();
        f.setBold(true);
        setFont(f);
        // The text is turned a quarter, so the font's line height decides the widget's width and
        // the text's length its minimum height. The bold font is set first because both measures
        // depend on it.
        setFixedWidth(fontMetrics().height() + 6);
        setMinimumHeight(fontMetrics().horizontalAdvance(m_text) + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QColor(200, 20, 20));
        // After the turn by -90 degrees, the text's x axis points up and its baseline is a
        // vertical line. Moving that line half an ascent right of the middle centres the letters
        // across the width. Starting at -w/2 centres them along the height: with a height of 300
        // and a text of 100, the text runs from y = 200 up to y = 100.
        p.translate(width() / 2.0 + fontMetrics().ascent() / 2.0 - 1, height() / 2.0);
        p.rotate(-90);
        const int w = fontMetrics().horizontalAdvance(m_text);
        p.drawText(-w / 2, 0, m_text);
    }

private:
    QString m_text;
};

// The button takes its text, enabled state and check mark from the action, so updateActions and
// the zoom code change the actions and never touch the buttons.
QToolButton* actionButton(QAction* action, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return b;
}

} // namespace

// The object name is part of the registry keys used in showEvent and closeEvent; changing it loses
// the stored heights. The window's size is derived from the primary screen's height, and without a
// screen Qt's default size stays.
TMainForm::TMainForm(TDataNv& data, QWidget* parent)
    : QMainWindow(parent)
    , m_data(data)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Vebro Norvika Viewer"));
    RootPath = shared::AddPathDelimiter(QDir(QCoreApplication::applicationDirPath()).absolutePath());
    buildWindow();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const TClientSize size = ClientSizeFor(screen->geometry().height());
        resize(size.Width, size.Height);
    }
}

TMainForm::~TMainForm() = default;

// Creates the actions first, because the button groups are filled from them, and the tabs after
// that. The action handlers use EnView before buildBilderTab has created it, which works because
// they run when triggered and not while the window is built.
void TMainForm::buildWindow()
{
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(4, 4, 4, 4);
    // Two rows, so that every button keeps its whole text in the narrow window: the picture's
    // actions above, the invoice's identity and its note below.
    auto* bildRow = new QHBoxLayout;
    v->addLayout(bildRow);
    auto* top = new QHBoxLayout;
    v->addLayout(top);

    // Makes an action owned by the window, with a copy of fn kept in the connection. The handlers
    // run through data::RunAction, so an action added here gets the same treatment as the others.
    auto action = [this](const QString& text, const char* name, const std::function<void()>& fn) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, fn] { data::RunAction(fn); });
        return a;
    };
    // The three zoom actions follow one pattern: take the magnifier away, record the mode in the
    // document, apply it to the view and go back to the top left corner. Document and view are
    // told separately, so both calls are needed to keep them in step.
    aWhole = action(QStringLiteral("Hela sidan"), "aWhole", [this] {
        RemoveLayer();
        Document.SetZoomMode(pages::TZoomMode::Whole);
        EnView->FitWhole();
        EnView->ScrollTopLeft();
    });
    aWidth = action(QStringLiteral("Sidbredd"), "aWidth", [this] {
        RemoveLayer();
        Document.SetZoomMode(pages::TZoomMode::Width);
        EnView->FitWidth();
        EnView->ScrollTopLeft();
    });
    a100Percent = action(QStringLiteral("100 %"), "a100Percent", [this] {
        RemoveLayer();
        Document.SetZoomMode(pages::TZoomMode::Percent100);
        EnView->Zoom100();
        EnView->ScrollTopLeft();
    });
    // An action group is exclusive by default, so checking one zoom mode unchecks the previous
    // one.
    auto* zoomGroup = new QActionGroup(this);
    for (QAction* a : {aWhole, aWidth, a100Percent}) {
        a->setCheckable(true);
        zoomGroup->addAction(a);
    }
    aWhole->setChecked(true);
    // Works as a switch: one layer means the page stands alone and a magnifier is added, while
    // more than one means it is already there and is removed.
    aMagnifier = action(QStringLiteral("Förstora en del"), "aMagnifier", [this] {
        if (EnView->LayerCount() == 1)
            EnView->AddMagnifier();
        else
            RemoveLayer();
    });
    aPrint = action(QStringLiteral("Skriv ut"), "aPrint", [this] { m_data.SkapaPrnData(SystemNr, true, this); });
    aExport = action(QStringLiteral("Exportera till en fil"), "aExport", [this] { m_data.SkapaPrnData(SystemNr, false, this); });
    aAvsluta = action(QStringLiteral("Stäng"), "aAvsluta", [this] { close(); });
    aAbout = action(QStringLiteral("Om"), "aAbout", [this] { showAbout(); });
    aNotis = action(QStringLiteral("Visa, dölj och skapa"), "aNotis", [this] { aNotisExecute(); });
    aNotisDelete = action(QStringLiteral("Radera"), "aNotisDelete", [this] { aNotisDeleteExecute(); });
    aNotisSave = action(QStringLiteral("Spara"), "aNotisSave", [this] { aNotisSaveExecute(); });

    // Puts a titled box with one button per action into the given row. It captures local variables
    // by reference and must therefore not be kept beyond this function.
    auto group = [&](QHBoxLayout* row, const QString& title, std::initializer_list<QAction*> actions) {
        auto* g = new QGroupBox(title, central);
        auto* h = new QHBoxLayout(g);
        h->setContentsMargins(4, 2, 4, 2);
        h->setSpacing(0);
        for (QAction* a : actions)
            h->addWidget(actionButton(a, g));
        row->addWidget(g);
        return g;
    };
    group(bildRow, QStringLiteral("Bilden"), {aWhole, aWidth, a100Percent, aMagnifier, aPrint, aExport, aAvsluta, aAbout});
    bildRow->addStretch(1);

    auto* identitet = new QGroupBox(QStringLiteral("Identitet"), central);
    auto* ig = new QGridLayout(identitet);
    ig->setContentsMargins(4, 2, 4, 2);
    ig->addWidget(new QLabel(QStringLiteral("Löp Nr:"), identitet), 0, 0);
    lSystemNr = new QLabel(identitet);
    lSystemNr->setObjectName(QStringLiteral("lSystemNr"));
    ig->addWidget(lSystemNr, 0, 1);
    ig->addWidget(new QLabel(QStringLiteral("Dok Nr:"), identitet), 1, 0);
    lDokNr = new QLabel(identitet);
    lDokNr->setObjectName(QStringLiteral("lDokNr"));
    ig->addWidget(lDokNr, 1, 1);
    lLevNamn = new QLabel(identitet);
    ig->addWidget(lLevNamn, 0, 2);
    // On a row of its own, so that it is never read as the document number.
    lVersion = new QLabel(QStringLiteral("Version ") + shared::GetFileVersionText(), identitet);
    lVersion->setObjectName(QStringLiteral("lVersion"));
    ig->addWidget(lVersion, 2, 0, 1, 3);
    top->addWidget(identitet, 1);

    group(top, QStringLiteral("Notis"), {aNotis, aNotisDelete, aNotisSave});
    auto* badge = new QLabel(QStringLiteral("NAS"), central);
    badge->setObjectName(QStringLiteral("NAS"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("QLabel { background: #2c5d8f; color: white; font-weight: bold;"
                                        " border-radius: 6px; padding: 4px 8px; }"));
    top->addWidget(badge);

    auto* body = new QHBoxLayout;
    v->addLayout(body, 1);
    auto* forhand = new TVerticalLabel(QStringLiteral("Förhandsversion"), central);
    forhand->setObjectName(QStringLiteral("lForhandsversion"));
    body->addWidget(forhand);
    pcSidor = new QTabWidget(central);
    pcSidor->addTab(buildBilderTab(), QStringLiteral("Bilder"));
    pcSidor->addTab(buildSparningTab(), QStringLiteral("Spårning"));
    body->addWidget(pcSidor, 1);
    // Connected after both tabs were added, so the change to index 0 caused by the first addTab
    // does not arrive here. Index 1 is the tab with the splitters; having seen it tells closeEvent
    // that their heights come from a real layout. The index depends on the order of the addTab
    // calls above.
    connect(pcSidor, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            m_sparningSeen = true;
        updateActions();
    });
    setCentralWidget(central);

    // The document reports changes of its note state itself, for instance when the note is altered
    // in the page view. The direct call afterwards sets the initial states, since no signal has
    // been sent yet.
    connect(&Document, &pages::TPageDocument::notisButtonsChanged, this, [this] { updateActions(); });
    updateActions();
}

QWidget* TMainForm::buildBilderTab()
{
    auto* page = new QWidget(this);
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(0, 0, 0, 0);
    enmSidor = new QListWidget(page);
    enmSidor->setObjectName(QStringLiteral("enmSidor"));
    enmSidor->setViewMode(QListView::IconMode);
    enmSidor->setFlow(QListView::TopToBottom);
    enmSidor->setWrapping(false);
    enmSidor->setMovement(QListView::Static);
    enmSidor->setIconSize(QSize(110, 150));
    enmSidor->setFixedWidth(150);
    enmSidor->setStyleSheet(QStringLiteral("QListWidget { background: white; }"
                                           " QListWidget::item:selected { background: #d03030; color: white; }"));
    // The list reports row -1 when it has no current item, and there is no page to load for that.
    connect(enmSidor, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            SelectThumbnail(row);
    });
    h->addWidget(enmSidor);
    EnView = new pages::TPageView(page);
    EnView->setObjectName(QStringLiteral("EnView"));
    EnView->SetDocument(&Document);
    // A wheel zoom matches none of the three fixed modes, so no button may stay checked. The
    // magnifier is removed as it is for the other zoom changes.
    connect(EnView, &pages::TPageView::wheelZoomed, this, [this] {
        for (QAction* a : {aWhole, aWidth, a100Percent})
            a->setChecked(false);
        RemoveLayer();
    });
    // Edits the text of the existing note. The replacement function or the dialog starts from the
    // current text, and the document is changed only after acceptance, so cancelling leaves the
    // note as it was. Nothing is stored until aNotisSaveExecute runs.
    connect(EnView, &pages::TPageView::notisDoubleClicked, this, [this] {
        data::RunAction([this] {
            QString text = Document.NotisText();
            bool ok = false;
            if (EditNotisText) {
                ok = EditNotisText(text);
            } else {
                pages::TMemoForm memo(this);
                memo.SetText(text);
                ok = memo.exec() == QDialog::Accepted;
                text = memo.Text();
            }
            if (ok)
                Document.SetNotisText(text);
        });
    });
    h->addWidget(EnView, 1);
    return page;
}

QWidget* TMainForm::buildSparningTab()
{
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* split = new QSplitter(Qt::Vertical, page);
    m_sparningSplit = split;
    auto* gbAttester = new QGroupBox(QStringLiteral("Attester"), split);
    auto* av = new QVBoxLayout(gbAttester);
    cxgAttest = new grid::DataGrid(gbAttester);
    cxgAttest->setObjectName(QStringLiteral("cxgAttest"));
    cxgAttest->setDataSet(&m_data.cdsSparaAttest);
    // Both image columns share this list, so the order must remain the one approvalIcon uses.
    const QList<QIcon> images{approvalIcon(0), approvalIcon(1), approvalIcon(2)};
    cxgAttest->addColumn(QStringLiteral("IsOk"), QStringLiteral("Ok"), 30).setImages(images);
    cxgAttest->addColumn(QStringLiteral("typnamn"), QStringLiteral("Typ"), 160);
    cxgAttest->addColumn(QStringLiteral("USERID"), QStringLiteral("Id"), 60);
    cxgAttest->addColumn(QStringLiteral("usernamn"), QStringLiteral("Namn"), 180);
    cxgAttest->addColumn(QStringLiteral("TIDPUNKT"), QStringLiteral("Tidpunkt"), 150).setDisplayFormat(QStringLiteral("yyyy-mm-dd hh:nn"));
    cxgAttest->addColumn(QStringLiteral("IsEMail"), QStringLiteral("E-post"), 50).setImages(images);
    cxgAttest->setEditable(false);
    av->addWidget(cxgAttest);

    gbNoteringar = new QGroupBox(QStringLiteral("Noteringar"), split);
    auto* nv = new QVBoxLayout(gbNoteringar);
    m_notesSplit = new QSplitter(Qt::Vertical, gbNoteringar);
    cxgNoteringar = new grid::DataGrid(m_notesSplit);
    cxgNoteringar->setObjectName(QStringLiteral("cxgNoteringar"));
    cxgNoteringar->setDataSet(&m_data.cdsNoteringar);
    cxgNoteringar->addColumn(QStringLiteral("USERID"), QStringLiteral("Sign"), 60);
    cxgNoteringar->addColumn(QStringLiteral("TIDPUNKT"), QStringLiteral("Tidpunkt"), 120).setDisplayFormat(QStringLiteral("yyyy-mm-dd hh:nn"));
    cxgNoteringar->addColumn(QStringLiteral("SUBJECT"), QStringLiteral("Ärende"), 400);
    cxgNoteringar->setEditable(false);
    mNoteringBody = new QPlainTextEdit(m_notesSplit);
    mNoteringBody->setObjectName(QStringLiteral("mNoteringBody"));
    mNoteringBody->setReadOnly(true);
    // The data set may still be closed or hold no rows, and then there is no current record to
    // read a field from; the text pane is emptied instead, so it does not keep the previous note's
    // body.
    auto showBody = [this] {
        db::ClientDataSet& n = m_data.cdsNoteringar;
        mNoteringBody->setPlainText(n.Active() && !n.IsEmpty() ? n.FieldByName(QStringLiteral("BODY")).AsString() : QString());
    };
    connect(cxgNoteringar, &grid::DataGrid::focusedRecordChanged, this, showBody);
    nv->addWidget(m_notesSplit);
    v->addWidget(split);
    return page;
}

// Derives the action states from scratch on each call, so it can be called at any time and in any
// order. Zoom, print, export and note actions need the page tab; delete and save also need the
// document's consent. With no tab widget yet, the page tab counts as not shown.
void TMainForm::updateActions()
{
    const bool bilder = pcSidor && pcSidor->currentIndex() == 0;
    for (QAction* a : {aWhole, aWidth, a100Percent, aPrint, aExport, aNotis})
        a->setEnabled(bilder);
    const pages::TNotisButtons buttons = Document.NotisButtonStates();
    aNotisDelete->setEnabled(bilder && buttons.Radera);
    aNotisSave->setEnabled(bilder && buttons.Spara);
    aMagnifier->setEnabled(true);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event again when a hidden window is shown, and the login and start-up must
    // not run twice.
    if (m_started)
        return;
    m_started = true;
    // 1. The session from the registry the programs share.
    const TViewerLogin login = ReadLogin();
    m_data.UserInformation.UserId = login.User;
    m_data.UserInformation.Password = login.Password;
    m_data.UserInformation.HostName = login.Host;
    m_data.UserInformation.PrgmPath = login.PrgmPath;
    // 2. The heights of the notes.
    const auto reg = platform::registry();
    // The second value is the height of the text pane mNoteringBody, although its key carries the
    // grid's name; closeEvent writes it the same way.
    m_notesHeight = reg->value(kFormsKey + objectName() + QStringLiteral("/gbNoteringar"), 336).toInt();
    m_noteBodyHeight = reg->value(kFormsKey + objectName() + QStringLiteral("/cxgNoteringar"), 146).toInt();
    // The stored height goes to the lower pane and the rest to the upper one, with a minimum for
    // small windows. At a window height of 700 and notes of 336, the upper part asks for 364; at
    // 400 it asks for 100 instead of 64. QSplitter scales the numbers to the space it really has.
    // The inner splitter divides 336 into 190 for the grid and 146 for the text.
    m_sparningSplit->setSizes({qMax(100, height() - m_notesHeight), m_notesHeight});
    m_notesSplit->setSizes({qMax(40, m_notesHeight - m_noteBodyHeight), m_noteBodyHeight});
    // 3. The skin of the main program, when its file is there.
    const QString skinFile = login.PrgmPath + QStringLiteral("norvika.skinres");
    if (QFileInfo::exists(skinFile)) {
        // The skin is decoration: a failure while loading it is logged and the start-up goes on
        // with the plain look.
        try {
            vbSkinController = new shared::TvbSkinController(this);
            vbSkinController->setFileName(skinFile);
            vbSkinController->setSkinController(new shared::SkinEngine(vbSkinController));
            shared::LoadSkinSettings(*vbSkinController);
            vbSkinController->setWindowHandle(this);
            vbSkinController->Activate();
            // 4. The page view takes the skin's colour for the area around the page.
            const QColor content = vbSkinController->SkinController()->contentColor();
            if (content.isValid() && EnView)
                EnView->setBackgroundBrush(content);
        } catch (const std::exception& e) {
            diag::warning(QStringLiteral("Skin: ") + QString::fromUtf8(e.what()));
        }
    }
    // 5. The start-up, once the window is on the screen.
    QTimer::singleShot(0, this, [this] {
        if (!ApplicationEventsActivate())
            close();
    });
}

// Tries the login already held in the session before asking the user. After an accepted dialog the
// loop tests the connection again: if it stands, the loop ends, otherwise Login is tried once more
// and a failure brings the dialog back. Leaving without a connection happens by a TStartFailure,
// which ApplicationEventsActivate handles.
void TMainForm::LoginLoop()
{
    while (!m_data.Connected()) {
        try {
            m_data.Login(QString());
            return;
        } catch (const std::exception& e) {
            diag::message(QStringLiteral("Viewer login: ") + QString::fromUtf8(e.what()));
        }
        // Without a user nobody could answer a dialog, so the callback is told and the start-up is
        // given up at once, as if the login had been cancelled.
        if (LoginShown) {
            LoginShown();
            throw TStartFailure(QString(), true);
        }
        TLoginForm dialog(m_data, this);
        // The dialog lives on the stack, so this pointer is valid only while it is open and is
        // cleared as soon as exec returns.
        frmLogin = &dialog;
        dialog.eUser->setText(m_data.UserInformation.UserId);
        dialog.ePassword->setText(m_data.UserInformation.Password);
        const int result = dialog.exec();
        frmLogin = nullptr;
        if (result != QDialog::Accepted)
            throw TStartFailure(QString(), true);
    }
}

// There are two ways in. A link file gives the system number and a GUID that selects the company;
// plain arguments give a document number and a company folder, with system number 0. Both log in
// before choosing the company and then share the loading of the invoice.
bool TMainForm::ApplicationEventsActivate()
{
    DokNr = 0;
    // Declared outside the try blocks so that the later error messages can append the argument
    // text. If reading the arguments itself fails, the message is shown without it.
    TStartArgs args;
    try {
        args = ReadArguments(Arguments);
    } catch (const TStartFailure& f) {
        shared::ShowError(f.Message);
        return false;
    }
    try {
        if (args.LinkFile) {
            QString guid;
            SystemNr = ReadLinkFile(args.LinkPath, guid);
            LoginLoop();
            m_data.SetDatabase(QString(), guid);
            m_data.LoginNAS();
        } else {
            DokNr = args.DokNr;
            SystemNr = 0;
            LoginLoop();
            m_data.SetDatabase(args.CompanyFolder, QString());
            m_data.LoginNAS();
            if (!m_data.Connected()) {
                shared::ShowError(QStringLiteral("Kunde inte ansltua till databasen ") + m_data.UserInformation.Host
                                  + QLatin1Char(':') + m_data.UserInformation.Databas);
                return false;
            }
        }
        // The company's choice of PDF renderer counts on both ways.
        m_data.ReadPdfRender();
        {
            data::HourGlass hourGlass;
            // Fills the note and the thumbnail strip, and returns the document number. On the link
            // way DokNr is 0 until this call, so showIdentity must come after it.
            DokNr = m_data.GetPictures(SystemNr, DokNr, Document.NotisData, Document.Strip());
        }
        fillThumbnails();
        showIdentity();
        // Needs the filled list, since both the range check and the image ids come from it. With
        // no pages the call returns at once, and the start-up still counts as successful.
        SelectThumbnail(0);
    } catch (const TStartFailure& f) {
        // A cancelled login is silent: the user knows why the program closes, so no message
        // follows.
        if (!f.Silent)
            shared::ShowError(f.Message + QStringLiteral("\r\n") + args.ArgText);
        return false;
    } catch (const std::exception& e) {
        // The program's own exceptions carry their text as a QString; for others, what() is read
        // as UTF-8.
        const auto* known = dynamic_cast<const shared::Exception*>(&e);
        shared::ShowError((known ? known->message() : QString::fromUtf8(e.what())) + QStringLiteral("\r\n") + args.ArgText);
        return false;
    }
    if (FirstPageShown)
        FirstPageShown();
    return true;
}

void TMainForm::fillThumbnails()
{
    // Clearing the list changes its current row, and without the blocker that could start loading
    // a page while the list is being rebuilt.
    const QSignalBlocker blocker(enmSidor);
    enmSidor->clear();
    const data::TThumbnailStrip& strip = Document.Strip();
    for (int i = 0; i < strip.Count(); ++i) {
        const data::TStripThumbnail& t = strip.At(i);
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(t.Image)), t.BottomText, enmSidor);
        // The image id and tag are stored with the item because SelectThumbnail passes both to
        // GetPicture; the roles must match there.
        item->setData(Qt::UserRole, t.ImageId);
        item->setData(Qt::UserRole + 1, t.Tag);
    }
}

void TMainForm::showIdentity()
{
    setWindowTitle(m_data.Caption());
    // Without an invoice (or before its transfer) there is no number to show.
    lSystemNr->setText(SystemNr > 0 ? QString::number(SystemNr) : QString());
    lDokNr->setText(DokNr > 0 ? QString::number(DokNr) : QString());
    if (m_data.cdsLevFaktura.Active() && !m_data.cdsLevFaktura.IsEmpty())
        lLevNamn->setText(m_data.cdsLevFaktura.FieldByName(QStringLiteral("levnamn")).AsString());
    db::ClientDataSet& n = m_data.cdsNoteringar;
    // Sets the first note's body directly, so that it does not depend on a focus change in the
    // grid.
    mNoteringBody->setPlainText(n.Active() && !n.IsEmpty() ? n.FieldByName(QStringLiteral("BODY")).AsString() : QString());
}

int TMainForm::ThumbnailCount() const
{
    return enmSidor->count();
}

// Serves both a click in the list and calls from code. The old page, its note and the magnifier go
// first, then the new image is loaded, the zoom returns to the whole page and the note is added
// again. An index outside the list is ignored and leaves the current page in place.
void TMainForm::SelectThumbnail(int index)
{
    if (index < 0 || index >= enmSidor->count())
        return;
    if (enmSidor->currentRow() != index) {
        // After a click the row is already current. When called from code it is moved here with
        // signals blocked, otherwise currentRowChanged would call this method again and load the
        // page twice.
        const QSignalBlocker blocker(enmSidor);
        enmSidor->setCurrentRow(index);
    }
    const QListWidgetItem* item = enmSidor->item(index);
    data::HourGlass hourGlass;
    RemoveLayer();
    Document.RemoveNotis();
    Reset();
    data::RunAction([&] {
        m_data.GetPicture(item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt(), Document.ImageView());
    });
    Document.SetZoomMode(pages::TZoomMode::Whole);
    // setChecked does not emit triggered, so the handler of aWhole does not run and the view has
    // to be fitted explicitly below.
    aWhole->setChecked(true);
    EnView->FitWhole();
    RemoveLayer();
    // The held note is drawn on every page; an unsaved change gives way to it.
    ShowNotis(NotisData.Text, NotisData.Pos);
}

void TMainForm::ShowNotis(const QString& Text, const QString& Pos)
{
    Document.AddNotis(Text, Pos, false);
    updateActions();
}

// The page itself is the first layer, so anything above one means a magnifier is open. Without one
// the call does nothing, which is why callers need not check first.
void TMainForm::RemoveLayer()
{
    if (EnView->LayerCount() > 1)
        EnView->RemoveMagnifier();
}

void TMainForm::Reset()
{
    RemoveLayer();
    Document.ClearPage();
    aAvsluta->setEnabled(true);
}

// Without a note it asks for a text and creates one at position 0;0; with a note it only switches
// between shown and hidden. Cancelling returns before the document or the button state is touched.
void TMainForm::aNotisExecute()
{
    if (!Document.HasNotis()) {
        QString text;
        bool ok = false;
        if (EditNotisText) {
            ok = EditNotisText(text);
        } else {
            pages::TMemoForm memo(this);
            ok = memo.exec() == QDialog::Accepted;
            text = memo.Text();
        }
        if (!ok)
            return;
        Document.AddNotis(text, QStringLiteral("0;0"), true);
        // The same state is set after a deletion, so both kinds of unsaved change look alike to
        // the buttons. Saving replaces it by 1 when a note exists and by 0 when none does.
        Document.SetNotisButtons(2);
    } else {
        Document.SetNotisVisible(!Document.NotisVisible());
    }
    updateActions();
}

// Takes the note out of the document only. The stored note is reached when aNotisSaveExecute runs;
// choosing a page before that brings the held note back.
void TMainForm::aNotisDeleteExecute()
{
    Document.RemoveNotis();
    Document.SetNotisButtons(2);
    updateActions();
}

void TMainForm::aNotisSaveExecute()
{
    data::HourGlass hourGlass;
    QString text;
    QString pos;
    // No note in the document means it was deleted or never made. Both strings are then passed on
    // empty, so saving is also the way a deletion reaches the data module.
    if (!Document.GetNotis(text, pos)) {
        text.clear();
        pos.clear();
    }
    m_data.SparaNotis(text, pos, Document.NotisData);
    Document.SetNotisButtons(Document.HasNotis() ? 1 : 0);
    updateActions();
}

void TMainForm::showAbout()
{
    QDialog about(this);
    about.setWindowTitle(QStringLiteral("Vebro Norvika Viewer"));
    auto* v = new QVBoxLayout(&about);
    auto* logo = new QLabel(&about);
    logo->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    logo->setToolTip(QStringLiteral("Dubbelklicka för komponentversioner"));
    v->addWidget(logo);
    v->addWidget(new QLabel(QStringLiteral("Norvika Viewer "), &about));
    auto* versioner = new QGroupBox(QStringLiteral("Versioner"), &about);
    auto* g = new QGridLayout(versioner);
    g->addWidget(new QLabel(QStringLiteral("Program:"), versioner), 0, 0);
    g->addWidget(new QLabel(shared::GetFileVersionText(), versioner), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Pdf:"), versioner), 1, 0);
    g->addWidget(new QLabel(shared::TvbPdf::QpdfVersion() + QStringLiteral(" / ") + shared::TvbPdf::PopplerVersion(), versioner), 1, 1);
    v->addWidget(versioner);
    // The notice label leads to the maker's web site, as the main program's about box does.
    auto* notice = new QLabel(QStringLiteral("VEBRO AB"), &about);
    notice->setObjectName(QStringLiteral("lMaker"));
    notice->setCursor(Qt::PointingHandCursor);
    v->addWidget(notice);
    auto* buttons = new QDialogButtonBox(&about);
    buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    v->addWidget(buttons);
    // A local class cannot use Q_OBJECT, but overriding eventFilter needs no signals or slots. The
    // filter is a child of the logo and is deleted with it when the dialog goes out of scope.
    class LogoFilter : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonDblClick) {
                shared::TCompVersionerForm form(qobject_cast<QWidget*>(watched)->window());
                form.exec();
                return true;
            }
            return false;
        }
    };
    logo->installEventFilter(new LogoFilter(logo));
    class NoticeFilter : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // The type is tested first because the cast to QMouseEvent is valid only for mouse
            // events; the || stops before the cast for everything else.
            if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
                return false;
            const QString url = norvika::data::MakerWebUrl();
            // Without a configured address, a message names the setting that is empty and no
            // browser is opened.
            if (url.isEmpty())
                shared::MessageDlg(norvika::data::NotConfiguredMessage(QStringLiteral("Tillverkarens webbplats"),
                                                                      QString::fromLatin1(norvika::data::kMakerWebKey)),
                                   shared::mtInformation, {shared::mbOK}, 0);
            else
                QDesktopServices::openUrl(QUrl(url));
            return true;
        }
    };
    notice->installEventFilter(new NoticeFilter(notice));
    about.exec();
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // Escape goes through close like the close action, so closeEvent still stores the heights.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Heights as the user left them; a tab never shown keeps the stored ones.
    if (m_sparningSeen) {
        // Before the tab has been shown, these widgets have not been laid out for the user, and
        // their heights would overwrite good stored values.
        m_notesHeight = gbNoteringar->height();
        m_noteBodyHeight = mNoteringBody->height();
    }
    const auto reg = platform::registry();
    reg->setValue(kFormsKey + objectName() + QStringLiteral("/gbNoteringar"), m_notesHeight);
    reg->setValue(kFormsKey + objectName() + QStringLiteral("/cxgNoteringar"), m_noteBodyHeight);
    QMainWindow::closeEvent(event);
}

} // namespace norvika::viewer
