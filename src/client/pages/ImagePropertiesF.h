#pragma once

// The image-properties dialog "Egenskaper" of the page toolbar.

#include "PictureView.h"

#include <QDialog>

class QLabel;

namespace norvika::pages {

class TImagePropertiesForm : public QDialog {
    Q_OBJECT
public:
    explicit TImagePropertiesForm(QWidget* parent = nullptr);

    // Fills the labels; nothing without Params.
    void ShowIOParams(const data::TImageParams* Params, qint64 ImageSize, int SysNr);

    QLabel* lSize = nullptr;
    QLabel* lDPI = nullptr;
    QLabel* lColors = nullptr;
    QLabel* lFileSize = nullptr;
    QLabel* lTyp = nullptr;
    QLabel* lSystem = nullptr;
};

} // namespace norvika::pages
