// Approvers and approval rows on the seeded company: lists and pending rows, the approval level,
// limits, the lookup fields and the picker, the log with its seals, revoking and what may be
// edited by rights and state.

#include "KonteringTestSupport.h"

#include "SelectUsers.h"

using namespace konteringtest;
using norvika::invoice::atAttest1;
using norvika::invoice::atAttest2;

namespace {

// An approval row to store. In typ, 1 and 2 are done approvals of level 1 and 2, and 1001 and 1002
// are the pending ones of the same levels. Other codes, such as 101, are events that show up in
// the log.
struct Row {
    const char* user;
    int typ;
};

class KonteringAttest : public KonteringTest {
protected:
    // An invoice written straight into the database, with sealed approval rows and two coding
    // rows, one signed by BO.
    int storeInvoice(const QString& status, const QList<Row>& attest, double belopp = 1250, const QString& doknr = QString(),
                     const QString& valuta = QStringLiteral("SEK"), double kurs = 1.0)
    {
        // Raised before use, so the first invoice is 101. The coding rows take nr * 10 and nr * 10
        // + 1, for example 1010 and 1011, which keeps them apart from those of invoice 102.
        const int nr = ++m_nr;
        // VAT is a fifth of the amount, 250 of 1250. An empty doknr is stored as NULL. The credit
        // mark stays N even for a negative amount, so tests with negative amounts depend on the
        // sign alone.
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, moms, valuta, valutakurs, status, doknr,"
                            " kredit) VALUES (?, 'L100', ?, ?, ?, ?, ?, ?, ?, ?, 'N')"),
             {nr, QDateTime(QDate::currentDate(), QTime(0, 0)), QDateTime(QDate::currentDate().addDays(30), QTime(0, 0)), belopp,
              belopp / 5, valuta, kurs, status, doknr.isEmpty() ? QVariant() : QVariant(doknr)});
        // A time in whole seconds, used both in the row and in its seal. The seal covers the time
        // to the second, so the two must agree when the row is read back.
        const QDateTime when(QDate::currentDate(), QTime(9, 30, 15));
        for (const Row& r : attest) {
            const QString user = QString::fromLatin1(r.user);
            exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, ?, ?, ?, ?)"),
                 {user, nr, r.typ, when, norvika::invoice::AttestSeal(nr, r.typ, user, when)});
        }
        // Each of the two coding rows takes 40 percent, 500 of 1250, and together they make up the
        // amount less VAT, 1000. Only the first is signed; the tests of revoking look for that
        // signature.
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate, userid) VALUES (?, ?, '4010', ?, ?, 1, 'BO')"),
             {nr * 10, nr, belopp * 0.4, belopp * 0.4});
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate) VALUES (?, ?, '6110', ?, ?, 1)"),
             {nr * 10 + 1, nr, belopp * 0.4, belopp * 0.4});
        return nr;
    }

    // Lists the approval rows as user and type. Sorting makes the comparison independent of the
    // order in the data set, and it is by text: "BO 1" comes before "BO 1002". The walk leaves the
    // cursor at the end.
    QStringList attestRows()
    {
        QStringList out;
        for (k->cdsAttest.First(); !k->cdsAttest.Eof(); k->cdsAttest.Next())
            out << QStringLiteral("%1 %2").arg(F(k->cdsAttest, "USERID").AsString()).arg(F(k->cdsAttest, "TYP").AsInteger());
        out.sort();
        return out;
    }

    int m_nr = 100;
};

TEST_F(KonteringAttest, TheListsBecomePendingRows)
{
    // Three kinds of row meet the new level-1 list: BO has approved, CARL waits on level 1 and is
    // left out of the list, and BO also waits on level 2, which the list must not touch.
    const int nr = storeInvoice(QStringLiteral("psReceived"), {{"BO", 1}, {"CARL", 1001}, {"BO", 1002}});
    k->Open(nr);
    k->TextToAttest(1001, QStringLiteral(" ANNA;bo;XY;"));   // XY is no user: neither added nor a reason to remove
    // CARL's pending row is gone and ANNA has got one. BO is named but has already approved, so he
    // keeps that row and gets no pending one beside it. Blanks and lower case in the list do no
    // harm.
    EXPECT_EQ(attestRows(), (QStringList{QStringLiteral("ANNA 1001"), QStringLiteral("BO 1"), QStringLiteral("BO 1002")}));
    // BO is pending on level 2 already and must not get a second row; only CARL is new.
    k->TextToAttest(1002, QStringLiteral("CARL;BO;"));
    EXPECT_EQ(attestRows(), (QStringList{QStringLiteral("ANNA 1001"), QStringLiteral("BO 1"), QStringLiteral("BO 1002"),
                                         QStringLiteral("CARL 1002")}));
    // An empty list removes every pending row of its level. Level 1 is left alone, both its
    // pending and its done row.
    k->TextToAttest(1002, QString());
    EXPECT_EQ(attestRows(), (QStringList{QStringLiteral("ANNA 1001"), QStringLiteral("BO 1")}));
    try {
        // The code must be that of a pending level. An unknown one is refused with an exception
        // before it can end up in a row.
        k->TextToAttest(3, QStringLiteral("ANNA;"));
        ADD_FAILURE() << "an unknown code";
    } catch (const shared::EmyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("En okänd attestkod har använts 3"));
    }
    // Every new row carries a valid seal.
    for (k->cdsAttest.First(); !k->cdsAttest.Eof(); k->cdsAttest.Next())
        EXPECT_EQ(norvika::invoice::CheckAttestSeal(F(k->cdsAttest, "KEYCODE").AsString(), nr, F(k->cdsAttest, "TYP").AsInteger(),
                                                    F(k->cdsAttest, "USERID").AsString(), F(k->cdsAttest, "TIDPUNKT").AsDateTime()),
                  1);
}

