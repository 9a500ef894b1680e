/*
 * Pins down how the XML document class turns values into text and back, how it reads nodes and
 * attributes, and how it loads and saves. The converter tests call static functions without a
 * document, the node tests parse a short literal and pick elements by name, and the file tests
 * save to a temporary directory and then look at the raw bytes or load them into a fresh document.
 * Failures are compared as message texts from errorOf, where an empty text stands for no failure.
 * Many of those texts are Swedish and matched by their opening words, so rewording a message in
 * the class breaks tests here.
 */
#include "HostileXml.h"
#include "TestSupport.h"
#include "vbDocument.h"
#include "vbFunc.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shared;
using Doc = TvbXMLDocument;

namespace {

using testsupport::errorOf;
using testsupport::LocaleScope;
using testsupport::writeFile;
// Swedish, English, and Finnish (whose time separator is ".").
const char* const kLocales[] = {"sv_SE", "en_US", "fi_FI"};

// Replaces what doc held with the parsed literal and hands back its root. The literal is read as
// UTF-8, so it may hold letters such as å.
QDomElement element(TvbXMLDocument& doc, const char* xml)
{
    doc.LoadFromXML(QString::fromUtf8(xml));
    return doc.documentElement();
}

} // namespace

TEST(XmlIso, Booleans)
{
    EXPECT_EQ(Doc::BooleanToIso(true), QStringLiteral("Yes"));
    EXPECT_EQ(Doc::BooleanToIso(false), QStringLiteral("No"));
    // Reading ignores case and takes both yes and true, although writing only gives Yes or No.
    for (const char* t : {"Yes", "yes", "TRUE", "True"})
        EXPECT_TRUE(Doc::IsoToBoolean(QString::fromLatin1(t))) << t;
    // Whatever is not recognised is false without an error, including 1, J and the empty text.
    // Spaces are not trimmed, so " yes" is false too.
    for (const char* f : {"No", "1", "J", "", " yes"})
        EXPECT_FALSE(Doc::IsoToBoolean(QString::fromLatin1(f))) << f;
}

TEST(XmlIso, FloatsRoundHalfToEvenAndAlwaysUseAPoint)
{
    struct Case {
        double value;
        // The power of ten to round to: -2 keeps two decimals, 0 gives whole numbers, and 2 rounds
        // to hundreds, so 1234.5 becomes 1200.
        int digit;
        const char* text;
    };
    // Exact ties go to the even digit: 0.125 gives 0.12 but 0.375 gives 0.38, and 2.5 gives 2 but
    // 3.5 gives 4. 1.005 is no tie, since the nearest double lies just below it. Trailing zeros
    // are dropped, which leaves 1 and not 1.00, and -0.001 rounds to 0 without a minus sign.
    const Case cases[] = {{0.125, -2, "0.12"},    {0.375, -2, "0.38"},     {2.5, 0, "2"},
                          {3.5, 0, "4"},          {-0.125, -2, "-0.12"},   {1234.5, 2, "1200"},
                          {-0.001, -2, "0"},      {1234567.891, -2, "1234567.89"}, {1.005, -2, "1"},
                          {12.3456, -4, "12.3456"}};
    for (const char* locale : kLocales) {
        // Swedish and Finnish write a decimal comma, so a conversion that followed the locale
        // would give 0,12 here and fail.
        LocaleScope scope(locale);
        for (const Case& c : cases)
            EXPECT_EQ(Doc::FloatToISO(c.value, c.digit), QString::fromLatin1(c.text)) << locale << " " << c.value;
        // Empty text counts as zero, but text that is no number, such as "tolv", raises an error
        // instead of passing as 0.
        EXPECT_EQ(Doc::IsoToFloat(QString()), 0);
        EXPECT_DOUBLE_EQ(Doc::IsoToFloat(QStringLiteral("12.5")), 12.5);
        EXPECT_DOUBLE_EQ(Doc::IsoToFloat(QStringLiteral("-0.12")), -0.12);
        EXPECT_FALSE(errorOf([] { Doc::IsoToFloat(QStringLiteral("tolv")); }).isEmpty());
    }
}

