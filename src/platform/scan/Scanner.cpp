/*
 * Lists scanners and drives one of them through SANE, from choosing settings to delivering
 * QImages. A Scanner holds the open device handle; options are found by name, described as
 * ScanOption values and changed through setValue(). scan() applies the settings, then repeats
 * sane_start, readPage() and the page callback until the feeder is empty, a flatbed page is done,
 * or an error or cancel stops it. readPage() collects raw frames and buildImage() turns them into
 * a picture. The flag set by cancel() lets scan() tell a wanted stop from a device error.
 */
#include "Scanner.h"

#include "SaneApi.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace scan {

// The text is kept twice: as UTF-8 for what(), and as the QString it came in.
ScanError::ScanError(const QString& text)
    : std::runtime_error(text.toStdString())
    , m_text(text)
{
}

QString ScanDevice::displayName() const
{
    // Trimming removes the joining space when vendor or model is empty: "" and "M1" give "M1".
    // With both empty the SANE name stands alone.
    const QString product = QStringList{Vendor, Model}.join(QLatin1Char(' ')).trimmed();
    // The two-argument arg() replaces both places in one pass, so a "%2" inside the product text
    // is not expanded.
    return product.isEmpty() ? Name : QStringLiteral("%1 (%2)").arg(product, Name);
}

namespace {

QString statusText(SANE_Status status)
{
    return QString::fromUtf8(saneApi().strstatus(status));
}

// A unitless option, or a unit not listed here, gives a null string.
QString unitText(SANE_Unit unit)
{
    switch (unit) {
    case SANE_UNIT_PIXEL: return QStringLiteral("px");
    case SANE_UNIT_BIT: return QStringLiteral("bit");
    case SANE_UNIT_MM: return QStringLiteral("mm");
    case SANE_UNIT_DPI: return QStringLiteral("dpi");
    case SANE_UNIT_PERCENT: return QStringLiteral("%");
    case SANE_UNIT_MICROSECOND: return QStringLiteral("µs");
    default: return {};
    }
}

// Fixed-point words carry 16 fraction bits, so the word 98304 is 1.5 as SANE_TYPE_FIXED but 98304
// as an integer. The option's type must therefore come along with the word.
double toNumber(SANE_Value_Type type, SANE_Word word)
{
    return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word);
}

} // namespace

QList<ScanDevice> listDevices()
{
    // Searches run on worker threads; SANE's backends are not made for two at once.
    static std::mutex searching;
    const std::lock_guard<std::mutex> lock(searching);
    const SaneApi& api = saneApi();
    const SANE_Device** devices = nullptr;
    // SANE_TRUE asks for local devices only, those attached directly to this machine.
    const SANE_Status status = api.get_devices(&devices, SANE_TRUE);
    if (status != SANE_STATUS_GOOD)
        throw ScanError(QStringLiteral("Skannrarna kunde inte listas (%1).").arg(statusText(status)));
    // The array and its strings belong to SANE and hold only until the next sane_get_devices call,
    // so they are copied while the lock is still held.
    QList<ScanDevice> result;
    // The list ends with a null pointer; no count is returned.
    for (int i = 0; devices && devices[i]; ++i) {
        const SANE_Device* d = devices[i];
        result.append({QString::fromUtf8(d->name), QString::fromUtf8(d->vendor), QString::fromUtf8(d->model),
                       QString::fromUtf8(d->type)});
    }
    return result;
}

// A null handle means that no device was opened, which the destructor checks.
struct Scanner::Handle {
    SANE_Handle sane = nullptr;
};

// When opening fails the constructor throws, so ~Scanner() does not run and nothing is closed; the
// Handle itself is freed by its unique_ptr.
Scanner::Scanner(const QString& deviceName)
    : m_name(deviceName)
    , m_handle(std::make_unique<Handle>())
{
    const SaneApi& api = saneApi();
    const SANE_Status status = api.open(deviceName.toUtf8().constData(), &m_handle->sane);
    if (status != SANE_STATUS_GOOD)
        throw ScanError(QStringLiteral("Skannern %1 kunde inte öppnas (%2).").arg(deviceName, statusText(status)));
}

Scanner::~Scanner()
{
    // Cancel comes before close, so that a scan still under way is ended while its handle is
    // valid.
    if (m_handle->sane) {
        saneApi().cancel(m_handle->sane);
        saneApi().close(m_handle->sane);
    }
}

