/*
 * Runs the viewer's session on one server connection and a set of member datasets. SetDatabase
 * puts the chosen company in UserInformation, LoginNAS checks the server's answer against it, and
 * GetPictures then opens the invoice and fills the thumbnail strip, whose picture and page numbers
 * are what GetPicture takes. The invoice stays open in cdsLevFaktura, where Caption and SparaNotis
 * read it. cdsTemp is shared scratch space for short queries, so a method must be finished with it
 * before calling another that uses it.
 */
#include "DataNvM.h"

#include "AttestSeal.h"
#include "DiskretionsVillkor.h"
#include "Funkp.h"
#include "KonteringLogic.h"
#include "PdfUnit.h"
#include "PictureView.h"
#include "PrnAssembly.h"
#include "Twofish.h"
#include "vbFunc.h"

#include "appserver/ServerLocation.h"
#include "appserver/UnitOfWork.h"
#include "log/DiagnosticLog.h"

#include <QCoreApplication>
#include <QImage>

namespace norvika::viewer {

namespace {

using db::FieldKind;
using db::FieldType;
using shared::EmyException;

// A picture or thumbnail of 100 bytes or less counts as missing.
constexpr int kMinImageBytes = 100;

void bind(db::ClientDataSet& ds, const char* name, const char* provider, db::ProviderResolver& resolver)
{
    // This only wires the dataset to its provider; nothing is fetched until the dataset is opened.
    ds.setObjectName(QLatin1String(name));
    ds.SetProviderName(QLatin1String(provider));
    ds.SetRemoteServer(&resolver);
}

struct CloseAfter {
    db::ClientDataSet& ds;
    // Running in a destructor, the close also happens when a query or a check throws, so a shared
    // member dataset is not left open for the next user.
    ~CloseAfter() { ds.Close(); }
};

// A company folder as compared: without its trailing delimiters, "/" and "\" alike, any case.
QString folderKey(const QString& path)
{
    // Trimming comes first so that a blank after the last delimiter does not hide it:
    // "C:/Bolag/Acme/ " becomes "c:\bolag\acme". A path of delimiters alone gives an empty key,
    // which SetDatabase treats as no match.
    QString key = path.trimmed();
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    return key.toCaseFolded();
}

// DOKNR is text: a blank or a text that is no whole number counts as 0.
int dokNrOf(const QString& text)
{
    // " 1042 " gives 1042, while "A17" and a number too large for int both give 0.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

// dspcNorvika is a reference to the connection itself. The connection is declared before the
// datasets, so it is built before them and destroyed after them; keep that order in the class.
TDataNv::TDataNv(QObject* owner)
    : QObject(owner)
    , dspcNorvika(sqlcDataSnap)
{
    setObjectName(QStringLiteral("DataNv"));
    // The counterpart of the EncodeString call that sqlcDataSnapBeforeConnect applies to the user
    // and password; change the two together.
    sqlcDataSnap.setDecoder([](const QString& encoded) { return DecodeString(encoded); });
    // The server renders the thumbnails of PDF pictures with the program's PDF engine.
    server::TServerMethodsNorvika::setPdfMiniatureRenderer(&shared::RenderPdfMiniatures);

    bind(cdsAllCompanies, "cdsAllCompanies", "dspAllCompanies", dspcNorvika);
    bind(cdsLevFaktura, "cdsLevFaktura", "dsplEVFaktura", dspcNorvika);
    // cdsPicture and cdsTemp share the provider dspTemp, and the methods that use them set the SQL
    // text before opening.
    bind(cdsPicture, "cdsPicture", "dspTemp", dspcNorvika);
    bind(cdsPrnData, "cdsPrnData", "dspPrnData", dspcNorvika);
    bind(cdsTemp, "cdsTemp", "dspTemp", dspcNorvika);
    bind(cdsUsers, "cdsUsers", "dspUsers", dspcNorvika);
    cdsMiniatures.setObjectName(QStringLiteral("cdsMiniatures"));
    cdsForetag.setObjectName(QStringLiteral("cdsForetag"));
    // A starting value; GetPictures sets the real invoice number before it opens the dataset.
    cdsLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(-1);

    const struct {
        db::ClientDataSet* detail;
        const char* name;
        const char* field;
    } nestedRows[] = {{&cdsLevTransar, "cdsLevTransar", "qLevTransar"},
                      {&cdsAttest, "cdsAttest", "qAttest"},
                      {&cdsNoteringar, "cdsNoteringar", "qNoteringar"},
                      {&cdsSparaAttest, "cdsSparaAttest", "qSparaAttest"},
                      {&cdsEpost, "cdsEpost", "qEpost"}};
    // The nested field has to exist in cdsLevFaktura before the detail dataset can be attached to
    // it. The details then take their rows from the open invoice and need no query of their own.
    for (const auto& n : nestedRows) {
        n.detail->setObjectName(QLatin1String(n.name));
        cdsLevFaktura.AddField(QLatin1String(n.field), FieldType::DataSet);
        n.detail->SetDataSetField(&cdsLevFaktura.FieldByName(QLatin1String(n.field)));
    }
    cdsLevFaktura.AddField(QStringLiteral("levnamn"), FieldType::String, 50, FieldKind::Calculated);
    // Calculating levnamn runs a query through supplierName, so a recalculation of the invoice row
    // costs a call to the server.
    cdsLevFaktura.OnCalcFields = [this](db::ClientDataSet& ds) {
        ds.FieldByName(QStringLiteral("levnamn")).SetAsString(supplierName(ds.FieldByName(QStringLiteral("ID")).AsString()));
    };

    cdsSparaAttest.AddField(QStringLiteral("usernamn"), FieldType::String, 30, FieldKind::InternalCalc);
    cdsSparaAttest.AddField(QStringLiteral("uniknyckel"), FieldType::String, 40, FieldKind::InternalCalc);
    cdsSparaAttest.AddField(QStringLiteral("typnamn"), FieldType::String, 60, FieldKind::InternalCalc);
    cdsSparaAttest.AddField(QStringLiteral("IsOk"), FieldType::Integer, 0, FieldKind::InternalCalc);
    cdsSparaAttest.AddField(QStringLiteral("IsEMail"), FieldType::Integer, 0, FieldKind::InternalCalc);
    cdsSparaAttest.OnCalcFields = [this](db::ClientDataSet& ds) { sparaAttestCalcFields(ds); };

    // The notes list reads by subject.
    cdsNoteringar.AddIndex(QStringLiteral("SUBJECT"), QStringLiteral("SUBJECT"), db::IndexOption::CaseInsensitive);
    cdsNoteringar.SetIndexName(QStringLiteral("SUBJECT"));

    auto& defs = cdsForetag.FieldDefs();
    for (const auto& [name, size] : {std::pair{"NAME", 30}, {"EXTRA1", 128}, {"DATABAS", 30}, {"GUID", 100}}) {
        db::FieldDef def;
        def.name = QLatin1String(name);
        def.type = FieldType::String;
        def.size = size;
        defs.append(def);
    }
    // The field definitions must be complete before the dataset is created from them. SetDatabase
    // refills this in-memory list from cdsAllCompanies.
    cdsForetag.CreateDataSet();
    cdsForetag.AddIndex(QStringLiteral("NAME"), QStringLiteral("NAME"), db::IndexOption::CaseInsensitive);
    cdsForetag.SetIndexName(QStringLiteral("NAME"));
}

TDataNv::~TDataNv()
{
    // The datasets are closed while the connection still exists. cdsForetag is not among them
    // because it lives in memory without a provider.
    for (db::ClientDataSet* ds : {&cdsLevFaktura, &cdsAllCompanies, &cdsPicture, &cdsPrnData, &cdsTemp, &cdsUsers,
                                  &cdsMiniatures})
        ds->Close();
    try {
        sqlcDataSnap.Close();
    } catch (...) {
        // An exception leaving a destructor would end the program, so a failed close is logged
        // instead.
        diag::caught(QStringLiteral("Anslutningen kunde inte stängas"));
    }
}

QString TDataNv::EncodeString(const QString& EjKod)
{
    return shared::EncodeString(EjKod);
}

QString TDataNv::DecodeString(const QString& Kod)
{
    return shared::DecodeString(Kod);
}

void TDataNv::sqlcDataSnapBeforeConnect()
{
    TUserInformation& info = UserInformation;
    QString host = info.HostName.trimmed();
    QString port;
    data::SplitHostPort(host, port);
    // The check comes before anything is stored, so a bad port leaves the session values and the
    // connection's parameters as they were.
    if (!server::portNumber(port))
        throw EmyException(QStringLiteral("Porten \"%1\" i värden \"%2\" är inget portnummer (1-65535).").arg(port, info.HostName));
    info.Host = host;
    info.HostIpPort = port;
    sqlcDataSnap.setHostName(info.Host);
    sqlcDataSnap.setPort(info.HostIpPort);
    sqlcDataSnap.setDSAuthenticationUser(EncodeString(info.UserId));
    sqlcDataSnap.setDSAuthenticationPassword(EncodeString(info.Password));
}

QString TDataNv::Login(const QString& companyGuid)
{
    try {
        // Host and credentials are handed over only when the connection is about to open; changing
        // them while it is open has no effect until it has been closed.
        if (!sqlcDataSnap.Connected()) {
            sqlcDataSnapBeforeConnect();
            sqlcDataSnap.Open();
        }
        // The server call needs a variable to write to; the viewer does not use the value.
        int erpSystem = 0;
        return sqlcDataSnap.methods().Login(UserInformation.UserId, UserInformation.Password, companyGuid, QString(),
                                            erpSystem, QStringLiteral("viewer"));
    } catch (...) {
        // The inner handler keeps a failing close from replacing the login error, and the throw
        // after it passes on the original exception.
        try {
            sqlcDataSnap.Close();
        } catch (...) {
            diag::caught(QStringLiteral("Anslutningen kunde inte stängas efter en misslyckad inloggning"));
        }
        throw;
    }
}

void TDataNv::LoginNAS()
{
    const QString opened = Login(UserInformation.CompanyGuid);
    // Blanks and letter case are ignored: "acme " from the server matches "ACME" in the session,
    // while "DEMO" or a blank answer is refused. Databas comes from SetDatabase, which therefore
    // has to run first.
    if (opened.trimmed().isEmpty() || opened.trimmed().compare(UserInformation.Databas.trimmed(), Qt::CaseInsensitive) != 0) {
        // Nothing of the company opened instead may be read in the name of the one asked for
        // (a login without a company would open that one again).
        try {
            sqlcDataSnap.Close();
        } catch (const std::exception&) {
            diag::caught(QStringLiteral("Anslutningen till fel företag kunde inte stängas"));
        }
        // The message is empty when SetDatabase has not run, and one is then built from the
        // session's company.
        throw EmyException(m_companyNotFound.isEmpty()
                               ? QStringLiteral("Kan inte identifiera företaget %1").arg(UserInformation.CompanyGuid)
                               : m_companyNotFound);
    }
    diag::session(QStringLiteral("Inloggad: %1 i företaget %2").arg(UserInformation.UserId, UserInformation.CompanyGuid));
}

void TDataNv::SetDatabase(const QString& Path, const QString& Guid)
{
    // The folder as the message names it, closed with the delimiter the folder itself uses.
    QString path = Path.trimmed();
    // "C:\Bolag\Acme" gets a "\" and "/srv/acme" a "/"; a blank path stays blank. This text is for
    // the message alone, since the search below starts from Path itself.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('\\')) && !path.endsWith(QLatin1Char('/')))
        path += path.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
    // Emptied first so that a second call does not list the companies twice.
    cdsForetag.EmptyDataSet();
    {
        CloseAfter closer{cdsAllCompanies};
        cdsAllCompanies.Close();
        cdsAllCompanies.Open();
        for (cdsAllCompanies.First(); !cdsAllCompanies.Eof(); cdsAllCompanies.Next()) {
            cdsForetag.Append();
            // Stored without surrounding blanks, so that the search by GUID below compares two
            // trimmed values.
            for (const char* name : {"NAME", "EXTRA1", "DATABAS", "GUID"})
                cdsForetag.FieldByName(QLatin1String(name))
                    .SetAsString(cdsAllCompanies.FieldByName(QLatin1String(name)).AsString().trimmed());
            cdsForetag.Post();
        }
    }
    bool found = false;
    // Set before the search because LoginNAS reuses it when the server opens another company.
    m_companyNotFound = Guid.trimmed().isEmpty()
        ? QStringLiteral("Kan inte identifiera sökvägen %1 som ett bolag i Vebro Norvika").arg(path)
        : QStringLiteral("Kan inte identifiera företaget %1").arg(Guid);
    if (Guid.trimmed().isEmpty()) {
        // The accounting program names a folder in its own spelling: "\" or "/", any case, with
        // or without the closing delimiter.
        const QString wanted = folderKey(Path);
        // An empty key never enters the loop, so a company without a folder cannot be chosen by a
        // blank path. The break leaves the dataset on the matching row, which is read below; if
        // several companies share a folder, the first one met is taken.
        for (cdsForetag.First(); !cdsForetag.Eof() && !wanted.isEmpty(); cdsForetag.Next())
            if (folderKey(cdsForetag.FieldByName(QStringLiteral("EXTRA1")).AsString()) == wanted) {
                found = true;
                break;
            }
        if (!found)
            throw EmyException(m_companyNotFound);
    } else {
        found = cdsForetag.Locate(QStringLiteral("GUID"), Guid.trimmed(), db::LocateOption::CaseInsensitive);
        if (!found)
            throw EmyException(m_companyNotFound);
    }
    // Reached only with a match, so a failed search leaves the previous company's values together
    // and unchanged. All three come from the current row, whichever search found it.
    UserInformation.Databas = cdsForetag.FieldByName(QStringLiteral("DATABAS")).AsString();
    UserInformation.FtgNamn = cdsForetag.FieldByName(QStringLiteral("NAME")).AsString();
    UserInformation.CompanyGuid = cdsForetag.FieldByName(QStringLiteral("GUID")).AsString();
}

void TDataNv::ReadPdfRender()
{
    CloseAfter closer{cdsTemp};
    cdsTemp.Close();
    cdsTemp.SetCommandText(QStringLiteral(
        "SELECT data FROM defaults WHERE grupp = 'config' AND id = 'pdfrender' AND (userid = '  ' OR userid IS NULL)"));
    cdsTemp.Open();
    // The row is tested for first, so a company without the setting gets false, as does a value
    // other than "pdfium".
    UserInformation.UseExternalRender =
        !cdsTemp.IsEmpty() && cdsTemp.Fields(0).AsString().trimmed().compare(QStringLiteral("pdfium"), Qt::CaseInsensitive) == 0;
}

QString TDataNv::supplierName(const QString& levNr)
{
    // A recalculation may come while the connection is closed; the name is then blank instead of
    // an error.
    if (levNr.trimmed().isEmpty() || !sqlcDataSnap.Connected())
        return {};
    // A local dataset is used because this runs inside a field calculation and must not disturb a
    // query that another method has open in cdsTemp.
    db::ClientDataSet q;
    q.SetProviderName(QStringLiteral("dspTemp"));
    q.SetRemoteServer(&dspcNorvika);
    q.SetCommandText(QStringLiteral("SELECT namn FROM leverantorer WHERE levnr = :LevNr"));
    q.Params().ParamByName(QStringLiteral("LevNr")).SetAsString(levNr);
    q.Open();
    const QString name = q.IsEmpty() ? QString() : q.Fields(0).AsString().trimmed();
    q.Close();
    return name;
}

void TDataNv::sparaAttestCalcFields(db::ClientDataSet& ds)
{
    const QString user = ds.FieldByName(QStringLiteral("USERID")).AsString().trimmed();
    const int typ = ds.FieldByName(QStringLiteral("TYP")).AsInteger();
    const int invoice = ds.FieldByName(QStringLiteral("INVOICEID")).AsInteger();
    // The lookup is in upper case because GetPictures stores its keys that way. An unknown user
    // gives a null usernamn, not a blank text.
    const QString name = m_userNames.value(user.toUpper());
    if (name.isEmpty())
        ds.FieldByName(QStringLiteral("usernamn")).Clear();
    else
        ds.FieldByName(QStringLiteral("usernamn")).SetAsString(name);
    // User ANNA, invoice 1042 and type 1 give "ANNA-1042-1".
    ds.FieldByName(QStringLiteral("uniknyckel")).SetAsString(QStringLiteral("%1-%2-%3").arg(user).arg(invoice).arg(typ));
    ds.FieldByName(QStringLiteral("typnamn")).SetAsString(invoice::AttestTypText(typ, QStringLiteral("affärssystem")));
    // Only the done approvals carry a seal; it is checked as the main program checks it, and a
    // seal that is a plain hash of the row is never taken for a valid one.
    if (typ == 1 || typ == 2)
        ds.FieldByName(QStringLiteral("IsOk"))
            .SetAsInteger(invoice::CheckAttestSeal(ds.FieldByName(QStringLiteral("KEYCODE")).AsString(), invoice, typ, user,
                                                   ds.FieldByName(QStringLiteral("TIDPUNKT")).AsDateTime()));
    else
        ds.FieldByName(QStringLiteral("IsOk")).SetAsInteger(-1);
    // FindField is used because the field may be absent from the data; an absent field and a null
    // one both give -1.
    const db::Field* mail = ds.FindField(QStringLiteral("FAKTSYSTEMNR"));
    ds.FieldByName(QStringLiteral("IsEMail")).SetAsInteger(mail && !mail->IsNull() ? 2 : -1);
}

bool TDataNv::Visible(int SystemNr)
{
    CloseAfter closer{cdsTemp};
    cdsTemp.Close();
    // The discretion condition is appended as SQL text and brings its own user parameter. It is
    // combined with a query where levfakturor has the alias lf, so keep that alias.
    cdsTemp.SetCommandText(QStringLiteral("SELECT COUNT(*) FROM levfakturor lf WHERE lf.systemnr = :SystemNr AND ")
                           + data::DiskretionsVillkor());
    cdsTemp.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(SystemNr);
    cdsTemp.Params().ParamByName(data::kDiskretionsParam).SetAsString(UserInformation.UserId);
    cdsTemp.Open();
    // COUNT gives one row even without a match, so the field can be read without an IsEmpty test.
    // A hidden invoice and one that does not exist both give false.
    return cdsTemp.Fields(0).AsInteger() > 0;
}

int TDataNv::GetPictures(int& SystemNr, int DokNr, pages::TNotisData& NotisData, data::TThumbnailStrip& EnMView)
{
    // The inner scope closes cdsTemp before Visible needs it further down.
    if (SystemNr == 0) {
        CloseAfter closer{cdsTemp};
        cdsTemp.Close();
        // DOKNR is compared as trimmed text, so 1042 finds " 1042 " but not "01042". If several
        // invoices share the number, the lowest systemnr is taken.
        cdsTemp.SetCommandText(QStringLiteral("SELECT systemnr FROM levfakturor WHERE TRIM(doknr) = :DokNr ORDER BY systemnr"));
        cdsTemp.Params().ParamByName(QStringLiteral("DokNr")).SetAsString(QString::number(DokNr));
        cdsTemp.Open();
        SystemNr = cdsTemp.IsEmpty() ? 0 : cdsTemp.Fields(0).AsInteger();
    }

    // The names of the approval grid come from the company's users.
    m_userNames.clear();
    {
        CloseAfter closer{cdsUsers};
        cdsUsers.Close();
        cdsUsers.Open();
        for (cdsUsers.First(); !cdsUsers.Eof(); cdsUsers.Next())
            m_userNames.insert(cdsUsers.FieldByName(QStringLiteral("USERID")).AsString().trimmed().toUpper(),
                               cdsUsers.FieldByName(QStringLiteral("NAMN")).AsString().trimmed());
    }

    cdsLevFaktura.Close();
    cdsLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(SystemNr);
    cdsLevFaktura.Open();
    // The emptiness test comes first, so a missing invoice is reported below as having no picture
    // and not as a lack of rights. A refused invoice is closed again so that Caption and
    // SparaNotis cannot reach it.
    if (!cdsLevFaktura.IsEmpty() && !Visible(SystemNr)) {
        cdsLevFaktura.Close();
        throw EmyException(QStringLiteral("Du saknar behörighet att se fakturan!"));
    }

    // Cleared before the new thumbnails are fetched, so a failure below does not leave the
    // previous invoice's pages on show.
    EnMView.BeginUpdate();
    EnMView.Clear();
    EnMView.EndUpdate();
    cdsMiniatures.Close();
    cdsMiniatures.SetData(sqlcDataSnap.methods().GetMiniatures(SystemNr));
    if (cdsMiniatures.IsEmpty() || cdsLevFaktura.IsEmpty())
        throw EmyException(QStringLiteral("Finns ingen fakturabild"));

    const QString notis = cdsLevFaktura.FieldByName(QStringLiteral("NOTIS")).AsString();
    NotisData.Text = notis;
    NotisData.Pos = cdsLevFaktura.FieldByName(QStringLiteral("NOTISPOS")).AsString().trimmed();
    // Text keeps the note exactly as stored; a note of blanks alone still counts as empty.
    NotisData.Empty = notis.trimmed().isEmpty();
    NotisData.FaktSysNr = SystemNr;

    EnMView.BeginUpdate();
    for (cdsMiniatures.First(); !cdsMiniatures.Eof(); cdsMiniatures.Next()) {
        // Keeps the window responsive during a long list. Event handlers can run here between two
        // rows, so they must not close or move cdsMiniatures.
        QCoreApplication::processEvents();
        const QByteArray miniature = cdsMiniatures.FieldByName(QStringLiteral("MINIATURE")).AsBytes();
        if (miniature.size() <= kMinImageBytes)
            continue;
        data::TStripThumbnail thumbnail;
        // Undecodable data is left out like a missing thumbnail. The strip can thus hold fewer
        // entries than the server sent, so identify a page by ImageId and Tag, not by its
        // position.
        if (!thumbnail.Image.loadFromData(miniature))
            continue;
        thumbnail.ImageId = cdsMiniatures.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger();
        const int pdfSidor = cdsMiniatures.FieldByName(QStringLiteral("PDFSIDOR")).AsInteger();
        // Page 2 of a 5-page PDF gets the text "Sida 2 av 5" and Tag 2, the page number GetPicture
        // expects as Sida. An image has no PDF pages and gets neither.
        if (pdfSidor > 0) {
            const int pdfSida = cdsMiniatures.FieldByName(QStringLiteral("PDFSIDA")).AsInteger();
            thumbnail.BottomText = QStringLiteral("Sida %1 av %2").arg(pdfSida).arg(pdfSidor);
            thumbnail.Tag = pdfSida;
        }
        EnMView.Append(thumbnail);
    }
    EnMView.EndUpdate();
    return dokNrOf(cdsLevFaktura.FieldByName(QStringLiteral("DOKNR")).AsString());
}

QString TDataNv::Caption() const
{
    // Active is tested first, since the caption can be asked for before an invoice is opened or
    // after one was refused.
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty())
        return QStringLiteral("Vebro Norvika Viewer");
    return QStringLiteral("Vebro Norvika Viewer - %1 (%2)")
        .arg(cdsLevFaktura.FieldByName(QStringLiteral("levnamn")).AsString())
        .arg(dokNrOf(cdsLevFaktura.FieldByName(QStringLiteral("DOKNR")).AsString()));
}

bool TDataNv::GetPicture(int Key, int Sida, data::TImageView& EnView)
{
    // The key is the picture's own number, so an entry stays valid when another invoice is opened.
    // For a PDF the whole document is kept, and turning pages needs no new query.
    auto cached = m_pictures.constFind(Key);
    if (cached == m_pictures.constEnd()) {
        CloseAfter closer{cdsPicture};
        cdsPicture.Close();
        cdsPicture.SetCommandText(QStringLiteral("SELECT systemnr, jpeg, pdf FROM bilder WHERE systemnr = :SystemNr"));
        cdsPicture.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(Key);
        cdsPicture.Open();
        if (cdsPicture.IsEmpty())
            throw EmyException(QStringLiteral("Finns ingen fakturabild"));
        TBild bild;
        // The first request decides which column is read and cached. Later calls follow the cached
        // kind, so a key must be asked for consistently, with Sida 0 for an image and a page
        // number for a PDF.
        bild.isPdf = Sida != 0;
        bild.stream = cdsPicture.FieldByName(bild.isPdf ? QStringLiteral("PDF") : QStringLiteral("JPEG")).AsBytes();
        cached = m_pictures.insert(Key, bild);
    }
    if (!cached->isPdf)
        return cached->stream.size() > kMinImageBytes && EnView.LoadFromBytes(cached->stream);

    shared::TvbPdf pdf;
    // Takes the company's choice as read by ReadPdfRender, which must run before the first PDF
    // page is shown for the setting to count.
    pdf.LoadPDFIum = UserInformation.UseExternalRender;
    pdf.OpenStream(cached->stream);
    QByteArray page;
    pdf.RenderByDC(Sida, -1, -1, page);
    // The size is tested before the view is touched, so a page that rendered to nothing leaves the
    // current picture standing.
    if (page.size() <= kMinImageBytes || !EnView.LoadFromBytes(page))
        return false;
    EnView.SetFileName(QStringLiteral("pdf"));
    return true;
}

void TDataNv::SparaNotis(const QString& Text, const QString& Pos, pages::TNotisData& NotisData)
{
    // Refused before any transaction or edit begins, so there is nothing to undo.
    if (Pos.size() > pages::kNotisPosLength)
        throw EmyException(QStringLiteral("Notisens position \"%1\" får inte plats (högst %2 tecken). Flytta notisen och spara igen.")
                               .arg(Pos)
                               .arg(pages::kNotisPosLength));
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty())
        throw EmyException(QStringLiteral("Ingen faktura är öppen."));
    // Read now because the dataset is closed and reopened with this number at the end.
    const int systemNr = cdsLevFaktura.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger();
    try {
        // Takes this object as its transaction control, the interface behind Commit and Rollback
        // below.
        server::UnitOfWork work(*this);
        cdsLevFaktura.Edit();
        cdsLevFaktura.FieldByName(QStringLiteral("NOTIS")).SetAsString(Text);
        cdsLevFaktura.FieldByName(QStringLiteral("NOTISPOS")).SetAsString(Pos);
        cdsLevFaktura.Post();
        // The posted change exists only in the local dataset until apply sends it, and commit must
        // come after that.
        work.apply(cdsLevFaktura, QStringLiteral("notisen"));
        work.commit();
    } catch (...) {
        // What was not stored is not kept: the invoice is read again as the database holds it.
        if (cdsLevFaktura.State() != db::DataSetState::Browse)
            cdsLevFaktura.Cancel();
        cdsLevFaktura.CancelUpdates();
        throw;
    }
    // Updated only after the commit, so the caller's note never shows a text that failed to be
    // stored.
    NotisData.Text = Text;
    NotisData.Pos = Pos;
    NotisData.Empty = Text.trimmed().isEmpty();
    NotisData.FaktSysNr = systemNr;
    cdsLevFaktura.Close();
    cdsLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(systemNr);
    cdsLevFaktura.Open();
}

QByteArray TDataNv::BuildPrnData(int SystemNr)
{
    data::TPrnAssembly assembly;
    CloseAfter closer{cdsPrnData};
    cdsPrnData.Close();
    cdsPrnData.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(SystemNr);
    cdsPrnData.Open();
    assembly.AddInvoice(cdsPrnData, SystemNr, false);
    // The result is built before the guard closes cdsPrnData, as a return value is evaluated
    // before local objects are destroyed.
    return assembly.Result(data::TPrnAssembly::Creator());
}

void TDataNv::SkapaPrnData(int SystemNr, bool PrintIt, QWidget* owner)
{
    data::TPrnTarget target;
    // The target is chosen first, so a cancelled dialog costs no fetching or assembling of pages.
    if (!target.Choose(PrintIt, owner, ChoosePrinter))
        return;
    const QByteArray pdf = BuildPrnData(SystemNr);
    // Checked before delivery, so no empty file is written and no empty job printed.
    if (pdf.isEmpty())
        throw EmyException(QStringLiteral("Finns ingen fakturabild"));
    target.Deliver(pdf);
}

void TDataNv::Commit()
{
    if (sqlcDataSnap.Connected())
        sqlcDataSnap.methods().Commit();
}

void TDataNv::Rollback()
{
    // Without a connection there is no transaction to reach, so a rollback during error handling
    // returns quietly and does not hide the first error.
    if (sqlcDataSnap.Connected())
        sqlcDataSnap.methods().Rollback();
}

} // namespace norvika::viewer
