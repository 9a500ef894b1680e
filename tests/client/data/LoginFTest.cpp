/*
 * Runs the login dialog against a live session and checks what a login leaves behind in three
 * places: the dialog's own edits, the session's UserInformation and the config/ keys in the
 * platform registry. The fixture builds the form over the session's data object, the tests fill it
 * through type() and call bOkClick() directly, and stored() reads the keys back. Tests that start
 * from remembered values write them to the registry first and then run FormShow() again or build
 * another form. Where the next program start is played through, a second TvbnData is used, so that
 * the values come from the registry and not from the first session.
 */
#include "LoginF.h"

#include "CtrSelectCompanyF.h"
#include "SessionDialogFixture.h"
#include "Twofish.h"
#include "ScopedIni.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace norvika::data;

namespace {

using dialogtest::kAdmin;
using dialogtest::kAdminPassword;
using dialogtest::kSysDbaPassword;

// A missing key gives an invalid QVariant, so isValid() tells a key that was removed or never
// written from one that holds a blank value.
QVariant stored(const QString& key)
{
    return platform::registry()->value(QStringLiteral("config/") + key);
}

class LoginForm : public dialogtest::LiveSession {
protected:
    // The base class goes first because the form is built over *data. The form is already shown
    // when a test body starts, so registry values written there are not picked up until FormShow()
    // runs again or a new form is made.
    void SetUp() override
    {
        LiveSession::SetUp();
        form = std::make_unique<TLoginForm>(*data);
        form->OnLoggedIn = [this] { ++loggedIn; };
        form->show();
    }
    // The form was built over *data, so it is destroyed before the base class takes the session
    // down.
    void TearDown() override
    {
        form.reset();
        LiveSession::TearDown();
    }

    // setEditText changes only the text in the combo box and adds no list entry, so a host that
    // later appears in hostlookup was put there by the login.
    void type(const QString& host, const QString& user, const QString& password, bool save)
    {
        form->eHost->setEditText(host);
        form->eUser->setText(user);
        form->ePassword->setText(password);
        form->cbSpara->setChecked(save);
    }

