#pragma once

#include "db/Provider.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace server {

// The database a provider reads and writes.
enum class ProviderDatabase { Company, System };

struct ProviderEntry {
    ProviderDatabase database = ProviderDatabase::Company;
    db::ProviderDefinition definition;
    // Reading it changes data (a procedure run through EXECUTE PROCEDURE): it counts as work of
    // the session's transaction, like applied updates.
    bool changesData = false;
    // Its procedure does all its work in an autonomous transaction of its own (a number drawn
    // from a series): it runs once with Execute like one that changes data, but leaves nothing
    // in the session's transaction, which therefore stays free to renew its view before reads.
    bool autonomous = false;
    // The administration's: it writes what only the database administrator may write (the users
    // and their rights, the schema version). On a session that holds the administrator's login
    // (Session::openAdministration) it runs on the administrator's connection, as every provider
    // of the system database does.
    bool administration = false;
};

// Builds one registry entry in one expression, e.g.
//   companyDb("dspLev").select("SELECT * FROM leverantorer").writes("leverantorer", {"LEVNR"})
class ProviderBuilder {
public:
    ProviderBuilder(ProviderDatabase database, const QString& name);

    ProviderBuilder& select(const QString& sql);
    ProviderBuilder& writes(const QString& table, const QStringList& keyFields);
    ProviderBuilder& neverWritten(const QStringList& columns);
    ProviderBuilder& acceptsCommandText();
    ProviderBuilder& changesData();
    // The procedure works in an autonomous transaction of its own (see ProviderEntry::autonomous).
    ProviderBuilder& autonomous();
    // The administration's (see ProviderEntry::administration).
    ProviderBuilder& administration();
    // For a detail: the database deletes its rows with their master (a trigger), so a deleted
    // master takes them along without a statement of their own.
    ProviderBuilder& removedWithMaster();
    // A changed master row is written after its details (see
    // db::ProviderDefinition::detailsBeforeMaster).
    ProviderBuilder& detailsBeforeMaster();
    // UPDATE and DELETE find the row by its key alone (default: by every comparable column).
    ProviderBuilder& whereKey();
    // No field is required on the client; the table's defaults and triggers fill what is missing.
    ProviderBuilder& nothingRequired();
    // A nested detail: masterFields of each master row fill the detail's parameters and, on
    // insert, its columns of the same names as detailFields. allRowsSql, when given, reads the
    // details of every master at once.
    ProviderBuilder& detail(const QString& fieldName, const QStringList& masterFields, const QStringList& detailFields,
                            const ProviderBuilder& definition, const QString& allRowsSql = QString());

    const ProviderEntry& entry() const { return m_entry; }
    operator ProviderEntry() const { return m_entry; }

private:
    ProviderEntry m_entry;
};

inline ProviderBuilder companyDb(const QString& name) { return ProviderBuilder(ProviderDatabase::Company, name); }
inline ProviderBuilder systemDb(const QString& name) { return ProviderBuilder(ProviderDatabase::System, name); }
// A detail's own definition; it carries no name of its own.
inline ProviderBuilder nested(const QString& sql) { return ProviderBuilder(ProviderDatabase::Company, QString()).select(sql); }

// Every provider the server offers, by name and database. Names are exact (the misspelt
// historical names such as dspPicutres and dsplEVFaktura are the ones clients use). One name may
// exist in both databases (dspDefaults, dspFast): the company's is found first.
class ProviderRegistry {
public:
    // The built-in table (Providers.cpp) plus whatever was added.
    static ProviderRegistry& instance();

    using EntryPtr = std::shared_ptr<const ProviderEntry>;

    EntryPtr find(const QString& name, ProviderDatabase database) const;
    // The company database's provider of that name, else the system database's.
    EntryPtr find(const QString& name) const;
    QList<ProviderEntry> all() const;

    // Adds or replaces (same name and database) an entry; register before sessions use it.
    void add(const ProviderEntry& entry);

private:
    ProviderRegistry();
    QList<EntryPtr> m_entries;
};

// The built-in table, in Providers.cpp.
QList<ProviderEntry> builtInProviders();

} // namespace server
