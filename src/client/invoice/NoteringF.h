#pragma once

// The note dialog ("Notering"): subject and text of a note on an invoice, with a comment box the
// opener may show. The coding frame writes new notes with it and shows stored ones.

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace norvika::invoice {

class TNoteringForm : public QDialog {
    Q_OBJECT
public:
    explicit TNoteringForm(QWidget* owner = nullptr);

    QLineEdit* eSubject = nullptr;
    QPlainTextEdit* mBody = nullptr;
    QPlainTextEdit* mKommentar = nullptr;   // hidden unless the opener shows it
    QPushButton* bOk = nullptr;             // offered once the subject is not blank
    QPushButton* bAvbryt = nullptr;

    void setVisible(bool visible) override;
};

} // namespace norvika::invoice