// Finds an option by walking the descriptors until SANE returns null, and gives -1 when the name
// is not there. The walk starts at 1 because option 0 holds the number of options in SANE; callers
// therefore treat any index of 0 or less as missing.
int Scanner::optionIndex(const QString& name) const
{
    const SaneApi& api = saneApi();
    const QByteArray wanted = name.toUtf8();
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = api.get_option_descriptor(m_handle->sane, i);
        if (!d)
            return -1;
        // The name may be null, and comparing a QByteArray with a C string needs the check first.
        if (d->name && wanted == d->name)
            return i;
    }
}

static ScanOption describe(SANE_Handle handle, int index, const SANE_Option_Descriptor* d)
{
    const SaneApi& api = saneApi();
    ScanOption o;
    o.Name = QString::fromUtf8(d->name ? d->name : "");
    o.Title = QString::fromUtf8(d->title ? d->title : "");
    o.Description = QString::fromUtf8(d->desc ? d->desc : "");
    switch (d->type) {
    case SANE_TYPE_BOOL: o.Type = ScanOption::Kind::Bool; break;
    case SANE_TYPE_INT: o.Type = ScanOption::Kind::Int; break;
    case SANE_TYPE_FIXED: o.Type = ScanOption::Kind::Fixed; break;
    case SANE_TYPE_STRING: o.Type = ScanOption::Kind::String; break;
    case SANE_TYPE_BUTTON: o.Type = ScanOption::Kind::Button; break;
    default: o.Type = ScanOption::Kind::Group; break;
    }
    o.Unit = unitText(d->unit);
    o.Active = SANE_OPTION_IS_ACTIVE(d->cap);
    o.Settable = SANE_OPTION_IS_SETTABLE(d->cap);
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
        // String lists end with a null pointer, unlike word lists, which begin with their length.
        for (int i = 0; d->constraint.string_list[i]; ++i)
            o.Choices << QString::fromUtf8(d->constraint.string_list[i]);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        // Element 0 is the count: {3, 100, 200, 300} gives the values 100, 200 and 300.
        for (int i = 1; i <= d->constraint.word_list[0]; ++i)
            o.Values << toNumber(d->type, d->constraint.word_list[i]);
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        o.HasRange = true;
        o.Min = toNumber(d->type, d->constraint.range->min);
        o.Max = toNumber(d->type, d->constraint.range->max);
        // A quant of 0 means that the range has no fixed step.
        o.Step = toNumber(d->type, d->constraint.range->quant);
    }
    // Inactive options and those without soft detection have no value to ask for, and a size of 0
    // means there is no data, as for buttons and groups.
    if (!o.Active || d->size <= 0 || !(d->cap & SANE_CAP_SOFT_DETECT))
        return o;
    if (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED || d->type == SANE_TYPE_STRING) {
        // At least one word long, so that the memcpy of a SANE_Word below stays inside the buffer
        // even for a string option of one or two bytes.
        QByteArray buffer(std::max<int>(d->size, sizeof(SANE_Word)), '\0');
        if (api.control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
            return o;
        SANE_Word word = 0;
        std::memcpy(&word, buffer.constData(), sizeof(word));
        if (d->type == SANE_TYPE_BOOL)
            o.Value = word != SANE_FALSE;
        else if (d->type == SANE_TYPE_INT)
            o.Value = int(word);
        else if (d->type == SANE_TYPE_FIXED)
            o.Value = SANE_UNFIX(word);
        else
            o.Value = QString::fromUtf8(buffer.constData(), qstrnlen(buffer.constData(), buffer.size()));
    }
    return o;
}

QList<ScanOption> Scanner::options() const
{
    QList<ScanOption> result;
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = saneApi().get_option_descriptor(m_handle->sane, i);
        if (!d)
            return result;
        result.append(describe(m_handle->sane, i, d));
    }
}

bool Scanner::hasOption(const QString& name) const
{
    return optionIndex(name) > 0;
}

// Looks the option up afresh and throws for an unknown name, so optional settings need a
// hasOption() test first.
ScanOption Scanner::option(const QString& name) const
{
    const int index = optionIndex(name);
    if (index <= 0)
        throw ScanError(QStringLiteral("Skannern har ingen inställning \"%1\".").arg(name));
    return describe(m_handle->sane, index, saneApi().get_option_descriptor(m_handle->sane, index));
}

