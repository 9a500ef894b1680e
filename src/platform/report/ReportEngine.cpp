/*
 * Reads the rows of a template's queries and places its bands page by page into a ReportDocument.
 * Control runs from ReportEngine::run through read, once per query, to layout, which hands the
 * data to a Layout object. That object checks the field names and finds where the groups break,
 * then walks the main query's rows, placing footers, headers and details and starting a new page
 * when a band does not fit. Expressions call back into it as their EvalScope, so the current row,
 * row range and page number must be set before one is evaluated. Texts that need the page count
 * are filled in last.
 */
#include "ReportEngine.h"

#include "ReportError.h"

#include "db/ClientDataSet.h"
#include "db/DbError.h"
#include "db/Field.h"

#include <QFileInfo>

#include <algorithm>

namespace report {

int ReportData::column(const QString& name) const
{
    // Case is ignored, and the first of two columns with the same name wins.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString reportName(const ReportTemplate& report)
{
    const ReportParameter* p = report.findParameter(QStringLiteral("info_namn"));
    const QString v = p ? p->value.toString() : QString();
    return v.trimmed().isEmpty() ? QFileInfo(report.fileName).fileName() : v;
}

namespace {

// One layout run, good for a single call of run(), which moves the finished document out. It keeps
// references to the template, data and context, so they must outlive it. m_row is the row that
// fields read, and m_first up to but not including m_last is the range that aggregates cover.
class Layout final : public EvalScope {
public:
    Layout(const ReportTemplate& t, const std::vector<ReportData>& data, const ReportRunContext& ctx)
        : m_t(t), m_data(data), m_ctx(ctx)
    {
    }

    ReportDocument run()
    {
        // Done before the first page, so a misspelt field stops the run even if its band would not
        // have been shown.
        checkFields();
        const PageSetup& p = m_t.page;
        m_doc.name = reportName(m_t);
        m_doc.paperSize = p.paperSize();
        m_doc.landscape = p.landscape;
        m_left = m_ctx.leftMargin >= 0 ? m_ctx.leftMargin : p.left;
        m_top = m_ctx.topMargin >= 0 ? m_ctx.topMargin : p.top;
        m_doc.left = m_left;
        m_doc.top = m_top;
        // Body bands must end above this height. With paper 297 high, a bottom margin of 10 and a
        // footer of 15 it is 272.
        m_footerTop = m_doc.paperSize.height() - p.bottom - (m_t.pageFooter ? m_t.pageFooter->height : 0);

        const int rows = m_data.empty() ? 0 : static_cast<int>(m_data.front().rows.size());
        m_doc.rowCount = rows;
        const int groups = static_cast<int>(m_t.groups.size());

        // Where each row breaks the groups: the outermost group whose key changes there.
        std::vector<QVariantList> keys(static_cast<size_t>(rows));
        // The value groups, one past the last index, means that no group breaks at that row.
        std::vector<int> breakAt(static_cast<size_t>(rows), groups);
        for (int i = 0; i < rows; ++i) {
            // A key sees its own row as the whole range, so an aggregate in a key covers that
            // single row.
            m_row = i;
            m_first = i;
            m_last = i + 1;
            for (const Group& g : m_t.groups)
                keys[static_cast<size_t>(i)] << g.key.evaluate(*this);
            if (i == 0) {
                breakAt[0] = 0;
                continue;
            }
            // The search stops at the outermost change because the groups inside it break as well.
            // With two groups and the keys (A,1), (A,2), (B,2), breakAt becomes 0, 1, 0.
            for (int g = 0; g < groups; ++g) {
                if (!same(keys[static_cast<size_t>(i)][g], keys[static_cast<size_t>(i) - 1][g])) {
                    breakAt[static_cast<size_t>(i)] = g;
                    break;
                }
            }
        }
        // Returns the row after the last one of group g that begins at start; a break of g itself
        // or of a group outside it ends the run. For breakAt 0, 1, 0 the outer group from row 0
        // ends at 2 and the inner one at 1.
        auto groupEnd = [&](int start, int g) {
            int j = start + 1;
            while (j < rows && breakAt[static_cast<size_t>(j)] > g)
                ++j;
            return j;
        };

        // Without rows the current row is -1, which makes field() return null for the main query,
        // so title and page header can still be placed.
        m_row = rows > 0 ? 0 : -1;
        m_pageFirstRow = 0;
        m_pageLastRow = 0;
        startPage(true);
        std::vector<int> groupStart(static_cast<size_t>(groups), 0);
        for (int i = 0; i < rows; ++i) {
            if (m_ctx.progress && i % 50 == 0 && !m_ctx.progress(i, rows))
                throw RunError(QStringLiteral("Utskriften avbröts"), true);
            const int brk = breakAt[static_cast<size_t>(i)];
            // The closing groups get their footers with the previous row as current row, before
            // groupStart is overwritten for the new groups.
            if (i > 0 && brk < groups)
                groupFooters(brk, groupStart, i - 1);
            for (int g = (i == 0 ? 0 : brk); g < groups; ++g) {
                const Group& grp = m_t.groups[static_cast<size_t>(g)];
                groupStart[static_cast<size_t>(g)] = i;
                // A page holding nothing but title and page header is used as it is; breaking
                // there would leave a page without content.
                if (grp.newPage && m_contentOnPage)
                    newPage(m_pageLastRow);
                // The header gets the range of its whole group, so a sum in it is the group's
                // total before the details are placed.
                if (grp.header)
                    place(*grp.header, i, i, groupEnd(i, g));
            }
            if (m_t.detail)
                place(*m_t.detail, i, i, i + 1);
            // Exclusive end of the rows finished on this page. It moves after the detail is
            // placed, so a page break caused by the detail leaves its row to the next page.
            m_pageLastRow = i + 1;
        }
        if (rows > 0)
            groupFooters(0, groupStart, rows - 1);
        if (m_t.summary)
            place(*m_t.summary, rows - 1, 0, rows);
        finishPage();
        if (m_ctx.progress && !m_ctx.progress(rows, rows))
            throw RunError(QStringLiteral("Utskriften avbröts"), true);

        // Page counts are known now.
        m_pageCount = static_cast<int>(m_doc.pages.size());
        // The scope of each postponed field is restored as it was when its band was placed; only
        // the page count is new.
        for (const Deferred& d : m_deferred) {
            m_row = d.row;
            m_first = d.first;
            m_last = d.last;
            m_pageNo = d.pageNo;
            PlacedItem& item = m_doc.pages[d.page].items[d.item];
            item.value = d.element->expr.evaluate(*this);
            item.text = displayText(item.value, d.element->format);
        }
        return std::move(m_doc);
    }

    // ---- EvalScope ----
    QVariant field(const QString& query, const QString& name) const override
    {
        const ReportData* d = nullptr;
        int row = 0;
        if (query.isEmpty()) {
            d = &m_data.front();
            row = m_row;
        } else {
            // A field of a named query is read at that query's first row, whatever row the main
            // query is on.
            d = &m_data[static_cast<size_t>(queryIndex(query))];
        }
        const int c = d->column(name);
        if (c < 0)
            throw TemplateError(QStringLiteral("Fältet %1 finns inte i frågan").arg(name));
        if (row < 0 || row >= static_cast<int>(d->rows.size()))
            return QVariant();
        return d->rows[static_cast<size_t>(row)][c];
    }
    QVariant parameter(const QString& name) const override
    {
        const ReportParameter* p = m_t.findParameter(name);
        return p ? p->value : QVariant();
    }
    int pageNo() const override { return m_pageNo; }
    int pageCount() const override { return m_pageCount; }
    void forEachRow(const std::function<void()>& fn) override
    {
        // Row and range are copied first and the row restored afterwards, so an aggregate inside
        // another one returns to the outer one's row.
        const int saved = m_row;
        const int first = m_first, last = m_last;
        for (int i = first; i < last; ++i) {
            m_row = i;
            fn();
        }
        m_row = saved;
    }

private:
    // A field whose text needs the page count, with the scope to evaluate it in. The item is found
    // by indexes because the vectors still grow; element points into the template.
    struct Deferred {
        size_t page, item;
        const Element* element;
        int row, first, last, pageNo;
    };

    // The index into the template's queries is also used for m_data, so both must have the same
    // order.
    int queryIndex(const QString& name) const
    {
        for (size_t i = 0; i < m_t.queries.size(); ++i)
            if (m_t.queries[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        throw TemplateError(QStringLiteral("Frågan %1 finns inte i rapportmallen").arg(name));
    }

    // Every field an expression names must be a column of its query: a misspelt name would
    // otherwise print as blanks.
    void checkFields() const
    {
        auto check = [&](const Expression& e) {
            for (const auto& [query, name] : e.fieldRefs()) {
                if (m_data.empty())
                    throw TemplateError(QStringLiteral("Uttrycket \"%1\" använder fältet %2 men rapporten har ingen fråga").arg(e.text(), name));
                const ReportData& d = query.isEmpty() ? m_data.front() : m_data[static_cast<size_t>(queryIndex(query))];
                if (d.column(name) < 0)
                    throw TemplateError(QStringLiteral("Uttrycket \"%1\" använder fältet %2, som frågan inte ger").arg(e.text(), name));
            }
        };
        auto band = [&](const std::optional<Band>& b) {
            if (!b)
                return;
            check(b->visible);
            for (const Element& e : b->elements)
                check(e.expr);
        };
        band(m_t.title);
        band(m_t.pageHeader);
        band(m_t.detail);
        band(m_t.summary);
        band(m_t.pageFooter);
        for (const Group& g : m_t.groups) {
            check(g.key);
            band(g.header);
            band(g.footer);
        }
    }

    // Decides whether two rows stay in one group. Null differs from a value, and numbers compare
    // by value across types, so an integer 1 and a real 1.0 do not break the group.
    static bool same(const QVariant& a, const QVariant& b)
    {
        if (a.isNull() != b.isNull())
            return false;
        if (isNumber(a) && isNumber(b))
            return a.toDouble() == b.toDouble();
        return a == b;
    }

    // Goes from the innermost group out to outer, the reverse of the headers. Each footer covers
    // its group from the recorded start through lastRow.
    void groupFooters(int outer, const std::vector<int>& groupStart, int lastRow)
    {
        for (int g = static_cast<int>(m_t.groups.size()) - 1; g >= outer; --g) {
            const Group& grp = m_t.groups[static_cast<size_t>(g)];
            if (grp.footer)
                place(*grp.footer, lastRow, groupStart[static_cast<size_t>(g)], lastRow + 1);
        }
    }

    void startPage(bool first)
    {
        m_doc.pages.emplace_back();
        m_pageNo = static_cast<int>(m_doc.pages.size());
        m_y = m_top;
        m_contentOnPage = false;
        if (first && m_t.title)
            put(*m_t.title, m_row, 0, m_data.empty() ? 0 : static_cast<int>(m_data.front().rows.size()));
        // The page header gets an empty range, so count() in it gives 0, while its fields read the
        // current row. The title above covers the whole main query instead.
        if (m_t.pageHeader)
            put(*m_t.pageHeader, m_row, m_pageFirstRow, m_pageFirstRow);
        m_contentOnPage = false;
    }

    void finishPage()
    {
        if (!m_t.pageFooter)
            return;
        // put() moves m_y down by the band's height, so the body position is saved while the
        // footer is placed at its fixed height.
        const double saved = m_y;
        m_y = m_footerTop;
        put(*m_t.pageFooter, std::max(m_pageLastRow - 1, 0), m_pageFirstRow, m_pageLastRow);
        m_y = saved;
    }

    void newPage(int nextRow)
    {
        // The footer must come first, since it reads the old page's row range, which the next two
        // lines replace.
        finishPage();
        m_pageFirstRow = nextRow;
        m_pageLastRow = nextRow;
        startPage(false);
    }

    void place(const Band& band, int row, int first, int last)
    {
        // Tested before the page break, so a hidden band neither takes space nor starts a page.
        if (!visible(band, row, first, last))
            return;
        // The small tolerance lets a band that exactly fills the page stay on it despite rounding
        // in the added heights. A band taller than the page is placed on a page without content
        // instead of breaking again.
        if (m_y + band.height > m_footerTop + 1e-6 && m_contentOnPage)
            newPage(m_pageLastRow);
        put(band, row, first, last, false);
        m_contentOnPage = true;
    }

    bool visible(const Band& band, int row, int first, int last)
    {
        if (band.visible.isEmpty())
            return true;
        m_row = row;
        m_first = first;
        m_last = last;
        const QVariant v = band.visible.evaluate(*this);
        // A null condition hides the band, while a band without a condition is shown.
        return !v.isNull() && v.toBool();
    }

    void put(const Band& band, int row, int first, int last, bool checkVisible = true)
    {
        if (checkVisible && !visible(band, row, first, last))
            return;
        ReportPage& page = m_doc.pages.back();
        for (const Element& e : band.elements) {
            // The scope is set here too because visible() leaves it untouched for a band without a
            // condition.
            m_row = row;
            m_first = first;
            m_last = last;
            PlacedItem item;
            item.kind = e.kind == ElementKind::Field ? ElementKind::Text : e.kind;
            item.band = band.kind;
            // Element positions are relative to the band, so the left margin and the band's top
            // are added.
            item.rect = e.rect.translated(m_left, m_y);
            item.font = e.font;
            item.align = e.align;
            item.wrap = e.wrap;
            item.penWidth = e.penWidth;
            if (e.kind == ElementKind::Text) {
                item.text = e.text;
            } else if (e.kind == ElementKind::Field) {
                if (e.expr.usesPageCount()) {
                    // The item is pushed without text below, and the size taken here is the index
                    // it will get.
                    m_deferred.push_back({m_doc.pages.size() - 1, page.items.size(), &e, row, first, last, m_pageNo});
                } else {
                    item.value = e.expr.evaluate(*this);
                    item.text = displayText(item.value, e.format);
                }
            }
            page.items.push_back(std::move(item));
        }
        m_y += band.height;
    }

    const ReportTemplate& m_t;
    const std::vector<ReportData>& m_data;
    const ReportRunContext& m_ctx;
    ReportDocument m_doc;
    std::vector<Deferred> m_deferred;
    double m_left = 0, m_top = 0, m_y = 0, m_footerTop = 0;
    int m_row = -1, m_first = 0, m_last = 0;
    int m_pageNo = 0, m_pageCount = 0;
    int m_pageFirstRow = 0, m_pageLastRow = 0;
    bool m_contentOnPage = false;
};

} // namespace

// Runs one query through the provider with its values bound as parameters and copies the rows out,
// so the layout does not need the data set. A db::Error while opening or reading becomes a
// RunError naming the query and the template; what buildQuery throws passes on unchanged.
ReportData ReportEngine::read(const ReportTemplate& report, const ReportQuery& query, db::ProviderResolver& resolver,
                              const ReportRunContext& context)
{
    const BuiltQuery built = buildQuery(query, report.parameters, context.conditions);
    db::ClientDataSet ds;
    ds.setObjectName(QStringLiteral("ppReportQuery"));
    ds.SetRemoteServer(&resolver);
    ds.SetProviderName(QStringLiteral("dspTemp"));
    ds.SetCommandText(built.sql);
    for (auto it = built.params.cbegin(); it != built.params.cend(); ++it)
        ds.Params().ParamByName(it.key()).SetValue(it.value());
    ReportData data;
    try {
        ds.Open();
        // Data fields get upper-case names, as ReportData promises its callers.
        for (int c = 0; c < ds.FieldCount(); ++c)
            data.columns << ds.Fields(c).FieldName().toUpper();
        data.rows.reserve(static_cast<size_t>(ds.RecordCount()));
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QVariantList row;
            row.reserve(ds.FieldCount());
            for (int c = 0; c < ds.FieldCount(); ++c)
                row << ds.Fields(c).AsVariant();
            data.rows.push_back(std::move(row));
        }
    } catch (const db::Error& e) {
        throw RunError(QStringLiteral("Frågan \"%1\" i rapporten %2 kunde inte köras: %3")
                           .arg(query.name, QFileInfo(report.fileName).fileName(), e.message()));
    }
    return data;
}

ReportDocument ReportEngine::layout(const ReportTemplate& report, const std::vector<ReportData>& data,
                                    const ReportRunContext& context)
{
    Layout l(report, data, context);
    return l.run();
}

ReportDocument ReportEngine::run(const ReportTemplate& report, db::ProviderResolver& resolver, const ReportRunContext& context)
{
    std::vector<ReportData> data;
    // Reading in template order puts the main query first and keeps the positions that
    // queryIndex() relies on.
    for (const ReportQuery& q : report.queries)
        data.push_back(read(report, q, resolver, context));
    return layout(report, data, context);
}

} // namespace report