TEST(XmlIso, IntegersAndMemos)
{
    // Integers are more lenient than floats: text that is not wholly a number gives 0 without an
    // error, and not the 12 it starts with. Spaces around the number are ignored.
    EXPECT_EQ(Doc::IsoToInt(QStringLiteral("12a")), 0);
    EXPECT_EQ(Doc::IsoToInt(QStringLiteral(" -42 ")), -42);
    // Too large for a 32-bit int, whose maximum is 2147483647. The result is 0, not a wrapped
    // number.
    EXPECT_EQ(Doc::IsoToInt(QStringLiteral("99999999999")), 0);
    // Each CRLF becomes one <BR>, also at the very end. The way back accepts the tag in any mix of
    // case and restores CRLF.
    EXPECT_EQ(Doc::MemoToIso(QStringLiteral("a\r\nb\r\n")), QStringLiteral("a<BR>b<BR>"));
    EXPECT_EQ(Doc::IsoToMemo(QStringLiteral("a<br>b<Br>c")), QStringLiteral("a\r\nb\r\nc"));
}

TEST(XmlIso, DatesAreWrittenAndReadTheSameUnderEveryLocale)
{
    const QDateTime moment(QDate(2018, 3, 5), QTime(10, 11, 12));
    QString written;
    {
        // The text is written once under Finnish and then read under each locale in turn, so
        // writer and reader need not share a locale.
        LocaleScope scope("fi_FI");
        written = Doc::DateTimeToIso(moment);
        EXPECT_EQ(Doc::DateToIso(moment.date()), QStringLiteral("2018-03-05"));
    }
    EXPECT_EQ(written, QStringLiteral("2018-03-05 10:11:12"));
    for (const char* locale : kLocales) {
        LocaleScope scope(locale);
        EXPECT_EQ(Doc::IsoToDateTime(written), moment) << locale;
        EXPECT_EQ(Doc::IsoToDate(QStringLiteral("2018-03-05")), QDate(2018, 3, 5)) << locale;
        EXPECT_EQ(Doc::DateTimeToIso(moment), written) << locale;
    }
    // The year is padded to four digits, which keeps the fixed YYYY-MM-DD shape for years below
    // 1000.
    EXPECT_EQ(Doc::DateToIso(QDate(987, 1, 2)), QStringLiteral("0987-01-02"));
    // Spaces at the ends and repeated spaces between date and time are tolerated. A date without a
    // time means midnight.
    EXPECT_EQ(Doc::IsoToDateTime(QStringLiteral("  2018-03-05   10:11:12 ")), moment);
    EXPECT_EQ(Doc::IsoToDateTime(QStringLiteral("2018-03-05")), QDateTime(QDate(2018, 3, 5), QTime(0, 0)));
}

TEST(XmlIso, BadDatesAndTimesGiveAClearError)
{
    // A well-formed date that does not exist is refused and not carried over: 2018-02-30 does not
    // become 2 March. Empty text is an error here, whereas NodeToDate gives a fixed date for an
    // empty node.
    for (const char* text : {"2018-13-01", "2018-02-30", "05.03.2018", "igår", ""}) {
        const QString msg = errorOf([&] { Doc::IsoToDate(QString::fromUtf8(text)); });
        EXPECT_TRUE(msg.startsWith(QStringLiteral("Ogiltigt datum"))) << text << ": " << msg.toStdString();
    }
    // Once a time is given it needs hours, minutes and seconds, all in range, so 10:11 alone fails
    // although a date with no time at all is accepted.
    for (const char* text : {"2018-03-05 10:11", "2018-03-05 25:00:00", "2018-03-05 10:xx:12", "", "   "})
        EXPECT_FALSE(errorOf([&] { Doc::IsoToDateTime(QString::fromUtf8(text)); }).isEmpty()) << text;
}

TEST(XmlNodes, BlankDatesAreDayOne)
{
    Doc doc;
    // Covers three kinds of blank: an element with only spaces, an empty element, and below, one
    // that does not exist.
    const QDomElement root = element(doc, "<r><d>   </d><e/><f>2018-03-05 10:11:12</f></r>");
    EXPECT_EQ(Doc::NodeToDate(root.firstChildElement(QStringLiteral("d"))), QDate(1899, 12, 31));
    EXPECT_EQ(Doc::NodeToDate(root.firstChildElement(QStringLiteral("e"))), QDate(1899, 12, 31));
    // firstChildElement returns a null element when the name is not found, so the reader has to
    // accept null and treat it as blank.
    EXPECT_EQ(Doc::NodeToDate(root.firstChildElement(QStringLiteral("saknas"))), QDate(1899, 12, 31));
    EXPECT_EQ(Doc::NodeToDateTime(root.firstChildElement(QStringLiteral("e"))), QDateTime(QDate(1899, 12, 31), QTime(0, 0)));
    EXPECT_EQ(Doc::NodeToDateTime(root.firstChildElement(QStringLiteral("f"))),
              QDateTime(QDate(2018, 3, 5), QTime(10, 11, 12)));
}

