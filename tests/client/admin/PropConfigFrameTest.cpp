// The page "Egenskaper": every setting read with its scope and default and written back, the
// approvers through the picker and the user check, the image folder, the automatic-approval audit
// line, and the page's save as one unit of work on a real company database.
#include "ControlPanelF.h"
#include "PropConfigFrame.h"
#include "SelectUsersF.h"
#include "TestCompany.h"
#include "vbFunc.h"

#include "core/Settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::admin;
using companytest::CompanyTest;

namespace {

// Drives the settings page against a company database, with SetUp emptying the settings table so
// that a test starts from defaults unless it inserts rows itself. A typical test writes rows with
// SQL, rebuilds the page so that it loads them, changes values through the page's controls or
// setters, and saves with Spara. The result is checked on two sides: in the page's own dataset and
// in the rows read straight from the table. The flags from EditEvent are gathered across page
// rebuilds, so the last one tells whether the page is in edit.
class PropConfig : public CompanyTest {
protected:
    void SetUp() override
    {
        // The base class comes first, because the SQL helpers and the session the page is built on
        // come from it. The table is emptied before the page loads, otherwise rows of the company
        // database would stand in for the defaults.
        CompanyTest::SetUp();
        exec(QStringLiteral("DELETE FROM defaults"));
        page = std::make_unique<TFramePropConfig>(nullptr, data);
        // Hooked up before Initiera and Ladda, so an edit event raised during loading would be
        // recorded too; the defaults test relies on this when it expects no events.
        page->EditEvent = [this](QObject*, bool inEdit) { edits.push_back(inEdit); };
        page->Initiera();
        page->Ladda();
    }
    void TearDown() override
    {
        // The page was built on the session, so it has to go before the base class takes the
        // session down.
        page.reset();
        CompanyTest::TearDown();
    }

    // A stored settings row, straight from the database.
    static QVariant stored(const QString& grupp, const QString& id, const QString& user, const char* column = "data")
    {
        // A column name cannot be bound as a parameter, so it is put into the text, while the key
        // values are bound. An empty user stands for the company's row, which is kept under a user
        // id of two blanks.
        return value(QStringLiteral("SELECT %1 FROM defaults WHERE grupp = ? AND id = ? AND userid = ?").arg(QLatin1String(column)),
                     {grupp, id, user.isEmpty() ? QStringLiteral("  ") : user});
    }
    static void row(const QString& grupp, const QString& id, const QString& user, const QVariant& dataValue,
                    const QVariant& texter = QVariant())
    {
        // The same two-blank rule as in stored(), so a row written here is found there with the
        // same arguments. Leaving out texter passes an empty variant, which gives a row with only
        // DATA filled.
        exec(QStringLiteral("INSERT INTO defaults (grupp, id, userid, data, texter) VALUES (?, ?, ?, ?, ?)"),
             {grupp, id, user.isEmpty() ? QStringLiteral("  ") : user, dataValue, texter});
    }
    // Reads the page's dataset, not the table, so it also shows input that has not been saved.
    QVariant field(const char* name) { return page->cdsData.FieldByName(QString::fromLatin1(name)).AsVariant(); }
    // A fresh page on the session, as a new visit of the window shows it.
    void reopen()
    {
        // The refresh time is cleared before loading, so that the settings are fetched anew and
        // rows inserted by SQL behind the session's back reach the page.
        data->UserInformation.Refresh.Default = QDateTime();
        // The new page is constructed before the assignment destroys the old one, so both exist
        // for a moment. The list of edit events is not cleared and continues across the change.
        page = std::make_unique<TFramePropConfig>(nullptr, data);
        // The handler belongs to the page object and has to be set again on each new one.
        page->EditEvent = [this](QObject*, bool inEdit) { edits.push_back(inEdit); };
        page->Initiera();
        page->Ladda();
    }

