/*
 * Builds the SELECT statements of the invoice lists from shared pieces of text: the columns, a
 * FROM clause with the fixed aliases lf and lev, and a condition for each list. The pieces rely on
 * each other's aliases and surrounding blanks, so a change in one must fit the others. Nothing is
 * run here; lists that depend on the user leave a named parameter to be bound.
 */
#include "InvoiceListSql.h"

namespace server {

namespace {

// The cast gives the column a width of six characters, which a bare empty literal would not have.
const QString kBlankAttestId = QStringLiteral("CAST('' AS VARCHAR(6))");

} // namespace

// The attestid text becomes part of the statement as SQL, so it must be an expression written in
// the program and not typed input.
QString FakturaListaKolumner(const QString& attestid, bool huvudetsAttestlistor)
{
    // The sub-select carries the alias attest1, so the column has the same name from either
    // source.
    const QString attest1 = huvudetsAttestlistor ? QStringLiteral("lf.attest1")
                                                 : QStringLiteral("(SELECT v1.attest FROM p_visaattest(1001, lf.systemnr) v1) AS attest1");
    const QString attest2 = huvudetsAttestlistor ? QStringLiteral("lf.attest2")
                                                 : QStringLiteral("(SELECT v2.attest FROM p_visaattest(1002, lf.systemnr) v2) AS attest2");
    // The mail marker, the highest note and the user's approval row are sub-selects rather than
    // joins: an invoice with several mails or approval rows still gives one row.
    return QStringLiteral(
               " lf.systemnr, lf.id, lf.datum, lf.belopp, lf.doknr, lf.duedatum, lf.levfaktnr, lf.moms,"
               " lev.namn, lf.cbelopp, lf.cmoms, lf.valuta, lf.status,"
               " %2, %3,"
               " (SELECT MAX(n.fakturasys) FROM noteringar n WHERE n.fakturasys = lf.systemnr) AS notering,"
               " lf.refnr, lf.authorised,"
               " (SELECT FIRST 1 e.faktsystemnr FROM epost e WHERE e.faktsystemnr = lf.systemnr AND e.typ = 0) AS faktsystemnr,"
               " lf.notis,"
               " (SELECT MAX(m.invoiceid) FROM attest m WHERE m.invoiceid = lf.systemnr AND m.typ = 1) AS maxinvoiceid,"
               " (SELECT COUNT(*) FROM attest c1 WHERE c1.invoiceid = lf.systemnr AND c1.typ = 1) AS antalattest1,"
               " (SELECT COUNT(*) FROM attest c2 WHERE c2.invoiceid = lf.systemnr AND c2.typ = 2) AS antalattest2,"
               " %1 AS attestid ")
        .arg(attestid, attest1, attest2);
}

QString FakturaListaFrom()
{
    // An inner join: an invoice whose supplier has no row in leverantorer does not appear.
    return QStringLiteral(" FROM levfakturor lf JOIN leverantorer lev ON lf.id = lev.levnr ");
}

QString AttestListaVillkor(const QString& userParam)
{
    // One arg call fills both places, so a single name serves both levels: "UserId" gives :UserId
    // twice. The outer parentheses keep the OR together when a caller adds further conditions.
    return QStringLiteral(
               "((lf.status = 'psReceived' AND EXISTS (SELECT 1 FROM attest a1 WHERE a1.invoiceid = lf.systemnr"
               " AND a1.typ = 1001 AND a1.userid = :%1))"
               " OR (lf.status = 'psGodkand' AND EXISTS (SELECT 1 FROM attest a2 WHERE a2.invoiceid = lf.systemnr"
               " AND a2.typ = 1002 AND a2.userid = :%1)))")
        .arg(userParam);
}

QString ListaAttesteratSql()
{
    return QStringLiteral("SELECT") + FakturaListaKolumner(kBlankAttestId) + FakturaListaFrom() + QStringLiteral(" WHERE ")
        + AttestListaVillkor() + QStringLiteral(" ORDER BY lf.systemnr");
}

QString ListaVilandeSql()
{
    // The approvers of a dormant invoice are the head's own lists.
    return QStringLiteral("SELECT") + FakturaListaKolumner(kBlankAttestId, true) + FakturaListaFrom()
        + QStringLiteral(" WHERE EXISTS (SELECT 1 FROM attest h WHERE h.invoiceid = lf.systemnr AND h.userid = :UserId AND h.typ = 220)"
                         " ORDER BY lf.systemnr");
}

QString ListaKlaraSql()
{
    return QStringLiteral("SELECT") + FakturaListaKolumner(kBlankAttestId) + FakturaListaFrom()
        + QStringLiteral(" WHERE lf.status IN ('psAttest', 'psReady') ORDER BY lf.systemnr");
}

QString ListaTomSql()
{
    // The condition is false for every row, so the result has the columns and their types but no
    // data.
    return QStringLiteral("SELECT") + FakturaListaKolumner(kBlankAttestId) + FakturaListaFrom() + QStringLiteral(" WHERE 1 = 0");
}

QString ListaImportSql()
{
    // The extra columns follow attestid, the last shared one, hence the leading comma. An invoice
    // without rows in levtransar gets a null sum, not 0.
    return QStringLiteral("SELECT") + FakturaListaKolumner(kBlankAttestId)
        + QStringLiteral(", lf.kredit, lf.infocode, lf.extrastatus,"
                         " (SELECT SUM(t.belopp) FROM levtransar t WHERE t.fakturasystem = lf.systemnr) AS transarsum")
        + FakturaListaFrom() + QStringLiteral(" WHERE lf.status = 'psImporterad' ORDER BY lf.systemnr");
}

} // namespace server
