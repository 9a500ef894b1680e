// The two failure tables of the main window, row by row, over engine codes, exception kinds and
// the session state; and the description of real exceptions, a real refused connection among them.
#include "FailureClassifier.h"
#include "FailureTestSupport.h"

#include "appserver/ServerError.h"
#include "firebird/FbDatabase.h"
#include "NetTestSupport.h"
#include "TestEnvironment.h"
#include "net/FtpClient.h"
#include "vbFunc.h"

#include <ibase.h>

#include <gtest/gtest.h>

using namespace norvika::main;

namespace {

using K = FailureActionKind;
using S = FailureSource;

// Codes left at 0 mean that the error carries none, which is when the classifier has to go by the
// message text. The type name is the same throughout, as no expected row depends on it.
Failure failure(S source, const QString& message, long isc = 0, int sql = 0, int dataSetCode = 0)
{
    return Failure{source, message, isc, sql, dataSetCode, QStringLiteral("T")};
}

// retries is the number of times the database has already been reopened; it decides how long an
// SQL code of -502 leads to another attempt.
FailureContext loggedIn(bool serverConnected = true, int retries = 0)
{
    return FailureContext{true, serverConnected, retries};
}

// Neither logged in nor connected to the server: there is no session to restore, so lost contact
// ends in a message or in closing the program.
FailureContext beforeLogin()
{
    return FailureContext{false, false, 0};
}

// One line of a table: the failure and the session state go in, expected is the whole action that
// must come out.
struct Row {
    const char* name;
    Failure failure;
    FailureContext context;
    FailureAction expected;
};

// GoogleTest finds this through the namespace of Row, so it must stay beside it. A failed case
// then shows its name instead of the bytes of the struct.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// The three network texts differ in their ending, and that matters: a refused connection
// (kRefused) to the server gives the message about no contact, while a broken one (kLinkLost)
// without a server connection gives the crash dialog.
const QString kNetwork = QStringLiteral("Unable to complete network request to host \"db\".\nError reading data from the connection.");
const QString kRefused = QStringLiteral("Kunde inte ansluta till databasen db:/x.fdb: Unable to complete network request to host \"db\". - Failed to establish a connection.");
const QString kLinkLost = QStringLiteral("Unable to complete network request to host \"db\". - Error writing data to the connection.");
// Added after the failure's own message whenever the action is to close the program.
const QString kClosing = QStringLiteral("\r\n\r\nProgrammet kommer att avslutas!");
const QString kConflict = QStringLiteral("deadlock - update conflicts with concurrent update - concurrent transaction number is 1234");
// Replaces the engine's text altogether, so the user does not see the transaction number in
// kConflict.
const QString kConflictText = QStringLiteral("Posten har ändrats av en annan användare sedan den lästes och kunde inte sparas. "
                                             "Läs in den på nytt och försök igen.");

// Rows for the handler that can offer a crash report. An expected failure is shown as it is, even
// when its text reads like a network error. For other failures an engine code outranks the text:
// isc_lock_conflict with a network text gives the crash dialog, while the same kind of text
// without a code reconnects the database.
class CrashReportTable : public ::testing::TestWithParam<Row> {};

TEST_P(CrashReportTable, FirstMatchingRowWins)
{
    const Row& row = GetParam();
    // Kind and text are compared together, so the messages in the rows must match to the last line
    // break.
    EXPECT_EQ(ClassifyFailure(row.failure, row.context, FailureHandler::CrashReport), row.expected);
}

// Source and session state steer the same error to different actions. A network error from the
// database reconnects it when logged in but closes the program before login; from the server or a
// dataset, while the server is connected, it reconnects the server. An I/O error closes the
// program even when logged in. With -502, retries 0 and 4 reopen the database, while 5 falls
// through to the crash dialog. A dataset error that is no duplicate key is left as NotHandled.
INSTANTIATE_TEST_SUITE_P(Rows, CrashReportTable, ::testing::Values(
    Row{"expected failure shows its text",
        failure(S::Expected, "Saknar behörighet i valt företag!"), loggedIn(),
        {K::ShowError, "Saknar behörighet i valt företag!"}},
    Row{"expected failure with a network text is still only shown",
        failure(S::Expected, "Unable to complete network request"), loggedIn(),
        {K::ShowError, "Unable to complete network request"}},
    Row{"server error shows its text",
        failure(S::Server, "Leverantören dspX tar inte emot egen SQL-text."), loggedIn(),
        {K::ShowError, "Leverantören dspX tar inte emot egen SQL-text."}},
    Row{"dataset key violation by the dataset code",
        failure(S::DataSet, "Key violation.", 0, 0, 9729), loggedIn(),
        {K::ShowError, "Post med nyckel finns redan i tabellen!"}},
    Row{"dataset key violation by the engine code",
        failure(S::DataSet, "violation of PRIMARY or UNIQUE KEY constraint", isc_unique_key_violation, -803), loggedIn(),
        {K::ShowError, "Post med nyckel finns redan i tabellen!"}},
    Row{"dataset duplicate in a unique index",
        failure(S::DataSet, "attempt to store duplicate value", isc_no_dup, -803), loggedIn(),
        {K::ShowError, "Post med nyckel finns redan i tabellen!"}},
    Row{"other dataset error is left to the crash report",
        failure(S::DataSet, "Fältet LEVNR måste ha ett värde", 0, 0, 9732), loggedIn(),
        {K::NotHandled, {}}},
    Row{"firebird login refused, by code",
        failure(S::Database, "Your user name and password are not defined.", isc_login, -902), loggedIn(),
        {K::ShowErrorOk, "Användarnamn och lösenord finns inte Firebird Servern.\r\nKontakta administratören av Vebro Norvika"}},
    Row{"firebird login refused, text of a codeless error",
        failure(S::Database, "Kunde inte ansluta: Your user name and password are not defined. Ask your database administrator", 0, -902),
        beforeLogin(),
        {K::ShowErrorOk, "Användarnamn och lösenord finns inte Firebird Servern.\r\nKontakta administratören av Vebro Norvika"}},
    Row{"network error while logged in reconnects the database",
        failure(S::Database, kNetwork, isc_network_error, -902), loggedIn(),
        {K::ReconnectDatabase, {}}},
    Row{"lost connection code reconnects the database",
        failure(S::Database, "Connection lost to database", isc_lost_db_connection, -902), loggedIn(false),
        {K::ReconnectDatabase, {}}},
    Row{"codeless network text reconnects the database",
        failure(S::Database, kRefused, 0, -902), loggedIn(),
        {K::ReconnectDatabase, {}}},
    Row{"the code wins over a network text",
        failure(S::Database, "table lock: Unable to complete network request", isc_lock_conflict, -901), loggedIn(),
        {K::CrashDialog, {}}},
    Row{"network error before login closes the program",
        failure(S::Database, kNetwork, isc_network_error, -902), beforeLogin(),
        {K::CloseProgram, kNetwork + kClosing}},
    Row{"I/O error closes the program even when logged in",
        failure(S::Database, "I/O error during \"open\" operation for file \"x.fdb\"", isc_io_error, -902), loggedIn(),
        {K::CloseProgram, QStringLiteral("I/O error during \"open\" operation for file \"x.fdb\"") + kClosing}},
    Row{"codeless I/O text closes the program",
        failure(S::Other, "I/O error during \"lock\" operation"), loggedIn(),
        {K::CloseProgram, QStringLiteral("I/O error during \"lock\" operation") + kClosing}},
    Row{"-502 reopens the database",
        failure(S::Database, "Attempt to reopen an open cursor", isc_dsql_cursor_open_err, -502), loggedIn(true, 0),
        {K::ReopenDatabase, {}}},
    Row{"-502 reopens up to the fifth retry",
        failure(S::Database, "Attempt to reopen an open cursor", isc_dsql_cursor_open_err, -502), loggedIn(true, 4),
        {K::ReopenDatabase, {}}},
    Row{"-502 after five failed re-opens goes on to the rows below",
        failure(S::Database, "Attempt to reopen an open cursor", isc_dsql_cursor_open_err, -502), loggedIn(true, 5),
        {K::CrashDialog, {}}},
    Row{"-502 in the text of a codeless error",
        failure(S::Other, "Dynamic SQL Error\nSQL error code = -502\nAttempt to reopen an open cursor"), loggedIn(),
        {K::ReopenDatabase, {}}},
    Row{"server link lost while connected reconnects the server",
        failure(S::Server, kLinkLost), loggedIn(true),
        {K::ReconnectServer, {}}},
    Row{"dataset failure with a lost link reconnects the server",
        failure(S::DataSet, kNetwork, isc_net_read_err, -902), loggedIn(true),
        {K::ReconnectServer, {}}},
    Row{"socket error while connected reconnects the server",
        failure(S::Other, "Socket Error # 10054\nConnection reset by peer."), loggedIn(true),
        {K::ReconnectServer, {}}},
    Row{"refused connection without a server connection: no contact",
        failure(S::Other, "Socket Error # 10061\nConnection refused."), beforeLogin(),
        {K::ShowError, "Ingen kontakt med NAS-servern\r\n\r\n(Socket Error # 10061\nConnection refused.)"}},
    Row{"server that cannot be reached: no contact",
        failure(S::Server, kRefused), loggedIn(false),
        {K::ShowError, QStringLiteral("Ingen kontakt med NAS-servern\r\n\r\n(") + kRefused + ")"}},
    Row{"lost server link without a connection and without a refusal: crash dialog",
        failure(S::Server, kLinkLost), loggedIn(false),
        {K::CrashDialog, {}}},
    Row{"anything else: crash dialog",
        failure(S::Other, "vector::_M_range_check"), loggedIn(),
        {K::CrashDialog, {}}},
    Row{"another user's change of the same row, by code: told in Swedish",
        failure(S::Database, kConflict, isc_update_conflict, -913), loggedIn(),
        {K::ShowError, kConflictText}},
    Row{"another user's change of the same row, as the server's text",
        failure(S::Server, QStringLiteral("Ändringarna kunde inte sparas: ") + kConflict), loggedIn(),
        {K::ShowError, kConflictText}}));

// Rows for the application's event handler, which has no crash dialog: what matches nothing
// becomes a standard message with the failure's own text. That goes for expected failures, other
// dataset errors and -502, which the first table shows, leaves alone or answers by reopening.
class ApplicationEventTable : public ::testing::TestWithParam<Row> {};

TEST_P(ApplicationEventTable, FirstMatchingRowWins)
{
    const Row& row = GetParam();
    EXPECT_EQ(ClassifyFailure(row.failure, row.context, FailureHandler::ApplicationEvent), row.expected);
}

// Reconnecting, closing the program and the conflict message are the same as in the first table. A
// refused login differs: here it gives ShowError with a text of its own, there ShowErrorOk with
// another. When changing a text, check which of the two handlers it belongs to.
INSTANTIATE_TEST_SUITE_P(Rows, ApplicationEventTable, ::testing::Values(
    Row{"dataset key violation",
        failure(S::DataSet, "Key violation.", 0, 0, 9729), loggedIn(),
        {K::ShowError, "Post med nyckel finns redan i tabellen!"}},
    Row{"other dataset error: standard message",
        failure(S::DataSet, "Fältet LEVNR måste ha ett värde"), loggedIn(),
        {K::StandardMessage, "Fältet LEVNR måste ha ett värde"}},
    Row{"network error while logged in reconnects the database",
        failure(S::Database, kNetwork, isc_network_error, -902), loggedIn(),
        {K::ReconnectDatabase, {}}},
    Row{"network error before login closes the program",
        failure(S::Database, kRefused, 0, -902), beforeLogin(),
        {K::CloseProgram, kRefused + kClosing}},
    Row{"I/O error closes the program",
        failure(S::Database, "I/O error during \"read\"", isc_io_error, -902), loggedIn(),
        {K::CloseProgram, QStringLiteral("I/O error during \"read\"") + kClosing}},
    Row{"login refused, by code",
        failure(S::Database, "Your user name and password are not defined.", isc_login, -902), beforeLogin(),
        {K::ShowError, "Användarnamn och lösenord är felaktigt. Finns inte registrerat i Firebirdservern!"}},
    Row{"login refused, text of a codeless error",
        failure(S::Other, "Your user name and password are not defined. Ask your database administrator to set up a Firebird login."),
        beforeLogin(),
        {K::ShowError, "Användarnamn och lösenord är felaktigt. Finns inte registrerat i Firebirdservern!"}},
    Row{"server link lost while connected reconnects the server",
        failure(S::Server, kLinkLost), loggedIn(true),
        {K::ReconnectServer, {}}},
    Row{"refused server: no contact",
        failure(S::Other, "Socket Error # 10061\nConnection refused."), loggedIn(false),
        {K::ShowError, "Ingen kontakt med NAS-servern\r\n\r\n(Socket Error # 10061\nConnection refused.)"}},
    Row{"-502 has no row here",
        failure(S::Database, "Attempt to reopen an open cursor", isc_dsql_cursor_open_err, -502), loggedIn(),
        {K::StandardMessage, "Attempt to reopen an open cursor"}},
    Row{"expected failure: standard message",
        failure(S::Expected, "Saknar behörighet i valt företag!"), loggedIn(),
        {K::StandardMessage, "Saknar behörighet i valt företag!"}},
    Row{"another user's change of the same row, in a dataset: told in Swedish",
        failure(S::DataSet, kConflict, 0, -913), loggedIn(),
        {K::ShowError, kConflictText}}));

// The exception is stored under the static type E, so it must be passed as its real type. Through
// a reference to a base class it would be cut down to the base, and DescribeFailure would see the
// wrong kind.
template <class E>
std::exception_ptr thrown(const E& e)
{
    return std::make_exception_ptr(e);
}

TEST(DescribeFailure, TellsTheProgramsExceptionKindsApart)
{
    // The type alone decides the source, as the texts here say nothing about it. The type name
    // must be readable and include its namespace, since it ends up in reports.
    const Failure expected = DescribeFailure(thrown(shared::EmyException(QStringLiteral("Fel i fakturan"))));
    EXPECT_EQ(expected.source, S::Expected);
    EXPECT_EQ(expected.message, QStringLiteral("Fel i fakturan"));
    EXPECT_EQ(expected.typeName, QStringLiteral("shared::EmyException"));

    const Failure server = DescribeFailure(thrown(server::ServerError(QStringLiteral("Servern svarar inte"))));
    EXPECT_EQ(server.source, S::Server);
    EXPECT_EQ(server.message, QStringLiteral("Servern svarar inte"));

    // Both codes must come through untouched, because the tables choose by them before they look
    // at the text.
    const Failure database = DescribeFailure(thrown(fb::Error(QStringLiteral("lost"), isc_lost_db_connection, -902)));
    EXPECT_EQ(database.source, S::Database);
    EXPECT_EQ(database.iscCode, isc_lost_db_connection);
    EXPECT_EQ(database.sqlCode, -902);

    // A standard exception without a kind of its own keeps its what() text and its type name for
    // the report.
    const Failure other = DescribeFailure(thrown(std::out_of_range("index 7")));
    EXPECT_EQ(other.source, S::Other);
    EXPECT_EQ(other.message, QStringLiteral("index 7"));
    EXPECT_EQ(other.typeName, QStringLiteral("std::out_of_range"));

    // A thrown int has no what() to ask. It must still be described, as an exception of any type
    // can reach this point.
    EXPECT_EQ(DescribeFailure(std::make_exception_ptr(42)).source, S::Other);
}

// A host that refuses (an FTP account tested from the settings, a fetch) is the outside world's
// doing: its Swedish text in an error box, never the crash box that offers a report.
TEST(DescribeFailure, ARefusedConnectionIsToldNotReportedAsACrash)
{
    net::FtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    // A local port that nobody listens on refuses at once, without the outside network.
    account.port = testenv::closedLocalPort();
    account.username = QStringLiteral("ftp");
    account.password = QStringLiteral("x");
    std::exception_ptr refused;
    try {
        net::FtpClient ftp(account);
        ftp.connect();
    } catch (...) {
        // Keeps the exception with its real type; a catch by a base class and a copy would lose
        // it.
        refused = std::current_exception();
    }
    // The pointer is null if the connection succeeded after all, and then there is nothing to
    // describe.
    ASSERT_TRUE(refused) << "nothing listens on the port";
    const Failure failure = DescribeFailure(refused);
    EXPECT_EQ(failure.source, S::Expected);
    EXPECT_TRUE(failure.message.contains(QStringLiteral("127.0.0.1"))) << failure.message.toStdString();
    // The handlers answer an expected failure differently, one with ShowError and the other with
    // StandardMessage. The checks therefore rule out the wrong kinds instead of naming one, and
    // require the message to come through unchanged.
    for (FailureHandler handler : {FailureHandler::CrashReport, FailureHandler::ApplicationEvent}) {
        const FailureAction action = ClassifyFailure(failure, loggedIn(), handler);
        EXPECT_NE(action.kind, K::CrashDialog);
        EXPECT_NE(action.kind, K::NotHandled);
        EXPECT_EQ(action.text, failure.message);
    }
}

// The dataset layer's error type is not known here; its translator makes it a dataset failure.
TEST(DescribeFailure, TranslatorDescribesUnknownTypesAndPassesTheRestOn)
{
    // Stands in for the dataset layer: it turns that layer's error type into a Failure and leaves
    // other types to DescribeFailure.
    const FailureTranslator translator = norvika::main::testing::TranslateDataSetError;
    const Failure dataSet = DescribeFailure(std::make_exception_ptr(norvika::main::testing::DataSetError{QStringLiteral("Key violation."), 9729}), translator);
    // The code 9729 has to survive the translation, as it leads to the text about an existing key.
    // The parentheses around the expected action are needed: the preprocessor would otherwise take
    // the comma inside the braces as a new macro argument.
    EXPECT_EQ(ClassifyFailure(dataSet, loggedIn(), FailureHandler::CrashReport),
              (FailureAction{K::ShowError, QStringLiteral("Post med nyckel finns redan i tabellen!")}));
    // A translator must not get in the way of the kinds that are already known: this one is still
    // Expected.
    EXPECT_EQ(DescribeFailure(thrown(shared::EmyException(QStringLiteral("x"))), translator).source, S::Expected);
}

// A real refused connection as the engine's client reports it (it carries only SQLCODE -902).
TEST(DescribeFailure, RealRefusedConnectionIsANetworkFailure)
{
    testenv::ensureFirebird();
    std::exception_ptr refused;
    try {
        // Expected to throw. The error comes from the real client library, so the test notices if
        // its wording no longer matches what the classifier looks for.
        fb::openConnection(fb::Target{QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("/tmp/none.fdb")}, {},
                           QStringLiteral("refused-test"));
    } catch (...) {
        refused = std::current_exception();
    }
    ASSERT_TRUE(refused);
    const Failure direct = DescribeFailure(refused);
    EXPECT_EQ(direct.source, S::Database);
    // One failure, two session states: logged in, the database is reconnected; before login the
    // program closes. With no engine code to go by, both depend on recognising the message text.
    EXPECT_EQ(ClassifyFailure(direct, loggedIn(), FailureHandler::CrashReport).kind, K::ReconnectDatabase);
    EXPECT_EQ(ClassifyFailure(direct, beforeLogin(), FailureHandler::CrashReport).kind, K::CloseProgram);

    // The application server passes the same failure on as its text.
    const Failure viaServer = DescribeFailure(thrown(server::ServerError(direct.message)));
    const FailureAction noContact = ClassifyFailure(viaServer, beforeLogin(), FailureHandler::CrashReport);
    EXPECT_EQ(noContact.kind, K::ShowError);
    // Just the fixed beginning is compared, because the engine's own text follows inside the
    // parenthesis.
    EXPECT_TRUE(noContact.text.startsWith(QStringLiteral("Ingen kontakt med NAS-servern\r\n\r\n(")));
    EXPECT_EQ(ClassifyFailure(viaServer, loggedIn(true), FailureHandler::CrashReport).kind, K::ReconnectServer);
}

} // namespace
