#pragma once

// The reminder's settings dialog: the login it signs in with and its two times.

#include <QDialog>

class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace norvika::reminder {

class TPropNASForm : public QDialog {
    Q_OBJECT
public:
    explicit TPropNASForm(QWidget* owner = nullptr);

    QLineEdit* eHost = nullptr;        // "host" or "host:port"; blank: this computer
    QLineEdit* eUser = nullptr;        // upper case
    QLineEdit* ePassword = nullptr;    // masked
    QDoubleSpinBox* eIntervall = nullptr;  // minutes
    QDoubleSpinBox* eVisning = nullptr;    // seconds
    QPushButton* bOK = nullptr;
    QPushButton* bAvbryt = nullptr;
};

} // namespace norvika::reminder
