/*
 * Reads the JSON text of an invoice's QR code into a row of cdsLevFaktura and finds the supplier
 * it belongs to. GetQRCode fills and posts the row, then FindLevNr tries the row's numbers against
 * the supplier list through LetaNyckel, and the number found goes into ID. OkEnabled, LevNamn and
 * Stang afterwards work on that same current row. Stang also writes the row's search key back to
 * the supplier, which lets a later code with the same key match directly. The supplier list is
 * shared with the rest of the program, so it is opened only when closed and then closed again.
 */
#include "QRImport.h"

#include "Belopp.h"
#include "vbFunc.h"

#include "db/Format.h"

#include "log/DiagnosticLog.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace norvika::capture {

namespace {

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

// A missing column reads as blank, so FindLevNr can take records that lack some of the key
// columns.
QString text(const db::ClientDataSet& ds, const char* name)
{
    const db::Field* f = ds.FindField(QString::fromLatin1(name));
    return f ? f->AsString() : QString();
}

} // namespace

// On a hit the supplier list is left standing on the row found, and levnr is read from there; on a
// miss levnr is untouched.
bool LetaNyckel(db::ClientDataSet& lev, const QString& levColumn, const db::ClientDataSet& record, const QString& field,
                QString& levnr)
{
    const db::Field* f = record.FindField(field);
    if (!f)
        return false;
    QString value = f->AsString().trimmed();
    // The c columns hold the supplier's numbers without separators: a number looked for there is
    // compared the same way, however the invoice writes it ("4456688", "445668-8", "44 56 68-8").
    if (levColumn.startsWith(QLatin1Char('c'))) {
        // The lower-case "c" that starts the column name is what selects this treatment, so the
        // spelling in the pairs table of FindLevNr matters. For cBankGiro "445668-8" becomes
        // "4456688"; for cVatNo only the spaces go and a hyphen stays.
        value.remove(QLatin1Char(' '));
        if (levColumn.compare(QLatin1String("cVatNo"), Qt::CaseInsensitive) != 0)
            value.remove(QLatin1Char('-'));
    }
    // A blank value is never looked up, since it could match a supplier whose column is blank too.
    if (value.isEmpty() || !lev.FindField(levColumn))
        return false;
    if (!lev.Locate(levColumn, value, db::LocateOption::CaseInsensitive))
        return false;
    levnr = lev.FieldByName(QStringLiteral("LEVNR")).AsString().trimmed().toUpper();
    return true;
}

QString FindLevNr(data::TvbnData& data, db::ClientDataSet& record)
{
    // A key taken from a plusgiro or VAT number is not a bankgiro: the same digits in another
    // supplier's bankgiro would name the wrong payee.
    bool notBankgiro = false;
    // Only a key chosen here can set notBankgiro; a record that arrives with its own search key is
    // tried against the bankgiro columns as well. The first number that is not blank wins, in the
    // order bankgiro, plusgiro, vatno.
    if (text(record, "levnyckel").trimmed().isEmpty()) {
        QString key;
        for (const char* name : {"bankgiro", "plusgiro", "vatno"}) {
            key = text(record, name).trimmed();
            if (!key.isEmpty()) {
                notBankgiro = qstrcmp(name, "bankgiro") != 0;
                break;
            }
        }
        if (!key.isEmpty() && record.FindField(QStringLiteral("levnyckel"))) {
            data::EditIfBrowse(record);
            F(record, "levnyckel").SetAsString(key);
            record.Post();
        }
    }
    // The order is the priority, as the first hit is returned. The search key is tried against
    // every kind of supplier number first, then the record's own numbers, each against the columns
    // of its kind.
    static const char* const pairs[][2] = {
        {"LEVNYCKEL", "LevNyckel"}, {"cBankGiro", "LevNyckel"}, {"BANKGIRO", "LevNyckel"}, {"cPlusGiro", "LevNyckel"},
        {"cVatNo", "LevNyckel"},    {"cOrgNr", "LevNyckel"},    {"LevNr", "LevNyckel"},    {"cBankGiro", "bankgiro"},
        {"BANKGIRO", "bankgiro"},   {"cPlusGiro", "plusgiro"},  {"PLUSGIRO", "plusgiro"},  {"cVatNo", "vatno"},
        {"cOrgNr", "vatno"}};
    db::ClientDataSet& lev = data.cdsLev;
    QString levnr;
    for (const auto& pair : pairs) {
        const QString column = QString::fromLatin1(pair[0]);
        // A record with only plusgiro "4456688" gets that as its key: both bankgiro columns are
        // passed over for it, while cPlusGiro is still searched.
        if (notBankgiro && qstrcmp(pair[1], "LevNyckel") == 0 && column.contains(QLatin1String("bankgiro"), Qt::CaseInsensitive))
            continue;
        if (LetaNyckel(lev, column, record, QString::fromLatin1(pair[1]), levnr))
            return levnr;
    }
    const QString key = text(record, "levnyckel").trimmed().toUpper();
    if (key.isEmpty())
        return {};
    // Last resort: the table itself is asked, with blanks and case evened out on both sides.
    // cdsTemp is a shared scratch dataset, so whatever a caller had open in it is gone after this.
    db::ClientDataSet& q = data.cdsTemp;
    q.Close();
    q.SetCommandText(QStringLiteral("SELECT levnr FROM leverantorer WHERE UPPER(TRIM(levnyckel)) = :Nyckel"));
    q.Params().ParamByName(QStringLiteral("Nyckel")).SetAsString(key);
    q.Open();
    const QString found = q.IsEmpty() ? QString() : q.Fields(0).AsString().trimmed().toUpper();
    q.Close();
    return found;
}

