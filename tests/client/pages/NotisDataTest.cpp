#include "NotisData.h"
#include "PageDocument.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

using namespace norvika::pages;

namespace {

QImage page(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Where a stored position puts the box: the defaults and minimums, for parts of every count
// and parts that are not numbers.
TEST(NotisGeometryTest, StoredPositionsGiveTheirBoxes)
{
    struct Case {
        const char* pos;
        QSize notisPage;
        QRect box;
    };
    const std::vector<Case> cases = {
        {"0;0", {850, 1100}, {218, 516, 400, 400}},
        {"", {850, 1100}, {218, 516, 400, 400}},
        {"0;0", {778, 1100}, {182, 516, 400, 400}},  // both halves rounded to even
        {"10;20;50;30", {850, 1100}, {10, 20, 100, 100}},
        {"50;60;80;90", {850, 1100}, {50, 60, 100, 100}},
        {"70", {850, 1100}, {218, 516, 400, 400}},            // one part: all defaults
        {"70;80;250", {850, 1100}, {70, 80, 250, 400}},       // three parts: the width is read
        {"70;80;250;300", {850, 1100}, {70, 80, 250, 300}},
        {"70;80;250;300;99", {850, 1100}, {70, 80, 250, 300}},
        {"x;80;y;300", {850, 1100}, {218, 80, 400, 300}},     // not numbers count as 0
        {"1.5;2,5;;abc", {850, 1100}, {218, 516, 400, 400}},
        {" 70 ; 80 ; 250 ; 300 ", {850, 1100}, {70, 80, 250, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(NotisRect(QString::fromLatin1(c.pos), c.notisPage), c.box);
    }
}

TEST(NotisGeometryTest, PagesScaleTo1100PixelsHighWithoutBeingResampled)
{
    EXPECT_EQ(NotisPageSize({1654, 2339}), QSize(778, 1100));  // A4 at 200 dpi
    EXPECT_EQ(NotisPageSize({2339, 1654}), QSize(1556, 1100)); // the same turned
    EXPECT_EQ(NotisPageSize({}), QSize());
    // The box is mapped onto the page as loaded: a fifth of the 1100-high page is a fifth of
    // the picture.
    const QRectF onPage = NotisToImage(QRectF(110, 220, 400, 400), {1654, 2200});
    EXPECT_DOUBLE_EQ(onPage.top(), 440.0);
    EXPECT_DOUBLE_EQ(onPage.height(), 800.0);
    EXPECT_EQ(ImageToNotis(onPage, {1654, 2200}), QRectF(110, 220, 400, 400));
    EXPECT_EQ(RoundHalfEven(218.5), 218);
    EXPECT_EQ(RoundHalfEven(172.5), 172);
    EXPECT_EQ(RoundHalfEven(-0.5), 0);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
}

// NOTISPOS holds 16 characters: a box anywhere on a page, however large, is stored in 16
// characters at most, inside the page, and reads back as the same box.
TEST(NotisGeometryTest, EveryBoxFitsTheColumnAndStaysOnThePage)
{
    const QSize landscape(1556, 1100);
    struct Case {
        QRect box;
        QRect stored;
    };
    const std::vector<Case> cases = {
        {{1456, 1000, 100, 100}, {999, 1000, 100, 100}},    // far right and down: moved in
        {{1300, 1000, 150, 100}, {999, 1000, 150, 100}},
        {{5000, 5000, 400, 400}, {1156, 700, 400, 400}},    // dragged past the corner
        {{1100, 100, 400, 400}, {1100, 100, 400, 400}},     // 16 characters exactly
        {{-40, -10, 400, 400}, {1, 1, 400, 400}},           // 0 would read back as the default
        {{10, 20, 1500, 1099}, {10, 1, 1500, 1099}},
        {{300, 200, 20, 20}, {300, 200, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1;%2;%3;%4").arg(c.box.x()).arg(c.box.y()).arg(c.box.width()).arg(c.box.height()).toStdString());
        const QString text = FormatNotisPos(c.box, landscape);
        EXPECT_LE(text.size(), kNotisPosLength) << text.toStdString();
        const QRect back = NotisRect(text, landscape);
        EXPECT_EQ(back, c.stored);
        EXPECT_TRUE(QRect(QPoint(0, 0), landscape).contains(back));
    }
    // A box already inside and short stays as it is.
    EXPECT_EQ(FormatNotisPos({218, 516, 400, 400}, {850, 1100}), QStringLiteral("218;516;400;400"));
}

TEST(NotisGeometryTest, ButtonStates)
{
    struct Case {
        int state;
        bool empty;
        bool radera;
        bool spara;
    };
    const std::vector<Case> cases = {
        {0, false, false, false}, {0, true, false, false}, {1, false, true, false},
        {1, true, false, false},  {2, false, true, true},  {2, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state * 10 + c.empty);
        const TNotisButtons b = NotisButtons(c.state, c.empty);
        EXPECT_EQ(b.Radera, c.radera);
        EXPECT_EQ(b.Spara, c.spara);
    }
}

// The note on a document: shown from the stored columns, created, moved, deleted; the page
// keeps its own size throughout.
TEST(PageDocumentNotisTest, ShowCreateMoveDeleteAndRead)
{
    TPageDocument doc;
    doc.ImageView().SetImage(page(1700, 2200));  // 850 x 1100 scaled

    // Without a note object GetNotis leaves its arguments alone.
    QString text = QStringLiteral("före");
    QString pos = QStringLiteral("orörd");
    EXPECT_FALSE(doc.GetNotis(text, pos));
    EXPECT_EQ(text, QStringLiteral("före"));
    EXPECT_EQ(pos, QStringLiteral("orörd"));

    // A blank NOTIS shows no note, whatever NOTISPOS holds.
    doc.AddNotis(QStringLiteral("  \r\n "), QStringLiteral("10;20;300;300"));
    EXPECT_FALSE(doc.HasNotis());
    EXPECT_TRUE(doc.NotisData.Empty);
    EXPECT_EQ(doc.NotisState(), 0);
    EXPECT_EQ(doc.ImageView().Image().size(), QSize(1700, 2200));

    doc.AddNotis(QStringLiteral("Kontrollera\r\nmomsen"), QStringLiteral("0;0"));
    EXPECT_TRUE(doc.HasNotis());
    EXPECT_FALSE(doc.NotisData.Empty);
    EXPECT_EQ(doc.NotisData.Pos, QStringLiteral("0;0"));
    EXPECT_EQ(doc.NotisBox(), QRect(218, 516, 400, 400));
    EXPECT_EQ(doc.NotisState(), 1);
    EXPECT_TRUE(doc.NotisButtonStates().Radera);
    EXPECT_FALSE(doc.NotisButtonStates().Spara);
    EXPECT_EQ(doc.ImageView().Image().size(), QSize(1700, 2200));

    doc.MoveNotis(QRect(40, 60, 300, 200));
    EXPECT_EQ(doc.NotisState(), 2);
    ASSERT_TRUE(doc.GetNotis(text, pos));
    EXPECT_EQ(text, QStringLiteral("Kontrollera\r\nmomsen"));
    EXPECT_EQ(pos, QStringLiteral("40;60;300;200"));

    // Stored and shown again, the box stands where it was left.
    TPageDocument again;
    again.ImageView().SetImage(page(1700, 2200));
    again.AddNotis(text, pos);
    EXPECT_EQ(again.NotisBox(), QRect(40, 60, 300, 200));

    // Hidden, the note is still there to be stored.
    doc.SetNotisVisible(false);
    ASSERT_TRUE(doc.GetNotis(text, pos));

    // Deleted: callers pass blank strings, so a deleted note is stored blank.
    doc.RemoveNotis();
    doc.NotisData.Empty = true;
    doc.SetNotisButtons(2);
    QString deletedText;
    QString deletedPos;
    EXPECT_FALSE(doc.GetNotis(deletedText, deletedPos));
    EXPECT_TRUE(deletedText.isEmpty());
    EXPECT_TRUE(deletedPos.isEmpty());
    EXPECT_FALSE(doc.NotisButtonStates().Radera);
    EXPECT_TRUE(doc.NotisButtonStates().Spara);
}

// Created with Skapa the note is new: the held note data stays as loaded until the caller says
// otherwise; a landscape page's corner still gives 16 characters.
TEST(PageDocumentNotisTest, CreatedNoteOnALandscapePage)
{
    TPageDocument doc;
    doc.ImageView().SetImage(page(2339, 1654));
    doc.AddNotis(QStringLiteral("Ny notis"), QStringLiteral("0;0"), true);
    EXPECT_TRUE(doc.NotisData.Text.isEmpty());
    EXPECT_EQ(doc.NotisBox(), QRect(RoundHalfEven((1556 - 413) / 2.0), 516, 400, 400));
    doc.MoveNotis(QRect(1500, 1050, 400, 400));
    QString text;
    QString pos;
    ASSERT_TRUE(doc.GetNotis(text, pos));
    EXPECT_LE(pos.size(), kNotisPosLength);
    EXPECT_EQ(pos, QStringLiteral("1156;700;400;400"));
}

} // namespace
