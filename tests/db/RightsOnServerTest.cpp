// The rules the databases hold on a Firebird server: statements an ordinary user sends under his
// own login, past the program, are refused with the database's own exception and change nothing;
// what the program lets every user do still passes.

#include "FirebirdServer.h"
#include "TestEnvironment.h"

#include "db/EngineText.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Starts one private Firebird server for the whole suite, creates a company database and a system
// database on it, fills both as SYSDBA, and then sends statements to them under the logins of
// ordinary users. The statement under test runs through attempt, which hands back the engine's
// error text, blank when the statement passed, and rolls its transaction back. Around the
// statement, everything reads the watched tables of both databases as SYSDBA into one text, so a
// test compares the state before and after. The server and the seed are shared by the tests, so a
// test must leave the data as it found it; a drawn series number is the exception that the second
// test allows for.
const QString kCompany = QStringLiteral("foretag.fdb");
const QString kSystem = QStringLiteral("licenser.fdb");
// Named when attempt attaches. Privileges granted to a Firebird role count for an attachment that
// names the role, so without it the permitted statements would fail for lack of privileges and not
// show what the rules let through.
const QString kRole = QStringLiteral("NORVIKA_ANVANDARE");

// Every row of every table a refused statement could have touched, as text.
const QStringList kWatched{
    QStringLiteral("SELECT * FROM users ORDER BY userid"),
    QStringLiteral("SELECT userid, invoiceid, typ, tidpunkt, keycode FROM attest ORDER BY invoiceid, userid, typ"),
    QStringLiteral("SELECT systemnr, status, doknr, belopp, valutakurs FROM levfakturor ORDER BY systemnr"),
    QStringLiteral("SELECT * FROM leverantorer ORDER BY levnr"),
    QStringLiteral("SELECT * FROM konto ORDER BY yearid, nummer"),
    QStringLiteral("SELECT * FROM objekt ORDER BY typ, nummer, yearid"),
    QStringLiteral("SELECT * FROM mallar ORDER BY nummer"),
    QStringLiteral("SELECT * FROM mallrader ORDER BY mall, radnummer"),
    QStringLiteral("SELECT * FROM betvillkor ORDER BY betvillk"),
    QStringLiteral("SELECT kod, enhet, buy, sell FROM valuta ORDER BY kod"),
    QStringLiteral("SELECT * FROM bokyear ORDER BY id"),
    QStringLiteral("SELECT * FROM fast"),
    QStringLiteral("SELECT grupp, id, userid, data, texter FROM defaults ORDER BY grupp, id, userid"),
    QStringLiteral("SELECT * FROM nummer ORDER BY id"),
};
// The same for the system database. A snapshot is compared as plain text, so where a query can
// return several rows it needs a fixed order; without one, two reads of unchanged data might
// differ. SERVERLOGINS is not listed: the case that names it only reads.
const QStringList kWatchedSystem{
    QStringLiteral("SELECT * FROM companies ORDER BY guid"),
    QStringLiteral("SELECT * FROM users ORDER BY typ, userid"),
    QStringLiteral("SELECT * FROM usersettings ORDER BY userid, guid"),
    QStringLiteral("SELECT * FROM klientkontroll ORDER BY produkt, databas"),
    QStringLiteral("SELECT * FROM instans"),
    QStringLiteral("SELECT * FROM log"),
};

