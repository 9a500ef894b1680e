// TvbnData, coding templates: the automatic coding of an invoice when it is registered or
// imported.

#include "Funkp.h"
#include "KonteraMall.h"
#include "vbnDataM.h"

namespace norvika::data {

namespace {

// Gives a supplier invoice its first coding rows. RunMall reads the head in cdsLevFaktura and
// appends to cdsLevTransar: the rows of a template when the head names one, otherwise a single row
// on the supplier's standard account. TKonteraMall works in datasets of its own, and its results
// are copied over only once they are accepted. The head may be left in edit state, so posting it
// is up to the caller.
QString text(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name)).AsString();
}

} // namespace

void TvbnData::RunMall(db::ClientDataSet& cdsLevFaktura, db::ClientDataSet& cdsLevTransar, bool Enabled, bool ShowModalForm)
{
    TLookupCache& cache = Cache();
    // The cache stays on whatever supplier it found last: an unknown or blank supplier must not
    // lend the invoice that supplier's accounts.
    const bool supplierFound = cache.FindLev(text(cdsLevFaktura, "ID"));
    db::ClientDataSet& lev = cache.LevData();
    const auto supplierText = [&lev, supplierFound](const char* name) {
        const db::Field* field =
            supplierFound && lev.Active() && !lev.IsEmpty() ? lev.FindField(QString::fromLatin1(name)) : nullptr;
        return field ? field->AsString() : QString();
    };
    const QDateTime datum = cdsLevFaktura.FieldByName(QStringLiteral("DATUM")).AsDateTime();

    // MALL 0 means no template. With any other number the standard account further down is not
    // used, even when the dialog is cancelled.
    if (cdsLevFaktura.FieldByName(QStringLiteral("MALL")).AsInteger() != 0) {
        TKonteraMall mall(*this);
        mall.FakturaDatum = datum;
        mall.KostKonto = supplierText("KONTOKOST");
        // A credit invoice, KREDIT "J" or "j", gives the template the factor -1; any other value
        // gives 1.
        mall.Faktor = text(cdsLevFaktura, "KREDIT").compare(u"J", Qt::CaseInsensitive) == 0 ? -1 : 1;
        mall.SetFaktura(cdsLevFaktura.FieldByName(QStringLiteral("MALL")).AsInteger(),
                        cdsLevFaktura.FieldByName(QStringLiteral("BELOPP")).AsFloat(),
                        cdsLevFaktura.FieldByName(QStringLiteral("MOMS")).AsFloat());
        mall.SetEnabled(Enabled);

        // A template with IngaInput set is applied without asking. Otherwise the dialog must be
        // allowed, installed and accepted; if not, neither head nor rows are touched.
        const bool apply = mall.IngaInput || (ShowModalForm && ShowKonteraMall && ShowKonteraMall(mall));
        if (!apply)
            return;

        // The amounts the user may have entered in the dialog go back into the head.
        if (cdsLevFaktura.State() == db::DataSetState::Browse)
            cdsLevFaktura.Edit();
        for (const char* name : {"MALL", "BELOPP", "MOMS"}) {
            db::Field& target = cdsLevFaktura.FieldByName(QString::fromLatin1(name));
            const QVariant value = mall.cdsLevFaktura.FieldByName(QString::fromLatin1(name)).Value();
            // Fields whose value is the same are left alone, so they see no needless change.
            if (target.Value() != value)
                target.SetValue(value);
        }
        cdsLevTransar.Last();
        db::ClientDataSet& result = mall.cdsVariabler;
        for (result.First(); !result.Eof(); result.Next()) {
            cdsLevTransar.Append();
            cdsLevTransar.FieldByName(QStringLiteral("KONTO")).SetAsString(text(result, "konto"));
            cdsLevTransar.FieldByName(QStringLiteral("OBJEKT1")).SetAsString(text(result, "objekt1"));
            cdsLevTransar.FieldByName(QStringLiteral("OBJEKT2")).SetAsString(text(result, "objekt2"));
            cdsLevTransar.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(result.FieldByName(QStringLiteral("belopp")).AsFloat());
            cdsLevTransar.Post();
        }
        return;
    }

    // An account of "0" counts as none, just as a blank does. An unknown supplier also ends here,
    // because supplierText then returns an empty string.
    const QString konto = supplierText("KONTOKOST").trimmed();
    if (konto.isEmpty() || konto == QLatin1String("0"))
        return;
    QString benamning;
    if (CheckKonto(datum, konto, benamning)) {
        // This row gets its account here but no amount.
        cdsLevTransar.Append();
        cdsLevTransar.FieldByName(QStringLiteral("KONTO")).SetAsString(konto);
        cdsLevTransar.Post();
    } else {
        ShowErrorMsg(QStringLiteral("Felaktigt standardkonto %1 angivet för leverantören!").arg(konto));
    }
}

} // namespace norvika::data
