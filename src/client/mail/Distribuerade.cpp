/*
 * Lists the invoices that wait for approval and mails reminders to the users who hold their
 * pending rows. Oppna fills cdsLista. bReminderClick turns the selected invoices into one
 * cdsReminder row per user and a list of invoice numbers per user in FAKTUROR, which
 * SkickaReminder then works through, with at most one mail per user. The two collections belong
 * together through the upper-cased user id and are emptied together. Invoice fields are read by
 * moving the cursor of Lista, which need not point to cdsLista.
 */
#include "Distribuerade.h"

#include "EpostCenter.h"
#include "EpostCenter_p.h"

#include "DiskretionsVillkor.h"
#include "Funkp.h"
#include "LookupCache.h"
#include "MailTexts.h"
#include "Msgdlg.h"
#include "WaitF.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "appserver/InvoiceListSql.h"
#include "appserver/UnitOfWork.h"
#include "log/DiagnosticLog.h"
#include "mail/MailEngineAccess.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace norvika::epost {

using namespace detail;

// The inner select gives the signed-in user's id when they have a done or pending row (1, 2, 1001,
// 1002) on the invoice, else null. Typ 3 is what SkickaReminder stores, with the invoice's status
// at that time. An invoice now in psGodkand therefore shows only reminders sent in that state, and
// one sent while it was psReceived no longer counts. Oppna must set both parameters before
// opening.
QString TDistribuerade::ListSql()
{
    // The columns of every invoice list, and the time of the last reminder at the level the
    // invoice waits for now.
    return QStringLiteral("SELECT")
           + server::FakturaListaKolumner(QStringLiteral(
               "(SELECT FIRST 1 ua.userid FROM attest ua WHERE ua.invoiceid = lf.systemnr AND ua.typ IN (1, 2, 1001, 1002)"
               " AND ua.userid = :UserId)"))
           + QStringLiteral(
               ", CASE WHEN lf.status = 'psGodkand'"
               "  THEN (SELECT MAX(r.skickat) FROM epost r WHERE r.faktsystemnr = lf.systemnr AND r.typ = 3 AND r.status = 'psGodkand')"
               "  ELSE (SELECT MAX(r.skickat) FROM epost r WHERE r.faktsystemnr = lf.systemnr AND r.typ = 3 AND r.status <> 'psGodkand')"
               " END AS reminded")
           + server::FakturaListaFrom()
           + QStringLiteral(" WHERE lf.status IN ('psGodkand', 'psReceived', 'psVilande') AND ") + data::DiskretionsVillkor()
           + QStringLiteral(" ORDER BY lf.systemnr");
}

TDistribuerade::TDistribuerade(data::TvbnData& data)
    : m_data(data)
{
    cdsLista.setObjectName(QStringLiteral("cdsLista"));
    cdsLista.SetRemoteServer(&m_data.dspcNorvika);
    cdsLista.SetProviderName(QStringLiteral("dspTemp"));
    cdsLista.SetCommandText(ListSql());

    cdsReminder.setObjectName(QStringLiteral("cdsReminder"));
    cdsReminder.AddField(QStringLiteral("USERID"), db::FieldType::String, 16);
    cdsReminder.AddField(QStringLiteral("EMAIL"), db::FieldType::String, 200);
    cdsReminder.CreateDataSet();
    // These rows live in memory and are never applied to the server, so no change log is needed.
    cdsReminder.SetLogChanges(false);
}

TDistribuerade::~TDistribuerade() = default;

void TDistribuerade::Oppna()
{
    // Closed first so that the new parameter values take effect and the rows are fetched again.
    cdsLista.Close();
    cdsLista.Params().ParamByName(data::kDiskretionsParam).SetAsString(m_data.UserInformation.UserId);
    cdsLista.Params().ParamByName(QStringLiteral("UserId")).SetAsString(m_data.UserInformation.UserId);
    cdsLista.Open();
    if (db::Field* dok = cdsLista.FindField(QStringLiteral("DOKNR")))
        dok->SetVisible(false);
    if (db::Field* reminded = cdsLista.FindField(QStringLiteral("REMINDED")))
        reminded->SetDisplayFormat(QStringLiteral("yyyy-mm-dd"));
}

// Gives the typ of the pending rows to remind, 1000 plus the level, for the row Lista stands on.
// The caller must have located the invoice first.
int TDistribuerade::ReminderLevel() const
{
    const QString status = Lista->FieldByName(QStringLiteral("STATUS")).AsString();
    // The status psVilande does not tell the level, so ANTALATTEST1 decides: 0 gives 1001, 1 or
    // more gives 1002.
    if (Same(status, QStringLiteral("psVilande")))
        return Lista->FieldByName(QStringLiteral("ANTALATTEST1")).AsInteger() > 0 ? 1002 : 1001;
    if (Same(status, QStringLiteral("psGodkand")))
        return 1002;
    return 1001;
}

