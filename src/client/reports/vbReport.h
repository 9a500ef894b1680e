#pragma once

// A report template with the program's standard parameters filled: the display name, the
// company's name, the period, and the names of the two cost-object dimensions in place of
// "{objekt1}" and "{objekt2}". Its run applies the discretion rule of invoice lists: a template
// writes "{diskretion}" where its invoices (alias lf) are restricted.

#include "report/ReportDocument.h"
#include "report/ReportEngine.h"
#include "report/ReportTemplate.h"

#include <QString>

#include <functional>

namespace db {
class ProviderResolver;
}

namespace norvika::data {
class TvbnData;
}

namespace norvika::reports {

// What a report needs of the session.
struct TReportEnvironment {
    QString CompanyName;
    QString Objekt1Name;
    QString Objekt2Name;
    QString UserId;
    db::ProviderResolver* Resolver = nullptr;

    static TReportEnvironment FromDataModule(data::TvbnData& data);
};

enum class TDeviceType { Printer, Screen };

class TvbReport {
public:
    explicit TvbReport(TReportEnvironment environment = {});

    // Throws report::TemplateError for a file that is no template.
    void LoadReport(const QString& FilNamn);

    QString DisplayLabel;
    bool HasAutoSearch = false;
    QString FileName;
    report::ReportTemplate Template;

    // Output settings of the print dialog.
    QString PrinterName;
    TDeviceType DeviceType = TDeviceType::Screen;
    double LeftMargin = -1;   // mm; -1: the template's own
    double TopMargin = -1;
    bool Landscape = false;
    // The preview offers the auto-search dialog (templates with auto-search fields, until a
    // selection dialog has set the criteria).
    bool ShowAutoSearchDialog = false;

    // Sets a parameter's value when the template has the parameter (name without regard to case).
    bool SetParameter(const QString& name, const QVariant& value);

    // Reads the data and lays the pages out. Throws report::TemplateError or report::RunError.
    report::ReportDocument Generate(const std::function<bool(int, int)>& progress = {}) const;

    const TReportEnvironment& Environment() const { return m_env; }

private:
    QString replaceObjekt(QString text) const;
    TReportEnvironment m_env;
};

} // namespace norvika::reports
