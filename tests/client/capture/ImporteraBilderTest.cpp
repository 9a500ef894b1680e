// The folder import on a real company database: which files it takes, the dialog's three
// answers, failures, the timer around the run, deleting imported files and the stored folder.

#include "../data/DataModuleFixture.h"

#include "ImporteraBilder.h"
#include "SkannerF.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPdfWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using norvika::capture::ImporteraBilderUi;
using norvika::capture::TImporteraBilder;

namespace {

// Answers as scripted and remembers what was asked and shown.
struct ScriptedUi : ImporteraBilderUi {
    // Left empty, it plays a folder dialog that the user cancelled.
    QString folderAnswer;
    // Together with confirmAnswer this makes an untouched ScriptedUi say yes throughout, so the
    // run goes on to deleting the imported files.
    int importAnswer = norvika::capture::iaJa;
    bool confirmAnswer = true;
    std::function<bool(const QString&)> confirmFor;   // when set, answers in place of confirmAnswer
    // Negative: the run is never cancelled. Otherwise the flag is up once this many steps are
    // done, so 1 lets one step pass first.
    int cancelAfterSteps = -1;
    int steps = 0;
    // Errors and failure lists share this list, so a size of 1 also says that nothing else was
    // shown.
    QStringList shown;
    // Titles of the folder dialog and yes/no questions, in the order they came.
    QStringList asked;
    QString importLabel;
    int refreshes = 0;

    QString AskFolder(const QString&, const QString& title) override
    {
        asked << title;
        return folderAnswer;
    }
    int AskImport(const QString& label) override
    {
        importLabel = label;
        return importAnswer;
    }
    void ShowError(const QString& text) override { shown << text; }
    void ShowFailures(const QString& text) override { shown << text; }
    bool Confirm(const QString& question) override
    {
        asked << question;
        // confirmFor sees the question, so one run can get yes to one question and no to another.
        return confirmFor ? confirmFor(question) : confirmAnswer;
    }
    void ProgressStart(int, const QString&) override {}
    void ProgressStep() override { ++steps; }
    // steps only grows, so once the flag is up it stays up for the rest of the run.
    bool ProgressCancelled() override { return cancelAfterSteps >= 0 && steps >= cancelAfterSteps; }
    void ProgressEnd() override {}
    void RefreshNya() override { ++refreshes; }
};

// A second user beside the installation's own, needed where two users' folders are compared.
const QString kBo = QStringLiteral("BO");
const QString kBoPassword = QStringLiteral("Bo-Hemlig1");

// One installation serves the suite, while the session, the folder and the timer list are new for
// each test. A test puts files in folder, calls run(ui).Run() and then looks at bilder, at what ui
// recorded and at timer. SetUp makes the state known again, since rows and stored settings outlive
// a test in the shared database.
class FolderImport : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_install = new datatest::Installation;
        // BO needs both entries, one in the installation with the company's guid and one among the
        // company's users, before he can log in to it.
        s_install->addUser(kBo, kBoPassword, true, {s_install->result.companyGuid});
        s_install->addCompanyUser(s_install->company(), kBo, QStringLiteral("J"), 0, QStringLiteral("J"));
    }
    static void TearDownTestSuite()
    {
        delete s_install;
        s_install = nullptr;
    }
    void SetUp() override
    {
        datatest::execSql(s_install->company(), QStringLiteral("DELETE FROM bilder"));
        data = datatest::dataModule(*s_install);
        // An assertion, because the next line needs the user id that the login gives.
        ASSERT_TRUE(data->LoginNAS(QString()));
        // Stored for the logged-in user without a trailing slash. The run then finds the folder
        // without asking, and a slash seen later shows that the run itself wrote the value.
        data->SaveUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("bildpath"), folder.path());
    }

    // Builds an import for the logged-in session that writes its timer calls to this fixture. The
    // run reports into ui, so ui must live until the run is over.
    TImporteraBilder run(ScriptedUi& ui)
    {
        TImporteraBilder import(*data, ui);
        import.SetTimer = [this](bool on) { timer << on; };
        import.RegistryFolder = [] { return QString(); };
        return import;
    }

    QString picture(const QString& name)
    {
        QImage image(300, 400, QImage::Format_RGB888);
        image.fill(QColor(30, 120, 200));
        const QString path = folder.filePath(name);
        // The format is given outright, so the file holds JPEG data whatever its name says, a.png
        // included.
        image.save(path, "JPEG");
        return path;
    }
    QString pdf(const QString& name, int pages)
    {
        const QString path = folder.filePath(name);
        QPdfWriter writer(path);
        // Declared after writer and therefore destroyed before it, so the painting has ended and
        // the PDF is complete when the caller gets the path.
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            // The writer starts on a first page of its own, so a break is needed only between
            // pages: 3 pages take 2 calls.
            if (i > 0)
                writer.newPage();
            painter.drawText(100, 100, QStringLiteral("Sida %1").arg(i + 1));
        }
        return path;
    }
    // Writes the bytes as they are, for files whose content does not fit their name. The file is
    // closed when f goes out of scope, before the caller uses the path.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    static int count(const QString& sql)
    {
        return datatest::queryValue(s_install->company(), sql).toInt();
    }
    QString storedFolder()
    {
        // The empty default makes a missing setting and an empty one look the same to the tests.
        return data->GetUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("bildpath"), QString());
    }

    static inline datatest::Installation* s_install = nullptr;
    std::unique_ptr<norvika::data::TvbnData> data;
    QTemporaryDir folder;
    // Every switch of the timer in order; {false, true} means turned off once and on again once.
    QList<bool> timer;
};

