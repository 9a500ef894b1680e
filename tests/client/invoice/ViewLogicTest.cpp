// The invoice card's core on the seeded company: the save with its pages, running number and
// status, the approvals and their limits, signing, the transfer and the hidden status change.

#include "KonteringTestSupport.h"
#include "ViewLogic.h"

#include "KonteraMall.h"
#include "PeriodAdm.h"

#include "appserver/ServerMethods.h"
#include "db/Reconcile.h"
#include "firebird/LockTimeout.h"

#include <QElapsedTimer>

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <functional>

using namespace konteringtest;
using norvika::invoice::NyStatus;
using norvika::invoice::TSidaRef;
using norvika::invoice::TStatusUnderlag;
using norvika::invoice::TViewLogic;
namespace nd = norvika::data;

namespace {

// The text comes back untrimmed, padding included, so callers comparing it with a fixed value add
// trimmed() where the column may be padded.
QString S(const db::ClientDataSet& ds, const char* name)
{
    return F(ds, name).AsString();
}

// Lets a save run against the real database up to its last step and fail there. Rollback still
// reaches the real transaction, so the tests can check in the tables that the work was undone. It
// keeps a reference, so the wrapped control must outlive it, and k->Transaction has to be reset
// before the object goes out of scope.
struct FailingCommit : server::TransactionControl {
    explicit FailingCommit(server::TransactionControl& real) : real(real) {}
    // Throws before the real commit is called, so what the save has written stays pending until
    // Rollback takes it back.
    void Commit() override { throw std::runtime_error("Förbindelsen till servern bröts"); }
    void Rollback() override { real.Rollback(); }
    server::TransactionControl& real;
};

// Puts a TViewLogic on top of the base fixture's invoice core k. Tests type into k's datasets,
// drive the save and the approvals through v, and then read the tables with SQL, so they compare
// what was stored and not merely what the card shows.
class ViewLogicTest : public KonteringTest {
protected:
    // The base must be set up first, since v is built on the core that k points to.
    void SetUp() override
    {
        KonteringTest::SetUp();
        v = std::make_unique<TViewLogic>(*k);
        // Messages are collected here instead of being shown, which lets a test check their number
        // as well as their text. Warnings from dialogs end up separately in boxes.
        v->OnInformation = [this](const QString& text) { infos << text; };
    }
    // Reverse order of SetUp: v works on the core behind k and has to go before the base takes
    // that down.
    void TearDown() override
    {
        v.reset();
        KonteringTest::TearDown();
    }

    // A picture stored as unregistered through the data module, as scanning stores it.
    qint64 addPicture(bool pdf)
    {
        // The counter gives every picture in a test its own file name; the second one, as a PDF,
        // becomes sida2.pdf.
        const QString file = dir.filePath(QStringLiteral("sida%1.%2").arg(++m_files).arg(pdf ? "pdf" : "jpg"));
        if (pdf) {
            // Two pages, so that one stored picture can appear as two entries in the page strip.
            QPdfWriter writer(file);
            writer.setPageSize(QPageSize(QPageSize::A4));
            QPainter p(&writer);
            p.drawText(200, 200, QStringLiteral("Faktura sida 1"));
            writer.newPage();
            p.drawText(200, 200, QStringLiteral("Faktura sida 2"));
        } else {
            QImage image(400, 560, QImage::Format_RGB32);
            image.fill(Qt::white);
            image.save(file, "JPG");
        }
        nd::TPictureInfo info;
        info.Guid = QUuid::createUuid();
        info.isPdf = pdf;
        data->AddPictureFile(file, info);
        // Committed at once, because several tests let a second session change or delete the
        // picture.
        data->Commit();
        // The picture just stored is taken to be the one with the highest number, so nothing else
        // may add pictures between the insert and this query.
        return value(QStringLiteral("SELECT MAX(systemnr) FROM bilder")).toLongLong();
    }

    // A new invoice of L100 (approvers ANNA and BO) coded in two rows.
    void typedInvoice(double belopp = 1250, double moms = 250)
    {
        // The two rows add up to the amount without VAT: with the defaults, 1250 - 250 = 1000 is
        // split into 600 and 400. The coding therefore balances, which an invoice needs to become
        // psReady once it is approved.
        newInvoice(QStringLiteral("L100"), belopp, moms);
        addRow(QStringLiteral("4010"), (belopp - moms) * 0.6);
        addRow(QStringLiteral("5410"), (belopp - moms) * 0.4);
    }

    // Stores a typed invoice with one picture and returns its number. Afterwards k still shows the
    // invoice and v->Sidor still holds its page, which later steps build on. The session's user
    // matters: the tests expect the approval rows of a save made as ANNA.
    int saveNew()
    {
        const qint64 jpg = addPicture(false);
        v->Sidor = {TSidaRef{jpg, 0}};
        typedInvoice();
        // EXPECT and not ASSERT, since the ASSERT macros can't be used in a function that returns
        // a value. After a failed save the caller would get the temporary negative number.
        EXPECT_TRUE(v->aSparaExecute());
        return F(k->cdsLevFaktura, "SYSTEMNR").AsInteger();
    }

    // Reads one column straight from the table, past the card's datasets. A NULL comes back as
    // empty text, which is how tests see that an edit was not stored. The column name is pasted
    // into the SQL, so it must be a literal from the test.
    QString stored(int nr, const char* column)
    {
        return value(QStringLiteral("SELECT %1 FROM levfakturor WHERE systemnr = ?").arg(QString::fromLatin1(column)), {nr}).toString().trimmed();
    }
    // Counts approval rows of one typ, for one user or, with user left empty, for everyone. Tests
    // use the second form to show that no other user got such a row.
    int rows(int nr, int typ, const QString& user = QString())
    {
        if (user.isEmpty())
            return count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = ?"), {nr, typ});
        return count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = ? AND userid = ?"), {nr, typ, user});
    }
    // Formats the limit with the default locale and two decimals, so the expected text follows the
    // same number format as the message it is compared with.
    static QString limitText(const char* format, double limit) { return QString::fromUtf8(format).arg(QLocale().toString(limit, 'f', 2)); }
    // The latest number handed out by the invoice series. The next save of a new invoice is
    // expected to get this value plus one.
    int nummer() { return value(QStringLiteral("SELECT nummer FROM nummer WHERE id = 'SYSLEVFAKTURA'")).toInt(); }
    // A done approval row as the program writes it, sealed.
    void sealedRow(const QString& user, int nr, int typ)
    {
        // One and the same time goes into the row and into its seal; a seal made with another time
        // would not match the row. The time has no fraction of a second that could be lost in
        // storage.
        const QDateTime when(QDate::currentDate(), QTime(8, 15, 0));
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, ?, ?, ?, ?)"),
             {user, nr, typ, when, norvika::invoice::AttestSeal(nr, typ, user, when)});
    }
    // Makes the session another user and shows the invoice as that user sees it.
    void as(const QString& user, int nr)
    {
        // The reopening rereads the invoice under the new user and drops edits that were not
        // saved, so changes meant for the new user have to be typed after this call.
        actAs(*data, user);
        k->Open(nr);
    }

    // Holds the generated picture files and deletes itself with them when the fixture is
    // destroyed.
    QTemporaryDir dir;
    std::unique_ptr<TViewLogic> v;
    // Texts given to OnInformation during the test, in order.
    QStringList infos;
    int m_files = 0;
};

