/*
 * Runs the general helper functions against small tables of input and expected results, and
 * against real PDF data, files and processes made on the spot. Helpers that need data from the
 * session get it through an object given to SetSessionAccess; such an object is local to its test,
 * so the pointer is set back to null before the test ends. Message boxes are answered by
 * AnsweringBoxes, whose list of texts shows whether a helper reported an error. Number formats
 * follow the default locale, which ScopedLocale changes for one block.
 */
#include "Funkp.h"

#include "Msgdlg.h"
#include "WaitF.h"
#include "vbFunc.h"
#include "AnsweringBoxes.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace norvika::data;

namespace {

// Changes the default locale until the end of the block. Use one block for each language, so that
// the first is restored before the next is set.
class ScopedLocale {
public:
    explicit ScopedLocale(QLocale::Language language, QLocale::Territory territory)
    {
        QLocale::setDefault(QLocale(language, territory));
    }
    ~ScopedLocale() { QLocale::setDefault(m_previous); }

private:
    // A default-constructed QLocale is a copy of the current default. Members are initialised
    // before the constructor body runs, so this holds the locale from before the change.
    QLocale m_previous;
};

// Builds a real PDF in memory with the given number of A4 pages, since the functions under test
// read the content and not just the signature.
QByteArray makePdf(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one unit is one point, so the text starts 100 points from the left and
    // from the top of the painting area.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        // The writer begins with a first page already open. Three pages therefore need two calls
        // to newPage.
        if (page > 1)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("Faktura sida %1").arg(page));
    }
    // The end of the document is written when painting ends, so this must happen before the bytes
    // are returned.
    painter.end();
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TEST(FunkpLuhn, PaymentReferences)
{
    // The Luhn sum counts from the right, doubles every second digit and subtracts 9 from results
    // above 9. For "18" it is 8 + 2 = 10, which is divisible by 10 and valid; "19" gives 11.
    // Counting from the right makes odd lengths, such as the reference with 13 digits, work too.
    // An empty string is refused although its sum would be 0.
    struct Case {
        const char* digits;
        bool valid;
    };
    const Case cases[] = {
        {"50501055", true},       // bankgiro 5050-1055
        {"50501065", false},      // one digit changed
        {"98765431", true},       // bankgiro
        {"98765481", false},
        {"1234567897", true},     // OCR reference
        {"1234567879", false},    // two digits swapped
        {"202311040002", true},   // OCR reference
        {"202311040012", false},
        {"4455667788998", true},  // OCR reference with 13 digits
        {"4455667788999", false}, // check digit changed
        {"18", true},
        {"19", false},
        {"0", true},
        {"", false},
        {"5050-1055", false},     // callers strip the hyphen first
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckLuhn(QString::fromLatin1(c.digits)), c.valid) << c.digits;
}

TEST(FunkpSplitHostPort, HostAndPort)
{
    // The host goes in with the whole text and comes out without the port. When there is no colon
    // the port becomes 8790, also for an empty text.
    struct Case {
        const char* given;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"server", "server", "8790"},
        {"server:9000", "server", "9000"},
        {"192.168.10.4:3050", "192.168.10.4", "3050"},
        {"", "", "8790"},
    };
    for (const Case& c : cases) {
        QString host = QString::fromLatin1(c.given);
        QString port;
        SplitHostPort(host, port);
        EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.given;
        EXPECT_EQ(port, QString::fromLatin1(c.port)) << c.given;
    }
}

TEST(FunkpSplitHostPort, MissingPartIsAClearError)
{
    struct Case {
        const char* given;
        const char* mentions;
    };
    const Case cases[] = {{"server:", "Portnummer saknas"}, {":9000", "Servernamn saknas"}, {":", "Servernamn saknas"}};
    // Both arguments must be unchanged after an error, which is why the port starts with a
    // recognisable word. For ":" both parts are absent, and the server name is the one reported.
    for (const Case& c : cases) {
        QString host = QString::fromLatin1(c.given);
        QString port = QStringLiteral("orörd");
        try {
            SplitHostPort(host, port);
            ADD_FAILURE() << "no error for " << c.given;
        } catch (const shared::EmyException& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.mentions))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.given)));
        }
        EXPECT_EQ(host, QString::fromLatin1(c.given));
        EXPECT_EQ(port, QStringLiteral("orörd"));
    }
}

