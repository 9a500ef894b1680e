/*
 * Asks the update service for its newest build, compares it with the installed one, and downloads
 * and checks the setup package. CheckForUpdate comes first: it reads the installed build, queries
 * the service and leaves the package address in NyURL, which GetUpdate then fetches, unless the
 * caller has set NyURL itself. GetUpdate keeps package and signature in temporary files until the
 * signature has been verified, and only then moves them to their final names. Version queries turn
 * network errors into a stored text, while download errors are thrown to the caller.
 */
#include "vbUpdate.h"

#include "MakerServices.h"
#include "ReadTimeout.h"
#include "log/DiagnosticLog.h"
#include "net/HttpClient.h"
#include "net/UrlBuilder.h"
#include "vbFunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace norvika::data {

namespace {

const QString kServiceName = QStringLiteral("Uppdateringstjänsten");
const QString kHostKey = QStringLiteral("updatehost");

// Writes bytes to a new temporary file in folder; the file goes away with the object unless
// renamed into place.
std::unique_ptr<QTemporaryFile> writeTemporary(const QString& folder, const QByteArray& bytes)
{
    // The temporary file is made in the target's own folder, so the later rename stays within one
    // file system.
    auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("nyversion-XXXXXX.part")));
    if (!file->open() || file->write(bytes) != bytes.size() || !file->flush())
        throw shared::EmyException(QStringLiteral("Kunde inte spara uppdateringen i mappen %1: %2")
                                       .arg(QDir::toNativeSeparators(folder), file->errorString()));
    // Closing keeps the file on disk under its name, which the signature check needs in order to
    // open it; the flush above makes a full disk show up here and not later.
    file->close();
    return file;
}

// Moves a checked temporary file into place, replacing what is there.
void putInPlace(QTemporaryFile& file, const QString& target)
{
    // The rename does not replace an existing file, so the old one has to go first.
    QFile::remove(target);
    if (!file.rename(target))
        throw shared::EmyException(QStringLiteral("Kunde inte spara uppdateringen som %1: %2")
                                       .arg(QDir::toNativeSeparators(target), file.errorString()));
    // Only after the rename: with auto-removal still on, the destructor would delete the file that
    // was just put in place.
    file.setAutoRemove(false);
}

} // namespace

TvbUpdate::TvbUpdate(QObject* owner)
    : QObject(owner),
      UpdateHost(UpdateServiceUrl()),
      HttpTimeout(HttpTimeoutMs()),
      PublicKey(UpdatePublicKey())
{
}

TvbUpdate::~TvbUpdate() = default;

QString TvbUpdate::FileVersion()
{
    QString text;
    shared::GetFileVersionEx(FileName, m_installedBuild, text);
    return text;
}

QString TvbUpdate::resolve(const QString& urlOrPath) const
{
    // A full address is used as it stands, even with no update host set. Anything else needs the
    // host, and an empty result tells the caller that it is missing.
    if (urlOrPath.contains(QLatin1String("://")))
        return urlOrPath;
    if (UpdateHost.trimmed().isEmpty())
        return {};
    const QString base = ServiceBaseUrl(UpdateHost, QStringLiteral("http"));
    return urlOrPath.startsWith(QLatin1Char('/')) ? base + urlOrPath : base + QLatin1Char('/') + urlOrPath;
}

TvbUpdate::VersionReply TvbUpdate::queryVersion()
{
    // The reply starts out as build -1 with no error text. Each failure fills in the text and
    // leaves -1, so a build of 0 or more means that the service answered.
    VersionReply result;
    if (UpdateHost.trimmed().isEmpty()) {
        result.error = NotConfiguredMessage(kServiceName, kHostKey);
        return result;
    }
    net::UrlBuilder url(resolve(QStringLiteral("/tp/version.php")));
    url.addQuery(QStringLiteral("pn"), ProjektNamn);
    diag::value(QStringLiteral("VersionURL"), url.toString());
    try {
        net::HttpClient client;
        ReadTimeout limit(client, HttpTimeout);
        const net::HttpReply reply = limit.run(url.toString(), [&] { return client.get(url); });
        bool ok = false;
        // The whole reply must be one number: " 512\r\n" gives 512, while an HTML page or "-3"
        // gives the error text.
        const int build = QString::fromLatin1(reply.body).trimmed().toInt(&ok);
        if (!ok || build < 0)
            result.error = QStringLiteral("%1 gav inget versionsnummer som svar.").arg(kServiceName);
        else
            result.build = build;
    } catch (const net::NetError& e) {
        result.error = e.message();
    }
    if (!result.error.isEmpty())
        diag::warning(result.error);
    return result;
}

int TvbUpdate::GetVersionNo()
{
    return queryVersion().build;
}

bool TvbUpdate::CheckForUpdate(const QString& AFileName)
{
    FileName = AFileName;
    // Checked before any request, since without the placeholder each build would lead to the same
    // file name.
    if (!UpdateFile.contains(QLatin1String("%d")))
        throw shared::Exception(QStringLiteral("Filnamnet måste innehålla %d som ersätts med version"));
    // Called for its side effect: it sets m_installedBuild, which the comparison below needs. The
    // returned text is not used.
    FileVersion();

    const VersionReply reply = queryVersion();
    m_lastError = reply.error;
    m_newVersion = reply.build;
    const bool answered = reply.build >= 0;
    // With UpdateFile "setup%d.vbu" and build 512, NyURL becomes the host's
    // /nyversion/setup512.vbu. When the service gave no answer, NyURL keeps the value it had.
    if (answered) {
        QString file = UpdateFile;
        file.replace(QLatin1String("%d"), QString::number(reply.build));
        NyURL = resolve(QStringLiteral("/nyversion/") + file);
    }
    // A failed query gives -1, which is not above an installed build of 0 or more, so no new
    // version is announced.
    m_finnsNyVersion = m_newVersion > m_installedBuild;
    return answered;
}

