#pragma once

#include <QScopedValueRollback>

// Internals shared by the source files of TKonteringLogic.

#include "vbFunc.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QString>
#include <QVariant>

namespace norvika::invoice::detail {

using data::EditIfBrowse;

inline db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

inline QString S(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name)).AsString();
}

inline double R2(double v) { return shared::RoundDecimals(v, 2); }
inline double R4(double v) { return shared::RoundDecimals(v, 4); }
inline double R6(double v) { return shared::RoundDecimals(v, 6); }

inline bool SameId(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The ids of a ";"-list, empty pieces dropped.
inline QStringList ListItems(const QString& list)
{
    QStringList out;
    for (const QString& part : list.split(QLatin1Char(';')))
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    return out;
}

inline bool ListHolds(const QString& list, const QString& id)
{
    for (const QString& item : ListItems(list))
        if (SameId(item, id))
            return true;
    return false;
}

// One statement of the frame's own code over the generic provider; values always bound.
struct Query {
    db::ClientDataSet ds;
    Query(data::TvbnData& data, const QString& sql)
    {
        ds.setObjectName(QStringLiteral("qKontering"));
        ds.SetRemoteServer(&data.dspcNorvika);
        ds.SetProviderName(QStringLiteral("dspTemp"));
        ds.SetCommandText(sql);
    }
    Query& bind(const QString& name, const QVariant& value)
    {
        ds.Params().ParamByName(name).SetValue(value);
        return *this;
    }
};

// Sets a flag for a scope and puts the previous value back, also on failure.
using FlagGuard = QScopedValueRollback<bool>;

// Freezes a dataset's views for a scope.
using Frozen = db::ControlsDisabled;

} // namespace norvika::invoice::detail
