// The viewer windows without a database: the PDF window, the full-screen window's keys, the XML
// window, the note dialog and the page view's zoom and note drawing.

#include "BildF.h"
#include "MemoF.h"
#include "PageView.h"
#include "PdfDokumentF.h"
#include "ToolfsFrame.h"
#include "VisaXMLF.h"
#include "vbFunc.h"

#include "PictureTestSupport.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>

#include "HostileXml.h"
#include <QTreeView>
#include <QTest>
#include <QToolButton>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

using namespace norvika::pages;

namespace {

// ASSERT_TRUE returns from the function it stands in, so this helper has to be void. A failed open
// marks the test as failed, but the calling test runs on without the file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(PdfDokumentFormTest, NavigationFollowsThePages)
{
    TPdfDokumentForm one;
    one.LoadPdf(picturetest::pdfOf(1));
    EXPECT_EQ(one.lSidor->text(), QStringLiteral("av 1"));
    EXPECT_EQ(one.AntalSidor, 1);
    // A single page has nothing before or after it, so all four navigation actions must be off.
    for (QAction* a : {one.aFirst, one.aPrior, one.aNext, one.aLast})
        EXPECT_FALSE(a->isEnabled());

    TPdfDokumentForm three;
    // The window gets its size and is shown before the load, so that the fit further down is
    // measured against a laid-out viewport.
    three.resize(800, 900);
    three.show();
    three.LoadPdf(picturetest::pdfOf(3));
    EXPECT_EQ(three.lSidor->text(), QStringLiteral("av 3"));
    EXPECT_EQ(three.eSida->maximum(), 3);
    EXPECT_FALSE(three.aFirst->isEnabled());
    EXPECT_TRUE(three.aNext->isEnabled());
    // The page box and the document must move together. Last goes to 3 and turns Next off and
    // Prior on, Prior goes to 2, and First goes back to 1.
    three.aLast->trigger();
    EXPECT_EQ(three.eSida->value(), 3);
    EXPECT_EQ(three.Document.CurrentPdfPage(), 3);
    EXPECT_FALSE(three.aNext->isEnabled());
    EXPECT_TRUE(three.aPrior->isEnabled());
    three.aPrior->trigger();
    EXPECT_EQ(three.Document.CurrentPdfPage(), 2);
    three.aFirst->trigger();
    EXPECT_EQ(three.Document.CurrentPdfPage(), 1);

    // Whole page fits the view; again after a resize.
    const auto fits = [&] {
        // The page's rectangle is mapped from scene to viewport coordinates, so zoom and scrolling
        // are already included in the size compared below.
        const QRect page = three.enSida->mapFromScene(three.enSida->PageItem()->boundingRect()).boundingRect();
        const QSize area = three.enSida->viewport()->size();
        // The page may exceed the viewport by one pixel of rounding, and must come within two
        // pixels of it in at least one direction. The second half makes a page that is shown too
        // small fail as well.
        return page.width() <= area.width() + 1 && page.height() <= area.height() + 1
               && (qAbs(page.width() - area.width()) <= 2 || qAbs(page.height() - area.height()) <= 2);
    };
    EXPECT_TRUE(fits());
    // The new shape is wide and low, so the height now limits the page. The pending events have to
    // run before measuring, otherwise the old layout could still be in place.
    three.resize(1000, 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fits());
    // 100 % shows the page at the PDF resolution's pixels.
    three.spbPreview100Percent->click();
    EXPECT_NEAR(three.enSida->Zoom(), 1.0, 1e-9);
}

TEST(PdfDokumentFormTest, ALetterPdfIsShownOnA4ButExportedAndPrintedAsGiven)
{
    QTemporaryDir dir;
    const QByteArray letter = picturetest::pdfOf(3, QStringLiteral("Letter"), QPageSize::Letter);
    const QString source = dir.filePath(QStringLiteral("letter.pdf"));
    writeFile(source, letter);

    TPdfDokumentForm form;
    form.LoadPdfFile(source);
    const QSize page = form.Document.PageSize();
    // A4 gives about 1.414 and Letter about 1.294, so a tolerance of 0.01 tells them apart.
    EXPECT_NEAR(double(page.height()) / page.width(), 297.0 / 210.0, 0.01);  // A4, not Letter's 11/8.5
    // The form keeps the bytes exactly as loaded, apart from the A4 page it shows. The export
    // below is compared with the same bytes.
    EXPECT_EQ(form.Stream, letter);

    const QString copy = dir.filePath(QStringLiteral("kopia.pdf"));
    // The dialogs are replaceable callbacks. This one answers with a path at once, so the export
    // runs without a window waiting for a user.
    form.Dialogs.SaveFileName = [&](QWidget*) { return copy; };
    form.sbExportClick();
    QFile exported(copy);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), letter);

    // Pages 2-3 printed on a printer writing a PDF file: two pages, Letter as given.
    const QString printed = dir.filePath(QStringLiteral("utskrift.pdf"));
    // The callback gets the page range by reference, preset to the whole document, 1 to 3. It
    // narrows the range to 2 to 3, sends the output to a file, and returns true as a user pressing
    // Print would.
    form.Dialogs.Print = [&](QPrinter& printer, int& from, int& to) {
        EXPECT_EQ(from, 1);
        EXPECT_EQ(to, 3);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        printer.setPageSize(QPageSize(QPageSize::Letter));
        from = 2;
        to = 3;
        return true;
    };
    form.sbPrintClick();
    // The printed file is read back with Poppler. Pages 2 to 3 make 3 - 2 + 1 = 2 pages, and a
    // null document must stop the test before it is used.
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(printed);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->numPages(), 2);
    EXPECT_EQ(doc->info(QStringLiteral("Title")), QStringLiteral("VEBRO Norvika"));
}

