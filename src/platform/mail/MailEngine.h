#pragma once

// The mail engine: sending over SMTP, reading and deleting over POP3 and IMAP4, building and
// reading MIME messages. It lives in its own module, libnorvika_mailengine.so, opened on first use
// (MailEngineAccess.h), so that only work with e-mail loads the mail and TLS libraries.
//
// This header is all the programs see of the engine: abstract classes over Qt types. No
// exception leaves the module; every failure comes back as a Status with a kind the callers
// decide on and a Swedish text that names the server but never a credential, so it can be
// shown and logged as it is.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace mail {

// Raised whenever the classes below change: a module built from other sources than the program
// is then refused instead of being called through a vtable of another shape.
inline constexpr int kInterfaceVersion = 2;

// How a connection uses TLS, by the numbers the settings store.
enum class TlsMode : int {
    None = 0,              // plain, never TLS
    Implicit = 1,          // TLS from the first byte (smtps, pop3s, imaps)
    StartTlsRequired = 2,  // plain, then STARTTLS; a server that does not offer it is refused
    StartTlsOptional = 3,  // STARTTLS when the server offers it, else plain
};

// The mode a connection uses: the settings' TLS mode when the TLS flag ("J") is set, else none;
// an unknown number counts as none.
TlsMode effectiveTlsMode(bool tlsFlag, int tlsModeNumber);

enum class Protocol { Smtp, Pop3, Imap };

// The port a connection uses: the given one, or when it is 0 or out of range the protocol's
// standard port (for implicit TLS the TLS port: 465, 995, 993).
int effectivePort(Protocol protocol, TlsMode mode, int port);

struct ServerSettings {
    QString host;
    int port = 0;           // 0: the standard port, see effectivePort
    QString user;           // blank: no authentication (SMTP only)
    QString password;
    TlsMode tls = TlsMode::None;
    int timeoutSeconds = 30; // a server silent this long fails the operation
};

enum class ErrorKind : int {
    None = 0,
    Connection,        // host unknown, refused, dropped
    TimedOut,          // the server stayed silent past the time-out
    Tls,               // handshake failed, certificate not trusted or for another host, STARTTLS missing
    Login,             // the server refused the user name or password
    RecipientRefused,  // SMTP: the server refused a recipient or the sender
    NotFound,          // no such message or mailbox
    BadMessage,        // a message could not be built or read
    Cancelled,         // the cancel hook asked to stop
    Other,
};

struct Status {
    ErrorKind kind = ErrorKind::None;
    QString message; // Swedish, without credentials

    bool ok() const { return kind == ErrorKind::None; }
    explicit operator bool() const { return ok(); }
    static Status failed(ErrorKind kind, QString message) { return {kind, std::move(message)}; }
};

struct Mailbox {
    QString name;    // display name, may be empty
    QString address; // local@domain
};

struct Attachment {
    QString fileName;
    QByteArray mimeType; // "application/pdf"
    QByteArray data;
};

// A message to build, or one read back. Texts are Unicode; the engine writes UTF-8.
struct Message {
    QList<Mailbox> from;     // building uses the first; reading gives every mailbox of From
    QList<Mailbox> to;
    QList<Mailbox> cc;
    QString subject;
    QString plainText;       // either or both; both give multipart/alternative
    QString htmlText;
    QList<Attachment> attachments;
    QByteArray messageId;    // without angle brackets; building: empty lets the engine make one
    QByteArray inReplyTo;    // without angle brackets
    QList<QByteArray> references; // without angle brackets
    QDateTime date;          // reading only
    // Reading only: why From is not exactly one well-formed mailbox (RFC 5322), in Swedish;
    // empty when it is. Mail programs and a receiving server's sender checks read a malformed
    // From each in their own way, so nothing may be concluded from such a field.
    QString fromProblem;
    // Reading only: the From fields' values as written, unfolded, joined by ", ".
    QString fromText;
};

// Where a connection's protocol trace goes: one line at a time, "Sent: ..." or "Recv: ...",
// and status lines. Commands that carry a user name, password or SASL data (AUTH, AUTHENTICATE,
// LOGIN, USER, PASS) and the server's answers to them come masked with "****".
using TraceSink = std::function<void(const QString& line)>;
// Asked between protocol steps; true stops the operation with ErrorKind::Cancelled.
using CancelHook = std::function<bool()>;

class SmtpConnection {
public:
    virtual ~SmtpConnection() = default;
    virtual Status connect() = 0;
    // Sends one message to its To and Cc recipients; the envelope sender is the From address.
    virtual Status send(const Message& message) = 0;
    virtual void disconnect() = 0;
};

// A mailbox on a POP3 server or the "INBOX" of an IMAP4 server. Messages are numbered from 1
// as the server counts them when connecting; deleting does not renumber them.
class StoreConnection {
public:
    virtual ~StoreConnection() = default;
    virtual Status connect() = 0;
    virtual Status count(int& messages) = 0;
    // The whole message as the server holds it (headers and body).
    virtual Status fetch(int number, QByteArray& raw) = 0;
    // Marks the message deleted; POP3 removes it when disconnecting, IMAP4 on expunge().
    virtual Status remove(int number) = 0;
    virtual Status expunge() = 0;
    // Closes the connection; POP3 removes the marked messages now (QUIT).
    virtual Status disconnect() = 0;
};

// The engine lives as long as the process; the programs never delete it.
class Engine {
public:
    virtual Status build(const Message& message, QByteArray& raw) = 0;
    virtual Status parse(const QByteArray& raw, Message& message) = 0;
    // Null settings fields are the caller's concern: an empty host fails on connect().
    virtual std::unique_ptr<SmtpConnection> smtp(const ServerSettings& settings, TraceSink trace,
                                                 CancelHook cancel) = 0;
    // protocol: Pop3 or Imap.
    virtual std::unique_ptr<StoreConnection> store(Protocol protocol, const ServerSettings& settings,
                                                   TraceSink trace, CancelHook cancel) = 0;
    virtual QString version() const = 0;

protected:
    ~Engine() = default;
};

// The module's one exported function, by this name: the engine, null for another interface
// version. The engine trusts the system's root certificates: the PEM bundle SSL_CERT_FILE names
// when set, else /etc/ssl/certs/ca-certificates.crt.
inline constexpr char kEntryPoint[] = "norvika_mailengine";
using EntryPoint = Engine*(int interfaceVersion);

// Masks one trace line the way the engine does (exposed so other traces can use the same rule).
// awaitingAnswer carries whether the next server lines answer a masked command.
QString maskTraceLine(const QString& line, bool sent, bool& awaitingAnswer);

} // namespace mail
