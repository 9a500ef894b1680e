#pragma once

#include "SkinEngine.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace shared {

// Chooses the look of the whole program: a skin (the built-in standard skin, or one from the
// program's skin file) or, with skins off, a plain look-and-feel kind. It adds to the skin
// engine the list of skins a skin file offers, the fallback to the standard skin, and a switch
// without flicker. The main window owns the one instance; the settings pages change the look
// through it.
class TvbSkinController : public QObject {
    Q_OBJECT
public:
    explicit TvbSkinController(QObject* owner = nullptr);

    // Setting it reads the file's skin list; a file that does not exist leaves FileName as it
    // was and both lists empty, without a message.
    QString FileName() const { return FFileName; }
    void setFileName(const QString& value);
    const QStringList& SkinNames() const { return FSkinNames; }
    const QStringList& SkinDisplayNames() const { return FSkinDisplayNames; }

    // A name the skin file cannot give falls back to the standard skin.
    QString ActiveSkin() const { return FActiveSkin; }
    void setActiveSkin(const QString& value);
    // Position of ActiveSkin in SkinNames, -1 when absent; an index out of range chooses the
    // standard skin.
    int SkinIndex() const;
    void setSkinIndex(int value);

    SkinEngine* SkinController() const { return FSkinController; }
    void setSkinController(SkinEngine* value);

    // The main window, repainted after a switch; nullptr for none.
    QWidget* WindowHandle() const { return FWindowHandle; }
    void setWindowHandle(QWidget* value) { FWindowHandle = value; }

    // Applied by Activate.
    bool UseSkins() const { return FUseSkins; }
    void setUseSkins(bool value) { FUseSkins = value; }

    // Applied to the engine at once.
    TLookAndFeelKind Kind() const { return FKind; }
    void setKind(TLookAndFeelKind value);
    // Setting it chooses the kind and switches skins off; reading it gives the kind of the last
    // Activate.
    int KindIndex() const { return FKindIndex; }
    void setKindIndex(int value);

    // Applies skin use, skin and kind to the whole program with the main window's painting held
    // back meanwhile.
    void Activate();

    // The standard skin (the engine's skin when it was attached).
    QString StandardSkin() const { return FStandardSkin; }

private:
    QString FFileName;
    QStringList FSkinNames;
    QStringList FSkinDisplayNames;
    QString FActiveSkin;
    QPointer<SkinEngine> FSkinController;
    QPointer<QWidget> FWindowHandle;
    bool FUseSkins = false;
    TLookAndFeelKind FKind = lfFlat;
    int FKindIndex = lfFlat;
    QString FStandardSkin;
    TLookAndFeelKind FStandardKind = lfFlat;
};

// The user's skin choice on this machine: registry config\skin, values name, use and kind.
void LoadSkinSettings(TvbSkinController& controller);
void SaveSkinSettings(const TvbSkinController& controller);

} // namespace shared
