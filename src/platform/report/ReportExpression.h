#pragma once

// The report language's expressions: field references (FIELD, or QUERY.FIELD for another query
// of the template), parameters (:name), literals ('text' with '' for a quote, 12, 12.5, true,
// false, null), arithmetic (+ - * /; a date plus or minus days), text join (&), comparisons
// (= <> < > <= >=), and, or, not, parentheses, and calls: the language's own functions
// (Sum, Count, Min, Max, Avg over the rows of the band's scope; Page, Pages; If, IsNull, Upper,
// Lower, Trim, Left, Right, Copy, Length, Str, FormatFloat, FormatDateTime, Round, Abs, Today,
// Now, Year, Month, Day) and those registered in the FunctionRegistry. Names are matched
// without regard to case. Nulls: arithmetic with a null gives null, & joins a null as "",
// aggregates skip nulls.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace report {

class EvalScope {
public:
    virtual ~EvalScope() = default;
    // query is empty for the main query. Throws TemplateError for an unknown name.
    virtual QVariant field(const QString& query, const QString& name) const = 0;
    virtual QVariant parameter(const QString& name) const = 0;
    virtual int pageNo() const = 0;
    virtual int pageCount() const = 0;
    // Runs fn once for every row of the aggregate's scope (the group, the page, the report),
    // each time with that row as the current one.
    virtual void forEachRow(const std::function<void()>& fn) = 0;
};

struct ExprNode;

class Expression {
public:
    Expression() = default;
    // Throws TemplateError with the position of the fault.
    static Expression parse(const QString& text);

    bool isEmpty() const { return !m_root; }
    const QString& text() const { return m_text; }
    QVariant evaluate(EvalScope& scope) const;

    bool usesPageCount() const { return m_usesPageCount; }
    bool usesAggregate() const { return m_usesAggregate; }
    // (query, field) pairs, query empty for the main one; parameter names.
    const QList<QPair<QString, QString>>& fieldRefs() const { return m_fields; }
    const QStringList& paramRefs() const { return m_params; }

private:
    QString m_text;
    std::shared_ptr<const ExprNode> m_root;
    bool m_usesPageCount = false;
    bool m_usesAggregate = false;
    QList<QPair<QString, QString>> m_fields;
    QStringList m_params;
};

// The display text of a value: numbers and dates by the class library's format strings
// (db::formatFloat, db::formatDateTime) when a format is given; else integers plainly, other
// numbers with two decimals and thousand groups, dates in the regional short form.
QString displayText(const QVariant& value, const QString& format);

bool isNumber(const QVariant& v);

} // namespace report
