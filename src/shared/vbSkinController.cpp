/*
 * Keeps the pending look (skin name, skin use, kind) in fields and hands it to the attached
 * engine. setActiveSkin loads a skin's data into the engine early, while Activate makes the engine
 * use it, so a changed skin shows after Activate. The engine and the skin file must be set before
 * LoadSkinSettings, because setActiveSkin needs both to load a stored name and otherwise falls
 * back to the standard skin.
 */
#include "vbSkinController.h"

#include "vbFunc.h"

#include <QFileInfo>
#include <QSettings>

#include <exception>

namespace shared {

namespace {

const char* const kSkinGroup = "config/skin";
const QString kDefaultSkin = QStringLiteral("Office2010Blue");

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool validKind(int value)
{
    // Relies on the enumerators between lfFlat and lfOffice11 being contiguous; a kind added
    // outside that range would be refused here.
    return value >= lfFlat && value <= lfOffice11;
}

} // namespace

TvbSkinController::TvbSkinController(QObject* owner)
    : QObject(owner)
{
}

void TvbSkinController::setFileName(const QString& value)
{
    FSkinNames.clear();
    FSkinDisplayNames.clear();
    if (!QFileInfo(value).isFile())
        return;
    const QList<SkinFileEntry> entries = ReadSkinFileList(value);
    for (const SkinFileEntry& entry : entries) {
        FSkinNames << entry.name;
        FSkinDisplayNames << entry.displayName;
    }
    FFileName = value;
}

void TvbSkinController::setSkinController(SkinEngine* value)
{
    FSkinController = value;
    if (!value)
        return;
    // The first engine attached fixes the standard skin; attaching another later keeps that name.
    if (FStandardSkin.isEmpty())
        FStandardSkin = value->skinName();
    FStandardKind = value->kind();
}

void TvbSkinController::setActiveSkin(const QString& value)
{
    // The standard skin needs no file, and the active one is already loaded, so neither goes
    // through loadUserSkin.
    if (sameText(value, FStandardSkin) || sameText(value, FActiveSkin)) {
        FActiveSkin = value;
        return;
    }
    if (FSkinController && !FFileName.isEmpty() && FSkinController->loadUserSkin(FFileName, value))
        FActiveSkin = value;
    else
        FActiveSkin = FStandardSkin;
}

int TvbSkinController::SkinIndex() const
{
    for (qsizetype i = 0; i < FSkinNames.size(); ++i)
        if (sameText(FSkinNames[i], FActiveSkin))
            return int(i);
    return -1;
}

void TvbSkinController::setSkinIndex(int value)
{
    if (value < 0 || value >= FSkinNames.size())
        setActiveSkin(FStandardSkin);
    else
        setActiveSkin(FSkinNames[value]);
}

void TvbSkinController::setKind(TLookAndFeelKind value)
{
    FKind = value;
    if (FSkinController)
        FSkinController->setKind(value);
    FKindIndex = value;
}

void TvbSkinController::setKindIndex(int value)
{
    // An index out of range keeps the earlier kind, yet skins are still switched off. The engine
    // learns of both in Activate.
    if (validKind(value))
        FKind = TLookAndFeelKind(value);
    FUseSkins = false;
}

void TvbSkinController::Activate()
{
    if (!FSkinController)
        throw EmyException(QStringLiteral("Ingen SkinController angiven! (TvbSkinController)"));
    // A QPointer turns null if the window is destroyed during the switch, so the test after
    // endUpdate is still valid.
    const QPointer<QWidget> window = FWindowHandle;
    if (window)
        window->setUpdatesEnabled(false);

    std::exception_ptr failure;
    FSkinController->beginUpdate();
    try {
        // A skin from the file was loaded by setActiveSkin into the engine's user slot, so it is
        // selected by UserSkinName and not by its own name.
        if (FUseSkins)
            FSkinController->setSkinName(sameText(FActiveSkin, FStandardSkin) ? FActiveSkin : SkinEngine::UserSkinName);
        else
            FSkinController->setKind(FKind);
        FSkinController->setUseSkins(FUseSkins);
        FKindIndex = FKind;
    } catch (...) {
        failure = std::current_exception();
    }
    // The switch is applied here; the window must paint again whatever happened.
    try {
        FSkinController->endUpdate();
    } catch (...) {
        // The first failure is the one reported; an error from endUpdate must not replace it.
        if (!failure)
            failure = std::current_exception();
    }
    if (window) {
        window->setUpdatesEnabled(true);
        window->repaint();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void LoadSkinSettings(TvbSkinController& controller)
{
    QSettings settings(QStringLiteral("Vebro"), QStringLiteral("Norvika"));
    settings.beginGroup(QLatin1String(kSkinGroup));
    controller.setActiveSkin(settings.value(QStringLiteral("name"), kDefaultSkin).toString());
    controller.setUseSkins(settings.value(QStringLiteral("use"), true).toBool());
    // The number is checked before the cast, so a stored value outside the enumeration becomes
    // lfFlat.
    const int kind = settings.value(QStringLiteral("kind"), 0).toInt();
    controller.setKind(validKind(kind) ? TLookAndFeelKind(kind) : lfFlat);
}

void SaveSkinSettings(const TvbSkinController& controller)
{
    QSettings settings(QStringLiteral("Vebro"), QStringLiteral("Norvika"));
    settings.beginGroup(QLatin1String(kSkinGroup));
    settings.setValue(QStringLiteral("name"), controller.ActiveSkin());
    settings.setValue(QStringLiteral("use"), controller.UseSkins());
    // The kind is stored as its number, so renumbering the enumerators would change the meaning of
    // saved settings.
    settings.setValue(QStringLiteral("kind"), int(controller.Kind()));
}

} // namespace shared
