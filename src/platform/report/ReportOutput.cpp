/*
 * Paints laid-out pages with a QPainter and turns the same pages into PDF, text and RTF files and
 * a table. Painting goes through paintPage, which printDocument calls for a paged device and
 * renderPage for an image; writePdf runs printDocument on a writer in memory. The other exports
 * leave out lines and boxes: linesOf gathers a page's texts into printed lines, and toText, toRtf
 * and toTable place those in their own units. Positions stay in millimetres until an output
 * converts them. The file exports build their whole result in memory and then call writeFile, so
 * an error while building leaves the file untouched.
 */
#include "ReportOutput.h"

#include "ReportError.h"
#include "ReportExpression.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <map>

namespace report {

namespace {

constexpr double kMmPerInch = 25.4;

bool isTextItem(const PlacedItem& i)
{
    return i.kind == ElementKind::Text || i.kind == ElementKind::Field;
}

// The printed lines of a page: text items grouped by their top edge (within half a millimetre),
// each line's items from left to right.
std::vector<std::vector<const PlacedItem*>> linesOf(const ReportPage& page, const std::function<bool(const PlacedItem&)>& keep)
{
    // Pointers into page.items: the result holds only as long as the document lives and its items
    // are not moved.
    std::vector<const PlacedItem*> items;
    for (const PlacedItem& i : page.items)
        if (isTextItem(i) && keep(i))
            items.push_back(&i);
    std::stable_sort(items.begin(), items.end(), [](const PlacedItem* a, const PlacedItem* b) {
        if (std::abs(a->rect.top() - b->rect.top()) > 0.5)
            return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    std::vector<std::vector<const PlacedItem*>> lines;
    double top = -1e9;
    for (const PlacedItem* i : items) {
        // top is the edge of the line's first item and does not follow later ones: tops 10.0 and
        // 10.3 share a line, while 10.9 is 0.9 from 10.0 and starts another. A line is only made
        // when there is an item to put in it, so callers may use front().
        if (lines.empty() || std::abs(i->rect.top() - top) > 0.5) {
            lines.emplace_back();
            top = i->rect.top();
        }
        lines.back().push_back(i);
    }
    // Within a line only the left edge counts, whatever small differences the tops have. toText
    // and toTable build each line from left to right and depend on this order.
    for (auto& line : lines)
        std::stable_sort(line.begin(), line.end(), [](const PlacedItem* a, const PlacedItem* b) { return a->rect.left() < b->rect.left(); });
    return lines;
}

// A text that may be cut to its column: never a number or a date, whose cut form would read as
// another value.
bool mayBeCut(const PlacedItem& i)
{
    // Judged by the item's value, not by its text, since a formatted amount is only a string by
    // then. A wrapped text is left alone because it continues on further lines.
    return !i.wrap && !isNumber(i.value) && i.value.typeId() != QMetaType::QDate && i.value.typeId() != QMetaType::QDateTime;
}

// The width of one character of the text export, in millimetres: a digit's width (0.64 em, as
// wide as in the common sans-serif fonts) at the report's most used font size, so that an amount
// or a date that fits its column on paper fits it in the text too.
double textPitch(const ReportDocument& doc)
{
    // Sizes are counted in whole tenths so that they can be map keys without comparing
    // floating-point numbers: 9 pt is counted under 90.
    std::map<int, int> sizes;   // tenths of a point -> texts of that size
    for (const ReportPage& page : doc.pages)
        for (const PlacedItem& i : page.items)
            if (isTextItem(i) && i.font.pointSizeF() > 0)
                ++sizes[static_cast<int>(std::lround(i.font.pointSizeF() * 10))];
    int tenths = 100;
    int most = 0;
    for (const auto& [size, count] : sizes)
        if (count > most) {
            // The map runs from small to large and only a higher count wins, so of two equally
            // common sizes the smaller one is taken.
            most = count;
            tenths = size;
        }
    // Points to millimetres: 9 pt gives 9 * 0.64 * 25.4 / 72 = 2.03 mm a character. A report
    // without sized texts keeps the starting value of 10 pt, 2.26 mm.
    return tenths / 10.0 * 0.64 * kMmPerInch / 72.0;
}

// The text as it fits its column on a device: a text longer than the column (a long supplier
// name) ends in "…" inside it rather than running over the next column.
QString fitted(const PlacedItem& item, const QPaintDevice* device, double widthPx)
{
    if (!mayBeCut(item))
        return item.text;
    // Measured for the device that will show the text, because the advance in pixels depends on
    // its resolution; widthPx must be in the same device's pixels.
    const QFontMetricsF metrics(item.font, device);
    if (metrics.horizontalAdvance(item.text) <= widthPx)
        return item.text;
    return metrics.elidedText(item.text, Qt::ElideRight, widthPx);
}

QString oneLine(const QString& s)
{
    QString t = s;
    // The pair goes first, or a Windows line end would become two spaces.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(u'\n', u' ');
    t.replace(u'\r', u' ');
    t.replace(u'\t', u' ');
    return t;
}

} // namespace

// Items are drawn in list order, so a later one lies over an earlier one. An index outside the
// document draws nothing. The dpi values scale positions only; the size of the letters follows
// from the painter's own device, so the two have to agree.
void paintPage(QPainter& painter, const ReportDocument& doc, int pageIndex, double dpiX, double dpiY)
{
    if (pageIndex < 0 || pageIndex >= static_cast<int>(doc.pages.size()))
        return;
    // Pixels per millimetre: at 600 dpi this is 23.6, so an edge at 10 mm lands on pixel 236.
    const double sx = dpiX / kMmPerInch, sy = dpiY / kMmPerInch;
    auto rect = [&](const QRectF& r) { return QRectF(r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy); };
    painter.save();
    for (const PlacedItem& item : doc.pages[static_cast<size_t>(pageIndex)].items) {
        switch (item.kind) {
        case ElementKind::Text:
        case ElementKind::Field: {
            if (item.text.isEmpty())
                break;
            painter.setFont(item.font);
            painter.setPen(Qt::black);
            // Without wrapping, Qt treats a line break as a space and keeps the text on one line,
            // which is also what oneLine does for the exports.
            const int flags = static_cast<int>(item.align) | (item.wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
            const QRectF box = rect(item.rect);
            painter.drawText(box, flags, fitted(item, painter.device(), box.width()));
            break;
        }
        case ElementKind::Line: {
            QPen pen(Qt::black);
            // The width has a floor of half a pixel: 0.2 mm is 0.76 pixels at 96 dpi and is kept,
            // but 0.38 at 48 dpi, which is raised to 0.5 so that thin rules do not fade in a small
            // preview.
            pen.setWidthF(std::max(item.penWidth * sx, 0.5));
            painter.setPen(pen);
            // The rectangle's corners are the line's two ends. Its width or height may be zero or
            // negative, for a level or a rising line, so it is not drawn through a normal
            // rectangle.
            painter.drawLine(QPointF(item.rect.left() * sx, item.rect.top() * sy),
                             QPointF(item.rect.right() * sx, item.rect.bottom() * sy));
            break;
        }
        case ElementKind::Box: {
            QPen pen(Qt::black);
            pen.setWidthF(std::max(item.penWidth * sx, 0.5));
            painter.setPen(pen);
            // No fill, so that texts drawn before the box stay visible inside it.
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect(item.rect));
            break;
        }
        }
    }
    painter.restore();
}

void printDocument(const ReportDocument& doc, QPagedPaintDevice& device, int fromPage, int toPage,
                   const std::function<bool()>& cancelled)
{
    const int count = static_cast<int>(doc.pages.size());
    // Both ends are held to the page count: from 2 to 0 in a report of five prints 2 to 5, and a
    // start of 9 prints page 5. An end before the start prints nothing.
    const int first = fromPage > 0 ? std::min(fromPage, count) : 1;
    const int last = toPage > 0 ? std::min(toPage, count) : count;
    // QPageSize wants the upright form and the layout turns it: a landscape paper of 297 x 210 is
    // passed as 210 x 297 with Landscape.
    const QSizeF portrait = doc.landscape ? doc.paperSize.transposed() : doc.paperSize;
    QPageLayout layout(QPageSize(portrait, QPageSize::Millimeter), doc.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // Puts the painting origin at the paper's corner, which paintPage takes for granted. The
    // layout is set before the painter begins so that it already applies to the first page.
    layout.setMode(QPageLayout::FullPageMode);
    device.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&device))
        throw RunError(QStringLiteral("Utskriften kunde inte startas"));
    // The test of count matters when a start page is given for an empty report: first and last are
    // then both 0 and the loop would run once.
    for (int p = first; p <= last && count > 0; ++p) {
        // The callback may be empty, as it is by default, so it is tested before it is called.
        if (cancelled && cancelled()) {
            painter.end();
            throw RunError(QStringLiteral("Utskriften avbröts"), true);
        }
        // Beginning the painter has already opened the first page; a call for it too would put out
        // a blank sheet in front.
        if (p > first)
            device.newPage();
        paintPage(painter, doc, p - 1, device.logicalDpiX(), device.logicalDpiY());
    }
    painter.end();
}

QImage renderPage(const ReportDocument& doc, int pageIndex, double zoomPercent)
{
    // At 150 percent this is 144 dpi, and an A4 page of 210 x 297 mm becomes 1191 x 1684 pixels.
    const double dpi = 96.0 * zoomPercent / 100.0;
    // At least one pixel each way, since a painter cannot begin on an image of no size.
    const QSize size(std::max(1, static_cast<int>(std::lround(doc.paperSize.width() * dpi / kMmPerInch))),
                     std::max(1, static_cast<int>(std::lround(doc.paperSize.height() * dpi / kMmPerInch))));
    QImage image(size, QImage::Format_RGB32);
    // Qt turns point sizes into pixels through the image's resolution, so this makes the letters
    // grow with the zoom. It has to be set before the painter is made.
    image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    // A new image holds undefined pixels. The white is also all that is shown for a page index
    // outside the document.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPage(painter, doc, pageIndex, image.logicalDpiX(), image.logicalDpiY());
    return image;
}

void writeFile(const QString& fileName, const QByteArray& bytes)
{
    QSaveFile file(fileName);
    // The steps stop at the first failure, a short write included. Without commit the QSaveFile
    // drops its temporary file when it goes out of scope, and the target is not replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw RunError(QStringLiteral("Filen %1 kunde inte skrivas: %2").arg(fileName, file.errorString()));
}

void writePdf(const ReportDocument& doc, const QString& fileName)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(doc.name);
        writer.setCreator(QStringLiteral("VebroNorvika"));
        writer.setResolution(600);
        printDocument(doc, writer);
    }
    writeFile(fileName, bytes);
}

