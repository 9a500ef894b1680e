// The report menu, the print and selection dialogs, the preview and the export on the seeded
// company: shipped templates run on sample invoices and read back from their PDF files.

#include "ReportExport.h"
#include "ReportsModule.h"
#include "UtskriftF.h"
#include "UtskriftLogic.h"
#include "UtskriftUrvalF.h"
#include "rbPreviewExportF.h"
#include "rbPrvDlg.h"
#include "vbReport.h"

#include "MainF.h"
#include "Msgdlg.h"
#include "TestCompany.h"
#include "ReportTestSupport.h"
#include "TestEnvironment.h"

#include "core/Settings.h"
#include "db/Format.h"
#include "report/RapFunctions.h"
#include "report/ReportError.h"
#include "report/ReportOutput.h"
#include "AnsweringBoxes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>


#include <gtest/gtest.h>
#include <iostream>

using namespace norvika::reports;
using companytest::CompanyTest;
using norvika::data::TPictureStatus;
namespace data = norvika::data;

namespace {

// Runs the shipped report templates on ten seeded invoices and checks the outcome, often by
// writing the document to PDF and searching its text. The fixture refills the tables before each
// of its tests, so expected sums and counts follow from the rows in SetUp. Dialogs are driven
// through their own widgets, while printers, preview, printer set-up and file opening go through
// shared hooks that a test swaps and puts back. An Answers object has to be alive when a message
// box comes up. The printer choice and the file name rule are tested without a company.
QString shippedFolder()
{
    return testenv::sourcePath(QStringLiteral("rapporter"));
}

using reporttest::pdfText;

// Answers every message box with Yes, else OK, else Cancel, remembering what it asked.
struct Answers : testenv::AnsweringBoxes {
    Answers() : AnsweringBoxes(QList<shared::TMsgDlgBtn>{shared::mbYes, shared::mbOK, shared::mbCancel}) {}
};

// Writes the bytes as they stand, so it also serves for files that are no template. The file
// closes when f goes out of scope and is complete on return. ASSERT_TRUE leaves just this helper
// when the file cannot be opened; the calling test goes on.
void writeTemplate(const QString& fileName, const QByteArray& xml)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
}

class Reports : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // The default locale is process-wide and decides the separators in formatted amounts, so
        // it is set before any report runs, and TearDown puts the C locale back.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        report::RegisterRapFunctions();
        exec(QStringLiteral("DELETE FROM attest"));
        exec(QStringLiteral("DELETE FROM levtransar"));
        exec(QStringLiteral("DELETE FROM levfakturor"));
        // Ten invoices: 1-6 of L100, 7-10 of L300; 10 a credit; 9 discreet with no approval of
        // CARL's; states in turn; 1 and 2 approved by ANNA (level 1) and BO (level 2).
        const QStringList states{QStringLiteral("psReceived"), QStringLiteral("psGodkand"), QStringLiteral("psAttest"),
                                 QStringLiteral("psReady"), QStringLiteral("psMakulerad")};
        // n % 5 indexes the states, so 4 and 9 become psMakulerad, 5 and 10 psReceived, 3 and 8
        // psReady. Expectations below rest on this: invoice 4 drops out where "Makulerad" is not
        // ticked.
        for (int n = 1; n <= 10; ++n) {
            const double amount = n == 10 ? -250.0 : n * 1000.0 + 0.5;
            exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, cbelopp, moms, valuta, status, authorised, levfaktnr)"
                                " VALUES (?, ?, ?, ?, ?, ?, 'SEK', ?, ?, ?)"),
                 {n, n <= 6 ? QStringLiteral("L100") : QStringLiteral("L300"), QDateTime(QDate(2024, 3, n), QTime(0, 0)), amount,
                  amount, amount / 5, states[n % 5], n == 9 ? 1 : 0, QStringLiteral("F-%1").arg(n)});
        }
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', 1, 1, ?)"), {QDateTime(QDate(2024, 3, 5), QTime(10, 0))});
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', 2, 1, ?)"), {QDateTime(QDate(2024, 3, 5), QTime(10, 5))});
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('BO', 1, 2, ?)"), {QDateTime(QDate(2024, 3, 6), QTime(9, 0))});
        // A typ of 1001 is a row still waiting for approval. The approval report must leave it
        // out, so ANNA is counted with two and not three.
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', 3, 1001, ?)"), {QDateTime(QDate(2024, 3, 6), QTime(9, 0))});
        int sysnr = 1;
        // Numbers the lines itself through the captured sysnr, 1 to 6 for the calls below. A null
        // objekt1 is bound as a null string variant, not as empty text, and ends up in the
        // report's group without a project.
        auto row = [&](int invoice, const char* konto, const char* objekt1, double debet, double kredit) {
            exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, objekt1, debet, kredit) VALUES (?, ?, ?, ?, ?, ?)"),
                 {sysnr++, invoice, QString::fromLatin1(konto), objekt1 ? QVariant(QString::fromLatin1(objekt1)) : QVariant(QMetaType(QMetaType::QString)),
                  debet, kredit});
        };
        // By object these give P100 600 + 2000.5 - 250 = 2350.5, P200 400 + 9000 = 9400 and 3000
        // without an object, 14750.5 in all. A changed line changes the sums expected of the
        // coding report.
        row(1, "6110", "P100", 600.0, 0.0);
        row(1, "6110", "P200", 400.0, 0.0);
        row(2, "5410", "P100", 2000.5, 0.0);
        row(10, "6110", "P100", 0.0, 250.0);
        row(9, "6110", "P200", 9000.0, 0.0);
        row(3, "6110", nullptr, 3000.0, 0.0);
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }

    // Each call loads the template anew, so criteria set on one report do not reach the next. The
    // report runs on the fixture's own data module and thus as its user.
    TvbReport shipped(const QString& file)
    {
        TvbReport r(TReportEnvironment::FromDataModule(*data));
        r.LoadReport(shippedFolder() + u'/' + file);
        return r;
    }
    // Each call overwrites r.pdf in dir. The text is read back before returning, so one folder
    // serves a whole test.
    static QString pdfOf(const report::ReportDocument& doc, QTemporaryDir& dir)
    {
        const QString file = dir.filePath(QStringLiteral("r.pdf"));
        report::writePdf(doc, file);
        return pdfText(file);
    }
};