TEST(PdfDokumentFormTest, ADamagedOrLockedPdfIsTheWrappersException)
{
    TPdfDokumentForm form;
    // The bytes begin like a PDF but hold no document. After the exception the form must be empty,
    // with no pages and no stored bytes, and any cursor pushed during the load must be popped
    // again.
    EXPECT_THROW(form.LoadPdf(QByteArray("%PDF-1.4\ninte en pdf\n")), shared::EmyException);
    EXPECT_EQ(form.AntalSidor, 0);
    EXPECT_TRUE(form.Stream.isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_THROW(form.LoadPdfFile(QStringLiteral("/finns/inte.pdf")), shared::EmyException);

    // The locked file is made with the qpdf tool. Where that is not installed the test ends here,
    // with the checks above still counting.
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        return;
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("öppen.pdf"));
    const QString locked = dir.filePath(QStringLiteral("låst.pdf"));
    writeFile(plain, picturetest::pdfOf(2));
    // The arguments are the user password, the owner password and the key length, closed by "--",
    // then the input and output files. Exit code 0 means the locked copy was written.
    ASSERT_EQ(QProcess::execute(qpdf, {QStringLiteral("--encrypt"), QStringLiteral("hemligt"), QStringLiteral("ägare"),
                                       QStringLiteral("256"), QStringLiteral("--"), plain, locked}),
              0);
    // Opening this file needs the user password, which LoadPdfFile is not given, so it must throw
    // like a damaged file and leave no pages.
    EXPECT_THROW(form.LoadPdfFile(locked), shared::EmyException);
    EXPECT_EQ(form.AntalSidor, 0);
}

