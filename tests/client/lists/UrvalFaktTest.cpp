// The invoice selection: the SQL it adds to a list's query (as text and as rows of a real company
// database), the per-user settings it starts from, and the form as a user drives it.

#include "TestCompany.h"

#include "DiskretionsVillkor.h"
#include "Funkp.h"
#include "UrvalFaktF.h"
#include "vbFunc.h"

#include "db/ClientDataSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

using namespace norvika::lists;
using norvika::data::kDiskretionsParam;

namespace {

// A selection as it is constructed: every state ticked and no date condition. The name makes that
// plain in the case table.
TUrvalVal allStates()
{
    return TUrvalVal{};
}

// ---- the SQL as text ------------------------------------------------------------------------

TEST(UrvalFaktQuery, SettingsGroupPerKindOfList)
{
    // Received and all invoices share the group "urval", so what is stored in one list is read by
    // the other. The other kinds keep their own. fromUtf8 is needed for the ä in "leverantör".
    const std::pair<TUrvalTyp, const char*> cases[] = {
        {utMottagna, "urval"},           {utAllaFakturor, "urval"},   {utSkickat, "urval;skickat"},
        {utLeverantorer, "urval;leverantör"}, {utObjekt1, "urval;objekt1"}, {utObjekt2, "urval;objekt2"},
        {utKonto, "urval;konto"}};
    for (const auto& [typ, group] : cases)
        EXPECT_EQ(GetUrvalTypText(typ), QString::fromUtf8(group)) << typ;
    // Caught by hand because the text is checked too; FAIL() covers the case where nothing is
    // thrown.
    try {
        GetUrvalTypText(utUnkown);
        FAIL() << "no exception";
    } catch (const shared::EmyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Urvalstypen är inte satt!"));
    }
}

// Each case gives a selection and the word to put before its condition, and expects the whole
// fragment and all its parameters.
TEST(UrvalFaktQuery, FragmentTable)
{
    // A fixed day at a month end, so the month back has to be shortened to 29 February.
    const QDate today(2024, 3, 31);
    TUrvalVal sixAndPeriod;
    // One unticked state is enough to bring in the status condition; with all ticked there is
    // none.
    sixAndPeriod.Status[6] = false;   // Makulerad
    sixAndPeriod.Period = true;
    sixAndPeriod.PeriodIndex = 0;
    TUrvalVal onlyDates;
    onlyDates.Fakturadatum = true;
    onlyDates.Fran = QDate(2024, 1, 1);
    onlyDates.Till = QDate(2024, 1, 31);
    TUrvalVal none;
    // With no state ticked the list would be empty, and "in ()" is not valid SQL. The fragment has
    // "1 = 0" instead, which matches no row.
    none.Status.fill(false);
    TUrvalVal twoStates;
    twoStates.Status.fill(false);
    // Parameter names follow the position of the state and do not count up from 0: positions 1 and
    // 4 give UrvalStatus1 and UrvalStatus4.
    twoStates.Status[1] = twoStates.Status[4] = true;
    // Both groups ticked cannot come from the form; the invoice date wins as it always did.
    TUrvalVal both = onlyDates;
    both.Period = true;

    // first is the word the caller wants in front. With no condition at all it is left out, and
    // only the ORDER BY remains.
    struct Case {
        const char* name;
        TUrvalVal val;
        const char* first;
        const char* text;
        QVariantMap params;
    };
    const QString order = QStringLiteral("ORDER BY lf.systemnr DESC ");
    const Case cases[] = {
        {"all states, no dates", allStates(), "AND", "ORDER BY lf.systemnr DESC ", {}},
        {"six states and a month", sixAndPeriod, "AND",
         "AND lf.status in (:UrvalStatus0,:UrvalStatus1,:UrvalStatus2,:UrvalStatus3,:UrvalStatus4,:UrvalStatus5)  AND "
         " lf.datum BETWEEN :UrvalFran AND :UrvalTill  ORDER BY lf.systemnr DESC ",
         {{"UrvalStatus0", "psReceived"}, {"UrvalStatus1", "psGodkand"}, {"UrvalStatus2", "psAttest"},
          {"UrvalStatus3", "psReady"}, {"UrvalStatus4", "psUpdated"}, {"UrvalStatus5", "psVilande"},
          // a month back from the 31st of March is the last day of February (leap year)
          {"UrvalFran", QDate(2024, 2, 29)}, {"UrvalTill", today}}},
        {"dates alone after WHERE", onlyDates, "WHERE",
         "WHERE  lf.datum BETWEEN :UrvalFran AND :UrvalTill  ORDER BY lf.systemnr DESC ",
         {{"UrvalFran", QDate(2024, 1, 1)}, {"UrvalTill", QDate(2024, 1, 31)}}},
        {"invoice date over period", both, "AND",
         "AND  lf.datum BETWEEN :UrvalFran AND :UrvalTill  ORDER BY lf.systemnr DESC ",
         {{"UrvalFran", QDate(2024, 1, 1)}, {"UrvalTill", QDate(2024, 1, 31)}}},
        {"two states", twoStates, " AND ",
         " AND  lf.status in (:UrvalStatus1,:UrvalStatus4)  ORDER BY lf.systemnr DESC ",
         {{"UrvalStatus1", "psGodkand"}, {"UrvalStatus4", "psUpdated"}}},
        {"no state ticked", none, "WHERE", "WHERE 1 = 0  ORDER BY lf.systemnr DESC ", {}},
    };
    for (const Case& c : cases) {
        const TUrvalQuery q = MakeUrvalQuery(c.val, QString::fromLatin1(c.first), today);
        // Compared character for character, double spaces included, so a change of spacing in
        // MakeUrvalQuery must be made in the table too.
        EXPECT_EQ(q.Text, QString::fromLatin1(c.text)) << c.name;
        // The whole map is compared, so a parameter too many fails just as a missing one does.
        EXPECT_EQ(q.Params, c.params) << c.name;
    }
}

// Index 0 to 3 stands for 1, 3, 6 and 12 months back. A day that does not exist in the earlier
// month becomes its last day.
TEST(UrvalFaktQuery, PeriodsOverMonthEnds)
{
    struct Case {
        QDate today;
        int index;
        QDate from;
    };
    // For example, three months back from 31 May 2024 would be 31 February, which becomes the
    // 29th. From 15 January the day stays and only the year changes.
    const Case cases[] = {
        {QDate(2023, 3, 31), 0, QDate(2023, 2, 28)}, {QDate(2024, 5, 31), 1, QDate(2024, 2, 29)},
        {QDate(2024, 8, 31), 2, QDate(2024, 2, 29)}, {QDate(2024, 12, 31), 3, QDate(2023, 12, 31)},
        {QDate(2024, 1, 15), 0, QDate(2023, 12, 15)},
        // an index from nowhere (an older version's choice) counts as six months
        {QDate(2024, 7, 10), 9, QDate(2024, 1, 10)}};
    for (const Case& c : cases) {
        TUrvalVal val;
        val.Period = true;
        val.PeriodIndex = c.index;
        // The date condition on its own, without states or sorting.
        const TUrvalQuery q = UrvalDatumVillkor(val, c.today);
        EXPECT_EQ(q.Params.value(kUrvalFran).toDate(), c.from) << qPrintable(c.today.toString(Qt::ISODate)) << " " << c.index;
        // The period ends today whatever its length; only the start moves.
        EXPECT_EQ(q.Params.value(kUrvalTill).toDate(), c.today);
    }
}

// The stored texts are, in order, the show-all flag, the row limit, the period flag and the period
// index. Each may be absent or unreadable and must still give a usable choice.
TEST(UrvalFaktSettings, StoredValuesTable)
{
    struct Case {
        const char* name;
        TUrvalSettings stored;
        bool begransa;
        int antal;
        bool period;
        int index;
    };
    // An index that cannot be used also turns the period on, with six months: "X" with "tolv"
    // gives true and 2, while "X" with "3" stays false. A limit that is no number becomes 1000,
    // and one that is too high is cut to 10000.
    const Case cases[] = {
        {"first use: last 12 months, no limit", {}, false, 1000, true, 3},
        {"show all, no period stored", {"J", "1000", "X", "3"}, false, 1000, false, 3},
        {"limit in lower case", {"n", "250", "N", "1"}, true, 250, false, 1},
        {"period on", {"J", "1000", "J", "0"}, false, 1000, true, 0},
        {"bad period index", {"X", "1000", "X", "tolv"}, false, 1000, true, 2},
        {"period index out of range", {"J", "1000", "J", "7"}, false, 1000, true, 2},
        {"row limit not a number", {"N", "många", "N", "3"}, true, 1000, false, 3},
        {"row limit above the spin edit", {"N", "250000", "N", "3"}, true, 10000, false, 3},
    };
    for (const Case& c : cases) {
        TUrvalVal val;
        ApplyUrvalSettings(val, c.stored);
        EXPECT_EQ(val.Begransa, c.begransa) << c.name;
        EXPECT_EQ(val.Antal, c.antal) << c.name;
        EXPECT_EQ(val.Period, c.period) << c.name;
        EXPECT_EQ(val.PeriodIndex, c.index) << c.name;
        // what the save button stores reads back to the same choice
        TUrvalVal again;
        // It is the choice that must survive, not the text: "250000" is read as 10000, stored as
        // that and read as 10000 again.
        ApplyUrvalSettings(again, UrvalSettingsOf(val));
        EXPECT_EQ(again.Begransa, val.Begransa) << c.name;
        EXPECT_EQ(again.Antal, val.Antal) << c.name;
        EXPECT_EQ(again.Period, val.Period) << c.name;
        EXPECT_EQ(again.PeriodIndex, val.PeriodIndex) << c.name;
    }
}

// ---- on the company database ----------------------------------------------------------------

class UrvalFaktDb : public companytest::CompanyTest {
protected:
    // Adds one invoice. authorised = 1 makes it discreet, so that users without a part in it do
    // not see it.
    void invoice(int nr, const char* status, const QDate& datum, int authorised = 0, const char* lev = "L100")
    {
        // The date is stored at midnight, so an invoice dated on the last day of a range still
        // falls inside BETWEEN. Amount and VAT are the same for all, since no selection looks at
        // them.
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, moms, status, kredit, authorised)"
                            " VALUES (?, ?, ?, 100, 20, ?, 'N', ?)"),
             {nr, QString::fromLatin1(lev), QDateTime(datum, QTime(0, 0)), QString::fromLatin1(status), authorised});
    }

    // The rows a list query gives, in their order.
    std::vector<int> rows(const TUrvalQuery& q)
    {
        // Reads through the dspTemp provider, so the text and its parameters are tried by the
        // database itself.
        db::ClientDataSet ds;
        ds.SetRemoteServer(&data->dspcNorvika);
        ds.SetProviderName(QStringLiteral("dspTemp"));
        ds.SetCommandText(q.Text);
        // The parameters belong to the command, so they are bound after the text is set and before
        // the dataset is opened.
        q.Bind(ds.Params());
        ds.Open();
        // A vector and not a set, because the sorting is part of what is tested.
        std::vector<int> nrs;
        for (ds.First(); !ds.Eof(); ds.Next())
            nrs.push_back(ds.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger());
        return nrs;
    }

    // The work lists' form: the discretion rule, then the selection behind "AND".
    std::vector<int> listRows(const TUrvalVal& val, const QDate& today)
    {
        // "AND" fits here because the discretion rule always stands before it. If nothing is
        // selected, the ORDER BY follows that rule directly.
        TUrvalQuery q = MakeUrvalQuery(val, QStringLiteral("AND"), today);
        q.Text = QStringLiteral("SELECT lf.systemnr FROM levfakturor lf WHERE ") + norvika::data::DiskretionsVillkor() +
                 QLatin1Char(' ') + q.Text;
        // The rule has a parameter of its own that MakeUrvalQuery does not fill, so the current
        // user is added before the query is run.
        q.Params.insert(kDiskretionsParam, data->UserInformation.UserId);
        return rows(q);
    }
};

