/*
 * A modal dialog edits the name and business system of one company record, while its database and
 * id are shown as text that can only be selected. The constructor copies the fields of the
 * companies dataset into the widgets, and nothing goes back until the dialog is accepted.
 * Accepting leads through done() to Save(), which checks the name and sets the fields; a failure
 * there keeps the dialog open. The dataset must therefore stay on the same record from
 * construction until the dialog ends.
 */
#include "SkapaForetagF.h"

#include "ErpSys.h"
#include "Funkp.h"
#include "Msgdlg.h"
#include "vbFunc.h"

#include "core/Settings.h"
#include "db/ClientDataSet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace norvika::admin {

TSkapaForetagForm::TSkapaForetagForm(db::ClientDataSet& companies, QWidget* owner) : QDialog(owner), m_companies(companies)
{
    setObjectName(QStringLiteral("SkapaForetagForm"));
    setWindowTitle(QStringLiteral("Ändra företag"));

    eNamn = new QLineEdit(this);
    eNamn->setObjectName(QStringLiteral("eNamn"));
    // The limit also applies to setText, so a stored name longer than 30 characters is cut when it
    // is loaded below.
    eNamn->setMaxLength(30);
    lDatabas = new QLabel(this);
    lDatabas->setObjectName(QStringLiteral("lDatabas"));
    lGuid = new QLabel(this);
    lGuid->setObjectName(QStringLiteral("lGuid"));
    QFont bold = font();
    bold.setBold(true);
    lDatabas->setFont(bold);
    lGuid->setFont(bold);
    lDatabas->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lGuid->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cbErpSystem = new QComboBox(this);
    cbErpSystem->setObjectName(QStringLiteral("cbErpSystem"));
    FillErpSystems(*cbErpSystem);
    lErpSystem = new QLabel(QStringLiteral("Affärssystem:"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Namn:"), eNamn);
    form->addRow(QStringLiteral("Databas:"), lDatabas);
    form->addRow(QStringLiteral("Id:"), lGuid);
    form->addRow(lErpSystem, cbErpSystem);
    // Hiding affects only the label and the box: the box is still filled and set to the stored
    // system, so Save() writes that number back unchanged.
    const bool erpVal = ErpValVisible();
    lErpSystem->setVisible(erpVal);
    cbErpSystem->setVisible(erpVal);

    auto* buttons = new QDialogButtonBox(this);
    bOK = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    bAvbryt = buttons->addButton(QStringLiteral("&Avbryt"), QDialogButtonBox::RejectRole);
    bOK->setObjectName(QStringLiteral("bOK"));
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    eNamn->setText(m_companies.FieldByName(QStringLiteral("NAME")).AsString().trimmed());
    lDatabas->setText(m_companies.FieldByName(QStringLiteral("DATABAS")).AsString().trimmed());
    lGuid->setText(m_companies.FieldByName(QStringLiteral("GUID")).AsString().trimmed());
    const int erp = m_companies.FieldByName(QStringLiteral("ERPSYSTEM")).AsInteger();
    // The index can stand for the system number because FillErpSystems adds the entries in order
    // from 0. With three systems the count is 4: a stored 3 selects index 3, while 4 or -1 falls
    // back to 0, no system.
    cbErpSystem->setCurrentIndex(erp >= 0 && erp < cbErpSystem->count() ? erp : 0);
    eNamn->setFocus();
}

// Reads the installation's ini on each call; without the key the choice stays hidden.
bool TSkapaForetagForm::ErpValVisible()
{
    const auto ini = platform::installationIni();
    return ini->value(QStringLiteral("system/erpval"), false).toBool();
}

void TSkapaForetagForm::FillErpSystems(QComboBox& box)
{
    box.clear();
    box.addItem(QStringLiteral("Inget affärssystem"), 0);
    // Numbering starts at 1 and includes the last system, since 0 is taken by the entry for none.
    // Each entry carries its number as item data, which Save() reads.
    for (int i = 1; i <= erp::TErpSys::NumOfSystems(); ++i)
        box.addItem(erp::TErpSys::GetErpSystemName(i), i);
    box.setCurrentIndex(0);
}

void TSkapaForetagForm::Save()
{
    const QString namn = eNamn->text().trimmed();
    // Checked before the dataset is touched, so a name of only blanks leaves the record as it was.
    if (namn.isEmpty())
        throw shared::EmyException(QStringLiteral("Inget företagsnamn angivet!"));
    data::EditIfBrowse(m_companies);
    m_companies.FieldByName(QStringLiteral("NAME")).SetAsString(namn);
    m_companies.FieldByName(QStringLiteral("ERPSYSTEM")).SetAsInteger(cbErpSystem->currentData().toInt());
}

// Both buttons end up here through accept() and reject(). Only acceptance saves; when Save()
// throws, the early return skips QDialog::done, so the dialog stays open with the input intact.
void TSkapaForetagForm::done(int result)
{
    if (result == QDialog::Accepted) {
        try {
            Save();
        } catch (const std::exception& e) {
            data::ShowErrorMsg(shared::MessageOf(e));
            return;
        }
    }
    QDialog::done(result);
}

} // namespace norvika::admin
