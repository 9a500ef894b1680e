// "Importerade" offscreen on the seeded company: invoices stored by a real import run from the
// folder of interpreted invoices, their check columns and cell styles, the save that keeps an
// invoice in the list, distribution of a selection, voiding, and the list's picture.

#include "ListsTestSupport.h"

#include "ImportDbF.h"
#include "KonteringFrame.h"
#include "Msgdlg.h"
#include "ScreenShots.h"
#include "vbThHttp.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "grid/GridModel.h"
#include "AnsweringBoxes.h"

#include <QBuffer>
#include <QDir>
#include <QGroupBox>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>

#include <optional>

using namespace liststest;
using norvika::lists::TImportDBForm;

namespace {

// Writes pairs of XML and PDF files to a temporary folder, presses the form's import button and
// checks what the grid and the database then hold. SetUp stores that folder as the user's setting
// and copies the transformation to a second folder, which open() hands to the form. importera()
// turns Post values into files and returns a map from supplier invoice number to systemnr. The
// lookups row, cell and red take such a systemnr, so they make sense only after an import.
QByteArray pdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one unit is one point, so the text below starts 50 points in and 50
    // points down.
    writer.setResolution(72);
    QPainter p(&writer);
    p.drawText(QPoint(50, 50), QStringLiteral("Faktura"));
    // The PDF is completed when painting ends, so the painter is closed before the bytes are
    // returned.
    p.end();
    return bytes;
}

// The values that vary between imported invoices. The constructor takes supplier, invoice number
// and date, today by default; the tests change the other fields before calling importera().
struct Post {
    Post(const QString& l, const QString& n, const QDate& d = QDate::currentDate()) : lev(l), nr(n), datum(d) {}
    QString lev, nr;
    QDate datum;
    QString typ = QStringLiteral("380");
    QString attest1;
    // The default row balances the invoice: importera() writes Belopp 1250 and Moms 250, which
    // leaves 1000 to code.
    QString rows = QStringLiteral("<Rad><Konto>6110</Konto><Belopp>1000</Belopp></Rad>");
    // Goes in as raw XML after the rows, inside the Post element, so it has to be well formed.
    QString extra;
};

