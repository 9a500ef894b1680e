// Pictures of the register windows for the documentation, taken when NORVIKA_SCREENSHOT_DIR names a
// folder (run under Xvfb); otherwise skipped: the supplier list, the supplier card with an
// invoice's page, the mass-update dialog, an object register with its approvers and the account
// register with favourites, each at 1280x800 and 1920x1080.

#include "TestCompany.h"

#include "LeverantorerF.h"
#include "MassuppdatF.h"
#include "Objekt1F.h"
#include "ObjektKontoF.h"
#include "ScreenShots.h"
#include "UrvalLevF.h"

#include "grid/DataGrid.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace companytest;
using namespace norvika::registers;

namespace {

// Photographs the real forms over seeded rows. Rows go in with exec and are committed before the
// form that shows them is built on the fixture's data module; the form is then brought to the
// wanted state through its widgets and methods, and shots::shoot takes it under a name. The
// assertions between the steps end a test before a picture of the wrong state is taken.
class RegisterShots : public CompanyTest {
protected:
    static void SetUpTestSuite()
    {
        // Without a folder for the pictures no company is made.
        if (qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR").isEmpty())
            GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
        CompanyTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        // GTEST_SKIP returns from the function it stands in, so the check comes before the base
        // SetUp, which would otherwise run without the company the suite did not make.
        if (qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR").isEmpty())
            GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
        CompanyTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    }

    // An invoice of L100 with one scanned page.
    void addInvoiceWithPage(int nr, double belopp)
    {
        QImage page(1240, 1754, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels; without the fill the page would be noise around
        // the text.
        page.fill(Qt::white);
        {
            // The inner block destroys the painter, and so ends the painting, before the page is
            // encoded.
            QPainter p(&page);
            QFont f = p.font();
            f.setPixelSize(48);
            p.setFont(f);
            p.drawText(QRect(100, 100, 1000, 80), QStringLiteral("Kontorsvaror AB"));
            f.setPixelSize(32);
            p.setFont(f);
            p.drawText(QRect(100, 220, 1000, 60), QStringLiteral("Faktura %1").arg(nr));
            p.drawText(QRect(100, 300, 1000, 60), QStringLiteral("Att betala: %1 kr").arg(belopp, 0, 'f', 2));
            p.drawRect(100, 400, 1040, 600);
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "JPEG");
        // The minus binds before the %, and C++ keeps the sign: -301 % 20 is -1, so invoice 301 is
        // dated yesterday and 302 two days ago. Both fall due in 30 days.
        exec(QStringLiteral("INSERT INTO levfakturor (systemnr, id, datum, duedatum, belopp, vbelopp, valuta, status, levfaktnr, authorised)"
                            " VALUES (?, 'L100', ?, ?, ?, ?, 'SEK', 'psReceived', ?, 0)"),
             {nr, QDateTime(QDate::currentDate().addDays(-nr % 20), QTime(0, 0)), QDateTime(QDate::currentDate().addDays(30), QTime(0, 0)),
              belopp, belopp, QStringLiteral("F-%1").arg(nr)});
        exec(QStringLiteral("INSERT INTO bilder (systemnr, sida, id, levnr, status, jpeg) VALUES (?, 1, ?, 'L100', 'psReceived', ?)"),
             {nr * 10, QString::number(nr), jpeg});
        data->Commit();
    }
};

TEST_F(RegisterShots, SupplierListCardAndMassUpdate)
{
    addInvoiceWithPage(301, 1250.00);
    addInvoiceWithPage(302, 18990.50);
    exec(QStringLiteral("UPDATE leverantorer SET adress1 = 'Industrigatan 4', postnr = '123 45', ort = 'Malmö', land = 'Sverige',"
                        " bankgiro = '5050-1055' WHERE levnr = 'L100'"));
    data->Commit();
    TLeverantorerForm form(*data);
    form.frmUrvalLev->cbAnvanda->setChecked(false);
    form.show();
    form.Uppdatera();
    shots::shoot(form, QStringLiteral("leverantorer-lista"));
    form.HittaLeverantor(QStringLiteral("L100"));
    ASSERT_TRUE(form.KortVisas());
    QTest::qWait(100);
    shots::shoot(form, QStringLiteral("leverantorer-kort"));

    // Has the form as parent but lives on the stack: declared after it, the dialog is destroyed
    // first and the parent does not delete it.
    TMassuppdatForm dialog(*data, &form);
    dialog.show();
    dialog.LasUpp.at(3)->setChecked(true);
    dialog.eKonto->setText(QStringLiteral("2440"));
    // The size handed in is ignored: the dialog is taken at its size hint, widened to at least
    // 460x300, so a hint of 400x350 gives 460x350.
    shots::shoot(dialog, QStringLiteral("leverantorer-massuppdatering"), [&](QSize) { return dialog.sizeHint().expandedTo(QSize(460, 300)); });
    dialog.reject();
}

TEST_F(RegisterShots, ObjectAndAccountRegisters)
{
    TObjekt1Form objekt(*data);
    objekt.show();
    objekt.Uppdatera();
    objekt.cbEndast->setChecked(false);
    ASSERT_TRUE(objekt.Logic().cdsObjektLista.Locate(QStringLiteral("NUMMER"), QStringLiteral("P100")));
    objekt.VisaFakturor(QStringLiteral("P100"), true);
    shots::shoot(objekt, QStringLiteral("objekt-register"));

    exec(QStringLiteral("INSERT INTO favoriter (typ, id, userid) VALUES (19, '6110', '')"));
    data->Commit();
    TObjektKontoForm konto(*data);
    konto.show();
    konto.Uppdatera();
    // Ticked, the list leaves out accounts that are neither used nor favourites; unticked, the
    // favourite 6110 is seen among the others.
    konto.cbEndast->setChecked(false);
    shots::shoot(konto, QStringLiteral("konto-favoriter"));
}

} // namespace
