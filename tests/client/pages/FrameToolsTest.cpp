// The page toolbar on a real company database: loading pages with their note, the note's
// buttons and store, image edits stored at full size, print and export, and one whole session
// through the widgets.

#include "BildF.h"
#include "ImagePropertiesF.h"
#include "PageEdits.h"
#include "PageView.h"
#include "ToolfsFrame.h"
#include "vbFunc.h"

#include "PictureTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

using namespace norvika::pages;

namespace {

class FrameToolsTest : public picturetest::SessionTest {
protected:
    // An invoice with its note and a JPEG page and a 3-page PDF picture on it.
    void storeInvoice(int nr, const QString& notis = {}, const QString& notisPos = {})
    {
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, status, notis, notispos) VALUES (?, 'L1', 'psReceived', ?, ?)"),
             {nr, notis.isEmpty() ? QVariant() : QVariant(notis), notisPos.isEmpty() ? QVariant() : QVariant(notisPos)});
        jpegNr = insertPicture(picturetest::encoded(picturetest::scannedPage(Qt::darkGreen, 100), "JPEG"), {}, 0,
                               QStringLiteral("psReceived"), QString::number(nr), 1);
        QByteArray firstPage;
        {
            QImage first(827, 1169, QImage::Format_RGB32);
            first.fill(Qt::white);
            firstPage = picturetest::encoded(first, "PNG");
        }
        pdfNr = insertPicture(firstPage, picturetest::pdfOf(3), 3, QStringLiteral("psReceived"), QString::number(nr), 2);
    }

    QString notisOf(int nr, const char* column)
    {
        return value(QStringLiteral("SELECT %1 FROM levfakturor WHERE systemnr = ?").arg(QString::fromLatin1(column)), {nr}).toString();
    }

    QImage storedImage(int pictureNr)
    {
        QImage image;
        image.loadFromData(value(QStringLiteral("SELECT jpeg FROM bilder WHERE systemnr = ?"), {pictureNr}).toByteArray());
        return image;
    }

    void showFrame(TFrameTools& frame)
    {
        frame.resize(760, 950);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }

    int jpegNr = 0;
    int pdfNr = 0;
};

