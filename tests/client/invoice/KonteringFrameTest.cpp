// The coding frame in a bare window on a fresh company: an invoice typed as a user types it,
// approvers chosen in the picker, saved as the card saves, then approved in two levels by the
// users it names, with the limits and seals checked on the way.

#include "KonteringTestSupport.h"

#include "KonteringFrame.h"
#include "SelectUsersF.h"

#include "db/Format.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QDir>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <optional>

using namespace konteringtest;
using norvika::invoice::TFrameKontering;

namespace {

// Every Qt warning while it lives.
class QtWarnings {
public:
    // Clearing on construction makes each guard start from an empty list, and the handler that was
    // in place is kept so that the destructor can put it back. While the guard lives, messages are
    // not passed on to that earlier handler, so a collected warning shows up only where a test
    // prints the list.
    QtWarnings() { s_messages.clear(); m_previous = qInstallMessageHandler(&QtWarnings::handler); }
    ~QtWarnings() { qInstallMessageHandler(m_previous); }
    static QStringList& messages() { return s_messages; }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Debug and info lines are dropped; warnings, criticals and fatals are collected, so the
        // list can be tested for being empty.
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_messages << message;
    }
    // Qt takes a plain function pointer as its handler, which cannot carry an object, so the list
    // has to be static. Two guards alive at once would share it, and the second would wipe what
    // the first had gathered.
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

class KonteringFrameWindow : public companytest::CompanyTest {
protected:
    void TearDown() override
    {
        // The default locale belongs to the whole process and most tests here set it to Swedish.
        // Putting C back keeps one test's number and date formats from reaching the next.
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }

    // Types into a line edit and leaves it with Return, as a user does.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        // Selecting everything makes the typed text replace what the field holds; without it the
        // keys would be added to an amount already there.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // Return makes the line edit report that editing is finished, which is when the frame
        // takes the value over. Text that is merely typed would stay in the field.
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Answers the picker when it opens: checks what it offers, adds the user and presses OK.
    static void answerPicker(const QString& user, QStringList* offered)
    {
        // The timer must be started before the call that opens the picker. That call does not
        // return until the dialog closes, so the answer has to run inside the dialog's own event
        // loop. The list is held by pointer and must still exist when the timer fires.
        QTimer::singleShot(0, [user, offered] {
            auto* picker = qobject_cast<norvika::invoice::TSelectUsersForm*>(QApplication::activeModalWidget());
            // A failed assertion here leaves only the lambda, not the test that started it.
            ASSERT_NE(picker, nullptr) << "the picker is open";
            for (int row = 0; row < picker->cdsUsers.RecordCount(); ++row)
                *offered << picker->cdsUsers.viewValue(row, picker->cdsUsers.FieldByName(QStringLiteral("USERID"))).toString().trimmed();
            picker->Add({user});
            picker->Ok();
            // Closing the dialog ends its modal loop, and AttestPickerPopup can then return to the
            // test.
            picker->accept();
        });
    }

