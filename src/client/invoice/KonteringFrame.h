#pragma once

// The coding frame: the part of the invoice card that shows and edits one supplier invoice, on
// three tabs ("Kontering", "Noteringar", "Spårning") under a strip with the document number, the
// running number and the state. Every rule is TKonteringLogic's; the frame wires widgets to it.

#include "KonteringLogic.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QButtonGroup;

namespace grid {
class DataGrid;
class GridColumn;
}

namespace norvika::data {
class TPopupForm;
enum class TPopupView;
}

namespace norvika::invoice {

class TFieldLink;

class TFrameKontering : public QWidget {
    Q_OBJECT
    // First: the dataset references below point into it.
    std::unique_ptr<TKonteringLogic> m_logic;

public:
    explicit TFrameKontering(data::TvbnData& data, QWidget* parent = nullptr);
    ~TFrameKontering() override;

    // ---- the core and its datasets
    TKonteringLogic& Logic() { return *m_logic; }
    db::ClientDataSet& cdsLevFaktura;
    db::ClientDataSet& cdsLevTransar;
    db::ClientDataSet& cdsAttest;
    db::ClientDataSet& cdsData;

    // ---- what the card and the import use
    // One-time set-up by the card (frmParent: the card; allaFakturor: it is the list of all
    // invoices).
    void Initiera(QWidget* frmParent, bool allaFakturor = false);
    QWidget* ParentForm = nullptr;
    void SetRedigering(bool Enabled);
    bool UpdateErp() { return m_logic->UpdateErp(); }
    void EMailDelete() { m_logic->EMailDelete(); }
    void EMailResend() { m_logic->EMailResend(); }
    // Hides the state choice (the import form).
    void SetHidergStatus(bool hide);
    // Controls of the card that follow the head's editability.
    QList<QWidget*> ObjectList;

    // ---- dialogs of other units, reached through the frame
    // The approver picker for a level; true with the chosen list on OK. Unset: the picker of
    // this library.
    std::function<bool(const TPickerSetup& setup, QString& selected, QWidget* anchor)> ShowPicker;
    // The note dialog: subject, text and (for a stored note, whose subject and text are shown
    // read-only) a comment; true on OK. Unset: the note dialog of this library.
    std::function<bool(QString& subject, QString& body, QString& comment, bool stored)> ShowNotering;
    // The grid export ("&Export..."): the program's export to the spreadsheet program unless the
    // owner sets another; unset: the item is hidden.
    std::function<void(grid::DataGrid& grid)> ExportGrid;
    // Shows an approval mail read-only (subject, body, header), from the approval log; unset:
    // nothing happens.
    std::function<void(const QString& subject, const QString& body, const QString& header)> ShowMeddelande;
    // Shows the supplier register on the supplier ("aGotoLev"); unset: the button is hidden.
    std::function<void(const QString& levNr)> GotoLev;
    // What frames without their own GotoLev use: the program's supplier register sets it at start.
    static std::function<void(const QString& levNr)>& ProgramGotoLev();

