/*
 * Fills a report template with values of the session and runs it. LoadReport reads the file, sets
 * the standard parameters and copies the page orientation and the search flag into the public
 * settings. Parameters and settings can then be changed until Generate turns them into a document.
 */
#include "vbReport.h"

#include "DiskretionsVillkor.h"
#include "ErpSys.h"
#include "vbnDataM.h"

#include <QFileInfo>
#include "report/ReportError.h"

namespace norvika::reports {

TReportEnvironment TReportEnvironment::FromDataModule(data::TvbnData& data)
{
    TReportEnvironment env;
    env.CompanyName = data.UserInformation.CompanyName;
    env.UserId = data.UserInformation.UserId;
    // Without an ERP system both names stay empty, and replaceObjekt then simply removes the
    // placeholders.
    if (data.ErpSystem) {
        env.Objekt1Name = data.ErpSystem->Objekt1.Name;
        env.Objekt2Name = data.ErpSystem->Objekt2.Name;
    }
    // A borrowed pointer: the data module must outlive the reports run with this environment.
    env.Resolver = &data.dspcNorvika;
    return env;
}

TvbReport::TvbReport(TReportEnvironment environment) : m_env(std::move(environment)) {}

QString TvbReport::replaceObjekt(QString text) const
{
    text.replace(QStringLiteral("{objekt1}"), m_env.Objekt1Name, Qt::CaseInsensitive);
    text.replace(QStringLiteral("{objekt2}"), m_env.Objekt2Name, Qt::CaseInsensitive);
    return text;
}

void TvbReport::LoadReport(const QString& FilNamn)
{
    Template = report::ReportTemplate::load(FilNamn);
    FileName = FilNamn;
    for (report::ReportParameter& p : Template.parameters) {
        QString v = p.value.toString();
        const QString name = p.name.toLower();
        // The named parameters are tested before the type, so they are set as text whatever their
        // type. Other parameters that are not text keep their value untouched.
        if (name == u"info_namn")
            DisplayLabel = v.trimmed().isEmpty() ? QFileInfo(FilNamn).fileName() : v;
        else if (name == u"info_ownername" || name == u"info_companyname")
            v = m_env.CompanyName;
        else if (name == u"info_period")
            v.clear();
        else if (p.type != report::ValueKind::String)
            continue;
        p.value = replaceObjekt(v);
    }
    DisplayLabel = replaceObjekt(DisplayLabel);
    HasAutoSearch = Template.HasAutoSearch();
    ShowAutoSearchDialog = HasAutoSearch;
    Landscape = Template.page.landscape;
}

bool TvbReport::SetParameter(const QString& name, const QVariant& value)
{
    report::ReportParameter* p = Template.findParameter(name);
    if (!p)
        return false;
    // Stored as given, without conversion or placeholder replacement. A later LoadReport replaces
    // it.
    p->value = value;
    return true;
}

report::ReportDocument TvbReport::Generate(const std::function<bool(int, int)>& progress) const
{
    if (!m_env.Resolver)
        throw report::RunError(QStringLiteral("Rapporten kan inte köras utan anslutning till företaget"));
    report::ReportRunContext ctx;
    ctx.conditions[QStringLiteral("diskretion")] = {data::DiskretionsVillkor(QStringLiteral("lf")),
                                                    {{data::kDiskretionsParam, m_env.UserId}}};
    ctx.leftMargin = LeftMargin;
    ctx.topMargin = TopMargin;
    ctx.progress = progress;
    // A copy takes the chosen orientation, so the loaded template stays unchanged and can be run
    // again.
    report::ReportTemplate t = Template;
    t.page.landscape = Landscape;
    return report::ReportEngine::run(t, *m_env.Resolver, ctx);
}

} // namespace norvika::reports
