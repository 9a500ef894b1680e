// A walk through Norvika: the assembled main program on a fresh installation made as scripts/run
// makes it, driven only through its windows as a user drives them (visible Swedish texts, the
// object names the windows give, mouse clicks and keys), one program run per user, each logging
// in through the login dialog. Each step checks what the user sees and what the databases hold.
//
// Under Xvfb with a window manager (run_on_desktop.sh) it also checks that every window opens
// inside the 1280x800 screen, and with NORVIKA_WALK_SHOTS set it saves a picture of each step.

#include "FirstRun.h"
#include "ProgramMain.h"

#include "../client/data/DataModuleFixture.h"
#include "../client/data/PictureTestSupport.h"
#include "AnsweringBoxes.h"
#include "SaneTestDevice.h"
#include "UserDriving.h"
#include "XlsxPackage.h"

#include "ControlPanelF.h"
#include "ImporteraBilderDialogF.h"
#include "KonteringFrame.h"
#include "LoginF.h"
#include "MainF.h"
#include "NyaF.h"
#include "PropMallarFrame.h"
#include "SYSDBALoginF.h"
#include "SwedishUi.h"
#include "SkannerF.h"
#include "ThumbnailStripView.h"
#include "UserNewF.h"
#include "ViewF.h"
#include "MottagnaF.h"
#include "AddBildF.h"
#include "NoteringF.h"
#include "ErpSys.h"
#include "ReminderMainF.h"
#include "DataNvM.h"
#include "../../src/viewer/MainF.h"

#include "core/Paths.h"
#include "core/Settings.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "grid/GridModel.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScreen>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

namespace nm = norvika::main;
using testenv::AnsweringBoxes;

// Written into the answers of the first run and typed again when the administrator adds users, as
// creating logins asks for it.
const QString kSysDba = QStringLiteral("Sys-Hemlis1");
// The answers of the first run say "adm" in small letters, while the walk logs in and queries with
// capitals.
const QString kAdmin = QStringLiteral("ADM");
const QString kAdminPassword = QStringLiteral("Adm-Hemlis2");
// The users the administrator adds: one who approves, one who attests up to 50 000, one whose
// limit (500) is below the invoice.
const QString kGodk = QStringLiteral("GODK");
const QString kAtte = QStringLiteral("ATTE");
const QString kLiten = QStringLiteral("LITEN");
// The one source of the passwords: the same text is typed when the administrator creates a user
// and when that user logs in, for GODK "GODK-Hemlis1". A new user therefore needs no entry here.
QString passwordOf(const QString& user)
{
    return user == kAdmin ? kAdminPassword : user + QStringLiteral("-Hemlis1");
}

// ---- what the databases hold -------------------------------------------------------------------

fb::Target database(const char* file)
{
    // Names a database by its file in the platform's data folder, where the first run has put it.
    // Server and port stay blank, so the tests open the file without naming a server.
    return {QString(), QString(), QDir(platform::dataDirectory()).filePath(QString::fromLatin1(file))};
}
QVariant company(const QString& sql, const QVariantList& values = {})
{
    // Reads the company's database past the program's own data module, so a check sees what has
    // been stored and not what a window still holds.
    return datatest::queryValue(database("Norvika1.fdb"), sql, values);
}
QVariant registry(const QString& sql, const QVariantList& values = {})
{
    // The same for the system database, which holds the companies, the logins and the rights of a
    // user in a company.
    return datatest::queryValue(database("licenser.fdb"), sql, values);
}

// ---- finding and using widgets -----------------------------------------------------------------

nm::TMainForm& window()
{
    // The window is asked for at each call and not kept, because every run of the program makes a
    // new one. The function returns a reference, so a missing window is reported by an exception.
    nm::TMainForm* w = nm::MainForm();
    if (!w)
        throw std::runtime_error("inget huvudfönster");
    return *w;
}

// Lets the program work: QTest::qWait runs the event loop for the given time, and timers, repaints
// and the handlers of whenShown get their turn in it. With 0 only what is already waiting is
// handled, which is enough after a key.
void settle(int ms = 30)
{
    QTest::qWait(ms);
    QApplication::processEvents();
}

// A button (or tool button) by its visible text; fails the walk when there is none.
QAbstractButton* button(QWidget* root, const QString& text)
{
    // A missing button is a failure that does not end the test; the null result tells the caller
    // to leave the click out.
    QAbstractButton* b = drive::byText<QAbstractButton>(root, text);
    if (!b)
        ADD_FAILURE() << "ingen knapp \"" << text.toStdString() << "\" i " << root->objectName().toStdString();
    return b;
}
// When the click opens a modal dialog, this call returns only after that dialog has closed. What
// shall be done in the dialog must therefore be set up with drive::whenShown before the click, as
// the walk does throughout.
void clickButton(QWidget* root, const QString& text)
{
    if (QAbstractButton* b = button(root, text)) {
        EXPECT_TRUE(b->isEnabled()) << text.toStdString() << " är inte aktiv";
        drive::click(b);
    }
}

// The field to the right of its label (a user reads "Namn:" and types beside it).
QWidget* fieldBy(QWidget* root, const QString& label)
{
    // The first visible label with this text decides, and labels further on are not tried. If it
    // has no field beside it, the result is null without a failure; typeInto then reports it.
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(root->window()) || drive::shown(l->text()).trimmed() != label)
            continue;
        // A buddy is the form's own statement of which field the label belongs to, so it goes
        // before the search by position.
        if (l->buddy())
            return l->buddy();
        QWidget* best = nullptr;
        const QRect lr(l->mapTo(root->window(), QPoint(0, 0)), l->size());
        for (QWidget* w : root->findChildren<QWidget*>()) {
            // Only what a user can reach with Tab counts as a field, which leaves out frames and
            // other labels. Buttons are left out because many fields have one beside them.
            if (w == l || !w->isVisibleTo(root->window()) || !(w->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton*>(w))
                continue;
            const QRect wr(w->mapTo(root->window(), QPoint(0, 0)), w->size());
            // Positions are compared in the window's coordinates, as label and field may have
            // different parents. A label at y 20 with height 16 has its centre at 27. A field at y
            // 18, height 22, has 28 and is on the same row; one at y 48 has 58, which is 31 away
            // and more than 16, so it belongs to another row.
            if (wr.left() < lr.right() || qAbs(wr.center().y() - lr.center().y()) > lr.height())
                continue;
            // Of several fields on the row the leftmost one wins, the one next to the label.
            if (!best || wr.left() < QRect(best->mapTo(root->window(), QPoint(0, 0)), best->size()).left())
                best = w;
        }
        return best;
    }
    ADD_FAILURE() << "ingen ledtext \"" << label.toStdString() << "\"";
    return nullptr;
}

// Types into a line edit as a user does: select what is there, type, then the key.
void typeInto(QWidget* w, const QString& text, Qt::Key then = Qt::Key_Tab)
{
    // The ASSERT leaves this helper and not the test, so a field that was not found gives one
    // failure and the walk goes on to its next check.
    ASSERT_NE(w, nullptr);
    w->setFocus();
    settle(0);
    // Selecting the old text makes the typed one replace it. Other kinds of fields, such as dates,
    // take the keys where they stand.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    drive::keys(w, text);
    // Qt::Key_unknown stands for "no key after the text". The key goes to the widget that has the
    // focus now, since typing may have opened an inner editor; w is the way out when nothing has
    // it.
    if (then != Qt::Key_unknown)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, then);
    settle(0);
}

// Whether the user's typing goes to w (a date field types into its own inner line edit).
bool focused(QWidget* w)
{
    QWidget* f = QApplication::focusWidget();
    // Three cases count as focus in w: the widget itself, an inner editor below it, and a widget
    // that passes its focus on to it. A null w gives false, so a missing field fails the check
    // instead of ending the program.
    return w && f && (f == w || w->isAncestorOf(f) || f->focusProxy() == w);
}
std::string focusName()
{
    QWidget* f = QApplication::focusWidget();
    // Used in failure texts. An inner editor has no name of its own, so its parent's name and its
    // class are given instead.
    if (f && !f->objectName().isEmpty())
        return f->objectName().toStdString();
    return f && f->parentWidget() ? f->parentWidget()->objectName().toStdString() + "/" + f->metaObject()->className() : "ingen";
}

