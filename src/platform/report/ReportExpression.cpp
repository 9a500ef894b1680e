/*
 * Parses the text of a report expression into a syntax tree and evaluates it against an EvalScope,
 * which supplies fields, parameters, page numbers and the rows for aggregates. Expression::parse
 * runs the Parser, which also records the fields and parameters used and whether the page count or
 * an aggregate occurs. Expression::evaluate walks the tree through eval, which tries the built-in
 * functions first and then FunctionRegistry. Values travel as QVariant, where null stands for a
 * missing value and mostly passes through calculations. Faults in parsing and in evaluation are
 * thrown as TemplateError.
 */
#include "ReportExpression.h"

#include "ReportError.h"
#include "ReportFunctions.h"

#include "db/Format.h"

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <vector>

namespace report {

// ---- values -------------------------------------------------------------------------------------

bool isNumber(const QVariant& v)
{
    // Booleans and text are not numbers here even when they could be converted; num() does that
    // conversion for operators.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

namespace {

// Keeps whole-number results whole: arithmetic and sum give an integer as long as their inputs
// pass this test.
bool isInteger(const QVariant& v)
{
    return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

bool isDate(const QVariant& v)
{
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
}

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// The text used by &, str and the text functions. A real number gets the default two-decimal
// format, not its full digits.
QString textOf(const QVariant& v)
{
    return isNull(v) ? QString() : displayText(v, QString());
}

} // namespace

QString displayText(const QVariant& value, const QString& format)
{
    if (isNull(value))
        return QString();
    if (isNumber(value)) {
        // A format applies to integers too, which pass through double. Without one, integers print
        // plainly and real numbers with two decimals.
        if (!format.isEmpty())
            return db::formatFloat(format, value.toDouble());
        if (isInteger(value))
            return QString::number(value.toLongLong());
        return db::formatFloat(QStringLiteral("#,##0.00"), value.toDouble());
    }
    if (value.typeId() == QMetaType::QDate) {
        // The formatter takes a date and time, so a plain date is given midnight.
        if (!format.isEmpty())
            return db::formatDateTime(format, QDateTime(value.toDate(), QTime(0, 0)));
        return db::dateToStr(value.toDate());
    }
    if (value.typeId() == QMetaType::QDateTime) {
        if (!format.isEmpty())
            return db::formatDateTime(format, value.toDateTime());
        return db::dateTimeToStr(value.toDateTime());
    }
    // Booleans and the types below ignore the format.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("Ja") : QStringLiteral("Nej");
    return value.toString();
}

// ---- syntax tree --------------------------------------------------------------------------------

enum class NodeKind { Literal, Field, Param, Unary, Binary, Call };

// One node of the tree, with its operands or arguments in args from left to right. A node left at
// its defaults is a literal null. The tree is held through pointers to const, so evaluation cannot
// change it.
struct ExprNode {
    NodeKind kind = NodeKind::Literal;
    QVariant value;            // literal
    QString name;              // field, parameter, function; operator
    QString query;             // field of another query
    std::vector<std::shared_ptr<const ExprNode>> args;
};

namespace {

using NodePtr = std::shared_ptr<const ExprNode>;

enum class Tok { End, Number, String, Ident, Param, Op, LParen, RParen, Comma };

// value is filled for literals; text serves for names, operators and messages; pos is the 0-based
// start used in error messages.
struct Token {
    Tok type = Tok::End;
    QString text;
    QVariant value;
    int pos = 0;
};

// A recursive-descent parser with one token of lookahead. Each level calls the one that binds
// tighter: or, and, not, comparison, addition with &, multiplication, sign, primary. So 1 + 2 * 3
// becomes 1 + (2 * 3). On entry to a level m_tok is its first token, and on return it is the first
// one not used. Flags and name lists are written through references to the caller's variables,
// which must outlive the parser.
class Parser {
public:
    Parser(const QString& text, Expression& info, bool& pages, bool& aggregate,
           QList<QPair<QString, QString>>& fields, QStringList& params)
        : m_text(text), m_pages(pages), m_aggregate(aggregate), m_fields(fields), m_params(params)
    {
        Q_UNUSED(info);
        // Loads the first token, which parseAll() expects to find in m_tok.
        next();
    }

    NodePtr parseAll()
    {
        NodePtr n = parseOr();
        // Without this test the rest of an input such as 1 2 would be dropped silently.
        if (m_tok.type != Tok::End)
            fail(QStringLiteral("oväntat \"%1\"").arg(m_tok.text));
        return n;
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        throw TemplateError(QStringLiteral("Fel i uttrycket \"%1\" vid tecken %2: %3").arg(m_text).arg(m_tok.pos + 1).arg(what));
    }

    void next()
    {
        const QString& s = m_text;
        while (m_pos < s.size() && s[m_pos].isSpace())
            ++m_pos;
        // A fresh token has type End, so returning at the end of the text needs no further
        // setting.
        m_tok = Token();
        m_tok.pos = static_cast<int>(m_pos);
        if (m_pos >= s.size())
            return;
        const QChar c = s[m_pos];
        if (c.isDigit()) {
            const qsizetype start = m_pos;
            while (m_pos < s.size() && s[m_pos].isDigit())
                ++m_pos;
            bool real = false;
            // The point belongs to the number only when a digit follows. A minus sign is not part
            // of the number either; parseUnary() handles it.
            if (m_pos + 1 < s.size() && s[m_pos] == u'.' && s[m_pos + 1].isDigit()) {
                real = true;
                ++m_pos;
                while (m_pos < s.size() && s[m_pos].isDigit())
                    ++m_pos;
            }
            m_tok.type = Tok::Number;
            m_tok.text = s.mid(start, m_pos - start);
            bool ok = false;
            if (real)
                m_tok.value = m_tok.text.toDouble(&ok);
            else
                m_tok.value = m_tok.text.toLongLong(&ok);
            // Digits that do not fit a 64-bit integer are read as a real number instead.
            if (!ok)
                m_tok.value = m_tok.text.toDouble(&ok);
            return;
        }
        if (c == u'\'' || c == u'"') {
            const QChar quote = c;
            QString out;
            ++m_pos;
            for (;;) {
                if (m_pos >= s.size()) {
                    m_tok.text = QString(quote);
                    fail(QStringLiteral("texten saknar avslutande citattecken"));
                }
                if (s[m_pos] == quote) {
                    // A doubled quote stands for one quote character, so 'it''s' gives it's. The
                    // other kind of quote needs no doubling.
                    if (m_pos + 1 < s.size() && s[m_pos + 1] == quote) {
                        out += quote;
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                out += s[m_pos++];
            }
            m_tok.type = Tok::String;
            m_tok.value = out;
            m_tok.text = out;
            return;
        }
        auto identChar = [](QChar ch) { return ch.isLetterOrNumber() || ch == u'_'; };
        // The token's text is the parameter name without the colon. A colon not followed by a
        // letter or underscore ends as an unknown character below.
        if (c == u':' && m_pos + 1 < s.size() && (s[m_pos + 1].isLetter() || s[m_pos + 1] == u'_')) {
            const qsizetype start = ++m_pos;
            while (m_pos < s.size() && identChar(s[m_pos]))
                ++m_pos;
            m_tok.type = Tok::Param;
            m_tok.text = s.mid(start, m_pos - start);
            return;
        }
        if (c.isLetter() || c == u'_') {
            const qsizetype start = m_pos;
            // A dot followed by a name character stays inside the identifier, so a query and its
            // field arrive as one token that parsePrimary() splits.
            while (m_pos < s.size() && (identChar(s[m_pos]) || (s[m_pos] == u'.' && m_pos + 1 < s.size() && identChar(s[m_pos + 1]))))
                ++m_pos;
            m_tok.type = Tok::Ident;
            m_tok.text = s.mid(start, m_pos - start);
            return;
        }
        // The position moves past the character first, so the cases for < and > look at the next
        // one to form <>, <= or >=.
        ++m_pos;
        m_tok.text = QString(c);
        switch (c.unicode()) {
        case '(': m_tok.type = Tok::LParen; return;
        case ')': m_tok.type = Tok::RParen; return;
        case ',': m_tok.type = Tok::Comma; return;
        case '+': case '-': case '*': case '/': case '&': case '=':
            m_tok.type = Tok::Op;
            return;
        case '<':
            m_tok.type = Tok::Op;
            if (m_pos < s.size() && (s[m_pos] == u'>' || s[m_pos] == u'='))
                m_tok.text += s[m_pos++];
            return;
        case '>':
            m_tok.type = Tok::Op;
            if (m_pos < s.size() && s[m_pos] == u'=')
                m_tok.text += s[m_pos++];
            return;
        default:
            fail(QStringLiteral("okänt tecken \"%1\"").arg(c));
        }
    }

    // There is no token type for keywords: and, or and not arrive as identifiers and are matched
    // in any case. A quoted 'or' is a String token and cannot be taken for the operator.
    bool isWord(const char* word) const
    {
        return m_tok.type == Tok::Ident && m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool isOp(const char* op) const { return m_tok.type == Tok::Op && m_tok.text == QLatin1String(op); }

    static NodePtr binary(const QString& op, NodePtr a, NodePtr b)
    {
        auto n = std::make_shared<ExprNode>();
        n->kind = NodeKind::Binary;
        n->name = op;
        n->args = {std::move(a), std::move(b)};
        return n;
    }
    static NodePtr unary(const QString& op, NodePtr a)
    {
        auto n = std::make_shared<ExprNode>();
        n->kind = NodeKind::Unary;
        n->name = op;
        n->args = {std::move(a)};
        return n;
    }

    NodePtr parseOr()
    {
        NodePtr a = parseAnd();
        while (isWord("or")) {
            next();
            // The result so far becomes the left operand, so chains group from the left, here and
            // in the binary levels below.
            a = binary(QStringLiteral("or"), a, parseAnd());
        }
        return a;
    }
    NodePtr parseAnd()
    {
        NodePtr a = parseNot();
        while (isWord("and")) {
            next();
            a = binary(QStringLiteral("and"), a, parseNot());
        }
        return a;
    }
    NodePtr parseNot()
    {
        // not binds looser than a comparison: not a = b means not (a = b). The recursion allows
        // not not a.
        if (isWord("not")) {
            next();
            return unary(QStringLiteral("not"), parseNot());
        }
        return parseCompare();
    }
    NodePtr parseCompare()
    {
        NodePtr a = parseAdd();
        while (isOp("=") || isOp("<>") || isOp("<") || isOp(">") || isOp("<=") || isOp(">=")) {
            const QString op = m_tok.text;
            next();
            // A chain compares the boolean result with the next operand: 1 < 2 < 3 becomes true <
            // 3, where both sides count as true, and gives false.
            a = binary(op, a, parseAdd());
        }
        return a;
    }
    NodePtr parseAdd()
    {
        NodePtr a = parseMul();
        // & has the same rank as + and -, so 'a' & 1 + 2 means ('a' & 1) + 2 and fails because a1
        // is no number; 'a' & (1 + 2) gives a3.
        while (isOp("+") || isOp("-") || isOp("&")) {
            const QString op = m_tok.text;
            next();
            a = binary(op, a, parseMul());
        }
        return a;
    }
    NodePtr parseMul()
    {
        NodePtr a = parseUnary();
        // Grouping from the left makes 8 / 2 * 3 equal 12.
        while (isOp("*") || isOp("/")) {
            const QString op = m_tok.text;
            next();
            a = binary(op, a, parseUnary());
        }
        return a;
    }
    NodePtr parseUnary()
    {
        if (isOp("-")) {
            next();
            return unary(QStringLiteral("-"), parseUnary());
        }
        if (isOp("+")) {
            // A leading plus leaves no node behind, so its operand is not checked to be a number.
            next();
            return parseUnary();
        }
        return parsePrimary();
    }
    NodePtr parsePrimary()
    {
        auto n = std::make_shared<ExprNode>();
        switch (m_tok.type) {
        case Tok::Number:
        case Tok::String:
            n->kind = NodeKind::Literal;
            n->value = m_tok.value;
            next();
            return n;
        case Tok::Param:
            n->kind = NodeKind::Param;
            n->name = m_tok.text;
            // Each parameter is listed once, in the spelling met first.
            if (!m_params.contains(n->name, Qt::CaseInsensitive))
                m_params << n->name;
            next();
            return n;
        case Tok::LParen: {
            next();
            // Parentheses restart at the loosest level and leave no node; the shape of the tree
            // holds the grouping.
            NodePtr inner = parseOr();
            if (m_tok.type != Tok::RParen)
                fail(QStringLiteral("\")\" saknas"));
            next();
            return inner;
        }
        case Tok::Ident: {
            const QString name = m_tok.text;
            next();
            // An opening parenthesis makes the name a function, so a field may share a function's
            // name.
            if (m_tok.type == Tok::LParen) {
                next();
                n->kind = NodeKind::Call;
                n->name = name;
                if (m_tok.type != Tok::RParen) {
                    for (;;) {
                        // An argument is a full expression. After a comma another one is required,
                        // so f(a,) is refused.
                        n->args.push_back(parseOr());
                        if (m_tok.type == Tok::Comma) {
                            next();
                            continue;
                        }
                        break;
                    }
                }
                if (m_tok.type != Tok::RParen)
                    fail(QStringLiteral("\")\" saknas"));
                next();
                checkCall(*n);
                return n;
            }
            if (name.compare(u"true", Qt::CaseInsensitive) == 0 || name.compare(u"false", Qt::CaseInsensitive) == 0) {
                // The node is a literal by default, so setting the value is enough; null just
                // below keeps its empty value.
                n->value = name.compare(u"true", Qt::CaseInsensitive) == 0;
                return n;
            }
            if (name.compare(u"null", Qt::CaseInsensitive) == 0)
                return n;
            n->kind = NodeKind::Field;
            // The first dot divides query from field: q.a.b is field a.b of query q.
            const qsizetype dot = name.indexOf(u'.');
            if (dot >= 0) {
                n->query = name.left(dot);
                n->name = name.mid(dot + 1);
            } else {
                n->name = name;
            }
            // Recorded on each use, so a name may occur twice; the layout checks these against the
            // query's columns before it starts.
            m_fields.append({n->query, n->name});
            return n;
        }
        default:
            fail(m_tok.type == Tok::End ? QStringLiteral("uttrycket tar slut") : QStringLiteral("oväntat \"%1\"").arg(m_tok.text));
        }
    }

    // Checks the number of arguments of a built-in function when the template is parsed, and notes
    // the use of pages and of aggregates.
    void checkCall(const ExprNode& n)
    {
        const QString f = n.name.toLower();
        const int argc = static_cast<int>(n.args.size());
        // Lowest and highest number of arguments. A function added to callBuiltin() needs a row
        // here, or its argument count goes unchecked.
        struct Arity { const char* name; int min; int max; };
        static const Arity builtins[] = {
            {"sum", 1, 1}, {"count", 0, 1}, {"min", 1, 1}, {"max", 1, 1}, {"avg", 1, 1},
            {"page", 0, 0}, {"pages", 0, 0}, {"if", 3, 3}, {"isnull", 2, 2}, {"upper", 1, 1},
            {"lower", 1, 1}, {"trim", 1, 1}, {"left", 2, 2}, {"right", 2, 2}, {"copy", 3, 3},
            {"length", 1, 1}, {"str", 1, 1}, {"formatfloat", 2, 2}, {"formatdatetime", 2, 2},
            {"round", 1, 2}, {"abs", 1, 1}, {"today", 0, 0}, {"now", 0, 0}, {"year", 1, 1},
            {"month", 1, 1}, {"day", 1, 1},
        };
        for (const Arity& a : builtins) {
            if (f == QLatin1String(a.name)) {
                if (argc < a.min || argc > a.max)
                    fail(QStringLiteral("%1 tar %2 parametrar").arg(n.name).arg(a.min == a.max ? QString::number(a.min)
                                                                                            : QStringLiteral("%1-%2").arg(a.min).arg(a.max)));
                // The flag makes the layout postpone the field until the pages are counted.
                if (f == u"pages")
                    m_pages = true;
                if (f == u"sum" || f == u"count" || f == u"min" || f == u"max" || f == u"avg")
                    m_aggregate = true;
                return;
            }
        }
        // Registered functions are looked up when called, so a template may be loaded before the
        // program registers its functions; the number of parameters is checked then.
    }

    QString m_text;
    qsizetype m_pos = 0;
    Token m_tok;
    bool& m_pages;
    bool& m_aggregate;
    QList<QPair<QString, QString>>& m_fields;
    QStringList& m_params;
};

// ---- evaluation ---------------------------------------------------------------------------------

QVariant eval(const ExprNode& n, EvalScope& scope);

// Reads an operand as a number: booleans count as 1 and 0, and text is accepted when
// db::strToFloat can read it. Dates and other types throw. op serves the message alone, and
// callers also pass a function name.
double num(const QVariant& v, const QString& op)
{
    if (isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::QString) {
        double d = 0;
        if (db::strToFloat(v.toString(), d))
            return d;
    }
    throw TemplateError(QStringLiteral("\"%1\" är inget tal (operator %2)").arg(v.toString(), op));
}

// Only the sign of the result has meaning. The callers handle null beforehand.
int compare(const QVariant& a, const QVariant& b)
{
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isDate(a) && isDate(b)) {
        // A plain date counts as midnight, so it can be compared with a date and time.
        const QDateTime x = a.typeId() == QMetaType::QDate ? QDateTime(a.toDate(), QTime(0, 0)) : a.toDateTime();
        const QDateTime y = b.typeId() == QMetaType::QDate ? QDateTime(b.toDate(), QTime(0, 0)) : b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // One boolean makes both sides boolean, so true = 5 holds.
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
        return static_cast<int>(a.toBool()) - static_cast<int>(b.toBool());
    // Mixed types end here and compare as displayed text: the number 10 comes before the text '9'.
    return QString::compare(textOf(a), textOf(b));
}

QVariant numberResult(double v, bool integer)
{
    // A double holds whole numbers exactly up to about 9.007e15, so beyond this limit the result
    // stays real instead of suggesting exact digits.
    if (integer && std::abs(v) < 9.0e15)
        return static_cast<qlonglong>(v);
    return v;
}

// Null on either side gives null, so null / 0 is null and no error. The text and date cases must
// come before num(), which would refuse dates and turn numeric text into numbers: '1' + '2' is
// '12', while '1' + 2 is 3.
QVariant arithmetic(const QString& op, const QVariant& a, const QVariant& b)
{
    if (isNull(a) || isNull(b))
        return QVariant();
    if (op == u"+" && a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString() + b.toString();
    // Whole days are added and a fraction is cut off: adding 1.9 moves the date one day.
    if ((op == u"+" || op == u"-") && a.typeId() == QMetaType::QDate && isNumber(b))
        return a.toDate().addDays(static_cast<qint64>(op == u"+" ? b.toDouble() : -b.toDouble()));
    // The days from b to a: 5 March minus 1 March gives 4.
    if (op == u"-" && a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate)
        return static_cast<qlonglong>(b.toDate().daysTo(a.toDate()));
    const double x = num(a, op), y = num(b, op);
    const bool ints = isInteger(a) && isInteger(b);
    if (op == u"+")
        return numberResult(x + y, ints);
    if (op == u"-")
        return numberResult(x - y, ints);
    if (op == u"*")
        return numberResult(x * y, ints);
    if (y == 0)
        throw TemplateError(QStringLiteral("Division med noll"));
    // Division gives a real number even for integers, so 6 / 3 prints with two decimals when the
    // field has no format.
    return x / y;
}

// Runs a built-in function, or sets found to false so that eval() goes on to the registry.
// Arguments are evaluated when a branch asks for them, which lets aggregates read theirs once per
// row and if skip the branch not taken.
QVariant callBuiltin(const ExprNode& n, EvalScope& scope, bool& found)
{
    found = true;
    const QString f = n.name.toLower();
    auto arg = [&](int i) { return eval(*n.args[static_cast<size_t>(i)], scope); };
    if (f == u"sum" || f == u"min" || f == u"max" || f == u"avg" || f == u"count") {
        double total = 0;
        qlonglong count = 0;
        bool ints = true;
        QVariant best;
        // The scope changes its current row before each call, so arg(0) gives that row's value.
        scope.forEachRow([&] {
            // count() counts rows; count(x) counts the rows where x is not null.
            if (n.args.empty()) {
                ++count;
                return;
            }
            const QVariant v = arg(0);
            if (isNull(v))
                return;
            ++count;
            if (f == u"count")
                return;
            if (f == u"min" || f == u"max") {
                // The first value is taken because best starts as null; equal values keep the
                // earlier one.
                if (isNull(best) || (f == u"min" ? compare(v, best) < 0 : compare(v, best) > 0))
                    best = v;
                return;
            }
            // One value that is not an integer makes the whole sum real.
            ints = ints && isInteger(v);
            total += num(v, n.name);
        });
        if (f == u"count")
            return count;
        if (f == u"min" || f == u"max")
            return best;
        // Nulls are left out of the divisor: 10, null and 20 average 15. Without values avg is
        // null, while sum gives 0.
        if (f == u"avg")
            return count == 0 ? QVariant() : QVariant(total / static_cast<double>(count));
        return numberResult(total, ints);
    }
    if (f == u"page")
        return scope.pageNo();
    if (f == u"pages")
        return scope.pageCount();
    if (f == u"if") {
        const QVariant c = arg(0);
        // Only the chosen branch is evaluated, so if(n = 0, 0, x / n) does not divide by zero. A
        // null condition takes the third argument.
        return (!isNull(c) && c.toBool()) ? arg(1) : arg(2);
    }
    if (f == u"isnull") {
        const QVariant v = arg(0);
        return isNull(v) ? arg(1) : v;
    }
    if (f == u"today")
        return QDate::currentDate();
    if (f == u"now")
        return QDateTime::currentDateTime();
    const QVariant a = arg(0);
    if (f == u"str")
        return textOf(a);
    if (f == u"upper")
        return isNull(a) ? a : QVariant(textOf(a).toUpper());
    if (f == u"lower")
        return isNull(a) ? a : QVariant(textOf(a).toLower());
    if (f == u"trim")
        return isNull(a) ? a : QVariant(textOf(a).trimmed());
    if (f == u"length")
        return static_cast<qlonglong>(textOf(a).size());
    if (f == u"left" || f == u"right") {
        // A negative count becomes 0, and a count beyond the length returns the whole text.
        const qlonglong count = std::max<qlonglong>(0, static_cast<qlonglong>(num(arg(1), n.name)));
        const QString s = textOf(a);
        return f == u"left" ? s.left(count) : s.right(count);
    }
    if (f == u"copy") {
        // 1-based start as in the class library.
        const qlonglong start = std::max<qlonglong>(1, static_cast<qlonglong>(num(arg(1), n.name)));
        // copy('abcdef', 2, 3) gives bcd. A start below 1 is raised to 1 without shortening the
        // count, so copy('abc', 0, 2) gives ab.
        const qlonglong count = std::max<qlonglong>(0, static_cast<qlonglong>(num(arg(2), n.name)));
        return textOf(a).mid(start - 1, count);
    }
    if (f == u"formatfloat") {
        const QVariant v = arg(1);
        // The format is the first argument and the value the second; a null value gives empty
        // text.
        return isNull(v) ? QString() : db::formatFloat(textOf(a), num(v, n.name));
    }
    if (f == u"formatdatetime") {
        const QVariant v = arg(1);
        if (isNull(v))
            return QString();
        const QVariant dt = toKind(v, ValueKind::DateTime, n.name);
        return db::formatDateTime(textOf(a), dt.typeId() == QMetaType::QDate ? QDateTime(dt.toDate(), QTime(0, 0)) : dt.toDateTime());
    }
    if (f == u"round") {
        if (isNull(a))
            return a;
        const int digits = n.args.size() > 1 ? static_cast<int>(num(arg(1), n.name)) : 0;
        const double p = std::pow(10.0, digits);
        // Halves go away from zero, unlike vbRoundTo: round(2.5) is 3, vbRoundTo(2.5, 0) is 2.
        // digits counts decimals, so its sign is opposite to that of vbRoundTo's digit.
        const double v = std::round(num(a, n.name) * p) / p;
        // Without decimals the result is an integer, which prints plainly when no format is given.
        return digits <= 0 ? QVariant(static_cast<qlonglong>(v)) : QVariant(v);
    }
    if (f == u"abs") {
        if (isNull(a))
            return a;
        return numberResult(std::abs(num(a, n.name)), isInteger(a));
    }
    if (f == u"year" || f == u"month" || f == u"day") {
        if (isNull(a))
            return a;
        const QVariant dt = toKind(a, ValueKind::DateTime, n.name);
        const QDate d = dt.typeId() == QMetaType::QDate ? dt.toDate() : dt.toDateTime().date();
        return f == u"year" ? d.year() : (f == u"month" ? d.month() : d.day());
    }
    // No built-in has this name. As the registry is asked after this, a built-in wins over a
    // registered function of the same name.
    found = false;
    return QVariant();
}

// Evaluates a node by first evaluating the operands it needs. The scope's current row applies to
// the whole tree except inside an aggregate, which moves it.
QVariant eval(const ExprNode& n, EvalScope& scope)
{
    switch (n.kind) {
    case NodeKind::Literal:
        return n.value;
    case NodeKind::Field:
        return scope.field(n.query, n.name);
    case NodeKind::Param:
        return scope.parameter(n.name);
    case NodeKind::Unary: {
        const QVariant a = eval(*n.args[0], scope);
        // not null stays null, whereas and and or below turn null into a plain true or false.
        if (n.name == u"not")
            return isNull(a) ? a : QVariant(!a.toBool());
        if (isNull(a))
            return a;
        return numberResult(-num(a, n.name), isInteger(a));
    }
    case NodeKind::Binary: {
        const QString& op = n.name;
        if (op == u"and") {
            const QVariant a = eval(*n.args[0], scope);
            // A false left side settles the result, and the right side is not evaluated. A null on
            // either side gives false.
            if (!isNull(a) && !a.toBool())
                return false;
            const QVariant b = eval(*n.args[1], scope);
            return !isNull(a) && !isNull(b) && b.toBool();
        }
        if (op == u"or") {
            const QVariant a = eval(*n.args[0], scope);
            // A true left side ends the evaluation. A null left side leaves the result to the
            // right one: null or true is true, null or null is false.
            if (!isNull(a) && a.toBool())
                return true;
            const QVariant b = eval(*n.args[1], scope);
            return !isNull(b) && b.toBool();
        }
        const QVariant a = eval(*n.args[0], scope);
        const QVariant b = eval(*n.args[1], scope);
        // & treats null as empty text, so 'a' & null gives a, while + would give null.
        if (op == u"&")
            return textOf(a) + textOf(b);
        if (op == u"=" || op == u"<>" || op == u"<" || op == u">" || op == u"<=" || op == u">=") {
            if (isNull(a) || isNull(b)) {
                // Null equals only null.
                if (op == u"=")
                    return isNull(a) && isNull(b);
                if (op == u"<>")
                    return isNull(a) != isNull(b);
                // Null has no order, so <, >, <= and >= are false even between two nulls.
                return false;
            }
            const int c = compare(a, b);
            if (op == u"=")
                return c == 0;
            if (op == u"<>")
                return c != 0;
            if (op == u"<")
                return c < 0;
            if (op == u">")
                return c > 0;
            if (op == u"<=")
                return c <= 0;
            return c >= 0;
        }
        return arithmetic(op, a, b);
    }
    case NodeKind::Call: {
        bool found = false;
        QVariant v = callBuiltin(n, scope, found);
        if (found)
            return v;
        // Looked up at each evaluation, so an unknown name shows up as an error here and not when
        // the template is parsed.
        const auto entry = FunctionRegistry::instance().find(n.name);
        if (!entry)
            throw TemplateError(QStringLiteral("Okänd funktion %1").arg(n.name));
        QVariantList args;
        for (const auto& a : n.args)
            args << eval(*a, scope);
        return FunctionRegistry::call(*entry, args);
    }
    }
    return QVariant();
}

} // namespace

Expression Expression::parse(const QString& text)
{
    Expression e;
    e.m_text = text;
    // Blank text is valid and leaves the expression without a tree; evaluate() then gives null.
    if (text.trimmed().isEmpty())
        return e;
    // The parser writes straight into the members of e, so flags and name lists are complete once
    // parseAll() returns.
    Parser p(text, e, e.m_usesPageCount, e.m_usesAggregate, e.m_fields, e.m_params);
    e.m_root = p.parseAll();
    return e;
}

QVariant Expression::evaluate(EvalScope& scope) const
{
    if (!m_root)
        return QVariant();
    return eval(*m_root, scope);
}

} // namespace report
