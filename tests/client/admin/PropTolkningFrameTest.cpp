// The page "Tolkning/EDI": its settings with their scopes and defaults, the before-post rules,
// the folder checks, the FTP test against a real FTP server on loopback, the older plain form of
// the stored FTP password, and the accounting program's ftg.ini changed in one key only.

#include "PropTolkningFrame.h"

#include "FtpKonto.h"
#include "IniEditor.h"
#include "LocalFtpServer.h"
#include "Msgdlg.h"
#include "ScreenShots.h"
#include "TestCompany.h"
#include "Twofish.h"
#include "vbFunc.h"
#include "AnsweringBoxes.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::admin;
using companytest::CompanyTest;

namespace {

// Fixture that keeps one page open on a company folder of its own. Tests change the page, save it,
// and then read the table and ftg.ini directly, or call reopen() to see what a new visit loads.
class PropTolkning : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // The temporary folder becomes the accounting company's folder, so the ftg.ini that the
        // page writes is the one ftgIni() reads. The path is given with its closing slash.
        erp->CompanyPath = company.path() + QLatin1Char('/');
        reopen();
    }
    void TearDown() override
    {
        // The page was built on the base fixture's data and so has to go before the base is taken
        // down.
        page.reset();
        CompanyTest::TearDown();
    }
    void reopen()
    {
        page = std::make_unique<TFramePropTolkning>(nullptr, data);
        // Collects the page's information texts in a list, so a successful FTP test can be checked
        // by its message.
        page->Inform = [this](const QString& text) { informed << text; };
        page->Initiera();
        // Cleared between Initiera and Ladda, so the load does not meet the refresh time of an
        // earlier page. Without this, rows a test has just written to the table might not be seen.
        data->UserInformation.Refresh.Default = QDateTime();
        page->Ladda();
    }
    static QVariant stored(const QString& grupp, const QString& id, const QString& user = QString(), const char* column = "data")
    {
        // Company-wide rows carry two blanks as userid, not an empty text. A call without a user
        // therefore looks for exactly those rows; a missing row gives a null value.
        return value(QStringLiteral("SELECT %1 FROM defaults WHERE grupp = ? AND id = ? AND userid = ?").arg(QLatin1String(column)),
                     {grupp, id, user.isEmpty() ? QStringLiteral("  ") : user});
    }
    QVariant field(const char* name) { return page->cdsData.FieldByName(QString::fromLatin1(name)).AsVariant(); }
    QByteArray ftgIni()
    {
        QFile f(company.filePath(QStringLiteral("ftg.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir company;
    std::unique_ptr<TFramePropTolkning> page;
    QStringList informed;
};

TEST_F(PropTolkning, SettingsAreReadWithTheirDefaultsAndWrittenInTheirScope)
{
    EXPECT_EQ(field("distrdirekt").toString(), QStringLiteral("N"));
    EXPECT_EQ(field("autoAttest").toString(), QStringLiteral("N"));
    EXPECT_TRUE(field("importmoms").toBool());
    EXPECT_EQ(field("autoinvoice").toString(), QStringLiteral("N"));
    EXPECT_EQ(field("autoinvoiceDokNr").toInt(), 0);
    EXPECT_FALSE(page->gbAutoinvoice->isHidden()) << "Visma Administration";

    QTemporaryDir folder;
    // The two texts are tidied differently: BGCID loses all its blanks, " 123 456 78 " becoming
    // 12345678, while the host only loses those at its ends.
    ASSERT_TRUE(page->SetField(QStringLiteral("BGCID"), QStringLiteral(" 123 456 78 ")));
    ASSERT_TRUE(page->SetField(QStringLiteral("ftpHost"), QStringLiteral("  ftp.byra.se:2121 ")));
    ASSERT_TRUE(page->SetField(QStringLiteral("ftpUserName"), QStringLiteral("kund")));
    ASSERT_TRUE(page->SetField(QStringLiteral("ftpPassword"), QStringLiteral("hemligt")));
    ASSERT_TRUE(page->SetField(QStringLiteral("tolkadpath"), folder.path()));
    ASSERT_TRUE(page->SetField(QStringLiteral("distrdirekt"), QStringLiteral("J")));
    ASSERT_TRUE(page->SetField(QStringLiteral("importmoms"), false));
    ASSERT_TRUE(page->SetField(QStringLiteral("autoinvoiceDokNr"), 4711));
    ASSERT_TRUE(page->Spara());
    // The second save runs with nothing changed and with the rows of the first already in the
    // table; it must succeed as well.
    ASSERT_TRUE(page->Spara()) << "saving twice";
    const QString user = data->UserInformation.UserId;
    // Field names on the page and ids in the table differ: BGCID is stored as tolkbgc, importmoms
    // as momsimport and tolkadpath as tolkpath.
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("tolkbgc")).toString(), QStringLiteral("12345678"));
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("ftphost")).toString(), QStringLiteral("ftp.byra.se:2121"));
    // The stored password is in encoded form, so it is decoded before the comparison.
    EXPECT_EQ(shared::DecodeString(stored(QStringLiteral("config"), QStringLiteral("ftppassword")).toString()), QStringLiteral("hemligt"));
    // Folder and distrdirekt are stored under the user's id, the other settings checked here under
    // the company-wide blanks. The folder gets its closing delimiter on the way.
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("tolkpath"), user, "texter").toString(),
              shared::AddPathDelimiter(folder.path()));
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("distrdirekt"), user).toString(), QStringLiteral("J"));
    EXPECT_TRUE(stored(QStringLiteral("config"), QStringLiteral("distrdirekt")).isNull()) << "the user's own";
    // A yes/no value of the page becomes J or N in the table; false is stored as N and read back
    // as false after reopen().
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("momsimport")).toString(), QStringLiteral("N"));
    EXPECT_EQ(stored(QStringLiteral("autoinvoice"), QStringLiteral("doknr")).toString(), QStringLiteral("4711"));
    EXPECT_EQ(stored(QStringLiteral("autoinvoice"), QStringLiteral("aktiv"), QString(), "texter").toString(), QStringLiteral("N"));
    EXPECT_EQ(ftgIni(), QByteArray("[AutoInvoice]\r\nNoInvoiceImport=0\r\n")) << "whatever Aktiverad is";
    reopen();
    EXPECT_EQ(field("BGCID").toString(), QStringLiteral("12345678"));
    EXPECT_EQ(field("ftpPassword").toString(), QStringLiteral("hemligt"));
    EXPECT_FALSE(field("importmoms").toBool());
    shots::shoot(*page, QStringLiteral("installningar-tolkning"), [](QSize) { return QSize(1280, 800); });

    // The folder must exist; the browser's choice likewise.
    testenv::AnsweringBoxes answerer(QList<shared::TMsgDlgBtn>{}, testenv::AnsweringBoxes::Otherwise::Close);
    QStringList& errors = answerer.texts;
    const QString missing = folder.path() + QStringLiteral("/saknas");
    // The same missing folder is refused in two ways: SetField returns false and names the path,
    // SetTolkadPath only says that the choice is wrong. Neither replaces the folder set before.
    EXPECT_FALSE(page->SetField(QStringLiteral("tolkadpath"), missing));
    page->SetTolkadPath(missing);
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Ogiltig sökväg (%1)!").arg(missing), QStringLiteral("Felaktigt val")}));
    EXPECT_EQ(field("tolkadpath").toString(), shared::AddPathDelimiter(folder.path()));
}