void TDistribuerade::addUser(const QString& userId, int systemNr)
{
    // "abc " and "ABC" become the same key, so a user gets one row and one mail however the id is
    // written in attest.
    const QString key = userId.trimmed().toUpper();
    if (!FAKTUROR.contains(key)) {
        QString email;
        data::TLookupCache& cache = m_data.Cache();
        if (cache.FindUser(userId.trimmed()))
            if (db::Field* f = cache.UserData().FindField(QStringLiteral("EPOST")))
                email = f->AsString().trimmed();
        // The row is added even when no address was found, so that SkickaReminder can tell which
        // user lacks one.
        cdsReminder.Append();
        cdsReminder.FieldByName(QStringLiteral("USERID")).SetAsString(userId.trimmed());
        cdsReminder.FieldByName(QStringLiteral("EMAIL")).SetAsString(email.left(200));
        cdsReminder.Post();
    }
    QList<int>& list = FAKTUROR[key];
    // An invoice is listed once per user, and the sort puts the mail's table in number order
    // whatever the order of selection.
    if (!list.contains(systemNr)) {
        list.append(systemNr);
        std::sort(list.begin(), list.end());
    }
}

void TDistribuerade::bReminderClick(const QList<int>& selected, data::TWaitForm* AWaitForm)
{
    if (selected.isEmpty()) {
        data::ShowErrorMsg(QStringLiteral("Inga fakturor valda!"));
        return;
    }
    if (shared::MessageDlg(QStringLiteral("Skicka påminnelse på markerade fakturor?"), shared::mtConfirmation,
                           {shared::mbYes, shared::mbNo}, 0) != shared::mrYes)
        return;
    // Runs on every way out from here, also when SkickaReminder throws. Otherwise the users and
    // invoices of this run would be reminded again in the next one.
    struct Clear {
        TDistribuerade& d;
        ~Clear()
        {
            d.cdsReminder.EmptyDataSet();
            d.FAKTUROR.clear();
        }
    } clear{*this};
    for (int nr : selected) {
        // Moves Lista to the invoice, which ReminderLevel below depends on. A number that is not
        // in the list is skipped.
        if (!Lista->Locate(QStringLiteral("SYSTEMNR"), nr))
            continue;
        Sql approvers(m_data, QStringLiteral("SELECT userid FROM attest WHERE invoiceid = :Nr AND typ = :Typ ORDER BY userid"));
        approvers.bind("Nr", nr).bind("Typ", ReminderLevel()).open();
        for (approvers.ds.First(); !approvers.ds.Eof(); approvers.ds.Next())
            addUser(approvers.s(0), nr);
    }
    SkickaReminder(AWaitForm);
    // Fetches the list again so that the new reminder times show. When Lista points to another
    // dataset, that one is not reopened here.
    if (Lista == &cdsLista)
        Oppna();
}

