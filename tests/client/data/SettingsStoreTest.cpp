/*
 * Reads and saves settings in the defaults table of a test company database, both through the free
 * functions that use the program's data module and through TvbDefault objects. Both work on the
 * same dataset, cdsDefaults, but each keeps its own time stamp that decides when the table is read
 * again. The tests change rows behind the session with plain SQL, move a shared clock forward and
 * then look at what the session sees or what reached the table. The data module must be logged in
 * and registered as the program's before the free functions find any stored value.
 */
#include "DataModuleFixture.h"

#include "Funkp.h"
#include "vbDefault.h"
#include "vbFunc.h"

using namespace datatest;
using norvika::data::TvbDefault;
using norvika::data::TvbnData;

namespace {

// Gives each test a fresh installation, a logged-in data module and a clock that stands still
// until the test moves it.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = dataModule(install);
        // Login comes before any setting is read, since a module that is not logged in answers
        // with the caller's default and the tests would compare against the wrong source.
        ASSERT_TRUE(data->LoginNAS(QString()));
        // The lambda reads the member at the time of the call, so assigning to now in a test moves
        // the module's time at once.
        data->Clock = [this] { return now; };
        TvbnData::SetProgramDataModule(data.get());
    }
    // The program-wide pointer is cleared while data still exists, because the fixture's members
    // are destroyed after TearDown. Tests that already cleared it can pass through here again.
    void TearDown() override { TvbnData::SetProgramDataModule(nullptr); }

    // Inserts by SQL, past cdsDefaults, so the row behaves like one from another client: the
    // session does not know of it until it reads the table again.
    void row(const QString& grupp, const QString& id, const QString& userId, const QVariant& dataValue,
             const QVariant& texter = QVariant())
    {
        datatest::execSql(install.company(), QStringLiteral("INSERT INTO defaults (grupp, id, userid, data, texter) VALUES (?, ?, ?, ?, ?)"),
                          {grupp, id, userId, dataValue, texter});
    }

    // Counts in the table itself and not in the dataset, so a change that is still pending in
    // cdsDefaults is not counted. The condition is pasted into the statement as it stands, so
    // callers write their own quotes.
    int rows(const QString& where)
    {
        return queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM defaults WHERE ") + where).toInt();
    }

    // Declared before data so that it is destroyed after it; the module is gone before its
    // installation is.
    Installation install;
    std::unique_ptr<TvbnData> data;
    QDateTime now{QDate(2024, 5, 1), QTime(12, 0)};
};

