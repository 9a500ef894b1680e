// The mail engine the module hands out, over vmime with GnuTLS. Every vmime exception is caught
// here and becomes a Status.

#include "MailEngine.h"

#include <vmime/vmime.hpp>
#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/security/cert/defaultCertificateVerifier.hpp>
#include <vmime/security/cert/certificateException.hpp>
#include <vmime/security/cert/serverIdentityException.hpp>

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <exception>
#include <sstream>

namespace mail {

namespace {

// Inside a catch block that goes on without the failure. The engine is a module of its own that
// does not link the program's log, so the warning goes to Qt's message output.
void warnCaught(const char* where)
{
    QString text = QStringLiteral("okänt undantag");
    try {
        // Rethrows the exception being handled to get at its text. With none being handled a bare
        // throw ends the process, so this function may be called from a catch block only.
        throw;
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("undantag utan text");
    }
    qWarning("%s: %s", where, qPrintable(text));
}

const vmime::charset kUtf8 = vmime::charsets::UTF_8;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string& text)
{
    // The length is passed along, so a zero byte in the text does not end it. Bytes that are not
    // valid UTF-8 become replacement characters instead of an error.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString describe(Protocol protocol)
{
    switch (protocol) {
    case Protocol::Smtp:
        return QStringLiteral("SMTP-servern");
    case Protocol::Pop3:
        return QStringLiteral("POP3-servern");
    case Protocol::Imap:
        return QStringLiteral("IMAP-servern");
    }
    // Reached only by a number outside the enum.
    return QStringLiteral("e-postservern");
}

// ---- trust ---------------------------------------------------------------------------------

// vmime imports one certificate at a time: the bundle is split on its PEM markers.
std::vector<std::shared_ptr<vmime::security::cert::X509Certificate>> systemRoots()
{
    QString path = qEnvironmentVariable("SSL_CERT_FILE");
    if (path.isEmpty())
        path = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    std::vector<std::shared_ptr<vmime::security::cert::X509Certificate>> roots;
    QFile file(path);
    // Without a readable bundle the list is empty, and the verifier then has no root to check a
    // server's chain against. The failure shows up later, as a certificate error when a TLS
    // connection is made, not here.
    if (!file.open(QIODevice::ReadOnly))
        return roots;
    const QByteArray bundle = file.readAll();
    static const QByteArray begin("-----BEGIN CERTIFICATE-----");
    static const QByteArray end("-----END CERTIFICATE-----");
    qsizetype from = bundle.indexOf(begin);
    while (from >= 0) {
        // A block without its end marker, as in a truncated file, ends the loop; the roots read
        // before it are kept.
        const qsizetype stop = bundle.indexOf(end, from);
        if (stop < 0)
            break;
        // Both markers belong to the piece. With the begin marker at 100 and the 25-character end
        // marker at 1500, 1500 + 25 - 100 = 1425 bytes are cut out, and a line feed is added after
        // them.
        const QByteArray pem = bundle.mid(from, stop + end.size() - from) + '\n';
        // Caught per certificate, so one unreadable entry does not cost the rest of the bundle.
        try {
            if (auto cert = vmime::security::cert::X509Certificate::import(
                    reinterpret_cast<const vmime::byte_t*>(pem.constData()), size_t(pem.size())))
                roots.push_back(cert);
        } catch (...) {
            // A certificate the library cannot read is simply not trusted.
            warnCaught("Ett rotcertifikat kunde inte läsas");
        }
        from = bundle.indexOf(begin, stop);
    }
    return roots;
}

// ---- time-out and cancel -------------------------------------------------------------------

class TimeoutHandler final : public vmime::net::timeoutHandler {
public:
    // Measures the server's silence for one connection and doubles as the way to cancel. vmime
    // asks isTimeOut while it waits and calls resetTimeOut when data moves. The cancelled pointer
    // leads to a flag owned by the Connection, which must outlive this handler.
    TimeoutHandler(int seconds, CancelHook cancel, bool* cancelled)
        : m_seconds(seconds > 0 ? seconds : 30)
        , m_cancel(std::move(cancel))
        , m_cancelled(cancelled)
    {
        resetTimeOut();
    }
    bool isTimeOut() override
    {
        // A cancel is reported to vmime as a time-out, since that is the way to make it leave a
        // wait. The flag set in askCancel lets guarded tell the two apart afterwards. The hook is
        // asked before the clock, so a cancel is noticed long before the time-out is up.
        if (askCancel())
            return true;
        return std::chrono::steady_clock::now() - m_start > std::chrono::seconds(m_seconds);
    }
    void resetTimeOut() override { m_start = std::chrono::steady_clock::now(); }
    // False tells vmime to give up, and it throws operation_timed_out; true would have it wait for
    // another period.
    bool handleTimeOut() override { return false; }

private:
    bool askCancel()
    {
        // A missing hook means no cancel, and so does a hook that throws: the mail operation goes
        // on, and the failure is written as a warning.
        bool stop = false;
        try {
            stop = m_cancel && m_cancel();
        } catch (...) {
            warnCaught("Frågan om avbrott misslyckades");
        }
        // Set but not cleared here; Connection::run clears it when the next operation starts.
        if (stop)
            *m_cancelled = true;
        return stop;
    }

    int m_seconds;
    CancelHook m_cancel;
    bool* m_cancelled;
    std::chrono::steady_clock::time_point m_start;
};

class TimeoutFactory final : public vmime::net::timeoutHandlerFactory {
public:
    TimeoutFactory(int seconds, CancelHook cancel, bool* cancelled)
        : m_seconds(seconds)
        , m_cancel(std::move(cancel))
        , m_cancelled(cancelled)
    {
    }
    std::shared_ptr<vmime::net::timeoutHandler> create() override
    {
        // A new handler per request gives it a clock of its own, while the cancel flag is shared
        // by the handlers of the connection.
        return std::make_shared<TimeoutHandler>(m_seconds, m_cancel, m_cancelled);
    }

private:
    int m_seconds;
    CancelHook m_cancel;
    bool* m_cancelled;
};

// ---- trace ---------------------------------------------------------------------------------

class Tracer final : public vmime::net::tracer {
public:
    explicit Tracer(TraceSink sink)
        : m_sink(std::move(sink))
    {
    }
    // vmime hands over the protocol lines one at a time, in the order they pass. The masking
    // depends on that order, because a sent command decides how the answers after it are treated.
    void traceSend(const vmime::string& line) override { write(fromUtf8(line), true); }
    void traceReceive(const vmime::string& line) override { write(fromUtf8(line), false); }

private:
    void write(const QString& line, bool sent)
    {
        // Masked before the sink sees it. A sent "AUTH PLAIN abc" gives "Sent: AUTH ****" and sets
        // m_awaiting; the answer "235 2.7.0 ok" then gives "Recv: 235 ****" and clears it, after
        // which lines pass unchanged.
        const QString masked = maskTraceLine(line, sent, m_awaiting);
        // The sink is the caller's code, called from within vmime's own exchange. An exception let
        // through here would break off a mail operation because its trace failed.
        try {
            m_sink((sent ? QStringLiteral("Sent: ") : QStringLiteral("Recv: ")) + masked);
        } catch (...) {
            warnCaught("Spårningen av e-postförbindelsen misslyckades");
        }
    }

    TraceSink m_sink;
    // Whether the coming server lines answer a masked command. It belongs to one tracer, so
    // parallel connections don't disturb each other's masking.
    bool m_awaiting = false;
};

class TracerFactory final : public vmime::net::tracerFactory {
public:
    explicit TracerFactory(TraceSink sink)
        : m_sink(std::move(sink))
    {
    }
    std::shared_ptr<vmime::net::tracer> create(std::shared_ptr<vmime::net::service>, const int) override
    {
        return std::make_shared<Tracer>(m_sink);
    }

private:
    TraceSink m_sink;
};

// ---- errors --------------------------------------------------------------------------------

// Runs work, turning whatever it throws into a Status that names the server but no credential.
template <typename Work> Status guarded(const QString& server, bool cancelled, Work&& work, bool* cancelFlag = nullptr)
{
    Q_UNUSED(cancelled);
    // Read through the pointer when a handler runs, since the hook sets the flag while work is
    // under way. Building and parsing pass no flag, and nothing there counts as cancelled.
    auto wasCancelled = [&] { return cancelFlag && *cancelFlag; };
    // The first matching handler wins, so the order goes from the special to the general: a wrong
    // server name before other certificate errors, and vmime::exception after the vmime types
    // named above it. A new handler for a vmime type must stand before that one, or it is not
    // reached.
    try {
        work();
        return {};
    } catch (const vmime::security::cert::serverIdentityException&) {
        return Status::failed(ErrorKind::Tls, QStringLiteral("Certifikatet från %1 gäller inte det servernamnet.").arg(server));
    } catch (const vmime::security::cert::certificateException& e) {
        return Status::failed(ErrorKind::Tls,
                              QStringLiteral("Certifikatet från %1 kunde inte verifieras (%2).").arg(server, QString::fromUtf8(e.what())));
    } catch (const vmime::exceptions::tls_exception& e) {
        return Status::failed(ErrorKind::Tls, QStringLiteral("Krypterad förbindelse med %1 misslyckades (%2).").arg(server, QString::fromUtf8(e.what())));
    } catch (const vmime::exceptions::operation_timed_out&) {
        // A cancel arrives here as well, because TimeoutHandler reports it as a time-out.
        if (wasCancelled())
            return Status::failed(ErrorKind::Cancelled, QStringLiteral("Avbrutet."));
        return Status::failed(ErrorKind::TimedOut, QStringLiteral("%1 svarade inte i tid.").arg(server));
    } catch (const vmime::exceptions::operation_cancelled&) {
        return Status::failed(ErrorKind::Cancelled, QStringLiteral("Avbrutet."));
    } catch (const vmime::exceptions::authentication_error&) {
        return Status::failed(ErrorKind::Login, QStringLiteral("%1 godtog inte användarnamnet eller lösenordet.").arg(server));
    } catch (const vmime::exceptions::authentication_exception&) {
        return Status::failed(ErrorKind::Login, QStringLiteral("%1 godtog inte användarnamnet eller lösenordet.").arg(server));
    } catch (const vmime::exceptions::command_error& e) {
        // A cancel can also surface as a failed command, a socket error or another vmime error, so
        // those handlers ask the flag before they blame the server.
        if (wasCancelled())
            return Status::failed(ErrorKind::Cancelled, QStringLiteral("Avbrutet."));
        // Upper case for the prefix tests below. The server's answer is cut to 300 characters, so
        // a long reply does not fill the message shown to the user.
        const QString command = QString::fromStdString(e.command()).toUpper();
        const QString answer = QString::fromUtf8(e.response()).trimmed().left(300);
        if (command.startsWith(QLatin1String("RCPT")) || command.startsWith(QLatin1String("MAIL")))
            return Status::failed(ErrorKind::RecipientRefused, QStringLiteral("%1 vägrade adressen: %2").arg(server, answer));
        if (command.startsWith(QLatin1String("STARTTLS")))
            return Status::failed(ErrorKind::Tls, QStringLiteral("%1 erbjuder ingen krypterad förbindelse (STARTTLS).").arg(server));
        return Status::failed(ErrorKind::Other, QStringLiteral("%1 vägrade kommandot %2: %3").arg(server, command, answer));
    } catch (const vmime::exceptions::connection_greeting_error&) {
        return Status::failed(ErrorKind::Connection, QStringLiteral("%1 hälsade inte som väntat.").arg(server));
    } catch (const vmime::exceptions::socket_exception& e) {
        if (wasCancelled())
            return Status::failed(ErrorKind::Cancelled, QStringLiteral("Avbrutet."));
        return Status::failed(ErrorKind::Connection, QStringLiteral("Kunde inte ansluta till %1 (%2).").arg(server, QString::fromUtf8(e.what())));
    } catch (const vmime::exceptions::message_not_found&) {
        return Status::failed(ErrorKind::NotFound, QStringLiteral("Meddelandet finns inte längre på %1.").arg(server));
    } catch (const vmime::exceptions::folder_not_found&) {
        return Status::failed(ErrorKind::NotFound, QStringLiteral("Inkorgen finns inte på %1.").arg(server));
    } catch (const vmime::exceptions::no_recipient&) {
        return Status::failed(ErrorKind::RecipientRefused, QStringLiteral("Meddelandet saknar mottagare."));
    } catch (const vmime::exceptions::no_expeditor&) {
        return Status::failed(ErrorKind::RecipientRefused, QStringLiteral("Meddelandet saknar avsändare."));
    } catch (const vmime::exception& e) {
        if (wasCancelled())
            return Status::failed(ErrorKind::Cancelled, QStringLiteral("Avbrutet."));
        // Some TLS failures come as a plain vmime exception with no type of their own; these are
        // recognised by the word in their text, so that callers still get the Tls kind.
        if (QByteArray(e.what()).contains("TLS"))
            return Status::failed(ErrorKind::Tls, QStringLiteral("Krypterad förbindelse med %1 misslyckades (%2).").arg(server, QString::fromUtf8(e.what())));
        return Status::failed(ErrorKind::Other, QStringLiteral("Fel i förbindelsen med %1 (%2).").arg(server, QString::fromUtf8(e.what())));
    } catch (const std::exception& e) {
        return Status::failed(ErrorKind::Other, QStringLiteral("Fel i förbindelsen med %1 (%2).").arg(server, QString::fromUtf8(e.what())));
    } catch (...) {
        return Status::failed(ErrorKind::Other, QStringLiteral("Okänt fel i förbindelsen med %1.").arg(server));
    }
}

// ---- MIME ----------------------------------------------------------------------------------

std::string contentToString(const std::shared_ptr<const vmime::contentHandler>& content)
{
    std::string out;
    if (!content)
        return out;
    vmime::utility::outputStreamStringAdapter os(out);
    // extract undoes the transfer encoding, so the result is the content itself, for instance the
    // bytes of a PDF rather than its base64 text. The charset is left as it is; decodeText deals
    // with that.
    content->extract(os);
    return out;
}

QString decodeText(const std::string& bytes, const vmime::charset& charset)
{
    // ASCII is a subset of UTF-8 and a missing charset is read as UTF-8, so these need no
    // conversion.
    const QString name = QString::fromStdString(charset.getName()).toLower();
    if (name == QLatin1String("utf-8") || name == QLatin1String("us-ascii") || name.isEmpty())
        return fromUtf8(bytes);
    try {
        std::string converted;
        vmime::charset::convert(bytes, converted, charset, kUtf8);
        return fromUtf8(converted);
    } catch (...) {
        // An unknown charset or bytes that don't fit it. Latin-1 has a character for any byte, so
        // the reader gets a text with perhaps some wrong letters instead of a failed message.
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
}

Mailbox toMailbox(const vmime::mailbox& box)
{
    // The name may consist of encoded words in several charsets; getConvertedText decodes them to
    // one UTF-8 string. It is empty when the header gave an address alone.
    return {fromUtf8(box.getName().getConvertedText(kUtf8)).trimmed(), fromUtf8(box.getEmail().toString())};
}

QList<Mailbox> toMailboxes(const vmime::addressList& list)
{
    QList<Mailbox> boxes;
    const auto mailboxes = list.toMailboxList();
    for (size_t i = 0; i < mailboxes->getMailboxCount(); ++i)
        boxes.append(toMailbox(*mailboxes->getMailboxAt(i)));
    return boxes;
}

vmime::mailbox toVmime(const Mailbox& box)
{
    // The name as one word: split into words by the library, a space after "på" in "Ekonomi på
    // Demo AB" fell between two encoded words, where readers drop it ("påDemo").
    return vmime::mailbox(vmime::text(vmime::word(utf8(box.name), kUtf8)), vmime::emailAddress(utf8(box.address)));
}

vmime::messageId toMessageId(const QByteArray& id)
{
    // Split at the last @, since the left part may hold one of its own: "a@b@host" gives "a@b" and
    // "host". An id without @ becomes the left part, with an empty right one.
    const qsizetype at = id.lastIndexOf('@');
    if (at < 0)
        return vmime::messageId(id.toStdString(), std::string());
    return vmime::messageId(id.left(at).toStdString(), id.mid(at + 1).toStdString());
}

QByteArray fromMessageId(const vmime::messageId& id)
{
    return QByteArray::fromStdString(id.getId());
}

// ---- From ----------------------------------------------------------------------------------

bool isFoldingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether text from the given position holds only white space and comments, "(...)" with
// nesting and "\" escapes, as RFC 5322 allows around a mailbox.
bool onlyCommentsAndSpace(const std::string& text, size_t from)
{
    // depth counts the open parentheses: " (a (b))" goes 1, 2, 1, 0 and passes. A backslash hides
    // the next character inside a comment, so in "(a\)" the parenthesis does not close and the
    // depth ends at 1. Outside a comment anything but white space fails, a lone ")" included.
    int depth = 0;
    bool escaped = false;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (depth > 0) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
        } else if (c == '(') {
            ++depth;
        } else if (!isFoldingSpace(c)) {
            return false;
        }
    }
    // A comment still open at the end makes the text malformed; an empty rest passes.
    return depth == 0;
}

// An address vmime has read: a dot-atom local part and a domain of letters, digits and hyphens
// in dot-separated labels, both as written (vmime adds a domain of its own to a bare name).
bool isPlainAddress(const vmime::emailAddress& email, const std::string& written)
{
    // Words joined by single dots: "a.b" passes, ".a", "a..b" and a local part with a space don't.
    // Characters from U+0080 up are allowed for internationalised addresses.
    static const QRegularExpression local(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~\\x{80}-\\x{10FFFF}-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~\\x{80}-\\x{10FFFF}-]+)*$"));
    static const QRegularExpression domain(
        QStringLiteral("^[\\p{L}\\p{N}]([\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?(\\.[\\p{L}\\p{N}]([\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?)*$"));
    const QString localPart = fromUtf8(email.getLocalName().getBuffer());
    const QString domainPart = fromUtf8(email.getDomainName().getBuffer());
    // The domain must stand after an @ in the text itself. For a bare "info" vmime fills in a
    // domain, but the text has no @ before it, so the address is turned down. Case is ignored, as
    // it has no meaning in a domain.
    return local.match(localPart).hasMatch() && domain.match(domainPart).hasMatch()
        && fromUtf8(written).contains(QLatin1Char('@') + domainPart, Qt::CaseInsensitive);
}

