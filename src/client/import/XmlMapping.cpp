/*
 * Reads a transformation, an XML description of record path, fields and nested tables, and uses it
 * to turn an invoice document into a typed dataset with nested tables. LoadFromBytes fills
 * RecordPath, Fields and Tables, so it has to run before Apply, which reads these three and leaves
 * them unchanged. Apply finds the record elements with collect and gets each value through
 * valueOf, textOf and Convert. A fault in the transformation is an exception with a text for the
 * user, whereas a missing or unconvertible value in the document becomes a null.
 */
#include "XmlMapping.h"

#include "vbDocument.h"
#include "vbFunc.h"

#include "core/OutsideXml.h"
#include "log/DiagnosticLog.h"

#include <QFile>
#include <QLocale>
#include <QSet>

#include <cmath>
#include <climits>

namespace norvika::import {

namespace {

// Case and prefix are ignored, so the step "invoiceline" takes <cac:InvoiceLine>.
bool stepMatches(const QDomElement& e, const QString& step)
{
    return step == QLatin1String("*") || localName(e).compare(step, Qt::CaseInsensitive) == 0;
}

// Blank parts are dropped, so "/a//b/" and "a/b" give the same two steps. The leading slash is
// lost here, which is why Apply looks at RecordPath itself to see whether it is absolute.
QStringList steps(const QString& path)
{
    QStringList out;
    for (const QString& s : path.split(QLatin1Char('/')))
        if (!s.trimmed().isEmpty())
            out << s.trimmed();
    return out;
}

// Every element the steps reach from start, in document order.
void collect(const QDomElement& start, const QStringList& path, int at, QList<QDomElement>& out)
{
    // With no steps left, start itself is the hit, so an empty path yields the element the search
    // began from.
    if (at == path.size()) {
        out << start;
        return;
    }
    const QString& step = path.at(at);
    if (step == QLatin1String(".")) {
        collect(start, path, at + 1, out);
        return;
    }
    // "x/.." comes back to start once for each matching x, so the same element can be listed
    // several times. The root's parent is the document node, which is no element, so a path that
    // climbs above the root ends without hits.
    if (step == QLatin1String("..")) {
        const QDomNode parent = start.parentNode();
        if (parent.isElement())
            collect(parent.toElement(), path, at + 1, out);
        return;
    }
    for (QDomElement child = start.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        if (stepMatches(child, step))
            collect(child, path, at + 1, out);
}

// Walks the map because the comparison ignores prefix and case. An absent attribute and an empty
// one both give empty text, so textOf checks presence on its own.
QString attributeOf(const QDomElement& e, const QString& name)
{
    const QDomNamedNodeMap attrs = e.attributes();
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomNode a = attrs.item(i);
        if (localName(a).compare(name, Qt::CaseInsensitive) == 0)
            return a.nodeValue();
    }
    return {};
}

// The text a field's path gives from element e; null when the path reaches nothing.
QString textOf(const QDomElement& e, const QString& path, bool& found)
{
    found = false;
    QStringList parts = steps(path);
    QString attribute;
    // "Amount/@currencyID" searches for Amount and then reads the attribute; "@id" alone leaves no
    // steps, so the attribute is read from e itself.
    if (!parts.isEmpty() && parts.last().startsWith(QLatin1Char('@'))) {
        attribute = parts.takeLast().mid(1);
    }
    QList<QDomElement> hits;
    collect(e, parts, 0, hits);
    for (const QDomElement& hit : hits) {
        // A hit without the attribute is passed over: of two Amount elements where just the second
        // has currencyID, the second gives the value.
        if (!attribute.isEmpty()) {
            if (!hit.hasAttributes())
                continue;
            const QString value = attributeOf(hit, attribute);
            const QDomNamedNodeMap attrs = hit.attributes();
            bool present = false;
            for (int i = 0; i < attrs.count() && !present; ++i)
                present = localName(attrs.item(i)).compare(attribute, Qt::CaseInsensitive) == 0;
            if (!present)
                continue;
            found = true;
            return value;
        }
        // Without an attribute the first hit decides, even when its text is empty. text() includes
        // the text of nested elements.
        found = true;
        return hit.text();
    }
    return {};
}

// A missing type means string. An unknown word stops the load, so a misspelt type is not silently
// read as text.
TMapType typeOf(const QString& text, const QString& file)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("string"))
        return TMapType::String;
    if (t == QLatin1String("integer"))
        return TMapType::Integer;
    if (t == QLatin1String("float"))
        return TMapType::Float;
    if (t == QLatin1String("date"))
        return TMapType::Date;
    if (t == QLatin1String("datetime"))
        return TMapType::DateTime;
    throw shared::EmyException(QStringLiteral("Okänd typ %1 i översättningen %2").arg(text, file));
}

