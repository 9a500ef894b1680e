/*
 * Opens message boxes and checks their captions, results and layout without a user. Most tests go
 * through ask, which installs an answerer, lets the test inspect the finished dialog and then
 * names the button to press; MessageDlg returns the result of that button. Expected distances are
 * computed in expectedLayout from the same font as the dialog, so the checks hold on machines with
 * different fonts. Widgets are found by object name, which does not depend on the language of the
 * captions.
 */
#include "Msgdlg.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

using namespace shared;

namespace {

// Must describe the font that the dialog uses, or the expected distances are wrong. Where Tahoma
// is missing, the hint makes Qt choose a sans serif font instead.
QFontMetrics dialogMetrics()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    return QFontMetrics(font);
}

// Computes a * b / c rounded to the nearest whole number, for values that are not negative. Adding
// c before dividing by 2c does the rounding: 55 * 5 / 4 is 68.75, and (550 + 4) / 8 gives 69. The
// product is formed in 64 bits so that it cannot overflow an int.
int mulDiv(int a, int b, int c)
{
    return static_cast<int>((2LL * a * b + c) / (2LL * c));
}

struct Layout {
    int horzMargin, vertMargin, horzSpacing, vertSpacing, buttonWidth, buttonHeight, buttonSpacing;
};

// Sizes are given in dialog units: a quarter of the average character width across and an eighth
// of its height down. With characters of 5 by 13 pixels a button of 55 by 18 units becomes 69 by
// 29, and the horizontal margin of 8 units becomes 10.
Layout expectedLayout()
{
    const QSize ave = GetAveCharSize(dialogMetrics());
    return {mulDiv(8, ave.width(), 4), mulDiv(6, ave.height(), 8), mulDiv(8, ave.width(), 4),
            mulDiv(8, ave.height(), 8), mulDiv(55, ave.width(), 4), mulDiv(18, ave.height(), 8),
            mulDiv(8, ave.width(), 4)};
}

// Shows the box, lets inspect look at it, presses the given button.
int ask(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, std::optional<TMsgDlgBtn> press,
        const std::function<void(QDialog&)>& inspect = {})
{
    // The answerer is in force until ask returns, so it cannot answer boxes opened later. inspect
    // runs before the press, while the dialog is still open. An empty press means that no button
    // is chosen.
    ScopedMessageDlgAnswerer answerer([&](const MessageDlgPrompt& prompt) -> std::optional<TMsgDlgBtn> {
        if (inspect)
            inspect(*prompt.dialog);
        return press;
    });
    return MessageDlg(text, type, buttons, 0);
}

} // namespace