// The full-screen window closes on F5 (OK) and Esc (Cancel) only while no edit is unsaved.
TEST(BildFormTest, KeysAreIgnoredDuringAnUnsavedEdit)
{
    TBildForm form;
    // The picture is put straight into the document, without a system number, so the later save
    // has nothing to store in a database.
    form.FrameTools1->Document.ImageView().SetImage(picturetest::scannedPage(Qt::darkGreen, 40));
    form.FrameTools1->sbClose->show();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Turning the page counts as an unsaved edit: closing is disabled and the save button appears.
    // isVisibleTo asks about the button relative to the form, whatever the state of the form
    // itself.
    form.FrameTools1->sbTurnClick();
    EXPECT_FALSE(form.FrameTools1->sbClose->isEnabled());
    EXPECT_TRUE(form.FrameTools1->sbSpara->isVisibleTo(&form));
    // The keys go to the page view and not to the form, because a child widget has the focus while
    // a page is edited. The form must still be open after both of them.
    QTest::keyClick(form.FrameTools1->EnView, Qt::Key_F5);
    QTest::keyClick(form.FrameTools1->EnView, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());

    // Stored (a picture without a number stores nothing), the keys work again.
    form.FrameTools1->sbSparaClick();
    EXPECT_TRUE(form.FrameTools1->sbClose->isEnabled());
    // Shift+F5 is not F5: the form must stay open, even though nothing is unsaved any more.
    QTest::keyClick(form.FrameTools1->EnView, Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(form.FrameTools1->EnView, Qt::Key_F5);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);

    // The form is shown a second time to test the other way out. The result must change from
    // Accepted to Rejected and not keep its earlier value.
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST(VisaXMLFormTest, GoodBrokenAndExternalEntityFiles)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("faktura.xml"));
    writeFile(good, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Faktura><Belopp valuta=\"SEK\">1 234,50</Belopp></Faktura>").toUtf8());
    const QString broken = dir.filePath(QStringLiteral("trasig.xml"));
    writeFile(broken, QByteArray("<Faktura>\n<Belopp>\n</Faktura>\n"));
    const QString secret = dir.filePath(QStringLiteral("hemlig.txt"));
    writeFile(secret, QByteArray("HEMLIGT"));
    const QString external = dir.filePath(QStringLiteral("extern.xml"));
    // The entity x points at the text file written above. If a parser resolved it, the word in
    // that file would turn up in the viewer.
    writeFile(external, QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x SYSTEM \"file://%1\">]>\n<a>&x;</a>\n").arg(secret).toUtf8());

    TVisaXMLForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("XML-fil"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.size(), QSize(652, 559));
    EXPECT_NEAR(form.bOk->geometry().center().x(), form.pBotten->width() / 2.0, 1.0);
    form.resize(900, 559);
    QCoreApplication::processEvents();
    // After widening, the button must sit exactly at half the space left over, rounded to a whole
    // pixel, so it is centred anew and not left where it was.
    EXPECT_EQ(form.bOk->x(), qRound((form.pBotten->width() - form.bOk->width()) / 2.0));

    form.Navigate(good);
    EXPECT_FALSE(form.lFel->isVisibleTo(&form));
    EXPECT_EQ(form.wbXML->currentWidget(), static_cast<QWidget*>(form.tvStruktur));
    // The tree's top row is the root element Faktura, and its first child row is Belopp.
    EXPECT_EQ(form.Document.Tree().item(0)->child(0)->text(), QStringLiteral("Belopp"));
    EXPECT_TRUE(form.mText->toPlainText().contains(QStringLiteral("valuta=\"SEK\"")));

    // The same form is used again, so Navigate has to replace what the previous file left: the
    // error label appears and the text tab takes over from the tree.
    form.Navigate(broken);
    EXPECT_TRUE(form.lFel->isVisibleTo(&form));
    EXPECT_TRUE(form.lFel->text().startsWith(QStringLiteral("Filen är inte korrekt XML: rad 3"))) << form.lFel->text().toStdString();
    EXPECT_EQ(form.wbXML->currentWidget(), static_cast<QWidget*>(form.mText));
    EXPECT_EQ(form.mText->toPlainText(), QStringLiteral("<Faktura>\n<Belopp>\n</Faktura>\n"));

    form.Navigate(external);
    // The declaration must be visible, which proves that the file's text was loaded. Without this
    // check the next one would also pass on an empty text box.
    EXPECT_TRUE(form.mText->toPlainText().contains(QStringLiteral("<!ENTITY x SYSTEM")));
    EXPECT_FALSE(form.mText->toPlainText().contains(QStringLiteral("HEMLIGT")));
}

