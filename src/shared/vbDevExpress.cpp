/*
 * Gives data grids a stored layout, relative date filters, column search, sort order as XML, menu
 * placement and export to an xlsx workbook. Layouts pass through one store: RegistryKey selects
 * the settings, and the form and view names select the group inside them. The first load of a view
 * also keeps its designed layout in memory, and a later reset puts that back, so a reset has an
 * effect only after a load. Date filtering works in two halves joined by text: one handler fills
 * the filter list with fixed phrases, the other turns the chosen phrase back into a period. Export
 * walks the grid model in display order and hands rows to a workbook wrapper that turns library
 * errors into exceptions.
 */
#include "vbDevExpress.h"

#include "XlsxApi.h"

#include "Msgdlg.h"
#include "vbDocument.h"
#include "vbFunc.h"

#include "core/Settings.h"
#include "db/ClientDataSet.h"
#include "db/Format.h"
#include "log/DiagnosticLog.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>


namespace shared {

namespace {

// The position in this list is the case number in RelativeDatePeriod, so the order must change in
// both places together.
constexpr const char* kRelativeDates[] = {
    "Idag", "Imorgon", "Igår", "Denna veckan", "Nästa vecka", "Förra vecka",
    "Denna månad", "Nästa månad", "Förra månaden", "Detta året", "Nästa år", "Förra året",
};

// A null field counts as no date, which lets callers pass the field of an unbound column. Time
// fields are left out, since a period of days says nothing about them.
bool isDateField(const db::Field* f)
{
    return f && (f->DataType() == db::FieldType::Date || f->DataType() == db::FieldType::DateTime);
}

QDateTime endOfDay(const QDate& day)
{
    return QDateTime(day, QTime(23, 59, 59, 999));
}

// Writes the names that orderFromName reads back; the two must stay in step or saved sort orders
// lose their direction.
QString orderName(grid::SortOrder order)
{
    switch (order) {
    case grid::SortOrder::Ascending: return QStringLiteral("soAscending");
    case grid::SortOrder::Descending: return QStringLiteral("soDescending");
    case grid::SortOrder::None: break;
    }
    return QStringLiteral("soNone");
}

// Unknown or empty names give None instead of an error, so XML with a missing order element still
// loads.
grid::SortOrder orderFromName(const QString& name)
{
    if (name.compare(QLatin1String("soAscending"), Qt::CaseInsensitive) == 0)
        return grid::SortOrder::Ascending;
    if (name.compare(QLatin1String("soDescending"), Qt::CaseInsensitive) == 0)
        return grid::SortOrder::Descending;
    return grid::SortOrder::None;
}

} // namespace

// ============================================================ relative dates

const QStringList& RelativeDateTexts()
{
    // Built once on first use and then shared. The literals hold Swedish letters, so they are
    // decoded as UTF-8.
    static const QStringList texts = [] {
        QStringList list;
        for (const char* text : kRelativeDates)
            list.append(QString::fromUtf8(text));
        return list;
    }();
    return texts;
}

// Turns one of the listed phrases into a first and last moment, counted from the given day. Gives
// nothing when the phrase is not in the list or the day is invalid, and callers must treat that as
// no filter.
std::optional<TvbDatePeriod> RelativeDatePeriod(const QString& displayText, const QDate& today)
{
    int which = -1;
    for (int i = 0; i < RelativeDateTexts().size(); ++i)
        if (RelativeDateTexts()[i].compare(displayText, Qt::CaseInsensitive) == 0)
            which = i;
    if (which < 0 || !today.isValid())
        return std::nullopt;
    TvbDatePeriod p;
    auto days = [&](const QDate& first, const QDate& last) {
        p.start = QDateTime(first, QTime(0, 0));
        p.end = endOfDay(last);
    };
    // Qt numbers Monday as 1 and Sunday as 7. A Wednesday (3) goes back 2 days and a Sunday goes
    // back 6, so the week runs from Monday to Sunday.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate firstOfMonth(today.year(), today.month(), 1);
    // Counting from the first of the month avoids the clamping that adding months to a 31st would
    // bring. The last day is the first plus the length minus one: a 30-day month adds 29.
    auto month = [&](int offset) {
        const QDate first = firstOfMonth.addMonths(offset);
        days(first, first.addDays(first.daysInMonth() - 1));
    };
    auto year = [&](int offset) { days(QDate(today.year() + offset, 1, 1), QDate(today.year() + offset, 12, 31)); };
    switch (which) {
    case 0: p.singleDay = true; days(today, today); break;
    case 1: p.singleDay = true; days(today.addDays(1), today.addDays(1)); break;
    case 2: p.singleDay = true; days(today.addDays(-1), today.addDays(-1)); break;
    case 3: days(monday, monday.addDays(6)); break;
    // With Monday as day 0, next week covers days 7 to 13 and last week, below, days -7 to -1.
    case 4: days(monday.addDays(7), monday.addDays(13)); break;
    case 5: days(monday.addDays(-7), monday.addDays(-1)); break;
    case 6: month(0); break;
    case 7: month(1); break;
    case 8: month(-1); break;
    case 9: year(0); break;
    case 10: year(1); break;
    case 11: year(-1); break;
    }
    return p;
}

// ============================================================ collection

TvbDevExpressObject::TvbDevExpressObject()
{
    // Open from the start, so Load can write a snapshot into a new item without further setup.
    FStream.open(QIODevice::ReadWrite);
}

// The data is replaced while the stream is closed, since an open buffer does not accept new
// contents. Reopening leaves the copy at its start, whatever position the source had.
void TvbDevExpressObject::Assign(const TvbDevExpressObject& source)
{
    FName = source.FName;
    FStream.close();
    FStream.setData(source.FStream.data());
    FStream.open(QIODevice::ReadWrite);
}

// Items are held by pointer, so the returned reference stays valid when the list grows; it ends
// when the item is removed from the list.
TvbDevExpressObject& TvbDevExpressObjects::Add()
{
    m_items.push_back(std::make_unique<TvbDevExpressObject>());
    return *m_items.back();
}

TvbDevExpressObject& TvbDevExpressObjects::Insert(int index)
{
    // An index out of range is moved to the nearest end: with 4 items, -3 inserts at the front and
    // 9 appends.
    index = std::clamp(index, 0, Count());
    return **m_items.insert(m_items.begin() + index, std::make_unique<TvbDevExpressObject>());
}

// Ignores case and returns null when nothing matches. The loop runs to the end, so among duplicate
// names the last one wins.
TvbDevExpressObject* TvbDevExpressObjects::FindByName(const QString& name) const
{
    TvbDevExpressObject* found = nullptr;
    for (const auto& item : m_items)
        if (item->FName.compare(name, Qt::CaseInsensitive) == 0)
            found = item.get();
    return found;
}

void TvbDevExpressObjects::Assign(const TvbDevExpressObjects& source)
{
    // Without this test, assigning a list to itself would clear the items before they could be
    // copied.
    if (&source == this)
        return;
    m_items.clear();
    for (const auto& item : source.m_items)
        Add().Assign(*item);
}

// ============================================================ component

struct TvbDevExpress::Store {
    std::unique_ptr<QSettings> settings;
    QString group;   // the view's key path within the store
};

TvbDevExpress::TvbDevExpress(QObject* owner) : QObject(owner), m_objects(this) {}

TvbDevExpress::~TvbDevExpress() = default;

// Throws on a blank key, which would otherwise reach OpenStore as a store without an organisation
// name. Methods that use the key call this before they change anything.
void TvbDevExpress::CheckRegistryKey() const
{
    if (IsBlank(RegistryKey))
        throw EmyException(QStringLiteral("RegistryKey inte angiven i ") + objectName());
}

// Removes the number that a further instance of a form carries, so the instances share one stored
// layout: "Orders_2" becomes "Orders". Names without such an ending, like "Orders", "Orders_x" or
// "Orders_0", come back unchanged.
QString TvbDevExpress::NormalizeFormName(const QString& name)
{
    QStringList pieces = name.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return name;
    bool ok = false;
    const int number = pieces.last().toInt(&ok);
    if (!ok || number <= 0)
        return name;
    pieces.removeLast();
    return pieces.join(QString());
}

// Climbs from the view's parent to the nearest window or widget marked with kFormProperty, so a
// form embedded in another window is found before that window. The result is empty when the view
// has no such ancestor.
QString TvbDevExpress::DefaultFormName(const grid::DataGrid& view)
{
    for (const QWidget* w = view.parentWidget(); w; w = w->parentWidget())
        if (w->isWindow() || w->property(kFormProperty).toBool())
            return w->objectName();
    return {};
}

// Used as the name of the design snapshot in m_objects, not as the place in the settings;
// OpenStore builds that separately from the same parts. Load and Reset must both use this method,
// or a snapshot is not found again.
QString TvbDevExpress::KeyPath(const QString& formName, const grid::DataGrid& view) const
{
    return QStringLiteral("%1\\cxViews\\%2\\%3").arg(RegistryKey, formName, view.objectName());
}

// With key "\Software\Org\App\Grids", form "Orders" and view "gridMain", the store is Org/App and
// the group is "Grids/cxViews/Orders/gridMain". Parts used to select the store are taken out of
// the list so that they do not appear again in the group.
TvbDevExpress::Store TvbDevExpress::OpenStore(const QString& formName, const grid::DataGrid& view) const
{
    // The registry key names the store: \Software\<organisation>\<program>[\<sections>].
    QStringList parts = RegistryKey.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    Store store;
    // This organisation and program use the settings that platform::registry() supplies instead of
    // opening their own. The comparison ignores case.
    if (parts.size() >= 2 && parts[0].compare(QLatin1String("Vebro"), Qt::CaseInsensitive) == 0
        && parts[1].compare(QLatin1String("Norvika"), Qt::CaseInsensitive) == 0) {
        store.settings = platform::registry();
        parts.remove(0, 2);
    } else if (parts.size() >= 2) {
        store.settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, parts[0], parts[1]);
        parts.remove(0, 2);
    } else {
        // A key with a single part names only an organisation. value(0) yields an empty string for
        // an empty list, where indexing would be out of bounds.
        store.settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, parts.value(0));
        parts.clear();
    }
    parts << QStringLiteral("cxViews") << formName << view.objectName();
    store.group = parts.join(QLatin1Char('/'));
    return store;
}

