// The global handlers carried out: boxes through the program's message dialog (answered by the
// test), the reconnect loop with its messages, the "-502" re-opens, the crash dialog's answers and
// the crash report.
#include "FailurePolicy.h"
#include "FailureTestSupport.h"

#include "appserver/ServerError.h"
#include "firebird/FbError.h"
#include "Msgdlg.h"
#include "vbFunc.h"
#include "AnsweringBoxes.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <ibase.h>

#include <gtest/gtest.h>

using namespace norvika::main;
using namespace norvika::main::testing;

namespace {

struct Box {
    QString text;
    shared::TMsgDlgType type;
    shared::TMsgDlgButtons buttons;
    bool progressOpen;   // a progress window was still open when the box came
};

// Only the database is made to succeed at its first open. The server keeps the default of no
// successful try, so a test that loses the server gets the failing case without further setup.
class FailurePolicyTest : public ::testing::Test {
protected:
    FailurePolicyTest()
        : m_answerer(testenv::AnsweringBoxes::Choice([this](const shared::MessageDlgPrompt& prompt) {
              // The progress state is copied at the moment the box is asked for. Reading the flag
              // after the handler returns would show false in any case, since the window is gone
              // by then.
              boxes.push_back(Box{prompt.text, prompt.type, prompt.buttons, progressOpen});
              return testenv::AnsweringBoxes::firstButton(prompt);
          }))
    {
        database.succeedAtOpen = 1;   // re-opens work unless a test says otherwise
    }

    // Called while the policy member is being initialised, so everything read directly here, such
    // as the report folder's path, must belong to a member declared earlier. The lambdas and
    // pointers are followed later and see current values.
    FailurePolicy::Hooks hooks()
    {
        FailurePolicy::Hooks h;
        h.InLoggad = [this] { return inLoggad; };
        h.database = &database;
        h.server = &server;
        h.createProgress = [this](const QString& message) -> std::unique_ptr<ReconnectProgress> {
            progressMessages << message;
            // The fake sets progressOpen to true when created and to false when destroyed, so the
            // flag follows the lifetime of the object the policy owns, not calls to Show.
            auto progress = std::make_unique<FakeProgress>(clock, &progressOpen);
            // Copied when the window is created, so a test must set cancelAtMs before it raises
            // the error.
            progress->cancelAtMs = cancelAtMs;
            return progress;
        };
        h.crashDialog = [this](const QString& message, bool canContinue) {
            crashDialogs.push_back({message, canContinue});
            return crashAnswer;
        };
        h.closeMainWindow = [this] { ++mainWindowCloses; };
        h.companyName = [] { return QStringLiteral("Bygg & Måleri AB"); };
        h.userFullName = [] { return QStringLiteral("Åsa Ek"); };
        h.showReport = [this](const CrashReport& report, const QString& path) { reports.push_back({report, path}); };
        h.reportFolder = reportDir.path();
        h.clock = &clock;
        // Without this translator the policy would have no way to read a DataSetError, a type that
        // only the test support declares.
        h.translate = TranslateDataSetError;
        return h;
    }

    // The exception pointer holds a copy with the static type E. Pass the concrete error type,
    // since a reference to a base class would be sliced and classified as the base.
    template <class E>
    bool crash(const E& e, const FailureOrigin& origin = {})
    {
        return policy.MadExceptionHandler1Exception(std::make_exception_ptr(e), origin);
    }

    static fb::Error networkError()
    {
        return fb::Error(QStringLiteral("Unable to complete network request to host \"db\"."), isc_network_error, -902);
    }