TEST(VisaXMLFormTest, AFileThatCouldBlowUpIsShownAsTextWithTheReason)
{
    QTemporaryDir dir;
    const QString bomb = dir.filePath(QStringLiteral("tolkad.xml"));
    writeFile(bomb, hostilexml::entityExpansion());
    TVisaXMLForm form;
    form.Navigate(bomb);
    EXPECT_TRUE(form.lFel->isVisibleTo(&form));
    EXPECT_TRUE(form.lFel->text().startsWith(QStringLiteral("Filen %1 läses inte:").arg(bomb))) << form.lFel->text().toStdString();
    EXPECT_EQ(form.wbXML->currentWidget(), static_cast<QWidget*>(form.mText));
    // A refused file leaves no rows in the tree. The text tab is then the one place where its
    // content is shown.
    EXPECT_EQ(form.Document.Tree().rowCount(), 0);
    EXPECT_EQ(form.mText->toPlainText().size(), QString::fromUtf8(hostilexml::entityExpansion()).size()) << "the file as it is, unexpanded";
}

TEST(MemoFormTest, TheNoteHoldsAtMost1024StoredCharacters)
{
    TMemoForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Notis"));
    // The editor holds a line break as one character, while the stored text uses CR LF. Text()
    // must turn it back, so that opening and closing a note does not change it.
    form.SetText(QStringLiteral("Rad 1\r\nRad 2"));
    EXPECT_EQ(form.mNotis->toPlainText(), QStringLiteral("Rad 1\nRad 2"));
    EXPECT_EQ(form.Text(), QStringLiteral("Rad 1\r\nRad 2"));
    // The editor holds 600 + 1 + 600 = 1201 characters, which become 1202 with CR LF. The cut
    // comes after that conversion: with a limit of 1024, all the a's, the two break characters and
    // 422 b's remain.
    form.mNotis->setPlainText(QString(600, QLatin1Char('a')) + QStringLiteral("\n") + QString(600, QLatin1Char('b')));
    EXPECT_EQ(form.Text().size(), TMemoForm::kMaxLength);
    EXPECT_TRUE(form.Text().startsWith(QString(600, QLatin1Char('a')) + QStringLiteral("\r\nbbb")));
}

// The note is drawn where its numbers say on the page as shown, at every zoom; the wheel zooms
// in 15 % steps.
TEST(PageViewTest, TheNoteIsMappedOntoThePageAsShown)
{
    // The document is declared before the view that points to it, so it is destroyed after the
    // view.
    TPageDocument doc;
    TPageView view;
    view.resize(500, 700);
    view.SetDocument(&doc);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    doc.ImageView().SetImage(picturetest::scannedPage(Qt::white, 200));  // 1654 x 2339
    // The text holds left, top and width in note units, followed by a fourth number that the loop
    // below does not check. A page is 1100 note units high.
    doc.AddNotis(QStringLiteral("Notis"), QStringLiteral("100;200;300;150"));
    ASSERT_TRUE(view.NotisItem()->isVisible());
    for (const double zoom : {0.25, 0.5, 1.0}) {
        SCOPED_TRACE(zoom);
        view.SetZoom(zoom);
        // With the page's corner scrolled to the view's corner, the position on screen is just the
        // note's position times the scale.
        view.ScrollTopLeft();
        // At zoom 0.5 the factor is about 1.063, so the note's left edge is expected near 106, its
        // top near 213 and its width near 319. The width gets a wider tolerance because both of
        // its edges are rounded.
        const double f = zoom * 2339.0 / 1100.0;  // view pixels per note pixel
        const QRect box = view.NotisOnScreen();
        EXPECT_NEAR(box.left(), 100 * f, 1.5);
        EXPECT_NEAR(box.top(), 200 * f, 1.5);
        EXPECT_NEAR(box.width(), 300 * f, 2.5);
    }
    // The page itself keeps its pixels.
    EXPECT_EQ(doc.ImageView().Image().size(), QSize(1654, 2339));

    view.SetZoom(0.5);
    const QPoint centre = view.viewport()->rect().center();
    // An angle delta of 120 is one notch of an ordinary wheel. The event goes to the viewport,
    // where a scroll area receives its wheel events, and one notch takes the zoom from 0.5 to
    // 0.575 and the mode to Free.
    QWheelEvent up(centre, view.viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &up);
    EXPECT_NEAR(view.Zoom(), 0.5 * 1.15, 1e-6);
    EXPECT_EQ(doc.ZoomMode(), TZoomMode::Free);

    // The magnifier: on at (700, 1000) kept on the page, off again.
    view.AddMagnifier();
    EXPECT_EQ(view.LayerCount(), 2);
    // The page is about 777.9 units wide, so a box 300 wide can start at 477.9 at most, not at
    // 700. In height, 1100 - 200 = 900 replaces 1000 in the same way.
    const double pageWidth = 1654 * 1100.0 / 2339;  // narrower than 1000: moved in from the right
    EXPECT_EQ(view.Magnifier()->Box(), QRectF(pageWidth - 300, 900, 300, 200));
    view.RemoveMagnifier();
    EXPECT_EQ(view.LayerCount(), 1);
}