    // ---- controls (public for the card and for tests)
    QTabWidget* pcKontering = nullptr;
    QGroupBox* gbFaktura = nullptr;
    QLineEdit* eLevNr = nullptr;
    QLabel* lLevNamn = nullptr;
    QLineEdit* eFakturaNr = nullptr;
    QLineEdit* eOCR = nullptr;
    QDateEdit* deDatum = nullptr;
    QDateEdit* deDueDatum = nullptr;
    QLineEdit* eBelopp = nullptr;
    QLineEdit* eMoms = nullptr;
    QComboBox* cbValuta = nullptr;
    QLineEdit* eKurs = nullptr;
    QLineEdit* eObjekt1 = nullptr;
    QLineEdit* eObjekt2 = nullptr;
    QLineEdit* eRefNr = nullptr;
    QCheckBox* cbKredit = nullptr;
    QLineEdit* eKreditNummer = nullptr;
    QLabel* lKreditDokNr = nullptr;
    QCheckBox* cbDiskretion = nullptr;
    QCheckBox* cbPayBlock = nullptr;
    QLineEdit* eAttest1 = nullptr;
    QLineEdit* eAttest2 = nullptr;
    QPushButton* bGodkanna = nullptr;
    QLabel* lOgiltigaAttester = nullptr;
    grid::DataGrid* cxgKontering = nullptr;
    QLabel* lDokNr = nullptr;
    QLabel* lLopNr = nullptr;
    QLabel* lStatus = nullptr;
    QWidget* rgStatus = nullptr;
    QPushButton* bMakulera = nullptr;
    QToolButton* bRefreshERP = nullptr;
    // The claim of an unfinished transfer (who and since when), and its release after the user
    // has checked the accounting system; both hidden while the invoice carries none.
    QLabel* lOverforsSparr = nullptr;
    QPushButton* bSlappSparr = nullptr;
    void SlappSparrClick();
    grid::DataGrid* cxgNoteringar = nullptr;
    QPlainTextEdit* mNoteringBody = nullptr;
    grid::DataGrid* cxgAttest = nullptr;
    grid::DataGrid* cxgEpost = nullptr;
    QGroupBox* gbEpost = nullptr;
    // The e-mail box's height on the tracking tab (the approvers above take the rest).
    void SetEpostHeight(int height);
    QGroupBox* gbKrediterad = nullptr;
    QToolButton* bMinimera = nullptr;
    // Height of the head group before it was minimised.
    int OrgHeight = 0;
    // Minimises the head group, or gives it back its height; remembered per user.
    void MinimeraClick();
    QMenu* pmKontering = nullptr;
    QAction* aStandardKonto = nullptr;
    QAction* aExport = nullptr;
    QAction* aSparaExcel = nullptr;

    // The card's choice: the objects as lists of names (combo boxes over the valid objects of the
    // invoice date) instead of fields with the lookup popup; the coding rows follow.
    void SetObjektCombos(bool combos);
    bool ObjektCombos() const { return m_objektCombos; }
    QComboBox* cbObjekt1 = nullptr;
    QComboBox* cbObjekt2 = nullptr;
    QLabel* lObjekt1 = nullptr;
    QLabel* lObjekt2 = nullptr;
    // The connector's names of the two cost-object dimensions on the head's labels and the coding
    // grid's columns (again after the connector has re-read its properties).
    void VisaObjektNamn();

    // Shows every value and enabled state anew from the core.
    void Uppdatera();

    // ---- user actions (public for the card's keys and for tests)
    void aGotoLevExecute();
    void NyNotering();
    void NoteringDoubleClick();
    // The approver picker of a level, as its drop-down button opens it.
    void AttestPickerPopup(TAttestTyp level);
    // The lookup popup of a head field ("OBJEKT1", "OBJEKT2", "KREDITNUMMER") or of the focused
    // grid cell ("KONTO", "OBJEKT1", "OBJEKT2").
    void LookupPopup(const QString& fieldName, QLineEdit& editor, bool inGrid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildStrip(QWidget* host);
    QWidget* buildKonteringTab();
    QWidget* buildNoteringarTab();
    QWidget* buildSparningTab();
    void setUpGrid();
    void setUpMenus();
    TFieldLink* link(QWidget* editor, const char* field, int kind, int decimals = 2);
    void focusRequested(const QString& what);
    data::TPopupForm& popup();
    void applyEditability();
    void gridKeyPlus();
    // Whether the cell is the last one Tab reaches in the rows; appendRow starts a new row.
    bool isLastCell(int sourceRow, const grid::GridColumn& column) const;
    void appendRow();
    bool gridKey(int sourceRow, grid::GridColumn& column, QWidget& editor, QKeyEvent& event);
    void statusClicked(int value);

    data::TvbnData& m_data;
    QList<TFieldLink*> m_links;
    data::TPopupForm* m_popup = nullptr;
    QButtonGroup* m_statusGroup = nullptr;
    QToolButton* bGotoLev = nullptr;
    QLabel* lTolkId = nullptr;
    QLabel* lKrediteradLopNr = nullptr;
    QLabel* lKrediteradDokNr = nullptr;
    QLabel* lKurs = nullptr;
    QLabel* lRefNr = nullptr;
    QLabel* lOCR = nullptr;
    void fillObjektCombos();
    bool m_objektCombos = false;
    bool m_updating = false;
    bool m_enteringGrid = false;
};

} // namespace norvika::invoice
