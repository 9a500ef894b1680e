// Opening an invoice in the viewer whose picture is a 20-page PDF: the thumbnails through the
// server's GetMiniatures and page 1 in the page view, against rendering the same 20 thumbnails
// and page 1 straight with the PDF engine from the same bytes. The viewer's way adds a server
// call, the invoice's datasets and the blob reads: goal at most 1.3 times.
#include "BenchCompany.h"
#include "DataNvM.h"
#include "PdfUnit.h"
#include "PictureView.h"

#include "firebird/FbDatabase.h"

#include <QApplication>
#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kPages = 20;
constexpr int kInvoice = 1;

QString g_folder;
QString g_user;
QString g_password;
QByteArray g_pdf;

// A 20-page invoice as a supplier's system writes it: text lines and a logo block on every page.
QByteArray invoicePdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter p(&writer);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    for (int page = 1; page <= kPages; ++page) {
        if (page > 1)
            writer.newPage();
        p.fillRect(QRect(150, 150, 700, 250), QColor(30, 57, 91));
        p.drawText(QPoint(1700, 300), QStringLiteral("FAKTURA 52001  sida %1 av %2").arg(page).arg(kPages));
        for (int row = 0; row < 60; ++row)
            p.drawText(QPoint(150, 600 + row * 50),
                       QStringLiteral("%1  Konsulttjänster enligt avtal, vecka %2  %3,00").arg(10400 + row).arg(row % 52 + 1).arg(950 + row * 7));
    }
    p.end();
    return bytes;
}

void BM_ViewerOpen(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto data = std::make_unique<norvika::viewer::TDataNv>();
        data->sqlcDataSnap.setLocalDataFolder(g_folder);
        data->UserInformation.UserId = g_user;
        data->UserInformation.Password = g_password;
        data->Login(QString());
        norvika::pages::TNotisData notis;
        norvika::data::TThumbnailStrip strip;
        norvika::data::TImageView view;
        state.ResumeTiming();

        int systemNr = kInvoice;
        data->GetPictures(systemNr, 0, notis, strip);
        if (strip.Count() != kPages)
            state.SkipWithError("wrong number of thumbnails");
        if (!data->GetPicture(static_cast<int>(strip.At(0).ImageId), strip.At(0).Tag, view))
            state.SkipWithError("page 1 not shown");

        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
}

void BM_DirectPdfEngine(benchmark::State& state)
{
    for (auto _ : state) {
        const QList<QByteArray> thumbnails = shared::RenderPdfMiniatures(g_pdf, 200);
        norvika::data::TStripThumbnail thumbnail;
        for (const QByteArray& t : thumbnails)
            thumbnail.Image.loadFromData(t);
        shared::TvbPdf pdf;
        pdf.OpenStream(g_pdf);
        QByteArray page;
        pdf.RenderByDC(1, -1, -1, page);
        norvika::data::TImageView view;
        if (thumbnails.size() != kPages || !view.LoadFromBytes(page))
            state.SkipWithError("rendering failed");
    }
}

BENCHMARK(BM_ViewerOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DirectPdfEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchCompany scene;
    g_folder = scene.request.dataFolder;
    g_user = scene.request.adminUserId;
    g_password = scene.request.adminPassword;
    g_pdf = invoicePdf();
    {
        QSqlDatabase db = fb::openConnection(scene.company, {}, QStringLiteral("bench-setup"));
        db.transaction();
        QSqlQuery q(db);
        q.exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('L1', 'Åkerlund & Söner AB')"));
        q.exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, status, doknr) VALUES (1, 'L1', 'psReceived', '52001')"));
        q.prepare(QStringLiteral("INSERT INTO bilder (systemnr, sida, id, pdf, sidor, status) VALUES (1, 1, '1', ?, ?, 'psReceived')"));
        q.addBindValue(g_pdf);
        q.addBindValue(kPages);
        if (!q.exec()) {
            std::fprintf(stderr, "set-up failed\n");
            return 1;
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-setup"));
    std::printf("invoice PDF: %d pages, %lld kB\n", kPages, static_cast<long long>(g_pdf.size() / 1024));

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench::printRatio(reporter, "BM_ViewerOpen", "BM_DirectPdfEngine", "viewer open / direct PDF engine", "goal at most 1.30");
    return 0;
}
