#pragma once

#include "Msgdlg.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace testenv {

// Answers every message box in place of a user while it lives, and records the boxes' texts,
// kinds and buttons. The one way tests answer boxes; the ways of answering:
//   AnsweringBoxes boxes;                          Yes where offered, else the box's first button
//   AnsweringBoxes boxes(shared::mbNo);            No where offered, else the first button
//   AnsweringBoxes boxes({mbOK, mbYes});           the first of these the box offers
//   AnsweringBoxes boxes(mbOK, Otherwise::Close);  a box without OK is closed (Escape)
//   AnsweringBoxes boxes(InTurn{{mbYes, mbNo}});   Yes to the first box, No to the next ...
//   AnsweringBoxes boxes([](const MessageDlgPrompt& p) { ... });   chosen per box
class AnsweringBoxes {
public:
    // What a box gets that offers none of the answers.
    enum class Otherwise { FirstButton, Close };
    // The boxes in turn: each with the next of these answers when it offers it (the answer is
    // then used up), else as `otherwise` says.
    struct InTurn {
        QList<shared::TMsgDlgBtn> answers;
        Otherwise otherwise = Otherwise::FirstButton;
    };
    // The button to press on one box; nullopt closes it.
    using Choice = std::function<std::optional<shared::TMsgDlgBtn>(const shared::MessageDlgPrompt&)>;

    explicit AnsweringBoxes(shared::TMsgDlgBtn answer = shared::mbYes, Otherwise otherwise = Otherwise::FirstButton)
        : AnsweringBoxes(QList<shared::TMsgDlgBtn>{answer}, otherwise)
    {
    }
    explicit AnsweringBoxes(QList<shared::TMsgDlgBtn> preferred, Otherwise otherwise = Otherwise::FirstButton)
        : AnsweringBoxes(Choice([this](const shared::MessageDlgPrompt& prompt) {
              for (shared::TMsgDlgBtn b : answers) {
                  if (prompt.buttons.contains(b))
                      return std::optional(b);
              }
              return fallback(prompt);
          }))
    {
        answers = std::move(preferred);
        m_otherwise = otherwise;
    }
    explicit AnsweringBoxes(InTurn inTurn)
        : AnsweringBoxes(Choice([this](const shared::MessageDlgPrompt& prompt) {
              if (!answers.isEmpty() && prompt.buttons.contains(answers.first()))
                  return std::optional(answers.takeFirst());
              return fallback(prompt);
          }))
    {
        answers = std::move(inTurn.answers);
        m_otherwise = inTurn.otherwise;
    }
    explicit AnsweringBoxes(Choice choose)
        : m_scope([this, choose = std::move(choose)](const shared::MessageDlgPrompt& prompt) {
              texts << prompt.text;
              types << prompt.type;
              buttons << prompt.buttons;
              return choose(prompt);
          })
    {
    }

    // True when some box's text contains the part.
    bool any(const QString& part) const
    {
        for (const QString& text : texts) {
            if (text.contains(part))
                return true;
        }
        return false;
    }

    // The box's first button, for a Choice that answers like the rest.
    static std::optional<shared::TMsgDlgBtn> firstButton(const shared::MessageDlgPrompt& prompt)
    {
        for (int b = 0; b < shared::kMsgDlgButtonCount; ++b) {
            if (prompt.buttons.contains(static_cast<shared::TMsgDlgBtn>(b)))
                return static_cast<shared::TMsgDlgBtn>(b);
        }
        return std::nullopt;
    }

    // The answers still to give; a test may change them between boxes.
    QList<shared::TMsgDlgBtn> answers;
    QStringList texts;
    QList<shared::TMsgDlgType> types;
    QList<shared::TMsgDlgButtons> buttons;

private:
    std::optional<shared::TMsgDlgBtn> fallback(const shared::MessageDlgPrompt& prompt) const
    {
        return m_otherwise == Otherwise::FirstButton ? firstButton(prompt) : std::nullopt;
    }

    Otherwise m_otherwise = Otherwise::FirstButton;

    shared::ScopedMessageDlgAnswerer m_scope;
};

} // namespace testenv
