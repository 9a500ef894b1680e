// The supplier imports of the three accounting systems, each against its own baseline in the same
// run: the same rows read straight from the accounting system's stand-in and appended through the
// dataset layer, applied and committed.
// Goals: Visma Administration and Visma Compact at most 3 times the baseline, Mamut at most 1.5.
#include "BenchCompany.h"
#include "ErpSys.h"
#include "MamutPeer.h"
#include "compact/ErpCompact.h"
#include "mamut/ErpMamut.h"
#include "mamut/MamutData.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "visma/ErpAdmin.h"

#include "appserver/UnitOfWork.h"
#include "core/Paths.h"
#include "firebird/FbDatabase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The limit of the three recursive seeding statements, so each accounting system holds equally
// many suppliers. The "suppliers" counter shows whether they arrived.
constexpr int kSuppliers = 20000;

// Borrowed from main, which owns the data module and resets it after the connectors that were
// built on it.
norvika::data::TvbnData* g_data = nullptr;
QString g_adkCompany;       // folder with FTG.INI
QString g_xorFile;          // client.dbf of company 001
std::unique_ptr<mamutpeer::Server> g_mamut;
std::unique_ptr<norvika::erp::visma::TErpAdmin> g_admin;
std::unique_ptr<norvika::erp::compact::TErpCompact> g_compact;
std::unique_ptr<norvika::erp::mamut::TErpMamut> g_mamutErp;

void writeIni(const QString& key, const QString& value)
{
    QSettings ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")), QSettings::IniFormat);
    // The settings object lives only within this function, and its destructor writes the value to
    // norvika.ini. The part of the key before the first slash becomes the section name.
    ini.setValue(key, value);
}

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

// Runs SQL in a stand-in's SQLite file through the stand-in library's own export.
void peerExec(const char* library, const char* symbol, const QString& target, const QString& sql)
{
    // A failure to load, find the function or run the SQL ends the program. Otherwise the
    // benchmarks would go on with an empty supplier table and report times that mean nothing.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    using Exec = int (*)(const char*, const char*);
    auto exec = reinterpret_cast<Exec>(dlsym(handle, symbol));
    if (!exec || exec(QFile::encodeName(target).constData(), sql.toLatin1().constData()) != 0) {
        std::fprintf(stderr, "seeding failed: %s\n", qPrintable(sql.left(80)));
        std::exit(1);
    }
    dlclose(handle);
}

// The supplier table emptied, outside the measured time.
void emptySuppliers(benchmark::State& state)
{
    state.PauseTiming();
    db::ClientDataSet& temp = g_data->cdsTemp;
    // The shared cdsTemp is closed before it gets a new command. The delete is committed at once,
    // so the import that follows starts from an empty table in a transaction of its own.
    temp.Close();
    temp.SetCommandText(QStringLiteral("DELETE FROM leverantorer"));
    temp.Execute();
    g_data->Commit();
    state.ResumeTiming();
}

// How many suppliers the company holds: each benchmark shows it, so a run that imported nothing
// cannot pass for a fast one.
double supplierCount()
{
    db::ClientDataSet& temp = g_data->cdsTemp;
    temp.Close();
    temp.SetCommandText(QStringLiteral("SELECT COUNT(*) AS n FROM leverantorer"));
    temp.Open();
    const double n = temp.FieldByName(QStringLiteral("n")).AsInteger();
    temp.Close();
    return n;
}

// Appends rows to the supplier dataset through the dataset layer: one unit of work, as the imports.
void appendSuppliers(const std::function<bool(QStringList& row)>& next)
{
    db::ClientDataSet& ds = g_data->cdsLev;
    // One unit of work covers the whole set of rows: they collect in the dataset, are applied
    // together after the last one, and are then committed.
    server::UnitOfWork work(g_data->sqlcDataSnap.methods());
    ds.Close();
    ds.Open();
    QStringList row;
    // The callback fills row and returns false at the end. Columns are taken as number, name, town
    // and account, in that order; QStringList::value gives an empty string for a missing one.
    while (next(row)) {
        ds.Append();
        // Numbers are normalised before they are stored: " l12 " becomes "L12".
        ds.FieldByName(QStringLiteral("LEVNR")).SetAsString(row.value(0).trimmed().toUpper());
        ds.FieldByName(QStringLiteral("NAMN")).SetAsString(row.value(1));
        ds.FieldByName(QStringLiteral("ORT")).SetAsString(row.value(2));
        ds.FieldByName(QStringLiteral("KONTO")).SetAsString(row.value(3));
        ds.Post();
    }
    work.apply(ds, QStringLiteral("leverantörerna"));
    work.commit();
    ds.Close();
}

