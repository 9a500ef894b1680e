/*
 * Keeps the two lists of a user picker consistent: the users on offer, read from the database, and
 * the chosen ones, held in memory. SetSelectedUsers fills both and locks the users with an
 * approval row; Add and Remove then change the chosen list, and Ok turns it into the answer
 * string. The filter of the offered list asks IsChosen about a row, so refilter must run once the
 * chosen list has changed. AttestBelopp has to be set before SetSelectedUsers, which picks its
 * query by it.
 */
#include "SelectUsers.h"

#include "Belopp.h"
#include "LookupCache.h"
#include "vbnDataM.h"

namespace norvika::invoice {

namespace {

const QString kUserId = QStringLiteral("USERID");
const QString kLocked = QStringLiteral("isLocked");

} // namespace

TSelectUsers::TSelectUsers(data::TvbnData& data) : m_data(data)
{
    for (db::ClientDataSet* ds : {&cdsUsers, &cdsAttest}) {
        ds->SetRemoteServer(&m_data.dspcNorvika);
        ds->SetProviderName(QStringLiteral("dspTemp"));
    }
    cdsUsers.setObjectName(QStringLiteral("cdsUsers"));
    cdsAttest.setObjectName(QStringLiteral("cdsAttest"));
    cdsSelectUsers.setObjectName(QStringLiteral("cdsSelectUsers"));

    // The columns come from the query, so the labels and the format are set after each open.
    cdsUsers.AfterOpen = [this](db::ClientDataSet& ds) {
        ds.FieldByName(kUserId).SetDisplayLabel(QStringLiteral("Id"));
        ds.FieldByName(QStringLiteral("NAMN")).SetDisplayLabel(QStringLiteral("Namn"));
        db::Field& limit = ds.FieldByName(QStringLiteral("ATTESTBELOPP"));
        limit.SetDisplayLabel(QStringLiteral("Attesträtt (SEK)"));
        limit.SetDisplayFormat(QStringLiteral("###,###,###,##0"));
    };
    cdsUsers.OnFilterRecord = [this](db::ClientDataSet& ds, bool& accept) {
        accept = offered(ds) && !IsChosen(ds.FieldByName(kUserId).AsString());
    };

    cdsSelectUsers.AddField(kUserId, db::FieldType::String, 16).SetDisplayLabel(QStringLiteral("Id"));
    cdsSelectUsers.AddField(QStringLiteral("NAMN"), db::FieldType::String, 30, db::FieldKind::Calculated)
        .SetDisplayLabel(QStringLiteral("Namn"));
    db::Field& limit = cdsSelectUsers.AddField(QStringLiteral("ATTESTBELOPP"), db::FieldType::Float, 0, db::FieldKind::Calculated);
    limit.SetDisplayLabel(QStringLiteral("Attesträtt (SEK)"));
    limit.SetDisplayFormat(QStringLiteral("###,###,###,##0"));
    cdsSelectUsers.AddField(kLocked, db::FieldType::Boolean);
    cdsSelectUsers.OnNewRecord = [](db::ClientDataSet& ds) { ds.FieldByName(kLocked).SetAsBoolean(false); };
    // Name and limit are looked up from the id, not stored. An id the cache does not know gets
    // neither, but its row stays in the list.
    cdsSelectUsers.OnCalcFields = [this](db::ClientDataSet& ds) {
        data::TLookupCache& cache = m_data.Cache();
        if (cache.FindUser(ds.FieldByName(kUserId).AsString())) {
            db::ClientDataSet& user = cache.UserData();
            ds.FieldByName(QStringLiteral("NAMN")).SetAsString(user.FieldByName(QStringLiteral("NAMN")).AsString());
            ds.FieldByName(QStringLiteral("ATTESTBELOPP")).SetAsFloat(user.FieldByName(QStringLiteral("ATTESTBELOPP")).AsFloat());
        }
    };
    // The fields must be defined before the dataset is created. No change log is needed, as these
    // rows are not sent to the server.
    cdsSelectUsers.CreateDataSet();
    cdsSelectUsers.SetLogChanges(false);
}

TSelectUsers::~TSelectUsers() = default;

// Judges the row that users stands on, which serves both the filter and SetSelectedUsers after its
// Locate. With AttestBelopp at 0 or below everyone passes.
bool TSelectUsers::offered(const db::ClientDataSet& users) const
{
    return AttestBelopp <= 0
        || data::TackerAttestRatt(users.FieldByName(QStringLiteral("ATTESTBELOPP")).AsFloat(), AttestBelopp, 1.0);
}

void TSelectUsers::SetSelectedUsers(const QString& AUserList, int ATyp, int AInvoiceNr)
{
    // The offered list shows everyone while the chosen list is filled, and hides the chosen ones
    // afterwards whatever happens on the way.
    struct FilterOn {
        db::ClientDataSet& ds;
        ~FilterOn() { ds.SetFiltered(true); }
    } filterOn{cdsUsers};
    cdsUsers.SetFiltered(false);

    cdsUsers.Close();
    if (AttestBelopp > 0) {
        // The limit rule itself decides who is offered (offered()); the query only leaves out
        // those without any limit.
        cdsUsers.SetCommandText(QStringLiteral("SELECT * FROM users WHERE UPPER(aktiv) = 'J' AND attestbelopp > 0 ORDER BY userid"));
    } else {
        cdsUsers.SetCommandText(QStringLiteral("SELECT * FROM users WHERE UPPER(aktiv) = 'J' ORDER BY userid"));
    }
    cdsUsers.Open();

    cdsSelectUsers.EmptyDataSet();
    for (const QString& part : AUserList.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Given " ab ;CD;AB" and the register ids AB and CD, the list becomes AB, CD: the first
        // part is trimmed and found without regard to case, and the last is dropped by IsChosen.
        // The register's spelling is what gets stored.
        const QString id = part.trimmed();
        // Ids typed in another case than the register's still name the user.
        if (id.isEmpty() || IsChosen(id) || !cdsUsers.Locate(kUserId, id, db::LocateOption::CaseInsensitive) || !offered(cdsUsers))
            continue;
        addChosen(cdsUsers.FieldByName(kUserId).AsString(), false);
    }

    // Runs after the list has been read, so an approver already in it is locked rather than added
    // twice.
    if (AInvoiceNr > 0) {
        cdsAttest.Close();
        cdsAttest.SetCommandText(QStringLiteral("SELECT * FROM attest WHERE invoiceid = :InvoiceId AND typ = :Typ"));
        cdsAttest.Params().ParamByName(QStringLiteral("InvoiceId")).SetAsInteger(AInvoiceNr);
        cdsAttest.Params().ParamByName(QStringLiteral("Typ")).SetAsInteger(ATyp);
        cdsAttest.Open();
        for (cdsAttest.First(); !cdsAttest.Eof(); cdsAttest.Next()) {
            const QString id = cdsAttest.FieldByName(kUserId).AsString().trimmed();
            if (cdsSelectUsers.Locate(kUserId, id, db::LocateOption::CaseInsensitive)) {
                cdsSelectUsers.Edit();
                cdsSelectUsers.FieldByName(kLocked).SetAsBoolean(true);
                cdsSelectUsers.Post();
            } else {
                // There is no check against the offered users here: an approver is shown even when
                // no longer active or with a limit below the amount.
                addChosen(id, true);
            }
        }
    }
    cdsSelectUsers.First();
    cdsUsers.First();
}

void TSelectUsers::CloseManual()
{
    cdsSelectUsers.EmptyDataSet();
    cdsUsers.Close();
    cdsAttest.Close();
}

void TSelectUsers::addChosen(const QString& userId, bool locked)
{
    cdsSelectUsers.Append();
    cdsSelectUsers.FieldByName(kUserId).SetAsString(userId);
    cdsSelectUsers.FieldByName(kLocked).SetAsBoolean(locked);
    cdsSelectUsers.Post();
}

// Walks the rows by index instead of using Locate, so the filter can call it for a row without
// moving the cursor of the chosen list. An empty list gives false.
bool TSelectUsers::IsChosen(const QString& userId) const
{
    const db::Field* id = cdsSelectUsers.FindField(kUserId);
    const QString wanted = userId.trimmed();
    for (int row = 0; id && row < cdsSelectUsers.RecordCount(); ++row)
        if (cdsSelectUsers.viewValue(row, *id).toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The first row with the id decides; an id that is not in the list counts as unlocked.
bool TSelectUsers::IsLocked(const QString& userId) const
{
    const db::Field* id = cdsSelectUsers.FindField(kUserId);
    const db::Field* locked = cdsSelectUsers.FindField(kLocked);
    const QString wanted = userId.trimmed();
    for (int row = 0; id && row < cdsSelectUsers.RecordCount(); ++row)
        if (cdsSelectUsers.viewValue(row, *id).toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return cdsSelectUsers.viewValue(row, *locked).toBool();
    return false;
}

QStringList TSelectUsers::ChosenIds() const
{
    QStringList ids;
    const db::Field* id = cdsSelectUsers.FindField(kUserId);
    for (int row = 0; id && row < cdsSelectUsers.RecordCount(); ++row)
        ids << cdsSelectUsers.viewValue(row, *id).toString();
    return ids;
}

int TSelectUsers::OfferedCount() const
{
    return cdsUsers.Active() ? cdsUsers.RecordCount() : 0;
}

// Switching the filter off and on makes it judge the rows again, since it does not notice changes
// in cdsSelectUsers by itself.
void TSelectUsers::refilter()
{
    if (!cdsUsers.Filtered())
        return;
    cdsUsers.SetFiltered(false);
    cdsUsers.SetFiltered(true);
}

bool TSelectUsers::AddEnabled(int selectedOffered) const
{
    return AllowChange && selectedOffered > 0;
}

// An id given twice is added once, as the first round makes it chosen. The filter is refreshed
// once at the end, not per id. Whether changes are allowed is for the caller to ask.
void TSelectUsers::Add(const QStringList& userIds)
{
    for (const QString& id : userIds) {
        if (id.trimmed().isEmpty() || IsChosen(id))
            continue;
        addChosen(id.trimmed(), false);
    }
    refilter();
}

bool TSelectUsers::RemoveEnabled(int selectedChosen, const QString& currentChosen) const
{
    return AllowChange && selectedChosen > 0 && !IsLocked(currentChosen);
}

// Locked ids are skipped, so a mixed selection loses just its unlocked rows. An id that is not in
// the list is ignored.
void TSelectUsers::Remove(const QStringList& userIds)
{
    for (const QString& id : userIds) {
        if (IsLocked(id))
            continue;
        if (cdsSelectUsers.Locate(kUserId, id.trimmed(), db::LocateOption::CaseInsensitive))
            cdsSelectUsers.Delete();
    }
    refilter();
}

bool TSelectUsers::OkEnabled() const
{
    return AllowChange && (AllowEmptyAnswer || cdsSelectUsers.RecordCount() > 0);
}

// With AB, a locked CD and EF chosen, the answer is "AB;EF;". The closing separator does not
// matter if the answer is later passed to SetSelectedUsers, which skips empty parts.
void TSelectUsers::Ok()
{
    QString answer;
    const db::Field* id = cdsSelectUsers.FindField(kUserId);
    const db::Field* locked = cdsSelectUsers.FindField(kLocked);
    for (int row = 0; id && row < cdsSelectUsers.RecordCount(); ++row)
        if (!cdsSelectUsers.viewValue(row, *locked).toBool())
            answer += cdsSelectUsers.viewValue(row, *id).toString().trimmed() + QLatin1Char(';');
    ASelectedUsers = answer;
}

} // namespace norvika::invoice
