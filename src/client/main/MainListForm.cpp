/*
 * Keeps one process-wide table of form factories under lower-cased panel names; registering writes
 * it and the lookup reads it.
 */
#include "MainListForm.h"

#include <QHash>

namespace norvika::main {

namespace {

QHash<QString, TListFormFactory>& factories()
{
    // Built at the first call, so static initialisers elsewhere can already register.
    static QHash<QString, TListFormFactory> table;
    return table;
}

} // namespace

void RegisterListForm(const QString& panel, TListFormFactory factory)
{
    const QString key = panel.toLower();
    if (factory)
        factories().insert(key, std::move(factory));
    else
        factories().remove(key);
}

TListFormFactory ListFormFactory(const QString& panel)
{
    return factories().value(panel.toLower());
}

} // namespace norvika::main