// What the page leaves free is the window's background at every zoom, also where the page's
// edges fall between whole window pixels: no pixel is left undrawn or drawn another colour.
TEST(PageViewTest, TheWindowAroundThePageIsItsBackgroundAtEveryZoom)
{
    TPageDocument doc;
    TPageView view;
    view.resize(640, 560);
    view.SetDocument(&doc);
    // Red is high, and green and blue are equal and low. A blend with white or a darkening of this
    // colour keeps green equal to blue and not above red, which is what the pixel check relies on.
    const QColor background(200, 40, 40);
    view.SetBackgroundColour(background);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QImage white(1654, 2339, QImage::Format_RGB32);
    white.fill(Qt::white);
    doc.ImageView().SetImage(white);
    // These factors put page edges between pixels: at 0.2137 the page is 353.46 pixels wide. At
    // 0.3333 it is already higher than the window, and at 0.41 wider too.
    for (const double zoom : {0.13, 0.2137, 0.3333, 0.41}) {
        SCOPED_TRACE(zoom);
        view.SetZoom(zoom);
        const QImage shown = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect page;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                // An edge pixel half covered by paper is about (228, 148, 148) and passes, as does
                // a slightly shaded (170, 34, 34). A black, undrawn pixel fails on its red value.
                const QRgb p = shown.pixel(x, y);
                // Background, paper, an edge pixel between the two, or the background under
                // the page's soft shadow.
                const bool between = qRed(p) >= 160 && qGreen(p) >= 30 && qGreen(p) == qBlue(p) && qRed(p) >= qGreen(p);
                ASSERT_TRUE(between) << x << "," << y << " is " << std::hex << p;
                // Pure white can only be paper here, so uniting these pixels gives the rectangle
                // of the whole page pixels, without the blended edges.
                if (p == qRgb(255, 255, 255))
                    page |= QRect(x, y, 1, 1);
            }
        }
        ASSERT_FALSE(page.isEmpty());
        // Around the page's whole pixels (beyond its shadow on the right and below), the background.
        const QPoint outside[] = {{page.left() - 2, page.center().y()}, {page.center().x(), page.top() - 2},
                                  {page.right() + 9, page.center().y()}, {page.center().x(), page.bottom() + 9}};
        // Points outside the window are left out, since a page larger than the window has no
        // margin on that side to look at.
        for (const QPoint& at : outside)
            if (shown.rect().contains(at))
                EXPECT_EQ(shown.pixel(at), background.rgb()) << at.x() << "," << at.y();
    }
}

} // namespace