// The tree node of the navigation whose text starts with caption ("Attestera" finds "Attestera (1)").
QTreeWidgetItem* node(const QString& caption)
{
    // A node shows its count in brackets, so the text is compared as a whole or up to " (". The
    // bracket matters: a plain comparison of the beginning would find "Attesterat (1)" when
    // "Attestera" is asked for.
    QTreeWidget* tree = window().TreeView;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == caption || (*it)->text(0).startsWith(caption + QStringLiteral(" (")))
            return *it;
    return nullptr;
}
// Gives a blank text for a missing node, so a check on its ending fails with a message and not on
// a null pointer.
QString nodeText(const QString& caption)
{
    QTreeWidgetItem* item = node(caption);
    return item ? item->text(0) : QString();
}
void clickNode(const QString& caption)
{
    QTreeWidgetItem* item = node(caption);
    ASSERT_NE(item, nullptr) << caption.toStdString();
    QTreeWidget* tree = window().TreeView;
    // visualItemRect is measured in the visible part of the tree. A node scrolled out of view
    // would give a point outside it, and the click would miss.
    tree->scrollToItem(item);
    drive::activate(tree);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
    settle();
}

// The list form shown in the main window's panel area.
template <typename T>
T* shownForm()
{
    // A form the user has left can still exist as a child of the window, so the visible one is
    // picked. Null means that no form of that type is in front.
    for (T* f : window().findChildren<T*>())
        if (f->isVisible())
            return f;
    return nullptr;
}


// ---- grids -------------------------------------------------------------------------------------

// The model column of a grid's field.
int columnOf(grid::DataGrid* g, const QString& field)
{
    // Field names are compared without regard to case, as the walk asks for both "SYSTEMNR" and
    // "typnamn". A missing field gives -1, which leads to an invalid index: cellText then returns
    // a blank text and clickCell fails.
    for (int c = 0; c < g->model().columnCount(); ++c)
        if (const grid::GridColumn* column = g->model().columnAt(c); column && column->fieldName().compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}
// What a grid shows in a row (in the order shown) and a field's column.
QString cellText(grid::DataGrid* g, int row, const QString& field)
{
    // The row counts in the view's own model, which is the order the user sees after sorting. The
    // column comes from the grid's model, so the two must number their columns alike.
    QAbstractItemView* v = g->view();
    return v->model()->index(row, columnOf(g, field)).data().toString();
}
int rowCount(grid::DataGrid* g)
{
    return g->view()->model()->rowCount();
}
void clickCell(grid::DataGrid* g, int row, const QString& field, bool twice = false)
{
    QAbstractItemView* v = g->view();
    const QModelIndex index = v->model()->index(row, columnOf(g, field));
    ASSERT_TRUE(index.isValid()) << field.toStdString();
    // The cell has to be scrolled into view before its rectangle is taken, or the click lands
    // outside the visible part.
    v->scrollTo(index);
    const QPoint at = v->visualRect(index).center();
    drive::activate(v);
    if (twice)
        drive::doubleClick(v->viewport(), at);
    else
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    settle();
}
// The row of a list grid that shows the invoice's running number.
int rowOfInvoice(grid::DataGrid* g, int nr)
{
    // The number is shown as formatted text, so blanks and no-break spaces between groups are
    // removed first: "1 250" is compared as "1250". The result is a row of the view, or -1 when
    // the list does not show the invoice.
    for (int r = 0; r < rowCount(g); ++r)
        if (cellText(g, r, QStringLiteral("SYSTEMNR")).remove(QLatin1Char(' ')).remove(QChar(0xA0)) == QString::number(nr))
            return r;
    return -1;
}
// Opens the invoice from a work list by a double click on its row.
void openFromList(norvika::lists::TMottagnaForm* list, int nr)
{
    // Each ASSERT builds on the one before: a list, then the row in it, then the card that the
    // double click must have opened. The callers go straight on to the card's fields and buttons.
    ASSERT_NE(list, nullptr);
    const int row = rowOfInvoice(list->cxgLista, nr);
    ASSERT_GE(row, 0) << "löpnr " << nr << " syns inte i listan";
    clickCell(list->cxgLista, row, QStringLiteral("SYSTEMNR"), true);
    settle(200);
    ASSERT_TRUE(list->KortVisas());
}
// Clicks the thumbnails of these pictures in a strip, the first alone, the others with Ctrl.
void pickThumbnails(norvika::data::TThumbnailStripView* view, const norvika::data::TThumbnailStrip& strip, const QList<qint64>& ids)
{
    // The plain click on the first picture drops what was selected before, and the clicks with
    // Ctrl add to it. The strip is searched by picture number, since the order of the thumbnails
    // is not known to the callers.
    bool first = true;
    for (qint64 id : ids) {
        int index = -1;
        for (int i = 0; i < strip.Count(); ++i)
            if (strip.At(i).ImageId == id)
                index = i;
        ASSERT_GE(index, 0) << "bild " << id;
        drive::activate(view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier, view->CellRect(index).center());
        first = false;
    }
    settle();
}


// Clicks the tab of that caption.
void clickTab(QWidget* root, const QString& caption)
{
    for (QTabBar* bar : root->findChildren<QTabBar*>()) {
        // A window can hold several tab bars, also hidden ones with the same caption, so the bar
        // must be visible. The search ends at the first match.
        for (int i = 0; i < bar->count(); ++i)
            if (bar->isVisible() && drive::shown(bar->tabText(i)) == caption) {
                drive::activate(bar);
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
                settle();
                return;
            }
    }
    ADD_FAILURE() << "ingen flik " << caption.toStdString();
}

// ---- the screen --------------------------------------------------------------------------------

// Without a window manager (the offscreen platform) nothing makes a window active again when a
// dialog or box over it closes, and an inactive window's fields never get the focus; on a
// desktop the window manager does so. This stands in for it: when a window closes and leaves
// none active, the topmost window still shown becomes the active one.
class WindowManagerStandIn : public QObject {
public:
    WindowManagerStandIn()
    {
        // Elsewhere the object is not installed and does nothing. Taking the filter away in the
        // destructor is harmless even when it was not installed.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            qApp->installEventFilter(this);
    }
    ~WindowManagerStandIn() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The Hide event comes while the window is still closing. The timer puts the question of
        // the active window off until the event loop runs again, when another window may already
        // have taken over.
        if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            QTimer::singleShot(0, this, [] {
                if (QApplication::activeWindow() || QApplication::activePopupWidget())
                    return;
                // An open modal dialog comes first, as the windows below it take no input. Next is
                // the main window, and last some other visible window; the loop does not stop at a
                // match, so the last one in Qt's list is taken.
                QWidget* top = QApplication::activeModalWidget();
                if (!top && nm::MainForm() && nm::MainForm()->isVisible())
                    top = nm::MainForm();
                if (!top) {
                    const QWidgetList windows = QApplication::topLevelWidgets();
                    for (QWidget* w : windows)
                        if (w->isVisible() && !w->inherits("QMenu") && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
                            top = w;
                }
                if (top)
                    top->activateWindow();
            });
        // The filter only watches. Returning true would keep the event from the window itself.
        return false;
    }
};

// Under Xvfb: every window that opens must lie inside the screen, frame included.
class ScreenWatch : public QObject {
public:
    ScreenWatch()
    {
        // The value of the variable is not read as a size; that it is set at all switches the
        // watch on. The size to compare with comes from the screen the window is on.
        const QString size = qEnvironmentVariable("NORVIKA_WALK_SCREEN");
        m_on = !size.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb");
        if (m_on)
            qApp->installEventFilter(this);
    }
    ~ScreenWatch() override
    {
        if (m_on)
            qApp->removeEventFilter(this);
    }
    bool on() const { return m_on; }
    // Collected over all the runs and checked at the very end, so one window in the wrong place
    // does not stop the walk.
    QStringList outside;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && !w->inherits("QMenu") && !w->inherits("QToolTip") && w->windowType() != Qt::ToolTip
                && w->windowType() != Qt::Popup)
                QTimer::singleShot(300, w, [this, w] { check(w); });
        }
        return false;
    }

