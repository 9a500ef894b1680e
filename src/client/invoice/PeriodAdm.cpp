/*
 * Spreads an invoice amount over a number of months and shows the resulting postings before they
 * are made. One record in cdsPeriod holds the input; Prepare gives it defaults, checks its
 * accounts and loads the voucher series. Edits to the watched fields go through changed, which
 * refreshes the account flags or rebuilds cdsPreview by way of UppdateraTabell. SparaEnabled
 * judges the record by those flags and the preview, and Spara only answers with a dialog result,
 * storing nothing. SaveSettings and StartDatum share a remembered day of the month.
 */
#include "PeriodAdm.h"

#include "Msgdlg.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QRegularExpression>

#include <cmath>

namespace norvika::invoice {

namespace {

using db::FieldType;

const QString kGrupp = QStringLiteral("periodisering");
// Marker removed from ID to give visaID. An ID of nothing but the marker leaves visaID empty, and
// the record counts as not yet transferred.
const QString kOld = QStringLiteral("<OLD>");
const QString kAmountFormat = QStringLiteral("###,###,###,##0.00");

// Amounts are kept to two decimals; the monthly share and the remainder must both go through here
// to add up.
double round2(double value)
{
    return shared::RoundDecimals(value, 2);
}

} // namespace

TPeriodAdm::TPeriodAdm(data::TvbnData& data, bool swapped) : m_data(data), m_swapped(swapped)
{
    cdsPeriod.setObjectName(QStringLiteral("cdsPeriod"));
    cdsPeriod.AddField(QStringLiteral("ID"), FieldType::String, 16);
    cdsPeriod.AddField(QStringLiteral("TXT"), FieldType::String, 60);
    cdsPeriod.AddField(QStringLiteral("DATE"), FieldType::DateTime);
    cdsPeriod.AddField(QStringLiteral("START"), FieldType::DateTime);
    cdsPeriod.AddField(QStringLiteral("MOTKONTO"), FieldType::String, 11);
    cdsPeriod.AddField(QStringLiteral("INT_MONTH"), FieldType::Integer);
    cdsPeriod.AddField(QStringLiteral("VER_SERIE"), FieldType::String, 1);
    cdsPeriod.AddField(QStringLiteral("TYPE"), FieldType::Integer);
    cdsPeriod.AddField(QStringLiteral("KOPPL_DOK"), FieldType::Integer);
    cdsPeriod.AddField(QStringLiteral("KOPPL_VSER"), FieldType::String, 1);
    cdsPeriod.AddField(QStringLiteral("NAMN"), FieldType::String, 20);
    cdsPeriod.AddField(QStringLiteral("KOPPL_RAD"), FieldType::Integer);
    cdsPeriod.AddField(QStringLiteral("END"), FieldType::DateTime, 0, db::FieldKind::Calculated);
    cdsPeriod.AddField(QStringLiteral("BELOPP"), FieldType::Float).SetDisplayFormat(kAmountFormat);
    cdsPeriod.AddField(QStringLiteral("KONTO"), FieldType::String, 6);
    cdsPeriod.AddField(QStringLiteral("PROJEKT"), FieldType::String, 16);
    cdsPeriod.AddField(QStringLiteral("RESENH"), FieldType::String, 16);
    cdsPeriod.AddField(QStringLiteral("isKonto"), FieldType::Boolean);
    cdsPeriod.AddField(QStringLiteral("isMotKonto"), FieldType::Boolean);
    cdsPeriod.AddField(QStringLiteral("radPROJEKT"), FieldType::String, 16);
    cdsPeriod.AddField(QStringLiteral("radRESENH"), FieldType::String, 16);
    cdsPeriod.AddField(QStringLiteral("visaID"), FieldType::String, 16, db::FieldKind::Calculated);
    // END is the month of the last posting, not the one after it: START 2024-01-31 with INT_MONTH
    // 3 gives 2024-03-31.
    cdsPeriod.OnCalcFields = [](db::ClientDataSet& ds) {
        const int months = ds.FieldByName(QStringLiteral("INT_MONTH")).AsInteger();
        const QDateTime start = ds.FieldByName(QStringLiteral("START")).AsDateTime();
        // No months, no last date (rather than one before the first).
        if (months > 0 && start.isValid())
            ds.FieldByName(QStringLiteral("END")).SetAsDateTime(start.addMonths(months - 1));
        QString id = ds.FieldByName(QStringLiteral("ID")).AsString();
        id.remove(kOld, Qt::CaseInsensitive);
        ds.FieldByName(QStringLiteral("visaID")).SetAsString(id);
    };
    // The handlers capture this, so the object must stay where it was built. The field name is
    // captured by value because the loop variable is gone when a handler runs. Fields outside the
    // list, such as isKonto or TXT, can be set without calling changed.
    for (const char* name : {"INT_MONTH", "START", "MOTKONTO", "PROJEKT", "RESENH", "KONTO", "BELOPP"}) {
        const QString field = QString::fromLatin1(name);
        cdsPeriod.FieldByName(field).OnChange = [this, field](db::Field&) { changed(field); };
    }
    cdsPeriod.CreateDataSet();
    cdsPeriod.SetLogChanges(false);

    cdsPreview.setObjectName(QStringLiteral("cdsPreview"));
    cdsPreview.AddField(QStringLiteral("DATUM"), FieldType::DateTime).SetDisplayLabel(QStringLiteral("Datum"));
    cdsPreview.AddField(QStringLiteral("STATUS"), FieldType::String, 10).SetDisplayLabel(QStringLiteral("Status"));
    cdsPreview.AddField(QStringLiteral("KONTO"), FieldType::String, 6).SetDisplayLabel(QStringLiteral("Konto"));
    cdsPreview.AddField(QStringLiteral("RESENHET"), FieldType::String, 16).SetDisplayLabel(QStringLiteral("Resenh"));
    cdsPreview.AddField(QStringLiteral("PROJEKT"), FieldType::String, 16).SetDisplayLabel(QStringLiteral("Projekt"));
    cdsPreview.AddField(QStringLiteral("BENAMNING"), FieldType::String, 60).SetDisplayLabel(QStringLiteral("Benämning"));
    db::Field& debet = cdsPreview.AddField(QStringLiteral("DEBET"), FieldType::Float);
    debet.SetDisplayLabel(QStringLiteral("Debet"));
    debet.SetDisplayFormat(kAmountFormat);
    db::Field& kredit = cdsPreview.AddField(QStringLiteral("KREDIT"), FieldType::Float);
    kredit.SetDisplayLabel(QStringLiteral("Kredit"));
    kredit.SetDisplayFormat(kAmountFormat);
    cdsPreview.AddField(QStringLiteral("UNIKNR"), FieldType::Integer);
    cdsPreview.CreateDataSet();
    cdsPreview.SetLogChanges(false);
    // Keeps the rows in the order they were added, so that the two lines of each month stay
    // together.
    cdsPreview.SetIndexFieldNames(QStringLiteral("UNIKNR"));

    cdsSerier.setObjectName(QStringLiteral("cdsSerier"));
    cdsSerier.AddField(QStringLiteral("SERIE"), FieldType::String, 16);
    cdsSerier.AddField(QStringLiteral("NAMN"), FieldType::String, 50);
    cdsSerier.CreateDataSet();
    cdsSerier.SetLogChanges(false);
    // NAMN begins with the series code, so the list is in effect sorted by code, and First gives
    // the lowest.
    cdsSerier.SetIndexFieldNames(QStringLiteral("NAMN"));
}

TPeriodAdm::~TPeriodAdm() = default;

QString TPeriodAdm::Text(const char* field) const
{
    return cdsPeriod.FieldByName(QString::fromLatin1(field)).AsString();
}

// In browse state the change is a complete edit and post. If the record is already being edited or
// inserted it stays open, and posting is left to whoever opened it.
void TPeriodAdm::Set(const char* field, const QVariant& value)
{
    const bool browse = cdsPeriod.State() == db::DataSetState::Browse;
    if (browse)
        cdsPeriod.Edit();
    cdsPeriod.FieldByName(QString::fromLatin1(field)).SetValue(value);
    if (browse)
        cdsPeriod.Post();
}

// The account must be valid at DATE, the record's own date, and not at START or in each month. A
// blank account is refused without a lookup and leaves benamning as it was.
bool TPeriodAdm::checkKonto(const QString& konto, QString* benamning) const
{
    if (konto.trimmed().isEmpty())
        return false;
    QString name;
    const bool ok = m_data.CheckKonto(cdsPeriod.FieldByName(QStringLiteral("DATE")).AsDateTime(), konto.trimmed(), name);
    if (benamning)
        *benamning = name;
    return ok;
}

void TPeriodAdm::changed(const QString& field)
{
    // Ignores changes that arrive while the preview is being built.
    if (m_building)
        return;
    // The checks go into the record while it is being edited; the preview follows.
    if (field == QLatin1String("KONTO")) {
        cdsPeriod.FieldByName(QStringLiteral("isKonto")).SetAsBoolean(checkKonto(Text("KONTO"), nullptr));
        return;
    }
    if (field == QLatin1String("MOTKONTO"))
        cdsPeriod.FieldByName(QStringLiteral("isMotKonto")).SetAsBoolean(checkKonto(Text("MOTKONTO"), nullptr));
    UppdateraTabell();
}

// A transferred record has an ID left once the marker is removed. An empty data set is not
// read-only.
bool TPeriodAdm::ReadOnly() const
{
    return !cdsPeriod.IsEmpty() && !Text("visaID").isEmpty();
}

void TPeriodAdm::Prepare()
{
    if (cdsPeriod.IsEmpty())
        cdsPeriod.Append();
    // Append leaves the record in insert state, so browse is false for a new record: it is filled
    // here but not posted. An existing record in browse state is opened and posted again.
    const bool browse = cdsPeriod.State() == db::DataSetState::Browse;
    if (browse)
        cdsPeriod.Edit();
    // Only empty texts get the default, so what the user wrote earlier survives. The {doknr}
    // placeholder goes in as it stands.
    if (Text("TXT").isEmpty())
        cdsPeriod.FieldByName(QStringLiteral("TXT")).SetAsString(QStringLiteral("Periodisering av levfaktura {doknr}"));
    if (Text("NAMN").isEmpty())
        cdsPeriod.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("Levfaktura {doknr}"));
    // A loaded record has not passed through changed in this session, so both flags are worked out
    // anew for its accounts and date.
    cdsPeriod.FieldByName(QStringLiteral("isKonto")).SetAsBoolean(checkKonto(Text("KONTO"), nullptr));
    cdsPeriod.FieldByName(QStringLiteral("isMotKonto")).SetAsBoolean(checkKonto(Text("MOTKONTO"), nullptr));