    std::unique_ptr<TFramePropConfig> page;
    // One entry per event, true when an edit starts and false when it ends. Calling back() on an
    // empty list is undefined, so a test must know that an event has come before it looks at the
    // last one.
    std::vector<bool> edits;
};

TEST_F(PropConfig, AnEmptySettingsTableShowsTheDefaults)
{
    struct Case {
        const char* field;
        QVariant shown;
    };
    // Flags come in two shapes: fields such as valuta and autoattest hold the text J or N, while
    // useQRCode and usecombobox hold a real boolean. The resolution is text as well, but the day
    // counts are numbers.
    const Case cases[] = {
        {"reflabel", QStringLiteral("Ref Nr")},   {"refvisible", QStringLiteral("J")},
        {"konteringplacering", QStringLiteral("Left")}, {"valuta", QStringLiteral("N")},
        {"moms", 25.0},                            {"dagminus", 30},
        {"dagadd", 5},                             {"OBJEKT1URVAL", QStringLiteral("N")},
        {"OBJEKT2URVAL", QStringLiteral("N")},     {"useQRCode", true},
        {"pdfresolution", QStringLiteral("200")},  {"autoattest", QStringLiteral("N")},
        {"usecombobox", false},                    {"useExternalRender", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(field(c.field), c.shown);
    }
    // These have no default. They are compared as text, so a null and an empty string both pass.
    EXPECT_TRUE(page->cdsData.FieldByName(QStringLiteral("bildpath")).AsString().isEmpty());
    EXPECT_TRUE(page->cdsData.FieldByName(QStringLiteral("ATTEST1")).AsString().isEmpty());
    // The box shows two decimals and a decimal comma, so the value 25.0 reads "25,00".
    EXPECT_EQ(page->eMoms->text(), QStringLiteral("25,00"));
    EXPECT_TRUE(edits.empty()) << "loading is no edit";
    // The page is not shown on screen here, so isVisible() would be false for any child.
    // isVisibleTo() asks whether the child would show if the page did.
    EXPECT_FALSE(page->bRensa->isVisibleTo(page.get()));
    EXPECT_TRUE(page->gbDatabas->isVisibleTo(page.get()));
}

// "Urval" offers a box per cost-object dimension the accounting system names; a dimension
// without a name (the empty connector's second) has no box, not one without a caption.
TEST_F(PropConfig, TheSelectionOffersTheNamedDimensionsOnly)
{
    ASSERT_NE(data->ErpSystem, nullptr);
    // The names sit on the session's connector, which outlives the pages built in the loop, so
    // they are kept here and put back at the end.
    const QString old1 = data->ErpSystem->Objekt1.Name;
    const QString old2 = data->ErpSystem->Objekt2.Name;
    struct Case {
        const char* name1;
        const char* name2;
        bool shown1, shown2;
    };
    // The third case names only the second dimension, which shows that a box follows its own name
    // and not the number of names.
    for (const Case& c : {Case{"Projekt", "", true, false}, Case{"Projekt", "Resultatenhet", true, true}, Case{"", "Kst", false, true}}) {
        SCOPED_TRACE(std::string(c.name1) + "/" + c.name2);
        data->ErpSystem->Objekt1.Name = QString::fromUtf8(c.name1);
        data->ErpSystem->Objekt2.Name = QString::fromUtf8(c.name2);
        // The page is rebuilt after the names have changed, so that its boxes are set up from the
        // new ones.
        reopen();
        EXPECT_EQ(page->cbObjekt1Urval->isVisibleTo(page.get()), c.shown1);
        EXPECT_EQ(page->cbObjekt2Urval->isVisibleTo(page.get()), c.shown2);
        // Either condition is enough: a hidden box may lack a caption, but a box on offer must
        // have one that is more than blanks.
        for (QCheckBox* box : {page->cbObjekt1Urval, page->cbObjekt2Urval})
            EXPECT_TRUE(box->isHidden() || !box->text().trimmed().isEmpty());
    }
    data->ErpSystem->Objekt1.Name = old1;
    data->ErpSystem->Objekt2.Name = old2;
}

TEST_F(PropConfig, TheDatabaseGroupShowsTheDatabaseAndServerTheSessionUses)
{
    const QString companyFile = QFileInfo(company().path).fileName();
    // Only the end is compared with the company's file name; the next check covers the rest of the
    // path by asking that it is absolute.
    EXPECT_TRUE(page->lDatabas->text().endsWith(companyFile)) << page->lDatabas->text().toStdString();
    EXPECT_TRUE(QFileInfo(page->lDatabas->text()).isAbsolute()) << "the whole path of the embedded database";
    EXPECT_EQ(page->lPort->text(), QStringLiteral("Server: ingen, databasen öppnas direkt på den här datorn"));
    EXPECT_FALSE(page->lPort->text().contains(QStringLiteral("3050"))) << "no port the session does not use";
}

TEST_F(PropConfig, StoredSettingsAreShownAndWrittenBackInTheirScope)
{
    const QString anna = servertest::kAdmin;
    struct Case {
        const char* grupp;
        const char* id;
        bool user;        // the signed-in user's row, else the company's
        bool texter;      // column TEXTER, else DATA
        QString stored;   // in the database before
        const char* field;
        QVariant shown;
        QString written;  // in the database after saving
    };
    // Most rows hold a value other than the default, so a page that ignored them would be caught.
    // Text is converted on the way in and back: "12,5" becomes the number 12.5 and is written as
    // "12,5" again. The lower-case "j" of objekt;combobox reads as true and is written as "J", the
    // one row whose stored text changes. For pdfrender the renderer's name stands for the flag:
    // "pdfium" gives true.
    const Case cases[] = {
        {"config", "attest1", false, true, QStringLiteral("ANNA;"), "ATTEST1", QStringLiteral("ANNA;"), QStringLiteral("ANNA;")},
        {"config", "attest2", false, true, QStringLiteral("BO;"), "ATTEST2", QStringLiteral("BO;"), QStringLiteral("BO;")},
        {"config", "moms;procent", false, false, QStringLiteral("12,5"), "moms", 12.5, QStringLiteral("12,5")},
        {"config", "datum;minus", false, false, QStringLiteral("10"), "dagminus", 10, QStringLiteral("10")},
        {"config", "datum;add", false, false, QStringLiteral("2"), "dagadd", 2, QStringLiteral("2")},
        {"config", "valuta", false, false, QStringLiteral("J"), "valuta", QStringLiteral("J"), QStringLiteral("J")},
        {"config", "objekt;combobox", true, false, QStringLiteral("j"), "usecombobox", true, QStringLiteral("J")},
        {"urval", "objekt1", false, false, QStringLiteral("J"), "OBJEKT1URVAL", QStringLiteral("J"), QStringLiteral("J")},
        {"urval", "objekt2", false, false, QStringLiteral("N"), "OBJEKT2URVAL", QStringLiteral("N"), QStringLiteral("N")},
        {"config", "refnr;caption", false, false, QStringLiteral("Order"), "reflabel", QStringLiteral("Order"), QStringLiteral("Order")},
        {"config", "refnr;visible", false, false, QStringLiteral("N"), "refvisible", QStringLiteral("N"), QStringLiteral("N")},
        {"config", "pdfresolution", true, false, QStringLiteral("300"), "pdfresolution", QStringLiteral("300"), QStringLiteral("300")},
        {"config", "pdfrender", false, false, QStringLiteral("pdfium"), "useExternalRender", true, QStringLiteral("pdfium")},
        {"config", "useqrcode", false, false, QStringLiteral("N"), "useQRCode", false, QStringLiteral("N")},
        {"config", "visa;kontering", true, false, QStringLiteral("Right"), "konteringplacering", QStringLiteral("Right"), QStringLiteral("Right")},
        {"config", "bildpath", true, true, QStringLiteral("/tmp/bilder/"), "bildpath", QStringLiteral("/tmp/bilder/"), QStringLiteral("/tmp/bilder/")},
    };
    // Each case fills exactly one of the two columns and leaves the other empty, so a value read
    // from the wrong column would not match.
    for (const Case& c : cases)
        row(QString::fromLatin1(c.grupp), QString::fromLatin1(c.id), c.user ? anna : QString(),
            c.texter ? QVariant() : QVariant(c.stored), c.texter ? QVariant(c.stored) : QVariant());
    // Another user's row is not the signed-in user's.
    row(QStringLiteral("config"), QStringLiteral("pdfresolution"), QStringLiteral("BO"), QStringLiteral("96"));
    // The page from SetUp loaded an empty table, so it has to be replaced before the rows can be
    // seen.
    reopen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(field(c.field), c.shown);
    }
    EXPECT_EQ(page->eMoms->text(), QStringLiteral("12,50"));

    // Saved twice: the second save finds the rows the first one wrote.
    for (int round = 0; round < 2; ++round) {
        // Edit and Post with no field changed take the dataset through an edit, so the save writes
        // back just what was read.
        page->cdsData.Edit();
        page->cdsData.Post();
        ASSERT_TRUE(page->Spara());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            EXPECT_EQ(stored(QString::fromLatin1(c.grupp), QString::fromLatin1(c.id), c.user ? anna : QString(),
                             c.texter ? "texter" : "data").toString(),
                      c.written);
        }
    }
    // The other user's resolution row shares its group and id with the signed-in user's. It must
    // not be shown, since 300 is expected and not 96, and the two saves must neither remove nor
    // duplicate it.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM defaults WHERE userid = 'BO'")), 1);
    EXPECT_EQ(edits.back(), false) << "the save ends the edit";
}