// Date and DateTime share one dataset type; Convert makes the difference by setting a Date to
// midnight.
db::FieldType fieldTypeOf(TMapType t)
{
    switch (t) {
    case TMapType::Integer:
        return db::FieldType::Integer;
    case TMapType::Float:
        return db::FieldType::Float;
    case TMapType::Date:
    case TMapType::DateTime:
        return db::FieldType::DateTime;
    case TMapType::String:
        break;
    }
    return db::FieldType::String;
}

TMapField readField(const QDomElement& e, const QString& file)
{
    TMapField f;
    f.Name = e.attribute(QStringLiteral("name")).trimmed();
    if (f.Name.isEmpty())
        throw shared::EmyException(QStringLiteral("Ett fält utan namn i översättningen %1").arg(file));
    f.Path = e.attribute(QStringLiteral("path")).trimmed();
    // Presence is kept apart from the text, so value="" is a valid constant and needs no path.
    // When both are given, valueOf uses the constant.
    f.HasValue = e.hasAttribute(QStringLiteral("value"));
    f.Value = e.attribute(QStringLiteral("value"));
    if (f.Path.isEmpty() && !f.HasValue)
        throw shared::EmyException(QStringLiteral("Fältet %1 saknar sökväg i översättningen %2").arg(f.Name, file));
    f.Type = typeOf(e.attribute(QStringLiteral("type")), file);
    bool ok = false;
    // A size that is missing, not a number or below 1 leaves the default 255; 10000 is capped to
    // 4096.
    const int size = e.attribute(QStringLiteral("size")).toInt(&ok);
    if (ok && size > 0)
        f.Size = qMin(size, 4096);
    return f;
}

QVariant valueOf(const QDomElement& record, const TMapField& f)
{
    if (f.HasValue)
        return TXmlMapping::Convert(f.Value, f.Type, f.Size);
    bool found = false;
    const QString text = textOf(record, f.Path, found);
    return found ? TXmlMapping::Convert(text, f.Type, f.Size) : QVariant();
}

} // namespace

int TMappedTable::IndexOf(const QString& field) const
{
    for (int i = 0; i < Fields.size(); ++i)
        if (Fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// An unknown field, a row out of range and a missing value give the same empty QVariant, so the
// caller cannot tell them apart.
QVariant TMappedTable::Value(int row, const QString& field) const
{
    const int i = IndexOf(field);
    if (i < 0 || row < 0 || row >= Rows.size())
        return {};
    return Rows.at(row).value(i);
}

TMappedSet::TMappedSet()
{
    cdsIndata.setObjectName(QStringLiteral("cdsIndata"));
}

// The pointer goes into Nested and is valid no longer than the set. A defined table for which the
// record has no rows comes back with empty Rows, not as nullptr.
const TMappedTable* TMappedSet::Table(int row, const QString& name) const
{
    if (row < 0 || row >= static_cast<int>(Nested.size()))
        return nullptr;
    const auto it = Nested[static_cast<size_t>(row)].constFind(name.toLower());
    return it == Nested[static_cast<size_t>(row)].constEnd() ? nullptr : &*it;
}

QVariant TXmlMapping::Convert(const QString& Text, TMapType Type, int Size)
{
    const QString t = Text.trimmed();
    try {
        switch (Type) {
        case TMapType::String:
            // Trimming comes before the cut, so leading blanks use up none of Size. Blank text
            // stays an empty string here, while the other types turn it into null.
            return Text.trimmed().left(Size);
        case TMapType::Integer: {
            if (t.isEmpty())
                return {};
            bool ok = false;
            // Read as 64 bits and then checked against int, so 3000000000 becomes null instead of
            // wrapping.
            const qlonglong v = t.toLongLong(&ok);
            return ok && v >= INT_MIN && v <= INT_MAX ? QVariant(static_cast<int>(v)) : QVariant();
        }
        case TMapType::Float:
            if (t.isEmpty())
                return {};
        {
            bool ok = false;
            const double d = QLocale::c().toDouble(t, &ok);
            return ok && std::isfinite(d) ? QVariant(d) : QVariant();
        }
        case TMapType::Date: {
            if (t.isEmpty())
                return {};
            // Drops a time part: "2024-03-01T10:15:00" is cut to "2024-03-01" and stored as
            // midnight.
            const QDate d = shared::TvbXMLDocument::IsoToDate(t.left(10));
            return d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant();
        }
        case TMapType::DateTime: {
            if (t.isEmpty())
                return {};
            QString iso = t;
            iso.replace(QLatin1Char('T'), QLatin1Char(' '));
            const QDateTime d = iso.size() <= 10 ? QDateTime(shared::TvbXMLDocument::IsoToDate(iso), QTime(0, 0))
                                                 : shared::TvbXMLDocument::IsoToDateTime(iso);
            return d.isValid() ? QVariant(d) : QVariant();
        }
        }
    } catch (...) {
        // One bad value costs its own field and not the whole document: the exception is logged
        // and the result is null.
        diag::caught(QStringLiteral("Ett värde i XML-filen kunde inte omvandlas"));
    }
    return {};
}

void TXmlMapping::Load(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw shared::EmyException(QStringLiteral("Översättningen %1 kan inte läsas").arg(FileName));
    LoadFromBytes(file.readAll(), FileName);
}

void TXmlMapping::LoadFromBytes(const QByteArray& Bytes, const QString& FileName)
{
    // The raw bytes are checked before the parser gets them; a non-empty text is the reason for
    // refusal and becomes the exception's message.
    const QString refusal = platform::OutsideXmlRefusal(Bytes, QStringLiteral("Översättningen %1").arg(FileName));
    if (!refusal.isEmpty())
        throw shared::EmyException(refusal);
    QDomDocument doc;
    if (!doc.setContent(Bytes))
        throw shared::EmyException(QStringLiteral("Översättningen %1 är inte XML").arg(FileName));
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("transformation"))
        throw shared::EmyException(QStringLiteral("Översättningen %1 har fel format").arg(FileName));
    const QDomElement records = root.firstChildElement(QStringLiteral("records"));
    if (records.isNull() || records.attribute(QStringLiteral("path")).trimmed().isEmpty())
        throw shared::EmyException(QStringLiteral("Översättningen %1 anger inga poster").arg(FileName));
    // A refusal above this point leaves an earlier mapping intact; from here on it is replaced.
    RecordPath = records.attribute(QStringLiteral("path")).trimmed();
    Fields.clear();
    Tables.clear();
    QSet<QString> names;
    for (QDomElement e = records.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("field")) {
            TMapField f = readField(e, FileName);
            // Compared in lower case, so "Belopp" and "BELOPP" count as the same field.
            if (names.contains(f.Name.toLower()))
                throw shared::EmyException(QStringLiteral("Fältet %1 finns två gånger i översättningen %2").arg(f.Name, FileName));
            names.insert(f.Name.toLower());
            Fields << f;
        } else if (e.tagName() == QLatin1String("table")) {
            TMapTable t;
            t.Name = e.attribute(QStringLiteral("name")).trimmed();
            t.Path = e.attribute(QStringLiteral("path")).trimmed();
            if (t.Name.isEmpty() || t.Path.isEmpty())
                throw shared::EmyException(QStringLiteral("En tabell utan namn eller sökväg i översättningen %1").arg(FileName));
            for (QDomElement c = e.firstChildElement(QStringLiteral("field")); !c.isNull(); c = c.nextSiblingElement(QStringLiteral("field")))
                t.Fields << readField(c, FileName);
            Tables << t;
        }
    }
}

