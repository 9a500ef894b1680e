// TKonteringLogic, approvers and approval rows: the two approver lists, the pending rows they
// stand for, the approval level of the invoice, limits, the log with its seals and revoking.

#include "KonteringLogic.h"
#include "KonteringLogic_p.h"

#include "AttestSeal.h"
#include "Belopp.h"
#include "DataCache.h"
#include "ErpSys.h"
#include "Funkp.h"

#include "db/DbError.h"

#include <algorithm>

namespace norvika::invoice {

using namespace detail;
using data::TPictureStatus;

// Gives the text shown for a row type in the approval log. The caption of the accounting system is
// used for type 103 alone and may be empty. A type without a case still gets a readable text: 104
// becomes "Okänd (104)".
QString AttestTypText(int typ, const QString& erpCaption)
{
    switch (typ) {
    case 1: return QStringLiteral("Godkänd");
    case 2: return QStringLiteral("Attesterad");
    case 10: return QStringLiteral("Automatisk");
    case 11: return QStringLiteral("Org Godkänna");
    case 12: return QStringLiteral("Org Attestera");
    case 101: return QStringLiteral("Registrerad manuellt");
    case 102: return QStringLiteral("Importerad tolkad");
    case 103: return QStringLiteral("Överförd ") + erpCaption;
    case 105: return QStringLiteral("Ändrad status");
    case 220: return QStringLiteral("Status till vilande");
    case 221: return QStringLiteral("Återfört från vilande");
    case 222: return QStringLiteral("Tidigare vilande");
    case 230: return QStringLiteral("Makulerat");
    case 231: return QStringLiteral("Tidigare makulerat");
    case 232: return QStringLiteral("Återfört från makulerat");
    default: return QStringLiteral("Okänd (%1)").arg(typ);
    }
}

// Puts a user into the list text at the caret or over the selection, with a closing semicolon.
// Replacing the selected "BO;" in "ANNA;BO;" (start 5, length 3) with EVA gives "ANNA;EVA;".
QString InfogaAttestUser(const QString& text, const QString& userId, int cursorPos, int selStart, int selLength)
{
    if (ListHolds(text, userId))
        return userId + QLatin1Char(';');
    // The separator is needed when the last name has no semicolon of its own: "ANNA" with BO added
    // at the end becomes "ANNA;BO;", not "ANNABO;". An empty or blank text gets none.
    const QString sep = !text.trimmed().isEmpty() && !text.endsWith(QLatin1Char(';')) ? QStringLiteral(";") : QString();
    // A caret at 0 without a selection counts as no position at all, so the user goes last in the
    // list rather than first.
    if (selLength > 0 || cursorPos != 0) {
        const int start = selLength > 0 ? selStart : cursorPos;
        const int end = selLength > 0 ? selStart + selLength : cursorPos;
        return text.left(start) + sep + userId + QLatin1Char(';') + text.mid(end);
    }
    // Reached with the caret at 0 and nothing selected: the name is added at the end.
    return text + sep + userId + QLatin1Char(';');
}

// Connects the handlers that the rest of the approver code leans on: new rows get their defaults,
// posted rows their seal, and deleted rows put the invoice in edit. It also gives the log its
// calculated fields, its filter and its sort order. Code that appends to cdsAttest therefore sets
// just what differs from the defaults.
void TKonteringLogic::setUpAttest()
{
    cdsAttest.OnNewRecord = [this](db::ClientDataSet& ds) { cdsAttestNewRecord(ds); };
    cdsAttest.BeforePost = [this](db::ClientDataSet& ds) { cdsAttestBeforePost(ds); };
    // Removing an approval row is a change of the invoice, so the head must be in edit for the
    // removal to be saved with it.
    cdsAttest.BeforeDelete = [this](db::ClientDataSet&) { EditIfBrowse(cdsLevFaktura); };

    // The lists are checked when they change, and a change is a change of the invoice.
    F(cdsData, "ATTEST1").OnValidate = [this](db::Field& f) {
        // The flag is set while the program itself fills the lists from the rows; such text has
        // not been typed by the user and is not checked again.
        if (!m_listChecksOff)
            m_data.CheckUsers(f.AsString());
    };
    F(cdsData, "ATTEST2").OnValidate = [this](db::Field& f) {
        // The second level is also checked against the amount. Without a loaded invoice there is
        // no head to read it from, so 0 is passed instead.
        if (!m_listChecksOff)
            m_data.CheckUsers(f.AsString(), cdsLevFaktura.Active() && !cdsLevFaktura.IsEmpty() ? beloppSEK() : 0.0);
    };
    for (const char* name : {"ATTEST1", "ATTEST2"})
        F(cdsData, name).OnChange = [this](db::Field&) {
            // Filling the lists for display runs with the flag set, so merely opening an invoice
            // does not put it in edit.
            if (!m_listChecksOff && cdsLevFaktura.Active() && !cdsLevFaktura.IsEmpty())
                EditIfBrowse(cdsLevFaktura);
        };

    using db::FieldKind;
    using db::FieldType;
    // These fields are computed by sparaAttestCalcFields and exist in the dataset alone, not in
    // the table.
    db::ClientDataSet& log = cdsSparaAttest;
    log.AddField(QStringLiteral("usernamn"), FieldType::String, 30, FieldKind::InternalCalc);
    log.AddField(QStringLiteral("uniknyckel"), FieldType::String, 40, FieldKind::InternalCalc);
    log.AddField(QStringLiteral("typnamn"), FieldType::String, 60, FieldKind::InternalCalc);
    log.AddField(QStringLiteral("IsOk"), FieldType::Integer, 0, FieldKind::InternalCalc);
    log.AddField(QStringLiteral("IsEMail"), FieldType::Integer, 0, FieldKind::InternalCalc);
    log.OnCalcFields = [this](db::ClientDataSet& ds) { sparaAttestCalcFields(ds); };
    // Hides two kinds of rows from the log: pending ones (types from 1000 up, such as 1001 and
    // 1002) and approvals revoked in this card. The key, for example "ANNA;1", must be built
    // exactly as RevokeAttest builds it, with the user trimmed and in upper case, or the revoked
    // row stays visible.
    log.OnFilterRecord = [this](db::ClientDataSet& ds, bool& accept) {
        const int typ = F(ds, "TYP").AsInteger();
        accept = typ < 1000 && !m_revoked.contains(QStringLiteral("%1;%2").arg(S(ds, "USERID").trimmed().toUpper()).arg(typ));
    };
    log.SetFiltered(true);
    // Sorts the log by type first and by time within a type, so it is not one straight timeline.
    log.AddIndex(QStringLiteral("typtid"), QStringLiteral("TYP;TIDPUNKT"));
    log.SetIndexName(QStringLiteral("typtid"));

    // The e-mail log names each recipient as the user cache knows them.
    cdsEpost.AddField(QStringLiteral("usernamn"), FieldType::String, 30, FieldKind::InternalCalc);
    cdsEpost.OnCalcFields = [this](db::ClientDataSet& ds) { setUserName(F(ds, "usernamn"), S(ds, "USERID")); };
}

// ---- rows --------------------------------------------------------------------------------------

void TKonteringLogic::cdsAttestNewRecord(db::ClientDataSet& DataSet)
{
    // Defaults for an appended row: the current user, the loaded invoice and the time now. They
    // are set before the caller's own values, so TextToAttest can replace the user with the
    // approver it adds a row for.
    F(DataSet, "USERID").SetAsString(userId());
    if (cdsLevFaktura.Active() && !cdsLevFaktura.IsEmpty())
        F(DataSet, "INVOICEID").SetValue(F(cdsLevFaktura, "SYSTEMNR").Value());
    F(DataSet, "TIDPUNKT").SetAsDateTime(m_data.Now());
}

// The seal is made at post time, when user, type, invoice and time have their final values. sealOk
// checks the seal against those four fields, so a change of one of them has to pass through a post
// to be sealed again.
void TKonteringLogic::cdsAttestBeforePost(db::ClientDataSet& DataSet)
{
    SealAttestRow(DataSet);
}

// Returns the zero-based row of the first match on user and type, or -1 when there is none or the
// dataset is closed. SetRecNo counts from 1, so callers add 1 before they move to the row.
int TKonteringLogic::findAttestRow(const QString& user, int typ) const
{
    if (!cdsAttest.Active())
        return -1;
    const db::Field& fu = F(cdsAttest, "USERID");
    const db::Field& ft = F(cdsAttest, "TYP");
    for (int row = 0; row < cdsAttest.RecordCount(); ++row)
        if (cdsAttest.viewValue(row, ft).toInt() == typ && SameId(shared::VarToStrEmpty(cdsAttest.viewValue(row, fu)), user))
            return row;
    return -1;
}

// Tells whether the row exists, whatever its seal says. Use hasCountedApproval where the question
// is whether the approval counts.
bool TKonteringLogic::hasAttestRow(const QString& user, int typ) const
{
    return findAttestRow(user, typ) >= 0;
}

// As hasAttestRow, but for a type regardless of who the user is.
bool TKonteringLogic::hasAttestType(int typ) const
{
    if (!cdsAttest.Active())
        return false;
    const db::Field& ft = F(cdsAttest, "TYP");
    for (int row = 0; row < cdsAttest.RecordCount(); ++row)
        if (cdsAttest.viewValue(row, ft).toInt() == typ)
            return true;
    return false;
}

// Builds the list text from the rows of one type, in row order and with a semicolon after each
// name: two rows of type 1001 for ANNA and BO give "ANNA;BO;". Gives an empty text when the
// dataset is closed or no row matches.
QString TKonteringLogic::AttestToText(int ATyp) const
{
    QString text;
    if (!cdsAttest.Active())
        return text;
    const db::Field& fu = F(cdsAttest, "USERID");
    const db::Field& ft = F(cdsAttest, "TYP");
    for (int row = 0; row < cdsAttest.RecordCount(); ++row)
        if (cdsAttest.viewValue(row, ft).toInt() == ATyp)
            text += shared::VarToStrEmpty(cdsAttest.viewValue(row, fu)).trimmed() + QLatin1Char(';');
    return text;
}

// Brings the pending rows of one level in line with the list text. With type 1001, the text
// "ANNA;BO;" and pending rows for BO and CARL, ANNA gets a row, BO keeps the one there is and
// CARL's is deleted. Rows of other types are left alone.
void TKonteringLogic::TextToAttest(int ATyp, const QString& AStr)
{
    // The code below subtracts 1000 to get the matching done type (1001 gives 1, 1002 gives 2),
    // which holds for these two types alone.
    if (ATyp != 1001 && ATyp != 1002)
        throw shared::EmyException(QStringLiteral("En okänd attestkod har använts %1").arg(ATyp));
    cdsAttest.CheckBrowseMode();
    data::TLookupCache& cache = m_data.Cache();
    // The names are split once and used twice: first to add missing rows, then to find the rows
    // whose user is no longer named.
    const QStringList ids = ListItems(AStr.trimmed());
    for (const QString& id : ids) {
        // A name the user register does not know gets no row. The search for a pending row is made
        // anew for each name, so a name written twice does not give two rows.
        if (!cache.FindUser(id))
            continue;
        const bool pending = hasAttestRow(id, ATyp);
        // An approval whose seal does not check out leaves the user named as approver.
        const bool done = hasCountedApproval(id, ATyp - 1000);
        if (!pending && !done) {
            cdsAttest.Append();
            F(cdsAttest, "USERID").SetAsString(id);
            F(cdsAttest, "TYP").SetAsInteger(ATyp);
            cdsAttest.Post();
        } else if (pending && done) {
            // The user has approved already and waits no longer, so the pending row goes even
            // though the name is still in the list.
            cdsAttest.SetRecNo(findAttestRow(id, ATyp) + 1);
            cdsAttest.Delete();
        }
    }
    // Backwards, because a deletion moves the rows below it up: going forwards, the row after a
    // deleted one would be skipped.
    for (int row = cdsAttest.RecordCount() - 1; row >= 0; --row) {
        if (cdsAttest.viewValue(row, F(cdsAttest, "TYP")).toInt() != ATyp)
            continue;
        const QString user = shared::VarToStrEmpty(cdsAttest.viewValue(row, F(cdsAttest, "USERID")));
        bool named = false;
        for (const QString& id : ids)
            named = named || SameId(id, user);
        if (!named) {
            cdsAttest.SetRecNo(row + 1);
            cdsAttest.Delete();
        }
    }
}

// Records an event of the given type on the invoice, with the time now. A row that already stands
// for the event is updated instead of a second one being added; the result is true in that case
// and false when a row was added. An invoice must be loaded, since its number is read from the
// head.
bool TKonteringLogic::AddAttestLog(int ATyp)
{
    cdsAttest.CheckBrowseMode();
    int row = -1;
    // Types 220 and 230 concern the invoice as a whole, so a row from whichever user is reused.
    // For other types the search is for the current user's own row.
    if (ATyp == 220 || ATyp == 230) {
        const db::Field& ft = F(cdsAttest, "TYP");
        for (int r = 0; r < cdsAttest.RecordCount() && row < 0; ++r)
            if (cdsAttest.viewValue(r, ft).toInt() == ATyp)
                row = r;
    } else {
        row = findAttestRow(userId(), ATyp);
    }
    const bool found = row >= 0;
    if (found) {
        cdsAttest.SetRecNo(row + 1);
        cdsAttest.Edit();
    } else {
        cdsAttest.Append();
    }
    // Written for a found row as well as a new one. The post that follows runs
    // cdsAttestBeforePost, so the seal is made from the new time.
    F(cdsAttest, "INVOICEID").SetValue(F(cdsLevFaktura, "SYSTEMNR").Value());
    F(cdsAttest, "TIDPUNKT").SetAsDateTime(m_data.Now());
    F(cdsAttest, "TYP").SetAsInteger(ATyp);
    cdsAttest.Post();
    cdsAttest.Next();
    return found;
}

// Checks the seal of one row against the row's own invoice, type, user and time. A result other
// than exactly 1 counts as not sealed.
bool TKonteringLogic::sealOk(int row) const
{
    const auto at = [&](const char* name) { return cdsAttest.viewValue(row, F(cdsAttest, name)); };
    return CheckAttestSeal(shared::VarToStrEmpty(at("KEYCODE")), at("INVOICEID").toInt(), at("TYP").toInt(),
                           shared::VarToStrEmpty(at("USERID")), at("TIDPUNKT").toDateTime())
        == 1;
}

// Answers for one user or, with an empty user, for whether anybody at all has an approval of this
// type that counts. ValutaLast uses the second form.
bool TKonteringLogic::hasCountedApproval(const QString& user, int typ) const
{
    const QStringList users = CountedApprovers(typ);
    if (user.isEmpty())
        return !users.isEmpty();
    for (const QString& u : users)
        if (SameId(u, user))
            return true;
    return false;
}

// The users whose approval of this type has a valid seal. AttestToText lists the same rows without
// looking at the seal, so the two can differ.
QStringList TKonteringLogic::CountedApprovers(int typ) const
{
    QStringList users;
    if (!cdsAttest.Active())
        return users;
    const db::Field& fu = F(cdsAttest, "USERID");
    const db::Field& ft = F(cdsAttest, "TYP");
    for (int row = 0; row < cdsAttest.RecordCount(); ++row)
        if (cdsAttest.viewValue(row, ft).toInt() == typ && sealOk(row))
            users << shared::VarToStrEmpty(cdsAttest.viewValue(row, fu)).trimmed();
    return users;
}

// One line of text for each done approval (type 1 or 2) whose seal does not hold, to explain why
// the invoice is still waiting although the row is there. Pending rows and other events are passed
// over; the text is empty when there is nothing to tell.
QString TKonteringLogic::OgiltigaAttester() const
{
    QStringList lines;
    if (!cdsAttest.Active())
        return {};
    const db::Field& fu = F(cdsAttest, "USERID");
    const db::Field& ft = F(cdsAttest, "TYP");
    for (int row = 0; row < cdsAttest.RecordCount(); ++row) {
        const int typ = cdsAttest.viewValue(row, ft).toInt();
        if ((typ != 1 && typ != 2) || sealOk(row))
            continue;
        const QString user = shared::VarToStrEmpty(cdsAttest.viewValue(row, fu)).trimmed();
        lines << (typ == 1 ? QStringLiteral("Godkännandet av %1 räknas inte: raden har inget giltigt sigill.")
                           : QStringLiteral("Attesten av %1 räknas inte: raden har inget giltigt sigill."))
                     .arg(user);
    }
    return lines.join(QLatin1Char('\n'));
}

// The rate is locked from the first approval that counts, whichever of the two levels it belongs
// to. RefreshValuta asks this before it touches the rate of the invoice.
bool TKonteringLogic::ValutaLast() const
{
    return hasCountedApproval(QString(), 1) || hasCountedApproval(QString(), 2);
}

// Works out from the rows which level the invoice has reached and notes whether the current user
// has approved. The result is returned and also kept in minAttestLevel, so call it again after a
// change of the rows, as RevokeAttest does.
TPictureStatus TKonteringLogic::KanAttestera()
{
    // Reset before the early return, so that an invoice without an amount does not keep the
    // answers of the one examined before it.
    minAttestLevel = data::psReceived;
    GodkantDenna = false;
    AttesteratDenna = false;
    // An invoice with a zero amount has nothing to approve: the result is psUnkown while
    // minAttestLevel stays at psReceived.
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty() || R2(F(cdsLevFaktura, "BELOPP").AsFloat()) == 0)
        return data::psUnkown;
    bool done1 = false, done2 = false, pending1 = false, pending2 = false;
    if (cdsAttest.Active()) {
        const db::Field& fu = F(cdsAttest, "USERID");
        const db::Field& ft = F(cdsAttest, "TYP");
        for (int row = 0; row < cdsAttest.RecordCount(); ++row) {
            // Worked out for each row, as several users may have approved the same level. The
            // flags below are joined with ||, so a later row of somebody else does not clear the
            // user's own.
            const bool own = SameId(shared::VarToStrEmpty(cdsAttest.viewValue(row, fu)), userId());
            switch (cdsAttest.viewValue(row, ft).toInt()) {
            // A done approval counts only with the seal the program gave it: a row written
            // around the program (a database tool, the SQL window) approves nothing.
            case 1:
                if (!sealOk(row))
                    break;
                done1 = true;
                GodkantDenna = GodkantDenna || own;
                break;
            case 2:
                if (!sealOk(row))
                    break;
                done2 = true;
                AttesteratDenna = AttesteratDenna || own;
                break;
            case 1001: pending1 = true; break;
            case 1002: pending2 = true; break;
            default: break;
            }
        }
    }
    TPictureStatus result = data::psReceived;
    // The order of the tests is the rule: someone still waiting outweighs those who are done. With
    // ANNA's approval at level 1 and BO pending there, the result is psReceived; if BO is pending
    // at level 2 instead, it is psGodkand. Done approvals decide once nobody waits, the second
    // level before the first.
    if (pending1)
        result = data::psReceived;
    else if (pending2)
        result = data::psGodkand;
    else if (done2)
        result = data::psAttest;
    else if (done1)
        result = data::psGodkand;
    minAttestLevel = result;
    return result;
}

