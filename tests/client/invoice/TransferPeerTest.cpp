// The transfer where the sessions really are apart: Visma Administration's library stand-in
// (tests/peers/adk) with a copy of the library for each user's computer, a second program killed
// between the accounting system's write and its own commit, and two users on a Firebird server.

#include "KonteringTestSupport.h"

#include "../erp/AdkPeerSupport.h"
#include "../erp/XorPeerSupport.h"
#include "FirebirdInstallation.h"
#include "compact/ErpCompact.h"
#include "visma/ErpAdmin.h"
#ifdef NORVIKA_MAMUT_PEER
#include "MamutPeer.h"
#endif

#include "DataCache.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <utility>

using namespace konteringtest;
namespace nd = norvika::data;

namespace {

// An invoice ready for transfer (approved in both levels, coded in two rows), stored as the
// card leaves it.
void storeReady(const std::function<void(const QString&, const QVariantList&)>& exec, int nr,
                const QString& supplier = QStringLiteral("L100"))
{
    // The amounts must agree with the rows below: 1250 with 250 VAT leaves 1000, coded as 600 and
    // 400. The statements go through the caller's function, so the same invoice can be stored in
    // the local database or on a server.
    exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, levfaktnr, datum, duedatum, belopp, moms, valuta, valutakurs, status, kredit)"
                        " VALUES (?, ?, ?, ?, ?, 1250, 250, 'SEK', 1, 'psReady', 'N')"),
         {nr, supplier, QStringLiteral("F-%1").arg(nr), QDateTime(QDate::currentDate(), QTime(0, 0)),
          QDateTime(QDate::currentDate().addDays(30), QTime(0, 0))});
    // Row keys derive from the invoice number, so invoices do not collide: 701 gets 7010 and 7011,
    // 702 starts at 7020.
    exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate) VALUES (?, ?, '4010', 600, 600, 1)"),
         {nr * 10, nr});
    exec(QStringLiteral("INSERT INTO levtransar (sysnr, fakturasystem, konto, belopp, debet, exchangerate) VALUES (?, ?, '5410', 400, 400, 1)"),
         {nr * 10 + 1, nr});
    // The first letter picks the level: ANNA approves level 1 and BO level 2, so both levels have
    // their approval.
    for (const char* user : {"ANNA", "BO"})
        exec(QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, ?, ?, ?, 'x')"),
             {QString::fromLatin1(user), nr, user[0] == 'A' ? 1 : 2, QDateTime::currentDateTime()});
}

// Calls into the test where the stand-in is about to write a supplier invoice.
struct WriteHook {
    std::function<void()> run;
    // The library takes a plain function and a context pointer, so the hook is a static function
    // that gets its object back from the context.
    static void call(const char*, void* context)
    {
        auto* hook = static_cast<WriteHook*>(context);
        // Runs at most once: std::exchange empties the member before the call, so a write reached
        // from inside the hook cannot start it again. The function taken out lives as a temporary
        // until the call has ended.
        if (hook->run)
            std::exchange(hook->run, nullptr)();
    }
};

class AdminTransfer : public KonteringTest {
protected:
    // The supplier and the two accounts are those storeReady uses, L100 with 4010 and 5410, so the
    // invoice has its counterparts in the accounting system. The company must exist before
    // useAdmin, which reads its path.
    void SetUp() override
    {
        KonteringTest::SetUp();
        norvika::erp::RegisterErpConnectors();
        accounting = std::make_unique<adkpeer::Company>();
        accounting->seedBookingYears();
        accounting->exec(QStringLiteral("INSERT INTO tSupplier (levnr, namn) VALUES ('L100', 'Kontorsvaror AB')"));
        accounting->exec(QStringLiteral("INSERT INTO tAccount (aar_id, konto, txt) VALUES ('B', '4010', 'Inköp'), ('B', '5410', 'Inventarier')"));
        useAdmin(*data);
        // The session now has another connector than the one the base fixture set up, so the
        // pointer to that one must not be used.
        erp = nullptr;
    }
    void TearDown() override
    {
        // The card goes before the session it works on, and the accounting company last, because
        // the session's connector refers to it.
        k.reset();
        KonteringTest::TearDown();
        accounting.reset();
    }

