#pragma once

// The login dialog that starts the session. The main window embeds it (it is a plain widget, not
// a window of its own); its OK logs in through the data module and then hands over to the main
// window, its cancel closes the main window. The rules of the dialog (what is remembered, what
// OK does) live in TLoginLogic so that tests drive them without a window.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QFont;
class QPixmap;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSettings;

namespace norvika::data {

class TvbnData;
struct TUserInformation;

// What the login dialog shows and what the user typed into it.
struct TLoginValues {
    QString User;
    QString Password;           // plain, only ever in memory
    QString Host;               // "host" or "host:port"; blank: the embedded default
    QStringList HostLookup;     // earlier hosts, sorted
    bool SaveUser = true;       // "S&para användare"
    QString FtgGuid;            // the company the server login asks for
};

// The login values of the registry section `config` and the steps of OK.
class TLoginLogic {
public:
    // norvika.ini [system] savelogin (default true): whether the save-user check box is offered.
    static bool SaveLoginOffered();

    // The values the dialog opens with. The stored password is decoded; one that cannot be
    // decoded (edited by hand, written under another key) is left out rather than failing the
    // start; where the installation does not offer saving the login, a stored password is neither
    // read nor kept.
    // The host and its list are read only when the host edit is shown.
    static TLoginValues Read(bool hostVisible);

    // What OK writes for an ordinary user: with the save-user check box checked the user, the
    // encoded password and (host edit shown) the host; unchecked, the stored password is removed
    // so that no password outlives the user's choice. Always `saveuser` and the host list with
    // the typed host added. Nothing at all for SYSDBA. Where the installation does not offer the
    // check box (savelogin=false), the user, the host and the host list only, and a stored
    // password is removed.
    static void Remember(const TLoginValues& typed, bool hostVisible);

    // "Radera inloggning": removes the user, the password and (host edit shown) the host.
    static void Forget(bool hostVisible);

    // The host list with host added when it is new (compared without regard to case), sorted.
    static QStringList AddHost(const QStringList& hosts, const QString& host);

    // OK is offered once a user name is typed.
    static bool OkEnabled(const QString& user);

    static bool IsSysDba(const QString& user);

    // The session GUID, made once per run after the first successful login.
    static void EnsureSessionGuid(TUserInformation& info, bool connected);

    // OK: the typed user and password into the session, LoginNAS with the host, then the session
    // GUID and the registry (SYSDBA: its password becomes the session's SYSDBA password and
    // nothing is written). Returns whether the session is open; on false the caller keeps its
    // values. Failures inside LoginNAS pass on unchanged.
    static bool Login(TvbnData& data, const TLoginValues& typed, bool hostVisible);
};

// The login dialog, `frmLogin` of the main window.
class TLoginForm : public QWidget {
    Q_OBJECT
public:
    explicit TLoginForm(TvbnData& data, QWidget* owner = nullptr);

    QLabel* lVersion = nullptr;
    QLabel* lNAS = nullptr;          // the badge
    QLabel* lProdukt = nullptr;      // "Norvika"
    QLabel* lVebro = nullptr;        // the maker's name, a link to its web site
    QLabel* iLogo = nullptr;         // the maker's logo: popup menu, double-click opens the server settings
    QLabel* iFacebook = nullptr;
    QLabel* lHost = nullptr;
    QComboBox* eHost = nullptr;      // editable, earlier hosts in its list
    QLineEdit* eUser = nullptr;
    QLineEdit* ePassword = nullptr;
    QCheckBox* cbSpara = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;
    QMenu* pmLogo = nullptr;         // "Radera inloggning"

    // The company GUID read from the registry.
    QString FtgGuid;

    // The main window's InitieraProgrammet, called after a successful login.
    std::function<void()> OnLoggedIn;
    // Closes the main window ("&Avbryt").
    std::function<void()> OnCancel;
    // Opens the server-settings dialog modally with host, user and password (a double-click on
    // the logo). The dialog lives in the administration, above this library.
    std::function<void(const QString& host, const QString& user, const QString& password)> OnServerSettings;

    // The values of the edits.
    TLoginValues Typed() const;

    // Reads the remembered values into the edits and places the focus (the dialog's show).
    void FormShow();
    // OK. Returns whether the login succeeded; failures pass on to the global error handling.
    bool bOkClick();
    void bAvbrytClick();
    // "Radera inloggning".
    void RaderaInloggningClick();

    bool HostVisible() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOk();
    // Opens the address in the browser, or says which setting (key) is missing.
    void openLink(const QString& address, const QString& key, const QString& service);

    TvbnData& m_data;
    bool m_shown = false;
};

// User-name edits show and hold upper case, as the user ids are.
void SetUpperCase(QLineEdit* edit);

// The maker's logo (the name on its coloured plate, twice the text size of base) and the
// social-media mark (a square of side pixels), drawn for the login dialog.
QPixmap MakerLogo(const QFont& base, qreal ratio);
QPixmap SocialMark(int side, qreal ratio);

// Registers the company chooser and the SYSDBA prompt with the data module; owner is the window
// they are centred on (the main window).
void InstallSessionDialogs(TvbnData& data, QWidget* owner);

} // namespace norvika::data
