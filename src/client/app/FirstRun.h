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

// Asks on the terminal; passwords are read without echo and asked twice.
// prompt(text, secret) returns the typed line, or nullopt at end of input.
using PromptFunction = std::function<std::optional<QString>(const QString& text, bool secret)>;
FirstRunAnswers askAnswers(const PromptFunction& prompt);
PromptFunction terminalPrompt();

// Prepares the embedded default installation in dataFolder unless it is there already.
// Writes what it did to out (never a password). Returns false when nothing had to be done.
bool runFirstRun(const QString& dataFolder, const std::function<FirstRunAnswers()>& answers, QTextStream& out);

} // namespace app