TEST(FunkpMergeList, AppendsMissingUsers)
{
    // Users in the second list are compared, without regard to case, with the first list and not
    // with each other. So b is dropped because B is there, while C is added twice. Empty entries
    // disappear, and a result with users ends with a semicolon.
    struct Case {
        const char* list1;
        const char* list2;
        const char* merged;
    };
    const Case cases[] = {
        {"A;B", "b;C;C", "A;B;C;C;"},
        {"", "x;y", "x;y;"},
        {"", "", ""},
        {"ANNA;", ";;anna;;BERTIL", "ANNA;BERTIL;"},
        {"ANNA", "", "ANNA;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MergeList(QString::fromLatin1(c.list1), QString::fromLatin1(c.list2)), QString::fromLatin1(c.merged))
            << c.list1 << " + " << c.list2;
}

TEST(FunkpDatabaseName, PortGoesBeforeTheFirstColon)
{
    // A Windows path has a colon of its own after the drive letter, so the first colon is the one
    // that ends the host name. Port 0 and a name that already has the port leave the text as it
    // is.
    EXPECT_EQ(DatabaseNameWithPort(QStringLiteral("host:C:\\db\\a.fdb"), 123), QStringLiteral("host/123:C:\\db\\a.fdb"));
    EXPECT_EQ(DatabaseNameWithPort(QStringLiteral("host:/srv/db/a.fdb"), 3051), QStringLiteral("host/3051:/srv/db/a.fdb"));
    EXPECT_EQ(DatabaseNameWithPort(QStringLiteral("host:C:\\db\\a.fdb"), 0), QStringLiteral("host:C:\\db\\a.fdb"));
    EXPECT_EQ(DatabaseNameWithPort(QStringLiteral("host/123:C:\\db\\a.fdb"), 123), QStringLiteral("host/123:C:\\db\\a.fdb"));
}

// ---------------------------------------------------------------------------------------------

TEST(FunkpExpression, EvaluatesWithTheLocaleDecimalSeparator)
{
    // Must exist before the first evaluation, so that an unexpected message is recorded here and
    // does not wait for a user.
    testenv::AnsweringBoxes boxes(shared::mbCancel, testenv::AnsweringBoxes::Otherwise::Close);
    {
        ScopedLocale swedish(QLocale::Swedish, QLocale::Sweden);
        EXPECT_DOUBLE_EQ(EvaluateExpression(QStringLiteral("100*1,25")), 125.0);
        // 1234,50 - 246,90 is 987,60, and half of that is 493,80.
        EXPECT_DOUBLE_EQ(EvaluateExpression(QStringLiteral("(1234,50-246,90)/2")), 493.8);
    }
    {
        ScopedLocale english(QLocale::English, QLocale::UnitedStates);
        EXPECT_DOUBLE_EQ(EvaluateExpression(QStringLiteral("100*1.25")), 125.0);
        // The power binds harder than the leading minus: -(2^2) + 10 is 6, whereas (-2)^2 + 10
        // would be 14.
        EXPECT_DOUBLE_EQ(EvaluateExpression(QStringLiteral("-2^2+10")), 6.0);
    }
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST(FunkpExpression, FailureShowsTheReasonAndGivesZero)
{
    ScopedLocale swedish(QLocale::Swedish, QLocale::Sweden);
    // The reason is a fragment of the message, compared without regard to case, so the rest of the
    // wording may change.
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"100/0", "Division med noll"},
        {"100/(2-2)", "Division med noll"},
        {"2+*3", "position"},
        {"(2+3", "parentes"},
        {"total*2", "total"},   // no names: the scope is empty
        {"_pi*2", "_pi"},       // not even built-in constants
        {"", "tomt"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case makes the count of one message apply to that case alone.
        testenv::AnsweringBoxes boxes(shared::mbCancel, testenv::AnsweringBoxes::Otherwise::Close);
        // Zero is also a possible result of a correct calculation, so the message is what tells
        // the user about a failure.
        EXPECT_EQ(EvaluateExpression(QString::fromUtf8(c.text)), 0.0) << c.text;
        // Stops here when no message came, because the lines below read the first text.
        ASSERT_EQ(boxes.texts.size(), 1) << c.text;
        EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("Beräkningen misslyckades!\r\n\r\n"))) << c.text;
        EXPECT_TRUE(boxes.texts.first().contains(QString::fromUtf8(c.reason), Qt::CaseInsensitive))
            << c.text << ": " << boxes.texts.first().toStdString();
    }
}

