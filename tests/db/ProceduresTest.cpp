// The stored procedures of the company database on real rows.

#include "SchemaTestSupport.h"

#include <QMap>

using namespace schematest;

namespace {

// ---------------------------------------------------------------------------------------------
// NYTT_NUMMER

class NumberSeries : public CompanyDatabase {
protected:
    int next(QSqlDatabase& on, const QString& series)
    {
        return scalar(on, QStringLiteral("SELECT NEXTNUMMER FROM NYTT_NUMMER(?)"), {series}).toInt();
    }
};

TEST_F(NumberSeries, ConsecutivePerSeriesAndIndependent)
{
    EXPECT_EQ(next(db, "SYSLEVFAKTURA"), 1);
    EXPECT_EQ(next(db, "SYSLEVFAKTURA"), 2);
    EXPECT_EQ(next(db, "MALLAR"), 1);
    EXPECT_EQ(next(db, "syslevfaktura"), 3) << "series ids are upper-cased";
    EXPECT_EQ(next(db, "MALLAR"), 2);

    // The current value is what a new invoice shows as its temporary number.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT nummer FROM nummer WHERE id = 'SYSLEVFAKTURA'")).toInt(), 3);

    // The program executes the procedure as well as selecting from it.
    EXPECT_EQ(execute(db, QStringLiteral("EXECUTE PROCEDURE NYTT_NUMMER(?)"), {QStringLiteral("SYSLEVFAKTURA")}),
              (QVariantList{4}));

    EXPECT_EQ(next(db, "NY_SERIE"), 1) << "an unknown series starts at 1";
    EXPECT_EQ(next(db, "NY_SERIE"), 2);
    EXPECT_FALSE(failureOf(db, QStringLiteral("SELECT NEXTNUMMER FROM NYTT_NUMMER(?)"), {QStringLiteral(" ")}).isEmpty());
}

TEST_F(NumberSeries, DrawnNumberStaysConsumedAndNeverBlocksOtherSessions)
{
    QSqlDatabase other = database.connect(QStringLiteral("other"));
    ASSERT_TRUE(db.transaction());
    EXPECT_EQ(next(db, "SYSLEVFAKTURA"), 1);
    // A second session saving an invoice meanwhile must get its number at once.
    ASSERT_TRUE(other.transaction());
    EXPECT_EQ(next(other, "SYSLEVFAKTURA"), 2);
    ASSERT_TRUE(other.commit());
    ASSERT_TRUE(db.rollback());
    EXPECT_EQ(next(db, "SYSLEVFAKTURA"), 3) << "a rolled-back save does not give its number away again";
}

// ---------------------------------------------------------------------------------------------
// P_GETSTATUSANTAL

class CountsPerState : public CompanyDatabase {
protected:
    void SetUp() override
    {
        addUser("ANNA", "Anna");
        addUser("BO", "Bo", "J");
        addUser("CARL", "Carl");
        addSupplier("L1");

        addInvoice(1, "psReceived");
        addAttest("ANNA", 1, 1001);
        addInvoice(2, "psReceived");  // ANNA approves at level 2 only once level 1 is done
        addAttest("ANNA", 2, 1002);
        addInvoice(3, "psGodkand");   // a level-1 row left on an approved invoice does not count
        addAttest("ANNA", 3, 1001);
        addInvoice(4, "psGodkand", "L1", 1); // discreet, but ANNA approves it
        addAttest("ANNA", 4, 1002);
        addAttest("BO", 4, 1);
        addInvoice(5, "psReceived");
        addAttest("CARL", 5, 1001);
        addInvoice(6, "psReceived");  // two pending rows of one user count once
        addAttest("ANNA", 6, 1001);
        addAttest("ANNA", 6, 1002);
        addInvoice(7, "psAttest");
        addInvoice(8, "psReady");
        addInvoice(9, "psImporterad");
        addInvoice(10, "psVilande");
        addAttest("ANNA", 10, 220);
        addInvoice(11, "psReceived", "L1", 1); // discreet, nobody's approval
        addInvoice(12, "psMakulerad");
        addInvoice(13, "psUpdated");
        addInvoice(14, "psReceived");  // ANNA's hold ended
        addAttest("ANNA", 14, 221);

        addPicture(-1, "psNew");
        addPicture(-2, "psNew");
        addPicture(-3, "psNew");
        addPicture(-4, "psReceived", "1", "L1");
    }

