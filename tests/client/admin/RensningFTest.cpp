// The database cleanup on the seeded test company: what a run counts and deletes by date and by
// fiscal year, pictures of unregistered pages left alone, orphaned pictures removed, one
// transaction per run, the confirmation code asked once per window and recorded per user.

#include "RensningF.h"

#include "AnsweringBoxes.h"
#include "Msgdlg.h"
#include "ScreenShots.h"
#include "TestCompany.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using norvika::admin::TConfirmRensningForm;
using norvika::admin::TdmRensning;
using norvika::admin::TRensningsForm;

namespace {

using Boxes = testenv::AnsweringBoxes;

// The cut-off date depends on the year alone: eight is taken from the year and the day is set to
// 31 December.
TEST(RensningDates, DefaultIsTheEndOfTheYearEightYearsBack)
{
    // 2026 - 8 = 2018. The next line passes 1 January of the same year and expects the same
    // result, so neither month nor day shifts it.
    EXPECT_EQ(TRensningsForm::DefaultDate(QDate(2026, 12, 16)), QDate(2018, 12, 31));
    EXPECT_EQ(TRensningsForm::DefaultDate(QDate(2026, 1, 1)), QDate(2018, 12, 31));
    EXPECT_EQ(TRensningsForm::DefaultDate(QDate(2025, 2, 28)), QDate(2017, 12, 31));
}

// A form draws its code on construction, without a company database. The OK button follows the
// typed text: it opens only on the whole code, compared without regard to case.
TEST(RensningConfirm, TheCodeIsNineCharactersAndAcceptedInAnyCase)
{
    TConfirmRensningForm form;
    // ASSERT rather than EXPECT, since the next line reads position 4 and a shorter string would
    // be indexed out of range. The hyphen there leaves four characters on either side.
    ASSERT_EQ(form.ConfirmCode.size(), 9);
    EXPECT_EQ(form.ConfirmCode[4], QLatin1Char('-'));
    EXPECT_FALSE(form.bOk->isEnabled());
    form.eCode->setText(form.ConfirmCode.toLower());
    EXPECT_TRUE(form.bOk->isEnabled());
    // Eight of the nine characters must close the button again, so the text is compared at each
    // change and an earlier match does not stick.
    form.eCode->setText(form.ConfirmCode.left(8));
    EXPECT_FALSE(form.bOk->isEnabled());
}

// Builds a small history around the cut-off 31 December 2018: two fiscal years with one account
// each, one object, three invoices and six pictures. The tests compare exact counts and number
// lists, so a row added here changes their expected values.
class Rensning : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // Seeded pictures would show up in the exact lists the tests compare, so the table starts
        // empty.
        exec(QStringLiteral("DELETE FROM bilder"));
        exec(QStringLiteral("DELETE FROM bokyear WHERE id IN ('R2017', 'R2018')"));
        exec(QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('R2017', '2017-01-01', '2017-12-31')"));
        exec(QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('R2018', '2018-01-01', '2018-12-31')"));
        // Both years hold the same account number, so a delete that went by number instead of year
        // would take the wrong row too.
        exec(QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES ('R2017', '1910', 'Kassa')"));
        exec(QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES ('R2018', '1910', 'Kassa')"));
        exec(QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning) VALUES (1, 'P9', 'R2018', 'Gammalt')"));
        invoice(1, QDateTime(QDate(2017, 6, 1), QTime(12, 0)));
        // The time of day matters here: compared with 2018-12-31 as midnight, an invoice from
        // 23:30 would fall outside the chosen day.
        invoice(2, QDateTime(QDate(2018, 12, 31), QTime(23, 30)));   // on the chosen date
        // Midnight is the first moment after the cut-off, so a limit of "up to and including the
        // next day at 00:00" would wrongly take this invoice.
        invoice(3, QDateTime(QDate(2019, 1, 1), QTime(0, 0)));        // the day after
        // A picture is tied to its invoice through the id column, which holds the invoice's
        // systemnr as text: picture 101 belongs to invoice 1.
        picture(101, QStringLiteral("1"));
        picture(102, QStringLiteral("2"));
        picture(103, QStringLiteral("3"));
        picture(104, QStringLiteral(" "));          // an unregistered page
        picture(105, QString());                    // and one without id
        picture(106, QStringLiteral("99"));         // its invoice went by other means
    }
    void TearDown() override
    {
        // Accounts and objects carry the id of their year, so they are removed before the years
        // they refer to.
        exec(QStringLiteral("DELETE FROM bilder"));
        exec(QStringLiteral("DELETE FROM konto WHERE yearid IN ('R2017', 'R2018')"));
        exec(QStringLiteral("DELETE FROM objekt WHERE yearid IN ('R2017', 'R2018')"));
        exec(QStringLiteral("DELETE FROM bokyear WHERE id IN ('R2017', 'R2018')"));
        CompanyTest::TearDown();
    }
    void invoice(int systemnr, const QDateTime& datum)
    {
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum) VALUES (?, 'L100', ?)"), {systemnr, datum});
    }
    // A null QString is stored as SQL NULL, while a blank string is stored as text. The cleanup
    // has to treat both as unregistered, so the two must stay distinct here.
    void picture(int systemnr, const QString& id)
    {
        exec(QStringLiteral("INSERT INTO bilder (systemnr, id) VALUES (?, ?)"), {systemnr, id.isNull() ? QVariant() : QVariant(id)});
    }
    // Joins a column's values in sorted order, such as "103,104,105". The rows are fetched one by
    // one because value() hands back a single value; the first invalid one marks the end. At most
    // 200 rows are read, so a longer table would be cut off without notice.
    QString left(const QString& table, const QString& column)
    {
        QStringList values;
        for (int n = 0; n < 200; ++n) {
            // The first arg() call fills %1 and %2 together, and the second fills both places of
            // %3. For n = 0 this gives "SELECT systemnr FROM levfakturor ORDER BY systemnr ROWS 1
            // TO 1"; ROWS counts from 1, hence n + 1.
            const QVariant v = value(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1 ROWS %3 TO %3").arg(column, table).arg(n + 1));
            if (!v.isValid())
                break;
            values << v.toString().trimmed();
        }
        return values.join(QLatin1Char(','));
    }
};

TEST_F(Rensning, ByDateCountsAndDeletesUpToTheChosenDayInOneRun)
{
    TdmRensning module(*data);
    // Invoices 1 and 2 lie within the date, each with one picture, which gives the two trailing
    // twos. The leading zeros show that a run by date counts nothing that belongs to fiscal years.
    module.Calculate(QDate(2018, 12, 31));
    EXPECT_EQ(module.cdsCounter, (TdmRensning::Counter{0, 0, 2, 2})) << "an invoice on the day counts, the day after does not";
    // A second calculation replaces the earlier figures instead of adding to them.
    module.Calculate(QDate(2016, 1, 1));
    EXPECT_EQ(module.cdsCounter, (TdmRensning::Counter{0, 0, 0, 0}));

    // The run goes by the date passed to it, not by the last calculation, which was made for 2016
    // and found nothing.
    module.Rensa(QDate(2018, 12, 31));
    EXPECT_EQ(left(QStringLiteral("levfakturor"), QStringLiteral("systemnr")), QStringLiteral("3"));
    // 101 and 102 go with their invoices and 106 because invoice 99 does not exist. 103 stays with
    // invoice 3.
    EXPECT_EQ(left(QStringLiteral("bilder"), QStringLiteral("systemnr")), QStringLiteral("103,104,105"))
        << "pictures of deleted invoices and orphans go; unregistered pages stay";
    // Each of the two years has one account, so "R201" occurs twice in the joined list as long as
    // both are left.
    EXPECT_EQ(left(QStringLiteral("konto"), QStringLiteral("yearid")).count(QStringLiteral("R201")), 2) << "accounts untouched by date";
}

TEST_F(Rensning, ByFiscalYearsRemovesYearsAccountsObjectsAndInvoices)
{
    TdmRensning module(*data);
    // Object P9 gives the 1, and invoices 1 and 2 with their pictures give the last two figures.
    // The orphan 106 is not part of the count, although a run removes it.
    module.Calculate(QStringList{QStringLiteral("R2017"), QStringLiteral("R2018")});
    EXPECT_EQ(module.cdsCounter, (TdmRensning::Counter{2, 1, 2, 2})) << "each invoice counted once";
    // An empty choice must mean nothing at all; read as "no filter" it would cover every year.
    module.Calculate(QStringList{});
    EXPECT_EQ(module.cdsCounter, TdmRensning::Counter{});

    // Only invoice 1 is dated within 2017. Invoice 2 belongs to R2018, which was counted above but
    // is not chosen for this run.
    module.Rensa(QStringList{QStringLiteral("R2017")});
    EXPECT_EQ(left(QStringLiteral("levfakturor"), QStringLiteral("systemnr")), QStringLiteral("2,3"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM konto WHERE yearid = 'R2017'")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM konto WHERE yearid = 'R2018'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bokyear WHERE id = 'R2017'")), 0);
    // cdsYear is what the module offers as years, so after the run it must no longer hold the
    // deleted one. The flag is kept once set, whatever years follow.
    bool knowsR2017 = false;
    for (const TdmRensning::Year& year : module.cdsYear)
        knowsR2017 = knowsR2017 || year.Id == QLatin1String("R2017");
    EXPECT_FALSE(knowsR2017) << "the years are read again";
}

// Makes a run fail halfway and checks that what it had already deleted is back.
TEST_F(Rensning, AFailingRunDeletesNothing)
{
    TdmRensning module(*data);
    // A year whose objects cannot go: a trigger of this test refuses it.
    exec(QStringLiteral("CREATE EXCEPTION e_rensning_test 'nej'"));
    // The trigger sits on konto, which the run reaches after it has deleted the objects. That
    // order gives the test something to restore: a failure at the very first delete would prove
    // nothing about the transaction.
    exec(QStringLiteral("CREATE TRIGGER t_rensning_test FOR konto BEFORE DELETE AS BEGIN "
                        "IF (OLD.yearid = 'R2018') THEN EXCEPTION e_rensning_test; END"));
    // The error has to reach the caller. EXPECT is used so that the trigger is dropped below even
    // when this check fails.
    EXPECT_ANY_THROW(module.Rensa(QStringList{QStringLiteral("R2018")}));
    // The trigger goes before the exception it uses, as Firebird will not drop an exception still
    // in use. Left in place, it would also stop TearDown from deleting the R2018 account.
    exec(QStringLiteral("DROP TRIGGER t_rensning_test"));
    exec(QStringLiteral("DROP EXCEPTION e_rensning_test"));
    // Had the failed run left its deletes open in the session's transaction, this commit would
    // make them permanent and the checks below would fail.
    data->Commit();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM objekt WHERE yearid = 'R2018'")), 1) << "the objects deleted first came back";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE id = '99'")), 1);
}

