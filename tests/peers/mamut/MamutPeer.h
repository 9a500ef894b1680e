#pragma once

// Mamut as the tests see it: a company database (tests/data/mamut.sql in an SQLite file named
// as Mamut's catalog, "Client<system db><company>") reached through ODBC with the SQLite ODBC
// driver registered as "FreeTDS" in a private odbcinst.ini, so the connector's ODBC code runs as
// it would against SQL Server; and an automation server that books transactions into that
// database and answers the connection as the tests ask.

#include "mamut/MamutApi.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace mamutpeer {

// What the automation stand-in answers and what it saw.
struct Control {
    int openResult = 1;             // OpenConnection's answer: 1, 0, -100 ... -105
    bool failSave = false;          // Save answers 0
    int opened = 0;                 // OpenConnection calls
    QStringList lines;              // every saved line: "account saldo data57 [currency rate] [data14/data15]"
    QString documentLocation = QStringLiteral("C:\\Mamut\\Data\\Dok\\1.doc");
    // Runs once at the next Save, before the transaction is stored (a caller's checks are done).
    std::function<void()> beforeSave;
};

class Server {
public:
    enum class Reach { Reachable, Unreachable };
    // A company database of system database 1 and company 1 in a temporary folder that becomes
    // the working folder (the catalog is found there), and the process's private driver registry.
    // Unreachable: a folder stands where the database is, so that every connection fails.
    explicit Server(int systemDb = 1, int companyNr = 1, Reach reach = Reach::Reachable);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    QString file() const { return m_file; }
    void exec(const QString& sql) const;
    // The first column of the first row, as text ("" when none).
    QString query(const QString& sql) const;
    int count(const QString& sql) const { return query(sql).toInt(); }

    // Installs the automation stand-in as the program's factory (removed with the server).
    void installApi();
    Control control;

private:
    static void writeDriver();
    QTemporaryDir m_dir;
    QString m_file;
    QString m_oldCwd;
};

} // namespace mamutpeer
