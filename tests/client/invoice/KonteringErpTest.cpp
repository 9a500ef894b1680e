// The transfer to the accounting system, the e-mail log and notes on the seeded company, with the
// tests' accounting system answering, failing and recording what it was asked.

#include "KonteringTestSupport.h"

#include "appserver/ServerMethods.h"
#include "firebird/LockTimeout.h"

#include <QElapsedTimer>

using namespace konteringtest;

namespace {

// Fixture for the transfer tests. storeInvoice writes straight to the tables, past the card, so a
// test must call Open before k knows the invoice. stored reads the tables again, so it shows what
// was committed or written there and not what a card's data sets hold in memory.
class KonteringErp : public KonteringTest {
protected:
    // Seeds an invoice that balances: 1250 less 250 moms is 1000, and the two rows are 600 and
    // 400. Only the second row carries accrual fields, so a plain transfer makes one SavePeriod
    // call. Two attest rows are added as well.
    int storeInvoice(const QString& status, const QString& doknr = QString())
    {
        // Incremented before use, so the first invoice is 301. Rows are numbered nr * 10 upwards,
        // 3010 and 3011 here, which leaves room for ten rows before invoice 302 starts at 3020.
        const int nr = ++m_nr;
        // An empty doknr goes in as NULL, not as an empty string, so the invoice counts as one
        // without a document number.
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, moms, valuta, valutakurs, status, doknr, kredit)"
                            " VALUES (?, 'L100', ?, ?, 1250, 250, 'SEK', 1, ?, ?, 'N')"),
             {nr, QDateTime(QDate::currentDate(), QTime(0, 0)), QDateTime(QDate::currentDate().addDays(30), QTime(0, 0)), status,
              doknr.isEmpty() ? QVariant() : QVariant(doknr)});
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate) VALUES (?, ?, '4010', 600, 600, 1)"),
             {nr * 10, nr});
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate, periodantal, perioddatum,"
                            " periodkonto) VALUES (?, ?, '5410', 400, 400, 1, 3, ?, '1790')"),
             {nr * 10 + 1, nr, QDate::currentDate()});
        // The first letter picks the type: ANNA gets typ 1 and BO typ 2.
        for (const char* row : {"ANNA", "BO"})
            exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, ?, ?, ?, 'x')"),
                 {QString::fromLatin1(row), nr, row[0] == 'A' ? 1 : 2, QDateTime::currentDateTime()});
        return nr;
    }

    // The column name is put into the SQL text because a column cannot be a bound parameter, so
    // pass only literals. NULL comes back as an empty string, which is why the tests check a
    // cleared column with isEmpty.
    QString stored(int nr, const char* column)
    {
        return value(QStringLiteral("SELECT %1 FROM levfakturor WHERE systemnr = ?").arg(QString::fromLatin1(column)), {nr}).toString();
    }

    int m_nr = 300;
};

// A transaction whose commit fails, as when the connection breaks at the last moment: the first
// `passes` commits go through.
struct FailingCommit : server::TransactionControl {
    // With the default of 0 the very first commit fails. Both this object and the real one are
    // only referred to, so each must outlive its use.
    explicit FailingCommit(server::TransactionControl& real, int passes = 0) : real(real), passes(passes) {}
    void Commit() override
    {
        // The test reads the old value and then decrements: with passes = 1 the first commit sees
        // 1 and goes through, the second sees 0 and throws, and so do those after it.
        if (passes-- > 0)
            return real.Commit();
        throw std::runtime_error("Förbindelsen till servern bröts");
    }
    // Rollback still reaches the real transaction. Otherwise the writes before the failed commit
    // would stay pending in the session, and the checks for nothing half-written would mean
    // nothing.
    void Rollback() override { real.Rollback(); }
    server::TransactionControl& real;
    int passes;
};

