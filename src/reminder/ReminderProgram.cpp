#include "ReminderProgram.h"

#include "DataM.h"
#include "ReminderMainF.h"
#include "ScreenFit.h"

#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QLocale>
#include <QTextStream>

#include <system_error>

namespace norvika::reminder {

TReminderProgram::TReminderProgram() = default;

TReminderProgram::~TReminderProgram()
{
    m_mainForm.reset();
    m_data.reset();
    m_guard.Release();
}

bool TReminderProgram::Start()
{
    QLocale::setDefault(QLocale::system());
    // The window is hidden most of the time and dialogs come and go: only "Avsluta" ends the run.
    QApplication::setQuitOnLastWindowClosed(false);
    const bool refused = m_guard.CheckSingleInstance(
        [this] {
            if (m_mainForm && !m_mainForm->WindowHidden())
                data::BringToFront(m_mainForm.get());
        },
        1, 1000);
    if (refused)
        return false;
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vebro Norvika"));
    m_data = std::make_unique<TData>();
    m_mainForm = std::make_unique<TMainForm>(*m_data);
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
    diag::configureFromIni();
    shared::InstallScreenFitter();
    try {
        TReminderProgram program;
        if (!program.Start())
            return 0;
        return program.Exec();
    } catch (const std::system_error& e) {
        QTextStream(stderr) << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
}

} // namespace norvika::reminder
