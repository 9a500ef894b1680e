#pragma once

// What the accrual dialog does, apart from its window: the accrual record of one coding row,
// the preview of its monthly postings, the voucher series, the rules of "&Spara" and the two
// remembered settings. The two windows (the older kind of accrual and the new one) drive it;
// tests drive it without a window.

#include "db/ClientDataSet.h"

#include <QDate>
#include <QString>

namespace norvika::data {
class TvbnData;
}

namespace norvika::invoice {

class TPeriodAdm {
public:
    // Swapped: the new kind of accrual (cost debited to the row's account, credited to the
    // accrual account); otherwise the older kind (prepaid cost credited, cost account debited).
    TPeriodAdm(data::TvbnData& data, bool swapped);
    virtual ~TPeriodAdm();
    TPeriodAdm(const TPeriodAdm&) = delete;
    TPeriodAdm& operator=(const TPeriodAdm&) = delete;

    // The accrual record, one row the opener appends and fills: ID, TXT, DATE, START, MOTKONTO,
    // INT_MONTH, VER_SERIE, TYPE, KOPPL_DOK, KOPPL_VSER, NAMN, KOPPL_RAD, END (computed), BELOPP,
    // KONTO, PROJEKT, RESENH, isKonto, isMotKonto, radPROJEKT, radRESENH, visaID (computed).
    db::ClientDataSet cdsPeriod;
    // The monthly postings: DATUM, STATUS, KONTO, RESENHET, PROJEKT, BENAMNING, DEBET, KREDIT,
    // UNIKNR.
    db::ClientDataSet cdsPreview;
    // The voucher series: SERIE, NAMN.
    db::ClientDataSet cdsSerier;

    bool Swapped() const { return m_swapped; }
    // The invoice is in the accounting system already (it has a document number).
    bool isInAdmin = false;
    // False when no series is known: the single series "A" cannot be changed.
    bool SerierEnabled() const { return m_serierEnabled; }

    // On show: default texts, the voucher series and the preview.
    void Prepare();
    // Rebuilds the preview.
    void UppdateraTabell();
    // A booked accrual (its id shown) is only shown, never edited.
    bool ReadOnly() const;
    bool SparaEnabled() const;
    // "&Spara": the modal result to close with (mrOk, or after the question mrYes or mrCancel),
    // or mrNone to stay open.
    int Spara();
    // Closing with OK remembers the series and the day of month of the start date.
    void SaveSettings();

    // The first accrual date of a row without one: dayOfMonth in the invoice date's month, or the
    // month's last day when it has no such day; a negative day counts as 1.
    static QDate StartDatum(const QDate& fakturaDatum, int dayOfMonth);
    // The same with the company's setting "periodisering"/"dayofmonth" (default 31).
    static QDate StartDatum(data::TvbnData& data, const QDate& fakturaDatum);

    // Shortcuts to the record.
    QString Text(const char* field) const;
    void Set(const char* field, const QVariant& value);

private:
    void changed(const QString& field);
    void readSerier();
    bool checkKonto(const QString& konto, QString* benamning) const;

    data::TvbnData& m_data;
    bool m_swapped;
    bool m_serierEnabled = true;
    int m_uniknr = 0;
    bool m_building = false;
};

} // namespace norvika::invoice
