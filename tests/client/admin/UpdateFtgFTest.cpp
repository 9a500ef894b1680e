// The update of every company database on two real embedded databases: the survey of versions,
// an update that succeeds, one whose script fails and keeps the version it reached, the retry.

#include "UpdateFtgF.h"

#include "Msgdlg.h"
#include "ScreenShots.h"
#include "TestEnvironment.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using norvika::admin::TUpdateFtgForm;
using norvika::data::TCompanyRow;

namespace {

// LogFileName keeps what stands before the first dot, not the last: ab.cd.fdb becomes ab.log.
// Database names that agree up to their first dot therefore get the same log name. A name without
// a dot is used whole.
TEST(UpdateFtgNames, LogFilesAndImages)
{
    EXPECT_EQ(TUpdateFtgForm::LogFileName(QStringLiteral("Norvika1.fdb")), QStringLiteral("Norvika1.log"));
    EXPECT_EQ(TUpdateFtgForm::LogFileName(QStringLiteral("ab.cd.fdb")), QStringLiteral("ab.log"));
    EXPECT_EQ(TUpdateFtgForm::LogFileName(QStringLiteral("utanpunkt")), QStringLiteral("utanpunkt.log"));
    TUpdateFtgForm::Company c;
    c.DbVersion = 2;
    // Version 2 against the target 3 gives -1, and version 3 gives 8. The last case keeps version
    // 3 but sets isFel, and the answer turns to 3: a failure goes before the version.
    EXPECT_EQ(TUpdateFtgForm::ImageIndex(c, 3), -1);
    c.DbVersion = 3;
    EXPECT_EQ(TUpdateFtgForm::ImageIndex(c, 3), 8);
    c.isFel = true;
    EXPECT_EQ(TUpdateFtgForm::ImageIndex(c, 3), 3);
}

// Builds the update file as a dataset packet in XML, with one row per script. VERSION is the
// number the database is to reach once the script has run, and the scripts bring their own ^
// terminator.
QByteArray updateFile(const QList<std::pair<int, QString>>& scripts)
{
    QByteArray xml = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                     "<FIELD attrname=\"VERSION\" fieldtype=\"i4\"/><FIELD attrname=\"SCRIPT\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
                     "<FIELD attrname=\"FELLOG\" fieldtype=\"string\" WIDTH=\"1\"/></FIELDS><PARAMS/></METADATA><ROWDATA>";
    // The script becomes an attribute value, so it is escaped first: a quote, an ampersand or a
    // less-than sign in the SQL would otherwise end the attribute or break the XML.
    for (const auto& [version, script] : scripts)
        xml += "<ROW VERSION=\"" + QByteArray::number(version) + "\" SCRIPT=\"" + script.toHtmlEscaped().toUtf8() + "\" FELLOG=\"N\"/>";
    xml += "</ROWDATA></DATAPACKET>";
    return xml;
}

class UpdateFtg : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ensureFirebird();
        folder = std::make_unique<QTemporaryDir>(testenv::dataDir() + QStringLiteral("/uppdatera-XXXXXX"));
        const QString script = folder->filePath(QStringLiteral("skapa.sql"));
        // The single row puts both databases at version 1, so the scripts for 2 and 3 both remain
        // to be run.
        testenv::writeFile(script, "CREATE TABLE fast (dbversion INTEGER NOT NULL);\nINSERT INTO fast VALUES (1);\n");
        for (const QString& name : {QStringLiteral("alfa.fdb"), QStringLiteral("beta.fdb")})
            fb::createDatabase(target(name), {}, script);
        // Beta holds a table the third script makes: that script fails there.
        fb::executeScript(target(QStringLiteral("beta.fdb")), {}, QStringLiteral("CREATE TABLE t3 (n INTEGER);"));
        root = std::make_unique<QTemporaryDir>();
        testenv::writeFile(QDir(root->path()).filePath(QStringLiteral("update.xml")),
                           updateFile({{2, QStringLiteral("CREATE TABLE t2 (n INTEGER)^")}, {3, QStringLiteral("CREATE TABLE t3 (n INTEGER)^")}}));
        data.MainForm.RootPath = root->path();
        // QTemporaryDir gives its path without a closing slash, so one is added to make Databas a
        // prefix for the file names in the company rows.
        data.UserInformation.Databas = folder->path() + QLatin1Char('/');
        data.UserInformation.SysDba = QStringLiteral("masterkey");
    }
    fb::Target target(const QString& name) const
    {
        fb::Target t;
        t.path = folder->filePath(name);
        return t;
    }
    // Reads the version straight from the file over a connection of its own, so the tests compare
    // what the database holds with what the form says. A failed query or an empty table gives -1.
    int version(const QString& name)
    {
        const QString connection = QStringLiteral("version-") + name;
        int result = -1;
        {
            QSqlDatabase db = fb::openConnection(target(name), {}, connection);
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT dbversion FROM fast")) && query.next())
                result = query.value(0).toInt();
        }
        // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed. The inner
        // block ends their lives first, and the value is carried out in result.
        QSqlDatabase::removeDatabase(connection);
        return result;
    }

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QTemporaryDir> root;
    norvika::data::TvbnData data;
    // Beta is given before Alfa on purpose of the order check: the form sorts by name, so index 0
    // is Alfa and index 1 is Beta in the tests below.
    const QList<TCompanyRow> companies{TCompanyRow{QStringLiteral("Beta AB"), QStringLiteral("beta.fdb"), {}, QStringLiteral("{B}"), 0},
                                       TCompanyRow{QStringLiteral("Alfa AB"), QStringLiteral("alfa.fdb"), {}, QStringLiteral("{A}"), 0}};
};

