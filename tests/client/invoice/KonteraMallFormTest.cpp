// The coding-template dialog over a real company database: the keys F9 and F10, the amounts
// that switch calculating off, the "Nummer" drop-down over the shared lookup popup and the
// template run showing the dialog.

#include "../data/DataModuleFixture.h"

#include "DataCache.h"
#include "KonteraMall.h"
#include "KonteraMalllF.h"
#include "NummerLookup.h"
#include "PopupF.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "grid/GridModel.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using norvika::data::TCache;
using norvika::data::TKonteraMall;
using norvika::data::TPopupForm;
using norvika::data::TvbnData;
using norvika::invoice::TKonteraMallForm;
using norvika::invoice::TNummerKind;
using norvika::invoice::TNummerLookup;

namespace {

// Lies within the fiscal year 2024 stored below. Accounts belong to a year, so a date outside it
// would find none of them.
const QDateTime kDatum(QDate(2024, 5, 2), QTime(9, 0));

// One installed company serves the whole suite, while the data module and its cache are new for
// each test. What a test changes in the database therefore stays for the tests after it; what it
// changes in the template's own data sets does not.
class TemplateDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_install = new datatest::Installation;
        const auto exec = [](const char* sql, const QVariantList& values = {}) {
            datatest::execSql(s_install->company(), QString::fromUtf8(sql), values);
        };
        exec("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2024', '2024-01-01', '2024-12-31')");
        for (const char* konto : {"2640", "4010", "6110", "6150"})
            exec("INSERT INTO konto (yearid, nummer, benamning) VALUES ('2024', ?, ?)",
                 {QString::fromLatin1(konto), QStringLiteral("Konto %1").arg(QString::fromLatin1(konto))});
        // The objects are stored under the year '.', unlike the accounts, which belong to 2024. P1
        // and P2 have typ 1 and are found as Objekt1, R1 has typ 2 and is found as Objekt2.
        exec("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P1', '.', 'Projekt ett', 'J')");
        exec("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (1, 'P2', '.', 'Projekt två', 'J')");
        exec("INSERT INTO objekt (typ, nummer, yearid, benamning, aktiv) VALUES (2, 'R1', '.', 'Resultatenhet', 'J')");
        exec("INSERT INTO mallar (nummer, benamning) VALUES (1, 'Fast')");
        exec("INSERT INTO mallar (nummer, benamning) VALUES (2, 'Frakt och projekt')");
        // Names in braces are variables. netto and moms follow from the invoice amounts, where
        // netto is the amount less VAT, so template 1 needs nothing from the user. Template 2 also
        // needs kostnad, proj and frakt, and its first two rows split netto between cost and
        // freight.
        const std::tuple<int, const char*, const char*, const char*> rows[] = {
            {1, "4010", "", "{netto}"}, {1, "2640", "", "{moms}"},
            {2, "{kostnad}", "{proj}", "{netto}-{frakt}"}, {2, "6150", "", "{frakt}"}, {2, "2640", "", "{moms}"},
        };
        // The counter runs on over both templates, so the rows of template 2 are stored as 3, 4
        // and 5. Error messages still count from 1 within the template, as the F10 test shows.
        int radnummer = 0;
        for (const auto& [mall, konto, objekt1, formel] : rows)
            exec("INSERT INTO mallrader (mall, radnummer, konto, objekt1, formel) VALUES (?, ?, ?, ?, ?)",
                 {mall, ++radnummer, QString::fromLatin1(konto), QString::fromLatin1(objekt1), QString::fromLatin1(formel)});
    }
    static void TearDownTestSuite()
    {
        delete s_install;
        s_install = nullptr;
    }

    void SetUp() override
    {
        // Amounts are typed and shown with a decimal comma in these tests, for example "0,004" and
        // "1 250,00".
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        data = datatest::dataModule(*s_install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        // The program-wide pointer must refer to this test's module while it runs. TearDown clears
        // it before the fixture, and with it the module, is destroyed.
        TvbnData::SetProgramDataModule(data.get());
        cache = std::make_unique<TCache>(*data);
        data->SetCache(cache.get());
    }
    void TearDown() override
    {
        // The module is told to let go of the cache before the cache is deleted; the other way
        // round it would hold a pointer to a destroyed object. The cache in turn was built on the
        // module and so must go before it.
        data->SetCache(nullptr);
        cache.reset();
        TvbnData::SetProgramDataModule(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    // Builds the run of a template for an invoice. The date is set first so that it is in place
    // when SetFaktura takes the template number and the amounts. belopp includes moms: 1250 with
    // 250 gives a netto of 1000.
    std::unique_ptr<TKonteraMall> mall(int nummer, double belopp, double moms)
    {
        auto m = std::make_unique<TKonteraMall>(*data);
        m->FakturaDatum = kDatum;
        m->SetFaktura(nummer, belopp, moms);
        return m;
    }

    // Gives a template variable its value as an edit in the grid would: find the row by NAMN,
    // edit, post. The ASSERT ends only this helper when the name is missing, so the calling test
    // goes on with the variable unset.
    static void setVariable(db::ClientDataSet& ds, const QString& name, const char* field, const QVariant& value)
    {
        ASSERT_TRUE(ds.Locate(QStringLiteral("NAMN"), name));
        ds.Edit();
        ds.FieldByName(QString::fromLatin1(field)).SetValue(value);
        ds.Post();
    }

    // Turns the calculated rows into texts of account, object 1 and amount. An empty part leaves
    // its blank behind: "6150  100" has no object, and " P1 900" has no account. The walk moves
    // the cursor of cdsVariabler to the end.
    static QStringList result(TKonteraMall& m)
    {
        QStringList rows;
        db::ClientDataSet& ds = m.cdsVariabler;
        for (ds.First(); !ds.Eof(); ds.Next())
            rows << QStringLiteral("%1 %2 %3").arg(ds.FieldByName(QStringLiteral("konto")).AsString(),
                                                   ds.FieldByName(QStringLiteral("objekt1")).AsString(),
                                                   QString::number(ds.FieldByName(QStringLiteral("belopp")).AsFloat()));
        return rows;
    }

    static datatest::Installation* s_install;
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TCache> cache;
};

datatest::Installation* TemplateDialogTest::s_install = nullptr;

TEST_F(TemplateDialogTest, F9CalculatesAndF10TakesTheRowsOnlyWhenTheyCheckOut)
{
    // 1250 less 250 VAT gives netto 1000. With 100 in freight the cost row gets 900, and 900 + 100
    // + 250 is the invoice amount again.
    auto m = mall(2, 1250, 250);
    TKonteraMallForm form(*data, *m);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.gbKonton->title(), QStringLiteral("Konto/Objekt 1/Objekt 2"));
    EXPECT_EQ(form.cbMall->currentText(), QStringLiteral("Frakt och projekt"));
    // The Swedish thousands separator is not an ordinary blank, so the blank in the expected text
    // is replaced by the one the locale uses.
    EXPECT_EQ(form.eBelopp->text(), QStringLiteral("1 250,00").replace(QChar(' '), QLocale().groupSeparator()));
    EXPECT_TRUE(form.gbBelopp->isEnabled());
    EXPECT_TRUE(form.gbKonton->isEnabled());
    EXPECT_TRUE(form.bRakna->isEnabled());

    datatest::MessageBoxes boxes;
    setVariable(m->cdsBelopp, QStringLiteral("frakt"), "BELOPP", 100.0);
    setVariable(m->cdsKonto, QStringLiteral("proj"), "KONTO", QStringLiteral("P1"));

    // Keys as the user presses them: F9 calculates, F10 refuses while the account is missing.
    struct Step {
        int key;
        QStringList rows;
        int boxes;
        bool open;
    };
    // kostnad is still empty, so the cost row has no account. Both keys calculate and report it,
    // and the dialog stays open. The box counts are totals since the start of the test and not per
    // step.
    const Step steps[] = {
        {Qt::Key_F9, {" P1 900", "6150  100", "2640  250"}, 1, true},
        {Qt::Key_F10, {" P1 900", "6150  100", "2640  250"}, 2, true},
    };
    for (const Step& s : steps) {
        QTest::keyClick(form.cbMall, Qt::Key(s.key));
        EXPECT_EQ(result(*m), s.rows) << s.key;
        EXPECT_EQ(boxes.texts.size(), s.boxes) << s.key;
        EXPECT_EQ(form.isVisible(), s.open) << s.key;
    }
    ASSERT_FALSE(boxes.texts.isEmpty());
    // The two blanks after "konto" are the empty account number between them. The row is counted
    // within the template.
    EXPECT_EQ(boxes.texts.last(), QStringLiteral("Följande är fel:\r\nFelaktigt konto  på rad 1\r\n"));
    // The footer adds up the same three rows, 900 + 100 + 250.
    EXPECT_EQ(form.cxgKontering->model().footerSummary(*form.cxgKontering->columnByField(QStringLiteral("belopp"))).value.toDouble(), 1250.0);

    // Shift+F10 is not the key; F10 after the account is given closes with OK.
    setVariable(m->cdsKonto, QStringLiteral("kostnad"), "KONTO", QStringLiteral("6110"));
    QTest::keyClick(form.cbMall, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(form.isVisible());
    // There is no F9 after the account was given, so the rows must have taken up 6110 by the time
    // F10 closes the dialog.
    QTest::keyClick(form.cbMall, Qt::Key_F10);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(result(*m), (QStringList{"6110 P1 900", "6150  100", "2640  250"}));
    // Still the two messages from before: closing with correct rows shows none.
    EXPECT_EQ(boxes.texts.size(), 2);
}

TEST_F(TemplateDialogTest, AnAmountThatRoundsToZeroSwitchesCalculatingOff)
{
    auto m = mall(1, 1250, 250);
    EXPECT_TRUE(m->IngaInput) << "a template without variables needs no dialog";
    TKonteraMallForm form(*data, *m);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Template 1 has no amount variable to fill in, so that group is off, while OK is available
    // from the start.
    EXPECT_FALSE(form.gbBelopp->isEnabled());
    EXPECT_TRUE(form.bOk->isEnabled());

    struct Case {
        QString typed;
        bool enabled;
        QStringList rows;
    };
    // The cases build on each other. 0,004 rounds to 0.00, so both buttons go off and the rows
    // keep the result of the first amount, 1250 - 250 = 1000. Then -1000.50 - 250 gives -1250.5
    // and 2000 - 250 gives 1750, which shows that a later amount switches calculating on again.
    const Case cases[] = {
        {QStringLiteral("0,004"), false, {"4010  1000", "2640  250"}},
        {QStringLiteral("-1 000,50"), true, {"4010  -1250.5", "2640  250"}},
        {QStringLiteral("2000"), true, {"4010  1750", "2640  250"}},
    };
    for (const Case& c : cases) {
        // The Enter of the previous case moved the focus away, so the editor must get it back
        // before each amount.
        form.eBelopp->setFocus();
        form.eBelopp->setText(c.typed);
        QTest::keyClick(form.eBelopp, Qt::Key_Return);   // Enter moves on and hands the amount over
        EXPECT_FALSE(form.eBelopp->hasFocus()) << c.typed.toStdString();
        EXPECT_EQ(form.bRakna->isEnabled(), c.enabled) << c.typed.toStdString();
        EXPECT_EQ(form.bOk->isEnabled(), c.enabled) << c.typed.toStdString();
        EXPECT_EQ(result(*m), c.rows) << c.typed.toStdString();
    }
    // Switching the template off must reach the open form, which has its own amount editors.
    m->SetEnabled(false);
    EXPECT_FALSE(form.eBelopp->isEnabled());
    EXPECT_FALSE(form.eMoms->isEnabled());
}

TEST_F(TemplateDialogTest, NumberLookupTakesWhatTheSearchFindsAtTheInvoiceDate)
{
    // One popup serves accounts and objects of both kinds, so each case also checks that the one
    // before left nothing in it.
    TPopupForm popup(*data);
    TNummerLookup lookup(*data, popup);
    struct Case {
        TNummerKind kind;
        const char* editor;    // the text the drop-down opens on
        const char* search;    // what the popup's search box holds when it closes; nullptr: unchanged
        bool ok;
        const char* chosen;    // nullptr: nothing
    };
    // nullptr leaves the search box as BeforePopup filled it, while "" clears it, and the first
    // row is then taken. An accepted search without a match gives no number; it does not fall back
    // to the first row. Upper and lower case are alike: "p" finds P1.
    const Case cases[] = {
        {TNummerKind::Konto, "61", nullptr, true, "6110"},     // the editor's text located as a prefix
        {TNummerKind::Konto, "", "", true, "2640"},            // the first row
        {TNummerKind::Konto, "", "konto 615", true, "6150"},   // found in the view (by name)
        {TNummerKind::Konto, "", "9999", true, nullptr},
        {TNummerKind::Konto, "6110", nullptr, false, nullptr}, // Esc
        {TNummerKind::Objekt1, "p", nullptr, true, "P1"},
        {TNummerKind::Objekt1, "", "p2", true, "P2"},
        {TNummerKind::Objekt1, "", "R1", true, nullptr},       // an object of the other kind
        {TNummerKind::Objekt2, "", "r1", true, "R1"},
    };
    for (const Case& c : cases) {
        // The calls go in a fixed order: BeforePopup opens the data set for the kind and date, the
        // search text is set while it is open, and CloseUp reads the choice, closes the set and
        // empties the box. It does so after Esc and after a search without a match as well.
        lookup.BeforePopup(c.kind, kDatum.date(), QString::fromLatin1(c.editor));
        db::ClientDataSet& set = c.kind == TNummerKind::Konto ? data->cdsSearchKonto : data->cdsSearchObjekt;
        EXPECT_TRUE(set.Active());
        if (c.search)
            popup.eSearch->setText(QString::fromLatin1(c.search));
        const std::optional<QString> chosen = lookup.CloseUp(c.ok);
        // "-" stands for no choice on both sides, as no account or object here has that number.
        EXPECT_EQ(chosen.value_or(QStringLiteral("-")), c.chosen ? QString::fromLatin1(c.chosen) : QStringLiteral("-"))
            << c.editor << "/" << (c.search ? c.search : "");
        EXPECT_FALSE(set.Active());
        EXPECT_TRUE(popup.eSearch->text().isEmpty());
    }
    // Outside the fiscal year there is no account to take.
    lookup.BeforePopup(TNummerKind::Konto, QDate(2023, 12, 31), QString());
    // 31 December 2023 is the day before the only fiscal year starts. The list is empty, and
    // accepting it gives no value.
    EXPECT_TRUE(data->cdsSearchKonto.IsEmpty());
    EXPECT_FALSE(lookup.CloseUp(true));
}

TEST_F(TemplateDialogTest, NummerDropDownAndTheTemplateRunThroughTheDialog)
{
    // The program's template run shows the dialog; the user picks the account in the drop-down
    // of "Nummer", gives the freight and presses F10.
    data->ShowKonteraMall = [this](TKonteraMall& m) { return norvika::invoice::ShowKonteraMallForm(*data, m); };
    // An invoice head that exists only in memory, with the fields that the template run is given:
    // template 2, the date, the amounts and the credit mark J.
    db::ClientDataSet head;
    head.AddField(QStringLiteral("ID"), db::FieldType::String, 16);
    head.AddField(QStringLiteral("DATUM"), db::FieldType::DateTime);
    head.AddField(QStringLiteral("MALL"), db::FieldType::Integer);
    head.AddField(QStringLiteral("KREDIT"), db::FieldType::String, 1);
    head.AddField(QStringLiteral("BELOPP"), db::FieldType::Float);
    head.AddField(QStringLiteral("MOMS"), db::FieldType::Float);
    head.CreateDataSet();
    head.Append();
    head.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(kDatum);
    head.FieldByName(QStringLiteral("MALL")).SetAsInteger(2);
    head.FieldByName(QStringLiteral("KREDIT")).SetAsString(QStringLiteral("J"));
    head.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(1250);
    head.FieldByName(QStringLiteral("MOMS")).SetAsFloat(250);
    head.Post();
    // Starts without rows; the run is to fill it with the coding.
    db::ClientDataSet rows;
    for (const char* name : {"KONTO", "OBJEKT1", "OBJEKT2"})
        rows.AddField(QString::fromLatin1(name), db::FieldType::String, 16);
    rows.AddField(QStringLiteral("BELOPP"), db::FieldType::Float);
    rows.CreateDataSet();

    datatest::MessageBoxes boxes;
    bool sawDialog = false;
    // RunMall does not return while the dialog is open, so everything the user does is queued here
    // and runs inside the dialog's own event loop. sawDialog shows that it did run; otherwise a
    // run without a dialog would skip these checks unnoticed.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TKonteraMallForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        sawDialog = true;
        TKonteraMall& m = form->Mall();
        setVariable(m.cdsBelopp, QStringLiteral("frakt"), "BELOPP", 100.0);
        setVariable(m.cdsKonto, QStringLiteral("proj"), "KONTO", QStringLiteral("P2"));
        ASSERT_TRUE(m.cdsKonto.Locate(QStringLiteral("NAMN"), QStringLiteral("kostnad")));
        // Record numbers of the data set start at 1 and those of the grid at 0.
        form->cxgKonton->focusRecord(m.cdsKonto.RecNo() - 1);
        // The editor exists only while the cell is being edited, so the cell must be opened before
        // activeEditor is asked for.
        ASSERT_TRUE(form->cxgKonton->editCell(*form->cxgKonton->columnByField(QStringLiteral("KONTO"))));
        QWidget* editor = form->cxgKonton->activeEditor();
        ASSERT_NE(editor, nullptr);
        // The popup answers with what the user typed into its search box.
        QTimer::singleShot(0, [form] {
            auto* popup = form->findChild<TPopupForm*>();
            ASSERT_NE(popup, nullptr);
            popup->eSearch->setText(QStringLiteral("6110"));
            popup->done(QDialog::Accepted);
        });
        // The click returns only when the popup has closed, which is why its answer was queued
        // before. After that the chosen number is in the data set.
        editor->findChild<QToolButton*>()->click();
        // Choosing a number also brings its name, so both fields of the row are checked.
        EXPECT_EQ(m.cdsKonto.FieldByName(QStringLiteral("KONTO")).AsString(), QStringLiteral("6110"));
        EXPECT_EQ(m.cdsKonto.FieldByName(QStringLiteral("benamning")).AsString(), QStringLiteral("Konto 6110"));
        // An unexpected message must end the dialog by reject, as RunMall would otherwise go on
        // waiting for it and the test would not finish.
        if (!boxes.texts.isEmpty()) {
            ADD_FAILURE() << boxes.texts.join(u'|').toStdString();
            form->reject();
            return;
        }
        QTest::keyClick(form->cbMall, Qt::Key_F10);
        // The same way out if F10 did not close the dialog.
        if (form->isVisible()) {
            ADD_FAILURE() << "still open";
            form->reject();
        }
    });
    data->RunMall(head, rows, true, true);
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    QStringList coded;
    for (rows.First(); !rows.Eof(); rows.Next())
        coded << QStringLiteral("%1 %2 %3").arg(rows.FieldByName(QStringLiteral("KONTO")).AsString(),
                                                rows.FieldByName(QStringLiteral("OBJEKT1")).AsString(),
                                                QString::number(rows.FieldByName(QStringLiteral("BELOPP")).AsFloat()));
    // 1250 - 250 - 100 gives 900 for the cost row, and the credit mark turns all three amounts,
    // which then add up to -1250.
    EXPECT_EQ(coded, (QStringList{"6110 P2 -900", "6150  -100", "2640  -250"})) << "a credit note turns the signs";
    EXPECT_FALSE(data->cdsMallar.Active()) << "closing the dialog closes the template list";
}

} // namespace

namespace {

// A picture of the template dialog for the documentation, taken when NORVIKA_SCREENSHOT_DIR names
// a folder (run under Xvfb); otherwise skipped.
TEST_F(TemplateDialogTest, Screenshot)
{
    const QString out = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
    auto m = mall(2, 12500, 2500);
    TKonteraMallForm form(*data, *m);
    setVariable(m->cdsBelopp, QStringLiteral("frakt"), "BELOPP", 450.0);
    setVariable(m->cdsKonto, QStringLiteral("kostnad"), "KONTO", QStringLiteral("6110"));
    setVariable(m->cdsKonto, QStringLiteral("proj"), "KONTO", QStringLiteral("P1"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Calculates before the picture is taken, so that the grid shows rows: netto is 12500 - 2500 =
    // 10000, and 10000 - 450 = 9550 goes to account 6110.
    form.bRaknaClick();
    // Lets waiting paint events run before the window is grabbed.
    QTest::qWait(50);
    EXPECT_TRUE(form.grab().save(QDir(out).filePath(QStringLiteral("konteringsmall.png"))));
}

} // namespace
