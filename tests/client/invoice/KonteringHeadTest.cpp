// The invoice head on the seeded company: defaults of a new invoice, the supplier and its terms,
// the checks of date, amount, numbers, currency and objects, and the check before posting.

#include "KonteringTestSupport.h"

using namespace konteringtest;

namespace {

// Drives the invoice core k through its datasets: a head is appended or opened in
// k->cdsLevFaktura, fields are assigned one at a time, and the reactions are read back from the
// head, from k->cdsData and from the message texts gathered in boxes. assign tells whether the
// field took its value, so a mere warning shows as true plus a text, a refusal as false plus a
// text. The supplier goes in first because it brings terms, currency and rate. The texts pile up
// in boxes, so a test clears them just before the step whose messages it compares.
class KonteringHead : public KonteringTest {};

TEST_F(KonteringHead, ANewInvoiceGetsItsDefaultsAndATemporaryNumber)
{
    // The counter and the approver setting must be in place before Append, which fills the
    // defaults at once. The counter stands at 41, so the new head gets the next number, 42:
    // negated in SYSTEMNR while it is temporary, positive and greyed in visaSysNr.
    exec(QStringLiteral("INSERT INTO nummer (id, nummer) VALUES ('SYSLEVFAKTURA', 41)"));
    setting(QStringLiteral("attest1"), QString(), QStringLiteral("CARL;"));
    k->cdsLevFaktura.Append();
    db::ClientDataSet& h = k->cdsLevFaktura;
    EXPECT_EQ(F(h, "SYSTEMNR").AsInteger(), -42);
    EXPECT_EQ(F(h, "visaSysNr").AsInteger(), 42);
    EXPECT_TRUE(k->VisaSysNrGrey());
    EXPECT_EQ(F(h, "VALUTA").AsString(), QStringLiteral("SEK"));
    EXPECT_EQ(F(h, "STATUS").AsString(), QStringLiteral("psNew"));
    EXPECT_EQ(F(h, "DATUM").AsDate(), QDate::currentDate().addDays(-1));
    // Without a supplier there are no terms to add, so the due date equals the invoice date.
    EXPECT_EQ(F(h, "DUEDATUM").AsDate(), QDate::currentDate().addDays(-1));
    EXPECT_EQ(F(h, "KREDIT").AsString(), QStringLiteral("N"));
    EXPECT_EQ(F(h, "PAYBLOCK").AsString(), QStringLiteral("N"));
    EXPECT_EQ(F(h, "ATTEST1").AsString(), QStringLiteral("CARL;"));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

TEST_F(KonteringHead, TheSupplierBringsItsDefaultsAndTheDueDateFromItsTerms)
{
    struct Case {
        const char* lev;
        int days;          // due date after the invoice date
        const char* valuta;
        double kurs;
        const char* attest1;
    };
    const Case cases[] = {
        {"L100", 30, "SEK", 1.0, "ANNA;"},
        {"L300", 10, "EUR", 11.5, ""},
        {"L200", 0, "SEK", 1.0, ""},   // its terms code "XX" is unknown: due on the invoice date
    };
    // Each round starts from a fresh head, so a due date, rate or approver list left by the
    // previous supplier cannot satisfy the checks. The order L100, L300, L200 also goes from SEK
    // to EUR and back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lev);
        k->Open(-1);
        k->cdsLevFaktura.Append();
        // The expected due date is counted from the default date actually in the head, read before
        // the supplier is assigned, and not from today.
        const QDate datum = F(k->cdsLevFaktura, "DATUM").AsDate();
        ASSERT_TRUE(assign(k->cdsLevFaktura, "ID", QString::fromLatin1(c.lev)));
        EXPECT_EQ(F(k->cdsLevFaktura, "DUEDATUM").AsDate(), datum.addDays(c.days));
        EXPECT_EQ(F(k->cdsLevFaktura, "VALUTA").AsString(), QString::fromLatin1(c.valuta));
        EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "VALUTAKURS").AsFloat(), c.kurs);
        EXPECT_EQ(F(k->cdsData, "ATTEST1").AsString(), QString::fromLatin1(c.attest1));
        EXPECT_TRUE(k->Redigering().HeadFields);
    }
    // A later date moves the due date by the same terms.
    k->Open(-1);
    k->cdsLevFaktura.Append();
    ASSERT_TRUE(assign(k->cdsLevFaktura, "ID", QStringLiteral("L100")));
    // The default date was yesterday, so today is a real change. The due date must be reckoned
    // anew from the stored terms, today plus 30 days, and not stay at yesterday plus 30.
    ASSERT_TRUE(assign(k->cdsLevFaktura, "DATUM", QDateTime(QDate::currentDate(), QTime(0, 0))));
    EXPECT_EQ(F(k->cdsLevFaktura, "DUEDATUM").AsDate(), QDate::currentDate().addDays(30));
    EXPECT_EQ(F(k->cdsLevFaktura, "levnamn").AsString(), QStringLiteral("Kontorsvaror AB"));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

