#pragma once

// A real installation on the embedded engine and a data module connected to it, for the tests of
// the session dialogs; plus a helper that answers the modal dialog a call opens.

#include "DataModuleFixture.h"

#include "Twofish.h"
#include "core/Settings.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace dialogtest {

using datatest::kAdmin;
using datatest::kAdminPassword;
using datatest::kSysDbaPassword;

// The data module over a fresh installation. Whatever host a test types, the connection finds
// the installation's folder.
class LiveSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearLoginRegistry();
        data = std::make_unique<norvika::data::TvbnData>();
        data->sqlcDataSnap.setLocalDataFolder(install.folder());
    }
    void TearDown() override
    {
        data.reset();
        clearLoginRegistry();
    }

    static void clearLoginRegistry()
    {
        auto reg = platform::registry();
        reg->remove(QStringLiteral("config"));
        reg->sync();
    }

    // Opens the connection as user (the server login runs; no company choice).
    void connectAs(const QString& user, const QString& password)
    {
        data->UserInformation.UserId = user;
        data->UserInformation.Password = password;
        data->sqlcDataSnap.Close();
        data->sqlcDataSnap.setDSAuthenticationUser(shared::EncodeString(user));
        data->sqlcDataSnap.setDSAuthenticationPassword(shared::EncodeString(password));
        data->sqlcDataSnap.Open();
    }

    // Gives the administrator rights in a second company, so that the server names none.
    QString secondCompanyForAdmin()
    {
        const QString guid = install.addCompany(QStringLiteral("Annat AB"), 0);
        install.grant(kAdmin, guid);
        return guid;
    }

    datatest::Installation install;
    std::unique_ptr<norvika::data::TvbnData> data;
};

// Runs answer on the first modal dialog of type Dialog that opens while call runs. Returns
// whether one opened.
template <typename Dialog, typename Call>
bool withModal(Call&& call, const std::function<void(Dialog&)>& answer)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || seen)
            return;
        seen = true;
        poll.stop();
        answer(*dialog);
    });
    poll.start();
    call();
    poll.stop();
    return seen;
}

} // namespace dialogtest