    // The session's connector: Visma Administration on the stand-in's company.
    void useAdmin(nd::TvbnData& session)
    {
        auto* connector = new norvika::erp::visma::TErpAdmin(session);
        connector->SetProperty(QStringLiteral("companypath"), accounting->path);
        // The session takes over the connector: nothing here deletes it. The company path is set
        // before the hand-over.
        session.SetErpSystem(connector, nd::erptAdmin);
    }
    int vouchers() const { return accounting->count(QStringLiteral("SELECT COUNT(*) FROM tSupplierInvoiceHead")); }
    // The column name is put into the statement because SQL cannot bind a name as a parameter. A
    // null comes back as an empty string, which is how the cases see that there is no voucher
    // number yet.
    QString stored(int nr, const char* column)
    {
        return value(QStringLiteral("SELECT %1 FROM levfakturor WHERE systemnr = ?").arg(QString::fromLatin1(column)), {nr}).toString().trimmed();
    }
    int ready()
    {
        // Counted up before use, so the first invoice of a case is 701.
        const int nr = ++m_nr;
        storeReady([](const QString& sql, const QVariantList& values) { exec(sql, values); }, nr);
        return nr;
    }

    std::unique_ptr<adkpeer::Company> accounting;
    int m_nr = 700;
};

// BO presses "Överför" on his computer, with his own copy of the library, just as ANNA's
// connector has made its checks and is about to write: one voucher, his refusal names ANNA and
// changes nothing in either database.
TEST_F(AdminTransfer, TwoUsersWithALibraryEachBookOneVoucher)
{
    const int nr = ready();
    // A copy in another folder is loaded as a library of its own with its own static data, as it
    // would be on a second computer. Only the company behind the two copies is shared.
    QTemporaryDir hisComputer(testenv::dataDir() + QStringLiteral("/adk-XXXXXX"));
    ASSERT_TRUE(QFile::copy(adkpeer::libraryFolder() + QStringLiteral("/adk.dll"), hisComputer.filePath(QStringLiteral("adk.dll"))));
    auto bo = login(QStringLiteral("BO"));
    useAdmin(*bo->data);
    bo->erp = nullptr;
    auto hisCard = makeCore(*bo->data);
    // Both cards are opened before either transfer starts, so BO's card shows an invoice still
    // free to transfer. His refusal must therefore come from what the database says when he
    // presses the button.
    hisCard->Open(nr);
    k->Open(nr);

    QStringList before, after;
    // Starting at -1 makes the comparison with 0 fail if the hook was never called.
    int vouchersBefore = -1, vouchersAfter = -1;
    WriteHook hook;
    hook.run = [&] {
        before = invoiceTables(company());
        vouchersBefore = vouchers();
        // His connector is to find his own copy of the library, so the installed folder is
        // switched for the length of his attempt and set back before ANNA's transfer goes on.
        adkpeer::Company::install(hisComputer.path(), accounting->commonFiles);
        datatest::expectFailure([&] { hisCard->UpdateErp(); }, QStringLiteral("överförs till Visma Administration av ANNA (Anna Andersson)"));
        adkpeer::Company::install(adkpeer::libraryFolder(), accounting->commonFiles);
        after = invoiceTables(company());
        vouchersAfter = vouchers();
    };
    using SetHook = void (*)(void (*)(const char*, void*), void*);
    const auto setHook = reinterpret_cast<SetHook>(accounting->library.symbol("AdkPeerSetHook"));
    ASSERT_TRUE(setHook);
    setHook(&WriteHook::call, &hook);
    // The result is kept instead of asserted at once: a failing ASSERT leaves the function, and
    // the library would then keep a pointer to a hook that no longer exists.
    const bool transferred = k->UpdateErp();
    setHook(nullptr, nullptr);
    ASSERT_TRUE(transferred);
    EXPECT_EQ(vouchersBefore, 0);
    // Counted after BO's refusal but still before ANNA's write, so 0 shows that his attempt booked
    // nothing.
    EXPECT_EQ(vouchersAfter, 0);
    EXPECT_EQ(before, after);
    EXPECT_EQ(vouchers(), 1);
    // The number on the invoice is the one the accounting system gave the voucher, not one made
    // here.
    EXPECT_EQ(stored(nr, "doknr"), accounting->query(QStringLiteral("SELECT loepnr FROM tSupplierInvoiceHead")));
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated"));
}

