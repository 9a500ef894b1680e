// One import from both peers through the program's own windows (offscreen): the service's pairs
// and the FTP account's pair arrive, one invoice fails for want of a supplier, the user names it
// in "Misslyckade importer" and the new run imports it.

#include "ImportDbList.h"
#include "ImportModel.h"
#include "ImportTestSupport.h"
#include "LocalFtpServer.h"
#include "MissadImportF.h"
#include "ScopedIni.h"
#include "Twofish.h"

#include "vbThHttp.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace importtest;
using norvika::import::TImportModel;

namespace {

// Builds an invoice document with a single post, dated today. The supplier keys and the number are
// spliced in without escaping, so `keys` must be well-formed XML or empty; empty leaves the post
// with nothing to find a supplier by. The amounts agree with each other: 1000 on the row plus
// 250.00 in Moms gives 1250.00.
QByteArray faktura(const QString& keys, const QString& nr)
{
    return "<?xml version=\"1.0\"?><Faktura><Post>" + keys.toUtf8() + "<FakturaNr>" + nr.toUtf8()
        + "</FakturaNr><FakturaTyp>380</FakturaTyp><Datum>" + QDate::currentDate().toString(Qt::ISODate).toUtf8()
        + "</Datum><Belopp>1250.00</Belopp><Moms>250.00</Moms>"
          "<Rad><Konto>6110</Konto><Belopp>1000</Belopp></Rad></Post></Faktura>";
}

class ImportEndToEnd : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        NORVIKA_REQUIRE_PEER(service);
        NORVIKA_REQUIRE_PEER(ftp);
        ASSERT_TRUE(folder.isValid() && trans.isValid());
        // The model's TransPath points at this temporary copy, so the run works on its own
        // Faktura.xtr and not on the one in the source tree.
        QFile::copy(QStringLiteral(NORVIKA_SOURCE_DIR "/src/client/import/XMLTransformations/Faktura.xtr"),
                    QDir(trans.path()).filePath(QStringLiteral("Faktura.xtr")));
    }

    testenv::LocalHttpServer service;
    testenv::LocalFtpServer ftp;
    QTemporaryDir folder;
    QTemporaryDir trans;
};

