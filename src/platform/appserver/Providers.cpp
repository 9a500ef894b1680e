// The server's providers, one entry each. To add one, add an entry to the list below:
//   companyDb("dspName").select("SELECT ... WHERE x = :Param").writes("table", {"KEY"})
//
// Rules every entry follows:
// - Values reach SQL only as :named parameters; no entry pastes a value into its text.
// - Providers marked acceptsCommandText (dspTemp, dsplicUserQuery, dspPicutres, dsplEVFaktura,
//   dspCompanies) run the SQL text the client sets instead of their own SELECT. Such text is
//   built only by the program's own code from fixed fragments; every value from a user, a file
//   or another system goes in as a bound parameter, never into the text. The engine runs one
//   statement per call, so a text cannot carry a second statement. On the system database the
//   text runs under the signed-in user's own database login, which has no right to the server's
//   login table.
// - writes() names the table and the key columns; without it the provider is read-only. UPDATE
//   and DELETE compare every column the row was read with, so a row another user changed in the
//   meantime is refused; whereKey() marks the tables whose rows are found by their key alone.
//   neverWritten() lists columns the database keeps itself (never written, never compared).
// - A detail's SQL takes its master's key under the detail column's name as parameter.
// - administration() marks what only the database administrator may write in a company database
//   (the users and their rights, the schema version): on a session that holds the
//   administrator's login these run as SYSDBA, as every provider of the system database does;
//   on any other session the database refuses their writes.
// - A procedure that returns values and has SUSPEND is read with SELECT ... FROM; EXECUTE
//   PROCEDURE is kept for procedures without SUSPEND. (Qt's Firebird driver repeats the output
//   row of EXECUTE PROCEDURE endlessly on a forward-only query; read it with a scrollable one.)

#include "InvoiceListSql.h"
#include "ProviderRegistry.h"