// A note shown from its columns, changed, stored through its own button, and read back at the
// same place; the card's head dataset goes into edit on every change.
TEST_F(FrameToolsTest, TheNoteIsCreatedMovedDeletedAndStored)
{
    storeInvoice(501);
    TFrameTools frame;
    data->vbnLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(501);
    data->vbnLevFaktura.Open();
    frame.Initiera(&data->vbnLevFaktura);
    EXPECT_TRUE(frame.HasDataSet());
    int synced = 0;
    frame.DataSynkEvent = [&](QObject* sender) {
        EXPECT_EQ(sender, nullptr);
        ++synced;
    };
    frame.Dialogs.EditNotis = [](QWidget*, const QString& text) -> std::optional<QString> {
        return text.isEmpty() ? QStringLiteral("Ring leverantören") : text + QStringLiteral("\r\nigen");
    };
    showFrame(frame);

    frame.LoadPictureEX(jpegNr, 0, QString(), QString(), 501);
    EXPECT_EQ(frame.NotisData.FaktSysNr, 501);
    EXPECT_TRUE(frame.NotisData.Empty);
    EXPECT_FALSE(frame.sbNoteringRadera->isEnabled());
    EXPECT_FALSE(frame.sbNoteringSpara->isEnabled());
    EXPECT_TRUE(frame.altExportAlla->isEnabled());
    EXPECT_TRUE(frame.sbPrint->isEnabled());
    EXPECT_TRUE(frame.sbDeskew->isEnabled());
    QString text;
    EXPECT_TRUE(frame.GetNotis(text).isEmpty());
    EXPECT_TRUE(text.isEmpty());

    // Create.
    frame.sbNotisClick();
    EXPECT_EQ(data->vbnLevFaktura.State(), db::DataSetState::Edit);
    data->vbnLevFaktura.Cancel();
    EXPECT_FALSE(frame.NotisData.Empty);
    EXPECT_TRUE(frame.sbNoteringRadera->isEnabled());
    EXPECT_TRUE(frame.sbNoteringSpara->isEnabled());
    QString pos = frame.GetNotis(text);
    EXPECT_EQ(text, QStringLiteral("Ring leverantören"));
    EXPECT_EQ(pos, QStringLiteral("%1;516;400;400").arg(RoundHalfEven((NotisPageSize(frame.Document.PageSize()).width() - 413) / 2.0)));

    // Hide and show.
    frame.sbNotisClick();
    EXPECT_FALSE(frame.EnView->NotisItem()->isVisible());
    frame.sbNotisClick();
    EXPECT_TRUE(frame.EnView->NotisItem()->isVisible());

    // Move and edit, then store.
    frame.Document.MoveNotis(QRect(30, 40, 250, 120));
    frame.EnViewNotisDblClick();
    frame.sbNoteringSparaClick();
    EXPECT_EQ(notisOf(501, "notis"), QStringLiteral("Ring leverantören\r\nigen"));
    EXPECT_EQ(notisOf(501, "notispos"), QStringLiteral("30;40;250;120"));
    EXPECT_EQ(synced, 1);
    EXPECT_FALSE(frame.sbNoteringSpara->isEnabled());
    EXPECT_TRUE(frame.sbNoteringRadera->isEnabled());
    // Stored twice (a second change of the same row) it is still one row with the last values.
    frame.Document.MoveNotis(QRect(35, 45, 250, 120));
    frame.sbNoteringSparaClick();
    EXPECT_EQ(notisOf(501, "notispos"), QStringLiteral("35;45;250;120"));

    // Shown again from the stored columns: the same box.
    frame.LoadPictureEX(jpegNr, 0, notisOf(501, "notis"), notisOf(501, "notispos"), 501);
    EXPECT_EQ(frame.Document.NotisBox(), QRect(35, 45, 250, 120));
    EXPECT_EQ(frame.Document.NotisState(), 1);

    // Deleted and stored: blank text and position.
    frame.sbNoteringRaderaClick();
    EXPECT_FALSE(frame.sbNoteringRadera->isEnabled());
    EXPECT_TRUE(frame.sbNoteringSpara->isEnabled());
    frame.sbNoteringSparaClick();
    EXPECT_TRUE(notisOf(501, "notis").isEmpty());
    EXPECT_TRUE(notisOf(501, "notispos").isEmpty());
    EXPECT_EQ(synced, 3);
    data->vbnLevFaktura.Close();
}

// An invoice not stored yet: nothing to print or export, and the note waits for the invoice's
// own save.
TEST_F(FrameToolsTest, AnUnsavedInvoiceKeepsItsNoteForItsOwnSave)
{
    storeInvoice(502);
    TFrameTools frame;
    frame.Initiera(nullptr);
    frame.Dialogs.EditNotis = [](QWidget*, const QString&) -> std::optional<QString> { return QStringLiteral("Ny"); };
    frame.LoadPictureEX(jpegNr, 0, QString(), QString(), -7);
    EXPECT_FALSE(frame.altExportAlla->isEnabled());
    EXPECT_FALSE(frame.atExportAktuell->isEnabled());
    EXPECT_FALSE(frame.sbPrint->isEnabled());
    EXPECT_FALSE(frame.sbExport->isEnabled());
    frame.sbNotisClick();
    frame.sbNoteringSparaClick();  // no row -7: nothing written
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE notis IS NOT NULL")), 0);
    EXPECT_TRUE(frame.sbNoteringSpara->isEnabled());
    QString text;
    const QString pos = frame.GetNotis(text);
    EXPECT_EQ(text, QStringLiteral("Ny"));
    EXPECT_LE(pos.size(), 16);
    EXPECT_FALSE(pos.isEmpty());

    // A load with -1 keeps the invoice number and shows no note.
    frame.ReLoadPicture(jpegNr);
    EXPECT_EQ(frame.NotisData.FaktSysNr, -7);
    EXPECT_FALSE(frame.Document.HasNotis());
}

