#pragma once

// The coding frame's core: one supplier invoice with its coding rows, approvers and approval
// rows, notes and e-mail log, and every rule the frame applies to them (checks, editability,
// approval rights and limits, seals, the difference between head and rows, revoking, transfer).
// TFrameKontering only wires widgets to it; tests drive it without a window.
//
// The card loads an invoice by closing cdsLevFaktura, setting its parameter SystemNr and opening
// it; a new invoice is an append to the empty dataset (SystemNr -1). Saving is the card's.

#include "Overforing.h"
#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace server {
class TransactionControl;
}

namespace norvika::erp {
class TErpSys;
class TErpPeriod;
}

namespace norvika::invoice {

using data::TPictureStatus;

enum TAttestTyp { atAttestNone = 0, atAttest1 = 1, atAttest2 = 2 };

// What SetRedigering allows; the frame enables its controls from it.
struct TRedigering {
    bool LoggDelete = false;        // revoking approvals in the approval log
    bool StatusEnabled = false;     // the state choice (hold, void)
    bool HeadFields = false;        // invoice number, OCR, dates, objects, currency, rate, credit number
    bool GridEdit = false;          // editing coding rows
    bool GridInsertDelete = false;  // appending and deleting coding rows
    bool BeloppEnabled = false;     // amount, VAT and "Kredit"
    // Currency, rate and the rate refresh: not once an approval is done, which was given for the
    // amount in this currency (the core refuses the change as well).
    bool ValutaEnabled = false;
    bool PayBlockEnabled = false;   // "Spärrad för utbetalning"
    bool ValutaVisible = false;     // currency, rate and "Kurs:"
    bool ValutaRefreshVisible = false;
    bool ObjectListEnabled = false; // the card's controls that follow the head
    bool RowsReadOnly = false;      // the invoice is transferred
    bool StatusReadOnly = false;
};

// The coding grid's footer (the differences, not plain sums).
struct TFooter {
    double Belopp = 0;
    double Debet = 0;
    double Kredit = 0;
    // Drawn red bold when not balanced, else bold.
    bool BeloppRed = false;
    bool DebetRed = false;
    bool KreditRed = false;
};

// How the approver picker is to be opened for one level.
struct TPickerSetup {
    double AttestBelopp = 0;   // lowest approval limit a user must have; 0 = any
    QString Selected;          // the level's list
    int Typ = 1;               // 1 or 2
    int InvoiceNr = -1;        // the head's SYSTEMNR
    bool AllowChange = false;  // whether the selection may be changed
};

// Sends one approval mail again (the e-mail centre); records the new mail row in the open server
// transaction. Until a program installs one, resending says it is not in this version.
class TEpostResender {
public:
    virtual ~TEpostResender() = default;
    virtual void SkickaEpost(int SystemNr, const QString& Epost, const QString& UserId) = 0;
};

// Makes the resender of one resend (the e-mail centre registers it when the program starts);
// a logic without its own EpostResender uses it.
using TEpostResenderFactory = std::function<std::unique_ptr<TEpostResender>(data::TvbnData& data)>;
void SetEpostResenderFactory(TEpostResenderFactory factory);

// The text of an approval row's type in the log; 103 adds the connector's caption.
QString AttestTypText(int typ, const QString& erpCaption);

// The lookup field's insertion of a user into a list (single-entry mode): the list becomes that
// user alone when already named; otherwise the id goes in at the cursor (replacing the selection)
// or at the end.
QString InfogaAttestUser(const QString& text, const QString& userId, int cursorPos, int selStart, int selLength);

// The approve button's caption: "A&ttestera" when the user waits to attest (pending2) while no
// other user waits to approve (pending1), or when the invoice is approved on level 1 (a click then
// attests); otherwise "G&odkänna". pending1 and pending2 are the users who still have to approve
// each level.
QString GodkannCaptionRule(const QStringList& pending1, const QStringList& pending2, const QString& user,
                           data::TPictureStatus status);

class TKonteringLogic : public QObject {
    Q_OBJECT
public:
    explicit TKonteringLogic(data::TvbnData& data, QObject* parent = nullptr);
    ~TKonteringLogic() override;
    TKonteringLogic(const TKonteringLogic&) = delete;
    TKonteringLogic& operator=(const TKonteringLogic&) = delete;

