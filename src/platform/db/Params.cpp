/*
 * Keeps a list of named values and rewrites SQL with :name parameters into '?' placeholders.
 * Lookup scans the list without regard to case, and setting values by name goes through that
 * lookup, adding what is missing. The SQL side is one left-to-right scan that copies quoted text
 * and comments unchanged; the list of distinct names is taken from the same scan, so both agree on
 * what counts as a parameter.
 */
#include "Params.h"

namespace db {

Param& Params::ParamByName(const QString& name)
{
    if (Param* p = FindParam(name))
        return *p;
    // Appending may move the list's storage, so a reference or pointer from an earlier call must
    // not be kept across the creation of another parameter.
    m_items.append(Param(name));
    return m_items.last();
}

Param* Params::FindParam(const QString& name)
{
    for (Param& p : m_items)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const Param* Params::FindParam(const QString& name) const
{
    return const_cast<Params*>(this)->FindParam(name);
}

void Params::SetNames(const QStringList& names)
{
    // Built aside because the old values are still looked up in m_items during the loop.
    QList<Param> items;
    for (const QString& name : names) {
        Param p(name);
        if (const Param* old = FindParam(name))
            p.SetValue(old->Value());
        items.append(p);
    }
    m_items = items;
}

QStringList Params::Names() const
{
    QStringList names;
    for (const Param& p : m_items)
        names << p.Name();
    return names;
}

QVariantMap Params::toMap() const
{
    // Keys keep each parameter's stored spelling, and the map orders them by name, not by list
    // position.
    QVariantMap map;
    for (const Param& p : m_items)
        map.insert(p.Name(), p.Value());
    return map;
}

void Params::assign(const QVariantMap& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        ParamByName(it.key()).SetValue(it.value());
}

PositionalSql toPositional(const QString& sql)
{
    PositionalSql result;
    result.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // Quoted text or identifier; a doubled quote stays inside.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote leaves j at n; the min then stops the copy at the end of the text.
            result.sql += QStringView(sql).mid(i, std::min(j + 1, n) - i);
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // The line break itself is left for the next turn, which copies it as ordinary text.
            qsizetype j = sql.indexOf(u'\n', i);
            if (j < 0)
                j = n;
            result.sql += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            result.sql += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == u':' && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == u'_')) {
            // Only a letter or underscore starts a name, so "12:30" stays as it is, while ":ID1"
            // gives "?" and the name "ID1".
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$'))
                ++j;
            result.names << sql.mid(i + 1, j - i - 1);
            result.sql += u'?';
            i = j;
        } else {
            result.sql += c;
            ++i;
        }
    }
    return result;
}

QStringList sqlParameterNames(const QString& sql)
{
    QStringList unique;
    for (const QString& name : toPositional(sql).names) {
        bool seen = false;
        // The first spelling wins: ":Id, :ID" gives just "Id".
        for (const QString& u : unique)
            seen = seen || u.compare(name, Qt::CaseInsensitive) == 0;
        if (!seen)
            unique << name;
    }
    return unique;
}

} // namespace db
