/*
 * Turns stored pivot sheets into state and back, and supplies the query and date ranges they work
 * with. ReadStoredSheets() picks the sheet rows out of the dataset; the XML of such a row goes
 * through ParseSheetXml() into a TPivotSheetState, and BuildSheetXml() writes the same structure,
 * so element names must match in both. PivotSql() gives the query text, with parameters left for
 * the caller to bind. The period functions depend only on their arguments.
 */
#include "PivotSheets.h"

#include "DiskretionsVillkor.h"
#include "vbDocument.h"

#include "db/ClientDataSet.h"
#include "db/Field.h"
#include "pivot/PivotEngine.h"

#include <algorithm>

namespace norvika::reports {

// Upper-casing comes first so that lower-case letters pass the filter; "Kök 2" becomes "KK2". Text
// without such characters gives an empty name.
QString CleanSheetName(const QString& typed)
{
    QString out;
    for (const QChar c : typed.toUpper())
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))
            out += c;
    return out;
}

// A number is added even when the bare name is free: "A" gives TS_A1, or TS_A2 when TS_A1 or ts_a1
// exists.
QString UniqueSheetName(const QString& name, const QStringList& existing)
{
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("TS_%1%2").arg(name).arg(n);
        if (!existing.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
}

std::vector<TStoredSheet> ReadStoredSheets(db::ClientDataSet& ds)
{
    if (!ds.Active())
        ds.Open();
    else
        ds.Refresh();
    std::vector<TStoredSheet> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        if (ds.FieldByName(QStringLiteral("GRUPP")).AsString().trimmed().compare(u"pivot", Qt::CaseInsensitive) != 0)
            continue;
        if (!ds.FieldByName(QStringLiteral("USERID")).AsString().trimmed().isEmpty())
            continue;
        TStoredSheet s;
        s.id = ds.FieldByName(QStringLiteral("ID")).AsString().trimmed();
        s.caption = ds.FieldByName(QStringLiteral("DATA")).AsString();
        s.position = ds.FieldByName(QStringLiteral("TEXTER")).AsString();
        s.xml = ds.FieldByName(QStringLiteral("DATABINARY")).AsVariant().toByteArray();
        out.push_back(s);
    }
    // Positions compare as strings, and the stable sort keeps dataset order for equal ones.
    std::stable_sort(out.begin(), out.end(), [](const TStoredSheet& a, const TStoredSheet& b) { return a.position < b.position; });
    return out;
}

// The period dates are written even when the period is off, but ParseSheetXml() then ignores them.
// The layout is raw bytes and goes in as Base64, which XML text can carry.
QByteArray BuildSheetXml(const TPivotSheetState& s)
{
    shared::TvbXMLDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("pivotform"));
    doc.appendChild(root);
    QDomElement tab = doc.ChildNode(root, QStringLiteral("tabsheet"));
    auto text = [&](QDomElement parent, const QString& name, const QString& value) {
        QDomElement e = doc.ChildNode(parent, name);
        e.appendChild(doc.createTextNode(value));
    };
    text(tab, QStringLiteral("name"), s.tabName);
    text(tab, QStringLiteral("caption"), s.caption);
    QDomElement pivot = doc.ChildNode(tab, QStringLiteral("pivot"));
    text(pivot, QStringLiteral("name"), s.formName);
    QDomElement period = doc.ChildNode(pivot, QStringLiteral("period"));
    text(period, QStringLiteral("use"), s.periodUse ? QStringLiteral("Yes") : QStringLiteral("No"));
    text(period, QStringLiteral("start"), s.start.toString(Qt::ISODate));
    text(period, QStringLiteral("slut"), s.slut.toString(Qt::ISODate));
    text(pivot, QStringLiteral("layout"), QString::fromLatin1(s.layout.toBase64()));
    return doc.SaveToBytes();
}

// Returns false with s untouched for 100 bytes or fewer, and throws LayoutError for longer input
// it can't use. tabName and caption are not read back, so the caller must have them from
// elsewhere. The form name and period are set before the Base64 check, so s can be partly filled
// when that throws.
bool ParseSheetXml(const QByteArray& xml, TPivotSheetState& s)
{
    if (xml.size() <= 100)
        return false;
    shared::TvbXMLDocument doc;
    try {
        doc.LoadFromBytes(xml);
    } catch (const std::exception& e) {
        throw pivot::LayoutError(QStringLiteral("Pivotfliken kan inte läsas: %1").arg(QString::fromUtf8(e.what())));
    }
    doc.NodeAutoCreate = false;
    // A missing element comes back null and its children are null too, so one test covers the
    // whole chain.
    const QDomElement pivot = doc.documentElement().firstChildElement(QStringLiteral("tabsheet")).firstChildElement(QStringLiteral("pivot"));
    if (pivot.isNull())
        throw pivot::LayoutError(QStringLiteral("Pivotfliken saknar sin layout"));
    s.formName = pivot.firstChildElement(QStringLiteral("name")).text();
    const QDomElement period = pivot.firstChildElement(QStringLiteral("period"));
    s.periodUse = period.firstChildElement(QStringLiteral("use")).text().compare(u"Yes", Qt::CaseInsensitive) == 0;
    if (s.periodUse) {
        s.start = QDate::fromString(period.firstChildElement(QStringLiteral("start")).text(), Qt::ISODate);
        s.slut = QDate::fromString(period.firstChildElement(QStringLiteral("slut")).text(), Qt::ISODate);
    }
    const QByteArray b64 = pivot.firstChildElement(QStringLiteral("layout")).text().trimmed().toLatin1();
    // The default decoding skips illegal characters, which would let a damaged layout through;
    // this mode reports them instead.
    const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw pivot::LayoutError(QStringLiteral("Pivottabellens layout är inte giltig Base64"));
    s.layout = *decoded;
    return true;
}

