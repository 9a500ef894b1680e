/*
 * Empties an FTP account into a local folder, with a limit on how long the server may be silent.
 * GetFiler reads the account and the folder from the settings, checks the folder, then connects,
 * lists, and for each accepted name downloads, notes the local name and removes the server's copy,
 * in that order. The server calls up to the disconnect go through Silence, whose hooks on the
 * client turn a stalled call into a time-out error. Names left behind are gathered and raised as
 * one message after the disconnect. The form feeds its widgets through the View callbacks and runs
 * the fetch on its own thread of control.
 */
#include "CaptureServicesF.h"

#include "FtpKonto.h"

#include "Funkp.h"
#include "Twofish.h"
#include "vbFunc.h"

#include "net/FtpClient.h"
#include "net/NetError.h"

#include "core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSet>
#include <QStatusBar>
#include <QVBoxLayout>

namespace norvika::import {

namespace {

// A limit on the server's silence: every call may wait at most the time-out for the next piece
// of its reply; a slow but steady transfer runs as long as it needs.
class Silence {
public:
    // The hooks keep this object's address, so it must stay alive and in place while the client
    // makes calls.
    Silence(net::FtpClient& ftp, int timeoutMs, const QString& host)
        : m_timeoutMs(timeoutMs), m_host(host)
    {
        net::TransferHooks hooks;
        hooks.progress = [this](qint64 done, qint64) {
            // Only a changed byte count restarts the clock: a report that repeats the same count
            // is still silence. The count starts at -1, so a first report of 0 is a change.
            if (done != m_done) {
                m_done = done;
                m_since.restart();
            }
        };
        hooks.cancelRequested = [this] {
            // A time-out of 0 or less switches the limit off. Once set, the flag stays set until
            // the next run, so later polls of the same call get the same answer.
            if (m_timeoutMs > 0 && m_since.isValid() && m_since.elapsed() > m_timeoutMs)
                m_expired = true;
            return m_expired;
        };
        ftp.setHooks(hooks);
    }

    // Runs one call to the server with a fresh clock and passes its result through, whether a
    // value or nothing.
    template <typename Call>
    decltype(auto) run(Call&& call)
    {
        m_done = -1;
        m_expired = false;
        m_since.restart();
        try {
            return std::forward<Call>(call)();
        } catch (const net::NetError& e) {
            // A cancel caused by the hook above comes back as some other kind of error; it is
            // rewritten here so that callers see a time-out. The seconds are rounded up: 1500 ms
            // is reported as 2.
            if (m_expired || e.kind() == net::NetError::Kind::TimedOut)
                throw net::NetError(net::NetError::Kind::TimedOut,
                                    QStringLiteral("FTP-servern %1 svarade inte inom %2 sekunder.")
                                        .arg(m_host)
                                        .arg((m_timeoutMs + 999) / 1000));
            throw;
        }
    }

private:
    int m_timeoutMs;
    QString m_host;
    qint64 m_done = -1;
    bool m_expired = false;
    QElapsedTimer m_since;
};

// False for control characters (below 0x20, and 0x7F to 0x9F) and for the replacement character,
// which marks bytes that could not be decoded: such a name would not lead back to the server's
// file.
bool isPrintable(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0) || c == QChar::ReplacementCharacter)
            return false;
    return true;
}

} // namespace

QString DecodeFtpPassword(const QString& stored)
{
    return data::ReadFtpPassword(stored);
}

TCaptureServices::TCaptureServices(data::TvbnData& data)
    : MaxFileBytes(platform::maxFileBytes())
    , m_data(data)
{
    // A session time-out of 0 or less keeps the 5000 ms default.
    if (data.UserInformation.httpTimeOut > 0)
        TimeoutMs = data.UserInformation.httpTimeOut;
}

void TCaptureServices::SplitFtpHost(const QString& setting, QString& host, int& port)
{
    data::SplitFtpHost(setting, host, port);
}