TEST_F(UpdateFtg, AFailedScriptKeepsTheVersionReachedAndTheNextRunRetries)
{
    TUpdateFtgForm form(data, companies);
    ASSERT_EQ(form.cdsCompanies.size(), 2);
    EXPECT_EQ(form.cdsCompanies[0].Name, QStringLiteral("Alfa AB")) << "sorted by name";
    form.Survey();
    // The target is the version of the last script in the update file, here 3 out of 2 and 3.
    EXPECT_EQ(form.ANewVerNr, 3);
    EXPECT_EQ(form.cdsCompanies[0].DbVersion, 1);
    EXPECT_TRUE(form.cdsCompanies[0].Selected && form.cdsCompanies[1].Selected) << "both behind";

    // Alfa goes from 1 through 2 to 3. Beta reaches 2, then fails because its t3 already exists.
    // The failed script is reported in the company's row and log, and the call returns without an
    // exception.
    form.UpdateSelected();
    EXPECT_EQ(version(QStringLiteral("alfa.fdb")), 3);
    EXPECT_EQ(version(QStringLiteral("beta.fdb")), 2) << "never stamped past the failed script";
    EXPECT_FALSE(form.cdsCompanies[0].isFel);
    EXPECT_TRUE(form.cdsCompanies[1].isFel);
    // This 3 is the picture for a failure, not the version: Beta stands at 2.
    EXPECT_EQ(TUpdateFtgForm::ImageIndex(form.cdsCompanies[1], form.ANewVerNr), 3);
    EXPECT_FALSE(form.cdsCompanies[0].Selected);
    EXPECT_TRUE(form.cdsCompanies[1].Selected) << "only what is still behind is selected again";
    QFile log(form.ATempPath + QStringLiteral("beta.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("FEL"));
    form.gCompanies->setCurrentCell(1, 0);
    shots::shoot(form, QStringLiteral("uppdatera-foretag"), [](QSize) { return QSize(720, 420); });

    // The cause mended, the next run retries from where the database stands.
    fb::executeScript(target(QStringLiteral("beta.fdb")), {}, QStringLiteral("DROP TABLE t3;"));
    // No new survey is needed, since the last run left just Beta selected. It must start at script
    // 3: running script 2 again would fail, as t2 was made in the first run.
    form.UpdateSelected();
    EXPECT_EQ(version(QStringLiteral("beta.fdb")), 3);
    EXPECT_FALSE(form.cdsCompanies[1].isFel);
    QFile::remove(form.ATempPath + QStringLiteral("alfa.log"));
    QFile::remove(form.ATempPath + QStringLiteral("beta.log"));
}

TEST_F(UpdateFtg, ABrokenUpdateFileOrAMissingDatabaseStopsWithAMessage)
{
    // The tag is never closed, so the file can't be parsed. The form can still be made; it is the
    // survey that reads the file and throws, and Alfa stays at version 1.
    testenv::writeFile(QDir(root->path()).filePath(QStringLiteral("update.xml")), "<DATAPACKET><trasig");
    TUpdateFtgForm form(data, companies);
    EXPECT_THROW(form.Survey(), shared::EmyException);
    EXPECT_EQ(version(QStringLiteral("alfa.fdb")), 1);

    testenv::writeFile(QDir(root->path()).filePath(QStringLiteral("update.xml")),
                       updateFile({{2, QStringLiteral("CREATE TABLE t2 (n INTEGER)^")}}));
    QList<TCompanyRow> withMissing = companies;
    // No database is made under this name. The company name sorts before the other two, which puts
    // the row at index 0 in both the list and the grid.
    withMissing.prepend(TCompanyRow{QStringLiteral("Aaa AB"), QStringLiteral("saknas.fdb"), {}, QStringLiteral("{C}"), 0});
    TUpdateFtgForm second(data, withMissing);
    // Unlike a broken update file, a missing database doesn't stop the survey: its row gets
    // version -1.
    second.Survey();
    EXPECT_EQ(second.cdsCompanies[0].DbVersion, -1);
    // The row and its check box are set together so that the list and the grid agree on the
    // selection.
    second.cdsCompanies[0].Selected = true;
    second.gCompanies->item(0, 0)->setCheckState(Qt::Checked);
    // A database that can't be opened ends the run with an exception, where a failed script does
    // not. The row is marked as failed before the exception leaves.
    EXPECT_THROW(second.UpdateSelected(), shared::EmyException);
    EXPECT_TRUE(second.cdsCompanies[0].isFel);
}

} // namespace
