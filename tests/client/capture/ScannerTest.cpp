/*
 * Drives scan::Scanner against SANE's test backend, from listing devices and setting options to
 * whole scans with their pages and final status. The fixture gives SANE its private configuration
 * before any test body runs, and openTestDevice() puts two options back to known values, since a
 * value set in one test is still there in the next. Scanned pages arrive through a callback that
 * gathers them in a list, which is then compared with the returned outcome. The last test needs no
 * scanner: it turns a drawn page and measures the skew before and after straightening.
 */
#include "SaneTestDevice.h"
#include "ScannedPages.h"
#include "PdfEngineAccess.h"
#include "scan/SaneApi.h"
#include "scan/Scanner.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using scan::ScanOutcome;
using scan::ScanRequest;
using scan::Scanner;

namespace {

// SANE's test backend reads in a thread of its own and, when a scan stops early, ends it with
// pthread_cancel. Under AddressSanitizer that thread can die holding the sanitizer's allocator
// lock, and the test process then hangs at its next allocation. A scan that stops early is
// therefore run only in builds without the sanitizer.
bool ScanStopsEarlyHangsHere()
{
#if defined(__SANITIZE_ADDRESS__)
    // The compiler sets this macro under -fsanitize=address, so the answer is fixed when the tests
    // are built.
    return true;
#else
    return false;
#endif
}

class ScannerTest : public ::testing::Test {
protected:
    // Runs once for ScannerTest and again for the derived AcquisitionTest; the second call does
    // nothing, because the helper does its work in the initialiser of a static.
    static void SetUpTestSuite() { norvika::test::useSaneTestBackend(); }
    // The test backend keeps its option values from one opening to the next in a process.
    static std::unique_ptr<Scanner> openTestDevice()
    {
        auto scanner = std::make_unique<Scanner>(QStringLiteral("test"));
        // A test that ended with a simulated jam leaves that value behind, and the next scan would
        // fail on it.
        scanner->setValue(QStringLiteral("read-return-value"), QStringLiteral("Default"));
        scanner->setValue(QStringLiteral("source"), QStringLiteral("Flatbed"));
        return scanner;
    }
};

// Expected errors are worded by SANE itself, so the tests don't depend on its exact texts.
QString statusText(SANE_Status status)
{
    return QString::fromUtf8(scan::saneApi().strstatus(status));
}

TEST_F(ScannerTest, ListsTheTestBackendsDevices)
{
    const QList<scan::ScanDevice> devices = scan::listDevices();
    // Must stop the test here: first() on an empty list is undefined.
    ASSERT_GE(devices.size(), 1);
    EXPECT_TRUE(devices.first().Name.startsWith(QLatin1String("test")));
    EXPECT_TRUE(devices.first().displayName().contains(devices.first().Name));
    EXPECT_THROW(Scanner(QStringLiteral("zzz")), scan::ScanError);
}

TEST_F(ScannerTest, OptionsByName)
{
    auto device = openTestDevice();
    Scanner& scanner = *device;
    EXPECT_TRUE(scanner.hasOption(QStringLiteral("mode")));
    EXPECT_FALSE(scanner.hasOption(QStringLiteral("zzz")));
    EXPECT_THROW(scanner.value(QStringLiteral("zzz")), scan::ScanError);
    scanner.setValue(QStringLiteral("mode"), QStringLiteral("Color"));
    EXPECT_EQ(scanner.value(QStringLiteral("mode")).toString(), QStringLiteral("Color"));
    // The test device's resolution is a fixed-point number: an integer is set through it.
    scanner.setValue(QStringLiteral("resolution"), 150);
    // SANE's fixed-point numbers have 16 fraction bits: 150 is held as 9830400 and comes back
    // exactly.
    EXPECT_DOUBLE_EQ(scanner.value(QStringLiteral("resolution")).toDouble(), 150.0);
    EXPECT_THROW(scanner.setValue(QStringLiteral("mode"), QStringLiteral("Infrarött")), scan::ScanError);
    const scan::ScanOption source = scanner.option(QStringLiteral("source"));
    EXPECT_EQ(source.Choices, (QStringList{QStringLiteral("Flatbed"), QStringLiteral("Automatic Document Feeder")}));
    EXPECT_EQ(scanner.feederSource(false), QStringLiteral("Automatic Document Feeder"));
    // With true neither of the two sources fits, and that is told by an empty string, not by an
    // exception.
    EXPECT_EQ(scanner.feederSource(true), QString());
}

TEST_F(ScannerTest, A4FrameIsClampedToTheDevicesArea)
{
    auto device = openTestDevice();
    Scanner& scanner = *device;
    // The return value is the frame in force, not the one asked for: 210 x 297 mm is cut to the
    // device's 200 x 200 with the corner left at 0, 0.
    const QRectF frame = scanner.setFrameMm(QRectF(0, 0, 210, 297));
    EXPECT_NEAR(frame.left(), 0, 0.01);
    EXPECT_NEAR(frame.top(), 0, 0.01);
    EXPECT_NEAR(frame.width(), 200, 0.01);
    EXPECT_NEAR(frame.height(), 200, 0.01);
}

// One scan: the first fields are what is asked for, pages and failure what must come out.
struct AcquisitionCase {
    const char* name;
    bool feeder;
    int resolution;
    const char* readReturnValue;
    int pages;
    SANE_Status failure;  // SANE_STATUS_GOOD: none
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const AcquisitionCase& c, std::ostream* os)
{
    *os << c.name;
}

class AcquisitionTest : public ScannerTest, public ::testing::WithParamInterface<AcquisitionCase> {};

TEST_P(AcquisitionTest, GivesThePagesAndTheStatus)
{
    const AcquisitionCase& c = GetParam();
    // The good cases run to their end, so they are kept in every build.
    if (c.failure != SANE_STATUS_GOOD && ScanStopsEarlyHangsHere())
        GTEST_SKIP() << "the test backend cancels its reader thread, which can hang under AddressSanitizer";
    auto device = openTestDevice();
    Scanner& scanner = *device;
    scanner.setValue(QStringLiteral("test-picture"), QStringLiteral("Grid"));
    // Has to come after openTestDevice(), which sets this option back to Default.
    scanner.setValue(QStringLiteral("read-return-value"), QString::fromLatin1(c.readReturnValue));
    ScanRequest request;
    request.Feeder = c.feeder;
    request.Resolution = c.resolution;
    QList<QImage> pages;
    const ScanOutcome outcome = scanner.scan(request, [&](const QImage& page) { pages << page; });
    EXPECT_EQ(outcome.Pages, c.pages);
    ASSERT_EQ(pages.size(), c.pages);
    EXPECT_EQ(outcome.Error, c.failure == SANE_STATUS_GOOD ? QString() : statusText(c.failure));
    // At 200 dpi 200 mm is 1574.8 dots, so 1575 are expected; at 50 dpi 394. Two pixels either way
    // are allowed.
    for (const QImage& page : pages) {
        // 200 mm at the asked resolution, in colour, with the resolution kept for the PDF.
        EXPECT_NEAR(page.width(), std::lround(200 / 25.4 * c.resolution), 2);
        EXPECT_NEAR(page.height(), std::lround(200 / 25.4 * c.resolution), 2);
        EXPECT_EQ(page.format(), QImage::Format_RGB888);
        // QImage holds whole dots per metre: 200 dpi becomes 7874, which is 199.9996 dpi when
        // turned back, hence the tolerance.
        EXPECT_NEAR(page.dotsPerMeterX() * 0.0254, c.resolution, 1);
    }
}

// An emptied feeder is a normal end, so ten pages come with no error text. The names become part
// of the test names and must be unique, with letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcquisitionTest,
    ::testing::Values(AcquisitionCase{"FlatbedColour200", false, 200, "Default", 1, SANE_STATUS_GOOD},
                      AcquisitionCase{"FeederUntilEmpty", true, 50, "Default", 10, SANE_STATUS_GOOD},
                      AcquisitionCase{"Jammed", false, 50, "SANE_STATUS_JAMMED", 0, SANE_STATUS_JAMMED},
                      AcquisitionCase{"FeederIoError", true, 50, "SANE_STATUS_IO_ERROR", 0, SANE_STATUS_IO_ERROR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, AFailureAfterSomeFeederPagesKeepsThem)
{
    if (ScanStopsEarlyHangsHere())
        GTEST_SKIP() << "the test backend cancels its reader thread, which can hang under AddressSanitizer";
    auto device = openTestDevice();
    Scanner& scanner = *device;
    ScanRequest request;
    request.Feeder = true;
    request.Resolution = 50;
    QList<QImage> pages;
    // The jam is switched on from inside the callback, when the third page is already delivered,
    // so it strikes the fourth.
    const ScanOutcome outcome = scanner.scan(request, [&](const QImage& page) {
        pages << page;
        if (pages.size() == 3)
            scanner.setValue(QStringLiteral("read-return-value"), QStringLiteral("SANE_STATUS_JAMMED"));
    });
    EXPECT_EQ(outcome.Pages, 3);
    EXPECT_EQ(pages.size(), 3);
    EXPECT_EQ(outcome.Error, statusText(SANE_STATUS_JAMMED));
}

TEST_F(ScannerTest, DeviceWithoutDeskewUsesTheSoftwareDeskew)
{
    auto device = openTestDevice();
    Scanner& scanner = *device;
    EXPECT_FALSE(scanner.enableDeviceDeskew());
    ScanRequest request;
    request.Resolution = 50;
    request.Deskew = true;
    int straightened = 0;
    request.SoftwareDeskew = [&](const QImage& page) {
        ++straightened;
        return norvika::capture::StraightenScannedPage(page);
    };
    QList<QImage> pages;
    EXPECT_TRUE(scanner.scan(request, [&](const QImage& page) { pages << page; }).ok());
    // The delivered page has been through the straightening function, which must hand back a
    // usable picture even for a page that isn't text.
    EXPECT_EQ(straightened, 1);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_FALSE(pages.first().isNull());
}

// A page of "text": rows of dark blocks of varying length, as lines of words are to the search.
QImage textPage()
{
    QImage page(1600, 2000, QImage::Format_RGB888);
    page.fill(Qt::white);
    QPainter painter(&page);
    // A fixed seed gives the same page on each call, which the comparison at the end of the next
    // test relies on.
    quint32 seed = 7;
    for (int y = 150; y < 1850; y += 45) {
        int x = 150;
        // The last block of a row starts at 1399 at the latest and is at most 179 wide, so it ends
        // by 1578, inside the 1600 pixels.
        while (x < 1400) {
            seed = seed * 1103515245u + 12345u;
            // The shift drops the lowest bits, which repeat quickly in this kind of generator;
            // widths run from 40 to 179.
            const int word = 40 + int((seed >> 8) % 140);
            painter.fillRect(x, y, word, 18, Qt::black);
            x += word + 25;
        }
    }
    painter.end();
    return page;
}

TEST_F(ScannerTest, APageTurnedThreeDegreesIsStraightened)
{
    pdfengine::Engine& engine = shared::pdfEngine();
    const QImage turned = engine.rotate(textPage(), 3.0);
    ASSERT_FALSE(turned.isNull());
    double before = 0;
    ASSERT_TRUE(engine.findSkew(turned, 30.0, 0.05, 2, before));
    // The size of the angle is compared, so the test doesn't depend on which direction counts as
    // positive.
    EXPECT_NEAR(std::abs(before), 3.0, 0.2);
    const QImage straight = norvika::capture::StraightenScannedPage(turned);
    // Starts far outside the limit, so a value left unset can't pass.
    double after = 99;
    ASSERT_TRUE(engine.findSkew(straight, 30.0, 0.05, 2, after));
    EXPECT_LE(std::abs(after), 0.1);
    // A straight page is left as it is.
    const QImage page = textPage();
    EXPECT_EQ(norvika::capture::StraightenScannedPage(page), page);
}

} // namespace