// Reads the head directly, so the caller must know that an invoice is loaded.
double TKonteringLogic::beloppSEK() const
{
    return data::AttestBeloppSEK(F(cdsLevFaktura, "BELOPP").AsFloat(), F(cdsLevFaktura, "VALUTAKURS").AsFloat());
}

// Tells whether the user's limit covers the invoice and hands the limit back. An unknown user
// gives false and -1, which a caller can tell from a registered limit of 0. FindUser must come
// first, as it places UserData on the user that is read afterwards.
bool TKonteringLogic::CheckAttestRatt(const QString& locUserId, double& AttestRatt) const
{
    data::TLookupCache& cache = m_data.Cache();
    if (!cache.FindUser(locUserId)) {
        AttestRatt = -1.0;
        return false;
    }
    AttestRatt = R2(cache.UserData().FieldByName(QStringLiteral("ATTESTBELOPP")).AsFloat());
    return data::TackerAttestRatt(AttestRatt, F(cdsLevFaktura, "BELOPP").AsFloat(), F(cdsLevFaktura, "VALUTAKURS").AsFloat());
}

// Adds the approvers registered on an object to the lists of the invoice. The cache is used if its
// current record is this very object; otherwise the table is asked. Names already in the lists are
// kept, and nothing is touched when the object has no approvers.
void TKonteringLogic::AddObjektUsers(int Typ, const QString& Nummer)
{
    QString attest1, attest2;
    auto* cache = dynamic_cast<data::TCache*>(&m_data.Cache());
    if (cache && cache->cdsObjekt.Active() && !cache->cdsObjekt.IsEmpty() && F(cache->cdsObjekt, "TYP").AsInteger() == Typ
        && SameId(S(cache->cdsObjekt, "NUMMER"), Nummer)) {
        attest1 = S(cache->cdsObjekt, "ATTEST1");
        attest2 = S(cache->cdsObjekt, "ATTEST2");
    } else {
        Query q(m_data, QStringLiteral("SELECT FIRST 1 attest1, attest2 FROM objekt WHERE typ = :Typ AND UPPER(nummer) = UPPER(:Nummer)"));
        q.bind(QStringLiteral("Typ"), Typ + 100).bind(QStringLiteral("Nummer"), Nummer.trimmed());
        q.ds.Open();
        if (!q.ds.IsEmpty()) {
            attest1 = q.ds.Fields(0).AsString();
            attest2 = q.ds.Fields(1).AsString();
        }
    }
    // Leaves before the lists go into edit, so that an object without approvers does not make the
    // invoice look changed.
    if (attest1.trimmed().isEmpty() && attest2.trimmed().isEmpty())
        return;
    if (!cdsData.Active() || cdsData.IsEmpty())
        return;
    EditIfBrowse(cdsData);
    // Merged into the list, not written over it. The list checks are on here, so the merged text
    // passes the same validation as a typed one. An empty side is skipped and leaves its list as
    // it is.
    if (!attest1.trimmed().isEmpty())
        F(cdsData, "ATTEST1").SetAsString(data::MergeList(S(cdsData, "ATTEST1"), attest1));
    if (!attest2.trimmed().isEmpty())
        F(cdsData, "ATTEST2").SetAsString(data::MergeList(S(cdsData, "ATTEST2"), attest2));
    cdsData.Post();
    changed();
}

