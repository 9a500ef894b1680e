/*
 * Checks the rules shared by the accounting connectors, using the empty connector TErpTom where a
 * real system is not needed. The data module creates a connector through the registered kind, owns
 * it, and frees it when another takes its place or the module itself goes. The remaining tests
 * follow what a connector does to the company database and to the link file on disk. Registered
 * kinds and the ini switch outlive a single test body, so the tests that change them set them back
 * at the end.
 */
#include "../data/DataModuleFixture.h"

#include "ErpSys.h"
#include "vbDefault.h"
#include "vbFunc.h"
#include "vbDocument.h"

#include "core/Settings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

using namespace datatest;
using norvika::data::TvbnData;
using namespace norvika::erp;

namespace {

// Returns the first 100 bytes undecoded, enough to hold the XML declaration with its encoding. If
// the file cannot be opened the result is empty and the caller's check fails.
QByteArray testsupportReadHead(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.read(100);
}

// An invalid QVariant removes the key, which is how the tests get back to an installation without
// the setting. The QSettings object writes its changes when it goes out of scope, so the value is
// on disk once this returns.
void writeIni(const QString& key, const QVariant& value)
{
    platform::ensureDirectory(platform::configDirectory());
    QSettings ini(QDir(platform::configDirectory()).filePath(QStringLiteral("norvika.ini")), QSettings::IniFormat);
    if (value.isValid())
        ini.setValue(key, value);
    else
        ini.remove(key);
}

// Numbers outside 1 to 3, here 0, 4 and -1, give an empty name and no error.
TEST(ErpSys, NamesOfTheAccountingSystems)
{
    const std::pair<int, QString> cases[] = {
        {0, QString()}, {1, QStringLiteral("Visma Administration")}, {2, QStringLiteral("Visma Compact")},
        {3, QStringLiteral("Mamut")}, {4, QString()}, {-1, QString()},
    };
    for (const auto& [index, name] : cases)
        EXPECT_EQ(TErpSys::GetErpSystemName(index), name) << index;
    EXPECT_EQ(TErpSys::NumOfSystems(), 3);
}

// The switch is on unless it is set to zero, as a number or as the text 0. A missing key counts as
// on, and so does a word such as nej.
TEST(ErpSys, LinkFileSwitchOfTheInstallation)
{
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(), true}, {0, false}, {QStringLiteral("0"), false}, {1, true}, {7, true}, {QStringLiteral("nej"), true},
    };
    for (const auto& [value, expected] : cases) {
        writeIni(QStringLiteral("system/vbsvfile"), value);
        EXPECT_EQ(ReadVbsvFileSwitch(), expected) << value.toString().toStdString();
    }
    writeIni(QStringLiteral("system/vbsvfile"), QVariant());
}

// The data module is declared after the installation and so is destroyed before it. No connector
// is created in SetUp; the tests choose the kind themselves.
class ErpConnector : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterErpConnectors();
        data = dataModule(install);
        ASSERT_TRUE(data->LoginNAS(QString()));
    }

    Installation install;
    std::unique_ptr<TvbnData> data;
};