// Follows a successful transfer through the accounting system, the tables and the card, then shows
// that a card with outdated data cannot repeat it.
TEST_F(KonteringErp, AnExportStoresTheDocumentNumberTheLogRowAndTheAccruals)
{
    const int nr = storeInvoice(QStringLiteral("psReady"));
    k->Open(nr);
    ASSERT_TRUE(k->UpdateErp());
    // The order matters: the invoice is booked before its accrual. For 301 the calls are
    // "SaveInvoice 301" and "SavePeriod 301 3011"; row 3010 has no accrual and causes no call.
    EXPECT_EQ(erp->Calls, (QStringList{QStringLiteral("SaveInvoice %1").arg(nr), QStringLiteral("SavePeriod %1 %2").arg(nr).arg(nr * 10 + 1)}));
    EXPECT_EQ(stored(nr, "doknr"), QStringLiteral("5001"));
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated"));
    EXPECT_EQ(value(QStringLiteral("SELECT periodid FROM levtransar WHERE sysnr = ?"), {nr * 10 + 1}).toString(),
              QStringLiteral("PER-%1").arg(nr * 10 + 1));
    EXPECT_TRUE(value(QStringLiteral("SELECT periodid FROM levtransar WHERE sysnr = ?"), {nr * 10}).isNull());
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 103 AND userid = 'ANNA'"), {nr}), 1);
    // The frame shows the transferred invoice, read anew: nothing more to edit.
    EXPECT_EQ(F(k->cdsLevFaktura, "DOKNR").AsString(), QStringLiteral("5001"));
    EXPECT_TRUE(k->Redigering().RowsReadOnly);
    k->cdsSparaAttest.First();
    // The approvals of typ 1 and 2 are in the same data set, so the loop searches for 103. Without
    // this flag the test would pass even if the row were missing.
    bool sealed = false;
    for (; !k->cdsSparaAttest.Eof(); k->cdsSparaAttest.Next())
        if (F(k->cdsSparaAttest, "TYP").AsInteger() == 103) {
            sealed = true;
            EXPECT_EQ(F(k->cdsSparaAttest, "typnamn").AsString(), QStringLiteral("Överförd Testbok"));
        }
    EXPECT_TRUE(sealed);

    // A second transfer, from a card that read the invoice before the first: refused.
    const int other = storeInvoice(QStringLiteral("psReady"));
    // Must be opened before k transfers: this card then still holds psReady and no document
    // number, so the refusal has to come from what the database says now.
    auto stale = makeCore(*data);
    stale->Open(other);
    k->Open(other);
    ASSERT_TRUE(k->UpdateErp());
    // Cleared after k's own transfer, so that whatever is recorded from here on comes from the
    // stale card.
    erp->Calls.clear();
    try {
        stale->UpdateErp();
        // Without this line a transfer that returned normally would skip the catch block and the
        // test would go on.
        ADD_FAILURE() << "transferred twice";
    } catch (const shared::EmyException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("redan överförd"))) << e.message().toStdString();
        // The test system numbers upwards from 5001, so the second booked invoice is 5002. The
        // stale card never read that number, yet the message names it.
        EXPECT_TRUE(e.message().contains(QStringLiteral("5002"))) << e.message().toStdString();
    }
    EXPECT_TRUE(erp->Calls.isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 103"), {other}), 1);
}

// With status psAttest, UpdateErp asks for the invoice with GetInvoice instead of sending it with
// SaveInvoice. The return value tells whether the accounting system held it, and the status
// changes only when the answer says so.
TEST_F(KonteringErp, AReadBackLeavesTheDecisionToTheAccountingSystem)
{
    const int nr = storeInvoice(QStringLiteral("psAttest"));
    k->Open(nr);
    EXPECT_FALSE(k->UpdateErp()) << "the accounting system does not hold it yet";
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psAttest"));
    EXPECT_EQ(erp->Calls, QStringList{QStringLiteral("GetInvoice %1").arg(nr)});

    // Answers in place of the accounting system by changing the head in the card's data set.
    // EditIfBrowse comes first because a field can be set only in an editing state, and the data
    // set may already be in one.
    erp->OnGetInvoice = [](db::ClientDataSet& head, db::ClientDataSet&) {
        norvika::data::EditIfBrowse(head);
        F(head, "DOKNR").SetAsString(QStringLiteral("7007"));
        F(head, "STATUS").SetAsString(QStringLiteral("psUpdated"));
    };
    EXPECT_TRUE(k->UpdateErp());
    EXPECT_EQ(stored(nr, "doknr"), QStringLiteral("7007"));
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated"));
}

