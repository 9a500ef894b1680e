/*
 * Assembles and runs the main program. RunProgram creates the application object, sets up
 * language, log, termination and crash handling, registers the connectors, pages and panels, and
 * then hands the factories from ProgramParts to TProgramStart, whose Run gives the exit code. The
 * factories are tied together by globals: the cache and the licence object dereference vbnData, so
 * the data module has to be made before them, and the licence object is linked to the main window
 * only if that exists by then.
 */
#include "ProgramMain.h"

#include "ControlPanelF.h"
#include "CrashHandler.h"
#include "DataCache.h"
#include "EpostCenterF.h"
#include "ErpSys.h"
#include "KonteraMalllF.h"
#include "MainF.h"
#include "MainListForm.h"
#include "NorvikaApplication.h"
#include "NyVersion.h"
#include "PropAdminFrame.h"
#include "PropCompactFrame.h"
#include "PropMamutFrame.h"
#include "PropConfigFrame.h"
#include "PropMallarFrame.h"
#include "PropBackupFrame.h"
#include "PropFtgFrame.h"
#include "PropUsersFrame.h"
#include "PropMiniF.h"
#include "PropEpostFrame.h"
#include "ProgramEnd.h"
#include "PropTolkningFrame.h"
#include "ScreenFit.h"
#include "SwedishUi.h"
#include "vbnDataM.h"
#include "vbFunc.h"
#include "vbnLicenserM.h"

#include "core/Paths.h"
#include "db/ReconcileErrorDialog.h"
#include "log/DiagnosticLog.h"

#include <QDir>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace app {

using norvika::data::TProgramStart;

// Returns factories and creates none of the objects itself. Each factory gives ownership to its
// caller through a unique_ptr, while the globals set along the way are plain pointers that own
// nothing.
TProgramStart::Parts ProgramParts(const QString& localDataFolder)
{
    TProgramStart::Parts parts;
    parts.MainForm = []() -> std::unique_ptr<QObject> {
        // Every window of the program opens inside the screen.
        shared::InstallScreenFitter();
        auto window = std::make_unique<norvika::main::TMainForm>();
        // Without a primary screen the window keeps its default placement.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->PlaceOnScreen(screen->availableGeometry());
        window->doors.ControlPanel = [](norvika::main::TMainForm& owner) {
            // The settings window keeps at least the size it opens with, inside the main window.
            norvika::admin::TControlPanelForm form(&owner);
            // The main window caps the size: an owner of 1400 by 700 gives 1100 by 700, and the
            // same numbers become the minimum below.
            const QSize size(std::min(owner.width(), 1100), std::min(owner.height(), 760));
            form.resize(size);
            form.minWidth = size.width();
            form.minHeight = size.height();
            form.exec();
        };
        window->doors.PropMini = [](norvika::main::TMainForm& owner) {
            norvika::admin::TPropMiniForm form(&owner, nullptr, owner.vbSkinController);
            form.exec();
        };
        window->doors.Support = [](norvika::main::TMainForm&) { norvika::main::bHelpClick(); };
        return window;
    };
    // The folder is captured by value because the factory runs after ProgramParts has returned and
    // its parameter is gone.
    parts.vbnData = [localDataFolder]() -> std::unique_ptr<QObject> {
        auto data = std::make_unique<norvika::data::TvbnData>();
        // Set before the module is published as the program's data module, so other code does not
        // meet it with the wrong folder.
        if (!localDataFolder.isEmpty())
            data->sqlcDataSnap.setLocalDataFolder(localDataFolder);
        norvika::data::TvbnData::SetProgramDataModule(data.get());
        // The callback is stored in the module it points to, so the raw pointer is good for as
        // long as the module holds the callback.
        data->ShowKonteraMall = [module = data.get()](norvika::data::TKonteraMall& mall) {
            return norvika::invoice::ShowKonteraMallForm(*module, mall);
        };
        return data;
    };
    // The session's cache of suppliers, users, objects and page pictures; the card's pages are
    // read through it.
    parts.Cache = []() -> std::unique_ptr<QObject> {
        auto cache = std::make_unique<norvika::data::TCache>(*norvika::data::vbnData);
        norvika::data::Cache = cache.get();
        norvika::data::vbnData->SetCache(cache.get());
        // If the cache is destroyed while the data module remains, the module's pointer to it is
        // reset, or it would be left dangling. The test inside covers a vbnData that is already
        // null.
        QObject::connect(cache.get(), &QObject::destroyed, [] {
            if (norvika::data::vbnData)
                norvika::data::vbnData->SetCache(nullptr);
        });
        return cache;
    };
    parts.vbnLicenser = []() -> std::unique_ptr<QObject> {
        auto licenser = std::make_unique<norvika::data::TvbnLicenser>(*norvika::data::vbnData);
        // The program's registry: the pages that write users and companies use it.
        norvika::data::vbnLicenser = licenser.get();
        // With no main window the callbacks below are left unset. Otherwise they hold the raw
        // window pointer, so the window must outlive any use of them.
        if (auto* window = norvika::main::MainForm()) {
            licenser->MainForm.Window = window;
            licenser->MainForm.RootPath = window->RootPath;
            licenser->MainForm.DebugVersion = window->DebugVersion;
            // The version number is ignored here: this only reveals the button and does not go
            // through VisaNyVersion.
            licenser->MainForm.ShowNyVersion = [window](int) { window->bNyVersion->show(); };
            licenser->MainForm.Close = [window] { window->close(); };
            licenser->MainForm.Help = [window] { window->bHelpClick(); };
        }
        return licenser;
    };
    return parts;
}