// Throws like option() for an unknown name, but returns an invalid QVariant for an option that
// exists and has no readable value.
QVariant Scanner::value(const QString& name) const
{
    return option(name).Value;
}

// Converts the value to the type the descriptor asks for and hands it to the device. Throws when
// the option is missing, inactive, read-only, a group, given too long a string, or refused by the
// backend. A backend may round what it accepts, so a caller that needs the effective value reads
// it back, as setFrameMm() does.
void Scanner::setValue(const QString& name, const QVariant& value)
{
    const SaneApi& api = saneApi();
    const int index = optionIndex(name);
    if (index <= 0)
        throw ScanError(QStringLiteral("Skannern har ingen inställning \"%1\".").arg(name));
    const SANE_Option_Descriptor* d = api.get_option_descriptor(m_handle->sane, index);
    if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap))
        throw ScanError(QStringLiteral("Skannerns inställning \"%1\" kan inte ändras nu.").arg(name));
    // Zero-filled, which also supplies the terminating NUL after a copied string.
    QByteArray buffer(std::max<int>(d->size, sizeof(SANE_Word)), '\0');
    SANE_Word word = 0;
    switch (d->type) {
    case SANE_TYPE_BOOL:
        word = value.toBool() ? SANE_TRUE : SANE_FALSE;
        break;
    case SANE_TYPE_INT:
        // Rounded rather than cut off: 299.6 becomes 300.
        word = SANE_Word(std::lround(value.toDouble()));
        break;
    case SANE_TYPE_FIXED:
        word = SANE_FIX(value.toDouble());
        break;
    case SANE_TYPE_STRING: {
        const QByteArray text = value.toString().toUtf8();
        // Equal length is refused too, as the NUL needs a byte: a 32-byte buffer takes at most 31
        // bytes of UTF-8, where å, ä and ö count as two each.
        if (text.size() >= buffer.size())
            throw ScanError(QStringLiteral("Värdet \"%1\" är för långt för skannerns inställning \"%2\".")
                                .arg(value.toString(), name));
        std::memcpy(buffer.data(), text.constData(), size_t(text.size()));
        break;
    }
    case SANE_TYPE_BUTTON:
        break;
    default:
        throw ScanError(QStringLiteral("Skannerns inställning \"%1\" kan inte ändras.").arg(name));
    }
    // A string is already in the buffer, and copying word over it would wipe its first bytes.
    if (d->type != SANE_TYPE_STRING)
        std::memcpy(buffer.data(), &word, sizeof(word));
    SANE_Int info = 0;
    // Setting a button is what presses it; it carries no value, hence the null pointer.
    const SANE_Status status = api.control_option(m_handle->sane, index, SANE_ACTION_SET_VALUE,
                                                  d->type == SANE_TYPE_BUTTON ? nullptr : buffer.data(), &info);
    if (status != SANE_STATUS_GOOD)
        throw ScanError(QStringLiteral("Skannerns inställning \"%1\" kunde inte sättas till \"%2\" (%3).")
                            .arg(name, value.toString(), statusText(status)));
}

// Returns the device's own name for its feeder, ready for setValue(), or an empty string when
// there is no source option or no fitting entry. The first match wins.
QString Scanner::feederSource(bool duplex) const
{
    const int index = optionIndex(QStringLiteral(SANE_NAME_SCAN_SOURCE));
    if (index <= 0)
        return {};
    const ScanOption source = describe(m_handle->sane, index, saneApi().get_option_descriptor(m_handle->sane, index));
    // Backends name their sources freely ("Automatic Document Feeder", "ADF Duplex",
    // "Feeder(left aligned)"): a feeder is any entry naming one, duplex the one also saying so.
    for (const QString& choice : source.Choices) {
        const QString lower = choice.toLower();
        const bool both = lower.contains(QLatin1String("duplex"));
        const bool feeder = both || lower.contains(QLatin1String("adf")) || lower.contains(QLatin1String("feeder"))
                            || lower.contains(QLatin1String("automatic document"));
        // The two kinds must match exactly: "ADF Duplex" is passed over when a one-sided feeder is
        // asked for, and "ADF" when duplex is.
        if (feeder && both == duplex)
            return choice;
    }
    return {};
}