TEST_F(ErpConnector, CompanyWithoutAccountingSystemGetsTheEmptyConnector)
{
    data->ErpSystemCreate(erptUnkown);
    ASSERT_NE(data->ErpSystem, nullptr);
    EXPECT_EQ(data->ErpType, erptUnkown);
    // This reference holds until ErpSystemCreate is called again near the end, which frees the
    // connector. After that, go through data->ErpSystem.
    TErpSys& erp = *data->ErpSystem;
    EXPECT_NE(dynamic_cast<TErpTom*>(&erp), nullptr);
    EXPECT_EQ(erp.ErpType, erptUnkown);
    EXPECT_EQ(erp.Caption, QStringLiteral("Affärssystem"));
    EXPECT_EQ(erp.ErpInfo().Name, QStringLiteral("Affärssystem"));
    EXPECT_EQ(erp.ErpInfo().ShortName, QStringLiteral("Affärssystem"));
    EXPECT_EQ(erp.Objekt1.Name, QStringLiteral("Projekt"));
    EXPECT_EQ(erp.Objekt1.Typ, otProjekt);
    EXPECT_TRUE(erp.Objekt2.Name.isEmpty());
    EXPECT_EQ(erp.Objekt2.Typ, otUnknown);
    EXPECT_TRUE(erp.Active());
    EXPECT_FALSE(erp.UseYear);
    EXPECT_TRUE(erp.GetProperty(QStringLiteral("companypath")).isEmpty());
    erp.SetProperty(QStringLiteral("companypath"), QStringLiteral("/tmp"));
    erp.OpenAPI();
    erp.CloseAPI();

    // A transfer writes nothing and gives no document number; a read-back changes nothing.
    db::ClientDataSet head, rows;
    head.AddField(QStringLiteral("SYSTEMNR"), db::FieldType::Integer);
    head.CreateDataSet();
    rows.AddField(QStringLiteral("SYSNR"), db::FieldType::Integer);
    rows.CreateDataSet();
    EXPECT_TRUE(erp.SaveInvoice(head, rows, nullptr).isEmpty());
    erp.GetInvoice(head, rows);
    EXPECT_TRUE(head.IsEmpty());

    // The imports only clear the cache and make sure SEK exists.
    datatest::execSql(install.company(), QStringLiteral("DELETE FROM valuta"));
    // Calls six imports through member pointers. ImportValuta is left out because it is the one
    // expected to write: the currency table was emptied above and must still be empty after these
    // six.
    for (auto import : {&TErpSys::ImportYear, &TErpSys::ImportKonto, &TErpSys::ImportProjekt, &TErpSys::ImportResEnhet,
                        &TErpSys::ImportLev, &TErpSys::ImportBetVillkor})
        (erp.*import)();
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM valuta")).toInt(), 0);
    erp.ImportValuta();
    data->Commit();
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM valuta WHERE kod = 'SEK' AND enhet = 1 AND buy = 1 AND sell = 1")).toInt(), 1);
    erp.ImportValuta();
    data->Commit();
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT COUNT(*) FROM valuta")).toInt(), 1) << "already there: nothing changes";

    // The next company's connector replaces it; a type without connector leaves none.
    norvika::data::RegisterErpConnectorKind(erptMamut, {});
    // The kind was just registered without a create function. Asking for it must still remove the
    // old connector and set the type back to erptUnkown, not leave erptMamut standing with no
    // connector behind it.
    data->ErpSystemCreate(erptMamut);
    EXPECT_EQ(data->ErpSystem, nullptr);
    EXPECT_EQ(data->ErpType, erptUnkown);
}

// A connector whose set-up throws is kept together with its type, and the error does not leave
// ErpSystemCreate. The rest follows ownership with QPointer, which turns null by itself when the
// object it watches is destroyed.
TEST_F(ErpConnector, ASetUpThatFailsKeepsTheConnectorAndEveryConnectorIsFreedOnce)
{
    int configured = 0;
    norvika::data::RegisterErpConnectorKind(
        erptMamut, {[](TvbnData& d) -> TErpSys* { return new TErpTom(d); },
                    [&](TErpSys&, TvbnData&, norvika::data::TvbDefault& settings) {
                        ++configured;
                        EXPECT_EQ(settings.GetDefault(QString(), QStringLiteral("mamut"), QStringLiteral("companyno"), QStringLiteral("1")),
                                  QStringLiteral("1"));
                        throw shared::EmyException(QStringLiteral("Mamut saknas"));
                    }});
    data->ErpSystemCreate(erptMamut);
    EXPECT_EQ(configured, 1);
    ASSERT_NE(data->ErpSystem, nullptr);
    EXPECT_EQ(data->ErpType, erptMamut);
    // The set-up function holds a reference to the local counter, so it must not stay registered
    // after this test, when that counter is gone.
    norvika::data::RegisterErpConnectorKind(erptMamut, {});

    QPointer<TErpSys> first = data->ErpSystem;
    auto* second = new TErpTom(*data);
    data->SetErpSystem(second, erptUnkown);
    EXPECT_TRUE(first.isNull()) << "the previous connector is freed";
    EXPECT_EQ(data->ErpSystem, second);
    // Handing over the connector already held must not free it, or the data module would be left
    // with a pointer to a destroyed object.
    data->SetErpSystem(second, erptUnkown); // the same again: kept
    QPointer<TErpSys> kept = second;
    EXPECT_FALSE(kept.isNull());
    data.reset();
    EXPECT_TRUE(kept.isNull()) << "the data module frees what it holds";
}

// SetObjektAktiv sets the flag to N for objects of the given type and leaves the commit to the
// caller. After a rollback P1 is J again; after a commit it is N. R1 is of type 2 and keeps its J.
TEST_F(ErpConnector, ObjectsMarkedInactiveInTheOpenTransaction)
{
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, aktiv) VALUES (1, 'P1', '.', 'J')"));
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO objekt (typ, nummer, yearid, aktiv) VALUES (2, 'R1', '.', 'J')"));
    data->ErpSystemCreate(erptUnkown);
    data->ErpSystem->SetObjektAktiv(otProjekt);
    data->Rollback();
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT aktiv FROM objekt WHERE nummer = 'P1'")).toString(), QStringLiteral("J"));
    data->ErpSystem->SetObjektAktiv(otProjekt);
    data->Commit();
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT aktiv FROM objekt WHERE nummer = 'P1'")).toString(), QStringLiteral("N"));
    EXPECT_EQ(queryValue(install.company(), QStringLiteral("SELECT aktiv FROM objekt WHERE nummer = 'R1'")).toString(), QStringLiteral("J"));
}