TEST_F(KonteringAttest, TheApprovalLevelFollowsTheRows)
{
    // GodkantDenna and AttesteratDenna concern the signed-in user, ANNA, while level concerns the
    // invoice as a whole.
    struct Case {
        QList<Row> rows;
        double belopp;
        norvika::data::TPictureStatus level;
        bool godkantDenna;
        bool attesteratDenna;
    };
    using namespace norvika::data;
    // In the second case ANNA has approved, but BO still waits on level 1, so the level stays
    // psReceived. In the third only level 2 waits, which gives psGodkand. With BO as the only
    // approver the level is the same, but ANNA has done nothing. An amount of 0.004 rounds to zero
    // and gives psUnkown in spite of the approval. User ids are compared without regard to case.
    const Case cases[] = {
        {{}, 1250, psReceived, false, false},
        {{{"BO", 1001}, {"anna", 1}}, 1250, psReceived, true, false},
        {{{"ANNA", 1}, {"BO", 1002}}, 1250, psGodkand, true, false},
        {{{"ANNA", 1}, {"Anna", 2}}, 1250, psAttest, true, true},
        {{{"BO", 1}}, 1250, psGodkand, false, false},
        {{{"BO", 1}}, 0.004, psUnkown, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.belopp).toStdString());
        k->Open(storeInvoice(QStringLiteral("psReceived"), c.rows, c.belopp));
        EXPECT_EQ(k->KanAttestera(), c.level);
        EXPECT_EQ(k->GodkantDenna, c.godkantDenna);
        EXPECT_EQ(k->AttesteratDenna, c.attesteratDenna);
    }
}

