// The page "Mallar" and its editor on a real company database: temporary keys, the numbers of
// the series on save, changing a template saved in an earlier visit, deleting, and the validity
// of the rows the editor lets through.
#include "PropMallarFrame.h"
#include "Msgdlg.h"
#include "TestCompany.h"
#include "vbFunc.h"

#include "db/Reconcile.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::admin;
using companytest::CompanyTest;

namespace {

using Row = TEditMallForm::Row;

class PropMallar : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        exec(QStringLiteral("DELETE FROM mallrader WHERE mall <> 1"));
        exec(QStringLiteral("DELETE FROM mallar WHERE nummer <> 1"));
        // The seeded template was written without the series.
        exec(QStringLiteral("UPDATE OR INSERT INTO nummer (id, nummer) VALUES ('MALLAR', 1) MATCHING (id)"));
        openPage();
    }
    void TearDown() override
    {
        page.reset();
        CompanyTest::TearDown();
    }
    void openPage()
    {
        page.reset();
        page = std::make_unique<TFramePropMallar>(nullptr, data);
        page->EditEvent = [this](QObject*, bool inEdit) { edits.push_back(inEdit); };
        page->Initiera();
        page->Ladda();
    }
    // The editor's answer for the next "&Ny" or "&Ändra".
    void answer(const QString& namn, const QList<Row>& rows, const QString& externId = QString())
    {
        page->RunEditor = [=](TEditMallForm& editor) {
            editor.eNamn->setText(namn);
            editor.eBeskrivning->setPlainText(QStringLiteral("Beskrivning av ") + namn);
            if (!externId.isEmpty())
                editor.ExternId = externId;
            editor.SetRows(rows);
            return editor.TryOk() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    bool locate(const QString& namn) { return page->Mallar().Locate(QStringLiteral("BENAMNING"), namn); }

    std::unique_ptr<TFramePropMallar> page;
    std::vector<bool> edits;
};

TEST_F(PropMallar, NewTemplatesGetTemporaryKeysAndThenNumbersOfTheSeries)
{
    const int before = value(QStringLiteral("SELECT nummer FROM nummer WHERE id = 'MALLAR'")).toInt();
    answer(QStringLiteral("Hyra"), {{QStringLiteral("5410"), QStringLiteral("P100"), QString(), QStringLiteral("{Total}*4/5")},
                                    {QStringLiteral("{Kost.Konto}"), QString(), QStringLiteral("R10"), QStringLiteral("{Netto}-{Total}*4/5")}});
    page->aNy->trigger();
    answer(QStringLiteral("Tom"), {});
    page->aNy->trigger();
    ASSERT_FALSE(edits.empty());
    EXPECT_TRUE(edits.back()) << "a new template starts the edit";
    ASSERT_TRUE(locate(QStringLiteral("Hyra")));
    EXPECT_EQ(page->Mallar().FieldByName(QStringLiteral("NUMMER")).AsInteger(), -1);
    ASSERT_TRUE(locate(QStringLiteral("Tom")));
    EXPECT_EQ(page->Mallar().FieldByName(QStringLiteral("NUMMER")).AsInteger(), -2);

    data->cdsMallar.OnReconcileError = [](db::ClientDataSet&, db::ReconcileError& e) {
        ADD_FAILURE() << e.message.toStdString() << " " << e.detailField.toStdString();
        return db::ReconcileAction::Skip;
    };
    ASSERT_TRUE(page->Spara());
    EXPECT_FALSE(edits.back());
    EXPECT_EQ(value(QStringLiteral("SELECT nummer FROM mallar WHERE benamning = 'Hyra'")).toInt(), before + 1);
    EXPECT_EQ(value(QStringLiteral("SELECT nummer FROM mallar WHERE benamning = 'Tom'")).toInt(), before + 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader WHERE mall = ?"), {before + 1}), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader WHERE mall = ?"), {before + 2}), 0) << "a template without rows";
    EXPECT_EQ(value(QStringLiteral("SELECT formel FROM mallrader WHERE mall = ? AND konto = '5410'"), {before + 1}).toString(),
              QStringLiteral("{Total}*4/5"));
    data->Rollback();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning IN ('Hyra', 'Tom')")), 2)
        << "the page's save is committed";
}