    // Gives the IsOk value of the first log row of the given typ. A missing row gives -2, so it
    // can never pass for the 1 that the tests expect. The search moves the log's cursor and leaves
    // it on the row found, or at the end.
    static int sealOk(TKonteringLogic& k, int typ)
    {
        db::ClientDataSet& log = k.cdsSparaAttest;
        for (log.First(); !log.Eof(); log.Next())
            if (F(log, "TYP").AsInteger() == typ)
                return F(log, "IsOk").AsInteger();
        return -2;
    }
};

// Each signed-in user gets a block of their own, and only the invoice number passes between the
// blocks, so every step reads what the step before really stored. The status goes from psReceived
// by ANNA's approval to psGodkand, and by BO's to psAttest.
TEST_F(KonteringFrameWindow, AnInvoiceIsTypedApprovedInTwoLevelsAndSealed)
{
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    QtWarnings warnings;
    // Both collectors are made before the first window and read after the last block, so a warning
    // or message box from any step fails the test.
    datatest::MessageBoxes boxes;
    int nr = 0;
    {
        QWidget window;
        window.resize(1100, 760);
        // The window owns the frame and deletes it at the end of the block. The logic is reached
        // through the frame, so the reference to it must not be used after that.
        auto* frame = new TFrameKontering(*data, &window);
        frame->resize(window.size());
        frame->Initiera(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        TKonteringLogic& k = frame->Logic();
        // No stored invoice is opened with -1; Append then starts the new one. The other tests
        // here begin a new invoice with the same pair of calls, in this order.
        k.Open(-1);
        k.cdsLevFaktura.Append();

        // The supplier is typed first because its template decides how the amount is coded further
        // down.
        type(frame->eLevNr, QStringLiteral("L400"));
        EXPECT_EQ(frame->lLevNamn->text(), QStringLiteral("Pappersgrossisten AB"));
        type(frame->eFakturaNr, QStringLiteral("PG-2024-117"));
        type(frame->eBelopp, QStringLiteral("12 500,00"));
        // The amount includes VAT, so 25 % on the net is a fifth of the total: 12 500 × 25 / 125 =
        // 2 500, which leaves 10 000 to code. The expected text is built with the default locale,
        // so its separators follow the Swedish setting made above.
        EXPECT_EQ(frame->eMoms->text(), QLocale().toString(2500.0, 'f', 2)) << "VAT filled in at 25 %";

        // The rows: the template codes 60 %, the rest goes on 4010 with the keypad plus.
        frame->cxgKontering->view()->setFocus();
        // The template row comes when the grid gets the focus, and pending events must run before
        // the rows are counted. Its debit is 60 % of the net: 0.6 × 10 000 = 6 000.
        QApplication::processEvents();
        ASSERT_EQ(k.cdsLevTransar.RecordCount(), 1);
        EXPECT_DOUBLE_EQ(F(k.cdsLevTransar, "DEBET").AsFloat(), 6000.0);
        k.cdsLevTransar.Append();
        F(k.cdsLevTransar, "KONTO").SetAsString(QStringLiteral("4010"));
        // The keypad modifier is needed for the key to count as the keypad's plus. It fills the
        // row with what is left to code, 10 000 − 6 000 = 4 000, while the row is still being
        // inserted; Post comes after it.
        QTest::keyClick(frame->cxgKontering->view(), Qt::Key_Plus, Qt::KeypadModifier);
        k.cdsLevTransar.Post();
        EXPECT_DOUBLE_EQ(F(k.cdsLevTransar, "DEBET").AsFloat(), 4000.0);
        // Net 10 000 less 6 000 and 4 000 leaves nothing uncoded, so the footer must not mark the
        // amount red either.
        EXPECT_DOUBLE_EQ(k.DiffBelopp, 0.0);
        EXPECT_FALSE(k.Footer().BeloppRed);

        // The approvers through the picker: level 2 offers only those whose limit covers it.
        QStringList offered1, offered2;
        answerPicker(QStringLiteral("ANNA"), &offered1);
        frame->AttestPickerPopup(norvika::invoice::atAttest1);
        answerPicker(QStringLiteral("BO"), &offered2);
        frame->AttestPickerPopup(norvika::invoice::atAttest2);
        // CARL, whose limit is 5 000, is offered at level 1 and missing at level 2, so the limit
        // narrows the second list and not the first.
        EXPECT_TRUE(offered1.contains(QStringLiteral("CARL")));
        EXPECT_TRUE(offered2.contains(QStringLiteral("BO")));
        EXPECT_FALSE(offered2.contains(QStringLiteral("CARL"))) << "a limit of 5 000 does not cover 12 500";
        // A list of approvers is stored as ids that each end with a semicolon, even when there is
        // just one.
        EXPECT_EQ(frame->eAttest1->text(), QStringLiteral("ANNA;"));
        EXPECT_EQ(frame->eAttest2->text(), QStringLiteral("BO;"));

        nr = saveAsCard(k);
        EXPECT_EQ(k.cdsLevFaktura.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("psReceived"));
    }
    // The later blocks open the invoice by this number, so the test stops here if the save gave
    // none.
    ASSERT_GT(nr, 0);

    // ANNA, signed in anew, approves level 1.
    {
        auto anna = login(QStringLiteral("ANNA"));
        // The data module is a program-wide setting and has to be moved to the user who acts,
        // before the core is made. The core is declared after the login and is therefore destroyed
        // first, while the data it works on still exists.
        TvbnData::SetProgramDataModule(anna->data.get());
        auto k = makeCore(*anna->data);
        k->Open(nr);
        EXPECT_EQ(F(k->cdsData, "ATTEST1").AsString(), QStringLiteral("ANNA;"));
        // The approval is added to the log first and reaches the database with the save. After
        // level 1 the button's caption changes to the next step.
        k->AddAttestLog(1);
        saveAsCard(*k);
        EXPECT_EQ(F(k->cdsLevFaktura, "STATUS").AsString(), QStringLiteral("psGodkand"));
        EXPECT_EQ(k->GodkannCaption(), QStringLiteral("A&ttestera"));
    }
    // CARL's limit does not reach the invoice; BO's does, and BO attests it.
    {
        auto carl = login(QStringLiteral("CARL"));
        TvbnData::SetProgramDataModule(carl->data.get());
        auto k = makeCore(*carl->data);
        k->Open(nr);
        double ratt = 0;
        EXPECT_FALSE(k->CheckAttestRatt(QStringLiteral("CARL"), ratt));
        // The limit comes back through the second argument even when the answer is no, so the
        // caller can tell the user how far the right reaches: 5 000 against an invoice of 12 500.
        EXPECT_DOUBLE_EQ(ratt, 5000.0);
    }
    {
        auto bo = login(QStringLiteral("BO"));
        TvbnData::SetProgramDataModule(bo->data.get());
        auto k = makeCore(*bo->data);
        k->Open(nr);
        double ratt = 0;
        // This is an assertion and not an expectation, because the approval below means nothing if
        // BO lacks the right.
        ASSERT_TRUE(k->CheckAttestRatt(QStringLiteral("BO"), ratt));
        k->AddAttestLog(2);
        saveAsCard(*k);
        EXPECT_EQ(F(k->cdsLevFaktura, "STATUS").AsString(), QStringLiteral("psAttest"));
        EXPECT_DOUBLE_EQ(k->DiffBelopp, 0.0);
        // The log is read again after the save, and both levels must have a seal that holds:
        // ANNA's from her own login as well as BO's.
        EXPECT_EQ(sealOk(*k, 1), 1);
        EXPECT_EQ(sealOk(*k, 2), 1);
        // Counted in the table itself and not in the loaded log: with both levels signed, the
        // invoice has no rows of typ 1001 or 1002.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ IN (1001, 1002)"), {nr}), 0);
    }
    // The three logins are gone by now, so the program-wide setting must point at the fixture's
    // own data again before the teardown.
    TvbnData::SetProgramDataModule(data);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    EXPECT_TRUE(QtWarnings::messages().isEmpty()) << QtWarnings::messages().join(u'\n').toStdString();
}

// Amounts typed into the head are read one way whatever the locale; what is none is refused in
// the field's own words and the field shows its amount again.
TEST_F(KonteringFrameWindow, TypedAmountsAreReadTheSameInEveryLocale)
{
    // A null refusal means that the amount is taken without a message box. For a refused text,
    // belopp is the amount the head held before it.
    struct Case {
        const char* typed;
        double belopp;   // what the head holds afterwards
        const char* refusal;
    };
    // The order matters, since each refused text must leave the amount of the last accepted one:
    // "1250.5" sets 1250.50, and the four refusals after it keep that value. "1,250" means 1.25 in
    // Swedish and 1250 in American writing, and is refused in all three locales. The last case
    // shows that the field takes amounts again after refusals.
    const Case cases[] = {
        {"1250,50", 1250.50, nullptr},
        {"1 250,75", 1250.75, nullptr},
        {"1\u00a0250,25", 1250.25, nullptr},
        {"1250.5", 1250.50, nullptr},
        {"nan", 1250.50, "'nan' är inget giltigt belopp (fältet Faktura Belopp)"},
        {"inf", 1250.50, "'inf' är inget giltigt belopp (fältet Faktura Belopp)"},
        {"1e308", 1250.50, "'1e308' är inget giltigt belopp (fältet Faktura Belopp)"},
        {"1,250", 1250.50, "'1,250' är inget giltigt belopp (fältet Faktura Belopp)"},
        {"12 500", 12500.0, nullptr},
    };
    for (const QLocale& locale : {QLocale(QLocale::Swedish, QLocale::Sweden), QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        // Set before the window is built, because changing the default does not alter QLocale
        // objects that already exist.
        QLocale::setDefault(locale);
        SCOPED_TRACE(locale.name().toStdString());
        datatest::MessageBoxes boxes;
        QWidget window;
        window.resize(1100, 760);
        auto* frame = new TFrameKontering(*data, &window);
        frame->resize(window.size());
        frame->Initiera(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        TKonteringLogic& k = frame->Logic();
        k.Open(-1);
        k.cdsLevFaktura.Append();
        type(frame->eLevNr, QStringLiteral("L200"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            // The collector lives through all cases of one locale, so it is emptied for each;
            // otherwise an earlier refusal would be counted again.
            boxes.texts.clear();
            type(frame->eBelopp, QString::fromUtf8(c.typed));
            EXPECT_DOUBLE_EQ(F(k.cdsLevFaktura, "BELOPP").AsFloat(), c.belopp);
            if (c.refusal) {
                EXPECT_EQ(boxes.texts, QStringList{QString::fromUtf8(c.refusal)});
            } else {
                EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
            }
            // What the field shows reads back as the same amount.
            EXPECT_EQ(norvika::data::IsEmptyStr(frame->eBelopp->text()), false);
            const std::optional<double> shown = db::readNumber(frame->eBelopp->text());
            // The value may be missing when the text cannot be read, so this has to stop the test
            // before it is dereferenced.
            ASSERT_TRUE(shown.has_value()) << frame->eBelopp->text().toStdString();
            EXPECT_DOUBLE_EQ(*shown, c.belopp);
        }
        // Drops the unsaved invoice, so that the frame is not destroyed with an insert pending.
        k.cdsLevFaktura.Cancel();
    }
}

// Once approved, currency and rate cannot be changed in the head; an approval that does not
// count is told in the approvers' group.
TEST_F(KonteringFrameWindow, TheHeadTellsWhatApprovalsLockAndWhichDoNotCount)
{
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    setting(QStringLiteral("valuta"), QStringLiteral("J"), QStringLiteral("J"));
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, moms, valuta, valutakurs, status, kredit)"
                        " VALUES (501, 'L100', CURRENT_DATE, CURRENT_DATE, 1250, 250, 'SEK', 1, 'psGodkand', 'N')"));
    const QDateTime when(QDate::currentDate(), QTime(9, 0, 0));
    // ANNA's seal is computed from the same invoice, typ, user and time as the row holds, so it
    // matches when the row is read back. Changing one of these in the statement without the other
    // breaks it. BO's row below gets 'x', which is no seal.
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES ('ANNA', 501, 1, ?, ?)"),
         {when, norvika::invoice::AttestSeal(501, 1, QStringLiteral("ANNA"), when)});
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES ('BO', 501, 2, ?, 'x')"), {when});
    datatest::MessageBoxes boxes;
    QWidget window;
    window.resize(1100, 760);
    auto* frame = new TFrameKontering(*data, &window);
    frame->resize(window.size());
    frame->Initiera(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    frame->Logic().Open(501);
    frame->Uppdatera();
    // The invoice number stays open while currency and rate are locked, which shows that an
    // approval does not close the whole head.
    EXPECT_TRUE(frame->eFakturaNr->isEnabled());
    EXPECT_FALSE(frame->cbValuta->isEnabled());
    EXPECT_FALSE(frame->eKurs->isEnabled());
    EXPECT_TRUE(frame->lOgiltigaAttester->isVisible());
    // Only BO is named, because ANNA's row has a seal that holds.
    EXPECT_EQ(frame->lOgiltigaAttester->text(), QStringLiteral("Attesten av BO räknas inte: raden har inget giltigt sigill."));

    frame->Logic().Open(-1);
    frame->Logic().cdsLevFaktura.Append();
    frame->Uppdatera();
    // The same frame goes on to a new invoice, and the message about the earlier one must not stay
    // behind.
    EXPECT_FALSE(frame->lOgiltigaAttester->isVisible());
    frame->Logic().cdsLevFaktura.Cancel();
    exec(QStringLiteral("DELETE FROM attest"));
    exec(QStringLiteral("DELETE FROM levfakturor"));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

// A second coding row is typed by Tab from the last cell of the last row; the blank "Kredit" that
// Tab passes on the way leaves the debit as typed.
TEST_F(KonteringFrameWindow, TabFromTheLastCellStartsANewRowAndABlankCreditKeepsTheDebit)
{
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    datatest::MessageBoxes boxes;
    QWidget window;
    window.resize(1100, 760);
    auto* frame = new TFrameKontering(*data, &window);
    frame->resize(window.size());
    frame->Initiera(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    // Waiting for the window to be active, and not just exposed, is needed here: focusWidget()
    // gives null while the application has no active window, and this test follows the focus from
    // cell to cell.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TKonteringLogic& k = frame->Logic();
    k.Open(-1);
    k.cdsLevFaktura.Append();
    type(frame->eLevNr, QStringLiteral("L200"));
    type(frame->eBelopp, QStringLiteral("1 250,00"));
    frame->cxgKontering->view()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(k.cdsLevTransar.RecordCount(), 1) << "the standard account's row";
    grid::DataGrid* g = frame->cxgKontering;
    ASSERT_TRUE(g->editCell(*g->columnByField(QStringLiteral("DEBET"))));
    QWidget* cell = QApplication::focusWidget();
    ASSERT_NE(cell, nullptr);
    // Ctrl+A selects the amount already in the cell, so that 700 replaces it.
    QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(cell, QStringLiteral("700"));
    QTest::keyClick(cell, Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_EQ(g->editingColumn(), g->columnByField(QStringLiteral("KREDIT")));
    // The focus widget is asked for again, since the cell being edited is now another one and the
    // earlier pointer belongs to the debit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_EQ(k.cdsLevTransar.RecordCount(), 2) << "a new row after the last cell";
    EXPECT_EQ(g->editingColumn(), g->columnByField(QStringLiteral("KONTO")));
    EXPECT_EQ(k.cdsLevTransar.State(), db::DataSetState::Insert);
    const db::Field& belopp = F(k.cdsLevTransar, "BELOPP");
    const db::Field& debet = F(k.cdsLevTransar, "DEBET");
    // The current row is the new, empty one, so the first row is read by its index without moving
    // the cursor. Had the blank credit been taken as an amount, the 700 would be gone from it.
    EXPECT_DOUBLE_EQ(k.cdsLevTransar.viewValue(0, belopp).toDouble(), 700.0);
    EXPECT_DOUBLE_EQ(k.cdsLevTransar.viewValue(0, debet).toDouble(), 700.0);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

// The approver fields take ids typed with Enter, as the picker would write them, or refuse the
// list with the reason; the refused text gives way to the list as it was.
TEST_F(KonteringFrameWindow, ApproversTypedByIdAreTakenOrRefusedWithTheReason)
{
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    QWidget window;
    window.resize(1100, 760);
    auto* frame = new TFrameKontering(*data, &window);
    frame->resize(window.size());
    frame->Initiera(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TKonteringLogic& k = frame->Logic();
    k.Open(-1);
    k.cdsLevFaktura.Append();
    type(frame->eLevNr, QStringLiteral("L400"));
    type(frame->eBelopp, QStringLiteral("12 500,00"));

    // The cases build on each other. "anna bo" in small letters and with a space becomes
    // "ANNA;BO;", and the unknown DORA leaves that list in place. At level 2 CARL is known but
    // refused, as 5 000 is below the 12 500 typed above, so the list stays empty until BO is
    // taken.
    const struct Case {
        int level;
        const char* typed;
        const char* list;      // the level's list afterwards
        const char* message;   // the box shown, "" for none
    } cases[] = {
        {1, "xyz", "", "Felaktiga användare angivna: XYZ\r\n"},
        {1, "anna bo", "ANNA;BO;", ""},
        {1, "dora", "ANNA;BO;", "Felaktiga användare angivna: DORA\r\n"},
        {2, "carl", "", "CARL har attesträtt upp till 5\u00A0000,00\r\n"},
        {2, "bo;", "BO;", ""},
    };
    for (const Case& c : cases) {
        QLineEdit* field = c.level == 1 ? frame->eAttest1 : frame->eAttest2;
        datatest::MessageBoxes boxes;
        type(field, QString::fromUtf8(c.typed));
        QApplication::processEvents();
        const QString list = QString::fromUtf8(c.list);
        EXPECT_EQ(field->text(), list) << c.typed;
        // Field and dataset are both checked, because a refused text must disappear from the one
        // and never reach the other.
        EXPECT_EQ(F(k.cdsData, c.level == 1 ? "ATTEST1" : "ATTEST2").AsString(), list) << c.typed;
        const QStringList expected = *c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{};
        EXPECT_EQ(boxes.texts, expected) << c.typed;
    }
    EXPECT_EQ(k.cdsLevFaktura.State(), db::DataSetState::Insert) << "the lists are a change of the invoice";
}

// Runs one frame per combination of user, "alla" flag and invoice, then checks on a new invoice
// that the other tabs stay shut until a supplier is given.
TEST_F(KonteringFrameWindow, TheFrameFollowsRightsStateAndSupplier)
{
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    datatest::MessageBoxes boxes;
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, moms, status, doknr, kredit)"
                        " VALUES (501, 'L100', CURRENT_DATE, 100, 20, 'psUpdated', 'D9', 'N')"));
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, moms, status, kredit)"
                        " VALUES (502, 'L100', CURRENT_DATE, 100, 20, 'psReceived', 'N')"));
    struct Case {
        const char* user;
        bool alla;
        int invoice;
        bool choice;    // the state as a choice (else as text)
        bool gridEdit;
        bool head;
    };
    // Invoice 501 is psUpdated, so ANNA keeps the choice of state there but can edit neither rows
    // nor head. On 502, CARL sees the state as text and never edits the rows; the head is open to
    // him only without the flag. BO can change all of it even with the flag.
    const Case cases[] = {
        {"ANNA", false, 502, true, true, true},  {"ANNA", true, 501, true, false, false},
        {"CARL", true, 502, false, false, false}, {"CARL", false, 502, false, false, true},
        {"BO", true, 502, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.invoice) + (c.alla ? " Alla" : ""));
        // The user is switched before the frame is built, so that the frame is set up with that
        // user's rights.
        actAs(*data, QString::fromLatin1(c.user));
        QWidget window;
        auto* frame = new TFrameKontering(*data, &window);
        frame->Initiera(&window, c.alla);
        window.resize(1000, 700);
        window.show();
        frame->Logic().Open(c.invoice);
        EXPECT_EQ(frame->rgStatus->isVisible(), c.choice);
        EXPECT_EQ(frame->lStatus->isVisible(), !c.choice);
        EXPECT_EQ(frame->cxgKontering->editable(), c.gridEdit);
        EXPECT_EQ(frame->eFakturaNr->isEnabled(), c.head);
    }