TQRImport::TQRImport(data::TvbnData& data) : m_data(data)
{
    cdsLevFaktura.setObjectName(QStringLiteral("cdsLevFaktura"));
    // The sizes are the limits GetQRCode works to. It asks the field for the size of LEVFAKTNR,
    // BANKGIRO and PLUSGIRO, but repeats the 16 of VATNO and KREDITDOKNR and the 3 of VALUTA as
    // literals, so a change to those has to be made in both places.
    const struct {
        const char* name;
        db::FieldType type;
        int size;
    } fields[] = {{"LevNyckel", db::FieldType::String, 31}, {"BANKGIRO", db::FieldType::String, 16},
                  {"PLUSGIRO", db::FieldType::String, 32},  {"LEVFAKTNR", db::FieldType::String, 25},
                  {"DATUM", db::FieldType::Date, 0},        {"DUEDATUM", db::FieldType::Date, 0},
                  {"VALUTA", db::FieldType::String, 3},     {"FAKTURATYP", db::FieldType::String, 1},
                  {"BELOPP", db::FieldType::Float, 0},      {"MOMS", db::FieldType::Float, 0},
                  {"VATNO", db::FieldType::String, 16},     {"FILENAME", db::FieldType::String, 255},
                  {"REFNR", db::FieldType::String, 16},     {"OCR", db::FieldType::String, 25},
                  {"ID", db::FieldType::String, 16},        {"KREDIT", db::FieldType::String, 1},
                  {"KREDITNUMMER", db::FieldType::Integer, 0}, {"KREDITDOKNR", db::FieldType::String, 16},
                  {"LEVNAMN", db::FieldType::String, 50}};
    for (const auto& f : fields)
        cdsLevFaktura.AddField(QString::fromLatin1(f.name), f.type, f.size);
    data::SetBeloppField(F(cdsLevFaktura, "BELOPP"), QStringLiteral("Faktura Belopp"));
    data::SetBeloppField(F(cdsLevFaktura, "MOMS"), QStringLiteral("Varav moms"));
    cdsLevFaktura.CreateDataSet();
}

QString TQRImport::GetJsonString(const QJsonObject& object, const QString& name)
{
    const QJsonValue v = object.value(name);
    if (v.isString())
        return v.toString();
    // Whole numbers below 1e15 go through an integer so that they keep plain digits: 20240131
    // gives "20240131" and can be read as a date, where a general format could switch to an
    // exponent. 12.5 gives "12.5". Null, arrays, objects and missing names end as an empty text.
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == std::floor(d) && std::fabs(d) < 1e15 ? QString::number(static_cast<qint64>(d)) : QString::number(d, 'g', 15);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return {};
}

std::optional<double> TQRImport::GetJsonAmount(const QJsonObject& object, const QString& name)
{
    const QJsonValue v = object.value(name);
    if (v.isUndefined() || v.isNull())
        return 0.0;
    double d = 0;
    if (v.isDouble()) {
        // A JSON number is read as JSON writes it.
        d = v.toDouble();
    } else if (v.isString()) {
        const QString text = v.toString().trimmed();
        if (text.isEmpty())
            return 0.0;
        // A text is read as an amount typed anywhere is: "1250,50" and "1250.50" alike, "1,250"
        // not at all (a thousands group to one payee, decimals to another).
        const std::optional<double> read = db::readNumber(text);
        if (!read)
            return std::nullopt;
        d = *read;
    } else {
        // A boolean, array or object is no amount; unlike a missing value it is reported as
        // unreadable, not as 0.
        return std::nullopt;
    }
    // The finite test is needed beside the limit, because a comparison with NaN is false and would
    // let it through.
    if (!std::isfinite(d) || std::fabs(d) > data::kMaxBelopp)
        return std::nullopt;
    return d;
}

