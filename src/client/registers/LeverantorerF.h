#pragma once

// The panel "Leverantör": the list of the company's suppliers and one supplier's card with its
// default accounts, coding template, discretion, default approvers and invoices with their pages.
// The rules live in TLeverantorer; this window wires its widgets to them.

#include "Leverantorer.h"
#include "MainListForm.h"
#include "Massuppdat.h"
#include "PictureView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace grid {
class DataGrid;
}

namespace norvika::data {
class TPopupForm;
class TThumbnailStripView;
}

namespace norvika::pages {
class TFrameTools;
}

namespace norvika::lists {
class TUrvalFakturaForm;
}

namespace norvika::main {
class TMainForm;
}

namespace norvika::registers {

class TUrvalLevForm;
class TFaltLank;

class TLeverantorerForm : public QWidget, public main::TMainListForm {
    Q_OBJECT
public:
    TLeverantorerForm(data::TvbnData& data, QWidget* parent = nullptr);
    ~TLeverantorerForm() override;

    TLeverantorer& Logic() { return *m_logic; }

    // ---- what the main window calls
    void Uppdatera(bool AlltidGamla) override;
    // Unsaved card changes: "Vill du spara ändringarna för leverantören?"; false on "Avbryt".
    bool BekraftaLamna() override;
    void Deaktivera() override;
    void SetMainLeftPanel(QWidget* column) override { MainLeftPanel = column; }
    main::MainKeyForm KeyForm() override;

    // ---- operations
    void Uppdatera();
    void HittaLeverantor(const QString& LevNr);
    void BytVisning();
    void HittaFaktura();
    void DeletePictures();
    bool KortVisas() const;
    // Leaves the card for the list, asking about unsaved changes; false when the user stays.
    bool Lista();
    void Spara();
    void Avbryt();
    void FranErp();
    void Massuppdatering();
    void Skriv(bool printIt);
    void VisaBilder();

    // ---- hooks (the main window sets them; tests replace them)
    // Shows an invoice of the supplier in the panel "pAlla".
    std::function<void(int systemNr)> VisaFaktura;
    std::function<std::optional<QString>(QWidget* anchor, const QString& selected, int level)> ShowPicker;
    std::function<std::optional<QString>(QWidget* anchor, const QString& text)> ShowKontoLookup;
    // The mass-update dialog: the values on OK, none on cancel.
    std::function<std::optional<TMassuppdatVarden>()> ShowMassuppdat;
    std::function<void(const QStringList& nr, bool printIt)> SkapaPrnData;
    std::function<void(grid::DataGrid& grid)> ExportGrid;

    QWidget* MainLeftPanel = nullptr;

    // ---- widgets
    QWidget* pTop = nullptr;
    QStackedWidget* pStack = nullptr;
    QWidget* pLista = nullptr;
    QWidget* pKort = nullptr;
    QLineEdit* eSok = nullptr;          // "S&ök:"
    QToolButton* bFilterButton = nullptr;
    QToolButton* bFilterButtonRadera = nullptr;
    QPushButton* bLista = nullptr;      // "Lista"
    QPushButton* bSpara = nullptr;      // "&Spara"
    QPushButton* bAvbryt = nullptr;     // "Avbryt"
    QToolButton* bUppdatera = nullptr;  // "&Uppdatera"
    QToolButton* bSkriv = nullptr;      // "Skriv"
    QPushButton* bFilter = nullptr;     // "&Filtrera"
    QSplitter* svLista = nullptr;
    QWidget* pFilterLev = nullptr;
    QWidget* pFilter = nullptr;
    grid::DataGrid* cxgLista = nullptr;
    grid::DataGrid* cxgFakturor = nullptr;
    TUrvalLevForm* frmUrvalLev = nullptr;
    lists::TUrvalFakturaForm* frmUrvalFakturor = nullptr;
    QWidget* pLevTop = nullptr;
    QToolButton* sbLevTop = nullptr;    // "Leverantörsinformation|Minska höjden"
    QLabel* lLevNr = nullptr;
    QLabel* lNamn = nullptr;
    QLabel* lAdress = nullptr;
    QLineEdit* eKonto = nullptr;        // "Skuldkonto"
    QLineEdit* eKontoKost = nullptr;    // "Kost.konto"
    QComboBox* cbMall = nullptr;        // "Konterings mall"
    QCheckBox* cbDiskretion = nullptr;  // "Diskretion:"
    QLineEdit* eAttest1 = nullptr;      // "Godkänna"
    QLineEdit* eAttest2 = nullptr;      // "Attestera"
    QLabel* lTolkId = nullptr;          // "Tolk Id:"
    QLineEdit* eTolkId = nullptr;
    QLineEdit* eVatNo = nullptr;        // editable with Visma Administration
    QLabel* lVatNo = nullptr;
    pages::TFrameTools* FrameTools1 = nullptr;
    data::TThumbnailStripView* enmSidor = nullptr;
    data::TThumbnailStrip Sidor;

    QAction* aFirst = nullptr;
    QAction* aPrevioues = nullptr;
    QAction* aNext = nullptr;
    QAction* aLast = nullptr;
    QAction* aLista = nullptr;
    QAction* aSpara = nullptr;
    QAction* aAvbryt = nullptr;
    QAction* aFilterButton = nullptr;
    QAction* aFilterButtonRadera = nullptr;
    QAction* aFranErp = nullptr;        // "&Från ERP"
    QAction* aMassuppdatering = nullptr;
    QAction* aSkrivare = nullptr;       // "Till &skrivare..."
    QAction* aPdf = nullptr;            // "S&para som Pdf-dokument"
    QAction* aExport = nullptr;
    QAction* aSparaExcel = nullptr;
    QAction* aAterstall = nullptr;

    void UpdateActions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void buildList();
    void buildCard();
    void lasLista();
    void lasKort();
    void refreshCard();
    void flytta(int which);
    void sokFilter(bool on);
    void visaSida(int index);
    void setLevTopHeight(bool minimised);
    void storeSettings();
    grid::DataGrid* focusedGrid() const;

    data::TvbnData& m_data;
    std::unique_ptr<TLeverantorer> m_logic;
    QList<TFaltLank*> m_links;
    data::TPopupForm* m_popup = nullptr;
    QString m_sokText;      // the list's search filter; blank: none
    QString m_sokFalt;
    bool m_settingsRead = false;
};

// Registers the register forms with the main window's panels (once).
void RegisterRegisters();

} // namespace norvika::registers
