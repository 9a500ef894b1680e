// Invoices registered as the invoice card registers them (a credit note keeps positive head amounts
// with the credit flag and its rows on the credit side), then what the reports make of them: the
// pivot's every total against SQL sums over the same database, the invoice journal's signed
// amounts in the preview, the PDF and the spreadsheet, and a supplier name longer than its column
// in the PDF and in the text export.

#include "../invoice/KonteringTestSupport.h"

#include "PivotF.h"
#include "ReportExport.h"
#include "ReportTestSupport.h"
#include "TestEnvironment.h"
#include "XlsxPackage.h"
#include "rbPrvDlg.h"
#include "vbReport.h"

#include "db/Format.h"
#include "report/RapFunctions.h"
#include "report/ReportOutput.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace norvika::reports;
using konteringtest::F;
using konteringtest::assign;
using konteringtest::saveAsCard;

namespace {

// 50 characters, the register's longest name, far wider than the journal's supplier column.
const QString kLongName = QStringLiteral("Mälardalens Kontorsmaterial och Pappersgrossist AB");

QString money(double v)
{
    return db::formatFloat(QStringLiteral("#,##0.00"), v).replace(QChar(0x00A0), u' ').replace(QChar(0x202F), u' ');
}

// The words of a PDF page in millimetres from the paper's top left corner, grouped into lines.
struct PdfWord {
    QString text;
    double left, right, middle;
};
std::vector<std::vector<PdfWord>> pdfLines(const QString& fileName)
{
    std::vector<std::vector<PdfWord>> lines;
    auto doc = Poppler::Document::load(fileName);
    if (!doc)
        return lines;
    constexpr double mm = 25.4 / 72.0;
    for (int p = 0; p < doc->numPages(); ++p) {
        std::vector<PdfWord> words;
        for (const auto& box : doc->page(p)->textList()) {
            const QRectF r = box->boundingBox();
            words.push_back({box->text(), r.left() * mm, r.right() * mm, r.center().y() * mm});
        }
        std::stable_sort(words.begin(), words.end(), [](const PdfWord& a, const PdfWord& b) {
            return std::abs(a.middle - b.middle) > 1.0 ? a.middle < b.middle : a.left < b.left;
        });
        for (const PdfWord& w : words) {
            if (lines.empty() || std::abs(lines.back().front().middle - w.middle) > 1.0)
                lines.emplace_back();
            lines.back().push_back(w);
        }
    }
    return lines;
}

const std::vector<PdfWord>* lineWith(const std::vector<std::vector<PdfWord>>& lines, const QString& word)
{
    for (const auto& line : lines)
        for (const PdfWord& w : line)
            if (w.text == word)
                return &line;
    return nullptr;
}

QString joined(const std::vector<PdfWord>& line)
{
    QStringList words;
    for (const PdfWord& w : line)
        words << w.text;
    return words.join(u' ').replace(QChar(0x00A0), u' ').replace(QChar(0x202F), u' ');
}

class CardInvoices : public konteringtest::KonteringTest {
protected:
    void SetUp() override
    {
        KonteringTest::SetUp();
        report::RegisterRapFunctions();
        m_oldName = value(QStringLiteral("SELECT namn FROM leverantorer WHERE levnr = 'L400'")).toString();
        exec(QStringLiteral("UPDATE leverantorer SET namn = ? WHERE levnr = 'L400'"), {kLongName});
        // A: two rows on two accounts; B: the long name; C: a credit note in euro; D: an invoice in
        // euro with two rows. No amount of C is an amount of another invoice, positive or negative.
        registerInvoice("L100", 1000, 200, false, "F-A", {{"6110", 500}, {"5410", 300}});
        registerInvoice("L400", 600, 120, false, "F-B", {{"4010", 480}});
        registerInvoice("L300", 100, 20, true, "K-1", {{"4010", -80}});
        registerInvoice("L300", 200, 40, false, "F-D", {{"6110", 100}, {"4010", 60}});
    }
    void TearDown() override
    {
        exec(QStringLiteral("UPDATE leverantorer SET namn = ? WHERE levnr = 'L400'"), {m_oldName});
        KonteringTest::TearDown();
    }

