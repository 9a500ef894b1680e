// Sorting and filtering 100,000 records in the grid's model (sorting through the dataset's
// "A_" index, filtering with the grid's own filter). A sort against std::stable_sort of the same
// keys with the same order: goal at most 1.5 times. A filter against a plain scan of the same
// rows with the same condition, collecting the rows that pass: goal at most 2 times.
#include "db/ClientDataSet.h"
#include "db/SwedishOrder.h"
#include "grid/GridModel.h"

#include <QCoreApplication>
#include <QDate>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;

db::FieldDef fieldDef(const char* name, db::FieldType type, int size = 0)
{
    db::FieldDef d;
    d.name = QString::fromLatin1(name);
    d.type = type;
    d.size = size;
    return d;
}

// An invoice list: random numbers, supplier names with Swedish letters in both cases, amounts and
// dates over two years.
struct Data {
    // The model is declared after the dataset it points to, so it is destroyed first, while the
    // dataset still exists.
    db::ClientDataSet ds;
    grid::GridModel model;
    // The four vectors take the same values as the rows, in the same order, so the baselines sort
    // the very keys the grid sorts.
    std::vector<int> numbers;
    std::vector<QString> names;
    std::vector<double> amounts;
    std::vector<QDate> dates;

    Data()
    {
        // A fixed seed gives the same draws on every run. Adding or moving an rng() call changes
        // all values drawn after it.
        std::mt19937 rng(2024);
        const QStringList first{"Åkesson", "ärlig", "Öberg", "Andersson", "bergström", "Zetterlund", "eriksson",
                                "Ängel", "östlund", "Carlsson", "dahl", "Lind"};
        db::DataPacket p;
        p.fields = {fieldDef("SYSTEMNR", db::FieldType::Integer), fieldDef("NAMN", db::FieldType::String, 50),
                    fieldDef("BELOPP", db::FieldType::Float), fieldDef("DATUM", db::FieldType::Date),
                    fieldDef("STATUS", db::FieldType::String, 16)};
        p.rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            // 100,000 draws from a million possible numbers repeat some of them, so the sorts also
            // meet equal keys.
            const int number = static_cast<int>(rng() % 1000000);
            const QString name = QStringLiteral("%1 %2 AB").arg(first[rng() % first.size()]).arg(rng() % 10007);
            const double amount = (rng() % 10000000) / 100.0;
            // Day offsets 0 to 729 run from 2023-01-01 to 2024-12-30. Offset 365 is 2024-01-01, so
            // the date filter passes about half of the rows.
            const QDate date = QDate(2023, 1, 1).addDays(rng() % 730);
            p.rows.append({number, name, amount, date, QStringLiteral("psReceived")});
            numbers.push_back(number);
            names.push_back(name);
            amounts.push_back(amount);
            dates.push_back(date);
        }
        ds.SetData(p);
        model.setDataSet(&ds);
        model.addFieldColumns();
    }
};

// Built on the first call and then shared by all benchmarks, so a sort or filter that one leaves
// behind is still there for the next. Callers fetch it before their timing loop, which keeps the
// building out of the results.
Data& data()
{
    static Data d;
    return d;
}

void gridSort(benchmark::State& state, const char* field)
{
    Data& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        // Resetting the index name in the pause keeps the cost of the reset out of the measured
        // sort.
        d.ds.SetIndexName(QString());
        state.ResumeTiming();
        d.model.setSorting({{QString::fromLatin1(field), grid::SortOrder::Ascending}});
    }
    // Without this check a sort that the model did not take would be reported as a very fast one.
    if (d.model.sorting().isEmpty())
        state.SkipWithError("not sorted");
}

template <typename T, typename Less>
void stableSort(benchmark::State& state, const std::vector<T>& keys, Less less)
{
    for (auto _ : state) {
        state.PauseTiming();
        // std::stable_sort works in place, so each iteration needs a fresh unsorted copy; a second
        // sort of the same vector would meet sorted input.
        std::vector<T> copy = keys;
        state.ResumeTiming();
        std::stable_sort(copy.begin(), copy.end(), less);
        benchmark::DoNotOptimize(copy.data());
    }
}

void gridFilter(benchmark::State& state, const char* field, grid::FilterOperator op, QVariant value)
{
    Data& d = data();
    d.ds.SetIndexName(QString());
    grid::GridFilter filter;
    filter.active = true;
    filter.conditions = {{QString::fromLatin1(field), op, value, {}}};
    for (auto _ : state) {
        state.PauseTiming();
        // The previous iteration's filter is removed untimed, so setFilter has the whole filtering
        // to do again.
        d.model.clearFilter();
        state.ResumeTiming();
        d.model.setFilter(filter);
    }
    // The same counter as in plainScan: for one field and condition the two must agree, or the
    // times do not compare equal work.
    state.counters["shown"] = d.model.recordCount();
}

