#pragma once

// One installation per test suite with a logged-in data module and the session's cache for each
// test, and the pages, PDFs and QR codes the picture tests store.

#include "DataModuleFixture.h"

#include "DataCache.h"
#include "PictureView.h"
#include "vbnDataM.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <leptonica/allheaders.h>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <memory>

namespace picturetest {

using norvika::data::TCache;
using norvika::data::TvbnData;

// A logged-in session on a company database shared by the tests of one suite; each test starts
// without pictures, invoices, suppliers or templates.
class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_install = new datatest::Installation; }
    static void TearDownTestSuite()
    {
        delete s_install;
        s_install = nullptr;
    }

    void SetUp() override
    {
        for (const char* table : {"bilder", "levfakturor", "attest", "leverantorer", "objekt", "bokyear", "konto",
                                  "mallrader", "mallar"})
            datatest::execSql(company(), QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(table)));
        data = datatest::dataModule(*s_install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        TvbnData::SetProgramDataModule(data.get());
        cache = std::make_unique<TCache>(*data);
        data->SetCache(cache.get());
    }

    void TearDown() override
    {
        if (data)
            data->SetCache(nullptr);
        cache.reset();
        data.reset();
    }

    static fb::Target company() { return s_install->company(); }
    static QVariant value(const QString& sql, const QVariantList& values = {})
    {
        return datatest::queryValue(company(), sql, values);
    }
    static void exec(const QString& sql, const QVariantList& values = {}) { datatest::execSql(company(), sql, values); }
    static int count(const QString& sql, const QVariantList& values = {}) { return value(sql, values).toInt(); }

    // A picture row written straight into the database; returns its number.
    static int insertPicture(const QByteArray& jpeg, const QByteArray& pdf = {}, int sidor = 0,
                             const QString& status = QStringLiteral("psNew"), const QString& id = QStringLiteral(" "),
                             int sida = 1)
    {
        const int nr = value(QStringLiteral("SELECT GEN_ID(GEN_BILDER, 1) FROM rdb$database")).toInt();
        exec(QStringLiteral("INSERT INTO bilder (systemnr, sida, id, jpeg, pdf, sidor, status) VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {nr, sida, id, jpeg, pdf.isEmpty() ? QVariant() : QVariant(pdf), sidor, status});
        return nr;
    }

    static datatest::Installation* s_install;
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TCache> cache;
};

inline datatest::Installation* SessionTest::s_install = nullptr;

inline QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// An A4 page at dpi with a coloured block and a line of text, like a scanned invoice page.
inline QImage scannedPage(const QColor& block, int dpi = 200, const QString& text = QStringLiteral("Faktura"))
{
    const int w = qRound(210 / 25.4 * dpi);
    const int h = qRound(297 / 25.4 * dpi);
    QImage page(w, h, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setDotsPerMeterX(qRound(dpi / 0.0254));
    page.setDotsPerMeterY(qRound(dpi / 0.0254));
    QPainter p(&page);
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), block);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(dpi / 6);
    p.setFont(font);
    p.drawText(QPoint(w / 10, h / 10), text);
    return page;
}

// A fax-style TIFF of pages (one bit per pixel, group 4) written by leptonica, each page with a
// block at its own height.
inline QByteArray multiPageTiff(int pages)
{
    PIXA* pixa = pixaCreate(pages);
    for (int i = 0; i < pages; ++i) {
        PIX* page = pixCreate(1654, 2339, 1);
        pixSetResolution(page, 200, 200);
        pixRasterop(page, 200, 300 + i * 900, 800, 400, PIX_SET, nullptr, 0, 0);
        pixaAddPix(pixa, page, L_INSERT);
    }
    l_uint8* data = nullptr;
    size_t size = 0;
    pixaWriteMemMultipageTiff(&data, &size, pixa);
    pixaDestroy(&pixa);
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    lept_free(data);
    return bytes;
}

// A PDF of A4 (or size) pages, each with its own text ("Sida n: <text>").
inline QByteArray pdfOf(int pages, const QString& text = QStringLiteral("Åkerlund & Söner"),
                        QPageSize::PageSizeId size = QPageSize::A4)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(size));
    writer.setResolution(300);
    QPainter p(&writer);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    for (int i = 1; i <= pages; ++i) {
        if (i > 1)
            writer.newPage();
        p.fillRect(QRect(300, 600 + i * 200, 600, 400), i % 2 ? Qt::darkBlue : Qt::darkRed);
        p.drawText(QPoint(300, 400), QStringLiteral("Sida %1: %2").arg(i).arg(text));
    }
    p.end();
    return bytes;
}

// A QR code of the text (UTF-8), with a quiet zone, moduleSize pixels per module.
inline QImage qrImage(const QString& text, int moduleSize = 8)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(4);
    const ZXing::BitMatrix matrix = writer.encode(text.toStdString(), 0, 0);
    QImage image(matrix.width() * moduleSize, matrix.height() * moduleSize, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter p(&image);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            if (matrix.get(x, y))
                p.fillRect(x * moduleSize, y * moduleSize, moduleSize, moduleSize, Qt::black);
    return image;
}

// A white A4 page at dpi with the image laid at (x, y).
inline QImage pageWith(const QImage& image, int x, int y, int dpi = 200)
{
    QImage page = scannedPage(Qt::white, dpi, QString());
    QPainter(&page).drawImage(x, y, image);
    return page;
}

} // namespace picturetest
