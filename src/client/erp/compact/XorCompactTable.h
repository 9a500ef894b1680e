#pragma once

// One table of Visma Compact's programming interface mirrored into client datasets: the library's
// current record of the table is copied into a one-row dataset together with an untouched copy,
// the records are walked or found by key, and a changed or new record is written back through the
// library. Persons, customer invoices and supplier invoices (ledger entries with their voucher)
// are written through the library's own writers instead.
//
// A mirror belongs to the binding's Tables() and lives until the binding's next Close.

#include "XorApi.h"

#include "db/ClientDataSet.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>


namespace norvika::erp::compact {

class TXorCompact;

enum TPersType { ptUnkown, ptCustomer, ptSupplier };
enum TInvoiceType { itUnkown, itOrder, itInvoice, itPurchase };

class TXorCompactTable {
public:
    explicit TXorCompactTable(TXorCompact& Owner);
    ~TXorCompactTable();
    TXorCompactTable(const TXorCompactTable&) = delete;
    TXorCompactTable& operator=(const TXorCompactTable&) = delete;

    // ---- published
    TXorTables Table = TBLXCLIENT;
    int SortOrder = 1;
    TPersType PersonType = ptUnkown;
    TInvoiceType InvoiceType = itUnkown;
    QString Document;                   // a file to attach to a new supplier-invoice ledger entry
    db::ClientDataSet& DataSet() const { return *FDataSet; }
    db::ClientDataSet& ChildDataSet() const { return *FNestedDataSet; }
    db::ClientDataSet& OldDataSet() const { return *FOldDataSet; }

    bool Eof = false;
    bool Bof = false;

    // Builds the mirror's fields from the library's field list.
    void OpenTable();
    int RecordFirst();
    int RecordLast();
    int RecordNext();
    int RecordPrev();
    // Finds by the key values of the sort order (a single value or a QVariantList).
    bool RecordFind(const QVariant& FieldValues);
    // The same in another table and sort order, into another dataset with that table's fields.
    bool RecordFind(const QVariant& FieldValues, TXorTables locTable, int locSortOrder, db::ClientDataSet& locDataSet);
    // Copies the library's current record into the mirror and its old copy.
    void GetRecord();
    // Writes the mirror record back: new when the old copy holds none, else the changed fields.
    void RecordUpdate();
    void CheckInstallaton() {}

    // The text appended to the voucher messages: the voucher and the ledger entry may now disagree.
    static const QString& VoucherWarning();

private:
    void CheckTable() const;
    static void CheckResult(std::int32_t Result);
    int Moved(int Code);
    void EmptyMirror();
    void ReadFields(db::ClientDataSet& Target, const std::vector<XorHandle>& Handles);
    void WriteFields(TXorTables Target, db::ClientDataSet& Source, db::ClientDataSet* Old, bool IsNew);
    void AddPerson();
    int WriteInvoice();
    void WriteLedger();
    // The library's fields of a table as field definitions; their handles appended to Handles.
    QList<db::FieldDef> FieldDefsOf(TXorTables Source, std::vector<XorHandle>& Handles);

    TXorCompact& FXorCompact;
    std::unique_ptr<db::ClientDataSet> FDataSet;
    std::unique_ptr<db::ClientDataSet> FOldDataSet;
    std::unique_ptr<db::ClientDataSet> FNestedDataSet;
    std::unique_ptr<db::ClientDataSet> FOldNestedDataSet;
    std::vector<XorHandle> FFieldList;
    std::vector<XorHandle> FNestedFieldList;
    QStringList FFieldToSkip;
    QString FNestedName;                // "cdsInvoiceRows", "cdsVoucherRows" or blank
    TXorTables FNestedTable = TBLXCLIENT;
};

} // namespace norvika::erp::compact