// NyStatus gets everything it needs in its argument, so its rules are tested without database or
// fixture.
TEST(ViewStatus, TheStatusTableOfASave)
{
    using nd::psAttest;
    using nd::psGodkand;
    using nd::psMakulerad;
    using nd::psNew;
    using nd::psReady;
    using nd::psReceived;
    using nd::psUnkown;
    using nd::psUpdated;
    using nd::psVilande;
    // The values of a case are the present status, the extra status, whether the supplier is
    // blank, the status the table gives, the coding difference and a forced status, with psUnkown
    // for none. With psAttest from the table, a difference of 0 lifts the result to psReady, -100
    // leaves it at psAttest, and 0.004 counts as balanced. A transferred invoice (psUpdated) stays
    // so even with extra status 9 and a difference of 50.
    const struct {
        TStatusUnderlag in;
        nd::TPictureStatus out;
    } cases[] = {
        {{psReceived, 9, false, psAttest, 0, psUnkown}, psMakulerad},
        {{psReceived, 1, false, psAttest, 0, psUnkown}, psVilande},
        {{psNew, 0, false, psReceived, 0, psUnkown}, psReceived},
        {{psReceived, 0, false, psGodkand, 0, psUnkown}, psGodkand},
        {{psGodkand, 0, false, psAttest, 0, psUnkown}, psReady},
        {{psGodkand, 0, false, psAttest, -100, psUnkown}, psAttest},
        {{psGodkand, 0, false, psAttest, 0.004, psUnkown}, psReady},
        {{psUpdated, 9, false, psAttest, 50, psUnkown}, psUpdated},
        // A blank supplier keeps what the invoice was where the table says received.
        {{psNew, 0, true, psReceived, 0, psUnkown}, psNew},
        {{psNew, 0, true, psGodkand, 0, psUnkown}, psGodkand},
        // A forced status wins over everything.
        {{psReceived, 9, false, psReceived, 0, psReady}, psReady},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NyStatus(c.in), c.out) << nd::PictureStatusName(c.in.Status).toStdString() << " extra " << c.in.ExtraStatus;
}

// StatusDiff compares the amount without VAT with the sum of the coding rows, and a credit note
// turns the expected sign.
TEST_F(ViewLogicTest, TheBalanceOfAmountWithoutVatAndTheCoding)
{
    // The net amount is 1250 - 250 = 1000. Rows of 600 and 400 meet it, while 600 and 300 leave
    // 100 uncoded. On a credit note the rows must add up to -1000, so -600 and -400 balance and
    // the same figures with plus signs do not.
    const struct {
        bool kredit;
        double rad1, rad2;
        bool balanserar;
    } cases[] = {{false, 600, 400, true}, {false, 600, 300, false}, {true, -600, -400, true}, {true, 600, 400, false}};
    for (const auto& c : cases) {
        // Every case starts from an empty new invoice, so rows of the previous case are not added
        // to its sum.
        k->Open(-1);
        newInvoice(QStringLiteral("L100"), 1250, 250);
        if (c.kredit) {
            ASSERT_TRUE(assign(k->cdsLevFaktura, "KREDIT", QStringLiteral("J")));
        }
        addRow(QStringLiteral("4010"), c.rad1);
        addRow(QStringLiteral("5410"), c.rad2);
        EXPECT_EQ(norvika::invoice::StatusDiff(*k) == 0, c.balanserar) << c.rad1 << " " << c.rad2 << " kredit " << c.kredit;
        // Drops the unposted head, so the next round can open a new invoice without a pending
        // edit.
        k->cdsLevFaktura.Cancel();
    }
}