QDate TvbDevExpress::CurrentDate() const
{
    // A caller can set Today to fix the date that the relative periods count from; otherwise the
    // system date applies.
    return Today ? Today() : QDate::currentDate();
}

// ============================================================ stored layouts

void TvbDevExpress::Save(grid::DataGrid& view, const QString& formName, qint32 version)
{
    CheckRegistryKey();
    // A handler set by the owner of the view is kept. Ours is in place before the layout is
    // captured below, and it holds a guarded pointer because the view may outlive this component;
    // after that it leaves the names alone.
    if (!view.OnGetStoredProperties) {
        QPointer<TvbDevExpress> self(this);
        view.OnGetStoredProperties = [self](grid::DataGrid& v, QStringList& names) {
            if (self)
                self->GetStoredProperties(v, names);
        };
    }
    Store store = OpenStore(NormalizeFormName(formName), view);
    // Captured before the old entry is removed, so an exception here leaves the stored layout as
    // it was.
    const grid::ViewLayout layout = view.captureLayout();
    // Clears the whole group first, or keys of columns that no longer exist would remain beside
    // the new ones.
    store.settings->remove(store.group);
    // The view's name comes twice in this path, once ending the group and once as the key below
    // it. RestoreFromStore builds the same path, so both must change together.
    layout.write(*store.settings, store.group + QLatin1Char('/') + view.objectName());
    store.settings->setValue(store.group + QStringLiteral("/settings/version"), version);
    // QSettings caches writes, so a failure may show in status() only after sync.
    store.settings->sync();
    if (store.settings->status() != QSettings::NoError)
        throw EmyException(QStringLiteral("Layouten för %1 kunde inte sparas").arg(view.objectName()));
}

