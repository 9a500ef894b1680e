// Relative date filters: the periods across year, month and week boundaries (with a pinned
// "today"), and what choosing one does to a grid's filter.
#include "GridTestData.h"
#include "TestSupport.h"
#include "vbDevExpress.h"

#include <gtest/gtest.h>

namespace {

using shared::RelativeDatePeriod;
using shared::TvbDevExpress;

// One choice of a period: the text picked, the day it is picked on, and the span it should give.
// Dates are ISO strings, and the text is UTF-8 because of its Swedish letters.
struct PeriodCase {
    const char* today;
    const char* text;
    const char* first;   // the period's first day
    const char* last;    // its last day
};

class RelativeDates : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(RelativeDates, PeriodRunsFromTheFirstDaysStartToTheLastDaysLastMillisecond)
{
    const PeriodCase& c = GetParam();
    const auto period = RelativeDatePeriod(QString::fromUtf8(c.text), QDate::fromString(QString::fromLatin1(c.today), Qt::ISODate));
    // The checks below dereference the period, so the test has to stop here when the text is not
    // recognised.
    ASSERT_TRUE(period);
    EXPECT_EQ(period->start, QDateTime(QDate::fromString(QString::fromLatin1(c.first), Qt::ISODate), QTime(0, 0)));
    // The end is inclusive down to the last millisecond, so midnight of the following day is
    // already outside.
    EXPECT_EQ(period->end, QDateTime(QDate::fromString(QString::fromLatin1(c.last), Qt::ISODate), QTime(23, 59, 59, 999)));
    const QStringList days{QStringLiteral("Idag"), QStringLiteral("Imorgon"), QStringLiteral("Igår")};
    // The comparison ignores case because one of the cases asks for "idag" in lower case, and that
    // must count as a single day too.
    EXPECT_EQ(period->singleDay, days.contains(QString::fromUtf8(c.text), Qt::CaseInsensitive));
}

// Week cases go from the Monday of today's week: for Tuesday 2024-12-31 that is 2024-12-30, so
// next week starts seven days later, on 2025-01-06, and ends on 2025-01-12. Month cases cover
// different lengths, including 29 February in the leap year 2024. The cases are named by index
// because test names may hold only ASCII letters and digits, which rules out the Swedish texts.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, RelativeDates,
    ::testing::Values(
        // 2024-12-31 is a Tuesday: this week and next cross into 2025.
        PeriodCase{"2024-12-31", "Imorgon", "2025-01-01", "2025-01-01"},
        PeriodCase{"2024-12-31", "Denna veckan", "2024-12-30", "2025-01-05"},
        PeriodCase{"2024-12-31", "Nästa vecka", "2025-01-06", "2025-01-12"},
        PeriodCase{"2024-12-31", "Nästa månad", "2025-01-01", "2025-01-31"},
        PeriodCase{"2024-12-31", "Nästa år", "2025-01-01", "2025-12-31"},
        // 2025-01-01 is a Wednesday: yesterday, last week, last month and last year lie in 2024.
        PeriodCase{"2025-01-01", "Igår", "2024-12-31", "2024-12-31"},
        PeriodCase{"2025-01-01", "Förra vecka", "2024-12-23", "2024-12-29"},
        PeriodCase{"2025-01-01", "Förra månaden", "2024-12-01", "2024-12-31"},
        PeriodCase{"2025-01-01", "Förra året", "2024-01-01", "2024-12-31"},
        PeriodCase{"2025-01-01", "Detta året", "2025-01-01", "2025-12-31"},
        // Weeks start on Monday: a Monday and a Sunday are in the same week.
        PeriodCase{"2024-04-15", "Denna veckan", "2024-04-15", "2024-04-21"},
        PeriodCase{"2024-04-21", "Denna veckan", "2024-04-15", "2024-04-21"},
        PeriodCase{"2024-04-21", "Förra vecka", "2024-04-08", "2024-04-14"},
        PeriodCase{"2024-04-15", "Förra månaden", "2024-03-01", "2024-03-31"},
        PeriodCase{"2024-03-10", "Förra månaden", "2024-02-01", "2024-02-29"},
        PeriodCase{"2024-01-31", "Denna månad", "2024-01-01", "2024-01-31"},
        PeriodCase{"2024-06-15", "idag", "2024-06-15", "2024-06-15"}),
    [](const ::testing::TestParamInfo<PeriodCase>& info) { return "Case" + std::to_string(info.index); });