void TCaptureServices::GetFiler()
{
    const QString grupp = QStringLiteral("config");
    net::FtpAccount account;
    SplitFtpHost(m_data.GetUserDefault(QString(), grupp, QStringLiteral("ftphost"), QString()), account.host, account.port);
    account.username = m_data.GetUserDefault(QString(), grupp, QStringLiteral("ftpusername"), QString());
    account.password = DecodeFtpPassword(m_data.GetUserDefault(QString(), grupp, QStringLiteral("ftppassword"), QString()));

    // Without the folder the fetched files could not be imported: nothing is fetched at all.
    const QString setting = m_data.GetUserDefaultText(m_data.UserInformation.UserId, grupp, QStringLiteral("tolkpath"), QString());
    // A lone backslash counts as no folder at all.
    const QString folder = setting.trimmed() == QLatin1String("\\") ? QString() : setting.trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw shared::EmyException(QStringLiteral("Sökvägen %1 till tolkade fakturor är felaktig!").arg(folder));
    const QDir dir(folder);

    net::FtpClient ftp(account);
    ftp.setConnectTimeout(TimeoutMs);
    ftp.setStatusHandler([this](const QString& text) {
        if (View.Status)
            View.Status(text);
    });
    ftp.setMaxDownloadBytes(MaxFileBytes);
    Silence limit(ftp, TimeoutMs, account.host);
    QStringList refused;
    QStringList tooLarge;
    QStringList sameName;
    QSet<QString> saved;   // the local names written by this fetch
    try {
        limit.run([&] { ftp.connect(); });
        const QStringList names = limit.run([&] { return ftp.listNames(); });
        if (!names.isEmpty() && View.SetMax)
            View.SetMax(static_cast<int>(names.size()));
        for (const QString& name : names) {
            if (View.Step)
                View.Step();
            // Only a plain file name of the account's folder is fetched, under that name alone:
            // nothing the server lists can reach outside the folder of interpreted invoices.
            const QString base = QFileInfo(name).fileName();
            // The comparison with base refuses names with a slash; backslash and colon are tested
            // separately, since they are separators only on some platforms.
            if (name.isEmpty() || base != name || name == QLatin1String(".") || name == QLatin1String("..")
                || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')) || !isPrintable(name)
                || name.size() > 255) {
                refused << name.left(80);
                continue;
            }
            // Two names that differ only in letter case would share one local name: the second
            // stays on the server (for the next fetch) rather than replace the first's copy.
            const QString upper = name.toUpper();
            // With "a.xml" fetched as "A.XML", a later "A.xml" ends here. A name enters the set
            // only after a finished download, so a file that was too large does not block its
            // namesake.
            if (saved.contains(upper)) {
                sameName << name;
                continue;
            }
            const QString local = dir.filePath(upper);
            try {
                limit.run([&] { return ftp.download(name, local); });
            } catch (const net::NetError& e) {
                // One file over the size limit must not stop this and every later fetch.
                if (e.kind() == net::NetError::Kind::TooLarge) {
                    tooLarge << name;
                    continue;
                }
                // Files only: a folder of the account is passed by.
                if (e.kind() != net::NetError::Kind::TimedOut && e.kind() != net::NetError::Kind::Cancelled
                    && limit.run([&] { return ftp.isFolder(name); }))
                    continue;
                // Time-outs and cancels come straight here without another question to the server;
                // other errors do so when the name is not a folder.
                throw;
            }
            saved.insert(upper);
            // The server's copy is removed only when the local one can be seen on disk.
            if (QFileInfo::exists(local))
                limit.run([&] { ftp.remove(name); });
        }
    } catch (...) {
        ftp.disconnect();
        throw;
    }
    ftp.disconnect();
    QStringList report;
    if (!refused.isEmpty())
        report << QStringLiteral("Följande filer på FTP-servern har ogiltiga namn och hämtades inte:\r\n")
                + refused.join(QStringLiteral("\r\n"));
    // The limit is rounded up to whole megabytes: 1.5 MB is shown as 2.
    if (!tooLarge.isEmpty())
        report << QStringLiteral("Följande filer på FTP-servern är större än %1 MB och hämtades inte; de ligger kvar på "
                                 "servern. Gränsen sätts med maxfilemb i norvika.ini.\r\n")
                      .arg((MaxFileBytes + 1024 * 1024 - 1) / (1024 * 1024))
                + tooLarge.join(QStringLiteral("\r\n"));
    if (!sameName.isEmpty())
        report << QStringLiteral("Följande filer på FTP-servern har samma namn som en annan hämtad fil, bortsett från stora "
                                 "och små bokstäver, och ligger kvar på servern till nästa hämtning:\r\n")
                + sameName.join(QStringLiteral("\r\n"));
    // This exception does not mean that the fetch failed: the accepted files are already in the
    // folder, and a caller may go on to import them.
    if (!report.isEmpty())
        throw shared::EmyException(report.join(QStringLiteral("\r\n\r\n")));
}

TCaptureServicesForm::TCaptureServicesForm(data::TvbnData& data, QWidget* owner)
    : QDialog(owner), Fetch(data)
{
    setObjectName(QStringLiteral("CaptureServicesForm"));
    setWindowTitle(QStringLiteral("Capture Services"));
    auto* layout = new QVBoxLayout(this);
    lMeddelande = new QLabel(QStringLiteral("Hämtar tolkade filer från Capture Services"), this);
    lMeddelande->setObjectName(QStringLiteral("lMeddelande"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(lMeddelande);
    layout->addWidget(ProgressBar);
    layout->addWidget(StatusBar);
    resize(420, 120);
    Fetch.View.SetMax = [this](int max) {
        // The maximum is kept at 1 or more, because a Qt progress bar with the range 0 to 0 shows
        // a busy animation instead of a position.
        ProgressBar->setMaximum(std::max(max, 1));
        ProgressBar->setValue(0);
    };
    Fetch.View.Step = [this] {
        ProgressBar->setValue(std::min(ProgressBar->value() + 1, ProgressBar->maximum()));
        // The fetch blocks the event loop, so the window repaints only when events are handled
        // here.
        QCoreApplication::processEvents();
    };
    Fetch.View.Status = [this](const QString& text) { ftpStatus(text); };
}

void TCaptureServicesForm::ftpStatus(const QString& text)
{
    StatusBar->showMessage(text);
    QCoreApplication::processEvents();
}

} // namespace norvika::import