// Overloads without settings log a failure and carry on, so a layout that cannot be saved does not
// stop the caller. They store version 1, the number Load also assumes when none is stored.
void TvbDevExpress::SaveStoredProperties(grid::DataGrid& view)
{
    try {
        Save(view, DefaultFormName(view), 1);
    } catch (...) {
        diag::caught(QStringLiteral("Layouten kunde inte sparas"));
    }
}

// Unlike the overload without settings, this one lets exceptions reach the caller; the same goes
// for the pair that takes a form name.
void TvbDevExpress::SaveStoredProperties(grid::DataGrid& view, const TvbDevGridSettings& Settings)
{
    Save(view, DefaultFormName(view), Settings.Version);
}

void TvbDevExpress::SaveStoredProperties(grid::DataGrid& view, const QString& AFormName)
{
    try {
        Save(view, AFormName, 1);
    } catch (...) {
        diag::caught(QStringLiteral("Layouten kunde inte sparas"));
    }
}

void TvbDevExpress::SaveStoredProperties(grid::DataGrid& view, const QString& AFormName, const TvbDevGridSettings& Settings)
{
    Save(view, AFormName, Settings.Version);
}

// Uses the form name exactly as given, so callers do any normalising. With no readable layout in
// the store the view keeps its present one.
void TvbDevExpress::RestoreFromStore(grid::DataGrid& view, const QString& formName)
{
    Store store = OpenStore(formName, view);
    // A layout stored in another form (by an older program) reads as none and stays as it is.
    if (const auto layout = grid::ViewLayout::read(*store.settings, store.group + QLatin1Char('/') + view.objectName()))
        view.applyLayout(*layout);
}

// The order matters: the design is captured first, then the stored layout is applied over it, and
// last the stored version is handed back for the caller to compare.
void TvbDevExpress::Load(grid::DataGrid& view, const QString& formName, TvbDevGridSettings& settings)
{
    CheckRegistryKey();
    const QString path = KeyPath(formName, view);
    // Only the first load under this path takes a snapshot. A later one could already show a
    // user's layout, and Reset would then return to that instead of the design.
    if (!m_objects.FindByName(path)) {
        // The first load finds the view as designed: keep that to go back to.
        TvbDevExpressObject& item = m_objects.Add();
        item.FName = path;
        item.FStream.write(view.captureLayout().toBytes());
        item.FStream.seek(0);
    }
    RestoreFromStore(view, formName);
    Store store = OpenStore(formName, view);
    bool ok = false;
    // Reading through text accepts a version stored either as a number or as a string. A missing
    // value becomes an empty string, fails to convert and gives version 1.
    const int version = store.settings->value(store.group + QStringLiteral("/settings/version")).toString().toInt(&ok);
    settings.Version = ok ? version : 1;
}

void TvbDevExpress::LoadStoredProperties(grid::DataGrid& view)
{
    TvbDevGridSettings settings;
    Load(view, NormalizeFormName(DefaultFormName(view)), settings);
}

void TvbDevExpress::LoadStoredProperties(grid::DataGrid& view, TvbDevGridSettings& Settings)
{
    Load(view, NormalizeFormName(DefaultFormName(view)), Settings);
}

void TvbDevExpress::LoadStoredProperties(grid::DataGrid& view, const QString& AFormName)
{
    TvbDevGridSettings settings;
    Load(view, AFormName, settings);
}

void TvbDevExpress::LoadStoredProperties(grid::DataGrid& view, const QString& AFormName, TvbDevGridSettings& Settings)
{
    Load(view, AFormName, Settings);
}

// Puts back the design captured by Load and does nothing if this component never loaded the view
// under that name. The store is not changed, so the next Load brings the saved layout back unless
// the view is saved first.
void TvbDevExpress::Reset(grid::DataGrid& view, const QString& formName)
{
    CheckRegistryKey();
    QString name = formName;
    TvbDevExpressObject* item = m_objects.FindByName(KeyPath(name, view));
    if (!item) {
        // A second instance of a form loaded its layout under the first's name.
        name = NormalizeFormName(formName);
        item = m_objects.FindByName(KeyPath(name, view));
    }
    if (!item)
        return;
    view.beginUpdate();
    try {
        // The saved layout goes on first and the design over it. If the snapshot cannot be
        // decoded, the view is left with the saved layout.
        RestoreFromStore(view, name);
        // The stream is shared by repeated resets, and reading to the end leaves it there; without
        // the rewind a second reset would find no bytes.
        item->FStream.seek(0);
        if (const auto design = grid::ViewLayout::fromBytes(item->FStream.readAll()))
            view.applyLayout(*design);
        item->FStream.seek(0);
    } catch (...) {
        // Each beginUpdate needs its endUpdate, also when applying a layout throws, or the view
        // would stay in its update state.
        view.endUpdate();
        throw;
    }
    view.endUpdate();
}

