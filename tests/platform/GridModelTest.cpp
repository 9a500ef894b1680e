// The grid's data side: sorting through the dataset's indexes, the grid's own filter, grouping
// and searching, without a widget.
#include "DbTestSupport.h"
#include "GridTestData.h"
#include "grid/GridModel.h"

#include "db/ClientDataSet.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using grid::FilterOperator;
using grid::GridModel;
using grid::SortOrder;

// Each test gets its own dataset of seven invoices, with a model over it and Swedish as the
// default locale. A test drives the model or the dataset, then reads the outcome through shown(),
// the dataset's index name or a count of signals.
class GridModelTest : public ::testing::Test {
protected:
    // The locale comes first because the expected texts are Swedish, such as 500,00 with a decimal
    // comma. The members already exist when this body runs, so the tester also watches the dataset
    // and the columns being put in.
    GridModelTest()
    {
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        gridtest::fillInvoices(ds);
        model.setDataSet(&ds);
        model.addFieldColumns();
    }
    ~GridModelTest() override { QLocale::setDefault(QLocale::c()); }

    grid::GridColumn& column(const char* field) { return *model.columnByField(QString::fromLatin1(field)); }

    // The column's texts in the order shown (records only).
    QStringList shown(const char* field)
    {
        QStringList texts;
        // Positions count records and skip group rows, so with grouping on this still walks from
        // group to group; sourceRowAt() turns each position into the dataset's row.
        for (int pos = 0; pos < model.recordCount(); ++pos)
            texts << model.displayText(model.sourceRowAt(pos), column(field));
        return texts;
    }

    // The order of these three matters: they are destroyed from the last to the first, so the
    // tester goes before the model it watches and the model before its dataset. In Fatal mode a
    // broken model rule ends the test program at once.
    db::ClientDataSet ds;
    GridModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(GridModelTest, ClickSortsAscendingThenDescendingThroughTheDatasetIndexes)
{
    QSignalSpy sorted(&model, &GridModel::sortingChanged);
    model.clickSort(column("NAMN"));
    EXPECT_EQ(ds.IndexName(), QStringLiteral("A_NAMN"));
    EXPECT_EQ(shown("NAMN"), (QStringList{QString(), "adam", "bertil", "Zeta", "Åsa", "Ärlig", "Östen AB"}))
        << "nulls first, case ignored, Å Ä Ö after Z";
    EXPECT_EQ(column("NAMN").sortOrder(), SortOrder::Ascending);
    EXPECT_EQ(column("NAMN").sortIndex(), 0);
    EXPECT_EQ(sorted.size(), 1);

    model.clickSort(column("NAMN"));
    EXPECT_EQ(ds.IndexName(), QStringLiteral("D_NAMN"));
    EXPECT_EQ(shown("NAMN"), (QStringList{"Östen AB", "Ärlig", "Åsa", "Zeta", "bertil", "adam", QString()}));
    model.clickSort(column("NAMN"));
    EXPECT_EQ(ds.IndexName(), QStringLiteral("A_NAMN")) << "descending turns back to ascending";

    // A second column joins with add, and turns round on the next add-click.
    model.clickSort(column("STATUS"), true);
    // An index name has one part per key, joined by semicolons, with A_ for rising and D_ for
    // falling.
    EXPECT_EQ(ds.IndexName(), QStringLiteral("A_NAMN;A_STATUS"));
    model.clickSort(column("STATUS"), true);
    EXPECT_EQ(model.sorting(), (QList<GridModel::SortItem>{{"NAMN", SortOrder::Ascending}, {"STATUS", SortOrder::Descending}}));
    EXPECT_EQ(column("STATUS").sortIndex(), 1);

    // An index the program sets is what the grid shows.
    sorted.clear();
    // The index name replaces both earlier keys, so SYSTEMNR becomes the first sorted column, and
    // record 7, the highest number, comes on top.
    ds.SetIndexName(QStringLiteral("D_SYSTEMNR"));
    EXPECT_EQ(sorted.size(), 1);
    EXPECT_EQ(model.firstSortedColumn(), &column("SYSTEMNR"));
    EXPECT_EQ(model.headerData(model.modelColumnOf(&column("SYSTEMNR")), Qt::Horizontal, GridModel::SortOrderRole).toInt(),
              int(SortOrder::Descending));
    EXPECT_EQ(shown("SYSTEMNR").first(), QStringLiteral("7"));
}

TEST_F(GridModelTest, FilterRowNarrowsTheRowsAndLeavesTheDatasetAlone)
{
    column("NAMN").setFilterRowOperator(FilterOperator::Contains);
    // The spy starts after the operator is set, so the five signals counted further down are the
    // five accepted texts: ST, 500,00, the two clearings and the date. The refused text sends
    // none.
    QSignalSpy filtered(&model, &GridModel::filterChanged);

    EXPECT_TRUE(model.setFilterRowText(column("NAMN"), QStringLiteral("ST")));
    EXPECT_EQ(shown("NAMN"), QStringList{"Östen AB"}) << "contains, without regard to case";
    EXPECT_EQ(model.filterRowText(column("NAMN")), QStringLiteral("ST"));

    EXPECT_FALSE(model.setFilterRowText(column("BELOPP"), QStringLiteral("många")));
    EXPECT_EQ(model.filter().conditions.size(), 1) << "a text that is no number leaves the filter";
    EXPECT_TRUE(model.setFilterRowText(column("BELOPP"), QStringLiteral("500,00")));
    // Zeta holds 500,00 and Östen AB holds the letters st, so no record meets both.
    EXPECT_EQ(model.recordCount(), 0) << "conditions of two columns must both hold";
    EXPECT_EQ(model.filterDescription(), QStringLiteral("Leverantörsnamn innehåller ST och BELOPP = 500,00"));

    EXPECT_TRUE(model.setFilterRowText(column("NAMN"), QString()));
    EXPECT_EQ(shown("NAMN"), QStringList{"Zeta"});
    EXPECT_TRUE(model.setFilterRowText(column("BELOPP"), QString()));
    EXPECT_TRUE(model.setFilterRowText(column("DATUM"), QStringLiteral("2024-01-01")));
    EXPECT_EQ(shown("NAMN"), QStringList{"Åsa"});
    EXPECT_EQ(filtered.size(), 5);

    grid::GridFilter off = model.filter();
    off.active = false;
    model.setFilter(off);
    EXPECT_EQ(model.recordCount(), 7) << "a switched-off filter shows every row";
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 7);

