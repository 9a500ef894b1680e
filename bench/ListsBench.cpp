// The list of all invoices on a company database of 100,000 invoices with suppliers, approval
// rows and notes: opening it ("visaalla" J, the selection of a first use) and showing it in its
// grid until painted, against a plain QSqlQuery loop reading the same statement's rows and
// columns (goal: at most 1.5 times); sorting that list's grid against std::stable_sort of the
// same keys (goal: at most 2 times); and filtering it, in the order the user has it, against a
// plain scan of the same rows with the same condition (goal: at most 2 times).
#include "BenchCompany.h"

#include "Listor.h"
#include "MottagnaLista.h"
#include "vbnDataM.h"

#include "db/SwedishOrder.h"
#include "firebird/FbDatabase.h"
#include "grid/DataGrid.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Times the invoice list against plain loops over the same data, all inside one process and on one
// form. main() fills the database through a raw connection, logs in, shows the form and only then
// runs the benchmarks, which reach everything through the globals below. They share the form's
// dataset and grid model, so a benchmark that changes order or filter also puts it back. Teardown
// goes the other way: form, data module, raw connection.
constexpr int kRows = 100000;

QSqlDatabase g_raw;
// Neither this pointer nor g_form owns anything: main() holds both objects in unique_ptrs, so the
// two are valid only between the setup and the teardown there.
norvika::data::TvbnData* g_data = nullptr;
norvika::lists::TAllaForm* g_form = nullptr;
QString g_userIndex; // the list's order as opened

// Firebird itself reads the :i variables, so this text must go to exec() directly; prepare() would
// take them for placeholders. As 7919 and 10007 are primes, the 1,000 names differ: i = 1 gives
// 7919, i = 2 gives 15838 - 10007 = 5831. Each of these suppliers gets 100 invoices, so a sort by
// name meets many equal keys. Invoice 5 has MOD 3 = 2 and becomes psUpdated with doknr D5; invoice
// 3 becomes psReceived with none.
const char* const kFill = R"(
EXECUTE BLOCK AS
  DECLARE i INTEGER = 1;
BEGIN
  WHILE (i <= 1000) DO
  BEGIN
    INSERT INTO leverantorer (levnr, namn, betvillk, valuta, attest1, attest2)
      VALUES ('L' || :i, 'Leverantör ' || MOD(:i * 7919, 10007) || ' åäö', '30', 'SEK', 'ANNA;', 'BO;');
    i = i + 1;
  END
  i = 1;
  WHILE (i <= 100000) DO
  BEGIN
    INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, moms, cbelopp, cmoms, valuta, levfaktnr, status,
                             doknr, refnr, authorised, attest1, attest2)
      VALUES (:i, 'L' || (MOD(:i, 1000) + 1), DATEADD(-MOD(:i, 300) DAY TO CURRENT_DATE),
              DATEADD(30 - MOD(:i, 300) DAY TO CURRENT_DATE), :i * 1.25, :i * 0.25, :i * 1.25, :i * 0.25, 'SEK',
              'F-' || :i, IIF(MOD(:i, 3) = 0, 'psReceived', IIF(MOD(:i, 3) = 1, 'psGodkand', 'psUpdated')),
              IIF(MOD(:i, 3) = 2, 'D' || :i, NULL), 'R' || MOD(:i, 100), IIF(MOD(:i, 50) = 0, 1, 0), 'ANNA;', 'BO;');
    INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', :i, IIF(MOD(:i, 3) = 0, 1001, 1), CURRENT_TIMESTAMP);
    INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('BO', :i, IIF(MOD(:i, 3) = 2, 2, 1002), CURRENT_TIMESTAMP);
    IF (MOD(:i, 10) = 0) THEN
      INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt, subject) VALUES (:i, :i, 'ANNA', CURRENT_TIMESTAMP, 'Fråga');
    i = i + 1;
  END
END
)";