// Whether the value of a From field is one well-formed mailbox: vmime's mailbox parser reads
// it to its end. The parser takes the first address it meets and quietly leaves the rest of the
// field ("bo@x <mallory@y>" reads as bo@x), where mail programs and a receiving server's DMARC
// check take the angle address; what it leaves tells the two apart.
bool isOneWellFormedMailbox(const std::string& value)
{
    vmime::mailbox box;
    size_t end = 0;
    // end receives the position where the parser stopped; what lies before it was read as the
    // mailbox, and what lies after it is judged below.
    box.parse(vmime::parsingContext::getDefaultContext(), value, 0, value.size(), &end);
    const std::string read = value.substr(0, end);
    size_t rest = end;
    if (rest < value.size() && value[rest] == '>')
        ++rest; // the angle address's closing bracket, where the parser stops
    else if (read.find('<') != std::string::npos)
        return false; // an angle address never closed
    return !box.isEmpty() && isPlainAddress(box.getEmail(), read) && onlyCommentsAndSpace(value, rest);
}

struct FromField {
    QList<Mailbox> boxes;  // every mailbox of every From field, as vmime reads them
    QString problem;       // empty when there is exactly one well-formed mailbox
    QString text;          // the fields' values as written
};

// The From fields of a parsed message, from the header vmime read; its From accessor keeps only
// the first field, and a forged answer may carry several.
FromField readFrom(vmime::header& header, const std::string& raw)
{
    FromField from;
    const auto fields = header.findAllFields(vmime::fields::FROM);
    bool wellFormed = true;
    for (const auto& field : fields) {
        // Cut from the raw text by the positions vmime noted when parsing, so raw must be the very
        // string the message was parsed from; with another one the cut would hit the wrong place.
        std::string value = raw.substr(field->getParsedOffset(), field->getParsedLength());
        value.erase(0, value.find(':') + 1); // the field's value, after its name
        vmime::addressList list;
        list.parse(value);
        // A flaw sticks: once wellFormed is false, later entries and fields can't make it true
        // again. A group counts as a flaw even when it has a single member, which the mailbox
        // count alone would not show.
        for (size_t i = 0; i < list.getAddressCount(); ++i)
            wellFormed = wellFormed && !list.getAddressAt(i)->isGroup();
        from.boxes += toMailboxes(list);
        wellFormed = wellFormed && isOneWellFormedMailbox(value);
        QString written = fromUtf8(value);
        written.replace(QRegularExpression(QStringLiteral("\\r?\\n[ \\t]*")), QStringLiteral(" "));
        from.text += (from.text.isEmpty() ? QString() : QStringLiteral(", ")) + written.trimmed();
    }
    // The first fitting reason is given. Two fields count as several senders even when one of them
    // holds no mailbox, and the form of the address is the reason only when there is one field
    // with one mailbox.
    if (from.boxes.isEmpty())
        from.problem = QStringLiteral("Meddelandet saknar avsändare");
    else if (fields.size() > 1 || from.boxes.size() > 1)
        from.problem = QStringLiteral("Meddelandet har fler än en avsändare");
    else if (!wellFormed)
        from.problem = QStringLiteral("Avsändaren är ingen giltig e-postadress");
    return from;
}

