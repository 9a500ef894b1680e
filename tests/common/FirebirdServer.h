#pragma once

#include "firebird/FbDatabase.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

namespace testenv {

// A private Firebird server for one test: Debian's server program (package firebird3.0-server,
// whose own service stays stopped) run from a root of its own in a temporary folder, with
// ServerMode = SuperClassic, a free port on 127.0.0.1 only, its own security database (SYSDBA
// gets a fresh password before the start) and its own lock folder. Nothing system-wide is read
// or changed. Every wait is bounded; the server is stopped (and killed if need be) with the object.
//
// The test process reaches it only through the network (target(), hostText()): its database
// files must never be opened by the embedded engine while it runs.
class FirebirdServer {
public:
    FirebirdServer();
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    // True when the server program is there (package firebird3.0-server).
    static bool installed();
    // False with error() set when the server did not come up in time.
    bool start();
    void stop();
    bool isRunning() const;
    const QString& error() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>", as a user types it in the login.
    QString hostText() const;
    const QString& sysDbaPassword() const { return m_sysDbaPassword; }
    fb::Credentials sysDba() const { return {QStringLiteral("SYSDBA"), m_sysDbaPassword}; }
    // A folder the server may create databases in, as the server names it.
    QString databaseFolder() const;
    // A database in that folder, reached through the server.
    fb::Target target(const QString& fileName) const;

    // Runs one statement through the server as SYSDBA (or the given login) and commits it.
    // Returns the engine's error text, blank on success.
    QString execute(const QString& fileName, const QString& sql, const QVariantList& values = {}) const;
    QString executeAs(const fb::Credentials& login, const QString& fileName, const QString& sql,
                      const QVariantList& values = {}) const;

    // The first value of a query run through the server as SYSDBA; an invalid QVariant when it
    // fails or finds no row.
    QVariant scalar(const QString& fileName, const QString& sql, const QVariantList& values = {}) const;

private:
    bool prepareRoot();
    bool createSecurityDatabase();
    bool launch();

    std::unique_ptr<QTemporaryDir> m_root;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_sysDbaPassword;
    QString m_error;
};

} // namespace testenv

// Starts the server for the current test; skips the test when the package is not installed and
// fails it when the server does not come up.
#define NORVIKA_REQUIRE_FIREBIRD_SERVER(server)                                                    \
    do {                                                                                           \
        if (!testenv::FirebirdServer::installed())                                                 \
            GTEST_SKIP() << "Firebird-servern saknas (paketet firebird3.0-server)";                \
        if (!(server).isRunning())                                                                 \
            ASSERT_TRUE((server).start()) << (server).error().toStdString();                       \
    } while (false)
