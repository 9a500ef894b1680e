/*
 * Gives tests an SQLite-backed company database and an in-process automation API that books into
 * it. A Server creates the database file in its temporary folder, registers the ODBC driver and
 * makes that folder the working folder. After installApi, the factory hands out Api objects, whose
 * transactions collect lines in memory and write them on Save. Tests steer the answers and read
 * back what was seen through the server's Control, which the API objects hold by reference, so the
 * server must outlive them.
 */
#include "MamutPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <unistd.h>

namespace mamutpeer {

namespace {

// Owns one connection for the length of a scope. Closing it rolls back a transaction that was
// begun but not committed, so an exception between BEGIN and COMMIT leaves no partial booking.
struct Db {
    sqlite3* db = nullptr;
    explicit Db(const QString& file)
    {
        if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        // Waits up to ten seconds for a lock held by another connection to the same file instead
        // of failing at once.
        sqlite3_busy_timeout(db, 10000);
    }
    ~Db() { sqlite3_close(db); }
    // Runs every statement in the text, which lets the constructor of Server pass the whole schema
    // in one call.
    void exec(const QString& sql) const
    {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is copied before sqlite3_free releases it.
            const std::string text = error ? error : "sqlite";
            sqlite3_free(error);
            throw std::runtime_error(text + ": " + sql.toStdString());
        }
    }
    // Returns the first column of the first row as text; no row and SQL NULL both give a null
    // QString, so toInt or toLongLong on it yields 0.
    QString value(const QString& sql) const
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + sql.toStdString());
        QString result;
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return result;
    }
};

// Makes an SQL text literal by doubling inner quotes: O'Neil becomes 'O''Neil'. Empty text becomes
// '', not NULL.
QString quote(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString optionalNumber(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QStringLiteral("NULL");
}

class Line : public norvika::erp::mamut::TMamutLine {};

class Transaction : public norvika::erp::mamut::TMamutTransaction {
public:
    Transaction(QString file, Control& control)
        : m_file(std::move(file)), m_control(control)
    {
    }
    norvika::erp::mamut::TMamutLine& NewLine() override
    {
        // Each line has its own allocation, so references returned earlier stay valid when the
        // vector grows.
        m_lines.push_back(std::make_unique<Line>());
        return *m_lines.back();
    }
    int Save(int) override
    {
        // The hook is emptied before it is called, so a Save made from inside it doesn't run it
        // again. It comes ahead of the failSave check, so the hook can still decide whether this
        // Save fails.
        if (m_control.beforeSave)
            std::exchange(m_control.beforeSave, nullptr)();
        if (m_control.failSave)
            return 0;
        Db db(m_file);
        db.exec(QStringLiteral("BEGIN"));
        // An empty g_main gives 1001; a highest transid of 1001 gives 1002.
        m_transid = db.value(QStringLiteral("SELECT COALESCE(MAX(transid), 1000) + 1 FROM g_main")).toLongLong();
        db.exec(QStringLiteral("INSERT INTO g_main (transid, accregid, accyear, regdate, numberserietype) VALUES (%1, 2, %2, '%3', 2)")
                    .arg(m_transid)
                    .arg(RegDate.year())
                    .arg(RegDate.toString(QStringLiteral("yyyy-MM-dd 00:00:00.000"))));
        // Must use the same connection and come before the line inserts, since each of those
        // changes last_insert_rowid.
        const QString mainid = db.value(QStringLiteral("SELECT last_insert_rowid()"));
        bool first = true;
        for (const auto& l : m_lines) {
            // The first line is the supplier's (line type 3): an invoice when it is a debt (below
            // zero), else a credit note.
            const int type = first ? 3 : 1;
            // A first line with Saldo -125.00 gets subtype 1, one with 0 or 125.00 gets 3. Later
            // lines are type 1, subtype 0, and carry no custvendid.
            const int subtype = first ? (l->Saldo < 0 ? 1 : 3) : 0;
            db.exec(QStringLiteral("INSERT INTO g_mainl (mainid, linetype, linesubtype, custvendid, invoiceid, currencysum, duedate, "
                                   "accid, descmain, kid, data57, data14, data15, currencyid, currencyrate) VALUES "
                                   "(%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, %13, %14, %15)")
                        .arg(mainid)
                        .arg(type)
                        .arg(subtype)
                        .arg(first ? QString::number(l->CustVendid) : QStringLiteral("NULL"))
                        .arg(quote(l->Invoid))
                        .arg(l->Saldo, 0, 'f', 2)
                        .arg(l->Duedate.isValid() ? quote(l->Duedate.toString(QStringLiteral("yyyy-MM-dd 00:00:00"))) : QStringLiteral("NULL"))
                        .arg(quote(l->AccId), quote(l->DescMain), quote(l->Kid))
                        .arg(l->Data57)
                        .arg(optionalNumber(l->Data14), optionalNumber(l->Data15), optionalNumber(l->CurrencyId))
                        .arg(l->Currencyrate, 0, 'f', 4));
            QString seen = QStringLiteral("%1 %2 %3").arg(l->AccId).arg(l->Saldo, 0, 'f', 2).arg(l->Data57);
            if (l->CurrencyId)
                seen += QStringLiteral(" %1@%2").arg(*l->CurrencyId).arg(l->Currencyrate, 0, 'f', 4);
            if (l->Data14 || l->Data15)
                seen += QStringLiteral(" %1/%2").arg(optionalNumber(l->Data14), optionalNumber(l->Data15));
            m_control.lines << seen;
            first = false;
        }
        db.exec(QStringLiteral("COMMIT"));
        return 1;
    }
    // Stays 0 until a Save gets past the failSave check.
    qint64 Transid() const override { return m_transid; }

private:
    QString m_file;
    Control& m_control;
    std::vector<std::unique_ptr<Line>> m_lines;
    qint64 m_transid = 0;
};

class Document : public norvika::erp::mamut::TMamutDocument {
public:
    explicit Document(Control& control)
        : m_control(control)
    {
    }
    void CreateNew() override { location = m_control.documentLocation; }

private:
    Control& m_control;
};

class Api : public norvika::erp::mamut::TMamutApi {
public:
    Api(QString file, Control& control)
        : m_file(std::move(file)), m_control(control)
    {
    }
    // Ignores its arguments and opens no database; it counts the call and returns the result the
    // test chose.
    int OpenConnection(const QString&, const QString&, int, int) override
    {
        ++m_control.opened;
        return m_control.openResult;
    }
    std::unique_ptr<norvika::erp::mamut::TMamutTransaction> CreateTransObject() override
    {
        return std::make_unique<Transaction>(m_file, m_control);
    }
    std::unique_ptr<norvika::erp::mamut::TMamutDocument> CreateDocumentObject() override
    {
        return std::make_unique<Document>(m_control);
    }

private:
    QString m_file;
    Control& m_control;
};

} // namespace