Status buildMessage(const Message& in, QByteArray& raw)
{
    // Runs under guarded, so the exceptions thrown below come back as a Status. raw is assigned in
    // the last step; on a failure it keeps what the caller had in it.
    return guarded(QStringLiteral("meddelandet"), false, [&] {
        // Checked before the builder is used, with vmime's own exception types, so that guarded
        // gives the same kind and text as when vmime finds the sender or the recipients missing.
        if (in.from.isEmpty() || in.from.first().address.isEmpty())
            throw vmime::exceptions::no_expeditor();
        if (in.to.isEmpty() && in.cc.isEmpty())
            throw vmime::exceptions::no_recipient();
        vmime::messageBuilder builder;
        builder.setExpeditor(toVmime(in.from.first()));
        for (const Mailbox& to : in.to)
            builder.getRecipients().appendAddress(std::make_shared<vmime::mailbox>(toVmime(to)));
        for (const Mailbox& cc : in.cc)
            builder.getCopyRecipients().appendAddress(std::make_shared<vmime::mailbox>(toVmime(cc)));
        builder.setSubject(vmime::text(utf8(in.subject), kUtf8));
        if (!in.htmlText.isEmpty()) {
            // Replaces the builder's plain text part by an HTML one, and must come before
            // getTextPart, whose result is cast to the HTML type.
            builder.constructTextPart(vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_HTML));
            auto part = vmime::dynamicCast<vmime::htmlTextPart>(builder.getTextPart());
            part->setCharset(kUtf8);
            part->setText(vmime::make_shared<vmime::stringContentHandler>(utf8(in.htmlText)));
            // With a plain text set as well, vmime writes both versions as multipart/alternative,
            // and the reader's program picks one.
            if (!in.plainText.isEmpty())
                part->setPlainText(vmime::make_shared<vmime::stringContentHandler>(utf8(in.plainText)));
        } else {
            // Also taken when both texts are empty: the message then has an empty plain text body.
            builder.getTextPart()->setCharset(kUtf8);
            builder.getTextPart()->setText(vmime::make_shared<vmime::stringContentHandler>(utf8(in.plainText)));
        }
        for (const Attachment& a : in.attachments) {
            // Built from pointer and size, so attachment data with zero bytes in it is copied
            // whole.
            auto data = vmime::make_shared<vmime::stringContentHandler>(std::string(a.data.constData(), size_t(a.data.size())));
            const std::string type = a.mimeType.isEmpty() ? std::string("application/octet-stream") : a.mimeType.toStdString();
            // Base64 turns binary data into plain ASCII lines that mail servers pass on unharmed.
            // The empty text is the attachment's description; the file name goes in as a UTF-8
            // word, so letters such as "å" are encoded.
            builder.appendAttachment(vmime::make_shared<vmime::defaultAttachment>(
                data, vmime::encoding(vmime::encodingTypes::BASE64), vmime::mediaType(type), vmime::text(),
                vmime::word(utf8(a.fileName), kUtf8)));
        }
        // The ids are set on the constructed message, before generate writes it out; set later
        // they would be missing from the bytes.
        auto message = builder.construct();
        auto header = message->getHeader();
        header->MessageId()->setValue(in.messageId.isEmpty() ? vmime::messageId::generateId() : toMessageId(in.messageId));
        if (!in.inReplyTo.isEmpty()) {
            vmime::messageIdSequence seq;
            seq.appendMessageId(vmime::make_shared<vmime::messageId>(toMessageId(in.inReplyTo)));
            header->InReplyTo()->setValue(seq);
        }
        if (!in.references.isEmpty()) {
            // The order of the list is kept, as mail programs read the thread from it.
            vmime::messageIdSequence seq;
            for (const QByteArray& id : in.references)
                seq.appendMessageId(vmime::make_shared<vmime::messageId>(toMessageId(id)));
            header->References()->setValue(seq);
        }
        std::string out;
        vmime::utility::outputStreamStringAdapter os(out);
        message->generate(os);
        raw = QByteArray::fromStdString(out);
    });
}

