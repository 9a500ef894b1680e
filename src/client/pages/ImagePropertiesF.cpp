/*
 * Builds a small dialog of labels and fills them from texts computed elsewhere. The constructor
 * only creates and names the labels; they stay blank until ShowIOParams is called with parameters,
 * and it can be called again to replace the texts.
 */
#include "ImagePropertiesF.h"

#include "Funkp.h"
#include "ImageProperties.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvika::pages {

TImagePropertiesForm::TImagePropertiesForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ImagePropertiesForm"));
    setWindowTitle(QStringLiteral("Egenskaper"));
    auto* layout = new QVBoxLayout(this);
    // The layout keeps the dialog at its size hint, so it follows the length of the texts and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Each call appends a label below the previous one, so the order of the calls is the order on
    // screen.
    const auto label = [&](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        layout->addWidget(l);
        return l;
    };
    lSize = label("lSize");
    lDPI = label("lDPI");
    lColors = label("lColors");
    lFileSize = label("lFileSize");
    lTyp = label("lTyp");
    auto* bottom = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("&Ok"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Made without the helper because it shares the bottom row with the button, pushed to the
    // right by the stretch.
    lSystem = new QLabel(this);
    lSystem->setObjectName(QStringLiteral("lSystem"));
    lSystem->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bottom->addWidget(ok);
    bottom->addStretch();
    bottom->addWidget(lSystem);
    layout->addLayout(bottom);
    setMinimumSize(240, 149);
    data::InitForm(this);
}

void TImagePropertiesForm::ShowIOParams(const data::TImageParams* Params, qint64 ImageSize, int SysNr)
{
    // Without parameters the labels keep what they showed before.
    if (!Params)
        return;
    const TImagePropertyTexts t = ImagePropertyTexts(*Params, ImageSize, SysNr);
    lSize->setText(t.Size);
    lDPI->setText(t.Dpi);
    lColors->setText(t.Colors);
    lFileSize->setText(t.FileSize);
    lTyp->setText(t.Typ);
    lSystem->setText(t.System);
}

} // namespace norvika::pages
