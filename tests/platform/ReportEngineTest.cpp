// The report engine on a real company database: templates, the SELECT-only rule, auto-search
// criteria bound as parameters, bands over many pages with group sums and page numbers, and the
// outputs (PDF read back with poppler, text, RTF, table).

#include "ServerFixture.h"

#include "db/Format.h"
#include "report/RapFunctions.h"
#include "report/ReportEngine.h"
#include "report/ReportError.h"
#include "report/ReportOutput.h"
#include "report/ReportQuery.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

using namespace servertest;
using namespace report;

namespace {

// Returns the text of each page joined by a "<page>" marker, so n pages give n - 1 markers and a
// caller can count pages from the string. A null rectangle asks poppler for the text of the whole
// page.
QString pdfText(const QString& fileName)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(fileName);
    // A file that poppler cannot load gives an empty string, which makes the caller's content
    // checks fail instead of crashing on a null document.
    if (!doc)
        return QString();
    QStringList pages;
    for (int i = 0; i < doc->numPages(); ++i)
        pages << doc->page(i)->text(QRectF());
    return pages.join(QStringLiteral("\n<page>\n"));
}

// A journal over many pages: a title, a repeated page header, groups per supplier with their
// sums, a summary, and page numbers "Sida n av m" in the footer.
const char* kJournal = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1" font="DejaVu Sans" size="9">
  <page size="A4" orientation="portrait" left="10" top="10" right="10" bottom="10"/>
  <parameter name="info_namn">Testjournal</parameter>
  <parameter name="minbelopp" type="float">-100000</parameter>
  <query name="fakturor">
    <sql>SELECT lf.systemnr, lf.id, l.namn, lf.datum, lf.belopp, lf.cbelopp, lf.status
         FROM levfakturor lf LEFT JOIN leverantorer l ON l.levnr = lf.id
         WHERE lf.belopp >= :minbelopp {autosearch}
         ORDER BY lf.id, lf.systemnr</sql>
    <autosearch field="systemnr" column="lf.systemnr" type="integer" operator="soBetween" caption="Löp Nr"/>
    <autosearch field="cbelopp" column="lf.cbelopp" type="float" operator="soGreaterThanOrEqualTo"/>
    <autosearch field="datum" column="lf.datum" type="date" operator="soBetween"/>
    <autosearch field="id" column="lf.id" type="string" operator="soEqual"/>
    <autosearch field="status" column="lf.status" type="string" operator="soInList"/>
  </query>
  <title height="12"><field x="0" y="0" w="190" h="10" size="14" bold="true" expr=":info_namn"/></title>
  <pageheader height="6">
    <text x="0" y="0" w="20" h="5" bold="true">LöpNr</text>
    <text x="150" y="0" w="40" h="5" bold="true" align="right">Belopp</text>
    <line x1="0" y1="5.5" x2="190" y2="5.5"/>
  </pageheader>
  <group name="lev" key="ID">
    <header height="6"><field x="0" y="0" w="150" h="5" bold="true" expr="'Leverantör ' &amp; ID &amp; ' ' &amp; NAMN"/></header>
    <footer height="6">
      <field x="0" y="0" w="100" h="5" expr="'Summa ' &amp; ID &amp; ' (' &amp; Count() &amp; ')'"/>
      <field x="150" y="0" w="40" h="5" align="right" expr="Sum(BELOPP)" format="#,##0.00"/>
    </footer>
  </group>
  <detail height="5">
    <field x="0" y="0" w="20" h="5" expr="SYSTEMNR"/>
    <field x="25" y="0" w="30" h="5" expr="DATUM" format="yyyy-mm-dd"/>
    <field x="150" y="0" w="40" h="5" align="right" expr="BELOPP" format="#,##0.00"/>
  </detail>
  <summary height="8">
    <field x="0" y="1" w="100" h="5" bold="true" expr="'Totalt ' &amp; Count() &amp; ' fakturor'"/>
    <field x="150" y="1" w="40" h="5" bold="true" align="right" expr="Sum(BELOPP)" format="#,##0.00"/>
  </summary>
  <pagefooter height="6">
    <field x="0" y="0" w="190" h="5" align="center" expr="'Sida ' &amp; Page() &amp; ' av ' &amp; Pages()"/>
  </pagefooter>
</report>
)XML";

