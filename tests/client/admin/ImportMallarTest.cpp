// Templates from the accounting program's export file: the reader's rules on sections, keys,
// rows and the Windows-1252 text, and the import dialog taking the valid ones over into the
// templates page, which stores them with its save.
#include "AdminMall.h"
#include "ImportMallarF.h"
#include "Msgdlg.h"
#include "PropMallarFrame.h"
#include "TestCompany.h"
#include "vbFunc.h"
#include "AnsweringBoxes.h"

#include <QApplication>
#include <QFile>
#include <QTableWidget>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace norvika::admin;
using companytest::CompanyTest;

namespace {

// Writes the bytes unchanged, without text mode, so the encoding and line ends chosen by the test
// reach the reader. Failure throws, since ASSERT cannot be used in a function that returns a
// value.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write test file");
    file.write(bytes);
    return path;
}

TEST(AdminMall, SectionsKeysAndRowsFollowTheFilesRules)
{
    // Mall1 holds one row for each rule. Row 0 is complete, 1 has minus total, 2 is blank, 3 has
    // minus total with a space after the sign, 4 has the VAT amount and 5 is absent, so 6 lies
    // behind a gap. Keys are written in mixed case on purpose. Of the other sections, one has no
    // typ, one has typ 2 and one has a space before its 1.
    const QByteArray kml = shared::ToWindows1252(QStringLiteral(
        "; exporterade mallar\r\n"
        "[Mall1]\r\n"
        "TYP=1\r\n"
        "Id=abc\r\n"
        "namn=Hyra kontor\r\n"
        "text=Månadshyra för lokalen\r\n"
        "Rad0_radnr=1\r\nrad0_KONTO=5010\r\nRad0_proj=P100\r\nRad0_resenh=R10\r\nRad0_belopp={Netto}\r\n"
        "Rad1_radnr=2\r\nRad1_konto=2640\r\nRad1_belopp=-{TOTAL}\r\n"
        "Rad2_radnr=3\r\nRad2_konto= \r\nRad2_belopp=\r\n"
        "Rad3_radnr=4\r\nRad3_konto=2440\r\nRad3_belopp=- {total}\r\n"
        "Rad4_radnr=5\r\nRad4_konto=6110\r\nRad4_belopp={moms}\r\n"
        "Rad6_radnr=7\r\nRad6_konto=4010\r\nRad6_belopp=1\r\n"
        "[Annan]\r\nid=x\r\nnamn=Ingen typ\r\n"
        "[Tvåa]\r\ntyp=2\r\nid=y\r\n"
        "[Öl]\r\ntyp= 1\r\nid=ÅÄÖ\r\nnamn=Åäö-mall\r\n"));
    const TAdminMall mall = TAdminMall::fromBytes(kml);
    std::map<QString, TvbTemplate> templates;
    mall.TemplateList(templates);
    ASSERT_EQ(templates.size(), 2u) << "only sections of typ 1";
    ASSERT_TRUE(templates.count(QStringLiteral("Mall1")));
    EXPECT_EQ(templates[QStringLiteral("Mall1")].id, QStringLiteral("abc"));
    EXPECT_EQ(templates[QStringLiteral("Mall1")].text, QStringLiteral("Månadshyra för lokalen"));
    EXPECT_EQ(templates[QStringLiteral("Öl")].namn, QStringLiteral("Åäö-mall")) << "Windows-1252 text";
    EXPECT_EQ(templates[QStringLiteral("Öl")].id, QStringLiteral("ÅÄÖ"));

    std::map<TvbTemplateRowKey, TvbTemplateRowData> rows;
    // The section was written as Mall1, so this also checks that the name is found in another
    // letter case.
    mall.RowList(QStringLiteral("MALL1"), rows);
    std::vector<int> indexes;
    for (const auto& [key, row] : rows)
        indexes.push_back(key.radnr);
    // The key holds the index from RadN, not the radnr value in the file, which is 1 and 4 for
    // these two rows.
    EXPECT_EQ(indexes, (std::vector<int>{0, 3})) << "minus total and moms skipped, blank row skipped, stop at the gap";
    const TvbTemplateRowData& first = rows.begin()->second;
    EXPECT_EQ(first.konto, QStringLiteral("5010"));
    EXPECT_EQ(first.projekt, QStringLiteral("P100"));
    EXPECT_EQ(first.resenh, QStringLiteral("R10"));
    EXPECT_EQ(first.formel, QStringLiteral("{Netto}"));
    // The space after the minus sign sets this row apart from the skipped -{TOTAL}; the formula is
    // kept exactly as written.
    EXPECT_EQ(rows.rbegin()->second.formel, QStringLiteral("- {total}"));

    // No INI text at all: nothing to import.
    std::map<QString, TvbTemplate> none;
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end.
    TAdminMall::fromBytes(QByteArray("%PDF-1.4\n\x00\x01\x02", 12)).TemplateList(none);
    EXPECT_TRUE(none.empty());
    EXPECT_THROW(TAdminMall(QStringLiteral("/nonexistent/mallar.kml")), shared::Exception);
}

