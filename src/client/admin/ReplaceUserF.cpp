/*
 * Moves one user's approvals to another user in the database, with a small dialog in front of that
 * work. The dialog gathers and checks the new id, and after a yes it passes both ids to
 * HandOverApprovals(), which also works without a window. That function first settles the spelling
 * of the new id, then goes through the approval rows, the cost objects, the suppliers and the
 * defaults in turn. ReplaceInList() rewrites the stored lists, and a list is written back only
 * when its text has changed. The session's cache is cleared last, once every step has gone
 * through.
 */
#include "ReplaceUserF.h"

#include "AttestSeal.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "LookupCache.h"
#include "Msgdlg.h"
#include "PopupF.h"
#include "SessionStatement.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QAction>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace norvika::admin {

namespace {

using Statement = SessionStatement;

QString text(const db::ClientDataSet& ds, const char* field)
{
    return ds.FieldByName(QLatin1String(field)).AsString();
}

// One pending row of attest, held in memory between reading and writing. The old keycode is left
// out because the new row gets a seal of its own. The note is a QVariant, which can hold NULL
// apart from an empty text.
struct PendingRow {
    int invoiceId = 0;
    int typ = 0;
    QDateTime tidpunkt;
    QVariant notering;
};

// Works in two passes: it first copies the old user's pending rows to memory, then deletes and
// inserts them one at a time. The loop changes the same table that the query reads, so the query
// is finished and closed before the first change.
void handOverPending(data::TvbnData& data, const QString& oldId, const QString& newId)
{
    QList<PendingRow> rows;
    {
        Statement read(data, QStringLiteral("SELECT invoiceid, typ, tidpunkt, notering FROM attest "
                                            "WHERE userid = :Old AND typ IN (1001, 1002)"));
        read.bind(QStringLiteral("Old"), oldId);
        read.ds.Open();
        for (read.ds.First(); !read.ds.Eof(); read.ds.Next()) {
            PendingRow row;
            row.invoiceId = read.ds.FieldByName(QStringLiteral("INVOICEID")).AsInteger();
            row.typ = read.ds.FieldByName(QStringLiteral("TYP")).AsInteger();
            row.tidpunkt = read.ds.FieldByName(QStringLiteral("TIDPUNKT")).AsDateTime();
            row.notering = read.ds.FieldByName(QStringLiteral("NOTERING")).AsVariant();
            rows << row;
        }
        read.ds.Close();
    }
    for (const PendingRow& row : rows) {
        // Asked before anything is written for this row, and for the same invoice and the same
        // typ. A row of the other typ does not count, since it is a different approval.
        Statement taken(data, QStringLiteral("SELECT COUNT(*) AS ANTAL FROM attest WHERE userid = :New AND invoiceid = :Id AND typ = :Typ"));
        taken.bind(QStringLiteral("New"), newId).bind(QStringLiteral("Id"), row.invoiceId).bind(QStringLiteral("Typ"), row.typ);
        taken.ds.Open();
        const bool alreadyThere = taken.ds.Fields(0).AsInteger() > 0;
        taken.ds.Close();

        // The old user's row goes in either case. If the old user has invoice 17 with typ 1001 and
        // 1002, and the new user already has 17 with 1001, both old rows are deleted and only 17
        // with 1002 is inserted.
        Statement remove(data, QStringLiteral("DELETE FROM attest WHERE userid = :Old AND invoiceid = :Id AND typ = :Typ"));
        remove.bind(QStringLiteral("Old"), oldId).bind(QStringLiteral("Id"), row.invoiceId).bind(QStringLiteral("Typ"), row.typ);
        remove.ds.Execute();
        // The new user may already wait for the same approval of the invoice: one row is enough.
        if (alreadyThere)
            continue;
        Statement insert(data, QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode, notering) "
                                              "VALUES (:New, :Id, :Typ, :Tid, :Key, :Notering)"));
        // The time is carried over unchanged, while the seal is computed from the new user's id.
        // The seal takes the same invoice, typ, user and time as the columns beside it, so a
        // change to one of these values here must be made in both places.
        insert.bind(QStringLiteral("New"), newId)
            .bind(QStringLiteral("Id"), row.invoiceId)
            .bind(QStringLiteral("Typ"), row.typ)
            .bind(QStringLiteral("Tid"), row.tidpunkt)
            .bind(QStringLiteral("Key"), invoice::AttestSeal(row.invoiceId, row.typ, newId, row.tidpunkt))
            .bind(QStringLiteral("Notering"), row.notering);
        insert.ds.Execute();
    }
}

} // namespace

