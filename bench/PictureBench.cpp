// Page pictures, two measurements:
// - storing 100 scanned pages (grey A4 at 200 dpi, encoded as the scan window stores them) as one
//   batch through the picture dataset (append, one apply, Commit) against the same rows written
//   by raw prepared blob inserts in one transaction on the same embedded database. The dataset
//   layer should cost little next to the engine's blob writing: goal at most 1.2 times. Each
//   side's fastest of five repetitions, so that the ratio measures the program, not the disk.
// - finding the QR payment code on a 200 dpi A4 page: our search (reduced page first, full page
//   only when that finds nothing) against one direct zxing-cpp call on the full page: goal below
//   0.5 times.
#include "BenchCompany.h"
#include "PictureFiles.h"
#include "QrCode.h"
#include "vbnDataM.h"

#include "appserver/Installation.h"
#include "appserver/PasswordHash.h"
#include "firebird/FbDatabase.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kPages = 100;
constexpr int kDpi = 200;

const QString kPayload = QStringLiteral(
    R"({"uqr":1,"tp":1,"nme":"Åkerlund & Söner AB","cc":"SE","cid":"556677-8899","iref":"52456",)"
    R"("idt":"20240301","ddt":"20240331","due":1250.00,"cur":"SEK","vat":250.00,"acc":"5050-1055"})");

norvika::data::TvbnData* g_data = nullptr;
fb::Target g_company;
QList<QByteArray> g_scans;   // JPEG pages; the batch cycles through them
QImage g_qrPage;             // grayscale A4 page at 200 dpi with a payment code

QImage a4(int dpi)
{
    QImage page(qRound(210 / 25.4 * dpi), qRound(297 / 25.4 * dpi), QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setDotsPerMeterX(qRound(dpi / 0.0254));
    page.setDotsPerMeterY(qRound(dpi / 0.0254));
    return page;
}

// An invoice page as a scanner delivers it: grey, with text, rules, a logo block and a little
// noise of the scanner's sensor, stored as the scan window stores it.
QByteArray scannedJpeg(int n)
{
    QImage page = a4(kDpi);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    p.setFont(font);
    p.fillRect(QRect(120, 120, 420, 160), QColor(30, 57, 91));
    p.drawText(QPoint(1100, 220), QStringLiteral("FAKTURA %1").arg(52000 + n));
    for (int row = 0; row < 40; ++row) {
        const int y = 500 + row * 42;
        p.drawText(QPoint(120, y), QStringLiteral("%1  Kontorsmaterial, sort %2 (förpackning om 12 st)").arg(10400 + row * 7).arg(row + n));
        p.drawText(QPoint(1300, y), QStringLiteral("%1,00").arg((95 + row * 3) * (row % 5 + 1)));
    }
    p.end();
    QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    QRandomGenerator random(static_cast<quint32>(n + 1));
    for (int y = 0; y < grey.height(); ++y) {
        uchar* line = grey.scanLine(y);
        for (int x = 0; x < grey.width(); x += 1 + int(random.bounded(6)))
            line[x] = static_cast<uchar>(qBound(0, line[x] + int(random.bounded(7)) - 3, 255));
    }
    return norvika::data::EncodeImage(grey, "JPEG");
}

QImage qrPage()
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(4);
    const ZXing::BitMatrix matrix = writer.encode(kPayload.toStdString(), 0, 0);
    const int module = 6; // about 0.75 mm at 200 dpi: a payment code of some 35 mm
    QImage page = a4(kDpi);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    p.setFont(font);
    for (int row = 0; row < 30; ++row)
        p.drawText(QPoint(120, 400 + row * 42), QStringLiteral("Rad %1  Konsulttjänster enligt avtal  %2,00").arg(row + 1).arg(1200 + row));
    const int x0 = page.width() - 140 - matrix.width() * module;
    const int y0 = page.height() - 200 - matrix.height() * module;
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            if (matrix.get(x, y))
                p.fillRect(x0 + x * module, y0 + y * module, module, module, Qt::black);
    p.end();
    return page.convertToFormat(QImage::Format_Grayscale8);
}

QSqlDatabase g_raw;          // the raw inserts' own connection

QSqlDatabase rawConnection()
{
    return g_raw;
}

