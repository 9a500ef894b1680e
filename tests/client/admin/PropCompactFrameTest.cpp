// The settings page of Visma Compact and its two dialogs, offscreen, against the library stand-in.

#include "../data/DataModuleFixture.h"
#include "../erp/XorPeerSupport.h"

#include "ControlPanelF.h"
#include "ErpSys.h"
#include "PropCompactFrame.h"
#include "compact/CompactDokForm.h"
#include "compact/ErpCompact.h"

#include "core/Settings.h"
#include "AnsweringBoxes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace datatest;
using namespace norvika;
using admin::TCompactFtgForm;
using admin::TConfigCompactForm;
using admin::TFramePropCompact;

namespace {

class PropCompactPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        erp::RegisterErpConnectors();
        admin::RegisterPropCompactPage();
        // The registry is not part of the installation made for each test, so a number left by an
        // earlier one would be taken as the user's own. It is cleared here and again in TearDown.
        platform::registry()->remove(QStringLiteral("compact"));
        peer.addCompany(QStringLiteral("001"), QStringLiteral("Första AB"));
        peer.addCompany(QStringLiteral("002"), QStringLiteral("Andra AB"));
        data = dataModule(install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        data->UserInformation.Authorised.Administrator = true;
        data->ErpSystemCreate(erp::erptCompact);
        ASSERT_NE(dynamic_cast<erp::compact::TErpCompact*>(data->ErpSystem), nullptr);
    }
    void TearDown() override { platform::registry()->remove(QStringLiteral("compact")); }

    // Gives one userid:value entry per row, divided by semicolons, such as :001 for a company-wide
    // number, or :/f/;X:/u/ when a user X has a row as well. The value is texter, or data when
    // texter is NULL. The inner ORDER BY puts the blank userid first. With no rows LIST is NULL
    // and the result an empty string, which is how the tests express that nothing is stored.
    QString rows(const QString& id) const
    {
        return queryValue(install.company(), QStringLiteral("SELECT LIST(TRIM(userid) || ':' || COALESCE(texter, data), ';') FROM "
                                                            "(SELECT * FROM defaults WHERE grupp = 'compact' AND id = '%1' ORDER BY userid)")
                                                 .arg(id))
            .toString();
    }
    // Writes a row past the session, so it has to make the session read again: Commit ends its
    // transaction and closing cdsDefaults drops the rows it has loaded. An empty user becomes a
    // blank userid, the company-wide row. Values go into the SQL text as they are, so one with an
    // apostrophe would break the statement.
    void setting(const QString& user, const QString& id, const QString& value) const
    {
        execSql(install.company(), QStringLiteral("INSERT INTO defaults (grupp, id, userid, texter) VALUES ('compact', '%1', '%2', '%3')")
                                       .arg(id, user.isEmpty() ? QStringLiteral("  ") : user, value));
        data->Commit();
        data->cdsDefaults.Close();
    }
    QString connectorNumber() const { return data->ErpSystem->GetProperty(QStringLiteral("companynummer")); }
    // Returns the page as a user first meets it, set up and loaded, but not shown. Later changes
    // to the settings reach it by another Ladda.
    std::unique_ptr<TFramePropCompact> page()
    {
        auto p = std::make_unique<TFramePropCompact>(nullptr, data.get());
        p->Initiera();
        p->Ladda();
        return p;
    }

    Installation install;
    xorpeer::Installation peer;
    std::unique_ptr<data::TvbnData> data;
    MessageBoxes boxes;
};

} // namespace

