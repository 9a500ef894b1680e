#include "vbFunc.h"

#include "Msgdlg.h"

#include "core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>
#include <QWidget>

#include <zip.h>

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

#ifndef NORVIKA_VERSION
#error "NORVIKA_VERSION must be defined by the build"
#endif
#ifndef NORVIKA_BUILD
#error "NORVIKA_BUILD must be defined by the build"
#endif

namespace shared {

namespace {

bool isBlankChar(QChar c)
{
    return c.unicode() <= 32;
}

// Characters of the bytes 0x80-0x9F. The five bytes the code page leaves undefined map to the
// C1 control of the same number, as Windows itself converts them, so every byte survives.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int windows1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == c)
            return 0x80 + i;
    return -1;
}

} // namespace

QString TrimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlankChar(text.at(first)))
        ++first;
    while (last > first && isBlankChar(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

bool IsBlank(const QString& text)
{
    for (QChar c : text)
        if (!isBlankChar(c))
            return false;
    return true;
}

void ShowError(const QString& text)
{
    MessageDlg(text, mtError, {mbCancel}, 0);
}

void GetFileVersionEx(const QString& fileName, int& build, QString& text)
{
    text.clear();
    if (!IsBlank(fileName)) {
        // Only the running program has a version here; it is the numbers this build compiled in.
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        const QString asked = QFileInfo(fileName).canonicalFilePath();
        if (asked.isEmpty() || asked != program)
            return;
    }
    const QStringList parts = QStringLiteral(NORVIKA_VERSION).split(QLatin1Char('.'));
    const auto part = [&](int i) { return i < parts.size() ? parts.at(i).toInt() : 0; };
    build = NORVIKA_BUILD;
    text = QStringLiteral("%1.%2.%3 (%4)").arg(part(0)).arg(part(1)).arg(part(2)).arg(build);
}

QString GetFileVersionText(const QString& fileName)
{
    int build = 0;
    QString text;
    GetFileVersionEx(fileName, build, text);
    return text;
}

bool Is64BitWindows()
{
    static const bool is64 = QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
    return is64;
}

QWidget* FindParentForm(QWidget* control, const QString& formName)
{
    QWidget* lastForm = nullptr;
    for (QWidget* w = control; w; w = w->parentWidget()) {
        if (!w->isWindow() && !w->property(kFormProperty).toBool())
            continue;
        lastForm = w;
        if (w->objectName().compare(formName, Qt::CaseInsensitive) == 0)
            return w;
    }
    return lastForm;
}

bool TryFocus(QWidget* control)
{
    if (!control || !control->isVisible() || !control->isEnabled() || control->focusPolicy() == Qt::NoFocus)
        return false;
    control->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TryFocusCx(QWidget* control)
{
    return TryFocus(control);
}

QString VarToStrEmpty(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

double VarToFloatZero(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? d : 0;
}

QString AddPathDelimiter(const QString& path)
{
    if (IsBlank(path) || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString QtFileFilter(const QString& windowsFilter)
{
    if (!windowsFilter.contains(QLatin1Char('|')))
        return windowsFilter;
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
            if (!pattern.isEmpty() && !patterns.contains(pattern, Qt::CaseInsensitive))
                patterns << pattern;
        }
        if (!patterns.isEmpty())
            filters << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

std::optional<double> StrToFloatWith(const QString& text, QChar decimalMark)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(QString(text).replace(decimalMark, locale.decimalPoint()), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

double StrToFloatComma(const QString& text)
{
    return StrToFloatWith(text, QLatin1Char(',')).value_or(0);
}

QString FloatToStrComma(double value)
{
    // The C locale's form has no group separators and an ASCII minus; only its point differs.
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

void ImageListToCxImage(const QList<QIcon>& images, int index, QLabel* image)
{
    if (!image)
        return;
    QPixmap picture(image->size());
    picture.fill(Qt::transparent);
    if (index >= 0 && index < images.size()) {
        QPainter painter(&picture);
        images.at(index).paint(&painter, picture.rect());
    }
    image->setPixmap(picture);
}

bool IsUserAdmin()
{
    if (geteuid() == 0)
        return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)) + 1);
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    if (count < 0)
        return false;
    groups.resize(static_cast<std::size_t>(count));
    groups.push_back(getegid());
    const group* sudo = getgrnam("sudo");
    for (gid_t g : groups)
        if (g == 0 || (sudo && g == sudo->gr_gid))
            return true;
    return false;
}

namespace {

// The entry's name as a relative path below the target folder: both slash kinds separate,
// drive letters, empty parts, "." and ".." are dropped.
QString safeEntryPath(const QString& name)
{
    QStringList kept;
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString& p = parts.at(i);
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            continue;
        if (i == 0 && p.size() == 2 && p.at(1) == QLatin1Char(':') && p.at(0).isLetter())
            continue;
        kept << p;
    }
    return kept.join(QLatin1Char('/'));
}

bool isInside(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

} // namespace

void UnzipFile(const QString& zipFile, const QString& folder, qint64 maxBytes)
{
    const qint64 limit = maxBytes < 0 ? platform::maxFileBytes() : maxBytes;
    const auto tooLarge = [&] {
        return EmyException(QStringLiteral("Zip-filen \"%1\" packas upp till mer än %2 MB och packas inte upp. "
                                           "Gränsen sätts med maxfilemb i norvika.ini.")
                                .arg(zipFile)
                                .arg(std::max<qint64>(1, limit / (1024 * 1024))));
    };
    int errorCode = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &errorCode));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw EmyException(QStringLiteral("Kunde inte öppna zip-filen \"%1\": %2").arg(zipFile, reason));
    }
    if (!QDir().mkpath(folder))
        throw EmyException(QStringLiteral("Kunde inte skapa mappen \"%1\".").arg(folder));
    const QString root = QFileInfo(folder).canonicalFilePath();

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // What the archive says first, then what really comes out of it.
    qint64 announced = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
            announced += static_cast<qint64>(std::min<zip_uint64_t>(stat.size, static_cast<zip_uint64_t>(limit) + 1));
            if (announced > limit)
                throw tooLarge();
        }
    }
    qint64 unpacked = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!rawName)
            continue;
        const QString name = QString::fromUtf8(rawName);
        const QString relative = safeEntryPath(name);
        if (relative.isEmpty())
            continue;
        const QString target = root + QLatin1Char('/') + relative;
        const bool isDir = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        const QString dir = isDir ? target : QFileInfo(target).path();
        // A link already in the folder could lead outside it; check where the folder really is.
        if (!QDir().mkpath(dir) || !isInside(QFileInfo(dir).canonicalFilePath(), root))
            throw EmyException(QStringLiteral("Kunde inte skapa mappen \"%1\" för \"%2\" i zip-filen \"%3\".")
                                   .arg(dir, name, zipFile));
        if (isDir)
            continue;

        std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!entry)
            throw EmyException(QStringLiteral("Kunde inte läsa \"%1\" i zip-filen \"%2\": %3")
                                   .arg(name, zipFile, QString::fromUtf8(zip_strerror(archive.get()))));
        // The entry replaces what is there, a link included, never the file a link points to.
        if (QFileInfo(target).isSymLink())
            QFile::remove(target);
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            throw EmyException(QStringLiteral("Kunde inte skriva filen \"%1\": %2").arg(target, out.errorString()));
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
            if (n < 0)
                throw EmyException(QStringLiteral("Kunde inte packa upp \"%1\" ur zip-filen \"%2\": %3")
                                       .arg(name, zipFile, QString::fromUtf8(zip_file_strerror(entry.get()))));
            if (n == 0)
                break;
            unpacked += n;
            if (unpacked > limit) {
                out.cancelWriting();
                throw tooLarge();
            }
            if (out.write(buffer, n) != n)
                throw EmyException(QStringLiteral("Kunde inte skriva filen \"%1\": %2").arg(target, out.errorString()));
        }
        if (!out.commit())
            throw EmyException(QStringLiteral("Kunde inte skriva filen \"%1\": %2").arg(target, out.errorString()));
    }
}

