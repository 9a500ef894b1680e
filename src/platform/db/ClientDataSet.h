#pragma once

#include "Field.h"
#include "Params.h"
#include "Provider.h"
#include "Reconcile.h"

#include <QFlags>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace db {

namespace detail {
struct Store;
struct Row;
struct Layout;
class FilterExpression;
} // namespace detail

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields, Filter };
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

enum class LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
enum class IndexOption { Primary = 0x1, Unique = 0x2, Descending = 0x4, CaseInsensitive = 0x8 };
Q_DECLARE_FLAGS(IndexOptions, IndexOption)
enum class FilterOption { CaseInsensitive = 0x1, NoPartialCompare = 0x2 };
Q_DECLARE_FLAGS(FilterOptions, FilterOption)

// A named sort order. Fields, descFields and caseInsFields are field names joined by ';'.
// Descending applies to every field unless descFields names some; CaseInsensitive likewise
// with caseInsFields.
struct IndexDef {
    QString name;
    QString fields;
    IndexOptions options;
    QString descFields;
    QString caseInsFields;
};

// A record's place that survives sorting and filtering; 0 is none.
using Bookmark = quint64;

// A client dataset: rows in memory with a cursor, filled from a named provider of the server (or
// declared in code and created empty), edited locally with every change logged against the row
// as fetched, and written back with ApplyUpdates. Nulls sort first. Text order is the fixed
// Swedish order of SwedishOrder.h.
//
// Calculated fields are kept with the row: OnCalcFields runs for every row when the data
// arrive, for a row when it is posted, and on the edit buffer after each change while editing.
//
// Signals are for views (DataSetModel); the program's logic uses the std::function events,
// which are called only when set.
class ClientDataSet : public QObject {
    Q_OBJECT
public:
    using Event = std::function<void(ClientDataSet&)>;
    using FilterRecordEvent = std::function<void(ClientDataSet&, bool& accept)>;

    explicit ClientDataSet(QObject* parent = nullptr);
    ~ClientDataSet() override;

    // ---- fields
    // Definitions for CreateDataSet; after opening, the data packet's definitions.
    QList<FieldDef>& FieldDefs() { return m_fieldDefs; }
    // Declares a field in code: it keeps its properties and events across Close/Open. Data fields
    // must come in the data packet; calculated ones are filled by OnCalcFields.
    Field& AddField(const QString& name, FieldType type, int size = 0, FieldKind kind = FieldKind::Data);
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    Field& Fields(int index) const { return *m_fields.at(index); }
    Field& FieldByName(const QString& name) const;   // throws when missing
    Field* FindField(const QString& name) const;

