// Client datasets bound to the server's providers: the session's transaction, the unit of work
// and the rules the server keeps for providers.

#include "ServerFixture.h"

#include "appserver/ProviderRegistry.h"
#include "appserver/UnitOfWork.h"
#include "db/ClientDataSet.h"
#include "db/DbError.h"
#include "db/SqlProvider.h"


using namespace servertest;

namespace {

// Google Test builds a new fixture object for each test, so each one starts from its own fresh
// installation and meets no rows committed by another. Connections and datasets are locals of the
// test bodies and are destroyed before install, whose temporary folder holds the databases they
// use.
class ServerData : public ::testing::Test {
protected:
    std::unique_ptr<server::ServerConnection> loggedIn() { return install.loggedIn(kAdmin, kAdminPassword); }

    // The dataset is returned closed, so that the caller can set parameters or command text before
    // Open. It is given the connection's address and does not own it: declare the connection
    // first, so that it is destroyed last.
    static std::unique_ptr<db::ClientDataSet> dataSet(server::ServerConnection& connection, const QString& provider)
    {
        auto ds = std::make_unique<db::ClientDataSet>();
        ds->SetRemoteServer(&connection);
        ds->SetProviderName(provider);
        return ds;
    }

    // A company-wide setting appended and posted, not yet applied.
    static void appendSetting(db::ClientDataSet& ds, const QString& id, const QString& value)
    {
        ds.Append();
        ds.FieldByName(QStringLiteral("GRUPP")).SetAsString(QStringLiteral("test"));
        ds.FieldByName(QStringLiteral("ID")).SetAsString(id);
        // The blank user id makes the setting company-wide instead of one user's.
        ds.FieldByName(QStringLiteral("USERID")).SetAsString(QStringLiteral("  "));
        ds.FieldByName(QStringLiteral("DATA")).SetAsString(value);
        ds.Post();
    }

    // Opens a new dataset on each call, so the count is what the session's transaction sees now
    // and not rows an earlier dataset has cached. The count includes the session's own uncommitted
    // rows.
    static int testSettings(server::ServerConnection& connection)
    {
        auto ds = dataSet(connection, QStringLiteral("dspDefaults"));
        ds->Open();
        int count = 0;
        for (ds->First(); !ds->Eof(); ds->Next())
            count += ds->FieldByName(QStringLiteral("GRUPP")).AsString() == QLatin1String("test") ? 1 : 0;
        return count;
    }

