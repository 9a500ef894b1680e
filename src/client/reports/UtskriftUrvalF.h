#pragma once

// The print dialog with selection fields: serial numbers, total, approver, supplier, invoice
// dates and states, which become the template's auto-search criteria.

#include "UtskriftF.h"
#include "UtskriftLogic.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace norvika::reports {

class TUtskriftUrvalForm : public TUtskriftForm {
    Q_OBJECT
public:
    explicit TUtskriftUrvalForm(QWidget* parent = nullptr, data::TvbnData* data = nullptr);

    QSpinBox* eSysNrFrom = nullptr;
    QSpinBox* eSysNrTo = nullptr;
    QSpinBox* eTotal = nullptr;
    QLineEdit* popUserId = nullptr;
    QToolButton* bUserId = nullptr;
    QLabel* lUserNamn = nullptr;
    QLineEdit* popLevId = nullptr;
    QToolButton* bLevId = nullptr;
    QLabel* lLevNamn = nullptr;
    QCheckBox* cbPeriod = nullptr;
    QDateEdit* dtpFrom = nullptr;
    QDateEdit* dtpTo = nullptr;
    QList<QCheckBox*> StatusBoxes;   // the box's "tag" property is its TPictureStatus
    QMenu* pmStatus = nullptr;

    TUrvalCriteria Criteria() const;
    void SetAllStatus(bool checked);

protected:
    void CloseOk() override;

private:
    void userChanged();
    void levChanged();
};

} // namespace norvika::reports
