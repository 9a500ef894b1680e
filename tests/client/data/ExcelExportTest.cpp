// "&Export...": the rows a grid shows go into a temporary workbook for the spreadsheet program,
// read back here from the written package.

#include "ExcelExportF.h"
#include "GridTestData.h"
#include "XlsxPackage.h"
#include "vbFunc.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "grid/GridModel.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QLocale>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using norvika::data::TExcelExportForm;
using xlsxtest::cellTexts;
using xlsxtest::packageMember;

namespace {

// Each test gets a grid with the invoice rows, an export form writing to its own temporary folder,
// and a hook that replaces the start of the spreadsheet program. Members are destroyed in reverse
// order, so the grid goes before the dataset it points at, and the folder with its workbooks goes
// last.
class ExcelExport : public ::testing::Test {
protected:
    ExcelExport()
    {
        // The default locale belongs to the whole process, so the destructor puts the C locale
        // back for the tests that follow.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        gridtest::fillInvoices(ds);
        grid.setDataSet(&ds);
        grid.model().addFieldColumns();
        form.Folder = dir.path();
        // The hook records the file name and answers with openAnswer, so a test can play a
        // computer with or without a program for the file.
        TExcelExportForm::OpenFile() = [this](const QString& name) {
            opened << name;
            return openAnswer;
        };
    }
    ~ExcelExport() override
    {
        // The hook holds this fixture's address and outlives it, so it must be emptied here; a
        // later export would otherwise call into a destroyed object.
        TExcelExportForm::OpenFile() = {};
        QLocale::setDefault(QLocale::c());
    }

    // The lookup result is dereferenced without a check, so the field must have a column in the
    // grid.
    grid::GridColumn& column(const char* field) { return *grid.columnByField(QString::fromLatin1(field)); }
    QStringList filesInFolder() const { return QDir(dir.path()).entryList(QDir::Files); }
    // Returns the text of the EmyException that f throws, or an empty string when f finishes
    // normally. Other exceptions pass through and fail the test.
    QString message(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const shared::EmyException& e) {
            return e.message();
        }
        return {};
    }

    QTemporaryDir dir;
    db::ClientDataSet ds;
    grid::DataGrid grid;
    TExcelExportForm form;
    QStringList opened;
    bool openAnswer = true;
};

TEST_F(ExcelExport, TheShownRowsAndColumnsOpenInTheSpreadsheetProgram)
{
    // A text that looks like a number stays text; a negative amount stays a number.
    ds.Locate(QStringLiteral("SYSTEMNR"), 6);
    // Locate has to come first, because Edit and Post work on the current record, here number 6.
    ds.Edit();
    ds.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("0042 €"));
    ds.Post();
    grid.model().clickSort(column("BELOPP"));
    column("STATUS").setVisible(false);
    column("NAMN").setIndex(0);
    // With the operator Greater and the text 2, numbers 3 to 7 remain. That gives the five rows
    // that the progress bar counts below.
    column("SYSTEMNR").setFilterRowOperator(grid::FilterOperator::Greater);
    grid.model().setFilterRowText(column("SYSTEMNR"), QStringLiteral("2"));

    form.ExportGridView(grid);

    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], form.FileName);
    EXPECT_EQ(QFileInfo(form.FileName).dir(), QDir(dir.path()));
    EXPECT_TRUE(form.FileName.endsWith(QStringLiteral(".xlsx")));
    EXPECT_FALSE(form.isVisible());
    // The maximum is the number of data rows; the heading row is not counted.
    EXPECT_EQ(form.ProgressBar->maximum(), 5);
    EXPECT_EQ(form.ProgressBar->value(), 5);

    const QByteArray sheet = packageMember(form.FileName, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(sheet.isEmpty());
    // The cells come as one flat list in which an empty cell leaves no entry. Row 4 has no amount
    // and so gives three texts, and row 7 has no name and starts with its number. Dates are day
    // serials: 45292 is 1 January 2024.
    const QStringList cells = cellTexts(sheet);
    // Rows 3..7 by amount (no amount first), the visible columns in their order.
    const QStringList expected{
        "Leverantörsnamn", "Löp Nr", "Fakturadatum", "BELOPP",
        "Åsa", "4", "45292",
        "0042 €", "6", "45352", "0",
        "7", "45298", "12",
        "bertil", "5", "75.25",
        "Zeta", "3", "45291", "500",
    };
    EXPECT_EQ(cells, expected) << cells.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(sheet.contains("psNew")) << "hidden columns stay out";
    EXPECT_FALSE(sheet.contains("adam")) << "filtered rows stay out";
    // An amount of zero must be written as a cell, unlike the absent amount in row 4.
    EXPECT_TRUE(sheet.contains("<v>0</v>"));
    EXPECT_FALSE(sheet.contains("<v>42</v>")) << "a text column is written as text";
}