// Covers two points of failure: the accounting system does not answer, and the local commit fails
// after it has booked. In both cases the invoice keeps its old values and the claim remains.
TEST_F(KonteringErp, AFailureStoresNothingAndAfterTheExportItNamesTheDocumentNumber)
{
    const int nr = storeInvoice(QStringLiteral("psReady"));
    k->Open(nr);
    erp->FailOn = QStringLiteral("SaveInvoice");
    datatest::expectFailure([&] { k->UpdateErp(); }, QStringLiteral("Affärssystemet svarade inte"));
    EXPECT_TRUE(stored(nr, "doknr").isEmpty());
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));
    // The accounting system may hold it: the claim stays until a user who has looked releases it.
    EXPECT_EQ(stored(nr, "overfors_av"), QStringLiteral("ANNA"));
    // The card is read again so that it knows the claim before releasing it. Without the release
    // the next UpdateErp would be refused and never reach the commit under test.
    k->Open(nr);
    k->SlappOverforingsSparr();

    erp->FailOn.clear();
    k->Open(nr);
    // The claim is committed; the connection breaks after the accounting system has written.
    FailingCommit failing(data->sqlcDataSnap.methods(), 1);
    k->Transaction = &failing;
    // The database never received the number, so this message is where the user can find it. It is
    // 5001 because the failed SaveInvoice before used up no number.
    const QString text = datatest::expectFailure([&] { k->UpdateErp(); }, QStringLiteral("dokumentnummer 5001"));
    EXPECT_TRUE(text.contains(QStringLiteral("löpnr %1").arg(nr))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Förbindelsen till servern bröts"))) << text.toStdString();
    // The card belongs to the fixture and outlives the local `failing`, so the pointer must be
    // cleared before the test body ends.
    k->Transaction = nullptr;
    EXPECT_TRUE(stored(nr, "doknr").isEmpty()) << "nothing half-written";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 103"), {nr}), 0);
    EXPECT_EQ(stored(nr, "overfors_av"), QStringLiteral("ANNA")) << "booked but not stored: never booked again unseen";
}