class ImportDbFormTest : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        exec(QStringLiteral("DELETE FROM import"));
        // A fatal failure in SetUp keeps the test body from running without its folders.
        ASSERT_TRUE(folder.isValid() && trans.isValid());
        QFile::copy(QStringLiteral(NORVIKA_SOURCE_DIR "/src/client/import/XMLTransformations/Faktura.xtr"),
                    QDir(trans.path()).filePath(QStringLiteral("Faktura.xtr")));
        data->SaveUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("tolkpath"),
                                  folder.path() + QLatin1Char('/'));
    }

    std::unique_ptr<TImportDBForm> open()
    {
        auto form = std::make_unique<TImportDBForm>(*data);
        form->Import.TransPath = trans.path() + QLatin1Char('/');
        // No such subfolder is created, so the transformation has to come from TransPath.
        form->Import.RootPath = trans.path() + QStringLiteral("/none/");
        // The callback is handed the log object and deletes it, so no log is started from a test.
        form->Import.StartLog = [](norvika::data::TvbHttpSendLog* t) { delete t; };
        form->Import.ShowMissadImport = [] { return false; };
        form->resize(1280, 800);
        form->show();
        form->Uppdatera(true);
        return form;
    }

    // Imports the posts through the form's "&Importera"; returns number by invoice number.
    QMap<QString, int> importera(TImportDBForm& form, const QList<Post>& posts)
    {
        int i = 0;
        for (const Post& p : posts) {
            // The XML and the PDF of one post share a base name, f1.xml and f1.pdf for the first.
            // Numbering restarts at every call, so a second call in the same test would write over
            // files still in the folder.
            const QString name = QStringLiteral("f%1").arg(++i);
            // The seven values go in with one call to arg, which replaces the markers in a single
            // pass; a percent sign inside a value is not taken for a marker.
            const QByteArray xml = QStringLiteral(
                                       "<?xml version=\"1.0\"?><Faktura><Post><LevNr>%1</LevNr><FakturaNr>%2</FakturaNr>"
                                       "<FakturaTyp>%3</FakturaTyp><Datum>%4</Datum><Belopp>1250</Belopp><Moms>250</Moms>"
                                       "<Attest1>%5</Attest1>%6%7</Post></Faktura>")
                                       .arg(p.lev, p.nr, p.typ, p.datum.toString(Qt::ISODate), p.attest1, p.rows, p.extra)
                                       .toUtf8();
            // Both files are closed by their destructors at the end of the loop round, so their
            // contents are on disk before the button is clicked.
            QFile x(QDir(folder.path()).filePath(name + QStringLiteral(".xml")));
            x.open(QIODevice::WriteOnly);
            x.write(xml);
            QFile f(QDir(folder.path()).filePath(name + QStringLiteral(".pdf")));
            f.open(QIODevice::WriteOnly);
            f.write(pdf());
        }
        // Has to live until click() returns, since the import runs inside that call and may ask
        // questions.
        testenv::AnsweringBoxes yes(QList<shared::TMsgDlgBtn>{shared::mbYes, shared::mbOK});
        form.bImportera->click();
        // Keys are case sensitive, so a1 and A1 get an entry each, while two posts with the same
        // number would share one.
        QMap<QString, int> out;
        for (const Post& p : posts)
            out.insert(p.nr, value(QStringLiteral("SELECT systemnr FROM levfakturor WHERE levfaktnr = ?"), {p.nr}).toInt());
        return out;
    }

    // The row of an invoice in the list's dataset.
    int row(TImportDBForm& f, int nr)
    {
        // Searches by index through a const reference and leaves the dataset's cursor alone. The
        // result is -1 when the invoice is not in the list, which the voiding test relies on.
        const db::ClientDataSet& ds = f.cdsLista();
        for (int i = 0; i < ds.RecordCount(); ++i)
            if (ds.viewValue(i, ds.FieldByName(QStringLiteral("SYSTEMNR"))).toInt() == nr)
                return i;
        return -1;
    }
    QString cell(TImportDBForm& f, int nr, const char* field)
    {
        // The row is used unchecked, so the invoice has to be in the list.
        const db::ClientDataSet& ds = f.cdsLista();
        return ds.viewValue(row(f, nr), ds.FieldByName(QString::fromLatin1(field))).toString();
    }
    // Asks the grid's style handler directly, so the colour can be checked without painting.
    bool red(TImportDBForm& f, int nr, const char* field)
    {
        grid::CellStyle style;
        f.cxgLista->model().OnGetCellStyle(row(f, nr), *f.cxgLista->columnByField(QString::fromLatin1(field)), style);
        return style.textColor == QColor(Qt::red);
    }

    QTemporaryDir folder;
    QTemporaryDir trans;
};

