// One invoice through the card from its pages to the accounting system, on the seeded company:
// registered from two scanned pages (one with a QR payment code), approved in two levels with a
// refusal over the limit in between, and transferred, with the counts per user following it.

#include "FlowTestSupport.h"
#include "KonteringTestSupport.h"
#include "ScreenShots.h"
#include "ViewF.h"

#include <QAction>
#include <QApplication>
#include <QImage>

using norvika::invoice::TViewForm;
namespace nd = norvika::data;

namespace {

// The base switch runs first, then pKort is toggled. isVisible() is false while a parent is still
// hidden, so a call made before show() asks for pKort to be shown; a second call before show()
// would not hide it again.
class TestKort : public TViewForm {
public:
    using TViewForm::TViewForm;
    void BytVisning() override
    {
        TViewForm::BytVisning();
        pKort->setVisible(!pKort->isVisible());
    }
};

class ViewFlowTest : public flowtest::FlowTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the statements below use its connection and data.
        // EVA is written by plain SQL, past what data may already have cached, so the cache is
        // emptied afterwards. Watching starts last, which leaves warnings from the set-up out of
        // the final check.
        FlowTest::SetUp();
        exec(QStringLiteral("UPDATE OR INSERT INTO users (userid, namn, attestbelopp, kontering, aktiv, scanning) VALUES"
                            " ('EVA', 'Eva Skanner', 0, 'J', 'J', 'J') MATCHING (userid)"));
        data->Cache().ClearCache();
        watchWarnings();
    }
    void TearDown() override
    {
        // Runs in the reverse order of SetUp: nothing is watched during the clean-up, and EVA is
        // deleted while the base fixture still has its connection.
        stopWatchingWarnings();
        exec(QStringLiteral("DELETE FROM users WHERE userid = 'EVA'"));
        FlowTest::TearDown();
    }
    // Reads the count from the stored procedure rather than from the card, so it checks what the
    // server would report for that user and list.
    int antal(const QString& user, const char* lista)
    {
        return value(QStringLiteral("SELECT antal FROM p_getstatusantal(?) WHERE status = ?"), {user, QString::fromLatin1(lista)}).toInt();
    }
    void as(TestKort& card, const QString& user, int nr)
    {
        // The user is switched before the invoice is opened, so the card loads it under the new
        // user's rights. The actions are worked out last, from both the user and the opened
        // invoice.
        companytest::CompanyTest::actAs(*data, user);
        card.FrameKontering1->Logic().Open(nr);
        card.UpdateActions();
    }
};

