#pragma once

// Where the maker's web services live and how long a web request may take. All of it comes from
// the installation's norvika.ini, section `system`; the hosts are blank by default, and a blank
// host means the feature is not configured and makes no network call.

#include <QByteArray>
#include <QString>

namespace norvika::data {

// `httptimeout`: milliseconds a web request may wait for the server; 5000 when not set.
int HttpTimeoutMs();

// `updatehost`: base address of the update service ("host", "host:port" or a full
// "http(s)://host[:port]" address); plain HTTP when no scheme is given. Blank when not configured.
QString UpdateServiceUrl();

// `updatekey`: the public key that update packages must be signed with, as a "BEGIN PUBLIC KEY"
// block (line breaks written as \n) or the path of a PEM file (relative to the folder of
// norvika.ini). Empty when not configured or unreadable, which refuses every package.
QByteArray UpdatePublicKey();

// The maker's addresses that the login dialog and the about box both open, one key each; HTTPS
// when no scheme is given, blank when not configured.
// `webhost`: the maker's web site (also the host of the remote-support program's download).
inline constexpr const char* kMakerWebKey = "webhost";
QString MakerWebUrl();
// `socialpage`: the maker's page in social media.
inline constexpr const char* kSocialPageKey = "socialpage";
QString SocialPageUrl();

// `remotesupporthost`: base address of the remote-support service's session pages; HTTPS when no
// scheme is given. Blank when not configured.
QString RemoteSupportUrl();

// `tableversionhost`: base address of the table-version service, which lists the client and
// server builds allowed per schema version; plain HTTP when no scheme is given. Blank when not
// configured: the compatibility table shipped with the system database then stays as it is.
QString TableVersionServiceUrl();

// `toolshost`: base address of the maker's tools service, where the backup page fetches the
// database engine's tools matching the server ("utilities/<archive>" and its ".sig"); HTTPS when
// no scheme is given. Blank when not configured.
QString ToolsServiceUrl();

// `tolkhost`: base address of the invoice-interpretation service; plain HTTP when no scheme is
// given. Blank when not configured.
QString InterpretationServiceUrl();
// `tolknyckel`: the access key the interpretation service expects (query key `nyckel`). Blank
// when not configured. A secret: it goes into requests only, never into a log or a message.
QString InterpretationAccessKey();

// The message shown when a feature's service host is blank.
QString NotConfiguredMessage(const QString& service, const QString& key);

// A host setting as a base address without a trailing "/": blank stays blank, a text without
// "://" gets defaultScheme + "://" in front.
QString ServiceBaseUrl(const QString& setting, const QString& defaultScheme);

} // namespace norvika::data