TEST(FunkpExpression, ValidatesFormulasWithVariables)
{
    testenv::AnsweringBoxes boxes(shared::mbCancel, testenv::AnsweringBoxes::Otherwise::Close);
    // An empty or blank formula is accepted here, although evaluating an empty text is an error.
    // Variable names are compared without case: {total} and {Total} have the same value and their
    // difference is 0, while {total} and {moms} have different values.
    struct Case {
        const char* formula;
        bool valid;
    };
    const Case swedishCases[] = {
        {"", true},
        {"   ", true},
        {"{total}*0,25", true},
        {"{TOTAL}-{moms}", true},
        {"({total}-{moms})*0,8+{Frakt}", true},
        {"{netto}/({total}-{moms})", true}, // distinct test values: never zero by chance
        {"{total}*", false},
        {"{total", false},
        {"total}", false},
        {"}total{", false},
        {"{total}/({total}-{Total})", false}, // always a division by zero
        {"{total}*okänd", false},
        {"{total}+{moms", false},
    };
    {
        ScopedLocale swedish(QLocale::Swedish, QLocale::Sweden);
        for (const Case& c : swedishCases) {
            // The same answer every time: the test values are fixed.
            for (int run = 0; run < 3; ++run)
                EXPECT_EQ(IsValidExpression(QString::fromUtf8(c.formula)), c.valid) << c.formula;
        }
    }
    {
        // The decimal sign follows the locale here too, so the formula uses a point.
        ScopedLocale english(QLocale::English, QLocale::UnitedStates);
        EXPECT_TRUE(IsValidExpression(QStringLiteral("{total}*0.25")));
        EXPECT_TRUE(IsValidExpression(QStringLiteral("{total}/{moms}")));
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << "the validation shows no message";
}

// ---------------------------------------------------------------------------------------------

TEST(FunkpStreams, RecognisesPdfAndXml)
{
    const QByteArray pdf = makePdf(2);
    const QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<faktura><belopp>12.50</belopp></faktura>");
    // The bytes follow a fixed pattern, so each run sees the same data. The first is 0, which
    // begins neither a PDF nor an XML document, and the values repeat after 251 bytes.
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) % 251);

    EXPECT_TRUE(IsPdfStream(pdf));
    EXPECT_FALSE(IsPdfStream(QByteArray()));
    EXPECT_FALSE(IsPdfStream(garbage));
    // The right signature is not enough; the rest must be readable as a PDF.
    EXPECT_FALSE(IsPdfStream(QByteArray("%PDF-1.4\n") + garbage));
    EXPECT_FALSE(IsPdfStream(xml));

    EXPECT_TRUE(IsXmlStream(xml));
    EXPECT_FALSE(IsXmlStream(QByteArray()));
    EXPECT_FALSE(IsXmlStream(garbage));
    EXPECT_FALSE(IsXmlStream(pdf));
    // The element belopp is not closed, so the text looks like XML without being well formed.
    EXPECT_FALSE(IsXmlStream(QByteArray("<faktura><belopp>12.50</faktura>")));

    // A stream is read from its start and left at its start.
    for (const QByteArray& content : {xml, garbage}) {
        // QBuffer needs an array it may change, and the loop variable is constant.
        QByteArray copy = content;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        // Ten bytes in, the XML declaration is already cut in two, so a read from here would fail.
        // The position must be 0 afterwards for both accepted and refused content.
        buffer.seek(10);
        EXPECT_EQ(IsXmlStream(buffer), content == xml);
        EXPECT_EQ(buffer.pos(), 0);
    }
}

