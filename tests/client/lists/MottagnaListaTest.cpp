// The work lists' core on the seeded company: who sees which invoice in the general list and in
// the lists of the server, the refresh that keeps the focus, the pages removed from a card, the
// rules of the navigation and the search filter, and the lists' runs through the accounting
// system.

#include "ListsTestSupport.h"

#include "ErpListor.h"

#include "appserver/InvoiceListSql.h"

#include <algorithm>

using namespace liststest;
using norvika::lists::TImportErp;
using norvika::lists::TOverforAlla;

namespace {

// Exercises the list logic without any window: invoices are made with saveNew, moved on with
// approve, and the lists are then read as a chosen user. Since what a list holds depends on the
// session's user, as() comes before the reads, and approve leaves the session with the approver.
// The first fixture checks visibility, calculated columns, focus and page removal, and the rules
// that need no database have a plain test of their own. The second fixture prepares approved
// invoices and runs them through a test connector, comparing its recorded calls with the stored
// statuses.
class MottagnaListaTest : public ListTest {
protected:
    // The three counts of the list to approve: the provider's rows, the main window's count and
    // the reminder's statement.
    void expectAttestCounts(const QString& user, int expected)
    {
        // The provider's list is filtered by the session's user, so the user is switched first.
        // The other two counts get the user as a parameter.
        as(user);
        EXPECT_EQ(providerLista(QStringLiteral("dspListaAttesterat")).size(), expected) << user.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT antal FROM p_getstatusantal(?) WHERE status = 'ATTEST'"), {user}), expected) << user.toStdString();
        // Assembled from the server's own FROM and condition, so the test follows them when they
        // change. The named parameter is turned into positional marks, and the user is passed
        // twice because the condition uses it twice; another occurrence would need another value.
        QString reminder = QStringLiteral("SELECT COUNT(*)") + server::FakturaListaFrom() + QStringLiteral(" WHERE ")
            + server::AttestListaVillkor(QStringLiteral("UserId"));
        reminder.replace(QStringLiteral(":UserId"), QStringLiteral("?"));
        EXPECT_EQ(count(reminder, {user, user}), expected) << user.toStdString();
    }
};

TEST_F(MottagnaListaTest, ADiscreetInvoiceIsSeenByThoseWithRightsAndItsApproversOnly)
{
    const int oppen = saveNew();
    const int diskret = saveNew(1, 1250, true);
    ASSERT_EQ(stored(diskret, "authorised"), QStringLiteral("1"));
    // CARL starts without either right, and the loop returns him to that after each case, so every
    // case grants exactly what its row says.
    exec(QStringLiteral("UPDATE users SET scanning = 'N', overforing = 'N' WHERE userid = 'CARL'"));
    const struct {
        const char* user;
        const char* rights;   // set on CARL before the list is read
        bool sees;
    } cases[] = {
        {"ANNA", "", true},                               // administrator (and level-1 approver)
        {"BO", "", true},                                 // pending level-2 approver
        {"CARL", "", false},                              // no right, no approval row
        {"CARL", "scanning = 'J'", true},
        {"CARL", "overforing = 'J'", true},
    };
    for (const auto& c : cases) {
        if (*c.rights)
            exec(QStringLiteral("UPDATE users SET %1 WHERE userid = 'CARL'").arg(QString::fromLatin1(c.rights)));
        // Comes after the rights are written, so the session is taken over with the rights of this
        // case.
        as(QString::fromLatin1(c.user));
        const QList<int> seen = allmanLista();
        EXPECT_TRUE(seen.contains(oppen)) << c.user << " " << c.rights;
        EXPECT_EQ(seen.contains(diskret), c.sees) << c.user << " " << c.rights;
        // Fetching a single invoice by its number must not be a way around the rule: for CARL
        // without rights both the fetch and the list have to say no. Where the invoice is visible,
        // either of them is enough.
        EXPECT_EQ(lista->HamtaTillListan(diskret) || seen.contains(diskret), c.sees) << c.user << " " << c.rights;
        exec(QStringLiteral("UPDATE users SET scanning = 'N', overforing = 'N' WHERE userid = 'CARL'"));
    }
    // CARL becomes an approver of it: he sees it without any right.
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('CARL', ?, 1001, CURRENT_TIMESTAMP)"), {diskret});
    as(QStringLiteral("CARL"));
    EXPECT_TRUE(allmanLista().contains(diskret));
    // One row per invoice although the user has several approval rows on it.
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('CARL', ?, 1, CURRENT_TIMESTAMP)"), {diskret});
    // CARL now has two approval rows on the invoice, typ 1001 and typ 1. A plain join to attest
    // would list it twice.
    EXPECT_EQ(allmanLista().count(diskret), 1);
}

TEST_F(MottagnaListaTest, TheServerListsFollowTheInvoiceThroughItsStates)
{
    const int nr = saveNew();
    // The second invoice is left untouched through the loop. It must stay in ANNA's list at every
    // step, which shows that approving one invoice does not move another.
    const int annan = saveNew();
    const struct Steg {
        const char* what;
        QList<int> annaAttest, boAttest, klara;
    } steg[] = {
        {"registered", {annan, nr}, {}, {}},
        {"ANNA approved", {annan}, {nr}, {}},
        {"BO attested", {annan}, {}, {nr}},
    };
    // The steps build on each other: the first pass checks the state after the save, the second
    // adds ANNA's approval and the third BO's.
    for (int i = 0; i < 3; ++i) {
        if (i == 1)
            approve(QStringLiteral("ANNA"), nr);
        if (i == 2)
            approve(QStringLiteral("BO"), nr);
        QList<int> anna = steg[i].annaAttest;
        // providerLista returns sorted numbers and the comparison is sensitive to order, so the
        // expected ones are sorted as well.
        std::sort(anna.begin(), anna.end());
        as(QStringLiteral("ANNA"));
        EXPECT_EQ(providerLista(QStringLiteral("dspListaAttesterat")), anna) << steg[i].what;
        as(QStringLiteral("BO"));
        // A pending level-2 row reaches BO's list only once level 1 is done.
        EXPECT_EQ(providerLista(QStringLiteral("dspListaAttesterat")), steg[i].boAttest) << steg[i].what;
        EXPECT_EQ(providerLista(QStringLiteral("dspListaKlara")), steg[i].klara) << steg[i].what;
        // The same expectation is checked against the three sources that count the approval list,
        // so they cannot drift apart. After ANNA's approval, for example, each gives 1 for her and
        // 1 for BO.
        expectAttestCounts(QStringLiteral("ANNA"), static_cast<int>(anna.size()));
        expectAttestCounts(QStringLiteral("BO"), static_cast<int>(steg[i].boAttest.size()));
    }
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));

    // Put on hold by ANNA: in her dormant list with the head's own approver lists.
    as(QStringLiteral("ANNA"), annan);
    ASSERT_TRUE(assign(k->cdsLevFaktura, "EXTRASTATUS", 1));
    ASSERT_TRUE(v->aSparaExecute());
    EXPECT_EQ(stored(annan, "status"), QStringLiteral("psVilande"));
    as(QStringLiteral("ANNA"));
    EXPECT_EQ(providerLista(QStringLiteral("dspListaVilande")), QList<int>{annan});
    // providerLista leaves the dataset open, so this reads the only row of the dormant list just
    // fetched.
    EXPECT_EQ(F(lista->cdsLista, "ATTEST1").AsString().trimmed(), stored(annan, "attest1"));
    // The invoice on hold has left the approval list, and the other one is already psReady, so
    // nothing remains for ANNA.
    EXPECT_EQ(providerLista(QStringLiteral("dspListaAttesterat")), QList<int>{});
    as(QStringLiteral("BO"));
    EXPECT_EQ(providerLista(QStringLiteral("dspListaVilande")), QList<int>{});
}

