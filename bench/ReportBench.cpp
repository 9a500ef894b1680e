// The report engine and the pivot engine against plain code doing the same work:
// - a 1,000-invoice journal laid out and written as PDF, against the same rows written with a
//   bare QPdfWriter/QPainter (goal: at most 2);
// - a pivot over 100,000 coding rows (two row fields, one column field, sums), against a plain
//   std::map aggregation of the same sums (goal: at most 3).

#include "BenchSupport.h"

#include "pivot/PivotEngine.h"
#include "report/ReportEngine.h"
#include "report/ReportOutput.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <map>
#include <tuple>

namespace {

const char* kJournal = R"XML(<report font="DejaVu Sans" size="8">
  <page size="A4" orientation="landscape" left="10" top="10" right="10" bottom="10"/>
  <parameter name="info_namn">Fakturajournal</parameter>
  <query name="f"><sql>SELECT 1 FROM rdb$database</sql></query>
  <title height="10"><field x="0" y="0" w="180" h="8" size="14" bold="true" expr=":info_namn"/></title>
  <pageheader height="6"><text x="0" y="0" w="16" h="5" bold="true">LöpNr</text><text x="20" y="0" w="60" h="5" bold="true">Leverantör</text><text x="150" y="0" w="30" h="5" bold="true" align="right">Belopp</text></pageheader>
  <detail height="4.5">
    <field x="0" y="0" w="16" h="4.5" align="right" expr="SYSTEMNR"/>
    <field x="20" y="0" w="60" h="4.5" expr="NAMN"/>
    <field x="85" y="0" w="25" h="4.5" expr="DATUM" format="yyyy-mm-dd"/>
    <field x="150" y="0" w="30" h="4.5" align="right" expr="BELOPP" format="#,##0.00"/>
  </detail>
  <summary height="8"><field x="150" y="1" w="30" h="5" bold="true" align="right" expr="Sum(BELOPP)" format="#,##0.00"/></summary>
  <pagefooter height="6"><field x="0" y="0" w="277" h="5" align="center" expr="'Sida ' &amp; Page() &amp; ' av ' &amp; Pages()"/></pagefooter>
</report>)XML";

report::ReportData invoices()
{
    report::ReportData d;
    d.columns = {QStringLiteral("SYSTEMNR"), QStringLiteral("NAMN"), QStringLiteral("DATUM"), QStringLiteral("BELOPP")};
    for (int n = 1; n <= 1000; ++n)
        d.rows.push_back({n, QStringLiteral("Leverantör %1 AB").arg(n % 37), QDateTime(QDate(2024, 1, 1).addDays(n % 365), QTime(0, 0)),
                          n * 12.5});
    return d;
}

void ReportToPdf(benchmark::State& state)
{
    const report::ReportTemplate t = report::ReportTemplate::fromXml(kJournal, QStringLiteral("bench.rtm"));
    const std::vector<report::ReportData> data{invoices()};
    for (auto _ : state) {
        const report::ReportDocument doc = report::ReportEngine::layout(t, data);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(600);
        report::printDocument(doc, writer);
        benchmark::DoNotOptimize(bytes.size());
    }
}

void PlainPdf(benchmark::State& state)
{
    const report::ReportData d = invoices();
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        QPainter p(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(8);
        p.setFont(font);
        const double mm = writer.resolution() / 25.4;
        double y = 20;
        for (const QVariantList& row : d.rows) {
            if (y > 190) {
                writer.newPage();
                y = 20;
            }
            p.drawText(QRectF(10 * mm, y * mm, 16 * mm, 4.5 * mm), Qt::AlignRight, row[0].toString());
            p.drawText(QRectF(30 * mm, y * mm, 60 * mm, 4.5 * mm), Qt::AlignLeft, row[1].toString());
            p.drawText(QRectF(95 * mm, y * mm, 25 * mm, 4.5 * mm), Qt::AlignLeft, row[2].toDateTime().date().toString(Qt::ISODate));
            p.drawText(QRectF(160 * mm, y * mm, 30 * mm, 4.5 * mm), Qt::AlignRight, QString::number(row[3].toDouble(), 'f', 2));
            y += 4.5;
        }
        p.end();
        benchmark::DoNotOptimize(bytes.size());
    }
}

pivot::PivotSource codingRows()
{
    pivot::PivotSource s;
    s.columns = {QStringLiteral("LEVNAMN"), QStringLiteral("KONTO"), QStringLiteral("OBJEKT1"), QStringLiteral("BELOPP")};
    for (int i = 0; i < 100000; ++i)
        s.rows.push_back({QStringLiteral("Lev %1").arg(i % 200), QString::number(4000 + i % 50), QStringLiteral("P%1").arg(i % 12),
                          (i % 97) * 10.25});
    return s;
}

void PivotEngine(benchmark::State& state)
{
    const pivot::PivotSource s = codingRows();
    pivot::PivotLayout l;
    l.addField(QStringLiteral("LEVNAMN"), QStringLiteral("Lev"), false, pivot::Area::Row);
    l.addField(QStringLiteral("KONTO"), QStringLiteral("Konto"), false, pivot::Area::Row);
    l.addField(QStringLiteral("OBJEKT1"), QStringLiteral("Projekt"), false, pivot::Area::Column);
    l.addField(QStringLiteral("BELOPP"), QStringLiteral("Belopp"), true, pivot::Area::Data);
    for (auto _ : state) {
        const pivot::PivotEngine e(s, l);
        benchmark::DoNotOptimize(e.result().cells.size());
    }
}

void PlainMap(benchmark::State& state)
{
    const pivot::PivotSource s = codingRows();
    for (auto _ : state) {
        std::map<std::tuple<QString, QString, QString>, double> sums;
        for (const QVariantList& r : s.rows)
            sums[{r[0].toString(), r[1].toString(), r[2].toString()}] += r[3].toDouble();
        benchmark::DoNotOptimize(sums.size());
    }
}

} // namespace

BENCHMARK(ReportToPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(PivotEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainMap)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printRatio(reporter, "ReportToPdf", "PlainPdf", "Journal of 1,000 invoices to PDF / plain QPdfWriter", "goal: at most 2");
    bench::printRatio(reporter, "PivotEngine", "PlainMap", "Pivot of 100,000 coding rows / std::map", "goal: at most 3");
    benchmark::Shutdown();
    return 0;
}