    // ---- opening and data
    void Open();
    void Close();
    bool Active() const { return m_state != DataSetState::Inactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    // An empty in-memory dataset with FieldDefs (or, without them, the declared fields).
    void CreateDataSet();
    // Reads the provider's rows again, keeping the current record where it still exists.
    void Refresh();
    // Runs OnCalcFields again for every row: for calculated values that depend on other rows or
    // on state outside the dataset.
    void RecalculateFields();
    // The rows as a data packet with their current values (the change log is not carried);
    // SetData opens the dataset on a copy of the packet, without a change log.
    DataPacket Data() const;
    void SetData(const DataPacket& packet);
    // Removes every row, without logging the removals.
    // EmptyDataSet, Refresh, CancelUpdates, RevertRecord and ApplyUpdates free or replace rows
    // that every cursor on them shares: they cancel the edits of all those cursors (clones and
    // details included) first.
    void EmptyDataSet();

    QString ProviderName() const { return m_providerName; }
    void SetProviderName(const QString& name) { m_providerName = name; }
    ProviderResolver* RemoteServer() const { return m_resolver; }
    void SetRemoteServer(ProviderResolver* resolver) { m_resolver = resolver; }
    QString CommandText() const { return m_commandText; }
    // Also brings Params in line with the :name parameters the text uses.
    void SetCommandText(const QString& text);
    db::Params& Params() { return m_params; }
    const db::Params& Params() const { return m_params; }
    // Fetches the parameter names of the provider's command.
    void FetchParams();
    // Runs the provider's command with Params; output values land in Params.
    void Execute();

    // ---- nested details
    // Makes this dataset the detail of a DataSet field of a master dataset: it shows the nested
    // rows of the master's current row and opens and closes with the master.
    void SetDataSetField(Field* field);
    Field* DataSetField() const;
    ClientDataSet* MasterDataSet() const { return m_master; }

    // ---- clones
    // Another cursor on source's rows: changes through either are seen by both and share one
    // change log; cursor, index and filter are this dataset's own. Without reset the clone
    // starts with the source's index and filter (or, with keepSettings, keeps its own) and on the
    // source's current record.
    void CloneCursor(ClientDataSet& source, bool reset = false, bool keepSettings = false);

    // ---- cursor
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    int RecNo() const;            // 1-based; 0 when empty
    void SetRecNo(int recNo);
    int RecordCount() const { return static_cast<int>(m_view.size()); }
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const { return m_view.empty() && m_state != DataSetState::Insert; }
    Bookmark GetBookmark() const;
    bool BookmarkValid(Bookmark bookmark) const;
    void GotoBookmark(Bookmark bookmark);   // throws when the record is gone

    // ---- editing
    // CalcFields and Filter while OnCalcFields and OnFilterRecord run.
    DataSetState State() const { return m_context ? m_contextState : m_state; }
    bool Modified() const { return m_modified; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Posts a modified edit, cancels an unmodified one.
    void CheckBrowseMode();

    // ---- searching
    // keyFields joined by ';', values a single value or a QVariantList. Moves to the first match
    // in the current order.
    bool Locate(const QString& keyFields, const QVariant& values, LocateOptions options = {});
    // The resultFields (joined by ';': a QVariantList) of the first match, without moving.
    QVariant Lookup(const QString& keyFields, const QVariant& values, const QString& resultFields);
    // On the current index: the first record whose leading index fields equal values.
    bool FindKey(const QVariantList& values);
    // On the current index: the first record at or after values.
    void FindNearest(const QVariantList& values);

    // ---- indexes
    // Setting IndexName to "A_<field>" or "D_<field>" creates the grid's ascending or descending
    // sort index on that field (without regard to case) when it does not exist.
    void AddIndex(const QString& name, const QString& fields, IndexOptions options = {},
                  const QString& descFields = {}, const QString& caseInsFields = {});
    void DeleteIndex(const QString& name);
    const QList<IndexDef>& IndexDefs() const { return m_indexDefs; }
    QString IndexName() const { return m_indexName; }
    void SetIndexName(const QString& name);
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString& fields);

    // ---- filters
    QString Filter() const { return m_filterText; }
    void SetFilter(const QString& text);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool filtered);
    db::FilterOptions FilterOptions() const { return m_filterOptions; }
    void SetFilterOptions(db::FilterOptions options);

    // ---- views
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // ---- change log
    int ChangeCount() const;
    // Hands the changes to the provider; the rows it reports written leave the log, taking the
    // values the database stored as their values as fetched. Refused rows stay and go to
    // OnReconcileError (or the default handler); rows the provider never got to stay as well.
    // Returns the number of refused rows.
    int ApplyUpdates(int maxErrors);
    // The same, but the rows the provider wrote stay in the change log (taking the values the
    // database assigned) until MergeChangeLog: a save inside a transaction that may still be
    // rolled back keeps everything it has to write again.
    int ApplyUpdatesKeepLog(int maxErrors);
    void CancelUpdates();
    void MergeChangeLog();
    void RevertRecord();
    db::UpdateStatus UpdateStatus() const;
    bool LogChanges() const;
    void SetLogChanges(bool log);

    // ---- events
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Event OnNewRecord, BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    Event BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
    Event BeforeScroll, AfterScroll;
    Event OnCalcFields;
    FilterRecordEvent OnFilterRecord;
    ReconcileHandler OnReconcileError;

    // ---- for views: a row's value without moving the cursor (the edit buffer for the record
    // being edited); null outside the rows.
    const QVariant& viewValue(int row, const Field& field) const;
    bool isCurrentRowEdited(int row) const;

signals:
    void aboutToReset();
    void resetDone();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentRowChanged(int row);
    void stateChanged();

private:
    friend class Field;
    using Row = detail::Row;
    using StorePtr = std::shared_ptr<detail::Store>;

    struct IndexKey {
        int slot;
        FieldType type;
        bool descending;
        bool caseInsensitive;
    };

    // value access for fields
    const QVariant& valueAt(int slot) const;
    void setValueAt(Field& field, QVariant value);
    const QVariant& originalValueAt(int slot) const;
    bool assignedAt(int slot) const;