    Installation install;
};

TEST_F(ServerData, RollbackUndoesAppliedRowsAndOthersSeeThemAfterCommit)
{
    auto writer = loggedIn();
    auto reader = loggedIn();
    // This read comes before the writer's work on purpose: the last check of the test then also
    // shows that an earlier read does not freeze what the reader sees.
    EXPECT_EQ(testSettings(*reader), 0);

    auto ds = dataSet(*writer, QStringLiteral("dspDefaults"));
    ds->Open();
    appendSetting(*ds, QStringLiteral("a"), QStringLiteral("1"));
    // ApplyUpdates gives the number of refused rows. It must be 0 here, or the counts that follow
    // would say nothing about the transaction.
    ASSERT_EQ(ds->ApplyUpdates(0), 0);
    EXPECT_EQ(testSettings(*writer), 1) << "a read after applying sees the session's own work";
    EXPECT_EQ(testSettings(*reader), 0) << "uncommitted work is not seen by another session";
    writer->methods().Rollback();
    EXPECT_EQ(testSettings(*writer), 0);

    // The rollback happened in the session, while the dataset still holds row "a". Closing and
    // opening reads the table again, so only "b" is applied next and the reader ends up with 1
    // setting, not 2.
    ds->Close();
    ds->Open();
    appendSetting(*ds, QStringLiteral("b"), QStringLiteral("2"));
    ASSERT_EQ(ds->ApplyUpdates(0), 0);
    writer->methods().Commit();
    // The reader has done nothing but read: its next read sees what was committed since.
    EXPECT_EQ(testSettings(*reader), 1);
}

// The proof is the rollback at the end: had either of the reads in between committed the
// transaction, the applied setting would survive it and the last count would be 1.
TEST_F(ServerData, ReadsOfOtherProvidersKeepTheSessionsWork)
{
    auto connection = loggedIn();
    auto settings = dataSet(*connection, QStringLiteral("dspDefaults"));
    settings->Open();
    appendSetting(*settings, QStringLiteral("a"), QStringLiteral("1"));
    ASSERT_EQ(settings->ApplyUpdates(0), 0);

    auto users = dataSet(*connection, QStringLiteral("dspUsers"));
    users->Open(); // a read in the middle of the work must not end the transaction
    auto companies = dataSet(*connection, QStringLiteral("dspCompanies"));
    companies->Params().ParamByName(QStringLiteral("UserId")).SetAsString(kAdmin);
    companies->Open();
    // The installation has created a single company, and the administrator has rights in it.
    EXPECT_EQ(companies->RecordCount(), 1);

    connection->methods().Rollback();
    EXPECT_EQ(testSettings(*connection), 0);
}

TEST_F(ServerData, UnitOfWorkRollsBackOnARefusedRow)
{
    auto connection = loggedIn();
    // Two datasets on the same provider play the head and the rows of one document. Both are
    // opened while the table has no such rows, so neither knows the keys of the other and the
    // duplicate "head" is found first when the rows are applied.
    auto heads = dataSet(*connection, QStringLiteral("dspDefaults"));
    auto rows = dataSet(*connection, QStringLiteral("dspDefaults"));
    heads->Open();
    rows->Open();
    appendSetting(*heads, QStringLiteral("head"), QStringLiteral("1"));
    appendSetting(*rows, QStringLiteral("row"), QStringLiteral("2"));
    appendSetting(*rows, QStringLiteral("head"), QStringLiteral("dubblett")); // the key the head takes

    {
        // No commit is reached in this block, so nothing applied through work may remain once it
        // has ended.
        server::UnitOfWork work(connection->methods());
        // The second argument says what is being saved and opens the error text: "raderna" gives
        // "raderna kunde inte sparas". It can be left out, as in the second unit below.
        work.apply(*heads, QStringLiteral("huvudena"));
        expectServerError([&] { work.apply(*rows, QStringLiteral("raderna")); },
                          QStringLiteral("raderna kunde inte sparas"));
    }
    EXPECT_EQ(testSettings(*connection), 0) << "the head applied before the refused row is rolled back";
    EXPECT_GT(rows->ChangeCount(), 0) << "the refused dataset keeps its changes";

    // The form corrects its rows, re-reads what the rollback took back and saves the unit again.
    rows->Last();
    // The duplicate was appended last, so Last stands on it. Deleting it leaves "row" as the only
    // change waiting in this dataset, which is not reopened because that change must still be
    // applied.
    rows->Delete();
    // The head was applied before the refusal and then rolled back, so the dataset has to be read
    // again and the row appended anew before it can be saved once more.
    heads->Close();
    heads->Open();
    EXPECT_EQ(heads->RecordCount(), 0);
    appendSetting(*heads, QStringLiteral("head"), QStringLiteral("1"));
    {
        server::UnitOfWork work(connection->methods());
        work.apply(*heads);
        work.apply(*rows);
        // The commit must come before the block ends; the first unit shows what happens to applied
        // rows without it.
        work.commit();
    }
    // A new session counts the rows, so only committed work is included: one head and one row make
    // 2.
    auto other = loggedIn();
    EXPECT_EQ(testSettings(*other), 2);
}

TEST_F(ServerData, ProviderRules)
{
    // Uses open instead of loggedIn to get a connection that is authenticated but has made no
    // server login, the state the first rule is about.
    auto connection = install.open(kAdmin, kAdminPassword);

    // Company providers need the server login to have named a company.
    auto lev = dataSet(*connection, QStringLiteral("dspLev"));
    expectServerError([&] { lev->Open(); }, QStringLiteral("Inget företag är valt"));
    // An unknown provider name gives a null pointer and throws nothing, so callers have to test
    // the result.
    EXPECT_EQ(connection->provider(QStringLiteral("dspOkand")), nullptr);

    int erp = 0;
    // The company argument is empty, and the login still settles on the installation's only
    // company. The dataset that was just refused can then be opened as it is.
    connection->methods().Login(kAdmin, kAdminPassword, QString(), QString(), erp, QString());
    lev->Open();

    // Only the providers that take command text run the client's SQL.
    auto own = dataSet(*connection, QStringLiteral("dspUsers"));
    // Setting the text is accepted; the refusal comes at Open, which is why only that call is
    // inside the expectation.
    own->SetCommandText(QStringLiteral("SELECT * FROM leverantorer"));
    expectServerError([&] { own->Open(); }, QStringLiteral("tar inte emot egen SQL-text"));

    // The system database's generic provider runs under the user's own login.
    auto query = dataSet(*connection, QStringLiteral("dsplicUserQuery"));
    // The text comes before the value, since it is the text that names the guid parameter.
    query->SetCommandText(QStringLiteral("SELECT name FROM companies WHERE guid = :guid"));
    query->Params().ParamByName(QStringLiteral("guid")).SetAsString(install.result.companyGuid);
    query->Open();
    EXPECT_EQ(query->FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("Demo AB"));
    query->Close();
    query->SetCommandText(QStringLiteral("SELECT hash FROM serverlogins"));
    // The same provider has just read companies, so it is the login's rights in the database that
    // stop this query, not a rule about client SQL. Hence db::Error and not ServerError.
    EXPECT_THROW(query->Open(), db::Error);

    // Procedures run once with Execute; their outputs come back as parameters.
    auto number = dataSet(*connection, QStringLiteral("dspNyttNummer"));
    number->Params().ParamByName(QStringLiteral("NUMMERID")).SetAsString(QStringLiteral("SYSLEVFAKTURA"));
    number->Execute();
    // The first number depends on where the series stands, so only the step is checked: if this
    // call gives n, the next Execute with the same parameters must give n + 1.
    const int first = number->Params().ParamByName(QStringLiteral("NEXTNUMMER")).AsInteger();
    number->Execute();
    EXPECT_EQ(number->Params().ParamByName(QStringLiteral("NEXTNUMMER")).AsInteger(), first + 1);
    auto erase = dataSet(*connection, QStringLiteral("dspRaderaUser"));
    // No such user exists in the installation; the procedure answers with RESULT 0 and throws
    // nothing.
    erase->Params().ParamByName(QStringLiteral("USERID")).SetAsString(QStringLiteral("NOBODY"));
    erase->Execute();
    EXPECT_EQ(erase->Params().ParamByName(QStringLiteral("RESULT")).AsInteger(), 0);
    expectServerError([&] { erase->Open(); }, QStringLiteral("kör en procedur"));
}

// A number drawn from a series leaves nothing pending in the session's transaction: the session
// goes on seeing what other users commit.
TEST_F(ServerData, DrawingANumberKeepsTheSessionsViewFresh)
{
    auto connection = loggedIn();
    auto invoices = dataSet(*connection, QStringLiteral("dspTemp"));
    invoices->SetCommandText(QStringLiteral("SELECT systemnr FROM levfakturor"));
    invoices->Open();
    EXPECT_EQ(invoices->RecordCount(), 0);

    auto number = dataSet(*connection, QStringLiteral("dspNyttNummer"));
    number->Params().ParamByName(QStringLiteral("NUMMERID")).SetAsString(QStringLiteral("SYSLEVFAKTURA"));
    // No Commit or Rollback follows on this connection. The last read can see the other user's
    // invoice only if drawing the number left no open work behind.
    number->Execute();
    EXPECT_GT(number->Params().ParamByName(QStringLiteral("NEXTNUMMER")).AsInteger(), 0);

    auto other = loggedIn();
    auto head = dataSet(*other, QStringLiteral("dsplEVFaktura"));
    // No invoice has this number yet, so Open gives an empty dataset whose fields are ready for
    // the append.
    head->Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(4711);
    head->Open();
    head->Append();
    head->FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(4711);
    head->FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L1"));
    head->Post();
    ASSERT_EQ(head->ApplyUpdates(0), 0);
    other->methods().Commit();

    // The open dataset would go on showing its 0 rows; a new read is needed to ask the database
    // again.
    invoices->Close();
    invoices->Open();
    EXPECT_EQ(invoices->RecordCount(), 1) << "the other user's committed invoice is seen";
}

// Pictures are never compared; the page's version is. Two users change the same page (rotate,
// crop): the second save is refused instead of overwriting the first.
TEST_F(ServerData, APageChangedByAnotherUserIsNotOverwritten)
{
    execSql(install.company(), QStringLiteral("INSERT INTO bilder (systemnr, sida, id, status, jpeg) VALUES (5, 1, ' ', 'psNew', ?)"),
            {QByteArray("original")});
    auto first = loggedIn();
    auto second = loggedIn();
    auto openPage = [](server::ServerConnection& connection) {
        auto page = dataSet(connection, QStringLiteral("dspGetPicture"));
        page->Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(5);
        page->Open();
        return page;
    };
    // Gives an empty string when the page was saved, otherwise the message of the refusal. One row
    // is edited, so there is at most one message. The handler writes to the local list and is
    // therefore set anew on each save.
    auto save = [](server::ServerConnection& connection, db::ClientDataSet& page, const QByteArray& picture) {
        page.Edit();
        page.FieldByName(QStringLiteral("JPEG")).SetAsVariant(picture);
        page.Post();
        std::vector<QString> refused;
        page.OnReconcileError = [&](db::ClientDataSet&, db::ReconcileError& e) {
            refused.push_back(e.message);
            // Skip lets ApplyUpdates finish and report the refused row in its count instead of
            // changing or retrying it.
            return db::ReconcileAction::Skip;
        };
        const int errors = page.ApplyUpdates(0);
        // Runs after a refusal too, so that neither outcome leaves the session's transaction open.
        connection.methods().Commit();
        return errors ? refused.front() : QString();
    };
    // Both pages are read before either is saved, so both users start from the same version.
    auto pageOfSecond = openPage(*second);
    auto pageOfFirst = openPage(*first);
    EXPECT_EQ(save(*first, *pageOfFirst, "vriden"), QString());
    // The page is not reopened between the saves, so after the first one the dataset must already
    // carry the version that save produced. Otherwise users would be refused by their own change.
    EXPECT_EQ(save(*first, *pageOfFirst, "vriden och beskuren"), QString()) << "the own saved page saves again";

    // Only the session's transaction ends here; pageOfSecond still holds the version it read at
    // the start. The refusal must therefore come from comparing versions.
    second->methods().Rollback(); // the second user's session has moved on since it read the page
    EXPECT_EQ(save(*second, *pageOfSecond, "rätad"), db::SqlProvider::recordChangedMessage());
    EXPECT_EQ(queryValue(second->session().companyConnection(), QStringLiteral("SELECT jpeg FROM bilder WHERE systemnr = 5")).toByteArray(),
              QByteArray("vriden och beskuren"));
}

TEST_F(ServerData, ProvidersOfTheConnectionOutliveItsSessions)
{
    auto connection = loggedIn();
    // The connection owns the provider. The bare pointer is kept across Close and Open to show
    // that its address stays valid.
    db::Provider* provider = connection->provider(QStringLiteral("dspUsers"));
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->getRecords({}).rows.size(), 1);

