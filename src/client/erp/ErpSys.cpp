/*
 * Supplies the fallback behaviour of an accounting-system connector, a neutral connector built on
 * it, and the registration that lets the data module create and drive connectors. The base
 * register imports read nothing from outside: they empty the data module's cache, and the currency
 * import also makes sure that SEK exists. Control comes in through the services set by
 * RegisterErpConnectors, which choose the import calls and their order for each register. The
 * connectors work on the data module's own datasets, cdsTemp among them, so a call here replaces
 * whatever that dataset held.
 */
#include "ErpSys.h"
#include "ErpImport.h"

#include "visma/ErpAdmin.h"
#include "compact/ErpCompact.h"
#include "mamut/ErpMamut.h"

#include "Funkp.h"
#include "vbDocument.h"
#include "vbFunc.h"

#include "appserver/UnitOfWork.h"
#include "core/Settings.h"
#include "db/ClientDataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace norvika::erp {

// The switch is on unless the installation's ini file holds a number equal to zero. A missing key
// gives true, and so does text that is no integer: "0" gives false, "1" and "-1" give true, "nej"
// gives true because toInt fails.
bool ReadVbsvFileSwitch()
{
    const auto ini = platform::installationIni();
    const QVariant value = ini->value(QStringLiteral("system/vbsvfile"));
    if (!value.isValid())
        return true;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number != 0 : true;
}

TErpSys::TErpSys(data::TvbnData& AOwner)
    : QObject(nullptr)
    , m_data(AOwner)
{
    UseYear = false;
    // The ini file is read once per connector, here; a later change to the file does not reach a
    // connector that already exists.
    DoCreateVbsfFile = ReadVbsvFileSwitch();
}

TErpSys::~TErpSys() = default;

void TErpSys::ImportYear()
{
    m_data.Cache().ClearCache();
}

// Makes sure there is one accounting year, "A", wide enough (1900 to 2099) to hold any ordinary
// invoice date. An existing row "A" keeps the dates it has.
void TErpSys::ImportSingleYear()
{
    db::ClientDataSet& ds = Data().cdsYear;
    server::UnitOfWork work(Data().sqlcDataSnap.methods());
    // Declared after the unit of work, so on leaving, also by an exception, the dataset is closed
    // before the unit of work is destroyed.
    OpenFresh open(ds);
    MergeIndex index(ds, {QStringLiteral("ID")});
    if (!index.Find({QStringLiteral("A")})) {
        ds.Append();
        ds.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("A"));
        ds.FieldByName(QStringLiteral("STARTTID")).SetAsDateTime(QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
        ds.FieldByName(QStringLiteral("SLUTTID")).SetAsDateTime(QDateTime(QDate(2099, 12, 31), QTime(0, 0)));
        ds.Post();
    }
    work.apply(ds, QStringLiteral("bokföringsåret"));
    work.commit();
}

void TErpSys::ImportKonto()
{
    m_data.Cache().ClearCache();
}

void TErpSys::ImportProjekt()
{
    m_data.Cache().ClearCache();
}

void TErpSys::ImportResEnhet()
{
    m_data.Cache().ClearCache();
}

void TErpSys::ImportLev()
{
    m_data.Cache().ClearCache();
}

void TErpSys::ImportValuta()
{
    m_data.Cache().ClearCache();
    db::ClientDataSet& valuta = m_data.cdsValuta;
    if (!valuta.Active())
        valuta.Open();
    // Only the key is checked: a SEK row that is already there keeps its unit and rates, so
    // repeated imports add no duplicate.
    if (valuta.Locate(QStringLiteral("KOD"), QStringLiteral("SEK")))
        return;
    valuta.Append();
    valuta.FieldByName(QStringLiteral("KOD")).SetAsString(QStringLiteral("SEK"));
    // One unit at rate 1 makes SEK the currency the others are measured in: 250 SEK stays 250.
    valuta.FieldByName(QStringLiteral("ENHET")).SetAsInteger(1);
    valuta.FieldByName(QStringLiteral("BUY")).SetAsFloat(1.0);
    valuta.FieldByName(QStringLiteral("SELL")).SetAsFloat(1.0);
    valuta.Post();
    // ApplyUpdates returns the number of rows that failed; with 0 errors tolerated, a single
    // refused row raises the exception.
    if (valuta.ApplyUpdates(0) > 0)
        throw shared::EmyException(QStringLiteral("Valutan SEK kunde inte sparas."));
}

