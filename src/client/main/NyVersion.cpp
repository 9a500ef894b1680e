#include "NyVersion.h"

#include "Funkp.h"
#include "MakerServices.h"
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
    return base.isEmpty() ? QString() : base + QStringLiteral("/help2018-2/index.html?ctxsupport.htm");
}

TUrlOpener& UrlOpener()
{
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
    bNyVersion->installEventFilter(this);

    StartSetup = [](const QString& setupFile) {
        QFile::setPermissions(setupFile, QFile::permissions(setupFile) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        return QProcess::startDetached(setupFile, {});
    };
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
    VisaNyVersion(update.NewVersion());
    return TVersionVerdict::NyVersion;
}

void TNyVersion::VisaNyVersion(int version, QStatusBar* statusBar)
{
    m_userInformation.NyNasVersion = version;
    bNyVersion->show();
    if (statusBar && !StatusPanel) {
        auto* panel = new QLabel(statusBar);
        panel->setObjectName(QStringLiteral("lNyVersion"));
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
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QString TNyVersion::TargetFile()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("NorvikaSetup.exe"));
}

void TNyVersion::removePackage(const QString& file)
{
    QFile::remove(file);
    QFile::remove(data::TvbUpdate::SignatureFileOf(file));
}

void TNyVersion::HamtaNyVersion()
{
    if (!askYes(QStringLiteral("Hämta en ny version av programmet?")))
        return;

    data::TWaitForm progress(m_mainWindow);
    data::TvbUpdate update;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QString target = TargetFile();
    update.NyURL = QStringLiteral("/nyversion/NorvikaSetup%1.exe").arg(m_userInformation.NyNasVersion);
    update.SparaFil = target;
    removePackage(target);

    progress.SetMeddelande(QStringLiteral("Hämtar uppdatering"));
    update.ProgressBar = progress.ProgressBar;
    progress.show();
    QCoreApplication::processEvents();
    try {
        update.GetUpdate();
    } catch (const std::exception& e) {
        // The message box must not sit behind the hourglass.
        QGuiApplication::restoreOverrideCursor();
        data::ShowErrorMsg(shared::MessageOf(e));
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    progress.hide();
    QGuiApplication::restoreOverrideCursor();

    if (!QFile::exists(target))
        return;
    // Checked again right before it may run: the file lay in a folder others can write to.
    if (!data::TvbUpdate::VerifyPackage(target).valid) {
        removePackage(target);
        data::ShowErrorMsg(QStringLiteral("Det hämtade installationsprogrammet kunde inte verifieras och har tagits bort."));
        return;
    }
    if (!askYes(QStringLiteral("Installera uppdateringen?"))) {
        removePackage(target);
        return;
    }
    if (StartSetup && StartSetup(target)) {
        if (CloseMainWindow)
            CloseMainWindow();
    } else {
        data::ShowErrorMsg(QStringLiteral("Installationsprogrammet kunde inte startas."));
    }
}

} // namespace norvika::main
