// One invoice through the main window, on a fresh embedded company, logging in as each user in
// turn: registered from two unregistered pictures, approved from "Attestera", refused over a
// limit from "Alla fakturor", attested, transferred from "Attesterat" and shown "Överförd", with
// the tree's counts following each step and no Qt warning on the way.

#include "Listor.h"

#include "TestCompany.h"

#include "ErpConnector.h"
#include "KonteringFrame.h"
#include "LoginF.h"
#include "MainF.h"
#include "ScreenShots.h"
#include "TestErpSys.h"
#include "ViewF.h"

#include "grid/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

using norvika::main::TMainForm;
namespace nd = norvika::data;
namespace nl = norvika::lists;

namespace {

QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The offscreen platform's own remark on window sizes is no warning about the program.
    if (type >= QtWarningMsg && !text.contains(QLatin1String("propagateSizeHints")))
        g_warnings << text;
}

QImage pageWithQr(const QString& payload)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(4);
    const ZXing::BitMatrix m = writer.encode(payload.toStdString(), 0, 0);
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
            if (m.get(x, y))
                p.fillRect(100 + x * 8, 1200 + y * 8, 8, 8, Qt::black);
    p.drawText(100, 100, QStringLiteral("Kontorsvaror AB — Faktura F-200"));
    return page;
}

// A registration card as the card's save makes it, shown in the main window's session.
class Registrering : public norvika::invoice::TViewForm {
public:
    using TViewForm::TViewForm;
    void BytVisning() override
    {
        TViewForm::BytVisning();
        pKort->setVisible(!pKort->isVisible());
    }
};

class MainFlowTest : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        QApplication::setQuitOnLastWindowClosed(false);
        exec(QStringLiteral("DELETE FROM bilder"));
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = '5050-1055' WHERE levnr = 'L100'"));
        exec(QStringLiteral("UPDATE users SET overforing = 'J' WHERE userid = 'BO'"));
        if (!value(QStringLiteral("SELECT COUNT(*) FROM users WHERE userid = 'EVA'")).toInt()) {
            s_install->addUser(QStringLiteral("EVA"), companytest::password(QStringLiteral("EVA")), true, {s_install->result.companyGuid});
            exec(QStringLiteral("INSERT INTO users (userid, namn, attestbelopp, kontering, aktiv, scanning) VALUES"
                                " ('EVA', 'Eva Skanner', 0, 'J', 'J', 'J')"));
        }
        datatest::execSql(s_install->system(), QStringLiteral("UPDATE companies SET erpsystem = 1"));
        norvika::erp::RegisterErpConnectors();
        nd::RegisterErpConnectorKind(nd::erptAdmin, {[](nd::TvbnData& d) -> norvika::erp::TErpSys* {
                                                         auto* erp = new testerp::TTestErpSys(d, nd::erptAdmin);
                                                         erp->SetActive(true);
                                                         return erp;
                                                     },
                                                     nullptr});
        nl::RegisterLists();
        // The window's own session, as the program makes it.
        session.reset();
        windowData = std::make_unique<nd::TvbnData>();
        windowData->sqlcDataSnap.setLocalDataFolder(s_install->folder());
        nd::TvbnData::SetProgramDataModule(windowData.get());
        windowCache = std::make_unique<nd::TCache>(*windowData);
        windowData->SetCache(windowCache.get());
        m_old = qInstallMessageHandler(collectWarnings);
        g_warnings.clear();
    }
    void TearDown() override
    {
        window.reset();
        nd::TvbnData::SetProgramDataModule(nullptr);
        windowData->SetCache(nullptr);
        windowCache.reset();
        windowData.reset();
        qInstallMessageHandler(m_old);
        norvika::erp::RegisterErpConnectors();
        datatest::execSql(s_install->system(), QStringLiteral("UPDATE companies SET erpsystem = 0"));
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = NULL WHERE levnr = 'L100'"));
        exec(QStringLiteral("UPDATE users SET overforing = 'N' WHERE userid = 'BO'"));
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }

    void loggaIn(const QString& user)
    {
        if (!window) {
            window = std::make_unique<TMainForm>();
            window->Arguments.clear();
            window->resize(1280, 800);
            window->show();
        } else {
            window->LoggaUt();
        }
        window->frmLogin->eHost->setEditText(QString());
        window->frmLogin->eUser->setText(user);
        window->frmLogin->ePassword->setText(companytest::password(user));
        ASSERT_TRUE(window->frmLogin->bOkClick()) << boxes.texts.join(u'|').toStdString();
        ASSERT_EQ(windowData->UserInformation.UserId.toUpper(), user);
        QApplication::processEvents();
    }

    template <typename Form>
    Form& panel(const QString& name)
    {
        window->ChangePanel(name);
        auto* form = dynamic_cast<Form*>(window->FormOf(window->Panel(name)));
        EXPECT_TRUE(form) << name.toStdString();
        QApplication::processEvents();
        return *form;
    }

    static QList<int> shown(nl::TMottagnaForm& f)
    {
        QList<int> nr;
        const grid::GridModel& m = f.cxgLista->model();
        const db::Field& fld = f.cdsLista().FieldByName(QStringLiteral("SYSTEMNR"));
        for (int i = 0; i < m.recordCount(); ++i)
            nr << f.cdsLista().viewValue(m.sourceRowAt(i), fld).toInt();
        return nr;
    }

    // Opens the card of the invoice from the list.
    static void oppna(nl::TMottagnaForm& f, int nr)
    {
        ASSERT_TRUE(f.cdsLista().Locate(QStringLiteral("SYSTEMNR"), nr));
        f.cxgLista->focusRecord(f.cdsLista().RecNo() - 1);
        emit f.cxgLista->recordActivated(f.cdsLista().RecNo() - 1);
        ASSERT_TRUE(f.KortVisas());
        ASSERT_EQ(F(f.FrameKontering1->cdsLevFaktura, "SYSTEMNR").AsInteger(), nr);
    }

    static db::Field& F(const db::ClientDataSet& ds, const char* name) { return ds.FieldByName(QString::fromLatin1(name)); }

    QString stored(int nr, const char* column)
    {
        return value(QStringLiteral("SELECT %1 FROM levfakturor WHERE systemnr = ?").arg(QString::fromLatin1(column)), {nr}).toString().trimmed();
    }

    std::unique_ptr<nd::TvbnData> windowData;
    std::unique_ptr<nd::TCache> windowCache;
    std::unique_ptr<TMainForm> window;
    QtMessageHandler m_old = nullptr;
    datatest::MessageBoxes boxes;
    QTemporaryDir dir;
};

