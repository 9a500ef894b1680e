/*
 * Turns plain input (arguments, an INI file, rights, counts, stored values) into plain values that
 * a window can apply, without touching a widget itself. Text that cannot be read as a number or a
 * yes/no falls back to a default instead of raising an error. BuildNavigation and
 * FirstListCandidates test the same rights, so a first list is never offered that the user's tree
 * lacks; change the two together. Panels are tied together by their name strings alone, across the
 * count table, the navigation and the caption tables.
 */
#include "MainLogic.h"

#include <QFileInfo>
#include <QSettings>

namespace norvika::main {

using data::TAuthorised;
using data::TErpType;

TErpType ErpTypeFromSwitches(const QStringList& arguments, TErpType current)
{
    auto has = [&](QLatin1String sw) {
        for (const QString& argument : arguments)
            if (argument.trimmed().compare(sw, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // The order of these tests decides, not the order of the arguments: {"/mamut", "/ADMIN"} gives
    // erptAdmin.
    if (has(QLatin1String("/admin")))
        return data::erptAdmin;
    if (has(QLatin1String("/compact")))
        return data::erptCompact;
    if (has(QLatin1String("/mamut")))
        return data::erptMamut;
    return current;
}

bool ReadBool(const QVariant& value, bool defaultValue)
{
    // A key that is absent from QSettings arrives here as an invalid QVariant.
    if (!value.isValid() || value.isNull())
        return defaultValue;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Going through text lets numbers take part too: an integer 1 becomes "1" and counts as yes,
    // while 2 matches neither list and gives the default.
    const QString text = value.toString().trimmed().toLower();
    static const QStringList yes{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("j"), QStringLiteral("ja"),
                                 QStringLiteral("yes"), QStringLiteral("y")};
    static const QStringList no{QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("n"), QStringLiteral("nej"),
                                QStringLiteral("no")};
    if (yes.contains(text))
        return true;
    if (no.contains(text))
        return false;
    // Since unreadable text returns the caller's own default, calling twice with opposite defaults
    // reveals it; StartNarrow relies on this.
    return defaultValue;
}

namespace {

// A missing key reads as empty text, for which toInt reports failure just as it does for letters
// or a number too large for int, so all of these end in defaultValue. Zero passes; a caller that
// cannot use it must test for it.
int readNonNegative(const QSettings& ini, const QString& key, int defaultValue)
{
    bool ok = false;
    const int value = ini.value(key).toString().trimmed().toInt(&ok);
    return ok && value >= 0 ? value : defaultValue;
}

} // namespace

TInstallationSettings ReadInstallationSettings(const QString& iniFile)
{
    TInstallationSettings settings;
    if (!QFileInfo(iniFile).isFile())
        return settings;
    QSettings ini(iniFile, QSettings::IniFormat);
    settings.IpPort = readNonNegative(ini, QStringLiteral("server/ipport"), 0);
    // The helper sets no upper limit, so a number beyond the 16-bit port range is dropped here:
    // 65535 stays, 65536 becomes 0.
    if (settings.IpPort > 65535)
        settings.IpPort = 0;
    const int timeout = readNonNegative(ini, QStringLiteral("system/httptimeout"), 5000);
    // Zero gets through readNonNegative and needs its own test: a stored 0 gives 5000, a stored 1
    // stays 1.
    settings.httpTimeOut = timeout > 0 ? timeout : 5000;
    settings.ProxyData.Authentication = ReadBool(ini.value(QStringLiteral("proxy/authenticate")), false);
    // Not trimmed, unlike the server name below, because a space can be part of a password.
    settings.ProxyData.Password = ini.value(QStringLiteral("proxy/password")).toString();
    settings.ProxyData.Port = readNonNegative(ini, QStringLiteral("proxy/port"), 0);
    if (settings.ProxyData.Port > 65535)
        settings.ProxyData.Port = 0;
    settings.ProxyData.Server = ini.value(QStringLiteral("proxy/server")).toString().trimmed();
    settings.ProxyData.Username = ini.value(QStringLiteral("proxy/username")).toString();
    return settings;
}

const std::array<TCountKey, 6>& CountKeys()
{
    // The pointer to member lets one loop reach the right count as antal.*row.field instead of
    // comparing keys. The panel and popup names must match the strings in BuildNavigation exactly,
    // since the compiler cannot check them.
    static const std::array<TCountKey, 6> keys{{
        {"ATTEST", &TAntalFakturor::Attestera, "pAttest", "bbAttestera"},
        {"NYA", &TAntalFakturor::Nya, "pNya", "bbNya"},
        {"DISTRIBUERAT", &TAntalFakturor::Distribuerat, "pDistribuerade", "bbDistribuerat"},
        {"KLARA", &TAntalFakturor::Ready, "pReady", "bbReady"},
        {"IMPORTERAD", &TAntalFakturor::Importerade, "pImporterat", "bbImporterade"},
        {"VILANDE", &TAntalFakturor::Vilande, "pVilande", "bbVilande"},
    }};
    return keys;
}

quint32 CountFromAntal(int antal)
{
    // The test has to come before the cast: -1 converted directly would become 4294967295.
    return antal > 0 ? static_cast<quint32>(antal) : 0;
}

QString CaptionWithCount(const QString& caption, quint32 count)
{
    // Cutting at the parenthesis removes the count of the previous call, so captions can be
    // refreshed repeatedly: "Attestera (3)" with 5 becomes "Attestera (5)", and with 0
    // "Attestera".
    const qsizetype paren = caption.indexOf(QLatin1Char('('));
    const QString bare = (paren >= 0 ? caption.left(paren) : caption).trimmed();
    if (count == 0)
        return bare;
    return QStringLiteral("%1 (%2)").arg(bare).arg(count);
}

QList<TFirstListCandidate> FirstListCandidates(const TAuthorised& r, const TAntalFakturor& antal)
{
    QList<TFirstListCandidate> candidates;
    // No right is tested because BuildNavigation puts pAttest in every user's tree.
    if (antal.Attestera > 0)
        candidates.append({QStringLiteral("pAttest"), true});
    if ((r.Administrator || r.Scanning) && antal.Nya > 0)
        candidates.append({QStringLiteral("pNya"), true});
    if ((r.Overforing || r.Administrator) && antal.Ready > 0)
        candidates.append({QStringLiteral("pReady"), true});
    if ((r.Overforing || r.Administrator || r.Scanning || r.Arkiv) && antal.Distribuerat > 0)
        candidates.append({QStringLiteral("pDistribuerade"), true});
    // One of these two is added whatever the counts are, so the result is never empty. An
    // administrator without AllaFakturor and with Nya 2, Distribuerat 4 and the other counts 0
    // gets pNya, pDistribuerade, pSkickat.
    if (r.AllaFakturor)
        candidates.append({QStringLiteral("pAlla"), false});
    else
        candidates.append({QStringLiteral("pSkickat"), false});
    return candidates;
}

TNavigationPlan BuildNavigation(const TNavigationInput& in)
{
    const TAuthorised& r = in.rights;
    TNavigationPlan plan;

    TNavNode mina{QStringLiteral("Mina fakturor"), {}, true, {}};
    mina.children.append({QStringLiteral("Attestera"), QStringLiteral("pAttest"), false, {}});
    // Filled completely before it is appended to mina: append stores a copy, so children added
    // afterwards would not reach the tree.
    TNavNode skickat{QStringLiteral("Skickat"), QStringLiteral("pSkickat"), false, {}};
    plan.popupEntries << QStringLiteral("bbAttestera") << QStringLiteral("bbSkickat") << QStringLiteral("sepMina1")
                      << QStringLiteral("sepMina2");
    // Each dimension switch governs two places, the sent list here and, for users with
    // AllaFakturor, the node under "Alla fakturor" below.
    if (in.urvalObjekt1) {
        skickat.children.append({in.objekt1Name, QStringLiteral("pSkickatObjekt1"), false, {}});
        plan.popupEntries << QStringLiteral("bbSkickatObjekt1");
    }
    if (in.urvalObjekt2) {
        skickat.children.append({in.objekt2Name, QStringLiteral("pSkickatObjekt2"), false, {}});
        plan.popupEntries << QStringLiteral("bbSkickatObjekt2");
    }
    mina.children.append(skickat);
    mina.children.append({QStringLiteral("Vilande"), QStringLiteral("pVilande"), false, {}});
    plan.nodes.append(mina);
    plan.barItems << QStringLiteral("nbiMinaFakturor");

    // This must cover every right tested inside the block, or the inner nodes would be lost. Arkiv
    // alone gives just "Distribuerade"; Overforing alone adds "Attesterat" but not the two import
    // lists.
    if (r.Overforing || r.Administrator || r.Scanning || r.Arkiv) {
        TNavNode flode{QStringLiteral("Fakturaflöde"), {}, true, {}};
        if (r.Administrator || r.Scanning) {
            flode.children.append({QStringLiteral("Ej registrerade"), QStringLiteral("pNya"), false, {}});
            flode.children.append({QStringLiteral("Importerade"), QStringLiteral("pImporterat"), false, {}});
            plan.popupEntries << QStringLiteral("bbNya") << QStringLiteral("bbImporterade");
        }
        flode.children.append({QStringLiteral("Distribuerade"), QStringLiteral("pDistribuerade"), false, {}});
        plan.popupEntries << QStringLiteral("bbDistribuerat");
        if (r.Overforing || r.Administrator) {
            flode.children.append({QStringLiteral("Attesterat"), QStringLiteral("pReady"), false, {}});
            plan.popupEntries << QStringLiteral("bbReady");
        }
        plan.nodes.append(flode);
        plan.barItems << QStringLiteral("nbiFakturaflode");
    }

    if (r.AllaFakturor) {
        TNavNode alla{QStringLiteral("Alla fakturor"), QStringLiteral("pAlla"), false, {}};
        plan.popupEntries << QStringLiteral("bbAlla") << QStringLiteral("sepAlla") << QStringLiteral("bbVilande");
        if (in.urvalObjekt1) {
            alla.children.append({in.objekt1Name, QStringLiteral("pObjekt1"), false, {}});
            plan.popupEntries << QStringLiteral("bbObjekt1");
        }
        if (in.urvalObjekt2) {
            alla.children.append({in.objekt2Name, QStringLiteral("pObjekt2"), false, {}});
            plan.popupEntries << QStringLiteral("bbObjekt2");
        }
        alla.children.append({QStringLiteral("Konto"), QStringLiteral("pObjektKonto"), false, {}});
        alla.children.append({QStringLiteral("Pivot"), QStringLiteral("pPivot"), false, {}});
        plan.popupEntries << QStringLiteral("bbKonto") << QStringLiteral("bbPivot");
        plan.nodes.append(alla);
        plan.nodes.append({QStringLiteral("Leverantörer"), QStringLiteral("pLevReg"), false, {}});
        plan.barItems << QStringLiteral("nbiAlla") << QStringLiteral("nbiLevReg");
    }

    // With a single company there is nothing to change to.
    plan.companiesEnabled = in.noCompanies > 1;
    // These two go to every user and come last. Their empty panel name means that a click on them
    // cannot be handled by showing a panel.
    plan.nodes.append({QStringLiteral("Inställningar"), {}, false, {}});
    plan.nodes.append({QStringLiteral("Om"), {}, false, {}});
    return plan;
}

// A panel added here also needs a caption in PanelCaption, which otherwise returns an empty string
// for it.
const QStringList& PanelNames()
{
    static const QStringList names{
        QStringLiteral("pNya"),         QStringLiteral("pImporterat"),     QStringLiteral("pDistribuerade"),
        QStringLiteral("pAttest"),      QStringLiteral("pReady"),          QStringLiteral("pLevReg"),
        QStringLiteral("pAlla"),        QStringLiteral("pSkickat"),        QStringLiteral("pSkickatObjekt1"),
        QStringLiteral("pSkickatObjekt2"), QStringLiteral("pVilande"),     QStringLiteral("pEpostAttest"),
        QStringLiteral("pObjekt1"),     QStringLiteral("pObjekt2"),        QStringLiteral("pObjektKonto"),
        QStringLiteral("pPivot"),
    };
    return names;
}

QString PanelCaption(const QString& panel, const QString& objekt1Name, const QString& objekt2Name)
{
    // The dimension names are answered before the table because they come with each call; inside
    // the static table they would stay as they were at the first call, even after a change of
    // company.
    if (panel == u"pObjekt1" || panel == u"pSkickatObjekt1")
        return objekt1Name;
    if (panel == u"pObjekt2" || panel == u"pSkickatObjekt2")
        return objekt2Name;
    static const QHash<QString, QString> captions{
        {QStringLiteral("pAttest"), QStringLiteral("Attestera")},
        {QStringLiteral("pVilande"), QStringLiteral("Vilande")},
        {QStringLiteral("pSkickat"), QStringLiteral("Skickat")},
        {QStringLiteral("pReady"), QStringLiteral("Attesterat")},
        {QStringLiteral("pNya"), QStringLiteral("Ej registrerade bilder")},
        {QStringLiteral("pAlla"), QStringLiteral("Alla fakturor")},
        {QStringLiteral("pImporterat"), QStringLiteral("Importerade fakturor")},
        {QStringLiteral("pLevReg"), QStringLiteral("Leverantör")},
        {QStringLiteral("pObjektKonto"), QStringLiteral("Konto")},
        {QStringLiteral("pDistribuerade"), QStringLiteral("Distribuerade")},
        {QStringLiteral("pEpostAttest"), QStringLiteral("E-post attest")},
        {QStringLiteral("pPivot"), QStringLiteral("Pivot")},
    };
    return captions.value(panel);
}

QString PanelFormName(const QString& panel)
{
    // Changing a value here cuts a form off from the layouts stored under its old name.
    static const QHash<QString, QString> names{
        {QStringLiteral("pObjekt1"), QStringLiteral("Objekt_1_Form")},
        {QStringLiteral("pObjekt2"), QStringLiteral("Objekt_2_Form")},
        {QStringLiteral("pSkickatObjekt1"), QStringLiteral("Skickat_Objekt_1_Form")},
        {QStringLiteral("pSkickatObjekt2"), QStringLiteral("Skickat_Objekt_2_Form")},
        {QStringLiteral("pObjektKonto"), QStringLiteral("Objekt_Konto")},
    };
    return names.value(panel);
}

bool PanelFormGetsColumn(const QString& panel)
{
    // Written as exclusions, so a new panel gets the column unless it is named here.
    return panel != u"pEpostAttest" && panel != u"pPivot";
}

bool StartNarrow(const QVariant& stored, int screenWidth)
{
    if (stored.isValid() && !stored.isNull()) {
        const QString text = stored.toString().trimmed().toLower();
        // Blank text counts as nothing stored and falls through to the screen width.
        if (stored.typeId() == QMetaType::Bool || !text.isEmpty()) {
            // A value an earlier version wrote in a form this one cannot read counts as absent.
            const bool narrow = ReadBool(stored, true);
            // The two defaults differ only when the text is unreadable: "ja" gives true both times
            // and is used, while "abc" gives true and then false, so the screen decides.
            if (narrow != ReadBool(stored, false))
                return screenWidth < 1300;
            return narrow;
        }
    }
    // The limit itself is wide: 1299 starts narrow, 1300 does not.
    return screenWidth < 1300;
}

} // namespace norvika::main
