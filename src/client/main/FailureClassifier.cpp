#include "FailureClassifier.h"

#include "appserver/ServerError.h"
#include "db/EngineMessage.h"
#include "firebird/FbError.h"
#include "net/NetError.h"
#include "vbFunc.h"

#include <ibase.h>

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace norvika::main {

namespace {

bool holds(const Failure& failure, const char* text)
{
    return failure.message.contains(QLatin1String(text));
}

// The engine's own status code decides wherever the failure carries one. Failures without it
// fall back to the engine's message texts: connections opened through Qt's driver report only
// the SQLCODE -902, which covers network, I/O and login failures alike, and the application
// server passes engine failures on as text.
bool hasEngineCode(const Failure& failure)
{
    return failure.iscCode != 0;
}

// The connection to the engine is gone or could not be made.
bool isNetworkCode(long code)
{
    switch (code) {
    case isc_network_error:
    case isc_net_connect_err:
    case isc_net_connect_listen_err:
    case isc_net_lookup_err:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_net_server_shutdown:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown:
        return true;
    default:
        return false;
    }
}

bool isNetworkFailure(const Failure& failure)
{
    if (hasEngineCode(failure))
        return isNetworkCode(failure.iscCode);
    return holds(failure, "Unable to complete network request") || holds(failure, "Error reading data from the connection")
        || holds(failure, "Error writing data to the connection") || holds(failure, "Connection lost to database")
        || holds(failure, "connection shutdown");
}

bool isIoFailure(const Failure& failure)
{
    if (hasEngineCode(failure))
        return failure.iscCode == isc_io_error;
    return holds(failure, "I/O error");
}

bool isLoginFailure(const Failure& failure, const char* fallbackText)
{
    if (hasEngineCode(failure))
        return failure.iscCode == isc_login;
    return holds(failure, fallbackText);
}

// The connection is left in a state where a cursor cannot be reopened; closing and opening the
// connection clears it.
bool isCursorFailure(const Failure& failure)
{
    if (failure.sqlCode != 0)
        return failure.sqlCode == -502;
    return !hasEngineCode(failure) && holds(failure, "SQL error code = -502");
}

bool isKeyViolation(const Failure& failure)
{
    return failure.dataSetCode == kDataSetKeyViolation || failure.iscCode == isc_unique_key_violation
        || failure.iscCode == isc_no_dup || failure.sqlCode == -803;
}

// The application server could not be reached at all (as opposed to a link that broke).
bool isConnectFailure(const Failure& failure)
{
    if (failure.iscCode == isc_net_connect_err || failure.iscCode == isc_net_connect_listen_err
        || failure.iscCode == isc_net_lookup_err || failure.iscCode == isc_connect_reject)
        return true;
    // The secondary status codes that tell a refused or unknown host apart are not carried.
    return holds(failure, "10061") || holds(failure, "Connection refused") || holds(failure, "Failed to establish a connection")
        || holds(failure, "Failed to locate host machine");
}

// The link to the application server: the server reaches its databases through the engine's
// network layer, so an engine network failure that comes back through the server or through a
// dataset bound to its providers means the server link is lost.
bool isServerLinkFailure(const Failure& failure)
{
    switch (failure.source) {
    case FailureSource::Server:
    case FailureSource::DataSet:
        return isNetworkFailure(failure);
    case FailureSource::Other:
        return !hasEngineCode(failure) && holds(failure, "Socket Error");
    default:
        return false;
    }
}

// A lost or missing connection of the direct database connection.
bool isDatabaseNetworkFailure(const Failure& failure)
{
    return (failure.source == FailureSource::Database || failure.source == FailureSource::Other) && isNetworkFailure(failure);
}

// Another transaction changed the row first or still holds it (after the lock timeout).
bool isRowConflict(const Failure& failure)
{
    return failure.iscCode == isc_deadlock || failure.iscCode == isc_update_conflict || failure.iscCode == isc_lock_timeout
           || failure.sqlCode == db::kSqlCodeConflict || holds(failure, "update conflicts with concurrent update");
}

FailureAction action(FailureActionKind kind, const QString& text = {})
{
    return FailureAction{kind, text};
}

QString noServerContact(const Failure& failure)
{
    return texts::NoServerContact + QStringLiteral("(%1)").arg(failure.message);
}

QString closingText(const Failure& failure)
{
    return failure.message + QStringLiteral("\r\n\r\n") + texts::ProgramWillClose;
}

FailureAction classifyCrashReport(const Failure& f, const FailureContext& context)
{
    const bool serverLink = isServerLinkFailure(f);
    if (f.source == FailureSource::Expected || (f.source == FailureSource::Server && !serverLink))
        return action(FailureActionKind::ShowError, f.message);
    if (f.source == FailureSource::DataSet && isKeyViolation(f))
        return action(FailureActionKind::ShowError, texts::DuplicateKey);
    if (f.source == FailureSource::DataSet && !serverLink)
        return action(FailureActionKind::NotHandled);
    if (f.source == FailureSource::Database && isLoginFailure(f, "Your user name and password are not defined"))
        return action(FailureActionKind::ShowErrorOk, texts::FirebirdLoginCrash);
    const bool databaseNetwork = isDatabaseNetworkFailure(f);
    if (databaseNetwork && context.InLoggad)
        return action(FailureActionKind::ReconnectDatabase);
    if ((isIoFailure(f) && !serverLink) || databaseNetwork)
        return action(FailureActionKind::CloseProgram, closingText(f));
    if (!serverLink && isCursorFailure(f) && context.DatabaseRetries <= 4)
        return action(FailureActionKind::ReopenDatabase);
    if (serverLink && context.serverConnected)
        return action(FailureActionKind::ReconnectServer);
    if (serverLink && isConnectFailure(f))
        return action(FailureActionKind::ShowError, noServerContact(f));
    return action(FailureActionKind::CrashDialog);
}

FailureAction classifyApplicationEvent(const Failure& f, const FailureContext& context)
{
    const bool serverLink = isServerLinkFailure(f);
    if (f.source == FailureSource::DataSet && isKeyViolation(f))
        return action(FailureActionKind::ShowError, texts::DuplicateKey);
    if (f.source == FailureSource::DataSet && !serverLink)
        return action(FailureActionKind::StandardMessage, f.message);
    const bool databaseNetwork = isDatabaseNetworkFailure(f);
    if (databaseNetwork && context.InLoggad)
        return action(FailureActionKind::ReconnectDatabase);
    if ((f.source != FailureSource::Expected && !serverLink && isIoFailure(f)) || databaseNetwork)
        return action(FailureActionKind::CloseProgram, closingText(f));
    if (f.source != FailureSource::Expected && isLoginFailure(f, "Your user name and password are not defined. Ask your"))
        return action(FailureActionKind::ShowError, texts::FirebirdLoginEvent);
    if (serverLink && context.serverConnected)
        return action(FailureActionKind::ReconnectServer);
    if (serverLink && isConnectFailure(f))
        return action(FailureActionKind::ShowError, noServerContact(f));
    return action(FailureActionKind::StandardMessage, f.message);
}

QString typeNameOf(const std::type_info& type)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && readable ? readable : type.name());
    std::free(readable);
    return name;
}

} // namespace