// A turn stores the page at its full size, also with a note on it; a rendered PDF page is never
// stored; a crooked page is straightened.
TEST_F(FrameToolsTest, ImageEditsAreStoredAtFullSize)
{
    storeInvoice(503, QStringLiteral("Notis"), QStringLiteral("0;0"));
    TFrameTools frame;
    frame.Initiera(nullptr);
    showFrame(frame);
    const QSize before = storedImage(jpegNr).size();
    frame.LoadPictureEX(jpegNr, 0, QStringLiteral("Notis"), QStringLiteral("0;0"), 503);
    EXPECT_EQ(frame.Document.ImageView().Image().size(), before);
    EXPECT_FALSE(frame.sbSpara->isVisible());
    frame.sbTurnClick();
    EXPECT_TRUE(frame.sbSpara->isVisible());
    EXPECT_TRUE(frame.sbAvbryt->isVisible());
    EXPECT_FALSE(frame.sbClose->isEnabled());
    frame.sbSparaClick();
    EXPECT_FALSE(frame.sbSpara->isVisible());
    EXPECT_TRUE(frame.sbClose->isEnabled());
    EXPECT_EQ(storedImage(jpegNr).size(), before.transposed());

    // Turned and discarded: the stored page comes back.
    frame.sbTurnClick();
    frame.sbAvbrytClick();
    EXPECT_EQ(frame.Document.ImageView().Image().size(), before.transposed());
    EXPECT_FALSE(frame.sbSpara->isVisible());

    // A rendered PDF page: no deskew, and a turn is only for looking.
    frame.LoadPictureEX(pdfNr, 2, QString(), QString(), 503);
    EXPECT_TRUE(frame.Document.IsPdfPage());
    EXPECT_FALSE(frame.sbDeskew->isEnabled());
    frame.sbTurnClick();
    EXPECT_FALSE(frame.sbSpara->isVisible());
    EXPECT_FALSE(frame.sbAvbryt->isVisible());
}

TEST_F(FrameToolsTest, PropertiesFullScreenPrintAndExport)
{
    storeInvoice(504);
    TFrameTools frame;
    frame.Initiera(nullptr);
    showFrame(frame);
    frame.LoadPictureEX(jpegNr, 0, QString(), QString(), 504);

    QString size;
    QString file;
    frame.Dialogs.Exec = [&](QDialog& dialog) {
        if (auto* properties = qobject_cast<TImagePropertiesForm*>(&dialog)) {
            size = properties->lSize->text();
            file = properties->lFileSize->text();
            EXPECT_EQ(properties->lSystem->text(), QStringLiteral("(%1)").arg(jpegNr));
        }
        return int(QDialog::Accepted);
    };
    frame.EgenskaperClick();
    const QImage page = frame.Document.ImageView().Image();
    EXPECT_EQ(size, QStringLiteral("%1 x %2 bildpunkter").arg(page.width()).arg(page.height()));
    EXPECT_TRUE(file.startsWith(QStringLiteral("%1 KB (Fil)").arg(frame.ImageProperty.Size / 1024))) << file.toStdString();

    // Full screen: the window has the page, its number and its close button, no note group.
    bool shown = false;
    frame.Dialogs.Exec = [&](QDialog& dialog) {
        auto* bild = qobject_cast<TBildForm*>(&dialog);
        EXPECT_NE(bild, nullptr);
        if (bild) {
            shown = true;
            EXPECT_EQ(bild->FrameTools1->SystemNrBild, jpegNr);
            EXPECT_EQ(bild->FrameTools1->Document.ImageView().Image().size(), page.size());
            EXPECT_TRUE(bild->FrameTools1->sbClose->isVisibleTo(bild));
            EXPECT_FALSE(bild->FrameTools1->gbNotering->isVisibleTo(bild));
        }
        return int(QDialog::Accepted);
    };
    frame.sbFullScreenClick();
    EXPECT_TRUE(shown);

    // "Aktuell": the picture on A4 with 1 mm margins.
    QTemporaryDir dir;
    const QString printed = dir.filePath(QStringLiteral("bild.pdf"));
    QString caption;
    frame.Dialogs.Preview = [&](QPrinter& printer, const QString& title, const std::function<void(QPrinter&)>& paint) {
        caption = title;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        paint(printer);
        return true;
    };
    frame.bbSkrivAktuellClick();
    EXPECT_EQ(caption, QStringLiteral("Skriv ut bild"));
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(printed);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 1);
    EXPECT_NEAR(doc->page(0)->pageSizeF().width(), 595.3, 1.0);
    EXPECT_EQ(doc->info(QStringLiteral("Title")), QStringLiteral("VEBRO Norvika faktura %1").arg(jpegNr));

    // Export of the shown picture; a folder that cannot be written is a clear message.
    const QString exported = dir.filePath(QStringLiteral("sida.tif"));
    frame.Dialogs.SaveFileName = [&](QWidget*, const QString& title, const QString& filter) {
        EXPECT_EQ(title, QStringLiteral("Exportera fakturabilden"));
        EXPECT_TRUE(filter.startsWith(QStringLiteral("JPEG Bitmap (JPG) (*.jpg);;CompuServe Bitmap (GIF) (*.gif)")));
        return exported;
    };
    frame.atExportAktuellExecute();
    EXPECT_TRUE(QFileInfo(exported).size() > 100);
    frame.Dialogs.SaveFileName = [&](QWidget*, const QString&, const QString&) { return printed + QStringLiteral("/sida.png"); };
    EXPECT_THROW(frame.atExportAktuellExecute(), shared::EmyException);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// "Exportera" → "A&ktuell..." offers the user's documents folder, not the folder the program was
