/*
 * Takes a list of invoice numbers through the accounting system one at a time, as a transfer or as
 * a read-back. Both runs open each invoice in the one card logic that m_lista hands out, so its
 * cdsLevFaktura is closed again before the next number. Guard objects declared early in each run
 * do the closing work on return and on exceptions alike.
 */
#include "ErpListor.h"

#include "ErpSys.h"
#include "Funkp.h"
#include "vbFunc.h"
#include "visma/ErpAdmin.h"

#include "log/DiagnosticLog.h"

namespace norvika::lists {

namespace {

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

} // namespace

bool OverforbarStatus(const QString& status, data::TErpType type)
{
    // Spaces around the stored status are dropped before an exact, case-sensitive comparison: "
    // psReady " passes for each type, while psAttest passes with erptAdmin but not with
    // erptUnkown.
    const QString s = status.trimmed();
    if (s == QLatin1String("psReady"))
        return true;
    return s == QLatin1String("psAttest") && (type == data::erptAdmin || type == data::erptMamut);
}

QString TOverforAlla::SlutText(int ejOverforda)
{
    return QStringLiteral(" Av fakturorna fördes inte %1 över till affärssystemet!\r\n\r\nDetta eftersom de INTE är konterade utan har statusen \"Attesterad\"")
        .arg(ejOverforda);
}

QString TOverforAlla::NekadeText(const QStringList& nekade)
{
    if (nekade.isEmpty())
        return {};
    return QStringLiteral("Följande fakturor överfördes inte:\r\n\r\n") + nekade.join(QStringLiteral("\r\n\r\n"));
}

int TOverforAlla::Kor(const QList<int>& systemNr)
{
    data::TvbnData& data = m_lista.Data();
    invoice::TKonteringLogic& k = m_lista.Frame();
    db::ClientDataSet& lista = m_lista.cdsLista;
    int ej = 0;
    Nekade.clear();
    // Declared before release and bracket, so it is destroyed after them: the list is read again
    // once the bracket is closed and the controls are released. A failing reload is only logged,
    // since an exception leaving a destructor would end the program.
    struct Stadning {
        TOverforAlla& self;
        ~Stadning()
        {
            try {
                self.m_lista.Las();
                self.m_lista.cdsLista.First();
            } catch (const std::exception& e) {
                diag::error(QStringLiteral("Överför alla: listan kunde inte läsas om: %1").arg(QString::fromUtf8(e.what())));
            }
            self.m_lista.Frame().cdsLevFaktura.Close();
            if (self.Progress.Stop)
                self.Progress.Stop();
        }
    } stadning{*this};
    db::ControlsDisabled release(lista);
    if (LoadOnce && data.ErpType == data::erptAdmin && data.ErpSystem)
        if (auto* admin = dynamic_cast<erp::visma::TErpAdmin*>(data.ErpSystem))
            admin->CreateSPCSAdk();
    invoice::TErpBracket bracket(k, OnBusy);
    const QString namn = data.ErpSystem ? data.ErpSystem->ErpInfo().Name : QString();
    if (Progress.Start)
        Progress.Start(QStringLiteral("Överför fakturor till ") + namn, static_cast<int>(systemNr.size()));
    for (int nr : systemNr) {
        // Outside the try below, so a missing row stops the run with this text and without the
        // invoice number prefix.
        if (!lista.Locate(QStringLiteral("SYSTEMNR"), nr))
            throw shared::EmyException(QStringLiteral("Ett oväntat fel inträffade! Posten saknas! (Rad74)"));
        if (Progress.Step)
            Progress.Step();
        if (!OverforbarStatus(F(lista, "STATUS").AsString(), data.ErpType)) {
            ++ej;
            continue;
        }
        try {
            k.Open(nr);
            if (!k.UpdateErp())
                ++ej;
            k.cdsLevFaktura.Close();
        } catch (const invoice::EOverforingNekad& e) {
            // Claimed or changed by another user: nothing was written; the run goes on.
            k.cdsLevFaktura.Close();
            // A refusal is not counted in ej: of five invoices, with one ineligible and one
            // refused, the result is 1 and Nekade holds one text.
            Nekade << e.message();
        } catch (const std::exception& e) {
            k.cdsLevFaktura.Close();
            throw shared::EmyException(QStringLiteral("Fel på faktura med löp nr %1\r\n\r\n%2").arg(nr).arg(QString::fromUtf8(e.what())));
        }
    }
    if (UppdateraAntal)
        UppdateraAntal();
    return ej;
}

int TImportErp::Kor(const QList<int>& systemNr)
{
    data::TvbnData& data = m_lista.Data();
    erp::TErpSys* erp = data.ErpSystem;
    if (!erp)
        throw shared::EmyException(QStringLiteral("Företaget har inget affärssystem att läsa från."));
    struct Stop {
        TProgress& p;
        ~Stop()
        {
            if (p.Stop)
                p.Stop();
        }
    } stop{Progress};
    if (Progress.Start)
        Progress.Start(QStringLiteral("Uppdaterar fakturan från ") + erp->ErpInfo().Name, static_cast<int>(systemNr.size()));
    int lasta = 0;
    for (int nr : systemNr) {
        // Without a FragaAvbryt a cancel ends the run at once; with one, a no lets it go on. The
        // test comes before the next invoice is opened, so no invoice is left half read.
        if (Progress.Avbryt && Progress.Avbryt() && (!FragaAvbryt || FragaAvbryt()))
            break;
        if (Progress.Step)
            Progress.Step();
        invoice::TKonteringLogic& k = m_lista.Frame();
        k.Open(nr);
        // Closes the invoice at the end of each turn, also on continue and when RefreshErp throws.
        struct Close {
            db::ClientDataSet& ds;
            ~Close() { ds.Close(); }
        } close{k.cdsLevFaktura};
        if (k.cdsLevFaktura.IsEmpty() || F(k.cdsLevFaktura, "DOKNR").AsString().trimmed().isEmpty())
            continue;
        // One unit of work per invoice: what was read back before a failure stays.
        k.RefreshErp();
        ++lasta;
    }
    return lasta;
}

} // namespace norvika::lists
