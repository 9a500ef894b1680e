/*
 * Turns one invoice and a coding template into account rows. A change in the invoice row, or
 * SetFaktura, leads to mallChanged, which gathers the "{name}" variables of the template's rows
 * into cdsBelopp and cdsKonto. With no variables it calculates at once; otherwise Kalkylera has to
 * be called after the values are entered. Kalkylera evaluates the formulas into cdsVariabler, then
 * swaps the account and object placeholders for the entered numbers, and ends with CheckVariabler.
 * The templates are the data module's shared cdsMallar, whose cursor is moved here and which the
 * destructor closes.
 */
#include "KonteraMall.h"

#include "DataCache.h"
#include "Funkp.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QLocale>

namespace norvika::data {

namespace {

using db::FieldType;

// The one account placeholder the user is not asked for: mallChanged keeps it out of cdsKonto and
// Kalkylera fills it from KostKonto.
const QString kKostKonto = QStringLiteral("{Kost.Konto}");

double round2(double value)
{
    return shared::RoundDecimals(value, 2);
}

// A number as the expression parser reads it: "." for decimals, an ASCII minus and no grouping,
// whatever the locale (Swedish writes its minus as U+2212, which the parser refuses). A negative
// number goes in parentheses, so that it keeps its sign next to any operator of the formula.
QString numberText(double value)
{
    // The 'f' format writes no exponent, and the shortest precision gives just the digits that
    // read back as the same double. With -12.5 as {moms}, the formula "100-{moms}" becomes
    // "100-(-12.5)".
    const QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    return value < 0 ? QLatin1Char('(') + text + QLatin1Char(')') : text;
}

QString text(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name)).AsString();
}

} // namespace

TKonteraMall::TKonteraMall(TvbnData& data, QObject* owner) : QObject(owner), m_data(data)
{
    setObjectName(QStringLiteral("KonteraMallForm"));
    // Every row of the dialog's own lists gets a key of its own from the run's counter.
    const auto newRow = [this](db::ClientDataSet& ds) { ds.FieldByName(QStringLiteral("recno")).SetAsInteger(m_data.NextTempNr()); };
    // Rebuilds the placeholder from the stored name. The calculated fields are 18 wide: the 16
    // characters of NAMN plus two braces.
    const auto variabel = [](db::ClientDataSet& ds) {
        ds.FieldByName(QStringLiteral("variabel")).SetAsString(QLatin1Char('{') + text(ds, "NAMN") + QLatin1Char('}'));
    };

    cdsLevFaktura.AddField(QStringLiteral("recno"), FieldType::Integer);
    cdsLevFaktura.AddField(QStringLiteral("MALL"), FieldType::Integer);
    cdsLevFaktura.AddField(QStringLiteral("BELOPP"), FieldType::Float).SetDisplayFormat(QStringLiteral("###,###,##0.00"));
    cdsLevFaktura.AddField(QStringLiteral("MOMS"), FieldType::Float).SetDisplayFormat(QStringLiteral("###,###,##0.00"));
    for (const char* name : {"MALL", "BELOPP", "MOMS"}) {
        // SetFaktura assigns all three fields in a row. Without the flag each assignment could
        // start a collection, the first ones with a mix of old and new invoice values.
        cdsLevFaktura.FieldByName(QString::fromLatin1(name)).OnChange = [this](db::Field&) {
            if (!m_filling)
                mallChanged();
        };
    }

    cdsBelopp.AddField(QStringLiteral("recno"), FieldType::Integer);
    cdsBelopp.AddField(QStringLiteral("NAMN"), FieldType::String, 16);
    cdsBelopp.AddField(QStringLiteral("BELOPP"), FieldType::Float).SetDisplayLabel(QStringLiteral("Belopp"));
    cdsBelopp.AddField(QStringLiteral("variabel"), FieldType::String, 18, db::FieldKind::Calculated);
    cdsBelopp.OnCalcFields = variabel;

    cdsKonto.AddField(QStringLiteral("recno"), FieldType::Integer);
    cdsKonto.AddField(QStringLiteral("NAMN"), FieldType::String, 16).SetDisplayLabel(QStringLiteral("Namn"));
    db::Field& nummer = cdsKonto.AddField(QStringLiteral("KONTO"), FieldType::String, 16);
    nummer.SetDisplayLabel(QStringLiteral("Konto"));
    cdsKonto.AddField(QStringLiteral("variabel"), FieldType::String, 18, db::FieldKind::Calculated);
    cdsKonto.AddField(QStringLiteral("typ"), FieldType::Integer);
    cdsKonto.AddField(QStringLiteral("benamning"), FieldType::String, 80).SetDisplayLabel(QStringLiteral("Benämning"));
    cdsKonto.OnCalcFields = variabel;
    nummer.OnValidate = [this](db::Field& field) {
        // An emptied number is accepted here; an account still empty on a result row is reported
        // by CheckVariabler.
        const QString value = field.AsString().trimmed();
        if (value.isEmpty())
            return;
        db::ClientDataSet& ds = *field.DataSet();
        // typ decides which register the number is looked up in, so a row must have its typ before
        // its KONTO is assigned. SamlaVariabler sets it when it adds the row.
        const int typ = ds.FieldByName(QStringLiteral("typ")).AsInteger();
        QString benamning;
        if (typ == 1) {
            if (!m_data.CheckKonto(FakturaDatum, value, benamning)) {
                ShowErrorMsg(QStringLiteral("Felaktigt konto angivet!"));
                db::Abort();
            }
        } else {
            TLookupCache& cache = m_data.Cache();
            // Dimensions are numbered from 1, so typ 2 looks in dimension 1 and typ 3 in dimension
            // 2, the same numbers CheckVariabler passes.
            if (!cache.FindObjekt(FakturaDatum.date(), typ - 1, value)) {
                ShowErrorMsg(QStringLiteral("Felaktigt %1 angivet").arg(typ == 2 ? Objekt1Namn : Objekt2Namn));
                db::Abort();
            }
            // The session's cache stands on the object it found; a lookup without one has no name.
            if (auto* session = dynamic_cast<TCache*>(&cache))
                benamning = session->cdsObjekt.FieldByName(QStringLiteral("BENAMNING")).AsString();
        }
        ds.FieldByName(QStringLiteral("benamning")).SetAsString(benamning.left(80));
    };

    cdsVariabler.AddField(QStringLiteral("recno"), FieldType::Integer);
    cdsVariabler.AddField(QStringLiteral("Formel"), FieldType::String, 255);
    cdsVariabler.AddField(QStringLiteral("belopp"), FieldType::Float).SetDisplayFormat(QStringLiteral("###,###,##0.00"));
    cdsVariabler.AddField(QStringLiteral("konto"), FieldType::String, 16);
    cdsVariabler.AddField(QStringLiteral("objekt1"), FieldType::String, 16);
    cdsVariabler.AddField(QStringLiteral("objekt2"), FieldType::String, 16);

    // The handlers and fields must be in place before CreateDataSet builds the lists. They are
    // working data that nothing here applies to a server, so no change log is kept.
    for (db::ClientDataSet* ds : {&cdsLevFaktura, &cdsBelopp, &cdsKonto, &cdsVariabler}) {
        ds->OnNewRecord = newRow;
        ds->CreateDataSet();
        ds->SetLogChanges(false);
    }

    m_data.cdsMallar.Close();
    m_data.cdsMallar.Open();
}

