// The interpretation import, two measurements on one embedded company database:
// - importing interpreted invoices (one XML file and a small PDF each, three coding rows, two
//   approvers) from the folder of interpreted invoices through the whole run (mapping, supplier
//   search, checks, numbering, one unit of work per file, clean-up) against appending the same
//   heads, rows and approval rows to the invoice datasets and the same PDFs through
//   AddPictureFile, applied and committed per invoice, without mapping, look-ups or checks:
//   goal at most 2 times. Making the page pictures (page 1 drawn and encoded as PNG) is most of
//   both sides, so the run is also set against the same appends with the pictures already made,
//   and that cost taken from both: the import's own share, goal at most 2 times as well.
// - making one page picture as the import does (open, draw page 1 at 200 dpi, encode) against the
//   PDF engine's drawing of that page alone: goal at most 1.5 times.
// - opening "Importerade" with those invoices, its computed columns included, against its query
//   alone: goal at most 1.5 times.
// NORVIKA_BENCH_INVOICES sets the number of invoices (default 1000).
#include "BenchCompany.h"
#include "ImportDbList.h"
#include "ImportModel.h"
#include "vbnDataM.h"
#include "vbThHttp.h"

#include "PdfEngineAccess.h"
#include "PdfUnit.h"

#include "appserver/UnitOfWork.h"
#include "firebird/FbDatabase.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// main sets these globals before the benchmarks run, and the benchmarks read them without
// checking.
int g_count = 1000;
// Not owned: it points to the object that main holds and releases after the last benchmark.
norvika::data::TvbnData* g_data = nullptr;
// A connection of its own beside the one in g_data, used to fill, empty and check the tables
// directly.
QSqlDatabase g_raw;
QString g_folder;      // the folder of interpreted invoices
QString g_trans;       // the transformation folder
QString g_pdfs;        // the same PDFs for the comparison
QByteArray g_pdf;

// Binds the values to the question marks by position. A failed statement is printed to stderr and
// the program goes on.
void sql(const QString& text, const QVariantList& values = {})
{
    QSqlQuery q(g_raw);
    q.prepare(text);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        std::fprintf(stderr, "%s: %s\n", qPrintable(text), qPrintable(q.lastError().text()));
}

// Puts the invoice tables back to empty before a timed run. Rows and approvals are deleted before
// the heads they belong to.
void emptyInvoices()
{
    g_raw.transaction();
    for (const char* table : {"levtransar", "attest", "levfakturor", "bilder"})
        QSqlQuery(g_raw).exec(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(table)));
    g_raw.commit();
    g_raw.transaction();
    // In Firebird a full scan meets the record versions left by a delete and can clear them, so
    // that this work need not fall in the timed part. It needs a transaction started after the
    // delete was committed.
    QSqlQuery(g_raw).exec(QStringLiteral("SELECT COUNT(*) FROM bilder"));
    g_raw.commit();
}

QByteArray smallPdf()
{
    // Declared before the buffer and the writer that write into it, so it outlives both.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one drawing unit is one point, so the positions below are in points.
    writer.setResolution(72);
    QPainter p(&writer);
    p.drawText(QPoint(60, 60), QStringLiteral("Faktura från Kontorsvaror AB"));
    for (int row = 0; row < 3; ++row)
        p.drawText(QPoint(60, 120 + row * 20), QStringLiteral("Rad %1  Kontorsmaterial  %2,00").arg(row + 1).arg(200 + row * 100));
    // Ending the painter makes the writer finish the document; before that the bytes are not a
    // complete PDF.
    p.end();
    return bytes;
}

// The bankgiro is that of supplier L100 in main, and the accounts are ones main inserts. The
// coding rows add up to 500 + 300 + 200 = 1000, which with 250 in VAT makes the total of 1250.
// appendAndApply writes the same figures, so a change here belongs there too.
QByteArray xmlOf(int n)
{
    return QStringLiteral("<?xml version=\"1.0\"?><Faktura><Post><Bankgiro>5050-1055</Bankgiro><FakturaNr>B-%1</FakturaNr>"
                          "<FakturaTyp>380</FakturaTyp><Datum>%2</Datum><Belopp>1250.00</Belopp><Moms>250.00</Moms>"
                          "<Attest1>ANNA</Attest1><Attest2>BO</Attest2>"
                          "<Rad><Konto>6110</Konto><Belopp>500</Belopp></Rad><Rad><Konto>4010</Konto><Belopp>300</Belopp></Rad>"
                          "<Rad><Konto>5410</Konto><Belopp>200</Belopp></Rad></Post></Faktura>")
        .arg(n)
        .arg(QDate::currentDate().toString(Qt::ISODate))
        .toUtf8();
}

