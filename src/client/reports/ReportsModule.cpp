/*
 * Connects the report dialogs to the rest of the program by handing callbacks to the report menu,
 * the list panels, the preview's export, the invoice card and the pivot panel. Registration runs
 * during static initialization, before main. The callbacks therefore look up data::vbnData and the
 * main window when they are called and not when they are registered, and they must cope with
 * either being absent.
 */
#include "ReportsModule.h"

#ifdef NORVIKA_HAS_LISTS
#include "Listor.h"
#endif
#include "EpostRapportF.h"
#include "PivotF.h"
#include "WaybillF.h"
#include "ViewF.h"
#include "ViewLogic.h"
#include "KonteringFrame.h"
#include "Msgdlg.h"
#include "UtskriftF.h"
#include "UtskriftUrvalF.h"
#include "rbPreviewExportF.h"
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
    // A local static is ready on first use, whatever the order in which other static objects are
    // initialized. It makes a second call, for example an explicit one after the automatic one,
    // return without registering again.
    static bool done = false;
    if (done)
        return;
    done = true;
    report::RegisterRapFunctions();
    main::TReportMenu menu;
    menu.Load = [](const QString& path, QString& displayLabel, bool& hasAutoSearch) {
        // This report serves just to read the caption and the auto-search flag and is discarded;
        // Show loads the template anew into the dialog's own report.
        TvbReport r(data::vbnData ? TReportEnvironment::FromDataModule(*data::vbnData) : TReportEnvironment());
        r.LoadReport(path);
        displayLabel = r.DisplayLabel;
        hasAutoSearch = r.HasAutoSearch;
    };
    menu.Show = [](main::TMainForm& owner, const QString& path, bool hasAutoSearch) {
        // The flag found by Load decides the dialog: a template with auto-search fields gets the
        // one with selection criteria. LoadReport is virtual, so the call through the base pointer
        // reaches the derived dialog.
        std::unique_ptr<TUtskriftForm> form;
        if (hasAutoSearch)
            form = std::make_unique<TUtskriftUrvalForm>(&owner);
        else
            form = std::make_unique<TUtskriftForm>(&owner);
        form->LoadReport(path);
        form->exec();
    };
    main::RegisterReportMenu(std::move(menu));
    // The export's "&Epost": the approval mails' server and sender, recipients asked here.
    TrbPreviewExportForm::SendByMail() = [](const QString& fileName, TExportFormat format, const QString& subject, QWidget* parent) {
        // False means that no mail was accepted for sending: either there is no data module or the
        // user cancelled the form.
        if (!data::vbnData)
            return false;
        TEpostRapportForm form(*data::vbnData, fileName, format, subject, parent);
        return form.exec() == QDialog::Accepted;
    };

    main::RegisterListForm(QStringLiteral("pPivot"), [](main::TMainForm&, QWidget* parent) -> QWidget* {
        if (!data::vbnData)
            return nullptr;
        auto* form = new TPivotForm(*data::vbnData, parent);
        form->LoadSheets();
        return form;
    });
    // The card's "&Följesedel": with a connector that has delivery notes; view mode unless the
    // invoice's coding may be changed now.
    invoice::TViewForm::ShowWaybill() = [](invoice::TViewForm& card) {
        // The source is declared before the form, which uses it by reference, so it is destroyed
        // after the form.
        std::unique_ptr<TWaybillSource> source = WaybillSourceFor(card.Data().ErpSystem);
        if (!source) {
            shared::MessageDlg(QStringLiteral("Inkommande följesedlar finns bara med Visma Administration."), shared::mtInformation,
                               {shared::mbOK}, 0);
            return;
        }
        TWaybillForm form(card.Data(), *source, &card);
        invoice::TFrameKontering& frame = *card.FrameKontering1;
        form.OpenWaybill(frame.cdsLevFaktura, frame.cdsLevTransar);
        // Editing needs four things at once: an invoice not yet updated, an enabled coding panel,
        // no save in progress and a supplier number that is not blank. That number is read from
        // the form's own logic, so the test comes after OpenWaybill.
        const bool editable = frame.cdsLevFaktura.FieldByName(QStringLiteral("STATUS")).AsString() != u"psUpdated"
                              && card.pKonteringPanel && card.pKonteringPanel->isEnabled() && !card.Logic().Sparar
                              && !form.Logic.ALevNr.trimmed().isEmpty();
        form.SetViewMode(!editable);
        form.exec();
    };
    // The invoice of a detail row: shown in the list of all invoices, through that list's
    // HittaFaktura once the list offers it.
    TPivotForm::HittaFaktura() = [](int systemNr) {
        main::TMainForm* window = main::MainForm();
        if (!window)
            return;
        // The panel is changed before frmAlla is read. If the list is absent or of another type,
        // qobject_cast gives null and control falls through to the diagnostic message.
        window->ChangePanel(QStringLiteral("pAlla"));
#ifdef NORVIKA_HAS_LISTS
        if (auto* alla = qobject_cast<lists::TAllaForm*>(window->frmAlla.data())) {
            alla->HittaFaktura(systemNr);
            return;
        }
#endif
        diag::message(QStringLiteral("Listan över alla fakturor kan inte visa faktura %1").arg(systemNr));
    };
}

namespace {

// The program registers the reports when it starts (the library is linked whole).
const bool s_registered = [] {
    // The initializer exists for its side effect; the value itself is not used.
    RegisterReports();
    return true;
}();

} // namespace

} // namespace norvika::reports