TEST(FunkpStreams, PdfFileNeedsPdfNameAndContent)
{
    QTemporaryDir dir;
    const QByteArray pdf = makePdf(1);
    // The file is closed when the lambda returns, so its content is on disk before IsPdfFile opens
    // it.
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    // The extension is compared without regard to case. The next three have a wrong extension,
    // wrong content and no file at all.
    EXPECT_TRUE(IsPdfFile(write(QStringLiteral("faktura.PDF"), pdf)));
    EXPECT_FALSE(IsPdfFile(write(QStringLiteral("faktura.txt"), pdf)));
    EXPECT_FALSE(IsPdfFile(write(QStringLiteral("trasig.pdf"), QByteArray(500, 'x'))));
    EXPECT_FALSE(IsPdfFile(dir.filePath(QStringLiteral("saknas.pdf"))));
}

// ---------------------------------------------------------------------------------------------

namespace {

// Keeps the thumbnails it is given and, at the same index, whether a wait window was visible when
// each one arrived. This has to be looked up during the call, since the window may be gone when
// the loading returns.
struct RecordingView : TThumbnailView {
    // The pictures are scaled to this height. An A4 page becomes about 120 * 210 / 297 = 85 pixels
    // wide.
    int ThumbnailHeight() const override { return 120; }
    void AppendThumbnail(const TThumbnail& thumbnail) override
    {
        thumbnails.push_back(thumbnail);
        bool waitShown = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<TWaitForm*>(w) && w->isVisible())
                waitShown = true;
        }
        progressShown.push_back(waitShown);
    }
    std::vector<TThumbnail> thumbnails;
    std::vector<bool> progressShown;
};

// Delivers one PDF for whatever number is asked for and keeps the numbers, so a test can see if
// and how often the stored picture was fetched.
struct PictureStore : TSessionAccess {
    QByteArray GetPicturePdf(qint64 systemNr) override
    {
        asked.push_back(systemNr);
        return pdf;
    }
    QByteArray pdf;
    std::vector<qint64> asked;
};

} // namespace

TEST(FunkpThumbnails, OnePerPageWithProgressAboveFivePages)
{
    // Five and six lie on each side of the limit for the wait window.
    for (const int pages : {5, 6}) {
        RecordingView view;
        EXPECT_EQ(LoadPdfThumbnails(4711, makePdf(pages), view, 1), pages);
        ASSERT_EQ(static_cast<int>(view.thumbnails.size()), pages);
        for (int i = 0; i < pages; ++i) {
            const TThumbnail& t = view.thumbnails[i];
            EXPECT_EQ(t.Tag, i + 1);
            EXPECT_EQ(t.Id, 4711);
            EXPECT_EQ(t.BottomText, QStringLiteral("Sida %1 av %2").arg(i + 1).arg(pages));
            EXPECT_EQ(t.Image.height(), 120);
            // The width is a whole number of pixels, so the proportion can't be exact; 0.02 is a
            // little over two pixels at this height.
            EXPECT_NEAR(double(t.Image.width()) / t.Image.height(), 210.0 / 297.0, 0.02); // A4 upright
            EXPECT_EQ(view.progressShown[i], pages > 5) << pages << " pages";
        }
    }
}

