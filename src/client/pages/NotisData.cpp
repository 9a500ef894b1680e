/*
 * Turns a note's stored position into a box on the page and back again. ParseNotisPos reads the
 * numbers, NotisRect replaces zeros and raises small sides, and FormatNotisPos fits a box before
 * writing it. Two further functions map boxes between note space and image pixels. Nothing here
 * keeps state between calls.
 */
#include "NotisData.h"

#include <QStringList>

#include <cmath>

namespace norvika::pages {

QString NotisFontFamily()
{
    return QStringLiteral("DejaVu Sans");
}

TNotisPos ParseNotisPos(const QString& pos)
{
    TNotisPos result;
    const QStringList parts = pos.split(QLatin1Char(';'));
    if (parts.size() < 2)
        return result;
    const auto number = [&](int index) {
        if (index >= parts.size())
            return 0;
        bool ok = false;
        const int value = parts.at(index).trimmed().toInt(&ok);
        return ok ? value : 0;
    };
    result.X = number(0);
    result.Y = number(1);
    result.W = number(2);
    result.H = number(3);
    return result;
}

int RoundHalfEven(double value)
{
    // Relies on the default floating-point rounding mode: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));
}

QSize NotisPageSize(const QSize& imageSize)
{
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return {};
    // A page of 1654 x 2339 becomes 778 x 1100; a very narrow one keeps a width of at least 1.
    return {qMax(1, qRound(double(imageSize.width()) * kNotisPageHeight / imageSize.height())), kNotisPageHeight};
}

QRect NotisRect(const TNotisPos& pos, const QSize& notisPage)
{
    int x = pos.X;
    int y = pos.Y;
    int w = pos.W;
    int h = pos.H;
    // On a 778 x 1100 page the default top is 690 / 4 = 172.5, rounded to 172, times 3 = 516; the
    // default left is 365 / 2 = 182.5, rounded to 182.
    if (y == 0)
        y = RoundHalfEven((notisPage.height() - 410) / 4.0) * 3;
    if (x == 0)
        x = RoundHalfEven((notisPage.width() - 413) / 2.0);
    if (w == 0)
        w = kNotisDefaultSide;
    else if (w < kNotisMinSide)
        w = kNotisMinSide;
    if (h == 0)
        h = kNotisDefaultSide;
    else if (h < kNotisMinSide)
        h = kNotisMinSide;
    return {x, y, w, h};
}

namespace {

QString posText(const QRect& r)
{
    return QStringLiteral("%1;%2;%3;%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

QRect FittedNotisRect(const QRect& box, const QSize& notisPage)
{
    QRect r = box;
    r.setWidth(qMax(r.width(), kNotisMinSide));
    r.setHeight(qMax(r.height(), kNotisMinSide));
    // An invalid page size skips the fitting to the page. A side is held to one pixel less than
    // the page, which leaves room for the least left or top of 1; on a page smaller than the
    // minimum side, the minimum wins.
    if (notisPage.isValid()) {
        r.setWidth(qMin(r.width(), qMax(kNotisMinSide, notisPage.width() - 1)));
        r.setHeight(qMin(r.height(), qMax(kNotisMinSide, notisPage.height() - 1)));
        r.moveLeft(qMin(r.x(), notisPage.width() - r.width()));
        r.moveTop(qMin(r.y(), notisPage.height() - r.height()));
    }
    r.moveLeft(qMax(1, r.x()));
    r.moveTop(qMax(1, r.y()));
    // Move in first: the place matters less to the reader than the size of the text box.
    if (posText(r).size() > kNotisPosLength && r.x() > 999)
        r.moveLeft(999);
    if (posText(r).size() > kNotisPosLength && r.y() > 999)
        r.moveTop(999);
    if (posText(r).size() > kNotisPosLength && r.width() > 999)
        r.setWidth(999);
    if (posText(r).size() > kNotisPosLength && r.height() > 999)
        r.setHeight(999);
    return r;
}

QString FormatNotisPos(const QRect& box, const QSize& notisPage)
{
    return posText(FittedNotisRect(box, notisPage));
}

QRectF NotisToImage(const QRectF& box, const QSize& imageSize)
{
    // The height gives the factor for both axes, since the page is scaled in proportion: an image
    // 2200 high doubles every number.
    const double f = double(imageSize.height()) / kNotisPageHeight;
    return {box.x() * f, box.y() * f, box.width() * f, box.height() * f};
}

QRectF ImageToNotis(const QRectF& box, const QSize& imageSize)
{
    // Without a height there is no scale to divide by, so the box comes back unchanged.
    if (imageSize.height() <= 0)
        return box;
    const double f = double(kNotisPageHeight) / imageSize.height();
    return {box.x() * f, box.y() * f, box.width() * f, box.height() * f};
}

TNotisButtons NotisButtons(int state, bool notisEmpty)
{
    // Storing depends on the state alone, so a newly created note can be stored while its data is
    // still marked empty.
    return {state != 0 && !notisEmpty, state == 2};
}

} // namespace norvika::pages
