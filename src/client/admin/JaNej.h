#pragma once

// How the settings pages store a yes/no choice: "J" or "N" written; "J" in any case, with blanks
// around it, read as yes (older rows were written by hand).

#include <QString>

namespace norvika::admin {

inline QString jn(bool value)
{
    return value ? QStringLiteral("J") : QStringLiteral("N");
}

inline bool isJ(const QString& value)
{
    return value.trimmed().compare(QLatin1String("J"), Qt::CaseInsensitive) == 0;
}

} // namespace norvika::admin
