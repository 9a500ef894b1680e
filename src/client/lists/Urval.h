#pragma once

// The invoice selection as the work lists use it: a widget in the list's filter panel that
// turns the user's choice into the selection's part of the list statement (TUrvalFraga), and
// whose "&Filtrera" runs the list's own refresh.

#include "MottagnaLista.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace norvika::data {
class TvbnData;
}

namespace norvika::lists {

// Which list the selection serves; it also picks the settings group.
enum class TListUrval { Mottagna, AllaFakturor, Skickat };

class TUrvalKalla {
public:
    virtual ~TUrvalKalla() = default;
    // The widget shown in the filter panel.
    virtual QWidget* Widget() = 0;
    // The conditions (joined behind " AND ") and the order, with their values as parameters,
    // and the row limit the user chose.
    virtual TUrvalFraga MakeQuery() = 0;
    // The selection's own "&Filtrera" button runs this.
    std::function<void()> OnFiltrera;
};

// The settings group of the selection kind ("urval", "urval;skickat").
QString UrvalGrupp(TListUrval typ);
// The row limit of the stored selection: 0 when "visaalla" (default "J") is "J", else "antal"
// (default "1000"); a value that is no positive number counts as the default.
int StoredRadgrans(data::TvbnData& data, TListUrval typ);

// Makes the selection of a list; the program's selection form unless replaced.
using TUrvalFactory = std::function<std::unique_ptr<TUrvalKalla>(data::TvbnData& data, TListUrval typ, QWidget* parent)>;
std::unique_ptr<TUrvalKalla> SkapaUrval(data::TvbnData& data, TListUrval typ, QWidget* parent);

} // namespace norvika::lists
