// The reminder's window driven without being shown: refreshes, the tray's hint, icon and
// balloon, the status bar, the alert window, the settings dialog, the timers and the start of the
// main program.

#include "ReminderFixture.h"

#include "LocalHttpServer.h"
#include "NetTestSupport.h"
#include "PropNASF.h"
#include "Msgdlg.h"

#include "appserver/ServerError.h"
#include "db/DbError.h"
#include "firebird/FbError.h"
#include "grid/DataGrid.h"
#include "AnsweringBoxes.h"

#include <ibase.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace remindertest;
using norvika::reminder::TPropNASForm;

namespace {

// Message boxes answered with No, their texts kept.
struct Answers : testenv::AnsweringBoxes {
    Answers() : AnsweringBoxes(shared::mbNo) {}
};

// Tests write invoices, settings and registry values first and build the Reminder last, because
// the form makes its first refresh while it is constructed. The counts can therefore be read
// straight after that line, and what is written later shows up only at the next refresh.
class ReminderRefresh : public ::testing::Test {
protected:
    void SetUp() override
    {
        NORVIKA_REQUIRE_PEER(service);
        // The settings hold the local server's address, so the server has to be running before
        // they are written.
        ini = std::make_unique<Ini>(serviceIni(service.baseUrl()));
        install.setSerialNo(kSerialNo);
        demo = install.first();
        demo.addSupplier();
    }
    // The service's list for an account: lines file names.
    void listFor(const QString& account, int lines)
    {
        // The reply is bound to the full query, so each account gets its own list. The form shows
        // half the lines: 4 lines become an import count of 2.
        QByteArray body;
        for (int i = 0; i < lines; ++i)
            body += "F" + QByteArray::number(i) + ".PDF<br>\r\n";
        service.addReply(QStringLiteral("/"),
                         QStringLiteral("nyckel=%1&licensnr=%2&bgnr=%3").arg(kAccessKey, kSerialNo, account),
                         testenv::CannedReply{200, body});
    }
    int requestsFor(const QString& account)
    {
        // Counts requests by their bgnr item, which tells whether a particular account was asked
        // about and not just whether the service was called.
        int n = 0;
        for (const auto& r : service.requests())
            for (const auto& item : r.queryItems)
                if (item.first == QLatin1String("bgnr") && item.second == account)
                    ++n;
        return n;
    }