TEST(MsgDlg, EveryButtonHasItsCaptionAndModalResult)
{
    struct Case {
        TMsgDlgBtn button;
        const char* caption;
        int result;
    };
    // Captions and results are not unique. Cancel and Abort both read "Avbryt" and differ only in
    // the result, 2 or 3, while NoToAll returns 7 like No and YesToAll returns 12 like All, so a
    // caller cannot tell those apart.
    const Case cases[] = {
        {mbYes, "&Ja", 6},        {mbNo, "&Nej", 7},          {mbOK, "&Ok", 1},
        {mbCancel, "&Avbryt", 2}, {mbAbort, "&Avbryt", 3},    {mbRetry, "&Försök igen", 4},
        {mbIgnore, "&Ignorera", 5}, {mbAll, "A&lla", 12},     {mbNoToAll, "Nej &till Alla", 7},
        {mbYesToAll, "Ja till A&lla", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        QString caption;
        const int result = ask(QStringLiteral("Fråga"), mtConfirmation, {c.button}, c.button, [&](QDialog& d) {
            const auto buttons = d.findChildren<QPushButton*>();
            // Inside a lambda ASSERT leaves only the lambda. The caption then stays empty, and the
            // comparison after the call fails as well.
            ASSERT_EQ(buttons.size(), 1);
            caption = buttons.first()->text();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
    }
}

TEST(MsgDlg, YesNoCancelAndAbortReturnTheirOwnResults)
{
    const TMsgDlgButtons set = mbYesNoCancel | TMsgDlgButtons{mbAbort};
    EXPECT_EQ(ask(QStringLiteral("Spara?"), mtConfirmation, set, mbYes), mrYes);
    EXPECT_EQ(ask(QStringLiteral("Spara?"), mtConfirmation, set, mbNo), mrNo);
    EXPECT_EQ(ask(QStringLiteral("Spara?"), mtConfirmation, set, mbCancel), mrCancel);
    EXPECT_EQ(ask(QStringLiteral("Spara?"), mtConfirmation, set, mbAbort), mrAbort);

    // Buttons stand in bit order, left to right.
    QStringList order;
    ask(QStringLiteral("Spara?"), mtConfirmation, set, mbYes, [&](QDialog& d) {
        auto buttons = d.findChildren<QPushButton*>();
        // findChildren does not sort by position, so the buttons are put in order by their x
        // before the names are read.
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (auto* b : buttons)
            order << b->objectName();
    });
    EXPECT_EQ(order, (QStringList{"Yes", "No", "Cancel", "Abort"}));
}

TEST(MsgDlg, HelpDoesNotCloseTheBox)
{
    int calls = 0;
    ScopedMessageDlgAnswerer answerer([&](const MessageDlgPrompt& prompt) -> std::optional<TMsgDlgBtn> {
        ++calls;
        EXPECT_EQ(prompt.helpContext, 17);
        // Help is chosen first and the box stays open, so the answerer is asked again and OK
        // closes it; that makes two calls. The result 0 for Help, checked last, is the value that
        // closes nothing.
        return calls == 1 ? mbHelp : mbOK;
    });
    EXPECT_EQ(MessageDlg(QStringLiteral("Hjälp?"), mtInformation, {mbOK, mbHelp}, 17), mrOk);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(MsgDlgButtonInfo(mbHelp).modalResult, 0);
}

TEST(MsgDlg, BoxWithoutButtonsClosesThroughItsSystemMenu)
{
    int buttonCount = -1;
    // Without buttons there is nothing to press, so the answer is empty. Closing the box that way
    // counts as Cancel.
    const int result = ask(QStringLiteral("Vänta"), mtInformation, {}, std::nullopt,
                           [&](QDialog& d) { buttonCount = static_cast<int>(d.findChildren<QPushButton*>().size()); });
    EXPECT_EQ(buttonCount, 0);
    EXPECT_EQ(result, mrCancel);
}

TEST(MsgDlg, TitleAndIconFollowTheKind)
{
    // A custom box has no title of its own and shows this display name instead. It is the one kind
    // without an icon, so the image label must be missing there, not merely empty.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("VEBRO Norvika NAS"));
    struct Case {
        TMsgDlgType type;
        const char* title;
        bool icon;
    };
    const Case cases[] = {{mtWarning, "Varning", true},
                          {mtError, "Fel", true},
                          {mtInformation, "Information", true},
                          {mtConfirmation, "Bekräfta", true},
                          {mtCustom, "VEBRO Norvika NAS", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ask(QStringLiteral("Text"), c.type, {mbOK}, mbOK, [&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.title));
            auto* image = d.findChild<QLabel*>(QStringLiteral("Image"));
            EXPECT_EQ(image != nullptr, c.icon);
            if (image) {
                EXPECT_FALSE(image->pixmap().isNull());
            }
        });
    }
}

TEST(MsgDlg, ShortTextGetsAnIconHighTextAreaAndCentredButtons)
{
    const Layout l = expectedLayout();
    ask(QStringLiteral("Klart"), mtInformation, mbYesNo, mbYes, [&](QDialog& d) {
        auto* message = d.findChild<QLabel*>(QStringLiteral("Message"));
        ASSERT_TRUE(message);
        // The 32 is the width of the icon, which stands to the left of the text. With characters
        // of 5 by 13 pixels the text starts at 10 + 10 + 32 = 52.
        EXPECT_EQ(message->x(), l.horzMargin + l.horzSpacing + 32);
        EXPECT_EQ(message->y(), l.vertMargin);
        // The layout checks below hold only while the text is lower than the icon, because then
        // the icon's 32 pixels decide the height of the upper part.
        ASSERT_LT(message->height(), 32);

        auto* yes = d.findChild<QPushButton*>(QStringLiteral("Yes"));
        auto* no = d.findChild<QPushButton*>(QStringLiteral("No"));
        const int rowWidth = 2 * l.buttonWidth + l.buttonSpacing;
        EXPECT_EQ(yes->y(), l.vertMargin + 32 + l.vertSpacing);
        EXPECT_EQ(yes->size(), QSize(l.buttonWidth, l.buttonHeight));
        EXPECT_EQ(yes->x(), (d.width() - rowWidth) / 2);
        EXPECT_EQ(no->x(), yes->x() + l.buttonWidth + l.buttonSpacing);
        // Icon, button row, the space between them and a margin at top and bottom: with characters
        // of 5 by 13 pixels 32 + 29 + 13 + 2 * 10 = 94.
        EXPECT_EQ(d.height(), 32 + l.buttonHeight + l.vertSpacing + 2 * l.vertMargin);
        EXPECT_EQ(yes->cursor().shape(), Qt::PointingHandCursor);
    });
}

TEST(MsgDlg, LongTextWrapsAtHalfTheScreenAndGrowsInHeight)
{
    const Layout l = expectedLayout();
    const int halfScreen = QGuiApplication::primaryScreen()->geometry().width() / 2;
    // Long enough to need several lines at half the screen width. The text is then higher than the
    // icon, so its own height takes the place of the 32 in the sum for the dialog.
    const QString text = QStringLiteral("Fakturan kan inte överföras till affärssystemet. ").repeated(20);
    ask(text, mtError, {mbCancel}, mbCancel, [&](QDialog& d) {
        auto* message = d.findChild<QLabel*>(QStringLiteral("Message"));
        EXPECT_LE(message->width(), halfScreen);
        EXPECT_GT(message->height(), 3 * dialogMetrics().height());
        EXPECT_EQ(d.width(), message->width() + l.horzSpacing + 2 * l.horzMargin + 32);
        EXPECT_EQ(d.height(), message->height() + l.buttonHeight + l.vertSpacing + 2 * l.vertMargin);
    });
}

TEST(MsgDlg, CustomBoxIsTextPlusThreeMarginsWide)
{
    const Layout l = expectedLayout();
    // The text has to be wider than the button, otherwise the button row would decide the width
    // and the sum with three margins would not apply.
    const QString text = QStringLiteral("En ganska lång rad text som är bredare än knappen");
    ask(text, mtCustom, {mbOK}, mbOK, [&](QDialog& d) {
        auto* message = d.findChild<QLabel*>(QStringLiteral("Message"));
        EXPECT_EQ(message->x(), l.horzMargin);
        EXPECT_EQ(d.width(), message->width() + 3 * l.horzMargin);
    });
}

TEST(MsgDlg, WideButtonsWidenTheRow)
{
    const Layout l = expectedLayout();
    const TMsgDlgButtons set{mbYes, mbNo, mbNoToAll, mbYesToAll, mbRetry};
    ask(QStringLiteral("?"), mtConfirmation, set, mbYesToAll, [&](QDialog& d) {
        // Captions that do not fit make their button 10 pixels wider than the standard.
        EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("Retry"))->width(), l.buttonWidth + 10);
        EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("YesToAll"))->width(), l.buttonWidth + 10);
        const int rowWidth = 5 * l.buttonWidth + 4 * l.buttonSpacing;
        // Three of the five buttons have long captions. Each adds 20 to the dialog although the
        // button itself grows by 10. With a button width of 69 and spacing of 10 the row is 345 +
        // 40 = 385, and the dialog 385 + 60 + 20 = 465.
        EXPECT_EQ(d.width(), rowWidth + 3 * 20 + 2 * l.horzMargin);
    });
}