void TvbDevExpress::ResetProperties(grid::DataGrid& view)
{
    Reset(view, DefaultFormName(view));
}

void TvbDevExpress::ResetProperties(grid::DataGrid& view, const QString& AFormName)
{
    Reset(view, AFormName);
}

// Takes names out of the list of properties to store; Save installs it as the view's handler.
// Matching is on the whole name, so "Index" goes while a name such as "SortIndex" would stay.
void TvbDevExpress::GetStoredProperties(grid::DataGrid& view, QStringList& properties)
{
    Q_UNUSED(view);
    CheckRegistryKey();
    static const QStringList unstored{
        QStringLiteral("BandIndex"), QStringLiteral("RowIndex"), QStringLiteral("LineCount"), QStringLiteral("GroupIndex"),
        QStringLiteral("AlignmentHorz"), QStringLiteral("Index"), QStringLiteral("Visible"),
        QStringLiteral("WasVisibleBeforeGrouping"), QStringLiteral("Footer"), QStringLiteral("GroupByBox"),
        QStringLiteral("GroupFooters"), QStringLiteral("NewItemRow")};
    for (const QString& name : unstored)
        properties.removeAll(name);
}

// ============================================================ columns and search

void TvbDevExpress::InitGridView(grid::DataGrid& view)
{
    CheckRegistryKey();
    grid::GridModel& model = view.model();
    QPointer<TvbDevExpress> self(this);
    for (int i = 0; i < model.gridColumnCount(); ++i) {
        grid::GridColumn& column = model.gridColumn(i);
        // Columns hidden at this point get neither the caption change nor the date handlers.
        if (!column.visible())
            continue;
        // A tilde in a caption marks a line break: "Order~date" shows on two lines. Afterwards
        // ColumnByCaption must be given the text with the line break, and the export writes it
        // that way too.
        if (column.caption().contains(QLatin1Char('~')))
            column.setCaption(column.caption().replace(QLatin1Char('~'), QLatin1Char('\n')));
        // A field the closed dataset does not have yet is asked for its type when the list opens.
        const db::Field* f = column.field();
        // Date fields always get the handlers, replacing any already set. Other known fields are
        // skipped, and a column without a field is hooked only if it has no filter handler yet.
        if (!isDateField(f) && (f || column.OnGetFilterValues))
            continue;
        // The type is tested again on each call, because the field may have been unknown when the
        // handler was set and may turn out not to be a date.
        column.OnGetFilterValues = [self](grid::GridColumn& c, grid::FilterValueList& values) {
            if (self && isDateField(c.field()))
                self->DateGetFilterValues(c, values);
        };
        column.OnUserFiltering = [self](grid::GridColumn& c, const QVariant& value, const QString& text) {
            if (self && isDateField(c.field()))
                self->DateUserFiltering(c, value, text);
        };
    }
}

// Sort index 0 marks the leading sort column. When no visible column is sorted, the result is
// empty and index is left untouched, so callers should set it beforehand.
QString TvbDevExpress::GetFirstSortedColumn(grid::DataGrid& view, int& index)
{
    grid::GridModel& model = view.model();
    for (grid::GridColumn* column : model.visibleColumns()) {
        if (column->sortIndex() == 0) {
            index = column->index();
            return column->fieldName();
        }
    }
    return {};
}

// Searches the leading sort column, or column 0 when nothing is sorted. Any exception, including
// the one for a blank RegistryKey, becomes false.
bool TvbDevExpress::SearchColumn(grid::DataGrid& view, const QString& value)
{
    try {
        int index = 0;
        GetFirstSortedColumn(view, index);
        return SearchColumn(view, index, value);
    } catch (...) {
        return false;
    }
}

bool TvbDevExpress::SearchColumn(grid::DataGrid& view, int columnIndex, const QString& value)
{
    CheckRegistryKey();
    grid::GridModel& model = view.model();
    bool found = false;
    view.beginUpdate();
    try {
        // Happens before the value is looked at, so a blank value or an index out of range moves
        // the focus to the first record and returns false.
        view.focusFirstRecord();
        if (!IsBlank(value) && columnIndex >= 0 && columnIndex < model.gridColumnCount()) {
            grid::GridColumn& column = model.gridColumn(columnIndex);
            const db::Field* f = column.field();
            int position = -1;
            // Numeric columns are tried for an exact value before the text search: 12 goes to the
            // record holding 12 even if 112 comes earlier. Only when no record has the value does
            // the text search take over.
            if (f && (f->DataType() == db::FieldType::Integer || f->DataType() == db::FieldType::LargeInt)) {
                bool ok = false;
                const qlonglong number = value.trimmed().toLongLong(&ok);
                position = model.findValue(column, ok ? number : 0);
            } else if (f && f->DataType() == db::FieldType::Float) {
                double number = 0;
                if (db::strToFloat(value, number))
                    position = model.findValue(column, number);
            }
            if (position >= 0) {
                // findValue answers with a position in display order, while focusRecord wants the
                // row in the source, hence the translation.
                view.focusRecord(model.sourceRowAt(position));
                found = true;
            } else {
                found = view.locateText(column, value, grid::TextMatch::Anywhere);
            }
            // Keep the found row off the bottom edge.
            const int visible = view.visibleRowCount();
            // With top row 10 and 20 visible rows, the last visible index is 29. A hit there moves
            // the top to 20, which leaves the row in the upper half of the view; a hit on 28
            // scrolls nothing.
            if (found && (view.focusedRowIsLast() || view.focusedRowIndex() >= view.topRowIndex() + visible - 1))
                view.setTopRowIndex(view.topRowIndex() + visible / 2);
        }
    } catch (...) {
        view.endUpdate();
        throw;
    }
    view.endUpdate();
    return found;
}

