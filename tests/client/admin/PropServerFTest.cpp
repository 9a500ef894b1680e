/*
 * Checks the server diagnostics dialog at two levels. The form tests fill in host, user and
 * password on a live session, press OK and then look at the connection and at the tree built from
 * the server's report. The logic tests call the static helpers without a server: the host text is
 * split, the reply is checked for length, and its XML becomes tree rows. Failures arrive as
 * EmyException, which a helper turns into text for comparison. Both outcomes of a login must leave
 * the session's AfterConnect handler in place, since the dialog connects without running it.
 */
#include "PropServerF.h"

#include "../data/SessionDialogFixture.h"

#include "appserver/Session.h"
#include "vbFunc.h"

#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using norvika::admin::TPropServerForm;
using norvika::admin::TPropServerLogic;

namespace {

using dialogtest::kAdmin;
using dialogtest::kAdminPassword;

// The message of the EmyException that fn throws.
template <typename Fn>
QString failureOf(Fn&& fn)
{
    try {
        fn();
    } catch (const shared::EmyException& e) {
        return e.message();
    }
    // Reached only when fn threw nothing. The text is returned instead of failing here, so the
    // caller's comparison fails and prints it. Exceptions of other types pass through.
    return QStringLiteral("(inget fel)");
}

// Looks at direct children only and takes the first whose first column matches exactly. Null means
// no such row, so callers assert the result before they go deeper.
QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& name)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    }
    return nullptr;
}

class PropServerForm : public dialogtest::LiveSession {
protected:
    void SetUp() override
    {
        LiveSession::SetUp();
        // The form works on the session's data: it is built after the base set-up and, in
        // TearDown, destroyed before the base takes the session down.
        form = std::make_unique<TPropServerForm>(*data);
        form->show();
    }
    void TearDown() override
    {
        form.reset();
        LiveSession::TearDown();
    }

    std::unique_ptr<TPropServerForm> form;
};

