// Visma Administration's electronically received supplier invoices into the program: each
// document with its PDF becomes an imported invoice with coding rows and approvers.

#include "ErpAdmin.h"
#include "ErpAutoInvoiceTarget.h"

#include "vbFunc.h"

#include "appserver/UnitOfWork.h"
#include "log/DiagnosticLog.h"
#include "db/ClientDataSet.h"

#include <QDir>
#include <QRegularExpression>

#include <cmath>

namespace norvika::erp::visma {

using shared::EmyException;
using shared::IsBlank;
using shared::TrimBlanks;

namespace {

// The start settings "timestamp" and "doknr" are read under this group and the new timestamp is
// saved under it, so a change here makes the import lose its starting point.
const QString kGroup = QStringLiteral("autoinvoice");

// A field the dataset lacks reads as blank instead of failing, so the caller's blank checks cover
// both an absent field and an empty one.
QString text(const db::ClientDataSet& ds, const char* name)
{
    const db::Field* f = ds.FindField(QString::fromLatin1(name));
    return f ? f->AsString() : QString();
}

// Scales, rounds to a whole number and scales back: 12.346 with 2 decimals becomes 1234.6, then
// 1235, then 12.35. std::round takes halves away from zero, so a credit amount rounds to the exact
// negative of its debit counterpart.
double round(double value, int decimals)
{
    const double f = std::pow(10.0, decimals);
    return std::round(value * f) / f;
}

} // namespace

int TErpAdmin::GetSystemNrByDokNr(const QString& DokNr)
{
    // cdsTemp belongs to Data() and is reused here, so a result the caller still has open in it is
    // lost by this call.
    db::ClientDataSet& temp = Data().cdsTemp;
    temp.Close();
    // MAX without grouping gives one row even when no invoice matches, with a null value; the
    // answer 0 then comes from that null read as an integer, not from IsEmpty. When several
    // invoices share the document number, the highest system number is returned.
    temp.SetCommandText(QStringLiteral("SELECT MAX(systemnr) AS systemnr FROM levfakturor WHERE doknr = :DokNr"));
    temp.Params().ParamByName(QStringLiteral("DokNr")).SetAsString(TrimBlanks(DokNr));
    temp.Open();
    const int systemNr = temp.IsEmpty() ? 0 : temp.FieldByName(QStringLiteral("systemnr")).AsInteger();
    temp.Close();
    return systemNr;
}

int TErpAdmin::ImportAutoInvoice(TImportModelAccess& Import)
{
    // Checked before anything is read or saved, so a model of the wrong kind leaves the settings
    // and the company untouched.
    auto* target = dynamic_cast<TAutoInvoiceTarget*>(&Import);
    if (!target)
        throw EmyException(QStringLiteral("Importen kan inte ta emot fakturor från Visma Administration."));

    // 1-2. Where to start.
    const QString stamp = TrimBlanks(Data().GetUserDefault(QString(), kGroup, QStringLiteral("timestamp"), QString()));
    // A blank or differently formatted stamp gives an invalid date, and the import then starts
    // from the document number instead.
    const QDate since = QDate::fromString(stamp, QStringLiteral("yyyy-MM-dd"));
    const bool incremental = since.isValid();
    bool numberOk = false;
    int startNr = TrimBlanks(Data().GetUserDefault(QString(), kGroup, QStringLiteral("doknr"), QString())).toInt(&numberOk);
    if (!numberOk)
        startNr = 0;
    // A start number is demanded only when there is no valid date; without either, the import
    // would begin at the company's very first document.
    if (!incremental && startNr == 0)
        throw EmyException(QStringLiteral("Det måste under inställningar/tolkning anges \r\nfr o m vilket löpnummer i Visma Administration "
                                          "\r\nsom importen av Autoinvoicefakturor ska starta från!"));

    // 3-4. The company's supplier invoices from the start point on.
    std::unique_ptr<TSPCSAdk> adk = NewBinding();
    adk->Table = tSupplierInvoiceHead;
    adk->DBOpen();
    bool positioned = false;
    if (incremental) {
        adk->SetOrder(soTimeStamp);
        // Starts at midnight of the saved day, so documents from that day are met again; the
        // document number check in the loop drops those already imported.
        positioned = adk->LocateTimeStamp(QDateTime(since, QTime(0, 0)));
    } else {
        adk->SetOrder(soSupplierInvoiceNr);
        // The start number is a lower bound: a document of that very number need not exist.
        positioned = adk->Locate(QString::number(startNr), true);
    }
    // Returning here leaves the saved timestamp as it was, so the next run starts from the same
    // point.
    if (!positioned || adk->Eof())
        return 0;

    db::ClientDataSet head, rows;
    adk->CreateDataSet(head, tSupplierInvoiceHead);
    head.CreateDataSet();
    adk->CreateDataSet(rows, tSupplierInvoiceRow);
    rows.CreateDataSet();

    db::ClientDataSet& heads = target->AutoInvoiceHeads();
    db::ClientDataSet& coding = target->AutoInvoiceRows();
    db::ClientDataSet& approvals = target->AutoInvoiceApprovals();
    db::ClientDataSet& pictures = target->AutoInvoicePictures();
    const QString attachments = shared::AddPathDelimiter(FCompanyPath) + QStringLiteral("AUTOINVOICE_BILAGOR");
    static const QRegularExpression xml(QStringLiteral("\\.xml"), QRegularExpression::CaseInsensitiveOption);

    int count = 0;
    // The step to the next document sits in the loop header, so each continue below still moves
    // on.
    for (bool more = true; more && !adk->Eof(); more = adk->Next()) {
        Pump();
        // Both buffers are reused for the whole run and must hold one document at a time, or an
        // earlier document's rows would be coded into this invoice.
        head.EmptyDataSet();
        rows.EmptyDataSet();
        adk->GetRecord(head, &rows);
        head.First();

        // 5. Which documents become invoices.
        const QString edi = TrimBlanks(text(head, "KOPPL_EDI"));
        if (head.FieldByName(QStringLiteral("makul")).AsBoolean() || edi.isEmpty())
            continue;
        QString pdfName = edi;
        const QRegularExpressionMatch m = xml.match(pdfName);
        // The first ".xml" in the name, in any case, is replaced: "scan.XML" is looked up as
        // "scan.pdf". A name without it is looked up unchanged.
        if (m.hasMatch())
            pdfName.replace(m.capturedStart(), m.capturedLength(), QStringLiteral(".pdf"));
        const QString pdf = FindFileNoCase(attachments, pdfName);
        if (pdf.isEmpty())
            continue;
        const QString dokNr = TrimBlanks(text(head, "loepnr"));
        // Keeps a repeated run from importing a document twice, which the inclusive start date
        // depends on.
        if (GetSystemNrByDokNr(dokNr) > 0)
            continue;
        // The start number also applies when the run starts from a date, where documents are not
        // read in number order. With no number set, startNr is 0 and does not hold back ordinary
        // numbers.
        if (dokNr.toInt() < startNr)
            continue;

        // 6-11. One invoice, stored whole or not at all.
        const bool credit = TrimBlanks(text(head, "FKT_TYP")).compare(QLatin1String("K"), Qt::CaseInsensitive) == 0;
        // Applied to the coding rows only: a row of 250.00 on a credit invoice is stored as
        // -250.00, while the head's total and VAT are taken over without it.
        const double sign = credit ? -1 : 1;
        try {
            // Declared inside the try block so that it is destroyed, and the unit of work ended,
            // before the handler below runs.
            server::UnitOfWork work(Data().sqlcDataSnap.methods());
            heads.Append();
            auto set = [&](const char* name, const QString& value) { heads.FieldByName(QString::fromLatin1(name)).SetAsString(value); };
            if (credit)
                set("KREDIT", QStringLiteral("J"));
            set("STATUS", QStringLiteral("psImporterad"));
            // The same number goes into the head, the picture's ID and the approvals' INVOICEID,
            // which ties them together.
            const int systemNr = Data().GetNextNumber(QStringLiteral("SYSLEVFAKTURA"));
            heads.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(systemNr);
            // Set before the dates, objects and currency, so that the document's own values are
            // the last ones written.
            target->SetAutoInvoiceSupplier(TrimBlanks(TrimBlanks(text(head, "levnr")).toUpper()));
            heads.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(head.FieldByName(QStringLiteral("fdatum")).AsDateTime());
            heads.FieldByName(QStringLiteral("DUEDATUM")).SetAsDateTime(head.FieldByName(QStringLiteral("ffdatum")).AsDateTime());
            set("OBJEKT1", TrimBlanks(text(head, "projekt")).toUpper());
            set("OBJEKT2", TrimBlanks(text(head, "resenh")).toUpper());
            heads.FieldByName(QStringLiteral("MOMS")).SetAsFloat(round(head.FieldByName(QStringLiteral("momsbel")).AsFloat(), 2));
            heads.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(round(head.FieldByName(QStringLiteral("total")).AsFloat(), 2));
            heads.FieldByName(QStringLiteral("VALUTAKURS")).SetAsFloat(round(head.FieldByName(QStringLiteral("vkurs")).AsFloat(), 6));
            set("VALUTA", TrimBlanks(text(head, "valutakod")).toUpper());
            set("DOKNR", dokNr);
            set("OCR", TrimBlanks(text(head, "ocr")));
            set("LEVFAKTNR", TrimBlanks(text(head, "fkt_nr")));
            const QString credited = TrimBlanks(text(head, "kred_num"));
            // Holds the system number of the credited invoice; 0 when this is no credit, names no
            // invoice, or names one not found in the program.
            heads.FieldByName(QStringLiteral("KREDITNUMMER"))
                .SetAsInteger(credit && !credited.isEmpty() ? GetSystemNrByDokNr(credited) : 0);
            Import.SetAttest(1001, target->AutoInvoiceAttest(1));
            Import.SetAttest(1002, target->AutoInvoiceAttest(2));
            heads.Post();

            data::TPictureInfo info;
            info.isPdf = true;
            Data().AddPictureFile(&pictures, pdf, info);
            // Edits the current record, so it relies on AddPictureFile leaving the added picture
            // current.
            pictures.Edit();
            pictures.FieldByName(QStringLiteral("ID")).SetAsString(QString::number(systemNr));
            pictures.Post();

            for (approvals.First(); !approvals.Eof(); approvals.Next()) {
                approvals.Edit();
                approvals.FieldByName(QStringLiteral("INVOICEID")).SetAsInteger(systemNr);
                approvals.Post();
            }
            for (rows.First(); !rows.Eof(); rows.Next()) {
                const QString type = TrimBlanks(text(rows, "radtyp")).toUpper();
                // Rows of these two types give no coding row; the others are carried over,
                // including those with a blank type.
                if (type == QLatin1String("S") || type == QLatin1String("M"))
                    continue;
                coding.Append();
                coding.FieldByName(QStringLiteral("KONTO")).SetAsString(text(rows, "konto"));
                coding.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(round(rows.FieldByName(QStringLiteral("belopp_i")).AsFloat() * sign, 2));
                coding.FieldByName(QStringLiteral("OBJEKT1")).SetAsString(text(rows, "projekt").toUpper());
                coding.FieldByName(QStringLiteral("OBJEKT2")).SetAsString(text(rows, "resenh").toUpper());
                coding.FieldByName(QStringLiteral("INFO")).SetAsString(text(rows, "txt"));
                coding.Post();
            }
            // Posts any edit still pending on the head, so that it is part of what is applied
            // next.
            heads.CheckBrowseMode();
            work.apply(heads, QStringLiteral("fakturan"));
            work.apply(pictures, QStringLiteral("bilden"));
            work.commit();
            // Counted only after the commit, so the returned number covers stored invoices alone.
            ++count;
        } catch (const std::exception& e) {
            // This invoice is rolled back by itself; the next document is another invoice.
            diag::warning(QStringLiteral("Autoinvoice %1 importerades inte: %2").arg(dokNr, QString::fromUtf8(e.what())));
            // An unposted head is cancelled first, then the logged changes are dropped; otherwise
            // the failed invoice would be applied together with the next one.
            if (heads.State() != db::DataSetState::Browse)
                heads.Cancel();
            heads.CancelUpdates();
            pictures.CancelUpdates();
        }
    }

    // 12.
    shared::LogClientDataSetAs(QStringLiteral("adkHead"), &head);
    // Must be written in the format the start of the import parses. A run on 2024-03-05 saves that
    // date, and the next one starts at 00:00 the same day.
    Data().SaveUserDefault(QString(), kGroup, QStringLiteral("timestamp"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    Data().Commit();
    return count;
}

} // namespace norvika::erp::visma