    Answers answers;
    testenv::LocalHttpServer service;
    // A pointer, so that a test can take the settings away and put others in their place while the
    // fixture lives.
    std::unique_ptr<Ini> ini;
    Installation install;
    Company demo;
};

TEST_F(ReminderRefresh, CountsAndImportCountsPerCompany)
{
    // Both of Demo AB's invoices count, as does Beta AB's single one, so Antal is 2 + 1 = 3. The
    // lists of 4 and 6 lines give 2 and 3, so AttImportera is 5.
    demo.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    demo.addInvoice(2, QStringLiteral("psGodkand"), {{kAdmin, 1002}});
    demo.setTolkId(QStringLiteral("A1"));
    const Company beta = install.addReminderCompany(QStringLiteral("Beta AB"));
    beta.addSupplier();
    beta.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    beta.setTolkId(QStringLiteral("B2"));
    listFor(QStringLiteral("A1"), 4);
    listFor(QStringLiteral("B2"), 6);
    writeRegistry(QString(), kAdmin, kAdminPassword);

    Reminder r(install);
    TMainForm& f = *r.form;
    EXPECT_TRUE(answers.texts.isEmpty()) << "a complete login asks nothing";
    EXPECT_FALSE(f.ShowAtStart);
    EXPECT_TRUE(f.IsRunning) << f.LastNASError.toStdString();
    EXPECT_EQ(f.Antal, 3);
    EXPECT_EQ(f.AttImportera, 5);
    EXPECT_EQ(r.value(QStringLiteral("Demo AB"), QStringLiteral("ANTAL")).toInt(), 2);
    EXPECT_EQ(r.value(QStringLiteral("Demo AB"), QStringLiteral("Import")).toInt(), 2);
    EXPECT_EQ(r.value(QStringLiteral("Beta AB"), QStringLiteral("ANTAL")).toInt(), 1);
    EXPECT_EQ(r.value(QStringLiteral("Beta AB"), QStringLiteral("Import")).toInt(), 3);
    EXPECT_TRUE(f.ImportColumnVisible());
    EXPECT_EQ(r.tooltip(), QStringLiteral("Vebro Norvika (3 fakturor)"));
    EXPECT_EQ(f.TrayIconIndex, 0);
    EXPECT_EQ(r.data->UserInformation.SerialNo, kSerialNo);
    // No notification service: the alert window, with both numbers.
    ASSERT_NE(f.awmPopUp.Current(), nullptr);
    EXPECT_EQ(f.AlertText(), QStringLiteral("Det finns 3 fakturor att attestera\r\nsamt 5 att imporera!"));
    EXPECT_EQ(f.awmPopUp.Current()->lCaption->text(), QStringLiteral("Vebro Norvika "));
    EXPECT_EQ(f.awmPopUp.DisplayTime, 10000);
    // Rows in name order with unique temporary keys; both drawn bold.
    f.cdsForetag.First();
    // Demo AB was added first, so finding Beta AB at the top shows that the rows are sorted and
    // not left in the order of creation.
    EXPECT_EQ(f.cdsForetag.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("Beta AB"));
    EXPECT_TRUE(f.RowHasCounts(0));
    EXPECT_TRUE(f.RowHasCounts(1));
    EXPECT_NE(r.value(QStringLiteral("Demo AB"), QStringLiteral("unikid")), r.value(QStringLiteral("Beta AB"), QStringLiteral("unikid")));
    // The temporary keys are negative as well as different from each other.
    EXPECT_LT(r.value(QStringLiteral("Demo AB"), QStringLiteral("unikid")).toInt(), 0);

    // A second refresh counts afresh, not on top.
    f.Uppdatera();
    // The sums and rows must be cleared at the start of each refresh. If they were kept, Antal
    // would now be 6 and there would be four rows.
    EXPECT_EQ(f.Antal, 3);
    EXPECT_EQ(f.cdsForetag.RecordCount(), 2);
    EXPECT_FALSE(r.data->Connected()) << "the connection is closed between refreshes";
}

// The company has an account and a list of four lines is ready for it, so the count of 0 cannot
// come from a lack of data. The request total at the end shows that the service was not asked.
TEST_F(ReminderRefresh, AUserWithoutAdministratorOrScanningCausesNoRequest)
{
    demo.setTolkId(QStringLiteral("A1"));
    install.addUser(QStringLiteral("BERT"), QStringLiteral("berts lösen"), true, {demo.guid});
    install.addCompanyUser(demo.target, QStringLiteral("BERT"), QStringLiteral("J"));
    demo.addInvoice(1, QStringLiteral("psReceived"), {{QStringLiteral("BERT"), 1001}});
    listFor(QStringLiteral("A1"), 4);
    writeRegistry(QString(), QStringLiteral("BERT"), QStringLiteral("berts lösen"));

    Reminder r(install);
    EXPECT_TRUE(r.form->IsRunning) << r.form->LastNASError.toStdString();
    EXPECT_EQ(r.form->Antal, 1);
    EXPECT_EQ(r.value(QStringLiteral("Demo AB"), QStringLiteral("Import")).toInt(), 0);
    EXPECT_FALSE(r.form->ImportColumnVisible());
    EXPECT_EQ(requestsFor(QStringLiteral("A1")), 0);
}

// The alert window depends on Antal alone. The 8 lines give 4 to import, which shows in the column
// and makes the row bold but opens no window.
TEST_F(ReminderRefresh, NothingToApproveButSomeToImportGivesNoAlert)
{
    demo.setTolkId(QStringLiteral("A1"));
    listFor(QStringLiteral("A1"), 8);
    writeRegistry(QString(), kAdmin, kAdminPassword);

    Reminder r(install);
    EXPECT_TRUE(r.form->IsRunning);
    EXPECT_EQ(r.form->Antal, 0);
    EXPECT_EQ(r.form->AttImportera, 4);
    EXPECT_EQ(r.form->awmPopUp.Current(), nullptr);
    EXPECT_EQ(r.tooltip(), QStringLiteral("Vebro Norvika (0 fakturor)"));
    EXPECT_TRUE(r.form->ImportColumnVisible());
    EXPECT_EQ(r.value(QStringLiteral("Demo AB"), QStringLiteral("Import")).toInt(), 4);
    EXPECT_TRUE(r.form->RowHasCounts(0));
}

// One company that cannot be read is told as such; the others' invoices are still counted (four
// waiting must never read as none).
TEST_F(ReminderRefresh, ACompanyThatFailsIsShownAsFailedAndTheOthersAreCounted)
{
    demo.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    // In name order: Demo AB, Eko AB (its database is gone), Falk AB.
    const Company eko = install.addReminderCompany(QStringLiteral("Eko AB"));
    const Company falk = install.addReminderCompany(QStringLiteral("Falk AB"));
    falk.addSupplier();
    falk.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    // The company stays listed while its database can no longer be opened. It lies between the two
    // others in name order, so the test shows both that counts already made are kept and that the
    // loop goes on after the failure.
    ASSERT_TRUE(QFile::remove(eko.target.path));
    writeRegistry(QString(), kAdmin, kAdminPassword);

    Reminder r(install);
    TMainForm& f = *r.form;
    EXPECT_TRUE(f.IsRunning);
    EXPECT_EQ(f.Antal, 2);
    // LastNASError is for a refresh that failed as a whole, while CountFailures holds one text for
    // each company that could not be counted. A failed company leaves IsRunning true.
    EXPECT_TRUE(f.LastNASError.isEmpty()) << f.LastNASError.toStdString();
    ASSERT_EQ(f.CountFailures.size(), 1);
    EXPECT_TRUE(f.CountFailures.first().startsWith(QStringLiteral("Eko AB: "))) << f.CountFailures.first().toStdString();
    EXPECT_TRUE(f.CountFailures.first().contains(QStringLiteral("finns inte"))) << f.CountFailures.first().toStdString();
    EXPECT_EQ(r.value(QStringLiteral("Demo AB"), QStringLiteral("ANTAL")).toInt(), 1);
    EXPECT_EQ(r.value(QStringLiteral("Falk AB"), QStringLiteral("ANTAL")).toInt(), 1);
    EXPECT_TRUE(r.value(QStringLiteral("Eko AB"), QStringLiteral("ANTAL")).isNull()) << "not counted is not 0";
    EXPECT_TRUE(r.value(QStringLiteral("Eko AB"), QStringLiteral("Fel")).toString().contains(QStringLiteral("finns inte")));
    EXPECT_TRUE(f.FailureColumnVisible());
    EXPECT_EQ(f.TrayIconIndex, 1);
    EXPECT_TRUE(r.tooltip().startsWith(QStringLiteral("Vebro Norvika (2 fakturor)\nEko AB: "))) << r.tooltip().toStdString();
    // The failure is told in the balloon, the status bar, the tooltip and the row. The tooltip
    // keeps the total on its first line and puts the failure below it.
    EXPECT_EQ(f.BalloonHint, f.CountFailures.first());
    EXPECT_EQ(f.BalloonFlags, QSystemTrayIcon::Critical);
    EXPECT_EQ(f.StatusPanel->text(), f.CountFailures.first());
    EXPECT_TRUE(f.StatusBar->isVisibleTo(&f));
    ASSERT_NE(f.awmPopUp.Current(), nullptr) << "what waits is still told";
    EXPECT_EQ(f.AlertText(), QStringLiteral("Det finns 2 fakturor att attestera!"));
    EXPECT_FALSE(r.data->Connected());

    // The next refresh tries again and, with the database back, counts all three.
    ASSERT_TRUE(QFile::copy(falk.target.path, eko.target.path));
    f.TimerTimer();
    EXPECT_TRUE(f.IsRunning) << f.LastNASError.toStdString();
    // The copied database brings Falk AB's one waiting invoice with it, so each of the three
    // companies now counts 1. Every sign of the earlier failure has to go with this refresh.
    EXPECT_EQ(f.Antal, 3);
    EXPECT_TRUE(f.CountFailures.isEmpty()) << f.CountFailures.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(f.TrayIconIndex, 0);
    EXPECT_FALSE(f.FailureColumnVisible());
    EXPECT_FALSE(f.StatusBar->isVisibleTo(&f));
}

// An import count the interpretation service cannot give is told for its company; every
// approval count, and the other company's import count, stand.
TEST_F(ReminderRefresh, AnImportCountThatFailsLeavesEveryOtherCountStanding)
{
    demo.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    demo.addInvoice(2, QStringLiteral("psGodkand"), {{kAdmin, 1002}});
    demo.setTolkId(QStringLiteral("A1"));
    const Company beta = install.addReminderCompany(QStringLiteral("Beta AB"));
    beta.addSupplier();
    beta.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    beta.addInvoice(2, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    beta.setTolkId(QStringLiteral("B2"));
    writeRegistry(QString(), kAdmin, kAdminPassword);
    const QString demoQuery = QStringLiteral("nyckel=%1&licensnr=%2&bgnr=A1").arg(kAccessKey, kSerialNo);
    struct Case {
        const char* what;
        // A function and not a ready reply, because it must run inside the loop, after the
        // settings and Beta AB's list have been renewed for the case.
        std::function<void()> serve;   // Demo AB's reply, or the installation's settings
        const char* failure;           // in Demo AB's failure text
        int betaImport;                // -1: Beta's import count fails too
    };
    const Case cases[] = {
        {"account not the customer's", [&] { service.addReply(QStringLiteral("/"), demoQuery, testenv::CannedReply{200, "00"}); },
         "A1 hör inte till kundnumret", 3},
        {"the service's own error", [&] { service.addReply(QStringLiteral("/"), demoQuery, testenv::CannedReply{200, "01Kontot är spärrat"}); },
         "Kontot är spärrat", 3},
        {"HTTP error", [&] { service.addReply(QStringLiteral("/"), demoQuery, testenv::CannedReply{500, "fel"}); }, "500", 3},
        {"no interpretation host", [&] {
             ini.reset(); // its file goes with it
             ini = std::make_unique<Ini>("[system]\ntolknyckel=" + kAccessKey.toUtf8() + "\n");
         },
         "tolkhost", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning a new Ini directly would construct it before the old one is destroyed, and the
        // old one would then take the new file along. The reset fixes the order.
        ini.reset(); // its file goes with it
        ini = std::make_unique<Ini>(serviceIni(service.baseUrl()));
        listFor(QStringLiteral("B2"), 6);
        // Runs last of the preparations, so that the case without an interpretation host can
        // replace the settings written just above.
        c.serve();
        Reminder r(install);
        TMainForm& f = *r.form;
        EXPECT_TRUE(f.IsRunning);
        EXPECT_EQ(f.Antal, 4) << "two and two to approve";
        EXPECT_EQ(r.value(QStringLiteral("Demo AB"), QStringLiteral("ANTAL")).toInt(), 2);
        EXPECT_EQ(r.value(QStringLiteral("Beta AB"), QStringLiteral("ANTAL")).toInt(), 2);
        // The two numbers of a company fail separately: ANTAL stays at 2 while Import is left
        // null, which differs from a counted 0.
        EXPECT_TRUE(r.value(QStringLiteral("Demo AB"), QStringLiteral("Import")).isNull());
        const QString demoFailure = r.value(QStringLiteral("Demo AB"), QStringLiteral("Fel")).toString();
        EXPECT_TRUE(demoFailure.startsWith(QStringLiteral("att importera kunde inte räknas: "))) << demoFailure.toStdString();
        EXPECT_TRUE(demoFailure.contains(QString::fromUtf8(c.failure))) << demoFailure.toStdString();
        if (c.betaImport >= 0) {
            EXPECT_EQ(r.value(QStringLiteral("Beta AB"), QStringLiteral("Import")).toInt(), c.betaImport);
            // Just Beta AB's 6 lines, halved to 3, go into the sum; Demo AB's unknown number adds
            // nothing.
            EXPECT_EQ(f.AttImportera, c.betaImport);
            EXPECT_EQ(f.CountFailures.size(), 1);
        } else {
            // Without a host neither company can be asked, so both have a failure text.
            EXPECT_EQ(f.CountFailures.size(), 2);
        }
        EXPECT_TRUE(f.ImportColumnVisible());
        EXPECT_TRUE(f.FailureColumnVisible());
        EXPECT_EQ(f.TrayIconIndex, 1);
        EXPECT_TRUE(f.StatusPanel->text().contains(QStringLiteral("Demo AB: att importera kunde inte räknas"))) << f.StatusPanel->text().toStdString();
        EXPECT_TRUE(r.tooltip().startsWith(QStringLiteral("Vebro Norvika (4 fakturor)\n"))) << r.tooltip().toStdString();
    }
}

TEST_F(ReminderRefresh, AClosedServerPortMeansNoContactWithTheHost)
{
    const quint16 port = testenv::closedLocalPort();
    // The old settings go first, for the same reason as in the import test: the new file must not
    // be removed by the old object.
    ini.reset();
    ini = std::make_unique<Ini>(QStringLiteral("[server]\nipport=%1\nfbpassword=%2\n")
                                    .arg(port)
                                    .arg(shared::EncodeString(QStringLiteral("hemligt")))
                                    .toUtf8());
    writeRegistry(QStringLiteral("127.0.0.1:8790"), kAdmin, kAdminPassword);
    auto data = std::make_unique<TData>();  // no local folder: the host decides
    QObject owner;
    TMainForm f(*data, noServiceHooks(&owner));
    EXPECT_FALSE(f.IsRunning);
    // The message quotes the host text as the registry has it, with 8790, and not the closed port
    // from the settings.
    EXPECT_TRUE(f.LastNASError.startsWith(QStringLiteral("Ingen kontakt med värden 127.0.0.1:8790! \r\n"))) << f.LastNASError.toStdString();
    // The prefix with its line break is 43 characters long, so a text of more than 45 must hold
    // something behind it.
    EXPECT_GT(f.LastNASError.size(), 45) << "the engine's own message follows";
    EXPECT_EQ(f.StatusPanel->text(), f.LastNASError);

    // The window shows the whole message, its second line too, not one line's height of it.
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // Layout requests posted while the window was being shown are carried out here; measured
    // earlier, the label could still have its old height.
    QApplication::processEvents();
    const QLabel& panel = *f.StatusPanel;
    // A wrapped label needs more height the narrower it is, so the height is compared with the
    // need at the width it really has, and then with two full lines.
    EXPECT_GE(panel.height(), panel.heightForWidth(panel.width())) << panel.width() << " wide";
    EXPECT_GE(panel.height(), 2 * panel.fontMetrics().lineSpacing());
    // The label's geometry is in its parent's coordinates. It is moved by the parent's place in
    // the form before the test whether it lies inside the form.
    EXPECT_TRUE(f.rect().contains(panel.geometry().translated(panel.parentWidget()->mapTo(&f, QPoint(0, 0)))));
    f.hide();
}

TEST(ReminderNoContact, TheEnginesCodeDecidesNeverTheText)
{
    const QString host = QStringLiteral("srv:8790");
    const QString prefix = QStringLiteral("Ingen kontakt med värden srv:8790! \r\n");
    struct Case {
        long code;
        QString text;
        bool noContact;
    };
    // The last two rows show both directions: an engine code that is not about the network gets no
    // prefix, and neither does a text that speaks of a refused connection when its code is 0.
    const Case cases[] = {
        {isc_network_error, QStringLiteral("Unable to complete network request"), true},
        {isc_net_connect_err, QStringLiteral("Failed to establish a connection"), true},
        {isc_net_lookup_err, QStringLiteral("Failed to locate host machine"), true},
        {isc_io_error, QStringLiteral("I/O error"), false},
        {0, QStringLiteral("Socket Error # 10061 Connection refused."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString expected = (c.noContact ? prefix : QString()) + c.text;
        // The same code must give the same message whichever of the three exception types carries
        // it, since a failure can arrive from the server, the engine or the database layer.
        EXPECT_EQ(TMainForm::NoContactMessage(server::ServerError(c.text, c.code), host), expected);
        EXPECT_EQ(TMainForm::NoContactMessage(fb::Error(c.text, c.code, -902), host), expected);
        EXPECT_EQ(TMainForm::NoContactMessage(db::Error(c.text, c.code, -902), host), expected);
    }
    // This exception type carries no engine code, so its text passes through unchanged although it
    // contains a socket error number.
    EXPECT_EQ(TMainForm::NoContactMessage(shared::EmyException(QStringLiteral("10061")), host), QStringLiteral("10061"));
}

TEST_F(ReminderRefresh, NoCompanyAfterAnEarlierFailureSaysSo)
{
    // The wrong password makes the first refresh fail and fills LastNASError, so the second part
    // can show that the old error is cleared and not repeated.
    writeRegistry(QString(), QStringLiteral("SYSDBA"), QStringLiteral("fel lösenord"));
    Reminder r(install);
    TMainForm& f = *r.form;
    EXPECT_FALSE(f.IsRunning);
    EXPECT_FALSE(f.LastNASError.isEmpty());

    // The administrator's login holds no company rights of its own.
    r.data->UserInformation.Password = kSysDbaPassword;
    f.Uppdatera();
    // The login now succeeds but finds no company. That is not an error of the connection, so
    // LastNASError is empty, yet it does not count as running and the icon still shows the failure
    // state.
    EXPECT_FALSE(f.IsRunning);
    EXPECT_TRUE(f.LastNASError.isEmpty());
    EXPECT_EQ(f.BalloonHint, QStringLiteral("Användaren har inte behörighet i något bolag"));
    EXPECT_EQ(f.StatusPanel->text(), QStringLiteral("Användaren har inte behörighet i något bolag"));
    EXPECT_EQ(f.TrayIconIndex, 1);
}

TEST_F(ReminderRefresh, TimersFollowTheIntervalAndTheWindow)
{
    demo.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    // An interval of 0 still allows the refresh at start, which is why Antal is 1 below; it is the
    // repeating timer that stays off. The inner scope ends this reminder before the registry is
    // changed for the next.
    writeRegistry(QString(), kAdmin, kAdminPassword, 0);
    {
        Reminder r(install);
        EXPECT_EQ(r.form->Antal, 1);
        EXPECT_FALSE(r.form->Timer.isActive()) << "an interval of 0 never refreshes by itself";
        EXPECT_TRUE(r.form->Timer1.isActive());
    }
    writeRegistry(QString(), kAdmin, kAdminPassword, 3);
    Reminder r(install);
    TMainForm& f = *r.form;
    EXPECT_TRUE(f.Timer.isActive());
    // The registry holds minutes and the timer counts milliseconds, so 3 becomes 180000.
    EXPECT_EQ(f.Timer.interval(), 3 * 60000);

    // While the window is shown a tick does nothing; "&Uppdatera" refreshes anyway.
    f.Visa();
    EXPECT_FALSE(f.Timer.isActive());
    EXPECT_FALSE(f.TrayIcon->isVisible());
    demo.addInvoice(2, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    // The tick is called by hand because showing the window stopped the timer. The second invoice
    // is already there, so an Antal of 1 proves that the tick returned without counting.
    f.TimerTimer();
    EXPECT_EQ(f.Antal, 1);
    f.bUppdatera->click();
    EXPECT_EQ(f.Antal, 2);
    EXPECT_EQ(r.value(QStringLiteral("Demo AB"), QStringLiteral("ANTAL")).toInt(), 2);

    // A close while the tray icon is hidden goes back to the tray and refreshes.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.TrayIcon->isVisible());
    EXPECT_TRUE(f.WindowHidden());
    EXPECT_TRUE(f.Timer.isActive());
}

TEST_F(ReminderRefresh, SettingsOkWritesTheLoginAndRefreshesCancelLeavesItStopped)
{
    demo.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    writeRegistry(QString(), kAdmin, QStringLiteral("fel"), 10, 10);
    TMainForm::Hooks hooks;
    bool accept = true;
    // Takes the place of the modal dialog: it fills in the fields as a user would and returns the
    // button pressed. It captures accept by reference, so one hook serves both the OK and the
    // Cancel round.
    hooks.ShowSettings = [&](TPropNASForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Inställningar"));
        form.eHost->setText(QString());
        form.eUser->setText(QStringLiteral("anna"));
        // A real key press goes through the field's editing, which setText does not. The whole
        // text ends up in capitals, the letters set beforehand included.
        QTest::keyClicks(form.eUser, QStringLiteral("x"));
        EXPECT_EQ(form.eUser->text(), QStringLiteral("ANNAX")) << "typed letters become capitals";
        form.eUser->setText(kAdmin);
        form.ePassword->setText(kAdminPassword);
        EXPECT_EQ(form.ePassword->echoMode(), QLineEdit::Password);
        // Both values lie halfway between two whole numbers. Rounded to even, 2.5 is stored as 2
        // and gives 120000 milliseconds, while 7.5 is stored as 8 and gives 8000.
        form.eIntervall->setValue(2.5);
        form.eVisning->setValue(7.5);
        return accept ? QDialog::Accepted : QDialog::Rejected;
    };
    Reminder r(install, hooks);
    TMainForm& f = *r.form;
    EXPECT_FALSE(f.IsRunning);

    f.EditSettings();
    EXPECT_TRUE(f.IsRunning) << f.LastNASError.toStdString();
    EXPECT_EQ(f.Antal, 1);
    EXPECT_EQ(registryValue(QStringLiteral("username")).toString(), kAdmin);
    EXPECT_EQ(shared::DecodeString(registryValue(QStringLiteral("password")).toString()), kAdminPassword);
    EXPECT_EQ(registryValue(QStringLiteral("host")).toString(), QString());
    EXPECT_EQ(registryValue(QStringLiteral("intervall")).toInt(), 2) << "halves to even";
    EXPECT_EQ(registryValue(QStringLiteral("visning")).toInt(), 8);
    EXPECT_EQ(f.Timer.interval(), 2 * 60000);
    EXPECT_EQ(f.awmPopUp.DisplayTime, 8000);
    EXPECT_EQ(f.lUser->text(), kAdmin);

    accept = false;
    // The hook clears the host field again in the second round, so a host that is still in the
    // registry afterwards proves that Cancel wrote nothing.
    writeRegistry(QStringLiteral("orörd"), kAdmin, kAdminPassword, 10, 10);
    f.EditSettings();
    EXPECT_FALSE(f.IsRunning) << "not running until the next refresh";
    EXPECT_EQ(registryValue(QStringLiteral("host")).toString(), QStringLiteral("orörd"));
    // Opening the settings stops the reminder, and after Cancel an ordinary tick is enough to
    // start it again.
    f.TimerTimer();
    EXPECT_TRUE(f.IsRunning);
}

TEST_F(ReminderRefresh, AMissingLoginIsAskedForBeforeTheWindowShows)
{
    // The user name is there but the password is empty, which is enough for the login to count as
    // incomplete.
    writeRegistry(QString(), kAdmin, QString());
    Reminder r(install);
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_EQ(answers.texts.first(), QStringLiteral("Inloggningsuppgifter saknas! Komplettera!"));
    EXPECT_TRUE(r.form->ShowAtStart);
    // No: the program refreshes and shows what failed.
    EXPECT_FALSE(r.form->IsRunning);
    EXPECT_FALSE(r.form->LastNASError.isEmpty());
}

// A bad interval or display time is reported but does not stop the counting, so running is true
// for those two cases. Without a readable password or a usable host there is nothing to sign in
// with, and the refresh fails.
TEST_F(ReminderRefresh, BadRegistryValuesAreToldAndTheRegistryStaysAsItWas)
{
    demo.addInvoice(1, QStringLiteral("psReceived"), {{kAdmin, 1001}});
    struct Case {
        QString host;
        QVariant intervall, visning;
        QString password;  // stored as it stands
        QString expected;
        bool running;
    };
    const QString good = shared::EncodeString(kAdminPassword);
    const Case cases[] = {
        {QString(), QStringLiteral("abc"), 10, good, QStringLiteral("Värdet \"abc\" för intervall"), true},
        {QString(), 10, -4, good, QStringLiteral("Värdet \"-4\" för visning"), true},
        {QString(), 10, 10, QStringLiteral("inte kodat!"), QStringLiteral("lösenordet går inte att läsa"), false},
        {QStringLiteral(":"), 10, 10, good, QStringLiteral("Servernamn saknas"), false},
        {QStringLiteral("host:abc"), 10, 10, good, QStringLiteral("är inget portnummer"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        writeRegistry(c.host, kAdmin, kAdminPassword, c.intervall, c.visning);
        // Replaces what writeRegistry stored, so that the registry holds the case's text exactly,
        // including one that cannot be decoded.
        platform::registry()->setValue(QStringLiteral("config/password"), c.password);
        Reminder r(install);
        EXPECT_EQ(r.form->IsRunning, c.running) << r.form->LastNASError.toStdString();
        EXPECT_TRUE(r.form->BalloonHint.contains(c.expected)) << r.form->BalloonHint.toStdString();
        EXPECT_EQ(r.form->StatusPanel->text(), r.form->BalloonHint);
        // The display time must be usable even when the registry says -4; a negative value must
        // not reach the alert window.
        EXPECT_GT(r.form->awmPopUp.DisplayTime, 0);
        // The next tick tries again, and nothing was written.
        r.form->TimerTimer();
        EXPECT_TRUE(r.form->BalloonHint.contains(c.expected));
        // The raw values are compared, not numbers read from them, so a silent replacement of abc
        // by a default would be noticed.
        EXPECT_EQ(registryValue(QStringLiteral("intervall")), c.intervall);
        EXPECT_EQ(registryValue(QStringLiteral("visning")), c.visning);
        EXPECT_EQ(registryValue(QStringLiteral("password")).toString(), c.password);
        EXPECT_EQ(registryValue(QStringLiteral("host")).toString(), c.host);
    }
}

TEST_F(ReminderRefresh, TheMainProgramStartsFromPrgmPath)
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("startad.txt"));
    writeRegistry(QString(), kAdmin, kAdminPassword, 10, 10, folder.path() + QLatin1Char('/'));
    {
        Reminder r(install);
        // Whether the program can be started is decided when the form is built, so the test needs
        // a second Reminder after the stub has been put in place.
        EXPECT_FALSE(r.form->aVebroNorvika->isEnabled()) << "no program there";
        EXPECT_FALSE(r.form->bVebroNorvika->isEnabled());
        EXPECT_FALSE(r.form->StartMainProgram());
    }
    const QString stub = folder.filePath(QStringLiteral("VebroNorvika"));
    // The stub writes its working directory to the marker, so the test can tell where the program
    // was started as well as that it was.
    testenv::writeFile(stub, QStringLiteral("#!/bin/sh\npwd > \"%1\"\n").arg(marker).toUtf8());
    QFile::setPermissions(stub, QFile::permissions(stub) | QFile::ExeOwner);
    Reminder r(install);
    EXPECT_TRUE(r.form->aVebroNorvika->isEnabled());
    EXPECT_EQ(r.form->aVebroNorvika->text(), QStringLiteral("Vebro Norvika"));
    r.form->aVebroNorvika->trigger();
    // The redirection creates an empty file before pwd has written anything; the size shows that
    // the content has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 20000);
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The temporary folder may be reached through a symbolic link, and the shell may report either
    // form of the path. Canonical paths make the two comparable.
    EXPECT_EQ(QDir(QString::fromUtf8(file.readAll().trimmed())).canonicalPath(), QDir(folder.path()).canonicalPath());
}

TEST_F(ReminderRefresh, TheAvslutaQuestionWordForWord)
{
    writeRegistry(QString(), kAdmin, kAdminPassword);
    Reminder r(install);
    r.form->Visa();
    r.form->AvslutaClick();  // answered No: minimise to the tray
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_EQ(answers.texts.first(), QStringLiteral("Stäng programmet?\r\n\r\nFör att stänga välj \"Ja\"\r\nFör att minimera välj "
                                                    "\"Nej\"\r\nAnnars \"Avbryt"));
    EXPECT_TRUE(r.form->WindowHidden());
    EXPECT_TRUE(r.form->TrayIcon->isVisible());

    // The form reports its end through a signal, so the test can watch it without the application
    // being closed.
    bool ended = false;
    QObject::connect(r.form.get(), &TMainForm::programEnds, [&] { ended = true; });
    // The window is hidden by now. The boxes would still answer No, which minimised the window
    // before, yet the program ends this time.
    r.form->aAvsluta->trigger();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(r.form->CloseIt);
    EXPECT_FALSE(r.form->Timer.isActive());
}

TEST_F(ReminderRefresh, TheTrayMenuAndWithoutTrayTheTaskBar)
{
    writeRegistry(QString(), kAdmin, kAdminPassword);
    Reminder r(install);
    QStringList entries;
    // Separators have no text of their own and are written as a dash, so the comparison covers the
    // grouping of the menu as well as the order of its entries.
    for (QAction* a : r.form->pmTray->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{QStringLiteral("&Visa"), QStringLiteral("&Uppdatera"), QStringLiteral("-"),
                                    QStringLiteral("Vebro Norvika"), QStringLiteral("-"), QStringLiteral("Avsluta")}));
    EXPECT_EQ(r.form->size(), QSize(720, 324));
    EXPECT_EQ(r.form->minimumSize(), QSize(720, 324));
    EXPECT_EQ(r.form->windowTitle(), QStringLiteral("Vebro Norvika"));
    // The first second over, a desktop without a tray gets the window minimised, with a line
    // saying so.
    ASSERT_FALSE(r.form->TrayAvailable());
    r.form->HideToTray();
    EXPECT_TRUE(r.form->isMinimized());
    EXPECT_TRUE(r.form->NoTrayPanel->isVisibleTo(r.form.get()));
    // A minimised window counts as hidden too. A tick does nothing while the window is shown, so
    // without this rule the reminder would stop refreshing on a desktop that has no tray.
    EXPECT_TRUE(r.form->WindowHidden());
}

} // namespace