// The database is built once for the suite and shared by its tests, so a test that changed rows
// would disturb the others. The tests vary what they select through the template's criteria and
// leave the tables alone.
class ReportEngineDb : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The default locale is process-wide and decides the separators in formatted amounts.
        // Expected texts are formatted under the same locale, so it has to be set before a report
        // runs.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        s_install = new Installation();
        const fb::Target company = s_install->company();
        execSql(company, QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('L1', 'Kontorsvaror AB')"));
        execSql(company, QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('L2', 'Papper & Co')"));
        // The doubled quotes are SQL escaping: the stored key is O'B. It gives the criteria tests
        // a real value containing a quote.
        execSql(company, QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('O''B', 'O''Brien AB')"));
        // 120 invoices: 1-50 from L1, 51-100 from L2, 101-120 from O'B; amounts n * 1.25, the
        // last of L2 a credit of -500; dates from 2024-01-01 one a day; states in turn.
        const QStringList states{QStringLiteral("psReceived"), QStringLiteral("psGodkand"), QStringLiteral("psAttest"),
                                 QStringLiteral("psReady"), QStringLiteral("psMakulerad")};
        // The multiples of 1.25 are exact in binary, so hand-made sums carry no rounding error.
        // The ids follow the number ranges in sort order, so ordering by id and then systemnr
        // gives 1 to 120 again.
        for (int n = 1; n <= 120; ++n) {
            const QString id = n <= 50 ? QStringLiteral("L1") : (n <= 100 ? QStringLiteral("L2") : QStringLiteral("O'B"));
            const double amount = n == 100 ? -500.0 : n * 1.25;
            // The state follows n % 5: n = 5 takes index 0, psReceived, and n = 4 takes index 4,
            // psMakulerad. Each state therefore falls on 24 of the 120 rows. The dates run from 1
            // January (n = 1) to 29 April 2024 (n = 120).
            execSql(company,
                    QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, cbelopp, status) VALUES (?, ?, ?, ?, ?, ?)"),
                    {n, id, QDateTime(QDate(2024, 1, 1).addDays(n - 1), QTime(0, 0)), amount, amount, states[n % 5]});
        }
    }
    // Runs after the last test of the suite. The static pointer owns the installation, so it is
    // deleted here and cleared.
    static void TearDownTestSuite()
    {
        delete s_install;
        s_install = nullptr;
    }
    // Each test gets its own login. GoogleTest makes a new fixture object per test, so the
    // connection is released before the shared installation is torn down.
    void SetUp() override { connection = s_install->loggedIn(kAdmin, kAdminPassword); }

    // Repeats the formula used when the rows are inserted. The two must change together, or the
    // expected sums and the amount predicates no longer describe the stored data.
    static double amount(int n) { return n == 100 ? -500.0 : n * 1.25; }

    static Installation* s_install;
    std::unique_ptr<server::ServerConnection> connection;
};

Installation* ReportEngineDb::s_install = nullptr;

ReportTemplate journal()
{
    return ReportTemplate::fromXml(kJournal, QStringLiteral("/x/rapporter/Testjournal.rtm"));
}

// Reads the system numbers back from the laid-out pages, in page and item order. Positions include
// the 10 mm left margin: SYSTEMNR at x = 0 lands at 10 and passes the limit of 12, while DATUM at
// x = 25 lands at 35 and is left out. Moving that column or the margin in the journal means
// changing the limit.
QList<int> systemNumbers(const ReportDocument& doc)
{
    QList<int> out;
    for (const ReportPage& p : doc.pages)
        for (const PlacedItem& i : p.items)
            if (i.band == BandKind::Detail && i.rect.left() < 12)
                out << i.value.toInt();
    return out;
}

TEST_F(ReportEngineDb, ManyPagesRepeatBandsSumGroupsAndNumberPages)
{
    const ReportTemplate t = journal();
    const ReportDocument doc = ReportEngine::run(t, *connection);
    ASSERT_EQ(doc.rowCount, 120);
    const int pages = static_cast<int>(doc.pages.size());
    // The 120 detail rows of 5 mm need 600 mm. An A4 page has 297 - 20 - 6 - 6 = 265 mm between
    // page header and footer, so fewer than three pages would mean that bands overlap or are lost.
    ASSERT_GE(pages, 3);

    const QString text = toText(doc);
    // Pages are separated by a form feed with none after the last page; a trailing one would add
    // an empty part and break the page count below.
    const QStringList pageTexts = text.split(u'\f');
    ASSERT_EQ(pageTexts.size(), pages);
    for (int p = 0; p < pages; ++p) {
        SCOPED_TRACE(p);
        // Page() differs from page to page while Pages() is the final total, even on the first
        // page, where the total depends on pages laid out after it.
        EXPECT_TRUE(pageTexts[p].contains(QStringLiteral("Sida %1 av %2").arg(p + 1).arg(pages)));
        EXPECT_EQ(pageTexts[p].count(QStringLiteral("LöpNr")), 1) << "the page header on every page";
    }
    EXPECT_EQ(pageTexts[0].count(QStringLiteral("Testjournal")), 1);
    EXPECT_EQ(text.count(QStringLiteral("Testjournal")), 1) << "the title on the first page only";

    // Hand totals per supplier and for the report.
    double l1 = 0, l2 = 0, ob = 0;
    // The conditional yields the variable itself, so the amount is added to the chosen sum. The
    // results are L1 1593.75, L2 4093.75 (4593.75 for 51 to 99, less the credit of 500) and O'B
    // 2762.50, together 8450.00.
    for (int n = 1; n <= 120; ++n)
        (n <= 50 ? l1 : (n <= 100 ? l2 : ob)) += amount(n);
    // Uses the same format string as the template's sum fields, so separators and decimals agree
    // with the report whatever the locale writes.
    auto money = [](double v) { return db::formatFloat(QStringLiteral("#,##0.00"), v); };
    const QStringList lines = text.split(u'\n');
    // Finds the first line that begins with the given text, ignoring indentation. No match gives
    // an empty string, which cannot end with an amount, so a missing sum line fails the check too.
    auto lineWith = [&](const QString& start) {
        for (const QString& l : lines)
            if (l.trimmed().startsWith(start))
                return l;
        return QString();
    };
    EXPECT_TRUE(lineWith(QStringLiteral("Summa L1 (50)")).endsWith(money(l1))) << lineWith(QStringLiteral("Summa L1")).toStdString();
    EXPECT_TRUE(lineWith(QStringLiteral("Summa L2 (50)")).endsWith(money(l2)));
    EXPECT_TRUE(lineWith(QStringLiteral("Summa O'B (20)")).endsWith(money(ob)));
    EXPECT_TRUE(lineWith(QStringLiteral("Totalt 120 fakturor")).endsWith(money(l1 + l2 + ob)));
    EXPECT_TRUE(money(l2).contains(QStringLiteral("5")));
    EXPECT_TRUE(text.contains(QStringLiteral("Leverantör O'B O'Brien AB")));
    EXPECT_TRUE(text.contains(QStringLiteral("Leverantör L2 Papper & Co")));

    // Every row once, in order.
    QList<int> expected;
    for (int n = 1; n <= 120; ++n)
        expected << n;
    // Comparing the whole list catches a row that is lost, repeated or moved at a page break,
    // which the row count alone would not show.
    EXPECT_EQ(systemNumbers(doc), expected);

    // Nothing runs into the page footer or off the paper.
    for (const ReportPage& p : doc.pages)
        for (const PlacedItem& i : p.items)
            if (i.band != BandKind::PageFooter) {
                // Positions are in millimetres from the top of the paper. The footer band begins
                // at 297 - 10 - 6 = 281 mm, and the 0.01 allows for rounding in the added heights.
                EXPECT_LE(i.rect.bottom(), 297 - 10 - 6 + 0.01);
            }

    // The PDF holds the same.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("journal.pdf"));
    writePdf(doc, pdf);
    const QString read = pdfText(pdf);
    EXPECT_EQ(read.count(QStringLiteral("<page>")) + 1, pages);
    EXPECT_TRUE(read.contains(QStringLiteral("Sida 1 av %1").arg(pages)));
    // QString::arg replaces both %1 markers with the one value, so this looks for the last page,
    // such as "Sida 3 av 3" in a report of three pages.
    EXPECT_TRUE(read.contains(QStringLiteral("Sida %1 av %1").arg(pages)));
    EXPECT_TRUE(read.contains(QStringLiteral("Totalt 120 fakturor")));
    EXPECT_TRUE(read.contains(QStringLiteral("O'Brien AB")));
}

