#pragma once

// The SQL of a template's queries: the check that a text is one SELECT, and the statement a run
// sends, with the auto-search criteria and the program's conditions in place and every value
// bound.

#include "ReportTemplate.h"

#include <QString>
#include <QVariantMap>

#include <map>

namespace report {

// A condition the program puts where the template writes "{name}": fixed SQL of the program's
// own with its values as parameters.
struct SqlCondition {
    QString sql;
    QVariantMap params;
};
using SqlConditions = std::map<QString, SqlCondition>;   // keys in lower case

// Throws TemplateError unless sql (with its "{...}" places) is a single SELECT (or WITH ...
// SELECT) statement without locking clauses.
void checkSelectOnly(const QString& sql, const QString& queryName);

struct BuiltQuery {
    QString sql;
    QVariantMap params;   // by parameter name, as the SQL text writes it
};

// Throws TemplateError for a "{name}" the program does not supply or a :name that is neither a
// template parameter nor a condition's parameter.
BuiltQuery buildQuery(const ReportQuery& query, const std::vector<ReportParameter>& parameters,
                      const SqlConditions& conditions);

} // namespace report
