// Invoices between the company database and Visma Administration: the transfer of an approved
// invoice, the approval of a document the accounting program already holds, the accrual of a
// coding row and the read-back.

#include "ErpAdmin.h"

#include "vbFunc.h"

#include "core/Settings.h"
#include "db/ClientDataSet.h"

#include <QMap>

namespace norvika::erp::visma {

using shared::EmyException;
using shared::IsBlank;
using shared::TrimBlanks;

namespace {

QString fieldText(const db::ClientDataSet& ds, const QString& name)
{
    const db::Field* f = ds.FindField(name);
    return f ? f->AsString() : QString();
}

void setText(db::ClientDataSet& ds, const QString& name, const QString& value)
{
    ds.FieldByName(name).SetAsString(value);
}

// The coding row's amount in the home currency: the card's calculated field when it has one.
double rowAmount(const db::ClientDataSet& rows)
{
    const db::Field* f = rows.FindField(QStringLiteral("valutabelopp"));
    return f ? f->AsFloat() : rows.FieldByName(QStringLiteral("belopp")).AsFloat();
}

QString marking(const db::ClientDataSet& head)
{
    // The mark is written to anm3 and compared as exact text by FindTransferred. If its wording
    // changes, documents marked earlier are no longer recognised and could be booked again.
    return QStringLiteral("Vebro Norvika: %1").arg(head.FieldByName(QStringLiteral("systemnr")).AsInteger());
}

// The head comes first and the rows last. CreateDataSet resets the numbers of the row fields on
// each call and sets them only for a row table, so the reverse order would leave GetRecord without
// them.
void newScratch(TSPCSAdk& adk, db::ClientDataSet& head, db::ClientDataSet& rows)
{
    adk.CreateDataSet(head, tSupplierInvoiceHead);
    head.CreateDataSet();
    adk.CreateDataSet(rows, tSupplierInvoiceRow);
    rows.CreateDataSet();
}

// Reads the document the binding stands on, with its rows, into emptied scratch datasets.
void readDocument(TSPCSAdk& adk, db::ClientDataSet& head, db::ClientDataSet& rows)
{
    // GetRecord appends to what is there. Without the emptying, First would land on the document
    // read before.
    if (head.Active())
        head.EmptyDataSet();
    if (rows.Active())
        rows.EmptyDataSet();
    adk.GetRecord(head, &rows);
    head.First();
}

} // namespace

// ============================================================ transfer

QString TErpAdmin::ApproveDocument(TSPCSAdk& Adk, const QString& Attest, const QString& DokNr, db::ClientDataSet& cdsFaktura,
                                   db::ClientDataSet& adkHead, db::ClientDataSet& adkRows)
{
    // Marks an existing document as approved and returns its number. The search reads the whole
    // document first, because the cancelled flag and the journal number decide whether it may be
    // changed.
    Adk.Table = tSupplierInvoiceHead;
    Adk.DBOpen();
    Adk.SetOrder(soSupplierInvoiceNr);
    if (!Adk.Locate(DokNr))
        throw EmyException(QStringLiteral("Faktura med dokumentnr %1 finns inte i Visma Administration!").arg(DokNr));
    readDocument(Adk, adkHead, adkRows);
    shared::LogClientDataSetAs(QStringLiteral("adkHead"), &adkHead);
    if (adkHead.FieldByName(QStringLiteral("makul")).AsBoolean())
        throw EmyException(QStringLiteral("Faktura med dokumentnr %1 är makulerad i Visma Administration!").arg(DokNr));
    // A journalised document is booked already; it keeps its number.
    if (adkHead.FieldByName(QStringLiteral("journ_nr")).AsInteger() != 0)
        return DokNr;
    // Three head fields are assigned: the approver, the approval flag and the mark.
    // PutRecordFields passes over fields that are not assigned, so the amounts and dates in Visma
    // Administration stay as they are.
    adkHead.Edit();
    setText(adkHead, QStringLiteral("fattest"), Attest);
    adkHead.FieldByName(QStringLiteral("attest")).SetAsBoolean(true);
    setText(adkHead, QStringLiteral("anm3"), marking(cdsFaktura));
    adkHead.Post();
    // SaveRecords searches again by the loepnr in adkHead and updates the document it finds. With
    // Rows null the stored coding rows are not sent.
    Adk.Table = tSupplierInvoiceHead;
    Adk.DBOpen();
    Adk.Head = &adkHead;
    Adk.Rows = nullptr;
    Adk.SaveRecords();
    return DokNr;
}

// The coding rows are an unnamed parameter because a document that already has a number is
// approved with the rows it holds in Visma Administration.
QString TErpAdmin::SaveAutoInvoice(TSPCSAdk& SPCSAdk, const QString& Attest, db::ClientDataSet& cdsFaktura, db::ClientDataSet&,
                                   db::ClientDataSet& adkHead, db::ClientDataSet& adkRows)
{
    const QString dokNr = TrimBlanks(fieldText(cdsFaktura, QStringLiteral("doknr")));
    return ApproveDocument(SPCSAdk, Attest, dokNr, cdsFaktura, adkHead, adkRows);
}

// Looks through the supplier's documents for one that carries this invoice's mark and returns its
// loepnr. Empty text means that none was found, which is also the answer for an empty supplier
// number.
QString TErpAdmin::FindTransferred(TSPCSAdk& Adk, db::ClientDataSet& cdsFaktura)
{
    const QString supplier = TrimBlanks(fieldText(cdsFaktura, QStringLiteral("id")));
    const QString mark = marking(cdsFaktura);
    Adk.Table = tSupplierInvoiceHead;
    Adk.DBOpen();
    Adk.SetOrder(soSupplierNr);
    if (!Adk.Locate(supplier))
        return {};
    db::ClientDataSet head;
    // Locate has set the found state and Next leaves it alone, so GetRecord reads the current
    // record here and does not go back to the first one.
    for (bool more = true; more && !Adk.Eof(); more = Adk.Next()) {
        if (head.Active())
            head.EmptyDataSet();
        Adk.GetRecord(head);
        head.First();
        if (TrimBlanks(fieldText(head, QStringLiteral("levnr"))).compare(supplier, Qt::CaseInsensitive) != 0)
            break;
        // A cancelled document does not count as transferred, so an invoice whose earlier document
        // was cancelled can be booked anew.
        if (!head.FieldByName(QStringLiteral("makul")).AsBoolean() && TrimBlanks(fieldText(head, QStringLiteral("anm3"))) == mark)
            return fieldText(head, QStringLiteral("loepnr"));
    }
    return {};
}

// Transfers the invoice and returns its document number. There are three ways: a document number
// on the invoice leads to approval, a document found by its mark is approved too, and otherwise a
// new document is built in scratch datasets, saved and looked up again.
QString TErpAdmin::SaveInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader, db::ClientDataSet* cdsAttest)
{
    db::ClientDataSet& valuta = Data().cdsValuta;
    // The currency table is shared. The guard closes it on each return and exception, but only if
    // it was opened here, so a caller that had it open keeps it open.
    const bool valutaWasOpen = valuta.Active();
    if (!valutaWasOpen)
        valuta.Open();
    struct CloseValuta {
        db::ClientDataSet& ds;
        bool keep;
        ~CloseValuta()
        {
            if (!keep)
                ds.Close();
        }
    } closeValuta{valuta, valutaWasOpen};

    // The approver: the first done level-2 approval, by name when the user is known.
    QString attest;
    if (cdsAttest && cdsAttest->Active()) {
        for (cdsAttest->First(); !cdsAttest->Eof(); cdsAttest->Next()) {
            // The search stops at the first approval with typ 2. If there is none, or no approvals
            // were passed in, the approver stays empty and the transfer goes on.
            if (cdsAttest->FieldByName(QStringLiteral("typ")).AsInteger() != 2)
                continue;
            attest = fieldText(*cdsAttest, QStringLiteral("userid"));
            if (Data().Cache().FindUser(attest))
                attest = Data().Cache().UserData().FieldByName(QStringLiteral("NAMN")).AsString();
            break;
        }
    }

    UseBinding adk(*this);
    // The wait in milliseconds before the library is unloaded. Unload uses it when it lies between
    // 1 and 10000, so 0 turns the wait off.
    adk->UnloadTimeOut = platform::readInt(*platform::installationIni(), QStringLiteral("erpadmin/unloadtimeout"), 100);
    db::ClientDataSet adkHead, adkRows;
    newScratch(*adk, adkHead, adkRows);

    const QString dokNr = TrimBlanks(fieldText(cdsFaktura, QStringLiteral("doknr")));
    // A doknr of "0" means the same as an empty one: the invoice has no document yet.
    if (!dokNr.isEmpty() && dokNr != u"0") {
        adk->Table = tSupplierInvoiceHead;
        adk->DBOpen();
        adk->SetOrder(soSupplierInvoiceNr);
        return SaveAutoInvoice(*adk, attest, cdsFaktura, cdsRader, adkHead, adkRows);
    }

    // An earlier transfer that was written but never stored on the invoice (the check or the
    // caller's commit failed afterwards) is approved, not booked a second time.
    const QString earlier = FindTransferred(*adk, cdsFaktura);
    if (!earlier.isEmpty())
        return ApproveDocument(*adk, attest, earlier, cdsFaktura, adkHead, adkRows);

    const bool credit = fieldText(cdsFaktura, QStringLiteral("kredit")).compare(u"J", Qt::CaseInsensitive) == 0;
    const bool payBlock = fieldText(cdsFaktura, QStringLiteral("payblock")).compare(u"J", Qt::CaseInsensitive) == 0;
    // Null when the installed version has no such field, so each use below tests the pointer
    // first.
    db::Field* betspaerr = adkHead.FindField(QStringLiteral("BETSPAERR"));
    // Booking the invoice without the block would let it be paid: refuse before anything is written.
    if (payBlock && !credit && !betspaerr)
        throw EmyException(QStringLiteral("Fakturan är satt till ej utbetalning men installerad version av Visma Administration stöder inte detta!"));

    const QString supplier = TrimBlanks(fieldText(cdsFaktura, QStringLiteral("id")));
    adkHead.Append();
    setText(adkHead, QStringLiteral("levnr"), supplier);
    setText(adkHead, QStringLiteral("fkt_nr"), fieldText(cdsFaktura, QStringLiteral("levfaktnr")));
    setText(adkHead, QStringLiteral("ocr"), fieldText(cdsFaktura, QStringLiteral("ocr")));
    // The head amounts go over with the sign they have on the invoice, also for a credit note. The
    // change of sign concerns the rows.
    adkHead.FieldByName(QStringLiteral("total")).SetAsFloat(cdsFaktura.FieldByName(QStringLiteral("belopp")).AsFloat());
    adkHead.FieldByName(QStringLiteral("momsbel")).SetAsFloat(cdsFaktura.FieldByName(QStringLiteral("moms")).AsFloat());
    // A missing date is left unassigned, and PutRecordFields then sends nothing for it.
    if (!cdsFaktura.FieldByName(QStringLiteral("datum")).IsNull())
        adkHead.FieldByName(QStringLiteral("fdatum")).SetAsDate(cdsFaktura.FieldByName(QStringLiteral("datum")).AsDate());
    if (!cdsFaktura.FieldByName(QStringLiteral("duedatum")).IsNull())
        adkHead.FieldByName(QStringLiteral("ffdatum")).SetAsDate(cdsFaktura.FieldByName(QStringLiteral("duedatum")).AsDate());
    if (payBlock && betspaerr)
        betspaerr->SetAsBoolean(true);
    if (UseValuta) {
        const QString code = fieldText(cdsFaktura, QStringLiteral("valuta"));
        // The rate is sent per currency unit: a valutakurs of 0.95 with ENHET 100 gives vkurs 95.
        // An unknown currency or an ENHET of 0 counts as unit 1.
        double unit = 1;
        if (valuta.Locate(QStringLiteral("KOD"), code, db::LocateOption::CaseInsensitive) && valuta.FieldByName(QStringLiteral("ENHET")).AsFloat() != 0)
            unit = valuta.FieldByName(QStringLiteral("ENHET")).AsFloat();
        if (db::Field* f = adkHead.FindField(QStringLiteral("valutakod")))
            f->SetAsString(code);
        if (db::Field* f = adkHead.FindField(QStringLiteral("vkurs")))
            f->SetAsFloat(cdsFaktura.FieldByName(QStringLiteral("valutakurs")).AsFloat() * unit);
    }
    // This comes after the payment block was set above and takes it away again, so a credit note
    // goes over without a block whatever payblock says.
    if (credit) {
        setText(adkHead, QStringLiteral("fkt_typ"), QStringLiteral("K"));
        if (betspaerr)
            betspaerr->SetAsBoolean(false);
    }
    setText(adkHead, QStringLiteral("anm3"), marking(cdsFaktura));
    adkHead.FieldByName(QStringLiteral("attest")).SetAsBoolean(true);
    setText(adkHead, QStringLiteral("fattest"), attest);
    if (Data().Cache().FindLev(supplier)) {
        bool whole = false;
        // The supplier's account is used only if the whole text is a number other than 0: "2440"
        // is written, while "24A0" and "0" leave kntlevf untouched.
        const qlonglong account = TrimBlanks(Data().Cache().LevData().FieldByName(QStringLiteral("KONTO")).AsString()).toLongLong(&whole);
        if (whole && account != 0)
            setText(adkHead, QStringLiteral("kntlevf"), QString::number(account));
    }

    // Head objects only when every coding row carries one.
    bool allObjekt1 = true, allObjekt2 = true;
    // One row with a blank object is enough to turn the flag off: rows with P1, blank and P1 keep
    // projekt off the head. Both flags start as true, so an invoice without rows keeps its head
    // objects.
    for (cdsRader.First(); !cdsRader.Eof(); cdsRader.Next()) {
        allObjekt1 = allObjekt1 && !IsBlank(fieldText(cdsRader, QStringLiteral("objekt1")));
        allObjekt2 = allObjekt2 && !IsBlank(fieldText(cdsRader, QStringLiteral("objekt2")));
    }
    const QString objekt1 = TrimBlanks(fieldText(cdsFaktura, QStringLiteral("objekt1")));
    const QString objekt2 = TrimBlanks(fieldText(cdsFaktura, QStringLiteral("objekt2")));
    if (!objekt1.isEmpty() && allObjekt1)
        setText(adkHead, QStringLiteral("projekt"), objekt1);
    if (!objekt2.isEmpty() && allObjekt2)
        setText(adkHead, QStringLiteral("resenh"), objekt2);

    // Credit note of this supplier's own invoice: the accounting program links the two.
    if (credit && adkHead.FindField(QStringLiteral("VAD_ATT_KOPIERA")) && adkHead.FindField(QStringLiteral("FKT_ATT_KREDITERA"))
        && cdsFaktura.FindField(QStringLiteral("kreditdoknr"))) {
        // The credited document is read into a dataset of its own, because adkHead is still being
        // filled. The search moves the binding to another record, which does no harm since the
        // table is opened again before saving.
        const QString credited = TrimBlanks(fieldText(cdsFaktura, QStringLiteral("kreditdoknr")));
        if (!credited.isEmpty()) {
            adk->Table = tSupplierInvoiceHead;
            adk->DBOpen();
            adk->SetOrder(soSupplierInvoiceNr);
            db::ClientDataSet found;
            if (adk->Locate(credited)) {
                adk->GetRecord(found);
                found.First();
                // The link is made when the credited document belongs to the same supplier.
                // Otherwise the credit note goes over without a link, and no error is raised.
                if (TrimBlanks(fieldText(found, QStringLiteral("levnr"))).compare(supplier, Qt::CaseInsensitive) == 0) {
                    adkHead.FieldByName(QStringLiteral("VAD_ATT_KOPIERA")).SetAsInteger(1);
                    adkHead.FieldByName(QStringLiteral("FKT_ATT_KREDITERA")).SetAsInteger(credited.toInt());
                }
            }
        }
    }

    shared::LogClientDataSetAs(QStringLiteral("cdsRader"), &cdsRader);
    const double sign = credit ? -1 : 1;
    for (cdsRader.First(); !cdsRader.Eof(); cdsRader.Next()) {
        adkRows.Append();
        setText(adkRows, QStringLiteral("konto"), TrimBlanks(fieldText(cdsRader, QStringLiteral("konto"))));
        // A credit note turns the sign of its rows: 250.00 is sent as -250.00. MapPeriodRows and
        // GetInvoice apply the same sign when they read, so the three must change together.
        adkRows.FieldByName(QStringLiteral("belopp_i")).SetAsFloat(shared::RoundDecimals(sign * rowAmount(cdsRader), 2));
        setText(adkRows, QStringLiteral("txt"), fieldText(cdsRader, QStringLiteral("info")));
        if (!IsBlank(fieldText(cdsRader, QStringLiteral("objekt1"))))
            setText(adkRows, QStringLiteral("projekt"), TrimBlanks(fieldText(cdsRader, QStringLiteral("objekt1"))));
        if (!IsBlank(fieldText(cdsRader, QStringLiteral("objekt2"))))
            setText(adkRows, QStringLiteral("resenh"), TrimBlanks(fieldText(cdsRader, QStringLiteral("objekt2"))));
        // A row that comes from another document carries that document's number and row. Text that
        // is not a number becomes 0 in toInt.
        const QString fromDoc = TrimBlanks(fieldText(cdsRader, QStringLiteral("fromdocno")));
        if (!fromDoc.isEmpty()) {
            setText(adkRows, QStringLiteral("frtype"), QStringLiteral("I"));
            adkRows.FieldByName(QStringLiteral("frdocnr")).SetAsInteger(fromDoc.toInt());
            adkRows.FieldByName(QStringLiteral("frdocrow")).SetAsInteger(fieldText(cdsRader, QStringLiteral("fromdocrow")).toInt());
        }
        adkRows.Post();
    }
    adkHead.Post();

    // The new head has no loepnr, so SaveRecords finds no existing document and adds one. It then
    // writes the number given by the library into adkHead, which is where the result is read from.
    adk->Table = tSupplierInvoiceHead;
    adk->DBOpen();
    adk->Head = &adkHead;
    adk->Rows = &adkRows;
    adk->SaveRecords();
    const QString result = fieldText(adkHead, QStringLiteral("loepnr"));

    // The document is looked up from a freshly opened table as proof that it was stored. DBClose
    // also lets go of Head and Rows, which point at datasets that end with this method. An empty
    // number fails the search and raises the same error.
    adk->DBClose();
    adk->DBOpen();
    adk->SetOrder(soSupplierInvoiceNr);
    if (!adk->Locate(result))
        throw EmyException(QStringLiteral("Faktura med dokumentnr %1 skapades i Visma Administration men vid kontroll finns den inte längre!\r\n\r\n"
                                          "Kör registerkontroll i Visma Administration och försök igen!")
                               .arg(result));
    return result;
}

