/*
 * Brings a Firebird database up to the last version in an XML update file by running numbered
 * scripts. CheckVersion leaves the stored and the newest version in members. Update refuses to
 * start before that, reads the file again and hands the rows above the current version to
 * runScript in order. runScript stamps the version and raises m_currentVersion, or rolls back,
 * fills m_lastError and ends the run. An unmet start condition is thrown, whereas a failing script
 * makes Update return false. The helpers that query or record values use transactions of their own
 * on the same connection, so they run where none is open.
 */
#include "IBUpdateXML.h"
#include "HourGlass.h"
#include "Msgdlg.h"

#include <QCoreApplication>

#include "firebird/FbDatabase.h"
#include "firebird/SqlScript.h"
#include "vbFunc.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QXmlStreamReader>

#include <algorithm>
#include <stdexcept>

namespace norvika::data {

// One version of the update file after loadRows has converted the text fields; recordFailure
// decides whether a failure also goes to the error table, since the log file gets it regardless.
struct TIBUpdateXML::Row {
    int version = 0;
    QString script;
    bool recordFailure = false;
};

namespace {

// Row states of a data packet that was saved with its change log.
constexpr int kRowDeleted = 2;
constexpr int kRowModified = 8;

enum class PacketError { None, NotXml, Faulty };

// Reads the rows of a client-dataset XML data packet, fields taken by position.
PacketError readPacket(const QByteArray& bytes, QList<QStringList>& rows)
{
    // path holds the open elements from the root down, so a FIELD or ROW counts only at its exact
    // place in the packet and not when nested elsewhere.
    QXmlStreamReader xml(bytes);
    QStringList fields;
    QStringList path;
    bool isPacket = false;
    QList<QHash<QString, QString>> rowValues;

    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Element names are folded to upper case before comparing; attribute names are not, so
            // attrname and RowState must match exactly.
            path << xml.name().toString().toUpper();
            const QXmlStreamAttributes attributes = xml.attributes();
            if (path.size() == 1) {
                isPacket = path.first() == u"DATAPACKET";
            } else if (path == QStringList{QStringLiteral("DATAPACKET"), QStringLiteral("METADATA"), QStringLiteral("FIELDS"), QStringLiteral("FIELD")}) {
                fields << attributes.value(QStringLiteral("attrname")).toString();
            } else if (path == QStringList{QStringLiteral("DATAPACKET"), QStringLiteral("ROWDATA"), QStringLiteral("ROW")}) {
                QHash<QString, QString> values;
                for (const QXmlStreamAttribute& attribute : attributes)
                    values.insert(attribute.name().toString(), attribute.value().toString());
                // The state is a set of bits, and a row without the attribute reads as 0 and is
                // kept as it is. A state of 12 contains 8 and so counts as modified.
                const int state = values.value(QStringLiteral("RowState")).toInt();
                // Skipping the row here does not upset path, because its end element arrives in a
                // later turn of the loop and removes it.
                if (state & kRowDeleted)
                    continue;
                if ((state & kRowModified) && !rowValues.isEmpty()) {
                    // Only the changed fields, applying to the row before it.
                    for (auto it = values.cbegin(); it != values.cend(); ++it)
                        rowValues.last().insert(it.key(), it.value());
                    continue;
                }
                // A modified row with no row before it also lands here, since there is nothing to
                // merge it into.
                rowValues << values;
            }
        } else if (xml.isEndElement() && !path.isEmpty()) {
            path.removeLast();
        }
    }
    // A parse error also ends the loop, so it can be told from a normal end only here. Well-formed
    // XML with another root element, or without field definitions, counts as NotXml too.
    if (xml.hasError() || !isPacket || fields.isEmpty())
        return PacketError::NotXml;
    // Version and script are the least a row needs; the third field may be absent, and loadRows
    // then reads the flag as no.
    if (fields.size() < 2)
        return PacketError::Faulty;
    // Values are put in the order of the field definitions, not of the attributes. A missing
    // attribute becomes an empty string, so later fields keep their positions.
    for (const auto& values : rowValues) {
        QStringList row;
        for (const QString& field : fields)
            row << values.value(field);
        rows << row;
    }
    return PacketError::None;
}

