// The viewer's start: its arguments, the link file, the login values, the window's size, the
// login dialog, and the real program run without a user beside the main program's data module.

#include "ViewerFixture.h"

#include "AttestSeal.h"
#include "ErpSys.h"
#include "MainF.h"
#include "PageView.h"
#include "ViewerLoginF.h"
#include "ViewerStart.h"

#include "appserver/Installation.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "grid/DataGrid.h"

#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

using namespace viewertest;
using norvika::viewer::ClientSizeFor;
using norvika::viewer::ReadArguments;
using norvika::viewer::ReadLinkFile;
using norvika::viewer::TStartArgs;
using norvika::viewer::TStartFailure;

namespace {

// Turns the outcome of ReadArguments into text: the Message of the TStartFailure it throws, or a
// null string when the arguments are accepted. The arguments that were read are dropped, so a test
// that wants them calls ReadArguments again. Another type of exception passes through and fails
// the test.
QString startFailure(const QStringList& args)
{
    try {
        ReadArguments(args);
    } catch (const TStartFailure& f) {
        return f.Message;
    }
    return {};
}

TEST(ViewerStart, ArgumentsOfTheAccountingProgramAndLinkFiles)
{
    // A row with a failure text is compared on that text alone; dokNr and folder are read when
    // failure is blank, so the refused rows carry 0 and an empty folder as fillers.
    struct Case {
        QStringList args;
        QString failure;   // blank: accepted
        int dokNr;
        QString folder;
    };
    const QString stand = QStringLiteral("När programmet startas måste man vara inne på en leverantörsfaktura i Visma Administration!");
    // The refusals that repeat the arguments put them after "\r\n" in lower case with a blank
    // after each: "/x", "5" gives "/x 5 ", and no arguments give nothing. In the accepted row
    // "/LEV" in capitals counts as "/lev", and the two parts of the folder are joined by one
    // blank: "C:\Företag\AB" and "1\" become "C:\Företag\AB 1\".
    const Case cases[] = {
        {{}, QStringLiteral("Felaktiga parametrar\r\n"), 0, {}},
        {{QStringLiteral("/x"), QStringLiteral("5")}, QStringLiteral("Felaktiga parametrar\r\n/x 5 "), 0, {}},
        {{QStringLiteral("/LEV"), QStringLiteral("5"), QStringLiteral("1234"), QStringLiteral("C:\\Företag\\AB"), QStringLiteral("1\\")},
         {}, 1234, QStringLiteral("C:\\Företag\\AB 1\\")},
        {{QStringLiteral("/lev"), QStringLiteral("6"), QStringLiteral("1234"), QStringLiteral("C:\\AB")}, stand, 0, {}},
        {{QStringLiteral("/lev"), QStringLiteral("5"), QStringLiteral("12a"), QStringLiteral("C:\\AB")},
         QStringLiteral("Dokumentnumret saknas från Visma Administration"), 0, {}},
        {{QStringLiteral("/lev"), QStringLiteral("5"), QStringLiteral("1234")},
         QStringLiteral("Menyn i Visma Administration behöver uppdateras!\r\n/lev 5 1234 "), 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(startFailure(k.args), k.failure);
        // startFailure has thrown the values away, so an accepted row is read a second time for
        // its number and folder.
        if (k.failure.isEmpty()) {
            const TStartArgs a = ReadArguments(k.args);
            EXPECT_FALSE(a.LinkFile);
            EXPECT_EQ(a.DokNr, k.dokNr);
            EXPECT_EQ(a.CompanyFolder, k.folder);
        }
    }
    // A link file's path with blanks and capitals, split over arguments, keeps its own case.
    const TStartArgs link = ReadArguments({QStringLiteral("/home/Ann/Mina"), QStringLiteral("Fakturor/Faktura"),
                                           QStringLiteral("12.VBSV")});
    EXPECT_TRUE(link.LinkFile);
    // The parts are joined by one blank with none at the end, as the path must name an existing
    // file where case counts. ArgText below is the other form of the same arguments: lower case,
    // with a blank after the last one too, as the messages show it.
    EXPECT_EQ(link.LinkPath, QStringLiteral("/home/Ann/Mina Fakturor/Faktura 12.VBSV"));
    EXPECT_EQ(link.ArgText, QStringLiteral("/home/ann/mina fakturor/faktura 12.vbsv "));
}

TEST(ViewerStart, LinkFilesGiveTheInvoiceOrAClearMessage)
{
    QTemporaryDir dir;
    // Writes a file in the temporary folder and returns its full path, so a table row can create
    // its own file. The file is closed when the lambda returns, which puts the text on disk before
    // ReadLinkFile opens it. EXPECT is used because ASSERT cannot stand in a function that returns
    // a value.
    auto write = [&](const QString& name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    };
    QString guid;
    // A blank in the file name, a declared encoding and an element that is not asked for (other)
    // must not disturb the reading of the two values.
    const QString good = write(QStringLiteral("Min Faktura.vbsv"),
                               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><norvika><companyguid>{ABC}</companyguid>"
                               "<invoice><systemno>42</systemno><other>x</other></invoice></norvika>");
    EXPECT_EQ(ReadLinkFile(good, guid), 42);
    EXPECT_EQ(guid, QStringLiteral("{ABC}"));
    struct Case {
        QString path, message;
    };
    // The %1 in the messages is filled with the row's path when they are compared. A file without
    // systemno and one whose systemno is "x" get the same text. The last row has no companyguid
    // either, and the message about the invoice is still the one expected.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("saknas.vbsv")), QStringLiteral("Fakturan kan inte visas då filen %1 saknas!")},
        {write(QStringLiteral("a.vbsv"), "inte xml <"), QStringLiteral("Länkfilen %1 är ingen giltig XML-fil.")},
        {write(QStringLiteral("b.vbsv"), "<norvika><companyguid>{A}</companyguid></norvika>"),
         QStringLiteral("Länkfilen %1 anger ingen faktura (invoice/systemno saknas).")},
        {write(QStringLiteral("c.vbsv"), "<norvika><invoice><systemno>x</systemno></invoice></norvika>"),
         QStringLiteral("Länkfilen %1 anger ingen faktura (invoice/systemno saknas).")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        try {
            // A normal return is the error here: ReadLinkFile must leave by its exception, which
            // skips the ADD_FAILURE below.
            ReadLinkFile(k.path, guid);
            ADD_FAILURE() << "no failure";
        } catch (const TStartFailure& f) {
            EXPECT_EQ(f.Message, k.message.arg(k.path));
            EXPECT_FALSE(f.Silent);
        }
    }
}

TEST(ViewerStart, WindowSizeFollowsTheScreen)
{
    // The expected sizes follow from the screen's height: 50 is taken off for the client height,
    // and the width is 0.7 of that plus 150. For 1080 this is 1030 and 721 + 150 = 871, for 800 it
    // is 525 + 150 = 675, and for 55 it is 4 + 150 = 154.
    EXPECT_EQ(ClientSizeFor(1080).Height, 1030);
    EXPECT_EQ(ClientSizeFor(1080).Width, 871);
    EXPECT_EQ(ClientSizeFor(800).Width, 675);   // 750 x 0.7 = 525 exactly
    EXPECT_EQ(ClientSizeFor(55).Width, 154);    // 3.5 rounds to even 4
}

// Pictures for the documentation (NORVIKA_SCREENSHOT_DIR) at both screen sizes.
void writeScreenshot(QWidget& window, const QString& name)
{
    // Without the variable the function returns before it touches the window, so an ordinary test
    // run keeps the window's size.
    const QString folder = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    const QSize before = window.size();
    for (const QSize& screen : {QSize(1280, 800), QSize(1920, 1080)}) {
        // Main windows take the size they would have on that screen, with 300 more in width: 675 +
        // 300 = 975 by 750 on the small one, 871 + 300 = 1171 by 1030 on the large one. A dialog
        // keeps its own size, so its two pictures differ in name alone.
        if (window.isWindow() && qobject_cast<QMainWindow*>(&window))
            window.resize(std::min(screen.width(), norvika::viewer::ClientSizeFor(screen.height()).Width + 300),
                          screen.height() - 50);
        // The resize must have reached the layout before the grab, or the picture shows the window
        // half laid out.
        QCoreApplication::processEvents();
        window.grab().save(QDir(folder).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(screen.width()).arg(screen.height())));
    }
    // The tests go on using the window after a picture, so it gets its earlier size back, and the
    // layout is settled again before the next check.
    window.resize(before);
    QCoreApplication::processEvents();
}

// Gives a test its own installation, built with the fixture and removed with it, and storeLogin to
// set the login values the viewer reads at its start. The values lie in the settings and not in
// the installation, so a test sets them itself before it needs them.
class ViewerLogin : public ::testing::Test {
protected:
    Installation install;
    void storeLogin(const QString& user, const QString& password)
    {
        auto reg = platform::registry();
        reg->setValue(QStringLiteral("config/username"), user);
        // A blank password is stored as blank text and not as the encoded form of nothing, so "no
        // password stored" can be told by an empty value.
        reg->setValue(QStringLiteral("config/password"), password.isEmpty() ? QString() : TDataNv::EncodeString(password));
        reg->setValue(QStringLiteral("config/host"), QString());
    }
};

TEST_F(ViewerLogin, DialogLogsInAndRemembersAsChosen)
{
    // Both passes use the same installation. The stored login is blanked at the top of each one,
    // so the second pass does not start with the user name the first one remembered.
    for (bool save : {true, false}) {
        SCOPED_TRACE(save);
        storeLogin(QString(), QString());
        // The host list is one text with a line for each name. It is stored out of order, so
        // finding "alfa" first in the box shows that the dialog sorts it.
        platform::registry()->setValue(QStringLiteral("config/hostlookup"), QStringLiteral("zeta\nalfa"));
        TDataNv data;
        data.sqlcDataSnap.setLocalDataFolder(install.folder());
        norvika::viewer::TLoginForm dialog(data);
        datatest::MessageBoxes boxes;
        // exec() below blocks in its own event loop. The timer is queued before it and fires once
        // that loop runs, with the dialog open. The lambda may hold references to the locals
        // because exec() returns before they go out of scope.
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(dialog.eHost->itemText(0), QStringLiteral("alfa"));
            EXPECT_TRUE(dialog.eUser->text().isEmpty());
            // The blank host goes with the local data folder set above; a name left from the list
            // would send the login elsewhere.
            dialog.eHost->setEditText(QString());
            dialog.eUser->setText(kAdmin);
            dialog.ePassword->setText(QStringLiteral("fel"));
            dialog.cbSpara->setChecked(save);
            // The first click has a wrong password: its message is collected by boxes, and the
            // dialog must stay open for another try. The click after the right password closes the
            // dialog, which ends exec().
            dialog.bOk->click();
            EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Felaktiga användaruppgifter")});
            EXPECT_TRUE(dialog.isVisible());
            dialog.ePassword->setText(kAdminPassword);
            dialog.bOk->click();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_TRUE(data.Connected());
        auto reg = platform::registry();
        // The choice itself is stored in both passes, also when it is "no". With "no" the password
        // must be blank in the settings; with "yes" it is decoded again before the comparison,
        // since the stored text is not the plain one.
        EXPECT_EQ(reg->value(QStringLiteral("config/saveuser")).toBool(), save);
        if (save) {
            EXPECT_EQ(reg->value(QStringLiteral("config/username")).toString(), kAdmin);
            EXPECT_EQ(TDataNv::DecodeString(reg->value(QStringLiteral("config/password")).toString()), kAdminPassword);
        } else {
            EXPECT_TRUE(reg->value(QStringLiteral("config/password")).toString().isEmpty());
        }
    }
    // "&Avbryt": no message.
    TDataNv data;
    norvika::viewer::TLoginForm dialog(data);
    datatest::MessageBoxes boxes;
    QTimer::singleShot(0, &dialog, [&] {
        writeScreenshot(dialog, QStringLiteral("viewer-login"));
        // Without this click the dialog's event loop would not end and the test would hang in
        // exec().
        dialog.bAvbryt->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// The window over a data module of the installation, started as the program starts it.
TEST_F(ViewerLogin, WindowShowsTheInvoiceItsNoteAndItsApprovals)
{
    Company c = install.first();
    c.addSupplier();
    c.addInvoice(5, QStringLiteral("1234"));
    // The stored position has two numbers and no size. The form writes four once the note has been
    // moved, so the viewer has to read both shapes.
    c.exec(QStringLiteral("UPDATE levfakturor SET notis = 'Kolla momsen', notispos = '0;0' WHERE systemnr = 5"));
    // One JPEG page and one PDF with three pages: the 1 + 3 = 4 thumbnails expected further down.
    c.addPicture(5, 1, jpegPage());
    c.addPicture(5, 2, jpegPage(), pdfOf(3), 3);
    c.exec(QStringLiteral("INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt, subject, body) VALUES (1, 5, ?, CURRENT_TIMESTAMP, 'Fråga', 'Ring Åsa')"),
           {kAdmin});
    c.exec(QStringLiteral("INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt, subject, body) VALUES (2, 5, ?, CURRENT_TIMESTAMP, 'Pris', 'Fel pris')"),
           {kAdmin});
    const QDateTime t(QDate(2026, 3, 5), QTime(14, 7, 9));
    // The seal is made from the invoice, the type, the user and the time. The first one repeats
    // the values of its row; the second is made for kAdmin while its row names BERT, so that row
    // and its seal disagree.
    c.addAttest(5, kAdmin, 1, t, norvika::invoice::AttestSeal(5, 1, kAdmin, t));
    c.addAttest(5, QStringLiteral("BERT"), 2, t, norvika::invoice::AttestSeal(5, 2, kAdmin, t));
    storeLogin(kAdmin, kAdminPassword);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("Faktura 5.vbsv"));
    {
        // The inner block closes the file, so its text is on disk before the viewer reads it.
        QFile f(link);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<norvika><companyguid>%1</companyguid><invoice><systemno>5</systemno></invoice></norvika>")
                    .arg(c.guid)
                    .toUtf8());
    }
    TDataNv data;
    data.sqlcDataSnap.setLocalDataFolder(install.folder());
    norvika::viewer::TMainForm form(data);
    // Before an invoice is read, the numbers are blank and the version stands on a row of its
    // own, never where the document number goes.
    EXPECT_TRUE(form.lDokNr->text().isEmpty());
    EXPECT_TRUE(form.lVersion->text().startsWith(QStringLiteral("Version ")));
    // The file name holds a blank, so the link reaches the form in several arguments, as a command
    // line would split it, and the form has to join them again.
    form.Arguments = link.split(QLatin1Char(' '));
    bool shown = false;
    // The hook is set before show(), as the start runs by itself once the window is shown. The
    // loop below keeps the events going until the first page or a message box appears, or 60
    // seconds have passed.
    form.FirstPageShown = [&] { shown = true; };
    datatest::MessageBoxes boxes;
    form.show();
    QElapsedTimer clock;
    clock.start();
    while (!shown && boxes.texts.isEmpty() && clock.elapsed() < 60000)
        QTest::qWait(20);
    // A box here means the start was refused. The checks after it would then only repeat that
    // error, so the test stops and prints the texts of the boxes.
    ASSERT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Vebro Norvika Viewer - Åkerlund & Söner AB (1234)"));
    EXPECT_EQ(form.ThumbnailCount(), 4);
    EXPECT_EQ(form.lSystemNr->text(), QStringLiteral("5"));
    EXPECT_EQ(form.lDokNr->text(), QStringLiteral("1234"));
    EXPECT_GT(form.lVersion->y(), form.lDokNr->y());
    EXPECT_TRUE(form.Document.HasNotis());
    EXPECT_EQ(form.Document.NotisText(), QStringLiteral("Kolla momsen"));
    // Saving is offered only after a change; reading a stored note is not one.
    EXPECT_FALSE(form.aNotisSave->isEnabled());
    writeScreenshot(form, QStringLiteral("viewer-page"));

    // A moved note is saved and committed; another page then shows it at its new place.
    form.Document.MoveNotis(QRect(60, 70, 300, 200));
    EXPECT_TRUE(form.aNotisSave->isEnabled());
    form.aNotisSave->trigger();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    // QRect takes left, top, width and height, and the stored text keeps that order. The value is
    // read from the database and not from the form, so it shows that the note was stored.
    EXPECT_EQ(c.value(QStringLiteral("SELECT notispos FROM levfakturor WHERE systemnr = 5")).toString(),
              QStringLiteral("60;70;300;200"));
    // Indexes start at 0, so this is the third thumbnail, a page of the PDF picture. The note
    // belongs to the invoice and not to a page, so it must show here too.
    form.SelectThumbnail(2);
    EXPECT_EQ(form.Document.NotisBox(), QRect(60, 70, 300, 200));
    // A new note that is not saved gives way to the stored one on the next page.
    form.Document.SetNotisText(QStringLiteral("Osparad"));
    form.SelectThumbnail(1);
    EXPECT_EQ(form.Document.NotisText(), QStringLiteral("Kolla momsen"));

    // The magnifier on and off; a zoom choice removes it.
    form.aMagnifier->trigger();
    // The page is one layer of the view and the magnifier a second one, which the zoom choice
    // below takes away again.
    EXPECT_EQ(form.EnView->LayerCount(), 2);
    form.aWidth->trigger();
    EXPECT_EQ(form.EnView->LayerCount(), 1);

    // On "Spårning" only the magnifier stays enabled.
    form.pcSidor->setCurrentIndex(1);
    for (QAction* a : {form.aWhole, form.aWidth, form.a100Percent, form.aPrint, form.aExport, form.aNotis, form.aNotisSave})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(form.aMagnifier->isEnabled());
    // The notes read by subject: "Fråga" before "Pris".
    EXPECT_EQ(form.mNoteringBody->toPlainText(), QStringLiteral("Ring Åsa"));
    writeScreenshot(form, QStringLiteral("viewer-sparning"));

    // Deleting and saving stores a blank note.
    form.pcSidor->setCurrentIndex(0);
    form.aNotisDelete->trigger();
    form.aNotisSave->trigger();
    // COALESCE lets a NULL and an empty text both pass as a blank note.
    EXPECT_TRUE(c.value(QStringLiteral("SELECT COALESCE(notis, '') FROM levfakturor WHERE systemnr = 5")).toString().isEmpty());
    form.SelectThumbnail(0);
    EXPECT_FALSE(form.Document.HasNotis());
    form.close();
    // Closing keeps the heights of the notes for the next run.
    const auto reg = platform::registry();
    // The heights depend on fonts and screen, so the test asks for a positive number and not for a
    // certain one.
    EXPECT_GT(reg->value(QStringLiteral("Viewer/Forms/MainForm/gbNoteringar")).toInt(), 0);
    EXPECT_GT(reg->value(QStringLiteral("Viewer/Forms/MainForm/cxgNoteringar")).toInt(), 0);
}

// A link to another company's invoice never opens the user's own invoice of that number.
TEST_F(ViewerLogin, ALinkToACompanyWithoutRightsIsRefusedWithItsMessage)
{
    // The user's own company has an invoice 5 with document number 1234, and the link names number
    // 5 in the other company. A viewer that went by the number alone would show 1234, which the
    // last checks rule out.
    Company own = install.first();
    own.addSupplier();
    own.addInvoice(5, QStringLiteral("1234"));
    own.addPicture(5, 1, jpegPage());
    const QString other = install.addCompany(QStringLiteral("Annat AB"), 0);
    storeLogin(kAdmin, kAdminPassword);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("faktura5.vbsv"));
    {
        QFile f(link);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<norvika><companyguid>%1</companyguid><invoice><systemno>5</systemno></invoice></norvika>")
                    .arg(other)
                    .toUtf8());
    }
    TDataNv data;
    data.sqlcDataSnap.setLocalDataFolder(install.folder());
    norvika::viewer::TMainForm form(data);
    form.Arguments = {link};
    bool shown = false;
    form.FirstPageShown = [&] { shown = true; };
    form.LoginShown = [] {};
    datatest::MessageBoxes boxes;
    form.show();
    QElapsedTimer clock;
    clock.start();
    // The loop ends at a page or at a box, whichever comes first, so a page opened by mistake is
    // caught at once by the check on shown.
    while (!shown && boxes.texts.isEmpty() && clock.elapsed() < 60000)
        QTest::qWait(20);
    EXPECT_FALSE(shown);
    // The message holds the GUID from the link and then the arguments in lower case with a blank
    // at the end, the form ArgText has.
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Kan inte identifiera företaget %1\r\n%2 ").arg(other, link.toLower())});
    EXPECT_EQ(form.ThumbnailCount(), 0);
    EXPECT_FALSE(form.windowTitle().contains(QStringLiteral("1234")));
}

