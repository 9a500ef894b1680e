#pragma once

// The client side of the invoice-interpretation service's protocol, shared by every program that
// talks to it. Every request is a GET to the service's address with the query keys nyckel (the
// access key), licensnr (the installation's customer number) and bgnr (the company's account),
// in that order, followed by the request's own keys. The access key is a secret: it goes into
// the request only, never into a log or a message.

#include "vbnDataM.h"

#include "net/UrlBuilder.h"

#include <QString>
#include <QStringList>

namespace norvika::data {

class TTolkat {
public:
    // The service's address, access key and time-out from the installation's settings.
    TTolkat();

    QString ServiceUrl;   // blank: the service is not configured and nothing is sent
    QString AccessKey;    // never written to a log
    int httpTimeOut = 0;  // milliseconds the service may stay silent; 0: 5 seconds
    RProxyData ProxyData; // none by default

    // The number of interpreted invoices waiting in the account: the list request's file names
    // (a PDF and an XML per invoice) divided by two, halves to the even neighbour. A status reply
    // instead of a list, a reply that is no text, a failed request and a service that is not
    // configured raise (EmyException or net::NetError) with a Swedish text.
    int GetAntal(const QString& SerialNo, const QString& TolkId);

    // The address of a request: the service's address with the three leading keys; the caller
    // adds the request's own keys.
    net::UrlBuilder Request(const QString& SerialNo, const QString& TolkId) const;

    // The file names of a list reply: every "<br>" (any case) removed, one name per line (CR LF,
    // CR or LF; a final line break ends the last line). A reply beginning with "00" (the account
    // does not belong to the customer number) or "01" (the service's own error, its text from the
    // third character on) raises EmyException; so does a reply holding control characters or
    // NUL bytes, which no list of file names has.
    static QStringList ListReply(const QString& Body, const QString& TolkId);

    // The lines of a reply after the "<br>" marks are removed, without looking at its status.
    static QStringList ReplyLines(const QString& Body);

    // Lines / 2, halves to the even neighbour: 1 line gives 0, 3 give 2, 5 give 2, 7 give 4.
    static int AntalFromLines(int Lines);

    // ---- the requests of a fetch. Each raises net::NetError for a transport failure or an
    // error status, and EmyException when the service is not configured.
    // The list request: the file names of the account (ListReply's rules).
    QStringList Lista(const QString& SerialNo, const QString& TolkId);
    // The download request for one listed name (trimmed, upper-cased here): the file's bytes;
    // empty when the service could not deliver it.
    QByteArray Download(const QString& SerialNo, const QString& TolkId, const QString& Name);
    // The delete request for one file (upper case); the reply's body is not looked at.
    void Radera(const QString& SerialNo, const QString& TolkId, const QString& Name, const QString& UserId,
                const QString& Path);
    // The log request's address for one imported invoice.
    net::UrlBuilder LogRequest(const QString& SerialNo, const QString& TolkId, const QString& UserId, const QString& Path,
                               int LopNr, const QString& FilNamn) const;

    // Where the service knows the company database: host, ":", folder and file name.
    static QString DatabaseLocation(const TUserInformation& UserInformation);

private:
    // Sends the request and returns the reply's body as text; logName names the address in the
    // diagnostic log (the access key left out).
    QString Get(const net::UrlBuilder& Url, const QString& LogName);
    QByteArray GetBytes(const net::UrlBuilder& Url, const QString& LogName);
};

// The telephone number of the maker's support (norvika.ini, [system] supporttelefon); blank
// when not set.
QString SupportTelephone();
// The e-mail address of the maker's support (norvika.ini, [system] supportepost); blank when not
// set.
QString SupportEmail();

} // namespace norvika::data
