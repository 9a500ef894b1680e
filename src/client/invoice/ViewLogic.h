#pragma once

// The invoice card's core: the save of an invoice with its pages, the status it gets, the
// approvals, the transfer and the hidden status change. TViewForm wires its widgets to it; the
// work lists and the imported invoices reuse it; tests drive it without a window.

#include "KonteringLogic.h"

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

namespace server {
class UnitOfWork;
}

namespace norvika::data {
class TKonteraMall;
}

namespace norvika::invoice {
class TPeriodAdm;
}

namespace norvika::capture {
class TQRImport;
}

namespace norvika::invoice {

// One page of the card's page strip: the picture and its page (0: the picture itself).
struct TSidaRef {
    qint64 BildNr = 0;
    int SidNr = 0;
};

// What decides the status an invoice gets at a save.
struct TStatusUnderlag {
    TPictureStatus Status = data::psNew;       // the status before the save
    int ExtraStatus = 0;                       // 0 normal, 1 on hold, 9 voided
    bool LevNrBlank = false;                   // no supplier number
    TPictureStatus Level = data::psReceived;   // the approval level reached (psAttest: automatic approver)
    double Diff = 0;                           // amount without VAT less the coding rows; 0 balances
    TPictureStatus Tvinga = data::psUnkown;    // a status forced by the caller
};

// The status an invoice gets at a save; a transferred invoice keeps its status.
TPictureStatus NyStatus(const TStatusUnderlag& u);

// The difference between the head's amount without VAT and the coding rows (sign of a credit
// note applied); 0 when the coding balances.
double StatusDiff(TKonteringLogic& k);

// Puts the status into the head of the frame with the rows that go with it: the hold rows (220,
// 221, 222), the void rows (230, 231, 232) and, for a voided invoice, no e-mail log. Computes
// the status from the frame's head and approval rows; Tvinga, when set, is stored instead.
// Returns the status stored. The head is left in edit state.
TPictureStatus SattFakturaStatus(TKonteringLogic& k, TPictureStatus Level, TPictureStatus Tvinga = data::psUnkown);

// Deletes the whole e-mail log of a voided invoice, in the caller's open transaction (the frame
// shows only the mails waiting for an answer).
void RaderaEpostLogg(data::TvbnData& data, int SystemNr);

// The scope of a transfer or read-back through the accounting system: the frame fills its data
// from the connector, the caller's navigation and button are disabled and the connector's
// interface is open; all of it is undone on every way out.
class TErpBracket {
public:
    TErpBracket(TKonteringLogic& k, const std::function<void(bool busy)>& onBusy);
    ~TErpBracket();
    TErpBracket(const TErpBracket&) = delete;
    TErpBracket& operator=(const TErpBracket&) = delete;

private:
    TKonteringLogic& m_k;
    std::function<void(bool)> m_onBusy;
    bool m_opened = false;
};

class TViewLogic : public QObject {
    Q_OBJECT
public:
    explicit TViewLogic(TKonteringLogic& frame, QObject* parent = nullptr);
    ~TViewLogic() override;

    TKonteringLogic& Frame() const { return m_k; }
    data::TvbnData& Data() const { return m_k.Data(); }

    // True while a save or a cancel runs (others read it around their own saves).
    bool Sparar = false;
    // A status the next saves store whatever the rules say (psUnkown: none).
    TPictureStatus TvingaStatus = data::psUnkown;
    // The page strip, in order.
    QList<TSidaRef> Sidor;
    // Whether the coding panel is enabled.
    bool KonteringPanelEnabled = true;