TEST_F(PropConfig, SwitchingAutomaticApprovalOnLeavesAnAuditLineOnlyOnTheSwitch)
{
    // Ticking the box in code emits the same signal as a click, so the page's own handling starts
    // the edit.
    page->cbAutoattest->setChecked(true);
    ASSERT_FALSE(edits.empty());
    EXPECT_TRUE(edits.back()) << "a change starts the edit";
    page->Spara();
    // Two rows share the id autoattest: the company's holds the flag J or N, and the signed-in
    // user's holds the audit line.
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("autoattest"), QString()).toString(), QStringLiteral("J"));
    const QString audit = stored(QStringLiteral("config"), QStringLiteral("autoattest"), servertest::kAdmin).toString();
    EXPECT_TRUE(audit.endsWith(QStringLiteral(" - J"))) << audit.toStdString();
    // The ending " - J" is four characters long, so a longer text proves that something stands
    // before it.
    EXPECT_GT(audit.size(), 4);
    // The save also updates the running session, so the new flag applies without signing in again.
    EXPECT_TRUE(data->UserInformation.AutoAttest);

    // Saving again without a switch leaves the audit line alone.
    exec(QStringLiteral("UPDATE defaults SET data = 'tidigare' WHERE userid = ?"), {servertest::kAdmin});
    // The audit text has just been replaced by a marker, so a rewrite of it by a later save would
    // show.
    reopen();
    EXPECT_EQ(field("autoattest"), QStringLiteral("J")) << "the company value is the flag, not the audit line";
    // Another setting is changed to make a real save while the approval flag stays at J, so there
    // is no switch to record.
    page->cbValuta->setChecked(true);
    page->Spara();
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("autoattest"), servertest::kAdmin).toString(), QStringLiteral("tidigare"));

    // Switching off writes no audit line either.
    page->cbAutoattest->setChecked(false);
    // Now the flag goes from J to N: the company's row follows, but the marker in the user's row
    // must remain.
    page->Spara();
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("autoattest"), QString()).toString(), QStringLiteral("N"));
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("autoattest"), servertest::kAdmin).toString(), QStringLiteral("tidigare"));
    EXPECT_FALSE(data->UserInformation.AutoAttest);
}