// Throws when no column shows the field, so the result can be used as an index without a test.
// ColumnByCaption returns null in the same situation.
int TvbDevExpress::GetColumnIndex(grid::DataGrid& view, const QString& AFieldName)
{
    CheckRegistryKey();
    if (const grid::GridColumn* column = view.model().columnByField(AFieldName))
        return column->index();
    throw EmyException(QStringLiteral("Fältet \"%1\" finns inte i \"%2\"!").arg(AFieldName, view.objectName()));
}

// Compares the caption exactly, including case, and looks at hidden columns too. The first of
// several equal captions wins.
grid::GridColumn* TvbDevExpress::ColumnByCaption(grid::DataGrid& view, const QString& caption)
{
    grid::GridModel& model = view.model();
    for (int i = 0; i < model.gridColumnCount(); ++i)
        if (model.gridColumn(i).caption() == caption)
            return &model.gridColumn(i);
    return nullptr;
}

// A control that edits inside a grid yields the grid's dataset; otherwise the control itself must
// be bound to one. Null means neither holds.
db::ClientDataSet* TvbDevExpress::GetParentDataSet(QWidget* control)
{
    if (const grid::DataGrid* grid = grid::DataGrid::forEditor(control))
        return grid->dataSet();
    if (const auto* bound = dynamic_cast<const grid::DataSetControl*>(control))
        return bound->boundDataSet();
    return nullptr;
}

// Reads where the mouse is at the time of the call, not where an event took place, so it belongs
// directly in the click handling.
grid::HitTest TvbDevExpress::GetClicked(grid::DataGrid& site)
{
    return site.hitTest(site.mapFromGlobal(QCursor::pos()));
}

// Opens a new record for typing when the dataset is active, empty and writable. The record is not
// posted here, unlike in AddEmptyPost, so the user can still cancel it.
void TvbDevExpress::AddEmptyLine(grid::DataGrid& view)
{
    db::ClientDataSet* ds = view.dataSet();
    if (!ds || !ds->Active() || !ds->IsEmpty() || !view.editable() || ds->ReadOnly())
        return;
    ds->Append();
    view.showEditor();
}

void TvbDevExpress::AddEmptyPost(db::ClientDataSet& dataSet)
{
    CheckRegistryKey();
    if (!dataSet.IsEmpty())
        return;
    dataSet.Append();
    dataSet.Post();
}

void TvbDevExpress::ShowCustomization(grid::DataGrid& view)
{
    view.showCustomization();
}

// ============================================================ popup menus

void TvbDevExpress::ShowSkinnedPopUpMenu(QMenu& menu, const QWidget& button)
{
    // Style settings affect the size hint, so they must be applied before the width is measured. A
    // menu not yet shown has no final width, hence the hint in that case.
    menu.ensurePolished();
    const int width = menu.isVisible() ? menu.width() : menu.sizeHint().width();
    // Lines up the right edges: a button ending at 500 with a menu 180 wide gives a left edge of
    // 320. A result of 0 or less leaves the menu where it is.
    const int left = button.mapToGlobal(QPoint(button.width(), 0)).x() - width;
    if (left > 0)
        menu.move(left, menu.y());
}

void TvbDevExpress::PopUpSkinnedMenu(const QWidget& button, Qt::MouseButton mouseButton, Qt::KeyboardModifiers shift,
                                     int X, int Y, QMenu& menu)
{
    Q_UNUSED(mouseButton);
    Q_UNUSED(shift);
    // X and Y are relative to the button; a mouse release outside it opens nothing.
    if (!button.rect().contains(X, Y))
        return;
    const QRect area(button.mapToGlobal(QPoint(0, 0)), button.size());
    // QRect's bottom right is the last pixel inside, so one more each way is just outside. A
    // button at (100, 50) sized 80 by 20 ends at (179, 69), and the menu starts at (180, 70).
    QPoint pos = area.bottomRight() + QPoint(1, 1);
    // Where the menu does not fit below the button, it opens above it rather than over it.
    const QScreen* screen = button.screen();
    const int height = menu.sizeHint().height();
    // The menu moves up only if it would pass the bottom of the screen and fits above. If neither
    // side has room, it keeps the position below and popup() handles the rest.
    if (screen && pos.y() + height > screen->availableGeometry().bottom() && area.top() - height >= screen->availableGeometry().top())
        pos.setY(area.top() - height);
    menu.popup(pos);
}

// ============================================================ export

