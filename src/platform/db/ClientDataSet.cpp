/*
 * Keeps a table of rows in memory and gives the program a movable, editable cursor over it. A
 * packet, from a provider or the caller, is loaded into a Store that several cursors can share,
 * while a cursor has its own view: pointers to the store's rows, picked by its filter and sorted
 * by its index. Edits gather in a buffer until Post moves them into the row and logs the change;
 * ApplyUpdates sends the log to the provider and merges or reconciles rows by the answer. Detail
 * datasets follow their master's current row through syncDetails. Because views hold bare
 * pointers, bulk replacement of rows goes between suspendViews and resumeViews.
 */
#include "ClientDataSet.h"

#include "DataSetStore_p.h"
#include "FilterExpression_p.h"
#include "NumberSort_p.h"
#include "Values_p.h"
#include "SwedishOrder.h"

#include <QHash>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>

namespace db {

namespace detail {

// Gives the one QVariant type in which a field type's values are stored; String and Memo share
// QString. UnknownType, which nested datasets also get, tells canonicalizeValue to leave the value
// as it stands.
int canonicalTypeId(FieldType type)
{
    switch (type) {
    case FieldType::String:
    case FieldType::Memo: return QMetaType::QString;
    case FieldType::Integer: return QMetaType::Int;
    case FieldType::LargeInt: return QMetaType::LongLong;
    case FieldType::Float: return QMetaType::Double;
    case FieldType::Date: return QMetaType::QDate;
    case FieldType::DateTime: return QMetaType::QDateTime;
    case FieldType::Time: return QMetaType::QTime;
    case FieldType::Boolean: return QMetaType::Bool;
    case FieldType::Blob: return QMetaType::QByteArray;
    default: return QMetaType::UnknownType;
    }
}

// Brings one value to its field's storage type in place, so that sorting and comparing can count
// on one representation. A typed null becomes the plain invalid QVariant, and a QString that is
// empty becomes null as well, so a text field has a single form for "no value".
void canonicalizeValue(QVariant& v, const FieldDef& def)
{
    if (v.isNull()) {
        if (v.isValid())
            v = QVariant();
        return;
    }
    const int want = canonicalTypeId(def.type);
    // The string is read in place through constData, which is allowed only because the first
    // condition has already shown that the value has the wanted type. With UnknownType neither
    // branch applies and the value is kept.
    if (want != QMetaType::UnknownType && v.typeId() != want)
        v = Field::convert(v, def.type, def.name);
    else if (want == QMetaType::QString && static_cast<const QString*>(v.constData())->isEmpty())
        v = QVariant();
}

} // namespace detail

using detail::Layout;
using detail::sameValue;
using detail::LayoutPtr;
using detail::Row;
using detail::RowStatus;
using detail::Store;

namespace {

// Lets the accessors return by reference even when there is no row or slot to refer to. The static
// object lives until the program ends, so the reference does not dangle.
const QVariant& nullVariant()
{
    static const QVariant null;
    return null;
}

// Splits a list of field names at semicolons, trims the parts and drops blank ones: "A; ;B" gives
// A and B. The order is kept, and it decides the order of index keys and of the values in Locate
// and Lookup.
QStringList splitFields(const QString& fields)
{
    QStringList names;
    for (const QString& part : fields.split(u';', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}



// Packet values are normally canonical already (SqlProvider delivers them so and says so);
// values from packets built by hand are brought in line here.
void canonicalize(QVariantList& values, const Layout& layout)
{
    // The shorter length bounds the loop: a hand-built row may have fewer values than the layout
    // has fields, and a widened row has extra slots for calculated fields that no definition
    // describes.
    const int n = std::min<int>(values.size(), layout.defs.size());
    for (int i = 0; i < n; ++i)
        detail::canonicalizeValue(values[i], layout.defs.at(i));
}

// Goes through the rows and then, by recursion, through the stores nested in them, where the
// values follow the nested store's own layout.
void canonicalizeRows(Store& store)
{
    for (auto& row : store.rows) {
        canonicalize(row->values, *store.layout);
        for (auto& nested : row->nested)
            canonicalizeRows(*nested);
    }
}

// Writes the most significant byte first, so that memcmp ranks the keys as unsigned numbers. 258
// ends in the bytes 1 2 and 3 ends in 0 3, so 3 sorts first; with the low byte first the order
// would be wrong.
void appendBigEndian(std::string& key, quint64 v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        key.push_back(char((v >> shift) & 0xff));
}

// A byte key whose bytewise order is the index order of one value (nulls first; descending
// inverts the bytes), so that large views sort by memcmp instead of comparing variants.
void appendSortKey(std::string& key, const QVariant& v, FieldType type, bool caseInsensitive, bool descending)
{
    // The key may already hold the bytes of earlier index fields. The start is remembered so that
    // a descending field inverts its own bytes and leaves those before it alone.
    const size_t start = key.size();
    if (v.isNull()) {
        key.push_back('\0');
    } else {
        // The leading byte is 0 for null and 1 for a value, which settles null against value
        // before any of the value's own bytes are compared.
        key.push_back('\1');
        switch (type) {
        case FieldType::String:
        case FieldType::Memo:
            if (v.typeId() == QMetaType::QString)
                appendSwedishSortKey(key, *static_cast<const QString*>(v.constData()), caseInsensitive);
            else
                appendSwedishSortKey(key, v.toString(), caseInsensitive);
            break;
        case FieldType::Integer:
        case FieldType::LargeInt:
            // Flipping the sign bit makes signed order match unsigned byte order: -1 becomes
            // 7FFF...FF and 0 becomes 8000...00, so negative numbers come before positive ones.
            appendBigEndian(key, quint64(v.toLongLong()) ^ (quint64(1) << 63));
            break;
        case FieldType::Float: {
            double d = v.toDouble();
            if (d == 0.0)
                d = 0.0; // -0 sorts as 0
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            // The bits of an IEEE 754 double rank like an unsigned number only for positive
            // values. Those get the sign bit set; negative ones have all bits inverted, since a
            // larger magnitude must sort lower. -2 gives 3FFF..., -1 gives 400F..., 0 gives
            // 8000... and 1 gives BFF0..., which is ascending.
            bits = (bits >> 63) ? ~bits : (bits | (quint64(1) << 63));
            appendBigEndian(key, bits);
            break;
        }
        case FieldType::Date:
            appendBigEndian(key, quint64(v.toDate().toJulianDay()) ^ (quint64(1) << 63));
            break;
        case FieldType::DateTime:
            appendBigEndian(key, quint64(v.toDateTime().toMSecsSinceEpoch()) ^ (quint64(1) << 63));
            break;
        case FieldType::Time:
            // Milliseconds since midnight are not negative, so the sign bit needs no flip here,
            // unlike for dates and integers.
            appendBigEndian(key, quint64(v.toTime().msecsSinceStartOfDay()));
            break;
        case FieldType::Boolean:
            key.push_back(v.toBool() ? '\1' : '\0');
            break;
        default: {
            // Bytes with 0 escaped, then a 0 0 end, so a prefix sorts first.
            const QByteArray bytes = v.toByteArray();
            // With the escape, the single byte 61 becomes 61 00 00 and the two bytes 61 00 become
            // 61 00 FF 00 00. The third byte decides, so the shorter value comes first, and the
            // end mark keeps the next index field's bytes from being read as part of this one.
            for (char c : bytes) {
                key.push_back(c);
                if (c == '\0')
                    key.push_back('\xff');
            }
            key.push_back('\0');
            key.push_back('\0');
            break;
        }
        }
    }
    // Inverting the bytes reverses the memcmp order of this field. The null mark goes from 0 to FF
    // and the value mark from 1 to FE, so nulls come last in a descending field, just as when
    // compareRows negates its result.
    if (descending)
        for (size_t i = start; i < key.size(); ++i)
            key[i] = char(~key[i]);
}

// The name shown in error messages: the object name, or a Swedish placeholder when none is set.
QString nameOf(const ClientDataSet& ds)
{
    return ds.objectName().isEmpty() ? QStringLiteral("(namnlös)") : ds.objectName();
}

} // namespace

// ============================================================ construction

ClientDataSet::ClientDataSet(QObject* parent) : QObject(parent) {}

// Unties the links in both directions. Details get a null master and lose their store before this
// object goes, so they cannot reach a destroyed master; their state is set directly, without
// signals or close events. The dataset then leaves its own master's list and clears the field's
// pointer to it, which would otherwise dangle.
ClientDataSet::~ClientDataSet()
{
    for (ClientDataSet* d : m_details) {
        d->m_master = nullptr;
        d->detachStore();
        d->m_state = DataSetState::Inactive;
    }
    if (m_master) {
        auto& list = m_master->m_details;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (Field* f = m_master->FindField(m_masterFieldName))
            f->m_nested = nullptr;
    }
    detachStore();
}

// Declares a field ahead of opening. The declared mark makes it outlive Close, and in return
// buildFields demands that a declared data field is present in the packet. The returned reference
// stays valid while more fields are added, because the list holds pointers and not the fields
// themselves.
Field& ClientDataSet::AddField(const QString& name, FieldType type, int size, FieldKind kind)
{
    if (Active())
        throw Error(QStringLiteral("Fält kan inte läggas till i %1 medan den är öppen").arg(nameOf(*this)));
    if (FindField(name))
        throw Error(QStringLiteral("Fältet '%1' finns redan i %2").arg(name, nameOf(*this)));
    auto field = std::make_unique<Field>(this, name, type, size, kind);
    field->m_declared = true;
    field->m_index = static_cast<int>(m_fields.size());
    m_fields.push_back(std::move(field));
    return *m_fields.back();
}

// Linear search that ignores case and returns null for an unknown name. FieldByName makes the same
// search for callers that cannot go on without the field, and throws instead.
Field* ClientDataSet::FindField(const QString& name) const
{
    for (const auto& f : m_fields)
        if (f->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field& ClientDataSet::FieldByName(const QString& name) const
{
    if (Field* f = FindField(name))
        return *f;
    throw Error(QStringLiteral("%1: fältet '%2' finns inte").arg(nameOf(*this), name));
}

// ============================================================ value access

const QVariant& ClientDataSet::valueAt(int slot) const
{
    // The order of the three sources matters. While a calculation or filter handler runs,
    // m_context points at the values of the row being worked on, which need not be the current
    // one, so it goes first. Then comes the edit buffer, and last the current row of the view. A
    // slot past the end of any of them reads as null.
    if (m_context)
        return slot < m_context->size() ? m_context->at(slot) : nullVariant();
    if (editing())
        return slot < m_buffer.size() ? m_buffer.at(slot) : nullVariant();
    if (m_cur >= 0 && m_cur < static_cast<int>(m_view.size())) {
        const QVariantList& v = m_view[m_cur]->values;
        return slot < v.size() ? v.at(slot) : nullVariant();
    }
    return nullVariant();
}

const QVariant& ClientDataSet::originalValueAt(int slot) const
{
    // A record being inserted has no earlier values, so its originals read as null whatever has
    // been typed so far.
    if (m_state == DataSetState::Insert)
        return nullVariant();
    if (m_cur < 0 || m_cur >= static_cast<int>(m_view.size()))
        return nullVariant();
    const QVariantList& v = m_view[m_cur]->originalValues();
    // Post keeps only the data slots as originals, so the slot of a calculated field can lie past
    // their end; its present value is returned then.
    return slot < v.size() ? v.at(slot) : valueAt(slot);
}

void ClientDataSet::setValueAt(Field& field, QVariant value)
{
    m_buffer[field.m_slot] = std::move(value);
    // A calculated value does not count as a change by the user: if it set m_modified,
    // CheckBrowseMode would post a record that nobody has touched. For data fields m_assigned
    // notes that the field was set, even if to the value it already had.
    if (!field.IsCalculated()) {
        m_modified = true;
        if (field.m_slot < static_cast<int>(m_assigned.size()))
            m_assigned[field.m_slot] = true;
    }
}

// Answers from the edit in progress while there is one, otherwise from the marks that Post stored
// with the current row. Without a current row the answer is false.
bool ClientDataSet::assignedAt(int slot) const
{
    if (editing())
        return slot < static_cast<int>(m_assigned.size()) && m_assigned[slot];
    if (m_cur < 0 || m_cur >= static_cast<int>(m_view.size()))
        return false;
    const std::vector<bool>& assigned = m_view[m_cur]->assigned;
    return slot < static_cast<int>(assigned.size()) && assigned[slot];
}

// Reads a row of the view without moving the cursor. The row being edited is read from the buffer,
// so that input not yet posted shows; a row out of range or a field without a slot gives null.
const QVariant& ClientDataSet::viewValue(int row, const Field& field) const
{
    if (row < 0 || row >= static_cast<int>(m_view.size()) || field.m_slot < 0)
        return nullVariant();
    if (row == m_cur && editing())
        return field.m_slot < m_buffer.size() ? m_buffer.at(field.m_slot) : nullVariant();
    const QVariantList& v = m_view[row]->values;
    return field.m_slot < v.size() ? v.at(field.m_slot) : nullVariant();
}

bool ClientDataSet::isCurrentRowEdited(int row) const
{
    return row == m_cur && editing();
}

// ============================================================ state helpers

void ClientDataSet::checkActive() const
{
    if (!Active())
        throw Error(QStringLiteral("Åtgärden kan inte utföras på den stängda datamängden %1").arg(nameOf(*this)));
}

// Refuses a closed or read-only dataset. An edit already in progress passes, since Edit, Delete
// and insertRecord deal with that themselves.
void ClientDataSet::checkBrowseForEdit() const
{
    checkActive();
    if (m_readOnly)
        throw Error(QStringLiteral("Datamängden %1 är skrivskyddad").arg(nameOf(*this)));
}

// Signals only a real change. Many methods here set m_state directly instead and call emitState
// later, when the view and the cursor agree with the new state again.
void ClientDataSet::setState(DataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emitState();
}

// ============================================================ signals

bool ClientDataSet::heldBack()
{
    // While controls are disabled the signal is swallowed and only the fact that something changed
    // is kept; EnableControls then sends one reset in place of them all.
    if (!m_disableCount)
        return false;
    m_changedWhileDisabled = true;
    return true;
}

// Opens a pair that emitReset must close. That holds when something fails between the two as well,
// which is why openPacket and RecalculateFields call emitReset in their catch blocks before they
// rethrow.
void ClientDataSet::emitAboutToReset()
{
    if (heldBack())
        return;
    emit aboutToReset();
}

void ClientDataSet::emitReset()
{
    if (heldBack())
        return;
    emit resetDone();
}

void ClientDataSet::fieldsChanged()
{
    emitAboutToReset();
    emitReset();
}

// The two halves go around the change of m_view: about is true while the row is not in the view
// yet, and false once it is. The row number is the same in both calls. emitRowRemoved works the
// same way for a row that leaves.
void ClientDataSet::emitRowInserted(int row, bool about)
{
    if (heldBack())
        return;
    if (about)
        emit rowAboutToBeInserted(row);
    else
        emit rowInserted(row);
}

void ClientDataSet::emitRowRemoved(int row, bool about)
{
    if (heldBack())
        return;
    if (about)
        emit rowAboutToBeRemoved(row);
    else
        emit rowRemoved(row);
}

void ClientDataSet::emitRowChanged(int row)
{
    // m_cur is -1 when the view is empty, and callers pass it on unchecked; there is no row to
    // report then.
    if (row < 0)
        return;
    if (heldBack())
        return;
    emit rowChanged(row);
}

// A move is remembered apart from a change, because a move alone needs no reset when the controls
// are enabled again, only a new current row.
void ClientDataSet::emitCurrent()
{
    if (m_disableCount) {
        m_movedWhileDisabled = true;
        return;
    }
    emit currentRowChanged(m_cur);
}

// Nothing is remembered when held back, since EnableControls sends stateChanged in any case.
void ClientDataSet::emitState()
{
    if (!m_disableCount)
        emit stateChanged();
}

void ClientDataSet::DisableControls() { ++m_disableCount; }

// The calls nest, and only the one that takes the count from 1 to 0 sends signals; a call too many
// at 0 does nothing. Ten deletions and a move in between give one reset, one currentRowChanged and
// one stateChanged.
void ClientDataSet::EnableControls()
{
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    if (m_changedWhileDisabled) {
        emit aboutToReset();
        emit resetDone();
    }
    if (m_changedWhileDisabled || m_movedWhileDisabled)
        emit currentRowChanged(m_cur);
    emit stateChanged();
    m_changedWhileDisabled = false;
    m_movedWhileDisabled = false;
}

// ============================================================ opening

LayoutPtr ClientDataSet::layoutFor(const QList<FieldDef>& defs)
{
    // Builds the layout of a packet's fields and, by recursion, those of its dataset fields.
    // nestedSlots and nestedLayouts run in parallel: with the fields Id, Lines (a dataset) and
    // Name, nestedSlots is {1} and nestedLayouts[0] describes Lines. The same position finds the
    // store in a row's nested list. slotCount covers the data fields only, until the calculated
    // ones are known.
    auto layout = std::make_shared<Layout>();
    layout->defs = defs;
    layout->slotCount = static_cast<int>(defs.size());
    for (int i = 0; i < defs.size(); ++i) {
        if (defs[i].type != FieldType::DataSet)
            continue;
        layout->nestedSlots.push_back(i);
        layout->nestedLayouts.push_back(layoutFor(defs[i].nested ? defs[i].nested->fields : QList<FieldDef>()));
    }
    return layout;
}

void ClientDataSet::buildFields(const QList<FieldDef>& defs)
{
    // Declared data fields must be in the packet; check before anything changes.
    for (const auto& f : m_fields) {
        if (!f->m_declared || f->m_kind != FieldKind::Data)
            continue;
        bool found = false;
        for (const FieldDef& d : defs)
            found = found || d.name.compare(f->m_name, Qt::CaseInsensitive) == 0;
        if (!found)
            throw Error(QStringLiteral("%1: fältet '%2' finns inte i datamängdens data").arg(nameOf(*this), f->m_name));
    }
    // From here the field list changes. Fields left over from an earlier opening go, and declared
    // data fields lose their slots, to be bound anew below.
    clearDynamicFields();
    // Marks the definitions that a declared field has taken. Those still unmarked after the loop
    // get a field made for them, so every column of the packet can be reached by name.
    std::vector<bool> used(defs.size(), false);
    for (auto& f : m_fields) {
        if (f->m_kind != FieldKind::Data)
            continue;
        for (int i = 0; i < defs.size(); ++i) {
            if (defs[i].name.compare(f->m_name, Qt::CaseInsensitive) != 0)
                continue;
            f->m_slot = i;
            f->m_type = defs[i].type;
            // A size of 0 in the packet replaces the declared size only for strings; for other
            // types the declared size is kept.
            if (defs[i].type == FieldType::String || defs[i].size > 0)
                f->m_size = defs[i].size;
            f->m_required = defs[i].required;
            f->m_readOnly = f->m_readOnly || defs[i].readOnly;
            f->m_inKey = defs[i].key;
            used[i] = true;
            break;
        }
    }
    for (int i = 0; i < defs.size(); ++i) {
        if (used[i])
            continue;
        auto f = std::make_unique<Field>(this, defs[i].name, defs[i].type, defs[i].size, FieldKind::Data);
        f->m_slot = i;
        f->m_required = defs[i].required;
        f->m_readOnly = defs[i].readOnly;
        f->m_inKey = defs[i].key;
        m_fields.push_back(std::move(f));
    }
    // Calculated fields get the slots after the data. With five data fields and two calculated
    // ones the data has slots 0 to 4, the calculated fields 5 and 6, and m_calcFieldCount is 2.
    // Code that wants only the data can therefore take the first five values of a row.
    int slot = static_cast<int>(defs.size());
    m_calcFieldCount = 0;
    for (int i = 0; i < static_cast<int>(m_fields.size()); ++i) {
        Field& f = *m_fields[i];
        f.m_index = i;
        if (f.m_kind != FieldKind::Data) {
            f.m_slot = slot++;
            ++m_calcFieldCount;
        }
    }
    // The field objects may be new, so the links to the detail datasets are made again from the
    // field name that the detail remembers.
    for (ClientDataSet* d : m_details)
        if (Field* f = FindField(d->m_masterFieldName))
            f->m_nested = d;
    // Kept after Close, so that CreateDataSet can build an empty dataset with the same fields.
    m_fieldDefs = defs;
}

// Deletes the fields that came with a packet, so pointers to them are invalid after the dataset is
// closed; declared fields stay. Their slot of -1 means "not bound to data", which viewValue,
// compileIndex and compileFilter check for.
void ClientDataSet::clearDynamicFields()
{
    std::vector<std::unique_ptr<Field>> kept;
    for (auto& f : m_fields) {
        if (f->m_declared) {
            f->m_index = static_cast<int>(kept.size());
            kept.push_back(std::move(f));
        }
    }
    m_fields = std::move(kept);
    for (auto& f : m_fields)
        if (f->m_kind == FieldKind::Data)
            f->m_slot = -1;
}

// Expects that the former store has been let go of first. Otherwise this cursor would remain in
// that store's list and still be told of its changes.
void ClientDataSet::attachStore(StorePtr store)
{
    m_store = std::move(store);
    m_store->cursors.push_back(this);
}

// Takes this cursor off the store's list and drops its share of it; the store lives on while
// another cursor or a parent row holds it. The view is cleared along with it, because its row
// pointers are good only while the store is.
void ClientDataSet::detachStore()
{
    if (m_store) {
        auto& c = m_store->cursors;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
        m_store.reset();
    }
    m_view.clear();
    m_cur = -1;
    m_newRow.reset();
    m_editRow = nullptr;
}

// Sets the calculated slots to null and then lends the row to OnCalcFields through m_context, so
// that the handler reads this row and not the current one. The former context is saved and put
// back, on failure too, because a calculation can be started while another row is already lent
// out.
void ClientDataSet::calculateRow(Row* row)
{
    if (!hasCalcFields())
        return;
    for (const auto& f : m_fields)
        if (f->IsCalculated() && f->m_slot < row->values.size())
            row->values[f->m_slot] = QVariant();
    if (!OnCalcFields)
        return;
    QVariantList* savedContext = m_context;
    const DataSetState savedState = m_contextState;
    m_context = &row->values;
    m_contextState = DataSetState::CalcFields;
    try {
        OnCalcFields(*this);
    } catch (...) {
        m_context = savedContext;
        m_contextState = savedState;
        throw;
    }
    m_context = savedContext;
    m_contextState = savedState;
}

// Recalculates the record being edited. The buffer is moved into a temporary row, since
// calculateRow works on rows, and moved back on both paths: without the catch a failing handler
// would cost the user what has been typed. Nothing is done while a row is lent to a handler, which
// also keeps a handler that sets fields from starting itself again.
void ClientDataSet::calculateBuffer()
{
    if (!hasCalcFields() || !OnCalcFields || m_context)
        return;
    if (!editing())
        return;
    Row temp;
    temp.values = std::move(m_buffer);
    try {
        calculateRow(&temp);
    } catch (...) {
        m_buffer = std::move(temp.values);
        throw;
    }
    m_buffer = std::move(temp.values);
}

void ClientDataSet::RecalculateFields()
{
    if (!m_store || !hasCalcFields() || !OnCalcFields)
        return;
    emitAboutToReset();
    // ensureCalculated does nothing while this flag is set, so it must be cleared to have the
    // handler run over the rows again.
    m_store->calculated = false;
    try {
        ensureCalculated();
    } catch (...) {
        emitReset();
        throw;
    }
    emitReset();
}

// Widens the rows to the full slot count and fills in the calculated fields. Index comparison and
// searching read slots without a bounds check, so this must be done before a view is built on
// them. The flag and the values belong to the store: cursors that share it share the result too,
// and the first one's handler does the work.
void ClientDataSet::ensureCalculated()
{
    if (!m_store || m_store->calculated)
        return;
    const int slotList = m_store->layout->slotCount;
    for (auto& row : m_store->rows)
        if (row->values.size() < slotList)
            row->values.resize(slotList);
    for (auto& row : m_store->deleted)
        if (row->values.size() < slotList)
            row->values.resize(slotList);
    if (hasCalcFields() && OnCalcFields)
        for (auto& row : m_store->rows)
            calculateRow(row.get());
    m_store->calculated = true;
}

// Does not return null: a dataset without a provider name, one without a resolver and one with an
// unknown name each get their own error.
Provider* ClientDataSet::provider() const
{
    if (m_providerName.isEmpty())
        throw Error(QStringLiteral("Datamängden %1 har ingen provider").arg(nameOf(*this)));
    if (!m_resolver)
        throw Error(QStringLiteral("Datamängden %1 är inte kopplad till någon server").arg(nameOf(*this)));
    Provider* p = m_resolver->provider(m_providerName);
    if (!p)
        throw Error(QStringLiteral("Providern %1 finns inte").arg(m_providerName));
    return p;
}

void ClientDataSet::openPacket(DataPacket packet)
{
    LayoutPtr layout = layoutFor(packet.fields);
    emitAboutToReset();
    try {
        // buildFields throws before it changes anything if a declared field is missing from the
        // packet, so at this point only the reset needs closing.
        buildFields(layout->defs);
    } catch (...) {
        emitReset();
        throw;
    }
    // Now that buildFields has counted the calculated fields, the layout gets its full width: five
    // data fields and two calculated ones give 7. ensureCalculated widens the rows to this.
    layout->slotCount = static_cast<int>(layout->defs.size()) + m_calcFieldCount;
    auto store = std::make_shared<Store>(layout);
    try {
        const bool canonical = packet.canonical;
        store->load(std::move(packet.rows));
        if (!canonical)
            canonicalizeRows(*store);
    } catch (...) {
        clearDynamicFields();
        emitReset();
        throw;
    }
    attachStore(store);
    // Index, filter and calculation depend on the program's own settings and handlers and may
    // throw. The dataset is then taken back to closed, with the store released and the packet's
    // fields gone.
    try {
        compileIndex();
        compileFilter();
        // Set ahead of ensureCalculated, so that OnCalcFields meets an open dataset.
        m_state = DataSetState::Browse;
        ensureCalculated();
    } catch (...) {
        detachStore();
        m_state = DataSetState::Inactive;
        clearDynamicFields();
        emitReset();
        throw;
    }
    m_modified = false;
    rebuildView(nullptr, 0);
    m_bof = true;
    m_eof = m_view.empty();
    emitReset();
    emitState();
    emitCurrent();
    // Comes last because the details take their rows from the current record, which is settled
    // only when the view has been built.
    syncDetails();
}

void ClientDataSet::Open()
{
    if (Active())
        return;
    // A detail has no data of its own to fetch. Its open master hands it the nested rows of the
    // current record, so opening it comes down to asking the master to do so again.
    if (m_master) {
        if (!m_master->Active())
            throw Error(QStringLiteral("Huvuddatamängden till %1 är inte öppen").arg(nameOf(*this)));
        m_master->syncDetails();
        return;
    }
    fire(BeforeOpen);
    DataPacket packet;
    if (!m_providerName.isEmpty()) {
        packet = provider()->getRecords(m_params.toMap(), m_commandText);
    } else {
        throw Error(QStringLiteral("Datamängden %1 saknar både provider och data").arg(nameOf(*this)));
    }
    openWith(std::move(packet));
}

void ClientDataSet::openWith(DataPacket packet)
{
    openPacket(std::move(packet));
    fire(AfterOpen);
    fire(AfterScroll);
}

void ClientDataSet::CreateDataSet()
{
    if (Active())
        Close();
    // Takes the definitions that were set or left by an earlier opening; without any, they are
    // derived from the declared data fields. Calculated fields are left out, as they are no part
    // of the data. The packet then has fields but no rows.
    QList<FieldDef> defs = m_fieldDefs;
    if (defs.isEmpty()) {
        for (const auto& f : m_fields) {
            if (f->m_kind != FieldKind::Data)
                continue;
            FieldDef d;
            d.name = f->m_name;
            d.type = f->m_type;
            d.size = f->m_size;
            d.required = f->m_required;
            defs << d;
        }
    }
    if (defs.isEmpty())
        throw Error(QStringLiteral("Datamängden %1 har inga fältdefinitioner").arg(nameOf(*this)));
    fire(BeforeOpen);
    DataPacket packet;
    packet.fields = defs;
    openWith(std::move(packet));
}

// An edit still in progress is dropped here and not posted, so BeforeClose is the last place to
// save it. Details are closed first, because they show stores that belong to this dataset's rows.
void ClientDataSet::Close()
{
    if (!Active())
        return;
    fire(BeforeClose);
    for (ClientDataSet* d : m_details)
        d->bindNested(nullptr);
    emitAboutToReset();
    detachStore();
    m_buffer.clear();
    m_modified = false;
    m_state = DataSetState::Inactive;
    clearDynamicFields();
    m_filter.reset();
    m_keys.clear();
    m_bof = m_eof = true;
    emitReset();
    emitState();
    fire(AfterClose);
}

void ClientDataSet::SetCommandText(const QString& text)
{
    m_commandText = text;
    m_params.SetNames(sqlParameterNames(text));
}

// Asks the provider for the parameter names, whereas SetCommandText reads them out of the text
// itself.
void ClientDataSet::FetchParams()
{
    m_params.SetNames(provider()->parameterNames(m_commandText));
}

// Runs the command without opening the dataset. The values that come back are assigned to the
// parameters, where the caller reads them.
void ClientDataSet::Execute()
{
    m_params.assign(provider()->execute(m_params.toMap(), m_commandText));
}

void ClientDataSet::Refresh()
{
    checkActive();
    if (m_master)
        throw Error(QStringLiteral("Detaljdatamängden %1 läses om genom sin huvuddatamängd").arg(nameOf(*this)));
    CheckBrowseMode();
    if (ChangeCount() > 0)
        throw Error(QStringLiteral("Datamängden %1 har ändringar som inte sparats; spara eller ångra dem innan den läses om").arg(nameOf(*this)));
    DataPacket packet = provider()->getRecords(m_params.toMap(), m_commandText);
    // Names and types must agree position by position. If they do, the field objects, indexes and
    // filters still fit, and the rows are exchanged inside the same store, so clones follow. If
    // not, this dataset opens the packet as a new one and leaves the old store to whatever other
    // cursors it has.
    bool sameLayout = packet.fields.size() == m_store->layout->defs.size();
    for (int i = 0; sameLayout && i < packet.fields.size(); ++i)
        sameLayout = packet.fields[i].name == m_store->layout->defs[i].name && packet.fields[i].type == m_store->layout->defs[i].type;

    // Keep the current record: by its key fields when the provider names them, else by position.
    QList<Field*> keyFields;
    QVariantList keyValues;
    // The key values have to be read now, while the old row is still there.
    for (const auto& f : m_fields) {
        if (f->m_inKey) {
            keyFields << f.get();
            keyValues << f->AsVariant();
        }
    }
    const int oldIndex = std::max(m_cur, 0);
    fire(BeforeScroll);
    if (!sameLayout) {
        for (ClientDataSet* d : m_details)
            d->bindNested(nullptr);
        detachStore();
        m_state = DataSetState::Inactive;
        openPacket(std::move(packet));
    } else {
        // The rows are replaced beneath every cursor on them: clones and details included.
        auto states = suspendViews(m_store.get());
        m_store->clear();
        const bool canonical = packet.canonical;
        m_store->load(std::move(packet.rows));
        if (!canonical)
            canonicalizeRows(*m_store);
        ensureCalculated();
        // The saved ids belong to rows that are gone, so resumeViews must go by position. Other
        // cursors keep the position that suspendViews noted for them.
        for (ViewState& state : states) {
            state.rowId = 0; // every row is new
            if (state.dataSet == this)
                state.index = oldIndex;
        }
        resumeViews(states);
    }
    if (!keyFields.isEmpty() && !m_view.empty()) {
        QStringList names;
        for (Field* f : keyFields)
            names << f->m_name;
        // With the rows exchanged in the same store, a record with key 17 that was at position 4
        // and now stands at 6 is current again at 6; if it is gone, the cursor stays at 4, or on
        // the last row when there are fewer. m_cur is set directly, because the signals and
        // AfterScroll follow once below.
        const int found = locateIndex(names, keyValues, {});
        if (found >= 0)
            m_cur = found;
    }
    m_bof = m_cur <= 0;
    m_eof = m_view.empty();
    emitCurrent();
    syncDetails();
    fire(AfterScroll);
}

// Copies the rows with their present values, changes not yet applied included; rows that were
// deleted are left out, as they have moved to the store's separate list. A closed dataset gives an
// empty packet.
DataPacket ClientDataSet::Data() const
{
    DataPacket packet;
    if (!m_store)
        return packet;
    // Kept in a std::function so that it can call itself for nested stores; the reference to
    // itself is good because it is only called before Data returns.
    std::function<void(const Store&, DataPacket&)> fill = [&fill](const Store& store, DataPacket& out) {
        out.fields = store.layout->defs;
        const int n = store.dataCount();
        out.rows.reserve(store.rows.size());
        for (const auto& row : store.rows) {
            // Cuts off the calculated slots. The receiver has its own calculated fields and would
            // otherwise get more values than definitions.
            QVariantList values = row->values.mid(0, n);
            for (size_t k = 0; k < store.layout->nestedSlots.size(); ++k) {
                auto nested = std::make_shared<DataPacket>();
                fill(*row->nested[k], *nested);
                values[store.layout->nestedSlots[k]] = QVariant::fromValue(DataPacketPtr(nested));
            }
            out.rows.append(values);
        }
    };
    fill(*m_store, packet);
    return packet;
}

void ClientDataSet::SetData(const DataPacket& packet)
{
    if (m_master)
        throw Error(QStringLiteral("Detaljdatamängden %1 får sina data genom huvuddatamängden").arg(nameOf(*this)));
    Close();
    fire(BeforeOpen);
    openWith(packet);
}

void ClientDataSet::EmptyDataSet()
{
    checkActive();
    if (editing())
        Cancel();
    // Suspending starts at the root store, so that clones and details anywhere in the tree let go
    // of their row pointers before the rows disappear.
    const auto states = suspendViews(m_store->root());
    m_store->clear();
    resumeViews(states);
}

// ============================================================ nested details

void ClientDataSet::SetDataSetField(Field* field)
{
    // Leaves the present master before a new one is set; a null field means only that. The link to
    // the master is kept as a field name and not as a pointer, because the master's field objects
    // may be replaced each time it opens.
    if (m_master) {
        auto& list = m_master->m_details;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (Field* old = m_master->FindField(m_masterFieldName))
            old->m_nested = nullptr;
        bindNested(nullptr);
        m_master = nullptr;
        m_masterFieldName.clear();
    }
    if (!field)
        return;
    if (field->DataType() != FieldType::DataSet)
        throw Error(QStringLiteral("Fältet '%1' är inget datamängdsfält").arg(field->FieldName()));
    if (Active())
        Close();
    m_master = field->DataSet();
    m_masterFieldName = field->FieldName();
    m_master->m_details.push_back(this);
    field->m_nested = this;
    if (m_master->Active())
        m_master->syncDetails();
}

Field* ClientDataSet::DataSetField() const
{
    return m_master ? m_master->FindField(m_masterFieldName) : nullptr;
}

// Finds the store with d's rows for the current record, or null if this dataset is closed or the
// field is not a bound dataset field.
std::shared_ptr<Store> ClientDataSet::currentNestedStore(const ClientDataSet* d) const
{
    Field* f = FindField(d->m_masterFieldName);
    if (!Active() || !f || f->m_slot < 0 || !m_store)
        return nullptr;
    const auto& slotList = m_store->layout->nestedSlots;
    const auto it = std::find(slotList.begin(), slotList.end(), f->m_slot);
    if (it == slotList.end())
        return nullptr;
    // The position among the dataset fields, not the slot: if slots 1 and 4 are datasets, the
    // field in slot 4 has k = 1 and its rows are in row->nested[1].
    const size_t k = static_cast<size_t>(it - slotList.begin());
    Row* row = nullptr;
    // A record being inserted is held by m_newRow and already has its nested stores, so details
    // can be added before the master record is posted.
    if (m_state == DataSetState::Insert && m_newRow)
        row = m_newRow.get();
    else if (m_cur >= 0 && m_cur < static_cast<int>(m_view.size()))
        row = m_view[m_cur];
    if (row && k < row->nested.size())
        return row->nested[k];
    // No master record: an empty store that takes no rows.
    if (d->m_store && !d->m_store->parentRow && d->m_store->layout == m_store->layout->nestedLayouts[k])
        return d->m_store;
    // Such a store has no parentRow, and that is what insertRecord looks at when it refuses new
    // rows. If d already shows one with the right layout, the test above hands it back, so that
    // bindNested sees the same store and has nothing to do.
    return std::make_shared<Store>(m_store->layout->nestedLayouts[k]);
}

// Gives each detail the rows of the current record, or closes it when currentNestedStore returns
// null. The loop runs over a copy of the list, because binding sends signals whose receivers may
// attach or remove details.
void ClientDataSet::syncDetails()
{
    for (ClientDataSet* d : std::vector<ClientDataSet*>(m_details))
        d->bindNested(currentNestedStore(d));
}

// Collects the open cursors that show rows in or beneath the root store. The same detail can be
// reached through its master and through its store's cursor list, and the set sees to it that it
// is taken once. A master is added before its details, an order that resumeViews depends on.
std::vector<ClientDataSet*> ClientDataSet::cursorsOf(Store* root)
{
    std::vector<ClientDataSet*> cursors;
    std::set<ClientDataSet*> seen;
    std::function<void(ClientDataSet*)> add = [&](ClientDataSet* c) {
        if (!c->Active() || !seen.insert(c).second)
            return;
        cursors.push_back(c);
        for (ClientDataSet* d : c->m_details)
            add(d);
    };
    // The stores' own cursors too: a clone of a detail dataset is no detail of any master.
    std::function<void(Store*)> walk = [&](Store* store) {
        for (ClientDataSet* c : std::vector<ClientDataSet*>(store->cursors))
            add(c);
        if (store->layout->nestedSlots.empty())
            return;
        // Deleted rows still own nested stores, and a cursor may be on one of those, so they are
        // searched as well.
        for (const auto* rows : {&store->rows, &store->deleted})
            for (const auto& row : *rows)
                for (const StorePtr& nested : row->nested)
                    walk(nested.get());
    };
    walk(root);
    return cursors;
}

// First half of a pair with resumeViews: it notes where each cursor stands and empties the views,
// so that rows can be freed or replaced in between. No cursor on these rows may be used until
// resumeViews has run.
std::vector<ClientDataSet::ViewState> ClientDataSet::suspendViews(Store* root)
{
    // A cursor that edits or inserts a record holds a row of the store, or has its new row in its
    // view: its edit is cancelled before rows are freed or replaced beneath it.
    for (ClientDataSet* c : cursorsOf(root))
        if (c->Active() && c->editing())
            c->Cancel();
    std::vector<ViewState> states;
    // The cursors are collected again, since the cancelling above may have bound details to other
    // stores. The row's id is noted beside its position, because the pointer may be worthless when
    // the view comes back; 0 means no row.
    for (ClientDataSet* c : cursorsOf(root)) {
        const quint64 id = (c->m_cur >= 0 && c->m_cur < static_cast<int>(c->m_view.size())) ? c->m_view[c->m_cur]->id : 0;
        states.push_back({c, id, c->m_cur});
        c->emitAboutToReset();
    }
    // A loop of its own, so that every receiver has been told of the coming reset before any view
    // is emptied.
    for (const ViewState& s : states) {
        s.dataSet->m_view.clear();
        s.dataSet->m_cur = -1;
    }
    return states;
}

// Rebuilds the views in the order suspendViews noted them, masters first: a detail below asks its
// master for the current record, which must be in place by then.
void ClientDataSet::resumeViews(const std::vector<ViewState>& states)
{
    for (const ViewState& s : states) {
        ClientDataSet* c = s.dataSet;
        if (c->m_master) {
            // The master's current record may be another one now: show its details.
            StorePtr nested = c->m_master->currentNestedStore(c);
            if (nested && nested != c->m_store) {
                // Moved to the other store by hand. detachStore and bindNested do more than is
                // wanted here, where the view is already empty and the reset already announced.
                auto& cursors = c->m_store->cursors;
                cursors.erase(std::remove(cursors.begin(), cursors.end(), c), cursors.end());
                c->attachStore(nested);
                c->ensureCalculated();
            }
        }
        // The old position is only a fallback, clamped to the new view: 5 in a view of three rows
        // becomes 2. If the row with the noted id is still in the view it takes precedence; an id
        // of 0 skips that search.
        c->rebuildView(nullptr, std::max(s.index, 0));
        for (int i = 0; s.rowId && i < static_cast<int>(c->m_view.size()); ++i)
            if (c->m_view[i]->id == s.rowId)
                c->m_cur = i;
        c->m_bof = c->m_cur <= 0;
        c->m_eof = c->m_view.empty();
        c->emitReset();
        c->emitCurrent();
    }
}

// Puts a detail on the rows of its master's current record. The same store again is no change; a
// null store closes the detail, without the events that Close fires, and its own details before
// it.
void ClientDataSet::bindNested(StorePtr store)
{
    if (store && store == m_store && Active())
        return;
    if (!store) {
        if (!Active() && !m_store)
            return;
        for (ClientDataSet* d : m_details)
            d->bindNested(nullptr);
        emitAboutToReset();
        detachStore();
        m_buffer.clear();
        m_state = DataSetState::Inactive;
        clearDynamicFields();
        m_filter.reset();
        m_keys.clear();
        m_bof = m_eof = true;
        emitReset();
        emitState();
        return;
    }
    // The edit belongs to the store being left and is dropped. When the master's cursor is moved
    // this rarely matters, because CheckBrowseMode has by then posted or cancelled the edits of
    // its details.
    if (editing()) {
        m_newRow.reset();
        m_buffer.clear();
        m_state = DataSetState::Browse;
    }
    // Layouts are compared by pointer. While it is the same one, the fields, index keys and filter
    // still fit their slots, and moving the master from row to row only has to rebuild the view.
    const bool firstBind = !Active() || !m_store || m_store->layout != store->layout;
    emitAboutToReset();
    detachStore();
    if (firstBind) {
        buildFields(store->layout->defs);
        store->layout->slotCount = static_cast<int>(store->layout->defs.size()) + m_calcFieldCount;
    }
    attachStore(std::move(store));
    if (firstBind) {
        compileIndex();
        compileFilter();
    }
    m_state = DataSetState::Browse;
    ensureCalculated();
    rebuildView(nullptr, 0);
    m_bof = true;
    m_eof = m_view.empty();
    emitReset();
    emitState();
    emitCurrent();
    syncDetails();
}

ClientDataSet* ClientDataSet::rootDataSet()
{
    ClientDataSet* ds = this;
    while (ds->m_master)
        ds = ds->m_master;
    return ds;
}

// ============================================================ clones

void ClientDataSet::CloneCursor(ClientDataSet& source, bool reset, bool keepSettings)
{
    // The clone shares the source's store and not a copy of it, so a record posted or deleted
    // through one shows in the other. Only the cursor, view, index and filter are its own.
    source.checkActive();
    if (&source == this)
        return;
    Close();
    // An edit in the source is posted or cancelled first, so that the shared rows are settled when
    // the clone builds its view.
    source.CheckBrowseMode();
    // Replaces this dataset's fields altogether, declared ones included, so pointers to them are
    // invalid afterwards. The slots are copied with them, as both datasets read the same rows.
    m_fields.clear();
    for (const auto& sf : source.m_fields) {
        auto f = std::make_unique<Field>(this, sf->m_name, sf->m_type, sf->m_size, sf->m_kind);
        f->m_slot = sf->m_slot;
        f->m_index = sf->m_index;
        f->m_required = sf->m_required;
        f->m_readOnly = sf->m_readOnly;
        f->m_inKey = sf->m_inKey;
        f->m_visible = sf->m_visible;
        f->m_displayLabel = sf->m_displayLabel;
        f->m_displayFormat = sf->m_displayFormat;
        f->m_editFormat = sf->m_editFormat;
        f->m_editMask = sf->m_editMask;
        f->OnValidate = sf->OnValidate;
        f->OnChange = sf->OnChange;
        m_fields.push_back(std::move(f));
    }
    m_calcFieldCount = source.m_calcFieldCount;
    m_fieldDefs = source.m_fieldDefs;
    OnCalcFields = source.OnCalcFields;
    m_providerName = source.m_providerName;
    m_resolver = source.m_resolver;
    m_commandText = source.m_commandText;
    m_params = source.m_params;
    // With reset the clone starts with neither index nor filter, whatever keepSettings says.
    // Otherwise it takes over the source's, unless keepSettings asks for those it already has.
    if (reset) {
        m_indexName.clear();
        m_indexFieldNames.clear();
        m_filterText.clear();
        m_filtered = false;
        OnFilterRecord = nullptr;
    } else if (!keepSettings) {
        m_indexDefs = source.m_indexDefs;
        m_indexName = source.m_indexName;
        m_indexFieldNames = source.m_indexFieldNames;
        m_filterText = source.m_filterText;
        m_filtered = source.m_filtered;
        m_filterOptions = source.m_filterOptions;
        OnFilterRecord = source.OnFilterRecord;
    }
    emitAboutToReset();
    attachStore(source.m_store);
    compileIndex();
    compileFilter();
    m_state = DataSetState::Browse;
    // Without reset the clone starts on the source's current record if its own filter lets that
    // through, and otherwise on the first row.
    const Row* current = (!reset && source.m_cur >= 0 && source.m_cur < static_cast<int>(source.m_view.size()))
                             ? source.m_view[source.m_cur] : nullptr;
    rebuildView(current, 0);
    m_bof = m_cur <= 0;
    m_eof = m_view.empty();
    emitReset();
    emitState();
    emitCurrent();
}

// ============================================================ views

bool ClientDataSet::accepts(const Row* row)
{
    // A row must pass both the filter text and OnFilterRecord. The text is tried first, so the
    // handler is not called for rows that it has already refused.
    if (!m_filtered)
        return true;
    if (m_filter && !m_filter->matches(row->values))
        return false;
    if (OnFilterRecord) {
        bool accept = true;
        QVariantList* saved = m_context;
        const DataSetState savedState = m_contextState;
        // The handler gets the row by way of m_context, so that reading a field gives this row's
        // value although the cursor stands elsewhere. The former context is put back on both ways
        // out.
        m_context = const_cast<QVariantList*>(&row->values);
        m_contextState = DataSetState::Filter;
        try {
            OnFilterRecord(*this, accept);
        } catch (...) {
            m_context = saved;
            m_contextState = savedState;
            throw;
        }
        m_context = saved;
        m_contextState = savedState;
        return accept;
    }
    return true;
}

// Compares two rows key by key and stops at the first difference; 0 means equal in all keys. It
// must order rows exactly as the sort in rebuildView does, or insertPosition's binary search would
// go astray.
int ClientDataSet::compareRows(const Row* a, const Row* b) const
{
    for (const IndexKey& k : m_keys) {
        int c = detail::compareValues(a->values.at(k.slot), b->values.at(k.slot), k.type, k.caseInsensitive);
        if (c != 0)
            return k.descending ? -c : c;
    }
    return 0;
}

// The view must be sorted and must not contain the row itself, which is why Post and
// foreignChanged take it out first. Without an index the row's natural order number decides; with
// one, upper_bound puts the row after those with an equal key.
int ClientDataSet::insertPosition(const Row* row) const
{
    if (m_keys.empty()) {
        auto it = std::lower_bound(m_view.begin(), m_view.end(), row->order,
                                   [](const Row* r, double o) { return r->order < o; });
        return static_cast<int>(it - m_view.begin());
    }
    auto it = std::upper_bound(m_view.begin(), m_view.end(), row,
                               [this](const Row* x, const Row* y) { return compareRows(x, y) < 0; });
    return static_cast<int>(it - m_view.begin());
}

int ClientDataSet::indexOfRow(const Row* row) const
{
    if (!row)
        return -1;
    const auto it = std::find(m_view.begin(), m_view.end(), row);
    return it == m_view.end() ? -1 : static_cast<int>(it - m_view.begin());
}

// Fills the view anew from the store: rows that pass the filter, in natural order, then sorted by
// the index if there is one. The row in keep becomes current if it is still in the view; only its
// address is compared. It sends no signals, so callers announce the reset around it.
void ClientDataSet::rebuildView(const Row* keep, int fallbackIndex)
{
    m_view.clear();
    if (!m_store) {
        m_cur = -1;
        return;
    }
    m_view.reserve(m_store->rows.size());
    if (m_filtered && (m_filter || OnFilterRecord)) {
        for (const auto& row : m_store->rows)
            if (accepts(row.get()))
                m_view.push_back(row.get());
    } else {
        for (const auto& row : m_store->rows)
            m_view.push_back(row.get());
    }
    // One numeric key sorts faster as numbers than as byte keys.
    const bool byNumber = m_keys.size() == 1
                          && detail::sortByNumber(m_view, m_keys[0].slot, m_keys[0].type, m_keys[0].descending);
    if (!m_keys.empty() && !byNumber) {
        // Sort by byte keys built once a row, all in one buffer; compareRows orders exactly as
        // they do and places single records later.
        std::string arena;
        arena.reserve(m_view.size() * 32);
        std::vector<std::pair<quint32, quint32>> spans; // offset, length
        spans.reserve(m_view.size());
        for (Row* row : m_view) {
            const size_t start = arena.size();
            for (const IndexKey& k : m_keys)
                appendSortKey(arena, row->values.at(k.slot), k.type, k.caseInsensitive, k.descending);
            // Offsets are stored and not pointers, because the buffer may be moved as it grows.
            // base is taken after the last key has been written.
            spans.emplace_back(quint32(start), quint32(arena.size() - start));
        }
        std::vector<quint32> order(m_view.size());
        for (quint32 i = 0; i < order.size(); ++i)
            order[i] = i;
        const char* base = arena.data();
        // A stable sort leaves rows with equal keys in their natural order. Row numbers are
        // sorted, not keys, so that only small integers are moved about.
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
            const auto& x = spans[a];
            const auto& y = spans[b];
            // Where one key is the beginning of another, memcmp gives 0 over the common length and
            // the shorter key goes first.
            const int c = std::memcmp(base + x.first, base + y.first, std::min(x.second, y.second));
            return c != 0 ? c < 0 : x.second < y.second;
        });
        std::vector<Row*> sorted(m_view.size());
        for (size_t i = 0; i < order.size(); ++i)
            sorted[i] = m_view[order[i]];
        m_view.swap(sorted);
    }
    m_cur = indexOfRow(keep);
    // A fallback of 7 in a view of four rows gives 3, the last one; an empty view gives -1.
    if (m_cur < 0)
        m_cur = m_view.empty() ? -1 : std::clamp(fallbackIndex, 0, static_cast<int>(m_view.size()) - 1);
}

// Turns the chosen field list or index name into slots, types and directions. The keys are cleared
// at the start and set only when they are complete, so after an error the dataset has no index
// rather than half of one.
void ClientDataSet::compileIndex()
{
    m_keys.clear();
    if (m_fields.empty())
        return;
    QStringList fields;
    QStringList desc;
    QStringList ci;
    bool allDesc = false;
    bool allCi = false;
    if (!m_indexFieldNames.isEmpty()) {
        fields = splitFields(m_indexFieldNames);
    } else if (!m_indexName.isEmpty()) {
        const IndexDef* def = nullptr;
        for (const IndexDef& d : m_indexDefs)
            if (d.name.compare(m_indexName, Qt::CaseInsensitive) == 0)
                def = &d;
        if (!def) {
            // The grid's sort indexes come into being when first asked for.
            const QString prefix = m_indexName.left(2).toUpper();
            Field* f = m_indexName.size() > 2 ? FindField(m_indexName.mid(2)) : nullptr;
            // "D_Amount" gives a descending index on the field Amount and "A_Amount" an ascending
            // one, both ignoring case, provided that such a field exists. The definition is kept,
            // so the next request finds it by name.
            if ((prefix == QLatin1String("A_") || prefix == QLatin1String("D_")) && f) {
                IndexOptions options = IndexOption::CaseInsensitive;
                if (prefix == QLatin1String("D_"))
                    options |= IndexOption::Descending;
                m_indexDefs.append({m_indexName, f->m_name, options, {}, {}});
                def = &m_indexDefs.last();
            } else {
                // The unknown name is dropped so that the next attempt to compile does not fail on
                // it again; it is copied first because the message needs it. setIndex then puts
                // the former name back.
                const QString name = m_indexName;
                m_indexName.clear();
                throw Error(QStringLiteral("%1: indexet '%2' finns inte").arg(nameOf(*this), name));
            }
        }
        fields = splitFields(def->fields);
        desc = splitFields(def->descFields);
        ci = splitFields(def->caseInsFields);
        // The option applies to the whole index only if no single fields are named. With the
        // fields A;B and descFields B, only B is descending even if the option is set; case works
        // the same way.
        allDesc = def->options.testFlag(IndexOption::Descending) && desc.isEmpty();
        allCi = def->options.testFlag(IndexOption::CaseInsensitive) && ci.isEmpty();
    }
    std::vector<IndexKey> keys;
    for (const QString& name : fields) {
        Field* f = FindField(name);
        // A dataset field has no value to compare, and a field with slot -1 is not bound to data,
        // so neither can be a key.
        if (!f || f->m_slot < 0 || f->m_type == FieldType::DataSet)
            throw Error(QStringLiteral("%1: fältet '%2' kan inte ingå i ett index").arg(nameOf(*this), name));
        keys.push_back({f->m_slot, f->m_type, allDesc || desc.contains(name, Qt::CaseInsensitive), allCi || ci.contains(name, Qt::CaseInsensitive)});
    }
    m_keys = std::move(keys);
}

void ClientDataSet::compileFilter()
{
    m_filter.reset();
    if (m_filterText.trimmed().isEmpty() || m_fields.empty())
        return;
    // Translates field names to slots while the text is compiled. The finished filter is therefore
    // tied to the present fields, and has to be compiled again when they are rebuilt.
    auto resolver = [this](const QString& name) -> std::optional<detail::FilterExpression::FieldInfo> {
        Field* f = FindField(name);
        if (!f || f->m_slot < 0)
            return std::nullopt;
        return detail::FilterExpression::FieldInfo{f->m_slot, f->m_type};
    };
    m_filter = detail::FilterExpression::compile(m_filterText, resolver, m_filterOptions.testFlag(FilterOption::CaseInsensitive),
                                                 !m_filterOptions.testFlag(FilterOption::NoPartialCompare));
}

// Moves the cursor without checking the index or ending an edit, both of which are up to the
// caller. Details are synchronized before the signal, so that its receivers find them on the new
// record already.
void ClientDataSet::moveTo(int index, bool fireScroll)
{
    if (fireScroll && BeforeScroll)
        BeforeScroll(*this);
    m_cur = index;
    syncDetails();
    emitCurrent();
    if (fireScroll && AfterScroll)
        AfterScroll(*this);
}

// ============================================================ cursor

void ClientDataSet::First()
{
    checkActive();
    CheckBrowseMode();
    if (m_view.empty()) {
        m_bof = m_eof = true;
        return;
    }
    moveTo(0);
    m_bof = true;
    m_eof = false;
}

void ClientDataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    if (m_view.empty()) {
        m_bof = m_eof = true;
        return;
    }
    moveTo(static_cast<int>(m_view.size()) - 1);
    m_bof = false;
    m_eof = true;
}

void ClientDataSet::Next()
{
    MoveBy(1);
}

void ClientDataSet::Prior()
{
    MoveBy(-1);
}

// Returns how far the cursor really moved, which may be less than asked. With ten rows and the
// cursor on index 8, MoveBy(5) goes to 9, returns 1 and sets m_eof.
int ClientDataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    if (m_view.empty()) {
        m_bof = m_eof = true;
        return 0;
    }
    const int last = static_cast<int>(m_view.size()) - 1;
    const int target = std::clamp(m_cur + distance, 0, last);
    const int moved = target - m_cur;
    // The end flag is set by trying to go past the last row, not by reaching it. Next from the
    // last but one leaves m_eof false; only another Next sets it, so a loop that runs until the
    // end handles the last row too.
    if (distance > 0 && m_cur + distance > last)
        m_eof = true;
    else if (distance < 0 && m_cur + distance < 0)
        m_bof = true;
    if (moved != 0) {
        // A flag survives only a move in its own direction: going back from the end clears m_eof.
        // Both are kept aside and set after moveTo, whose handlers may move the cursor themselves.
        const bool eof = m_eof && distance > 0;
        const bool bof = m_bof && distance < 0;
        moveTo(target);
        m_eof = eof;
        m_bof = bof;
    }
    return moved;
}

// Counts from 1, with 0 for no current record, whereas m_cur counts from 0 and uses -1.
int ClientDataSet::RecNo() const
{
    return m_cur < 0 ? 0 : m_cur + 1;
}

void ClientDataSet::SetRecNo(int recNo)
{
    checkActive();
    CheckBrowseMode();
    if (m_view.empty())
        return;
    // Numbers out of range are clamped: with ten rows, 0 goes to the first and 99 to the last.
    const int target = std::clamp(recNo - 1, 0, static_cast<int>(m_view.size()) - 1);
    if (target != m_cur)
        moveTo(target);
    m_bof = target == 0;
    m_eof = false;
}

// A bookmark is the row's id and not its position, so it still finds the record after sorting or
// filtering. A record being inserted has none yet, and 0 stands for that as well as for an empty
// view.
Bookmark ClientDataSet::GetBookmark() const
{
    if (m_state == DataSetState::Insert || m_cur < 0 || m_cur >= static_cast<int>(m_view.size()))
        return 0;
    return m_view[m_cur]->id;
}

bool ClientDataSet::BookmarkValid(Bookmark bookmark) const
{
    if (bookmark == 0)
        return false;
    return std::any_of(m_view.begin(), m_view.end(), [bookmark](const Row* r) { return r->id == bookmark; });
}

void ClientDataSet::GotoBookmark(Bookmark bookmark)
{
    checkActive();
    CheckBrowseMode();
    // Only the view is searched, so a record that the filter hides counts as missing and throws,
    // although it is still in the store.
    const auto it = std::find_if(m_view.begin(), m_view.end(), [bookmark](const Row* r) { return r->id == bookmark; });
    if (bookmark == 0 || it == m_view.end())
        throw Error(QStringLiteral("Posten finns inte längre i %1").arg(nameOf(*this)));
    moveTo(static_cast<int>(it - m_view.begin()));
    m_bof = m_eof = false;
}

// ============================================================ editing

void ClientDataSet::CheckBrowseMode()
{
    checkActive();
    // Details go first, as posting one of them may set this record's m_modified through
    // markMasterModified, and that flag decides just below whether the record is posted or
    // dropped.
    for (ClientDataSet* d : m_details)
        if (d->Active())
            d->CheckBrowseMode();
    if (editing()) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

void ClientDataSet::Append() { insertRecord(true); }

void ClientDataSet::Insert() { insertRecord(false); }

void ClientDataSet::insertRecord(bool append)
{
    checkBrowseForEdit();
    // A detail whose master has no current record shows a store without a parent row, and a record
    // added there would belong to nothing.
    if (m_master && !m_store->parentRow)
        throw Error(QStringLiteral("Det finns ingen huvudpost att lägga rader till i %1").arg(nameOf(*this)));
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    // Remembered so that Cancel can return to the record that was current before the insertion.
    m_restoreIndex = m_cur;
    const int pos = append ? static_cast<int>(m_view.size()) : std::max(m_cur, 0);
    m_newRow = m_store->makeRow({});
    m_newRow->pending = true;
    // Appended: after every record; inserted: before the current one in the natural order. An
    // index places the record when it is posted.
    const Row* next = !append && pos < static_cast<int>(m_view.size()) ? m_view[pos] : nullptr;
    m_newRow->order = (m_keys.empty() && next) ? m_store->orderBefore(next) : m_store->orderBefore(nullptr);
    emitRowInserted(pos, true);
    // The view holds a bare pointer while m_newRow owns the row; the store gets it only when it is
    // posted. So the view must drop the pointer before m_newRow is reset.
    m_view.insert(m_view.begin() + pos, m_newRow.get());
    m_cur = pos;
    emitRowInserted(pos, false);
    m_buffer = QVariantList(m_store->layout->slotCount);
    m_assigned.assign(m_buffer.size(), false);
    // The state is set before OnNewRecord is called, so that the handler can fill in starting
    // values through the fields. If it throws, the row is taken out again and the cursor goes
    // back.
    m_state = DataSetState::Insert;
    try {
        fire(OnNewRecord);
        calculateBuffer();
    } catch (...) {
        emitRowRemoved(pos, true);
        m_view.erase(m_view.begin() + pos);
        m_newRow.reset();
        m_buffer.clear();
        m_state = DataSetState::Browse;
        m_cur = m_view.empty() ? -1 : std::clamp(m_restoreIndex, 0, static_cast<int>(m_view.size()) - 1);
        emitRowRemoved(pos, false);
        emitCurrent();
        throw;
    }
    // Values set by OnNewRecord do not count as input: a new record that nobody has filled in is
    // cancelled and not posted when the user moves away.
    m_modified = false;
    m_bof = false;
    m_eof = append;
    emitState();
    emitCurrent();
    syncDetails();
    fire(AfterInsert);
    fire(AfterScroll);
}

// Works on a copy of the row, so the store and other cursors see nothing until Post. In an empty
// view there is nothing to edit and a record is inserted instead; a second call during an edit
// does nothing.
void ClientDataSet::Edit()
{
    checkBrowseForEdit();
    if (editing())
        return;
    if (m_view.empty()) {
        Insert();
        return;
    }
    fire(BeforeEdit);
    m_editRow = m_view[m_cur];
    m_buffer = m_editRow->values;
    m_assigned.assign(m_buffer.size(), false);
    m_modified = false;
    setState(DataSetState::Edit);
    emitRowChanged(m_cur);
    fire(AfterEdit);
}

void ClientDataSet::Post()
{
    checkActive();
    if (!editing())
        return;
    for (ClientDataSet* d : m_details)
        if (d->Active())
            d->CheckBrowseMode();
    // Runs ahead of the check for required fields, so that the handler can still fill them in. If
    // the handler or the check throws, the dataset stays in the edit with its buffer intact.
    fire(BeforePost);
    for (const auto& f : m_fields) {
        if (f->m_required && f->m_kind == FieldKind::Data && f->m_slot >= 0 && m_buffer.at(f->m_slot).isNull())
            throw Error(QStringLiteral("Fältet '%1' måste ha ett värde").arg(f->DisplayLabel()));
    }
    const bool logging = m_store->root()->logChanges;
    const int dataCount = m_store->dataCount();
    const int oldIndex = m_cur;
    Row* row = nullptr;
    if (m_state == DataSetState::Insert) {
        // The bare pointer is taken before ownership passes to the store; the row does not move in
        // memory, so it stays good for the rest of the method.
        row = m_newRow.get();
        row->values = std::move(m_buffer);
        row->assigned = std::move(m_assigned);
        row->pending = false;
        m_store->insertNatural(std::move(m_newRow));
        if (logging) {
            row->status = RowStatus::Inserted;
            m_store->touch(row);
        }
    } else {
        row = m_editRow;
        bool changed = false;
        // Only the data slots are compared. A new calculated value alone does not make the record
        // a change to send.
        for (int i = 0; i < dataCount && !changed; ++i)
            changed = !sameValue(row->values.at(i), m_buffer.at(i));
        if (changed && logging && row->status == RowStatus::Unmodified) {
            // The originals are taken at the first change only. A value fetched as 5 and posted as
            // 7 and then 9 still has 5 as its original, and that is the old value the provider is
            // given.
            row->original = row->values.mid(0, dataCount);
            row->status = RowStatus::Modified;
            m_store->touch(row);
        }
        if (changed)
            row->assigned = std::move(m_assigned);
        row->values = std::move(m_buffer);
        // If the edit has brought the row back to its originals, as from 5 to 7 and back to 5,
        // there is nothing left to save and the change is merged away.
        if (row->status == RowStatus::Modified) {
            bool same = true;
            for (int i = 0; i < dataCount && same; ++i)
                same = sameValue(row->values.at(i), row->original.at(i));
            if (same)
                m_store->mergeRow(row);
        }
    }
    m_buffer.clear();
    m_editRow = nullptr;
    m_modified = false;
    const bool wasInsert = m_state == DataSetState::Insert;
    m_state = DataSetState::Browse;
    // Put the record where the index and filter place it.
    m_view.erase(m_view.begin() + oldIndex);
    const bool visible = accepts(row);
    const int pos = visible ? insertPosition(row) : -1;
    // The row is out of the view here, so that the search sees sorted rows only. Take A B C D E
    // where C at index 2 becomes Z: the other four give position 4, and receivers hear of a
    // removal at 2 and an insertion at 4. If the position is the same, one rowChanged is enough.
    if (pos == oldIndex) {
        m_view.insert(m_view.begin() + pos, row);
        emitRowChanged(pos);
    } else {
        m_view.insert(m_view.begin() + oldIndex, row); // restore for the signals' sake
        emitRowRemoved(oldIndex, true);
        m_view.erase(m_view.begin() + oldIndex);
        emitRowRemoved(oldIndex, false);
        if (visible) {
            emitRowInserted(pos, true);
            m_view.insert(m_view.begin() + pos, row);
            emitRowInserted(pos, false);
            m_cur = pos;
        } else {
            m_cur = m_view.empty() ? -1 : std::min(oldIndex, static_cast<int>(m_view.size()) - 1);
        }
    }
    m_bof = m_eof = false;
    emitState();
    emitCurrent();
    markMasterModified();
    // Done after this cursor has settled, so other cursors on the store place the row when its
    // values are final.
    notifyOthers(wasInsert ? &ClientDataSet::foreignInserted : &ClientDataSet::foreignChanged, row);
    fire(AfterPost);
}

// A detail change made while the master record is being edited or inserted belongs to that
// record: moving away posts it instead of dropping it as untouched.
void ClientDataSet::markMasterModified()
{
    if (m_master && m_master->Active() && m_master->editing())
        m_master->m_modified = true;
}

void ClientDataSet::Cancel()
{
    checkActive();
    if (!editing())
        return;
    // Edits in the details are given up first, while their rows are still bound to this record.
    for (ClientDataSet* d : m_details)
        if (d->Active() && d->editing())
            d->Cancel();
    fire(BeforeCancel);
    if (m_state == DataSetState::Insert) {
        const int pos = m_cur;
        emitRowRemoved(pos, true);
        m_view.erase(m_view.begin() + pos);
        m_newRow.reset();
        m_buffer.clear();
        m_state = DataSetState::Browse;
        // Back to the record that was current before the insertion, clamped to the rows that
        // remain, or -1 if there are none.
        m_cur = m_view.empty() ? -1 : std::clamp(m_restoreIndex, 0, static_cast<int>(m_view.size()) - 1);
        emitRowRemoved(pos, false);
        emitCurrent();
        // The details were showing the new record's nested stores and need those of the record
        // that is current now.
        syncDetails();
    } else {
        m_buffer.clear();
        m_editRow = nullptr;
        m_state = DataSetState::Browse;
        emitRowChanged(m_cur);
    }
    m_modified = false;
    emitState();
    fire(AfterCancel);
}

// In an insertion this only gives the new record up, without the delete events. An edit in
// progress is cancelled first, since its values would be lost in any case.
void ClientDataSet::Delete()
{
    checkBrowseForEdit();
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (m_state == DataSetState::Edit)
        Cancel();
    if (m_view.empty())
        throw Error(QStringLiteral("Datamängden %1 är tom").arg(nameOf(*this)));
    for (ClientDataSet* d : m_details)
        if (d->Active())
            d->CheckBrowseMode();
    fire(BeforeDelete);
    fire(BeforeScroll);
    const int pos = m_cur;
    Row* row = m_view[pos];
    // Details bound to this row let go of it first.
    emitRowRemoved(pos, true);
    m_view.erase(m_view.begin() + pos);
    m_cur = m_view.empty() ? -1 : std::min(pos, static_cast<int>(m_view.size()) - 1);
    emitRowRemoved(pos, false);
    // Other cursors drop their pointers while the row still exists; the steps below may free it.
    notifyOthers(&ClientDataSet::foreignRemoved, row);
    std::unique_ptr<Row> owned = m_store->takeNatural(row);
    // With logging the row is kept in the deleted list, since the provider must be told its old
    // values and the deletion can be undone. Without it the row is forgotten and freed at once.
    if (m_store->root()->logChanges) {
        m_store->deleted.push_back(std::move(owned));
        m_store->markDeleted(row);
    } else {
        m_store->forget(row);
        owned.reset();
    }
    markMasterModified();
    m_bof = m_cur <= 0;
    m_eof = m_view.empty();
    emitCurrent();
    syncDetails();
    fire(AfterDelete);
    fire(AfterScroll);
}

// ============================================================ other cursors

void ClientDataSet::notifyOthers(void (ClientDataSet::*fn)(Row*), Row* row)
{
    // Calls the given method on the other cursors of the same store. The loop uses a copy of the
    // list, because the signals sent along the way may attach or detach cursors.
    for (ClientDataSet* c : std::vector<ClientDataSet*>(m_store->cursors))
        if (c != this)
            (c->*fn)(row);
}

void ClientDataSet::foreignInserted(Row* row)
{
    if (!accepts(row))
        return;
    const int pos = insertPosition(row);
    emitRowInserted(pos, true);
    m_view.insert(m_view.begin() + pos, row);
    // Keeps the same record current: with the cursor at 3, a row inserted at 2 moves it to 4. In
    // an empty view the cursor goes from -1 to 0, the new row.
    if (m_cur >= pos || m_cur < 0)
        ++m_cur;
    if (m_cur >= static_cast<int>(m_view.size()))
        m_cur = static_cast<int>(m_view.size()) - 1;
    emitRowInserted(pos, false);
}

void ClientDataSet::foreignRemoved(Row* row)
{
    const int idx = indexOfRow(row);
    if (idx < 0)
        return;
    // The record was deleted through another cursor while it was being edited here, so there is
    // nothing left to post to and the edit is dropped.
    if (idx == m_cur && editing()) {
        m_buffer.clear();
        m_editRow = nullptr;
        m_newRow.reset();
        m_state = DataSetState::Browse;
    }
    emitRowRemoved(idx, true);
    m_view.erase(m_view.begin() + idx);
    // A row removed before the cursor shifts it down by one. If the current row itself goes, the
    // index stays and the next row becomes current, or the last one when there is no next.
    if (idx < m_cur)
        --m_cur;
    if (m_cur >= static_cast<int>(m_view.size()))
        m_cur = static_cast<int>(m_view.size()) - 1;
    emitRowRemoved(idx, false);
    if (idx == m_cur || m_cur < 0)
        syncDetails();
}

// Takes the row out and puts it in again where the filter and index now want it, which may be
// nowhere. The current record is followed by its pointer; if that was the changed row and it is
// now hidden, the cursor keeps its position within the rows that remain.
void ClientDataSet::foreignChanged(Row* row)
{
    const int idx = indexOfRow(row);
    const Row* current = (m_cur >= 0 && m_cur < static_cast<int>(m_view.size())) ? m_view[m_cur] : nullptr;
    if (idx >= 0) {
        emitRowRemoved(idx, true);
        m_view.erase(m_view.begin() + idx);
        emitRowRemoved(idx, false);
    }
    if (accepts(row)) {
        const int pos = insertPosition(row);
        emitRowInserted(pos, true);
        m_view.insert(m_view.begin() + pos, row);
        emitRowInserted(pos, false);
    }
    const int keep = indexOfRow(current);
    m_cur = keep >= 0 ? keep : (m_view.empty() ? -1 : std::min(std::max(m_cur, 0), static_cast<int>(m_view.size()) - 1));
}

// ============================================================ searching

int ClientDataSet::locateIndex(const QStringList& names, const QVariantList& values, LocateOptions options) const
{
    // Searches the view from the top and returns the first match, or -1, without moving the
    // cursor. The values sought are converted once to the fields' types before the loop, so that
    // rows are compared without conversion of the key each time.
    if (names.size() != values.size())
        throw Error(QStringLiteral("%1: %2 fält men %3 värden att söka efter").arg(nameOf(*this)).arg(names.size()).arg(values.size()));
    struct Key {
        int slot;
        FieldType type;
        QVariant value;
        bool text;
    };
    std::vector<Key> keys;
    for (int i = 0; i < names.size(); ++i) {
        Field& f = FieldByName(names[i]);
        const bool text = f.m_type == FieldType::String || f.m_type == FieldType::Memo;
        QVariant v = text ? (values[i].isNull() ? QVariant() : QVariant(values[i].toString())) : Field::convert(values[i], f.m_type, f.m_name);
        keys.push_back({f.m_slot, f.m_type, v, text});
    }
    const bool ci = options.testFlag(LocateOption::CaseInsensitive);
    const bool partial = options.testFlag(LocateOption::PartialKey);
    for (int r = 0; r < static_cast<int>(m_view.size()); ++r) {
        const QVariantList& row = m_view[r]->values;
        bool match = true;
        for (const Key& k : keys) {
            const QVariant& v = row.at(k.slot);
            if (k.text) {
                // In text fields null and the empty string are the same thing, in the row as well
                // as in the value sought. In the other types a null matches only a null, and a
                // partial search applies to text alone.
                const QString have = v.isNull() ? QString() : v.toString();
                const QString want = k.value.isNull() ? QString() : k.value.toString();
                match = partial ? startsWithSwedish(have, want, ci) : compareSwedish(have, want, ci) == 0;
            } else if (k.value.isNull() || v.isNull()) {
                match = k.value.isNull() && v.isNull();
            } else {
                match = detail::compareValues(v, k.value, k.type, false) == 0;
            }
            if (!match)
                break;
        }
        if (match)
            return r;
    }
    return -1;
}

bool ClientDataSet::Locate(const QString& keyFields, const QVariant& values, LocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    const QStringList names = splitFields(keyFields);
    // A list is taken apart only when several fields are named; with one field the value is the
    // key as it is. If the number of values then differs from the number of fields, locateIndex
    // throws.
    const QVariantList list = names.size() > 1 && values.typeId() == QMetaType::QVariantList ? values.toList() : QVariantList{values};
    const int found = locateIndex(names, list, options);
    if (found < 0)
        return false;
    moveTo(found);
    m_bof = m_eof = false;
    return true;
}

// Finds a record and reads from it without moving the cursor or ending an edit, so values still in
// the edit buffer are not seen. One result field gives its value, several give a list in the order
// named, and no match gives an invalid variant.
QVariant ClientDataSet::Lookup(const QString& keyFields, const QVariant& values, const QString& resultFields)
{
    checkActive();
    const QStringList names = splitFields(keyFields);
    const QVariantList list = names.size() > 1 && values.typeId() == QMetaType::QVariantList ? values.toList() : QVariantList{values};
    const int found = locateIndex(names, list, {});
    if (found < 0)
        return {};
    const QStringList results = splitFields(resultFields);
    if (results.size() == 1)
        return m_view[found]->values.at(FieldByName(results[0]).m_slot);
    QVariantList out;
    for (const QString& r : results)
        out << m_view[found]->values.at(FieldByName(r).m_slot);
    return out;
}

// Compares only as many keys as there are values. On an index over A and B the single value 5 thus
// equals every row where A is 5, and a binary search ends on the first of them.
int ClientDataSet::compareKey(const Row* row, const QVariantList& values) const
{
    for (int i = 0; i < values.size() && i < static_cast<int>(m_keys.size()); ++i) {
        const IndexKey& k = m_keys[i];
        int c = detail::compareValues(row->values.at(k.slot), values[i], k.type, k.caseInsensitive);
        if (c != 0)
            return k.descending ? -c : c;
    }
    return 0;
}

bool ClientDataSet::FindKey(const QVariantList& values)
{
    checkActive();
    CheckBrowseMode();
    if (m_keys.empty())
        throw Error(QStringLiteral("%1 har inget aktuellt index att söka i").arg(nameOf(*this)));
    // Values beyond the number of keys are ignored. The rest are converted to the key types, since
    // compareKey expects both sides in the same form.
    QVariantList converted;
    for (int i = 0; i < values.size() && i < static_cast<int>(m_keys.size()); ++i)
        converted << Field::convert(values[i], m_keys[i].type, QString());
    auto it = std::lower_bound(m_view.begin(), m_view.end(), converted,
                               [this](const Row* r, const QVariantList& v) { return compareKey(r, v) < 0; });
    if (it == m_view.end() || compareKey(*it, converted) != 0)
        return false;
    moveTo(static_cast<int>(it - m_view.begin()));
    m_bof = m_eof = false;
    return true;
}

void ClientDataSet::FindNearest(const QVariantList& values)
{
    checkActive();
    CheckBrowseMode();
    if (m_keys.empty())
        throw Error(QStringLiteral("%1 har inget aktuellt index att söka i").arg(nameOf(*this)));
    if (m_view.empty())
        return;
    QVariantList converted;
    for (int i = 0; i < values.size() && i < static_cast<int>(m_keys.size()); ++i)
        converted << Field::convert(values[i], m_keys[i].type, QString());
    auto it = std::lower_bound(m_view.begin(), m_view.end(), converted,
                               [this](const Row* r, const QVariantList& v) { return compareKey(r, v) < 0; });
    // The first row at or after the wanted key in index order, or the last row if there is none.
    // With the keys 10, 20 and 30, a search for 15 stops at 20 and one for 99 at 30.
    const int target = it == m_view.end() ? static_cast<int>(m_view.size()) - 1 : static_cast<int>(it - m_view.begin());
    moveTo(target);
    m_bof = m_eof = false;
}

// ============================================================ indexes and filters

void ClientDataSet::AddIndex(const QString& name, const QString& fields, IndexOptions options,
                             const QString& descFields, const QString& caseInsFields)
{
    if (name.trimmed().isEmpty())
        throw Error(QStringLiteral("Ett index måste ha ett namn"));
    // A definition with the same name is replaced, regardless of case. If it is the index in use,
    // it is set again below so that the rows take the new order.
    for (int i = 0; i < m_indexDefs.size(); ++i) {
        if (m_indexDefs[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            m_indexDefs.removeAt(i);
            break;
        }
    }
    m_indexDefs.append({name, fields, options, descFields, caseInsFields});
    if (Active() && m_indexName.compare(name, Qt::CaseInsensitive) == 0)
        SetIndexName(name);
}

void ClientDataSet::DeleteIndex(const QString& name)
{
    for (int i = 0; i < m_indexDefs.size(); ++i) {
        if (m_indexDefs[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            m_indexDefs.removeAt(i);
            if (m_indexName.compare(name, Qt::CaseInsensitive) == 0)
                SetIndexName(QString());
            return;
        }
    }
    throw Error(QStringLiteral("%1: indexet '%2' finns inte").arg(nameOf(*this), name));
}

void ClientDataSet::SetIndexName(const QString& name) { setIndex(name, QString()); }

void ClientDataSet::SetIndexFieldNames(const QString& fields) { setIndex(QString(), fields); }

// An index name and a field list exclude each other, so the callers pass one and an empty string
// for the other. On a closed dataset they are only stored and get compiled at opening. If
// compiling fails, the former index is put back before the error goes on.
void ClientDataSet::setIndex(const QString& name, const QString& fields)
{
    const QString oldName = m_indexName;
    const QString oldFields = m_indexFieldNames;
    m_indexName = name;
    m_indexFieldNames = fields;
    if (!Active())
        return;
    CheckBrowseMode();
    try {
        compileIndex();
    } catch (...) {
        m_indexName = oldName;
        m_indexFieldNames = oldFields;
        compileIndex();
        throw;
    }
    reorderKeepingCurrent();
}

// Rebuilds the view after a change of index or filter. The current record stays current wherever
// it ends up; if the filter now hides it, the first row takes its place.
void ClientDataSet::reorderKeepingCurrent()
{
    const Row* current = m_cur >= 0 && m_cur < static_cast<int>(m_view.size()) ? m_view[m_cur] : nullptr;
    emitAboutToReset();
    rebuildView(current, 0);
    emitReset();
    emitCurrent();
    syncDetails();
}

void ClientDataSet::SetFilter(const QString& text)
{
    const QString old = m_filterText;
    m_filterText = text;
    if (!Active())
        return;
    CheckBrowseMode();
    try {
        // The text is compiled even when filtering is off, so that an error in it shows at once
        // and not when the filter is turned on. On failure the old text is put back.
        compileFilter();
    } catch (...) {
        m_filterText = old;
        compileFilter();
        throw;
    }
    if (m_filtered)
        reorderKeepingCurrent();
}

void ClientDataSet::SetFiltered(bool filtered)
{
    if (m_filtered == filtered)
        return;
    m_filtered = filtered;
    if (!Active())
        return;
    CheckBrowseMode();
    reorderKeepingCurrent();
}

// The options are part of the compiled filter, so an open dataset sets its own text again to have
// it compiled anew.
void ClientDataSet::SetFilterOptions(db::FilterOptions options)
{
    m_filterOptions = options;
    if (Active())
        SetFilter(m_filterText);
}

// ============================================================ change log

int ClientDataSet::ChangeCount() const
{
    return m_store ? m_store->changeCount() : 0;
}

db::UpdateStatus ClientDataSet::UpdateStatus() const
{
    if (m_state == DataSetState::Insert)
        return db::UpdateStatus::Inserted;
    if (m_cur < 0 || m_cur >= static_cast<int>(m_view.size()))
        return db::UpdateStatus::Unmodified;
    switch (m_view[m_cur]->status) {
    case RowStatus::Modified: return db::UpdateStatus::Modified;
    case RowStatus::Inserted: return db::UpdateStatus::Inserted;
    case RowStatus::Deleted: return db::UpdateStatus::Deleted;
    case RowStatus::Unmodified: break;
    }
    return db::UpdateStatus::Unmodified;
}

// The setting is kept in the root store and thus holds for clones and details alike. A closed
// dataset answers true.
bool ClientDataSet::LogChanges() const
{
    return m_store ? m_store->root()->logChanges : true;
}

void ClientDataSet::SetLogChanges(bool log)
{
    checkActive();
    m_store->root()->logChanges = log;
}

void ClientDataSet::MergeChangeLog()
{
    checkActive();
    CheckBrowseMode();
    m_store->root()->mergeAll();
    for (ClientDataSet* c : std::vector<ClientDataSet*>(m_store->cursors))
        c->emitRowChanged(c->m_cur);
}

void ClientDataSet::CancelUpdates()
{
    checkActive();
    if (editing())
        Cancel();
    Store* root = m_store->root();
    // Suspends from the root dataset's store, so that cursors at all levels have let go of the
    // rows before cancelAll changes them.
    const auto states = suspendViews(rootDataSet()->m_store ? rootDataSet()->m_store->root() : root);
    root->cancelAll();
    resumeViews(states);
}

void ClientDataSet::RevertRecord()
{
    checkActive();
    if (editing())
        Cancel();
    if (m_cur < 0 || m_cur >= static_cast<int>(m_view.size()))
        return;
    Row* row = m_view[m_cur];
    if (!m_store->rowHasChanges(row))
        return;
    Store* store = m_store.get();
    auto states = suspendViews(rootDataSet()->m_store->root());
    // An inserted record has no earlier values to go back to. Cursors on it are told to go by
    // position, and this is done while the row can still be read, ahead of revertRow.
    if (row->status == RowStatus::Inserted)
        for (ViewState& s : states)
            if (s.rowId == row->id)
                s.rowId = 0;
    store->revertRow(row);
    resumeViews(states);
}

int ClientDataSet::ApplyUpdates(int maxErrors)
{
    // Changes in master and details go to the provider together, so a detail passes the call on to
    // its root dataset.
    if (m_master)
        return rootDataSet()->ApplyUpdates(maxErrors);
    checkActive();
    // A clone of a detail has no master to pass the call to, but its store has a parent, so it is
    // caught here.
    if (m_store->parent)
        throw Error(QStringLiteral("Ändringar i %1 sparas genom huvuddatamängden").arg(nameOf(*this)));
    CheckBrowseMode();
    if (m_store->log.empty())
        return 0;
    return applyToProvider(maxErrors);
}

// Applies without taking the written rows out of the log, so they would be sent again by the next
// apply. The flag is put back on both ways out, so that a failure does not change later calls.
int ClientDataSet::ApplyUpdatesKeepLog(int maxErrors)
{
    if (m_master)
        return rootDataSet()->ApplyUpdatesKeepLog(maxErrors);
    const bool old = m_keepLogOnApply;
    m_keepLogOnApply = true;
    try {
        const int errors = ApplyUpdates(maxErrors);
        m_keepLogOnApply = old;
        return errors;
    } catch (...) {
        m_keepLogOnApply = old;
        throw;
    }
}

namespace {

// Leads from a position in the delta back to the row, since the provider answers with indexes.
// Entry i belongs to delta.changes[i], and rows[j] of a detail to change j of that detail. Details
// without changes have no entry, so they are looked up by field name.
struct ChangeRef {
    Row* row = nullptr;
    Store* store = nullptr;
    struct DetailRef {
        QString field;
        Store* store = nullptr;
        std::vector<Row*> rows;
    };
    std::vector<DetailRef> details;
};

// Describes one logged row for the provider. An insertion carries its new values, a deletion its
// old ones and a modification all the old values but only the new ones that differ: (1, A, 5)
// changed to (1, B, 5) gives three old values and one new.
Change makeChange(Row* row, const Store& store, ChangeRef* ref)
{
    const Layout& layout = *store.layout;
    Change change;
    const int n = static_cast<int>(layout.defs.size());
    auto put = [&](QVariantMap& map, const QVariantList& values) {
        for (int i = 0; i < n; ++i)
            if (layout.defs[i].type != FieldType::DataSet)
                map.insert(layout.defs[i].name, values.at(i));
    };
    switch (row->status) {
    case RowStatus::Inserted:
        change.kind = ChangeKind::Insert;
        put(change.newValues, row->values);
        break;
    case RowStatus::Modified:
        change.kind = ChangeKind::Modify;
        put(change.oldValues, row->original);
        for (int i = 0; i < n; ++i)
            if (layout.defs[i].type != FieldType::DataSet && !sameValue(row->values.at(i), row->original.at(i)))
                change.newValues.insert(layout.defs[i].name, row->values.at(i));
        break;
    case RowStatus::Deleted:
        change.kind = ChangeKind::Delete;
        put(change.oldValues, row->originalValues());
        break;
    // The row itself is unchanged but its details are not. It is sent as a modification with no
    // new values, so that the details have a master record to belong to.
    case RowStatus::Unmodified:
        change.kind = ChangeKind::Modify;
        put(change.oldValues, row->values);
        break;
    }
    for (size_t k = 0; k < layout.nestedSlots.size() && k < row->nested.size(); ++k) {
        Store& nested = *row->nested[k];
        if (nested.log.empty())
            continue;
        DetailDelta detail;
        detail.fieldName = layout.defs[layout.nestedSlots[k]].name;
        ChangeRef::DetailRef dref{detail.fieldName, &nested, {}};
        for (Row* child : nested.log) {
            detail.changes.append(makeChange(child, nested, nullptr));
            dref.rows.push_back(child);
        }
        change.details.append(detail);
        if (ref)
            ref->details.push_back(std::move(dref));
    }
    if (ref) {
        ref->row = row;
        ref->store = const_cast<Store*>(&store);
    }
    return change;
}

// Writes values into the row by field name, ignoring case, and converts them to the field's type.
// Names that the layout lacks are skipped. The position in defs is also the slot.
void writeValues(Row* row, const Layout& layout, const QVariantMap& values)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        for (int i = 0; i < layout.defs.size(); ++i) {
            if (layout.defs[i].name.compare(it.key(), Qt::CaseInsensitive) != 0)
                continue;
            row->values[i] = Field::convert(it.value(), layout.defs[i].type, layout.defs[i].name);
            break;
        }
    }
}

QVariantMap rowMap(const QVariantList& values, const Layout& layout)
{
    QVariantMap map;
    for (int i = 0; i < layout.defs.size() && i < values.size(); ++i)
        if (layout.defs[i].type != FieldType::DataSet)
            map.insert(layout.defs[i].name, values.at(i));
    return map;
}

} // namespace

// Builds the delta and the references side by side, sends it and then works the answer into the
// store: values set by the database first, then the written rows leave the log, and last the
// refused rows go to reconcile.
int ClientDataSet::applyToProvider(int maxErrors)
{
    Provider* p = provider();
    Store* store = m_store.get();
    Delta delta;
    std::vector<ChangeRef> refs;
    refs.reserve(store->log.size());
    for (Row* row : store->log) {
        ChangeRef ref;
        delta.changes.append(makeChange(row, *store, &ref));
        refs.push_back(std::move(ref));
    }

    // Nothing in the store has been touched yet, so if the provider throws, the log and the views
    // are as they were.
    const ApplyResult result = p->applyUpdates(delta, maxErrors);

    auto findRow = [&](int changeIndex, const QString& detailField, int detailIndex, Store** inStore) -> Row* {
        if (changeIndex < 0 || changeIndex >= static_cast<int>(refs.size()))
            return nullptr;
        ChangeRef& ref = refs[changeIndex];
        if (detailField.isEmpty() || detailIndex < 0) {
            *inStore = ref.store;
            return ref.row;
        }
        for (auto& d : ref.details) {
            if (d.field.compare(detailField, Qt::CaseInsensitive) == 0 && detailIndex < static_cast<int>(d.rows.size())) {
                *inStore = d.store;
                return d.rows[detailIndex];
            }
        }
        return nullptr;
    };

    // Views let go of their row pointers: merging frees deleted rows.
    auto states = suspendViews(store);

    // Only the rows the provider wrote leave the log; refused rows and rows it never got to stay.
    std::set<std::tuple<int, QString, int>> written;
    for (const RowRef& w : result.written) {
        const bool master = w.detailField.isEmpty() || w.detailIndex < 0;
        // Master rows are entered with an empty field name and -1. Change 2 itself is (2, "", -1)
        // and the first changed row in its detail Lines is (2, "LINES", 0); upper case makes the
        // lookup below independent of how the provider spells the name.
        written.insert({w.changeIndex, master ? QString() : w.detailField.toUpper(), master ? -1 : w.detailIndex});
    }

    // When the provider has undone its work the database holds none of it, so neither the assigned
    // values nor the cleaning of the log may take effect.
    if (!result.undone) {
        // The values the database stored become the rows' values as fetched.
        for (const AssignedValues& a : result.assigned) {
            Store* s = nullptr;
            if (Row* row = findRow(a.changeIndex, a.detailField, a.detailIndex, &s)) {
                writeValues(row, *s->layout, a.values);
                // A value from the database may be one that a calculated field depends on. The
                // calculated values are shared through the store, so any one of its cursors can do
                // the work.
                if (!s->cursors.empty() && s->calculated)
                    s->cursors.front()->calculateRow(row);
            }
        }
        for (int i = 0; i < static_cast<int>(refs.size()) && !m_keepLogOnApply; ++i) {
            ChangeRef& ref = refs[i];
            // Details are finished before their master row: merging a deleted master frees it
            // along with its nested stores, and d.store points to one of those.
            for (auto& d : ref.details) {
                for (int j = 0; j < static_cast<int>(d.rows.size()); ++j)
                    if (written.count({i, d.field.toUpper(), j}))
                        d.store->mergeRowLater(d.rows[j]);
                d.store->compactLog();
            }
            if (written.count({i, QString(), -1}))
                ref.store->mergeRowLater(ref.row);
        }
        if (!m_keepLogOnApply)
            store->compactLog();
    }

    resumeViews(states);

    // Each refused row goes to the handler with the dataset in a consistent state.
    bool aborted = false;
    for (const UpdateError& e : result.errors) {
        if (aborted)
            break;
        Store* s = nullptr;
        Row* row = findRow(e.changeIndex, e.detailField, e.detailIndex, &s);
        if (!row)
            continue;
        // The kind is taken from what was sent, looked up with the indexes in the error, and not
        // from the row's present status.
        ChangeKind kind = ChangeKind::Modify;
        if (e.detailField.isEmpty() || e.detailIndex < 0)
            kind = delta.changes.value(e.changeIndex).kind;
        else
            for (const DetailDelta& d : delta.changes.value(e.changeIndex).details)
                if (d.fieldName.compare(e.detailField, Qt::CaseInsensitive) == 0 && e.detailIndex < d.changes.size())
                    kind = d.changes[e.detailIndex].kind;
        // The views are empty while the handler runs, because its answer may revert or free the
        // row. The handler gets the record through the values in ReconcileError and not through
        // the cursor.
        states = suspendViews(store);
        for (ViewState& state : states)
            if (state.rowId == row->id && row->status == RowStatus::Inserted)
                state.rowId = 0;
        // A handler may stop the apply with an exception (a refusal the user is told about):
        // the views get their rows back all the same.
        try {
            reconcile(e, row, kind, e.detailField, s, aborted);
        } catch (...) {
            resumeViews(states);
            throw;
        }
        resumeViews(states);
    }
    return result.errorCount > 0 ? result.errorCount : static_cast<int>(result.errors.size());
}

void ClientDataSet::reconcile(const UpdateError& error, Row* row, ChangeKind kind, const QString& detailField,
                              Store* store, bool& aborted)
{
    const Layout& layout = *store->layout;
    ReconcileError e;
    e.kind = kind;
    e.message = error.message;
    e.iscCode = error.iscCode;
    e.sqlCode = error.sqlCode;
    e.detailField = detailField;
    for (const FieldDef& d : layout.defs)
        if (d.type != FieldType::DataSet)
            e.fieldNames << d.name;
    // An insertion has no old values and a deletion no new ones, so those maps stay empty for the
    // handler.
    if (kind != ChangeKind::Insert)
        e.oldValues = rowMap(row->originalValues(), layout);
    if (kind != ChangeKind::Delete)
        e.newValues = rowMap(row->values, layout);
    e.currentValues = error.currentValues;

    // Without a handler the row is skipped: it keeps its change in the log and is sent again by
    // the next apply.
    ReconcileAction action = ReconcileAction::Skip;
    const ReconcileHandler& handler = OnReconcileError ? OnReconcileError : defaultReconcileHandler();
    if (handler) {
        try {
            action = handler(*this, e);
        } catch (const AbortError&) {
            // An AbortError is the handler's way to stop quietly and counts as Abort. Other
            // exceptions go on to applyToProvider, which gives the views their rows back and
            // rethrows.
            action = ReconcileAction::Abort;
        }
    }
    switch (action) {
    case ReconcileAction::Skip:
        break;
    case ReconcileAction::Abort:
        aborted = true;
        break;
    case ReconcileAction::Merge:
        // The server's row becomes the original, so that the next apply finds it.
        if (row->status != RowStatus::Inserted && !e.currentValues.isEmpty()) {
            // A row that was sent only for its details' sake has no originals of its own, so its
            // present data values serve as a base.
            if (row->original.isEmpty())
                row->original = row->values.mid(0, store->dataCount());
            Row temp;
            temp.values = row->original;
            writeValues(&temp, layout, e.currentValues);
            // Say the value was fetched as 5, set to 7 here and changed to 6 by someone else. The
            // original is now 6 while the row keeps 7, so the next apply compares with 6 and
            // writes 7.
            row->original = temp.values;
            if (row->status == RowStatus::Unmodified) {
                row->status = RowStatus::Modified;
                store->touch(row);
            }
        }
        break;
    case ReconcileAction::Correct:
        // The corrected values go into the row and the change stays in the log, to be tried again
        // by the next apply. A deleted row has no new values to correct.
        if (row->status != RowStatus::Deleted)
            writeValues(row, layout, e.corrected);
        break;
    case ReconcileAction::Cancel:
        store->revertRow(row);
        break;
    case ReconcileAction::Refresh: {
        // Read before revertRow, because an inserted row must not be touched after it has been
        // reverted.
        const bool wasInserted = row->status == RowStatus::Inserted;
        store->revertRow(row);
        if (!wasInserted) {
            if (e.currentValues.isEmpty()) {
                // Gone from the database: gone here too, without a log entry.
                if (row->inLog)
                    break;
                // The returned owner is not kept, so the row is freed here; the suspended views
                // hold no pointer to it. A row that is still in the log after the revert was left
                // alone above, since the log points to it.
                store->takeNatural(row);
            } else {
                writeValues(row, layout, e.currentValues);
            }
        }
        break;
    }
    }
}

} // namespace db
