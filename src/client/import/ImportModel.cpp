/*
 * Turns interpreted XML invoices and their PDF files into stored supplier invoices.
 * bImporteraClick collects files from the internet fetches, the accounting system, the user's
 * folder and the staging table, then takes them one at a time. ProcessXmlFile maps a file and
 * builds its invoices in memory under temporary keys; numberAndStore gives them final numbers and
 * saves them in one unit of work, and cleanUp then archives and removes the sources. The shared
 * state is cdsLevFaktura with its nested rows and approvals, cdsBilder, cdsData (approvers),
 * AErrorList (one invoice's remarks) and APictFileList, keyed by upper-case path.
 */
#include "ImportModel.h"

#include "AttestSeal.h"
#include "BgcF.h"
#include "CaptureServicesF.h"
#include "DataCache.h"
#include "ErpSys.h"
#include "FailedImportMemory.h"
#include "Funkp.h"
#include "KonteringLogic.h"
#include "MissadImportF.h"
#include "Msgdlg.h"
#include "QRImport.h"
#include "Tolkat.h"
#include "WaitF.h"
#include "vbFunc.h"
#include "vbThHttp.h"

#include "appserver/UnitOfWork.h"
#include "core/OutsideXml.h"
#include "core/Settings.h"
#include "log/DiagnosticLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>

#include <cmath>

namespace norvika::import {

namespace {

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

// A column that the mapping or dataset lacks reads as empty text.
QString S(const db::ClientDataSet& ds, const char* name)
{
    const db::Field* f = ds.FindField(QString::fromLatin1(name));
    return f ? f->AsString() : QString();
}

// Amounts are handled with two decimals, exchange rates with six.
double R2(double v) { return shared::RoundDecimals(v, 2); }
double R6(double v) { return shared::RoundDecimals(v, 6); }

// A file of the folder whose name equals name without regard to case; folder + name when none.
QString findNoCase(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    // The exact name is tried first, so the folder is listed only when that fails. The result may
    // name a file that does not exist; callers test it.
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return dir.filePath(name);
}

// The file name part of a path written with either kind of separator.
QString baseName(const QString& path)
{
    QString p = path;
    // Qt takes a backslash as a separator only on Windows. "C:\in\a.pdf" gives "a.pdf" everywhere,
    // and "." and ".." give an empty name because they stand for folders.
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString name = QFileInfo(p).fileName();
    return name == QLatin1String(".") || name == QLatin1String("..") ? QString() : name;
}

// Two decimals with the locale's separators, written with characters the database's character
// set holds (the Swedish locale's minus sign U+2212 is not among them).
QString amountText(double amount)
{
    // The number is formatted without its sign and gets a plain hyphen below; no-break spaces
    // between thousands become ordinary ones. With the Swedish locale -1234.5 becomes "-1 234,50".
    QString text = QLocale().toString(std::fabs(amount), 'f', 2);
    text.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
    return amount < 0 ? QLatin1Char('-') + text : text;
}

// Accepts "1", a text that begins with K or C, and a code that ends in 1: "381" counts as credit,
// "380" does not.
bool isCreditType(const QString& typ)
{
    const QString t = typ.trimmed();
    return t == QLatin1String("1") || t.startsWith(QLatin1Char('K'), Qt::CaseInsensitive)
        || t.startsWith(QLatin1Char('C'), Qt::CaseInsensitive) || t.endsWith(QLatin1Char('1'));
}

// A dataset's value as the field of another type takes it; values of the mapping are typed
// already, texts converted the locale-free way.
QVariant asFieldValue(const db::Field& target, const QVariant& value)
{
    // A null result means "nothing to set"; both callers then leave the target field as it is.
    if (value.isNull())
        return {};
    const QString text = value.toString();
    switch (target.DataType()) {
    case db::FieldType::Float:
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
            return value.toDouble();
        return TXmlMapping::Convert(text, TMapType::Float, 0);
    case db::FieldType::Integer:
        if (value.typeId() == QMetaType::Int)
            return value;
        // Rounds to the nearest whole number, 2.6 to 3; an infinite or undefined value becomes
        // null, since rounding it has no meaningful result.
        if (value.typeId() == QMetaType::Double)
            return std::isfinite(value.toDouble()) ? QVariant(static_cast<int>(std::lround(value.toDouble()))) : QVariant();
        return TXmlMapping::Convert(text, TMapType::Integer, 0);
    case db::FieldType::Date:
    case db::FieldType::DateTime:
        if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate)
            return value.toDateTime();
        return TXmlMapping::Convert(text, TMapType::DateTime, 0);
    case db::FieldType::String:
        // Cut to the column's size, so a long text from outside does not exceed it; a size of 0
        // means no limit.
        return target.Size() > 0 ? text.trimmed().left(target.Size()) : text.trimmed();
    default:
        return value;
    }
}

// Leaves out calculated columns and nested datasets, which must not be filled by copying a value.
bool isDataField(const db::Field& f)
{
    return f.Kind() == db::FieldKind::Data && f.DataType() != db::FieldType::DataSet;
}

} // namespace

// Head columns that a mapping cannot set, even if it has a field of the same name: buildInvoice
// skips them when it copies. The key, state, note and supplier number are decided by the import
// itself.
const QStringList& KeptHeadColumns()
{
    static const QStringList columns{QStringLiteral("SYSTEMNR"), QStringLiteral("STATUS"),   QStringLiteral("EXTRASTATUS"),
                                     QStringLiteral("DOKNR"),    QStringLiteral("TIDPUNKT"), QStringLiteral("AUTHORISED"),
                                     QStringLiteral("NOTIS"),    QStringLiteral("NOTISPOS"), QStringLiteral("INFOCODE"),
                                     QStringLiteral("ID")};
    return columns;
}

TImportModel::TImportModel(data::TvbnData& data)
    : m_data(data), m_frame(std::make_unique<invoice::TKonteringLogic>(data))
{
    RootPath = data.MainForm.RootPath.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).absolutePath() + QLatin1Char('/')
                                                : data.MainForm.RootPath;
    TransPath = RootPath + QStringLiteral("XMLTransformations/");
    {
        auto ini = platform::installationIni();
        const QString save = ini->value(QStringLiteral("import/saveimport")).toString().trimmed();
        // When the setting is blank ASaveXMLPath stays empty, which cleanUp reads as "keep no
        // copies".
        if (!save.isEmpty()) {
            ASaveXMLPath = shared::AddPathDelimiter(save);
            QDir().mkpath(ASaveXMLPath);
        }
    }
    setUpDataSets();
    // The form lives for the length of this call: GetFiler runs to its end before the window is
    // destroyed. This and the function objects below are defaults that can be replaced before a
    // run.
    GetBGCFiler = [this] {
        TBGCForm form(m_data, Owner);
        form.show();
        form.GetFiler();
    };
    GetCaptureFiler = [this] {
        TCaptureServicesForm form(m_data, Owner);
        form.show();
        form.GetFiler();
    };
    // Outside a run m_wait is null and the answer is no.
    CancelRequested = [this] { return m_wait && m_wait->Avbryt; };
    ShowMissadImport = [this] { return import::ShowMissadImport(m_data, cdsFelaktiga, Owner); };
    StartLog = [](data::TvbHttpSendLog* thread) { thread->start(); };
}

TImportModel::~TImportModel() = default;