TEST(MsgDlg, GivenPositionPlacesTheBox)
{
    ScopedMessageDlgAnswerer answerer([](const MessageDlgPrompt& p) -> std::optional<TMsgDlgBtn> {
        // Read while the box is open, since the position can no longer be checked once MessageDlg
        // has returned.
        EXPECT_EQ(p.dialog->pos(), QPoint(40, 30));
        return mbOK;
    });
    EXPECT_EQ(MessageDlgPosHelp(QStringLiteral("Här"), mtWarning, {mbOK}, 0, 40, 30), mrOk);
}

TEST(MsgDlg, WithoutAnswererOnAScreenNobodySeesItRefusesInsteadOfWaiting)
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        GTEST_SKIP() << "a real screen: the box would wait for a user";
    // An answerer left over from another test would answer the box, and the exception expected
    // below would never come.
    ASSERT_FALSE(HasMessageDlgAnswerer());
    EXPECT_THROW(MessageDlg(QStringLiteral("Ingen svarar"), mtConfirmation, mbYesNo, 0), std::logic_error);
}

TEST(MsgDlg, AnswerNamingAMissingButtonIsAnError)
{
    // OK is not among the buttons Yes and No. The call fails loudly instead of returning some
    // result, so a test that names the wrong button cannot pass by accident.
    EXPECT_THROW(ask(QStringLiteral("?"), mtConfirmation, mbYesNo, mbOK), std::logic_error);
}