private:
    void check(QWidget* w)
    {
        if (!w->isVisible())
            return;
        // The frame must lie wholly inside the screen. On 1280x800 a frame of height 790 at y 20
        // ends at 810 and is reported with its class, title and position.
        const QRect screen = w->screen()->geometry();
        const QRect frame = w->frameGeometry();
        if (!screen.contains(frame))
            outside << QStringLiteral("%1 \"%2\" %3,%4 %5x%6")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle())
                           .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    }
    bool m_on = false;
};

// A picture of the whole screen as the user sees it at a step (only under Xvfb, with
// NORVIKA_WALK_SHOTS naming a folder).
void shot(const QString& name)
{
    const QString dir = qEnvironmentVariable("NORVIKA_WALK_SHOTS");
    if (dir.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Gives the last click time to be painted before the whole screen is grabbed.
    settle(200);
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(QStringLiteral("walk-%1.png").arg(name)));
}


// ---- the demo master data ----------------------------------------------------------------------

// The supplier the walk registers invoices of: one of the company's own with a bankgiro, in SEK.
// A company without master data gets a small one here, as the first run's demo data gives it.
struct Supplier {
    QString levnr, namn, bankgiro;
};
Supplier demoSupplier()
{
    const fb::Target db = database("Norvika1.fdb");
    // Master data is written only when the company has no supplier at all, so data already there
    // is left as it is.
    if (company(QStringLiteral("SELECT COUNT(*) FROM leverantorer")).toInt() == 0) {
        const auto exec = [&db](const QString& sql, const QVariantList& values = {}) { datatest::execSql(db, sql, values); };
        const int year = QDate::currentDate().year();
        // The walk dates its invoice two days back and its due date 28 days ahead. Around New Year
        // these fall in the year before or after, so three years get a financial year and
        // accounts; on 1 January the invoice date lies in the old year.
        for (int y = year - 1; y <= year + 1; ++y) {
            exec(QStringLiteral("UPDATE OR INSERT INTO bokyear (id, starttid, sluttid) VALUES (?, ?, ?) MATCHING (id)"),
                 {QString::number(y), QDate(y, 1, 1), QDate(y, 12, 31)});
            const char* accounts[][2] = {{"2440", "Leverantörsskulder"}, {"2641", "Debiterad ingående moms"},
                                         {"4010", "Inköp material och varor"}, {"5410", "Förbrukningsinventarier"},
                                         {"6110", "Kontorsmateriel"}};
            for (const auto& a : accounts)
                exec(QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES (?, ?, ?)"),
                     {QString::number(y), QString::fromUtf8(a[0]), QString::fromUtf8(a[1])});
        }
        exec(QStringLiteral("UPDATE OR INSERT INTO betvillkor (betvillk, text, dagar) VALUES ('30', '30 dagar netto', 30) MATCHING (betvillk)"));
        // The bankgiro is what the QR code of the first invoice names, and 6110 is the supplier's
        // own cost account, which the first row of the coding takes.
        exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk, kontokost, bankgiro, valuta, orgnr)"
                            " VALUES ('1001', 'Kontorsvaror i Norden AB', '30', '6110', '5050-1055', 'SEK', '556000-0001')"));
    }
    // The order makes the choice the same at each run. A bankgiro is required, since the payment
    // code identifies the supplier by it, and a missing currency counts as SEK. The texts are
    // trimmed so that padding from the database does not break later comparisons. Without a match
    // levnr is blank, which the test checks.
    const QString levnr = company(QStringLiteral("SELECT FIRST 1 levnr FROM leverantorer WHERE bankgiro IS NOT NULL"
                                                 " AND COALESCE(valuta, 'SEK') = 'SEK' ORDER BY levnr")).toString().trimmed();
    return {levnr, company(QStringLiteral("SELECT namn FROM leverantorer WHERE levnr = ?"), {levnr}).toString().trimmed(),
            company(QStringLiteral("SELECT bankgiro FROM leverantorer WHERE levnr = ?"), {levnr}).toString().trimmed()};
}

// ---- the program -------------------------------------------------------------------------------

// One run of the program body as a user starts it: the login dialog, what the user does, then
// "Avsluta (Alt+F4)".
void runProgram(const QString& user, const std::function<void()>& work)
{
    norvika::data::TProgramStart start(app::ProgramParts());
    start.Run([&] {
        // The timer is queued before exec() starts the event loop and fires inside it, so the
        // whole visit runs as an event of the running program. Everything the lambdas refer to
        // lives until exec() has returned.
        QTimer::singleShot(0, [&] {
            settle(100);
            auto& w = window();
            if (!w.frmLogin || !w.frmLogin->isVisible()) {
                ADD_FAILURE() << "ingen inloggning";
                w.close();
                return;
            }
            QWidget* login = w.frmLogin;
            // No Tab after the two fields: the OK button is clicked directly.
            typeInto(fieldBy(login, QStringLiteral("Signatur:")), user, Qt::Key_unknown);
            typeInto(fieldBy(login, QStringLiteral("Lösenord:")), passwordOf(user), Qt::Key_unknown);
            clickButton(login, QStringLiteral("OK"));
            settle(100);
            EXPECT_TRUE(w.InLoggad) << user.toStdString() << " kom inte in";
            // After a fatal failure the work is left out, but the program is still closed below,
            // or exec() would not return. An ASSERT inside work likewise leaves just that lambda,
            // and the closing follows.
            if (w.InLoggad && !::testing::Test::HasFatalFailure())
                work();
            // "Avsluta (Alt+F4)" in the full navigation column; the window's close box otherwise.
            if (QAbstractButton* quit = drive::byText<QAbstractButton>(&w, QStringLiteral("Avsluta (Alt+F4)")); quit && quit->isVisible())
                drive::click(quit);
            else
                w.close();
        });
        return QApplication::exec();
    });
}

// ---- the sample invoices -----------------------------------------------------------------------

// An A4 invoice page as a PDF, with a Swedish payment QR code when payload is given.
void writeInvoicePdf(const QString& path, const QString& caption, const QString& payload)
{
    // At 150 dots per inch an A4 page is about 1240 by 1754 dots. The code, placed at 120, 1100
    // with a side of 500, ends at 620 and 1600 and so lies inside the page, about 85 mm wide. The
    // painter is destroyed before the writer, so the file is complete when the function returns.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(150);
    QPainter p(&writer);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(40);
    p.setFont(f);
    p.drawText(120, 160, caption);
    if (!payload.isEmpty())
        p.drawImage(QRect(120, 1100, 500, 500), picturetest::qrImage(payload, 8));
}

} // namespace