TEST_F(KonteringHead, AnUnknownSupplierIsRefusedAndTheFieldKeepsItsValue)
{
    k->cdsLevFaktura.Append();
    ASSERT_TRUE(assign(k->cdsLevFaktura, "ID", QStringLiteral("L100")));
    // The first, valid supplier is there so that the test can tell "kept its old value" from "was
    // emptied": after the refusal the field must still hold L100.
    EXPECT_FALSE(assign(k->cdsLevFaktura, "ID", QStringLiteral("L999")));
    EXPECT_EQ(F(k->cdsLevFaktura, "ID").AsString(), QStringLiteral("L100"));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Felaktigt leverantörsnummer!")});
}

// The amount includes VAT, so the VAT is amount * percent / (100 + percent), rounded to two
// decimals: 1250 at 25 gives 1250 * 25 / 125 = 250, and 100 at 12,5 gives 1250 / 112.5 = 11.11. A
// missing setting counts as 25, whereas text that is no number, or 0, leaves the VAT alone. A rate
// of 1.004 still counts as the home rate, 10.5 does not.
TEST_F(KonteringHead, TheVatFollowsTheAmountAtTheHomeRate)
{
    struct Case {
        const char* procent;   // blank: the setting is not there
        double kurs;
        double belopp;
        double moms;           // -1: VAT not touched (stays 0)
    };
    const Case cases[] = {
        {"", 1.0, 1250, 250},        {"25", 1.004, 1250, 250}, {"25", 10.5, 1250, -1},
        {"12,5", 1.0, 100, 11.11},   {"12", 1.0, 100, 10.71},  {"6", 1.0, 100, 5.66},
        {"tjugo", 1.0, 100, -1},     {"0", 1.0, 100, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.procent) + " " + std::to_string(c.kurs));
        // The defaults are emptied in each round so that the blank case really runs without the
        // setting, and no percentage is carried over from an earlier case.
        exec(QStringLiteral("DELETE FROM defaults"));
        if (*c.procent)
            setting(QStringLiteral("moms;procent"), QString::fromUtf8(c.procent));
        // The settings were changed directly in the database, so the client's refresh time for
        // them is reset before the card is opened again; the round has to reckon with its own
        // percentage.
        data->UserInformation.Refresh.Default = QDateTime();
        k->Open(-1);
        k->cdsLevFaktura.Append();
        ASSERT_TRUE(assign(k->cdsLevFaktura, "ID", QStringLiteral("L100")));
        // The rate is assigned after the supplier, which would bring its own rate, and before the
        // amount, because it is the amount's change that works out the VAT.
        ASSERT_TRUE(assign(k->cdsLevFaktura, "VALUTAKURS", c.kurs));
        ASSERT_TRUE(assign(k->cdsLevFaktura, "BELOPP", c.belopp));
        EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "MOMS").AsFloat(), c.moms < 0 ? 0.0 : c.moms);
    }
}