    // ---- what the card wires in
    // The note the page viewer shows: its text into notis, its rectangle as the result.
    std::function<QString(QString& notis)> GetNotis;
    // Hourglass and frozen controls on (true) and off (false).
    std::function<void(bool busy)> OnBusy;
    // The navigation tree and transfer button disabled (true) and enabled again (false).
    std::function<void(bool busy)> OnErpBusy;
    // The information of a new running number; a message box when unset.
    std::function<void(const QString& text)> OnInformation;
    // A cancelled new registration: the page strip is emptied and adding pages starts again.
    std::function<void()> OnNyRegistrering;
    // The main window's counts per list.
    std::function<void()> UppdateraAntal;
    // After a save: the coding tab and the actions' state.
    std::function<void()> OnSparad;
    // Work of the form around the card (a work list) inside the save's unit of work, before the
    // commit: what it writes is stored with the invoice or not at all.
    std::function<void(server::UnitOfWork& work)> OnSparaIEnhet;

    // ---- save and cancel
    // True when the invoice was saved; false when a check stopped it (message shown) or the
    // invoice had been changed by another user (then cancelled). Failures of the server are
    // thrown after everything was rolled back; the card keeps the edits.
    bool aSparaExecute();
    void aAvbrytExecute();
    void KonverteraPdfSidor(TPictureStatus Status, int SystemNr);

    // ---- approvals
    bool aAttest1Enabled() const;
    void aAttest1Execute();
    // Records the current user's approval of one level; false when refused over the limit.
    bool DoAttest(TAttestTyp Typ);

    // ---- the coding grid's double-click
    enum class TDubbelklick { Inget, Periodisering, Avsignerad, Signerad, Foljesedel };
    // On the focused coding row, clicked in the column FieldName. Accrual and delivery notes are
    // for the caller to open.
    TDubbelklick GridDblClick(const QString& FieldName, bool PeriodEnabled, bool GridEditable);

    // ---- transfer and coding aids
    bool aErpEnabled() const;
    bool aErpExecute();
    bool aMallEnabled(bool GridEditable, bool MallEnabled) const;
    bool aPeriodiseringEnabled(bool GridEditable) const;
    // The coding template: the dialog (showDialog, true on OK) is opened over the head's date,
    // amount and template, with factor -1 for a credit note; on OK the head takes its amounts
    // back and one coding row is appended per result row. False when nothing was taken.
    bool aMallExecute(const std::function<bool(data::TKonteraMall& mall)>& showDialog);
    // The accrual of the focused coding row: whether it is of the older kind ("<OLD>" in its id),
    // its record filled from the row for the dialog, and the accepted record taken back. An
    // invoice already in the accounting system has the accrual booked there at once and is
    // saved; a failure there cancels the head's edits and is raised again.
    bool PeriodGammal() const;
    void FyllPeriod(TPeriodAdm& adm);
    void TaPeriod(TPeriodAdm& adm);
    // The start day of a new accrual for the focused row.
    QDate PeriodStart() const;

    // ---- QR prefill
    // Copies the payment record of a QR code into the head, field by field name (the due date
    // last, as the supplier's terms would otherwise decide it), posts the head through the
    // frame's checks and puts it into edit state again.
    void KopieraQrPost(const db::ClientDataSet& record);
    // The whole prefill for a payload: read, ask when needed (showDialog returns true on OK),
    // copy. False when nothing was taken.
    bool QrForifyll(const QString& payload, const std::function<bool(capture::TQRImport& qr)>& showDialog);

    // ---- the hidden status menu ("Attesterad": psAttest, "Klar": psReady)
    void SattStatus(TPictureStatus Status);

protected:
    // Work of a descendant inside the save's unit of work, before the commit.
    virtual void SparaIEnhet(server::UnitOfWork& work)
    {
        if (OnSparaIEnhet)
            OnSparaIEnhet(work);
    }

private:
    void kontrolleraSidor(bool ny, int systemnr);
    void lankaSidor(int systemnr, const QString& levnr, const QString& status);
    void autoAttestera();
    // Whether each counted level-2 approver's limit covers the invoice; else the refusal is shown.
    bool attestRattHaller();
    void attestera(bool sparaDirekt);
    bool doAttest(TAttestTyp Typ, bool sparaDirekt);
    void gePerNummer(int nr);
    void information(const QString& text);
    TPictureStatus status() const;

    TKonteringLogic& m_k;
};

} // namespace norvika::invoice
