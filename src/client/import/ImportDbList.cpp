/*
 * Works out the check columns and status text of the invoice list and voids single invoices.
 * ReadSettings and ReadDuplicates must run before the rows are calculated, because CalcFields
 * takes the date window and the set of repeated invoice numbers from the members they fill.
 * CalcFields gathers a row's values and passes them to the static rules, which hold no state.
 * SetMakulerad works apart from the list, on an invoice it opens itself.
 */
#include "ImportDbList.h"

#include "KonteringLogic.h"
#include "ViewLogic.h"
#include "vbFunc.h"

#include "appserver/UnitOfWork.h"

namespace norvika::import {

namespace {

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

// A missing column reads as empty text here, and as 0 in N, so the calculation also works on
// datasets without the optional columns.
QString S(const db::ClientDataSet& ds, const char* name)
{
    const db::Field* f = ds.FindField(QString::fromLatin1(name));
    return f ? f->AsString() : QString();
}

double N(const db::ClientDataSet& ds, const char* name)
{
    const db::Field* f = ds.FindField(QString::fromLatin1(name));
    return f ? f->AsFloat() : 0.0;
}

double R2(double v) { return shared::RoundDecimals(v, 2); }

// The separator keeps supplier "A1" with number "2" apart from supplier "A" with number "12".
// Trimming and upper case must match what the query in ReadDuplicates does to the number.
QString dupKey(const QString& id, const QString& nr)
{
    return id.trimmed().toUpper() + QChar(0x1F) + nr.trimmed().toUpper();
}

} // namespace

TImportDbList::TImportDbList(data::TvbnData& data)
    : m_data(data)
{
}

// The folder and the direct distribution are read for the session's user, the date window without
// a user.
void TImportDbList::ReadSettings()
{
    const QString user = m_data.UserInformation.UserId;
    const QString path = m_data.GetUserDefaultText(user, QStringLiteral("config"), QStringLiteral("tolkpath"), QString()).trimmed();
    OCRFilePath = path == QLatin1String("\\") ? QString() : path;
    DistrDirekt = data::IsJa(m_data.GetUserDefault(user, QStringLiteral("config"), QStringLiteral("distrdirekt"), QStringLiteral("N")));
    DagMinus = m_data.GetUserDefaultInt(QString(), QStringLiteral("config"), QStringLiteral("datum;minus"), 30);
    DagAdd = m_data.GetUserDefaultInt(QString(), QStringLiteral("config"), QStringLiteral("datum;add"), 5);
}

void TImportDbList::AddFields(db::ClientDataSet& lista)
{
    using db::FieldKind;
    using db::FieldType;
    lista.AddField(QStringLiteral("isAttest"), FieldType::Boolean, 0, FieldKind::Calculated);
    lista.AddField(QStringLiteral("isKonterad"), FieldType::Boolean, 0, FieldKind::Calculated);
    lista.AddField(QStringLiteral("isFaktNrCheck"), FieldType::Boolean, 0, FieldKind::Calculated);
    lista.AddField(QStringLiteral("stateDatum"), FieldType::Integer, 0, FieldKind::Calculated);
    lista.AddField(QStringLiteral("isImportFel"), FieldType::Integer, 0, FieldKind::Calculated).SetDisplayLabel(QStringLiteral("Varningar"));
}

void TImportDbList::ReadDuplicates()
{
    m_duplicates.clear();
    db::ClientDataSet& q = m_data.cdsTemp;
    q.Close();
    // Only the invoices of suppliers with waiting invoices are grouped, found through the
    // supplier index: a large archive of other suppliers' invoices costs nothing.
    q.SetCommandText(QStringLiteral(
        "SELECT o.id, UPPER(TRIM(o.levfaktnr)) FROM levfakturor o"
        " JOIN (SELECT DISTINCT w.id FROM levfakturor w WHERE w.status = 'psImporterad') v ON v.id = o.id"
        " WHERE (o.status IS NULL OR o.status <> 'psMakulerad') AND o.levfaktnr IS NOT NULL AND TRIM(o.levfaktnr) <> ''"
        " GROUP BY o.id, UPPER(TRIM(o.levfaktnr)) HAVING COUNT(*) > 1"));
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        m_duplicates.insert(dupKey(q.Fields(0).AsString(), q.Fields(1).AsString()));
    q.Close();
}

// True when the rows add up to the amount without VAT. An invoice of 1250 with VAT 250 needs rows
// of 1000; a credit note has positive head amounts and negative rows, so 1250 and 250 need -1000.
// Rounding each part keeps float noise from failing the test.
bool TImportDbList::IsKonterad(double belopp, double moms, double transarsum, const QString& kredit)
{
    const double s = kredit.trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) == 0 ? -1.0 : 1.0;
    return R2(R2(belopp) - R2(moms) - s * R2(transarsum)) == 0;
}

