#pragma once

// An installation of companies, users, invoices and interpretation accounts for the reminder's
// tests, the registry values it reads, and its data module and window pointed at them.

#include "../client/data/DataModuleFixture.h"

#include "DataM.h"
#include "ReminderMainF.h"
#include "Twofish.h"

#include "core/Paths.h"
#include "core/Settings.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>

#include <memory>

namespace remindertest {

using datatest::execSql;
using datatest::kAdmin;
using datatest::kAdminPassword;
using datatest::kSysDbaPassword;
using norvika::reminder::TData;
using norvika::reminder::TMainForm;

inline const QString kAccessKey = QStringLiteral("4711081542abcdefghijklmnopqrstuvwxyz");
inline const QString kSerialNo = QStringLiteral("K-100");

// The company rows the counts read: a supplier, invoices in a state, pending approval rows.
struct Company {
    fb::Target target;
    QString guid;

    void addSupplier() const
    {
        execSql(target, QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('L1', 'Leverantör Ett')"));
    }
    // An invoice in the state with approval rows (user, type).
    void addInvoice(int nr, const QString& status, const QList<QPair<QString, int>>& rows) const
    {
        execSql(target, QStringLiteral("INSERT INTO levfakturor (systemnr, id, status) VALUES (?, 'L1', ?)"), {nr, status});
        for (const auto& [user, typ] : rows)
            execSql(target, QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES (?, ?, ?, CURRENT_TIMESTAMP)"),
                    {user, nr, typ});
    }
    void setTolkId(const QString& id) const
    {
        execSql(target, QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'tolkbgc', '  ', ?)"), {id});
    }
    int statusAntal(const QString& user) const
    {
        return datatest::queryValue(target, QStringLiteral("SELECT antal FROM p_getstatusantal(?) WHERE status = 'ATTEST'"), {user}).toInt();
    }
};

class Installation : public datatest::Installation {
public:
    Company first() const { return {company(), result.companyGuid}; }
    // A company where ANNA has rights, with the user row given (scanning J or N, admin N).
    Company addReminderCompany(const QString& name, const QString& scanning = QStringLiteral("J"))
    {
        const QString guid = addCompany(name, 0);
        grant(kAdmin, guid);
        Company c{companyDb(guid), guid};
        addCompanyUser(c.target, kAdmin, QStringLiteral("J"), 0, scanning);
        return c;
    }
    void setSerialNo(const QString& serial) const
    {
        execSql(system(), QStringLiteral("INSERT INTO instans (serialno) VALUES (?)"), {serial});
    }
};

// The registry values the main program's login writes and the reminder's own times.
inline void writeRegistry(const QString& host, const QString& user, const QString& password, const QVariant& intervall = 10,
                          const QVariant& visning = 10, const QString& prgmpath = {})
{
    auto reg = platform::registry();
    reg->setValue(QStringLiteral("config/host"), host);
    reg->setValue(QStringLiteral("config/username"), user);
    reg->setValue(QStringLiteral("config/password"), shared::EncodeString(password));
    reg->setValue(QStringLiteral("config/intervall"), intervall);
    reg->setValue(QStringLiteral("config/visning"), visning);
    reg->setValue(QStringLiteral("config/prgmpath"), prgmpath);
}

inline QVariant registryValue(const QString& key)
{
    return platform::registry()->value(QStringLiteral("config/") + key);
}

// norvika.ini with the given text, for the object's lifetime.
class Ini {
public:
    explicit Ini(const QByteArray& text)
    {
        QDir().mkpath(platform::configDirectory());
        testenv::writeFile(path(), text);
    }
    ~Ini() { QFile::remove(path()); }
    static QString path() { return QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")); }
};

// The interpretation service's settings for a local server.
inline QByteArray serviceIni(const QString& baseUrl)
{
    return "[system]\ntolkhost=" + baseUrl.toUtf8() + "\ntolknyckel=" + kAccessKey.toUtf8() + "\nhttptimeout=5000\n";
}

// A data module pointed at the installation.
inline std::unique_ptr<TData> reminderData(const datatest::Installation& install)
{
    auto data = std::make_unique<TData>();
    data->sqlcDataSnap.setLocalDataFolder(install.folder());
    return data;
}

// Hooks for a window without a notification service (a bus that is not connected).
inline TMainForm::Hooks noServiceHooks(QObject* owner)
{
    TMainForm::Hooks hooks;
    hooks.Notifications = new norvika::reminder::TDesktopNotifications(QDBusConnection(QStringLiteral("norvika-no-bus")), owner);
    return hooks;
}

// The data module and window, created as the program body creates them (the window refreshes
// once while it is made).
struct Reminder {
    explicit Reminder(const datatest::Installation& install, TMainForm::Hooks hooks = {})
        : data(reminderData(install))
    {
        if (!hooks.Notifications)
            hooks.Notifications = noServiceHooks(&owner).Notifications;
        form = std::make_unique<TMainForm>(*data, std::move(hooks));
    }
    QObject owner;
    std::unique_ptr<TData> data;
    std::unique_ptr<TMainForm> form;

    QString tooltip() const { return form->TrayIcon->toolTip(); }
    QVariant value(const QString& company, const QString& field) const
    {
        auto& ds = form->cdsForetag;
        return ds.Lookup(QStringLiteral("NAME"), company, field);
    }
};

} // namespace remindertest