// Holds the server and the seed error as static members, because starting a server and creating
// two databases for each test would be slow. The static set-up cannot fail a test in a readable
// way by itself, so it stops early and leaves its state for SetUp to report.
class RightsOnServer : public ::testing::Test {
protected:
    // Runs once before the first test and returns at the first step that fails. What it leaves
    // behind tells SetUp which step that was: no server object, a server that is not running, or a
    // text in s_seedError.
    static void SetUpTestSuite()
    {
        if (!testenv::FirebirdServer::installed())
            return;
        s_server = new testenv::FirebirdServer;
        // The object is kept after a failed start, because SetUp reads the reason from its
        // error().
        if (!s_server->start())
            return;
        // The seed needs both databases, so an error in creating either one ends the set-up before
        // seed is called. The exception is turned into s_seedError here, where SetUp picks it up
        // before each test.
        try {
            fb::createDatabase(s_server->target(kCompany), s_server->sysDba(), testenv::sourcePath(QStringLiteral("db/norvika.sql")));
            fb::createDatabase(s_server->target(kSystem), s_server->sysDba(), testenv::sourcePath(QStringLiteral("db/licenser.sql")));
        } catch (const fb::Error& e) {
            s_seedError = e.message();
            return;
        }
        seed();
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds when the server was not
        // installed and none was made.
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        // A machine without the server package skips these tests instead of failing them. This
        // comes first, since s_server is then null and the next check would report a failure.
        if (!testenv::FirebirdServer::installed())
            GTEST_SKIP() << "Firebird-servern saknas (paketet firebird3.0-server)";
        // A fatal failure in SetUp keeps the test body from running, so the bodies may use
        // s_server without checking it. The message tests the pointer once more because it is
        // built exactly when the condition is false, which includes the null case.
        ASSERT_TRUE(s_server && s_server->isRunning()) << (s_server ? s_server->error().toStdString() : std::string());
        ASSERT_TRUE(s_seedError.isEmpty()) << s_seedError.toStdString();
    }

    // Runs one seeding statement as SYSDBA. A failure is added to s_seedError, one line for each,
    // and seeding goes on, so a schema change that breaks several inserts shows them together. The
    // tests then stop in SetUp and do not run on half a seed.
    static void sysdba(const QString& file, const QString& sql, const QVariantList& values = {})
    {
        const QString error = s_server->execute(file, sql, values);
        if (!error.isEmpty())
            s_seedError += sql + QStringLiteral(": ") + error + u'\n';
    }

