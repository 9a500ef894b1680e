#pragma once

// The payment data of an invoice's QR code: the payload read into a one-row payment record, the
// supplier looked up by the numbers it carries, and the rules of the dialog "Betalningsuppgifter"
// that asks the user when no supplier was found. TQRImportForm shows it; tests drive it alone.

#include "vbnDataM.h"

#include "db/ClientDataSet.h"

#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace norvika::capture {

// Whether the supplier list's column holds the trimmed value of the record's field (without
// regard to case); on a hit levnr is the supplier's number in upper case.
bool LetaNyckel(db::ClientDataSet& lev, const QString& levColumn, const db::ClientDataSet& record, const QString& field,
                QString& levnr);

// The supplier an interpreted or scanned invoice record belongs to, by its search key, bankgiro,
// plusgiro, VAT or organisation number; blank when none matches. Fills the record's search key
// from its numbers when it has none. The supplier list (cdsLev) must be open.
QString FindLevNr(data::TvbnData& data, db::ClientDataSet& record);

class TQRImport {
public:
    explicit TQRImport(data::TvbnData& data);

    // The payment record: one row per payload.
    db::ClientDataSet cdsLevFaktura;

    // -1: the payload is not to be used; 0: read as far as possible, no supplier found (ask the
    // user); 1: read, the supplier is in ID (take the record at once).
    int GetQRCode(const QString& JSONString);

    static QString GetJsonString(const QJsonObject& object, const QString& name);
    // An amount as a JSON number, or as a text read by the program's one reading of amounts
    // (db::readNumber: "1250.50", "1250,50" and "1 250,50" alike); 0 when missing or blank;
    // nullopt when it cannot be read for sure ("1,250", "nan") or lies beyond any invoice.
    static std::optional<double> GetJsonAmount(const QJsonObject& object, const QString& name);
    // The same with 0 for an amount that cannot be read.
    static double GetJsonFloat(const QJsonObject& object, const QString& name);
    // "yyyymmdd"; an invalid date gives a null date.
    static QDate StrToDatum(const QString& text);

    // ---- the dialog's rules
    bool OkEnabled() const;
    // The name of the supplier in ID, for "Namn:"; blank when unknown.
    QString LevNamn() const;
    // What closing with a result does: 1 OK, 2 cancel. askClose asks "Ogiltig leverantör
    // angiven! - Stäng i alla fall" and says whether to close. Returns the dialog's result, or 0
    // when the dialog is to stay open. A known supplier takes the record's search key (committed).
    int Stang(int modalResult, const std::function<bool()>& askClose);

private:
    data::TvbnData& m_data;
};

} // namespace norvika::capture
