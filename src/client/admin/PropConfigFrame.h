#pragma once

// The page "Egenskaper" of the settings window, also embedded in the new-company wizard: the
// company's rules for registering and approving invoices (default approvers, automatic approval,
// VAT rate, date check, currency, reference field, selection by cost object, QR reading, PDF
// rendering), a few settings of the signed-in user (coding panel placement, object drop-down, PDF
// resolution, image folder), and the appearance and simplified entry kept on this machine.
//
// The page edits one record of cdsData; the controls write their field at once, which puts the
// record into edit and so starts the page's edit state.

#include "PropGrundFrame.h"
#include "db/ClientDataSet.h"

#include <QString>

#include <functional>
#include <utility>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace shared {
class TvbSkinController;
}

namespace norvika::invoice {
class TSelectUsersForm;
}

namespace norvika::admin {

// The group "Sökväg till databas": the company database the session uses, and the database
// server and port it is reached through (or that it is opened directly on this machine).
std::pair<QString, QString> DatabaseLocationTexts(data::TvbnData& data);

// The appearance in force when the page was initialised, restored by a cancel.
struct TAktuellt {
    bool UseSkin = false;
    QString SkinName;
    int Kind = 0;
};

class TFramePropConfig : public data::TFramePropGrund {
    Q_OBJECT
public:
    // data: the data module whose company the page edits (nullptr: the session's).
    explicit TFramePropConfig(QWidget* owner = nullptr, data::TvbnData* data = nullptr);
    ~TFramePropConfig() override;

    // The main window's appearance; nullptr: the appearance controls change nothing.
    shared::TvbSkinController* SkinController = nullptr;
    // Opens a folder dialog at the given folder; the chosen one, or blank when cancelled.
    std::function<QString(QWidget* owner, const QString& start)> BrowseFolder;
    // Opens an address in the default browser.
    std::function<bool(const QString& url)> OpenUrl;

    db::ClientDataSet cdsData;

    QLineEdit* eAttest1 = nullptr;          // "Godkänna:"
    QToolButton* bAttest1 = nullptr;
    QLineEdit* eAttest2 = nullptr;          // "Attestera:"
    QToolButton* bAttest2 = nullptr;
    QCheckBox* cbAutoattest = nullptr;      // "Automatisk attest"
    QDoubleSpinBox* eMoms = nullptr;        // "Momssats:"
    QSpinBox* eDagMinus = nullptr;          // "Datumkontroll:"
    QSpinBox* eDagAdd = nullptr;
    QCheckBox* cbValuta = nullptr;          // "Använd valuta"
    QCheckBox* cbComboBox = nullptr;        // "Rullist för objekt"
    QCheckBox* cbObjekt1Urval = nullptr;
    QCheckBox* cbObjekt2Urval = nullptr;
    QLineEdit* eRefLabel = nullptr;         // "Benämning:"
    QCheckBox* cbRefVisible = nullptr;      // "Synligt:"
    QButtonGroup* rgPdfResolution = nullptr; // ids 96, 200, 300
    QCheckBox* cbExternalRender = nullptr;  // "Förfinad pdf-rendering"
    QCheckBox* cbQRCode = nullptr;          // "Tolka QR Code"
    QButtonGroup* rgKontering = nullptr;    // 0 "Vänster", 1 "Höger"
    QGroupBox* gbBildfiler = nullptr;
    QLineEdit* eBildPath = nullptr;         // "Sökväg:"
    QToolButton* bBildPath = nullptr;
    QCheckBox* cbEnkelInmatning = nullptr;  // "Förenklad inmatning av användare"
    QLabel* lHelp = nullptr;                // "[?]"
    QCheckBox* cbUseSkins = nullptr;        // "Enkelt": checked = skins off
    QComboBox* cbSkin = nullptr;
    QComboBox* cbLook = nullptr;
    QGroupBox* gbDatabas = nullptr;         // "Sökväg till databas"
    QLabel* lDatabas = nullptr;
    QLabel* lPort = nullptr;
    QPushButton* bRensa = nullptr;          // "&Rensa", hidden

    // The approver picker of both approver fields.
    invoice::TSelectUsersForm* frmSelectUsers = nullptr;
    // In the new-company wizard the approvers come from the wizard's user list, not from the
    // company's users: AttestPicker offers them (true with the choice in value), AttestCheck
    // refuses a typed id that is not among them by throwing. Unset: the company's users.
    std::function<bool(int level, QString& value)> AttestPicker;
    std::function<void(const QString& value)> AttestCheck;

    void Initiera() override;
    void Ladda() override;
    bool Spara() override;
    void Avbryt() override;

    // The approver fields (level 1 "Godkänna:", 2 "Attestera:"). PopupAttest fills the picker,
    // CloseUpAttest takes its answer when modalResult is Accepted.
    void PopupAttest(int level);
    void CloseUpAttest(int level, int modalResult);
    // A typed or picked approver list: checked with CheckUsers, whose message a failure throws;
    // the field then keeps its value.
    void SetAttest(int level, const QString& value);
    // The image folder: an existing folder is taken with a trailing delimiter; another one
    // throws "Felaktigt val" and changes nothing.
    void SetBildPath(const QString& folder);
    // The skin list (0 "Standard") and the look list, applied live.
    void ChooseSkin(int index);
    void ChooseLook(int index);
    void SetUseSkins(bool useSkins);
    // The help page of the "[?]" link; blank when no help address is set.
    static QString HelpUrl();

    const TAktuellt& Aktuellt() const { return m_aktuellt; }

private:
    void buildControls();
    void createDataSet();
    void newRecordDefaults();
    void showRecord();
    void beginEdit();
    void setField(const QString& name, const QVariant& value);
    void updateUrval();
    void showSkinLists();
    void pickAttest(int level);
    void browseBildPath();

    TAktuellt m_aktuellt;
};

// Registers this page as "TFramePropConfig"; skins: the main window's appearance, read when a
// page is created (may give nullptr).
void RegisterPropConfig(std::function<shared::TvbSkinController*()> skins);

} // namespace norvika::admin
