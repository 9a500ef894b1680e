/*
 * Builds the mass-update dialog from a table of rows, each with an editor, an optional drop-down
 * button and an unlock box. Ticking a box enables its editor and button and, through updateOk, the
 * OK button. Varden collects the unlocked values; accept checks them with a temporary TMassuppdat
 * and asks for confirmation, and done stores the resulting SQL assignments. The dialog itself
 * writes nothing to the database.
 */
#include "MassuppdatF.h"

#include "Funkp.h"
#include "Msgdlg.h"
#include "PopupF.h"
#include "RegisterUi.h"
#include "vbnDataM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvika::registers {

namespace {

// The button takes no focus, so clicking it leaves the keyboard focus where it was.
QToolButton* dropButton(QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(QStringLiteral("…"));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

TMassuppdatForm::TMassuppdatForm(data::TvbnData& data, QWidget* parent) : QDialog(parent), m_data(data)
{
    setObjectName(QStringLiteral("MassuppdatForm"));
    setWindowTitle(QStringLiteral("Massuppdatering Leverantörer"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    cbDiskretion = new QCheckBox(this);
    cbAktiv = new QCheckBox(this);
    eKontoKost = new QLineEdit(this);
    eKonto = new QLineEdit(this);
    eAttest1 = new QLineEdit(this);
    eAttest2 = new QLineEdit(this);
    cbMall = new QComboBox(this);
    eKontoKost->setMaxLength(6);
    eKonto->setMaxLength(6);
    eAttest1->setMaxLength(1024);
    eAttest2->setMaxLength(1024);
    eAttest1->setMinimumWidth(260);

    struct Row {
        const char* caption;
        QWidget* editor;
        int drop;   // 0 none, 1 account, -1/-2 approvers of that level
    };
    // The row order fixes the order of LasUpp, which Varden reads by index 0 to 6. Moving or
    // inserting a row means changing those indexes too.
    const Row rows[] = {{"Diskretion:", cbDiskretion, 0}, {"Aktiv:", cbAktiv, 0},    {"Kost.konto:", eKontoKost, 1},
                        {"Skuldkonto:", eKonto, 1},       {"Godkänna:", eAttest1, -1}, {"Attestera:", eAttest2, -2},
                        {"Konterings mall:", cbMall, 0}};
    int r = 0;
    for (const Row& row : rows) {
        auto* label = new QLabel(QString::fromUtf8(row.caption), this);
        label->setBuddy(row.editor);
        grid->addWidget(label, r, 0);
        auto* cell = new QHBoxLayout;
        cell->addWidget(row.editor, 1);
        if (row.drop != 0) {
            QToolButton* b = dropButton(this);
            cell->addWidget(b);
            // Rows with a drop value other than 0 must have a QLineEdit as editor, because the
            // click handler uses the cast result without a null check.
            auto* edit = qobject_cast<QLineEdit*>(row.editor);
            const int drop = row.drop;
            // The hooks are looked up at click time, so they can be assigned later in this
            // constructor and replaced afterwards. The drop value picks the hook: 1 opens the
            // account lookup, -1 and -2 go to the approver picker as its level. An empty answer
            // leaves the text as it was.
            connect(b, &QToolButton::clicked, this, [this, edit, drop] {
                if (!edit->isEnabled())
                    return;
                std::optional<QString> answer;
                if (drop == 1)
                    answer = ShowKontoLookup(edit, edit->text());
                else
                    answer = ShowPicker(edit, edit->text(), drop);
                if (answer)
                    edit->setText(*answer);
            });
            b->setEnabled(false);
            connect(row.editor, &QWidget::destroyed, b, [] {});
            b->setObjectName(QStringLiteral("bDrop%1").arg(r));
        }
        grid->addLayout(cell, r, 1);
        auto* unlock = new QCheckBox(QStringLiteral("Lås upp"), this);
        unlock->setObjectName(QStringLiteral("cbLasUpp%1").arg(r));
        grid->addWidget(unlock, r, 2);
        LasUpp << unlock;
        row.editor->setEnabled(false);
        QWidget* editor = row.editor;
        // The row number is captured by value and finds the button by its object name, for example
        // "bDrop2" for "Kost.konto:". Rows without a drop-down find no button and only switch the
        // editor.
        connect(unlock, &QCheckBox::toggled, this, [this, editor, r](bool on) {
            editor->setEnabled(on);
            if (auto* b = findChild<QToolButton*>(QStringLiteral("bDrop%1").arg(r)))
                b->setEnabled(on);
            updateOk();
        });
        ++r;
    }
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bOK = new QPushButton(QStringLiteral("&OK"), this);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bOK->setDefault(true);
    buttons->addWidget(bOK);
    buttons->addWidget(bAvbryt);
    layout->addLayout(buttons);
    connect(bOK, &QPushButton::clicked, this, &TMassuppdatForm::accept);
    connect(bAvbryt, &QPushButton::clicked, this, &TMassuppdatForm::reject);
    // No box is ticked yet, so this starts the dialog with OK disabled.
    updateOk();

    ShowKontoLookup = [this](QWidget* anchor, const QString& text) {
        // The popup is created at the first lookup and reused for later ones.
        if (!m_popup)
            m_popup = new data::TPopupForm(m_data, this);
        return PickKonto(m_data, *m_popup, anchor, text);
    };
    ShowPicker = [this](QWidget* anchor, const QString& selected, int level) {
        return PickApprovers(m_data, anchor, selected, level, true);
    };
}

// Refilling the combo box drops its selection, so the chosen template number is remembered before
// the clear and looked up again afterwards.
void TMassuppdatForm::showEvent(QShowEvent* event)
{
    // The templates are read each time the dialog shows.
    const int current = cbMall->currentData().isValid() ? cbMall->currentData().toInt() : 0;
    cbMall->clear();
    Guarded([&] {
        db::ClientDataSet mallar;
        mallar.SetRemoteServer(&m_data.dspcNorvika);
        mallar.SetProviderName(QStringLiteral("dspTemp"));
        mallar.SetCommandText(QStringLiteral("SELECT nummer, benamning FROM mallar ORDER BY benamning"));
        mallar.Open();
        for (mallar.First(); !mallar.Eof(); mallar.Next())
            cbMall->addItem(mallar.FieldByName(QStringLiteral("BENAMNING")).AsString().trimmed(),
                            mallar.FieldByName(QStringLiteral("NUMMER")).AsInteger());
    });
    // findData gives -1 when the number is no longer in the list, or is 0 because nothing was
    // chosen. The box then shows no selection, which Varden reports as 0.
    cbMall->setCurrentIndex(cbMall->findData(current));
    QDialog::showEvent(event);
}

// OK needs at least one unlocked editor; otherwise there would be no column to update.
void TMassuppdatForm::updateOk()
{
    bool any = false;
    for (QCheckBox* box : LasUpp)
        any = any || box->isChecked();
    bOK->setEnabled(any);
}

// Only the unlock boxes decide what is set. An unlocked editor that is empty or unticked still
// gives a value, which is how a column is cleared or a flag turned off.
TMassuppdatVarden TMassuppdatForm::Varden() const
{
    TMassuppdatVarden v;
    if (LasUpp.at(0)->isChecked())
        v.Diskretion = cbDiskretion->isChecked();
    if (LasUpp.at(1)->isChecked())
        v.Aktiv = cbAktiv->isChecked();
    if (LasUpp.at(2)->isChecked())
        v.KontoKost = eKontoKost->text();
    if (LasUpp.at(3)->isChecked())
        v.Konto = eKonto->text();
    if (LasUpp.at(4)->isChecked())
        v.Attest1 = eAttest1->text();
    if (LasUpp.at(5)->isChecked())
        v.Attest2 = eAttest2->text();
    // No selection becomes 0, and SetValues turns numbers below 1 into NULL. Unlocking the row
    // without choosing a template therefore removes the template from the suppliers.
    if (LasUpp.at(6)->isChecked())
        v.Mall = cbMall->currentIndex() < 0 ? 0 : cbMall->currentData().toInt();
    return v;
}

// Runs in three steps: the values are checked, a refusal is shown at its editor, and only then is
// the user asked. Yes closes as accepted and No as rejected, while any other answer keeps the
// dialog open with its values.
void TMassuppdatForm::accept()
{
    // The slot can also be called without a click on the button, so the disabled state is tested
    // here as well.
    if (!bOK->isEnabled())
        return;
    // What the supplier card refuses is refused here too, before the user is asked to write it.
    TMassuppdat check(m_data);
    check.SetValues(Varden());
    std::optional<TMassuppdatFel> fel;
    // If the check itself could not be completed, the dialog stays open and no question is asked.
    if (!Guarded([&] { fel = check.Kontrollera(); }))
        return;
    if (fel) {
        data::ShowErrorMsg(fel->Text);
        const QHash<QString, QLineEdit*> editors{{QStringLiteral("kontokost"), eKontoKost}, {QStringLiteral("konto"), eKonto},
                                                 {QStringLiteral("attest1"), eAttest1}, {QStringLiteral("attest2"), eAttest2}};
        // The map is keyed by the column names that SetValues uses. It covers the four text
        // editors, the only columns Kontrollera can refuse.
        if (QLineEdit* editor = editors.value(fel->Kolumn)) {
            editor->setFocus();
            editor->selectAll();
        }
        return;
    }
    const int answer = shared::MessageDlg(QStringLiteral("Uppdatera leverantörsregister?"), shared::mtConfirmation,
                                          shared::mbYesNoCancel, 0);
    if (answer == shared::mrYes)
        done(QDialog::Accepted);
    else if (answer == shared::mrNo)
        done(QDialog::Rejected);
}

// Accepting and rejecting both end here, so NewValues is filled after a cancel too. The caller
// must look at the dialog result before using it.
void TMassuppdatForm::done(int result)
{
    TMassuppdat m(m_data);
    m.SetValues(Varden());
    NewValues = m.NewValues();
    QDialog::done(result);
}

} // namespace norvika::registers