// started from.
TEST_F(FrameToolsTest, TheExportDialogOpensInTheUsersDocuments)
{
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldCurrent = QDir::currentPath();
    qputenv("HOME", home.path().toUtf8());
    QDir::setCurrent(elsewhere.path());
    struct Restore {
        QByteArray home;
        QString current;
        ~Restore()
        {
            qputenv("HOME", home);
            QDir::setCurrent(current);
        }
    } restore{oldHome, oldCurrent};

    TFrameTools frame;
    QString offered;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        offered = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_TRUE(frame.Dialogs.SaveFileName(&frame, QStringLiteral("Exportera fakturabilden"), ExportFilter()).isEmpty());
    EXPECT_EQ(QDir(offered), QDir(home.filePath(QStringLiteral("Documents"))));
}

// In a narrow page area the toolbar runs on in more rows: every button, the note group's too,
// stays inside the frame instead of widening the window.
TEST_F(FrameToolsTest, TheToolbarWrapsInANarrowPageArea)
{
    TFrameTools frame;
    frame.Initiera(nullptr);
    const int wide = frame.sizeHint().width();
    frame.resize(280, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QApplication::processEvents();
    EXPECT_LE(frame.minimumSizeHint().width(), 280) << "one row of " << wide << " pixels needs no wider window";
    for (QToolButton* b : {frame.sbMagnyfy, frame.sbFullScreen, frame.spbPreviewWhole, frame.sbTurn, frame.sbPrint, frame.sbExport,
                           frame.sbNotis, frame.sbNoteringRadera, frame.sbNoteringSpara}) {
        const QRect inFrame(b->mapTo(&frame, QPoint(0, 0)), b->size());
        EXPECT_TRUE(frame.rect().contains(inFrame)) << b->objectName().toStdString();
    }
    EXPECT_GT(frame.sbNotis->mapTo(&frame, QPoint(0, 0)).y(), frame.sbMagnyfy->mapTo(&frame, QPoint(0, 0)).y()) << "on a later row";
}

TEST_F(FrameToolsTest, BadPicturesAndPositions)
{
    storeInvoice(505);
    const int broken = insertPicture(QByteArray(400, 'x'), {}, 0, QStringLiteral("psReceived"), QStringLiteral("505"), 3);
    TFrameTools frame;
    frame.Initiera(nullptr);
    EXPECT_THROW(frame.LoadPictureEX(broken, 0, QString(), QString(), 505), shared::EmyException);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(frame.Document.ImageView().IsEmpty());

    // An empty blob: nothing shown, no failure.
    const int empty = insertPicture(QByteArray(), {}, 0, QStringLiteral("psReceived"), QStringLiteral("505"), 4);
    frame.LoadPictureEX(empty, 0, QString(), QString(), 505);
    EXPECT_EQ(frame.ImageProperty.Size, -1);
    EXPECT_TRUE(frame.Document.ImageView().IsEmpty());

    // A position of garbage takes the defaults.
    frame.LoadPictureEX(jpegNr, 0, QStringLiteral("Text"), QStringLiteral("åäö;;--;x;9999999999999"), 505);
    const QSize notisPage = NotisPageSize(frame.Document.PageSize());
    EXPECT_EQ(frame.Document.NotisBox(), NotisRect(QStringLiteral("0;0"), notisPage));
}

// One session through the widgets: page through an invoice, create, move and store a note, find
// it in place after a new load, turn and store the JPEG page, print all pages, full screen.
TEST_F(FrameToolsTest, EndToEnd)
{
    storeInvoice(506);
    TFrameTools frame;
    data->vbnLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(506);
    data->vbnLevFaktura.Open();
    frame.Initiera(&data->vbnLevFaktura);
    frame.Dialogs.EditNotis = [](QWidget*, const QString&) -> std::optional<QString> { return QStringLiteral("Attestera före fredag"); };
    showFrame(frame);

    // Page through: the JPEG page, then the PDF's three pages.
    frame.LoadPictureEX(jpegNr, 0, QString(), QString(), 506);
    EXPECT_FALSE(frame.Document.IsPdfPage());
    for (int page = 1; page <= 3; ++page) {
        frame.LoadPictureEX(pdfNr, page, QString(), QString(), 506);
        EXPECT_TRUE(frame.Document.IsPdfPage());
        EXPECT_FALSE(frame.Document.ImageView().IsEmpty());
    }
    frame.LoadPictureEX(jpegNr, 0, QString(), QString(), 506);

    // Create the note with its button and drag it with the mouse.
    QTest::mouseClick(frame.sbNotis, Qt::LeftButton);
    QCoreApplication::processEvents();
    const QRect before = frame.EnView->NotisOnScreen();
    ASSERT_FALSE(before.isEmpty());
    QWidget* viewport = frame.EnView->viewport();
    const QPoint grab = before.topLeft() + QPoint(30, 30);
    QTest::mousePress(viewport, Qt::LeftButton, {}, grab);
    QTest::mouseMove(viewport, grab + QPoint(-40, -60));
    QTest::mouseMove(viewport, grab + QPoint(-80, -120));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, grab + QPoint(-80, -120));
    QCoreApplication::processEvents();
    const QRect moved = frame.EnView->NotisOnScreen();
    EXPECT_NEAR(moved.left(), before.left() - 80, 2);
    EXPECT_NEAR(moved.top(), before.top() - 120, 2);
    EXPECT_TRUE(frame.sbNoteringSpara->isEnabled());
    EXPECT_EQ(data->vbnLevFaktura.State(), db::DataSetState::Edit);
    data->vbnLevFaktura.Cancel();
    QTest::mouseClick(frame.sbNoteringSpara, Qt::LeftButton);
    const QString storedPos = notisOf(506, "notispos");
    EXPECT_FALSE(storedPos.isEmpty());

    // Another page and back, from the stored columns: in place.
    frame.LoadPictureEX(pdfNr, 2, notisOf(506, "notis"), storedPos, 506);
    frame.LoadPictureEX(jpegNr, 0, notisOf(506, "notis"), storedPos, 506);
    QCoreApplication::processEvents();
    const QRect again = frame.EnView->NotisOnScreen();
    EXPECT_NEAR(again.left(), moved.left(), 1);
    EXPECT_NEAR(again.top(), moved.top(), 1);
    EXPECT_NEAR(again.width(), moved.width(), 1);

    // Turn and store the JPEG page.
    const QSize size = frame.Document.ImageView().Image().size();
    QTest::mouseClick(frame.sbTurn, Qt::LeftButton);
    ASSERT_TRUE(frame.sbSpara->isVisible());
    QTest::mouseClick(frame.sbSpara, Qt::LeftButton);
    EXPECT_EQ(storedImage(jpegNr).size(), size.transposed());

    // Print all pages of the invoice on a printer writing a PDF file: the JPEG page and three.
    QTemporaryDir dir;
    const QString printed = dir.filePath(QStringLiteral("faktura.pdf"));
    data->ChoosePrinter = [&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        return true;
    };
    frame.bbSkrivAlla->trigger();
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(printed);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->numPages(), 4);

    // Full screen and back: the frame shows the picture again.
    bool wasFullScreen = false;
    frame.Dialogs.Exec = [&](QDialog& dialog) {
        wasFullScreen = dialog.isWindow() && dialog.windowTitle() == QStringLiteral("Bild");
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        return dialog.result();
    };
    QTest::mouseClick(frame.sbFullScreen, Qt::LeftButton);
    EXPECT_TRUE(wasFullScreen);
    EXPECT_EQ(frame.Document.ImageView().Image().size(), size.transposed());
    data->vbnLevFaktura.Close();
}

} // namespace