// The plain form of a filter: one pass over the same rows of the dataset in the order they are
// kept, keeping the numbers of the rows whose value passes.
template <typename Pass>
void plainScan(benchmark::State& state, const char* field, Pass pass)
{
    Data& d = data();
    d.ds.SetIndexName(QString());
    const db::Field& f = d.ds.FieldByName(QString::fromLatin1(field));
    size_t shown = 0;
    for (auto _ : state) {
        std::vector<int> rows;
        // Room for the case where every row passes, so push_back does not reallocate during the
        // scan.
        rows.reserve(kRows);
        const int count = d.ds.RecordCount();
        for (int i = 0; i < count; ++i)
            if (pass(d.ds.viewValue(i, f)))
                rows.push_back(i);
        shown = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["shown"] = static_cast<double>(shown);
}

// Turns the three-way comparison into the strict less-than that std::stable_sort requires: equal
// names give false in both directions.
bool swedishLess(const QString& a, const QString& b)
{
    return db::compareSwedish(a, b, true) < 0;
}

void registerAll()
{
    // UseRealTime also appends "/real_time" to the reported name. main builds its look-up names
    // with that ending, so dropping it here would leave the ratios unprinted.
    auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
    // The names follow kind/field/side, and main puts them together again from the same parts. The
    // sorts are registered before the filters: gridSort does not clear a filter, and gridFilter
    // leaves its last one set.
    ms(benchmark::RegisterBenchmark("Sort/NAMN/grid", gridSort, "NAMN"));
    ms(benchmark::RegisterBenchmark("Sort/NAMN/stable_sort", [](benchmark::State& s) { stableSort(s, data().names, swedishLess); }));
    ms(benchmark::RegisterBenchmark("Sort/SYSTEMNR/grid", gridSort, "SYSTEMNR"));
    ms(benchmark::RegisterBenchmark("Sort/SYSTEMNR/stable_sort", [](benchmark::State& s) { stableSort(s, data().numbers, std::less<int>()); }));
    ms(benchmark::RegisterBenchmark("Sort/BELOPP/grid", gridSort, "BELOPP"));
    ms(benchmark::RegisterBenchmark("Sort/BELOPP/stable_sort", [](benchmark::State& s) { stableSort(s, data().amounts, std::less<double>()); }));
    ms(benchmark::RegisterBenchmark("Sort/DATUM/grid", gridSort, "DATUM"));
    ms(benchmark::RegisterBenchmark("Sort/DATUM/stable_sort", [](benchmark::State& s) { stableSort(s, data().dates, std::less<QDate>()); }));
    // The grid's filters are case-insensitive unless the user says otherwise.
    ms(benchmark::RegisterBenchmark("Filter/NAMN/grid", gridFilter, "NAMN", grid::FilterOperator::Contains, QStringLiteral("Ö")));
    // Three of the twelve first names contain the letter in either case (Öberg, bergström,
    // östlund), so about a quarter of the rows pass.
    ms(benchmark::RegisterBenchmark("Filter/NAMN/scan", [](benchmark::State& s) {
        plainScan(s, "NAMN", [](const QVariant& v) { return v.toString().contains(QStringLiteral("Ö"), Qt::CaseInsensitive); });
    }));
    // Numbers run from 0 to 999,999, so about half of the rows pass.
    ms(benchmark::RegisterBenchmark("Filter/SYSTEMNR/grid", gridFilter, "SYSTEMNR", grid::FilterOperator::Greater, 500000));
    ms(benchmark::RegisterBenchmark("Filter/SYSTEMNR/scan", [](benchmark::State& s) {
        plainScan(s, "SYSTEMNR", [](const QVariant& v) { return v.toInt() > 500000; });
    }));
    // Amounts are spread evenly from 0.00 to 99,999.99, so about 99 of 100 rows pass and
    // collecting the rows weighs more than in the other filters.
    ms(benchmark::RegisterBenchmark("Filter/BELOPP/grid", gridFilter, "BELOPP", grid::FilterOperator::GreaterEqual, 1000.0));
    ms(benchmark::RegisterBenchmark("Filter/BELOPP/scan", [](benchmark::State& s) {
        plainScan(s, "BELOPP", [](const QVariant& v) { return v.toDouble() >= 1000.0; });
    }));
    ms(benchmark::RegisterBenchmark("Filter/DATUM/grid", gridFilter, "DATUM", grid::FilterOperator::GreaterEqual, QDate(2024, 1, 1)));
    ms(benchmark::RegisterBenchmark("Filter/DATUM/scan", [](benchmark::State& s) {
        plainScan(s, "DATUM", [](const QVariant& v) { return v.toDate() >= QDate(2024, 1, 1); });
    }));
}

// Keeps each run's time per iteration, so that the ratios can be printed at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    // Aggregates such as mean and median are left out, and a repeated run overwrites the time of
    // the one before. The times are in each benchmark's own unit, milliseconds here, which is what
    // main prints. The base class still writes the usual table.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    registerAll();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Sorts against std::stable_sort (goal at most 1.5), filters against a plain scan (goal at most 2).
    const struct {
        const char* what;
        const char* baseline;
        double goal;
    } kinds[] = {{"Sort", "stable_sort", 1.5}, {"Filter", "scan", 2.0}};
    bool ok = true;
    for (const auto& kind : kinds) {
        std::printf("\n%s: grid / %s (goal: at most %.2f)\n", kind.what, kind.baseline, kind.goal);
        for (const char* field : {"NAMN", "SYSTEMNR", "BELOPP", "DATUM"}) {
            const std::string prefix = std::string(kind.what) + "/" + field + "/";
            // For the first pair this gives "Sort/NAMN/stable_sort/real_time", set against
            // "Sort/NAMN/grid/real_time".
            const std::string base = prefix + kind.baseline + "/real_time";
            const std::string name = prefix + "grid/real_time";
            // A benchmark filter on the command line can leave out either side; such a pair is
            // passed over and does not affect the exit code.
            if (!reporter.times.count(base) || !reporter.times.count(name))
                continue;
            const double ratio = reporter.times[name] / reporter.times[base];
            // One ratio above its goal is enough to make the program return 1; a ratio exactly at
            // the goal passes.
            ok = ok && ratio <= kind.goal;
            std::printf("  %-9s %8.2f ms / %8.2f ms = %5.2f%s\n", field, reporter.times[name], reporter.times[base], ratio,
                        ratio <= kind.goal ? "" : "  ABOVE GOAL");
        }
    }
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