// Each test starts with template 1 alone in the company and with the templates page loaded from
// it. The dialog puts its templates into this page, and nothing is in the database until the page
// saves.
class ImportMallar : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // Rows go before their templates, and the number counter is then set to match the one
        // template left.
        exec(QStringLiteral("DELETE FROM mallrader WHERE mall <> 1"));
        exec(QStringLiteral("DELETE FROM mallar WHERE nummer <> 1"));
        exec(QStringLiteral("UPDATE OR INSERT INTO nummer (id, nummer) VALUES ('MALLAR', 1) MATCHING (id)"));
        // Gives the remaining template an identifier that the import file repeats in lower case.
        exec(QStringLiteral("UPDATE mallar SET externid = 'ABC' WHERE nummer = 1"));
        page = std::make_unique<TFramePropMallar>(nullptr, data);
        // Records each change of edit state, so a test can see whether the page was told it has
        // something to save.
        page->EditEvent = [this](QObject*, bool inEdit) { edits.push_back(inEdit); };
        page->Initiera();
        // Must follow the statements above, as the page works on what it loads here.
        page->Ladda();
    }
    void TearDown() override
    {
        exec(QStringLiteral("UPDATE mallar SET externid = NULL WHERE nummer = 1"));
        // The page uses the base class's data, so it is released before the base class cleans up.
        page.reset();
        CompanyTest::TearDown();
    }
    std::unique_ptr<TFramePropMallar> page;
    std::vector<bool> edits;
};

TEST_F(ImportMallar, ValidTemplatesAreTakenOverAndStoredWithThePage)
{
    QTemporaryDir dir;
    // M1 repeats the company's own identifier, M2 and M4 are valid, and M3 uses account 9999,
    // which the check rejects. M2 also has an account given as an expression, {Kost.Konto}, which
    // must pass.
    const QString path = writeFile(dir, QStringLiteral("mallar.kml"), shared::ToWindows1252(QStringLiteral(
        "[M1]\r\ntyp=1\r\nid=abc\r\nnamn=Finns redan\r\nRad0_radnr=1\r\nRad0_konto=5410\r\nRad0_belopp={Total}\r\n"
        "[M2]\r\ntyp=1\r\nid=el\r\nnamn=Elräkning\r\ntext=Ström och nät\r\n"
        "Rad0_radnr=1\r\nRad0_konto=5410\r\nRad0_proj=P100\r\nRad0_belopp={Netto}*3/4\r\n"
        "Rad1_radnr=2\r\nRad1_konto={Kost.Konto}\r\nRad1_resenh=R10\r\nRad1_belopp={Netto}/4\r\n"
        "[M3]\r\ntyp=1\r\nid=fel\r\nnamn=Felaktig\r\nRad0_radnr=1\r\nRad0_konto=9999\r\nRad0_belopp={Total}\r\n"
        "[M4]\r\ntyp=1\r\nid=tel\r\nnamn=Telefon\r\nRad0_radnr=1\r\nRad0_konto=6110\r\nRad0_belopp={Total}\r\n")));

    TImportMallar dialog(*page, *data);
    // Stands in for the file dialog, which would otherwise wait for a user.
    dialog.ChooseFile = [&path](QWidget*) { return path; };
    ASSERT_TRUE(dialog.ReadMallar());
    QStringList ids;
    for (const TImportMallar::Template& t : dialog.Templates())
        ids << t.ExternId;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("el"), QStringLiteral("fel"), QStringLiteral("tel")}))
        << "the company's own identifier, in other case, is not offered";

    // The index counts the offered templates, not the sections of the file: M1 was left out, so 0
    // is el, 1 is fel and 2 is tel.
    EXPECT_FALSE(dialog.CheckTemplate(1));
    EXPECT_EQ(dialog.Errors(TImportMallar::colKonto), QStringList{QStringLiteral("9999")});
    EXPECT_TRUE(dialog.CheckTemplate(0));

    testenv::AnsweringBoxes answerer(shared::mbOK);
    QStringList& shown = answerer.texts;
    EXPECT_FALSE(dialog.TakeOver({})) << "nothing selected: the dialog stays";
    // One faulty template does not stop the others; the call still succeeds and names the one left
    // out.
    EXPECT_TRUE(dialog.TakeOver({0, 1, 2}));
    // One box in all, so the call with an empty selection showed none.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("Kunde inte importera:\r\nfel: Felaktig\r\n"));
    ASSERT_FALSE(edits.empty());
    EXPECT_TRUE(edits.back());

    ASSERT_TRUE(page->Spara());
    // The file says el and tel; the identifiers are stored in upper case.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE externid IN ('EL', 'TEL')")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE UPPER(externid) = 'FEL'")), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT benamning FROM mallar WHERE externid = 'EL'")).toString(), QStringLiteral("Elräkning"));
    EXPECT_EQ(value(QStringLiteral("SELECT r.objekt1 FROM mallrader r JOIN mallar m ON m.nummer = r.mall"
                                   " WHERE m.externid = 'EL' AND r.konto = '5410'")).toString(),
              QStringLiteral("P100")) << "proj is the first dimension";
    // The second dimension takes resenh, here on the row whose account is an expression.
    EXPECT_EQ(value(QStringLiteral("SELECT r.objekt2 FROM mallrader r JOIN mallar m ON m.nummer = r.mall"
                                   " WHERE m.externid = 'EL' AND r.konto = '{Kost.Konto}'")).toString(),
              QStringLiteral("R10"));
}

