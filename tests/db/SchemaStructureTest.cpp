// The company database as created from db/norvika.sql: tables and keys, the procedures'
// signatures that callers bind by name, the widths other code relies on, what is seeded,
// and the update file that must describe the same schema version.

#include "SchemaTestSupport.h"
#include "firebird/FbDatabase.h"

#include <QFile>
#include <QMap>
#include <QStringList>
#include <QXmlStreamReader>

using namespace schematest;

namespace {

// Checks a freshly created company database against Firebird's own system tables, and then checks
// that the update file brings older databases to the same place. The update tests share one
// pattern: take today's schema back by hand to what an earlier version lacked, set DBVERSION,
// close the connection, run the update scripts in ascending order, and look at the result through
// a new connection. The scripts come from updateScripts and run through runUpdateScript, which
// commits after each statement. Since the rest of the schema is already new in such a database,
// the steps must also cope with finding their changes in place.
class SchemaStructure : public CompanyDatabase {
protected:
    QStringList primaryKey(const QString& table)
    {
        // Finds the key's columns through the index behind the constraint, in key order, so
        // (YEARID, NUMMER) and (NUMMER, YEARID) are told apart. Firebird stores unquoted names in
        // upper case, hence toUpper, and pads system names with blanks, hence TRIM. A table that
        // is missing or has no primary key gives an empty list.
        return firstColumn(db, QStringLiteral(
            "SELECT TRIM(s.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS rc "
            "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = rc.RDB$INDEX_NAME "
            "WHERE rc.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND rc.RDB$RELATION_NAME = ? "
            "ORDER BY s.RDB$FIELD_POSITION"), {table.toUpper()});
    }

