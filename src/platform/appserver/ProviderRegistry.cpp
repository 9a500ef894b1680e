/*
 * Collects provider settings through chained calls and keeps the finished entries in one list for
 * the process. The builder's setters change its own entry and return the builder; the registry
 * copies such an entry into a shared, immutable object. Lookups hand out a pointer to that object,
 * and add() swaps the pointer in the list instead of changing the object, so a caller can go on
 * using what it found after the lock is released.
 */
#include "ProviderRegistry.h"

#include <QMutex>

namespace server {

namespace {

// A local static is created on first use, so the mutex is ready even for a call made during static
// initialisation.
QMutex& registryMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

ProviderBuilder::ProviderBuilder(ProviderDatabase database, const QString& name)
{
    m_entry.database = database;
    m_entry.definition.name = name;
}

ProviderBuilder& ProviderBuilder::select(const QString& sql)
{
    m_entry.definition.selectSql = sql;
    return *this;
}

ProviderBuilder& ProviderBuilder::writes(const QString& table, const QStringList& keyFields)
{
    m_entry.definition.tableName = table;
    m_entry.definition.keyFields = keyFields;
    return *this;
}

ProviderBuilder& ProviderBuilder::neverWritten(const QStringList& columns)
{
    m_entry.definition.neverWritten = columns;
    return *this;
}

ProviderBuilder& ProviderBuilder::acceptsCommandText()
{
    m_entry.definition.acceptsCommandText = true;
    return *this;
}

ProviderBuilder& ProviderBuilder::changesData()
{
    m_entry.changesData = true;
    return *this;
}

ProviderBuilder& ProviderBuilder::autonomous()
{
    m_entry.autonomous = true;
    // Clears an earlier changesData(); calling that one later in the chain would set the flag
    // again.
    m_entry.changesData = false;
    return *this;
}

ProviderBuilder& ProviderBuilder::detailsBeforeMaster()
{
    m_entry.definition.detailsBeforeMaster = true;
    return *this;
}

ProviderBuilder& ProviderBuilder::administration()
{
    m_entry.administration = true;
    return *this;
}

ProviderBuilder& ProviderBuilder::removedWithMaster()
{
    m_entry.definition.removedWithMaster = true;
    return *this;
}

ProviderBuilder& ProviderBuilder::whereKey()
{
    m_entry.definition.updateMode = db::ProviderDefinition::UpdateMode::WhereKey;
    return *this;
}

ProviderBuilder& ProviderBuilder::nothingRequired()
{
    m_entry.definition.requiredFromSchema = false;
    return *this;
}

ProviderBuilder& ProviderBuilder::detail(const QString& fieldName, const QStringList& masterFields,
                                         const QStringList& detailFields, const ProviderBuilder& definition,
                                         const QString& allRowsSql)
{
    db::ProviderDefinition::Detail detail;
    detail.allRowsSql = allRowsSql;
    detail.fieldName = fieldName;
    detail.masterFields = masterFields;
    detail.detailFields = detailFields;
    // Only the definition is copied. The nested builder's database and entry flags are dropped, so
    // nested(), which names the company database, also serves details of system providers.
    detail.definition = std::make_shared<db::ProviderDefinition>(definition.entry().definition);
    // The detail qMallRader of dspMallar, for example, becomes dspMallar.qMallRader.
    if (detail.definition->name.isEmpty())
        detail.definition->name = m_entry.definition.name + u'.' + fieldName;
    m_entry.definition.details << detail;
    return *this;
}

ProviderRegistry::ProviderRegistry()
{
    // Needs no lock: this runs inside the initialisation of the static in instance(), before
    // another thread can reach the list.
    for (const ProviderEntry& entry : builtInProviders())
        m_entries << std::make_shared<const ProviderEntry>(entry);
}

ProviderRegistry& ProviderRegistry::instance()
{
    static ProviderRegistry registry;
    return registry;
}

ProviderRegistry::EntryPtr ProviderRegistry::find(const QString& name, ProviderDatabase database) const
{
    QMutexLocker lock(&registryMutex());
    for (const EntryPtr& entry : m_entries) {
        if (entry->database == database && entry->definition.name == name)
            return entry;
    }
    return nullptr;
}

ProviderRegistry::EntryPtr ProviderRegistry::find(const QString& name) const
{
    // The mutex must not be held here: each lookup takes it itself, and a QMutex locked twice by
    // one thread deadlocks.
    if (EntryPtr entry = find(name, ProviderDatabase::Company))
        return entry;
    return find(name, ProviderDatabase::System);
}

QList<ProviderEntry> ProviderRegistry::all() const
{
    QMutexLocker lock(&registryMutex());
    // Full copies, so changing the result leaves the registry as it is.
    QList<ProviderEntry> result;
    for (const EntryPtr& entry : m_entries)
        result << *entry;
    return result;
}

void ProviderRegistry::add(const ProviderEntry& entry)
{
    QMutexLocker lock(&registryMutex());
    auto replacement = std::make_shared<const ProviderEntry>(entry);
    for (EntryPtr& existing : m_entries) {
        if (existing->database == entry.database && existing->definition.name == entry.definition.name) {
            // The entry keeps its place in the list; whoever found the old one keeps it alive
            // through their own pointer.
            existing = replacement;
            return;
        }
    }
    m_entries << replacement;
}

} // namespace server