TKonteraMall::~TKonteraMall()
{
    m_data.cdsMallar.Close();
}

void TKonteraMall::SetFaktura(int Mall, double Belopp, double Moms)
{
    m_filling = true;
    try {
        // The list holds a single invoice row: appended the first time, overwritten after that.
        if (cdsLevFaktura.IsEmpty())
            cdsLevFaktura.Append();
        else
            cdsLevFaktura.Edit();
        cdsLevFaktura.FieldByName(QStringLiteral("MALL")).SetAsInteger(Mall);
        cdsLevFaktura.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(Belopp);
        cdsLevFaktura.FieldByName(QStringLiteral("MOMS")).SetAsFloat(Moms);
        cdsLevFaktura.Post();
    } catch (...) {
        // The flag must be cleared on failure too, or later edits in the dialog would no longer
        // start a collection.
        m_filling = false;
        cdsLevFaktura.Cancel();
        throw;
    }
    m_filling = false;
    // Runs once, after the post, and also when the new values equal the old ones.
    mallChanged();
}

void TKonteraMall::SetEnabled(bool Aktiv)
{
    m_editable = Aktiv;
    stateChanged();
}

void TKonteraMall::stateChanged()
{
    if (OnStateChanged)
        OnStateChanged();
}

void TKonteraMall::SamlaVariabler(const QString& Text, db::ClientDataSet& List, int Kind)
{
    // Unequal numbers of "{" and "}" make the whole text unusable, and none of its variables is
    // added.
    if (Text.count(QLatin1Char('{')) != Text.count(QLatin1Char('}')))
        return;
    QString rest = Text;
    const qsizetype count = Text.count(QLatin1Char('{'));
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype open = rest.indexOf(QLatin1Char('{'));
        const qsizetype close = rest.indexOf(QLatin1Char('}'));
        if (open < 0 || close < 0)
            return;
        // A "}" ahead of its "{" gives an empty name and is just stepped over. In "}{a}{" the
        // first pass drops the leading brace and the second finds "a".
        const QString name = close > open ? rest.mid(open + 1, close - open - 1) : QString();
        rest = rest.mid(close + 1);
        if (name.isEmpty())
            continue;
        // These three come from the invoice row in substituted, so the user is not asked for them.
        if (name.compare(u"total", Qt::CaseInsensitive) == 0 || name.compare(u"moms", Qt::CaseInsensitive) == 0
            || name.compare(u"netto", Qt::CaseInsensitive) == 0)
            continue;
        // One row per name whatever its case: {Frakt} in one formula and {frakt} in another share
        // a single entered value.
        if (List.Locate(QStringLiteral("NAMN"), name.left(16), db::LocateOption::CaseInsensitive))
            continue;
        List.Append();
        List.FieldByName(QStringLiteral("NAMN")).SetAsString(name.left(16));
        // The two kinds of list have different columns: typ exists only in cdsKonto, an amount
        // only in cdsBelopp.
        if (Kind > 0)
            List.FieldByName(QStringLiteral("typ")).SetAsInteger(Kind);
        else
            List.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(0);
        List.Post();
    }
}