// Each operator is bound as a parameter: values with quotes select their rows and never reach
// the SQL text; an empty list selects no row instead of failing.
TEST_F(ReportEngineDb, EveryAutoSearchOperatorSelectsItsRows)
{
    // One criterion to run against the journal. The predicate states in terms of n, the system
    // number, which of the 120 inserted rows should be selected.
    struct Case {
        const char* field;
        SearchOperator op;
        QVariantList values;
        QList<int> rows;   // empty: computed below from the predicate
        std::function<bool(int)> pred;
    };
    // Both ends of a range count: 0 to 5 gives rows 1 to 5, and 10 to 12 January gives rows 10 to
    // 12. At least 140.0 begins at n = 112, since 112 * 1.25 = 140, and at most 0 leaves the
    // credit, n = 100. The value with OR in it matches nothing, because as a bound parameter it is
    // just an id that no row has.
    const QList<Case> cases{
        {"systemnr", SearchOperator::soBetween, {0, 5}, {}, [](int n) { return n <= 5; }},
        {"systemnr", SearchOperator::soEqual, {7}, {}, [](int n) { return n == 7; }},
        {"cbelopp", SearchOperator::soGreaterThanOrEqualTo, {140.0}, {}, [](int n) { return amount(n) >= 140.0; }},
        {"cbelopp", SearchOperator::soLessThanOrEqualTo, {0.0}, {}, [](int n) { return amount(n) <= 0.0; }},
        {"datum", SearchOperator::soBetween, {QDate(2024, 1, 10), QDate(2024, 1, 12)}, {}, [](int n) { return n >= 10 && n <= 12; }},
        {"id", SearchOperator::soEqual, {QStringLiteral("O'B")}, {}, [](int n) { return n > 100; }},
        {"id", SearchOperator::soEqual, {QStringLiteral("L1' OR '1'='1")}, {}, [](int) { return false; }},
        {"status", SearchOperator::soInList, {QStringLiteral("psAttest"), QStringLiteral("psReady")}, {},
         [](int n) { return n % 5 == 2 || n % 5 == 3; }},
        {"status", SearchOperator::soInList, {}, {}, [](int) { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + operatorName(c.op).toStdString());
        // Each case starts from a fresh template; otherwise the criteria of earlier cases would
        // stay set and narrow the result further.
        ReportTemplate t = journal();
        t.findAutoSearch(QString::fromLatin1(c.field))->SetCriterion(c.op, c.values);
        const ReportDocument doc = ReportEngine::run(t, *connection);
        QList<int> expected;
        for (int n = 1; n <= 120; ++n)
            if (c.pred(n))
                expected << n;
        QList<int> got = systemNumbers(doc);
        // Sorting makes the comparison one of which rows were selected, independent of the order
        // in which the report prints them.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }

    // Text forms as the selection dialog writes them.
    ReportTemplate t = journal();
    // The text holds both bounds separated by a comma, and 0 to 500 covers all the rows. The
    // upper-case name finds the field declared as "systemnr", so the lookup ignores case.
    t.findAutoSearch(QStringLiteral("SYSTEMNR"))->SetSearchExpression(SearchOperator::soBetween, QStringLiteral("0,500"));
    t.findAutoSearch(QStringLiteral("status"))->SetSearchExpression(SearchOperator::soInList, QStringLiteral("psMakulerad"));
    // The two criteria are combined with AND, so the state decides the count: rows 4, 9, up to 119
    // have n % 5 = 4, which makes 24.
    EXPECT_EQ(systemNumbers(ReportEngine::run(t, *connection)).size(), 24);
}

TEST_F(ReportEngineDb, AFailingQueryIsReportedWithItsName)
{
    // The changed SQL is still a single SELECT, so the template loads. The unknown column is found
    // when the server gets the query, and the error therefore has to come from the run.
    const QByteArray xml = QByteArray(kJournal).replace("lf.belopp >= :minbelopp", "lf.nosuchcolumn >= :minbelopp");
    const ReportTemplate t = ReportTemplate::fromXml(xml, QStringLiteral("Fel.rtm"));
    try {
        ReportEngine::run(t, *connection);
        FAIL() << "no error";
    } catch (const RunError& e) {
        // A server error by itself says nothing about which report failed, so the message has to
        // carry the query name and the template file as well.
        EXPECT_TRUE(e.message().contains(QStringLiteral("fakturor"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("Fel.rtm")));
    }
}

// Cancelling is reported as a RunError whose cancelled() is true, which lets a caller tell it from
// a query that failed. No document is returned, not even a partial one.
TEST_F(ReportEngineDb, ACancelledRunStopsWithoutADocument)
{
    ReportRunContext ctx;
    int calls = 0;
    // Returning true lets the run go on and false stops it. The first call returns true (1 < 2)
    // and the second false, so the run is stopped after it has got under way.
    ctx.progress = [&](int, int) { return ++calls < 2; };
    try {
        ReportEngine::run(journal(), *connection, ctx);
        FAIL() << "not cancelled";
    } catch (const RunError& e) {
        EXPECT_TRUE(e.cancelled());
    }
}

// ---- without a database ------------------------------------------------------------------------

TEST(ReportTemplateLoad, OnlySingleSelectQueriesAreAccepted)
{
    // Builds the smallest template around one statement. Escaping keeps characters such as < and
    // quotes in the SQL from breaking the XML, so a refusal concerns the statement and not the
    // markup.
    auto withSql = [](const QString& sql) {
        QString xml = QStringLiteral("<report><query name=\"q\"><sql>%1</sql></query></report>").arg(sql.toHtmlEscaped());
        return ReportTemplate::fromXml(xml.toUtf8(), QStringLiteral("t.rtm"));
    };
    // The list goes beyond plain write statements: a second statement after a semicolon, one
    // hidden behind a comment that holds a semicolon of its own, a block, an INSERT that contains
    // a SELECT, and SELECTs that lock rows. An empty statement is refused as well.
    const QStringList refused{
        QStringLiteral("DELETE FROM levfakturor"),
        QStringLiteral("SELECT 1 FROM rdb$database; DELETE FROM levfakturor"),
        QStringLiteral("UPDATE levfakturor SET belopp = 0"),
        QStringLiteral("EXECUTE BLOCK AS BEGIN DELETE FROM levfakturor; END"),
        QStringLiteral("SELECT * FROM levfakturor WITH LOCK"),
        QStringLiteral("SELECT * FROM levfakturor FOR UPDATE"),
        QStringLiteral("INSERT INTO levfakturor (systemnr) SELECT 1 FROM rdb$database"),
        QStringLiteral("SELECT 1 FROM rdb$database /* ; */ ; DROP TABLE x"),
        QStringLiteral(""),
    };
    for (const QString& sql : refused) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_THROW(withSql(sql), TemplateError);
    }
    // Keywords and semicolons inside string literals, quoted names and comments do not count, and
    // one closing semicolon is allowed. A placeholder such as {diskretion} passes at load; its
    // condition is required when the query is built.
    const QStringList accepted{
        QStringLiteral("SELECT 'DELETE; UPDATE' AS t FROM rdb$database"),
        QStringLiteral("select \"UPDATE\" from x -- ; delete\n"),
        QStringLiteral("WITH a AS (SELECT 1 AS n FROM rdb$database) SELECT n FROM a;"),
        QStringLiteral("SELECT lf.* FROM levfakturor lf WHERE {diskretion}"),
    };
    for (const QString& sql : accepted) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_NO_THROW(withSql(sql));
    }
}

TEST(ReportTemplateLoad, FaultyTemplatesAreRefusedNamingTheFile)
{
    // All of these must fail at load, before any data is fetched. The autosearch column is checked
    // here because it becomes part of the SQL text and cannot be bound like a value. A detail of
    // 400 mm is refused because it is taller than the 297 mm of an A4 page.
    const QList<QByteArray> bad{
        "not xml at all",
        "<other/>",
        "<report><page size=\"B9\"/></report>",
        "<report><detail height=\"5\"><field expr=\"A\"/></detail></report>",                     // detail without query
        "<report><query><sql>SELECT 1 FROM rdb$database</sql></query><detail><field expr=\"1 +\"/></detail></report>",
        "<report><query><sql>SELECT 1 FROM rdb$database</sql></query><detail><field expr=\":nope\"/></detail></report>",
        "<report><query><sql>SELECT 1 FROM x</sql><autosearch field=\"a\" column=\"a\"/></query></report>",   // no {autosearch}
        "<report><query><sql>SELECT 1 FROM x WHERE 1=1 {autosearch}</sql><autosearch field=\"a\" column=\"a; drop\"/></query></report>",
        "<report><query><sql>SELECT 1 FROM x</sql></query><detail><blink/></detail></report>",
        "<report><page left=\"150\" right=\"100\"/></report>",
        "<report><query><sql>SELECT 1 FROM x</sql></query><detail height=\"400\"/></report>",
    };
    for (const QByteArray& xml : bad) {
        SCOPED_TRACE(xml.toStdString());
        try {
            ReportTemplate::fromXml(xml, QStringLiteral("/r/Trasig.rtm"));
            // Records the failure and goes on with the next template, where FAIL would leave the
            // test at the first one accepted.
            ADD_FAILURE() << "accepted";
        } catch (const TemplateError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("/r/Trasig.rtm"))) << e.message().toStdString();
        }
    }
}

