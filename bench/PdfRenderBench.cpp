// Rendering page 1 of a one-page invoice at 150 dpi to a PNG file: TvbPdf against poppler's own
// renderer called in the same process on the same file, its picture written as PNG by Qt. Both
// use the same rasteriser, so the wrapper's share (loading through qpdf, the A4 check, the PNG
// encoding) should cost little: goal at most 1.2 times. Also against the drawing alone (the file
// read and the page drawn, nothing written), as the page pictures are measured: goal at most 1.5.
#include "BenchSupport.h"
#include "PdfEngineAccess.h"
#include "PdfUnit.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Draws a synthetic invoice into a temporary PDF once, then times three ways of turning its page
// into a picture. The path in g_pdf feeds all three, and g_out is a prefix to which the two
// writing benchmarks add their own endings. BM_PopplerInProcess and BM_DrawingAlone share
// firstPageDrawn(), so they differ only by the PNG written. main() must set both paths and write
// the PDF before the benchmarks run.
QString g_pdf;
QString g_out;

// Lays the page out in device pixels: A4 at 300 dpi is about 2480 x 3508, so x = 150 is a
// half-inch margin and 2330 the matching right edge. The painter is destroyed before the writer,
// which ends the painting and completes the file by the time the function returns.
void writeInvoice(const QString& path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Set before the painter starts, as the painter's coordinates follow the writer's resolution.
    writer.setResolution(300);
    QPainter p(&writer);
    const QFont normal(QStringLiteral("DejaVu Sans"), 9);
    const QFont large(QStringLiteral("DejaVu Sans"), 20, QFont::Bold);
    p.fillRect(QRect(150, 150, 600, 250), QColor(0x1e, 0x39, 0x5b));
    p.setFont(large);
    p.drawText(QPoint(1700, 300), QStringLiteral("FAKTURA"));
    p.setFont(normal);
    const QStringList sender = {QStringLiteral("Åkerlund & Söner AB"), QStringLiteral("Storgatan 12"),
                                QStringLiteral("352 31 Växjö"), QStringLiteral("Org.nr 556677-8899")};
    for (int i = 0; i < sender.size(); ++i)
        p.drawText(QPoint(150, 550 + i * 50), sender[i]);
    const QStringList head = {QStringLiteral("Fakturanummer: 52456"), QStringLiteral("Fakturadatum: 2024-03-01"),
                              QStringLiteral("Förfallodatum: 2024-03-31"), QStringLiteral("OCR: 5245600013")};
    for (int i = 0; i < head.size(); ++i)
        p.drawText(QPoint(1500, 550 + i * 50), head[i]);
    p.drawLine(150, 900, 2330, 900);
    // The x position of each column, in the same order as the titles; the rows below use the same
    // indexes.
    const int columns[] = {150, 400, 1400, 1700, 2000};
    const QStringList titles = {QStringLiteral("Art.nr"), QStringLiteral("Benämning"), QStringLiteral("Antal"),
                                QStringLiteral("À-pris"), QStringLiteral("Belopp")};
    for (int c = 0; c < 5; ++c)
        p.drawText(QPoint(columns[c], 880), titles[c]);
    // The last row, 24, has y = 960 + 24 * 60 = 2400 and its rule at 2415, which keeps the table
    // clear of the boxes at 2600.
    for (int row = 0; row < 25; ++row) {
        const int y = 960 + row * 60;
        p.drawText(QPoint(columns[0], y), QString::number(10400 + row * 7));
        p.drawText(QPoint(columns[1], y), QStringLiteral("Kontorsmaterial, sort %1 (förpackning om 12 st)").arg(row + 1));
        p.drawText(QPoint(columns[2], y), QString::number(row % 5 + 1));
        p.drawText(QPoint(columns[3], y), QStringLiteral("%1,50").arg(95 + row * 3));
        p.drawText(QPoint(columns[4], y), QStringLiteral("%1,00").arg((95 + row * 3) * (row % 5 + 1)));
        // Text is drawn with the pen's colour too, so the pen goes back to black after the grey
        // rule.
        p.setPen(QColor(0xd0, 0xd0, 0xd0));
        p.drawLine(150, y + 15, 2330, y + 15);
        p.setPen(Qt::black);
    }
    p.drawRect(QRect(1500, 2600, 830, 250));
    p.drawText(QPoint(1550, 2680), QStringLiteral("Netto: 18 457,00 kr"));
    p.drawText(QPoint(1550, 2740), QStringLiteral("Moms 25 %: 4 614,25 kr"));
    p.drawText(QPoint(1550, 2800), QStringLiteral("Att betala: 23 071,25 kr"));
    // A fixed pattern of 29 x 29 cells, 10 pixels each, adds many small filled shapes for the
    // rasteriser. Cell (1, 1) gives 7 + 13 + 1 = 21, divisible by 3, and is black; cell (1, 0)
    // gives 7 and stays white. It is the same in every run.
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 29; ++x)
            if ((x * 7 + y * 13 + x * y) % 3 == 0)
                p.fillRect(QRect(150 + x * 10, 2600 + y * 10, 10, 10), Qt::black);
    p.drawText(QPoint(150, 3350), QStringLiteral("Bankgiro 123-4567  ·  Tel 0470-12 34 56  ·  info@akerlund.example"));
}