TEST_F(KonteringAttest, TheLimitCoversTheAmountInTheHomeCurrency)
{
    struct Case {
        double limit;     // BO's limit
        double belopp;
        double kurs;
        bool passes;
    };
    // Limit and amount are compared in SEK after rounding to two decimals, and an equal limit is
    // enough. 12000.004 becomes 12000.00 and covers 12000, while 11999.99 does not. 1000 at 11.5
    // needs 11500, so 11499.99 falls short by the smallest step.
    const Case cases[] = {{12000.004, 12000, 1.0, true}, {11999.99, 12000, 1.0, false}, {11500, 1000, 11.5, true},
                          {11499.99, 1000, 11.5, false}, {50000, 1000, 11.50004, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        exec(QStringLiteral("UPDATE users SET attestbelopp = ? WHERE userid = 'BO'"), {c.limit});
        // The limit was changed straight in the database. Without emptying the cache the check
        // could go on using the limit of the previous case.
        session->cache->ClearCache();
        k->Open(storeInvoice(QStringLiteral("psGodkand"), {}, c.belopp, QString(), QStringLiteral("EUR"), c.kurs));
        // CheckAttestRatt answers twice: the return value says whether the limit is enough, and
        // ratt receives the limit itself, rounded, also when it is too low.
        double ratt = 0;
        EXPECT_EQ(k->CheckAttestRatt(QStringLiteral("bo"), ratt), c.passes);
        EXPECT_DOUBLE_EQ(ratt, shared::RoundDecimals(c.limit, 2));
    }
    double ratt = 0;
    // An unknown user is refused and gets -1, which can be told from a real limit of 0.
    EXPECT_FALSE(k->CheckAttestRatt(QStringLiteral("XY"), ratt));
    EXPECT_DOUBLE_EQ(ratt, -1.0);
    // Puts back the limit that other cases count on for BO.
    exec(QStringLiteral("UPDATE users SET attestbelopp = 50000 WHERE userid = 'BO'"));

    // The level-2 picker offers those whose limit covers the same amount.
    k->Open(storeInvoice(QStringLiteral("psGodkand"), {{"ANNA", 1}}, 1000, QString(), QStringLiteral("EUR"), 11.5));
    // The picker gets the amount in SEK, 1000 * 11.5. For level 1 it gets 0, since that level asks
    // for no limit.
    EXPECT_DOUBLE_EQ(k->PickerSetup(atAttest2).AttestBelopp, 11500.0);
    EXPECT_DOUBLE_EQ(k->PickerSetup(atAttest1).AttestBelopp, 0.0);
}

// One rule for every place that asks whether a limit covers an invoice: the approval itself, the
// level-2 list check and the picker. BO's limit is 50 000 SEK, CARL's 5 000; level 1 has none.
TEST_F(KonteringAttest, LimitsHoldInSekForEveryCurrencyAndSign)
{
    struct Case {
        double belopp;
        const char* valuta;
        double kurs;
        bool bo;     // BO's limit covers it
        bool carl;   // CARL's limit covers it
    };
    // The size of the amount counts, not its sign. 4000 EUR at 11.5 is 46 000 SEK, which BO's 50
    // 000 covers and CARL's 5 000 does not. 6000 EUR is 69 000 SEK, too much for both. Compared in
    // euro, CARL would wrongly pass with 4000 and BO with 6000.
    const Case cases[] = {
        {4000, "SEK", 1.0, true, true},     {-4000, "SEK", 1.0, true, true},
        {6000, "SEK", 1.0, true, false},    {-6000, "SEK", 1.0, true, false},
        {4000, "EUR", 11.5, true, false},   {-4000, "EUR", 11.5, true, false},
        {6000, "EUR", 11.5, false, false},  {-6000, "EUR", 11.5, false, false},
    };
    // One picker is used for all cases, so each round has to close it before the next sets a new
    // amount and invoice.
    norvika::invoice::TSelectUsers picker(*data);
    for (const Case& c : cases) {
        for (auto level : {atAttest1, atAttest2}) {
            SCOPED_TRACE(QStringLiteral("%1 %2, level %3").arg(c.belopp).arg(QString::fromLatin1(c.valuta)).arg(int(level)).toStdString());
            // Only ANNA has a row, so no approval or pending row of BO or CARL can affect the
            // outcome; what is left is the limit.
            const int nr = storeInvoice(QStringLiteral("psReceived"), {{"ANNA", 1001}}, c.belopp, QString(), QString::fromLatin1(c.valuta), c.kurs);
            k->Open(nr);
            // Amount and type come from the card's own setup and are not worked out again here, so
            // the test also covers what is handed to the picker.
            const norvika::invoice::TPickerSetup setup = k->PickerSetup(level);
            picker.AttestBelopp = setup.AttestBelopp;
            picker.SetSelectedUsers(QString(), setup.Typ, nr);
            for (const char* user : {"BO", "CARL"}) {
                const QString id = QString::fromLatin1(user);
                // Level 1 has no limit, so both users are expected there whatever the amount.
                const bool covers = level == atAttest1 || (id == QLatin1String("BO") ? c.bo : c.carl);
                SCOPED_TRACE(user);
                // The approval of level 2.
                if (level == atAttest2) {
                    double ratt = 0;
                    EXPECT_EQ(k->CheckAttestRatt(id, ratt), covers);
                }
                // The picker offers only those it covers.
                bool offered = false;
                for (picker.cdsUsers.First(); !picker.cdsUsers.Eof(); picker.cdsUsers.Next())
                    offered = offered || F(picker.cdsUsers, "USERID").AsString() == id;
                EXPECT_EQ(offered, covers);
                // The list of approvers of the level.
                bool taken = true;
                try {
                    // Accepting a list runs the same limit check and throws for a user whose limit
                    // is too low. The exception is the only sign of a refusal, hence the flag.
                    k->PickerCloseUp(level, true, id + u';');
                } catch (const shared::EmyException& e) {
                    taken = false;
                    EXPECT_TRUE(e.message().startsWith(id + QStringLiteral(" har attesträtt upp till"))) << e.message().toStdString();
                }
                EXPECT_EQ(taken, covers);
            }
            // Closes the picker and drops what the accepted lists changed on the invoice, so that
            // the next Open starts without an unfinished edit.
            picker.CloseManual();
            k->cdsLevFaktura.Cancel();
        }
    }
}

// An approval row written around the program does not count toward the level it claims; the
// card says why the invoice is not ready, and the saved state follows only what counts.
TEST_F(KonteringAttest, OnlyApprovalsWithAValidSealCount)
{
    const int nr = storeInvoice(QStringLiteral("psGodkand"), {{"ANNA", 1}});
    // What a database tool writes: a done level-2 row with no seal, or another row's seal.
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES ('BO', ?, 2, CURRENT_TIMESTAMP, NULL)"), {nr});
    k->Open(nr);
    // BO's row claims level 2. If it counted, the level would be psAttest; it stays where ANNA's
    // sealed row puts it.
    EXPECT_EQ(k->KanAttestera(), norvika::data::psGodkand);
    EXPECT_EQ(k->CountedApprovers(2), QStringList());
    EXPECT_EQ(k->CountedApprovers(1), QStringList{QStringLiteral("ANNA")});
    // The text names the user and the kind of approval: Attesten for level 2, Godkännandet for
    // level 1, one line for each row.
    EXPECT_EQ(k->OgiltigaAttester(), QStringLiteral("Attesten av BO räknas inte: raden har inget giltigt sigill."));
    // Named again as approver, BO keeps his pending row: the forged one is no approval.
    k->TextToAttest(1002, QStringLiteral("BO;"));
    // Compare TheListsBecomePendingRows, where a done row with a valid seal kept the same user
    // from getting a pending one. Here the row BO 2 is still in the data set, but it does not
    // stand in the way of BO 1002.
    EXPECT_EQ(attestRows(), (QStringList{QStringLiteral("ANNA 1"), QStringLiteral("BO 1002"), QStringLiteral("BO 2")}));

    const QDateTime when(QDate::currentDate(), QTime(9, 30, 15));
    exec(QStringLiteral("DELETE FROM attest WHERE invoiceid = ? AND userid = 'BO'"), {nr});
    // This seal is well formed and has the right invoice, user and time, but it was made for type
    // 1 and the row says 2.
    exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES ('BO', ?, 2, ?, ?)"),
         {nr, when, norvika::invoice::AttestSeal(nr, 1, QStringLiteral("BO"), when)});
    // ANNA's row gets a seal made for the next invoice number, so it fails on the invoice alone.
    exec(QStringLiteral("UPDATE attest SET keycode = ? WHERE invoiceid = ? AND userid = 'ANNA'"),
         {norvika::invoice::AttestSeal(nr + 1, 1, QStringLiteral("ANNA"), when), nr});
    k->Open(nr);
    // The stored status is still psGodkand. The level is worked out from the rows that count, and
    // none is left.
    EXPECT_EQ(k->KanAttestera(), norvika::data::psReceived);
    EXPECT_FALSE(k->GodkantDenna) << "ANNA's own row does not count either";
    EXPECT_EQ(k->OgiltigaAttester(), QStringLiteral("Godkännandet av ANNA räknas inte: raden har inget giltigt sigill.\n"
                                                    "Attesten av BO räknas inte: raden har inget giltigt sigill."));
    // Nothing counts: currency and rate are not locked by them.
    EXPECT_FALSE(k->ValutaLast());

    // Genuine rows count as before.
    k->Open(storeInvoice(QStringLiteral("psAttest"), {{"ANNA", 1}, {"BO", 2}}));
    EXPECT_EQ(k->KanAttestera(), norvika::data::psAttest);
    // With all seals valid there is nothing to tell, and the text is empty.
    EXPECT_EQ(k->OgiltigaAttester(), QString());
}

