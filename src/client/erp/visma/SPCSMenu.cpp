/*
 * Builds one named menu from the caller's item list and puts it into DynamicMenu.xml. Callers fill
 * Items, Menu and SPCSPath, then call Execute, which loads the present file from SPCSPath, finds
 * or creates the Menu element, rebuilds its children and saves the whole document to
 * GemensammaPath. Failed checks and a failed write surface as EmyException, and the file is
 * touched only by the save at the end.
 */
#include "SPCSMenu.h"

#include "vbDocument.h"
#include "vbFunc.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace norvika::erp::visma {

using shared::EmyException;

// The enum value indexes the table directly, so the names must stand in the enum's order, and a
// module added after the last one needs both a name here and a new upper bound in the check. A
// value outside the range gives a null string instead of a read past the table.
QString SpcsModuleName(tSpcsModuleId Id)
{
    static const char* const names[] = {
        "REG_ID_NOT_SET", "REG_ID_CUSTOMER", "REG_ID_SUPPLIER", "REG_ID_OFFER", "REG_ID_ORDER", "REG_ID_INVOICE",
        "REG_ID_SUPPLIER_INVOICE", "REG_ID_ARTICLE", "REG_ID_PROJEKT", "REG_ID_ACCOUNT", "REG_ID_DISCOUNT_AGREEMENT",
        "REG_ID_INVENTORY_ARTICLE", "REG_ID_MANUAL_DELIVERY_IN", "REG_ID_MANUAL_DELIVERY_OUT", "REG_ID_BOOKING", "REG_ID_PRICE",
        "REG_ID_MEMBER", "REG_ID_DELIVERY_NOTE", "REG_ID_CUSTOMERPAYMENT", "REG_ID_SUPPLIERPAYMENT", "REG_ID_VERIFICATION",
        "REG_ID_CONTACT", "REG_ID_AGREEMENT"};
    const int index = static_cast<int>(Id);
    return index >= 0 && index <= REG_ID_AGREEMENT ? QString::fromLatin1(names[index]) : QString();
}

// Fill in the returned item before the next Add or Insert: a growing list can move its elements.
TSPCSMenuItem& TSPCSMenuItems::Add()
{
    m_items.append(TSPCSMenuItem());
    return m_items.last();
}

TSPCSMenuItem& TSPCSMenuItems::Insert(int Index)
{
    m_items.insert(Index, TSPCSMenuItem());
    return m_items[Index];
}

TSPCSMenu::TSPCSMenu(QObject* Owner)
    : QObject(Owner)
{
}

bool TSPCSMenu::Execute()
{
    if (Menu.trimmed().isEmpty())
        throw EmyException(QStringLiteral("Inget namn angivet för menyn"));
    if (Items.Count() == 0)
        throw EmyException(QStringLiteral("Finns inga menyval att skapa"));
    if (SPCSPath.trimmed().isEmpty())
        throw EmyException(QStringLiteral("Ingen sökväg till gemensamma filer i SPCS"));

    shared::TvbXMLDocument doc;
    const QString existing = shared::AddPathDelimiter(SPCSPath) + QStringLiteral("DynamicMenu.xml");
    QDomElement root;
    if (QFileInfo::exists(existing)) {
        doc.LoadFromFile(existing);
        root = doc.documentElement();
    }
    // Covers both a missing file and a document without a root. The declaration is appended first
    // because it must precede the root element.
    if (root.isNull()) {
        doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"ISO-8859-1\"")));
        root = doc.createElement(QStringLiteral("DynamicMenuSetup"));
        doc.appendChild(root);
    }

    // The last Menu element of this name is ours; the others belong to other programs.
    QDomElement menu;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.tagName().compare(QStringLiteral("Menu"), Qt::CaseInsensitive) == 0
            && e.attribute(QStringLiteral("Name")).compare(Menu, Qt::CaseInsensitive) == 0)
            menu = e;
    if (menu.isNull()) {
        menu = doc.createElement(QStringLiteral("Menu"));
        menu.setAttribute(QStringLiteral("Name"), Menu);
        root.appendChild(menu);
    }
    // Clearing first makes items no longer in Items vanish from the file, while the element keeps
    // its place among the other menus.
    while (menu.hasChildNodes())
        menu.removeChild(menu.firstChild());
    for (int i = 0; i < Items.Count(); ++i) {
        const TSPCSMenuItem& item = Items.Tables(i);
        if (item.Separator) {
            menu.appendChild(doc.createElement(QStringLiteral("Separator")));
            continue;
        }
        QDomElement element = doc.createElement(QStringLiteral("MenuItem"));
        element.setAttribute(QStringLiteral("Path"), item.ProgramPath);
        element.setAttribute(QStringLiteral("Parameters"), item.Parameters);
        if (item.ModuleId != REG_ID_NOT_SET)
            element.setAttribute(QStringLiteral("ModuleId"), SpcsModuleName(item.ModuleId));
        element.appendChild(doc.createTextNode(item.ItemText));
        menu.appendChild(element);
    }

    // The resolved folder is stored back, so a later Execute writes there even if SPCSPath has
    // changed since.
    GemensammaPath = shared::AddPathDelimiter(GemensammaPath.isEmpty() ? SPCSPath : GemensammaPath);
    const QString target = GemensammaPath + QStringLiteral("DynamicMenu.xml");
    // Visma Administration reads the file at its start: it must find it whole, the old or the new.
    QSaveFile file(target);
    // QSaveFile writes to a temporary file that commit() renames over the target, so a failure in
    // any of the three steps leaves the old file in place.
    const QByteArray bytes = doc.SaveToBytes();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EmyException(QStringLiteral("Kunde inte skapa filen ") + target);
    if (!QFileInfo::exists(target))
        throw EmyException(QStringLiteral("Kunde inte skapa filen ") + target);
    return true;
}

} // namespace norvika::erp::visma