    // Must come before the default below, which takes the series from the row where readSerier
    // leaves the cursor.
    readSerier();
    if (Text("KOPPL_VSER").trimmed().isEmpty())
        cdsPeriod.FieldByName(QStringLiteral("KOPPL_VSER")).SetAsString(cdsSerier.FieldByName(QStringLiteral("SERIE")).AsString());
    if (browse)
        cdsPeriod.Post();
    // Called directly, because none of the fields set above has a change handler that would do it.
    UppdateraTabell();
}

void TPeriodAdm::readSerier()
{
    cdsSerier.EmptyDataSet();
    // Written by the accounting system's import, in any case of the group name.
    db::ClientDataSet rows;
    rows.SetRemoteServer(&m_data.dspcNorvika);
    rows.SetProviderName(QStringLiteral("dspTemp"));
    rows.SetCommandText(QStringLiteral("SELECT id, data FROM defaults WHERE UPPER(grupp) = :Grupp ORDER BY id"));
    rows.Params().ParamByName(QStringLiteral("Grupp")).SetAsString(QStringLiteral("SPCS;VERSERIES"));
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const QString serie = rows.FieldByName(QStringLiteral("ID")).AsString().trimmed();
        // Blank codes and repeated ones are skipped; as the rows come ordered by id, the first of
        // several wins.
        if (serie.isEmpty() || cdsSerier.Locate(QStringLiteral("SERIE"), serie))
            continue;
        cdsSerier.Append();
        cdsSerier.FieldByName(QStringLiteral("SERIE")).SetAsString(serie);
        // Code and description together, as in "B Leverantör", cut to the 50 characters the field
        // holds.
        cdsSerier.FieldByName(QStringLiteral("NAMN")).SetAsString((serie + QLatin1Char(' ') + rows.FieldByName(QStringLiteral("DATA")).AsString()).left(50));
        cdsSerier.Post();
    }
    rows.Close();
    m_serierEnabled = !cdsSerier.IsEmpty();
    // The list then gets the single series A, so that Prepare still finds a code to use.
    if (!m_serierEnabled) {
        cdsSerier.Append();
        cdsSerier.FieldByName(QStringLiteral("SERIE")).SetAsString(QStringLiteral("A"));
        cdsSerier.FieldByName(QStringLiteral("NAMN")).SetAsString(QStringLiteral("A -"));
        cdsSerier.Post();
    }
    cdsSerier.First();
    // Puts the cursor on the series that SaveSettings last stored, or on the first row if that
    // series is no longer in the list.
    const QString remembered = m_data.GetUserDefault(QString(), kGrupp, QStringLiteral("verserie"), QStringLiteral("A"));
    if (!cdsSerier.Locate(QStringLiteral("SERIE"), remembered))
        cdsSerier.First();
}

