// Pictures of the import's windows for the documentation (NORVIKA_SCREENSHOT_DIR, under Xvfb).

#include "BgcF.h"
#include "CaptureServicesF.h"
#include "ImportModel.h"
#include "ImportTestSupport.h"
#include "MissadImportF.h"
#include "ScreenShots.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace importtest;

namespace {

class ImportScreenshots : public ImportTest {
protected:
    void SetUp() override
    {
        // Checked before the base class sets up, so an ordinary test run does not prepare a
        // company for pictures nobody asked for.
        if (qEnvironmentVariableIsEmpty("NORVIKA_SCREENSHOT_DIR"))
            GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
        ImportTest::SetUp();
    }
};

TEST_F(ImportScreenshots, FetchWindowsAndMissingFiles)
{
    norvika::import::TBGCForm bgc(*data);
    // No fetch is run. The progress and the status text are put in by hand, so the picture shows a
    // transfer at 5 of 12 files.
    bgc.ProgressBar->setMaximum(12);
    bgc.ProgressBar->setValue(5);
    bgc.StatusBar->showMessage(QStringLiteral("Hämtar 1234_A17.XML"));
    // The function ignores the size it is handed and returns a fixed one, which keeps the
    // picture's dimensions the same each time.
    shots::shoot(bgc, QStringLiteral("import-tolkadefakturor"), [](QSize) { return QSize(480, 140); });

    norvika::import::TCaptureServicesForm capture(*data);
    capture.ProgressBar->setMaximum(4);
    capture.ProgressBar->setValue(3);
    // Calls the form's status handler directly, with no FTP server involved.
    capture.ftpStatus(QStringLiteral("Hämtar FAKTURA1.PDF"));
    shots::shoot(capture, QStringLiteral("import-capture-services"), [](QSize) { return QSize(480, 140); });

    norvika::import::TSaknadeFilerForm saknade;
    saknade.SetFiler({QStringLiteral("C3.PDF"), QStringLiteral("ORPHAN.PDF"), QStringLiteral("NOPDF.PDF")});
    shots::shoot(saknade, QStringLiteral("import-saknade-filer"), [](QSize) { return QSize(460, 320); });
}

TEST_F(ImportScreenshots, FailedImportWithItsPicture)
{
    QTemporaryDir folder;
    const QString xml = QDir(folder.path()).filePath(QStringLiteral("F1.XML"));
    const QString pdf = QDir(folder.path()).filePath(QStringLiteral("F1.PDF"));
    writeFile(xml, "<Faktura><Post><FakturaNr>F-1</FakturaNr></Post></Faktura>");
    writeFile(pdf, pdfBytes(QStringLiteral("Åkerlund & Söner AB, faktura 52456")));
    norvika::import::TImportModel model(*data);
    // The failed rows are written straight into the model's dataset, so no import has to fail
    // first.
    db::ClientDataSet& fel = model.cdsFelaktiga;
    fel.Append();
    fel.FieldByName(QStringLiteral("filename")).SetAsString(xml);
    fel.FieldByName(QStringLiteral("pictfile")).SetAsString(pdf);
    fel.FieldByName(QStringLiteral("bankgiro")).SetAsString(QStringLiteral("5555-1234"));
    // Today at midnight, so the pictured date follows the day on which the test is run.
    fel.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    fel.FieldByName(QStringLiteral("VALUTA")).SetAsString(QStringLiteral("SEK"));
    fel.Post();
    fel.Append();
    // Neither F2 file is written to disk; this row only gives the list a second line, with a
    // search key instead of a bankgiro.
    fel.FieldByName(QStringLiteral("filename")).SetAsString(QDir(folder.path()).filePath(QStringLiteral("F2.XML")));
    fel.FieldByName(QStringLiteral("pictfile")).SetAsString(QDir(folder.path()).filePath(QStringLiteral("F2.PDF")));
    fel.FieldByName(QStringLiteral("levnyckel")).SetAsString(QStringLiteral("NYCKEL9"));
    fel.Post();
    norvika::import::TMissadImportForm form(*data, fel);
    // The row added last has no picture file, so the form is moved to the first row, whose PDF
    // exists, before VisaBild() is called.
    form.Logic.cdsFelaktiga.First();
    form.VisaBild();
    shots::shoot(form, QStringLiteral("import-misslyckade"));
}

} // namespace