QString ReplaceInList(const QString& list, const QString& oldId, const QString& newId)
{
    // A blank list is returned exactly as it came, so the callers' comparison with the stored text
    // finds no change and writes nothing.
    if (shared::IsBlank(list))
        return list;
    QString result;
    for (const QString& part : list.split(QLatin1Char(';'))) {
        const QString id = part.trimmed();
        if (id.isEmpty())
            continue;
        // Whole ids are compared, so replacing B2 leaves B21 alone. For example "A1; b2 ;;C3" with
        // B2 replaced by D4 becomes "A1;D4;C3;": the blanks and the empty item disappear, and the
        // order is kept.
        result += (id.compare(oldId.trimmed(), Qt::CaseInsensitive) == 0 ? newId.trimmed() : id) + QLatin1Char(';');
    }
    return result;
}

void HandOverApprovals(data::TvbnData& data, const QString& oldIdIn, const QString& newIdIn)
{
    // All checks on the two ids come before the first write, so a refused id leaves the database
    // untouched.
    const QString oldId = oldIdIn.trimmed();
    if (oldId.isEmpty())
        throw shared::EmyException(QStringLiteral("Ange användaren som ska ersättas."));
    if (newIdIn.trimmed().isEmpty())
        throw shared::EmyException(QStringLiteral("Ange användaren som ska ta över."));
    if (newIdIn.trimmed().compare(oldId, Qt::CaseInsensitive) == 0)
        throw shared::EmyException(QStringLiteral("Användaren %1 kan inte ersättas med sig själv.").arg(oldId));
    data.CheckUsers(newIdIn.trimmed());
    // The id as the company's users table writes it.
    QString newId = newIdIn.trimmed();
    // UserData() is read directly after FindUser(), while it stands on the user found. If "ab1"
    // was given and the table has "AB1", then "AB1" is what goes into the seals and the lists. The
    // typed id is kept when the cache does not find the user.
    if (data.Cache().FindUser(newId))
        newId = data.Cache().UserData().FieldByName(QStringLiteral("USERID")).AsString().trimmed();

    // 1. The invoices' pending approval rows.
    handOverPending(data, oldId, newId);

    // 2. The approver lists of the cost objects.
    {
        // The query does not filter on the user. Every row it returns is run through
        // ReplaceInList(), and the comparison below decides which rows are written.
        Statement read(data, QStringLiteral("SELECT yearid, typ, nummer, attest1, attest2 FROM objekt WHERE yearid = '@'"));
        read.ds.Open();
        for (read.ds.First(); !read.ds.Eof(); read.ds.Next()) {
            const QString a1 = text(read.ds, "ATTEST1");
            const QString a2 = text(read.ds, "ATTEST2");
            const QString n1 = ReplaceInList(a1, oldId, newId);
            const QString n2 = ReplaceInList(a2, oldId, newId);
            // Both lists must be unchanged for the row to be skipped. ReplaceInList() also tidies
            // the list, so a stored "A1;C3" comes back as "A1;C3;" and counts as changed even when
            // the old user is not in it.
            if (n1 == a1 && n2 == a2)
                continue;
            // Both columns are written even if only one list changed; the other gets its own text
            // back. The key values are taken from the row being read, as variants, and passed on
            // without conversion.
            Statement write(data, QStringLiteral("UPDATE objekt SET attest1 = :A1, attest2 = :A2 "
                                                 "WHERE yearid = :Year AND typ = :Typ AND nummer = :Nummer"));
            write.bind(QStringLiteral("A1"), n1)
                .bind(QStringLiteral("A2"), n2)
                .bind(QStringLiteral("Year"), read.ds.FieldByName(QStringLiteral("YEARID")).AsVariant())
                .bind(QStringLiteral("Typ"), read.ds.FieldByName(QStringLiteral("TYP")).AsVariant())
                .bind(QStringLiteral("Nummer"), read.ds.FieldByName(QStringLiteral("NUMMER")).AsVariant());
            write.ds.Execute();
        }
        read.ds.Close();
    }

    // 3. The suppliers' approver lists that mention the id anywhere.
    {
        Statement read(data, QStringLiteral("SELECT levnr, attest1, attest2 FROM leverantorer "
                                            "WHERE UPPER(attest1) LIKE :Pattern OR UPPER(attest2) LIKE :Pattern"));
        // LIKE only narrows the choice of rows. A search for B2 also brings in a supplier with
        // "B21;", and ReplaceInList(), which compares whole ids, then leaves that item as it is.
        // Upper case on both sides makes the search independent of case.
        read.bind(QStringLiteral("Pattern"), QLatin1Char('%') + oldId.toUpper() + QLatin1Char('%'));
        read.ds.Open();
        for (read.ds.First(); !read.ds.Eof(); read.ds.Next()) {
            const QString a1 = text(read.ds, "ATTEST1");
            const QString a2 = text(read.ds, "ATTEST2");
            const QString n1 = ReplaceInList(a1, oldId, newId);
            const QString n2 = ReplaceInList(a2, oldId, newId);
            if (n1 == a1 && n2 == a2)
                continue;
            Statement write(data, QStringLiteral("UPDATE leverantorer SET attest1 = :A1, attest2 = :A2 WHERE levnr = :LevNr"));
            write.bind(QStringLiteral("A1"), n1).bind(QStringLiteral("A2"), n2).bind(QStringLiteral("LevNr"),
                                                                                   read.ds.FieldByName(QStringLiteral("LEVNR")).AsVariant());
            write.ds.Execute();
        }
        read.ds.Close();
    }

    // 4. The company's default approvers of both levels.
    for (const QString& id : {QStringLiteral("attest1"), QStringLiteral("attest2")}) {
        Statement read(data, QStringLiteral("SELECT texter FROM defaults WHERE grupp = 'config' AND id = :Id AND TRIM(userid) = ''"));
        read.bind(QStringLiteral("Id"), id);
        read.ds.Open();
        // A missing row and an empty text are kept apart. With no row there is no default to
        // rewrite, and none is created.
        const std::optional<QString> stored = read.ds.IsEmpty() ? std::nullopt : std::optional<QString>(text(read.ds, "TEXTER"));
        read.ds.Close();
        if (!stored)
            continue;
        const QString rewritten = ReplaceInList(*stored, oldId, newId);
        if (rewritten == *stored)
            continue;
        Statement write(data, QStringLiteral("UPDATE defaults SET texter = :Texter WHERE grupp = 'config' AND id = :Id AND TRIM(userid) = ''"));
        write.bind(QStringLiteral("Texter"), rewritten).bind(QStringLiteral("Id"), id);
        write.ds.Execute();
    }

    // What the session holds of suppliers, objects and settings is read afresh.
    data.UserInformation.Refresh.Default = QDateTime();
    // Reached only when all four steps have succeeded. A step that throws leaves the cache as it
    // was.
    data.Cache().ClearCache();
}

