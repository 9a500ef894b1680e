/*
 * Collects the SYSDBA password and the administrator's details, builds an installation request
 * from them and reports the result in Swedish. The answers come either from a key=value file or
 * from a prompt function, and both routes end in checkAnswers, so the same rules apply to each.
 * runFirstRun makes the embedded installation with demo data, while runFirstRunOnServer makes one
 * on a database server without it. Both take the answers as a function and call it only after
 * their own early checks, so nobody types passwords for a run that stops there. Errors travel as
 * std::runtime_error.
 */
#include "FirstRun.h"

#include "DemoData.h"

#include "appserver/Installation.h"
#include "appserver/ServerLocation.h"
#include "firebird/FbDatabase.h"
#include "core/Paths.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace app {

namespace {

// The text is stored as UTF-8, so whoever shows what() has to read it back with QString::fromUtf8.
// Being noreturn, it lets lambdas and functions end in fail() without a return value.
[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Stops at the first failing answer, in the order they are tested. userName is not tested, because
// both callers have already replaced a blank name with the user id.
void checkAnswers(const FirstRunAnswers& a)
{
    if (a.sysDbaPassword.isEmpty())
        fail(QStringLiteral("Lösenord för SYSDBA saknas"));
    // Only ASCII letters and digits count: "ad1" passes, while "a" (too short), "admin01" (7
    // characters) and "åsa" are refused. Being static, the expression is built once.
    static const QRegularExpression userId(QStringLiteral("^[A-Za-z0-9]{2,6}$"));
    if (!userId.match(a.userId).hasMatch())
        fail(QStringLiteral("Användar-id ska vara 2 till 6 bokstäver eller siffror"));
    if (a.password.isEmpty())
        fail(QStringLiteral("Lösenord för administratören saknas"));
}

} // namespace

// Goes through the file line by line and stops at the first line it cannot understand. Keys may
// come in any order; if one is repeated, the last value wins. Missing keys are noticed at the end,
// by checkAnswers.
FirstRunAnswers readPasswordFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(QStringLiteral("Kan inte läsa lösenordsfilen %1: %2").arg(path, file.errorString()));
    FirstRunAnswers a;
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        // readLine keeps the line ending, which would otherwise become part of a password.
        const QString line = QString::fromUtf8(file.readLine()).remove(u'\n').remove(u'\r');
        // '#' marks a comment only as the first non-blank character, so a password may contain
        // one.
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        // The split is at the first '=', so a value may hold more of them: "password=a=b" gives
        // the password "a=b".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            fail(QStringLiteral("Rad %1 i lösenordsfilen saknar \"=\"").arg(lineNumber));
        // Blanks around the key and its case do not matter, but the value is taken as written:
        // "SYSDBA = x" sets the password to " x", with the blank.
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1); // passwords keep their blanks
        if (key == u"sysdba")
            a.sysDbaPassword = value;
        else if (key == u"user")
            a.userId = value.trimmed();
        else if (key == u"password")
            a.password = value;
        else if (key == u"name")
            a.userName = value.trimmed();
        else
            fail(QStringLiteral("Okänd nyckel \"%1\" på rad %2 i lösenordsfilen").arg(key).arg(lineNumber));
    }
    if (a.userName.isEmpty())
        a.userName = a.userId;
    checkAnswers(a);
    return a;
}

// Asks in a fixed order: SYSDBA password, user id, name, administrator's password. The answers are
// checked after the last question, so a bad user id is refused only then.
FirstRunAnswers askAnswers(const PromptFunction& prompt, bool serverSysDba)
{
    // Turns an end of input at any question into an exception, so the code below can treat each
    // answer as present.
    auto ask = [&](const QString& text, bool secret) {
        const std::optional<QString> answer = prompt(text, secret);
        if (!answer)
            fail(QStringLiteral("Inmatningen avbröts"));
        return *answer;
    };
    // Gives three attempts in all. An empty first entry uses up one without asking for the
    // repetition, and so does a repetition that differs; after the third, fail() ends the run.
    auto askSecret = [&](const QString& text) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QString first = ask(text, true);
            if (first.isEmpty())
                continue;
            if (ask(QStringLiteral("Upprepa: "), true) == first)
                return first;
        }
        fail(QStringLiteral("Lösenorden stämde inte överens"));
    };
    FirstRunAnswers a;
    // An existing server's password is only passed on, so it is asked once, and an empty one is
    // caught by checkAnswers. A new password is being chosen here, so a typing mistake must show
    // up in the repetition.
    a.sysDbaPassword = serverSysDba ? ask(QStringLiteral("Databasserverns lösenord för SYSDBA: "), true)
                                    : askSecret(QStringLiteral("Nytt lösenord för SYSDBA: "));
    a.userId = ask(QStringLiteral("Administratörens användar-id (2-6 tecken): "), false).trimmed();
    a.userName = ask(QStringLiteral("Administratörens namn: "), false).trimmed();
    if (a.userName.isEmpty())
        a.userName = a.userId;
    a.password = askSecret(QStringLiteral("Administratörens lösenord: "));
    checkAnswers(a);
    return a;
}

