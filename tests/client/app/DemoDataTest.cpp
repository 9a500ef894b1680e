// The default installation's demo company: its master data hangs together (every supplier's
// terms and accounts exist, in every booking year around today) and the sample invoices are PDF
// files whose payment QR codes the program reads back into the head of a demo supplier.

#include "DemoData.h"
#include "FirstRun.h"

#include "DataCache.h"
#include "QRImport.h"
#include "TestEnvironment.h"
#include "vbnDataM.h"

#include "appserver/Installation.h"
#include "firebird/FbDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kAdmin = QStringLiteral("ADM");
const QString kAdminPassword = QStringLiteral("Adm-Hemlis2");

class DemoCompany : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir(testenv::dataDir() + QStringLiteral("/demo-XXXXXX"));
        QString printed;
        QTextStream out(&printed);
        const app::FirstRunAnswers answers{QStringLiteral("Sys-Hemlis1"), kAdmin, QStringLiteral("Anna"), kAdminPassword};
        ASSERT_TRUE(app::runFirstRun(folder(), [&] { return answers; }, out));
        s_printed = new QString(printed);
    }
    static void TearDownTestSuite()
    {
        delete s_printed;
        s_printed = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    static QString folder() { return s_dir->filePath(QStringLiteral("data")); }
    static fb::Target company() { return {QString(), QString(), QDir(folder()).filePath(QStringLiteral("Norvika1.fdb"))}; }

    // The values of the first column of a query on the company database.
    static QVariantList column(const QString& sql, const QVariantList& values = {})
    {
        const QString name = QStringLiteral("demo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVariantList result;
        {
            QSqlDatabase db = fb::openConnection(company(), {}, name);
            QSqlQuery q(db);
            q.prepare(sql);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values[i]);
            EXPECT_TRUE(q.exec()) << sql.toStdString();
            while (q.next())
                result << q.value(0);
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }
    static int count(const QString& sql, const QVariantList& values = {})
    {
        const QVariantList v = column(sql, values);
        return v.isEmpty() ? -1 : v.first().toInt();
    }

    // A data module logged in to the demo company as its administrator.
    static std::unique_ptr<norvika::data::TvbnData> login()
    {
        auto data = std::make_unique<norvika::data::TvbnData>();
        data->sqlcDataSnap.setLocalDataFolder(folder());
        data->UserInformation.UserId = kAdmin;
        data->UserInformation.Password = kAdminPassword;
        EXPECT_TRUE(data->LoginNAS(QString()));
        return data;
    }

    static QTemporaryDir* s_dir;
    static QString* s_printed;
};

QTemporaryDir* DemoCompany::s_dir = nullptr;
QString* DemoCompany::s_printed = nullptr;

TEST_F(DemoCompany, TheFirstRunFillsTheCompanyWithMasterDataThatHangsTogether)
{
    const auto& suppliers = app::DemoSuppliers();
    EXPECT_GE(suppliers.size(), 10u);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE raderad = 'N'")), int(suppliers.size()));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer WHERE valuta = 'EUR'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM valuta WHERE kod = 'EUR' AND ratesell > 0")), 1);
    EXPECT_EQ(column(QStringLiteral("SELECT TRIM(data) FROM defaults WHERE grupp = 'config' AND id = 'valuta'")).value(0).toString(),
              QStringLiteral("J"))
        << "the EUR supplier's invoices need the currency handling";
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM objekt WHERE typ = 1 AND aktiv = 'J'")), 0) << "projects";
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM objekt WHERE typ = 2 AND aktiv = 'J'")), 0) << "cost centres";

    // Every booking year from last year to next holds the payable, the input VAT and costs of
    // the classes 4 to 7.
    const int year = QDate::currentDate().year();
    for (int y = year - 1; y <= year + 1; ++y) {
        const QVariantList dates = column(QStringLiteral("SELECT starttid FROM bokyear WHERE id = ?"), {QString::number(y)});
        ASSERT_EQ(dates.size(), 1) << y;
        EXPECT_EQ(dates.first().toDate(), QDate(y, 1, 1));
        for (const char* konto : {"2440", "2641"})
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM konto WHERE yearid = ? AND nummer = ?"),
                            {QString::number(y), QString::fromLatin1(konto)}),
                      1)
                << y << " " << konto;
        for (const char* klass : {"4", "5", "6", "7"})
            EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM konto WHERE yearid = ? AND nummer STARTING WITH ?"),
                            {QString::number(y), QString::fromLatin1(klass)}),
                      0)
                << y << " class " << klass;
    }

    for (const app::DemoSupplier& s : suppliers) {
        SCOPED_TRACE(s.namn.toStdString());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer l JOIN betvillkor b ON b.betvillk = l.betvillk"
                                       " WHERE l.levnr = ? AND b.dagar = ?"),
                        {s.levnr, s.dagar}),
                  1)
            << "payment terms";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM leverantorer l JOIN konto k ON k.nummer = l.kontokost"
                                       " WHERE l.levnr = ? AND k.yearid = ?"),
                        {s.levnr, QString::number(year)}),
                  1)
            << "cost account";
        EXPECT_EQ(column(QStringLiteral("SELECT TRIM(konto) FROM leverantorer WHERE levnr = ?"), {s.levnr}).value(0).toString(),
                  QStringLiteral("2440"));
        if (s.land.isEmpty()) {
            EXPECT_FALSE(s.orgnr.isEmpty());
            EXPECT_NE(s.bankgiro.isEmpty(), s.plusgiro.isEmpty()) << "a bankgiro or a plusgiro";
        } else {
            EXPECT_EQ(s.valuta, QStringLiteral("EUR"));
        }
    }
    EXPECT_TRUE(s_printed->contains(app::SampleInvoiceFolder(folder()))) << s_printed->toStdString();
}