TEST_F(MainFlowTest, AnInvoiceFromItsPagesToTheAccountingSystemThroughTheLists)
{
    // Two unregistered pictures, the first with a QR payment code.
    const QDate idag = QDate::currentDate();
    const QString payload = QStringLiteral(R"({"uqr":1,"tp":1,"iref":"F-200","idt":"%1","ddt":"%2","due":"12500.00","vat":"2500.00","cur":"SEK","acc":"5050-1055"})")
                                .arg(idag.addDays(-1).toString(QStringLiteral("yyyyMMdd")), idag.addDays(29).toString(QStringLiteral("yyyyMMdd")));
    const QString p1 = dir.filePath(QStringLiteral("sida1.jpg"));
    const QString p2 = dir.filePath(QStringLiteral("sida2.jpg"));
    ASSERT_TRUE(pageWithQr(payload).save(p1, "JPG", 95));
    QImage plain(1240, 1754, QImage::Format_RGB32);
    plain.fill(Qt::white);
    ASSERT_TRUE(plain.save(p2, "JPG"));

    // EVA (scanning) registers both pictures as one invoice.
    loggaIn(QStringLiteral("EVA"));
    for (const QString& file : {p1, p2}) {
        nd::TPictureInfo info;
        info.Guid = QUuid::createUuid();
        windowData->AddPictureFile(file, info);
    }
    windowData->Commit();
    window->UppdateraAntal();
    EXPECT_EQ(window->AntalFakturor.Nya, 2u);
    int nr = 0;
    {
        Registrering card(*windowData);
        card.resize(1280, 800);
        card.FrameKontering1->Logic().Open(-1);
        card.Uppdatera();
        card.BytVisning();
        card.show();
        card.ValjSidor = [&](QList<nd::TStripThumbnail>& valda) {
            nd::TThumbnailStrip strip;
            windowData->GetPictures(strip, nd::psNew);
            for (int i = 0; i < strip.Count(); ++i)
                valda << strip.At(i);
            return !valda.isEmpty();
        };
        card.aBildAdd->trigger();
        ASSERT_EQ(card.Sidor.Count(), 2);
        db::ClientDataSet& head = card.FrameKontering1->cdsLevFaktura;
        EXPECT_EQ(F(head, "ID").AsString(), QStringLiteral("L100"));
        EXPECT_DOUBLE_EQ(F(head, "BELOPP").AsFloat(), 12500.0);
        EXPECT_EQ(F(card.FrameKontering1->cdsData, "ATTEST1").AsString().remove(QLatin1Char(';')), QStringLiteral("ANNA"));
        EXPECT_EQ(F(card.FrameKontering1->cdsData, "ATTEST2").AsString().remove(QLatin1Char(';')), QStringLiteral("BO"));
        db::ClientDataSet& rows = card.FrameKontering1->cdsLevTransar;
        for (const auto& [konto, belopp] : {std::pair{"4010", 6000.0}, std::pair{"5410", 4000.0}}) {
            rows.Append();
            rows.FieldByName(QStringLiteral("KONTO")).SetAsString(QString::fromLatin1(konto));
            rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(belopp);
            rows.Post();
        }
        card.UpdateActions();
        ASSERT_TRUE(card.aSpara->isEnabled());
        card.aSpara->trigger();
        nr = F(head, "SYSTEMNR").AsInteger();
    }
    ASSERT_GT(nr, 0);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReceived"));
    window->UppdateraAntal();
    EXPECT_EQ(window->AntalFakturor.Nya, 0u);

    // ANNA finds it in "Attestera" and approves it: it leaves her list and shows in "Skickat".
    loggaIn(QStringLiteral("ANNA"));
    EXPECT_EQ(window->AntalFakturor.Attestera, 1u);
    auto& attestera = panel<nl::TAttesteraForm>(QStringLiteral("pAttest"));
    EXPECT_EQ(shown(attestera), QList<int>{nr});
    shots::shoot(*window, QStringLiteral("lista-attestera"));
    oppna(attestera, nr);
    shots::shoot(*window, QStringLiteral("kort-fran-lista"));
    ASSERT_TRUE(attestera.aAttest1->isEnabled());
    attestera.aAttest1->trigger();
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psGodkand"));
    EXPECT_TRUE(shown(attestera).isEmpty());
    EXPECT_FALSE(attestera.KortVisas()) << "an emptied list shows the list again";
    EXPECT_EQ(window->AntalFakturor.Attestera, 0u);
    auto& skickat = panel<nl::TSkickatForm>(QStringLiteral("pSkickat"));
    EXPECT_EQ(shown(skickat), QList<int>{nr});

    // CARL (limit 5 000) is refused from "Alla fakturor".
    loggaIn(QStringLiteral("CARL"));
    auto& alla = panel<nl::TAllaForm>(QStringLiteral("pAlla"));
    ASSERT_TRUE(shown(alla).contains(nr));
    alla.HittaFaktura(nr);
    ASSERT_TRUE(alla.KortVisas());
    boxes.texts.clear();
    alla.aAttest1Execute();
    EXPECT_TRUE(boxes.texts.value(0).startsWith(QStringLiteral(" CARL har bara rätt att attestera belopp uppt till ")))
        << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND userid = 'CARL'"), {nr}), 0);
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psGodkand"));

    // BO finds it in his "Attestera" and attests it; it moves to "Attesterat".
    loggaIn(QStringLiteral("BO"));
    EXPECT_EQ(window->AntalFakturor.Attestera, 1u);
    EXPECT_EQ(window->AntalFakturor.Ready, 0u);
    auto& boAttest = panel<nl::TAttesteraForm>(QStringLiteral("pAttest"));
    EXPECT_EQ(shown(boAttest), QList<int>{nr});
    oppna(boAttest, nr);
    ASSERT_TRUE(boAttest.aAttest1->isEnabled());
    boAttest.aAttest1->trigger();
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psReady"));
    EXPECT_EQ(window->AntalFakturor.Attestera, 0u);
    EXPECT_EQ(window->AntalFakturor.Ready, 1u);

    // "Överför" in "Attesterat" moves it through the test connector.
    auto& klara = panel<nl::TKlaraForm>(QStringLiteral("pReady"));
    EXPECT_EQ(shown(klara), QList<int>{nr});
    ASSERT_FALSE(klara.gbListErp->isHidden());
    ASSERT_TRUE(klara.aErpAll->isEnabled());
    boxes.texts.clear();
    klara.aErpAll->trigger();
    EXPECT_TRUE(boxes.texts.value(0).startsWith(QStringLiteral("Överför alla klara fakturor till "))) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(stored(nr, "status"), QStringLiteral("psUpdated"));
    EXPECT_FALSE(stored(nr, "doknr").isEmpty());
    EXPECT_TRUE(shown(klara).isEmpty());
    EXPECT_EQ(window->AntalFakturor.Ready, 0u);

    // "Alla fakturor" shows it "Överförd".
    auto& boAlla = panel<nl::TAllaForm>(QStringLiteral("pAlla"));
    ASSERT_TRUE(boAlla.cdsLista().Locate(QStringLiteral("SYSTEMNR"), nr));
    EXPECT_EQ(F(boAlla.cdsLista(), "statustext").AsString(), QStringLiteral("Överförd"));
    boAlla.VisaFilter(true);
    shots::shoot(*window, QStringLiteral("lista-alla-fakturor"));

    window->close();
    QApplication::processEvents();
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
}

} // namespace