void TImportModel::setUpDataSets()
{
    using db::FieldKind;
    using db::FieldType;
    const struct {
        db::ClientDataSet* ds;
        const char* name;
    } names[] = {{&cdsLevFaktura, "cdsLevFaktura"}, {&cdsLevTransar, "cdsLevTransar"}, {&cdsAttest, "cdsAttest"},
                 {&cdsBilder, "cdsBilder"},         {&cdsImport, "cdsImport"},         {&cdsData, "cdsData"},
                 {&cdsFelaktiga, "cdsFelaktiga"}};
    for (const auto& n : names)
        n.ds->setObjectName(QString::fromLatin1(n.name));

    cdsLevFaktura.SetRemoteServer(&m_data.dspcNorvika);
    cdsLevFaktura.SetProviderName(QStringLiteral("dsplEVFaktura"));
    // Opened with key -1 and not changed in these methods: the dataset is here for appending new
    // invoices, not for reading stored ones.
    cdsLevFaktura.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(-1);
    // Rows and approvals are nested in the head, so an append goes to the current invoice, and
    // they are saved with the head rather than by calls of their own. The head must therefore
    // stand on the right invoice before either is touched.
    for (const auto& [detail, field] : {std::pair{&cdsLevTransar, "qLevTransar"}, std::pair{&cdsAttest, "qAttest"}}) {
        cdsLevFaktura.AddField(QString::fromLatin1(field), FieldType::DataSet);
        detail->SetDataSetField(&cdsLevFaktura.FieldByName(QString::fromLatin1(field)));
    }
    cdsLevFaktura.OnNewRecord = [this](db::ClientDataSet& ds) {
        // The shared defaults come first; the temporary key is set after them so that it is the
        // one that stays.
        m_frame->cdsLevFakturaNewRecord(ds);
        // Each invoice of a file needs a key of its own: its rows and picture follow it by that key.
        F(ds, "SYSTEMNR").SetAsInteger(m_data.NextTempNr());
    };
    // Rows refused on saving are skipped without asking the user about each.
    const auto quiet = [](db::ClientDataSet&, db::ReconcileError&) { return db::ReconcileAction::Skip; };
    cdsLevFaktura.OnReconcileError = quiet;

    // Row events: an amount sets debit or credit in SEK; an account known at the invoice's date
    // names the row.
    cdsLevTransar.AddField(QStringLiteral("BELOPP"), FieldType::Float).OnChange = [](db::Field& f) {
        db::ClientDataSet& ds = *f.DataSet();
        // The sign is judged on the rounded amount, so 0.004 sets neither side.
        const double b = R2(f.AsFloat());
        const double rate = F(ds, "EXCHANGERATE").AsFloat();
        // Both sides are cleared first, so an amount that changes sign does not leave its old side
        // behind. With rate 10.5 an amount of 100 gives DEBET 1050, and -100 gives KREDIT 1050.
        F(ds, "DEBET").Clear();
        F(ds, "KREDIT").Clear();
        if (b > 0)
            F(ds, "DEBET").SetAsFloat(R2(rate * f.AsFloat()));
        else if (b < 0)
            F(ds, "KREDIT").SetAsFloat(-R2(rate * f.AsFloat()));
    };
    cdsLevTransar.AddField(QStringLiteral("KONTO"), FieldType::String, 16).OnChange = [this](db::Field& f) {
        QString benamning;
        // The lookup uses the head's date, which must be set before rows are added. An unknown
        // account leaves INFO untouched.
        if (m_data.CheckKonto(F(cdsLevFaktura, "DATUM").AsDateTime(), f.AsString().trimmed(), benamning))
            F(*f.DataSet(), "INFO").SetAsString(benamning.left(60));
    };
    cdsLevTransar.OnNewRecord = [this](db::ClientDataSet& ds) {
        F(ds, "SYSNR").SetAsInteger(m_data.NextTempNr());
        // A missing or zero rate becomes 1, otherwise the amounts in SEK would all be 0. It is set
        // when the row is created because the BELOPP event above multiplies by it.
        const double rate = R6(F(cdsLevFaktura, "VALUTAKURS").AsFloat());
        F(ds, "EXCHANGERATE").SetAsFloat(rate != 0 ? rate : 1.0);
        // Rows start with the head's objects. buildInvoice clears unknown objects from the head
        // before it adds rows, so that they are not inherited here.
        F(ds, "OBJEKT1").SetValue(F(cdsLevFaktura, "OBJEKT1").Value());
        F(ds, "OBJEKT2").SetValue(F(cdsLevFaktura, "OBJEKT2").Value());
        // This is the temporary key; numberAndStore writes the final number into the rows.
        F(ds, "FAKTURASYSTEM").SetValue(F(cdsLevFaktura, "SYSTEMNR").Value());
    };
    // Runs at each post, so an approval is sealed again when numberAndStore changes its invoice
    // number.
    cdsAttest.BeforePost = [](db::ClientDataSet& ds) { invoice::SealAttestRow(ds); };

    cdsBilder.SetRemoteServer(&m_data.dspcNorvika);
    cdsBilder.SetProviderName(QStringLiteral("dspBilderImport"));
    cdsBilder.OnReconcileError = quiet;
    cdsBilder.OnNewRecord = [this](db::ClientDataSet& ds) { F(ds, "SYSTEMNR").SetAsInteger(m_data.NextTempNr()); };

    cdsImport.SetRemoteServer(&m_data.dspcNorvika);
    cdsImport.SetProviderName(QStringLiteral("dspImport"));

    // A scratch table with one row: the approver lists for the invoice being built, taken from the
    // supplier and from its objects. It is emptied for each invoice.
    cdsData.AddField(QStringLiteral("ATTEST1"), FieldType::String, 2048);
    cdsData.AddField(QStringLiteral("ATTEST2"), FieldType::String, 2048);
    cdsData.CreateDataSet();

    // The list of failed files, held in memory. recordFailure fills it by matching column names,
    // so a column gets its value from the mapped record only if the names agree.
    db::ClientDataSet& fel = cdsFelaktiga;
    fel.AddField(QStringLiteral("SYSTEMNR"), FieldType::Integer);
    fel.AddField(QStringLiteral("ID"), FieldType::String, 16);
    for (const char* n : {"TIDPUNKT", "DATUM", "DUEDATUM"})
        fel.AddField(QString::fromLatin1(n), FieldType::DateTime);
    for (const char* n : {"OBJEKT1", "OBJEKT2", "DOKNR", "REFNR"})
        fel.AddField(QString::fromLatin1(n), FieldType::String, 16);
    fel.AddField(QStringLiteral("MOMS"), FieldType::Float).SetDisplayFormat(QStringLiteral("0.00"));
    fel.AddField(QStringLiteral("BELOPP"), FieldType::Float).SetDisplayFormat(QStringLiteral("0.00"));
    fel.AddField(QStringLiteral("VALUTAKURS"), FieldType::Float).SetDisplayFormat(QStringLiteral("0.000000"));
    fel.AddField(QStringLiteral("VALUTA"), FieldType::String, 3);
    fel.AddField(QStringLiteral("OCR"), FieldType::String, 25);
    fel.AddField(QStringLiteral("LEVFAKTNR"), FieldType::String, 25);
    fel.AddField(QStringLiteral("KREDIT"), FieldType::String, 1);
    fel.AddField(QStringLiteral("KREDITNUMMER"), FieldType::Integer);
    fel.AddField(QStringLiteral("jpeg"), FieldType::Blob);
    fel.AddField(QStringLiteral("pdf"), FieldType::Blob);
    fel.AddField(QStringLiteral("pictfile"), FieldType::String, 255);
    fel.AddField(QStringLiteral("filename"), FieldType::String, 255);
    for (const char* n : {"bankgiro", "plusgiro", "vatno", "orgnr", "levnyckel"})
        fel.AddField(QString::fromLatin1(n), FieldType::String, 16);
    fel.AddField(QStringLiteral("levnamn"), FieldType::String, 50, FieldKind::Calculated);
    fel.AddField(QStringLiteral("felixml"), FieldType::Boolean);
    fel.OnCalcFields = [this](db::ClientDataSet& ds) {
        const QString id = S(ds, "ID").trimmed();
        // The missing-supplier text needs both a blank ID and felixml, which BeforePost sets when
        // the file gave no supplier key. Other rows without a known supplier get no name.
        if (F(ds, "felixml").AsBoolean() && id.isEmpty())
            F(ds, "levnamn").SetAsString(QStringLiteral("* SAKNAR LEV ID *"));
        else if (!id.isEmpty() && m_data.Cache().FindLev(id))
            F(ds, "levnamn").SetAsString(m_data.Cache().LevData().FieldByName(QStringLiteral("NAMN")).AsString());
    };
    fel.BeforePost = [](db::ClientDataSet& ds) { F(ds, "felixml").SetAsBoolean(S(ds, "levnyckel").trimmed().isEmpty()); };
    fel.CreateDataSet();
    // This list is not saved to the server, so it needs no record of its changes.
    fel.SetLogChanges(false);
}

db::ClientDataSet& TImportModel::AutoInvoiceHeads()
{
    // Opened only if closed: reopening would drop invoices already appended but not yet saved.
    if (!cdsLevFaktura.Active())
        cdsLevFaktura.Open();
    return cdsLevFaktura;
}

db::ClientDataSet& TImportModel::AutoInvoicePictures()
{
    if (!cdsBilder.Active())
        cdsBilder.Open();
    return cdsBilder;
}

// Expects the head to be in insert or edit state already. The scratch row is renewed first, so
// approvers from the previous invoice are not carried over; AutoInvoiceAttest then reads what
// SetLevNr put there.
void TImportModel::SetAutoInvoiceSupplier(const QString& LevNr)
{
    cdsData.EmptyDataSet();
    cdsData.Append();
    cdsData.Post();
    F(cdsLevFaktura, "ID").SetAsString(LevNr);
    m_data.SetLevNr(cdsLevFaktura, F(cdsData, "ATTEST1"), F(cdsData, "ATTEST2"));
}

