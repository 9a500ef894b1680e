#pragma once

// The company's FTP account at the capture bureau, as the settings keep it (group config:
// ftphost, ftpusername, ftppassword). One reader for the interpretation settings page's test and
// the fetch of interpreted invoices.

#include <QString>

namespace norvika::data {

class TvbnData;

struct TFtpKonto {
    QString host;
    int port = 21;
    QString user;
    QString password;
};

// "host" or "host:port": the part before the first ":" is the host; a missing, 0 or non-numeric
// port gives 21.
void SplitFtpHost(const QString& text, QString& host, int& port);

// The stored ftppassword: the EncodeString form, or the older plain form (a stored value that
// does not decode into printable text is taken as it stands).
QString ReadFtpPassword(const QString& stored);

// The account from the company's settings.
TFtpKonto ReadFtpKonto(TvbnData& data);

} // namespace norvika::data
