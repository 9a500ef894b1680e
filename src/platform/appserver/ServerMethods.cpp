/*
 * Carries out a client's calls on one session: it checks the arguments, then either hands the work
 * to the Session behind m_session or runs its own queries on that session's connections. The calls
 * that administer logins keep one order: text lengths, then the password, then the login name, and
 * only then the change or the listing. Where logins are read or written the path splits, the
 * embedded engine using the server's login table and a Firebird server its own logins over
 * short-lived connections. Failures leave as ServerError with a Swedish text, while CheckUser
 * returns its verdict as a string. The PDF renderer is the one piece of state shared between
 * sessions, and it has to be set before GetMiniatures can show PDF pages.
 */
#include "ServerMethods.h"

#include "LoginStore.h"
#include "ServerError.h"
#include "Session.h"
#include "core/Paths.h"
#include "firebird/FbDatabase.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QSysInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>
#include <QXmlStreamWriter>

namespace server {

namespace {

// Counts UTF-16 units, so a character outside the basic plane counts as two. A text of exactly
// kMaxText units passes.
void checkLength(const QString& text)
{
    if (text.size() > ServerError::kMaxText)
        throw ServerError(QStringLiteral("Texten är för lång (högst %1 tecken).").arg(ServerError::kMaxText));
}

QString errorText(const QSqlError& error)
{
    // The database's own text is preferred because text() joins it with the driver's. It is blank
    // when the failure arose in the driver alone, and then text() is all there is.
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Reads the first column of the first row, so it suits statements that give one value. A statement
// that yields no row throws just like one that fails, and a NULL comes back as an empty string.
QString single(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql) || !query.next())
        throw ServerError(errorText(query.lastError()));
    return query.value(0).toString().trimmed();
}

// A value for the report: the reader turns an element without text into no row at all.
QString shown(const QString& value)
{
    // Only the test trims; a value with text in it keeps its surrounding blanks.
    return value.trimmed().isEmpty() ? QStringLiteral("-") : value;
}

// Returns a reference so that the setter can assign through it and GetMiniatures can call it. The
// static is built on first use, which avoids depending on the initialisation order of other
// globals. The assignment takes no lock, so it belongs to program start, before sessions ask for
// miniatures.
TServerMethodsNorvika::PdfMiniatureRenderer& pdfMiniatureRenderer()
{
    static TServerMethodsNorvika::PdfMiniatureRenderer renderer;
    return renderer;
}

// A stored picture of 100 bytes or less counts as missing.
constexpr int kMinPictureBytes = 100;

// Returns an empty array when the bytes are no readable picture, which the caller passes on as a
// row without a thumbnail.
QByteArray jpegMiniature(const QByteArray& picture, int height)
{
    QImage image;
    if (!image.loadFromData(picture) || image.isNull())
        return {};
    // The width follows from the height: 1000 x 2000 pixels at height 200 becomes 100 x 200. A
    // picture lower than the wanted height is enlarged in the same way.
    const QImage scaled = image.scaledToHeight(height, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG holds no transparency, so the picture is brought to a format without an alpha channel
    // first. 85 is the JPEG quality on Qt's scale of 0 to 100.
    scaled.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85);
    return bytes;
}

} // namespace

void TServerMethodsNorvika::setPdfMiniatureRenderer(PdfMiniatureRenderer renderer)
{
    // Replaces the renderer for the whole process. With an empty function, PDF pictures still give
    // a row each, but without a thumbnail.
    pdfMiniatureRenderer() = std::move(renderer);
}

