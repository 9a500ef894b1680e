/*
 * Turns an XML document into bytes and back, and converts the text of its nodes and attributes to
 * and from dates, numbers, booleans and memo texts. The load methods all end in the template load,
 * which asks for a refusal before anything is parsed; the save methods all take their bytes from
 * SaveToBytes, which picks the encoding and rewrites the declaration to match. Reading a value
 * takes two steps: GetNodeText or GetAttributeText fetches the text, then an IsoTo function parses
 * it. NodeAutoCreate decides whether looking up a missing element creates it.
 */
#include "vbDocument.h"

#include "core/OutsideXml.h"
#include "db/Field.h"

#include "vbFunc.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTime>

#include <cmath>
#include <stdexcept>

namespace shared {

namespace {

const QString kEncoding = QStringLiteral("ISO-8859-1");
const QString kUnicodeEncoding = QStringLiteral("UTF-8");

// Looks at UTF-16 units, not whole characters; that is enough, since both halves of a surrogate
// pair lie above 0xFF.
bool beyondLatin1(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return true;
    return false;
}

// True when a comment, CDATA section or processing instruction holds a character beyond
// ISO-8859-1: a character reference means the character only in text and attribute values, so
// such a document cannot be written as ISO-8859-1 without changing it.
bool needsUnicode(const QDomNode& parent)
{
    for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // For a processing instruction, nodeValue is its data. Ordinary text nodes are passed over
        // on purpose: their characters can be written as references.
        if (node.isComment() || node.isCDATASection() || node.isProcessingInstruction()) {
            if (beyondLatin1(node.nodeValue()))
                return true;
        } else if (node.hasChildNodes() && needsUnicode(node)) {
            return true;
        }
    }
    return false;
}

// ISO-8859-1 bytes of the serialised document; a character beyond it becomes a character
// reference, which every XML reader turns back into the character.
QByteArray toLatin1WithReferences(const QString& xml)
{
    QByteArray bytes;
    bytes.reserve(xml.size());
    for (qsizetype i = 0; i < xml.size(); ++i) {
        const char16_t c = xml.at(i).unicode();
        if (c <= 0xFF) {
            bytes.append(static_cast<char>(c));
            continue;
        }
        // A character outside the basic plane takes two units and must become one reference: D83D
        // DE00 gives "&#x1F600;", while the single unit 20AC gives "&#x20AC;". The ++i in the call
        // below consumes the second half.
        char32_t codePoint = c;
        if (QChar::isHighSurrogate(c) && i + 1 < xml.size() && QChar::isLowSurrogate(xml.at(i + 1).unicode()))
            codePoint = QChar::surrogateToUcs4(c, xml.at(++i).unicode());
        bytes.append("&#x").append(QByteArray::number(static_cast<uint>(codePoint), 16).toUpper()).append(';');
    }
    return bytes;
}

// Only the error message uses whole, so that the user sees the complete value and not just the
// failing part.
QTime timeOf(const QString& hours, const QString& minutes, const QString& seconds, const QString& whole)
{
    bool okH = false, okM = false, okS = false;
    const QTime t(hours.toInt(&okH), minutes.toInt(&okM), seconds.toInt(&okS));
    // The ok flags are needed besides isValid: toInt gives 0 on failure, so "ab:10:00" would
    // otherwise pass as 00:10:00. Seconds with a fraction or a zone suffix fail here too, as they
    // are not whole numbers.
    if (!okH || !okM || !okS || !t.isValid())
        throw EmyException(QStringLiteral("Ogiltig tid i \"%1\" (ska skrivas tt:mm:ss).").arg(whole));
    return t;
}

} // namespace