// The program is killed after the accounting system stored the invoice and before its own
// commit. After the restart the invoice shows the claim and is not booked again; once a user has
// checked and releases it, the transfer finds the voucher it wrote and takes its number.
TEST_F(AdminTransfer, AProgramKilledAfterTheWriteLeavesTheClaimAndNoSecondVoucher)
{
    const int nr = ready();
    QTemporaryDir dir(testenv::dataDir() + QStringLiteral("/helper-XXXXXX"));
    const QString marker = dir.filePath(QStringLiteral("lagrad"));
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set only in the helper's environment, so the library in this process does not hold. The
    // marker file tells that the write is done and the helper is waiting before its own commit.
    env.insert(QStringLiteral("ADK_PEER_HOLD_AFTER_ADD"), marker);
    helper.setProcessEnvironment(env);
    // The helper's error output goes to the test log, where the reason is found if it ends early.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(NORVIKA_TRANSFER_HELPER),
                 {s_install->folder(), servertest::kAdmin, companytest::password(servertest::kAdmin), QString::number(nr), accounting->path});
    ASSERT_TRUE(helper.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    // Waits for the marker for at most two minutes and gives up at once if the helper ends, so
    // that a failed start does not cost the whole time.
    while (!QFileInfo::exists(marker) && helper.state() == QProcess::Running && clock.elapsed() < 120000)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(marker)) << "the helper ended with " << helper.exitCode();
    // The voucher is already in the accounting system while the invoice has no number. SIGKILL
    // cannot be caught, so the helper gets no chance to finish or tidy up before it ends.
    EXPECT_EQ(vouchers(), 1);
    ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished(10000));

    // The restart: the invoice as stored.
    k->Open(nr);
    // The claim is visible after the kill, so it was committed on its own before the write. The
    // voucher number and the status belong to the later commit and are missing.
    ASSERT_TRUE(k->OverforingsSparr().has_value());
    EXPECT_TRUE(k->OverforingsSparrTips().contains(QStringLiteral("ANNA (Anna Andersson)"))) << k->OverforingsSparrTips().toStdString();
    EXPECT_TRUE(stored(nr, "doknr").isEmpty());
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));
    const QStringList before = invoiceTables(company());
    // ANNA is refused by her own claim as well: after a crash nobody can tell from the invoice
    // whether the write took place, so a user has to release it first.
    datatest::expectFailure([&] { k->UpdateErp(); }, QStringLiteral("överförs till Visma Administration av ANNA"));
    EXPECT_EQ(vouchers(), 1);
    EXPECT_EQ(invoiceTables(company()), before);

    // Releasing only lifts the claim. It is the following transfer that finds the existing
    // voucher, which keeps the count at 1 and gives the invoice its number.
    k->SlappOverforingsSparr();
    ASSERT_TRUE(k->UpdateErp());
    EXPECT_EQ(vouchers(), 1) << "the voucher of the killed program is approved, not booked again";
    EXPECT_EQ(stored(nr, "doknr"), accounting->query(QStringLiteral("SELECT loepnr FROM tSupplierInvoiceHead")));
}