TEST_F(ViewFlowTest, FromScannedPagesToTheAccountingSystem)
{
    // Read once, so both dates in the payload build on the same day even if the test passes
    // midnight.
    const QDate idag = QDate::currentDate();
    // The amount due includes the VAT: 12500 - 2500 leaves 10000, which the two coding rows below
    // share as 6000 + 4000.
    const QString payload = QStringLiteral(R"({"uqr":1,"tp":1,"iref":"F-100","idt":"%1","ddt":"%2","due":"12500.00","vat":"2500.00","cur":"SEK","acc":"5050-1055"})")
                                .arg(idag.addDays(-1).toString(QStringLiteral("yyyyMMdd")), idag.addDays(29).toString(QStringLiteral("yyyyMMdd")));
    const QString p1 = dir.filePath(QStringLiteral("sida1.jpg"));
    const QString p2 = dir.filePath(QStringLiteral("sida2.jpg"));
    // JPEG is lossy, and the QR code must still be readable from the saved file, hence the high
    // quality. A failed save stops the test, since every later step needs the page.
    ASSERT_TRUE(flowtest::pageWithQr(payload, QStringLiteral("Kontorsvaror AB — Faktura F-100")).save(p1, "JPG", 95));
    QImage plain(1240, 1754, QImage::Format_RGB32);
    // A QImage made from a size alone has undefined pixels until it is filled.
    plain.fill(Qt::white);
    ASSERT_TRUE(plain.save(p2, "JPG"));
    actAs(*data, QStringLiteral("EVA"));
    for (const QString& file : {p1, p2}) {
        nd::TPictureInfo info;
        info.Guid = QUuid::createUuid();
        data->AddPictureFile(file, info);
    }
    // Uppdatera on the card rolls back whatever is pending in the session, so the pages have to be
    // committed before the card is refreshed.
    data->Commit();

    TestKort card(*data);
    card.resize(1280, 800);
    card.FrameKontering1->Logic().Open(-1);
    card.Uppdatera();
    card.BytVisning();
    card.show();
    QApplication::processEvents();

    // EVA takes both unregistered pages; the QR code names the supplier and the amount.
    card.ValjSidor = [&](QList<nd::TStripThumbnail>& valda) {
        // Stands in for the user's choice of pages: it takes whatever is still psNew. The return
        // value says whether anything was chosen.
        nd::TThumbnailStrip strip;
        data->GetPictures(strip, nd::psNew);
        for (int i = 0; i < strip.Count(); ++i)
            valda << strip.At(i);
        return !valda.isEmpty();
    };
    card.aBildAdd->trigger();
    ASSERT_EQ(card.Sidor.Count(), 2);
    db::ClientDataSet& head = card.FrameKontering1->cdsLevFaktura;
    EXPECT_EQ(head.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("L100"));
    EXPECT_DOUBLE_EQ(head.FieldByName(QStringLiteral("BELOPP")).AsFloat(), 12500.0);
    EXPECT_EQ(head.FieldByName(QStringLiteral("LEVFAKTNR")).AsString(), QStringLiteral("F-100"));
    // Removing the separators still tells one name from several: "ANNA;" becomes ANNA and passes,
    // while "ANNA;BO" would become ANNABO and fail.
    EXPECT_EQ(card.FrameKontering1->cdsData.FieldByName(QStringLiteral("ATTEST1")).AsString().remove(QLatin1Char(';')), QStringLiteral("ANNA"));
    EXPECT_EQ(card.FrameKontering1->cdsData.FieldByName(QStringLiteral("ATTEST2")).AsString().remove(QLatin1Char(';')), QStringLiteral("BO"));

    // Two coding rows, then Spara.
    db::ClientDataSet& rows = card.FrameKontering1->cdsLevTransar;
    for (const auto& [konto, belopp] : {std::pair{"4010", 6000.0}, std::pair{"5410", 4000.0}}) {
        rows.Append();
        rows.FieldByName(QStringLiteral("KONTO")).SetAsString(QString::fromLatin1(konto));
        rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(belopp);
        rows.Post();
    }
    card.UpdateActions();
    shots::shoot(card, QStringLiteral("kort-registrering"));
    // A disabled QAction ignores trigger(), so the state is asserted first; otherwise the failure
    // would only show up later as a missing number.
    ASSERT_TRUE(card.aSpara->isEnabled());
    card.aSpara->trigger();
    const int nr = head.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger();
    ASSERT_GT(nr, 0);
    EXPECT_TRUE(boxes.texts.contains(QStringLiteral("Fakturan har fått löpnummer %1!").arg(nr)));
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReceived"));
    // Both pages must have left psNew and be linked to the invoice by its number, which bilder.id
    // is compared with as text.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE id = ? AND status = 'psReceived'"), {QString::number(nr)}), 2);
    // The levels are taken in turn: BO, named in ATTEST2, has nothing waiting until ANNA has
    // approved.
    EXPECT_EQ(antal(QStringLiteral("ANNA"), "ATTEST"), 1);
    EXPECT_EQ(antal(QStringLiteral("BO"), "ATTEST"), 0);
    EXPECT_EQ(antal(QStringLiteral("EVA"), "NYA"), 0);

    // ANNA approves.
    as(card, QStringLiteral("ANNA"), nr);
    ASSERT_TRUE(card.aAttest1->isEnabled());
    card.aAttest1->trigger();
    // psGodkand is the state between the levels. The invoice leaves ANNA's list and enters BO's,
    // but it is not ready for transfer yet.
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psGodkand"));
    EXPECT_EQ(antal(QStringLiteral("ANNA"), "ATTEST"), 0);
    EXPECT_EQ(antal(QStringLiteral("BO"), "ATTEST"), 1);

    // CARL's limit is 5 000: refused, nothing recorded.
    as(card, QStringLiteral("CARL"), nr);
    boxes.texts.clear();
    // Called directly instead of through the action, so the limit check runs even if the action is
    // disabled for CARL. The invoice is 12500 and his limit 5000.
    card.Logic().aAttest1Execute();
    EXPECT_TRUE(boxes.texts.value(0).startsWith(QStringLiteral(" CARL har bara rätt att attestera belopp uppt till ")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND userid = 'CARL'"), {nr}), 0);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psGodkand"));

    // BO attests; the coding balances.
    as(card, QStringLiteral("BO"), nr);
    ASSERT_TRUE(card.aAttest1->isEnabled());
    card.aAttest1->trigger();
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));
    EXPECT_EQ(antal(QStringLiteral("BO"), "ATTEST"), 0);
    EXPECT_EQ(antal(QStringLiteral("BO"), "KLARA"), 1);
    // The strip is emptied and refilled from the pages stored for this invoice under psReady,
    // which also shows that both pages followed it to the new status.
    card.Sidor.Clear();
    nd::TThumbnailStrip linked;
    data->GetPictures(linked, nd::psReady, nr);
    EXPECT_EQ(linked.Count(), 2);
    for (int i = 0; i < linked.Count(); ++i)
        card.Sidor.Append(linked.At(i));
    card.enmSidor->SetSelected({0});
    card.enmSidorImageSelect(0);
    shots::shoot(card, QStringLiteral("kort-attesterad"));

    // A transfer user sends it to the accounting system.
    as(card, QStringLiteral("ANNA"), nr);
    // The right is set after as(), which has already worked out the actions without it;
    // UpdateActions must therefore run once more before aErp is looked at.
    data->UserInformation.Authorised.Overforing = true;
    card.UpdateActions();
    ASSERT_TRUE(card.aErp->isEnabled());
    card.aErp->trigger();
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated"));
    EXPECT_FALSE(stored(nr, "doknr").isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 103"), {nr}), 1);
    // The transferred invoice leaves BO's finished list, where it counted as 1 after his approval.
    EXPECT_EQ(antal(QStringLiteral("BO"), "KLARA"), 0);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
}


