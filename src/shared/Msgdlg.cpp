/*
 * Builds a modal message box from a text, a box type and a set of buttons, and returns the modal
 * result of the button that closed it. MessageDlgPosHelp first copies the process-wide answerer.
 * With none set and no one able to see a window, it logs and throws before a widget exists.
 * Otherwise it builds a TMessageForm, which lays itself out completely in its constructor, and
 * either runs it with exec or hands it, unshown, to answerWith, which clicks the real buttons.
 * Both routes end in TMessageForm::done, so an answerer gets the same results as a user. The
 * answerer is shared by all threads and guarded by a mutex.
 */
#include "Msgdlg.h"

#include "log/DiagnosticLog.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <mutex>
#include <stdexcept>

namespace shared {

namespace {

// Indexed by TMsgDlgBtn, so the rows must stay in the order of that enum. Several buttons share a
// result: mbNoToAll gives mrNo just as mbNo does, and mbYesToAll gives mrAll just as mbAll does,
// so a caller cannot tell these apart.
constexpr TMsgDlgButtonInfo kButtons[kMsgDlgButtonCount] = {
    {"&Ja", mrYes, 0, false},
    {"&Nej", mrNo, 1, false},
    {"&Ok", mrOk, 0, false},
    {"&Avbryt", mrCancel, 1, false},
    {"&Avbryt", mrAbort, 1, false},
    {"&Försök igen", mrRetry, 2, true},
    {"&Ignorera", mrIgnore, 1, false},
    {"A&lla", mrAll, 3, false},
    {"Nej &till Alla", mrNo, 1, true},
    {"Ja till A&lla", mrAll, 3, true},
    {"&Hjälp", mrNone, 4, false},
};

// Object names of the buttons, in the same order as kButtons. answerWith finds a button by this
// name, since a caption is not unique: Cancel and Abort both read "&Avbryt".
constexpr const char* kButtonNames[kMsgDlgButtonCount] = {
    "Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help"};

// Guards g_answerer, which any thread may read or replace.
std::mutex g_answererMutex;
MessageDlgAnswerer g_answerer;

MessageDlgAnswerer currentAnswerer()
{
    // The copy is made under the lock but called after it is released, so an answerer may itself
    // call SetMessageDlgAnswerer or open another box without a deadlock.
    std::lock_guard lock(g_answererMutex);
    return g_answerer;
}

// MulDiv: a * b / c to the nearest integer.
int mulDiv(int a, int b, int c)
{
    // The product is taken in 64 bits so it cannot overflow, and halves round away from zero. The
    // formula needs a positive c. Example: 55 * 5 / 4 is 68.75; (2 * 275 + 4) / 8 gives 69.
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (2 * p + c) / (2 * c) : -((-2 * p + c) / (2 * c)));
}

void drawTick(QPainter& p, const QPointF& offset)
{
    QPainterPath path;
    path.moveTo(offset + QPointF(2.5, 8.5));
    path.lineTo(offset + QPointF(6, 12.5));
    path.lineTo(offset + QPointF(13.5, 3.5));
    p.setPen(QPen(QColor(0x2E, 0x9E, 0x2E), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// The button glyphs, 16 x 16: 0 tick, 1 cross, 2 page with circling arrows, 3 double tick,
// 4 question mark.
QIcon glyph(int kind)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case 0:
        drawTick(p, {0, 0});
        break;
    case 1:
        p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case 2: {
        p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 10, 13));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x2E, 0x9E, 0x2E), 1.8, Qt::SolidLine, Qt::RoundCap));
        const QRectF circle(4.5, 4.5, 7, 7);
        // Qt counts arc angles in sixteenths of a degree, hence the factor 16: two arcs of 140
        // degrees, starting at 20 and 200, leave gaps where the short lines are drawn.
        p.drawArc(circle, 20 * 16, 140 * 16);
        p.drawArc(circle, 200 * 16, 140 * 16);
        p.drawLine(QPointF(4.8, 6.5), QPointF(4.8, 8.6));
        p.drawLine(QPointF(11.2, 9.5), QPointF(11.2, 7.4));
        break;
    }
    case 3:
        // Shrinks the drawing so that two ticks fit: the second reaches x = 13.5 + 5 = 18.5,
        // outside the 16 pixels, but 14.8 after scaling.
        p.scale(0.8, 0.8);
        drawTick(p, {-1, 1});
        drawTick(p, {5, 3});
        break;
    default: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x24, 0x5E, 0xC8));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
    return QIcon(pixmap);
}

