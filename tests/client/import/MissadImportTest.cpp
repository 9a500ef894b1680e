// "Misslyckade importer" and "Saknade filer" over a real run's failed imports.

#include "BgcF.h"
#include "ImportModel.h"
#include "ImportTestSupport.h"
#include "MissadImportF.h"
#include "PdfDokumentF.h"
#include "vbThHttp.h"

#include "DataCache.h"
#include "db/DbError.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace importtest;
using norvika::import::TImportModel;
using norvika::import::TMissadImport;

namespace {

// The text in extra goes into the XML as it stands, so it must be whole elements or empty. LevNr
// is written empty, which leaves the record without a supplier number. The xml lambda in
// TheNamedSupplierFollowsTheFileIntoTheNextRun searches for that exact empty element, so the two
// must be changed together.
QByteArray post(const QString& extra, const QString& nr)
{
    return "<?xml version=\"1.0\"?><Faktura><Post><LevNr></LevNr>" + extra.toUtf8() + "<FakturaNr>" + nr.toUtf8()
        + "</FakturaNr><FakturaTyp>380</FakturaTyp><Datum>" + QDate::currentDate().toString(Qt::ISODate).toUtf8()
        + "</Datum><Belopp>100</Belopp><Moms>20</Moms></Post></Faktura>";
}

// Runs whole imports through bImporteraClick. A test puts files in folder or rows in the import
// table, lets run() play the user in the list of failed imports, and then looks at the database
// and the folder. Data and model live as long as the test, so a second run() meets what the first
// one stored.
class MissadImport : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        // A failed ASSERT here leaves SetUp and GoogleTest skips the test body, but TearDown still
        // runs. The model is then null, which reset() accepts.
        ASSERT_TRUE(folder.isValid() && trans.isValid());
        QFile::copy(QStringLiteral(NORVIKA_SOURCE_DIR "/src/client/import/XMLTransformations/Faktura.xtr"),
                    QDir(trans.path()).filePath(QStringLiteral("Faktura.xtr")));
        setting(QStringLiteral("tolkbgc"), QString());
        // The import looks for its files in tolkpath, so it is pointed at the folder that put()
        // fills.
        data->SaveUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("tolkpath"),
                                  folder.path() + QLatin1Char('/'));
        model = std::make_unique<TImportModel>(*data);
        model->TransPath = trans.path() + QLatin1Char('/');
        // The callback takes over the log object and must delete it. Nothing else is done with it,
        // so a test run starts no logging.
        model->StartLog = [](norvika::data::TvbHttpSendLog* t) { delete t; };
    }
    void TearDown() override
    {
        // The model was built on *data, so it goes before the base class tears down.
        model.reset();
        ImportTest::TearDown();
    }
    void put(const QString& name, const QByteArray& xml)
    {
        // The XML and the PDF share their base name. The XML names no picture, so this is what
        // ties the two together.
        writeFile(QDir(folder.path()).filePath(name + QStringLiteral(".xml")), xml);
        writeFile(QDir(folder.path()).filePath(name + QStringLiteral(".pdf")), pdfBytes(name));
    }
    // One run whose failed imports go through the rules with the user's steps.
    void run(const std::function<void(TMissadImport&)>& user)
    {
        // The lambda holds user by reference and stays in the model after run() has returned. A
        // later click must therefore go through a new run(), or set its own callback, and not
        // reuse this one.
        model->ShowMissadImport = [&] {
            TMissadImport logic(*data, model->cdsFelaktiga);
            user(logic);
            return false;
        };
        Boxes boxes;
        model->bImporteraClick();
    }
    int imported(const QString& nr, const QString& lev)
    {
        // Number and supplier must both match, so an invoice booked on another supplier counts as
        // 0.
        return count(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE levfaktnr = ? AND id = ?"), {nr, lev});
    }

    QTemporaryDir folder;
    QTemporaryDir trans;
    std::unique_ptr<TImportModel> model;
};