TEST(ReportQueryBuild, CriteriaAndConditionsAreBoundNeverPasted)
{
    ReportTemplate t = journal();
    // A reference into the template, so the criteria set through findAutoSearch below are part of
    // the query that is built.
    ReportQuery& q = t.queries.front();
    q.sql = QStringLiteral("SELECT * FROM levfakturor lf WHERE {diskretion} {autosearch}");
    t.findAutoSearch(QStringLiteral("id"))->SetCriterion(SearchOperator::soEqual, {QStringLiteral("x' OR 1=1 --")});
    t.findAutoSearch(QStringLiteral("status"))->SetCriterion(SearchOperator::soInList, {});
    t.findAutoSearch(QStringLiteral("systemnr"))->SetCriterion(SearchOperator::soBetween, {1, 9});
    // A condition brings its SQL text together with the values for its own parameters. The text
    // replaces {diskretion}, and the values join the bound parameters of the query.
    SqlConditions conditions{{QStringLiteral("diskretion"), {QStringLiteral("lf.authorised = 0 OR :DiskUserId = 'ANNA'"),
                                                             {{QStringLiteral("DiskUserId"), QStringLiteral("ANNA")}}}}};
    const BuiltQuery b = buildQuery(q, t.parameters, conditions);
    // Criteria are numbered in the template's order, not in the order they were set, and fields
    // without a criterion take no number: systemnr is 1 and id is 2, although id is declared
    // fourth. The last digit counts the values within a criterion. An empty list becomes (1 = 0)
    // and binds nothing. The parentheses keep the OR inside the condition from widening the rest
    // of the WHERE clause.
    EXPECT_EQ(b.sql, QStringLiteral("SELECT * FROM levfakturor lf WHERE (lf.authorised = 0 OR :DiskUserId = 'ANNA')  "
                                    "AND (lf.systemnr BETWEEN :autosearch_1_1 AND :autosearch_1_2) AND (lf.id = :autosearch_2_1)"
                                    " AND (1 = 0)"));
    EXPECT_EQ(b.params.value(QStringLiteral("autosearch_2_1")).toString(), QStringLiteral("x' OR 1=1 --"));
    EXPECT_EQ(b.params.value(QStringLiteral("autosearch_1_2")).toLongLong(), 9);
    EXPECT_EQ(b.params.value(QStringLiteral("DiskUserId")).toString(), QStringLiteral("ANNA"));

    // A missing condition must stop the query. Leaving the placeholder empty would drop a
    // restriction and show more rows than intended.
    EXPECT_THROW(buildQuery(q, t.parameters, {}), TemplateError) << "a condition the program does not supply";
    // The field is declared as integer, so the text is converted when the criterion is set, and
    // "x" is refused there and not by the server.
    EXPECT_THROW(t.findAutoSearch(QStringLiteral("systemnr"))->SetSearchExpression(SearchOperator::soBetween, QStringLiteral("1,x")),
                 TemplateError);
}