// Shows when the current user approved at each level. The variants start out null, so a level
// without a row of the user clears its field rather than keeping an old time.
void TKonteringLogic::MultiCalcFields(db::ClientDataSet& DataSet)
{
    QVariant tid1, tid2;
    const int r1 = findAttestRow(userId(), 1);
    const int r2 = findAttestRow(userId(), 2);
    if (r1 >= 0)
        tid1 = cdsAttest.viewValue(r1, F(cdsAttest, "TIDPUNKT"));
    if (r2 >= 0)
        tid2 = cdsAttest.viewValue(r2, F(cdsAttest, "TIDPUNKT"));
    F(DataSet, "tidattest1").SetValue(tid1);
    F(DataSet, "tidattest2").SetValue(tid2);
}

// ---- the lists of the loaded invoice ------------------------------------------------------------

void TKonteringLogic::fillAttestLists()
{
    // The lists are filled from the rows here and not by the user: no validation, and no edit
    // state for the invoice.
    FlagGuard off(m_listChecksOff, true);
    if (!cdsData.Active())
        cdsData.CreateDataSet();
    // The dataset holds a single row with the two lists; emptying it first keeps the lists of the
    // former invoice from remaining.
    cdsData.EmptyDataSet();
    cdsData.Append();
    const bool hasInvoice = cdsLevFaktura.Active() && !cdsLevFaktura.IsEmpty();
    const QString text = hasInvoice ? S(cdsLevFaktura, "STATUS").trimmed() : QString();
    // The optional keeps a status text that cannot be read apart from the real states, so that it
    // matches none of the sets below.
    const std::optional<TPictureStatus> known = data::TryPictureStatusFromName(text);
    const TPictureStatus s = known.value_or(data::psUnkown);
    const auto in = [&](std::initializer_list<TPictureStatus> set) {
        for (TPictureStatus x : set)
            if (known && *known == x)
                return true;
        return false;
    };
    const bool unknownText = !known;
    // Past the first level the list shows who approved. Before that it shows who is waiting, or
    // those who approved when nobody waits: with a 1001 row for BO and a type 1 row for ANNA it
    // reads "BO;", and without BO's row "ANNA;". A status text that is not empty but unknown is
    // treated as past the level.
    if (in({data::psGodkand, data::psAttest, data::psReady, data::psUpdated}) || (unknownText && !text.isEmpty())) {
        F(cdsData, "ATTEST1").SetAsString(AttestToText(1));
    } else {
        const QString pending = AttestToText(1001);
        F(cdsData, "ATTEST1").SetAsString(pending.isEmpty() ? AttestToText(1) : pending);
    }
    // Which lists may change follows this invoice's own state, never the one shown before.
    m_attest1Enabled = !in({data::psGodkand, data::psReady, data::psUpdated});
    m_attest2Enabled = !in({data::psReady, data::psUpdated});
    // With the first list locked, this holds for psReady and psUpdated: the second list then shows
    // who approved. In other states those waiting come first, with the done ones as fallback.
    if (!m_attest1Enabled && (in({data::psNew, data::psAttest, data::psReady, data::psUpdated}) || unknownText)) {
        F(cdsData, "ATTEST2").SetAsString(AttestToText(2));
    } else {
        const QString pending = AttestToText(1002);
        F(cdsData, "ATTEST2").SetAsString(pending.isEmpty() ? AttestToText(2) : pending);
    }
    cdsData.Post();
    Q_UNUSED(s);
}