void writeFolder()
{
    QDir().mkpath(g_folder);
    for (int i = 0; i < g_count; ++i) {
        // The XML file and its PDF share a base name padded to five digits, such as b00007.xml and
        // b00007.pdf. Each file is flushed and closed when its QFile goes out of scope at the end
        // of the turn.
        QFile x(QDir(g_folder).filePath(QStringLiteral("b%1.xml").arg(i, 5, 10, QLatin1Char('0'))));
        x.open(QIODevice::WriteOnly);
        x.write(xmlOf(i));
        QFile p(QDir(g_folder).filePath(QStringLiteral("b%1.pdf").arg(i, 5, 10, QLatin1Char('0'))));
        p.open(QIODevice::WriteOnly);
        p.write(g_pdf);
    }
}

void BM_ImportRun(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        emptyInvoices();
        // Written again for each iteration, so that every import starts from a full folder.
        writeFolder();
        norvika::import::TImportModel model(*g_data);
        model.TransPath = g_trans;
        model.RootPath = g_trans + QStringLiteral("none/");
        // The callback takes over the log object and deletes it at once, so nothing is sent over
        // HTTP during the measurement.
        model.StartLog = [](norvika::data::TvbHttpSendLog* t) { delete t; };
        model.CancelRequested = [] { return false; };
        state.ResumeTiming();
        model.bImporteraClick();
        state.PauseTiming();
        QSqlQuery q(g_raw);
        g_raw.transaction();
        // Counted over the separate connection, which sees only what the import has committed.
        q.exec(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE status = 'psImporterad'"));
        const int stored = q.next() ? q.value(0).toInt() : 0;
        g_raw.commit();
        // An import that passed over some invoices would look faster than it is, so a wrong count
        // marks the run as failed.
        if (stored != g_count)
            state.SkipWithError("not every invoice was imported");
        state.ResumeTiming();
    }
}

// Page 1 of g_pdf as the import stores it: the picture, the page count and the PDF.
struct MadePicture {
    QByteArray picture;
    int pages = 0;
    QByteArray pdf;
};

MadePicture makePicture()
{
    MadePicture made;
    shared::TvbPdf pdf;
    pdf.setDPI(200); // the import's resolution unless the user chose a higher one
    pdf.OpenStream(g_pdf);
    made.pages = pdf.PageCount();
    // Pages count from 1 here, while the engine called directly in BM_PageRenderAlone counts from
    // 0.
    pdf.RenderByDC(1, -1, -1, made.picture);
    pdf.CombineContentAllPages();
    // The PDF is saved after its contents have been combined, so the stored bytes come from that
    // step and not straight from g_pdf.
    pdf.SaveToStream(made.pdf);
    return made;
}

