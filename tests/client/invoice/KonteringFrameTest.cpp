// The coding frame in a bare window on a fresh company: an invoice typed as a user types it,
// approvers chosen in the picker, saved as the card saves, then approved in two levels by the
// users it names, with the limits and seals checked on the way.

#include "KonteringTestSupport.h"

#include "KonteringFrame.h"
#include "SelectUsersF.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace konteringtest;
using norvika::invoice::TFrameKontering;

namespace {

// Every Qt warning while it lives.
class QtWarnings {
public:
    QtWarnings() { s_messages.clear(); m_previous = qInstallMessageHandler(&QtWarnings::handler); }
    ~QtWarnings() { qInstallMessageHandler(m_previous); }
    static QStringList& messages() { return s_messages; }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_messages << message;
    }
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

class KonteringFrameWindow : public companytest::CompanyTest {
protected:
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }

    // Types into a line edit and leaves it with Return, as a user does.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Answers the picker when it opens: checks what it offers, adds the user and presses OK.
    static void answerPicker(const QString& user, QStringList* offered)
    {
        QTimer::singleShot(0, [user, offered] {
            auto* picker = qobject_cast<norvika::invoice::TSelectUsersForm*>(QApplication::activeModalWidget());
            ASSERT_NE(picker, nullptr) << "the picker is open";
            for (int row = 0; row < picker->cdsUsers.RecordCount(); ++row)
                *offered << picker->cdsUsers.viewValue(row, picker->cdsUsers.FieldByName(QStringLiteral("USERID"))).toString().trimmed();
            picker->Add({user});
            picker->Ok();
            picker->accept();
        });
    }

    static int sealOk(TKonteringLogic& k, int typ)
    {
        db::ClientDataSet& log = k.cdsSparaAttest;
        for (log.First(); !log.Eof(); log.Next())
            if (F(log, "TYP").AsInteger() == typ)
                return F(log, "IsOk").AsInteger();
        return -2;
    }
};

TEST_F(KonteringFrameWindow, AnInvoiceIsTypedApprovedInTwoLevelsAndSealed)
{
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    QtWarnings warnings;
    datatest::MessageBoxes boxes;
    int nr = 0;
    {
        QWidget window;
        window.resize(1100, 760);
        auto* frame = new TFrameKontering(*data, &window);
        frame->resize(window.size());
        frame->Initiera(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        TKonteringLogic& k = frame->Logic();
        k.Open(-1);
        k.cdsLevFaktura.Append();

        type(frame->eLevNr, QStringLiteral("L400"));
        EXPECT_EQ(frame->lLevNamn->text(), QStringLiteral("Pappersgrossisten AB"));
        type(frame->eFakturaNr, QStringLiteral("PG-2024-117"));
        type(frame->eBelopp, QStringLiteral("12 500,00"));
        EXPECT_EQ(frame->eMoms->text(), QLocale().toString(2500.0, 'f', 2)) << "VAT filled in at 25 %";

        // The rows: the template codes 60 %, the rest goes on 4010 with the keypad plus.
        frame->cxgKontering->view()->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(k.cdsLevTransar.RecordCount(), 1);
        EXPECT_DOUBLE_EQ(F(k.cdsLevTransar, "DEBET").AsFloat(), 6000.0);
        k.cdsLevTransar.Append();
        F(k.cdsLevTransar, "KONTO").SetAsString(QStringLiteral("4010"));
        QTest::keyClick(frame->cxgKontering->view(), Qt::Key_Plus, Qt::KeypadModifier);
        k.cdsLevTransar.Post();
        EXPECT_DOUBLE_EQ(F(k.cdsLevTransar, "DEBET").AsFloat(), 4000.0);
        EXPECT_DOUBLE_EQ(k.DiffBelopp, 0.0);
        EXPECT_FALSE(k.Footer().BeloppRed);

        // The approvers through the picker: level 2 offers only those whose limit covers it.
        QStringList offered1, offered2;
        answerPicker(QStringLiteral("ANNA"), &offered1);
        frame->AttestPickerPopup(norvika::invoice::atAttest1);
        answerPicker(QStringLiteral("BO"), &offered2);
        frame->AttestPickerPopup(norvika::invoice::atAttest2);
        EXPECT_TRUE(offered1.contains(QStringLiteral("CARL")));
        EXPECT_TRUE(offered2.contains(QStringLiteral("BO")));
        EXPECT_FALSE(offered2.contains(QStringLiteral("CARL"))) << "a limit of 5 000 does not cover 12 500";
        EXPECT_EQ(frame->eAttest1->text(), QStringLiteral("ANNA;"));
        EXPECT_EQ(frame->eAttest2->text(), QStringLiteral("BO;"));

        nr = saveAsCard(k);
        EXPECT_EQ(k.cdsLevFaktura.FieldByName(QStringLiteral("STATUS")).AsString(), QStringLiteral("psReceived"));
    }
    ASSERT_GT(nr, 0);

    // ANNA, signed in anew, approves level 1.
    {
        auto anna = login(QStringLiteral("ANNA"));
        TvbnData::SetProgramDataModule(anna->data.get());
        auto k = makeCore(*anna->data);
        k->Open(nr);
        EXPECT_EQ(F(k->cdsData, "ATTEST1").AsString(), QStringLiteral("ANNA;"));
        k->AddAttestLog(1);
        saveAsCard(*k);
        EXPECT_EQ(F(k->cdsLevFaktura, "STATUS").AsString(), QStringLiteral("psGodkand"));
        EXPECT_EQ(k->GodkannCaption(), QStringLiteral("A&ttestera"));
    }
    // CARL's limit does not reach the invoice; BO's does, and BO attests it.
    {
        auto carl = login(QStringLiteral("CARL"));
        TvbnData::SetProgramDataModule(carl->data.get());
        auto k = makeCore(*carl->data);
        k->Open(nr);
        double ratt = 0;
        EXPECT_FALSE(k->CheckAttestRatt(QStringLiteral("CARL"), ratt));
        EXPECT_DOUBLE_EQ(ratt, 5000.0);
    }
    {
        auto bo = login(QStringLiteral("BO"));
        TvbnData::SetProgramDataModule(bo->data.get());
        auto k = makeCore(*bo->data);
        k->Open(nr);
        double ratt = 0;
        ASSERT_TRUE(k->CheckAttestRatt(QStringLiteral("BO"), ratt));
        k->AddAttestLog(2);
        saveAsCard(*k);
        EXPECT_EQ(F(k->cdsLevFaktura, "STATUS").AsString(), QStringLiteral("psAttest"));
        EXPECT_DOUBLE_EQ(k->DiffBelopp, 0.0);
        EXPECT_EQ(sealOk(*k, 1), 1);
        EXPECT_EQ(sealOk(*k, 2), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM attest WHERE invoiceid = ? AND typ IN (1001, 1002)"), {nr}), 0);
    }
    TvbnData::SetProgramDataModule(data);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    EXPECT_TRUE(QtWarnings::messages().isEmpty()) << QtWarnings::messages().join(u'\n').toStdString();
}

} // namespace
