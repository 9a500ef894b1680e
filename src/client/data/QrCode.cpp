#include "QrCode.h"

#include "readers/Readers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>


namespace norvika::data {

namespace {

// The mean of each F x F block: an area average that keeps the modules of a QR code crisp,
// where a point sample would lose the thin ones. The factor is a template argument so that the
// inner loops have fixed trip counts and vectorise; the reduction then costs a small part of one
// decoding pass.
template <int F>
QImage boxReduced(const QImage& gray)
{
    const int w = gray.width() / F;
    const int h = gray.height() / F;
    QImage out(w, h, QImage::Format_Grayscale8);
    const qsizetype stride = gray.bytesPerLine();
    const uchar* base = gray.constBits();
    for (int y = 0; y < h; ++y) {
        const uchar* rows[F];
        for (int dy = 0; dy < F; ++dy)
            rows[dy] = base + (qsizetype(y) * F + dy) * stride;
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            unsigned sum = 0;
            for (int dy = 0; dy < F; ++dy)
                for (int dx = 0; dx < F; ++dx)
                    sum += rows[dy][x * F + dx];
            dst[x] = static_cast<uchar>((sum + F * F / 2) / (F * F));
        }
    }
    return out;
}

QImage reduced(const QImage& gray, int factor)
{
    switch (factor) {
    case 2:
        return boxReduced<2>(gray);
    case 3:
        return boxReduced<3>(gray);
    case 4:
        return boxReduced<4>(gray);
    default:
        return boxReduced<5>(gray);
    }
}

// Appends the codes of the image that are not yet in found; true when found holds a payment code.
bool decodeInto(const QImage& gray, QStringList& found)
{
    if (gray.width() >= 21 && gray.height() >= 21) {
        for (const std::string& text :
             readers::readersApi().readQrCodes(gray.constBits(), gray.width(), gray.height(), static_cast<int>(gray.bytesPerLine()))) {
            const QString code = QString::fromStdString(text);
            if (!code.isEmpty() && !found.contains(code))
                found << code;
        }
    }
    return std::any_of(found.cbegin(), found.cend(), IsQrPaymentCode);
}

QString chosen(const QStringList& found)
{
    const auto payment = std::find_if(found.cbegin(), found.cend(), IsQrPaymentCode);
    return payment != found.cend() ? *payment : found.value(0);
}

} // namespace

bool IsQrPaymentCode(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.trimmed().toUtf8());
    return doc.isObject() && doc.object().contains(QStringLiteral("uqr"));
}

QString FindQRCodeInImage(const QImage& page)
{
    if (page.isNull())
        return {};
    const QImage gray = page.format() == QImage::Format_Grayscale8 ? page : page.convertToFormat(QImage::Format_Grayscale8);
    const int longest = qMax(gray.width(), gray.height());
    const int factor = qMin(5, (longest + kQrFirstPassMaxSide - 1) / kQrFirstPassMaxSide);
    QStringList found;
    if (factor >= 2 && decodeInto(reduced(gray, factor), found))
        return chosen(found);
    decodeInto(gray, found);
    return chosen(found);
}

QrModules MakeQRCode(const QString& text)
{
    QrModules result;
    int size = 0;
    const std::string modules = readers::readersApi().writeQrCode(text.toStdString(), &size);
    if (size <= 0 || modules.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size))
        return result;
    result.size = size;
    result.dark.reserve(modules.size());
    for (char module : modules)
        result.dark.push_back(module == '1');
    return result;
}

} // namespace norvika::data
