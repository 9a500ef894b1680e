// The page view against poppler's own renderer called in the same process, in the same run:
// - opening a 20-page invoice PDF and showing page 1 in the page view at the size of the
//   invoice card's page area on a 1920 x 1080 screen, against reading the same file and drawing
//   that page at the same size with the engine alone; goal at most 1.2 times;
// - flipping to the next page of the open document (render, view update, note), against the
//   engine's render of that page alone at the same size; goal at most 1.2 times.
#include "BenchSupport.h"
#include "PageDocument.h"
#include "PageView.h"
#include "PdfEngineAccess.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using norvika::pages::TPageDocument;
using norvika::pages::TPageView;

// The card's page area at 1920 x 1080, below the toolbar.
const QSize kCardPage(760, 900);

QString g_pdf;
QByteArray g_bytes;

void writeInvoice(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    QPainter p(&writer);
    const QFont normal(QStringLiteral("DejaVu Sans"), 9);
    const QFont large(QStringLiteral("DejaVu Sans"), 20, QFont::Bold);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        p.fillRect(QRect(150, 150, 600, 250), QColor(0x1e, 0x39, 0x5b));
        p.setFont(large);
        p.drawText(QPoint(1700, 300), QStringLiteral("FAKTURA"));
        p.setFont(normal);
        p.drawText(QPoint(150, 550), QStringLiteral("Åkerlund & Söner AB, Storgatan 12, 352 31 Växjö"));
        p.drawText(QPoint(1500, 550), QStringLiteral("Fakturanummer: 52456  Sida %1 av %2").arg(page).arg(pages));
        p.drawLine(150, 900, 2330, 900);
        for (int row = 0; row < 30; ++row) {
            const int y = 960 + row * 60;
            p.drawText(QPoint(150, y), QString::number(10400 + row * 7 + page * 100));
            p.drawText(QPoint(400, y), QStringLiteral("Kontorsmaterial, sort %1 (förpackning om 12 st)").arg(row + 1));
            p.drawText(QPoint(2000, y), QStringLiteral("%1,00").arg((95 + row * 3) * (row % 5 + 1)));
            p.setPen(QColor(0xd0, 0xd0, 0xd0));
            p.drawLine(150, y + 15, 2330, y + 15);
            p.setPen(Qt::black);
        }
        p.drawRect(QRect(1500, 2900, 830, 250));
        p.drawText(QPoint(1550, 3000), QStringLiteral("Att betala: 23 071,25 kr"));
    }
}

// The size the view shows a page at in the card's area (whole page).
QSize shownSize()
{
    const double scale = qMin(kCardPage.width() / 595.0, kCardPage.height() / 842.0);
    return {qRound(595 * scale), qRound(842 * scale)};
}

void BM_PageViewOpen(benchmark::State& state)
{
    for (auto _ : state) {
        QFile file(g_pdf);
        file.open(QIODevice::ReadOnly);
        TPageDocument document;
        document.OpenPdf(file.readAll(), 200);
        TPageView view;
        view.resize(kCardPage);
        view.SetDocument(&document);
        const QImage shown = view.viewport()->grab().toImage();
        benchmark::DoNotOptimize(shown.constBits());
    }
}

void BM_EngineOpenPage1(benchmark::State& state)
{
    const double dpi = shownSize().height() * 72.0 / 842.0;
    for (auto _ : state) {
        QFile file(g_pdf);
        file.open(QIODevice::ReadOnly);
        const std::unique_ptr<pdfengine::Renderer> renderer = shared::pdfEngine().openRenderer(file.readAll());
        const std::unique_ptr<pdfengine::RenderPage> page = renderer ? renderer->page(0) : nullptr;
        const QImage image = page ? page->render(dpi, QRect()) : QImage();
        if (image.isNull())
            state.SkipWithError("the engine could not draw page 1");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PageViewFlip(benchmark::State& state)
{
    TPageDocument document;
    document.OpenPdf(g_bytes, 200);
    TPageView view;
    view.resize(kCardPage);
    view.SetDocument(&document);
    view.show();
    QCoreApplication::processEvents();
    int page = 1;
    for (auto _ : state) {
        page = page % document.PdfPageCount() + 1;
        document.ShowPdfPage(page);
        document.AddNotis(QStringLiteral("Attestera före fredag"), QStringLiteral("0;0"));
        // The view updates its window as it does on screen.
        view.viewport()->repaint();
    }
}

void BM_EngineRenderPage(benchmark::State& state)
{
    const std::unique_ptr<pdfengine::Renderer> renderer = shared::pdfEngine().openRenderer(g_bytes);
    const double dpi = shownSize().height() * 72.0 / 842.0;
    int page = 0;
    for (auto _ : state) {
        page = (page + 1) % renderer->pageCount();
        const QImage image = renderer->page(page)->render(dpi, QRect());
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_PageViewOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);
BENCHMARK(BM_EngineOpenPage1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);
BENCHMARK(BM_PageViewFlip)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);
BENCHMARK(BM_EngineRenderPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_pdf = dir.filePath(QStringLiteral("faktura.pdf"));
    writeInvoice(g_pdf, 20);
    QFile file(g_pdf);
    file.open(QIODevice::ReadOnly);
    g_bytes = file.readAll();
    shared::pdfEngine(); // the engine's module is loaded once, before either side is timed

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bench::printRatio(reporter, "BM_PageViewOpen", "BM_EngineOpenPage1", "page view open / engine open and render", "goal at most 1.20");
    bench::printRatio(reporter, "BM_PageViewFlip", "BM_EngineRenderPage", "page view flip / engine render", "goal at most 1.20");
    return 0;
}