// Decides the caption from the names that wait and the status. The user gets the second-level
// caption when waiting at level 2 with nobody else left at level 1: with ANNA pending at both,
// ANNA sees "A&ttestera", but if BO also waits at level 1 she sees "G&odkänna". Status psGodkand
// gives the second-level caption whoever waits.
QString GodkannCaptionRule(const QStringList& pending1, const QStringList& pending2, const QString& user, TPictureStatus status)
{
    const auto holds = [](const QStringList& ids, const QString& id) {
        return std::any_of(ids.begin(), ids.end(), [&](const QString& x) { return SameId(x, id); });
    };
    const bool otherPending1 = std::any_of(pending1.begin(), pending1.end(), [&](const QString& x) { return !SameId(x, user); });
    return (holds(pending2, user) && !otherPending1) || status == data::psGodkand ? QStringLiteral("A&ttestera")
                                                                                   : QStringLiteral("G&odkänna");
}

QStringList TKonteringLogic::pendingApprovers(int level) const
{
    // The approver fields say who waits once the invoice is saved (or approved, which brings the
    // rows in line with them first): the users named there who have not yet approved this level
    // and whom the user register knows. Before the lists are filled the pending rows say it.
    const char* name = level == 1 ? "ATTEST1" : "ATTEST2";
    if (!cdsData.Active() || cdsData.IsEmpty())
        return ListItems(AttestToText(level + 1000));
    QStringList pending;
    data::TLookupCache& cache = m_data.Cache();
    for (const QString& id : ListItems(S(cdsData, name)))
        if (!hasAttestRow(id, level) && cache.FindUser(id))
            pending << id;
    return pending;
}