void TKonteraMall::mallChanged()
{
    // Whatever an earlier calculation said no longer holds once the invoice row has changed.
    IngaInput = false;
    const int mall = cdsLevFaktura.FieldByName(QStringLiteral("MALL")).AsInteger();
    const double belopp = cdsLevFaktura.FieldByName(QStringLiteral("BELOPP")).AsFloat();
    // An amount that rounds to zero, such as 0.004, counts as no amount.
    if (mall == 0 || round2(belopp) == 0) {
        m_rakna = false;
        stateChanged();
        return;
    }

    // Cleared first so that variables of the previous template do not linger. Values already
    // entered are lost, even when only the amount changed.
    cdsVariabler.EmptyDataSet();
    cdsBelopp.EmptyDataSet();
    cdsKonto.EmptyDataSet();
    db::ClientDataSet& mallar = m_data.cdsMallar;
    db::ClientDataSet& rader = m_data.cdsMallRader;
    // The loop sets no filter of its own: it relies on cdsMallRader holding the rows of the
    // template that Locate has just made current.
    if (mallar.Active() && mallar.Locate(QStringLiteral("NUMMER"), mall)) {
        for (rader.First(); !rader.Eof(); rader.Next()) {
            const QString konto = text(rader, "KONTO");
            if (konto.compare(kKostKonto, Qt::CaseInsensitive) != 0 && HasBraces(konto))
                SamlaVariabler(konto, cdsKonto, 1);
            SamlaVariabler(text(rader, "OBJEKT1"), cdsKonto, 2);
            SamlaVariabler(text(rader, "OBJEKT2"), cdsKonto, 3);
            SamlaVariabler(text(rader, "FORMEL"), cdsBelopp, 0);
        }
    }
    m_rakna = true;
    cdsBelopp.First();
    cdsKonto.First();
    // The groups are set before stateChanged, so that the callback reads the new state.
    m_beloppGroup = !cdsBelopp.IsEmpty();
    m_kontonGroup = !cdsKonto.IsEmpty();
    stateChanged();
    // The callback has already run at this point and saw IngaInput as false; Kalkylera may set it
    // to true afterwards.
    if (!m_beloppGroup && !m_kontonGroup)
        Kalkylera();
}

// Replaces every known variable by its number. With BELOPP 1250 and MOMS 250, "{netto}*0.5"
// becomes "1000*0.5". The loop leaves the cursor of cdsBelopp at the end.
QString TKonteraMall::substituted(const QString& formula)
{
    const double belopp = cdsLevFaktura.FieldByName(QStringLiteral("BELOPP")).AsFloat();
    const double moms = cdsLevFaktura.FieldByName(QStringLiteral("MOMS")).AsFloat();
    QString result = formula;
    result.replace(QStringLiteral("{total}"), numberText(belopp), Qt::CaseInsensitive);
    result.replace(QStringLiteral("{moms}"), numberText(round2(moms)), Qt::CaseInsensitive);
    result.replace(QStringLiteral("{netto}"), numberText(round2(belopp - moms)), Qt::CaseInsensitive);
    db::ClientDataSet& amounts = cdsBelopp;
    for (amounts.First(); !amounts.Eof(); amounts.Next()) {
        result.replace(QLatin1Char('{') + text(amounts, "NAMN") + QLatin1Char('}'),
                       numberText(round2(amounts.FieldByName(QStringLiteral("BELOPP")).AsFloat())), Qt::CaseInsensitive);
    }
    return result;
}

