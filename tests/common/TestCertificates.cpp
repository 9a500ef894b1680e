/*
 * Builds a small set of certificates by calling the openssl program step by step in one folder.
 * Two self-signed CAs come first, then three server certificates signed by one or the other, so
 * that each differs from a good one in just its names or its issuer. The steps hand over to each
 * other through files named after the certificate, and the first failing step ends the chain.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace testenv {

namespace {

// The program runs in workDir, so the bare file names in the arguments land there. The conditions
// are tested in order: the exit code counts only once the process has ended normally. On failure,
// error gets the command and the last 400 characters of stderr.
bool run(const QString& program, const QStringList& arguments, const QString& workDir, QString& error)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        error = QStringLiteral("%1 %2 misslyckades: %3").arg(program, arguments.join(QLatin1Char(' ')),
                                                                QString::fromUtf8(process.readAllStandardError()).right(400));
        return false;
    }
    return true;
}

} // namespace

bool makeTestCertificates(const QString& work, QString& error)
{
    // -nodes leaves the private keys unencrypted, so openssl does not stop to ask for a
    // passphrase.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // req -x509 makes the key and the self-signed certificate in one go. Without CA:TRUE and
    // keyCertSign, verifiers would not accept it as an issuer.
    auto makeCa = [&](const QString& name, const QString& subject) {
        return run(QStringLiteral("openssl"),
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                       + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                     name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("3"),
                                     QStringLiteral("-subj"), subject, QStringLiteral("-addext"),
                                     QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                     QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   work, error);
    };
    // Needs the files of ca to exist already. The extensions go through a file of their own
    // because x509 -req does not by default copy those of a request. Clients match the host
    // against subjectAltName, which is why altNames varies while the subject stays the same.
    auto makeLeaf = [&](const QString& name, const QString& ca, const QString& altNames) {
        QFile ext(QDir(work).filePath(name + QStringLiteral(".ext")));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\nsubjectAltName=" + altNames.toLatin1() + "\n");
        // Writes out the buffered text before openssl reads the file.
        ext.close();
        return run(QStringLiteral("openssl"),
                   QStringList{QStringLiteral("req")} + ecKey
                       + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                     name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=Testserver")},
                   work, error)
               && run(QStringLiteral("openssl"),
                      {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
                       QStringLiteral("-CA"), ca + QStringLiteral(".pem"), QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
                       QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-extfile"),
                       name + QStringLiteral(".ext"), QStringLiteral("-out"), name + QStringLiteral(".pem")},
                      work, error);
    };
    // The order matters: both CAs must be there before a leaf is signed. wrongname fails on the
    // host name alone, rogue on the issuer alone.
    return makeCa(QStringLiteral("ca"), QStringLiteral("/CN=Norvika test-CA"))
           && makeCa(QStringLiteral("rogueca"), QStringLiteral("/CN=Okänd CA"))
           && makeLeaf(QStringLiteral("server"), QStringLiteral("ca"), QStringLiteral("DNS:localhost,IP:127.0.0.1"))
           && makeLeaf(QStringLiteral("wrongname"), QStringLiteral("ca"), QStringLiteral("DNS:other.example"))
           && makeLeaf(QStringLiteral("rogue"), QStringLiteral("rogueca"), QStringLiteral("DNS:localhost,IP:127.0.0.1"));
}

} // namespace testenv