    // "IN:NAME" / "OUT:NAME" in declaration order.
    QStringList parameters(const QString& procedure)
    {
        // Parameter type 0 is input and 1 is output, so ordering by type first puts the inputs
        // before the outputs. The inner TRIM is needed because the two prefixes differ in length
        // and the shorter may be padded. NYTT_NUMMER gives IN:NUMMERID, OUT:NEXTNUMMER. The name
        // is compared as passed, so it must be in upper case.
        return firstColumn(db, QStringLiteral(
            "SELECT TRIM(IIF(RDB$PARAMETER_TYPE = 0, 'IN:', 'OUT:')) || TRIM(RDB$PARAMETER_NAME) "
            "FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = ? "
            "ORDER BY RDB$PARAMETER_TYPE, RDB$PARAMETER_NUMBER"), {procedure});
    }
};

TEST_F(SchemaStructure, EveryTableExistsWithItsKey)
{
    // The column order is part of the expectation. Lower-case table names are fine here, as
    // primaryKey raises them.
    const QMap<QString, QStringList> keys = {
        {"levfakturor", {"SYSTEMNR"}},
        {"levtransar", {"SYSNR"}},
        {"bilder", {"SYSTEMNR"}},
        {"attest", {"USERID", "INVOICEID", "TYP"}},
        {"noteringar", {"SYSNR"}},
        {"epost", {"GUID"}},
        {"leverantorer", {"LEVNR"}},
        {"valuta", {"KOD"}},
        {"konto", {"YEARID", "NUMMER"}},
        {"betvillkor", {"BETVILLK"}},
        {"objekt", {"TYP", "NUMMER", "YEARID"}},
        {"bokyear", {"ID"}},
        {"users", {"USERID"}},
        {"texter", {"SYSTEMNR"}},
        {"mallar", {"NUMMER"}},
        {"mallrader", {"MALL", "RADNUMMER"}},
        {"favoriter", {"TYP", "ID", "USERID"}},
        {"defaults", {"GRUPP", "ID", "USERID"}},
        {"fast", {"DBVERSION"}},
        {"fellog", {"NUMMER"}},
        {"import", {"SYSTEMNR"}},
        {"nummer", {"ID"}},
        {"vikarie", {"ORDINARIE", "VIKARIE", "STARTTID"}},
    };
    for (auto it = keys.begin(); it != keys.end(); ++it)
        EXPECT_EQ(primaryKey(it.key()), it.value()) << it.key().toStdString();

    // No table of the schema is without a key: providers find rows by it.
    const QStringList withoutKey = firstColumn(db, QStringLiteral(
        "SELECT TRIM(r.RDB$RELATION_NAME) FROM RDB$RELATIONS r "
        "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 AND r.RDB$VIEW_BLR IS NULL "
        "AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_CONSTRAINTS rc "
        "  WHERE rc.RDB$RELATION_NAME = r.RDB$RELATION_NAME AND rc.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY')"));
    // Covers tables that the map above does not mention, so a new table without a key fails here
    // even if nobody adds it to the map. Views and system tables are left out by the query, and
    // the message lists the tables found.
    EXPECT_TRUE(withoutKey.isEmpty()) << withoutKey.join(u',').toStdString();
}

TEST_F(SchemaStructure, ProceduresHaveTheParametersCallersBind)
{
    // Names and order both count: callers that pass arguments by position depend on the order, and
    // those that read a result by column depend on the output names. SP_SETBILD and its five
    // inputs have no output at all.
    const QMap<QString, QStringList> expected = {
        {"NYTT_NUMMER", {"IN:NUMMERID", "OUT:NEXTNUMMER"}},
        {"P_GETSTATUSANTAL", {"IN:USERID", "OUT:STATUS", "OUT:ANTAL"}},
        {"SP_SETBILD", {"IN:BILDID", "IN:SIDNR", "IN:FAKTURAID", "IN:LEVNR", "IN:STATUS"}},
        {"P_VISAATTEST", {"IN:TYP", "IN:SYSTEMNR", "OUT:ATTEST"}},
        {"P_RADERALEV", {"IN:LEVNR", "OUT:RESULT"}},
        {"P_RADERAUSER", {"IN:USERID", "OUT:RESULT"}},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(parameters(it.key()), it.value()) << it.key().toStdString();
}

TEST_F(SchemaStructure, TextWidthsOtherCodeReliesOn)
{
    // Lengths are in characters, not bytes, so they hold whatever character set the column uses.
    struct Width {
        const char* table;
        const char* column;
        int length;
    };
    // Where descriptions of a column disagreed the wider one was taken; approver lists and
    // account numbers share one width wherever they are copied.
    const Width widths[] = {
        {"LEVERANTORER", "ATTEST1", 1024}, {"LEVERANTORER", "ATTEST2", 1024},
        {"LEVERANTORER", "KONTOKOST", 16}, {"LEVERANTORER", "KONTO", 16},
        {"LEVFAKTUROR", "ATTEST1", 1024},  {"LEVTRANSAR", "KONTO", 16},
        {"LEVTRANSAR", "PERIODKONTO", 16}, {"MALLRADER", "KONTO", 16},
        {"KONTO", "NUMMER", 16},           {"OBJEKT", "ATTEST1", 1024},
        {"BOKYEAR", "ID", 16},             {"MALLRADER", "FORMEL", 256},
        {"LEVFAKTUROR", "NOTIS", 1024},    {"LEVFAKTUROR", "NOTISPOS", 16},
        {"LEVFAKTUROR", "STATUS", 16},     {"BILDER", "STATUS", 16},
        {"BILDER", "FILNAMN", 50},         {"USERS", "USERID", 6},
        {"ATTEST", "USERID", 6},           {"NOTERINGAR", "USERID", 16},
        {"EPOST", "GUID", 100},            {"EPOST", "EPOST", 100},
        {"DEFAULTS", "TEXTER", 1024},      {"DEFAULTS", "USERID", 16},
        {"IMPORT", "FILENAME", 255},       {"NUMMER", "ID", 30},
    };
    for (const Width& w : widths) {
        // A column's type lives in the domain its FIELD_SOURCE points to, also when the column was
        // declared without one, so the length has to be fetched through the join.
        const QVariant length = scalar(db, QStringLiteral(
            "SELECT f.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS rf "
            "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
            "WHERE rf.RDB$RELATION_NAME = ? AND rf.RDB$FIELD_NAME = ?"),
            {QString::fromLatin1(w.table), QString::fromLatin1(w.column)});
        EXPECT_EQ(length.toInt(), w.length) << w.table << "." << w.column;
    }
}

TEST_F(SchemaStructure, SeedsWhatMustExistFromDayOne)
{
    // The version is read elsewhere without a WHERE, which gives one clear answer only while the
    // table has one row.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM fast")).toInt(), 1);
    EXPECT_GT(scalar(db, QStringLiteral("SELECT DBVERSION FROM fast")).toInt(), 0);
    // The primary key is DBVERSION itself, so it would accept 99 beside another version. The
    // refusal must come from a rule of its own in the schema.
    EXPECT_FALSE(failureOf(db, QStringLiteral("INSERT INTO fast (DBVERSION) VALUES (99)")).isEmpty())
        << "fast holds exactly one row";

    // A series holds the last number drawn, so 0 means that the first one handed out is 1; the
    // test of an administrator's login at the end relies on that.
    for (const char* series : {"SYSLEVFAKTURA", "MALLAR"})
        EXPECT_EQ(scalar(db, QStringLiteral("SELECT nummer FROM nummer WHERE id = ?"), {QString::fromLatin1(series)}),
                  QVariant(0))
            << series;

    // SEK is the base currency: one unit at a rate of exactly 1.
    QSqlQuery sek = run(db, QStringLiteral("SELECT ENHET, BUY, SELL, RATEBUY, RATESELL FROM valuta WHERE KOD = 'SEK'"));
    ASSERT_TRUE(sek.next());
    EXPECT_EQ(sek.value(0).toInt(), 1);
    // Columns 1 to 4 are the two rates and their RATE counterparts; column 0, the unit, was
    // checked above as an integer.
    for (int i = 1; i < 5; ++i)
        EXPECT_DOUBLE_EQ(sek.value(i).toDouble(), 1.0) << i;
}

// The scripts of the update file by version, as the updater reads them.
QMap<int, QString> updateScripts()
{
    // Gives an empty map when the file cannot be opened, so a test that needs a certain step
    // should first assert that it is there. The map sorts by version, whatever the order in the
    // file, and iterating over it runs the steps in ascending order.
    QFile file(testenv::sourcePath(QStringLiteral("db/update.xml")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QMap<int, QString> scripts;
    while (!xml.atEnd()) {
        // A syntax error also makes atEnd true, so the loop ends and the rows read so far are
        // returned.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"ROW")
            scripts.insert(xml.attributes().value(QStringLiteral("VERSION")).toInt(),
                           xml.attributes().value(QStringLiteral("SCRIPT")).toString());
    }
    return scripts;
}

// Runs a script as the updater does: "^" ends a statement, each statement commits.
void runUpdateScript(const testenv::TempDatabase& database, QString script)
{
    // Procedure bodies contain semicolons, so the terminator is switched to ^ while the script
    // runs. "A^B" becomes "A^ COMMIT ^B", followed by a last COMMIT and the return to the
    // semicolon. Every ^ is replaced, also one inside a text, so scripts can use it only to end a
    // statement.
    script.replace(u'^', QStringLiteral("^ COMMIT ^"));
    script = QStringLiteral("set term ^;\n") + script + QStringLiteral("\n^ COMMIT ^\nset term ;^\n");
    fb::executeScript(database.target(), database.credentials(), script);
}

TEST_F(SchemaStructure, UpdateFileDescribesTheScriptsVersion)
{
    // Reads the file itself instead of calling updateScripts, because the order of the FIELD
    // elements and the third column matter here and the map drops both.
    QFile file(testenv::sourcePath(QStringLiteral("db/update.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList fields;
    QList<QXmlStreamAttributes> rows;
    while (!xml.atEnd()) {
        // Only start elements carry the attributes looked for; the other tokens are passed over.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"FIELD")
            fields << xml.attributes().value(QStringLiteral("attrname")).toString();
        else if (xml.name() == u"ROW")
            rows << xml.attributes();
    }
    // Must come before the counts: a file broken halfway would otherwise look like one with fewer
    // rows.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_EQ(fields.size(), 3) << "version, script, error-table flag";
    ASSERT_FALSE(rows.isEmpty());

    // Fields are taken by position; versions ascend without gaps, the last row is the newest.
    int previous = 0;
    // The attribute names are taken from fields, so the check follows the declared order: version
    // first, script second, flag third.
    for (const QXmlStreamAttributes& row : rows) {
        bool ok = false;
        const int version = row.value(fields[0]).toInt(&ok);
        ASSERT_TRUE(ok) << "version is an integer";
        // 0 marks that no row has been read yet, so the first version may be any number and those
        // after it must each be one higher: 1, 2, 3 passes, 1, 3 fails.
        if (previous != 0) {
            EXPECT_EQ(version, previous + 1);
        }
        previous = version;
        EXPECT_TRUE(row.value(fields[2]) == u"J" || row.value(fields[2]) == u"N");
    }
    EXPECT_NE(previous, -897898) << "the marker of a faulty file";
    // Ties the two files together: raising the version in db/norvika.sql without a new row in the
    // update file, or the other way round, fails here.
    EXPECT_EQ(previous, scalar(db, QStringLiteral("SELECT DBVERSION FROM fast")).toInt());

    // The updater wraps a script in "set term ^;" and commits after every statement; the
    // baseline script must survive that on a fresh database.
    QString script = rows.last().value(fields[1]).toString();
    script.replace(u'^', QStringLiteral("^ COMMIT ^"));
    script = QStringLiteral("set term ^;\n") + script + QStringLiteral("\n^ COMMIT ^\nset term ;^\n");
    // The script runs on a connection of its own. The fixture's connection is closed first, since
    // an open transaction can keep tables in use and block changes to them.
    db.close();
    EXPECT_NO_THROW(fb::executeScript(database.target(), database.credentials(), script));
}

// A database made before pages had a version takes the step through the update file; a page it
// held already gets a version that moves.
TEST_F(SchemaStructure, ADatabaseWithoutPageVersionsTakesTheUpdates)
{
    // The page is added while the schema is still whole, so that the update meets a table with a
    // row in it and not an empty one.
    run(db, QStringLiteral("INSERT INTO bilder (SYSTEMNR) VALUES (-1)"));
    // The trigger goes before the column, because Firebird refuses to drop a column that a trigger
    // still uses. The commit in between makes the drop take effect before the table is altered.
    run(db, QStringLiteral("DROP TRIGGER BILDER_BU"));
    db.commit();
    run(db, QStringLiteral("ALTER TABLE bilder DROP RADVERSION"));
    run(db, QStringLiteral("UPDATE fast SET DBVERSION = 2"));
    db.commit();
    db.close();

    const QMap<int, QString> scripts = updateScripts();
    // Step 3 is the first one a database at version 2 needs; with fewer scripts the loop below
    // could run nothing and still pass.
    ASSERT_GE(scripts.size(), 3);
    for (auto it = scripts.constBegin(); it != scripts.constEnd(); ++it) {
        // Starts after version 2, the one set above, and runs the later steps too, as for a real
        // database that is several versions behind.
        if (it.key() > 2) {
            ASSERT_NO_THROW(runUpdateScript(database, it.value())) << "version " << it.key();
        }
    }
    // Running a step again (an update interrupted half-way) does no harm.
    ASSERT_NO_THROW(runUpdateScript(database, scripts.last()));

    QSqlDatabase updated = database.connect(QStringLiteral("updated"));
    // A single update should move the page from its starting version to 1. Were the column added
    // without a usable starting value, adding one to NULL would leave it NULL, which reads as 0
    // here.
    run(updated, QStringLiteral("UPDATE bilder SET JPEG = ?"), {QByteArray("vriden")});
    EXPECT_EQ(scalar(updated, QStringLiteral("SELECT RADVERSION FROM bilder")).toInt(), 1);
}

// A database whose page linking skipped a missing page takes the step that makes it refuse.
TEST_F(SchemaStructure, ADatabaseThatSkippedMissingPagesTakesTheUpdate)
{
    // The fixture's connection is closed before the procedure is replaced by another connection.
    db.close();
    ASSERT_NO_THROW(runUpdateScript(
        database, QStringLiteral("CREATE OR ALTER PROCEDURE SP_SETBILD (BILDID INTEGER, SIDNR INTEGER, FAKTURAID INTEGER,"
                                 " LEVNR VARCHAR(16), STATUS VARCHAR(16)) AS BEGIN UPDATE bilder SET ID = :FAKTURAID"
                                 " WHERE SYSTEMNR = :BILDID; END^\nUPDATE fast SET DBVERSION = 3^")));
    {
        // Shows that the starting point is the intended one: the UPDATE in the old procedure finds
        // no page 12345, changes nothing and reports no error. Without this check, the refusal at
        // the end would not prove that the update brought it.
        QSqlDatabase old = database.connect(QStringLiteral("old"));
        EXPECT_NO_THROW(execute(old, QStringLiteral("EXECUTE PROCEDURE SP_SETBILD(12345, 1, 7, 'L1', 'psReceived')")));
        // Closed before the update, which has to redefine the procedure this connection has just
        // used.
        old.close();
    }

    const QMap<int, QString> scripts = updateScripts();
    // Version 4 is the step after the one set above; without it the test would fail further down
    // with a less clear message.
    ASSERT_TRUE(scripts.contains(4));
    for (auto it = scripts.constBegin(); it != scripts.constEnd(); ++it) {
        if (it.key() > 3) {
            ASSERT_NO_THROW(runUpdateScript(database, it.value())) << "version " << it.key();
        }
    }
    QSqlDatabase updated = database.connect(QStringLiteral("updated"));
    // The same call as before the update. The message must name both the page and the invoice,
    // here 12345 and 7.
    const QString failure = failureOf(updated, QStringLiteral("EXECUTE PROCEDURE SP_SETBILD(12345, 1, 7, 'L1', 'psReceived')"));
    EXPECT_TRUE(failure.contains(QStringLiteral("Bilden 12345 till faktura 7 finns inte längre"))) << failure.toStdString();
}

// A database at version 5 holds rows whose invoice is gone (there were no foreign keys): the step
// to version 6 keeps them apart, as text, so that the keys can come, and the rows of existing
// invoices stay where they are. Deleting an invoice then takes its rows along; a row for an
// invoice that does not exist is refused.
TEST_F(SchemaStructure, ForeignKeysComeAfterTheOrphansAreKeptApart)
{
    // Listed once and used twice: to drop the constraints now, and to check at the end that the
    // update has put them back under the same names.
    const struct {
        const char* table;
        const char* constraint;
    } keys[] = {{"LEVTRANSAR", "FK_LEVTRANSAR_FAKTURA"}, {"ATTEST", "FK_ATTEST_FAKTURA"},
                {"NOTERINGAR", "FK_NOTERINGAR_FAKTURA"}, {"EPOST", "FK_EPOST_FAKTURA"}};
    for (const auto& k : keys)
        run(db, QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT %2").arg(QString::fromLatin1(k.table), QString::fromLatin1(k.constraint)));
    // The table for the rows kept apart is part of today's schema, so it is removed to let the
    // step create it.
    run(db, QStringLiteral("DROP TABLE rader_utan_faktura"));
    run(db, QStringLiteral("UPDATE fast SET DBVERSION = 5"));
    db.commit();
    // The supplier comes first, as the invoice is registered on L1. Only invoice 1 is created; 99
    // stays missing on purpose.
    addSupplier(QStringLiteral("L1"));
    addInvoice(1, QStringLiteral("psReceived"));
    // Gives each of the four tables one row for the existing invoice 1 and one for the missing 99.
    // Keys are the invoice number times ten, so the rows are 10 and 990, and the mails are {G-1}
    // and {G-99}.
    for (int invoice : {1, 99}) {
        run(db, QStringLiteral("INSERT INTO levtransar (SYSNR, FAKTURASYSTEM, KONTO, BELOPP) VALUES (?, ?, '4010', 100)"), {invoice * 10, invoice});
        addAttest(QStringLiteral("ANNA"), invoice, 1);
        run(db, QStringLiteral("INSERT INTO noteringar (SYSNR, FAKTURASYS, USERID, TIDPUNKT, SUBJECT) VALUES (?, ?, 'ANNA', CURRENT_TIMESTAMP, 'Fråga')"),
            {invoice * 10, invoice});
        run(db, QStringLiteral("INSERT INTO epost (GUID, FAKTSYSTEMNR, USERID) VALUES (?, ?, 'ANNA')"), {QStringLiteral("{G-%1}").arg(invoice), invoice});
    }
    // A mail without an invoice is no orphan: a foreign key accepts NULL, so this row must be
    // neither moved nor deleted.
    run(db, QStringLiteral("INSERT INTO epost (GUID, FAKTSYSTEMNR, USERID) VALUES ('{UTAN}', NULL, 'ANNA')"));
    db.commit();
    db.close();

    const QMap<int, QString> scripts = updateScripts();
    ASSERT_TRUE(scripts.contains(6));
    // Runs step 6 alone, twice. The second run finds the table, the keys and the moved rows in
    // place, and must neither fail nor add the rows again.
    ASSERT_NO_THROW(runUpdateScript(database, scripts.value(6)));
    ASSERT_NO_THROW(runUpdateScript(database, scripts.value(6))) << "an interrupted update runs again";

    QSqlDatabase updated = database.connect(QStringLiteral("updated"));
    // Exactly one entry for each table, although the step ran twice. The key is kept as text, with
    // the parts other than the invoice joined by a semicolon where there are several: ANNA;1 is
    // user and typ.
    EXPECT_EQ(firstColumn(updated, QStringLiteral("SELECT TRIM(TABELL) || ':' || FAKTURA || ':' || TRIM(NYCKEL) FROM rader_utan_faktura ORDER BY NR")),
              (QStringList{QStringLiteral("levtransar:99:990"), QStringLiteral("attest:99:ANNA;1"), QStringLiteral("noteringar:99:990"),
                           QStringLiteral("epost:99:{G-99}")}));
    // The rest of the row is kept as NAME=value text, so that what the user wrote can still be
    // read after the row itself has gone.
    EXPECT_TRUE(scalar(updated, QStringLiteral("SELECT INNEHALL FROM rader_utan_faktura WHERE TABELL = 'noteringar'"))
                    .toString()
                    .contains(QStringLiteral("SUBJECT=Fråga")));
    // One row left of two: that of invoice 1 stayed and that of 99 was moved, not copied.
    for (const char* table : {"levtransar", "attest", "noteringar"})
        EXPECT_EQ(scalar(updated, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table))).toInt(), 1) << table;
    EXPECT_EQ(firstColumn(updated, QStringLiteral("SELECT TRIM(GUID) FROM epost ORDER BY GUID")),
              (QStringList{QStringLiteral("{G-1}"), QStringLiteral("{UTAN}")}));
    for (const auto& k : keys)
        EXPECT_EQ(scalar(updated, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = ?"),
                         {QString::fromLatin1(k.constraint)})
                      .toInt(),
                  1)
            << k.constraint;

    // The missing invoice 99 is used again: the insert that went through before the update must
    // now be refused.
    EXPECT_FALSE(failureOf(updated, QStringLiteral("INSERT INTO levtransar (SYSNR, FAKTURASYSTEM, KONTO, BELOPP) VALUES (5, 99, '4010', 1)")).isEmpty());
    // Nothing but the invoice is deleted here, so the empty tables below show that the keys remove
    // its rows with it.
    run(updated, QStringLiteral("DELETE FROM levfakturor WHERE SYSTEMNR = 1"));
    for (const char* table : {"levtransar", "attest", "noteringar"})
        EXPECT_EQ(scalar(updated, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table))).toInt(), 0) << table;
    // {G-1} went with its invoice, while the mail without one has nothing to follow and stays.
    EXPECT_EQ(firstColumn(updated, QStringLiteral("SELECT TRIM(GUID) FROM epost")), QStringList{QStringLiteral("{UTAN}")});
}

// A company database of the version before the rights (everything granted to every login, no
// role, no rules) takes them with its update step: its active users get the role, an ordinary
// user's login may then write what the program lets it and no more.
TEST_F(SchemaStructure, ADatabaseWithoutRightsTakesThemWithTheUpdate)
{
    // ANNA is the administrator and KALLE an ordinary user, so that the same supplier update can
    // be refused for one and pass for the other after the update.
    addUser("ANNA", "Anna", QStringLiteral("J"));
    addUser("KALLE", "Kalle");
    addSupplier("L1");
    addInvoice(1, QStringLiteral("psReceived"));
    // Back to the earlier version: the rules and the role gone, every table granted to every login.
    const QStringList rules = firstColumn(db, QStringLiteral(
        "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE (TRIM(RDB$TRIGGER_NAME) LIKE '%BEHORIGHET' "
        "AND RDB$TRIGGER_NAME <> 'ANSLUTNING_BEHORIGHET') OR RDB$TRIGGER_NAME = 'USERS_ROLL'"));
    // Makes sure the name pattern still finds the rules. If the triggers were renamed, the loop
    // would drop few or none, and the test would start from a database that still has its rights.
    // The rule on attaching is left out of the query and stays.
    ASSERT_GE(rules.size(), 10);
    for (const QString& trigger : rules)
        run(db, QStringLiteral("DROP TRIGGER %1").arg(trigger));
    // The role is taken from the users and the change committed before the role itself is dropped,
    // so that what they have afterwards can come only from the update.
    run(db, QStringLiteral("REVOKE NORVIKA_ANVANDARE FROM ANNA"));
    run(db, QStringLiteral("REVOKE NORVIKA_ANVANDARE FROM KALLE"));
    db.commit();
    run(db, QStringLiteral("DROP ROLE NORVIKA_ANVANDARE"));
    for (const QString& table : firstColumn(db, QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 "
                                                               "AND RDB$VIEW_BLR IS NULL")))
        run(db, QStringLiteral("GRANT ALL ON %1 TO PUBLIC").arg(table));
    run(db, QStringLiteral("UPDATE fast SET DBVERSION = 3"));
    db.commit();
    db.close();
    // Attaches as the given user and names the role. The connection's name follows from the user,
    // so a second one for the same user needs the first to be removed.
    const auto as = [&](const char* user) {
        return fb::openConnection(database.target(), {QString::fromLatin1(user), QString()},
                                  QStringLiteral("login-") + QString::fromLatin1(user), QStringLiteral("NORVIKA_ANVANDARE"));
    };
    {
        // Confirms that the step back worked: at this point the write to users is still allowed.
        QSqlDatabase kalle = as("KALLE");
        // A write that changes nothing: the connection may commit on its own.
        EXPECT_TRUE(failureOf(kalle, QStringLiteral("UPDATE users SET namn = namn WHERE userid = 'KALLE'")).isEmpty())
            << "the earlier version lets every login write everything";
        kalle.rollback();
        kalle.close();
    }
    // Outside the block, when no QSqlDatabase refers to the connection any longer; the name is
    // used again after the update.
    QSqlDatabase::removeDatabase(QStringLiteral("login-KALLE"));

    const QMap<int, QString> scripts = updateScripts();
    for (auto it = scripts.constBegin(); it != scripts.constEnd(); ++it) {
        if (it.key() > 3) {
            ASSERT_NO_THROW(runUpdateScript(database, it.value())) << "version " << it.key();
        }
    }
    {
        QSqlDatabase kalle = as("KALLE");
        // Refused by the missing privilege before any rule is asked, hence the engine's English
        // text. The supplier table below can be written by the role, so there the trigger refuses,
        // with its own message.
        EXPECT_TRUE(failureOf(kalle, QStringLiteral("UPDATE users SET administator = 'J' WHERE userid = 'KALLE'"))
                        .contains(QStringLiteral("no permission for UPDATE access to TABLE USERS")));
        const QString supplierRefusal = failureOf(kalle, QStringLiteral("UPDATE leverantorer SET attest2 = 'KALLE;'"));
        EXPECT_TRUE(supplierRefusal.contains(QStringLiteral("Du har inte behörighet att ändra leverantörsregistret.")))
            << supplierRefusal.toStdString();
        // Shows that the update did more than take rights away: the approval passes only if KALLE
        // may write to attest.
        EXPECT_TRUE(failureOf(kalle, QStringLiteral("INSERT INTO attest (userid, invoiceid, typ, tidpunkt) VALUES ('KALLE', 1, 1, CURRENT_TIMESTAMP)"))
                        .isEmpty())
            << "his own approval, in the role he was given";
        kalle.rollback();
        kalle.close();
        QSqlDatabase anna = as("ANNA");
        // The same kind of write that KALLE was refused, now by the administrator. It shows that
        // the rule looks at the user and does not close the table to everyone.
        EXPECT_TRUE(failureOf(anna, QStringLiteral("UPDATE leverantorer SET attest2 = 'ANNA;'")).isEmpty());
        anna.rollback();
        anna.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("login-KALLE"));
    QSqlDatabase::removeDatabase(QStringLiteral("login-ANNA"));
}

// The system database's update file describes licenser.sql's version, and a system database of
// the version before lets every login read it and none but its administrator write it.
TEST(SystemDatabase, UpdateFileAndWritesOnlyForItsAdministrator)
{
    // The file is read here without updateScripts, which is bound to the company database's file.
    QFile file(testenv::sourcePath(QStringLiteral("db/updatelic.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QMap<int, QString> scripts;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"ROW")
            scripts.insert(xml.attributes().value(QStringLiteral("VERSION")).toInt(),
                           xml.attributes().value(QStringLiteral("SCRIPT")).toString());
    }
    ASSERT_FALSE(xml.hasError());
    ASSERT_FALSE(scripts.isEmpty());
    EXPECT_EQ(scripts.firstKey(), 1);
    // Keys in the map are distinct, so starting at 1 and ending at the number of entries leaves no
    // room for a gap: versions 1, 2 and 4 would end at 4 with a size of 3.
    EXPECT_EQ(scripts.lastKey(), scripts.size()) << "versions without gaps";

    testenv::TempDatabase system(QStringLiteral("db/licenser.sql"), QStringLiteral("licenser.fdb"));
    {
        QSqlDatabase db = system.connect();
        // The script that creates the database and the last update step must agree on the version.
        EXPECT_EQ(scalar(db, QStringLiteral("SELECT DBVERSION FROM fast")).toInt(), scripts.lastKey());
        // Back to version 1, which granted every table to every login.
        for (const char* table : {"companies", "users", "usersettings", "log", "klientkontroll", "defaults", "fast", "instans"})
            run(db, QStringLiteral("GRANT ALL ON %1 TO PUBLIC").arg(QLatin1String(table)));
        // With the grants above and this version, the database stands where the steps after 1 are
        // meant to begin.
        run(db, QStringLiteral("UPDATE fast SET DBVERSION = 1"));
        db.commit();
        db.close();
    }
    for (auto it = scripts.constBegin(); it != scripts.constEnd(); ++it) {
        if (it.key() > 1) {
            ASSERT_NO_THROW(runUpdateScript(system, it.value())) << "version " << it.key();
        }
    }
    {
        // Names no role: reading must work for a plain login, so the right to it cannot depend on
        // one.
        QSqlDatabase kalle = fb::openConnection(system.target(), {QStringLiteral("KALLE"), QString()}, QStringLiteral("system-kalle"));
        EXPECT_TRUE(failureOf(kalle, QStringLiteral("SELECT COUNT(*) FROM companies")).isEmpty());
        // One statement of each kind, UPDATE, DELETE and INSERT, over five tables. The text looked
        // for is the engine's, so it is the withdrawn privilege that stops them and not, say, a
        // missing column value.
        for (const char* sql : {"UPDATE companies SET databas = 'x'", "DELETE FROM klientkontroll", "INSERT INTO users (typ, userid) VALUES (0, 'KALLE')",
                                "UPDATE usersettings SET administator = 'J'", "UPDATE instans SET serialno = '0'"})
            EXPECT_TRUE(failureOf(kalle, QString::fromLatin1(sql)).contains(QStringLiteral("no permission"))) << sql;
        kalle.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("system-kalle"));
}

} // namespace

namespace {

// A session attached under an administrator's own login (not the database owner), in the role
// the program names, works on every table, procedure and trigger the program uses.
TEST_F(SchemaStructure, EveryLoginMayUseTheCompanyDatabase)
{
    // L1 gets an invoice below and so stays in use, while BORTA has none and can be deleted.
    addUser("ANNA", "Anna", QStringLiteral("J"));
    addSupplier("L1");
    addSupplier("BORTA");
    {
        QSqlDatabase anna = fb::openConnection(database.target(), {QStringLiteral("ANNA"), QString()}, QStringLiteral("anna-login"),
                                               QStringLiteral("NORVIKA_ANVANDARE"));
        // The series starts at 0, so the first number drawn is 1. It is used as the invoice's key
        // in the rest of the test.
        const int systemnr = scalar(anna, QStringLiteral("SELECT NEXTNUMMER FROM NYTT_NUMMER('SYSLEVFAKTURA')")).toInt();
        EXPECT_EQ(systemnr, 1);
        // The order follows the dependencies: the invoice first, since coding rows and approvals
        // have foreign keys to it, and the page before it is linked. The page is inserted as -1
        // and linked as 1, so the database replaces the negative number with the next one;
        // SP_SETBILD would refuse a page that does not exist.
        EXPECT_NO_THROW({
            run(anna, QStringLiteral("INSERT INTO levfakturor (SYSTEMNR, ID, STATUS) VALUES (?, 'L1', 'psReceived')"),
                {systemnr});
            run(anna, QStringLiteral("INSERT INTO levtransar (SYSNR, FAKTURASYSTEM, KONTO) VALUES (-1, ?, '4010')"),
                {systemnr});
            run(anna, QStringLiteral("INSERT INTO attest (USERID, INVOICEID, TYP, TIDPUNKT) "
                                     "VALUES ('ANNA', ?, 1001, CURRENT_TIMESTAMP)"), {systemnr});
            run(anna, QStringLiteral("INSERT INTO bilder (SYSTEMNR) VALUES (-1)"));
            run(anna, QStringLiteral("EXECUTE PROCEDURE SP_SETBILD(1, 1, ?, 'L1', 'psReceived')"), {systemnr});
            run(anna, QStringLiteral("UPDATE defaults SET DATA = 'J' WHERE GRUPP = 'config'"));
        });
        // The pending approval (typ 1001) added above is the one counted for ANNA, and
        // P_VISAATTEST lists her for the same typ and invoice.
        EXPECT_EQ(scalar(anna, QStringLiteral("SELECT ANTAL FROM P_GETSTATUSANTAL('ANNA') WHERE STATUS = 'ATTEST'")),
                  QVariant(1));
        EXPECT_EQ(scalar(anna, QStringLiteral("SELECT ATTEST FROM P_VISAATTEST(1001, ?)"), {systemnr}).toString(),
                  QStringLiteral("ANNA;"));
        // A result of 0 is the answer for a supplier that no invoice uses.
        EXPECT_EQ(execute(anna, QStringLiteral("EXECUTE PROCEDURE P_RADERALEV('BORTA')")), (QVariantList{0}));
        // ANNA may delete the invoice as administrator. Its coding row goes with it through the
        // foreign key, which the count below confirms.
        EXPECT_TRUE(failureOf(anna, QStringLiteral("DELETE FROM levfakturor WHERE SYSTEMNR = ?"), {systemnr}).isEmpty());
        EXPECT_EQ(scalar(anna, QStringLiteral("SELECT COUNT(*) FROM levtransar")).toInt(), 0);
        anna.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("anna-login"));
}

} // namespace
