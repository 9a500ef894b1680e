#pragma once

// Brings a Firebird database up to the newest schema version by running the numbered SQL scripts
// of an update file. One component per run: CheckVersion, then Update.
//
// Update file: a client-dataset XML data packet, one row per version, fields by position:
// 1 the version (integer, ascending), 2 the script (statements end with "^"), 3 a yes/no flag:
// record a failure of this script in the error table.
//
// Each version is recorded in the version table as soon as its script has run, and a run stops
// at the first script that fails: the database is then at the last version that succeeded, and
// LastError tells which script and statement failed. A script of data changes only runs in one
// transaction with its version stamp, so it is applied whole or not at all. A script that changes
// the schema is committed statement by statement, because Firebird makes new tables and columns
// usable only after a commit; when one of its statements fails, the statements before it stay.

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace norvika::data {

class TIBUpdateXML : public QObject {
    Q_OBJECT
public:
    explicit TIBUpdateXML(QObject* parent = nullptr);
    ~TIBUpdateXML() override;

    // The database to update: a QIBASE connection (fb::openConnection). The component commits and
    // starts transactions on it, so the caller holds none open during CheckVersion and Update.
    void setDatabase(const QSqlDatabase& database) { m_database = database; }
    QSqlDatabase Database() const { return m_database; }

    // Where the schema version is kept: an integer column of a one-row table.
    void setVersionField(const QString& table, const QString& field);
    QString VersionTable() const { return m_versionTable; }
    QString VersionField() const { return m_versionField; }

    void setUpdateFile(const QString& path) { m_updateFile = path; }
    QString UpdateFile() const { return m_updateFile; }
    // Kept for callers that set it; the SYSDBA test reads the connection's own user.
    void setUserName(const QString& userName) { m_userName = userName; }
    QString UserName() const { return m_userName; }
    // The error table (NUMMER, FELKOD, DATUM, MEDDELANDE); blank = none.
    void setFellog(const QString& table);
    QString Fellog() const { return m_fellog; }
    // Blank: "updatelog.txt" in the update file's folder.
    void setUpdateLog(const QString& path) { m_updateLog = path; }
    QString UpdateLog() const { return m_updateLog; }
    // Refuse to update while other users are attached.
    void setExclusive(bool exclusive) { m_exclusive = exclusive; }
    bool Exclusive() const { return m_exclusive; }

    // Called with the version before each script and after each script that succeeded.
    std::function<void(TIBUpdateXML& sender, int version)> BeforeDoUpdate;
    std::function<void(TIBUpdateXML& sender, int version)> AfterDoUpdate;
    // Progress of a run, for a progress bar: scripts done of all scripts to run.
    std::function<void(int position, int maximum)> OnProgress;

    int ResultCode() const { return m_resultCode; }
    QString ResultText() const;
    // The database's version: as read by CheckVersion, then raised by each script that succeeds.
    int CurrentVersion() const { return m_currentVersion; }
    // The newest version of the update file.
    int NewVersion() const { return m_newVersion; }
    // After a failed Update: the version whose script failed and the full message (script,
    // statement, the database's text, what was left applied). 0 and blank otherwise.
    int FailedVersion() const { return m_failedVersion; }
    QString LastError() const { return m_lastError; }
    // What the scripts of the last Update reported for the user (a script leaves a text in the
    // context variable NORVIKA_UPPDATERING of namespace USER_SESSION), one entry per script that
    // left one; each is also written to the log under its script's line.
    QStringList Notices() const { return m_notices; }

    // True when the database is at the update file's newest version (or above). Throws
    // shared::EmyException for a missing (99), non-XML (97) or faulty (98) update file.
    bool CheckVersion();
    // The update file's newest version (NewVersion), read without the database; throws as
    // CheckVersion does.
    int ReadNewestVersion();
    // After CheckVersion: the database is at a version above any the update file knows, made by
    // a newer program, which this program must not work on.
    bool DatabaseIsNewer() const { return m_checked && m_currentVersion > m_newVersion; }
    // Runs every script above the current version in order; true when all ran. Throws
    // shared::EmyException (code 20, 21, 22, 98) before any script runs when it cannot start.
    bool Update();

    // Codes of ResultCode.
    static constexpr int kNeedsUpdate = 1;
    static constexpr int kNotChecked = 20;
    static constexpr int kNotSysdba = 21;
    static constexpr int kOtherUsers = 22;
    static constexpr int kNotXml = 97;
    static constexpr int kFaultyFile = 98;
    static constexpr int kMissingFile = 99;
    // A newest version of this value marks an update file as faulty.
    static constexpr int kFaultyMarker = -897898;

private:
    struct Row;
    QList<Row> loadRows();
    [[noreturn]] void fail(int code);
    void ensureOpen();
    // The first column of the first row (null when there is none), read in a transaction of its
    // own; nothing when the statement fails.
    std::optional<QVariant> readValue(const QString& sql);
    int attachedUsers();
    bool fellogUsable();
    bool runScript(const Row& row);
    void recordFailure(const Row& row, const QString& databaseText, bool fellogOpen);
    void appendLog(const QStringList& lines);
    QString takeNotice();

    QSqlDatabase m_database;
    QString m_versionTable = QStringLiteral("fast");
    QString m_versionField = QStringLiteral("DBVERSION");
    QString m_updateFile;
    QString m_userName;
    QString m_fellog;
    QString m_updateLog;
    bool m_exclusive = false;
    int m_resultCode = 0;
    int m_currentVersion = 0;
    int m_newVersion = 0;
    int m_failedVersion = 0;
    QString m_lastError;
    QStringList m_notices;
    bool m_checked = false;
};

// Before a database's schema update: tells the user that updates will run. A user other than
// SYSDBA is told that SYSDBA is needed and asked for its password (checkSysDba); when given,
// reopenAsSysDba attaches the database as SYSDBA. False when the user declined.
bool ConfirmSchemaUpdate(const QString& userId, const std::function<bool()>& checkSysDba,
                         const std::function<void()>& reopenAsSysDba);

} // namespace norvika::data
