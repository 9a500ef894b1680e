/*
 * Builds the texts of the approval and reminder mails and finds the GUIDs again in the answers.
 * Tables are laid out by column in lines of fixed width, which htmlFromLines then turns into HTML
 * that keeps the columns. approvalMailLines ends with the company GUID followed by the message
 * GUID, and findGuids relies on that order, so the two must be changed together. The functions
 * work on the strings and records passed in and touch neither database nor mailbox.
 */
#include "MailTexts.h"

#include "db/Format.h"

#include <cmath>

namespace mailtexts {

namespace {

const QString kStatusReceived = QStringLiteral("psReceived");

bool isReceived(const InvoiceHead& head)
{
    return head.status.compare(kStatusReceived, Qt::CaseInsensitive) == 0;
}

double round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Compares after rounding to two decimals: 1.004 counts as one, 1.006 becomes 1.01 and does not.
// The approval mail names the currency only when the rate is not one.
bool rateIsOne(double rate)
{
    return round2(rate) == 1.0;
}

// Splits at any kind of line break. CR LF must be replaced before the single CR, or each pair
// would give an extra empty line. An empty text gives one empty line.
QStringList linesOf(const QString& text)
{
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalised.split(QLatin1Char('\n'));
}

QString amount(double value)
{
    return db::formatFloat(QStringLiteral(",0.00"), value);
}

QString codingAmount(double value)
{
    return db::formatFloat(QStringLiteral("##,####,##0.00"), value);
}

QString replaceAll(QString text, const QString& placeholder, const QString& value)
{
    return text.replace(placeholder, value, Qt::CaseInsensitive);
}

} // namespace

FixedLine::FixedLine(int width, QChar fill)
    : m_text(width, fill)
{
}

// Writes text over the line from a column counted from 1; a lower column is taken as 1. Nothing is
// cut off: with width 10, at(9, "abcd") needs 12 characters, so two blanks are appended first.
// Later calls overwrite what earlier ones put in the same columns.
FixedLine& FixedLine::at(int column, const QString& text)
{
    const int start = qMax(column, 1) - 1;
    if (start + text.size() > m_text.size())
        m_text.append(QString(start + text.size() - m_text.size(), QLatin1Char(' ')));
    m_text.replace(start, text.size(), text);
    return *this;
}

// Right-aligns: a text of 6 characters ending at column 83 starts at column 78. If it is too long
// to fit before that column, it starts at column 1 and ends further right.
FixedLine& FixedLine::endingAt(int lastColumn, const QString& text)
{
    return at(lastColumn - int(text.size()) + 1, text);
}

FixedLine& FixedLine::centred(const QString& text)
{
    // Half to even: (120 - 13) / 2 = 53.5 gives 54, (120 - 25) / 2 = 47.5 gives 48.
    const double exact = (m_text.size() - text.size()) / 2.0;
    // The rounded number is used as a column counted from 1, so 54 leaves 53 blanks before the
    // text. A text wider than the line gives a negative number and starts at column 1.
    return at(int(std::nearbyint(exact)), text);
}

// Replaces the simple placeholders first, ignoring case, then the ones that carry their own two
// wordings. With "{@attest,attestera,kontrollera}" a received invoice gets "kontrollera" and any
// other status "attestera".
QString replaceFields(const QString& source, const InvoiceHead& head)
{
    QString text = source;
    text = replaceAll(text, QStringLiteral("{leverantörsnamn}"), head.levNamn.trimmed());
    text = replaceAll(text, QStringLiteral("{löpnr}"), QString::number(head.systemNr));
    text = replaceAll(text, QStringLiteral("{fakturadatum}"), db::dateToStr(head.datum).trimmed());
    text = replaceAll(text, QStringLiteral("{förfallodatum}"), db::dateToStr(head.dueDatum).trimmed());
    text = replaceAll(text, QStringLiteral("{fakturanr}"), head.levFaktNr.trimmed());
    text = replaceAll(text, QStringLiteral("{referensnr}"), head.refNr.trimmed());
    text = replaceAll(text, QStringLiteral("{attesttyp}"), isReceived(head) ? QStringLiteral("Godkänd") : QStringLiteral("Attest"));

    static const QString marker = QStringLiteral("{@attest");
    qsizetype from = 0;
    while ((from = text.indexOf(marker, from, Qt::CaseInsensitive)) >= 0) {
        const qsizetype close = text.indexOf(QLatin1Char('}'), from);
        if (close < 0)
            break; // nothing after it can close a placeholder
        const QStringList parts = text.mid(from + 1, close - from - 1).split(QLatin1Char(','));
        // The marker and two wordings make exactly three parts, so a wording cannot contain a
        // comma.
        if (parts.size() != 3) {
            from += marker.size(); // left as it stands; the scan goes on after it
            continue;
        }
        const QString value = isReceived(head) ? parts.at(2) : parts.at(1);
        text.replace(from, close - from + 1, value);
        // Goes on after the inserted wording, so text that came from a placeholder is not scanned
        // again.
        from += value.size();
    }
    return text;
}

// Lays out the mail from top to bottom: the introductory text, the invoice head, the coding table,
// the notes, the approvers and last the GUIDs. Sections without content are left out together with
// their headings.
QStringList approvalMailLines(const ApprovalMailInput& in)
{
    const InvoiceHead& h = in.head;
    const int w = kApprovalWidth;
    QStringList lines;
    if (!in.body.trimmed().isEmpty()) {
        lines += linesOf(in.body);
        lines << QString(w, QLatin1Char('-'));
    }
    const bool credit = h.kredit.compare(QLatin1String("J"), Qt::CaseInsensitive) == 0;
    lines << FixedLine(w).centred(credit ? QStringLiteral("K R E D I T F A K T U R A") : QStringLiteral("F A K T U R A")).text();
    lines << FixedLine(w)
                 .at(1, QStringLiteral("Leverantör: %1 %2").arg(h.levNr, h.levNamn))
                 .at(60, QStringLiteral("Fakturadatum:  ") + db::dateToStr(h.datum))
                 .text();
    lines << FixedLine(w).at(60, QStringLiteral("Förfallodatum: ") + db::dateToStr(h.dueDatum)).text();
    lines << FixedLine(w).at(1, QStringLiteral("Fakturanr: ") + h.levFaktNr).at(60, QStringLiteral("Löp Nr: %1").arg(h.systemNr)).text();
    lines << QString(w, QLatin1Char(' '));
    const bool one = rateIsOne(h.valutakurs);
    FixedLine amounts(w);
    amounts.at(1, one ? QStringLiteral("Belopp: %1     Moms: %2").arg(amount(h.belopp), amount(h.moms))
                      : QStringLiteral("Belopp (%1): %2     Moms: %3").arg(h.valuta, amount(h.belopp), amount(h.moms)));
    if (in.showRefNr)
        amounts.at(60, in.refNrCaption + QStringLiteral(": ") + h.refNr);
    lines << amounts.text();

    if (!in.coding.isEmpty()) {
        FixedLine head(w);
        head.at(1, QStringLiteral("Konto")).at(7, QStringLiteral("Info"));
        // Amounts and the two object columns are right-aligned at columns 83, 94 and 111, in the
        // heading and in the rows alike.
        head.endingAt(83, one ? QStringLiteral("Belopp") : QStringLiteral("Belopp (%1)").arg(h.valuta));
        head.endingAt(94, in.objekt1Name).endingAt(111, in.objekt2Name);
        lines << head.text() << QString(w, QLatin1Char('-'));
        for (const CodingRow& row : in.coding) {
            FixedLine line(w);
            line.at(1, row.konto).at(7, row.info);
            // An amount that rounds to 0.00, such as 0.004, leaves its column blank.
            if (round2(row.belopp) != 0.0)
                line.endingAt(83, codingAmount(row.belopp));
            line.endingAt(94, row.objekt1).endingAt(111, row.objekt2);
            lines << line.text();
        }
    }

    if (!in.notes.isEmpty() || !h.notis.trimmed().isEmpty()) {
        const QString dashes60(60, QLatin1Char('-'));
        lines << QStringLiteral(" ");
        lines << FixedLine(w, QLatin1Char('-')).at(55, QStringLiteral("Noteringar")).text();
        if (!h.notis.trimmed().isEmpty())
            lines << QStringLiteral(" *** N O T E R A ***") << dashes60 << linesOf(h.notis) << dashes60;
        for (const InvoiceNote& note : in.notes) {
            lines << QStringLiteral("  ") + note.userId + QStringLiteral(" - ") + note.date.toString(QStringLiteral("yyyy-MM-dd"))
                         + QLatin1Char(' ');
            lines << dashes60 << linesOf(note.subject) << linesOf(note.body) << dashes60;
        }
    }

    // Only an invoice with this status lists its approvers, and only those of level1.
    if (h.status.compare(QLatin1String("psGodkand"), Qt::CaseInsensitive) == 0) {
        lines << QString() << QString() << QStringLiteral("Godkänd av:");
        for (const Approval& a : in.level1)
            lines << a.userId.trimmed() + QLatin1Char('-') + a.name.trimmed();
    }

    lines << QString() << QString();
    lines << FixedLine(w, QLatin1Char('=')).at(47, QStringLiteral("ÄNDRA INGET UNDER STRECKET")).text();
    // The company GUID must come directly before the message GUID: findGuids looks for the company
    // first and takes the next text in braces as the message.
    lines << in.companyGuid << in.messageGuid;
    return lines;
}

QString htmlFromLines(const QStringList& lines)
{
    QString html = QStringLiteral("<body style='font-family:Courier'>\r\n");
    for (const QString& line : lines) {
        QString escaped = line.toHtmlEscaped(); // also '"': harmless in text, and safe
        // Must follow the escaping, which would otherwise turn the & of "&nbsp;" into "&amp;".
        // HTML shows a run of ordinary blanks as one, and the columns would be lost.
        escaped.replace(QLatin1Char(' '), QLatin1String("&nbsp;"));
        html += escaped + QStringLiteral("<BR>\r\n");
    }
    return html;
}

// The columns here must match those of reminderTableLine, which writes the rows below this
// heading.
QStringList reminderTableHead(bool withCurrency)
{
    const int w = kReminderWidth;
    FixedLine first(w);
    first.at(75, QStringLiteral("Faktura-")).at(88, QStringLiteral("Förfallo-"));
    FixedLine second(w);
    second.at(1, QStringLiteral("Löp Nr")).at(10, QStringLiteral("Leverantör")).at(50, QStringLiteral("Fakturanummer"));
    second.at(75, QStringLiteral("datum")).at(88, QStringLiteral("datum"));
    if (withCurrency)
        second.at(103, QStringLiteral("Valuta"));
    second.at(121, QStringLiteral("Total"));
    return {first.text(), second.text(), QString(w, QLatin1Char('-'))};
}

QString reminderTableLine(const ReminderRow& row, bool withCurrency)
{
    FixedLine line(kReminderWidth);
    line.at(1, QString::number(row.systemNr)).at(10, row.levNamn);
    // More than 23 characters are cut to 20 plus three dots. The number then ends at column 72 at
    // the latest, leaving two blanks before the date at 75.
    line.at(50, row.levFaktNr.size() > 23 ? row.levFaktNr.left(20) + QStringLiteral("...") : row.levFaktNr);
    line.at(75, db::dateToStr(row.datum)).at(88, db::dateToStr(row.dueDatum));
    if (withCurrency)
        line.at(103, row.valuta);
    if (round2(row.belopp) != 0.0)
        line.endingAt(kReminderWidth, codingAmount(row.belopp));
    return line.text();
}

// Removes every stretch from prefix to the next ">", ignoring case, and keeps the text around it:
// with "<a href", the text "x<a href=u>y" becomes "xy". The source is read once from left to right
// while kept collects the result. An empty prefix would match everywhere, so the source is
// returned as it is.
QString removeTags(const QString& prefix, const QString& source)
{
    if (prefix.isEmpty())
        return source;
    const qsizetype k = prefix.size();
    const QStringView text(source);
    QString kept;
    kept.reserve(source.size());
    // The length of the longest end of kept that, followed by text from pos, begins a prefix:
    // a removal may join the text around it into a tag that starts before it.
    const auto joined = [&](qsizetype pos) -> qsizetype {
        // Tries the longest overlap first. In "<a <a href>href>z" the first removal leaves "<a "
        // in kept with "href>z" to come; j = 3 matches, and the joined tag goes too, leaving "z".
        for (qsizetype j = qMin(k - 1, kept.size()); j > 0; --j) {
            if (pos + (k - j) > text.size())
                continue;
            if (QStringView(kept).right(j).compare(QStringView(prefix).left(j), Qt::CaseInsensitive) == 0
                && text.mid(pos, k - j).compare(QStringView(prefix).mid(j), Qt::CaseInsensitive) == 0)
                return j;
        }
        return 0;
    };
    qsizetype pos = 0;
    for (;;) {
        qsizetype start = pos; // where the next tag starts in text (or, for a joined one, its rest)
        qsizetype inKept = joined(pos);
        if (inKept == 0) {
            start = text.indexOf(prefix, pos, Qt::CaseInsensitive);
            if (start < 0)
                break;
        }
        // The search starts just after the prefix. For a joined tag, inKept of its characters are
        // already in kept, so that much less is skipped in text.
        const qsizetype close = text.indexOf(QLatin1Char('>'), start + k - inKept);
        if (close < 0)
            break; // a tag without its ">" is left as it stands, and the scan ends
        kept.append(text.mid(pos, start - pos));
        // Takes the beginning of a joined tag back out of kept. In that case start equals pos and
        // the append above added nothing; for an ordinary tag inKept is 0 and nothing is chopped.
        kept.chop(inKept);
        pos = close + 1;
    }
    kept.append(text.mid(pos));
    return kept;
}

// For showing an answer the HTML part wins; without one, the common HTML remains in the plain text
// are made readable.
QString answerDisplayText(const QString& bodyText, const QString& htmlText)
{
    if (!htmlText.isEmpty())
        return htmlText;
    QString text = bodyText;
    text.replace(QLatin1String("<br>"), QLatin1String("\r\n"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.remove(QLatin1String("<wbr>"), Qt::CaseInsensitive);
    return text;
}

// The opposite preference to answerDisplayText: the plain text is used unless it is blank.
QString answerBodyText(const QString& plainText, const QString& htmlText)
{
    return plainText.trimmed().isEmpty() ? htmlText : plainText;
}

// Returns the message GUIDs that follow the company GUID, in order of appearance and without
// duplicates. An answer may quote several mails, so every occurrence is tried up to
// kMaxQuotedGuids. companyFound can be true with an empty list, when no usable message GUID
// follows.
FoundGuids findGuids(const QString& bodyText, const QString& companyGuid)
{
    FoundGuids found;
    if (companyGuid.isEmpty())
        return found;
    // A "<wbr>" marks a possible line break and may stand in the middle of a GUID, which would
    // then not be found.
    const auto withoutWbr = [](QString text) { return text.remove(QLatin1String("<wbr>"), Qt::CaseInsensitive); };
    if (!withoutWbr(bodyText).contains(companyGuid, Qt::CaseInsensitive))
        return found;
    found.companyFound = true;
    // Tested after companyFound is set, so the caller can tell an oversized answer to this company
    // from a mail that isn't ours. The costlier tag removal is skipped.
    if (bodyText.size() > kMaxAnswerChars) {
        found.tooLarge = true;
        return found;
    }
    // Link tags go first, so that an address inserted by a mail program cannot stand between the
    // two GUIDs.
    const QString text = withoutWbr(removeTags(QStringLiteral("<https://"), removeTags(QStringLiteral("<a href"), bodyText)));
    for (qsizetype at = text.indexOf(companyGuid, 0, Qt::CaseInsensitive); at >= 0 && found.messageGuids.size() < kMaxQuotedGuids;
         at = text.indexOf(companyGuid, at + companyGuid.size(), Qt::CaseInsensitive)) {
        const qsizetype from = at + companyGuid.size() + 1;
        const qsizetype open = text.indexOf(QLatin1Char('{'), from);
        const qsizetype close = text.indexOf(QLatin1Char('}'), from);
        // Also covers a missing "}", as close is then -1. The loop moves on to the next company
        // GUID.
        if (open < 0 || close <= open)
            continue;
        const QString guid = text.mid(open, close - open + 1);
        // A GUID in braces has 38 characters, so short texts in braces are dropped. The company
        // GUID itself can be what comes next when the message GUID was deleted, and it is no
        // message.
        if (guid.size() > 30 && guid.compare(companyGuid, Qt::CaseInsensitive) != 0
            && !found.messageGuids.contains(guid, Qt::CaseInsensitive))
            found.messageGuids << guid;
    }
    return found;
}

} // namespace mailtexts
