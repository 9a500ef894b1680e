/*
 * Reads a report template from XML into a ReportTemplate and refuses what it does not know. load
 * reads the file and passes it to fromXml, which screens the bytes and then lets a Loader walk the
 * elements in document order and fill the template. Order in the file matters, because an
 * expression may only use parameters declared above it. Errors are thrown as TemplateError, and
 * Loader::fail adds the file name and line. AutoSearchField converts search values to its own
 * type; buildQuery later checks how many there are.
 */
#include "ReportTemplate.h"

#include "ReportError.h"
#include "ReportQuery.h"

#include "core/OutsideXml.h"
#include "db/Format.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace report {

// These are the spellings templates use. operatorFromName compares against them, so reading and
// naming cannot drift apart.
QString operatorName(SearchOperator op)
{
    switch (op) {
    case SearchOperator::soEqual: return QStringLiteral("soEqual");
    case SearchOperator::soBetween: return QStringLiteral("soBetween");
    case SearchOperator::soGreaterThanOrEqualTo: return QStringLiteral("soGreaterThanOrEqualTo");
    case SearchOperator::soLessThanOrEqualTo: return QStringLiteral("soLessThanOrEqualTo");
    case SearchOperator::soInList: return QStringLiteral("soInList");
    }
    return QString();
}

namespace {

std::optional<SearchOperator> operatorFromName(const QString& name)
{
    // A new operator must be added to this list as well as to operatorName, or templates cannot
    // name it.
    for (SearchOperator op : {SearchOperator::soEqual, SearchOperator::soBetween, SearchOperator::soGreaterThanOrEqualTo,
                              SearchOperator::soLessThanOrEqualTo, SearchOperator::soInList})
        if (operatorName(op).compare(name, Qt::CaseInsensitive) == 0)
            return op;
    return std::nullopt;
}

std::optional<ValueKind> kindFromName(const QString& name)
{
    const QString n = name.toLower();
    // No type given means a string. "date" and "datetime" share one kind.
    if (n.isEmpty() || n == u"string")
        return ValueKind::String;
    if (n == u"integer")
        return ValueKind::Integer;
    if (n == u"float")
        return ValueKind::Float;
    if (n == u"date" || n == u"datetime")
        return ValueKind::DateTime;
    if (n == u"boolean")
        return ValueKind::Boolean;
    return std::nullopt;
}

// Turns text into a value of the kind, or throws with what in front of the message, the name the
// user knows the value by. Numbers and dates are read without surrounding spaces; a string is
// returned as it stands.
QVariant typedValue(const QString& text, ValueKind kind, const QString& what)
{
    const QString t = text.trimmed();
    auto fail = [&] { return TemplateError(QStringLiteral("%1: \"%2\" är inget giltigt värde").arg(what, text)); };
    switch (kind) {
    case ValueKind::Integer: {
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        if (!ok)
            throw fail();
        return v;
    }
    case ValueKind::Float: {
        double d = 0;
        if (!db::strToFloat(t, d))
            throw fail();
        return d;
    }
    case ValueKind::DateTime: {
        // ISO form is tried first, so 2024-03-01 is read the same everywhere; other forms are left
        // to db::strToDate. The result is a QDate, without a time.
        QDate d = QDate::fromString(t, Qt::ISODate);
        if (!d.isValid() && !db::strToDate(t, d))
            throw fail();
        return d;
    }
    case ValueKind::Boolean:
        // Does not fail: text other than true, 1 or J, in either case for the words, counts as
        // false.
        return t.compare(u"true", Qt::CaseInsensitive) == 0 || t == u"1" || t.compare(u"J", Qt::CaseInsensitive) == 0;
    default:
        return text;
    }
}

QVariant normalised(const QVariant& v, ValueKind kind, const QString& what)
{
    // A string given for another kind is parsed like template text; values that already have a
    // type go through toKind.
    if (v.typeId() == QMetaType::QString && kind != ValueKind::String)
        return typedValue(v.toString(), kind, what);
    return toKind(v, kind, what);
}

// Each read method is entered with the reader on its element's start tag and must leave it on the
// matching end tag, through a child loop, readElementText or skipCurrentElement. Otherwise the
// caller's readNextStartElement loop would stop too early or take children for siblings.
class Loader {
public:
    // Fills the caller's template in place, so it must outlive the loader. After a throw it is
    // half filled.
    Loader(const QByteArray& xml, ReportTemplate& t) : m_xml(xml), m_t(t) {}

