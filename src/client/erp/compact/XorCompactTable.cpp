/*
 * Keeps the library's current record in FDataSet and the same values in FOldDataSet, the baseline
 * that RecordUpdate compares with. Set Table before calling OpenTable, which builds the fields and
 * must precede walking, finding or writing. A move or search first shifts the library's own
 * position, then GetRecord refills both copies, or both are emptied when no record was reached. On
 * writing, an empty baseline marks the record as new. New persons, invoices and ledger entries
 * then take their own writers, while other records go through create, field assignment and add or
 * update.
 */
#include "XorCompactTable.h"

#include "XorCompact.h"

#include "vbFunc.h"

#include <QDateTime>
#include <QFile>

#include <cmath>

namespace norvika::erp::compact {

using db::ClientDataSet;
using db::DataSetState;
using db::FieldType;
using shared::EmyException;

namespace {

// Rounds to two decimals, halves away from zero: 12.346 becomes 1234.6, then 1235, then 12.35.
// WriteLedger also relies on it to turn a floating-point residue such as 1e-13 into zero.
double Round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// The key fields of a sort order. Throws for a table or sort order the mirrors do not know; an
// account sort order outside the list gives none, so the count check refuses the search.
QStringList KeyFields(TXorTables table, int sortOrder)
{
    // The lambda builds the exception and leaves the throw to the caller, so the compiler can see
    // that those cases do not fall through to the next one.
    const auto unknownOrder = [] {
        return EmyException(QStringLiteral("RecordFind måste uppdateras med data sorteringsordningen!"));
    };
    // The order of the names is a contract with callers: RecordFind pairs them with the search
    // values by position. A ledger search in sort order 7, for instance, takes the PERSTYPE value
    // first and the LEDNO value second.
    switch (table) {
    case TBLXACCOUNT:
        if (sortOrder == 1)
            return {QStringLiteral("ACCCHART"), QStringLiteral("ACCNO")};
        if (sortOrder == 2)
            return {QStringLiteral("ACCCHART"), QStringLiteral("ACCGROUP"), QStringLiteral("ACCCNO")};
        if (sortOrder == 3)
            return {QStringLiteral("ACCCHART"), QStringLiteral("ACCCODE"), QStringLiteral("ACCNO")};
        return {};
    // Objects and texts are listed with a single key, so their sort order is not examined here;
    // RecordFind still passes it on to the library.
    case TBLXOBJECT:
        return {QStringLiteral("OBJNO")};
    case TBLXTEXT:
        return {QStringLiteral("TEXTNO")};
    case TBLXPERSON:
        if (sortOrder == 1)
            return {QStringLiteral("TYPE"), QStringLiteral("ID")};
        throw unknownOrder();
    case TBLXARTICLE:
        if (sortOrder == 1)
            return {QStringLiteral("ARTNO")};
        if (sortOrder == 3)
            return {QStringLiteral("ARTNAME"), QStringLiteral("ARTNO")};
        throw unknownOrder();
    case TBLXVOUCHER:
        if (sortOrder == 1)
            return {QStringLiteral("YEARNO"), QStringLiteral("VRSERIE"), QStringLiteral("VRNO"), QStringLiteral("VRTRANSNO")};
        throw unknownOrder();
    case TBLXINVOICEROW:
        if (sortOrder == 1)
            return {QStringLiteral("YEARNO"), QStringLiteral("AINVIX"), QStringLiteral("AINVNO"), QStringLiteral("AINVROW")};
        throw unknownOrder();
    case TBLXRELATION:
        if (sortOrder == 1)
            return {QStringLiteral("RELTYPEINP"), QStringLiteral("INPYEARNO"), QStringLiteral("INPPARAM1"),
                    QStringLiteral("INPPARAM2"), QStringLiteral("INPPARAM3")};
        throw unknownOrder();
    case TBLXLEDGER:
        if (sortOrder == 4)
            return {QStringLiteral("YEARNO"), QStringLiteral("PERSTYPE"), QStringLiteral("LEDTYPE"), QStringLiteral("LEDNO")};
        if (sortOrder == 5)
            return {QStringLiteral("PERSTYPE"), QStringLiteral("PERSNO"), QStringLiteral("LEDDATE"),
                    QStringLiteral("LEDTYPE"), QStringLiteral("LEDNO"), QStringLiteral("IVNO")};
        if (sortOrder == 7)
            return {QStringLiteral("PERSTYPE"), QStringLiteral("LEDNO")};
        throw unknownOrder();
    default:
        throw EmyException(QStringLiteral("RecordFind måste uppdateras med data för den sökta tabllen!"));
    }
}

// Assigns a value to a library handle by the mirror field's type.
void Assign(const TXorFunctions& F, XorHandle handle, FieldType type, const QVariant& value)
{
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        // The temporary byte array from ToAnsi lives until the end of the full expression, so the
        // pointer stays valid for the whole call.
        F.XorFieldAssignString(handle, TXorCompact::ToAnsi(value.toString()).constData());
        break;
    case FieldType::Integer:
    case FieldType::LargeInt:
        F.XorFieldAssignLong(handle, value.toInt());
        break;
    case FieldType::Float:
        F.XorFieldAssignDouble(handle, value.toDouble());
        break;
    case FieldType::Date:
    case FieldType::DateTime:
        // Only the date travels to the library, as a day number; the time of day is dropped.
        // ReadFields accordingly gives dates back with the time 00:00.
        F.XorFieldAssignDate(handle, TXorCompact::DateToDayNumber(value.toDateTime().date()));
        break;
    default:
        // The library has no Boolean assignment this binding resolves.
        break;
    }
}

// A missing field, a null and text of only spaces all count as blank, so a caller need not test
// for the field's existence first.
bool IsBlankText(const db::Field* field)
{
    return !field || field->IsNull() || field->AsString().trimmed().isEmpty();
}

} // namespace