    // OR, null tests and patterns.
    grid::GridFilter any;
    any.active = true;
    any.join = grid::GridFilter::Join::Or;
    // Each record shown is there for one condition or another: the missing name, Åsa, where the
    // underscore stands for one character, and an amount below zero. Joined with And they would
    // give nothing, since a missing name cannot also match a pattern.
    any.conditions = {{"NAMN", FilterOperator::IsNull, {}, {}}, {"NAMN", FilterOperator::Like, "_sa", {}},
                      {"BELOPP", FilterOperator::Less, 0, {}}};
    model.setFilter(any);
    EXPECT_EQ(shown("SYSTEMNR"), (QStringList{"2", "4", "7"}));
}

TEST_F(GridModelTest, GroupingGathersTheRecordsUnderEachValueInTheDatasetOrder)
{
    model.clickSort(column("NAMN"));
    QSignalSpy grouped(&model, &GridModel::groupingChanged);
    model.setGroupColumn(&column("STATUS"));
    EXPECT_EQ(grouped.size(), 1);
    EXPECT_EQ(column("STATUS").groupIndex(), 0);
    ASSERT_EQ(model.rowCount(), 3);
    // Groups follow the order of their values, not the order in which the records meet them: by
    // name the record without one comes first, and it is in psNew.
    EXPECT_EQ(model.groupText(0), QStringLiteral("Status: psGodkand (1)"));
    EXPECT_EQ(model.groupText(1), QStringLiteral("Status: psNew (4)"));
    EXPECT_EQ(model.data(model.index(1, 1), GridModel::GroupRowRole).toBool(), true);
    EXPECT_EQ(model.sourceRow(model.index(1, 1)), -1) << "a group row is no record";
    EXPECT_EQ(shown("NAMN"), (QStringList{"Åsa", QString(), "Zeta", "Ärlig", "Östen AB", "adam", "bertil"}));

    const QModelIndex psNew = model.index(1, 0);
    ASSERT_EQ(model.rowCount(psNew), 4);
    // Column 0 is the indicator, so NAMN is column 2; row 1 is the group's second record, after
    // the one without a name.
    const QModelIndex zeta = model.index(1, 2, psNew);
    EXPECT_EQ(model.data(zeta).toString(), QStringLiteral("Zeta"));
    EXPECT_EQ(model.parent(zeta), psNew);
    EXPECT_EQ(model.indexOfSourceRow(model.sourceRow(zeta), 2), zeta);

    // The group column sorted descending turns the groups round; a filter empties groups away.
    model.setSorting({{"STATUS", SortOrder::Descending}, {"NAMN", SortOrder::Ascending}});
    EXPECT_EQ(model.groupValueText(0), QStringLiteral("psReady"));
    column("NAMN").setFilterRowOperator(FilterOperator::Contains);
    // The letter a is found in adam, Zeta, Östen AB and Åsa, but not in Ärlig, as ä is a letter of
    // its own here. Each of the three groups keeps a record, so three group rows remain.
    model.setFilterRowText(column("NAMN"), QStringLiteral("a"));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(shown("NAMN"), (QStringList{"adam", "Zeta", "Östen AB", "Åsa"}));

    model.setGroupColumn(nullptr);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_FALSE(model.hasChildren(model.index(0, 0)));
}

