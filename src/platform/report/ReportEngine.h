#pragma once

// Runs a template: reads its queries through the company's generic provider (dspTemp, every
// value bound) and lays the bands out into pages.

#include "ReportDocument.h"
#include "ReportQuery.h"
#include "ReportTemplate.h"

#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace db {
class ProviderResolver;
}

namespace report {

// Rows of one query, columns by upper-case name.
struct ReportData {
    QStringList columns;
    std::vector<QVariantList> rows;
    int column(const QString& name) const;   // -1 when missing
};

struct ReportRunContext {
    SqlConditions conditions;                 // the program's "{name}" conditions
    // Margins the user chose (mm) in place of the template's; negative keeps the template's.
    double leftMargin = -1;
    double topMargin = -1;
    // Called every few rows with the rows done and their number; false cancels the run
    // (RunError with cancelled()).
    std::function<bool(int done, int total)> progress;
};

class ReportEngine {
public:
    // Reads every query (TemplateError for a template fault, RunError when the database refuses)
    // and lays the pages out.
    static ReportDocument run(const ReportTemplate& report, db::ProviderResolver& resolver,
                              const ReportRunContext& context = {});
    // The layout alone, over data already read (first entry: the main query), in template order.
    static ReportDocument layout(const ReportTemplate& report, const std::vector<ReportData>& data,
                                 const ReportRunContext& context = {});
    static ReportData read(const ReportTemplate& report, const ReportQuery& query, db::ProviderResolver& resolver,
                           const ReportRunContext& context);
};

// The template's display name: the info_namn parameter, or the file name when it is blank.
QString reportName(const ReportTemplate& report);

} // namespace report
