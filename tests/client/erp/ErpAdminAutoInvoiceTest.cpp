// Visma Administration's automatic invoices into the company database, from the library stand-in
// and PDF files in the company folder.

#include "../data/DataModuleFixture.h"
#include "AdkPeerSupport.h"

#include "ErpAutoInvoice.h"
#include "ErpAutoInvoiceTarget.h"
#include "visma/ErpAdmin.h"

#include "LookupCache.h"
#include "vbFunc.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>

using namespace datatest;
using namespace norvika::erp;
using namespace norvika::erp::visma;
using adkpeer::Company;
using norvika::data::TvbnData;

namespace {

// The imported-invoice model as the import of automatic invoices sees it: the invoice with its
// rows and approvals over the company database, the pictures, the supplier's approvers.
class Target : public TImportModelAccess, public TAutoInvoiceTarget {
public:
    // Sets up heads with its two nested details, and pictures as a dataset of its own. The
    // handlers capture this, so the object must stay where it was built while the datasets are in
    // use.
    explicit Target(TvbnData& data)
        : m_data(data)
    {
        heads.SetRemoteServer(&data.dspcNorvika);
        heads.SetProviderName(QStringLiteral("dsplEVFaktura"));
        // Set before Open(), because the provider selects its invoices by this parameter when the
        // dataset is opened.
        heads.Params().ParamByName(QStringLiteral("SystemNr")).SetAsInteger(-1);
        // Rows and approvals are not fetched by providers of their own: each is bound to a dataset
        // field of heads and holds the details of the invoice heads stands on. The fields must
        // exist before heads is opened.
        for (const auto& [detail, field] : {std::pair{&rows, "qLevTransar"}, std::pair{&approvals, "qAttest"}}) {
            heads.AddField(QString::fromLatin1(field), db::FieldType::DataSet);
            detail->SetDataSetField(&heads.FieldByName(QString::fromLatin1(field)));
        }
        heads.Open();
        // A new row gets a temporary key and the number of the current invoice, so heads must
        // stand on the right invoice before a row is appended.
        rows.OnNewRecord = [this](db::ClientDataSet& ds) {
            ds.FieldByName(QStringLiteral("SYSNR")).SetAsInteger(m_data.NextTempNr());
            ds.FieldByName(QStringLiteral("FAKTURASYSTEM")).SetAsInteger(heads.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger());
        };
        pictures.SetRemoteServer(&data.dspcNorvika);
        pictures.SetProviderName(QStringLiteral("dspAddPictures"));
        // Pictures have their own provider and are not nested in heads, so a new one gets just a
        // temporary key here; the tie to its invoice has to be set by the import.
        pictures.OnNewRecord = [this](db::ClientDataSet& ds) { ds.FieldByName(QStringLiteral("SYSTEMNR")).SetAsInteger(m_data.NextTempNr()); };
        pictures.Open();
    }

    QString FindLevNr(db::ClientDataSet&) override { return {}; }
    // Turns a list of users separated by semicolons into one approval each on the current invoice,
    // and reports whether it added at least one. "ANNA;" gives one row, since the empty part after
    // the semicolon is dropped, and an empty list gives none and returns false.
    bool SetAttest(int ATyp, const QString& AStr) override
    {
        bool added = false;
        for (const QString& user : AStr.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            approvals.Append();
            approvals.FieldByName(QStringLiteral("USERID")).SetAsString(user.trimmed());
            approvals.FieldByName(QStringLiteral("TYP")).SetAsInteger(ATyp);
            approvals.FieldByName(QStringLiteral("TIDPUNKT")).SetAsDateTime(QDateTime::currentDateTime());
            approvals.FieldByName(QStringLiteral("INVOICEID")).SetAsInteger(heads.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger());
            approvals.Post();
            added = true;
        }
        return added;
    }
    db::ClientDataSet& AutoInvoiceHeads() override { return heads; }
    void SetAutoInvoiceSupplier(const QString& LevNr) override
    {
        heads.FieldByName(QStringLiteral("ID")).SetAsString(LevNr);
        // Cleared before the lookup, so an unknown supplier ends up without approvers instead of
        // inheriting those of the invoice before it.
        attest1.clear();
        attest2.clear();
        // A successful FindLev leaves LevData on the supplier found, which is why the fields can
        // be read straight afterwards.
        if (m_data.Cache().FindLev(LevNr)) {
            attest1 = m_data.Cache().LevData().FieldByName(QStringLiteral("ATTEST1")).AsString();
            attest2 = m_data.Cache().LevData().FieldByName(QStringLiteral("ATTEST2")).AsString();
        }
    }
    db::ClientDataSet& AutoInvoiceRows() override { return rows; }
    db::ClientDataSet& AutoInvoiceApprovals() override { return approvals; }
    db::ClientDataSet& AutoInvoicePictures() override { return pictures; }
    // Level 1 gives the first list and any other level the second. The values are those of the
    // latest SetAutoInvoiceSupplier call, so that call has to come first.
    QString AutoInvoiceAttest(int Level) override { return Level == 1 ? attest1 : attest2; }

