#pragma once

// The viewer's data module: the connection to the application server, the login and the choice
// of company, and everything the viewer reads of one invoice: its head and note, its page
// thumbnails (the server's GetMiniatures), one page picture at a time (cached), its approvals
// with the state of their seals, its notes, and the one-PDF print and export of its pages.

#include "NotisData.h"

#include "appserver/ServerConnection.h"
#include "appserver/ServerMethods.h"
#include "db/ClientDataSet.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace norvika::data {
class TImageView;
class TThumbnailStrip;
} // namespace norvika::data

namespace norvika::viewer {

// The viewer's session values.
struct TUserInformation {
    QString HostName;    // as typed: blank (this computer), "host" or "host:port"
    QString Host;        // HostName's host part, set before every connect
    QString HostIpPort;  // its port part, "8790" when none was typed
    QString UserId;
    QString Password;    // as typed; never logged or shown
    QString CompanyGuid; // blank before the company is chosen
    QString Databas;
    QString FtgNamn;
    QString PrgmPath;    // folder of the main program, with a trailing delimiter
    bool UseExternalRender = false;
};

// One cached picture: the PDF document or the image as stored.
struct TBild {
    bool isPdf = false;
    QByteArray stream;
};

class TDataNv : public QObject, public server::TransactionControl {
    Q_OBJECT
public:
    explicit TDataNv(QObject* owner = nullptr);
    ~TDataNv() override;
    TDataNv(const TDataNv&) = delete;
    TDataNv& operator=(const TDataNv&) = delete;

    TUserInformation UserInformation;

    server::ServerConnection sqlcDataSnap;
    db::ProviderResolver& dspcNorvika;

    db::ClientDataSet cdsAllCompanies; // dspAllCompanies
    db::ClientDataSet cdsForetag;      // in memory: NAME, EXTRA1, DATABAS, GUID by name
    db::ClientDataSet cdsLevFaktura;   // dsplEVFaktura, parameter SystemNr; levnamn calculated
    db::ClientDataSet cdsLevTransar;   // nested
    db::ClientDataSet cdsAttest;       // nested
    db::ClientDataSet cdsNoteringar;   // nested, newest first
    db::ClientDataSet cdsSparaAttest;  // nested; uniknyckel, typnamn, usernamn, IsOk, IsEMail calculated
    db::ClientDataSet cdsEpost;        // nested
    db::ClientDataSet cdsMiniatures;   // GetMiniatures: sida, miniature, systemnr, pdfsida, pdfsidor
    db::ClientDataSet cdsPicture;      // dspTemp: one bilder row
    db::ClientDataSet cdsPrnData;      // dspPrnData, parameter SystemNr
    db::ClientDataSet cdsTemp;         // dspTemp: single values
    db::ClientDataSet cdsUsers;        // dspUsers: the company's users, for usernamn

    // The programs' string encoding (the main program's key and vector, norvika.ini).
    static QString EncodeString(const QString& EjKod);
    static QString DecodeString(const QString& Kod);

    // Splits HostName into Host and HostIpPort ("8790" when no port is typed) and sets the
    // connection's parameters, the credentials in EncodeString form. A host text that names no
    // usable host or port raises EmyException.
    void sqlcDataSnapBeforeConnect();
    bool Connected() const { return sqlcDataSnap.Connected(); }

    // The server login with the session's user and password and companyGuid (blank: none), no
    // computer name and client "viewer"; connects first when the connection is closed. A failure
    // leaves the connection closed and raises. Returns the database of the company the server
    // opened (blank: none).
    QString Login(const QString& companyGuid);
    // Login with the session's company. The server opens another company when the user has no
    // rights in the one asked for and only one company in all; the invoice asked for would then
    // be read from the wrong company, so the login is refused with SetDatabase's message unless
    // the server opened the company SetDatabase chose.
    void LoginNAS();

    // Chooses the company: by its accounting-program folder Path (EXTRA1, any letter case, with or
    // without a trailing "\" or "/") when Guid is blank, else by Guid. Raises "Kan inte
    // identifiera sökvägen %s som ett bolag i Vebro Norvika" or "Kan inte identifiera företaget %s".
    void SetDatabase(const QString& Path, const QString& Guid);

    // The company setting config/pdfrender is "pdfium": UseExternalRender for this run.
    void ReadPdfRender();

    // Opens the invoice (SystemNr, or when 0 the one whose DOKNR is DokNr, which then sets
    // SystemNr), fills the thumbnail strip from GetMiniatures (thumbnails of 100 bytes or less
    // are left out) and the note; returns the invoice's DOKNR as a number (0 when blank or not a
    // number). Raises "Du saknar behörighet att se fakturan!" for an invoice the discretion rule
    // hides from the user and "Finns ingen fakturabild" for one without pages.
    int GetPictures(int& SystemNr, int DokNr, pages::TNotisData& NotisData, data::TThumbnailStrip& EnMView);
    // The window caption after GetPictures: "Vebro Norvika Viewer - <supplier> (<DOKNR>)".
    QString Caption() const;

    // One page into the view: the picture Key (bilder.SYSTEMNR), page Sida of a PDF picture or 0
    // for an image. The picture is read once and cached. A page of 100 bytes or less leaves the
    // view as it is; returns whether it was loaded.
    bool GetPicture(int Key, int Sida, data::TImageView& EnView);

    // Stores the note of the open invoice (NOTIS, NOTISPOS) and commits, or changes nothing. A
    // position that does not fit the 16 characters of NOTISPOS is refused. NotisData then holds
    // the stored note.
    void SparaNotis(const QString& Text, const QString& Pos, pages::TNotisData& NotisData);

    // The invoice's pages in SIDA order as one PDF, creator and producer "Vebro Norvika (...)".
    QByteArray BuildPrnData(int SystemNr);
    // Prints or exports them: the printer dialog or the save dialog first (cancel: nothing).
    void SkapaPrnData(int SystemNr, bool PrintIt, QWidget* owner = nullptr);
    // The printer SkapaPrnData prints on: the print dialog unless set (false: cancelled).
    std::function<bool(QPrinter& printer, QWidget* owner)> ChoosePrinter;

    // Commit and Rollback of the session's server-side transaction; nothing while disconnected.
    void Commit() override;
    void Rollback() override;

    const QHash<int, TBild>& dicPictures() const { return m_pictures; }

private:
    void sparaAttestCalcFields(db::ClientDataSet& ds);
    QString supplierName(const QString& levNr);
    bool Visible(int SystemNr);

    QHash<int, TBild> m_pictures;
    QHash<QString, QString> m_userNames;
    // SetDatabase's message for the company it was asked for.
    QString m_companyNotFound;
};

} // namespace norvika::viewer
