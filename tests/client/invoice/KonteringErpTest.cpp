// The transfer to the accounting system, the e-mail log and notes on the seeded company, with the
// tests' accounting system answering, failing and recording what it was asked.

#include "KonteringTestSupport.h"

#include "appserver/ServerMethods.h"

using namespace konteringtest;

namespace {

class KonteringErp : public KonteringTest {
protected:
    int storeInvoice(const QString& status, const QString& doknr = QString())
    {
        const int nr = ++m_nr;
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, moms, valuta, valutakurs, status, doknr, kredit)"
                            " VALUES (?, 'L100', ?, ?, 1250, 250, 'SEK', 1, ?, ?, 'N')"),
             {nr, QDateTime(QDate::currentDate(), QTime(0, 0)), QDateTime(QDate::currentDate().addDays(30), QTime(0, 0)), status,
              doknr.isEmpty() ? QVariant() : QVariant(doknr)});
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate) VALUES (?, ?, '4010', 600, 600, 1)"),
             {nr * 10, nr});
        exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate, periodantal, perioddatum,"
                            " periodkonto) VALUES (?, ?, '5410', 400, 400, 1, 3, ?, '1790')"),
             {nr * 10 + 1, nr, QDate::currentDate()});
        for (const char* row : {"ANNA", "BO"})
            exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, ?, ?, ?, 'x')"),
                 {QString::fromLatin1(row), nr, row[0] == 'A' ? 1 : 2, QDateTime::currentDateTime()});
        return nr;
    }

    QString stored(int nr, const char* column)
    {
        return value(QStringLiteral("SELECT %1 FROM levfakturor WHERE systemnr = ?").arg(QString::fromLatin1(column)), {nr}).toString();
    }

    int m_nr = 300;
};

// A transaction whose commit fails, as when the connection breaks at the last moment.
struct FailingCommit : server::TransactionControl {
    explicit FailingCommit(server::TransactionControl& real) : real(real) {}
    void Commit() override { throw std::runtime_error("Förbindelsen till servern bröts"); }
    void Rollback() override { real.Rollback(); }
    server::TransactionControl& real;
};

TEST_F(KonteringErp, AnExportStoresTheDocumentNumberTheLogRowAndTheAccruals)
{
    const int nr = storeInvoice(QStringLiteral("psReady"));
    k->Open(nr);
    ASSERT_TRUE(k->UpdateErp());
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
    bool sealed = false;
    for (; !k->cdsSparaAttest.Eof(); k->cdsSparaAttest.Next())
        if (F(k->cdsSparaAttest, "TYP").AsInteger() == 103) {
            sealed = true;
            EXPECT_EQ(F(k->cdsSparaAttest, "typnamn").AsString(), QStringLiteral("Överförd Testbok"));
        }
    EXPECT_TRUE(sealed);

    // A second transfer, from a card that read the invoice before the first: refused.
    const int other = storeInvoice(QStringLiteral("psReady"));
    auto stale = makeCore(*data);
    stale->Open(other);
    k->Open(other);
    ASSERT_TRUE(k->UpdateErp());
    erp->Calls.clear();
    try {
        stale->UpdateErp();
        ADD_FAILURE() << "transferred twice";
    } catch (const shared::EmyException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("redan överförd"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("5002"))) << e.message().toStdString();
    }
    EXPECT_TRUE(erp->Calls.isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 103"), {other}), 1);
}

TEST_F(KonteringErp, AReadBackLeavesTheDecisionToTheAccountingSystem)
{
    const int nr = storeInvoice(QStringLiteral("psAttest"));
    k->Open(nr);
    EXPECT_FALSE(k->UpdateErp()) << "the accounting system does not hold it yet";
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psAttest"));
    EXPECT_EQ(erp->Calls, QStringList{QStringLiteral("GetInvoice %1").arg(nr)});

    erp->OnGetInvoice = [](db::ClientDataSet& head, db::ClientDataSet&) {
        norvika::data::EditIfBrowse(head);
        F(head, "DOKNR").SetAsString(QStringLiteral("7007"));
        F(head, "STATUS").SetAsString(QStringLiteral("psUpdated"));
    };
    EXPECT_TRUE(k->UpdateErp());
    EXPECT_EQ(stored(nr, "doknr"), QStringLiteral("7007"));
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated"));
}

TEST_F(KonteringErp, AFailureStoresNothingAndAfterTheExportItNamesTheDocumentNumber)
{
    const int nr = storeInvoice(QStringLiteral("psReady"));
    k->Open(nr);
    erp->FailOn = QStringLiteral("SaveInvoice");
    datatest::expectFailure([&] { k->UpdateErp(); }, QStringLiteral("Affärssystemet svarade inte"));
    EXPECT_TRUE(stored(nr, "doknr").isEmpty());
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));

    erp->FailOn.clear();
    k->Open(nr);
    FailingCommit failing(data->sqlcDataSnap.methods());
    k->Transaction = &failing;
    const QString text = datatest::expectFailure([&] { k->UpdateErp(); }, QStringLiteral("dokumentnummer 5001"));
    EXPECT_TRUE(text.contains(QStringLiteral("löpnr %1").arg(nr))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Förbindelsen till servern bröts"))) << text.toStdString();
    k->Transaction = nullptr;
    EXPECT_TRUE(stored(nr, "doknr").isEmpty()) << "nothing half-written";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 103"), {nr}), 0);
}

