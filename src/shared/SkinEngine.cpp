/*
 * Reads skins from a zip archive with a JSON manifest and turns the engine's settings into one Qt
 * style plus one style sheet for the whole application. The setters store their value and go
 * through changed(), which picks the look and hands it to applyLook() unless it equals the last
 * one applied. Between beginUpdate() and endUpdate() changes are only noted, then applied once.
 * loadUserSkin() copies what it needs out of the archive, so the file is closed again when it
 * returns; its skin shows only while skins are in use and the user skin is selected.
 */
#include "SkinEngine.h"

#include "vbFunc.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStyle>
#include <QStyleFactory>

#include <zip.h>

#include <memory>
#include <optional>

namespace shared {

namespace {

const char* const kManifest = "skins.json";
const QString kDefaultStyle = QStringLiteral("Fusion");
// Style sheets and the manifest are small; a larger entry means the file is not ours.
constexpr zip_uint64_t kMaxEntrySize = 4 * 1024 * 1024;

// Archives are opened read-only, so closing discards them rather than trying to write anything
// back.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;

// The result is null when the file cannot be opened as a zip archive; the error code is dropped,
// so callers can only test for null.
Archive openArchive(const QString& fileName)
{
    int error = 0;
    return Archive(zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error));
}

// Gives the whole entry or nothing: an absent entry, an unknown or too large size and a short read
// all end as nullopt. The size is checked before the buffer is allocated, so the archive's own
// figure cannot cause a huge allocation.
std::optional<QByteArray> readEntry(zip_t* archive, const QString& name)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || stat.size > kMaxEntrySize)
        return std::nullopt;
    zip_file_t* file = zip_fopen(archive, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    if (!file)
        return std::nullopt;
    QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, data.data(), stat.size);
    // Closed before the length is compared, so the failing path releases the entry too. A read
    // error gives -1, which also differs from the size.
    zip_fclose(file);
    if (read != zip_int64_t(stat.size))
        return std::nullopt;
    return data;
}

struct SkinRecord {
    SkinFileEntry entry;
    QString style;
    QString styleSheet;
    QColor contentColor;
};

// nullopt means the manifest is missing or malformed, while an empty "skins" array is a valid,
// empty list. Entries without a name, including array elements that are not objects, are skipped
// without failing the rest.
std::optional<QList<SkinRecord>> readManifest(zip_t* archive)
{
    const std::optional<QByteArray> data = readEntry(archive, QString::fromLatin1(kManifest));
    if (!data)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.object().value(QStringLiteral("skins")).isArray())
        return std::nullopt;
    QList<SkinRecord> records;
    for (const QJsonValue& value : doc.object().value(QStringLiteral("skins")).toArray()) {
        const QJsonObject skin = value.toObject();
        SkinRecord record;
        record.entry.name = skin.value(QStringLiteral("name")).toString().trimmed();
        if (record.entry.name.isEmpty())
            continue;
        // Absent values fall back: {"name": " Blue "} becomes name "Blue", display name "Blue" and
        // style "Fusion".
        record.entry.displayName = skin.value(QStringLiteral("displayName")).toString(record.entry.name).trimmed();
        record.style = skin.value(QStringLiteral("style")).toString(kDefaultStyle);
        record.styleSheet = skin.value(QStringLiteral("styleSheet")).toString();
        // A colour that does not parse stays invalid: the view keeps its own background.
        record.contentColor = QColor::fromString(skin.value(QStringLiteral("contentColor")).toString());
        records << record;
    }
    return records;
}

// Ignores case because QStyleFactory::create() does too, so a name accepted here can be created
// later in applyLook().
bool styleExists(const QString& name)
{
    return QStyleFactory::keys().contains(name, Qt::CaseInsensitive);
}

struct Look {
    QString style;
    QString sheet;
};

// The plain looks: the two Qt styles, and two flat variants drawn by small style sheets.
Look kindLook(TLookAndFeelKind kind)
{
    switch (kind) {
    case lfStandard:
        return {QStringLiteral("Windows"), QString()};
    case lfUltraFlat:
        return {kDefaultStyle, QStringLiteral(
                                   "QPushButton, QToolButton, QComboBox, QLineEdit, QSpinBox, QDateEdit {"
                                   " border: 1px solid palette(mid); border-radius: 0; padding: 2px 6px; }\n"
                                   "QPushButton:hover, QToolButton:hover { background: palette(midlight); }\n")};
    case lfOffice11:
        return {kDefaultStyle, QStringLiteral(
                                   "QMainWindow, QDialog { background: #e3effd; }\n"
                                   "QToolBar, QMenuBar, QStatusBar { background: #c4daf6; }\n"
                                   "QPushButton { background: #f2f7fd; border: 1px solid #7f9db9; border-radius: 2px;"
                                   " padding: 3px 10px; }\n"
                                   "QPushButton:hover { background: #ffe7a2; border-color: #e3a21a; }\n"
                                   "QHeaderView::section { background: #dbe7f7; border: 0; border-right: 1px solid #a5bfe1;"
                                   " border-bottom: 1px solid #a5bfe1; padding: 3px; }\n")};
    case lfFlat:
    default:
        return {kDefaultStyle, QString()};
    }
}

} // namespace