int TImportDbList::StateDatum(const QVariant& datum, const QDate& today, int dagMinus, int dagAdd)
{
    const QDate d = datum.toDate();
    if (datum.isNull() || !d.isValid())
        return 9;
    // Both limits are inside the window. With today 31 May, 30 days back and 5 ahead, 1 May to 5
    // June give 1, while 30 April and 6 June give 2.
    if ((dagAdd >= 0 && d > today.addDays(dagAdd)) || (dagMinus >= 0 && d < today.addDays(-dagMinus)))
        return 2;
    return 1;
}

// "Kontering" means that the booking rows are the one thing still wrong; if another check fails
// the answer is "Kontrollera", whether the rows add up or not.
QString TImportDbList::StatusText(bool isAttest, int stateDatum, bool isFaktNrCheck, double exmoms, double cmoms, double cbelopp,
                                  int isImportFel, bool isKonterad)
{
    // Amounts are rounded before the sign test, so a remainder such as -0.001 does not count as
    // negative.
    const bool rest = isAttest && stateDatum == 1 && isFaktNrCheck && R2(exmoms) >= 0 && R2(cmoms) >= 0 && R2(cbelopp) >= 0
        && isImportFel == 0;
    if (rest && isKonterad)
        return QStringLiteral("OK");
    if (rest)
        return QStringLiteral("Kontering");
    return QStringLiteral("Kontrollera");
}

void TImportDbList::CalcFields(db::ClientDataSet& lista, const QDate& today) const
{
    const bool isAttest = !S(lista, "ATTEST1").trimmed().isEmpty() && !S(lista, "ATTEST2").trimmed().isEmpty();
    const bool isKonterad = IsKonterad(N(lista, "BELOPP"), N(lista, "MOMS"), N(lista, "TRANSARSUM"), S(lista, "KREDIT"));
    const QString nr = S(lista, "LEVFAKTNR").trimmed();
    // An invoice without a number is not treated as a duplicate.
    const bool faktNr = nr.isEmpty() || !m_duplicates.contains(dupKey(S(lista, "ID"), nr));
    const db::Field& datumField = F(lista, "DATUM");
    const int state = StateDatum(datumField.IsNull() ? QVariant() : QVariant(datumField.AsDateTime().date()), today, DagMinus, DagAdd);
    // The import writes this word at the head of the note when something in the file could not be
    // used.
    const int importFel = S(lista, "NOTIS").contains(QStringLiteral("IMPORTFEL")) ? 1 : 0;
    F(lista, "isAttest").SetAsBoolean(isAttest);
    F(lista, "isKonterad").SetAsBoolean(isKonterad);
    F(lista, "isFaktNrCheck").SetAsBoolean(faktNr);
    F(lista, "stateDatum").SetAsInteger(state);
    F(lista, "isImportFel").SetAsInteger(importFel);
    if (db::Field* text = lista.FindField(QStringLiteral("statustext"))) {
        // A dataset without an exmoms column gets the net amount worked out from amount and VAT.
        const double exmoms = lista.FindField(QStringLiteral("exmoms")) ? N(lista, "exmoms") : R2(N(lista, "BELOPP") - N(lista, "MOMS"));
        text->SetAsString(StatusText(isAttest, state, faktNr, exmoms, N(lista, "CMOMS"), N(lista, "CBELOPP"), importFel, isKonterad));
    }
}

// Raises EmyException, with nothing changed, when the invoice is gone, is already updated or has a
// document number.
void TImportDbList::SetMakulerad(int SystemNr)
{
    invoice::TKonteringLogic k(m_data);
    k.Initiera();
    k.Open(SystemNr);
    db::ClientDataSet& head = k.cdsLevFaktura;
    if (head.IsEmpty())
        throw shared::EmyException(QStringLiteral("Fakturan finns inte längre."));
    const data::TPictureStatus previous = data::PictureStatusFromName(S(head, "STATUS").trimmed());
    if (previous == data::psUpdated || !S(head, "DOKNR").trimmed().isEmpty())
        throw shared::EmyException(QStringLiteral("Fakturan är redan överförd till ekonomisystemet och kan inte makuleras."));
    server::UnitOfWork work(m_data.sqlcDataSnap.methods());
    // The card's void: the state choice "Makulerad" (9) through the status function, which writes
    // the void row; then the previous state's ordinal is what EXTRASTATUS keeps.
    k.FyllerData = true;
    head.Edit();
    F(head, "EXTRASTATUS").SetAsInteger(9);
    invoice::SattFakturaStatus(k, data::psUnkown, data::psMakulerad);
    // The 9 was there for the status function alone; the ordinal must be written after that call
    // and before the post.
    F(head, "EXTRASTATUS").SetAsInteger(static_cast<int>(previous));
    k.cdsData.EmptyDataSet();
    head.Post();
    work.apply(head, QStringLiteral("fakturan"));
    invoice::RaderaEpostLogg(m_data, SystemNr);
    // The commit comes last, so an error in storing the invoice or clearing its mail log leaves
    // before it.
    work.commit();
}

} // namespace norvika::import