// Once an approval is done, currency and rate stay as they were approved.
TEST_F(KonteringAttest, CurrencyAndRateAreLockedOnceApproved)
{
    struct Case {
        const char* status;
        QList<Row> rows;
        bool locked;
    };
    // The first two cases have the same status; what locks is a done row. In the second ANNA has
    // approved, and that is enough even though CARL still waits on level 1.
    const Case cases[] = {
        {"psReceived", {{"ANNA", 1001}, {"BO", 1002}}, false},
        {"psReceived", {{"ANNA", 1}, {"CARL", 1001}, {"BO", 1002}}, true},
        {"psGodkand", {{"ANNA", 1}, {"BO", 1002}}, true},
        {"psAttest", {{"ANNA", 1}, {"BO", 2}}, true},
        {"psReady", {{"ANNA", 1}, {"BO", 2}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const int nr = storeInvoice(QString::fromLatin1(c.status), c.rows, 12500);
        k->Open(nr);
        EXPECT_EQ(k->Redigering().ValutaEnabled, !c.locked);
        // Only currency and rate are locked; the other head fields stay open in every one of these
        // states.
        EXPECT_TRUE(k->Redigering().HeadFields);
        // The boxes are emptied before each case, so that the first text below belongs to this
        // attempt.
        boxes.texts.clear();
        // assign tells whether the new value was accepted. A refused one must leave both the
        // currency and its rate as they were.
        EXPECT_EQ(assign(k->cdsLevFaktura, "VALUTA", QStringLiteral("EUR")), !c.locked);
        if (c.locked) {
            EXPECT_EQ(F(k->cdsLevFaktura, "VALUTA").AsString(), QStringLiteral("SEK"));
            EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "VALUTAKURS").AsFloat(), 1.0);
            EXPECT_TRUE(boxes.texts.value(0).startsWith(QStringLiteral("Valutan kan inte ändras när fakturan har godkänts")))
                << boxes.texts.join(u'|').toStdString();
            EXPECT_FALSE(assign(k->cdsLevFaktura, "VALUTAKURS", 11.5));
            EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "VALUTAKURS").AsFloat(), 1.0);
            // The same values again change nothing and are no change.
            EXPECT_TRUE(assign(k->cdsLevFaktura, "VALUTA", QStringLiteral("sek")));
            EXPECT_TRUE(assign(k->cdsLevFaktura, "VALUTAKURS", 1.0));
            // Fresh rates from the accounting system leave the approved invoice's rate alone.
            exec(QStringLiteral("UPDATE valuta SET sell = 9.99, ratesell = 9.99 WHERE kod = 'SEK'"));
            k->RefreshValuta();
            EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "VALUTAKURS").AsFloat(), 1.0);
            // Puts the rate back and opens the currency table again, so that the next case does
            // not read 9.99.
            exec(QStringLiteral("UPDATE valuta SET sell = 1, ratesell = 1 WHERE kod = 'SEK'"));
            data->OpenValuta();
        } else {
            // Without a lock the change of currency also brings the rate of the new currency, 11.5
            // for EUR.
            EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "VALUTAKURS").AsFloat(), 11.5);
        }
        // The edit is dropped before the database is read, which must therefore still hold the
        // currency and rate that were stored. Only the first five characters are compared, as the
        // number of decimals in the rate's text does not matter.
        k->cdsLevFaktura.Cancel();
        EXPECT_EQ(value(QStringLiteral("SELECT TRIM(valuta) || ' ' || valutakurs FROM levfakturor WHERE systemnr = ?"), {nr}).toString().left(5),
                  QStringLiteral("SEK 1"));
    }
}