// ---- the language --------------------------------------------------------------------------------

class FixedScope : public EvalScope {
public:
    // Field names are looked up in upper case and parameter names in lower case, so keys must be
    // stored that way or they will not be found.
    QVariantMap fields, params;
    std::vector<QVariantMap> rows;
    // An unknown field throws instead of giving null, so a misspelt name in an expression becomes
    // an error and not an empty value. The first argument is ignored because this scope has one
    // set of fields.
    QVariant field(const QString&, const QString& name) const override
    {
        if (!fields.contains(name.toUpper()))
            throw TemplateError(name);
        return fields.value(name.toUpper());
    }
    // An unknown parameter gives an invalid QVariant, which evaluates as null, unlike an unknown
    // field.
    QVariant parameter(const QString& name) const override { return params.value(name.toLower()); }
    int pageNo() const override { return 2; }
    int pageCount() const override { return 5; }
    // Puts each row in place of the current fields while the callback runs, which is how an
    // aggregate evaluates its argument per row. The saved fields are put back afterwards, so the
    // rest of the expression sees the current row again. During the loop the names held by the
    // rows are the ones that can be found, here BELOPP.
    void forEachRow(const std::function<void()>& fn) override
    {
        const QVariantMap saved = fields;
        for (const auto& r : rows) {
            fields = r;
            fn();
        }
        fields = saved;
    }
};