void emptyPictures()
{
    QSqlDatabase db = rawConnection();
    db.transaction();
    QSqlQuery(db).exec(QStringLiteral("DELETE FROM bilder"));
    db.commit();
    // Let the engine collect the deleted blobs now, not inside the next measured run.
    db.transaction();
    QSqlQuery(db).exec(QStringLiteral("SELECT COUNT(*) FROM bilder"));
    db.commit();
}

void BM_PictureDataSetBatch(benchmark::State& state)
{
    norvika::data::TvbnData& data = *g_data;
    for (auto _ : state) {
        const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        db::ClientDataSet& ds = data.cdsAddPictures;
        ds.Close();
        ds.Open();
        for (int i = 0; i < kPages; ++i) {
            ds.Append();
            ds.FieldByName(QStringLiteral("BATCHGUID")).SetAsString(guid);
            ds.FieldByName(QStringLiteral("JPEG")).SetAsBytes(g_scans[i % g_scans.size()]);
            ds.FieldByName(QStringLiteral("FILNAMN")).SetAsString(QStringLiteral("sida%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0')));
            ds.Post();
        }
        if (ds.ApplyUpdates(0) != 0)
            state.SkipWithError("ApplyUpdates refused rows");
        data.Commit();
        ds.Close();

        state.PauseTiming();
        emptyPictures();
        state.ResumeTiming();
    }
}

void BM_RawPreparedInserts(benchmark::State& state)
{
    QSqlDatabase db = rawConnection();
    int temp = 0;
    for (auto _ : state) {
        const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO bilder (systemnr, sida, batchguid, id, levnr, pdf, jpeg, status, epost, sidor, filnamn)"
            " VALUES (?, 1, ?, ' ', NULL, NULL, ?, 'psNew', NULL, 0, ?)"));
        for (int i = 0; i < kPages; ++i) {
            q.bindValue(0, --temp);
            q.bindValue(1, guid);
            q.bindValue(2, g_scans[i % g_scans.size()]);
            q.bindValue(3, QStringLiteral("sida%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0')));
            if (!q.exec())
                state.SkipWithError(q.lastError().text().toStdString().c_str());
        }
        db.commit();

        state.PauseTiming();
        emptyPictures();
        state.ResumeTiming();
    }
}

void BM_QrOurSearch(benchmark::State& state)
{
    for (auto _ : state) {
        const QString text = norvika::data::FindQRCodeInImage(g_qrPage);
        if (text != kPayload)
            state.SkipWithError("code not found");
        benchmark::DoNotOptimize(text);
    }
}

void BM_QrDirectZxing(benchmark::State& state)
{
    const ZXing::ImageView view(g_qrPage.constBits(), g_qrPage.width(), g_qrPage.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(g_qrPage.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode).setTryRotate(true).setTryHarder(true);
    for (auto _ : state) {
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (!result.isValid() || QString::fromStdString(result.text()) != kPayload)
            state.SkipWithError("code not found");
        benchmark::DoNotOptimize(result);
    }
}

BENCHMARK(BM_RawPreparedInserts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);
BENCHMARK(BM_PictureDataSetBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);
BENCHMARK(BM_QrOurSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QrDirectZxing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchCompany scene;
    g_company = scene.company;
    g_raw = fb::openConnection(g_company, {}, QStringLiteral("bench-raw"));
    auto data = scene.login();
    if (!data)
        return 1;
    g_data = data.get();

    for (int i = 0; i < 10; ++i)
        g_scans << scannedJpeg(i);
    qint64 total = 0;
    for (const QByteArray& scan : g_scans)
        total += scan.size();
    std::printf("scanned page: %d x %d px, grey JPEG about %lld kB\n", a4(kDpi).width(), a4(kDpi).height(),
                static_cast<long long>(total / g_scans.size() / 1024));
    g_qrPage = qrPage();

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bench::printRatio(reporter, "BM_PictureDataSetBatch", "BM_RawPreparedInserts", "picture dataset / raw inserts",
               "goal at most 1.20");
    bench::printRatio(reporter, "BM_QrOurSearch", "BM_QrDirectZxing", "our QR search / direct zxing", "goal below 0.50");

    data.reset();
    g_raw.close();
    g_raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-raw"));
    return 0;
}
