/*
 * Loads a supplier's delivery notes from the accounting system and copies checked ones into an
 * invoice's coding rows. OpenWaybill comes first and remembers the invoice's datasets, supplier,
 * exchange rate and system number. Load then fetches the notes, marks those used by other
 * invoices, gathers article accounts and sets the filter. TakeOver walks the checked notes and
 * updates or adds one coding row per note row, matched by note number and row number. The rows are
 * nested in the notes, so moving in cdsWaybill decides what cdsWayRows contains.
 */
#include "WaybillLogic.h"

#include "visma/ErpAdmin.h"
#include "Funkp.h"
#include "HourGlass.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "db/DbError.h"
#include "db/Field.h"
#include "db/Provider.h"
#include "log/DiagnosticLog.h"

#include <QSet>

namespace norvika::reports {

namespace {

// Forwards the calls to the connector, which it refers to but does not own; the connector must
// outlive it.
class AdminWaybillSource : public TWaybillSource {
public:
    explicit AdminWaybillSource(erp::visma::TErpAdmin& erp) : m_erp(erp) {}
    void CreateSPCSAdk() override { m_erp.CreateSPCSAdk(); }
    void GetWaybills(const QString& Id, db::ClientDataSet& cdsHuvud, db::ClientDataSet& cdsRader) override
    {
        m_erp.GetWaybills(Id, cdsHuvud, cdsRader);
    }
    void GetArticleAccounts(db::ClientDataSet& ItemList) override { m_erp.GetArticleAccounts(ItemList); }
    void CloseAPI() override { m_erp.CloseAPI(); }

private:
    erp::visma::TErpAdmin& m_erp;
};

// Amounts, quantities and prices pass through here before they are divided or compared, so float
// residue beyond the second decimal does not count as a difference.
double round2(double v)
{
    return shared::RoundDecimals(v, 2);
}

db::FieldDef def(const char* name, db::FieldType type, int size = 0)
{
    db::FieldDef d;
    d.name = QString::fromLatin1(name);
    d.type = type;
    d.size = size;
    return d;
}

} // namespace

// Returns null for a null connector or one of another type, so the caller has to check before it
// builds the logic on the result.
std::unique_ptr<TWaybillSource> WaybillSourceFor(erp::TErpSys* connector)
{
    if (auto* admin = dynamic_cast<erp::visma::TErpAdmin*>(connector))
        return std::make_unique<AdminWaybillSource>(*admin);
    return nullptr;
}

TWaybillLogic::TWaybillLogic(data::TvbnData& data, TWaybillSource& source) : m_data(data), m_source(source)
{
    cdsWaybill.setObjectName(QStringLiteral("cdsWaybill"));
    cdsWayRows.setObjectName(QStringLiteral("cdsWayRows"));
    cdsArtiklar.setObjectName(QStringLiteral("cdsArtiklar"));
    defineFields();
}

void TWaybillLogic::defineFields()
{
    using db::FieldType;
    // Describes the row fields once, as a packet that becomes the nested part of the WAYROWS field
    // further down.
    auto rows = std::make_shared<db::DataPacket>();
    rows->fields = {def("ARTNR", FieldType::String, 16), def("LEVARTNR", FieldType::String, 16), def("ANTAL1", FieldType::Float),
                    def("ANTAL2", FieldType::Float), def("ANTAL3", FieldType::Float), def("PRIS_ST_V", FieldType::Float),
                    def("PRIS2", FieldType::Float), def("RABATT", FieldType::Float), def("BEL_RAB_FL", FieldType::Float),
                    def("BELOPP_V", FieldType::Float), def("BELOPP_I", FieldType::Float), def("KONTO", FieldType::String, 6),
                    def("RESENH", FieldType::String, 6), def("PROJEKT", FieldType::String, 10), def("TXT", FieldType::String, 60),
                    def("ENHET", FieldType::String, 4), def("MOMSKOD", FieldType::String, 1), def("RESTN_EJ", FieldType::Float),
                    def("DATUM2", FieldType::DateTime), def("RADTYP", FieldType::Integer), def("TGRAD", FieldType::Float),
                    def("TB_BLANK", FieldType::Float), def("cSKRIV", FieldType::String, 1), def("cSKRIV2", FieldType::String, 1),
                    def("Field24", FieldType::Blob), def("STRECKKOD", FieldType::String, 32), def("DATUM3", FieldType::DateTime),
                    def("ARTTYP", FieldType::Integer), def("FRTYPE", FieldType::Integer), def("FRDOCNR", FieldType::Float),
                    def("FRDOCROW", FieldType::Float), def("RADNR", FieldType::Float), def("KOPPL_TYP", FieldType::String, 3),
                    def("KOPPL_DOK", FieldType::Float), def("KOPPL_RAD", FieldType::Float), def("SERIENR", FieldType::String, 30),
                    def("BATCHNR", FieldType::String, 30), def("BASTFORE", FieldType::DateTime), def("ordered", FieldType::Float),
                    def("belopp", FieldType::Float)};
    // The unit prices and the amount in the company currency, worked out per row.
    cdsWayRows.AddField(QStringLiteral("prisperstyck"), FieldType::Float, 0, db::FieldKind::Calculated);
    cdsWayRows.AddField(QStringLiteral("prelprisst"), FieldType::Float, 0, db::FieldKind::Calculated);
    cdsWayRows.AddField(QStringLiteral("BeloppUniversal"), FieldType::Float, 0, db::FieldKind::Calculated);
    // The price functions return an invalid value when there is no quantity. The field is then
    // cleared, so the grid shows an empty cell and not a price of zero.
    cdsWayRows.OnCalcFields = [this](db::ClientDataSet&) {
        auto set = [this](const char* name, const QVariant& v) {
            db::Field& f = cdsWayRows.FieldByName(QString::fromLatin1(name));
            if (v.isValid())
                f.SetAsFloat(v.toDouble());
            else
                f.Clear();
        };
        set("prisperstyck", PrisPerStyck());
        set("prelprisst", PrelPrisSt());
        set("BeloppUniversal", BeloppUniversal());
    };
    db::FieldDef nested = def("WAYROWS", FieldType::DataSet);
    nested.nested = rows;
    db::DataPacket heads;
    heads.fields = {def("LOEPNR", FieldType::Float), def("LEVNR", FieldType::String, 16), def("FOELJ_NR", FieldType::String, 16),
                    def("FDATUM", FieldType::DateTime), def("ANKDATUM", FieldType::DateTime), def("MAKUL", FieldType::Boolean),
                    def("RESENH", FieldType::String, 6), nested, def("LevNamn", FieldType::String, 50),
                    def("finnson", FieldType::String, 16), def("KOPP_DOK", FieldType::Integer)};
    // WAYROWS has to exist as a field before the rows can be linked to it, so it is added ahead of
    // SetDataSetField. Setting the packet without records then gives the notes their structure,
    // and the window can build its columns before anything is loaded.
    cdsWaybill.AddField(QStringLiteral("WAYROWS"), FieldType::DataSet);
    cdsWayRows.SetDataSetField(&cdsWaybill.FieldByName(QStringLiteral("WAYROWS")));
    cdsWaybill.SetData(heads);

    // One line per article: Load fills in ARTNR, GetArticleAccounts gets the list, and TakeOver
    // reads KONTO from it.
    cdsArtiklar.AddField(QStringLiteral("ARTNR"), FieldType::String, 16);
    cdsArtiklar.AddField(QStringLiteral("KONTO"), FieldType::String, 16);
    cdsArtiklar.CreateDataSet();
}

// Must be called before Load and TakeOver. Both datasets are kept as pointers without ownership
// and have to stay alive as long as this object uses them.
void TWaybillLogic::OpenWaybill(db::ClientDataSet& cdsHuvud, db::ClientDataSet& cdsRader)
{
    cdsLevFaktura = &cdsHuvud;
    cdsLevTransar = &cdsRader;
    // A cursor of its own lets the searches run through the invoice's rows without moving the
    // current row of cdsRader.
    cdsFilterLista.CloneCursor(cdsRader, true);
    AExchangeRate = shared::RoundDecimals(cdsHuvud.FieldByName(QStringLiteral("VALUTAKURS")).AsFloat(), 6);
    ALevNr = cdsHuvud.FieldByName(QStringLiteral("ID")).AsString();
    // FindField gives null for an absent field, so a header without LEVNAMN still gets a heading:
    // the id followed by " - ".
    const db::Field* namn = cdsHuvud.FindField(QStringLiteral("LEVNAMN"));
    Heading = QStringLiteral("%1 - %2").arg(ALevNr, namn ? namn->AsString() : QString());
    ASystemNr = cdsHuvud.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger();
    const db::Field* from = cdsRader.FindField(QStringLiteral("FROMDOCNO"));
    // Takes the note number of the row that is current in cdsRader, so that Load can open on that
    // note. It stays empty when the invoice has no rows.
    ALoepNr = from && !cdsRader.IsEmpty() ? from->AsString() : QString();
}

// Returns the system number of another invoice with a row from this note, or an empty string. The
// invoice being edited is excluded by ASystemNr, so its own notes are not reported. If several
// others use the note, the first one returned by the query is given. The number is sent as text
// without decimals, 1234 and not 1234.0.
QString TWaybillLogic::FinnsPaFaktura(const QVariant& LoepNr)
{
    db::ClientDataSet q;
    q.SetRemoteServer(&m_data.dspcNorvika);
    q.SetProviderName(QStringLiteral("dspTemp"));
    q.SetCommandText(QStringLiteral("SELECT DISTINCT lf.systemnr FROM levfakturor lf JOIN levtransar lt"
                                    " ON lt.fakturasystem = lf.systemnr AND lt.fromdocno = :LoepNr WHERE lf.systemnr <> :SystemNr"));
    q.Params().ParamByName(QStringLiteral("LoepNr")).SetAsString(QString::number(LoepNr.toLongLong()));
    q.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(ASystemNr);
    q.Open();
    return q.IsEmpty() ? QString() : q.Fields(0).AsString();
}

// Returns false when the source throws an EmyException, after showing its message. Other
// exceptions go on to the caller. Close runs in either case.
bool TWaybillLogic::Load()
{
    data::HourGlass hourGlass;
    isLoading = true;
    // Declared before the first call to the source, so the interface is closed on every exit. An
    // exception leaving a destructor would end the program, so a failure to close is logged and
    // goes no further, and isLoading is still reset.
    struct Close {
        TWaybillLogic* self;
        ~Close()
        {
            try {
                self->m_source.CloseAPI();
            } catch (...) {
                diag::caught(QStringLiteral("Affärssystemets gränssnitt kunde inte stängas"));
            }
            self->isLoading = false;
        }
    } close{this};
    try {
        m_source.CreateSPCSAdk();
        m_source.GetWaybills(ALevNr, cdsWaybill, cdsWayRows);
    } catch (const shared::EmyException& e) {
        data::ShowErrorMsg(e.message());
        return false;
    }
    // The amount taken over starts as the preliminary one; notes another invoice uses are marked.
    QSet<QString> articles;
    // Visits each note twice over its rows: first to set the amounts, then, if no other invoice
    // uses the note, to gather its articles.
    for (cdsWaybill.First(); !cdsWaybill.Eof(); cdsWaybill.Next()) {
        for (cdsWayRows.First(); !cdsWayRows.Eof(); cdsWayRows.Next()) {
            cdsWayRows.Edit();
            cdsWayRows.FieldByName(QStringLiteral("belopp")).SetAsFloat(round2(cdsWayRows.FieldByName(QStringLiteral("BELOPP_V")).AsFloat()));
            cdsWayRows.Post();
        }
        const QString other = FinnsPaFaktura(cdsWaybill.FieldByName(QStringLiteral("LOEPNR")).AsVariant());
        if (other.isEmpty()) {
            for (cdsWayRows.First(); !cdsWayRows.Eof(); cdsWayRows.Next()) {
                const QString art = cdsWayRows.FieldByName(QStringLiteral("ARTNR")).AsString().trimmed();
                // The set holds upper-case numbers, so "ab1" and "AB1" give one line in
                // cdsArtiklar. That fits the case-insensitive search in TakeOver.
                if (art.isEmpty() || articles.contains(art.toUpper()))
                    continue;
                articles.insert(art.toUpper());
                cdsArtiklar.Append();
                cdsArtiklar.FieldByName(QStringLiteral("ARTNR")).SetAsString(art);
                cdsArtiklar.Post();
            }
        } else {
            // A marked note is hidden by the filter below, so its articles are not gathered.
            cdsWaybill.Edit();
            cdsWaybill.FieldByName(QStringLiteral("finnson")).SetAsString(other);
            cdsWaybill.Post();
        }
    }
    // Shown: notes no other invoice uses; in view mode only those already on this invoice.
    QSet<QString> onInvoice;
    // cdsFilterLista is cloned in OpenWaybill only, so the pointer check also guards the use of
    // the clone.
    if (cdsLevTransar)
        for (cdsFilterLista.First(); !cdsFilterLista.Eof(); cdsFilterLista.Next())
            if (const db::Field* f = cdsFilterLista.FindField(QStringLiteral("FROMDOCNO")); f && !f->AsString().trimmed().isEmpty())
                onInvoice.insert(f->AsString().trimmed());
    // The filter outlives this call, so it captures its own copy of onInvoice. ViewMode is read
    // through the object each time. In view mode, an unmarked note 1234 is accepted only if "1234"
    // is among the invoice's FROMDOCNO values.
    cdsWaybill.OnFilterRecord = [this, onInvoice](db::ClientDataSet& ds, bool& accept) {
        accept = ds.FieldByName(QStringLiteral("finnson")).AsString().trimmed().isEmpty()
                 && (!ViewMode || onInvoice.contains(QString::number(ds.FieldByName(QStringLiteral("LOEPNR")).AsVariant().toLongLong())));
    };
    cdsWaybill.SetFiltered(true);
    // Needs the complete article list and an open interface, so it comes after the loop and before
    // Close runs on return.
    m_source.GetArticleAccounts(cdsArtiklar);
    cdsWaybill.First();
    // LOEPNR is a float field, so the text is converted for the search. If the note is filtered
    // away or not found, the result is ignored and the list still opens.
    if (!ALoepNr.trimmed().isEmpty())
        cdsWaybill.Locate(QStringLiteral("LOEPNR"), ALoepNr.trimmed().toDouble());
    return true;
}

// Unit price from the editable amount of the current row: 100.00 over 3 gives 33.33. The quantity
// is rounded before the zero test, so 0.004 counts as 0 and gives an invalid value instead of a
// huge price.
QVariant TWaybillLogic::PrisPerStyck() const
{
    const double antal = round2(cdsWayRows.FieldByName(QStringLiteral("ANTAL1")).AsFloat());
    if (antal == 0)
        return {};
    return round2(round2(cdsWayRows.FieldByName(QStringLiteral("belopp")).AsFloat()) / antal);
}

// The same calculation on the preliminary amount. Load copies that amount into "belopp", so the
// two prices agree until the user changes it.
QVariant TWaybillLogic::PrelPrisSt() const
{
    const double antal = round2(cdsWayRows.FieldByName(QStringLiteral("ANTAL1")).AsFloat());
    if (antal == 0)
        return {};
    return round2(round2(cdsWayRows.FieldByName(QStringLiteral("BELOPP_V")).AsFloat()) / antal);
}

// Converts the preliminary amount with the invoice's rate: 100.00 at 11.234567 is 1123.4567,
// returned as 1123.46. The rate keeps six decimals because rounding it to two would shift large
// amounts.
double TWaybillLogic::BeloppUniversal() const
{
    return round2(round2(cdsWayRows.FieldByName(QStringLiteral("BELOPP_V")).AsFloat()) * shared::RoundDecimals(AExchangeRate, 6));
}

bool TWaybillLogic::PrisAvviker() const
{
    return PriserAvviker(PrisPerStyck(), PrelPrisSt());
}

// Takes the prices as arguments so that the grid can test any row without moving the dataset. A
// missing price on either side means no deviation, and 10.001 against 10.00 counts as equal.
bool TWaybillLogic::PriserAvviker(const QVariant& prisPerStyck, const QVariant& prelPrisSt)
{
    return prisPerStyck.isValid() && !prisPerStyck.isNull() && prelPrisSt.isValid() && !prelPrisSt.isNull()
           && round2(prisPerStyck.toDouble()) != round2(prelPrisSt.toDouble());
}

// Does nothing if no invoice has been opened. Rows are posted one at a time, and an exception
// stops the transfer and passes to the caller.
void TWaybillLogic::TakeOver(const QList<QVariant>& checkedLoepNr)
{
    if (!cdsLevTransar)
        return;
    data::HourGlass hourGlass;
    isLoading = true;
    // Resets isLoading when an exception leaves the loop too; otherwise the window's buttons would
    // stay disabled.
    struct End {
        TWaybillLogic* self;
        ~End() { self->isLoading = false; }
    } end{this};
    db::ClientDataSet& rows = *cdsLevTransar;
    for (const QVariant& loepNr : checkedLoepNr) {
        // A key that the visible notes do not contain is skipped. Locating the note also switches
        // cdsWayRows to its rows.
        if (!cdsWaybill.Locate(QStringLiteral("LOEPNR"), loepNr.toDouble()))
            continue;
        const qlonglong note = cdsWaybill.FieldByName(QStringLiteral("LOEPNR")).AsVariant().toLongLong();
        for (cdsWayRows.First(); !cdsWayRows.Eof(); cdsWayRows.Next()) {
            const qlonglong radnr = cdsWayRows.FieldByName(QStringLiteral("RADNR")).AsVariant().toLongLong();
            bool found = false;
            // Looks for an invoice row that already came from this note row; both numbers must
            // match. Row 2 of note 1234 matches "1234" and "2", compared as trimmed text because
            // the invoice stores them as strings.
            for (cdsFilterLista.First(); !cdsFilterLista.Eof(); cdsFilterLista.Next()) {
                if (cdsFilterLista.FieldByName(QStringLiteral("FROMDOCNO")).AsString().trimmed().compare(QString::number(note), Qt::CaseInsensitive) == 0
                    && cdsFilterLista.FieldByName(QStringLiteral("FROMDOCROW")).AsString().trimmed().compare(QString::number(radnr), Qt::CaseInsensitive) == 0) {
                    // Stopping here leaves cdsFilterLista on the match, and its SYSNR is what
                    // finds the same row in the invoice's own dataset below.
                    found = true;
                    break;
                }
            }
            try {
                if (found) {
                    // An existing row keeps its values.
                    rows.Locate(QStringLiteral("SYSNR"), cdsFilterLista.FieldByName(QStringLiteral("SYSNR")).AsVariant());
                    rows.Edit();
                } else {
                    rows.Append();
                    // The coding frame's new-row rule keys the row from its own counter, which the
                    // frame's other new rows share; only rows without that rule draw one here.
                    if (rows.FieldByName(QStringLiteral("SYSNR")).IsNull() || rows.FieldByName(QStringLiteral("SYSNR")).AsInteger() == 0)
                        rows.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(m_data.NextTempNr());
                    // Trimmed as in Load, so the number finds its line in cdsArtiklar. If that
                    // line holds account 4010, the new row gets 4010; if the article is not listed
                    // or its account is blank, the note row's KONTO is used.
                    const QString art = cdsWayRows.FieldByName(QStringLiteral("ARTNR")).AsString().trimmed();
                    // An article without a purchase account takes the account the accounting
                    // system gave the note's row: the coding rows require one.
                    rows.FieldByName(QStringLiteral("KONTO"))
                        .SetAsString(cdsArtiklar.Locate(QStringLiteral("ARTNR"), art, db::LocateOption::CaseInsensitive)
                                             && !cdsArtiklar.FieldByName(QStringLiteral("KONTO")).AsString().trimmed().isEmpty()
                                         ? cdsArtiklar.FieldByName(QStringLiteral("KONTO")).AsString()
                                         : cdsWayRows.FieldByName(QStringLiteral("KONTO")).AsString());
                    rows.FieldByName(QStringLiteral("OBJEKT1")).SetAsString(cdsWayRows.FieldByName(QStringLiteral("PROJEKT")).AsString());
                    rows.FieldByName(QStringLiteral("OBJEKT2")).SetAsString(cdsWayRows.FieldByName(QStringLiteral("RESENH")).AsString());
                    rows.FieldByName(QStringLiteral("INFO")).SetAsString(cdsWayRows.FieldByName(QStringLiteral("TXT")).AsString());
                    // New rows receive the amount as the user left it in the grid, not the
                    // preliminary one.
                    rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(round2(cdsWayRows.FieldByName(QStringLiteral("belopp")).AsFloat()));
                }
                // These two values are the link the search above relies on: taking the same note
                // over again finds its rows and does not add them twice.
                rows.FieldByName(QStringLiteral("FROMDOCNO")).SetAsString(QString::number(note));
                rows.FieldByName(QStringLiteral("FROMDOCROW")).SetAsString(QString::number(radnr));
                rows.Post();
            } catch (...) {
                // The refused row goes; those posted before it stay.
                if (rows.State() != db::DataSetState::Browse)
                    rows.Cancel();
                // Rethrown after the cancel, so the caller learns of the failure and the dataset
                // is not left in the middle of an edit.
                throw;
            }
        }
    }
    rows.First();
}

} // namespace norvika::reports
