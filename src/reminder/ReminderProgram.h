#pragma once

#include "CheckPrevious.h"

#include <memory>

namespace shared {
class EndOnTerminationSignal;
}

namespace norvika::reminder {

class TData;
class TMainForm;

// The reminder's program body after the application object: one instance per session, the data
// module, then the main window, and the message loop; a termination signal (a desktop logout,
// kill) ends it as the menu "Avsluta" does.
class TReminderProgram {
public:
    TReminderProgram();
    ~TReminderProgram();
    TReminderProgram(const TReminderProgram&) = delete;
    TReminderProgram& operator=(const TReminderProgram&) = delete;

    // Creates the data module and the main window; false, creating nothing, when another
    // reminder runs in this session (it waits a second for one that is closing).
    bool Start();
    // The message loop until the user quits.
    int Exec();

    data::TSingleInstanceGuard& guard() { return m_guard; }
    TData* Data() const { return m_data.get(); }
    TMainForm* MainForm() const { return m_mainForm.get(); }

private:
    data::TSingleInstanceGuard m_guard;
    std::unique_ptr<TData> m_data;
    std::unique_ptr<TMainForm> m_mainForm;
    std::unique_ptr<shared::EndOnTerminationSignal> m_endOnSignal;
};

// The whole program: the application object and the body above. Returns the exit code.
int RunReminder(int& argc, char** argv);

} // namespace norvika::reminder
