#pragma once

// The question before a transfer to a Visma Compact company that does not archive read-in
// documents: go on without updating the invoice's document tracking?

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace norvika::erp::compact {

class TCompactDokForm : public QDialog {
    Q_OBJECT
public:
    explicit TCompactDokForm(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1 = nullptr;
    QCheckBox* cbDontAsk = nullptr;
    QPushButton* bJa = nullptr;
    QPushButton* bNej = nullptr;

    // Shows the form modally, centred on the active window: true for "&Ja"; dontAsk is the
    // state of "Fråga inte igen". Without a screen a user could see it refuses to wait.
    static bool Ask(bool& dontAsk);
};

} // namespace norvika::erp::compact
