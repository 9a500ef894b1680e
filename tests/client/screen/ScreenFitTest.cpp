// The program's windows on a screen of 1280x800 with window frames, as the program body makes
// them: the main window before and after an invoice card and a supplier card have been shown
// (with the coding on either side), the settings window, the approver picker and the lookup
// popup of a card; each opens with its frame inside the screen's available area, and what the
// card shows at its edges (the page toolbar's note buttons, the approve button, the status bar)
// lies inside the window.

#include "FlowTestSupport.h"

#include "ErpConnector.h"
#include "KonteringFrame.h"
#include "LeverantorerF.h"
#include "Listor.h"
#include "LoginF.h"
#include "MainF.h"
#include "NyaF.h"
#include "PopupF.h"
#include "PropConfigFrame.h"
#include "PropEpostFrame.h"
#include "PropMallarFrame.h"
#include "PropTolkningFrame.h"
#include "PropUsersFrame.h"
#include "ProgramMain.h"
#include "ScreenFit.h"
#include "SelectUsersF.h"
#include "TestErpSys.h"
#include "ToolfsFrame.h"
#include "ViewF.h"

#include "grid/DataGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QToolButton>

#include <functional>

using norvika::main::TMainForm;
namespace nd = norvika::data;
namespace nl = norvika::lists;

namespace {

// The frame of a shown top-level window and the area it must stay in.
struct Placement {
    QRect frame;
    QRect available;
};

Placement placement(const QWidget& window)
{
    return {window.frameGeometry(), window.screen()->availableGeometry()};
}

std::string describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// A child is shown whole inside its window.
bool wholeInside(const QWidget& child)
{
    const QWidget* window = child.window();
    const QRect inWindow(child.mapTo(window, QPoint(0, 0)), child.size());
    return child.isVisible() && window->rect().contains(inWindow);
}

class ScreenFit : public flowtest::FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 800)) << "the test's screen";
        norvika::erp::RegisterErpConnectors();
        nl::RegisterLists();
        nl::RegisterNya();
        norvika::registers::RegisterRegisters();
        // The settings window's pages, as the program registers them.
        norvika::admin::RegisterPropConfig([]() -> shared::TvbSkinController* { return nullptr; });
        norvika::admin::RegisterPropUsers();
        norvika::admin::RegisterPropEpost();
        norvika::admin::RegisterPropMallar();
        norvika::admin::RegisterPropTolkning();
        session.reset();
        windowData = std::make_unique<nd::TvbnData>();
        windowData->sqlcDataSnap.setLocalDataFolder(s_install->folder());
        nd::TvbnData::SetProgramDataModule(windowData.get());
        windowCache = std::make_unique<nd::TCache>(*windowData);
        windowData->SetCache(windowCache.get());
        // An invoice of the supplier with the longest name, waiting for ANNA's approval.
        exec(QStringLiteral("UPDATE leverantorer SET namn = 'Kontorsvaror och Förbrukningsmaterial Sverige AB' WHERE levnr = 'L100'"));
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, moms, valuta, valutakurs, status, kredit,"
                            " levfaktnr) VALUES (901, 'L100', CURRENT_DATE, CURRENT_DATE + 30, 1250, 250, 'SEK', 1, 'psReceived', 'N', 'F-901')"));
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES ('ANNA', 901, 1001, CURRENT_TIMESTAMP, 'x')"));
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate) VALUES (9010, 901, '6110', 1000, 1000, 1)"));
    }
    void TearDown() override
    {
        window.reset();
        nd::TvbnData::SetProgramDataModule(nullptr);
        if (windowData)   // none when the setup stopped at the screen check
            windowData->SetCache(nullptr);
        windowCache.reset();
        windowData.reset();
        exec(QStringLiteral("UPDATE leverantorer SET namn = 'Kontorsvaror AB' WHERE levnr = 'L100'"));
        exec(QStringLiteral("DELETE FROM defaults WHERE grupp = 'config' AND id = 'visa;kontering'"));
        FlowTest::TearDown();
    }

    // The main window as the program body makes it, logged in as ANNA.
    void start()
    {
        std::unique_ptr<QObject> made = app::ProgramParts(QString()).MainForm();
        window.reset(qobject_cast<TMainForm*>(made.release()));
        ASSERT_TRUE(window);
        window->Arguments.clear();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->frmLogin->eHost->setEditText(QString());
        window->frmLogin->eUser->setText(QStringLiteral("ANNA"));
        window->frmLogin->ePassword->setText(companytest::password(QStringLiteral("ANNA")));
        ASSERT_TRUE(window->frmLogin->bOkClick()) << boxes.texts.join(u'|').toStdString();
        QApplication::processEvents();
    }

    // The main window fits the screen and keeps fitting it: its frame inside the available area,
    // its smallest size no larger than that area.
    void expectMainWindowFits(const char* when)
    {
        SCOPED_TRACE(when);
        QApplication::processEvents();
        const Placement p = placement(*window);
        EXPECT_TRUE(p.available.contains(p.frame)) << describe(p.frame);
        const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
        EXPECT_LE(smallest.width(), p.available.width()) << "the window cannot be made narrow enough";
        EXPECT_LE(smallest.height(), p.available.height());
        EXPECT_TRUE(wholeInside(*window->statusBar())) << "the status bar";
    }

    // Runs open (which shows a modal window) and checks the window that comes up; closes it.
    void expectModalFits(const std::function<void()>& open, const char* what, const QWidget* field = nullptr)
    {
        SCOPED_TRACE(what);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                modal = QApplication::activePopupWidget();
            ASSERT_TRUE(modal) << "nothing opened";
            QApplication::processEvents();
            seen = true;
            const Placement p = placement(*modal);
            EXPECT_TRUE(p.available.contains(p.frame)) << describe(p.frame);
            if (field)
                EXPECT_FALSE(p.frame.intersects(QRect(field->mapToGlobal(QPoint(0, 0)), field->size())))
                    << "the window covers the field it drops down from: " << describe(p.frame);
            modal->close();
        });
        open();
        EXPECT_TRUE(seen);
    }

    nl::TAllaForm& openCard()
    {
        window->ChangePanel(QStringLiteral("pAlla"));
        auto* alla = dynamic_cast<nl::TAllaForm*>(window->FormOf(window->Panel(QStringLiteral("pAlla"))));
        EXPECT_TRUE(alla);
        alla->HittaFaktura(901);
        EXPECT_TRUE(alla->KortVisas());
        QApplication::processEvents();
        return *alla;
    }

    std::unique_ptr<nd::TvbnData> windowData;
    std::unique_ptr<nd::TCache> windowCache;
    std::unique_ptr<TMainForm> window;
};

