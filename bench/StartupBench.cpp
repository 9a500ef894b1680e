// Time from program start to the login shown, against a bare Qt program that shows one dialog,
// both measured in the same run. Goal: at most 1.5 times.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

QString g_self;
QTemporaryDir* g_data = nullptr;
std::vector<double> g_programMs;
std::vector<double> g_bareMs;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("NORVIKA_DATA_DIR"), g_data->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("NORVIKA_CONFIG_DIR"), g_data->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), g_data->filePath(QStringLiteral("xdg")));
    env.insert(QStringLiteral("NORVIKA_EXIT_AT_LOGIN"), QStringLiteral("1"));
    return env;
}

double runOnce(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The two starts alternate, so that both meet the same load of the machine; the ratio is taken
// of the medians.
void BM_ProgramAgainstBareDialog(benchmark::State& state)
{
    for (auto _ : state) {
        const double bare = runOnce(g_self, {QStringLiteral("--bare-dialog")});
        const double program = runOnce(QStringLiteral(NORVIKA_PROGRAM), {});
        if (bare < 0 || program < 0) {
            state.SkipWithError("a program did not end cleanly");
            return;
        }
        g_bareMs.push_back(bare);
        g_programMs.push_back(program);
        state.SetIterationTime(program / 1000.0);
    }
    state.counters["bare_ms"] = median(g_bareMs);
    state.counters["ratio"] = median(g_programMs) / median(g_bareMs);
}

BENCHMARK(BM_ProgramAgainstBareDialog)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

int bareDialog(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Logga in")));
    struct QuitOnPaint : QObject {
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                QCoreApplication::exit(0); // as the program does at its login
            return false;
        }
    } filter;
    dialog.installEventFilter(&filter);
    dialog.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare-dialog") == 0)
        return bareDialog(argc, argv);
    QCoreApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    QTemporaryDir data;
    g_data = &data;
    // A real installation to start against, made by the program's own first-run mode.
    const QString answers = data.filePath(QStringLiteral("answers.txt"));
    QFile file(answers);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("sysdba=bench-sysdba\nuser=adm\npassword=bench-admin\n");
    file.close();
    QProcess init;
    init.setProcessEnvironment(environment());
    init.start(QStringLiteral(NORVIKA_PROGRAM), {QStringLiteral("--initiera"), QStringLiteral("--password-file"), answers});
    if (!init.waitForFinished(120000) || init.exitCode() != 0) {
        std::fprintf(stderr, "first run failed: %s\n", init.readAllStandardError().constData());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double program = median(g_programMs);
    const double bare = median(g_bareMs);
    std::printf("start to login: %.0f ms, bare Qt dialog: %.0f ms (medians of %zu alternating starts), "
                "ratio %.2f (goal at most 1.50)\n",
                program, bare, g_programMs.size(), bare > 0 ? program / bare : 0.0);
    return 0;
}
