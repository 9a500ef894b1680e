/*
 * Tests the logic behind the popup without a window: SearchSortedColumn on datasets built in
 * memory, and TPopupLookup on a data module logged in to a test installation. The lookup ties the
 * current view to a dataset, a sort column and the update button, so SetView comes before Search,
 * SetVisaAlla and Uppdatera, which work on that view. The supplier drop-down is a pair of calls:
 * LevBeforePopup opens, filters and positions the list, and LevCloseUp hands over the choice, or
 * nothing, and closes the list again.
 */
#include "DataModuleFixture.h"

#include "ErpSys.h"
#include "PopupLookup.h"
#include "vbFunc.h"

#include <gtest/gtest.h>

using namespace norvika::data;
using norvika::data::TvbnData;
using datatest::Installation;

namespace {

// Rows in an order of their own, so that only the search can put the cursor on the right one.
void fillSuppliers(db::ClientDataSet& ds)
{
    ds.AddField(QStringLiteral("LEVNR"), db::FieldType::String, 15);
    ds.AddField(QStringLiteral("NAMN"), db::FieldType::String, 50);
    ds.AddField(QStringLiteral("SYSTEMNR"), db::FieldType::Integer);
    // The fields must be defined before this call creates the dataset, and rows can be appended
    // only after it.
    ds.CreateDataSet();
    // The cases below depend on two things here: L6 is the first row, and number 12 occurs twice,
    // in L1 and later in L5.
    const std::tuple<const char*, QString, int> rows[] = {
        {"L6", QStringLiteral("Östen Bygg"), 30}, {"L1", QStringLiteral("Zeta Data"), 12},
        {"L4", QStringLiteral("Ärlig Revision"), 7}, {"L2", QStringLiteral("Aronsson & Co"), 120},
        {"L5", QStringLiteral("Öberg Måleri"), 12}, {"L3", QStringLiteral("Åkesson Trä"), 1},
        {"L7", QStringLiteral("alfa kontor"), 5},
    };
    for (const auto& [levnr, namn, nr] : rows) {
        ds.Append();
        ds.FieldByName(QStringLiteral("LEVNR")).SetAsString(QString::fromLatin1(levnr));
        ds.FieldByName(QStringLiteral("NAMN")).SetAsString(namn);
        ds.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(nr);
        ds.Post();
    }
}

// Surrounding spaces and letter case are ignored. A value that begins with the text wins over one
// that merely contains it, and among several such values the first in the column's sort order
// wins, not the first stored. For "ö", Östen is stored before Öberg, yet the ascending search
// stops at Öberg, L5. Only when no value begins with the text does the search look inside values,
// as "måleri" does.
TEST(PopupSearch, LandsOnTheFirstMatchInTheSortedColumn)
{
    db::ClientDataSet ds;
    fillSuppliers(ds);
    struct Case {
        const char* field;
        QString text;
        bool descending;
        const char* levnr;   // nullptr: nothing found, cursor on the first row
    };
    const Case cases[] = {
        {"NAMN", QStringLiteral("ö"), false, "L5"},          // Öberg before Östen
        {"NAMN", QStringLiteral("Ö"), true, "L6"},           // descending: Östen first
        {"NAMN", QStringLiteral("ä"), false, "L4"},
        {"NAMN", QStringLiteral("Å"), false, "L3"},          // Å is not A
        {"NAMN", QStringLiteral("a"), false, "L7"},          // case ignored; Aronsson sorts after alfa
        {"NAMN", QStringLiteral("ar"), false, "L2"},         // Ärlig does not start with "ar"
        {"NAMN", QStringLiteral("måleri"), false, "L5"},     // no prefix: the text inside a name
        {"NAMN", QStringLiteral("  Zeta "), false, "L1"},
        {"LEVNR", QStringLiteral("l"), true, "L7"},
        {"SYSTEMNR", QStringLiteral("12"), false, "L1"},     // a number is located in the dataset's order
        {"SYSTEMNR", QStringLiteral("3"), false, "L6"},      // no such number: the text inside 30
        {"NAMN", QStringLiteral("xyz"), false, nullptr},
        {"NAMN", QString(), false, nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts on the last row, L7, so a search that finds nothing visibly has to move
        // the cursor back to the first row.
        ds.Last();
        const bool found = SearchSortedColumn(ds, QString::fromLatin1(c.field), c.text, c.descending);
        EXPECT_EQ(found, c.levnr != nullptr) << c.field << " " << c.text.toStdString();
        // L6 is the row where the cursor ends after a miss, which covers both "xyz" and the empty
        // text.
        EXPECT_EQ(ds.FieldByName(QStringLiteral("LEVNR")).AsString(), QString::fromLatin1(c.levnr ? c.levnr : "L6"))
            << c.field << " " << c.text.toStdString();
    }
}

TEST(PopupSearch, AccountDigitsLandOnTheFirstNumberStartingWithThem)
{
    db::ClientDataSet ds;
    ds.AddField(QStringLiteral("NUMMER"), db::FieldType::String, 10);
    ds.AddField(QStringLiteral("BENAMNING"), db::FieldType::String, 60);
    ds.CreateDataSet();
    // The numbers are stored as text and out of order, and some contain the searched digits
    // further in. "12" also ends 1012, which is stored earlier, and "40" ends 2640, the very first
    // row; the cases expect 1200 and 4012, since a match at the start wins.
    for (const char* nr : {"2640", "1012", "1930", "1200", "1210", "4012"}) {
        ds.Append();
        ds.FieldByName(QStringLiteral("NUMMER")).SetAsString(QString::fromLatin1(nr));
        ds.FieldByName(QStringLiteral("BENAMNING")).SetAsString(QStringLiteral("Konto ") + QString::fromLatin1(nr));
        ds.Post();
    }
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("1"), QStringLiteral("1012")}, {QStringLiteral("12"), QStringLiteral("1200")},
        {QStringLiteral("121"), QStringLiteral("1210")}, {QStringLiteral("26"), QStringLiteral("2640")},
        {QStringLiteral("40"), QStringLiteral("4012")},
    };
    for (const auto& [text, nummer] : cases) {
        EXPECT_TRUE(SearchSortedColumn(ds, QStringLiteral("NUMMER"), text)) << text.toStdString();
        EXPECT_EQ(ds.FieldByName(QStringLiteral("NUMMER")).AsString(), nummer) << text.toStdString();
    }
}

class PopupLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The connectors are registered, but no ERP system is created here; a test that needs one
        // calls ErpSystemCreate itself.
        norvika::erp::RegisterErpConnectors();
        data = datatest::dataModule(install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        lookup = std::make_unique<TPopupLookup>(*data);
    }

    // The raderad flag decides whether the filtered list offers the supplier: "N" is listed, "J"
    // marks a deleted one.
    void addSupplier(const QString& levnr, const QString& namn, const char* raderad = "N")
    {
        datatest::execSql(install.company(),
                          QStringLiteral("INSERT INTO leverantorer (levnr, namn, raderad) VALUES (?, ?, ?)"),
                          {levnr, namn, QString::fromLatin1(raderad)});
    }

    Installation install;
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TPopupLookup> lookup;
};

TEST_F(PopupLookupTest, EachLookupHasItsViewDataAndUpdateButton)
{
    // The update button needs an ERP system, so the column of expected buttons below holds only
    // after this call.
    data->ErpSystemCreate(norvika::data::erptUnkown);
    struct Case {
        TPopupView view;
        const char* name;
        const char* key;
        const char* sort;
        // The dataset is compared by address. Four views work on datasets of the data module, and
        // the last three on datasets that the lookup owns.
        db::ClientDataSet* ds;
        bool uppdatera;
    };
    const Case cases[] = {
        {TPopupView::Konto, "cxrDBVKonto", "NUMMER", "BENAMNING", &data->cdsSearchKonto, true},
        {TPopupView::Objekt, "cxrDBVObjekt", "NUMMER", "BENAMNING", &data->cdsSearchObjekt, true},
        {TPopupView::Lev, "cxrDBVLev", "LEVNR", "NAMN", &data->cdsLev, true},
        {TPopupView::User, "cxrDBvUser", "USERID", "NAMN", &data->cdsUsers, false},
        {TPopupView::Fakturor, "cxrDBVFakturor", "SYSTEMNR", "SYSTEMNR", &lookup->cdsFakturor, false},
        {TPopupView::LicensUsers, "crDBVLicensUsers", "USERID", "USERID", &lookup->cdsLicensUsers, false},
        {TPopupView::Companies, "crDBVCompanies", "GUID", "NAME", &lookup->cdsAllCompanies, false},
    };
    // Ties the table to PopupViews, so that a view added there fails this test until it has a row
    // here.
    ASSERT_EQ(PopupViews().size(), std::size(cases));
    for (const Case& c : cases) {
        const TPopupViewDef& def = PopupViewDef(c.view);
        EXPECT_EQ(def.Name, QString::fromLatin1(c.name));
        EXPECT_EQ(def.KeyField, QString::fromLatin1(c.key));
        lookup->SetView(c.view);
        // The first sort column is not always the key: accounts have the key NUMMER but start
        // sorted by BENAMNING, and searching follows the sort column.
        EXPECT_EQ(lookup->SortField(), QString::fromLatin1(c.sort)) << c.name;
        EXPECT_EQ(&lookup->DataSet(), c.ds) << c.name;
        EXPECT_EQ(lookup->UppdateraVisible(), c.uppdatera) << c.name;
    }
    EXPECT_TRUE(PopupViewDef(TPopupView::Fakturor).SortDescending);
    EXPECT_EQ(lookup->UppdateraHint(), QStringLiteral("Uppdatera registret från Affärssystem"));

    // Without the transfer, administrator and coding rights the button stays hidden everywhere.
    data->UserInformation.Authorised = {};
    for (const Case& c : cases) {
        lookup->SetView(c.view);
        EXPECT_FALSE(lookup->UppdateraVisible()) << c.name;
    }
    // The Kontering right alone is enough to bring the button back for suppliers.
    data->UserInformation.Authorised.Kontering = true;
    lookup->SetView(TPopupView::Lev);
    EXPECT_TRUE(lookup->UppdateraVisible());
    data->FreeErpSystem();
    // The right is still there and SetView has not been called again, so the answer follows the
    // ERP system at the moment of asking.
    EXPECT_FALSE(lookup->UppdateraVisible());
}