namespace server {

QList<ProviderEntry> builtInProviders()
{
    // Columns of `bilder` that the database side fills: time of storing, thumbnail, PDF link.
    const QStringList bilderKeptByDatabase{QStringLiteral("TIDPUNKT"), QStringLiteral("MINIATURE"),
                                           QStringLiteral("PDFSYSTEMNR")};

    return {
        // ---- Company database: session and core registers --------------------------------
        companyDb(QStringLiteral("dspLogin"))
            .select(QStringLiteral("SELECT * FROM users")),
        companyDb(QStringLiteral("dspUsers"))
            .select(QStringLiteral("SELECT * FROM users ORDER BY userid"))
            .writes(QStringLiteral("users"), {QStringLiteral("USERID")})
            .administration(),
        companyDb(QStringLiteral("dspCompanyUsers"))
            .select(QStringLiteral("SELECT * FROM users ORDER BY userid"))
            .writes(QStringLiteral("users"), {QStringLiteral("USERID")})
            .administration(),
        companyDb(QStringLiteral("dspLev"))
            .select(QStringLiteral("SELECT * FROM leverantorer ORDER BY levnr"))
            .writes(QStringLiteral("leverantorer"), {QStringLiteral("LEVNR")}),
        companyDb(QStringLiteral("dspValuta"))
            .select(QStringLiteral("SELECT * FROM valuta ORDER BY kod"))
            .writes(QStringLiteral("valuta"), {QStringLiteral("KOD")}),
        companyDb(QStringLiteral("dspKonto"))
            .select(QStringLiteral("SELECT * FROM konto ORDER BY yearid, nummer"))
            .writes(QStringLiteral("konto"), {QStringLiteral("YEARID"), QStringLiteral("NUMMER")}),
        companyDb(QStringLiteral("dspBetVillkor"))
            .select(QStringLiteral("SELECT * FROM betvillkor ORDER BY betvillk"))
            .writes(QStringLiteral("betvillkor"), {QStringLiteral("BETVILLK")}),
        companyDb(QStringLiteral("dspObjekt"))
            .select(QStringLiteral("SELECT * FROM objekt ORDER BY typ, nummer"))
            .writes(QStringLiteral("objekt"), {QStringLiteral("YEARID"), QStringLiteral("TYP"), QStringLiteral("NUMMER")}),
        companyDb(QStringLiteral("dspYear"))
            .select(QStringLiteral("SELECT * FROM bokyear ORDER BY starttid"))
            .writes(QStringLiteral("bokyear"), {QStringLiteral("ID")}),
        companyDb(QStringLiteral("dspTexter"))
            .select(QStringLiteral("SELECT * FROM texter WHERE typ = :Typ ORDER BY systemnr"))
            .writes(QStringLiteral("texter"), {QStringLiteral("SYSTEMNR")}),
        // Opened with a GUID that no row has when rows are to be added; rows found by GUID alone.
        companyDb(QStringLiteral("dspEpost"))
            .select(QStringLiteral("SELECT * FROM epost WHERE guid = :Guid"))
            .writes(QStringLiteral("epost"), {QStringLiteral("GUID")})
            .whereKey(),
        companyDb(QStringLiteral("dspSearchKonto"))
            .select(QStringLiteral(
                "SELECT DISTINCT k.nummer, k.benamning,"
                " (SELECT FIRST 1 f.id FROM favoriter f WHERE f.typ = 19 AND f.id = k.nummer"
                "  AND (f.userid IS NULL OR TRIM(f.userid) = '' OR f.userid = :userid)) AS id"
                " FROM konto k JOIN bokyear y ON y.id = k.yearid"
                " WHERE y.starttid <= :StartTid AND y.sluttid >= :SlutTid"
                " ORDER BY k.nummer")),
        companyDb(QStringLiteral("dspSearchObjekt"))
            .select(QStringLiteral(
                "SELECT DISTINCT o.nummer, o.benamning FROM objekt o"
                " WHERE o.typ = :Typ AND UPPER(o.aktiv) = 'J'"
                " AND (o.yearid = '.' OR EXISTS (SELECT 1 FROM bokyear y WHERE y.id = o.yearid"
                "  AND y.starttid <= :StartTid AND y.sluttid >= :SlutTid))"
                " ORDER BY o.nummer")),
        // The popup's list of a supplier's other invoices.
        companyDb(QStringLiteral("dspFakturor"))
            .select(QStringLiteral(
                "SELECT * FROM levfakturor WHERE id = :LevNr AND systemnr <> :SysNr AND status <> 'psMakulerad'"
                " ORDER BY systemnr DESC")),
        companyDb(QStringLiteral("dspCheckKonto"))
            .select(QStringLiteral(
                "SELECT DISTINCT k.nummer, k.benamning FROM konto k JOIN bokyear y ON y.id = k.yearid"
                " WHERE y.starttid <= :StartTid AND y.sluttid >= :SlutTid"
                " ORDER BY k.nummer")),
        companyDb(QStringLiteral("dspAntal"))
            .select(QStringLiteral("SELECT * FROM p_getstatusantal(:UserId)")),
        companyDb(QStringLiteral("dspFast"))
            .select(QStringLiteral("SELECT * FROM fast"))
            .writes(QStringLiteral("fast"), {QStringLiteral("DBVERSION")})
            .administration(),
        // The number is drawn in an autonomous transaction: nothing stays pending in the session's.
        companyDb(QStringLiteral("dspNyttNummer"))
            .select(QStringLiteral("SELECT nextnummer FROM nytt_nummer(:NUMMERID)"))
            .autonomous(),
        companyDb(QStringLiteral("dspRaderaUser"))
            .select(QStringLiteral("EXECUTE PROCEDURE p_raderauser(:USERID)"))
            .changesData()
            .administration(),
        companyDb(QStringLiteral("dspDefaults"))
            .select(QStringLiteral("SELECT * FROM defaults ORDER BY grupp, id, userid"))
            .writes(QStringLiteral("defaults"), {QStringLiteral("GRUPP"), QStringLiteral("ID"), QStringLiteral("USERID")})
            .nothingRequired(),
        // Coding templates; changes and deletes of a template reach its rows.
        companyDb(QStringLiteral("dspMallar"))
            .select(QStringLiteral("SELECT * FROM mallar ORDER BY benamning"))
            .writes(QStringLiteral("mallar"), {QStringLiteral("NUMMER")})
            .detail(QStringLiteral("qMallRader"), {QStringLiteral("NUMMER")}, {QStringLiteral("MALL")},
                    nested(QStringLiteral("SELECT * FROM mallrader WHERE mall = :MALL ORDER BY radnummer"))
                        .writes(QStringLiteral("mallrader"), {QStringLiteral("MALL"), QStringLiteral("RADNUMMER")}),
                    QStringLiteral("SELECT * FROM mallrader ORDER BY mall, radnummer")),

        // ---- Company database: the invoice with its rows ----------------------------------
        // TIDPUNKT of levfakturor is the database's change stamp: never written, never used to
        // find the row; the claim of a transfer (OVERFORS_*) is set and cleared by statements of
        // its own, never by a save. The client may replace the head's SELECT (command text).
        // Deleting an invoice deletes its head only: the foreign keys of its coding rows,
        // approval rows, notes and mails remove them, so none of its details is deleted row by row.
        // The database lets a changed head's state stand only on the approval rows that justify
        // it, so the rows of a changed invoice are written first.
        companyDb(QStringLiteral("dsplEVFaktura"))
            .select(QStringLiteral("SELECT * FROM levfakturor WHERE systemnr = :SystemNr"))
            .writes(QStringLiteral("levfakturor"), {QStringLiteral("SYSTEMNR")})
            .neverWritten({QStringLiteral("TIDPUNKT"), QStringLiteral("OVERFORS_AV"), QStringLiteral("OVERFORS_SEDAN"),
                           QStringLiteral("OVERFORS_ANSLUTNING")})
            .acceptsCommandText()
            .detailsBeforeMaster()
            .detail(QStringLiteral("qLevTransar"), {QStringLiteral("SYSTEMNR")}, {QStringLiteral("FAKTURASYSTEM")},
                    nested(QStringLiteral("SELECT * FROM levtransar WHERE fakturasystem = :FAKTURASYSTEM ORDER BY sysnr"))
                        .writes(QStringLiteral("levtransar"), {QStringLiteral("SYSNR")})
                        .removedWithMaster())
            .detail(QStringLiteral("qAttest"), {QStringLiteral("SYSTEMNR")}, {QStringLiteral("INVOICEID")},
                    nested(QStringLiteral("SELECT * FROM attest WHERE invoiceid = :INVOICEID ORDER BY typ, tidpunkt"))
                        .writes(QStringLiteral("attest"), {QStringLiteral("USERID"), QStringLiteral("INVOICEID"), QStringLiteral("TYP")})
                        .whereKey()
                        .removedWithMaster())
            .detail(QStringLiteral("qNoteringar"), {QStringLiteral("SYSTEMNR")}, {QStringLiteral("FAKTURASYS")},
                    nested(QStringLiteral("SELECT * FROM noteringar WHERE fakturasys = :FAKTURASYS ORDER BY tidpunkt DESC"))
                        .writes(QStringLiteral("noteringar"), {QStringLiteral("SYSNR")})
                        .removedWithMaster())
            .detail(QStringLiteral("qSparaAttest"), {QStringLiteral("SYSTEMNR")}, {QStringLiteral("INVOICEID")},
                    nested(QStringLiteral(
                        "SELECT a.*, e.faktsystemnr, e.subject, e.body, e.header FROM attest a"
                        " LEFT JOIN epost e ON e.faktsystemnr = a.invoiceid AND e.typ = a.typ AND e.userid = a.userid"
                        " WHERE a.invoiceid = :INVOICEID ORDER BY a.typ, a.tidpunkt")))
            .detail(QStringLiteral("qEpost"), {QStringLiteral("SYSTEMNR")}, {QStringLiteral("FAKTSYSTEMNR")},
                    nested(QStringLiteral(
                        "SELECT * FROM epost WHERE faktsystemnr = :FAKTSYSTEMNR AND typ = 0 AND eposttyp = 0"))
                        .writes(QStringLiteral("epost"), {QStringLiteral("GUID")})
                        .whereKey()
                        .removedWithMaster()),

        // ---- Company database: page pictures ---------------------------------------------
        // New pictures bring their thumbnail along (the scan window makes it); the rest of what the
        // database keeps stays its own.
        companyDb(QStringLiteral("dspAddPictures"))
            .select(QStringLiteral("SELECT * FROM bilder WHERE systemnr < 0"))
            .writes(QStringLiteral("bilder"), {QStringLiteral("SYSTEMNR")})
            .neverWritten({QStringLiteral("TIDPUNKT"), QStringLiteral("PDFSYSTEMNR")}),
        companyDb(QStringLiteral("dspPicutres"))
            .select(QStringLiteral("SELECT * FROM bilder WHERE status = :Status ORDER BY sida, systemnr"))
            .acceptsCommandText(),
        companyDb(QStringLiteral("dspGetPicture"))
            .select(QStringLiteral("SELECT * FROM bilder WHERE systemnr = :SystemNr ORDER BY sida, systemnr"))
            .writes(QStringLiteral("bilder"), {QStringLiteral("SYSTEMNR")})
            .neverWritten(bilderKeptByDatabase),
        companyDb(QStringLiteral("dspPdf"))
            .select(QStringLiteral("SELECT systemnr, id, pdf, sidor FROM bilder WHERE systemnr = :SystemNr")),
        companyDb(QStringLiteral("dspSetBild"))
            .select(QStringLiteral("EXECUTE PROCEDURE sp_setbild(:BILDID, :SIDNR, :FAKTURAID, :LEVNR, :STATUS)"))
            .changesData(),
        companyDb(QStringLiteral("dspPrnData"))
            .select(QStringLiteral(
                "SELECT lf.systemnr, lf.doknr, b.jpeg, b.pdf, b.sidor, b.sida, lf.status,"
                " (SELECT MAX(a.tidpunkt) FROM attest a WHERE a.invoiceid = lf.systemnr AND a.typ = 1) AS attest1tid,"
                " (SELECT MAX(a.tidpunkt) FROM attest a WHERE a.invoiceid = lf.systemnr AND a.typ = 2) AS attest2tid,"
                " (SELECT COUNT(*) FROM attest a WHERE a.invoiceid = lf.systemnr AND a.typ = 1) AS antalattest1,"
                " (SELECT COUNT(*) FROM attest a WHERE a.invoiceid = lf.systemnr AND a.typ = 2) AS antalattest2,"
                " (SELECT FIRST 1 v.attest FROM p_visaattest(1001, lf.systemnr) v) AS attest1,"
                " (SELECT FIRST 1 v.attest FROM p_visaattest(2, lf.systemnr) v) AS attest2,"
                " lf.notispos, lf.notis"
                " FROM levfakturor lf JOIN bilder b ON TRIM(b.id) = TRIM(CAST(lf.systemnr AS VARCHAR(16)))"
                " WHERE lf.systemnr = :SystemNr"
                " ORDER BY b.sida, b.systemnr")),

        // ---- Company database: approval by e-mail ----------------------------------------
        // The approval mails that are due: one row per invoice and pending approver, level-1
        // approvers first; an approver with an unanswered mail of the invoice is not due again.
        companyDb(QStringLiteral("dspEpostFakturor"))
            .select(QStringLiteral(
                "SELECT DISTINCT lf.systemnr, lf.status, l.namn, a.userid AS mottagare, lf.vbelopp AS belopp,"
                " (SELECT COUNT(*) FROM attest x WHERE x.invoiceid = lf.systemnr AND x.typ = 1) AS antalattest1,"
                " (SELECT COUNT(*) FROM attest x WHERE x.invoiceid = lf.systemnr AND x.typ = 2) AS antalattest2,"
                " a.typ"
                " FROM levfakturor lf JOIN leverantorer l ON l.levnr = lf.id"
                " JOIN attest a ON a.invoiceid = lf.systemnr AND a.typ IN (1001, 1002)"
                " WHERE lf.status IN ('psReceived', 'psGodkand')"
                " AND NOT EXISTS (SELECT 1 FROM epost e WHERE e.faktsystemnr = lf.systemnr AND e.typ = 0"
                "  AND UPPER(e.userid) = UPPER(a.userid))"
                " AND (a.typ = 1001 OR NOT EXISTS (SELECT 1 FROM attest p WHERE p.invoiceid = lf.systemnr AND p.typ = 1001))"
                " ORDER BY lf.systemnr, a.userid")),
        // One invoice head with its supplier, as an approval mail shows it.
        companyDb(QStringLiteral("dspLevFaktura"))
            .select(QStringLiteral(
                "SELECT lf.systemnr, lf.cbelopp, lf.cmoms, lf.belopp, lf.moms, lf.valuta, lf.datum, lf.duedatum,"
                " lf.levfaktnr, lf.objekt1, lf.objekt2, l.namn, l.levnr, lf.status, lf.kredit, lf.refnr, lf.notis,"
                " lf.valutakurs, lf.attest1"
                " FROM levfakturor lf JOIN leverantorer l ON l.levnr = lf.id WHERE lf.systemnr = :SystemNr")),
        // The approval mails still unanswered.
        companyDb(QStringLiteral("dspSparning"))
            .select(QStringLiteral(
                "SELECT e.guid, e.faktsystemnr, e.skickat, e.userid, e.epost, lf.id, lf.datum, lf.duedatum, lf.levfaktnr,"
                " l.namn AS levnamn, u.namn, lf.status,"
                " (SELECT COUNT(*) FROM attest x WHERE x.invoiceid = lf.systemnr AND x.typ = 1) AS antalattest1,"
                " (SELECT COUNT(*) FROM attest x WHERE x.invoiceid = lf.systemnr AND x.typ = 2) AS antalattest2"
                " FROM epost e JOIN levfakturor lf ON lf.systemnr = e.faktsystemnr"
                " LEFT JOIN leverantorer l ON l.levnr = lf.id LEFT JOIN users u ON UPPER(u.userid) = UPPER(e.userid)"
                " WHERE e.typ = 0 AND e.eposttyp = 0 ORDER BY e.userid, e.faktsystemnr")),
        // The approval rows of one invoice, found by their key.
        companyDb(QStringLiteral("dspAttest"))
            .select(QStringLiteral("SELECT * FROM attest WHERE invoiceid = :InvoiceId ORDER BY typ, userid"))
            .writes(QStringLiteral("attest"), {QStringLiteral("USERID"), QStringLiteral("INVOICEID"), QStringLiteral("TYP")})
            .whereKey(),

        // ---- Company database: the interpretation import -----------------------------------
        // Staging rows of fetched PDF/XML pairs; rows are found by their key alone (the blobs
        // are never compared).
        companyDb(QStringLiteral("dspImportBGC"))
            .select(QStringLiteral(
                "SELECT systemnr, filename, xmldata, pdf, pdffilename FROM import WHERE pdffilename = :PdfFileName"
                " ORDER BY systemnr"))
            .writes(QStringLiteral("import"), {QStringLiteral("SYSTEMNR")})
            .whereKey(),
        // The staging rows one at a time, in key order: the first row after the key given.
        companyDb(QStringLiteral("dspImport"))
            .select(QStringLiteral("SELECT FIRST 1 * FROM import WHERE systemnr > :SystemNr ORDER BY systemnr")),
        // Picture rows of imported invoices; opens empty.
        companyDb(QStringLiteral("dspBilderImport"))
            .select(QStringLiteral("SELECT * FROM bilder WHERE systemnr < 0"))
            .writes(QStringLiteral("bilder"), {QStringLiteral("SYSTEMNR")})
            .neverWritten(bilderKeptByDatabase),
        // ---- Company database: the invoice work lists -------------------------------------
        // The general lists send their own statement (the selection and the discretion rule);
        // the lists of the user's own work are the server's, with the user as parameter.
        companyDb(QStringLiteral("dspLista"))
            .select(ListaTomSql())
            .acceptsCommandText(),
        companyDb(QStringLiteral("dspListaAttesterat"))
            .select(ListaAttesteratSql()),
        companyDb(QStringLiteral("dspListaVilande"))
            .select(ListaVilandeSql()),
        companyDb(QStringLiteral("dspListaKlara"))
            .select(ListaKlaraSql()),

        // The list of imported invoices: the heads waiting in state psImporterad with what the
        // list checks (pending approvers, notes, approval mail, the coding rows' sum).
        companyDb(QStringLiteral("dspListaImport"))
            .select(ListaImportSql()),

        // ---- Company database: the generic provider --------------------------------------
        companyDb(QStringLiteral("dspTemp"))
            .acceptsCommandText(),
        // The same for the administration's own statements on what only the administrator writes.
        companyDb(QStringLiteral("dspTempAdmin"))
            .acceptsCommandText()
            .administration(),

        // ---- Company database: supplier, cost-object and account registers ---------------
        // The supplier list runs the supplier selection's query through dspLista above.
        // The card: one supplier. A row another user changed or deleted meanwhile is refused.
        companyDb(QStringLiteral("dspLevReg"))
            .select(QStringLiteral("SELECT * FROM leverantorer WHERE levnr = :LevNr"))
            .writes(QStringLiteral("leverantorer"), {QStringLiteral("LEVNR")}),
        // The object and account lists run the register's query (year and user bound).
        companyDb(QStringLiteral("dspObjektLista"))
            .select(QStringLiteral("SELECT o.nummer, o.benamning, o.aktiv, o.yearid, o.typ FROM objekt o WHERE o.typ = :Typ"))
            .acceptsCommandText(),
        // An object's approver row (TYP 100 + the object's type, YEARID '@').
        companyDb(QStringLiteral("dspObjektListaAttest"))
            .select(QStringLiteral("SELECT * FROM objekt WHERE typ = :Typ AND nummer = :Nummer ORDER BY yearid"))
            .writes(QStringLiteral("objekt"), {QStringLiteral("YEARID"), QStringLiteral("TYP"), QStringLiteral("NUMMER")}),
        // Favourites of one kind and user (blank: the whole company).
        companyDb(QStringLiteral("dspFavoriter"))
            .select(QStringLiteral("SELECT * FROM favoriter WHERE typ = :Typ AND COALESCE(TRIM(userid), '') = :UserId ORDER BY id"))
            .writes(QStringLiteral("favoriter"), {QStringLiteral("TYP"), QStringLiteral("ID"), QStringLiteral("USERID")})
            .whereKey(),

        // ---- System database ---------------------------------------------------------------
        // The companies a user may open: an active rights row and an ordinary user row.
        systemDb(QStringLiteral("dspCompanies"))
            .select(QStringLiteral(
                "SELECT c.guid, c.name, c.databas, c.extra1, c.erpsystem FROM companies c"
                " WHERE EXISTS (SELECT 1 FROM usersettings us JOIN users u ON u.userid = us.userid AND u.typ = 0"
                "  WHERE us.userid = :UserId AND UPPER(us.guid) = UPPER(c.guid) AND UPPER(us.aktiv) = 'J')"
                " ORDER BY c.name"))
            .acceptsCommandText(),
        systemDb(QStringLiteral("dspAllCompanies"))
            .select(QStringLiteral("SELECT * FROM companies ORDER BY name"))
            .writes(QStringLiteral("companies"), {QStringLiteral("GUID")}),
        systemDb(QStringLiteral("dspLicensUsers"))
            .select(QStringLiteral("SELECT * FROM users ORDER BY userid"))
            .writes(QStringLiteral("users"), {QStringLiteral("TYP"), QStringLiteral("USERID")})
            .detail(QStringLiteral("qUserSettings"), {QStringLiteral("USERID")}, {QStringLiteral("USERID")},
                    nested(QStringLiteral("SELECT * FROM usersettings WHERE userid = :USERID ORDER BY guid"))
                        .writes(QStringLiteral("usersettings"), {QStringLiteral("USERID"), QStringLiteral("GUID")}),
                    QStringLiteral("SELECT * FROM usersettings ORDER BY userid, guid")),
        // The companies page: every user's rights in every company, and the registry's users.
        systemDb(QStringLiteral("dspUserSettings"))
            .select(QStringLiteral("SELECT * FROM usersettings ORDER BY guid, userid"))
            .writes(QStringLiteral("usersettings"), {QStringLiteral("USERID"), QStringLiteral("GUID")}),
        systemDb(QStringLiteral("dspSystemUsers"))
            .select(QStringLiteral("SELECT typ, userid, namn, aktiv, epost FROM users ORDER BY UPPER(userid)"))
            .writes(QStringLiteral("users"), {QStringLiteral("TYP"), QStringLiteral("USERID")}),
        systemDb(QStringLiteral("dspDefaults"))
            .select(QStringLiteral("SELECT * FROM defaults ORDER BY grupp, id, userid"))
            .writes(QStringLiteral("defaults"), {QStringLiteral("GRUPP"), QStringLiteral("ID"), QStringLiteral("USERID")})
            .nothingRequired(),
        systemDb(QStringLiteral("dspFast"))
            .select(QStringLiteral("SELECT * FROM fast"))
            .writes(QStringLiteral("fast"), {QStringLiteral("DBVERSION")}),
        // Opens empty; used to append rows.
        systemDb(QStringLiteral("dspLog"))
            .select(QStringLiteral("SELECT * FROM log WHERE 1 = 0"))
            .writes(QStringLiteral("log"), {QStringLiteral("GUID")}),
        systemDb(QStringLiteral("dspKlientkontroll"))
            .select(QStringLiteral("SELECT * FROM klientkontroll WHERE produkt = 'norvika' ORDER BY databas"))
            .writes(QStringLiteral("klientkontroll"), {QStringLiteral("PRODUKT"), QStringLiteral("DATABAS")}),
        systemDb(QStringLiteral("dspInstans"))
            .select(QStringLiteral("SELECT serialno FROM instans")),
        systemDb(QStringLiteral("dsplicUserQuery"))
            .acceptsCommandText(),
    };
}

} // namespace server