    QMap<QString, int> counts(const QString& userId)
    {
        QSqlQuery q = run(db, QStringLiteral("SELECT STATUS, ANTAL FROM P_GETSTATUSANTAL(?)"), {userId});
        QMap<QString, int> result;
        while (q.next())
            result.insert(q.value(0).toString(), q.value(1).toInt());
        return result;
    }
};

TEST_F(CountsPerState, EveryListOfTheMainWindowPerUser)
{
    using Counts = QMap<QString, int>;
    struct Case {
        const char* user;
        Counts expected;
    };
    const Case cases[] = {
        // ANNA: to approve 1, 4, 6; distributed: all out for approval except the discreet 11.
        {"ANNA", {{"ATTEST", 3}, {"NYA", 3}, {"DISTRIBUERAT", 8}, {"KLARA", 2}, {"IMPORTERAD", 1}, {"VILANDE", 1}}},
        // BO is administrator: sees every distributed invoice, approves nothing pending.
        {"BO", {{"ATTEST", 0}, {"NYA", 3}, {"DISTRIBUERAT", 9}, {"KLARA", 2}, {"IMPORTERAD", 1}, {"VILANDE", 0}}},
        // CARL has no rights and no row on the discreet invoices 4 and 11.
        {"CARL", {{"ATTEST", 1}, {"NYA", 3}, {"DISTRIBUERAT", 7}, {"KLARA", 2}, {"IMPORTERAD", 1}, {"VILANDE", 0}}},
        // A login without a user row of the company still gets every key.
        {"SYSDBA", {{"ATTEST", 0}, {"NYA", 3}, {"DISTRIBUERAT", 0}, {"KLARA", 2}, {"IMPORTERAD", 1}, {"VILANDE", 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(counts(QString::fromLatin1(c.user)), c.expected) << c.user;
}

TEST_F(CountsPerState, FollowsTheInvoicesStateChanges)
{
    // ANNA approves invoice 1 at level 1: her pending row goes, the invoice moves on.
    run(db, QStringLiteral("DELETE FROM attest WHERE USERID = 'ANNA' AND INVOICEID = 1 AND TYP = 1001"));
    addAttest("ANNA", 1, 1);
    run(db, QStringLiteral("UPDATE levfakturor SET STATUS = 'psGodkand' WHERE SYSTEMNR = 1"));
    EXPECT_EQ(counts("ANNA").value("ATTEST"), 2);

    // Registering the three new pictures as one invoice empties the unregistered list.
    run(db, QStringLiteral("UPDATE bilder SET STATUS = 'psReceived', ID = '1' WHERE STATUS = 'psNew'"));
    EXPECT_EQ(counts("ANNA").value("NYA"), 0);

    // Resuming the dormant invoice turns the hold row into 221.
    run(db, QStringLiteral("UPDATE attest SET TYP = 221 WHERE INVOICEID = 10 AND TYP = 220"));
    EXPECT_EQ(counts("ANNA").value("VILANDE"), 0);
}

// ---------------------------------------------------------------------------------------------
// SP_SETBILD

class PictureLinking : public CompanyDatabase {
protected:
    void SetUp() override
    {
        addSupplier("L1");
        addInvoice(7, "psReceived");
        addInvoice(8, "psReceived");
        addPicture(-1, "psNew");
        picture = scalar(db, QStringLiteral("SELECT MAX(SYSTEMNR) FROM bilder")).toInt();
    }

    void setBild(int bildId, int sidnr, int fakturaId, const QString& levnr, const QString& status)
    {
        run(db, QStringLiteral("EXECUTE PROCEDURE SP_SETBILD(?, ?, ?, ?, ?)"), {bildId, sidnr, fakturaId, levnr, status});
    }

    QStringList row()
    {
        QSqlQuery q = run(db, QStringLiteral("SELECT ID, SIDA, LEVNR, STATUS FROM bilder WHERE SYSTEMNR = ?"), {picture});
        q.next();
        return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    }

    int picture = 0;
};

TEST_F(PictureLinking, LinksAPageToAnInvoiceAndBack)
{
    setBild(picture, 2, 7, "L1", "psReceived");
    EXPECT_EQ(row(), (QStringList{"7", "2", "L1", "psReceived"}));

    // Saving the invoice again relinks its own page.
    setBild(picture, 1, 7, "L1", "psGodkand");
    EXPECT_EQ(row(), (QStringList{"7", "1", "L1", "psGodkand"}));

    // A page removed from the invoice returns to the unregistered pictures.
    setBild(picture, 1, 0, " ", "psNew");
    EXPECT_EQ(row(), (QStringList{" ", "1", " ", "psNew"}));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM bilder WHERE status='psNew' ")).toInt(), 1);
}

TEST_F(PictureLinking, NeverTakesAPageFromAnotherInvoice)
{
    setBild(picture, 1, 7, "L1", "psReceived");
    const QString failure = failureOf(db, QStringLiteral("EXECUTE PROCEDURE SP_SETBILD(?, ?, ?, ?, ?)"),
                                      {picture, 1, 8, QStringLiteral("L1"), QStringLiteral("psReceived")});
    EXPECT_TRUE(failure.contains(QStringLiteral("tillhör redan faktura 7"))) << failure.toStdString();
    EXPECT_EQ(row(), (QStringList{"7", "1", "L1", "psReceived"}));

}

// A page to link that another user has removed stops the save that links it; a page to give back
// that is gone has nothing to give back.
TEST_F(PictureLinking, APageThatIsGoneIsNeverLinked)
{
    const QString failure = failureOf(db, QStringLiteral("EXECUTE PROCEDURE SP_SETBILD(?, ?, ?, ?, ?)"),
                                      {picture + 100, 1, 8, QStringLiteral("L1"), QStringLiteral("psReceived")});
    EXPECT_TRUE(failure.contains(QStringLiteral("Bilden %1 till faktura 8 finns inte längre").arg(picture + 100))) << failure.toStdString();
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM bilder WHERE ID = '8'")).toInt(), 0);
    EXPECT_NO_THROW(setBild(picture + 100, 1, 0, " ", "psNew"));
}

// ---------------------------------------------------------------------------------------------
// P_VISAATTEST

TEST_F(CompanyDatabase, ApproverListPerTypeAndInvoice)
{
    addSupplier("L1");
    addInvoice(5, "psReceived");
    addInvoice(6, "psReceived");
    addAttest("BO", 5, 1001, "2024-05-04 10:00:01");
    addAttest("ANNA", 5, 1001, "2024-05-04 10:00:00");
    addAttest("CARL", 5, 1002);
    addAttest("DAN", 6, 1001);

    auto list = [&](int typ, int invoice) {
        return scalar(db, QStringLiteral("SELECT ATTEST FROM P_VISAATTEST(?, ?)"), {typ, invoice}).toString();
    };
    EXPECT_EQ(list(1001, 5), QStringLiteral("ANNA;BO;"));
    EXPECT_EQ(list(1002, 5), QStringLiteral("CARL;"));
    EXPECT_EQ(list(1, 5), QString());
    EXPECT_EQ(list(1001, 99), QString());

    // The work lists call it as a column of their invoice query.
    QSqlQuery q = run(db, QStringLiteral(
        "SELECT lf.SYSTEMNR, (SELECT attest FROM P_VISAATTEST(1001, lf.SYSTEMNR)) AS ATTEST1, "
        "(SELECT attest FROM P_VISAATTEST(1002, lf.SYSTEMNR)) AS ATTEST2 FROM levfakturor lf ORDER BY lf.SYSTEMNR"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("ANNA;BO;"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("CARL;"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("DAN;"));
    EXPECT_EQ(q.value(2).toString(), QString());
}

// ---------------------------------------------------------------------------------------------
// P_RADERALEV

TEST_F(CompanyDatabase, SupplierGoneFromTheAccountingSystem)
{
    addSupplier("UTAN");
    addSupplier("MEDFAKTURA");
    addSupplier("MEDBILD");
    addInvoice(1, "psUpdated", "MEDFAKTURA");
    addPicture(-1, "psNew", " ", "MEDBILD");

    struct Case {
        const char* levnr;
        int result;
        int rowsLeft;
        const char* raderad;
    };
    const Case cases[] = {
        {"UTAN", 0, 0, ""},          // nothing refers to it: removed
        {"MEDFAKTURA", 1, 1, "J"},   // its invoices keep their supplier, marked removed
        {"MEDBILD", 1, 1, "J"},      // so do its pictures
        {"FINNSINTE", -1, 0, ""},
    };
    for (const Case& c : cases) {
        const QString levnr = QString::fromLatin1(c.levnr);
        EXPECT_EQ(execute(db, QStringLiteral("EXECUTE PROCEDURE P_RADERALEV(?)"), {levnr}), (QVariantList{c.result}))
            << c.levnr;
        EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE LEVNR = ?"), {levnr}).toInt(),
                  c.rowsLeft) << c.levnr;
        if (c.rowsLeft) {
            EXPECT_EQ(scalar(db, QStringLiteral("SELECT RADERAD FROM leverantorer WHERE LEVNR = ?"), {levnr}).toString(),
                      QString::fromLatin1(c.raderad)) << c.levnr;
        }
    }
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE ID = 'MEDFAKTURA'")).toInt(), 1);
}

// ---------------------------------------------------------------------------------------------
// P_RADERAUSER

TEST_F(CompanyDatabase, UserRemovedUnlessTheInvoicesHistoryNamesThem)
{
    addUser("DAVID", "David");
    addUser("EVA", "Eva");
    addSupplier("L1");
    addInvoice(1, "psReceived");
    addAttest("EVA", 1, 1);
    run(db, QStringLiteral("INSERT INTO defaults (GRUPP, ID, USERID, DATA) VALUES ('config', 'valuta', 'DAVID', 'J')"));
    run(db, QStringLiteral("INSERT INTO defaults (GRUPP, ID, USERID, DATA) VALUES ('config', 'valuta', '  ', 'N')"));
    run(db, QStringLiteral("INSERT INTO favoriter (TYP, ID, USERID) VALUES (19, '4010', 'DAVID')"));

    auto raderaUser = [&](const QString& userId) {
        const QVariantList result = execute(db, QStringLiteral("EXECUTE PROCEDURE P_RADERAUSER(?)"), {userId});
        return result.isEmpty() ? -99 : result.first().toInt();
    };
    EXPECT_EQ(raderaUser("david"), 0) << "user ids compare without regard to case";
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM users WHERE USERID = 'DAVID'")).toInt(), 0);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM defaults WHERE USERID = 'DAVID'")).toInt(), 0);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM favoriter WHERE USERID = 'DAVID'")).toInt(), 0);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT DATA FROM defaults WHERE GRUPP = 'config' AND ID = 'valuta'")).toString(),
              QStringLiteral("N")) << "company-wide settings stay";

    EXPECT_EQ(raderaUser("EVA"), 1);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT AKTIV FROM users WHERE USERID = 'EVA'")).toString(), QStringLiteral("N"));

    EXPECT_FALSE(failureOf(db, QStringLiteral("EXECUTE PROCEDURE P_RADERAUSER(?)"), {QStringLiteral("  ")}).isEmpty());
}

} // namespace