// ---- the template object --------------------------------------------------------------------------

TEST_F(Reports, DisplayLabelParametersAndPlaceholders)
{
    QTemporaryDir dir;
    struct Case {
        const char* file;
        QByteArray params;
        QString label;
    };
    // Without info_namn the label is empty, with a blank one it falls back to the file name, and
    // otherwise {OBJEKT1} and {objekt2} are replaced by the company's own words. The upper-case
    // INFO_NAMN shows that the parameter is found without regard to case.
    const QList<Case> cases{
        {"utan.rtm", "", QString()},
        {"tom.rtm", "<parameter name=\"info_namn\"> </parameter>", QStringLiteral("tom.rtm")},
        {"obj.rtm", "<parameter name=\"INFO_NAMN\">Per {OBJEKT1} och {objekt2}</parameter>",
         QStringLiteral("Per Projekt och Resenhet")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        // Two parameters carry stale values: loading must overwrite info_companyname with the
        // company's name and empty info_period. The third, egen, shows placeholders replaced in a
        // parameter of the template's own, twice in one value.
        writeTemplate(path, "<report>" + c.params +
                                "<parameter name=\"info_companyname\">x</parameter><parameter name=\"Info_Period\">gammal</parameter>"
                                "<parameter name=\"egen\">{Objekt1}/{objekt1}</parameter></report>");
        TvbReport r(TReportEnvironment::FromDataModule(*data));
        r.LoadReport(path);
        EXPECT_EQ(r.DisplayLabel, c.label);
        EXPECT_EQ(r.Template.findParameter(QStringLiteral("info_companyname"))->value.toString(), data->UserInformation.CompanyName);
        EXPECT_EQ(r.Template.findParameter(QStringLiteral("info_period"))->value.toString(), QString());
        EXPECT_EQ(r.Template.findParameter(QStringLiteral("egen"))->value.toString(), QStringLiteral("Projekt/Projekt"));
        EXPECT_FALSE(r.HasAutoSearch);
    }
    TvbReport r;
    EXPECT_THROW(r.LoadReport(dir.filePath(QStringLiteral("saknas.rtm"))), report::TemplateError);
}

// The order of choice is the stored printer, the default, the first in the list, and -1 for an
// empty list. Stored Lager with default PDF gives 1 and not 2, as the stored name wins while it is
// still in the list.
TEST(UtskriftLogic, PrinterChoice)
{
    const QStringList printers{QStringLiteral("Kontor"), QStringLiteral("Lager"), QStringLiteral("PDF")};
    struct Case {
        const char* what;
        QStringList printers;
        QString stored, standard;
        int index;
    };
    const QList<Case> cases{
        {"stored", printers, QStringLiteral("Lager"), QStringLiteral("PDF"), 1},
        {"stored missing: default", printers, QStringLiteral("Borta"), QStringLiteral("PDF"), 2},
        {"none stored: default", printers, QString(), QStringLiteral("PDF"), 2},
        {"default missing: first", printers, QStringLiteral("Borta"), QStringLiteral("Också borta"), 0},
        {"no printer", {}, QStringLiteral("Lager"), QStringLiteral("PDF"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChoosePrinterIndex(c.printers, c.stored, c.standard), c.index);
    }
}

TEST_F(Reports, SelectionCriteriaBecomeTheTemplatesAutoSearch)
{
    using report::SearchOperator;
    // At start every box but "Makulerad" is ticked.
    TUtskriftUrvalForm form(nullptr, data);
    form.LoadReport(shippedFolder() + QStringLiteral("/Fakturajournal.rtm"));
    TUrvalCriteria start = form.Criteria();
    EXPECT_EQ(StatusList(start.Checked), QStringLiteral("psReceived,psGodkand,psAttest,psReady,psUpdated,psVilande"));
    // From carries today's date even while its date field is disabled, so a date alone does not
    // mean that a period was asked for.
    EXPECT_EQ(start.From, QDate::currentDate());
    EXPECT_FALSE(form.dtpFrom->isEnabled());
    form.SetAllStatus(true);
    EXPECT_EQ(StatusList(form.Criteria().Checked), QStringLiteral("psReceived,psGodkand,psAttest,psReady,psUpdated,psVilande,psMakulerad,"));

    struct Case {
        const char* what;
        std::function<void(TUrvalCriteria&)> set;
        const char* field;
        bool active;
        SearchOperator op;
        QVariantList values;
    };
    // A total of 1000.4 becomes a whole 1000, and its sign picks the operator: at least for a
    // positive one, at most for a negative. The end date is stretched to 23:59:59.999 so that its
    // whole day counts, and the supplier is trimmed. All states ticked switches the status filter
    // off, whereas none ticked keeps it on with an empty list.
    const QList<Case> cases{
        {"Löp Nr 0 to 500", [](TUrvalCriteria& c) { c.SysNrTo = 500; }, "systemnr", true, SearchOperator::soBetween, {0, 500}},
        {"Löp Nr unset", [](TUrvalCriteria&) {}, "systemnr", false, SearchOperator::soBetween, {}},
        {"positive total", [](TUrvalCriteria& c) { c.Total = 1000.4; }, "cbelopp", true, SearchOperator::soGreaterThanOrEqualTo, {1000.0}},
        {"negative total", [](TUrvalCriteria& c) { c.Total = -50; }, "cbelopp", true, SearchOperator::soLessThanOrEqualTo, {-50.0}},
        {"dates as dates", [](TUrvalCriteria& c) { c.Period = true; c.From = QDate(2024, 3, 2); c.To = QDate(2024, 3, 4); },
         "datum", true, SearchOperator::soBetween,
         {QDateTime(QDate(2024, 3, 2), QTime(0, 0)), QDateTime(QDate(2024, 3, 4), QTime(23, 59, 59, 999))}},
        {"supplier", [](TUrvalCriteria& c) { c.LevId = QStringLiteral(" L100 "); }, "id", true, SearchOperator::soEqual, {QStringLiteral("L100")}},
        {"all states", [](TUrvalCriteria& c) { c.Checked = UrvalStatuses(); }, "status", false, SearchOperator::soInList, {}},
        {"start states", [](TUrvalCriteria& c) { c.Checked = UrvalStatuses().mid(0, 6); }, "status", true, SearchOperator::soInList,
         {QStringLiteral("psReceived"), QStringLiteral("psGodkand"), QStringLiteral("psAttest"), QStringLiteral("psReady"),
          QStringLiteral("psUpdated"), QStringLiteral("psVilande")}},
        {"no state", [](TUrvalCriteria& c) { c.Checked.clear(); }, "status", true, SearchOperator::soInList, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TvbReport r = shipped(QStringLiteral("Fakturajournal.rtm"));
        TUrvalCriteria criteria;
        // All states ticked is the neutral start: an empty Checked would switch the status filter
        // on, as the last case shows.
        criteria.Checked = UrvalStatuses();
        c.set(criteria);
        ApplyCriteria(r, criteria);
        const report::AutoSearchField* f = r.Template.findAutoSearch(QString::fromLatin1(c.field));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->active, c.active);
        if (c.active) {
            EXPECT_EQ(f->op, c.op);
            EXPECT_EQ(f->values, c.values);
        }
    }
    // The period goes to info_period.
    TvbReport r = shipped(QStringLiteral("Fakturajournal.rtm"));
    TUrvalCriteria criteria;
    criteria.Checked = UrvalStatuses();
    criteria.Period = true;
    criteria.From = QDate(2024, 3, 2);
    criteria.To = QDate(2024, 3, 4);
    ApplyCriteria(r, criteria);
    EXPECT_EQ(r.Template.findParameter(QStringLiteral("info_period"))->value.toString(), QStringLiteral("2024-03-02 - 2024-03-04"));
    // Those dates select whole days.
    QList<int> rows;
    // Collects the detail values whose left edge lies under 20, here the invoice numbers. Invoice
    // n is dated n March, so 2 to 4 March gives 2, 3 and 4; number 4 is among them because all
    // states are ticked.
    for (const report::ReportPage& p : r.Generate().pages)
        for (const report::PlacedItem& i : p.items)
            if (i.band == report::BandKind::Detail && i.rect.left() < 20)
                rows << i.value.toInt();
    EXPECT_EQ(rows, (QList<int>{2, 3, 4}));
}

// ---- the print dialog ------------------------------------------------------------------------------

TEST_F(Reports, PrintDialogPrintersMarginsAndTheirSettings)
{
    Answers answers;
    const QString path = shippedFolder() + QStringLiteral("/Fakturajournal.rtm");
    TPrinterSource saved = Printers();
    // Lager is the default and Kontor the stored printer, so seeing Kontor selected proves that
    // the stored one was used.
    Printers() = {[] { return QStringList{QStringLiteral("Kontor"), QStringLiteral("Lager")}; }, [] { return QStringLiteral("Lager"); },
                  [](const QString&) { return true; }};
    // Puts the real printers back in its destructor, so also when an ASSERT leaves the test early.
    struct Restore {
        TPrinterSource saved;
        ~Restore() { Printers() = saved; }
    } restore{saved};

    // Margins -1 (the template's), 0 (applied), 5.
    for (int margin : {-1, 0, 5}) {
        SCOPED_TRACE(margin);
        // -1 and 0 must be told apart: -1 keeps the template's 10, while 0 is a real margin of 0,
        // and 5 gives 5.
        SaveReportSettings(path, {QStringLiteral("Kontor"), margin, margin});
        // Filled by the replaced preview, which generates the document instead of opening a
        // window. It stays empty if the button did nothing, hence the ASSERT before it is read.
        std::optional<report::ReportDocument> shown;
        auto previous = TUtskriftForm::ShowPreview();
        TUtskriftForm::ShowPreview() = [&](TvbReport& r, QWidget*) { shown = r.Generate(); };
        {
            TUtskriftForm form(nullptr, data);
            form.LoadReport(path);
            form.show();
            EXPECT_EQ(form.cbPrinters->currentText(), QStringLiteral("Kontor")) << "the stored printer";
            EXPECT_FALSE(form.bSpara->isEnabled());
            EXPECT_TRUE(form.rbLiggande->isChecked()) << "the template's orientation";
            form.bForhandsgranska->click();
        }
        // The hook refers to shown, which ends with this round of the loop, so the old one goes
        // back before then.
        TUtskriftForm::ShowPreview() = previous;
        ASSERT_TRUE(shown);
        EXPECT_DOUBLE_EQ(shown->left, margin == -1 ? 10 : margin);
        EXPECT_DOUBLE_EQ(shown->top, margin == -1 ? 10 : margin);
    }

    // A changed printer is saved with "&Spara" only.
    {
        TUtskriftForm form(nullptr, data);
        form.LoadReport(path);
        form.show();
        form.cbPrinters->setCurrentIndex(1);
        EXPECT_TRUE(form.bSpara->isEnabled());
        form.seLeft->setValue(7);
        form.bSpara->click();
        EXPECT_FALSE(form.bSpara->isEnabled());
        form.reject();
    }
    EXPECT_EQ(ReadReportSettings(path).skrivare, QStringLiteral("Lager"));
    EXPECT_EQ(ReadReportSettings(path).vanster, 7);

    // No printer at all: the message, nothing selected.
    Printers().Names = [] { return QStringList(); };
    {
        TUtskriftForm form(nullptr, data);
        form.LoadReport(path);
        form.show();
        EXPECT_EQ(form.cbPrinters->currentIndex(), -1);
        form.reject();
    }
    EXPECT_TRUE(answers.texts.contains(QStringLiteral("Inga skrivare installerade")));
}

// "&OK" prints on the chosen printer: here a PDF-file printer.
TEST_F(Reports, OkPrintsTheSelectionOnThePrinter)
{
    Answers answers;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("utskrift.pdf"));
    auto previous = TUtskriftForm::ConfigurePrinter();
    // Sends the print to a file in the temporary folder, so that the result of "&OK" can be read
    // back as text.
    TUtskriftForm::ConfigurePrinter() = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    };
    {
        TUtskriftUrvalForm form(nullptr, data);
        form.LoadReport(shippedFolder() + QStringLiteral("/Fakturajournal.rtm"));
        // The range takes in 2, 3 and 4, and 4 falls away as psMakulerad, which leaves the two
        // invoices counted at the end.
        form.eSysNrFrom->setValue(2);
        form.eSysNrTo->setValue(4);
        form.bOK->click();
    }
    TUtskriftForm::ConfigurePrinter() = previous;
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("F-2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("F-3")));
    EXPECT_FALSE(text.contains(QStringLiteral("F-4"))) << "cancelled (Makulerad) is not ticked at start";
    EXPECT_FALSE(text.contains(QStringLiteral("F-5")));
    // The space keeps F-1 from matching inside longer numbers such as F-10.
    EXPECT_FALSE(text.contains(QStringLiteral("F-1 ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Antal fakturor: 2")));
}

// ---- shipped templates -----------------------------------------------------------------------------

TEST_F(Reports, EachShippedTemplateGivesItsRowsAndKeepsDiscreetInvoicesFromUsersWithoutRights)
{
    QTemporaryDir dir;
    // Formats in the default locale, then turns the no-break spaces between thousands into plain
    // ones as pdfText does. Without that, amounts of a thousand and more would not match the text.
    auto money = [](double v) {
        return db::formatFloat(QStringLiteral("#,##0.00"), v).replace(QChar(0x00A0), u' ').replace(QChar(0x202F), u' ');
    };

    const QString journal = pdfOf(shipped(QStringLiteral("Fakturajournal.rtm")).Generate(), dir);
    for (int n = 1; n <= 10; ++n)
        EXPECT_TRUE(journal.contains(QStringLiteral("F-%1").arg(n))) << n;
    EXPECT_TRUE(journal.contains(QStringLiteral("Kontorsvaror AB")));
    EXPECT_TRUE(journal.contains(QStringLiteral("Makulerad")));
    EXPECT_TRUE(journal.contains(money(-250)));
    // Comes to 45000 for the thousands and 4.5 for the nine halves, less the credit of 250:
    // 44754.5.
    double total = -250;
    for (int n = 1; n <= 9; ++n)
        total += n * 1000.0 + 0.5;
    EXPECT_TRUE(journal.contains(money(total))) << journal.toStdString();
    EXPECT_TRUE(journal.contains(QStringLiteral("Sida 1 av 1")));

    const QString approvals = pdfOf(shipped(QStringLiteral("Attesterade fakturor.rtm")).Generate(), dir);
    EXPECT_TRUE(approvals.contains(QStringLiteral("Summa ANNA (2 attester)"))) << approvals.toStdString();
    EXPECT_TRUE(approvals.contains(QStringLiteral("Summa BO (1 attester)")));
    EXPECT_TRUE(approvals.contains(money(1000.5 + 2000.5)));
    EXPECT_TRUE(approvals.contains(QStringLiteral("Antal attester: 3"))) << "pending rows are no approvals";

    TvbReport coding = shipped(QStringLiteral("Kontering per objekt1.rtm"));
    EXPECT_EQ(coding.DisplayLabel, QStringLiteral("Kontering per Projekt"));
    const QString perObject = pdfOf(coding.Generate(), dir);
    EXPECT_TRUE(perObject.contains(QStringLiteral("Summa P100")));
    EXPECT_TRUE(perObject.contains(money(600 + 2000.5 - 250)));
    EXPECT_TRUE(perObject.contains(money(400 + 9000)));
    EXPECT_TRUE(perObject.contains(QStringLiteral("(utan Projekt)")));
    EXPECT_TRUE(perObject.contains(money(600 + 400 + 2000.5 - 250 + 9000 + 3000)));

    // CARL has no rights and no approval of the discreet invoice 9: it is not his to see.
    auto carl = login(QStringLiteral("CARL"));
    TvbReport r(TReportEnvironment::FromDataModule(*carl->data));
    r.LoadReport(shippedFolder() + QStringLiteral("/Fakturajournal.rtm"));
    const QString seen = pdfOf(r.Generate(), dir);
    EXPECT_TRUE(seen.contains(QStringLiteral("F-8")));
    EXPECT_FALSE(seen.contains(QStringLiteral("F-9")));
    TvbReport r2(TReportEnvironment::FromDataModule(*carl->data));
    r2.LoadReport(shippedFolder() + QStringLiteral("/Kontering per objekt1.rtm"));
    // The 9000 on invoice 9 belongs to P200, so the sum of 9400 must not appear for CARL: the
    // coding report has to hide the lines along with the invoice.
    EXPECT_FALSE(pdfOf(r2.Generate(), dir).contains(money(400 + 9000)));
}

// ---- export ---------------------------------------------------------------------------------------

TEST(ReportExport, ExtensionRule)
{
    struct Case {
        const char* name;
        TExportFormat format;
        const char* expected;
    };
    // The extension is added unless the name already contains it, in upper or lower case and not
    // just at the end: rapport.PDF.bak stays as it is for PDF, while rapport.pdf saved as text
    // becomes rapport.pdf.txt.
    const QList<Case> cases{
        {"/tmp/rapport", TExportFormat::Pdf, "/tmp/rapport.pdf"},
        {"/tmp/rapport", TExportFormat::Excel, "/tmp/rapport.xlsx"},
        {"/tmp/rapport.PDF.bak", TExportFormat::Pdf, "/tmp/rapport.PDF.bak"},
        {"/tmp/rapport.pdf", TExportFormat::Text, "/tmp/rapport.pdf.txt"},
        {"/tmp/a.XLSX", TExportFormat::Excel, "/tmp/a.XLSX"},
        {"/tmp/a.rtf", TExportFormat::Rtf, "/tmp/a.rtf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExportFileName(QString::fromLatin1(c.name), c.format), QString::fromLatin1(c.expected));
    }
    // A name has to hold something besides blanks and an extension.
    EXPECT_FALSE(ExportNameAcceptable(QString()));
    EXPECT_FALSE(ExportNameAcceptable(QStringLiteral("  ")));
    EXPECT_FALSE(ExportNameAcceptable(QStringLiteral(".pdf")));
    EXPECT_TRUE(ExportNameAcceptable(QStringLiteral("a")));
}

TEST_F(Reports, ExportDialogAsksWritesAndKeepsTheOldFileOnFailure)
{
    QTemporaryDir dir;
    const report::ReportDocument doc = shipped(QStringLiteral("Fakturajournal.rtm")).Generate();
    QStringList opened;
    auto previous = TrbPreviewExportForm::OpenFile();
    // Notes the path instead of starting a program. The hook holds a reference to opened, so
    // Restore is declared after it and thus runs before opened is destroyed.
    TrbPreviewExportForm::OpenFile() = [&](const QString& f) { opened << f; };
    struct Restore {
        std::function<void(const QString&)> previous;
        ~Restore() { TrbPreviewExportForm::OpenFile() = previous; }
    } restore{previous};

    // Text never asks to start a program.
    {
        Answers answers;
        TrbPreviewExportForm form(doc);
        EXPECT_FALSE(form.bOK->isEnabled());
        form.SetFormat(TExportFormat::Text);
        EXPECT_EQ(form.DefaultExt, QStringLiteral("txt"));
        form.eFilnamn->setText(dir.filePath(QStringLiteral("journal")));
        EXPECT_TRUE(form.bOKClick());
        EXPECT_TRUE(answers.texts.isEmpty());
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("journal.txt"))));
    }
    // PDF: asks, opens on Yes.
    {
        Answers answers;
        TrbPreviewExportForm form(doc);
        form.eFilnamn->setText(dir.filePath(QStringLiteral("journal")));
        EXPECT_TRUE(form.bOKClick());
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Starta programmet?")});
        EXPECT_EQ(opened, QStringList{dir.filePath(QStringLiteral("journal.pdf"))});
        EXPECT_TRUE(pdfText(opened.first()).contains(QStringLiteral("F-10")));
    }
    // An existing file: No keeps it untouched.
    writeTemplate(dir.filePath(QStringLiteral("gammal.pdf")), "gammal");
    {
        Answers answers;
        // No comes first here, so the overwrite question is declined where the default order would
        // say Yes.
        answers.answers = {shared::mbNo, shared::mbOK, shared::mbCancel};
        TrbPreviewExportForm form(doc);
        form.eFilnamn->setText(dir.filePath(QStringLiteral("gammal.pdf")));
        EXPECT_FALSE(form.bOKClick());
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Filen finns redan, skriv över?")});
    }
    // An export that cannot be written: the message names it, the old file stays.
    {
        Answers answers;
        TrbPreviewExportForm form(doc);
        form.SetFormat(TExportFormat::Excel);
        // gammal.pdf is a plain file and not a folder, so nothing can be created beneath it and
        // the write has to fail.
        form.eFilnamn->setText(dir.filePath(QStringLiteral("gammal.pdf/ny")));
        EXPECT_FALSE(form.bOKClick());
        ASSERT_EQ(answers.texts.size(), 1);
        EXPECT_TRUE(answers.texts.first().contains(QStringLiteral("ny.xlsx"))) << answers.texts.first().toStdString();
    }
    // Read back after both the declined and the failed export, neither of which may have touched
    // it.
    QFile old(dir.filePath(QStringLiteral("gammal.pdf")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("gammal"));

    // The spreadsheet holds the rows.
    ExportDocument(doc, TExportFormat::Excel, dir.filePath(QStringLiteral("journal.xlsx")));
    QFile xlsx(dir.filePath(QStringLiteral("journal.xlsx")));
    ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly));
    EXPECT_TRUE(xlsx.read(2) == "PK");
}

