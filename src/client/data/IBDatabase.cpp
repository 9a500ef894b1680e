#include "IBDatabase.h"

#include "vbFunc.h"

#include "firebird/FbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QUuid>

namespace norvika::data {

fb::Target ParseDatabaseName(const QString& name)
{
    fb::Target target;
    const QString trimmed = name.trimmed();
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    const QString server = colon > 0 ? trimmed.left(colon) : QString();
    // A drive letter ("C:") or a part with a folder delimiter is a local path, not a server.
    static const QRegularExpression serverPart(QStringLiteral(R"(^([^/\\:]{2,}|[^/\\:]+/\d+)$)"));
    if (server.isEmpty() || !serverPart.match(server).hasMatch()) {
        target.path = trimmed;
        return target;
    }
    const qsizetype slash = server.indexOf(QLatin1Char('/'));
    target.host = slash < 0 ? server : server.left(slash);
    target.port = slash < 0 ? QString() : server.mid(slash + 1);
    target.path = trimmed.mid(colon + 1);
    return target;
}

TIBDatabase::TIBDatabase(std::function<void()> afterDisconnect)
    : AfterDisconnect(std::move(afterDisconnect))
{
}

TIBDatabase::TIBDatabase(const QString& name) : m_name(name) {}

TIBDatabase::~TIBDatabase()
{
    // The data module is going away: nothing left to tell.
    AfterDisconnect = nullptr;
    Close();
}

QString TIBDatabase::DatabaseName() const
{
    return Target.path.isEmpty() ? QString() : Target.connectionString();
}

void TIBDatabase::Open()
{
    if (Connected())
        return;
    if (BeforeConnect)
        BeforeConnect(*this);
    if (Target.path.trimmed().isEmpty())
        throw shared::EmyException(QStringLiteral("Ingen databas är angiven för den direkta anslutningen."));
    if (!m_connectionName.isEmpty())
        QSqlDatabase::removeDatabase(std::exchange(m_connectionName, QString()));
    const QString name = QStringLiteral("vbnData-%1-%2").arg(m_name.isEmpty() ? QStringLiteral("IBDatabase") : m_name,
                                                            QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_db = fb::openConnection(Target, Credentials, name);
    m_connectionName = name;
}

void TIBDatabase::Close()
{
    const bool wasOpen = Connected();
    m_inTransaction = false;
    if (m_db.isValid()) {
        if (wasOpen)
            m_db.rollback();
        m_db.close();
    }
    m_db = QSqlDatabase();
    if (!m_connectionName.isEmpty())
        QSqlDatabase::removeDatabase(std::exchange(m_connectionName, QString()));
    if (wasOpen && AfterDisconnect)
        AfterDisconnect();
}

void TIBDatabase::StartTransaction()
{
    if (m_inTransaction)
        return;
    Open();
    if (!m_db.transaction())
        throw fb::Error(QStringLiteral("Transaktionen mot %1 kunde inte startas: %2").arg(displayName(), m_db.lastError().text()));
    m_inTransaction = true;
}

void TIBDatabase::Commit()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (!m_db.commit())
        throw fb::Error(QStringLiteral("Ändringarna i %1 kunde inte sparas: %2").arg(displayName(), m_db.lastError().text()));
}

void TIBDatabase::Rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (!m_db.rollback())
        throw fb::Error(QStringLiteral("Ändringarna i %1 kunde inte ångras: %2").arg(displayName(), m_db.lastError().text()));
}

QString TIBDatabase::displayName() const
{
    return m_name.isEmpty() ? DatabaseName() : m_name;
}

QString TvbnDataMainForm::ProgramFile(const QString& name) const
{
    const QString root = RootPath.isEmpty() ? QCoreApplication::applicationDirPath() : RootPath;
    return QDir(root).filePath(name);
}

} // namespace norvika::data