QString TKonteringLogic::GodkannCaption() const
{
    return GodkannCaptionRule(pendingApprovers(1), pendingApprovers(2), userId(), status());
}

// ---- picker and lookup fields -------------------------------------------------------------------

TPickerSetup TKonteringLogic::PickerSetup(TAttestTyp level) const
{
    TPickerSetup setup;
    const TPictureStatus s = status();
    // -1 stands for no loaded invoice.
    setup.InvoiceNr = cdsLevFaktura.Active() && !cdsLevFaktura.IsEmpty() ? F(cdsLevFaktura, "SYSTEMNR").AsInteger() : -1;
    if (level == atAttest1) {
        setup.Typ = 1;
        setup.AttestBelopp = 0;
        setup.Selected = cdsData.Active() && !cdsData.IsEmpty() ? S(cdsData, "ATTEST1") : QString();
        setup.AllowChange = s == data::psNew || s == data::psReceived || s == data::psGodkand || s == data::psImporterad;
    } else {
        setup.Typ = 2;
        // The limit in the home currency, as the approval itself is checked.
        const double amount = cdsLevFaktura.Active() && !cdsLevFaktura.IsEmpty() ? beloppSEK() : 0.0;
        // A zero or negative amount, as on a credit note, is passed as 1, so the second level does
        // not end up with the 0 that the first level uses: -500 becomes 1.
        setup.AttestBelopp = amount > 0 ? amount : 1;
        setup.Selected = cdsData.Active() && !cdsData.IsEmpty() ? S(cdsData, "ATTEST2") : QString();
        // A range test, so it depends on the order of the values in TPictureStatus; psImporterad
        // is named separately.
        setup.AllowChange = (s >= data::psNew && s <= data::psReady) || s == data::psImporterad;
    }
    return setup;
}