const QString& TXorCompactTable::VoucherWarning()
{
    // Built once on first use, so the returned reference stays valid for as long as the program
    // runs normally.
    static const QString text = QStringLiteral(
        "\r\n\r\nFelet kan ha förorsakat att det finns fakturor som saknar kontering alternativt konteringar som saknar "
        "faktura i reskontran i Visma Compact.\r\n\r\nKONTROLLERA I VISMA COMPACT!!!");
    return text;
}

// All four datasets exist from construction on, which lets the accessors dereference them without
// a test. They have no fields until OpenTable, and CheckTable turns away calls made before that.
TXorCompactTable::TXorCompactTable(TXorCompact& Owner)
    : FXorCompact(Owner)
    , FDataSet(std::make_unique<ClientDataSet>())
    , FOldDataSet(std::make_unique<ClientDataSet>())
    , FNestedDataSet(std::make_unique<ClientDataSet>())
    , FOldNestedDataSet(std::make_unique<ClientDataSet>())
{
}

TXorCompactTable::~TXorCompactTable()
{
    // The detail goes before its master.
    FNestedDataSet.reset();
    FOldNestedDataSet.reset();
}

void TXorCompactTable::CheckResult(std::int32_t Result)
{
    // A negative result is reported as a database that is not open, and 4 as a key that already
    // exists. Other values pass silently, so a caller that gives further codes a meaning must test
    // them itself.
    if (Result < 0)
        throw EmyException(QStringLiteral("Från Xor. System fel - databasen inte öppen!"));
    if (Result == 4)
        throw EmyException(QStringLiteral("Från Xor. Värdet i nyckelfältet finns redan!"));
}

void TXorCompactTable::CheckTable() const
{
    if (!FDataSet->Active() || FDataSet->FieldCount() == 0)
        throw EmyException(QStringLiteral("Från Xor. Tabellen inte öppen!"));
}

// Asks the library for the field names by index, then for a handle by name, and derives the mirror
// type from the handle's type letter. Handles grows by one entry per definition, so with an empty
// vector passed in, entry i belongs to field i. ReadFields depends on that pairing.
QList<db::FieldDef> TXorCompactTable::FieldDefsOf(TXorTables Source, std::vector<XorHandle>& Handles)
{
    const TXorFunctions& F = FXorCompact.F;
    const std::int32_t count = F.XorTableFieldCount(Source);
    if (count < 0)
        CheckResult(count);
    QList<db::FieldDef> defs;
    for (std::int32_t i = 0; i < count; ++i) {
        // The library is told 31 while the buffer holds 32 zeroed bytes, which leaves a
        // terminating zero behind a name of full length.
        char buffer[32] = {};
        CheckResult(F.XorFieldName(Source, i, buffer, 31));
        const QByteArray name(buffer);
        XorHandle handle = F.XorRecordField(Source, name.constData());
        db::FieldDef def;
        def.name = QString::fromLatin1(name);
        // A null handle yields 0 and so ends in the default branch as Unknown, without asking the
        // library for a type.
        switch (handle ? char(F.XorFieldType(handle)) : 0) {
        case 'B': def.type = FieldType::Float; break;
        case 'C':
            def.type = FieldType::String;
            // The size is kept at 1 or more, so a reported length of 0 still gives a string field
            // that can hold something.
            def.size = std::max(1, int(F.XorFieldLength(handle)));
            break;
        case 'D': def.type = FieldType::DateTime; break;
        case 'I': def.type = FieldType::Integer; break;
        case 'L': def.type = FieldType::Boolean; break;
        default: def.type = FieldType::Unknown; break;
        }
        defs.append(def);
        // Null handles are stored too. Leaving one out would shift the later handles against their
        // fields; ReadFields skips the null entry instead.
        Handles.push_back(handle);
    }
    return defs;
}