// The dates lie at the edges of the selections: 29 February is the first day of the month back
// from 31 March, and 28 February is one day too early.
TEST_F(UrvalFaktDb, SelectionsGiveTheRightInvoices)
{
    const QDate today(2024, 3, 31);
    invoice(1, "psReceived", QDate(2024, 3, 31));
    invoice(2, "psGodkand", QDate(2024, 2, 29));
    invoice(3, "psAttest", QDate(2024, 2, 28));
    invoice(4, "psReady", QDate(2023, 12, 31));
    invoice(5, "psUpdated", QDate(2023, 4, 1));
    invoice(6, "psVilande", QDate(2024, 3, 1));
    invoice(7, "psMakulerad", QDate(2024, 3, 15));
    invoice(8, "psNew", QDate(2024, 3, 15));   // a page state: never a list's invoice unless all

    TUrvalVal all;
    TUrvalVal month;
    month.Period = true;
    month.PeriodIndex = 0;
    TUrvalVal road;
    // Without dormant and voided, invoice 8 goes too. The condition names the ticked states, and
    // psNew is not among them.
    road.Status[5] = road.Status[6] = false;
    TUrvalVal none;
    none.Status.fill(false);
    TUrvalVal range;
    range.Fakturadatum = true;
    range.Fran = QDate(2023, 12, 31);
    range.Till = QDate(2024, 2, 29);
    // Copies the date range, then keeps one state, so both conditions must hold: 2 and 3 lie in
    // the range but are not ready.
    TUrvalVal readyInYear = range;
    readyInYear.Status.fill(false);
    readyInYear.Status[3] = true;

    // Expected numbers run from high to low, as the query sorts on systemnr descending.
    const std::pair<TUrvalVal, std::vector<int>> cases[] = {
        {all, {8, 7, 6, 5, 4, 3, 2, 1}},
        {month, {8, 7, 6, 2, 1}},   // from 29 February up to today
        {road, {5, 4, 3, 2, 1}},
        {none, {}},
        {range, {4, 3, 2}},            // both ends inside
        {readyInYear, {4}},
    };
    int i = 0;
    for (const auto& [val, expected] : cases)
        EXPECT_EQ(listRows(val, today), expected) << "case " << i++;
}