Status parseMessage(const QByteArray& raw, Message& out)
{
    // Emptied first, so nothing from an earlier message remains. When parsing fails halfway the
    // fields read until then stay filled, so the Status decides whether out may be used.
    out = Message{};
    return guarded(QStringLiteral("meddelandet"), false, [&] {
        auto message = vmime::make_shared<vmime::message>();
        const std::string text = raw.toStdString();
        message->parse(text);
        auto header = message->getHeader();
        // Given the same text that was parsed, since readFrom cuts the From fields out of it by
        // position.
        const FromField from = readFrom(*header, text);
        out.from = from.boxes;
        out.fromProblem = from.problem;
        out.fromText = from.text;
        // Asked with hasField first, because vmime's accessors such as To() add an empty field
        // when the header has none. A field that is absent leaves its member empty.
        if (header->hasField(vmime::fields::TO))
            out.to = toMailboxes(*header->To()->getValue<vmime::addressList>());
        if (header->hasField(vmime::fields::CC))
            out.cc = toMailboxes(*header->Cc()->getValue<vmime::addressList>());
        if (header->hasField(vmime::fields::SUBJECT))
            out.subject = fromUtf8(header->Subject()->getValue<vmime::text>()->getConvertedText(kUtf8));
        if (header->hasField(vmime::fields::MESSAGE_ID))
            out.messageId = fromMessageId(*header->MessageId()->getValue<vmime::messageId>());
        if (header->hasField(vmime::fields::IN_REPLY_TO)) {
            const auto ids = header->InReplyTo()->getValue<vmime::messageIdSequence>()->getMessageIdList();
            // The header may name several messages; the first is kept, as Message has room for
            // one.
            if (!ids.empty())
                out.inReplyTo = fromMessageId(*ids.front());
        }
        if (header->hasField(vmime::fields::REFERENCES)) {
            for (const auto& id : header->References()->getValue<vmime::messageIdSequence>()->getMessageIdList())
                out.references.append(fromMessageId(*id));
        }
        if (header->hasField(vmime::fields::DATE)) {
            const auto d = header->Date()->getValue<vmime::datetime>();
            // vmime gives the zone in minutes and QTimeZone takes seconds: +0100 is 60, times 60
            // is 3600. The sender's clock time and offset are kept, so 10:00 +0100 stays 10:00 and
            // equals 09:00 UTC.
            const QDateTime local(QDate(d->getYear(), d->getMonth(), d->getDay()),
                                  QTime(d->getHour(), d->getMinute(), d->getSecond()), QTimeZone(d->getZone() * 60));
            out.date = local;
        }
        // Sorts the body into text parts and attachments, however deeply the multiparts are
        // nested.
        vmime::messageParser parser(message);
        // The first text of each kind wins; later parts fill just what is still empty. A message
        // with two plain parts gives the text of the first, and the second is passed over.
        for (size_t i = 0; i < parser.getTextPartCount(); ++i) {
            const auto part = parser.getTextPartAt(i);
            const auto type = part->getType();
            if (type.getSubType() == vmime::mediaTypes::TEXT_HTML) {
                auto html = vmime::dynamicCast<const vmime::htmlTextPart>(part);
                if (out.htmlText.isEmpty())
                    out.htmlText = decodeText(contentToString(html->getText()), html->getCharset());
                if (out.plainText.isEmpty() && html->getPlainText())
                    out.plainText = decodeText(contentToString(html->getPlainText()), html->getCharset());
            } else if (out.plainText.isEmpty()) {
                out.plainText = decodeText(contentToString(part->getText()), part->getCharset());
            }
        }
        for (const auto& a : parser.getAttachmentList()) {
            Attachment att;
            att.fileName = fromUtf8(a->getName().getConvertedText(kUtf8));
            att.mimeType = QByteArray::fromStdString(a->getType().generate());
            const std::string data = contentToString(a->getData());
            att.data = QByteArray(data.data(), qsizetype(data.size()));
            out.attachments.append(att);
        }
    });
}