TEST(XmlNodes, AttributeDateTimesUseTheTForm)
{
    Doc doc;
    // The five attributes differ in one respect each: complete, without seconds, without time,
    // letters in the minutes, and a day that does not exist.
    const QDomElement e = element(doc, "<r a='2018-03-05T10:11:12' b='2018-03-05T10:11' c='2018-03-05' "
                                       "d='2018-03-05T10:xx:12' e='2018-02-30T10:11:12'/>");
    EXPECT_EQ(Doc::AttributeToDateTime(e, QStringLiteral("a")), QDateTime(QDate(2018, 3, 5), QTime(10, 11, 12)));
    // A time without seconds is dropped and midnight is used, so 10:11 is lost without an error.
    // IsoToDateTime raises an error for the same gap in the form with a space.
    EXPECT_EQ(Doc::AttributeToDateTime(e, QStringLiteral("b")), QDateTime(QDate(2018, 3, 5), QTime(0, 0)));
    EXPECT_EQ(Doc::AttributeToDateTime(e, QStringLiteral("c")), QDateTime(QDate(2018, 3, 5), QTime(0, 0)));
    // The message tells which half was wrong: "Ogiltig tid" for the time in d, "Ogiltigt datum"
    // for the date in e.
    EXPECT_TRUE(errorOf([&] { Doc::AttributeToDateTime(e, QStringLiteral("d")); }).startsWith(QStringLiteral("Ogiltig tid")));
    EXPECT_TRUE(errorOf([&] { Doc::AttributeToDateTime(e, QStringLiteral("e")); }).startsWith(QStringLiteral("Ogiltigt datum")));
}

TEST(XmlNodes, ReadingTextNeverFails)
{
    Doc doc;
    // The parser first turns &lt;BR&gt; into <BR>, and only then does AttributeToMemo see a tag to
    // turn into a line break.
    const QDomElement root = element(doc, "<r n='7' f='2.5' m='x&lt;BR&gt;y'><i>42</i><b>TRUE</b><sub><i>1</i></sub></r>");
    EXPECT_EQ(Doc::GetNodeText(QDomNode()), QString());
    // Only text directly inside the element counts. The 1 belongs to the nested i, so sub itself
    // reads as empty.
    EXPECT_EQ(Doc::GetNodeText(root.firstChildElement(QStringLiteral("sub"))), QString());
    EXPECT_EQ(Doc::GetAttributeText(root, QStringLiteral("saknas")), QString());
    EXPECT_EQ(Doc::GetAttributeText(QDomNode(), QStringLiteral("n")), QString());
    EXPECT_EQ(Doc::NodeToInt(root.firstChildElement(QStringLiteral("i"))), 42);
    EXPECT_TRUE(Doc::NodeToBoolean(root.firstChildElement(QStringLiteral("b"))));
    EXPECT_EQ(Doc::AttributeToFloat(root, QStringLiteral("f")), 2.5);
    EXPECT_EQ(Doc::AttributeToMemo(root, QStringLiteral("m")), QStringLiteral("x\r\ny"));
}

TEST(XmlNodes, AutomaticNodeCreationCanBeSwitchedOff)
{
    Doc doc;
    // The document is empty at this point, so asking for the root is what creates it.
    QDomElement root = doc.DocumentElement(QStringLiteral("viewsettings"));
    ASSERT_FALSE(root.isNull());
    QDomElement sort = doc.ChildNode(root, QStringLiteral("sortorders"));
    EXPECT_FALSE(sort.isNull());
    // QDomNode compares by identity, so this shows that the second call found the existing child
    // and did not add another.
    EXPECT_EQ(doc.ChildNode(root, QStringLiteral("sortorders")), sort);
    doc.NodeAutoCreate = false;
    EXPECT_TRUE(doc.ChildNode(root, QStringLiteral("saknas")).isNull());
    // Looks past ChildNode at the tree itself: a null result must also mean that nothing was
    // inserted.
    EXPECT_TRUE(root.firstChildElement(QStringLiteral("saknas")).isNull());
}