void TXorCompactTable::OpenTable()
{
    // The detail dataset is closed before the master whose field it hangs on. Clearing the lists
    // as well makes it possible to call OpenTable again after Table has been changed.
    FNestedDataSet->Close();
    FOldNestedDataSet->Close();
    FDataSet->Close();
    FOldDataSet->Close();
    FFieldList.clear();
    FNestedFieldList.clear();
    FFieldToSkip.clear();
    FNestedName.clear();

    QList<db::FieldDef> defs = FieldDefsOf(Table, FFieldList);
    // Copied before the nested field is appended, so the old copy holds plain fields only. Its
    // rows are kept apart in FOldNestedDataSet.
    QList<db::FieldDef> oldDefs = defs;
    QList<db::FieldDef> childDefs;
    if (Table == TBLXINVOICE) {
        // The library hands out the invoice number. WriteInvoice puts it in the mirror, where it
        // would look like a changed field, and this entry keeps WriteFields from assigning it.
        FFieldToSkip << QStringLiteral("INVNO");
        FNestedName = QStringLiteral("cdsInvoiceRows");
        FNestedTable = TBLXINVOICEROW;
    } else if (Table == TBLXLEDGER) {
        FNestedName = QStringLiteral("cdsVoucherRows");
        FNestedTable = TBLXVOUCHER;
    }
    if (!FNestedName.isEmpty()) {
        childDefs = FieldDefsOf(FNestedTable, FNestedFieldList);
        db::FieldDef nested;
        nested.name = FNestedName;
        nested.type = FieldType::DataSet;
        nested.nested = std::make_shared<db::DataPacket>();
        nested.nested->fields = childDefs;
        // The nested field must come last. It has no handle in FFieldList, and ReadFields stops at
        // the end of that list, so the plain fields before it keep their matching positions.
        defs.append(nested);
    }
    FDataSet->FieldDefs() = defs;
    FDataSet->CreateDataSet();
    FOldDataSet->FieldDefs() = oldDefs;
    FOldDataSet->CreateDataSet();
    if (!FNestedName.isEmpty()) {
        // The child rows live inside the master's field, so the master has to be created before
        // the child can be attached and opened. The old child dataset has no such link and is
        // created on its own.
        FNestedDataSet->SetDataSetField(&FDataSet->FieldByName(FNestedName));
        FNestedDataSet->Open();
        FOldNestedDataSet->FieldDefs() = childDefs;
        FOldNestedDataSet->CreateDataSet();
    }
}

// Cancel comes first so that an unfinished edit is dropped rather than left pending on a record
// that is going away. Both copies are emptied together: a baseline left behind would make the next
// RecordUpdate take a newly appended record for an existing one.
void TXorCompactTable::EmptyMirror()
{
    FDataSet->Cancel();
    FDataSet->EmptyDataSet();
    FOldDataSet->EmptyDataSet();
    if (FOldNestedDataSet->Active())
        FOldNestedDataSet->EmptyDataSet();
}

// Common ending of the four moves. A negative code means there is no record to show and empties
// the mirror; zero or above loads the library's current record. The code is handed back unchanged.
int TXorCompactTable::Moved(int Code)
{
    if (Code < 0)
        EmptyMirror();
    else
        GetRecord();
    return Code;
}

int TXorCompactTable::RecordFirst()
{
    CheckTable();
    const int code = FXorCompact.F.XorRecordFirst(Table, SortOrder);
    // The flags come from the library's code and not from the mirror, whose datasets hold at most
    // the one record loaded here.
    Bof = code == xorBeforeStart;
    Eof = code == xorPastEnd;
    return Moved(code);
}

int TXorCompactTable::RecordLast()
{
    CheckTable();
    const int code = FXorCompact.F.XorRecordLast(Table, SortOrder);
    Bof = code == xorBeforeStart;
    Eof = code == xorPastEnd;
    return Moved(code);
}

// Passes no sort order, unlike RecordFirst and RecordLast, so changing SortOrder between two steps
// has no effect on this call.
int TXorCompactTable::RecordNext()
{
    CheckTable();
    const int code = FXorCompact.F.XorRecordNext(Table);
    Bof = false;
    // A code of -2 also ends a forward loop. Without it, a loop that tests only Eof would go on
    // after a step that reached no record.
    Eof = code == xorPastEnd || code == -2;
    return Moved(code);
}

int TXorCompactTable::RecordPrev()
{
    CheckTable();
    const int code = FXorCompact.F.XorRecordPrev(Table);
    // For a backward step -2 raises both flags, so a loop testing either one stops.
    Bof = code == xorBeforeStart || code == -2;
    Eof = code == xorPastEnd || code == -2;
    return Moved(code);
}

// Copies values by position, so Handles must follow the field order of Target, which must already
// be in an editable state. The shorter of the two lengths sets the limit, which leaves a trailing
// nested field untouched.
void TXorCompactTable::ReadFields(ClientDataSet& Target, const std::vector<XorHandle>& Handles)
{
    const TXorFunctions& F = FXorCompact.F;
    for (int i = 0; i < Target.FieldCount() && size_t(i) < Handles.size(); ++i) {
        db::Field& field = Target.Fields(i);
        XorHandle handle = Handles[size_t(i)];
        // A field without a handle keeps the null it got from Append, and WriteFields later passes
        // over null fields.
        if (!handle)
            continue;
        switch (field.DataType()) {
        case FieldType::String: {
            // The text of a field never exceeds its size.
            std::vector<char> buffer(size_t(field.Size()) + 1, 0);
            // For a field of size 10 the buffer is 11 bytes, and the library is told the full 11.
            // The last byte is then set to zero so that the conversion finds an end even if the
            // library filled them all.
            F.XorFieldValueString(handle, buffer.data(), std::int32_t(buffer.size()));
            buffer.back() = 0;
            field.SetAsString(TXorCompact::FromAnsi(buffer.data()));
            break;
        }
        case FieldType::Integer: field.SetAsInteger(F.XorFieldValueLong(handle)); break;
        case FieldType::Boolean: field.SetAsBoolean(F.XorFieldValueBool(handle) != 0); break;
        case FieldType::Float: field.SetAsFloat(F.XorFieldValueDouble(handle)); break;
        case FieldType::DateTime:
            field.SetAsDateTime(QDateTime(
                TXorCompact::DayNumberToDate(std::uint16_t(F.XorFieldValueDate(handle))), QTime(0, 0)));
            break;
        default: break;
        }
    }
}