// Visma Compact: BO's computer has a program folder of its own (a copy of the library, named in
// his own settings) on the same company folders; his transfer, started as ANNA's connector is
// about to write, is refused and one ledger entry is made.
class CompactTransfer : public KonteringTest {
protected:
    void SetUp() override
    {
        KonteringTest::SetUp();
        norvika::erp::RegisterErpConnectors();
        peer = std::make_unique<xorpeer::Installation>();
        peer->addCompany(QStringLiteral("001"), QStringLiteral("Bolaget AB"));
        peer->exec(QStringLiteral("001"), QStringLiteral("INSERT INTO TBLXPERSON (TYPE, ID, PNAME) VALUES (2, 'L100', 'Kontorsvaror AB')"));
        // The answer is a static function shared by all connectors, so no dialog waits for a user
        // here. TearDown has to clear it, or it would stay in force for later cases.
        norvika::erp::compact::TErpCompact::SetDokQuestion([](bool&) { return true; });
        useCompact(*data);
        erp = nullptr;
    }
    void TearDown() override
    {
        norvika::erp::compact::TErpCompact::SetDokQuestion({});
        k.reset();
        KonteringTest::TearDown();
        peer.reset();
    }
    void useCompact(nd::TvbnData& session)
    {
        auto* connector = new norvika::erp::compact::TErpCompact(session);
        connector->SetProperty(QStringLiteral("companynummer"), QStringLiteral("001"));
        // As with the other connectors, the session takes over the object once its company number
        // is set.
        session.SetErpSystem(connector, nd::erptCompact);
    }
    int entries() const { return peer->count(QStringLiteral("001"), QStringLiteral("SELECT COUNT(*) FROM TBLXLEDGER")); }

    std::unique_ptr<xorpeer::Installation> peer;
};

TEST_F(CompactTransfer, TwoUsersWithAProgramFolderEachBookOneEntry)
{
    const int nr = 801;
    storeReady([](const QString& sql, const QVariantList& values) { exec(sql, values); }, nr);
    QTemporaryDir hisProgram(testenv::dataDir() + QStringLiteral("/compact-XXXXXX"));
    const QString hisFile = hisProgram.filePath(QStringLiteral("xorbase5.dll"));
    // The file name is appended directly, so programPath must end with a separator.
    ASSERT_TRUE(QFile::copy(peer->programPath + QStringLiteral("xorbase5.dll"), hisFile));
    xorpeer::Library hisLibrary(hisFile);
    // His copy knows nothing of what was set in the first one, so it has to be pointed to the same
    // company folders separately.
    hisLibrary.control("database", peer->companies);
    // Stored under BO's user id, so ANNA keeps the common program folder, and before he logs in
    // and gets his connector. The path is stored with a closing slash, like the program path
    // above.
    exec(QStringLiteral("INSERT INTO defaults (grupp, id, userid, texter) VALUES ('compact', 'prgmpath', 'BO', ?)"), {hisProgram.path() + u'/'});
    auto bo = login(QStringLiteral("BO"), nd::erptCompact);
    useCompact(*bo->data);
    bo->erp = nullptr;
    auto hisCard = makeCore(*bo->data);
    hisCard->Open(nr);
    k->Open(nr);

    QStringList before, after;
    int entriesBefore = -1, entriesAfter = -1;
    WriteHook hook;
    hook.run = [&] {
        before = invoiceTables(company());
        entriesBefore = entries();
        // No folder is switched around this call, unlike for Visma Administration: each connector
        // finds its library through its own user's settings.
        datatest::expectFailure([&] { hisCard->UpdateErp(); }, QStringLiteral("överförs till Visma Compact av ANNA (Anna Andersson)"));
        after = invoiceTables(company());
        entriesAfter = entries();
    };
    using SetHook = void (*)(void (*)(const char*, void*), void*);
    const auto setHook = reinterpret_cast<SetHook>(peer->library.symbol("XorPeerSetHook"));
    ASSERT_TRUE(setHook);
    setHook(&WriteHook::call, &hook);
    const bool transferred = k->UpdateErp();
    // Taken out before the assertions, because the hook and what it captures are local to this
    // case.
    setHook(nullptr, nullptr);
    ASSERT_TRUE(transferred);
    EXPECT_EQ(entriesBefore, 0);
    EXPECT_EQ(entriesAfter, 0);
    EXPECT_EQ(before, after);
    EXPECT_EQ(entries(), 1);
    // There is one ledger entry, so the query has one number to give and the invoice must carry
    // the same.
    EXPECT_EQ(value(QStringLiteral("SELECT doknr FROM levfakturor WHERE systemnr = ?"), {nr}).toString().trimmed(),
              peer->query(QStringLiteral("001"), QStringLiteral("SELECT LEDNO FROM TBLXLEDGER")));
}

