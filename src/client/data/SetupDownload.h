#pragma once

// The one way a newer setup program is fetched and started, for the main window's "Ny version"
// and for the update the compatibility check forces alike.
//
// The setup program is downloaded with its signature into a new folder of this user's alone, so
// no other local user can put a file there first or swap it later; a download that fails ends
// the run. The file is then opened once, and that open file is the one whose signature is
// checked and the one started: what its name points at in between plays no part.

#include <QString>

#include <functional>

class QWidget;

namespace norvika::data {

// Starts program (a path that names the checked open file) with folder as its working folder;
// true when it started. The program's own runs it detached; tests set their own.
using TSetupStarter = std::function<bool(const QString& program, const QString& folder)>;

// Downloads build version's setup program ("/nyversion/NorvikaSetup<version>.exe" of the update
// service) and, when its signature checks out and the user answers Yes to "Installera
// uppdateringen?", starts it. Every failure is told in an error box; nothing is kept of a
// download that is not started. True when the setup program started (the caller then closes its
// main window). owner: the parent of the progress window.
bool DownloadAndStartSetup(QWidget* owner, int version, const TSetupStarter& start = {});

} // namespace norvika::data
