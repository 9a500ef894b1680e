/*
 * Fetches interpreted invoices, each a PDF with an XML file, from the interpretation service and
 * stages every pair as one row of the import table. GetFiler drives the run: it retries old
 * deletes, lists the files, downloads and stages PDFs before XMLs, and then lets RaderFiler delete
 * at the service the pairs that the database holds complete. RaderaLista carries the pairs from
 * staging to deletion, and a stored user default carries failed deletes on to the next run. The
 * dialogs only show progress and problem files, the former through the View callbacks.
 */
#include "BgcF.h"

#include "Funkp.h"
#include "Msgdlg.h"
#include "vbFunc.h"

#include "appserver/UnitOfWork.h"
#include "log/DiagnosticLog.h"
#include "net/NetError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace norvika::import {

namespace {

// A file gets at most 5 downloads with 2000 ms before each repeat, so an empty answer costs up to
// 4 x 2 = 8 seconds of waiting before the fetch gives up.
constexpr int kTries = 5;
constexpr int kWaitMs = 2000;
const QString kGrupp = QStringLiteral("import");
const QString kMemoryId = QStringLiteral("raderafel");

db::Field& F(const db::ClientDataSet& ds, const char* name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

// Runs a local event loop instead of sleeping, so windows repaint during the wait. User input is
// handled too, so other code can run before this returns.
void waitResponsive(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Takes the first field of the first row from dspInstans, trimmed; without rows the number is
// blank.
QString CustomerNumber(data::TvbnData& data)
{
    db::ClientDataSet cdsInstans;
    cdsInstans.setObjectName(QStringLiteral("cdsInstans"));
    cdsInstans.SetRemoteServer(&data.dspcNorvika);
    cdsInstans.SetProviderName(QStringLiteral("dspInstans"));
    cdsInstans.Open();
    const QString serial = cdsInstans.IsEmpty() ? QString() : cdsInstans.Fields(0).AsString().trimmed();
    cdsInstans.Close();
    return serial;
}

TBGCFetch::TBGCFetch(data::TvbnData& data)
    : Wait(waitResponsive), m_data(data)
{
    cdsImportBGC.setObjectName(QStringLiteral("cdsImportBGC"));
    cdsImportBGC.SetRemoteServer(&data.dspcNorvika);
    cdsImportBGC.SetProviderName(QStringLiteral("dspImportBGC"));
    // Runs for Append but not for Edit, so a row staged again keeps the SYSTEMNR it already has.
    cdsImportBGC.OnNewRecord = [this](db::ClientDataSet& ds) { F(ds, "SYSTEMNR").SetAsInteger(m_data.NextTempNr()); };
    Tolkat.ProxyData = data.ProxyData;
    if (data.UserInformation.httpTimeOut > 0)
        Tolkat.httpTimeOut = data.UserInformation.httpTimeOut;
    ShowSaknadeFiler = [](const QStringList& names) {
        TSaknadeFilerForm form;
        form.SetFiler(names);
        form.exec();
    };
}

TBGCFetch::~TBGCFetch() = default;

// Derives the PDF's name, which is the key that joins the two files of a pair. With TolkId "123",
// "123_A17.XML" becomes "123_A17.PDF" and then "A17.PDF". Only the text after the last dot is
// replaced, and the first "123_" found is removed wherever it stands, without regard to case. A
// blank TolkId removes nothing.
QString TBGCFetch::PdfNameOf(const QString& XmlName, const QString& TolkId)
{
    QString name = XmlName;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    name += QStringLiteral(".PDF");
    const QString prefix = TolkId.trimmed() + QLatin1Char('_');
    if (!TolkId.trimmed().isEmpty()) {
        const int at = name.indexOf(prefix, 0, Qt::CaseInsensitive);
        if (at >= 0)
            name.remove(at, prefix.size());
    }
    return name;
}

// Refuses names that are empty, longer than 255 or able to point to another folder or drive, and
// those with control characters or the replacement character that failed text decoding leaves
// behind. Refusing line breaks also matters to saveMemory, which separates names by them.
bool TBGCFetch::IsPlainName(const QString& Name)
{
    if (Name.isEmpty() || Name.size() > 255 || Name.contains(QLatin1Char('/')) || Name.contains(QLatin1Char('\\'))
        || Name.contains(QLatin1Char(':')) || Name == QLatin1String(".") || Name == QLatin1String(".."))
        return false;
    for (const QChar c : Name)
        if (c.unicode() < 0x20 || c == QChar::ReplacementCharacter)
            return false;
    return true;
}

// The View callbacks are optional; calling an empty std::function would throw.
void TBGCFetch::step()
{
    if (View.Step)
        View.Step();
}

// Reads the remembered names in stored order, dropping blank lines and repeats, so a setting that
// was never saved gives an empty list.
QStringList TBGCFetch::KvarHosTjansten() const
{
    const QString stored = m_data.GetUserDefaultText(QString(), kGrupp, kMemoryId, QString());
    QStringList names;
    for (const QString& line : stored.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty() && !names.contains(line.trimmed()))
            names << line.trimmed();
    return names;
}

void TBGCFetch::saveMemory(const QStringList& names)
{
    m_data.SaveUserDefaultText(QString(), kGrupp, kMemoryId, names.join(QLatin1Char('\n')));
}

void TBGCFetch::remember(const QStringList& names)
{
    QStringList memory = KvarHosTjansten();
    for (const QString& n : names)
        if (!memory.contains(n))
            memory << n;
    saveMemory(memory);
}

void TBGCFetch::forget(const QStringList& names)
{
    QStringList memory = KvarHosTjansten();
    for (const QString& n : names)
        memory.removeAll(n);
    saveMemory(memory);
}

// Deletes that failed in an earlier fetch are sent again first: as long as the service holds a
// pair it has already delivered, the pair would otherwise be fetched and imported twice.
void TBGCFetch::resendDeletes()
{
    // With A, B and C remembered, where B is refused with an HTTP status, A and C are forgotten
    // and B stays for the next run.
    const QStringList memory = KvarHosTjansten();
    if (memory.isEmpty())
        return;
    QStringList deleted;
    for (const QString& name : memory) {
        try {
            Tolkat.Radera(SerialNo, m_tolkId, name, m_data.UserInformation.UserId, m_path);
            deleted << name;
        } catch (const net::NetError& e) {
            diag::warning(QStringLiteral("Radering hos tolkningstjänsten misslyckades igen: %1 (%2)").arg(name, e.message()));
            // An HTTP status means the service did answer, so the next name is still worth trying.
            // Any other kind ends the loop, and the names not reached stay remembered.
            if (e.kind() != net::NetError::Kind::HttpStatus)
                break;
        }
    }
    if (!deleted.isEmpty())
        forget(deleted);
}

// The account id, path and serial number must be set before resendDeletes, which sends them with
// each delete. An exception from listing or downloading leaves the method before RaderFiler, so no
// newly staged pair is deleted at the service.
void TBGCFetch::GetFiler()
{
    m_tolkId = m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("tolkbgc"), QString()).trimmed();
    m_path = data::TTolkat::DatabaseLocation(m_data.UserInformation);
    if (SerialNo.isEmpty())
        SerialNo = CustomerNumber(m_data);
    RaderaLista.clear();

    resendDeletes();
    // Read after the resend, so only names whose delete is still outstanding are skipped.
    const QStringList skip = KvarHosTjansten();

    const QStringList list = Tolkat.Lista(SerialNo, m_tolkId);
    if (View.SetMax)
        View.SetMax(static_cast<int>(list.size()));

    QStringList missing;
    int stored = 0;
    int expected = 0;
    // Counts every listed name that is not skipped, also those that are refused later. Of 6 names
    // with 1 skipped and 1 refused by IsPlainName, expected is 5 and stored 4, which brings up the
    // message below.
    for (const QString& listed : list) {
        if (!skip.contains(listed.trimmed().toUpper()))
            ++expected;
    }
    // All PDFs go first because stageFile attaches an XML to the row its PDF created; in the other
    // order a new pair's XML would find no row and be reported as missing.
    for (const QString& ext : {QStringLiteral(".PDF"), QStringLiteral(".XML")}) {
        for (const QString& listed : list) {
            const QString name = listed.trimmed().toUpper();
            if (!name.contains(ext))
                continue;
            step();
            if (skip.contains(name))
                continue;
            if (!IsPlainName(name)) {
                // Such a name cannot be a file of the account; it stays at the service.
                missing << name;
                continue;
            }
            QByteArray body;
            // Only an empty body is retried; an exception from Download ends the fetch at once.
            for (int attempt = 1; attempt <= kTries && body.isEmpty(); ++attempt) {
                if (attempt > 1)
                    Wait(kWaitMs);
                body = Tolkat.Download(SerialNo, m_tolkId, name);
            }
            if (body.isEmpty()) {
                cdsImportBGC.CancelUpdates();
                m_data.Rollback();
                throw shared::EmyException(QStringLiteral("Kunde inte hämta filen %1!\r\n\r\nImporten avbryts!").arg(name));
            }
            stageFile(name, body, missing);
            ++stored;
        }
    }
    // Comes before RaderFiler, so the staged rows are committed before the service's copies are
    // deleted.
    m_data.Commit();

    if (stored != expected) {
        QString text = QStringLiteral("Antalet inlästa filer (%1) stämmer inte med antalet hämtade (%2)!").arg(stored).arg(expected);
        const QString mail = data::SupportEmail();
        text += QStringLiteral("\r\nKontakta supporten") + (mail.isEmpty() ? QString() : QStringLiteral(" på ") + mail)
            + QStringLiteral(". Importen har avbrutits?");
        shared::MessageDlg(text, shared::mtError, {shared::mbOK}, 0);
    }

    RaderFiler(missing);

    if (!missing.isEmpty() && ShowSaknadeFiler)
        ShowSaknadeFiler(missing);

    const QStringList kvar = KvarHosTjansten();
    if (!kvar.isEmpty())
        shared::MessageDlg(QStringLiteral("Följande filer är redan hämtade men kunde inte raderas hos tolkningstjänsten. "
                                          "De hämtas inte igen; raderingen görs om vid nästa hämtning:\r\n\r\n")
                               + kvar.join(QStringLiteral("\r\n")),
                           shared::mtWarning, {shared::mbOK}, 0);
}

// Stages one file in its own unit of work. "A17.PDF" creates or updates a row and enters
// RaderaLista with a blank value; "123_A17.XML" then finds that row through PdfNameOf, adds its
// data and replaces the blank with its own name. A file with the wrong content is added to missing
// and not stored.
void TBGCFetch::stageFile(const QString& name, const QByteArray& body, QStringList& missing)
{
    server::UnitOfWork work(m_data.sqlcDataSnap.methods());
    const auto find = [this](const QString& pdfName) {
        // The dataset is closed first so that reopening it runs the query with the new name.
        cdsImportBGC.Close();
        cdsImportBGC.Params().ParamByName(QStringLiteral("PdfFileName")).SetAsString(pdfName);
        cdsImportBGC.Open();
        return !cdsImportBGC.IsEmpty();
    };
    if (name.contains(QStringLiteral(".PDF"))) {
        if (!data::IsPdfStream(body)) {
            // Not a PDF: nothing is staged and the file stays at the service.
            missing << name;
        } else {
            if (find(name))
                cdsImportBGC.Edit();
            else
                cdsImportBGC.Append();
            F(cdsImportBGC, "PDFFILENAME").SetAsString(name);
            F(cdsImportBGC, "PDF").SetAsBytes(body);
            cdsImportBGC.Post();
            RaderaLista.insert(name, QString());
        }
    } else {
        const QString pdfName = PdfNameOf(name, m_tolkId);
        if (!find(pdfName)) {
            missing << pdfName;
        } else if (data::IsXmlStream(body)) {
            cdsImportBGC.Edit();
            F(cdsImportBGC, "XMLDATA").SetAsBytes(body);
            F(cdsImportBGC, "FILENAME").SetAsString(name);
            cdsImportBGC.Post();
            RaderaLista.insert(pdfName, name);
        } else {
            // A PDF staged in this run keeps its blank value in RaderaLista, so RaderFiler reports
            // it as well and neither file is deleted at the service.
            missing << name;
        }
    }
    // A refused PDF never calls find, so the dataset may still be closed here.
    if (cdsImportBGC.Active())
        work.apply(cdsImportBGC, QStringLiteral("de hämtade filerna"));
    work.commit();
}

void TBGCFetch::RaderFiler(QStringList& Missing)
{
    if (View.Caption)
        View.Caption(QStringLiteral("Raderar inlästa filer"));
    if (View.SetMax)
        View.SetMax(static_cast<int>(RaderaLista.size()));
    db::ClientDataSet& q = m_data.cdsTemp;
    QStringList failed;
    bool reachable = true;
    for (auto it = RaderaLista.cbegin(); it != RaderaLista.cend(); ++it) {
        step();
        const QString& pdf = it.key();
        const QString& xml = it.value();
        // A blank XML name means that only the PDF was staged; it is reported and stays at the
        // service.
        if (pdf.trimmed().isEmpty() || xml.trimmed().isEmpty()) {
            Missing << pdf;
            continue;
        }
        q.Close();
        // The database decides, not RaderaLista: a pair is deleted at the service only when one
        // row holds both names and both contents.
        q.SetCommandText(QStringLiteral("SELECT COUNT(*) FROM import WHERE filename = :FileName AND pdffilename = :PdfFileName"
                                        " AND xmldata IS NOT NULL AND pdf IS NOT NULL"));
        q.Params().ParamByName(QStringLiteral("FileName")).SetAsString(xml);
        q.Params().ParamByName(QStringLiteral("PdfFileName")).SetAsString(pdf);
        q.Open();
        const bool complete = !q.IsEmpty() && q.Fields(0).AsInteger() > 0;
        q.Close();
        if (!complete)
            continue;
        // After the first failure without an HTTP status, the remaining files go straight to
        // failed. If that happens on the first XML of two complete pairs, all 4 names are
        // remembered after a single call.
        for (const QString& file : {xml, pdf}) {
            if (!reachable) {
                failed << file;
                continue;
            }
            try {
                Tolkat.Radera(SerialNo, m_tolkId, file, m_data.UserInformation.UserId, m_path);
            } catch (const net::NetError& e) {
                diag::warning(QStringLiteral("Radering hos tolkningstjänsten misslyckades: %1 (%2)").arg(file, e.message()));
                failed << file;
                // A service that cannot be reached is not asked again for every other file.
                if (e.kind() != net::NetError::Kind::HttpStatus)
                    reachable = false;
            }
        }
    }
    {
        server::UnitOfWork work(m_data.sqlcDataSnap.methods());
        q.Close();
        // Clears half pairs from the whole table, not just from this run. A PDF whose XML has not
        // come loses its row here, but it is still at the service and can be fetched again with
        // its XML.
        q.SetCommandText(QStringLiteral(
            "DELETE FROM import WHERE filename = '' OR filename IS NULL OR pdffilename = '' OR pdffilename IS NULL"));
        q.Execute();
        work.commit();
    }
    // From here on GetFiler skips these names and resendDeletes retries them.
    if (!failed.isEmpty())
        remember(failed);
}

// ---- the windows -------------------------------------------------------------------------------

TBGCForm::TBGCForm(data::TvbnData& data, QWidget* owner)
    : QDialog(owner), Fetch(data)
{
    setObjectName(QStringLiteral("BGCForm"));
    setWindowTitle(QStringLiteral("Tolkadefakturor"));
    auto* layout = new QVBoxLayout(this);
    lMeddelande = new QLabel(QStringLiteral("Hämtar tolkade filer från Internet"), this);
    lMeddelande->setObjectName(QStringLiteral("lMeddelande"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(lMeddelande);
    layout->addWidget(ProgressBar);
    layout->addWidget(StatusBar);
    resize(420, 120);
    // The fetch runs on the window's own thread, so events are processed here and in Step to let
    // the dialog repaint.
    Fetch.View.Caption = [this](const QString& text) {
        lMeddelande->setText(text);
        QCoreApplication::processEvents();
    };
    Fetch.View.SetMax = [this](int max) {
        // A maximum of 0 would turn the bar into a busy indicator, so an empty list gets 1.
        ProgressBar->setMaximum(std::max(max, 1));
        ProgressBar->setValue(0);
    };
    Fetch.View.Step = [this] {
        ProgressBar->setValue(std::min(ProgressBar->value() + 1, ProgressBar->maximum()));
        QCoreApplication::processEvents();
    };
    Fetch.View.Status = [this](const QString& text) { StatusBar->showMessage(text); };
}

TSaknadeFilerForm::TSaknadeFilerForm(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("SaknadeFilerForm"));
    setWindowTitle(QStringLiteral("Saknade filer"));
    auto* layout = new QVBoxLayout(this);
    lRubrik = new QLabel(QStringLiteral("Följande filer saknas eller är felaktiga - kontakta ") + data::SupportEmail(), this);
    lRubrik->setObjectName(QStringLiteral("lRubrik"));
    lRubrik->setWordWrap(true);
    // Read-only, yet the names can still be selected and copied, for example into a message to
    // support.
    mFiler = new QPlainTextEdit(this);
    mFiler->setObjectName(QStringLiteral("mFiler"));
    mFiler->setReadOnly(true);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("bOK"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(lRubrik);
    layout->addWidget(mFiler, 1);
    layout->addWidget(ok, 0, Qt::AlignRight);
    resize(460, 320);
}

void TSaknadeFilerForm::SetFiler(const QStringList& names)
{
    mFiler->setPlainText(names.join(QLatin1Char('\n')));
}

} // namespace norvika::import
