// The login dialog and the users page's "&Import" on the seeded test company: the server's
// logins less SYSDBA and the company's users, who is connected, selection and search, and logins
// taken over as users that the save then writes into the company and the registry.

#include "FirebirdUserF.h"
#include "PropUsersFrame.h"

#include "Msgdlg.h"
#include "ScreenShots.h"
#include "TestCompany.h"
#include "vbnLicenserM.h"

#include "appserver/ServerError.h"
#include "AnsweringBoxes.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using norvika::admin::TFirebirdUserForm;
using norvika::admin::TFramePropUsers;

namespace {

// In alphabetical order, as the import test compares it directly with the list offered. LANGTNAMN
// has 9 letters and so breaks the limit of 6 for a user id.
const QStringList kNewLogins{QStringLiteral("ERIK"), QStringLiteral("FRIDA"), QStringLiteral("LANGTNAMN")};

// Starts each test with the same three extra logins on the server, none of them a user of the
// company. They differ in what is known about them: ERIK has no name, FRIDA has one, and LANGTNAMN
// is too long to become a user.
class Logins : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // Listing the logins needs this password; the first test ends by showing that a wrong one
        // is refused.
        data->UserInformation.SysDba = servertest::kSysDbaPassword;
        for (const QString& id : kNewLogins) {
            // The logins live on the server and may remain from an earlier test, so they are
            // removed before being made again.
            data->sqlcDataSnap.methods().DeleteUserLogin(servertest::kSysDbaPassword, id);
            // LANGTNAMN does not fit as a user id, so there are no rows of its own to delete in
            // the user tables.
            if (id.size() > 6)
                continue;
            exec(QStringLiteral("DELETE FROM users WHERE userid = ?"), {id});
            system(QStringLiteral("DELETE FROM usersettings WHERE userid = ?"), {id});
            system(QStringLiteral("DELETE FROM users WHERE userid = ?"), {id});
        }
        // ERIK has a login only; FRIDA is known to the registry by name.
        data->ChangeUser(QStringLiteral("ERIK"), companytest::password(QStringLiteral("ERIK")), QString());
        system(QStringLiteral("INSERT INTO users (typ, userid, namn, aktiv) VALUES (0, 'FRIDA', 'Frida Öberg', 'J')"));
        data->ChangeUser(QStringLiteral("FRIDA"), QStringLiteral("Frida-lösen"), QStringLiteral("Frida Öberg"));
        data->ChangeUser(QStringLiteral("LANGTNAMN"), QStringLiteral("Långt-lösen"), QString());
        data->Commit();
    }
    // Runs on the installation's system database, whereas the exec() calls above change the
    // company's own tables.
    static void system(const QString& sql, const QVariantList& values = {}) { datatest::execSql(s_install->system(), sql, values); }
    // One text per row, made of login, name and J or N for connected: "ERIK||N" is a login without
    // a name that is not connected. Trimming keeps padding out of the comparison.
    static QStringList names(const TFirebirdUserForm& form)
    {
        QStringList shown;
        const db::Field& user = form.cdsUsers.FieldByName(QStringLiteral("USER_NAME"));
        const db::Field& namn = form.cdsUsers.FieldByName(QStringLiteral("Namn"));
        const db::Field& in = form.cdsUsers.FieldByName(QStringLiteral("INLOGGAD"));
        for (int row = 0; row < form.cdsUsers.RecordCount(); ++row)
            shown << form.cdsUsers.viewValue(row, user).toString().trimmed() + QLatin1Char('|')
                         + form.cdsUsers.viewValue(row, namn).toString().trimmed() + QLatin1Char('|')
                         + (form.cdsUsers.viewValue(row, in).toBool() ? QLatin1Char('J') : QLatin1Char('N'));
        return shown;
    }
    // A filter list of the given company users.
    static void fill(db::ClientDataSet& filter, const QStringList& ids)
    {
        // The fields must be in place before CreateDataSet, and rows can be appended only after
        // it.
        filter.AddField(QStringLiteral("USERID"), db::FieldType::String, 6);
        filter.CreateDataSet();
        for (const QString& id : ids) {
            filter.Append();
            filter.FieldByName(QStringLiteral("USERID")).SetAsString(id);
            filter.Post();
        }
    }
};