// ---- connections ---------------------------------------------------------------------------

struct Connection {
    // What both connection classes share: the settings, the trace, the cancel flag and the way
    // from an exception to a Status. Port 0 is resolved here, so SMTP with implicit TLS to
    // mail.x.se is named "SMTP-servern mail.x.se:465" in errors and in the trace.
    Connection(Protocol protocol, const ServerSettings& settings, TraceSink trace, CancelHook cancel)
        : protocol(protocol)
        , settings(settings)
        , trace(std::move(trace))
        , cancel(std::move(cancel))
        , port(effectivePort(protocol, settings.tls, settings.port))
        , server(QStringLiteral("%1 %2:%3").arg(describe(protocol), settings.host).arg(port))
    {
    }

    // For lines of the engine's own, such as the one before connecting, when vmime has no tracer
    // yet. They go to the sink unmasked, so no credential may be put in them.
    void status(const QString& line) const
    {
        if (trace) {
            try {
                trace(line);
            } catch (...) {
                warnCaught("Spårningen av e-postförbindelsen misslyckades");
            }
        }
    }

    vmime::utility::url url() const
    {
        // The scheme alone switches implicit TLS on. Both STARTTLS modes begin in plain text, so
        // they use the plain scheme and are set up as properties in configure. The user name and
        // password are kept out of the URL.
        const bool implicit = settings.tls == TlsMode::Implicit;
        std::string scheme;
        switch (protocol) {
        case Protocol::Smtp:
            scheme = implicit ? "smtps" : "smtp";
            break;
        case Protocol::Pop3:
            scheme = implicit ? "pop3s" : "pop3";
            break;
        case Protocol::Imap:
            scheme = implicit ? "imaps" : "imap";
            break;
        }
        return vmime::utility::url(scheme, utf8(settings.host), port);
    }

