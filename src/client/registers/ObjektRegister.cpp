/*
 * Holds the rules behind the registers: it builds the SQL for the list and the invoices, reads
 * years, favourites and approvers, and saves changes. SetCommandText composes m_query and LasLista
 * runs it with the year chosen by LasAr or ValjAr, so the years have to be read before the list.
 * Type 0 means accounts, with favourites in cdsFavoriter mirrored by the set m_favoriter; types 1
 * and 2 mean dimensions, with approvers in cdsAttest. Edits stay in those two datasets until a
 * Spara method applies them in a unit of work, and the list is then read again.
 */
#include "ObjektRegister.h"

#include "ErpSys.h"
#include "appserver/UnitOfWork.h"
#include "vbFunc.h"
#include "vbnDataM.h"

namespace norvika::registers {

namespace {

QString dimension(int objektTyp)
{
    return objektTyp == 2 ? QStringLiteral("objekt2") : QStringLiteral("objekt1");
}

QString key(const QString& nummer)
{
    // Padding and case must not separate equal numbers: ' ab1 ' and 'AB1' both give AB1.
    return nummer.trimmed().toUpper();
}

} // namespace

QString ObjektListQuery(int objektTyp, bool isSkickat, bool medAr)
{
    // The type is a number of the program's own; every value of the user is bound.
    const int typ = objektTyp == 2 ? 2 : 1;
    // Default approvers are kept in the same table under the type plus 100, so dimension 2 joins
    // rows of type 102. The outer join keeps objects that have no such row.
    if (!isSkickat)
        return QStringLiteral("SELECT o.nummer, o.benamning, o.aktiv, a.attest1, a.attest2, o.yearid, o.typ FROM objekt o"
                              " LEFT OUTER JOIN objekt a ON a.nummer = o.nummer AND a.typ = %1"
                              " WHERE o.typ = %2 AND (o.yearid = '.' OR o.yearid = :YearId)"
                              " ORDER BY o.nummer")
            .arg(typ + 100)
            .arg(typ);
    // Here an object is listed when an invoice coded to it has an approval row of the user. With
    // medAr the year limits both the object and the invoice date; without it the query has no
    // YearId, which is why LasLista looks for the parameter before setting it.
    const QString dim = dimension(typ);
    // Objects valid in every year ('.') belong to the chosen year as well.
    return QStringLiteral("SELECT DISTINCT o.nummer, o.benamning, o.aktiv, o.yearid, o.typ FROM objekt o"
                          " WHERE o.typ = %1%2"
                          " AND EXISTS (SELECT 1 FROM levtransar lt JOIN levfakturor lf ON lf.systemnr = lt.fakturasystem"
                          "  JOIN attest au ON au.invoiceid = lf.systemnr AND au.typ IN (1, 2) AND au.userid = :UserId%3"
                          "  WHERE lt.%4 = o.nummer AND lt.%4 IS NOT NULL AND lt.%4 <> '')"
                          " ORDER BY o.nummer")
        .arg(typ)
        .arg(medAr ? QStringLiteral(" AND (o.yearid = :YearId OR o.yearid = '.')") : QString(),
             medAr ? QStringLiteral("  JOIN bokyear b ON b.id = :YearId AND CAST(lf.datum AS DATE) BETWEEN b.starttid AND b.sluttid")
                   : QString(),
             dim);
}

QString KontoListQuery()
{
    // KONTO is null for an account that no coding row uses; the filter and the grey colouring test
    // it. The subquery takes one row, so many uses still give one line.
    return QStringLiteral("SELECT DISTINCT k.nummer, k.benamning,"
                          " (SELECT FIRST 1 lt.konto FROM levtransar lt WHERE lt.konto = k.nummer) AS konto"
                          " FROM konto k WHERE k.yearid = '.' OR k.yearid = :YearId"
                          " ORDER BY k.nummer");
}

lists::TUrvalFraga ObjektFakturaUrval(int objektTyp, bool endastSkickat, const QString& AKonto, const lists::TUrvalFraga& urval)
{
    // EXISTS rather than a join of the coding rows: an invoice with several rows is listed once.
    QString where;
    if (objektTyp == 0) {
        where = QStringLiteral(" AND EXISTS (SELECT 1 FROM levtransar lt WHERE lt.fakturasystem = lf.systemnr AND lt.konto = :ObjKonto)"
                               " AND lf.status <> 'psMakulerad'");
    } else {
        // An object counts both when it stands on the invoice itself and when it stands on one of
        // its coding rows.
        const QString dim = dimension(objektTyp);
        where = QStringLiteral(" AND (lf.%1 = :ObjKonto OR EXISTS (SELECT 1 FROM levtransar lt WHERE lt.fakturasystem = lf.systemnr"
                               " AND lt.%1 = :ObjKonto))")
                    .arg(dim);
        // ObjUserId is not filled in here; the caller must append it under the same conditions, as
        // TObjektRegister::VisaFakturor does.
        if (endastSkickat)
            where += QStringLiteral(" AND EXISTS (SELECT 1 FROM attest ao WHERE ao.invoiceid = lf.systemnr"
                                    " AND ao.typ IN (1, 2, 1001, 1002) AND ao.userid = :ObjUserId)");
    }
    lists::TUrvalFraga out;
    out.Radgrans = urval.Radgrans;
    // The user's filter goes last, so that an ordering in it ends the statement; the default order
    // is used only when the filter is empty.
    out.Villkor = where + (urval.Villkor.isEmpty() ? QStringLiteral(" ORDER BY lf.systemnr DESC") : urval.Villkor);
    out.Parametrar = urval.Parametrar;
    out.Parametrar.append({QStringLiteral("ObjKonto"), AKonto.trimmed()});
    return out;
}

TObjektRegister::TObjektRegister(data::TvbnData& data, int objektTyp)
    : Data(data)
    , ObjektTyp(objektTyp)
{
    for (auto* ds : {&cdsObjektLista, &cdsAttest, &cdsFavoriter, &cdsFakturor})
        ds->SetRemoteServer(&Data.dspcNorvika);
    cdsObjektLista.setObjectName(QStringLiteral("cdsObjektLista"));
    cdsObjektLista.SetProviderName(QStringLiteral("dspObjektLista"));
    cdsAttest.setObjectName(QStringLiteral("cdsAttest"));
    cdsAttest.SetProviderName(QStringLiteral("dspObjektListaAttest"));
    cdsFavoriter.setObjectName(QStringLiteral("cdsFavoriter"));
    cdsFavoriter.SetProviderName(QStringLiteral("dspFavoriter"));
    cdsFakturor.setObjectName(QStringLiteral("cdsFakturor"));
    cdsFakturor.SetProviderName(QStringLiteral("dspLista"));

    cdsYear.setObjectName(QStringLiteral("cdsYear"));
    cdsYear.AddField(QStringLiteral("PERIOD"), db::FieldType::String, 30);
    cdsYear.AddField(QStringLiteral("ID"), db::FieldType::String, 16);
    cdsYear.CreateDataSet();

    cdsObjektLista.AddField(QStringLiteral("NAMN"), db::FieldType::String, 100, db::FieldKind::Calculated);
    // FAVORIT is stored in the row rather than only computed, which lets markFavorit write it.
    if (ObjektTyp == 0)
        cdsObjektLista.AddField(QStringLiteral("FAVORIT"), db::FieldType::Boolean, 0, db::FieldKind::InternalCalc);
    cdsObjektLista.OnCalcFields = [this](db::ClientDataSet& ds) {
        const QString nummer = ds.FieldByName(QStringLiteral("NUMMER")).AsString().trimmed();
        ds.FieldByName(QStringLiteral("NAMN")).SetAsString(nummer + QLatin1Char(' ') + ds.FieldByName(QStringLiteral("BENAMNING")).AsString().trimmed());
        if (ObjektTyp == 0)
            ds.FieldByName(QStringLiteral("FAVORIT")).SetAsBoolean(m_favoriter.contains(key(nummer)));
    };
    // With its flag set, type 0 passes accounts that are used or favourites, and type 1 objects
    // whose AKTIV is J; with the flag off they all pass. Type 2 leaves accept as it came.
    cdsObjektLista.OnFilterRecord = [this](db::ClientDataSet& ds, bool& accept) {
        if (ObjektTyp == 0)
            accept = !EndastAnvanda || !ds.FieldByName(QStringLiteral("KONTO")).IsNull()
                     || m_favoriter.contains(key(ds.FieldByName(QStringLiteral("NUMMER")).AsString()));
        else if (ObjektTyp == 1)
            accept = !EndastAktiva || ds.FieldByName(QStringLiteral("AKTIV")).AsString() == u"J";
    };
    // The check is attached after each opening, when the fields exist. An empty text passes, since
    // an object may lack an approver.
    cdsAttest.AfterOpen = [this](db::ClientDataSet& ds) {
        for (const char* name : {"ATTEST1", "ATTEST2"}) {
            if (db::Field* f = ds.FindField(QString::fromLatin1(name))) {
                f->OnValidate = [this](db::Field& field) {
                    if (!field.AsString().trimmed().isEmpty())
                        Data.CheckUsers(field.AsString());
                };
            }
        }
    };
    if (ObjektTyp == 0)
        m_query = KontoListQuery();
    else
        SetCommandText(ObjektTyp, false);
}

void TObjektRegister::SetCommandText(int AObjektTyp, bool isSkickat)
{
    // ArVisas is read at this moment, so a later change of it takes effect only after another
    // call. The list itself is not read.
    EndastSkickat = isSkickat;
    if (AObjektTyp == 0)
        m_query = KontoListQuery();
    else
        m_query = ObjektListQuery(AObjektTyp, isSkickat, ArVisas);
}

// ---- years --------------------------------------------------------------------------------------

void TObjektRegister::LasAr()
{
    // The chosen year is kept through the refill if it is still there, and otherwise the newest
    // one is taken, which the descending order puts first.
    const QString remembered = m_valtAr;
    db::ClientDataSet q;
    q.SetRemoteServer(&Data.dspcNorvika);
    q.SetProviderName(QStringLiteral("dspTemp"));
    q.SetCommandText(QStringLiteral("SELECT DISTINCT bok.* FROM bokyear bok JOIN levfakturor lf ON bok.starttid<=lf.DATUM"
                                    " AND bok.SLUTTID>=lf.datum ORDER BY bok.starttid DESC"));
    q.Open();
    // With no invoice in any year, every year is offered so that there is still one to choose.
    if (q.IsEmpty()) {
        q.Close();
        q.SetCommandText(QStringLiteral("SELECT bok.* FROM bokyear bok ORDER BY bok.starttid DESC"));
        q.Open();
    }
    cdsYear.EmptyDataSet();
    const QLocale c = QLocale::c();
    for (q.First(); !q.Eof(); q.Next()) {
        cdsYear.Append();
        cdsYear.FieldByName(QStringLiteral("PERIOD"))
            .SetAsString(c.toString(q.FieldByName(QStringLiteral("STARTTID")).AsDate(), QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" - ")
                         + c.toString(q.FieldByName(QStringLiteral("SLUTTID")).AsDate(), QStringLiteral("yyyy-MM-dd")));
        cdsYear.FieldByName(QStringLiteral("ID")).SetAsString(q.FieldByName(QStringLiteral("ID")).AsString().trimmed());
        cdsYear.Post();
    }
    cdsYear.MergeChangeLog();
    cdsYear.First();
    m_valtAr = cdsYear.IsEmpty() ? QString() : cdsYear.FieldByName(QStringLiteral("ID")).AsString();
    if (!remembered.isEmpty() && cdsYear.Locate(QStringLiteral("ID"), remembered))
        m_valtAr = remembered;
}

void TObjektRegister::ValjAr(const QString& id)
{
    if (cdsYear.Locate(QStringLiteral("ID"), id.trimmed()))
        m_valtAr = id.trimmed();
}

// ---- list ---------------------------------------------------------------------------------------

QString TObjektRegister::AktuelltNummer() const
{
    return cdsObjektLista.Active() && !cdsObjektLista.IsEmpty()
               ? cdsObjektLista.FieldByName(QStringLiteral("NUMMER")).AsString().trimmed()
               : QString();
}

void TObjektRegister::lasFavoriter()
{
    cdsFavoriter.Close();
    // SetFavorit writes the same type number; if the two differed, a saved favourite would not be
    // read back.
    cdsFavoriter.Params().ParamByName(QStringLiteral("Typ")).SetAsInteger(19);
    cdsFavoriter.Params().ParamByName(QStringLiteral("UserId")).SetAsString(QString());
    cdsFavoriter.Open();
    m_favoriter.clear();
    for (cdsFavoriter.First(); !cdsFavoriter.Eof(); cdsFavoriter.Next())
        m_favoriter.insert(key(cdsFavoriter.FieldByName(QStringLiteral("ID")).AsString()));
    cdsFavoriter.First();
}

void TObjektRegister::LasLista()
{
    const QString current = AktuelltNummer();
    // The favourites come before the list, because both its calculated field and its filter look
    // in m_favoriter while rows are read.
    if (ObjektTyp == 0)
        lasFavoriter();
    cdsObjektLista.Close();
    cdsObjektLista.SetCommandText(m_query);
    if (cdsObjektLista.Params().FindParam(QStringLiteral("YearId")))
        cdsObjektLista.Params().ParamByName(QStringLiteral("YearId")).SetAsString(m_valtAr);
    if (cdsObjektLista.Params().FindParam(QStringLiteral("UserId")))
        cdsObjektLista.Params().ParamByName(QStringLiteral("UserId")).SetAsString(Data.UserInformation.UserId);
    cdsObjektLista.Open();
    cdsObjektLista.SetFiltered(true);
    // Set only when there is no index, so a sort order chosen later survives a new reading.
    if (cdsObjektLista.IndexName().isEmpty())
        cdsObjektLista.SetIndexName(ObjektTyp == 0 ? QStringLiteral("D_NUMMER") : QStringLiteral("A_NUMMER"));
    cdsObjektLista.First();
    if (!current.isEmpty())
        cdsObjektLista.Locate(QStringLiteral("NUMMER"), current);
}

void TObjektRegister::Filtrera()
{
    const QString current = AktuelltNummer();
    // The flags are outside the dataset, which does not notice a change in them; switching the
    // filter off and on makes it test the rows again.
    cdsObjektLista.SetFiltered(false);
    cdsObjektLista.SetFiltered(true);
    if (!current.isEmpty() && !cdsObjektLista.Locate(QStringLiteral("NUMMER"), current))
        cdsObjektLista.First();
}

// ---- approvers ----------------------------------------------------------------------------------

void TObjektRegister::LasAttest()
{
    cdsAttest.Close();
    // An inactive dataset is the sign that there is nothing to edit, which RedigeraAttest and
    // SparaAttest test for.
    if (ObjektTyp == 0 || AktuelltNummer().isEmpty())
        return;
    cdsAttest.Params().ParamByName(QStringLiteral("Typ")).SetAsInteger(ObjektTyp + 100);
    cdsAttest.Params().ParamByName(QStringLiteral("Nummer")).SetAsString(AktuelltNummer());
    cdsAttest.Open();
}

void TObjektRegister::RedigeraAttest()
{
    if (!cdsAttest.Active())
        LasAttest();
    if (!cdsAttest.Active())
        return;
    const auto state = cdsAttest.State();
    // Called for each keystroke, so a row already in edit is left alone.
    if (state == db::DataSetState::Edit || state == db::DataSetState::Insert)
        return;
    if (!cdsAttest.IsEmpty()) {
        cdsAttest.Edit();
        return;
    }
    // The new row copies the object's number and name under the shifted type, 101 for dimension 1,
    // so LasAttest and the list query find it next time.
    cdsAttest.Append();
    cdsAttest.FieldByName(QStringLiteral("YEARID")).SetAsString(QStringLiteral("@"));
    cdsAttest.FieldByName(QStringLiteral("TYP")).SetAsInteger(ObjektTyp + 100);
    cdsAttest.FieldByName(QStringLiteral("NUMMER")).SetAsString(AktuelltNummer());
    cdsAttest.FieldByName(QStringLiteral("BENAMNING")).SetAsString(cdsObjektLista.FieldByName(QStringLiteral("BENAMNING")).AsString());
    cdsAttest.FieldByName(QStringLiteral("AKTIV")).SetAsString(QStringLiteral("N"));
}

bool TObjektRegister::AttestAndrad() const
{
    if (!cdsAttest.Active())
        return false;
    const auto state = cdsAttest.State();
    // A posted row is still unsaved, so the change count is tested beside the state.
    return state == db::DataSetState::Edit || state == db::DataSetState::Insert || cdsAttest.ChangeCount() > 0;
}

void TObjektRegister::SparaAttest()
{
    if (!cdsAttest.Active())
        return;
    const QString nummer = AktuelltNummer();
    if (cdsAttest.State() == db::DataSetState::Edit || cdsAttest.State() == db::DataSetState::Insert)
        cdsAttest.Post();
    {
        // If applying throws, commit is not reached and neither the cache nor the list is touched.
        server::UnitOfWork work(Data.sqlcDataSnap.methods());
        work.apply(cdsAttest, QStringLiteral("objektets attestanter"));
        work.commit();
    }
    Data.Cache().ClearCache();
    // The list shows the approvers too, so it has to be read again. The approver row is read last
    // because it follows the current object.
    LasLista();
    cdsObjektLista.Locate(QStringLiteral("NUMMER"), nummer, db::LocateOption::CaseInsensitive);
    LasAttest();
}

void TObjektRegister::AvbrytAttest()
{
    if (!cdsAttest.Active())
        return;
    // Cancel drops the row being edited; CancelUpdates then takes back what was posted but not
    // saved.
    cdsAttest.Cancel();
    cdsAttest.CancelUpdates();
}

// ---- favourites ---------------------------------------------------------------------------------

bool TObjektRegister::ArFavorit(const QString& nummer) const
{
    return m_favoriter.contains(key(nummer));
}

void TObjektRegister::markFavorit(const QString& nummer)
{
    // The list row's check box follows the favourites; the list itself is never written.
    if (!cdsObjektLista.Active() || !cdsObjektLista.Locate(QStringLiteral("NUMMER"), nummer))
        return;
    cdsObjektLista.Edit();
    cdsObjektLista.FieldByName(QStringLiteral("FAVORIT")).SetAsBoolean(ArFavorit(nummer));
    cdsObjektLista.Post();
    cdsObjektLista.MergeChangeLog();
}

void TObjektRegister::SetFavorit(const QString& nummer, bool favorit)
{
    const QString id = nummer.trimmed();
    if (id.isEmpty() || ObjektTyp != 0)
        return;
    if (!cdsFavoriter.Active())
        lasFavoriter();
    // A repeated call changes no favourite: adding an existing one or removing a missing one does
    // nothing. The dataset and m_favoriter are changed together, since the screen reads the set
    // and saving uses the dataset.
    const bool exists = cdsFavoriter.Locate(QStringLiteral("ID"), id);
    if (favorit && !exists) {
        cdsFavoriter.Append();
        cdsFavoriter.FieldByName(QStringLiteral("TYP")).SetAsInteger(19);
        cdsFavoriter.FieldByName(QStringLiteral("ID")).SetAsString(id);
        cdsFavoriter.FieldByName(QStringLiteral("USERID")).SetAsString(QString());
        cdsFavoriter.Post();
        m_favoriter.insert(key(id));
    } else if (!favorit && exists) {
        cdsFavoriter.Delete();
        m_favoriter.remove(key(id));
    }
    markFavorit(id);
}

void TObjektRegister::SparaFavoriter()
{
    if (!cdsFavoriter.Active())
        return;
    {
        server::UnitOfWork work(Data.sqlcDataSnap.methods());
        work.apply(cdsFavoriter, QStringLiteral("favoriterna"));
        work.commit();
    }
    LasLista();
}

void TObjektRegister::AvbrytFavoriter()
{
    if (cdsFavoriter.Active())
        cdsFavoriter.CancelUpdates();
    // m_favoriter is not covered by CancelUpdates; LasLista rebuilds it through lasFavoriter.
    LasLista();
}

// ---- invoices -----------------------------------------------------------------------------------

void TObjektRegister::VisaFakturor(const QString& AKonto)
{
    lists::TUrvalFraga urval = ObjektFakturaUrval(ObjektTyp, EndastSkickat, AKonto, Urval ? Urval() : lists::TUrvalFraga{});
    // The same conditions under which ObjektFakturaUrval puts ObjUserId in the text; a parameter
    // and its place in the query must come together.
    if (EndastSkickat && ObjektTyp != 0)
        urval.Parametrar.append({QStringLiteral("ObjUserId"), Data.UserInformation.UserId});
    if (OnFakturor) {
        OnFakturor(urval);
    } else {
        cdsFakturor.Close();
        lists::SattAllmanLista(cdsFakturor, Data.UserInformation.UserId, urval);
        cdsFakturor.Open();
    }
    LasAttest();
}

// ---- refresh ------------------------------------------------------------------------------------

void TObjektRegister::Importera(const std::function<void(int step)>& step)
{
    erp::TErpSys* erp = Data.ErpSystem;
    if (!erp)
        throw shared::EmyException(QStringLiteral("Inget affärssystem är kopplat till företaget."));
    const std::function<void()> imports[] = {[erp] { erp->ImportYear(); }, [erp] { erp->ImportKonto(); },
                                             [erp] { erp->ImportProjekt(); }, [erp] { erp->ImportResEnhet(); }};
    int n = 0;
    for (const auto& import : imports) {
        // Reported before each import, so the numbers run from 1 to 4 and 4 means the last one has
        // begun.
        if (step)
            step(++n);
        import();
    }
    // The years come first because LasLista binds the chosen one.
    LasAr();
    LasLista();
}

} // namespace norvika::registers