// Two users press "Överför" on one invoice: the second, started while the first one's connector
// is about to write, is refused with the first user's name, reaches no accounting system and
// changes nothing.
TEST_F(KonteringErp, TwoUsersTransferringOneInvoiceBookItOnce)
{
    const int nr = storeInvoice(QStringLiteral("psReady"));
    // A login is a session of its own with its own accounting system, so bo->erp and erp show
    // separately which user's transfer got through.
    auto bo = login(QStringLiteral("BO"));
    auto hisCard = makeCore(*bo->data);
    // Both cards read the invoice before either transfer starts, so neither has seen a claim when
    // its button is pressed.
    hisCard->Open(nr);
    k->Open(nr);
    QStringList before, after;
    QString refusal;
    // Runs inside k->UpdateErp, once the claim is committed but before anything is booked. Nesting
    // the second transfer here gives the same overlap at each run without threads.
    erp->BeforeWrite = [&] {
        before = invoiceTables(company());
        refusal = datatest::expectFailure([&] { hisCard->UpdateErp(); },
                                          QStringLiteral("överförs till Testbokföring av ANNA (Anna Andersson) sedan"));
        after = invoiceTables(company());
    };
    ASSERT_TRUE(k->UpdateErp());
    // The hook refers to local variables, so it is removed before they go out of scope.
    erp->BeforeWrite = nullptr;
    EXPECT_EQ(erp->Booked, QStringList{QStringLiteral("%1 5001").arg(nr)});
    EXPECT_TRUE(bo->erp->Calls.isEmpty()) << bo->erp->Calls.join(u',').toStdString();
    // Two empty snapshots would also be equal; this shows that the hook ran and that there was
    // something to compare.
    EXPECT_FALSE(before.isEmpty());
    EXPECT_EQ(before, after) << "the refusal changed nothing";
    // He sees what stopped him.
    EXPECT_TRUE(hisCard->OverforingsSparrText().contains(QStringLiteral("ANNA"))) << hisCard->OverforingsSparrText().toStdString();
    EXPECT_EQ(stored(nr, "doknr"), QStringLiteral("5001"));
    EXPECT_TRUE(stored(nr, "overfors_av").isEmpty()) << "the claim goes with the document number";

    // Pressed again from his stale card: transferred already, still nothing reaches the accounting system.
    const QStringList done = invoiceTables(company());
    // The claim is gone by now, so the refusal rests on the stored document number and has another
    // text than the first one.
    datatest::expectFailure([&] { hisCard->UpdateErp(); }, QStringLiteral("redan överförd"));
    EXPECT_TRUE(bo->erp->Calls.isEmpty());
    EXPECT_EQ(invoiceTables(company()), done);
}

// A write that failed may have reached the accounting system: the invoice shows the claim, no
// transfer runs past it, and only a user with the right to transfer releases it, after a
// question that names who started the transfer and when.
TEST_F(KonteringErp, AFailedWriteKeepsTheClaimUntilAUserWhoCheckedReleasesIt)
{
    const int nr = storeInvoice(QStringLiteral("psReady"));
    k->Open(nr);
    erp->FailOn = QStringLiteral("SaveInvoice");
    const QString text = datatest::expectFailure([&] { k->UpdateErp(); }, QStringLiteral("Affärssystemet svarade inte"));
    EXPECT_TRUE(text.contains(QStringLiteral("spärrad för ny överföring"))) << text.toStdString();
    erp->FailOn.clear();
    const QDateTime sedan = value(QStringLiteral("SELECT overfors_sedan FROM levfakturor WHERE systemnr = ?"), {nr}).toDateTime();
    // An invalid time would format as an empty string, and the comparisons of the texts below
    // would then say nothing about the time.
    ASSERT_TRUE(sedan.isValid());

    k->Open(nr);
    // The short text has the user id alone, the tip below has the full name too. Both show the
    // time to the minute, so the stored value is formatted the same way.
    EXPECT_EQ(k->OverforingsSparrText(), QStringLiteral("Spärrad: överförs av ANNA sedan %1").arg(sedan.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    EXPECT_TRUE(k->OverforingsSparrTips().startsWith(QStringLiteral("Överföringen till Testbokföring påbörjades av ANNA (Anna Andersson) %1")
                                                          .arg(sedan.toString(QStringLiteral("yyyy-MM-dd HH:mm")))))
        << k->OverforingsSparrTips().toStdString();
    erp->Calls.clear();
    const QStringList before = invoiceTables(company());
    // ANNA holds the claim herself and is still refused: a claim stops its own user as well as
    // others.
    datatest::expectFailure([&] { k->UpdateErp(); }, QStringLiteral("överförs till Testbokföring av ANNA"));
    EXPECT_TRUE(erp->Calls.isEmpty()) << "a retry never books blindly";
    EXPECT_EQ(invoiceTables(company()), before);

    // CARL has no right to transfer: he may not release it.
    auto carl = login(QStringLiteral("CARL"));
    auto hisCard = makeCore(*carl->data);
    hisCard->Open(nr);
    // The right is checked twice: in what the card offers and again in the release itself, so
    // calling the release directly does not get round it.
    EXPECT_FALSE(hisCard->KanSlappaSparr());
    datatest::expectFailure([&] { hisCard->SlappOverforingsSparr(); }, QStringLiteral("behörighet"));
    EXPECT_EQ(invoiceTables(company()), before);

    // This only builds the text of the question; the release is the separate call further down.
    const QString question = k->SlappSparrFraga();
    EXPECT_TRUE(question.contains(QStringLiteral("påbörjades av ANNA (Anna Andersson) den %1").arg(sedan.toString(QStringLiteral("yyyy-MM-dd HH:mm")))))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("INTE finns i Testbokföring"))) << question.toStdString();
    k->SlappOverforingsSparr();
    EXPECT_TRUE(stored(nr, "overfors_av").isEmpty());
    EXPECT_TRUE(k->OverforingsSparrText().isEmpty());
    // Works on the same card without a new Open, since the release also cleared the claim the card
    // shows. The number is 5001 because the failed write booked nothing in the test system.
    ASSERT_TRUE(k->UpdateErp());
    EXPECT_EQ(erp->Booked, QStringList{QStringLiteral("%1 5001").arg(nr)});
}