TEST_F(FolderImport, TakesTheMatchingFilesOfTheFolderItselfSortedWithoutRegardToCase)
{
    // The patterns are in small letters, yet b.JPG and C.pdf below must match them as well.
    EXPECT_EQ(norvika::capture::ImportPatterns(norvika::capture::PictureFileFilter()),
              (QStringList{"*.tif", "*.tiff", "*.gif", "*.jpg", "*.jpeg", "*.bmp", "*.png", "*.pdf"}));
    picture(QStringLiteral("b.JPG"));
    picture(QStringLiteral("a.png"));
    pdf(QStringLiteral("C.pdf"), 1);
    file(QStringLiteral("x.txt"), "text");
    QDir(folder.path()).mkdir(QStringLiteral("sub"));
    // A picture of the right kind one level down: the search must not enter subfolders.
    picture(QStringLiteral("sub/d.jpg"));
    const QStringList files = norvika::capture::ImportFiles(folder.path(), norvika::capture::ImportPatterns(norvika::capture::PictureFileFilter()));
    // Sorted by character code C.pdf would come first, as capitals precede small letters; without
    // regard to case it comes last.
    EXPECT_EQ(files, (QStringList{folder.filePath("a.png"), folder.filePath("b.JPG"), folder.filePath("C.pdf")}));
}

TEST_F(FolderImport, JaStoresOneBatchCommittedPerFileAndDeletesOnlyTheImportedFiles)
{
    // Three readable files, one of them a PDF of 3 pages, and then a fourth that only has a
    // picture's name.
    const QStringList sources{picture(QStringLiteral("1.jpg")), pdf(QStringLiteral("2.pdf"), 3), picture(QStringLiteral("3.jpeg"))};
    const QString broken = file(QStringLiteral("4.jpg"), "inte en bild");
    ScriptedUi ui;
    EXPECT_EQ(run(ui).Run(), 0);
    // The question counts the files found, before any is read: 4 here, though only 3 can be
    // stored.
    EXPECT_EQ(ui.importLabel, QStringLiteral("Importera 4 bilder?"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 3);
    // All three rows carry the same batchguid, which ties one run's pictures together.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT batchguid) FROM bilder")), 1);
    // The PDF is one row with its page count, not a row for each page.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE sidor = 3")), 1);
    ASSERT_EQ(ui.shown.size(), 1);
    // A single failure gets this short form with the file's name; several are gathered under a
    // heading, as in the next test.
    EXPECT_TRUE(ui.shown.first().startsWith(QStringLiteral("Kunde inte läsa in 4.jpg.\r\n"))) << ui.shown.first().toStdString();
    EXPECT_TRUE(ui.asked.contains(QStringLiteral("Radera inlästa filer?")));
    for (const QString& source : sources)
        EXPECT_FALSE(QFile::exists(source)) << source.toStdString();
    // The failed file must stay, since its content is not in the database.
    EXPECT_TRUE(QFile::exists(broken));
    EXPECT_EQ(ui.refreshes, 1);
    // The slash at the end was not there in SetUp, so the run stored the folder anew.
    EXPECT_EQ(storedFolder(), folder.path() + QLatin1Char('/'));
    EXPECT_EQ(timer, (QList<bool>{false, true}));
}

TEST_F(FolderImport, ThreeFailuresAreListedWithTheirOwnTexts)
{
    // Three ways to fail: an empty file, text under a picture's name, and 100 bytes that are no
    // PDF.
    file(QStringLiteral("a.jpg"), "");
    file(QStringLiteral("b.png"), "inte en bild");
    file(QStringLiteral("c.pdf"), QByteArray(100, 'x'));
    ScriptedUi ui;
    ui.confirmAnswer = false;
    run(ui).Run();
    ASSERT_EQ(ui.shown.size(), 1);
    const QString text = ui.shown.first();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Kunde inte läsa fölajnde filer:\r\n\r\n")));
    for (const char* name : {"a.jpg: ", "b.png: ", "c.pdf: "})
        EXPECT_TRUE(text.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 0);
    // With nothing imported there is nothing to delete, so the question never comes.
    EXPECT_FALSE(ui.asked.contains(QStringLiteral("Radera inlästa filer?")));
    EXPECT_EQ(timer, (QList<bool>{false, true}));
}

TEST_F(FolderImport, AnIncompletePictureIsImportedOnlyWhenTheUserWantsIt)
{
    const QString whole = picture(QStringLiteral("a.jpg"));
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    source.close();
    // Half of a real JPEG: the beginning is intact, so it is recognised as a picture, but the
    // image data ends too early.
    const QString cut = file(QStringLiteral("b.jpg"), bytes.left(bytes.size() / 2));
    const QString question = QStringLiteral("Bilden b.jpg är ofullständig. Importera ändå?");

    ScriptedUi no;
    // Yes only to the question about deleting, so the question about b.jpg gets a no.
    no.confirmFor = [](const QString& asked) { return asked.startsWith(QLatin1String("Radera")); };
    run(no).Run();
    EXPECT_TRUE(no.asked.contains(question)) << no.asked.join(u'|').toStdString();
    // Turning the file down is the user's choice and not a failure, so no list is shown.
    EXPECT_TRUE(no.shown.isEmpty()) << no.shown.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 1);
    EXPECT_FALSE(QFile::exists(whole)) << "the imported file went";
    EXPECT_TRUE(QFile::exists(cut)) << "the refused one stays where it is";

    ScriptedUi yes;
    // The first run removed a.jpg, so this one finds b.jpg alone and the count goes from 1 to 2.
    run(yes).Run();
    EXPECT_TRUE(yes.asked.contains(question));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 2);
    EXPECT_FALSE(QFile::exists(cut));
}

