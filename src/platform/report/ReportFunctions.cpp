/*
 * Turns a function's signature text into a list of parameter kinds and uses that list to check and
 * convert arguments before the function runs. Registration parses the signature once and stores it
 * with the function in a shared, immutable entry. A caller first looks up an entry by name, then
 * passes it to the static call, which converts each argument and hands over the list with a result
 * slot. One mutex guards the entry list, and it is not held while a function runs.
 */
#include "ReportFunctions.h"

#include "ReportError.h"

#include "db/Format.h"

#include <QDateTime>
#include <QRegularExpression>

namespace report {

namespace {

// The signature is passed only to appear in the error message. Several type names share a kind, so
// int64 and longint arguments are both converted as Integer.
ValueKind kindOf(const QString& typeName, const QString& signature)
{
    const QString t = typeName.trimmed().toLower();
    if (t == u"string")
        return ValueKind::String;
    if (t == u"integer" || t == u"int64" || t == u"longint")
        return ValueKind::Integer;
    if (t == u"double" || t == u"extended" || t == u"currency" || t == u"single")
        return ValueKind::Float;
    if (t == u"tdatetime" || t == u"tdate")
        return ValueKind::DateTime;
    if (t == u"boolean")
        return ValueKind::Boolean;
    if (t == u"variant")
        return ValueKind::Variant;
    throw TemplateError(QStringLiteral("Okänd typ \"%1\" i funktionssignaturen \"%2\"").arg(typeName, signature));
}

} // namespace

FunctionSignature parseSignature(const QString& text)
{
    // The parameter list is optional, so "function F: double" gives no parameters. The match is
    // anchored at both ends, so text after the final semicolon is refused.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*function\s+([A-Za-z_][A-Za-z0-9_]*)\s*(?:\((.*)\))?\s*:\s*([A-Za-z_][A-Za-z0-9_]*)\s*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        throw TemplateError(QStringLiteral("Felaktig funktionssignatur: \"%1\"").arg(text));
    FunctionSignature sig;
    sig.name = m.captured(1);
    sig.result = kindOf(m.captured(3), text);
    const QString params = m.captured(2).trimmed();
    if (!params.isEmpty()) {
        for (QString group : params.split(u';')) {
            group = group.trimmed();
            // Empty groups are skipped, so a semicolon after the last parameter is accepted.
            if (group.isEmpty())
                continue;
            const int colon = group.indexOf(u':');
            if (colon < 0)
                throw TemplateError(QStringLiteral("Felaktig funktionssignatur: \"%1\"").arg(text));
            QString names = group.left(colon).trimmed();
            static const QRegularExpression modifier(QStringLiteral(R"(^(const|var|out)\s+)"),
                                                     QRegularExpression::CaseInsensitiveOption);
            names.remove(modifier);
            const ValueKind kind = kindOf(group.mid(colon + 1), text);
            // Names are counted but not kept, since parameters are read by position: "const A,B:
            // string; C: integer" gives String, String, Integer. An empty name, as in "A,,B", is
            // refused.
            for (const QString& n : names.split(u',')) {
                if (n.trimmed().isEmpty())
                    throw TemplateError(QStringLiteral("Felaktig funktionssignatur: \"%1\"").arg(text));
                sig.params.push_back(kind);
            }
        }
    }
    return sig;
}

QVariant toKind(const QVariant& value, ValueKind kind, const QString& context)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    // Only builds the error; each caller has to throw it.
    auto fail = [&] {
        return TemplateError(QStringLiteral("%1: värdet \"%2\" har fel typ").arg(context, value.toString()));
    };
    switch (kind) {
    case ValueKind::String:
        if (value.typeId() == QMetaType::QDate)
            return db::dateToStr(value.toDate());
        if (value.typeId() == QMetaType::Double)
            return db::floatToStr(value.toDouble());
        return value.toString();
    case ValueKind::Integer: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        if (ok)
            return v;
        // Text such as "12.0" fails the integer reading above but is accepted here as 12, because
        // the double equals its whole part; "12.5" is refused.
        const double d = value.toDouble(&ok);
        if (ok && d == static_cast<double>(static_cast<qlonglong>(d)))
            return static_cast<qlonglong>(d);
        throw fail();
    }
    case ValueKind::Float: {
        if (value.typeId() == QMetaType::QString) {
            double d = 0;
            if (db::strToFloat(value.toString(), d))
                return d;
            throw fail();
        }
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            throw fail();
        return d;
    }
    case ValueKind::DateTime: {
        // A date stays a QDate and is not widened, so a function with a DateTime parameter must
        // accept both QDate and QDateTime.
        if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
            return value;
        if (value.typeId() == QMetaType::QString) {
            QDateTime dt;
            if (db::strToDateTime(value.toString(), dt))
                return dt;
        }
        throw fail();
    }
    case ValueKind::Boolean:
        // This conversion does not fail: text is false when empty, "0" or "false" in any case, and
        // true otherwise.
        return value.toBool();
    case ValueKind::Variant:
        return value;
    }
    return value;
}

FunctionRegistry& FunctionRegistry::instance()
{
    static FunctionRegistry registry;
    return registry;
}

void FunctionRegistry::Register(const QString& name, std::shared_ptr<const ReportFunction> function)
{
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    // Parsed before the lock and before the list changes, so a signature that throws leaves an
    // earlier function of that name in place. It must also precede the move of the function
    // pointer below.
    entry->signature = parseSignature(function->GetSignature());
    entry->function = std::move(function);
    std::lock_guard lock(m_mutex);
    for (auto& e : m_entries) {
        if (e->name.compare(name, Qt::CaseInsensitive) == 0) {
            // The replacement keeps the old position in the list. Callers still holding the
            // previous entry go on using the old function.
            e = std::move(entry);
            return;
        }
    }
    m_entries.push_back(std::move(entry));
}

void FunctionRegistry::Unregister(const QString& name)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const auto& e) { return e->name.compare(name, Qt::CaseInsensitive) == 0; });
}

QStringList FunctionRegistry::RegisteredNames() const
{
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (const auto& e : m_entries)
        names << e->name;
    return names;
}

// Returns null for an unknown name.
std::shared_ptr<const FunctionRegistry::Entry> FunctionRegistry::find(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& e : m_entries)
        if (e->name.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return nullptr;
}

QVariant FunctionRegistry::call(const Entry& entry, const QVariantList& args)
{
    const auto& kinds = entry.signature.params;
    // The counts must match exactly, which also keeps the index into kinds within range below.
    if (args.size() != static_cast<qsizetype>(kinds.size()))
        throw TemplateError(QStringLiteral("Funktionen %1 ska ha %2 parametrar, fick %3")
                                .arg(entry.name).arg(kinds.size()).arg(args.size()));
    QVariantList params;
    params.reserve(args.size() + 1);
    for (qsizetype i = 0; i < args.size(); ++i)
        params << toKind(args[i], kinds[static_cast<size_t>(i)], entry.name);
    // With two arguments the result slot is index 2. It starts out invalid, so a function that
    // writes nothing returns null.
    params << QVariant();
    entry.function->ExecuteFunction(params);
    // The last element is taken as the result, so a function must not append to the list. The
    // value is returned as written, without conversion to the signature's result kind.
    return params.last();
}

} // namespace report
