/*
 * Builds the reminder process around the Qt application object and takes it down in a fixed order.
 * RunReminder sets the names, the language and the logging, then lets TReminderProgram claim the
 * single instance, create the data module before the window that refers to it, and run the message
 * loop. The window's programEnds signal leads to quit, and a termination signal takes the same way
 * out as the tray menu.
 */
#include "ReminderProgram.h"

#include "DataM.h"
#include "ProgramEnd.h"
#include "ReminderMainF.h"
#include "ScreenFit.h"
#include "SwedishUi.h"
#include "vbFunc.h"

#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QTextStream>

#include <system_error>

namespace norvika::reminder {

TReminderProgram::TReminderProgram() = default;

TReminderProgram::~TReminderProgram()
{
    // The signal handler goes first because its callback uses the window, and the window goes
    // before the data it refers to. The guard is released last, so a waiting new instance gets its
    // turn only after this teardown.
    m_endOnSignal.reset();
    m_mainForm.reset();
    m_data.reset();
    m_guard.Release();
}

bool TReminderProgram::Start()
{
    // The window is hidden most of the time and dialogs come and go: only "Avsluta" ends the run.
    QApplication::setQuitOnLastWindowClosed(false);
    // The callback raises the window only when it is in sight; one resting in the tray stays
    // there.
    const bool refused = m_guard.CheckSingleInstance(
        [this] {
            if (m_mainForm && !m_mainForm->WindowHidden())
                data::BringToFront(m_mainForm.get());
        },
        1, 1000);
    if (refused)
        return false;
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vebro Norvika"));
    // Before the first count, which opens the database client: a signal that comes while the
    // window is being made is answered once the message loop runs.
    m_endOnSignal = std::make_unique<shared::EndOnTerminationSignal>(QStringLiteral("NorvikaReminder"), [this] {
        if (m_mainForm)
            m_mainForm->AvslutaMenu();
        else
            QCoreApplication::quit();
    });
    m_data = std::make_unique<TData>();
    m_mainForm = std::make_unique<TMainForm>(*m_data);
    // Queued, so that quit runs from the message loop, after the code that emitted the signal has
    // returned.
    QObject::connect(m_mainForm.get(), &TMainForm::programEnds, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (m_mainForm->ShowAtStart)
        m_mainForm->show();
    return true;
}

int TReminderProgram::Exec()
{
    return QApplication::exec();
}

int RunReminder(int& argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
    const shared::SwedishUi swedish;
    diag::configureFromIni();
    shared::InstallScreenFitter();
    const QString name = QStringLiteral("NorvikaReminder");
    diag::openSessionLog(name);
    // Declared outside the try block, so the log is closed after the program object is destroyed,
    // and after the catch branch has written its error.
    struct SessionEnd {
        ~SessionEnd() { diag::closeSessionLog(); }
    } sessionEnd;
    try {
        TReminderProgram program;
        if (!program.Start()) {
            diag::session(QStringLiteral("%1 körs redan för användaren på den här skärmen.").arg(name));
            return 0;
        }
        diag::session(QStringLiteral("%1 %2 startar").arg(name, shared::GetFileVersionText()));
        const int exitCode = program.Exec();
        diag::session(QStringLiteral("%1 avslutas").arg(name));
        return exitCode;
    } catch (const std::system_error& e) {
        QTextStream(stderr) << QString::fromUtf8(e.what()) << Qt::endl;
        diag::error(QString::fromUtf8(e.what()));
        return 1;
    }
}

} // namespace norvika::reminder