TEST_F(PropCompactPage, ANumberOnlyInTheRegistryIsTheUsersOwn)
{
    platform::registry()->setValue(QStringLiteral("compact/nummer"), QStringLiteral("002"));
    auto p = page();
    EXPECT_EQ(p->eCompactPath->text(), peer.programPath);
    EXPECT_TRUE(p->eCompactPath->isReadOnly());
    EXPECT_EQ(p->CompanyNr, QStringLiteral("002"));
    EXPECT_FALSE(p->cbAllaUsers->isChecked());
    EXPECT_EQ(p->eCompanyName->text(), QStringLiteral("Andra AB"));
    EXPECT_TRUE(p->eCompanyName->isReadOnly());
    EXPECT_TRUE(p->eCompanyNameButton->isVisibleTo(p.get()));
    EXPECT_TRUE(p->aUppdatera->isEnabled());

    // Saved with the box cleared: the number stays the user's, the company-wide row goes.
    setting(QString(), QStringLiteral("nummer"), QStringLiteral("001"));
    p->CompanyNr = QStringLiteral("002");
    ASSERT_TRUE(p->Spara());
    // The row was added after the page had loaded, so it was Spara that removed it; the number
    // went to the registry and not into a row for the user.
    EXPECT_EQ(rows(QStringLiteral("nummer")), QString());
    EXPECT_EQ(platform::registry()->value(QStringLiteral("compact/nummer")).toString(), QStringLiteral("002"));
    EXPECT_EQ(connectorNumber(), QStringLiteral("002"));

    // Ticked: company-wide, and the registry value is left as it was.
    p->cbAllaUsers->click();
    p->CompanyNr = QStringLiteral("001");
    ASSERT_TRUE(p->Spara());
    EXPECT_EQ(rows(QStringLiteral("nummer")), QStringLiteral(":001"));
    // The registry still says 002 while the connector has 001: with a company-wide row present,
    // the user's own number no longer counts.
    EXPECT_EQ(platform::registry()->value(QStringLiteral("compact/nummer")).toString(), QStringLiteral("002"));
    EXPECT_EQ(connectorNumber(), QStringLiteral("001"));
    // Saving twice changes nothing further.
    ASSERT_TRUE(p->Spara());
    EXPECT_EQ(rows(QStringLiteral("nummer")), QStringLiteral(":001"));
    p->Ladda();
    EXPECT_TRUE(p->cbAllaUsers->isChecked());
    EXPECT_EQ(p->eCompanyName->text(), QStringLiteral("Första AB"));
}

TEST_F(PropCompactPage, PickerListsTheCompaniesNewestFirstAndThePickIsAnEdit)
{
    auto p = page();
    EXPECT_EQ(p->eCompanyName->text(), QString()) << "no company yet: loading stops";
    EXPECT_FALSE(p->aUppdatera->isEnabled());
    int edits = 0;
    p->EditEvent = [&](QObject*, bool inEdit) { edits += inEdit ? 1 : 0; };
    QStringList listed;
    // ExecDialog takes the place of the modal run: the page hands over the picker it made, and the
    // returned code decides whether the pick is used. The reference cast throws if another kind of
    // dialog arrives.
    p->ExecDialog = [&](QDialog& dialog) {
        auto& picker = dynamic_cast<TCompactFtgForm&>(dialog);
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("Företagslista"));
        // Called by hand because the dialog is not shown; this is what fills cdsForetag.
        picker.FormShow();
        for (picker.cdsForetag.First(); !picker.cdsForetag.Eof(); picker.cdsForetag.Next())
            listed << picker.cdsForetag.FieldByName(QStringLiteral("NR")).AsString() + QLatin1Char(' ')
                          + picker.cdsForetag.FieldByName(QStringLiteral("NAMN")).AsString();
        EXPECT_TRUE(picker.Choose(QStringLiteral("001")));
        return int(QDialog::Accepted);
    };
    p->eCompanyNamePropertiesButtonClick();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("002 Andra AB"), QStringLiteral("001 Första AB")}));
    EXPECT_EQ(p->CompanyNr, QStringLiteral("001"));
    EXPECT_EQ(p->eCompanyName->text(), QStringLiteral("Första AB"));
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(p->aUppdatera->isEnabled());

    // Cancelled: nothing changes.
    p->ExecDialog = [](QDialog&) { return int(QDialog::Rejected); };
    p->eCompanyNamePropertiesButtonClick();
    EXPECT_EQ(p->CompanyNr, QStringLiteral("001"));
    EXPECT_EQ(edits, 1);
}