// U1 has neither number nor key and can only be remembered for its file, while M1 carries a key
// that can be stored with the supplier the user names. The first run fails both and takes the
// answers; the second must import both without showing the list.
TEST_F(MissadImport, ANamedSupplierOrAStoredKeyImportsTheFileNextTime)
{
    put(QStringLiteral("utan"), post(QString(), QStringLiteral("U1")));
    put(QStringLiteral("med"), post(QStringLiteral("<LevNyckel>NY-NYCKEL</LevNyckel>"), QStringLiteral("M1")));
    run([&](TMissadImport& m) {
        ASSERT_EQ(m.cdsFelaktiga.RecordCount(), 2);
        ASSERT_TRUE(m.cdsFelaktiga.Locate(QStringLiteral("LEVFAKTNR"), QStringLiteral("U1")));
        EXPECT_EQ(m.cdsFelaktiga.FieldByName(QStringLiteral("levnamn")).AsString(), QStringLiteral("* SAKNAR LEV ID *"));
        m.cdsFelaktiga.Edit();
        {
            // This inner Boxes gathers the message of the refused number alone. The dataset is
            // still in edit mode after the AbortError, which is why the next assignment needs no
            // new Edit().
            Boxes boxes;
            EXPECT_THROW(m.cdsFelaktiga.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L999")), db::AbortError);
            EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Felaktigt leverantörsnummer!")});
        }
        // Lower case is accepted: the invoice is looked for under L300 after the second run.
        m.cdsFelaktiga.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("l300"));
        m.cdsFelaktiga.Post();
        ASSERT_TRUE(m.cdsFelaktiga.Locate(QStringLiteral("LEVFAKTNR"), QStringLiteral("M1")));
        m.cdsFelaktiga.Edit();
        m.cdsFelaktiga.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L400"));
        m.cdsFelaktiga.Post();
        // One row lacks a key and the other has one, so both flags are set and the question speaks
        // of both the register update and the temporary key.
        EXPECT_TRUE(m.isTemp && m.isAddLevNr);
        EXPECT_EQ(m.OkQuestion(), QStringLiteral("Uppdatera leverantörsregistret med söknycklar  och använd\r\n"
                                                 "tillfällig nyckel för de fakturor som saknar leverantörsid?"));
        EXPECT_EQ(m.Ok(shared::mrAbort), shared::mrNone) << "Abort stays";
        EXPECT_EQ(m.Ok(shared::mrYes), shared::mrOk);
    });
    EXPECT_EQ(value(QStringLiteral("SELECT levnyckel FROM leverantorer WHERE levnr = 'L400'")).toString(), QStringLiteral("NY-NYCKEL"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE levnyckel IS NOT NULL AND levnr = 'L300'")), 0)
        << "a record without a key changes no supplier";

    // The next run finds both.
    run([](TMissadImport&) { ADD_FAILURE() << "nothing fails"; });
    EXPECT_EQ(imported(QStringLiteral("U1"), QStringLiteral("L300")), 1);
    EXPECT_EQ(imported(QStringLiteral("M1"), QStringLiteral("L400")), 1);
    // Neither XML nor PDF is left once the invoices are imported, so a third run would find
    // nothing here.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(MissadImport, DeletingAndLeaving)
{
    // A staged pair and a folder file, both without supplier.
    exec(QStringLiteral("INSERT INTO import (systemnr, filename, xmldata, pdf, pdffilename) VALUES (-1, 'S.XML', ?, ?, 'S.PDF')"),
         {post(QString(), QStringLiteral("S1")), pdfBytes()});
    put(QStringLiteral("f"), post(QString(), QStringLiteral("F1")));
    run([&](TMissadImport& m) {
        ASSERT_EQ(m.cdsFelaktiga.RecordCount(), 2);
        ASSERT_TRUE(m.cdsFelaktiga.Locate(QStringLiteral("LEVFAKTNR"), QStringLiteral("S1")));
        // The row was inserted with systemnr -1, yet the list must show a positive number for it.
        EXPECT_GT(m.cdsFelaktiga.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), 0);
        // Radera works on the current row, so the right one is located before each call.
        m.Radera();
        EXPECT_EQ(model->cdsFelaktiga.RecordCount(), 1) << "the run's list loses the row too";
        ASSERT_TRUE(m.cdsFelaktiga.Locate(QStringLiteral("LEVFAKTNR"), QStringLiteral("F1")));
        m.Radera();
        // The folder files are gone as soon as Radera returns, before Avbryt is called. The
        // staging row is different: it is back after Avbryt, as the count after the run shows.
        EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("f.xml"))));
        EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("f.pdf"))));
        EXPECT_EQ(m.Avbryt(), shared::mrCancel);
    });
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM import")), 1) << "Avbryt restores the staging row";

    // OK on an empty list closes with OK and offers no new run.
    put(QStringLiteral("g"), post(QString(), QStringLiteral("G1")));
    // Avbryt brought the S1 row back. Left in the table it would fail again beside G1, and a
    // single Radera would not empty the list.
    exec(QStringLiteral("DELETE FROM import"));
    run([&](TMissadImport& m) {
        m.Radera();
        // With no rows there is nothing to ask, so the question is empty and Ok is given mrNone as
        // the answer.
        EXPECT_EQ(m.OkQuestion(), QString());
        EXPECT_EQ(m.Ok(shared::mrNone), shared::mrOk);
    });
    EXPECT_TRUE(model->cdsFelaktiga.IsEmpty());
}

