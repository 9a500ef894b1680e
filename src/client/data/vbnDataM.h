#pragma once

// Session and status types of the main program. The data module holds one TUserInformation and
// one RProxyData for the whole run; everything here is a plain value type, copied freely (the
// version thread gets its own copies).

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

namespace norvika::data {

// Accounting system of a company. The ordinal is what the server's login returns and what
// companies.ERPSYSTEM stores, so the order is fixed.
enum TErpType : int { erptUnkown = 0, erptAdmin = 1, erptCompact = 2, erptMamut = 3 };

// A user's rights in the open company, from the user's row of the company's users table.
struct TAuthorised {
    double AttestBelopp = 0;   // approval limit in SEK; 0 = none
    bool Scanning = false;
    bool Overforing = false;
    bool Administrator = false;
    bool Kontering = false;
    bool AllaFakturor = false;
    bool Arkiv = false;

    // Reads the rights from a users row; column(name) gives the value of that column (names as
    // the table spells them, e.g. ADMINISTATOR). A 'J' in any case is true, anything else false.
    static TAuthorised fromUsersRow(const std::function<QVariant(const QString& column)>& column);
    // SYSDBA: no approval limit and every right, without reading the users table.
    static TAuthorised sysdba();

    bool operator==(const TAuthorised&) const = default;
};

// "J" or "j" is yes; every other value, null included, is no.
bool IsJa(const QVariant& value);

// When the settings table was last re-read; an invalid (zero) time forces the first read.
struct TRefresh {
    QDateTime Default;
};

// The signed-in session. Field order as the data module declares it.
struct TUserInformation {
    QString UserId;
    QString FullName;
    QString Password;               // as typed at login; never logged or stored
    QString Databas;                // "host:folder" prefix for direct database access; blank in the main program
    QString SysDba;                 // SYSDBA password once known in this session; blank = not known
    TAuthorised Authorised;
    QString CompanyName;
    QString DatabaseName;           // blank = no company chosen
    QString GuidStr;                // session GUID, registry form "{XXXXXXXX-XXXX-...}"
    qint32 IpPort = 0;              // Firebird port for direct access; 0 = default
    QString CompanyGuid;            // blank = let the server or the user choose
    bool AutoAttest = false;
    TErpType ErpType = erptUnkown;
    QString HostName;
    QString HostIpPort;             // "8790" when none was typed
    TRefresh Refresh;
    qint32 NyNasVersion = 0;
    qint32 NasVersion = 0;
    qint32 SensateDatabasVersion = 0;
    qint32 httpTimeOut = 0;         // milliseconds
    bool RunSQLCommand = false;
    bool EnkelInmatning = false;
};

// State of an invoice (levfakturor.STATUS) and of a page picture (bilder.STATUS). Stored by the
// value's name; the ordinal order is compared inside the program only. psUnkown keeps its
// spelling: it is what the databases hold.
enum TPictureStatus : int {
    psUnkown = 0,
    psNew,
    psReceived,
    psGodkand,
    psAttest,
    psReady,
    psUpdated,
    psMakulerad,
    psVilande,
    psImporterad,
};
inline constexpr int PictureStatusCount = psImporterad + 1;

// Every value in ordinal order, for loops and tables.
const std::array<TPictureStatus, PictureStatusCount>& AllPictureStatuses();

// The stored text: exactly the value's name ("psReceived"). An out-of-range value gives "psUnkown".
QString PictureStatusName(TPictureStatus status);
// The value of a stored name. Letter case and surrounding blanks (CHAR columns are padded) are
// ignored; anything else that is not a name gives nothing.
std::optional<TPictureStatus> TryPictureStatusFromName(QStringView name);
// As above, an unknown or blank name giving psUnkown.
TPictureStatus PictureStatusFromName(QStringView name);

// The display text of the state table ("Okänd", "Mottagen", "Registrerad", ...).
QString PictureStatusText(TPictureStatus status);
// The display text with partly done approvals: psReceived with antal1 > 0 done level-1 rows is
// "Delgodkänd", psGodkand with antal2 > 0 done level-2 rows is "Delattesterad".
QString GetStatusText(TPictureStatus picStatus, int antal1, int antal2);

// A picture file handed to the picture store.
struct TPictureInfo {
    QUuid Guid;                       // batch GUID
    bool isPdf = false;
    TPictureStatus Status = psUnkown; // psUnkown keeps the new row's default psNew
};

// HTTP proxy settings from norvika.ini, section proxy.
struct RProxyData {
    bool Authentication = false;  // key authenticate
    QString Password;             // key password
    qint32 Port = 0;              // key port; 0 = none
    QString Server;               // key server; blank = no proxy
    QString Username;             // key username
};

// The skin in force when a settings page opens, to tell whether the user changed it.
struct TAktuellt {
    bool UseSkin = false;
    QString SkinName;
    // The grid pack's look-and-feel kind by position: 0 lfFlat, 1 lfStandard, 2 lfUltraFlat, 3 lfOffice11.
    int Kind = 0;
};

} // namespace norvika::data
