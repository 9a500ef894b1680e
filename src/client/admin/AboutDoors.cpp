#include "AboutDoors.h"

#include "GoToAssistF.h"
#include "HttpTestF.h"
#include "SQLKommandoF.h"

#include <QLineEdit>

namespace norvika::admin {

data::TAboutDoors AboutDoors()
{
    data::TAboutDoors doors;
    doors.HttpTest = [](QWidget* owner) {
        THttpTestForm form(owner);
        form.exec();
    };
    doors.GoToAssist = [](QWidget* owner) {
        TGoToAssistForm form(owner);
        if (form.exec() != QDialog::Accepted)
            return false;
        return TGoToAssistForm::OpenSessionPage(form.eKod->text());
    };
    doors.SqlWindow = [](QWidget* owner, const data::TSqlWindowRequest& request) {
        TSQLKommandoForm form(owner);
        for (qsizetype i = 0; i < request.Databases.size(); ++i)
            form.AddDatabase(request.Databases[i].Caption, request.Databases[i].Target, i == 0);
        if (request.Databases.isEmpty())
            return false;
        form.SetDataBase(request.Databases.first().Target, request.SysDbaPassword);
        return form.exec() == TSQLKommandoForm::mrClose;
    };
    return doors;
}

} // namespace norvika::admin