// Feeds appendSuppliers straight from an SQLite file opened read-only. The statement must return
// four columns in the order appendSuppliers expects. With ansi set, text is decoded as
// Windows-1252, otherwise as UTF-8.
void sqliteRows(const QString& file, const char* sql, bool ansi)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    appendSuppliers([&](QStringList& row) {
        // One step per call, so rows are streamed and not collected first. Any result other than a
        // row ends the reading.
        if (sqlite3_step(st) != SQLITE_ROW)
            return false;
        row.clear();
        for (int c = 0; c < 4; ++c) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            // SQLite returns a null pointer for NULL, which is turned into an empty string before
            // decoding.
            row << (ansi ? shared::FromWindows1252(QByteArray(text ? text : "")) : QString::fromUtf8(text ? text : ""));
        }
        return true;
    });
    // The statement is finalized first; sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void BM_AdminImportLev(benchmark::State& state)
{
    for (auto _ : state) {
        emptySuppliers(state);
        g_admin->ImportLev();
    }
    // Read after the loop, so the count is not measured. The table is emptied only at the start of
    // an iteration and still holds the rows of the last one.
    state.counters["suppliers"] = supplierCount();
}

void BM_AdminPeerRows(benchmark::State& state)
{
    for (auto _ : state) {
        emptySuppliers(state);
        // The empty fourth column fills the place of the account. g_adkCompany ends with a slash,
        // so the file name can follow directly.
        sqliteRows(g_adkCompany + QStringLiteral("adkpeer.sqlite"), "SELECT levnr, namn, ort, '' FROM tSupplier ORDER BY levnr", true);
    }
    state.counters["suppliers"] = supplierCount();
}

void BM_CompactImportLev(benchmark::State& state)
{
    for (auto _ : state) {
        emptySuppliers(state);
        g_compact->ImportLev();
    }
    state.counters["suppliers"] = supplierCount();
}

void BM_CompactPeerRows(benchmark::State& state)
{
    for (auto _ : state) {
        emptySuppliers(state);
        // TYPE = 2 is the type that setUpCompact gives the suppliers it inserts.
        sqliteRows(g_xorFile, "SELECT ID, PNAME, ADR3, ACC1 FROM TBLXPERSON WHERE TYPE = 2 ORDER BY ID", true);
    }
    state.counters["suppliers"] = supplierCount();
}

void BM_MamutImportLev(benchmark::State& state)
{
    for (auto _ : state) {
        emptySuppliers(state);
        g_mamutErp->ImportLev();
    }
    state.counters["suppliers"] = supplierCount();
}

void BM_MamutQueryRows(benchmark::State& state)
{
    for (auto _ : state) {
        emptySuppliers(state);
        // The object is created and the query prepared within the measured time, in every
        // iteration.
        norvika::erp::mamut::TMamutData sql;
        sql.Info.ServerNamn = QStringLiteral("mamutserver");
        sql.Info.Instans = QStringLiteral("MAMUT");
        QSqlQuery q = sql.Prepare(norvika::erp::mamut::sql::qLev);
        q.exec();
        appendSuppliers([&](QStringList& row) {
            if (!q.next())
                return false;
            // Picks the four values appendSuppliers wants out of the wider qLev result, by
            // position. If the column order of qLev changes, these indexes must follow.
            row = {q.value(0).toString(), q.value(1).toString(), q.value(5).toString(), q.value(11).toString()};
            return true;
        });
    }
    state.counters["suppliers"] = supplierCount();
}

