#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace db {

// A named parameter of a provider's command, set by the client before opening or executing.
class Param {
public:
    explicit Param(const QString& name = {}) : m_name(name) {}

    const QString& Name() const { return m_name; }
    QVariant Value() const { return m_value; }
    void SetValue(const QVariant& value) { m_value = value; }
    bool IsNull() const { return m_value.isNull(); }
    void Clear() { m_value = QVariant(); }

    QString AsString() const { return m_value.isNull() ? QString() : m_value.toString(); }
    int AsInteger() const { return m_value.isNull() ? 0 : m_value.toInt(); }
    double AsFloat() const { return m_value.isNull() ? 0.0 : m_value.toDouble(); }
    QDateTime AsDateTime() const { return m_value.toDateTime(); }
    bool AsBoolean() const { return m_value.toBool(); }
    void SetAsString(const QString& value) { m_value = value; }
    void SetAsInteger(int value) { m_value = value; }
    void SetAsFloat(double value) { m_value = value; }
    void SetAsDateTime(const QDateTime& value) { m_value = value; }
    void SetAsDate(const QDate& value) { m_value = value; }
    void SetAsBoolean(bool value) { m_value = value; }

private:
    QString m_name;
    QVariant m_value;
};

// Parameters by name, without regard to case. ParamByName creates a missing parameter, so that
// code can set the parameters a provider's command names without fetching them first.
class Params {
public:
    Param& ParamByName(const QString& name);
    Param* FindParam(const QString& name);
    const Param* FindParam(const QString& name) const;
    Param& CreateParam(const QString& name) { return ParamByName(name); }
    int Count() const { return static_cast<int>(m_items.size()); }
    Param& operator[](int index) { return m_items[index]; }
    const Param& operator[](int index) const { return m_items[index]; }
    void Clear() { m_items.clear(); }
    // Keeps the values of names still present, drops the others, adds new ones in order.
    void SetNames(const QStringList& names);
    QStringList Names() const;
    QVariantMap toMap() const;
    // Sets values from a provider's output, creating parameters as needed.
    void assign(const QVariantMap& values);

private:
    QList<Param> m_items;
};

// The :name parameters of an SQL text, in order of appearance (each name once), outside quoted
// texts, quoted identifiers and comments.
QStringList sqlParameterNames(const QString& sql);

// The same text with every :name replaced by '?', and the name of each placeholder in order
// (a name used twice appears twice).
struct PositionalSql {
    QString sql;
    QStringList names;
};
PositionalSql toPositional(const QString& sql);

} // namespace db