void TvbUpdate::showProgress(qint64 done, qint64 total)
{
    if (!ProgressBar)
        return;
    if (total <= 0) {
        // No announced size: the bar only shows that something is happening.
        if (ProgressBar->maximum() != 0)
            ProgressBar->setRange(0, 0);
        QCoreApplication::processEvents();
        return;
    }
    // Cut down to whole percent, so the bar is redrawn only when the number rises: 1500 of 4000
    // bytes is 37.5 and counts as 37, and more data within 37 percent changes nothing.
    const double percent = static_cast<double>(static_cast<int>(100.0 * done / total));
    if (percent > m_lastPercent) {
        if (ProgressBar->maximum() != 100)
            ProgressBar->setRange(0, 100);
        ProgressBar->setValue(static_cast<int>(percent));
        QCoreApplication::processEvents();
        m_lastPercent = percent;
    }
}

void TvbUpdate::GetUpdate()
{
    diag::enterMethod(QStringLiteral("TvbUpdate.GetUpdate"));
    if (NyURL.trimmed().isEmpty())
        throw shared::Exception(QStringLiteral("Måste köra \"CheckForUpdate\" först!"));
    const QString url = resolve(NyURL.trimmed());
    if (url.isEmpty())
        throw shared::EmyException(NotConfiguredMessage(kServiceName, kHostKey));

    if (ProgressBar) {
        ProgressBar->setRange(0, 100);
        ProgressBar->setValue(0);
        ProgressBar->show();
    }
    // Must be reset for each download; a value of 100 from an earlier one would keep the bar
    // still.
    m_lastPercent = 0;

    net::HttpClient client;
    QByteArray package;
    {
        // The block ends this limit, and its progress callback with it, before the signature is
        // fetched, so that the small second download does not move the bar.
        ReadTimeout limit(client, HttpTimeout, [this](qint64 done, qint64 total) { showProgress(done, total); });
        package = limit.run(url, [&] { return client.get(url); }).body;
    }
    if (package.size() <= 1000)
        return;

    QByteArray signature;
    try {
        ReadTimeout limit(client, HttpTimeout);
        signature = limit.run(url, [&] { return client.get(SignatureFileOf(url)); }).body;
    } catch (const net::NetError& e) {
        // Only a 404 means that the package has no signature. Other transfer errors say nothing
        // about that and go on to the caller unchanged.
        if (e.kind() == net::NetError::Kind::HttpStatus && e.httpStatus() == 404)
            throw shared::EmyException(
                QStringLiteral("Uppdateringen är inte signerad och har inte sparats."));
        throw;
    }

    QString target = SparaFil.trimmed();
    if (target.isEmpty())
        target = QFileInfo(FileName).absoluteDir().filePath(QStringLiteral("nyversion.vbu"));
    const QString folder = QFileInfo(target).absolutePath();

    // If anything below throws, both temporary files are removed by their destructors and the
    // files already at the target are left alone.
    auto packageFile = writeTemporary(folder, package);
    auto signatureFile = writeTemporary(folder, signature);
    const security::SignatureCheck check =
        security::verifyDetachedSignature(packageFile->fileName(), signatureFile->fileName(), PublicKey);
    if (!check) {
        // The reason names the temporary file; the user knows the download by its own name.
        QString reason = check.reason;
        reason.replace(packageFile->fileName(), QFileInfo(url).fileName());
        reason.replace(signatureFile->fileName(), QFileInfo(SignatureFileOf(url)).fileName());
        diag::warning(QStringLiteral("Uppdatering från %1 avvisad: %2").arg(url, reason));
        throw shared::EmyException(
            QStringLiteral("Den hämtade uppdateringen kunde inte verifieras och har inte sparats.\r\n\r\n(%1)").arg(reason));
    }
    // The signature goes first, so the new package does not appear under its final name before its
    // signature is there.
    putInPlace(*signatureFile, SignatureFileOf(target));
    putInPlace(*packageFile, target);
}

QString TvbUpdate::CreatePrivateFolder()
{
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("norvika-uppdatering-XXXXXX")));
    if (!folder.isValid())
        throw shared::EmyException(QStringLiteral("Kunde inte skapa en mapp för uppdateringen: %1").arg(folder.errorString()));
    // mkdtemp makes it 0700; set it again so that a umask or a changed default cannot open it.
    if (!QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw shared::EmyException(QStringLiteral("Kunde inte skydda mappen %1 för uppdateringen.").arg(folder.path()));
    // Only now does the folder outlive this method, so a failure above removes it again. From here
    // on the caller has to delete it.
    folder.setAutoRemove(false);
    return folder.path();
}

QString TvbUpdate::SignatureFileOf(const QString& packagePath)
{
    return packagePath + QStringLiteral(".sig");
}

security::SignatureCheck TvbUpdate::VerifyPackage(const QString& packagePath, const QByteArray& publicKey)
{
    return security::verifyDetachedSignature(packagePath, SignatureFileOf(packagePath), publicKey);
}

security::SignatureCheck TvbUpdate::VerifyPackage(const QString& packagePath)
{
    return VerifyPackage(packagePath, UpdatePublicKey());
}

} // namespace norvika::data
