// The engine's refusals in the words the user reads.

#include "db/EngineText.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineText, ARefusalByTheDatabasesRulesOrPrivilegesReadsInSwedish)
{
    // engine is the raw text handed in, shown is what the user should read, and refusal is the
    // expected answer of IsRefusal for the same raw text.
    struct Case {
        const char* what;
        QString engine;
        QString shown;
        bool refusal;
    };
    // The same sentence is put into the raw text and expected back alone, which shows that the
    // exception number, the exception's name and the trigger position are all cut away.
    const QString own = QStringLiteral("Godkännanden och attester görs bara i eget namn.");
    // The first two rows differ only in the separator, a line break with a dash or a dash between
    // spaces. In the third, the second "At" line has no dash before it and must go too. The
    // permission rows turn the privilege into a Swedish verb and the object name into lower case:
    // UPDATE on USERS becomes "ändra tabellen users".
    const Case cases[] = {
        {"the database's exception, one status line a line",
         QStringLiteral("exception 1\n-E_NORVIKA\n-%1\n-At trigger 'ATTEST_BEHORIGHET' line: 9, col: 7").arg(own), own, true},
        {"the same joined as Qt's driver joins them",
         QStringLiteral("exception 1 - E_NORVIKA - %1 - At trigger 'ATTEST_BEHORIGHET' line: 9, col: 7").arg(own), own, true},
        {"raised in a procedure a trigger called",
         QStringLiteral("exception 1\n-E_NORVIKA\n-BO har inte attesträtt för fakturans belopp.\n-At procedure 'P_ATTESTKONTROLL' line: 33, col: "
                        "7\nAt trigger 'LEVFAKTUROR_BEHORIGHET' line: 25, col: 7"),
         QStringLiteral("BO har inte attesträtt för fakturans belopp."), true},
        {"a table the login may not write", QStringLiteral("no permission for UPDATE access to TABLE USERS"),
         QStringLiteral("Databasen nekar: din inloggning har inte behörighet att ändra tabellen users."), true},
        {"a table the login may not read", QStringLiteral("no permission for SELECT access to TABLE SERVERLOGINS"),
         QStringLiteral("Databasen nekar: din inloggning har inte behörighet att läsa tabellen serverlogins."), true},
        {"a procedure the login may not run", QStringLiteral("no permission for EXECUTE access to PROCEDURE P_RADERAUSER"),
         QStringLiteral("Databasen nekar: din inloggning har inte behörighet att köra proceduren p_raderauser."), true},
        {"any other failure as the engine gave it",
         QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint \"PK_ATTEST\" on table \"ATTEST\""),
         QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint \"PK_ATTEST\" on table \"ATTEST\""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last row guards the fallback: a text of no known form comes back word for word.
        EXPECT_EQ(db::EngineText(c.engine), c.shown);
        EXPECT_EQ(db::IsRefusal(c.engine), c.refusal);
    }
}

} // namespace