// Anything but J or TRUE, in either case and with blanks around it ignored, means no, including an
// empty value.
bool isYes(const QString& value)
{
    const QString v = value.trimmed();
    return v.compare(u"J", Qt::CaseInsensitive) == 0 || v.compare(u"TRUE", Qt::CaseInsensitive) == 0;
}

// Table and column names are inserted into the SQL text, because a placeholder can stand only for
// a value. The pattern takes a letter followed by up to 62 letters, digits, underscores or dollar
// signs, 63 characters in all.
void checkIdentifier(const QString& name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    if (!identifier.match(name).hasMatch())
        throw std::invalid_argument("not a table or column name: " + name.toStdString());
}

// Statements that only change data. A script made of these alone runs in one transaction;
// anything else (DDL, procedure calls that may run DDL) is committed statement by statement.
bool changesDataOnly(const QString& statement)
{
    // Only the first word is tested, so a statement that opens with another word, such as WITH,
    // counts as not data-only and puts its whole script in the statement-by-statement mode.
    static const QRegularExpression dml(QStringLiteral(R"(^(INSERT|UPDATE|DELETE|MERGE|SELECT)\b)"),
                                        QRegularExpression::CaseInsensitiveOption);
    return dml.match(statement).hasMatch();
}

using WaitCursor = norvika::data::HourGlass;

// A failed statement: the database's own text, else Qt's.
QString databaseText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

} // namespace

TIBUpdateXML::TIBUpdateXML(QObject* parent)
    : QObject(parent)
{
}

TIBUpdateXML::~TIBUpdateXML() = default;

// Both names are checked before either is stored, so an exception leaves the previous pair in
// place.
void TIBUpdateXML::setVersionField(const QString& table, const QString& field)
{
    checkIdentifier(table);
    checkIdentifier(field);
    m_versionTable = table;
    m_versionField = field;
}

// An empty name is accepted and turns the error table off, which fellogUsable tests for.
void TIBUpdateXML::setFellog(const QString& table)
{
    if (!table.isEmpty())
        checkIdentifier(table);
    m_fellog = table;
}

// Also supplies the exception text in fail, so a new code needs a case here or users see the
// default text.
QString TIBUpdateXML::ResultText() const
{
    switch (m_resultCode) {
    case 0:
        return {};
    case kNeedsUpdate:
        return QStringLiteral("Databasen måste uppdateras");
    case kNotChecked:
        return QStringLiteral("Versionen måste kontrolleras innan uppdatering kan göras");
    case kNotSysdba:
        return QStringLiteral("Måste vara inloggad som SYSDBA för att uppdateringen ska kunna göras");
    case kOtherUsers:
        return QStringLiteral("Finna andra användare inloggade. Uppdateringen kan inte göras.");
    case kNotXml:
        return QStringLiteral("Uppdateringsfilen är inte i XML-format");
    case kFaultyFile:
        return QStringLiteral("Uppdateringsfilen felaktig");
    case kMissingFile:
        return QStringLiteral("Uppdatering filen %1 saknas").arg(m_updateFile);
    default:
        return QStringLiteral("Okänt fel");
    }
}

void TIBUpdateXML::fail(int code)
{
    // The code must be set before the text is fetched, since ResultText reads it; callers can
    // still query ResultCode after catching the exception.
    m_resultCode = code;
    throw shared::EmyException(ResultText());
}

void TIBUpdateXML::ensureOpen()
{
    if (m_database.isOpen())
        return;
    // Connection trouble is reported as fb::Error with the native error code and leaves
    // m_resultCode alone, unlike the conditions that go through fail.
    if (!m_database.open()) {
        const QSqlError error = m_database.lastError();
        throw fb::Error(QStringLiteral("Kunde inte ansluta till databasen %1: %2").arg(m_database.databaseName(), databaseText(error)),
                        0, error.nativeErrorCode().toInt());
    }
}

