// The accrual of a transferred invoice's coding row, and the delivery notes and article accounts
// the delivery-note dialog reads.

#include "ErpAdmin.h"

#include "vbFunc.h"

#include "db/ClientDataSet.h"

#include <QHash>
#include <QRegularExpression>

namespace norvika::erp::visma {

using shared::EmyException;
using shared::IsBlank;
using shared::TrimBlanks;

namespace {

QString fieldText(const db::ClientDataSet& ds, const QString& name)
{
    // A column the dataset does not have reads as empty text, so callers can ask for fields that
    // exist in some layouts and not in others.
    const db::Field* f = ds.FindField(name);
    return f ? f->AsString() : QString();
}

double rowAmount(const db::ClientDataSet& rows)
{
    // valutabelopp wins as soon as the column exists, even when its value is 0. The choice must
    // stay the same as in SaveInvoice, or MapPeriodRows compares another amount than the one that
    // was transferred.
    const db::Field* f = rows.FindField(QStringLiteral("valutabelopp"));
    return f ? f->AsFloat() : rows.FieldByName(QStringLiteral("belopp")).AsFloat();
}

bool same(const QString& a, const QString& b)
{
    // Two blank values count as equal. MapPeriodRows needs that, because a coding row without
    // objects has to match a stored row without objects.
    return TrimBlanks(a).compare(TrimBlanks(b), Qt::CaseInsensitive) == 0;
}

} // namespace

QString TErpAdmin::ReplacePlaceholders(const QString& Text, db::ClientDataSet& cdsFaktura) const
{
    QString text = Text;
    // Placeholders are found in any letter case: with systemnr 812, "Hyra {LÖPNR}" becomes "Hyra
    // 812". A placeholder whose field is missing or empty vanishes from the text.
    text.replace(QStringLiteral("{löpnr}"), fieldText(cdsFaktura, QStringLiteral("systemnr")), Qt::CaseInsensitive);
    text.replace(QStringLiteral("{doknr}"), TrimBlanks(fieldText(cdsFaktura, QStringLiteral("doknr"))), Qt::CaseInsensitive);
    return text;
}

// Maps the sysnr of a coding row to the radnr of the stored row that fits it. A stored row takes
// the first fitting coding row that is still free, so two identical coding rows get different
// numbers. Rows without a counterpart are absent from the map, and a document that cannot be
// located gives an empty map.
QHash<int, int> TErpAdmin::MapPeriodRows(TSPCSAdk& Adk, db::ClientDataSet& cdsFaktura, db::ClientDataSet& Rows)
{
    QHash<int, int> map;
    db::ClientDataSet head, rows;
    Adk.Table = tSupplierInvoiceHead;
    Adk.DBOpen();
    // The row layout must exist before GetRecord, because CreateDataSet notes for the row table
    // which fields hold the row count and the rows.
    Adk.CreateDataSet(rows, tSupplierInvoiceRow);
    rows.CreateDataSet();
    Adk.SetOrder(soSupplierInvoiceNr);
    if (!Adk.Locate(TrimBlanks(fieldText(cdsFaktura, QStringLiteral("doknr")))))
        return map;
    Adk.GetRecord(head, &rows);
    head.First();
    shared::LogClientDataSetAs(QStringLiteral("spcsAdk.Rows"), &rows);
    // Rows of a credit note are stored with the opposite sign: a coding row of 100.00 is compared
    // as -100.00.
    const double sign = TrimBlanks(fieldText(head, QStringLiteral("fkt_typ"))) == u"K" ? -1 : 1;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const QString type = TrimBlanks(fieldText(rows, QStringLiteral("radtyp"))).toUpper();
        // Rows of type S and M must not use up a coding row; GetInvoice passes over the same two
        // types.
        if (type == u"S" || type == u"M")
            continue;
        const double amount = shared::RoundDecimals(rows.FieldByName(QStringLiteral("belopp_i")).AsFloat(), 2);
        for (Rows.First(); !Rows.Eof(); Rows.Next()) {
            const int sysnr = Rows.FieldByName(QStringLiteral("sysnr")).AsInteger();
            if (map.contains(sysnr))
                continue;
            // The objects are crossed in the same way as SaveInvoice writes them: objekt1 is
            // projekt and objekt2 is resenh. Both amounts are rounded to two decimals, since they
            // are compared with ==.
            if (same(fieldText(Rows, QStringLiteral("konto")), fieldText(rows, QStringLiteral("konto")))
                && same(fieldText(Rows, QStringLiteral("objekt2")), fieldText(rows, QStringLiteral("resenh")))
                && same(fieldText(Rows, QStringLiteral("objekt1")), fieldText(rows, QStringLiteral("projekt")))
                && shared::RoundDecimals(rowAmount(Rows) * sign, 2) == amount) {
                map.insert(sysnr, rows.FieldByName(QStringLiteral("radnr")).AsInteger());
                break;
            }
        }
    }
    return map;
}

