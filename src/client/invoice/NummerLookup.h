#pragma once

// The number drop-downs of the invoice dialogs over the shared lookup popup: an account valid at
// a date, or a cost object of one kind valid at it. Before the popup opens the search set is
// read for the date (and kind) and located on the editor's text; when it closes with OK the
// popup's search text is looked for in its view, then as a number; the answer is the number
// found, none when nothing was chosen. The search set is closed again in every case.

#include <QDate>
#include <QString>

#include <optional>

class QWidget;

namespace norvika::data {
class TPopupForm;
class TvbnData;
}

namespace norvika::invoice {

// What is looked up: an account, or a cost object of kind 1 or 2.
enum class TNummerKind { Konto, Objekt1, Objekt2 };

class TNummerLookup {
public:
    TNummerLookup(data::TvbnData& data, data::TPopupForm& popup) : m_data(data), m_popup(popup) {}

    // Reads the search set for the date, makes its view current, sizes the popup, switches
    // searching on and puts the search text and the cursor on text.
    void BeforePopup(TNummerKind kind, const QDate& datum, const QString& text);
    // The popup closed: ok with the popup's search text. Closes the search set. With
    // typedWhenNotFound a search text that matches no number is the answer as typed (how a
    // variable is entered through the popup).
    std::optional<QString> CloseUp(bool ok, bool typedWhenNotFound = false);
    // The whole drop-down under anchor, shown modally.
    std::optional<QString> Run(QWidget* anchor, TNummerKind kind, const QDate& datum, const QString& text);

private:
    data::TvbnData& m_data;
    data::TPopupForm& m_popup;
    TNummerKind m_kind = TNummerKind::Konto;
};

} // namespace norvika::invoice