// Clicks three times in one window: the code is cancelled, then the code is accepted but the
// question answered No, then the run goes through.
TEST_F(Rensning, TheWindowAsksForTheCodeOnceAndRecordsIt)
{
    // Starts the user's row with 1020 filler characters, so that the new stamp runs past the 1024
    // that are kept and forces a cut.
    exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, texter) VALUES ('system', 'rensning', ?, ?) "
                        "MATCHING (grupp, id, userid)"),
         {data->UserInformation.UserId, QString(1020, QLatin1Char('x'))});
    // Without this the window could append its stamp to an older cached text instead of the filler
    // written above.
    data->UserInformation.Refresh.Default = QDateTime();   // the settings are read afresh
    TRensningsForm form(*data, false);
    EXPECT_EQ(form.dtPeriod->date(), TRensningsForm::DefaultDate(QDate::currentDate()));
    // Setting the date recalculates by itself. Only invoice 1, from June 2017, lies within the new
    // period.
    form.dtPeriod->setDate(QDate(2017, 12, 31));
    EXPECT_EQ(form.dmRensning.cdsCounter.Invoices, 1);
    shots::shoot(form, QStringLiteral("databasrensning"), [](QSize) { return QSize(760, 520); });

    int asked = 0;
    // Takes the place of showing the dialog; the returned bool tells whether the user accepted.
    // The code is typed correctly each time, so the first refusal comes from the return value and
    // not from a wrong code.
    form.ExecConfirm = [&asked](TConfirmRensningForm& confirm) {
        ++asked;
        confirm.eCode->setText(confirm.ConfirmCode.toLower());
        shots::shoot(confirm, QStringLiteral("databasrensning-kod"), [&confirm](QSize) { return confirm.sizeHint(); });
        return asked > 1;   // the first time the user cancels
    };
    {
        // A cancelled code ends the click before the question is put, so no box may appear.
        Boxes none;
        EXPECT_FALSE(form.RensaClick());
        EXPECT_TRUE(none.texts.isEmpty());
    }
    {
        // The cancelled attempt did not count, so the code is asked for a second time. Accepted
        // now, it leads on to the question, which is answered No.
        Boxes no(shared::mbNo);
        EXPECT_FALSE(form.RensaClick());
        ASSERT_EQ(no.texts.size(), 1);
        EXPECT_TRUE(no.texts.first().startsWith(QStringLiteral("Rensa bort fakturor t om ")));
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor")), 3) << "No deletes nothing";
    {
        // The code accepted at the previous click still holds although that run was declined.
        // Invoice 1 goes, leaving two of three.
        Boxes yes;
        EXPECT_TRUE(form.RensaClick());
    }
    EXPECT_EQ(asked, 2) << "asked once more, not a third time";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor")), 2);
    const QString stamps = value(QStringLiteral("SELECT texter FROM defaults WHERE grupp = 'system' AND id = 'rensning' AND userid = ?"),
                                 {data->UserInformation.UserId})
                               .toString();
    EXPECT_EQ(stamps.size(), 1024);
    // Only as many characters are cut from the front as the stamp needs, so most of the filler is
    // still there.
    EXPECT_TRUE(stamps.startsWith(QStringLiteral("xxxx"))) << "the oldest characters were cut";
    // The stamp ends with its time, and "yyyy-MM-dd hh:mm" is exactly 16 characters long.
    EXPECT_TRUE(QDateTime::fromString(stamps.right(16), QStringLiteral("yyyy-MM-dd hh:mm")).isValid()) << stamps.right(20).toStdString();
    // The filler holds no " ;", so the single hit is the one stamp written over three clicks.
    EXPECT_EQ(stamps.count(QStringLiteral(" ;")), 1) << "one stamp for the window";
}

} // namespace