TEST_F(ImportDbFormTest, ChecksStatusesAndStylesOfTheImportedInvoices)
{
    auto f = open();
    EXPECT_EQ(f->bImportera->text(), QStringLiteral("&Importera"));
    Post ok(QStringLiteral("L100"), QStringLiteral("OK-1"));
    // At 40 days the date is old enough to be marked, while the default date of today is not.
    Post old(QStringLiteral("L100"), QStringLiteral("GAMMAL"), QDate::currentDate().addDays(-40));
    Post a1(QStringLiteral("L400"), QStringLiteral("a1"));
    Post A1(QStringLiteral("L400"), QStringLiteral("A1"));
    Post fel(QStringLiteral("L100"), QStringLiteral("FEL-1"));
    // An approver who is not a user gives the import error checked through isImportFel.
    fel.attest1 = QStringLiteral("NOBODY");
    Post okodad(QStringLiteral("L100"), QStringLiteral("KOD-1"));
    // The rows come to 900 where 1000 is needed, so 100 stays uncoded and the status becomes
    // Kontering.
    okodad.rows = QStringLiteral("<Rad><Konto>6110</Konto><Belopp>900</Belopp></Rad>");
    const auto nr = importera(*f, {ok, old, a1, A1, fel, okodad});
    ASSERT_EQ(f->cdsLista().RecordCount(), 6);
    EXPECT_TRUE(f->cxgLista->columnByField(QStringLiteral("DOKNR"))->visible());
    EXPECT_FALSE(f->gbPanelErp->isVisible());

    EXPECT_EQ(cell(*f, nr["OK-1"], "statustext"), QStringLiteral("OK"));
    EXPECT_FALSE(red(*f, nr["OK-1"], "DATUM"));
    EXPECT_EQ(cell(*f, nr["GAMMAL"], "stateDatum"), QStringLiteral("2"));
    EXPECT_TRUE(red(*f, nr["GAMMAL"], "DATUM"));
    EXPECT_EQ(cell(*f, nr["GAMMAL"], "statustext"), QStringLiteral("Kontrollera"));
    // Same supplier, and numbers that differ only in case: both count as duplicates, and both rows
    // are marked.
    for (const QString& n : {QStringLiteral("a1"), QStringLiteral("A1")}) {
        EXPECT_TRUE(red(*f, nr[n], "LEVFAKTNR")) << n.toStdString();
        EXPECT_EQ(cell(*f, nr[n], "statustext"), QStringLiteral("Kontrollera"));
    }
    EXPECT_EQ(cell(*f, nr["FEL-1"], "isImportFel"), QStringLiteral("1"));
    EXPECT_EQ(cell(*f, nr["FEL-1"], "statustext"), QStringLiteral("Kontrollera"));
    EXPECT_EQ(cell(*f, nr["KOD-1"], "statustext"), QStringLiteral("Kontering"));

    shots::shoot(*f, QStringLiteral("import-importerade"));

    // Voiding one of a1/A1 clears the mark of the other.
    f->cxgLista->setRecordSelected(row(*f, nr["a1"]), true);
    {
        // The inner block limits the Yes answer to the voiding.
        testenv::AnsweringBoxes yes(shared::mbYes);
        f->aMakulera->trigger();
    }
    EXPECT_EQ(stored(nr["a1"], "status"), QStringLiteral("psMakulerad"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 230"), {nr["a1"]}), 1);
    EXPECT_EQ(row(*f, nr["a1"]), -1);
    // The row is looked up anew, since a1 has left the list and positions may have shifted.
    EXPECT_FALSE(red(*f, nr["A1"], "LEVFAKTNR"));
}

TEST_F(ImportDbFormTest, SavingKeepsTheInvoiceUnlessDistributedAndASelectionIsDistributed)
{
    auto f = open();
    Post a(QStringLiteral("L100"), QStringLiteral("D-1"));
    Post b(QStringLiteral("L100"), QStringLiteral("D-2"));
    // L400 has no approvers of its own and the company names none: nobody for level 2.
    Post c(QStringLiteral("L400"), QStringLiteral("D-3"));
    // ANNA fills the first level, so the second is the one that lacks an approver.
    c.attest1 = QStringLiteral("ANNA");
    const auto nr = importera(*f, {a, b, c});

    // "Spara" in the card keeps the invoice in this list.
    emit f->cxgLista->recordActivated(row(*f, nr["D-1"]));
    ASSERT_TRUE(f->KortVisas());
    db::ClientDataSet& head = f->FrameKontering1->cdsLevFaktura;
    // The dataset has to be in edit state before a field is set.
    head.Edit();
    F(head, "REFNR").SetAsString(QStringLiteral("REF"));
    f->aSpara->trigger();
    EXPECT_EQ(stored(nr["D-1"], "status"), QStringLiteral("psImporterad"));
    EXPECT_EQ(stored(nr["D-1"], "refnr"), QStringLiteral("REF"));
    f->aLista->trigger();

    // Distributing a selection in which one lacks approvers, answering No: the others go.
    f->cxgLista->clearSelection();
    for (const QString& n : {QStringLiteral("D-1"), QStringLiteral("D-2"), QStringLiteral("D-3")})
        f->cxgLista->setRecordSelected(row(*f, nr[n]), true);
    // Declared outside the block because the lambda holds a reference to it and the texts are
    // checked after the answerer is gone.
    QStringList asked;
    {
        testenv::AnsweringBoxes answers(testenv::AnsweringBoxes::Choice([&](const shared::MessageDlgPrompt& p) {
            asked << p.text;
            // The question about invoices that cannot be distributed asks whether to stop, so No
            // means going on with the rest. Other questions get Yes.
            return std::optional(p.text.startsWith(QStringLiteral("Finns fakturor")) ? shared::mbNo : shared::mbYes);
        }));
        f->aDistribuera->trigger();
    }
    // Looks for the question among the texts, as other boxes may have been shown too.
    EXPECT_TRUE(asked.contains(QStringLiteral("Finns fakturor som inte kan distriberas!\r\nAvbryg importen?"))) << asked.join('|').toStdString();
    EXPECT_EQ(stored(nr["D-1"], "status"), QStringLiteral("psReceived"));
    EXPECT_EQ(stored(nr["D-2"], "status"), QStringLiteral("psReceived"));
    EXPECT_EQ(stored(nr["D-3"], "status"), QStringLiteral("psImporterad"));
}

} // namespace
