// The one wrapper of a window's actions: a rule that told the user and called the action off
// leaves its own box and no second one; any other failure with a text is told once in the error
// box; a failure without a text goes on to the program's failure handler.

#include "AnsweringBoxes.h"
#include "Msgdlg.h"
#include "RunAction.h"
#include "vbFunc.h"

#include "db/DbError.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using norvika::data::RunAction;

namespace {

// What a rule does when it refuses: its own message, then the silent abort.
[[noreturn]] void ruleRefuses()
{
    shared::ShowError(QStringLiteral("Måste anges vem som ska attestera fakturan!"));
    db::Abort();
}

} // namespace

TEST(RunAction, EachFailureIsToldExactlyOnce)
{
    struct Case {
        const char* name;
        std::function<void()> action;
        bool ranToTheEnd;
        QStringList boxes;
    };
    const Case cases[] = {
        {"done", [] {}, true, {}},
        {"a rule refused", ruleRefuses, false, {QStringLiteral("Måste anges vem som ska attestera fakturan!")}},
        {"an abort alone", [] { db::Abort(); }, false, {}},
        {"an expected failure", [] { throw shared::EmyException(QStringLiteral("Leverantören är spärrad")); }, false,
         {QStringLiteral("Leverantören är spärrad")}},
        {"a dataset failure", [] { throw db::Error(QStringLiteral("Fältet KONTO måste ha ett värde")); }, false,
         {QStringLiteral("Fältet KONTO måste ha ett värde")}},
        {"another failure with a text", [] { throw std::runtime_error("Filen kunde inte läsas"); }, false,
         {QStringLiteral("Filen kunde inte läsas")}},
    };
    for (const Case& c : cases) {
        testenv::AnsweringBoxes boxes(shared::mbCancel);
        EXPECT_EQ(RunAction(c.action), c.ranToTheEnd) << c.name;
        EXPECT_EQ(boxes.texts, c.boxes) << c.name;
        for (shared::TMsgDlgType type : boxes.types)
            EXPECT_EQ(type, shared::mtError) << c.name;
    }
}

TEST(RunAction, AFailureWithoutATextGoesOnToTheProgramsHandler)
{
    testenv::AnsweringBoxes boxes;
    EXPECT_THROW(RunAction([] { throw 17; }), int);
    EXPECT_TRUE(boxes.texts.isEmpty());
}