QString TImportModel::AutoInvoiceAttest(int Level)
{
    // A level other than 1 gives the second list.
    return S(cdsData, Level == 1 ? "ATTEST1" : "ATTEST2");
}

// Closing before opening throws away what the previous file left. A file can fail after some of
// its invoices were built, and those must not be saved together with the next file's.
void TImportModel::openEmpty()
{
    for (db::ClientDataSet* ds : {&cdsLevFaktura, &cdsBilder}) {
        ds->Close();
        ds->Open();
    }
}

QString TImportModel::objektName(int typ) const
{
    if (m_data.ErpSystem) {
        const QString name = (typ == 1 ? m_data.ErpSystem->Objekt1 : m_data.ErpSystem->Objekt2).Name;
        if (!name.trimmed().isEmpty())
            return name;
    }
    // Used when there is no accounting system or it has no name for the object.
    return QStringLiteral("Objekt %1").arg(typ);
}

// ---- the supplier, keys, approvers, objects, rows -------------------------------------------

QString TImportModel::FindLevNr(db::ClientDataSet& Record)
{
    if (!m_data.cdsLev.Active())
        m_data.cdsLev.Open();
    return capture::FindLevNr(m_data, Record);
}

// Reduces a key of more than 16 characters to its first 8 and last 8: "ABCDEFGHIJKLMNOPQRST"
// becomes "ABCDEFGHMNOPQRST". Both ends are kept so that long keys with the same beginning can
// still differ. The row is posted afterwards.
void TImportModel::ShortenKey(db::Field* Field)
{
    if (!Field)
        return;
    const QString value = Field->AsString();
    if (value.trimmed().size() <= 16)
        return;
    db::ClientDataSet& ds = *Field->DataSet();
    data::EditIfBrowse(ds);
    Field->SetAsString(value.left(8) + value.right(8));
    ds.Post();
}

// Adds the users in a semicolon list to the approval log. True when at least one of them is known,
// also if already there; buildInvoice falls back on the supplier's approvers when the answer is
// false.
bool TImportModel::SetAttest(int ATyp, const QString& AStr)
{
    bool added = false;
    const QString me = m_data.UserInformation.UserId;
    for (const QString& part : AStr.split(QLatin1Char(';'))) {
        const QString id = part.trimmed().toUpper();
        if (id.isEmpty())
            continue;
        if (!m_data.CheckUsers(id, false)) {
            // The key holds the user's id, so a name repeated in the file gives one line in the
            // note.
            AErrorList.insert(QStringLiteral("USER;%1").arg(id),
                              (ATyp == 1 || ATyp == 1001 ? QStringLiteral("Godkännare %1") : QStringLiteral("Attesterare  %1")).arg(id));
            continue;
        }
        // A done approval is the importing user's own; the others named are asked.
        int typ = ATyp;
        // A 1 becomes 1001 and a 2 becomes 1002 for another user; a call with 1001 or 1002 keeps
        // its type, also for the importing user.
        if ((typ == 1 || typ == 2) && id.compare(me, Qt::CaseInsensitive) != 0)
            typ += 1000;
        bool exists = false;
        for (cdsAttest.First(); !cdsAttest.Eof() && !exists; cdsAttest.Next())
            exists = F(cdsAttest, "TYP").AsInteger() == typ && S(cdsAttest, "USERID").trimmed().compare(id, Qt::CaseInsensitive) == 0;
        // An approver who is already there counts as added: otherwise the caller would take the
        // fallback list although the file named a valid user.
        if (exists) {
            added = true;
            continue;
        }
        --TempNr;
        cdsAttest.Append();
        F(cdsAttest, "INVOICEID").SetValue(F(cdsLevFaktura, "SYSTEMNR").Value());
        F(cdsAttest, "USERID").SetAsString(id);
        F(cdsAttest, "TIDPUNKT").SetAsDateTime(m_data.Now());
        F(cdsAttest, "TYP").SetAsInteger(typ);
        cdsAttest.Post();
        added = true;
    }
    return added;
}

// Looks an object up at the given date, with one fetch from the accounting system per run and
// object type if it is not found. A known object adds its approvers to cdsData; an unknown one
// leaves a remark in AErrorList and gives false.
bool TImportModel::CheckObjekt(int Typ, const QString& Nummer, data::TWaitForm* Wait, double Belopp, const QDateTime& Datum)
{
    const QString name = objektName(Typ);
    bool& fetched = Typ == 1 ? AhasImported.Objekt1 : AhasImported.Objekt2;
    data::TLookupCache& cache = m_data.Cache();
    if (!fetched && m_data.ErpSystem && m_data.ErpSystem->GetActive() && !cache.FindObjekt(Datum.date(), Typ, Nummer)) {
        // Marked before the attempt, so a failing system is not asked again for each row;
        // bImporteraClick clears the marks for a new run.
        fetched = true;
        if (Wait) {
            Wait->SetMeddelande(QStringLiteral("Importerar %1").arg(name));
            Wait->show();
        }
        try {
            const erp::TObjektData& d = Typ == 1 ? m_data.ErpSystem->Objekt1 : m_data.ErpSystem->Objekt2;
            if (d.Typ == erp::otProjekt)
                m_data.ErpSystem->ImportProjekt();
            else if (d.Typ == erp::otResEnhet)
                m_data.ErpSystem->ImportResEnhet();
        } catch (const std::exception& e) {
            // A failed fetch is only logged: the lookup below decides, and the invoice can still
            // be imported with a remark.
            diag::warning(QStringLiteral("Import av %1 misslyckades: %2").arg(name, shared::MessageOf(e)));
        }
        if (Wait)
            Wait->hide();
    }
    // Asked again, since the fetch may have brought the object. The approver lists are read from
    // the cache's current object row, so nothing may move it in between.
    if (cache.FindObjekt(Datum.date(), Typ, Nummer)) {
        if (auto* c = dynamic_cast<data::TCache*>(&cache); c && !Nummer.trimmed().isEmpty()) {
            const QString a1 = S(c->cdsObjekt, "ATTEST1");
            const QString a2 = S(c->cdsObjekt, "ATTEST2");
            if (!a1.trimmed().isEmpty() || !a2.trimmed().isEmpty()) {
                // Merged, not replaced: the lists already hold the supplier's approvers and
                // perhaps those of another object. buildInvoice reads them after its rows are
                // done.
                data::EditIfBrowse(cdsData);
                if (!a1.trimmed().isEmpty())
                    F(cdsData, "ATTEST1").SetAsString(data::MergeList(S(cdsData, "ATTEST1"), a1));
                if (!a2.trimmed().isEmpty())
                    F(cdsData, "ATTEST2").SetAsString(data::MergeList(S(cdsData, "ATTEST2"), a2));
                cdsData.Post();
            }
        }
        return true;
    }
    // Keyed by type and number, so several rows with the same unknown object share one line, which
    // shows the last amount.
    AErrorList.insert(QStringLiteral("OBJECT%1;%2").arg(Typ).arg(Nummer),
                      QStringLiteral("%1 %2 (%3)").arg(name, Nummer, amountText(Belopp)));
    return false;
}

bool TImportModel::CheckObjektAlone(int Typ, const QString& Nummer, double Belopp, const QDateTime& Datum)
{
    // Passes the run's wait window, which is null outside a run; CheckObjekt then shows none.
    return CheckObjekt(Typ, Nummer, m_wait, Belopp, Datum);
}

