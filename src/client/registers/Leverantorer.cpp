/*
 * Runs the supplier register without any widgets: a supplier list, the card of one supplier and
 * that supplier's invoices, each in its own client dataset. The list's current row decides which
 * card LasKort opens, and the card in turn decides which invoices LasFakturor reads. Edits stay in
 * the card's dataset until Spara applies them in a unit of work or Avbryt drops them; both then
 * reread the list and return to the supplier. FyllerData is raised while the list or the invoices
 * load, so that NyaBilder reports no picture meanwhile.
 */
#include "Leverantorer.h"

#include "ErpSys.h"
#include "appserver/UnitOfWork.h"
#include "vbFunc.h"

namespace norvika::registers {

namespace {

// A field the dataset lacks reads as blank, just like an empty one, so callers need only one
// check.
QString text(const db::ClientDataSet& ds, const QString& field)
{
    const db::Field* f = ds.FindField(field);
    return f ? f->AsString().trimmed() : QString();
}

} // namespace

bool HarLevRatt(const data::TAuthorised& rights)
{
    // One of the three rights is enough. The button rule in VisaUppdatera and the check in
    // KravLevRatt both build on this, so a change here moves them together.
    return rights.Administrator || rights.Kontering || rights.Overforing;
}

bool VisaUppdatera(bool erpActive, const data::TAuthorised& rights)
{
    return erpActive && HarLevRatt(rights);
}

void KravLevRatt(const data::TAuthorised& rights)
{
    if (!HarLevRatt(rights))
        throw shared::EmyException(QStringLiteral("Du saknar behörighet att ändra leverantörsregistret!"));
}

QString MakeLevListQuery(bool aktiva, bool anvanda)
{
    QString sql = QStringLiteral("SELECT DISTINCT lev.* FROM leverantorer lev ");
    if (anvanda)
        sql += QStringLiteral("WHERE lev.levnr IN (SELECT levnr FROM bilder ) ");
    // The second condition needs AND only when the first wrote WHERE. With both flags the text
    // ends "WHERE lev.levnr IN (SELECT levnr FROM bilder ) AND lev.raderad='N' "; with aktiva
    // alone it ends "WHERE lev.raderad='N' ". The trailing spaces keep the parts apart.
    if (aktiva)
        sql += (anvanda ? QStringLiteral("AND ") : QStringLiteral("WHERE ")) + QStringLiteral("lev.raderad='N' ");
    return sql;
}

bool KontoGiltigt(data::TvbnData& data, const QString& konto, const QDate& datum)
{
    // Blank and "0" both mean that no account is given and pass without a lookup, also with spaces
    // around them; "00" would be looked up.
    const QString k = konto.trimmed();
    if (k.isEmpty() || k == u"0")
        return true;
    QString benamning;
    return data.CheckKonto(QDateTime(datum, QTime(0, 0)), k, benamning);
}

TLeverantorer::TLeverantorer(data::TvbnData& data)
    : Data(data)
{
    for (auto* ds : {&cdsLista, &cdsLevReg, &cdsFakturor, &cdsMallar})
        ds->SetRemoteServer(&Data.dspcNorvika);
    cdsLista.setObjectName(QStringLiteral("cdsLista"));
    cdsLista.SetProviderName(QStringLiteral("dspLista"));
    cdsLevReg.setObjectName(QStringLiteral("cdsLevReg"));
    cdsLevReg.SetProviderName(QStringLiteral("dspLevReg"));
    cdsLevReg.SetCommandText(QString());
    cdsFakturor.setObjectName(QStringLiteral("cdsFakturor"));
    cdsFakturor.SetProviderName(QStringLiteral("dspTemp"));
    cdsMallar.setObjectName(QStringLiteral("cdsMallar"));
    cdsMallar.SetProviderName(QStringLiteral("dspMallar"));
    // The list starts with suppliers that are not marked deleted and occur in bilder. A new
    // ListQuery takes effect at the next LasLista.
    ListQuery = MakeLevListQuery(true, true);
    setUpCard();
    setUpFakturor();
}

void TLeverantorer::setUpCard()
{
    // The checks are attached after each opening, when the fields can be looked up; a name the
    // result lacks is skipped. A throw from OnValidate rejects the entered value.
    cdsLevReg.AfterOpen = [this](db::ClientDataSet& ds) {
        for (const char* name : {"KONTO", "KONTOKOST"}) {
            if (db::Field* f = ds.FindField(QString::fromLatin1(name))) {
                f->OnValidate = [this](db::Field& field) {
                    if (!KontoGiltigt(Data, field.AsString(), Data.Now().date()))
                        throw shared::EmyException(QStringLiteral("Felaktigt konto angivet!"));
                };
            }
        }
        for (const char* name : {"ATTEST1", "ATTEST2"}) {
            if (db::Field* f = ds.FindField(QString::fromLatin1(name))) {
                f->OnValidate = [this](db::Field& field) {
                    if (!field.AsString().trimmed().isEmpty())
                        Data.CheckUsers(field.AsString());
                };
            }
        }
    };
}

void TLeverantorer::setUpFakturor()
{
    cdsFakturor.AddField(QStringLiteral("NOT"), db::FieldType::Integer, 0, db::FieldKind::Calculated);
    cdsFakturor.AddField(QStringLiteral("STATUSTEXT"), db::FieldType::String, 16, db::FieldKind::Calculated)
        .SetDisplayLabel(QStringLiteral("Status"));
    cdsFakturor.OnCalcFields = [](db::ClientDataSet& ds) {
        const bool note = ds.FieldByName(QStringLiteral("NOTERING")).AsInteger() > 0
                          || !ds.FieldByName(QStringLiteral("NOTIS")).AsString().trimmed().isEmpty();
        // NOT is 0 for an invoice with a note and -1 without. NOTERING 0 with a NOTIS of spaces
        // only gives -1.
        ds.FieldByName(QStringLiteral("NOT")).SetAsInteger(note ? 0 : -1);
        ds.FieldByName(QStringLiteral("STATUSTEXT"))
            .SetAsString(data::GetStatusText(data::PictureStatusFromName(ds.FieldByName(QStringLiteral("STATUS")).AsString()),
                                             ds.FieldByName(QStringLiteral("ANTALATTEST1")).AsInteger(),
                                             ds.FieldByName(QStringLiteral("ANTALATTEST2")).AsInteger()));
    };
}

// ---- list ---------------------------------------------------------------------------------------

QString TLeverantorer::AktuellLevNr() const
{
    return cdsLista.Active() && !cdsLista.IsEmpty() ? text(cdsLista, QStringLiteral("LEVNR")) : QString();
}

void TLeverantorer::LasLista()
{
    // Read before Close, since a closed list gives a blank number and the place would be lost.
    const QString current = AktuellLevNr();
    const bool old = FyllerData;
    FyllerData = true;
    // Puts the former value back, also when Open throws. Restoring it rather than clearing it
    // keeps the flag raised for an outer load that is still running.
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{FyllerData, old};
    cdsLista.Close();
    cdsLista.SetCommandText(ListQuery);
    cdsLista.Open();
    // Sorts by supplier number only when no index is set, so a sort order chosen earlier survives
    // the reread.
    if (cdsLista.FindField(QStringLiteral("LEVNR")) && cdsLista.IndexName().isEmpty())
        cdsLista.SetIndexName(QStringLiteral("D_LEVNR"));
    cdsLista.First();
    if (!current.isEmpty())
        cdsLista.Locate(QStringLiteral("LEVNR"), current);
}

bool TLeverantorer::HittaLev(const QString& levNr, bool caseInsensitive)
{
    if (!cdsLista.Active())
        return false;
    return cdsLista.Locate(QStringLiteral("LEVNR"), levNr.trimmed(),
                           caseInsensitive ? db::LocateOptions(db::LocateOption::CaseInsensitive) : db::LocateOptions());
}

QStringList TLeverantorer::LevNrAv(const QList<int>& rows) const
{
    QStringList out;
    if (!cdsLista.Active())
        return out;
    const db::Field& f = cdsLista.FieldByName(QStringLiteral("LEVNR"));
    // Values are fetched by view row, without moving the current record; the result keeps the
    // order of rows.
    for (int row : rows)
        out << cdsLista.viewValue(row, f).toString().trimmed();
    return out;
}

// ---- card ---------------------------------------------------------------------------------------

void TLeverantorer::LasKort()
{
    cdsLevReg.Close();
    // Without a current supplier the parameter is blank. The invoices come last because
    // LasFakturor takes its number from the opened card.
    cdsLevReg.Params().ParamByName(QStringLiteral("LevNr")).SetAsString(AktuellLevNr());
    cdsLevReg.Open();
    LasFakturor();
}

void TLeverantorer::StangKort()
{
    cdsLevReg.Close();
    cdsFakturor.Close();
    // Forgets the last reported picture, so that NyaBilder reports it again when the same invoice
    // is current after reopening.
    SenasteSysNr = 0;
}

bool TLeverantorer::KortAndrat() const
{
    if (!cdsLevReg.Active())
        return false;
    const auto state = cdsLevReg.State();
    // Changes sit in two places: typed into a record still being edited, or posted but not yet
    // applied. The second kind is counted by ChangeCount.
    if ((state == db::DataSetState::Edit || state == db::DataSetState::Insert) && cdsLevReg.Modified())
        return true;
    return cdsLevReg.ChangeCount() > 0;
}

bool TLeverantorer::LamnaKort()
{
    if (!KortAndrat())
        return true;
    // True means the card may be left. With no FragaSpara set the changes are dropped unasked. If
    // Spara throws, the exception passes through and the caller gets no true.
    const TOsparat answer = FragaSpara ? FragaSpara() : TOsparat::Slappa;
    switch (answer) {
    case TOsparat::Stanna:
        return false;
    case TOsparat::Spara:
        Spara();
        return true;
    case TOsparat::Slappa:
        cdsLevReg.Cancel();
        cdsLevReg.CancelUpdates();
        return true;
    }
    return true;
}

void TLeverantorer::Spara()
{
    KravLevRatt(Data.UserInformation.Authorised);
    Sparar = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{Sparar};
    // Kept before the reread moves the current row; a card without a number falls back on the
    // list's supplier.
    const QString nr = text(cdsLevReg, QStringLiteral("LEVNR")).isEmpty() ? AktuellLevNr() : text(cdsLevReg, QStringLiteral("LEVNR"));
    // Posting moves an open edit into the dataset's pending changes, which the unit of work then
    // applies.
    if (cdsLevReg.State() == db::DataSetState::Edit || cdsLevReg.State() == db::DataSetState::Insert)
        cdsLevReg.Post();
    {
        server::UnitOfWork work(Data.sqlcDataSnap.methods());
        work.apply(cdsLevReg, QStringLiteral("leverantören"));
        work.commit();
    }
    // Reached only after the commit; when applying throws, the cache and the list stay as they
    // were.
    Data.Cache().ClearCache();
    LasLista();
    // LasLista returns to the row that was current before. For a new supplier 200 entered while
    // the list stood on 100, this moves on to 200, provided ListQuery includes it.
    cdsLista.Locate(QStringLiteral("LEVNR"), nr);
}

void TLeverantorer::Avbryt()
{
    Sparar = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{Sparar};
    const QString nr = text(cdsLevReg, QStringLiteral("LEVNR")).isEmpty() ? AktuellLevNr() : text(cdsLevReg, QStringLiteral("LEVNR"));
    if (cdsLevReg.Active()) {
        // Cancel drops the record being edited, CancelUpdates the changes already posted; both are
        // needed to get back to the card as read.
        cdsLevReg.Cancel();
        cdsLevReg.CancelUpdates();
    }
    LasLista();
    cdsLista.Locate(QStringLiteral("LEVNR"), nr);
}

// ---- invoices -----------------------------------------------------------------------------------

void TLeverantorer::LasFakturor()
{
    const bool old = FyllerData;
    FyllerData = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{FyllerData, old};
    cdsFakturor.Close();
    // The open card goes before the list row, so the invoices match the card even if the list has
    // moved.
    const QString levNr = cdsLevReg.Active() && !cdsLevReg.IsEmpty() ? text(cdsLevReg, QStringLiteral("LEVNR")) : AktuellLevNr();
    const lists::TUrvalQuery q = FakturaQuery ? FakturaQuery(levNr)
                                              : lists::MakeUrvalLevQuery(lists::TUrvalVal{}, levNr, Data.UserInformation.UserId,
                                                                         Data.Now().date());
    cdsFakturor.SetCommandText(q.Text);
    q.Bind(cdsFakturor.Params());
    cdsFakturor.Open();
}

int TLeverantorer::NyaBilder()
{
    // 0 means nothing new to show. Standing on 512, the first call gives 512 and the next 0;
    // moving to 513 gives 513. A call during loading leaves SenasteSysNr untouched, so the picture
    // is still reported afterwards.
    if (FyllerData || !cdsFakturor.Active() || cdsFakturor.IsEmpty())
        return 0;
    const int nr = cdsFakturor.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger();
    if (nr == SenasteSysNr)
        return 0;
    SenasteSysNr = nr;
    return nr;
}

// ---- refresh ------------------------------------------------------------------------------------

void TLeverantorer::FranErp()
{
    // The right is checked before the connection, so a user without it gets that message first.
    // This method does not reread the list itself; LasLista does that.
    KravLevRatt(Data.UserInformation.Authorised);
    if (!Data.ErpSystem)
        throw shared::EmyException(QStringLiteral("Inget affärssystem är kopplat till företaget."));
    Data.ErpSystem->ImportLev();
    Data.ErpSystem->ImportBetVillkor();
}

} // namespace norvika::registers