TEST_F(PropServerForm, GoodLoginShowsTheDiagnosticTreeWithoutTheServerLogin)
{
    // An empty host is allowed. The port then falls back to 8790, and the root row shows "Värd "
    // with nothing after it.
    form->eHost->setText(QString());
    form->eUser->setText(kAdmin);
    form->ePassword->setText(kAdminPassword);
    form->bOkClick();

    ASSERT_TRUE(data->Connected());
    // Connected and logged in are separate states here: the connection is up, yet the session has
    // no login, and so no database name either.
    EXPECT_FALSE(data->sqlcDataSnap.session().isLoggedIn()) << "the server login did not run";
    EXPECT_TRUE(data->UserInformation.DatabaseName.isEmpty());
    EXPECT_TRUE(static_cast<bool>(data->sqlcDataSnap.AfterConnect)) << "the server login is put back";
    EXPECT_EQ(data->sqlcDataSnap.port(), QStringLiteral("8790"));

    ASSERT_EQ(form->cxTree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = form->cxTree->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Värd "));
    EXPECT_TRUE(root->isExpanded());
    QTreeWidgetItem* server = childNamed(root, QStringLiteral("Server"));
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->isExpanded());
    // Server is a group row, with no value and normal type; its child Version is a row with a
    // value and therefore bold.
    EXPECT_TRUE(server->text(1).trimmed().isEmpty());
    EXPECT_FALSE(server->font(0).bold());
    QTreeWidgetItem* version = childNamed(server, QStringLiteral("Version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->childCount(), 0);
    EXPECT_FALSE(version->text(1).isEmpty());
    EXPECT_TRUE(version->font(0).bold()) << "rows with a value are bold";

    // The report's own names are Swedish words, written with their letters.
    QTreeWidgetItem* firebird = childNamed(root, QStringLiteral("Firebird"));
    ASSERT_NE(firebird, nullptr);
    EXPECT_NE(childNamed(firebird, QStringLiteral("Läge")), nullptr);
    QTreeWidgetItem* databases = childNamed(root, QStringLiteral("Databaser"));
    ASSERT_NE(databases, nullptr);
    QTreeWidgetItem* companies = childNamed(databases, QStringLiteral("Företag"));
    ASSERT_NE(companies, nullptr);
    QTreeWidgetItem* company = childNamed(companies, QStringLiteral("Bolag"));
    ASSERT_NE(company, nullptr);
    EXPECT_NE(childNamed(company, QStringLiteral("Affärssystem")), nullptr);
    QTreeWidgetItem* sessions = childNamed(root, QStringLiteral("Sessioner"));
    ASSERT_NE(sessions, nullptr);
    QTreeWidgetItem* session = childNamed(sessions, QStringLiteral("Session"));
    ASSERT_NE(session, nullptr);
    EXPECT_NE(childNamed(session, QStringLiteral("Användare")), nullptr);
    EXPECT_NE(childNamed(session, QStringLiteral("Företag")), nullptr);
}

TEST_F(PropServerForm, WrongPasswordAndHostWithoutPortFailClearly)
{
    // Host and port are taken over before the login is tried, so the connection keeps server1 and
    // 9000 although the password is refused.
    form->eHost->setText(QStringLiteral("server1:9000"));
    form->eUser->setText(kAdmin);
    form->ePassword->setText(QStringLiteral("fel"));
    const QString wrong = failureOf([&] { form->bOkClick(); });
    EXPECT_TRUE(wrong.startsWith(QStringLiteral("Kunde inte logga in på servern!"))) << wrong.toStdString();
    EXPECT_FALSE(data->Connected());
    EXPECT_TRUE(static_cast<bool>(data->sqlcDataSnap.AfterConnect)) << "put back also on failure";
    EXPECT_EQ(form->cxTree->topLevelItemCount(), 0);
    EXPECT_EQ(data->sqlcDataSnap.hostName(), QStringLiteral("server1"));
    EXPECT_EQ(data->sqlcDataSnap.port(), QStringLiteral("9000"));

    // A good connection stays as it was when the host text is unusable.
    form->eHost->setText(QString());
    form->ePassword->setText(kAdminPassword);
    form->bOkClick();
    ASSERT_TRUE(data->Connected());
    form->eHost->setText(QStringLiteral("server:"));
    // The host text is parsed before the old connection is touched. That is why this error keeps
    // connection and tree, while the failed connection below loses both.
    const QString noPort = failureOf([&] { form->bOkClick(); });
    EXPECT_TRUE(noPort.contains(QStringLiteral("Portnummer saknas"))) << noPort.toStdString();
    EXPECT_TRUE(data->Connected());
    EXPECT_EQ(form->cxTree->topLevelItem(0)->text(0), QStringLiteral("Värd ")) << "the tree keeps what it showed";

    // A failed connection leaves no report of the previous one under the new host.
    form->eHost->setText(QStringLiteral("127.0.0.1:1"));
    form->ePassword->setText(QStringLiteral("fel"));
    // The message is not compared here; failureOf only keeps the exception from ending the test
    // before the state is checked.
    failureOf([&] { form->bOkClick(); });
    EXPECT_FALSE(data->Connected());
    EXPECT_EQ(form->cxTree->topLevelItemCount(), 0);
}

TEST(PropServerLogic, HostAndPort)
{
    struct Case {
        const char* text;
        const char* host;
        const char* port;
    };
    // Without a colon the whole text is the host and the port is 8790; an empty text follows the
    // same rule. With a colon both sides must be filled, so "server:" and ":9000" throw.
    for (const Case& c : {Case{"server", "server", "8790"}, Case{"server:9000", "server", "9000"}, Case{"", "", "8790"}}) {
        const auto a = TPropServerLogic::ParseHost(QString::fromUtf8(c.text));
        EXPECT_EQ(a.Host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(a.Port, QString::fromUtf8(c.port)) << c.text;
    }
    EXPECT_THROW(TPropServerLogic::ParseHost(QStringLiteral("server:")), shared::EmyException);
    EXPECT_THROW(TPropServerLogic::ParseHost(QStringLiteral(":9000")), shared::EmyException);
}

TEST(PropServerLogic, ReplyShorterThan100IsRefusedAndValuesGetLineBreaks)
{
    // <d><a>..</a></d> padded to an exact length.
    auto reply = [](int length) {
        const QString head = QStringLiteral("<d><a>"), tail = QStringLiteral("</a></d>");
        // The head has 6 characters and the tail 8, so reply(99) is filled with 85 letters and
        // reply(100) with 86.
        return head + QString(length - head.size() - tail.size(), QLatin1Char('x')) + tail;
    };
    // The limit is exact: 99 characters are refused, 100 pass. The message carries the whole
    // refused reply on its second line.
    EXPECT_EQ(failureOf([&] { TPropServerLogic::CheckDiagnosticReply(reply(99)); }),
              QStringLiteral("Inget giltigt svar!\r\n") + reply(99));
    EXPECT_NO_THROW(TPropServerLogic::CheckDiagnosticReply(reply(100)));

    QTreeWidget tree;
    // The XML parser turns the escaped marks into the plain texts <BR> and <br>. Both letter cases
    // must then become line breaks in the value. Server has child elements and becomes a group;
    // Fri has only text and becomes a row with a value.
    const QString xml = QStringLiteral(
        "<Diagnostik><Server><Rad>ett&lt;BR&gt;två&lt;br&gt;tre</Rad><Tom>-</Tom></Server><Fri>text</Fri></Diagnostik>");
    TPropServerLogic::FillTree(tree, QStringLiteral("vbserver:8790"), xml);
    QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Värd vbserver:8790"));
    ASSERT_EQ(root->childCount(), 2);
    QTreeWidgetItem* server = root->child(0);
    EXPECT_EQ(server->text(0), QStringLiteral("Server"));
    ASSERT_EQ(server->childCount(), 2);
    EXPECT_EQ(server->child(0)->text(1), QStringLiteral("ett\r\ntvå\r\ntre"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("Fri"));
    EXPECT_EQ(root->child(1)->text(1), QStringLiteral("text"));

    // The text has to be parsed before the old rows are cleared, or a broken reply would leave an
    // empty tree.
    EXPECT_THROW(TPropServerLogic::FillTree(tree, QString(), QStringLiteral("<inte xml")), shared::EmyException);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("Värd vbserver:8790")) << "a bad reply keeps the tree";
}

} // namespace
