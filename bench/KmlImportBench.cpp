// The template import's reading and showing of an exported template file of 5,000 templates with
// 5 rows each (Windows-1252, with å, ä and ö) against a plain line reader that parses the same
// file into a std::map. Goal: at most 3 times the plain reader.
#include "BenchCompany.h"
#include "ImportMallarF.h"
#include "PropMallarFrame.h"
#include "vbFunc.h"

#include <QApplication>
#include <QFile>
#include <QStringDecoder>

#include <benchmark/benchmark.h>

#include <map>

namespace {

// Both counts are used to build the file and to check what the two readers return.
constexpr int kTemplates = 5000;
constexpr int kRows = 5;

// The page uses the data object, and the data comes from the company, so the order of the members
// lets them be destroyed from the page back.
struct Scene {
    bench::BenchCompany company;
    std::unique_ptr<norvika::data::TvbnData> data;
    std::unique_ptr<norvika::admin::TFramePropMallar> page;
    QString file;
};

Scene* scene = nullptr;

// The file as the accounting program writes it: one section per template, typ 1, its rows.
QByteArray templateFile()
{
    QByteArray out;
    out.reserve(kTemplates * 420);
    // Both arrays are indexed by row number, so they need at least kRows entries.
    const QByteArray konton[] = {"4010", "5410", "6110", "2640", "{Kost.Konto}"};
    const QByteArray formler[] = {"{total}*0,4", "{netto}-{moms}", "100", "{moms}*2", "{Belopp}"};
    for (int t = 0; t < kTemplates; ++t) {
        const QByteArray n = QByteArray::number(t);
        // The escapes are the single bytes for å, ä and ö in Windows-1252. A hex escape takes in
        // every hex digit after it, so the letter that follows must not be a to f.
        out += "[Mall" + n + "]\r\ntyp=1\r\nid=m" + n + "\r\nnamn=Mall " + n + " \xE5\xE4\xF6\r\ntext=F\xF6rdelning av kostnad " + n + "\r\n";
        for (int r = 0; r < kRows; ++r) {
            // Key prefixes count from 0 but radnr from 1: the first row of a template is written
            // as Rad0_radnr=1.
            const QByteArray p = "Rad" + QByteArray::number(r) + "_";
            out += p + "radnr=" + QByteArray::number(r + 1) + "\r\n" + p + "konto=" + konton[r] + "\r\n" + p + "proj=P" + QByteArray::number(r) +
                "\r\n" + p + "resenh=\r\n" + p + "belopp=" + formler[r] + "\r\n";
        }
    }
    return out;
}

void PlainLineRead(benchmark::State& state)
{
    for (auto _ : state) {
        QFile f(scene->file);
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("filen kan inte läsas");
            break;
        }
        // Latin-1 and Windows-1252 agree on å, ä and ö, which are the only letters outside ASCII
        // in this file.
        QStringDecoder decode(QStringDecoder::Latin1);
        const QString text = decode(f.readAll());
        std::map<QString, std::map<QString, QString>> sections;
        std::map<QString, QString>* current = nullptr;
        // The lines are views into the decoded text, so what is kept must be copied with toString.
        for (QStringView line : QStringTokenizer(text, u"\r\n")) {
            line = line.trimmed();
            if (line.startsWith(u'[') && line.endsWith(u']')) {
                // Keeping a pointer to the section is sound because a std::map does not move its
                // elements when others are added.
                current = &sections[line.mid(1, line.size() - 2).toString().toLower()];
            } else if (current) {
                // Splits at the first equals sign. A line such as "Rad0_resenh=" is kept with an
                // empty value, while a line without a sign or a key is dropped.
                const qsizetype eq = line.indexOf(u'=');
                if (eq > 0)
                    (*current)[line.left(eq).toString().toLower()] = line.mid(eq + 1).toString();
            }
        }
        if (sections.size() != kTemplates)
            state.SkipWithError("fel antal mallar");
        benchmark::DoNotOptimize(sections);
    }
}

void ImportMallarLoad(benchmark::State& state)
{
    norvika::admin::TImportMallar dialog(*scene->page, *scene->data);
    dialog.resize(1000, 700);
    // Built and shown once before the timing, so the loop measures loading and painting, not the
    // creation of the window.
    dialog.show();
    QApplication::processEvents();
    for (auto _ : state) {
        dialog.LoadFile(scene->file);
        QApplication::processEvents();   // shown
        // The count is tested first, so front() is not reached on an empty list.
        if (dialog.Templates().size() != kTemplates || dialog.Templates().front().Rows.size() != kRows)
            state.SkipWithError("fel antal mallar");
    }
}

BENCHMARK(PlainLineRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ImportMallarLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Scene s;
    s.data = s.company.login();
    if (!s.data)
        return 1;
    s.data->UserInformation.Authorised.Administrator = true;
    s.page = std::make_unique<norvika::admin::TFramePropMallar>(nullptr, s.data.get());
    s.page->Initiera();
    s.page->Ladda();
    s.file = s.company.path() + QStringLiteral("/mallar.kml");
    QFile f(s.file);
    if (!f.open(QIODevice::WriteOnly) || f.write(templateFile()) < 0)
        return 1;
    // Closing flushes the file before either reader opens it.
    f.close();
    // Set once the file and the page are ready, since the benchmarks use the pointer without a
    // null check.
    scene = &s;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    bench::printRatio(reporter, "ImportMallarLoad", "PlainLineRead", "Mallimport läsa och visa / radläsare i std::map, 5 000 mallar",
                      "mål högst 3");
    benchmark::Shutdown();
    scene = nullptr;
    // The page was given a pointer to the data object, so it goes first.
    s.page.reset();
    s.data.reset();
    return 0;
}
