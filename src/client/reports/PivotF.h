#pragma once

// The panel "Pivot": analysis sheets in tabs, each a pivot over the coding rows of all invoices
// with its field list, period, details and Excel export, stored company-wide in `defaults`.

#include "PivotModel.h"
#include "PivotSheets.h"

#include "MainListForm.h"

#include "pivot/PivotEngine.h"

#include <QDialog>
#include <QListWidget>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QToolButton;

namespace norvika::data {
class TvbDefault;
class TvbnData;
}

namespace norvika::reports {

// Asks for a sheet name.
class TNamnForm : public QDialog {
    Q_OBJECT
public:
    explicit TNamnForm(QWidget* parent = nullptr, const QString& text = QString());
    QLineEdit* eNamn = nullptr;
    QPushButton* bOK = nullptr;
    // The typed name in upper case with only 0-9 and A-Z kept.
    QString GetName() const { return CleanSheetName(Text()); }
    QString Text() const;
    // Replaced by tests: answers the dialog (nullopt: cancelled).
    static std::function<std::optional<QString>(const QString& text)>& Answer();
    static std::optional<QString> Ask(QWidget* parent, const QString& text);
};

// A list of the field list (one per area); fields are dragged between them.
class TPivotFieldList : public QListWidget {
    Q_OBJECT
public:
    TPivotFieldList(pivot::Area area, QWidget* parent);
    pivot::Area area() const { return m_area; }
    std::function<void(const QString& field, pivot::Area area, int index)> OnDrop;

protected:
    void dropEvent(QDropEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;

private:
    pivot::Area m_area;
};

class TPivotGrundForm : public QWidget {
    Q_OBJECT
public:
    TPivotGrundForm(data::TvbnData& data, const QString& tabName, const QString& caption, QWidget* parent = nullptr);
    ~TPivotGrundForm() override;

    QString TabName;      // PivotTabSheetData.Name
    QString Caption;      // PivotTabSheetData.Caption
    int Position = 0;     // the tab's index when the row is created
    bool isLoading = true;
    bool isChanged = false;
    TUrvalPeriod UrvalPeriod;
    pivot::PivotLayout Layout;
    QByteArray OriginalLayout;
    // The clock of the period choices; today by default.
    std::function<QDate()> Today;

    void Uppdatera();
    void Deaktivera();
    void Spara();
    // AStream: Base64 text of a layout. Throws pivot::LayoutError; the layout stays as it was.
    void SetPivotFromStream(const QByteArray& AStream);
    void Undo();
    // Reads a stored XML; false when it is too short to hold a sheet.
    bool LoadXml(const QByteArray& xml);
    TPivotSheetState State() const;

    // Field moves and filters as the field list makes them.
    bool MoveField(const QString& field, pivot::Area area, int index = -1);
    void SetExcluded(const QString& field, const QSet<QString>& values);
    void ToggleExpanded(const QString& field);
    void SetPeriod(bool use, const QDate& start, const QDate& slut);
    void ShowFieldList(bool show);
    void ShowDetails(bool show);
    // The details of the selected cells, for the tab shown ("Detaljer" 0, "Lista" 1).
    void UpdateDetails();
    void ExportExcel(const QString& fileName);
    void DetailsDoubleClicked(int row);

    // Widgets.
    QAction* aSpara = nullptr;
    QAction* aUndo = nullptr;
    QAction* aRefresh = nullptr;
    QAction* aExcelExport = nullptr;
    QAction* aRedigera = nullptr;
    QAction* aClose = nullptr;
    QCheckBox* cbPeriod = nullptr;
    QDateEdit* dtpStart = nullptr;
    QDateEdit* dtpSlut = nullptr;
    QMenu* pmPeriod = nullptr;
    QWidget* pFieldList = nullptr;
    QList<TPivotFieldList*> FieldLists;   // hidden, filter, column, row, data
    QTableView* cxPivot = nullptr;
    TPivotModel* PivotModel = nullptr;
    QWidget* pDetails = nullptr;
    QTabWidget* tcDetails = nullptr;
    QTableView* cxgDetaljer = nullptr;
    QTableView* cxgLista = nullptr;
    QStandardItemModel* Detaljer = nullptr;
    QStandardItemModel* Lista = nullptr;
    QLabel* lDetaljerSum = nullptr;
    QLabel* lListaSum = nullptr;

    const pivot::PivotSource& Source() const { return m_source; }
    std::function<void(int systemNr)> OpenInvoice;
    // Where the Excel export goes; asks with a save dialog when unset (tests set it).
    static std::function<QString(QWidget*)>& AskExcelFile();
    // The most pivot cells computed before "Matrisen blir för stor ..." (tests lower it).
    static size_t& CellLimit();

signals:
    void changed();

private:
    void compute();
    void fitValueColumns();
    void changedByUser();
    void refreshFieldLists();
    void updateActions();
    // detailRows: the source rows behind the lines, for the footer sums.
    void fillDetails(QStandardItemModel& model, const pivot::PivotSource& rows, QLabel& sums, bool all, const std::vector<int>& detailRows);
    void editFilter(const QString& field);
    QMenu* periodMenu();

    data::TvbnData& m_data;
    std::unique_ptr<data::TvbDefault> m_swDefault;
    pivot::PivotSource m_source;
    std::shared_ptr<pivot::PivotEngine> m_engine;
    bool m_opened = false;
};

class TPivotForm : public QWidget, public main::TMainListForm {
    Q_OBJECT
public:
    explicit TPivotForm(data::TvbnData& data, QWidget* parent = nullptr);
    ~TPivotForm() override;

    QTabWidget* PageControl = nullptr;
    QToolButton* bNyFlik = nullptr;
    QMenu* pmTab = nullptr;

    bool isChanged() const;
    // The panel shown again: the active sheet re-opens the data it closed when the panel was left.
    void Uppdatera(bool AlltidGamla) override;
    void Deaktivera() override;
    bool KeepWhenLeft() const override { return isChanged(); }

    void LoadSheets();
    TPivotGrundForm* AddSheet(const QString& Name, const QString& Caption, const QByteArray& XML);
    TPivotGrundForm* Sheet(int index) const;
    TPivotGrundForm* ActiveSheet() const;
    void NyFlik();
    void BytNamn(int index);
    void StangFlik(int index);
    void Radera(int index);

    // Opens an invoice of the details ("Alla fakturor"); set by the program.
    static std::function<void(int systemNr)>& HittaFaktura();

private:
    void tabChanged(int index);
    void updateCloseButtons();
    QStringList tabNames() const;

    data::TvbnData& m_data;
    int m_active = -1;
};

} // namespace norvika::reports
