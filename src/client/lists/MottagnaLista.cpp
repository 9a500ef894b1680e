/*
 * Builds the SQL of the invoice list, reads it and keeps the focused invoice across re-reads, with
 * no widget involved. A selection passes through Filtrera into the statement and parameters of
 * cdsLista; Las then closes and opens the dataset, whose BeforeOpen handler binds the user again
 * just before the read. HamtaTillListan runs the same general query for a single invoice and
 * copies its row in locally. Pages removed from the card gather in RaderaBilder and are released
 * when the card's save calls back through OnSparaIEnhet. The rest are rules for the approver
 * columns, navigation and the search filter.
 */
#include "MottagnaLista.h"

#include "DiskretionsVillkor.h"
#include "Funkp.h"
#include "vbnDataM.h"

#include "appserver/InvoiceListSql.h"
#include "appserver/UnitOfWork.h"

#include <QSet>

#include <cmath>

namespace norvika::lists {

namespace {

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

const db::Field* Find(const db::ClientDataSet& ds, const char* name)
{
    return ds.FindField(QString::fromLatin1(name));
}

// The user's approval row of either level on the invoice, or null.
const QString kAttestId = QStringLiteral(
    "(SELECT FIRST 1 ua.userid FROM attest ua WHERE ua.invoiceid = lf.systemnr AND ua.typ IN (1, 2, 1001, 1002)"
    " AND ua.userid = :UserId)");

// Looks each parameter up with FindParam and skips the ones that are absent, so a statement
// without the discretion rule or without :UserId can be bound too.
void bindUser(db::ClientDataSet& ds, const QString& userId)
{
    for (const QString& name : {QStringLiteral("UserId"), data::kDiskretionsParam})
        if (db::Param* p = ds.Params().FindParam(name))
            p->SetAsString(userId);
}

} // namespace

// Joins the parts as text: a radgrans of 50 gives "SELECT FIRST 50 ...", while 0 or less leaves
// the limit out. The villkor text lands directly after the discretion rule, so it must continue a
// WHERE clause, and it can refer to the invoice by the alias lf.
QString AllmanListaSql(int radgrans, const QString& villkor, const QString& extraJoin)
{
    QString sql = QStringLiteral("SELECT");
    if (radgrans > 0)
        sql += QStringLiteral(" FIRST %1").arg(radgrans);
    sql += server::FakturaListaKolumner(kAttestId) + server::FakturaListaFrom();
    if (!extraJoin.isEmpty())
        sql += QLatin1Char(' ') + extraJoin + QLatin1Char(' ');
    sql += QStringLiteral(" WHERE ") + data::DiskretionsVillkor(QStringLiteral("lf")) + QLatin1Char(' ') + villkor;
    return sql;
}

// The statement has to be in place before the binding, because bindUser passes over parameters
// that the dataset does not have yet.
void SattAllmanLista(db::ClientDataSet& ds, const QString& userId, const TUrvalFraga& urval, const QString& extraJoin)
{
    ds.SetCommandText(AllmanListaSql(urval.Radgrans, urval.Villkor, extraJoin));
    bindUser(ds, userId);
    for (const auto& [name, value] : urval.Parametrar)
        ds.Params().ParamByName(name).SetValue(value);
}

TMottagnaLogic::TMottagnaLogic(invoice::TViewLogic& card, QObject* parent) : QObject(parent), m_card(card)
{
    cdsLista.setObjectName(QStringLiteral("cdsLista"));
    cdsLista.SetProviderName(QStringLiteral("dspLista"));
    cdsLista.SetRemoteServer(&Data().dspcNorvika);
    cdsLista.AddField(QStringLiteral("exmoms"), db::FieldType::Float, 0, db::FieldKind::InternalCalc);
    cdsLista.AddField(QStringLiteral("statustext"), db::FieldType::String, 16, db::FieldKind::InternalCalc).SetDisplayLabel(QStringLiteral("Status"));
    cdsLista.AddField(QStringLiteral("noterat"), db::FieldType::Integer, 0, db::FieldKind::InternalCalc).SetDisplayLabel(QStringLiteral("Notering"));
    cdsLista.AddField(QStringLiteral("isepost"), db::FieldType::Integer, 0, db::FieldKind::InternalCalc).SetDisplayLabel(QStringLiteral("E-post"));
    cdsLista.OnCalcFields = [this](db::ClientDataSet& ds) { cdsListaCalcFields(ds); };
    cdsLista.BeforeOpen = [this](db::ClientDataSet& ds) {
        // With neither a statement nor parameters set here, the parameters are asked for from the
        // provider, so that the user can be bound below.
        if (ds.Params().Count() == 0 && ds.CommandText().isEmpty())
            ds.FetchParams();
        // Bound before the outer BeforeOpen runs, so a handler installed there sees the user's
        // values and can still replace them.
        bindUser(ds, Data().UserInformation.UserId);
        if (BeforeOpen)
            BeforeOpen(ds);
    };
    cdsLista.AfterOpen = [this](db::ClientDataSet& ds) {
        static const struct {
            const char* name;
            const char* label;
        } labels[] = {{"SYSTEMNR", "Löp Nr"},       {"ID", "Leverantörsnummer"},  {"DATUM", "Fakturadatum"},
                      {"BELOPP", "Belopp SEK"},     {"DOKNR", "Löpnummer"},       {"DUEDATUM", "Förfallodatum"},
                      {"LEVFAKTNR", "Fakturanummer"}, {"MOMS", "Moms SEK"},       {"NAMN", "Leverantörsnamn"},
                      {"CBELOPP", "Belopp"},        {"CMOMS", "Moms"},            {"VALUTA", "Valuta"},
                      {"NOTERING", "Notering"},     {"ATTEST1", "Godkänna"},      {"ATTEST2", "Attestera"},
                      {"REFNR", "Ref Nr"}};
        // Lists with fewer columns pass through here as well; a label whose column is missing is
        // skipped.
        for (const auto& l : labels)
            if (db::Field* f = ds.FindField(QString::fromLatin1(l.name)))
                f->SetDisplayLabel(QString::fromUtf8(l.label));
        if (db::Field* f = ds.FindField(QStringLiteral("CBELOPP")))
            f->SetDisplayFormat(QStringLiteral("###,###,##0.00"));
        if (AfterOpen)
            AfterOpen(ds);
    };
    // The callback captures this object, which is why the destructor has to clear it: the card is
    // held by reference and can outlive the list.
    m_card.OnSparaIEnhet = [this](server::UnitOfWork& work) { sparaIEnhet(work); };
}

TMottagnaLogic::~TMottagnaLogic()
{
    m_card.OnSparaIEnhet = nullptr;
}

void TMottagnaLogic::cdsListaCalcFields(db::ClientDataSet& ds)
{
    const double belopp = F(ds, "CBELOPP").AsFloat();
    const double moms = F(ds, "CMOMS").AsFloat();
    // Rounded to whole hundredths to drop the binary remainder of the subtraction: 0.30 - 0.10
    // gives 0.19999999999999998 and is stored as 0.2.
    F(ds, "exmoms").SetAsFloat(std::round((belopp - moms) * 100.0) / 100.0);
    // A status name that is not recognised becomes psUnkown, so the row still gets a text.
    const auto status = data::TryPictureStatusFromName(F(ds, "STATUS").AsString().trimmed()).value_or(data::psUnkown);
    F(ds, "statustext").SetAsString(data::GetStatusText(status, F(ds, "ANTALATTEST1").AsInteger(), F(ds, "ANTALATTEST2").AsInteger()));
    // The whole "or" is the condition: a positive NOTERING or a non-blank NOTIS gives 0, neither
    // of them gives -1.
    F(ds, "noterat").SetAsInteger(F(ds, "NOTERING").AsInteger() > 0 || !F(ds, "NOTIS").AsString().trimmed().isEmpty() ? 0 : -1);
    F(ds, "isepost").SetAsInteger(F(ds, "FAKTSYSTEMNR").IsNull() ? -1 : 1);
}

void TMottagnaLogic::Filtrera(const TUrvalFraga& urval, bool lasOm)
{
    Urval = urval;
    // Without lasOm just the statement and its values change here; the caller then decides when
    // Las reads the rows.
    SattAllmanLista(cdsLista, Data().UserInformation.UserId, Urval, ExtraJoin);
    if (lasOm)
        Las();
}

void TMottagnaLogic::Las()
{
    cdsLista.Close();
    cdsLista.Open();
}

int TMottagnaLogic::FokusSysNr() const
{
    // 0 stands for "no invoice" and is what LasOmBehallFokus tests for.
    if (!cdsLista.Active() || cdsLista.IsEmpty())
        return 0;
    return F(cdsLista, "SYSTEMNR").AsInteger();
}

bool TMottagnaLogic::Locate(int SystemNr)
{
    return cdsLista.Active() && cdsLista.Locate(QStringLiteral("SYSTEMNR"), SystemNr);
}

void TMottagnaLogic::LasOmBehallFokus(bool AlltidGamla)
{
    // Both the number and the row index must be taken before Las, which gives up the old position.
    const int a = FokusSysNr();
    const int index = cdsLista.Active() ? cdsLista.RecNo() : 0;
    Las();
    // This branch ends here even when the invoice cannot be fetched; the fallback to the old index
    // below belongs to the other mode.
    if (AlltidGamla && a != 0) {
        if (!Locate(a))
            HamtaTillListan(a);
        return;
    }
    if (a <= 0) {
        cdsLista.First();
        return;
    }
    if (Locate(a))
        return;
    if (cdsLista.IsEmpty())
        return;
    // If row 7 was focused and its invoice is gone, a new list of 9 rows focuses row 7 again,
    // while one of 6 rows focuses its last row.
    if (index > cdsLista.RecordCount())
        cdsLista.Last();
    else if (index > 0)
        cdsLista.SetRecNo(index);
}

bool TMottagnaLogic::HamtaTillListan(int SystemNr)
{
    if (SystemNr == 0 || !cdsLista.Active())
        return false;
    // A separate dataset is used so that the list's own statement, selection and rows stay as they
    // are.
    db::ClientDataSet q;
    q.SetProviderName(QStringLiteral("dspTemp"));
    q.SetRemoteServer(&Data().dspcNorvika);
    TUrvalFraga en;
    en.Villkor = QStringLiteral("AND lf.systemnr = :HittaSysNr ");
    en.Parametrar << qMakePair(QStringLiteral("HittaSysNr"), QVariant(SystemNr));
    SattAllmanLista(q, Data().UserInformation.UserId, en, ExtraJoin);
    q.Open();
    if (q.IsEmpty())
        return false;
    cdsLista.Append();
    for (int i = 0; i < q.FieldCount(); ++i) {
        db::Field& source = q.Fields(i);
        // Fields are matched by name, and just stored ones are copied: the calculated columns are
        // filled by cdsListaCalcFields.
        if (db::Field* target = cdsLista.FindField(source.FieldName()); target && target->Kind() == db::FieldKind::Data)
            target->SetValue(source.Value());
    }
    cdsLista.Post();
    // The row is the list's own copy; nothing of it is ever written back.
    cdsLista.MergeChangeLog();
    return Locate(SystemNr);
}

void TMottagnaLogic::BildBorttagen(qint64 BildNr)
{
    // Duplicates are dropped, so one picture is released at most once per save.
    if (BildNr > 0 && !RaderaBilder.contains(BildNr))
        RaderaBilder << BildNr;
}

void TMottagnaLogic::sparaIEnhet(server::UnitOfWork& work)
{
    AterstallBilder(work);
}

void TMottagnaLogic::AterstallBilder(server::UnitOfWork& work)
{
    Q_UNUSED(work);
    db::ClientDataSet& head = Frame().cdsLevFaktura;
    if (RaderaBilder.isEmpty() || !head.Active() || head.IsEmpty())
        return;
    const QString faktura = QString::number(F(head, "SYSTEMNR").AsInteger());
    // The pages still on the strip; a picture that was removed and then put back is found here and
    // keeps its link.
    QSet<qint64> kvar;
    for (const invoice::TSidaRef& s : m_card.Sidor)
        kvar.insert(s.BildNr);
    db::ClientDataSet agare;
    agare.SetProviderName(QStringLiteral("dspTemp"));
    agare.SetRemoteServer(&Data().dspcNorvika);
    // A null owner becomes an empty text and padding is trimmed, so the owner can be compared
    // directly with the invoice number as text.
    agare.SetCommandText(QStringLiteral("SELECT TRIM(COALESCE(b.id, '')) AS agare FROM bilder b WHERE b.systemnr = :BildNr"));
    db::ClientDataSet& ds = Data().cdsSetBild;
    if (ds.Params().Count() == 0)
        ds.FetchParams();
    for (qint64 bild : RaderaBilder) {
        if (kvar.contains(bild))
            continue;
        agare.Close();
        agare.Params().ParamByName(QStringLiteral("BildNr")).SetValue(bild);
        agare.Open();
        // A picture that meanwhile belongs to another invoice (or to none) is left alone.
        if (agare.IsEmpty() || agare.Fields(0).AsString() != faktura)
            continue;
        ds.Params().ParamByName(QStringLiteral("bildid")).SetValue(bild);
        ds.Params().ParamByName(QStringLiteral("sidnr")).SetValue(1);
        ds.Params().ParamByName(QStringLiteral("fakturaid")).SetValue(0);
        ds.Params().ParamByName(QStringLiteral("levnr")).SetValue(QStringLiteral(" "));
        // The status psNew is the one by which the unregistered pages are read in NyaF.cpp, so the
        // page turns up there again.
        ds.Params().ParamByName(QStringLiteral("status")).SetValue(QStringLiteral("psNew"));
        ds.Execute();
    }
    agare.Close();
}

// Of 5 rows, position 0 enables Next and Last, position 4 enables First and Prior, and those
// between enable all four. A single row, an edited head or a running save enables none.
TMottagnaLogic::TNavigering TMottagnaLogic::Navigering(int position, int count, bool headEditing, bool sparar)
{
    TNavigering n;
    if (position < 0 || count <= 0 || headEditing || sparar)
        return n;
    n.First = n.Prior = position > 0;
    n.Next = n.Last = position < count - 1;
    return n;
}

bool TMottagnaLogic::FilterKnappEnabled(const QString& text, const db::Field* sortField, bool sparar)
{
    if (sparar || text.trimmed().isEmpty() || !sortField)
        return false;
    return sortField->DataType() == db::FieldType::String || sortField->DataType() == db::FieldType::Memo;
}

// Reads the given row through viewValue, so the focused record does not move. A psVilande row
// waits at level 2 when MAXINVOICEID is set and not 0, otherwise at level 1; a status outside the
// three leaves waiting at 0, which matches neither level.
bool TMottagnaLogic::AttestFet(int row, int level) const
{
    const db::Field* status = Find(cdsLista, "STATUS");
    const db::Field* maxId = Find(cdsLista, "MAXINVOICEID");
    if (!status || row < 0 || row >= cdsLista.RecordCount())
        return false;
    const QString s = cdsLista.viewValue(row, *status).toString().trimmed();
    int waiting = 0;
    if (s == QLatin1String("psVilande"))
        waiting = maxId && !cdsLista.viewValue(row, *maxId).isNull() && cdsLista.viewValue(row, *maxId).toInt() != 0 ? 2 : 1;
    else if (s == QLatin1String("psReceived"))
        waiting = 1;
    else if (s == QLatin1String("psGodkand"))
        waiting = 2;
    return waiting == level;
}

QString TMottagnaLogic::AttestHint(const QString& proposed, const QString& ids) const
{
    QString hint = proposed;
    bool named = false;
    data::TLookupCache& cache = Data().Cache();
    for (const QString& id : ids.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The lookup comes first because the name below is read from the user row it found;
        // unknown ids add nothing to the hint.
        if (!cache.FindUser(id.trimmed()))
            continue;
        hint += F(cache.UserData(), "NAMN").AsString() + QStringLiteral("\r\n");
        named = true;
    }
    // Chopped just when a name was added, since otherwise the two characters would be taken from
    // the grid's own text.
    if (named)
        hint.chop(2);
    return hint;
}

} // namespace norvika::lists
