// The accrual dialog over a real company database: the monthly splits and their sides in both
// kinds of accrual, the dates, the voucher series, the rules of "&Spara" with the question for a
// transferred invoice, the two remembered settings, and the window's text menu and read-only
// state.

#include "../data/DataModuleFixture.h"

#include "PeriodAdmExF.h"
#include "PeriodAdmF.h"
#include "PopupF.h"

#include "db/Format.h"
#include "grid/DataGrid.h"
#include "AnsweringBoxes.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using norvika::data::TvbnData;
using norvika::data::TPopupForm;
using norvika::invoice::TPeriodAdm;
using norvika::invoice::TPeriodAdmForm;
using norvika::invoice::TPeriodAdmFormEx;

namespace {

// Drives the accrual record, its preview and its two windows against one company database that the
// whole suite shares. fill() posts one record into cdsPeriod, then Prepare(), or show() on a
// window, builds cdsPreview and cdsSerier from it. After that a Set() on the record or an edit in
// the window rebuilds the preview, which the tests read back as text or by row count. The record
// has to be filled before that first step. Each test logs in a data module of its own, and SetUp
// clears the settings that earlier tests left in the shared database.
class AccrualTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One installation serves the whole suite, so rows inserted here or by a test stay for the
        // tests that follow. exec() works through this pointer, which must therefore be set first.
        s_install = new datatest::Installation;
        exec("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2024', '2024-01-01', '2024-12-31')");
        // The tests count on no other account being there: 9999, 12 and 777 are used later as
        // accounts that do not exist.
        for (const char* konto : {"1710", "5010", "6110"})
            exec("INSERT INTO konto (yearid, nummer, benamning) VALUES ('2024', ?, ?)",
                 {QString::fromLatin1(konto), QStringLiteral("Konto %1").arg(QString::fromLatin1(konto))});
        // One object of each kind, so that a drop-down for one kind can be shown to refuse the
        // other's number. P9, which fill() uses, is deliberately not inserted here.
        exec("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P1', '.', 'Projekt ett', 'J')");
        exec("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (2, 'R1', '.', 'Resultatenhet ett', 'J')");
    }
    static void TearDownTestSuite()
    {
        delete s_install;
        s_install = nullptr;
    }
    static void exec(const char* sql, const QVariantList& values = {})
    {
        datatest::execSql(s_install->company(), QString::fromUtf8(sql), values);
    }

    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        // The group name is compared in upper case because the tests write it both as
        // spcs;VerSeries and as spcs;verseries. Rows left behind would enable the series box and
        // change the remembered day in tests that expect neither.
        exec("DELETE FROM defaults WHERE UPPER(grupp) IN ('PERIODISERING', 'SPCS;VERSERIES')");
        data = datatest::dataModule(*s_install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        // Sets a program-wide pointer to a module that this fixture owns; TearDown has to clear it
        // again.
        TvbnData::SetProgramDataModule(data.get());
    }
    void TearDown() override
    {
        // The module itself is freed only with the fixture object, after TearDown, so the pointer
        // is cleared while its target still exists.
        TvbnData::SetProgramDataModule(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    // The record as the card fills it for a row of 6110 on an invoice of 2024-01-31.
    static void fill(TPeriodAdm& adm, double belopp, int months, const QString& id = QString())
    {
        adm.cdsPeriod.Append();
        adm.Set("DATE", QDateTime(QDate(2024, 1, 31), QTime(0, 0)));
        // The 31st is chosen for the month arithmetic: one month on must give 29 February and two
        // months on 31 March.
        adm.Set("START", QDateTime(QDate(2024, 1, 31), QTime(0, 0)));
        adm.Set("KONTO", QStringLiteral("6110"));
        adm.Set("BELOPP", belopp);
        adm.Set("INT_MONTH", months);
        adm.Set("MOTKONTO", QStringLiteral("1710"));
        // The record's own project differs from the row's project below, so the preview text shows
        // which of the two each posting line took.
        adm.Set("PROJEKT", QStringLiteral("P9"));
        adm.Set("radPROJEKT", QStringLiteral("P1"));
        adm.Set("radRESENH", QStringLiteral("R1"));
        // A blank ID stands for an accrual not yet booked; a filled one makes the window
        // read-only.
        adm.Set("ID", id);
        adm.cdsPeriod.Post();
    }

    // "date konto debet/kredit" per preview row.
    static QStringList preview(TPeriodAdm& adm)
    {
        // Walks the preview to its end and leaves the cursor there, so a check of the current row
        // has to come before this call.
        QStringList rows;
        db::ClientDataSet& p = adm.cdsPreview;
        for (p.First(); !p.Eof(); p.Next()) {
            const QDateTime datum = p.FieldByName(QStringLiteral("DATUM")).AsDateTime();
            // The side is told by which field is null, not by a zero amount.
            const db::Field& debet = p.FieldByName(QStringLiteral("DEBET"));
            const db::Field& kredit = p.FieldByName(QStringLiteral("KREDIT"));
            // The first arg() puts in four strings at once, and of %3 and %4 one is normally
            // blank, which leaves a single D or K. The amount is formatted without the default
            // locale, hence a point even under Swedish settings, and with at most six significant
            // digits: 1234.56 just fits, a longer amount would come out rounded.
            rows << QStringLiteral("%1 %2 %3%4 %5/%6")
                        .arg(datum.isValid() ? datum.date().toString(Qt::ISODate) : QStringLiteral("-"),
                             p.FieldByName(QStringLiteral("KONTO")).AsString(), debet.IsNull() ? QString() : QStringLiteral("D"),
                             kredit.IsNull() ? QString() : QStringLiteral("K"))
                        .arg(debet.IsNull() ? kredit.AsFloat() : debet.AsFloat())
                        .arg(p.FieldByName(QStringLiteral("PROJEKT")).AsString());
        }
        return rows;
    }

    // Owned by the suite functions and null outside them.
    static datatest::Installation* s_install;
    std::unique_ptr<TvbnData> data;
};

datatest::Installation* AccrualTest::s_install = nullptr;

TEST_F(AccrualTest, MonthsAddUpToTheAmountOnTheSidesOfEachKind)
{
    struct Case {
        bool swapped;
        double belopp;
        int months;
        QStringList rows;
    };
    // Each month gives two lines, the account and its counter account, and only the first carries
    // a date. The share is rounded to two decimals and the last month takes the rest: 1000 over 3
    // is 333.33 twice, then 1000 - 666.66 = 333.34; 200 over 3 is 66.67 twice, then 66.66. A
    // negative amount swaps debit and credit instead of showing a minus. Without the swapped flag
    // the sides turn round and the account line has no project.
    const Case cases[] = {
        {true, 1000, 3, {"2024-01-31 6110 D 333.33/P1", "- 1710 K 333.33/P9", "2024-02-29 6110 D 333.33/P1", "- 1710 K 333.33/P9",
                         "2024-03-31 6110 D 333.34/P1", "- 1710 K 333.34/P9"}},
        {true, 200, 3, {"2024-01-31 6110 D 66.67/P1", "- 1710 K 66.67/P9", "2024-02-29 6110 D 66.67/P1", "- 1710 K 66.67/P9",
                        "2024-03-31 6110 D 66.66/P1", "- 1710 K 66.66/P9"}},
        {true, -200, 3, {"2024-01-31 6110 K 66.67/P1", "- 1710 D 66.67/P9", "2024-02-29 6110 K 66.67/P1", "- 1710 D 66.67/P9",
                         "2024-03-31 6110 K 66.66/P1", "- 1710 D 66.66/P9"}},
        {false, 200, 3, {"2024-01-31 6110 K 66.67/", "- 1710 D 66.67/P9", "2024-02-29 6110 K 66.67/", "- 1710 D 66.67/P9",
                         "2024-03-31 6110 K 66.66/", "- 1710 D 66.66/P9"}},
        {false, -200, 3, {"2024-01-31 6110 D 66.67/", "- 1710 K 66.67/P9", "2024-02-29 6110 D 66.67/", "- 1710 K 66.67/P9",
                          "2024-03-31 6110 D 66.66/", "- 1710 K 66.66/P9"}},
        {true, 1234.56, 1, {"2024-01-31 6110 D 1234.56/P1", "- 1710 K 1234.56/P9"}},
        {true, 1000, 0, {}},
        {true, 0, 3, {}},
    };
    for (const Case& c : cases) {
        TPeriodAdm adm(*data, c.swapped);
        fill(adm, c.belopp, c.months);
        adm.Prepare();
        // Has to stand before preview(), which moves the cursor; the row number is 0 when there
        // are no rows.
        EXPECT_EQ(adm.cdsPreview.RecNo(), c.rows.isEmpty() ? 0 : 1) << "the first row is current";
        EXPECT_EQ(preview(adm), c.rows) << c.swapped << " " << c.belopp << " " << c.months;
        EXPECT_EQ(adm.SparaEnabled(), !c.rows.isEmpty()) << c.belopp << " " << c.months;
        // The end is the start plus months - 1, so 3 months from 31 January end on 31 March and 1
        // month ends where it starts. It depends on the months alone: the case with amount 0 has
        // no preview but still has an end date.
        const QDateTime end = adm.cdsPeriod.FieldByName(QStringLiteral("END")).AsDateTime();
        EXPECT_EQ(end.isValid() ? end.date() : QDate(), c.months > 0 ? QDate(2024, 1, 31).addMonths(c.months - 1) : QDate());
    }
}

TEST_F(AccrualTest, ChangesOfTheRecordRebuildThePreviewAndInvalidAccountsOnlyDisableSaving)
{
    TPeriodAdm adm(*data, true);
    fill(adm, 300, 3);
    adm.Prepare();
    EXPECT_EQ(adm.cdsPreview.RecordCount(), 6);
    // fill() leaves both texts unset, so these are the defaults that Prepare() puts in, with the
    // token still unreplaced.
    EXPECT_EQ(adm.Text("TXT"), QStringLiteral("Periodisering av levfaktura {doknr}"));
    EXPECT_EQ(adm.Text("NAMN"), QStringLiteral("Levfaktura {doknr}"));

    struct Step {
        const char* field;
        QVariant value;
        int rows;
        bool spara;
    };
    // The steps build on each other: each changes one field and keeps what the earlier ones set.
    // From the first step on there are 2 months and so 4 lines, which is the count to return to
    // once a bad value is replaced.
    const Step steps[] = {
        {"INT_MONTH", 2, 4, true},
        {"MOTKONTO", QStringLiteral("9999"), 0, false},     // no such account: no preview, no saving
        {"MOTKONTO", QStringLiteral("5010"), 4, true},
        {"KONTO", QStringLiteral("12"), 4, false},       // only checked: the dialog does not change it
        {"KONTO", QStringLiteral("6110"), 4, true},
        {"KOPPL_VSER", QString(), 4, false},
        {"KOPPL_VSER", QStringLiteral("B"), 4, true},
        {"START", QDateTime(QDate(2024, 11, 30), QTime(0, 0)), 4, true},
    };
    for (const Step& s : steps) {
        // No new Prepare() here: setting the field must be enough to bring preview and save state
        // up to date.
        adm.Set(s.field, s.value);
        EXPECT_EQ(adm.cdsPreview.RecordCount(), s.rows) << s.field;
        EXPECT_EQ(adm.SparaEnabled(), s.spara) << s.field;
    }
    // Into the next fiscal year there is no other check: the dates go on.
    adm.cdsPreview.First();
    // Skips the two lines of the first month to land on the dated line of the second. 30 November
    // plus one month is 30 December: the day number is kept, not moved to the end of the month.
    adm.cdsPreview.MoveBy(2);
    EXPECT_EQ(adm.cdsPreview.FieldByName(QStringLiteral("DATUM")).AsDateTime().date(), QDate(2024, 12, 30));
    EXPECT_EQ(adm.cdsPeriod.FieldByName(QStringLiteral("END")).AsDateTime().date(), QDate(2024, 12, 30));
}

TEST_F(AccrualTest, SeriesComeFromTheImportedSettingsOrElseAOnly)
{
    {
        // The block ends this object before the series are inserted, since the list is read when
        // the record is prepared. With no series stored there is one built-in entry and nothing to
        // choose.
        TPeriodAdm adm(*data, true);
        fill(adm, 100, 1);
        adm.Prepare();
        EXPECT_FALSE(adm.SerierEnabled());
        EXPECT_EQ(adm.cdsSerier.RecordCount(), 1);
        EXPECT_EQ(adm.cdsSerier.FieldByName(QStringLiteral("NAMN")).AsString(), QStringLiteral("A -"));
        EXPECT_EQ(adm.Text("KOPPL_VSER"), QStringLiteral("A"));
    }
    // Inserted out of order on purpose: the list is expected sorted, with each name made of the
    // id, a space and the text.
    for (const auto& [id, text] : {std::pair{"L", "Leverantörsfakturor"}, std::pair{"A", "Allmänt"}, std::pair{"K", "Kassa"}})
        exec("INSERT INTO defaults (grupp, id, userid, data) VALUES ('spcs;VerSeries', ?, '  ', ?)", {QString::fromLatin1(id), QString::fromUtf8(text)});
    struct Case {
        const char* remembered;   // nullptr: none
        const char* recorded;     // the record's KOPPL_VSER before showing
        const char* chosen;
    };
    // A series already on the record wins over the remembered one, and a remembered series missing
    // from the list falls back to A. The case with nothing remembered must stay first, because a
    // saved setting remains in the database for the cases after it.
    const Case cases[] = {{nullptr, "", "A"}, {"L", "", "L"}, {"X", "", "A"}, {"L", "K", "K"}};
    for (const Case& c : cases) {
        if (c.remembered)
            data->SaveUserDefault(QString(), QStringLiteral("periodisering"), QStringLiteral("verserie"), QString::fromLatin1(c.remembered));
        TPeriodAdm adm(*data, true);
        fill(adm, 100, 1);
        // Set between fill() and Prepare(), as it is Prepare() that makes the choice and it must
        // find the recorded value.
        adm.Set("KOPPL_VSER", QString::fromLatin1(c.recorded));
        adm.Prepare();
        EXPECT_TRUE(adm.SerierEnabled());
        EXPECT_EQ(adm.Text("KOPPL_VSER"), QString::fromLatin1(c.chosen)) << (c.remembered ? c.remembered : "-");
        QStringList names;
        for (adm.cdsSerier.First(); !adm.cdsSerier.Eof(); adm.cdsSerier.Next())
            names << adm.cdsSerier.FieldByName(QStringLiteral("NAMN")).AsString();
        EXPECT_EQ(names, (QStringList{"A Allmänt", "K Kassa", "L Leverantörsfakturor"}));
    }
}

TEST_F(AccrualTest, StartDateFromTheDayOfMonthAndTheDayRememberedOnOk)
{
    struct Case {
        const char* setting;   // nullptr: none stored
        QDate invoice;
        QDate start;
    };
    // The remembered day is cut to the length of the invoice's month: 31 gives 28 in February
    // 2023. Below 1 it becomes 1, and a missing or unreadable setting means the last day. The
    // invoice's own day plays no part, so 20 May can lead back to 1 May. The case without a
    // setting has to run first here too.
    const Case cases[] = {
        {nullptr, QDate(2024, 2, 10), QDate(2024, 2, 29)}, {"31", QDate(2023, 2, 10), QDate(2023, 2, 28)},
        {"15", QDate(2024, 2, 10), QDate(2024, 2, 15)},    {"30", QDate(2024, 4, 1), QDate(2024, 4, 30)},
        {"-3", QDate(2024, 5, 20), QDate(2024, 5, 1)},     {"x", QDate(2024, 6, 2), QDate(2024, 6, 30)},
    };
    for (const Case& c : cases) {
        if (c.setting)
            data->SaveUserDefault(QString(), QStringLiteral("periodisering"), QStringLiteral("dayofmonth"), QString::fromLatin1(c.setting));
        EXPECT_EQ(TPeriodAdm::StartDatum(*data, c.invoice), c.start) << (c.setting ? c.setting : "-");
    }

    // The reverse direction: a start on the last day of its month is remembered as 31, so that 29
    // February leads to 31 March next time and not to the 29th. 30 March is not a last day and
    // stays 30.
    const std::pair<QDate, const char*> remembered[] = {
        {QDate(2024, 2, 29), "31"}, {QDate(2024, 4, 30), "31"}, {QDate(2024, 3, 30), "30"}, {QDate(2024, 3, 15), "15"},
    };
    for (const auto& [start, day] : remembered) {
        TPeriodAdmFormEx form(*data);
        fill(form, 100, 2);
        // Must come before show(), which prepares the window from the record.
        form.Set("START", QDateTime(start, QTime(0, 0)));
        form.show();
        ASSERT_TRUE(form.bSpara->isEnabled());
        form.bSpara->click();
        EXPECT_EQ(form.result(), 1);
        EXPECT_EQ(data->GetUserDefault(QString(), QStringLiteral("periodisering"), QStringLiteral("dayofmonth"), QString()),
                  QString::fromLatin1(day));
        // The series is stored by the same click, though the test never chose one.
        EXPECT_EQ(data->GetUserDefault(QString(), QStringLiteral("periodisering"), QStringLiteral("verserie"), QString()), QStringLiteral("A"));
    }
}

TEST_F(AccrualTest, SavingATransferredInvoiceAsksWhetherToBookAgain)
{
    struct Case {
        bool inAdmin;
        std::optional<shared::TMsgDlgBtn> answer;
        int result;
        bool asked;
    };
    // No ends the dialog as a cancel, while Cancel gives no result at all and so leaves it open
    // for another try. An answer of nullopt goes with the case where no question may appear.
    const Case cases[] = {
        {false, std::nullopt, shared::mrOk, false},
        {true, shared::mbYes, shared::mrYes, true},
        {true, shared::mbNo, shared::mrCancel, true},
        {true, shared::mbCancel, shared::mrNone, true},   // the dialog stays open
    };
    for (const Case& c : cases) {
        // The boxes answer for this round only and hold a reference to c, so they are created
        // inside the loop.
        testenv::AnsweringBoxes boxes(testenv::AnsweringBoxes::Choice([&c](const shared::MessageDlgPrompt&) { return c.answer; }));
        const QStringList& asked = boxes.texts;
        TPeriodAdm adm(*data, true);
        fill(adm, 500, 5);
        adm.isInAdmin = c.inAdmin;
        adm.Prepare();
        // Calls the rule without a window. Even the case ending in mrOk leaves the day setting
        // unstored, as the last check shows; the storing seen in the test of the remembered day
        // came with the click on the window's button.
        EXPECT_EQ(adm.Spara(), c.result);
        EXPECT_EQ(asked.size(), c.asked ? 1 : 0);
        for (const shared::TMsgDlgButtons& buttons : boxes.buttons)
            EXPECT_EQ(buttons, shared::mbYesNoCancel);
        if (c.asked) {
            EXPECT_EQ(asked[0], QStringLiteral("Fakturan är överförd till Visma Administration men överföringen av periodiseringen verkar "
                                               "att ha misslyckats!\r\nFörsök göra om överföringen av periodiseringen?"));
        }
    }
    // Yes and Cancel do not remember the settings; only OK does.
    EXPECT_EQ(data->GetUserDefault(QString(), QStringLiteral("periodisering"), QStringLiteral("dayofmonth"), QStringLiteral("-")), QStringLiteral("-"));
}

TEST_F(AccrualTest, ABookedAccrualIsOnlyShown)
{
    TPeriodAdmForm form(*data);
    // The ID must be on the record before show(), which decides on read-only. Its leading part in
    // angle brackets is left out of the label.
    fill(form, 900, 3, QStringLiteral("<old>4711"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.lVisaID->text(), QStringLiteral("4711"));
    EXPECT_TRUE(form.ReadOnly());
    // The list type is spelled out because the fields are of different widget classes and need a
    // common base pointer.
    for (QWidget* w : std::initializer_list<QWidget*>{form.eNamn, form.eTxt, form.deStart, form.seMonths, form.eMotKonto, form.eProjekt, form.cbSerie})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(form.bSpara->isEnabled());
    // The preview is still calculated for a booked accrual, 3 months times 2 lines; its status
    // text is what differs from a new one.
    EXPECT_EQ(form.cdsPreview.RecordCount(), 6);
    EXPECT_EQ(form.cdsPreview.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("Se Visma"));
    EXPECT_FALSE(form.DropDown(*form.eMotKonto));
    EXPECT_EQ(form.lKontoCaption->text(), QStringLiteral("Konto förutbetald kostnad:"));
    EXPECT_EQ(form.gbMotkonto->title(), QStringLiteral("Motkontering av kostnaden"));
    form.bAvbryt->click();
    EXPECT_EQ(form.result(), shared::mrCancel);
}

TEST_F(AccrualTest, WindowEditsTheRecordAndPutsTheNumberTokensAtTheCaret)
{
    TPeriodAdmFormEx form(*data);
    fill(form, 1000, 3);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Periodisering av leverantörsfaktura"));
    EXPECT_EQ(form.lMotKontoCaption->text(), QStringLiteral("Periodiseringskonto:"));
    EXPECT_EQ(form.cdsPreview.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("Kommande"));
    EXPECT_FALSE(form.cbSerie->isEnabled()) << "only series A is known";

    // The tokens go in at the caret, replacing a selection, and reach the record.
    form.eNamn->setText(QStringLiteral("Hyra  kv1"));
    // Position 5 lies between the two spaces after the first word, so the token gets a space on
    // each side.
    form.eNamn->setCursorPosition(5);
    TPeriodAdmForm::InsertToken(*form.eNamn, QStringLiteral("{doknr}"));
    EXPECT_EQ(form.Text("NAMN"), QStringLiteral("Hyra {doknr} kv1"));
    form.eTxt->setText(QStringLiteral("Faktura XX"));
    // Starts after the 8 characters of the first word and its space and covers the two letters XX,
    // which the token must replace.
    form.eTxt->setSelection(8, 2);
    TPeriodAdmForm::InsertToken(*form.eTxt, QStringLiteral("{löpnr}"));
    EXPECT_EQ(form.Text("TXT"), QStringLiteral("Faktura {löpnr}"));

    // Months and the other account typed as a user does; Enter moves on.
    form.seMonths->setValue(4);
    EXPECT_EQ(form.cdsPreview.RecordCount(), 8);
    // 31 January plus 3 months, cut to the 30 days of April.
    EXPECT_EQ(form.lEnd->text(), db::dateToStr(QDate(2024, 4, 30)));
    form.eMotKonto->setFocus();
    form.eMotKonto->setText(QStringLiteral("777"));
    // The typed account counts once Enter is pressed, which also moves the focus. The unknown
    // number then empties the preview, though the months are still 4.
    QTest::keyClick(form.eMotKonto, Qt::Key_Return);
    EXPECT_FALSE(form.eMotKonto->hasFocus());
    EXPECT_EQ(form.cdsPreview.RecordCount(), 0);
    EXPECT_FALSE(form.bSpara->isEnabled());
    form.eMotKonto->setText(QStringLiteral("5010"));
    QTest::keyClick(form.eMotKonto, Qt::Key_Return);
    EXPECT_TRUE(form.bSpara->isEnabled());

    // The object drop-downs offer the objects of their kind at the invoice date: a result unit
    // typed as "r1" is taken as R1; a project is not a result unit.
    struct Pick {
        QLineEdit* edit;
        const char* typed;
        const char* field;
        const char* value;
    };
    // The order matters: the second pick is refused and must leave the R1 that the first one put
    // in.
    const Pick picks[] = {
        {form.eResEnh, "r1", "RESENH", "R1"},
        {form.eResEnh, "P1", "RESENH", "R1"},
        {form.eProjekt, "p1", "PROJEKT", "P1"},
    };
    for (const Pick& p : picks) {
        // Queued before the key press, because the drop-down opens inside that call and does not
        // return until it is closed; the timer fires while it is open. The typed text is copied
        // into the lambda, the window is referred to.
        QTimer::singleShot(0, [&form, typed = p.typed] {
            auto* popup = form.findChild<TPopupForm*>();
            ASSERT_NE(popup, nullptr);
            popup->eSearch->setText(QString::fromLatin1(typed));
            popup->done(QDialog::Accepted);
        });
        p.edit->setFocus();
        QTest::keyClick(p.edit, Qt::Key_Down, Qt::AltModifier);
        EXPECT_EQ(form.Text(p.field), QString::fromLatin1(p.value)) << p.typed;
    }
    // The second line is the counter account's, and it takes the objects picked in the window: P1
    // has replaced the P9 from fill(). The first line would show the invoice row's own objects.
    form.cdsPreview.First();
    form.cdsPreview.Next();
    EXPECT_EQ(form.cdsPreview.FieldByName(QStringLiteral("RESENHET")).AsString(), QStringLiteral("R1"));
    EXPECT_EQ(form.cdsPreview.FieldByName(QStringLiteral("PROJEKT")).AsString(), QStringLiteral("P1"));
    form.bSpara->click();
    EXPECT_EQ(form.result(), shared::mrOk);
    EXPECT_EQ(form.Text("MOTKONTO"), QStringLiteral("5010"));
    EXPECT_EQ(form.cdsPeriod.FieldByName(QStringLiteral("INT_MONTH")).AsInteger(), 4);
}

} // namespace

namespace {

// A picture of the accrual dialog for the documentation, taken when NORVIKA_SCREENSHOT_DIR names
// a folder (run under Xvfb); otherwise skipped.
TEST_F(AccrualTest, Screenshot)
{
    // Ends as skipped before anything is created or stored when no folder is given.
    const QString out = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
    // Two series are needed for the series box to be enabled in the picture.
    for (const auto& [id, text] : {std::pair{"A", "Allmänt"}, std::pair{"L", "Leverantörsfakturor"}})
        exec("INSERT INTO defaults (grupp, id, userid, data) VALUES ('spcs;verseries', ?, '  ', ?)", {QString::fromLatin1(id), QString::fromUtf8(text)});
    TPeriodAdmFormEx form(*data);
    fill(form, 12000, 6);
    form.Set("RESENH", QStringLiteral("R1"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Gives the exposed window a moment to finish painting before it is grabbed.
    QTest::qWait(50);
    EXPECT_TRUE(form.grab().save(QDir(out).filePath(QStringLiteral("periodisering.png"))));
}

} // namespace
