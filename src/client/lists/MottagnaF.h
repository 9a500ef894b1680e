#pragma once

// The base of every invoice work list: a grid of invoices with a search box, row navigation,
// printing and export, an optional filter panel with the invoice selection, and the invoice
// card for the focused invoice. Never shown by itself: the lists by state derive from it.

#include "MainListForm.h"
#include "MottagnaLista.h"
#include "Urval.h"
#include "ViewF.h"

#include <memory>

class QAction;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;

namespace grid {
class DataGrid;
}

namespace shared {
class TvbDevExpress;
}

namespace norvika::lists {

class TMottagnaForm : public invoice::TViewForm, public main::TMainListForm {
    Q_OBJECT
public:
    TMottagnaForm(data::TvbnData& data, QWidget* parent = nullptr, TListUrval urvalTyp = TListUrval::Mottagna);
    ~TMottagnaForm() override;

    TMottagnaLogic& Lista() { return *m_lista; }
    db::ClientDataSet& cdsLista() { return m_lista->cdsLista; }

    // ---- components
    QWidget* pLista = nullptr;
    QWidget* pListaTop = nullptr;
    QLineEdit* beGrundSearch = nullptr;
    QToolButton* bFilterButton = nullptr;
    QToolButton* bFilterButtonRadera = nullptr;
    QGroupBox* gbNavigeraLista = nullptr;
    QGroupBox* cxGroupBox1 = nullptr;
    QPushButton* bSkrivUt = nullptr;
    QPushButton* bFilter = nullptr;
    QSplitter* svLista = nullptr;
    QWidget* pFilter = nullptr;
    QPushButton* bFilterHide = nullptr;
    grid::DataGrid* cxgLista = nullptr;   // its object name is the view's: cxgListaDBV
    QMenu* pmSkriv = nullptr;
    QMenu* pmLista = nullptr;
    QAction* aFirst = nullptr;
    QAction* aPrevioues = nullptr;
    QAction* aNext = nullptr;
    QAction* aLast = nullptr;
    QAction* aFilterButton = nullptr;
    QAction* aFilterButtonRadera = nullptr;
    QAction* aSkrivare = nullptr;
    QAction* aPdf = nullptr;
    QAction* aExport = nullptr;
    QAction* aSparaExcel = nullptr;
    QAction* aAterstall = nullptr;
    std::unique_ptr<TUrvalKalla> frmUrvalFakturor;

    // The grid's "&Export...": the export to a spreadsheet program; unset: hidden.
    std::function<void(grid::DataGrid& grid)> ExportGrid;
    // The print builder (tests replace it): the invoices' numbers, to the printer or a PDF file.
    std::function<void(const QStringList& nr, bool printIt)> SkapaPrnData;

    // ---- the list's operations
    void BytVisning() override;
    void Uppdatera() override { invoice::TViewForm::Uppdatera(); }
    void Uppdatera(bool AlltidGamla) override;
    void Deaktivera() override;
    void SetControlsEnabled(bool isEnabled) override;
    void SetMainLeftPanel(QWidget* column) override { MainLeftPanel = column; }
    main::MainKeyForm KeyForm() override;

    // The selection's statement becomes the list's; with lasOm the list is read again.
    virtual void Filtrera(bool lasOm);
    // The focused row's invoice into the card.
    virtual void VisaBilder();
    void LaddaSidor();
    // Whether the card is the visible side.
    bool KortVisas() const;

    // ---- handlers that extend the card's
    void aSparaExecute() override;
    void aAvbrytExecute() override;
    void aBildRaderaExecute() override;
    void aAttest1Execute() override;
    void aErpExecute() override;

    // The search box's filter and its removal.
    void aFilterButtonExecute();
    void aFilterButtonRaderaExecute();
    // Printing the selected rows (printIt false: a PDF file).
    void Skriv(bool printIt);
    // Opens or closes the filter panel.
    void VisaFilter(bool visa);
    bool FilterVisas() const;

    // The list's own actions' enabled state.
    void UppdateraListActions();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The list's handlers; descendants extend them.
    virtual void cdsListaBeforeOpen(db::ClientDataSet& ds);
    virtual void cdsListaAfterOpen(db::ClientDataSet& ds);
    virtual void FrameKontering1cdsLevFakturaAfterOpen();
    // Selection kind of the embedded selection.
    TListUrval UrvalTyp;

private:
    void buildList();
    void setUpGrid();
    void flyttaTill(int which);
    void storeLayout();
    void fakturanSaknas();

    std::unique_ptr<TMottagnaLogic> m_lista;
    std::unique_ptr<shared::TvbDevExpress> m_dev;
    bool m_shownOnce = false;
    bool m_filterOpened = false;
};

} // namespace norvika::lists
