// The Mamut connection string: one place, every value one ODBC attribute.

#include "mamut/MamutApi.h"
#include "mamut/MamutConnection.h"

#include "vbFunc.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace norvika::erp::mamut;

namespace {

// Reads a connection string as an ODBC driver manager does: key=value pairs split at ";", a value
// in braces running to the closing brace with "}}" standing for "}".
QMap<QString, QString> attributes(const QString& text)
{
    // QMap keeps its keys sorted and holds one value per key, so a repeated attribute leaves only
    // its last value. The tests rely on both: they compare the sorted key list, and a smuggled
    // "UID=sa" would show as a changed value.
    QMap<QString, QString> map;
    qsizetype i = 0;
    while (i < text.size()) {
        // The search starts at i, so "=" and ";" inside an earlier value, already stepped over,
        // cannot start a key. Trailing text without "=" ends the parse.
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const QString key = text.mid(i, eq - i).toUpper();
        QString value;
        i = eq + 1;
        if (i < text.size() && text[i] == QLatin1Char('{')) {
            ++i;
            while (i < text.size()) {
                if (text[i] == QLatin1Char('}')) {
                    // The pair must be tried before the single brace: "{a}}b}" reads as "a}b",
                    // whereas taking the first "}" as the end would cut it to "a".
                    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
        } else {
            // A plain value ends at the next ";" or, for the last pair, at the end of the text; a
            // length of -1 makes mid take the rest.
            const qsizetype end = text.indexOf(QLatin1Char(';'), i);
            value = text.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? text.size() : end;
        }
        map.insert(key, value);
        if (i < text.size() && text[i] == QLatin1Char(';'))
            ++i;
    }
    return map;
}

} // namespace

TEST(MamutConnection, EveryValueIsOneAttribute)
{
    // source and catalog are the expected SERVER and DATABASE values; the other members are the
    // input.
    struct Case {
        QString server, instans, password;
        int systemDb, companyNr;
        QString source, catalog;
    };
    // The catalog joins both numbers padded to four digits, so 1 and 12 give Client00010012. A
    // blank instance adds no backslash to the server, and the last case puts separators and braces
    // into three values at once.
    const Case cases[] = {
        {QStringLiteral("sql01"), QString(), QStringLiteral("hemligt"), 1, 1, QStringLiteral("sql01"), QStringLiteral("Client00010001")},
        {QStringLiteral("sql01"), QStringLiteral("MAMUT"), QStringLiteral("x"), 2, 1, QStringLiteral("sql01\\MAMUT"), QStringLiteral("Client00020001")},
        {QStringLiteral("sql01"), QStringLiteral("  "), QStringLiteral("x"), 1, 12, QStringLiteral("sql01"), QStringLiteral("Client00010012")},
        {QStringLiteral("sql;UID=sa"), QStringLiteral("in}st"), QStringLiteral("a;b}c=d{å;PWD=x"), 1, 1,
         QStringLiteral("sql;UID=sa\\in}st"), QStringLiteral("Client00010001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        TMamutConnectionInfo info;
        info.ServerNamn = c.server;
        info.Instans = c.instans;
        info.Password = c.password;
        info.SystemDb = c.systemDb;
        info.CompanyNr = c.companyNr;
        const QMap<QString, QString> a = attributes(MamutConnectionString(info));
        // The exact key list catches an attribute too many as well as a missing one.
        EXPECT_EQ(a.keys(), (QStringList{QStringLiteral("DATABASE"), QStringLiteral("DRIVER"), QStringLiteral("PWD"),
                                         QStringLiteral("SERVER"), QStringLiteral("UID")}));
        EXPECT_EQ(a.value(QStringLiteral("SERVER")), c.source);
        EXPECT_EQ(a.value(QStringLiteral("DATABASE")), c.catalog);
        EXPECT_EQ(a.value(QStringLiteral("UID")), QStringLiteral("Norvika"));
        EXPECT_EQ(a.value(QStringLiteral("PWD")), c.password);
        EXPECT_EQ(a.value(QStringLiteral("DRIVER")), QStringLiteral("FreeTDS"));
    }
}

TEST(MamutConnection, RefusesWhatNoDriverReadsAlikeAndWindowsLogin)
{
    // Gives an empty string when nothing is raised, which then fails the startsWith and contains
    // checks below.
    const auto message = [](const TMamutConnectionInfo& info) {
        try {
            MamutConnectionString(info);
        } catch (const shared::EmyException& e) {
            return e.message();
        }
        return QString();
    };
    TMamutConnectionInfo info;
    info.ServerNamn = QStringLiteral("sql01");
    info.Password = QStringLiteral("rad\nbrytning");
    EXPECT_TRUE(message(info).startsWith(QStringLiteral("Lösenordet för Mamut innehåller ett otillåtet tecken")));
    // The password is made valid again first, so that the tab in the instance is the sole reason
    // for refusal.
    info.Password = QStringLiteral("ok");
    info.Instans = QStringLiteral("a\tb");
    EXPECT_TRUE(message(info).startsWith(QStringLiteral("Instansen för Mamut")));
    info.Instans.clear();
    info.UseWinSecure = true;
    EXPECT_TRUE(message(info).contains(QStringLiteral("SQL-inloggningen \"Norvika\"")));
}

TEST(MamutApi, NoAutomationServerUnlessOneIsInstalled)
{
    // Null is an ordinary answer that callers have to check for; nothing is raised.
    EXPECT_EQ(CreateMamutApi(), nullptr);
}
