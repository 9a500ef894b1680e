#pragma once

// The fetch from a capture bureau's FTP account ("Capture Services"): every file of the account
// is downloaded into the user's folder of interpreted invoices and deleted on the server once it
// lies there. TCaptureServices is the fetch without a window; TCaptureServicesForm shows it.

#include "BgcF.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QStatusBar;

namespace norvika::import {

// A stored FTP password: the EncodeString form, or the plain text of rows written before that
// form was used (anything that does not decode to printable text).
QString DecodeFtpPassword(const QString& stored);

class TCaptureServices {
public:
    explicit TCaptureServices(data::TvbnData& data);

    TFetchView View;
    // Connecting, and every silence of the server during a call, may last this long
    // (milliseconds); the session's HTTP time-out when made.
    int TimeoutMs = 5000;
    // The largest file fetched; the installation's maxfilemb when made. A larger file stays on
    // the server and is named in the fetch's closing message.
    qint64 MaxFileBytes;

    // The host setting split into host and port: "host" or "host:port"; a port that is missing,
    // 0 or not a number is 21.
    static void SplitFtpHost(const QString& setting, QString& host, int& port);

    // One fetch of the account's files (its folders are passed by). A refused connection or login
    // and a failed transfer raise net::NetError; a blank or missing folder of interpreted invoices
    // raises EmyException before anything connects. Files left on the server for a reason of
    // their own (a name refused, too large, a name taken by another file of the fetch) are named
    // in an EmyException once the others are fetched.
    void GetFiler();

private:
    data::TvbnData& m_data;
};

class TCaptureServicesForm : public QDialog {
    Q_OBJECT
public:
    TCaptureServicesForm(data::TvbnData& data, QWidget* owner = nullptr);

    TCaptureServices Fetch;
    QLabel* lMeddelande = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QStatusBar* StatusBar = nullptr;

    void GetFiler() { Fetch.GetFiler(); }
    // The FTP client's status texts into the status bar's first panel.
    void ftpStatus(const QString& text);
};

} // namespace norvika::import
