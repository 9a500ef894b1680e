#pragma once

// What the viewer reads before it shows anything: its arguments (a link file, or "/lev 5
// <document number> <company folder>" from the accounting program's supplier-invoice menu), the
// link file, and the login values the programs share in the registry. Plain functions, so that
// tests drive every rule without a window.

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace norvika::viewer {

// A start-up that cannot go on. Silent: a message was shown already (or the user cancelled), so
// the viewer closes without another one.
class TStartFailure : public std::runtime_error {
public:
    explicit TStartFailure(const QString& message, bool silent = false)
        : std::runtime_error(message.toStdString()), Message(message), Silent(silent) {}
    QString Message;
    bool Silent;
};

struct TStartArgs {
    // Every argument lower-cased and followed by one blank: what the messages quote.
    QString ArgText;
    bool LinkFile = false;
    // The link file's path in its own letter case (file names are case-sensitive here).
    QString LinkPath;
    int DokNr = 0;
    // Arguments 4 to the last joined by single blanks, as given.
    QString CompanyFolder;
};

// Reads the arguments (without the program's own name). Errors of the accounting program's way
// are shown by the caller: "Felaktiga parametrar\r\n" + ArgText; "När programmet startas måste man
// vara inne på en leverantörsfaktura i Visma Administration!"; "Dokumentnumret saknas från Visma
// Administration"; "Menyn i Visma Administration behöver uppdateras!". TStartFailure carries the
// text ready to show (the last one with "\r\n" and ArgText).
TStartArgs ReadArguments(const QStringList& arguments);

// The invoice's system number from a link file and its company GUID. Fails with "Fakturan kan
// inte visas då filen %s saknas!" for a missing file and with a clear text for a file that is no
// XML or names no invoice.
int ReadLinkFile(const QString& path, QString& companyGuid);

// The registry values of the login dialog and the session (section config, shared with the main
// program): user, decoded password (blank when it does not decode), host, sorted host list,
// saveuser.
struct TViewerLogin {
    QString User;
    QString Password;
    QString Host;
    QStringList HostLookup;
    bool SaveUser = true;
    QString PrgmPath;
};
TViewerLogin ReadLogin();
// After a successful login in the dialog: saveuser, and when it is set the user and the encoded
// password. The host is not stored.
void RememberLogin(const QString& user, const QString& password, bool saveUser);

// The main window's client size on a screen of that height: height - 50, and width
// Round((height - 50) x 0.7) + 150, halves to even.
struct TClientSize {
    int Width = 0;
    int Height = 0;
};
TClientSize ClientSizeFor(int screenHeight);

} // namespace norvika::viewer
