/*
 * Turns the unlocked mass-update values into column assignments and writes them to suppliers.
 * SetValues fills the shared assignment list, and NewValues, Kontrollera and DoUpdate all read
 * from it, so it has to be called first. Kor checks the list once, then runs one UPDATE per
 * supplier inside a single unit of work.
 */
#include "Massuppdat.h"

#include "Leverantorer.h"
#include "appserver/UnitOfWork.h"
#include "db/ClientDataSet.h"
#include "vbFunc.h"
#include "vbnDataM.h"

namespace norvika::registers {

namespace {

// Trims the text and turns blank into a null value, so an unlocked but empty editor clears the
// column: "  " gives NULL, " ab " gives "ab".
QVariant textOrNull(const QString& value)
{
    const QString t = value.trimmed();
    return t.isEmpty() ? QVariant() : QVariant(t);
}

} // namespace

// Replaces earlier assignments instead of adding to them. A locked editor gives no entry, so its
// column is left out of the UPDATE.
void TMassuppdat::SetValues(const TMassuppdatVarden& v)
{
    m_tilldelningar.clear();
    if (v.Diskretion)
        m_tilldelningar.append({QStringLiteral("authorised"), QVariant(*v.Diskretion ? 1 : 0)});
    // The column holds the opposite of the box: ticked writes "N" to raderad, unticked writes "J".
    if (v.Aktiv)
        m_tilldelningar.append({QStringLiteral("raderad"), QVariant(*v.Aktiv ? QStringLiteral("N") : QStringLiteral("J"))});
    if (v.KontoKost)
        m_tilldelningar.append({QStringLiteral("kontokost"), textOrNull(*v.KontoKost)});
    if (v.Konto)
        m_tilldelningar.append({QStringLiteral("konto"), textOrNull(*v.Konto)});
    if (v.Attest1)
        m_tilldelningar.append({QStringLiteral("attest1"), textOrNull(*v.Attest1)});
    if (v.Attest2)
        m_tilldelningar.append({QStringLiteral("attest2"), textOrNull(*v.Attest2)});
    if (v.Mall)
        m_tilldelningar.append({QStringLiteral("mall"), *v.Mall < 1 ? QVariant() : QVariant(*v.Mall)});
}

QString TMassuppdat::NewValues() const
{
    QStringList parts;
    // Parameters are numbered by position in the list, not by column. With only Diskretion and
    // Mall unlocked the result is "authorised = :V0,mall = :V1". DoUpdate binds by the same index,
    // so the two loops must stay in step.
    for (int i = 0; i < m_tilldelningar.size(); ++i)
        parts << QStringLiteral("%1 = :V%2").arg(m_tilldelningar.at(i).Kolumn).arg(i);
    return parts.join(QLatin1Char(','));
}

std::optional<TMassuppdatFel> TMassuppdat::Kontrollera() const
{
    for (const TTilldelning& t : m_tilldelningar) {
        const QString value = t.Varde.isNull() ? QString() : t.Varde.toString();
        if (t.Kolumn == u"kontokost" || t.Kolumn == u"konto") {
            if (!KontoGiltigt(m_data, value, m_data.Now().date()))
                return TMassuppdatFel{t.Kolumn, QStringLiteral("Felaktigt konto angivet!")};
        } else if ((t.Kolumn == u"attest1" || t.Kolumn == u"attest2") && !value.trimmed().isEmpty()) {
            // CheckUsers reports a refusal by throwing; the catch turns it into a result that
            // carries the column, so the dialog can focus the right editor.
            try {
                m_data.CheckUsers(value);
            } catch (const shared::EmyException& e) {
                return TMassuppdatFel{t.Kolumn, shared::MessageOf(e).trimmed()};
            }
        }
    }
    return std::nullopt;
}

void TMassuppdat::DoUpdate(const QString& ALevNr)
{
    // Without assignments the SET clause would be empty and the SQL invalid.
    if (m_tilldelningar.isEmpty())
        return;
    db::ClientDataSet q;
    q.SetRemoteServer(&m_data.dspcNorvika);
    q.SetProviderName(QStringLiteral("dspTemp"));
    q.SetCommandText(QStringLiteral("UPDATE leverantorer SET %1 WHERE levnr = :LevNr").arg(NewValues()));
    for (int i = 0; i < m_tilldelningar.size(); ++i)
        q.Params().ParamByName(QStringLiteral("V%1").arg(i)).SetValue(m_tilldelningar.at(i).Varde);
    q.Params().ParamByName(QStringLiteral("LevNr")).SetAsString(ALevNr);
    q.Execute();
}

int TMassuppdat::Kor(const QStringList& levNr)
{
    if (const std::optional<TMassuppdatFel> fel = Kontrollera())
        throw shared::EmyException(fel->Text);
    // Opened only after the check has passed, so a refused value leaves no transaction to undo.
    server::UnitOfWork work(m_data.sqlcDataSnap.methods());
    int antal = 0;
    for (const QString& nr : levNr) {
        try {
            DoUpdate(nr);
        } catch (const std::exception& e) {
            work.rollback();
            throw shared::EmyException(
                QStringLiteral("Leverantör %1 kunde inte uppdateras; inga leverantörer ändrades.\r\n%2").arg(nr, shared::MessageOf(e)));
        }
        ++antal;
    }
    work.commit();
    // Cleared after the commit, so that later reads do not get supplier data cached before the
    // run.
    m_data.Cache().ClearCache();
    return antal;
}

} // namespace norvika::registers
