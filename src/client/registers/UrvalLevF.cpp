/*
 * Builds the small panel that turns two tick boxes into the supplier register's list query. The
 * panel reads no data itself: a click on the filter button emits filtrera, and the receiver is
 * expected to fetch the query through MakeQuery.
 */
#include "UrvalLevF.h"

#include "Leverantorer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::registers {

TUrvalLevForm::TUrvalLevForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UrvalLevForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    gbEndast = new QGroupBox(QStringLiteral("Endast"), this);
    auto* boxes = new QVBoxLayout(gbEndast);
    cbAktiva = new QCheckBox(QStringLiteral("Aktiva"), gbEndast);
    cbAnvanda = new QCheckBox(QStringLiteral("Använda"), gbEndast);
    // Ticked before anything is connected, so the first query is already the narrow one. The reset
    // handler below repeats these defaults, and the two must be changed together.
    cbAktiva->setChecked(true);
    cbAnvanda->setChecked(true);
    boxes->addWidget(cbAktiva);
    boxes->addWidget(cbAnvanda);
    layout->addWidget(gbEndast);
    auto* buttons = new QHBoxLayout;
    bFiltrera = new QPushButton(QStringLiteral("&Filtrera"), this);
    bAterstall = new QPushButton(QStringLiteral("&Återställ"), this);
    buttons->addWidget(bFiltrera);
    buttons->addWidget(bAterstall);
    layout->addLayout(buttons);
    layout->addStretch(1);
    connect(bFiltrera, &QPushButton::clicked, this, &TUrvalLevForm::filtrera);
    connect(bAterstall, &QPushButton::clicked, this, [this] {
        cbAktiva->setChecked(true);
        cbAnvanda->setChecked(true);
    });
}

QString TUrvalLevForm::MakeQuery() const
{
    // Reads the boxes at the moment of the call, so ticks changed since the last filtering count
    // too.
    return MakeLevListQuery(cbAktiva->isChecked(), cbAnvanda->isChecked());
}

} // namespace norvika::registers