TEST(XmlFiles, SavedAsLatin1AndReadBackUnchanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("företag.xml"));
    // Holds letters that Latin-1 can write as single bytes, together with &, <, > and quotes,
    // which have to be escaped inside an attribute.
    const QString name = QStringLiteral("Åkerlund & Söner <Växjö> \"åäö\"");
    // The euro sign, the dash, the curly quotes and the emoji do not exist in ISO-8859-1 and can
    // only be saved there as character references.
    const QString beyondLatin1 = QStringLiteral("Kostnad 100 € – “offert” 😀");
    {
        Doc doc;
        QDomElement root = doc.DocumentElement(QStringLiteral("companies"));
        QDomElement company = doc.ChildNode(root, QStringLiteral("company"));
        company.setAttribute(QStringLiteral("namn"), name);
        doc.ChildNode(company, QStringLiteral("note")).appendChild(doc.createTextNode(beyondLatin1));
        doc.ChildNode(company, QStringLiteral("created"))
            .appendChild(doc.createTextNode(Doc::DateTimeToIso(QDateTime(QDate(2018, 3, 5), QTime(10, 11, 12)))));
        doc.SaveToFile(path);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << bytes.left(60).toStdString();
    // The hex escape ends at k because k is no hex digit. A following letter from a to f would be
    // taken into the escape.
    EXPECT_TRUE(bytes.contains("\xC5kerlund")) << "Å as one Latin-1 byte";
    EXPECT_FALSE(bytes.contains("\xC3\x85")) << "no UTF-8";
    // U+20AC is the euro sign, written as a reference because the encoding has no byte for it.
    EXPECT_TRUE(bytes.contains("&#x20AC;"));

    Doc doc;
    doc.LoadFromFile(path);
    const QDomElement company = doc.documentElement().firstChildElement(QStringLiteral("company"));
    EXPECT_EQ(Doc::GetAttributeText(company, QStringLiteral("namn")), name);
    EXPECT_EQ(Doc::GetNodeText(company.firstChildElement(QStringLiteral("note"))), beyondLatin1);
    EXPECT_EQ(Doc::NodeToDateTime(company.firstChildElement(QStringLiteral("created"))),
              QDateTime(QDate(2018, 3, 5), QTime(10, 11, 12)));

    // A second save keeps one declaration.
    doc.SaveToFile(path);
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // Qt's DOM keeps the declaration of a loaded file as a node of the document, so a save that
    // put its own in front without checking would give two.
    EXPECT_EQ(again.readAll().count("<?xml"), 1);
}

