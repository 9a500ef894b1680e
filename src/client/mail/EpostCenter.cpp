/*
 * Sends invoices to their approvers by mail and turns the answers that come back into approvals.
 * FillMeddelanden works out which invoice goes to whom, SkickaAlla passes each row to SkickaEpost,
 * and that writes a row in epost which identifies the mail by its GUID and Message-ID. Hamta later
 * reads the mailbox and hands each readable mail to recordAnswer, which finds the epost row again,
 * collects the facts for a verdict and either records the approval or lists the mail in cdsFel.
 * The epost row is thus the link between the two directions: typ 0 is a mail without an answer, 1
 * or 2 one answered at that approval level. The SMTP connection is kept between mails until
 * DisconnectSmtp, while each Hamta opens and closes its own mailbox connection.
 */
#include "EpostCenter.h"

#include "EpostCenter_p.h"

#include "AnswerCheck.h"
#include "ApprovalMessage.h"
#include "AttestSeal.h"
#include "Belopp.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "MailTexts.h"
#include "Msgdlg.h"
#include "Twofish.h"
#include "WaitF.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "appserver/UnitOfWork.h"
#include "core/Settings.h"
#include "mail/MailEngineAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QUuid>

#include <cmath>

namespace norvika::epost {

using namespace detail;

namespace {

using db::FieldType;

// The header lines of a raw message: everything before the first empty line.
QString HeaderText(const QByteArray& raw)
{
    // The CRLF form of the empty line is tried first, then bare LF. "A: 1\r\n\r\nHi" gives "A: 1";
    // a message with no empty line at all is returned whole, so nothing is lost from the HEADER
    // column.
    qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        end = raw.indexOf("\n\n");
    return QString::fromUtf8(end < 0 ? raw : raw.left(end));
}

// A caption is set just when a label is given, so internal columns such as GUID and STATUS can be
// added without one.
void AddString(db::ClientDataSet& ds, const char* name, int size, const QString& label = QString())
{
    db::Field& f = ds.AddField(QString::fromLatin1(name), FieldType::String, size);
    if (!label.isEmpty())
        f.SetDisplayLabel(label);
}

// Builds the in-memory column set shared by the two answer lists, so that recordAnswer can fill
// either of them with the same code. The calculated column must be added before CreateDataSet,
// which fixes the structure.
void DefineAnswerList(db::ClientDataSet& ds, const char* name, bool withFeltext)
{
    ds.setObjectName(QString::fromLatin1(name));
    ds.AddField(QStringLiteral("LYCKAD"), FieldType::Integer);
    ds.AddField(QStringLiteral("SYSTEMNR"), FieldType::Integer).SetDisplayLabel(QStringLiteral("Löp Nr"));
    AddString(ds, "NAMN", 50, QStringLiteral("Leverantör"));
    AddString(ds, "USERID", 16, QStringLiteral("Id"));
    AddString(ds, "GUID", 100);
    AddString(ds, "STATUS", 16);
    ds.AddField(QStringLiteral("HEADER"), FieldType::Memo);
    AddString(ds, "EPOST", 100, QStringLiteral("Från"));
    ds.AddField(QStringLiteral("BODY"), FieldType::Memo);
    AddString(ds, "Subject", 200, QStringLiteral("Ärende"));
    ds.AddField(QStringLiteral("visabody"), FieldType::Memo);
    if (withFeltext) {
        ds.AddField(QStringLiteral("feltext"), FieldType::String, 300, db::FieldKind::Calculated)
            .SetDisplayLabel(QStringLiteral("Meddelande"));
        // Shows the start of the body on one line. The text is cut to the column's 300 characters
        // before the line breaks go, and removing them can only shorten it, so the result fits.
        ds.OnCalcFields = [](db::ClientDataSet& d) {
            QString text = d.FieldByName(QStringLiteral("BODY")).AsString().left(300);
            text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
            d.FieldByName(QStringLiteral("feltext")).SetAsString(text);
        };
    }
    ds.CreateDataSet();
    // The rows are for display and are not applied to the server from here, so no change log is
    // kept for them.
    ds.SetLogChanges(false);
}

} // namespace

// Returns 0 for everything that is not a port number: " 587 " gives 587, while "", "abc", "-1" and
// "70000" give 0. Callers can therefore pass a setting on without checking it first.
int PortSetting(const QString& value)
{
    bool ok = false;
    const int port = value.trimmed().toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 0;
}

// Reads all mail settings afresh on each call, so a changed setting counts from the next mail or
// fetch. Nothing is checked for completeness here; InitEpost does that. Host, user and address are
// trimmed because a stray blank would break the connection or the address.
TEpostSettings TEpostSettings::read(data::TvbnData& data)
{
    TEpostSettings s;
    s.isPOP3 = Same(Setting(data, "protokoll", QStringLiteral("POP3")), QStringLiteral("POP3"));
    s.store.host = Setting(data, "pop_server").trimmed();
    s.store.user = Setting(data, "pop_username").trimmed();
    s.store.password = Password(data, "pop_password");
    s.store.tls = Tls(data, "pop_ssl", "pop_tls");
    // 0 or no number: the engine's standard port (110 or 143 without implicit TLS).
    s.store.port = PortSetting(Setting(data, "pop_port", QStringLiteral("110")));
    s.smtp.host = Setting(data, "smtp_server").trimmed();
    s.smtp.user = Setting(data, "smtp_username").trimmed();
    // Without an SMTP user name a stored password is not even read, so the settings describe a
    // server used without login.
    s.smtp.password = s.smtp.user.isEmpty() ? QString() : Password(data, "smtp_password");
    s.smtp.tls = Tls(data, "smtp_ssl", "smtp_tls");
    s.smtp.port = PortSetting(Setting(data, "smtp_port", QStringLiteral("25")));
    s.namn = Setting(data, "namn");
    s.adress = Setting(data, "adress").trimmed();
    s.arende = TextSetting(data, "ärende");
    s.body = TextSetting(data, "body");
    return s;
}

// Makes a file name from a sender address that comes from outside. Control characters and the
// characters that separate paths or are reserved in Windows file names become underscores, then
// any leading dots do too: sender "..a/b" with number 3 gives "__a_b_3.mail". An empty sender
// gives "_3.mail".
QString MailFileName(const QString& sender, int number)
{
    QString name = sender;
    for (QChar& c : name) {
        if (c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    // Leading dots would hide the file, or with the delimiters gone still read as ".." to a user.
    for (qsizetype i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    return QStringLiteral("%1_%2.mail").arg(name).arg(number);
}

// ---------------------------------------------------------------------------------------------

TEpostCenter::TEpostCenter(data::TvbnData& data)
    : m_data(data)
{
    // cdsMeddelande lives in memory only and is filled by FillMeddelanden. STATUS keeps the raw
    // state name, hidden, and is the source of the calculated statustext the user sees.
    cdsMeddelande.setObjectName(QStringLiteral("cdsMeddelande"));
    cdsMeddelande.AddField(QStringLiteral("SYSTEMNR"), FieldType::Integer).SetDisplayLabel(QStringLiteral("Löp Nr"));
    AddString(cdsMeddelande, "LEVNAMN", 50, QStringLiteral("Leverantör"));
    cdsMeddelande.AddField(QStringLiteral("BELOPP"), FieldType::Float).SetDisplayFormat(QStringLiteral("###,###,##0.00"));
    cdsMeddelande.FieldByName(QStringLiteral("BELOPP")).SetDisplayLabel(QStringLiteral("Belopp"));
    AddString(cdsMeddelande, "USERID", 16, QStringLiteral("Användare"));
    AddString(cdsMeddelande, "EPOST", 200, QStringLiteral("E-post"));
    AddString(cdsMeddelande, "STATUS", 16);
    cdsMeddelande.FieldByName(QStringLiteral("STATUS")).SetVisible(false);
    cdsMeddelande.AddField(QStringLiteral("statustext"), FieldType::String, 20, db::FieldKind::Calculated)
        .SetDisplayLabel(QStringLiteral("Status"));
    cdsMeddelande.AddField(QStringLiteral("antalattest1"), FieldType::Integer);
    cdsMeddelande.AddField(QStringLiteral("antalattest2"), FieldType::Integer);
    // An invoice in psReceived waits for the first approval level and shows "Godkännande"; any
    // other state shows "Attest". recordAnswer draws the same line when it chooses between level 1
    // and 2, so the two must change together.
    cdsMeddelande.OnCalcFields = [](db::ClientDataSet& d) {
        const bool level1 = Same(d.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("psReceived"));
        d.FieldByName(QStringLiteral("statustext")).SetAsString(level1 ? QStringLiteral("Godkännande") : QStringLiteral("Attest"));
    };
    cdsMeddelande.CreateDataSet();
    cdsMeddelande.SetLogChanges(false);

    // cdsSparning gets its rows from the server through a provider, unlike the lists built in
    // memory here. Its calculated column is declared now, before FillSparning first opens it.
    cdsSparning.setObjectName(QStringLiteral("cdsSparning"));
    cdsSparning.SetRemoteServer(&m_data.dspcNorvika);
    cdsSparning.SetProviderName(QStringLiteral("dspSparning"));
    cdsSparning.OnCalcFields = [](db::ClientDataSet& d) {
        d.FieldByName(QStringLiteral("statustext"))
            .SetAsString(data::GetStatusText(data::PictureStatusFromName(d.FieldByName(QStringLiteral("STATUS")).AsString()),
                                             d.FieldByName(QStringLiteral("ANTALATTEST1")).AsInteger(),
                                             d.FieldByName(QStringLiteral("ANTALATTEST2")).AsInteger()));
    };
    cdsSparning.AddField(QStringLiteral("statustext"), FieldType::String, 30, db::FieldKind::Calculated)
        .SetDisplayLabel(QStringLiteral("Status"));

    DefineAnswerList(cdsMottagna, "cdsMottagna", false);
    // Received answers are ordered by sender address; cdsFel has no index and keeps the order in
    // which the mails were read.
    cdsMottagna.SetIndexFieldNames(QStringLiteral("EPOST"));
    DefineAnswerList(cdsFel, "cdsFel", true);
}

TEpostCenter::~TEpostCenter() = default;

// Loads the GUID that marks this installation's mails, creating and saving one when none is
// stored. It is written into each outgoing approval mail and searched for in each answer, so a new
// value would make answers to mails already sent look foreign.
void TEpostCenter::Uppdatera()
{
    CompanyGuid = Setting(m_data, "companyguid").trimmed();
    if (CompanyGuid.isEmpty()) {
        CompanyGuid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        m_data.SaveUserDefault(QString(), kEpost, QStringLiteral("companyguid"), CompanyGuid);
    }
}

// Closing first makes the open fetch the rows again instead of keeping the old ones.
void TEpostCenter::FillSparning()
{
    cdsSparning.Close();
    cdsSparning.Open();
}

// Rebuilds the list of mails to send. Each due invoice row passes four steps: swap the recipient
// for a current substitute, drop it if that substitute already has an unanswered mail, drop
// duplicates, and drop users who may not approve by mail. SkickaAlla works from the result.
void TEpostCenter::FillMeddelanden()
{
    cdsMeddelande.DisableControls();
    cdsMeddelande.EmptyDataSet();
    db::ClientDataSet cdsFakturor;
    cdsFakturor.setObjectName(QStringLiteral("cdsFakturor"));
    cdsFakturor.SetRemoteServer(&m_data.dspcNorvika);
    cdsFakturor.SetProviderName(QStringLiteral("dspEpostFakturor"));
    try {
        cdsFakturor.Open();
        // One point in time is used for the whole run, so the substitutes of all rows are judged
        // at the same moment.
        const QDateTime now = m_data.Now();
        for (cdsFakturor.First(); !cdsFakturor.Eof(); cdsFakturor.Next()) {
            auto f = [&](const char* n) -> db::Field& { return cdsFakturor.FieldByName(QString::fromLatin1(n)); };
            const int nr = f("SYSTEMNR").AsInteger();
            QString recipient = f("MOTTAGARE").AsString().trimmed();
            // BETWEEN includes both end points. When several substitutions overlap, the one that
            // started last is used.
            Sql vikarie(m_data, QStringLiteral("SELECT FIRST 1 vikarie FROM vikarie WHERE UPPER(ordinarie) = UPPER(:UserId)"
                                               " AND :Nu BETWEEN starttid AND sluttid ORDER BY starttid DESC"));
            vikarie.bind("UserId", recipient).bind("Nu", now).open();
            if (!vikarie.empty() && !vikarie.s(0).trimmed().isEmpty()) {
                recipient = vikarie.s(0).trimmed();
                // A substitute's mail row carries the substitute: while it is unanswered the
                // invoice is not due again for the substitute.
                Sql mailed(m_data, QStringLiteral("SELECT COUNT(*) FROM epost WHERE faktsystemnr = :Nr AND typ = 0"
                                                  " AND UPPER(userid) = UPPER(:UserId)"));
                mailed.bind("Nr", nr).bind("UserId", recipient).open();
                if (mailed.v(0).toInt() > 0)
                    continue;
            }
            // One mail per invoice and recipient, also when the recipient stands in for several.
            if (cdsMeddelande.Locate(QStringLiteral("SYSTEMNR;USERID"), QVariantList{nr, recipient}, db::LocateOption::CaseInsensitive))
                continue;
            Sql user(m_data, QStringLiteral("SELECT userid, epost, epostattest, aktiv FROM users WHERE UPPER(userid) = UPPER(:UserId)"));
            user.bind("UserId", recipient).open();
            // The user must exist, have approval by mail turned on and be active. This is tested
            // on the final recipient: if a substitute fails it, the row is dropped and does not go
            // back to the ordinary approver.
            if (user.empty() || !data::IsJa(user.s(2).trimmed()) || !data::IsJa(user.s(3).trimmed()))
                continue;
            cdsMeddelande.Append();
            auto m = [&](const char* n) -> db::Field& { return cdsMeddelande.FieldByName(QString::fromLatin1(n)); };
            m("SYSTEMNR").SetAsInteger(nr);
            m("LEVNAMN").SetAsString(f("NAMN").AsString().left(50));
            // The id is taken from the users row, so the list and later the epost row carry the
            // spelling stored there.
            m("USERID").SetAsString(user.s(0).trimmed());
            m("BELOPP").SetAsFloat(f("BELOPP").AsFloat());
            m("EPOST").SetAsString(user.s(1).trimmed().left(200));
            m("STATUS").SetAsString(f("STATUS").AsString().trimmed());
            m("antalattest1").SetAsInteger(f("ANTALATTEST1").AsInteger());
            m("antalattest2").SetAsInteger(f("ANTALATTEST2").AsInteger());
            cdsMeddelande.Post();
        }
    } catch (...) {
        // DisableControls has to be matched by EnableControls on the way out of an exception as
        // well, or windows bound to the list would stay frozen.
        cdsMeddelande.EnableControls();
        throw;
    }
    cdsMeddelande.First();
    cdsMeddelande.EnableControls();
}

// Gate for both sending and fetching: mailbox host, user and password and the SMTP host must all
// be set, even if just one direction is about to be used. An SMTP user is optional. isPOP3 is
// updated before the check, so it follows the setting even when this throws.
TEpostSettings TEpostCenter::InitEpost()
{
    TEpostSettings s = TEpostSettings::read(m_data);
    isPOP3 = s.isPOP3;
    if (s.store.host.isEmpty() || s.store.user.isEmpty() || s.store.password.isEmpty() || s.smtp.host.isEmpty())
        throw shared::EmyException(IncompleteText());
    return s;
}

// Returns the open connection if there is one and connects otherwise. While a connection is open
// the settings passed in are not looked at, so changed server settings count only after
// DisconnectSmtp. The reference is valid until then.
mail::SmtpConnection& TEpostCenter::smtpConnection(const TEpostSettings& settings, data::TWaitForm* wait)
{
    if (m_smtp)
        return *m_smtp;
    QString before;
    if (wait) {
        before = wait->lMeddelande ? wait->lMeddelande->text() : QString();
        wait->SetMeddelande(QStringLiteral("Ansluter till ") + settings.smtp.host);
    }
    auto connection = mail::mailEngine().smtp(settings.smtp, Trace, {});
    const mail::Status status = connection->connect();
    // The earlier text is put back before the status is examined, so the wait window is right also
    // when the connection fails.
    if (wait)
        wait->SetMeddelande(before);
    if (!status)
        throw shared::EmyException(status.message);
    // The member is set only after a successful connect. A failed attempt leaves it empty and the
    // next mail tries again.
    m_smtp = std::move(connection);
    return *m_smtp;
}

// Does nothing when no connection is open, so it can be called from clean-up code and after a
// failed send alike.
void TEpostCenter::DisconnectSmtp()
{
    if (m_smtp) {
        m_smtp->disconnect();
        m_smtp.reset();
    }
}

// Sends one invoice to one recipient and records it. All data is read and the message is complete
// before the connection is asked for, so a missing invoice or setting stops the call before
// anything is written or sent. Disconnect false keeps the connection for the next mail, which
// SkickaAlla relies on. Errors are thrown, apart from a refused recipient.
void TEpostCenter::SkickaEpost(int SystemNr, const QString& epost, const QString& UserId, bool Disconnect,
                               data::TWaitForm* AWaitForm)
{
    // Declared first and therefore destroyed last, after the unit of work further down has ended.
    // It runs on normal return and on exceptions, so the shared cdsEpost is never left open by
    // this method.
    struct Closer {
        TEpostCenter& c;
        bool disconnect;
        ~Closer()
        {
            c.m_data.cdsEpost.Close();
            if (disconnect)
                c.DisconnectSmtp();
        }
    } closer{*this, Disconnect};

    // The answer is credited through the user id in the epost row, so a mail without one could not
    // be tied to an approver.
    if (UserId.trimmed().isEmpty())
        throw shared::EmyException(QStringLiteral("UserId måste vara angivet"));
    // This GUID goes into the mail text, into the message input and into the epost row. All three
    // must carry the same value for readSentMail to find the row from an answer.
    const QString messageGuid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const TEpostSettings settings = InitEpost();
    if (CompanyGuid.isEmpty())
        Uppdatera();

    // The invoice head with the supplier.
    db::ClientDataSet cdsLevFaktura;
    cdsLevFaktura.setObjectName(QStringLiteral("cdsLevFaktura"));
    cdsLevFaktura.SetRemoteServer(&m_data.dspcNorvika);
    cdsLevFaktura.SetProviderName(QStringLiteral("dspLevFaktura"));
    cdsLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(SystemNr);
    cdsLevFaktura.Open();
    if (cdsLevFaktura.IsEmpty())
        throw shared::EmyException(QStringLiteral("Hittar inte faktura %1").arg(SystemNr));
    auto h = [&](const char* n) -> db::Field& { return cdsLevFaktura.FieldByName(QString::fromLatin1(n)); };
    mailtexts::InvoiceHead head;
    head.systemNr = SystemNr;
    head.levNr = h("LEVNR").AsString().trimmed();
    head.levNamn = h("NAMN").AsString();
    head.levFaktNr = h("LEVFAKTNR").AsString();
    head.refNr = h("REFNR").AsString();
    head.notis = h("NOTIS").AsString();
    head.valuta = h("VALUTA").AsString().trimmed();
    head.status = h("STATUS").AsString().trimmed();
    head.kredit = h("KREDIT").AsString().trimmed();
    head.belopp = h("BELOPP").AsFloat();
    head.moms = h("MOMS").AsFloat();
    // An invoice with no exchange rate counts as being in the home currency, rate 1. recordAnswer
    // uses the same default.
    head.valutakurs = h("VALUTAKURS").IsNull() ? 1.0 : h("VALUTAKURS").AsFloat();
    head.datum = h("DATUM").AsDate();
    head.dueDatum = h("DUEDATUM").AsDate();

    mailtexts::ApprovalMailInput in;
    in.head = head;
    in.body = mailtexts::replaceFields(settings.body, head);
    {
        Sql rows(m_data, QStringLiteral("SELECT konto, info, belopp, objekt1, objekt2 FROM levtransar WHERE fakturasystem = :Nr ORDER BY sysnr"));
        rows.bind("Nr", SystemNr).open();
        for (rows.ds.First(); !rows.ds.Eof(); rows.ds.Next())
            in.coding.append({rows.s(0).trimmed(), rows.s(1).trimmed(), rows.ds.Fields(2).AsFloat(), rows.s(3).trimmed(), rows.s(4).trimmed()});
    }
    {
        Sql notes(m_data, QStringLiteral("SELECT userid, tidpunkt, subject, body FROM noteringar WHERE fakturasys = :Nr ORDER BY tidpunkt DESC"));
        notes.bind("Nr", SystemNr).open();
        for (notes.ds.First(); !notes.ds.Eof(); notes.ds.Next())
            in.notes.append({notes.s(0).trimmed(), notes.ds.Fields(1).AsDate(), notes.s(2), notes.s(3)});
    }
    {
        // The left join keeps approvers who have no users row; they are listed by id with an empty
        // name.
        Sql level1(m_data, QStringLiteral("SELECT a.userid, u.namn FROM attest a LEFT JOIN users u ON UPPER(u.userid) = UPPER(a.userid)"
                                          " WHERE a.invoiceid = :Nr AND a.typ = 1 ORDER BY a.tidpunkt"));
        level1.bind("Nr", SystemNr).open();
        for (level1.ds.First(); !level1.ds.Eof(); level1.ds.Next())
            in.level1.append({level1.s(0).trimmed(), level1.s(1).trimmed()});
    }
    // ErpSystem may be null; the names of the two coding objects then stay at their defaults.
    if (m_data.ErpSystem) {
        in.objekt1Name = m_data.ErpSystem->Objekt1.Name;
        in.objekt2Name = m_data.ErpSystem->Objekt2.Name;
    }
    in.showRefNr = data::IsJa(m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("refnr;visible"), QStringLiteral("J")).trimmed());
    in.refNrCaption = m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("refnr;caption"), QStringLiteral("Ref Nr"));
    in.companyGuid = CompanyGuid;
    in.messageGuid = messageGuid;
    const QStringList lines = mailtexts::approvalMailLines(in);

    mailanswer::ApprovalMessageInput msg;
    msg.senderName = settings.namn;
    msg.senderAddress = settings.adress;
    msg.recipients = epost;
    msg.subject = mailtexts::replaceFields(settings.arende, head);
    msg.lines = lines;
    msg.messageGuid = messageGuid;
    {
        // bilder.id is compared as text, hence the number turned into a string and the TRIM
        // against padding. The order by page puts the attachments in reading order.
        Sql pages(m_data, QStringLiteral("SELECT sidor, pdf, jpeg FROM bilder WHERE TRIM(id) = :Id ORDER BY sida, systemnr"));
        pages.bind("Id", QString::number(SystemNr)).open();
        for (pages.ds.First(); !pages.ds.Eof(); pages.ds.Next())
            msg.pages.append({pages.ds.Fields(0).AsInteger(), pages.ds.Fields(1).AsBytes(), pages.ds.Fields(2).AsBytes()});
    }
    const mail::Message message = mailanswer::approvalMessage(msg);

    mail::SmtpConnection& smtp = smtpConnection(settings, AWaitForm);

    // The row first, applied; the mail; then the commit. A failed send leaves nothing behind.
    db::ClientDataSet& cdsEpost = m_data.cdsEpost;
    cdsEpost.Close();
    // Generated GUIDs are in braces, so this value matches no mail. The dataset opens empty, just
    // to give the columns for the new row.
    cdsEpost.Params().ParamByName(QStringLiteral("Guid")).SetAsString(QStringLiteral("XXX"));
    cdsEpost.Open();
    cdsEpost.Append();
    auto e = [&](const char* n) -> db::Field& { return cdsEpost.FieldByName(QString::fromLatin1(n)); };
    e("GUID").SetAsString(messageGuid.left(100));
    e("FAKTSYSTEMNR").SetAsInteger(SystemNr);
    e("SKICKAT").SetAsDateTime(m_data.Now());
    // Typ 0 means waiting for an answer. FillMeddelanden counts such rows, DeleteSparning removes
    // them and recordAnswer raises them to 1 or 2.
    e("TYP").SetAsInteger(0);
    e("USERID").SetAsString(UserId.trimmed().left(16));
    e("EPOST").SetAsString(epost.left(100));
    e("BODY").SetAsString(lines.join(QStringLiteral("\r\n")));
    e("SUBJECT").SetAsString(msg.subject.left(200));
    // The state at sending is kept because it decides which level the answer approves: psReceived
    // leads to level 1, anything else to level 2, even if the invoice has moved on by the time the
    // answer arrives.
    e("STATUS").SetAsString(head.status);
    e("EPOSTTYP").SetAsInteger(0);
    // Answers are matched against the Message-ID the mail went out with, whatever the sender
    // address is set to when they arrive.
    e("MESSAGEID").SetAsString(QString::fromLatin1(message.messageId));
    cdsEpost.Post();

    server::UnitOfWork work(m_data.sqlcDataSnap.methods());
    work.apply(cdsEpost, QStringLiteral("e-postloggen"));
    // Three outcomes follow: success and a refused recipient both go on to the commit, while any
    // other failure undoes the row and throws.
    const mail::Status sent = smtp.send(message);
    if (sent.kind == mail::ErrorKind::RecipientRefused) {
        // The server's answer is shown; the other recipients got the mail, so it is recorded.
        data::ShowErrorMsg(sent.message);
    } else if (!sent) {
        work.rollback();
        // The connection may be in any state after a failure: the next mail starts a new one.
        DisconnectSmtp();
        throw shared::EmyException(sent.message);
    }
    work.commit();
}

// Sends the whole list over one connection and returns how many mails went out. An empty list and
// a "no" to the question both give 0. If one mail fails, the exception ends the run; those already
// sent stay recorded, since each is committed by itself.
int TEpostCenter::SkickaAlla(data::TWaitForm* AWaitForm, bool askFirst)
{
    if (cdsMeddelande.IsEmpty())
        return 0;
    if (askFirst && shared::MessageDlg(QStringLiteral("Skicka fakturorna i listan?"), shared::mtConfirmation,
                                       {shared::mbYes, shared::mbNo}, 0) != shared::mrYes)
        return 0;
    int sent = 0;
    // The mails are sent with Disconnect false, so the connection is closed here, once, whether
    // the loop ends, is cancelled or throws.
    struct End {
        TEpostCenter& c;
        ~End() { c.DisconnectSmtp(); }
    } end{*this};
    if (AWaitForm) {
        AWaitForm->SetMeddelande(QStringLiteral("Skickar e-post"));
        AWaitForm->bAvbryt->setVisible(true);
        AWaitForm->SetMax(cdsMeddelande.RecordCount());
    }
    // The rows to send, taken before sending: the list is refilled afterwards.
    struct Row {
        int nr;
        QString epost;
        QString user;
    };
    QList<Row> rows;
    for (cdsMeddelande.First(); !cdsMeddelande.Eof(); cdsMeddelande.Next())
        rows.append({cdsMeddelande.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(),
                     cdsMeddelande.FieldByName(QStringLiteral("EPOST")).AsString(),
                     cdsMeddelande.FieldByName(QStringLiteral("USERID")).AsString()});
    for (const Row& row : rows) {
        SkickaEpost(row.nr, row.epost, row.user, false, AWaitForm);
        ++sent;
        if (AWaitForm) {
            // Cancelling is looked at between mails only, so a mail is never broken off halfway.
            // With three mails and a cancel during the second, two are sent and 2 is returned.
            AWaitForm->StepIt();
            if (AWaitForm->Avbryt) {
                if (shared::MessageDlg(QStringLiteral("Avbryt sändningen av e-post?"), shared::mtConfirmation,
                                       {shared::mbYes, shared::mbNo}, 0) == shared::mrYes)
                    break;
                // Answering "no" clears the flag; otherwise the question would come back after
                // each following mail.
                AWaitForm->Avbryt = false;
            }
        }
    }
    return sent;
}

// Takes back the record of an unanswered approval mail so that it no longer counts as outstanding.
// Answered mails have typ 1 or 2 and are kept. An answer that arrives later finds no row in
// readSentMail.
void TEpostCenter::DeleteSparning(int SystemNr, const QString& UserId)
{
    server::UnitOfWork work(m_data.sqlcDataSnap.methods());
    Sql del(m_data, QStringLiteral("DELETE FROM epost WHERE faktsystemnr = :Nr AND typ = 0 AND eposttyp = 0"
                                   " AND UPPER(userid) = UPPER(:UserId)"));
    del.bind("Nr", SystemNr).bind("UserId", UserId.trimmed()).exec();
    work.commit();
}

// Keeps a raw copy of a fetched mail. It is an extra: a folder or file that cannot be written
// raises no error, and the answer is processed all the same.
void TEpostCenter::saveMailFile(const QString& folder, const QString& sender, int number, const QByteArray& raw) const
{
    const QDir dir(folder);
    const QString path = dir.filePath(MailFileName(sender, number));
    // The name is a base name: the file is inside the folder whatever the sender wrote.
    if (QFileInfo(path).absolutePath() != QFileInfo(dir.absolutePath() + QStringLiteral("/x")).absolutePath())
        return;
    QFile::remove(path);
    // QSaveFile writes to a temporary file and puts it in place at commit, so an interrupted write
    // leaves no half mail under the final name.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(raw);
        file.commit();
    }
}

// Goes through the mailbox once and returns false if the user stopped it. Each mail is fetched,
// optionally saved, parsed, recorded and only then removed from the server, so an answer stays in
// the mailbox until its outcome is settled. Connection errors are thrown; mails that cannot be
// used end up as rows in cdsFel.
bool TEpostCenter::Hamta(data::TWaitForm* AWaitForm)
{
    // An answer records an approval in the name of the approver it came from, which only an
    // administrator's session may do (the database allows it no one else).
    const data::TUserInformation& info = m_data.UserInformation;
    if (!info.Authorised.Administrator && !fb::isSysDba(info.UserId))
        throw shared::EmyException(QStringLiteral("Bara en administratör kan hämta svaren på attestmejlen."));
    for (db::ClientDataSet* list : {&cdsMottagna, &cdsFel}) {
        list->DisableControls();
        list->EmptyDataSet();
    }
    // Turns display updates back on for both lists on every way out, including the many throws
    // below.
    struct Thaw {
        TEpostCenter& c;
        ~Thaw()
        {
            c.cdsMottagna.EnableControls();
            c.cdsFel.EnableControls();
        }
    } thaw{*this};

    const TEpostSettings settings = InitEpost();
    if (CompanyGuid.isEmpty())
        Uppdatera();
    if (AWaitForm)
        AWaitForm->SetMeddelande(QStringLiteral("Ansluter till ") + settings.store.host);
    auto store = mail::mailEngine().store(settings.isPOP3 ? mail::Protocol::Pop3 : mail::Protocol::Imap, settings.store,
                                          Trace, {});
    mail::Status status = store->connect();
    if (!status)
        throw shared::EmyException(status.message);
    // Declared after the connect succeeded, so it closes only a connection that was really opened.
    struct Disconnect {
        mail::StoreConnection& s;
        ~Disconnect() { s.disconnect(); }
    } disconnect{*store};
    int count = 0;
    if (!(status = store->count(count)))
        throw shared::EmyException(status.message);

    // Saving the raw mails is optional: with no installation file or an empty folder setting,
    // saveMailFile is not called at all.
    QString folder;
    if (auto ini = platform::installationIni())
        folder = ini->value(QStringLiteral("system/emailfolder")).toString().trimmed();
    if (!folder.isEmpty())
        QDir().mkpath(folder);

    if (AWaitForm) {
        AWaitForm->SetMeddelande(QStringLiteral("Hämtar meddelande"));
        AWaitForm->bAvbryt->setVisible(true);
        AWaitForm->SetMax(count);
    }
    bool stopped = false;
    // Mail numbers start at 1, as in POP3 and IMAP. The count is taken once, so mails that arrive
    // during the run wait for the next one.
    for (int i = 1; i <= count; ++i) {
        if (AWaitForm)
            AWaitForm->StepIt();
        QByteArray raw;
        if (!(status = store->fetch(i, raw)))
            throw shared::EmyException(status.message);
        mail::Message answer;
        const mail::Status parsed = mail::mailEngine().parse(raw, answer);
        const QString sender = answer.from.isEmpty() ? QString() : answer.from.first().address.trimmed();
        if (!folder.isEmpty())
            saveMailFile(folder, sender, i, raw);
        const QString header = HeaderText(raw);
        const QString bodyText = mailtexts::answerBodyText(answer.plainText, answer.htmlText);
        const QString displayText = mailtexts::answerDisplayText(bodyText, answer.htmlText);
        // Stays false for a mail that cannot be parsed, which is therefore listed and left on the
        // server.
        bool remove = false;
        if (!parsed) {
            cdsFel.Append();
            cdsFel.FieldByName(QStringLiteral("LYCKAD")).SetAsInteger(0);
            cdsFel.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Ogiltigt formaterat"));
            cdsFel.FieldByName(QStringLiteral("HEADER")).SetAsString(header);
            cdsFel.Post();
        } else {
            recordAnswer(answer, header, bodyText, displayText, i, remove);
        }
        // Must come after recordAnswer, which has committed an accepted approval by then. In the
        // other order a database error could lose the answer.
        if (remove && !(status = store->remove(i)))
            throw shared::EmyException(status.message);
        if (AWaitForm && AWaitForm->Avbryt) {
            if (shared::MessageDlg(QStringLiteral("Avrbyt hämtningen av meddelanden?"), shared::mtConfirmation,
                                   {shared::mbYes, shared::mbNo}, 0) == shared::mrYes) {
                stopped = true;
                break;
            }
        }
    }
    // In IMAP, removing only marks a mail as deleted and expunge carries it out. It also runs
    // after a cancel, so the mails already handled do go. POP3 has no such command and deletes
    // when the session is ended.
    if (!settings.isPOP3 && !(status = store->expunge()))
        throw shared::EmyException(status.message);
    cdsMottagna.First();
    cdsFel.First();
    return !stopped;
}

// Looks up the mail a GUID belongs to. An unknown GUID comes back with found false and the GUID
// filled in, so that the refusal can still show it.
mailanswer::SentMail TEpostCenter::readSentMail(const QString& guid)
{
    mailanswer::SentMail sent;
    // Cut to 100 characters just as SkickaEpost did when storing it, so both sides compare the
    // same text.
    sent.guid = guid.left(100);
    Sql row(m_data, QStringLiteral("SELECT typ, faktsystemnr, userid, epost, status, messageid FROM epost WHERE guid = :Guid"));
    row.bind("Guid", sent.guid).open();
    sent.found = !row.empty();
    if (!sent.found)
        return sent;
    sent.typ = row.v(0).toInt();
    sent.invoice = row.v(1).toInt();
    sent.userId = row.s(2).trimmed();
    sent.epost = row.s(3);
    sent.statusAtSending = row.s(4).trimmed();
    sent.messageId = row.s(5).trimmed().toLatin1();
    // A mail sent before the Message-ID was stored went out with the one made from its GUID and
    // the sender address of that time, which is taken to be today's.
    if (sent.messageId.isEmpty())
        sent.messageId = mailanswer::messageIdForGuid(sent.guid, TEpostSettings::read(m_data).adress);
    return sent;
}

// Decides what one answer leads to. A row in cdsFel is begun at once and posted on each refusal,
// with as much filled in as was known by then; on acceptance it is cancelled and a row in
// cdsMottagna takes its place. deleteFromServer tells Hamta whether the mail may be removed.
void TEpostCenter::recordAnswer(const mail::Message& answer, const QString& header, const QString& bodyText,
                                const QString& displayText, int mailNo, bool& deleteFromServer)
{
    (void)mailNo;
    deleteFromServer = false;
    // A sender that cannot be read for certain is shown as written.
    const QString sender = !answer.fromProblem.isEmpty() ? answer.fromText
        : answer.from.isEmpty()                          ? QString()
                                                         : answer.from.first().address.trimmed();
    auto fill = [&](db::ClientDataSet& ds, int lyckad) {
        auto f = [&](const char* n) -> db::Field& { return ds.FieldByName(QString::fromLatin1(n)); };
        f("LYCKAD").SetAsInteger(lyckad);
        f("EPOST").SetAsString(sender.left(100));
        f("HEADER").SetAsString(header);
        f("BODY").SetAsString(bodyText);
        f("visabody").SetAsString(displayText);
        f("Subject").SetAsString(answer.subject.left(200));
    };
    cdsFel.Append();
    fill(cdsFel, 0);

    mailanswer::AnswerFacts facts;
    facts.answer = answer;
    // The quoted text of our own mail carries two kinds of GUID: the company's, which shows the
    // answer belongs to this installation, and the message's, which points to the epost row.
    facts.guids = mailtexts::findGuids(bodyText, CompanyGuid);
    const mailtexts::FoundGuids& guids = facts.guids;
    if (!guids.companyFound) {
        // Not ours (or not an answer at all): listed, and left in the mailbox.
        cdsFel.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Ogiltigt formaterat"));
        cdsFel.Post();
        return;
    }
    deleteFromServer = true;
    // Ours, but without any message GUID to look up: listed without a reason and removed. If the
    // text was too large or the sender doubtful, the code goes on instead, so that the verdict can
    // give that as the reason.
    if (guids.messageGuids.isEmpty() && !guids.tooLarge && answer.fromProblem.isEmpty()) {
        cdsFel.Post();
        return;
    }

    // The mails the answer quotes, and among them the one it answers.
    QList<mailanswer::SentMail> quoted;
    for (const QString& guid : guids.messageGuids)
        quoted << readSentMail(guid);
    const int answered = mailanswer::answeredMail(quoted, answer);
    // A reference into facts, so the assignments below also fill what the verdict reads.
    mailanswer::SentMail& sent = facts.sent;
    if (answered >= 0)
        sent = quoted.at(answered);
    else if (!quoted.isEmpty())
        sent = quoted.first(); // answers none of them: refused below for the first one's reason
    cdsFel.FieldByName(QStringLiteral("GUID")).SetAsString(sent.guid.left(100));
    if (sent.found) {
        cdsFel.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(sent.invoice);
        cdsFel.FieldByName(QStringLiteral("USERID")).SetAsString(sent.userId.left(16));
    }
    // Level 1 uses attest typ 1 for done and 1001 for pending rows, level 2 uses 2 and 1002. The
    // level comes from the state stored at sending, not from the invoice's present state.
    const int level = Same(sent.statusAtSending, QStringLiteral("psReceived")) ? 1 : 2;
    QString levNamn;
    double belopp = 0, moms = 0, kurs = 1;
    bool kredit = false;
    if (sent.found) {
        Sql inv(m_data, QStringLiteral("SELECT l.namn, lf.status, lf.belopp, lf.moms, lf.valutakurs, lf.kredit FROM levfakturor lf"
                                       " LEFT JOIN leverantorer l ON l.levnr = lf.id WHERE lf.systemnr = :Nr"));
        inv.bind("Nr", sent.invoice).open();
        if (!inv.empty()) {
            levNamn = inv.s(0);
            // Going through the enumeration and back gives the state in its standard spelling,
            // which is what the later comparison with psVilande uses.
            facts.invoiceStateNow = data::PictureStatusName(data::PictureStatusFromName(inv.s(1)));
            belopp = inv.ds.Fields(2).AsFloat();
            moms = inv.ds.Fields(3).AsFloat();
            kurs = inv.ds.Fields(4).IsNull() ? 1.0 : inv.ds.Fields(4).AsFloat();
            kredit = data::IsJa(inv.s(5).trimmed());
        } else {
            facts.invoiceStateNow = QStringLiteral("psUnkown");
        }
        Sql user(m_data, QStringLiteral("SELECT aktiv, epostattest, attestbelopp FROM users WHERE UPPER(userid) = UPPER(:U)"));
        user.bind("U", sent.userId).open();
        mailanswer::UserFacts& u = facts.user;
        u.known = !user.empty();
        if (u.known) {
            u.active = data::IsJa(user.s(0).trimmed());
            u.emailApproval = data::IsJa(user.s(1).trimmed());
            // Whether the user's approval limit covers the invoice is settled with the amount and
            // exchange rate read just now, not those of the time the mail was sent.
            u.limitCovers = data::TackerAttestRatt(user.ds.Fields(2).AsFloat(), belopp, kurs);
        }
        auto countRows = [&](int typ, const QString& userId) {
            Sql c(m_data, QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = :Nr AND typ = :Typ AND UPPER(userid) = UPPER(:U)"));
            c.bind("Nr", sent.invoice).bind("Typ", typ).bind("U", userId).open();
            return c.v(0).toInt();
        };
        u.hasDoneRow = countRows(level, sent.userId) > 0;
        u.holdsPending = countRows(1000 + level, sent.userId) > 0;
        // Substitution matters only if the user holds no pending row. The query then looks for a
        // pending row at this level whose owner the user stands in for at this moment.
        if (!u.holdsPending) {
            Sql v(m_data, QStringLiteral("SELECT FIRST 1 a.userid FROM attest a JOIN vikarie v ON UPPER(v.ordinarie) = UPPER(a.userid)"
                                         " WHERE a.invoiceid = :Nr AND a.typ = :Typ AND UPPER(v.vikarie) = UPPER(:U)"
                                         " AND :Nu BETWEEN v.starttid AND v.sluttid"));
            v.bind("Nr", sent.invoice).bind("Typ", 1000 + level).bind("U", sent.userId).bind("Nu", m_data.Now()).open();
            if (!v.empty())
                u.substituteFor = v.s(0).trimmed();
        }
    }

    // All facts are gathered before this call, and nothing has been written to the database so
    // far, so a refusal has nothing to undo.
    const mailanswer::Verdict verdict = mailanswer::verdict(facts);
    if (!verdict.accepted) {
        deleteFromServer = !verdict.keepInMailbox;
        cdsFel.FieldByName(QStringLiteral("NAMN")).SetAsString(verdict.reason.left(50));
        cdsFel.Post();
        return;
    }

    // Accepted: the mail row, the approval rows and the invoice's state as one unit.
    const QDateTime now = m_data.Now();
    {
        server::UnitOfWork work(m_data.sqlcDataSnap.methods());
        db::ClientDataSet cdsAttest;
        cdsAttest.setObjectName(QStringLiteral("cdsAttest"));
        cdsAttest.SetRemoteServer(&m_data.dspcNorvika);
        cdsAttest.SetProviderName(QStringLiteral("dspAttest"));
        cdsAttest.Params().ParamByName(QStringLiteral("InvoiceId")).SetAsInteger(sent.invoice);
        cdsAttest.Open();
        // SaveAttest: the pending row goes (the user's, or that of whom they stand in for), the
        // done row is the user's, sealed by the one seal of approval rows.
        auto at = [&](const char* n) -> db::Field& { return cdsAttest.FieldByName(QString::fromLatin1(n)); };
        bool doneFound = false;
        // There is no Next after Delete because the dataset then stands on the following row; a
        // Next would skip it. Every pending row of the owner at this level goes.
        for (cdsAttest.First(); !cdsAttest.Eof();) {
            const int typ = at("TYP").AsInteger();
            const QString user = at("USERID").AsString();
            if (typ == 1000 + level && Same(user, verdict.pendingOwner)) {
                cdsAttest.Delete();
                continue;
            }
            if (typ == level && Same(user, verdict.creditedUser))
                doneFound = true;
            cdsAttest.Next();
        }
        // The loop ends past the last row, so the done row has to be located again. An existing
        // one is edited and given the new time, which keeps one done row per user and level.
        if (doneFound && cdsAttest.Locate(QStringLiteral("USERID;TYP"), QVariantList{verdict.creditedUser, level},
                                          db::LocateOption::CaseInsensitive))
            cdsAttest.Edit();
        else
            cdsAttest.Append();
        at("TYP").SetAsInteger(level);
        at("USERID").SetAsString(verdict.creditedUser);
        at("INVOICEID").SetAsInteger(sent.invoice);
        at("TIDPUNKT").SetAsDateTime(now);
        // Put on after all fields above are set and before Post: a field changed later would no
        // longer be what was sealed.
        invoice::SealAttestRow(cdsAttest);
        cdsAttest.Post();

        // Must follow the Post, since it derives the new state from the rows in cdsAttest,
        // including the pending row just removed and the done row just added.
        data::TPictureStatus ny = m_data.GetNyStatus(cdsAttest);
        if (level == 2) {
            // Checks that the coding adds up to the net amount. With belopp 1250 and moms 250 the
            // balance starts at -1000, and coding rows of 1000 in all bring it to 0. A credit
            // invoice turns the sign, so it starts at 1000 and needs rows of -1000.
            double balance = R2(-belopp) + R2(moms);
            if (kredit)
                balance = -balance;
            Sql rows(m_data, QStringLiteral("SELECT belopp FROM levtransar WHERE fakturasystem = :Nr"));
            rows.bind("Nr", sent.invoice).open();
            for (rows.ds.First(); !rows.ds.Eof(); rows.ds.Next())
                balance += R2(rows.ds.Fields(0).AsFloat());
            // When the approvals give psAttest, a zero balance lifts the invoice to psReady and
            // any difference leaves it in psAttest. Every other result at level 2 becomes
            // psGodkand.
            if (ny == data::psAttest)
                ny = R2(balance) != 0 ? data::psAttest : data::psReady;
            else
                ny = data::psGodkand;
        }
        // Removes this user's earlier answered mails for the same invoice and level, so that the
        // one answered now is the only one left.
        Sql earlier(m_data, QStringLiteral("DELETE FROM epost WHERE faktsystemnr = :Nr AND typ = :Typ AND UPPER(userid) = UPPER(:U)"
                                           " AND guid <> :Guid"));
        earlier.bind("Nr", sent.invoice).bind("Typ", level).bind("U", sent.userId).bind("Guid", sent.guid.left(100)).exec();
        // The condition typ = 0 means that only a mail still waiting is marked as answered; a row
        // answered before keeps its time and text. The body stored is the display text, not the
        // text searched for GUIDs.
        Sql mailRow(m_data, QStringLiteral("UPDATE epost SET typ = :Typ, mottaget = :Nu, subject = :Subject, body = :Body,"
                                           " header = :Header WHERE guid = :Guid AND typ = 0"));
        mailRow.bind("Typ", level).bind("Nu", now).bind("Subject", answer.subject.left(200)).bind("Body", displayText)
            .bind("Header", header).bind("Guid", sent.guid.left(100)).exec();
        // The approval rows first: the database lets the invoice's new state stand on them.
        work.apply(cdsAttest, QStringLiteral("attesterna"));
        // A dormant invoice keeps its state psVilande and is only marked through extrastatus; the
        // state worked out above is not used for it.
        if (Same(facts.invoiceStateNow, QStringLiteral("psVilande"))) {
            Sql dormant(m_data, QStringLiteral("UPDATE levfakturor SET extrastatus = 1 WHERE systemnr = :Nr"));
            dormant.bind("Nr", sent.invoice).exec();
        } else {
            Sql state(m_data, QStringLiteral("UPDATE levfakturor SET status = :Status WHERE systemnr = :Nr"));
            state.bind("Status", data::PictureStatusName(ny)).bind("Nr", sent.invoice).exec();
        }
        work.commit();
    }

    // Reached only after the commit, so an answer is listed as received just when its approval is
    // in the database. The failure row begun at the top is dropped.
    cdsFel.Cancel();
    cdsMottagna.Append();
    fill(cdsMottagna, 1);
    cdsMottagna.FieldByName(QStringLiteral("GUID")).SetAsString(sent.guid.left(100));
    cdsMottagna.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(sent.invoice);
    cdsMottagna.FieldByName(QStringLiteral("USERID")).SetAsString(sent.userId.left(16));
    cdsMottagna.FieldByName(QStringLiteral("NAMN")).SetAsString(levNamn.left(50));
    cdsMottagna.Post();
}

} // namespace norvika::epost