// While the transfer runs its session holds the invoice: a release waits at most the lock
// timeout and is refused, and no one else can change the claimed invoice meanwhile.
TEST_F(KonteringErp, NeitherAReleaseNorASaveRunsPastATransferInProgress)
{
    // Shortens the wait for this test and puts it back in the destructor, so it is restored even
    // when an ASSERT leaves the test early. It restores the fixed value 10, not whatever was set
    // before.
    struct Timeout {
        Timeout() { fb::setLockTimeout(1); }
        ~Timeout() { fb::setLockTimeout(10); }
    } timeout;
    const int nr = storeInvoice(QStringLiteral("psReady"));
    auto other = login(servertest::kAdmin); // ANNA at a second computer
    auto card = makeCore(*other->data);
    auto bo = login(QStringLiteral("BO"));
    auto hisCard = makeCore(*bo->data);
    k->Open(nr);
    QStringList before, after;
    qint64 waited = 0;
    erp->BeforeWrite = [&] {
        before = invoiceTables(company());
        // Opened inside the hook because the claim does not exist until the transfer has started;
        // a card opened earlier would have none to release.
        card->Open(nr);
        // An ASSERT in a lambda leaves the lambda, not the test. The transfer then goes on, and
        // the comparison below fails too because `after` was never filled.
        ASSERT_TRUE(card->OverforingsSparr().has_value());
        QElapsedTimer clock;
        clock.start();
        datatest::expectFailure([&] { card->SlappOverforingsSparr(); }, QStringLiteral("pågår fortfarande"));
        waited = clock.elapsed();
        // BO's edit of the claimed invoice is refused by the database, with who holds it.
        hisCard->Open(nr);
        ASSERT_TRUE(assign(hisCard->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("BO-1")));
        // Post only moves the edit into the card's change log. The database first sees it when the
        // unit of work applies it.
        hisCard->cdsLevFaktura.Post();
        datatest::expectFailure(
            [&] {
                server::UnitOfWork work(bo->data->sqlcDataSnap.methods());
                work.apply(hisCard->cdsLevFaktura, QStringLiteral("fakturan"));
                work.commit();
            },
            QStringLiteral("överförs till affärssystemet av ANNA"));
        EXPECT_EQ(F(hisCard->cdsLevFaktura, "LEVFAKTNR").AsString(), QStringLiteral("BO-1")) << "his edit stays for another try";
        after = invoiceTables(company());
    };
    ASSERT_TRUE(k->UpdateErp());
    EXPECT_LT(waited, 8000) << "bounded by the lock timeout";
    EXPECT_EQ(before, after);
    EXPECT_EQ(erp->Booked.size(), 1);
    // storeInvoice leaves levfaktnr NULL, which reads as empty, so a "BO-1" here would mean that
    // the refused save got through.
    EXPECT_EQ(stored(nr, "levfaktnr"), QString());
}