    // A new invoice: no other tab until it has a supplier.
    actAs(*data, servertest::kAdmin);
    QWidget window;
    auto* frame = new TFrameKontering(*data, &window);
    frame->Initiera(&window);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    frame->Logic().Open(-1);
    frame->Logic().cdsLevFaktura.Append();
    QTabBar* tabs = frame->pcKontering->tabBar();
    // A click on the tab goes the way a user goes. The first one must leave the frame on tab 0,
    // and the same click works once the supplier is in.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    EXPECT_EQ(frame->pcKontering->currentIndex(), 0);
    type(frame->eLevNr, QStringLiteral("L100"));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    EXPECT_EQ(frame->pcKontering->currentIndex(), 2);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

// Pictures of the frame for the documentation, taken when NORVIKA_SCREENSHOT_DIR names a folder
// (run under Xvfb); otherwise skipped.
TEST_F(KonteringFrameWindow, Screenshots)
{
    const QString out = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    datatest::MessageBoxes boxes;
    const QDateTime when(QDate::currentDate(), QTime(9, 12, 5));
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, moms, status, kredit, levfaktnr, ocr, refnr, objekt1)"
                        " VALUES (1042, 'L100', ?, ?, 12500, 2500, 'psGodkand', 'N', '2024-117', '1234566', 'Inköp 7', 'P100')"),
         {QDateTime(QDate::currentDate().addDays(-2), QTime(0, 0)), QDateTime(QDate::currentDate().addDays(28), QTime(0, 0))});
    exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, info, belopp, debet, exchangerate, objekt1, userid)"
                        " VALUES (1, 1042, '6110', 'Kontorsmateriel', 6000, 6000, 1, 'P100', 'ANNA')"));
    exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, info, belopp, debet, exchangerate, objekt1)"
                        " VALUES (2, 1042, '4010', 'Inköp varor', 4000, 4000, 1, 'P100')"));
    // Each row gets a seal for its own typ and user, so the pictures show valid approvals. The
    // coded rows, 6 000 and 4 000, add up to the net of 12 500 less 2 500.
    for (const auto& [user, typ] : {std::pair{"ANNA", 101}, std::pair{"ANNA", 1}, std::pair{"BO", 1002}})
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, 1042, ?, ?, ?)"),
             {QString::fromLatin1(user), typ, when, norvika::invoice::AttestSeal(1042, typ, QString::fromLatin1(user), when)});
    exec(QStringLiteral("INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt, subject, body) VALUES (1, 1042, 'ANNA', ?, 'Leveransen', ?)"),
         {when, QStringLiteral("Pappret kom i två omgångar; andra delen levererad i dag.")});
    setting(QStringLiteral("valuta"), QStringLiteral("J"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Faktura"));
    auto* layout = new QVBoxLayout(&window);
    auto* frame = new TFrameKontering(*data, &window);
    layout->addWidget(frame);
    frame->Initiera(&window);
    window.resize(1180, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    frame->Logic().Open(1042);
    const char* names[] = {"kontering-kontering.png", "kontering-noteringar.png", "kontering-sparning.png"};
    for (int tab = 0; tab < 3; ++tab) {
        frame->pcKontering->setCurrentIndex(tab);
        // The wait gives the tab time to lay itself out and paint before it is grabbed. The file
        // names follow the order of the tabs.
        QTest::qWait(50);
        EXPECT_TRUE(window.grab().save(QDir(out).filePath(QString::fromLatin1(names[tab]))));
    }
    frame->pcKontering->setCurrentIndex(0);
    // Started before the picker opens, since the popup call below blocks until the dialog is
    // closed. The dialog is rejected after the picture, so no approver is chosen.
    QTimer::singleShot(200, [out] {
        QWidget* picker = QApplication::activeModalWidget();
        ASSERT_NE(picker, nullptr);
        picker->grab().save(QDir(out).filePath(QStringLiteral("kontering-attestval.png")));
        static_cast<QDialog*>(picker)->reject();
    });
    frame->AttestPickerPopup(norvika::invoice::atAttest2);
}

// Checks that minimising the head group is remembered outside the frame: a second frame, built
// afterwards, starts minimised and can be opened again by the same click.
TEST_F(KonteringFrameWindow, TheHeadGroupIsMinimisedAndStaysSoInTheNextFrame)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* frame = new TFrameKontering(*data, &window);
    layout->addWidget(frame);
    frame->Initiera(&window);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_GT(frame->gbFaktura->height(), 100);
    frame->MinimeraClick();
    QApplication::processEvents();
    EXPECT_LE(frame->gbFaktura->height(), 70);

    QWidget second;
    auto* again = new TFrameKontering(*data, &second);
    again->Initiera(&second);
    // The second window is never shown, so its layout has not run and its real height says
    // nothing; the height limit is compared instead.
    EXPECT_EQ(again->gbFaktura->maximumHeight(), 70);
    again->MinimeraClick();
    EXPECT_GT(again->gbFaktura->maximumHeight(), 100);
    frame->MinimeraClick();
}

TEST_F(KonteringFrameWindow, LeavingTheDueDateGoesToObjectsApproversOrTheRows)
{
    datatest::MessageBoxes boxes;
    struct Case {
        const char* tabObjekt;
        const char* lev;          // L100 names approvers, L300 none
        const char* focus;        // object name of the field that gets the focus ("" = the grid)
    };
    // With the object setting at "1" the focus goes to the first object field. At "0" it goes to
    // the approvers when the supplier names none, as L300, and straight to the rows when it does,
    // as L100.
    const Case cases[] = {{"1", "L100", "eObjekt1"}, {"0", "L300", "eAttest1"}, {"0", "L100", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tabObjekt) + " " + c.lev);
        exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, data) VALUES ('kontering', 'tab;objekt', 'ANNA', ?)"
                            " MATCHING (grupp, id, userid)"),
             {QString::fromLatin1(c.tabObjekt)});
        // Empties the time of the last refresh, so that the setting just written is read again and
        // the value from the previous turn is not used.
        data->UserInformation.Refresh.Default = QDateTime();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* frame = new TFrameKontering(*data, &window);
        layout->addWidget(frame);
        frame->Initiera(&window);
        window.resize(1000, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        frame->Logic().Open(-1);
        frame->Logic().cdsLevFaktura.Append();
        type(frame->eLevNr, QString::fromLatin1(c.lev));
        QApplication::processEvents();   // the supplier hands the focus to the invoice number
        EXPECT_EQ(QApplication::focusWidget(), frame->eFakturaNr);
        frame->deDueDatum->setFocus();
        QTest::keyClick(frame->deDueDatum, Qt::Key_Tab);
        QApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (*c.focus)
            EXPECT_EQ(focused->objectName(), QString::fromLatin1(c.focus));
        else
            EXPECT_EQ(focused, frame->cxgKontering->view());
        // Takes the coding rows out of any edit in progress before the window and its frame are
        // destroyed.
        frame->Logic().cdsLevTransar.CheckBrowseMode();
    }
}