TEST_F(PropConfig, AFailingWriteInTheMiddleOfTheSaveLeavesNoneOfThePageWritten)
{
    // The database refuses one key in the middle of the page's writes.
    exec(QStringLiteral("CREATE TRIGGER test_refuse_datum FOR defaults BEFORE INSERT OR UPDATE AS BEGIN "
                        "IF (NEW.id = 'datum;add') THEN NEW.data = CAST(1 / 0 AS VARCHAR(10)); END"));
    // The trigger is part of the database schema, so it is dropped in a destructor, which also
    // runs when a failed ASSERT leaves the test early.
    struct DropTrigger {
        ~DropTrigger() { exec(QStringLiteral("DROP TRIGGER test_refuse_datum")); }
    } drop;
    // The division by zero raises an error only for the key datum;add, so writes of other keys
    // succeed until the save gets there.
    reopen();
    page->cbValuta->setChecked(true);
    page->eMoms->setValue(12.5);
    // Asserted before the save, so that the later check of the same flag means that the failure
    // left the edit open.
    ASSERT_TRUE(edits.back());
    EXPECT_ANY_THROW(page->Spara());
    // SetUp emptied the table, so zero rows means that writes made before the refused key were
    // undone as well.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM defaults")), 0) << "none of the page's keys is written";
    EXPECT_TRUE(edits.back()) << "the page stays in edit";
    EXPECT_EQ(field("moms"), 12.5) << "the user's input is kept";
    // Two datasets are told apart here: the page's own keeps the typed 12.5 for another attempt,
    // while the session's settings go back to the empty table.
    EXPECT_EQ(data->cdsDefaults.RecordCount(), 0) << "the settings dataset shows what the database holds";
}

