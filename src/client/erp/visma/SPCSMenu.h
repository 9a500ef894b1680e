#pragma once

// The program's own menu in Visma Administration's menu file (DynamicMenu.xml in its folder of
// common files): one Menu element, merged into the file so that other programs' menus stay as
// they are, written whole or not at all.

#include "AdkApi.h"

#include <QList>
#include <QObject>
#include <QString>

namespace norvika::erp::visma {

// The name the menu file uses for a module.
QString SpcsModuleName(tSpcsModuleId Id);

class TSPCSMenuItem {
public:
    QString ItemText;
    QString Parameters;
    bool Separator = false;
    QString ProgramPath;
    tSpcsModuleId ModuleId = REG_ID_NOT_SET;
};

class TSPCSMenuItems {
public:
    TSPCSMenuItem& Add();
    TSPCSMenuItem& Insert(int Index);
    int Count() const { return static_cast<int>(m_items.size()); }
    TSPCSMenuItem& Tables(int Index) { return m_items[Index]; }
    const TSPCSMenuItem& Tables(int Index) const { return m_items[Index]; }

private:
    QList<TSPCSMenuItem> m_items;
};

class TSPCSMenu : public QObject {
    Q_OBJECT
public:
    explicit TSPCSMenu(QObject* Owner = nullptr);

    QString Menu;             // the Name of the menu's element
    QString GemensammaPath;   // the folder written to; blank: SPCSPath
    TSPCSMenuItems Items;
    QString SPCSPath;         // the folder an existing file is read from

    // Merges the menu into the file; true, or EmyException.
    bool Execute();
};

} // namespace norvika::erp::visma
