/*
 * Carries out the decisions of ClassifyFailure. Both handlers take the same path: the exception is
 * reduced to a Failure, classified with a fresh snapshot of the session, logged, and passed to
 * carryOut, which shows a box, reconnects, reopens the database, closes the main window or
 * produces a crash report. Two pieces of state link one failure to the next: m_reconnecting keeps
 * a second reconnect loop from starting inside the first, and DatabaseRetries limits how often the
 * database is reopened in a row.
 */
#include "FailurePolicy.h"

#include "Msgdlg.h"
#include "log/DiagnosticLog.h"
#include "vbFunc.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::main {

namespace {

// The names are UTF-8 text for the log only, hence fromUtf8 in logFailure. The switch has no
// default, so a compiler that checks enum switches can point out a new kind that lacks a name.
const char* actionName(FailureActionKind kind)
{
    switch (kind) {
    case FailureActionKind::ShowError: return "felruta";
    case FailureActionKind::ShowErrorOk: return "felruta (Ok)";
    case FailureActionKind::StandardMessage: return "standardmeddelande";
    case FailureActionKind::ReconnectDatabase: return "återanslutning till databasen";
    case FailureActionKind::ReconnectServer: return "återanslutning till NAS-servern";
    case FailureActionKind::ReopenDatabase: return "databasen öppnas på nytt";
    case FailureActionKind::CloseProgram: return "programmet avslutas";
    case FailureActionKind::CrashDialog: return "feldialog";
    case FailureActionKind::NotHandled: return "felrapport";
    }
    return "";
}

void logFailure(const Failure& failure, const FailureAction& action)
{
    // Message and action name go in through one arg() call, which replaces both places in a single
    // pass; a message that itself contains "%5" therefore stays as it is.
    diag::error(QStringLiteral("Fel (%1, isc %2, sqlcode %3): %4 -> %5")
                    .arg(failure.typeName)
                    .arg(failure.iscCode)
                    .arg(failure.sqlCode)
                    .arg(failure.message, QString::fromUtf8(actionName(action.kind))));
}

void tell(const QString& text)
{
    shared::MessageDlg(text, shared::mtWarning, {shared::mbOK}, 0);
}

} // namespace

// Fills in the hooks that the rest of the class uses without a null check: clock and showReport. A
// clock from the caller is only borrowed and must outlive this object; the default one is owned by
// m_ownClock.
FailurePolicy::FailurePolicy(Hooks hooks)
    : m_hooks(std::move(hooks))
{
    if (!m_hooks.clock) {
        m_ownClock = std::make_unique<SystemReconnectClock>();
        m_hooks.clock = m_ownClock.get();
    }
    if (!m_hooks.showReport)
        m_hooks.showReport = [](const CrashReport& report, const QString& path) { ShowCrashReportDialog(nullptr, report, path); };
}

FailurePolicy::~FailurePolicy() = default;

// Read anew for each failure, since login and connection change during the run. A missing hook
// counts as "no": without InLoggad a lost database connection is classified as CloseProgram
// instead of ReconnectDatabase.
FailureContext FailurePolicy::context() const
{
    FailureContext context;
    context.InLoggad = m_hooks.InLoggad && m_hooks.InLoggad();
    context.serverConnected = m_hooks.server && m_hooks.server->Connected();
    context.DatabaseRetries = DatabaseRetries;
    return context;
}

bool FailurePolicy::MadExceptionHandler1Exception(const std::exception_ptr& exception, const FailureOrigin& origin)
{
    const Failure failure = DescribeFailure(exception, m_hooks.translate);
    const FailureAction action = ClassifyFailure(failure, context(), FailureHandler::CrashReport);
    logFailure(failure, action);
    return carryOut(action, failure, origin);
}

void FailurePolicy::ApplicationEventsException(const std::exception_ptr& exception)
{
    const Failure failure = DescribeFailure(exception, m_hooks.translate);
    const FailureAction action = ClassifyFailure(failure, context(), FailureHandler::ApplicationEvent);
    logFailure(failure, action);
    // An empty origin is enough: the classification for this handler does not yield
    // ReopenDatabase, CrashDialog or NotHandled, the only actions that read it.
    carryOut(action, failure, {});
}

bool FailurePolicy::carryOut(const FailureAction& action, const Failure& failure, const FailureOrigin& origin)
{
    switch (action.kind) {
    case FailureActionKind::ShowError:
        shared::ShowError(action.text);
        return true;
    case FailureActionKind::ShowErrorOk:
        shared::MessageDlg(action.text, shared::mtError, {shared::mbOK}, 0);
        return true;
    case FailureActionKind::StandardMessage:
        shared::MessageDlg(action.text, shared::mtError, {shared::mbOK}, 0);
        return true;
    case FailureActionKind::ReconnectDatabase:
        return reconnect(m_hooks.database, true);
    case FailureActionKind::ReconnectServer:
        return reconnect(m_hooks.server, false);
    case FailureActionKind::ReopenDatabase:
        return reopenDatabase(origin);
    case FailureActionKind::CloseProgram:
        shared::ShowError(action.text);
        if (m_hooks.closeMainWindow)
            m_hooks.closeMainWindow();
        return true;
    case FailureActionKind::CrashDialog:
        return crashDialog(failure, origin);
    case FailureActionKind::NotHandled:
        showReport(failure, origin);
        return false;
    }
    return false;
}