TEST_F(MissadImport, TheWindowShowsThePictureOrTellsItIsMissing)
{
    put(QStringLiteral("a"), post(QString(), QStringLiteral("W1")));
    put(QStringLiteral("b"), post(QString(), QStringLiteral("W2")));
    // The form is built on the failures of a real run. This lambda returns a bool, so it can use
    // EXPECT but not ASSERT, which needs a void function.
    model->ShowMissadImport = [&] {
        norvika::import::TMissadImportForm form(*data, model->cdsFelaktiga);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Misslyckade importer"));
        EXPECT_EQ(form.pBild->currentWidget(), static_cast<QWidget*>(form.frmPdf));
        // The picture is removed after the form has shown it, and the remembered name is cleared
        // so that VisaBild starts afresh and finds the file missing.
        QFile::remove(form.Logic.cdsFelaktiga.FieldByName(QStringLiteral("pictfile")).AsString());
        form.OpenFileName.clear();
        form.VisaBild();
        EXPECT_EQ(form.pBild->currentWidget(), static_cast<QWidget*>(form.lSaknas));
        EXPECT_TRUE(form.lSaknas->text().startsWith(QStringLiteral("Bildfilen "))) << form.lSaknas->text().toStdString();
        EXPECT_TRUE(form.lSaknas->text().endsWith(QStringLiteral(" saknas!")));
        return false;
    };
    Boxes boxes;
    model->bImporteraClick();
}