// A way for a run to end with nothing stored, and the value Run then returns. Only Visa gives 1;
// No and an empty folder both give 0.
struct EndCase {
    const char* name;
    int answer;
    bool emptyFolder;
    int result;
};

// FolderImport is a test class already, so only the parameter interface is added to it.
class FolderImportEnds : public FolderImport, public ::testing::WithParamInterface<EndCase> {};

TEST_P(FolderImportEnds, StoreNothingAndTurnTheTimerOnAgain)
{
    const EndCase& c = GetParam();
    if (!c.emptyFolder)
        picture(QStringLiteral("1.jpg"));
    // Takes away the folder SetUp stored, so the run has to ask and gets folderAnswer.
    data->SaveUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("bildpath"), QString());
    ScriptedUi ui;
    ui.folderAnswer = folder.path();
    ui.importAnswer = c.answer;
    EXPECT_EQ(run(ui).Run(), c.result);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 0);
    // The folder was chosen in the dialog, but a run that imports nothing does not keep it.
    EXPECT_EQ(storedFolder(), QString());
    EXPECT_EQ(timer, (QList<bool>{false, true}));
    if (c.emptyFolder) {
        EXPECT_EQ(ui.shown, QStringList{QStringLiteral("Finns inga bilder att importera!")});
    }
}

// GoogleTest finds this overload by the argument's type and prints the name in place of the
// struct's raw bytes.
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderImportEnds,
                         ::testing::Values(EndCase{"Visa", norvika::capture::iaVisa, false, 1},
                                           EndCase{"Nej", norvika::capture::iaNej, false, 0},
                                           EndCase{"NoPictures", norvika::capture::iaJa, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderImport, AMissingFolderIsAskedForAndStoredAndACancelledDialogEndsSilently)
{
    // A stored folder that no longer exists is treated like none at all: the user is asked.
    data->SaveUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("bildpath"), folder.filePath("finns-inte"));
    {
        ScriptedUi ui;
        // folderAnswer is empty, so the run ends with 0 and no message, and the timer still comes
        // back on.
        EXPECT_EQ(run(ui).Run(), 0);
        EXPECT_TRUE(ui.asked.contains(QStringLiteral("Ange katalog med fakturabilder")));
        EXPECT_TRUE(ui.shown.isEmpty());
        EXPECT_EQ(timer, (QList<bool>{false, true}));
    }
    picture(QStringLiteral("1.jpg"));
    ScriptedUi ui;
    ui.folderAnswer = folder.path();
    // No to deleting afterwards; the picture is stored and the folder kept all the same.
    ui.confirmAnswer = false;
    run(ui).Run();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 1);
    EXPECT_EQ(storedFolder(), folder.path() + QLatin1Char('/'));
}

