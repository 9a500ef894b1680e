// A second program on a data folder, for the tests of where the engine's runtime files go: it
// prepares the engine's environment for the folder it is given, as every program does at its
// start, and prints what the engine was pointed at:
//   FIREBIRD <root>
//   FIREBIRD_LOCK <lock folder>
// or FEL <text> when that failed.
//   FbEnvHelper <data folder>
#include "firebird/FbDatabase.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    try {
        fb::prepareEnvironment(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::printf("FEL %s\n", e.what());
        return 1;
    }
    std::printf("FIREBIRD %s\nFIREBIRD_LOCK %s\n", qgetenv("FIREBIRD").constData(), qgetenv("FIREBIRD_LOCK").constData());
    return 0;
}