TEST(FunkpThumbnails, FromFirstPageAndFromTheStoredPicture)
{
    PictureStore store;
    store.pdf = makePdf(3);
    // The session keeps a pointer to a local object, so it is set to null again at the end of the
    // test.
    SetSessionAccess(&store);

    RecordingView fromPage2;
    // The text given is too short to be a PDF, so the stored picture for number 12 is fetched. It
    // has three pages, and a start at page 2 gives pages 2 and 3.
    EXPECT_EQ(LoadPdfThumbnails(12, QByteArray("för kort"), fromPage2, 2), 2);
    ASSERT_EQ(fromPage2.thumbnails.size(), 2u);
    // The tag is the page number in the document, not the position in the view.
    EXPECT_EQ(fromPage2.thumbnails[0].Tag, 2);
    EXPECT_EQ(store.asked, std::vector<qint64>{12});

    RecordingView pastTheEnd;
    // A start after the last page gives no thumbnails and is not an error.
    EXPECT_EQ(LoadPdfThumbnails(12, {}, pastTheEnd, 4), 0);
    EXPECT_TRUE(pastTheEnd.thumbnails.empty());

    SetSessionAccess(nullptr);
}

TEST(FunkpThumbnails, UnreadablePdfShowsTheErrorBox)
{
    testenv::AnsweringBoxes boxes(shared::mbCancel, testenv::AnsweringBoxes::Otherwise::Close);
    RecordingView view;
    // The signature and the length make this pass as a document, unlike the short text in the test
    // above, so it is opened and the failure is reported.
    EXPECT_EQ(LoadPdfThumbnails(1, QByteArray("%PDF-1.4\n") + QByteArray(400, 'x'), view, 1), 0);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("Kunde int läsa Pdf-dokument från databasen!\r\n\r\n(")));

    // No stored PDF at all: nothing to show, no message.
    EXPECT_EQ(LoadPdfThumbnails(2, {}, view, 1), 0);
    // Still the one message from the call before.
    EXPECT_EQ(boxes.texts.size(), 1);
}

// ---------------------------------------------------------------------------------------------

TEST(FunkpRunProgram, WaitsForTheExitCode)
{
    // The quoted part must reach sh as one argument. With waiting, the answer is true when the
    // program ends with exit code 0; another code, a program that can't start and an empty command
    // all give false.
    EXPECT_TRUE(RunProgram(QStringLiteral("sh -c \"exit 0\""), true));
    EXPECT_FALSE(RunProgram(QStringLiteral("sh -c \"exit 3\""), true));
    EXPECT_FALSE(RunProgram(QStringLiteral("/finns/inte/program"), true));
    EXPECT_FALSE(RunProgram(QString(), true));

    // The program folder is the current folder; arguments pass unchanged, with no shell.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("ut fil.txt"));
    // After the script that follows -c, sh takes the next argument as $0 and the one after that as
    // $1. The space in the file name shows that arguments are not split again.
    EXPECT_TRUE(RunProgram(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("pwd > \"$1\""), QStringLiteral("sh"), out}, true));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Both paths are made canonical, because pwd and Qt may name the same folder differently when
    // there are symbolic links.
    EXPECT_EQ(QDir(QString::fromLocal8Bit(file.readAll().trimmed())).canonicalPath(),
              QDir(QCoreApplication::applicationDirPath()).canonicalPath());
}

TEST(FunkpRunProgram, TimeOutAndCancelEndTheProcessWithoutFreezing)
{
    // The timer can tick only while events are handled. About 400 ms at 20 ms each would give some
    // 20 ticks, so asking for more than 3 leaves room for a slow machine.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(RunProgram(QStringLiteral("sleep 30"), true, {.TimeoutMs = 400, .CancelRequested = {}}));
    // Far less than the 30 seconds of the program, so the wait must have been cut short.
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_GT(ticks, 3) << "events must keep running while waiting";

    // Restarted before the call because the cancel function reads the same clock; with the old
    // time it would say yes at once.
    elapsed.restart();
    EXPECT_FALSE(RunProgram(QStringLiteral("sleep 30"), true, {.TimeoutMs = 0, .CancelRequested = [&] { return elapsed.elapsed() > 300; }}));
    EXPECT_LT(elapsed.elapsed(), 10000);

    // Without waiting: whether it started.
    EXPECT_TRUE(RunProgram(QStringLiteral("true"), false));
    EXPECT_FALSE(RunProgram(QStringLiteral("/finns/inte/program"), false));
}