TEST_F(PropCompactPage, AnInstallationWithoutCompaniesShowsAnEmptyPicker)
{
    QDir(peer.companies).removeRecursively();
    // The folder is made again but left empty, so the picker meets a lack of companies and not a
    // missing folder.
    QDir().mkpath(peer.companies);
    TCompactFtgForm picker(nullptr, data.get());
    picker.FormShow();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Finns inga företag installerade")});
    EXPECT_TRUE(picker.cdsForetag.IsEmpty());
    EXPECT_EQ(picker.ChosenNr(), QString());
}

TEST_F(PropCompactPage, WhatAUserWithoutTheAdministratorRightMayDo)
{
    setting(QString(), QStringLiteral("nummer"), QStringLiteral("001"));
    // Withdrawn before page(), so that loading already sets the boxes for a user without the
    // right.
    data->UserInformation.Authorised.Administrator = false;
    auto p = page();
    EXPECT_TRUE(p->cbAllaUsers->isChecked());
    EXPECT_FALSE(p->cbAllaUsers->isEnabled());
    EXPECT_FALSE(p->bAvanserade->isEnabled()) << "a company-wide number is the administrator's";

    // He may pick a company, but saving neither stores the number nor binds the connector.
    const QString before = connectorNumber();
    p->CompanyNr = QStringLiteral("002");
    // Spara reports success even though it leaves row, registry and connector untouched; its
    // result does not tell whether the number was stored.
    ASSERT_TRUE(p->Spara());
    EXPECT_EQ(rows(QStringLiteral("nummer")), QStringLiteral(":001"));
    EXPECT_FALSE(platform::registry()->contains(QStringLiteral("compact/nummer")));
    EXPECT_EQ(connectorNumber(), before);
}

TEST_F(PropCompactPage, AnAlternativeDatabaseFolderStandsForTheCompany)
{
    const QString folder = peer.companies + QStringLiteral("001/");
    setting(data->UserInformation.UserId, QStringLiteral("databaspath"), folder);
    // The connector from SetUp was created before the folder was stored, so a new one is needed to
    // pick it up.
    data->ErpSystemCreate(erp::erptCompact);
    auto p = page();
    EXPECT_EQ(p->eCompanyName->text(), folder);
    EXPECT_FALSE(p->eCompanyNameButton->isVisibleTo(p.get()));
    EXPECT_TRUE(p->aUppdatera->isEnabled());

    // The same folder without its client.dbf: nothing to update from.
    QFile::rename(peer.file(QStringLiteral("001")), folder + QStringLiteral("gammal.dbf"));
    // The setting is unchanged; loading looks for the file again and withdraws the action.
    p->Ladda();
    EXPECT_FALSE(p->aUppdatera->isEnabled());
}

TEST_F(PropCompactPage, UpdateImportsTheRegistersAndGivesTheConnectorBack)
{
    // Seeded in 002 alone, so the imported rows show which company was read.
    peer.exec(QStringLiteral("002"), QStringLiteral("INSERT INTO TBLXACCOUNT (ACCCHART, ACCNO, ACCNAME) VALUES (1, '4010', 'Inköp');"
                                                    "INSERT INTO TBLXPERSON (TYPE, ID, PNAME) VALUES (2, 'L1', 'Leverantören AB')"));
    setting(QString(), QStringLiteral("nummer"), QStringLiteral("001"));
    data->ErpSystemCreate(erp::erptCompact);
    auto p = page();
    // Chosen on the page but not saved: the update must read 002 while the stored number and the
    // connector say 001.
    p->CompanyNr = QStringLiteral("002");
    p->aUppdatera->trigger();
    EXPECT_EQ(p->ProgressBar->value(), 80);
    EXPECT_FALSE(p->ProgressBar->isVisibleTo(p.get()));
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT LIST(TRIM(nummer)) FROM konto")).toString(), QStringLiteral("4010"));
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE levnr = 'L1'")).toInt(), 1);
    EXPECT_EQ(connectorNumber(), QStringLiteral("001")) << "the saved binding is unchanged";

    // A run that fails gives the connector back all the same.
    peer.library.control("fail", QStringLiteral("TableFieldCount:1:-1"));
    // Called directly and not through the action, since an exception may not pass through Qt's
    // signal delivery.
    EXPECT_ANY_THROW(p->ErpUpdate());
    EXPECT_EQ(connectorNumber(), QStringLiteral("001"));
    EXPECT_FALSE(p->ProgressBar->isVisibleTo(p.get()));
}