double TQRImport::GetJsonFloat(const QJsonObject& object, const QString& name)
{
    return GetJsonAmount(object, name).value_or(0.0);
}

QDate TQRImport::StrToDatum(const QString& text)
{
    const QString t = text.trimmed();
    // Characters after the eighth are ignored, so "20240131T10" gives 31 January 2024.
    // "2024-01-31" gives a null date, because the day is cut out as "1-", which is no number.
    if (t.size() < 8)
        return {};
    bool okY = false, okM = false, okD = false;
    const int y = t.mid(0, 4).toInt(&okY);
    const int m = t.mid(4, 2).toInt(&okM);
    const int d = t.mid(6, 2).toInt(&okD);
    if (!okY || !okM || !okD)
        return {};
    const QDate date(y, m, d);
    return date.isValid() ? date : QDate();
}

int TQRImport::GetQRCode(const QString& JSONString)
{
    // The setting defaults to "J", so only an explicit "N" in either case turns the reading off.
    if (m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("useqrcode"), QStringLiteral("J")).trimmed().compare(
            QLatin1String("N"), Qt::CaseInsensitive) == 0)
        return -1;
    if (JSONString.trimmed().isEmpty())
        return -1;
    diag::value(QStringLiteral("QR"), JSONString);
    const bool levOpen = m_data.cdsLev.Active();
    int result = 0;
    bool amountsRead = false;
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(JSONString.trimmed().toUtf8());
        if (!doc.isObject())
            throw std::runtime_error("no JSON object");
        const QJsonObject o = doc.object();
        const QJsonValue uqr = o.value(QStringLiteral("uqr"));
        // A missing or fractional uqr goes to the catch below and gives 0 with no row appended by
        // this call, whereas a whole number other than 1 gives -1. Both are decided before the row
        // is begun and the supplier list opened, so the early return has nothing to undo.
        if (!uqr.isDouble() || uqr.toDouble() != std::floor(uqr.toDouble()))
            throw std::runtime_error("uqr");
        if (uqr.toInt() != 1)
            return -1;
        const QJsonValue tp = o.value(QStringLiteral("tp"));
        if (!tp.isDouble() || tp.toDouble() != std::floor(tp.toDouble()))
            throw std::runtime_error("tp");
        const QString cid = GetJsonString(o, QStringLiteral("cid"));
        db::ClientDataSet& r = cdsLevFaktura;
        r.Append();
        F(r, "VATNO").SetAsString(cid.left(16));
        // The supplier's invoice number is taken whole or not at all: a number cut to the field
        // names another invoice, so one too long for it is left for the user to type.
        const QString iref = GetJsonString(o, QStringLiteral("iref")).trimmed();
        const bool irefFits = iref.size() <= F(r, "LEVFAKTNR").Size();
        if (irefFits)
            F(r, "LEVFAKTNR").SetAsString(iref);
        if (o.contains(QStringLiteral("cr")))
            F(r, "KREDITDOKNR").SetAsString(GetJsonString(o, QStringLiteral("cr")).left(16));
        const QDate idt = StrToDatum(GetJsonString(o, QStringLiteral("idt")));
        const QDate ddt = StrToDatum(GetJsonString(o, QStringLiteral("ddt")));
        if (idt.isValid())
            F(r, "DATUM").SetValue(idt);
        if (ddt.isValid())
            F(r, "DUEDATUM").SetValue(ddt);
        // An amount the code does not say clearly is left for the user to read off the page: the
        // dialog shows, with the amount blank.
        const std::optional<double> due = GetJsonAmount(o, QStringLiteral("due"));
        const std::optional<double> vat = GetJsonAmount(o, QStringLiteral("vat"));
        // A missing or blank amount counts as read, with the value 0; only one that could not be
        // understood makes this false.
        amountsRead = due && vat;
        if (due)
            F(r, "BELOPP").SetAsFloat(std::fabs(*due));
        F(r, "VALUTA").SetAsString(GetJsonString(o, QStringLiteral("cur")).left(3).toUpper());
        if (vat)
            F(r, "MOMS").SetAsFloat(std::fabs(*vat));
        // "pt" says what kind of account "acc" is; without it the account is a bankgiro. An
        // account of another kind (IBAN, BBAN) is neither and finds no supplier by its digits.
        const QString pt = GetJsonString(o, QStringLiteral("pt")).trimmed().toUpper();
        const QString acc = GetJsonString(o, QStringLiteral("acc")).trimmed();
        if (pt.isEmpty() || pt == u"BG")
            F(r, "BANKGIRO").SetAsString(acc.left(F(r, "BANKGIRO").Size()));
        else if (pt == u"PG")
            F(r, "PLUSGIRO").SetAsString(acc.left(F(r, "PLUSGIRO").Size()));
        // The amounts are stored without their sign, so this is where a negative due survives: tp
        // 1 with due -1250.50 gives BELOPP 1250.50 and KREDIT "J". An unreadable due counts as not
        // negative.
        F(r, "KREDIT").SetAsString(tp.toInt() == 2 || due.value_or(0) < 0 ? QStringLiteral("J") : QStringLiteral("N"));
        // "556677-8899" becomes the key "5566778899". Without a cid the key stays blank, and
        // FindLevNr fills it from the account number.
        QString key = F(r, "VATNO").AsString();
        key.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
        F(r, "LevNyckel").SetAsString(key);
        // Posted before the search, because FindLevNr may itself put the record into edit state
        // and post it.
        r.Post();
        if (!levOpen)
            m_data.cdsLev.Open();
        const QString levnr = FindLevNr(m_data, r);
        // A supplier alone is not enough for 1: an unclear amount or an invoice number that did
        // not fit still gives 0. ID is filled in any case, so the dialog then opens with the
        // supplier already known.
        result = levnr.isEmpty() || !amountsRead || !irefFits ? 0 : 1;
        data::EditIfBrowse(r);
        F(r, "ID").SetAsString(levnr);
        r.Post();
    } catch (const std::exception& e) {
        diag::message(QStringLiteral("QR-koden kunde inte läsas: %1").arg(QString::fromUtf8(e.what())));
        // A row broken off halfway is posted, so that what was read is kept for the user and the
        // dataset does not stay in edit state.
        if (cdsLevFaktura.State() != db::DataSetState::Browse)
            cdsLevFaktura.Post();
    }
    // Stands after the catch so that the list is also closed when the reading failed.
    if (!levOpen && m_data.cdsLev.Active())
        m_data.cdsLev.Close();
    return result;
}

