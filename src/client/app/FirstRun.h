#pragma once

#include <QString>
#include <QTextStream>
#include <functional>
#include <optional>

namespace app {

// The answers the first run needs. Filled from a password file or from the terminal.
struct FirstRunAnswers {
    QString sysDbaPassword;
    QString userId;
    QString userName;
    QString password;
};

// Reads "key=value" lines (sysdba, user, password, name); '#' starts a comment. Throws
// std::runtime_error with a Swedish text naming what is missing or unreadable.
FirstRunAnswers readPasswordFile(const QString& path);

// Asks on the terminal; passwords are read without echo and asked twice, except the password of
// an existing Firebird server's SYSDBA (serverSysDba), which is asked once.
// prompt(text, secret) returns the typed line, or nullopt at end of input.
using PromptFunction = std::function<std::optional<QString>(const QString& text, bool secret)>;
FirstRunAnswers askAnswers(const PromptFunction& prompt, bool serverSysDba = false);
PromptFunction terminalPrompt();

// Prepares the embedded default installation in dataFolder unless it is there already: the
// company "Demo AB" with the demo master data, and the sample invoices in the data folder
// (DemoData.h). Needs a QGuiApplication (the sample invoices are drawn).
// Writes what it did to out (never a password). Returns false when nothing had to be done.
bool runFirstRun(const QString& dataFolder, const std::function<FirstRunAnswers()>& answers, QTextStream& out);

// Prepares an installation on a Firebird server: hostText is "server" or "server:port" (port
// 8790 when none), databaseFolder the folder as the server sees it. The answers' SYSDBA password
// is the server's; the administrator gets a Firebird login of their own. Writes what it did and
// what the clients' norvika.ini needs to out (never a password). Throws std::runtime_error.
void runFirstRunOnServer(const QString& hostText, const QString& databaseFolder,
                         const std::function<FirstRunAnswers()>& answers, QTextStream& out);

} // namespace app
