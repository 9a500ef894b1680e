#pragma once

// One statement of the administration's own over the session's generic provider (dspTemp), in
// the session's transaction; values are always bound, never written into the text. A statement
// on what only the database administrator writes (the users) goes through dspTempAdmin, which
// runs as SYSDBA once the session holds that login (TvbnData::CheckSysDba).

#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QString>
#include <QVariantList>

namespace norvika::admin {

struct SessionStatement {
    db::ClientDataSet ds;

    enum class As { User, Administrator };

    SessionStatement(data::TvbnData& data, const QString& sql, As as = As::User)
    {
        ds.setObjectName(QStringLiteral("qAdmin"));
        ds.SetRemoteServer(&data.dspcNorvika);
        ds.SetProviderName(as == As::Administrator ? QStringLiteral("dspTempAdmin") : QStringLiteral("dspTemp"));
        ds.SetCommandText(sql);
    }
    // Positional values: each "?" of the text takes the next one.
    SessionStatement(data::TvbnData& data, const QString& sql, const QVariantList& values, As as = As::User)
        : SessionStatement(data, numbered(sql), as)
    {
        for (int i = 0; i < values.size(); ++i)
            bind(QStringLiteral("P%1").arg(i), values[i]);
    }
    SessionStatement& bind(const QString& name, const QVariant& value)
    {
        ds.Params().ParamByName(name).SetValue(value);
        return *this;
    }

private:
    // The provider binds named parameters: "?" becomes :P0, :P1 ...
    static QString numbered(const QString& sql)
    {
        QString named;
        int n = 0;
        for (const QChar c : sql) {
            if (c == QLatin1Char('?'))
                named += QStringLiteral(":P%1").arg(n++);
            else
                named += c;
        }
        return named;
    }
};

} // namespace norvika::admin
