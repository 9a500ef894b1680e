// Time from program start to the login shown, against a bare Qt program that shows one dialog,
// both measured in the same run; the best of several starts of each is compared.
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
#include <limits>

namespace {

QString g_self;
QTemporaryDir* g_data = nullptr;
double g_programMs = std::numeric_limits<double>::max();
double g_bareMs = std::numeric_limits<double>::max();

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

void measure(benchmark::State& state, const QString& program, const QStringList& args, double& best)
{
    for (auto _ : state) {
        const double ms = runOnce(program, args);
        if (ms < 0) {
            state.SkipWithError("the program did not end cleanly");
            return;
        }
        best = std::min(best, ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_ProgramToLogin(benchmark::State& state) { measure(state, QStringLiteral(NORVIKA_PROGRAM), {}, g_programMs); }
void BM_BareQtDialog(benchmark::State& state) { measure(state, g_self, {QStringLiteral("--bare-dialog")}, g_bareMs); }

BENCHMARK(BM_ProgramToLogin)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQtDialog)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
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
    std::printf("start to login: %.0f ms, bare Qt dialog: %.0f ms, ratio %.2f (goal at most 2.00)\n",
                g_programMs, g_bareMs, g_programMs / g_bareMs);
    return 0;
}