// Each accrual's id is stored as it comes back: a failure after the invoice was booked says
// exactly what was booked and what was not, and what was booked is never offered again.
TEST_F(KonteringErp, EachAccrualIsStoredAsItComesBackAndTheMessageSaysWhatWasBooked)
{
    const int nr = storeInvoice(QStringLiteral("psReady"));
    // Gives the first row an accrual too. With the row added below the invoice has three, on rows
    // 3010, 3011 and 3012 for invoice 301.
    exec(QStringLiteral("UPDATE levtransar SET periodantal = 3, perioddatum = ?, periodkonto = '1790' WHERE sysnr = ?"),
         {QDate::currentDate(), nr * 10});
    exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate, periodantal, perioddatum,"
                        " periodkonto) VALUES (?, ?, '6110', 250, 250, 1, 2, ?, '1790')"),
         {nr * 10 + 2, nr, QDate::currentDate()});
    k->Open(nr);
    erp->FailOn = QStringLiteral("SavePeriod");
    // The first SavePeriod succeeds, the second fails and the third is not tried, which gives one
    // row for each outcome in the message.
    erp->FailOnCall = 2;
    const QString text = datatest::expectFailure([&] { k->UpdateErp(); }, QStringLiteral("är överförd till Testbokföring med dokumentnummer 5001"));
    EXPECT_TRUE(text.contains(QStringLiteral("konto 4010, 600,00: bokförd (PER-%1)").arg(nr * 10))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("konto 5410, 400,00: misslyckades"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("konto 6110, 250,00: inte överförd"))) << text.toStdString();
    // The message must lead with what was booked. Starting with the error would read as if the
    // whole transfer had failed.
    EXPECT_FALSE(text.startsWith(QStringLiteral("Affärssystemet svarade inte")));
    EXPECT_EQ(stored(nr, "doknr"), QStringLiteral("5001"));
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated"));
    auto periodId = [&](int sysnr) { return value(QStringLiteral("SELECT periodid FROM levtransar WHERE sysnr = ?"), {sysnr}).toString(); };
    EXPECT_EQ(periodId(nr * 10), QStringLiteral("PER-%1").arg(nr * 10)) << "committed as it came back";
    EXPECT_TRUE(periodId(nr * 10 + 1).isEmpty());
    EXPECT_TRUE(periodId(nr * 10 + 2).isEmpty());
    // One arg call fills both places marked %2, so invoice 301 gives "301 3010 PER-3010".
    EXPECT_EQ(erp->BookedPeriods, QStringList{QStringLiteral("%1 %2 PER-%2").arg(nr).arg(nr * 10)});
    EXPECT_TRUE(stored(nr, "overfors_av").isEmpty()) << "the invoice itself was stored";
}

// Sends by recording a new mail row in the open transaction, or fails.
struct Resender : norvika::invoice::TEpostResender {
    explicit Resender(TvbnData& data) : data(data) {}
    // Notes the attempt before doing anything else, so `sent` also holds attempts that fail.
    void SkickaEpost(int SystemNr, const QString& Epost, const QString& UserId) override
    {
        sent << QStringLiteral("%1 %2 %3").arg(SystemNr).arg(Epost, UserId);
        db::ClientDataSet q;
        q.SetRemoteServer(&data.dspcNorvika);
        q.SetProviderName(QStringLiteral("dspTemp"));
        q.SetCommandText(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, epost, eposttyp) VALUES (:G, :Nr, 0, :U, :E, 0)"));
        q.Params().ParamByName(QStringLiteral("G")).SetAsString(QStringLiteral("{NY}"));
        q.Params().ParamByName(QStringLiteral("Nr")).SetAsInteger(SystemNr);
        q.Params().ParamByName(QStringLiteral("U")).SetAsString(UserId);
        q.Params().ParamByName(QStringLiteral("E")).SetAsString(Epost);
        q.Execute();
        // Thrown after the INSERT on purpose: the caller then has a new row to roll back. Thrown
        // earlier, it would leave nothing to undo and prove less.
        if (fail)
            throw shared::EmyException(QStringLiteral("Servern tog inte emot brevet"));
    }
    TvbnData& data;
    QStringList sent;
    bool fail = false;
};