FailureAction ClassifyFailure(const Failure& failure, const FailureContext& context, FailureHandler handler)
{
    // Two users on one row is no fault of the program: the user is told in Swedish and may try again.
    if (failure.source != FailureSource::Expected && isRowConflict(failure))
        return action(FailureActionKind::ShowError, db::engineMessage(failure.message, failure.sqlCode));
    return handler == FailureHandler::CrashReport ? classifyCrashReport(failure, context)
                                                  : classifyApplicationEvent(failure, context);
}

Failure DescribeFailure(const std::exception_ptr& exception, const FailureTranslator& translator)
{
    if (!exception)
        return {};
    if (translator) {
        if (std::optional<Failure> failure = translator(exception))
            return *failure;
    }
    try {
        std::rethrow_exception(exception);
    } catch (const shared::EmyException& e) {
        return Failure{FailureSource::Expected, e.message(), 0, 0, 0, typeNameOf(typeid(e))};
    } catch (const net::NetError& e) {
        // A host that cannot be reached or refuses: the outside world, not a fault of the program;
        // the text names the host and the reason in Swedish.
        return Failure{FailureSource::Expected, e.message(), 0, 0, 0, typeNameOf(typeid(e))};
    } catch (const server::ServerError& e) {
        return Failure{FailureSource::Server, e.message(), 0, 0, 0, typeNameOf(typeid(e))};
    } catch (const fb::Error& e) {
        return Failure{FailureSource::Database, e.message(), e.iscCode(), e.sqlCode(), 0, typeNameOf(typeid(e))};
    } catch (const shared::Exception& e) {
        return Failure{FailureSource::Other, e.message(), 0, 0, 0, typeNameOf(typeid(e))};
    } catch (const std::exception& e) {
        return Failure{FailureSource::Other, QString::fromUtf8(e.what()), 0, 0, 0, typeNameOf(typeid(e))};
    } catch (...) {
        return Failure{FailureSource::Other, QStringLiteral("Okänt fel"), 0, 0, 0, QStringLiteral("(okänd typ)")};
    }
}

} // namespace norvika::main