Server::Server(int systemDb, int companyNr, Reach reach)
{
    const QString folder = m_dir.path();
    // The SQLite driver takes the connection string's value as it stands, braces and all, and
    // finds the file in the working folder.
    m_file = QDir(folder).filePath(QStringLiteral("{Client%1%2}").arg(systemDb, 4, 10, QLatin1Char('0')).arg(companyNr, 4, 10, QLatin1Char('0')));
    QFile schema(QStringLiteral(NORVIKA_MAMUT_SCHEMA));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("mamut.sql missing");
    if (reach == Reach::Unreachable) {
        if (!QDir(folder).mkdir(QFileInfo(m_file).fileName()))
            throw std::runtime_error("unreachable database");
    } else {
        // Opening the missing file creates it, and the schema then fills it.
        Db(m_file).exec(QString::fromUtf8(schema.readAll()));
    }

    writeDriver();
    // Remembered so the destructor can restore it; the switch comes last, once the steps that can
    // throw are over.
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(folder);
}

Server::~Server()
{
    // The factory holds a pointer to this server, so it is cleared first. The working folder is
    // then restored before m_dir, destroyed after this body, removes the temporary folder.
    norvika::erp::mamut::SetMamutApiFactory({});
    QDir::setCurrent(m_oldCwd);
}

void Server::writeDriver()
{
    // The ODBC driver manager reads ODBCSYSINI once and keeps that folder for the rest of the
    // process: one folder for every server of the process, removed when the process ends. It
    // also keeps what it read of the file for a while, so every server registers the same driver.
    static QTemporaryDir registry;
    if (qgetenv("ODBCSYSINI") != QFile::encodeName(registry.path()))
        qputenv("ODBCSYSINI", QFile::encodeName(registry.path()));
    QFile ini(QDir(registry.path()).filePath(QStringLiteral("odbcinst.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("odbcinst.ini");
    QTextStream(&ini) << "[FreeTDS]\nDescription=SQLite standing in for SQL Server\nDriver="
                      << QStringLiteral(NORVIKA_SQLITE_ODBC_DRIVER) << "\n";
}

void Server::exec(const QString& sql) const
{
    Db(m_file).exec(sql);
}

QString Server::query(const QString& sql) const
{
    return Db(m_file).value(sql);
}

void Server::installApi()
{
    // Captures this, so m_file and control are read at each creation and changes a test makes to
    // control after installing still take effect.
    norvika::erp::mamut::SetMamutApiFactory([this] { return std::make_unique<Api>(m_file, control); });
}

} // namespace mamutpeer