TEST_F(PropMallar, ATemplateSavedInAnEarlierVisitCanBeChangedAgain)
{
    answer(QStringLiteral("Tre"), {{QStringLiteral("5410"), {}, {}, QStringLiteral("{Total}")},
                                   {QStringLiteral("6110"), {}, {}, QStringLiteral("{Moms}")},
                                   {QStringLiteral("4010"), {}, {}, QStringLiteral("1")}});
    page->aNy->trigger();
    page->Spara();
    const int nummer = value(QStringLiteral("SELECT nummer FROM mallar WHERE benamning = 'Tre'")).toInt();

    // Two later visits: the counter starts again, so the new rows get the keys of the old ones.
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        openPage();
        ASSERT_TRUE(locate(QStringLiteral("Tre")));
        answer(QStringLiteral("Tre"), {{QStringLiteral("6110"), {}, {}, QStringLiteral("{Netto}")},
                                       {QStringLiteral("5410"), {}, {}, QStringLiteral("2")},
                                       {QStringLiteral("4010"), {}, {}, QString::number(visit)}});
        page->aChange->trigger();
        ASSERT_TRUE(page->Spara());
        EXPECT_EQ(value(QStringLiteral("SELECT nummer FROM mallar WHERE benamning = 'Tre'")).toInt(), nummer) << "it keeps its number";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader WHERE mall = ?"), {nummer}), 3);
        EXPECT_EQ(value(QStringLiteral("SELECT formel FROM mallrader WHERE mall = ? AND konto = '4010'"), {nummer}).toString(),
                  QString::number(visit));
        // The rows come back, and run, in the order the user gave them.
        openPage();
        ASSERT_TRUE(locate(QStringLiteral("Tre")));
        QStringList konton;
        for (page->MallRader().First(); !page->MallRader().Eof(); page->MallRader().Next())
            konton << page->MallRader().FieldByName(QStringLiteral("KONTO")).AsString();
        EXPECT_EQ(konton, (QStringList{QStringLiteral("6110"), QStringLiteral("5410"), QStringLiteral("4010")}));
    }
}

TEST_F(PropMallar, DeletingAsksAndCancelDropsEveryChange)
{
    answer(QStringLiteral("Bort"), {{QStringLiteral("5410"), {}, {}, QStringLiteral("{Total}")}});
    page->aNy->trigger();
    page->Spara();
    openPage();
    ASSERT_TRUE(locate(QStringLiteral("Bort")));
    page->Confirm = [](const QString& question) {
        EXPECT_EQ(question, QStringLiteral("Radera konteringsmallen Bort?"));
        return false;
    };
    page->aDelete->trigger();
    EXPECT_TRUE(locate(QStringLiteral("Bort"))) << "No keeps it";
    page->Confirm = [](const QString&) { return true; };
    page->aDelete->trigger();
    EXPECT_FALSE(locate(QStringLiteral("Bort")));
    page->Avbryt();
    EXPECT_TRUE(locate(QStringLiteral("Bort"))) << "cancel reads the list again";
    page->aDelete->trigger();
    page->Spara();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning = 'Bort'")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader r WHERE NOT EXISTS (SELECT 1 FROM mallar m WHERE m.nummer = r.mall)")), 0);
}

TEST_F(PropMallar, ARefusedSaveWritesNothingAndTheNextSaveDrawsNumbersAgain)
{
    // The series hands out a number that is taken: the first template is refused.
    exec(QStringLiteral("UPDATE nummer SET nummer = 0 WHERE id = 'MALLAR'"));
    answer(QStringLiteral("Först"), {{QStringLiteral("5410"), {}, {}, QStringLiteral("{Total}")}});
    page->aNy->trigger();
    answer(QStringLiteral("Sedan"), {{QStringLiteral("6110"), {}, {}, QStringLiteral("{Moms}")}});
    page->aNy->trigger();
    EXPECT_ANY_THROW(page->Spara());
    EXPECT_TRUE(edits.back()) << "the page stays in edit";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning IN ('Först', 'Sedan')")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader WHERE mall <> 1")), 0);

    exec(QStringLiteral("UPDATE nummer SET nummer = 1 WHERE id = 'MALLAR'"));
    ASSERT_TRUE(page->Spara());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning IN ('Först', 'Sedan') AND nummer IN (2, 3)")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader WHERE mall IN (2, 3)")), 2);
}