TEST_F(SettingsStore, UserRowOverGroupRowOverTheCallersDefault)
{
    using norvika::data::GetUserDefault;
    using norvika::data::GetUserDefaultInt;
    using norvika::data::GetUserDefaultText;
    // A user id of two blanks marks a company-wide row. These five rows must be in place before
    // the first read below, because the clock stands still in this test and a later row would not
    // be noticed.
    row(QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("  "), QStringLiteral("J"));
    // Differs from the row above in the letter case of the id as well as in the user, so the
    // lookups must ignore case and still keep the two users apart.
    row(QStringLiteral("config"), QStringLiteral("Valuta"), QStringLiteral("ANNA"), QStringLiteral("N"));
    row(QStringLiteral("config"), QStringLiteral("sida"), QStringLiteral("bo "), QStringLiteral("12a"));
    // With no id, this row answers for the whole group: asking for epost/server as BO gives
    // "grupp". Its text of three blanks is used further down.
    row(QStringLiteral("epost"), QString(), QStringLiteral("BO"), QStringLiteral("grupp"), QStringLiteral("   "));
    // DATA is null here while the text column is filled, so the value and the text of one row can
    // be told apart.
    row(QStringLiteral("config"), QStringLiteral("tom"), QStringLiteral("  "), QVariant(), QStringLiteral("text"));

    struct Case {
        const char* what;
        QString user, grupp, id, def, expected;
    };
    // The steps are the user's own row, then the user's group row, then the caller's default. BO
    // has no valuta row and therefore gets "x", although the company row holds J; the company row
    // is reached by asking with an empty user.
    const Case cases[] = {
        {"company row", QString(), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("N"), QStringLiteral("J")},
        {"a user's row is not the company's", QString(), QStringLiteral("CONFIG"), QStringLiteral("VALUTA"), QStringLiteral("x"), QStringLiteral("J")},
        {"user row in other letter case", QStringLiteral("anna"), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("x"), QStringLiteral("N")},
        {"no personal row: no company step", QStringLiteral("BO"), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("x"), QStringLiteral("x")},
        {"stored user id with a trailing blank", QStringLiteral("BO"), QStringLiteral("config"), QStringLiteral("sida"), QStringLiteral("x"), QStringLiteral("12a")},
        {"group row answers every id", QStringLiteral("BO"), QStringLiteral("epost"), QStringLiteral("server"), QStringLiteral("x"), QStringLiteral("grupp")},
        {"blank DATA is a value", QString(), QStringLiteral("config"), QStringLiteral("tom"), QStringLiteral("x"), QString()},
        {"no row", QString(), QStringLiteral("config"), QStringLiteral("saknas"), QStringLiteral("N"), QStringLiteral("N")},
        {"quotes are only text", QString(), QStringLiteral("config' OR '1'='1"), QStringLiteral("valuta"), QStringLiteral("d"), QStringLiteral("d")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetUserDefault(c.user, c.grupp, c.id, c.def), c.expected);
    }
    // The same row gives the text "12a" in the table above, so the default 7 comes from the failed
    // conversion and not from a row that was not found. Leading digits are not enough.
    EXPECT_EQ(GetUserDefaultInt(QStringLiteral("BO"), QStringLiteral("config"), QStringLiteral("sida"), 7), 7) << "12a is no number";
    // The text column has another rule than DATA: a text of blanks counts as not set and gives the
    // default, while an empty DATA is returned as an empty value.
    EXPECT_EQ(GetUserDefaultText(QStringLiteral("BO"), QStringLiteral("epost"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"))
        << "blanks only";
    EXPECT_EQ(GetUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("tom"), QStringLiteral("d")), QStringLiteral("text"));

    // The session's view of the settings for the Funkp procedures.
    EXPECT_EQ(norvika::data::SessionAccess().GetCompanyDefaultText(QStringLiteral("config"), QStringLiteral("tom"), QString()),
              QStringLiteral("text"));
    // The stored J is still in the table, so the N below can come only from the caller's default.
    TvbnData::SetProgramDataModule(nullptr);
    EXPECT_EQ(GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("N")), QStringLiteral("N"))
        << "without a data module every setting is its default";
}

TEST_F(SettingsStore, OtherClientsRowsAreSeenAfterSixtySeconds)
{
    using norvika::data::GetUserDefault;
    // This first read finds nothing and starts the 60 seconds at 12:00:00. The row inserted next
    // is newer than what the dataset holds.
    EXPECT_EQ(GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("N")), QStringLiteral("N"));
    row(QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("  "), QStringLiteral("J"));
    // Exactly 60 seconds is still within the limit, so the old answer N stands; the table is read
    // again at 61.
    now = now.addSecs(60);
    EXPECT_EQ(GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("N")), QStringLiteral("N"));
    now = now.addSecs(1);
    EXPECT_EQ(GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("N")), QStringLiteral("J"));

    // TvbDefault keeps a stamp of its own.
    TvbDefault settings;
    // Works on the module's dataset but has not read through it yet, so its first lookup sets a
    // stamp of its own, as Senast() shows.
    settings.SetClientDataSet(&data->cdsDefaults);
    settings.Clock = [this] { return now; };
    EXPECT_EQ(settings.GetDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("N")), QStringLiteral("J"));
    EXPECT_EQ(settings.Senast(), now);
    datatest::execSql(install.company(), QStringLiteral("UPDATE defaults SET data = 'N' WHERE grupp = 'config'"));
    // 30 seconds after its stamp the object still answers J from the dataset, although the table
    // already says N. The further 31 seconds make 61 and bring the re-read.
    now = now.addSecs(30);
    EXPECT_EQ(settings.GetDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QString()), QStringLiteral("J"));
    now = now.addSecs(31);
    EXPECT_EQ(settings.GetDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QString()), QStringLiteral("N"));
}