// The limits themselves are still allowed. With the setting at 5, five days ahead is silent and
// six warns; backwards, 30 days is silent and 31 warns. A setting of -1 switches the forward limit
// off, so even 400 days ahead passes.
TEST_F(KonteringHead, DatesFarFromTodayAreQuestioned)
{
    struct Case {
        const char* add;
        int days;
        bool warns;
    };
    const Case cases[] = {{"5", 6, true}, {"5", 5, false}, {"-1", 400, false}, {"5", -31, true}, {"5", -30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.days));
        setting(QStringLiteral("datum;add"), QString::fromLatin1(c.add));
        k->Open(-1);
        newInvoice(QStringLiteral("L100"), 100);
        // Only the date assigned next is under test, so messages from filling in the invoice are
        // dropped first.
        boxes.texts.clear();
        ASSERT_TRUE(assign(k->cdsLevFaktura, "DATUM", QDateTime(QDate::currentDate().addDays(c.days), QTime(0, 0))));
        EXPECT_EQ(boxes.texts, c.warns ? QStringList{QStringLiteral("Kontrollera datumet!")} : QStringList());
        EXPECT_EQ(F(k->cdsLevFaktura, "DATUM").AsDate(), QDate::currentDate().addDays(c.days)) << "a warning keeps the date";
    }
}

// The same negative amount has two outcomes. On an ordinary invoice it gives a message but is
// stored; on a credit note it is rejected and the old amount stays. The rule is also kept from the
// other side: an invoice already at -100 cannot be switched to a credit note until its amount is
// positive again.
TEST_F(KonteringHead, NegativeAmountsAreRefusedOnCreditNotesAndQuestionedOnInvoices)
{
    newInvoice(QStringLiteral("L100"), 200);
    boxes.texts.clear();
    EXPECT_TRUE(assign(k->cdsLevFaktura, "BELOPP", -100.0));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Fakturabeloppet ska INTE registreras negativt utan fakturan ska anges som kredit!")});
    EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "BELOPP").AsFloat(), -100.0);

    boxes.texts.clear();
    EXPECT_FALSE(k->KreditClick(true)) << "a negative amount cannot become a credit note";
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Fakturabeloppet ska inte vara <0 för en kreditfatkura!")});
    ASSERT_TRUE(assign(k->cdsLevFaktura, "BELOPP", 100.0));
    EXPECT_TRUE(k->KreditClick(true));
    EXPECT_TRUE(k->KreditNummerVisible());
    boxes.texts.clear();
    EXPECT_FALSE(assign(k->cdsLevFaktura, "BELOPP", -100.0));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Fakturabeloppet ska inte vara <0 för en kreditfatkura!")});
    // 100 is the amount from before the refused entry, so the refusal neither stored -100 nor
    // turned its sign.
    EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "BELOPP").AsFloat(), 100.0);
}

// None of these checks refuses the value: assign succeeds in every case, and a message is all that
// happens. The duplicate check ignores case, so AB4711 meets the stored ab4711. The check digit is
// tested only on pure digits, so 12A passes silently. For 1234566 the modulus 10 sum is
// 1+4+3+8+5+3+6 = 30, which passes; 1234567 gives 31.
TEST_F(KonteringHead, NumbersAreCheckedForDigitsAndDuplicates)
{
    // Another stored invoice of the supplier with number 4711 (voided ones do not count).
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, levfaktnr, status) VALUES (900, 'L100', 'ab4711', 'psReceived')"));
    // Differs from void1 in the table only by case, so it is the status alone that keeps this row
    // from counting as a duplicate.
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, levfaktnr, status) VALUES (901, 'L100', 'VOID1', 'psMakulerad')"));
    struct Case {
        const char* field;
        const char* value;
        const char* message;   // blank: none
        const char* ocr;       // OCR afterwards
    };
    const Case cases[] = {
        {"LEVFAKTNR", "1234566", "", "1234566"},             // passes modulus 10: fills the empty OCR
        {"LEVFAKTNR", "1234567", "", ""},                    // fails: nothing
        {"LEVFAKTNR", "AB4711", "Finns redan faktura med angivet nummer i VEBRO Norvika!", ""},
        {"LEVFAKTNR", "void1", "", ""},
        {"OCR", "1234567", "Felaktigt OCR-nummer!", "1234567"},
        {"OCR", "12A", "", "12A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        k->Open(-1);
        newInvoice(QStringLiteral("L100"), 100);
        boxes.texts.clear();
        ASSERT_TRUE(assign(k->cdsLevFaktura, c.field, QString::fromLatin1(c.value)));
        EXPECT_EQ(boxes.texts, *c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList());
        EXPECT_EQ(F(k->cdsLevFaktura, "OCR").AsString(), QString::fromLatin1(c.ocr));
    }

    // The invoice's own stored row is no duplicate: typing its number again says nothing.
    k->Open(900);
    boxes.texts.clear();
    // Assigning the number runs the same duplicate check as above, and the stored row 900 matches
    // it. It stays silent only because the search leaves out the invoice being edited.
    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("AB4711")));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

