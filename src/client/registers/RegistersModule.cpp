// The register forms' places in the main window: the supplier register in "pLevReg", the objects
// of both dimensions (the register and the objects of the user's own approvals) and the accounts
// in their panels, and the coding frame's way to a supplier.

#include "KonteringFrame.h"
#include "LeverantorerF.h"
#include "Listor.h"
#include "MainF.h"
#include "Objekt1F.h"
#include "Objekt2F.h"
#include "ObjektKontoF.h"

#include <QApplication>
#include <QPointer>

namespace norvika::registers {

namespace {

main::TMainForm* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<main::TMainForm*>(w))
            return m;
    return nullptr;
}

main::TListFormFactory leverantorer()
{
    return [](main::TMainForm& mainForm, QWidget* parent) -> QWidget* {
        if (!data::vbnData)
            return nullptr;
        auto* form = new TLeverantorerForm(*data::vbnData, parent);
        QPointer<main::TMainForm> window(&mainForm);
        form->VisaFaktura = [window](int systemNr) {
            if (!window)
                return;
            if (!window->ChangePanel(QStringLiteral("pAlla")))
                return;
            if (auto* alla = qobject_cast<lists::TAllaForm*>(window->frmAlla.data()))
                alla->HittaFaktura(systemNr);
        };
        return form;
    };
}

template <typename Form>
main::TListFormFactory objekt(int typ, bool isSkickat)
{
    return [typ, isSkickat](main::TMainForm&, QWidget* parent) -> QWidget* {
        if (!data::vbnData)
            return nullptr;
        auto* form = new Form(*data::vbnData, parent);
        if (typ > 0)
            form->SetCommandText(typ, isSkickat);
        return form;
    };
}

} // namespace

void RegisterRegisters()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    main::RegisterListForm(QStringLiteral("pLevReg"), leverantorer());
    main::RegisterListForm(QStringLiteral("pObjekt1"), objekt<TObjekt1Form>(1, false));
    main::RegisterListForm(QStringLiteral("pObjekt2"), objekt<TObjekt2Form>(2, false));
    main::RegisterListForm(QStringLiteral("pSkickatObjekt1"), objekt<TObjekt1Form>(1, true));
    main::RegisterListForm(QStringLiteral("pSkickatObjekt2"), objekt<TObjekt2Form>(2, true));
    main::RegisterListForm(QStringLiteral("pObjektKonto"), objekt<TObjektKontoForm>(0, false));
    invoice::TFrameKontering::ProgramGotoLev() = [](const QString& levNr) {
        main::TMainForm* window = mainWindow();
        if (!window)
            return;
        if (!window->ChangePanel(QStringLiteral("pLevReg")))
            return;
        if (auto* form = qobject_cast<TLeverantorerForm*>(window->frmLevReg.data()))
            form->HittaLeverantor(levNr);
    };
}

namespace {

// The program registers the forms when it starts (the library is linked whole).
const bool s_registered = [] {
    RegisterRegisters();
    return true;
}();

} // namespace

} // namespace norvika::registers