// Discards whatever the mirror held, including unsaved edits, and loads the current record of
// Table as the single row. The child rows are not read from the library here.
void TXorCompactTable::GetRecord()
{
    FDataSet->Cancel();
    FDataSet->EmptyDataSet();
    FOldDataSet->EmptyDataSet();
    if (FOldNestedDataSet->Active())
        FOldNestedDataSet->EmptyDataSet();
    FDataSet->Append();
    ReadFields(*FDataSet, FFieldList);
    FDataSet->Post();
    FOldDataSet->Append();
    // Runs over the old copy's fields and looks each up by name in the mirror, since the mirror
    // may have the extra nested field. Identical values in both copies are what make an unedited
    // record count as unchanged.
    for (int i = 0; i < FOldDataSet->FieldCount(); ++i)
        FOldDataSet->Fields(i).SetValue(FDataSet->FieldByName(FOldDataSet->Fields(i).FieldName()).Value());
    FOldDataSet->Post();
}

bool TXorCompactTable::RecordFind(const QVariant& FieldValues)
{
    return RecordFind(FieldValues, Table, SortOrder, *FDataSet);
}

bool TXorCompactTable::RecordFind(const QVariant& FieldValues, TXorTables locTable, int locSortOrder,
                                  ClientDataSet& locDataSet)
{
    // Tests this object's own mirror, so OpenTable must have been called even when the search goes
    // into another dataset.
    CheckTable();
    const TXorFunctions& F = FXorCompact.F;
    const QStringList keys = KeyFields(locTable, locSortOrder);
    // A single value is wrapped in a list of one, so RecordFind("100") suits a one-field key such
    // as OBJNO. A sort order with two keys needs a list of two.
    const QVariantList values = FieldValues.typeId() == QMetaType::QVariantList ? FieldValues.toList()
                                                                                : QVariantList{FieldValues};
    if (values.size() != keys.size())
        throw EmyException(QStringLiteral("Från Xor. Antalet värden att söka efter stämmer inte med sorteringsordning"));
    XorHandle key = F.XorRecordKey(locTable, locSortOrder);
    for (int i = 0; i < keys.size(); ++i) {
        // The dataset supplies the type by which the key value is assigned, so locDataSet must
        // contain every key field of the sort order, even those the caller has no use for.
        const db::Field* field = locDataSet.FindField(keys[i]);
        if (!field)
            throw EmyException(QStringLiteral("Från Visma Compact. Felaktigt fält angivet för tabellen!"));
        XorHandle handle = F.XorKeyField(key, keys[i].toLatin1().constData());
        if (!handle)
            throw shared::Exception(QStringLiteral("Från Visma Compact. Felaktigt fält i söknyckel ") + keys[i]);
        Assign(F, handle, field->DataType(), values[i]);
    }
    const bool found = F.XorRecordFind(key) != 0;
    // The comparison is by address. The mirror reloads through GetRecord, which reads Table and
    // also renews the baseline, so pass the mirror only together with this object's own table.
    if (&locDataSet == FDataSet.get()) {
        if (found)
            GetRecord();
        else
            EmptyMirror();
    } else {
        // A foreign dataset is emptied before the result is looked at, so a failed search leaves
        // no earlier row behind to be mistaken for a hit.
        locDataSet.Cancel();
        locDataSet.EmptyDataSet();
        if (found) {
            std::vector<XorHandle> handles;
            // FFieldList belongs to Table, so handles for the other dataset are looked up afresh,
            // by name and in its own field order. A name the library does not know can give a null
            // handle, which ReadFields skips.
            for (int i = 0; i < locDataSet.FieldCount(); ++i)
                handles.push_back(F.XorRecordField(locTable, locDataSet.Fields(i).FieldName().toLatin1().constData()));
            locDataSet.Append();
            ReadFields(locDataSet, handles);
            locDataSet.Post();
        }
    }
    // One row is present exactly when the search hit, so the row count serves as the answer.
    return !locDataSet.IsEmpty();
}

