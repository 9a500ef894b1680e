#include "ViewerProgram.h"

#include "DataNvM.h"
#include "MainF.h"
#include "Msgdlg.h"
#include "ScreenFit.h"

#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QLocale>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>

namespace norvika::viewer {

int RunViewer(int& argc, char** argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vebro Norvika Viewer"));
    QLocale::setDefault(QLocale::system());
    diag::configureFromIni();
    shared::InstallScreenFitter();

    const bool noUser = qEnvironmentVariableIsSet("NORVIKA_VIEWER_NO_USER");
    std::optional<shared::ScopedMessageDlgAnswerer> printed;
    if (noUser) {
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
                QTimer::singleShot(0, w, [w] { w->close(); });
            };
        }
        window->show();
        exitCode = QApplication::exec();
        window.reset();
        data.reset();
    }
    return exitCode;
}

} // namespace norvika::viewer
