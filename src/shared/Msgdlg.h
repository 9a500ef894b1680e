#pragma once

// The one modal message box of all three programs: Swedish captions, glyph buttons and a layout
// computed from the font. Every "ask" and "tell" goes through MessageDlg.

#include <QFontMetrics>
#include <QSize>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

class QDialog;

namespace shared {

enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// In button-row order (left to right).
enum TMsgDlgBtn {
    mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp
};
inline constexpr int kMsgDlgButtonCount = 11;

// A set of buttons (bits 0-10).
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            m_bits = static_cast<quint16>(m_bits | (1u << b));
    }
    static constexpr TMsgDlgButtons fromBits(quint16 bits)
    {
        TMsgDlgButtons s;
        s.m_bits = static_cast<quint16>(bits & 0x07FF);
        return s;
    }
    constexpr bool contains(TMsgDlgBtn b) const { return (m_bits & (1u << b)) != 0; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr quint16 bits() const { return m_bits; }
    constexpr TMsgDlgButtons operator|(TMsgDlgButtons other) const { return fromBits(m_bits | other.m_bits); }
    constexpr bool operator==(const TMsgDlgButtons&) const = default;

private:
    quint16 m_bits = 0;
};

inline constexpr TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};

// Modal results of the buttons.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrAll = 12;

struct TMsgDlgButtonInfo {
    const char* caption;  // UTF-8
    int modalResult;      // 0: the button does not close the box
    int glyph;            // 0 tick, 1 cross, 2 retry arrows, 3 double tick, 4 question mark
    bool wider;           // 10 pixels wider than the others
};
const TMsgDlgButtonInfo& MsgDlgButtonInfo(TMsgDlgBtn button);

// Shows the box centred on the screen; returns the modal result of the button pressed
// (mrCancel when it is closed through its system menu or Escape).
int MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);
// As MessageDlg with the top-left corner at (X, Y); a negative X or Y centres the box.
int MessageDlgPosHelp(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X, int Y);

// Average character width (of "A".."Z" "a".."z") and text height of a font.
QSize GetAveCharSize(const QFontMetrics& metrics);

// A box waiting for an answer, as the answerer sees it. The dialog is fully built (captions,
// icon, geometry) but not shown.
struct MessageDlgPrompt {
    QString text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    int helpContext;
    QDialog* dialog;
};

// Answers boxes in place of a user: returns the button to press, or nullopt to close the box
// through its system menu. Pressing a button that does not close the box (Help) asks again.
using MessageDlgAnswerer = std::function<std::optional<TMsgDlgBtn>(const MessageDlgPrompt&)>;

// Process-wide: set by tests and by runs without a user. With no answerer and no screen a user
// could see (platform "offscreen" or "minimal"), MessageDlg throws std::logic_error instead of
// waiting for ever.
void SetMessageDlgAnswerer(MessageDlgAnswerer answerer);
bool HasMessageDlgAnswerer();

// Sets an answerer for its lifetime and puts the previous one back.
class ScopedMessageDlgAnswerer {
public:
    explicit ScopedMessageDlgAnswerer(MessageDlgAnswerer answerer);
    ~ScopedMessageDlgAnswerer();
    ScopedMessageDlgAnswerer(const ScopedMessageDlgAnswerer&) = delete;
    ScopedMessageDlgAnswerer& operator=(const ScopedMessageDlgAnswerer&) = delete;

private:
    MessageDlgAnswerer m_previous;
};

} // namespace shared
