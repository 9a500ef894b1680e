// Client datasets through SqlProvider against plain QSqlQuery code on the same embedded database:
// reading 100,000 invoice heads (goal: at most 1.1 times the plain code), and writing 1,000 new
// ones in one transaction (goal: at most 1.2 times). Also times sorting and filtering the 100,000 rows.
#include "BenchSupport.h"
#include "db/ClientDataSet.h"
#include "db/SqlProvider.h"
#include "firebird/FbDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <algorithm>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Must equal the loop limit written out in kSchema. PlainRead and DataSetOpen compare their row
// counts with it and report an error when the two differ.
constexpr int kRows = 100000;
constexpr int kInserts = 1000;

// The order matters: newRow delivers its values in this order, and both insert benchmarks match
// values to columns by position alone. A new column has to be added here, in kColumnCount, in
// kSchema and in newRow.
const char* const kColumns =
    "systemnr, id, datum, duedatum, belopp, moms, doknr, levfaktnr, namn, cbelopp, cmoms, valuta, status, "
    "notering, attest1, attest2, refnr, authorised, faktsystemnr, notis, maxinvoiceid, antalattest1, antalattest2, tidpunkt";
constexpr int kColumnCount = 24;

// The table is committed before the block that fills it. SET TERM changes the terminator to ^ so
// that the semicolons inside the block do not end it early. Values follow from i: row 1000 gets id
// LEV3 (1000 mod 997), the date 300 days after 2023-01-01 (1000 mod 700), and the amount 1250.
const char* const kSchema = R"(
CREATE TABLE levfakturor (
  systemnr INTEGER NOT NULL PRIMARY KEY,
  id VARCHAR(16), datum DATE, duedatum DATE, belopp DOUBLE PRECISION, moms DOUBLE PRECISION,
  doknr VARCHAR(16), levfaktnr VARCHAR(25), namn VARCHAR(50), cbelopp DOUBLE PRECISION, cmoms DOUBLE PRECISION,
  valuta VARCHAR(3), status VARCHAR(16), notering INTEGER, attest1 VARCHAR(16), attest2 VARCHAR(16),
  refnr VARCHAR(16), authorised INTEGER, faktsystemnr INTEGER, notis VARCHAR(1024), maxinvoiceid INTEGER,
  antalattest1 INTEGER, antalattest2 INTEGER, tidpunkt TIMESTAMP
);
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE i INTEGER = 1;
BEGIN
  WHILE (i <= 100000) DO
  BEGIN
    INSERT INTO levfakturor VALUES (:i, 'LEV' || MOD(:i, 997), DATEADD(MOD(:i, 700) DAY TO DATE '2023-01-01'),
      DATEADD(MOD(:i, 700) + 30 DAY TO DATE '2023-01-01'), :i * 1.25, :i * 0.25, 'D' || :i, 'F-' || :i,
      'Leverantör ' || MOD(:i * 7919, 10007) || ' åäö', :i * 1.25, :i * 0.25, 'SEK', 'psReceived', MOD(:i, 5),
      'ANNA;', 'BERTIL;', 'R' || MOD(:i, 100), MOD(:i, 2), :i, 'Notis ' || :i, :i, MOD(:i, 3), MOD(:i, 2),
      TIMESTAMP '2024-01-01 10:00:00');
    i = i + 1;
  END
END^
SET TERM ; ^
)";

// Owns the temporary folder, the database in it and the two providers. The folder is declared
// first, so it is removed last, after the destructor body has closed the database.
struct Environment {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/norvika-bench-XXXXXX")};
    fb::Target target;
    QSqlDatabase db;
    std::unique_ptr<db::SqlProvider> reader;
    std::unique_ptr<db::SqlProvider> writer;
    struct Resolver : db::ProviderResolver {
        // Plain pointers to the providers that reader and writer own; a name not in the map gives
        // null.
        std::map<QString, db::Provider*> byName;
        db::Provider* provider(const QString& name) override { return byName.count(name) ? byName[name] : nullptr; }
    } resolver;