void TPeriodAdm::UppdateraTabell()
{
    if (m_building)
        return;
    m_building = true;
    // Clears the flag on every way out, the early returns and exceptions included. A flag left set
    // would stop all later updates of the preview.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_building};
    // Emptied before the checks, so that incomplete input leaves an empty preview instead of an
    // outdated one. SparaEnabled relies on that.
    cdsPreview.EmptyDataSet();
    if (cdsPeriod.IsEmpty())
        return;
    const int n = cdsPeriod.FieldByName(QStringLiteral("INT_MONTH")).AsInteger();
    const double belopp = cdsPeriod.FieldByName(QStringLiteral("BELOPP")).AsFloat();
    QString kontoNamn;
    QString motNamn;
    // Besides testing the accounts, the two calls fetch the names shown on the lines below.
    if (n <= 0 || belopp == 0 || !checkKonto(Text("MOTKONTO"), &motNamn) || !checkKonto(Text("KONTO"), &kontoNamn))
        return;
    // For 1000 over 3 months this is 333.33. The first two months get 333.33 each and the last
    // gets 1000 - 666.66 = 333.34.
    const double monthly = round2(belopp / n);
    const QDateTime start = cdsPeriod.FieldByName(QStringLiteral("START")).AsDateTime();
    const QString status = Text("visaID").isEmpty() ? QStringLiteral("Kommande") : QStringLiteral("Se Visma");
    for (int k = 0; k < n; ++k) {
        // The last month takes what the rounded months leave, so that they add up to the amount.
        const double a = k < n - 1 ? monthly : round2(belopp - (n - 1) * monthly);
        cdsPreview.Append();
        // Counted from START each time and not from the month before, so a short month does not
        // shift the later ones: from January 31 the dates are the last of February, then March 31.
        // Without a start the date stays empty.
        if (start.isValid())
            cdsPreview.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(start.addMonths(k));
        cdsPreview.FieldByName(QStringLiteral("STATUS")).SetAsString(status);
        cdsPreview.FieldByName(QStringLiteral("KONTO")).SetAsString(Text("KONTO"));
        cdsPreview.FieldByName(QStringLiteral("BENAMNING")).SetAsString(kontoNamn.left(60));
        // The project and cost unit of the invoice row are shown on the KONTO line only when
        // swapped; the MOTKONTO line has its own from the record.
        if (m_swapped) {
            cdsPreview.FieldByName(QStringLiteral("PROJEKT")).SetAsString(Text("radPROJEKT"));
            cdsPreview.FieldByName(QStringLiteral("RESENHET")).SetAsString(Text("radRESENH"));
        }
        // The column carries the sign and the amount is stored as an absolute value. Unswapped,
        // 333.33 goes to KREDIT here and to DEBET on the MOTKONTO line; a negative amount or the
        // swapped setting turns both around.
        const bool debit = m_swapped ? a >= 0 : a < 0;
        cdsPreview.FieldByName(debit ? QStringLiteral("DEBET") : QStringLiteral("KREDIT")).SetAsFloat(std::abs(a));
        // The counter runs on from one rebuild to the next; only the rising order matters, not the
        // numbers.
        cdsPreview.FieldByName(QStringLiteral("UNIKNR")).SetAsInteger(++m_uniknr);
        cdsPreview.Post();

        // The second line of the pair has no date or status, so each month shows them once.
        cdsPreview.Append();
        cdsPreview.FieldByName(QStringLiteral("KONTO")).SetAsString(Text("MOTKONTO"));
        cdsPreview.FieldByName(QStringLiteral("BENAMNING")).SetAsString(motNamn.left(60));
        cdsPreview.FieldByName(QStringLiteral("RESENHET")).SetAsString(Text("RESENH"));
        cdsPreview.FieldByName(QStringLiteral("PROJEKT")).SetAsString(Text("PROJEKT"));
        const bool credit = m_swapped ? a > 0 : a < 0;
        cdsPreview.FieldByName(credit ? QStringLiteral("KREDIT") : QStringLiteral("DEBET")).SetAsFloat(std::abs(a));
        cdsPreview.FieldByName(QStringLiteral("UNIKNR")).SetAsInteger(++m_uniknr);
        cdsPreview.Post();
    }
    cdsPreview.First();
}

