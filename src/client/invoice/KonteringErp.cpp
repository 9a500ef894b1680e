// TKonteringLogic: notes, the e-mail log and the transfer to the accounting system.

#include "KonteringLogic.h"
#include "KonteringLogic_p.h"

#include "ErpPeriod.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "Msgdlg.h"

#include "appserver/UnitOfWork.h"
#include "log/DiagnosticLog.h"

namespace norvika::invoice {

using namespace detail;

// ---- notes ---------------------------------------------------------------------------------

void TKonteringLogic::NyNotering(const QString& Subject, const QString& Body)
{
    // A note is a change of the invoice: it reaches the table with the invoice's save, which
    // the head in edit state offers.
    EditIfBrowse(cdsLevFaktura);
    cdsNoteringar.CheckBrowseMode();
    cdsNoteringar.Append();
    --TempNr;
    F(cdsNoteringar, "SYSNR").SetAsInteger(TempNr);
    F(cdsNoteringar, "FAKTURASYS").SetValue(F(cdsLevFaktura, "SYSTEMNR").Value());
    F(cdsNoteringar, "USERID").SetAsString(userId());
    F(cdsNoteringar, "TIDPUNKT").SetAsDateTime(m_data.Now());
    F(cdsNoteringar, "SUBJECT").SetAsString(Subject.left(256));
    F(cdsNoteringar, "BODY").SetAsString(Body.left(1024));
    cdsNoteringar.Post();
    changed();
}

void TKonteringLogic::AndraNotering(const QString& Subject, const QString& Body, const QString& Comment)
{
    if (!cdsNoteringar.Active() || cdsNoteringar.IsEmpty())
        return;
    EditIfBrowse(cdsLevFaktura);
    cdsNoteringar.Edit();
    if (F(cdsNoteringar, "SYSNR").AsInteger() <= 0) {
        F(cdsNoteringar, "SUBJECT").SetAsString(Subject.left(256));
        F(cdsNoteringar, "BODY").SetAsString(Body.left(1024));
    } else {
        const QString line = QStringLiteral("------------------ %1 %2 ------------------")
                                 .arg(userId(), m_data.Now().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        const QString body = S(cdsNoteringar, "BODY") + QStringLiteral("\r\n") + line + QStringLiteral("\r\n") + Comment;
        F(cdsNoteringar, "BODY").SetAsString(body.left(1024));
    }
    cdsNoteringar.Post();
    changed();
}

// ---- e-mail log --------------------------------------------------------------------------------

void TKonteringLogic::EMailDelete()
{
    if (!cdsEpost.Active() || cdsEpost.IsEmpty())
        return;
    EditIfBrowse(cdsLevFaktura);
    cdsEpost.Delete();
    changed();
}

namespace {
TEpostResenderFactory& EpostResenderFactory()
{
    static TEpostResenderFactory factory;
    return factory;
}
} // namespace

void SetEpostResenderFactory(TEpostResenderFactory factory)
{
    EpostResenderFactory() = std::move(factory);
}

void TKonteringLogic::EMailResend()
{
    if (!cdsEpost.Active() || cdsEpost.IsEmpty())
        return;
    std::unique_ptr<TEpostResender> own;
    TEpostResender* resender = EpostResender;
    if (!resender && EpostResenderFactory()) {
        own = EpostResenderFactory()(m_data);
        resender = own.get();
    }
    if (!resender) {
        shared::MessageDlg(QStringLiteral("Att skicka e-post igen finns inte i den här versionen av programmet."), shared::mtInformation,
                           {shared::mbOK}, 0);
        return;
    }
    data::HourGlass hourglass;
    const QString guid = S(cdsEpost, "GUID");
    // Delete, send and record go together: a failure keeps the old mail row.
    server::UnitOfWork work(transaction());
    Query del(m_data, QStringLiteral("DELETE FROM epost WHERE eposttyp = 0 AND guid = :Guid"));
    del.bind(QStringLiteral("Guid"), guid);
    del.ds.Execute();
    resender->SkickaEpost(F(cdsLevFaktura, "SYSTEMNR").AsInteger(), S(cdsEpost, "EPOST"), S(cdsEpost, "USERID"));
    work.commit();
    // The time shown is only for the eye: the row it was read with is gone from the table.
    const bool logged = cdsEpost.LogChanges();
    cdsEpost.SetLogChanges(false);
    try {
        cdsEpost.Edit();
        F(cdsEpost, "SKICKAT").SetAsDateTime(m_data.Now());
        cdsEpost.Post();
    } catch (...) {
        cdsEpost.Cancel();
    }
    cdsEpost.SetLogChanges(logged);
    changed();
}

// ---- transfer ----------------------------------------------------------------------------------

void TKonteringLogic::setRowsWritable(bool writable)
{
    cdsLevTransar.SetReadOnly(!writable);
}

void TKonteringLogic::reReadHead()
{
    const int systemnr = F(cdsLevFaktura, "SYSTEMNR").AsInteger();
    Open(systemnr);
}

bool TKonteringLogic::UpdateErp()
{
    erp::TErpSys* connector = m_data.ErpSystem;
    if (!connector)
        throw shared::EmyException(QStringLiteral("Företaget har inget affärssystem att överföra till."));
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty())
        return false;
    const int systemnr = F(cdsLevFaktura, "SYSTEMNR").AsInteger();
    const bool readOnly = cdsLevTransar.ReadOnly();
    struct RestoreReadOnly {
        TKonteringLogic& self;
        bool readOnly;
        ~RestoreReadOnly() { self.cdsLevTransar.SetReadOnly(readOnly); }
    };

    if (status() == data::psAttest) {
        {
            RestoreReadOnly restore{*this, readOnly};
            setRowsWritable(true);
            connector->GetInvoice(cdsLevFaktura, cdsLevTransar);
            cdsLevTransar.CheckBrowseMode();
            if (cdsLevFaktura.State() != db::DataSetState::Browse)
                cdsLevFaktura.Post();
            server::UnitOfWork work(transaction());
            work.apply(cdsLevFaktura, QStringLiteral("fakturan"));
            work.commit();
        }
        reReadHead();
        return S(cdsLevFaktura, "STATUS").trimmed().compare(QStringLiteral("psUpdated"), Qt::CaseInsensitive) == 0;
    }

    // What the database holds decides, not what this card read earlier: another user or another
    // window may have transferred the invoice meanwhile.
    {
        Query q(m_data, QStringLiteral("SELECT doknr, status FROM levfakturor WHERE systemnr = :SystemNr"));
        q.bind(QStringLiteral("SystemNr"), systemnr);
        q.ds.Open();
        if (!q.ds.IsEmpty()) {
            const QString doknr = q.ds.Fields(0).AsString().trimmed();
            const QString stored = q.ds.Fields(1).AsString().trimmed();
            if ((!doknr.isEmpty() && doknr != QLatin1String("0"))
                || stored.compare(QStringLiteral("psUpdated"), Qt::CaseInsensitive) == 0)
                throw shared::EmyException(
                    QStringLiteral("Fakturan med löpnr %1 är redan överförd till affärssystemet (dokumentnummer %2).")
                        .arg(systemnr)
                        .arg(doknr.isEmpty() ? QStringLiteral("-") : doknr));
        }
    }

    cdsLevTransar.CheckBrowseMode();
    cdsAttest.CheckBrowseMode();
    const QString docNr = connector->SaveInvoice(cdsLevFaktura, cdsLevTransar, &cdsAttest);
    try {
        EditIfBrowse(cdsLevFaktura);
        {
            FlagGuard filling(FyllerData, true);
            F(cdsLevFaktura, "DOKNR").SetAsString(docNr);
            F(cdsLevFaktura, "STATUS").SetAsString(QStringLiteral("psUpdated"));
        }
        AddAttestLog(103);
        {
            FlagGuard noChecks(m_rowChecksOff, true);
            cdsLevFaktura.Post();
        }
        server::UnitOfWork work(transaction());
        work.apply(cdsLevFaktura, QStringLiteral("fakturan"));
        work.commit();
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        const QString text = QStringLiteral("Fakturan med löpnr %1 fick dokumentnummer %2 i %3, men det kunde inte sparas i fakturan: %4")
                                 .arg(systemnr)
                                 .arg(docNr, connector->ErpInfo().Name.isEmpty() ? QStringLiteral("affärssystemet") : connector->ErpInfo().Name, reason);
        diag::error(text);
        throw shared::EmyException(text);
    }
    reReadHead();

    auto* periods = dynamic_cast<erp::TErpPeriod*>(connector);
    if (connector->ErpType == data::erptAdmin && periods) {
        RestoreReadOnly restore{*this, cdsLevTransar.ReadOnly()};
        setRowsWritable(true);
        FlagGuard noChecks(m_rowChecksOff, true);
        bool any = false;
        for (cdsLevTransar.First(); !cdsLevTransar.Eof(); cdsLevTransar.Next()) {
            if (F(cdsLevTransar, "PERIODANTAL").AsInteger() <= 0)
                continue;
            const QString id = periods->SavePeriod(cdsLevFaktura, cdsLevTransar);
            if (id.trimmed().isEmpty())
                continue;
            EditIfBrowse(cdsLevTransar);
            F(cdsLevTransar, "PERIODID").SetAsString(id);
            cdsLevTransar.Post();
            any = true;
        }
        cdsLevTransar.CheckBrowseMode();
        if (any || cdsLevFaktura.ChangeCount() > 0) {
            if (cdsLevFaktura.State() != db::DataSetState::Browse)
                cdsLevFaktura.Post();
            server::UnitOfWork work(transaction());
            work.apply(cdsLevFaktura, QStringLiteral("periodiseringarna"));
            work.commit();
        }
    }
    if (cdsLevFaktura.ChangeCount() == 0)
        reReadHead();
    return true;
}

void TKonteringLogic::RefreshErp()
{
    erp::TErpSys* connector = m_data.ErpSystem;
    if (!connector || !cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty())
        return;
    data::HourGlass hourglass;
    const bool browsing = cdsLevFaktura.State() == db::DataSetState::Browse;
    const bool readOnly = cdsLevTransar.ReadOnly();
    FlagGuard filling(FyllerData, true);
    try {
        setRowsWritable(true);
        connector->GetInvoice(cdsLevFaktura, cdsLevTransar);
        BeraknaDiff();
        if (browsing) {
            cdsLevTransar.CheckBrowseMode();
            if (cdsLevFaktura.State() != db::DataSetState::Browse)
                cdsLevFaktura.Post();
            server::UnitOfWork work(transaction());
            work.apply(cdsLevFaktura, QStringLiteral("fakturan"));
            work.commit();
            cdsLevTransar.SetReadOnly(readOnly);
            reReadHead();
            return;
        }
    } catch (...) {
        cdsLevTransar.SetReadOnly(readOnly);
        throw;
    }
    cdsLevTransar.SetReadOnly(readOnly);
}

void TKonteringLogic::RefreshValuta()
{
    erp::TErpSys* connector = m_data.ErpSystem;
    if (!connector)
        return;
    {
        data::HourGlass hourglass;
        connector->ImportValuta();
        m_data.OpenValuta();
    }
    // An approved invoice keeps the rate its approvals were given at.
    if (!cdsLevFaktura.Active() || cdsLevFaktura.IsEmpty() || ValutaLast())
        return;
    EditIfBrowse(cdsLevFaktura);
    valutaChange();
}

} // namespace norvika::invoice