// Adds a periodic adjustment for the current coding row and returns its id, or empty text when no
// id came back. The row's two texts are replaced by their filled-in form, and posting cdsRader is
// left to the caller.
QString TErpAdmin::SavePeriod(db::ClientDataSet& cdsFaktura, db::ClientDataSet& cdsRader)
{
    UseBinding adk(*this);
    // A second cursor on the coding rows, so that the current row stays where it is.
    db::ClientDataSet clone;
    clone.CloneCursor(cdsRader, true);
    const QHash<int, int> map = MapPeriodRows(*adk, cdsFaktura, clone);
    const int sysnr = cdsRader.FieldByName(QStringLiteral("sysnr")).AsInteger();
    int rowNr = map.value(sysnr, 0);
    // Without a match the row number is worked out from the position: RecNo plus 1, or plus 2 when
    // the invoice has VAT. RecNo 3 gives 5 with moms 250 and 4 with moms 0.
    if (!map.contains(sysnr))
        rowNr = cdsRader.RecNo() + (shared::RoundDecimals(cdsFaktura.FieldByName(QStringLiteral("moms")).AsFloat(), 2) != 0 ? 2 : 1);

    shared::EditDataSet(cdsRader);
    const QString text = ReplacePlaceholders(fieldText(cdsRader, QStringLiteral("periodtext")), cdsFaktura);
    const QString name = ReplacePlaceholders(fieldText(cdsRader, QStringLiteral("periodnamn")), cdsFaktura);
    cdsRader.FieldByName(QStringLiteral("periodtext")).SetAsString(text);
    cdsRader.FieldByName(QStringLiteral("periodnamn")).SetAsString(name);
    // The bare marker selects type 3 with the account in motkonto; anything else gives type 6 with
    // the account in konto. A marker followed by an id, such as <OLD>17, does not count as the
    // bare one.
    const bool old = TrimBlanks(fieldText(cdsRader, QStringLiteral("periodid"))).compare(QStringLiteral("<old>"), Qt::CaseInsensitive) == 0;

    db::ClientDataSet period;
    adk->Table = tPERIODIC_ADJUSTMENT;
    adk->DBOpen();
    adk->CreateDataSet(period, tPERIODIC_ADJUSTMENT);
    period.CreateDataSet();
    period.Append();
    period.FieldByName(QStringLiteral("txt")).SetAsString(text);
    if (!cdsRader.FieldByName(QStringLiteral("perioddatum")).IsNull())
        period.FieldByName(QStringLiteral("start")).SetAsDate(cdsRader.FieldByName(QStringLiteral("perioddatum")).AsDate());
    const QString account = TrimBlanks(fieldText(cdsRader, QStringLiteral("periodkonto")));
    period.FieldByName(old ? QStringLiteral("motkonto") : QStringLiteral("konto")).SetAsString(account);
    period.FieldByName(QStringLiteral("type")).SetAsInteger(old ? 3 : 6);
    period.FieldByName(QStringLiteral("int_month")).SetAsInteger(cdsRader.FieldByName(QStringLiteral("periodantal")).AsInteger());
    if (!IsBlank(fieldText(cdsRader, QStringLiteral("periodobjekt1"))))
        period.FieldByName(QStringLiteral("projekt")).SetAsString(TrimBlanks(fieldText(cdsRader, QStringLiteral("periodobjekt1"))));
    if (!IsBlank(fieldText(cdsRader, QStringLiteral("periodobjekt2"))))
        period.FieldByName(QStringLiteral("resenh")).SetAsString(TrimBlanks(fieldText(cdsRader, QStringLiteral("periodobjekt2"))));
    period.FieldByName(QStringLiteral("ver_serie")).SetAsString(fieldText(cdsRader, QStringLiteral("periodverserie")));
    period.FieldByName(QStringLiteral("koppl_dok")).SetAsInteger(TrimBlanks(fieldText(cdsFaktura, QStringLiteral("doknr"))).toInt());
    period.FieldByName(QStringLiteral("koppl_rad")).SetAsInteger(rowNr);
    period.FieldByName(QStringLiteral("namn")).SetAsString(name);
    period.Post();
    // SaveRecords knows no key for this table, so it adds the record without a search and reads
    // the new id back into period. Rows is null so that no row array is attached.
    adk->DBOpen();
    adk->Head = &period;
    adk->Rows = nullptr;
    adk->SaveRecords();
    const QString id = fieldText(period, QStringLiteral("id"));
    if (id.isEmpty())
        return {};
    return old ? QStringLiteral("<OLD>") + id : id;
}

} // namespace norvika::erp::visma

