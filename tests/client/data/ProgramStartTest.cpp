/*
 * Tests how TProgramStart takes the program from start to end: it claims a place with the instance
 * guard, creates the parts through factories, runs the caller's loop and frees the parts in
 * reverse. The fixture's recorder supplies factories whose objects log their names in m_created
 * and m_freed, and the tests compare these lists. isolate has to come before Run, because the
 * guard's path decides which instances it counts.
 */
#include "ProgramStart.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using norvika::data::TProgramStart;

namespace {

class ProgramStart : public ::testing::Test {
protected:
    // The start switches to the user's locale; later tests keep the one they had.
    void TearDown() override { QLocale::setDefault(m_locale); }

    // The guard counts instances of this program path only, so the test competes with nobody.
    void isolate(TProgramStart& start)
    {
        // The directory belongs to the fixture, so two starts in the same test share the path and
        // do compete, which the refused start relies on.
        start.guard().setProgramPath(m_dir.filePath(QStringLiteral("VebroNorvika")));
        start.guard().setContactTimeout(200);
    }

    TProgramStart::Factory recorder(const QString& name, bool widget = false)
    {
        return [this, name, widget]() -> std::unique_ptr<QObject> {
            // Only the main form needs to be a widget, since it is the part that gets shown.
            std::unique_ptr<QObject> object = widget ? std::unique_ptr<QObject>(new QWidget) : std::make_unique<QObject>();
            object->setObjectName(name);
            // The handler writes to the fixture through its this pointer, so the objects have to
            // be destroyed before the fixture.
            QObject::connect(object.get(), &QObject::destroyed, [this, name] { m_freed << name; });
            m_created << name;
            return object;
        };
    }

    // Takes the default locale when the fixture is constructed, before Run can change it.
    QLocale m_locale;
    QTemporaryDir m_dir{testenv::dataDir() + QStringLiteral("/start-XXXXXX")};
    QStringList m_created;
    QStringList m_freed;
};

TEST_F(ProgramStart, CreatesInOrderShowsTheMainWindowInTheLoopAndFreesLastFirst)
{
    TProgramStart start({recorder("MainForm", true), recorder("vbnData"), recorder("vbnLicenser"), recorder("Cache"),
                         recorder("rbPrintPreview"), recorder("PopupForm")},
                        {.instanceWaitMs = 0});
    isolate(start);
    bool hiddenBeforeLoop = false;
    bool shownInLoop = false;
    const int code = start.Run([&] {
        EXPECT_TRUE(start.guard().counted());
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Vebro Norvika"));
        auto* window = qobject_cast<QWidget*>(start.MainForm());
        // Run has only queued the showing of the window when the loop starts; the processEvents
        // call below carries it out.
        hiddenBeforeLoop = window && !window->isVisible();
        QCoreApplication::processEvents();
        shownInLoop = window && window->isVisible();
        // An arbitrary code, so that the 7 checked afterwards can only be the loop's own result.
        return 7;
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(m_created, (QStringList{"MainForm", "vbnData", "vbnLicenser", "Cache", "rbPrintPreview", "PopupForm"}));
    EXPECT_TRUE(hiddenBeforeLoop);
    EXPECT_TRUE(shownInLoop);
    EXPECT_EQ(m_freed, (QStringList{"PopupForm", "rbPrintPreview", "Cache", "vbnLicenser", "vbnData", "MainForm"}));
    EXPECT_FALSE(start.guard().counted()) << "the place is given up when the program ends";
    EXPECT_EQ(start.MainForm(), nullptr);
}

TEST_F(ProgramStart, RefusedStartCreatesNothing)
{
    TProgramStart::Parts firstParts;
    firstParts.MainForm = recorder("first", true);
    TProgramStart first(firstParts, {.instanceWaitMs = 0});
    isolate(first);
    // The second start is made inside the first one's loop, because a start holds its place only
    // while Run is running.
    first.Run([&] {
        TProgramStart::Parts secondParts;
        secondParts.MainForm = recorder("second", true);
        secondParts.vbnData = recorder("vbnData");
        TProgramStart second(secondParts, {.instanceWaitMs = 0});
        isolate(second);
        bool loopRan = false;
        // The loop would return 1, so the 0 comes from the refusal itself.
        EXPECT_EQ(second.Run([&] { return loopRan = true, 1; }), 0);
        EXPECT_TRUE(second.refused());
        EXPECT_FALSE(loopRan);
        return 0;
    });
    EXPECT_EQ(m_created, QStringList{"first"});
}

TEST_F(ProgramStart, FailedCreationFreesWhatExistsAndGivesUpThePlace)
{
    TProgramStart::Parts parts;
    parts.MainForm = recorder("MainForm", true);
    parts.vbnData = recorder("vbnData");
    // The third factory fails, so Cache is never created, and the two finished parts are freed
    // last first before the exception reaches the caller.
    parts.vbnLicenser = []() -> std::unique_ptr<QObject> { throw std::runtime_error("registret saknas"); };
    parts.Cache = recorder("Cache");
    TProgramStart start(parts, {.instanceWaitMs = 0});
    isolate(start);
    EXPECT_THROW(start.Run([] { return 0; }), std::runtime_error);
    EXPECT_EQ(m_created, (QStringList{"MainForm", "vbnData"}));
    EXPECT_EQ(m_freed, (QStringList{"vbnData", "MainForm"}));
    EXPECT_FALSE(start.guard().counted());
}

} // namespace