    void run()
    {
        if (!m_xml.readNextStartElement() || m_xml.name() != u"report")
            fail(QStringLiteral("filen är ingen rapportmall (elementet <report> saknas)"));
        allowed({"version", "font", "size"});
        const QString version = attr("version", QStringLiteral("1"));
        if (version != u"1")
            fail(QStringLiteral("okänd version %1").arg(version));
        // Set before the first child is read, because readBand copies this font into each element.
        m_font.setFamily(attr("font", QStringLiteral("DejaVu Sans")));
        m_font.setPointSizeF(number("size", 9));
        bool detailSeen = false;
        // Parameters, queries and groups add up in document order; a page or band given twice
        // replaces the first.
        while (m_xml.readNextStartElement()) {
            const auto n = m_xml.name();
            if (n == u"page")
                readPage();
            else if (n == u"parameter")
                readParameter();
            else if (n == u"query")
                readQuery();
            else if (n == u"title")
                m_t.title = readBand(BandKind::Title);
            else if (n == u"pageheader")
                m_t.pageHeader = readBand(BandKind::PageHeader);
            else if (n == u"detail") {
                m_t.detail = readBand(BandKind::Detail);
                detailSeen = true;
            } else if (n == u"summary")
                m_t.summary = readBand(BandKind::Summary);
            else if (n == u"pagefooter")
                m_t.pageFooter = readBand(BandKind::PageFooter);
            else if (n == u"group")
                readGroup();
            else
                fail(QStringLiteral("okänt element <%1>").arg(n));
        }
        // readNextStartElement returns false for broken XML as well as at the end of an element,
        // so only this test tells a complete file from a cut one.
        if (m_xml.hasError())
            fail(m_xml.errorString());
        // Checked at the end, since the query may stand below the bands in the file.
        if (m_t.queries.empty() && (detailSeen || !m_t.groups.empty()))
            fail(QStringLiteral("rapporten har detaljrader men ingen fråga"));
        const PageSetup& p = m_t.page;
        const QSizeF paper = p.paperSize();
        if (p.left + p.right >= paper.width() || p.top + p.bottom >= paper.height())
            fail(QStringLiteral("marginalerna är större än sidan"));
        // The height taken on every page. With margins of 10 and 10 mm, a header of 20 and a
        // footer of 10 it is 50, and on A4 a band may be at most 247 mm: a higher one would not
        // fit even on an empty page.
        double fixed = p.top + p.bottom + (m_t.pageHeader ? m_t.pageHeader->height : 0) + (m_t.pageFooter ? m_t.pageFooter->height : 0);
        // The list holds pointers to optional bands, so the first test asks whether the band
        // exists.
        for (const auto* band : {&m_t.title, &m_t.detail, &m_t.summary})
            if (*band && fixed + (*band)->height > paper.height())
                fail(QStringLiteral("ett band är högre än sidan"));
        for (const Group& g : m_t.groups)
            for (const auto* band : {&g.header, &g.footer})
                if (*band && fixed + (*band)->height > paper.height())
                    fail(QStringLiteral("ett band är högre än sidan"));
        if (m_t.detail && fixed + m_t.detail->height > paper.height())
            fail(QStringLiteral("detaljbandet är högre än sidan"));
    }