TEST_F(UrvalFaktDb, SupplierQueryKeepsDiscreetInvoicesFromOthers)
{
    // The real date, since no fixed one is needed: every invoice is dated today and falls in any
    // period.
    const QDate today = QDate::currentDate();
    invoice(11, "psReceived", today);
    invoice(12, "psReceived", today, 1);          // discreet, CARL has no part in it
    invoice(13, "psGodkand", today, 1);           // discreet, CARL approves level 1
    invoice(14, "psReceived", today, 0, "L200");  // another supplier
    // An approval on invoice 13 gives CARL a part in it. He has none in 12, which stays hidden
    // from him.
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('CARL', 13, 1, CURRENT_TIMESTAMP)"));
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('BO', 13, 2, CURRENT_TIMESTAMP)"));
    exec(QStringLiteral("INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt, subject) VALUES (1, 11, 'ANNA', CURRENT_TIMESTAMP, 'x')"));

    TUrvalVal val;
    // ANNA gets both discreet invoices. Number 14 is gone because it belongs to L200.
    EXPECT_EQ(rows(MakeUrvalLevQuery(val, QStringLiteral("L100"), QStringLiteral("ANNA"), today)), (std::vector<int>{13, 12, 11}));
    EXPECT_EQ(rows(MakeUrvalLevQuery(val, QStringLiteral("L100"), QStringLiteral("CARL"), today)), (std::vector<int>{13, 11}));
    val.Begransa = true;
    // The limit counts within the supplier's rows: 14 is the highest number of all, yet the one
    // row given is 13.
    val.Antal = 1;
    EXPECT_EQ(rows(MakeUrvalLevQuery(val, QStringLiteral("L100"), QStringLiteral("CARL"), today)), (std::vector<int>{13}));
    val.Begransa = false;
    val.Status.fill(false);
    // psReceived alone drops 13, which is approved. The period drops nothing, since the invoices
    // are from today.
    val.Status[0] = true;
    val.Period = true;
    EXPECT_EQ(rows(MakeUrvalLevQuery(val, QStringLiteral("L100"), QStringLiteral("ANNA"), today)), (std::vector<int>{12, 11}));
    // a supplier number that is not one stays a value
    EXPECT_TRUE(rows(MakeUrvalLevQuery(val, QStringLiteral("L100' OR '1'='1"), QStringLiteral("ANNA"), today)).empty());

    // the computed columns the supplier card shows
    db::ClientDataSet ds;
    ds.SetRemoteServer(&data->dspcNorvika);
    ds.SetProviderName(QStringLiteral("dspTemp"));
    // Asked as CARL without a limit, so both 13, which has approvals, and 11, which has a note,
    // are in the answer.
    const TUrvalQuery q = MakeUrvalLevQuery(TUrvalVal{}, QStringLiteral("L100"), QStringLiteral("CARL"), today);
    ds.SetCommandText(q.Text);
    q.Bind(ds.Params());
    ds.Open();
    // Must succeed, or the fields below would be read from some other row.
    ASSERT_TRUE(ds.Locate(QStringLiteral("SYSTEMNR"), 13));
    // One approval of each type was stored for 13, CARL's as type 1 and BO's as type 2, and each
    // is counted in its own column.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ANTALATTEST1")).AsInteger(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ANTALATTEST2")).AsInteger(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ATTESTID")).AsString().trimmed(), QStringLiteral("CARL"));
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("NOTERING")).IsNull());
    ASSERT_TRUE(ds.Locate(QStringLiteral("SYSTEMNR"), 11));
    // The column holds the number of the invoice, 11, and not that of the note, which is 1.
    // Without a note it is null.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOTERING")).AsInteger(), 11);
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("ATTESTID")).IsNull());
}

