#pragma once

// "Massuppdatering Leverantörer": the values to write into every selected supplier, each editor
// locked until its own "Lås upp" box is ticked. "&OK" asks "Uppdatera leverantörsregister?".

#include "Massuppdat.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace norvika::data {
class TvbnData;
class TPopupForm;
}

namespace norvika::registers {

class TMassuppdatForm : public QDialog {
    Q_OBJECT
public:
    explicit TMassuppdatForm(data::TvbnData& data, QWidget* parent = nullptr);

    QCheckBox* cbDiskretion = nullptr;   // "Diskretion:"
    QCheckBox* cbAktiv = nullptr;        // "Aktiv:"
    QLineEdit* eKontoKost = nullptr;     // "Kost.konto:"
    QLineEdit* eKonto = nullptr;         // "Skuldkonto:"
    QLineEdit* eAttest1 = nullptr;       // "Godkänna:"
    QLineEdit* eAttest2 = nullptr;       // "Attestera:"
    QComboBox* cbMall = nullptr;         // "Konterings mall:"
    // The "Lås upp" box of each editor, in the order above.
    QList<QCheckBox*> LasUpp;
    QPushButton* bOK = nullptr;
    QPushButton* bAvbryt = nullptr;

    // The drop-downs; tests replace them.
    std::function<std::optional<QString>(QWidget* anchor, const QString& text)> ShowKontoLookup;
    std::function<std::optional<QString>(QWidget* anchor, const QString& selected, int level)> ShowPicker;

    // The values of the unlocked editors.
    TMassuppdatVarden Varden() const;
    // The column assignments built on closing.
    QString NewValues;

    void done(int result) override;
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateOk();

    data::TvbnData& m_data;
    data::TPopupForm* m_popup = nullptr;
};

} // namespace norvika::registers
