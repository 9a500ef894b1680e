// VebroNorvika, the main program.
#include "FirstRun.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
    const QStringList args = application.arguments().mid(1);
    if (args.contains(QStringLiteral("--initiera")))
        return initialise(args);
    QTextStream(stderr) << "Databaserna är klara. Huvudfönstret ingår inte ännu i denna version."
                        << Qt::endl;
    return 0;
}
