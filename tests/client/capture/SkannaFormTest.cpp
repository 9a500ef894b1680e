// The scan window driven as a user would: the scanner list with the demo folder, a demo scan, a
// flatbed page from SANE's test device, a file import of a JPEG, a 3-page PDF and a 2-page TIFF,
// the closing question, and the save of the whole strip as one batch.

#include "../data/PictureTestSupport.h"
#include "SaneTestDevice.h"

#include "AnsweringBoxes.h"
#include "ImporteraBilderDialogF.h"
#include "Msgdlg.h"
#include "ScreenShots.h"
#include "SkannerF.h"
#include "ThumbnailStripView.h"
#include "UserDriving.h"
#include "vbFunc.h"

#include "core/Settings.h"
#include "db/DbError.h"
#include "scan/Scanner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using norvika::capture::TSkannaForm;

namespace {

class ScanWindow : public picturetest::SessionTest {
protected:
    static void SetUpTestSuite()
    {
        norvika::test::useSaneTestBackend();
        picturetest::SessionTest::SetUpTestSuite();
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir program;
    QTemporaryDir files;
};

TEST_F(ScanWindow, ScanImportAndSaveAsOneBatch)
{
    ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("demoscan")));
    picturetest::scannedPage(Qt::darkBlue, 100).save(program.filePath(QStringLiteral("demoscan/sida1.jpg")), "JPEG");
    const QString photo = write(QStringLiteral("foto.jpg"), picturetest::encoded(picturetest::scannedPage(Qt::darkGreen, 100), "JPEG"));
    const QString pdf = write(QStringLiteral("Faktura.pdf"), picturetest::pdfOf(3));
    const QString fax = write(QStringLiteral("fax.tif"), picturetest::multiPageTiff(2));

    shared::TMsgDlgBtn closeAnswer = shared::mbCancel;
    testenv::AnsweringBoxes answers(testenv::AnsweringBoxes::Choice([&](const shared::MessageDlgPrompt& prompt) {
        return std::optional(prompt.text.startsWith(QStringLiteral("Bilderna är inte sparade")) ? closeAnswer : shared::mbYes);
    }));
    QStringList& asked = answers.texts;