db::DataPacket TServerMethodsNorvika::GetMiniatures(int SystemNr)
{
    db::Provider* temp = m_session.provider(QStringLiteral("dspTemp"));
    if (!temp)
        throw ServerError(QStringLiteral("Leverantören dspTemp saknas."));
    // A picture belongs to the invoice whose system number its ID holds as text.
    const db::DataPacket pictures = temp->getRecords(
        {{QStringLiteral("SystemNr"), SystemNr}},
        QStringLiteral("SELECT b.systemnr, b.sida, b.sidor, b.miniature, b.jpeg, b.pdf FROM bilder b"
                       " WHERE TRIM(b.id) = TRIM(CAST(CAST(:SystemNr AS INTEGER) AS VARCHAR(16)))"
                       " ORDER BY b.sida, b.systemnr"));
    // Finds a column's position by name, ignoring case, so the rows below can be read by index
    // whatever case the driver reports. A missing column throws here, before a row has been read.
    auto column = [&](const char* name) {
        for (int i = 0; i < pictures.fields.size(); ++i)
            if (pictures.fields.at(i).name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return i;
        throw ServerError(QStringLiteral("Fältet %1 saknas i bilder.").arg(QLatin1String(name)));
    };
    const int cSystemNr = column("SYSTEMNR"), cSida = column("SIDA"), cSidor = column("SIDOR"),
              cMiniature = column("MINIATURE"), cJpeg = column("JPEG"), cPdf = column("PDF");

    db::DataPacket result;
    auto field = [](const char* name, db::FieldType type) {
        db::FieldDef def;
        def.name = QString::fromLatin1(name);
        def.type = type;
        def.readOnly = true;
        return def;
    };
    // The rows appended below are plain value lists matched to these fields by position. A change
    // in the order here must be made in all three append calls as well.
    result.fields = {field("SIDA", db::FieldType::Integer), field("MINIATURE", db::FieldType::Blob),
                     field("SYSTEMNR", db::FieldType::Integer), field("PDFSIDA", db::FieldType::Integer),
                     field("PDFSIDOR", db::FieldType::Integer)};
    for (const QVariantList& row : pictures.rows) {
        const QVariant sida = row.at(cSida);
        const QVariant systemNr = row.at(cSystemNr);
        const QByteArray pdf = row.at(cPdf).toByteArray();
        // Both conditions must hold for the PDF path. A row with sidor 3 but a PDF of exactly 100
        // bytes falls through to the image path below.
        if (row.at(cSidor).toInt() > 0 && pdf.size() > kMinPictureBytes) {
            QList<QByteArray> pages;
            if (pdfMiniatureRenderer()) {
                // The renderer throws on a damaged document. Catching it here costs that picture
                // its thumbnail but lets the invoice's other pictures through.
                try {
                    pages = pdfMiniatureRenderer()(pdf, kMiniatureHeight);
                } catch (...) {
                    pages.clear();
                }
            }
            if (pages.isEmpty()) {
                // The row is kept, as page 1 of 1 with an empty thumbnail, so that the picture is
                // still reported.
                result.rows.append({sida, QByteArray(), systemNr, 1, 1});
                continue;
            }
            // The count comes from what was rendered, not from the sidor column: with sidor 3 and
            // two rendered pages the rows read 1 of 2 and 2 of 2.
            const int count = static_cast<int>(pages.size());
            for (int page = 1; page <= count; ++page)
                result.rows.append({sida, pages.at(page - 1), systemNr, page, count});
            continue;
        }
        QByteArray miniature = row.at(cMiniature).toByteArray();
        // A stored miniature of 101 bytes is used as it is; one of 100 bytes or fewer, NULL
        // included, is made anew from the jpeg column. The new one goes only into the result and
        // is not written back to bilder.
        if (miniature.size() <= kMinPictureBytes)
            miniature = jpegMiniature(row.at(cJpeg).toByteArray(), kMiniatureHeight);
        // Page 0 of 0 tells an image row from a PDF row, whose pages start at 1.
        result.rows.append({sida, miniature, systemNr, 0, 0});
    }
    return result;
}

// The session is held by reference and not owned, so it must outlive this object.
TServerMethodsNorvika::TServerMethodsNorvika(Session& session)
    : m_session(session)
{
}

QString TServerMethodsNorvika::serverVersion()
{
    // QStringLiteral needs a literal, so NORVIKA_VERSION must be defined as a quoted string.
    // Version 1.2 with build 34 would read "1.2 (34)".
    return QStringLiteral("%1 (%2)").arg(QStringLiteral(NORVIKA_VERSION)).arg(NORVIKA_BUILD);
}

QString TServerMethodsNorvika::Login(const QString& UserName, const QString& Password, const QString& CompanyGuid,
                                     const QString& ComputerName, int& ErpSystem, const QString& Client)
{
    // No length checks are needed here, as Session::login makes them on each text itself.
    return m_session.login(UserName, Password, CompanyGuid, ComputerName, ErpSystem, Client);
}

void TServerMethodsNorvika::LogOut(const QString& AGuidStr)
{
    checkLength(AGuidStr);
    // The id is only checked for length: Session::logout ignores it and ends the login of the
    // session this object is bound to.
    m_session.logout(AGuidStr);
}

QString TServerMethodsNorvika::GetProperty(const QString& AName)
{
    checkLength(AName);
    const QString name = AName.trimmed();
    // Names match without regard to case and, after the trim above, to outer blanks, so "
    // companyname " finds CompanyName.
    auto is = [&](const char* property) { return name.compare(QLatin1String(property), Qt::CaseInsensitive) == 0; };
    if (is("NASServerVersion"))
        return serverVersion();
    // Before a company is chosen the answer is an empty string, not an error.
    if (is("CompanyName"))
        return m_session.company() ? m_session.company()->name : QString();
    // Counts the companies this login may open: for SYSDBA the whole companies table, for others
    // those where they hold active rights.
    if (is("NoCompanies"))
        return QString::number(m_session.availableCompanies().size());
    if (is("FirebirdVersion"))
        return firebirdVersion();
    if (is("MaxUpdate"))
        return maxUpdate();
    if (is("Diagnostic"))
        return diagnostic();
    throw ServerError(QStringLiteral("Okänd serveregenskap: %1").arg(name));
}

QString TServerMethodsNorvika::firebirdVersion()
{
    // The engine is asked first. When that query fails, the answer falls back to
    // fb::engineVersion(), so neither GetProperty nor the diagnostic report fails over a version
    // number.
    try {
        return single(m_session.privilegedConnection(),
                      QStringLiteral("SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM rdb$database"));
    } catch (const ServerError&) {
        return fb::engineVersion();
    }
}

// The schema version (fast.DBVERSION) of the open company database, else of the system database.
QString TServerMethodsNorvika::maxUpdate()
{
    QSqlDatabase db = m_session.company() ? m_session.companyConnection() : m_session.systemConnection();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT MAX(dbversion) FROM fast")))
        throw ServerError(QStringLiteral("Databasens version kunde inte läsas: %1").arg(errorText(query.lastError())));
    // MAX over an empty table still gives one row, holding NULL, and toInt turns that into 0, the
    // same answer as for no row.
    return QString::number(query.next() ? query.value(0).toInt() : 0);
}

// Builds the report as nested elements in one pass. The reads most likely to fail are caught where
// they stand and written as a Fel element, so a database in trouble still yields a report about
// the rest. Each start element needs its matching end in the right place, since the nesting
// carries the meaning.
QString TServerMethodsNorvika::diagnostic()
{
    const ServerLocation& location = m_session.location();
    QString xml;
    // The writer appends straight to xml, so the string is complete only after writeEndDocument.
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Diagnostik"));

    w.writeStartElement(QStringLiteral("Server"));
    w.writeTextElement(QStringLiteral("Version"), serverVersion());
    w.writeTextElement(QStringLiteral("Bygge"), QString::number(NORVIKA_BUILD));
    w.writeTextElement(QStringLiteral("Qt"), QString::fromLatin1(qVersion()));
    w.writeTextElement(QStringLiteral("Dator"), shown(QSysInfo::machineHostName()));
    w.writeTextElement(QStringLiteral("Process"), QString::number(QCoreApplication::applicationPid()));
    w.writeTextElement(QStringLiteral("Program"), shown(QCoreApplication::applicationName()));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Firebird"));
    w.writeTextElement(QStringLiteral("Motor"), shown(firebirdVersion()));
    w.writeTextElement(QStringLiteral("Klientbibliotek"), shown(fb::engineVersion()));
    w.writeTextElement(QStringLiteral("Läge"), location.isEmbedded() ? QStringLiteral("Inbyggd")
                                                                     : QStringLiteral("Server %1").arg(location.engineHost));
    w.writeTextElement(QStringLiteral("Port"), shown(location.enginePort.isEmpty() ? QStringLiteral("standard") : location.enginePort));
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Databaser"));
    w.writeTextElement(QStringLiteral("Datamapp"), shown(platform::dataDirectory()));
    w.writeTextElement(QStringLiteral("Databasmapp"), shown(location.folder));
    w.writeStartElement(QStringLiteral("Systemdatabas"));
    w.writeTextElement(QStringLiteral("Fil"), location.systemDatabase().connectionString());
    // single() runs before writeTextElement is entered, so a failing query leaves no half-written
    // element. If only the second query fails, the report holds Version followed by Fel.
    try {
        w.writeTextElement(QStringLiteral("Version"), single(m_session.privilegedConnection(), QStringLiteral("SELECT MAX(dbversion) FROM fast")));
        w.writeTextElement(QStringLiteral("Anslutningar"),
                           single(m_session.privilegedConnection(), QStringLiteral("SELECT COUNT(*) FROM mon$attachments")));
    } catch (const ServerError& e) {
        w.writeTextElement(QStringLiteral("Fel"), shown(e.message()));
    }
    // Closes Systemdatabas alone. Databaser stays open, because Företag belongs inside it, which
    // is why two elements are closed after the company loop.
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Företag"));
    QList<CompanyInfo> companies;
    // On failure the list stays empty, so the report shows Fel followed by Antal 0.
    try {
        companies = m_session.availableCompanies();
    } catch (const ServerError& e) {
        w.writeTextElement(QStringLiteral("Fel"), shown(e.message()));
    }
    w.writeTextElement(QStringLiteral("Antal"), QString::number(companies.size()));
    for (const CompanyInfo& company : companies) {
        w.writeStartElement(QStringLiteral("Bolag"));
        w.writeTextElement(QStringLiteral("Namn"), shown(company.name));
        w.writeTextElement(QStringLiteral("Databas"), shown(company.database));
        // Existence can be tested only where the database files lie on this computer. The name
        // must be a plain file name before it is joined to the folder; otherwise the element is
        // left out.
        if (location.isEmbedded() && isPlainFileName(company.database))
            w.writeTextElement(QStringLiteral("Finns"), QFileInfo::exists(location.companyDatabase(company.database).path)
                                                            ? QStringLiteral("J") : QStringLiteral("N"));
        w.writeTextElement(QStringLiteral("Affärssystem"), QString::number(company.erpSystem));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();

    // A copy taken under the session list's lock, covering the sessions of the whole process and
    // not just this one. Sessions may come and go while the report is written.
    const QList<SessionInfo> sessions = Session::openSessions();
    w.writeStartElement(QStringLiteral("Sessioner"));
    w.writeTextElement(QStringLiteral("Antal"), QString::number(sessions.size()));
    for (const SessionInfo& info : sessions) {
        w.writeStartElement(QStringLiteral("Session"));
        w.writeTextElement(QStringLiteral("Id"), info.guid);
        w.writeTextElement(QStringLiteral("Användare"), shown(info.userId));
        w.writeTextElement(QStringLiteral("Företag"), shown(info.companyName));
        w.writeTextElement(QStringLiteral("Klient"), shown(info.client));
        w.writeTextElement(QStringLiteral("Dator"), shown(info.computerName));
        w.writeTextElement(QStringLiteral("Sedan"), info.openedAt.toString(Qt::ISODate));
        w.writeEndElement();
    }
    w.writeEndElement();

    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

QString TServerMethodsNorvika::CheckUser(const QString& AUserName, const QString& APassword)
{
    checkLength(AUserName);
    checkLength(APassword);
    // The password is tested before the registry is read, so a wrong name and a wrong password get
    // the same text, and details about a user are given only to someone who knows the password. An
    // unreachable database server still throws from here instead of returning a text.
    if (!m_session.checkPassword(AUserName, APassword))
        return QStringLiteral("Felaktigt användarnamn eller lösenord.");
    // SYSDBA is the engine's administrator and needs no row in the users table.
    if (fb::isSysDba(AUserName))
        return QString();
    QSqlQuery query(m_session.privilegedConnection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT aktiv FROM users WHERE typ = 0 AND userid = :userid"));
    query.bindValue(QStringLiteral(":userid"), AUserName);
    if (!query.exec())
        return QStringLiteral("Användaren kunde inte läsas: %1").arg(errorText(query.lastError()));
    if (!query.next())
        return QStringLiteral("Användaren %1 finns inte i behörighetssystemet.").arg(AUserName);
    // A NULL becomes an empty string and so counts as inactive, while "j" with trailing blanks
    // counts as active.
    if (query.value(0).toString().trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("Användaren %1 är inte aktiv.").arg(AUserName);
    return QString();
}

// Decides first on whose authority the change is made, then tests the new name and password, and
// only then writes. The order matters because nothing here undoes a login that has already been
// changed.
void TServerMethodsNorvika::ChangeUserSettings(const QString& SysDbaPassword, const QString& AUserName,
                                               const QString& APassword, const QString& AName,
                                               const QString& AOldPassword)
{
    for (const QString* text : {&SysDbaPassword, &AUserName, &APassword, &AName, &AOldPassword})
        checkLength(*text);
    const QString userId = normalizeLoginId(AUserName);
    // Users who are not administrators change their own password without the SYSDBA password:
    // their current one proves it is them, not someone at an unlocked screen.
    const bool asSysDba = !SysDbaPassword.isEmpty() && m_session.checkPassword(QStringLiteral("SYSDBA"), SysDbaPassword);
    // For a session of ANNA without the SYSDBA password, AUserName ANNA makes this true and BERTIL
    // makes it false, which ends in the error below. A wrong SYSDBA password counts like a blank
    // one, so ANNA can still go on with her own current password.
    const bool ownLogin = !asSysDba && userId == m_session.userId();
    if (!asSysDba && !ownLogin)
        throw ServerError(QStringLiteral("Felaktigt lösenord för SYSDBA."));
    // Asked only on the user's own path; with the SYSDBA password AOldPassword is not looked at.
    if (ownLogin && !m_session.checkPassword(userId, AOldPassword))
        throw ServerError(QStringLiteral("Felaktigt nuvarande lösenord för %1.").arg(userId));
    // The name must pass before the engine statements are built, since it becomes part of their
    // text. The message repeats at most 40 characters of what was sent.
    if (!isValidLoginName(userId))
        throw ServerError(QStringLiteral("Ogiltigt användarnamn \"%1\": använd bokstäverna A-Z, siffror och _ (högst 31 tecken).")
                              .arg(AUserName.left(40)));
    checkNewPassword(APassword);
    // Before any login is touched: "anna" must not change the login of "ANNA". On a server the
    // registry's users are the engine's logins; the login table serves the embedded engine.
    if (m_session.location().isEmbedded())
        LoginStore(m_session.privilegedConnection()).checkNoCaseVariant(userId);
    else
        checkEngineLoginIsOwn(userId);
    // The name also ends up as a literal in the engine's statement, so control and invisible
    // format characters are refused. An empty name passes.
    for (const QChar c : AName) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            throw ServerError(QStringLiteral("Namnet innehåller otillåtna tecken."));
    }
    // The two statements differ with the connection that runs them: SYSDBA names the login to
    // create or change, while a user changes the login they are connected as, attaching with the
    // old password because the new one is not yet in force.
    if (!m_session.location().isEmbedded()) {
        if (asSysDba)
            changeEngineLogin(userId, engineLoginStatement(userId, APassword, AName), QStringLiteral("SYSDBA"), SysDbaPassword);
        else
            changeEngineLogin(userId, engineOwnLoginStatement(APassword, AName), userId, AOldPassword);
    }
    // Comes last, so a refusal by the engine leaves the session as it was. On the embedded engine
    // this writes the login table. For the session's own login it also renews the remembered
    // digest, so that a later Login with the new password matches at once.
    m_session.setLoginPassword(userId, APassword);
}

void TServerMethodsNorvika::OpenAdministration(const QString& SysDbaPassword)
{
    checkLength(SysDbaPassword);
    // A repeated call checks the password again and replaces the remembered one, but keeps the
    // administration connection already open.
    m_session.openAdministration(SysDbaPassword);
}

void TServerMethodsNorvika::DeleteUserLogin(const QString& SysDbaPassword, const QString& AUserName)
{
    checkLength(SysDbaPassword);
    checkLength(AUserName);
    const QString userId = normalizeLoginId(AUserName);
    if (SysDbaPassword.isEmpty() || !m_session.checkPassword(QStringLiteral("SYSDBA"), SysDbaPassword))
        throw ServerError(QStringLiteral("Felaktigt lösenord för SYSDBA."));
    // Tested on the normalised id, so another way of writing SYSDBA or the session's own login
    // does not slip past. The name check also has to precede the DROP USER text built below.
    if (fb::isSysDba(userId) || userId == m_session.userId() || !isValidLoginName(userId))
        throw ServerError(QStringLiteral("Inloggningen %1 kan inte tas bort.").arg(AUserName.left(40)));
    if (m_session.location().isEmbedded()) {
        m_session.removeLogin(userId);
        return;
    }
    // The engine knows its logins in upper case; one that is gone already is passed over.
    const QString engineName = userId.toUpper();
    bool exists = false;
    {
        // Qt registers connections by name for the whole process, so a fresh UUID keeps
        // simultaneous calls from replacing each other's connection.
        const QString connectionName = QStringLiteral("norvika-engine-logins-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = fb::openConnection(m_session.location().systemDatabase(),
                                                 fb::Credentials{QStringLiteral("SYSDBA"), SysDbaPassword}, connectionName);
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT 1 FROM sec$users WHERE sec$user_name = ?"));
            query.addBindValue(engineName);
            exists = query.exec() && query.next();
        }
        // The inner block has ended by now, destroying the query and the database handle. Qt
        // requires that before a connection is removed; otherwise it warns that the connection is
        // still in use.
        QSqlDatabase::removeDatabase(connectionName);
    }
    // DROP USER takes no parameters, so the name stands quoted in the statement, in the upper case
    // the engine stores.
    if (exists)
        executeEngineLoginStatement(m_session.location().systemDatabase(), fb::Credentials{QStringLiteral("SYSDBA"), SysDbaPassword},
                                    userId, QStringLiteral("DROP USER \"%1\"").arg(engineName));
}

// Reads rows of a statement through a connection of its own, closed again before returning.
// Throws ServerError with the engine's text.
QList<QVariantList> TServerMethodsNorvika::readAs(const fb::Target& target, const QString& sysDbaPassword, const QString& sql)
{
    QList<QVariantList> rows;
    const QString connectionName = QStringLiteral("norvika-engine-logins-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db;
        try {
            db = fb::openConnection(target, fb::Credentials{QStringLiteral("SYSDBA"), sysDbaPassword}, connectionName);
        } catch (const std::exception& e) {
            // A failed attach may leave the name registered with Qt, so it is removed before the
            // failure is passed on as ServerError.
            QSqlDatabase::removeDatabase(connectionName);
            throw ServerError(QString::fromUtf8(e.what()));
        }
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(sql)) {
            // The text is copied first, because the next line replaces the query and its last
            // error with it. After that the order is query, connection, handle and name, each let
            // go before what it depends on.
            const QString error = errorText(query.lastError());
            query = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            throw ServerError(error);
        }
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            rows << row;
        }
        // The query is released before its connection closes. The handle itself goes with the end
        // of the block, in time for removeDatabase.
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return rows;
}

db::DataPacket TServerMethodsNorvika::ListLogins(const QString& SysDbaPassword)
{
    checkLength(SysDbaPassword);
    if (SysDbaPassword.isEmpty() || !m_session.checkPassword(QStringLiteral("SYSDBA"), SysDbaPassword))
        throw ServerError(QStringLiteral("Felaktigt lösenord för SYSDBA."));
    // Turns NULL into an empty string and trims blanks, so both sources of logins give comparable
    // names.
    const auto text = [](const QVariant& value) { return value.isNull() ? QString() : value.toString().trimmed(); };

    QList<QStringList> logins;   // user name, first, middle, last
    if (m_session.location().isEmbedded()) {
        QSqlQuery query(m_session.privilegedConnection());
        query.setForwardOnly(true);
        // FIRST 1 keeps the subquery to a single value, as the engine rejects one that returns
        // several rows. A login without a matching user gives NULL, shown as a blank first name.
        if (!query.exec(QStringLiteral("SELECT l.userid, (SELECT FIRST 1 u.namn FROM users u WHERE u.typ = 0 AND u.userid = l.userid) "
                                       "FROM serverlogins l")))
            throw ServerError(QStringLiteral("Inloggningarna kunde inte läsas: %1").arg(errorText(query.lastError())));
        while (query.next())
            logins << QStringList{text(query.value(0)), text(query.value(1)), QString(), QString()};
    } else {
        const QList<QVariantList> rows =
            readAs(m_session.location().systemDatabase(), SysDbaPassword,
                   QStringLiteral("SELECT sec$user_name, sec$first_name, sec$middle_name, sec$last_name FROM sec$users"));
        for (const QVariantList& row : rows)
            logins << QStringList{text(row.value(0)), text(row.value(1)), text(row.value(2)), text(row.value(3))};
    }

    // Who works in this company now: the server's sessions on it and, on a Firebird server, the
    // logins attached to its database (the engine knows them in upper case).
    QStringList attached;
    // Without a chosen company the list stays empty and INLOGGAD is false for each login.
    if (const std::optional<CompanyInfo> company = m_session.company()) {
        for (const SessionInfo& info : Session::openSessions()) {
            if (info.companyName.compare(company->name, Qt::CaseInsensitive) == 0)
                attached << info.userId.toUpper();
        }
        if (!m_session.location().isEmbedded() && isPlainFileName(company->database)) {
            // readAs attaches to the company database as SYSDBA to ask this. Leaving out the
            // current connection keeps that attachment from marking SYSDBA as logged in.
            for (const QVariantList& row : readAs(m_session.location().companyDatabase(company->database), SysDbaPassword,
                                                  QStringLiteral("SELECT DISTINCT mon$user FROM mon$attachments "
                                                                 "WHERE mon$attachment_id <> CURRENT_CONNECTION")))
                attached << text(row.value(0)).toUpper();
        }
    }

    db::DataPacket result;
    auto field = [](const char* name, db::FieldType type, int size) {
        db::FieldDef def;
        def.name = QString::fromLatin1(name);
        def.type = type;
        def.size = size;
        return def;
    };
    // Field order must match the value list built for each login below.
    result.fields = {field("USER_NAME", db::FieldType::String, 31), field("FIRST_NAME", db::FieldType::String, 96),
                     field("MIDDLE_NAME", db::FieldType::String, 96), field("LAST_NAME", db::FieldType::String, 96),
                     field("INLOGGAD", db::FieldType::Boolean, 0)};
    for (const QStringList& login : logins) {
        // Both sides are compared in upper case, as attached was filled that way: the login "anna"
        // is looked up as "ANNA".
        result.rows << QVariantList{login[0], login[1], login[2], login[3], attached.contains(login[0].toUpper())};
    }
    return result;
}

// A Firebird server knows "anna" and "ANNA" as one login, the program as two users: the login of
// one must never take the password of another.
void TServerMethodsNorvika::checkEngineLoginIsOwn(const QString& userId)
{
    // SYSDBA is the engine's own login and is not looked for among the registry's users.
    if (fb::isSysDba(userId))
        return;
    QSqlQuery query(m_session.privilegedConnection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT userid FROM users WHERE typ = 0 AND UPPER(userid) = UPPER(:userid)"));
    query.bindValue(QStringLiteral(":userid"), userId);
    if (!query.exec())
        throw ServerError(QStringLiteral("Användarna kunde inte läsas: %1").arg(errorText(query.lastError())));
    while (query.next()) {
        const QString other = query.value(0).toString();
        // The exact spelling is the user's own row and is passed over. With ANNA in the registry,
        // a userId of "anna" throws and names ANNA. When no row matches nothing is thrown, so a
        // login can be made before its user is registered.
        if (other != userId)
            throw ServerError(QStringLiteral("Användar-id %1 kan inte få en egen inloggning på databasservern: användaren %2 har "
                                             "redan den, eftersom servern inte skiljer på stora och små bokstäver.")
                                  .arg(userId, other));
    }
}

// The engine's own login of the user, for direct connections to a Firebird server. CREATE USER
// takes no parameters, so the password and the name go in as quoted literals (see
// engineLoginStatement). The connection runs as SYSDBA, or as the user changing their own login,
// with the password the caller gave, which the engine checks once more.
void TServerMethodsNorvika::changeEngineLogin(const QString& userId, const QString& statement, const QString& asUser,
                                              const QString& asPassword)
{
    // userId is the login being changed and asUser the one that connects. They differ when SYSDBA
    // changes somebody else's login.
    executeEngineLoginStatement(m_session.location().systemDatabase(), fb::Credentials{asUser, asPassword}, userId, statement);
}

void TServerMethodsNorvika::Commit()
{
    m_session.commit();
}

void TServerMethodsNorvika::Rollback()
{
    // The session tries each open connection even after one fails, then throws the first failure.
    m_session.rollback();
}

bool TServerMethodsNorvika::RollbackLeftover()
{
    // Only connections marked as holding work count. When there are none, nothing is rolled back
    // and transactions that have merely read stay open.
    return m_session.rollbackLeftover();
}

} // namespace server
