// The QR payment code of a stored page: image pages and rendered PDF pages, payloads written by
// zxing and by qrencode, a blank page and a payload that is no JSON.

#include "PictureTestSupport.h"

#include "QrCode.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace picturetest;

namespace {

const QString kPayload = QStringLiteral(
    R"({"uqr":1,"tp":1,"nme":"Åkerlund & Söner AB","cc":"SE","cid":"556677-8899","iref":"52456",)"
    R"("idt":"20240301","ddt":"20240331","due":1250.00,"cur":"SEK","vat":250.00,"acc":"5050-1055","adr":"Växjö"})");

// The same text drawn by qrencode, the tool suppliers' systems commonly use.
QImage qrencodeImage(const QString& text)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("qrencode"));
    if (program.isEmpty())
        return {};
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("qr.png"));
    QProcess p;
    p.start(program, {QStringLiteral("-s"), QStringLiteral("6"), QStringLiteral("-o"), out, text});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QImage(out);
}

class QrSearch : public SessionTest {};

TEST_F(QrSearch, APaymentCodeIsFoundOnImagePagesAndRenderedPdfPagesAndNotOnABlankOne)
{
    struct Case {
        const char* what;
        QImage code;
        QString expected;
    };
    const QImage fromTool = qrencodeImage(kPayload);
    ASSERT_FALSE(fromTool.isNull()) << "qrencode is part of the test tools";
    const QString malformed = QStringLiteral(R"({"uqr":1,"tp":2,"nme":"Lindström Bygg)");
    const Case cases[] = {
        {"zxing, bottom right", qrImage(kPayload, 6), kPayload},
        {"qrencode, middle third", fromTool, kPayload},
        {"not JSON: passed on as read", qrImage(malformed, 6), malformed},
    };
    int x = 1100;
    int y = 1900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int nr = insertPicture(encoded(pageWith(c.code, x, y), "PNG"));
        EXPECT_EQ(data->FindQRCode(nr, 0), c.expected);
        x = 600;
        y = 1000;
    }

    const int blank = insertPicture(encoded(scannedPage(Qt::lightGray), "JPEG"));
    EXPECT_EQ(data->FindQRCode(blank, 0), QString());
    EXPECT_EQ(data->FindQRCode(999999, 0), QString()) << "no picture, no code";

    // Page 2 of a stored PDF carries the code; page 1 does not.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        QPainter p(&writer);
        p.drawText(QPoint(300, 300), QStringLiteral("Faktura sida 1"));
        writer.newPage();
        p.drawImage(QRect(1700, 2800, 500, 500), qrImage(kPayload, 4));
    }
    const int pdfPicture = insertPicture(encoded(scannedPage(Qt::white), "PNG"), pdf, 2);
    EXPECT_EQ(data->FindQRCode(pdfPicture, 1), QString());
    EXPECT_EQ(data->FindQRCode(pdfPicture, 2), kPayload);
}

