// Export of a grid to an Excel workbook, read back from the .xlsx package itself.
#include "GridTestData.h"
#include "TestSupport.h"
#include "XlsxPackage.h"
#include "vbDevExpress.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using shared::TvbDevExpress;

using xlsxtest::cellTexts;
using xlsxtest::packageMember;

// Gives each test a grid over the invoice rows, with columns made from the dataset's fields, and a
// temporary folder for the workbook. The default locale is process-wide, so the destructor sets it
// back to C; otherwise Swedish sorting and formatting would leak into later tests.
class DevExpressExport : public ::testing::Test {
protected:
    DevExpressExport()
    {
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        gridtest::fillInvoices(ds);
        grid.setObjectName(QStringLiteral("cxgListaDBV"));
        grid.setDataSet(&ds);
        grid.model().addFieldColumns();
        dx.RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");
        file = dir.filePath(QStringLiteral("lista.xlsx"));
    }
    ~DevExpressExport() override { QLocale::setDefault(QLocale::c()); }

    grid::GridColumn& column(const char* field) { return *grid.columnByField(QString::fromLatin1(field)); }

    // Members are destroyed in reverse order, so the grid goes before the dataset it points to,
    // and the folder goes last.
    QTemporaryDir dir;
    QString file;
    db::ClientDataSet ds;
    grid::DataGrid grid;
    TvbDevExpress dx;
};

TEST_F(DevExpressExport, WorkbookHoldsTheShownRowsInTheirOrderWithNumbersAsNumbers)
{
    grid.model().clickSort(column("NAMN"));
    column("STATUS").setVisible(false);
    // Moving the name to the front gives the column order of the expected header: name, number,
    // date, amount.
    column("NAMN").setIndex(0);
    // The operator is set before the text, so the 1 is taken as "greater than 1": invoice 1 drops
    // out and 2 to 7 remain.
    column("SYSTEMNR").setFilterRowOperator(grid::FilterOperator::Greater);
    grid.model().setFilterRowText(column("SYSTEMNR"), QStringLiteral("1"));

    TvbDevExpress::ExportToXlsx(grid, file);
    const QByteArray sheet = packageMember(file, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(sheet.isEmpty());
    const QStringList cells = cellTexts(sheet);
    // An empty cell gives no text, so the rows differ in length: bertil has no date and Åsa no
    // amount. Names sort without regard to case and by Swedish rules, which place Å and Ä after Z,
    // and the row without a name comes first. A date is a count of days, so 45292 is 2024-01-01
    // and 45298 is six days later.
    const QStringList expected{
        "Leverantörsnamn", "Löp Nr", "Fakturadatum", "BELOPP",
        "7", "45298", "12",                       // no name; 2024-01-07 as a date serial
        "adam", "2", "45325", "-10",
        "bertil", "5", "75.25",
        "Zeta", "3", "45291", "500",
        "Åsa", "4", "45292",
        "Ärlig", "6", "45352", "0",
    };
    EXPECT_EQ(cells, expected) << cells.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(sheet.contains("psNew")) << "hidden columns stay out";
    EXPECT_FALSE(sheet.contains("sten AB")) << "filtered rows stay out";

    // Dates carry a date format, amounts the column's number format.
    const QByteArray styles = packageMember(file, "xl/styles.xml");
    EXPECT_TRUE(styles.contains("yyyy-mm-dd"));
    EXPECT_TRUE(styles.contains("###,###,##0.00"));
}

TEST_F(DevExpressExport, GroupsBecomeOutlinesAndCollapsedGroupsStayCollapsed)
{
    grid.model().clickSort(column("SYSTEMNR"));
    grid.setGroupColumn(&column("STATUS"));
    grid.collapseAll();
    ds.Locate(QStringLiteral("SYSTEMNR"), 2);   // opens psReady only
    ASSERT_TRUE(grid.isGroupExpanded(2));
    ASSERT_FALSE(grid.isGroupExpanded(1));

    TvbDevExpress::ExportToXlsx(grid, file);
    const QString sheet = QString::fromUtf8(packageMember(file, "xl/worksheets/sheet1.xml"));
    // Splits the sheet into rows, with the attributes in the first capture and the cells in the
    // second. The lazy match keeps one row from swallowing the next.
    static const QRegularExpression row(QStringLiteral("<row ([^>]*)>(.*?)</row>"));
    QStringList rows;
    for (const auto& m : row.globalMatch(sheet)) {
        const QString attributes = m.captured(1);
        // Each row is reduced to its first cell plus marks for its outline state: two leading
        // blanks for level 1, "(dold)" for hidden and "(hopfälld)" for collapsed. Invoice 4 inside
        // a closed group thus becomes "  4 (dold)".
        QString line = cellTexts(m.captured(2).toUtf8()).value(0);
        if (attributes.contains(QStringLiteral("outlineLevel=\"1\"")))
            line.prepend(QStringLiteral("  "));
        if (attributes.contains(QStringLiteral("hidden=\"1\"")))
            line += QStringLiteral(" (dold)");
        if (attributes.contains(QStringLiteral("collapsed=\"1\"")))
            line += QStringLiteral(" (hopfälld)");
        rows << line;
    }
    // The collapsed mark belongs on the group's heading row, which stands above its details, and
    // the hidden mark on the details. psReady is open, so its heading and invoices 2 and 5 carry
    // neither. The number in parentheses is the group's row count: psNew (4) holds 1, 3, 6 and 7.
    EXPECT_EQ(rows, (QStringList{"Löp Nr", "Status: psGodkand (1) (hopfälld)", "  4 (dold)", "Status: psNew (4) (hopfälld)",
                                 "  1 (dold)", "  3 (dold)", "  6 (dold)", "  7 (dold)", "Status: psReady (2)", "  2", "  5"}))
        << rows.join(QLatin1Char('|')).toStdString();
}

TEST_F(DevExpressExport, TheFileChoiceDecidesWhereAndTheWorkbookFormIsAlwaysXlsx)
{
    QStringList asked;
    QString answer;
    dx.AskExportFileName = [&](QWidget* parent) {
        asked << parent->objectName();
        return answer;
    };
    dx.ExportToExcel(grid);
    EXPECT_EQ(asked, QStringList{"cxgListaDBV"});
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "cancelled";

    // The chosen .xls name is not used as it stands: the workbook ends up in gammal.xlsx beside
    // it.
    answer = dir.filePath(QStringLiteral("gammal.xls"));
    dx.ExportToExcel(grid);
    EXPECT_FALSE(QFile::exists(answer));
    const QByteArray sheet = packageMember(dir.filePath(QStringLiteral("gammal.xlsx")), "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(sheet.contains("Östen AB"));

    // The folder saknas is never created, so the file cannot be written and the export has to
    // raise an error.
    answer = dir.filePath(QStringLiteral("saknas/lista.xlsx"));
    EXPECT_TRUE(testsupport::errorOf([&] { dx.ExportToExcel(grid); }).startsWith(QStringLiteral("Excel-filen")));
}

} // namespace