// Follows a first save through all tables it touches, then saves again to show that the second one
// updates and adds nothing. Until the first save the invoice and its rows carry a temporary
// negative number, which must be replaced everywhere.
TEST_F(ViewLogicTest, ANewInvoiceGetsOneNumberInEveryRowAndItsPagesLinked)
{
    const qint64 pdf = addPicture(true);
    const qint64 jpg = addPicture(false);
    // Three entries in the strip but two pictures: the PDF is there once for each of its pages,
    // and a picture without pages of its own has page 0.
    v->Sidor = {TSidaRef{pdf, 1}, TSidaRef{pdf, 2}, TSidaRef{jpg, 0}};
    typedInvoice();
    k->NyNotering(QStringLiteral("Fråga"), QStringLiteral("Stämmer beloppet?"));
    // Read before the save, because the save itself moves the series on.
    const int expected = nummer() + 1;
    ASSERT_TRUE(v->aSparaExecute());
    const int nr = F(k->cdsLevFaktura, "SYSTEMNR").AsInteger();
    EXPECT_EQ(nr, expected);
    // Comparing the whole list also proves that no second message was given.
    EXPECT_EQ(infos, QStringList{QStringLiteral("Fakturan har fått löpnummer %1!").arg(nr)});
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReceived"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ?"), {nr}), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM noteringar WHERE fakturasys = ?"), {nr}), 1);
    // ANNA, who saved, gets the 101 row. The 1001 and 1002 rows are the pending approvals of the
    // two levels, one for each approver of L100.
    EXPECT_EQ(rows(nr, 101, QStringLiteral("ANNA")), 1);
    EXPECT_EQ(rows(nr, 1001, QStringLiteral("ANNA")), 1);
    EXPECT_EQ(rows(nr, 1002, QStringLiteral("BO")), 1);
    // A row left with a negative invoiceid would still belong to the temporary number and be lost
    // to the stored invoice.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid < 0")), 0);
    // Two pictures, numbered in strip order; the PDF's first page is rendered.
    EXPECT_EQ(value(QStringLiteral("SELECT TRIM(id) || '/' || sida || '/' || TRIM(status) FROM bilder WHERE systemnr = ?"), {pdf}).toString(),
              QStringLiteral("%1/1/psReceived").arg(nr));
    // The picture after the PDF gets number 2 and not 3, since the PDF's two strip entries count
    // as one picture.
    EXPECT_EQ(value(QStringLiteral("SELECT TRIM(id) || '/' || sida FROM bilder WHERE systemnr = ?"), {jpg}).toString(), QStringLiteral("%1/2").arg(nr));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE systemnr = ? AND jpeg IS NOT NULL"), {pdf}), 1);

    // Saved again: no new number, no message, no row written twice.
    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("F-77")));
    ASSERT_TRUE(v->aSparaExecute());
    // Still the one message from the first save: the number is announced when it is drawn, not on
    // later saves.
    EXPECT_EQ(infos.size(), 1);
    EXPECT_EQ(nummer(), expected);
    EXPECT_EQ(stored(nr, "levfaktnr"), QStringLiteral("F-77"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ?"), {nr}), 2);
    EXPECT_EQ(rows(nr, 101), 1);
    // The flag that marks a save in progress must be down again after a save; other tests check
    // the same after refusals and exceptions.
    EXPECT_FALSE(v->Sparar);
}

// Runs into three checks in turn on the same unsaved invoice. They stop the save in different
// ways, which callers must be ready for: missing pages throw EmyException, a missing amount gives
// a box and returns false, and a missing approver gives a box and throws AbortError.
TEST_F(ViewLogicTest, ChecksStopTheSaveBeforeANumberIsDrawn)
{
    // Compared after the refusals: a number drawn too early would show up here as a gap in the
    // series.
    const int before = nummer();
    // No pages.
    typedInvoice();
    v->Sidor.clear();
    EXPECT_THROW(v->aSparaExecute(), shared::EmyException);
    // No amount.
    v->Sidor = {TSidaRef{addPicture(false), 0}};
    ASSERT_TRUE(assign(k->cdsLevFaktura, "BELOPP", 0.0));
    EXPECT_FALSE(v->aSparaExecute());
    EXPECT_TRUE(boxes.texts.contains(QStringLiteral("Fakturans belopp måste anges!")));
    EXPECT_EQ(nummer(), before);
    // A negative number shows that the card still holds the invoice as new.
    EXPECT_LT(F(k->cdsLevFaktura, "SYSTEMNR").AsInteger(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor")), 0);
    EXPECT_FALSE(v->Sparar);
    // No one named to attest (the number series draws in a transaction of its own, so a number
    // drawn before this check was lost for good).
    ASSERT_TRUE(assign(k->cdsLevFaktura, "BELOPP", 1250.0));
    // Kept so that the approver can be put back below and the same invoice saved.
    const QString attest2 = S(k->cdsData, "ATTEST2");
    ASSERT_TRUE(assign(k->cdsData, "ATTEST2", QString()));
    EXPECT_THROW(v->aSparaExecute(), db::AbortError);
    EXPECT_TRUE(boxes.texts.contains(QStringLiteral("Måste anges vem som ska attestera fakturan!")));
    EXPECT_EQ(nummer(), before);
    EXPECT_FALSE(v->Sparar);
    ASSERT_TRUE(assign(k->cdsData, "ATTEST2", attest2));
    // The edits are still there; with an amount and approvers it saves.
    EXPECT_TRUE(v->aSparaExecute());
    // After three refused attempts and one save the series has moved by exactly one.
    EXPECT_EQ(nummer(), before + 1);
}

// Two ways another session can get in between, with different outcomes: a page taken by someone
// else throws and leaves the invoice new, while a changed invoice returns false with a message and
// is read again.
TEST_F(ViewLogicTest, AnotherUsersWorkMeanwhile)
{
    // A page registered by another user: refused, nothing linked or stored.
    const qint64 a = addPicture(false);
    // The second page is the one BO takes. The first stays untouched, to show that a save with one
    // bad page doesn't link the good one either.
    const qint64 b = addPicture(false);
    v->Sidor = {TSidaRef{a, 0}, TSidaRef{b, 0}};
    typedInvoice();
    {
        // BO registers one of the pages in his own session.
        auto other = login(QStringLiteral("BO"));
        db::ClientDataSet& q = other->data->cdsTemp;
        q.SetCommandText(QStringLiteral("UPDATE bilder SET status = 'psReceived', id = '9999' WHERE systemnr = :Nr"));
        q.Params().ParamByName(QStringLiteral("Nr")).SetValue(b);
        q.Execute();
        // Without the commit, BO's change would be an open transaction and not a finished
        // registration.
        other->data->Commit();
    }
    datatest::expectFailure([&] { v->aSparaExecute(); }, QStringLiteral("Bilderna finnns inte längre som oregistrerade!"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor")), 0);
    // Page a still has its old status and a blank id, so it can be used in the next attempt.
    EXPECT_EQ(value(QStringLiteral("SELECT TRIM(status) || '/' || TRIM(id) FROM bilder WHERE systemnr = ?"), {a}).toString(), QStringLiteral("psNew/"));
    EXPECT_LT(F(k->cdsLevFaktura, "SYSTEMNR").AsInteger(), 0);

    // The invoice changed by another session since it was read: message and cancel.
    v->Sidor = {TSidaRef{a, 0}};
    ASSERT_TRUE(v->aSparaExecute());
    const int nr = F(k->cdsLevFaktura, "SYSTEMNR").AsInteger();
    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("MIN")));
    // Changes the row behind the card, after the card read it and before it saves.
    exec(QStringLiteral("UPDATE levfakturor SET levfaktnr = 'DERAS' WHERE systemnr = ?"), {nr});
    EXPECT_FALSE(v->aSparaExecute());
    EXPECT_TRUE(boxes.texts.contains(QStringLiteral("Fakturan har ändrats av en annan användare!")));
    EXPECT_EQ(stored(nr, "levfaktnr"), QStringLiteral("DERAS"));
    // The card now shows the other user's value, so the edit MIN is gone and would have to be
    // typed again.
    EXPECT_EQ(S(k->cdsLevFaktura, "LEVFAKTNR").trimmed(), QStringLiteral("DERAS"));
}

// Two users save one invoice: the second waits no longer than the lock timeout behind the first
// one's unfinished save and is told in Swedish who holds it; nothing of his is written, his
// edits stay, and once the first is done his save goes through.
TEST_F(ViewLogicTest, TwoUsersSavingOneInvoice)
{
    // Shortens the lock wait to one second for this test. The destructor puts back 10 even when an
    // ASSERT leaves the test early, so later tests are not affected.
    struct Timeout {
        Timeout() { fb::setLockTimeout(1); }
        ~Timeout() { fb::setLockTimeout(10); }
    } timeout;
    const int nr = saveNew();
    auto bo = login(QStringLiteral("BO"));
    db::ClientDataSet& his = bo->data->cdsTemp;
    his.SetCommandText(QStringLiteral("UPDATE levfakturor SET ocr = '4711' WHERE systemnr = :Nr"));
    his.Params().ParamByName(QStringLiteral("Nr")).SetValue(nr);
    // Executed without a commit, which keeps the invoice row locked by BO's transaction while ANNA
    // tries to save.
    his.Execute();

    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("ANNA-1")));
    // A snapshot of the invoice tables, compared after the refused save to show that not even a
    // part of it was written.
    const QStringList before = invoiceTables(company());
    QElapsedTimer clock;
    clock.start();
    const QString text = datatest::expectFailure([&] { v->aSparaExecute(); }, QStringLiteral("ändras just nu av en annan användare (BO)"));
    // The refusal comes as an exception alone; a box as well would tell the user twice.
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    // Well above the one second of waiting but below the default of 10, so a save that ignored the
    // shorter timeout would be caught here.
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_FALSE(text.contains(QStringLiteral("deadlock"))) << text.toStdString();
    EXPECT_EQ(invoiceTables(company()), before);
    EXPECT_EQ(S(k->cdsLevFaktura, "LEVFAKTNR"), QStringLiteral("ANNA-1")) << "her edit stays";
    EXPECT_FALSE(v->Sparar);

    bo->data->Commit();
    // His change came first; hers, read before it, is refused as a change by another user.
    boxes.texts.clear();
    // This time the lock is gone and the refusal has another reason: the row is no longer as ANNA
    // read it. It returns false and rereads the invoice, which is why her edit is typed again
    // below.
    EXPECT_FALSE(v->aSparaExecute());
    EXPECT_TRUE(boxes.texts.contains(QStringLiteral("Fakturan har ändrats av en annan användare!"))) << boxes.texts.join(u'|').toStdString();
    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("ANNA-1")));
    ASSERT_TRUE(v->aSparaExecute());
    EXPECT_EQ(stored(nr, "levfaktnr"), QStringLiteral("ANNA-1"));
    // BO's OCR number survives ANNA's save, since she made her last edit on the reread row.
    EXPECT_EQ(stored(nr, "ocr"), QStringLiteral("4711"));
}