TEST_F(DemoCompany, TheSampleInvoicesAreInTheDataFolderAndTheirQrCodesFillTheHeadOfADemoSupplier)
{
    const QStringList files = QDir(app::SampleInvoiceFolder(folder())).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    const std::vector<app::SampleInvoice> invoices = app::SampleInvoices(QDate::currentDate());
    ASSERT_EQ(files.size(), qsizetype(invoices.size()));

    auto data = login();
    ASSERT_TRUE(data->sqlcDataSnap.Connected());
    // The session's picture cache, through which pages are read.
    norvika::data::TCache cache(*data);
    data->SetCache(&cache);
    struct Unset {
        norvika::data::TvbnData& data;
        ~Unset() { data.SetCache(nullptr); }
    } unset{*data};
    int withCode = 0;
    for (const app::SampleInvoice& invoice : invoices) {
        SCOPED_TRACE(invoice.fileName.toStdString());
        ASSERT_TRUE(files.contains(invoice.fileName));
        // Imported as "Nya" does, then read as the card reads a page when it registers it.
        norvika::data::TPictureInfo info;
        info.Guid = QUuid::createUuid();
        info.isPdf = true;
        data->AddPictureFile(QDir(app::SampleInvoiceFolder(folder())).filePath(invoice.fileName), info);
        data->Commit();
        const int nr = count(QStringLiteral("SELECT MAX(systemnr) FROM bilder"));
        EXPECT_EQ(count(QStringLiteral("SELECT sidor FROM bilder WHERE systemnr = ?"), {nr}), invoice.sidor);
        const QString read = data->FindQRCode(nr, 1);
        EXPECT_EQ(read, app::SampleQrPayload(invoice));
        if (read.isEmpty())
            continue;
        ++withCode;

        norvika::capture::TQRImport qr(*data);
        ASSERT_EQ(qr.GetQRCode(read), 1) << "a demo supplier is found without asking";
        const db::ClientDataSet& head = qr.cdsLevFaktura;
        EXPECT_EQ(head.FieldByName(QStringLiteral("ID")).AsString(), invoice.levnr);
        EXPECT_EQ(head.FieldByName(QStringLiteral("LEVFAKTNR")).AsString(), invoice.fakturanr);
        EXPECT_EQ(head.FieldByName(QStringLiteral("DATUM")).AsDate(), invoice.datum);
        EXPECT_EQ(head.FieldByName(QStringLiteral("DUEDATUM")).AsDate(), invoice.forfallo);
        EXPECT_DOUBLE_EQ(head.FieldByName(QStringLiteral("BELOPP")).AsFloat(), std::abs(invoice.belopp()));
        EXPECT_DOUBLE_EQ(head.FieldByName(QStringLiteral("MOMS")).AsFloat(), std::abs(invoice.moms));
        EXPECT_EQ(head.FieldByName(QStringLiteral("KREDIT")).AsString(), invoice.kredit ? QStringLiteral("J") : QStringLiteral("N"));
        EXPECT_EQ(head.FieldByName(QStringLiteral("VALUTA")).AsString(), QStringLiteral("SEK"));
    }
    EXPECT_GE(withCode, 3) << "several samples carry a payment code";
    EXPECT_LT(withCode, int(invoices.size())) << "and some are registered by hand";
}

} // namespace