// Content is QByteArray or QString. With bytes the parser works out the encoding itself, from the
// declaration among other things; a QString is already decoded. The refusal must be asked for
// before setContent, because entities are expanded during parsing.
template <typename Content>
void TvbXMLDocument::load(const Content& content, const QString& name)
{
    // Every document may come from outside (files of other programs, blobs written by anyone
    // with access to the database): none is expanded without bounds.
    const QString refusal = platform::OutsideXmlRefusal(content, name.isEmpty() ? QStringLiteral("XML-dokumentet") : name);
    if (!refusal.isEmpty())
        throw EmyException(refusal);
    QString error;
    int line = 0;
    int column = 0;
    if (!setContent(content, &error, &line, &column))
        throw EmyException(QStringLiteral("XML-dokumentet kan inte läsas: %1 (rad %2, kolumn %3).")
                               .arg(error).arg(line).arg(column));
}

void TvbXMLDocument::LoadFromBytes(const QByteArray& bytes)
{
    load(bytes, QString());
}

void TvbXMLDocument::LoadFromXML(const QString& text)
{
    load(text, QString());
}

// Reads from the stream's current position to its end, so the caller must have positioned it at
// the start of the document.
void TvbXMLDocument::LoadFromStream(QIODevice& stream)
{
    LoadFromBytes(stream.readAll());
}

void TvbXMLDocument::LoadFromFile(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EmyException(QStringLiteral("Filen \"%1\" kan inte öppnas: %2").arg(AFileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // load makes this check again, but knows only a general name for the document; asking here
    // first lets the message name the file.
    const QString refusal = platform::OutsideXmlRefusal(bytes, QStringLiteral("Filen %1").arg(AFileName));
    if (!refusal.isEmpty())
        throw EmyException(refusal);
    try {
        LoadFromBytes(bytes);
    } catch (const EmyException& e) {
        // Parse errors from load give row and column but no file, so the file name is added here.
        throw EmyException(QStringLiteral("%1\nFil: %2").arg(e.message(), AFileName));
    }
}

// Stores bytes rather than text, so that the encoding named in the declaration stays true of what
// the field holds.
void TvbXMLDocument::SaveToField(db::Field& field)
{
    field.SetAsBytes(SaveToBytes());
}

void TvbXMLDocument::LoadFromField(const db::Field& field)
{
    LoadFromBytes(field.AsBytes());
}

// Changes the document itself: an existing declaration is replaced by a new one, so repeated saves
// never pile up two.
QByteArray TvbXMLDocument::SaveToBytes()
{
    QDomNode first = firstChild();
    if (first.isProcessingInstruction() && first.toProcessingInstruction().target() == QLatin1String("xml")) {
        removeChild(first);
        first = firstChild();
    }
    // Must be settled before the declaration is created, since the answer decides both the
    // encoding it names and the conversion at the end.
    const bool unicode = needsUnicode(*this);
    QDomProcessingInstruction declaration = createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"%1\"").arg(unicode ? kUnicodeEncoding : kEncoding));
    insertBefore(declaration, first);
    const QString xml = toString(2);
    return unicode ? xml.toUtf8() : toLatin1WithReferences(xml);
}

void TvbXMLDocument::mySaveToStream(QIODevice& Stream)
{
    const QByteArray bytes = SaveToBytes();
    if (Stream.write(bytes) != bytes.size())
        throw EmyException(QStringLiteral("XML-dokumentet kunde inte skrivas: %1").arg(Stream.errorString()));
}

void TvbXMLDocument::SaveToFile(const QString& AFileName)
{
    const QByteArray bytes = SaveToBytes();
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure on
    // the way leaves an earlier file untouched.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EmyException(QStringLiteral("Filen \"%1\" kunde inte sparas: %2").arg(AFileName, file.errorString()));
}

// The parent is passed by value, but a QDomNode is only a handle to shared data, so appending to
// the copy changes the document. Without NodeAutoCreate a missing child comes back as a null
// element.
QDomElement TvbXMLDocument::ChildNode(QDomNode parent, const QString& name)
{
    if (parent.isNull())
        return {};
    QDomElement child = parent.firstChildElement(name);
    if (child.isNull() && NodeAutoCreate) {
        child = createElement(name);
        parent.appendChild(child);
    }
    return child;
}