    // ---- datasets
    db::ClientDataSet cdsLevFaktura;     // dsplEVFaktura, parameter SystemNr
    db::ClientDataSet cdsLevTransar;     // nested coding rows (qLevTransar)
    db::ClientDataSet cdsAttest;         // nested approval rows (qAttest)
    db::ClientDataSet cdsNoteringar;     // nested notes (qNoteringar)
    db::ClientDataSet cdsSparaAttest;    // nested approval log joined with mails (qSparaAttest)
    db::ClientDataSet cdsEpost;          // nested approval mails waiting for an answer (qEpost)
    db::ClientDataSet cdsData;           // in memory: ATTEST1, ATTEST2 being edited
    db::ClientDataSet cdsAttestClone;    // clone of cdsAttest, for revoking
    db::ClientDataSet cdsSearchObjekt1;  // dspSearchObjekt: active objects of dimension 1 at DATUM
    db::ClientDataSet cdsSearchObjekt2;  // likewise dimension 2

    // ---- fields of the frame
    bool KanAdmin = false;
    bool HidergStatus = false;
    bool FyllerData = false;
    bool Fyller = false;
    int TempNr = 0;
    double OldBelopp = 0;
    double OldValuta = 0;
    double DiffBelopp = 0;
    double DiffValuta = 0;
    QString TolkId;
    TAttestTyp bAttestTypClick = atAttestNone;
    TPictureStatus minAttestLevel = data::psUnkown;
    bool GodkantDenna = false;
    bool AttesteratDenna = false;
    // Set by the card that embeds the frame: it is the list of all invoices.
    bool AllaFakturor = false;

    // ---- what the frame shows (kept up to date by the rules; OnStateChanged tells)
    const TRedigering& Redigering() const { return m_redigering; }
    bool SupplierEnabled() const { return m_supplierEnabled; }
    bool Attest1Enabled() const { return m_attest1Enabled; }
    bool Attest2Enabled() const { return m_attest2Enabled; }
    // The approve button's caption by the caption rule over who still has to approve each level.
    QString GodkannCaption() const;
    bool KreditNummerVisible() const;
    bool KrediteradVisible() const { return m_krediteradVisible; }
    bool VisaSysNrGrey() const;
    bool NoteringarImage() const;
    bool OcrVisible() const;
    bool DiskretionVisible() const;
    bool StatusChoiceVisible() const;
    // Item 0 of the state choice: "Återställ", "Ny" or the state text.
    QString StatusItem0Caption() const;
    QString RefNrCaption() const;
    bool RefNrVisible() const;
    QString Objekt1Namn() const;
    QString Objekt2Namn() const;
    TFooter Footer() const;

    // Something the frame shows changed (editability, lists, footer, captions).
    std::function<void()> OnStateChanged;
    // Asks the frame to focus a control: "ID", "LEVFAKTNR", "grid".
    std::function<void(const QString& what)> OnFocus;
    // The server transaction of the frame's own commits; the session's when unset.
    server::TransactionControl* Transaction = nullptr;
    // The e-mail centre's resend; none: resending is not offered in this version.
    TEpostResender* EpostResender = nullptr;

    // ---- set-up and load
    // One-time set-up: the approver record, the bindings to the server, the settings.
    void Initiera();
    // Opens the invoice (SystemNr -1: none; then Append makes a new one).
    void Open(int SystemNr);
    // The head's before-open (the right to administer) and after-open (the load) handlers.
    void cdsLevFakturaBeforeOpen();
    void cdsLevFakturaAfterOpen();
    // Decides what may be edited (e: the head has a supplier and is not transferred).
    const TRedigering& SetRedigering(bool Enabled);
    // Whether the user may change the state and revoke others' approvals.
    bool HasStateRight() const;
    bool IsCoder() const;