// The rows of the update file, validated: versions strictly ascending, no gap above the current
// version, and not marked faulty. Throws with code 97, 98 or 99.
QList<TIBUpdateXML::Row> TIBUpdateXML::loadRows()
{
    QFile file(m_updateFile);
    if (m_updateFile.isEmpty() || !file.exists())
        fail(kMissingFile);
    // A file that exists but cannot be opened gets the same code as one that is not XML.
    if (!file.open(QIODevice::ReadOnly))
        fail(kNotXml);
    QList<QStringList> packet;
    // The failing cases need no break because fail never returns.
    switch (readPacket(file.readAll(), packet)) {
    case PacketError::NotXml:
        fail(kNotXml);
    case PacketError::Faulty:
        fail(kFaultyFile);
    case PacketError::None:
        break;
    }
    // From here on the list has at least one row, which is why callers may use last() on the
    // result without a test.
    if (packet.isEmpty())
        fail(kFaultyFile);

    QList<Row> rows;
    for (const QStringList& values : packet) {
        bool ok = false;
        Row row;
        // A version that is not an integer rejects the whole file, not just its row.
        row.version = values.value(0).trimmed().toInt(&ok);
        if (!ok)
            fail(kFaultyFile);
        row.script = values.value(1);
        row.recordFailure = isYes(values.value(2));
        rows << row;
    }
    if (rows.last().version == kFaultyMarker)
        fail(kFaultyFile);
    // A file whose versions repeat or go backwards cannot say which script makes which version.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        // Versions 4, 5, 5 fail here with code 98, while 4, 6 passes: gaps are tested in Update,
        // where the database's version is known.
        if (rows[i].version <= rows[i - 1].version)
            fail(kFaultyFile);
    }
    return rows;
}

bool TIBUpdateXML::CheckVersion()
{
    WaitCursor wait;
    m_resultCode = 0;
    ensureOpen();

    // The file is read before the database, so an unusable file throws before m_checked is set or
    // the stored version is read.
    ReadNewestVersion();

    // Three outcomes differ: an empty table or a null column gives version 0, a number is taken as
    // it is, and a failed statement keeps the m_currentVersion held so far, which starts at 0.
    const std::optional<QVariant> version = readValue(QStringLiteral("SELECT %1 FROM %2").arg(m_versionField, m_versionTable));
    const bool read = version.has_value();
    if (read)
        m_currentVersion = version->isNull() ? 0 : version->toInt();
    // A failed read is never current, even when the remembered version is high enough. With stored
    // version 7 and newest 6 the result is true, which DatabaseIsNewer tells apart.
    const bool current = read && m_currentVersion >= m_newVersion;
    if (!current)
        m_resultCode = kNeedsUpdate;
    m_checked = true;
    return current;
}

int TIBUpdateXML::ReadNewestVersion()
{
    m_newVersion = loadRows().last().version;
    return m_newVersion;
}

// Must not be called inside an open transaction, because it starts one and commits it. Callers
// rely on the difference between no value (the statement failed) and a null value (it ran but
// found no row or a null).
std::optional<QVariant> TIBUpdateXML::readValue(const QString& sql)
{
    if (!m_database.transaction())
        return std::nullopt;
    std::optional<QVariant> value;
    {
        // The inner block destroys the query, and with it its cursor, before the commit.
        QSqlQuery query(m_database);
        if (query.exec(sql))
            value = query.next() ? query.value(0) : QVariant();
    }
    m_database.commit();
    return value;
}

