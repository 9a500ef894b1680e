#pragma once

// The data module's direct connection to a Firebird database, besides the application server:
// database creation, schema updates, the administration's direct work and the SQL window use it.

#include "db/Provider.h"
#include "firebird/FbDatabase.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace norvika::data {

// A database name as the administration writes it: "server:path" or "server/port:path" names a
// file on a Firebird server; anything else (a path of this computer, also "C:\..." or a name
// whose part before the first ":" holds a folder delimiter) is opened by the embedded engine.
fb::Target ParseDatabaseName(const QString& name);

// Every direct connection of the program (the data module's, the registry's to the system
// database and to a company database, the administration's and the SQL window's) is one of
// these, aimed by TvbnData::DirectTarget. Holds no database name when created, so nothing opens
// it by accident.
class TIBDatabase {
public:
    explicit TIBDatabase(std::function<void()> afterDisconnect = {});
    // name: what failures of its transactions call it ("licenser.fdb", a company's name ...)
    explicit TIBDatabase(const QString& name);
    ~TIBDatabase();
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    fb::Target Target;            // blank path: no database named
    fb::Credentials Credentials;  // kept in memory only

    // The name in the administration's form (see ParseDatabaseName); blank when none is set.
    QString DatabaseName() const;
    void SetDatabaseName(const QString& name) { Target = ParseDatabaseName(name); }

    // Opens the connection when it is closed (BeforeConnect first). Throws fb::Error
    // (shared::EmyException when no database is named).
    void Open();
    // Rolls back a transaction still open and closes the connection; AfterDisconnect runs when
    // it was open.
    void Close();
    bool Connected() const { return m_db.isOpen(); }
    // The open connection (invalid while closed).
    QSqlDatabase Database() const { return m_db; }

    // The connection's own transaction, for work that spans several statements. Commit and
    // Rollback end an active one and do nothing without; failures throw fb::Error.
    void StartTransaction();
    bool InTransaction() const { return m_inTransaction; }
    void Commit();
    void Rollback();

    // Runs before each connect; may aim the connection (Target, Credentials).
    std::function<void(TIBDatabase&)> BeforeConnect;
    // Runs while an open connection is about to close, for whatever still holds it.
    std::function<void()> BeforeDisconnect;
    std::function<void()> AfterDisconnect;

private:
    QString displayName() const;

    QString m_name;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_inTransaction = false;
};

// The company database's providers (the server's, by name) run over a direct connection instead
// of the application server: what a second data module works through on another company
// database. Every provider works in the connection's own transaction, started when first needed;
// nothing here commits (the owner commits or rolls back the TIBDatabase). Reset before the
// connection closes.
class TDirectProviders : public db::ProviderResolver {
public:
    explicit TDirectProviders(TIBDatabase& database);
    ~TDirectProviders() override;
    TDirectProviders(const TDirectProviders&) = delete;
    TDirectProviders& operator=(const TDirectProviders&) = delete;

    // nullptr for a name the company database has no provider of.
    db::Provider* provider(const QString& name) override;
    // Lets go of the connection; the providers handed out stay valid and reattach when used.
    void Reset();

private:
    class Forward;
    TIBDatabase& m_database;
    std::vector<std::unique_ptr<Forward>> m_providers;
};

// The users attached to the database of a direct connection, from the engine's monitoring
// tables (as SYSDBA every attachment, else the user's own). The engine's own system attachments
// are left out.
class TIBDatabaseInfo {
public:
    explicit TIBDatabaseInfo(TIBDatabase& database) : m_database(database) {}
    // The user names, each once, sorted; opens the connection when it is closed. Throws fb::Error.
    QStringList UserNames();

private:
    TIBDatabase& m_database;
};

// What the data module's direct-database operations need of the main window.
struct TvbnDataMainForm {
    QWidget* Window = nullptr;     // owner of the progress window
    QString RootPath;              // the program folder; blank: the running program's folder
    bool DebugVersion = false;     // developer mode: schema updates need no exclusive use; the
                                   // creation script is kept as script.sql in the program folder
    std::function<void()> Close;   // closes the main window, and so the program

    // A file of the program folder (see ProgramFileIn).
    QString ProgramFile(const QString& name) const;
};

// A file of the program folder rootPath (blank: the running program's folder): beside the
// program, or, when it is not there, in the folder db beside it, where the installation keeps the
// database scripts and their update files. The path beside the program when it is in neither.
QString ProgramFileIn(const QString& rootPath, const QString& name);

} // namespace norvika::data