    int refreshed = 0;
    TSkannaForm form(*data, nullptr, program.path());
    form.DemoPause = [] {};
    form.ChooseFiles = [&](const QString&) { return QStringList{pdf, fax, photo}; };
    form.OnRefreshNya = [&] { ++refreshed; };
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.SearchingScanners(); }, 20000));

    // The test backend's devices, then the demo scanner last.
    ASSERT_GE(form.cbScanners->count(), 2);
    EXPECT_EQ(form.cbScanners->itemText(form.cbScanners->count() - 1), QStringLiteral("Vebro Scanner"));
    EXPECT_TRUE(form.gbSkanner->isEnabled());
    EXPECT_FALSE(form.bSpara->isEnabled());

    form.cbScanners->setCurrentIndex(form.cbScanners->count() - 1);
    form.bSkanna->click();
    EXPECT_EQ(form.Strip.Count(), 1) << "the demo folder's page";

    form.cbScanners->setCurrentIndex(0);
    EXPECT_TRUE(form.cbFeeder->isEnabled()) << "the test device has a feeder source";
    form.cbFeeder->setChecked(false);
    form.cbDuplex->setChecked(false);
    form.cbDialog->setChecked(false);
    form.bSkanna->click();
    ASSERT_EQ(form.Strip.Count(), 2) << asked.join(QLatin1Char('\n')).toStdString();

    form.bImportera->click();
    ASSERT_EQ(form.Strip.Count(), 5);
    // Sorted without regard to case: Faktura.pdf, fax.tif, foto.jpg.
    EXPECT_EQ(form.Strip.At(2).BottomText, QStringLiteral("Sida 1 av 3"));
    EXPECT_EQ(form.Strip.At(3).BottomText, QStringLiteral("Sida 1 av 2"));
    EXPECT_TRUE(asked.contains(QStringLiteral("Radera importerade filer?")));
    EXPECT_TRUE(QFile::exists(pdf) && QFile::exists(fax) && QFile::exists(photo)) << "not before the save";
    EXPECT_TRUE(form.bSpara->isEnabled());
    EXPECT_TRUE(form.bRadera->isEnabled()) << "the first page is selected";

    shots::shoot(form, QStringLiteral("skanna-fakturor"), [](QSize screen) { return screen - QSize(100, 200); });
    {
        norvika::capture::TImporteraBilderDialogForm question;
        question.lMeddelande->setText(QStringLiteral("Importera 3 bilder?"));
        shots::shoot(question, QStringLiteral("importera-bilder"), [&](QSize) { return question.sizeHint(); });
    }

    // Closing with pages in the strip asks; Cancel keeps them.
    form.bStang->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Strip.Count(), 5);

    form.bSpara->click();
    EXPECT_EQ(form.Strip.Count(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 5);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT batchguid) FROM bilder")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE miniature IS NOT NULL")), 5);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE sidor = 3 AND pdf IS NOT NULL")), 1);
    EXPECT_EQ(refreshed, 1);
    EXPECT_FALSE(QFile::exists(pdf) || QFile::exists(fax) || QFile::exists(photo)) << "gone once their pages are stored";
    EXPECT_EQ(platform::registry()->value(QStringLiteral("scanner/name")).toString(), form.cbScanners->itemText(0));
    EXPECT_FALSE(form.bSpara->isEnabled());

    // An empty strip closes without a question.
    asked.clear();
    form.bStang->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(ScanWindow, WithoutScannerOrDemoFolderTheGroupIsOffAndImportStillWorks)
{
    testenv::AnsweringBoxes answers(shared::mbNo);
    TSkannaForm form(*data, nullptr, program.path());
    form.ListDevices = [] { return QList<scan::ScanDevice>{}; };
    const QString photo = write(QStringLiteral("foto.jpg"), picturetest::encoded(picturetest::scannedPage(Qt::darkGreen, 100), "JPEG"));
    form.ChooseFiles = [&](const QString&) { return QStringList{photo}; };
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.SearchingScanners(); }, 20000));
    EXPECT_EQ(form.cbScanners->count(), 1);
    EXPECT_EQ(form.cbScanners->currentText(), QStringLiteral("[Skanner saknas]"));
    EXPECT_FALSE(form.gbSkanner->isEnabled());
    EXPECT_TRUE(form.bImportera->isEnabled());
    form.bImportera->click();
    EXPECT_EQ(form.Strip.Count(), 1);
    form.bSpara->click();
    EXPECT_TRUE(QFile::exists(photo)) << "the user answered No to deleting";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 1);
}

// Looking for scanners may take SANE seconds (network backends): the window answers meanwhile,
// says that it searches, and fills the list when the answer comes.
TEST_F(ScanWindow, TheSearchForScannersRunsBesideTheWindow)
{
    QSemaphore answer;
    bool onGuiThread = true;
    TSkannaForm form(*data, nullptr, program.path());
    form.ListDevices = [&answer, &onGuiThread] {
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Held until the test has seen the window work; given up after a while so that a search
        // on the window's own thread cannot hang the test.
        answer.tryAcquire(1, 3000);
        return scan::listDevices();
    };
    bool eventSeen = false;
    QTimer::singleShot(0, &form, [&] { eventSeen = true; });
    form.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return eventSeen; }, 1000));
    EXPECT_TRUE(form.SearchingScanners()) << "the window works while the search runs";
    EXPECT_EQ(form.cbScanners->count(), 1);
    EXPECT_EQ(form.cbScanners->currentText(), QStringLiteral("Söker skannrar..."));
    EXPECT_FALSE(form.gbSkanner->isEnabled());
    EXPECT_FALSE(form.bSkanna->isEnabled());
    EXPECT_TRUE(form.bImportera->isEnabled());

    answer.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.SearchingScanners(); }, 20000));
    EXPECT_FALSE(onGuiThread);
    ASSERT_GE(form.cbScanners->count(), 2) << "SANE's test devices";
    EXPECT_TRUE(form.cbScanners->itemText(0).contains(QStringLiteral("test"), Qt::CaseInsensitive))
        << form.cbScanners->itemText(0).toStdString();
    EXPECT_TRUE(form.gbSkanner->isEnabled());
    EXPECT_TRUE(form.bSkanna->isEnabled());
}