// A coding row saved for an invoice that another user has just deleted is refused by the
// database (foreign key), in Swedish, and leaves no row without its invoice.
TEST_F(ViewLogicTest, ARowForAnInvoiceDeletedMeanwhileIsRefused)
{
    const int nr = saveNew();
    // Deletes past the program, so the card goes on showing an invoice that no longer exists.
    exec(QStringLiteral("DELETE FROM levfakturor WHERE systemnr = ?"), {nr});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ?"), {nr}), 0) << "went with the invoice";
    addRow(QStringLiteral("6110"), 100);
    QStringList refused;
    // The handler is shared by the whole process. The replacement below refers to the local list
    // refused, so the old one must be back before this test ends.
    const db::ReconcileHandler previous = db::defaultReconcileHandler();
    db::setDefaultReconcileHandler([&](db::ClientDataSet&, db::ReconcileError& e) {
        refused << e.message;
        return db::ReconcileAction::Abort;
    });
    // Applies the rows directly instead of through aSparaExecute, so that the refusal comes from
    // the database and not from a check made by the card. An EXPECT lets the test go on to restore
    // the handler.
    EXPECT_ANY_THROW({
        server::UnitOfWork work(data->sqlcDataSnap.methods());
        work.apply(k->cdsLevFaktura, QStringLiteral("fakturan"));
        work.commit();
    });
    db::setDefaultReconcileHandler(previous);
    EXPECT_EQ(refused, QStringList{QStringLiteral("Ändringen kunde inte sparas: fakturan som den hör till finns inte längre "
                                                  "(en annan användare har tagit bort den).")})
        << refused.join(u'|').toStdString();
    // The failed unit of work left nothing behind, so there is no coding row without an invoice.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ?"), {nr}), 0);
}

TEST_F(ViewLogicTest, AFailedSaveRollsAllBackAndKeepsTheEdits)
{
    // Three places where a save can break: when the pages are linked, when the PDF's first page is
    // rendered, and at the commit after everything has been written.
    enum Fail { Lank, Pdf, Commit };
    for (Fail fail : {Lank, Pdf, Commit}) {
        SCOPED_TRACE(static_cast<int>(fail));
        // Each round starts without pictures, so what an earlier round broke can't influence it.
        exec(QStringLiteral("DELETE FROM bilder"));
        k->Open(-1);
        const qint64 a = addPicture(false);
        qint64 bad = a;
        if (fail == Lank) {
            bad = addPicture(false);
            // A page that, as a broken import left it, still looks unregistered but belongs to an invoice.
            exec(QStringLiteral("UPDATE bilder SET id = '8888' WHERE systemnr = ?"), {bad});
        } else if (fail == Pdf) {
            bad = addPicture(true);
            // Bytes that are no PDF, and no ready JPEG either, so the save has to render the first
            // page and fails in doing so.
            exec(QStringLiteral("UPDATE bilder SET pdf = ?, jpeg = NULL WHERE systemnr = ?"), {QByteArray("inte en pdf"), bad});
        }
        v->Sidor = {TSidaRef{a, 0}, TSidaRef{bad, 0}};
        typedInvoice();
        // The temporary number, which head and rows must carry again after the rollback.
        const int temp = F(k->cdsLevFaktura, "SYSTEMNR").AsInteger();
        const int before = nummer();
        FailingCommit failing(data->sqlcDataSnap.methods());
        if (fail == Commit)
            k->Transaction = &failing;
        EXPECT_ANY_THROW(v->aSparaExecute());
        // Back to the ordinary transaction, both for the retry below and because failing ends with
        // this round.
        k->Transaction = nullptr;
        EXPECT_FALSE(v->Sparar);
        // The series hands out numbers outside the save's transaction: the drawn one stays unused.
        EXPECT_EQ(nummer(), before + 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor")), 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar")), 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest")), 0);
        EXPECT_EQ(value(QStringLiteral("SELECT TRIM(status) FROM bilder WHERE systemnr = ?"), {a}).toString(), QStringLiteral("psNew"));
        // Undoing the database is not enough. The save had already put the drawn number into the
        // card's datasets, and head and rows must return to the temporary one together or the
        // retry would work on rows that don't belong to the head.
        EXPECT_EQ(F(k->cdsLevFaktura, "SYSTEMNR").AsInteger(), temp);
        EXPECT_EQ(k->cdsLevTransar.RecordCount(), 2);
        for (k->cdsLevTransar.First(); !k->cdsLevTransar.Eof(); k->cdsLevTransar.Next())
            EXPECT_EQ(F(k->cdsLevTransar, "FAKTURASYSTEM").AsInteger(), temp);
        EXPECT_EQ(S(k->cdsLevFaktura, "ID").trimmed(), QStringLiteral("L100"));

        // With the cause gone, the same edits save.
        v->Sidor = {TSidaRef{a, 0}};
        ASSERT_TRUE(v->aSparaExecute());
        const int nr = F(k->cdsLevFaktura, "SYSTEMNR").AsInteger();
        // The failed attempt used up one number and the retry drew the next: with the series at
        // 10, the failure takes 11 and the invoice is stored as 12.
        EXPECT_EQ(nr, before + 2);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ?"), {nr}), 2);
        EXPECT_EQ(rows(nr, 101), 1);
        // The next round expects empty invoice tables after its failure, so the stored invoice has
        // to go.
        exec(QStringLiteral("DELETE FROM levfakturor"));
    }
}

// A save that failed at its commit leaves the head as it was before it: a new invoice is new
// again, so the retry checks its pages once more; a stored one keeps the stamp it was read with.
TEST_F(ViewLogicTest, ASaveRetriedAfterAFailedCommitChecksThePagesAgain)
{
    const qint64 page = addPicture(false);
    v->Sidor = {TSidaRef{page, 0}};
    typedInvoice();
    const int temp = F(k->cdsLevFaktura, "SYSTEMNR").AsInteger();
    FailingCommit failing(data->sqlcDataSnap.methods());
    k->Transaction = &failing;
    EXPECT_ANY_THROW(v->aSparaExecute());
    k->Transaction = nullptr;
    // If the status of the failed save had stayed on the head, the retry would take the invoice
    // for a stored one and skip the check that its pages are still unregistered.
    EXPECT_EQ(S(k->cdsLevFaktura, "STATUS").trimmed(), QStringLiteral("psNew"));
    EXPECT_EQ(F(k->cdsLevFaktura, "SYSTEMNR").AsInteger(), temp);

    // Meanwhile another user removes the page.
    {
        auto other = login(QStringLiteral("BO"));
        db::ClientDataSet& q = other->data->cdsTemp;
        q.SetCommandText(QStringLiteral("DELETE FROM bilder WHERE systemnr = :Nr"));
        q.Params().ParamByName(QStringLiteral("Nr")).SetValue(page);
        q.Execute();
        other->data->Commit();
    }
    // The retry finds that the page is gone, although the first attempt had accepted it.
    datatest::expectFailure([&] { v->aSparaExecute(); }, QStringLiteral("Bilderna finnns inte längre som oregistrerade!"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest")), 0);

    // A stored invoice whose save failed saves on the retry, not refused as changed by another.
    const int nr = saveNew();
    // The second half does the same with a stored invoice, where the stamp is what must be
    // restored.
    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("F-1")));
    k->Transaction = &failing;
    EXPECT_ANY_THROW(v->aSparaExecute());
    k->Transaction = nullptr;
    EXPECT_EQ(stored(nr, "levfaktnr"), QString());
    boxes.texts.clear();
    // Had the head kept the stamp of the failed save, it would differ from the one in the table
    // and the user would be told that someone else had changed the invoice. The boxes are printed
    // to show that message if it appears.
    ASSERT_TRUE(v->aSparaExecute()) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(stored(nr, "levfaktnr"), QStringLiteral("F-1"));
}