TEST_F(SettingsStore, SavingFindsItsRowAgain)
{
    using norvika::data::SaveUserDefault;
    using norvika::data::SaveUserDefaultText;
    // An empty user and a user of two blanks mean the same company-wide row, so the second save
    // changes J to N and does not add a row.
    SaveUserDefault(QString(), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("J"));
    SaveUserDefault(QStringLiteral("  "), QStringLiteral("config"), QStringLiteral("valuta"), QStringLiteral("N"));
    // An empty id must be found again as well. If the search failed, the second save would try to
    // add another row for the same key instead of changing g1 to g2.
    SaveUserDefault(kAdmin, QStringLiteral("urval"), QString(), QStringLiteral("g1"));
    SaveUserDefault(kAdmin, QStringLiteral("urval"), QString(), QStringLiteral("g2"));
    // Saving the text goes to the row that already holds g2 and must leave that value alone, which
    // the combined condition below checks.
    SaveUserDefaultText(kAdmin, QStringLiteral("urval"), QString(), QStringLiteral("lång text"));
    data->Commit();
    EXPECT_EQ(rows(QStringLiteral("grupp = 'config' AND userid = '  ' AND data = 'N'")), 1) << "company-wide rows keep two blanks";
    // Counted without the value in the condition, so a leftover row with the old J would show up
    // as 2.
    EXPECT_EQ(rows(QStringLiteral("grupp = 'config'")), 1);
    EXPECT_EQ(rows(QStringLiteral("grupp = 'urval' AND id = '' AND data = 'g2' AND texter = 'lång text'")), 1);
    EXPECT_EQ(rows(QStringLiteral("grupp = 'urval'")), 1);

    // Bytes with the value; the text column only when the row is made.
    TvbDefault settings;
    settings.SetClientDataSet(&data->cdsDefaults);
    settings.Clock = [this] { return now; };
    QByteArray bytes;
    // The length 6 is given because the bytes begin with a zero; without it QByteArray would stop
    // there and the test would save nothing. The bytes are three binary ones and the letters xml.
    settings.SaveDefaultBinary(QStringLiteral("ANNA"), QStringLiteral("pivot"), QStringLiteral("ark1"), QStringLiteral("v1"),
                               QStringLiteral("Ark ett"), QByteArray("\x00\x01\xffxml", 6));
    // Asks as anna for a row saved as ANNA, so the user is matched without regard to case here
    // too.
    EXPECT_EQ(settings.GetDefaultBinary(QStringLiteral("anna"), QStringLiteral("pivot"), QStringLiteral("ark1"), QString(), bytes),
              QStringLiteral("v1"));
    EXPECT_EQ(bytes, QByteArray("\x00\x01\xffxml", 6));
    // The row exists now, so value and bytes are replaced while "Ny text" is dropped.
    settings.SaveDefaultBinary(QStringLiteral("ANNA"), QStringLiteral("pivot"), QStringLiteral("ark1"), QStringLiteral("v2"),
                               QStringLiteral("Ny text"), QByteArray("b"));
    EXPECT_EQ(settings.GetDefaultText(QStringLiteral("ANNA"), QStringLiteral("pivot"), QStringLiteral("ark1"), QString()),
              QStringLiteral("Ark ett")) << "the text goes in only when the row is made";
    EXPECT_TRUE(settings.FindDefault(QStringLiteral("ANNA"), QStringLiteral("pivot"), QStringLiteral("ark1")));
    settings.DeleteDefault(QStringLiteral("ANNA"), QStringLiteral("pivot"), QStringLiteral("ark1"));
    EXPECT_FALSE(settings.FindDefault(QStringLiteral("ANNA"), QStringLiteral("pivot"), QStringLiteral("ark1")));
    // bytes still holds the six bytes read earlier. When no row is found the function must empty
    // it, or the caller would take old content for the answer to this call.
    EXPECT_EQ(settings.GetDefaultBinary(QStringLiteral("ANNA"), QStringLiteral("pivot"), QStringLiteral("ark1"), QStringLiteral("d"), bytes),
              QStringLiteral("d"));
    EXPECT_TRUE(bytes.isEmpty());
    data->Commit();
    EXPECT_EQ(rows(QStringLiteral("grupp = 'pivot'")), 0);
}