    std::unique_ptr<TLoginForm> form;
    // A counter rather than a flag, so a callback that fires twice for one login is noticed too.
    int loggedIn = 0;
};

TEST_F(LoginForm, FirstStartShowsBlankEditsAndOffersOkOnceAUserIsTyped)
{
    EXPECT_TRUE(form->eHost->currentText().isEmpty());
    EXPECT_TRUE(form->eUser->text().isEmpty());
    EXPECT_TRUE(form->ePassword->text().isEmpty());
    EXPECT_TRUE(form->cbSpara->isChecked());
    // An editable combo box has an inner line edit, and either of the two may be reported as the
    // focus widget.
    QWidget* focus = form->focusWidget();
    EXPECT_TRUE(focus == form->eHost || focus == form->eHost->lineEdit()) << "the blank host edit takes the focus";
    EXPECT_FALSE(form->bOk->isEnabled());

    QTest::keyClicks(form->eUser, QStringLiteral("anna"));
    EXPECT_EQ(form->eUser->text(), QStringLiteral("ANNA")) << "the user edit is upper case";
    EXPECT_TRUE(form->bOk->isEnabled());
    // Three blanks are not an empty string, so a plain isEmpty() test on the user would leave OK
    // enabled here.
    form->eUser->setText(QStringLiteral("   "));
    EXPECT_FALSE(form->bOk->isEnabled()) << "blanks are no user";
}

TEST_F(LoginForm, RemembersTheUserAndTheEncodedPasswordAndKeepsTheSessionGuid)
{
    type(QStringLiteral("server1:9000"), kAdmin, kAdminPassword, true);
    // bOkClick() has three outcomes in these tests: true after a login, false when the company
    // choice is cancelled, and an exception when the login fails.
    ASSERT_TRUE(form->bOkClick());
    EXPECT_EQ(loggedIn, 1);
    EXPECT_TRUE(data->Connected());
    EXPECT_EQ(data->UserInformation.CompanyName, QStringLiteral("Demo AB"));
    // The typed "server1:9000" is split at the colon for the session, while the registry keeps it
    // as one string.
    EXPECT_EQ(data->UserInformation.HostName, QStringLiteral("server1"));
    EXPECT_EQ(data->UserInformation.HostIpPort, QStringLiteral("9000"));

    EXPECT_EQ(stored(QStringLiteral("username")).toString(), kAdmin);
    EXPECT_EQ(stored(QStringLiteral("host")).toString(), QStringLiteral("server1:9000"));
    EXPECT_TRUE(stored(QStringLiteral("saveuser")).toBool());
    EXPECT_EQ(stored(QStringLiteral("hostlookup")).toString(), QStringLiteral("server1:9000"));
    const QString password = stored(QStringLiteral("password")).toString();
    EXPECT_FALSE(password.isEmpty());
    EXPECT_FALSE(password.contains(kAdminPassword)) << "never in clear";
    // The encoding has to be reversible, because the next start fills the password edit from this
    // key.
    EXPECT_EQ(shared::DecodeString(password), kAdminPassword);

    const QString guid = data->UserInformation.GuidStr;
    EXPECT_TRUE(guid.startsWith(QLatin1Char('{')) && guid.endsWith(QLatin1Char('}'))) << guid.toStdString();
    ASSERT_TRUE(form->bOkClick());
    EXPECT_EQ(data->UserInformation.GuidStr, guid) << "a second login keeps the session GUID";

    // The next start shows what was remembered.
    platform::registry()->setValue(QStringLiteral("config/companyguid"), QStringLiteral("{C0FFEE}"));
    TvbnData other;
    TLoginForm next(other);
    next.show();
    EXPECT_EQ(next.eUser->text(), kAdmin);
    EXPECT_EQ(next.ePassword->text(), kAdminPassword);
    EXPECT_EQ(next.eHost->currentText(), QStringLiteral("server1:9000"));
    // Two logins to the same host leave one entry in the list, not two.
    EXPECT_EQ(next.eHost->count(), 1);
    EXPECT_EQ(next.FtgGuid, QStringLiteral("{C0FFEE}"));
    EXPECT_EQ(other.UserInformation.CompanyGuid, QStringLiteral("{C0FFEE}")) << "the server login asks for it";
    EXPECT_EQ(next.focusWidget(), next.bOk) << "everything filled in: the focus is on OK";
}

TEST_F(LoginForm, UncheckedSaveUserForgetsThePasswordButAddsTheHost)
{
    auto reg = platform::registry();
    reg->setValue(QStringLiteral("config/username"), QStringLiteral("BERIT"));
    reg->setValue(QStringLiteral("config/password"), shared::EncodeString(QStringLiteral("gammalt")));
    reg->setValue(QStringLiteral("config/host"), QStringLiteral("gamla"));
    reg->setValue(QStringLiteral("config/hostlookup"), QStringLiteral("gamla\nalfa"));
    reg->sync();
    // The fixture showed the form before these keys existed, so it has to load them now. The
    // stored order is gamla, alfa, and the list shows alfa first.
    form->FormShow();
    EXPECT_EQ(form->eHost->itemText(0), QStringLiteral("alfa")) << "the list is sorted";

    type(QStringLiteral("nyserver"), kAdmin, kAdminPassword, false);
    ASSERT_TRUE(form->bOkClick());
    // The user and host of this login are not written when the box is unchecked, so the earlier
    // BERIT and gamla stay. Only the host list grows, from two names to three, and is stored
    // sorted.
    EXPECT_EQ(stored(QStringLiteral("username")).toString(), QStringLiteral("BERIT"));
    EXPECT_EQ(stored(QStringLiteral("host")).toString(), QStringLiteral("gamla"));
    EXPECT_FALSE(stored(QStringLiteral("password")).isValid()) << "no password outlives the unchecked box";
    EXPECT_FALSE(stored(QStringLiteral("saveuser")).toBool());
    EXPECT_EQ(stored(QStringLiteral("hostlookup")).toString(), QStringLiteral("alfa\ngamla\nnyserver"));
}

TEST_F(LoginForm, WithoutTheSaveCheckBoxOnlyUserAndHostAreKept)
{
    // The setting must be in place before the form under test is built, which is why this test
    // makes its own form. The object lives to the end of the test, so the later form is built
    // under the same setting.
    testenv::ScopedIni ini("savelogin=false\n");
    auto reg = platform::registry();
    reg->setValue(QStringLiteral("config/password"), shared::EncodeString(QStringLiteral("gammalt")));
    // With saveuser stored as true, a blank password edit can only be due to savelogin=false.
    reg->setValue(QStringLiteral("config/saveuser"), true);
    reg->sync();
    {
        TLoginForm hidden(*data);
        hidden.show();
        EXPECT_FALSE(hidden.cbSpara->isVisible());
        EXPECT_TRUE(hidden.ePassword->text().isEmpty()) << "a stored password is not filled in";
        EXPECT_FALSE(stored(QStringLiteral("password")).isValid()) << "nor kept until the next login";
        hidden.eHost->setEditText(QStringLiteral("nyserver"));
        hidden.eUser->setText(kAdmin);
        hidden.ePassword->setText(kAdminPassword);
        ASSERT_TRUE(hidden.bOkClick());
    }
    EXPECT_EQ(stored(QStringLiteral("username")).toString(), kAdmin);
    EXPECT_EQ(stored(QStringLiteral("host")).toString(), QStringLiteral("nyserver"));
    // The key was already gone before the login. This second look shows that logging in with a
    // typed password did not write it back.
    EXPECT_FALSE(stored(QStringLiteral("password")).isValid()) << "the stored password is removed";

    TvbnData other;
    TLoginForm next(other);
    next.show();
    EXPECT_EQ(next.eUser->text(), kAdmin);
    EXPECT_TRUE(next.ePassword->text().isEmpty());
    EXPECT_EQ(next.eHost->currentText(), QStringLiteral("nyserver"));
}

TEST_F(LoginForm, TheUserNameTakesNoMoreThanTheLoginTableHolds)
{
    // The letters are already upper case, so the edit's case conversion cannot affect the
    // comparison: 40 are typed and 31 remain.
    const QString longName(40, QLatin1Char('A'));
    QTest::keyClicks(form->eUser, longName);
    EXPECT_EQ(form->eUser->text(), longName.left(31));
}

// The maker's logo and the social-media mark are pictures, not letters that a narrow dialog cuts.
TEST_F(LoginForm, TheLogoAndTheSocialMarkArePictures)
{
    for (QLabel* picture : {form->iLogo, form->iFacebook}) {
        SCOPED_TRACE(picture->objectName().toStdString());
        // A QLabel holds either text or a pixmap, so empty text together with a non-null pixmap
        // proves a picture.
        EXPECT_TRUE(picture->text().isEmpty());
        EXPECT_FALSE(picture->pixmap().isNull());
    }
    EXPECT_GT(form->iLogo->pixmap().width(), form->iLogo->pixmap().height()) << "the name on its plate";
    EXPECT_EQ(form->lVebro->text(), QStringLiteral("VEBRO"));
    EXPECT_TRUE(form->lVebro->font().underline()) << "a link looks like one";
}

TEST_F(LoginForm, TheMakersAddressesUseTheSameKeysAsTheAboutBox)
{
    // With both addresses blank, a click ends in a message box that names the missing key, and the
    // test can read the key from it.
    testenv::ScopedIni ini("webhost=\nsocialpage=\n");
    struct Case {
        QWidget* link;
        const char* key;
    };
    for (const Case& c : {Case{form->lVebro, "webhost"}, Case{form->iFacebook, "socialpage"}}) {
        SCOPED_TRACE(c.key);
        // Created anew for each link, so the count of one belongs to this click alone.
        datatest::MessageBoxes boxes;
        QTest::mouseClick(c.link, Qt::LeftButton);
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("nyckel %1.").arg(QString::fromLatin1(c.key)))) << boxes.texts[0].toStdString();
    }
}