    Environment()
    {
        fb::prepareEnvironment(dir.path());
        const QString script = dir.filePath(QStringLiteral("bench.sql"));
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write(kSchema);
        // Closed so that the whole script is on disk before createDatabase is given its path.
        f.close();
        target.path = dir.filePath(QStringLiteral("bench.fdb"));
        fb::createDatabase(target, {}, script);
        // Attaches to the database by itself and detaches again, before the benchmark's own
        // connection is opened.
        bench::writeAsynchronously(target.path);
        db = fb::openConnection(target, {}, QStringLiteral("bench"));

        db::ProviderDefinition read;
        read.name = QStringLiteral("dspLista");
        read.selectSql = QStringLiteral("SELECT %1 FROM levfakturor").arg(QLatin1String(kColumns));
        read.tableName = QStringLiteral("levfakturor");
        read.keyFields = {QStringLiteral("SYSTEMNR")};
        reader = std::make_unique<db::SqlProvider>(read, db);
        // Starts as a copy of the reading definition, so both providers share the table name and
        // key field. Only the name and the select differ: this one asks for a single SYSTEMNR.
        db::ProviderDefinition write = read;
        write.name = QStringLiteral("dspLevFaktura");
        write.selectSql = QStringLiteral("SELECT %1 FROM levfakturor WHERE systemnr = :SYSTEMNR").arg(QLatin1String(kColumns));
        writer = std::make_unique<db::SqlProvider>(write, db);
        resolver.byName[read.name] = reader.get();
        resolver.byName[write.name] = writer.get();
    }
    // The providers were given the connection, so they go before it is closed. The member is then
    // emptied because removeDatabase expects no remaining copy of the connection.
    ~Environment()
    {
        reader.reset();
        writer.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    }
};

Environment* env = nullptr;

QVariantList newRow(int i)
{
    // Numbers start at 200000, clear of the 1 to 100000 that kSchema inserts, so the primary key
    // never collides. For i = 5 the row has number 200005, id LEV5, date 2024-01-06 and amount
    // 250006.25.
    const int n = 200000 + i;
    return {n, QStringLiteral("LEV%1").arg(i % 997), QDate(2024, 1, 1).addDays(i % 300), QDate(2024, 2, 1).addDays(i % 300),
            n * 1.25, n * 0.25, QStringLiteral("D%1").arg(n), QStringLiteral("F-%1").arg(n),
            QStringLiteral("Ny leverantör %1 åäö").arg(i), n * 1.25, n * 0.25, QStringLiteral("SEK"), QStringLiteral("psNew"),
            i % 5, QStringLiteral("ANNA;"), QStringLiteral("BERTIL;"), QStringLiteral("R%1").arg(i % 100), i % 2, n,
            QStringLiteral("Notis %1").arg(i), n, i % 3, i % 2, QDateTime(QDate(2024, 1, 1), QTime(10, 0))};
}

void PlainRead(benchmark::State& state)
{
    for (auto _ : state) {
        QSqlQuery q(env->db);
        // Rows are read once from first to last, so Qt need not keep earlier ones for scrolling
        // back.
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT %1 FROM levfakturor").arg(QLatin1String(kColumns))))
            state.SkipWithError(q.lastError().text().toUtf8().constData());
        int rows = 0;
        while (q.next()) {
            for (int c = 0; c < kColumnCount; ++c) {
                QVariant v = q.value(c);
                // Keeps the compiler from dropping the read of a value nobody uses. With 24
                // columns, one pass fetches 2.4 million values.
                benchmark::DoNotOptimize(v);
            }
            ++rows;
        }
        if (rows != kRows)
            state.SkipWithError("fel antal rader");
    }
}

void DataSetOpen(benchmark::State& state)
{
    // The dataset is set up once, outside the loop; each iteration measures only Open and the
    // count check.
    db::ClientDataSet ds;
    ds.SetRemoteServer(&env->resolver);
    ds.SetProviderName(QStringLiteral("dspLista"));
    for (auto _ : state) {
        ds.Open();
        if (ds.RecordCount() != kRows)
            state.SkipWithError("fel antal rader");
        state.PauseTiming(); // letting go of the rows is not opening them
        ds.Close();
        state.ResumeTiming();
    }
}

void PlainInsert(benchmark::State& state)
{
    // Rows and parameter marks are prepared before the loop, so the timing covers preparing the
    // statement, binding, executing and the rollback.
    std::vector<QVariantList> rows;
    for (int i = 0; i < kInserts; ++i)
        rows.push_back(newRow(i));
    QString marks;
    for (int c = 0; c < kColumnCount; ++c)
        marks += c ? QStringLiteral(", ?") : QStringLiteral("?");
    for (auto _ : state) {
        env->db.transaction();
        QSqlQuery q(env->db);
        q.prepare(QStringLiteral("INSERT INTO levfakturor (%1) VALUES (%2)").arg(QLatin1String(kColumns), marks));
        for (const QVariantList& row : rows) {
            for (int c = 0; c < kColumnCount; ++c)
                q.bindValue(c, row[c]);
            if (!q.exec())
                state.SkipWithError(q.lastError().text().toUtf8().constData());
        }
        // Ends the statement before its transaction is rolled back. The rollback restores the
        // 100,000 rows, so the next iteration can insert the same keys again and the reading
        // benchmarks see an unchanged table.
        q.finish();
        env->db.rollback();
    }
}