namespace norvika::erp::visma {

// Appends the supplier's delivery notes and their rows to the two datasets without clearing what
// they already hold. An empty or unknown Id adds nothing.
void TErpAdmin::GetWaybills(const QString& Id, db::ClientDataSet& cdsHuvud, db::ClientDataSet& cdsRader)
{
    UseBinding adk(*this);
    // Major versions below 2018 are refused, and within 2018 the minor versions up to 40, so
    // 2018.41 is the first that passes.
    if (adk->MajorVersion() < 2018 || (adk->MajorVersion() == 2018 && adk->MinorVersion() <= 40))
        throw EmyException(QStringLiteral("Inkommande följesedklar fungerar bara med version 2018.6 och senare av Visma Administration!\r\n\r\n"
                                          "Uppdatera Visma Administration till senaste versionen!"));
    OpenAdk(*adk);
    db::ClientDataSet head, rows;
    adk->Table = tDelivery_Note_Head;
    adk->DBOpen();
    adk->CreateDataSet(rows, tDelivery_Note_Row);
    rows.CreateDataSet();
    adk->SetOrder(soDeliveryNoteInvoiceNotSentSupplierNumber);
    if (!adk->Locate(Id))
        return;
    // Copies by field name and lets the target decide which fields are wanted. Blob sources are
    // left out, since that is the type CreateDataSet gives to fields without a usable type.
    auto copy = [](const db::ClientDataSet& from, db::ClientDataSet& to) {
        for (int i = 0; i < to.FieldCount(); ++i) {
            db::Field& target = to.Fields(i);
            if (target.IsCalculated() || target.DataType() == db::FieldType::DataSet)
                continue;
            if (const db::Field* source = from.FindField(target.FieldName()); source && source->DataType() != db::FieldType::Blob)
                target.SetAsVariant(source->AsVariant());
        }
    };
    while (!adk->Eof()) {
        // GetRecord appends, so both scratch datasets are emptied first; otherwise the rows of
        // earlier notes would be copied again.
        if (head.Active())
            head.EmptyDataSet();
        if (rows.Active())
            rows.EmptyDataSet();
        adk->GetRecord(head, &rows);
        head.First();
        // The sort order runs on into the next supplier, so the first note with another levnr ends
        // the loop.
        if (TrimBlanks(fieldText(head, QStringLiteral("levnr"))).compare(TrimBlanks(Id), Qt::CaseInsensitive) != 0)
            break;
        shared::LogClientDataSetAs(QStringLiteral("spcsHuvud"), &head);
        shared::LogClientDataSetAs(QStringLiteral("spcsRader"), &rows);
        cdsHuvud.Append();
        copy(head, cdsHuvud);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            cdsRader.Append();
            copy(rows, cdsRader);
            cdsRader.Post();
        }
        cdsHuvud.Post();
        if (!adk->Next())
            break;
    }
}

void TErpAdmin::GetArticleAccounts(db::ClientDataSet& ItemList)
{
    UseBinding adk(*this);
    QHash<QString, QString> purchaseAccounts;
    db::ClientDataSet codes;
    adk->Table = tCodeOfArticleAccount;
    adk->DBOpen();
    adk->SetOrder(soCodeOfArticleAccount);
    // The account codes are read once into a table keyed by upper-case code, which saves a search
    // per article. If a code occurs twice, the later record wins.
    for (bool more = adk->First(); more && !adk->Eof(); more = adk->Next()) {
        if (codes.Active())
            codes.EmptyDataSet();
        adk->GetRecord(codes);
        codes.First();
        purchaseAccounts.insert(TrimBlanks(fieldText(codes, QStringLiteral("kontkod"))).toUpper(), TrimBlanks(fieldText(codes, QStringLiteral("kntinkoep"))));
    }
    adk->Table = tArticle;
    adk->DBOpen();
    adk->SetOrder(soArticleNr);
    db::ClientDataSet article;
    for (ItemList.First(); !ItemList.Eof(); ItemList.Next()) {
        // An article that is not found, or whose code is not in the table, keeps the konto it
        // already had.
        if (!adk->Locate(ItemList.FieldByName(QStringLiteral("artnr")).AsString()))
            continue;
        if (article.Active())
            article.EmptyDataSet();
        adk->GetRecord(article);
        article.First();
        const auto it = purchaseAccounts.constFind(TrimBlanks(fieldText(article, QStringLiteral("kontkod"))).toUpper());
        if (it == purchaseAccounts.constEnd())
            continue;
        ItemList.Edit();
        ItemList.FieldByName(QStringLiteral("konto")).SetAsString(*it);
        ItemList.Post();
    }
    ItemList.First();
}

} // namespace norvika::erp::visma
