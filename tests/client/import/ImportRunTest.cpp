// Import runs over the folder of interpreted invoices and the staging table, against the seeded
// company and a local HTTP server standing in for the interpretation service's log.

#include "ImportModel.h"
#include "ImportTestSupport.h"
#include "NetTestSupport.h"

#include "TestErpSys.h"
#include "vbThHttp.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace importtest;
using norvika::import::TImportModel;

namespace {

// Each pair becomes a post of its own in the same document, so {L100, A1} and {L200, A2} give one
// file with two invoices. Bild is left empty, which means the picture must be found without help
// from the record. The values are not escaped.
QByteArray faktura(const QList<QPair<QString, QString>>& posts)
{
    // (supplier, invoice number) per post; an empty supplier is found by nothing.
    QByteArray xml = "<?xml version=\"1.0\"?><Faktura>";
    for (const auto& [lev, nr] : posts)
        xml += "<Post><LevNr>" + lev.toUtf8() + "</LevNr><FakturaNr>" + nr.toUtf8() + "</FakturaNr><FakturaTyp>380</FakturaTyp>"
            "<Datum>" + QDate::currentDate().toString(Qt::ISODate).toUtf8() + "</Datum><Belopp>125.00</Belopp>"
            "<Moms>25.00</Moms><Bild></Bild></Post>";
    return xml + "</Faktura>";
}

// Runs the import without windows: the model's callbacks write their names to `events` in the
// order they are called, so a test can compare the whole course of a run. Files come from `folder`
// once useFolder() has named it, and the log goes to `service`, where logged() reads it back.
class ImportRun : public ImportTest {
protected:
    void SetUp() override
    {
        // Must come first, because it sets tolkbgc to kTolkId and the setting is cleared again
        // further down.
        ImportTest::SetUp();
        NORVIKA_REQUIRE_PEER(service);
        service.addReply(QStringLiteral("/"), {.body = "OK"});
        ASSERT_TRUE(folder.isValid() && trans.isValid());
        QFile::copy(QStringLiteral(NORVIKA_SOURCE_DIR "/src/client/import/XMLTransformations/Faktura.xtr"),
                    QDir(trans.path()).filePath(QStringLiteral("Faktura.xtr")));
        // No internet source: the folder alone (set per test).
        setting(QStringLiteral("tolkbgc"), QString());
        model = std::make_unique<TImportModel>(*data);
        model->TransPath = trans.path() + QLatin1Char('/');
        // This folder is missing until a test creates it, so the copied Faktura.xtr normally stays
        // in use.
        model->RootPath = trans.path() + QStringLiteral("/none/");
        model->Uppdatera = [this](bool) { events << QStringLiteral("uppdatera"); };
        model->UppdateraAntal = [this] { events << QStringLiteral("antal"); };
        model->ShowMissadImport = [this] {
            events << QStringLiteral("missad");
            // True asks for another run. The value is compared before it is lowered: with restart
            // = 1 the first call gives true and the second false, and with the default 0 the first
            // call already gives false.
            return restart-- > 0;
        };
        model->StartLog = [this](norvika::data::TvbHttpSendLog* thread) {
            events << QStringLiteral("log");
            // Address and key are set before the thread starts. Waiting for it means that logged()
            // sees every request as soon as bImporteraClick() has returned.
            thread->ServiceUrl = service.baseUrl();
            thread->AccessKey = kAccessKey;
            thread->start();
            thread->wait();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
    }
    void TearDown() override
    {
        // The model was built on the company's data, so it goes before the base class takes that
        // down.
        model.reset();
        ImportTest::TearDown();
    }
    void useFolder(const QString& path)
    {
        // The path is stored exactly as given; the tests pass it both with and without a trailing
        // slash.
        data->SaveUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("tolkpath"), path);
    }
    // Writes the XML and, unless `pdf` is false, a PDF with the same base name beside it: a.xml
    // gets a.pdf. The file name is drawn as the PDF's text, so the pictures of different files
    // differ.
    QString put(const QString& name, const QByteArray& xml, bool pdf = true)
    {
        const QString path = QDir(folder.path()).filePath(name);
        writeFile(path, xml);
        if (pdf)
            writeFile(QDir(folder.path()).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".pdf")), pdfBytes(name));
        return path;
    }
    // The log requests the service got: lopnr -> filnamn.
    QMap<int, QString> logged()
    {
        // Requests without a lopnr are left out. Two requests with the same lopnr would leave one
        // entry, so the size of the map counts distinct invoices and not requests.
        QMap<int, QString> out;
        for (const auto& r : service.requests()) {
            QString lopnr, filnamn;
            for (const auto& [k, v] : r.queryItems) {
                if (k == QLatin1String("lopnr"))
                    lopnr = v;
                if (k == QLatin1String("filnamn"))
                    filnamn = v;
            }
            if (!lopnr.isEmpty())
                out.insert(lopnr.toInt(), filnamn);
        }
        return out;
    }
    // Sorted by name, which puts "~b.xml" after "c.xml" in the expected lists.
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }

    testenv::LocalHttpServer service;
    QTemporaryDir folder;
    QTemporaryDir trans;
    std::unique_ptr<TImportModel> model;
    QStringList events;
    int restart = 0;
};

