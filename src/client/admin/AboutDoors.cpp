#include "AboutDoors.h"

#include "GoToAssistF.h"
#include "HttpTestF.h"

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
    return doors;
}

} // namespace norvika::admin