// A note or mail mark is a picture in the grid: the workbook gets its words, or nothing where the
// grid shows nothing, never the index behind the picture ("-1").
TEST_F(ExcelExport, ImageColumnsWriteWhatTheGridShows)
{
    db::ClientDataSet marks;
    db::DataPacket p;
    p.fields = {gridtest::fieldDef("SYSTEMNR", db::FieldType::Integer), gridtest::fieldDef("noterat", db::FieldType::Integer),
                gridtest::fieldDef("isepost", db::FieldType::Integer)};
    // Two pictures make 0 and 1 the valid indexes. Row 1 has 0 and -1, which gives one word and
    // one empty cell; row 2 has -1 and 1, the other way round. In row 3 null and 7 point at no
    // picture, so only the row number is written.
    p.rows = {{1, 0, -1}, {2, -1, 1}, {3, QVariant(), 7}};
    marks.SetData(p);
    grid::DataGrid list;
    list.setDataSet(&marks);
    list.addColumn(QStringLiteral("SYSTEMNR"), QStringLiteral("Löp Nr"));
    const QIcon mark(QPixmap(16, 16));
    for (auto [field, caption] : {std::pair{"noterat", "Notering"}, std::pair{"isepost", "E-post"}}) {
        grid::GridColumn& c = list.addColumn(QString::fromLatin1(field), QString::fromLatin1(caption));
        // Pictures and texts are matched by index, so both lists need the same length.
        c.setImages({mark, mark});
        c.setImageTexts({QStringLiteral("Ja"), QStringLiteral("Ja")});
    }

    form.ExportGridView(list);

    const QStringList cells = cellTexts(packageMember(form.FileName, "xl/worksheets/sheet1.xml"));
    const QStringList expected{"Löp Nr", "Notering", "E-post", "1", "Ja", "2", "Ja", "3"};
    EXPECT_EQ(cells, expected) << cells.join(QLatin1Char('|')).toStdString();
}

TEST_F(ExcelExport, EmptyViewsUnwritableFoldersAndNoProgramSaySo)
{
    // Nothing shown: the message, no file, no program started.
    grid.model().setFilterRowText(column("SYSTEMNR"), QStringLiteral("99"));
    EXPECT_EQ(message([&] { form.ExportGridView(grid); }), QStringLiteral("Inga poster att exportera!"));
    EXPECT_TRUE(filesInFolder().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    // The filter is cleared so that the next exports have rows; otherwise they would stop at the
    // message above.
    grid.model().setFilterRowText(column("SYSTEMNR"), QString());

    // A folder that cannot hold files (here: a file in its place).
    QFile blocker(dir.filePath(QStringLiteral("inte-en-mapp")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    form.Folder = blocker.fileName();
    const QString noFolder = message([&] { form.ExportGridView(grid); });
    EXPECT_TRUE(noFolder.startsWith(QStringLiteral("Exportfilen kan inte skapas i mappen "))) << noFolder.toStdString();
    EXPECT_TRUE(opened.isEmpty());
    // The form must be hidden even when the export ends with an exception.
    EXPECT_FALSE(form.isVisible());

    // No program for the file: the user learns where the workbook is.
    form.Folder = dir.path();
    // The hook still records the name when it answers false, and that is how the path in the
    // message can be checked.
    openAnswer = false;
    const QString noProgram = message([&] { form.ExportGridView(grid); });
    // One entry in all: the two failed exports before this one did not reach the hook.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(noProgram.contains(QDir::toNativeSeparators(opened[0]))) << noProgram.toStdString();
    EXPECT_TRUE(QFileInfo::exists(opened[0]));
    EXPECT_EQ(filesInFolder().size(), 2) << "the blocker and the workbook";
}

TEST_F(ExcelExport, MoreRowsThanOldSpreadsheetsHeld)
{
    db::DataPacket p;
    p.fields = {gridtest::fieldDef("SYSTEMNR", db::FieldType::Integer)};
    // The old xls format holds 65536 rows in a sheet. Ten more makes 65546, enough to show a limit
    // or a 16-bit row counter.
    const int rows = 65536 + 10;
    p.rows.reserve(rows);
    for (int i = 1; i <= rows; ++i)
        p.rows.append(QVariantList{i});
    db::ClientDataSet big;
    big.SetData(p);
    // Declared after its dataset, so the grid is destroyed first.
    grid::DataGrid bigGrid;
    bigGrid.setDataSet(&big);
    bigGrid.model().addFieldColumns();

    form.ExportGridView(bigGrid);
    const QByteArray sheet = packageMember(form.FileName, "xl/worksheets/sheet1.xml");
    // One heading row is added to the data rows, giving 65547. The space after "<row" keeps longer
    // element names out of the count.
    EXPECT_EQ(sheet.count("<row "), rows + 1);
    // The value of the last row shows that the end of the data was written, not just the right
    // number of rows.
    EXPECT_TRUE(sheet.contains(QByteArray("<v>") + QByteArray::number(rows) + "</v>"));
}

} // namespace