int TIBUpdateXML::attachedUsers()
{
    // Other users are attachments of other processes: this program holds several attachments of
    // its own (the server session, the direct connection) that must not block its own update. An
    // embedded attachment names its process in MON$SERVER_PID, one through a server in
    // MON$REMOTE_PID. System attachments (garbage collector, cache writer) are no users.
    return readValue(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
                                    "AND COALESCE(MON$REMOTE_PID, MON$SERVER_PID) <> %1")
                         .arg(QCoreApplication::applicationPid()))
        .value_or(0)
        .toInt();
}

bool TIBUpdateXML::fellogUsable()
{
    // The condition 1 = 0 fetches no rows, so the statement succeeds exactly when the table and
    // all four columns can be read; an empty result still counts as a value.
    return !m_fellog.isEmpty()
           && readValue(QStringLiteral("SELECT NUMMER, FELKOD, DATUM, MEDDELANDE FROM %1 WHERE 1 = 0").arg(m_fellog)).has_value();
}

void TIBUpdateXML::appendLog(const QStringList& lines)
{
    QFile log(m_updateLog);
    // A log that cannot be opened is skipped silently, so logging does not stop an update.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    for (const QString& line : lines)
        log.write(line.toUtf8() + '\n');
}

bool TIBUpdateXML::Update()
{
    if (!m_checked)
        fail(kNotChecked);
    // The default path is stored in the member, so a later change of the update file does not move
    // the log.
    if (m_updateLog.isEmpty())
        m_updateLog = QFileInfo(m_updateFile).absolutePath() + QStringLiteral("/updatelog.txt");
    ensureOpen();
    if (!fb::isSysDba(m_database.userName()))
        fail(kNotSysdba);
    if (m_exclusive && attachedUsers() > 0)
        fail(kOtherUsers);

    // The file is read anew, and m_newVersion with it, so the run follows the file as it is now
    // rather than as CheckVersion saw it.
    const QList<Row> rows = loadRows();
    m_newVersion = rows.last().version;
    // When the database is already at the newest version no row matches and this ends in code 98,
    // so call Update only after CheckVersion returned false.
    auto first = std::find_if(rows.cbegin(), rows.cend(), [this](const Row& r) { return r.version == m_currentVersion + 1; });
    if (first == rows.cend())
        fail(kFaultyFile);
    // Every version from the current one up to the newest must have its script.
    for (auto it = first; it != rows.cend(); ++it) {
        // At version 5, rows 6 and 7 pass as 5 + 1 + 0 and 5 + 1 + 1; rows 6 and 8 fail because 8
        // is not 7. This is settled before the first script runs.
        if (it->version != m_currentVersion + 1 + static_cast<int>(it - first))
            fail(kFaultyFile);
    }

    WaitCursor wait;
    // The results of an earlier run are cleared only now, so a refused start leaves them readable.
    m_failedVersion = 0;
    m_lastError.clear();
    m_notices.clear();
    const int maximum = m_newVersion - m_currentVersion;
    int position = 0;
    if (OnProgress)
        OnProgress(position, maximum);

    bool allRan = true;
    for (auto it = first; it != rows.cend(); ++it) {
        if (BeforeDoUpdate)
            BeforeDoUpdate(*this, it->version);
        // Later scripts build on earlier ones, so the first failure ends the run. m_currentVersion
        // then holds the last success, and another Update would resume with the script that
        // failed.
        if (!runScript(*it)) {
            allRan = false;
            break;
        }
        if (AfterDoUpdate)
            AfterDoUpdate(*this, it->version);
        if (OnProgress)
            OnProgress(++position, maximum);
    }
    // The position goes back to 0 after success and failure alike, so the callback cannot read the
    // outcome from it.
    if (OnProgress)
        OnProgress(0, maximum);
    return allRan;
}

