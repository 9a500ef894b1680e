#pragma once

// The supplier mass update without its window: the values the user unlocked, the column
// assignments they make (NewValues), and the run that writes them into every selected supplier.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace norvika::data {
class TvbnData;
}

namespace norvika::registers {

// The editors of the dialog, each with its "Lås upp" box (unset: locked).
struct TMassuppdatVarden {
    std::optional<bool> Diskretion;     // "Diskretion:" ticked
    std::optional<bool> Aktiv;          // "Aktiv:" ticked
    std::optional<QString> KontoKost;   // "Kost.konto:"
    std::optional<QString> Konto;       // "Skuldkonto:"
    std::optional<QString> Attest1;     // "Godkänna:"
    std::optional<QString> Attest2;     // "Attestera:"
    std::optional<int> Mall;            // "Konterings mall:" (template number; below 1: none)

    bool NagotUpplast() const
    {
        return Diskretion || Aktiv || KontoKost || Konto || Attest1 || Attest2 || Mall;
    }
};

// One column assignment; a null value sets the column to NULL.
struct TTilldelning {
    QString Kolumn;
    QVariant Varde;
    bool operator==(const TTilldelning&) const = default;
};

// A value the supplier card would refuse: the column of its assignment and the card's message.
struct TMassuppdatFel {
    QString Kolumn;
    QString Text;
};

class TMassuppdat {
public:
    explicit TMassuppdat(data::TvbnData& data) : m_data(data) {}

    // Builds the assignments of the unlocked editors in the fixed order authorised, raderad,
    // kontokost, konto, attest1, attest2, mall.
    void SetValues(const TMassuppdatVarden& varden);
    const QList<TTilldelning>& Tilldelningar() const { return m_tilldelningar; }
    // The assignments as SQL ("authorised = :V0,raderad = :V1,..."); the values are bound.
    QString NewValues() const;

    // The card's checks of the assignments: "Kost.konto" and "Skuldkonto" blank, "0" or an account
    // of the chart valid today; "Godkänna" and "Attestera" blank or known, active users. The first
    // value refused; none when all pass.
    std::optional<TMassuppdatFel> Kontrollera() const;

    // Updates one supplier in the session's open transaction (no commit).
    void DoUpdate(const QString& ALevNr);
    // Updates every supplier of the list as one unit of work and commits it, after Kontrollera:
    // a refused value throws its message before anything is written. A failing update rolls the
    // whole run back and throws a message naming the supplier. Returns the number updated.
    int Kor(const QStringList& levNr);

private:
    data::TvbnData& m_data;
    QList<TTilldelning> m_tilldelningar;
};

} // namespace norvika::registers
