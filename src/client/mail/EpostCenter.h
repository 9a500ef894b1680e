#pragma once

// The e-mail centre without its window: which approval mails are due, sending and recording
// them, taking in the answers, and the tracking list of mails still unanswered. TEpostCenterForm
// shows it; the coding frame's resend uses SkickaEpost alone.
//
// Every mail row is written in the order that keeps the books and the mailbox in step: the row
// is applied to the server before the mail leaves, committed once the server took the mail, and
// rolled back when it did not. An answer is recorded, committed, and only then deleted from the
// mailbox; mails that carry no GUID of this company stay where they are.

#include "AnswerCheck.h"

#include "mail/MailEngine.h"

#include "db/ClientDataSet.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace norvika::data {
class TvbnData;
class TWaitForm;
} // namespace norvika::data

namespace norvika::epost {

// The mail-server settings of group epost, read as the sending and fetching need them.
struct TEpostSettings {
    bool isPOP3 = true;
    mail::ServerSettings store;   // POP3 or IMAP4
    mail::ServerSettings smtp;
    QString namn;
    QString adress;
    QString arende;               // ärende
    QString body;

    static TEpostSettings read(data::TvbnData& data);
};

// A settings value that must be a port: the number, or 0 when it is 0 or no number (the mail
// engine then takes the protocol's standard port).
int PortSetting(const QString& value);

class TEpostCenter {
public:
    explicit TEpostCenter(data::TvbnData& data);
    ~TEpostCenter();
    TEpostCenter(const TEpostCenter&) = delete;
    TEpostCenter& operator=(const TEpostCenter&) = delete;

    data::TvbnData& Data() const { return m_data; }

    // ---- state
    QString CompanyGuid;
    bool isPOP3 = true;
    // Where the protocol traces go (the settings page's log pane, the diagnostic log); already
    // masked by the engine.
    mail::TraceSink Trace;

    // ---- lists
    db::ClientDataSet cdsMeddelande;   // "Skicka": the mails that are due
    db::ClientDataSet cdsSparning;     // "Spårning" (dspSparning)
    db::ClientDataSet cdsMottagna;     // "Uppdaterade"
    db::ClientDataSet cdsFel;          // "Felaktiga"

    // Makes sure the company has its GUID (created and stored company-wide on first use).
    void Uppdatera();
    // Fills cdsMeddelande: one row per due invoice and recipient.
    void FillMeddelanden();
    // Opens the tracking list again.
    void FillSparning();

    // Reads the settings into the clients; EmyException when they are incomplete.
    TEpostSettings InitEpost();

    // Composes, sends and records one approval mail (see the file comment).
    void SkickaEpost(int SystemNr, const QString& epost, const QString& UserId, bool Disconnect,
                     data::TWaitForm* AWaitForm);
    void SkickaEpost(int SystemNr, const QString& epost, const QString& UserId)
    {
        SkickaEpost(SystemNr, epost, UserId, true, nullptr);
    }
    // "Skicka": every row of cdsMeddelande after the user's yes; returns the number sent.
    // AWaitForm may be null (no progress, no cancel).
    int SkickaAlla(data::TWaitForm* AWaitForm, bool askFirst = true);
    void DisconnectSmtp();

    // "Hämta": fetches every mail of the mailbox, records the answers. Returns false when the
    // user stopped the run. AWaitForm may be null.
    bool Hamta(data::TWaitForm* AWaitForm);

    // Deletes the tracking row's unanswered mails of its invoice to its user and commits.
    void DeleteSparning(int SystemNr, const QString& UserId);

private:
    struct Recorded;
    // The mail row of a message GUID (found false when there is none).
    mailanswer::SentMail readSentMail(const QString& guid);
    void recordAnswer(const mail::Message& answer, const QString& header, const QString& bodyText,
                      const QString& displayText, int mailNo, bool& deleteFromServer);
    void saveMailFile(const QString& folder, const QString& sender, int number, const QByteArray& raw) const;
    mail::SmtpConnection& smtpConnection(const TEpostSettings& settings, data::TWaitForm* wait);

    data::TvbnData& m_data;
    std::unique_ptr<mail::SmtpConnection> m_smtp;
};

// The file a fetched mail is saved under: "<sender>_<number>.mail" with every character that
// cannot stand in a file name (path delimiters included) replaced, so it never leaves folder.
QString MailFileName(const QString& sender, int number);

} // namespace norvika::epost