TEST_F(SettingsStore, EachSaveIsCommittedOnItsOwn)
{
    // Shares cdsDefaults with the module, so the cases below mix both ways of saving on one
    // dataset.
    TvbDefault settings;
    settings.SetClientDataSet(&data->cdsDefaults);
    settings.Clock = [this] { return now; };
    struct Case {
        const char* what;
        std::function<void()> save;
        QString where;
    };
    // Each case uses a group of its own, a to e, so a row left by one save cannot make the check
    // of another pass.
    const Case cases[] = {
        {"SaveUserDefault", [] { norvika::data::SaveUserDefault(kAdmin, QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("v")); },
         QStringLiteral("grupp = 'a' AND data = 'v'")},
        {"SaveUserDefaultText", [] { norvika::data::SaveUserDefaultText(QString(), QStringLiteral("b"), QString(), QStringLiteral("t")); },
         QStringLiteral("grupp = 'b' AND texter = 't'")},
        {"SaveDefault", [&] { settings.SaveDefault(kAdmin, QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("v")); },
         QStringLiteral("grupp = 'c' AND data = 'v'")},
        {"SaveDefaultText", [&] { settings.SaveDefaultText(kAdmin, QStringLiteral("d"), QStringLiteral("1"), QStringLiteral("t")); },
         QStringLiteral("grupp = 'd' AND texter = 't'")},
        {"SaveDefaultBinary",
         [&] { settings.SaveDefaultBinary(kAdmin, QStringLiteral("e"), QStringLiteral("1"), QStringLiteral("v"), QString(), QByteArray("b")); },
         QStringLiteral("grupp = 'e' AND data = 'v'")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.save();
        // No Commit() has been called at this point; the row must be in the table as soon as the
        // save returns.
        EXPECT_EQ(rows(c.where), 1) << "committed at once, seen by every other connection";
    }
    // Deleting follows the same rule as saving and needs no commit afterwards.
    settings.DeleteDefault(kAdmin, QStringLiteral("c"), QStringLiteral("1"));
    EXPECT_EQ(rows(QStringLiteral("grupp = 'c'")), 0);

    // The data module ends without a commit of its own; a new one reads what was saved.
    TvbnData::SetProgramDataModule(nullptr);
    // The pointer was cleared first because the free functions would otherwise go to a destroyed
    // module. The new module is not registered, which is why the reads below call it directly.
    data.reset();
    data = dataModule(install);
    ASSERT_TRUE(data->LoginNAS(QString()));
    EXPECT_EQ(data->GetUserDefault(kAdmin, QStringLiteral("a"), QStringLiteral("1"), QString()), QStringLiteral("v"));
    EXPECT_EQ(data->GetUserDefaultText(QString(), QStringLiteral("b"), QString(), QString()), QStringLiteral("t"));
}

TEST_F(SettingsStore, AfterASaveTheSessionStillSeesOtherUsersCommits)
{
    // The save comes first on purpose: if it left the session in a transaction with an old view of
    // the table, the row inserted next would stay hidden even after a re-read.
    norvika::data::SaveUserDefault(kAdmin, QStringLiteral("config"), QStringLiteral("egen"), QStringLiteral("1"));
    row(QStringLiteral("config"), QStringLiteral("annans"), QStringLiteral("  "), QStringLiteral("2"));
    // 61 seconds makes the dataset too old, so the next lookup goes to the table and must return
    // "2" instead of the default.
    now = now.addSecs(61);
    EXPECT_EQ(data->GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("annans"), QStringLiteral("-")), QStringLiteral("2"));
}