TEST_F(KonteringAttest, TheLookupFieldInsertsAtTheCursorOrNamesOneUserAlone)
{
    using norvika::invoice::InfogaAttestUser;
    struct Case {
        const char* text;
        const char* user;
        int cursor;
        int selStart;
        int selLength;
        const char* result;
    };
    // At position 7 the text lacks its last semicolon, which is added before the new name. A user
    // who is already named ends up alone in the field. Cursor 0 means the end and not the
    // beginning. "ANNA;" is five characters, so cursor 5 puts CARL before BO, and a selection of
    // three from 5 replaces "XX;".
    const Case cases[] = {
        {"ANNA;BO", "CARL", 7, 0, 0, "ANNA;BO;CARL;"},
        {"ANNA;BO;", "CARL", 8, 0, 0, "ANNA;BO;CARL;"},
        {"ANNA;BO", "bo", 7, 0, 0, "bo;"},
        {"", "CARL", 0, 0, 0, "CARL;"},
        {"ANNA;BO;", "CARL", 0, 0, 0, "ANNA;BO;CARL;"},
        {"ANNA;BO;", "CARL", 5, 0, 0, "ANNA;CARL;BO;"},
        {"ANNA;XX;", "CARL", 8, 5, 3, "ANNA;CARL;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(InfogaAttestUser(QString::fromLatin1(c.text), QString::fromLatin1(c.user), c.cursor, c.selStart, c.selLength),
                  QString::fromLatin1(c.result));
    }
}

TEST_F(KonteringAttest, TheLookupFieldsOfferActiveUsersNotYetNamedOrDone)
{
    k->Open(storeInvoice(QStringLiteral("psGodkand"), {{"BO", 1}}));
    db::ClientDataSet& users = data->cdsUsers;
    users.Open();
    // Goes through the users as the drop-down would and keeps those the filter lets through for
    // this level and the text already in the field.
    const auto offered = [&](norvika::invoice::TAttestTyp level, const QString& text) {
        QStringList out;
        for (users.First(); !users.Eof(); users.Next())
            if (k->FilterAttestUser(level, text, users))
                out << F(users, "USERID").AsString();
        return out;
    };
    EXPECT_EQ(offered(atAttest1, QStringLiteral("anna;")), QStringList{QStringLiteral("CARL")}) << "BO has approved, DORA is inactive";
    // BO is offered here although he has approved: his done row belongs to level 1 and rules him
    // out there only.
    EXPECT_EQ(offered(atAttest2, QString()), (QStringList{QStringLiteral("ANNA"), QStringLiteral("BO"), QStringLiteral("CARL")}));
    exec(QStringLiteral("UPDATE users SET attestbelopp = 0 WHERE userid = 'CARL'"));
    // The limit was changed in the database, and the filter reads it from this data set, so the
    // rows must be fetched again.
    users.Refresh();
    EXPECT_EQ(offered(atAttest2, QStringLiteral("ANNA;")), QStringList{QStringLiteral("BO")}) << "level 2 needs a limit";
    exec(QStringLiteral("UPDATE users SET attestbelopp = 5000 WHERE userid = 'CARL'"));

    // Field and cursor are at 0, so the chosen user becomes the whole list. Besides the text, the
    // invoice itself must go into edit, or the change would not count as one to save.
    k->LookupCloseUp(atAttest2, QStringLiteral("CARL"), 0, 0, 0);
    EXPECT_EQ(F(k->cdsData, "ATTEST2").AsString(), QStringLiteral("CARL;"));
    EXPECT_TRUE(k->cdsLevFaktura.State() == db::DataSetState::Edit) << "a changed list is a changed invoice";
}

