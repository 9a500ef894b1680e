#pragma once

// The backup page of the settings window: copies of the company databases and of the system
// database, and the restore of a copy into a new database file, both through the service
// manager of the installation's database engine (the server on this computer with the
// installation's port, else the embedded engine).

#include "PropGrundFrame.h"

#include "firebird/FbDatabase.h"

#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace norvika::data {
class TvbnLicenser;
}

namespace norvika::admin {

// The backup file of a database file: its first ".fdb" (any letter case) becomes ".fbk".
QString BackupFileName(const QString& databaseFile);
// Where a restore writes: the folder, then the backup file's name up to its first "." and ".fdb".
QString RestoreTarget(const QString& folder, const QString& backupFile);
// The client library fits the server when both have the same major.minor version; a server that
// tells no version is not checked.
bool ToolVersionMatches(const QString& clientVersion, const QString& serverVersion);

class TFramePropBackup : public data::TFramePropGrund {
    Q_OBJECT
public:
    explicit TFramePropBackup(QWidget* owner = nullptr, data::TvbnData* data = nullptr);

    void Initiera() override;

    // The registry whose companies "Kopiera alla databaser" copies; nullptr: the program's.
    data::TvbnLicenser* Licenser = nullptr;
    // The folder and file dialogs (blank: cancelled); tests put their own.
    std::function<QString(const QString& title, const QString& start)> ChooseFolder;
    std::function<QString(const QString& start)> ChooseBackupFile;

    QLineEdit* ePath = nullptr;
    QToolButton* bPath = nullptr;
    QPushButton* bKopiera = nullptr;
    QCheckBox* cbAlla = nullptr;
    QCheckBox* cbSystem = nullptr;
    QLabel* lKopierar = nullptr;
    QLabel* lFtg = nullptr;
    QLineEdit* eRestore = nullptr;
    QToolButton* bRestoreFile = nullptr;
    QPushButton* bAterstall = nullptr;
    QLabel* lInfo = nullptr;

    // "&Kopiera": the copies of this run; the databases whose copy was written by this run.
    QStringList Kopiera();
    // "&Återställ" into the folder; true when the new database is there.
    bool Aterstall(const QString& folder);

    // The engine's place of a database file of the installation, for the service manager.
    fb::Target EngineTarget(const QString& fileName) const;

private:
    bool toolCheck();
    void updateButtons();
    data::TvbnLicenser* registry() const;
};

void RegisterPropBackup();

} // namespace norvika::admin