    // The company as its administrator keeps it: three users with their logins, a login that is
    // no user, registers, and three invoices (awaiting level 2, ready, transferred).
    static void seed()
    {
        // The logins are created before the rows in users. Account statements take no bound
        // parameters, so name and password are put into the text; that works because the names are
        // fixed here and hold no quotes. NISSE gets a login but no row in users, which the last
        // check of the refusals depends on.
        for (const char* login : {"ANNA", "BO", "KALLE", "NISSE"})
            sysdba(kCompany, QStringLiteral("CREATE OR ALTER USER %1 PASSWORD '%2'").arg(QLatin1String(login), password(QLatin1String(login))));
        // ANNA is the administrator, with an approval limit of 0: what she may do in the tests
        // comes from the administrator flag and not from an amount.
        sysdba(kCompany, QStringLiteral("INSERT INTO users (userid, namn, attestbelopp, administator, kontering, aktiv) "
                                        "VALUES ('ANNA', 'Anna Admin', 0, 'J', 'J', 'J')"));
        // BO has the kontering right and a limit of 50 000. The invoices seeded below, the largest
        // at 12 500, are within it, while the refusal that raises an amount to 90 000 goes past
        // it.
        sysdba(kCompany, QStringLiteral("INSERT INTO users (userid, namn, attestbelopp, kontering, aktiv) VALUES ('BO', 'Bo Berg', 50000, 'J', 'J')"));
        // The ordinary user of the refusals: may approve up to 1 000 SEK, holds no other right.
        sysdba(kCompany, QStringLiteral("INSERT INTO users (userid, namn, attestbelopp, aktiv) VALUES ('KALLE', 'Kalle Karlsson', 1000, 'J')"));
        // The registers get at least one row for the statements aimed at them. A row trigger does
        // not fire for an UPDATE or DELETE that finds no row, so with an empty table such a
        // statement would pass and the refusal would never be seen.
        sysdba(kCompany, QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2024', '2024-01-01', '2024-12-31')"));
        sysdba(kCompany, QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES ('2024', '4010', 'Inköp')"));
        sysdba(kCompany, QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, benamning) VALUES (1, 'P100', '.', 'Projekt')"));
        sysdba(kCompany, QStringLiteral("INSERT INTO betvillkor (betvillk, text, dagar) VALUES ('30', '30 dagar', 30)"));
        sysdba(kCompany, QStringLiteral("INSERT INTO valuta (kod, enhet, buy, sell) VALUES ('EUR', 1, 11.4, 11.5)"));
        sysdba(kCompany, QStringLiteral("INSERT INTO mallar (nummer, benamning) VALUES (1, 'Kontor')"));
        sysdba(kCompany, QStringLiteral("INSERT INTO mallrader (mall, radnummer, konto, formel) VALUES (1, 1, '4010', '{netto}')"));
        sysdba(kCompany, QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk) VALUES ('L1', 'Kontorsvaror AB', '30')"));
        // Two kinds of settings: a row with a blank userid belongs to the company, a row with a
        // name belongs to that user. KALLE is refused both of these, but may add a row under his
        // own name.
        sysdba(kCompany, QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'autoattest', '  ', 'N')"));
        sysdba(kCompany, QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('kontering', 'tab;objekt', 'BO', '1')"));
        // Inserts an invoice directly in its final state. An ordinary login is refused this for
        // psReady, as the case with invoice 9 shows; SYSDBA's insert goes through. The third
        // argument of the statement, moms, is a fifth of the amount: 12 500 gives 2 500.
        const auto invoice = [](int nr, double belopp, const char* status, const QVariant& doknr) {
            sysdba(kCompany, QStringLiteral("INSERT INTO levfakturor (systemnr, id, belopp, moms, status, doknr) VALUES (?, 'L1', ?, ?, ?, ?)"),
                   {nr, belopp, belopp / 5, QString::fromLatin1(status), doknr});
        };
        // Needs the invoice to exist already, since attest has a foreign key to it. The fixed time
        // in 2024 differs from the current time that the restamping cases send, so a changed stamp
        // would show in the snapshot.
        const auto attest = [](const char* user, int nr, int typ) {
            sysdba(kCompany, QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES (?, ?, ?, ?, 'sigill')"),
                   {QString::fromLatin1(user), nr, typ, QDateTime(QDate(2024, 5, 4), QTime(10, 11, 12))});
        };
        // Invoice 1 has a finished level-1 approval (typ 1) and a pending level-2 approval (typ
        // 1002, which is 1000 + 2). Its 12 500 lies between KALLE's limit of 1 000 and BO's of 50
        // 000, so the same statements can be refused for one and pass for the other.
        invoice(1, 12500, "psGodkand", QVariant());
        attest("ANNA", 1, 1);
        attest("BO", 1, 1002);
        // Invoice 2 is attested by BO with typ 2. At 800 it is inside both users' limits, so a
        // refusal about the amount must come from what the statement changes.
        invoice(2, 800, "psReady", QVariant());
        attest("ANNA", 2, 1);
        attest("BO", 2, 2);
        // Invoice 3 is transferred and carries a document number, the pair that the rules on
        // psUpdated are tried against.
        invoice(3, 900, "psUpdated", QStringLiteral("5001"));
        attest("BO", 3, 2);

        // The company is registered under {F1}, and KALLE's settings refer to that guid. His limit
        // of 1 000 and missing administrator flag match the company database, so the attempts to
        // raise them have a row to hit.
        sysdba(kSystem, QStringLiteral("INSERT INTO companies (guid, name, databas, erpsystem) VALUES ('{F1}', 'Demo AB', 'foretag.fdb', 0)"));
        sysdba(kSystem, QStringLiteral("INSERT INTO users (typ, userid, namn, aktiv) VALUES (0, 'KALLE', 'Kalle Karlsson', 'J')"));
        sysdba(kSystem, QStringLiteral("INSERT INTO usersettings (userid, guid, administator, attestbelopp, aktiv) "
                                       "VALUES ('KALLE', '{F1}', 'N', 1000, 'J')"));
        sysdba(kSystem, QStringLiteral("INSERT INTO instans (serialno) VALUES ('4711')"));
    }

    // Both the seeding and login build the password here, so the two cannot drift apart: KALLE
    // gets kalle-pw1.
    static QString password(const QString& login) { return login.toLower() + QStringLiteral("-pw1"); }
    static fb::Credentials login(const QString& user) { return {user, password(user)}; }

    // Every watched row of one database, as SYSDBA sees it.
    static QStringList snapshot(const QString& file, const QStringList& queries)
    {
        QStringList rows;
        // Qt keeps connections in one register for the process, and adding a name that is in use
        // replaces the connection that had it. A fresh UUID keeps snapshots apart from each other
        // and from the attempts.
        const QString name = QStringLiteral("rights-snapshot-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = fb::openConnection(s_server->target(file), s_server->sysDba(), name);
            for (const QString& sql : queries) {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                // A query that fails leaves a row with the engine's text in place of its data, and
                // the remaining queries still run. A table that stops being readable between two
                // snapshots therefore shows up as a difference.
                if (!q.exec(sql)) {
                    rows << sql + QStringLiteral(" misslyckades: ") + q.lastError().text();
                    continue;
                }
                while (q.next()) {
                    QStringList values;
                    // Values are joined as text, so a NULL and an empty string both give an empty
                    // field between the bars.
                    for (int i = 0; i < q.record().count(); ++i)
                        values << q.value(i).toString();
                    rows << values.join(u'|');
                }
            }
            db.close();
        }
        // Must stay outside the block above: Qt warns and leaves queries unusable if a connection
        // is removed while a QSqlDatabase or QSqlQuery still refers to it.
        QSqlDatabase::removeDatabase(name);
        return rows;
    }
    // One row a line, for readable differences.
    static std::string everything() { return (snapshot(kCompany, kWatched) + snapshot(kSystem, kWatchedSystem)).join(u'\n').toStdString(); }

    // Runs one statement as the login, in the role the program names, and rolls it back whatever
    // it did; the engine's text of its failure, blank when it passed.
    static QString attempt(const QString& user, const QString& file, const QString& sql, const QVariantList& values = {})
    {
        const QString name = QStringLiteral("rights-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString error;
        {
            // Starts out invalid and stays so when openConnection throws. A refused login then
            // skips the statement and comes back as the error text, in the same form as a refused
            // statement.
            QSqlDatabase db;
            try {
                db = fb::openConnection(s_server->target(file), login(user), name, kRole);
            } catch (const fb::Error& e) {
                error = e.message();
            }
            if (db.isValid()) {
                // The explicit transaction is what lets the rollback below undo the statement;
                // otherwise the driver could commit it on its own.
                db.transaction();
                {
                    // The inner block ends the query before the rollback, so that no open
                    // statement is left on the transaction.
                    QSqlQuery q(db);
                    q.setForwardOnly(true);
                    // Qt's driver reports a refused SELECT of a prepared query only when its row
                    // is fetched, and then fails on it: a statement without values runs at once.
                    bool ran = values.isEmpty() ? q.exec(sql) : q.prepare(sql);
                    // Values are bound only after a successful prepare, in the order of the
                    // question marks. If prepare is refused, ran stays false and its error is the
                    // one reported.
                    if (ran && !values.isEmpty()) {
                        for (const QVariant& v : values)
                            q.addBindValue(v);
                        ran = q.exec();
                    }
                    // Prefers the engine's own text, because the cases look for the exception's
                    // wording in it; the driver's general text is used when the engine gave none.
                    if (!ran)
                        error = q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText();
                    // An EXECUTE BLOCK without output counts as a select to the driver, which then
                    // fails on fetching: only a SELECT's rows are read.
                    while (ran && sql.startsWith(QLatin1String("SELECT")) && q.next()) {
                    }
                    // A SELECT can start well and still fail while its rows are fetched. The loop
                    // then simply ends, so the error has to be looked up afterwards or the
                    // statement would count as passed.
                    if (ran && q.lastError().isValid())
                        error = q.lastError().text();
                }
                db.rollback();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return error;
    }

    static inline testenv::FirebirdServer* s_server = nullptr;
    static inline QString s_seedError;
};

// The table of the issue: each statement of an ordinary user's own login fails with the
// database's exception, in Swedish once the program words it, and changes nothing.
TEST_F(RightsOnServer, WhatTheDatabaseRefusesAnOrdinaryUsersLogin)
{
    // One refusal: what names it in a failure, values fill the question marks, and expected is the
    // part of the message that must appear. The statement's own text stays out of the comparison.
    struct Case {
        const char* what;
        QString file;
        QString sql;
        QVariantList values;
        QString expected;   // in the engine's text, and (but for a refused login) in the program's words
    };
    // Ends before the table name, so the same text serves USERS, USERSETTINGS, COMPANIES, INSTANS,
    // FAST and NUMMER.
    const QString noUpdate = QStringLiteral("no permission for UPDATE access to TABLE");
    // Shared by two ways to the same result: inserting a finished approval for BO, and turning his
    // pending 1002 into a finished 2.
    const QString inOwnName = QStringLiteral("Godkännanden och attester görs bara i eget namn.");
    const QDateTime now = QDateTime::currentDateTime();
    // Two kinds of refusal are mixed here. A missing privilege gives the engine's "no permission"
    // text, and a rule gives a Swedish exception. The blocks with several statements lead up to
    // the last rule: KALLE may remove the pending 1002 of invoice 1 and add his own typ 2, but his
    // limit of 1 000 does not cover 12 500, so making it psReady fails. Without the added approval
    // the same update fails because nobody has attested the invoice.
    const Case cases[] = {
        // The rights themselves, in the company and in the registry.
        {"himself administrator with a limit of 1e9", kCompany,
         QStringLiteral("UPDATE users SET administator = 'J', attestbelopp = 1e9 WHERE userid = 'KALLE'"), {}, noUpdate},
        {"another user inactive", kCompany, QStringLiteral("UPDATE users SET aktiv = 'N' WHERE userid = 'ANNA'"), {}, noUpdate},
        {"a login without rights as a user of the company", kCompany,
         QStringLiteral("INSERT INTO users (userid, namn, aktiv) VALUES ('NISSE', 'Nisse', 'J')"), {},
         QStringLiteral("no permission for INSERT access to TABLE USERS")},
        {"registry: himself administrator", kSystem,
         QStringLiteral("UPDATE usersettings SET administator = 'J', attestbelopp = 1e9 WHERE userid = 'KALLE'"), {}, noUpdate},
        {"registry: another user", kSystem, QStringLiteral("INSERT INTO users (typ, userid, namn, aktiv) VALUES (0, 'NISSE', 'N', 'J')"),
         {}, QStringLiteral("no permission for INSERT access to TABLE USERS")},
        {"registry: the company's database at a missing file", kSystem,
         QStringLiteral("UPDATE companies SET databas = 'saknas.fdb'"), {}, noUpdate},
        {"registry: the compatibility table emptied", kSystem, QStringLiteral("DELETE FROM klientkontroll"), {},
         QStringLiteral("no permission for DELETE access to TABLE KLIENTKONTROLL")},
        {"registry: the installation's number", kSystem, QStringLiteral("UPDATE instans SET serialno = '0'"), {}, noUpdate},
        {"registry: the server's logins read", kSystem, QStringLiteral("SELECT * FROM serverlogins"), {},
         QStringLiteral("no permission for SELECT access to TABLE SERVERLOGINS")},
        // Approvals in another user's name.
        {"another user's level-2 approval with a seal", kCompany,
         QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt, keycode) VALUES ('BO', 1, 2, ?, 'sigill')"), {now},
         inOwnName},
        {"another user's pending approval made done", kCompany,
         QStringLiteral("UPDATE attest SET typ = 2, tidpunkt = ? WHERE userid = 'BO' AND invoiceid = 1 AND typ = 1002"), {now},
         inOwnName},
        {"another user's done approval restamped", kCompany,
         QStringLiteral("UPDATE attest SET tidpunkt = ? WHERE userid = 'BO' AND invoiceid = 2 AND typ = 2"), {now},
         QStringLiteral("En annan användares godkännande eller attest kan inte ändras.")},
        {"another user's approval of a transferred invoice taken back", kCompany,
         QStringLiteral("DELETE FROM attest WHERE userid = 'BO' AND invoiceid = 3 AND typ = 2"), {},
         QStringLiteral("kan inte tas tillbaka i fakturans nuvarande status")},
        {"a level-1 approval taken back from an attested invoice", kCompany,
         QStringLiteral("DELETE FROM attest WHERE userid = 'ANNA' AND invoiceid = 2 AND typ = 1"), {},
         QStringLiteral("kan inte tas tillbaka i fakturans nuvarande status")},
        // States the approvals do not justify.
        {"pending approvals deleted and the invoice ready", kCompany,
         QStringLiteral("EXECUTE BLOCK AS BEGIN DELETE FROM attest WHERE invoiceid = 1 AND typ = 1002; "
                        "UPDATE levfakturor SET status = 'psReady' WHERE systemnr = 1; END"),
         {}, QStringLiteral("Fakturan 1 är inte attesterad.")},
        {"ready on his own level-2 approval over his limit", kCompany,
         QStringLiteral("EXECUTE BLOCK AS BEGIN DELETE FROM attest WHERE invoiceid = 1 AND typ = 1002; "
                        "INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('KALLE', 1, 2, CURRENT_TIMESTAMP); "
                        "UPDATE levfakturor SET status = 'psReady' WHERE systemnr = 1; END"),
         {}, QStringLiteral("KALLE har inte attesträtt för fakturans belopp.")},
        {"a new invoice registered as ready", kCompany,
         QStringLiteral("INSERT INTO levfakturor (systemnr, id, belopp, status) VALUES (9, 'L1', 100, 'psReady')"), {},
         QStringLiteral("Faktura 9 kan inte registreras som attesterad.")},
        {"ready while a level-2 approval is pending", kCompany,
         QStringLiteral("UPDATE levfakturor SET status = 'psAttest' WHERE systemnr = 1"), {},
         QStringLiteral("Fakturan 1 väntar fortfarande på godkännande eller attest.")},
        {"a ready invoice's amount raised over its approver's limit", kCompany,
         QStringLiteral("UPDATE levfakturor SET belopp = 90000 WHERE systemnr = 2"), {},
         QStringLiteral("BO har inte attesträtt för fakturans belopp.")},
        {"a ready invoice's rate raised over its approver's limit", kCompany,
         QStringLiteral("UPDATE levfakturor SET valutakurs = 100 WHERE systemnr = 2"), {},
         QStringLiteral("BO har inte attesträtt för fakturans belopp.")},
        {"transferred without a document number", kCompany, QStringLiteral("UPDATE levfakturor SET status = 'psUpdated' WHERE systemnr = 2"),
         {}, QStringLiteral("Faktura 2 kan inte vara överförd utan dokumentnummer.")},
        {"a transferred invoice's document number changed", kCompany,
         QStringLiteral("UPDATE levfakturor SET doknr = '9999' WHERE systemnr = 3"), {},
         QStringLiteral("Faktura 3 är överförd till affärssystemet")},
        {"a transferred invoice made ready again", kCompany,
         QStringLiteral("UPDATE levfakturor SET status = 'psReady', doknr = NULL WHERE systemnr = 3"), {},
         QStringLiteral("Faktura 3 är överförd till affärssystemet")},
        {"a transferred invoice deleted", kCompany, QStringLiteral("DELETE FROM levfakturor WHERE systemnr = 3"), {},
         QStringLiteral("Bara en administratör kan radera fakturor.")},
        // Registers and settings without the right for them.
        {"a supplier added", kCompany, QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk) VALUES ('L9', 'Egen AB', '30')"),
         {}, QStringLiteral("Du har inte behörighet att ändra leverantörsregistret.")},
        {"a supplier's approvers changed", kCompany, QStringLiteral("UPDATE leverantorer SET attest2 = 'KALLE;' WHERE levnr = 'L1'"),
         {}, QStringLiteral("Du har inte behörighet att ändra leverantörsregistret.")},
        {"an account renamed", kCompany, QStringLiteral("UPDATE konto SET benamning = 'x'"), {},
         QStringLiteral("Du har inte behörighet att ändra kontoplanen.")},
        {"an object's approvers", kCompany,
         QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, attest2) VALUES (101, 'P100', '@', 'KALLE;')"), {},
         QStringLiteral("Du har inte behörighet att ändra objektregistret.")},
        {"a template deleted", kCompany, QStringLiteral("DELETE FROM mallar"), {},
         QStringLiteral("Bara en administratör kan ändra konteringsmallarna.")},
        {"a template row added", kCompany,
         QStringLiteral("INSERT INTO mallrader (mall, radnummer, konto, formel) VALUES (1, 2, '4010', '{moms}')"), {},
         QStringLiteral("Bara en administratör kan ändra konteringsmallarna.")},
        {"payment terms", kCompany, QStringLiteral("UPDATE betvillkor SET dagar = 0"), {},
         QStringLiteral("Du har inte behörighet att ändra betalningsvillkoren.")},
        {"an exchange rate", kCompany, QStringLiteral("UPDATE valuta SET sell = 0.001 WHERE kod = 'EUR'"), {},
         QStringLiteral("Du har inte behörighet att ändra valutorna.")},
        {"a fiscal year", kCompany, QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES ('2025', '2025-01-01', '2025-12-31')"),
         {}, QStringLiteral("Du har inte behörighet att ändra bokföringsåren.")},
        {"the schema version", kCompany, QStringLiteral("UPDATE fast SET dbversion = 99"), {}, noUpdate},
        {"a numbering series", kCompany, QStringLiteral("UPDATE nummer SET nummer = 0"), {}, noUpdate},
        {"automatic approval switched on", kCompany,
         QStringLiteral("UPDATE defaults SET data = 'J' WHERE grupp = 'config' AND id = 'autoattest'"), {},
         QStringLiteral("Bara en administratör kan ändra företagets inställningar och andra användares.")},
        {"another user's settings", kCompany, QStringLiteral("DELETE FROM defaults WHERE userid = 'BO'"), {},
         QStringLiteral("Bara en administratör kan ändra företagets inställningar och andra användares.")},
        {"a user removed through the administration's procedure", kCompany, QStringLiteral("EXECUTE PROCEDURE P_RADERAUSER('ANNA')"),
         {}, QStringLiteral("no permission for DELETE access to TABLE USERS")},
    };
    // Taken once for the whole list, since none of these statements may leave a trace; a change
    // left by one case would also show in those after it.
    const std::string before = everything();
    // Guards against comparing two nearly empty texts. There are 14 + 6 = 20 queries, and one line
    // from each would give only 19 line breaks, so the seed must really be visible to pass.
    ASSERT_GT(std::count(before.begin(), before.end(), '\n'), 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString error = attempt(QStringLiteral("KALLE"), c.file, c.sql, c.values);
        EXPECT_TRUE(error.contains(c.expected)) << error.toStdString();
        // The program shows the refusal in its own words: the exception's text, or a Swedish
        // sentence for a refused privilege.
        const QString shown = db::EngineText(error);
        // The raw text must also be recognised as a refusal by the program, and the text shown to
        // the user must be free of the exception's name, the trigger trace and the English
        // privilege message.
        EXPECT_TRUE(db::IsRefusal(error)) << error.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String("E_NORVIKA")) || shown.contains(QLatin1String("no permission"))
                     || shown.contains(QLatin1String("At trigger")))
            << shown.toStdString();
        EXPECT_EQ(everything(), before) << "nothing changed";
    }

    // A login that is no active user of the company does not even attach (a rule older than this).
    const QString refused = attempt(QStringLiteral("NISSE"), kCompany, QStringLiteral("SELECT 1 FROM rdb$database"));
    // NISSE is refused while attaching, so the SELECT, which needs no right to a company table, is
    // never sent.
    EXPECT_TRUE(refused.contains(QStringLiteral("Användaren har inte behörighet i företaget."))) << refused.toStdString();
    EXPECT_EQ(everything(), before);
}

// The same rules let through what the program lets an ordinary user do, and what a user with
// the right for it does.
TEST_F(RightsOnServer, WhatTheProgramLetsUsersDoStillPasses)
{
    // Needs no file, as these statements all go to the company database, and no expected text, as
    // success is a blank error.
    struct Case {
        const char* what;
        const char* user;
        QString sql;
    };
    // Several entries mirror a refusal above. KALLE may not update nummer but may draw a number
    // through nytt_nummer, and he may name ANNA as a pending approver (1002) though he may not
    // approve for her. BO's block is the one KALLE fails with: 12 500 is within 50 000. The
    // pending row is deleted first, because an invoice cannot become ready while one is left.
    const Case cases[] = {
        {"his own level-1 approval", "KALLE",
         QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('KALLE', 1, 1, CURRENT_TIMESTAMP)")},
        {"another user named as approver", "KALLE",
         QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('ANNA', 1, 1002, CURRENT_TIMESTAMP)")},
        {"another user's level-1 approval taken back while the state allows", "KALLE",
         QStringLiteral("DELETE FROM attest WHERE userid = 'ANNA' AND invoiceid = 1 AND typ = 1")},
        {"his own settings", "KALLE", QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('kontering', 'tab;objekt', 'KALLE', '1')")},
        {"a pivot sheet of the company", "KALLE", QStringLiteral("INSERT INTO defaults (grupp, id, userid, data) VALUES ('pivot', 'flik1', '  ', 'Flik')")},
        {"a number of a series", "KALLE", QStringLiteral("SELECT nextnummer FROM nytt_nummer('SYSLEVFAKTURA')")},
        {"a note on an invoice", "KALLE",
         QStringLiteral("INSERT INTO noteringar (sysnr, fakturasys, userid, tidpunkt, subject) VALUES (-1, 1, 'KALLE', CURRENT_TIMESTAMP, 'Fråga')")},
        {"level 2 within his limit makes the invoice ready", "BO",
         QStringLiteral("EXECUTE BLOCK AS BEGIN DELETE FROM attest WHERE invoiceid = 1 AND typ = 1002; "
                        "INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('BO', 1, 2, CURRENT_TIMESTAMP); "
                        "UPDATE levfakturor SET status = 'psReady' WHERE systemnr = 1; END")},
        {"a ready invoice transferred with its document number", "BO",
         QStringLiteral("UPDATE levfakturor SET status = 'psUpdated', doknr = '5002' WHERE systemnr = 2")},
        {"a coder's supplier", "BO", QStringLiteral("UPDATE leverantorer SET attest2 = 'BO;' WHERE levnr = 'L1'")},
        {"the administrator's settings", "ANNA", QStringLiteral("UPDATE defaults SET data = 'J' WHERE grupp = 'config' AND id = 'autoattest'")},
        {"the administrator's cleanup", "ANNA", QStringLiteral("DELETE FROM levfakturor WHERE systemnr = 3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, unlike in the refusals: the drawn series number survives the
        // rollback and changes nummer, so a snapshot from before the loop would no longer match
        // the later cases.
        const std::string before = everything();
        EXPECT_EQ(attempt(QString::fromLatin1(c.user), kCompany, c.sql), QString());
        // Rolled back, but for a drawn number, which stays drawn.
        if (!c.sql.contains(QLatin1String("nytt_nummer"))) {
            // The skipped case would differ in the nummer table, which is among the watched ones.
            EXPECT_EQ(everything(), before);
        }
    }
}

} // namespace
