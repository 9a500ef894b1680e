#pragma once

#include "security/Signature.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QProgressBar;

namespace norvika::data {

// Asks the maker's update service for the newest build of a program and downloads a new setup
// package, showing the progress on a progress bar.
//
// Update service (plain HTTP on the host of the installation's `updatehost` setting):
//   GET /tp/version.php?pn=<ProjektNamn>  -> the newest build as a decimal integer
//   GET /nyversion/<file>                 -> a setup package
//   GET /nyversion/<file>.sig             -> its detached signature (see VerifyPackage)
// With no update host set, nothing is requested and the check reports that it is not configured.
//
// A downloaded package is kept only when its signature checks out against the installation's
// update key; it is saved together with its signature (SparaFil + ".sig"), and whoever later
// starts it checks it again with VerifyPackage right before.
class TvbUpdate : public QObject {
    Q_OBJECT
public:
    explicit TvbUpdate(QObject* owner = nullptr);
    ~TvbUpdate() override;

    // The program file whose build counts as the installed one.
    QString FileName;
    // Name pattern of the setup file on the service; "%d" stands for the version.
    QString UpdateFile;
    // Stored, not used.
    bool Debug = false;
    // Optional; shows the download's progress in percent.
    QPointer<QProgressBar> ProgressBar;
    // The project name sent to the version service.
    QString ProjektNamn;
    // The file to download: a full address, or a path ("/nyversion/...") on the update host.
    QString NyURL;
    // Where the download is saved; blank: "nyversion.vbu" in the folder of FileName.
    QString SparaFil;

    // From the installation's settings when created; callers may set the session's own values.
    QString UpdateHost;  // base address of the update service; blank = not configured
    int HttpTimeout = 0; // milliseconds for connecting and for each wait for the reply
    QByteArray PublicKey; // the key packages must be signed with

    // The version text of FileName ("major.minor.release (build)"), empty when it has none;
    // reading it sets the installed build.
    QString FileVersion();
    // The newest build the service reported; -1 when the last query failed.
    int NewVersion() const { return m_newVersion; }
    // True when NewVersion is above the installed build.
    bool FinnsNyVersion() const { return m_finnsNyVersion; }
    // Why the last check failed (Swedish), empty after a success.
    const QString& LastError() const { return m_lastError; }

    // Sets FileName, reads the installed build, asks the service for the newest build and sets
    // NyURL to that build's setup file. True when the service answered with a build number.
    // Throws shared::Exception when UpdateFile lacks "%d".
    bool CheckForUpdate(const QString& AFileName);
    // The newest build from the version service; -1 on any failure (never throws).
    int GetVersionNo();
    // Downloads NyURL and its signature and saves the package to SparaFil when it is larger than
    // 1000 bytes (a smaller reply, an error page, is dropped without a message) and its signature
    // checks out. Throws net::NetError for transfer failures and shared::EmyException for an
    // unconfigured host or a package that is unsigned or fails the check (nothing is saved then).
    void GetUpdate();

    // A new folder for a package about to be run: made in the temporary folder under a name no
    // one can guess, readable and writable by this user alone (mode 0700), so no other local user
    // can put or swap a file there between the check and the start. Throws EmyException.
    static QString CreatePrivateFolder();

    // The detached signature file of a package: the package's path + ".sig".
    static QString SignatureFileOf(const QString& packagePath);
    // Checks a package against its signature file with the given key.
    static security::SignatureCheck VerifyPackage(const QString& packagePath, const QByteArray& publicKey);
    // ... with the installation's update key.
    static security::SignatureCheck VerifyPackage(const QString& packagePath);

private:
    struct VersionReply {
        int build = -1;
        QString error;
    };
    VersionReply queryVersion();
    QString resolve(const QString& urlOrPath) const;
    void showProgress(qint64 done, qint64 total);

    int m_installedBuild = 0;
    int m_newVersion = 0;
    bool m_finnsNyVersion = false;
    QString m_lastError;
    double m_lastPercent = 0;
};

} // namespace norvika::data