// Assigns the filled fields of Source to the library's current record of Target; storing it is
// left to the caller's add or update. Old must already stand on the matching row, because its
// current values are the ones compared.
void TXorCompactTable::WriteFields(TXorTables Target, ClientDataSet& Source, ClientDataSet* Old, bool IsNew)
{
    const TXorFunctions& F = FXorCompact.F;
    const bool hasOld = Old && !Old->IsEmpty();
    for (int i = 0; i < Source.FieldCount(); ++i) {
        const db::Field& field = Source.Fields(i);
        // Null means there is nothing to assign, and the library keeps its own value. WriteLedger
        // uses this by clearing fields that are not to be passed on. Nested rows have no single
        // value and are written by RecordUpdate.
        if (field.DataType() == FieldType::DataSet || field.IsNull()
            || FFieldToSkip.contains(field.FieldName(), Qt::CaseInsensitive))
            continue;
        if (!IsNew && hasOld) {
            const db::Field* old = Old->FindField(field.FieldName());
            if (old && old->Value() == field.Value())
                continue;
        }
        XorHandle handle = F.XorRecordField(Target, field.FieldName().toLatin1().constData());
        if (handle)
            Assign(F, handle, field.DataType(), field.Value());
    }
}

// Sends the record down one of several routes. A person is finished after AddPerson. Invoices and
// ledger entries are first created by their writers and then treated as existing records, so the
// remaining fields can follow as an update. Other new records are created, filled and added.
void TXorCompactTable::RecordUpdate()
{
    CheckTable();
    // Posting first lets the writers see the final values, and it brings the dataset back to
    // Browse, the state WriteLedger tests before it clears its input fields.
    if (FDataSet->State() == DataSetState::Edit || FDataSet->State() == DataSetState::Insert)
        FDataSet->Post();
    const TXorFunctions& F = FXorCompact.F;
    // The baseline alone decides this. After a search without a hit it is empty, so a record then
    // appended to the mirror is added; after a successful read it holds a row, and the record is
    // updated.
    bool isNew = FOldDataSet->IsEmpty();
    bool finalWrite = true;
    int invoiceYear = 0;

    if (isNew && Table == TBLXPERSON) {
        AddPerson();
    } else {
        if (isNew && Table == TBLXINVOICE) {
            invoiceYear = WriteInvoice();
            // The library has already stored the invoice. Leaving the flag set would lead to
            // XorRecordAdd below and a second record.
            isNew = false;
        } else if (isNew && Table == TBLXLEDGER) {
            WriteLedger();
            isNew = false;
            // A ledger entry in SEK is complete as the writer stored it.
            finalWrite = !IsBlankText(FDataSet->FindField(QStringLiteral("CURRENCY")));
        } else if (isNew) {
            // Must come before WriteFields, which assigns into the library's current record;
            // XorRecordAdd stores the result afterwards.
            F.XorRecordCreate(Table);
        }
        if (finalWrite) {
            WriteFields(Table, *FDataSet, FOldDataSet.get(), isNew);
            if (Table == TBLXINVOICE && FNestedDataSet->Active()) {
                // One key serves all rows: year, kind and invoice number stay fixed, and only
                // AINVROW changes inside the loop.
                XorHandle key = F.XorRecordKey(TBLXINVOICEROW, 1);
                F.XorFieldAssignLong(F.XorKeyField(key, "YEARNO"), invoiceYear);
                // Orders give 0, invoices 1 and anything else 2. WriteInvoice opens the invoice
                // with the same mapping, and the two must agree or the rows just created will not
                // be found.
                const int kind = InvoiceType == itOrder ? 0 : InvoiceType == itInvoice ? 1 : 2;
                F.XorFieldAssignLong(F.XorKeyField(key, "AINVIX"), kind);
                F.XorFieldAssignLong(F.XorKeyField(key, "AINVNO"), FDataSet->FieldByName(QStringLiteral("INVNO")).AsInteger());
                for (FNestedDataSet->First(); !FNestedDataSet->Eof(); FNestedDataSet->Next()) {
                    const int row = FNestedDataSet->FieldByName(QStringLiteral("AINVROW")).AsInteger();
                    F.XorFieldAssignLong(F.XorKeyField(key, "AINVROW"), row);
                    // The search does more than check that the row exists: it makes the row
                    // current, and both WriteFields and XorRecordUpdate act on the current row.
                    if (F.XorRecordFind(key) == 0)
                        throw EmyException(QStringLiteral("Kan inte läsa faktura rader i Xor som precis borde har skapats"));
                    // Locate also positions the old child dataset. WriteInvoice stored only the
                    // row number there, so the number counts as unchanged while the other filled
                    // fields are sent.
                    const bool hasOld = FOldNestedDataSet->Locate(QStringLiteral("AINVROW"), row);
                    WriteFields(TBLXINVOICEROW, *FNestedDataSet, hasOld ? FOldNestedDataSet.get() : nullptr, !hasOld);
                    F.XorRecordUpdate(TBLXINVOICEROW);
                }
            }
            if (isNew)
                F.XorRecordAdd(Table);
            else
                F.XorRecordUpdate(Table);
        }
    }

    // What was written is now the record as read: writing the mirror again changes it, never
    // adds it a second time.
    FOldDataSet->EmptyDataSet();
    FOldDataSet->Append();
    for (int i = 0; i < FOldDataSet->FieldCount(); ++i)
        FOldDataSet->Fields(i).SetValue(FDataSet->FieldByName(FOldDataSet->Fields(i).FieldName()).Value());
    FOldDataSet->Post();
}

