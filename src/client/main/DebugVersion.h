#pragma once

// The developers' switches of the main program. They exist only in a build configured with
// NORVIKA_DEVELOPER; in every other build they are off whatever lies in the program folder, so
// that a file dropped beside an installed program can never change what it does.
//
// In a developer build:
// - the marker file "norvika.developer" in the program folder turns DebugVersion on for the run
//   (report designer and e-mail buttons, schema update without exclusive use, script.sql);
// - the folder "demoscan" in the program folder turns on the screen-size menu and the
//   user-switch menu of the status bar.

#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QWidget;

namespace norvika::main {

// True in a build made with the developer option.
constexpr bool DeveloperBuild()
{
#ifdef NORVIKA_DEVELOPER
    return true;
#else
    return false;
#endif
}

inline constexpr const char* kDeveloperMarkerFile = "norvika.developer";
inline constexpr const char* kDemoScanFolder = "demoscan";

// TMainForm::DebugVersion at start; programDir blank: the program's folder.
bool ReadDebugVersion(const QString& programDir = QString());
// Whether the "demoscan" switches are on (at start and after each company set-up).
bool DemoScanActive(const QString& programDir = QString());

// The screen sizes of the navigation column's popup menu in demoscan mode.
const QStringList& ScreenSizeCaptions();
// Fills menu with the screen-size entries; each sized entry sets window to the normal state and
// its client area to the two numbers of the caption. "Test" does nothing.
void BuildScreenSizeMenu(QMenu& menu, QWidget* window);

// The status bar's popup in demoscan mode: "Report Builder", a separator, one entry per user id.
struct TUserSwitchMenu {
    std::function<void()> ReportBuilder;           // opens the report designer modally
    std::function<void(const QString& userId)> SwitchUser; // see SwitchDeveloperUser
};
void BuildUserSwitchMenu(QMenu& menu, const QStringList& userIds, const TUserSwitchMenu& handlers);

// Makes userId the session user after asking for its password (hidden field).
// checkUser: the server's CheckUser; a non-blank answer is shown as an error and nothing changes.
// becomeUser: sets the session user, reads the rights again, updates the status bar, frees the
// list forms and sets the company up again. Returns whether the switch was made.
struct TUserSwitch {
    std::function<bool(const QString& userId, QString& password)> AskPassword; // default: a modal prompt
    std::function<QString(const QString& userId, const QString& password)> CheckUser;
    std::function<void(const QString& userId)> BecomeUser;
};
bool SwitchDeveloperUser(const QString& userId, const TUserSwitch& steps, QWidget* parent = nullptr);

} // namespace norvika::main