// Sets the scan area, limited to what the device allows, and returns the area the device reports
// afterwards. An empty rectangle means that one of the four corner options is missing, in which
// case nothing has been changed.
QRectF Scanner::setFrameMm(const QRectF& frame)
{
    const QString names[] = {QStringLiteral(SANE_NAME_SCAN_TL_X), QStringLiteral(SANE_NAME_SCAN_TL_Y),
                             QStringLiteral(SANE_NAME_SCAN_BR_X), QStringLiteral(SANE_NAME_SCAN_BR_Y)};
    for (const QString& name : names)
        if (!hasOption(name))
            return {};
    // Reads the option again at each call, so the limits are the current ones. With a range of 0
    // to 210, a wanted 215 becomes 210; without a range the value passes unchanged.
    const auto clamp = [this](const QString& name, double wanted) {
        const ScanOption o = option(name);
        double v = wanted;
        if (o.HasRange)
            v = std::clamp(v, o.Min, o.Max);
        return v;
    };
    // The top left corner first: some devices limit the bottom right by it.
    const double left = clamp(names[0], frame.left());
    const double top = clamp(names[1], frame.top());
    setValue(names[0], left);
    setValue(names[1], top);
    // Described only now, after the top left corner is set, so that limits moved by it are seen.
    const double right = clamp(names[2], frame.right());
    const double bottom = clamp(names[3], frame.bottom());
    setValue(names[2], right);
    setValue(names[3], bottom);
    // Read back because the device may have rounded the corners to its own step.
    return QRectF(QPointF(value(names[0]).toDouble(), value(names[1]).toDouble()),
                  QPointF(value(names[2]).toDouble(), value(names[3]).toDouble()));
}

// Switches on the device's own deskew and cropping where they can be set, and tells whether deskew
// was among them. On false, scan() straightens the pages with the request's function, if it has
// one.
bool Scanner::enableDeviceDeskew()
{
    // No standard names exist; these are the ones the backends with software deskew and
    // cropping share.
    bool any = false;
    for (const QString& name : {QStringLiteral("swdeskew"), QStringLiteral("swcrop")}) {
        const int index = optionIndex(name);
        if (index <= 0)
            continue;
        // Tested beforehand because setValue() throws for an option that can't be changed now, and
        // these two are optional.
        const SANE_Option_Descriptor* d = saneApi().get_option_descriptor(m_handle->sane, index);
        if (d->type != SANE_TYPE_BOOL || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap))
            continue;
        setValue(name, true);
        // Cropping alone does not count, as the page would still be crooked.
        any = any || name == QLatin1String("swdeskew");
    }
    return any;
}

// The flag is set before SANE is told, so that when the running read or start fails as a result,
// scan() already sees a wanted stop and reports no error.
void Scanner::cancel()
{
    m_cancelled = true;
    saneApi().cancel(m_handle->sane);
}