TEST_F(UrvalFaktDb, FormLoadsSharesAndStoresSettings)
{
    // First use: the last 12 months, every state, no limit; the pickers hold the latest year.
    TUrvalFakturaForm mottagna;
    // The kind must be set before the settings are loaded, because it decides which group they are
    // read from.
    mottagna.UrvalTyp = utMottagna;
    mottagna.LoadSettings();
    EXPECT_TRUE(mottagna.gbPeriod->isChecked());
    EXPECT_EQ(mottagna.cbPeriod->currentIndex(), 3);
    EXPECT_FALSE(mottagna.gbBegransa->isChecked());
    // 0 means no limit. The spin box still holds a number, but it does not count while the group
    // is unticked.
    EXPECT_EQ(mottagna.RadGrans(), 0);
    // The latest financial year is the one that starts last; its end is looked up from that start.
    const QVariant latestStart = value(QStringLiteral("SELECT MAX(starttid) FROM bokyear"));
    EXPECT_EQ(mottagna.deFran->date(), latestStart.toDateTime().date());
    EXPECT_EQ(mottagna.deTill->date(),
              value(QStringLiteral("SELECT sluttid FROM bokyear WHERE starttid = ?"), {latestStart}).toDateTime().date());

    // Storing twice: the second choice is what the other list of the group reads.
    mottagna.gbBegransa->setChecked(true);
    mottagna.seAntal->setValue(50);
    mottagna.cbPeriod->setCurrentIndex(1);
    mottagna.SaveSettings();
    mottagna.seAntal->setValue(75);
    mottagna.gbPeriod->setChecked(false);
    // The button stores the same settings as SaveSettings().
    mottagna.bSparaAntal->click();
    // One row for each of the four settings, though they were stored twice: the second time
    // updates the rows.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM defaults WHERE grupp = 'urval'")), 4);

    TUrvalFakturaForm alla;
    alla.UrvalTyp = utAllaFakturor;
    alla.LoadSettings();
    EXPECT_TRUE(alla.gbBegransa->isChecked());
    EXPECT_EQ(alla.RadGrans(), 75);
    EXPECT_FALSE(alla.gbPeriod->isChecked());
    // The index is stored even when the period is unticked, so the user's choice is there when it
    // is ticked again.
    EXPECT_EQ(alla.cbPeriod->currentIndex(), 1);

    // Another kind of list keeps its own group; an older version's stored index gives 6 months.
    norvika::data::SaveUserDefault(data->UserInformation.UserId, QStringLiteral("urval;skickat"), QStringLiteral("periodindex"),
                                   QStringLiteral("-1"));
    // Only the index was stored in this group. It cannot be used, so the period comes up ticked
    // with six months.
    TUrvalFakturaForm skickat;
    skickat.UrvalTyp = utSkickat;
    skickat.LoadSettings();
    EXPECT_TRUE(skickat.gbPeriod->isChecked());
    // The limit stored under "urval" must not reach this list.
    EXPECT_FALSE(skickat.gbBegransa->isChecked());
    EXPECT_EQ(skickat.cbPeriod->currentIndex(), 2);

    // Loaded once: a later stored change does not overwrite what the user set meanwhile.
    alla.seAntal->setValue(5);
    // The database still holds 75, so a second read would show at once.
    alla.LoadSettings();
    EXPECT_EQ(alla.seAntal->value(), 5);

    // A form whose kind was never set says so.
    TUrvalFakturaForm unset;
    EXPECT_THROW(unset.MakeQuery(), shared::EmyException);
}