// ============================================================ read-back

void TErpAdmin::GetInvoice(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader)
{
    // Fills the invoice and its coding rows from the document in Visma Administration. The two
    // fields are taken by reference because their validation handlers are put aside during the
    // read and restored by the guard's destructor on each way out.
    db::Field& levFaktNr = cdsFaktura.FieldByName(QStringLiteral("levfaktnr"));
    db::Field& ocr = cdsFaktura.FieldByName(QStringLiteral("ocr"));
    struct Handlers {
        db::Field& a;
        db::Field& b;
        db::Field::Event savedA = a.OnValidate, savedB = b.OnValidate;
        ~Handlers()
        {
            a.OnValidate = savedA;
            b.OnValidate = savedB;
        }
    } handlers{levFaktNr, ocr};
    // The guard has already stored both handlers when it was created; clearing them before that
    // would restore empty ones.
    levFaktNr.OnValidate = nullptr;
    ocr.OnValidate = nullptr;

    UseBinding adk(*this);
    db::ClientDataSet adkHead, adkRows;
    newScratch(*adk, adkHead, adkRows);
    adk->Table = tSupplierInvoiceHead;
    adk->DBOpen();

    // With a document number the search goes straight to the document. Without one the supplier's
    // documents are searched for the same invoice number and date, and the number found is stored
    // below.
    const QString dokNr = TrimBlanks(fieldText(cdsFaktura, QStringLiteral("doknr")));
    const bool byNumber = !dokNr.isEmpty();
    bool found = false;
    if (byNumber) {
        adk->SetOrder(soSupplierInvoiceNr);
        if (adk->Locate(dokNr)) {
            readDocument(*adk, adkHead, adkRows);
            found = true;
        }
    } else {
        const QString supplier = TrimBlanks(fieldText(cdsFaktura, QStringLiteral("id")));
        const QString number = TrimBlanks(levFaktNr.AsString());
        const QDate date = cdsFaktura.FieldByName(QStringLiteral("datum")).AsDate();
        adk->SetOrder(soSupplierNr);
        if (adk->Locate(supplier)) {
            // After a match, Next still runs once before the condition ends the loop, so the
            // binding stands one record further on. The match itself is kept in adkHead and
            // adkRows, which are the ones used from here on.
            for (bool more = true; more && !adk->Eof() && !found; more = adk->Next()) {
                readDocument(*adk, adkHead, adkRows);
                if (TrimBlanks(fieldText(adkHead, QStringLiteral("levnr"))).compare(supplier, Qt::CaseInsensitive) != 0)
                    break;
                found = TrimBlanks(fieldText(adkHead, QStringLiteral("fkt_nr"))).compare(number, Qt::CaseInsensitive) == 0
                        && adkHead.FieldByName(QStringLiteral("fdatum")).AsDate() == date;
            }
        }
    }
    // No document means no change: the invoice and its coding rows have not been touched up to
    // this point.
    if (!found)
        return;

    shared::EditDataSet(cdsFaktura);
    const double sign = TrimBlanks(fieldText(adkHead, QStringLiteral("fkt_typ"))) == u"K" ? -1 : 1;
    const QString levnr = TrimBlanks(fieldText(adkHead, QStringLiteral("levnr")));
    // The id is written when the supplier really differs. A difference in letter case or
    // surrounding blanks leaves the invoice's own spelling.
    if (levnr.compare(TrimBlanks(fieldText(cdsFaktura, QStringLiteral("id"))), Qt::CaseInsensitive) != 0)
        setText(cdsFaktura, QStringLiteral("id"), levnr);
    levFaktNr.SetAsString(fieldText(adkHead, QStringLiteral("fkt_nr")));
    ocr.SetAsString(fieldText(adkHead, QStringLiteral("ocr")));
    cdsFaktura.FieldByName(QStringLiteral("belopp")).SetAsFloat(adkHead.FieldByName(QStringLiteral("total")).AsFloat());
    cdsFaktura.FieldByName(QStringLiteral("moms")).SetAsFloat(adkHead.FieldByName(QStringLiteral("momsbel")).AsFloat());
    cdsFaktura.FieldByName(QStringLiteral("datum")).SetAsVariant(adkHead.FieldByName(QStringLiteral("fdatum")).AsVariant());
    cdsFaktura.FieldByName(QStringLiteral("duedatum")).SetAsVariant(adkHead.FieldByName(QStringLiteral("ffdatum")).AsVariant());
    if (UseValuta) {
        if (const db::Field* code = adkHead.FindField(QStringLiteral("valutakod")))
            setText(cdsFaktura, QStringLiteral("valuta"), code->AsString());
        if (const db::Field* rate = adkHead.FindField(QStringLiteral("vkurs")))
            cdsFaktura.FieldByName(QStringLiteral("valutakurs")).SetAsFloat(rate->AsFloat());
    }
    if (!byNumber)
        setText(cdsFaktura, QStringLiteral("doknr"), fieldText(adkHead, QStringLiteral("loepnr")));

    shared::LogClientDataSetAs(QStringLiteral("adkRows"), &adkRows);
    // The coding is replaced, not merged: all existing rows are deleted before the stored ones are
    // added, so coding entered by hand is lost.
    cdsRader.First();
    while (!cdsRader.IsEmpty())
        cdsRader.Delete();
    for (adkRows.First(); !adkRows.Eof(); adkRows.Next()) {
        const QString type = TrimBlanks(fieldText(adkRows, QStringLiteral("radtyp"))).toUpper();
        if (type == u"S" || type == u"M")
            continue;
        cdsRader.Append();
        setText(cdsRader, QStringLiteral("konto"), TrimBlanks(fieldText(adkRows, QStringLiteral("konto"))));
        // The sign is turned back for a credit note, so a stored row of -250.00 becomes 250.00 in
        // the coding, the reverse of what SaveInvoice does.
        cdsRader.FieldByName(QStringLiteral("belopp")).SetAsFloat(adkRows.FieldByName(QStringLiteral("belopp_v")).AsFloat() * sign);
        setText(cdsRader, QStringLiteral("info"), fieldText(adkRows, QStringLiteral("txt")));
        setText(cdsRader, QStringLiteral("objekt1"), TrimBlanks(fieldText(adkRows, QStringLiteral("projekt"))).toUpper());
        setText(cdsRader, QStringLiteral("objekt2"), TrimBlanks(fieldText(adkRows, QStringLiteral("resenh"))).toUpper());
        cdsRader.Post();
    }
    cdsRader.First();

    const QString updated = QStringLiteral("psUpdated");
    if (byNumber) {
        // An invoice that already has the final status returns here without a Post, so its changed
        // fields are left for the caller to post.
        if (fieldText(cdsFaktura, QStringLiteral("status")) == updated)
            return;
        // The dataset is shared, so it is closed before the query is changed and again once the
        // answer is in pending.
        db::ClientDataSet& temp = Data().cdsTemp;
        temp.Close();
        temp.SetCommandText(QStringLiteral("SELECT DISTINCT typ FROM attest WHERE invoiceid = :InvoiceId AND typ IN (1001, 1002)"));
        temp.Params().ParamByName(QStringLiteral("InvoiceId")).SetAsInteger(cdsFaktura.FieldByName(QStringLiteral("systemnr")).AsInteger());
        temp.Open();
        const bool pending = !temp.IsEmpty();
        temp.Close();
        // The status is raised and the invoice posted when no approval row of type 1001 or 1002
        // exists. If one does, the values read stay in the dataset unposted.
        if (!pending) {
            setText(cdsFaktura, QStringLiteral("status"), updated);
            cdsFaktura.Post();
        }
    } else {
        // Without a document number at the start the status is set at once, and posting is left to
        // the caller.
        setText(cdsFaktura, QStringLiteral("status"), updated);
    }
}

} // namespace norvika::erp::visma