// The real program, run without a user (boxes printed, the run ends at the first page).
class ViewerProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order counts: the hashes are set and the database engine is ready before the
        // installation creates its databases and logins. The installation goes into the platform's
        // data folder and not a temporary one, because the viewer runs as a process of its own and
        // looks there.
        servertest::useFastHashes();
        testenv::ensureFirebird();
        result = server::initializeInstallation(datatest::installationRequest(platform::dataDirectory()));
        c = {{QString(), QString(), result.companyDatabase}, result.companyGuid};
        c.addSupplier();
        c.addInvoice(5, QStringLiteral("1234"));
        c.addPicture(5, 1, jpegPage());
        c.addPicture(5, 2, jpegPage(), pdfOf(3), 3);
        // The folder by which the /lev route finds the company. It is stored with capitals and a
        // backslash at the end, and the test passes it without either.
        execSql({QString(), QString(), result.systemDatabase}, QStringLiteral("UPDATE companies SET extra1 = ? WHERE guid = ?"),
                {QStringLiteral("C:\\Företag\\AB 1\\"), c.guid});
    }
    // The installation lies in the process's data folder, where the program finds it: it goes
    // again, so the next test installs anew.
    void TearDown() override { testenv::dropDatabases({result.systemDatabase, result.companyDatabase}); }
    // The login as the main program's dialog stores it.
    void storeLogin(const QString& user, const QString& password)
    {
        auto reg = platform::registry();
        reg->setValue(QStringLiteral("config/host"), QString());
        reg->setValue(QStringLiteral("config/username"), user);
        reg->setValue(QStringLiteral("config/password"), password.isEmpty() ? QString() : TDataNv::EncodeString(password));
        // The viewer reads the settings in another process. Without sync() the values could still
        // lie in this process's memory when it starts.
        reg->sync();
    }
    QString linkFile(int systemNr)
    {
        // The folder and the file have blanks, capitals and a Swedish letter in their names, and
        // the ending is in capitals, so a run also tests how the program joins and reads such a
        // path.
        const QString path = QDir(platform::dataDirectory()).filePath(QStringLiteral("Mina Länkar/Faktura %1.VBSV").arg(systemNr));
        // QFile does not create missing folders, so the folder must exist before the file is
        // opened.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<norvika><companyguid>%1</companyguid><invoice><systemno>%2</systemno></invoice></norvika>")
                    .arg(c.guid)
                    .arg(systemNr)
                    .toUtf8());
        return path;
    }
    // Runs the viewer once to its end and returns what it printed. The exit code must be 0 also
    // for a refused start, so the callers tell the outcomes apart by the text alone.
    QString run(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child must read the settings file this test has written, so its configuration folder
        // is the one below the test's data folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), testenv::dataDir() + QStringLiteral("/settings"));
        env.insert(QStringLiteral("NORVIKA_VIEWER_NO_USER"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        // Warnings go to the error channel. Mixed into the output they would break the comparison
        // with the exact expected text.
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral(NORVIKA_VIEWER_EXE), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    server::InstallationResult result;
    Company c;
};

TEST_F(ViewerProcess, LinkFileLevRouteAndBadStarts)
{
    storeLogin(kAdmin, kAdminPassword);
    const QString shown = QStringLiteral("Rubrik: Vebro Norvika Viewer - Åkerlund & Söner AB (1234)\nMiniatyrer: 4\n");
    EXPECT_EQ(run(linkFile(5).split(QLatin1Char(' '))), shown);
    // The stored folder is "C:\Företag\AB 1\". The arguments arrive as "c:\företag\ab" and "1", so
    // the company must be found after joining them and without regard to case or the last
    // backslash.
    EXPECT_EQ(run({QStringLiteral("/LEV"), QStringLiteral("5"), QStringLiteral("1234"), QStringLiteral("c:\\företag\\ab"),
                   QStringLiteral("1")}),
              shown);
    // The message ends with its own "\r\n" and the program prints one more "\n" after it, hence
    // the two line ends.
    EXPECT_EQ(run({}), QStringLiteral("Meddelande: Felaktiga parametrar\r\n\n"));
    const QString missing = QDir(platform::dataDirectory()).filePath(QStringLiteral("Borta.vbsv"));
    // Both texts are filled by one arg() call, so a percent sign in the path is not taken for a
    // place to fill.
    EXPECT_EQ(run({missing}), QStringLiteral("Meddelande: Fakturan kan inte visas då filen %1 saknas!\r\n%2 \n")
                                  .arg(missing, missing.toLower()));
    // A stored login that fails leads to the login dialog, not to a message.
    storeLogin(kAdmin, QStringLiteral("fel"));
    // The password differs from the stored login's real one, and the run ends where a user would
    // have to type, with the line that tells the dialog is shown.
    EXPECT_EQ(run(linkFile(5).split(QLatin1Char(' '))), QStringLiteral("Inloggning visas\n"));
}

TEST_F(ViewerProcess, ALinkFileTheMainProgramWritesOpensItsInvoice)
{
    storeLogin(kAdmin, kAdminPassword);
    // The main program's session, with the connector of a company without accounting system and
    // no company setting naming the company's GUID (nothing writes it).
    norvika::erp::RegisterErpConnectors();
    // LoginNAS takes the user and password from UserInformation, so both are set before it. A
    // blank host means the local installation, as in the stored login.
    auto main = std::make_unique<norvika::data::TvbnData>();
    main->UserInformation.UserId = kAdmin;
    main->UserInformation.Password = kAdminPassword;
    ASSERT_TRUE(main->LoginNAS(QString()));
    // A precondition of the test: with no such setting in the company, the GUID in the link can
    // only come from the system database.
    ASSERT_TRUE(c.value(QStringLiteral("SELECT COUNT(*) FROM defaults WHERE grupp = 'config' AND id = 'companyguid'")).toInt() == 0);
    main->ErpSystemCreate(norvika::data::erptUnkown);
    ASSERT_NE(main->ErpSystem, nullptr);
    QTemporaryDir dir;
    // The link folder has a blank and a Swedish letter, so the path the main program writes has to
    // survive the split into arguments below.
    main->ErpSystem->DocumentPath = dir.filePath(QStringLiteral("länk filer"));
    QDir().mkpath(main->ErpSystem->DocumentPath);
    const QString link = main->ErpSystem->CreateVbsvFile(QString(), 5);
    ASSERT_TRUE(QFile::exists(link));

    QString guid;
    // The link is read here first, before the program is run on it. If the two programs disagree
    // about the file, the test fails at this line and not on the printed text of a whole run.
    EXPECT_EQ(ReadLinkFile(link, guid), 5);
    EXPECT_EQ(guid, c.guid) << "the company as the system database registers it";
    EXPECT_EQ(run(link.split(QLatin1Char(' '))), QStringLiteral("Rubrik: Vebro Norvika Viewer - Åkerlund & Söner AB (1234)\nMiniatyrer: 4\n"));
}

TEST_F(ViewerProcess, BesideTheMainProgramsDataModule)
{
    storeLogin(kAdmin, kAdminPassword);
    // The main program's data module holds its session open on the same database throughout.
    auto main = std::make_unique<norvika::data::TvbnData>();
    main->UserInformation.UserId = kAdmin;
    main->UserInformation.Password = kAdminPassword;
    ASSERT_TRUE(main->LoginNAS(QString()));
    const QString shown = QStringLiteral("Rubrik: Vebro Norvika Viewer - Åkerlund & Söner AB (1234)\nMiniatyrer: 4\n");
    EXPECT_EQ(run(linkFile(5).split(QLatin1Char(' '))), shown);

    // A note the viewer's data module saves is read by the main data module.
    auto viewer = std::make_unique<TDataNv>();
    // The calls have a fixed order: the user and password, Login, the choice of the company by its
    // GUID, then LoginNAS for that company.
    viewer->UserInformation.UserId = kAdmin;
    viewer->UserInformation.Password = kAdminPassword;
    viewer->Login(QString());
    viewer->SetDatabase(QString(), c.guid);
    viewer->LoginNAS();
    int systemNr = 5;
    norvika::pages::TNotisData notis;
    norvika::data::TThumbnailStrip strip;
    // The note has to be read before it can be saved: GetPictures is given the same notis that
    // SparaNotis then gets with the new text.
    viewer->GetPictures(systemNr, 0, notis, strip);
    viewer->SparaNotis(QStringLiteral("Från visaren"), QStringLiteral("10;20;300;200"), notis);
    // The query is closed and opened again with its parameter, so the row is read from the
    // database and not taken from an earlier result.
    main->vbnLevFaktura.Close();
    main->vbnLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(5);
    main->vbnLevFaktura.Open();
    EXPECT_EQ(main->vbnLevFaktura.FieldByName(QStringLiteral("NOTIS")).AsString(), QStringLiteral("Från visaren"));

    // A note the main module commits is shown by the next viewer run.
    main->vbnLevFaktura.Edit();
    // Post keeps the change in the data set, ApplyUpdates sends it to the database and Commit
    // makes it visible to other sessions. All three are needed before the viewer's run can see the
    // new text. The 0 allows no errors, and the result counts those that occurred.
    main->vbnLevFaktura.FieldByName(QStringLiteral("NOTIS")).SetAsString(QStringLiteral("Från huvudprogrammet"));
    main->vbnLevFaktura.Post();
    ASSERT_EQ(main->vbnLevFaktura.ApplyUpdates(0), 0);
    main->Commit();
    // The viewer's data module of this process goes first, so the run has just the main program's
    // session beside it.
    viewer.reset();
    EXPECT_EQ(run(linkFile(5).split(QLatin1Char(' '))), shown);
    // The printed lines do not hold the note, so the database is asked: the run must have left the
    // main program's text as it was.
    EXPECT_EQ(c.value(QStringLiteral("SELECT notis FROM levfakturor WHERE systemnr = 5")).toString(),
              QStringLiteral("Från huvudprogrammet"));
}

} // namespace
