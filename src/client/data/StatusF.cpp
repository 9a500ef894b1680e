/*
 * Builds a small fixed-size, non-modal window with one centred label, whose text the caller sets.
 */
#include "StatusF.h"

#include <QLabel>
#include <QVBoxLayout>

namespace norvika::data {

// CustomizeWindowHint with only the title hint asks for a title bar without system menu or close
// button.
TStatusForm::TStatusForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("StatusForm"));
    setWindowTitle(QStringLiteral("VEBRO Norvika"));
    setModal(false);
    setFixedSize(421, 99);

    lMeddelande = new QLabel(this);
    lMeddelande->setObjectName(QStringLiteral("lMeddelande"));
    lMeddelande->setAlignment(Qt::AlignCenter);
    lMeddelande->setFixedSize(395, 25);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lMeddelande, 0, Qt::AlignCenter);
}

} // namespace norvika::data