    // ---- head (new invoice, checks, calculated fields)
    // The defaults of a new invoice; uses only field names, so it works on any head dataset.
    void cdsLevFakturaNewRecord(db::ClientDataSet& DataSet);
    // Before the head is posted: each level without done approvals needs approvers.
    void CheckAttestLists();
    // Posts the head as a step of filling it in (the QR prefill), before the user has had a
    // chance to name approvers: the approver lists are checked by the save, not here.
    void PostHeadWhileFilling();
    void cdsLevFakturaCalcFields(db::ClientDataSet& DataSet);
    // The "Kredit" click: false (and the tick removed) when a credit note's amount is negative.
    bool KreditClick(bool ticked);
    // The refresh of the object lists for the head's date.
    void RefreshObjektLists();

    // ---- coding rows
    void BeraknaDiff();
    // Appends a row when the grid is empty and may be edited; true when it did.
    bool NyRad();
    // Entering the grid: codes an empty invoice by its template or the standard account.
    void GridEnter();
    // The keypad plus: the current row takes the remaining difference.
    void BalanceRow();
    // Whether the signed-in user may edit the row (unsigned or signed by the user).
    bool KanRedigeraRad(int row) const;
    // "Standard konto": stores the row's account as the supplier's standard cost account.
    bool StandardKonto();
    bool StandardKontoEnabled() const;

    // ---- approvers and approval rows
    QString AttestToText(int ATyp) const;
    void TextToAttest(int ATyp, const QString& AStr);
    bool AddAttestLog(int ATyp);
    TPictureStatus KanAttestera();
    bool CheckAttestRatt(const QString& locUserId, double& AttestRatt) const;
    // The users whose done approval of type typ (1 or 2) counts: its seal checks out.
    QStringList CountedApprovers(int typ) const;
    // Why done approvals do not count, one line per row whose seal does not check out; blank
    // when every one counts. The card shows it.
    QString OgiltigaAttester() const;
    // Whether currency and rate are locked: an approval that counts is done.
    bool ValutaLast() const;
    // Adds the approvers of the object just validated to both lists.
    void AddObjektUsers(int Typ, const QString& Nummer);
    // Only tidattest1 and tidattest2 (while the card records an approval).
    void MultiCalcFields(db::ClientDataSet& DataSet);
    void cdsAttestNewRecord(db::ClientDataSet& DataSet);
    // Seals an approval row; works on any dataset with the approval columns.
    void cdsAttestBeforePost(db::ClientDataSet& DataSet);
    // The approver picker of a level: how it opens, and what its close-up writes.
    TPickerSetup PickerSetup(TAttestTyp level) const;
    void PickerCloseUp(TAttestTyp level, bool ok, const QString& selected);
    // Whether the lookup field of a level may accept a choice (its popup's OK button).
    bool LookupOkEnabled(TAttestTyp level) const;
    // The user list's filter of the lookup fields; user is positioned on the user's row.
    bool FilterAttestUser(TAttestTyp level, const QString& fieldText, const db::ClientDataSet& user) const;
    // The lookup field's close-up with a chosen user.
    void LookupCloseUp(TAttestTyp level, const QString& userId, int cursorPos, int selStart, int selLength);
    // Revokes the approval of the log's current row; false (silently) when not allowed.
    bool RevokeAttest();
    bool RevokeAttest(int Typ, const QString& UserId);