TEST_F(ImportRun, NothingToImportIsToldAndChangesNothing)
{
    Boxes boxes;
    // No folder has been chosen yet, so only the beginning of the message is compared, not the
    // path it ends with.
    model->bImporteraClick();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("Finns inga fakturor att importera i "))) << boxes.texts.first().toStdString();
    EXPECT_TRUE(events.isEmpty());

    useFolder(folder.path() + QLatin1Char('/'));
    // A second recorder, so that its texts hold the box of the second run alone.
    Boxes again;
    model->bImporteraClick();
    EXPECT_EQ(again.texts, QStringList{QStringLiteral("Finns inga fakturor att importera i %1/!").arg(folder.path())});
}

TEST_F(ImportRun, FoldersThatCannotBeReadStopTheRun)
{
    useFolder(folder.path() + QStringLiteral("/saknas/"));
    try {
        model->bImporteraClick();
        // Reached only if the missing folder did not throw.
        ADD_FAILURE();
    } catch (const shared::EmyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Sökvägen %1/saknas/ till tolkade fakturor är felaktig!").arg(folder.path()));
    }
    // The folder exists this time, but the picture path names the same one, and that too must stop
    // the run. Both settings stay as they are for the last part of the test.
    useFolder(folder.path());
    data->SaveUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("bildpath"), folder.path() + QLatin1Char('/'));
    EXPECT_THROW(model->bImporteraClick(), shared::EmyException);

    // With an internet source configured and declined, the folder is read without those checks.
    setting(QStringLiteral("tolkbgc"), kTolkId);
    put(QStringLiteral("a.xml"), faktura({{QStringLiteral("L100"), QStringLiteral("N1")}}));
    // Declines only the question about fetching from the internet and says yes to the rest, so the
    // import goes on with the folder.
    testenv::AnsweringBoxes boxes(testenv::AnsweringBoxes::Choice([](const shared::MessageDlgPrompt& box) {
        return std::optional(box.text.startsWith(QStringLiteral("Hämta")) ? shared::mbNo : shared::mbYes);
    }));
    model->bImporteraClick();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE status = 'psImporterad'")), 1);
}