// Takes over the list chosen in the picker. Nothing happens when the picker was closed without OK
// or no level is given; otherwise the text replaces the whole list of that level.
void TKonteringLogic::PickerCloseUp(TAttestTyp level, bool ok, const QString& selected)
{
    if (!ok || level == atAttestNone)
        return;
    EditIfBrowse(cdsData);
    if (level == atAttest1)
        m_attest1Enabled = true;
    else
        m_attest2Enabled = true;
    // Setting the text runs the user check of setUpAttest, which may refuse it with an exception.
    // The row is then cancelled back to its former list and the display refreshed before the error
    // goes on to the caller.
    try {
        F(cdsData, level == atAttest1 ? "ATTEST1" : "ATTEST2").SetAsString(selected);
        cdsData.Post();
    } catch (...) {
        cdsData.Cancel();
        changed();
        throw;
    }
    changed();
}

// Takes the answer from PickerSetup, so that the lookup and the picker open and close under the
// same rule.
bool TKonteringLogic::LookupOkEnabled(TAttestTyp level) const
{
    return PickerSetup(level).AllowChange;
}

// Decides whether a user is offered in the lookup: active, not already in the text and without an
// approval of this level. The second level also demands an approval limit above 0.
bool TKonteringLogic::FilterAttestUser(TAttestTyp level, const QString& fieldText, const db::ClientDataSet& user) const
{
    if (!data::IsJa(F(user, "AKTIV").Value()))
        return false;
    if (level == atAttest2 && F(user, "ATTESTBELOPP").AsFloat() <= 0)
        return false;
    const QString id = S(user, "USERID").trimmed();
    if (ListHolds(fieldText, id))
        return false;
    return !hasAttestRow(id, level == atAttest2 ? 2 : 1);
}

