// The data module's direct Firebird connection: database creation, the schema update of the
// company database and the switch of company over the direct connection.
#include "CompanyRegistry.h"
#include "HourGlass.h"
#include "IBUpdateXML.h"
#include "Funkp.h"
#include "Twofish.h"
#include "WaitF.h"
#include "appserver/Installation.h"
#include "appserver/ServerError.h"
#include "appserver/ServerLocation.h"
#include "appserver/Session.h"
#include "core/OutsideXml.h"
#include "core/Paths.h"
#include "firebird/FbError.h"
#include "log/DiagnosticLog.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <memory>

namespace norvika::data {

namespace {

const QString kSysDba = QStringLiteral("SYSDBA");

// A company database's users row, read over the direct connection.
struct UserRow {
    // Stays false when the user id has no row, which the caller must tell apart from a row that is
    // inactive.
    bool found = false;
    QString name;
    bool active = false;
    TAuthorised rights;
};

// Reads within a transaction of its own and ends it on each path. A missing user is not an error:
// the row comes back with found false. Failures to start the transaction or run the query are
// thrown.
UserRow readUser(QSqlDatabase db, const QString& userId)
{
    UserRow row;
    if (!db.transaction())
        throw fb::Error(QStringLiteral("Kunde inte läsa användarna: %1").arg(db.lastError().text()));
    {
        // The inner block destroys the query before the commit, so no statement is still open on
        // the connection when the transaction ends.
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // User ids are matched exactly, as the login matches them.
        query.prepare(QStringLiteral("SELECT NAMN, AKTIV, ATTESTBELOPP, SCANNING, OVERFORING, ADMINISTATOR, KONTERING, "
                                     "ALLAFAKTUROR, FAKTURAARKIV FROM users WHERE USERID = ?"));
        query.addBindValue(userId);
        if (!query.exec()) {
            // The text is copied before finish and rollback, which may replace the error held by
            // the query or the connection.
            const QString text = query.lastError().text();
            query.finish();
            db.rollback();
            throw fb::Error(QStringLiteral("Kunde inte läsa användarna: %1").arg(text));
        }
        if (query.next()) {
            row.found = true;
            row.name = query.value(0).toString();
            row.active = IsJa(query.value(1));
            const QSqlRecord record = query.record();
            // Rights are fetched by column name from the current record. A right read by
            // fromUsersRow needs its column in the SELECT above; a name that is not there has
            // index -1 and gives an invalid value.
            row.rights = TAuthorised::fromUsersRow([&](const QString& column) { return query.value(record.indexOf(column)); });
        }
    }
    db.commit();
    return row;
}

// A company-wide value of the company database's settings table, read over the direct
// connection: column "DATA" or "TEXTER" of the row (group, id, blank user).
QString readCompanySetting(QSqlDatabase db, const QString& group, const QString& id, const QString& column)
{
    // The value is empty for a missing row as well as for a failed transaction or query, so
    // callers cannot tell these apart and must be able to go on with an empty text.
    QString value;
    if (!db.transaction())
        return value;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // A column name cannot be bound as a parameter, so it is chosen from two fixed names;
        // anything but "TEXTER" reads DATA. TRIM makes the company-wide user id, stored as spaces,
        // match the empty text.
        query.prepare(QStringLiteral("SELECT %1 FROM defaults WHERE GRUPP = ? AND ID = ? AND TRIM(USERID) = ''")
                          .arg(column == QLatin1String("TEXTER") ? QStringLiteral("TEXTER") : QStringLiteral("DATA")));
        query.addBindValue(group);
        query.addBindValue(id);
        if (query.exec() && query.next())
            value = query.value(0).toString();
    }
    db.commit();
    return value;
}

// The session's company list (cdsForetag), whether the companies come from the registry or from
// an older installation's companies.xml.
void fillCompanyList(db::ClientDataSet& list, const QList<TCompanyRow>& companies)
{
    // The dataset is created once and emptied on later calls, so a second fill replaces the list
    // and adds no duplicates.
    if (!list.Active())
        list.CreateDataSet();
    list.EmptyDataSet();
    for (const TCompanyRow& company : companies) {
        list.Append();
        list.FieldByName(QStringLiteral("NAME")).SetAsString(company.Name);
        list.FieldByName(QStringLiteral("DATABAS")).SetAsString(company.Databas);
        list.FieldByName(QStringLiteral("EXTRA1")).SetAsString(company.Extra1);
        list.FieldByName(QStringLiteral("GUID")).SetAsString(company.Guid);
        // A company without a known system leaves the field unset, which differs from storing a
        // number for it.
        if (company.ErpSystem)
            list.FieldByName(QStringLiteral("ERPSYSTEM")).SetAsInteger(*company.ErpSystem);
        list.Post();
    }
    // Leaves the list on its first company; SetCompany reads DATABAS from that row without
    // positioning first.
    list.First();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Names

fb::Target TvbnData::DirectTarget(const QString& fileName)
{
    // A second instance finds the installation's databases where its session does.
    if (m_session)
        return m_session->DirectTarget(fileName);
    // The name is tested before it is joined to a folder below, because the join is plain text: a
    // name with a path of its own would lead to another place.
    if (!server::isPlainFileName(fileName))
        throw shared::EmyException(QStringLiteral("Ogiltigt databasnamn: \"%1\".").arg(fileName));
    // A database prefix given by the user information goes before the server's location. It must
    // end with its own separator: "srv:/data/" and "a.fdb" give "srv:/data/a.fdb", to which the
    // port is then added.
    if (!IsEmptyStr(UserInformation.Databas))
        return ParseDatabaseName(DatabaseNameWithPort(UserInformation.Databas + fileName, UserInformation.IpPort));
    try {
        // A connected session already knows its location; otherwise it is worked out from the host
        // name and port. Server errors are rethrown as EmyException, the type this method uses for
        // a bad name too.
        if (sqlcDataSnap.Connected())
            return sqlcDataSnap.session().location().companyDatabase(fileName);
        return server::ServerLocation::resolve(UserInformation.HostName, UserInformation.HostIpPort)
            .companyDatabase(fileName);
    } catch (const server::ServerError& e) {
        throw shared::EmyException(e.message());
    }
}

// Points a second data module at another company as SYSDBA, without opening the connection. It
// needs the session it borrows the administration password from, so the session's own module is
// refused.
void TvbnData::AimAtCompany(const QString& Databas)
{
    if (!m_session)
        throw shared::EmyException(QStringLiteral("Sessionens datamodul kan inte riktas mot ett annat företag."));
    // Worked out before the connection is closed, so a name that is refused leaves the present
    // connection and user information as they were.
    const fb::Target target = DirectTarget(Databas.trimmed());
    IBDatabase.Close();
    UserInformation.SysDba = m_session->UserInformation.SysDba;
    IBDatabase.Target = target;
    IBDatabase.Credentials = fb::Credentials{kSysDba, UserInformation.SysDba};
    UserInformation.DatabaseName = Databas.trimmed();
    // The refresh stamps tell when data was last read from the former company. They are cleared,
    // so that its age limits do not carry over to the new one.
    UserInformation.Refresh = TRefresh{};
}

QString TvbnData::GetServerName() const
{
    return IBDatabase.Target.host;
}

// Closes what was read through the lost connection. Datasets without a provider name are left
// open, and so are those with a master dataset, which this loop does not close itself.
void TvbnData::IBDatabaseAfterDisconnect()
{
    for (db::ClientDataSet* ds : ClientDataSets()) {
        if (!ds->ProviderName().isEmpty() && !ds->MasterDataSet())
            ds->Close();
    }
    if (Registry)
        Registry->CloseSystemDatabase();
}

// ---------------------------------------------------------------------------------------------
// Database creation

void TvbnData::SkapaDatabas(const QString& ScriptFil, const QString& Path, const QString& User, const QString& Password)
{
    // Runs a script against a new database. The script is read, old batch separators are taken
    // out, and the client library gets either the original file or a filtered temporary copy.
    // Errors from the library are passed on as EmyException.
    fb::Target target = ParseDatabaseName(DatabaseNameWithPort(Path, UserInformation.IpPort));
    // A bare file name lies where the installation keeps its databases, never in whatever folder
    // the program happens to run in.
    if (target.isEmbedded() && QDir::isRelativePath(target.path))
        target = DirectTarget(target.path);

    QFile file(ScriptFil);
    if (!file.open(QIODevice::ReadOnly))
        throw shared::EmyException(
            QStringLiteral("Skriptfilen %1 kan inte läsas: %2").arg(QDir::toNativeSeparators(ScriptFil), file.errorString()));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();

    // Lines of "@@@@@" ended a batch in older scripts. Every statement now commits on its own,
    // so the separators only have to go.
    QStringList kept;
    // Only lines that begin with the marker are dropped. One that stands further in, after a space
    // for example, is kept as part of the script.
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("@@@@@")))
            kept << line;
    }
    const QString script = kept.join(QLatin1Char('\n'));

    // The database is created through the client library, not by a CREATE DATABASE statement, so
    // the script that is run (and kept in developer mode) holds no password.
    if (MainForm.DebugVersion) {
        QFile debugCopy(MainForm.ProgramFile(QStringLiteral("script.sql")));
        if (debugCopy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            debugCopy.write(script.toUtf8());
    }

    // Declared outside the block below because the temporary file is deleted with this object, and
    // it has to exist until createDatabase has read it.
    std::unique_ptr<QTemporaryFile> filtered;
    QString runPath = ScriptFil;
    // The counts differ only when a separator was removed. A script of 40 lines with 2 separators
    // keeps 38 and runs from the copy; with none it runs from ScriptFil itself.
    if (kept.size() != lines.size()) {
        filtered = std::make_unique<QTemporaryFile>(QDir(GetTempDir()).filePath(QStringLiteral("norvika-skript-XXXXXX.sql")));
        if (!filtered->open() || filtered->write(script.toUtf8()) < 0 || !filtered->flush())
            throw shared::EmyException(QStringLiteral("Kunde inte förbereda skriptet: %1").arg(filtered->errorString()));
        filtered->close();
        runPath = filtered->fileName();
    }

    try {
        fb::createDatabase(target, fb::Credentials{User, Password}, runPath);
    } catch (const fb::Error& e) {
        throw shared::EmyException(e.message());
    }
}