// Adds the file's booking rows to the current invoice. The head must already have its date, rate
// and checked objects, because new rows take their defaults from it.
void TImportModel::ImporteraRader(const TMappedTable& Rows, const QDateTime& Datum)
{
    for (int i = 0; i < Rows.Rows.size(); ++i) {
        const QString konto = Rows.Value(i, QStringLiteral("account")).toString().trimmed();
        const QVariant raw = Rows.Value(i, QStringLiteral("amount"));
        // A number is used as it is; text goes through the locale-free conversion, so the result
        // does not depend on the computer's settings.
        const double belopp = R2(raw.typeId() == QMetaType::Double ? raw.toDouble()
                                                                    : TXmlMapping::Convert(raw.toString(), TMapType::Float, 0).toDouble());
        // Rows without an account, or with an amount that rounds to 0, are passed by without a
        // remark.
        if (konto.isEmpty() || belopp == 0)
            continue;
        QString benamning;
        if (m_data.ErpSystem && m_data.ErpSystem->GetActive() && !AhasImported.Konto
            && !m_data.CheckKonto(Datum, konto, benamning)) {
            // The account plan is fetched at most once per run, also when the fetch fails; the
            // check below then decides for each row.
            AhasImported.Konto = true;
            try {
                m_data.ErpSystem->ImportKonto();
            } catch (const std::exception& e) {
                diag::warning(QStringLiteral("Import av konton misslyckades: ") + shared::MessageOf(e));
            }
        }
        if (!m_data.CheckKonto(Datum, konto, benamning)) {
            // Left out, but named in the invoice's note so that the amount is not lost unseen.
            AErrorList.insert(QStringLiteral("KONTO;%1").arg(konto), QStringLiteral("Konto %1 (%2)").arg(konto, amountText(belopp)));
            continue;
        }
        cdsLevTransar.Append();
        F(cdsLevTransar, "KONTO").SetAsString(konto);
        // Setting the amount triggers the event that fills DEBET or KREDIT from the row's rate.
        F(cdsLevTransar, "BELOPP").SetAsFloat(belopp);
        for (int typ = 1; typ <= 2; ++typ) {
            const QString obj = Rows.Value(i, QStringLiteral("object%1").arg(typ)).toString().trimmed();
            // An unknown object does not drop the row: it keeps the object inherited from the
            // head, and CheckObjekt has added the remark.
            if (!obj.isEmpty() && CheckObjekt(typ, obj, m_wait, belopp, Datum))
                F(cdsLevTransar, typ == 1 ? "OBJEKT1" : "OBJEKT2").SetAsString(obj);
        }
        cdsLevTransar.Post();
    }
}

// ---- one file ---------------------------------------------------------------------------------

QString TImportModel::pictureOf(const db::ClientDataSet& record, const QString& file) const
{
    const QFileInfo xml(file);
    // The picture is sought in three steps: the name given in the document, the picture registered
    // for this XML file, and last the XML file's own name with another extension. The path
    // returned may still not exist.
    const auto entry = APictFileList.constFind(file.toUpper());
    QString path;
    if (const db::Field* f = record.FindField(QStringLiteral("filename"))) {
        // Only a name inside the XML file's folder: a path in the document reaches nowhere else.
        const QString name = baseName(f->AsString().trimmed());
        if (!name.isEmpty())
            path = findNoCase(xml.absolutePath(), name);
    }
    // Reached when the document names no picture or names one that is not there.
    if ((path.isEmpty() || !QFileInfo(path).isFile()) && entry != APictFileList.constEnd()
        && !entry->PictFileName.isEmpty())
        path = entry->PictFileName;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        QString name = xml.fileName();
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        // "faktura.xml" leads to "faktura.PDF", matched in any letter case. Without an .xml
        // extension the file's own name is tried.
        if (dot >= 0 && name.mid(dot).compare(QLatin1String(".xml"), Qt::CaseInsensitive) == 0)
            name = name.left(dot) + QStringLiteral(".PDF");
        path = findNoCase(xml.absolutePath(), name);
    }
    return path;
}

// True when each invoice in the file was built; they then wait in cdsLevFaktura and cdsBilder for
// numberAndStore. On false the caller saves and deletes nothing, so the file stays where it was.
// DeleteList receives the pictures to remove after saving.
bool TImportModel::ProcessXmlFile(const QString& FileName, QStringList& DeleteList)
{
    m_autoAttest = data::IsJa(m_data.GetUserDefault(QString(), QStringLiteral("import"), QStringLiteral("autoattest"), QStringLiteral("N")));
    AErrorList.clear();
    try {
        openEmpty();
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            throw shared::EmyException(QStringLiteral("Filen kan inte läsas."));
        const QByteArray bytes = file.readAll();
        // Tested on the raw bytes, before the parser sees them.
        const QString refusal = platform::OutsideXmlRefusal(bytes, QStringLiteral("Filen %1").arg(FileName));
        if (!refusal.isEmpty()) {
            // Not read at all, and listed with the failed files: it stays where it came from
            // until someone removes it there.
            data::ShowErrorMsg(QStringLiteral("Fel i tolkad faktura %1\r\n\r\n(%2)").arg(FileName, refusal));
            recordRefusedFile(FileName);
            return false;
        }
        QDomDocument doc;
        QString error;
        int line = 0;
        // Namespace handling is switched on, so a root written with a prefix can be matched by its
        // local name.
        if (!doc.setContent(bytes, true, &error, &line))
            throw shared::EmyException(QStringLiteral("Filen är inte giltig XML (rad %1: %2)").arg(line).arg(error));
        const QString root = localName(doc.documentElement());
        if (doc.documentElement().isNull() || root.trimmed().isEmpty())
            throw shared::EmyException(QStringLiteral("Kan inte hitta topnivå i %1").arg(FileName));
        // The root element selects the translation: a root "Invoice" is read with Invoice.xtr, in
        // any letter case. Without one the user is told and the file is left, without an entry in
        // the failed list.
        const QString xtr = findNoCase(TransPath, root + QStringLiteral(".xtr"));
        if (!QFileInfo(xtr).isFile()) {
            data::ShowErrorMsg(QStringLiteral("Finns inge översättning för filen %1 (%2)").arg(QFileInfo(FileName).fileName(), xtr));
            return false;
        }
        TXmlMapping mapping;
        mapping.Load(xtr);
        std::unique_ptr<TMappedSet> set = mapping.Apply(doc);
        // One row per invoice in the file. The record belongs to set, which must live until the
        // loop is done.
        db::ClientDataSet& rec = set->cdsIndata;
        // A file that gives no invoice is not "imported": it would be removed from its source.
        if (rec.IsEmpty())
            throw shared::EmyException(QStringLiteral("Inga fakturor hittades i filen med översättningen %1").arg(xtr));
        bool ok = true;
        int row = 0;
        // Stops at the first invoice that fails. A file is saved whole or not at all, so further
        // invoices would be built for nothing; those already built disappear at the next
        // openEmpty.
        for (rec.First(); !rec.Eof() && ok; rec.Next(), ++row) {
            // Remarks and approver lists belong to one invoice and start empty for each.
            AErrorList.clear();
            cdsData.EmptyDataSet();
            cdsData.Append();
            cdsData.Post();
            if (const TMappedTable* pm = set->Table(row, QStringLiteral("PaymentMeans"))) {
                for (int i = 0; i < pm->Rows.size(); ++i) {
                    const QString code = pm->Value(i, QStringLiteral("id")).toString().trimmed();
                    const QString konto = pm->Value(i, QStringLiteral("konto")).toString().trimmed();
                    // The code PGSISESS marks a plusgiro account; other codes are taken as
                    // bankgiro. If several entries have the same target the last one stays.
                    const char* target = code.compare(QLatin1String("PGSISESS"), Qt::CaseInsensitive) == 0 ? "plusgiro" : "bankgiro";
                    if (db::Field* f = rec.FindField(QString::fromLatin1(target))) {
                        data::EditIfBrowse(rec);
                        f->SetAsString(konto.left(f->Size() > 0 ? f->Size() : konto.size()));
                        rec.Post();
                    }
                }
            }
            // Shortened before the supplier lookup and before the record can be copied to the
            // failed list, whose key columns hold 16 characters.
            for (const char* key : {"levnyckel", "bankgiro", "plusgiro", "vatno"})
                ShortenKey(rec.FindField(QString::fromLatin1(key)));

            // A number the register does not know names no supplier: the file is then looked up
            // as one without a number. The supplier the user named for this very file comes first.
            const auto known = [this](const QString& nr) { return !nr.isEmpty() && m_data.Cache().FindLev(nr) ? nr : QString(); };
            const QString xmlLevNr = rec.FindField(QStringLiteral("id")) ? S(rec, "id").trimmed() : QString();
            // The supplier is sought in a fixed order: the number in the file, the number a user
            // named for this file, the lookup by keys, and finally the last-but-one again after a
            // fetch from the accounting system. A later step runs only while the number is still
            // empty.
            QString levNr = known(xmlLevNr);
            // The remembered number is taken out of the memory by this call, so it must not be
            // asked for when the file's own number is good.
            if (levNr.isEmpty())
                if (auto* c = dynamic_cast<data::TCache*>(&m_data.Cache()))
                    levNr = known(TakeRememberedSupplier(c->cdsFelaktiga, FileName));
            if (levNr.isEmpty())
                levNr = FindLevNr(rec);
            if (levNr.isEmpty() && m_data.ErpSystem && m_data.ErpSystem->GetActive() && !AhasImported.Suppliers) {
                // Marked before the fetch, so a run asks for suppliers once even if it fails.
                AhasImported.Suppliers = true;
                try {
                    m_data.ErpSystem->ImportLev();
                } catch (const std::exception& e) {
                    diag::warning(QStringLiteral("Import av leverantörer misslyckades: ") + shared::MessageOf(e));
                }
                // Reopened to read the suppliers that the fetch stored; the cache is cleared for
                // the same reason.
                m_data.cdsLev.Close();
                m_data.cdsLev.Open();
                // The accounting system may have just brought the number the file names.
                m_data.Cache().ClearCache();
                levNr = known(xmlLevNr);
                if (levNr.isEmpty())
                    levNr = FindLevNr(rec);
            }
            const QString pict = pictureOf(rec, FileName);
            // Noted before it is known whether the invoice can be built; the list is used only
            // when the whole file succeeds.
            DeleteList << pict;
            // Both a registered supplier and a real PDF are needed. Otherwise the invoice goes to
            // the failed list, and the file is not saved.
            if (!levNr.isEmpty() && m_data.Cache().FindLev(levNr) && data::IsPdfFile(pict)) {
                buildInvoice(rec, *set, row, levNr, pict, FileName, m_autoAttest);
            } else {
                recordFailure(rec, pict, FileName);
                ok = false;
            }
        }
        return ok;
    } catch (const std::exception& e) {
        try {
            // An error may come while a head is half filled; that row is abandoned. The inner
            // catch keeps a failing Cancel from hiding the first error, which is shown below.
            cdsLevFaktura.Cancel();
        } catch (...) {
            diag::caught(QStringLiteral("Den misslyckade fakturan kunde inte ångras"));
        }
        data::ShowErrorMsg(QStringLiteral("Fel i tolkad faktura %1\r\n\r\n(%2)").arg(FileName, shared::MessageOf(e)));
        return false;
    }
}