TEST_F(MottagnaListaTest, TheCalculatedColumnsOfAListRow)
{
    const int nr = saveNew();
    as(QStringLiteral("CARL"), nr);
    // CARL approves at level 1 although ANNA is the named approver. That makes the invoice partly
    // approved without finishing the level: ANNA is still the one it waits for, and level 1 stays
    // bold below.
    v->DoAttest(norvika::invoice::atAttest1);
    as(QStringLiteral("ANNA"));
    allmanLista();
    ASSERT_TRUE(lista->Locate(nr));
    const db::ClientDataSet& ds = lista->cdsLista;
    EXPECT_EQ(F(ds, "statustext").AsString(), QStringLiteral("Delgodkänd"));
    // 1 250 less the 250 VAT that saveNew sets as a fifth of the amount.
    EXPECT_DOUBLE_EQ(F(ds, "exmoms").AsFloat(), 1000.0);
    // -1 stands for no marker in both columns. Further down a note gives 0 and mail gives 1, so a
    // marker has to be tested against -1 and not against zero.
    EXPECT_EQ(F(ds, "noterat").AsInteger(), -1);
    EXPECT_EQ(F(ds, "isepost").AsInteger(), -1);
    EXPECT_EQ(F(ds, "ATTEST1").AsString(), QStringLiteral("ANNA;"));
    EXPECT_EQ(F(ds, "ANTALATTEST1").AsInteger(), 1);
    EXPECT_EQ(F(ds, "ATTESTID").AsString().trimmed(), QStringLiteral("ANNA"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SYSTEMNR")).DisplayLabel(), QStringLiteral("Löp Nr"));
    // Bold for the level the invoice waits for.
    const int row = ds.RecNo() - 1;
    EXPECT_TRUE(lista->AttestFet(row, 1));
    EXPECT_FALSE(lista->AttestFet(row, 2));
    // A note and a mail show their markers.
    exec(QStringLiteral("INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt, subject) VALUES (-1, ?, 'ANNA', CURRENT_TIMESTAMP, 'x')"), {nr});
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid) VALUES ('g1', ?, 0, 'ANNA')"), {nr});
    // A second mail from another user on the same invoice, so the record count below shows that
    // several mails do not multiply the row.
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid) VALUES ('g2', ?, 0, 'BO')"), {nr});
    allmanLista();
    ASSERT_TRUE(lista->Locate(nr));
    EXPECT_EQ(F(ds, "noterat").AsInteger(), 0);
    EXPECT_EQ(F(ds, "isepost").AsInteger(), 1);
    EXPECT_EQ(lista->cdsLista.RecordCount(), 1);
    // The hint names the approvers; unknown ids are skipped.
    EXPECT_EQ(lista->AttestHint(QString(), QStringLiteral("ANNA;NOONE;BO;")).count(QStringLiteral("\r\n")), 1);
}

