// VebroNorvika, the main program.
//   VebroNorvika --initiera [--password-file FILE]   prepares the embedded default installation
//   VebroNorvika --initiera --server HOST[:PORT] --databasmapp FOLDER [--password-file FILE]
//                                                     prepares an installation on a Firebird server
//   VebroNorvika [/admin | /compact | /mamut]         the program
#include "FirstRun.h"
#include "ProgramMain.h"
#include "core/Paths.h"

#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>

#include <utility>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Handles --initiera from parsed options to exit code: 0 when the installation is made or was
// already there, 1 when it failed with an exception, 2 when the options are wrong. args must not
// include the program name. Results go to stdout and errors to stderr.
int initialise(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString passwordFile;
    QString serverHost;
    QString databaseFolder;
    // "--name value" or "--name=value"; other arguments (--initiera) pass.
    const std::pair<QString, QString*> options[] = {{QStringLiteral("--password-file"), &passwordFile},
                                                    {QStringLiteral("--server"), &serverHost},
                                                    {QStringLiteral("--databasmapp"), &databaseFolder}};
    for (qsizetype i = 0; i < args.size(); ++i) {
        // Each option is paired with a pointer to the variable it fills, so a new option needs one
        // more row in the table. A repeated option overwrites the earlier value.
        for (const auto& [name, value] : options) {
            if (args[i] == name) {
                if (i + 1 >= args.size()) {
                    err << name << " kräver ett värde" << Qt::endl;
                    return 2;
                }
                *value = args[++i];
                // Needed because args[i] is now the value; going on would compare it with the
                // remaining option names.
                break;
            }
            // The '=' is part of the comparison, so a longer name such as "--servers=x" does not
            // match. "--server=db:3051" is cut at 8 + 1 characters and leaves "db:3051".
            if (args[i].startsWith(name + u'=')) {
                *value = args[i].mid(name.size() + 1);
                break;
            }
        }
    }
    // Called by the first-run functions only when they need the answers, so an existing
    // installation leads to no questions and no reading of the password file. With a server given,
    // its SYSDBA password is asked once instead of twice.
    auto answers = [&] {
        return passwordFile.isEmpty() ? app::askAnswers(app::terminalPrompt(), !serverHost.isEmpty())
                                      : app::readPasswordFile(passwordFile);
    };
    try {
        if (!serverHost.isEmpty()) {
            app::runFirstRunOnServer(serverHost, databaseFolder, answers, out);
            return 0;
        }
        if (!databaseFolder.isEmpty()) {
            err << "--databasmapp gäller bara tillsammans med --server" << Qt::endl;
            return 2;
        }
        const QString folder = platform::dataDirectory();
        const bool created = app::runFirstRun(folder, answers, out);
        if (!created)
            out << "Inget behövde göras." << Qt::endl;
        return 0;
    } catch (const std::exception& e) {
        err << "Installationen misslyckades: " << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
}

// Looks at the raw arguments because the answer is needed before any Qt application object exists:
// it decides which platform that object starts with. Only the exact word counts, at any position
// after the program name.
bool firstRunAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--initiera") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (firstRunAsked(argc, argv)) {
        // The sample invoices are drawn with fonts; no window is shown.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt reads QT_QPA_PLATFORM while this object is constructed, so the variable has to be set
        // before it.
        QGuiApplication application(argc, argv);
        // The names are set before initialise() runs, since Qt builds its per-application paths
        // from them.
        QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
        QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
        return initialise(application.arguments().mid(1));
    }
    return app::RunProgram(argc, argv);
}