// Places the picked user in the list text and hands the result to PickerCloseUp, so the choice is
// checked and undone on failure just as one from the picker.
void TKonteringLogic::LookupCloseUp(TAttestTyp level, const QString& userId, int cursorPos, int selStart, int selLength)
{
    if (level == atAttestNone || !LookupOkEnabled(level))
        return;
    const char* name = level == atAttest1 ? "ATTEST1" : "ATTEST2";
    const QString text = S(cdsData, name);
    PickerCloseUp(level, true, InfogaAttestUser(text, userId, cursorPos, selStart, selLength));
}

// ---- the log ------------------------------------------------------------------------------------

void TKonteringLogic::setUserName(db::Field& field, const QString& userId) const
{
    // An unknown or empty user clears the field, so the name of another row cannot remain in it.
    const QString user = userId.trimmed();
    data::TLookupCache& cache = m_data.Cache();
    if (!user.isEmpty() && cache.FindUser(user))
        field.SetAsString(cache.UserData().FieldByName(QStringLiteral("NAMN")).AsString());
    else
        field.Clear();
}

// Fills the display fields of a log row. The key joins user, invoice and type, for example
// "ANNA-1234-1".
void TKonteringLogic::sparaAttestCalcFields(db::ClientDataSet& ds)
{
    const QString user = S(ds, "USERID").trimmed();
    setUserName(F(ds, "usernamn"), user);
    const int typ = F(ds, "TYP").AsInteger();
    const int invoice = F(ds, "INVOICEID").AsInteger();
    F(ds, "uniknyckel").SetAsString(QStringLiteral("%1-%2-%3").arg(user).arg(invoice).arg(typ));
    F(ds, "typnamn").SetAsString(AttestTypText(typ, m_data.ErpSystem ? m_data.ErpSystem->Caption : QString()));
    // The seal means something for the two done approvals; other events get -1, neither valid nor
    // invalid.
    if (typ == 1 || typ == 2)
        F(ds, "IsOk").SetAsInteger(CheckAttestSeal(S(ds, "KEYCODE"), invoice, typ, user, F(ds, "TIDPUNKT").AsDateTime()));
    else
        F(ds, "IsOk").SetAsInteger(-1);
    // Looked up with FindField because the field need not be part of the dataset; a missing field
    // and a null both give -1.
    const db::Field* mail = ds.FindField(QStringLiteral("FAKTSYSTEMNR"));
    F(ds, "IsEMail").SetAsInteger(mail && !mail->IsNull() ? 2 : -1);
}

