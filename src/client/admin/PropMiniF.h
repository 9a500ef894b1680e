#pragma once

// The small settings dialog "Inställningar" for users without the Administrator right: the
// company's accounting-system connection in a reduced form and the user's own preferences
// (folders, distribution on save, coding placement, object drop-down, PDF resolution, appearance,
// simplified entry, password). OK saves them together as one unit of work.

#include "PropConfigFrame.h"
#include "db/ClientDataSet.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace norvika::admin {

class TPropMiniForm : public QDialog {
    Q_OBJECT
public:
    TPropMiniForm(QWidget* owner, data::TvbnData* data, shared::TvbSkinController* skins);
    ~TPropMiniForm() override;

    db::ClientDataSet cdsData;
    bool isLoading = false;
    data::TFramePropGrund* ErpFrame = nullptr;

    QWidget* pnlErp = nullptr;
    QLineEdit* eBildPath = nullptr;
    QToolButton* bBildPath = nullptr;
    QLineEdit* eTolkPath = nullptr;
    QToolButton* bTolkPath = nullptr;
    QCheckBox* cbDistDirekt = nullptr;       // "Distribuera vid spara"
    QButtonGroup* rgKontering = nullptr;     // 0 "Vänster", 1 "Höger"
    QCheckBox* cbComboBox = nullptr;         // "Rullist för objekt"
    QButtonGroup* rgPdfResolution = nullptr; // ids 96, 200, 300
    QCheckBox* cbUseSkins = nullptr;         // "Enkelt"
    QComboBox* cbSkin = nullptr;
    QComboBox* cbLook = nullptr;
    QCheckBox* cbEnkelInmatning = nullptr;
    QPushButton* bPassword = nullptr;        // "&Lösenord..."
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;

    // Opens a folder dialog at the given folder; the chosen one, or blank.
    std::function<QString(QWidget* owner, const QString& start)> BrowseFolder;

    // A folder typed or chosen for "bildpath" or "tolkpath": blank, or an existing folder (stored
    // with a trailing delimiter); otherwise "Sökvägen %s är felaktig!" is thrown.
    void SetFolder(const QString& field, const QString& folder);
    // OK: every preference stored for the signed-in user in one unit of work, then this machine's.
    void Save();
    // Cancel: the appearance of the time the dialog was shown.
    void RestoreAppearance();
    void ChooseSkin(int index);
    void ChooseLook(int index);
    void SetUseSkins(bool useSkins);
    const TAktuellt& Aktuellt() const { return m_aktuellt; }

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void done(int result) override;

private:
    void load();
    // The connector page as a user without the Administrator right may see it.
    void reduceErpFrame();
    void showRecord();
    void setField(const QString& name, const QVariant& value);
    void browse(const QString& field);
    void changePassword();

    data::TvbnData* m_data = nullptr;
    shared::TvbSkinController* m_skins = nullptr;
    TAktuellt m_aktuellt;
    bool m_shown = false;
};

} // namespace norvika::admin