namespace {

// Number formats keep the class library's form, which the spreadsheet reads the same way; date
// formats name minutes "nn" there and "mm" here.
QByteArray excelFormat(const QString& format, db::FieldType type)
{
    // Without a format of its own, a date or time still needs one, or the sheet would show a bare
    // number. Other types return an empty format, which the export takes as no cell format.
    if (format.isEmpty()) {
        switch (type) {
        case db::FieldType::Date: return "yyyy-mm-dd";
        case db::FieldType::DateTime: return "yyyy-mm-dd hh:mm";
        case db::FieldType::Time: return "hh:mm:ss";
        default: return {};
        }
    }
    QString f = format;
    if (type == db::FieldType::Date || type == db::FieldType::DateTime || type == db::FieldType::Time) {
        f.replace(QStringLiteral("ddddd"), QStringLiteral("yyyy-mm-dd"));
        f.replace(QStringLiteral("nn"), QStringLiteral("mm"), Qt::CaseInsensitive);
        // The word boundaries limit this to a free-standing "tt", and the next line to a single
        // "t". So "ddddd tt" ends as "yyyy-mm-dd hh:mm:ss".
        f.replace(QRegularExpression(QStringLiteral("\\btt\\b")), QStringLiteral("hh:mm:ss"));
        f.replace(QRegularExpression(QStringLiteral("\\bt\\b")), QStringLiteral("hh:mm"));
    }
    return f.toUtf8();
}

// Owns the library's workbook for the length of one export. close() is the normal end and reports
// errors; the destructor closes only a book that an exception left open and ignores the result.
// Formats belong to the book and must not be used after it is closed.
class Workbook {
public:
    explicit Workbook(const QString& fileName) : m_fileName(fileName)
    {
        lxw_workbook_options options{};
        // In this mode a finished row cannot be revisited, so cells have to be written in
        // ascending row order, as ExportToXlsx does.
        options.constant_memory = LXW_TRUE;   // rows go to disk as they are written
        const QByteArray path = QFile::encodeName(fileName);
        m_book = xlsxApi().workbook_new_opt(path.constData(), &options);
        if (!m_book)
            throw EmyException(QStringLiteral("Excel-filen \"%1\" kan inte skapas.").arg(fileName));
    }
    ~Workbook()
    {
        if (m_book)
            xlsxApi().workbook_close(m_book);   // after a failure: let the library free what it holds
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* book() const { return m_book; }
    lxw_format* format(const QByteArray& numberFormat, bool bold = false)
    {
        // Equal formats are created once and reused. The suffix keeps the bold variant apart, so
        // "0.00" and "0.00|b" are two entries.
        const QByteArray key = numberFormat + (bold ? "|b" : "");
        if (lxw_format* f = m_formats.value(key))
            return f;
        lxw_format* f = xlsxApi().workbook_add_format(m_book);
        if (!numberFormat.isEmpty())
            xlsxApi().format_set_num_format(f, numberFormat.constData());
        if (bold)
            xlsxApi().format_set_bold(f);
        m_formats.insert(key, f);
        return f;
    }
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR)
            throw EmyException(QStringLiteral("Excel-filen \"%1\" kunde inte skrivas: %2")
                                   .arg(m_fileName, QString::fromUtf8(xlsxApi().lxw_strerror(error))));
    }
    void close()
    {
        lxw_workbook* book = m_book;
        // Cleared before the call because workbook_close frees the book even when it reports an
        // error. If check then throws, the destructor must not close it a second time.
        m_book = nullptr;
        check(xlsxApi().workbook_close(book));
    }

private:
    QString m_fileName;
    lxw_workbook* m_book = nullptr;
    QHash<QByteArray, lxw_format*> m_formats;
};

lxw_datetime excelDateTime(const QDateTime& t)
{
    lxw_datetime d{};
    d.year = t.date().year();
    d.month = t.date().month();
    d.day = t.date().day();
    d.hour = t.time().hour();
    d.min = t.time().minute();
    // Seconds carry the milliseconds as a fraction: 30 s and 250 ms become 30.25.
    d.sec = t.time().second() + t.time().msec() / 1000.0;
    return d;
}

} // namespace