TEST_F(MottagnaListaTest, TheRefreshKeepsTheFocusOrTheRowAtItsPlace)
{
    // With invoices 0, 1 and 2 in the list, approving 1 moves 2 up to index 1, so 2 gets the
    // focus. Approving 2 leaves nothing at index 2 and the focus falls back to 1, the new last
    // row. With alltidGamla the approved invoice stays focused although it no longer belongs to
    // the list.
    const struct {
        int focus;          // index of the invoice ANNA approves, focused before the refresh
        bool alltidGamla;
        int expected;       // index of the invoice focused after the refresh; -1: the approved one
        int rows;
    } cases[] = {
        {1, false, 2, 2},    // gone: the row now at the same index
        {2, false, 1, 2},    // gone from the end: the new last row
        {0, false, 1, 2},
        {1, true, -1, 3},    // kept, fetched into the list
    };
    for (const auto& c : cases) {
        // Starts every case with an empty table, so that the list holds exactly the three new
        // invoices and the indices in the table apply.
        exec(QStringLiteral("DELETE FROM levfakturor"));
        QList<int> nr;
        as(QStringLiteral("ANNA"));
        for (int i = 0; i < 3; ++i)
            nr << saveNew();
        lista->cdsLista.Close();
        lista->cdsLista.SetProviderName(QStringLiteral("dspListaAttesterat"));
        lista->Las();
        // rader does not sort, so this also establishes that the list comes in the order the
        // invoices were made, which the indices depend on.
        ASSERT_EQ(rader(lista->cdsLista), nr);
        ASSERT_TRUE(lista->Locate(nr.at(c.focus)));
        // Changes the invoice in the database only. The list keeps its three old rows and its
        // focus until LasOmBehallFokus reads again.
        approve(QStringLiteral("ANNA"), nr.at(c.focus));
        lista->LasOmBehallFokus(c.alltidGamla);
        EXPECT_EQ(lista->FokusSysNr(), nr.at(c.expected < 0 ? c.focus : c.expected)) << c.focus << " " << c.alltidGamla;
        // Three rows with alltidGamla means that the approved invoice was fetched in addition to
        // the two the list's own condition still gives.
        EXPECT_EQ(lista->cdsLista.RecordCount(), c.rows) << c.focus << " " << c.alltidGamla;
    }
}