// Passes a fixed set of fields to the library's person writer. RecordUpdate does not run
// WriteFields afterwards, so a new person gets just these values, and fields absent from the
// mirror go as empty text.
void TXorCompactTable::AddPerson()
{
    if (PersonType == ptUnkown)
        throw EmyException(QStringLiteral("Från Xor. Typ av person inte angiven (PersonType)"));
    const auto text = [this](const char* name) {
        const db::Field* field = FDataSet->FindField(QString::fromLatin1(name));
        return TXorCompact::ToAnsi(field ? field->AsString() : QString());
    };
    // The texts are named locals so that the pointers taken from them stay valid throughout the
    // call.
    const QByteArray id = text("id"), pname = text("pname"), group = text("group"), adr1 = text("adr1"),
                     adr2 = text("adr2"), adr3 = text("adr3"), adr4 = text("adr4"), phone = text("phone1"),
                     fax = text("fax"), ref = text("ref");
    const db::Field* credit = FDataSet->FindField(QStringLiteral("credit"));
    // Customers are passed as 1 and suppliers as 2; the unset type has been refused above. A null
    // or missing credit value goes as -1.
    const int code = FXorCompact.F.XorPersonAdd(PersonType == ptCustomer ? 1 : 2, id.constData(), pname.constData(),
                                                group.constData(), adr1.constData(), adr2.constData(), adr3.constData(),
                                                adr4.constData(), phone.constData(), fax.constData(), ref.constData(),
                                                credit && !credit->IsNull() ? credit->AsInteger() : -1, -1, -1);
    if (code == -2)
        throw EmyException(QStringLiteral("Från Xor. Kund-/leverantörsnummer är för långt"));
    if (code == -1)
        throw EmyException(QStringLiteral("Från Xor. Finns redan kund/leverantör med angivet nummer"));
}

// Creates the invoice in three steps that must keep their order: open, add the rows, close.
// Returns the year that the open call gave, which RecordUpdate needs to find the rows again. The
// type is checked before anything is changed.
int TXorCompactTable::WriteInvoice()
{
    if (InvoiceType == itUnkown)
        throw EmyException(QStringLiteral("Från Visma Compact. Fakturatyp inte angiven (InvoiceType)"));
    FOldDataSet->EmptyDataSet();
    FOldDataSet->Append();
    FOldDataSet->Post();
    const TXorFunctions& F = FXorCompact.F;
    const QByteArray person = TXorCompact::ToAnsi(FDataSet->FieldByName(QStringLiteral("persno")).AsString());
    const QDate date = FDataSet->FieldByName(QStringLiteral("INVDATE")).AsDateTime().date();
    const int kind = InvoiceType == itOrder ? 0 : InvoiceType == itInvoice ? 1 : 2;
    const int year = F.XorInvoiceOpen(person.constData(), kind, 0, date.year(), date.month(), date.day(), 0, 0, 0, 0);
    // The result is an error code when it is -1 to -4 and otherwise the accounting year used for
    // the row key.
    switch (year) {
    case -1: throw EmyException(QStringLiteral("Från Visma Compact. Databasen är inte öppen!"));
    case -2: throw EmyException(QStringLiteral("Från Visma Compact. Inget räkenskapsår för detta datum"));
    case -3: throw EmyException(QStringLiteral("Från Visma Compact. Räkenskapsåret är stängt eller avslutat för detta datum"));
    case -4: throw EmyException(QStringLiteral("Från Visma Compact. Kunden kunde inte hittas!"));
    default: break;
    }
    const auto text = [](const ClientDataSet& ds, const char* name) {
        return TXorCompact::ToAnsi(ds.FieldByName(QString::fromLatin1(name)).AsString());
    };
    for (FNestedDataSet->First(); !FNestedDataSet->Eof(); FNestedDataSet->Next()) {
        const ClientDataSet& r = *FNestedDataSet;
        const QByteArray art = text(r, "artno"), name = text(r, "rowname"), acc = text(r, "accno"),
                         o1 = text(r, "objno1"), o2 = text(r, "objno2"), unit = text(r, "unit");
        const int row = F.XorInvoiceAddRow(art.constData(), name.constData(), acc.constData(), o1.constData(),
                                           o2.constData(), unit.constData(),
                                           r.FieldByName(QStringLiteral("artnumber")).AsFloat(),
                                           r.FieldByName(QStringLiteral("artprice")).AsFloat(),
                                           r.FieldByName(QStringLiteral("discount")).AsFloat());
        switch (row) {
        case -1: throw EmyException(QStringLiteral("Från Xor. Databasen är inte öppen!"));
        case -2: throw EmyException(QStringLiteral("Från Xor. InvoiceOpen har inte anropats"));
        case -3: throw EmyException(QStringLiteral("Från Xor. Kontot saknas i databasen"));
        case -4: throw EmyException(QStringLiteral("Från Xor. Objekt1 saknas eller har fel typ"));
        case -5: throw EmyException(QStringLiteral("Från Xor. Objekt2 saknas eller har fel typ"));
        case -6: throw EmyException(QStringLiteral("Från Xor. Angiven artikel kan inte hittas"));
        default: break;
        }
        FNestedDataSet->Edit();
        // The library numbers the rows. The number is stored in the mirror and in the old child
        // dataset so that RecordUpdate can pair the two and find the row in the library.
        FNestedDataSet->FieldByName(QStringLiteral("ainvrow")).SetAsInteger(row);
        FNestedDataSet->Post();
        FOldNestedDataSet->Append();
        FOldNestedDataSet->FieldByName(QStringLiteral("ainvrow")).SetAsInteger(row);
        FOldNestedDataSet->Post();
    }
    const int number = F.XorInvoiceClose();
    switch (number) {
    case -1: throw EmyException(QStringLiteral("Från Xor. Databasen är inte öppen!"));
    case -2: throw EmyException(QStringLiteral("Från Xor. InvoiceOpen har inte anropats"));
    case -3: throw EmyException(QStringLiteral("Från Xor. Fakturan kunde inte sparas"));
    default: break;
    }
    FDataSet->Edit();
    // The number exists only after closing. It has to be in the mirror before RecordUpdate builds
    // the row key from INVNO.
    FDataSet->FieldByName(QStringLiteral("invno")).SetAsInteger(number);
    FDataSet->Post();
    return year;
}

