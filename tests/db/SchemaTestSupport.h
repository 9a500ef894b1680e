#pragma once

// Small helpers for the schema tests: run a statement with bound values on a real company
// database and read single values back, failing the test with the engine's message.

#include "TestEnvironment.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace schematest {

struct SqlFailure : std::runtime_error {
    explicit SqlFailure(const QString& text) : std::runtime_error(text.toStdString()), message(text) {}
    QString message;
};

// A NULL of text type, as a client sends for a blank field.
inline QVariant nullText() { return QVariant(QMetaType(QMetaType::QString)); }

// Runs sql with the values bound in order; throws SqlFailure with the engine's text.
inline QSqlQuery run(QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw SqlFailure(sql + QStringLiteral(": ") + q.lastError().text());
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw SqlFailure(sql + QStringLiteral(": ") + q.lastError().text());
    return q;
}

// The first column of the first row; an invalid QVariant when there is no row.
inline QVariant scalar(QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q = run(db, sql, values);
    return q.next() ? q.value(0) : QVariant();
}

// Every value of the first column, as text.
inline QStringList firstColumn(QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q = run(db, sql, values);
    QStringList result;
    while (q.next())
        result << q.value(0).toString();
    return result;
}

// The message of the failure sql causes, or an empty text when it succeeds. Rows are fetched,
// since a selectable procedure runs (and fails) only as its rows are read.
inline QString failureOf(QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    try {
        QSqlQuery q = run(db, sql, values);
        while (q.isSelect() && q.next()) {
        }
        if (q.lastError().isValid())
            return q.lastError().text();
    } catch (const SqlFailure& e) {
        return e.message;
    }
    return {};
}

// Executes a procedure and returns its output values. The query is finished before returning:
// without an explicit transaction Qt commits an EXECUTE PROCEDURE only when its query ends.
inline QVariantList execute(QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q = run(db, sql, values);
    QVariantList outputs;
    if (q.next()) {
        for (int i = 0; i < q.record().count(); ++i)
            outputs << q.value(i);
    }
    return outputs;
}

// A company database created from db/norvika.sql, with one connection open on it.
class CompanyDatabase : public ::testing::Test {
protected:
    testenv::TempDatabase database;
    QSqlDatabase db = database.connect();

    void addUser(const QString& userId, const QString& name, const QString& administrator = QStringLiteral("N"),
                 const QString& overforing = QStringLiteral("N"), const QString& scanning = QStringLiteral("N"))
    {
        run(db, QStringLiteral("INSERT INTO users (USERID, NAMN, ADMINISTATOR, OVERFORING, SCANNING, AKTIV, KONTERING) "
                               "VALUES (?, ?, ?, ?, ?, 'J', 'N')"),
            {userId, name, administrator, overforing, scanning});
    }

    void addSupplier(const QString& levnr, const QString& name = QStringLiteral("Leverantör AB"))
    {
        run(db, QStringLiteral("INSERT INTO leverantorer (LEVNR, NAMN, BETVILLK) VALUES (?, ?, '30')"), {levnr, name});
    }

    void addInvoice(int systemnr, const QString& status, const QString& levnr = QStringLiteral("L1"), int authorised = 0)
    {
        run(db, QStringLiteral("INSERT INTO levfakturor (SYSTEMNR, ID, STATUS, AUTHORISED, BELOPP, MOMS, DATUM) "
                               "VALUES (?, ?, ?, ?, 1250, 250, DATE '2024-05-04')"),
            {systemnr, levnr, status, authorised});
    }

    void addAttest(const QString& userId, int invoice, int typ, const QString& when = QStringLiteral("2024-05-04 10:00:00"))
    {
        run(db, QStringLiteral("INSERT INTO attest (USERID, INVOICEID, TYP, TIDPUNKT) VALUES (?, ?, ?, CAST(? AS TIMESTAMP))"),
            {userId, invoice, typ, when});
    }

    // A picture row as the program inserts it: with a temporary negative key.
    void addPicture(int tempKey, const QString& status, const QString& id = QStringLiteral(" "),
                    const QString& levnr = QString())
    {
        run(db, QStringLiteral("INSERT INTO bilder (SYSTEMNR, ID, STATUS, LEVNR) VALUES (?, ?, ?, ?)"),
            {tempKey, id, status, levnr.isNull() ? nullText() : QVariant(levnr)});
    }
};

} // namespace schematest