bool FailurePolicy::reconnect(ReconnectTarget* target, bool database)
{
    // Events run while the loop waits, so another failure of the same lost connection can arrive
    // meanwhile; the loop already running answers for it.
    if (m_reconnecting)
        return true;
    // With no connection or no progress window the loop cannot run, so this ends as a failed loop
    // does: error box, then the main window closes.
    if (!target || !m_hooks.createProgress) {
        shared::ShowError(database ? texts::DatabaseLost : texts::ServerLost);
        if (m_hooks.closeMainWindow)
            m_hooks.closeMainWindow();
        return false;
    }
    // Set before the progress window is created, so that a failure arriving from then on already
    // finds it. The catch below must clear it again; left set, every later connection loss would
    // be reported as handled with nothing done.
    m_reconnecting = true;
    ReconnectResult result;
    try {
        std::unique_ptr<ReconnectProgress> progress =
            m_hooks.createProgress(database ? texts::ReconnectDatabase : texts::ReconnectServer);
        result = RunReconnectLoop(*target, *progress, *m_hooks.clock);
    } catch (...) {
        m_reconnecting = false;
        throw;
    }
    // Cleared before the boxes below, so a connection lost again from here on gets a loop of its
    // own.
    m_reconnecting = false;

    if (result == ReconnectResult::Reconnected) {
        diag::message(database ? QStringLiteral("Återansluten till Firebirdservern") : QStringLiteral("Återansluten till NAS-servern"));
        tell(database ? texts::DatabaseRestored : texts::ServerRestored);
        return true;
    }
    diag::error(result == ReconnectResult::Cancelled ? QStringLiteral("Återanslutningen avbröts")
                                                     : QStringLiteral("Återanslutningen misslyckades inom en minut"));
    shared::ShowError(database ? texts::DatabaseLost : texts::ServerLost);
    if (m_hooks.closeMainWindow)
        m_hooks.closeMainWindow();
    return false;
}

bool FailurePolicy::reopenDatabase(const FailureOrigin& origin)
{
    // Counted before the attempt, because a failed one is classified again with the new value. The
    // classifier allows a reopen up to a count of 4: starting from 0, five failed attempts raise
    // it to 5, and a sixth -502 goes to the crash dialog. This also bounds the recursion through
    // the handler.
    ++DatabaseRetries;
    try {
        if (!m_hooks.database)
            throw shared::EmyException(QStringLiteral("Databasanslutningen saknas."));
        m_hooks.database->Close();
        m_hooks.database->Open();
    } catch (...) {
        // The failed re-open is a failure of its own and takes the same way; the count stays up,
        // so a connection that never comes back ends in the rows below after five tries.
        return MadExceptionHandler1Exception(std::current_exception(), origin);
    }
    // Reached only when both Close and Open succeeded; the next -502 then starts a new series of
    // attempts.
    DatabaseRetries = 0;
    tell(texts::DatabaseReopened);
    return true;
}

bool FailurePolicy::crashDialog(const Failure& failure, const FailureOrigin& origin)
{
    // Without a crash dialog hook the answer is Unknown, which shares the default branch with
    // ShowReport, so the failure still ends in a report.
    const CrashAnswer answer = m_hooks.crashDialog ? m_hooks.crashDialog(failure.message, origin.canContinue) : CrashAnswer::Unknown;
    switch (answer) {
    case CrashAnswer::Continue:
        return true;
    case CrashAnswer::Close:
        if (m_hooks.closeMainWindow)
            m_hooks.closeMainWindow();
        return true;
    default:
        showReport(failure, origin);
        return false;
    }
}

void FailurePolicy::showReport(const Failure& failure, const FailureOrigin& origin)
{
    CrashReport report;
    report.Customer = m_hooks.companyName ? m_hooks.companyName() : QString();
    report.UserName = m_hooks.userFullName ? m_hooks.userFullName() : QString();
    report.message = failure.message;
    report.typeName = failure.typeName;
    report.where = origin.where;
    report.backtrace = CaptureBacktrace(1);
    report.time = QDateTime::currentDateTime();
    // Saved before it is shown, so the file exists even if the program ends while the window is
    // open. An empty path means that saving failed; the report is shown all the same, and the
    // dialog says so.
    const QString path = SaveCrashReport(report, m_hooks.reportFolder.isEmpty() ? CrashFolder() : m_hooks.reportFolder);
    if (!path.isEmpty())
        diag::error(QStringLiteral("Felrapport sparad: %1").arg(path));
    m_hooks.showReport(report, path);
}

void ShowCrashReportDialog(QWidget* owner, const CrashReport& report, const QString& savedPath)
{
    // The dialog lives on the stack and is the parent of its widgets, so they are freed with it
    // when exec() returns after closing.
    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("Felrapport"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* where = new QLabel(savedPath.isEmpty() ? QStringLiteral("Rapporten kunde inte sparas.")
                                                 : QStringLiteral("Rapporten är sparad i %1").arg(savedPath),
                             &dialog);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->setWordWrap(true);
    layout->addWidget(where);
    auto* text = new QPlainTextEdit(FormatCrashReport(report), &dialog);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* close = buttons->addButton(QStringLiteral("&Stäng"), QDialogButtonBox::AcceptRole);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(640, 420);
    dialog.exec();
}

} // namespace norvika::main