TEST_F(Logins, TheListLeavesOutSysDbaAndTheCompanysUsersAndShowsWhoIsConnected)
{
    TFirebirdUserForm form(*data);
    try {
        // Without a filter list LoadLogins must throw; the line after it is reached only if it did
        // not.
        form.LoadLogins();
        ADD_FAILURE() << "no filter given";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("DataSet i dsFiler inte satt i koden!"));
    }

    // The filter compares without regard to case; ANNA (this session) is left in on purpose.
    db::ClientDataSet filter;
    // The lower-case "bo" must still remove the login BO from the list.
    fill(filter, {QStringLiteral("bo"), QStringLiteral("CARL"), QStringLiteral("DORA")});
    form.dsFilter = &filter;
    form.LoadLogins();
    EXPECT_EQ(names(form), (QStringList{QStringLiteral("ANNA|Anna Andersson|J"), QStringLiteral("ERIK||N"),
                                        QStringLiteral("FRIDA|Frida Öberg|N"), QStringLiteral("LANGTNAMN||N")}));
    shots::shoot(form, QStringLiteral("anvandare-firebird"), [&form](QSize) { return form.size(); });

    // Selection: the indicator header selects all, and with more than one selected clears them.
    EXPECT_FALSE(form.aIngen->isEnabled());
    form.IndicatorHeaderClick();
    EXPECT_EQ(form.SelectedCount(), 4);
    EXPECT_TRUE(form.aIngen->isEnabled());
    form.IndicatorHeaderClick();
    EXPECT_EQ(form.SelectedCount(), 0);
    // The lower-case beginning of a name is enough to find FRIDA, and the search leaves just that
    // row selected. This is the state the next header click needs.
    form.Search(QStringLiteral("fr"));
    ASSERT_EQ(form.SelectedLogins().size(), 1);
    EXPECT_EQ(form.SelectedLogins().first().userName, QStringLiteral("FRIDA"));
    EXPECT_EQ(form.SelectedLogins().first().namn, QStringLiteral("Frida Öberg"));
    form.IndicatorHeaderClick();   // one selected: all
    EXPECT_EQ(form.SelectedCount(), 4);
    form.aIngen->trigger();
    EXPECT_EQ(form.SelectedCount(), 0);

    // A wrong SYSDBA password: the server's refusal, and an empty list.
    data->UserInformation.SysDba = QStringLiteral("fel");
    EXPECT_THROW(form.LoadLogins(), server::ServerError);
    // The four rows from the earlier load must be gone as well; a refused load does not leave the
    // old list standing.
    EXPECT_EQ(form.cdsUsers.RecordCount(), 0);
}

TEST_F(Logins, ImportedLoginsBecomeUsersOfTheCompanyWithTheSave)
{
    QTemporaryDir root;
    norvika::data::TvbnLicenser licenser(*data);
    // A temporary folder that is removed with the test serves as the root path.
    licenser.MainForm.RootPath = root.path();
    TFramePropUsers page(nullptr, data);
    page.Licenser = &licenser;
    page.Initiera();
    page.Ladda();
    // The button is hidden, yet the action is enabled, so the import can still be reached through
    // the action.
    EXPECT_TRUE(page.bImport->isHidden());
    EXPECT_TRUE(page.aImport->isEnabled());

    QStringList offered;
    // Takes the dialog's place: loads the list, notes what is offered, selects everything and
    // returns true as if confirmed. It sets no filter itself, so the page must have done that,
    // since LoadLogins throws without one.
    page.ExecLoginDialog = [&offered](TFirebirdUserForm& form) {
        form.LoadLogins();
        for (int row = 0; row < form.cdsUsers.RecordCount(); ++row)
            offered << form.cdsUsers.viewValue(row, form.cdsUsers.FieldByName(QStringLiteral("USER_NAME"))).toString().trimmed();
        form.SelectAll();
        return true;
    };
    {
        testenv::AnsweringBoxes no(shared::mbNo, testenv::AnsweringBoxes::Otherwise::Close);
        page.aImportExecute();
        EXPECT_EQ(no.texts, QStringList{QStringLiteral("Importera markerade användare?")});
    }
    EXPECT_EQ(offered, kNewLogins) << "inactive DORA is a user of the company too";
    // Answering No leaves the page untouched: no changed rows and no edit started.
    EXPECT_EQ(page.cdsUsers.ChangeCount(), 0);
    EXPECT_FALSE(page.InEdit());
    {
        testenv::AnsweringBoxes yes(shared::mbYes, testenv::AnsweringBoxes::Otherwise::Close);
        page.aImportExecute();
        // The question comes first and the note about logins left out second. The size is asserted
        // because the next line reads the second text.
        ASSERT_EQ(yes.texts.size(), 2);
        EXPECT_EQ(yes.texts[1], QStringLiteral("Användar-id får vara högst 6 tecken. Dessa inloggningar importerades inte: LANGTNAMN"));
    }
    EXPECT_TRUE(page.InEdit());
    // The import has only put the page in edit; the checks that follow look for rows in the
    // databases, which this save writes.
    ASSERT_TRUE(page.Spara());
    // ERIK has no name to take over, so the placeholder is stored instead.
    EXPECT_EQ(value(QStringLiteral("SELECT namn FROM users WHERE userid = 'ERIK'")).toString(), QStringLiteral("<Okänt>"));
    // Three columns joined into one text: the name, then J for aktiv and J for kontering.
    EXPECT_EQ(value(QStringLiteral("SELECT namn || aktiv || kontering FROM users WHERE userid = 'FRIDA'")).toString(),
              QStringLiteral("Frida ÖbergJJ"));
    // LANGTN is the first six letters of LANGTNAMN: the long login must be left out, not cut to
    // fit.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM users WHERE userid = 'LANGTN'")), 0);
    // The save also reaches the system database, where the setting is kept per user and company
    // GUID.
    EXPECT_EQ(datatest::queryValue(s_install->system(), QStringLiteral("SELECT aktiv FROM usersettings WHERE userid = 'ERIK' AND guid = ?"),
                                   {data->UserInformation.CompanyGuid})
                  .toString(),
              QStringLiteral("J"));
    // The imported user logs in with his login's password.
    auto erik = login(QStringLiteral("ERIK"));
    EXPECT_EQ(erik->data->UserInformation.UserId, QStringLiteral("ERIK"));

    // Imported once: the next look offers only the login that could not be taken.
    offered.clear();
    {
        testenv::AnsweringBoxes no(shared::mbNo, testenv::AnsweringBoxes::Otherwise::Close);
        page.aImportExecute();
    }
    // The list is filled although the answer is No, because the dialog runs before the question is
    // asked.
    EXPECT_EQ(offered, QStringList{QStringLiteral("LANGTNAMN")});
}

} // namespace