TEST_F(FolderImport, TheCancelFlagAsksBeforeEveryLaterFileAndYesSkipsTheRest)
{
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
        picture(QString::fromLatin1(name));
    ScriptedUi ui;
    // The first file goes through, then the flag is up and the question comes before 2.jpg. The
    // yes skips 2.jpg and 3.jpg together, so it is asked once and one row is stored.
    ui.cancelAfterSteps = 1;
    ui.confirmAnswer = true;
    run(ui).Run();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 1);
    EXPECT_EQ(ui.asked.count(QStringLiteral("Avbryt inläsningen?")), 1);
    EXPECT_TRUE(QFile::exists(folder.filePath("2.jpg")));
    // The same yes answers the question about deleting, which concerns just the file that was
    // imported.
    EXPECT_FALSE(QFile::exists(folder.filePath("1.jpg")));
}

// The picture folder is each user's own: one user's folder never becomes another's, and the
// company-wide row (which older versions wrote) is neither read nor written.
TEST_F(FolderImport, EachUserImportsFromAndKeepsHisOwnFolder)
{
    auto bo = datatest::dataModule(*s_install, kBo, kBoPassword);
    ASSERT_TRUE(bo->LoginNAS(QString()));
    QTemporaryDir boFolder;
    QTemporaryDir companyFolder;
    const auto stored = [](norvika::data::TvbnData& session, const QString& user) {
        session.UserInformation.Refresh.Default = QDateTime();
        return session.GetUserDefaultText(user, QStringLiteral("config"), QStringLiteral("bildpath"), QString());
    };
    // An empty user means the company-wide row. It is planted so that a run falling back on it
    // would import firma.jpg and be noticed.
    data->SaveUserDefaultText(QString(), QStringLiteral("config"), QStringLiteral("bildpath"), companyFolder.path());
    picture(QStringLiteral("anna.jpg"));
    QImage(200, 300, QImage::Format_RGB888).save(QDir(companyFolder.path()).filePath(QStringLiteral("firma.jpg")), "JPEG");
    QImage(200, 300, QImage::Format_RGB888).save(QDir(boFolder.path()).filePath(QStringLiteral("bo.jpg")), "JPEG");

    // BO has no folder of his own yet: he is asked, though ANNA and the company have one.
    {
        ScriptedUi ui;
        ui.folderAnswer = boFolder.path();
        ui.confirmAnswer = false;
        // Built by hand, because run() would use ANNA's session and write to the timer list.
        TImporteraBilder import(*bo, ui);
        import.SetTimer = [](bool) {};
        import.RegistryFolder = [] { return QString(); };
        import.Run();
        EXPECT_TRUE(ui.asked.contains(QStringLiteral("Ange katalog med fakturabilder"))) << ui.asked.join(u'|').toStdString();
    }
    // bilder was emptied in SetUp, so this is the only row and its name tells which folder was
    // read.
    EXPECT_EQ(datatest::queryValue(s_install->company(), QStringLiteral("SELECT filnamn FROM bilder")).toString(), QStringLiteral("bo.jpg"));
    EXPECT_EQ(stored(*bo, kBo), boFolder.path() + QLatin1Char('/'));
    // Still without the slash: BO's run has not touched her setting, and her own run comes later.
    EXPECT_EQ(stored(*data, datatest::kAdmin), folder.path()) << "ANNA keeps her folder";
    EXPECT_EQ(stored(*data, QString()), companyFolder.path()) << "the company row is not written";

    // ANNA's run reads her own folder, not BO's.
    ScriptedUi anna;
    anna.confirmAnswer = false;
    run(anna).Run();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE filnamn = 'anna.jpg'")), 1);
    // BO's picture and hers; firma.jpg in the company's folder was never taken.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder")), 2);

    // The scan window's file dialog opens in the user's own folder.
    QStringList starts;
    for (norvika::data::TvbnData* session : {data.get(), bo.get()}) {
        // Both forms get the same folder as last argument, so BO's differing start below can only
        // come from his own setting.
        norvika::capture::TSkannaForm form(*session, nullptr, folder.path());
        form.ChooseFiles = [&](const QString& start) {
            starts << start;
            // An empty list is a cancelled choice, so the form imports nothing and only the start
            // folder is recorded.
            return QStringList();
        };
        form.bImporteraClick();
    }
    EXPECT_EQ(starts, (QStringList{folder.path() + QLatin1Char('/'), boFolder.path() + QLatin1Char('/')}));
}

} // namespace