    // Sets up a service between its creation and its connect(); vmime reads these properties, the
    // verifier and the factories when it connects, so a later call would have no effect on an open
    // connection.
    void configure(const std::shared_ptr<vmime::net::service>& service)
    {
        // Thrown rather than returned: configure is called inside run, which turns it into a
        // Status.
        if (settings.host.trimmed().isEmpty())
            throw vmime::exceptions::connection_error("ingen server angiven");
        // Required gives true and true, optional true and false, so that vmime goes on in plain
        // text when the server has no STARTTLS. None and Implicit give false twice; the latter
        // already has its TLS from the URL's scheme.
        const bool startTls = settings.tls == TlsMode::StartTlsRequired || settings.tls == TlsMode::StartTlsOptional;
        service->setProperty("connection.tls", startTls);
        service->setProperty("connection.tls.required", settings.tls == TlsMode::StartTlsRequired);
        // Without a user name no credentials are set, and SMTP sends without logging in. With one,
        // SMTP must be told to authenticate, as vmime does not do so by itself there.
        if (!settings.user.isEmpty()) {
            service->setProperty("auth.username", utf8(settings.user));
            service->setProperty("auth.password", utf8(settings.password));
            if (protocol == Protocol::Smtp)
                service->setProperty("options.need-authentication", true);
        }
        // The bundle is read anew for each connection, so a changed root certificate counts from
        // the next connect without a restart.
        auto verifier = vmime::make_shared<vmime::security::cert::defaultCertificateVerifier>();
        verifier->setX509RootCAs(systemRoots());
        service->setCertificateVerifier(verifier);
        // The handlers keep the address of this object's flag, so a Connection may not be moved or
        // copied once it is configured, and the service must be gone before it.
        service->setTimeoutHandlerFactory(vmime::make_shared<TimeoutFactory>(settings.timeoutSeconds, cancel, &cancelled));
        // Tracer calls its sink without asking whether there is one, so it is installed only for a
        // sink that is set.
        if (trace)
            service->setTracerFactory(vmime::make_shared<TracerFactory>(trace));
    }