void TErpSys::ImportBetVillkor()
{
    m_data.Cache().ClearCache();
}

// Transfers nothing and returns a null string, so the caller gets no document number unless a
// connector overrides this.
QString TErpSys::SaveInvoice(db::ClientDataSet&, db::ClientDataSet&, db::ClientDataSet*)
{
    return {};
}

void TErpSys::GetInvoice(db::ClientDataSet&, db::ClientDataSet&) {}

QString TErpSys::GetProperty(const QString&, QStringList*)
{
    return {};
}

void TErpSys::SetProperty(const QString&, const QString&) {}

void TErpSys::InitProperities() {}

// The base has no connection that could be down, so it always reports itself active and SetActive
// ignores its argument.
bool TErpSys::GetActive()
{
    return true;
}

void TErpSys::SetActive(bool) {}

void TErpSys::OpenAPI() {}

void TErpSys::CloseAPI() {}

QString TErpSys::GetErpSystemName(int index)
{
    return data::ErpSystemName(index);
}

// Sets aktiv to 'N' on every objekt row of the given type; no row is set active here. The
// statement runs directly on the server through cdsTemp, so a caller must not be in the middle of
// reading that dataset.
void TErpSys::SetObjektAktiv(TObjektTyp Typ)
{
    db::ClientDataSet& temp = m_data.cdsTemp;
    temp.Close();
    temp.SetCommandText(QStringLiteral("UPDATE objekt SET aktiv = 'N' WHERE typ = :Typ"));
    temp.Params().ParamByName(QStringLiteral("Typ")).SetAsInteger(static_cast<int>(Typ));
    temp.Execute();
}

// Writes a small XML file that identifies one invoice by company, system number and supplier, and
// returns its full path. With the switch off it returns a null string and touches neither the
// database nor the disk.
QString TErpSys::CreateVbsvFile(const QString& FileName, int SystemNr)
{
    if (!DoCreateVbsfFile)
        return {};

    db::ClientDataSet& temp = m_data.cdsTemp;
    // Closes the shared dataset on every way out, including an exception from the query or from
    // saving the file.
    struct Closer {
        db::ClientDataSet& ds;
        ~Closer() { ds.Close(); }
    } closer{temp};

    temp.Close();
    // lf.id is the supplier number, as the join shows. It is an inner join, so an invoice whose
    // supplier is not registered gives no row at all.
    temp.SetCommandText(QStringLiteral("SELECT lf.id, lf.levfaktnr, l.namn FROM levfakturor lf"
                                       " JOIN leverantorer l ON l.levnr = lf.id WHERE lf.systemnr = :SystemNr"));
    temp.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(SystemNr);
    temp.Open();
    QString levNr, levFaktNr, namn;
    // Without a row the three texts stay blank and the file is still written, with the system
    // number but empty supplier elements.
    if (!temp.IsEmpty()) {
        levNr = temp.FieldByName(QStringLiteral("ID")).AsString();
        levFaktNr = temp.FieldByName(QStringLiteral("LEVFAKTNR")).AsString();
        namn = temp.FieldByName(QStringLiteral("NAMN")).AsString();
    }

    shared::TvbXMLDocument doc;
    QDomElement root = doc.DocumentElement(QStringLiteral("document"));
    // QDomElement is a handle to a shared node, so appending to the by-value parent still changes
    // the document's tree.
    auto addText = [&doc](QDomElement parent, const QString& name, const QString& text) {
        QDomElement element = doc.createElement(name);
        element.appendChild(doc.createTextNode(text));
        parent.appendChild(element);
        return element;
    };
    // The viewer finds the company by the GUID the system database registers it under, which is
    // the session's; the company setting of that name is only a copy that nothing keeps (and a
    // database restored or copied for another company carries the old one).
    QString companyGuid = m_data.UserInformation.CompanyGuid.trimmed();
    if (companyGuid.isEmpty())
        companyGuid = m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("companyguid"), QString()).trimmed();
    addText(root, QStringLiteral("companyguid"), companyGuid);
    QDomElement invoice = doc.createElement(QStringLiteral("invoice"));
    root.appendChild(invoice);
    addText(invoice, QStringLiteral("systemno"), QString::number(SystemNr));
    QDomElement supplier = doc.createElement(QStringLiteral("supplier"));
    invoice.appendChild(supplier);
    addText(supplier, QStringLiteral("no"), levNr);
    addText(supplier, QStringLiteral("docno"), levFaktNr);
    addText(supplier, QStringLiteral("name"), namn);

    QString folder = DocumentPath.trimmed().isEmpty() ? QCoreApplication::applicationDirPath() : DocumentPath;
    folder = QDir::fromNativeSeparators(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // The normalised folder is kept for later calls. On Windows "C:\Dok" becomes "C:/Dok/", and a
    // blank path becomes the program's folder.
    DocumentPath = folder;
    // A blank name is built from the system number: 1234 gives "Vebro_1234.vbsv".
    const QString name = FileName.trimmed().isEmpty() ? QStringLiteral("Vebro_%1.vbsv").arg(SystemNr) : FileName.trimmed();
    const QString path = folder + name;
    doc.SaveToFile(path);
    return path;
}