// Three iterations each, in wall-clock time. Each import is registered next to its baseline, so
// the two halves of a ratio run close together in time.
BENCHMARK(BM_AdminImportLev)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AdminPeerRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CompactImportLev)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CompactPeerRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MamutImportLev)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MamutQueryRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The company files and settings are written first, then the suppliers are seeded, and only then
// is the connector created and pointed at the company folder.
void setUpAdmin(const QString& root)
{
    g_adkCompany = root + QStringLiteral("/Företag AB/");
    const QString common = root + QStringLiteral("/Gemensamma filer/");
    writeFile(g_adkCompany + QStringLiteral("FTG.INI"), "[Company]\nName=Benchbolaget AB\nCurrencyClient=true\nCurrencySupplier=true\n");
    writeFile(common + QStringLiteral("ADM_INFO.ini"), "[Info]\nVersion=1\n");
    writeIni(QStringLiteral("SpcsAdm.Exe/AdkDll"), QStringLiteral(NORVIKA_ADK_PEER_ROOT "/full/"));
    writeIni(QStringLiteral("SpcsAdm.Exe/CommonFiles"), common);
    const char* lib = NORVIKA_ADK_PEER_ROOT "/full/adk.dll";
    // The recursive query counts from 1 up to kSuppliers, giving the suppliers L1 "Leverantor 1",
    // L2 "Leverantor 2" and so on.
    peerExec(lib, "AdkPeerExec", g_adkCompany,
             QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                            "INSERT INTO tSupplier (levnr, namn, ort, betvillk) SELECT 'L' || i, 'Leverantor ' || i, 'Vaxjo', '30' FROM n")
                 .arg(kSuppliers));
    g_admin = std::make_unique<norvika::erp::visma::TErpAdmin>(*g_data);
    g_admin->SetProperty(QStringLiteral("companypath"), g_adkCompany);
}

void setUpCompact(const QString& root)
{
    const QString program = root + QStringLiteral("/Compact/Program/");
    const QString companies = root + QStringLiteral("/Compact/Data/Företag/");
    QDir().mkpath(program);
    QDir().mkpath(companies + QStringLiteral("001"));
    // The library is copied into the program folder that the settings below name, and the seeding
    // loads that same copy.
    QFile::copy(QStringLiteral(NORVIKA_XOR_PEER_ROOT "/full/xorbase5.dll"), program + QStringLiteral("xorbase5.dll"));
    writeIni(QStringLiteral("Visma Spcs/Visma Compact/Program"), program);
    writeIni(QStringLiteral("Visma Spcs/Visma Compact/Database"), root + QStringLiteral("/Compact/Data/"));
    g_xorFile = companies + QStringLiteral("001/client.dbf");
    const QByteArray lib = QFile::encodeName(program + QStringLiteral("xorbase5.dll"));
    // This handle is never closed. Each peerExec call below opens and closes the library again,
    // and without this handle the last close could unload it together with the database folder set
    // in the next step.
    void* handle = dlopen(lib.constData(), RTLD_NOW | RTLD_LOCAL);
    using Control = int (*)(const char*, const char*);
    reinterpret_cast<Control>(dlsym(handle, "XorPeerControl"))("database", QFile::encodeName(companies).constData());
    const int year = QDate::currentDate().year();
    // Dates are stored as days after 1979-12-31, so 1980-01-01 is day 1. For 2024 the year runs
    // from 16072 to 16437. Using the current year keeps today's date inside the accounting year.
    const int start = int(QDate(1979, 12, 31).daysTo(QDate(year, 1, 1)));
    const int end = int(QDate(1979, 12, 31).daysTo(QDate(year, 12, 31)));
    // Runs in list order, each statement through its own peerExec call: company, accounting year,
    // texts and default accounts, and last the suppliers.
    for (const QString& sql :
         {QStringLiteral("INSERT INTO TBLXCLIENT (CLNO, CLNAME) VALUES ('001', 'Benchbolaget AB')"),
          QStringLiteral("INSERT INTO TBLXXYEAR (YEARNO, YEARSTART, YEAREND, CLOSED) VALUES (1, %1, %2, 0)").arg(start).arg(end),
          QStringLiteral("INSERT INTO TBLXTEXT (TEXTNO, TEXT) VALUES (116, 'Projekt'), (117, 'Kostnadsställe'), (421, '30 dagar netto')"),
          QStringLiteral("INSERT INTO TBLXDEFAULT (DEFNO, DEFVALUE) VALUES (10, '2640'), (23, '3740'), (28, '2440')"),
          QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) INSERT INTO TBLXPERSON "
                         "(TYPE, ID, PNAME, ADR1, ADR2, ADR3, ADR4, CREDIT, CURRENCY, ACC1, BANKGIRO, PLUSGIRO, ORGNO, VATREG) "
                         "SELECT 2, 'L' || i, 'Leverantor ' || i, 'Box 1', '', 'Vaxjo', '', 0, '', '2440', '', '', '', '' FROM n")
              .arg(kSuppliers)})
        peerExec(lib.constData(), "XorPeerExec", g_xorFile, sql);
    g_compact = std::make_unique<norvika::erp::compact::TErpCompact>(*g_data);
    g_compact->SetProperty(QStringLiteral("companynummer"), QStringLiteral("001"));
    // The library stays loaded, with its database folder, for the run.
    Q_UNUSED(handle);
}

