// The backup page on the seeded test company: copies of the company and system databases
// through the engine's service manager, a failed copy that leaves the older one alone and does
// not count, restore into a new file, and the refusals.

#include "PropBackupFrame.h"

#include "AnsweringBoxes.h"
#include "Msgdlg.h"
#include "ScreenShots.h"
#include "TestCompany.h"
#include "vbFunc.h"
#include "vbnLicenserM.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using norvika::admin::BackupFileName;
using norvika::admin::RestoreTarget;
using norvika::admin::TFramePropBackup;
using norvika::admin::ToolVersionMatches;

namespace {

// Pins three helpers that take text and give text or a yes or no, so no database is needed: a
// backup's file name from a database's, the restored file's path from a backup's, and whether a
// client and a server version fit together.
TEST(BackupNames, FilesAndVersions)
{
    EXPECT_EQ(BackupFileName(QStringLiteral("Norvika1.fdb")), QStringLiteral("Norvika1.fbk"));
    // The match ignores case and replaces the first hit: ab.FDB.fdb becomes ab.fbk.fdb, not
    // ab.FDB.fbk.
    EXPECT_EQ(BackupFileName(QStringLiteral("ab.FDB.fdb")), QStringLiteral("ab.fbk.fdb")) << "the first one only";
    EXPECT_EQ(BackupFileName(QStringLiteral("licenser.fdb")), QStringLiteral("licenser.fbk"));
    EXPECT_EQ(RestoreTarget(QStringLiteral("/srv/data"), QStringLiteral("/tmp/Norvika1.fbk")), QStringLiteral("/srv/data/Norvika1.fdb"));
    // The name is cut at its first dot, so a.b.fbk gives a.fdb, and a delimiter the folder already
    // has is not doubled.
    EXPECT_EQ(RestoreTarget(QStringLiteral("/srv/data/"), QStringLiteral("/tmp/a.b.fbk")), QStringLiteral("/srv/data/a.fdb"));

    // A server text may carry a prefix before the number, as LI-V3.0.11 does. An empty one counts
    // as a match, while 2.5 against 3.0.11 does not.
    const struct {
        const char* client;
        const char* server;
        bool match;
    } versions[] = {
        {"3.0", "3.0.11.33637 Firebird 3.0", true}, {"3.0", "LI-V3.0.11.33637 Firebird 3.0", true},
        {"2.5", "3.0.11.33637", false},              {"3.0", "", true},
        {"4.0", "3.0.1", false},
    };
    for (const auto& v : versions)
        EXPECT_EQ(ToolVersionMatches(QString::fromUtf8(v.client), QString::fromUtf8(v.server)), v.match) << v.client << " / " << v.server;
}

using Boxes = testenv::AnsweringBoxes;

// Adds a licenser and a page to the company session of the base class. The page holds the licenser
// as a plain pointer and the licenser is built on the session, which sets the order: licenser,
// page, pointer, then Initiera in SetUp, and page before licenser in TearDown.
class BackupPage : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        data->UserInformation.SysDba = servertest::kSysDbaPassword;
        licenser = std::make_unique<norvika::data::TvbnLicenser>(*data);
        licenser->MainForm.RootPath = root.path();
        page = std::make_unique<TFramePropBackup>(nullptr, data);
        page->Licenser = licenser.get();
        page->Initiera();
    }
    void TearDown() override
    {
        // Dropped here and not left to the destructor, which runs after TearDown: by then
        // CompanyTest::TearDown would have finished with the session they use.
        page.reset();
        licenser.reset();
        CompanyTest::TearDown();
    }
    QString companyFile() const { return data->UserInformation.DatabaseName.trimmed(); }

    QTemporaryDir root;
    QTemporaryDir folder{testenv::dataDir() + QStringLiteral("/kopior-XXXXXX")};
    std::unique_ptr<norvika::data::TvbnLicenser> licenser;
    std::unique_ptr<TFramePropBackup> page;
};