// Removed pages are only noted by BildBorttagen and let go within the invoice's save. The three
// ways are a save that goes through, one refused because another user changed the invoice, and one
// whose commit fails.
TEST_F(MottagnaListaTest, RemovedPagesReturnWithTheSaveOnlyWhenItCommits)
{
    enum Way { Saved, ChangedByOther, RolledBack };
    // Fails at the last moment, after the save has written everything. Rollback is passed on to
    // the real transaction, since otherwise the writes would stay pending on the connection.
    struct FailingCommit : server::TransactionControl {
        explicit FailingCommit(server::TransactionControl& real) : real(real) {}
        void Commit() override { throw std::runtime_error("Förbindelsen till servern bröts"); }
        void Rollback() override { real.Rollback(); }
        server::TransactionControl& real;
    };
    for (Way way : {Saved, ChangedByOther, RolledBack}) {
        const int nr = saveNew(3);
        const QList<TSidaRef> sidor = v->Sidor;
        k->Open(nr);
        // Two pages removed from the strip of the stored invoice.
        v->Sidor = {sidor[1]};
        lista->BildBorttagen(sidor[0].BildNr);
        lista->BildBorttagen(sidor[2].BildNr);
        // No field of the head is changed here, so the dataset is put into edit mode explicitly
        // for the save.
        nd::EditIfBrowse(k->cdsLevFaktura);
        // Written after the card was opened, so the save meets a row that differs from the one it
        // read and returns false.
        if (way == ChangedByOther)
            exec(QStringLiteral("UPDATE levfakturor SET levfaktnr = 'DERAS' WHERE systemnr = ?"), {nr});
        FailingCommit failing(data->sqlcDataSnap.methods());
        if (way == RolledBack)
            k->Transaction = &failing;
        if (way == RolledBack) {
            EXPECT_ANY_THROW(v->aSparaExecute());
        } else {
            EXPECT_EQ(v->aSparaExecute(), way == Saved);
        }
        // failing lives on this pass's stack, so the pointer to it is cleared before it goes out
        // of scope.
        k->Transaction = nullptr;
        const QString linked = QStringLiteral("psReceived/%1/").arg(nr);
        if (way == Saved) {
            // bild gives status/id/page/supplier: the released picture is unregistered again,
            // linked to no invoice, numbered as page 1 and without a supplier.
            EXPECT_EQ(bild(sidor[0].BildNr), QStringLiteral("psNew//1/"));
            EXPECT_EQ(bild(sidor[2].BildNr), QStringLiteral("psNew//1/"));
            EXPECT_TRUE(bild(sidor[1].BildNr).startsWith(linked + QStringLiteral("1/")));
        } else {
            // After a save that did not commit, all three pages still belong to the invoice, the
            // two removed ones included.
            for (const TSidaRef& s : sidor)
                EXPECT_TRUE(bild(s.BildNr).startsWith(linked)) << way << " " << bild(s.BildNr).toStdString();
        }
        // Pages noted for removal could otherwise remain after a failed save and be released
        // together with the next pass's invoice.
        lista->RaderaBilder.clear();
    }
}