void BM_PlainQuery(benchmark::State& state)
{
    // Takes the selection from the live form, so the statement follows whatever the list itself
    // has selected. The text is built once, outside the timing.
    const norvika::lists::TUrvalFraga& urval = g_form->Lista().Urval;
    QString sql = norvika::lists::AllmanListaSql(urval.Radgrans, urval.Villkor);
    for (auto _ : state) {
        QSqlQuery q(g_raw);
        // Forward-only lets Qt drop each row after it is read instead of caching it for moving
        // back.
        q.setForwardOnly(true);
        q.prepare(sql);
        // The same statement with the same values: the user and the selection's dates.
        const QStringList names{QStringLiteral(":DiskUserId"), QStringLiteral(":UserId")};
        for (const QString& n : names)
            q.bindValue(n, QStringLiteral("ANNA"));
        // The selection keeps its parameter names without the colon that Qt's placeholders carry,
        // so it is added here.
        for (const auto& [name, value] : urval.Parametrar)
            q.bindValue(QLatin1Char(':') + name, value);
        if (!q.exec()) {
            state.SkipWithError(q.lastError().text().toUtf8().constData());
            break;
        }
        int rows = 0;
        const int columns = q.record().count();
        while (q.next()) {
            // Fetching every column makes the driver deliver each value, as a list must have them;
            // next() alone could leave that work undone.
            for (int c = 0; c < columns; ++c) {
                QVariant v = q.value(c);
                benchmark::DoNotOptimize(v);
            }
            ++rows;
        }
        state.counters["rows"] = rows;
    }
}

void BM_AllaOpen(benchmark::State& state)
{
    for (auto _ : state) {
        g_form->Lista().Las();
        // repaint() draws at once, inside the timing, where update() would only queue the
        // painting. processEvents() then adds the work that loading left in the event queue.
        g_form->cxgLista->view()->viewport()->repaint();
        QApplication::processEvents();
        state.counters["rows"] = g_form->cdsLista().RecordCount();
    }
}

// Copies the names out in the dataset's current order, so the sort benchmark works on bare strings
// without any dataset access.
std::vector<QString> namn()
{
    std::vector<QString> keys;
    db::ClientDataSet& ds = g_form->cdsLista();
    const db::Field& f = ds.FieldByName(QStringLiteral("NAMN"));
    keys.reserve(ds.RecordCount());
    for (int i = 0; i < ds.RecordCount(); ++i)
        keys.push_back(ds.viewValue(i, f).toString());
    return keys;
}

void BM_GridSortNamn(benchmark::State& state)
{
    grid::GridModel& m = g_form->cxgLista->model();
    for (auto _ : state) {
        state.PauseTiming();
        // Resets the index outside the timing, so that each round asks for the sort from the same
        // starting state and not from the former round's result.
        g_form->cdsLista().SetIndexName(QString());
        state.ResumeTiming();
        m.setSorting({{QStringLiteral("NAMN"), grid::SortOrder::Ascending}});
    }
    g_form->cdsLista().SetIndexName(g_userIndex);
}

void BM_GridFilterNamn(benchmark::State& state)
{
    // Sets the opening order first, whatever ran before, since BM_PlainScanNamn walks the rows in
    // that order too.
    g_form->cdsLista().SetIndexName(g_userIndex);
    grid::GridModel& m = g_form->cxgLista->model();
    grid::GridFilter filter;
    filter.active = true;
    filter.conditions = {{QStringLiteral("NAMN"), grid::FilterOperator::Like, QStringLiteral("%åäö%"), {}}};
    for (auto _ : state) {
        state.PauseTiming();
        // Clears the former round's filter untimed, so setFilter() starts from the full list each
        // time.
        m.clearFilter();
        state.ResumeTiming();
        m.setFilter(filter);
    }
    // Must be read before the filter is cleared, or it would count the whole list. It should equal
    // the "shown" of BM_PlainScanNamn.
    state.counters["shown"] = m.recordCount();
    m.clearFilter();
}