TEST_F(LoginForm, SysDbaInAnyCaseWritesNothingAndBecomesTheSessionsSysDba)
{
    secondCompanyForAdmin();
    TCtrlSelectCompanyForm::Install(*data, nullptr);
    // The save box is checked on purpose: the rule that SYSDBA leaves nothing in the registry must
    // win over it.
    type(QString(), QStringLiteral("sysdba"), kSysDbaPassword, true);
    bool ok = false;
    // bOkClick() does not return until the chooser is closed, so the second function works the
    // dialog while the login is still waiting.
    const bool chooser = dialogtest::withModal<TCtrlSelectCompanyForm>([&] { ok = form->bOkClick(); },
        [](TCtrlSelectCompanyForm& dlg) {
            EXPECT_EQ(dlg.cdsCompanies.RecordCount(), 2) << "SYSDBA sees every company";
            EXPECT_TRUE(dlg.Search(QStringLiteral("demo")));
            dlg.bOk->click();
        });
    EXPECT_TRUE(chooser);
    ASSERT_TRUE(ok);
    EXPECT_EQ(data->UserInformation.SysDba, kSysDbaPassword);
    EXPECT_FALSE(data->UserInformation.GuidStr.isEmpty());
    auto reg = platform::registry();
    reg->beginGroup(QStringLiteral("config"));
    // Listing the whole group catches any key at all, not just the ones known to this test.
    EXPECT_TRUE(reg->childKeys().isEmpty()) << "nothing written for SYSDBA: " << reg->childKeys().join(',').toStdString();
}