    // Being noreturn lets methods with a result end in a call to it. The line is where the reader
    // stands now, which after readElementText is the end tag. The message must begin with
    // "Rapportmallen", since expression() recognises it by that.
    [[noreturn]] void fail(const QString& what) const
    {
        throw TemplateError(QStringLiteral("Rapportmallen %1 kan inte läsas: %2 (rad %3)")
                                .arg(m_t.fileName.isEmpty() ? QStringLiteral("(utan namn)") : m_t.fileName, what)
                                .arg(m_xml.lineNumber()));
    }

private:
    // Works only while the reader stands on the start tag, so attributes are fetched before
    // children or text are read. The default is for a missing attribute; one that is present but
    // empty gives an empty string.
    QString attr(const char* name, const QString& def = QString()) const
    {
        const auto a = m_xml.attributes();
        const QString key = QString::fromLatin1(name);
        return a.hasAttribute(key) ? a.value(key).toString() : def;
    }

    double number(const char* name, double def) const
    {
        const QString v = attr(name);
        if (v.isEmpty())
            return def;
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || d < -10000 || d > 10000)
            fail(QStringLiteral("attributet %1=\"%2\" är inget tal").arg(QString::fromLatin1(name), v));
        return d;
    }

    // Accepts exactly true, 1, false and 0, in lower case; "True" is an error and not a quiet
    // false.
    bool flag(const char* name, bool def = false) const
    {
        const QString v = attr(name);
        if (v.isEmpty())
            return def;
        if (v == u"true" || v == u"1")
            return true;
        if (v == u"false" || v == u"0")
            return false;
        fail(QStringLiteral("attributet %1=\"%2\" ska vara true eller false").arg(QString::fromLatin1(name), v));
    }

    // A misspelt attribute stops the load, where it would otherwise be ignored and the default
    // used without a word.
    void allowed(std::initializer_list<const char*> names) const
    {
        for (const auto& a : m_xml.attributes()) {
            bool ok = false;
            for (const char* n : names)
                ok = ok || a.name() == QLatin1String(n);
            if (!ok)
                fail(QStringLiteral("okänt attribut %1 i <%2>").arg(a.name(), m_xml.name()));
        }
    }

    Expression expression(const QString& text) const
    {
        try {
            Expression e = Expression::parse(text);
            for (const QString& p : e.paramRefs())
                if (!m_t.findParameter(p))
                    fail(QStringLiteral("uttrycket \"%1\" använder parametern :%2, som saknas").arg(text, p));
            return e;
        } catch (const TemplateError& e) {
            // fail() above throws inside this same try. Its message already has file and line and
            // goes on unchanged; one from the parser gets them here.
            if (e.message().startsWith(u"Rapportmallen"))
                throw;
            fail(e.message());
        }
    }

    void readPage()
    {
        allowed({"size", "width", "height", "orientation", "left", "top", "right", "bottom"});
        PageSetup& p = m_t.page;
        // Sizes are upright, width by height in millimetres; landscape is kept as a separate flag.
        // width and height are read for "custom" only and have no effect with a named size.
        const QString size = attr("size", QStringLiteral("A4")).toUpper();
        if (size == u"A4")
            p.size = {210, 297};
        else if (size == u"A3")
            p.size = {297, 420};
        else if (size == u"A5")
            p.size = {148, 210};
        else if (size == u"LETTER")
            p.size = {215.9, 279.4};
        else if (size == u"CUSTOM")
            p.size = {number("width", 210), number("height", 297)};
        else
            fail(QStringLiteral("okänd sidstorlek %1").arg(size));
        if (p.size.width() < 20 || p.size.height() < 20)
            fail(QStringLiteral("sidan är för liten"));
        const QString o = attr("orientation", QStringLiteral("portrait"));
        if (o != u"portrait" && o != u"landscape")
            fail(QStringLiteral("orientation ska vara portrait eller landscape"));
        p.landscape = o == u"landscape";
        // A margin that is not given keeps the default PageSetup starts with.
        p.left = number("left", p.left);
        p.top = number("top", p.top);
        p.right = number("right", p.right);
        p.bottom = number("bottom", p.bottom);
        if (p.left < 0 || p.top < 0 || p.right < 0 || p.bottom < 0)
            fail(QStringLiteral("negativ marginal"));
        m_xml.skipCurrentElement();
    }