// ---------------------------------------------------------------------------------------------

TEST(FunkpFiles, CopyFilesCopiesFilesAndFolders)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    root.mkpath(QStringLiteral("källa/under"));
    root.mkpath(QStringLiteral("mål"));
    // A failed ASSERT leaves just this lambda, and works here because the lambda returns nothing.
    const auto write = [&](const QString& rel, const QByteArray& content) {
        QFile file(root.filePath(rel));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // A file that can't be opened gives a marker text, so it is not confused with an empty file
    // when a comparison fails.
    const auto read = [&](const QString& rel) {
        QFile file(root.filePath(rel));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<saknas>");
    };
    write(QStringLiteral("källa/a.xml"), "<a/>");
    write(QStringLiteral("källa/under/b.txt"), "b");
    write(QStringLiteral("mål/a.xml"), "gammal");

    // A file onto an existing folder lands inside it, replacing the old one.
    EXPECT_TRUE(CopyFiles(root.filePath(QStringLiteral("källa/a.xml")), root.filePath(QStringLiteral("mål"))));
    EXPECT_EQ(read(QStringLiteral("mål/a.xml")), "<a/>");
    // A file onto a file name.
    EXPECT_TRUE(CopyFiles(root.filePath(QStringLiteral("källa/a.xml")), root.filePath(QStringLiteral("kopia.xml"))));
    EXPECT_EQ(read(QStringLiteral("kopia.xml")), "<a/>");
    // A folder with everything in it.
    EXPECT_TRUE(CopyFiles(root.filePath(QStringLiteral("källa")), root.filePath(QStringLiteral("mål"))));
    EXPECT_EQ(read(QStringLiteral("mål/källa/under/b.txt")), "b");

    EXPECT_FALSE(CopyFiles(root.filePath(QStringLiteral("saknas.xml")), root.filePath(QStringLiteral("mål"))));
    // A folder can't be copied into itself, since the copy would become part of what is being
    // copied.
    EXPECT_FALSE(CopyFiles(root.filePath(QStringLiteral("källa")), root.filePath(QStringLiteral("källa/under"))));
    // The name is longer than file systems allow, so the copy must fail and say so with false.
    EXPECT_FALSE(CopyFiles(root.filePath(QStringLiteral("källa/a.xml")), QString(4096, u'x')));

    QStringList files;
    // The list has names without a path, and neither the subfolder nor the file in it.
    ListFiles(files, root.filePath(QStringLiteral("källa")));
    EXPECT_EQ(files, QStringList{QStringLiteral("a.xml")});
}

TEST(FunkpTree, FindsTheFirstNodeInTreeOrder)
{
    QTreeWidget tree;
    // The items are owned by the tree, directly or through their parent, and are deleted with it.
    auto* first = new QTreeWidgetItem(&tree);
    first->setData(0, Qt::UserRole, QStringLiteral("Fakturor"));
    auto* child = new QTreeWidgetItem(first);
    child->setData(0, Qt::UserRole, QStringLiteral("Attest"));
    auto* second = new QTreeWidgetItem(&tree);
    second->setData(0, Qt::UserRole, QStringLiteral("attest"));

    // The search reads the text under UserRole without regard to case. It goes down into a node
    // before moving to the next one, so the child of the first node is found before the second top
    // node.
    EXPECT_EQ(FindTreeNode(&tree, QStringLiteral("ATTEST")), child);
    EXPECT_EQ(FindTreeNode(&tree, QStringLiteral("fakturor")), first);
    EXPECT_EQ(FindTreeNode(&tree, QStringLiteral("Saknas")), nullptr);
    EXPECT_EQ(FindTreeNode(nullptr, QStringLiteral("Attest")), nullptr);
}

