/*
 * Works out the property texts from the image parameters and the stored byte count alone.
 * ImagePropertyTexts gathers them and leaves the colour count, the unit and the uncompressed size
 * to the three functions before it.
 */
#include "ImageProperties.h"

#include <QLocale>

#include <cmath>

namespace norvika::pages {

QString SizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    // Integer division drops the remainder: 2047 bytes give "1 KB".
    return QStringLiteral("%1 KB").arg(bytes / 1024);
}

QString ColorCountText(int samplesPerPixel, int bitsPerSample)
{
    const int bits = samplesPerPixel * bitsPerSample;
    // Four samples of 8 bits make 32 bits but count as 16M, like 24 bits.
    if ((samplesPerPixel == 4 && bitsPerSample == 8) || bits == 24)
        return QStringLiteral("16M");
    if (samplesPerPixel == 3 && bitsPerSample == 16)
        return QStringLiteral("48 bit");
    return QLocale().toString(std::pow(2.0, bits), 'f', 0);
}

qint64 UncompressedSize(const data::TImageParams& params)
{
    const qint64 bitsPerPixel = params.SamplesPerPixel == 1 && params.BitsPerSample == 1 ? 1 : 24;
    // Rows round up to whole 32-bit words: 100 pixels at 24 bits are 2400 bits, 75 words, 300
    // bytes. The factors are widened first so that large images do not overflow int.
    return qint64(params.OriginalHeight) * ((qint64(params.OriginalWidth) * bitsPerPixel + 31) / 32) * 4;
}

TImagePropertyTexts ImagePropertyTexts(const data::TImageParams& params, qint64 imageSize, int sysNr)
{
    TImagePropertyTexts t;
    // Without known dimensions the size text stays empty.
    if (params.OriginalWidth > 0 && params.OriginalHeight > 0)
        t.Size = QStringLiteral("%1 x %2 bildpunkter").arg(params.OriginalWidth).arg(params.OriginalHeight);
    t.Colors = QStringLiteral("%1 färger (%2 bit)")
                   .arg(ColorCountText(params.SamplesPerPixel, params.BitsPerSample))
                   .arg(params.SamplesPerPixel * params.BitsPerSample);
    t.FileSize = QStringLiteral("%1 (Fil)").arg(SizeText(imageSize)) + QStringLiteral(", ")
                 + SizeText(UncompressedSize(params)) + QStringLiteral(" (okomprimerad)");
    t.Typ = params.FileType;
    t.Dpi = QStringLiteral("%1 x %2 dpi").arg(params.DpiX).arg(params.DpiY);
    t.System = QStringLiteral("(%1)").arg(sysNr);
    return t;
}

} // namespace norvika::pages
