#pragma once

// The start-up of the main program: the single-instance guard (which waits up to a second for a
// closing instance), then the objects that live for the whole run, created in a fixed order, and
// the message loop. The program's Swedish formats and texts (shared::SwedishUi) are set up by the
// caller before, as soon as the application object exists.
// The objects come from factories so that the program's main() supplies the real ones and a
// test supplies stand-ins.

#include "CheckPrevious.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace norvika::data {

class TProgramStart {
public:
    // Each factory returns a new object without parent; the program start owns it and frees it
    // after the message loop, last created first. An empty factory is skipped.
    using Factory = std::function<std::unique_ptr<QObject>()>;
    struct Parts {
        Factory MainForm;        // the main window (a QWidget); its creation may not use vbnData
        Factory vbnData;         // the data module
        Factory vbnLicenser;     // the company and user registry
        Factory Cache;
        Factory rbPrintPreview;  // the report preview window
        Factory PopupForm;       // the lookup popup
    };
    struct Options {
        // How long a start waits for a running instance of this program file to end before it is
        // refused. A start with no other instance running enters at once: the wait exists only so
        // that a restart made while the old instance is still closing is not turned away.
        int instanceWaitMs = 1000;
        int MaxInstances = 1;
        QString title = QStringLiteral("Vebro Norvika");
    };

    explicit TProgramStart(Parts parts);
    TProgramStart(Parts parts, Options options);
    ~TProgramStart();
    TProgramStart(const TProgramStart&) = delete;
    TProgramStart& operator=(const TProgramStart&) = delete;

    // Runs the program body and returns the exit code. A refused start (another instance runs
    // for this program file and session) returns 0 at once, creating nothing and showing nothing.
    // The message loop is QApplication::exec unless given; the main window is shown once it runs.
    int Run(const std::function<int()>& messageLoop = {});

    // The guard, e.g. to give it another program path or session before Run.
    TSingleInstanceGuard& guard() { return m_guard; }
    // True when Run was refused by the guard.
    bool refused() const { return m_refused; }
    // The objects in creation order while Run is inside its message loop.
    QObject* MainForm() const { return m_mainForm; }
    const std::vector<std::unique_ptr<QObject>>& objects() const { return m_objects; }

private:
    void freeObjects();

    Parts m_parts;
    Options m_options;
    TSingleInstanceGuard m_guard;
    std::vector<std::unique_ptr<QObject>> m_objects;
    QObject* m_mainForm = nullptr;
    bool m_refused = false;
};

} // namespace norvika::data