TEST_F(KonteringHead, ACurrencyWithoutRateGivesRateOne)
{
    exec(QStringLiteral("INSERT INTO valuta (kod, enhet, buy, sell) VALUES ('NOK', 1, 0, 0)"));
    // The currency table is closed so that it is read again with the NOK row just inserted.
    data->cdsValuta.Close();
    newInvoice(QStringLiteral("L100"), 100);
    const struct {
        const char* kod;
        double kurs;
    } cases[] = {{"eur", 11.5}, {"NOK", 1.0}, {"XYZ", 1.0}, {"USD", 10.123456}};
    // The currencies are set one after another on the same head. NOK, whose stored rates are 0,
    // follows eur at 11.5, so the 1.0 shows that the old rate is replaced and not left standing.
    // The code is found in lower case too, and USD keeps all six decimals of its rate.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kod);
        ASSERT_TRUE(assign(k->cdsLevFaktura, "VALUTA", QString::fromLatin1(c.kod)));
        EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "VALUTAKURS").AsFloat(), c.kurs);
    }
}

TEST_F(KonteringHead, ObjectsAreCheckedAndBringTheirApproversToListsAndRows)
{
    newInvoice(QStringLiteral("L200"), 1250, 250);
    addRow(QStringLiteral("5410"), 600.0);
    addRow(QStringLiteral("4010"), 400.0);
    // addRow leaves the later row current, so the cursor goes back to the first one. Only that row
    // gets R10, which puts CARL into the approver list before the head's own object is tried.
    k->cdsLevTransar.First();
    k->cdsLevTransar.Edit();
    F(k->cdsLevTransar, "OBJEKT2").SetAsString(QStringLiteral("R10"));
    k->cdsLevTransar.Post();
    boxes.texts.clear();

    EXPECT_FALSE(assign(k->cdsLevFaktura, "OBJEKT1", QStringLiteral("P999")));
    EXPECT_FALSE(assign(k->cdsLevFaktura, "OBJEKT2", QStringLiteral("R20"))) << "an inactive object";
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Felaktigt Projekt angivet"), QStringLiteral("Felaktigt Resenhet angivet")}));
    EXPECT_TRUE(F(k->cdsLevFaktura, "OBJEKT1").AsString().isEmpty());

    // A valid object on the head is copied to both rows just as typed, in lower case, although the
    // lookup found P100. Its approvers are appended to those already listed, not put in their
    // place.
    ASSERT_TRUE(assign(k->cdsLevFaktura, "OBJEKT1", QStringLiteral("p100")));
    EXPECT_EQ(F(k->cdsData, "ATTEST1").AsString(), QStringLiteral("CARL;ANNA;")) << "R10 named CARL, P100 adds ANNA";
    EXPECT_EQ(F(k->cdsData, "ATTEST2").AsString(), QStringLiteral("BO;"));
    QStringList objects;
    for (k->cdsLevTransar.First(); !k->cdsLevTransar.Eof(); k->cdsLevTransar.Next())
        objects << F(k->cdsLevTransar, "OBJEKT1").AsString();
    EXPECT_EQ(objects, (QStringList{QStringLiteral("p100"), QStringLiteral("p100")}));
}

