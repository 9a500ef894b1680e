#pragma once

// The supplier selection at the top of the supplier register's side panel: which suppliers the
// register lists ("Aktiva": only active ones, "Använda": only those with a page picture).

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace norvika::registers {

class TUrvalLevForm : public QWidget {
    Q_OBJECT
public:
    explicit TUrvalLevForm(QWidget* parent = nullptr);

    QGroupBox* gbEndast = nullptr;   // "Endast"
    QCheckBox* cbAktiva = nullptr;   // "Aktiva"
    QCheckBox* cbAnvanda = nullptr;  // "Använda"
    QPushButton* bFiltrera = nullptr;  // "&Filtrera": the register re-reads its list
    QPushButton* bAterstall = nullptr; // "&Återställ": ticks both boxes, no re-read

    // The register's list query for the boxes as they stand.
    QString MakeQuery() const;

signals:
    void filtrera();
};

} // namespace norvika::registers