void DataSetApply(benchmark::State& state)
{
    for (auto _ : state) {
        // Filling the dataset is not measured. It is built anew in each iteration so that its
        // 1,000 rows are pending inserts again when ApplyUpdates runs.
        state.PauseTiming();
        auto ds = std::make_unique<db::ClientDataSet>();
        ds->SetRemoteServer(&env->resolver);
        ds->SetProviderName(QStringLiteral("dspLevFaktura"));
        ds->Open(); // no SYSTEMNR: no row, only the fields
        for (int i = 0; i < kInserts; ++i) {
            const QVariantList row = newRow(i);
            ds->Append();
            for (int c = 0; c < kColumnCount; ++c)
                ds->Fields(c).SetAsVariant(row[c]);
            ds->Post();
        }
        state.ResumeTiming();
        // The writer provider was given this same connection, so the rollback below undoes what it
        // applied, just as in PlainInsert.
        env->db.transaction();
        if (ds->ApplyUpdates(0) != 0)
            state.SkipWithError("raderna vägrades");
        env->db.rollback();
    }
}

db::ClientDataSet& openList()
{
    // Loaded on the first call and then shared by the sort and filter benchmarks, so the 100,000
    // rows are fetched only once. The first call needs env to be set.
    static db::ClientDataSet* list = nullptr;
    if (!list) {
        list = new db::ClientDataSet;
        list->SetRemoteServer(&env->resolver);
        list->SetProviderName(QStringLiteral("dspLista"));
        list->Open();
    }
    return *list;
}

void DataSetSort(benchmark::State& state)
{
    db::ClientDataSet& ds = openList();
    // Argument 0 sorts on the text column NAMN, argument 1 on the numeric column BELOPP.
    const QString index = state.range(0) == 0 ? QStringLiteral("A_NAMN") : QStringLiteral("D_BELOPP");
    for (auto _ : state) {
        ds.SetIndexName(index);
        state.PauseTiming();
        // Dropping the index outside the measured time makes the next iteration set it from an
        // unsorted state.
        ds.SetIndexName(QString());
        state.ResumeTiming();
    }
}

void DataSetFilter(benchmark::State& state)
{
    db::ClientDataSet& ds = openList();
    // Amounts are 1.25 times the row number, so the second condition excludes rows 1 to 800 (800
    // gives exactly 1000) and passes from row 801, at 1001.25.
    ds.SetFilter(QStringLiteral("NAMN LIKE '%77%' AND BELOPP > 1000"));
    for (auto _ : state) {
        ds.SetFiltered(true);
        // Asking for the count inside the measured time covers the filtering even if it is done
        // only on demand.
        benchmark::DoNotOptimize(ds.RecordCount());
        state.PauseTiming();
        ds.SetFiltered(false);
        state.ResumeTiming();
    }
}

// The fastest of several repetitions: on a shared machine that is the run least disturbed by others.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
// Five repetitions of at least one second each. Only the aggregates reach the reporter, which
// picks out the one named "min"; renaming it here would leave the ratios without times.
#define NORVIKA_GOAL_BENCH(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ComputeStatistics("min", fastest)->ReportAggregatesOnly(true)
NORVIKA_GOAL_BENCH(PlainRead);
NORVIKA_GOAL_BENCH(DataSetOpen);
NORVIKA_GOAL_BENCH(PlainInsert);
NORVIKA_GOAL_BENCH(DataSetApply);
BENCHMARK(DataSetSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DataSetFilter)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's fastest time per iteration (or its only time) for the ratios printed
// at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    // A "min" aggregate always replaces the stored time, while a single run is stored only when
    // the name has none yet. Failed runs are passed over, so their ratio is not calculated from a
    // false time.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") {
                times[name] = r.GetAdjustedRealTime();
                cpu[name] = r.GetAdjustedCPUTime();
            } else if (r.run_type == Run::RT_Iteration && !times.count(name)) {
                times[name] = r.GetAdjustedRealTime();
                cpu[name] = r.GetAdjustedCPUTime();
            }
        }
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpu;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Creates and fills the database before any benchmark runs. It is declared after the
    // application object and is therefore destroyed before it.
    Environment environment;
    env = &environment;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives -1 when either benchmark has no time, for instance when a command-line filter left it
    // out. Otherwise 110 ms against 100 ms gives 1.10.
    auto ratio = [](std::map<std::string, double>& t, const char* ours, const char* plain) {
        if (!t.count(ours) || !t.count(plain) || t[plain] <= 0)
            return -1.0;
        return t[ours] / t[plain];
    };
    std::printf("\nLäsa %d rader: dataset/QSqlQuery = %.2f (processortid %.2f; mål högst 1,1)\n", kRows,
                ratio(reporter.times, "DataSetOpen", "PlainRead"), ratio(reporter.cpu, "DataSetOpen", "PlainRead"));
    std::printf("Spara %d nya rader: dataset/förberedd sats = %.2f (processortid %.2f; mål högst 1,2)\n", kInserts,
                ratio(reporter.times, "DataSetApply", "PlainInsert"), ratio(reporter.cpu, "DataSetApply", "PlainInsert"));
    benchmark::Shutdown();
    env = nullptr;
    return 0;
}