// L200 brings no approvers, so both lists start empty. The check reports one missing list at a
// time, the first list before the second. Post aborts by exception and leaves the head open with
// its values, which is why the same head can be completed and posted again.
TEST_F(KonteringHead, AHeadWithoutApproversCannotBePosted)
{
    newInvoice(QStringLiteral("L200"), 100);
    boxes.texts.clear();
    EXPECT_THROW(k->cdsLevFaktura.Post(), db::AbortError);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Måste anges vem som ska godkänna fakturan!")});
    k->PickerCloseUp(norvika::invoice::atAttest1, true, QStringLiteral("ANNA;"));
    boxes.texts.clear();
    EXPECT_THROW(k->cdsLevFaktura.Post(), db::AbortError);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Måste anges vem som ska attestera fakturan!")});
    k->PickerCloseUp(norvika::invoice::atAttest2, true, QStringLiteral("BO;"));
    EXPECT_NO_THROW(k->cdsLevFaktura.Post());
}

TEST_F(KonteringHead, SavingTwiceKeepsTheInvoiceAndItsCreditLinkIsShown)
{
    newInvoice(QStringLiteral("L100"), 1250);
    ASSERT_TRUE(assign(k->cdsLevFaktura, "LEVFAKTNR", QStringLiteral("F-1")));
    // The first save replaces the negative temporary number with a positive one. The second save
    // must return that same number, which shows that the stored invoice was updated and not
    // inserted again.
    const int nr = saveAsCard(*k);
    ASSERT_GT(nr, 0);
    EXPECT_EQ(F(k->cdsLevFaktura, "levnamn").AsString(), QStringLiteral("Kontorsvaror AB"));
    ASSERT_TRUE(assign(k->cdsLevFaktura, "REFNR", QStringLiteral("Ref 2")));
    EXPECT_EQ(saveAsCard(*k), nr);
    EXPECT_EQ(value(QStringLiteral("SELECT refnr FROM levfakturor WHERE systemnr = ?"), {nr}).toString(), QStringLiteral("Ref 2"));

    // A credit note of it: the note shows the credited document, the invoice its credit note.
    exec(QStringLiteral("UPDATE levfakturor SET doknr = 'D77' WHERE systemnr = ?"), {nr});
    k->Open(-1);
    newInvoice(QStringLiteral("L100"), 100);
    ASSERT_TRUE(k->KreditClick(true));
    // The link is made with the system number, while the card shows the document number D77 read
    // from the credited invoice. The note is for 100 and the invoice for 1250, so the amounts need
    // not agree.
    ASSERT_TRUE(assign(k->cdsLevFaktura, "KREDITNUMMER", nr));
    EXPECT_EQ(F(k->cdsLevFaktura, "kreditdoknr").AsString(), QStringLiteral("D77"));
    const int kredit = saveAsCard(*k);
    // The credited invoice is loaded again because its link to the note is looked up from the
    // stored data, where the note exists only after its save.
    k->Open(nr);
    EXPECT_TRUE(k->KrediteradVisible());
    EXPECT_EQ(F(k->cdsLevFaktura, "kreditsystemnr").AsInteger(), kredit);
}

TEST_F(KonteringHead, AnInvoiceChangedMeanwhileByAnotherUserIsNotSavedOverTheirChange)
{
    newInvoice(QStringLiteral("L100"), 1250);
    const int nr = saveAsCard(*k);
    // The second session is declared before the core that works on its data. Locals are destroyed
    // in reverse order, so k2 is gone before the data it refers to.
    auto other = login(servertest::kAdmin);
    auto k2 = makeCore(*other->data);
    // k2 must load the invoice before k saves. Both then start from the same stored version, and
    // the later save finds the row changed.
    k2->Open(nr);

    ASSERT_TRUE(assign(k->cdsLevFaktura, "REFNR", QStringLiteral("Först")));
    saveAsCard(*k);
    ASSERT_TRUE(assign(k2->cdsLevFaktura, "REFNR", QStringLiteral("Sist")));
    boxes.texts.clear();
    EXPECT_ANY_THROW(saveAsCard(*k2));
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Posten har ändrats av en annan användare!\r\nÄndringarna har inte sparats")});
    // The value is read straight from the database, since the losing card still holds its own
    // text. The first save must stand there untouched.
    EXPECT_EQ(value(QStringLiteral("SELECT refnr FROM levfakturor WHERE systemnr = ?"), {nr}).toString(), QStringLiteral("Först"));
}

} // namespace
