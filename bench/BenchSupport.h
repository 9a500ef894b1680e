#pragma once

// What several benchmarks share: the console report that keeps each benchmark's time for the
// ratio printed at the end, and asynchronous writes for a benchmark's own database.

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The fastest of a benchmark's repetitions, as its "min" statistic:
//   BENCHMARK(x)->Repetitions(5)->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true)
inline double fastest(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// A benchmark repeated with a "min" statistic counts with its fastest repetition: on a shared
// machine that is the run least disturbed by others.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                seconds[name] = run.GetAdjustedRealTime();
                m_fastest[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !m_fastest[name]) {
                seconds[name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> seconds;

private:
    std::map<std::string, bool> m_fastest;
};

// "label: ratio (goal)" of two benchmarks' times, when both ran.
inline void printRatio(RatioReporter& reporter, const char* ours, const char* theirs, const char* label, const char* goal)
{
    if (reporter.seconds.count(ours) && reporter.seconds.count(theirs))
        std::printf("%s: %.2f (%s)\n", label, reporter.seconds[ours] / reporter.seconds[theirs], goal);
}

// Turns off forced writes of a benchmark's database: both sides of a comparison then measure
// their own work and the engine's, not how busy the shared disk is with synchronous writes.
inline void writeAsynchronously(const QString& path)
{
    const QByteArray file = path.toUtf8();
    char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A', isc_dpb_force_write, 1, 0};
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    if (isc_attach_database(status, static_cast<short>(file.size()), file.constData(), &handle, sizeof dpb, dpb) == 0)
        isc_detach_database(status, &handle);
}

} // namespace bench