// Places each text by its alignment in columns of one character, then cuts the texts that run into
// the next one, then pads with spaces. The cut looks at the neighbour's column, so all columns of
// a line are worked out before it.
QString toText(const ReportDocument& doc)
{
    // One pitch for the whole document, so that columns stand at the same place on every page.
    const double kCharMm = textPitch(doc);
    QString out;
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        if (p > 0)
            out += u'\f';
        for (const auto& line : linesOf(doc.pages[p], [](const PlacedItem&) { return true; })) {
            struct Placed {
                const PlacedItem* item;
                QString text;
                int col;
                double boxEnd;   // the item's right edge, in characters
            };
            std::vector<Placed> placed;
            for (const PlacedItem* i : line) {
                const QString s = oneLine(i->text);
                // Empty texts take no room, but a line that holds nothing else still gives an
                // empty line in the output.
                if (s.isEmpty())
                    continue;
                int col = 0;
                // A right-aligned text ends at its right edge: an edge 101.6 mm from the margin is
                // column 50 at 2.03 mm a character, so six characters start in column 44.
                if (i->align & Qt::AlignRight)
                    col = static_cast<int>(std::lround((i->rect.right() - doc.left) / kCharMm)) - static_cast<int>(s.size());
                else if (i->align & Qt::AlignHCenter)
                    col = static_cast<int>(std::lround((i->rect.center().x() - doc.left) / kCharMm)) - static_cast<int>(s.size()) / 2;
                else
                    col = static_cast<int>(std::lround((i->rect.left() - doc.left) / kCharMm));
                // A text longer than its space to the margin would get a negative column; it
                // starts at 0 instead.
                placed.push_back({i, s, std::max(col, 0), (i->rect.right() - doc.left) / kCharMm});
            }
            // A text that runs out of its own column and into the next text is cut before it, so
            // that the columns after it stay in line; whatever else would touch is moved right.
            for (size_t k = 0; k + 1 < placed.size(); ++k) {
                Placed& a = placed[k];
                const int room = placed[k + 1].col - 1 - a.col;
                // With a at column 0 and the next text at 20, room is 19: a text of 25 characters
                // whose box ends at 19.5 keeps 18 and gets the "…", leaving column 19 blank. The
                // half character forgives rounding of the column. Numbers, dates and wrapped texts
                // are not cut.
                if (a.col + a.text.size() > a.boxEnd + 0.5 && a.text.size() > room && room > 0 && mayBeCut(*a.item))
                    a.text = a.text.left(room - 1) + QChar(0x2026);
            }
            QString text;
            for (const Placed& pl : placed) {
                int col = pl.col;
                // Texts never run into each other: at least one space between.
                if (!text.isEmpty())
                    col = std::max(col, static_cast<int>(text.size()) + 1);
                // Never a negative count: the first text starts from an empty line, and later ones
                // lie at least one past its end.
                text += QString(col - text.size(), u' ');
                text += pl.text;
            }
            out += text;
            out += u'\n';
        }
    }
    return out;
}