TEST_F(PopupLookupTest, VisaAllaSwitchesTheFilterOfTheCurrentList)
{
    addSupplier(QStringLiteral("A1"), QStringLiteral("Aktiv AB"));
    addSupplier(QStringLiteral("B1"), QStringLiteral("Borttagen AB"), "J");
    lookup->SetView(TPopupView::Lev);
    // Set before the list is opened, so the filter already applies at opening: two suppliers are
    // stored and one is counted.
    lookup->SetVisaAlla(false);
    data->cdsLev.Open();
    EXPECT_EQ(data->cdsLev.RecordCount(), 1);
    lookup->SetVisaAlla(true);
    // The open list changes at once when the filter is switched; no reopening is needed.
    EXPECT_EQ(data->cdsLev.RecordCount(), 2);
    EXPECT_TRUE(lookup->Search(QStringLiteral("borttagen")));
    EXPECT_EQ(data->cdsLev.FieldByName(QStringLiteral("LEVNR")).AsString(), QStringLiteral("B1"));
    lookup->SetVisaAlla(false);
    EXPECT_EQ(data->cdsLev.RecordCount(), 1);
    // The search sees only what the filter lets through, so the name found a moment ago is now a
    // miss.
    EXPECT_FALSE(lookup->Search(QStringLiteral("borttagen")));
}

TEST_F(PopupLookupTest, ReimportThroughTheEmptyConnectorRereadsTheList)
{
    data->ErpSystemCreate(norvika::data::erptUnkown);
    QStringList progress;
    lookup->OnProgress = [&](bool on) { progress << (on ? QStringLiteral("på") : QStringLiteral("av")); };

    addSupplier(QStringLiteral("Z9"), QStringLiteral("Zäta"));
    lookup->SetView(TPopupView::Lev);
    data->cdsLev.Open();
    data->cdsLev.Last();
    // What the accounting system brought in meanwhile shows after the re-import, the list on its
    // first row.
    addSupplier(QStringLiteral("A1"), QStringLiteral("Ärlig"));
    // The second supplier was inserted past the open dataset, so a count of 2 proves that the list
    // was read again. The progress callback gets one "på" and one "av" for the whole call.
    lookup->Uppdatera();
    EXPECT_EQ(data->cdsLev.RecordCount(), 2);
    EXPECT_EQ(data->cdsLev.RecNo(), 1);
    EXPECT_EQ(progress, (QStringList{QStringLiteral("på"), QStringLiteral("av")}));

    // No account in any fiscal year: the user is told to add one.
    datatest::MessageBoxes boxes;
    lookup->SetView(TPopupView::Konto);
    // Both limits are 1 June 2026. No fiscal year exists yet, so the first re-import finds no
    // account; the year inserted further down runs from 1 January to 31 December 2026 and covers
    // the date.
    data->cdsSearchKonto.Params().ParamByName(QStringLiteral("StartTid")).SetAsDate(QDate(2026, 6, 1));
    data->cdsSearchKonto.Params().ParamByName(QStringLiteral("SlutTid")).SetAsDate(QDate(2026, 6, 1));
    lookup->Uppdatera();
    // An empty result still leaves the list open.
    EXPECT_TRUE(data->cdsSearchKonto.Active());
    // An assertion rather than an expectation, because the next line reads the first element.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Finns inga konton i affärssystemet angivet datum!")));

    // An account entered meanwhile is found after the next re-import, without a box.
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2026', '2026-01-01', '2026-12-31')"));
    // The yearid must equal the id of the fiscal year just inserted, since the accounts are
    // selected through the year's dates.
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES ('2026', '1930', 'Företagskonto')"));
    lookup->Uppdatera();
    // Still the one box from before: this re-import found an account and stayed quiet.
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(data->cdsSearchKonto.RecordCount(), 1);
    lookup->SetVisaAlla(true);
    EXPECT_TRUE(lookup->Search(QStringLiteral("före")));
    EXPECT_FALSE(lookup->Search(QStringLiteral("19")));   // searched by name until sorted by number
    lookup->SetSortColumn(QStringLiteral("NUMMER"), false);
    // The same text now matches 1930, because the sort column, and with it the searched column,
    // has become NUMMER.
    EXPECT_TRUE(lookup->Search(QStringLiteral("19")));

    // A list the connector cannot import: the error reaches the caller, the progress is hidden.
    progress.clear();
    lookup->SetView(TPopupView::User);
    datatest::expectFailure([&] { lookup->Uppdatera(); }, QStringLiteral("Saknas kod i bUppdateraClick"));
    EXPECT_EQ(progress, (QStringList{QStringLiteral("på"), QStringLiteral("av")}));
}

