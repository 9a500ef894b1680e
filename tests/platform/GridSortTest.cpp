// Sorting a dataset's view, as the grid's column titles do it, against a plain stable sort of
// the rows with the order the dataset promises: nulls first, texts in Swedish order, each key
// turned round when descending, ties in the rows' own order.
#include "DbTestSupport.h"
#include "GridTestData.h"

#include "db/ClientDataSet.h"
#include "db/SwedishOrder.h"

#include <QDateTime>
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace {

using db::FieldType;

// One row of the table at the end of the file. The name becomes part of the test's name, so it
// must be unique and hold letters and digits only; the field names must be among those
// randomRows() makes.
struct SortCase {
    const char* name;
    const char* fields;        // ';'-separated
    const char* descFields;    // ';'-separated, or "*" for all
    bool caseInsensitive;
};

class GridSort : public ::testing::TestWithParam<SortCase> {};

// ID, a small integer with many ties, a large integer spanning the whole range, a float, a date,
// a date-time, a text with Swedish letters in both cases, a boolean; about a tenth nulls.
db::DataPacket randomRows(int count)
{
    db::DataPacket p;
    p.fields = {gridtest::fieldDef("ID", FieldType::Integer), gridtest::fieldDef("SMALL", FieldType::Integer),
                gridtest::fieldDef("WIDE", FieldType::LargeInt), gridtest::fieldDef("AMOUNT", FieldType::Float),
                gridtest::fieldDef("DAY", FieldType::Date), gridtest::fieldDef("STAMP", FieldType::DateTime),
                gridtest::fieldDef("NAME", FieldType::String, 20), gridtest::fieldDef("FLAG", FieldType::Boolean)};
    // The fixed seed gives the same rows on each run of a build, so a failing row number can be
    // looked up again.
    std::mt19937 rng(7);
    auto maybe = [&](QVariant v) { return rng() % 10 == 0 ? QVariant() : v; };
    const QStringList words{"åsa", "Åsa", "ärlig", "Östen", "zeta", "Zeta", "adam", "Adam", "bo", "Bö", "é", "e"};
    for (int i = 0; i < count; ++i) {
        // The cast comes before the shift, so the top value is 4294967295 shifted by 31, or
        // 9223372034707292160, which still fits a signed 64-bit number.
        const qlonglong wide = (rng() % 2 ? 1 : -1) * (static_cast<qlonglong>(rng()) << 31);
        // rng() is unsigned, so its remainder becomes an int before the subtraction; 0 - 2 would
        // otherwise wrap to a huge number. SMALL runs from -2 to 2, and AMOUNT from -125 to 125 in
        // steps of an eighth, which a double holds exactly.
        p.rows.append({i, maybe(int(rng() % 5) - 2), maybe(wide), maybe((int(rng() % 2001) - 1000) / 8.0),
                       maybe(QDate(2024, 1, 1).addDays(rng() % 30)),
                       maybe(QDateTime(QDate(2024, 3, 30).addDays(rng() % 3), QTime(rng() % 24, rng() % 60))),
                       maybe(words[rng() % words.size()]), maybe(bool(rng() % 2))});
    }
    return p;
}

// A negative result puts a first. Two nulls tie, and a null comes before a value; the caller turns
// the sign for a falling key, so nulls then come last.
int compareReference(const QVariant& a, const QVariant& b, FieldType type, bool ci)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    // Compares instead of subtracting, as the difference of two WIDE values with opposite signs
    // can overflow.
    auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (type) {
    case FieldType::String: return db::compareSwedish(a.toString(), b.toString(), ci);
    case FieldType::Integer:
    case FieldType::LargeInt: return three(a.toLongLong(), b.toLongLong());
    case FieldType::Float: return three(a.toDouble(), b.toDouble());
    case FieldType::Date: return three(a.toDate(), b.toDate());
    case FieldType::DateTime: return three(a.toDateTime(), b.toDateTime());
    case FieldType::Boolean: return three(a.toBool(), b.toBool());
    default: return 0;
    }
}

TEST_P(GridSort, OrdersRowsAsAStableSortOfTheirKeys)
{
    const SortCase& c = GetParam();
    const db::DataPacket packet = randomRows(2000);
    db::ClientDataSet ds;
    ds.SetData(packet);
    const QStringList fields = QString::fromLatin1(c.fields).split(QLatin1Char(';'));
    const QString desc = QString::fromLatin1(c.descFields);
    // A lone star becomes the Descending option with no list of fields; otherwise the listed
    // fields alone fall and the option stays unset.
    db::IndexOptions options;
    if (desc == QLatin1String("*"))
        options |= db::IndexOption::Descending;
    if (c.caseInsensitive)
        options |= db::IndexOption::CaseInsensitive;
    ds.AddIndex(QStringLiteral("IX"), QString::fromLatin1(c.fields), options, desc == QLatin1String("*") ? QString() : desc);
    ds.SetIndexName(QStringLiteral("IX"));

    QList<QVariantList> expected = packet.rows;
    std::stable_sort(expected.begin(), expected.end(), [&](const QVariantList& a, const QVariantList& b) {
        for (const QString& f : fields) {
            const int slot = static_cast<int>(std::find_if(packet.fields.begin(), packet.fields.end(),
                                                           [&](const db::FieldDef& d) { return d.name == f; })
                                              - packet.fields.begin());
            // The first key that differs decides. With NAME;DAY and DAY falling, åsa on 5 January
            // and Åsa on 9 January tie on the name without case; the dates give -1, turned to 1,
            // so the later one comes first.
            int r = compareReference(a[slot], b[slot], packet.fields[slot].type, c.caseInsensitive);
            if (desc == QLatin1String("*") || desc.split(QLatin1Char(';')).contains(f))
                r = -r;
            if (r != 0)
                return r < 0;
        }
        // The rows are equal on each key: false both ways makes stable_sort keep their own order.
        return false;
    });
    const db::Field& id = ds.FieldByName(QStringLiteral("ID"));
    // ID is the row's number in the packet and differs in each row, so comparing it alone checks
    // the whole order, ties included.
    for (int row = 0; row < ds.RecordCount(); ++row)
        ASSERT_EQ(ds.viewValue(row, id).toInt(), expected[row][0].toInt()) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GridSort,
    ::testing::Values(SortCase{"SmallInteger", "SMALL", "", false}, SortCase{"SmallIntegerDescending", "SMALL", "*", false},
                      SortCase{"WideInteger", "WIDE", "", false}, SortCase{"WideIntegerDescending", "WIDE", "*", false},
                      SortCase{"Float", "AMOUNT", "*", false}, SortCase{"Date", "DAY", "", false},
                      SortCase{"DateTime", "STAMP", "*", false}, SortCase{"TextWithoutCase", "NAME", "", true},
                      SortCase{"TextWithCaseDescending", "NAME", "*", false}, SortCase{"Boolean", "FLAG", "", false},
                      SortCase{"TextThenDateDescending", "NAME;DAY", "DAY", true},
                      SortCase{"SmallThenAmountThenWide", "SMALL;AMOUNT;WIDE", "AMOUNT", false}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

} // namespace
