/*
 * Opens the online support page and leads the user from a version check to a started setup
 * program. Kontrollera asks the update service and, for a newer build, calls VisaNyVersion, which
 * stores the version number in the shared user information and makes the notice visible. A click
 * on the notice arrives through the event filter and starts HamtaNyVersion, which reads that
 * stored number.
 */
#include "NyVersion.h"

#include "Funkp.h"
#include "MakerServices.h"
#include "SetupDownload.h"
#include "Msgdlg.h"
#include "WaitF.h"
#include "core/Settings.h"
#include "vbFunc.h"
#include "vbUpdate.h"
#include "vbnDataM.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QProcess>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

#include <exception>

namespace norvika::main {

namespace {

bool askYes(const QString& text)
{
    return shared::MessageDlg(text, shared::mtConfirmation, shared::mbYesNo, 0) == shared::mrYes;
}

} // namespace

QString HelpServiceUrl()
{
    const auto ini = platform::installationIni();
    return data::ServiceBaseUrl(ini->value(QStringLiteral("system/helphost")).toString(), QStringLiteral("https"));
}

QString SupportPageUrl()
{
    const QString base = HelpServiceUrl();
    // The blank test keeps a missing host from turning into a bare path; bHelpClick relies on the
    // blank result to show its message.
    return base.isEmpty() ? QString() : base + QStringLiteral("/help2018-2/index.html?ctxsupport.htm");
}

TUrlOpener& UrlOpener()
{
    // One opener for the whole program: it is returned by reference, so assigning to UrlOpener()
    // replaces it for later calls.
    static TUrlOpener opener = [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); };
    return opener;
}

void bHelpClick()
{
    const QString url = SupportPageUrl();
    if (url.isEmpty()) {
        data::ShowErrorMsg(data::NotConfiguredMessage(QStringLiteral("Hjälpsidornas adress"), QStringLiteral("helphost")));
        return;
    }
    if (UrlOpener())
        UrlOpener()(url);
}

TNyVersion::TNyVersion(QWidget* mainWindow, data::TUserInformation& userInformation)
    : QObject(mainWindow)
    , m_mainWindow(mainWindow)
    , m_userInformation(userInformation)
{
    bNyVersion = new QToolButton(mainWindow);
    bNyVersion->setObjectName(QStringLiteral("bNyVersion"));
    bNyVersion->setText(QStringLiteral("Ny version"));
    bNyVersion->setToolTip(QStringLiteral("Nyversion"));
    bNyVersion->setStatusTip(QStringLiteral("Det finns en ny version av VEBRO Norvika att hämta"));
    bNyVersion->setIcon(bNyVersion->style()->standardIcon(QStyle::SP_ArrowDown));
    bNyVersion->hide();
    // Clicks are handled in eventFilter rather than through the clicked signal, so the button and
    // the status-bar label share one path.
    bNyVersion->installEventFilter(this);

    CloseMainWindow = [this] {
        if (m_mainWindow)
            m_mainWindow->close();
    };
}

TNyVersion::~TNyVersion() = default;

TVersionVerdict TNyVersion::Kontrollera(const QString& programFile)
{
    m_lastError.clear();
    data::TvbUpdate update;
    update.ProjektNamn = QStringLiteral("Norvika Klient");
    update.UpdateFile = QStringLiteral("NorvikaSetup%d.exe");
    // Returns before CheckForUpdate, so an unset host is reported as EjInstalld and not as a
    // failed request.
    if (update.UpdateHost.isEmpty())
        return TVersionVerdict::EjInstalld;
    const bool answered =
        update.CheckForUpdate(programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile);
    if (!answered) {
        m_lastError = update.LastError();
        return TVersionVerdict::Fel;
    }
    if (!update.FinnsNyVersion())
        return TVersionVerdict::SammaVersion;
    // No status bar is passed here, so this call brings up the button alone; the panel needs a
    // call that names the status bar.
    VisaNyVersion(update.NewVersion());
    return TVersionVerdict::NyVersion;
}

void TNyVersion::VisaNyVersion(int version, QStatusBar* statusBar)
{
    m_userInformation.NyNasVersion = version;
    bNyVersion->show();
    // A repeated call updates the version but adds no second panel. If the panel has been
    // destroyed, the QPointer is null and a new one is made.
    if (statusBar && !StatusPanel) {
        auto* panel = new QLabel(statusBar);
        panel->setObjectName(QStringLiteral("lNyVersion"));
        // The icon follows the font: a height of 16 fills both %1 places and gives a 16 by 16
        // image.
        const int size = statusBar->fontMetrics().height();
        panel->setText(QStringLiteral("<img width=%1 height=%1 src=\":/qt-project.org/styles/commonstyle/images/down-16.png\"> Ny version")
                           .arg(size));
        panel->installEventFilter(this);
        statusBar->insertWidget(1, panel);
        StatusPanel = panel;
    }
}

bool TNyVersion::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the panel may be half destroyed when its last events pass by.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
        && (watched == bNyVersion || watched == StatusPanel.data())) {
        HamtaNyVersion();
        // The press is consumed, so the button never goes down and emits no clicked signal for it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// VisaNyVersion must have stored the version first. The main window is closed only when
// DownloadAndStartSetup returns true; after a refusal or a failure it stays open.
void TNyVersion::HamtaNyVersion()
{
    if (!askYes(QStringLiteral("Hämta en ny version av programmet?")))
        return;
    // The forced update's way: a folder of this user's alone, and the file checked is the file
    // started.
    if (data::DownloadAndStartSetup(m_mainWindow, m_userInformation.NyNasVersion, StartSetup) && CloseMainWindow)
        CloseMainWindow();
}

} // namespace norvika::main