TEST_F(KonteringAttest, TheListsOfAnInvoiceFollowItsOwnState)
{
    struct Case {
        const char* status;
        QList<Row> rows;
        const char* attest1;
        const char* attest2;
        bool enabled1;
        bool enabled2;
        const char* caption;
    };
    // While a level waits, its field shows the pending users; once it is done, those who approved.
    // In psReady CARL's leftover pending row therefore does not show beside BO. psGodkand closes
    // the first list and psReady closes both. The last two cases differ in whether someone still
    // waits on level 1: CARL does in the first of them, so ANNA cannot attest yet.
    const Case cases[] = {
        {"psReceived", {{"ANNA", 1001}, {"BO", 1002}}, "ANNA;", "BO;", true, true, "G&odkänna"},
        {"psGodkand", {{"ANNA", 1}, {"BO", 1002}}, "ANNA;", "BO;", false, true, "A&ttestera"},
        {"psReady", {{"ANNA", 1}, {"BO", 2}, {"CARL", 1002}}, "ANNA;", "BO;", false, false, "G&odkänna"},
        {"psAttest", {{"ANNA", 1}, {"BO", 2}}, "ANNA;", "BO;", true, true, "G&odkänna"},
        {"psReceived", {{"CARL", 1001}, {"ANNA", 1002}}, "CARL;", "ANNA;", true, true, "G&odkänna"},
        {"psReceived", {{"ANNA", 1002}}, "", "ANNA;", true, true, "A&ttestera"},
    };
    // Shown one after another in the same frame: each invoice's lists come from its own state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        k->Open(storeInvoice(QString::fromLatin1(c.status), c.rows));
        EXPECT_EQ(F(k->cdsData, "ATTEST1").AsString(), QString::fromLatin1(c.attest1));
        EXPECT_EQ(F(k->cdsData, "ATTEST2").AsString(), QString::fromLatin1(c.attest2));
        EXPECT_EQ(k->Attest1Enabled(), c.enabled1);
        EXPECT_EQ(k->Attest2Enabled(), c.enabled2);
        EXPECT_EQ(k->GodkannCaption(), QString::fromUtf8(c.caption));
    }
}

// The approve button says what a click does: it attests when the signed-in user waits to attest
// and nobody else still waits to approve, or when the invoice is approved on level 1.
TEST(GodkannCaption, FollowsWhoStillHasToApproveEachLevel)
{
    using norvika::invoice::GodkannCaptionRule;
    struct Case {
        const char* what;
        QStringList pending1, pending2;
        norvika::data::TPictureStatus status;
        const char* caption;
    };
    const QString adm = QStringLiteral("ADM");
    // The status psGodkand decides by itself, although the user waits nowhere in that case.
    // Otherwise the lists do: the user must be in the second, and the first may hold nobody else.
    // "adm" and "ADM" are the same user. When nothing applies, the caption falls back to
    // approving.
    const Case cases[] = {
        {"a new card naming the user to approve", {adm}, {}, norvika::data::psNew, "G&odkänna"},
        {"the user approves, another attests", {adm}, {QStringLiteral("BO")}, norvika::data::psNew, "G&odkänna"},
        {"nobody named yet", {}, {}, norvika::data::psNew, "G&odkänna"},
        {"the user attests, nothing to approve", {}, {adm}, norvika::data::psReceived, "A&ttestera"},
        {"another must approve first", {QStringLiteral("BO")}, {adm}, norvika::data::psReceived, "G&odkänna"},
        {"the user on both levels: one click does both", {QStringLiteral("adm")}, {adm}, norvika::data::psReceived, "A&ttestera"},
        {"approved on level 1", {}, {QStringLiteral("BO")}, norvika::data::psGodkand, "A&ttestera"},
        {"attested, nothing waits", {}, {}, norvika::data::psAttest, "G&odkänna"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GodkannCaptionRule(c.pending1, c.pending2, adm, c.status), QString::fromUtf8(c.caption)) << c.what;
}

// A new invoice has no approval rows yet: its approver fields say who will be asked, and the
// caption neither follows the invoice shown before nor a list the user has not chosen.
TEST_F(KonteringAttest, TheCaptionOfANewInvoiceFollowsItsApproverFields)
{
    // ANNA (the session's user) waits on both levels of the stored invoice: "Attestera".
    k->Open(storeInvoice(QStringLiteral("psReceived"), {{"ANNA", 1002}}));
    ASSERT_EQ(k->GodkannCaption(), QStringLiteral("A&ttestera"));

    // No stored invoice is opened, and Append then starts the new one in the same card that has
    // just shown another.
    k->Open(-1);
    k->cdsLevFaktura.Append();
    // This supplier brings no approvers of its own, so the two fields hold only what the test puts
    // there.
    ASSERT_TRUE(assign(k->cdsLevFaktura, "ID", QStringLiteral("L400")));   // names no approvers
    ASSERT_TRUE(assign(k->cdsData, "ATTEST1", QStringLiteral("ANNA;")));
    EXPECT_EQ(k->GodkannCaption(), QStringLiteral("G&odkänna")) << "she is to approve";
    ASSERT_TRUE(assign(k->cdsData, "ATTEST2", QStringLiteral("BO;")));
    EXPECT_EQ(k->GodkannCaption(), QStringLiteral("G&odkänna"));
    // ANNA is taken off level 1 first; with her on both levels the caption would be the same and
    // would not show that the second field alone is enough.
    ASSERT_TRUE(assign(k->cdsData, "ATTEST1", QString()));
    ASSERT_TRUE(assign(k->cdsData, "ATTEST2", QStringLiteral("ANNA;")));
    EXPECT_EQ(k->GodkannCaption(), QStringLiteral("A&ttestera")) << "she is only to attest";
}

TEST_F(KonteringAttest, TheLogShowsDoneRowsWithTheirSeals)
{
    // BO has two rows here. The pending one, 1002, must not appear in the log, but 101 must, as it
    // tells of something that has happened.
    const int nr = storeInvoice(QStringLiteral("psGodkand"), {{"ANNA", 1}, {"BO", 1002}, {"BO", 101}, {"CARL", 2}});
    exec(QStringLiteral("UPDATE attest SET keycode = ? WHERE userid = 'CARL'"), {QStringLiteral("0123456789abcdef0123456789abcdef")});
    // One second is enough to break the seal, which covers the time. It also makes this the latest
    // row.
    exec(QStringLiteral("UPDATE attest SET tidpunkt = DATEADD(1 SECOND TO tidpunkt) WHERE userid = 'ANNA'"));
    // The mail belongs to BO's row of type 101 on this invoice, so only that log row gets a mail
    // type; the others show -1.
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, eposttyp) VALUES ('{G1}', ?, 101, 'BO', 1)"), {nr});
    k->Open(nr);
    QStringList log;
    for (k->cdsSparaAttest.First(); !k->cdsSparaAttest.Eof(); k->cdsSparaAttest.Next())
        log << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(F(k->cdsSparaAttest, "USERID").AsString(), F(k->cdsSparaAttest, "typnamn").AsString(),
                        F(k->cdsSparaAttest, "usernamn").AsString())
                   .arg(F(k->cdsSparaAttest, "IsOk").AsInteger())
                   .arg(F(k->cdsSparaAttest, "IsEMail").AsInteger());
    // The last two numbers are IsOk and IsEMail. IsOk is -1 for a valid seal and 0 for one that is
    // not. Rows with a broken seal stay in the log, marked as such.
    EXPECT_EQ(log, (QStringList{QStringLiteral("ANNA Godkänd Anna Andersson 0 -1"),   // its time was moved: invalid
                                QStringLiteral("CARL Attesterad Carl Cederlund 0 -1"), // a plain hash: invalid
                                QStringLiteral("BO Registrerad manuellt Bo Berg -1 2")}));
    // Type 103 carries the name of the accounting system that is passed in. A code without a text
    // of its own is shown with its number, so that the row can still be told apart.
    EXPECT_EQ(norvika::invoice::AttestTypText(103, QStringLiteral("Testbok")), QStringLiteral("Överförd Testbok"));
    EXPECT_EQ(norvika::invoice::AttestTypText(104, QString()), QStringLiteral("Okänd (104)"));
}