TEST(ReportExpression, OperatorsNullsAndCalls)
{
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    // The vb functions in the cases below are not built into the language and are unknown until
    // this call.
    RegisterRapFunctions();
    FixedScope s;
    s.fields = {{QStringLiteral("BELOPP"), -1234.5}, {QStringLiteral("NAMN"), QStringLiteral("Ö'AB")},
                {QStringLiteral("N"), QVariant()}, {QStringLiteral("DATUM"), QDate(2021, 1, 3)}, {QStringLiteral("ANTAL"), 3}};
    s.params = {{QStringLiteral("info_namn"), QStringLiteral("Journal")}};
    // The middle row is null and shows how aggregates treat it: Sum gives 10.5 - 2.5 = 8,
    // Count(BELOPP) gives 2, and Count() without an argument counts all 3 rows.
    s.rows = {{{QStringLiteral("BELOPP"), 10.5}}, {{QStringLiteral("BELOPP"), QVariant()}}, {{QStringLiteral("BELOPP"), -2.5}}};
    struct Case {
        const char* expr;
        QVariant expected;
    };
    // Null spreads through arithmetic, counts as empty text under & and, unlike in SQL, equals
    // null. Text positions start at 1, so Copy('abcdef', 2, 3) gives bcd. 3 January 2021 is a
    // Sunday, day 7, and still belongs to ISO week 53 of 2020.
    const QList<Case> cases{
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"7 / 2", 3.5},
        {"-ANTAL + 1", -2},
        {"BELOPP * 2", -2469.0},
        {"N + 1", QVariant()},
        {"'a' & N & 'b'", QStringLiteral("ab")},
        {"'It''s ' & NAMN", QStringLiteral("It's Ö'AB")},
        {":info_namn & ' ' & Page() & '/' & Pages()", QStringLiteral("Journal 2/5")},
        {"ANTAL = 3 and not (BELOPP > 0)", true},
        {"N = null", true},
        {"N > 1 or ANTAL >= 3", true},
        {"DATUM + 1", QDate(2021, 1, 4)},
        {"If(BELOPP < 0, 'kredit', 'debet')", QStringLiteral("kredit")},
        {"IsNull(N, 'tom')", QStringLiteral("tom")},
        {"Upper('åäö') & Lower('ABC') & Trim('  x ') & Left('abcdef', 2) & Copy('abcdef', 2, 3)", QStringLiteral("ÅÄÖabcxabbcd")},
        {"Sum(BELOPP)", 8.0},
        {"Count(BELOPP) & '/' & Count()", QStringLiteral("2/3")},
        {"Min(BELOPP) & ' ' & Max(BELOPP)", QStringLiteral("-2,50 10,50")},
        {"vbReplace('Faktura FAKTURA faktura', 'faktura', 'Fakt')", QStringLiteral("Fakt Fakt Fakt")},
        {"vbWeekOfTheYear(DATUM)", 53},
        {"vbDayOfTheWeek(DATUM)", 7},
        {"vbRoundTo(2.5, 0)", 2.0},
        {"Year(DATUM) * 100 + Month(DATUM)", 202101},
        {"FormatFloat('#,##0.00', BELOPP)", db::formatFloat(QStringLiteral("#,##0.00"), -1234.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        const QVariant v = Expression::parse(QString::fromUtf8(c.expr)).evaluate(s);
        // Null is tested first, since converting it to a number would give 0 and hide the
        // difference. Numbers are compared as doubles, so an expected int also matches a result
        // held as a double.
        if (c.expected.isNull()) {
            EXPECT_TRUE(v.isNull()) << v.toString().toStdString();
        } else if (isNumber(c.expected)) {
            EXPECT_DOUBLE_EQ(v.toDouble(), c.expected.toDouble());
        } else {
            EXPECT_EQ(v, c.expected) << v.toString().toStdString();
        }
    }
    // These must already fail in the parser, without a scope. That is what lets a faulty
    // expression be refused when its template is loaded.
    for (const char* bad : {"1 +", "(1", "'open", "Upper()", "1 # 2", "Sum(1, 2)"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Expression::parse(QString::fromLatin1(bad)), TemplateError);
    }
    // These have valid syntax but an unknown name, a wrong operand or an argument out of range.
    // The check covers parsing and evaluation together, so either step may report the error.
    for (const char* bad : {"NOSUCH", "NoSuchFunction(1)", "1 / 0", "'x' * 2", "vbRoundTo(1, 21)", "vbRoundTo(1, -21)", "vbReplace('a')"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Expression::parse(QString::fromLatin1(bad)).evaluate(s), TemplateError);
    }
}

TEST(RapFunctions, RegisteredInOrderWithTheirSignaturesAndUnregisteredByName)
{
    // Other tests in the same process may have registered the functions already. Removing them
    // first makes the order below depend on this one registration.
    UnregisterRapFunctions();
    RegisterRapFunctions();
    const QStringList names = FunctionRegistry::instance().RegisteredNames();
    // Takes the names from vbReplace to the end, which skips whatever stands before it and also
    // fails if anything is registered after vbRoundTo.
    EXPECT_EQ(names.mid(names.indexOf(QStringLiteral("vbReplace"))),
              (QStringList{QStringLiteral("vbReplace"), QStringLiteral("vbWeekOfTheYear"), QStringLiteral("vbDayOfTheWeek"),
                           QStringLiteral("vbRoundTo")}));
    // The signatures are compared character by character, uneven spacing included, so tidying them
    // up in the code breaks these checks.
    EXPECT_EQ(TvbReplaceFunction().GetSignature(), QStringLiteral("function vbReplace(const S,OldPattern,NewPattern: string): string;"));
    EXPECT_EQ(TvbWeekOfTheYear().GetSignature(), QStringLiteral("function vbWeekOfTheYear( const AValue:TDateTime ):integer;"));
    EXPECT_EQ(TvbDayOfTheWeek().GetSignature(), QStringLiteral("function vbDayOfTheWeek( const AValue:TDateTime ):integer;"));
    EXPECT_EQ(TvbRoundTo().GetSignature(), QStringLiteral("function vbRoundTo(const AValue: double; const ADigit: integer): double;"));
    // The name is given in lower case on purpose: the registry finds a function whatever the case
    // of its name.
    EXPECT_EQ(FunctionRegistry::instance().find(QStringLiteral("vbroundto"))->signature.params.size(), 2u);

    // The Part's cases, through the result slot after the parameters.
    QVariantList p{QStringLiteral("Faktura FAKTURA faktura"), QStringLiteral("faktura"), QStringLiteral("Fakt"), QVariant()};
    TvbReplaceFunction().ExecuteFunction(p);
    EXPECT_EQ(p[3].toString(), QStringLiteral("Fakt Fakt Fakt"));
    // Replaced text is not searched again: each of the three letters becomes two, giving six.
    // Rescanning the result would not end here.
    EXPECT_EQ(vbReplace(QStringLiteral("aaa"), QStringLiteral("a"), QStringLiteral("aa")), QStringLiteral("aaaaaa"));
    EXPECT_EQ(vbWeekOfTheYear(QDate(2021, 1, 3)), 53);
    // ISO weeks begin on Monday, so 4 January 2021 starts week 1 while the day before is still in
    // week 53.
    EXPECT_EQ(vbWeekOfTheYear(QDate(2021, 1, 4)), 1);
    EXPECT_EQ(vbDayOfTheWeek(QDate(2021, 1, 3)), 7);
    EXPECT_EQ(vbDayOfTheWeek(QDate(1, 1, 1)), 1);
    // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4 and -2.5 to -2. The second argument is a
    // power of ten, so -2 rounds to hundredths and 2 to hundreds; 1250 is 12.5 hundreds and
    // becomes 1200.
    EXPECT_DOUBLE_EQ(vbRoundTo(2.5, 0), 2);
    EXPECT_DOUBLE_EQ(vbRoundTo(3.5, 0), 4);
    EXPECT_DOUBLE_EQ(vbRoundTo(1234.5678, -2), 1234.57);
    EXPECT_DOUBLE_EQ(vbRoundTo(1250, 2), 1200);
    EXPECT_DOUBLE_EQ(vbRoundTo(-2.5, 0), -2);
    EXPECT_THROW(vbRoundTo(1, 21), TemplateError);
    EXPECT_NO_THROW(vbRoundTo(1, -20));

    UnregisterRapFunctions();
    EXPECT_FALSE(FunctionRegistry::instance().find(QStringLiteral("vbReplace")));
    FixedScope s;
    EXPECT_THROW(Expression::parse(QStringLiteral("vbReplace('a','b','c')")).evaluate(s), TemplateError);
    // The registry is shared by the whole process, so the functions are put back for tests that
    // run later.
    RegisterRapFunctions();
}

// ---- outputs -----------------------------------------------------------------------------------------

ReportDocument smallDocument()
{
    // The query is there because a detail band needs one, but it is not run: the rows are handed
    // straight to the layout, and the output tests work without a database.
    const QByteArray xml = R"XML(<report>
      <page size="A5" orientation="landscape" left="10" top="10" right="10" bottom="10"/>
      <query name="q"><sql>SELECT 1 FROM rdb$database</sql></query>
      <pageheader height="6"><text x="0" y="0" w="40" h="5" bold="true">Namn {x}</text><text x="100" y="0" w="40" h="5" align="right">Belopp €</text></pageheader>
      <detail height="5"><field x="0" y="0" w="60" h="5" expr="NAMN"/><field x="100" y="0" w="40" h="5" align="right" expr="BELOPP" format="#,##0.00"/></detail>
    </report>)XML";
    const ReportTemplate t = ReportTemplate::fromXml(xml, QStringLiteral("liten.rtm"));
    ReportData d;
    d.columns = {QStringLiteral("NAMN"), QStringLiteral("BELOPP")};
    // Cells belong to columns by position. The backslash, the euro sign and the Swedish letters
    // are chosen because RTF has to escape them, as do the braces in the page header.
    d.rows = {{QStringLiteral("Åkes\\bröd"), -1234.5}, {QStringLiteral("Euro € AB"), 99.0}};
    return ReportEngine::layout(t, {d});
}