bool TQRImport::OkEnabled() const
{
    // The row can be missing altogether after a payload that was no usable JSON, hence the empty
    // test before the field is read.
    return !cdsLevFaktura.IsEmpty() && !F(cdsLevFaktura, "ID").AsString().trimmed().isEmpty();
}

QString TQRImport::LevNamn() const
{
    const QString id = cdsLevFaktura.IsEmpty() ? QString() : F(cdsLevFaktura, "ID").AsString().trimmed();
    if (id.isEmpty() || !m_data.Cache().FindLev(id))
        return {};
    return m_data.Cache().LevData().FieldByName(QStringLiteral("NAMN")).AsString();
}

// A blank ID always closes as cancel, without a question. A supplier that is found returns the
// caller's modalResult. An unknown one asks, and a no, or no askClose at all, gives 0.
int TQRImport::Stang(int modalResult, const std::function<bool()>& askClose)
{
    constexpr int mrCancel = 2;
    const QString id = cdsLevFaktura.IsEmpty() ? QString() : F(cdsLevFaktura, "ID").AsString().trimmed();
    if (id.isEmpty())
        return mrCancel;
    if (m_data.Cache().FindLev(id)) {
        const QString key = F(cdsLevFaktura, "LevNyckel").AsString().trimmed();
        if (!key.isEmpty()) {
            // The key is written through the supplier list, not the cache that FindLev searched,
            // so the supplier has to be located again here.
            const bool wasOpen = m_data.cdsLev.Active();
            if (!wasOpen)
                m_data.cdsLev.Open();
            if (m_data.cdsLev.Locate(QStringLiteral("LEVNR"), id, db::LocateOption::CaseInsensitive)) {
                m_data.cdsLev.Edit();
                m_data.cdsLev.FieldByName(QStringLiteral("LEVNYCKEL")).SetAsString(key.left(16));
                m_data.cdsLev.Post();
                // A count above zero means the change was not stored; the exception comes before
                // the commit.
                if (m_data.cdsLev.ApplyUpdates(0) > 0)
                    throw shared::EmyException(QStringLiteral("Leverantörens söknyckel kunde inte sparas."));
                m_data.Commit();
            }
            if (!wasOpen)
                m_data.cdsLev.Close();
        }
        return modalResult;
    }
    return askClose && askClose() ? mrCancel : 0;
}

} // namespace norvika::capture