void writeText(const ReportDocument& doc, const QString& fileName)
{
    writeFile(fileName, toText(doc).toUtf8());
}

namespace {

// The result is plain ASCII, whatever the text holds, so the RTF does not depend on a code page.
QByteArray rtfEscape(const QString& s)
{
    QByteArray out;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\r') {
            continue;
        } else if (u == '\t') {
            out += ' ';
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += "\\u" + QByteArray::number(static_cast<short>(u)) + '?';
        }
    }
    return out;
}

// Twentieths of a point, 1440 to the inch: 10 mm is 567.
int twips(double mm)
{
    return static_cast<int>(std::lround(mm * 1440.0 / kMmPerInch));
}

} // namespace

QByteArray toRtf(const ReportDocument& doc)
{
    // A family's index in this list is its number in the font table and in each \f further down,
    // so the list must be complete before the header is written.
    QStringList fonts;
    for (const ReportPage& page : doc.pages)
        for (const PlacedItem& i : page.items)
            if (isTextItem(i) && !fonts.contains(i.font.family()))
                fonts << i.font.family();
    // \deff0 points to font 0, so the table needs at least one entry.
    if (fonts.isEmpty())
        fonts << QStringLiteral("DejaVu Sans");
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i)
        out += "{\\f" + QByteArray::number(i) + "\\fswiss " + rtfEscape(fonts[i]) + ";}";
    out += "}\n";
    out += "\\paperw" + QByteArray::number(twips(doc.paperSize.width())) + "\\paperh" + QByteArray::number(twips(doc.paperSize.height()));
    out += "\\margl" + QByteArray::number(twips(doc.left)) + "\\margr" + QByteArray::number(twips(doc.left));
    out += "\\margt" + QByteArray::number(twips(doc.top)) + "\\margb" + QByteArray::number(twips(doc.top));
    if (doc.landscape)
        out += "\\landscape";
    out += "\n";
    // Texts are cut to their columns as on paper, measured at a fine resolution.
    QImage probe(1, 1, QImage::Format_RGB32);
    constexpr double kProbeDpi = 1200;
    probe.setDotsPerMeterX(static_cast<int>(std::lround(kProbeDpi / 0.0254)));
    probe.setDotsPerMeterY(static_cast<int>(std::lround(kProbeDpi / 0.0254)));
    // Each printed line becomes one paragraph with its own tab stops. Space before the paragraph
    // stands for the gap to the line above, since RTF text flows and has no fixed vertical
    // position.
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        if (p > 0)
            out += "\\page\n";
        // Starts again at the top margin on each page: with a margin of 10 mm and a first line at
        // 25 mm the paragraph gets \sb850, 15 mm.
        double previousBottom = doc.top;
        for (const auto& line : linesOf(doc.pages[p], [](const PlacedItem&) { return true; })) {
            const double top = line.front()->rect.top();
            double height = 0;
            for (const PlacedItem* i : line)
                height = std::max(height, i->rect.height());
            out += "\\pard\\plain";
            if (top - previousBottom > 0.1)
                out += "\\sb" + QByteArray::number(twips(top - previousBottom));
            // A negative line height is exact in RTF; a positive one would let a tall font push
            // the lines below down.
            out += "\\sl-" + QByteArray::number(twips(height));
            QByteArray tabs, text;
            for (const PlacedItem* i : line) {
                // Tab stops count from the left margin, not from the paper's edge. Stops are named
                // for right and centre alignment, and a left-aligned text at the margin needs
                // none.
                const double x = i->rect.left() - doc.left;
                if (i->align & Qt::AlignRight)
                    tabs += "\\tqr\\tx" + QByteArray::number(twips(i->rect.right() - doc.left));
                else if (i->align & Qt::AlignHCenter)
                    tabs += "\\tqc\\tx" + QByteArray::number(twips(i->rect.center().x() - doc.left));
                else if (x > 0.1)
                    tabs += "\\tx" + QByteArray::number(twips(x));
                // The same condition as for the stops above, turned round: each stop must have its
                // \tab, or all later texts of the line would shift to the wrong stop.
                if (!((i->align & (Qt::AlignRight | Qt::AlignHCenter)) == 0 && x <= 0.1))
                    text += "\\tab";
                // \fs counts half points, so 9 pt is written as 18. The braces keep font and style
                // from leaking into the next text.
                text += "{\\f" + QByteArray::number(fonts.indexOf(i->font.family())) + "\\fs"
                        + QByteArray::number(static_cast<int>(std::lround(i->font.pointSizeF() * 2)));
                if (i->font.bold())
                    text += "\\b";
                if (i->font.italic())
                    text += "\\i";
                // The column's width in probe pixels: 30 mm is 1417 at 1200 dpi. Cutting comes
                // before escaping, so no escape sequence is split.
                text += ' ' + rtfEscape(oneLine(fitted(*i, &probe, i->rect.width() / kMmPerInch * kProbeDpi))) + '}';
            }
            out += tabs + text + "\\par\n";
            previousBottom = top + height;
        }
    }
    out += "}\n";
    return out;
}