// =============================================================================================

TReplaceUserForm::TReplaceUserForm(data::TvbnData& data, QWidget* owner) : QDialog(owner), m_data(data)
{
    setObjectName(QStringLiteral("ReplaceUserForm"));
    setWindowTitle(QStringLiteral("Ersätt användare"));

    auto* group = new QGroupBox(QStringLiteral("Användare"), this);
    lBefintlig = new QLabel(group);
    lBefintlig->setObjectName(QStringLiteral("lBefintlig"));
    eNewUser = new QLineEdit(group);
    eNewUser->setObjectName(QStringLiteral("eNewUser"));
    eNewUser->setMaxLength(16);
    bLookup = new QToolButton(group);
    bLookup->setObjectName(QStringLiteral("bLookup"));
    bLookup->setText(QStringLiteral("…"));
    lNewName = new QLabel(group);
    lNewName->setObjectName(QStringLiteral("lNewName"));
    auto* newRow = new QHBoxLayout;
    newRow->addWidget(eNewUser);
    newRow->addWidget(bLookup);
    newRow->addWidget(lNewName, 1);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Befintlig:"), lBefintlig);
    form->addRow(QStringLiteral("Ersätt med:"), newRow);

    aOk = new QAction(QStringLiteral("&Ok"), this);
    bOk = new QPushButton(QStringLiteral("&Ok"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // setText() puts the cursor at the end, so its position is saved and set again; otherwise
    // typing in the middle of the id would jump. textEdited is not sent for setText(), so the
    // handler does not call itself.
    connect(eNewUser, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const int at = eNewUser->cursorPosition();
        eNewUser->setText(typed.toUpper());
        eNewUser->setCursorPosition(at);
    });
    // textChanged is also sent when the program sets the text, so an id picked in the lookup gets
    // its name shown in the same way as a typed one.
    connect(eNewUser, &QLineEdit::textChanged, this, [this] { newUserChanged(); });
    connect(bLookup, &QToolButton::clicked, this, [this] { LookupClick(); });
    // The button has no link to the action of its own. Its enabled state is copied here each time
    // the action changes, and its click goes back through the action.
    connect(aOk, &QAction::changed, bOk, [this] { bOk->setEnabled(aOk->isEnabled()); });
    connect(bOk, &QPushButton::clicked, aOk, &QAction::trigger);
    connect(aOk, &QAction::triggered, this, [this] { aOkExecute(); });
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);
    // Must come after the connections above, since the change signal is what disables the button
    // as well. SetOldUser() enables both.
    aOk->setEnabled(false);
}

