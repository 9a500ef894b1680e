/*
 * Downloads an archive and its signature over HTTP, checks the pair and unpacks the archive only
 * when the check passes. GetTools drives the work and calls GetHttpFile twice, both times into a
 * private working folder that is removed again on return or on a throw. ToolsHost, HttpTimeout and
 * PublicKey are read when the calls run, so a caller with its own values must set them first.
 */
#include "GetProgramF.h"

#include "MakerServices.h"
#include "ReadTimeout.h"
#include "vbFunc.h"
#include "vbUpdate.h"

#include "log/DiagnosticLog.h"
#include "net/HttpClient.h"
#include "net/NetError.h"
#include "security/Signature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSaveFile>
#include <QVBoxLayout>

namespace norvika::admin {

TGetProgramForm::TGetProgramForm(QWidget* owner)
    : QDialog(owner), ToolsHost(data::ToolsServiceUrl()), HttpTimeout(data::HttpTimeoutMs()), PublicKey(data::UpdatePublicKey())
{
    setObjectName(QStringLiteral("GetProgramForm"));
    setWindowTitle(QStringLiteral("Hämtar programvara"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProgressBar);
    resize(360, sizeHint().height());
}

QString TGetProgramForm::ArchiveName(const QString& serverVersion)
{
    // The tools fit a server of the same major.minor version; a platform prefix ("LI-V") is no
    // part of it.
    QString version = serverVersion.trimmed().section(QLatin1Char(' '), 0, 0);
    // Cutting after the last V and keeping two number parts turns "LI-V3.0.7 Firebird" into
    // "3.0.7", then "3.0", and so gives "Backup3_0.zip".
    const qsizetype v = version.lastIndexOf(QLatin1Char('V'), -1, Qt::CaseInsensitive);
    if (v >= 0)
        version = version.mid(v + 1);
    version = version.section(QLatin1Char('.'), 0, 1);
    return QStringLiteral("Backup%1.zip").arg(version.replace(QLatin1Char('.'), QLatin1Char('_')));
}

void TGetProgramForm::GetHttpFile(const QString& address, const QString& file)
{
    net::HttpClient client;
    // Stays 0 until a reply states its length; until then the bar does not move, and without a
    // length the size check below is skipped.
    qint64 announced = 0;
    ProgressBar->setValue(0);
    const auto progress = [this, &announced](qint64 done, qint64 total) {
        if (total > 0 && total != announced) {
            announced = total;
            ProgressBar->setRange(0, static_cast<int>(std::min<qint64>(total, std::numeric_limits<int>::max())));
        }
        if (announced > 0)
            ProgressBar->setValue(static_cast<int>(std::min(done, announced)));
        // The download blocks this function, so pending events are handled here to let the bar
        // repaint; other slots can therefore run in the middle of a transfer.
        QCoreApplication::processEvents();
    };
    QByteArray body;
    {
        data::ReadTimeout limit(client, HttpTimeout, progress);
        try {
            body = limit.run(address, [&] { return client.get(address); }).body;
        } catch (const net::NetError& e) {
            // A reply cut short of its announced length counts as a failed download.
            if (e.kind() == net::NetError::Kind::HttpStatus)
                throw;
            if (announced > 0 && e.kind() != net::NetError::Kind::TimedOut)
                throw shared::EmyException(QStringLiteral("Hämtningen misslyckades!"));
            // Time-outs, and failures before a length was announced, keep their own error. HTTP
            // status errors do too, since GetTools recognises a missing signature by its 404.
            throw;
        }
    }
    if (announced > 0 && body.size() != announced)
        throw shared::EmyException(QStringLiteral("Hämtningen misslyckades!"));
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed write
    // leaves no partial file under the target name.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.commit())
        throw shared::EmyException(QStringLiteral("Kunde inte spara %1: %2").arg(QDir::toNativeSeparators(file), out.errorString()));
}

void TGetProgramForm::GetTools(const QString& archiveName, const QString& folder)
{
    if (ToolsHost.trimmed().isEmpty())
        throw shared::EmyException(data::NotConfiguredMessage(QStringLiteral("Verktygstjänsten"), QStringLiteral("toolshost")));
    const QString address = ToolsHost + QStringLiteral("/utilities/") + archiveName;

    // Where no other local user can swap the archive between the check and the unpacking.
    const QString work = data::TvbUpdate::CreatePrivateFolder();
    // Its destructor removes the folder on each way out from here on, exceptions included.
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{work};
    // Only the last part of the name is used, which keeps the file inside the working folder.
    const QString archive = QDir(work).filePath(QFileInfo(archiveName).fileName());
    const QString signature = data::TvbUpdate::SignatureFileOf(archive);

    GetHttpFile(address, archive);
    try {
        GetHttpFile(data::TvbUpdate::SignatureFileOf(address), signature);
    } catch (const net::NetError& e) {
        // Only a 404 for the signature means unsigned; other failures say nothing about the
        // archive and are passed on.
        if (e.kind() == net::NetError::Kind::HttpStatus && e.httpStatus() == 404)
            throw shared::EmyException(QStringLiteral("Den hämtade programvaran är inte signerad och har inte packats upp."));
        throw;
    }
    const security::SignatureCheck check = security::verifyDetachedSignature(archive, signature, PublicKey);
    if (!check) {
        // The reason may hold paths of the temporary folder, which mean nothing to the user, so
        // the archive's own names replace them.
        QString reason = check.reason;
        reason.replace(archive, archiveName);
        reason.replace(signature, data::TvbUpdate::SignatureFileOf(archiveName));
        diag::warning(QStringLiteral("Programvara från %1 avvisad: %2").arg(address, reason));
        throw shared::EmyException(
            QStringLiteral("Den hämtade programvaran kunde inte verifieras och har inte packats upp.\r\n\r\n(%1)").arg(reason));
    }
    shared::UnzipFile(archive, folder);
}

} // namespace norvika::admin
