#pragma once

// Page pictures as PNG, made quickly: a page drawn at 200 dpi is some four million pixels, and
// Qt's PNG writer spent five times as long on them as the drawing of the page did.

#include <QByteArray>

class QImage;

namespace shared {

// The opaque picture as an 8-bit PNG that any reader takes: grey when every pixel is grey (the
// same pixels, a third of the data), else RGB; compressed at zlib's fastest level in strips of
// rows on several cores, which together make one ordinary zlib stream. Its resolution is kept.
// Empty for a picture it does not take (transparency, a colour profile, texts, other formats):
// the caller then writes it with Qt's writer.
QByteArray encodePagePng(const QImage& image);

} // namespace shared
