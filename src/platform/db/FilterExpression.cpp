/*
 * Compiles a filter text into a tree of conditions that can be tested against a row's list of
 * values. compile() splits the text into tokens, and a recursive descent parser builds the nodes,
 * each owning its children. Field names become slots and constants take the type they are compared
 * with during parsing, so matches() does no name lookup or text parsing per row. Comparison and IN
 * nodes rely on compareValues() for ordering and equality. Faults in the text are thrown as Error
 * quoting the whole filter.
 */
#include "FilterExpression_p.h"

#include "Field.h"
#include "SwedishOrder.h"

#include <QDateTime>
#include <vector>

namespace db::detail {

// Returns a negative number, 0 or a positive number; rely on the sign only, since the text result
// is passed on as it comes. Null sorts before any value and equals another null: null against 5
// gives -1. The type argument decides how both sides are read, whatever the variants hold, so '10'
// and '9' compare as numbers under Integer but as text under String.
int compareValues(const QVariant& a, const QVariant& b, FieldType type, bool caseInsensitive)
{
    const bool an = a.isNull();
    const bool bn = b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        // Reads both strings in place, without a conversion or copy per comparison.
        if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
            return compareSwedish(*static_cast<const QString*>(a.constData()), *static_cast<const QString*>(b.constData()), caseInsensitive);
        return compareSwedish(a.toString(), b.toString(), caseInsensitive);
    case FieldType::Integer: {
        const int x = a.toInt();
        const int y = b.toInt();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::LargeInt: {
        const qlonglong x = a.toLongLong();
        const qlonglong y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Float: {
        // A NaN would come out equal to any number, as neither test holds for it.
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Boolean: {
        const bool x = a.toBool();
        const bool y = b.toBool();
        // False sorts before true.
        return x == y ? 0 : (!x ? -1 : 1);
    }
    case FieldType::Date: {
        const QDate x = a.toDate();
        const QDate y = b.toDate();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::DateTime: {
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Time: {
        const QTime x = a.toTime();
        const QTime y = b.toTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Blob: {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default:
        // Reached for types without an order of their own here. A pair that is neither less nor
        // equal counts as greater.
        return QVariant::compare(a, b) == QPartialOrdering::Less ? -1 : (a == b ? 0 : 1);
    }
}

namespace {

// Keywords such as AND and LIKE have no kind of their own: they arrive as Ident, and the parser
// recognises them by their text.
enum class Tok { End, Ident, String, Number, Op, LParen, RParen, Comma };

// For strings and quoted names the text is the content without its delimiters. An End token has no
// text.
struct Token {
    Tok kind = Tok::End;
    QString text;
};

[[noreturn]] void syntaxError(const QString& filter, const QString& detail)
{
    throw Error(QStringLiteral("Filtret \"%1\" kan inte tolkas: %2").arg(filter, detail));
}

// The list always finishes with an End token, so it is never empty; peek() and take() count on
// that. Unknown characters and unclosed quotes are refused here, before any parsing.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'\'') {
            QString text;
            ++i;
            for (;;) {
                if (i >= n)
                    syntaxError(s, QStringLiteral("en text saknar avslutande apostrof"));
                // A doubled apostrophe stands for one: 'it''s' gives the text it's. A single one
                // closes the text, and reaching the end of the filter first is an error.
                if (s[i] == u'\'') {
                    if (i + 1 < n && s[i + 1] == u'\'') {
                        text += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += s[i++];
            }
            tokens.push_back({Tok::String, text});
        } else if (c == u'[' || c == u'"') {
            // Brackets or double quotes allow names with spaces, so [Order No] becomes one name.
            // The first closing character ends it; there is no way to escape one.
            const QChar close = c == u'[' ? u']' : u'"';
            const qsizetype end = s.indexOf(close, i + 1);
            if (end < 0)
                syntaxError(s, QStringLiteral("ett fältnamn saknar avslutning"));
            tokens.push_back({Tok::Ident, s.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())
                   || (c == u'-' && i + 1 < n && s[i + 1].isDigit()
                       && (tokens.empty() || tokens.back().kind == Tok::Op || tokens.back().kind == Tok::LParen || tokens.back().kind == Tok::Comma))) {
            // A minus belongs to the number only at the start or after an operator, "(" or ",". So
            // "Qty = -5" reads -5, while "Qty -5" is refused as an unknown character. Dots are not
            // counted here: "1.2.3" becomes one token, which parseOperand() then rejects.
            qsizetype j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == u'.'))
                ++j;
            tokens.push_back({Tok::Number, s.mid(i, j - i)});
            i = j;
        } else if (c.isLetter() || c == u'_') {
            // Letters of any alphabet count, so names with å, ä or ö need no brackets. A "$" may
            // follow but not begin a name.
            qsizetype j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_' || s[j] == u'$'))
                ++j;
            tokens.push_back({Tok::Ident, s.mid(i, j - i)});
            i = j;
        } else if (c == u'(') {
            tokens.push_back({Tok::LParen, QStringLiteral("(")});
            ++i;
        } else if (c == u')') {
            tokens.push_back({Tok::RParen, QStringLiteral(")")});
            ++i;
        } else if (c == u',') {
            tokens.push_back({Tok::Comma, QStringLiteral(",")});
            ++i;
        } else if (c == u'<' || c == u'>' || c == u'=' || c == u'!') {
            // Takes the longest operator, so "<=" is not read as "<" followed by "=". The index
            // moves on by the length found, one or two.
            QString op(c);
            if (i + 1 < n && (s[i + 1] == u'=' || (c == u'<' && s[i + 1] == u'>')))
                op += s[i + 1];
            if (op == QLatin1String("!"))
                syntaxError(s, QStringLiteral("okänt tecken '!'"));
            tokens.push_back({Tok::Op, op});
            i += op.size();
        } else {
            syntaxError(s, QStringLiteral("okänt tecken '%1'").arg(c));
        }
    }
    tokens.push_back({Tok::End, {}});
    return tokens;
}

// ---- operands

struct Operand {
    // FieldRef uses slot, Constant uses constant, and the three functions use arg. A new Operand
    // is a Constant holding null, which is what parseOperand() returns for NULL. The type of a
    // constant stays Unknown until the parser has seen the other side.
    enum Kind { FieldRef, Constant, Upper, Lower, Trim } kind = Constant;
    int slot = -1;
    FieldType type = FieldType::Unknown; // of a field, or of the function's result
    QVariant constant;
    std::unique_ptr<Operand> arg;

    bool isText() const { return type == FieldType::String || type == FieldType::Memo; }

    // The slot must exist in the row given. A function applied to null gives an empty string, not
    // null; IsNullNode allows for that by testing for empty text.
    QVariant evaluate(const QVariantList& row) const
    {
        switch (kind) {
        case FieldRef:
            return row.at(slot);
        case Constant:
            return constant;
        case Upper:
            return arg->evaluate(row).toString().toUpper();
        case Lower:
            return arg->evaluate(row).toString().toLower();
        case Trim:
            return arg->evaluate(row).toString().trimmed();
        }
        return {};
    }
};

using OperandPtr = std::unique_ptr<Operand>;

// ---- nodes

class Node : public FilterExpression {
};
using NodePtr = std::unique_ptr<Node>;

// Handles both AND and OR, depending on m_or. The right side is skipped when the left one already
// settles the result.
class AndNode : public Node {
public:
    AndNode(NodePtr a, NodePtr b, bool isOr) : m_a(std::move(a)), m_b(std::move(b)), m_or(isOr) {}
    bool matches(const QVariantList& row) const override
    {
        return m_or ? (m_a->matches(row) || m_b->matches(row)) : (m_a->matches(row) && m_b->matches(row));
    }

private:
    NodePtr m_a, m_b;
    bool m_or;
};

// Plain reversal with two outcomes, not the three of SQL. For a null Qty, "Qty = 5" is false, so
// "NOT Qty = 5" is true, whereas "Qty <> 5" is false.
class NotNode : public Node {
public:
    explicit NotNode(NodePtr a) : m_a(std::move(a)) {}
    bool matches(const QVariantList& row) const override { return !m_a->matches(row); }

private:
    NodePtr m_a;
};

// Gives the same answer for each row: used for a blank filter and for a constant standing alone as
// a condition.
class ConstNode : public Node {
public:
    explicit ConstNode(bool v) : m_v(v) {}
    bool matches(const QVariantList&) const override { return m_v; }

private:
    bool m_v;
};

// Empty text counts as null. Functions have a text type, so "TRIM(Name) IS NULL" also finds names
// made up of blanks.
class IsNullNode : public Node {
public:
    IsNullNode(OperandPtr a, bool negate) : m_a(std::move(a)), m_negate(negate) {}
    bool matches(const QVariantList& row) const override
    {
        const QVariant v = m_a->evaluate(row);
        const bool isNull = v.isNull() || (m_a->isText() && v.toString().isEmpty());
        return isNull != m_negate;
    }

private:
    OperandPtr m_a;
    bool m_negate;
};

// In Qt 6 a variant holding a null QString is not itself null, so a missing text can still be
// compared with the listed values in InNode.
QVariant textOf(const QVariant& v, bool isText)
{
    if (isText && v.isNull())
        return QString();
    return v;
}

// Null is treated by type. In text comparisons it counts as empty text; for other types a null on
// either side makes the result false for all operators, so neither "Qty = 5" nor "Qty <> 5" finds
// a row without Qty.
class CompareNode : public Node {
public:
    enum Op { Eq, Ne, Lt, Gt, Le, Ge };
    CompareNode(OperandPtr a, OperandPtr b, Op op, FieldType type, bool ci, bool partial)
        : m_a(std::move(a)), m_b(std::move(b)), m_op(op), m_type(type), m_ci(ci), m_partial(partial)
    {
        m_text = m_type == FieldType::String || m_type == FieldType::Memo;
        // The usual case of a field against a constant reads both by reference, saving variant
        // copies for each row. The parser puts a lone constant on the right, so "5 < Qty" benefits
        // too.
        m_fastField = m_a->kind == Operand::FieldRef && m_b->kind == Operand::Constant;
    }

    bool matches(const QVariantList& row) const override
    {
        QVariant x;
        const QVariant* a;
        if (m_fastField) {
            a = &row.at(m_a->slot);
        } else {
            x = m_a->evaluate(row);
            a = &x;
        }
        // When the fast path is on, y is just a placeholder. Otherwise it has to live as long as
        // the reference b, which points to it.
        const QVariant y = m_fastField ? QVariant() : m_b->evaluate(row);
        const QVariant& b = m_fastField ? m_b->constant : y;
        if (m_text) {
            // This variant holds a string and is not null, so compareValues() compares it as text
            // and does not apply its null ordering.
            static const QVariant empty = QString();
            const QVariant& ta = a->isNull() ? empty : *a;
            const QVariant& tb = b.isNull() ? empty : b;
            // "Name = 'An*'" becomes a test for the beginning of the text, and <> is its opposite.
            // With <, >, <= and >= the star has been removed by the parser and an ordinary
            // comparison follows.
            if (m_partial && (m_op == Eq || m_op == Ne)) {
                const bool match = startsWithSwedish(ta.toString(), tb.toString(), m_ci);
                return (m_op == Eq) == match;
            }
            return test(compareValues(ta, tb, m_type, m_ci));
        }
        if (a->isNull() || b.isNull())
            return false;
        return test(compareValues(*a, b, m_type, m_ci));
    }

private:
    // Only the sign of c is used, as compareValues() promises no particular size.
    bool test(int c) const
    {
        switch (m_op) {
        case Eq: return c == 0;
        case Ne: return c != 0;
        case Lt: return c < 0;
        case Gt: return c > 0;
        case Le: return c <= 0;
        case Ge: return c >= 0;
        }
        return false;
    }

    OperandPtr m_a, m_b;
    Op m_op;
    FieldType m_type;
    bool m_ci;
    bool m_partial;
    bool m_text = false;
    bool m_fastField = false;
};

// Null is matched as empty text, so "NOT LIKE 'A%'" can be true for a row without a value. Values
// of other types are matched by their text form.
class LikeNode : public Node {
public:
    LikeNode(OperandPtr a, OperandPtr pattern, bool negate, bool ci)
        : m_a(std::move(a)), m_p(std::move(pattern)), m_negate(negate), m_ci(ci) {}
    bool matches(const QVariantList& row) const override
    {
        const QVariant v = m_a->evaluate(row);
        const QString text = v.isNull() ? QString() : v.toString();
        // Evaluated for each row because the pattern may be a field or a function, not just a
        // constant.
        const QString pattern = m_p->evaluate(row).toString();
        return likeSwedish(text, pattern, m_ci) != m_negate;
    }

private:
    OperandPtr m_a, m_p;
    bool m_negate;
    bool m_ci;
};

// A null value that is not text is neither IN nor NOT IN the list. With "Qty NOT IN (1, 2)", 3
// matches, 2 does not, and null does not either. Null entries in the list are skipped.
class InNode : public Node {
public:
    InNode(OperandPtr a, std::vector<QVariant> values, FieldType type, bool negate, bool ci)
        : m_a(std::move(a)), m_values(std::move(values)), m_type(type), m_negate(negate), m_ci(ci) {}
    bool matches(const QVariantList& row) const override
    {
        const bool text = m_type == FieldType::String || m_type == FieldType::Memo;
        const QVariant v = textOf(m_a->evaluate(row), text);
        if (v.isNull())
            return false;
        for (const QVariant& c : m_values)
            if (!c.isNull() && compareValues(v, c, m_type, m_ci) == 0)
                return !m_negate;
        return m_negate;
    }

private:
    OperandPtr m_a;
    std::vector<QVariant> m_values;
    FieldType m_type;
    bool m_negate;
    bool m_ci;
};

// ---- parser

class Parser {
public:
    // Splitting the text happens here, so the constructor can already throw. The resolver is kept
    // as a reference and must outlive the parser.
    Parser(const QString& text, const FilterExpression::Resolver& resolver, bool ci, bool partial)
        : m_text(text), m_tokens(tokenize(text)), m_resolver(resolver), m_ci(ci), m_partial(partial) {}

    // Whatever is left after a complete condition is an error, so "Qty = 1)" is refused at the
    // bracket instead of being cut short.
    NodePtr parse()
    {
        NodePtr node = parseOr();
        if (peek().kind != Tok::End)
            syntaxError(m_text, QStringLiteral("oväntat \"%1\"").arg(peek().text));
        return node;
    }

private:
    // Looking past the last token gives the End token again, and take() clamps in the same way, so
    // a filter that stops early cannot read outside the list.
    const Token& peek(int ahead = 0) const { return m_tokens[std::min<size_t>(m_pos + ahead, m_tokens.size() - 1)]; }
    Token take() { return m_tokens[std::min(m_pos++, m_tokens.size() - 1)]; }
    bool isKeyword(const Token& t, const char* word) const
    {
        return t.kind == Tok::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    // Moves on only when the word is there, so callers can try several keywords in turn.
    bool acceptKeyword(const char* word)
    {
        if (isKeyword(peek(), word)) {
            ++m_pos;
            return true;
        }
        return false;
    }
    void expect(Tok kind, const QString& what)
    {
        if (peek().kind != kind)
            syntaxError(m_text, QStringLiteral("%1 väntades").arg(what));
        ++m_pos;
    }

    // The loosest level. For "A OR B AND C", parseAnd() reads A, then after OR it reads "B AND C"
    // whole, giving A OR (B AND C). Repeated ORs group from the left.
    NodePtr parseOr()
    {
        NodePtr left = parseAnd();
        while (acceptKeyword("OR"))
            left = std::make_unique<AndNode>(std::move(left), parseAnd(), true);
        return left;
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseNot();
        while (acceptKeyword("AND"))
            left = std::make_unique<AndNode>(std::move(left), parseNot(), false);
        return left;
    }

    // NOT covers one predicate: "NOT A = 1 AND B = 2" means (NOT A = 1) AND B = 2. The call to
    // itself lets NOT be repeated.
    NodePtr parseNot()
    {
        if (acceptKeyword("NOT"))
            return std::make_unique<NotNode>(parseNot());
        return parsePredicate();
    }

    NodePtr parsePredicate()
    {
        // A bracket here opens a whole condition, not an operand, so "(Qty) = 5" is refused. Going
        // back to parseOr() restarts at the loosest level inside.
        if (peek().kind == Tok::LParen) {
            ++m_pos;
            NodePtr inner = parseOr();
            expect(Tok::RParen, QStringLiteral("\")\""));
            return inner;
        }
        OperandPtr left = parseOperand();
        if (acceptKeyword("IS")) {
            const bool negate = acceptKeyword("NOT");
            if (!acceptKeyword("NULL"))
                syntaxError(m_text, QStringLiteral("NULL väntades efter IS"));
            return std::make_unique<IsNullNode>(std::move(left), negate);
        }
        // After an operand, NOT may only introduce LIKE or IN. It is taken before the next word is
        // known, so the check further down refuses it when neither follows.
        const bool negate = acceptKeyword("NOT");
        if (acceptKeyword("LIKE"))
            return std::make_unique<LikeNode>(std::move(left), parseOperand(), negate, m_ci);
        if (acceptKeyword("IN")) {
            expect(Tok::LParen, QStringLiteral("\"(\""));
            std::vector<QVariant> values;
            // The list takes the type of the left side, with text as the choice when that is
            // unknown. Converting the entries now means an entry that does not fit fails when the
            // filter is compiled.
            const FieldType type = left->type == FieldType::Unknown ? FieldType::String : left->type;
            for (;;) {
                OperandPtr v = parseOperand();
                // NULL passes this test, as it is a constant; a function such as UPPER('a') does
                // not.
                if (v->kind != Operand::Constant)
                    syntaxError(m_text, QStringLiteral("IN tar bara konstanter"));
                values.push_back(convertConstant(v->constant, type));
                if (peek().kind == Tok::Comma) {
                    ++m_pos;
                    continue;
                }
                expect(Tok::RParen, QStringLiteral("\")\""));
                break;
            }
            return std::make_unique<InNode>(std::move(left), std::move(values), type, negate, m_ci);
        }
        if (negate)
            syntaxError(m_text, QStringLiteral("LIKE eller IN väntades efter NOT"));
        if (peek().kind != Tok::Op) {
            // A lone Boolean field or constant.
            if (left->kind == Operand::Constant)
                return std::make_unique<ConstNode>(left->constant.toBool());
            // A lone Boolean field is turned into "field = true", so a null one does not match.
            if (left->type == FieldType::Boolean) {
                auto constant = std::make_unique<Operand>();
                constant->constant = true;
                return std::make_unique<CompareNode>(std::move(left), std::move(constant), CompareNode::Eq, FieldType::Boolean, m_ci, false);
            }
            syntaxError(m_text, QStringLiteral("en jämförelse väntades"));
        }
        const QString opText = take().text;
        // "==" matches none of the texts below and therefore keeps this starting value, so it
        // means the same as "=".
        CompareNode::Op op = CompareNode::Eq;
        if (opText == QLatin1String("=")) op = CompareNode::Eq;
        else if (opText == QLatin1String("<>") || opText == QLatin1String("!=")) op = CompareNode::Ne;
        else if (opText == QLatin1String("<")) op = CompareNode::Lt;
        else if (opText == QLatin1String(">")) op = CompareNode::Gt;
        else if (opText == QLatin1String("<=")) op = CompareNode::Le;
        else if (opText == QLatin1String(">=")) op = CompareNode::Ge;
        OperandPtr right = parseOperand();
        // Puts the constant on the right, where star and fast path are handled, and mirrors the
        // operator: "5 < Qty" becomes "Qty > 5". Equal and not equal read the same both ways.
        if (left->kind == Operand::Constant && right->kind != Operand::Constant) {
            std::swap(left, right);
            switch (op) {
            case CompareNode::Lt: op = CompareNode::Gt; break;
            case CompareNode::Gt: op = CompareNode::Lt; break;
            case CompareNode::Le: op = CompareNode::Ge; break;
            case CompareNode::Ge: op = CompareNode::Le; break;
            default: break;
            }
        }
        // The left type wins when both sides have one. With two plain constants the comparison is
        // made as text, so "10 < 9" is true: "1" sorts before "9".
        FieldType type = left->type != FieldType::Unknown ? left->type : right->type;
        if (type == FieldType::Unknown)
            type = FieldType::String;
        bool partial = false;
        if (right->kind == Operand::Constant) {
            QVariant c = right->constant;
            // The star counts only when partial comparison is on, the type is text and the
            // constant is itself text. One star is removed from the end; stars elsewhere stay as
            // ordinary characters.
            if ((type == FieldType::String || type == FieldType::Memo) && m_partial && c.typeId() == QMetaType::QString) {
                QString t = c.toString();
                if (t.endsWith(u'*')) {
                    t.chop(1);
                    partial = true;
                    c = t;
                }
            }
            right->constant = partial ? c : convertConstant(c, type);
            right->type = type;
        }
        // After the swap above, the left side is a constant only when the right one is too, so
        // here both need the common type.
        if (left->kind == Operand::Constant)
            left->constant = convertConstant(left->constant, type);
        return std::make_unique<CompareNode>(std::move(left), std::move(right), op, type, m_ci, partial);
    }

    // Runs once per constant during parsing. An Error from Field::convert() is reported again with
    // the filter's text, which the caller needs to find the fault.
    QVariant convertConstant(const QVariant& value, FieldType type)
    {
        if (value.isNull())
            return {};
        // Field::convert() is bypassed because it turns empty text into null, and InNode skips
        // null entries: "Name IN ('')" would then find nothing.
        if (type == FieldType::String || type == FieldType::Memo)
            return value.toString();
        try {
            // Constants in filters are written the program's way: numbers with '.', dates ISO.
            if (value.typeId() == QMetaType::QString) {
                const QString t = value.toString();
                if (type == FieldType::Date) {
                    const QDate d = QDate::fromString(t, Qt::ISODate);
                    if (d.isValid())
                        return d;
                } else if (type == FieldType::DateTime) {
                    // ISO form is tried first, then the form with a space before the time. A bare
                    // date means midnight, so "<= '2024-03-05'" leaves out the rest of that day.
                    // Text that fits none of them goes on to Field::convert().
                    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
                    if (!dt.isValid())
                        dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    if (!dt.isValid() && QDate::fromString(t, Qt::ISODate).isValid())
                        dt = QDateTime(QDate::fromString(t, Qt::ISODate), QTime(0, 0));
                    if (dt.isValid())
                        return dt;
                }
            }
            return Field::convert(value, type, QString());
        } catch (const Error& e) {
            syntaxError(m_text, e.message());
        }
    }

    // Reads one constant, field or function call. TRUE, FALSE and NULL are tested before the
    // resolver is asked, so they win over a field of the same name.
    OperandPtr parseOperand()
    {
        const Token t = take();
        auto op = std::make_unique<Operand>();
        switch (t.kind) {
        case Tok::String:
            op->constant = t.text;
            return op;
        case Tok::Number: {
            bool ok = false;
            // Whole numbers stay exact as 64-bit integers; only when that fails is a double tried.
            // "5" becomes an integer, "2.5" a double, and "1.2.3" fails both.
            const qlonglong i = t.text.toLongLong(&ok);
            if (ok)
                op->constant = i;
            else
                op->constant = t.text.toDouble(&ok);
            if (!ok)
                syntaxError(m_text, QStringLiteral("\"%1\" är inget tal").arg(t.text));
            return op;
        }
        case Tok::Ident: {
            if (t.text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) {
                op->constant = true;
                return op;
            }
            if (t.text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) {
                op->constant = false;
                return op;
            }
            if (t.text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
                return op;
            // A name directly followed by "(" is taken as a function and is not looked up as a
            // field. The argument is an operand itself, so UPPER(TRIM(Name)) works. An unknown
            // name throws, so kind is set whenever the code goes on.
            if (peek().kind == Tok::LParen) {
                const QString fn = t.text.toUpper();
                Operand::Kind kind;
                if (fn == QLatin1String("UPPER")) kind = Operand::Upper;
                else if (fn == QLatin1String("LOWER")) kind = Operand::Lower;
                else if (fn == QLatin1String("TRIM")) kind = Operand::Trim;
                else syntaxError(m_text, QStringLiteral("okänd funktion %1").arg(t.text));
                ++m_pos;
                op->kind = kind;
                op->arg = parseOperand();
                op->type = FieldType::String;
                expect(Tok::RParen, QStringLiteral("\")\""));
                return op;
            }
            // The slot is fixed now and the name is not kept, so a compiled filter fits only rows
            // with the same layout.
            const auto info = m_resolver(t.text);
            if (!info)
                throw Error(QStringLiteral("Filtret \"%1\": fältet '%2' finns inte").arg(m_text, t.text));
            op->kind = Operand::FieldRef;
            op->slot = info->slot;
            op->type = info->type;
            return op;
        }
        default:
            syntaxError(m_text, t.kind == Tok::End ? QStringLiteral("filtret tar slut för tidigt")
                                                   : QStringLiteral("oväntat \"%1\"").arg(t.text));
        }
    }

    QString m_text;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    const FilterExpression::Resolver& m_resolver;
    bool m_ci;
    bool m_partial;
};

} // namespace

// Blank text compiles to a filter that accepts every row. The returned tree owns all it needs, so
// the text and the resolver may go away after the call. Throws Error when the text cannot be
// parsed or names an unknown field.
std::unique_ptr<FilterExpression> FilterExpression::compile(const QString& text, const Resolver& resolver,
                                                            bool caseInsensitive, bool partialCompare)
{
    if (text.trimmed().isEmpty())
        return std::make_unique<ConstNode>(true);
    Parser parser(text, resolver, caseInsensitive, partialCompare);
    return parser.parse();
}

} // namespace db::detail
