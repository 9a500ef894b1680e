/*
 * Sends one file as the attachment of a mail, over a connection that lives for that call alone.
 * Settings, recipients and file are checked before the server is contacted, so a failure there
 * sends nothing.
 */
#include "EpostFil.h"

#include "AnswerCheck.h"
#include "EpostCenter.h"
#include "EpostCenter_p.h"
#include "Funkp.h"

#include "log/DiagnosticLog.h"
#include "mail/MailEngineAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace norvika::epost {

// Stops at the first unusable address and returns its text. The caller's list is written only when
// every address passed, so it is unchanged after an error.
QString KontrolleraMottagare(const QString& till, QStringList* addresses)
{
    const QStringList list = mailanswer::addressesOf(till);
    if (list.isEmpty())
        return QStringLiteral("Ange minst en mottagare!");
    // local@domain, nothing the SMTP envelope cannot carry.
    static const QRegularExpression valid(QStringLiteral("^[^@\\s<>(),;:\"]+@[^@\\s<>(),;:\"]+\\.[^@\\s<>(),;:\".]+$"));
    for (const QString& a : list)
        if (!valid.match(a).hasMatch())
            return QStringLiteral("Ogiltig e-postadress: %1").arg(a);
    if (addresses)
        *addresses = list;
    return QString();
}

void SkickaFil(data::TvbnData& data, const TEpostFil& fil, const mail::TraceSink& trace)
{
    const TEpostSettings settings = TEpostSettings::read(data);
    if (settings.smtp.host.isEmpty() || settings.adress.isEmpty())
        throw shared::EmyException(detail::IncompleteText());
    QStringList recipients;
    if (const QString wrong = KontrolleraMottagare(fil.Till, &recipients); !wrong.isEmpty())
        throw shared::EmyException(wrong);

    QFile file(fil.FilNamn);
    if (!file.open(QIODevice::ReadOnly))
        throw shared::EmyException(QStringLiteral("Kan inte läsa filen %1").arg(QFileInfo(fil.FilNamn).fileName()));
    mail::Message message;
    message.from = {{settings.namn, settings.adress}};
    for (const QString& a : recipients)
        message.to.append({QString(), a});
    message.subject = fil.Arende;
    message.plainText = fil.Text;
    // Only the file's name goes into the mail, without its folder. A blank type is sent as general
    // binary data.
    message.attachments.append({QFileInfo(fil.FilNamn).fileName(), fil.MimeType.isEmpty() ? QByteArray("application/octet-stream") : fil.MimeType,
                                file.readAll()});
    file.close();

    auto smtp = mail::mailEngine().smtp(settings.smtp, trace, {});
    // Disconnects on every way out, including the throw below.
    struct Close {
        mail::SmtpConnection& c;
        ~Close() { c.disconnect(); }
    } close{*smtp};
    mail::Status status = smtp->connect();
    // Sends only after a successful connect; status then holds the error of whichever step failed,
    // and one test handles both.
    if (status)
        status = smtp->send(message);
    if (!status) {
        diag::warning(QStringLiteral("E-post med %1 till %2 skickades inte: %3")
                          .arg(message.attachments.first().fileName, recipients.join(QStringLiteral(", ")), status.message));
        throw shared::EmyException(QStringLiteral("E-postmeddelandet kunde inte skickas.\r\n") + status.message);
    }
    diag::message(QStringLiteral("E-post med %1 skickad till %2 via %3")
                      .arg(message.attachments.first().fileName, recipients.join(QStringLiteral(", ")), settings.smtp.host));
}

} // namespace norvika::epost