// Sends one mail per cdsReminder row over a single connection. Missing server settings, a failed
// connection or a failed send throw and end the run; the mails already sent keep their stored
// rows.
void TDistribuerade::SkickaReminder(data::TWaitForm* AWaitForm)
{
    ALog.clear();
    mail::TraceSink trace;
    if (diag::isActive())
        trace = [this](const QString& line) { ALog << line; };
    // Chooses the whole set of server settings by prefix: "remsmtp_server", "remsmtp_port" and so
    // on when reminders have their own server, else "smtp_server", "smtp_port".
    const bool own = data::IsJa(Setting(m_data, "remavvikandeserver", QStringLiteral("N")).trimmed());
    const char* prefix = own ? "remsmtp_" : "smtp_";
    auto key = [&](const char* id) { return QByteArray(prefix) + id; };
    mail::ServerSettings smtp;
    smtp.host = Setting(m_data, key("server").constData()).trimmed();
    smtp.user = Setting(m_data, key("username").constData()).trimmed();
    smtp.password = smtp.user.isEmpty() ? QString() : Password(m_data, key("password").constData());
    smtp.port = PortSetting(Setting(m_data, key("port").constData(), QStringLiteral("25")));
    smtp.tls = Tls(m_data, key("ssl").constData(), key("tls").constData());
    if (smtp.host.isEmpty())
        throw shared::EmyException(IncompleteText());

    // Name and address fall back to the general settings separately, so one can be set for
    // reminders without the other.
    QString namn = Setting(m_data, "remnamn");
    if (namn.trimmed().isEmpty())
        namn = Setting(m_data, "namn");
    QString adress = Setting(m_data, "remadress").trimmed();
    if (adress.isEmpty())
        adress = Setting(m_data, "adress").trimmed();
    const QString subject = TextSetting(m_data, "remärende", QStringLiteral("Påminnelse fakturor att attestera"));
    const QString rembody = TextSetting(m_data, "rembody");
    const bool withCurrency = data::IsJa(m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("N")).trimmed());

    std::unique_ptr<mail::SmtpConnection> connection;
    // Holds the connection by reference, since it is opened later, inside the loop. Being declared
    // after it, this object is destroyed first, while the connection still exists. The log is
    // written after the disconnect so that any lines traced by it are included.
    struct End {
        TDistribuerade& d;
        std::unique_ptr<mail::SmtpConnection>& c;
        ~End()
        {
            d.m_data.cdsEpost.Close();
            if (c)
                c->disconnect();
            if (!d.ALog.isEmpty())
                diag::message(QStringLiteral("Log\n") + d.ALog.join(QLatin1Char('\n')));
        }
    } end{*this, connection};

    if (AWaitForm) {
        AWaitForm->SetMeddelande(QStringLiteral("Skicka påminnelser"));
        AWaitForm->bAvbryt->setVisible(true);
        AWaitForm->SetMax(cdsReminder.RecordCount());
    }
    for (cdsReminder.First(); !cdsReminder.Eof(); cdsReminder.Next()) {
        if (AWaitForm)
            AWaitForm->StepIt();
        const QString user = cdsReminder.FieldByName(QStringLiteral("USERID")).AsString();
        const QString email = cdsReminder.FieldByName(QStringLiteral("EMAIL")).AsString().trimmed();
        // A user without an address is reported and passed over; no reminder rows are stored for
        // them.
        if (email.isEmpty()) {
            data::ShowErrorMsg(QStringLiteral("Finns ingen e-postadress angiven för %1!").arg(user));
            continue;
        }
        QStringList lines = rembody.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        // Splitting an empty text gives one empty line; without this the mail would start with two
        // blank lines instead of one.
        if (rembody.isEmpty())
            lines.clear();
        lines << QString();
        lines << mailtexts::reminderTableHead(withCurrency);

        db::ClientDataSet& cdsEpost = m_data.cdsEpost;
        // Reopened for each user so that the previous user's rows are not applied again. The GUIDs
        // stored here are in braces, so "XXX" matches none of them.
        cdsEpost.Close();
        cdsEpost.Params().ParamByName(QStringLiteral("Guid")).SetAsString(QStringLiteral("XXX"));
        cdsEpost.Open();
        for (int nr : FAKTUROR.value(user.trimmed().toUpper())) {
            if (!Lista->Locate(QStringLiteral("SYSTEMNR"), nr))
                continue;
            auto l = [&](const char* n) -> db::Field& { return Lista->FieldByName(QString::fromLatin1(n)); };
            mailtexts::ReminderRow row;
            row.systemNr = nr;
            row.levNamn = l("NAMN").AsString().trimmed();
            row.levFaktNr = l("LEVFAKTNR").AsString().trimmed();
            row.datum = l("DATUM").AsDate();
            row.dueDatum = l("DUEDATUM").AsDate();
            row.valuta = l("VALUTA").AsString().trimmed();
            row.belopp = l("BELOPP").AsFloat();
            lines << mailtexts::reminderTableLine(row, withCurrency);
            cdsEpost.Append();
            auto e = [&](const char* n) -> db::Field& { return cdsEpost.FieldByName(QString::fromLatin1(n)); };
            e("GUID").SetAsString(QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
            e("FAKTSYSTEMNR").SetAsInteger(nr);
            e("SKICKAT").SetAsDateTime(m_data.Now());
            e("TYP").SetAsInteger(3);
            e("USERID").SetAsString(user.left(16));
            e("EPOST").SetAsString(email.left(100));
            e("BODY").SetAsString(lines.join(QStringLiteral("\r\n")));
            e("SUBJECT").SetAsString(subject.left(200));
            // The status at sending is what ListSql later uses to tell reminders in psGodkand from
            // the others.
            e("STATUS").SetAsString(l("STATUS").AsString().trimmed());
            e("EPOSTTYP").SetAsInteger(0);
            cdsEpost.Post();
        }

        mail::Message message;
        message.from = {{namn, adress}};
        for (const QString& to : email.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts))
            message.to.append({QString(), to.trimmed()});
        message.subject = subject;
        message.plainText = lines.join(QStringLiteral("\r\n"));
        message.htmlText = mailtexts::htmlFromLines(lines);

        // Opened at the first user who has an address and reused for the rest. If nobody has one,
        // no server is contacted.
        if (!connection) {
            auto c = mail::mailEngine().smtp(smtp, trace, {});
            const mail::Status status = c->connect();
            if (!status)
                throw shared::EmyException(status.message);
            // Handed over only after a successful connect, so the cleanup never disconnects one
            // that failed to connect.
            connection = std::move(c);
        }
        // The rows are applied before the mail goes out but committed after it. Rows that cannot
        // be stored thus stop the mail, and a failed send leaves no rows behind.
        server::UnitOfWork work(m_data.sqlcDataSnap.methods());
        work.apply(cdsEpost, QStringLiteral("påminnelserna"));
        const mail::Status sent = connection->send(message);
        // A refused recipient concerns this user alone: the message is shown, the rows are
        // committed and the loop goes on. Other send errors roll back and end the run.
        if (sent.kind == mail::ErrorKind::RecipientRefused) {
            data::ShowErrorMsg(sent.message);
        } else if (!sent) {
            work.rollback();
            throw shared::EmyException(sent.message);
        }
        work.commit();
    }
}

} // namespace norvika::epost