TEST_F(LoginForm, FailedLoginKeepsTheValuesAndWritesNothing)
{
    type(QStringLiteral("server1"), kAdmin, QStringLiteral("fel"), true);
    EXPECT_THROW(form->bOkClick(), std::exception);
    EXPECT_EQ(loggedIn, 0);
    EXPECT_FALSE(data->Connected());
    EXPECT_EQ(form->ePassword->text(), QStringLiteral("fel"));
    EXPECT_FALSE(stored(QStringLiteral("username")).isValid());
    EXPECT_TRUE(data->UserInformation.GuidStr.isEmpty());

    // The user and password are right this time, so the error can only come from the colon without
    // a port.
    type(QStringLiteral("server:"), kAdmin, kAdminPassword, true);
    try {
        form->bOkClick();
        ADD_FAILURE() << "a host without its port was accepted";
    } catch (const shared::EmyException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Portnummer saknas"))) << e.message().toStdString();
    }
    EXPECT_EQ(loggedIn, 0);
}

TEST_F(LoginForm, CancelledCompanyChoiceLeavesTheUserLoggedOut)
{
    secondCompanyForAdmin();
    TCtrlSelectCompanyForm::Install(*data, nullptr);
    type(QString(), kAdmin, kAdminPassword, true);
    // Starts as true so that the check below fails if bOkClick() never ran.
    bool ok = true;
    EXPECT_TRUE(dialogtest::withModal<TCtrlSelectCompanyForm>([&] { ok = form->bOkClick(); },
        [](TCtrlSelectCompanyForm& dlg) { dlg.bAvbryt->click(); }));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(data->Connected());
    EXPECT_EQ(loggedIn, 0);
    EXPECT_FALSE(stored(QStringLiteral("username")).isValid());
    EXPECT_EQ(form->eUser->text(), kAdmin) << "the dialog keeps its values";
}

TEST_F(LoginForm, RaderaInloggningForgetsTheStoredLogin)
{
    auto reg = platform::registry();
    reg->setValue(QStringLiteral("config/username"), QStringLiteral("BERIT"));
    // This is plain text and not output of EncodeString, so showing the form has to survive a
    // failed decoding and still fill in the user.
    reg->setValue(QStringLiteral("config/password"), QStringLiteral("skräp som inte kan avkodas"));
    reg->setValue(QStringLiteral("config/host"), QStringLiteral("gamla"));
    reg->setValue(QStringLiteral("config/hostlookup"), QStringLiteral("gamla"));
    reg->sync();
    TLoginForm again(*data);
    again.show();
    EXPECT_EQ(again.eUser->text(), QStringLiteral("BERIT"));
    EXPECT_TRUE(again.ePassword->text().isEmpty()) << "an undecodable password is left out";

    again.RaderaInloggningClick();
    EXPECT_TRUE(again.eUser->text().isEmpty());
    EXPECT_TRUE(again.eHost->currentText().isEmpty());
    EXPECT_FALSE(again.cbSpara->isChecked());
    for (const char* key : {"username", "password", "host"})
        EXPECT_FALSE(stored(QString::fromLatin1(key)).isValid()) << key;
    // Forgetting the login clears the current host but keeps the list of known hosts to choose
    // from.
    EXPECT_EQ(stored(QStringLiteral("hostlookup")).toString(), QStringLiteral("gamla"));
}

} // namespace
