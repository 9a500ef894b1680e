#pragma once

// The main window's two global failure handlers: what ClassifyFailure decides, carried out with
// the program's boxes, the reconnect loop, the crash dialog and the crash report. The main window
// owns one FailurePolicy and hands it its connections and windows through Hooks.

#include "CrashHandler.h"
#include "FailureClassifier.h"
#include "ReconnectLoop.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QWidget;

namespace norvika::main {

// The crash dialog's answers; the values are those of the dialog's own answer field.
enum class CrashAnswer { Unknown = 0, ShowReport = 1, Close = 2, Continue = 3 };

// Where a failure escaped, for the crash dialog and the report.
struct FailureOrigin {
    QString where;            // e.g. the receiver and event of an event handler; may be empty
    bool canContinue = true;  // the program can go on after it ("&Fortsätt" enabled)
};

// The Swedish texts of the reconnect.
namespace texts {
inline const QString ReconnectDatabase = QStringLiteral("Försöker återansluta till Firebirdservern");
inline const QString ReconnectServer = QStringLiteral("Försöker återansluta till NAS-server");
inline const QString DatabaseLost =
    QStringLiteral("Kontakten med Firebirdservern förlorad!\r\nProgrammet har misslyckats med att återansluta!");
inline const QString ServerLost =
    QStringLiteral("Kontakten med NAS-servern förlorad!\r\nProgrammet har misslyckats med att återansluta!");
// After a connection came back the failed action stays undone; the user must know.
inline const QString DatabaseRestored = QStringLiteral(
    "Anslutningen till Firebirdservern är återställd.\r\nDen senaste åtgärden genomfördes inte. Gör om den.");
inline const QString ServerRestored = QStringLiteral(
    "Anslutningen till NAS-servern är återställd.\r\nDen senaste åtgärden genomfördes inte. Gör om den.");
inline const QString DatabaseReopened = QStringLiteral(
    "Anslutningen till databasen har öppnats på nytt.\r\nDen senaste åtgärden genomfördes inte. Gör om den.");
} // namespace texts

class FailurePolicy {
public:
    struct Hooks {
        // The main window's InLoggad.
        std::function<bool()> InLoggad;
        // The data module's direct database connection and its application-server connection.
        ReconnectTarget* database = nullptr;
        ReconnectTarget* server = nullptr;
        // The progress window of the reconnect loop, owned by the main window.
        ReconnectProgressFactory createProgress;
        // Shows the crash dialog modally and returns the answer (see ExecCrashDialog).
        std::function<CrashAnswer(const QString& message, bool canContinue)> crashDialog;
        // Closes the main window, which ends the program.
        std::function<void()> closeMainWindow;
        // The report header: the open company's name and the user's full name.
        std::function<QString()> companyName;
        std::function<QString()> userFullName;
        // Shows a crash report; savedPath is where it was written (empty when it could not be).
        // Default: ShowCrashReportDialog without an owner.
        std::function<void(const CrashReport& report, const QString& savedPath)> showReport;
        // Where crash reports are written; default: CrashFolder().
        QString reportFolder;
        // Default: a SystemReconnectClock.
        ReconnectClock* clock = nullptr;
        // Describes exception types of libraries this one does not know.
        FailureTranslator translate;
    };

    explicit FailurePolicy(Hooks hooks);
    ~FailurePolicy();
    FailurePolicy(const FailurePolicy&) = delete;
    FailurePolicy& operator=(const FailurePolicy&) = delete;

    // The crash-report handler, for exceptions that escape event handlers. Returns whether the
    // failure was handled; when it was not, its crash report has been shown.
    bool MadExceptionHandler1Exception(const std::exception_ptr& exception, const FailureOrigin& origin = {});

    // The application's exception event, for failures that take the class library's default
    // handling (no crash dialog).
    void ApplicationEventsException(const std::exception_ptr& exception);

    // The re-opens after "SQL error code = -502" in a row; 0 with the window.
    int DatabaseRetries = 0;

private:
    FailureContext context() const;
    bool reconnect(ReconnectTarget* target, bool database);
    bool reopenDatabase(const FailureOrigin& origin);
    bool crashDialog(const Failure& failure, const FailureOrigin& origin);
    void showReport(const Failure& failure, const FailureOrigin& origin);
    // The actions both handlers share; returns whether the failure was handled.
    bool carryOut(const FailureAction& action, const Failure& failure, const FailureOrigin& origin);

    Hooks m_hooks;
    std::unique_ptr<ReconnectClock> m_ownClock;
    bool m_reconnecting = false;
};

// Shows the program's crash dialog. Form is the dialog class: constructed from its owner, with
// the message label lMessage, the button bContinue ("&Fortsätt") and the answer field Svar
// (0 unknown, 1 show report, 2 close, 3 continue). initForm, when given, runs the standard form
// set-up on it first. The dialog is freed in every case.
template <class Form>
CrashAnswer ExecCrashDialog(QWidget* owner, const QString& message, bool canContinue,
                            const std::function<void(QWidget*)>& initForm = {})
{
    std::unique_ptr<Form> form(new Form(owner));
    if (initForm)
        initForm(form.get());
    form->bContinue->setEnabled(canContinue);
    form->lMessage->setText(message);
    form->exec();
    const int svar = static_cast<int>(form->Svar);
    return svar >= 0 && svar <= 3 ? static_cast<CrashAnswer>(svar) : CrashAnswer::Unknown;
}

// A read-only window with the report's text and where it was saved, and the button "&Stäng".
void ShowCrashReportDialog(QWidget* owner, const CrashReport& report, const QString& savedPath);

} // namespace norvika::main