void TImportModel::recordRefusedFile(const QString& file)
{
    // An empty record has no fields, so the entry gets only its paths and its staging number.
    db::ClientDataSet nothing;
    recordFailure(nothing, pictureOf(nothing, file), file);
}

// Adds an entry to the failed list with the values that could be read, so that the user can see
// and complete them.
void TImportModel::recordFailure(db::ClientDataSet& record, const QString& pictPath, const QString& file)
{
    cdsFelaktiga.Append();
    for (int i = 0; i < record.FieldCount(); ++i) {
        const db::Field& src = record.Fields(i);
        db::Field* dst = cdsFelaktiga.FindField(src.FieldName());
        if (!dst || !isDataField(*dst) || src.IsNull())
            continue;
        const QVariant v = asFieldValue(*dst, src.Value());
        if (!v.isNull())
            dst->SetValue(v);
    }
    F(cdsFelaktiga, "ID").SetAsString(record.FindField(QStringLiteral("id")) ? S(record, "id").trimmed().toUpper() : QString());
    F(cdsFelaktiga, "pictfile").SetAsString(pictPath);
    // Must come after the copying loop: a mapped "filename" holds the picture name from the
    // document, while this column is to hold the path of the XML file.
    F(cdsFelaktiga, "filename").SetAsString(file);
    const auto entry = APictFileList.constFind(file.toUpper());
    // The staging row's number, or 0 for a file that came from a folder.
    F(cdsFelaktiga, "SYSTEMNR").SetAsInteger(entry == APictFileList.constEnd() ? 0 : entry->ImportSysnr);
    cdsFelaktiga.Post();
}