// The flags are those of the last check, so they must be refreshed whenever an account is set
// without its change handler. The preview test also rules out a negative number of months, which
// the test against 0 lets through.
bool TPeriodAdm::SparaEnabled() const
{
    if (cdsPeriod.IsEmpty())
        return false;
    return Text("visaID").isEmpty() && cdsPeriod.FieldByName(QStringLiteral("INT_MONTH")).AsInteger() != 0
           && cdsPeriod.FieldByName(QStringLiteral("BELOPP")).AsFloat() != 0
           && cdsPeriod.FieldByName(QStringLiteral("isKonto")).AsBoolean()
           && cdsPeriod.FieldByName(QStringLiteral("isMotKonto")).AsBoolean() && !Text("KOPPL_VSER").trimmed().isEmpty()
           && !cdsPreview.IsEmpty();
}

// mrNone means that the input is not complete and mrOk that the caller may go on. With isInAdmin
// set the user is asked first, and only mrYes asks for another attempt.
int TPeriodAdm::Spara()
{
    if (!SparaEnabled())
        return shared::mrNone;
    if (!isInAdmin)
        return shared::mrOk;
    switch (shared::MessageDlg(QStringLiteral("Fakturan är överförd till Visma Administration men överföringen av periodiseringen verkar att ha misslyckats!\r\n"
                                              "Försök göra om överföringen av periodiseringen?"),
                               shared::mtConfirmation, shared::mbYesNoCancel, 0)) {
    case shared::mrYes:
        return shared::mrYes;
    // No gives mrCancel, which gives up the attempt, while Cancel or closing the question gives
    // mrNone, the same answer as for incomplete input.
    case shared::mrNo:
        return shared::mrCancel;
    default:
        return shared::mrNone;
    }
}