// The name is used only when a root is created; an existing root is returned whatever it is
// called.
QDomElement TvbXMLDocument::DocumentElement(const QString& name)
{
    QDomElement root = documentElement();
    if (root.isNull() && NodeAutoCreate) {
        root = createElement(name);
        appendChild(root);
    }
    return root;
}

QString TvbXMLDocument::BooleanToIso(bool AValue)
{
    return AValue ? QStringLiteral("Yes") : QStringLiteral("No");
}

QString TvbXMLDocument::DateToIso(const QDate& Datum)
{
    return QString::asprintf("%.4d-%.2d-%.2d", Datum.year(), Datum.month(), Datum.day());
}

QString TvbXMLDocument::DateTimeToIso(const QDateTime& Datum)
{
    // Fixed separators: a file written under one locale must read the same under another.
    return DateToIso(Datum.date()) + QLatin1Char(' ') + Datum.time().toString(QStringLiteral("HH:mm:ss"));
}

// ADigit is the power of ten to round to: -2 keeps two decimals, 2 rounds to hundreds. With -2,
// 0.125 is scaled to 12.5, rounded to the even 12 and returned as "0.12"; with 2, 250 becomes 2.5,
// then 2, then "200".
QString TvbXMLDocument::FloatToISO(double value, int ADigit)
{
    if (ADigit < -20 || ADigit > 20)
        throw std::out_of_range("FloatToISO: ADigit outside -20..20");
    // Scale to an integer count of 10^ADigit in extended precision, round half to even, scale back.
    const long double factor = std::pow(10.0L, static_cast<long double>(std::abs(ADigit)));
    long double scaled = ADigit < 0 ? static_cast<long double>(value) * factor : static_cast<long double>(value) / factor;
    scaled = std::nearbyint(scaled);
    double rounded = static_cast<double>(ADigit < 0 ? scaled / factor : scaled * factor);
    // Negative zero compares equal to 0, so this catches it: -0.004 with ADigit -2 rounds to -0
    // and is written "0".
    if (rounded == 0)
        rounded = 0; // no "-0"
    return QString::number(rounded, 'g', 15);
}

// Only the pair CR LF is replaced; a lone line feed stays as it is.
QString TvbXMLDocument::MemoToIso(const QString& AValue)
{
    return QString(AValue).replace(QStringLiteral("\r\n"), QStringLiteral("<BR>"));
}

