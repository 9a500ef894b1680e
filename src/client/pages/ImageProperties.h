#pragma once

// The texts of the image-properties dialog, worked out without the dialog.

#include "PictureView.h"

#include <QString>

namespace norvika::pages {

struct TImagePropertyTexts {
    QString Size;      // lSize
    QString Dpi;       // lDPI
    QString Colors;    // lColors
    QString FileSize;  // lFileSize
    QString Typ;       // lTyp
    QString System;    // lSystem
};

// "123 bytes" below 1024 bytes, else whole kilobytes: "1068 KB".
QString SizeText(qint64 bytes);
// The colour count of samples x bits: "16M", "48 bit" or 2^(samples x bits) with thousands
// separators of the current locale.
QString ColorCountText(int samplesPerPixel, int bitsPerSample);
// Bytes of the image held as an uncompressed bitmap (rows padded to 32 bits; 1 bit per pixel
// for black and white, else 24).
qint64 UncompressedSize(const data::TImageParams& params);
TImagePropertyTexts ImagePropertyTexts(const data::TImageParams& params, qint64 imageSize, int sysNr);

} // namespace norvika::pages