    // Declared before the two targets, which keep a reference to it and add their opening cost to
    // it.
    FakeClock clock;
    FakeTarget database{clock};
    FakeTarget server{clock};
    bool inLoggad = true;
    // A negative value means the cancel button is never pressed; otherwise Avbryt turns true once
    // the clock reaches this time.
    qint64 cancelAtMs = -1;
    bool progressOpen = false;
    QStringList progressMessages;
    std::vector<Box> boxes;
    std::vector<std::pair<QString, bool>> crashDialogs;
    CrashAnswer crashAnswer = CrashAnswer::Continue;
    std::vector<std::pair<CrashReport, QString>> reports;
    int mainWindowCloses = 0;
    QTemporaryDir reportDir;
    testenv::AnsweringBoxes m_answerer;
    // Must stay the last member: hooks() uses the members above it, and members are destroyed in
    // reverse order, so the policy goes before anything its hooks point to.
    FailurePolicy policy{hooks()};
};

// The fake decides whether a try succeeds from the time at its start, then adds the cost. With
// 1500 ms a try, one begun at 19000 fails although it ends at 20500; the first begun at 20000 or
// later connects.
TEST_F(FailurePolicyTest, DatabaseBackAfterTwentySecondsTellsThatTheLastActionWasNotDone)
{
    // Switches off the fixture's success at the first open, which would otherwise end the loop
    // before backAtMs mattered.
    database.succeedAtOpen = 0;
    database.openCostMs = 1500;
    database.backAtMs = 20'000;

    EXPECT_TRUE(crash(networkError()));
    EXPECT_EQ(progressMessages, QStringList{QStringLiteral("Försöker återansluta till Firebirdservern")});
    EXPECT_TRUE(database.Connected());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Anslutningen till Firebirdservern är återställd.\r\n"
                                            "Den senaste åtgärden genomfördes inte. Gör om den."));
    EXPECT_EQ(boxes[0].type, shared::mtWarning);
    EXPECT_EQ(boxes[0].buttons, shared::TMsgDlgButtons{shared::mbOK});
    // The progress window has to be destroyed before the message appears, or the user would get
    // the box with the waiting window still open.
    EXPECT_FALSE(boxes[0].progressOpen);
    EXPECT_EQ(mainWindowCloses, 0);
}

