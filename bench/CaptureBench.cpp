// The scan window's file import and save of a 50-page PDF (flattened and laid out on A4, page 1
// rendered, JPEG and thumbnail, one row applied and committed) against the same work done with
// direct PDF-engine calls and stored with a plain prepared insert, in the same run on the same
// embedded database. Goal: at most 1.5 times.
#include "BenchCompany.h"
#include "PdfUnit.h"
#include "PictureFiles.h"
#include "PictureView.h"
#include "SkannaBilder.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

// Pages in the generated invoice. Both benchmarks store the whole document as one picture row, so
// the page count shows up in the PDF work and not in the number of rows.
constexpr int kPages = 50;

// Borrowed from the unique_ptr in main, which sets it before the benchmarks run and resets the
// data module after them.
norvika::data::TvbnData* g_data = nullptr;
// A second, named connection to the company database, used for the baseline insert and for
// emptying the table between iterations.
QSqlDatabase g_raw;
QByteArray g_pdf;
QString g_file;

QByteArray invoicePdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Sets the unit of the coordinates below: at 300 units to the inch, the row step of 65 is
    // about 5.5 mm.
    writer.setResolution(300);
    QPainter p(&writer);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int page = 1; page <= kPages; ++page) {
        // The writer starts with its first page already open. Calling newPage for page 1 as well
        // would leave a blank page in front and give 51 pages.
        if (page > 1)
            writer.newPage();
        p.fillRect(QRect(150, 150, 700, 250), QColor(30, 57, 91));
        for (int row = 0; row < 45; ++row)
            p.drawText(QPoint(150, 600 + row * 65),
                       QStringLiteral("Sida %1 rad %2  Kontorsmaterial enligt avtal  %3,00").arg(page).arg(row + 1).arg(95 + row));
    }
    // The painter has to finish before bytes is returned, because the end of the PDF is written
    // only then.
    p.end();
    return bytes;
}

// Both benchmarks call this with the timer paused. The delete is committed before the count starts
// in a transaction of its own, since Firebird can clear away deleted record versions only after
// the deletion is committed.
void emptyPictures()
{
    g_raw.transaction();
    QSqlQuery(g_raw).exec(QStringLiteral("DELETE FROM bilder"));
    g_raw.commit();
    g_raw.transaction();
    QSqlQuery(g_raw).exec(QStringLiteral("SELECT COUNT(*) FROM bilder"));
    g_raw.commit();
}

// Each iteration builds a new strip and window object, so their construction and destruction are
// part of the measured time. SkipWithError does not leave the loop body; it marks the run as
// failed, and RatioReporter then leaves its time out of the ratio.
void BM_ScanWindowImportAndSave(benchmark::State& state)
{
    for (auto _ : state) {
        norvika::data::TThumbnailStrip strip;
        norvika::capture::TSkannaBilder bilder(*g_data, strip);
        if (bilder.ImportFiles({g_file}, [&](const QString&) { state.SkipWithError("import failed"); }).isEmpty())
            state.SkipWithError("nothing imported");
        if (bilder.SavePictures().Saved != 1)
            state.SkipWithError("not saved");
        state.PauseTiming();
        emptyPictures();
        state.ResumeTiming();
    }
}

void BM_DirectEngineAndInsert(benchmark::State& state)
{
    // Counts downwards before use, so the rows get system numbers -1, -2, -3 and so on.
    int temp = 0;
    for (auto _ : state) {
        QFile file(g_file);
        file.open(QIODevice::ReadOnly);
        const QByteArray contents = file.readAll();
        shared::TvbPdf pdf;
        pdf.setDPI(200);
        pdf.OpenStream(contents);
        // Flattening and the A4 layout come before both the save and the rendering, so the stored
        // PDF and the picture of page 1 show the same result.
        pdf.CombineContentAllPages();
        pdf.ConvertToA4();
        QByteArray stored;
        pdf.SaveToStream(stored);
        QByteArray rendered;
        pdf.RenderByDC(1, -1, -1, rendered);
        const QImage first = QImage::fromData(rendered);
        const QByteArray jpeg = norvika::data::EncodeImage(first, "JPEG");
        // Scaled from the page already rendered, to 200 pixels high with the width following in
        // proportion; the PDF is not rendered a second time.
        const QByteArray miniature = norvika::data::EncodeImage(first.scaledToHeight(200, Qt::SmoothTransformation), "JPEG");

        g_raw.transaction();
        QSqlQuery q(g_raw);
        q.prepare(QStringLiteral("INSERT INTO bilder (systemnr, sida, batchguid, id, pdf, jpeg, miniature, status, sidor)"
                                 " VALUES (?, 1, ?, ' ', ?, ?, ?, 'psNew', ?)"));
        q.addBindValue(--temp);
        q.addBindValue(QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
        q.addBindValue(stored);
        q.addBindValue(jpeg);
        q.addBindValue(miniature);
        q.addBindValue(pdf.PageCount());
        if (!q.exec())
            state.SkipWithError(q.lastError().text().toStdString().c_str());
        // The commit lies inside the measured time, as the goal compares work that ends in stored
        // rows.
        g_raw.commit();

        state.PauseTiming();
        emptyPictures();
        state.ResumeTiming();
    }
}

// The number of iterations is fixed at five and the time is wall-clock time, which includes
// waiting for the database. The baseline is registered first and therefore runs first.
BENCHMARK(BM_DirectEngineAndInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ScanWindowImportAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchCompany scene;
    g_raw = fb::openConnection(scene.company, {}, QStringLiteral("bench-raw"));
    auto data = scene.login();
    if (!data)
        return 1;
    g_data = data.get();
    g_pdf = invoicePdf();
    g_file = scene.path() + QStringLiteral("/faktura.pdf");
    // The import takes a file name, so the PDF must be on disk. Closing the file flushes it before
    // the first benchmark reads it.
    QFile out(g_file);
    out.open(QIODevice::WriteOnly);
    out.write(g_pdf);
    out.close();

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench::printRatio(reporter, "BM_ScanWindowImportAndSave", "BM_DirectEngineAndInsert",
                      "scan window import and save / direct engine and insert", "goal at most 1.50");

    // The data module goes first, then the raw connection. The global handle is replaced by an
    // empty one before removeDatabase, because Qt warns when a copy of the connection is still
    // held.
    data.reset();
    g_raw.close();
    g_raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-raw"));
    return 0;
}