void BM_TvbPdf(benchmark::State& state)
{
    for (auto _ : state) {
        // A new object each round, so that opening and loading the file is timed along with the
        // rendering.
        shared::TvbPdf pdf;
        pdf.setDPI(150);
        pdf.OpenFile(g_pdf);
        QByteArray png;
        // Pages are counted from 1 here, while the engine's page(0) in firstPageDrawn() means the
        // same page.
        pdf.RenderByDC(1, -1, -1, png);
        QFile file(g_out + QStringLiteral("-tvbpdf.png"));
        file.open(QIODevice::WriteOnly);
        file.write(png);
    }
}

// Page 1 drawn by the engine in this process at the resolution TvbPdf uses; null when it fails.
QImage firstPageDrawn()
{
    // Reads the file anew on each call, as the file is also opened anew in BM_TvbPdf. A renderer
    // or page that can't be had falls through as null to a null image, which the callers test. The
    // page is declared after its renderer and so is destroyed before it.
    QFile in(g_pdf);
    in.open(QIODevice::ReadOnly);
    const std::unique_ptr<pdfengine::Renderer> renderer = shared::pdfEngine().openRenderer(in.readAll());
    const std::unique_ptr<pdfengine::RenderPage> page = renderer ? renderer->page(0) : nullptr;
    // Must stay equal to the value given to setDPI() in BM_TvbPdf, or the two sides would draw
    // different numbers of pixels.
    return page ? page->render(150, QRect()) : QImage();
}

void BM_PopplerInProcess(benchmark::State& state)
{
    for (auto _ : state) {
        const QImage image = firstPageDrawn();
        QFile out(g_out + QStringLiteral("-poppler.png"));
        out.open(QIODevice::WriteOnly);
        // The null test comes first, so the writer is only tried on a real picture. Encoding and
        // writing both fall inside the timing, as in BM_TvbPdf.
        if (image.isNull() || !QImageWriter(&out, "PNG").write(image))
            state.SkipWithError("poppler could not draw the page");
    }
}

void BM_DrawingAlone(benchmark::State& state)
{
    for (auto _ : state) {
        const QImage image = firstPageDrawn();
        if (image.isNull())
            state.SkipWithError("poppler could not draw the page");
        // Nothing else uses the pixels, so this keeps the compiler from treating the drawing as
        // unneeded.
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Each benchmark is repeated five times and reports only its aggregates, among them "min" from
// bench::fastest. The fastest repetition is the one least disturbed by other load on the machine.
BENCHMARK(BM_TvbPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);
BENCHMARK(BM_PopplerInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);
BENCHMARK(BM_DrawingAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Needed before writeInvoice(), since Qt's fonts require a running application object.
    QApplication app(argc, argv);
    // Removes the PDF and both PNG files when main() returns.
    QTemporaryDir dir;
    g_pdf = dir.filePath(QStringLiteral("faktura.pdf"));
    g_out = dir.filePath(QStringLiteral("sida"));
    writeInvoice(g_pdf);
    shared::pdfEngine(); // the engine's module is loaded once, before either side is timed

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Both ratios use the same BM_TvbPdf measurement; only the side it is compared with changes.
    bench::printRatio(reporter, "BM_TvbPdf", "BM_PopplerInProcess", "TvbPdf / poppler in process", "goal at most 1.20");
    bench::printRatio(reporter, "BM_TvbPdf", "BM_DrawingAlone", "TvbPdf / the drawing alone", "goal at most 1.50");
    return 0;
}