// One long test and not several, because each step works on what the steps before it left in the
// databases: the first run makes the company, the administrator its users, and the invoices nrA
// and nrB then pass through registration, approval, lists, viewer and reminder. After a block with
// failures the test returns, since the later steps would only report the same error again.
TEST(Walk, ThroughNorvikaAsItsUsers)
{
    // As the program body: Swedish dates, amounts ("1 250,00", the group separator a no-break
    // space) and Qt's dialogs in Swedish, whatever the machine's locale.
    const shared::SwedishUi swedish;
    // The test scanner is chosen before the program's parts are registered and run, so the scan
    // window finds it among its devices later.
    norvika::test::useSaneTestBackend();
    app::RegisterProgramParts();
    // runProgram relies on this: closing the main window is what makes its QApplication::exec()
    // return.
    QApplication::setQuitOnLastWindowClosed(true);
    ScreenWatch screen;
    WindowManagerStandIn windowManager;
    QTemporaryDir work;

    // ---- 1. The first run, as scripts/run makes it: a password file, the embedded default.
    {
        const QString answers = work.filePath(QStringLiteral("svar.txt"));
        testenv::writeFile(answers, QStringLiteral("sysdba=%1\nuser=adm\npassword=%2\nname=Anna Admin\n")
                                        .arg(kSysDba, kAdminPassword).toUtf8());
        QString printed;
        QTextStream out(&printed);
        // The password file is read through a function given to the first run, in place of
        // questions to a user. What the run prints is kept in a text, so the next check can see
        // that the SYSDBA password is not in it.
        ASSERT_TRUE(app::runFirstRun(platform::dataDirectory(), [&] { return app::readPasswordFile(answers); }, out));
        EXPECT_FALSE(printed.contains(kSysDba));
    }
    // Exactly one company is expected, so the query for its GUID below needs no condition.
    ASSERT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM companies")).toInt(), 1);
    const QString guid = registry(QStringLiteral("SELECT guid FROM companies")).toString();
    const Supplier lev = demoSupplier();
    ASSERT_FALSE(lev.levnr.isEmpty());

    // ---- 1-3. The administrator: navigation, users, a coding template.
    runProgram(kAdmin, [&] {
        nm::TMainForm& w = window();
        shot(QStringLiteral("01-huvudfonster"));
        for (const char* caption : {"Mina fakturor", "Attestera", "Fakturaflöde", "Ej registrerade", "Alla fakturor", "Inställningar"})
            EXPECT_NE(node(QString::fromUtf8(caption)), nullptr) << caption;
        EXPECT_EQ(w.pCompanyName->text().contains(QStringLiteral("Demo AB")), true) << w.pCompanyName->text().toStdString();

        // 2. Inställningar → Användare: three users, then Spara.
        drive::whenShown<norvika::admin::TControlPanelForm>([&](norvika::admin::TControlPanelForm* settings) {
            clickButton(settings, QStringLiteral("Användare"));
            settle();
            shot(QStringLiteral("02-installningar-anvandare"));
            struct NewUser {
                QString id, name, limit;
            };
            // The second limit is typed with a blank between the groups, as a Swedish user writes
            // it, and must be stored as 50000. The third is lower than the amount of the first
            // invoice, on which the refusal further down depends.
            const NewUser users[] = {{kGodk, QStringLiteral("Greta Godkänd"), QStringLiteral("0")},
                                     {kAtte, QStringLiteral("Adam Attest"), QStringLiteral("50 000")},
                                     {kLiten, QStringLiteral("Lisa Liten"), QStringLiteral("500")}};
            bool sysdbaAsked = false;
            for (const NewUser& u : users) {
                // The password dialog comes once, when the first login is to be created. Until it
                // has been seen, a handler is set before each user; afterwards none is, so a
                // second question would be left unanswered.
                if (!sysdbaAsked) {
                    drive::whenShown<norvika::data::TSYSDBALoginForm>([&](norvika::data::TSYSDBALoginForm* d) {
                        sysdbaAsked = true;
                        typeInto(fieldBy(d, QStringLiteral("Lösenord:")), kSysDba, Qt::Key_unknown);
                        clickButton(d, QStringLiteral("OK"));
                    });
                }
                drive::whenShown<norvika::admin::TUserNewForm>([&](norvika::admin::TUserNewForm* d) {
                    // What a new user may do until told otherwise.
                    if (&u == &users[0])
                        shot(QStringLiteral("03-ny-anvandare"));
                    typeInto(fieldBy(d, QStringLiteral("Id:")), u.id);
                    typeInto(fieldBy(d, QStringLiteral("Namn:")), u.name);
                    typeInto(fieldBy(d, QStringLiteral("Attesträtt (SEK):")), u.limit);
                    typeInto(fieldBy(d, QStringLiteral("Nytt lösenord:")), passwordOf(u.id));
                    typeInto(fieldBy(d, QStringLiteral("Bekräfta lösenord:")), passwordOf(u.id));
                    clickButton(d, QStringLiteral("Ok"));
                });
                clickButton(settings, QStringLiteral("Ny"));
                settle();
            }
            EXPECT_TRUE(sysdbaAsked) << "the logins need the SYSDBA password";
            clickButton(settings, QStringLiteral("Spara"));
            settle();
            for (const NewUser& u : users) {
                // A user is stored in three places: the login in the system database, the right to
                // this company there too, and a row with the name in the company's own database.
                EXPECT_EQ(registry(QStringLiteral("SELECT COUNT(*) FROM users WHERE typ = 0 AND userid = ?"), {u.id}).toInt(), 1)
                    << u.id.toStdString();
                EXPECT_EQ(registry(QStringLiteral("SELECT aktiv FROM usersettings WHERE userid = ? AND guid = ?"), {u.id, guid}).toString(),
                          QStringLiteral("J"))
                    << u.id.toStdString();
                EXPECT_EQ(company(QStringLiteral("SELECT namn FROM users WHERE userid = ?"), {u.id}).toString(), u.name);
            }
            EXPECT_DOUBLE_EQ(company(QStringLiteral("SELECT attestbelopp FROM users WHERE userid = ?"), {kAtte}).toDouble(), 50000.0);

            // 3. Mallar: a template of two rows typed with Enter after "Formel"; Ok, then Spara.
            clickButton(settings, QStringLiteral("Mallar"));
            settle();
            drive::whenShown<norvika::admin::TEditMallForm>([&](norvika::admin::TEditMallForm* editor) {
                typeInto(fieldBy(editor, QStringLiteral("Namn:")), QStringLiteral("Kontor och frakt"));
                QAbstractItemView* rows = editor->cxgRader->view();
                drive::click(rows);
                settle();
                // Eight cells typed in reading order, four to a row: account, two blanks that
                // Enter passes, and the formula. Enter after the fourth opens the second row. The
                // formulas share out the whole net amount: of 1000, 4/5 is 800 and 1/5 is 200.
                const QStringList cells{QStringLiteral("4010"), QString(), QString(), QStringLiteral("{netto}*4/5"),
                                        QStringLiteral("5410"), QString(), QString(), QStringLiteral("{netto}/5")};
                for (const QString& text : cells) {
                    ASSERT_NE(QApplication::focusWidget(), nullptr);
                    drive::typeOnKeyboard(text);
                    drive::press(Qt::Key_Return);
                    settle(0);
                }
                shot(QStringLiteral("04-konteringsmall"));
                // Set up just before "Ok" so that it catches a complaint about the template. None
                // is expected, and an unexpected box is answered instead of stopping the walk.
                AnsweringBoxes boxes;
                clickButton(editor, QStringLiteral("Ok"));
                EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
            });
            clickButton(settings, QStringLiteral("Ny"));
            settle();
            clickButton(settings, QStringLiteral("Spara"));
            settle();
            EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning = 'Kontor och frakt'")).toInt(), 1);
            EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM mallrader r JOIN mallar m ON m.nummer = r.mall"
                                             " WHERE m.benamning = 'Kontor och frakt'"))
                          .toInt(),
                      2);
            // One text of all rows in the order of their numbers, so a single comparison checks
            // the accounts, their formulas and the order. The inner query sorts, as LIST takes the
            // rows in the order they come.
            EXPECT_EQ(company(QStringLiteral("SELECT LIST(TRIM(r.konto) || ' ' || TRIM(r.formel), '|') FROM"
                                             " (SELECT r.konto, r.formel FROM mallrader r JOIN mallar m ON m.nummer = r.mall"
                                             " WHERE m.benamning = 'Kontor och frakt' ORDER BY r.radnummer) r"))
                          .toString(),
                      QStringLiteral("4010 {netto}*4/5|5410 {netto}/5"));
            // Ends the settings window, and with it the click on the node that opened it.
            drive::click(settings->bStang);
        });
        clickNode(QStringLiteral("Inställningar"));
        settle();
    });
    if (HasFailure())
        return;

    // 2. Each new user logs in through the login dialog.
    for (const QString& user : {kGodk, kAtte, kLiten})
        runProgram(user, [&] { EXPECT_NE(node(QStringLiteral("Attestera")), nullptr); });

    if (HasFailure())
        return;

    // ---- 4. Capture: two sample invoices as PDF files, one with a payment QR code.
    const QDate idag = QDate::currentDate();
    // The fields come back as checks on the card: iref as the invoice number, ddt as the due date,
    // due as the amount and vat as the VAT. The net is 1250 - 250 = 1000, the amount the coding
    // rows must add up to. acc is the bankgiro, from which the card finds the supplier.
    const QString qr = QStringLiteral(R"({"uqr":1,"tp":1,"iref":"F-1001","idt":"%1","ddt":"%2","due":"1250.00","vat":"250.00","cur":"SEK","acc":"%3"})")
                           .arg(idag.addDays(-2).toString(QStringLiteral("yyyyMMdd")), idag.addDays(28).toString(QStringLiteral("yyyyMMdd")), lev.bankgiro);
    // Two folders for the two ways in: the first holds just the invoice with the code, so the
    // import of the folder must count 1; the second is for the file dialog of the scan window.
    QDir(work.path()).mkpath(QStringLiteral("inkorg"));
    QDir(work.path()).mkpath(QStringLiteral("skannat"));
    const QString inbox = work.filePath(QStringLiteral("inkorg"));
    const QString scanned = work.filePath(QStringLiteral("skannat"));
    writeInvoicePdf(QDir(inbox).filePath(QStringLiteral("faktura-qr.pdf")), lev.namn + QStringLiteral(" — Faktura F-1001"), qr);
    writeInvoicePdf(QDir(scanned).filePath(QStringLiteral("faktura-2.pdf")), lev.namn + QStringLiteral(" — Faktura F-1002"), QString());
    writeInvoicePdf(QDir(scanned).filePath(QStringLiteral("bilaga.pdf")), QStringLiteral("Bilaga till F-1002"), QString());
    // A file that is no picture, to show that the file dialog's filter leaves it out.
    testenv::writeFile(QDir(scanned).filePath(QStringLiteral("läsmig.txt")), "ingen bild");

    // The running numbers of the two invoices, set in this run and used by all the later ones.
    // They stay 0 if the registration does not get that far.
    int nrA = 0;
    int nrB = 0;
    runProgram(kAdmin, [&] {
        nm::TMainForm& w = window();
        clickNode(QStringLiteral("Ej registrerade"));
        auto* nya = shownForm<norvika::lists::TNyaForm>();
        ASSERT_NE(nya, nullptr);
        // "Nya": the folder of new invoices is asked for with a folder dialog, and "Ja" imports
        // what it holds.
        bool folderDialog = false;
        // One click on "Nya" leads through a folder dialog, the question of the import and a
        // message box. The handlers for the first two are armed here, and the box is answered by
        // keepFiles around the click.
        drive::whenShown<QFileDialog>([&](QFileDialog* d) {
            folderDialog = d->fileMode() == QFileDialog::Directory;
            shot(QStringLiteral("05-valj-mapp"));
            drive::chooseFiles(d, work.path(), {inbox});
        });
        QString question;
        drive::whenShown<norvika::capture::TImporteraBilderDialogForm>([&](norvika::capture::TImporteraBilderDialogForm* d) {
            question = d->lMeddelande->text();
            clickButton(d, QStringLiteral("Ja"));
        });
        {
            // Answers "no" to the question of deleting the files that were read. The block limits
            // it to this one click.
            AnsweringBoxes keepFiles(shared::mbNo);
            clickButton(nya, QStringLiteral("Nya"));
            settle(200);
            EXPECT_TRUE(keepFiles.texts.contains(QStringLiteral("Radera inlästa filer?"))) << keepFiles.texts.join(u'|').toStdString();
        }
        EXPECT_TRUE(folderDialog) << "a folder is chosen in a folder dialog";
        EXPECT_EQ(question, QStringLiteral("Importera 1 bilder?"));
        EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE status = 'psNew'")).toInt(), 1);

        // Shift+"Nya": the scan window, where "Importera..." chooses files in the file dialog and
        // SANE's test scanner scans a page.
        QStringList filters;
        // Filled while the dialogs are open and checked after they have closed, as a failed check
        // inside would leave them standing.
        QStringList listed;
        drive::whenShown<norvika::capture::TSkannaForm>([&](norvika::capture::TSkannaForm* scan) {
            drive::whenShown<QFileDialog>([&](QFileDialog* files) {
                filters = files->nameFilters();
                files->setDirectory(scanned);
                listed = drive::listedFiles(files);
                shot(QStringLiteral("06-valj-filer"));
                drive::chooseFiles(files, scanned, {QStringLiteral("faktura-2.pdf"), QStringLiteral("bilaga.pdf")});
            });
            {
                // Covers the whole import, as the click returns first when the file dialog has
                // closed and the question of deleting the files is answered.
                AnsweringBoxes keepFiles(shared::mbNo);
                clickButton(scan, QStringLiteral("Importera..."));
                settle();
            }
            EXPECT_EQ(scan->Strip.Count(), 2);
            auto* scanners = scan->findChild<QComboBox*>(QStringLiteral("cbScanners"));
            ASSERT_NE(scanners, nullptr);
            int device = -1;
            // The scanner is found by "test" in its name, since other devices of the machine may
            // stand before it. The loop stops at the first match.
            for (int i = 0; i < scanners->count() && device < 0; ++i)
                if (scanners->itemText(i).contains(QStringLiteral("test"), Qt::CaseInsensitive))
                    device = i;
            if (device >= 0) {
                scanners->setCurrentIndex(device);
                // One side, without the scanner's own dialog.
                for (const char* box : {"Arkmatare", "Duplex", "Visa dialog"})
                    if (auto* b = drive::byText<QAbstractButton>(scan, QString::fromUtf8(box)); b && b->isChecked() && b->isEnabled())
                        drive::click(b);
                clickButton(scan, QStringLiteral("Skanna"));
                settle();
                // Two imported files of one page and one scanned side make 3.
                EXPECT_EQ(scan->Strip.Count(), 3) << "the scanned page joins the strip";
            } else {
                ADD_FAILURE() << "SANE's test scanner is not offered";
            }
            shot(QStringLiteral("07-skanna"));
            clickButton(scan, QStringLiteral("Spara"));
            settle();
            clickButton(scan, QStringLiteral("Stäng"));
        });
        // clickButton has no place for a modifier key, so the click is sent directly with Shift
        // held down.
        QTest::mouseClick(button(nya, QStringLiteral("Nya")), Qt::LeftButton, Qt::ShiftModifier);
        settle(200);
        ASSERT_FALSE(filters.isEmpty());
        EXPECT_TRUE(filters.constFirst().startsWith(QStringLiteral("Alla bilder (")) && filters.constFirst().contains(QStringLiteral("*.pdf")))
            << filters.join(u'|').toStdString();
        EXPECT_EQ(listed, (QStringList{QStringLiteral("bilaga.pdf"), QStringLiteral("faktura-2.pdf")}));
        // One picture from the folder import and three from the scan window. The node in the
        // navigation must show the same number.
        EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE status = 'psNew'")).toInt(), 4);
        EXPECT_TRUE(nodeText(QStringLiteral("Ej registrerade")).endsWith(QStringLiteral("(4)"))) << nodeText(QStringLiteral("Ej registrerade")).toStdString();
        shot(QStringLiteral("08-ej-registrerade"));

        // ---- 5. Registration. The QR invoice first: its code fills the head without a word.
        const qint64 qrPicture = company(QStringLiteral("SELECT MIN(systemnr) FROM bilder WHERE status = 'psNew'")).toLongLong();
        pickThumbnails(nya->EnMView, nya->Bilder, {qrPicture});
        norvika::invoice::TFrameKontering* frame = nya->FrameKontering1;
        {
            AnsweringBoxes boxes;
            clickButton(nya, QStringLiteral("Registrera"));
            settle(300);
            // The card opens with the values of the code. A box at this point would mean that the
            // reading of the code or the lookup of the supplier had something to ask.
            EXPECT_TRUE(boxes.texts.isEmpty()) << "boxes before the user did anything: " << boxes.texts.join(u'|').toStdString();
        }
        EXPECT_EQ(qobject_cast<QLineEdit*>(fieldBy(frame, QStringLiteral("Levnr:")))->text(), lev.levnr);
        EXPECT_EQ(qobject_cast<QLineEdit*>(fieldBy(frame, QStringLiteral("Faktura Nr:")))->text(), QStringLiteral("F-1001"));
        // The group separator is a no-break space, so it is written out here; an ordinary blank
        // would not match.
        EXPECT_EQ(qobject_cast<QLineEdit*>(fieldBy(frame, QStringLiteral("Faktura Belopp:")))->text(), QStringLiteral("1\u00A0250,00"));
        EXPECT_EQ(qobject_cast<QLineEdit*>(fieldBy(frame, QStringLiteral("Varav moms:")))->text(), QStringLiteral("250,00"));
        EXPECT_EQ(qobject_cast<QDateEdit*>(fieldBy(frame, QStringLiteral("Förfallodatum:")))->date(), idag.addDays(28));
        EXPECT_FALSE(window().pLeftControl->isVisible()) << "the navigation gives way to the card";
        shot(QStringLiteral("09-registrering-qr"));

        // The rows: entering the grid codes the net amount on the supplier's account; the user
        // makes it 700 (Tab through the blank "Kredit" leaves it so), Tab goes on to a new row,
        // which takes 4010 and the rest with the keypad plus.
        grid::DataGrid* rows = frame->cxgKontering;
        // Entering the grid is what creates the first row, with the net of 1250 - 250 = 1000 on
        // the supplier's account.
        drive::click(rows->view()->viewport());
        settle(200);
        ASSERT_EQ(rowCount(rows), 1);
        clickCell(rows, 0, QStringLiteral("DEBET"));
        drive::typeOnKeyboard(QStringLiteral("700"));   // the first key opens the cell's editor
        drive::press(Qt::Key_Tab);   // to "Kredit", blank
        settle(0);
        drive::press(Qt::Key_Tab);   // on to a new row
        settle(100);
        ASSERT_EQ(rowCount(rows), 2) << "Tab from the last cell starts a new row";
        EXPECT_EQ(cellText(rows, 0, QStringLiteral("BELOPP")), QStringLiteral("700,00"));
        EXPECT_EQ(cellText(rows, 0, QStringLiteral("DEBET")), QStringLiteral("700,00"));
        drive::typeOnKeyboard(QStringLiteral("4010"));
        drive::press(Qt::Key_Tab);
        settle(0);
        // The keypad plus fills the row with what is left to code: 1000 - 700 = 300. The key must
        // carry the keypad modifier to be told from a plus sign in the text.
        drive::press(Qt::Key_Plus, Qt::KeypadModifier);
        settle(0);
        EXPECT_EQ(cellText(rows, 1, QStringLiteral("DEBET")), QStringLiteral("300,00"));

        // The approvers by their ids, each with Enter.
        typeInto(fieldBy(frame, QStringLiteral("Godkänna:")), kGodk, Qt::Key_Return);
        typeInto(fieldBy(frame, QStringLiteral("Attest:")), kAtte, Qt::Key_Return);
        // The field puts semicolons between the ids it holds, so they are taken away before the
        // comparison.
        EXPECT_EQ(qobject_cast<QLineEdit*>(fieldBy(frame, QStringLiteral("Godkänna:")))->text().remove(u';'), kGodk);
        EXPECT_EQ(qobject_cast<QLineEdit*>(fieldBy(frame, QStringLiteral("Attest:")))->text().remove(u';'), kAtte);
        shot(QStringLiteral("10-registrering-rader"));

        // Spara: a number, and with pictures left the picker for the next invoice at once.
        const QList<qint64> rest{qrPicture + 1, qrPicture + 2, qrPicture + 3};
        // The picker opens while the click on "Spara" is still at work, so its handler must stand
        // ready before that click. The three pages chosen here become the second invoice.
        drive::whenShown<norvika::capture::TAddBildForm>([&](norvika::capture::TAddBildForm* picker) {
            pickThumbnails(picker->EnAddMView, picker->Strip, rest);
            shot(QStringLiteral("11-valj-sidor"));
            clickButton(picker, QStringLiteral("OK"));
        });
        {
            AnsweringBoxes boxes;
            clickButton(nya->pKonteringPanel, QStringLiteral("Spara"));
            settle(300);
            // The newest invoice has the highest number. It is read after the save, and the
            // message shown to the user must name the same one.
            nrA = company(QStringLiteral("SELECT MAX(systemnr) FROM levfakturor")).toInt();
            EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Fakturan har fått löpnummer %1!").arg(nrA)});
        }
        ASSERT_GT(nrA, 0);
        EXPECT_EQ(company(QStringLiteral("SELECT status FROM levfakturor WHERE systemnr = ?"), {nrA}).toString().trimmed(), QStringLiteral("psReceived"));
        EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ?"), {nrA}).toInt(), 2);
        EXPECT_DOUBLE_EQ(company(QStringLiteral("SELECT SUM(belopp) FROM levtransar WHERE fakturasystem = ?"), {nrA}).toDouble(), 1000.0);
        // A named approver is a row in attest with a type from 1001: 1001 for the one who
        // approves, 1002 for the one who attests. When GODK approves later, a row of type 1 is
        // found for the same invoice.
        EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 1001 AND userid = ?"), {nrA, kGodk}).toInt(), 1);
        EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 1002 AND userid = ?"), {nrA, kAtte}).toInt(), 1);

        // The next invoice's card is ready for work.
        ASSERT_FALSE(nya->VisarBilder());
        EXPECT_EQ(nya->Sidor.Count(), 3);
        for (const char* action : {"Spara", "Avbryt"})
            EXPECT_TRUE(button(nya->pKonteringPanel, QString::fromUtf8(action))->isEnabled()) << action;

        // By hand, with the user's mistakes on the way. Enter walks the head in the order of its fields.
        QLineEdit* levnr = qobject_cast<QLineEdit*>(fieldBy(frame, QStringLiteral("Levnr:")));
        {
            AnsweringBoxes boxes;
            // A supplier number that does not exist is refused when Enter leaves the field.
            // typeInto selects the text first, so the right number then replaces the wrong one.
            typeInto(levnr, QStringLiteral("X999"), Qt::Key_Return);
            EXPECT_TRUE(boxes.texts.contains(QStringLiteral("Felaktigt leverantörsnummer!"))) << boxes.texts.join(u'|').toStdString();
        }
        typeInto(levnr, lev.levnr, Qt::Key_Return);
        EXPECT_TRUE(focused(fieldBy(frame, QStringLiteral("Faktura Nr:")))) << focusName();
        {
            AnsweringBoxes boxes;
            // The number of the first invoice, from the same supplier, must be refused as a
            // duplicate. It is typed where the focus is, which also shows that Enter led to this
            // field.
            typeInto(QApplication::focusWidget(), QStringLiteral("F-1001"), Qt::Key_Return);
            EXPECT_TRUE(boxes.texts.contains(QStringLiteral("Finns redan faktura med angivet nummer i VEBRO Norvika!")))
                << boxes.texts.join(u'|').toStdString();
        }
        typeInto(fieldBy(frame, QStringLiteral("Faktura Nr:")), QStringLiteral("F-1002"), Qt::Key_Return);
        EXPECT_TRUE(focused(fieldBy(frame, QStringLiteral("OCR:")))) << focusName();
        // The OCR number is left blank here and may be passed with Enter; a number is added to the
        // saved invoice in the next run.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle(0);
        EXPECT_TRUE(focused(fieldBy(frame, QStringLiteral("Fakturadatum:")))) << focusName() << "Enter after OCR goes to the invoice date";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle(0);
        EXPECT_TRUE(focused(fieldBy(frame, QStringLiteral("Förfallodatum:")))) << focusName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle(0);
        QLineEdit* belopp = qobject_cast<QLineEdit*>(fieldBy(frame, QStringLiteral("Faktura Belopp:")));
        EXPECT_TRUE(focused(belopp)) << focusName();
        {
            AnsweringBoxes boxes;
            typeInto(belopp, QStringLiteral("12a"), Qt::Key_Return);
            // The number of boxes is checked and not their text: one message for the wrong amount,
            // and no second one from leaving the field.
            EXPECT_EQ(boxes.texts.size(), 1) << "letters in an amount are refused with a message";
        }
        typeInto(belopp, QStringLiteral("700"), Qt::Key_Return);
        // The VAT is worked out from the amount including it: at 25 percent it is a fifth of the
        // total, 700 / 5 = 140, which leaves 560 net.
        EXPECT_EQ(qobject_cast<QLineEdit*>(fieldBy(frame, QStringLiteral("Varav moms:")))->text(), QStringLiteral("140,00"));
        // Entering the grid makes the one row for the net amount. It is left as it is, so this
        // invoice is saved with the proposed coding.
        drive::click(rows->view()->viewport());
        settle(200);
        EXPECT_EQ(rowCount(rows), 1);
        typeInto(fieldBy(frame, QStringLiteral("Godkänna:")), kGodk, Qt::Key_Return);
        typeInto(fieldBy(frame, QStringLiteral("Attest:")), kAtte, Qt::Key_Return);
        shot(QStringLiteral("12-registrering-hand"));
        {
            AnsweringBoxes boxes;
            clickButton(nya->pKonteringPanel, QStringLiteral("Spara"));
            settle(300);
            nrB = company(QStringLiteral("SELECT MAX(systemnr) FROM levfakturor")).toInt();
            EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Fakturan har fått löpnummer %1!").arg(nrB)});
        }
        // The refused supplier, the duplicate and the wrong amount all came before the save, and
        // none of them may have used up a number.
        EXPECT_EQ(nrB, nrA + 1) << "no number is lost on the way";
        // The three pages went to this invoice, so no picture is left to register and no picker
        // opens this time.
        EXPECT_TRUE(nya->VisarBilder()) << "no pictures left: the thumbnails again";
        EXPECT_TRUE(window().pLeftControl->isVisible());
        EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE status = 'psNew'")).toInt(), 0);
    });
    if (HasFailure())
        return;

    // A change saved a second time, and a note on the saved invoice, from "Alla fakturor".
    runProgram(kAdmin, [&] {
        clickNode(QStringLiteral("Alla fakturor"));
        auto* alla = shownForm<norvika::lists::TMottagnaForm>();
        openFromList(alla, nrB);
        norvika::invoice::TFrameKontering* frame = alla->FrameKontering1;
        EXPECT_FALSE(window().pLeftControl->isVisible());
        // The last digit fits the mod 10 check that Swedish OCR numbers use: with every second
        // digit doubled from the right, the digits add up to 50.
        typeInto(fieldBy(frame, QStringLiteral("OCR:")), QStringLiteral("1234567897"), Qt::Key_Return);
        {
            AnsweringBoxes boxes;
            clickButton(alla->pKonteringPanel, QStringLiteral("Spara"));
            settle(200);
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
        }
        EXPECT_EQ(company(QStringLiteral("SELECT ocr FROM levfakturor WHERE systemnr = ?"), {nrB}).toString().trimmed(), QStringLiteral("1234567897"));
        // Saving an invoice again must change its row. A higher number here would mean that a
        // second invoice had been made.
        EXPECT_EQ(company(QStringLiteral("SELECT MAX(systemnr) FROM levfakturor")).toInt(), nrB);

        frame->pcKontering->setCurrentIndex(1);
        drive::whenShown<norvika::invoice::TNoteringForm>([&](norvika::invoice::TNoteringForm* d) {
            typeInto(fieldBy(d, QStringLiteral("Ärende:")), QStringLiteral("Bilaga"), Qt::Key_unknown);
            // The body of the note is found by its object name and not by a label. The keys then
            // go to the widget that really has the focus.
            d->findChild<QWidget*>(QStringLiteral("mBody"))->setFocus();
            drive::keys(QApplication::focusWidget(), QStringLiteral("Bilagan hör till F-1002."));
            clickButton(d, QStringLiteral("Ok"));
        });
        clickButton(frame, QStringLiteral("Ny notering"));
        settle();
        EXPECT_TRUE(button(alla->pKonteringPanel, QStringLiteral("Spara"))->isEnabled()) << "a note is a change to save";
        shot(QStringLiteral("13-notering"));
        // The note form's "Ok" puts the note on the card; it reaches the database with this save.
        clickButton(alla->pKonteringPanel, QStringLiteral("Spara"));
        settle(200);
        EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM noteringar WHERE fakturasys = ?"), {nrB}).toInt(), 1);
        clickButton(alla->pKonteringPanel, QStringLiteral("Lista"));
        settle();
        EXPECT_TRUE(window().pLeftControl->isVisible());
    });
    if (HasFailure())
        return;

    // ---- 6. Approval: GODK approves, LITEN's limit is too low, ATTE attests.
    runProgram(kGodk, [&] {
        // Both invoices name GODK as approver, and neither has been approved yet.
        EXPECT_TRUE(nodeText(QStringLiteral("Attestera")).endsWith(QStringLiteral("(2)"))) << nodeText(QStringLiteral("Attestera")).toStdString();
        clickNode(QStringLiteral("Attestera"));
        auto* list = shownForm<norvika::lists::TMottagnaForm>();
        openFromList(list, nrA);
        shot(QStringLiteral("14-godkanna"));
        // The button is found by its name because its text depends on what the user is to do:
        // "Godkänna" for GODK here, "Attestera" for ATTE below.
        QAbstractButton* approve = drive::byName<QAbstractButton>(list, QStringLiteral("bGodkanna"));
        ASSERT_NE(approve, nullptr);
        EXPECT_EQ(drive::shown(approve->text()), QStringLiteral("Godkänna"));
        EXPECT_TRUE(approve->isEnabled());
        drive::click(approve);
        settle(200);
        // The first of two steps: the status goes from psReceived to psGodkand by the approval and
        // to psReady by ATTE's attest.
        EXPECT_EQ(company(QStringLiteral("SELECT status FROM levfakturor WHERE systemnr = ?"), {nrA}).toString().trimmed(), QStringLiteral("psGodkand"));
        EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 1 AND userid = ?"), {nrA, kGodk}).toInt(), 1);
    });
    runProgram(kLiten, [&] {
        // LITEN is not named on the invoice, so the walk goes through the list of all invoices and
        // not the one of those to attest.
        clickNode(QStringLiteral("Alla fakturor"));
        auto* list = shownForm<norvika::lists::TMottagnaForm>();
        openFromList(list, nrA);
        QAbstractButton* approve = drive::byName<QAbstractButton>(list, QStringLiteral("bGodkanna"));
        ASSERT_NE(approve, nullptr);
        AnsweringBoxes boxes;
        drive::click(approve);
        settle(200);
        // The limit of 500 is below the invoice's amount, so the click ends in a message. The
        // blank at the start belongs to the program's text. The check after it makes sure that the
        // refused attempt left no row.
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral(" %1 har bara rätt att attestera belopp uppt till %2!").arg(kLiten, QStringLiteral("500,00"))});
        EXPECT_EQ(company(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND userid = ?"), {nrA, kLiten}).toInt(), 0);
    });
    runProgram(kAtte, [&] {
        clickNode(QStringLiteral("Attestera"));
        auto* list = shownForm<norvika::lists::TMottagnaForm>();
        openFromList(list, nrA);
        QAbstractButton* approve = drive::byName<QAbstractButton>(list, QStringLiteral("bGodkanna"));
        ASSERT_NE(approve, nullptr);
        EXPECT_EQ(drive::shown(approve->text()), QStringLiteral("Attestera"));
        drive::click(approve);
        settle(200);
        EXPECT_EQ(company(QStringLiteral("SELECT status FROM levfakturor WHERE systemnr = ?"), {nrA}).toString().trimmed(), QStringLiteral("psReady"));
        // Nothing is left to attest: the list, empty, takes the card's place.
        EXPECT_FALSE(list->KortVisas());
        EXPECT_TRUE(window().pLeftControl->isVisible());
        EXPECT_TRUE(nodeText(QStringLiteral("Attesterat")).endsWith(QStringLiteral("(1)"))) << nodeText(QStringLiteral("Attesterat")).toStdString();
        // "Spårning" of the attested invoice: both approvals with valid seals.
        clickNode(QStringLiteral("Attesterat"));
        // The list is looked up again, as the other node may show another form than the one used
        // above.
        list = shownForm<norvika::lists::TMottagnaForm>();
        openFromList(list, nrA);
        clickTab(list, QStringLiteral("Spårning"));
        grid::DataGrid* log = list->FrameKontering1->cxgAttest;
        int valid = 0;
        for (int r = 0; r < rowCount(log); ++r) {
            const QString typ = cellText(log, r, QStringLiteral("typnamn"));
            // Picture 1 in the column IsOk marks a row whose seal is valid. Rows without it are
            // allowed as long as they are not GODK's or ATTE's, so the log may hold other events.
            // Together the two must give 2.
            if (log->view()->model()->index(r, columnOf(log, QStringLiteral("IsOk"))).data(grid::GridModel::ImageIndexRole).toInt() == 1)
                ++valid;
            else
                EXPECT_FALSE(cellText(log, r, QStringLiteral("USERID")) == kGodk || cellText(log, r, QStringLiteral("USERID")) == kAtte) << typ.toStdString();
        }
        EXPECT_EQ(valid, 2);
        shot(QStringLiteral("15-sparning"));
        clickButton(list->pKonteringPanel, QStringLiteral("Lista"));
        settle();
    });
    if (HasFailure())
        return;

    // ---- 8. Lists: each list by state shows the invoices where their states put them; the
    // list is saved as Excel with the rows shown.
    runProgram(kAdmin, [&] {
        const struct {
            const char* node;
            // The numbers each list must show; the check below also requires that the other number
            // is absent. The second invoice is not approved, so it stands among all invoices but
            // not under "Attesterat". ADM is no approver of either, so the last list is empty.
            QList<int> shown;
        } lists[] = {{"Attesterat", {nrA}}, {"Alla fakturor", {nrA, nrB}}, {"Attestera", {}}};
        for (const auto& l : lists) {
            clickNode(QString::fromUtf8(l.node));
            auto* list = shownForm<norvika::lists::TMottagnaForm>();
            ASSERT_NE(list, nullptr) << l.node;
            for (int nr : {nrA, nrB})
                EXPECT_EQ(rowOfInvoice(list->cxgLista, nr) >= 0, l.shown.contains(nr)) << l.node << " " << nr;
        }
        clickNode(QStringLiteral("Alla fakturor"));
        auto* alla = shownForm<norvika::lists::TMottagnaForm>();
        ASSERT_NE(alla, nullptr);
        shot(QStringLiteral("16-alla-fakturor"));
        const QString excel = work.filePath(QStringLiteral("fakturor.xlsx"));
        // Three steps inside one another: the context menu, its entry, and the file dialog the
        // entry opens. The menu's handler is armed before the event is sent, the dialog's before
        // the entry is clicked.
        drive::whenShown<QMenu>([&](QMenu* menu) {
            for (QAction* a : menu->actions())
                if (drive::shown(a->text()) == QStringLiteral("Spara som Excel...")) {
                    drive::whenShown<QFileDialog>([&](QFileDialog* d) {
                        // The name of the input line in Qt's own file dialog. The full path is set
                        // in it, so the folder the dialog stands in does not matter.
                        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(excel);
                        QTest::keyClick(d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
                    });
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                    return;
                }
            ADD_FAILURE() << "ingen \"Spara som Excel...\"";
            // Without an entry to click, the menu must still be closed, or its event loop would go
            // on and the test would hang.
            menu->close();
        });
        QAbstractItemView* v = alla->cxgLista->view();
        // The right mouse button's context menu.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, v->visualRect(v->model()->index(0, 1)).center());
        // A simulated click of the right button does not produce this event, so it is sent to the
        // view directly, at a cell of the first row. sendEvent returns when the event is handled,
        // which is why it may lie on the stack.
        QApplication::sendEvent(v->viewport(), &menuEvent);
        settle(300);
        ASSERT_TRUE(QFileInfo::exists(excel));
        // The workbook is a package of XML files; the texts of its first sheet are enough to see
        // that both invoices were saved.
        const QStringList texts = xlsxtest::cellTexts(xlsxtest::packageMember(excel, "xl/worksheets/sheet1.xml"));
        EXPECT_TRUE(texts.contains(QStringLiteral("F-1001")) && texts.contains(QStringLiteral("F-1002"))) << texts.join(u'|').toStdString();
    });
    if (HasFailure())
        return;

    // ---- 9. The viewer, on the link file the program writes for the attested invoice: its page,
    // its number, no document number yet (it has not been transferred), both seals valid.
    const QString links = work.filePath(QStringLiteral("länkfiler"));
    QDir().mkpath(links);
    QString link;
    runProgram(kAdmin, [&] {
        // The connector belongs to the data module of a logged-in program, so the link is written
        // inside a run of its own.
        norvika::erp::TErpSys* erp = norvika::data::vbnData->ErpSystem;
        ASSERT_NE(erp, nullptr);
        erp->DocumentPath = links;
        link = erp->CreateVbsvFile(QString(), nrA);
    });
    ASSERT_TRUE(QFileInfo::exists(link)) << link.toStdString();
    {
        // The viewer runs in this process with a data module of its own. The main program's run
        // has ended, so the login comes from what that run stored.
        norvika::viewer::TDataNv data;
        norvika::viewer::TMainForm viewer(data);
        // Before an invoice is read the numbers are blank; the version has a row of its own.
        EXPECT_TRUE(viewer.lDokNr->text().isEmpty()) << viewer.lDokNr->text().toStdString();
        EXPECT_TRUE(viewer.lVersion->text().startsWith(QStringLiteral("Version "))) << viewer.lVersion->text().toStdString();
        // The link is split at blanks as a command line would do it, and the viewer joins the
        // parts again.
        viewer.Arguments = link.split(QLatin1Char(' '));
        bool shown = false;
        viewer.FirstPageShown = [&] { shown = true; };
        AnsweringBoxes boxes;
        viewer.show();
        // Ends at the first page, at a message box or after 60 seconds. The check that follows
        // tells the first case from the two others.
        for (QDeadlineTimer deadline(60000); !shown && boxes.texts.isEmpty() && !deadline.hasExpired();)
            settle(20);
        ASSERT_TRUE(shown && boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
        EXPECT_TRUE(viewer.windowTitle().startsWith(QStringLiteral("Vebro Norvika Viewer - ") + lev.namn)) << viewer.windowTitle().toStdString();
        EXPECT_EQ(viewer.lSystemNr->text(), QString::number(nrA));
        EXPECT_TRUE(viewer.lDokNr->text().isEmpty()) << "not transferred: " << viewer.lDokNr->text().toStdString();
        EXPECT_EQ(viewer.lLevNamn->text(), lev.namn);
        // The two labels may have different parents, so their positions are compared in the
        // window's coordinates.
        EXPECT_GT(viewer.lVersion->mapTo(&viewer, QPoint()).y(), viewer.lDokNr->mapTo(&viewer, QPoint()).y());
        // The first invoice was registered with the one-page PDF alone; the three other pages
        // belong to the second.
        EXPECT_EQ(viewer.ThumbnailCount(), 1);
        shot(QStringLiteral("17-visaren"));
        clickTab(&viewer, QStringLiteral("Spårning"));
        int valid = 0;
        // Counts the valid seals in the same way as in the main program's log, so both programs
        // must agree on the two approvals.
        for (int r = 0; r < rowCount(viewer.cxgAttest); ++r)
            if (viewer.cxgAttest->view()->model()->index(r, columnOf(viewer.cxgAttest, QStringLiteral("IsOk"))).data(grid::GridModel::ImageIndexRole).toInt() == 1)
                ++valid;
        EXPECT_EQ(valid, 2);
        shot(QStringLiteral("18-visaren-sparning"));
        viewer.close();
    }
    if (HasFailure())
        return;

    // The reminder, with the login GODK's program remembered: the second invoice waits for
    // GODK's approval in Demo AB.
    runProgram(kGodk, [] {});
    EXPECT_EQ(platform::registry()->value(QStringLiteral("config/username")).toString(), kGodk);
    {
        QObject owner;
        norvika::reminder::TMainForm::Hooks hooks;
        // No notification service: the reminder's own alert window tells it.
        hooks.Notifications = new norvika::reminder::TDesktopNotifications(QDBusConnection(QStringLiteral("norvika-no-bus")), &owner);
        norvika::reminder::TData data;
        norvika::reminder::TMainForm reminder(data, hooks);
        EXPECT_TRUE(reminder.IsRunning) << reminder.LastNASError.toStdString();
        // The second invoice is the one left: the first has been approved and attested. The total
        // and the number for Demo AB are the same, as there is one company.
        EXPECT_EQ(reminder.Antal, 1);
        EXPECT_EQ(reminder.cdsForetag.Lookup(QStringLiteral("NAME"), QStringLiteral("Demo AB"), QStringLiteral("ANTAL")).toInt(), 1);
        EXPECT_EQ(reminder.AlertText(), QStringLiteral("Det finns 1 fakturor att attestera!"));
        reminder.Visa();
        settle(300);
        shot(QStringLiteral("19-paminnelsen"));
        reminder.CloseIt = true;
        reminder.close();
    }
    // Checked last, when the windows of all the runs, the viewer and the reminder have been shown.
    // Without the watch the list stays empty and the check passes.
    EXPECT_TRUE(screen.outside.isEmpty()) << screen.outside.join(QLatin1Char('\n')).toStdString();
}