// Invoices often carry a second QR code, a link to the supplier's web page or an e-invoice
// service, above or beside the payment code. The reader found only the first code on the page,
// so the link hid the payment code and the card was never prefilled.
TEST_F(QrSearch, TheOtherCodesOfAPageNeverHideThePaymentCode)
{
    const QString url = QStringLiteral("https://www.kontorsvaror.se/kundtjanst/faktura?nr=52456");
    const QString otherJson = QStringLiteral(R"({"typ":"kund","nr":"K-4711","url":"https://www.kontorsvaror.se"})");
    struct Code {
        QString text;
        int moduleSize;
        QPoint at;   // top left on a 200 dpi A4 page (1654 x 2339)
    };
    struct Case {
        const char* layout;
        QList<Code> codes;
        QString expected;
    };
    const Case cases[] = {
        {"link above the payment code", {{url, 6, {150, 150}}, {kPayload, 6, {1050, 1750}}}, kPayload},
        {"link left of the payment code", {{url, 6, {150, 1750}}, {kPayload, 6, {950, 1750}}}, kPayload},
        {"payment code above the link", {{kPayload, 6, {150, 150}}, {url, 6, {1050, 1750}}}, kPayload},
        {"payment code left of the link", {{kPayload, 6, {150, 1750}}, {url, 6, {1050, 1750}}}, kPayload},
        {"a large link and a payment code too small for the reduced pass", {{url, 10, {150, 150}}, {kPayload, 2, {1200, 2000}}}, kPayload},
        {"another JSON code without uqr above the payment code", {{otherJson, 6, {150, 150}}, {kPayload, 6, {1050, 1750}}}, kPayload},
        {"three codes, the payment code in the middle", {{url, 5, {150, 150}}, {kPayload, 5, {600, 1000}}, {otherJson, 5, {1100, 1850}}}, kPayload},
        {"a link alone: passed on as read", {{url, 6, {600, 1000}}}, url},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        QImage page = scannedPage(Qt::white, 200, QStringLiteral("Faktura 52456"));
        {
            QPainter p(&page);
            for (const Code& code : c.codes)
                p.drawImage(code.at, qrImage(code.text, code.moduleSize));
        }
        const int nr = insertPicture(encoded(page, "PNG"));
        EXPECT_EQ(data->FindQRCode(nr, 0), c.expected);
    }

    // Two links and no payment code: one of them, as the card then asks the user.
    QImage page = scannedPage(Qt::white, 200, QString());
    {
        QPainter p(&page);
        p.drawImage(QPoint(150, 150), qrImage(url, 6));
        p.drawImage(QPoint(1050, 1750), qrImage(otherJson, 6));
    }
    const QString either = data->FindQRCode(insertPicture(encoded(page, "PNG")), 0);
    EXPECT_TRUE(either == url || either == otherJson) << either.toStdString();

    // A rendered PDF page with the link in its header and the payment code at the foot.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        QPainter p(&writer);
        p.drawImage(QRect(200, 200, 500, 500), qrImage(url, 4));
        p.drawText(QPoint(800, 400), QStringLiteral("Faktura 52456"));
        p.drawImage(QRect(1700, 2800, 500, 500), qrImage(kPayload, 4));
    }
    const int pdfPicture = insertPicture(encoded(scannedPage(Qt::white), "PNG"), pdf, 1);
    EXPECT_EQ(data->FindQRCode(pdfPicture, 1), kPayload);
}

TEST(QrCode, APaymentCodeIsAJsonObjectWithUqr)
{
    const struct {
        const char* text;
        bool payment;
    } cases[] = {
        {R"({"uqr":1,"tp":1,"iref":"52456"})", true},
        {R"(  {"uqr":2}  )", true},   // another version is still a payment code; the dialog refuses it
        {R"({"typ":"kund","nr":"K-4711"})", false},
        {R"([{"uqr":1}])", false},
        {"https://www.example.se/?uqr=1", false},
        {R"({"uqr":1,"tp":2,"nme":"Lindström Bygg)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(norvika::data::IsQrPaymentCode(QString::fromUtf8(c.text)), c.payment) << c.text;
}

TEST(QrCode, SmallAndLargeCodesAreFoundAtAnySizeOfPage)
{
    struct Case {
        int moduleSize;
        int dpi;
    };
    // One pixel a module does not survive the reduced first pass; the full page then finds it.
    for (const Case c : {Case{1, 200}, Case{2, 200}, Case{3, 300}, Case{10, 200}, Case{4, 100}}) {
        SCOPED_TRACE(::testing::Message() << c.moduleSize << " px/module at " << c.dpi << " dpi");
        const QImage page = pageWith(qrImage(kPayload, c.moduleSize), c.dpi, c.dpi, c.dpi);
        EXPECT_EQ(norvika::data::FindQRCodeInImage(page), kPayload);
    }
    EXPECT_EQ(norvika::data::FindQRCodeInImage(QImage()), QString());
    EXPECT_EQ(norvika::data::FindQRCodeInImage(scannedPage(Qt::black, 50)), QString());
}

} // namespace