TEST_F(SettingsStore, ARefusedSaveRaisesWithTheEnginesMessageAndLeavesNothingPending)
{
    TvbDefault settings;
    settings.SetClientDataSet(&data->cdsDefaults);
    settings.Clock = [this] { return now; };
    // This read and the next set both stamps, the object's and the module's. The saves below
    // therefore trust a dataset without the setting and try to insert it.
    EXPECT_EQ(settings.GetDefault(kAdmin, QStringLiteral("config"), QStringLiteral("x"), QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(data->GetUserDefault(kAdmin, QStringLiteral("config"), QStringLiteral("x"), QStringLiteral("-")), QStringLiteral("-"));
    // Another user saves the same setting first; this session has not re-read yet.
    row(QStringLiteral("config"), QStringLiteral("x"), kAdmin, QStringLiteral("annan"));
    // The insert meets the other user's row and breaks the primary key. The message must carry
    // both the program's own sentence and the engine's reason.
    const QString text = expectFailure([&] { data->SaveUserDefault(kAdmin, QStringLiteral("config"), QStringLiteral("x"), QStringLiteral("min")); },
                                       QStringLiteral("Inställningen kunde inte sparas."));
    EXPECT_TRUE(text.contains(QStringLiteral("PRIMARY"), Qt::CaseInsensitive)) << text.toStdString();
    // Both saves of the TvbDefault object must fail in the same way. They also show that the first
    // refusal has not put the row into the dataset as if it were saved.
    for (const auto& save : std::initializer_list<std::function<void()>>{
             [&] { settings.SaveDefault(kAdmin, QStringLiteral("config"), QStringLiteral("x"), QStringLiteral("min")); },
             [&] { settings.SaveDefaultBinary(kAdmin, QStringLiteral("config"), QStringLiteral("x"), QStringLiteral("min"), QString(), {}); }})
        expectFailure(save, QStringLiteral("Inställningen kunde inte sparas."));
    // A refused insert has to be taken back out of the dataset's changes; left there, it would be
    // sent again with the next save of some other setting and make that fail too.
    EXPECT_EQ(data->cdsDefaults.ChangeCount(), 0) << "the refused row is not written by a later save";

    // The session goes on: after the re-read the save finds the other user's row and changes it.
    now = now.addSecs(61);
    data->SaveUserDefault(kAdmin, QStringLiteral("config"), QStringLiteral("x"), QStringLiteral("min"));
    EXPECT_EQ(rows(QStringLiteral("id = 'x' AND data = 'min'")), 1);
}

TEST(SettingsStoreWithoutData, NoDatasetOrNoDatabase)
{
    TvbDefault settings;
    try {
        // No dataset has been set, which is an error by the caller and raises; the line after it
        // is reached only if nothing was thrown.
        settings.GetDefault(QString(), QStringLiteral("config"), QStringLiteral("x"), QString());
        ADD_FAILURE();
    } catch (const shared::EmyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ClienDataSet inte angivet i vbDefault"));
    }
    db::ClientDataSet unbound;
    unbound.SetProviderName(QStringLiteral("dspDefaults"));
    settings.SetClientDataSet(&unbound);
    // With this set, the object leaves the dataset closed: reads give the default, searches find
    // nothing and a save does nothing without raising an error.
    settings.SetDoNotOpenDatabase(true);
    EXPECT_EQ(settings.GetDefault(QString(), QStringLiteral("config"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_FALSE(settings.FindDefault(QString(), QStringLiteral("config"), QStringLiteral("x")));
    settings.SaveDefault(QString(), QStringLiteral("config"), QStringLiteral("x"), QStringLiteral("v"));
    EXPECT_FALSE(unbound.Active()) << "never touched";

    // A data module that is not logged in answers every setting with its default.
    TvbnData data;
    // Neither login nor registration has taken place, and the lookup must still return normally
    // instead of failing on a closed database.
    EXPECT_EQ(data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(data.GetUserDefaultInt(QStringLiteral("config"), QStringLiteral("x"), 5), 5);
}

} // namespace