void ReleaseWaitForm(QWidget* waitForm)
{
    if (waitForm)
        waitForm->deleteLater();
}

bool IsPasswordChar(QChar key)
{
    const char16_t c = key.unicode();
    return (c >= 33 && c <= 90) || (c >= 97 && c <= 122) || c == 8;
}

int CountSubStr(const QString& subStr, const QString& text)
{
    if (IsBlank(subStr) || IsBlank(text))
        return 0;
    int count = 0;
    for (qsizetype at = text.indexOf(subStr); at >= 0; at = text.indexOf(subStr, at + subStr.size()))
        ++count;
    return count;
}

QString CreateGuidString()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QByteArray ToWindows1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const int b = windows1252Byte(c);
        if (b >= 0) {
            bytes.append(static_cast<char>(b));
            continue;
        }
        QString shown(text.at(i));
        char32_t codePoint = c;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
            shown += text.at(i + 1);
        }
        const QString hex = QStringLiteral("%1").arg(static_cast<uint>(codePoint), 4, 16, QLatin1Char('0')).toUpper();
        throw EmyException(QStringLiteral("Texten innehåller tecknet \"%1\" (U+%2), som inte kan sparas.\n"
                                          "Ta bort tecknet eller ersätt det med ett annat.")
                               .arg(shown, hex));
    }
    return bytes;
}

QString FromWindows1252(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        text.append(b >= 0x80 && b < 0xA0 ? QChar(kHighControls[b - 0x80]) : QChar(b));
    }
    return text;
}

} // namespace shared