// Sends by recording a new mail row in the open transaction, or fails.
struct Resender : norvika::invoice::TEpostResender {
    explicit Resender(TvbnData& data) : data(data) {}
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
    exec(QStringLiteral("INSERT INTO epost (guid, faktsystemnr, typ, userid, epost, eposttyp, skickat) VALUES ('{M1}', ?, 0, 'BO', 'bo@example.com', 0, ?)"),
         {nr, QDateTime(QDate(2020, 1, 1), QTime(8, 0))});
    k->Open(nr);
    k->EMailResend();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Att skicka e-post igen finns inte i den här versionen av programmet.")});

    Resender resender(*data);
    k->EpostResender = &resender;
    resender.fail = true;
    datatest::expectFailure([&] { k->EMailResend(); }, QStringLiteral("Servern tog inte emot brevet"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{M1}'")), 1) << "the old mail stays";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{NY}'")), 0);

    resender.fail = false;
    k->EMailResend();
    EXPECT_EQ(resender.sent.last(), QStringLiteral("%1 bo@example.com BO").arg(nr));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{M1}'")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{NY}'")), 1);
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
    k->cdsLevFaktura.Cancel();
    k->cdsLevFaktura.CancelUpdates();
    k->Open(nr);
    k->PickerCloseUp(norvika::invoice::atAttest1, true, QStringLiteral("ANNA;"));
    k->EMailDelete();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{M2}'")), 1) << "until the invoice is saved";
    k->NyNotering(QStringLiteral("Fråga"), QStringLiteral("Stämmer beloppet?"));
    EXPECT_TRUE(k->NoteringarImage());
    saveAsCard(*k);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM epost WHERE guid = '{M2}'")), 0);
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM noteringar WHERE fakturasys = ?"), {nr}), 1);

    actAs(*data, QStringLiteral("BO"));
    k->cdsNoteringar.First();
    ASSERT_EQ(k->cdsLevFaktura.State(), db::DataSetState::Browse);
    k->AndraNotering(QStringLiteral("Ändrat ämne"), QStringLiteral("Ändrad text"), QStringLiteral("Ja, det stämmer."));
    EXPECT_EQ(k->cdsLevFaktura.State(), db::DataSetState::Edit) << "a comment makes the saved invoice one to save again";
    saveAsCard(*k);
    EXPECT_EQ(value(QStringLiteral("SELECT subject FROM noteringar WHERE fakturasys = ?"), {nr}).toString(), QStringLiteral("Fråga"));
    const QString body = value(QStringLiteral("SELECT body FROM noteringar WHERE fakturasys = ?"), {nr}).toString();
    EXPECT_TRUE(body.startsWith(QStringLiteral("Stämmer beloppet?\r\n------------------ BO ")));
    EXPECT_TRUE(body.endsWith(QStringLiteral(" ------------------\r\nJa, det stämmer."))) << body.toStdString();
}


TEST_F(KonteringErp, ARefreshTakesTheInvoiceAndTheRatesAnewFromTheAccountingSystem)
{
    const int nr = storeInvoice(QStringLiteral("psUpdated"), QStringLiteral("5100"));
    k->Open(nr);
    ASSERT_TRUE(k->Redigering().RowsReadOnly);
    erp->OnGetInvoice = [](db::ClientDataSet& head, db::ClientDataSet& rows) {
        norvika::data::EditIfBrowse(head);
        F(head, "LEVFAKTNR").SetAsString(QStringLiteral("F-99"));
        while (!rows.IsEmpty())
            rows.Delete();
        rows.Append();
        F(rows, "KONTO").SetAsString(QStringLiteral("4010"));
        F(rows, "BELOPP").SetAsFloat(1000);
        rows.Post();
    };
    k->RefreshErp();
    EXPECT_EQ(stored(nr, "levfaktnr"), QStringLiteral("F-99"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levtransar WHERE fakturasystem = ?"), {nr}), 1);
    EXPECT_DOUBLE_EQ(k->DiffBelopp, 0.0);
    EXPECT_TRUE(k->Redigering().RowsReadOnly) << "still transferred";
    EXPECT_FALSE(k->FyllerData);

    // New rates: the head's currency takes its rate anew.
    k->Open(storeInvoice(QStringLiteral("psReceived")));
    ASSERT_TRUE(assign(k->cdsLevFaktura, "VALUTA", QStringLiteral("EUR")));
    exec(QStringLiteral("UPDATE valuta SET sell = 11.75 WHERE kod = 'EUR'"));
    erp->Calls.clear();
    k->RefreshValuta();
    EXPECT_EQ(erp->Calls, QStringList{QStringLiteral("ImportValuta")});
    EXPECT_DOUBLE_EQ(F(k->cdsLevFaktura, "VALUTAKURS").AsFloat(), 11.75);
    exec(QStringLiteral("UPDATE valuta SET sell = 11.5 WHERE kod = 'EUR'"));
}

} // namespace