TEST_F(KonteringAttest, RevokingNamesTheApproverAgainAndClearsTheirSignatures)
{
    const int nr = storeInvoice(QStringLiteral("psGodkand"), {{"BO", 1}, {"ANNA", 1001}, {"CARL", 1002}});
    k->Open(nr);
    ASSERT_TRUE(k->RevokeAttest(1, QStringLiteral("bo")));
    // BO's done row has become a pending one, and the rows of the others are unchanged. He is
    // named again in the field below, after ANNA, and the lower case in the call makes no
    // difference.
    EXPECT_EQ(attestRows(), (QStringList{QStringLiteral("ANNA 1001"), QStringLiteral("BO 1001"), QStringLiteral("CARL 1002")}));
    EXPECT_EQ(F(k->cdsData, "ATTEST1").AsString(), QStringLiteral("ANNA;BO;"));
    QStringList signers;
    for (k->cdsLevTransar.First(); !k->cdsLevTransar.Eof(); k->cdsLevTransar.Next())
        signers << F(k->cdsLevTransar, "USERID").AsString();
    // Two empty values: the first row was signed by BO and has been cleared, the second had no
    // signature to begin with.
    EXPECT_EQ(signers, (QStringList{QString(), QString()}));
    EXPECT_EQ(k->cdsSparaAttest.RecordCount(), 0) << "the revoked row leaves the log";
    // The checks above concern the card's data sets. Only after saving must the done row and the
    // signature be gone from the database too.
    saveAsCard(*k);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 1"), {nr}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ? AND userid = 'BO'"), {nr}), 0);

    // Still pending: only the done row goes; list and signatures stay.
    const int other = storeInvoice(QStringLiteral("psGodkand"), {{"BO", 1}, {"BO", 1001}, {"CARL", 1002}});
    k->Open(other);
    // Kept for comparison, since revoking must leave this text exactly as it was.
    const QString list = F(k->cdsData, "ATTEST1").AsString();
    ASSERT_TRUE(k->RevokeAttest(1, QStringLiteral("BO")));
    // BO already had a pending row, so the done one is removed and not turned into a second.
    EXPECT_EQ(attestRows(), (QStringList{QStringLiteral("BO 1001"), QStringLiteral("CARL 1002")}));
    EXPECT_EQ(F(k->cdsData, "ATTEST1").AsString(), list);
    k->cdsLevTransar.First();
    EXPECT_EQ(F(k->cdsLevTransar, "USERID").AsString(), QStringLiteral("BO"));
}

