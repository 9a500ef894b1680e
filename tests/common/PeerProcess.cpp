/*
 * Runs a Python peer script as a child process and talks to it in JSON, one object per line, over
 * stdin and stdout. The script's first line must report its port; after that, each command writes
 * one line and waits for one line back. Failures do not throw: they give an empty object or false
 * and leave the reason in m_error.
 */
#include "PeerProcess.h"

#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>

namespace testenv {

namespace {
const QString python = QStringLiteral("/usr/bin/python3");
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString& scriptName, const QStringList& arguments, int startTimeoutMs)
{
    m_error.clear();
    if (!QFileInfo(python).isExecutable()) {
        m_error = python + QStringLiteral(" saknas; testet kräver Debians python3.");
        return false;
    }
    const QString script = sourcePath(QStringLiteral("tests/common/peers/") + scriptName);
    if (!QFileInfo::exists(script)) {
        m_error = QStringLiteral("Skriptet saknas: ") + script;
        return false;
    }
    m_process.setProgram(python);
    // The -u switch turns off Python's output buffering, without which the port line could stay in
    // the script's buffer until the wait times out.
    m_process.setArguments(QStringList{QStringLiteral("-u"), script} + arguments);
    // Keeps stderr out of the stream that is parsed as JSON, and available for the error text
    // below.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("%1 kunde inte startas: %2").arg(python, m_process.errorString());
        return false;
    }
    const QJsonObject hello = readLine(startTimeoutMs);
    const int port = hello.value(QStringLiteral("port")).toInt();
    // A missing or non-numeric port reads as 0, so silence, a broken line and a reported error all
    // end here. The script's own error text takes precedence over the one set by readLine().
    if (port <= 0 || port > 65535) {
        if (hello.contains(QStringLiteral("error")))
            m_error = hello.value(QStringLiteral("error")).toString();
        else if (m_error.isEmpty())
            m_error = QStringLiteral("%1 rapporterade ingen port.").arg(scriptName);
        const QString stderrText = QString::fromUtf8(m_process.readAllStandardError()).trimmed();
        // The end of the text is kept because a Python traceback names the exception last.
        if (!stderrText.isEmpty())
            m_error += QStringLiteral(" (") + stderrText.right(500) + QLatin1Char(')');
        stop();
        return false;
    }
    m_port = static_cast<quint16>(port);
    return true;
}

void PeerProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Asks in both forms, as JSON and as a bare word, and then closes stdin, so a script that
        // reads to end of input also finishes. Kill follows if it has not ended within three
        // seconds.
        m_process.write("{\"cmd\": \"quit\"}\nquit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    m_port = 0;
}

QJsonObject PeerProcess::readLine(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        // A process that has exited may still have unread output, so its end counts as a failure
        // only once the buffer is empty.
        if (m_process.state() != QProcess::Running && m_process.bytesAvailable() == 0) {
            m_error = QStringLiteral("Testservern avslutades oväntat.");
            return {};
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("Testservern svarade inte inom %1 ms.").arg(timeoutMs);
            return {};
        }
        // Waits in slices of at most 200 ms, so the process state and the deadline are looked at
        // again between them.
        m_process.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 200)));
        if (m_process.state() != QProcess::Running && !m_process.canReadLine() && m_process.bytesAvailable() == 0) {
            m_error = QStringLiteral("Testservern avslutades oväntat.");
            return {};
        }
    }
    const QByteArray line = m_process.readLine();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (!document.isObject()) {
        m_error = QStringLiteral("Oläsligt svar från testservern: ") + QString::fromUtf8(line.left(200));
        return {};
    }
    return document.object();
}

QJsonObject PeerProcess::command(const QJsonObject& request, int timeoutMs)
{
    if (m_process.state() != QProcess::Running) {
        m_error = QStringLiteral("Testservern körs inte.");
        return {};
    }
    // Compact JSON has no line breaks, and those inside strings are escaped, so the added newline
    // marks the end of the request.
    m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(timeoutMs);
    return readLine(timeoutMs);
}

} // namespace testenv
