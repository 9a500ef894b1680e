#pragma once

// The invoice selection ("Urval fakturor") that invoice lists embed in their filter panel: the
// states, an invoice-date range or a recent period, and a row limit, kept per user and kind of
// list. The host sets UrvalTyp right after creating it, puts its own refresh into OnFiltrera and
// ends its query with MakeQuery; it reads the row limit (RadGrans) itself.

#include "UrvalFakt.h"

#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace norvika::lists {

class TUrvalFakturaForm : public QWidget {
    Q_OBJECT
public:
    explicit TUrvalFakturaForm(QWidget* owner = nullptr);

    TUrvalTyp UrvalTyp = utUnkown;
    bool SettingsLoaded = false;
    // The host's refresh, run by "&Filtrera" and at the end of "&Återställ".
    std::function<void()> OnFiltrera;
    // Today's date for the period (tests pin it); unset: the computer's date.
    std::function<QDate()> Today;

    QString GetUrvalTypText() const { return lists::GetUrvalTypText(UrvalTyp); }
    // The selection as the end of the host's query (loads the settings first).
    TUrvalQuery MakeQuery() { return MakeQuery(QStringLiteral("WHERE")); }
    TUrvalQuery MakeQuery(const QString& AFirstString);
    // The whole query of the supplier card's invoice list for the signed-in user.
    TUrvalQuery MakeLevQuery(const QString& LevNr);

    // The user's stored choice, once per form; the date pickers get the latest accounting year.
    void LoadSettings();
    // The small save button: the current limit and period become the user's default.
    void SaveSettings();
    // "&Återställ": all states, no dates, the stored limit; then the host's refresh.
    void Aterstall();
    // "&Markera alla" / "&Avmarkera alla": the five states of the road (not dormant, voided).
    void MarkeraAlla(bool tick);

    // What the controls hold, and setting them.
    TUrvalVal Val() const;
    void SetVal(const TUrvalVal& val);
    // The row limit the host puts into its query: 0 when "Begränsa antalet" is not ticked.
    int RadGrans() const;

    std::array<QCheckBox*, UrvalStatusCount> cbStatus{};
    QGroupBox* gbStatus = nullptr;
    QGroupBox* gbFakturadatum = nullptr;
    QDateEdit* deFran = nullptr;
    QDateEdit* deTill = nullptr;
    QGroupBox* gbPeriod = nullptr;
    QComboBox* cbPeriod = nullptr;
    QGroupBox* gbBegransa = nullptr;
    QSpinBox* seAntal = nullptr;
    QToolButton* bSparaAntal = nullptr;
    QPushButton* bFiltrera = nullptr;
    QPushButton* bAterstall = nullptr;
    QMenu* pmStatus = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QDate today() const;
    QString userId() const;
};

} // namespace norvika::lists