// Builds one invoice in memory: supplier defaults, mapped values, corrections, approval-log row,
// picture, objects, booking rows, approvers and note. The order matters, since later steps read
// what earlier ones set: rows need the head's rate and objects, and approvers need the lists that
// the objects add to.
void TImportModel::buildInvoice(db::ClientDataSet& rec, const TMappedSet& set, int row, const QString& levNr,
                                const QString& pictPath, const QString& file, bool autoAttest)
{
    db::ClientDataSet& head = cdsLevFaktura;
    head.Append();
    // The supplier is set first, so that its defaults are in place before the mapped values
    // overwrite them.
    F(head, "ID").SetAsString(levNr);
    m_data.SetLevNr(head, F(cdsData, "ATTEST1"), F(cdsData, "ATTEST2"));

    if (db::Field* datum = rec.FindField(QStringLiteral("datum")); datum && !datum->AsDateTime().isValid()) {
        data::EditIfBrowse(rec);
        // An unreadable date becomes 1 January 1990, written into the record so that the loop
        // below copies it. The invoice is then kept, with a date old enough to stand out in the
        // list's date check.
        datum->SetAsDateTime(QDateTime(QDate(1990, 1, 1), QTime(0, 0)));
        rec.Post();
    }
    bool rateGiven = false;
    for (int i = 0; i < rec.FieldCount(); ++i) {
        const db::Field& src = rec.Fields(i);
        db::Field* dst = head.FindField(src.FieldName());
        // Skips names the head does not have, and the columns that the import itself decides.
        if (!dst || !isDataField(*dst) || KeptHeadColumns().contains(dst->FieldName(), Qt::CaseInsensitive))
            continue;
        const QVariant v = asFieldValue(*dst, src.Value());
        // Nothing mapped keeps the default (the supplier's currency, the new invoice's values).
        if (v.isNull())
            continue;
        dst->SetValue(v);
        // Remembered because a rate given in the file must not be replaced by the currency table's
        // below.
        if (dst->FieldName().compare(QLatin1String("VALUTAKURS"), Qt::CaseInsensitive) == 0 && !v.isNull())
            rateGiven = true;
    }
    // With this setting off the VAT in the file is dropped; the default is to keep it.
    if (!data::IsJa(m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("momsimport"), QStringLiteral("J"))))
        F(head, "MOMS").SetAsFloat(0);
    {
        const QString ocr = S(head, "OCR").trimmed();
        // Starts as false for an empty text, so CheckLuhn is asked only about a string of digits.
        // A reference that fails either test is cleared rather than stored as a wrong payment
        // reference.
        bool digits = !ocr.isEmpty();
        for (const QChar c : ocr)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits || !data::CheckLuhn(ocr))
            F(head, "OCR").Clear();
    }
    QString filnamn = QFileInfo(file).fileName();
    if (filnamn.size() > 50) {
        const int dot = filnamn.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot >= 0 ? filnamn.mid(dot) : QString();
        const QString stem = dot >= 0 ? filnamn.left(dot) : filnamn;
        // Keeps the extension: a stem of 60 characters with ".xml" becomes 46 + 4 = 50. The second
        // cut matters for extensions longer than that.
        filnamn = stem.left(46) + ext;
        filnamn = filnamn.left(50);
    }
    F(head, "FILNAMN").SetAsString(filnamn);
    // Written again in upper case; the copying loop leaves this column alone.
    F(head, "ID").SetAsString(levNr.toUpper());
    if (const db::Field* typ = rec.FindField(QStringLiteral("fakturatyp")); typ && isCreditType(typ->AsString()))
        F(head, "KREDIT").SetAsString(QStringLiteral("J"));
    // Must be settled before the rate is looked up, as the lookup uses the head's currency.
    if (const db::Field* valuta = rec.FindField(QStringLiteral("valuta")); valuta && !valuta->AsString().trimmed().isEmpty())
        F(head, "VALUTA").SetAsString(valuta->AsString().trimmed().toUpper().left(3));
    if (!rateGiven) {
        db::ClientDataSet& v = m_data.cdsValuta;
        if (!v.Active())
            v.Open();
        double rate = 0;
        if (v.Locate(QStringLiteral("KOD"), S(head, "VALUTA").trimmed(), db::LocateOption::CaseInsensitive))
            rate = R6(F(v, "RATESELL").AsFloat());
        // A currency that is missing from the table, or has rate 0, gets 1.
        F(head, "VALUTAKURS").SetAsFloat(rate != 0 ? rate : 1.0);
    }
    const QString kredit = S(head, "KREDIT").trimmed();
    // Some files give the credit mark as 0 or 1; the rest of the code expects N or J.
    if (kredit == QLatin1String("0"))
        F(head, "KREDIT").SetAsString(QStringLiteral("N"));
    else if (kredit == QLatin1String("1"))
        F(head, "KREDIT").SetAsString(QStringLiteral("J"));
    if (data::IsJa(S(head, "KREDIT"))) {
        // A credit note is stored with positive amounts and the mark J: -500 in the file becomes
        // 500. The sign comes back in the booking rows.
        F(head, "BELOPP").SetAsFloat(std::fabs(F(head, "BELOPP").AsFloat()));
        F(head, "MOMS").SetAsFloat(std::fabs(F(head, "MOMS").AsFloat()));
    }
    {
        const QDateTime due = F(head, "DUEDATUM").AsDateTime();
        const db::Field* mappedDue = rec.FindField(QStringLiteral("DUEDATUM"));
        // The record is asked as well as the head, since the head may hold a default that the file
        // did not give. Dates before 1900 count as missing.
        if (!mappedDue || mappedDue->IsNull() || !due.isValid() || due.date() < QDate(1900, 1, 1)) {
            // Without a due date of its own the supplier's payment terms give it.
            int dagar = 0;
            data::TLookupCache& cache = m_data.Cache();
            if (cache.FindLev(levNr)) {
                const QString villkor = cache.LevData().FieldByName(QStringLiteral("BETVILLK")).AsString().trimmed();
                db::ClientDataSet& terms = m_data.cdsBetVillkor;
                if (!terms.Active())
                    terms.Open();
                if (!villkor.isEmpty() && terms.Locate(QStringLiteral("BETVILLK"), villkor, db::LocateOption::CaseInsensitive))
                    dagar = F(terms, "DAGAR").AsInteger();
            }
            const QDateTime datum = F(head, "DATUM").AsDateTime();
            if (datum.isValid())
                F(head, "DUEDATUM").SetAsDateTime(datum.addDays(dagar));
        }
    }
    F(head, "STATUS").SetAsString(data::PictureStatusName(data::psImporterad));
    F(head, "INFOCODE").SetAsInteger(0);
    // Posted before rows, approvals and picture are added; later changes to the head open it for
    // editing again.
    head.Post();

    const int sysnr = F(head, "SYSTEMNR").AsInteger();
    const QDateTime datum = F(head, "DATUM").AsDateTime();

    // The import's own approval-log row.
    cdsAttest.Append();
    F(cdsAttest, "INVOICEID").SetAsInteger(sysnr);
    F(cdsAttest, "USERID").SetAsString(m_data.UserInformation.UserId);
    F(cdsAttest, "TIDPUNKT").SetAsDateTime(m_data.Now());
    F(cdsAttest, "TYP").SetAsInteger(102);
    cdsAttest.Post();

    data::TPictureInfo info;
    // Pictures of one run share its identifier; a new one is made when none has been set.
    info.Guid = guid.isNull() ? QUuid::createUuid() : guid;
    info.isPdf = true;
    info.Status = data::psImporterad;
    m_data.AddPictureFile(&cdsBilder, pictPath, info);
    // Works whether AddPictureFile leaves the new row open or already posted.
    data::EditIfBrowse(cdsBilder);
    F(cdsBilder, "SIDA").SetAsInteger(1);
    F(cdsBilder, "STATUS").SetAsString(data::PictureStatusName(data::psImporterad));
    F(cdsBilder, "EPOST").Clear();
    // Ties the picture to the invoice by the temporary key. numberAndStore finds it by this value
    // and replaces it.
    F(cdsBilder, "ID").SetAsString(QString::number(sysnr));
    F(cdsBilder, "LEVNR").SetAsString(levNr);
    cdsBilder.Post();

    for (int typ = 1; typ <= 2; ++typ) {
        const QString name = QStringLiteral("objekt%1").arg(typ);
        // The amount passed is 0 because the object belongs to the head. An unknown object is
        // cleared here, before new rows can inherit it, and named in the note.
        if (const db::Field* f = rec.FindField(name); f && !CheckObjektAlone(typ, f->AsString().trimmed(), 0, datum)) {
            head.Edit();
            F(head, typ == 1 ? "OBJEKT1" : "OBJEKT2").Clear();
            head.Post();
        }
    }

    const TMappedTable* rows = set.Table(row, QStringLiteral("rows"));
    // A first row whose first value is null counts as no rows; the supplier's template is then
    // used instead.
    if (rows && !rows->Rows.isEmpty() && !rows->Rows.first().value(0).isNull()) {
        ImporteraRader(*rows, datum);
    } else {
        m_data.RunMall(head, cdsLevTransar, true, false);
        // When no template number is set but there are rows, the current row gets the whole net
        // amount: 1250 with VAT 250 gives 1000, or -1000 for a credit note.
        if (F(head, "MALL").AsInteger() == 0 && !cdsLevTransar.IsEmpty()) {
            const double s = data::IsJa(S(head, "KREDIT")) ? -1.0 : 1.0;
            const double belopp = R2((F(head, "BELOPP").AsFloat() - F(head, "MOMS").AsFloat()) * s);
            if (belopp != 0) {
                cdsLevTransar.Edit();
                F(cdsLevTransar, "BELOPP").SetAsFloat(belopp);
                cdsLevTransar.Post();
            }
        }
    }

    for (int level = 1; level <= 2; ++level) {
        const QString named = S(rec, level == 1 ? "attest1" : "attest2").trimmed();
        bool added = false;
        // With automatic approval the level is passed as done (1 or 2), otherwise as asked (1001
        // or 1002).
        if (!named.isEmpty())
            added = SetAttest(autoAttest ? level : 1000 + level, named);
        // If the file named nobody the register knows, the approvers of supplier and objects are
        // asked. They are passed as asked even with automatic approval on.
        if (!added)
            SetAttest(1000 + level, S(cdsData, level == 1 ? "ATTEST1" : "ATTEST2"));
    }

    if (!AErrorList.isEmpty()) {
        QStringList lines = AErrorList.values();
        // The first line is the word that the list of imported invoices looks for in the note to
        // show its warning.
        QString notis = QStringLiteral("IMPORTFEL\r\n") + QString(15, QLatin1Char('-')) + QStringLiteral("\r\n");
        for (int i = 0; i < lines.size(); ++i)
            notis += lines.at(i) + (i + 1 < lines.size() ? QStringLiteral(" \r\n") : QString());
        head.Edit();
        // The column holds what it holds; the first lines are the ones that matter.
        const int size = F(head, "NOTIS").Size();
        F(head, "NOTIS").SetAsString(size > 0 ? notis.left(size) : notis);
        F(head, "INFOCODE").SetAsInteger(1);
        head.Post();
    }
}

// ---- the run ----------------------------------------------------------------------------------

void TImportModel::numberAndStore(const QString& file, const QStringList& deleteList, QMap<int, QString>& log)
{
    Q_UNUSED(deleteList);
    // Collected here and moved to the log only after the commit, so that invoices which were not
    // saved are not reported.
    QList<QPair<int, QString>> pending;
    db::ClientDataSet& head = cdsLevFaktura;
    for (head.First(); !head.Eof(); head.Next()) {
        const int old = F(head, "SYSTEMNR").AsInteger();
        // Numbers are drawn before the unit of work is opened, so a failed save can leave gaps in
        // the series.
        const int nr = m_data.GetNextNumber(QStringLiteral("SYSLEVFAKTURA"));
        head.Edit();
        F(head, "SYSTEMNR").SetAsInteger(nr);
        head.Post();
        // Walks the rows of the current invoice only, since they are nested in it; the same holds
        // for the approvals below.
        for (cdsLevTransar.First(); !cdsLevTransar.Eof(); cdsLevTransar.Next()) {
            cdsLevTransar.Edit();
            F(cdsLevTransar, "FAKTURASYSTEM").SetAsInteger(nr);
            cdsLevTransar.Post();
        }
        for (cdsAttest.First(); !cdsAttest.Eof(); cdsAttest.Next()) {
            cdsAttest.Edit();
            F(cdsAttest, "INVOICEID").SetAsInteger(nr);
            cdsAttest.Post();
        }
        // Pictures are not nested, so the whole dataset is searched for the temporary key read
        // before the head was changed.
        for (cdsBilder.First(); !cdsBilder.Eof(); cdsBilder.Next())
            if (S(cdsBilder, "ID").trimmed() == QString::number(old)) {
                cdsBilder.Edit();
                F(cdsBilder, "ID").SetAsString(QString::number(nr));
                cdsBilder.Post();
            }
        pending << qMakePair(nr, S(head, "FILNAMN"));
    }
    const auto entry = APictFileList.constFind(file.toUpper());
    // 0 when the file did not come from the staging table; there is then no row to delete.
    const int staged = entry == APictFileList.constEnd() ? 0 : entry->ImportSysnr;
    try {
        // The invoices of a file, their pictures and the staging row they came from go together.
        server::UnitOfWork work(m_data.sqlcDataSnap.methods());
        work.apply(cdsLevFaktura, QStringLiteral("fakturorna"));
        work.apply(cdsBilder, QStringLiteral("bilderna"));
        // Deleted in the same unit as the invoices: a failed save keeps the row for another try,
        // and a successful one cannot leave it to be imported twice.
        if (staged >= 1) {
            db::ClientDataSet& q = m_data.cdsTemp;
            q.Close();
            q.SetCommandText(QStringLiteral("DELETE FROM import WHERE systemnr = :SystemNr"));
            q.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(staged);
            q.Execute();
        }
        work.commit();
    } catch (const std::exception& e) {
        // The unsaved invoices are dropped and cleanUp is not reached, so the source files stay.
        // The run goes on with the next file.
        cdsLevFaktura.Close();
        cdsBilder.Close();
        data::ShowErrorMsg(QStringLiteral("Fakturorna i %1 kunde inte sparas och finns kvar att importera.\r\n\r\n%2")
                               .arg(QFileInfo(file).fileName(), shared::MessageOf(e)));
        return;
    }
    for (const auto& [nr, name] : pending)
        log.insert(nr, name);
    cdsLevFaktura.Close();
    cdsBilder.Close();
    // Only after the commit, because from here on the source files are removed.
    cleanUp(file, deleteList);
}