TEST_F(BackupPage, CopiesEveryDatabaseAndRestoresOneIntoANewFile)
{
    // Neither ny nor mapp exists, so the run has to ask before it makes them.
    const QString target = folder.filePath(QStringLiteral("ny/mapp"));   // typed without a delimiter
    page->ePath->setText(target);
    page->cbAlla->setChecked(true);
    EXPECT_TRUE(page->cbSystem->isChecked()) << "all databases include the system database";
    QStringList copied;
    {
        // A Boxes object per block answers and records the questions of that run alone.
        Boxes yes;
        copied = page->Kopiera();
        EXPECT_EQ(yes.texts, (QStringList{QStringLiteral("Skapa katalogen!?"), QStringLiteral("Säkerhetskopieringen avslutad")}));
    }
    EXPECT_EQ(copied, (QStringList{companyFile(), QStringLiteral("licenser.fdb")}));
    EXPECT_EQ(page->ePath->text(), target + QLatin1Char('/'));
    const QString companyBackup = target + QLatin1Char('/') + BackupFileName(companyFile());
    EXPECT_TRUE(QFileInfo(companyBackup).size() > 0);
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/licenser.fbk")).size() > 0);
    // No working file may be left beside the finished copies.
    EXPECT_TRUE(QDir(target).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());

    // A company whose database is gone: its older copy stays as it was and does not count.
    licenser->AddCompany(norvika::data::TCompanyRow{QStringLiteral("Borta AB"), QStringLiteral("borta.fdb"), {},
                                                     QStringLiteral("{B0B0B0B0-0000-0000-0000-000000000001}"), 0});
    testenv::writeFile(target + QStringLiteral("/borta.fbk"), "äldre kopia");
    {
        Boxes yes;
        copied = page->Kopiera();
        // Guards the indexing below. The run goes on after the failure: the two good databases are
        // still returned, borta.fdb is not.
        ASSERT_EQ(yes.texts.size(), 3) << yes.texts.join(QLatin1Char('/')).toStdString();
        EXPECT_TRUE(yes.texts[0].startsWith(QStringLiteral("Finns backupfiler i katalogen")));
        EXPECT_TRUE(yes.texts[1].startsWith(QStringLiteral("Kopieringen misslyckades!\r\nKund inte kopiera "))) << yes.texts[1].toStdString();
    }
    // Removed before the assertions that follow can end the test, so the row does not stay in the
    // registry.
    datatest::execSql(s_install->system(), QStringLiteral("DELETE FROM companies WHERE guid = '{B0B0B0B0-0000-0000-0000-000000000001}'"));
    EXPECT_EQ(copied, (QStringList{companyFile(), QStringLiteral("licenser.fdb")}));
    QFile older(target + QStringLiteral("/borta.fbk"));
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("äldre kopia"));

    // Restore into a new file; never over an existing one.
    page->eRestore->setText(companyBackup);
    shots::shoot(*page, QStringLiteral("installningar-sakerhetskopiering"), [](QSize) { return QSize(760, 360); });
    const QString restoreFolder = folder.filePath(QStringLiteral("åter"));
    ASSERT_TRUE(QDir().mkpath(restoreFolder));
    {
        Boxes yes;
        ASSERT_TRUE(page->Aterstall(restoreFolder));
        EXPECT_TRUE(yes.texts.last().startsWith(QStringLiteral("Säkerhetskopian återställd till ")));
    }
    fb::Target restored;
    // The page was given just the folder; the file name comes from the backup in eRestore by the
    // same rule, used here to find the result.
    restored.path = RestoreTarget(restoreFolder, companyBackup);
    EXPECT_EQ(datatest::queryValue(restored, QStringLiteral("SELECT COUNT(*) FROM users")).toInt(),
              count(QStringLiteral("SELECT COUNT(*) FROM users")));
    EXPECT_EQ(datatest::queryValue(restored, QStringLiteral("SELECT namn FROM leverantorer WHERE levnr = 'L400'")).toString(),
              value(QStringLiteral("SELECT namn FROM leverantorer WHERE levnr = 'L400'")).toString());
    {
        Boxes none;
        // The first restore has already made this target, and an existing file is refused by
        // exception.
        EXPECT_THROW(page->Aterstall(restoreFolder), shared::EmyException);
        EXPECT_TRUE(none.texts.isEmpty()) << "refused before anything is asked";
    }
}

TEST_F(BackupPage, AFolderThatCannotBeMadeEndsTheRun)
{
    // A plain file stands where the folder's parent should be, so creation fails although the
    // question is answered yes.
    testenv::writeFile(folder.filePath(QStringLiteral("fil")), "x");
    page->ePath->setText(folder.filePath(QStringLiteral("fil/under")));
    Boxes yes;
    EXPECT_TRUE(page->Kopiera().isEmpty());
    EXPECT_EQ(yes.texts, (QStringList{QStringLiteral("Skapa katalogen!?"), QStringLiteral("Kan inte skapa katalogen!")}));

    // Made while yes is still alive; this later one answers the next question, so the run ends
    // without the folder.
    Boxes no(shared::mbNo);
    page->ePath->setText(folder.filePath(QStringLiteral("nej")));
    EXPECT_TRUE(page->Kopiera().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("nej"))));
}

} // namespace
