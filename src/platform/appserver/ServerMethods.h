#pragma once

#include "db/Provider.h"
#include "firebird/FbDatabase.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace server {

class Session;

// What a unit of work needs of the server: the session's Commit and Rollback. The server class
// offers it; a client data module may offer its own (which does nothing while disconnected).
class TransactionControl {
public:
    virtual ~TransactionControl() = default;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
};

// The application server's method class, bound to one session. Every method that fails throws
// ServerError with the Swedish text the caller shows; texts in and out hold at most 2000 characters.
class TServerMethodsNorvika : public TransactionControl {
public:
    explicit TServerMethodsNorvika(Session& session);

    // The server login of the session. Checks the password, refuses users that are unknown or
    // inactive in the system database and names the company database: the one of CompanyGuid when
    // the user holds active rights there, else the only company the user has, else none (blank
    // result: the client lets the user choose). ErpSystem receives the company's accounting-system
    // type (0 without company). Client ("viewer", "reminder" or blank) and ComputerName are kept
    // for the diagnostic report. May be called again on the open connection to change company.
    QString Login(const QString& UserName, const QString& Password, const QString& CompanyGuid,
                  const QString& ComputerName, int& ErpSystem, const QString& Client = QString());
    // Ends the server login of this session; open work is rolled back.
    void LogOut(const QString& AGuidStr);
    // "NASServerVersion", "CompanyName", "NoCompanies", "FirebirdVersion", "MaxUpdate", "Diagnostic".
    QString GetProperty(const QString& AName);
    // Blank when the login and password are valid, else the error text.
    QString CheckUser(const QString& AUserName, const QString& APassword);
    // Creates the login AUserName or sets its password. The right SYSDBA password authorises any
    // login; without it a user may change only the session's own login, proving it with the
    // current password as AOldPassword. On the embedded engine the server's login table holds the
    // password; against a Firebird server the engine's login of that name (upper case) is created
    // or changed instead, with AName as its first name, and refused when another user of the
    // registry has the same id in other letter case.
    void ChangeUserSettings(const QString& SysDbaPassword, const QString& AUserName, const QString& APassword,
                            const QString& AName, const QString& AOldPassword);
    // The administration's work of this session (the users and their rights, the registry, the
    // schema version) runs from now on as SYSDBA, as the database allows only its administrator to
    // write it (Session::openAdministration). Throws ServerError for a wrong password.
    void OpenAdministration(const QString& SysDbaPassword);
    // Removes the login AUserName (the right SYSDBA password required): the embedded engine's
    // entry of the login table, or a Firebird server's engine login. SYSDBA and the session's own
    // login are refused; a login that does not exist is no failure.
    void DeleteUserLogin(const QString& SysDbaPassword, const QString& AUserName);
    // The logins the program may take over as users (the right SYSDBA password required): a
    // Firebird server's engine logins (SEC$USERS), or the embedded engine's login table with the
    // registry's names as first names. Fields USER_NAME, FIRST_NAME, MIDDLE_NAME, LAST_NAME and
    // INLOGGAD (1 when the login is connected to this session's company: a server session on it,
    // or, on a Firebird server, an attachment of the company database under the login).
    db::DataPacket ListLogins(const QString& SysDbaPassword);
    void Commit() override;
    void Rollback() override;
    // Rolls back work left pending in the session's transactions; true when there was any.
    bool RollbackLeftover();

    // The page thumbnails of one invoice, its bilder rows in SIDA order, with the fields sida,
    // miniature, systemnr, pdfsida and pdfsidor: an image picture gives one row (its stored
    // MINIATURE when that holds more than 100 bytes, else a 200-pixel-high JPEG made from the
    // picture), a PDF picture one row per page (page n of pdfsidor, rendered). A picture that
    // cannot be read gives one row without a thumbnail (the viewer then skips it).
    db::DataPacket GetMiniatures(int SystemNr);

    // Renders the pages of a PDF document as JPEG images of the given height, in page order;
    // throws on a damaged document. The server holds no PDF engine of its own: the program hands
    // one down at start, as it hands down the credential decoder.
    using PdfMiniatureRenderer = std::function<QList<QByteArray>(const QByteArray& pdf, int height)>;
    static void setPdfMiniatureRenderer(PdfMiniatureRenderer renderer);
    static constexpr int kMiniatureHeight = 200;

    // "<version> (<build>)" of this build.
    static QString serverVersion();

private:
    QString firebirdVersion();
    QString maxUpdate();
    QString diagnostic();
    void checkEngineLoginIsOwn(const QString& userId);
    static QList<QVariantList> readAs(const fb::Target& target, const QString& sysDbaPassword, const QString& sql);
    // Runs one login statement of the engine on the system database as the given login.
    void changeEngineLogin(const QString& userId, const QString& statement, const QString& asUser,
                           const QString& asPassword);

    Session& m_session;
};

} // namespace server