// Works on a real grid over the invoices plus two extra rows, so a chosen period can be checked
// both by the conditions it sets and by the rows left. The locale is put back afterwards because
// it applies to the whole process.
class DateFilters : public ::testing::Test {
protected:
    DateFilters()
    {
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        gridtest::fillInvoices(ds);
        // The last day of March and the first of April around "Förra månaden" on 15 April.
        for (const auto& [nr, day] : {std::pair{8, QDate(2024, 3, 31)}, std::pair{9, QDate(2024, 4, 1)}}) {
            ds.Append();
            ds.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(nr);
            ds.FieldByName(QStringLiteral("DATUM")).SetAsDate(day);
            ds.Post();
        }
        grid.setObjectName(QStringLiteral("cxgListaDBV"));
        grid.setDataSet(&ds);
        grid.model().addFieldColumns();
        dx.RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");
        // The callback reads the member when it is called, not when it is installed, so a test can
        // move to another day between two choices. The member starts as an invalid date, so a test
        // sets it before the first choice.
        dx.Today = [this] { return today; };
        dx.InitGridView(grid);
    }
    ~DateFilters() override { QLocale::setDefault(QLocale::c()); }

    grid::GridColumn& column(const char* field) { return *grid.columnByField(QString::fromLatin1(field)); }
    // Goes through the positions the grid shows and maps each to its row in the dataset. Filtered
    // rows are therefore missing from the result, and the numbers come in display order.
    QList<int> shown()
    {
        QList<int> nrs;
        for (int pos = 0; pos < grid.model().recordCount(); ++pos)
            nrs << grid.model().value(grid.model().sourceRowAt(pos), column("SYSTEMNR")).toInt();
        return nrs;
    }
    // Picks an entry from the DATUM column's filter list by its visible text, as a user would. A
    // text that is not on the list applies nothing and leaves the filter alone.
    void choose(const char* text)
    {
        for (const grid::FilterValue& v : grid.model().filterValues(column("DATUM")))
            if (v.displayText == QString::fromUtf8(text))
                grid.model().applyFilterValue(column("DATUM"), v);
    }

    db::ClientDataSet ds;
    grid::DataGrid grid;
    TvbDevExpress dx;
    QDate today;
};