// ---------------------------------------------------------------------------------------------
// Schema update of the company database

QString TvbnData::CompanyUpdateFile() const
{
    // The file beside the program wins over the one in the script folder. When neither exists the
    // path beside the program is still returned, so the caller must test for the file and can name
    // it in its message.
    const QString beside = MainForm.ProgramFile(QStringLiteral("update.xml"));
    if (QFileInfo::exists(beside))
        return beside;
    const QString scripts = server::findScriptFolder();
    if (!scripts.isEmpty() && QFileInfo::exists(QDir(scripts).filePath(QStringLiteral("update.xml"))))
        return QDir(scripts).filePath(QStringLiteral("update.xml"));
    return beside;
}

// Answers whether this program knows the database's version, and shows the message itself when it
// does not. A missing update file gives true with a warning in the log, since there is nothing to
// compare with.
bool TvbnData::CheckSchemaKnown()
{
    const QString file = CompanyUpdateFile();
    if (!QFileInfo::exists(file)) {
        diag::warning(QStringLiteral("Databasversionen kontrolleras inte: %1 saknas.").arg(file));
        return true;
    }
    TIBUpdateXML update;
    update.setUpdateFile(file);
    const int newest = update.ReadNewestVersion();
    // Closed and opened again to get the version as it is now and not as an earlier read left it.
    // An empty table counts as version 0.
    cdsFast.Close();
    cdsFast.Open();
    const int version = cdsFast.IsEmpty() ? 0 : cdsFast.FieldByName(QStringLiteral("DBVERSION")).AsInteger();
    cdsFast.Close();
    // An equal or older database passes, as older ones are the business of CheckUpdate. With 210
    // as the newest known version, 208 and 210 give true and 212 gives false.
    if (version <= newest)
        return true;
    // A newer program changed the database in ways this one does not know: working on it could
    // break what that program wrote.
    if (UserInformation.Authorised.Administrator || fb::isSysDba(UserInformation.UserId))
        ShowErrorMsg(QStringLiteral("Företagets databas har version %1, men det här programmet känner bara till databasversioner "
                                    "till och med %2.\r\nUppdatera programmet till en version som känner till databasversion %1 "
                                    "innan någon loggar in i företaget.")
                         .arg(version)
                         .arg(newest));
    else
        ShowErrorMsg(QStringLiteral("Företagets databas är nyare än det här programmet. Programmet måste uppdateras innan du kan "
                                    "logga in.\r\nKontakta administratören."));
    return false;
}