TEST(XmlFiles, BadFilesGiveAClearError)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("trasig.xml"));
    // The d element is never closed, and the mismatch shows up on the second line, which is the
    // line the message must name.
    writeFile(broken, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r><d>2018-03-05</r>");
    Doc doc;
    const QString msg = errorOf([&] { doc.LoadFromFile(broken); });
    EXPECT_TRUE(msg.contains(QStringLiteral("rad 2"))) << msg.toStdString();
    EXPECT_TRUE(errorOf([&] { doc.LoadFromFile(dir.filePath(QStringLiteral("saknas.xml"))); })
                    .startsWith(QStringLiteral("Filen")));

    const QString badDates = dir.filePath(QStringLiteral("datum.xml"));
    // Well-formed XML with bad values: the load succeeds, and the errors come only when a value is
    // converted. The byte E5 is å in the declared encoding, so the message further down can quote
    // "i går" correctly.
    writeFile(badDates,
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r a='i g\xE5r'><d>2018-02-30</d><t>2018-03-05 10</t></r>");
    doc.LoadFromFile(badDates);
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(errorOf([&] { Doc::NodeToDate(root.firstChildElement(QStringLiteral("d"))); }),
              QStringLiteral("Ogiltigt datum \"2018-02-30\" (ska skrivas ÅÅÅÅ-MM-DD)."));
    EXPECT_FALSE(errorOf([&] { Doc::NodeToDateTime(root.firstChildElement(QStringLiteral("t"))); }).isEmpty());
    EXPECT_TRUE(errorOf([&] { Doc::AttributeToDateTime(root, QStringLiteral("a")); }).contains(QStringLiteral("i går")));
}

TEST(XmlFiles, DocumentsThatCouldBlowUpAreRefusedByName)
{
    // Every load: from a file (named), from bytes, a blob or a text (named as the document).
    QTemporaryDir dir;
    const QString bomb = dir.filePath(QStringLiteral("tolkad.xml"));
    writeFile(bomb, hostilexml::entityExpansion());
    Doc doc;
    const QString fromFile = errorOf([&] { doc.LoadFromFile(bomb); });
    EXPECT_TRUE(fromFile.startsWith(QStringLiteral("Filen %1 läses inte:").arg(bomb))) << fromFile.toStdString();
    EXPECT_TRUE(fromFile.contains(QStringLiteral("entiteter"))) << fromFile.toStdString();
    EXPECT_TRUE(errorOf([&] { doc.LoadFromBytes(hostilexml::laughs()); }).startsWith(QStringLiteral("XML-dokumentet läses inte:")));
    // Depth is limited separately from entities: nesting beyond 256 levels is refused with a
    // message that states the limit.
    EXPECT_TRUE(errorOf([&] { doc.LoadFromXML(QString::fromLatin1(hostilexml::deeplyNested())); })
                    .contains(QStringLiteral("mer än 256 nivåer")));
    // What was loaded before stays readable: nothing of the refused document replaced it.
    doc.LoadFromXML(QStringLiteral("<r><a>1</a></r>"));
    EXPECT_FALSE(errorOf([&] { doc.LoadFromBytes(hostilexml::entityExpansion()); }).isEmpty());
    EXPECT_EQ(Doc::GetNodeText(doc.documentElement().firstChildElement(QStringLiteral("a"))), QStringLiteral("1"));
}

TEST(XmlFiles, StreamAndBytesCarryTheSameDocument)
{
    Doc doc;
    // QDomElement is a handle to a shared node, so setting the attribute on the temporary changes
    // the document.
    doc.DocumentElement(QStringLiteral("r")).setAttribute(QStringLiteral("v"), QStringLiteral("ö"));
    const QByteArray bytes = doc.SaveToBytes();
    Doc copy;
    copy.LoadFromBytes(bytes);
    EXPECT_EQ(Doc::GetAttributeText(copy.documentElement(), QStringLiteral("v")), QStringLiteral("ö"));
}

TEST(XmlFiles, CharactersBeyondLatin1SurviveInCdataAndComments)
{
    // Inside CDATA and comments a character reference is plain text: &#x20AC; would come back as
    // those eight characters. The saver therefore cannot treat these the way it treats ordinary
    // text.
    const QString euro = QStringLiteral("Pris 100 € – “netto” 😀 åäö");
    enum Where { Cdata, Comment, Both };
    struct Case {
        const char* what;
        Where where;
    };
    const Case cases[] = {{"CDATA", Cdata}, {"comment", Comment}, {"both, saved twice", Both}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mall.xml"));
        {
            Doc doc;
            QDomElement root = doc.DocumentElement(QStringLiteral("r"));
            if (c.where != Comment)
                doc.ChildNode(root, QStringLiteral("c")).appendChild(doc.createCDATASection(euro));
            if (c.where != Cdata)
                root.appendChild(doc.createComment(euro));
            doc.ChildNode(root, QStringLiteral("t")).appendChild(doc.createTextNode(euro));
            doc.SaveToFile(path);
            // Loads and saves the file once more, so that what the first save wrote must also
            // survive as input to a second one.
            if (c.where == Both) {
                Doc again;
                again.LoadFromFile(path);
                again.SaveToFile(path);
            }
        }
        Doc doc;
        doc.LoadFromFile(path);
        const QDomElement root = doc.documentElement();
        if (c.where != Comment) {
            const QDomNode cdata = root.firstChildElement(QStringLiteral("c")).firstChild();
            ASSERT_TRUE(cdata.isCDATASection());
            EXPECT_EQ(cdata.toCDATASection().data(), euro);
        }
        if (c.where != Cdata) {
            // The comment's place among the children depends on the case, since element c comes
            // before it when both are present. Hence the search instead of a fixed position.
            QDomNode comment = root.firstChild();
            while (!comment.isNull() && !comment.isComment())
                comment = comment.nextSibling();
            ASSERT_FALSE(comment.isNull());
            EXPECT_EQ(comment.toComment().data(), euro);
        }
        EXPECT_EQ(Doc::GetNodeText(root.firstChildElement(QStringLiteral("t"))), euro);
        EXPECT_EQ(doc.SaveToBytes().count("<?xml"), 1);
    }

    // Where references suffice, the file stays ISO-8859-1, also with Latin-1 letters in CDATA.
    Doc plain;
    // åäö fits in Latin-1 even in CDATA, and the euro text stands in an ordinary text node where
    // references work, so nothing forces another encoding.
    QDomElement root = plain.DocumentElement(QStringLiteral("r"));
    root.appendChild(plain.createCDATASection(QStringLiteral("åäö")));
    root.appendChild(plain.createTextNode(euro));
    EXPECT_TRUE(plain.SaveToBytes().startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
}