TEST_F(KonteringAttest, WhatMayBeEditedAndRevokedFollowsRightsAndState)
{
    struct Case {
        const char* status;
        const char* doknr;
        bool editable1;   // level-1 list
        bool editable2;
        bool revocable1;
        bool revocable2;
    };
    // Level 1 can be revoked up to psGodkand and level 2 up to psReady, so after psAttest level 2
    // has to be taken back first. In psReady both lists are closed although level 2 can be
    // revoked. The last three states are the other way round: the lists are open, but there is
    // nothing to revoke.
    const Case states[] = {
        {"psNew", "", true, true, true, true},          {"psReceived", "", true, true, true, true},
        {"psGodkand", "", false, true, true, true},     {"psAttest", "", true, true, false, true},
        {"psReady", "", false, false, false, true},     {"psUpdated", "D1", false, false, false, false},
        {"psImporterad", "", true, true, false, false}, {"psMakulerad", "", true, true, false, false},
        {"psVilande", "", true, true, false, false},
    };
    for (const Case& c : states) {
        SCOPED_TRACE(c.status);
        for (int level : {1, 2}) {
            // A new invoice for each level, because a successful revoke changes the rows that the
            // next one would look for.
            k->Open(storeInvoice(QString::fromLatin1(c.status), {{"BO", 1}, {"BO", 2}}, 1250, QString::fromLatin1(c.doknr)));
            EXPECT_EQ(k->Attest1Enabled(), c.editable1);
            EXPECT_EQ(k->Attest2Enabled(), c.editable2);
            EXPECT_EQ(k->RevokeAttest(level, QStringLiteral("BO")), level == 1 ? c.revocable1 : c.revocable2) << level;
            // Among these states psUpdated is the only one that locks the coding rows and the head
            // fields; psReady closes the lists but not these.
            const bool updated = QByteArray(c.status) == "psUpdated";
            EXPECT_EQ(k->Redigering().RowsReadOnly, updated);
            EXPECT_EQ(k->Redigering().HeadFields, !updated);
        }
    }

    struct Rights {
        const char* user;
        bool alla;          // the card is the list of all invoices
        bool head;
        bool grid;
        bool status;
        bool revokeOther;
        bool revokeOwn;
    };
    // CARL has fewer rights than ANNA and BO: no coding grid, no status choice and no revoking for
    // others. In the list of all invoices he loses the head fields as well. His own approval he
    // can take back in both places.
    const Rights rights[] = {
        {"ANNA", false, true, true, true, true, true}, {"ANNA", true, true, true, true, true, true},
        {"BO", true, true, true, true, true, true},    {"CARL", false, true, false, false, false, true},
        {"CARL", true, false, false, false, false, true},
    };
    for (const Rights& r : rights) {
        SCOPED_TRACE(std::string(r.user) + (r.alla ? " in Alla fakturor" : ""));
        actAs(*data, QString::fromLatin1(r.user));
        k->AllaFakturor = r.alla;
        // The invoice has two done approvals, DORA's and that of the acting user, so that revoking
        // for others and for oneself can be tried on the same card.
        const int nr = storeInvoice(QStringLiteral("psGodkand"), {{"DORA", 1}, {r.user, 1}, {"BO", 1002}});
        k->Open(nr);
        EXPECT_EQ(k->Redigering().HeadFields, r.head);
        EXPECT_EQ(k->Redigering().GridEdit, r.grid);
        EXPECT_EQ(k->Redigering().StatusEnabled, r.status);
        EXPECT_EQ(k->StatusChoiceVisible(), r.status);
        EXPECT_EQ(k->RevokeAttest(1, QStringLiteral("DORA")), r.revokeOther);
        EXPECT_EQ(k->RevokeAttest(1, QString::fromLatin1(r.user)), r.revokeOwn);
    }
}

TEST_F(KonteringAttest, AListNamingAnInactiveOrUnknownUserIsRefusedAndKeepsItsText)
{
    // 12000 is above CARL's limit of 5000, which the second half of the test depends on.
    k->Open(storeInvoice(QStringLiteral("psReceived"), {{"ANNA", 1001}, {"BO", 1002}}, 12000));
    try {
        k->PickerCloseUp(atAttest1, true, QStringLiteral("ANNA;DORA;XY;"));
        ADD_FAILURE() << "an inactive and an unknown user";
    } catch (const shared::EmyException& e) {
        // The message lists the refused names in the order given; ANNA is accepted and not
        // mentioned. One bad name is enough to refuse the whole list.
        EXPECT_EQ(e.message(), QStringLiteral("Felaktiga användare angivna: DORA ,XY\r\n"));
    }
    // The field must still hold the old list, so the check has to come before anything is written
    // to it.
    EXPECT_EQ(F(k->cdsData, "ATTEST1").AsString(), QStringLiteral("ANNA;"));
    try {
        k->PickerCloseUp(atAttest2, true, QStringLiteral("CARL;"));
        ADD_FAILURE() << "a limit below the amount";
    } catch (const shared::EmyException& e) {
        // Only the start of the amount is compared, as the separator after the 5 depends on how
        // numbers are written.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("CARL har attesträtt upp till 5"))) << e.message().toStdString();
    }
    EXPECT_EQ(F(k->cdsData, "ATTEST2").AsString(), QStringLiteral("BO;"));
}

} // namespace
