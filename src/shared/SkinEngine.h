#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

namespace shared {

// The plain looks used when skins are off, in the order their indexes are stored.
enum TLookAndFeelKind { lfFlat, lfStandard, lfUltraFlat, lfOffice11 };

// One skin offered by a skin file.
struct SkinFileEntry {
    QString name;
    QString displayName;
};

// The skin file (norvika.skinres) is a ZIP archive holding
//   skins.json   {"skins": [{"name": ..., "displayName": ..., "style": ..., "styleSheet": ...}, ...]}
//   *.qss        one Qt style sheet per skin, named by its "styleSheet" entry
// "style" names the Qt widget style the sheet is drawn on ("Fusion" when left out); the optional
// "contentColor" ("#rrggbb") is the colour of work areas that are painted rather than styled, such
// as the page view behind a page.
// Lists the skins of a skin file in the file's order; raises an expected failure when the
// file cannot be read as a skin file.
QList<SkinFileEntry> ReadSkinFileList(const QString& fileName);

// Paints the whole program: either a skin (the built-in one, or the user skin loaded from a
// skin file) or, with skins off, one of the plain looks. Changes apply at once, or once at the
// end of an update bracket. The skin controller of the programs drives it.
class SkinEngine : public QObject {
    Q_OBJECT
public:
    // The name under which the skin last loaded from a skin file is chosen.
    static const QString UserSkinName;
    // The built-in skin.
    static const QString StandardSkinName;

    explicit SkinEngine(QObject* parent = nullptr);

    QString skinName() const { return m_skinName; }
    void setSkinName(const QString& name);
    TLookAndFeelKind kind() const { return m_kind; }
    void setKind(TLookAndFeelKind kind);
    bool useSkins() const { return m_useSkins; }
    void setUseSkins(bool use);

    void beginUpdate();
    // Applies what changed inside the outermost bracket.
    void endUpdate();

    // Loads a skin of the file as the user skin; false when the file, the skin, its style sheet
    // or its widget style is missing (the previous user skin stays).
    bool loadUserSkin(const QString& fileName, const QString& skinName);
    // The name the current user skin had in its file; empty before any was loaded.
    QString userSkin() const { return m_userSkin; }
    // The content colour of the skin now shown; invalid with skins off, with the built-in skin or
    // when the skin names none.
    QColor contentColor() const;

protected:
    // Sets the widget style and the style sheet of the whole program.
    virtual void applyLook(const QString& styleName, const QString& styleSheet);

private:
    void changed();

    QString m_skinName;
    TLookAndFeelKind m_kind = lfFlat;
    bool m_useSkins = true;
    int m_updateDepth = 0;
    bool m_pending = false;
    QString m_userSkin;
    QString m_userStyle;
    QString m_userSheet;
    QColor m_userContentColor;
    QString m_appliedStyle;
    QString m_appliedSheet;
    bool m_applied = false;
};

} // namespace shared
