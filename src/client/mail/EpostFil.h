#pragma once

// A file sent by e-mail as the attachment of a short mail, over the outgoing server and with the
// sender of the approval mails (the settings page "E-post"). The report export's "&Epost" uses it.

#include "mail/MailEngine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace norvika::data {
class TvbnData;
}

namespace norvika::epost {

struct TEpostFil {
    QString Till;        // the recipients, separated by ";" or ","
    QString Arende;      // subject
    QString Text;        // the mail's text
    QString FilNamn;     // the file to attach, sent under its own name
    QByteArray MimeType; // of the attachment ("application/pdf")
};

// The recipients of an address list, or the text saying what is wrong with it (blank when all
// are usable).
QString KontrolleraMottagare(const QString& till, QStringList* addresses = nullptr);

// Sends the file; EmyException with a Swedish text when the settings lack server or sender, a
// recipient is unusable, the file cannot be read, or the server refuses. The protocol goes to
// trace (masked by the engine) and the outcome to the diagnostic log, without credentials.
void SkickaFil(data::TvbnData& data, const TEpostFil& fil, const mail::TraceSink& trace = {});

} // namespace norvika::epost
