#pragma once

// Internals of TvbnData shared by its source files.

#include "Funkp.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

namespace norvika::data {

// A dataset of its own over the generic provider, for one statement of the module's own code.
struct TempQuery {
    db::ClientDataSet ds;
    TempQuery(db::ProviderResolver& resolver, const QString& sql)
    {
        ds.setObjectName(QStringLiteral("qTemp"));
        ds.SetRemoteServer(&resolver);
        ds.SetProviderName(QStringLiteral("dspTemp"));
        ds.SetCommandText(sql);
    }
    db::Param& param(const QString& name) { return ds.Params().ParamByName(name); }
};


// ---- direct lookups (used until the session's cache is handed in) -----------------------------

class TvbnData::DirectLookup : public TLookupCache {
public:
    explicit DirectLookup(TvbnData& data) : m_data(data) {}

    bool FindLev(const QString& LevNr) override
    {
        return find(m_data.cdsLev, QStringLiteral("LEVNR"), LevNr);
    }
    db::ClientDataSet& LevData() override { return m_data.cdsLev; }
    bool FindUser(const QString& UserId) override
    {
        return find(m_data.cdsUsers, QStringLiteral("USERID"), UserId);
    }
    db::ClientDataSet& UserData() override { return m_data.cdsUsers; }
    bool FindObjekt(const QDate& Datum, int Typ, const QString& Nummer) override
    {
        if (IsEmptyStr(Nummer))
            return true;
        TempQuery q(m_data.dspcNorvika,
                    QStringLiteral("SELECT FIRST 1 o.nummer FROM objekt o WHERE o.typ = :Typ AND UPPER(o.nummer) = UPPER(:Nummer)"
                                   " AND UPPER(o.aktiv) = 'J' AND (o.yearid = '.' OR EXISTS (SELECT 1 FROM bokyear y"
                                   " WHERE y.id = o.yearid AND y.starttid <= :Datum AND y.sluttid >= :Datum))"));
        q.param(QStringLiteral("Typ")).SetAsInteger(Typ);
        q.param(QStringLiteral("Nummer")).SetAsString(Nummer.trimmed());
        q.param(QStringLiteral("Datum")).SetAsDate(Datum);
        q.ds.Open();
        return !q.ds.IsEmpty();
    }
    void ClearCache() override { m_stale = true; }

private:
    // Without regard to case; a miss re-reads the dataset once, so rows added since it was read
    // are found.
    bool find(db::ClientDataSet& ds, const QString& key, const QString& value)
    {
        if (IsEmptyStr(value))
            return false;
        const bool browsing = ds.State() == db::DataSetState::Browse || ds.State() == db::DataSetState::Inactive;
        if (!ds.Active())
            ds.Open();
        else if (m_stale && browsing)
            ds.Refresh();
        m_stale = false;
        if (ds.Locate(key, value.trimmed(), db::LocateOption::CaseInsensitive))
            return true;
        if (!browsing)
            return false;
        ds.Refresh();
        return ds.Locate(key, value.trimmed(), db::LocateOption::CaseInsensitive);
    }

    TvbnData& m_data;
    bool m_stale = false;
};

} // namespace norvika::data