// Brings the company database up to the update file's version, after confirmation. True means that
// an update was run to its end; false covers a database that was already current, a refusal and a
// failed script alike.
bool TvbnData::CheckUpdate(const QString& /*UserId*/)
{
    // Only a connection that has not been aimed yet is set up here. SetCompany chooses target and
    // credentials itself before the call, and they are kept.
    if (IBDatabase.Target.path.isEmpty()) {
        IBDatabase.Target = DirectTarget(UserInformation.DatabaseName);
        IBDatabase.Credentials = fb::Credentials{UserInformation.UserId, UserInformation.Password};
    }

    TIBUpdateXML update;
    update.setUpdateFile(CompanyUpdateFile());
    update.setExclusive(!MainForm.DebugVersion);
    update.setFellog(QStringLiteral("fellog"));
    IBDatabase.Open();
    update.setDatabase(IBDatabase.Database());

    bool ran = false;
    if (!update.CheckVersion()) {
        const bool confirmed = ConfirmSchemaUpdate(UserInformation.UserId, [this] { return CheckSysDba(); }, [&] {
            // The updater lets go of its handle before the connection is closed, and gets the new
            // one once SYSDBA is logged in. The connection then stays with SYSDBA after this
            // method returns, so a caller that wants the user's own login must reopen it.
            update.setDatabase(QSqlDatabase());
            IBDatabase.Close();
            IBDatabase.Credentials = fb::Credentials{kSysDba, UserInformation.SysDba};
            IBDatabase.Open();
            update.setDatabase(IBDatabase.Database());
        });
        if (!confirmed)
            return false;

        // The wait window and the hourglass live only in this block, so both are gone before a
        // message box opens.
        bool updated = false;
        {
            TWaitForm wait(MainForm.Window);
            wait.SetMeddelande(QStringLiteral("Databasen uppdateras"));
            wait.show();
            HourGlass hourGlass;
            updated = update.Update();
            wait.hide();
        }
        ran = updated;
        // On success the session's version row is read again before the message is shown. On
        // failure the message names the log and the last error, and the program is then asked to
        // close.
        if (updated) {
            // The update stamped each version as its script ran; the session re-reads it.
            if (sqlcDataSnap.Connected() && cdsFast.RemoteServer()) {
                cdsFast.Close();
                cdsFast.Open();
            }
            QString text = QStringLiteral("Databasen har uppdaterats!");
            for (const QString& notice : update.Notices())
                text += QStringLiteral("\r\n\r\n") + notice;
            shared::MessageDlg(text, shared::mtInformation, {shared::mbOK}, 0);
            if (UpdateKlientkontroll)
                UpdateKlientkontroll();
        } else {
            ShowErrorMsg(QStringLiteral("Uppdateringen misslyckades\r\nMer information finns i %1\r\n\r\n%2")
                             .arg(QDir::toNativeSeparators(update.UpdateLog()), update.LastError()));
            if (MainForm.Close)
                MainForm.Close();
        }
    }
    // The version the database reached, which after a failed script is below the file's newest.
    UserInformation.SensateDatabasVersion = update.CurrentVersion();
    if (sqlcDataSnap.Connected())
        Commit();
    return ran;
}

