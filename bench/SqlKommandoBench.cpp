// The SQL window's result of 100,000 rows against a plain QSqlQuery read of the same query on the
// same embedded database. Goal: at most 1.5 times the plain read.
#include "BenchSupport.h"
#include "SQLKommandoF.h"
#include "firebird/FbDatabase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 100000;

const char* const kSchema = R"(
CREATE TABLE kund (
  id INTEGER NOT NULL PRIMARY KEY, namn VARCHAR(50), ort VARCHAR(30), belopp DOUBLE PRECISION, datum DATE
);
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE i INTEGER = 1;
BEGIN
  WHILE (i <= 100000) DO
  BEGIN
    INSERT INTO kund VALUES (:i, 'Kund ' || :i || ' åäö', 'Ort ' || MOD(:i, 97), :i * 1.25,
      DATEADD(MOD(:i, 700) DAY TO DATE '2023-01-01'));
    i = i + 1;
  END
END^
SET TERM ; ^
)";

const QString kQuery = QStringLiteral("SELECT id, namn, ort, belopp, datum FROM kund");

struct Environment {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/norvika-bench-XXXXXX")};
    fb::Target target;
    QSqlDatabase db;

    Environment()
    {
        fb::prepareEnvironment(dir.path());
        const QString script = dir.filePath(QStringLiteral("bench.sql"));
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write(kSchema);
        f.close();
        target.path = dir.filePath(QStringLiteral("bench.fdb"));
        fb::createDatabase(target, {}, script);
        bench::writeAsynchronously(target.path);
        db = fb::openConnection(target, {}, QStringLiteral("bench"));
    }
    ~Environment()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    }
};

Environment* env = nullptr;

void PlainRead(benchmark::State& state)
{
    for (auto _ : state) {
        QSqlQuery q(env->db);
        q.setForwardOnly(true);
        if (!q.exec(kQuery))
            state.SkipWithError(q.lastError().text().toUtf8().constData());
        QList<QVariantList> rows;
        while (q.next()) {
            QVariantList row;
            for (int c = 0; c < 5; ++c)
                row << q.value(c);
            rows << row;
        }
        if (rows.size() != kRows)
            state.SkipWithError("fel antal rader");
        state.PauseTiming();
        rows.clear();
        state.ResumeTiming();
    }
}

void ResultOpen(benchmark::State& state)
{
    norvika::admin::TSqlResultModel result;
    for (auto _ : state) {
        result.Open(env->db, kQuery);
        if (result.rowCount() != kRows || !result.Editable())
            state.SkipWithError("fel resultat");
        state.PauseTiming();
        result.Close();
        state.ResumeTiming();
    }
}

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ResultOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Environment environment;
    env = &environment;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printRatio(reporter, "ResultOpen", "PlainRead", "SQL-fönstrets resultat / QSqlQuery, 100 000 rader", "mål högst 1,5");
    benchmark::Shutdown();
    env = nullptr;
    return 0;
}
