// The data folder on a small disk of its own, used by an ordinary user the way the program uses
// it: made read-only before the start, made read-only during a session that then closes, filled
// while scanned pages are saved, and full before the login. Every case ends in a Swedish message
// naming the folder or the file (or in a clean close), never in a signal, and the databases
// check clean afterwards.

#include "SmallDisk.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct DiskCase {
    const char* name;
    QString steps;            // shell lines; run <steps...> runs the helper as the user
    QStringList expected;     // texts the output holds, in this order
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

// The script around a case: an installation as the user on the small disk, the case's steps,
// then every database checked by the engine's own validation (gfix -v -full).
QString scriptFor(const DiskCase& c)
{
    return QStringLiteral(R"(set -u
data="$DISK/data"
run() { $AS "$HELPER" "$data" "$@"; echo "STATUS $?"; }
$AS mkdir "$data"
run install
%1
$AS chmod -R u+w "$data"
$AS rm -f "$data/fyllnad"
lock=$($AS mktemp -d)
for db in "$data"/*.fdb; do
  echo "GFIX ${db##*/}"
  $AS env FIREBIRD_LOCK="$lock" gfix -v -full -user SYSDBA "$db" 2>&1
  echo "GFIXSTATUS $?"
done
)")
        .arg(c.steps);
}

class DiskFaults : public ::testing::TestWithParam<DiskCase> {};

TEST_P(DiskFaults, EndInASwedishMessageWithoutASignalAndLeaveCleanDatabases)
{
    NORVIKA_REQUIRE_SMALL_DISK();
    const DiskCase& c = GetParam();
    QProcessEnvironment env;
    env.insert(QStringLiteral("HELPER"), QStringLiteral(NORVIKA_DISK_HELPER));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("NORVIKA_SOURCE_DIR"), QDir::cleanPath(testenv::sourcePath(QStringLiteral("."))));
    // Sanitizers report through the error output; a report is no signal, and a leak is no fault here.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const testenv::SmallDiskRun run = testenv::runOnSmallDisk(12 * 1024, scriptFor(c), env);
    ASSERT_TRUE(run.started) << run.error.toStdString() << "\n" << run.output.toStdString();
    ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString() << "\n" << run.output.toStdString();
    const std::string output = run.output.toStdString();

    // Every run of the program ended by itself (no signal), the installation first.
    static const QRegularExpression status(QStringLiteral("^STATUS (\\d+)$"), QRegularExpression::MultilineOption);
    int runs = 0;
    for (auto it = status.globalMatch(run.output); it.hasNext(); ++runs)
        EXPECT_EQ(it.next().captured(1), QStringLiteral("0")) << output;
    EXPECT_GE(runs, 2) << output;
    ASSERT_TRUE(run.output.contains(QStringLiteral("INSTALLERAD"))) << output;

    qsizetype from = 0;
    for (const QString& text : c.expected) {
        const qsizetype at = run.output.indexOf(text, from);
        EXPECT_GE(at, 0) << "saknas: " << text.toStdString() << "\n" << output;
        if (at >= 0)
            from = at + text.size();
    }
    // What the user reads is Swedish: no box or failure that holds the engine's own English text.
    for (const QString& line : run.output.split(u'\n')) {
        if (line.startsWith(QLatin1String("RUTA ")) || line.startsWith(QLatin1String("FEL "))) {
            EXPECT_FALSE(line.contains(QLatin1String("I/O error")) || line.contains(QLatin1String("No space left"))
                         || line.contains(QLatin1String("no permission")))
                << line.toStdString();
        }
    }

    // Both databases validate without a single error or warning.
    static const QRegularExpression gfix(QStringLiteral("^GFIX (\\S+)\\n(.*?)^GFIXSTATUS (\\d+)$"),
                                         QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    int checked = 0;
    for (auto it = gfix.globalMatch(run.output); it.hasNext(); ++checked) {
        const QRegularExpressionMatch m = it.next();
        EXPECT_EQ(m.captured(3), QStringLiteral("0")) << m.captured(1).toStdString() << ": " << m.captured(2).toStdString();
        EXPECT_TRUE(m.captured(2).trimmed().isEmpty()) << m.captured(1).toStdString() << ": " << m.captured(2).toStdString();
    }
    EXPECT_EQ(checked, 2) << "licenser.fdb and the company's database\n" << output;
}

INSTANTIATE_TEST_SUITE_P(
    SmallDisk, DiskFaults,
    ::testing::Values(
        DiskCase{"ReadOnlyAtStart",
                 QStringLiteral("$AS chmod -R a-w \"$data\"\nrun login add:1 save close"),
                 {QStringLiteral("FEL Databasen"), QStringLiteral("skrivskyddad"), QStringLiteral("/data"),
                  QStringLiteral("KLAR")}},
        DiskCase{"ReadOnlyDuringTheSessionThenClose",
                 QStringLiteral("run login add:1 save readonly close"),
                 {QStringLiteral("INLOGGAD"), QStringLiteral("SPARADE 1 AV 1"), QStringLiteral("STÄNGD"), QStringLiteral("KLAR")}},
        DiskCase{"FullDuringASave",
                 QStringLiteral("run login add:3 save-filling:2 free save close"),
                 {QStringLiteral("INLOGGAD"), QStringLiteral("SPARADE 1 AV 3"), QStringLiteral("Disken är full"),
                  QStringLiteral("/data"), QStringLiteral("KVAR 2"), QStringLiteral("SPARADE 2 AV 2"), QStringLiteral("KVAR 0"),
                  QStringLiteral("STÄNGD")}},
        DiskCase{"FullAtLogin",
                 QStringLiteral("run fill\nrun login add:1 save close"),
                 {QStringLiteral("Disken är full"), QStringLiteral("/data"), QStringLiteral("KLAR")}}),
    [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

} // namespace