    void readParameter()
    {
        allowed({"name", "type"});
        ReportParameter rp;
        rp.name = attr("name");
        // Letters, digits and underscore only, not starting with a digit, so the name can be
        // written as :name in SQL and expressions.
        if (rp.name.isEmpty() || !QRegularExpression(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$")).match(rp.name).hasMatch())
            fail(QStringLiteral("parametern saknar ett giltigt namn"));
        // Names are compared without regard to case, so "Year" and "year" are the same parameter.
        if (m_t.findParameter(rp.name))
            fail(QStringLiteral("parametern %1 finns två gånger").arg(rp.name));
        const auto kind = kindFromName(attr("type"));
        if (!kind)
            fail(QStringLiteral("okänd typ %1").arg(attr("type")));
        rp.type = *kind;
        // Moves the reader to the end tag, so name and type are read before it.
        const QString text = m_xml.readElementText();
        // For a string even an empty text is a value. For other kinds an empty element leaves the
        // parameter without one, to be filled in before the report runs.
        if (rp.type == ValueKind::String)
            rp.value = text;
        else if (!text.trimmed().isEmpty())
            rp.value = typedValue(text, rp.type, rp.name);
        m_t.parameters.push_back(rp);
    }

    void readQuery()
    {
        allowed({"name"});
        ReportQuery q;
        q.name = attr("name");
        // Unnamed queries are called after their place: the second becomes q2.
        if (q.name.isEmpty())
            q.name = QStringLiteral("q%1").arg(m_t.queries.size() + 1);
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"sql") {
                q.sql = m_xml.readElementText();
            } else if (m_xml.name() == u"autosearch") {
                allowed({"field", "column", "type", "caption", "operator", "value", "active"});
                AutoSearchField f;
                f.field = attr("field");
                f.column = attr("column", f.field);
                // buildQuery writes the column into the SQL as it is, so only a name, or a table
                // and a name, gets through: "I.INVDATE" passes, "A.B.C" or anything with a space
                // does not.
                static const QRegularExpression column(QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_$]*(\.[A-Za-z_][A-Za-z0-9_$]*)?$)"));
                if (f.field.isEmpty() || !column.match(f.column).hasMatch())
                    fail(QStringLiteral("sökfältet saknar fält eller har en ogiltig kolumn \"%1\"").arg(f.column));
                const auto kind = kindFromName(attr("type"));
                if (!kind || *kind == ValueKind::Boolean)
                    fail(QStringLiteral("okänd typ %1 för sökfältet %2").arg(attr("type"), f.field));
                f.type = *kind;
                f.caption = attr("caption", f.field);
                const auto op = operatorFromName(attr("operator", QStringLiteral("soEqual")));
                if (!op)
                    fail(QStringLiteral("okänd operator %1").arg(attr("operator")));
                const bool active = flag("active");
                try {
                    // Type and caption must be set before this, as they steer the conversion and
                    // its error message.
                    f.SetSearchExpression(*op, attr("value"));
                } catch (const TemplateError& e) {
                    fail(e.message());
                }
                // SetSearchExpression always switches the criterion on, so the template's own
                // setting is put back after it.
                f.active = active;
                m_xml.skipCurrentElement();
                q.autoSearch.push_back(f);
            } else {
                fail(QStringLiteral("okänt element <%1> i <query>").arg(m_xml.name()));
            }
        }
        // After the loop, since <sql> may stand below the search fields. A query without <sql> is
        // refused here as well, for an empty text has no SELECT.
        try {
            checkSelectOnly(q.sql, q.name);
        } catch (const TemplateError& e) {
            fail(e.message());
        }
        for (const ReportQuery& other : m_t.queries)
            if (other.name.compare(q.name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("frågan %1 finns två gånger").arg(q.name));
        // Required even if all the fields are inactive, because one may be switched on later and
        // buildQuery would then have nowhere to put it.
        if (!q.autoSearch.empty() && !q.sql.contains(QStringLiteral("{autosearch}"), Qt::CaseInsensitive))
            fail(QStringLiteral("frågan %1 har sökfält men saknar platsen {autosearch}").arg(q.name));
        m_t.queries.push_back(q);
    }