namespace {

class ExitAtLoginPainted : public QObject {
public:
    explicit ExitAtLoginPainted(QCoreApplication* application) : QObject(application) { application->installEventFilter(this); }

protected:
    // The login is recognised by its class name as a string, so renaming or moving TLoginForm
    // means changing the string too. Returning false lets the paint go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The loop ends once the paint under way is finished and shown, before any work that was
        // queued behind the login.
        if (event->type() == QEvent::Paint && watched->inherits("norvika::data::TLoginForm"))
            QCoreApplication::exit(0);
        return false;
    }
};

// The e-mail centre in the panel "E-post attest".
class TEpostAttestPanel : public QWidget, public norvika::main::TMainListForm {
public:
    // Dereferences vbnData, so a data module must exist; the factory in RegisterProgramParts
    // checks that before it makes a panel.
    TEpostAttestPanel(norvika::main::TMainForm& window, QWidget* parent)
        : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_form = new norvika::epost::TEpostCenterForm(*norvika::data::vbnData, this);
        // The invoice number passed in is not used; the main window just switches to the panel
        // pAlla.
        m_form->HittaFaktura = [&window](int) { window.ChangePanel(QStringLiteral("pAlla")); };
        layout->addWidget(m_form);
    }
    void Uppdatera(bool) override { m_form->Uppdatera(); }
    void Deaktivera() override { m_form->Deaktivera(); }

private:
    norvika::epost::TEpostCenterForm* m_form = nullptr;
};

} // namespace

// Must run before the program's objects are made. Whatever needs the main window or the data
// module is therefore registered as a function that looks it up when called.
void RegisterProgramParts()
{
    norvika::erp::RegisterErpConnectors();
    norvika::admin::RegisterPropAdminPage();
    norvika::admin::RegisterPropCompactPage();
    norvika::admin::RegisterPropMamutPage();
    // No main window exists yet at registration, so the skin controller is fetched on each call
    // and is null while there is no window.
    norvika::admin::RegisterPropConfig([]() -> shared::TvbSkinController* {
        auto* window = norvika::main::MainForm();
        return window ? window->vbSkinController : nullptr;
    });
    norvika::admin::RegisterPropMallar();
    norvika::admin::RegisterPropEpost();
    norvika::admin::RegisterPropTolkning();
    norvika::epost::RegisterEpostResend();
    norvika::main::RegisterListForm(QStringLiteral("pEpostAttest"), [](norvika::main::TMainForm& window, QWidget* parent) -> QWidget* {
        return norvika::data::vbnData ? new TEpostAttestPanel(window, parent) : nullptr;
    });
    norvika::admin::RegisterPropUsers();
    norvika::admin::RegisterPropFtg();
    norvika::admin::RegisterPropBackup();
    db::ReconcileErrorDialog::install();
}

int RunProgram(int& argc, char** argv)
{
    // Declared first and so destroyed last: the other locals of this function, start among them,
    // go while the application object still exists.
    norvika::main::NorvikaApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
    // Swedish dates, amounts and dialogs whatever the machine's locale, before any widget exists.
    const shared::SwedishUi swedish;
    const QString program = QStringLiteral("VebroNorvika");
    const QString logProblem = diag::openSessionLog(program);
    // A log that cannot be opened does not stop the start. The text goes through "%s" so that a
    // percent sign in it is not read as a format.
    if (!logProblem.isEmpty())
        qWarning("%s", qPrintable(logProblem));
    diag::session(QStringLiteral("%1 %2 startar").arg(program, shared::GetFileVersionText()));
    // A desktop logout or kill ends the program as "Avsluta" does.
    const shared::EndOnTerminationSignal endOnSignal(program, [] {
        // The signal may come before the main window is made or after it is gone; then quitting
        // the event loop is all there is to do.
        if (auto* window = norvika::main::MainForm())
            window->Avsluta();
        QCoreApplication::quit();
    });
    norvika::main::InstallCrashHandler(QDir(platform::dataDirectory()).filePath(QStringLiteral("logg")));
    RegisterProgramParts();
    // Start-up measurements (bench/StartupBench) end the program as soon as the login is painted.
    QObject* exitAtLogin = nullptr;
    if (qEnvironmentVariableIsSet("NORVIKA_EXIT_AT_LOGIN"))
        exitAtLogin = new ExitAtLoginPainted(&application);
    TProgramStart start(ProgramParts());
    const int result = start.Run();
    // Removes the event filter once the run is over. Deleting null does nothing, and a deleted
    // child leaves its parent's list, so the application does not free it again.
    delete exitAtLogin;
    // A refused start also passes here, and the log then says that the running instance is shown
    // instead of reporting a normal end.
    diag::session(start.refused() ? QStringLiteral("%1 körs redan för användaren på den här skärmen; den visas i stället.").arg(program)
                                  : QStringLiteral("%1 avslutas").arg(program));
    diag::closeSessionLog();
    return result;
}

} // namespace app