    template <typename Work> Status run(Work&& work)
    {
        // Cleared for each operation. A flag left from an earlier cancel would make the next real
        // time-out look like one.
        cancelled = false;
        return guarded(server, false, std::forward<Work>(work), &cancelled);
    }

    Protocol protocol;
    ServerSettings settings;
    TraceSink trace;
    CancelHook cancel;
    // Declared before server, whose text is built from it: members are initialised in the order of
    // their declaration.
    int port;
    QString server;
    bool cancelled = false;
    std::shared_ptr<vmime::net::session> session;
};

// Sends over one SMTP connection at a time. m_transport is set only while a connect has succeeded,
// and the other methods test it to know whether there is a connection. It is declared after m_c
// and so destroyed before the flag its handlers point to.
class SmtpConnectionImpl final : public SmtpConnection {
public:
    SmtpConnectionImpl(const ServerSettings& settings, TraceSink trace, CancelHook cancel)
        : m_c(Protocol::Smtp, settings, std::move(trace), std::move(cancel))
    {
    }
    ~SmtpConnectionImpl() override { disconnect(); }

    Status connect() override
    {
        // A repeated connect starts from nothing: the old connection is closed first and a new
        // session is created.
        disconnect();
        m_c.status(QStringLiteral("Ansluter till %1").arg(m_c.server));
        const Status status = m_c.run([&] {
            m_c.session = vmime::net::session::create();
            auto transport = m_c.session->getTransport(m_c.url());
            m_c.configure(transport);
            transport->connect();
            // Kept as the last step, so a failed connect leaves no half-open transport for send to
            // use.
            m_transport = transport;
        });
        if (!status)
            m_transport.reset();
        return status;
    }

    Status send(const Message& message) override
    {
        if (!m_transport)
            return Status::failed(ErrorKind::Connection, QStringLiteral("Inte ansluten till %1.").arg(m_c.server));
        QByteArray raw;
        // Built before the server is spoken to, so a message without sender or recipient fails
        // without any traffic.
        if (Status built = buildMessage(message, raw); !built)
            return built;
        // The built bytes are parsed back because vmime's transport takes a message object. It
        // reads the envelope's sender and recipients from the headers, so no separate address list
        // is passed.
        return m_c.run([&] {
            auto msg = vmime::make_shared<vmime::message>();
            msg->parse(raw.toStdString());
            m_transport->send(msg);
        });
    }

    void disconnect() override
    {
        if (!m_transport)
            return;
        // The result is dropped: the messages are already sent, and the destructor, which also
        // comes here, could not report a failure. The transport is let go either way.
        m_c.run([&] {
            if (m_transport->isConnected())
                m_transport->disconnect();
        });
        m_transport.reset();
    }

private:
    Connection m_c;
    std::shared_ptr<vmime::net::transport> m_transport;
};

class StoreConnectionImpl final : public StoreConnection {
public:
    StoreConnectionImpl(Protocol protocol, const ServerSettings& settings, TraceSink trace, CancelHook cancel)
        : m_c(protocol, settings, std::move(trace), std::move(cancel))
    {
    }
    // Without a commit: a connection dropped without disconnect(), for instance after an error,
    // does not remove the messages marked on a POP3 server.
    ~StoreConnectionImpl() override { close(false); }

    Status connect() override
    {
        // Calling connect on an open connection aborts the old session, and POP3 marks made in it
        // are lost; disconnect() first if they should count.
        close(false);
        m_c.status(QStringLiteral("Ansluter till %1").arg(m_c.server));
        const Status status = m_c.run([&] {
            m_c.session = vmime::net::session::create();
            auto store = m_c.session->getStore(m_c.url());
            m_c.configure(store);
            store->connect();
            // Kept before the folder is opened: if that fails, close(false) below finds the store
            // and ends its connection.
            m_store = store;
            // A POP3 account has a single mailbox, which vmime gives as the default folder; IMAP
            // has many, so the inbox is asked for by name.
            auto folder = m_c.protocol == Protocol::Imap ? store->getFolder(vmime::net::folder::path("INBOX"))
                                                           : store->getDefaultFolder();
            // Opened for writing, since remove and expunge change the folder.
            folder->open(vmime::net::folder::MODE_READ_WRITE);
            m_folder = folder;
        });
        if (!status)
            close(false);
        return status;
    }

