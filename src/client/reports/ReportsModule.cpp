#include "ReportsModule.h"

#include "PivotF.h"
#include "UtskriftF.h"
#include "UtskriftUrvalF.h"
#include "vbReport.h"

#include "MainF.h"
#include "MainListForm.h"
#include "log/DiagnosticLog.h"
#include "ReportMenu.h"
#include "vbnDataM.h"

#include "report/RapFunctions.h"

#include <memory>

namespace norvika::reports {

void RegisterReports()
{
    report::RegisterRapFunctions();
    main::TReportMenu menu;
    menu.Load = [](const QString& path, QString& displayLabel, bool& hasAutoSearch) {
        TvbReport r(data::vbnData ? TReportEnvironment::FromDataModule(*data::vbnData) : TReportEnvironment());
        r.LoadReport(path);
        displayLabel = r.DisplayLabel;
        hasAutoSearch = r.HasAutoSearch;
    };
    menu.Show = [](main::TMainForm& owner, const QString& path, bool hasAutoSearch) {
        std::unique_ptr<TUtskriftForm> form;
        if (hasAutoSearch)
            form = std::make_unique<TUtskriftUrvalForm>(&owner);
        else
            form = std::make_unique<TUtskriftForm>(&owner);
        form->LoadReport(path);
        form->exec();
    };
    main::RegisterReportMenu(std::move(menu));

    main::RegisterListForm(QStringLiteral("pPivot"), [](main::TMainForm&, QWidget* parent) -> QWidget* {
        if (!data::vbnData)
            return nullptr;
        auto* form = new TPivotForm(*data::vbnData, parent);
        form->LoadSheets();
        return form;
    });
    // The invoice of a detail row: shown in the list of all invoices, through that list's
    // HittaFaktura once the list offers it.
    TPivotForm::HittaFaktura() = [](int systemNr) {
        main::TMainForm* window = main::MainForm();
        if (!window)
            return;
        window->ChangePanel(QStringLiteral("pAlla"));
        if (window->frmAlla
            && !QMetaObject::invokeMethod(window->frmAlla.data(), "HittaFaktura", Q_ARG(int, systemNr)))
            diag::message(QStringLiteral("Listan över alla fakturor kan inte visa faktura %1").arg(systemNr));
    };
}

} // namespace norvika::reports
