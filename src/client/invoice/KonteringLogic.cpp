// TKonteringLogic: the datasets, the one-time set-up, the load of an invoice and the rules of
// what may be edited.

#include "KonteringLogic.h"
#include "KonteringLogic_p.h"

#include "ErpSys.h"
#include "Funkp.h"

#include "appserver/ServerMethods.h"

namespace norvika::invoice {

using namespace detail;
using data::TPictureStatus;

// Defines providers, parameters, fields and nesting without opening anything. The remote server is
// set later in Initiera, so a dataset that needs it cannot be opened straight after construction.
TKonteringLogic::TKonteringLogic(data::TvbnData& data, QObject* parent)
    : QObject(parent)
    , m_data(data)
{
    struct Binding {
        db::ClientDataSet* ds;
        const char* name;
    };
    const Binding bindings[] = {
        {&cdsLevFaktura, "cdsLevFaktura"}, {&cdsLevTransar, "cdsLevTransar"}, {&cdsAttest, "cdsAttest"},
        {&cdsNoteringar, "cdsNoteringar"}, {&cdsSparaAttest, "cdsSparaAttest"}, {&cdsEpost, "cdsEpost"},
        {&cdsData, "cdsData"}, {&cdsAttestClone, "cdsAttestClone"}, {&cdsSearchObjekt1, "cdsSearchObjekt1"},
        {&cdsSearchObjekt2, "cdsSearchObjekt2"},
    };
    // The datasets are value members that also get this object as Qt parent. That does not delete
    // them twice: members are destroyed before the QObject base, and each one leaves the child
    // list as it goes.
    for (const Binding& b : bindings) {
        b.ds->setObjectName(QString::fromLatin1(b.name));
        b.ds->setParent(this);
    }
    cdsLevFaktura.SetProviderName(QStringLiteral("dsplEVFaktura"));
    // -1 stands for no invoice, so opening before Open has set a number gives the empty head to
    // which a new invoice is appended.
    cdsLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(-1);
    cdsSearchObjekt1.SetProviderName(QStringLiteral("dspSearchObjekt"));
    cdsSearchObjekt2.SetProviderName(QStringLiteral("dspSearchObjekt"));

    const struct {
        db::ClientDataSet* detail;
        const char* field;
    } nestedRows[] = {{&cdsLevTransar, "qLevTransar"}, {&cdsAttest, "qAttest"}, {&cdsNoteringar, "qNoteringar"},
                      {&cdsSparaAttest, "qSparaAttest"}, {&cdsEpost, "qEpost"}};
    // The detail datasets have no provider of their own; their rows arrive inside the head's
    // dataset fields. A field has to be added before FieldByName can hand it over, so the two
    // calls keep this order.
    for (const auto& n : nestedRows) {
        cdsLevFaktura.AddField(QString::fromLatin1(n.field), db::FieldType::DataSet);
        n.detail->SetDataSetField(&cdsLevFaktura.FieldByName(QString::fromLatin1(n.field)));
    }

    // These fields must be defined before Initiera calls CreateDataSet, which builds the in-memory
    // table from them.
    cdsData.AddField(QStringLiteral("ATTEST1"), db::FieldType::String, 2048);
    cdsData.AddField(QStringLiteral("ATTEST2"), db::FieldType::String, 2048);

    // Both object lists are sorted on a calculated, trimmed copy of BENAMNING, ignoring case, so
    // leading blanks in a name do not affect its place.
    for (db::ClientDataSet* list : {&cdsSearchObjekt1, &cdsSearchObjekt2}) {
        list->AddField(QStringLiteral("VisaNamn"), db::FieldType::String, 80, db::FieldKind::InternalCalc);
        list->OnCalcFields = [](db::ClientDataSet& ds) {
            F(ds, "VisaNamn").SetAsString(S(ds, "BENAMNING").trimmed());
        };
        list->AddIndex(QStringLiteral("VisaNamn"), QStringLiteral("VisaNamn"), db::IndexOption::CaseInsensitive);
        list->SetIndexName(QStringLiteral("VisaNamn"));
    }

    setUpHead();
    setUpRows();
    setUpAttest();
}

TKonteringLogic::~TKonteringLogic() = default;

void TKonteringLogic::Initiera()
{
    // The test lets a repeated call keep the approver lists being edited instead of creating the
    // table again.
    if (!cdsData.Active())
        cdsData.CreateDataSet();
    for (db::ClientDataSet* ds : {&cdsLevFaktura, &cdsSearchObjekt1, &cdsSearchObjekt2})
        ds->SetRemoteServer(&m_data.dspcNorvika);
    HidergStatus = false;
    TolkId = textSetting(QStringLiteral("tolkbgc"), QString());
    changed();
}

void TKonteringLogic::Open(int SystemNr)
{
    // The parameter is read when the dataset opens, so the old invoice is closed first and the new
    // number is set before Open.
    cdsLevFaktura.Close();
    cdsLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(SystemNr);
    cdsLevFaktura.Open();
}

void TKonteringLogic::changed()
{
    if (OnStateChanged)
        OnStateChanged();
}

void TKonteringLogic::focus(const QString& what)
{
    if (OnFocus)
        OnFocus(what);
}

server::TransactionControl& TKonteringLogic::transaction()
{
    // A transaction set from outside wins; otherwise the session's server methods serve as the
    // transaction control.
    return Transaction ? *Transaction : m_data.sqlcDataSnap.methods();
}

QString TKonteringLogic::setting(const QString& id, const QString& def) const
{
    return m_data.GetUserDefault(QString(), QStringLiteral("config"), id, def);
}

QString TKonteringLogic::textSetting(const QString& id, const QString& def) const
{
    return m_data.GetUserDefaultText(QString(), QStringLiteral("config"), id, def);
}

TPictureStatus TKonteringLogic::status() const
{
    // Without an invoice the state is psUnkown, so callers can compare it without first testing
    // whether the head is open.
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty())
        return data::psUnkown;
    return data::PictureStatusFromName(S(cdsLevFaktura, "STATUS"));
}

