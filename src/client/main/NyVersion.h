#pragma once

// Small services of the main window: the support page of the online help, and the notice,
// download and start of a newer setup program when the update service has one.
//
// The main window owns one TNyVersion; it places bNyVersion in its navigation column, calls
// Kontrollera after the login's version check and VisaNyVersion shows the button and a
// "Ny version" panel on the status bar. A left click on either runs HamtaNyVersion.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QStatusBar;
class QToolButton;
class QWidget;

#include "SetupDownload.h"

namespace norvika::data {
struct TUserInformation;
}

namespace norvika::main {

// `helphost` (norvika.ini, section [system]): base address of the maker's online help; HTTPS when
// no scheme is given. Blank when not configured.
QString HelpServiceUrl();
// The support page on the help site; blank when the help host is not configured.
QString SupportPageUrl();

// Opens a web page in the default browser. The program's is QDesktopServices; tests set their own.
using TUrlOpener = std::function<bool(const QString& url)>;
TUrlOpener& UrlOpener();

// Opens the support page; with no help host set, tells the user so and opens nothing.
void bHelpClick();

enum class TVersionVerdict {
    NyVersion,    // the service has a newer build
    SammaVersion, // the installed build is the newest
    EjInstalld,   // no update host set: nothing was asked
    Fel,          // the service did not answer with a build number
};

class TNyVersion : public QObject {
    Q_OBJECT
public:
    // mainWindow: owner of the button and of the windows of the download.
    TNyVersion(QWidget* mainWindow, data::TUserInformation& userInformation);
    ~TNyVersion() override;

    // The navigation column's button (hidden until a new version is known).
    QToolButton* bNyVersion = nullptr;
    // The status-bar panel, created by VisaNyVersion.
    QPointer<QLabel> StatusPanel;

    // Asks the update service for the newest build of programFile (blank: this program) and
    // shows the notice when it is newer.
    TVersionVerdict Kontrollera(const QString& programFile = QString());
    // Why the last Kontrollera failed (Swedish), empty otherwise.
    QString LastError() const { return m_lastError; }

    // Stores the new version, shows the button and inserts the status-bar panel at position 1.
    void VisaNyVersion(int version, QStatusBar* statusBar = nullptr);

    // Asks, then downloads the signed setup program of UserInformation.NyNasVersion and starts
    // it as the forced update does (data::DownloadAndStartSetup), closing the main window once it
    // runs.
    void HamtaNyVersion();

    // Starts the verified setup program; empty: the program's own way (detached). Tests set their own.
    data::TSetupStarter StartSetup;
    // Closes the main window after the setup program started.
    std::function<void()> CloseMainWindow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:

    QWidget* m_mainWindow;
    data::TUserInformation& m_userInformation;
    QString m_lastError;
};

} // namespace norvika::main