#ifdef NORVIKA_MAMUT_PEER
// Mamut: its automation server books into one company database for every user; the second
// transfer, started as the first is about to save its transaction, is refused.
class MamutTransfer : public KonteringTest {
protected:
    void SetUp() override
    {
        KonteringTest::SetUp();
        norvika::erp::RegisterErpConnectors();
        server = std::make_unique<mamutpeer::Server>();
        server->installApi();
        exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn, konto, valuta) VALUES ('10', 'Första AB', '2441', 'SEK')"));
        // The user id is blank, so the settings belong to no single user and serve both ANNA's and
        // BO's session.
        for (const auto& [id, value] : {std::pair{"servername", "mamutserver"}, {"instans", "MAMUT"}, {"winsecure", "N"}})
            exec(QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('mamut', ?, '  ', ?)"),
                 {QString::fromLatin1(id), QString::fromLatin1(value)});
        // The base fixture logged in before these rows were stored. Clearing the refresh time and
        // the cache makes the session read the settings again before the connector is created.
        data->UserInformation.Refresh.Default = QDateTime();
        data->Cache().ClearCache();
        useMamut(*data);
        erp = nullptr;
    }
    void TearDown() override
    {
        k.reset();
        KonteringTest::TearDown();
        server.reset();
    }
    void useMamut(nd::TvbnData& session)
    {
        session.ErpSystemCreate(nd::erptMamut);
        // The API is opened here for each session, and the case closes both at its end.
        session.ErpSystem->OpenAPI();
    }
    int transactions() const { return server->count(QStringLiteral("SELECT COUNT(*) FROM g_main")); }

    std::unique_ptr<mamutpeer::Server> server;
};

TEST_F(MamutTransfer, TwoUsersBookOneTransaction)
{
    const int nr = 802;
    storeReady([](const QString& sql, const QVariantList& values) { exec(sql, values); }, nr, QStringLiteral("10"));
    auto bo = login(QStringLiteral("BO"), nd::erptMamut);
    bo->data->UserInformation.Refresh.Default = QDateTime();
    useMamut(*bo->data);
    bo->erp = nullptr;
    auto hisCard = makeCore(*bo->data);
    hisCard->Open(nr);
    k->Open(nr);
    QStringList before, after;
    int transactionsBefore = -1;
    // Called as the server is about to save. It is not emptied after the first call as WriteHook
    // is; BO's attempt does not come back here because it is refused before his save.
    server->control.beforeSave = [&] {
        before = invoiceTables(company());
        transactionsBefore = transactions();
        datatest::expectFailure([&] { hisCard->UpdateErp(); }, QStringLiteral("överförs till Mamut av ANNA (Anna Andersson)"));
        after = invoiceTables(company());
    };
    ASSERT_TRUE(k->UpdateErp());
    EXPECT_EQ(transactionsBefore, 0);
    EXPECT_EQ(before, after);
    EXPECT_EQ(transactions(), 1);
    data->ErpSystem->CloseAPI();
    bo->data->ErpSystem->CloseAPI();
}
#endif