TEST_F(ScreenFit, FramesAreFittedIntoTheScreenAndDropDownsOpenWhereThereIsRoom)
{
    const QRect screen(0, 0, 1280, 800);
    EXPECT_EQ(shared::FitFrame(screen, QRect(500, 300, 1100, 760)), QRect(180, 40, 1100, 760));
    EXPECT_EQ(shared::FitFrame(screen, QRect(-20, -5, 400, 300)), QRect(0, 0, 400, 300));
    EXPECT_EQ(shared::FitFrame(screen, QRect(10, 10, 1500, 900)), QRect(0, 0, 1280, 800)) << "never larger than the screen";

    // A picker under a field low on the screen opens above the field.
    QWidget form;
    auto* field = new QLineEdit(&form);
    form.resize(1200, 700);
    field->setGeometry(100, 600, 300, 24);
    form.move(0, 0);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget picker(&form, Qt::Dialog);
    picker.resize(1014, 508);
    shared::PlaceBelow(picker, *field);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    const QRect fieldOnScreen(field->mapToGlobal(QPoint(0, 0)), field->size());
    EXPECT_LE(picker.frameGeometry().bottom(), fieldOnScreen.top()) << describe(picker.frameGeometry());
    EXPECT_TRUE(screen.contains(picker.frameGeometry())) << describe(picker.frameGeometry());

    // A small window of the program is as wide as its title, the program's name after it.
    shared::InstallScreenFitter();
    const QString programName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vebro Norvika"));
    QDialog small;
    small.setWindowTitle(QStringLiteral("Exporterar till Excel"));
    small.resize(200, 60);
    small.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small));
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GT(small.frameGeometry().width(), QFontMetrics(bold).horizontalAdvance(QStringLiteral("Exporterar till Excel — Vebro Norvika")) + 80);
    QGuiApplication::setApplicationDisplayName(programName);
}

TEST_F(ScreenFit, TheMainWindowAndTheWindowsOfACardOpenInsideTheScreen)
{
    start();
    expectMainWindowFits("logged in");

    nl::TAllaForm& alla = openCard();
    expectMainWindowFits("an invoice card shown");
    norvika::pages::TFrameTools& tools = *alla.FrameTools1;
    for (QWidget* w : std::initializer_list<QWidget*>{tools.sbNotis, tools.sbNoteringRadera, tools.sbExport})
        EXPECT_TRUE(wholeInside(*w)) << w->objectName().toStdString();
    norvika::invoice::TFrameKontering& frame = *alla.FrameKontering1;
    EXPECT_TRUE(wholeInside(*frame.bGodkanna));
    EXPECT_TRUE(wholeInside(*frame.lLevNamn));
    EXPECT_FALSE(frame.lLevNamn->geometry().intersects(frame.bMinimera->geometry())) << "the name runs under the button";
    // The coding rows show every amount column, "Kredit" the last of them, without scrolling.
    grid::DataGrid& rows = *frame.cxgKontering;
    QHeaderView* titles = rows.view()->header();
    const int kredit = rows.model().modelColumnOf(rows.columnByField(QStringLiteral("KREDIT")));
    EXPECT_LE(titles->sectionViewportPosition(kredit) + titles->sectionSize(kredit), rows.view()->viewport()->width());

    // The picker of the level-1 approvers and the supplier lookup drop down from the card.
    expectModalFits([&] { frame.findChild<QToolButton*>(QStringLiteral("bAttest1"))->click(); }, "approver picker", frame.eAttest1);
    expectModalFits([&] { frame.findChild<QToolButton*>(QStringLiteral("bAttest2"))->click(); }, "approver picker, level 2",
                    frame.eAttest2);

    // The coding on the right.
    exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'visa;kontering', 'ANNA', 'Right')"
                        " MATCHING (grupp, id, userid)"));
    windowData->UserInformation.Refresh.Default = QDateTime();
    alla.Uppdatera(true);
    QApplication::processEvents();
    expectMainWindowFits("the coding on the right");
    EXPECT_TRUE(wholeInside(*frame.bGodkanna)) << "the approval group";
    EXPECT_TRUE(wholeInside(*tools.sbNoteringRadera));

    // The settings window, opened as the program opens it, after the card was shown.
    expectModalFits([&] { window->Installningar(true); }, "settings window");

    // The supplier register's card.
    window->ChangePanel(QStringLiteral("pLevReg"));
    auto* lev = qobject_cast<norvika::registers::TLeverantorerForm*>(window->frmLevReg.data());
    ASSERT_TRUE(lev);
    lev->HittaLeverantor(QStringLiteral("L100"));
    ASSERT_TRUE(lev->KortVisas());
    expectMainWindowFits("the supplier card shown");
    EXPECT_TRUE(wholeInside(*lev->bSpara));
    window->close();
}

} // namespace