void BM_StableSortNamn(benchmark::State& state)
{
    const std::vector<QString> keys = namn();
    for (auto _ : state) {
        state.PauseTiming();
        // stable_sort works in place, so each round needs a fresh unsorted copy; otherwise the
        // second round would sort a sorted vector.
        std::vector<QString> copy = keys;
        state.ResumeTiming();
        std::stable_sort(copy.begin(), copy.end(), [](const QString& a, const QString& b) { return db::compareSwedish(a, b, true) < 0; });
        benchmark::DoNotOptimize(copy.data());
    }
}

// The same rows of the list, in the order the user has them, with the same condition.
void BM_PlainScanNamn(benchmark::State& state)
{
    db::ClientDataSet& ds = g_form->cdsLista();
    ds.SetIndexName(g_userIndex);
    const db::Field& f = ds.FieldByName(QStringLiteral("NAMN"));
    // The grid's LIKE '%åäö%', case-insensitive as the grid takes it.
    const QString contained = QStringLiteral("åäö");
    size_t shown = 0;
    for (auto _ : state) {
        // Built anew inside the timing, so the allocation of the result counts as part of the
        // scan.
        std::vector<int> rows;
        rows.reserve(static_cast<size_t>(ds.RecordCount()));
        const int count = ds.RecordCount();
        for (int i = 0; i < count; ++i)
            if (ds.viewValue(i, f).toString().contains(contained, Qt::CaseInsensitive))
                rows.push_back(i);
        shown = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["shown"] = static_cast<double>(shown);
}

// The two that read the whole list from the database run a fixed three rounds; for the others the
// library picks the count. Wall time is used so that waiting for the database or the disk counts.
BENCHMARK(BM_PlainQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AllaOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StableSortNamn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridSortNamn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainScanNamn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridFilterNamn)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before QApplication is constructed, which picks its platform then. A platform
    // the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchCompany scene;
    g_raw = fb::openConnection(scene.company, {}, QStringLiteral("bench-raw"));
    {
        QSqlQuery fill(g_raw);
        // BO comes first because the invoices and approval rows name him. The || stops at the
        // first failure, so lastError() belongs to the statement that failed.
        if (!fill.exec(QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('BO', 'Bo Berg', 'J')"))
            || !fill.exec(QString::fromUtf8(kFill))) {
            std::fprintf(stderr, "fill failed: %s\n", fill.lastError().text().toUtf8().constData());
            return 1;
        }
        // Firebird shows other transactions only committed rows, so this comes before the login
        // and the form.
        g_raw.commit();
    }

    auto data = scene.login();
    if (!data)
        return 1;
    g_data = data.get();
    // Set before the form is built and cleared only after it is gone, so the form lives wholly
    // within the time the module is registered.
    norvika::data::TvbnData::SetProgramDataModule(g_data);
    auto form = std::make_unique<norvika::lists::TAllaForm>(*g_data);
    // A fixed size keeps the painted area the same from run to run, and the form must be shown
    // because repaint() does nothing on a hidden widget.
    form->resize(1280, 800);
    form->show();
    form->Uppdatera(true);
    g_form = form.get();
    // Read after the list is loaded and before a benchmark changes the order; the sort and filter
    // benchmarks return to this value.
    g_userIndex = g_form->cdsLista().IndexName();
    std::printf("list of all invoices: %d rows\n", g_form->cdsLista().RecordCount());

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bench::printRatio(reporter, "BM_AllaOpen", "BM_PlainQuery", "all invoices opened and painted / plain query", "goal at most 1.50");
    bench::printRatio(reporter, "BM_GridSortNamn", "BM_StableSortNamn", "grid sort / stable_sort", "goal at most 2.00");
    bench::printRatio(reporter, "BM_GridFilterNamn", "BM_PlainScanNamn", "grid filter / plain scan", "goal at most 2.00");

    // The form was built on *g_data, so it goes before the data module.
    form.reset();
    norvika::data::TvbnData::SetProgramDataModule(nullptr);
    data.reset();
    g_raw.close();
    // Qt wants no handle left on a connection when it is removed, so the global copy is emptied
    // first.
    g_raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-raw"));
    return 0;
}
