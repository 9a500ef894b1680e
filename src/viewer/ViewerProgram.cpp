/*
 * Sets up the process, runs the main window's event loop and takes everything down in a fixed
 * order. Locale, diagnostics and the session log are ready before the window exists. The inner
 * block bounds the life of the signal handling, the data module and the window, so that all three
 * are gone before the session log is closed.
 */
#include "ViewerProgram.h"

#include "DataNvM.h"
#include "MainF.h"
#include "Msgdlg.h"
#include "ProgramEnd.h"
#include "ScreenFit.h"
#include "SwedishUi.h"
#include "vbFunc.h"

#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

namespace norvika::viewer {

// QApplication keeps a reference to argc, so the caller's variable must live as long as the
// application. Returns the exit code of the event loop.
int RunViewer(int& argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vebro Norvika Viewer"));
    const shared::SwedishUi swedish;
    diag::configureFromIni();
    shared::InstallScreenFitter();
    const QString program = QStringLiteral("NorvikaViewer");
    diag::openSessionLog(program);
    diag::session(QStringLiteral("%1 %2 startar: %3").arg(program, shared::GetFileVersionText(),
                                                          QCoreApplication::arguments().mid(1).join(u' ')));

    const bool noUser = qEnvironmentVariableIsSet("NORVIKA_VIEWER_NO_USER");
    std::optional<shared::ScopedMessageDlgAnswerer> printed;
    if (noUser) {
        // Answers with the first button offered in enum order: a box with buttons 1 and 3 gets 1.
        // A box without buttons gets no answer.
        printed.emplace([](const shared::MessageDlgPrompt& prompt) -> std::optional<shared::TMsgDlgBtn> {
            QTextStream(stdout) << "Meddelande: " << prompt.text << Qt::endl;
            for (int b = 0; b < shared::kMsgDlgButtonCount; ++b)
                if (prompt.buttons.contains(static_cast<shared::TMsgDlgBtn>(b)))
                    return static_cast<shared::TMsgDlgBtn>(b);
            return std::nullopt;
        });
    }

    int exitCode = 0;
    {
        // A desktop logout or kill closes the viewer as "Stäng" does; set up before the database
        // client is first used, which would otherwise take the signal.
        QPointer<QWidget> shownWindow;
        // The QPointer turns null when the window is destroyed, so a late signal does not reach a
        // dead window. quit follows in either case and ends the loop even without a window.
        const shared::EndOnTerminationSignal endOnSignal(program, [&shownWindow] {
            if (shownWindow)
                shownWindow->close();
            QCoreApplication::quit();
        });
        // The window needs no state of the data module when it is made; the data module follows.
        auto data = std::make_unique<TDataNv>();
        auto window = std::make_unique<TMainForm>(*data);
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        window->Arguments = arguments;
        if (noUser) {
            window->LoginShown = [] { QTextStream(stdout) << "Inloggning visas" << Qt::endl; };
            window->FirstPageShown = [w = window.get()] {
                QTextStream(stdout) << "Rubrik: " << w->windowTitle() << Qt::endl
                                    << "Miniatyrer: " << w->ThumbnailCount() << Qt::endl;
                // Closing waits for the next turn of the event loop, so this callback returns
                // before the window closes. With w as context, the timer is dropped if the window
                // is gone by then.
                QTimer::singleShot(0, w, [w] { w->close(); });
            };
        }
        shownWindow = window.get();
        window->show();
        exitCode = QApplication::exec();
        // The window was given a reference to the data module and therefore goes first.
        window.reset();
        data.reset();
    }
    diag::session(QStringLiteral("%1 avslutas").arg(program));
    diag::closeSessionLog();
    return exitCode;
}

} // namespace norvika::viewer