    // Groups are kept in the order of the file. Name, key and newpage are read first, before the
    // loop moves on to the header and footer.
    void readGroup()
    {
        allowed({"name", "key", "newpage"});
        Group g;
        g.name = attr("name");
        g.key = expression(attr("key"));
        g.newPage = flag("newpage");
        if (g.key.isEmpty())
            fail(QStringLiteral("gruppen %1 saknar nyckel").arg(g.name));
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"header")
                g.header = readBand(BandKind::GroupHeader);
            else if (m_xml.name() == u"footer")
                g.footer = readBand(BandKind::GroupFooter);
            else
                fail(QStringLiteral("okänt element <%1> i <group>").arg(m_xml.name()));
        }
        m_t.groups.push_back(std::move(g));
    }

    // Reads one band with its elements, which stay in file order. Each starts from the report's
    // font and changes only what its attributes give. Text, line and box accept different
    // attributes, so each branch has its own list.
    Band readBand(BandKind kind)
    {
        allowed({"height", "visible"});
        Band b;
        b.kind = kind;
        b.height = number("height", 0);
        if (b.height < 0)
            fail(QStringLiteral("negativ bandhöjd"));
        b.visible = expression(attr("visible"));
        while (m_xml.readNextStartElement()) {
            const auto n = m_xml.name();
            Element e;
            e.font = m_font;
            if (n == u"text" || n == u"field") {
                allowed({"x", "y", "w", "h", "size", "bold", "italic", "align", "wrap", "expr", "format"});
                e.kind = n == u"text" ? ElementKind::Text : ElementKind::Field;
                e.rect = QRectF(number("x", 0), number("y", 0), number("w", 30), number("h", 5));
                if (e.rect.width() <= 0 || e.rect.height() <= 0)
                    fail(QStringLiteral("ett element utan storlek"));
                e.font.setPointSizeF(number("size", m_font.pointSizeF()));
                if (e.font.pointSizeF() <= 0)
                    fail(QStringLiteral("ogiltig teckenstorlek"));
                e.font.setBold(flag("bold"));
                e.font.setItalic(flag("italic"));
                e.wrap = flag("wrap");
                const QString align = attr("align", QStringLiteral("left"));
                if (align == u"left")
                    e.align = Qt::AlignLeft;
                else if (align == u"right")
                    e.align = Qt::AlignRight;
                else if (align == u"center")
                    e.align = Qt::AlignHCenter;
                else
                    fail(QStringLiteral("align ska vara left, right eller center"));
                // Adds the vertical part: a wrapped text fills its box from the top, a single line
                // stands in the middle of its height.
                e.align |= e.wrap ? Qt::AlignTop : Qt::AlignVCenter;
                if (e.kind == ElementKind::Field) {
                    // Asks for the attribute itself, since attr() gives an empty string both for a
                    // missing expr and for an empty one.
                    if (m_xml.attributes().hasAttribute(QStringLiteral("expr")) == false)
                        fail(QStringLiteral("<field> saknar expr"));
                    e.expr = expression(attr("expr"));
                    e.format = attr("format");
                    m_xml.skipCurrentElement();
                } else {
                    if (m_xml.attributes().hasAttribute(QStringLiteral("expr")) || m_xml.attributes().hasAttribute(QStringLiteral("format")))
                        fail(QStringLiteral("<text> har ingen expr, använd <field>"));
                    // Must come last in this branch, as the attributes are out of reach once the
                    // text is read.
                    e.text = m_xml.readElementText();
                }
            } else if (n == u"line") {
                allowed({"x1", "y1", "x2", "y2", "width"});
                e.kind = ElementKind::Line;
                // The two corners are the line's start and end, so a line drawn upwards or to the
                // left has a negative height or width. No size check is made, unlike for texts.
                e.rect = QRectF(QPointF(number("x1", 0), number("y1", 0)), QPointF(number("x2", 0), number("y2", 0)));
                e.penWidth = number("width", 0.2);
                m_xml.skipCurrentElement();
            } else if (n == u"box") {
                allowed({"x", "y", "w", "h", "width"});
                e.kind = ElementKind::Box;
                e.rect = QRectF(number("x", 0), number("y", 0), number("w", 10), number("h", 5));
                e.penWidth = number("width", 0.2);
                m_xml.skipCurrentElement();
            } else {
                fail(QStringLiteral("okänt element <%1> i ett band").arg(n));
            }
            if (e.penWidth < 0)
                fail(QStringLiteral("negativ linjebredd"));
            b.elements.push_back(std::move(e));
        }
        return b;
    }

    QXmlStreamReader m_xml;
    ReportTemplate& m_t;
    // The report's font from the root element, the starting point for each element's own.
    QFont m_font;
};

} // namespace

