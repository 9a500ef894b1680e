#pragma once

#include <QString>

class QSettings;

namespace net {

// The installation's HTTP proxy (norvika.ini, section "proxy"). A blank server means no proxy:
// requests then go direct, whatever the environment's proxy variables say.
struct ProxySettings {
    bool basicAuthentication = false; // "authenticate": send the credentials without waiting for a challenge
    QString username;                 // "username"
    QString password;                 // "password"; never put into logs or messages (see describe())
    QString server;                   // "server"
    int port = 0;                     // "port"; 0 = not given

    bool isEnabled() const { return !server.trimmed().isEmpty(); }

    // Reads the "proxy" group of an INI store; missing keys keep their defaults.
    static ProxySettings fromIni(QSettings& ini);
    // Reads the installation's norvika.ini.
    static ProxySettings fromInstallation();

    // For diagnostics: server, port, user and the flag; the password only as "(satt)".
    QString describe() const;

    friend bool operator==(const ProxySettings&, const ProxySettings&) = default;
};

} // namespace net
