// The small settings dialog: the user's preferences read and stored in his own scope, the scanner
// folder as the default image folder, the folder checks, the password button by server version,
// and OK as one unit of work.
#include "ErpSys.h"
#include "Msgdlg.h"
#include "PropAdminFrame.h"
#include "PropCompactFrame.h"
#include "PropMamutFrame.h"
#include "PropMiniF.h"
#include "TestCompany.h"
#include "vbFunc.h"
#include "vbSkinController.h"

#include "core/Settings.h"
#include "AnsweringBoxes.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::admin;
using companytest::CompanyTest;

namespace {

// Fixture for the dialog tests. A test begins with an empty defaults table and no scanner keys, so
// a row or folder it finds later comes from its own steps and not from a test that ran before.
class PropMini : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        exec(QStringLiteral("DELETE FROM defaults"));
        platform::registry()->remove(QStringLiteral("scanner"));
    }
    // The column name is put into the SQL text because a placeholder can stand only for a value,
    // while id and user are bound. Short settings are read from "data"; folder paths need "texter"
    // as the last argument.
    static QVariant stored(const QString& id, const QString& user, const char* column = "data")
    {
        return value(QStringLiteral("SELECT %1 FROM defaults WHERE grupp = 'config' AND id = ? AND userid = ?").arg(QLatin1String(column)),
                     {id, user});
    }
    std::unique_ptr<TPropMiniForm> open()
    {
        // The refresh time is cleared before the form is built, so a time left by an earlier
        // open() does not carry over into this one. The third constructor argument, the skin
        // controller in the look test, is null here.
        data->UserInformation.Refresh.Default = QDateTime();
        return std::make_unique<TPropMiniForm>(nullptr, data, nullptr);
    }
};

