// A second program on the tests' company: it logs in, transfers one invoice to the stand-in of
// Visma Administration's library and, when the environment's ADK_PEER_HOLD_AFTER_ADD is set,
// stops for good inside the library right after the supplier invoice was stored, where the test
// kills it. It inherits the test's data folder, norvika.ini and settings.
//
// Arguments: the installation's data folder, user, password, invoice number, the accounting
// program's company folder. Exit code 0 transferred, 2 no login, 3 the transfer failed.

#include "DataCache.h"
#include "ErpSys.h"
#include "KonteringLogic.h"
#include "visma/ErpAdmin.h"
#include "vbnDataM.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vebro"));
    QCoreApplication::setApplicationName(QStringLiteral("Norvika"));
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "folder user password systemnr companypath\n");
        return 1;
    }
    using namespace norvika;
    erp::RegisterErpConnectors();
    data::TvbnData data;
    data.sqlcDataSnap.setLocalDataFolder(args[1]);
    data.UserInformation.UserId = args[2];
    data.UserInformation.Password = args[3];
    if (!data.LoginNAS(QString()))
        return 2;
    data::TCache cache(data);
    data.SetCache(&cache);
    auto* connector = new erp::visma::TErpAdmin(data);
    connector->SetProperty(QStringLiteral("companypath"), args[5]);
    data.SetErpSystem(connector, data::erptAdmin);
    int rc = 0;
    {
        invoice::TKonteringLogic k(data);
        k.Initiera();
        k.Open(args[4].toInt());
        try {
            k.UpdateErp();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            rc = 3;
        }
    }
    data.FreeErpSystem();
    data.SetCache(nullptr);
    return rc;
}