// A page of a stored invoice removed by another user is never silently left out of the save.
TEST_F(ViewLogicTest, APageGoneFromAStoredInvoiceStopsItsSave)
{
    const int nr = saveNew();
    // The page that saveNew linked; v->Sidor still lists it after BO has deleted it.
    const qint64 page = v->Sidor.first().BildNr;
    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("F-2")));
    {
        auto other = login(QStringLiteral("BO"));
        db::ClientDataSet& q = other->data->cdsTemp;
        q.SetCommandText(QStringLiteral("DELETE FROM bilder WHERE systemnr = :Nr"));
        q.Params().ParamByName(QStringLiteral("Nr")).SetValue(page);
        q.Execute();
        other->data->Commit();
    }
    // The message names both the picture and the invoice, so the user can tell which page is
    // missing.
    datatest::expectFailure([&] { v->aSparaExecute(); },
                            QStringLiteral("Bilden %1 till faktura %2 finns inte längre").arg(page).arg(nr));
    EXPECT_EQ(stored(nr, "levfaktnr"), QString());
    EXPECT_EQ(S(k->cdsLevFaktura, "LEVFAKTNR").trimmed(), QStringLiteral("F-2")) << "the edits stay in the card";
}

// Walks one invoice through hold and void and back, checking the approval rows that record each
// step. Extra status 1 gives psVilande and 9 gives psMakulerad; going back to 0 returns the status
// that the approvals give, here psReceived.
TEST_F(ViewLogicTest, HoldAndVoidRowsAndTheirEnd)
{
    const int nr = saveNew();
    ASSERT_TRUE(assign(k->cdsLevFaktura, "EXTRASTATUS", 1));
    ASSERT_TRUE(v->aSparaExecute());
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psVilande"));
    EXPECT_EQ(rows(nr, 220, QStringLiteral("ANNA")), 1);
    ASSERT_TRUE(assign(k->cdsLevFaktura, "EXTRASTATUS", 0));
    ASSERT_TRUE(v->aSparaExecute());
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReceived"));
    // Ending the hold removes the 220 row and writes 221 and 222 in its place, so a 220 row is
    // found just while the invoice is on hold.
    EXPECT_EQ(rows(nr, 220), 0);
    EXPECT_EQ(rows(nr, 221, QStringLiteral("ANNA")), 1);
    EXPECT_EQ(rows(nr, 222, QStringLiteral("ANNA")), 1);
    // On hold again: 220 back, the user's 221 gone.
    ASSERT_TRUE(assign(k->cdsLevFaktura, "EXTRASTATUS", 1));
    ASSERT_TRUE(v->aSparaExecute());
    EXPECT_EQ(rows(nr, 220), 1);
    EXPECT_EQ(rows(nr, 221), 0);

    // Voided: the e-mail log goes.
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, eposttyp, userid, epost) VALUES ('g1', ?, 0, 0, 'BO', 'bo@example.se')"), {nr});
    // Two rows of different typ, to show that voiding clears the log whatever the typ.
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, eposttyp, userid, epost) VALUES ('g2', ?, 1, 0, 'BO', 'bo@example.se')"), {nr});
    k->Open(nr);
    ASSERT_TRUE(assign(k->cdsLevFaktura, "EXTRASTATUS", 9));
    ASSERT_TRUE(v->aSparaExecute());
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psMakulerad"));
    EXPECT_EQ(rows(nr, 230, QStringLiteral("ANNA")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE faktsystemnr = ?"), {nr}), 0);
    ASSERT_TRUE(assign(k->cdsLevFaktura, "EXTRASTATUS", 0));
    ASSERT_TRUE(v->aSparaExecute());
    // Lifting the void leaves 231 and 232, the same pattern as 221 and 222 after a hold.
    EXPECT_EQ(rows(nr, 231), 1);
    EXPECT_EQ(rows(nr, 232), 1);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReceived"));
}

// Level 1 must be done before the invoice becomes psGodkand, and level 2 together with a balanced
// coding makes it psReady. What counts is whether a pending row remains, not that somebody has
// approved.
TEST_F(ViewLogicTest, ApprovalsInTwoLevelsWithinTheLimits)
{
    const int nr = saveNew();
    // CARL, not named, approves at level 1: his row, ANNA's pending row stays.
    as(QStringLiteral("CARL"), nr);
    v->DoAttest(norvika::invoice::atAttest1);
    EXPECT_EQ(rows(nr, 1, QStringLiteral("CARL")), 1);
    EXPECT_EQ(rows(nr, 1001, QStringLiteral("ANNA")), 1);
    // ANNA is still pending at level 1, so CARL's approval doesn't move the status.
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReceived"));

    as(QStringLiteral("ANNA"), nr);
    EXPECT_TRUE(v->aAttest1Enabled());
    v->aAttest1Execute();
    EXPECT_EQ(rows(nr, 1, QStringLiteral("ANNA")), 1);
    // The pending 1001 row has become a done row with typ 1; the two are not kept side by side.
    EXPECT_EQ(rows(nr, 1001), 0);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psGodkand"));

    // CARL over his limit: nothing recorded, in the action and in DoAttest.
    as(QStringLiteral("CARL"), nr);
    ASSERT_TRUE(assign(k->cdsLevFaktura, "BELOPP", 12500.0));
    ASSERT_TRUE(assign(k->cdsLevFaktura, "MOMS", 2500.0));
    // Posted in the card but not saved: the limit is tested against the amount shown, 12500
    // against CARL's 5000.
    k->cdsLevFaktura.Post();
    boxes.texts.clear();
    v->aAttest1Execute();
    EXPECT_EQ(boxes.texts.value(0), limitText(" CARL har bara rätt att attestera belopp uppt till %1!", 5000));
    EXPECT_FALSE(v->DoAttest(norvika::invoice::atAttest2));
    EXPECT_EQ(boxes.texts.value(1), limitText("Attesträtt för belopp upp till %1!", 5000));
    // Checks the number format itself, since the comparison above would hold with any locale that
    // both sides share.
    EXPECT_TRUE(boxes.texts.value(1).endsWith(QStringLiteral("000,00!")));
    EXPECT_EQ(rows(nr, 2), 0);
    // Drops the raised amount, so BO approves the stored 1250.
    k->Open(nr);

    // BO attests within his limit; the coding balances: ready.
    as(QStringLiteral("BO"), nr);
    // The same action as ANNA used, but with level 1 done it records BO at level 2.
    v->aAttest1Execute();
    EXPECT_EQ(rows(nr, 2, QStringLiteral("BO")), 1);
    EXPECT_EQ(rows(nr, 1002), 0);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));
}

