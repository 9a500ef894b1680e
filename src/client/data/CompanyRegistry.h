#pragma once

// What the data module's switch of company over the direct connection (TvbnData::SetCompany)
// needs of the company and user registry (TvbnLicenser), which the program body hands it.

#include <QList>
#include <QString>

#include <optional>

namespace norvika::data {

// A company: a row of the registry's company table, or of the old installation's companies.xml;
// the one company type of the session's company list, the registry and the administration.
struct TCompanyRow {
    QString Name;
    QString Databas;                 // the database's file name
    QString Extra1;                  // the accounting system's company folder
    QString Guid;
    std::optional<int> ErpSystem;    // TErpType; none when companies.xml leaves it blank

    bool operator==(const TCompanyRow&) const = default;
};

// The companies of an older installation's companies.xml: one child element of the root per
// company, with the child elements name ("@@@" stands for "&"), database, extra1, guid and
// erpsystem (blank: none). Throws shared::EmyException for a file that cannot be read, is no
// XML or names no accounting system by number.
QList<TCompanyRow> ReadCompaniesXml(const QString& path);

class TCompanyRegistry {
public:
    virtual ~TCompanyRegistry() = default;

    // Schema update of the system database; true when an update ran and succeeded.
    virtual bool LicensDatabaseUpdate() = 0;
    // Every registered company, read afresh.
    virtual QList<TCompanyRow> Companies() = 0;
    // Registers a company and commits.
    virtual void AddCompany(const TCompanyRow& company) = 0;
    // Copies the users of every registered company into the registry.
    virtual void ImportUsers() = 0;
    // Registers the companies of companies.xml in the program folder (or the session's company).
    virtual bool ImportCompaniesXML() = 0;
    // Closes the registry's own direct connection to the system database.
    virtual void CloseSystemDatabase() = 0;
};

} // namespace norvika::data
