#pragma once

// The rules of the main window that need no window: the accounting-system switches of the
// command line, the installation settings it reads, the counts per work list and their captions,
// the navigation a user's rights give, and the choice of the first work list.

#include "vbnDataM.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>

class QSettings;

namespace norvika::main {

// The accounting system the command line asks for: "/admin" wins over "/compact", which wins over
// "/mamut"; letter case does not matter. Only a whole argument counts, so a path that happens to
// hold "/admin" (every path on this system starts with "/") switches nothing. Without a switch the
// type the server login gave stays.
data::TErpType ErpTypeFromSwitches(const QStringList& arguments, data::TErpType current);

// A yes/no value of the INI file or the registry, as earlier versions and hand edits write it
// ("1"/"0", "true"/"false", "J"/"N", "ja"/"nej", "yes"/"no", any case); anything else gives
// defaultValue.
bool ReadBool(const QVariant& value, bool defaultValue);

// What the main window reads from norvika.ini at its first show: [server] ipport, [system]
// httptimeout and [proxy]. A missing file leaves everything empty but the time-out (5000).
// Values that are no numbers, negative ports or time-outs keep their defaults.
struct TInstallationSettings {
    qint32 IpPort = 0;
    qint32 httpTimeOut = 5000;
    data::RProxyData ProxyData;
};
TInstallationSettings ReadInstallationSettings(const QString& iniFile);

// The counts per work list. Six unsigned counts in this order.
struct TAntalFakturor {
    quint32 Attestera = 0;
    quint32 Nya = 0;
    quint32 Distribuerat = 0;
    quint32 Ready = 0;
    quint32 Importerade = 0;
    quint32 Vilande = 0;

    quint32 AntalMinaFakturor() const { return Attestera + Vilande; }
    quint32 AntalDistribuerade() const { return Nya + Distribuerat + Ready + Importerade; }
    bool operator==(const TAntalFakturor&) const = default;
};

// One key of p_getstatusantal: the field it fills, the panel of its list and the popup entry of
// the narrow navigation that shows its count.
struct TCountKey {
    const char* key;
    quint32 TAntalFakturor::*field;
    const char* panel;
    const char* popupEntry;
};
const std::array<TCountKey, 6>& CountKeys();

// A count as the procedure returned it, as a count: below zero is none.
quint32 CountFromAntal(int antal);

// The caption of a node or entry with a count: the old caption up to its first "(" (all of it
// when it has none), trimmed; with a count above 0 followed by " (count)".
QString CaptionWithCount(const QString& caption, quint32 count);

// The first work list after a company is set up: the candidates in order. A candidate that
// needs its form is shown only when its form could be created; the others are shown as they are.
struct TFirstListCandidate {
    QString panel;
    bool needsForm = true;
    bool operator==(const TFirstListCandidate&) const = default;
};
QList<TFirstListCandidate> FirstListCandidates(const data::TAuthorised& rights, const TAntalFakturor& antal);

// The navigation a user's rights give: the tree's nodes and what the narrow bar shows.
struct TNavNode {
    QString caption;
    QString panel;       // empty: the node opens no list
    bool expanded = false;
    QList<TNavNode> children;
};

struct TNavigationInput {
    data::TAuthorised rights;
    QString objekt1Name;          // the connector's dimension names
    QString objekt2Name;
    bool urvalObjekt1 = false;    // company setting urval/objekt1 = "J"
    bool urvalObjekt2 = false;    // urval/objekt2
    int noCompanies = 0;          // the server property "NoCompanies"
};

struct TNavigationPlan {
    QList<TNavNode> nodes;
    // Items of the narrow bar shown: nbiMinaFakturor, nbiFakturaflode, nbiAlla, nbiLevReg.
    QSet<QString> barItems;
    // Entries of the bar's popup menus shown (bbAttestera, bbSkickat, ...; separators by name).
    QSet<QString> popupEntries;
    // "Välj företag..." and the bar's "Välj företag" are enabled.
    bool companiesEnabled = false;
};
TNavigationPlan BuildNavigation(const TNavigationInput& input);

// The panels of the main window in their fixed order.
const QStringList& PanelNames();
// The fixed caption of a panel ("Attestera", ...); the dimension panels take the connector's names.
QString PanelCaption(const QString& panel, const QString& objekt1Name, const QString& objekt2Name);
// The name a panel's list form carries (stored grid layouts belong to it); empty: the class's own.
QString PanelFormName(const QString& panel);
// Whether the panel's form is handed the navigation column (all but the e-mail centre and pivot).
bool PanelFormGetsColumn(const QString& panel);

// Whether the narrow navigation is shown at start: the stored value when there is one, else
// narrow on a screen under 1300 pixels.
bool StartNarrow(const QVariant& stored, int screenWidth);

} // namespace norvika::main
