#include "SetupDownload.h"

#include "Funkp.h"
#include "HourGlass.h"
#include "MakerServices.h"
#include "Msgdlg.h"
#include "WaitF.h"
#include "vbFunc.h"
#include "vbUpdate.h"

#include "log/DiagnosticLog.h"
#include "security/Signature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressBar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace norvika::data {

namespace {

// The folder of one download: removed with everything in it unless the setup program started.
class PrivateFolder {
public:
    PrivateFolder()
        : m_path(TvbUpdate::CreatePrivateFolder())
    {
    }
    ~PrivateFolder()
    {
        if (!m_keep)
            QDir(m_path).removeRecursively();
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const QString& path() const { return m_path; }
    void keep() { m_keep = true; }

private:
    QString m_path;
    bool m_keep = false;
};

// The downloaded setup program, opened once for reading (never through a symbolic link). Its
// signature is checked over the open file, and it is started as that open file through
// /proc/self/fd, so the file checked is the file started.
class OpenSetup {
public:
    explicit OpenSetup(const QString& path)
        : m_path(path)
        , m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW))
    {
        if (m_fd >= 0)
            m_file.open(m_fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    }
    ~OpenSetup()
    {
        m_file.close();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenSetup(const OpenSetup&) = delete;
    OpenSetup& operator=(const OpenSetup&) = delete;

    security::SignatureCheck verify() const
    {
        if (m_fd < 0)
            return {false, QStringLiteral("Filen \"%1\" kunde inte öppnas.").arg(QDir::toNativeSeparators(m_path))};
        return security::verifyDetachedSignature(m_file, QDir::toNativeSeparators(m_path), TvbUpdate::SignatureFileOf(m_path),
                                                 UpdatePublicKey());
    }

    // The started program inherits the open file (and only for the start), so that a script's
    // interpreter can read it by the same name.
    bool start(const TSetupStarter& starter, const QString& folder)
    {
        if (m_fd < 0 || ::fchmod(m_fd, S_IRUSR | S_IXUSR) != 0 || ::fcntl(m_fd, F_SETFD, 0) != 0)
            return false;
        const bool started = starter(QStringLiteral("/proc/self/fd/%1").arg(m_fd), folder);
        ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
        return started;
    }

private:
    QString m_path;
    int m_fd;
    mutable QFile m_file;
};

bool askYes(const QString& text)
{
    return shared::MessageDlg(text, shared::mtConfirmation, shared::mbYesNo, 0) == shared::mrYes;
}

} // namespace

bool DownloadAndStartSetup(QWidget* owner, int version, const TSetupStarter& start)
{
    std::unique_ptr<PrivateFolder> folder;
    try {
        folder = std::make_unique<PrivateFolder>();
    } catch (const std::exception& e) {
        ShowErrorMsg(shared::MessageOf(e));
        return false;
    }
    const QString target = QDir(folder->path()).filePath(QStringLiteral("NorvikaSetup.exe"));
    {
        TWaitForm wait(owner);
        wait.SetMeddelande(QStringLiteral("Hämtar uppdatering"));
        wait.show();
        TvbUpdate download(owner);
        download.NyURL = QStringLiteral("/nyversion/NorvikaSetup%1.exe").arg(version);
        download.SparaFil = target;
        download.ProgressBar = wait.ProgressBar;
        try {
            HourGlass hourGlass;
            download.GetUpdate();
        } catch (const std::exception& e) {
            wait.hide();
            ShowErrorMsg(shared::MessageOf(e));
            return false;
        }
    }
    // A reply too small to be a setup program is dropped without a word (TvbUpdate).
    if (!QFile::exists(target))
        return false;

    OpenSetup setup(target);
    const security::SignatureCheck check = setup.verify();
    if (!check) {
        diag::warning(QStringLiteral("Installationsprogrammet %1 avvisades: %2").arg(target, check.reason));
        ShowErrorMsg(QStringLiteral("Det hämtade installationsprogrammet kunde inte verifieras och har tagits bort.\r\n\r\n(%1)")
                         .arg(check.reason));
        return false;
    }
    if (!askYes(QStringLiteral("Installera uppdateringen?")))
        return false;
    const TSetupStarter starter = start ? start : [](const QString& program, const QString& in) {
        return QProcess::startDetached(program, {}, in);
    };
    if (!setup.start(starter, folder->path())) {
        ShowErrorMsg(QStringLiteral("Installationsprogrammet kunde inte startas."));
        return false;
    }
    folder->keep();
    return true;
}

} // namespace norvika::data