TEST_F(PropMallar, TheVismaIdIsStoredInUpperCase)
{
    answer(QStringLiteral("Extern"), {{QStringLiteral("5410"), {}, {}, QStringLiteral("{Total}")}}, QStringLiteral("abc1"));
    page->aNy->trigger();
    page->Spara();
    EXPECT_EQ(value(QStringLiteral("SELECT externid FROM mallar WHERE benamning = 'Extern'")).toString(), QStringLiteral("ABC1"));
    EXPECT_TRUE(page->aImport->isVisible());
}

TEST_F(PropMallar, TheEditorLetsOnlyValidRowsThrough)
{
    TEditMallForm editor(*data);
    struct Case {
        const char* what;
        int column;
        QString text;
        bool valid;
    };
    const Case cases[] = {
        {"account in the chart", TEditMallForm::colKonto, QStringLiteral("6110"), true},
        {"account not in the chart", TEditMallForm::colKonto, QStringLiteral("9999"), false},
        {"blank account", TEditMallForm::colKonto, QString(), false},
        {"supplier's account", TEditMallForm::colKonto, QStringLiteral("{Kost.Konto}"), true},
        {"account variable", TEditMallForm::colKonto, QStringLiteral(" {Konto} "), true},
        {"object of dimension 1", TEditMallForm::colObjekt1, QStringLiteral("P100"), true},
        {"object of the other dimension", TEditMallForm::colObjekt1, QStringLiteral("R10"), false},
        {"object variable", TEditMallForm::colObjekt2, QStringLiteral("{Enhet}"), true},
        {"blank object", TEditMallForm::colObjekt2, QString(), true},
        {"formula", TEditMallForm::colFormel, QStringLiteral("{Total}*2-{Moms}"), true},
        {"unclosed brace", TEditMallForm::colFormel, QStringLiteral("{Total*2"), false},
        {"no expression", TEditMallForm::colFormel, QStringLiteral("{Total}*"), false},
        {"blank formula", TEditMallForm::colFormel, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Row row{QStringLiteral("6110"), {}, {}, {}};
        QString* cell[] = {&row.Konto, &row.Objekt1, &row.Objekt2, &row.Formel};
        *cell[c.column] = c.text;
        editor.SetRows({row});
        EXPECT_EQ(editor.CellValid(0, c.column), c.valid);
        EXPECT_EQ(editor.RowsValid(), c.valid);
    }

    std::vector<QString> shown;
    shared::ScopedMessageDlgAnswerer answerer([&shown](const shared::MessageDlgPrompt& prompt) -> std::optional<shared::TMsgDlgBtn> {
        shown.push_back(prompt.text);
        return shared::mbCancel;
    });
    editor.SetRows({{QStringLiteral("6110"), {}, {}, QStringLiteral("{Total}")}, {QStringLiteral("9999"), {}, {}, {}}});
    EXPECT_FALSE(editor.TryOk());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], QStringLiteral("Mallen är felaktig och kan inte sparas!"));

    EXPECT_EQ(TEditMallForm::InsertVariable(QStringLiteral("2*x+1"), 2, 1, QStringLiteral("Total")), QStringLiteral("2*{Total}+1"));
    EXPECT_EQ(TEditMallForm::InsertVariable(QString(), 0, 0, QStringLiteral("Kost.Konto")), QStringLiteral("{Kost.Konto}"));
}

TEST_F(PropMallar, ATemplateWithoutNameIsRefusedAndTheOthersStillSave)
{
    answer(QString(), {{QStringLiteral("5410"), {}, {}, QStringLiteral("{Total}")}});
    EXPECT_ANY_THROW(page->EditTemplate(false));
    page->Mallar().Cancel();
    answer(QStringLiteral("Namngiven"), {});
    page->EditTemplate(false);
    EXPECT_TRUE(page->Spara());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning = 'Namngiven'")), 1);
}

} // namespace