bool TKonteringLogic::HasStateRight() const
{
    const data::TAuthorised& r = m_data.UserInformation.Authorised;
    return r.Administrator || r.Kontering || r.Overforing;
}

bool TKonteringLogic::IsCoder() const
{
    // Narrower than HasStateRight: a user with just Overforing may change the state but not code
    // rows.
    const data::TAuthorised& r = m_data.UserInformation.Authorised;
    return r.Administrator || r.Kontering;
}

// ---- load ----------------------------------------------------------------------------------

void TKonteringLogic::cdsLevFakturaBeforeOpen()
{
    // Head editing is everyone's outside the list of all invoices; there only the rights give it.
    KanAdmin = !AllaFakturor || HasStateRight();
}

// Clears what belonged to the previous invoice, then derives editability, differences and lists
// from the new one. It relies on KanAdmin, which the before-open handler has already set and
// SetRedigering reads.
void TKonteringLogic::cdsLevFakturaAfterOpen()
{
    OldBelopp = 0;
    OldValuta = 0;
    m_revoked.clear();
    m_creditLink.valid = false;
    cdsAttestClone.CloneCursor(cdsAttest, true);
    // fillAttestLists runs only when there is an invoice, so without this the previous invoice's
    // approvers would remain after opening an empty head.
    if (cdsData.Active())
        cdsData.EmptyDataSet();

    const bool hasInvoice = cdsLevFaktura.Active() && !cdsLevFaktura.IsEmpty();
    const QString doknr = hasInvoice ? S(cdsLevFaktura, "DOKNR").trimmed() : QString();
    // Editing needs a supplier and no document number, where "0" counts as none: ID "1001" with
    // DOKNR "0" can be edited, with DOKNR "4711" it cannot.
    SetRedigering(hasInvoice && !data::IsEmptyStr(S(cdsLevFaktura, "ID")) && (doknr.isEmpty() || doknr == QLatin1String("0")));
    m_supplierEnabled = doknr.isEmpty() && KanAttestera() != data::psAttest;
    BeraknaDiff();
    // Called for its effects, the result being dropped. The call in the supplier test above is
    // skipped when there is a document number, so it cannot replace this one.
    KanAttestera();
    RefreshObjektLists();
    if (hasInvoice)
        fillAttestLists();
    changed();
}

// Starts from a record with everything off and switches on what state and rights allow. The
// reference returned is to the stored member, so a later call changes what an earlier caller sees
// through it.
const TRedigering& TKonteringLogic::SetRedigering(bool Enabled)
{
    const data::TAuthorised& rights = m_data.UserInformation.Authorised;
    const bool f = Enabled && KanAdmin;
    TRedigering r;
    // Does not depend on KanAdmin, unlike the head fields: revoking stays possible in the list of
    // all invoices without head editing.
    r.LoggDelete = Enabled && !m_data.UserInformation.AutoAttest;
    // Putting an invoice on hold or voiding it is a matter for those who answer for the books.
    r.StatusEnabled = KanAdmin && HasStateRight();
    r.HeadFields = f;
    r.GridEdit = f && IsCoder();
    r.GridInsertDelete = IsCoder();
    // Compares by the order of the enum, so psAttest and any state ranked above it lock the
    // amount.
    r.BeloppEnabled = f && KanAttestera() < data::psAttest;
    r.ValutaEnabled = f && !ValutaLast();
    r.PayBlockEnabled = f && (rights.Administrator || rights.Overforing);
    r.ValutaVisible = data::IsJa(setting(QStringLiteral("valuta"), QStringLiteral("N")));
    r.ValutaRefreshVisible = r.ValutaVisible && m_data.ErpSystem && m_data.ErpSystem->Active();
    r.ObjectListEnabled = f;
    // A transferred invoice overrides the rights above: GridInsertDelete may still be true for a
    // coder, but the rows become read-only.
    if (status() == data::psUpdated) {
        r.RowsReadOnly = true;
        r.StatusReadOnly = true;
    }
    // Also passes on false, which lifts the lock left by a transferred invoice when the next one
    // can be edited.
    if (cdsLevTransar.Active() || cdsLevFaktura.Active())
        cdsLevTransar.SetReadOnly(r.RowsReadOnly);
    m_redigering = r;
    // Comes after the record is stored, so a listener that reads Redigering() gets the new values.
    // During a load it fires before the lists are filled; the load signals again at its end.
    changed();
    return m_redigering;
}