// ---------------------------------------------------------------------------------------------
// Companies over the direct connection

QList<TCompanyRow> ReadCompaniesXml(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw shared::EmyException(
            QStringLiteral("Företagslistan %1 kan inte läsas: %2").arg(QDir::toNativeSeparators(path), file.errorString()));

    const QByteArray bytes = file.readAll();
    // Done on the raw bytes before the parser sees them; a refusal text ends the reading.
    const QString refusal =
        platform::OutsideXmlRefusal(bytes, QStringLiteral("Företagslistan %1").arg(QDir::toNativeSeparators(path)));
    if (!refusal.isEmpty())
        throw shared::EmyException(refusal);

    QList<TCompanyRow> companies;
    QXmlStreamReader xml(bytes);
    // The root element's name is not checked. Each element directly under it becomes one company,
    // and its children are matched by name without regard to case.
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            TCompanyRow company;
            while (xml.readNextStartElement()) {
                const QString name = xml.name().toString().toLower();
                // Child elements are included so that nested markup adds to the text and does not
                // raise a parse error. Reading the text also moves past the element, whether its
                // name is known or not.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                if (name == QLatin1String("name")) {
                    // The file writes an ampersand as "@@@": "Berg @@@ Co" becomes "Berg & Co".
                    company.Name = QString(text).replace(QLatin1String("@@@"), QLatin1String("&"));
                } else if (name == QLatin1String("database")) {
                    company.Databas = text;
                } else if (name == QLatin1String("extra1")) {
                    company.Extra1 = text;
                } else if (name == QLatin1String("guid")) {
                    company.Guid = text;
                } else if (name == QLatin1String("erpsystem") && !text.isEmpty()) {
                    // A blank element never gets here and leaves ErpSystem unset. Text that is not
                    // a whole number stops the entire import and is not taken as 0.
                    bool ok = false;
                    const int erp = text.toInt(&ok);
                    if (!ok)
                        throw shared::EmyException(QStringLiteral("Företagslistan %1: ogiltigt affärssystem \"%2\" för %3.")
                                                       .arg(QDir::toNativeSeparators(path), text, company.Name));
                    company.ErpSystem = erp;
                }
            }
            companies << company;
        }
    }
    // The loops stop in the same way at the end of the file and at a parse error. Without this
    // test a damaged file would pass as a shorter list.
    if (xml.hasError())
        throw shared::EmyException(
            QStringLiteral("Företagslistan %1 är felaktig: %2").arg(QDir::toNativeSeparators(path), xml.errorString()));
    return companies;
}