// The limit belongs to the approver and not to whoever saves: CARL saves, but the message names
// BO.
TEST_F(ViewLogicTest, ASaveOverTheLimitIsRefusedWithoutAskingToAttestAnyway)
{
    const int nr = saveNew();
    // Raises the invoice past BO's limit of 50000 behind the card. The coding still balances:
    // 62500 - 12500 = 50000, and the rows times 50 give 30000 + 20000. The refusal therefore can't
    // come from a difference.
    exec(QStringLiteral("UPDATE levfakturor SET belopp = 62500, moms = 12500, status = 'psGodkand' WHERE systemnr = ?"), {nr});
    exec(QStringLiteral("UPDATE levtransar SET belopp = belopp * 50 WHERE fakturasystem = ?"), {nr});
    exec(QStringLiteral("DELETE FROM attest WHERE invoiceid = ? AND typ IN (1001, 1002)"), {nr});
    // The seal has to be genuine, or the approval would not count and there would be no limit to
    // check.
    sealedRow(QStringLiteral("BO"), nr, 2);
    as(QStringLiteral("CARL"), nr);
    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("X1")));
    boxes.texts.clear();
    EXPECT_FALSE(v->aSparaExecute());
    // Comparing the whole list shows that one message was given and no question followed it.
    EXPECT_EQ(boxes.texts, QStringList{limitText(" BO har bara rätt att attestera belopp uppt till %1!", 50000)});
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psGodkand"));
    EXPECT_EQ(stored(nr, "levfaktnr"), QString());
    EXPECT_EQ(S(k->cdsLevFaktura, "LEVFAKTNR").trimmed(), QStringLiteral("X1"));
}

// The limit holds on every save before the transfer, whoever saves and in whatever state, against
// the company's limits as they are now: a ready invoice whose approver's limit was lowered in
// another session, or whose amount or currency was changed after the approval, is not saved.
TEST_F(ViewLogicTest, TheLimitIsCheckedOnEverySaveBeforeTheTransfer)
{
    // One way for an approved, ready invoice to end up over its approver's limit.
    struct Case {
        const char* what;
        std::function<void(int nr)> change;   // made by another session after BO's approval
    };
    const Case cases[] = {
        {"limit lowered", [&](int) {
             auto admin = login(QStringLiteral("ANNA"));
             db::ClientDataSet& q = admin->data->cdsTemp;
             q.SetCommandText(QStringLiteral("UPDATE users SET attestbelopp = 1000 WHERE userid = 'BO'"));
             q.Execute();
             admin->data->Commit();
         }},
        {"currency changed around the program",
         [&](int nr) {
             // The amount of 12500 alone is within BO's 50000, but at the rate 11.5 it is 143750.
             // The case fails if the limit is compared with the amount in the invoice's own
             // currency.
             exec(QStringLiteral("UPDATE levfakturor SET valuta = 'EUR', valutakurs = 11.5, belopp = 12500, moms = 2500 WHERE systemnr = ?"), {nr});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous round ended as CARL, and both the new invoice and the first approval belong
        // to ANNA.
        actAs(*data, QStringLiteral("ANNA"));
        // Undoes the lowered limit of the first case, so that BO can approve again.
        exec(QStringLiteral("UPDATE users SET attestbelopp = 50000 WHERE userid = 'BO'"));
        const int nr = saveNew();
        v->aAttest1Execute();
        as(QStringLiteral("BO"), nr);
        v->aAttest1Execute();
        ASSERT_EQ(stored(nr, "status"), QStringLiteral("psReady"));
        c.change(nr);
        as(QStringLiteral("CARL"), nr);
        // Text, status and stamp in one value, to show that the refused save changed none of them.
        // COALESCE is needed because a NULL part would make the whole concatenation NULL.
        const QString before = value(QStringLiteral("SELECT COALESCE(levfaktnr, '') || '/' || status || '/' || tidpunkt FROM levfakturor WHERE systemnr = ?"), {nr}).toString();
        ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("Y2")));
        boxes.texts.clear();
        EXPECT_FALSE(v->aSparaExecute());
        // Compares the part before the amount, since the limit in the message differs between the
        // cases.
        EXPECT_EQ(boxes.texts.value(0).left(45), QStringLiteral(" BO har bara rätt att attestera belopp uppt t"));
        EXPECT_EQ(value(QStringLiteral("SELECT COALESCE(levfaktnr, '') || '/' || status || '/' || tidpunkt FROM levfakturor WHERE systemnr = ?"), {nr}).toString(), before);
    }
    exec(QStringLiteral("UPDATE users SET attestbelopp = 50000 WHERE userid = 'BO'"));
}

// A done approval written around the program makes nothing ready; the approver's own approval
// through the card replaces it with a real one.
TEST_F(ViewLogicTest, AForgedApprovalMakesNothingReady)
{
    const int nr = saveNew();
    v->aAttest1Execute();
    ASSERT_EQ(stored(nr, "status"), QStringLiteral("psGodkand"));
    // Removes BO's pending row, so the row inserted next looks as if he had already approved,
    // except for its seal.
    exec(QStringLiteral("DELETE FROM attest WHERE invoiceid = ? AND typ = 1002"), {nr});
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES ('BO', ?, 2, CURRENT_TIMESTAMP, 'x')"), {nr});
    k->Open(nr);
    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("F1")));
    ASSERT_TRUE(v->aSparaExecute());
    // Both levels have a done row and the coding balances, yet the status stays at level 1 because
    // the second row isn't counted.
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psGodkand"));
    EXPECT_EQ(k->OgiltigaAttester(), QStringLiteral("Attesten av BO räknas inte: raden har inget giltigt sigill."));

    as(QStringLiteral("BO"), nr);
    // The forged row stands in BO's name but must not keep him from approving for real.
    EXPECT_TRUE(v->aAttest1Enabled());
    v->aAttest1Execute();
    // One row and not two: his approval took the place of the forged one.
    EXPECT_EQ(rows(nr, 2, QStringLiteral("BO")), 1);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));
    EXPECT_EQ(k->OgiltigaAttester(), QString());
}

// Two sessions on one invoice: the one that still shows it unapproved cannot move an approval
// given meanwhile to another currency.
TEST_F(ViewLogicTest, ACurrencyChangedBehindAnApprovalInAnotherSessionIsNotSaved)
{
    const int nr = saveNew();
    k->Open(nr);
    {
        auto bo = login(QStringLiteral("BO"));
        // A complete second card on BO's own session, so his approval takes the ordinary way
        // through the program. The block closes it before ANNA goes on.
        auto core = makeCore(*bo->data);
        TViewLogic card(*core);
        card.Sidor = v->Sidor;
        core->Open(nr);
        card.aAttest1Execute();
        ASSERT_EQ(rows(nr, 1, QStringLiteral("BO")), 1);
    }
    // ANNA's card was read before the approval, so it still lets her change the currency; the save
    // is what has to catch it.
    ASSERT_TRUE(assign(k->cdsLevFaktura, "VALUTA", QStringLiteral("EUR")));
    boxes.texts.clear();
    EXPECT_FALSE(v->aSparaExecute());
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("Fakturan har ändrats av en annan användare!"));
    EXPECT_EQ(stored(nr, "valuta"), QStringLiteral("SEK"));
    // Read again, the invoice shows the approval, and its currency is locked.
    EXPECT_FALSE(k->Redigering().ValutaEnabled);
    EXPECT_FALSE(assign(k->cdsLevFaktura, "VALUTA", QStringLiteral("EUR")));
}

