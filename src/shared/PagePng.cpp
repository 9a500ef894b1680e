/*
 * Encodes an opaque 32-bit picture as PNG by deflating strips of rows in parallel and joining them
 * into one zlib stream. encodePagePng rejects what it cannot represent, picks grey or RGB, and
 * divides the rows among Strip records. Each compress call fills its own record, so the threads
 * share nothing they write to. After all are joined, the deflated strips are appended in row
 * order, their checksums are combined, and the result is wrapped in PNG chunks. An empty result
 * means that the picture was refused or a strip failed.
 */
#include "PagePng.h"

#include <QColorSpace>
#include <QImage>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace shared {

namespace {

// Holds eight bytes plus the literal's terminating zero, which is why the length is given
// explicitly where it is used.
constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr int kMinRowsPerStrip = 64;
constexpr int kMaxStrips = 16;

// PNG and zlib store numbers with the highest byte first; shifting gives that order on any
// processor. Example: 258 becomes 0, 0, 1, 2.
void appendBigEndian(QByteArray& out, quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendBigEndian(out, quint32(data.size()));
    // Marks where the type begins, because the chunk's CRC covers type and data but not the length
    // before them. The pointer is taken after the appends, since these may move the buffer.
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const auto* typeAndData = reinterpret_cast<const Bytef*>(out.constData() + start);
    appendBigEndian(out, quint32(crc32(crc32(0L, Z_NULL, 0), typeAndData, uInt(out.size() - start))));
}

// Reads pixels as QRgb, so the picture must have a 32-bit format. In RGB32 the alpha byte carries
// no meaning and is not looked at.
bool opaque(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32)
        return true;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

// One coloured pixel is enough to make the whole picture RGB. The test also holds for
// premultiplied pixels, as full opacity has been established first.
bool grey(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return false;
        }
    }
    return true;
}

// Rows [first, last) as PNG scanlines without a filter, deflated raw; the strip that holds the
// last row ends the stream, the others end on a byte boundary so that the next one follows.
struct Strip {
    int first = 0;
    int last = 0;
    QByteArray deflated;
    // Checksum and byte count of the strip before compression; adler32_combine needs both to join
    // the strips' checksums.
    uLong adler = 0;
    uLong length = 0;
    // Stays false if compress gives up early, which makes the whole encoding return empty.
    bool ok = false;
};

// Builds the raw scanlines of one strip and deflates them. It starts with an empty window, so no
// strip refers back to data of another and they can be made in any order.
void compress(const QImage& image, bool isGrey, Strip& strip)
{
    const int width = image.width();
    // The extra byte is the filter type before each row: a width of 1000 takes 1001 bytes in grey
    // and 3001 in RGB.
    const size_t rowBytes = size_t(width) * (isGrey ? 1 : 3) + 1;
    std::vector<Bytef> raw(rowBytes * size_t(strip.last - strip.first));
    Bytef* out = raw.data();
    for (int y = strip.first; y < strip.last; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        *out++ = 0; // filter type None
        if (isGrey) {
            for (int x = 0; x < width; ++x)
                *out++ = Bytef(qGreen(line[x]));
        } else {
            for (int x = 0; x < width; ++x) {
                *out++ = Bytef(qRed(line[x]));
                *out++ = Bytef(qGreen(line[x]));
                *out++ = Bytef(qBlue(line[x]));
            }
        }
    }
    strip.length = uLong(raw.size());
    strip.adler = adler32(adler32(0L, Z_NULL, 0), raw.data(), uInt(raw.size()));
    z_stream z{};
    // Negative window bits ask for raw deflate without zlib header and checksum, which
    // encodePagePng writes once for all strips.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    const bool finish = strip.last == image.height();
    // Room for the data and the flush's empty stored block.
    strip.deflated.resize(qsizetype(deflateBound(&z, uLong(raw.size())) + 16));
    z.next_in = raw.data();
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(strip.deflated.data());
    z.avail_out = uInt(strip.deflated.size());
    const int result = deflate(&z, finish ? Z_FINISH : Z_SYNC_FLUSH);
    // A flush that fills the output buffer completely may have more to write, so success there
    // also requires space left over.
    strip.ok = z.avail_in == 0 && (finish ? result == Z_STREAM_END : result == Z_OK && z.avail_out > 0);
    strip.deflated.resize(qsizetype(z.total_out));
    deflateEnd(&z);
}

} // namespace

QByteArray encodePagePng(const QImage& image)
{
    const QImage::Format format = image.format();
    // The scan of the pixels comes last: it is the slow test and relies on the format having been
    // checked.
    if (image.isNull()
        || (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied)
        || image.colorSpace().isValid() || !image.textKeys().isEmpty() || !opaque(image))
        return {};
    const bool isGrey = grey(image);

    // At most one strip per core and at least 64 rows in each: 200 rows on 8 cores give 3 strips.
    // Under 64 rows the division gives 0, which is raised to 1.
    const int strips = std::clamp(std::min(QThread::idealThreadCount(), image.height() / kMinRowsPerStrip), 1, kMaxStrips);
    std::vector<Strip> parts(static_cast<size_t>(strips));
    for (int i = 0; i < strips; ++i) {
        // Each strip begins where the one before ends, and the last ends exactly at the height, by
        // which compress knows to finish the stream. Example: 200 rows in 3 strips give 0-66,
        // 66-133 and 133-200. The product is 64-bit to avoid overflow.
        parts[size_t(i)].first = int(qint64(image.height()) * i / strips);
        parts[size_t(i)].last = int(qint64(image.height()) * (i + 1) / strips);
    }
    {
        std::vector<std::thread> helpers;
        // Starts at 1 because the calling thread does the first strip itself. The threads hold
        // references into parts and to image, so parts must not be resized and all must be joined
        // before leaving the block.
        for (size_t i = 1; i < parts.size(); ++i) {
            try {
                helpers.emplace_back([&image, isGrey, &part = parts[i]] { compress(image, isGrey, part); });
            } catch (const std::system_error&) {
                compress(image, isGrey, parts[i]); // no thread to be had: this one does it
            }
        }
        compress(image, isGrey, parts.front());
        for (std::thread& helper : helpers)
            helper.join();
    }

    // One zlib stream of the strips: its header (deflate, 32K window, fastest) and the adler32
    // of all the rows.
    QByteArray data;
    data.append(char(0x78));
    data.append(char(0x01));
    uLong adler = adler32(0L, Z_NULL, 0);
    for (const Strip& part : parts) {
        if (!part.ok)
            return {};
        data.append(part.deflated);
        // Combining depends on order, so the strips are taken from top to bottom, as their data
        // is.
        adler = adler32_combine(adler, part.adler, z_off_t(part.length));
    }
    appendBigEndian(data, quint32(adler));

    QByteArray header;
    appendBigEndian(header, quint32(image.width()));
    appendBigEndian(header, quint32(image.height()));
    header.append(char(8));               // bits per sample
    header.append(char(isGrey ? 0 : 2));  // grey or RGB
    header.append(3, char(0));            // deflate, adaptive filtering, not interlaced
    QByteArray png(kSignature, 8);
    appendChunk(png, "IHDR", header);
    // The resolution chunk has to come before IDAT, and is left out when the picture states none.
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray resolution;
        appendBigEndian(resolution, quint32(image.dotsPerMeterX()));
        appendBigEndian(resolution, quint32(image.dotsPerMeterY()));
        resolution.append(char(1)); // per metre
        appendChunk(png, "pHYs", resolution);
    }
    appendChunk(png, "IDAT", data);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace shared