// The picture row as AddPictureFile writes it, from a picture made before.
void appendMadePicture(db::ClientDataSet& bilder, const MadePicture& made)
{
    bilder.Append();
    bilder.FieldByName(QStringLiteral("BATCHGUID")).SetAsString(QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
    bilder.FieldByName(QStringLiteral("STATUS")).SetAsString(norvika::data::PictureStatusName(norvika::data::psImporterad));
    bilder.FieldByName(QStringLiteral("FILNAMN")).SetAsString(QStringLiteral("b.pdf"));
    bilder.FieldByName(QStringLiteral("JPEG")).SetAsBytes(made.picture);
    bilder.FieldByName(QStringLiteral("SIDOR")).SetAsInteger(made.pages);
    bilder.FieldByName(QStringLiteral("PDF")).SetAsBytes(made.pdf);
    bilder.Post();
}

// With a null picture, AddPictureFile reads and draws the PDF for every invoice; otherwise the
// picture passed in is stored each time. All else is the same, so the difference between the two
// runs is the cost of making the pictures.
void appendAndApply(benchmark::State& state, const MadePicture* made)
{
    norvika::data::TvbnData& data = *g_data;
    for (auto _ : state) {
        state.PauseTiming();
        emptyInvoices();
        db::ClientDataSet head, rows, attest, bilder;
        head.SetRemoteServer(&data.dspcNorvika);
        head.SetProviderName(QStringLiteral("dsplEVFaktura"));
        head.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(-1);
        // The coding rows and approvals are nested datasets in two fields of the head. That is why
        // only the head and the pictures are applied below. The fields are added and linked before
        // Open.
        head.AddField(QStringLiteral("qLevTransar"), db::FieldType::DataSet);
        rows.SetDataSetField(&head.FieldByName(QStringLiteral("qLevTransar")));
        head.AddField(QStringLiteral("qAttest"), db::FieldType::DataSet);
        attest.SetDataSetField(&head.FieldByName(QStringLiteral("qAttest")));
        bilder.SetRemoteServer(&data.dspcNorvika);
        bilder.SetProviderName(QStringLiteral("dspBilderImport"));
        int temp = -1;
        // One falling counter gives temporary keys to both pictures and coding rows, so no two of
        // them share a key. The first invoice's rows get -2, -3 and -4, and its picture, appended
        // after them, gets -5.
        bilder.OnNewRecord = [&temp](db::ClientDataSet& ds) { ds.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(--temp); };
        head.Open();
        bilder.Open();
        state.ResumeTiming();
        for (int i = 0; i < g_count; ++i) {
            // The number ties the invoice together: it goes into the head, the coding rows, the
            // approvals and the picture's ID. Fetching it is part of the measured time.
            const int nr = data.GetNextNumber(QStringLiteral("SYSLEVFAKTURA"));
            head.Append();
            head.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(nr);
            head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L100"));
            head.FieldByName(QStringLiteral("LEVFAKTNR")).SetAsString(QStringLiteral("B-%1").arg(i));
            head.FieldByName(QStringLiteral("DATUM")).SetAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
            head.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(1250);
            head.FieldByName(QStringLiteral("MOMS")).SetAsFloat(250);
            head.FieldByName(QStringLiteral("STATUS")).SetAsString(QStringLiteral("psImporterad"));
            head.Post();
            const double amounts[] = {500, 300, 200};
            const char* accounts[] = {"6110", "4010", "5410"};
            for (int r = 0; r < 3; ++r) {
                // Rows and approvals are appended while their head is the current record.
                rows.Append();
                rows.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(--temp);
                rows.FieldByName(QStringLiteral("FAKTURASYSTEM")).SetAsInteger(nr);
                rows.FieldByName(QStringLiteral("KONTO")).SetAsString(QString::fromLatin1(accounts[r]));
                rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(amounts[r]);
                rows.FieldByName(QStringLiteral("DEBET")).SetAsFloat(amounts[r]);
                rows.Post();
            }
            // Two approvers give three rows, since ANNA is entered with two different types.
            const struct {
                const char* user;
                int typ;
            } approvals[] = {{"ANNA", 102}, {"ANNA", 1001}, {"BO", 1002}};
            for (const auto& a : approvals) {
                attest.Append();
                attest.FieldByName(QStringLiteral("INVOICEID")).SetAsInteger(nr);
                attest.FieldByName(QStringLiteral("USERID")).SetAsString(QString::fromLatin1(a.user));
                attest.FieldByName(QStringLiteral("TYP")).SetAsInteger(a.typ);
                attest.FieldByName(QStringLiteral("TIDPUNKT")).SetAsDateTime(QDateTime::currentDateTime());
                attest.Post();
            }
            if (made) {
                appendMadePicture(bilder, *made);
            } else {
                norvika::data::TPictureInfo info;
                info.Guid = QUuid::createUuid();
                info.isPdf = true;
                info.Status = norvika::data::psImporterad;
                data.AddPictureFile(&bilder, QDir(g_pdfs).filePath(QStringLiteral("b.pdf")), info);
            }
            // Both branches leave the new picture as the current record, so this edit links that
            // picture to the invoice.
            bilder.Edit();
            bilder.FieldByName(QStringLiteral("ID")).SetAsString(QString::number(nr));
            bilder.Post();
            // One unit of work for each invoice, holding head and picture together, so 1000
            // invoices mean 1000 commits, as the import has one for each file.
            server::UnitOfWork work(data.sqlcDataSnap.methods());
            work.apply(head);
            work.apply(bilder);
            work.commit();
        }
    }
}

void BM_AppendAndApply(benchmark::State& state)
{
    appendAndApply(state, nullptr);
}

void BM_AppendPicturesMade(benchmark::State& state)
{
    // Made once before the timing loop, so the drawing and encoding stay out of this result.
    const MadePicture made = makePicture();
    appendAndApply(state, &made);
}

void BM_PagePicture(benchmark::State& state)
{
    for (auto _ : state) {
        shared::TvbPdf pdf;
        pdf.setDPI(200);
        pdf.OpenStream(g_pdf);
        QByteArray picture;
        pdf.RenderByDC(1, -1, -1, picture);
        benchmark::DoNotOptimize(picture.constData());
    }
}

void BM_PageRenderAlone(benchmark::State& state)
{
    for (auto _ : state) {
        const std::unique_ptr<pdfengine::Renderer> renderer = shared::pdfEngine().openRenderer(g_pdf);
        // The page is declared after its renderer and so is released before it.
        const std::unique_ptr<pdfengine::RenderPage> page = renderer ? renderer->page(0) : nullptr;
        const QImage image = page ? page->render(200, QRect()) : QImage();
        // A missing renderer or page also ends up as a null image, so this one check covers every
        // step of the chain.
        if (image.isNull())
            state.SkipWithError("the engine could not draw the page");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_ListWithChecks(benchmark::State& state)
{
    norvika::import::TImportDbList list(*g_data);
    for (auto _ : state) {
        // Settings and duplicates are read inside the loop, since they are part of what opening
        // the list costs.
        list.ReadSettings();
        list.ReadDuplicates();
        db::ClientDataSet lista;
        lista.SetRemoteServer(&g_data->dspcNorvika);
        lista.SetProviderName(QStringLiteral("dspListaImport"));
        // The extra fields and the calculation handler are in place before Open, so the rows are
        // computed from the first one on.
        norvika::import::TImportDbList::AddFields(lista);
        lista.AddField(QStringLiteral("statustext"), db::FieldType::String, 40, db::FieldKind::Calculated);
        lista.OnCalcFields = [&](db::ClientDataSet& ds) { list.CalcFields(ds, QDate::currentDate()); };
        lista.Open();
        int ok = 0;
        // Visiting every row and reading the computed column brings its cost into the time, even
        // where a value is computed only when its row is reached.
        for (lista.First(); !lista.Eof(); lista.Next())
            ok += lista.FieldByName(QStringLiteral("statustext")).AsString() == QLatin1String("OK") ? 1 : 0;
        benchmark::DoNotOptimize(ok);
    }
}

// The same provider and the same walk over the rows, but without added fields, settings,
// duplicates or calculation.
void BM_ListQueryAlone(benchmark::State& state)
{
    for (auto _ : state) {
        db::ClientDataSet lista;
        lista.SetRemoteServer(&g_data->dspcNorvika);
        lista.SetProviderName(QStringLiteral("dspListaImport"));
        lista.Open();
        int n = 0;
        for (lista.First(); !lista.Eof(); lista.Next())
            ++n;
        benchmark::DoNotOptimize(n);
    }
}

BENCHMARK(BM_PageRenderAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);
BENCHMARK(BM_PagePicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ComputeStatistics("min", bench::fastest)->ReportAggregatesOnly(true);
// One iteration already handles all g_count invoices, so the reported time is for the whole batch.
BENCHMARK(BM_AppendPicturesMade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AppendAndApply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// The order of registration matters: the appends and the import empty the tables when they start,
// not when they end. The two list benchmarks after this one therefore read the invoices that the
// import left behind.
BENCHMARK(BM_ImportRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ListQueryAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListWithChecks)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is created, since that is when Qt chooses its platform
    // plugin. A value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // An unset variable or one that is not a number gives 0, and the default count stays.
    if (const int n = qEnvironmentVariableIntValue("NORVIKA_BENCH_INVOICES"); n > 0)
        g_count = n;
    QApplication app(argc, argv);
    bench::BenchCompany scene;
    g_raw = fb::openConnection(scene.company, {}, QStringLiteral("bench-raw"));

    // A company: this year's accounts, a supplier with its bankgiro and approvers, two users.
    g_raw.transaction();
    // xmlOf dates the invoices today, so the accounting year must be the one that contains today.
    const int year = QDate::currentDate().year();
    sql(QStringLiteral("INSERT INTO bokyear (id, starttid, sluttid) VALUES (?, ?, ?)"),
        {QString::number(year), QDate(year, 1, 1), QDate(year, 12, 31)});
    for (const char* konto : {"6110", "4010", "5410", "2640"})
        sql(QStringLiteral("INSERT INTO konto (yearid, nummer, benamning) VALUES (?, ?, ?)"),
            {QString::number(year), QString::fromLatin1(konto), QStringLiteral("Konto ") + QString::fromLatin1(konto)});
    sql(QStringLiteral("INSERT INTO betvillkor (betvillk, text, dagar) VALUES ('30', '30 dagar', 30)"));
    sql(QStringLiteral("INSERT INTO leverantorer (levnr, namn, betvillk, kontokost, mall, attest1, attest2, valuta, bankgiro)"
                       " VALUES ('L100', 'Kontorsvaror AB', '30', '6110', 0, 'ANNA;', 'BO;', 'SEK', '5050-1055')"));
    sql(QStringLiteral("INSERT INTO users (userid, namn, attestbelopp, kontering, aktiv) VALUES ('BO', 'Bo Berg', 50000, 'J', 'J')"));
    // Committed before the login, because another connection does not see uncommitted rows.
    g_raw.commit();

    auto data = scene.login();
    if (!data)
        return 1;
    g_data = data.get();
    const QDir dir(scene.path());
    g_folder = dir.filePath(QStringLiteral("tolkade"));
    // The closing slash is needed: file and folder names are added straight to this text.
    g_trans = dir.filePath(QStringLiteral("trans/"));
    g_pdfs = dir.filePath(QStringLiteral("pdf"));
    QDir().mkpath(g_trans);
    QDir().mkpath(g_pdfs);
    QFile::copy(QStringLiteral(NORVIKA_SOURCE_DIR "/src/client/import/XMLTransformations/Faktura.xtr"), g_trans + QStringLiteral("Faktura.xtr"));
    g_pdf = smallPdf();
    {
        // The block closes the file, and so flushes it, before a benchmark reads it.
        QFile p(QDir(g_pdfs).filePath(QStringLiteral("b.pdf")));
        p.open(QIODevice::WriteOnly);
        p.write(g_pdf);
    }
    // The import finds its folder through this user setting, so it must name the folder that
    // writeFolder fills.
    data->SaveUserDefaultText(QStringLiteral("ANNA"), QStringLiteral("config"), QStringLiteral("tolkpath"), g_folder + QLatin1Char('/'));
    data->Commit();
    // No message box waits for a user: every question is answered Yes.
    shared::SetMessageDlgAnswerer([](const shared::MessageDlgPrompt& p) -> std::optional<shared::TMsgDlgBtn> {
        // Yes where the box offers it and OK otherwise, so a box without a Yes button is also
        // answered.
        return p.buttons.contains(shared::mbYes) ? shared::mbYes : shared::mbOK;
    });
    std::printf("%d interpreted invoices, PDF %lld bytes\n", g_count, static_cast<long long>(g_pdf.size()));

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bench::printRatio(reporter, "BM_ImportRun", "BM_AppendAndApply", "import run / append and apply", "goal at most 2.00");
    // The import's own share: the picture making, as the two appends measured it, taken from both sides.
    auto& t = reporter.seconds;
    if (t.count("BM_ImportRun") && t.count("BM_AppendAndApply") && t.count("BM_AppendPicturesMade")) {
        // With appends of 5000 ms, 1000 ms of them without picture making, the pictures cost 4000
        // ms. An import run of 6000 ms then gives (6000 - 4000) / 1000 = 2.00.
        const double pictures = t["BM_AppendAndApply"] - t["BM_AppendPicturesMade"];
        std::printf("making the page pictures: %.0f of %.0f ms of the appends\n", pictures, t["BM_AppendAndApply"]);
        std::printf("import run without the pictures / appends with pictures made: %.2f (goal at most 2.00)\n",
                    (t["BM_ImportRun"] - pictures) / t["BM_AppendPicturesMade"]);
    }
    bench::printRatio(reporter, "BM_PagePicture", "BM_PageRenderAlone", "page picture / its drawing alone", "goal at most 1.50");
    bench::printRatio(reporter, "BM_ListWithChecks", "BM_ListQueryAlone", "Importerade / its query alone", "goal at most 1.50");

    // The login is released before the scene, which was created earlier and is destroyed last.
    data.reset();
    g_raw.close();
    // Qt wants no handle left on a connection when it is removed, so the global is replaced by an
    // empty one first.
    g_raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-raw"));
    return 0;
}