// Runs one version's script and stamps the version. False after a database failure, which is
// logged and, when the row asks for it, recorded in the error table.
bool TIBUpdateXML::runScript(const Row& row)
{
    // Tested before the script's transaction starts, because the test opens and commits one
    // itself.
    const bool fellogOpen = fellogUsable();
    // The added SET TERM line makes ^ the terminator, so semicolons inside a procedure or trigger
    // body do not split it.
    const QStringList statements = fb::splitScript(QStringLiteral("SET TERM ^ ;\n") + row.script);
    // An empty script also counts as data-only, since all_of is true for an empty list; it merely
    // stamps its version.
    const bool oneTransaction = std::all_of(statements.cbegin(), statements.cend(), changesDataOnly);

    // Runs inside the transaction the caller has open and leaves the commit to it. The query is
    // passed in so that the caller can read its error when this returns false.
    auto stamp = [&](QSqlQuery& query) -> bool {
        query.prepare(QStringLiteral("UPDATE %1 SET %2 = ?").arg(m_versionTable, m_versionField));
        query.addBindValue(row.version);
        if (!query.exec())
            return false;
        // No row affected means the version table is still empty, so the row is inserted instead.
        if (query.numRowsAffected() == 0) {
            query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(m_versionTable, m_versionField));
            query.addBindValue(row.version);
            if (!query.exec())
                return false;
        }
        if (fellogOpen) {
            // An earlier failure of this version is cleared.
            query.prepare(QStringLiteral("DELETE FROM %1 WHERE NUMMER = ?").arg(m_fellog));
            query.addBindValue(row.version);
            if (!query.exec())
                return false;
        }
        return true;
    };

    // Handles failures at each stage of the script and returns false so that callers can return
    // its result directly. A negative index means that no single statement is to blame.
    auto failure = [&](int statementIndex, const QSqlError& error) {
        // The rollback comes first because recordFailure needs a transaction of its own, and
        // writing in the failed one would lose the record.
        m_database.rollback();
        const QString text = databaseText(error);
        QString message;
        if (statementIndex < 0) {
            message = QStringLiteral("Skript %1 kördes men versionen kunde inte sparas: %2").arg(row.version).arg(text);
        } else {
            // Both texts go into one arg call, so a percent sign with a digit in the database's
            // message is not taken for a placeholder. The statement is cut to 300 characters.
            message = QStringLiteral("Skript %1, sats %2 av %3 misslyckades: %4\nSatsen: %5")
                          .arg(row.version)
                          .arg(statementIndex + 1)
                          .arg(statements.size())
                          .arg(text, statements[statementIndex].left(300));
            // With index 2 the message names statement 3 as failed and statements 1 to 2 as
            // already carried out. In a data-only script those were rolled back, so nothing is
            // added.
            if (!oneTransaction && statementIndex > 0)
                message += QStringLiteral("\nSats 1 till %1 i skript %2 är redan utförda.").arg(statementIndex).arg(row.version);
        }
        message += QStringLiteral("\nDatabasen har version %1.").arg(m_currentVersion);
        m_failedVersion = row.version;
        // Must be set before recordFailure, which writes m_lastError to the log.
        m_lastError = message;
        recordFailure(row, text, fellogOpen);
        return false;
    };

    // A data script runs in the transaction that stamps its version; a schema script commits
    // each statement, then the stamp follows in a transaction of its own.
    if (oneTransaction && !m_database.transaction())
        return failure(-1, m_database.lastError());
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const int index = static_cast<int>(i);
        if (!oneTransaction && !m_database.transaction())
            return failure(index, m_database.lastError());
        QSqlQuery query(m_database);
        if (!query.exec(statements[i]))
            return failure(index, query.lastError());
        // Ends the statement's result set before the commit that may follow.
        query.finish();
        if (!oneTransaction && !m_database.commit())
            return failure(index, m_database.lastError());
    }
    if (!oneTransaction && !m_database.transaction())
        return failure(-1, m_database.lastError());
    {
        QSqlQuery query(m_database);
        if (!stamp(query))
            return failure(-1, query.lastError());
    }
    if (!m_database.commit())
        return failure(-1, m_database.lastError());

    // Raised only after the commit succeeded, so the member does not run ahead of the database.
    m_currentVersion = row.version;
    QStringList lines{QStringLiteral("%1 - %2 - OK").arg(row.version).arg(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat))};
    // Read after the commit because takeNotice starts its own transaction; a USER_SESSION variable
    // belongs to the connection and outlives the script's transaction.
    const QString notice = takeNotice();
    if (!notice.isEmpty()) {
        m_notices << notice;
        lines << QStringLiteral("    ") + notice;
    }
    appendLog(lines);
    return true;
}