    void registerInvoice(const char* lev, double belopp, double moms, bool kredit, const char* levfaktnr,
                         std::initializer_list<std::pair<const char*, double>> rows)
    {
        k->Open(-1);
        newInvoice(QString::fromLatin1(lev), belopp, moms);
        ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QString::fromLatin1(levfaktnr)));
        if (kredit) {
            ASSERT_TRUE(k->KreditClick(true));
        }
        k->PickerCloseUp(norvika::invoice::atAttest1, true, QStringLiteral("ANNA;"));
        k->PickerCloseUp(norvika::invoice::atAttest2, true, QStringLiteral("BO;"));
        for (const auto& [konto, amount] : rows)
            addRow(QString::fromLatin1(konto), amount);
        ASSERT_GT(saveAsCard(*k), 0);
    }

    report::ReportDocument journal()
    {
        TvbReport r(TReportEnvironment::FromDataModule(*data));
        r.LoadReport(testenv::sourcePath(QStringLiteral("rapporter/Fakturajournal.rtm")));
        return r.Generate();
    }

private:
    QString m_oldName;
};

TEST_F(CardInvoices, TheCardStoresACreditNoteWithPositiveHeadAmountsAndTheCreditFlag)
{
    // What the reports below must turn into negative amounts.
    EXPECT_EQ(value(QStringLiteral("SELECT kredit FROM levfakturor WHERE levfaktnr = 'K-1'")).toString(), QStringLiteral("J"));
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT belopp FROM levfakturor WHERE levfaktnr = 'K-1'")).toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT moms FROM levfakturor WHERE levfaktnr = 'K-1'")).toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT cbelopp FROM levfakturor WHERE levfaktnr = 'K-1'")).toDouble(), -1150.0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar")), 6);
}

// ---- the pivot ------------------------------------------------------------------------------------