TEST_F(GridModelTest, FindsTextsAndValuesInTheOrderShown)
{
    model.clickSort(column("NAMN"));
    // A search answers with a position in the shown order, or -1 for no match, which becomes a
    // dash here so that a failed search reads plainly in the message.
    auto nameAt = [&](int pos) { return pos < 0 ? QStringLiteral("-") : model.displayText(model.sourceRowAt(pos), column("NAMN")); };
    EXPECT_EQ(nameAt(model.findText(column("NAMN"), "B", grid::TextMatch::Prefix)), QStringLiteral("bertil"));
    EXPECT_EQ(nameAt(model.findText(column("NAMN"), "ä", grid::TextMatch::Prefix)), QStringLiteral("Ärlig"));
    EXPECT_EQ(nameAt(model.findText(column("NAMN"), "st", grid::TextMatch::Anywhere)), QStringLiteral("Östen AB"));
    EXPECT_EQ(nameAt(model.findText(column("NAMN"), "st", grid::TextMatch::Prefix)), QStringLiteral("-"));
    EXPECT_EQ(nameAt(model.findText(column("BELOPP"), "1 234", grid::TextMatch::Prefix)), QStringLiteral("-"))
        << "the displayed text has a non-breaking space";
    EXPECT_EQ(nameAt(model.findText(column("BELOPP"), "1\u00a0234", grid::TextMatch::Prefix)), QStringLiteral("Östen AB"));
    EXPECT_EQ(nameAt(model.findValue(column("SYSTEMNR"), 5)), QStringLiteral("bertil"));
    EXPECT_EQ(model.findValue(column("SYSTEMNR"), 99), -1);
}

TEST_F(GridModelTest, FollowsRecordsAddedAndRemovedWithAndWithoutAFilter)
{
    ds.Append();
    EXPECT_EQ(model.rowCount(), 8);
    ds.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(8);
    ds.Post();
    ds.Delete();
    EXPECT_EQ(model.rowCount(), 7);

    column("NAMN").setFilterRowOperator(FilterOperator::Contains);
    model.setFilterRowText(column("NAMN"), QStringLiteral("z"));
    ASSERT_EQ(model.rowCount(), 1);
    ds.Append();
    EXPECT_EQ(model.rowCount(), 2) << "a record being added shows although the filter would hide it";
    ds.Cancel();
    EXPECT_EQ(model.rowCount(), 1);
    // Record 3 is Zeta, the one match for z, so deleting it empties the list while the dataset
    // still holds six records.
    ds.Locate(QStringLiteral("SYSTEMNR"), 3);
    ds.Delete();
    EXPECT_EQ(model.rowCount(), 0);
    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
