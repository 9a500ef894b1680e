#pragma once

// The mapping of an interpreted-invoice XML file into records: a transformation file of our own
// format (docs/import-mapping.md) names, for the root element of one dialect, which elements
// form a record and which values become the record's fields, typed, and its nested tables
// (`PaymentMeans`, `rows`). The result has exactly the fields the transformation defines, each
// present even where the document holds no value (null), and no others.

#include "db/ClientDataSet.h"

#include <QDomDocument>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace norvika::import {

// An element's name without its namespace prefix, also for documents read without namespaces.
QString localName(const QDomNode& node);

enum class TMapType { String, Integer, Float, Date, DateTime };

struct TMapField {
    QString Name;
    QString Path;         // relative to the record's element; "@a" ends in an attribute
    QString Value;        // a constant instead of a path
    bool HasValue = false;
    TMapType Type = TMapType::String;
    int Size = 255;
};

struct TMapTable {
    QString Name;
    QString Path;
    QList<TMapField> Fields;
};

// One nested table of one record: its fields (as defined) and its rows in document order.
struct TMappedTable {
    QStringList Fields;
    QList<QVariantList> Rows;
    int IndexOf(const QString& field) const;
    QVariant Value(int row, const QString& field) const;
};

// The records of one document.
class TMappedSet {
public:
    TMappedSet();
    // One row per record; the fields of the transformation.
    db::ClientDataSet cdsIndata;
    // The nested tables of each record (row number of cdsIndata, 0-based), by lower-case name.
    std::vector<QHash<QString, TMappedTable>> Nested;
    // The table of the record at row, or nullptr when the transformation defines none.
    const TMappedTable* Table(int row, const QString& name) const;
};

class TXmlMapping {
public:
    // Reads a transformation file; EmyException for a file that is missing, no XML or not of
    // this format.
    void Load(const QString& FileName);
    void LoadFromBytes(const QByteArray& Bytes, const QString& FileName);

    // The records of the document. Element and attribute names match without regard to case
    // and namespace prefix; numbers are read with "." as the decimal separator and dates in ISO
    // form whatever the locale; a value that does not convert is null.
    std::unique_ptr<TMappedSet> Apply(const QDomDocument& Document) const;

    QString RecordPath;
    QList<TMapField> Fields;
    QList<TMapTable> Tables;

    // A text converted as the type says; null when it does not convert (or is blank).
    static QVariant Convert(const QString& Text, TMapType Type, int Size);
};

} // namespace norvika::import
