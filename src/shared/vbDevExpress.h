#pragma once

// Grid helpers for every form: each user's layout of each grid view kept in the registry (and
// the design-time layout to go back to), searching a column for a typed value, relative date
// filters, sort orders as XML, export to an Excel workbook, and small chores around grids and
// their popup menus.

#include "grid/DataGrid.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QSettings;

namespace db {
class ClientDataSet;
}

namespace shared {

// The layout version a caller stores with a layout and gets back when loading it.
struct TvbDevGridSettings {
    qint32 Version = 1;
};

class TvbDevExpress;

// One view's design-time layout, named by the view's registry path.
class TvbDevExpressObject {
public:
    TvbDevExpressObject();
    TvbDevExpressObject(const TvbDevExpressObject&) = delete;
    TvbDevExpressObject& operator=(const TvbDevExpressObject&) = delete;
    void Assign(const TvbDevExpressObject& source);

    QString FName;
    QBuffer FStream;   // open for reading and writing while the item lives
};

class TvbDevExpressObjects {
public:
    explicit TvbDevExpressObjects(TvbDevExpress* owner) : m_owner(owner) {}
    TvbDevExpressObjects(const TvbDevExpressObjects&) = delete;
    TvbDevExpressObjects& operator=(const TvbDevExpressObjects&) = delete;

    TvbDevExpress* Owner() const { return m_owner; }
    int Count() const { return static_cast<int>(m_items.size()); }
    TvbDevExpressObject& Add();
    TvbDevExpressObject& Insert(int index);
    // The last item of that name (without regard to case); nullptr when none.
    TvbDevExpressObject* FindByName(const QString& name) const;
    TvbDevExpressObject& GetObject(int index) const { return *m_items.at(index); }
    void SetObject(int index, const TvbDevExpressObject& value) { m_items.at(index)->Assign(value); }
    void Clear() { m_items.clear(); }
    // Copies the items of another collection.
    void Assign(const TvbDevExpressObjects& source);

private:
    TvbDevExpress* m_owner;
    std::vector<std::unique_ptr<TvbDevExpressObject>> m_items;
};

// A relative period of the date filters: one day, or from start to (before) end.
struct TvbDatePeriod {
    QDateTime start;
    QDateTime end;       // the last millisecond of the period's last day
    bool singleDay = false;
};

// The twelve relative periods in the order the filter list offers them.
const QStringList& RelativeDateTexts();
// The period a text of that list stands for on the given day (compared without regard to case);
// none for any other text. Weeks start on Monday.
std::optional<TvbDatePeriod> RelativeDatePeriod(const QString& displayText, const QDate& today);

class TvbDevExpress : public QObject {
    Q_OBJECT
public:
    explicit TvbDevExpress(QObject* owner = nullptr);
    ~TvbDevExpress() override;

    // The registry path, below the current user's hive, under which the layouts lie
    // ("\Software\Vebro\Norvika").
    QString RegistryKey;

    TvbDevExpressObjects& DevExpressObjects() { return m_objects; }
    const TvbDevExpressObjects& DevExpressObjects() const { return m_objects; }
    void SetDevExpressObjects(const TvbDevExpressObjects& objects) { m_objects.Assign(objects); }

    // ---- stored layouts
    // Without a version: version 1, and every error is swallowed.
    void SaveStoredProperties(grid::DataGrid& view);
    void SaveStoredProperties(grid::DataGrid& view, const TvbDevGridSettings& Settings);
    void SaveStoredProperties(grid::DataGrid& view, const QString& AFormName);
    void SaveStoredProperties(grid::DataGrid& view, const QString& AFormName, const TvbDevGridSettings& Settings);
    void LoadStoredProperties(grid::DataGrid& view);
    void LoadStoredProperties(grid::DataGrid& view, TvbDevGridSettings& Settings);
    void LoadStoredProperties(grid::DataGrid& view, const QString& AFormName);
    void LoadStoredProperties(grid::DataGrid& view, const QString& AFormName, TvbDevGridSettings& Settings);
    void ResetProperties(grid::DataGrid& view);
    void ResetProperties(grid::DataGrid& view, const QString& AFormName);
    // The view's stored-properties handler: its own properties that a layout leaves out.
    void GetStoredProperties(grid::DataGrid& view, QStringList& properties);

    // ---- columns and search
    void InitGridView(grid::DataGrid& view);
    bool SearchColumn(grid::DataGrid& view, const QString& value);
    bool SearchColumn(grid::DataGrid& view, int columnIndex, const QString& value);
    QString GetFirstSortedColumn(grid::DataGrid& view, int& index);
    int GetColumnIndex(grid::DataGrid& view, const QString& AFieldName);
    grid::GridColumn* ColumnByCaption(grid::DataGrid& view, const QString& caption);
    static db::ClientDataSet* GetParentDataSet(QWidget* control);
    grid::HitTest GetClicked(grid::DataGrid& site);
    void AddEmptyLine(grid::DataGrid& view);
    void AddEmptyPost(db::ClientDataSet& dataSet);
    void ShowCustomization(grid::DataGrid& view);

    // ---- popup menus aligned to buttons
    static void ShowSkinnedPopUpMenu(QMenu& menu, const QWidget& button);
    static void PopUpSkinnedMenu(const QWidget& button, Qt::MouseButton mouseButton, Qt::KeyboardModifiers shift,
                                 int X, int Y, QMenu& menu);

    // ---- export
    // Asks for the file and writes the grid's rows as an Excel workbook.
    void ExportToExcel(grid::DataGrid& grid);
    // Every record the grid shows, in its order, grouped as it is (collapsed groups stay
    // collapsed), numbers and dates as Excel values in the columns' formats. Throws EmyException.
    // progress, when given, is told the number of records written after each record.
    static void ExportToXlsx(grid::DataGrid& grid, const QString& fileName,
                             const std::function<void(int written)>& progress = {});

    // ---- sorting as XML
    QString ViewSortToXML(grid::DataGrid& view);
    void SetViewSortFromXML(grid::DataGrid& view, const QString& AXMLText);

    // ---- relative date filters
    void DateGetFilterValues(grid::GridColumn& column, grid::FilterValueList& values);
    void DateUserFiltering(grid::GridColumn& column, const QVariant& value, const QString& displayText);

    // ---- seams
    // Today's date for the relative filters; the computer's date unless a test pins it.
    std::function<QDate()> Today;
    // The export's file choice; the save dialog unless a test answers. An empty name cancels.
    std::function<QString(QWidget* parent)> AskExportFileName;

    // ---- names
    // "MottagnaForm_2" -> "MottagnaForm": a second instance of a form shares the first's layouts.
    static QString NormalizeFormName(const QString& name);
    // The name of the form that holds the grid; empty when it stands alone.
    static QString DefaultFormName(const grid::DataGrid& view);
    // RegistryKey + "\cxViews\<form>\<view>".
    QString KeyPath(const QString& formName, const grid::DataGrid& view) const;

private:
    struct Store;
    void CheckRegistryKey() const;
    Store OpenStore(const QString& formName, const grid::DataGrid& view) const;
    void RestoreFromStore(grid::DataGrid& view, const QString& formName);
    void Save(grid::DataGrid& view, const QString& formName, qint32 version);
    void Load(grid::DataGrid& view, const QString& formName, TvbDevGridSettings& settings);
    void Reset(grid::DataGrid& view, const QString& formName);
    QDate CurrentDate() const;

    TvbDevExpressObjects m_objects;
};

} // namespace shared