// Revokes the approval on the current row of the log; the full rules are in the overload it calls.
bool TKonteringLogic::RevokeAttest()
{
    if (!cdsSparaAttest.Active() || cdsSparaAttest.IsEmpty())
        return false;
    return RevokeAttest(F(cdsSparaAttest, "TYP").AsInteger(), S(cdsSparaAttest, "USERID").trimmed());
}

// Takes back a done approval: its rows are deleted, the log hides them, the user becomes pending
// again and the level of the invoice is worked out anew. False means that nothing was changed,
// because the setting, the state, the user's rights or the rows did not allow it. The change is
// stored when the invoice is saved.
bool TKonteringLogic::RevokeAttest(int Typ, const QString& AUserId)
{
    if (!m_redigering.LoggDelete)
        return false;
    const TPictureStatus s = status();
    // Relies on the order of TPictureStatus. A first-level approval can be taken back up to
    // psGodkand, a second-level one up to psReady, and other types not at all.
    const bool allowed = (Typ == 1 && s <= data::psGodkand) || (Typ == 2 && s <= data::psReady);
    if (!allowed)
        return false;
    // Taking back someone else's approval is for those who answer for the books.
    if (!SameId(AUserId, userId()) && !HasStateRight())
        return false;
    const int found = findAttestRow(AUserId, Typ);
    if (found < 0)
        return false;
    // The user as the row names it.
    const QString UserId = shared::VarToStrEmpty(cdsAttest.viewValue(found, F(cdsAttest, "USERID"))).trimmed();

    // Half-entered edits are finished first in both datasets, before rows are deleted under them.
    if (cdsAttestClone.Active())
        cdsAttestClone.CheckBrowseMode();
    cdsAttest.CheckBrowseMode();
    db::ClientDataSet& rows = cdsAttestClone.Active() ? cdsAttestClone : cdsAttest;
    // Goes through all rows and not just the one found, so duplicates of the approval disappear
    // too; backwards, so that deletions do not shift rows not yet visited.
    for (int row = rows.RecordCount() - 1; row >= 0; --row) {
        if (rows.viewValue(row, F(rows, "TYP")).toInt() != Typ
            || !SameId(shared::VarToStrEmpty(rows.viewValue(row, F(rows, "USERID"))), UserId))
            continue;
        rows.SetRecNo(row + 1);
        rows.Delete();
    }
    // Same form as the key in the log's filter. The log is a dataset of its own and still holds
    // the row, so the key is what hides it.
    m_revoked.insert(QStringLiteral("%1;%2").arg(UserId.trimmed().toUpper()).arg(Typ));
    if (cdsSparaAttest.Active()) {
        // Off and on again makes the filter run anew; the change in m_revoked alone does not tell
        // the dataset anything.
        cdsSparaAttest.SetFiltered(false);
        cdsSparaAttest.SetFiltered(true);
    }

    // The user goes back to waiting: type 1 becomes 1001 and type 2 becomes 1002. If a pending row
    // is there already, the lists and the invoice rows are left as they are.
    if (!hasAttestRow(UserId, Typ + 1000)) {
        cdsAttest.Append();
        F(cdsAttest, "USERID").SetAsString(UserId);
        F(cdsAttest, "TYP").SetAsInteger(Typ + 1000);
        cdsAttest.Post();
        {
            // The text is rebuilt from the rows just changed, so the user check is held back while
            // it is written.
            FlagGuard off(m_listChecksOff, true);
            EditIfBrowse(cdsData);
            F(cdsData, Typ == 1 ? "ATTEST1" : "ATTEST2").SetAsString(AttestToText(Typ + 1000));
            cdsData.Post();
        }
        if (Typ == 1)
            m_attest1Enabled = true;
        else
            m_attest2Enabled = true;
        // A first-level approval is also noted on the invoice rows. The rows marked by this user
        // lose user and time, while those of other approvers keep theirs.
        if (Typ == 1 && cdsLevTransar.Active()) {
            // The rows may be locked in this state, so the lock is lifted for the clearing and put
            // back as it was.
            const bool readOnly = cdsLevTransar.ReadOnly();
            cdsLevTransar.SetReadOnly(false);
            FlagGuard noChecks(m_rowChecksOff, true);
            cdsLevTransar.CheckBrowseMode();
            for (cdsLevTransar.First(); !cdsLevTransar.Eof(); cdsLevTransar.Next()) {
                if (!SameId(S(cdsLevTransar, "USERID"), UserId))
                    continue;
                cdsLevTransar.Edit();
                F(cdsLevTransar, "USERID").Clear();
                F(cdsLevTransar, "TIDPUNKT").Clear();
                cdsLevTransar.Post();
            }
            cdsLevTransar.SetReadOnly(readOnly);
        }
    }
    EditIfBrowse(cdsLevFaktura);
    // The flags and the level still describe the approvals from before the deletion until this has
    // run.
    KanAttestera();
    changed();
    return true;
}

} // namespace norvika::invoice
