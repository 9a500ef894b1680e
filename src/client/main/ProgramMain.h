#pragma once

// The body of the main program: the application object, the crash handler, the connectors, then
// the objects that live for the whole run in their fixed order and the message loop.

#include "ProgramStart.h"

namespace app {

// The objects of the run: the main window, the data module (which becomes the program's
// vbnData) and the company and user registry over it. localDataFolder, when given, is where the
// embedded default keeps its databases (the data folder otherwise).
norvika::data::TProgramStart::Parts ProgramParts(const QString& localDataFolder = {});

// What the program registers before its objects are made: the connectors, the settings pages,
// the panels of the main window and the reconcile dialog.
void RegisterProgramParts();

// Runs the program; returns its exit code.
int RunProgram(int& argc, char** argv);

} // namespace app
