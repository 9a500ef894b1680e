#pragma once

#include <QDialog>

class QLabel;

namespace norvika::data {

// A one-line status window for a slow step that has no progress to show. Callers set
// lMeddelande, show it, let pending events run, and hide and free it when the step is over.
class TStatusForm : public QDialog {
    Q_OBJECT
public:
    explicit TStatusForm(QWidget* owner = nullptr);

    QLabel* lMeddelande = nullptr;
};

} // namespace norvika::data