TEST_F(PropConfig, ASavedPageSurvivesARollbackOfTheSession)
{
    page->eMoms->setValue(12.5);
    page->Spara();
    // A rollback undoes what is not committed, so the value can only be left if Spara committed it
    // and did not leave that to the session.
    data->Rollback();
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("moms;procent"), QString()).toString(), QStringLiteral("12,5"));
    reopen();
    EXPECT_EQ(field("moms"), 12.5);
}

TEST_F(PropConfig, ApproversComeFromThePickerAndAreChecked)
{
    ASSERT_NE(page->frmSelectUsers, nullptr);
    // The number picks the field, 1 for ATTEST1 and 2 for ATTEST2. The steps follow a user: the
    // popup prepares the picker, Ok settles the choice there, and CloseUpAttest takes it over
    // according to the dialog result.
    page->PopupAttest(1);
    page->frmSelectUsers->Add({QStringLiteral("ANNA"), QStringLiteral("BO")});
    page->frmSelectUsers->Ok();
    page->CloseUpAttest(1, QDialog::Accepted);
    // The ids are joined with a semicolon after each one, the last included.
    EXPECT_EQ(field("ATTEST1"), QStringLiteral("ANNA;BO;"));
    EXPECT_TRUE(edits.back());

    // A cancelled picker changes nothing.
    page->PopupAttest(2);
    page->frmSelectUsers->Add({QStringLiteral("CARL")});
    // Ok is called although the popup is then closed as rejected, so it is the result given to
    // CloseUpAttest that decides, not the state of the picker.
    page->frmSelectUsers->Ok();
    page->CloseUpAttest(2, QDialog::Rejected);
    EXPECT_TRUE(page->cdsData.FieldByName(QStringLiteral("ATTEST2")).AsString().isEmpty());

    // The picker opens with the field's users chosen.
    page->PopupAttest(1);
    // The field's "ANNA;BO;" is split into two ids without an empty third for the last semicolon.
    // CARL from the cancelled round is gone.
    EXPECT_EQ(page->frmSelectUsers->ChosenIds(), (QStringList{QStringLiteral("ANNA"), QStringLiteral("BO")}));
    page->CloseUpAttest(1, QDialog::Rejected);

    struct Bad {
        const char* what;
        QString value;
    };
    // The first value mixes a known user with an unknown one and is refused as a whole, not cut
    // down to ANNA. DORA is refused for being inactive.
    for (const Bad& b : {Bad{"unknown", QStringLiteral("ANNA;XX")}, Bad{"inactive", QStringLiteral("DORA")}}) {
        SCOPED_TRACE(b.what);
        // Written as try and catch because EXPECT_THROW would not give access to the message,
        // whose beginning is what the user reads.
        try {
            page->SetAttest(2, b.value);
            ADD_FAILURE() << "accepted";
        } catch (const shared::Exception& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Felaktiga användare angivna: "))) << e.message().toStdString();
        }
        EXPECT_TRUE(page->cdsData.FieldByName(QStringLiteral("ATTEST2")).AsString().isEmpty()) << "the value stays";
    }
    page->SetAttest(2, QStringLiteral("bo;"));
    EXPECT_EQ(field("ATTEST2"), QStringLiteral("BO;")) << "ids in upper case";

    page->Spara();
    reopen();
    // After saving and reloading, the edit boxes are read and not the dataset, so the link between
    // field and control is covered too.
    EXPECT_EQ(page->eAttest1->text(), QStringLiteral("ANNA;BO;"));
    EXPECT_EQ(page->eAttest2->text(), QStringLiteral("BO;"));
}