// The error's type picks the connection: a ServerError leads to the server's texts even though its
// message speaks of a database host.
TEST_F(FailurePolicyTest, ServerThatNeverComesBackClosesTheProgram)
{
    const server::ServerError lost(QStringLiteral("Unable to complete network request to host \"db\". - Error reading data from the connection."));

    EXPECT_FALSE(policy.MadExceptionHandler1Exception(std::make_exception_ptr(lost)));
    EXPECT_EQ(progressMessages, QStringList{QStringLiteral("Försöker återansluta till NAS-server")});
    // Opening costs nothing here, so the clock moves only through the loop's pauses; the loop must
    // have waited more than a minute before giving up.
    EXPECT_GT(clock.now, 60'000);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Kontakten med NAS-servern förlorad!\r\nProgrammet har misslyckats med att återansluta!"));
    EXPECT_EQ(boxes[0].type, shared::mtError);
    EXPECT_EQ(boxes[0].buttons, shared::TMsgDlgButtons{shared::mbCancel});
    EXPECT_FALSE(boxes[0].progressOpen);
    EXPECT_EQ(mainWindowCloses, 1);
    EXPECT_TRUE(crashDialogs.empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(FailurePolicyTest, CancelledReconnectShowsTheLossAndCloses)
{
    database.succeedAtOpen = 0;
    cancelAtMs = 5'000;
    policy.ApplicationEventsException(std::make_exception_ptr(networkError()));

    // The press comes at 5000 ms, so the loop has to notice it in less than a second of fake time.
    EXPECT_LT(clock.now, 6'000);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Kontakten med Firebirdservern förlorad!\r\nProgrammet har misslyckats med att återansluta!"));
    EXPECT_EQ(mainWindowCloses, 1);
}

// The second error is raised from inside the second open, while the first handler is still
// running. It must be reported as handled without a progress window of its own; the outer loop
// then carries on to the fourth open, which succeeds.
TEST_F(FailurePolicyTest, FailureWhileTheLoopWaitsStartsNoSecondLoop)
{
    database.succeedAtOpen = 4;
    database.onOpen = [&] {
        // The counter is raised before the callback runs, so this matches the second try only and
        // the nested error is raised once.
        if (database.opens == 2) {
            EXPECT_TRUE(crash(networkError()));
        }
    };

    EXPECT_TRUE(crash(networkError()));
    EXPECT_EQ(progressMessages.size(), 1);
    EXPECT_EQ(boxes.size(), 1u);   // one "restored" message for both
}

TEST_F(FailurePolicyTest, CursorFailureReopensTheDatabase)
{
    const fb::Error cursor(QStringLiteral("Attempt to reopen an open cursor"), isc_dsql_cursor_open_err, -502);

    EXPECT_TRUE(crash(cursor));
    EXPECT_EQ(database.closes, 1);
    EXPECT_EQ(database.opens, 1);
    EXPECT_EQ(policy.DatabaseRetries, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Anslutningen till databasen har öppnats på nytt.\r\n"
                                            "Den senaste åtgärden genomfördes inte. Gör om den."));
    EXPECT_TRUE(progressMessages.isEmpty());
}

// The callback throws before the fake marks itself connected, so each re-open fails even though
// succeedAtOpen is 1. Five opens are used up, and the next cursor error goes to the crash dialog
// instead of a sixth open.
TEST_F(FailurePolicyTest, FiveFailedReopensLeaveTheSixthToTheCrashDialog)
{
    const fb::Error cursor(QStringLiteral("Attempt to reopen an open cursor"), isc_dsql_cursor_open_err, -502);
    database.onOpen = [&] { throw cursor; };

    EXPECT_TRUE(crash(cursor));   // the crash dialog answers "continue"
    EXPECT_EQ(database.opens, 5);
    EXPECT_EQ(policy.DatabaseRetries, 5);
    ASSERT_EQ(crashDialogs.size(), 1u);
    EXPECT_EQ(crashDialogs[0].first, QStringLiteral("Attempt to reopen an open cursor"));
    EXPECT_TRUE(boxes.empty());

    // Once a re-open works again the count starts over.
    database.onOpen = nullptr;
    database.succeedAtOpen = 1;
    // Starts below the limit of five; left at 5, the next cursor error would go to the crash
    // dialog without trying to open.
    policy.DatabaseRetries = 3;
    EXPECT_TRUE(crash(cursor));
    EXPECT_EQ(policy.DatabaseRetries, 0);
}

// The same network error that starts a reconnect when inLoggad is true ends the program when it is
// false, with no progress window and no attempt to reconnect.
TEST_F(FailurePolicyTest, FatalErrorShowsItsTextAndClosesTheProgram)
{
    inLoggad = false;
    EXPECT_TRUE(crash(networkError()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Unable to complete network request to host \"db\".\r\n\r\nProgrammet kommer att avslutas!"));
    EXPECT_EQ(boxes[0].buttons, shared::TMsgDlgButtons{shared::mbCancel});
    EXPECT_EQ(mainWindowCloses, 1);
    EXPECT_TRUE(progressMessages.isEmpty());
}

TEST_F(FailurePolicyTest, BoxesOfTheTables)
{
    server.Close();
    // This error shares -902 with networkError() but gets a plain box instead of a reconnect, so
    // that code alone does not decide the reaction.
    EXPECT_TRUE(crash(fb::Error(QStringLiteral("Your user name and password are not defined."), isc_login, -902)));
    EXPECT_TRUE(crash(DataSetError{QStringLiteral("Key violation."), 9729}));
    EXPECT_TRUE(crash(server::ServerError(QStringLiteral("Kunde inte ansluta till databasen db:/x.fdb: Unable to complete network "
                                                         "request to host \"db\". - Failed to establish a connection."))));
    policy.ApplicationEventsException(std::make_exception_ptr(shared::EmyException(QStringLiteral("Saknar behörighet i valt företag!"))));

    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Användarnamn och lösenord finns inte Firebird Servern.\r\nKontakta administratören av Vebro Norvika"));
    EXPECT_EQ(boxes[0].buttons, shared::TMsgDlgButtons{shared::mbOK});
    EXPECT_EQ(boxes[1].text, QStringLiteral("Post med nyckel finns redan i tabellen!"));
    EXPECT_EQ(boxes[1].buttons, shared::TMsgDlgButtons{shared::mbCancel});
    // The server's own message is kept in parentheses after the fixed heading, so only its start
    // and end are compared.
    EXPECT_TRUE(boxes[2].text.startsWith(QStringLiteral("Ingen kontakt med NAS-servern\r\n\r\n(Kunde inte ansluta")));
    EXPECT_TRUE(boxes[2].text.endsWith(QStringLiteral("connection.)")));
    EXPECT_EQ(boxes[3].text, QStringLiteral("Saknar behörighet i valt företag!"));
    EXPECT_EQ(boxes[3].buttons, shared::TMsgDlgButtons{shared::mbOK});
    for (const Box& box : boxes)
        EXPECT_EQ(box.type, shared::mtError);
    EXPECT_EQ(mainWindowCloses, 0);
    EXPECT_TRUE(crashDialogs.empty());
}

// One row per dialog answer: what the handler returns, how often the main window is asked to
// close, and whether a report is made.
struct CrashDialogCase {
    CrashAnswer answer;
    bool handled;
    int closes;
    bool report;
};

class CrashDialogAnswers : public FailurePolicyTest, public ::testing::WithParamInterface<CrashDialogCase> {};

TEST_P(CrashDialogAnswers, ActOnTheAnswer)
{
    crashAnswer = GetParam().answer;
    EXPECT_EQ(crash(std::logic_error("vector::_M_range_check"), FailureOrigin{QStringLiteral("QPushButton \"bSpara\""), false}),
              GetParam().handled);
    ASSERT_EQ(crashDialogs.size(), 1u);
    EXPECT_EQ(crashDialogs[0].first, QStringLiteral("vector::_M_range_check"));
    // Comes from the false in the origin passed above. The flag only tells the dialog what to
    // offer; the answer that comes back is still acted on, as the Continue row shows.
    EXPECT_FALSE(crashDialogs[0].second);
    EXPECT_EQ(mainWindowCloses, GetParam().closes);
    // Stops the test on a mismatch, so reports[0] below is not read from an empty list.
    ASSERT_EQ(reports.size(), GetParam().report ? 1u : 0u);
    if (GetParam().report) {
        const auto& [report, path] = reports[0];
        EXPECT_EQ(report.Customer, QStringLiteral("Bygg & Måleri AB"));
        EXPECT_EQ(report.UserName, QStringLiteral("Åsa Ek"));
        EXPECT_EQ(report.typeName, QStringLiteral("std::logic_error"));
        EXPECT_FALSE(report.backtrace.isEmpty());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // The names hold Å and å, so reading as UTF-8 also checks the encoding the report was
        // saved in.
        const QString saved = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(saved.contains(QStringLiteral("Customer: Bygg & Måleri AB")));
        EXPECT_TRUE(saved.contains(QStringLiteral("UserName: Åsa Ek")));
        EXPECT_TRUE(saved.contains(QStringLiteral("Fel: vector::_M_range_check")));
        EXPECT_TRUE(saved.contains(QStringLiteral("Plats: QPushButton \"bSpara\"")));
    }
}

// An Unknown answer gives the same outcome as ShowReport, so a dialog closed without a choice
// still leaves a report. Both return false, while Continue and Close return true.
INSTANTIATE_TEST_SUITE_P(Answers, CrashDialogAnswers, ::testing::Values(
    CrashDialogCase{CrashAnswer::Continue, true, 0, false},
    CrashDialogCase{CrashAnswer::Close, true, 1, false},
    CrashDialogCase{CrashAnswer::ShowReport, false, 0, true},
    CrashDialogCase{CrashAnswer::Unknown, false, 0, true}));

// Code 9729 has a box text of its own; 9732 has none and produces a report without asking the user
// first.
TEST_F(FailurePolicyTest, DataSetErrorWithoutOwnRowGoesStraightToTheReport)
{
    EXPECT_FALSE(crash(DataSetError{QStringLiteral("Fältet LEVNR måste ha ett värde"), 9732}));
    EXPECT_TRUE(crashDialogs.empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first.message, QStringLiteral("Fältet LEVNR måste ha ett värde"));
}

// The program's own dialog classes behind the adapters: same members as the real forms.
class StandInCrashForm : public QDialog {
public:
    explicit StandInCrashForm(QWidget* owner)
        : QDialog(owner), lMessage(new QLabel(this)), bContinue(new QPushButton(QStringLiteral("&Fortsätt"), this))
    {
        ++alive;
    }
    ~StandInCrashForm() override { --alive; }
    // Returns at once instead of running an event loop. It copies what the adapter filled in to
    // static fields, because the adapter creates the dialog itself and has destroyed it before the
    // test can look.
    int exec() override
    {
        seenMessage = lMessage->text();
        seenContinueEnabled = bContinue->isEnabled();
        Svar = answer;
        // The result is Accepted for every answer, so the adapter can learn the choice only from
        // Svar.
        return Accepted;
    }
    QLabel* lMessage;
    QPushButton* bContinue;
    int Svar = 0;

    static inline int answer = 0;
    static inline int alive = 0;
    static inline QString seenMessage;
    static inline bool seenContinueEnabled = false;
};

TEST(CrashDialogAdapter, FillsTheDialogAndMapsItsAnswer)
{
    int initForms = 0;
    const std::vector<std::pair<int, CrashAnswer>> answers{
        {0, CrashAnswer::Unknown}, {1, CrashAnswer::ShowReport}, {2, CrashAnswer::Close}, {3, CrashAnswer::Continue}};
    for (const auto& [svar, expected] : answers) {
        StandInCrashForm::answer = svar;
        // The continue flag alternates true, false, true, false over the answers 0 to 3, so a
        // value left over from the previous round would be noticed.
        EXPECT_EQ(ExecCrashDialog<StandInCrashForm>(nullptr, QStringLiteral("Ett fel"), svar % 2 == 0,
                                                    [&](QWidget*) { ++initForms; }),
                  expected);
        EXPECT_EQ(StandInCrashForm::seenMessage, QStringLiteral("Ett fel"));
        EXPECT_EQ(StandInCrashForm::seenContinueEnabled, svar % 2 == 0);
        // Checked in each round, so a dialog left alive shows up at the answer that caused it.
        EXPECT_EQ(StandInCrashForm::alive, 0);
    }
    EXPECT_EQ(initForms, 4);
}

// The progress window's members as the adapter uses them.
class StandInWaitForm : public QDialog {
public:
    explicit StandInWaitForm(QWidget* owner)
        : QDialog(owner), bAvbryt(new QPushButton(QStringLiteral("&Avbryt"), this))
    {
        // Starts hidden, so the test can tell that ShowCancel is what makes the button appear.
        bAvbryt->hide();
        ++alive;
    }
    ~StandInWaitForm() override { --alive; }
    void SetMeddelande(const QString& text) { message = text; }
    void SetMax(int value) { max = value; }
    void SetPosition(int value) { position = value; }

    QPushButton* bAvbryt;
    bool Avbryt = false;
    QString message;
    int max = 0;
    int position = 0;
    static inline int alive = 0;
};

TEST(WaitFormAdapter, DrivesTheProgressWindowAndFreesIt)
{
    // Outlives the inner block on purpose: the form is its child, and the final count of 0
    // therefore proves that the adapter freed the form rather than the parent's destructor.
    QWidget owner;
    {
        std::unique_ptr<ReconnectProgress> progress =
            WaitFormProgress<StandInWaitForm>::factory(&owner)(QStringLiteral("Försöker återansluta till NAS-server"));
        auto* form = owner.findChild<StandInWaitForm*>();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->message, QStringLiteral("Försöker återansluta till NAS-server"));
        progress->Show();
        EXPECT_TRUE(form->isVisible());
        // isVisibleTo asks whether the button would show when the form does, so the check does not
        // depend on the form really being on screen.
        EXPECT_FALSE(form->bAvbryt->isVisibleTo(form));
        progress->ShowCancel();
        EXPECT_TRUE(form->bAvbryt->isVisibleTo(form));
        progress->SetMax(600);
        progress->SetPosition(120);
        EXPECT_EQ(form->max, 600);
        EXPECT_EQ(form->position, 120);
        EXPECT_FALSE(progress->Avbryt());
        // Set directly on the form after the adapter has already answered false, which shows that
        // the adapter reads the member at each call and keeps no copy.
        form->Avbryt = true;
        EXPECT_TRUE(progress->Avbryt());
    }
    EXPECT_EQ(StandInWaitForm::alive, 0);
}

} // namespace