// Two users on a Firebird server, each under an own login: one transfer, the other refused.
TEST(TransferOnServer, TwoUsersTransferringOneInvoiceBookItOnce)
{
    testenv::FirebirdInstallation install;
    NORVIKA_REQUIRE_FIREBIRD_INSTALLATION(install, servertest::kAdmin, QStringLiteral("Anna Andersson"), servertest::kAdminPassword);
    install.addUser(QStringLiteral("BO"), QStringLiteral("Bo-Hemlig1"));
    const QString file = install.result().companyFile;
    auto exec = [&](const QString& sql, const QVariantList& values) {
        // ASSERT leaves only this lambda, not the test, so a failed statement is reported while
        // the case runs on.
        ASSERT_EQ(install.server().execute(file, sql, values), QString()) << sql.toStdString();
    };
    exec(QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('L100', 'Kontorsvaror AB')"), {});
    storeReady(exec, 41);

    QTemporaryDir program(testenv::dataDir() + QStringLiteral("/program-XXXXXX"));
    struct User {
        std::unique_ptr<nd::TvbnData> data;
        std::unique_ptr<nd::TCache> cache;
        testerp::TTestErpSys* erp = nullptr;
        std::unique_ptr<norvika::invoice::TKonteringLogic> card;
        // The card is destroyed first as it works on the data module, and the module then lets go
        // of the cache. The members follow in reverse order, so the cache is deleted before the
        // module that was pointing to it.
        ~User()
        {
            card.reset();
            if (data)
                data->SetCache(nullptr);
        }
    };
    auto loggedIn = [&](const QString& user, const QString& password) {
        auto u = std::make_unique<User>();
        u->data = std::make_unique<nd::TvbnData>();
        u->data->MainForm.RootPath = program.path();
        u->data->UserInformation.UserId = user;
        u->data->UserInformation.Password = password;
        // Returns an empty pointer on a failed login, since ASSERT cannot be used in a function
        // that returns a value; the caller asserts on both users.
        if (!u->data->LoginNAS(install.hostText()))
            return std::unique_ptr<User>();
        u->cache = std::make_unique<nd::TCache>(*u->data);
        u->data->SetCache(u->cache.get());
        // Handed over to the session on the next line; the pointer is kept only to set BeforeWrite
        // and read what was booked.
        u->erp = new testerp::TTestErpSys(*u->data);
        u->data->SetErpSystem(u->erp, nd::erptAdmin);
        u->card = makeCore(*u->data);
        u->card->Open(41);
        return u;
    };
    auto anna = loggedIn(servertest::kAdmin, servertest::kAdminPassword);
    auto bo = loggedIn(QStringLiteral("BO"), QStringLiteral("Bo-Hemlig1"));
    ASSERT_TRUE(anna && bo);
    QVariant before, after;
    anna->erp->BeforeWrite = [&] {
        // Joins voucher number, status and claiming user, with "-" for a null. Read over a
        // connection of its own, "-psReadyANNA" shows that there is no number yet and that ANNA's
        // claim is already committed for others to see.
        before = install.server().scalar(file, QStringLiteral("SELECT LIST(COALESCE(doknr, '-') || status || COALESCE(overfors_av, '-')) FROM levfakturor"));
        datatest::expectFailure([&] { bo->card->UpdateErp(); }, QStringLiteral("överförs till Testbokföring av ANNA"));
        after = install.server().scalar(file, QStringLiteral("SELECT LIST(COALESCE(doknr, '-') || status || COALESCE(overfors_av, '-')) FROM levfakturor"));
    };
    ASSERT_TRUE(anna->card->UpdateErp());
    // The function captures local variables, so it is taken out once the transfer is done.
    anna->erp->BeforeWrite = nullptr;
    EXPECT_EQ(anna->erp->Booked, QStringList{QStringLiteral("41 5001")});
    // BO is refused by the claim in the database before his accounting system is called at all.
    EXPECT_TRUE(bo->erp->Calls.isEmpty());
    EXPECT_EQ(before.toString(), QStringLiteral("-psReadyANNA"));
    EXPECT_EQ(after, before);
    EXPECT_EQ(install.server().scalar(file, QStringLiteral("SELECT doknr || '/' || status FROM levfakturor WHERE systemnr = 41")).toString(),
              QStringLiteral("5001/psUpdated"));
}

} // namespace
