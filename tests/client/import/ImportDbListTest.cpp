// The rules of "Importerade": check columns, status text, voiding.

#include "ImportDbList.h"
#include "ImportTestSupport.h"

#include "AttestSeal.h"

#include <gtest/gtest.h>

using namespace importtest;
using norvika::import::TImportDbList;

namespace {

// Checks the rules that TImportDbList applies to imported invoices. The first tests feed its
// static functions tables of values and need no database: whether the postings add up, whether a
// date is within its limits, and which status text follows. The ImportDbList fixture then adds
// rows with invoice(), opens the list in faktNrChecks() and compares the check column before and
// after SetMakulerad voids one of them.
TEST(ImportDbRules, IsKonterad)
{
    // The rows must add up to belopp minus moms: 1250 - 250 = 1000, so 999.99 is refused. A kredit
    // of j or J turns the sign, so -1000 fits. 100.004 against 100 passes, as the difference is
    // well below a cent.
    const struct {
        double belopp, moms, rows;
        const char* kredit;
        bool expected;
    } cases[] = {
        {1250, 250, 1000, "N", true},   {1250, 250, 999.99, "N", false}, {1250, 250, -1000, "j", true},
        {1250, 250, 1000, "J", false},  {100.004, 0, 100, "N", true},    {0, 0, 0, "N", true},
        {-500, -100, -400, "N", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TImportDbList::IsKonterad(c.belopp, c.moms, c.rows, QString::fromLatin1(c.kredit)), c.expected)
            << c.belopp << " " << c.rows << " " << c.kredit;
}

TEST(ImportDbRules, StateDatum)
{
    // With minus 30 and add 5 the range runs from 16 May to 20 June 2026, both days included: 1 is
    // inside, 2 outside and 9 no usable date. A limit of -1 turns that side off, so the dates in
    // 2027 and 2020 pass.
    const QDate today(2026, 6, 15);
    const struct {
        QVariant datum;
        int minus, add, expected;
    } cases[] = {
        {QDate(2026, 5, 6), 30, 5, 2},  {QDate(2026, 5, 16), 30, 5, 1}, {QDate(2026, 6, 20), 30, 5, 1},
        {QDate(2026, 6, 21), 30, 5, 2}, {QDate(2027, 1, 1), 30, -1, 1}, {QDate(2020, 1, 1), -1, 5, 1},
        {QVariant(), 30, 5, 9},         {QDate(), 30, 5, 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TImportDbList::StateDatum(c.datum, today, c.minus, c.add), c.expected) << c.datum.toString().toStdString();
}

TEST(ImportDbRules, StatusText)
{
    // Kontering appears when the other checks pass and konterad is false; the last row fails on
    // cmoms as well and gives Kontrollera. An exmoms of -0.004 counts as zero, but -0.01 does not.
    const struct {
        bool attest;
        int state;
        bool faktNr;
        double exmoms, cmoms, cbelopp;
        int fel;
        bool konterad;
        const char* expected;
    } cases[] = {
        {true, 1, true, 1000, 250, 1250, 0, true, "OK"},
        {true, 1, true, 1000, 250, 1250, 0, false, "Kontering"},
        {false, 1, true, 1000, 250, 1250, 0, true, "Kontrollera"},
        {true, 2, true, 1000, 250, 1250, 0, true, "Kontrollera"},
        {true, 9, true, 1000, 250, 1250, 0, true, "Kontrollera"},
        {true, 1, false, 1000, 250, 1250, 0, true, "Kontrollera"},
        {true, 1, true, -0.01, 250, 1250, 0, true, "Kontrollera"},
        {true, 1, true, -0.004, 250, 1250, 0, true, "OK"},
        {true, 1, true, 1000, 250, 1250, 1, true, "Kontrollera"},
        {true, 1, true, 1000, -1, 1250, 0, false, "Kontrollera"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TImportDbList::StatusText(c.attest, c.state, c.faktNr, c.exmoms, c.cmoms, c.cbelopp, c.fel, c.konterad),
                  QString::fromLatin1(c.expected));
}

class ImportDbList : public ImportTest {
protected:
    int invoice(const QString& lev, const QString& nr, const QString& status = QStringLiteral("psImporterad"))
    {
        const int sys = ++m_next;
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, levfaktnr, status, datum, belopp, moms, kredit)"
                            " VALUES (?, ?, ?, ?, ?, 1250, 250, 'N')"),
             {sys, lev, nr, status, QDateTime(QDate::currentDate(), QTime(0, 0))});
        return sys;
    }
    // The check columns of each row of the list, by invoice number.
    QMap<int, bool> faktNrChecks()
    {
        TImportDbList list(*data);
        // Settings and duplicates are read before Open, because CalcFields works on this list
        // object as the rows come in. They are read anew on each call, so a voiding shows the next
        // time.
        list.ReadSettings();
        list.ReadDuplicates();
        db::ClientDataSet lista;
        lista.SetRemoteServer(&data->dspcNorvika);
        lista.SetProviderName(QStringLiteral("dspListaImport"));
        TImportDbList::AddFields(lista);
        lista.OnCalcFields = [&](db::ClientDataSet& ds) { list.CalcFields(ds, QDate::currentDate()); };
        lista.Open();
        QMap<int, bool> out;
        for (lista.First(); !lista.Eof(); lista.Next())
            out.insert(lista.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(),
                       lista.FieldByName(QStringLiteral("isFaktNrCheck")).AsBoolean());
        return out;
    }
    int m_next = 5000;
};

TEST_F(ImportDbList, RepeatedInvoiceNumbersAndVoiding)
{
    // a1 and A1 from L100 count as one number, letter case aside, while the same number from L200
    // is no repeat. X9 has status psReceived and is absent from the expected map.
    const int a = invoice(QStringLiteral("L100"), QStringLiteral("a1"));
    const int b = invoice(QStringLiteral("L100"), QStringLiteral("A1"));
    const int c = invoice(QStringLiteral("L200"), QStringLiteral("A1"));
    invoice(QStringLiteral("L100"), QStringLiteral("X9"), QStringLiteral("psReceived"));
    EXPECT_EQ(faktNrChecks(), (QMap<int, bool>{{a, false}, {b, false}, {c, true}}));

    TImportDbList list(*data);
    list.SetMakulerad(a);
    EXPECT_EQ(value(QStringLiteral("SELECT status FROM levfakturor WHERE systemnr = ?"), {a}).toString().trimmed(),
              QStringLiteral("psMakulerad"));
    EXPECT_EQ(value(QStringLiteral("SELECT extrastatus FROM levfakturor WHERE systemnr = ?"), {a}).toInt(), 9);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ = 230 AND userid = ?"),
                    {a, data->UserInformation.UserId}),
              1);
    const QString seal = value(QStringLiteral("SELECT keycode FROM attest WHERE invoiceid = ? AND typ = 230"), {a}).toString();
    const QDateTime when = value(QStringLiteral("SELECT tidpunkt FROM attest WHERE invoiceid = ? AND typ = 230"), {a}).toDateTime();
    // The seal is checked against the time read back from the same row, together with the invoice,
    // type and user; 1 is the result expected for a seal that matches them.
    EXPECT_EQ(norvika::invoice::CheckAttestSeal(seal, a, 230, data->UserInformation.UserId, when), 1);
    EXPECT_EQ(faktNrChecks(), (QMap<int, bool>{{b, true}, {c, true}})) << "the voided one leaves the list and clears the mark";
}

} // namespace