    db::ClientDataSet heads, rows, approvals, pictures;
    QString attest1, attest2;

private:
    TvbnData& m_data;
};

// A PDF of one page.
QByteArray pdfFile()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter first and then the writer, which completes the document
        // in the buffer. Returning the bytes while they were still alive would give an unfinished
        // PDF.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(200, 200, QStringLiteral("Faktura"));
    }
    return bytes;
}

// Joins a company database with a company folder in the accounting program and runs the import
// between them. document() fills the accounting side, setting() gives the start number, import()
// does one run, and value() reads the result from the company database.
class AutoInvoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterErpConnectors();
        data = dataModule(install);
        ASSERT_TRUE(data->LoginNAS(QString()));
        erp = std::make_unique<TErpAdmin>(*data);
        erp->SetProperty(QStringLiteral("companypath"), company.path);
        // The supplier number is in capitals here while document() writes ' lev1 ', so the import
        // has to trim and fold it to find the approvers. The semicolon after ANNA tests a list
        // with an empty last part.
        execSql(install.company(), QStringLiteral("INSERT INTO leverantorer (levnr, namn, attest1, attest2) VALUES ('LEV1', 'Ett AB', 'ANNA;', 'BO')"));
        // Ends the module's open transaction, so its later reads start afresh and can see the
        // supplier inserted from outside it.
        data->Commit();
    }

    QVariant value(const QString& sql) const { return queryValue(install.company(), sql); }
    void setting(const QString& id, const QString& v) const
    {
        data->SaveUserDefault(QString(), QStringLiteral("autoinvoice"), id, v);
        data->Commit();
    }
    // A document with its attachment (unless pdf is blank) and rows "konto:belopp:radtyp".
    void document(int loepnr, const QString& edi, const QString& pdfName, const QStringList& docRows = {QStringLiteral("4010:100:")},
                  const QString& extra = QString()) const
    {
        // The accounting side keeps its change time as seconds from the start of 2000, so one day
        // is 86 400. The current time makes every document count as changed today.
        const qint64 stamp = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).secsTo(QDateTime::currentDateTime());
        // The values are untidy on purpose: padded texts, lower-case codes and amounts with a
        // third decimal. The first import test expects them cleaned, for instance ' A-11 ' as
        // A-11, 'p1' as P1 and 125.004 as 125.00. Dates are whole numbers, 20250314 for 14 March
        // 2025.
        company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceHead (loepnr, levnr, fkt_nr, ocr, total, momsbel, fdatum, ffdatum, "
                                    "valutakod, vkurs, projekt, resenh, KOPPL_EDI, tidsstampel, fkt_typ, kred_num, makul) VALUES "
                                    "(%1, ' lev1 ', ' A-%1 ', ' 4711 ', 125.004, 25.004, 20250314, 20250413, 'sek', 1, 'p1', 'r1', '%2', %3, 'F', '', 0)")
                         .arg(loepnr)
                         .arg(edi)
                         .arg(stamp));
        // The extra text is a SET clause run after the insert, so a test can override any of the
        // standard values, such as 'makul = 1'.
        if (!extra.isEmpty())
            company.exec(QStringLiteral("UPDATE tSupplierInvoiceHead SET %1 WHERE loepnr = %2").arg(extra).arg(loepnr));
        int radnr = 0;
        for (const QString& r : docRows) {
            // "2640:25:M" gives account 2640, amount 25 and row type M. The last colon is needed
            // even for a blank type: "4010:100:" still splits into three parts, and the third is
            // read below.
            const QStringList p = r.split(QLatin1Char(':'));
            // The row finds its parent through the document number, so a test must not use the
            // same number for two documents.
            company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceRow (parent, radnr, konto, belopp_i, radtyp, txt, projekt, resenh) "
                                        "VALUES ((SELECT rid FROM tSupplierInvoiceHead WHERE loepnr = %1), %2, '%3', %4, '%5', 'Rad', 'p2', 'r2')")
                             .arg(loepnr)
                             .arg(++radnr)
                             .arg(p[0], p[1], p[2]));
        }
        if (!pdfName.isEmpty()) {
            QFile f(company.path + QStringLiteral("AUTOINVOICE_BILAGOR/") + pdfName);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(pdfFile());
        }
    }
    int import()
    {
        // Each run gets a new Target with freshly opened datasets, so what a later run skips must
        // come from the databases and not from records left in memory.
        Target target(*data);
        return erp->ImportAutoInvoice(target);
    }

    // The order matters at both ends: data is made from install, and erp refers to data. Members
    // are destroyed in reverse, so the connector goes before the module it uses.
    Installation install;
    Company company;
    std::unique_ptr<TvbnData> data;
    std::unique_ptr<TErpAdmin> erp;
};

} // namespace

