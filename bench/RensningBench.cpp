// The database cleanup of 100,000 invoices by date (counting what goes, then deleting it and the
// pictures no invoice owns, in one unit of work through the application server) against plain
// DELETE statements of the same rows on a direct connection, each run on a freshly filled
// company: 100,000 old invoices with an approval row and a picture each, and 10,000 newer ones
// that stay. Goal: at most 1.2 times the plain statements.
#include "BenchCompany.h"
#include "RensningF.h"

#include <QApplication>
#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

namespace {

constexpr int kOld = 100000;
const QDate kCut(2019, 12, 31);

QSqlDatabase g_raw;
norvika::data::TvbnData* g_data = nullptr;

const char* const kFill = R"(
EXECUTE BLOCK AS
  DECLARE i INTEGER = 1;
BEGIN
  WHILE (i <= 110000) DO
  BEGIN
    INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, moms, cbelopp, cmoms, valuta, levfaktnr, status)
      VALUES (:i, 'L' || MOD(:i, 100), IIF(:i <= 100000, DATEADD(MOD(:i, 1500) DAY TO DATE '2015-01-01'),
                                           DATEADD(MOD(:i, 300) DAY TO DATE '2024-01-01')),
              DATE '2024-12-31', :i * 1.25, :i * 0.25, :i * 1.25, :i * 0.25, 'SEK', 'F-' || :i, 'psUpdated');
    INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', :i, 1, CURRENT_TIMESTAMP);
    INSERT INTO bilder (systemnr, sida, id, status) VALUES (:i, 1, CAST(:i AS VARCHAR(16)), 'psUpdated');
    i = i + 1;
  END
END
)";

bool run(const QString& sql, const QVariantList& values = {}, int* count = nullptr)
{
    QSqlQuery q(g_raw);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        return false;
    }
    if (count && q.next())
        *count = q.value(0).toInt();
    return true;
}

// A company as the cleanup finds it; false when the fill failed. The session's transaction is
// ended and the tables read once, so the old row versions of the previous run are collected
// here and not by whichever side is timed next.
bool fill()
{
    g_data->Commit();
    g_raw.transaction();
    const bool ok = run(QStringLiteral("DELETE FROM attest")) && run(QStringLiteral("DELETE FROM bilder"))
        && run(QStringLiteral("DELETE FROM levfakturor")) && run(QString::fromLatin1(kFill));
    ok ? g_raw.commit() : g_raw.rollback();
    int rows = 0;
    for (const char* table : {"levfakturor", "attest", "bilder"}) {
        g_raw.transaction();
        run(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)), {}, &rows);
        g_raw.commit();
    }
    return ok;
}

void BM_PlainDelete(benchmark::State& state)
{
    const QVariant before = QDateTime(kCut.addDays(1), QTime(0, 0));
    for (auto _ : state) {
        state.PauseTiming();
        if (!fill()) {
            state.SkipWithError("fill failed");
            break;
        }
        state.ResumeTiming();
        int invoices = 0;
        int pictures = 0;
        g_raw.transaction();
        const bool ok = run(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE datum < ?"), {before}, &invoices)
            && run(QStringLiteral("SELECT COUNT(*) FROM levfakturor f JOIN bilder b ON b.id = CAST(f.systemnr AS VARCHAR(16)) "
                                  "WHERE f.datum < ?"),
                   {before}, &pictures)
            && run(QStringLiteral("DELETE FROM bilder b WHERE b.id IS NOT NULL AND TRIM(b.id) <> '' AND EXISTS ("
                                  "SELECT 1 FROM levfakturor f WHERE f.systemnr = CAST(b.id AS INTEGER) AND f.datum < ?)"),
                   {before})
            && run(QStringLiteral("DELETE FROM levfakturor WHERE datum < ?"), {before});
        ok ? g_raw.commit() : g_raw.rollback();
        if (!ok || invoices != kOld || pictures != kOld)
            state.SkipWithError("plain delete failed");
    }
}

void BM_Rensa(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!fill()) {
            state.SkipWithError("fill failed");
            break;
        }
        state.ResumeTiming();
        norvika::admin::TdmRensning rensning(*g_data);
        rensning.Calculate(kCut);
        if (rensning.cdsCounter.Invoices != kOld || rensning.cdsCounter.Images != kOld) {
            state.SkipWithError("wrong count");
            break;
        }
        rensning.Rensa(kCut);
    }
    int left = 0;
    run(QStringLiteral("SELECT COUNT(*) FROM levfakturor"), {}, &left);
    if (left != 10000)
        state.SkipWithError("wrong rows left");
}

BENCHMARK(BM_PlainDelete)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Rensa)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::BenchCompany company;
    auto data = company.login();
    if (!data)
        return 1;
    g_data = data.get();
    g_raw = fb::openConnection(company.company, {}, QStringLiteral("bench-raw"));
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printRatio(reporter, "BM_Rensa", "BM_PlainDelete", "Databasrensning / DELETE, 100 000 fakturor", "mål högst 1,2");
    benchmark::Shutdown();
    g_data = nullptr;
    data.reset();
    g_raw.close();
    g_raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-raw"));
    return 0;
}
