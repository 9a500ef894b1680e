#pragma once

// A report template: an XML file of our own with the extension .rtm.
//
//   <report version="1" font="DejaVu Sans" size="9">
//     <page size="A4" orientation="portrait" left="15" top="12" right="15" bottom="12"/>
//     <parameter name="info_namn" type="string">Fakturajournal</parameter>
//     <query name="fakturor">
//       <sql>SELECT ... FROM levfakturor lf WHERE {diskretion} {autosearch} ORDER BY lf.systemnr</sql>
//       <autosearch field="systemnr" column="lf.systemnr" type="integer" caption="Löp Nr"
//                   operator="soBetween" value="" active="false"/>
//     </query>
//     <title height="20"> elements </title>      (first page)
//     <pageheader height="8"> ... </pageheader>  (every page)
//     <group name="lev" key="ID" newpage="false">
//       <header height="6"> ... </header> <footer height="6"> ... </footer>
//     </group>                                     (outermost first)
//     <detail height="5"> ... </detail>          (once per row of the first query)
//     <summary height="8"> ... </summary>        (after the last row)
//     <pagefooter height="8"> ... </pagefooter>  (bottom of every page)
//   </report>
//
// Elements, positions and sizes in millimetres from the band's top left:
//   <text x y w h size bold italic align wrap>literal</text>
//   <field x y w h size bold italic align wrap expr="..." format="..."/>
//   <line x1 y1 x2 y2 width/>   <box x y w h width/>
// Bands take visible="expression" too.
//
// Queries are single SELECT statements (checked when loading); :name parameters are bound from
// the template's parameters, never pasted. "{autosearch}" is where the query's active auto-search
// criteria go (" AND (...)" each); any other "{name}" is a condition the program supplies
// (ReportRunContext::conditions), such as the discretion rule of invoice lists. The first query
// drives the detail band; the others are read once and their first row is QUERY.FIELD.

#include "ReportExpression.h"
#include "ReportFunctions.h"

#include <QByteArray>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace report {

enum class SearchOperator { soEqual, soBetween, soGreaterThanOrEqualTo, soLessThanOrEqualTo, soInList };
QString operatorName(SearchOperator op);

struct AutoSearchField {
    QString field;      // the name the selection dialog knows it by
    QString column;     // the column it restricts (alias.column)
    ValueKind type = ValueKind::String;
    QString caption;
    SearchOperator op = SearchOperator::soEqual;
    QVariantList values; // typed; between: two, in list: any number
    bool active = false; // an inactive field selects every row

    // Sets the criterion from typed values; an active criterion from now on.
    void SetCriterion(SearchOperator op, const QVariantList& values);
    // Sets the criterion from its text form: "12", "0,500" (between), "a,b,c" (in list), dates
    // as ISO or regional short dates. Throws TemplateError for a value of the wrong kind.
    void SetSearchExpression(SearchOperator op, const QString& expression);
};

struct ReportQuery {
    QString name;
    QString sql;
    std::vector<AutoSearchField> autoSearch;
};

struct ReportParameter {
    QString name;
    ValueKind type = ValueKind::String;
    QVariant value;
};

enum class ElementKind { Text, Field, Line, Box };

struct Element {
    ElementKind kind = ElementKind::Text;
    QRectF rect;              // mm; for a line, from topLeft to bottomRight
    QString text;             // literal text
    Expression expr;          // field
    QString format;           // field display format
    QFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool wrap = false;
    double penWidth = 0.2;    // mm
};

enum class BandKind { Title, PageHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };

struct Band {
    BandKind kind = BandKind::Detail;
    double height = 0;        // mm
    Expression visible;
    std::vector<Element> elements;
};

struct Group {
    QString name;
    Expression key;
    bool newPage = false;
    std::optional<Band> header;
    std::optional<Band> footer;
};

struct PageSetup {
    QSizeF size{210, 297};    // mm, portrait
    bool landscape = false;
    double left = 15, top = 12, right = 15, bottom = 12;
    QSizeF paperSize() const { return landscape ? size.transposed() : size; }
};

class ReportTemplate {
public:
    // Throws TemplateError naming the file.
    static ReportTemplate load(const QString& fileName);
    static ReportTemplate fromXml(const QByteArray& xml, const QString& fileName = QString());

    QString fileName;
    PageSetup page;
    std::vector<ReportParameter> parameters;
    std::vector<ReportQuery> queries;
    std::optional<Band> title, pageHeader, detail, summary, pageFooter;
    std::vector<Group> groups;

    ReportParameter* findParameter(const QString& name);
    const ReportParameter* findParameter(const QString& name) const;
    AutoSearchField* findAutoSearch(const QString& field);
    bool HasAutoSearch() const;
};

} // namespace report