    connection->Close();
    expectServerError([&] { provider->getRecords({}); }, QStringLiteral("stängd"));
    // Opening does not make a server login by itself, so the handler does it as part of the
    // reopening. It is set after the first Open and therefore runs for the second one only.
    connection->AfterConnect = [](server::ServerConnection& c) {
        int erp = 0;
        c.methods().Login(kAdmin, kAdminPassword, QString(), QString(), erp, QString());
    };
    connection->Open();
    EXPECT_EQ(connection->provider(QStringLiteral("dspUsers")), provider);
    EXPECT_EQ(provider->getRecords({}).rows.size(), 1);
}

// The sample values give 1 for both BILDID and SIDNR, which is why the inserted picture has number
// 1 and page 1. It is committed before the session logs in.
TEST_F(ServerData, EveryRegisteredProviderRunsThroughTheSession)
{
    // One picture for the procedure that links pictures to invoices.
    execSql(install.company(), QStringLiteral("INSERT INTO bilder (systemnr, sida, id, status) VALUES (1, 1, ' ', 'psNew')"));
    auto connection = loggedIn();
    // The lower bound catches a registry that is empty or a run that stops early, which would
    // otherwise pass without having tried much.
    EXPECT_GT(servertest::runEveryProvider(*connection, true), 30);
    connection->methods().Rollback();
}

} // namespace