TEST(ReportOutput, TextRtfAndTableKeepTheLinesAndValues)
{
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    const ReportDocument doc = smallDocument();
    EXPECT_TRUE(doc.landscape);
    // A5 is 148 by 210 mm; in landscape the long side becomes the width.
    EXPECT_DOUBLE_EQ(doc.paperSize.width(), 210);
    const QStringList lines = toText(doc).split(u'\n', Qt::SkipEmptyParts);
    // One line for the page header and one for each of the two rows, with empty lines dropped by
    // the split.
    ASSERT_EQ(lines.size(), 3);
    const QString minus = db::formatFloat(QStringLiteral("#,##0.00"), -1234.5);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Åkes\\bröd")));
    EXPECT_TRUE(lines[1].endsWith(minus));
    EXPECT_EQ(lines[1].size(), lines[0].size()) << "right-aligned texts end in one column";
    EXPECT_EQ(lines[2].size(), lines[0].size());

    const QByteArray rtf = toRtf(doc);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.contains("\\landscape"));
    // RTF writes a character outside ASCII as its decimal code followed by a substitute for
    // readers that lack it: Å is 197, ö is 246 and the euro sign 8364. A literal backslash is
    // doubled.
    EXPECT_TRUE(rtf.contains("\\u197?kes\\\\br\\u246?d"));
    EXPECT_TRUE(rtf.contains("\\u8364?"));
    EXPECT_TRUE(rtf.contains("Namn \\{x\\}")) << "braces escaped";
    EXPECT_EQ(rtf.count('{'), rtf.count('}') + 0) << "balanced groups (escaped braces counted on both sides)";

    const ReportTable table = toTable(doc);
    ASSERT_EQ(table.rows.size(), 3u);
    ASSERT_EQ(table.columnLefts.size(), 2u);
    EXPECT_TRUE(table.rows[0][0].bold);
    // An amount keeps its number beside the formatted text, so a table export can hand on a real
    // value. The cell with plain text has no such value, as the last check shows.
    EXPECT_DOUBLE_EQ(table.rows[1][1].value.toDouble(), -1234.5);
    EXPECT_EQ(table.rows[1][1].column, 1);
    EXPECT_FALSE(table.rows[1][0].value.isValid());
}

