#pragma once

// "Ej registrerade bilder": the unregistered pictures to choose pages from. The caller fills it
// with GetNewPictures, may remove thumbnails, shows it modally and, after OK, takes the selected
// thumbnails. The dialog can also delete unregistered pictures for good.

#include "ThumbnailStripView.h"
#include "vbnDataM.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace norvika::capture {

// Deletes those of the pictures that are still unregistered, each committed on its own; kept
// counts the ones another user registered meanwhile, which stay. Returns how many went.
int RaderaNyaBilder(data::TvbnData& data, const QList<qint64>& ids, int& kept);
// Tells the user how many chosen pictures were kept that way (nothing when none).
void VisaEjRaderade(int kept);

class TAddBildForm : public QDialog {
    Q_OBJECT
public:
    TAddBildForm(data::TvbnData& data, QWidget* parent = nullptr);

    // How many pictures to show when not all are shown; whether all are shown.
    int AntalAttVisa = 0;
    bool VisarAlla = true;
    // The main window's re-read of its counts per list, after deletions.
    std::function<void()> UppdateraAntal;

    void GetNewPictures(int First);

    data::TThumbnailStrip Strip;
    data::TThumbnailStripView* EnAddMView = nullptr;
    QPushButton* bVisaAlla = nullptr;
    QPushButton* bRadera = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bAvbryt = nullptr;
    QSlider* TrackBar = nullptr;
    QProgressBar* ProgressBar = nullptr;

    void aVisaAllaExecute();
    // Deletes the selected pictures that are still unregistered; confirm asks "Radera markerade
    // bilder?". Returns how many were deleted.
    int aRaderaExecute();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadPictures(bool visaAlla);
    void updateButtons();

    data::TvbnData& m_data;
};

} // namespace norvika::capture