TEST_F(UrvalFaktDb, FormControlsAndReset)
{
    TUrvalFakturaForm f;
    f.UrvalTyp = utAllaFakturor;
    // A fixed day, so no date the form works out depends on when the test runs.
    f.Today = [] { return QDate(2024, 3, 31); };
    int filtrerat = 0;
    // Counts how often the form asks its host to filter again.
    f.OnFiltrera = [&filtrerat] { ++filtrerat; };
    f.LoadSettings();

    // The two date choices exclude each other.
    f.gbFakturadatum->setChecked(true);
    // The period came up ticked as the first-use choice, so this shows that it was really cleared.
    EXPECT_FALSE(f.gbPeriod->isChecked());
    f.gbPeriod->setChecked(true);
    EXPECT_FALSE(f.gbFakturadatum->isChecked());

    // "&Avmarkera alla" / "&Markera alla" leave dormant and voided as they are.
    f.cbStatus[6]->setChecked(false);
    // Only the first five boxes are changed. Box 6 is unticked beforehand and box 5 left ticked,
    // so both directions are tried against boxes that should stay.
    f.MarkeraAlla(false);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(f.cbStatus[i]->isChecked()) << i;
    EXPECT_TRUE(f.cbStatus[5]->isChecked());
    // The one state left keeps the parameter name of its own position, 5.
    EXPECT_EQ(f.MakeQuery(QStringLiteral("AND")).Params.value(QStringLiteral("UrvalStatus5")), QStringLiteral("psVilande"));
    f.MarkeraAlla(true);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(f.cbStatus[i]->isChecked()) << i;
    EXPECT_FALSE(f.cbStatus[6]->isChecked());

    f.bFiltrera->click();
    EXPECT_EQ(filtrerat, 1);

    // "&Återställ": all states, no dates, the stored limit, then the host's refresh.
    norvika::data::SaveUserDefault(data->UserInformation.UserId, QStringLiteral("urval"), QStringLiteral("visaalla"), QStringLiteral("N"));
    norvika::data::SaveUserDefault(data->UserInformation.UserId, QStringLiteral("urval"), QStringLiteral("antal"), QStringLiteral("300"));
    // Unticked on the form, so the 300 below can only come from the stored settings. Unlike a
    // second LoadSettings(), the reset does read them again.
    f.gbBegransa->setChecked(false);
    f.bAterstall->click();
    // One call for the whole reset, and not one for each control it changes.
    EXPECT_EQ(filtrerat, 2);
    for (QCheckBox* cb : f.cbStatus)
        EXPECT_TRUE(cb->isChecked());
    // Only the limit is taken from the settings: the period is off here, although it is on at
    // first use.
    EXPECT_FALSE(f.gbPeriod->isChecked());
    EXPECT_FALSE(f.gbFakturadatum->isChecked());
    EXPECT_EQ(f.RadGrans(), 300);
    // The row limit of 300 is not part of the text. The host gets it from RadGrans() and has to
    // apply it itself.
    EXPECT_EQ(f.MakeQuery().Text, QStringLiteral("ORDER BY lf.systemnr DESC "));
}

} // namespace
