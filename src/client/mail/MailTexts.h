#pragma once

// The texts of approval and reminder mails and the reading of answers, as pure functions: the
// fixed-width line lists the approvers read in a monospaced font, the placeholders of the mail
// templates, the HTML form of a line list, and finding the two GUIDs in an answer.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace mailtexts {

// The approval mail's width and the reminder table's.
inline constexpr int kApprovalWidth = 120;
inline constexpr int kReminderWidth = 125;

// One line of fixed width, written at columns counted from 1. A text replaces as many characters
// as it is long; a text reaching past the width lengthens the line rather than being cut.
class FixedLine {
public:
    explicit FixedLine(int width, QChar fill = QLatin1Char(' '));
    FixedLine& at(int column, const QString& text);
    FixedLine& endingAt(int lastColumn, const QString& text);
    // Starts at (width - length) / 2, rounded half to even, as a column.
    FixedLine& centred(const QString& text);
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

struct InvoiceHead {
    int systemNr = 0;
    QString levNr;
    QString levNamn;
    QString levFaktNr;
    QString refNr;
    QString notis;
    QString valuta;
    QString status;      // the state's name ("psReceived")
    QString kredit;      // "J" for a credit note
    double belopp = 0;
    double moms = 0;
    double valutakurs = 1;
    QDate datum;
    QDate dueDatum;
};

struct CodingRow {
    QString konto;
    QString info;
    double belopp = 0;
    QString objekt1;
    QString objekt2;
};

struct InvoiceNote {
    QString userId;
    QDate date;
    QString subject;
    QString body;
};

struct Approval {
    QString userId;
    QString name;
};

struct ApprovalMailInput {
    QString body;                 // the body template after replacement
    InvoiceHead head;
    QList<CodingRow> coding;
    QList<InvoiceNote> notes;
    QList<Approval> level1;       // the invoice's level-1 approvals (shown when it is psGodkand)
    QString objekt1Name;          // the accounting system's names of the cost objects
    QString objekt2Name;
    bool showRefNr = true;        // config/refnr;visible
    QString refNrCaption = QStringLiteral("Ref Nr");
    QString companyGuid;
    QString messageGuid;
};

// The template placeholders replaced against the invoice head ({leverantörsnamn}, {löpnr},
// {fakturadatum}, {förfallodatum}, {fakturanr}, {referensnr}, {attesttyp}, "{@attest,A,B}"), any
// case, every occurrence. A "{@attest" that does not end in "}" or does not split into three parts
// is left as it stands and the scan goes on after it.
QString replaceFields(const QString& text, const InvoiceHead& head);

// The plain text of the approval mail, one entry a line; the last two lines are the company GUID
// and the message GUID.
QStringList approvalMailLines(const ApprovalMailInput& input);

// The HTML part of a line list: a monospaced body, each line with "&", "<" and ">" escaped and
// then every space made "&nbsp;", followed by "<BR>".
QString htmlFromLines(const QStringList& lines);

// The reminder table: the two head lines and the dashed line, then one line per invoice.
struct ReminderRow {
    int systemNr = 0;
    QString levNamn;
    QString levFaktNr;
    QDate datum;
    QDate dueDatum;
    QString valuta;
    double belopp = 0;
};
QStringList reminderTableHead(bool withCurrency);
QString reminderTableLine(const ReminderRow& row, bool withCurrency);

// Removes every tag starting with prefix (any case) up to and including the next ">", as if
// removing the first one again and again until none is left (a removal may join the text around
// it into a new tag), in one pass over the text. A prefix without a ">" after it is left as it
// stands, and the scan ends there.
QString removeTags(const QString& prefix, const QString& text);

// The display text of an answer: the HTML text when there is one, else the body text with "<br>"
// as CR LF, "&nbsp;" as a space and "<wbr>" (any case) removed.
QString answerDisplayText(const QString& bodyText, const QString& htmlText);

// The text searched for the GUIDs: the plain text, or the HTML text when the plain text is blank.
QString answerBodyText(const QString& plainText, const QString& htmlText);

// The longest body text read as an answer. An answer quotes one approval mail of a few pages;
// a longer text that carries the company GUID is refused unread.
inline constexpr qsizetype kMaxAnswerChars = 1000 * 1000;
// The most message GUIDs of one answer that are looked up.
inline constexpr int kMaxQuotedGuids = 20;

struct FoundGuids {
    bool companyFound = false;
    bool tooLarge = false;     // the company GUID is there but the text is longer than kMaxAnswerChars
    // The "{...}" after each occurrence of the company GUID, in order, each once, at most
    // kMaxQuotedGuids; only those of more than 30 characters. An answer quotes the mail it
    // answers and may quote others above or below it.
    QStringList messageGuids;
};

// Finds the company GUID in an answer's body text and after each occurrence of it the message
// GUID: the text from the first "{" to the first "}". The company GUID is looked for first, in
// the text with "<wbr>" removed, so that a stranger's mail costs one pass; only an answer within
// the size limit then has the link tags a mail program wrapped around quoted text ("<a href",
// "<https://") and "<wbr>" removed before the message GUIDs are read.
FoundGuids findGuids(const QString& bodyText, const QString& companyGuid);

} // namespace mailtexts