void TvbDevExpress::ExportToXlsx(grid::DataGrid& grid, const QString& fileName,
                                 const std::function<void(int written)>& progress)
{
    const grid::GridModel& model = grid.model();
    const QList<grid::GridColumn*> columns = model.visibleColumns();
    Workbook book(fileName);
    lxw_worksheet* sheet = xlsxApi().workbook_add_worksheet(book.book(), "Blad1");
    if (!sheet)
        throw EmyException(QStringLiteral("Excel-filen \"%1\" kan inte skapas.").arg(fileName));
    // Group headings stand above their records, so the outline symbols are set to appear above the
    // detail rows, not below.
    xlsxApi().worksheet_outline_settings(sheet, LXW_TRUE, LXW_FALSE, LXW_TRUE, LXW_FALSE);

    // What writeRecord needs for a column, worked out once so that the lookups are not repeated
    // for every record.
    struct Out {
        grid::GridColumn* column;
        const db::Field* field;
        db::FieldType type;
        lxw_format* format;
    };
    std::vector<Out> out;
    for (int c = 0; c < columns.size(); ++c) {
        grid::GridColumn* column = columns[c];
        const db::Field* f = column->field();
        const db::FieldType type = f ? f->DataType() : db::FieldType::Unknown;
        const QString& own = column->displayFormat();
        // The column's own format goes before the field's. A column with neither gets a null cell
        // format below.
        const QByteArray numberFormat = excelFormat(own.isEmpty() && f ? f->DisplayFormat() : own, type);
        out.push_back({column, f, type, numberFormat.isEmpty() ? nullptr : book.format(numberFormat)});
        // Turns grid pixels into the sheet's character widths, with 8 as the least: 140 pixels
        // give 20, while 35 would give 5 and becomes 8.
        book.check(xlsxApi().worksheet_set_column(sheet, c, c, std::max(8.0, column->width() / 7.0), nullptr));
    }

    lxw_format* bold = book.format({}, true);
    for (int c = 0; c < columns.size(); ++c)
        book.check(xlsxApi().worksheet_write_string(sheet, 0, c, columns[c]->caption().toUtf8().constData(), bold));

    lxw_row_t row = 1;
    int written = 0;
    // Writes one record at the current row and then advances it. The column number comes from the
    // position in out, so a skipped value leaves its cell empty and the rest stay under their
    // headings.
    auto writeRecord = [&](int sourceRow) {
        for (size_t c = 0; c < out.size(); ++c) {
            const Out& o = out[c];
            if (!o.field)
                continue;
            const QVariant& v = model.value(sourceRow, *o.column);
            const lxw_col_t col = static_cast<lxw_col_t>(c);
            if (o.column->isImageColumn()) {
                // The grid shows a picture there, not the index behind it: its words or nothing.
                const QString text = o.column->imageText(v);
                if (!text.isEmpty())
                    book.check(xlsxApi().worksheet_write_string(sheet, row, col, text.toUtf8().constData(), nullptr));
                continue;
            }
            // A null stays an empty cell; converting it would put 0 or false in the sheet.
            if (v.isNull())
                continue;
            switch (o.type) {
            case db::FieldType::Integer:
            case db::FieldType::LargeInt:
            case db::FieldType::Float:
                book.check(xlsxApi().worksheet_write_number(sheet, row, col, v.toDouble(), o.format));
                break;
            case db::FieldType::Date: {
                lxw_datetime d = excelDateTime(QDateTime(v.toDate(), QTime(0, 0)));
                book.check(xlsxApi().worksheet_write_datetime(sheet, row, col, &d, o.format));
                break;
            }
            case db::FieldType::DateTime: {
                lxw_datetime d = excelDateTime(v.toDateTime());
                book.check(xlsxApi().worksheet_write_datetime(sheet, row, col, &d, o.format));
                break;
            }
            case db::FieldType::Time:
                // A time of day is stored as a fraction of a day: 06:00 is 21600000 ms, which
                // divided by 86400000 gives 0.25.
                book.check(xlsxApi().worksheet_write_number(sheet, row, col, v.toTime().msecsSinceStartOfDay() / 86400000.0, o.format));
                break;
            case db::FieldType::Boolean:
                book.check(xlsxApi().worksheet_write_boolean(sheet, row, col, v.toBool() ? 1 : 0, nullptr));
                break;
            case db::FieldType::Blob:
            case db::FieldType::DataSet:
                break;
            default:
                book.check(xlsxApi().worksheet_write_string(sheet, row, col, v.toString().toUtf8().constData(), nullptr));
                break;
            }
        }
        ++row;
        // Counts records only; the heading row and group rows are not reported.
        if (progress)
            progress(++written);
    };

    if (!model.grouped()) {
        for (int pos = 0; pos < model.recordCount(); ++pos)
            writeRecord(model.sourceRowAt(pos));
    } else {
        // Runs on across the groups and is not reset: after a first group of 3 records, the second
        // group starts at position 3.
        int pos = 0;
        for (int g = 0; g < model.groupCount(); ++g) {
            const bool collapsed = !grid.isGroupExpanded(g);
            lxw_row_col_options head{};
            // A group closed in the grid is closed in the sheet too: its heading is marked
            // collapsed and its records, at outline level 1, are hidden but still written.
            head.collapsed = collapsed ? LXW_TRUE : LXW_FALSE;
            book.check(xlsxApi().worksheet_set_row_opt(sheet, row, LXW_DEF_ROW_HEIGHT, nullptr, &head));
            book.check(xlsxApi().worksheet_write_string(sheet, row, 0, model.groupText(g).toUtf8().constData(), bold));
            ++row;
            for (int i = 0; i < model.groupRecordCount(g); ++i, ++pos) {
                lxw_row_col_options detail{};
                detail.level = 1;
                detail.hidden = collapsed ? LXW_TRUE : LXW_FALSE;
                // Must come before writeRecord, which moves row on to the next line.
                book.check(xlsxApi().worksheet_set_row_opt(sheet, row, LXW_DEF_ROW_HEIGHT, nullptr, &detail));
                writeRecord(model.sourceRowAt(pos));
            }
        }
    }
    // Closing here, not in the destructor, makes a failure to finish the file reach the caller as
    // an exception.
    book.close();
}