// The supplier name and invoice number contain an ampersand, angle brackets and a Swedish letter,
// so they survive the round trip only if escaping and encoding both work. Invoice 55 points at a
// supplier that is not in the register.
TEST_F(ErpConnector, LinkFileWrittenAndReadBack)
{
    datatest::execSql(install.company(), QStringLiteral("INSERT INTO leverantorer (levnr, namn) VALUES ('L1', 'Åkerlund & Söner')"));
    datatest::execSql(install.company(),
                      QStringLiteral("INSERT INTO levfakturor (systemnr, id, levfaktnr, status) VALUES (1234, 'L1', 'F<1>', 'psReady')"));
    datatest::execSql(install.company(),
                      QStringLiteral("INSERT INTO levfakturor (systemnr, id, levfaktnr, status) VALUES (55, 'OKAND', 'F2', 'psReady')"));
    data->SaveUserDefault(QString(), QStringLiteral("config"), QStringLiteral("companyguid"), install.result.companyGuid);
    data->Commit();
    data->ErpSystemCreate(erptUnkown);
    TErpSys& erp = *data->ErpSystem;

    QTemporaryDir dir;
    // The folder is given without a closing slash, and the connector adds one to DocumentPath
    // itself. An empty file name is replaced by one built from the invoice number: 1234 gives
    // Vebro_1234.vbsv.
    erp.DocumentPath = dir.path();
    const QString path = erp.CreateVbsvFile(QString(), 1234);
    EXPECT_EQ(path, dir.path() + QStringLiteral("/Vebro_1234.vbsv"));
    EXPECT_EQ(erp.DocumentPath, dir.path() + QLatin1Char('/'));
    // The shared temporary data set must be closed again, since it belongs to the data module and
    // not to this call.
    EXPECT_FALSE(data->cdsTemp.Active());

    shared::TvbXMLDocument doc;
    doc.LoadFromFile(path);
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("document"));
    EXPECT_EQ(root.firstChildElement(QStringLiteral("companyguid")).text(), install.result.companyGuid);
    const QDomElement invoice = root.firstChildElement(QStringLiteral("invoice"));
    EXPECT_EQ(invoice.firstChildElement(QStringLiteral("systemno")).text(), QStringLiteral("1234"));
    const QDomElement supplier = invoice.firstChildElement(QStringLiteral("supplier"));
    EXPECT_EQ(supplier.firstChildElement(QStringLiteral("no")).text(), QStringLiteral("L1"));
    EXPECT_EQ(supplier.firstChildElement(QStringLiteral("docno")).text(), QStringLiteral("F<1>"));
    EXPECT_EQ(supplier.firstChildElement(QStringLiteral("name")).text(), QStringLiteral("Åkerlund & Söner"));
    EXPECT_TRUE(testsupportReadHead(path).contains("ISO-8859-1"));

    // A supplier missing from the register: the link file still comes, with empty supplier texts.
    const QString other = erp.CreateVbsvFile(QStringLiteral(" egen.vbsv "), 55);
    // The blanks around the given name are trimmed. The supplier number comes out empty although
    // the invoice holds OKAND, so it is taken from the register and not from the invoice.
    EXPECT_EQ(other, dir.path() + QStringLiteral("/egen.vbsv"));
    shared::TvbXMLDocument otherDoc;
    otherDoc.LoadFromFile(other);
    EXPECT_TRUE(otherDoc.documentElement().firstChildElement(QStringLiteral("invoice")).firstChildElement(QStringLiteral("supplier"))
                    .firstChildElement(QStringLiteral("no")).text().isEmpty());

    // A blank folder means the program's folder.
    erp.DocumentPath.clear();
    const QString inProgramFolder = erp.CreateVbsvFile(QString(), 1234);
    EXPECT_EQ(inProgramFolder, QCoreApplication::applicationDirPath() + QStringLiteral("/Vebro_1234.vbsv"));
    // Takes the file out of the program's folder, which, unlike the temporary one, is not removed
    // after the test.
    EXPECT_TRUE(QFile::remove(inProgramFolder));

    // Switched off in the installation: nothing is written.
    writeIni(QStringLiteral("system/vbsvfile"), 0);
    // Makes a new connector now that the switch is off. The reference erp is no longer valid from
    // here, so the calls below use data->ErpSystem.
    data->ErpSystemCreate(erptUnkown);
    data->ErpSystem->DocumentPath = dir.path();
    // The file from the first call is still there and has to go, or the check below could not tell
    // whether this call wrote it.
    QFile::remove(path);
    EXPECT_TRUE(data->ErpSystem->CreateVbsvFile(QString(), 1234).isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    writeIni(QStringLiteral("system/vbsvfile"), QVariant());
}

} // namespace