TEST(FunkpObjekt, VariablesAndBlanksPassOthersAskTheCache)
{
    // Knows one object, "100", and notes each question with type, text and date.
    struct Cache : TSessionAccess {
        bool FindObjekt(const QDate& datum, int typ, const QString& text) override
        {
            // Text and date are inserted in one call, so a percent sign followed by a digit in the
            // text would not be taken for a place marker.
            asked << QStringLiteral("%1/%2/%3").arg(typ).arg(text, datum.toString(Qt::ISODate));
            return text == QLatin1String("100");
        }
        QStringList asked;
    } cache;
    SetSessionAccess(&cache);
    const QDate day(2024, 3, 31);
    EXPECT_TRUE(IsValidObjekt(QStringLiteral("  "), 1, day));
    EXPECT_TRUE(IsValidObjekt(QStringLiteral(" {Projekt} "), 2, day));
    EXPECT_TRUE(IsValidObjekt(QStringLiteral(" 100 "), 1, day));
    EXPECT_FALSE(IsValidObjekt(QStringLiteral("200"), 2, day));
    // Four calls gave two questions: the blank text and the name in braces were accepted without
    // asking. The blanks around 100 were removed first.
    EXPECT_EQ(cache.asked, (QStringList{QStringLiteral("1/100/2024-03-31"), QStringLiteral("2/200/2024-03-31")}));
    SetSessionAccess(nullptr);
}

TEST(FunkpSmall, TextTestsAndSettingsFallbacks)
{
    EXPECT_TRUE(IsEmptyStr(QStringLiteral(" \t ")));
    EXPECT_FALSE(IsEmptyStr(QStringLiteral(" a ")));
    // Both braces must occur, but their order does not matter.
    EXPECT_TRUE(HasBraces(QStringLiteral("x}{")));
    EXPECT_FALSE(HasBraces(QStringLiteral("{x")));
    EXPECT_TRUE(GetTempDir().endsWith(QLatin1Char('/')));
    EXPECT_LE(GetComputerNameStr().size(), 15);

    // Other keys get -1, so the value 300 below can come only from the right group and name.
    struct Settings : TSessionAccess {
        int GetUserDefaultInt(const QString& group, const QString& id, int) override
        {
            return group == QLatin1String("config") && id == QLatin1String("pdfresolution") ? value : -1;
        }
        int value = 0;
    } settings;
    // No session is set yet, which gives the default 200. A stored 96 gives 200 as well, while 300
    // is used as it is.
    EXPECT_EQ(GetPdfResolution(), 200);
    SetSessionAccess(&settings);
    settings.value = 96;
    EXPECT_EQ(GetPdfResolution(), 200);
    settings.value = 300;
    EXPECT_EQ(GetPdfResolution(), 300);
    SetSessionAccess(nullptr);
}

TEST(FunkpSmall, EditIfBrowseEditsOnlyABrowsingDataSet)
{
    // EditIfBrowse accepts this local type, which has just a state and an Edit that counts its
    // calls.
    struct DataSet {
        enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
        TDataSetState state;
        int edits = 0;
        TDataSetState State() const { return state; }
        void Edit()
        {
            ++edits;
            state = TDataSetState::dsEdit;
        }
    };
    DataSet browsing{DataSet::TDataSetState::dsBrowse};
    // The answer is the state before the call, dsBrowse, although the dataset is in dsEdit by
    // then. A caller can use it to see whether the editing was started here.
    EXPECT_EQ(EditIfBrowse(browsing), DataSet::TDataSetState::dsBrowse);
    EXPECT_EQ(browsing.edits, 1);
    DataSet inserting{DataSet::TDataSetState::dsInsert};
    // A dataset that is already inserting is left alone, and its state is returned unchanged.
    EXPECT_EQ(EditIfBrowse(inserting), DataSet::TDataSetState::dsInsert);
    EXPECT_EQ(inserting.edits, 0);
}