void TvbDevExpress::ExportToExcel(grid::DataGrid& grid)
{
    QString fileName;
    // A caller can supply the file name through this hook, which replaces the dialog. An empty
    // name from either means cancelled.
    if (AskExportFileName) {
        fileName = AskExportFileName(&grid);
    } else {
        QFileDialog dialog(&grid, QStringLiteral("Spara som Excel"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        dialog.setNameFilters({QStringLiteral("Excel-arbetsbok (*.xlsx)"), QStringLiteral("Alla filer (*)")});
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            fileName = dialog.selectedFiles().constFirst();
    }
    if (fileName.isEmpty())
        return;
    // Only the workbook form can be written; another name is given its extension.
    const QFileInfo info(fileName);
    // "report.csv" and "report" both become "report.xlsx" in the same folder. The dialog has not
    // seen this new name, so replacing an existing file must be confirmed here.
    if (info.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0) {
        fileName = info.dir().filePath(info.completeBaseName() + QStringLiteral(".xlsx"));
        if (QFileInfo::exists(fileName)
            && MessageDlg(QStringLiteral("Filen %1 finns redan.\nVill du ersätta den?").arg(QDir::toNativeSeparators(fileName)),
                          mtConfirmation, mbYesNo, 0) != mrYes)
            return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The wait cursor is restored on both ways out, since override cursors stack and a missed
        // restore would leave it showing.
        ExportToXlsx(grid, fileName);
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    QGuiApplication::restoreOverrideCursor();
}

// ============================================================ sorting as XML

QString TvbDevExpress::ViewSortToXML(grid::DataGrid& view)
{
    // Builds viewsettings/sortorders with one sortorder per sorted column, in sort priority.
    // SetViewSortFromXML depends on this order and on the element names exactly as spelled here,
    // "columname" included.
    TvbXMLDocument doc;
    QDomElement root = doc.DocumentElement(QStringLiteral("viewsettings"));
    QDomElement orders = doc.ChildNode(root, QStringLiteral("sortorders"));
    for (const grid::GridModel::SortItem& item : view.model().sorting()) {
        const grid::GridColumn* column = view.model().columnByField(item.fieldName);
        // A sort on a field that no column shows is left out, as there would be no column to apply
        // it to on reading.
        if (!column)
            continue;
        QDomElement order = doc.createElement(QStringLiteral("sortorder"));
        orders.appendChild(order);
        QDomElement name = doc.createElement(QStringLiteral("columname"));
        name.appendChild(doc.createTextNode(column->fieldName()));
        order.appendChild(name);
        QDomElement direction = doc.createElement(QStringLiteral("order"));
        direction.appendChild(doc.createTextNode(orderName(item.order)));
        order.appendChild(direction);
    }
    return QString::fromLatin1(doc.SaveToBytes());
}

void TvbDevExpress::SetViewSortFromXML(grid::DataGrid& view, const QString& AXMLText)
{
    TvbXMLDocument doc;
    doc.LoadFromXML(AXMLText);
    // Missing elements come back as null elements, so XML without sortorders runs no loop. The
    // lists stay empty, and both sorting and grouping are cleared below.
    const QDomElement orders = doc.documentElement().firstChildElement(QStringLiteral("sortorders"));
    grid::GridModel& model = view.model();
    QList<grid::GridModel::SortItem> items;
    grid::GridColumn* group = nullptr;
    int i = 0;
    for (QDomElement order = orders.firstChildElement(); !order.isNull(); order = order.nextSiblingElement(), ++i) {
        const QString field = TvbXMLDocument::GetNodeText(order.firstChildElement(QStringLiteral("columname")));
        grid::GridColumn* column = model.columnByField(field);
        if (!column)
            continue;
        items.append({column->fieldName(), orderFromName(TvbXMLDocument::GetNodeText(order.firstChildElement(QStringLiteral("order"))))});
        // i also counts entries whose column is unknown. If the first entry is skipped, the second
        // does not become the group column in its place.
        if (i == 0 && view.groupBySorting())
            group = column;
    }
    // Grouping and sorting are set inside one update, so the view takes the pair as a single
    // change. A null group removes the grouping.
    view.beginUpdate();
    model.setGroupColumn(group);
    model.setSorting(items);
    view.endUpdate();
}

// ============================================================ relative date filters

void TvbDevExpress::DateGetFilterValues(grid::GridColumn& column, grid::FilterValueList& values)
{
    Q_UNUSED(column);
    // The value is left empty on purpose: DateUserFiltering recognises the choice by its text
    // alone, so the texts must be the ones RelativeDatePeriod knows.
    for (const QString& text : RelativeDateTexts())
        values.append({grid::FilterValue::Kind::User, QVariant(), text});
}

void TvbDevExpress::DateUserFiltering(grid::GridColumn& column, const QVariant& value, const QString& displayText)
{
    Q_UNUSED(value);
    const auto period = RelativeDatePeriod(displayText, CurrentDate());
    // A text that is not a relative date leaves the current filter as it is.
    if (!period)
        return;
    // Works on a copy that replaces the model's filter only at the end. Earlier conditions are
    // dropped, those on other columns included.
    grid::GridFilter filter = column.model()->filter();
    filter.conditions.clear();
    const QString field = column.fieldName();
    if (period->singleDay) {
        filter.conditions.append({field, grid::FilterOperator::Equal, period->start, displayText});
    } else {
        // The phrase continues a sentence in the filter's display text, so "Denna månad" is shown
        // as "Början på denna månad".
        const QString lower = displayText.toLower();
        // Both bounds have to hold. On a Wednesday, "Denna veckan" runs from Monday 00:00 up to
        // the last millisecond of Sunday.
        filter.join = grid::GridFilter::Join::And;
        filter.conditions.append({field, grid::FilterOperator::GreaterEqual, period->start, QStringLiteral("Början på ") + lower});
        filter.conditions.append({field, grid::FilterOperator::Less, period->end, QStringLiteral("Slutet på ") + lower});
    }
    filter.active = true;
    column.model()->setFilter(filter);
}

} // namespace shared