TEST_F(KonteringErp, AResentMailReplacesTheOldOneOrNothingChanges)
{
    const int nr = storeInvoice(QStringLiteral("psReceived"));
    // The sending date lies far back, so today's date in the card at the end can only come from
    // the resend.
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, epost, eposttyp, skickat) VALUES ('{M1}', ?, 0, 'BO', 'bo@example.com', 0, ?)"),
         {nr, QDateTime(QDate(2020, 1, 1), QTime(8, 0))});
    k->Open(nr);
    // No resender is set yet, so the call ends in a message to the user instead of sending.
    k->EMailResend();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Att skicka e-post igen finns inte i den här versionen av programmet.")});

    Resender resender(*data);
    k->EpostResender = &resender;
    resender.fail = true;
    datatest::expectFailure([&] { k->EMailResend(); }, QStringLiteral("Servern tog inte emot brevet"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{M1}'")), 1) << "the old mail stays";
    // The resender had already inserted this row when it failed, so its absence shows that the
    // insert was rolled back.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{NY}'")), 0);

    resender.fail = false;
    k->EMailResend();
    // Recipient and user are taken from the old mail's row: the user is BO, although ANNA is
    // logged in. The last entry is read because the failed attempt is in the list as well.
    EXPECT_EQ(resender.sent.last(), QStringLiteral("%1 bo@example.com BO").arg(nr));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{M1}'")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{NY}'")), 1);
    // The resender's INSERT sets no skickat, so this date was put into the card's data set by the
    // resend.
    EXPECT_EQ(F(k->cdsEpost, "SKICKAT").AsDate(), QDate::currentDate());
    EXPECT_EQ(k->cdsLevFaktura.ChangeCount(), 0) << "the shown time is not saved";
}

TEST_F(KonteringErp, MailsLeaveTheLogAndNotesGrowWithCommentsWhenSaved)
{
    const int nr = storeInvoice(QStringLiteral("psReceived"));
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, epost, eposttyp) VALUES ('{M2}', ?, 0, 'BO', 'bo@example.com', 0)"), {nr});
    k->Open(nr);
    // A note alone makes the saved invoice one to save (its card offers "Spara").
    ASSERT_EQ(k->cdsLevFaktura.State(), db::DataSetState::Browse);
    k->NyNotering(QStringLiteral("Först"), QStringLiteral("En notering utan annan ändring"));
    EXPECT_EQ(k->cdsLevFaktura.State(), db::DataSetState::Edit);
    // Cancel ends the open edit, CancelUpdates drops posted changes, and Open reads the invoice
    // anew. The trial note is thereby gone, which the count of one note after the save relies on.
    k->cdsLevFaktura.Cancel();
    k->cdsLevFaktura.CancelUpdates();
    k->Open(nr);
    k->PickerCloseUp(norvika::invoice::atAttest1, true, QStringLiteral("ANNA;"));
    // The deletion waits in the card and is carried out by the same save that stores the note.
    k->EMailDelete();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{M2}'")), 1) << "until the invoice is saved";
    k->NyNotering(QStringLiteral("Fråga"), QStringLiteral("Stämmer beloppet?"));
    EXPECT_TRUE(k->NoteringarImage());
    saveAsCard(*k);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{M2}'")), 0);
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM noteringar WHERE fakturasys = ?"), {nr}), 1);

    // From here the user is someone other than the note's author, which decides what AndraNotering
    // may change.
    actAs(*data, QStringLiteral("BO"));
    k->cdsNoteringar.First();
    ASSERT_EQ(k->cdsLevFaktura.State(), db::DataSetState::Browse);
    // A new subject, a new text and a comment are all passed in, but for another user's note only
    // the comment takes effect: subject and original text are kept.
    k->AndraNotering(QStringLiteral("Ändrat ämne"), QStringLiteral("Ändrad text"), QStringLiteral("Ja, det stämmer."));
    EXPECT_EQ(k->cdsLevFaktura.State(), db::DataSetState::Edit) << "a comment makes the saved invoice one to save again";
    saveAsCard(*k);
    EXPECT_EQ(value(QStringLiteral("SELECT subject FROM noteringar WHERE fakturasys = ?"), {nr}).toString(), QStringLiteral("Fråga"));
    const QString body = value(QStringLiteral("SELECT body FROM noteringar WHERE fakturasys = ?"), {nr}).toString();
    // The comment is added below the original text after a divider line with the user id. What
    // follows the id in that line is left unchecked.
    EXPECT_TRUE(body.startsWith(QStringLiteral("Stämmer beloppet?\r\n------------------ BO ")));
    EXPECT_TRUE(body.endsWith(QStringLiteral(" ------------------\r\nJa, det stämmer."))) << body.toStdString();
}