// Stores a supplier invoice as a ledger entry with a voucher. The input is copied to locals first,
// because some of those fields are cleared or reused for results further down. Which of two call
// sequences runs depends on whether the binding reports AddSupplierInvoiceExists.
void TXorCompactTable::WriteLedger()
{
    const TXorFunctions& F = FXorCompact.F;
    ClientDataSet& ds = *FDataSet;
    const QByteArray persno = TXorCompact::ToAnsi(ds.FieldByName(QStringLiteral("persno")).AsString());
    const QByteArray ivno = TXorCompact::ToAnsi(ds.FieldByName(QStringLiteral("ivno")).AsString());
    const QDate date = ds.FieldByName(QStringLiteral("leddate")).AsDateTime().date();
    const double amount = ds.FieldByName(QStringLiteral("amount")).AsFloat();
    const double vat = ds.FieldByName(QStringLiteral("vat")).AsFloat();
    // On input vno carries the supplier's own account.
    const int supplierAccount = ds.FieldByName(QStringLiteral("vno")).AsInteger();
    const QString reference = ds.FieldByName(QStringLiteral("reference")).AsString();

    if (ds.State() == DataSetState::Browse) {
        ds.Edit();
        // Clearing the currency tells RecordUpdate that no final write is needed. For other
        // currencies CURRENCY and RATE stay and are written afterwards.
        if (ds.FieldByName(QStringLiteral("CURRENCY")).AsString().compare(QLatin1String("SEK"), Qt::CaseInsensitive) == 0) {
            ds.FieldByName(QStringLiteral("CURRENCY")).Clear();
            ds.FieldByName(QStringLiteral("RATE")).Clear();
        }
        // The account number must not remain in vno, since the second sequence puts the voucher
        // number there and a final write would otherwise send the account.
        ds.FieldByName(QStringLiteral("vno")).Clear();
        ds.Post();
    }
    FOldDataSet->EmptyDataSet();
    FOldDataSet->Append();
    FOldDataSet->Post();

    // A vno of 2441 is used as the account itself, while 0 or 999 falls below the limit and the
    // standard account for 28 is taken.
    const QString debtAccount = supplierAccount >= 1000 ? QString::number(supplierAccount)
                                                         : FXorCompact.GetStandardAccount(28);
    const bool pathA = FXorCompact.AddSupplierInvoiceExists();
    const QString& T = VoucherWarning();

    // These messages carry the warning because in the second sequence the ledger entry is already
    // stored when the voucher fails.
    const auto voucherOpen = [&] {
        switch (F.XorVoucherOpen(3, date.year(), date.month(), date.day())) {
        case -1: throw EmyException(QStringLiteral("Från Visma Compact. Databasen är inte öppen!") + T);
        case -2: throw EmyException(QStringLiteral("Från Visma Compact. Inget räkenskapsår för detta datum!") + T);
        case -3:
            throw EmyException(
                QStringLiteral("Från Visma Compact. Räkenskapsåret är stängt eller avslutat för detta datum!") + T);
        case -4: throw EmyException(QStringLiteral("Från Visma Compact. Ogiltig verifikatserie!") + T);
        default: break;
        }
    };
    const auto ledgerCode = [](int code) {
        switch (code) {
        case -1: throw EmyException(QStringLiteral("Från Visma Compact. Databasen är inte öppen!"));
        case -2: throw EmyException(QStringLiteral("Från Visma Compact. Inget räkenskapsår för detta datum!"));
        case -3: throw EmyException(QStringLiteral("Från Visma Compact. Räkenskapsåret är stängt eller avslutat för detta datum!"));
        case -4: throw EmyException(QStringLiteral("Från Visma Compact. Ogiltig reskontratyp!"));
        case -5: throw EmyException(QStringLiteral("Från Visma Compact. Leverantören kunde inte hittas!"));
        case -6: throw EmyException(QStringLiteral("Från Visma Compact. Posten kunde inte sparas!"));
        case -7: throw EmyException(QStringLiteral("Från Visma Compact. Kunde inte kopiera kopplat dokument!"));
        case -10: throw EmyException(QStringLiteral("Från Visma Compact. Kunde inte spara kopplat verifikat!"));
        case -13: throw EmyException(QStringLiteral("Från Visma Compact. Kopplat verifikat balanserar inte!"));
        default: break;
        }
    };
    // Declared outside addRows so that the text outlives it; the first sequence passes its pointer
    // to the ledger call.
    QByteArray lastAccount;
    // Adds the voucher rows so that they sum to zero. With amount 1250, vat 250 and one row of
    // 999.50, the sum is -1250 + 250 + 999.50 = -0.50, and a final row of 0.50 on the standard
    // account for 23 balances it.
    const auto addRows = [&](const QString& rowText) {
        double sum = 0;
        const auto add = [&](const QString& account, const QString& obj1, const QString& obj2, double value) {
            // Each text its own null-terminated copy.
            const QByteArray a = TXorCompact::ToAnsi(account), t = TXorCompact::ToAnsi(rowText),
                             o1 = TXorCompact::ToAnsi(obj1), o2 = TXorCompact::ToAnsi(obj2);
            switch (F.XorVoucherAddRow(a.constData(), t.constData(), o1.constData(), o2.constData(), value)) {
            case -1: throw EmyException(QStringLiteral("Från Visma Compact. Databasen är inte öppen!") + T);
            case -2: throw EmyException(QStringLiteral("Från Visma Compact. VoucherOpen har inte anropats!") + T);
            case -3: throw EmyException(QStringLiteral("Från Visma Compact. Objekt1 saknas eller har fel typ!") + T);
            case -4: throw EmyException(QStringLiteral("Från Visma Compact. Objekt2 saknas eller har fel typ!") + T);
            default: break;
            }
            sum += value;
            lastAccount = a;
        };
        add(debtAccount, {}, {}, -amount);
        if (vat != 0)
            add(FXorCompact.GetStandardAccount(10), {}, {}, vat);
        ClientDataSet& rows = *FNestedDataSet;
        for (rows.First(); !rows.Eof(); rows.Next())
            add(rows.FieldByName(QStringLiteral("accno")).AsString(), rows.FieldByName(QStringLiteral("objno1")).AsString(),
                rows.FieldByName(QStringLiteral("objno2")).AsString(),
                Round2(rows.FieldByName(QStringLiteral("vramount")).AsFloat()));
        // Rounding before the test keeps floating-point noise from producing a balancing row of
        // practically nothing.
        const double rest = Round2(sum);
        if (rest != 0)
            add(FXorCompact.GetStandardAccount(23), {}, {}, -rest);
    };

    if (pathA) {
        if (!Document.trimmed().isEmpty())
            F.XorDocumentAddSupplierInvoice(QFile::encodeName(Document).constData());
        // Here the voucher is opened and filled before the ledger entry is made, and the ledger
        // call receives the account of the last row added. That is the balancing row's account
        // when there was one.
        voucherOpen();
        addRows(reference);
        const int number = F.XorLedgerAddSupplierInvoice(persno.constData(), ivno.constData(), date.year(), date.month(),
                                                         date.day(), amount, vat, 0, 2, lastAccount.constData());
        ledgerCode(number);
        ds.Edit();
        ds.FieldByName(QStringLiteral("ledNo")).SetAsInteger(number);
        ds.Post();
    } else {
        // Here the ledger entry comes first, because its number goes into the voucher text: number
        // 57 and reference A12 give "FA57/A12".
        const int number = F.XorLedgerAddSupplierInvoice(persno.constData(), ivno.constData(), date.year(), date.month(),
                                                         date.day(), amount, vat, 0, 0, nullptr);
        if (number >= -6)
            ledgerCode(number);
        voucherOpen();
        addRows(QStringLiteral("FA%1/%2").arg(number).arg(reference));
        const int voucher = F.XorVoucherClose();
        switch (voucher) {
        case -1: throw EmyException(QStringLiteral("Från Visma Compact. Databasen är inte öppen!") + T);
        case -2: throw EmyException(QStringLiteral("Från Visma Compact. VoucherOpen har inte anropats!") + T);
        case -3: throw EmyException(QStringLiteral("Från Visma Compact. Verifikatet balanserar inte!") + T);
        case -4: throw EmyException(QStringLiteral("Från Visma Compact. Verifikatet kan inte sparas!") + T);
        default: break;
        }
        ds.Edit();
        // From here vno means the voucher number instead of the supplier's account. These values
        // also reach the library when RecordUpdate makes its final write for a foreign currency.
        ds.FieldByName(QStringLiteral("vno")).SetAsInteger(voucher);
        ds.FieldByName(QStringLiteral("vrserie")).SetAsInteger(3);
        ds.FieldByName(QStringLiteral("trans")).SetAsInteger(1);
        ds.FieldByName(QStringLiteral("ledNo")).SetAsInteger(number);
        ds.Post();
    }
}

} // namespace norvika::erp::compact