TEST_F(AutoInvoice, WithoutAStartPointTheRunStopsBeforeTheProgramIsOpened)
{
    // With the accounting program's settings gone, opening its library could not succeed. Getting
    // the message about the start number therefore shows that this check comes first.
    Company::uninstall();
    expectFailure([&] { import(); }, QStringLiteral("Det måste under inställningar/tolkning anges \r\nfr o m vilket löpnummer i Visma Administration"));
    // A start number that is not a number must stop the run just like a missing one, and not be
    // read as 0, which would let in every document.
    setting(QStringLiteral("doknr"), QStringLiteral("inget tal"));
    expectFailure([&] { import(); }, QStringLiteral("fr o m vilket löpnummer"));
}

// Seven documents, 10 to 16, of which just 11 and 16 qualify. After the first run the stored
// values of 11 are checked in detail, and then the import is repeated to show that it fetches what
// is missing and makes no duplicates.
TEST_F(AutoInvoice, ImportsQualifyingDocumentsOnceFromTheStartNumber)
{
    document(10, QStringLiteral("före.xml"), QStringLiteral("före.pdf"));          // below the start number
    // The extension is in capitals, yet elva.pdf must be found. The three rows balance, 100 + 25 -
    // 125, but just the one with a blank type is to be imported.
    document(11, QStringLiteral("elva.XML"), QStringLiteral("elva.pdf"),
             {QStringLiteral("4010:100:"), QStringLiteral("2640:25:M"), QStringLiteral("2440:-125:S")});
    document(12, QStringLiteral("makulerad.xml"), QStringLiteral("makulerad.pdf"), {}, QStringLiteral("makul = 1"));
    document(13, QString(), QString());                                                // no attachment name
    document(14, QStringLiteral("saknas.xml"), QString());                             // its PDF is missing
    // A PDF that cannot be read: that invoice is left out whole, the run goes on.
    document(15, QStringLiteral("trasig.xml"), QString());
    {
        QFile broken(company.path + QStringLiteral("AUTOINVOICE_BILAGOR/trasig.pdf"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("inte en pdf");
    }
    document(16, QStringLiteral("sexton.xml"), QStringLiteral("sexton.pdf"));
    // The start number itself is included: 11 comes in and 10 does not.
    setting(QStringLiteral("doknr"), QStringLiteral("11"));

    EXPECT_EQ(import(), 2);
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(TRIM(doknr)) FROM (SELECT doknr FROM levfakturor ORDER BY doknr)")).toString(), QStringLiteral("11,16"));
    // One picture for each imported invoice, so the unreadable PDF of document 15 left no picture
    // behind either.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM bilder")).toInt(), 2);
    // Removing 16 leaves one invoice, so the single-value queries below can do without a
    // condition, and gives the next run something to fetch again.
    execSql(install.company(), QStringLiteral("DELETE FROM levfakturor WHERE doknr = '16'"));
    // The id column of bilder holds the invoice's system number as text, hence the cast. The
    // subquery may return one row at most, which holds because just document 11 is left.
    execSql(install.company(), QStringLiteral("DELETE FROM bilder WHERE id <> (SELECT CAST(systemnr AS VARCHAR(16)) FROM levfakturor)"));
    data->Commit();
    EXPECT_EQ(value(QStringLiteral("SELECT TRIM(id) || '|' || TRIM(doknr) || '|' || TRIM(levfaktnr) || '|' || TRIM(ocr) || '|' || status || '|' "
                                   "|| CAST(belopp AS NUMERIC(9,2)) || '|' || CAST(moms AS NUMERIC(9,2)) || '|' || TRIM(objekt1) || '|' || TRIM(objekt2) "
                                   "|| '|' || CAST(datum AS DATE) || '|' || CAST(duedatum AS DATE) || '|' || COALESCE(kredit, 'N') FROM levfakturor"))
                  .toString(),
              QStringLiteral("LEV1|11|A-11|4711|psImporterad|125.00|25.00|P1|R1|2025-03-14|2025-04-13|N"));
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(TRIM(konto) || ':' || CAST(belopp AS NUMERIC(9,2)) || ':' || TRIM(objekt1) || ':' || TRIM(objekt2), ';') "
                                   "FROM levtransar"))
                  .toString(),
              QStringLiteral("4010:100.00:P2:R2")) << "the VAT and supplier rows stay in Visma Administration";
    // Approvers from the first list get type 1001 and those from the second 1002; the empty part
    // in 'ANNA;' must not become a third approval.
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(TRIM(userid) || typ, ';') FROM (SELECT * FROM attest ORDER BY typ)")).toString(),
              QStringLiteral("ANNA1001;BO1002"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM bilder b JOIN levfakturor f ON TRIM(b.id) = CAST(f.systemnr AS VARCHAR(16)) "
                                   "WHERE b.pdf IS NOT NULL")).toInt(),
              1);
    // The run stores a date without a time, so a later run the same day looks at all of that day's
    // documents again and has to recognise those already imported.
    EXPECT_EQ(data->GetUserDefault(QString(), QStringLiteral("autoinvoice"), QStringLiteral("timestamp"), QString()),
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    // The same day again: only what is not there yet.
    EXPECT_EQ(import(), 1);
    // Document 16 came back in the run just before, so now nothing is missing and the count must
    // be 0.
    EXPECT_EQ(import(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM levfakturor")).toInt(), 2);
}

// The invoice has to be imported before its credit note, because the reference is stored as the
// invoice's system number, which does not exist until then.
TEST_F(AutoInvoice, ACreditNoteNamesTheInvoiceItCredits)
{
    document(21, QStringLiteral("faktura.xml"), QStringLiteral("faktura.pdf"));
    setting(QStringLiteral("doknr"), QStringLiteral("21"));
    ASSERT_EQ(import(), 1);
    const int invoice = value(QStringLiteral("SELECT systemnr FROM levfakturor WHERE doknr = '21'")).toInt();
    // The head amounts are already negative while the row is a positive 80, and the type is a
    // lower-case 'k'. The import has to handle both.
    document(22, QStringLiteral("kredit.xml"), QStringLiteral("kredit.pdf"), {QStringLiteral("4010:80:")},
             QStringLiteral("fkt_typ = 'k', kred_num = '21', total = -100, momsbel = -20"));
    ASSERT_EQ(import(), 1);
    // The accounting side names the credited document by its number, 21; in the company database
    // the reference must be the system number read above.
    EXPECT_EQ(value(QStringLiteral("SELECT kredit || '|' || kreditnummer || '|' || CAST(belopp AS NUMERIC(9,2)) FROM levfakturor WHERE doknr = '22'")).toString(),
              QStringLiteral("J|%1|-100.00").arg(invoice));
    // The row's 80 must be stored as -80, so that it has the same sign as the head's total of
    // -100.
    EXPECT_EQ(value(QStringLiteral("SELECT CAST(t.belopp AS NUMERIC(9,2)) FROM levtransar t JOIN levfakturor f ON f.systemnr = t.fakturasystem "
                                   "WHERE f.doknr = '22'")).toDouble(),
              -80.0);
    // The number is trimmed before the search, and a document that is not there gives 0 instead of
    // an exception.
    EXPECT_EQ(erp->GetSystemNrByDokNr(QStringLiteral(" 21 ")), invoice);
    EXPECT_EQ(erp->GetSystemNrByDokNr(QStringLiteral("99")), 0);
}