TEST_F(MottagnaListaTest, ARemovedPageThatMeanwhileBelongsElsewhereIsLeftAlone)
{
    const int nr = saveNew(2);
    const QList<TSidaRef> sidor = v->Sidor;
    k->Open(nr);
    v->Sidor = {sidor[0]};
    lista->BildBorttagen(sidor[1].BildNr);
    // Moves the page to another invoice between the removal in the card and the save. The save may
    // release a page only while it is still linked to the invoice being saved, so this one keeps
    // both its status and its new id.
    exec(QStringLiteral("UPDATE bilder SET id = '4711' WHERE systemnr = ?"), {sidor[1].BildNr});
    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("F-1")));
    ASSERT_TRUE(v->aSparaExecute());
    EXPECT_TRUE(bild(sidor[1].BildNr).startsWith(QStringLiteral("psReceived/4711/")));
}

TEST(MottagnaListaRules, NavigationAndSearchFilterEnabling)
{
    using L = TMottagnaLogic;
    // The position counts from 0, so in a list of three, 0 turns off the backward moves and 2 the
    // forward ones. A single row or an empty list (-1 of 0) turns off all four, and so does
    // editing or saving wherever the row is.
    const struct {
        int pos, count;
        bool editing, sparar;
        bool first, prior, next, last;
    } nav[] = {
        {0, 3, false, false, false, false, true, true},
        {1, 3, false, false, true, true, true, true},
        {2, 3, false, false, true, true, false, false},
        {0, 1, false, false, false, false, false, false},
        {1, 3, true, false, false, false, false, false},
        {1, 3, false, true, false, false, false, false},
        {-1, 0, false, false, false, false, false, false},
    };
    for (const auto& c : nav) {
        const auto n = L::Navigering(c.pos, c.count, c.editing, c.sparar);
        EXPECT_EQ(n.First, c.first) << c.pos << "/" << c.count;
        EXPECT_EQ(n.Prior, c.prior) << c.pos << "/" << c.count;
        EXPECT_EQ(n.Next, c.next) << c.pos << "/" << c.count;
        EXPECT_EQ(n.Last, c.last) << c.pos << "/" << c.count;
    }
    // An in-memory dataset that serves only to provide one text field and one date field for the
    // filter rule.
    db::ClientDataSet ds;
    ds.AddField(QStringLiteral("NAMN"), db::FieldType::String, 50);
    ds.AddField(QStringLiteral("DATUM"), db::FieldType::DateTime);
    ds.CreateDataSet();
    const db::Field* namn = ds.FindField(QStringLiteral("NAMN"));
    const db::Field* datum = ds.FindField(QStringLiteral("DATUM"));
    // Of the five cases only this one is enabled: text that is not blank, a string field and the
    // last argument false. Each of the others breaks one condition, the last one by having no
    // field at all.
    EXPECT_TRUE(L::FilterKnappEnabled(QStringLiteral("kontor"), namn, false));
    EXPECT_FALSE(L::FilterKnappEnabled(QStringLiteral("2026"), datum, false));
    EXPECT_FALSE(L::FilterKnappEnabled(QStringLiteral("  "), namn, false));
    EXPECT_FALSE(L::FilterKnappEnabled(QStringLiteral("kontor"), namn, true));
    EXPECT_FALSE(L::FilterKnappEnabled(QStringLiteral("kontor"), nullptr, false));
}

// ---- runs through the accounting system ----------------------------------------------------

class ErpListTest : public ListTest {
protected:
    // Ready and attested invoices in the list of approved ones, read as ANNA.
    QList<int> klara(int ready, int attesterade)
    {
        // The numbers are returned in the order made, ready ones first, so with klara(2, 1) the
        // attested one is nr[2]. The list is left open on the ready invoices, which is what the
        // runs work on.
        QList<int> nr;
        for (int i = 0; i < ready + attesterade; ++i) {
            const int n = saveNew();
            approve(QStringLiteral("ANNA"), n);
            approve(QStringLiteral("BO"), n);
            // The status is written straight to the table after both approvals, as the normal
            // approvals end in psReady.
            if (i >= ready)
                exec(QStringLiteral("UPDATE levfakturor SET status = 'psAttest' WHERE systemnr = ?"), {n});
            nr << n;
        }
        // approve left the session with BO, so ANNA is made the user again before the list is
        // read.
        as(QStringLiteral("ANNA"));
        providerLista(QStringLiteral("dspListaKlara"));
        return nr;
    }
};