// The real dialogs, as the user meets them: the file dialog lists the PDF and picture files of a
// folder under its first filter (a Windows filter text given raw to Qt listed nothing), and the
// folder import asks for a folder with a folder dialog.
TEST_F(ScanWindow, TheFileDialogListsPdfAndPictureFilesAndTheFolderImportAsksForAFolder)
{
    testenv::AnsweringBoxes answers(shared::mbNo);
    const QString pdf = write(QStringLiteral("Faktura.pdf"), picturetest::pdfOf(2));
    const QString photo = write(QStringLiteral("foto.jpg"), picturetest::encoded(picturetest::scannedPage(Qt::darkGreen, 100), "JPEG"));
    write(QStringLiteral("notering.txt"), "text");
    TSkannaForm form(*data, nullptr, program.path());
    form.ListDevices = [] { return QList<scan::ScanDevice>{}; };
    form.show();

    QStringList filters;
    QStringList listed;
    drive::whenShown<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        dialog->setDirectory(files.path());
        listed = drive::listedFiles(dialog);
        drive::chooseFiles(dialog, files.path(), {QStringLiteral("Faktura.pdf"), QStringLiteral("foto.jpg")});
    });
    drive::click(form.bImportera);
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters.constFirst(), QStringLiteral("Alla bilder (*.tif *.tiff *.gif *.jpg *.jpeg *.bmp *.png *.pdf)"));
    EXPECT_TRUE(filters.contains(QStringLiteral("Pdf-Dokument (*.pdf)")));
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Faktura.pdf"), QStringLiteral("foto.jpg")}));
    EXPECT_EQ(form.Strip.Count(), 2) << "the PDF (one picture of its pages) and the photo";

    // The folder import without a stored folder (the file dialog above remembered its own):
    // a dialog that chooses folders, not files.
    {
        auto registry = platform::registry();
        registry->remove(QStringLiteral("scanner/import"));
        registry->sync();
    }
    bool foldersOnly = false;
    drive::whenShown<QFileDialog>([&](QFileDialog* dialog) {
        foldersOnly = dialog->fileMode() == QFileDialog::Directory && dialog->acceptMode() == QFileDialog::AcceptOpen;
        dialog->reject();
    });
    EXPECT_EQ(form.ImporteraBilder(), 0);
    EXPECT_TRUE(foldersOnly);
    Q_UNUSED(pdf);
    Q_UNUSED(photo);
}

} // namespace

// A step of the import that tells the user what is wrong and calls the import off: its box is the
// only one (the window's action does not add "Åtgärden avbröts"), and the strip stays as it was.
TEST_F(ScanWindow, AStepThatRefusesTheImportLeavesOnlyItsOwnBox)
{
    testenv::AnsweringBoxes boxes(shared::mbNo);
    TSkannaForm form(*data, nullptr, program.path());
    form.ListDevices = [] { return QList<scan::ScanDevice>{}; };
    form.ChooseFiles = [](const QString&) -> QStringList {
        shared::ShowError(QStringLiteral("Mappen kan inte läsas!"));
        db::Abort();
    };
    form.show();
    form.bImportera->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Mappen kan inte läsas!")});
    EXPECT_EQ(form.Strip.Count(), 0);
    EXPECT_TRUE(form.isVisible());
}
