#pragma once

// The main program's about box: program, database, Firebird and application-server versions,
// the maker's links, two remote-support tools and hidden doors to the component versions, the
// Internet test and the SQL window. Created and freed by the main window for each showing.

#include "firebird/FbDatabase.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace norvika::data {

class TvbnData;

// A database the SQL window offers in its database menu.
struct TSqlDatabaseEntry {
    QString Caption;
    fb::Target Target;
};

// What the SQL window is opened with: the databases of its menu, the first one checked, and the
// SYSDBA password it connects with (held in memory only).
struct TSqlWindowRequest {
    QList<TSqlDatabaseEntry> Databases;
    QString SysDbaPassword;
};

// Windows the about box opens that live in the libraries above this one; the program sets them.
// A door that is not set opens nothing.
struct TAboutDoors {
    // "Internet Test", shown modally.
    std::function<void(QWidget* owner)> HttpTest;
    // "Online Support": asks for the session code and opens the session page; true when a page
    // was opened.
    std::function<bool(QWidget* owner)> GoToAssist;
    // The SQL window, shown modally; true when it was closed with its close command.
    std::function<bool(QWidget* owner, const TSqlWindowRequest& request)> SqlWindow;
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // data: the session's data module (versions, SYSDBA check, SQL right); may be nullptr.
    explicit TAboutForm(QWidget* owner, TvbnData* data, TAboutDoors doors = {});
    ~TAboutForm() override;

    // Header
    QLabel* lProgram = nullptr;     // double click: Internet test
    QLabel* imgLogo = nullptr;      // double click: component versions
    QLabel* imgFirebird = nullptr;  // double click: the SQL door
    QLabel* lNAS = nullptr;
    QToolButton* bSupport = nullptr;
    QAction* aGoToAssist = nullptr;
    QAction* aTeamViewer = nullptr;
    QLineEdit* ePassword = nullptr; // hidden until the SQL door is knocked on
    QPushButton* bSQL = nullptr;    // hidden likewise
    // Versions
    QLabel* lVerProgram = nullptr;
    QLabel* lVerDatabas = nullptr;
    QLabel* lVerFirebird = nullptr;
    QLabel* lVerServer = nullptr;
    // Footer
    QLabel* lMaker = nullptr;
    QLabel* imgSocial = nullptr;
    QPushButton* bOk = nullptr;

    TAboutDoors Doors;
    // Where the remote-support program is saved; blank: the user's download folder.
    QString DownloadFolder;
    // Starts a checked program; by default without a shell, detached.
    std::function<bool(const QString& program)> StartProgram;
    // Opens an address in the browser; by default the desktop's browser.
    std::function<bool(const QUrl& url)> OpenUrl;

    // Reads the versions into the group "Versioner"; a version that cannot be read stays blank.
    void LoadVersions();

    void lProgramDblClick();
    void imgLogoDblClick();
    void imgFirebirdDblClick();
    // Opens the SQL window when the typed access code matches the installation's or the
    // session already holds the SQL right, and the SYSDBA password is given.
    void bSQLClick();
    void GoToAssistClick();
    // Downloads the remote-support program and starts it once its signature checks out.
    // Throws shared::EmyException when it cannot be fetched.
    void TeamViewerClick();
    void lMakerClick();
    void imgSocialClick();

    // Installation settings (norvika.ini, section system), blank when not set.
    static QString SqlAccessCode();          // sqlaccesscode: blank keeps the SQL door shut
    static QString MakerWebUrl();            // webhost (MakerServices): the maker's web site, also the download host
    static QString SocialPageUrl();          // socialpage
    // remotesupportfile: the remote-support program's file name on the web host, reduced to a
    // plain file name; "NorvikaSupport" when not set.
    static QString RemoteSupportFileName();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openSqlWindow();
    void openLink(const QString& url, const QString& service, const QString& key);

    TvbnData* m_data = nullptr;
};

} // namespace norvika::data
