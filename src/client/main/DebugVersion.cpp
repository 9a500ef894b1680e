/*
 * Gates the developer switches and fills the two developer menus. The two probes look in the
 * program folder for a marker file and a marker folder, but answer false without touching the disk
 * unless DeveloperBuild() is true. The menu builders empty the given menu and refill it, so they
 * can be run again on the same one. SwitchDeveloperUser runs the caller's steps in a fixed order,
 * password, check, change, and stops at the first that refuses.
 */
#include "DebugVersion.h"

#include "Funkp.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

namespace norvika::main {

namespace {

QString folderOf(const QString& programDir)
{
    return programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
}

} // namespace

bool ReadDebugVersion(const QString& programDir)
{
    if constexpr (!DeveloperBuild())
        return false;
    // isFile() means that a folder of this name does not turn the switch on; DemoScanActive asks
    // the reverse with isDir().
    return QFileInfo(QDir(folderOf(programDir)).filePath(QString::fromLatin1(kDeveloperMarkerFile))).isFile();
}

bool DemoScanActive(const QString& programDir)
{
    if constexpr (!DeveloperBuild())
        return false;
    return QFileInfo(QDir(folderOf(programDir)).filePath(QString::fromLatin1(kDemoScanFolder))).isDir();
}

const QStringList& ScreenSizeCaptions()
{
    static const QStringList captions{
        QStringLiteral("1024*768"),  QStringLiteral("1280*720"),  QStringLiteral("1280*768"),
        QStringLiteral("1280*800"),  QStringLiteral("1280*1024"), QStringLiteral("1400*150"),
        QStringLiteral("1440*900"),  QStringLiteral("1600*1200"), QStringLiteral("1920*1080"),
        QStringLiteral("1920*1200"), QStringLiteral("Test"),
    };
    return captions;
}

void BuildScreenSizeMenu(QMenu& menu, QWidget* window)
{
    menu.clear();
    for (const QString& caption : ScreenSizeCaptions()) {
        QAction* action = menu.addAction(caption);
        const QStringList parts = caption.split(QLatin1Char('*'));
        // "1280*720" splits into two parts and gives 1280 and 720; "Test" gives one part, so its
        // entry stays without a connection.
        if (parts.size() != 2 || !window)
            continue;
        const int w = parts[0].toInt();
        const int h = parts[1].toInt();
        // With window as the context object, Qt drops the connection when the window is destroyed,
        // so the captured pointer is not used after that.
        QObject::connect(action, &QAction::triggered, window, [window, w, h] {
            window->setWindowState(window->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
            window->resize(w, h);
        });
    }
}

void BuildUserSwitchMenu(QMenu& menu, const QStringList& userIds, const TUserSwitchMenu& handlers)
{
    menu.clear();
    QAction* report = menu.addAction(QStringLiteral("Report Builder"));
    if (handlers.ReportBuilder)
        QObject::connect(report, &QAction::triggered, &menu, handlers.ReportBuilder);
    menu.addSeparator();
    for (const QString& userId : userIds) {
        QAction* action = menu.addAction(userId);
        // The handler and the id are captured by value, because the entry can be clicked long
        // after handlers and userIds are gone.
        if (handlers.SwitchUser)
            QObject::connect(action, &QAction::triggered, &menu, [switchUser = handlers.SwitchUser, userId] { switchUser(userId); });
    }
}

bool SwitchDeveloperUser(const QString& userId, const TUserSwitch& steps, QWidget* parent)
{
    QString password;
    if (steps.AskPassword) {
        if (!steps.AskPassword(userId, password))
            return false;
    } else {
        bool ok = false;
        password = QInputDialog::getText(parent, QStringLiteral("Lösenord"), QStringLiteral("Lösenord för %1:").arg(userId),
                                         QLineEdit::Password, QString(), &ok);
        if (!ok)
            return false;
    }
    if (!steps.CheckUser)
        return false;
    const QString answer = steps.CheckUser(userId, password);
    // An answer of only spaces counts as accepted; otherwise the text is shown untrimmed and
    // BecomeUser is not reached.
    if (!answer.trimmed().isEmpty()) {
        data::ShowErrorMsg(answer);
        return false;
    }
    if (steps.BecomeUser)
        steps.BecomeUser(userId);
    return true;
}

} // namespace norvika::main
