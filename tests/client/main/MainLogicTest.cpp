// The main window's rules without a window: switches, installation settings, captions with
// counts, the first work list and the navigation a user's rights give.
#include "MainLogic.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace norvika::main;
using norvika::data::TAuthorised;
using norvika::data::TErpType;

namespace {

// Each row passes erptUnkown as the server's type, so a row that expects erptUnkown shows that
// none of its arguments was taken as a switch. An argument counts only when the whole of it,
// trimmed and without regard to case, is a switch: "/home/anna/admin/fakturor" contains "/admin"
// and still changes nothing.
TEST(MainSwitches, PrecedenceAndWholeArguments)
{
    using namespace norvika::data;
    struct Case {
        QStringList args;
        TErpType expected;
        const char* why;
    };
    const Case cases[] = {
        {{}, erptUnkown, "no switch keeps the server's type"},
        {{QStringLiteral("/mamut")}, erptMamut, "mamut alone"},
        {{QStringLiteral("/MAMUT"), QStringLiteral("/Compact")}, erptCompact, "compact over mamut, any case"},
        {{QStringLiteral("/mamut"), QStringLiteral("/compact"), QStringLiteral("/ADMIN")}, erptAdmin, "admin over all"},
        {{QStringLiteral("/home/anna/admin/fakturor")}, erptUnkown, "a path is no switch"},
        {{QStringLiteral("/tmp/x/compact")}, erptUnkown, "nor a path ending in a switch's word"},
        {{QStringLiteral("/administration")}, erptUnkown, "a longer word is no switch"},
        {{QStringLiteral(" /compact ")}, erptCompact, "blanks around a switch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErpTypeFromSwitches(c.args, erptUnkown), c.expected) << c.why;
    // The table alone would accept a function that returns erptUnkown whenever no switch is found.
    // A different server type here shows that the second argument is really what comes back.
    EXPECT_EQ(ErpTypeFromSwitches({QStringLiteral("/usr/bin/x")}, erptMamut), erptMamut) << "the server's type stays";
}

// The old count is cut off before the new one is set, so a caption can be passed through again at
// each refresh. "Ej registrerade (2) (7)" with count 1 is cut to "Ej registrerade" and becomes "Ej
// registrerade (1)"; a count of 0 leaves the bare, trimmed text.
TEST(MainCounts, CaptionsCutAtTheFirstParenthesisAndNeverStack)
{
    struct Case {
        QString caption;
        quint32 count;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Attestera"), 3, QStringLiteral("Attestera (3)")},
        {QStringLiteral("Attestera (3)"), 0, QStringLiteral("Attestera")},
        {QStringLiteral("Attestera (3)"), 5, QStringLiteral("Attestera (5)")},
        {QStringLiteral("Ej registrerade (2) (7)"), 1, QStringLiteral("Ej registrerade (1)")},
        {QStringLiteral("  Vilande  "), 0, QStringLiteral("Vilande")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptionWithCount(c.caption, c.count), c.expected) << c.caption.toStdString();
    // The result is fed back in five times. If the old count were kept, this would end with five
    // "(12)" after the name.
    QString caption = QStringLiteral("Distribuerade");
    for (int i = 0; i < 5; ++i)
        caption = CaptionWithCount(caption, 12);
    EXPECT_EQ(caption, QStringLiteral("Distribuerade (12)"));
    // Converted straight to quint32, -4 would become 4294967292 and show up in a caption.
    EXPECT_EQ(CountFromAntal(-4), 0u) << "a negative count is none, not four thousand million";
    // The values are positional, so a change in the order of the members changes what these sums
    // and the rows of the next test mean. Six different numbers make a wrongly chosen member show
    // in the sum.
    TAntalFakturor antal{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(antal.AntalMinaFakturor(), 7u);
    EXPECT_EQ(antal.AntalDistribuerade(), 14u);
}

// A list with waiting rows is a candidate only when the user also has the right to it: two new
// pictures give pNya with the scanning right and nothing without it. The last candidate depends on
// rights alone, pAlla with AllaFakturor and otherwise pSkickat.
TEST(MainFirstList, RightsTimesCounts)
{
    // The flags are positional: administrator, scanning, transfer, archive, all invoices. Other
    // members of TAuthorised keep their defaults.
    auto rights = [](bool admin, bool scan, bool over, bool arkiv, bool alla) {
        TAuthorised r;
        r.Administrator = admin;
        r.Scanning = scan;
        r.Overforing = over;
        r.Arkiv = arkiv;
        r.AllaFakturor = alla;
        return r;
    };
    struct Case {
        TAuthorised r;
        TAntalFakturor antal;
        QStringList panels;   // candidates in order; the last one is shown without its form
        const char* why;
    };
    const Case cases[] = {
        {rights(false, false, false, false, false), {3, 0, 0, 0, 0, 0}, {"pAttest", "pSkickat"}, "no rights, approvals waiting"},
        {rights(false, false, false, false, false), {}, {"pSkickat"}, "no rights, nothing waiting"},
        {rights(false, false, false, false, true), {}, {"pAlla"}, "all invoices even with no rows"},
        {rights(false, true, false, false, false), {0, 2, 0, 0, 0, 0}, {"pNya", "pSkickat"}, "scanning with new pictures"},
        {rights(false, false, false, false, false), {0, 2, 5, 5, 0, 0}, {"pSkickat"}, "counts without rights lead nowhere"},
        {rights(false, false, true, false, false), {0, 2, 1, 4, 0, 0}, {"pReady", "pDistribuerade", "pSkickat"}, "transfer"},
        {rights(false, false, false, true, false), {0, 0, 1, 0, 0, 0}, {"pDistribuerade", "pSkickat"}, "archive"},
        {rights(true, false, false, false, true), {1, 1, 1, 1, 0, 0},
         {"pAttest", "pNya", "pReady", "pDistribuerade", "pAlla"}, "administrator, everything waiting"},
    };
    for (const Case& c : cases) {
        const auto candidates = FirstListCandidates(c.r, c.antal);
        QStringList panels;
        for (const auto& candidate : candidates)
            panels << candidate.panel;
        EXPECT_EQ(panels, c.panels) << c.why;
        // last() must not be called on an empty list, so the test stops here if there is no
        // candidate.
        ASSERT_FALSE(candidates.isEmpty());
        EXPECT_FALSE(candidates.last().needsForm) << c.why;
        // With a single candidate the loop has nothing to check, since that one is also the last.
        for (qsizetype i = 0; i + 1 < candidates.size(); ++i)
            EXPECT_TRUE(candidates[i].needsForm) << c.why;
    }
}

// The panels of the tree, depth first, with their captions.
QStringList treePanels(const QList<TNavNode>& nodes)
{
    QStringList out;
    for (const TNavNode& node : nodes) {
        // Headings have no panel and are listed by caption, which is why "Mina fakturor" stands
        // among panel names in the expected lists.
        out << (node.panel.isEmpty() ? node.caption : node.panel);
        out << treePanels(node.children);
    }
    return out;
}

TEST(MainNavigation, RightsDecideTheTree)
{
    TNavigationInput arkiv;
    arkiv.rights.Arkiv = true;
    // One company leaves nothing to change to, so companiesEnabled is false below; the second case
    // has two and expects true.
    arkiv.noCompanies = 1;
    const TNavigationPlan a = BuildNavigation(arkiv);
    EXPECT_EQ(treePanels(a.nodes),
              (QStringList{"Mina fakturor", "pAttest", "pSkickat", "pVilande", "Fakturaflöde", "pDistribuerade", "Inställningar", "Om"}))
        << "an archive-only user sees Distribuerade alone in the flow";
    EXPECT_TRUE(a.barItems.contains(QStringLiteral("nbiFakturaflode")));
    EXPECT_FALSE(a.barItems.contains(QStringLiteral("nbiAlla")));
    EXPECT_TRUE(a.popupEntries.contains(QStringLiteral("bbDistribuerat")));
    EXPECT_FALSE(a.popupEntries.contains(QStringLiteral("bbNya")));
    EXPECT_FALSE(a.companiesEnabled);

    TNavigationInput all;
    all.rights = TAuthorised::sysdba();
    all.objekt1Name = QStringLiteral("Projekt");
    all.objekt2Name = QStringLiteral("Resultatenhet");
    all.urvalObjekt1 = true;
    all.urvalObjekt2 = true;
    all.noCompanies = 2;
    const TNavigationPlan b = BuildNavigation(all);
    EXPECT_EQ(treePanels(b.nodes),
              (QStringList{"Mina fakturor", "pAttest", "pSkickat", "pSkickatObjekt1", "pSkickatObjekt2", "pVilande",
                           "Fakturaflöde", "pNya", "pImporterat", "pDistribuerade", "pReady", "pAlla", "pObjekt1",
                           "pObjekt2", "pObjektKonto", "pPivot", "pLevReg", "Inställningar", "Om"}));
    // The path is "Mina fakturor", then pSkickat, then pSkickatObjekt1. Its caption is the name
    // given in objekt1Name, not a fixed text.
    EXPECT_EQ(b.nodes[0].children[1].children[0].caption, QStringLiteral("Projekt"));
    EXPECT_TRUE(b.companiesEnabled);
    EXPECT_FALSE(b.popupEntries.contains(QStringLiteral("bbEpost"))) << "the e-mail centre has no entry";

    // A default input has no rights. The heading "Fakturaflöde" then disappears along with its
    // lists, while the user's own lists remain.
    TNavigationInput none;
    const TNavigationPlan c = BuildNavigation(none);
    EXPECT_EQ(treePanels(c.nodes), (QStringList{"Mina fakturor", "pAttest", "pSkickat", "pVilande", "Inställningar", "Om"}));
}

TEST(MainSettings, GarbageInTheInstallationFileKeepsDefaults)
{
    QTemporaryDir dir;
    // The file is never created, so this reads a path that does not exist and must get the
    // defaults.
    const QString missing = dir.filePath(QStringLiteral("saknas.ini"));
    const TInstallationSettings none = ReadInstallationSettings(missing);
    EXPECT_EQ(none.httpTimeOut, 5000);
    EXPECT_EQ(none.IpPort, 0);
    EXPECT_TRUE(none.ProxyData.Server.isEmpty());

    struct Case {
        QByteArray ini;
        qint32 port;
        qint32 timeout;
        bool authenticate;
        qint32 proxyPort;
    };
    // A value out of range counts the same as an unreadable one: timeouts of -5 and 0 both give
    // 5000, and proxy port 99999, above the highest port 65535, gives 0. For authenticate, both
    // "1" and "true" mean yes, while "kanske" means no.
    const Case cases[] = {
        {"[server]\nipport=3050\n[system]\nhttptimeout=800\n[proxy]\nauthenticate=1\nport=8080\nserver=proxy.lan\n", 3050, 800, true, 8080},
        {"[server]\nipport=femtio\n[system]\nhttptimeout=-5\n[proxy]\nauthenticate=kanske\nport=99999\n", 0, 5000, false, 0},
        {"[server]\nipport=\n[system]\nhttptimeout=0\n[proxy]\nauthenticate=true\n", 0, 5000, true, 0},
        {"\xff\xfe garbage without sections\n=\n[[[\n", 0, 5000, false, 0},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("norvika.ini"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.ini);
        // The file must be closed before it is read, or the buffered bytes may not yet be on disk.
        f.close();
        const TInstallationSettings s = ReadInstallationSettings(path);
        EXPECT_EQ(s.IpPort, c.port) << c.ini.constData();
        EXPECT_EQ(s.httpTimeOut, c.timeout) << c.ini.constData();
        EXPECT_EQ(s.ProxyData.Authentication, c.authenticate) << c.ini.constData();
        EXPECT_EQ(s.ProxyData.Port, c.proxyPort) << c.ini.constData();
    }
}

TEST(MainSettings, StoredColumnModeOfAnyVersion)
{
    // The stored choice is paired with a width that would decide the other way, so these rows show
    // that the choice wins over the width.
    EXPECT_TRUE(StartNarrow(QVariant(true), 1920));
    EXPECT_FALSE(StartNarrow(QVariant(false), 1024));
    EXPECT_TRUE(StartNarrow(QVariant(QStringLiteral("1")), 1920)) << "an integer as an earlier version wrote it";
    EXPECT_FALSE(StartNarrow(QVariant(QStringLiteral("false")), 1024));
    // The limit lies between these two rows: 1299 starts narrow and 1300 does not.
    EXPECT_TRUE(StartNarrow(QVariant(), 1299)) << "no value: narrow on a small screen";
    EXPECT_FALSE(StartNarrow(QVariant(), 1300));
    // The unreadable value is tried on both sides of the limit, since one row alone could not tell
    // "absent" from a fixed answer.
    EXPECT_FALSE(StartNarrow(QVariant(QStringLiteral("kanske")), 1920)) << "unreadable counts as absent";
    EXPECT_TRUE(StartNarrow(QVariant(QStringLiteral("kanske")), 1024));
}

} // namespace