// The head's rule that an approver must be named tells the user and calls the save off: its box is
// the only one (the card's action adds no "Åtgärden avbröts"), no number is drawn and the card
// stays in registration.
TEST_F(ViewFlowTest, ARuleThatRefusesTheSaveLeavesOnlyItsOwnBox)
{
    const QString page = dir.filePath(QStringLiteral("sida.jpg"));
    QImage plain(1240, 1754, QImage::Format_RGB32);
    plain.fill(Qt::white);
    ASSERT_TRUE(plain.save(page, "JPG"));
    actAs(*data, QStringLiteral("EVA"));
    nd::TPictureInfo info;
    info.Guid = QUuid::createUuid();
    data->AddPictureFile(page, info);
    data->Commit();

    TestKort card(*data);
    card.FrameKontering1->Logic().Open(-1);
    card.Uppdatera();
    card.BytVisning();
    card.ValjSidor = [&](QList<nd::TStripThumbnail>& valda) {
        nd::TThumbnailStrip strip;
        data->GetPictures(strip, nd::psNew);
        for (int i = 0; i < strip.Count(); ++i)
            valda << strip.At(i);
        return !valda.isEmpty();
    };
    card.aBildAdd->trigger();
    ASSERT_EQ(card.Sidor.Count(), 1);
    db::ClientDataSet& head = card.FrameKontering1->cdsLevFaktura;
    // This page has no QR code, so supplier and amount are entered by hand. ATTEST2 is cleared
    // after them because filling the head can name approvers, as L100 did with ANNA and BO in the
    // test above.
    ASSERT_TRUE(konteringtest::assign(head, "ID", QStringLiteral("L100")));
    ASSERT_TRUE(konteringtest::assign(head, "BELOPP", 1250.0));
    // No one named to attest.
    ASSERT_TRUE(konteringtest::assign(card.FrameKontering1->cdsData, "ATTEST2", QString()));
    card.UpdateActions();
    // The action stays enabled although the save will be refused: the rule is checked when saving,
    // not when the actions are worked out.
    ASSERT_TRUE(card.aSpara->isEnabled());

    boxes.texts.clear();
    card.aSpara->trigger();
    // The whole list is compared, so a second box after the refusal would fail the test as surely
    // as a missing one.
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Måste anges vem som ska attestera fakturan!")});
    // A new invoice carries a negative number until a save succeeds; a positive one here would
    // mean that a number had been drawn for nothing.
    EXPECT_LT(head.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor")), 0);
    EXPECT_TRUE(card.aSpara->isEnabled());
}

} // namespace