// Errors are collected, not raised: the invoices are already saved, and the run shows the list at
// its end.
void TImportModel::cleanUp(const QString& file, const QStringList& deleteList)
{
    const auto fail = [this](const QString& text) { LastCleanupFailures << text; };
    const auto entry = APictFileList.constFind(file.toUpper());
    // Archiving applies to files from the accounting system's import folder; the entries for
    // staged files have no backup path, and files from the user's folder have no entry.
    if (entry != APictFileList.constEnd() && entry->ImportSysnr < 1 && !entry->BackupPath.isEmpty()) {
        QDir().mkpath(entry->BackupPath);
        QDir().mkpath(entry->BackupPathPict);
        const auto copy = [&](const QString& from, const QString& folder) {
            const QString to = QDir(folder).filePath(QFileInfo(from).fileName());
            // QFile::copy does not overwrite, so an earlier copy of the same name must go first.
            QFile::remove(to);
            if (!QFile::copy(from, to))
                fail(QStringLiteral("%1 kunde inte arkiveras i %2").arg(from, folder));
        };
        copy(file, entry->BackupPath);
        if (!entry->PictFileName.isEmpty())
            copy(entry->PictFileName, entry->BackupPathPict);
    }
    const auto remove = [&](const QString& path) {
        if (!ASaveXMLPath.isEmpty() && QFileInfo::exists(path) && !data::CopyFiles(path, ASaveXMLPath))
            fail(QStringLiteral("%1 kunde inte kopieras till %2").arg(path, ASaveXMLPath));
        // A path that is already gone is no failure: two invoices in a file can name the same
        // picture, which then appears twice in the list.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            fail(QStringLiteral("%1 kunde inte raderas").arg(path));
    };
    remove(file);
    for (const QString& path : deleteList)
        remove(path);
}

// Writes the waiting staging rows to files, so that they can be imported like those from a folder.
// Rows are fetched one after another by key, which keeps only one pair of documents in memory at a
// time.
void TImportModel::stageRows(QStringList& files)
{
    int last = 0;
    for (;;) {
        cdsImport.Close();
        cdsImport.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(last);
        cdsImport.Open();
        if (cdsImport.IsEmpty())
            break;
        const int sysnr = F(cdsImport, "SYSTEMNR").AsInteger();
        // Moved forward before the row can be skipped; otherwise a row without XML would be
        // fetched again without end.
        last = sysnr;
        // Stripped of folder parts, so the file ends up inside its own staging folder.
        const QString xmlName = baseName(S(cdsImport, "FILENAME").trimmed());
        const QString pdfName = baseName(S(cdsImport, "PDFFILENAME").trimmed());
        if (xmlName.isEmpty() || F(cdsImport, "XMLDATA").IsNull())
            continue;
        // One folder per staging row: two rows of one name never overwrite each other.
        const QString folder = QDir(m_stage->path()).filePath(QString::number(sysnr));
        QDir().mkpath(folder);
        const QString xmlPath = QDir(folder).filePath(xmlName);
        const QString pdfPath = pdfName.isEmpty() ? QString() : QDir(folder).filePath(pdfName);
        QFile x(xmlPath);
        if (!x.open(QIODevice::WriteOnly) || x.write(F(cdsImport, "XMLDATA").AsBytes()) < 0)
            throw shared::EmyException(QStringLiteral("Den hämtade filen %1 kunde inte skrivas till %2").arg(xmlName, folder));
        // Closed here so that the content is on disk before the import opens the file.
        x.close();
        if (!pdfPath.isEmpty()) {
            QFile p(pdfPath);
            if (!p.open(QIODevice::WriteOnly) || p.write(F(cdsImport, "PDF").AsBytes()) < 0)
                throw shared::EmyException(QStringLiteral("Den hämtade filen %1 kunde inte skrivas till %2").arg(pdfName, folder));
        }
        // The same form of key that pictureOf, recordFailure, numberAndStore and cleanUp use for
        // their lookups.
        const QString key = xmlPath.toUpper();
        if (!APictFileList.contains(key)) {
            TPictListData d;
            d.PictFileName = pdfPath;
            d.ImportSysnr = sysnr;
            APictFileList.insert(key, d);
        }
        files << xmlPath;
    }
    cdsImport.Close();
}

// Replaces a translation with the file of the same name in the root folder when that one is newer.
// Names that exist only in the root folder are not brought in.
void TImportModel::copyNewerTransformations()
{
    const QDir trans(TransPath);
    if (!trans.exists())
        return;
    for (const QFileInfo& xtr : trans.entryInfoList({QStringLiteral("*.xtr")}, QDir::Files)) {
        const QFileInfo newer(QDir(RootPath).filePath(xtr.fileName()));
        if (newer.isFile() && newer.lastModified() > xtr.lastModified()) {
            // Removed first because QFile::copy refuses an existing target.
            QFile::remove(xtr.absoluteFilePath());
            QFile::copy(newer.absoluteFilePath(), xtr.absoluteFilePath());
        }
    }
}

QStringList TImportModel::GetErpFiler()
{
    QStringList result;
    if (!m_data.ErpSystem)
        return result;
    const QString company = shared::AddPathDelimiter(m_data.ErpSystem->GetProperty(QStringLiteral("companypath")).trimmed());
    // A blank setting leaves at most the delimiter, which is not a folder to search.
    if (company.trimmed().size() <= 1)
        return result;
    const QString importFolder = findNoCase(company, QStringLiteral("SPCSXML_IMP")) + QLatin1Char('/');
    if (!QFileInfo(importFolder).isDir())
        return result;
    const QString pictFolder = findNoCase(importFolder, QStringLiteral("TMP_BILAGOR")) + QLatin1Char('/');
    const QString backup = company + QStringLiteral("SPCSXML_IMPARKIV/VEBRO/");
    for (const QFileInfo& xml : QDir(importFolder).entryInfoList({QStringLiteral("*.xml"), QStringLiteral("*.XML")}, QDir::Files)) {
        const QString path = xml.absoluteFilePath();
        if (result.contains(path))
            continue;
        QString pdf = xml.fileName();
        // Drops the four characters of ".xml": "a.xml" looks for "a.PDF" in the attachment folder.
        pdf = pdf.left(pdf.size() - 4) + QStringLiteral(".PDF");
        TPictListData d;
        d.PictFileName = findNoCase(pictFolder, pdf);
        // Filling the backup paths is what makes cleanUp archive these files before it removes
        // them.
        d.BackupPath = backup;
        d.BackupPathPict = backup + QStringLiteral("TMP_BILAGOR/");
        d.ImportSysnr = 0;
        APictFileList.insert(path.toUpper(), d);
        result << path;
    }
    return result;
}