    // ---- notes, e-mail log, transfer
    void NyNotering(const QString& Subject, const QString& Body);
    // The note under the cursor after the dialog: an unsaved note takes subject and text, a
    // stored one gets the comment appended.
    void AndraNotering(const QString& Subject, const QString& Body, const QString& Comment);
    void EMailDelete();
    void EMailResend();
    bool UpdateErp();
    // The claim of a transfer the invoice carries (Overforing.h), as read with the invoice.
    std::optional<TOverforingsSparr> OverforingsSparr() const;
    // What the card shows of it, in short and as its tooltip; empty without a claim.
    QString OverforingsSparrText() const;
    QString OverforingsSparrTips() const;
    // Whether the signed-in user may release a claim (rights to transfer or to administer).
    bool KanSlappaSparr() const;
    // The question that comes before a release, naming the claim's user and time.
    QString SlappSparrFraga() const;
    // Releases the claim the card shows, after the user has checked the accounting system;
    // the invoice is read anew.
    void SlappOverforingsSparr();
    // Reads the invoice anew from the accounting system (the refresh button).
    void RefreshErp();
    // The exchange rates anew from the accounting system; the head's rate follows.
    void RefreshValuta();

    data::TvbnData& Data() const { return m_data; }

private:
    void setUpHead();
    void setUpRows();
    void setUpAttest();
    void changed();
    void focus(const QString& what);
    server::TransactionControl& transaction();
    QString setting(const QString& id, const QString& def) const;
    QString textSetting(const QString& id, const QString& def) const;
    QString userId() const { return m_data.UserInformation.UserId; }
    TPictureStatus status() const;
    // The head's amount in SEK as approval limits measure it (data::AttestBeloppSEK).
    double beloppSEK() const;

    // head checks
    void idValidate(db::Field& field);
    void datumChange();
    void beloppValidate(db::Field& field);
    void beloppChange();
    void kreditChange();
    void valutaValidate(db::Field& field);
    void valutaChange();
    void valutakursChange();
    void ocrChange(db::Field& field);
    void headObjektValidate(db::Field& field, int typ);
    void setDueDate();
    void headBeforePost();
    void reconcileHead();

    // rows
    void rowNewRecord(db::ClientDataSet& rows);
    void rowBeforePost(db::ClientDataSet& rows);
    void rowAfterPost(db::ClientDataSet& rows);
    void rowBeforeDelete(db::ClientDataSet& rows);
    void rowBeforeEdit(db::ClientDataSet& rows);
    bool checkKonto(bool beforePost);
    void rowObjektValidate(db::Field& field, int typ);
    void reRate();
    void creditSwitch();
    double rowRate() const;
    void writeDifference();

    // approvals
    void fillAttestLists();
    QStringList pendingApprovers(int level) const;
    void sparaAttestCalcFields(db::ClientDataSet& ds);
    // The user's name as the user cache knows it; null when it does not.
    void setUserName(db::Field& field, const QString& userId) const;
    int findAttestRow(const QString& user, int typ) const;
    bool hasAttestRow(const QString& user, int typ) const;
    bool hasAttestType(int typ) const;
    // Whether the approval row's seal checks out.
    bool sealOk(int row) const;
    // Whether the user (any user when blank) has a done approval of type typ that counts.
    bool hasCountedApproval(const QString& user, int typ) const;

    void reReadHead();
    void setRowsWritable(bool writable);
    bool lasTillbaka(erp::TErpSys& connector, TOverforing& overforing);
    bool exportera(erp::TErpSys& connector, TOverforing& overforing);
    void periodisera(erp::TErpPeriod& periods, const QString& namn, const QString& docNr);
    QString erpNamn() const;

    data::TvbnData& m_data;
    TRedigering m_redigering;
    bool m_supplierEnabled = true;
    bool m_attest1Enabled = true;
    bool m_attest2Enabled = true;
    bool m_listChecksOff = false;
    bool m_rowChecksOff = false;
    bool m_krediteradVisible = false;
    // The credit link of the last calculation: (KREDITNUMMER, SYSTEMNR) -> (systemnr, doknr).
    struct CreditLink {
        int kreditnummer = 0;
        int systemnr = 0;
        bool valid = false;
        int foundSystemnr = 0;
        QString doknr;
        bool found = false;
    };
    mutable CreditLink m_creditLink;
    // Approvals revoked since the load: "USER;TYP" in upper case, hidden from the log.
    QSet<QString> m_revoked;
};

} // namespace norvika::invoice