// The box itself, with fixed geometry computed from the font instead of a layout manager. The
// constructor measures the text, derives the client size, places icon, text and buttons, and
// widens the box if the button row needs it. It is complete once constructed, which lets
// answerWith use it without showing it.
class TMessageForm : public QDialog {
public:
    TMessageForm(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext, int x, int y)
        : QDialog(QApplication::activeWindow())
    {
        setObjectName(QStringLiteral("MessageForm"));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        setProperty("helpContext", helpContext);

        QFont font(QStringLiteral("Tahoma"));
        font.setPointSize(8);
        font.setStyleHint(QFont::SansSerif);
        setFont(font);
        const QFontMetrics metrics(font);
        // The margins, spacings and button sizes below are given in quarters of the average
        // character width and eighths of the text height, so they grow with the font. With an
        // average width of 5, a button is 69 pixels wide.
        const QSize ave = GetAveCharSize(metrics);
        const int horzMargin = mulDiv(8, ave.width(), 4);
        const int vertMargin = mulDiv(6, ave.height(), 8);
        const int horzSpacing = mulDiv(8, ave.width(), 4);
        const int vertSpacing = mulDiv(8, ave.height(), 8);
        const int buttonWidth = mulDiv(55, ave.width(), 4);
        const int buttonHeight = mulDiv(18, ave.height(), 8);
        const int buttonSpacing = mulDiv(8, ave.width(), 4);

        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        // The text wraps at half the width of the primary screen. The rectangle's height of 0 does
        // not limit the result, which grows downwards with the number of lines.
        const QRect textRect = metrics.boundingRect(QRect(0, 0, screenRect.width() / 2, 0),
                                                    Qt::TextWordWrap | Qt::TextExpandTabs, text);
        const int textWidth = textRect.width();
        const int textHeightRaw = textRect.height();

        const bool custom = type == mtCustom;
        int clientWidth = 0;
        int textHeight = textHeightRaw;
        int textLeft = horzMargin;
        if (custom) {
            clientWidth = textWidth + 3 * horzMargin;
        } else {
            clientWidth = textWidth + horzSpacing + 2 * horzMargin + 32;
            // A one-line text is lower than the 32-pixel icon, so the row takes at least the
            // icon's height and the buttons stay clear of it.
            textHeight = std::max(textHeightRaw, 32);
            textLeft = horzMargin + horzSpacing + 32;
        }
        const int clientHeight = textHeight + buttonHeight + vertSpacing + 2 * vertMargin;

        // Both arrays are indexed by the type and follow the order of TMsgDlgType. They have no
        // entry for mtCustom, which must therefore be handled before they are read.
        static const char* const titles[] = {"Varning", "Fel", "Information", "Bekräfta"};
        static const QStyle::StandardPixmap icons[] = {QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                                       QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxQuestion};
        if (custom) {
            setWindowTitle(QGuiApplication::applicationDisplayName());
        } else {
            setWindowTitle(QString::fromUtf8(titles[type]));
            auto* image = new QLabel(this);
            image->setObjectName(QStringLiteral("Image"));
            image->setPixmap(style()->standardIcon(icons[type], nullptr, this).pixmap(32, 32));
            image->setGeometry(horzMargin, vertMargin, 32, 32);
        }

        auto* message = new QLabel(text, this);
        message->setObjectName(QStringLiteral("Message"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        message->setMargin(0);
        message->setGeometry(textLeft, vertMargin, textWidth, textHeightRaw);

        int count = 0;
        int extraWidth = 0;
        QList<QPushButton*> row;
        // Walks the enum and not the caller's list, so the buttons appear in enum order whatever
        // order the set was written in.
        for (int b = 0; b < kMsgDlgButtonCount; ++b) {
            if (!buttons.contains(static_cast<TMsgDlgBtn>(b)))
                continue;
            const TMsgDlgButtonInfo& info = kButtons[b];
            auto* button = new QPushButton(glyph(info.glyph), QString::fromUtf8(info.caption), this);
            button->setObjectName(QString::fromLatin1(kButtonNames[b]));
            button->setFont(font);
            button->setCursor(Qt::PointingHandCursor);
            button->setIconSize(QSize(16, 16));
            int width = buttonWidth;
            if (info.wider) {
                width += 10;
                // Counts twice the 10 pixels the button grows, because the row below is centred
                // without the extra width and so sticks out on the right only. Example: a row of
                // 100, one wider button and margins of 10 give a client width of 140; the row
                // starts at 20 and ends at 130, just keeping the right margin.
                extraWidth += 20;
            }
            button->resize(width, buttonHeight);
            const int result = info.modalResult;
            connect(button, &QPushButton::clicked, this, [this, result] {
                // A button with mrNone, such as Help, leaves the box open.
                if (result != mrNone)
                    done(result);
            });
            row << button;
            ++count;
        }

        // Without buttons the row is 0 wide; the general formula would give a negative width.
        const int rowWidth = count == 0 ? 0 : count * buttonWidth + (count - 1) * buttonSpacing;
        if (clientWidth - 2 * horzMargin < rowWidth + extraWidth)
            clientWidth = rowWidth + extraWidth + 2 * horzMargin;
        int left = (clientWidth - rowWidth) / 2;
        const int top = vertMargin + textHeight + vertSpacing;
        for (QPushButton* button : row) {
            button->move(left, top);
            left += button->width() + buttonSpacing;
        }

        setFixedSize(clientWidth, clientHeight);
        // One negative coordinate is enough to centre the box, on the primary screen and not over
        // the parent window.
        if (x < 0 || y < 0)
            move(screenRect.x() + (screenRect.width() - clientWidth) / 2,
                 screenRect.y() + (screenRect.height() - clientHeight) / 2);
        else
            move(x, y);
    }

    // Closing through the system menu or Escape.
    void reject() override { done(mrCancel); }

    void done(int result) override
    {
        // Button clicks and reject() both pass through here. The flag is needed because a box
        // driven by an answerer is never shown, so its visibility cannot tell whether it has been
        // closed.
        m_closed = true;
        QDialog::done(result);
    }

    bool closed() const { return m_closed; }

private:
    bool m_closed = false;
};

// Plays the user on an unshown form: asks the answerer, clicks the button it names and returns
// once the form is closed. A nullopt answer goes through reject() and gives mrCancel.
int answerWith(const MessageDlgAnswerer& answerer, TMessageForm& form, const MessageDlgPrompt& prompt)
{
    // Help keeps the box open; an answerer that only ever presses it would loop for ever.
    for (int round = 0; round < 100; ++round) {
        const std::optional<TMsgDlgBtn> answer = answerer(prompt);
        if (!answer) {
            form.reject();
            return form.result();
        }
        // This test also guarantees that findChild below finds a button, since the form creates
        // one for each member of the set.
        if (!prompt.buttons.contains(*answer))
            throw std::logic_error("MessageDlg: the answer names a button the box does not have");
        auto* button = form.findChild<QPushButton*>(QString::fromLatin1(kButtonNames[*answer]));
        // click() runs the connected handler before it returns, so closed() already shows the
        // outcome.
        button->click();
        if (form.closed())
            return form.result();
    }
    throw std::logic_error("MessageDlg: the answerer never closed the box");
}

} // namespace

// The button is used as an index unchecked, so it must be one of the enum's values. The reference
// is to a constant table and stays valid.
const TMsgDlgButtonInfo& MsgDlgButtonInfo(TMsgDlgBtn button)
{
    return kButtons[button];
}

QSize GetAveCharSize(const QFontMetrics& metrics)
{
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Integer division drops the fraction: letters 291 pixels wide in total give an average of 5.
    return QSize(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

int MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx)
{
    return MessageDlgPosHelp(Msg, DlgType, Buttons, HelpCtx, -1, -1);
}

int MessageDlgPosHelp(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X, int Y)
{
    // One copy serves the whole call, so the test for a missing user and the choice at the end
    // agree even if another thread replaces the answerer meanwhile.
    const MessageDlgAnswerer answerer = currentAnswerer();
    if (!answerer) {
        const QString platform = QGuiApplication::platformName();
        // Widgets need a QApplication; a QCoreApplication or no application at all cannot show a
        // box. This must be settled before the form is constructed.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || platform == QLatin1String("offscreen")
            || platform == QLatin1String("minimal")) {
            diag::error(QStringLiteral("Meddelanderuta utan användare som kan svara: ") + Msg);
            throw std::logic_error("MessageDlg without a user to answer it and without an answerer: "
                                   + Msg.toStdString());
        }
    }

    TMessageForm form(Msg, DlgType, Buttons, HelpCtx, X, Y);
    if (answerer)
        return answerWith(answerer, form, MessageDlgPrompt{Msg, DlgType, Buttons, HelpCtx, &form});
    return form.exec();
}

// Replaces the answerer for the whole process; an empty function removes it. A box already open
// keeps the copy it started with.
void SetMessageDlgAnswerer(MessageDlgAnswerer answerer)
{
    std::lock_guard lock(g_answererMutex);
    g_answerer = std::move(answerer);
}

bool HasMessageDlgAnswerer()
{
    return static_cast<bool>(currentAnswerer());
}

// Saves the current answerer before replacing it. Nested instances must end in reverse order,
// otherwise an older answerer is put back over a newer one.
ScopedMessageDlgAnswerer::ScopedMessageDlgAnswerer(MessageDlgAnswerer answerer)
    : m_previous(currentAnswerer())
{
    SetMessageDlgAnswerer(std::move(answerer));
}

ScopedMessageDlgAnswerer::~ScopedMessageDlgAnswerer()
{
    SetMessageDlgAnswerer(std::move(m_previous));
}

} // namespace shared