bool TvbXMLDocument::IsoToBoolean(const QString& AValue)
{
    return AValue.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0
        || AValue.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

QDate TvbXMLDocument::IsoToDate(const QString& AValue)
{
    // Always year-month-day with "-", whatever the locale's short date format.
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    const QRegularExpressionMatch m = re.match(TrimBlanks(AValue));
    // The pattern checks only the form, QDate the calendar: "2024-3-7" is accepted, "2023-02-30"
    // is refused.
    const QDate date = m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
    if (!date.isValid())
        throw EmyException(QStringLiteral("Ogiltigt datum \"%1\" (ska skrivas ÅÅÅÅ-MM-DD).").arg(AValue));
    return date;
}

// Date and time are separated by spaces; a date alone means midnight. The form with "T" is read by
// AttributeToDateTime instead.
QDateTime TvbXMLDocument::IsoToDateTime(const QString& AValue)
{
    const QStringList words = AValue.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        throw EmyException(QStringLiteral("Ogiltig tidpunkt \"%1\" (ska skrivas ÅÅÅÅ-MM-DD tt:mm:ss).").arg(AValue));
    const QDate date = IsoToDate(words.at(0));
    QTime time(0, 0);
    if (words.size() > 1) {
        const QStringList parts = words.at(1).split(QLatin1Char(':'));
        if (parts.size() < 3)
            throw EmyException(QStringLiteral("Ogiltig tid i \"%1\" (ska skrivas tt:mm:ss).").arg(AValue));
        time = timeOf(parts.at(0), parts.at(1), parts.at(2), AValue);
    }
    return QDateTime(date, time);
}

double TvbXMLDocument::IsoToFloat(const QString& AValue)
{
    if (AValue.isEmpty())
        return 0;
    const std::optional<double> value = StrToFloatWith(AValue, QLatin1Char('.'));
    if (!value)
        throw EmyException(QStringLiteral("Ogiltigt tal \"%1\".").arg(AValue));
    return *value;
}

// Unlike IsoToFloat, which throws on text it cannot read, this gives 0 for anything that is not a
// whole number within int's range.
int TvbXMLDocument::IsoToInt(const QString& AValue)
{
    bool ok = false;
    const int value = TrimBlanks(AValue).toInt(&ok);
    return ok ? value : 0;
}

QString TvbXMLDocument::IsoToMemo(const QString& AValue)
{
    return QString(AValue).replace(QStringLiteral("<BR>"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
}

// A null node gives an empty text, which lets the NodeTo functions take the result of a failed
// lookup directly.
QString TvbXMLDocument::GetNodeText(const QDomNode& Node)
{
    if (Node.isNull())
        return {};
    if (!Node.isElement())
        return Node.nodeValue();
    // The text of an element that holds elements is not a value.
    if (!Node.firstChildElement().isNull())
        return {};
    return Node.toElement().text();
}

QString TvbXMLDocument::GetAttributeText(const QDomNode& Node, const QString& Attribute)
{
    if (!Node.isElement())
        return {};
    return Node.toElement().attribute(Attribute);
}

bool TvbXMLDocument::NodeToBoolean(const QDomNode& Node)
{
    return IsoToBoolean(GetNodeText(Node));
}

// A missing or blank node means BlankDate; text that is present but malformed still throws.
QDate TvbXMLDocument::NodeToDate(const QDomNode& Node)
{
    const QString text = GetNodeText(Node);
    return IsBlank(text) ? BlankDate() : IsoToDate(text);
}

QDateTime TvbXMLDocument::NodeToDateTime(const QDomNode& Node)
{
    const QString text = GetNodeText(Node);
    return IsBlank(text) ? QDateTime(BlankDate(), QTime(0, 0)) : IsoToDateTime(text);
}

double TvbXMLDocument::NodeToFloat(const QDomNode& Node)
{
    return IsoToFloat(GetNodeText(Node));
}

int TvbXMLDocument::NodeToInt(const QDomNode& Node)
{
    return IsoToInt(GetNodeText(Node));
}

QString TvbXMLDocument::NodeToMemo(const QDomNode& Node)
{
    return IsoToMemo(GetNodeText(Node));
}

// Splits at "T": "2024-03-07T10:15:00" is read as date and time, a value without "T" as midnight.
// A missing attribute gives an empty text, which IsoToDate refuses, so this throws where
// NodeToDateTime would return the blank date.
QDateTime TvbXMLDocument::AttributeToDateTime(const QDomNode& Node, const QString& Attribute)
{
    const QString text = GetAttributeText(Node, Attribute);
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t < 0)
        return QDateTime(IsoToDate(text), QTime(0, 0));
    QTime time(0, 0);
    const QStringList parts = text.mid(t + 1).split(QLatin1Char(':'));
    if (parts.size() == 3)
        time = timeOf(parts.at(0), parts.at(1), parts.at(2), text);
    return QDateTime(IsoToDate(text.left(t)), time);
}

double TvbXMLDocument::AttributeToFloat(const QDomNode& Node, const QString& Attribute)
{
    return IsoToFloat(GetAttributeText(Node, Attribute));
}

QString TvbXMLDocument::AttributeToMemo(const QDomNode& Node, const QString& Attribute)
{
    return IsoToMemo(GetAttributeText(Node, Attribute));
}

} // namespace shared