    bool editing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }
    void fire(const Event& event)
    {
        if (event)
            event(*this);
    }
    void openWith(DataPacket packet);
    void markMasterModified();
    void insertRecord(bool append);
    void setIndex(const QString& name, const QString& fields);
    void reorderKeepingCurrent();
    void checkActive() const;
    void checkBrowseForEdit() const;
    void setState(DataSetState state);

    // opening
    void openPacket(DataPacket packet);
    void buildFields(const QList<FieldDef>& defs);
    void clearDynamicFields();
    void attachStore(StorePtr store);
    void detachStore();
    void calculateRow(Row* row);
    void calculateBuffer();
    void ensureCalculated();
    bool hasCalcFields() const { return m_calcFieldCount > 0; }
    Provider* provider() const;
    static std::shared_ptr<detail::Layout> layoutFor(const QList<FieldDef>& defs);

    // views
    void rebuildView(const Row* keep, int fallbackIndex = 0);
    bool accepts(const Row* row);
    int compareRows(const Row* a, const Row* b) const;
    int insertPosition(const Row* row) const;
    void compileIndex();
    void compileFilter();
    bool filterActive() const { return m_filtered && (m_filter || OnFilterRecord); }
    void moveTo(int index, bool fireScroll = true);
    void syncDetails();
    void bindNested(StorePtr store);
    int indexOfRow(const Row* row) const;
    struct ViewState {
        ClientDataSet* dataSet;
        quint64 rowId;
        int index;
    };
    // Every active cursor on the rows of a store tree (masters before their details).
    static std::vector<ClientDataSet*> cursorsOf(detail::Store* root);
    // Around changes to the rows beneath every cursor of a store tree: edits are cancelled, views
    // let go of their row pointers, then are rebuilt keeping each current record where it survived.
    static std::vector<ViewState> suspendViews(detail::Store* root);
    static void resumeViews(const std::vector<ViewState>& states);
    std::shared_ptr<detail::Store> currentNestedStore(const ClientDataSet* detail) const;
    // True while controls are disabled: the change is then only noted, for EnableControls.
    bool heldBack();
    void emitReset();
    void emitAboutToReset();
    void fieldsChanged();
    void emitRowInserted(int row, bool about);
    void emitRowRemoved(int row, bool about);
    void emitRowChanged(int row);
    void emitCurrent();
    void emitState();

    // changes seen by other cursors of the store
    void foreignInserted(Row* row);
    void foreignRemoved(Row* row);
    void foreignChanged(Row* row);
    void notifyOthers(void (ClientDataSet::*fn)(Row*), Row* row);

    // change log
    int applyToProvider(int maxErrors);
    void reconcile(const UpdateError& error, Row* row, ChangeKind kind, const QString& detailField,
                   detail::Store* store, bool& aborted);
    ClientDataSet* rootDataSet();

    // searching
    int locateIndex(const QStringList& fields, const QVariantList& values, LocateOptions options) const;
    int compareKey(const Row* row, const QVariantList& values) const;

    QList<FieldDef> m_fieldDefs;
    std::vector<std::unique_ptr<Field>> m_fields;
    int m_calcFieldCount = 0;

    StorePtr m_store;
    std::vector<Row*> m_view;
    int m_cur = -1;
    bool m_bof = true;
    bool m_eof = true;

    DataSetState m_state = DataSetState::Inactive;
    QVariantList m_buffer;
    std::vector<bool> m_assigned;   // data slots set since Edit/Insert
    std::unique_ptr<Row> m_newRow;
    Row* m_editRow = nullptr;
    int m_restoreIndex = -1;        // where the cursor was before an insert
    bool m_modified = false;
    bool m_readOnly = false;
    bool m_keepLogOnApply = false;
    QVariantList* m_context = nullptr; // the row being calculated or filtered
    DataSetState m_contextState = DataSetState::Inactive;

    QString m_providerName;
    ProviderResolver* m_resolver = nullptr;
    QString m_commandText;
    db::Params m_params;

    QList<IndexDef> m_indexDefs;
    QString m_indexName;
    QString m_indexFieldNames;
    std::vector<IndexKey> m_keys;

    QString m_filterText;
    bool m_filtered = false;
    db::FilterOptions m_filterOptions;
    std::unique_ptr<detail::FilterExpression> m_filter;

    ClientDataSet* m_master = nullptr;
    QString m_masterFieldName;
    std::vector<ClientDataSet*> m_details;

    int m_disableCount = 0;
    bool m_changedWhileDisabled = false;
    bool m_movedWhileDisabled = false;
};

// Keeps the data set's controls from hearing of its changes while it lives, and tells them once
// on every way out (DisableControls and EnableControls always paired).
class ControlsDisabled {
public:
    explicit ControlsDisabled(ClientDataSet& ds) : m_ds(ds) { m_ds.DisableControls(); }
    ~ControlsDisabled() { m_ds.EnableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    ClientDataSet& m_ds;
};

} // namespace db

Q_DECLARE_OPERATORS_FOR_FLAGS(db::LocateOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(db::IndexOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(db::FilterOptions)