namespace {

// One frame's bytes and the parameters they came with.
struct Frame {
    SANE_Parameters params{};
    QByteArray bytes;
};

// Counts the lines that arrived whole. With 1000 bytes per line and 2500 bytes received there are
// 2, and the half line is dropped. SANE gives -1 lines when the height is not known in advance,
// and then the received data alone decides.
int frameLines(const Frame& f)
{
    if (f.params.bytes_per_line <= 0)
        return 0;
    const int complete = int(f.bytes.size() / f.params.bytes_per_line);
    return f.params.lines > 0 ? std::min(f.params.lines, complete) : complete;
}

// Reduces a sample to 8 bits. SANE delivers 16-bit samples in the machine's byte order, so the
// shift keeps the high part on any platform: 0xABCD gives 0xAB. memcpy is used because the line
// may start at an odd address.
uchar sample(const uchar* line, int index, int depth)
{
    if (depth == 16) {
        quint16 v;
        std::memcpy(&v, line + 2 * index, 2);
        return uchar(v >> 8);
    }
    return line[index];
}

// Turns the frames of one page into an image, choosing the layout by the first frame's format: one
// grey or RGB frame, or separate colour frames. Returns a null image when there is no complete
// line, which readPage() reports as an empty page.
QImage buildImage(const QList<Frame>& frames, int resolution)
{
    if (frames.isEmpty())
        return {};
    const SANE_Parameters& p = frames.first().params;
    const int width = p.pixels_per_line;
    int lines = frameLines(frames.first());
    // The shortest frame sets the height, so that no colour pass is read past its end: 1650, 1648
    // and 1650 lines give 1648.
    for (const Frame& f : frames)
        lines = std::min(lines, frameLines(f));
    if (width <= 0 || lines <= 0)
        return {};
    QImage image;
    if (p.format == SANE_FRAME_GRAY && p.depth == 1) {
        // SANE's line art has 1 for black, most significant bit first.
        image = QImage(width, lines, QImage::Format_Mono);
        // Index 0 is white and 1 is black, so the bits can be copied without inverting them.
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // Rounded up to whole bytes: 1001 pixels need 126. Lines are copied one by one because
        // QImage pads its rows to four bytes, while SANE has its own bytes_per_line.
        const int bytes = (width + 7) / 8;
        for (int y = 0; y < lines; ++y)
            std::memcpy(image.scanLine(y), frames.first().bytes.constData() + qsizetype(y) * p.bytes_per_line, size_t(bytes));
    } else if (p.format == SANE_FRAME_GRAY) {
        image = QImage(width, lines, QImage::Format_Grayscale8);
        for (int y = 0; y < lines; ++y) {
            const auto* in = reinterpret_cast<const uchar*>(frames.first().bytes.constData()) + qsizetype(y) * p.bytes_per_line;
            uchar* out = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[x] = sample(in, x, p.depth);
        }
    } else if (p.format == SANE_FRAME_RGB) {
        image = QImage(width, lines, QImage::Format_RGB888);
        for (int y = 0; y < lines; ++y) {
            const auto* in = reinterpret_cast<const uchar*>(frames.first().bytes.constData()) + qsizetype(y) * p.bytes_per_line;
            uchar* out = image.scanLine(y);
            for (int x = 0; x < width * 3; ++x)
                out[x] = sample(in, x, p.depth);
        }
    } else {
        // Three passes, one colour each.
        image = QImage(width, lines, QImage::Format_RGB888);
        image.fill(Qt::black);
        for (const Frame& f : frames) {
            // The frame's format picks the byte within each RGB pixel, so the passes may come in
            // any order.
            const int channel = f.params.format == SANE_FRAME_RED ? 0 : f.params.format == SANE_FRAME_GREEN ? 1 : 2;
            for (int y = 0; y < lines; ++y) {
                const auto* in = reinterpret_cast<const uchar*>(f.bytes.constData()) + qsizetype(y) * f.params.bytes_per_line;
                uchar* out = image.scanLine(y);
                for (int x = 0; x < width; ++x)
                    out[3 * x + channel] = sample(in, x, f.params.depth);
            }
        }
    }
    if (resolution > 0) {
        // Dots per inch to dots per metre: 300 / 0.0254 rounds to 11811. Without a known
        // resolution the image keeps Qt's default.
        const int dpm = int(std::lround(resolution / 0.0254));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
    }
    return image;
}

} // namespace

// Reads one page after sane_start has succeeded; scan() makes that first call. Each frame is read
// to its end, and sane_start is called again here while more frames of the same page remain. On
// failure the error text is set and a null image returned; on success error is left as it was, so
// it must be empty on entry.
QImage Scanner::readPage(QString& error)
{
    const SaneApi& api = saneApi();
    QList<Frame> frames;
    for (;;) {
        Frame frame;
        // Asked again for each frame, since format and size can differ between passes.
        SANE_Status status = api.get_parameters(m_handle->sane, &frame.params);
        if (status != SANE_STATUS_GOOD) {
            error = statusText(status);
            return {};
        }
        // Only a saving of reallocations; with an unknown height the buffer grows as data comes.
        if (frame.params.bytes_per_line > 0 && frame.params.lines > 0)
            frame.bytes.reserve(qsizetype(frame.params.bytes_per_line) * frame.params.lines);
        QByteArray chunk(256 * 1024, '\0');
        for (;;) {
            SANE_Int length = 0;
            status = api.read(m_handle->sane, reinterpret_cast<SANE_Byte*>(chunk.data()), SANE_Int(chunk.size()), &length);
            // End of frame is the normal way out of this loop, not an error.
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD) {
                error = statusText(status);
                return {};
            }
            // A read may fill only part of the chunk, so just length bytes are valid.
            frame.bytes.append(chunk.constData(), length);
        }
        const bool last = frame.params.last_frame;
        frames.append(std::move(frame));
        if (last)
            break;
        status = api.start(m_handle->sane);
        if (status != SANE_STATUS_GOOD) {
            error = statusText(status);
            return {};
        }
    }
    // Taken from the device rather than the request, as the backend may have settled on another
    // resolution. It stays 0 when there is no such option.
    int resolution = 0;
    const int index = optionIndex(QStringLiteral(SANE_NAME_SCAN_RESOLUTION));
    if (index > 0)
        resolution = int(std::lround(describe(m_handle->sane, index, api.get_option_descriptor(m_handle->sane, index)).Value.toDouble()));
    QImage image = buildImage(frames, resolution);
    if (image.isNull())
        error = QStringLiteral("Skannern lämnade en tom sida.");
    return image;
}