    Status count(int& messages) override
    {
        // Zero also when the call fails, so 0 means an empty mailbox only together with an ok
        // Status.
        messages = 0;
        if (!m_folder)
            return notConnected();
        return m_c.run([&] { messages = int(m_folder->getMessageCount()); });
    }

    Status fetch(int number, QByteArray& raw) override
    {
        raw.clear();
        if (!m_folder)
            return notConnected();
        return m_c.run([&] {
            auto messages = m_folder->getMessages(vmime::net::messageSet::byNumber(size_t(number)));
            // Turned into NotFound by guarded, so the caller can tell a vanished message from a
            // broken connection.
            if (messages.empty())
                throw vmime::exceptions::message_not_found();
            std::string out;
            vmime::utility::outputStreamStringAdapter os(out);
            // No progress handler, from byte 0 to the end; size_t(-1) stands for the whole length.
            // The last argument asks for a peek, so fetching does not mark an IMAP message as
            // read.
            messages.front()->extract(os, nullptr, 0, size_t(-1), true);
            raw = QByteArray::fromStdString(out);
        });
    }

    Status remove(int number) override
    {
        if (!m_folder)
            return notConnected();
        return m_c.run([&] { m_folder->deleteMessages(vmime::net::messageSet::byNumber(size_t(number))); });
    }

    Status expunge() override
    {
        if (!m_folder)
            return notConnected();
        if (m_c.protocol == Protocol::Pop3)
            return {}; // POP3 removes the marked messages when the session ends
        return m_c.run([&] { m_folder->expunge(); });
    }

    Status disconnect() override { return close(true); }

private:
    Status notConnected() const
    {
        return Status::failed(ErrorKind::Connection, QStringLiteral("Inte ansluten till %1.").arg(m_c.server));
    }

    // commit: POP3 ends with QUIT so that marked messages go; without it (an aborted session) the
    // marks are reset. IMAP keeps marks either way until an expunge.
    Status close(bool commit)
    {
        // The folder is closed before the store, since closing it still talks to the server. Both
        // handles are dropped even when a step fails, so the object can be connected again.
        Status status;
        if (m_folder) {
            status = m_c.run([&] {
                // The argument asks for marked messages to be removed. It is true for a committed
                // POP3 session alone; IMAP gets false even on disconnect(), as there the removal
                // is left to expunge().
                if (m_folder->isOpen())
                    m_folder->close(commit && m_c.protocol == Protocol::Pop3);
            });
            m_folder.reset();
        }
        if (m_store) {
            const Status closed = m_c.run([&] {
                if (m_store->isConnected())
                    m_store->disconnect();
            });
            // The first failure is the one reported: the store's result counts only when the
            // folder closed without an error.
            if (status)
                status = closed;
            m_store.reset();
        }
        return status;
    }

    Connection m_c;
    std::shared_ptr<vmime::net::store> m_store;
    std::shared_ptr<vmime::net::folder> m_folder;
};

class EngineImpl final : public Engine {
public:
    // vmime needs a platform handler for its clock, sockets and files before anything else is done
    // with it. The engine is constructed before it is handed out, so its methods can count on the
    // handler.
    EngineImpl() { vmime::platform::setHandler<vmime::platforms::posix::posixHandler>(); }

    Status build(const Message& message, QByteArray& raw) override { return buildMessage(message, raw); }
    Status parse(const QByteArray& raw, Message& message) override { return parseMessage(raw, message); }

    std::unique_ptr<SmtpConnection> smtp(const ServerSettings& settings, TraceSink trace, CancelHook cancel) override
    {
        // Creates the object without contacting the server; wrong settings show up in the Status
        // of connect().
        return std::make_unique<SmtpConnectionImpl>(settings, std::move(trace), std::move(cancel));
    }

    std::unique_ptr<StoreConnection> store(Protocol protocol, const ServerSettings& settings, TraceSink trace,
                                           CancelHook cancel) override
    {
        // SMTP has no mailbox to read, so a store asked for with it is treated as POP3, with the
        // port chosen for POP3 too.
        if (protocol == Protocol::Smtp)
            protocol = Protocol::Pop3;
        return std::make_unique<StoreConnectionImpl>(protocol, settings, std::move(trace), std::move(cancel));
    }

    QString version() const override { return QStringLiteral(VMIME_VERSION); }
};

} // namespace

} // namespace mail

// extern "C" keeps the name unmangled, so that the program can look it up by the text in
// kEntryPoint.
extern "C" __attribute__((visibility("default"))) mail::Engine* norvika_mailengine(int interfaceVersion)
{
    // The caller calls the looked-up symbol as an EntryPoint without the compiler seeing both
    // sides. This makes a changed signature fail when the module is built instead of at run time.
    static_assert(std::is_same_v<decltype(norvika_mailengine), mail::EntryPoint>);
    // Tested before the engine exists, so a program with another interface version gets null and
    // no object whose vtable it would misread.
    if (interfaceVersion != mail::kInterfaceVersion)
        return nullptr;
    try {
        // Constructed once, on the first accepted call, even when threads call at the same time;
        // later calls get the same object. If the constructor throws, null is returned and the
        // next call tries again.
        static mail::EngineImpl engine;
        return &engine;
    } catch (...) {
        return nullptr;
    }
}