// ---- preview ---------------------------------------------------------------------------------------

TEST_F(Reports, PreviewPagesZoomsAndReportsABadPageNumber)
{
    Answers answers;
    TvbReport r = shipped(QStringLiteral("Fakturajournal.rtm"));
    // Enough rows for several pages.
    for (int n = 11; n <= 120; ++n)
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, belopp, cbelopp, status, authorised) VALUES (?, 'L100', ?, 1, 1, 'psReady', 0)"),
             {n, QDateTime(QDate(2024, 4, 1), QTime(0, 0))});
    {
        TrbPrintPreview withSearch(r);
        EXPECT_TRUE(withSearch.spbAutoSearch->isVisibleTo(&withSearch)) << "a template with auto-search, no selection dialog";
    }
    // With the search dialog off the preview hides its search button. The flag is set before the
    // preview is built.
    r.ShowAutoSearchDialog = false;
    TrbPrintPreview preview(r);
    EXPECT_FALSE(preview.spbAutoSearch->isVisibleTo(&preview));
    ASSERT_TRUE(preview.Generate());
    // At least three pages, so that page 2 is not also the last one and the key presses below can
    // be told apart.
    ASSERT_GE(preview.PageCount(), 3);
    EXPECT_EQ(preview.AbsolutePageNo(), 1);
    QTest::keyClick(&preview, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(preview.AbsolutePageNo(), 2);
    // Sent to the page field this time: Ctrl+End must turn to the last page from there too, and
    // not just move the cursor in the text.
    QTest::keyClick(preview.mskPreviewPage, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(preview.AbsolutePageNo(), preview.PageCount());
    QTest::keyClick(&preview, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(preview.AbsolutePageNo(), 1);
    preview.LastPage();
    preview.NextPage();
    EXPECT_EQ(preview.AbsolutePageNo(), preview.PageCount());
    preview.mskPreviewPage->setText(QStringLiteral("2"));
    preview.PageFieldEnter();
    EXPECT_EQ(preview.mskPreviewPage->text(), QStringLiteral("2"));
    preview.mskPreviewPage->setText(QString());
    // An empty page number throws and leaves the preview on page 2, as the status text further
    // down confirms.
    EXPECT_THROW(preview.PageFieldEnter(), report::RunError);
    // Text that is no number falls back to 100 percent instead of throwing, unlike the page field.
    preview.mskPreviewPercentage->setText(QStringLiteral("abc"));
    preview.ZoomFieldEnter();
    EXPECT_DOUBLE_EQ(preview.CalculatedZoom(), 100);
    EXPECT_FALSE(preview.spbPreviewWhole->isChecked());
    preview.spbPreview100Percent->click();
    EXPECT_TRUE(preview.spbPreview100Percent->isChecked());
    EXPECT_TRUE(preview.StatusBar->currentMessage().startsWith(QStringLiteral("Sida 2 av")));

    // Cancelling during generation leaves no half report.
    TrbPrintPreview cancelled(r);
    // Fires once events are processed, so a Generate that lets events through meets a second
    // Cancel in the middle of its work; the next line cancels beforehand as well. With the preview
    // as context, the timer is dropped if the preview is destroyed first.
    QTimer::singleShot(0, &cancelled, [&] { cancelled.Cancel(); });
    cancelled.Cancel();
    // Either Generate returns false or it leaves at least one page; true with an empty document is
    // what must not happen.
    EXPECT_FALSE(cancelled.Generate() && cancelled.PageCount() == 0);
}

// ---- the main window's report menu -------------------------------------------------------------

TEST_F(Reports, ReportMenuListsTemplatesAgainFromZeroAndTellsWhenThereAreNone)
{
    Answers answers;
    RegisterReports();
    QTemporaryDir root;
    norvika::main::TMainForm window;
    // The window looks for templates in rapporter under RootPath, so the test owns the list and
    // can start from an empty folder.
    window.RootPath = root.path() + u'/';
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("rapporter")));

    window.nbiUtskriftClick();
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_EQ(answers.texts.first(),
              QStringLiteral("Finns inga rapportdefinitioner installerade! \r\nAlternativt saknas behörighet att läsa filer (*.rtm)"));

    for (const QString& f : QDir(shippedFolder()).entryList({QStringLiteral("*.rtm")}))
        ASSERT_TRUE(QFile::copy(shippedFolder() + u'/' + f, root.filePath(QStringLiteral("rapporter/") + f)));
    window.nbiUtskriftClick();
    window.pmUtskrifter->hide();
    // Lists a second time: three buttons numbered from 0 afterwards show that the first three were
    // replaced and not added to.
    window.nbiUtskriftClick();
    window.pmUtskrifter->hide();
    const QList<QAction*> buttons = window.ReportButtons();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(window.pmUtskrifter->actions(), buttons);
    QStringList names, captions;
    for (QAction* a : buttons) {
        names << a->objectName();
        captions << a->text();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("btn_print_0"), QStringLiteral("btn_print_1"), QStringLiteral("btn_print_2")}));
    EXPECT_TRUE(captions.contains(QStringLiteral("Fakturajournal")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Kontering per Projekt")));
    // Searches the window's children and not the button list, so buttons dropped from the list but
    // still alive would be found.
    EXPECT_EQ(window.findChildren<QAction*>(QRegularExpression(QStringLiteral("^btn_print_"))).size(), 3) << "the first listing's buttons are freed";

    // A file that is no template stops the listing, naming it; the buttons made before it stay.
    writeTemplate(root.filePath(QStringLiteral("rapporter/G-trasig.rtm")), "<nej/>");
    // G sorts after Attesterade and Fakturajournal but before Kontering, so two buttons exist when
    // the broken file throws; that is the 2 expected further down.
    try {
        window.nbiUtskriftClick();
        ADD_FAILURE() << "listed";
    } catch (const report::TemplateError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("G-trasig.rtm")));
    }
    EXPECT_EQ(window.ReportButtons().size(), 2);

    // The tree node "Utskrift" lists them as its children.
    QFile::remove(root.filePath(QStringLiteral("rapporter/G-trasig.rtm")));
    auto* node = new QTreeWidgetItem(window.TreeView);
    node->setText(0, QStringLiteral("utskrift"));
    window.TreeViewClick(node);
    // The broken file is gone, so the listing runs to its end and gives one child for each
    // template.
    ASSERT_EQ(node->childCount(), 3);
    EXPECT_TRUE(node->isExpanded());
    auto* data0 = norvika::main::TMainForm::NodeData(node->child(0));
    ASSERT_TRUE(data0);
    EXPECT_EQ(data0->Typ, 0);
    EXPECT_TRUE(data0->FilNamn.endsWith(QStringLiteral(".rtm")));
}

} // namespace