TEST_F(PropTolkning, OtherAccountingSystemsNeverShowAutoinvoiceNorTouchFtgIni)
{
    // The type is changed before reopen(), because the new page decides from it whether the
    // autoinvoice group is shown. Saving then skips both ftg.ini and the autoinvoice rows.
    data->ErpType = norvika::data::erptCompact;
    reopen();
    EXPECT_TRUE(page->gbAutoinvoice->isHidden());
    page->SetField(QStringLiteral("BGCID"), QStringLiteral("1"));
    page->Spara();
    EXPECT_FALSE(QFile::exists(company.filePath(QStringLiteral("ftg.ini"))));
    EXPECT_TRUE(stored(QStringLiteral("autoinvoice"), QStringLiteral("doknr")).isNull());
}

TEST_F(PropTolkning, FtgIniChangesInOneKeyOnly)
{
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    // Section and key are found whatever their letter case, and the text up to the equals sign
    // stays: "NOINVOICEIMPORT = 1" becomes "NOINVOICEIMPORT =0". A new key goes after the
    // section's last filled line, before the blank line, with the file's own line ends. A new
    // section goes last, after the missing line end has been added. A key of that name in section
    // X is left alone.
    const QList<Case> cases = {
        {"missing file", "", "[AutoInvoice]\r\nNoInvoiceImport=0\r\n"},
        {"other case, value changed, rest kept",
         "; Företag \xe5\xe4\xf6\r\n[Foretag]\r\nNamn=AB \xc5\xc4\xd6\r\n\r\n[autoinvoice]\r\nNOINVOICEIMPORT = 1\r\nAnnat=x\r\n",
         "; Företag \xe5\xe4\xf6\r\n[Foretag]\r\nNamn=AB \xc5\xc4\xd6\r\n\r\n[autoinvoice]\r\nNOINVOICEIMPORT =0\r\nAnnat=x\r\n"},
        {"key missing in section", "[AutoInvoice]\nAnnat=x\n\n[Nasta]\nA=1\n", "[AutoInvoice]\nAnnat=x\nNoInvoiceImport=0\n\n[Nasta]\nA=1\n"},
        {"section missing, no last line end", "[A]\r\nB=1", "[A]\r\nB=1\r\n[AutoInvoice]\r\nNoInvoiceImport=0\r\n"},
        {"a key of the same name in another section", "[X]\r\nNoInvoiceImport=1\r\n", "[X]\r\nNoInvoiceImport=1\r\n[AutoInvoice]\r\nNoInvoiceImport=0\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetIniKey(c.before, "AutoInvoice", "NoInvoiceImport", "0"), c.after) << c.name;

    // A file that cannot be written: the message, the page stays in edit, the settings stay saved.
    QDir(company.path()).mkpath(QStringLiteral("ftg.ini"));
    QList<bool> edits;
    // Records the edit state the page reports. A false in the list would mean that it left edit
    // although the save failed.
    page->EditEvent = [&](QObject*, bool inEdit) { edits << inEdit; };
    page->SetField(QStringLiteral("BGCID"), QStringLiteral("99"));
    EXPECT_THROW(page->Spara(), shared::EmyException);
    // The settings reach the table before ftg.ini is written, so 99 is stored even though Spara
    // throws.
    EXPECT_EQ(stored(QStringLiteral("config"), QStringLiteral("tolkbgc")).toString(), QStringLiteral("99"));
    EXPECT_FALSE(edits.contains(false));
}

TEST_F(PropTolkning, FtpTestAndTheStoredPassword)
{
    struct HostCase {
        const char* text;
        const char* host;
        int port;
    };
    // The port counts only if it is a usable number: 2121 is taken, while a missing, empty,
    // non-numeric or zero port gives 21, the standard FTP port. The host is cut at the colon in
    // each case.
    for (const HostCase& c : {HostCase{"ftp.se", "ftp.se", 21}, HostCase{"ftp.se:2121", "ftp.se", 2121}, HostCase{"ftp.se:", "ftp.se", 21},
                              HostCase{"ftp.se:abc", "ftp.se", 21}, HostCase{"ftp.se:0", "ftp.se", 21}}) {
        QString host;
        int port = 0;
        // Host and port come back through the two reference arguments, so both are declared anew
        // for each case.
        norvika::data::SplitFtpHost(QString::fromLatin1(c.text), host, port);
        EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    // The test button says what it does, with or without an icon theme on the desktop.
    auto* bTesta = page->findChild<QToolButton*>(QStringLiteral("bTesta"));
    ASSERT_TRUE(bTesta);
    EXPECT_EQ(bTesta->text(), QStringLiteral("Testa"));
    EXPECT_EQ(bTesta->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // Both stored forms go through the same reader: a text that is not encoded comes back
    // unchanged, an encoded one is decoded.
    EXPECT_EQ(norvika::data::ReadFtpPassword(QStringLiteral("gammalt")), QStringLiteral("gammalt")) << "the older plain form";
    EXPECT_EQ(norvika::data::ReadFtpPassword(shared::EncodeString(QStringLiteral("nytt lösen"))), QStringLiteral("nytt lösen"));

    testenv::LocalFtpServer ftp;
    NORVIKA_REQUIRE_PEER(ftp);
    // Written straight to the table because the page itself would store the password encoded, and
    // the plain form is what is to be read here.
    exec(QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'ftppassword', '  ', ?)"), {ftp.password()});
    exec(QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'ftpusername', '  ', ?)"), {ftp.user()});
    exec(QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'ftphost', '  ', ?)"),
         {QStringLiteral("127.0.0.1:%1").arg(ftp.port())});
    reopen();
    EXPECT_EQ(field("ftpPassword").toString(), ftp.password()) << "read from the plain form";
    ASSERT_TRUE(page->TestaEnabled());
    page->aTestaExecute();
    // The port is cut off before the message is made: the stored host has one, the text shows only
    // 127.0.0.1.
    EXPECT_EQ(informed, QStringList{QStringLiteral("Anslutningen till 127.0.0.1 lyckades!")});

    // Changes the value on the page only. The test uses what the page holds now, without a save,
    // so the wrong password fails at once.
    page->SetField(QStringLiteral("ftpPassword"), QStringLiteral("fel"));
    EXPECT_ANY_THROW(page->aTestaExecute());
    page->SetField(QStringLiteral("ftpPassword"), QString());
    // Host and user are still filled in; the empty password alone is enough to turn the test off.
    EXPECT_FALSE(page->TestaEnabled());
}

} // namespace