TEST_F(KonteringErp, ARefreshTakesTheInvoiceAndTheRatesAnewFromTheAccountingSystem)
{
    // A stored document number and psUpdated make this a transferred invoice, so its rows are
    // locked for the user and yet replaced by the refresh.
    const int nr = storeInvoice(QStringLiteral("psUpdated"), QStringLiteral("5100"));
    k->Open(nr);
    ASSERT_TRUE(k->Redigering().RowsReadOnly);
    erp->OnGetInvoice = [](db::ClientDataSet& head, db::ClientDataSet& rows) {
        norvika::data::EditIfBrowse(head);
        F(head, "LEVFAKTNR").SetAsString(QStringLiteral("F-99"));
        // Delete moves on to the next row, so the loop empties the set without stepping. The two
        // seeded rows give way to one.
        while (!rows.IsEmpty())
            rows.Delete();
        rows.Append();
        F(rows, "KONTO").SetAsString(QStringLiteral("4010"));
        // 1000 equals 1250 less 250 moms, so the difference checked below is 0.
        F(rows, "BELOPP").SetAsFloat(1000);
        rows.Post();
    };
    k->RefreshErp();
    // No save was called: the refresh itself writes the fetched head and rows to the database.
    EXPECT_EQ(stored(nr, "levfaktnr"), QStringLiteral("F-99"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ?"), {nr}), 1);
    EXPECT_DOUBLE_EQ(k->DiffBelopp, 0.0);
    EXPECT_TRUE(k->Redigering().RowsReadOnly) << "still transferred";
    EXPECT_FALSE(k->FyllerData);

    // New rates: the head's currency takes its rate anew.
    k->Open(storeInvoice(QStringLiteral("psReceived")));
    ASSERT_TRUE(assign(k->cdsLevFaktura, "VALUTA", QStringLiteral("EUR")));
    // Changed after the currency was chosen, so the card still has the old rate and 11.75 can only
    // come from RefreshValuta.
    exec(QStringLiteral("UPDATE valuta SET sell = 11.75 WHERE kod = 'EUR'"));
    erp->Calls.clear();
    k->RefreshValuta();
    EXPECT_EQ(erp->Calls, QStringList{QStringLiteral("ImportValuta")});
    EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "VALUTAKURS").AsFloat(), 11.75);
    // The rate lives in the company's table, not in this invoice, so it is set back to 11.5 for
    // whatever reads it next.
    exec(QStringLiteral("UPDATE valuta SET sell = 11.5 WHERE kod = 'EUR'"));
}

} // namespace
