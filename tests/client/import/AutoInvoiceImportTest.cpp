// Visma Administration's automatic invoices brought in through the import model itself, from the
// accounting library's stand-in and PDF files in the company folder.

#include "ImportModel.h"
#include "ImportTestSupport.h"
#include "../erp/AdkPeerSupport.h"

#include "visma/ErpAdmin.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

using namespace importtest;
using norvika::import::TImportModel;

namespace {

// Seeds a company database with two supplier invoices and their PDF files, lets TErpAdmin hand
// them to a TImportModel, and reads the result back with SQL from the application's own tables.
// SetUp ties erp to the company folder, so document() can fill that same folder before
// ImportAutoInvoice is called. A second import over the same data then has to return 0, which
// shows that the first one left enough behind to recognise the documents.
class AutoInvoiceImport : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        exec(QStringLiteral("DELETE FROM defaults WHERE grupp = 'autoinvoice'"));
        erp = std::make_unique<norvika::erp::visma::TErpAdmin>(*data);
        // document() appends AUTOINVOICE_BILAGOR/ straight to company.path, so the path has to end
        // with a separator.
        erp->SetProperty(QStringLiteral("companypath"), company.path);
    }

    void document(int loepnr, const QString& levnr) const
    {
        const qint64 stamp = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).secsTo(QDateTime::currentDateTime());
        const int day = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd")).toInt();
        // QString::arg replaces every %1 at once, so loepnr 31 gives invoice number AI-31 and file
        // name ai31.xml as well. The total of 125 includes the 25 in momsbel.
        company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceHead (loepnr, levnr, fkt_nr, total, momsbel, fdatum, ffdatum, valutakod, "
                                    "vkurs, KOPPL_EDI, tidsstampel, fkt_typ, makul) VALUES (%1, '%2', 'AI-%1', 125, 25, %3, %3, 'SEK', 1, "
                                    "'ai%1.xml', %4, 'F', 0)")
                         .arg(loepnr)
                         .arg(levnr)
                         .arg(day)
                         .arg(stamp));
        // The rows find their head by loepnr, so the head must be inserted first and loepnr must
        // be unique. 100 on 6110 plus 25 on 2640 makes up the head's 125.
        company.exec(QStringLiteral("INSERT INTO tSupplierInvoiceRow (parent, radnr, konto, belopp_i, radtyp, txt) VALUES "
                                    "((SELECT rid FROM tSupplierInvoiceHead WHERE loepnr = %1), 1, '6110', 100, '', 'Papper'),"
                                    "((SELECT rid FROM tSupplierInvoiceHead WHERE loepnr = %1), 2, '2640', 25, 'M', '')")
                         .arg(loepnr));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            // The inner scope ends the painter and then the writer, which completes the PDF in the
            // buffer before bytes is written to disk.
            QPdfWriter writer(&buffer);
            QPainter painter(&writer);
            painter.drawText(200, 200, QStringLiteral("Faktura %1").arg(loepnr));
        }
        QFile pdf(company.path + QStringLiteral("AUTOINVOICE_BILAGOR/ai%1.pdf").arg(loepnr));
        // A failed ASSERT here leaves document() but not the calling test.
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write(bytes);
    }

    adkpeer::Company company;
    std::unique_ptr<norvika::erp::visma::TErpAdmin> erp;
};

} // namespace

TEST_F(AutoInvoiceImport, TheImportModelTakesTheDocumentsWithTheirSuppliersApprovers)
{
    document(31, QStringLiteral("l100"));
    document(32, QStringLiteral("L400"));
    data->SaveUserDefault(QString(), QStringLiteral("autoinvoice"), QStringLiteral("doknr"), QStringLiteral("31"));
    data->Commit();
    TImportModel model(*data);
    EXPECT_EQ(erp->ImportAutoInvoice(model), 2);
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(TRIM(doknr) || ':' || TRIM(id) || ':' || status, ';') FROM "
                                   "(SELECT * FROM levfakturor ORDER BY doknr)")).toString(),
              QStringLiteral("31:L100:psImporterad;32:L400:psImporterad"));
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(TRIM(a.userid) || a.typ, ';') FROM (SELECT a.* FROM attest a JOIN levfakturor f "
                                   "ON f.systemnr = a.invoiceid WHERE f.doknr = '31' ORDER BY a.typ) a")).toString(),
              QStringLiteral("ANNA1001;BO1002")) << "the supplier's approvers";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest a JOIN levfakturor f ON f.systemnr = a.invoiceid WHERE f.doknr = '32'")), 0);
    // Of the two seeded rows just the 100 on 6110 is expected here; the VAT row on 2640 is not
    // among the transactions.
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(TRIM(t.konto) || ':' || CAST(t.belopp AS NUMERIC(9, 2)), ';') FROM levtransar t "
                                   "JOIN levfakturor f ON f.systemnr = t.fakturasystem WHERE f.doknr = '31'")).toString(),
              QStringLiteral("6110:100.00"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder b JOIN levfakturor f ON TRIM(b.id) = CAST(f.systemnr AS VARCHAR(16)) "
                                   "WHERE b.pdf IS NOT NULL")),
              2);
    // Once more: each document is there already.
    TImportModel again(*data);
    EXPECT_EQ(erp->ImportAutoInvoice(again), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor")), 2);
}
