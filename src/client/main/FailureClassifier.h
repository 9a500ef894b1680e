#pragma once

// What the main window does with a failure that reached it: one pure function over the failure's
// kind, its engine codes and the session state, for both global handlers. Everything that shows
// boxes, reconnects or closes the program acts on its answer (FailurePolicy).

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace norvika::main {

// Where a failure comes from, as far as the policy cares.
enum class FailureSource {
    Expected,   // shared::EmyException: a finished Swedish text for the user
    Server,     // server::ServerError: a server method or provider refused, with the server's text
    DataSet,    // a client dataset's own failure (change log, key violation, ...), with its codes
    Database,   // fb::Error: the direct Firebird connection of the data module
    Other,      // anything else: a fault in the program
};

// A caught failure, reduced to what the policy reads.
struct Failure {
    FailureSource source = FailureSource::Other;
    QString message;
    long iscCode = 0;      // primary Firebird status code; 0 when the failure carries none
    int sqlCode = 0;       // SQLCODE; 0 when the failure carries none
    int dataSetCode = 0;   // the dataset layer's own error code (kDataSetKeyViolation)
    QString typeName;      // the exception's type, for the crash report
};

// The session state the tables depend on.
struct FailureContext {
    bool InLoggad = false;          // the main window has finished the login
    bool serverConnected = false;   // the application-server connection is open
    int DatabaseRetries = 0;        // re-opens after "-502" in a row so far
};

// Which of the two global handlers asks: the crash-report handler (exceptions that escape event
// handlers; ends in the program's own crash dialog) or the application's exception event (the
// class library's default handling; ends in the standard message).
enum class FailureHandler { CrashReport, ApplicationEvent };

enum class FailureActionKind {
    ShowError,          // error box with the single button "&Avbryt" and text
    ShowErrorOk,        // error box with the single button "&Ok" and text
    StandardMessage,    // the class library's standard exception message: text with an OK button
    ReconnectDatabase,  // the reconnect loop for the direct database connection
    ReconnectServer,    // the reconnect loop for the application-server connection
    ReopenDatabase,     // DatabaseRetries + 1, close and open the database connection, retries := 0
    CloseProgram,       // error box with text, then close the main window
    CrashDialog,        // the program's own crash dialog
    NotHandled,         // the crash-report handler leaves it to the crash report (no own action)
};

struct FailureAction {
    FailureActionKind kind = FailureActionKind::NotHandled;
    QString text;       // the box text for ShowError, ShowErrorOk, StandardMessage, CloseProgram

    bool operator==(const FailureAction&) const = default;
};

// The dataset layer's code of a key violation in a change log.
inline constexpr int kDataSetKeyViolation = 9729;

// The Swedish texts of the handlers.
namespace texts {
inline const QString DuplicateKey = QStringLiteral("Post med nyckel finns redan i tabellen!");
inline const QString FirebirdLoginCrash =
    QStringLiteral("Användarnamn och lösenord finns inte Firebird Servern.\r\nKontakta administratören av Vebro Norvika");
inline const QString FirebirdLoginEvent =
    QStringLiteral("Användarnamn och lösenord är felaktigt. Finns inte registrerat i Firebirdservern!");
inline const QString ProgramWillClose = QStringLiteral("Programmet kommer att avslutas!");
inline const QString NoServerContact = QStringLiteral("Ingen kontakt med NAS-servern\r\n\r\n");
} // namespace texts

// What the handler does with the failure; the first matching row of its table wins.
FailureAction ClassifyFailure(const Failure& failure, const FailureContext& context, FailureHandler handler);

// Describes exception types of libraries this one does not know (the dataset layer's error);
// nullopt passes the exception on to the built-in rules.
using FailureTranslator = std::function<std::optional<Failure>(const std::exception_ptr&)>;

// Reduces a caught exception to a Failure: first the translator, then shared::EmyException,
// server::ServerError, fb::Error and std::exception; anything else is Other.
Failure DescribeFailure(const std::exception_ptr& exception, const FailureTranslator& translator = {});

} // namespace norvika::main
