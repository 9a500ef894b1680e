#pragma once

// Reading the QR payment code of a page image.

#include <QImage>
#include <QString>

#include <vector>

namespace norvika::data {

// The text of the payment code on a page image: of every QR code on the page the first that is a
// payment code (IsQrPaymentCode), else the first code found; blank when the page holds none. A web
// address or another code beside the payment code never hides it. Only QR codes are looked for,
// on a grayscale copy: first on the page reduced to about 100 dots per inch of an A4 page, which
// finds a payment code of normal size in a fraction of the time, then, when that finds no payment
// code, on the page at full resolution for codes too small or too faint to survive the reduction.
// The text is what the code holds (UTF-8 and Latin-1 payloads both come back as text); nothing
// beyond the payment test is parsed here.
QString FindQRCodeInImage(const QImage& page);

// Whether a QR code's text is a payment code: one JSON object with the member "uqr".
bool IsQrPaymentCode(const QString& text);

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