TEST_F(ImportMallar, ACancelledChoiceLoadsNothing)
{
    TImportMallar dialog(*page, *data);
    dialog.ChooseFile = [](QWidget*) { return QString(); };
    EXPECT_FALSE(dialog.ReadMallar());
    // A cancelled file choice is no error: the result is false and the list stays empty.
    EXPECT_TRUE(dialog.Templates().isEmpty());
}

TEST_F(ImportMallar, ACompanyWithoutTemplatesImportsItsFirst)
{
    exec(QStringLiteral("DELETE FROM mallrader"));
    exec(QStringLiteral("DELETE FROM mallar"));
    // A destructor does this so that the template returns even when an ASSERT leaves the test
    // early. It runs before TearDown, whose update addresses template 1.
    struct PutBack {   // the suite's seeded template
        ~PutBack()
        {
            exec(QStringLiteral("DELETE FROM mallrader"));
            exec(QStringLiteral("DELETE FROM mallar"));
            exec(QStringLiteral("INSERT INTO mallar (nummer, benamning) VALUES (1, 'Kontor')"));
            exec(QStringLiteral("INSERT INTO mallrader (mall, radnummer, konto, formel) VALUES (1, 1, '6110', '{netto}*3/5')"));
        }
    } putBack;
    // SetUp loaded the page while template 1 still existed, so it has to be read again.
    page->Ladda();
    ASSERT_TRUE(page->Mallar().IsEmpty());
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("mallar.kml"), shared::ToWindows1252(QStringLiteral(
        "[M1]\r\ntyp=1\r\nid=hyra\r\nnamn=Hyra lokal\r\nRad0_radnr=1\r\nRad0_konto=5410\r\nRad0_belopp={Total}\r\n")));
    TImportMallar dialog(*page, *data);
    dialog.ChooseFile = [&path](QWidget*) { return path; };
    ASSERT_TRUE(dialog.ReadMallar());
    ASSERT_EQ(dialog.Templates().size(), 1);
    EXPECT_TRUE(dialog.TakeOver({0}));
    ASSERT_TRUE(page->Spara());
    // The page had no template to start from, and the import still gets a number and is stored.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE externid = 'HYRA'")), 1);
}

TEST_F(ImportMallar, LongDescriptionsWrapInTheRowsInSight)
{
    // 400 templates; the first and the last have descriptions of several lines' width.
    QString text;
    const QString lang = QStringLiteral("Fördelning av lokalkostnader mellan projekt och resultatenheter enligt avtal ").repeated(4);
    // Identifiers are padded to three digits, m000 to m399, so they sort in the same order as the
    // numbers. Rows 1 and 398 have short texts and serve as the yardstick for their long
    // neighbours.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("[M%1]\r\ntyp=1\r\nid=m%2\r\nnamn=Mall %1\r\ntext=%3\r\n")
                    .arg(i)
                    .arg(i, 3, 10, QLatin1Char('0'))
                    .arg(i == 0 || i == 399 ? lang : QStringLiteral("Kort"));
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("mallar.kml"), shared::ToWindows1252(text));
    TImportMallar dialog(*page, *data);
    dialog.resize(820, 560);
    dialog.show();
    // Which rows are in sight depends on the shown window's size, so the list is read after the
    // window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.ChooseFile = [&path](QWidget*) { return path; };
    ASSERT_TRUE(dialog.ReadMallar());
    QApplication::processEvents();
    QTableWidget* grid = dialog.cxgMallar;
    ASSERT_EQ(grid->rowCount(), 400);
    EXPECT_GT(grid->rowHeight(0), grid->rowHeight(1)) << "the long description wraps";
    grid->scrollToBottom();
    // Lets the events caused by the scrolling run before the heights are compared.
    QApplication::processEvents();
    EXPECT_GT(grid->rowHeight(399), grid->rowHeight(398)) << "rows are fitted as they come into sight";
}

} // namespace
