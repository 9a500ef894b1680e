/*
 * Backs up and restores Firebird databases through the client library's service interface, so the
 * engine does the work instead of a separate gbak process. Both operations follow one path: attach
 * a Service, describe the job in an Spb, start it, then read its output line by line until the
 * service has ended. Reading to the end is part of the operation, since a job can start without
 * error and still fail later. Failures surface as fb::Error, including a client library that
 * cannot be loaded.
 */
#include "FbServices.h"

#include "FbStatus.h"

#include "core/LazyLibrary.h"

#include <ibase.h>

#include <vector>

namespace fb {

namespace {

struct ServiceApi {
    decltype(&::isc_service_attach) isc_service_attach;
    decltype(&::isc_service_detach) isc_service_detach;
    decltype(&::isc_service_start) isc_service_start;
    decltype(&::isc_service_query) isc_service_query;
    decltype(&::isc_vax_integer) isc_vax_integer;
};

// The library object is a function-local static, so it is constructed on the first call, and its
// loading errors are turned into fb::Error here. Callers therefore have one exception type to
// handle.
const ServiceApi& api()
{
    static platform::LazyLibrary library(QStringLiteral("libfbclient.so.2"), QStringLiteral("Firebirds klientbibliotek"), false);
    try {
        return platform::functionTable<ServiceApi>(library, [](platform::LazyLibrary& lib, ServiceApi& table) {
            lib.resolve(table.isc_service_attach, "isc_service_attach");
            lib.resolve(table.isc_service_detach, "isc_service_detach");
            lib.resolve(table.isc_service_start, "isc_service_start");
            lib.resolve(table.isc_service_query, "isc_service_query");
            lib.resolve(table.isc_vax_integer, "isc_vax_integer");
        });
    } catch (const platform::LazyLibraryError& e) {
        throw Error(QString::fromStdString(e.what()));
    }
}

using detail::failed;
using detail::raise;

// A service parameter block: tags with one-byte lengths for the login, two-byte lengths for the
// action's strings, four-byte numbers for its options.
class Spb {
public:
    explicit Spb(char first) { m_bytes.push_back(first); }
    void tag(char value) { m_bytes.push_back(value); }
    // The length byte counts UTF-8 bytes, not characters: "å" takes two. The check comes before
    // the first push, so a refused value leaves the block unchanged.
    void shortString(char tag, const QByteArray& value)
    {
        if (value.size() > 255)
            throw Error(QStringLiteral("Inloggningsuppgifterna är för långa för databasmotorn."));
        m_bytes.push_back(tag);
        m_bytes.push_back(static_cast<char>(value.size()));
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    }
    // The length goes low byte first, whatever the byte order of the machine: 300 bytes (0x012C)
    // gives 0x2C, then 0x01.
    void longString(char tag, const QByteArray& value)
    {
        if (value.size() > 65535)
            throw Error(QStringLiteral("Sökvägen är för lång för databasmotorn."));
        m_bytes.push_back(tag);
        m_bytes.push_back(static_cast<char>(value.size() & 0xff));
        m_bytes.push_back(static_cast<char>((value.size() >> 8) & 0xff));
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    }
    // Also low byte first: 0x01020304 is stored as 04 03 02 01.
    void number(char tag, quint32 value)
    {
        m_bytes.push_back(tag);
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
    const char* data() const { return m_bytes.data(); }
    unsigned short size() const { return static_cast<unsigned short>(m_bytes.size()); }

private:
    std::vector<char> m_bytes;
};

// Owns one attachment to the service manager. Copying is disabled because two objects holding the
// same handle would both detach it.
class Service {
public:
    Service(const Target& database, const Credentials& credentials)
    {
        QString name = QStringLiteral("service_mgr");
        // Host "db1" with port "3051" gives "db1/3051:service_mgr", and without a port
        // "db1:service_mgr". An embedded target keeps the bare name, which addresses the engine in
        // this process.
        if (!database.isEmbedded())
            name = (database.port.isEmpty() ? database.host : database.host + u'/' + database.port) + QStringLiteral(":service_mgr");
        Spb spb(isc_spb_version);
        spb.tag(isc_spb_current_version);
        spb.shortString(isc_spb_user_name, credentials.user.toUtf8());
        if (!credentials.password.isEmpty())
            spb.shortString(isc_spb_password, credentials.password.toUtf8());
        const QByteArray service = name.toUtf8();
        ISC_STATUS_ARRAY status{};
        api().isc_service_attach(status, static_cast<unsigned short>(service.size()), service.constData(), &m_handle, spb.size(),
                                 spb.data());
        if (failed(status))
            raise(status, QStringLiteral("Kunde inte ansluta till databasmotorns tjänst %1").arg(name));
    }
    ~Service()
    {
        // The detach status is ignored: a destructor may run while another error is being thrown
        // and must not throw itself.
        if (m_handle) {
            ISC_STATUS_ARRAY status{};
            api().isc_service_detach(status, &m_handle);
        }
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    void start(const Spb& request, const QString& what)
    {
        ISC_STATUS_ARRAY status{};
        api().isc_service_start(status, &m_handle, nullptr, request.size(), request.data());
        if (failed(status))
            raise(status, what);
    }

    // Reads the verbose output until the service ends; a failure of the service comes back in
    // the status of the last query.
    void readOutput(const ServiceLineHandler& onLine, const QString& what)
    {
        const char request[] = {isc_info_svc_line};
        // The size has to fit the unsigned short that the query takes.
        std::vector<char> buffer(16384);
        for (;;) {
            ISC_STATUS_ARRAY status{};
            api().isc_service_query(status, &m_handle, nullptr, 0, nullptr, sizeof request, request,
                                    static_cast<unsigned short>(buffer.size()), buffer.data());
            if (failed(status))
                raise(status, what);
            const char* p = buffer.data();
            if (*p != isc_info_svc_line)
                break;
            ++p;
            // The reply is the item tag, a two-byte length with the low byte first, then the text.
            // The text has no terminating zero, so the length must be passed on.
            const int length = static_cast<int>(api().isc_vax_integer(p, 2));
            p += 2;
            if (length == 0)
                break;
            // Without a handler the lines are still fetched, since the loop is also what waits for
            // the service and picks up its failure.
            if (onLine)
                onLine(QString::fromUtf8(p, length));
        }
    }

private:
    isc_svc_handle m_handle = 0;
};

} // namespace

// The engine running the service opens both paths, so for a server target backupFile names a file
// on the server's machine.
void backupDatabase(const Target& database, const QString& backupFile, const Credentials& credentials, const ServiceLineHandler& onLine)
{
    Service service(database, credentials);
    Spb request(isc_action_svc_backup);
    request.longString(isc_spb_dbname, database.path.toUtf8());
    request.longString(isc_spb_bkp_file, backupFile.toUtf8());
    request.tag(isc_spb_verbose);
    const QString what = QStringLiteral("Säkerhetskopieringen av %1 misslyckades").arg(database.connectionString());
    service.start(request, what);
    service.readOutput(onLine, what);
}

void restoreDatabase(const QString& backupFile, const Target& database, const Credentials& credentials, const ServiceLineHandler& onLine)
{
    Service service(database, credentials);
    Spb request(isc_action_svc_restore);
    request.longString(isc_spb_bkp_file, backupFile.toUtf8());
    request.longString(isc_spb_dbname, database.path.toUtf8());
    request.tag(isc_spb_verbose);
    // The create option makes the restore fail when the target database already exists, instead of
    // overwriting it.
    request.number(isc_spb_options, isc_spb_res_create);
    const QString what = QStringLiteral("Återställningen till %1 misslyckades").arg(database.connectionString());
    service.start(request, what);
    service.readOutput(onLine, what);
}

QString clientVersion()
{
    // The library's own major version is an old compatibility number; the release is in the text.
    const QStringList parts = engineVersion().split(u'.');
    // "3.0.11.33637" becomes "3.0"; a text without a dot is returned whole.
    return parts.size() >= 2 ? parts[0] + u'.' + parts[1] : engineVersion();
}

} // namespace fb