void TReplaceUserForm::SetOldUser(const QString& userId)
{
    m_oldUserId = userId.trimmed();
    QString visa;
    // An id that the session does not know leaves the label empty, but OK is still enabled below.
    // Only an empty id disables it.
    if (!m_oldUserId.isEmpty() && m_data.Cache().FindUser(m_oldUserId))
        visa = QStringLiteral("%1 - %2").arg(m_oldUserId, text(m_data.Cache().UserData(), "NAMN").trimmed());
    lBefintlig->setText(visa);
    aOk->setEnabled(!m_oldUserId.isEmpty());
}

// Only informs: an unknown or half-typed id clears the name and is not reported. The real check is
// made in aOkExecute().
void TReplaceUserForm::newUserChanged()
{
    const QString id = eNewUser->text().trimmed();
    QString name;
    if (!id.isEmpty() && m_data.Cache().FindUser(id))
        name = text(m_data.Cache().UserData(), "NAMN").trimmed();
    lNewName->setText(name);
}

void TReplaceUserForm::LookupClick()
{
    data::TPopupForm popup(m_data, this);
    popup.SetView(data::TPopupView::User);
    db::ClientDataSet& users = popup.Lookup().DataSet(data::TPopupView::User);
    const QString oldId = m_oldUserId;
    // Leaves users whose AKTIV is J, except the one being replaced. The old id is copied into the
    // filter, which therefore does not depend on this window's member.
    users.OnFilterRecord = [oldId](db::ClientDataSet& ds, bool& accept) {
        accept = ds.FieldByName(QStringLiteral("AKTIV")).AsString().trimmed().compare(u"J", Qt::CaseInsensitive) == 0
            && ds.FieldByName(QStringLiteral("USERID")).AsString().trimmed().compare(oldId, Qt::CaseInsensitive) != 0;
    };
    // Takes the filter off again however the function is left, also by an exception. It is
    // declared after the popup and is therefore destroyed before it. Filtering is turned off
    // before the handler is removed.
    struct Restore {
        db::ClientDataSet& users;
        ~Restore()
        {
            users.SetFiltered(false);
            users.OnFilterRecord = nullptr;
        }
    } restore{users};
    if (!users.Active())
        users.Open();
    users.SetFiltered(true);
    const QString typed = eNewUser->text().trimmed();
    // Stops at the first id that begins with the typed text, so the popup opens there. With
    // nothing typed the loop ends at once on the first row, and a search without a hit goes back
    // to the first row below.
    for (users.First(); !typed.isEmpty() && !users.Eof(); users.Next()) {
        if (text(users, "USERID").trimmed().startsWith(typed, Qt::CaseInsensitive))
            break;
    }
    if (users.Eof())
        users.First();
    popup.resize(popup.GetColumnWidths(), popup.height());
    // An accepted popup without rows has no user to take, so the field keeps its text.
    if (popup.PopupBelow(eNewUser) == QDialog::Accepted && !users.IsEmpty())
        eNewUser->setText(text(users, "USERID").trimmed());
}

bool TReplaceUserForm::aOkExecute()
{
    const QString newId = eNewUser->text().trimmed();
    try {
        if (newId.isEmpty())
            throw shared::EmyException(QStringLiteral("Ange användaren som ska ta över."));
        // HandOverApprovals() makes the same check again, but here it comes before the question,
        // so the user is not asked to confirm an id that will be refused.
        m_data.CheckUsers(newId);
        if (shared::MessageDlg(QStringLiteral("Ersätt användaren %1 med %2 för godkännande/attest?\r\nFakturor, leverantörer och objekt kommer att uppdateras!")
                                   .arg(m_oldUserId, newId),
                               shared::mtConfirmation, {shared::mbYes, shared::mbNo}, 0)
            != shared::mrYes)
            return false;
        // Created after the question and destroyed when the try block ends, so it exists neither
        // while the question is open nor while an error is shown.
        data::HourGlass hourGlass;
        HandOverApprovals(m_data, m_oldUserId, newId);
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
        // The window stays open after an error, so another id can be tried.
        return false;
    }
    accept();
    return true;
}

} // namespace norvika::admin