TEST_F(PopupLookupTest, SupplierDropDownHandsOverTheChosenSupplier)
{
    addSupplier(QStringLiteral("L100"), QStringLiteral("Åkesson Trä"));
    addSupplier(QStringLiteral("L200"), QStringLiteral("Öberg Måleri"));
    addSupplier(QStringLiteral("L300"), QStringLiteral("Gammal"), "J");

    // A dataset with one posted row plays the record that the supplier editor is bound to; its ID
    // field receives the chosen number.
    db::ClientDataSet head;
    head.AddField(QStringLiteral("ID"), db::FieldType::String, 15);
    head.CreateDataSet();
    head.Append();
    head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L100"));
    head.Post();

    // Esc: nothing written; the list is unfiltered and closed.
    lookup->LevBeforePopup(QStringLiteral("l200"));
    // LevBeforePopup has chosen the view, opened and filtered the list and placed it on the
    // editor's number, with letter case ignored: "l200" finds L200.
    EXPECT_EQ(lookup->View(), TPopupView::Lev);
    EXPECT_TRUE(data->cdsLev.Filtered());
    EXPECT_EQ(data->cdsLev.FieldByName(QStringLiteral("LEVNR")).AsString(), QStringLiteral("L200"));
    // The first argument tells whether the choice was accepted. The text "öberg" would have
    // matched L200, yet with false the bound field keeps L100.
    EXPECT_FALSE(lookup->LevCloseUp(false, QStringLiteral("öberg"), &head, nullptr));
    EXPECT_EQ(head.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("L100"));
    EXPECT_FALSE(data->cdsLev.Filtered());
    EXPECT_FALSE(data->cdsLev.Active());

    struct Case {
        QString search;
        QString expected;   // the bound field afterwards
        bool handed;
    };
    // In each case the list opens on L200 while the bound field holds L100. "öb" finds L200 by
    // name, and "l100" matches no name but is found as a number. A text that matches nothing
    // returns false and leaves the field alone, although the list had been standing on L200. An
    // empty text takes that located row.
    const Case cases[] = {
        {QStringLiteral("öb"), QStringLiteral("L200"), true},        // by name
        {QStringLiteral("l100"), QStringLiteral("L100"), true},      // as a supplier number
        {QStringLiteral("Gammal"), QStringLiteral("L100"), false},   // a deleted supplier is not offered
        {QStringLiteral("Nisse"), QStringLiteral("L100"), false},
        {QString(), QStringLiteral("L200"), true},                   // the row the editor's number located
    };
    for (const Case& c : cases) {
        // Posting L100 again puts the record back in browse state, so an edit state seen later was
        // started by LevCloseUp.
        head.Edit();
        head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L100"));
        head.Post();
        lookup->LevBeforePopup(QStringLiteral("L200"));
        EXPECT_EQ(lookup->LevCloseUp(true, c.search, &head, nullptr), c.handed) << c.search.toStdString();
        EXPECT_EQ(head.FieldByName(QStringLiteral("ID")).AsString(), c.expected) << c.search.toStdString();
        if (c.handed) {
            // LevCloseUp writes the number but does not post it; saving or dropping the change is
            // left to the caller.
            EXPECT_EQ(head.State(), db::DataSetState::Edit);
        }
        EXPECT_FALSE(data->cdsLev.Active());
        // Ends the edit that a successful hand-over left open, so the next case starts from browse
        // state.
        head.CheckBrowseMode();
    }

    // An unbound editor gets the number as its text.
    QString text = QStringLiteral("x");
    lookup->LevBeforePopup(QString());
    // With no dataset given, the number goes to the string instead and replaces its "x".
    EXPECT_TRUE(lookup->LevCloseUp(true, QStringLiteral("åk"), nullptr, &text));
    EXPECT_EQ(text, QStringLiteral("L100"));
}

} // namespace