void TPeriodAdm::SaveSettings()
{
    // The series is remembered even when START is missing; only the day below needs a valid date.
    m_data.SaveUserDefault(QString(), kGrupp, QStringLiteral("verserie"), Text("KOPPL_VSER"));
    const QDate start = cdsPeriod.FieldByName(QStringLiteral("START")).AsDateTime().date();
    if (!start.isValid())
        return;
    // The last day of a month is stored as 31, so that it means month end later: April 30 becomes
    // 31, and an invoice in May then starts on May 31 and not on May 30.
    const QString day = start.day() == start.daysInMonth() ? QStringLiteral("31") : QString::number(start.day());
    m_data.SaveUserDefault(QString(), kGrupp, QStringLiteral("dayofmonth"), day);
}

QDate TPeriodAdm::StartDatum(const QDate& fakturaDatum, int dayOfMonth)
{
    if (!fakturaDatum.isValid())
        return {};
    // Brings the day into the invoice's month: 31 with an invoice dated 2024-02-10 gives
    // 2024-02-29, and 0 gives the first.
    const int day = std::clamp(dayOfMonth, 1, fakturaDatum.daysInMonth());
    return QDate(fakturaDatum.year(), fakturaDatum.month(), day);
}

QDate TPeriodAdm::StartDatum(data::TvbnData& data, const QDate& fakturaDatum)
{
    bool ok = false;
    // With nothing stored, or a text that is not a number, day 31 is used, which the clamping
    // turns into the last day of the invoice's month.
    const int day = data.GetUserDefault(QString(), kGrupp, QStringLiteral("dayofmonth"), QStringLiteral("31")).trimmed().toInt(&ok);
    return StartDatum(fakturaDatum, ok ? day : 31);
}

} // namespace norvika::invoice