// Four files with different fates: a.xml and d.xml are stored, c.xml fails in the database, and
// ~b.xml is passed over for its name.
TEST_F(ImportRun, FilesAreStoredOneByOneAndAFailingOneStaysOutOfTheLog)
{
    useFolder(folder.path() + QLatin1Char('/'));
    put(QStringLiteral("a.xml"), faktura({{QStringLiteral("L100"), QStringLiteral("A1")}, {QStringLiteral("L200"), QStringLiteral("A2")}}));
    // Two invoices of one file: each with a picture of its own, one PDF is enough for the file.
    put(QStringLiteral("~b.xml"), faktura({{QStringLiteral("L100"), QStringLiteral("B1")}}));
    put(QStringLiteral("c.xml"), faktura({{QStringLiteral("L100"), QStringLiteral("STOPP")}}));
    put(QStringLiteral("d.xml"), faktura({{QStringLiteral("L400"), QStringLiteral("D1")}}));
    // Clearing the number makes the insert of STOPP fail while the others go through. Position 99
    // lets the trigger fire after those with lower positions, so a number they assign is wiped as
    // well.
    exec(QStringLiteral("CREATE TRIGGER TEST_STOPP FOR levfakturor ACTIVE BEFORE INSERT POSITION 99 AS BEGIN"
                        " IF (NEW.LEVFAKTNR = 'STOPP') THEN NEW.SYSTEMNR = NULL; END"));
    Boxes boxes;
    model->bImporteraClick();
    // Dropped before the checks, so that it does not outlive the run it was made for.
    exec(QStringLiteral("DROP TRIGGER TEST_STOPP"));
    // Two posts in a.xml and one each in c.xml and d.xml make four; ~b.xml is not counted.
    EXPECT_TRUE(boxes.any(QStringLiteral("Importera 4 fakturor?")));
    EXPECT_TRUE(boxes.any(QStringLiteral("c.xml kunde inte sparas"))) << boxes.texts.join(QLatin1Char('|')).toStdString();

    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE status = 'psImporterad'")), 3);
    const int a1 = value(QStringLiteral("SELECT systemnr FROM levfakturor WHERE levfaktnr = 'A1'")).toInt();
    const int a2 = value(QStringLiteral("SELECT systemnr FROM levfakturor WHERE levfaktnr = 'A2'")).toInt();
    const int d1 = value(QStringLiteral("SELECT systemnr FROM levfakturor WHERE levfaktnr = 'D1'")).toInt();
    EXPECT_GT(a1, 0);
    EXPECT_NE(a1, a2);
    // Each stored invoice needs its own picture, its attest row and at least one transaction, also
    // when two of them came from the same file. The id in bilder is text and is trimmed before it
    // is compared with the number.
    for (const int nr : {a1, a2, d1}) {
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE TRIM(id) = ? AND status = 'psImporterad'"), {QString::number(nr)}), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 102"), {nr}), 1);
        EXPECT_GE(count(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ?"), {nr}), 1);
    }
    // The stored files are gone together with their PDFs, while the failed pair remains and can be
    // tried again.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("c.pdf"), QStringLiteral("c.xml"), QStringLiteral("~b.pdf"), QStringLiteral("~b.xml")}));
    // The log's lopnr is the invoice's systemnr, so a.xml appears twice under different numbers
    // and c.xml not at all.
    EXPECT_EQ(logged(), (QMap<int, QString>{{a1, QStringLiteral("a.xml")}, {a2, QStringLiteral("a.xml")}, {d1, QStringLiteral("d.xml")}}));
    // There is no "missad" here: a file that fails while being saved is told in a message box and
    // does not open the list of failed imports.
    EXPECT_EQ(events, (QStringList{QStringLiteral("uppdatera"), QStringLiteral("antal"), QStringLiteral("log")}));
}

TEST_F(ImportRun, StagedPairsImportFromTheirOwnFoldersAndLeaveTheTable)
{
    // Two staged rows of one XML name, an account-prefixed pair whose record names no picture.
    const QByteArray one = faktura({{QStringLiteral("L100"), QStringLiteral("S1")}});
    const QByteArray two = faktura({{QStringLiteral("L200"), QStringLiteral("S2")}});
    // Both rows have the same file names but different invoices and pictures. If they were
    // unpacked to one place, the second would overwrite the first.
    for (const auto& [xml, pdf] : {std::pair{one, pdfBytes(QStringLiteral("ett"))}, std::pair{two, pdfBytes(QStringLiteral("två"))}})
        exec(QStringLiteral("INSERT INTO import (systemnr, filename, xmldata, pdf, pdffilename) VALUES (-1, ?, ?, ?, ?)"),
             {QStringLiteral("1234_A17.XML"), xml, pdf, QStringLiteral("A17.PDF")});
    // A staged name with folder parts stays inside the run's folder.
    exec(QStringLiteral("INSERT INTO import (systemnr, filename, xmldata, pdf, pdffilename) VALUES (-1, ?, ?, ?, ?)"),
         {QStringLiteral("..\\..\\UT.XML"), faktura({{QStringLiteral("L400"), QStringLiteral("S3")}}), pdfBytes(), QStringLiteral("../UT.PDF")});
    // No folder was chosen in this test, so everything imported comes from the staging table.
    Boxes boxes;
    model->bImporteraClick();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM import")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE status = 'psImporterad'")), 3);
    const int s1 = value(QStringLiteral("SELECT systemnr FROM levfakturor WHERE levfaktnr = 'S1'")).toInt();
    const int s2 = value(QStringLiteral("SELECT systemnr FROM levfakturor WHERE levfaktnr = 'S2'")).toInt();
    // The invoice keeps the staged file name, with the account prefix.
    EXPECT_EQ(value(QStringLiteral("SELECT filnamn FROM levfakturor WHERE systemnr = ?"), {s1}).toString(), QStringLiteral("1234_A17.XML"));
    const QByteArray pdf1 = value(QStringLiteral("SELECT pdf FROM bilder WHERE TRIM(id) = ?"), {QString::number(s1)}).toByteArray();
    const QByteArray pdf2 = value(QStringLiteral("SELECT pdf FROM bilder WHERE TRIM(id) = ?"), {QString::number(s2)}).toByteArray();
    EXPECT_FALSE(pdf1.isEmpty());
    EXPECT_NE(pdf1, pdf2) << "each staged row keeps its own picture";
    // The staged name climbs two levels with backslashes and its PDF one level with a slash;
    // neither may lead to a file directly in the temporary directory.
    EXPECT_FALSE(QFileInfo::exists(QDir(norvika::data::GetTempDir()).filePath(QStringLiteral("UT.XML"))));
    EXPECT_EQ(logged().size(), 3);
}