TEST_F(ErpListTest, TransferOfAllSkipsAttestedInvoicesWhereTheConnectorCannotReadThemBack)
{
    for (nd::TErpType type : {nd::erptCompact, nd::erptAdmin}) {
        exec(QStringLiteral("DELETE FROM levfakturor"));
        // The connector kind decides how the attested invoice is treated: with erptCompact it is
        // passed over without a call, with erptAdmin it is read back first. Both end with one
        // invoice not transferred, so the recorded calls are what tells them apart.
        data->ErpType = type;
        erp->Calls.clear();
        const QList<int> nr = klara(2, 1);
        TOverforAlla run(*lista);
        int steps = 0;
        run.Progress.Step = [&] { ++steps; };
        const int ej = run.Kor(nr);
        // The skipped invoice counts as a step too, so the progress reaches the full three.
        EXPECT_EQ(steps, 3);
        if (type == nd::erptCompact) {
            EXPECT_EQ(ej, 1);
            EXPECT_EQ(stored(nr[2], "status"), QStringLiteral("psAttest"));
            EXPECT_FALSE(erp->Calls.contains(QStringLiteral("GetInvoice %1").arg(nr[2])));
        } else {
            // Read back; the test connector leaves it attested: counted as not transferred.
            EXPECT_TRUE(erp->Calls.contains(QStringLiteral("GetInvoice %1").arg(nr[2])));
            EXPECT_EQ(ej, 1);
        }
        EXPECT_EQ(stored(nr[0], "status"), QStringLiteral("psUpdated"));
        EXPECT_EQ(stored(nr[1], "status"), QStringLiteral("psUpdated"));
        // The list is read again: only the one left.
        EXPECT_EQ(rader(lista->cdsLista), QList<int>{nr[2]});
    }
    EXPECT_EQ(TOverforAlla::SlutText(1),
              QStringLiteral(" Av fakturorna fördes inte 1 över till affärssystemet!\r\n\r\nDetta eftersom de INTE är konterade utan har statusen \"Attesterad\""));
}

TEST_F(ErpListTest, AFailureOnTheThirdInvoiceKeepsTheFirstTwoTransferred)
{
    const QList<int> nr = klara(4, 0);
    TOverforAlla run(*lista);
    int steps = 0;
    // Step is called before its invoice is sent, so setting the failure on the third call hits the
    // third invoice, after two have gone through.
    run.Progress.Step = [&] {
        if (++steps == 3)
            erp->FailOn = QStringLiteral("SaveInvoice");
    };
    bool stopped = false;
    run.Progress.Stop = [&] { stopped = true; };
    const QString text = datatest::expectFailure([&] { run.Kor(nr); }, QStringLiteral("Fel på faktura med löp nr %1\r\n\r\n").arg(nr[2]));
    EXPECT_TRUE(text.contains(QStringLiteral("Affärssystemet svarade inte"))) << text.toStdString();
    // Progress is stopped and FyllerData is reset although the run ended in an exception; a card
    // still marked as filling would affect what comes after.
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(k->FyllerData);
    // Each invoice is committed by itself, so the failure takes back nothing of the first two, and
    // the fourth is never tried.
    EXPECT_EQ(stored(nr[0], "status"), QStringLiteral("psUpdated"));
    EXPECT_EQ(stored(nr[1], "status"), QStringLiteral("psUpdated"));
    EXPECT_EQ(stored(nr[2], "status"), QStringLiteral("psReady"));
    EXPECT_EQ(stored(nr[3], "status"), QStringLiteral("psReady"));
    EXPECT_EQ(rader(lista->cdsLista), (QList<int>{nr[2], nr[3]}));
    // The list was read again despite the failure, and the focus is on its first row, which is the
    // invoice that failed.
    EXPECT_EQ(lista->cdsLista.RecNo(), 1);
    // A row the list no longer holds.
    erp->FailOn.clear();
    // nr[3] goes through before the unknown number stops the run, so the rows are looked up one at
    // a time and not checked in advance.
    datatest::expectFailure([&] { run.Kor({nr[3], 999999}); }, QStringLiteral("Ett oväntat fel inträffade! Posten saknas! (Rad74)"));
    EXPECT_EQ(stored(nr[3], "status"), QStringLiteral("psUpdated"));
}

