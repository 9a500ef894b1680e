/*
 * Turns the command line, a link file and the shared registry settings into plain values before a
 * window exists. ReadArguments tells a link file from the accounting program's arguments, and
 * ReadLinkFile gets the invoice out of such a file; both report a failed start by throwing
 * TStartFailure with the text to show. ReadLogin and RememberLogin read and write the login
 * settings. The functions keep no state between calls.
 */
#include "ViewerStart.h"

#include "LoginF.h"
#include "NotisData.h"
#include "Twofish.h"
#include "vbDocument.h"
#include "vbFunc.h"

#include "core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace norvika::viewer {

namespace {

const QString kLinkSuffix = QStringLiteral(".vbsv");

} // namespace

TStartArgs ReadArguments(const QStringList& arguments)
{
    TStartArgs a;
    QString original;
    for (const QString& argument : arguments) {
        a.ArgText += argument.toLower() + QLatin1Char(' ');
        original += argument + QLatin1Char(' ');
    }
    // A path with blanks arrives split over several arguments; it is found again in the joined
    // text and keeps its own letter case.
    const int suffix = original.indexOf(kLinkSuffix, 0, Qt::CaseInsensitive);
    // A link file wins over the other form wherever its suffix stands among the arguments.
    if (suffix >= 0) {
        a.LinkFile = true;
        // The arguments "/data/My" and "Fil.VBSV" join to a text with the suffix at 12, so the
        // first 12 + 5 characters give "/data/My Fil.VBSV". Text after the suffix is dropped.
        a.LinkPath = original.left(suffix + kLinkSuffix.size());
        return a;
    }
    if (arguments.isEmpty() || arguments.at(0).compare(QStringLiteral("/lev"), Qt::CaseInsensitive) != 0)
        throw TStartFailure(QStringLiteral("Felaktiga parametrar\r\n") + a.ArgText);
    if (arguments.size() < 2 || arguments.at(1) != QLatin1String("5"))
        throw TStartFailure(
            QStringLiteral("När programmet startas måste man vara inne på en leverantörsfaktura i Visma Administration!"));
    bool ok = false;
    // A missing third argument, a text that is no integer and a plain 0 all end as 0 and give the
    // same failure below.
    a.DokNr = arguments.size() >= 3 ? arguments.at(2).trimmed().toInt(&ok) : 0;
    if (!ok)
        a.DokNr = 0;
    if (a.DokNr == 0)
        throw TStartFailure(QStringLiteral("Dokumentnumret saknas från Visma Administration"));
    if (arguments.size() < 4)
        throw TStartFailure(QStringLiteral("Menyn i Visma Administration behöver uppdateras!\r\n") + a.ArgText);
    // A folder name with blanks arrives split: "Mitt" and "Bolag" as arguments 4 and 5 become
    // "Mitt Bolag".
    a.CompanyFolder = arguments.mid(3).join(QLatin1Char(' '));
    return a;
}

// companyGuid is filled before the invoice number is checked, so it may have changed even when
// this throws.
int ReadLinkFile(const QString& path, QString& companyGuid)
{
    if (!QFileInfo(path).isFile())
        throw TStartFailure(QStringLiteral("Fakturan kan inte visas då filen %1 saknas!").arg(path));
    shared::TvbXMLDocument xml;
    try {
        xml.LoadFromFile(path);
    } catch (const std::exception&) {
        throw TStartFailure(QStringLiteral("Länkfilen %1 är ingen giltig XML-fil.").arg(path));
    }
    xml.NodeAutoCreate = false;
    const QDomElement root = xml.documentElement();
    companyGuid = shared::TvbXMLDocument::GetNodeText(root.firstChildElement(QStringLiteral("companyguid"))).trimmed();
    // firstChildElement on a missing node returns a null element, so a file without an invoice
    // node reaches the check below instead of failing here.
    const QDomElement systemNo = root.firstChildElement(QStringLiteral("invoice")).firstChildElement(QStringLiteral("systemno"));
    const int systemNr = shared::TvbXMLDocument::NodeToInt(systemNo);
    if (systemNo.isNull() || systemNr <= 0)
        throw TStartFailure(QStringLiteral("Länkfilen %1 anger ingen faktura (invoice/systemno saknas).").arg(path));
    return systemNr;
}

TViewerLogin ReadLogin()
{
    const data::TLoginValues v = data::TLoginLogic::Read(true);
    TViewerLogin login;
    login.User = v.User;
    login.Password = v.Password;
    login.Host = v.Host;
    login.HostLookup = v.HostLookup;
    login.SaveUser = v.SaveUser;
    const QString own = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    // The program's own folder stands in for a missing key here, and for a blank result in the
    // next step.
    login.PrgmPath = shared::AddPathDelimiter(platform::registry()->value(QStringLiteral("config/prgmpath"), own).toString());
    if (shared::IsBlank(login.PrgmPath))
        login.PrgmPath = shared::AddPathDelimiter(own);
    return login;
}

void RememberLogin(const QString& user, const QString& password, bool saveUser)
{
    const auto reg = platform::registry();
    // Written in both cases, so that an unticked box is remembered too.
    reg->setValue(QStringLiteral("config/saveuser"), saveUser);
    if (saveUser) {
        reg->setValue(QStringLiteral("config/username"), user);
        reg->setValue(QStringLiteral("config/password"), shared::EncodeString(password));
    }
}

TClientSize ClientSizeFor(int screenHeight)
{
    TClientSize size;
    size.Height = screenHeight - 50;
    // A screen height of 1080 gives a height of 1030 and a width of 721 + 150 = 871.
    size.Width = pages::RoundHalfEven(size.Height * 0.7) + 150;
    return size;
}

} // namespace norvika::viewer