// Every cell of the standard sheet (suppliers by account and account name, six data fields) equals
// the SQL sum over the same rows: the coding rows' amounts per row, the invoice's own amounts once
// per invoice that has a row in the cell.
TEST_F(CardInvoices, EveryTotalOfTheStandardPivotSheetEqualsTheSqlSum)
{
    TPivotForm form(*data);
    form.LoadSheets();
    TPivotGrundForm* sheet = form.Sheet(0);
    ASSERT_TRUE(sheet && sheet->PivotModel->engine());
    const pivot::PivotResult& r = sheet->PivotModel->engine()->result();
    ASSERT_EQ(r.dataFields, (QStringList{QStringLiteral("BELOPP"), QStringLiteral("BELOPPSEK"), QStringLiteral("VBELOPP"),
                                         QStringLiteral("VMOMS"), QStringLiteral("CBELOPP"), QStringLiteral("CMOMS")}));
    ASSERT_EQ(r.rows.size(), 4u) << "three suppliers and the grand total";

    const QString rows = QStringLiteral(
        " FROM levtransar lt JOIN levfakturor lf ON lf.systemnr = lt.fakturasystem JOIN leverantorer lev ON lev.levnr = lf.id"
        " WHERE lev.namn = COALESCE(?, lev.namn) AND lt.konto = COALESCE(?, lt.konto)");
    const QString invoices = QStringLiteral(
        " FROM levfakturor lf JOIN leverantorer lev ON lev.levnr = lf.id WHERE lev.namn = COALESCE(?, lev.namn)"
        " AND EXISTS (SELECT 1 FROM levtransar lt WHERE lt.fakturasystem = lf.systemnr AND lt.konto = COALESCE(?, lt.konto))");
    const QStringList sums{QStringLiteral("SELECT SUM(lt.belopp)") + rows, QStringLiteral("SELECT SUM(lt.exchangerate * lt.belopp)") + rows,
                           QStringLiteral("SELECT SUM(lf.vbelopp)") + invoices, QStringLiteral("SELECT SUM(lf.vmoms)") + invoices,
                           QStringLiteral("SELECT SUM(lf.cbelopp)") + invoices, QStringLiteral("SELECT SUM(lf.cmoms)") + invoices};
    const QVariant none(QMetaType(QMetaType::QString));
    int compared = 0;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        for (size_t j = 0; j < r.columns.size(); ++j) {
            const QVariant lev = r.rows[i].level > 0 ? QVariant(r.rows[i].path[0]) : none;
            const QVariant konto = r.columns[j].level > 0 ? QVariant(r.columns[j].path[0]) : none;
            for (int d = 0; d < sums.size(); ++d) {
                SCOPED_TRACE(QStringLiteral("%1 x %2: %3").arg(lev.toString(), konto.toString(), r.dataFields[d]).toStdString());
                const QVariant expected = value(sums[d], {lev, konto});
                const QVariant shown = r.cell(i, j, static_cast<size_t>(d));
                ASSERT_EQ(shown.isValid(), !expected.isNull());
                if (shown.isValid())
                    EXPECT_NEAR(shown.toDouble(), expected.toDouble(), 0.005);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100);
    // The grand total of the invoices in SEK: 1 000 + 600 - 1 150 + 2 300, each invoice once.
    EXPECT_DOUBLE_EQ(r.cell(r.rows.size() - 1, r.columns.size() - 1, 4).toDouble(), 2750.0);

    // The footers of the details and of the list of the grand total say the same.
    const QModelIndex grand = sheet->PivotModel->index(sheet->PivotModel->rowCount() - 1, sheet->PivotModel->columnCount() - 1);
    sheet->cxPivot->selectionModel()->select(grand, QItemSelectionModel::ClearAndSelect);
    sheet->ShowDetails(true);
    ASSERT_EQ(sheet->Detaljer->rowCount(), 6);
    const QString total = QStringLiteral("Fakt.Belopp.SEK: ") + db::formatFloat(QStringLiteral("###,###,###,##0"), 2750);
    const QString vat = QStringLiteral("Fakt.Moms.SEK: ") + db::formatFloat(QStringLiteral("###,###,###,##0"),
                                                                            value(QStringLiteral("SELECT SUM(cmoms) FROM levfakturor")).toDouble());
    EXPECT_TRUE(sheet->lDetaljerSum->text().contains(total)) << sheet->lDetaljerSum->text().toStdString();
    EXPECT_TRUE(sheet->lDetaljerSum->text().contains(vat)) << sheet->lDetaljerSum->text().toStdString();
    sheet->tcDetails->setCurrentIndex(1);
    EXPECT_TRUE(sheet->lListaSum->text().contains(total)) << sheet->lListaSum->text().toStdString();
}

// ---- the invoice journal --------------------------------------------------------------------------

TEST_F(CardInvoices, TheJournalShowsACreditNoteNegativeInEveryColumnOfPreviewPdfAndSpreadsheet)
{
    QTemporaryDir dir;
    // The preview's pages: the credit note's line carries three negative amounts.
    {
        TvbReport r(TReportEnvironment::FromDataModule(*data));
        r.LoadReport(testenv::sourcePath(QStringLiteral("rapporter/Fakturajournal.rtm")));
        r.ShowAutoSearchDialog = false;
        TrbPrintPreview preview(r);
        ASSERT_TRUE(preview.Generate());
        const report::ReportPage& page = preview.Document().pages.at(0);
        double top = -1;
        for (const report::PlacedItem& i : page.items)
            if (i.text == u"K-1")
                top = i.rect.top();
        ASSERT_GE(top, 0);
        QList<double> amounts;
        for (const report::PlacedItem& i : page.items)
            if (std::abs(i.rect.top() - top) < 0.1 && i.value.typeId() == QMetaType::Double)
                amounts << i.value.toDouble();
        EXPECT_EQ(amounts, (QList<double>{-100, -20, -1150}));
    }

    // The PDF, as poppler reads it.
    const report::ReportDocument doc = journal();
    const QString pdf = dir.filePath(QStringLiteral("journal.pdf"));
    report::writePdf(doc, pdf);
    const auto lines = pdfLines(pdf);
    const auto* credit = lineWith(lines, QStringLiteral("K-1"));
    ASSERT_TRUE(credit);
    const QString line = u' ' + joined(*credit) + u' ';
    for (double v : {-100.0, -20.0, -1150.0})
        EXPECT_TRUE(line.contains(u' ' + money(v) + u' ')) << money(v).toStdString() << " in " << line.toStdString();
    for (double v : {100.0, 20.0, 1150.0})
        EXPECT_FALSE(line.contains(u' ' + money(v) + u' ')) << money(v).toStdString() << " in " << line.toStdString();
    // The sum of the column agrees with its lines.
    EXPECT_TRUE(reporttest::pdfText(pdf).contains(money(1000 + 600 - 1150 + 2300)));

    // The spreadsheet: the amounts are numbers, the credit note's negative.
    const QString xlsx = dir.filePath(QStringLiteral("journal.xlsx"));
    ExportDocument(doc, TExportFormat::Excel, xlsx);
    const QString sheet = QString::fromUtf8(xlsxtest::packageMember(xlsx, "xl/worksheets/sheet1.xml"));
    ASSERT_FALSE(sheet.isEmpty());
    QList<double> numbers;
    static const QRegularExpression number(QStringLiteral("<c r=\"[A-Z]+[0-9]+\"(?: s=\"[0-9]+\")?><v>([^<]*)</v></c>"));
    for (const auto& m : number.globalMatch(sheet))
        numbers << m.captured(1).toDouble();
    for (double v : {-100.0, -20.0, -1150.0})
        EXPECT_TRUE(numbers.contains(v)) << v;
    for (double v : {100.0, 20.0, 1150.0})
        EXPECT_FALSE(numbers.contains(v)) << v;
}

// ---- a name longer than its column ----------------------------------------------------------------

TEST_F(CardInvoices, ALongSupplierNameStaysInItsColumnInThePdfTheTextExportAndRtf)
{
    QTemporaryDir dir;
    const report::ReportDocument doc = journal();

    // PDF: the journal's supplier column runs from 50 to 110 mm on the paper, the invoice number
    // column starts at 111 mm.
    const QString pdf = dir.filePath(QStringLiteral("journal.pdf"));
    report::writePdf(doc, pdf);
    const auto lines = pdfLines(pdf);
    const auto* header = lineWith(lines, QStringLiteral("Fakturanr"));
    ASSERT_TRUE(header);
    double numberColumn = 0;
    for (const PdfWord& w : *header)
        if (w.text == u"Fakturanr")
            numberColumn = w.left;
    ASSERT_NEAR(numberColumn, 111.0, 1.0);
    const auto* line = lineWith(lines, QStringLiteral("F-B"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(joined(*line).contains(QStringLiteral("Mälardalens Kontorsmaterial"))) << joined(*line).toStdString();
    for (const PdfWord& w : *line) {
        if (w.left >= 49.0 && w.left < numberColumn - 0.5) {
            EXPECT_LE(w.right, 110.2) << w.text.toStdString() << " runs into the next column";
        }
        if (w.text == u"F-B")
            EXPECT_NEAR(w.left, numberColumn, 0.5);
    }
    EXPECT_TRUE(joined(*line).contains(QChar(0x2026))) << "a cut name shows that it is cut";
    // The names that fit are whole.
    ASSERT_TRUE(lineWith(lines, QStringLiteral("F-A")));
    EXPECT_TRUE(joined(*lineWith(lines, QStringLiteral("F-A"))).contains(QStringLiteral("Kontorsvaror AB")));

    // Text export: every line's invoice number, dates and amounts stand in their header's column.
    const QStringList text = report::toText(doc).split(u'\n');
    int headerLine = -1;
    for (int i = 0; i < text.size() && headerLine < 0; ++i)
        if (text[i].contains(QStringLiteral("Fakturanr")))
            headerLine = i;
    ASSERT_GE(headerLine, 0);
    const int numberAt = static_cast<int>(text[headerLine].indexOf(QStringLiteral("Fakturanr")));
    const int dateAt = static_cast<int>(text[headerLine].indexOf(QStringLiteral("Fakt datum")));
    const int valutaAt = static_cast<int>(text[headerLine].indexOf(QStringLiteral("Val")));
    static const QRegularExpression date(QStringLiteral("\\d{4}-\\d{2}-\\d{2}"));
    int detailLines = 0;
    for (const QString& l : text) {
        static const QRegularExpression invoiceNumber(QStringLiteral("\\b[FK]-[A-Z0-9]\\b"));
        const auto m = invoiceNumber.match(l);
        if (!m.hasMatch())
            continue;
        SCOPED_TRACE(l.toStdString());
        ++detailLines;
        EXPECT_EQ(m.capturedStart(), numberAt);
        EXPECT_EQ(l.indexOf(date), dateAt);
        EXPECT_EQ(l.indexOf(QStringLiteral("SEK")) >= 0 ? l.indexOf(QStringLiteral("SEK")) : l.indexOf(QStringLiteral("EUR")), valutaAt);
    }
    EXPECT_EQ(detailLines, 4);
    // RTF: cut as on paper, as its tab stops would otherwise move the columns after it.
    const QByteArray rtf = report::toRtf(doc);
    EXPECT_TRUE(rtf.contains("Kontorsmaterial"));
    EXPECT_TRUE(rtf.contains("\\u8230?"));
    EXPECT_FALSE(rtf.contains("Pappersgrossist AB"));
    EXPECT_TRUE(report::toText(doc).contains(QStringLiteral("Mälardalens Kontorsmaterial"))) << "cut, not dropped";
}

} // namespace