TEST_F(KonteringFrameWindow, ObjectsAreChosenFromListsOfTheObjectsValidAtTheInvoiceDate)
{
    datatest::MessageBoxes boxes;
    QWidget window;
    auto* frame = new TFrameKontering(*data, &window);
    frame->Initiera(&window);
    frame->SetObjektCombos(true);
    window.resize(1000, 700);
    window.show();
    frame->Logic().Open(-1);
    frame->Logic().cdsLevFaktura.Append();
    type(frame->eLevNr, QStringLiteral("L200"));
    QStringList items;
    for (int i = 0; i < frame->cbObjekt1->count(); ++i)
        items << frame->cbObjekt1->itemText(i);
    // The first entry is blank and stands for no object; the others show the name with the id in
    // brackets. For the same reason the second list has two entries with a single object in it.
    EXPECT_EQ(items, (QStringList{QString(), QStringLiteral("Projekt Norr  (P100)"), QStringLiteral("Projekt Syd  (P200)")}));
    EXPECT_EQ(frame->cbObjekt2->count(), 2) << "the inactive R20 is not offered";
    EXPECT_FALSE(frame->eObjekt1->isVisible());
    frame->cbObjekt1->setCurrentIndex(2);
    // QComboBox sends activated only when a user chooses, not when the index is set by code, so
    // the signal is sent by hand. Index 2 is Projekt Syd, after the blank and Projekt Norr, which
    // gives P200.
    emit frame->cbObjekt1->activated(2);
    EXPECT_EQ(F(frame->Logic().cdsLevFaktura, "OBJEKT1").AsString(), QStringLiteral("P200"));
    grid::GridColumn* column = frame->cxgKontering->columnByField(QStringLiteral("OBJEKT2"));
    EXPECT_EQ(column->editorKind(), grid::CellEditorKind::Combo);
    ASSERT_EQ(column->comboItems.size(), 2);
    // The grid column's list also begins with a blank entry, so R10 is at index 1.
    EXPECT_EQ(column->comboItems[1].value.toString(), QStringLiteral("R10"));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

TEST_F(KonteringFrameWindow, AnApprovalByMailShowsItsMailFromTheLog)
{
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, moms, status, kredit) VALUES (610, 'L100', CURRENT_DATE, 100, 20, 'psGodkand', 'N')"));
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES ('BO', 610, 1, CURRENT_TIMESTAMP, 'x')"));
    // The mail belongs to the approval through the same invoice, typ and user: 610, 1 and BO.
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, subject, body, header, eposttyp)"
                        " VALUES ('{S1}', 610, 1, 'BO', 'Sv: Attest 610', 'Godkänd.', 'From: bo@example.com', 0)"));
    QWidget window;
    auto* frame = new TFrameKontering(*data, &window);
    QStringList shown;
    // The frame shows a mail through this function, so replacing it catches the three texts
    // without a window being opened.
    frame->ShowMeddelande = [&](const QString& subject, const QString& body, const QString& header) { shown << subject << body << header; };
    frame->Initiera(&window);
    frame->Logic().Open(610);
    ASSERT_EQ(frame->Logic().cdsSparaAttest.RecordCount(), 1);
    // Sends the grid's signal for activating the first record; the check above makes sure that
    // BO's approval is the only one.
    emit frame->cxgAttest->recordActivated(0);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Sv: Attest 610"), QStringLiteral("Godkänd."), QStringLiteral("From: bo@example.com")}));
}

