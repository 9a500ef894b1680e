#include "QrCode.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <vector>

namespace norvika::data {

namespace {

// The mean of each factor x factor block: an area average that keeps the modules of a QR code
// crisp, where a point sample would lose the thin ones.
QImage boxReduced(const QImage& gray, int factor)
{
    const int w = gray.width() / factor;
    const int h = gray.height() / factor;
    QImage out(w, h, QImage::Format_Grayscale8);
    const int area = factor * factor;
    std::vector<unsigned> sums(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < factor; ++dy) {
            const uchar* src = gray.constScanLine(y * factor + dy);
            for (int x = 0; x < w; ++x) {
                const uchar* p = src + x * factor;
                unsigned s = 0;
                for (int dx = 0; dx < factor; ++dx)
                    s += p[dx];
                sums[static_cast<size_t>(x)] += s;
            }
        }
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            dst[x] = static_cast<uchar>((sums[static_cast<size_t>(x)] + area / 2) / area);
    }
    return out;
}

QString decode(const QImage& gray)
{
    if (gray.width() < 21 || gray.height() < 21)
        return {};
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // The passes below are the reduction; zxing's own pyramid would only repeat them.
    hints.setTryDownscale(false);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return {};
    return QString::fromStdString(result.text());
}

} // namespace

QString FindQRCodeInImage(const QImage& page)
{
    if (page.isNull())
        return {};
    const QImage gray = page.format() == QImage::Format_Grayscale8 ? page : page.convertToFormat(QImage::Format_Grayscale8);
    const int longest = qMax(gray.width(), gray.height());
    const int factor = (longest + kQrFirstPassMaxSide - 1) / kQrFirstPassMaxSide;
    if (factor >= 2) {
        const QString text = decode(boxReduced(gray, factor));
        if (!text.isEmpty())
            return text;
    }
    return decode(gray);
}

} // namespace norvika::data
