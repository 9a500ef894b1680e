#pragma once

// The invoice note ("notis"): a yellow text box on the page, stored in levfakturor.NOTIS (the
// text) and NOTISPOS ("left;top;width;height"). Its coordinates are pixels of the page image
// scaled to a height of 1100 pixels; the page itself is never resampled, the views map the box
// onto the page as they show it. The main program's page toolbar and the viewer program both
// draw the note through these functions, so it stands at exactly the same place in both.

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

namespace norvika::pages {

// The note of the shown invoice.
struct TNotisData {
    bool Empty = true;   // no note
    QString Text;        // the note text (line breaks CR LF, as in the memo)
    QString Pos;         // its rectangle as stored
    int FaktSysNr = 0;   // the invoice's SYSTEMNR; 0 before a load, negative while not stored
};

// Byte size of what the data module loaded for the shown picture (-1 when nothing).
struct TImageProperty {
    qint32 Size = -1;
};

// The height the note's coordinates are measured against.
inline constexpr int kNotisPageHeight = 1100;
// The width of levfakturor.NOTISPOS.
inline constexpr int kNotisPosLength = 16;
// The smallest side of a note box and the side a missing one gets.
inline constexpr int kNotisMinSide = 100;
inline constexpr int kNotisDefaultSide = 400;

// The drawing constants of the note box.
inline const QColor kNotisColour{0xF6, 0xEF, 0x84};
inline constexpr int kNotisOpacity = 220;          // of 255
inline constexpr int kNotisFontPixels = 20;        // page pixels of the 1100-high page
inline constexpr double kNotisMargin = 1.0;        // left and top text margin, page pixels
QString NotisFontFamily();                         // "DejaVu Sans"

// The four numbers of a stored position as read: with fewer than two parts all are 0; the third
// and fourth are read when present; a part that is not a whole number counts as 0.
struct TNotisPos {
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
};
TNotisPos ParseNotisPos(const QString& pos);

// Rounds to the nearest integer, halves to the even one.
int RoundHalfEven(double value);

// The size of a page image of imageSize scaled to 1100 pixels high, the width in proportion;
// empty for an empty image.
QSize NotisPageSize(const QSize& imageSize);

// The box a stored position gives on a page of notisPage (the scaled size): 0 for left or top
// takes the default place, 0 for a side 400, a side below 100 is raised to 100.
QRect NotisRect(const TNotisPos& pos, const QSize& notisPage);
inline QRect NotisRect(const QString& pos, const QSize& notisPage) { return NotisRect(ParseNotisPos(pos), notisPage); }

// The box kept inside the page (a left or top of 0 would read back as "the default place", so
// 1 is the least) and moved in, or at last made smaller, until "%d;%d;%d;%d" fits the 16
// characters of NOTISPOS.
QRect FittedNotisRect(const QRect& box, const QSize& notisPage);
// The stored text of a box: "%d;%d;%d;%d" of the fitted box.
QString FormatNotisPos(const QRect& box, const QSize& notisPage);

// The note box on the page as it is loaded (imageSize), and back.
QRectF NotisToImage(const QRectF& box, const QSize& imageSize);
QRectF ImageToNotis(const QRectF& box, const QSize& imageSize);

// Button states of the note group. State 0: no note shown; 1: a note shown and stored; 2: the
// note changed and not stored.
struct TNotisButtons {
    bool Radera = false;  // delete
    bool Spara = false;   // store now
};
TNotisButtons NotisButtons(int state, bool notisEmpty);

} // namespace norvika::pages