void TvbnData::GetCompanies()
{
    fillCompanyList(cdsForetag, ReadCompaniesXml(MainForm.ProgramFile(QStringLiteral("companies.xml"))));
}

// Switches the session to the company with the given GUID. It fills the registry if needed, then
// finds the company, updates its database and reads the user's row there. False means an unknown
// company or a user without access; other failures are thrown.
bool TvbnData::SetCompany(const QString& AGuidStr)
{
    if (!Registry)
        throw shared::EmyException(QStringLiteral("Företagsregistret är inte tillgängligt."));
    // Decides the way through steps 1 to 3: an installation with the file imports it on each call,
    // one without it imports only while the registry is empty.
    const bool hasCompaniesXml = QFileInfo::exists(MainForm.ProgramFile(QStringLiteral("companies.xml")));

    // 1-2. The system database is brought up to date, and an empty registry learns the company
    // of the older single-company installation.
    if (hasCompaniesXml) {
        GetCompanies();
        // The connection is closed before it gets a new target, here the first company in the
        // list.
        IBDatabase.Close();
        if (!cdsForetag.IsEmpty())
            IBDatabase.Target = DirectTarget(cdsForetag.FieldByName(QStringLiteral("DATABAS")).AsString());
        Registry->LicensDatabaseUpdate();
        IBDatabase.Close();
    } else if (!IBDatabase.Connected()) {
        IBDatabase.Target = DirectTarget(QStringLiteral("norvika.fdb"));
        try {
            if (Registry->Companies().isEmpty()) {
                IBDatabase.Open();
                TCompanyRow company;
                company.Databas = QStringLiteral("norvika.fdb");
                company.Guid = readCompanySetting(IBDatabase.Database(), QStringLiteral("config"), QStringLiteral("companyguid"),
                                                  QStringLiteral("DATA"));
                company.ErpSystem = erptUnkown;
                company.Extra1 = readCompanySetting(IBDatabase.Database(), QStringLiteral("spcs"), QStringLiteral("companypath"),
                                                    QStringLiteral("TEXTER"));
                // Falls back to a general name when the session has none, and cuts the name to 30
                // characters.
                company.Name = (IsEmptyStr(UserInformation.CompanyName) ? QStringLiteral("Företag") : UserInformation.CompanyName.trimmed()).left(30);
                Registry->AddCompany(company);
                Registry->ImportUsers();
            }
        } catch (const std::exception&) {
            // The registry is completed from the company's own settings where it can be; a
            // failure here leaves it for the import below.
            diag::caught(QStringLiteral("Företaget kunde inte föras in i behörighetssystemet"));
        }
    }

    // 3. The registry's company table.
    if (hasCompaniesXml) {
        Registry->ImportCompaniesXML();
        Registry->ImportUsers();
    } else if (Registry->Companies().isEmpty()) {
        IBDatabase.Open();
        UserInformation.CompanyGuid =
            readCompanySetting(IBDatabase.Database(), QStringLiteral("config"), QStringLiteral("companyguid"), QStringLiteral("DATA"));
        Registry->ImportCompaniesXML();
        Registry->ImportUsers();
    }

    // 4. The company list of the session.
    QList<TCompanyRow> companies = Registry->Companies();
    // A missing system number becomes erptUnkown before the list is filled, so ERPSYSTEM is set in
    // each row of it.
    for (TCompanyRow& company : companies)
        company.ErpSystem = company.ErpSystem.value_or(erptUnkown);
    fillCompanyList(cdsForetag, companies);
    const TCompanyRow* chosen = nullptr;
    for (const TCompanyRow& company : companies) {
        if (company.Guid.compare(AGuidStr.trimmed(), Qt::CaseInsensitive) == 0) {
            // This points into the companies list, which must therefore not be changed for the
            // rest of the method.
            chosen = &company;
            break;
        }
    }

    // 5. An unknown company.
    if (!chosen)
        return false;
    // The registry's own spelling is used, since the GUID asked for may differ in case or have
    // spaces around it.
    cdsForetag.Locate(QStringLiteral("GUID"), chosen->Guid);

    // 6. The company's database, brought up to date, then opened as the session user.
    IBDatabase.Close();
    IBDatabase.Target = DirectTarget(chosen->Databas);
    IBDatabase.Credentials = fb::Credentials{UserInformation.UserId, UserInformation.Password};
    CheckUpdate(UserInformation.UserId);
    // CheckUpdate may have left the connection logged in as SYSDBA. Reopening it with the user's
    // credentials keeps the rest of the session from working with the administrator's rights.
    IBDatabase.Close();
    IBDatabase.Credentials = fb::Credentials{UserInformation.UserId, UserInformation.Password};
    IBDatabase.Open();

    const bool sysDba = fb::isSysDba(UserInformation.UserId);
    const UserRow user = readUser(IBDatabase.Database(), UserInformation.UserId);
    // An inactive user has no rights in the company, as at login.
    if (!sysDba && !(user.found && user.active)) {
        // The company's name, database and rights have not been stored yet, so a refusal leaves
        // the user information for these as it was. SYSDBA passes even without a row in users.
        IBDatabase.Close();
        return false;
    }
    UserInformation.DatabaseName = chosen->Databas;
    UserInformation.CompanyName = chosen->Name;
    UserInformation.CompanyGuid = AGuidStr;
    // Clears the stamp of the last settings read, which was made in the former company.
    UserInformation.Refresh.Default = QDateTime();
    UserInformation.ErpType = static_cast<TErpType>(chosen->ErpSystem.value_or(erptUnkown));
    // SYSDBA with a row of its own gets the rights of that row. The other branch is reached only
    // by SYSDBA without one, as everyone else was turned away above.
    if (user.found) {
        UserInformation.Authorised = user.rights;
        UserInformation.FullName = user.name;
    } else {
        UserInformation.Authorised = TAuthorised::sysdba();
    }
    return true;
}

} // namespace norvika::data