std::unique_ptr<TMappedSet> TXmlMapping::Apply(const QDomDocument& Document) const
{
    auto set = std::make_unique<TMappedSet>();
    db::ClientDataSet& ds = set->cdsIndata;
    // The columns must be defined before CreateDataSet. A length is given for strings; the other
    // types get 0.
    for (const TMapField& f : Fields)
        ds.AddField(f.Name, fieldTypeOf(f.Type), f.Type == TMapType::String ? f.Size : 0);
    ds.CreateDataSet();

    QList<QDomElement> records;
    const QDomElement root = Document.documentElement();
    QStringList path = steps(RecordPath);
    // With "/Invoices/Invoice" the root must be Invoices and the search goes on from step 1;
    // "/Invoice" makes the root itself the single record. A relative "Invoice" looks among the
    // root's children.
    if (RecordPath.startsWith(QLatin1Char('/'))) {
        // Absolute: the first step names the root element.
        if (!path.isEmpty() && !root.isNull() && stepMatches(root, path.first()))
            collect(root, path, 1, records);
    } else if (!root.isNull()) {
        collect(root, path, 0, records);
    }
    for (const QDomElement& record : records) {
        // A row is posted even when no field got a value, so that row n of the dataset and
        // Nested[n] belong to the same record.
        ds.Append();
        for (const TMapField& f : Fields) {
            const QVariant v = valueOf(record, f);
            if (!v.isNull())
                ds.FieldByName(f.Name).SetValue(v);
        }
        ds.Post();
        QHash<QString, TMappedTable> nested;
        for (const TMapTable& t : Tables) {
            TMappedTable table;
            for (const TMapField& f : t.Fields)
                table.Fields << f.Name;
            QList<QDomElement> rows;
            collect(record, steps(t.Path), 0, rows);
            for (const QDomElement& row : rows) {
                QVariantList values;
                for (const TMapField& f : t.Fields)
                    values << valueOf(row, f);
                table.Rows << values;
            }
            // Table looks up by this lower-case key. Of two tables whose names differ just in
            // case, the later replaces the earlier.
            nested.insert(t.Name.toLower(), table);
        }
        set->Nested.push_back(nested);
    }
    ds.First();
    return set;
}

QString localName(const QDomNode& node)
{
    // localName() is empty when the document was parsed without namespace processing; then the
    // prefix is cut from the full name, so "cbc:ID" gives "ID".
    QString name = node.localName();
    if (name.isEmpty()) {
        name = node.nodeName();
        const int colon = name.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            name = name.mid(colon + 1);
    }
    return name;
}

} // namespace norvika::import
