// The pivot engine against hand totals: two row fields by one column field with sub- and grand
// totals, nulls ignored in sums, value filters, collapsed levels, drill-down and summary rows, the
// cell limit, and the layout's own format.

#include "pivot/PivotEngine.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace pivot;

namespace {

// Six rows whose positions, 0 to 5, are what the drill-down test expects back. Row 4 has neither
// an object nor an amount and row 1 has no CBELOPP, so the null rules show up in both keys and
// sums. Åkes comes first here but last in the result, which proves that the engine sorts.
PivotSource sample()
{
    PivotSource s;
    s.columns = {QStringLiteral("LEVNAMN"), QStringLiteral("KONTO"), QStringLiteral("OBJEKT1"), QStringLiteral("BELOPP"),
                 QStringLiteral("CBELOPP")};
    // The supplier name is read as UTF-8 because of the Å; as Latin-1 it would become two wrong
    // characters and match no path in the tests.
    auto row = [&](const char* lev, const char* konto, QVariant objekt, QVariant belopp, QVariant cbelopp) {
        s.rows.push_back({QString::fromUtf8(lev), QString::fromLatin1(konto), objekt, belopp, cbelopp});
    };
    row("Åkes", "6110", QStringLiteral("P1"), 100.0, 1.0);
    row("Åkes", "6110", QStringLiteral("P2"), 50.0, QVariant());
    row("Åkes", "5410", QStringLiteral("P1"), 25.5, 2.0);
    row("Bertil", "6110", QStringLiteral("P1"), -10.0, 3.0);
    row("Bertil", "6110", QVariant(), QVariant(), 4.0);
    row("Bertil", "4010", QStringLiteral("P2"), 7.25, 5.0);
    return s;
}

// The order of the calls sets the order within an area, so the supplier is the outer row level and
// the account the inner one. CBELOPP is given no area and stays out of the results until a test
// moves it to the data area.
PivotLayout layout()
{
    PivotLayout l;
    l.addField(QStringLiteral("LEVNAMN"), QStringLiteral("Lev. Namn"), false, Area::Row);
    l.addField(QStringLiteral("KONTO"), QStringLiteral("Konto Nr"), false, Area::Row);
    l.addField(QStringLiteral("OBJEKT1"), QStringLiteral("Projekt"), false, Area::Column);
    l.addField(QStringLiteral("BELOPP"), QStringLiteral("Belopp"), true, Area::Data);
    l.addField(QStringLiteral("CBELOPP"), QStringLiteral("Fakt.Belopp.SEK"), true);
    return l;
}

// The cell of the row with that path and the column with that path (empty: the grand total).
QVariant at(const PivotEngine& e, const QStringList& rowPath, bool rowTotal, const QStringList& colPath, bool colTotal, int data = 0)
{
    // A path alone is not enough to find a line: {"Bertil"} is a subtotal when the supplier is
    // expanded and an ordinary line when it is collapsed, so the total flag must match too. The
    // number in data picks the data field, in the order they stand in the area.
    const PivotResult& r = e.result();
    for (size_t i = 0; i < r.rows.size(); ++i)
        if (r.rows[i].path == rowPath && r.rows[i].total == rowTotal)
            for (size_t j = 0; j < r.columns.size(); ++j)
                if (r.columns[j].path == colPath && r.columns[j].total == colTotal)
                    return r.cell(i, j, static_cast<size_t>(data));
    // An empty cell also gives an invalid QVariant. The recorded failure is what separates a line
    // or column that does not exist from a cell without a value.
    ADD_FAILURE() << "no cell " << rowPath.join(u'/').toStdString() << " x " << colPath.join(u'/').toStdString();
    return QVariant();
}

// Returns the position that drillDown and summary take as the first half of a cell. A missing line
// gives -1 without recording a failure, unlike at().
int rowIndex(const PivotEngine& e, const QStringList& path, bool total)
{
    for (size_t i = 0; i < e.result().rows.size(); ++i)
        if (e.result().rows[i].path == path && e.result().rows[i].total == total)
            return static_cast<int>(i);
    return -1;
}
int colIndex(const PivotEngine& e, const QStringList& path, bool total)
{
    for (size_t i = 0; i < e.result().columns.size(); ++i)
        if (e.result().columns[i].path == path && e.result().columns[i].total == total)
            return static_cast<int>(i);
    return -1;
}

TEST(PivotEngine, SumsAgainstHandTotals)
{
    const PivotSource s = sample();
    const PivotEngine e(s, layout());
    const PivotResult& r = e.result();
    // Rows: Bertil/4010, Bertil/6110, Bertil total, Åkes/5410, Åkes/6110, Åkes total, grand total.
    ASSERT_EQ(r.rows.size(), 7u);
    // Sorted by supplier and then account, although the source begins with Åkes and has 6110
    // before 4010.
    EXPECT_EQ(r.rows[0].path, (QStringList{QStringLiteral("Bertil"), QStringLiteral("4010")}));
    // A subtotal follows the lines it sums, and the grand total comes last with level 0.
    EXPECT_TRUE(r.rows[2].total);
    EXPECT_EQ(r.rows[6].level, 0);
    // Columns: (blank), P1, P2, total.
    ASSERT_EQ(r.columns.size(), 4u);
    // Rows without an object get a column of their own, placed first. Its path holds one empty
    // string, which differs from the empty path of the grand total.
    EXPECT_EQ(r.columns[0].path, QStringList{QString()});

    struct Case {
        QStringList row;
        bool rowTotal;
        QStringList col;
        bool colTotal;
        // An invalid value means that the cell must be empty, not zero.
        QVariant expected;
    };
    const QStringList akes6110{QStringLiteral("Åkes"), QStringLiteral("6110")};
    // Worked from the sample: Åkes on P1 is 100 + 25.5 = 125.5, Bertil in all is 7.25 - 10 = -2.75
    // with the null left out, P2 is 50 + 7.25 = 57.25, and the grand total is 175.5 - 2.75 =
    // 172.75.
    const QList<Case> cases{
        {akes6110, false, {QStringLiteral("P1")}, false, 100.0},
        {akes6110, false, {QStringLiteral("P2")}, false, 50.0},
        {akes6110, false, {}, true, 150.0},
        {{QStringLiteral("Åkes")}, true, {QStringLiteral("P1")}, false, 125.5},
        {{QStringLiteral("Bertil"), QStringLiteral("6110")}, false, {QString()}, false, QVariant()},   // only a null
        {{QStringLiteral("Bertil"), QStringLiteral("6110")}, false, {}, true, -10.0},
        {{QStringLiteral("Bertil")}, true, {}, true, -2.75},
        {{}, true, {QStringLiteral("P2")}, false, 57.25},
        {{}, true, {}, true, 172.75},
        {{QStringLiteral("Bertil"), QStringLiteral("4010")}, false, {QStringLiteral("P1")}, false, QVariant()},   // no row at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.row.join(u'/') + QStringLiteral(" x ") + c.col.join(u'/')).toStdString());
        const QVariant v = at(e, c.row, c.rowTotal, c.col, c.colTotal);
        if (c.expected.isValid())
            EXPECT_DOUBLE_EQ(v.toDouble(), c.expected.toDouble());
        else
            EXPECT_FALSE(v.isValid());
    }
}

TEST(PivotEngine, FiltersCollapsedLevelsAndSecondDataField)
{
    const PivotSource s = sample();
    PivotLayout l = layout();
    // Without account 6110 only rows 2 and 5 remain, with the amounts 25.5 and 7.25 and the
    // CBELOPP values 2 and 5.
    l.setExcluded(QStringLiteral("KONTO"), {QStringLiteral("6110")});
    // Lands after BELOPP in the data area, which is why the checks read it as data field 1.
    l.moveField(QStringLiteral("CBELOPP"), Area::Data);
    {
        const PivotEngine e(s, l);
        EXPECT_EQ(e.includedRows(), 2);
        EXPECT_DOUBLE_EQ(at(e, {}, true, {}, true).toDouble(), 25.5 + 7.25);
        EXPECT_DOUBLE_EQ(at(e, {}, true, {}, true, 1).toDouble(), 7.0);
    }
    // A filter on a hidden field does not apply; one in the filter area does.
    l.setExcluded(QStringLiteral("KONTO"), {});
    // The empty string stands for the null key, so this excludes row 4 and leaves five rows.
    l.setExcluded(QStringLiteral("OBJEKT1"), {QString()});
    l.moveField(QStringLiteral("OBJEKT1"), Area::Filter);
    // Collapsing the outer level hides the accounts under it, and each supplier becomes a single
    // line.
    l.setExpanded(QStringLiteral("LEVNAMN"), false);
    const PivotEngine e(s, l);
    EXPECT_EQ(e.includedRows(), 5);
    ASSERT_EQ(e.result().rows.size(), 3u) << "collapsed: one line per supplier and the grand total";
    EXPECT_TRUE(e.result().rows[0].expandable);
    EXPECT_FALSE(e.result().rows[0].expanded);
    // The collapsed line is asked for with total false, since it takes the place of its details
    // and does not follow them. Leaving out row 4 does not change this sum, because its amount was
    // null; the CBELOPP sum beside it does show the filter, as 3 + 5 = 8 instead of 12.
    EXPECT_DOUBLE_EQ(at(e, {QStringLiteral("Bertil")}, false, {}, true).toDouble(), -2.75);
    EXPECT_DOUBLE_EQ(at(e, {QStringLiteral("Bertil")}, false, {}, true, 1).toDouble(), 8.0) << "the null-key row filtered out";
}

TEST(PivotEngine, DrillDownAndSummaryOfSelectedCells)
{
    const PivotSource s = sample();
    const PivotEngine e(s, layout());
    const int akes = rowIndex(e, {QStringLiteral("Åkes")}, true);
    const int p1 = colIndex(e, {QStringLiteral("P1")}, false);
    const int total = colIndex(e, {}, true);
    // The answer is positions in the source: of the Åkes rows 0, 1 and 2, only 0 and 2 have object
    // P1.
    EXPECT_EQ(e.drillDown({{akes, p1}}), (std::vector<int>{0, 2}));
    const int bertil6110 = rowIndex(e, {QStringLiteral("Bertil"), QStringLiteral("6110")}, false);
    // Overlapping or repeated cells give each source row once, in ascending order. Row 4 belongs
    // to the Bertil cell although its amount is null and adds nothing to the sum.
    EXPECT_EQ(e.drillDown({{akes, p1}, {bertil6110, total}, {akes, p1}}), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(e.drillDown({{rowIndex(e, {}, true), total}}).size(), 6u);

    // The summary breaks the selected cell down by all row and column fields, one line for each
    // combination. The six source rows all differ in these, so six lines come out; CBELOPP is
    // absent because it is not in the data area.
    const PivotSource sum = e.summary({{rowIndex(e, {}, true), total}});
    EXPECT_EQ(sum.columns, (QStringList{QStringLiteral("LEVNAMN"), QStringLiteral("KONTO"), QStringLiteral("OBJEKT1"), QStringLiteral("BELOPP")}));
    ASSERT_EQ(sum.rows.size(), 6u);
    EXPECT_EQ(sum.rows[0][0].toString(), QStringLiteral("Bertil"));
    EXPECT_FALSE(sum.rows[1][3].isValid()) << "Bertil 6110 without object: only a null";
}

// An invoice's own total stands on each of its coding rows: invoice 1 (1 000, rows on 6110 and
// 5410), invoice 2 (500, two rows on 6110, interleaved with invoice 1's in the source) and
// credit note 3 (-200, one row). Each sum counts an invoice once, whatever rows it reaches.
TEST(PivotEngine, AnInvoiceLevelAmountCountsOncePerInvoiceInEverySum)
{
    PivotSource s;
    s.columns = {QStringLiteral("SYSTEMNR"), QStringLiteral("LEVNAMN"), QStringLiteral("KONTO"), QStringLiteral("BELOPP"), QStringLiteral("CBELOPP")};
    auto row = [&](int nr, const char* lev, const char* konto, double belopp, double cbelopp) {
        s.rows.push_back({nr, QString::fromLatin1(lev), QString::fromLatin1(konto), belopp, cbelopp});
    };
    row(1, "Anna", "6110", 600, 1000);
    row(2, "Anna", "6110", 300, 500);
    row(1, "Anna", "5410", 200, 1000);
    row(2, "Anna", "6110", 100, 500);
    row(3, "Bo", "6110", -160, -200);
    PivotLayout l;
    // The invoice number is placed in no area, yet it can still serve as the key for counting
    // once.
    l.addField(QStringLiteral("SYSTEMNR"), QStringLiteral("LöpNr"), false);
    l.addField(QStringLiteral("LEVNAMN"), QStringLiteral("Lev. Namn"), false, Area::Row);
    l.addField(QStringLiteral("KONTO"), QStringLiteral("Konto Nr"), false, Area::Column);
    l.addField(QStringLiteral("BELOPP"), QStringLiteral("Belopp"), true, Area::Data);
    l.addField(QStringLiteral("CBELOPP"), QStringLiteral("Fakt.Belopp.SEK"), true, Area::Data);
    l.setOncePer(QStringLiteral("CBELOPP"), QStringLiteral("SYSTEMNR"));
    // The rule is part of the design, not of the stored layout: a restored layout keeps it.
    PivotLayout restored = l;
    // Restores onto a copy that already has the rule, so this checks that reading a stored layout
    // does not wipe it out.
    restored.restore(l.save());
    ASSERT_EQ(restored.field(QStringLiteral("CBELOPP"))->oncePer, QStringLiteral("SYSTEMNR"));
    const PivotEngine e(s, restored);

    struct Case {
        QStringList row;
        bool rowTotal;
        QStringList col;
        bool colTotal;
        double belopp, cbelopp;
    };
    const QStringList anna{QStringLiteral("Anna")};
    // The CBELOPP figures do not add up across a line, and must not: Anna has 1500 on 6110 (1000 +
    // 500, invoice 2 counted once) and 1000 on 5410, but 1500 in total, since invoice 1 reaches
    // both accounts. The grand total is 1500 - 200 = 1300. BELOPP adds up as usual: 1000 + 200 =
    // 1200.
    const QList<Case> cases{
        {anna, false, {QStringLiteral("6110")}, false, 1000, 1500},
        {anna, false, {QStringLiteral("5410")}, false, 200, 1000},
        {anna, false, {}, true, 1200, 1500},
        {{QStringLiteral("Bo")}, false, {}, true, -160, -200},
        {{}, true, {QStringLiteral("6110")}, false, 840, 1300},
        {{}, true, {}, true, 1040, 1300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.row.join(u'/') + QStringLiteral(" x ") + c.col.join(u'/')).toStdString());
        EXPECT_DOUBLE_EQ(at(e, c.row, c.rowTotal, c.col, c.colTotal, 0).toDouble(), c.belopp);
        EXPECT_DOUBLE_EQ(at(e, c.row, c.rowTotal, c.col, c.colTotal, 1).toDouble(), c.cbelopp);
    }

    // The summary lines and a sum over drill-down rows follow the same rule.
    const int grand = rowIndex(e, {}, true);
    const int total = colIndex(e, {}, true);
    const PivotSource sum = e.summary({{grand, total}});
    ASSERT_EQ(sum.rows.size(), 3u);   // Anna/5410, Anna/6110, Bo/6110
    // The columns are supplier, account, BELOPP and CBELOPP, so index 3 is the amount with the
    // rule. A plain sum of this line's three source rows would give 2000.
    EXPECT_DOUBLE_EQ(sum.rows[1][3].toDouble(), 1500.0) << "Anna 6110: invoices 1 and 2 once each";
    const std::vector<int> all = e.drillDown({{grand, total}});
    // With a key column each invoice counts once: 1000 + 500 - 200 = 1300. Without one every row
    // counts: 1000 + 500 + 1000 + 500 - 200 = 2800.
    EXPECT_DOUBLE_EQ(sumRows(s, all, s.column(QStringLiteral("CBELOPP")), s.column(QStringLiteral("SYSTEMNR"))).toDouble(), 1300.0);
    EXPECT_DOUBLE_EQ(sumRows(s, all, s.column(QStringLiteral("CBELOPP"))).toDouble(), 2800.0);
    // No rows give an invalid value and not 0, the same distinction the cells make.
    EXPECT_FALSE(sumRows(s, {}, s.column(QStringLiteral("CBELOPP")), 0).isValid());
}

TEST(PivotEngine, CellLimitStopsBeforeTheMatrix)
{
    PivotSource s;
    s.columns = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("V")};
    // A takes 300 values, but B only 43, because 301 is 7 * 43 and the multiples of 7 repeat after
    // 43 steps. That makes 300 * 43 = 12900 cells even before totals, above the first limit below
    // and far under the second.
    for (int i = 0; i < 300; ++i)
        s.rows.push_back({i, i * 7 % 301, 1.0});
    PivotLayout l;
    l.addField(QStringLiteral("A"), QStringLiteral("A"), false, Area::Row);
    l.addField(QStringLiteral("B"), QStringLiteral("B"), false, Area::Column);
    l.addField(QStringLiteral("V"), QStringLiteral("V"), true, Area::Data);
    EXPECT_THROW(PivotEngine(s, l, 10'000), TooLarge);
    const PivotEngine e(s, l, 1'000'000);
    // The 300 values of A and the grand total.
    EXPECT_EQ(e.result().rows.size(), 301u);
    EXPECT_EQ(e.result().rows[0].path, QStringList{QStringLiteral("0")});
    // Sorted as text, "10" would stand here, right after "0" and "1".
    EXPECT_EQ(e.result().rows[2].path, QStringList{QStringLiteral("2")}) << "numbers in numeric order";
}

TEST(PivotLayout, AreasOrderRoundTripAndBadInput)
{
    PivotLayout l = layout();
    // A refused move is reported through the return value and not by an exception. Amounts and
    // keys are kept apart in both directions, as the next check shows for an account in the data
    // area.
    EXPECT_FALSE(l.moveField(QStringLiteral("BELOPP"), Area::Row)) << "amounts only in the data area";
    EXPECT_FALSE(l.moveField(QStringLiteral("KONTO"), Area::Data));
    EXPECT_FALSE(l.moveField(QStringLiteral("NOSUCH"), Area::Row));
    // The last argument is the position within the target area, so a move inside the same area
    // reorders it: the account becomes the outer level.
    EXPECT_TRUE(l.moveField(QStringLiteral("KONTO"), Area::Row, 0));
    auto names = [](const std::vector<const PivotField*>& fs) {
        QStringList n;
        for (const PivotField* f : fs)
            n << f->name;
        return n;
    };
    EXPECT_EQ(names(l.fieldsIn(Area::Row)), (QStringList{QStringLiteral("KONTO"), QStringLiteral("LEVNAMN")}));
    // Position 1 puts the object between the two fields already there, and the column area is left
    // empty.
    l.moveField(QStringLiteral("OBJEKT1"), Area::Row, 1);
    EXPECT_EQ(names(l.fieldsIn(Area::Row)), (QStringList{QStringLiteral("KONTO"), QStringLiteral("OBJEKT1"), QStringLiteral("LEVNAMN")}));
    EXPECT_TRUE(l.fieldsIn(Area::Column).empty());
    l.setWidth(QStringLiteral("KONTO"), 140);
    // The quotation mark in the second value would break the stored JSON if it were written
    // without escaping.
    l.setExcluded(QStringLiteral("LEVNAMN"), {QStringLiteral("Åkes"), QStringLiteral("x\"y")});
    l.setExpanded(QStringLiteral("KONTO"), false);

    const QByteArray saved = l.save();
    // Begins from the default layout, so the width, the exclusions and the order checked below can
    // only come from the saved bytes.
    PivotLayout back = layout();
    back.restore(saved);
    EXPECT_EQ(back.save(), saved);
    // Checked separately, because a setting that save() left out would be missing on both sides
    // and the comparison of bytes would still hold.
    EXPECT_EQ(names(back.fieldsIn(Area::Row)), names(l.fieldsIn(Area::Row)));
    // The lower-case name finds the field as well, so lookup ignores case.
    EXPECT_EQ(back.field(QStringLiteral("konto"))->width, 140);
    EXPECT_FALSE(back.field(QStringLiteral("KONTO"))->expanded);
    EXPECT_EQ(back.field(QStringLiteral("LEVNAMN"))->excluded, (QSet<QString>{QStringLiteral("Åkes"), QStringLiteral("x\"y")}));

    // Undecodable layouts are refused and leave the layout as it was.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("{\"format\":\"other\"}"),
                                 QByteArray("{\"format\":\"norvika-pivot\",\"version\":1,\"fields\":[{\"name\":\"KONTO\",\"area\":\"sky\"}]}")}) {
        SCOPED_TRACE(bad.toStdString());
        PivotLayout keep = layout();
        // The third input is valid JSON of the right format and fails only at the area name inside
        // a field. The comparison with these bytes shows that restore changes nothing before it
        // has accepted the whole input.
        const QByteArray before = keep.save();
        EXPECT_THROW(keep.restore(bad), LayoutError);
        EXPECT_EQ(keep.save(), before);
    }
    // A stored amount in the row area is put aside; unknown fields are skipped.
    PivotLayout odd = layout();
    odd.restore("{\"format\":\"norvika-pivot\",\"version\":1,\"fields\":[{\"name\":\"BELOPP\",\"area\":\"row\",\"index\":0},"
                "{\"name\":\"GONE\",\"area\":\"row\",\"index\":1}]}");
    // The amount began in the data area and the stored row area is not allowed for it, so it ends
    // up hidden instead of staying where it was. The unknown field beside it raises no error.
    EXPECT_EQ(odd.field(QStringLiteral("BELOPP"))->area, Area::Hidden);
}

} // namespace