bool TKonteraMall::Kalkylera()
{
    cdsVariabler.EmptyDataSet();
    db::ClientDataSet& rader = m_data.cdsMallRader;
    const int mall = cdsLevFaktura.FieldByName(QStringLiteral("MALL")).AsInteger();
    if (m_data.cdsMallar.Active() && m_data.cdsMallar.Locate(QStringLiteral("NUMMER"), mall)) {
        for (rader.First(); !rader.Eof(); rader.Next()) {
            QString konto = text(rader, "KONTO");
            bool skip = false;
            // Rows for the supplier's cost account are left out of the result when the supplier
            // has none.
            if (konto.trimmed().compare(kKostKonto, Qt::CaseInsensitive) == 0) {
                konto = KostKonto.trimmed();
                skip = konto.isEmpty();
            }
            const QString formel = text(rader, "FORMEL");
            // A row without a formula books nothing; there is nothing to calculate.
            const double value = IsEmptyStr(formel) ? 0.0 : EvaluateExpression(substituted(formel));
            // The sign is applied before rounding: a formula worth 500 gives -500 on a credit
            // note, where Faktor is -1.
            const double belopp = round2(value * Faktor);
            if (belopp == 0 || skip)
                continue;
            cdsVariabler.Append();
            // The formula is kept as the template has it, with its variables, not with the numbers
            // put in.
            cdsVariabler.FieldByName(QStringLiteral("Formel")).SetAsString(formel.left(255));
            cdsVariabler.FieldByName(QStringLiteral("konto")).SetAsString(konto.left(16));
            cdsVariabler.FieldByName(QStringLiteral("objekt1")).SetAsString(text(rader, "OBJEKT1"));
            cdsVariabler.FieldByName(QStringLiteral("objekt2")).SetAsString(text(rader, "OBJEKT2"));
            cdsVariabler.FieldByName(QStringLiteral("belopp")).SetAsFloat(belopp);
            cdsVariabler.Post();
        }
    }

    // Indexed by typ; the empty first entry makes 1 to 3 fit without subtracting.
    static const char* const columns[] = {"", "konto", "objekt1", "objekt2"};
    for (cdsKonto.First(); !cdsKonto.Eof(); cdsKonto.Next()) {
        const int typ = cdsKonto.FieldByName(QStringLiteral("typ")).AsInteger();
        if (typ < 1 || typ > 3)
            continue;
        const QString placeholder = QLatin1Char('{') + text(cdsKonto, "NAMN") + QLatin1Char('}');
        const QString number = text(cdsKonto, "KONTO");
        // The field object follows the dataset's cursor, so one reference serves all rows of the
        // loop below.
        db::Field& column = cdsVariabler.FieldByName(QString::fromLatin1(columns[typ]));
        for (cdsVariabler.First(); !cdsVariabler.Eof(); cdsVariabler.Next()) {
            if (column.AsString().compare(placeholder, Qt::CaseInsensitive) == 0) {
                cdsVariabler.Edit();
                column.SetAsString(number);
                cdsVariabler.Post();
            }
        }
    }
    cdsKonto.First();

    // The check has to come after the replacement, or the placeholders themselves would be tested
    // as account numbers.
    const bool ok = CheckVariabler();
    // A template with variables leaves this false even when every row is valid.
    IngaInput = ok && cdsBelopp.IsEmpty() && cdsKonto.IsEmpty();
    return ok;
}

bool TKonteraMall::CheckVariabler()
{
    QString lines;
    int row = 0;
    TLookupCache& cache = m_data.Cache();
    for (cdsVariabler.First(); !cdsVariabler.Eof(); cdsVariabler.Next()) {
        // Counts result rows from 1. Template rows that gave zero are not among them, so the
        // number can differ from the row's place in the template.
        ++row;
        const QString konto = text(cdsVariabler, "konto").trimmed();
        QString benamning;
        // An account is required on every row, while the objects below may be empty. With no
        // result rows at all the check passes.
        if (konto.isEmpty() || !m_data.CheckKonto(FakturaDatum, konto, benamning))
            lines += QStringLiteral("Felaktigt konto %1 på rad %2\r\n").arg(konto).arg(row);
        const QString objekt1 = text(cdsVariabler, "objekt1").trimmed();
        if (!objekt1.isEmpty() && !cache.FindObjekt(FakturaDatum.date(), 1, objekt1))
            lines += QStringLiteral("Felaktigt %1 %2 på rad %3\r\n").arg(Objekt1Namn, objekt1).arg(row);
        const QString objekt2 = text(cdsVariabler, "objekt2").trimmed();
        if (!objekt2.isEmpty() && !cache.FindObjekt(FakturaDatum.date(), 2, objekt2))
            lines += QStringLiteral("Felaktigt %1 %2 på rad %3\r\n").arg(Objekt2Namn, objekt2).arg(row);
    }
    cdsVariabler.First();
    if (lines.isEmpty())
        return true;
    ShowErrorMsg(QStringLiteral("Följande är fel:\r\n") + lines);
    return false;
}

} // namespace norvika::data
