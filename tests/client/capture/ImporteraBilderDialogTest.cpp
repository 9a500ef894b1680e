// The folder import's confirmation dialog: its three buttons give the results the run expects.

#include "ImporteraBilder.h"
#include "ImporteraBilderDialogF.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using norvika::capture::TImporteraBilderDialogForm;

// Shows the dialog once for each button, finds the button by its text with the ampersand included,
// and compares what exec returns with the value the import run acts on.
TEST(ImporteraBilderDialog, EachButtonGivesItsResult)
{
    const std::pair<const char*, int> cases[] = {
        {"&Ja", norvika::capture::iaJa}, {"&Nej", norvika::capture::iaNej}, {"&Visa", norvika::capture::iaVisa}};
    for (const auto& [text, result] : cases) {
        TImporteraBilderDialogForm dialog;
        dialog.lMeddelande->setText(QStringLiteral("Importera 3 bilder?"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Importera bilder"));
        QPushButton* button = nullptr;
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(text))
                button = b;
        ASSERT_NE(button, nullptr) << text;
        // Queued before exec, which blocks until the dialog closes; the zero timer fires once
        // exec's event loop runs.
        QTimer::singleShot(0, button, &QPushButton::click);
        EXPECT_EQ(dialog.exec(), result) << text;
    }
}