// Applies the request and delivers the pages one at a time through onPage, before the next sheet
// is started. Unusable settings throw ScanError; trouble once scanning has begun ends up in
// outcome.Error instead, so that the pages already delivered still count.
ScanOutcome Scanner::scan(const ScanRequest& request, const std::function<void(const QImage&)>& onPage)
{
    const SaneApi& api = saneApi();
    m_cancelled = false;
    const QString sourceName = QStringLiteral(SANE_NAME_SCAN_SOURCE);
    // The source is set before mode, resolution and frame, because in SANE one option may change
    // the limits and availability of others.
    if (request.Feeder || request.Duplex) {
        const QString source = feederSource(request.Duplex);
        if (source.isEmpty())
            throw ScanError(request.Duplex ? QStringLiteral("Skannern har ingen dokumentmatare för dubbelsidig skanning.")
                                           : QStringLiteral("Skannern har ingen dokumentmatare."));
        setValue(sourceName, source);
    } else if (hasOption(sourceName)) {
        // Back to the flatbed when the device has one (the first non-feeder entry).
        const ScanOption source = option(sourceName);
        const QString feeder = feederSource(false);
        const QString duplex = feederSource(true);
        for (const QString& choice : source.Choices)
            if (choice != feeder && choice != duplex) {
                // A source already right is left alone, and one that can't be changed is skipped,
                // since setValue() would throw.
                if (source.Value.toString() != choice && source.Settable && source.Active)
                    setValue(sourceName, choice);
                break;
            }
    }
    if (hasOption(QStringLiteral(SANE_NAME_SCAN_MODE)) && !request.Mode.isEmpty())
        setValue(QStringLiteral(SANE_NAME_SCAN_MODE), request.Mode);
    if (hasOption(QStringLiteral(SANE_NAME_SCAN_RESOLUTION)) && request.Resolution > 0)
        setValue(QStringLiteral(SANE_NAME_SCAN_RESOLUTION), request.Resolution);
    if (!request.FrameMm.isEmpty())
        setFrameMm(request.FrameMm);
    // The order matters: the device is touched only when deskew was asked for.
    const bool deviceDeskew = request.Deskew && enableDeviceDeskew();

    ScanOutcome outcome;
    const bool feeder = request.Feeder || request.Duplex;
    for (;;) {
        const SANE_Status status = api.start(m_handle->sane);
        // An empty feeder is the normal end once a page has come through. With no page read it
        // falls through to the error below, so the user learns that no paper was loaded.
        if (status == SANE_STATUS_NO_DOCS && feeder && outcome.Pages > 0)
            break;
        if (status == SANE_STATUS_CANCELLED && m_cancelled)
            break;
        if (status != SANE_STATUS_GOOD) {
            outcome.Error = statusText(status);
            break;
        }
        QString error;
        QImage page = readPage(error);
        if (!error.isEmpty()) {
            // A read broken off by cancel() also gives an error text, which is dropped here; the
            // unfinished page is not delivered.
            if (!m_cancelled)
                outcome.Error = error;
            break;
        }
        // Straightened in software only if the device does not do it itself, so a page is not
        // corrected twice.
        if (request.Deskew && !deviceDeskew && request.SoftwareDeskew)
            page = request.SoftwareDeskew(page);
        ++outcome.Pages;
        onPage(page);
        // The flatbed gives a single page. The flag is tested after onPage, so a cancel made
        // during the callback stops before another sheet is drawn.
        if (!feeder || m_cancelled)
            break;
    }
    // SANE wants sane_cancel after the last page too, not only when breaking off; it brings the
    // device back to rest, ready for new settings and another scan on the same handle.
    api.cancel(m_handle->sane);
    return outcome;
}

} // namespace scan