TEST_F(PropCompactPage, AnOldLibraryRefusesTheUpdate)
{
    // A second installation whose library lacks document support. It has to exist before
    // ErpSystemCreate, so that the new connector uses this library and not the one from SetUp; the
    // message with old.programPath confirms it.
    xorpeer::Installation old(QStringLiteral("no_document"));
    old.addCompany(QStringLiteral("001"), QStringLiteral("Första AB"));
    data->ErpSystemCreate(erp::erptCompact);
    auto p = page();
    p->CompanyNr = QStringLiteral("001");
    p->ErpUpdate();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Versionen av Visma Compact API som används stöder inte dokumenthantering!\r\n(%1XORBASE5.DLL)"
                                             "\r\n\r\nDet finns nyare versioner av API:et. Uppdatera!!!")
                                  .arg(old.programPath));
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM konto")).toInt(), 0);
}

TEST_F(PropCompactPage, FolderDialogSavesByItsTable)
{
    const QString user = data->UserInformation.UserId;
    struct Case {
        const char* name;
        bool admin;
        bool active;
        bool all;
        QString expected;  // rows of prgmpath after saving over ":/f/" and "<user>:/u/"
    };
    const QString folder = peer.programPath;
    // Every case starts with /f/ company-wide and /u/ for the user. Ticked for all with the right,
    // the user's row goes and the company-wide one becomes the new folder; ticked for all without
    // it, the user's row still goes but /f/ stays. The right thus guards the company-wide row, not
    // the user's own.
    const Case cases[] = {
        {"cleared", true, false, false, QString()},
        {"all users", true, true, true, QStringLiteral(":") + folder},
        {"this user", true, true, false, user + QLatin1Char(':') + folder},
        // Without the administrator right the company-wide row is never touched.
        {"cleared, no right", false, false, false, QStringLiteral(":/f/")},
        {"this user, no right", false, true, false, QStringLiteral(":/f/;") + user + QLatin1Char(':') + folder},
        {"all users, no right", false, true, true, QStringLiteral(":/f/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so both rows are laid down afresh; the result of the case
        // before would otherwise leak into this one.
        execSql(install.company(), QStringLiteral("DELETE FROM defaults WHERE grupp = 'compact'"));
        setting(QString(), QStringLiteral("prgmpath"), QStringLiteral("/f/"));
        setting(user, QStringLiteral("prgmpath"), QStringLiteral("/u/"));
        data->UserInformation.Authorised.Administrator = c.admin;
        TConfigCompactForm dialog(nullptr, data.get());
        dialog.FormShow();
        EXPECT_TRUE(dialog.cbPrgm->isChecked());
        EXPECT_FALSE(dialog.cbAllaPrgm->isChecked()) << "the user's own folder";
        EXPECT_EQ(dialog.ePathPrgm->text(), QStringLiteral("/u/"));
        EXPECT_EQ(dialog.cbAllaPrgm->isEnabled(), c.admin);
        // Set before the file is chosen: the path is filled in even when this box is cleared, yet
        // those cases store no new folder.
        dialog.cbPrgm->setChecked(c.active);
        dialog.cbAllaPrgm->setChecked(c.all);
        dialog.ChooseFile = [&](const QString& title, const QString& start, const QString&) {
            EXPECT_EQ(title, QStringLiteral("Ange sökvägen till Visma Compact"));
            // The choice starts in the current folder with the library's name as pattern, and the
            // file returned below is accepted in lower case.
            EXPECT_EQ(start, QStringLiteral("/u/XorBase5.dl*"));
            return peer.programPath + QStringLiteral("xorbase5.dll");
        };
        dialog.ePathPrgmPropertiesButtonClick();
        EXPECT_EQ(dialog.ePathPrgm->text(), folder);
        EXPECT_TRUE(dialog.ePathPrgm->isReadOnly());
        boxes.texts.clear();
        // Closing is what saves: done leads to the question, boxes answers it, and the rows are
        // written before done returns.
        dialog.done(QDialog::Accepted);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Spara uppgifterna?")});
        EXPECT_EQ(rows(QStringLiteral("prgmpath")), c.expected);
    }
}

TEST_F(PropCompactPage, FolderDialogLoadsSimpleModeAndRefusesWrongFiles)
{
    setting(QString(), QStringLiteral("databaspath"), QStringLiteral("/alla/"));
    TConfigCompactForm dialog(nullptr, data.get());
    // Set before FormShow, which decides from it which boxes can be used.
    dialog.Enkel = true;
    dialog.FormShow();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Inställningar Visma Compact"));
    EXPECT_FALSE(dialog.cbPrgm->isChecked());
    EXPECT_FALSE(dialog.ePathPrgm->isEnabled());
    // PrgmAlla and DbAlla keep the scope that was loaded: no program folder is stored, so this one
    // is false; the database folder is company-wide, so the other is true.
    EXPECT_FALSE(dialog.PrgmAlla);
    EXPECT_TRUE(dialog.cbDatabas->isChecked());
    EXPECT_TRUE(dialog.cbAllaDatabas->isChecked());
    EXPECT_FALSE(dialog.cbDatabas->isEnabled()) << "a folder of every user is not changed in simple mode";
    EXPECT_TRUE(dialog.DbAlla);
    EXPECT_FALSE(dialog.cbAllaDatabas->isEnabled());
    EXPECT_EQ(dialog.ePathDatabas->text(), QStringLiteral("/alla/"));

    dialog.cbPrgm->setChecked(true);
    EXPECT_TRUE(dialog.ePathPrgm->isEnabled());
    EXPECT_FALSE(dialog.cbAllaPrgm->isEnabled()) << "simple mode";
    // Another file name and an empty choice pass without a message; the right name at a path that
    // does not exist gets one. The path field stays empty in all three.
    struct Case {
        QString chosen;
        QStringList messages;
    } cases[] = {
        {peer.programPath + QStringLiteral("annan.dll"), {}},
        {QStringLiteral("/finns/inte/XORBASE5.DLL"), {QStringLiteral("/finns/inte/XORBASE5.DLL är inte rätt fil! Ska vara XorBase5.dll")}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        boxes.texts.clear();
        dialog.ChooseFile = [&](const QString&, const QString&, const QString&) { return c.chosen; };
        dialog.ePathPrgmPropertiesButtonClick();
        EXPECT_EQ(boxes.texts, c.messages);
        EXPECT_EQ(dialog.ePathPrgm->text(), QString());
    }
    boxes.texts.clear();
    dialog.ChooseFile = [&](const QString& title, const QString&, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Ange sökvägen till företag i Visma Compact"));
        return peer.companies + QStringLiteral("001/client.dbf");
    };
    // Simple mode left this box disabled; the test opens it by hand before it goes on to the
    // company folder's own file choice.
    dialog.cbDatabas->setEnabled(true);
    dialog.ePathDatabasPropertiesButtonClick();
    EXPECT_EQ(dialog.ePathDatabas->text(), peer.companies + QStringLiteral("001/"));

    // "Avbryt" on the question keeps the dialog open; "Nej" closes it and saves nothing.
    testenv::AnsweringBoxes cancel(shared::mbCancel);
    EXPECT_FALSE(dialog.FormCloseQuery());
    // Made while cancel is alive; the later object answers. The row checked below is still /alla/
    // although the dialog now holds the folder of 001, so the answer No discards the change.
    testenv::AnsweringBoxes no(shared::mbNo);
    EXPECT_TRUE(dialog.FormCloseQuery());
    EXPECT_EQ(rows(QStringLiteral("databaspath")), QStringLiteral(":/alla/"));
}

TEST_F(PropCompactPage, AdvancedRecreatesTheConnectorOnTheNewFolders)
{
    const QString other = peer.companies + QStringLiteral("002/");
    auto p = page();
    p->PrepareConfig = [&](TConfigCompactForm& dialog) {
        // Loads the stored values first; run after the three settings below, it would overwrite
        // them.
        dialog.FormShow();
        dialog.cbDatabas->setChecked(true);
        dialog.cbAllaDatabas->setChecked(false);
        dialog.ePathDatabas->setText(other);
    };
    p->ExecDialog = [](QDialog& dialog) {
        // done runs the dialog's save, so the new folder is stored before the page carries on and
        // renews its connector.
        dialog.done(QDialog::Accepted);
        return dialog.result();
    };
    p->bAvanseradeClick();
    EXPECT_EQ(rows(QStringLiteral("databaspath")), data->UserInformation.UserId + QLatin1Char(':') + other);
    // The connector from SetUp knew no database folder; that the page shows this one means
    // connector and page were both renewed.
    EXPECT_EQ(p->eCompanyName->text(), other);
    EXPECT_FALSE(p->eCompanyNameButton->isVisibleTo(p.get()));
    EXPECT_TRUE(p->aUppdatera->isEnabled());
}

// End to end: the company chosen in the picker and saved, its registers imported by the page, an
// invoice booked through the session's connector.
TEST_F(PropCompactPage, EndToEndChooseSaveUpdateAndTransfer)
{
    // ACC1 ties the supplier to account 2440, which the import has to carry over into
    // leverantorer.
    peer.exec(QStringLiteral("002"), QStringLiteral("INSERT INTO TBLXACCOUNT (ACCCHART, ACCNO, ACCNAME) VALUES (1, '2440', 'Leverantörsskulder'), (1, '4010', 'Inköp');"
                                                    "INSERT INTO TBLXPERSON (TYPE, ID, PNAME, ACC1) VALUES (2, 'L1', 'Leverantören AB', '2440')"));
    // Answers the document question without a window. The answer is held by the class and not by
    // one connector, so it would reach later tests; it is taken back right after SaveInvoice,
    // before the next assertion can end the test.
    erp::compact::TErpCompact::SetDokQuestion([](bool&) { return true; });
    auto p = page();
    p->ExecDialog = [](QDialog& dialog) {
        auto& picker = dynamic_cast<TCompactFtgForm&>(dialog);
        picker.FormShow();
        EXPECT_TRUE(picker.Choose(QStringLiteral("002")));
        return int(QDialog::Accepted);
    };
    p->eCompanyNamePropertiesButtonClick();
    EXPECT_EQ(p->eCompanyName->text(), QStringLiteral("Andra AB"));
    ASSERT_TRUE(p->Spara());
    // With no number in registry or table beforehand, an administrator's save goes to the
    // company-wide row.
    EXPECT_EQ(rows(QStringLiteral("nummer")), QStringLiteral(":002"));
    p->aUppdatera->trigger();
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT LIST(TRIM(nummer)) FROM (SELECT nummer FROM konto ORDER BY nummer)")).toString(),
              QStringLiteral("2440,4010"));
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT TRIM(konto) FROM leverantorer WHERE levnr = 'L1'")).toString(), QStringLiteral("2440"));

    db::ClientDataSet head, rowsDs;
    for (const char* name : {"ID", "LEVFAKTNR", "KREDIT", "LEVNAMN", "VALUTA"})
        head.AddField(QString::fromLatin1(name), db::FieldType::String, 40);
    head.AddField(QStringLiteral("SYSTEMNR"), db::FieldType::Integer);
    for (const char* name : {"BELOPP", "MOMS", "VALUTAKURS"})
        head.AddField(QString::fromLatin1(name), db::FieldType::Float);
    head.AddField(QStringLiteral("DATUM"), db::FieldType::DateTime);
    head.AddField(QStringLiteral("DUEDATUM"), db::FieldType::DateTime);
    head.CreateDataSet();
    for (const char* name : {"KONTO", "OBJEKT1", "OBJEKT2"})
        rowsDs.AddField(QString::fromLatin1(name), db::FieldType::String, 10);
    rowsDs.AddField(QStringLiteral("VALUTABELOPP"), db::FieldType::Float);
    rowsDs.CreateDataSet();
    head.Append();
    head.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(7);
    head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L1"));
    head.FieldByName(QStringLiteral("LEVFAKTNR")).SetAsString(QStringLiteral("F-7"));
    head.FieldByName(QStringLiteral("LEVNAMN")).SetAsString(QStringLiteral("Leverantören AB"));
    head.FieldByName(QStringLiteral("KREDIT")).SetAsString(QStringLiteral("N"));
    head.FieldByName(QStringLiteral("VALUTA")).SetAsString(QStringLiteral("SEK"));
    head.FieldByName(QStringLiteral("VALUTAKURS")).SetAsFloat(1);
    // 125 is the row's 100 plus MOMS 25, and with SEK at rate 1 the row's VALUTABELOPP needs no
    // conversion.
    head.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(125);
    head.FieldByName(QStringLiteral("MOMS")).SetAsFloat(25);
    head.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    head.FieldByName(QStringLiteral("DUEDATUM")).SetAsDateTime(QDateTime(QDate::currentDate().addDays(30), QTime(0, 0)));
    head.Post();
    rowsDs.Append();
    rowsDs.FieldByName(QStringLiteral("KONTO")).SetAsString(QStringLiteral("4010"));
    rowsDs.FieldByName(QStringLiteral("VALUTABELOPP")).SetAsFloat(100);
    rowsDs.Post();
    const QString number = data->ErpSystem->SaveInvoice(head, rowsDs, nullptr);
    erp::compact::TErpCompact::SetDokQuestion({});
    ASSERT_FALSE(number.isEmpty());
    // Looked up by the returned number, which shows that SaveInvoice gives back the ledger's own
    // LEDNO.
    EXPECT_EQ(peer.count(QStringLiteral("002"), QStringLiteral("SELECT COUNT(*) FROM TBLXLEDGER WHERE LEDNO = %1").arg(number)), 1);
    EXPECT_EQ(peer.count(QStringLiteral("001"), QStringLiteral("SELECT COUNT(*) FROM TBLXLEDGER")), 0) << "the chosen company only";
}

// Pictures for the documentation, taken when NORVIKA_SCREENSHOT_DIR names a folder (run under
// Xvfb); otherwise skipped.
TEST_F(PropCompactPage, Screenshots)
{
    const QString out = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
    setting(QString(), QStringLiteral("nummer"), QStringLiteral("001"));
    // Processing the events lets the widget lay out and paint before it is grabbed; save gives
    // false, and the test fails, when the picture cannot be written.
    auto save = [&](QWidget& w, const QString& file) {
        w.show();
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(QDir(out).filePath(file)));
    };
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Inställningar - Visma Compact"));
        auto* layout = new QVBoxLayout(&window);
        auto* p = new TFramePropCompact(&window, data.get());
        layout->addWidget(p);
        p->Initiera();
        p->Ladda();
        window.resize(640, 300);
        save(window, QStringLiteral("installningar-visma-compact.png"));
    }
    {
        TConfigCompactForm dialog(nullptr, data.get());
        dialog.FormShow();
        save(dialog, QStringLiteral("installningar-visma-compact-avancerade.png"));
    }
    {
        TCompactFtgForm picker(nullptr, data.get());
        picker.FormShow();
        save(picker, QStringLiteral("visma-compact-foretagslista.png"));
    }
    {
        erp::compact::TCompactDokForm question;
        save(question, QStringLiteral("visma-compact-dokumentinstallningar.png"));
    }
}