TEST_F(PropMini, PreferencesAreStoredForTheUserOnOk)
{
    QTemporaryDir scanner;
    // Must be set before open(): the new form takes this folder as its image folder because the
    // defaults table holds no bildpath row.
    platform::registry()->setValue(QStringLiteral("scanner/import"), scanner.path());
    auto form = open();
    EXPECT_EQ(form->eBildPath->text(), scanner.path()) << "the scanner window's import folder";
    form->cbDistDirekt->setChecked(true);
    form->cbComboBox->setChecked(true);
    QTemporaryDir tolk;
    // The path goes in without a closing slash and is expected back with one, both in the table
    // and in the reopened form. The image folder taken over from the scanner is stored just as it
    // was.
    form->SetFolder(QStringLiteral("tolkpath"), tolk.path());
    // done() is called directly, so the saving behind OK runs without a modal loop that would wait
    // for a user.
    form->done(QDialog::Accepted);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    const QString anna = servertest::kAdmin;
    EXPECT_EQ(stored(QStringLiteral("bildpath"), anna, "texter").toString(), scanner.path());
    EXPECT_EQ(stored(QStringLiteral("tolkpath"), anna, "texter").toString(), tolk.path() + QStringLiteral("/"));
    EXPECT_EQ(stored(QStringLiteral("distrdirekt"), anna).toString(), QStringLiteral("J"));
    EXPECT_EQ(stored(QStringLiteral("objekt;combobox"), anna).toString(), QStringLiteral("J"));
    // This test never sets the resolution or the "visa;kontering" choice. Finding 200 and Left in
    // the table shows that OK also writes the settings the user left alone, with their default
    // values.
    EXPECT_EQ(stored(QStringLiteral("pdfresolution"), anna).toString(), QStringLiteral("200"));
    EXPECT_EQ(stored(QStringLiteral("visa;kontering"), anna).toString(), QStringLiteral("Left"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM defaults WHERE userid <> ?"), {anna}), 0) << "nothing company-wide";

    // A new visit shows them; saving again finds the rows.
    auto again = open();
    EXPECT_TRUE(again->cbDistDirekt->isChecked());
    EXPECT_EQ(again->eTolkPath->text(), tolk.path() + QStringLiteral("/"));
    again->cbDistDirekt->setChecked(false);
    again->done(QDialog::Accepted);
    EXPECT_EQ(stored(QStringLiteral("distrdirekt"), anna).toString(), QStringLiteral("N"));
    // Counted without a user condition: two saves must leave one row, so the second OK has to
    // update the row of the first, not add another.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM defaults WHERE id = 'distrdirekt'")), 1);
}

TEST_F(PropMini, AFolderThatDoesNotExistIsRefused)
{
    // Written straight to the table, past the dialog's check, to get a stored folder that does not
    // exist.
    exec(QStringLiteral("INSERT INTO defaults (grupp, id, userid, texter) VALUES ('config', 'bildpath', ?, '/finns/inte/')"),
         {servertest::kAdmin});
    auto form = open();
    EXPECT_EQ(form->eBildPath->text(), QStringLiteral("/finns/inte/")) << "a stored folder loads without a check";
    // Caught by hand because the message is compared too. ADD_FAILURE is reached only if SetFolder
    // returns normally.
    try {
        form->SetFolder(QStringLiteral("bildpath"), QStringLiteral("/saknas/här"));
        ADD_FAILURE() << "accepted";
    } catch (const shared::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Sökvägen /saknas/här är felaktig!"));
    }
    // The check comes before the assignment: after the refusal the data set still holds the folder
    // that was loaded.
    EXPECT_EQ(form->cdsData.FieldByName(QStringLiteral("bildpath")).AsString(), QStringLiteral("/finns/inte/"));
    form->SetFolder(QStringLiteral("bildpath"), QString());
    EXPECT_TRUE(form->cdsData.FieldByName(QStringLiteral("bildpath")).AsString().isEmpty()) << "blank is allowed";
}

TEST_F(PropMini, TheSimplifiedEntryAndThePasswordButtonFollowTheSession)
{
    // Both values belong to the session and must be set before open(), as the form takes its state
    // from them.
    data->UserInformation.EnkelInmatning = true;
    data->UserInformation.NasVersion = 7;
    auto form = open();
    EXPECT_TRUE(form->cbEnkelInmatning->isChecked());
    // A child of a window that is not shown reports isVisible() as false whatever its own state,
    // so without show() the next check would prove nothing about the server version.
    form->show();
    EXPECT_FALSE(form->bPassword->isVisible()) << "server version 7";
    form->cbEnkelInmatning->setChecked(false);
    form->done(QDialog::Accepted);
    // OK carries the unticked box to two places, the running session and the registry.
    EXPECT_FALSE(data->UserInformation.EnkelInmatning);
    EXPECT_FALSE(platform::registry()->value(QStringLiteral("config/enkelinmatning")).toBool());

    // The limit lies between the two cases: version 7 hides the password button, version 8 shows
    // it.
    data->UserInformation.NasVersion = 8;
    auto newer = open();
    newer->show();
    EXPECT_TRUE(newer->bPassword->isVisible());
    newer->done(QDialog::Rejected);
}

TEST_F(PropMini, AFailingWriteOnOkStoresNothingAndKeepsTheDialogOpen)
{
    // The division by zero makes the database refuse the one row with id distrdirekt. Rows of the
    // same save that went in before it have to be rolled back for the count further down to be 0.
    exec(QStringLiteral("CREATE TRIGGER test_refuse_dist FOR defaults BEFORE INSERT OR UPDATE AS BEGIN "
                        "IF (NEW.id = 'distrdirekt') THEN NEW.data = CAST(1 / 0 AS VARCHAR(10)); END"));
    // Drops the trigger at the end of the test, also when an ASSERT leaves early; otherwise later
    // tests could not store distrdirekt. It is declared before the form and is therefore destroyed
    // after it.
    struct DropTrigger {
        ~DropTrigger() { exec(QStringLiteral("DROP TRIGGER test_refuse_dist")); }
    } drop;
    // With the connector page of the company's accounting system shown: its setting is no more
    // stored than the dialog's own.
    norvika::erp::RegisterErpConnectors();
    RegisterPropAdminPage();
    // The connector page follows the session's accounting system, so the cast to the
    // Administration page below depends on this type.
    ASSERT_EQ(data->ErpType, norvika::erp::erptAdmin);
    auto form = open();
    ASSERT_NE(qobject_cast<TFramePropAdmin*>(form->ErpFrame), nullptr);
    form->cbComboBox->setChecked(true);
    // Answers the error box with Cancel and keeps its text. Without an answerer the box would wait
    // for a user.
    testenv::AnsweringBoxes answerer(shared::mbCancel);
    QStringList& shown = answerer.texts;
    // QDialog uses 1 for Accepted and 0 for Rejected. Since -1 is neither, a dialog that closed in
    // spite of the error would show in result().
    form->setResult(-1);
    form->done(QDialog::Accepted);
    EXPECT_EQ(form->result(), -1) << "the dialog stays open";
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM defaults")), 0)
        << "none of the preferences is written: "
        << value(QStringLiteral("SELECT LIST(grupp || '/' || id || '/' || COALESCE(userid, '')) FROM defaults")).toString().toStdString();
    EXPECT_TRUE(form->cbComboBox->isChecked());
}

TEST_F(PropMini, TheConnectorPageIsShownReduced)
{
    namespace erp = norvika::erp;
    erp::RegisterErpConnectors();
    RegisterPropAdminPage();
    RegisterPropCompactPage();
    RegisterPropMamutPage();
    // One accounting system with its own check. The checks are lambdas without a return value
    // because ASSERT_NE leaves by a plain return; it ends that check only, and the loop goes on
    // with the next system.
    struct Case {
        const char* what;
        norvika::data::TErpType type;
        std::function<void(norvika::data::TFramePropGrund* page)> check;
    };
    const Case cases[] = {
        {"Visma Administration: no menu label, no update", erp::erptAdmin,
         [](norvika::data::TFramePropGrund* page) {
             auto* admin = qobject_cast<TFramePropAdmin*>(page);
             ASSERT_NE(admin, nullptr);
             // isHidden() tells whether the widget itself was hidden and works on a form that is
             // never shown, which isVisible() would not.
             EXPECT_TRUE(admin->lVismaMeny->isHidden());
             EXPECT_TRUE(admin->bUppdatera->isHidden());
             EXPECT_FALSE(admin->bKontroller->isHidden());
         }},
        {"Visma Compact: no update", erp::erptCompact,
         [](norvika::data::TFramePropGrund* page) {
             auto* compact = qobject_cast<TFramePropCompact*>(page);
             ASSERT_NE(compact, nullptr);
             EXPECT_TRUE(compact->bUppdatera->isHidden());
             EXPECT_FALSE(compact->cbAllaUsers->isHidden());
         }},
        {"Mamut: no update, no SQL users, the server fixed", erp::erptMamut,
         [](norvika::data::TFramePropGrund* page) {
             auto* mamut = qobject_cast<TFramePropMamut*>(page);
             ASSERT_NE(mamut, nullptr);
             EXPECT_TRUE(mamut->bUppdatera->isHidden());
             EXPECT_TRUE(mamut->bSqlUser->isHidden());
             EXPECT_FALSE(mamut->bKontroller->isHidden());
             for (QWidget* w : QList<QWidget*>{mamut->cbWinSecure, mamut->eServer, mamut->eInstans, mamut->eNummer1, mamut->eNummer2})
                 EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The session changes its accounting system first, and only then is a form opened, because
        // the form picks the connector page while it is built.
        data->ErpSystemCreate(c.type);
        auto form = open();
        ASSERT_NE(form->ErpFrame, nullptr);
        EXPECT_FALSE(form->ErpFrame->isHidden());
        c.check(form->ErpFrame);
        form->done(QDialog::Rejected);
    }
    data->ErpSystemCreate(erp::erptUnkown);
    auto none = open();
    EXPECT_EQ(none->ErpFrame, nullptr) << "no accounting system, no connector page";
    // OK must also work when there is no connector page and ErpFrame is null.
    none->done(QDialog::Accepted);
}

TEST_F(PropMini, CancelRestoresTheLookAndOkKeepsItWithOnlyTheSkinNameStored)
{
    // Declared before the controller that gets its address, so the engine is destroyed after it.
    shared::SkinEngine engine;
    shared::TvbSkinController skins;
    skins.setSkinController(&engine);
    skins.setUseSkins(true);
    skins.setKind(shared::lfFlat);
    skins.Activate();
    // Cleared once the controller is set up, so a name found under this key later was written
    // while one of the dialogs was in use.
    platform::registry()->remove(QStringLiteral("config/skin"));
    const QString skinName = skins.ActiveSkin();

    {
        TPropMiniForm form(nullptr, data, &skins);
        // The look to go back to is the one at the time of showing, so show() has to come before
        // the first change.
        form.show();
        // Several looks tried, each applied at once.
        form.SetUseSkins(false);
        form.ChooseLook(int(shared::lfUltraFlat));
        EXPECT_EQ(skins.Kind(), shared::lfUltraFlat);
        form.ChooseLook(int(shared::lfOffice11));
        EXPECT_FALSE(skins.UseSkins());
        form.done(QDialog::Rejected);
    }
    EXPECT_TRUE(skins.UseSkins()) << "cancel brings back the look of the time the dialog was shown";
    // Cancel goes back to the starting point and not one step: the kind went from lfFlat over
    // lfUltraFlat to lfOffice11, and lfFlat is expected again.
    EXPECT_EQ(skins.Kind(), shared::lfFlat);
    EXPECT_EQ(skins.ActiveSkin(), skinName);
    EXPECT_FALSE(platform::registry()->contains(QStringLiteral("config/skin/name"))) << "cancel stores nothing";

    {
        TPropMiniForm form(nullptr, data, &skins);
        form.show();
        form.SetUseSkins(false);
        form.ChooseLook(int(shared::lfStandard));
        form.done(QDialog::Accepted);
    }
    EXPECT_FALSE(skins.UseSkins()) << "OK keeps the look for the running program";
    EXPECT_EQ(skins.Kind(), shared::lfStandard);
    // The stored name is compared with the active skin after the form is gone, so it must belong
    // to the look the user ended with.
    EXPECT_EQ(platform::registry()->value(QStringLiteral("config/skin/name")).toString(), skins.ActiveSkin());
    EXPECT_FALSE(platform::registry()->contains(QStringLiteral("config/skin/use"))) << "only the skin name survives a restart";
    EXPECT_FALSE(platform::registry()->contains(QStringLiteral("config/skin/kind")));
}

} // namespace