// With AutoAttest on, one save by ANNA records her at both levels and the invoice is ready at
// once. BO is the named approver at level 2, but nothing is recorded in his name.
TEST_F(ViewLogicTest, AnAutomaticApproverApprovesOnlyInHisOwnName)
{
    data->UserInformation.AutoAttest = true;
    const int nr = saveNew();
    EXPECT_EQ(rows(nr, 10, QStringLiteral("ANNA")), 1);
    EXPECT_EQ(rows(nr, 1, QStringLiteral("ANNA")), 1);
    EXPECT_EQ(rows(nr, 2, QStringLiteral("ANNA")), 1);
    EXPECT_EQ(rows(nr, 2, QStringLiteral("BO")), 0);
    EXPECT_EQ(rows(nr, 1), 1);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));
}

// What a double click does depends on the column and on whether the row is already signed. The
// result tells the caller which window to open, if any, while signing and its removal are done
// here on the current row.
TEST_F(ViewLogicTest, SigningCodingRowsByDoubleClick)
{
    using D = TViewLogic::TDubbelklick;
    typedInvoice();
    k->cdsLevTransar.First();
    EXPECT_EQ(v->GridDblClick(QStringLiteral("KONTO"), false, true), D::Inget);
    EXPECT_EQ(v->GridDblClick(QStringLiteral("USERID"), false, true), D::Signerad);
    EXPECT_EQ(S(k->cdsLevTransar, "USERID"), QStringLiteral("ANNA"));
    EXPECT_FALSE(F(k->cdsLevTransar, "TIDPUNKT").IsNull());
    // Anywhere on the own signed row removes the signature.
    EXPECT_EQ(v->GridDblClick(QStringLiteral("BELOPP"), false, true), D::Avsignerad);
    EXPECT_TRUE(S(k->cdsLevTransar, "USERID").isEmpty());
    // A row without account cannot be signed.
    k->cdsLevTransar.Append();
    // The row gets an amount but no account, which is enough to make the click on USERID do
    // nothing.
    F(k->cdsLevTransar, "BELOPP").SetAsFloat(10);
    EXPECT_EQ(v->GridDblClick(QStringLiteral("USERID"), false, true), D::Inget);
    k->cdsLevTransar.Cancel();
    EXPECT_EQ(v->GridDblClick(QStringLiteral("iPeriod"), true, true), D::Periodisering);
    EXPECT_EQ(v->GridDblClick(QStringLiteral("FROMDOCNO"), false, false), D::Foljesedel);
    // The same column as above; the last argument alone decides whether the click leads to the
    // delivery note.
    EXPECT_EQ(v->GridDblClick(QStringLiteral("FROMDOCNO"), false, true), D::Inget);
}

// A ready invoice can be transferred with both connector types tried here. In psAttest it depends
// on the type: erptAdmin and erptMamut allow it, erptCompact does not. An approved but unfinished
// or already transferred invoice is refused.
TEST_F(ViewLogicTest, TransferEnabledByConnectorTypeAndStatus)
{
    const int nr = saveNew();
    const struct {
        nd::TErpType typ;
        const char* status;
        bool enabled;
    } cases[] = {{nd::erptAdmin, "psReady", true},    {nd::erptCompact, "psReady", true},   {nd::erptAdmin, "psAttest", true},
                 {nd::erptMamut, "psAttest", true},   {nd::erptCompact, "psAttest", false}, {nd::erptAdmin, "psGodkand", false},
                 {nd::erptAdmin, "psUpdated", false}};
    const nd::TErpType old = data->ErpType;
    for (const auto& c : cases) {
        exec(QStringLiteral("UPDATE levfakturor SET status = ? WHERE systemnr = ?"), {QString::fromLatin1(c.status), nr});
        k->Open(nr);
        // Set on the shared data module after the invoice is opened, and put back after the loop.
        data->ErpType = c.typ;
        EXPECT_EQ(v->aErpEnabled(), c.enabled) << c.status << " " << c.typ;
    }
    data->ErpType = old;
}

TEST_F(ViewLogicTest, ATransferOpensAndClosesTheConnectorAroundIt)
{
    const int nr = saveNew();
    exec(QStringLiteral("UPDATE levfakturor SET status = 'psReady' WHERE systemnr = ?"), {nr});
    k->Open(nr);
    QList<bool> busy;
    // Adds two values for each call, the busy flag and k->FyllerData at that moment. One transfer
    // thus gives true, false when it opens and false, false when it closes.
    v->OnErpBusy = [&](bool b) { busy << b << k->FyllerData; };
    ASSERT_TRUE(v->aErpExecute());
    EXPECT_EQ(busy, (QList<bool>{true, false, false, false}));
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated"));
    EXPECT_FALSE(stored(nr, "doknr").isEmpty());
    EXPECT_EQ(rows(nr, 103), 1);

    // A failing connector: the bracket still closes.
    const int nr2 = saveNew();
    exec(QStringLiteral("UPDATE levfakturor SET status = 'psReady' WHERE systemnr = ?"), {nr2});
    k->Open(nr2);
    // Makes the test connector fail in the middle of the transfer, after the busy signal has been
    // given.
    erp->FailOn = QStringLiteral("SaveInvoice");
    busy.clear();
    EXPECT_ANY_THROW(v->aErpExecute());
    // The last value recorded is FyllerData at the closing call; if it were still set, the card
    // would stay in its filling state after the error.
    EXPECT_EQ(busy.last(), false);
    EXPECT_FALSE(k->FyllerData);
}

// On a credit note the template gets the factor -1, so its rows come out negative and can balance
// the amount.
TEST_F(ViewLogicTest, TheTemplateOnACreditNote)
{
    newInvoice(QStringLiteral("L100"), 1250, 250);
    ASSERT_TRUE(assign(k->cdsLevFaktura, "KREDIT", QStringLiteral("J")));
    ASSERT_TRUE(assign(k->cdsLevFaktura, "MALL", 1));
    int faktor = 0;
    // The callback takes the place of the template window: it sees the prepared template and
    // returns whether the rows are to be used.
    ASSERT_TRUE(v->aMallExecute([&](nd::TKonteraMall& mall) {
        faktor = mall.Faktor;
        return mall.Kalkylera();
    }));
    EXPECT_EQ(faktor, -1);
    ASSERT_GE(k->cdsLevTransar.RecordCount(), 1);
    k->cdsLevTransar.First();
    EXPECT_EQ(S(k->cdsLevTransar, "KONTO").trimmed(), QStringLiteral("6110"));
    EXPECT_DOUBLE_EQ(F(k->cdsLevTransar, "BELOPP").AsFloat(), -600.0);
    // Cancelled: nothing appended.
    const int before = k->cdsLevTransar.RecordCount();
    EXPECT_FALSE(v->aMallExecute([](nd::TKonteraMall&) { return false; }));
    EXPECT_EQ(k->cdsLevTransar.RecordCount(), before);
}