// Gives one row per coding row with the invoice's own amounts repeated: an invoice with 3 coding
// rows carries VBELOPP 3 times. The left joins keep rows whose supplier, year, account or objects
// are missing. An invoice date must fall in at most one bokyear, since overlapping years would
// duplicate rows. The text from DiskretionsVillkor() follows WHERE directly, so it must be a
// complete condition.
QString PivotSql(bool period)
{
    QString sql = QStringLiteral(
        "SELECT lt.konto AS KONTO, k.benamning AS KONTONAMN, lt.objekt1 AS OBJEKT1, o1.benamning AS OBJEKT1NAMN,"
        " lt.objekt2 AS OBJEKT2, o2.benamning AS OBJEKT2NAMN, lt.info AS INFO, lf.valutakurs AS VALUTAKURS,"
        " lf.systemnr AS SYSTEMNR, lf.id AS ID, lev.namn AS LEVNAMN, lf.datum AS DATUM, lf.valuta AS VALUTA,"
        " lf.duedatum AS DUEDATUM, lf.ocr AS OCR, lf.status AS STATUS, lf.levfaktnr AS LEVFAKTNR, lf.doknr AS DOKNR,"
        " lf.kredit AS KREDIT, lf.kreditnummer AS KREDITNUMMER, lf.refnr AS REFNR, lt.belopp AS BELOPP,"
        " lt.exchangerate * lt.belopp AS BELOPPSEK, lf.vbelopp AS VBELOPP, lf.vmoms AS VMOMS, lf.cbelopp AS CBELOPP,"
        " lf.cmoms AS CMOMS"
        " FROM levtransar lt"
        " JOIN levfakturor lf ON lf.systemnr = lt.fakturasystem"
        " LEFT JOIN leverantorer lev ON lev.levnr = lf.id"
        " LEFT JOIN bokyear y ON y.starttid <= lf.datum AND y.sluttid >= lf.datum"
        " LEFT JOIN konto k ON k.nummer = lt.konto AND k.yearid = y.id"
        " LEFT JOIN objekt o1 ON o1.nummer = lt.objekt1 AND o1.typ = 1 AND (o1.yearid = '.' OR o1.yearid = y.id)"
        " LEFT JOIN objekt o2 ON o2.nummer = lt.objekt2 AND o2.typ = 2 AND (o2.yearid = '.' OR o2.yearid = y.id)"
        " WHERE ") + data::DiskretionsVillkor(QStringLiteral("lf"));
    // The caller binds :Start and :Slut only when period is true; BETWEEN includes both ends.
    if (period)
        sql += QStringLiteral(" AND lf.datum BETWEEN :Start AND :Slut");
    return sql;
}

TUrvalPeriod PeriodsFor(data::TErpType erp, const std::vector<TPerioder>& years, const QDate& today)
{
    TUrvalPeriod p;
    // The list must be in ascending order, as the last entry becomes this year and the one before
    // it last year. A single entry leaves ForraYear at its default, and an empty list falls
    // through to calendar years.
    if (erp == data::erptAdmin && !years.empty()) {
        p.DettaYear = years.back();
        if (years.size() > 1)
            p.ForraYear = years[years.size() - 2];
        return p;
    }
    p.DettaYear = {QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)};
    p.ForraYear = {QDate(today.year() - 1, 1, 1), QDate(today.year() - 1, 12, 31)};
    return p;
}

TPerioder ThisWeek(const QDate& today)
{
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday; on a Wednesday 1 - 3 = -2 steps back to
    // Monday.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    return {monday, monday.addDays(6)};
}

TPerioder LastWeek(const QDate& today)
{
    return ThisWeek(today.addDays(-7));
}

TPerioder ThisMonth(const QDate& today)
{
    const QDate first(today.year(), today.month(), 1);
    return {first, first.addMonths(1).addDays(-1)};
}

TPerioder LastMonth(const QDate& today)
{
    // The day before the first is always in the previous month, whatever the month lengths: 31
    // March goes to 1 March, then to the last day of February.
    return ThisMonth(QDate(today.year(), today.month(), 1).addDays(-1));
}

} // namespace norvika::reports