// A text wider than its column is cut before the next text in the text export, so the columns
// after it stay in line; a number or a date is never cut (a cut amount would read as another).
TEST(ReportOutput, TheTextExportCutsALongTextButNeverANumber)
{
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    // The DATUM field is 8 mm wide, too narrow for a ten-character date, and NR is printed again
    // after it to show what happens to the text that follows.
    const QByteArray xml = R"XML(<report size="8">
      <page size="A4" orientation="portrait" left="10" top="10" right="10" bottom="10"/>
      <query name="q"><sql>SELECT 1 FROM rdb$database</sql></query>
      <pageheader height="6"><text x="0" y="0" w="30" h="5">Namn</text><text x="32" y="0" w="20" h="5" align="right">Belopp</text>
        <text x="54" y="0" w="20" h="5">Nr</text><text x="76" y="0" w="20" h="5">Datum</text></pageheader>
      <detail height="5"><field x="0" y="0" w="30" h="5" expr="NAMN"/><field x="32" y="0" w="20" h="5" align="right" expr="BELOPP" format="#,##0.00"/>
        <field x="54" y="0" w="20" h="5" expr="NR"/><field x="76" y="0" w="8" h="5" expr="DATUM" format="yyyy-mm-dd"/>
        <field x="86" y="0" w="20" h="5" expr="NR"/></detail>
    </report>)XML";
    const ReportTemplate t = ReportTemplate::fromXml(xml, QStringLiteral("smal.rtm"));
    ReportData d;
    d.columns = {QStringLiteral("NAMN"), QStringLiteral("BELOPP"), QStringLiteral("NR"), QStringLiteral("DATUM")};
    const QDateTime day(QDate(2024, 3, 5), QTime(0, 0));
    // The first row fits, the second has a name too long for its column, and the third has an
    // amount and a date too wide for theirs.
    d.rows = {{QStringLiteral("Kort AB"), 1.0, QStringLiteral("A1"), day},
              {QStringLiteral("Ett mycket långt leverantörsnamn som inte får plats AB"), -1234567.5, QStringLiteral("A2"), day},
              {QStringLiteral("Mellan AB"), 1234567890123.0, QStringLiteral("A3"), day}};
    const QStringList lines = toText(ReportEngine::layout(t, {d})).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    // The header line serves as the ruler: the offset of "Nr" is where that column begins, and the
    // end of "Belopp", six characters on, is the right edge for the amounts.
    const qsizetype nr = lines[0].indexOf(QStringLiteral("Nr"));
    const qsizetype belopp = lines[0].indexOf(QStringLiteral("Belopp")) + 6;
    EXPECT_EQ(lines[1].indexOf(QStringLiteral("A1")), nr);
    EXPECT_EQ(lines[2].indexOf(QStringLiteral("A2")), nr) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Ett mycket"))) << "cut, not dropped";
    EXPECT_TRUE(lines[2].contains(QStringLiteral("…"))) << lines[2].toStdString();
    // Start plus length gives the end of the amount, which must meet the right edge of the header
    // even though the name before it was cut.
    EXPECT_EQ(lines[2].indexOf(db::formatFloat(QStringLiteral("#,##0.00"), -1234567.5)) + db::formatFloat(QStringLiteral("#,##0.00"), -1234567.5).size(), belopp);
    // Too wide for its column, a number and a date stay whole and move what follows them.
    EXPECT_TRUE(lines[3].contains(db::formatFloat(QStringLiteral("#,##0.00"), 1234567890123.0))) << lines[3].toStdString();
    // A date that overruns its column is still followed by a space, so it does not run together
    // with the next text.
    EXPECT_TRUE(lines[3].contains(QStringLiteral("2024-03-05 A3"))) << lines[3].toStdString();
    // Sets the process-wide locale back to C, so tests that run later do not inherit Swedish
    // formatting from here.
    QLocale::setDefault(QLocale::c());
}

TEST(ReportOutput, AFailedWriteKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("rapport.txt"));
    writeFile(existing, "gammal");
    // A path through a file cannot be written: the error names it, nothing else changes.
    try {
        // The target lies below an ordinary file, so its directory cannot exist and the write must
        // fail.
        writeText(smallDocument(), existing + QStringLiteral("/ny.txt"));
        FAIL() << "written";
    } catch (const RunError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("ny.txt")));
    }
    // Here the target is the directory itself, which cannot be opened as a file for writing.
    EXPECT_THROW(writePdf(smallDocument(), dir.path()), RunError);
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("gammal"));
    // A successful export replaces it whole.
    writeText(smallDocument(), existing);
    // The handle was opened before the export and read the old content. Closing and reopening it
    // makes the next read see the new file.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("Namn {x}"));
}

TEST(ReportOutput, PreviewImagesScaleWithTheZoom)
{
    const ReportDocument doc = smallDocument();
    const QImage half = renderPage(doc, 0, 50);
    const QImage full = renderPage(doc, 0, 100);
    // At 100 percent the page is drawn at 96 dots per inch: 210 mm / 25.4 * 96 is about 794
    // pixels. One pixel is allowed for rounding, and two below, where the rounding of the
    // half-size image is doubled.
    EXPECT_NEAR(full.width(), 210 / 25.4 * 96, 1);
    EXPECT_NEAR(half.width() * 2, full.width(), 2);
    // Something was drawn in the detail area.
    bool dark = false;
    // Scans one pixel row 19 mm down the page. The top margin of 10 mm and the header of 6 mm put
    // the first detail row at 16 to 21 mm, so the line crosses its text; the scan stops at the
    // first dark pixel.
    for (int x = 0; x < full.width() && !dark; ++x)
        dark = qGray(full.pixel(x, static_cast<int>(19 * 96 / 25.4))) < 128;
    EXPECT_TRUE(dark);
}

} // namespace
