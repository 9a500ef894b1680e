#pragma once

// The XML document of the programs' own small files and blobs (grid sort orders, company lists,
// pivot layouts, settings). Files are written as ISO-8859-1 (UTF-8 only where a comment or CDATA
// section holds a character ISO-8859-1 lacks); values are stored as fixed
// "ISO" texts that read back the same under every locale: "Yes"/"No", yyyy-mm-dd dates,
// "yyyy-mm-dd hh:mm:ss" date-times, "." decimals and "<BR>" line breaks.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDomDocument>
#include <QString>

class QIODevice;

namespace db {
class Field;
}

namespace shared {

class TvbXMLDocument : public QDomDocument {
public:
    TvbXMLDocument() = default;

    // Loading; the encoding comes from the document itself. Throw EmyException on unreadable
    // files, malformed XML, and documents that could blow up on reading (entity declarations,
    // nesting deeper than platform::kMaxXmlDepth).
    void LoadFromFile(const QString& AFileName);
    void LoadFromXML(const QString& text);
    void LoadFromBytes(const QByteArray& bytes);
    void LoadFromStream(QIODevice& stream);

    // Saving sets the declaration to ISO-8859-1 first. Characters outside ISO-8859-1 are
    // written as character references, so nothing is lost; where one stands in a comment, CDATA
    // section or processing instruction (which know no references) the document is written as
    // UTF-8 instead. Throw EmyException on write errors.
    void SaveToFile(const QString& AFileName);
    void mySaveToStream(QIODevice& Stream);
    QByteArray SaveToBytes();
    // The document's bytes into a blob field, and back (the encoding from the document itself).
    void SaveToField(db::Field& field);
    void LoadFromField(const db::Field& field);

    // Child elements by name: when NodeAutoCreate is on (the default) a missing child is created;
    // off, a missing child gives a null element.
    bool NodeAutoCreate = true;
    QDomElement ChildNode(QDomNode parent, const QString& name);
    // The document element, created with that name when missing and NodeAutoCreate is on.
    QDomElement DocumentElement(const QString& name);

    // Value to text.
    static QString BooleanToIso(bool AValue);
    static QString DateToIso(const QDate& Datum);
    static QString DateTimeToIso(const QDateTime& Datum);
    // The value rounded to a multiple of 10^ADigit (ties to even), shortest form, "." separator.
    static QString FloatToISO(double value, int ADigit);
    static QString MemoToIso(const QString& AValue);

    // Text to value. IsoToDate, IsoToDateTime and IsoToFloat throw EmyException for a text that
    // is not a value of their kind.
    static bool IsoToBoolean(const QString& AValue);
    static QDate IsoToDate(const QString& AValue);
    static QDateTime IsoToDateTime(const QString& AValue);
    static double IsoToFloat(const QString& AValue);
    static int IsoToInt(const QString& AValue);
    static QString IsoToMemo(const QString& AValue);

    // Nodes (elements) and attributes. Reading text never fails: a missing node or attribute,
    // or an element that holds elements, gives an empty text.
    static QString GetNodeText(const QDomNode& Node);
    static QString GetAttributeText(const QDomNode& Node, const QString& Attribute);
    static bool NodeToBoolean(const QDomNode& Node);
    // A blank node gives 31 December 1899 (day number 1 of the stored date values).
    static QDate NodeToDate(const QDomNode& Node);
    static QDateTime NodeToDateTime(const QDomNode& Node);
    static double NodeToFloat(const QDomNode& Node);
    static int NodeToInt(const QDomNode& Node);
    static QString NodeToMemo(const QDomNode& Node);
    // The attribute form of a date-time: "yyyy-mm-ddThh:mm:ss"; a time part that is not three
    // numbers separated by ":" counts as midnight.
    static QDateTime AttributeToDateTime(const QDomNode& Node, const QString& Attribute);
    static double AttributeToFloat(const QDomNode& Node, const QString& Attribute);
    static QString AttributeToMemo(const QDomNode& Node, const QString& Attribute);

    static QDate BlankDate() { return QDate(1899, 12, 31); }

private:
    template <typename Content>
    void load(const Content& content, const QString& name);
};

} // namespace shared
