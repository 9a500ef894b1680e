/*
 * Gives the mail code short forms for its database statements, settings and comparisons. A
 * statement is built from its text, then bound, then opened or executed, and its results are read
 * by column position. The setting helpers read the group epost and supply defaults, and the
 * password and TLS helpers build on them.
 */
#pragma once

// Internals shared by the e-mail centre and the reminder mails.

#include "Twofish.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"
#include "mail/MailEngine.h"

#include <QString>
#include <QVariant>

namespace norvika::epost::detail {

inline const QString kEpost = QStringLiteral("epost");

inline QString IncompleteText()
{
    return QStringLiteral("E-post uppgifterna är inte kompletta!\r\nKomplettera under \"Inställningar E-post\"!");
}

// One statement of the mail code's own fixed text over the generic provider; values always bound.
struct Sql {
    db::ClientDataSet ds;
    Sql(data::TvbnData& data, const QString& text)
    {
        ds.setObjectName(QStringLiteral("qEpost"));
        ds.SetRemoteServer(&data.dspcNorvika);
        ds.SetProviderName(QStringLiteral("dspTemp"));
        ds.SetCommandText(text);
    }
    // Returns the statement itself so that calls can be chained: bind, bind, open. Bind every
    // parameter before open or exec.
    Sql& bind(const char* name, const QVariant& value)
    {
        ds.Params().ParamByName(QString::fromLatin1(name)).SetValue(value);
        return *this;
    }
    Sql& open()
    {
        ds.Open();
        return *this;
    }
    void exec() { ds.Execute(); }
    bool empty() const { return ds.IsEmpty(); }
    QVariant v(int i) const { return ds.Fields(i).AsVariant(); }
    QString s(int i) const { return ds.Fields(i).AsString(); }
};

inline double R2(double v) { return shared::RoundDecimals(v, 2); }
inline double R4(double v) { return shared::RoundDecimals(v, 4); }

// Ignores case and surrounding blanks, so " Abc" equals "abc"; two blank texts are equal as well.
inline bool Same(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Company-wide settings of group epost: the data column, and the text column (passwords, texts).
inline QString Setting(data::TvbnData& data, const char* id, const QString& def = QString())
{
    return data.GetUserDefault(QString(), kEpost, QString::fromUtf8(id), def);
}

inline QString TextSetting(data::TvbnData& data, const char* id, const QString& def = QString())
{
    return data.GetUserDefaultText(QString(), kEpost, QString::fromUtf8(id), def);
}

// The password is stored encoded. When nothing is stored the result is empty and no decoding is
// tried.
inline QString Password(data::TvbnData& data, const char* id)
{
    const QString stored = TextSetting(data, id);
    return stored.isEmpty() ? QString() : shared::DecodeString(stored);
}

inline mail::TlsMode Tls(data::TvbnData& data, const char* ssl, const char* tls)
{
    // A missing setting counts as "N" or "0", and text that is no number becomes 0 through toInt.
    // effectiveTlsMode combines the two settings into one mode.
    return mail::effectiveTlsMode(data::IsJa(Setting(data, ssl, QStringLiteral("N")).trimmed()),
                                  Setting(data, tls, QStringLiteral("0")).trimmed().toInt());
}

} // namespace norvika::epost::detail