// The invoice already has a document number in the accounting system, so an accrual can't wait for
// a transfer. TaPeriod books it directly and stores the id it gets back on the coding row.
TEST_F(ViewLogicTest, AnAccrualOfATransferredInvoiceIsBookedAtOnce)
{
    const int nr = saveNew();
    exec(QStringLiteral("UPDATE levfakturor SET doknr = '5001', status = 'psUpdated' WHERE systemnr = ?"), {nr});
    k->Open(nr);
    k->cdsLevTransar.First();
    norvika::invoice::TPeriodAdm adm(*data, true);
    v->FyllPeriod(adm);
    EXPECT_TRUE(adm.isInAdmin);
    // FyllPeriod takes its values from the current coding row, so the cursor must be on the right
    // row before the call.
    EXPECT_EQ(adm.Text("KONTO").trimmed(), S(k->cdsLevTransar, "KONTO").trimmed());
    adm.cdsPeriod.Edit();
    adm.Set("INT_MONTH", 3);
    adm.Set("MOTKONTO", QStringLiteral("1790"));
    adm.Set("TXT", QStringLiteral("Hyra"));
    adm.cdsPeriod.Post();
    // Cleared so that the count below covers the calls made by TaPeriod.
    erp->Calls.clear();
    v->TaPeriod(adm);
    ASSERT_EQ(erp->Calls.size(), 1);
    EXPECT_TRUE(erp->Calls[0].startsWith(QStringLiteral("SavePeriod %1").arg(nr)));
    const int sysnr = F(k->cdsLevTransar, "SYSNR").AsInteger();
    EXPECT_EQ(value(QStringLiteral("SELECT periodantal FROM levtransar WHERE sysnr = ?"), {sysnr}).toInt(), 3);
    EXPECT_FALSE(value(QStringLiteral("SELECT periodid FROM levtransar WHERE sysnr = ?"), {sysnr}).toString().isEmpty());
}

// The accounting system booked the accrual but the invoice cannot be saved (another user changed
// it meanwhile): the id is stored on the row anyway, so the accrual is never offered for booking
// again, and the user is told so.
TEST_F(ViewLogicTest, AnAccrualBookedWhenTheInvoiceCannotBeSavedKeepsItsId)
{
    const int nr = saveNew();
    exec(QStringLiteral("UPDATE levfakturor SET doknr = '5001', status = 'psUpdated' WHERE systemnr = ?"), {nr});
    k->Open(nr);
    k->cdsLevTransar.First();
    const int sysnr = F(k->cdsLevTransar, "SYSNR").AsInteger();
    norvika::invoice::TPeriodAdm adm(*data, true);
    v->FyllPeriod(adm);
    adm.cdsPeriod.Edit();
    adm.Set("INT_MONTH", 3);
    adm.Set("MOTKONTO", QStringLiteral("1790"));
    adm.cdsPeriod.Post();
    // Changed after the card read the invoice, so the booking succeeds and the save that follows
    // it is refused.
    exec(QStringLiteral("UPDATE levfakturor SET ocr = '99' WHERE systemnr = ?"), {nr});
    const QString text = datatest::expectFailure([&] { v->TaPeriod(adm); },
                                                 QStringLiteral("Periodiseringen bokfördes i Testbokföring med id PER-%1, och id:t är sparat").arg(sysnr));
    EXPECT_EQ(value(QStringLiteral("SELECT periodid FROM levtransar WHERE sysnr = ?"), {sysnr}).toString(), QStringLiteral("PER-%1").arg(sysnr));
    // Number of months and counter account are stored along with the id, so the row tells what was
    // booked.
    EXPECT_EQ(value(QStringLiteral("SELECT periodantal || '/' || TRIM(periodkonto) FROM levtransar WHERE sysnr = ?"), {sysnr}).toString(),
              QStringLiteral("3/1790"));
    EXPECT_EQ(erp->BookedPeriods.size(), 1);
    // The refused save may have moved the cursor, so the row is looked up again by its number.
    k->cdsLevTransar.Locate(QStringLiteral("SYSNR"), sysnr);
    EXPECT_EQ(S(k->cdsLevTransar, "PERIODID"), QStringLiteral("PER-%1").arg(sysnr)) << "the card shows it booked";
}

// The start day comes from a setting, is held within the month of the invoice date, and gives way
// to a date already on the row.
TEST_F(ViewLogicTest, AccrualStartDay)
{
    // Day 31 in February becomes 28, or 29 in the leap year 2028; 15 is used as it is, and -4 is
    // raised to the first.
    const struct {
        const char* setting;
        QDate datum;
        QDate start;
    } cases[] = {{"31", QDate(2026, 2, 10), QDate(2026, 2, 28)},
                 {"31", QDate(2028, 2, 10), QDate(2028, 2, 29)},
                 {"15", QDate(2026, 3, 2), QDate(2026, 3, 15)},
                 {"-4", QDate(2026, 3, 2), QDate(2026, 3, 1)}};
    typedInvoice();
    for (const auto& c : cases) {
        exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, data) VALUES ('periodisering', 'dayofmonth', '  ', ?)"
                            " MATCHING (grupp, id, userid)"),
             {QString::fromLatin1(c.setting)});
        // Clears the time of the last reading, so the changed setting is fetched anew and not
        // taken from the values already loaded.
        data->UserInformation.Refresh.Default = QDateTime();
        F(k->cdsLevFaktura, "DATUM").SetAsDateTime(QDateTime(c.datum, QTime(0, 0)));
        EXPECT_EQ(v->PeriodStart(), c.start) << c.setting;
    }
    k->cdsLevTransar.First();
    k->cdsLevTransar.Edit();
    F(k->cdsLevTransar, "PERIODDATUM").SetAsDateTime(QDateTime(QDate(2026, 5, 3), QTime(0, 0)));
    k->cdsLevTransar.Post();
    // The row's own date wins, although the setting from the last case would give the first of the
    // month.
    EXPECT_EQ(v->PeriodStart(), QDate(2026, 5, 3));
}

// SattStatus sets a status past the ordinary rules but leaves a sealed 105 row telling who did it.
// A document number is enough to refuse it, whatever the status says: the invoice here is still
// psReceived.
TEST_F(ViewLogicTest, TheHiddenStatusChangeIsSealedAndRefusesATransferredInvoice)
{
    const int nr = saveNew();
    exec(QStringLiteral("UPDATE levfakturor SET doknr = '5001' WHERE systemnr = ?"), {nr});
    k->Open(nr);
    datatest::expectFailure([&] { v->SattStatus(nd::psReady); }, QStringLiteral("redan överförd"));
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReceived"));
    exec(QStringLiteral("UPDATE levfakturor SET doknr = NULL WHERE systemnr = ?"), {nr});
    k->Open(nr);
    v->SattStatus(nd::psReady);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));
    ASSERT_EQ(rows(nr, 105, QStringLiteral("ANNA")), 1);
    // The seal is checked with the time as the table returns it, which shows that it still holds
    // after storage.
    const QDateTime tid = value(QStringLiteral("SELECT tidpunkt FROM attest WHERE invoiceid = ? AND typ = 105"), {nr}).toDateTime();
    const QString seal = value(QStringLiteral("SELECT keycode FROM attest WHERE invoiceid = ? AND typ = 105"), {nr}).toString();
    EXPECT_EQ(norvika::invoice::CheckAttestSeal(seal, nr, 105, QStringLiteral("ANNA"), tid), 1);
    v->SattStatus(nd::psAttest);
    // A second change renews the 105 row instead of adding another, so it tells about the latest
    // change.
    EXPECT_EQ(rows(nr, 105), 1);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psAttest"));
}

} // namespace