QString TIBUpdateXML::takeNotice()
{
    // The single quotes are part of the value, since the name is inserted into the SQL as a string
    // literal.
    const QString name = QStringLiteral("'NORVIKA_UPPDATERING'");
    const std::optional<QVariant> notice =
        readValue(QStringLiteral("SELECT RDB$GET_CONTEXT('USER_SESSION', %1) FROM RDB$DATABASE").arg(name));
    if (!notice || notice->toString().trimmed().isEmpty())
        return {};
    // The variable is cleared so that the next script does not report this notice again.
    readValue(QStringLiteral("SELECT RDB$SET_CONTEXT('USER_SESSION', %1, NULL) FROM RDB$DATABASE").arg(name));
    return notice->toString().trimmed();
}

void TIBUpdateXML::recordFailure(const Row& row, const QString& databaseText, bool fellogOpen)
{
    QStringList lines{QStringLiteral("%1 - %2 - FEL").arg(row.version).arg(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat))};
    // Each line of the message is indented, which keeps it under its version's heading in the log.
    for (const QString& line : m_lastError.split(u'\n'))
        lines << QStringLiteral("    ") + line;
    lines << QString(14, u'-');
    appendLog(lines);

    // The transaction is started last in this test, so it is opened only when a row will be
    // written and no early return leaves it open.
    if (!fellogOpen || !row.recordFailure || !m_database.transaction())
        return;
    bool ok = false;
    {
        // The table gets only the database's own text, cut to 255 characters; the full message
        // stays in the log and m_lastError.
        const QString message = databaseText.left(255);
        QSqlQuery query(m_database);
        query.prepare(QStringLiteral("UPDATE %1 SET FELKOD = 0, DATUM = ?, MEDDELANDE = ? WHERE NUMMER = ?").arg(m_fellog));
        query.addBindValue(QDate::currentDate());
        query.addBindValue(message);
        query.addBindValue(row.version);
        ok = query.exec();
        // Update first, insert if nothing matched: a script that fails repeatedly keeps its
        // existing row, and stamp deletes it once the version succeeds.
        if (ok && query.numRowsAffected() == 0) {
            query.prepare(QStringLiteral("INSERT INTO %1 (NUMMER, FELKOD, DATUM, MEDDELANDE) VALUES (?, 0, ?, ?)").arg(m_fellog));
            query.addBindValue(row.version);
            query.addBindValue(QDate::currentDate());
            query.addBindValue(message);
            ok = query.exec();
        }
    }
    // The error table is a courtesy: failing to write it changes nothing about the run.
    if (ok)
        m_database.commit();
    else
        m_database.rollback();
}

bool ConfirmSchemaUpdate(const QString& userId, const std::function<bool()>& checkSysDba,
                         const std::function<void()>& reopenAsSysDba)
{
    // SYSDBA is only informed and gets no choice; neither callback is called in this case.
    if (fb::isSysDba(userId)) {
        shared::MessageDlg(QStringLiteral("Finns uppdateringar till databasen som kommer att köras!"), shared::mtInformation,
                           {shared::mbOK}, 0);
        return true;
    }
    shared::MessageDlg(QStringLiteral("Det finns uppdateringar till databasen som behöver göras!\r\n"
                                      "För detta krävs att man är inloggad som SYSDBA!"),
                       shared::mtInformation, {shared::mbOK}, 0);
    // The database is reopened only after checkSysDba agreed, so a refusal leaves the connection
    // as it was.
    if (!checkSysDba())
        return false;
    reopenAsSysDba();
    return true;
}

} // namespace norvika::data
