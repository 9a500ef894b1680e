#pragma once

// "Ej registrerade bilder": thumbnails of the scanned or imported picture batches that no invoice
// holds yet. The user picks the pictures of one invoice and registers them in the invoice card,
// whose save links them to the new invoice; the next invoice follows while pictures remain. The
// user can also delete pictures, look at one full screen and start the scanning.

#include "MainListForm.h"
#include "ViewF.h"

#include <functional>

class QAction;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;

namespace norvika::capture {
class TAddBildForm;
}

namespace norvika::lists {

class TNyaForm : public invoice::TViewForm, public main::TMainListForm {
    Q_OBJECT
public:
    explicit TNyaForm(data::TvbnData& data, QWidget* parent = nullptr);

    // ---- components
    QWidget* pBilder = nullptr;
    QWidget* pBilderTop = nullptr;
    QPushButton* bNyaBilder = nullptr;
    QPushButton* bNyRegistrera = nullptr;
    QPushButton* bNyRadera = nullptr;
    QSlider* tbMiniaturesSize = nullptr;
    QSpinBox* eAntal = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* bAlla = nullptr;
    QPushButton* bUppdatera = nullptr;
    data::TThumbnailStrip Bilder;
    data::TThumbnailStripView* EnMView = nullptr;
    QMenu* pmBilder = nullptr;
    QAction* miVisa = nullptr;
    QAction* miRadera = nullptr;
    QAction* aNy = nullptr;
    QAction* aAlla = nullptr;
    QPushButton* bNy = nullptr;   // the card's button for aNy

    // ---- fields
    bool OldImport = false;
    // Batches shown by the last reading; -1: all.
    int AntalBilder = 0;

    // ---- what the program wires in
    // The folder import, then the scanning window when the user asks for it there; and the
    // scanning window at once. Unset: the user is told that scanning is not in this version.
    std::function<void()> SkannaBilder;
    std::function<void()> SkannaFonster;
    // Shows the page picker of "Ny" modally; true on OK. Unset: the picker's own exec.
    std::function<bool(capture::TAddBildForm& picker)> VisaValjare;
    // Shows a page window modally (the picture or PDF window). Unset: its exec.
    std::function<void(QDialog& window)> VisaFonster;

    // ---- the main window's operations
    void BytVisning() override;
    void Uppdatera() override;
    void Uppdatera(bool AlltidGamla) override;
    void Deaktivera() override {}
    void SetMainLeftPanel(QWidget* column) override { MainLeftPanel = column; }
    main::MainKeyForm KeyForm() override;

    // ---- operations
    // Re-reads the thumbnails: all, or the chosen number ("0": all).
    void UppdateraBilder(bool VisaAlla);
    // The selected picture full screen (F5, "&Visa"); nothing without one.
    void ShowFullScreen();
    // "R&egistrera": the selected pictures, in their order in the list, become the pages of a new
    // invoice in the card; the first QR code among them fills its head.
    void Registrera();
    // "&Ny" in the card: the next invoice from the page picker.
    void aNyExecute();
    // "&Radera": deletes the selected pictures that are still unregistered.
    void Radera();
    // The count field left.
    void eAntalExit();
    void aAllaExecute();
    // "&Nya" (Shift held: the scanning window at once).
    void bNyaBilderClick(Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The card's save; after a save the next invoice follows while unregistered pictures
    // remain, else the thumbnails show again.
    void aSparaExecute() override;
    // Whether the thumbnails (not the card) show.
    bool VisarBilder() const;

private:
    void uppdateraKnappar();
    void laggTillValda(const QList<data::TStripThumbnail>& valda);
    QString forstaQrKod(const QList<data::TStripThumbnail>& valda);
    void efterSpara();
    void setMiniatyrer(int steg);

    bool m_sparad = false;
};

// Registers the list of unregistered pages for its panel (done when the program starts).
void RegisterNya();

} // namespace norvika::lists