TEST_F(PropConfig, TheImageFolderMustExistAndIsStoredWithADelimiter)
{
    // The folder is real and is removed when the object goes out of scope. Its subfolder "saknas"
    // is not created, which makes it the missing choice.
    QTemporaryDir dir;
    EXPECT_THROW(page->SetBildPath(dir.path() + QStringLiteral("/saknas")), shared::Exception);
    EXPECT_TRUE(edits.empty()) << "a wrong choice changes nothing";
    // The path is given without a trailing slash, and the page adds one.
    page->SetBildPath(dir.path());
    EXPECT_EQ(field("bildpath"), dir.path() + QStringLiteral("/"));
    page->Spara();
    // The path is kept in TEXTER of the user's own row; the next check makes sure that it did not
    // go to the company's.
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("bildpath"), servertest::kAdmin, "texter").toString(),
              dir.path() + QStringLiteral("/"));
    EXPECT_TRUE(stored(QStringLiteral("config"), QStringLiteral("bildpath"), QString(), "texter").isNull())
        << "the folder is the user's";
}

TEST_F(PropConfig, SimplifiedEntryGoesToThisMachineAfterTheCommit)
{
    // Clears what an earlier run may have left on the machine, so that the value read after the
    // save comes from this save.
    platform::registry()->remove(QStringLiteral("config/enkelinmatning"));
    page->cbEnkelInmatning->setChecked(true);
    page->Spara();
    EXPECT_TRUE(platform::registry()->value(QStringLiteral("config/enkelinmatning")).toBool());
    EXPECT_TRUE(data->UserInformation.EnkelInmatning);
    page->cbEnkelInmatning->setChecked(false);
    // The box was unticked but not saved, so Avbryt has to bring back the ticked state and end the
    // edit.
    page->Avbryt();
    EXPECT_TRUE(page->cbEnkelInmatning->isChecked()) << "cancel shows the saved value again";
    EXPECT_FALSE(edits.back());
}

TEST_F(PropConfig, TheSettingsWindowSavesThePageAndUnlocksItsNavigation)
{
    // The page has to be registered before the window is constructed, since the window gets its
    // pages from the registry.
    RegisterPropConfig({});
    TControlPanelForm form(nullptr, data);
    // The window makes its own page, separate from the fixture's, so the test works on this one.
    // The cast gives null if another kind of page is in front.
    auto* shown = qobject_cast<TFramePropConfig*>(form.GetBoxFrame(form.GetActiveBox()));
    ASSERT_NE(shown, nullptr) << "the properties page is shown first";
    shown->eMoms->setValue(12.5);
    EXPECT_TRUE(form.InEdit());
    // Triggering the action takes the user's way to the save; a disabled action would do nothing,
    // and the window would then still be in edit.
    form.aSpara->trigger();
    EXPECT_FALSE(form.InEdit());
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("moms;procent"), QString()).toString(), QStringLiteral("12,5"));
    // The registration was made through a free function and is not tied to the window, so an empty
    // one replaces it at the end.
    RegisterPage(QStringLiteral("TFramePropConfig"), {});
}

} // namespace