// The returned function keeps no state between calls: each call reads the terminal settings afresh
// and puts them back before returning, also at end of input.
PromptFunction terminalPrompt()
{
    return [](const QString& text, bool secret) -> std::optional<QString> {
        std::cout << text.toStdString() << std::flush;
        termios saved{};
        // False when input comes from a pipe or a file; then there is no echo to switch off and
        // the line is simply read.
        const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
        if (secret && tty) {
            termios silent = saved;
            silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards what was typed before the prompt appeared, so stray keys do
            // not end up in the password.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        }
        std::string line;
        const bool ok = static_cast<bool>(std::getline(std::cin, line));
        if (secret && tty) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            // The user's Enter was not echoed either, so the line break has to be written here.
            std::cout << std::endl;
        }
        if (!ok)
            return std::nullopt;
        return QString::fromStdString(line);
    };
}

bool runFirstRun(const QString& dataFolder, const std::function<FirstRunAnswers()>& answers, QTextStream& out)
{
    // Tested before anything is created or asked, so running it again leaves the installation as
    // it is.
    if (server::isInstalled(dataFolder)) {
        out << QStringLiteral("Norvika är redan installerat i %1.").arg(dataFolder) << Qt::endl;
        return false;
    }
    platform::ensureDirectory(dataFolder);
    fb::prepareEnvironment(dataFolder);
    const FirstRunAnswers a = answers();

    server::InstallationRequest request;
    request.dataFolder = dataFolder;
    request.sysDbaPassword = a.sysDbaPassword;
    request.adminUserId = a.userId;
    request.adminName = a.userName;
    request.adminPassword = a.password;
    // One date serves both the company's booking years and the sample invoices, so they agree even
    // if midnight passes during the installation.
    const QDate today = QDate::currentDate();
    request.fillCompany = [today](QSqlDatabase& companyDb) { FillDemoCompany(companyDb, today); };
    const server::InstallationResult result = server::initializeInstallation(request);

    out << QStringLiteral("Skapade datamappen %1").arg(dataFolder) << Qt::endl
        << QStringLiteral("Skapade systemdatabasen %1").arg(result.systemDatabase) << Qt::endl
        << QStringLiteral("Skapade företaget \"%1\" i %2").arg(request.companyName, result.companyDatabase) << Qt::endl
        << QStringLiteral("Administratören %1 har alla rättigheter i företaget.").arg(request.adminUserId.toUpper()) << Qt::endl
        << QStringLiteral("Företaget har exempeldata: %1 leverantörer, kontoplan, projekt, resultatenheter och betalningsvillkor.")
               .arg(DemoSuppliers().size())
        << Qt::endl;
    // The installation stands without them; a failure here is told, not undone.
    const QString samples = SampleInvoiceFolder(dataFolder);
    // Only std::runtime_error is caught, the type WriteSampleInvoices throws; the function still
    // returns true, since the installation was made.
    try {
        const QStringList files = WriteSampleInvoices(samples, today);
        out << QStringLiteral("Exempelfakturor att importera med \"Nya\" (%1 st): %2").arg(files.size()).arg(samples) << Qt::endl;
    } catch (const std::runtime_error& e) {
        out << QStringLiteral("Exempelfakturorna kunde inte skrivas: %1").arg(QString::fromUtf8(e.what())) << Qt::endl;
    }
    return true;
}

// The folder is a path on the server's machine, so unlike runFirstRun this neither creates it nor
// looks for an earlier installation in it. fillCompany is left unset, so no demo data is asked
// for.
void runFirstRunOnServer(const QString& hostText, const QString& databaseFolder,
                         const std::function<FirstRunAnswers()>& answers, QTextStream& out)
{
    // Host, folder and port are dealt with before answers() is called, so a missing host or folder
    // is reported before any password is asked for.
    const auto [host, port] = server::splitHostPort(hostText);
    if (host.isEmpty())
        fail(QStringLiteral("Databasserverns namn saknas"));
    if (databaseFolder.trimmed().isEmpty())
        fail(QStringLiteral("Databasmappen på servern saknas (--databasmapp)"));
    server::checkedPort(port);
    const FirstRunAnswers a = answers();

    server::InstallationRequest request;
    request.serverHost = host;
    request.serverPort = port;
    request.dataFolder = databaseFolder.trimmed();
    request.sysDbaPassword = a.sysDbaPassword;
    request.adminUserId = a.userId;
    request.adminName = a.userName;
    request.adminPassword = a.password;
    const server::InstallationResult result = server::initializeInstallation(request);

    const QString where = host + u':' + port;
    out << QStringLiteral("Skapade systemdatabasen %1 på databasservern %2").arg(result.systemDatabase, where) << Qt::endl
        << QStringLiteral("Skapade företaget \"%1\" i %2").arg(request.companyName, result.companyDatabase) << Qt::endl
        << QStringLiteral("Administratören %1 har alla rättigheter i företaget och en egen inloggning på databasservern.")
               .arg(request.adminUserId.toUpper())
        << Qt::endl
        << QStringLiteral("Varje klient behöver i norvika.ini:") << Qt::endl
        << QStringLiteral("[server]") << Qt::endl
        << QStringLiteral("databasepath=%1").arg(request.dataFolder) << Qt::endl
        << QStringLiteral("och loggar in med servern %1.").arg(where) << Qt::endl;
}

} // namespace app