TEST_F(DateFilters, DateColumnsOfferTheTwelvePeriodsAndAChoiceReplacesTheFilter)
{
    const grid::FilterValueList values = grid.model().filterValues(column("DATUM"));
    QStringList texts;
    for (const grid::FilterValue& v : values) {
        // The entries carry only their text and no value. They are fetched here before today is
        // set, so the period has to be worked out when an entry is chosen.
        EXPECT_EQ(v.kind, grid::FilterValue::Kind::User);
        EXPECT_FALSE(v.value.isValid());
        texts << v.displayText;
    }
    EXPECT_EQ(texts, shared::RelativeDateTexts());
    EXPECT_EQ(texts.size(), 12);
    EXPECT_TRUE(grid.model().filterValues(column("NAMN")).isEmpty()) << "only date columns";

    today = QDate(2024, 4, 15);
    choose("Förra månaden");
    EXPECT_EQ(shown(), (QList<int>{6, 8})) << "1 and 31 March in, 1 April out";
    const grid::GridFilter& f = grid.model().filter();
    ASSERT_EQ(f.conditions.size(), 2);
    EXPECT_EQ(f.join, grid::GridFilter::Join::And);
    EXPECT_EQ(f.conditions[0].op, grid::FilterOperator::GreaterEqual);
    EXPECT_EQ(f.conditions[0].displayText, QStringLiteral("Början på förra månaden"));
    // The upper limit is "less than" the last millisecond of 31 March. Invoice 8, dated 31 March,
    // counts as midnight that day and falls below it, while invoice 9 on 1 April falls above it.
    EXPECT_EQ(f.conditions[1].op, grid::FilterOperator::Less);
    EXPECT_EQ(f.conditions[1].value.toDateTime(), QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59, 999)));
    EXPECT_EQ(f.conditions[1].displayText, QStringLiteral("Slutet på förra månaden"));

    // "Idag" takes away a filter on another column as well.
    column("NAMN").setFilterRowOperator(grid::FilterOperator::Contains);
    grid.model().setFilterRowText(column("NAMN"), QStringLiteral("z"));
    today = QDate(2024, 1, 7);
    choose("Idag");
    EXPECT_EQ(shown(), QList<int>{7});
    // A single day needs just one condition, where the month above needed two. The description can
    // then read as a plain equality.
    ASSERT_EQ(grid.model().filter().conditions.size(), 1);
    EXPECT_EQ(grid.model().filter().conditions[0].displayText, QStringLiteral("Idag"));
    EXPECT_EQ(grid.model().filterDescription(), QStringLiteral("Fakturadatum = Idag"));

    // Across a year boundary, and a week that starts on New Year's Day.
    today = QDate(2024, 1, 1);
    choose("Förra året");
    // Invoice 3 is dated 2023-12-31 and is the only one in that year.
    EXPECT_EQ(shown(), QList<int>{3});
    choose("Denna veckan");
    // 2024-01-01 is a Monday, so the week runs to Sunday the 7th and takes in invoice 4 on its
    // first day and invoice 7 on its last.
    EXPECT_EQ(shown(), (QList<int>{4, 7}));

    // A text that names no period leaves the filter as it is.
    EXPECT_FALSE(RelativeDatePeriod(QStringLiteral("I övermorgon"), today));
    // The handler is called directly because choose() can only pick texts that are on the list.
    dx.DateUserFiltering(column("DATUM"), {}, QStringLiteral("I övermorgon"));
    EXPECT_EQ(shown(), (QList<int>{4, 7}));
}

TEST_F(DateFilters, InitGridViewBreaksCaptionsAndAlsoServesColumnsOfADatasetNotYetOpen)
{
    // The tilde marks where a caption should break. InitGridView turns it into a line break, but
    // only for columns that are visible when it runs, so STATUS is hidden before the call.
    column("NAMN").setCaption(QStringLiteral("Leverantörs~namn"));
    column("STATUS").setCaption(QStringLiteral("Dolt~fält"));
    column("STATUS").setVisible(false);
    dx.InitGridView(grid);
    EXPECT_EQ(column("NAMN").caption(), QStringLiteral("Leverantörs\nnamn"));
    EXPECT_EQ(column("STATUS").caption(), QStringLiteral("Dolt~fält")) << "hidden columns are left";

    // This dataset has no fields while InitGridView runs, and the columns know only their field
    // names. Which of them holds dates can be told only after fillInvoices has opened it, yet the
    // period list must still appear on DATUM and stay away from NAMN.
    db::ClientDataSet later;
    grid::DataGrid list;
    list.setDataSet(&later);
    list.addColumn(QStringLiteral("DATUM"));
    list.addColumn(QStringLiteral("NAMN"));
    dx.InitGridView(list);
    gridtest::fillInvoices(later);
    EXPECT_EQ(list.model().filterValues(*list.columnByField(QStringLiteral("DATUM"))).size(), 12);
    EXPECT_TRUE(list.model().filterValues(*list.columnByField(QStringLiteral("NAMN"))).isEmpty());
}

} // namespace
