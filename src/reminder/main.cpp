// NorvikaReminder: counts the invoices waiting for the user in every company and tells about
// them from the tray.
#include "ReminderProgram.h"

int main(int argc, char** argv)
{
    return norvika::reminder::RunReminder(argc, argv);
}
