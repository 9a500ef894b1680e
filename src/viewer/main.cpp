// NorvikaViewer: shows one supplier invoice (its pages, note, approvals and notes) beside the
// main program, started from a link file or with the accounting program's arguments.
#include "ViewerProgram.h"

int main(int argc, char** argv)
{
    return norvika::viewer::RunViewer(argc, argv);
}