void setUpMamut()
{
    g_mamut = std::make_unique<mamutpeer::Server>();
    // Two statements in one string; arg replaces %1 in both. Contact i and its address are tied
    // together by contid = sourceid = i, so each of the 20,000 suppliers has one address in Växjö.
    g_mamut->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO g_contac (contid, vendid, name, cont, vendres, vend) SELECT i, i, 'Leverantör ' || i, "
                                 "'True', '2440', 'True' FROM n;"
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO g_deli (sourceid, sourcetype, adrtype, standard, street, zipcode, city) "
                                 "SELECT i, 1, 2, 'True', 'Storgatan ' || i, '111 22', 'Växjö' FROM n")
                      .arg(kSuppliers));
    g_mamutErp = std::make_unique<norvika::erp::mamut::TErpMamut>(*g_data);
    // The same server and instance names as in BM_MamutQueryRows, so the import and its baseline
    // read the same data.
    g_mamutErp->ServerNamn = QStringLiteral("mamutserver");
    g_mamutErp->Instans = QStringLiteral("MAMUT");
    g_mamutErp->SetWinSec(false);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchCompany scene;
    // BenchCompany names this folder in NORVIKA_CONFIG_DIR; it is created here, before the set-up
    // functions write their settings.
    QDir().mkpath(scene.path() + QStringLiteral("/config"));

    norvika::erp::RegisterErpConnectors();
    auto data = scene.login();
    if (!data)
        return 1;
    // Set on the logged-in session before the connectors are created from it and before any import
    // runs.
    data->UserInformation.Authorised.Administrator = true;
    g_data = data.get();

    // All seeding happens before the benchmarks start, so none of it is measured.
    setUpAdmin(scene.path());
    setUpCompact(scene.path());
    setUpMamut();

    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bench::printRatio(reporter, "BM_AdminImportLev", "BM_AdminPeerRows", "Visma Administration ImportLev / peer rows appended",
                      "goal at most 3.00");
    bench::printRatio(reporter, "BM_CompactImportLev", "BM_CompactPeerRows", "Visma Compact ImportLev / peer rows appended",
                      "goal at most 3.00");
    bench::printRatio(reporter, "BM_MamutImportLev", "BM_MamutQueryRows", "Mamut ImportLev / qLev read and appended",
                      "goal at most 1.50");

    // The connectors were built on the data module, so they are released before it, and the Mamut
    // server outlives the connector that uses it. The company folder goes last, when scene leaves
    // main.
    g_admin.reset();
    g_compact.reset();
    g_mamutErp.reset();
    g_mamut.reset();
    data.reset();
    return 0;
}
