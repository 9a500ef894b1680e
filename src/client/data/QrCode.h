#pragma once

// Reading the QR payment code of a page image.

#include <QImage>
#include <QString>

#include <vector>

namespace norvika::data {

// The text of the first QR code on a page image; blank when the page holds none. Only QR codes
// are looked for, on a grayscale copy: first on the page reduced to about 100 dots per inch of
// an A4 page, which finds a payment code of normal size in a fraction of the time, then, when
// that finds nothing, on the page at full resolution for codes too small or too faint to
// survive the reduction. The text is what the code holds (UTF-8 and Latin-1 payloads both come
// back as text); nothing is parsed here.
QString FindQRCodeInImage(const QImage& page);

// The modules of a QR code holding the text: size x size values, row by row, true for a dark
// module, without quiet zone. Empty (size 0) when the text does not fit in a QR code.
struct QrModules {
    int size = 0;
    std::vector<bool> dark;
    bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};
QrModules MakeQRCode(const QString& text);

// Longest side, in pixels, of the reduced copy of the first pass.
inline constexpr int kQrFirstPassMaxSide = 1300;

} // namespace norvika::data