TEST_F(ImportEndToEnd, ServiceAndFtpPairsAFailedOneNamedAndImportedByTheRerun)
{
    // The key must be the one serviceQuery() writes as nyckel, because the prepared replies are
    // matched on the whole query.
    testenv::ScopedIni ini(QStringLiteral("tolkhost=%1\ntolknyckel=%2\nhttptimeout=15000\n").arg(service.baseUrl(), kAccessKey).toUtf8());
    // The serial number lives in the system database, not in the company. It is replaced by
    // kSerial, which serviceQuery() sends as licensnr, and removed again at the end of the test.
    datatest::execSql(s_install->system(), QStringLiteral("DELETE FROM instans"));
    datatest::execSql(s_install->system(), QStringLiteral("INSERT INTO instans (serialno) VALUES (?)"), {kSerial});
    setting(QStringLiteral("ftphost"), QStringLiteral("127.0.0.1:%1").arg(ftp.port()));
    setting(QStringLiteral("ftpusername"), ftp.user());
    setting(QStringLiteral("ftppassword"), shared::EncodeString(ftp.password()));
    data->SaveUserDefaultText(data->UserInformation.UserId, QStringLiteral("config"), QStringLiteral("tolkpath"),
                              folder.path() + QLatin1Char('/'));

    // The service: three pairs, one with the account's prefix on its XML.
    service.addReply(QStringLiteral("/"), {.body = "OK"});
    // Only T1's XML carries the prefix, so the pair 1234_T1.XML and T1.PDF has to be matched
    // across it.
    service.addReply(QStringLiteral("/"), serviceQuery({}), {.body = "1234_T1.XML\r\nT1.PDF\r\nT2.PDF\r\nT2.XML\r\nT3.PDF\r\nT3.XML\r\n"});
    const auto file = [&](const QString& name, const QByteArray& body) {
        service.addReply(QStringLiteral("/"), serviceQuery({{QStringLiteral("download"), name}}), {.body = body});
    };
    // Each service invoice finds its supplier by a different key: T-1 by the bankgiro of L100, T-2
    // directly by number L200, and T-3 by the VAT number of L300. ImportTest::SetUp() gives the
    // suppliers these values.
    file(QStringLiteral("1234_T1.XML"), faktura(QStringLiteral("<Bankgiro>5050-1055</Bankgiro>"), QStringLiteral("T-1")));
    file(QStringLiteral("T1.PDF"), pdfBytes(QStringLiteral("T1")));
    file(QStringLiteral("T2.XML"), faktura(QStringLiteral("<LevNr>L200</LevNr>"), QStringLiteral("T-2")));
    file(QStringLiteral("T2.PDF"), pdfBytes(QStringLiteral("T2")));
    file(QStringLiteral("T3.XML"), faktura(QStringLiteral("<VatNr>DE811111111</VatNr>"), QStringLiteral("T-3")));
    file(QStringLiteral("T3.PDF"), pdfBytes(QStringLiteral("T3")));
    // The FTP account: a pair without any supplier key.
    ftp.putFile(QStringLiteral("ftp1.xml"), faktura(QString(), QStringLiteral("F-1")));
    ftp.putFile(QStringLiteral("ftp1.pdf"), pdfBytes(QStringLiteral("F1")));

    TImportModel model(*data);
    model.TransPath = trans.path() + QLatin1Char('/');
    // No such folder exists here, so there are no newer transformations to replace the copied one.
    model.RootPath = trans.path() + QStringLiteral("/none/");
    QStringList lists;
    norvika::import::TImportDbList list(*data);
    // Each call appends one entry to `lists`, so its length also tells how many runs refreshed the
    // list.
    model.Uppdatera = [&](bool) {
        // What "Importerade" shows after each run: number -> status text.
        list.ReadSettings();
        list.ReadDuplicates();
        db::ClientDataSet lista;
        lista.SetRemoteServer(&data->dspcNorvika);
        lista.SetProviderName(QStringLiteral("dspListaImport"));
        norvika::import::TImportDbList::AddFields(lista);
        // statustext does not come from the provider; CalcFields fills it for each row. The field
        // and the handler must both be in place before Open().
        lista.AddField(QStringLiteral("statustext"), db::FieldType::String, 40, db::FieldKind::Calculated);
        lista.OnCalcFields = [&](db::ClientDataSet& ds) { list.CalcFields(ds, QDate::currentDate()); };
        lista.Open();
        QStringList rows;
        for (lista.First(); !lista.Eof(); lista.Next())
            rows << lista.FieldByName(QStringLiteral("LEVFAKTNR")).AsString() + QLatin1Char('=')
                    + lista.FieldByName(QStringLiteral("statustext")).AsString();
        // Sorting makes the joined text independent of the order in which the provider returns the
        // rows.
        rows.sort();
        lists << rows.join(QLatin1Char(','));
    };
    int logs = 0;
    // Waiting for the thread makes the log synchronous, so its requests have arrived before the
    // checks count them. Deferred deletions are then delivered at once, and the thread must not be
    // touched after that.
    model.StartLog = [&](norvika::data::TvbHttpSendLog* thread) {
        ++logs;
        thread->start();
        thread->wait();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // "Misslyckade importer" comes up once: the user names the supplier and presses "&Ok".
    int shown = 0;
    // The click below blocks while the dialog is open, so the dialog is driven by a timer in its
    // event loop. The function re-arms itself every 10 ms until the form is the active modal
    // widget, and stops once it has handled it.
    std::function<void()> driveMissad = [&] {
        auto* form = qobject_cast<norvika::import::TMissadImportForm*>(QApplication::activeModalWidget());
        if (!form) {
            QTimer::singleShot(10, driveMissad);
            return;
        }
        ++shown;
        db::ClientDataSet& rows = form->Logic.cdsFelaktiga;
        EXPECT_EQ(rows.RecordCount(), 1);
        EXPECT_EQ(rows.FieldByName(QStringLiteral("levnamn")).AsString(), QStringLiteral("* SAKNAR LEV ID *"));
        rows.Edit();
        rows.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L300"));
        // The edit has to be posted before the click, or the new run would not have the supplier
        // to work with.
        rows.Post();
        // The service has nothing more to give when the new run asks.
        service.addReply(QStringLiteral("/"), serviceQuery({}), {.body = ""});
        // Pressed last, since the run continues from here and the empty listing must already be
        // prepared.
        form->bOk->click();
    };
    // Armed before the import starts, because bImporteraClick() returns only after both runs.
    QTimer::singleShot(10, driveMissad);
    Boxes boxes;
    model.bImporteraClick();

    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(boxes.any(QStringLiteral("Hämta tolkade fakturor från Internet?")));
    EXPECT_TRUE(boxes.any(QStringLiteral("Använd tillfälliga söknycklar vid nästa import?")));
    EXPECT_TRUE(boxes.any(QStringLiteral("Försök importera filerna igen?")));
    // A fatal check, since the two at() calls below need both entries.
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists.at(0), QStringLiteral("T-1=OK,T-2=Kontrollera,T-3=Kontrollera"));
    // F-1 appears only after the second run; the three service invoices are unchanged and not
    // imported again.
    EXPECT_EQ(lists.at(1), QStringLiteral("F-1=Kontrollera,T-1=OK,T-2=Kontrollera,T-3=Kontrollera"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor WHERE status = 'psImporterad'")), 4);
    EXPECT_EQ(value(QStringLiteral("SELECT id FROM levfakturor WHERE levfaktnr = 'F-1'")).toString(), QStringLiteral("L300"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM import")), 0);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(ftp.rootPath()).entryList(QDir::Files).isEmpty());

    // Collected over both runs: every name the service was asked to delete, with T1's prefix kept
    // as it was listed.
    QStringList deletes;
    int logRequests = 0;
    for (const auto& r : service.requests())
        for (const auto& [k, v] : r.queryItems) {
            if (k == QLatin1String("radera"))
                deletes << v;
            if (k == QLatin1String("log"))
                ++logRequests;
        }
    deletes.sort();
    EXPECT_EQ(deletes, (QStringList{QStringLiteral("1234_T1.XML"), QStringLiteral("T1.PDF"), QStringLiteral("T2.PDF"),
                                    QStringLiteral("T2.XML"), QStringLiteral("T3.PDF"), QStringLiteral("T3.XML")}));
    EXPECT_EQ(logs, 2);
    // Three from the first run and one from the second, sent by one log thread per run.
    EXPECT_EQ(logRequests, 4) << "one per stored invoice";
    datatest::execSql(s_install->system(), QStringLiteral("DELETE FROM instans"));
}

} // namespace