void writeRtf(const ReportDocument& doc, const QString& fileName)
{
    writeFile(fileName, toRtf(doc));
}

// Works in two passes: the left edges of all pages are gathered into one list of columns first, so
// that a text at the same position gets the same column on every page.
ReportTable toTable(const ReportDocument& doc)
{
    ReportTable table;
    // Made anew for each page, as the page number decides whether its header is kept.
    auto keep = [](size_t page) {
        return [page](const PlacedItem& i) {
            return i.band != BandKind::PageFooter && (page == 0 || i.band != BandKind::PageHeader);
        };
    };
    std::vector<std::vector<std::vector<const PlacedItem*>>> pages;
    for (size_t p = 0; p < doc.pages.size(); ++p)
        pages.push_back(linesOf(doc.pages[p], keep(p)));
    // Columns: the distinct left edges, those within a millimetre taken as one.
    std::vector<double> lefts;
    for (const auto& lines : pages)
        for (const auto& line : lines)
            for (const PlacedItem* i : line)
                lefts.push_back(i->rect.left());
    std::sort(lefts.begin(), lefts.end());
    // Compared with the last edge kept, not the last one seen: 10, 10.4 and 50 give columns at 10
    // and 50.
    for (double x : lefts)
        if (table.columnLefts.empty() || x - table.columnLefts.back() > 1.0)
            table.columnLefts.push_back(x);
    // The last column that starts no more than a millimetre to the right of x. The first is the
    // fallback.
    auto columnOf = [&](double x) {
        int best = 0;
        for (size_t c = 0; c < table.columnLefts.size(); ++c)
            if (table.columnLefts[c] <= x + 1.0)
                best = static_cast<int>(c);
        return best;
    };
    for (const auto& lines : pages) {
        for (const auto& line : lines) {
            std::vector<TableCell> row;
            for (const PlacedItem* i : line) {
                TableCell cell;
                cell.column = columnOf(i->rect.left());
                cell.text = oneLine(i->text);
                // Other texts leave the value invalid and pass on their text alone.
                if (isNumber(i->value) || i->value.typeId() == QMetaType::QDate || i->value.typeId() == QMetaType::QDateTime)
                    cell.value = i->value;
                cell.bold = i->font.bold();
                if (!row.empty() && row.back().column >= cell.column) {
                    // Two texts in one column: kept together rather than one lost.
                    row.back().text += u' ' + cell.text;
                    // The joined text no longer stands for one number or date, so the value is
                    // dropped; the cell keeps the boldness of its first text.
                    row.back().value = QVariant();
                    continue;
                }
                row.push_back(cell);
            }
            table.rows.push_back(std::move(row));
        }
    }
    return table;
}

} // namespace report
