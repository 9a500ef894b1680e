// The limit rule of approvals: one comparison in SEK, whatever the invoice's currency and sign,
// as every place that asks it relies on.

#include "Belopp.h"

#include <gtest/gtest.h>

namespace {

using norvika::data::AttestBeloppSEK;
using norvika::data::TackerAttestRatt;

TEST(AttestRatt, LimitsCompareAbsoluteAmountsInSek)
{
    struct Case {
        const char* what;
        double belopp;   // in the invoice's currency, as the head holds it
        double kurs;
        double sek;      // what the limit is measured against
        double limit;
        bool covers;
    };
    const Case cases[] = {
        {"SEK within", 12000.00, 1.0, 12000.00, 12000.004, true},
        {"SEK one öre over", 12000.00, 1.0, 12000.00, 11999.99, false},
        {"SEK negative within", -12000.00, 1.0, 12000.00, 12000.00, true},
        {"SEK negative over", -50000.00, 1.0, 50000.00, 5000.00, false},
        {"EUR within", 4000.00, 11.5, 46000.00, 50000.00, true},
        {"EUR over though the number is below", 10000.00, 11.5, 115000.00, 50000.00, false},
        {"EUR negative over", -10000.00, 11.5, 115000.00, 50000.00, false},
        {"EUR rate at four decimals", 1000.00, 11.48324, 11483.20, 11483.20, true},
        {"JPY below one krona", 700000.00, 0.0713, 49910.00, 50000.00, true},
        {"JPY over", 710000.00, 0.0713, 50623.00, 50000.00, false},
        {"rate 0 counts as 1", 60000.00, 0.0, 60000.00, 50000.00, false},
        {"negative rate counts as 1", 60000.00, -11.5, 60000.00, 50000.00, false},
        {"no limit covers nothing", 100.00, 1.0, 100.00, 0.0, false},
        {"a negative limit covers nothing", -100.00, 1.0, 100.00, -200.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(AttestBeloppSEK(c.belopp, c.kurs), c.sek);
        EXPECT_EQ(TackerAttestRatt(c.limit, c.belopp, c.kurs), c.covers);
    }
}

} // namespace
