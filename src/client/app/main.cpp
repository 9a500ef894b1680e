// VebroNorvika, the main program.
//   VebroNorvika --initiera [--password-file FILE]   prepares the embedded default installation
//   VebroNorvika [/admin | /compact | /mamut]         the program
#include "FirstRun.h"
#include "ProgramMain.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

int initialise(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString passwordFile;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--password-file" && i + 1 < args.size())
            passwordFile = args[++i];
        else if (args[i].startsWith(QStringLiteral("--password-file=")))
            passwordFile = args[i].mid(16);
        else if (args[i] == u"--password-file") {
            err << "--password-file kräver ett filnamn" << Qt::endl;
            return 2;
        }
    }
    try {
        const QString folder = platform::dataDirectory();
        const bool created = app::runFirstRun(folder, [&] {
            return passwordFile.isEmpty() ? app::askAnswers(app::terminalPrompt()) : app::readPasswordFile(passwordFile);
        }, out);
        if (!created)
            out << "Inget behövde göras." << Qt::endl;
        return 0;
    } catch (const std::exception& e) {
        err << "Installationen misslyckades: " << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
}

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
        QCoreApplication application(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
        QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
        return initialise(application.arguments().mid(1));
    }
    return app::RunProgram(argc, argv);
}
