#pragma once

// The cost-object registers: the objects of one dimension (or the accounts) with the invoices
// coded to the chosen one, and for the objects their default approvers. The rules live in
// TObjektRegister; the subclasses set the kind of object and their own list columns.

#include "MainListForm.h"
#include "ObjektRegister.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace grid {
class DataGrid;
}

namespace norvika::lists {
class TObjektFakturaForm;
}

namespace norvika::registers {

class TFaltLank;

class TObjektForm : public QWidget, public main::TMainListForm {
    Q_OBJECT
public:
    TObjektForm(data::TvbnData& data, int objektTyp, QWidget* parent = nullptr);
    ~TObjektForm() override;

    TObjektRegister& Logic() { return *m_logic; }

    // ---- what the main window calls
    void Uppdatera(bool AlltidGamla) override;
    void Deaktivera() override;
    void SetMainLeftPanel(QWidget* column) override { MainFormLeftPanel = column; }
    main::MainKeyForm KeyForm() override;

    virtual void Uppdatera();
    // Shows the invoices of object (or account) AKonto; with Byt also switches to them.
    virtual void VisaFakturor(const QString& AKonto, bool Byt);
    void SetCommandText(int AObjektTyp, bool isSkickat);
    void BytVisning();
    bool FakturorVisas() const;
    void Spara();
    void Avbryt();
    // "&Uppdatera": years, accounts and objects from the accounting system.
    void UppdateraFranErp();

    // The approver picker (tests replace it); AllowEmptyAnswer: an empty choice may be confirmed.
    std::function<std::optional<QString>(QWidget* anchor, const QString& selected, int level)> ShowPicker;

    bool EndastSkickat() const { return m_logic->EndastSkickat; }
    QWidget* MainFormLeftPanel = nullptr;

    // ---- widgets
    QWidget* pTop = nullptr;
    QStackedWidget* pStack = nullptr;
    QWidget* pLista = nullptr;
    QWidget* pFaktura = nullptr;
    QWidget* pAttest = nullptr;         // the approver strip above the invoices
    QLabel* lObjekt = nullptr;          // "<dimension>: <number name>"
    QLineEdit* eSok = nullptr;          // "S&ök:"
    QLabel* lYear = nullptr;
    QComboBox* cbYear = nullptr;
    QCheckBox* cbEndast = nullptr;      // "Endast aktiva" / "Endast använda/favoriter"; hidden for dimension 2
    QPushButton* bUppdatera = nullptr;  // "&Uppdatera"
    QProgressBar* pbUppdatera = nullptr;
    QPushButton* bTillbaka = nullptr;   // "&Tillbaka"
    QPushButton* bSpara = nullptr;      // "&Spara"
    QPushButton* bAvbryt = nullptr;     // "&Avbryt"
    QWidget* gbNavigera = nullptr;
    QLineEdit* eAttest1 = nullptr;      // "Godkänna"
    QLineEdit* eAttest2 = nullptr;      // "Attestera"
    grid::DataGrid* cxgObjekt = nullptr;
    lists::TObjektFakturaForm* frmFaktura = nullptr;

    QAction* aFirst = nullptr;
    QAction* aPrevioues = nullptr;
    QAction* aNext = nullptr;
    QAction* aLast = nullptr;
    QAction* aTillbaka = nullptr;
    QAction* aSpara = nullptr;
    QAction* aAvbryt = nullptr;
    QAction* aExport = nullptr;
    QAction* aSparaExcel = nullptr;
    QAction* aAterstall = nullptr;

    void UpdateActions();

protected:
    // The caption in front of the object's name above the invoices.
    virtual QString ObjektCaption() const;
    // The list's columns and look, set by the subclasses.
    virtual void SetUpList() = 0;
    // The invoice list's name, which names its stored layouts.
    virtual QString FakturaFormName() const = 0;
    void lasLista();
    void readYears();
    bool eventFilter(QObject* watched, QEvent* event) override;

    data::TvbnData& m_data;
    std::unique_ptr<TObjektRegister> m_logic;
    bool m_setUp = false;

private:
    void build();
    void flytta(int which);
    void refreshAttest();
    void attestPicker(QLineEdit* edit, int level);
    void storeLayout();

    QList<TFaltLank*> m_links;
};


} // namespace norvika::registers
