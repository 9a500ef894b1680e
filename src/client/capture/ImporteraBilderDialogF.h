#pragma once

// The confirmation dialog of the folder import: "&Ja" imports, "&Nej" does nothing, "&Visa"
// opens the scan window instead. The results are those TImportAnswer names.

#include <QDialog>

class QLabel;

namespace norvika::capture {

class TImporteraBilderDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TImporteraBilderDialogForm(QWidget* parent = nullptr);
    QLabel* lMeddelande = nullptr;
};

} // namespace norvika::capture