TEST_F(ImportRun, CancelAskedBeforeEveryFileUntilAnsweredYes)
{
    useFolder(folder.path() + QLatin1Char('/'));
    put(QStringLiteral("a.xml"), faktura({{QStringLiteral("L100"), QStringLiteral("C1")}}));
    put(QStringLiteral("b.xml"), faktura({{QStringLiteral("L100"), QStringLiteral("C2")}}));
    put(QStringLiteral("c.xml"), faktura({{QStringLiteral("L100"), QStringLiteral("C3")}}));
    // The request to cancel stands for the whole run, so the question returns before each file for
    // as long as it is answered no.
    model->CancelRequested = [] { return true; };
    int asked = 0;
    testenv::AnsweringBoxes boxes(testenv::AnsweringBoxes::Choice([&](const shared::MessageDlgPrompt& box) {
        // The answers are no, no and yes: a.xml and b.xml are imported, and the yes before c.xml
        // ends the run with two invoices stored.
        if (box.text.startsWith(QStringLiteral("Avbryt")))
            return std::optional(++asked < 3 ? shared::mbNo : shared::mbYes);
        return std::optional(shared::mbYes);
    }));
    model->bImporteraClick();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor")), 2);
    EXPECT_TRUE(events.isEmpty()) << "a cancelled run refreshes nothing and sends no log";
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(ImportRun, CleanUpFailuresAreListedAndTheRestartComesAfterTheRun)
{
    useFolder(folder.path() + QLatin1Char('/'));
    put(QStringLiteral("a.xml"), faktura({{QStringLiteral("L100"), QStringLiteral("R1")}}));
    // With an empty supplier this file fails in each run, which is what brings up the list of
    // failed imports.
    put(QStringLiteral("b.xml"), faktura({{QString(), QStringLiteral("R2")}}));
    // The archive folder is a file: the copies fail, the import stands.
    QTemporaryDir other;
    const QString notAFolder = QDir(other.path()).filePath(QStringLiteral("spara"));
    writeFile(notAFolder, "x");
    // A path below an ordinary file can never be created, so the copying fails whatever rights the
    // user has.
    model->ASaveXMLPath = notAFolder + QLatin1Char('/');
    // The first answer asks for a new run and the second does not, which ends the test after two.
    restart = 1;
    Boxes boxes;
    model->bImporteraClick();
    EXPECT_TRUE(boxes.any(QStringLiteral("kunde inte kopieras"))) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE levfaktnr = 'R1'")), 1);
    // The first run ends (log sent) before the second begins; the second finds b.xml failing again.
    EXPECT_EQ(events, (QStringList{QStringLiteral("uppdatera"), QStringLiteral("missad"), QStringLiteral("antal"),
                                   QStringLiteral("log"), QStringLiteral("uppdatera"), QStringLiteral("missad"),
                                   QStringLiteral("antal")}));
}

TEST_F(ImportRun, NewerTransformationsOfTheProgramFolderReplaceTheOldOnes)
{
    // Creates the folder that RootPath has pointed to since SetUp().
    QDir(trans.path()).mkpath(QStringLiteral("none"));
    const QString old = QDir(trans.path()).filePath(QStringLiteral("Faktura.xtr"));
    const QString newer = QDir(trans.path()).filePath(QStringLiteral("none/Faktura.xtr"));
    // The content differs from the copied file, so equal files afterwards prove that the
    // replacement took place.
    writeFile(newer, "<transformation><records path=\"/Faktura\"><field name=\"x\" path=\"x\"/></records></transformation>");
    QFile f(old);
    // Qt sets a file's time only while the file is open, and ReadWrite opens it without emptying
    // it. One day back makes the age difference clear, where two files just written could carry
    // almost the same time.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    f.close();
    model->copyNewerTransformations();
    EXPECT_EQ(testenv::readWholeFile(old), testenv::readWholeFile(newer));
}

// The Visma Administration connector's company folder, as its property gives it.
class CompanyFolderErp : public testerp::TTestErpSys {
public:
    using TTestErpSys::TTestErpSys;
    QString Folder;
    // Answers only for companypath, in upper or lower case, and gives an empty text for any other
    // property.
    QString GetProperty(const QString& Id, QStringList*) override
    {
        return Id.compare(QLatin1String("companypath"), Qt::CaseInsensitive) == 0 ? Folder : QString();
    }
};

TEST_F(ImportRun, VismaAdministrationsImportFolderIsReadAndArchived)
{
    QTemporaryDir company;
    QDir c(company.path());
    c.mkpath(QStringLiteral("SPCSXML_IMP/TMP_BILAGOR"));
    // The invoice is v1.xml and its attachment V1.PDF, so the pair must be matched without regard
    // to case.
    writeFile(c.filePath(QStringLiteral("SPCSXML_IMP/v1.xml")), faktura({{QStringLiteral("L100"), QStringLiteral("V1")}}));
    writeFile(c.filePath(QStringLiteral("SPCSXML_IMP/TMP_BILAGOR/V1.PDF")), pdfBytes(QStringLiteral("V1")));
    auto* erp = new CompanyFolderErp(*data, norvika::data::erptAdmin);
    erp->Folder = company.path() + QLatin1Char('/');
    data->SetErpSystem(erp, norvika::data::erptAdmin);

    // With the automatic invoices switched on the folder is not read.
    exec(QStringLiteral("INSERT INTO defaults (grupp, id, userid, texter) VALUES ('autoinvoice', 'aktiv', '  ', 'J')"));
    // The row was written with plain SQL, so the refresh time is cleared to have the defaults read
    // again. The same is needed after the row is deleted below.
    data->UserInformation.Refresh.Default = QDateTime();
    {
        Boxes boxes;
        model->bImporteraClick();
        EXPECT_TRUE(boxes.any(QStringLiteral("Finns inga fakturor att importera i "))) << boxes.texts.join('|').toStdString();
    }
    // The file must still be there, or the second half of the test would have nothing to import.
    EXPECT_TRUE(QFileInfo::exists(c.filePath(QStringLiteral("SPCSXML_IMP/v1.xml"))));

    exec(QStringLiteral("DELETE FROM defaults WHERE grupp = 'autoinvoice'"));
    data->UserInformation.Refresh.Default = QDateTime();
    Boxes boxes;
    model->bImporteraClick();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE levfaktnr = 'V1' AND status = 'psImporterad'")), 1);
    EXPECT_FALSE(QFileInfo::exists(c.filePath(QStringLiteral("SPCSXML_IMP/v1.xml"))));
    EXPECT_FALSE(QFileInfo::exists(c.filePath(QStringLiteral("SPCSXML_IMP/TMP_BILAGOR/V1.PDF"))));
    // Both files are moved, not just removed: the archive repeats the folder layout, with the
    // picture under TMP_BILAGOR, and keeps the case of the names.
    EXPECT_TRUE(QFileInfo::exists(c.filePath(QStringLiteral("SPCSXML_IMPARKIV/VEBRO/v1.xml"))));
    EXPECT_TRUE(QFileInfo::exists(c.filePath(QStringLiteral("SPCSXML_IMPARKIV/VEBRO/TMP_BILAGOR/V1.PDF"))));
}

} // namespace