// "Överför alla" meets an invoice that another user's transfer holds (here one that broke off):
// it is passed over without reaching the accounting system, named afterwards, and the run goes on.
TEST_F(ErpListTest, TransferOfAllPassesOverAnInvoiceAnotherUsersTransferHolds)
{
    const QList<int> nr = klara(3, 0);
    const QDateTime sedan(QDate::currentDate(), QTime(8, 15));
    // klara has already read the list, so this hold is unknown to it and has to be discovered in
    // the database during the run.
    exec(QStringLiteral("UPDATE levfakturor SET overfors_av = 'BO', overfors_sedan = ?, overfors_anslutning = -1 WHERE systemnr = ?"),
         {sedan, nr[1]});
    erp->Calls.clear();
    TOverforAlla run(*lista);
    // An invoice held by someone else is not part of the returned count; it is reported through
    // Nekade instead.
    EXPECT_EQ(run.Kor(nr), 0);
    // The complete list of calls is compared, which shows both that the held invoice never reached
    // the connector and that the run continued after it.
    EXPECT_EQ(erp->Calls, (QStringList{QStringLiteral("SaveInvoice %1").arg(nr[0]), QStringLiteral("SaveInvoice %1").arg(nr[2])}));
    EXPECT_EQ(stored(nr[0], "status"), QStringLiteral("psUpdated"));
    EXPECT_EQ(stored(nr[1], "status"), QStringLiteral("psReady"));
    EXPECT_EQ(stored(nr[1], "overfors_av"), QStringLiteral("BO"));
    EXPECT_EQ(stored(nr[2], "status"), QStringLiteral("psUpdated"));
    ASSERT_EQ(run.Nekade.size(), 1);
    EXPECT_TRUE(run.Nekade[0].startsWith(QStringLiteral("Fakturan med löpnr %1 överförs till Testbokföring av BO (Bo Berg) sedan %2.")
                                              .arg(nr[1])
                                              .arg(sedan.toString(QStringLiteral("yyyy-MM-dd HH:mm")))))
        << run.Nekade[0].toStdString();
    EXPECT_TRUE(TOverforAlla::NekadeText(run.Nekade).startsWith(QStringLiteral("Följande fakturor överfördes inte:")));
    EXPECT_EQ(rader(lista->cdsLista), QList<int>{nr[1]});
}

TEST_F(ErpListTest, TheReadBackStopsBetweenInvoicesWhenTheUserSaysSo)
{
    const QList<int> nr = klara(3, 0);
    // Transfers the three first, so that there is something to read back, and the calls are then
    // cleared to leave only those of the import.
    TOverforAlla(*lista).Kor(nr);
    erp->Calls.clear();
    TImportErp run(*lista);
    int steps = 0;
    int asked = 0;
    run.Progress.Step = [&] { ++steps; };
    // Asks to stop from the first step on, but the run must put the question each time and obey
    // only a yes. After nr[0] the answer is no, after nr[1] it is yes, so two invoices are read,
    // Kor returns 2 and nr[2] is never requested.
    run.Progress.Avbryt = [&] { return steps >= 1; };
    // "Nej" once, then "Ja".
    run.FragaAvbryt = [&] { return ++asked > 1; };
    EXPECT_EQ(run.Kor(nr), 2);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(erp->Calls, (QStringList{QStringLiteral("GetInvoice %1").arg(nr[0]), QStringLiteral("GetInvoice %1").arg(nr[1])}));
}

} // namespace