// One import run, repeated when the failed-files dialog asks for it: settings, optional fetch,
// collection of files, question, then one file at a time. Files are saved separately, so an error
// or a cancel does not undo those already done.
void TImportModel::bImporteraClick()
{
    // A new run that "Misslyckade importer" asks for starts only once this one has ended.
    bool again = false;
    do {
        again = false;
        LastCleanupFailures.clear();
        LastLog.clear();
        APictFileList.clear();
        // A new temporary folder for each run; resetting the pointer removes it with its content.
        m_stage = std::make_unique<QTemporaryDir>(QDir(data::GetTempDir()).filePath(QStringLiteral("norvika-import-XXXXXX")));
        const QString user = m_data.UserInformation.UserId;
        const QString tolkbgc = m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("tolkbgc"), QString()).trimmed();
        const QString bildpath = m_data.GetUserDefaultText(user, QStringLiteral("config"), QStringLiteral("bildpath"), QString()).trimmed();
        {
            const QString t = m_data.GetUserDefaultText(user, QStringLiteral("config"), QStringLiteral("tolkpath"), QString()).trimmed();
            OCRFilePath = t == QLatin1String("\\") || t == QLatin1String("/") ? QString() : t;
        }
        // The FTP source counts only when host, user name and password are all set.
        const bool ftp = !m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("ftphost"), QString()).trimmed().isEmpty()
            && !m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("ftpusername"), QString()).trimmed().isEmpty()
            && !m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("ftppassword"), QString()).trimmed().isEmpty();
        QStringList sources;
        if (!tolkbgc.isEmpty() || ftp) {
            if (shared::MessageDlg(QStringLiteral("Hämta tolkade fakturor från Internet?"), shared::mtConfirmation, shared::mbYesNo, 0)
                == shared::mrYes) {
                // An error in one fetch is shown and the run continues with what is there. The
                // capture fetch also uses an exception for its closing report, which reaches the
                // user this way.
                const auto fetch = [](const std::function<void()>& f) {
                    try {
                        if (f)
                            f();
                    } catch (const std::exception& e) {
                        shared::MessageDlg(shared::MessageOf(e), shared::mtError, {shared::mbOK}, 0);
                    }
                };
                if (!tolkbgc.isEmpty()) {
                    sources << QStringLiteral("tolkningstjänsten");
                    fetch(GetBGCFiler);
                }
                if (ftp) {
                    sources << QStringLiteral("Capture Services");
                    fetch(GetCaptureFiler);
                }
            }
        } else if (!OCRFilePath.isEmpty()) {
            if (!QFileInfo(OCRFilePath).isDir())
                throw shared::EmyException(QStringLiteral("Sökvägen %1 till tolkade fakturor är felaktig!").arg(OCRFilePath));
            // Imported files are deleted from this folder, so it must not be the picture folder
            // too. A blank picture path is left out of the test, as it would resolve to the
            // current folder.
            if (QDir(OCRFilePath).absolutePath().compare(QDir(bildpath).absolutePath(), Qt::CaseInsensitive) == 0
                && !bildpath.isEmpty())
                throw shared::EmyException(QStringLiteral("Katalogerna för bilder och tolkade fakturor får inte vara samma!"));
        }

        QStringList files;
        int autoImported = 0;
        bool autoRan = false;
        // With automatic invoicing on, the accounting system's own import uses this model, and its
        // import folder is not searched for files.
        if (data::IsJa(m_data.GetUserDefaultText(QString(), QStringLiteral("autoinvoice"), QStringLiteral("aktiv"), QStringLiteral("N")))) {
            if (auto* autoInvoice = dynamic_cast<erp::TErpAutoInvoice*>(m_data.ErpSystem)) {
                autoRan = true;
                autoImported = autoInvoice->ImportAutoInvoice(*this);
                if (Uppdatera)
                    Uppdatera(false);
                if (UppdateraAntal)
                    UppdateraAntal();
            }
        } else if (m_data.ErpType == data::erptAdmin) {
            sources << QStringLiteral("importkatalogen i Visma Administration");
            for (const QString& f : GetErpFiler())
                if (!f.trimmed().isEmpty())
                    files << f;
        }
        copyNewerTransformations();
        // Tested here as well, since the check above is passed over when an internet source is set
        // up. A missing folder then simply gives no files.
        if (!OCRFilePath.isEmpty() && QFileInfo(OCRFilePath).isDir()) {
            QStringList folderFiles;
            for (const QFileInfo& xml : QDir(OCRFilePath).entryInfoList(QDir::Files, QDir::Name))
                if (xml.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
                    folderFiles << xml.absoluteFilePath();
            files << folderFiles;
        }
        guid = QUuid::createUuid();

        db::ClientDataSet& q = m_data.cdsTemp;
        q.Close();
        q.SetCommandText(QStringLiteral("SELECT COUNT(*) FROM import"));
        q.Open();
        // Counts the staging rows without writing them out, so nothing has to be staged if the
        // user answers no.
        const int stagedCount = q.IsEmpty() ? 0 : q.Fields(0).AsInteger();
        q.Close();
        const int total = static_cast<int>(files.size()) + stagedCount;
        if (total == 0) {
            // Nothing to do is not an error when the automatic import has just brought in
            // invoices.
            if (!autoRan || autoImported == 0) {
                sources.prepend(QStringLiteral("tolkningstjänstens mellanlager"));
                data::ShowErrorMsg(QStringLiteral("Finns inga fakturor att importera i %1!")
                                       .arg(OCRFilePath.isEmpty() ? sources.join(QStringLiteral(", ")) : OCRFilePath));
            }
            m_stage.reset();
            return;
        }
        if (shared::MessageDlg(QStringLiteral("Importera %1 fakturor?").arg(total), shared::mtConfirmation, shared::mbYesNo, 0)
            != shared::mrYes) {
            m_stage.reset();
            return;
        }

        data::TWaitForm wait;
        m_wait = &wait;
        // Clears the pointer however the block is left, also by an exception, so that m_wait does
        // not point to a window that is gone.
        struct Reset {
            data::TWaitForm*& w;
            ~Reset() { w = nullptr; }
        } reset{m_wait};
        cdsFelaktiga.EmptyDataSet();
        if (!m_data.cdsLev.Active())
            m_data.cdsLev.Open();
        wait.SetMax(total);
        wait.bAvbryt->show();
        wait.SetMeddelande(QStringLiteral("Importerar tolkade fakturor"));
        wait.show();

        bool cancelled = false;
        QMap<int, QString> log;
        try {
            stageRows(files);
            // The marks for suppliers, accounts and objects start afresh, so each kind can be
            // fetched once more in this run.
            AhasImported = ThasImported();
            for (const QString& file : files) {
                wait.StepIt();
                // Asked between files, so a file is either finished or not begun.
                if (CancelRequested && CancelRequested()
                    && shared::MessageDlg(QStringLiteral("Avbryt importen av fakturor!"), shared::mtConfirmation, shared::mbYesNo, 0)
                        == shared::mrYes) {
                    cancelled = true;
                    break;
                }
                // Names that begin with a tilde are passed by and left in place.
                if (QFileInfo(file).fileName().startsWith(QLatin1Char('~')))
                    continue;
                QStringList deleteList;
                if (!ProcessXmlFile(file, deleteList))
                    continue;
                numberAndStore(file, deleteList, log);
            }
        } catch (...) {
            // Unsaved invoices and the temporary folder are dropped before the error goes on to
            // the caller.
            cdsLevFaktura.Close();
            cdsBilder.Close();
            m_stage.reset();
            throw;
        }
        LastLog = log;
        // After a cancel the failed list is not shown and no log is sent, though files saved
        // before it stay saved.
        if (!cancelled) {
            if (Uppdatera)
                Uppdatera(false);
            if (!cdsFelaktiga.IsEmpty()) {
                // The wait window is hidden so that it does not cover the dialog. The dialog comes
                // before the temporary folder is removed, since entries from the staging table
                // point to files in it.
                wait.hide();
                if (ShowMissadImport)
                    again = ShowMissadImport();
            }
            if (UppdateraAntal)
                UppdateraAntal();
            if (!log.isEmpty()) {
                // Filled in completely before it is started. StartLog takes the object over;
                // without a StartLog it is deleted here.
                auto* thread = new data::TvbHttpSendLog;
                thread->httpTimeOut = m_data.UserInformation.httpTimeOut;
                thread->ProxyData = m_data.ProxyData;
                thread->SerialNo = CustomerNumber(m_data);
                thread->UserInformation = m_data.UserInformation;
                thread->BGCId = tolkbgc;
                thread->ALogLista = log;
                if (StartLog)
                    StartLog(thread);
                else
                    delete thread;
            }
        }
        wait.hide();
        cdsLevFaktura.Close();
        cdsBilder.Close();
        // Removes the staged files. Those that failed are still in the staging table and are
        // written out again by the next run.
        m_stage.reset();
        if (!LastCleanupFailures.isEmpty())
            shared::MessageDlg(QStringLiteral("Fakturorna är importerade, men följande filer kunde inte flyttas eller raderas "
                                              "och kan komma att importeras igen:\r\n\r\n")
                                   + LastCleanupFailures.join(QStringLiteral("\r\n")),
                               shared::mtWarning, {shared::mbOK}, 0);
    } while (again);
}

} // namespace norvika::import