// All values are converted before the first member is changed, so a bad value leaves the criterion
// as it was. The number of values is not checked; an empty list with soInList makes buildQuery
// select no rows.
void AutoSearchField::SetCriterion(SearchOperator newOp, const QVariantList& newValues)
{
    QVariantList typed;
    for (const QVariant& v : newValues) {
        const QVariant t = normalised(v, type, caption);
        if (t.isNull())
            throw TemplateError(QStringLiteral("%1: ett tomt värde kan inte sökas").arg(caption));
        typed << t;
    }
    op = newOp;
    values = typed;
    active = true;
}

// Takes the criterion as text, as templates write it. With soBetween and soInList each comma
// separates: "10,20" gives 10 and 20, and "1,5" is two values even for a float. String parts keep
// their spaces, so "a, b" gives "a" and " b".
void AutoSearchField::SetSearchExpression(SearchOperator newOp, const QString& expression)
{
    QVariantList list;
    if (newOp == SearchOperator::soBetween || newOp == SearchOperator::soInList) {
        // An empty text means no values here, where splitting it would give one empty part.
        if (!expression.trimmed().isEmpty())
            for (const QString& part : expression.split(u','))
                list << typedValue(part, type, caption);
    } else if (!expression.trimmed().isEmpty() || type == ValueKind::String) {
        list << typedValue(expression, type, caption);
    }
    op = newOp;
    values = list;
    active = true;
}

ReportTemplate ReportTemplate::load(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw TemplateError(QStringLiteral("Rapportmallen %1 kan inte läsas: %2").arg(fileName, f.errorString()));
    return fromXml(f.readAll(), fileName);
}

ReportTemplate ReportTemplate::fromXml(const QByteArray& xml, const QString& fileName)
{
    // Comes before any parsing, so refused bytes do not reach the XML reader. An empty answer
    // means the text is accepted.
    const QString refusal = platform::OutsideXmlRefusal(
        xml, fileName.isEmpty() ? QStringLiteral("Rapportmallen") : QStringLiteral("Rapportmallen %1").arg(fileName));
    if (!refusal.isEmpty())
        throw TemplateError(refusal);
    ReportTemplate t;
    // Set before the loader runs, because its error messages name the file.
    t.fileName = fileName;
    Loader loader(xml, t);
    loader.run();
    return t;
}

// The pointer goes into the vector and is lost when a parameter is added.
ReportParameter* ReportTemplate::findParameter(const QString& name)
{
    for (auto& p : parameters)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const ReportParameter* ReportTemplate::findParameter(const QString& name) const
{
    // The other overload only reads, so lifting const here changes nothing.
    return const_cast<ReportTemplate*>(this)->findParameter(name);
}

// Returns the first match in query order; a field of the same name in a later query is not
// reached. The pointer goes into the template's own vectors.
AutoSearchField* ReportTemplate::findAutoSearch(const QString& field)
{
    for (auto& q : queries)
        for (auto& f : q.autoSearch)
            if (f.field.compare(field, Qt::CaseInsensitive) == 0)
                return &f;
    return nullptr;
}

// Inactive fields count too: it tells whether there is something to search by, not whether a
// search is set.
bool ReportTemplate::HasAutoSearch() const
{
    for (const auto& q : queries)
        if (!q.autoSearch.empty())
            return true;
    return false;
}

} // namespace report