// The approval mails that wait for an answer: who they went to, by id and by name, when and to
// which address, each column wide enough for what it shows.
TEST_F(KonteringFrameWindow, TheMailLogNamesTheRecipientsAndShowsWhenTheyWereSent)
{
    // The log shows where the company reads approval answers.
    exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, data) VALUES ('epost', 'pop_username', '  ', 'attest')"
                        " MATCHING (grupp, id, userid)"));
    data->UserInformation.Refresh.Default = QDateTime();
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, moms, status, kredit) VALUES (611, 'L100', CURRENT_DATE, 100, 20, 'psReceived', 'N')"));
    // The seconds are 59 on purpose for the check below: the log cuts them off and shows 14:05,
    // where rounding would give 14:06.
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, epost, skickat, eposttyp)"
                        " VALUES ('{M1}', 611, 0, 'BO', 'bo@example.com', ?, 0)"),
         {QDateTime(QDate(2026, 11, 30), QTime(14, 5, 59))});
    QWidget window;
    auto* frame = new TFrameKontering(*data, &window);
    frame->Initiera(&window);
    window.resize(1280, 800);
    window.show();
    frame->Logic().Open(611);
    // The log is on the third tab, which is brought forward before its column widths are measured.
    frame->pcKontering->setCurrentIndex(2);
    QApplication::processEvents();

    grid::DataGrid& log = *frame->cxgEpost;
    QStringList captions;
    for (const grid::GridColumn* c : log.model().visibleColumns())
        captions << c->caption();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("ID"), QStringLiteral("Namn"), QStringLiteral("Skickat"), QStringLiteral("E-postadress")}));
    ASSERT_EQ(log.model().recordCount(), 1);
    grid::GridColumn& namn = *log.columnByField(QStringLiteral("usernamn"));
    grid::GridColumn& skickat = *log.columnByField(QStringLiteral("SKICKAT"));
    // The name is not in the mail's own row, which holds just the id BO, so it has to be looked up
    // from the user.
    EXPECT_EQ(log.model().displayText(0, namn), QStringLiteral("Bo Berg"));
    const QString sent = log.model().displayText(0, skickat);
    EXPECT_EQ(sent, QStringLiteral("2026-11-30 14:05"));
    // Measured with the log's own font, and the 8 pixels leave room for the margins around the
    // text.
    EXPECT_GT(skickat.width(), log.fontMetrics().horizontalAdvance(sent) + 8) << "the time shows whole";
}

} // namespace
