/*
 * Guards and completes the SQL of a template's queries. checkSelectOnly strips quotes and comments
 * with codeOnly and judges the words that remain; buildQuery puts criteria and conditions into the
 * "{name}" places and gathers a value for each parameter the finished text uses. The two are
 * separate steps: buildQuery does not check the statement again, the template loader does that
 * when it reads the query. Both find places through placeRe, so they agree on what a place looks
 * like.
 */
#include "ReportQuery.h"

#include "ReportError.h"

#include "db/Params.h"

#include <QRegularExpression>
#include <QSet>

namespace report {

namespace {

// The text with comments removed and quoted texts and identifiers blanked, so that words and
// semicolons inside them are not taken for SQL.
QString codeOnly(const QString& sql)
{
    QString out;
    out.reserve(sql.size());
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // Runs to the closing quote of the same kind, or to the end of the text if there is none.
        // The blanks keep the words on either side apart.
        if (c == u'\'' || c == u'"') {
            out += u' ';
            ++i;
            while (i < sql.size()) {
                if (sql[i] == c) {
                    // A doubled quote is a quote character inside the text and does not end it:
                    // 'a'';b' is one text, and its semicolon is not seen.
                    if (i + 1 < sql.size() && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            out += u' ';
            continue;
        }
        if (c == u'-' && i + 1 < sql.size() && sql[i + 1] == u'-') {
            while (i < sql.size() && sql[i] != u'\n')
                ++i;
            out += u' ';
            continue;
        }
        if (c == u'/' && i + 1 < sql.size() && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? sql.size() : end + 1;
            out += u' ';
            continue;
        }
        out += c;
    }
    return out;
}

const QRegularExpression& placeRe()
{
    static const QRegularExpression re(QStringLiteral(R"(\{([A-Za-z_][A-Za-z0-9_]*)\})"));
    return re;
}

// Only for comparisons with one value; buildQuery handles soBetween and soInList in cases of their
// own.
QString sqlOperator(SearchOperator op)
{
    switch (op) {
    case SearchOperator::soEqual: return QStringLiteral("=");
    case SearchOperator::soGreaterThanOrEqualTo: return QStringLiteral(">=");
    case SearchOperator::soLessThanOrEqualTo: return QStringLiteral("<=");
    default: return QString();
    }
}

} // namespace

void checkSelectOnly(const QString& sql, const QString& queryName)
{
    auto refuse = [&](const QString& why) {
        return TemplateError(QStringLiteral("Frågan \"%1\" i rapportmallen är ingen ensam SELECT-sats (%2)").arg(queryName, why));
    };
    QString code = codeOnly(sql);
    // Places become blanks, so their names are not judged as SQL words. A brace still there after
    // that belongs to no valid place, such as "{1a}", and is refused.
    code.replace(placeRe(), QStringLiteral(" "));
    if (code.contains(u'{') || code.contains(u'}'))
        throw refuse(QStringLiteral("felaktig klammer"));
    QString trimmed = code.trimmed();
    // Semicolons at the very end are accepted, ";;" too. One that remains has something behind it,
    // if only a space and another semicolon.
    while (trimmed.endsWith(u';'))
        trimmed.chop(1);
    if (trimmed.contains(u';'))
        throw refuse(QStringLiteral("flera satser"));
    // Takes whole identifiers, digits and $ included, so a column UPDATE_DATE is one word and does
    // not count as UPDATE.
    static const QRegularExpression word(QStringLiteral(R"([A-Za-z_][A-Za-z0-9_$]*)"));
    auto it = word.globalMatch(trimmed);
    QStringList words;
    while (it.hasNext())
        words << it.next().captured(0).toUpper();
    if (words.isEmpty() || (words.first() != u"SELECT" && words.first() != u"WITH"))
        throw refuse(QStringLiteral("börjar inte med SELECT"));
    if (!words.contains(QStringLiteral("SELECT")))
        throw refuse(QStringLiteral("saknar SELECT"));
    // Refused anywhere in the statement, not only at its start: FOR UPDATE falls on UPDATE and
    // WITH LOCK on LOCK. A bare column with such a name is refused too; in double quotes it
    // passes, since codeOnly blanks it.
    static const QSet<QString> forbidden{
        QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"), QStringLiteral("MERGE"),
        QStringLiteral("EXECUTE"), QStringLiteral("EXEC"), QStringLiteral("ALTER"), QStringLiteral("CREATE"),
        QStringLiteral("RECREATE"), QStringLiteral("DROP"), QStringLiteral("GRANT"), QStringLiteral("REVOKE"),
        QStringLiteral("COMMIT"), QStringLiteral("ROLLBACK"), QStringLiteral("SAVEPOINT"), QStringLiteral("LOCK"),
        QStringLiteral("RETURNING"), QStringLiteral("DECLARE")};
    for (const QString& w : words)
        if (forbidden.contains(w))
            throw refuse(w);
}

BuiltQuery buildQuery(const ReportQuery& query, const std::vector<ReportParameter>& parameters,
                      const SqlConditions& conditions)
{
    BuiltQuery out;
    QVariantMap extra;   // the conditions' and criteria's own values
    QString criteria;
    // Counts active criteria only and keeps their parameter names apart: the second criterion's
    // first value is :autosearch_2_1.
    int n = 0;
    for (const AutoSearchField& f : query.autoSearch) {
        if (!f.active)
            continue;
        ++n;
        auto name = [&](int i) { return QStringLiteral("autosearch_%1_%2").arg(n).arg(i); };
        QString cond;
        switch (f.op) {
        case SearchOperator::soBetween:
            // The number of values is checked here because AutoSearchField takes any number when
            // it is set.
            if (f.values.size() != 2)
                throw TemplateError(QStringLiteral("Sökfältet %1 ska ha två värden (från och till)").arg(f.field));
            // The column is put in as text, as a name cannot be bound; the loader admits only
            // plain names, with or without a table in front. The values are always bound.
            cond = QStringLiteral("%1 BETWEEN :%2 AND :%3").arg(f.column, name(1), name(2));
            extra[name(1)] = f.values[0];
            extra[name(2)] = f.values[1];
            break;
        case SearchOperator::soInList: {
            if (f.values.isEmpty()) {
                // No value chosen selects no row (an empty IN list is no valid SQL).
                cond = QStringLiteral("1 = 0");
                break;
            }
            QStringList names;
            for (int i = 0; i < f.values.size(); ++i) {
                names << QLatin1Char(':') + name(i + 1);
                extra[name(i + 1)] = f.values[i];
            }
            cond = QStringLiteral("%1 IN (%2)").arg(f.column, names.join(QStringLiteral(", ")));
            break;
        }
        default:
            if (f.values.size() != 1)
                throw TemplateError(QStringLiteral("Sökfältet %1 ska ha ett värde").arg(f.field));
            cond = QStringLiteral("%1 %2 :%3").arg(f.column, sqlOperator(f.op), name(1));
            extra[name(1)] = f.values[0];
            break;
        }
        // Each criterion begins with AND, so the place must follow an existing condition: "WHERE A
        // = 1 {autosearch}". With no active criterion nothing is put in and the statement stays
        // valid.
        criteria += QStringLiteral(" AND (%1)").arg(cond);
    }

    // Places are replaced in one pass so that the text put in is never searched again.
    QString sql;
    qsizetype from = 0;
    auto it = placeRe().globalMatch(query.sql);
    while (it.hasNext()) {
        const auto m = it.next();
        sql += QStringView(query.sql).mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        // Lower case, as the keys of conditions are, so templates may write the name in any case.
        const QString key = m.captured(1).toLower();
        if (key == u"autosearch") {
            sql += criteria;
            // Marks the criteria as placed. What is left after the loop had no place and is
            // refused, since the report would otherwise run without the user's selection.
            criteria.clear();
            continue;
        }
        const auto c = conditions.find(key);
        if (c == conditions.end())
            throw TemplateError(QStringLiteral("Frågan \"%1\" använder villkoret {%2}, som programmet inte känner till")
                                    .arg(query.name, m.captured(1)));
        // In brackets, so that an OR inside the condition does not reach the template's own
        // conditions around it.
        sql += QStringLiteral("(%1)").arg(c->second.sql);
        for (auto p = c->second.params.cbegin(); p != c->second.params.cend(); ++p)
            extra[p.key()] = p.value();
    }
    sql += QStringView(query.sql).mid(from);
    if (!criteria.isEmpty())
        throw TemplateError(QStringLiteral("Frågan \"%1\" har sökfält men saknar platsen {autosearch}").arg(query.name));

    // Goes by the names in the finished SQL, so template parameters the query does not use are not
    // passed on. Criteria and conditions are looked up before the template's parameters and win
    // when names are equal. The key keeps the spelling of the SQL text.
    for (const QString& p : db::sqlParameterNames(sql)) {
        bool found = false;
        for (auto e = extra.cbegin(); e != extra.cend(); ++e) {
            if (e.key().compare(p, Qt::CaseInsensitive) == 0) {
                out.params[p] = e.value();
                found = true;
                break;
            }
        }
        if (found)
            continue;
        for (const ReportParameter& rp : parameters) {
            if (rp.name.compare(p, Qt::CaseInsensitive) == 0) {
                out.params[p] = rp.value;
                found = true;
                break;
            }
        }
        if (!found)
            throw TemplateError(QStringLiteral("Frågan \"%1\" använder parametern :%2, som rapportmallen saknar").arg(query.name, p));
    }
    out.sql = sql;
    return out;
}

} // namespace report