// The neutral connector, registered for erptUnkown: its operations forward to the base, so it can
// be used like any other connector without an accounting system behind it.
TErpTom::TErpTom(data::TvbnData& AOwner)
    : TErpSys(AOwner)
{
    Objekt1 = {QStringLiteral("Projekt"), otProjekt};
    Caption = QStringLiteral("Affärssystem");
    FErpInfo = {QStringLiteral("Affärssystem"), QStringLiteral("Affärssystem")};
    ErpType = erptUnkown;
}

void TErpTom::ImportYear() { TErpSys::ImportYear(); }
void TErpTom::ImportKonto() { TErpSys::ImportKonto(); }
void TErpTom::ImportProjekt() { TErpSys::ImportProjekt(); }
void TErpTom::ImportResEnhet() { TErpSys::ImportResEnhet(); }
void TErpTom::ImportLev() { TErpSys::ImportLev(); }
void TErpTom::ImportValuta() { TErpSys::ImportValuta(); }
void TErpTom::ImportBetVillkor() { TErpSys::ImportBetVillkor(); }

QString TErpTom::SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader, db::ClientDataSet* cdsAttest)
{
    return TErpSys::SaveInvoice(cdsFaktura, cdsRader, cdsAttest);
}

void TErpTom::GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader)
{
    TErpSys::GetInvoice(cdsFaktura, cdsRader);
}

QString TErpTom::GetProperty(const QString& Id, QStringList* Params)
{
    return TErpSys::GetProperty(Id, Params);
}

void TErpTom::SetProperty(const QString& Id, const QString& Value)
{
    TErpSys::SetProperty(Id, Value);
}

// Has to run before the data module can create a connector or import through one, since both go
// through what is registered here.
void RegisterErpConnectors()
{
    // The delete is done here, where TErpSys is a complete type, so the destructor really runs.
    data::SetErpConnectorDeleter([](TErpSys* connector) { delete connector; });
    data::RegisterErpConnectorKind(erptUnkown, {[](data::TvbnData& data) -> TErpSys* { return new TErpTom(data); }, {}});
    data::RegisterErpConnectorKind(erptAdmin, visma::AdminConnectorKind());
    data::RegisterErpConnectorKind(erptCompact, compact::CompactConnectorKind());
    data::RegisterErpConnectorKind(erptMamut, mamut::MamutConnectorKind());
    data::TErpConnectorServices services;
    services.Active = [](TErpSys& erp) { return erp.Active(); };
    services.Name = [](TErpSys& erp) { return erp.ErpInfo().Name; };
    services.Import = [](TErpSys& erp, data::TErpRegister what) {
        switch (what) {
        case data::TErpRegister::Lev:
            // ImportLev takes no arguments, so the company's default approvers are placed on the
            // connector before it is called.
            erp.Attest1 = erp.Data().GetCompanyDefaultText(QStringLiteral("config"), QStringLiteral("attest1"), QString());
            erp.Attest2 = erp.Data().GetCompanyDefaultText(QStringLiteral("config"), QStringLiteral("attest2"), QString());
            erp.ImportLev();
            erp.ImportBetVillkor();
            break;
        case data::TErpRegister::Konto:
            // The years are imported before the accounts, and again before the objects below,
            // because each register can be imported on its own.
            erp.ImportYear();
            erp.ImportKonto();
            break;
        case data::TErpRegister::Objekt:
            erp.ImportYear();
            erp.ImportProjekt();
            erp.ImportResEnhet();
            break;
        }
    };
    data::SetErpConnectorServices(std::move(services));
}

} // namespace norvika::erp
