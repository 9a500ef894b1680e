#pragma once

// The download window of the backup page: fetches the database engine's tools that match the
// server from the maker's tools service and unpacks them into the program folder, but only when
// the archive's detached signature checks out against the installation's update key.

#include <QByteArray>
#include <QDialog>
#include <QString>

class QProgressBar;

namespace norvika::admin {

class TGetProgramForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetProgramForm(QWidget* owner = nullptr);

    // From the installation's settings when made; callers may set the session's own values.
    QString ToolsHost;     // base address of the tools service; blank = not configured
    int HttpTimeout = 0;   // milliseconds for connecting and for each wait for the reply
    QByteArray PublicKey;  // the key archives must be signed with

    QProgressBar* ProgressBar = nullptr;

    // The archive of the tools for a server version's first word: "Backup%s.zip" with the
    // version's first "." made "_" ("3.0" gives "Backup3_0.zip").
    static QString ArchiveName(const QString& serverVersion);

    // HTTP(S) GET of the address, the whole answer kept in memory and saved to file. The bar's
    // maximum is the announced length; each received part moves it. Throws shared::EmyException
    // "Hämtningen misslyckades!" when the received size differs from the announced length (nothing
    // is saved then) and net::NetError for transfer failures.
    void GetHttpFile(const QString& address, const QString& file);

    // Fetches "utilities/<archive>" and its signature ("<archive>.sig") from the tools service
    // into a private temporary folder and, when the signature checks out, unpacks the archive
    // into folder. Throws shared::EmyException for an unconfigured service, an unsigned archive
    // or one that fails the check (nothing is unpacked then).
    void GetTools(const QString& archiveName, const QString& folder);
};

} // namespace norvika::admin
