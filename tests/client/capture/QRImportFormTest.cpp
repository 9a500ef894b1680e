// The payment dialog: the supplier chosen by the user, its name shown, OK only with a supplier,
// and an unknown supplier asked about on closing.

#include "QRImportF.h"

#include "ScreenShots.h"
#include "TestCompany.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using norvika::capture::TQRImportForm;

namespace {

// Plays the user in the payment dialog when the code itself gives no supplier. Each test reads a
// payload with GetQRCode, opens the dialog with Visa, works the widgets and presses OK, then
// checks the result, the invoice row in QR and the supplier register. The locale is Swedish during
// a test and C afterwards. TearDown clears the search keys that OK may store, since a later
// payload with the same number would otherwise find its supplier at once.
class QRImportFormTest : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    }
    void TearDown() override
    {
        exec(QStringLiteral("UPDATE leverantorer SET levnyckel = NULL"));
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }
    datatest::MessageBoxes boxes;
};

TEST_F(QRImportFormTest, TheUserChoosesTheSupplier)
{
    TQRImportForm form(*data);
    // 0: the payload is read, but no supplier has this number yet.
    ASSERT_EQ(form.GetQRCode(QStringLiteral(R"({"uqr":1,"tp":1,"cid":"SE 9988-7766","due":"-1250.50","iref":"K-9"})")), 0);
    form.Visa();
    EXPECT_FALSE(form.bOK->isEnabled());
    // The minus in "-1250.50" ticks the credit box, and the amount is kept positive, 1250.5 below.
    EXPECT_TRUE(form.cbKredit->isChecked());
    form.cbLevNr->setCurrentIndex(form.cbLevNr->findData(QStringLiteral("L200")));
    EXPECT_TRUE(form.bOK->isEnabled());
    EXPECT_EQ(form.lNamn->text(), QStringLiteral("Standardkonto AB"));
    shots::shoot(form, QStringLiteral("qr-betalningsuppgifter"), [&form](QSize) { return form.sizeHint().expandedTo(QSize(460, 0)); });
    form.bOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.QR.cdsLevFaktura.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("L200"));
    EXPECT_DOUBLE_EQ(form.QR.cdsLevFaktura.FieldByName(QStringLiteral("BELOPP")).AsFloat(), 1250.5);
    // The key is the number without its separators: "SE 9988-7766" becomes SE99887766.
    EXPECT_EQ(value(QStringLiteral("SELECT levnyckel FROM leverantorer WHERE levnr = 'L200'")).toString(), QStringLiteral("SE99887766"));
}

// The dialog's invoice number holds as much as the invoice does.
TEST_F(QRImportFormTest, ALongInvoiceNumberSurvivesTheDialog)
{
    TQRImportForm form(*data);
    ASSERT_EQ(form.GetQRCode(QStringLiteral(R"({"uqr":1,"tp":1,"iref":"2026-000123-4567-ABC","due":100})")), 0);
    form.Visa();
    // The number in the payload has 20 characters, so the field must not cut it.
    EXPECT_EQ(form.eFakturaNr->maxLength(), 25);
    form.cbLevNr->setCurrentIndex(form.cbLevNr->findData(QStringLiteral("L200")));
    form.bOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.QR.cdsLevFaktura.FieldByName(QStringLiteral("LEVFAKTNR")).AsString(), QStringLiteral("2026-000123-4567-ABC"));
}

TEST_F(QRImportFormTest, AnUnknownSupplierIsAskedAbout)
{
    TQRImportForm form(*data);
    ASSERT_EQ(form.GetQRCode(QStringLiteral(R"({"uqr":1,"tp":1,"due":100})")), 0);
    form.Visa();
    // Typed as text, since a number outside the list can't be picked.
    form.cbLevNr->setEditText(QStringLiteral("l999"));
    form.bOK->click();
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("Ogiltig leverantör angiven! - Stäng i alla fall"));
    // OK was pressed, but closing with an unknown supplier counts as a cancelled dialog.
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

} // namespace