QList<SkinFileEntry> ReadSkinFileList(const QString& fileName)
{
    Archive archive = openArchive(fileName);
    std::optional<QList<SkinRecord>> records;
    if (archive)
        records = readManifest(archive.get());
    if (!records)
        throw EmyException(QStringLiteral("Skinfilen \"%1\" kan inte läsas.").arg(fileName));
    QList<SkinFileEntry> entries;
    for (const SkinRecord& record : *records)
        entries << record.entry;
    return entries;
}

const QString SkinEngine::UserSkinName = QStringLiteral("UserSkin");
const QString SkinEngine::StandardSkinName = QStringLiteral("Standard");

// Applies nothing: the application keeps its current style until a setter or a loaded skin leads
// to changed().
SkinEngine::SkinEngine(QObject* parent)
    : QObject(parent)
    , m_skinName(StandardSkinName)
{
}

void SkinEngine::setSkinName(const QString& name)
{
    m_skinName = name;
    changed();
}

void SkinEngine::setKind(TLookAndFeelKind kind)
{
    m_kind = kind;
    changed();
}

void SkinEngine::setUseSkins(bool use)
{
    m_useSkins = use;
    changed();
}

void SkinEngine::beginUpdate()
{
    ++m_updateDepth;
}

// Calls nest, and the outermost one applies: after two beginUpdate() calls and a setKind(), the
// first endUpdate() lowers the depth to 1 and the second reaches 0 and applies the look once. A
// call without a matching beginUpdate() is ignored.
void SkinEngine::endUpdate()
{
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_pending)
        changed();
}

// The first record whose name matches, ignoring case, decides the result; later duplicates are not
// tried.
bool SkinEngine::loadUserSkin(const QString& fileName, const QString& skinName)
{
    Archive archive = openArchive(fileName);
    if (!archive)
        return false;
    const std::optional<QList<SkinRecord>> records = readManifest(archive.get());
    if (!records)
        return false;
    for (const SkinRecord& record : *records) {
        if (record.entry.name.compare(skinName, Qt::CaseInsensitive) != 0)
            continue;
        // Both checks come before any member is assigned, so a failed load leaves the previously
        // loaded user skin whole.
        const std::optional<QByteArray> sheet = readEntry(archive.get(), record.styleSheet);
        if (!sheet || !styleExists(record.style))
            return false;
        m_userSkin = record.entry.name;
        m_userStyle = record.style;
        m_userSheet = QString::fromUtf8(*sheet);
        m_userContentColor = record.contentColor;
        if (m_useSkins && m_skinName == UserSkinName)
            changed();
        return true;
    }
    return false;
}

// Tests the same condition as changed() does for the user skin, so the colour goes with the sheet
// in use. Keep the two in step. An invalid colour means the skin has none to offer.
QColor SkinEngine::contentColor() const
{
    if (m_useSkins && m_skinName.compare(UserSkinName, Qt::CaseInsensitive) == 0 && !m_userSkin.isEmpty())
        return m_userContentColor;
    return {};
}

void SkinEngine::changed()
{
    if (m_updateDepth > 0) {
        m_pending = true;
        return;
    }
    m_pending = false;
    // With skins in use, any name other than the user skin, or a user skin not yet loaded, gives
    // plain Fusion. The kind counts only while skins are off.
    Look look;
    if (!m_useSkins)
        look = kindLook(m_kind);
    else if (m_skinName.compare(UserSkinName, Qt::CaseInsensitive) == 0 && !m_userSkin.isEmpty())
        look = {m_userStyle, m_userSheet};
    else
        look = {kDefaultStyle, QString()};
    if (m_applied && look.style == m_appliedStyle && look.sheet == m_appliedSheet)
        return;
    // Recorded as applied only after this returns: if the style cannot be created the exception
    // leaves the old record, and the next change tries again.
    applyLook(look.style, look.sheet);
    m_applied = true;
    m_appliedStyle = look.style;
    m_appliedSheet = look.sheet;
}

void SkinEngine::applyLook(const QString& styleName, const QString& styleSheet)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Setting a style or sheet makes Qt restyle every widget, so each is set only when it differs.
    // The application takes ownership of the new style.
    if (app->style()->name().compare(styleName, Qt::CaseInsensitive) != 0) {
        QStyle* style = QStyleFactory::create(styleName);
        if (!style)
            throw EmyException(QStringLiteral("Stilen \"%1\" finns inte.").arg(styleName));
        app->setStyle(style);
    }
    if (app->styleSheet() != styleSheet)
        app->setStyleSheet(styleSheet);
}

} // namespace shared