// The supplier the user names for a failed file is given to that file by the next run, also
// when the file is fetched into a new temporary folder (a staged service file is written to a
// new one on every run) and when the file names a supplier number the register does not know.
TEST_F(MissadImport, TheNamedSupplierFollowsTheFileIntoTheNextRun)
{
    const auto xml = [](const QString& levNr, const QString& extra, const QString& nr) {
        QByteArray bytes = post(extra, nr);
        // The replacement depends on post() writing the empty element exactly like this; without a
        // match the bytes stay unchanged and a case with L999 would silently run without a number.
        bytes.replace("<LevNr></LevNr>", "<LevNr>" + levNr.toUtf8() + "</LevNr>");
        return bytes;
    };
    struct Case {
        const char* what;
        bool staged;
        QString levNr;       // what the file names
        QString extra;
        QString named;       // what the user enters
        QString key;         // the search key then stored with that supplier, if any
    };
    // In the third case the file names L999 and NYCKEL-9 and the user enters L400: the next run
    // must book the invoice on L400, and L400 must then hold the key NYCKEL-9. The cases without a
    // key rest on the remembered file alone.
    const Case cases[] = {
        {"staged, no number, no key", true, QString(), QString(), QStringLiteral("L300"), QString()},
        {"staged, an unknown number", true, QStringLiteral("L999"), QString(), QStringLiteral("L300"), QString()},
        {"staged, an unknown number and a key", true, QStringLiteral("L999"), QStringLiteral("<LevNyckel>NYCKEL-9</LevNyckel>"),
         QStringLiteral("L400"), QStringLiteral("NYCKEL-9")},
        {"folder file, an unknown number", false, QStringLiteral("L999"), QString(), QStringLiteral("L300"), QString()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so they use N1 to N4; a repeated number would be counted
        // together with the invoice of an earlier case.
        const QString nr = QStringLiteral("N%1").arg(++n);
        exec(QStringLiteral("DELETE FROM import"));
        if (c.staged)
            exec(QStringLiteral("INSERT INTO import (systemnr, filename, xmldata, pdf, pdffilename) VALUES (-1, 'S.XML', ?, ?, 'S.PDF')"),
                 {xml(c.levNr, c.extra, nr), pdfBytes()});
        else
            put(QStringLiteral("f"), xml(c.levNr, c.extra, nr));
        // An ASSERT inside the callback leaves the callback only, and a run without failures never
        // calls it. The counter proves that the list was shown exactly once.
        int shown = 0;
        run([&](TMissadImport& m) {
            ++shown;
            ASSERT_TRUE(m.cdsFelaktiga.Locate(QStringLiteral("LEVFAKTNR"), nr));
            m.cdsFelaktiga.Edit();
            m.cdsFelaktiga.FieldByName(QStringLiteral("ID")).SetAsString(c.named);
            m.cdsFelaktiga.Post();
            EXPECT_EQ(m.Ok(shared::mrYes), shared::mrOk);
        });
        ASSERT_EQ(shown, 1);
        // Ok stores the answer but imports nothing in the same run; the invoice arrives with the
        // next one.
        EXPECT_EQ(imported(nr, c.named), 0);

        run([](TMissadImport& m) { ADD_FAILURE() << m.cdsFelaktiga.RecordCount() << " failed again"; });
        EXPECT_EQ(imported(nr, c.named), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM import")), 0);
        if (!c.key.isEmpty()) {
            EXPECT_EQ(value(QStringLiteral("SELECT levnyckel FROM leverantorer WHERE levnr = ?"), {c.named}).toString(), c.key);
        }
    }
}

// A file is known by its name and its content: another invoice under the same name is not given
// the supplier named for the first.
TEST_F(MissadImport, AnotherInvoiceOfTheSameNameIsNotGivenTheNamedSupplier)
{
    exec(QStringLiteral("INSERT INTO import (systemnr, filename, xmldata, pdf, pdffilename) VALUES (-1, 'S.XML', ?, ?, 'S.PDF')"),
         {post(QString(), QStringLiteral("A1")), pdfBytes()});
    run([&](TMissadImport& m) {
        // The list holds a single row, which is current without a Locate.
        m.cdsFelaktiga.Edit();
        m.cdsFelaktiga.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L300"));
        m.cdsFelaktiga.Post();
        EXPECT_EQ(m.Ok(shared::mrYes), shared::mrOk);
    });
    // The name S.XML stays and the content changes from A1 to B1. No WHERE is needed, since the
    // failed row is the only one staged.
    exec(QStringLiteral("UPDATE import SET xmldata = ?"), {post(QString(), QStringLiteral("B1"))});
    // Stays 0 if the list is never shown, so an import of B1 on the remembered supplier would be
    // caught here as well as by the count below.
    int failed = 0;
    run([&](TMissadImport& m) { failed = m.cdsFelaktiga.RecordCount(); });
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE levfaktnr = 'B1'")), 0);
}

// Needs no database or import run, hence a plain TEST without the fixture.
TEST(SaknadeFiler, NamesTheFilesAndTheSupportAddress)
{
    norvika::import::TSaknadeFilerForm form;
    form.SetFiler({QStringLiteral("A.PDF"), QStringLiteral("B.XML")});
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Saknade filer"));
    // Only the fixed start of the label is compared; what follows "kontakta " is left open.
    EXPECT_TRUE(form.lRubrik->text().startsWith(QStringLiteral("Följande filer saknas eller är felaktiga - kontakta ")));
    EXPECT_EQ(form.mFiler->toPlainText(), QStringLiteral("A.PDF\nB.XML"));
    EXPECT_TRUE(form.mFiler->isReadOnly());
}

} // namespace