// ---- what the frame shows --------------------------------------------------------------------

bool TKonteringLogic::KreditNummerVisible() const
{
    return cdsLevFaktura.Active() && !cdsLevFaktura.IsEmpty() && data::IsJa(F(cdsLevFaktura, "KREDIT").Value());
}

bool TKonteringLogic::VisaSysNrGrey() const
{
    return cdsLevFaktura.Active() && !cdsLevFaktura.IsEmpty() && F(cdsLevFaktura, "SYSTEMNR").AsInteger() < 1;
}

bool TKonteringLogic::NoteringarImage() const
{
    return cdsNoteringar.Active() && !cdsNoteringar.IsEmpty();
}

bool TKonteringLogic::OcrVisible() const
{
    return m_data.ErpType != data::erptCompact;
}

bool TKonteringLogic::DiskretionVisible() const
{
    return HasStateRight();
}

bool TKonteringLogic::StatusChoiceVisible() const
{
    return KanAdmin && !HidergStatus && HasStateRight();
}

QString TKonteringLogic::StatusItem0Caption() const
{
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty())
        return QStringLiteral("Ny");
    // EXTRASTATUS goes before the state text: with a value of 1 the item reads "Återställ" even if
    // statustext is filled.
    if (F(cdsLevFaktura, "EXTRASTATUS").AsInteger() != 0)
        return QStringLiteral("Återställ");
    const QString text = S(cdsLevFaktura, "statustext");
    return text.trimmed().isEmpty() ? QStringLiteral("Ny") : text;
}

QString TKonteringLogic::RefNrCaption() const
{
    // The colon is added here, so the setting holds the bare caption: "Order" is shown as
    // "Order:".
    return setting(QStringLiteral("refnr;caption"), QStringLiteral("Ref Nr")) + QStringLiteral(":");
}

bool TKonteringLogic::RefNrVisible() const
{
    return data::IsJa(setting(QStringLiteral("refnr;visible"), QStringLiteral("J")).trimmed());
}

QString TKonteringLogic::Objekt1Namn() const
{
    // The default name covers both a missing connector and one that has no name for this object.
    return m_data.ErpSystem && !m_data.ErpSystem->Objekt1.Name.isEmpty() ? m_data.ErpSystem->Objekt1.Name
                                                                        : QStringLiteral("Objekt1");
}

QString TKonteringLogic::Objekt2Namn() const
{
    return m_data.ErpSystem && !m_data.ErpSystem->Objekt2.Name.isEmpty() ? m_data.ErpSystem->Objekt2.Name
                                                                        : QStringLiteral("Objekt2");
}

// Adds the rows to the head's calculated values, so zero means balanced. With calcBelopp -1000 and
// rows of 600 and 400, Belopp is 0 and not red; with the first row alone it is -400 and red.
TFooter TKonteringLogic::Footer() const
{
    TFooter footer;
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty())
        return footer;
    double belopp = 0, debet = 0, kredit = 0;
    if (cdsLevTransar.Active()) {
        const db::Field& fb = F(cdsLevTransar, "BELOPP");
        const db::Field& fd = F(cdsLevTransar, "DEBET");
        const db::Field& fk = F(cdsLevTransar, "KREDIT");
        // Rows are read by index, so the loop itself does not step the grid's current row.
        for (int row = 0; row < cdsLevTransar.RecordCount(); ++row) {
            belopp += shared::VarToFloatZero(cdsLevTransar.viewValue(row, fb));
            debet += shared::VarToFloatZero(cdsLevTransar.viewValue(row, fd));
            kredit += shared::VarToFloatZero(cdsLevTransar.viewValue(row, fk));
        }
    }
    footer.Belopp = R2(R2(F(cdsLevFaktura, "calcBelopp").AsFloat()) + belopp);
    const double v = R2(R2(F(cdsLevFaktura, "calcValuta").AsFloat()) + (debet - kredit));
    // The net goes to one side and keeps its sign. With calcValuta -1000, debit 1200 and credit
    // 300 it is -100, giving Kredit -100 and Debet 0.
    if (v >= 0) {
        footer.Debet = v;
        footer.Kredit = 0;
    } else {
        footer.Debet = 0;
        footer.Kredit = v;
    }
    footer.BeloppRed = R2(footer.Belopp) != 0;
    footer.DebetRed = R2(footer.Debet) != 0;
    footer.KreditRed = R2(footer.Kredit) != 0;
    return footer;
}

} // namespace norvika::invoice
