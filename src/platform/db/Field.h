#pragma once

#include "Provider.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>
#include <functional>

namespace db {

class ClientDataSet;

enum class FieldKind {
    Data,           // a column of the data packet
    Calculated,     // recomputed by OnCalcFields; not usable in indexes or filters of the provider
    InternalCalc,   // computed by OnCalcFields, stored with the row, usable in indexes and filters
};

QString fieldTypeName(FieldType type);

// One column of a client dataset. Reads and writes the dataset's current record: the row under
// the cursor, the edit buffer while editing, or the row being calculated or filtered inside
// OnCalcFields and OnFilterRecord. Values are kept in one canonical type per field type
// (QString, int, qlonglong, double, QDate, QDateTime, QTime, bool, QByteArray); a null value is
// an invalid QVariant.
class Field {
public:
    using Event = std::function<void(Field&)>;

    Field(ClientDataSet* dataSet, const QString& name, FieldType type, int size, FieldKind kind);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    ClientDataSet* DataSet() const { return m_dataSet; }
    const QString& FieldName() const { return m_name; }
    FieldType DataType() const { return m_type; }
    int Size() const { return m_size; }
    FieldKind Kind() const { return m_kind; }
    bool IsCalculated() const { return m_kind != FieldKind::Data; }
    int Index() const { return m_index; }   // position among the dataset's fields

    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool InKey() const { return m_inKey; }
    void SetInKey(bool inKey) { m_inKey = inKey; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    // The label shown for the field; the field name when none is set.
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_name : m_displayLabel; }
    void SetDisplayLabel(const QString& label);
    // Class-library format strings: "###,###,##0.00" for numbers, "yyyy-mm-dd hh:nn" for dates.
    const QString& DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString& format);
    const QString& EditFormat() const { return m_editFormat; }
    void SetEditFormat(const QString& format) { m_editFormat = format; }
    const QString& EditMask() const { return m_editMask; }
    void SetEditMask(const QString& mask) { m_editMask = mask; }
    int Alignment() const;  // Qt::Alignment of the values: numbers right, the rest left

    // Float fields: the values the column takes, MinValue to MaxValue (both 0: any). A value that
    // is not finite is never taken. A Currency field holds money: its refusals speak of amounts
    // ("'…' är inget giltigt belopp"). Refusals name the field by its label.
    double MinValue() const { return m_minValue; }
    double MaxValue() const { return m_maxValue; }
    void SetRange(double minValue, double maxValue);
    bool Currency() const { return m_currency; }
    void SetCurrency(bool currency) { m_currency = currency; }

    // Runs with the new value in place; throwing (an Error, or Abort()) refuses it and puts the
    // old value back.
    Event OnValidate;
    // Runs after a value was stored.
    Event OnChange;

    bool IsNull() const;
    void Clear();

    QString AsString() const;
    int AsInteger() const;
    qlonglong AsLargeInt() const;
    double AsFloat() const;
    QDateTime AsDateTime() const;
    QDate AsDate() const;
    bool AsBoolean() const;
    QVariant AsVariant() const;
    QVariant Value() const { return AsVariant(); }
    QByteArray AsBytes() const;

    void SetAsString(const QString& value);
    void SetAsInteger(int value);
    void SetAsLargeInt(qlonglong value);
    void SetAsFloat(double value);
    void SetAsDateTime(const QDateTime& value);
    void SetAsDate(const QDate& value);
    void SetAsBoolean(bool value);
    void SetAsVariant(const QVariant& value);
    void SetValue(const QVariant& value) { SetAsVariant(value); }
    void SetAsBytes(const QByteArray& value);

    // The value as a grid shows it (display format applied) and as an editor shows it.
    QString DisplayText() const;
    QString Text() const;
    // The display text of any value of this field (for views reading rows without the cursor).
    QString displayText(const QVariant& value) const;
    // Sets the value from what a user typed: numbers and dates in the regional format.
    void SetText(const QString& text);

    // The value as fetched, before the change log's changes to this row (the current value for a
    // new or unchanged row).
    QVariant OldValue() const;

    // Whether the value was set in the record's current change: while editing, since Edit or
    // Append/Insert; otherwise in the change the record was last posted with. A record as fetched,
    // or once its changes were applied or merged, has none.
    bool AssignedInCurrentChange() const;

    // Free for the program's own marks on a field; 0 at creation.
    int Tag = 0;

    // For a field of type DataSet: the nested detail dataset bound to it, if any.
    ClientDataSet* NestedDataSet() const { return m_nested; }

    // Converts a value to the canonical type of a field type; throws Error with a Swedish text
    // when it cannot. A null or invalid value stays null; an empty text becomes null.
    static QVariant convert(const QVariant& value, FieldType type, const QString& fieldName);

private:
    friend class ClientDataSet;
    const QVariant& current() const;
    void store(QVariant value);
    // A value for a Float field within its range, or the refusal.
    QVariant checkedFloat(const QVariant& value) const;

    ClientDataSet* m_dataSet;
    QString m_name;
    FieldType m_type;
    int m_size;
    FieldKind m_kind;
    int m_index = -1;
    int m_slot = -1;          // position in the row's values
    bool m_required = false;
    bool m_readOnly = false;
    bool m_inKey = false;
    bool m_visible = true;
    bool m_inValidate = false;
    bool m_inChange = false;
    bool m_declared = false;  // declared in code: survives Close and keeps its properties
    QString m_displayLabel;
    QString m_displayFormat;
    QString m_editFormat;
    QString m_editMask;
    double m_minValue = 0;
    double m_maxValue = 0;
    bool m_currency = false;
    ClientDataSet* m_nested = nullptr;
};

} // namespace db
