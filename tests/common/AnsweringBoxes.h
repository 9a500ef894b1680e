#pragma once

#include "Msgdlg.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace testenv {

// Answers every message box in place of a user while it lives, with the given button where the
// box offers it (else its first button), and records the boxes' texts and kinds.
class AnsweringBoxes {
public:
    explicit AnsweringBoxes(shared::TMsgDlgBtn answer = shared::mbYes)
        : m_scope([this, answer](const shared::MessageDlgPrompt& prompt) -> std::optional<shared::TMsgDlgBtn> {
              texts << prompt.text;
              types << prompt.type;
              if (prompt.buttons.contains(answer))
                  return answer;
              for (int b = 0; b < shared::kMsgDlgButtonCount; ++b) {
                  if (prompt.buttons.contains(static_cast<shared::TMsgDlgBtn>(b)))
                      return static_cast<shared::TMsgDlgBtn>(b);
              }
              return std::nullopt;
          })
    {
    }
    QStringList texts;
    QList<shared::TMsgDlgType> types;

private:
    shared::ScopedMessageDlgAnswerer m_scope;
};

} // namespace testenv
