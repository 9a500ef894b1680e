// "Ej registrerade bilder" on the seeded company with real pictures: the count of batches shown
// and its setting, registering selected thumbnails (their order, the first QR code), the save that
// goes on with the next invoice, deleting, the scanning button and the thumbnail size.

#include "ScreenShots.h"
#include "TestCompany.h"

#include "AddBildF.h"
#include "NyaF.h"
#include "QRImport.h"
#include "ThumbnailStripView.h"
#include "ToolfsFrame.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using norvika::lists::TNyaForm;
namespace nd = norvika::data;

namespace {

// Each test runs as user EVA on the company database with no pictures in it. picture() adds
// unregistered pages, makeForm() opens the list on them, and shown() gives their numbers in list
// order, so that a position found there can be passed straight to SetSelected().
class NyaFormTest : public companytest::CompanyTest {
protected:
    // The base class goes first, because the statements here already use its exec() and data.
    void SetUp() override
    {
        CompanyTest::SetUp();
        // The default locale holds for the whole process, so TearDown() puts the C locale back.
        // Otherwise tests that run later would format numbers and dates the Swedish way.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        // Starting empty lets the tests count rows without a filter, and lets picture() find its
        // own row as the highest number.
        exec(QStringLiteral("DELETE FROM bilder"));
        // MATCHING makes this an update when EVA is left over from a run that broke off. The last
        // 'J' is the scanning right, which decides whether she gets the scanning button.
        exec(QStringLiteral("UPDATE OR INSERT INTO users (userid, namn, attestbelopp, kontering, aktiv, scanning) VALUES"
                            " ('EVA', 'Eva Skanner', 0, 'J', 'J', 'J') MATCHING (userid)"));
        // The same bank giro as "acc" in payload(); through it a QR code leads to supplier L100.
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = '5050-1055' WHERE levnr = 'L100'"));
        // Plain SQL goes past the cache, so what it may already hold is dropped before EVA becomes
        // the current user.
        data->Cache().ClearCache();
        actAs(*data, QStringLiteral("EVA"));
    }
    // The reverse of SetUp(): the company rows are put back while exec() still works, and the base
    // class ends last.
    void TearDown() override
    {
        exec(QStringLiteral("UPDATE leverantorer SET bankgiro = NULL WHERE levnr = 'L100'"));
        exec(QStringLiteral("DELETE FROM users WHERE userid = 'EVA'"));
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }

    // A QR payment code for invoice ref with the amount, payable to L100's bank giro.
    static QString payload(const QString& ref, double amount)
    {
        // Dates follow the day of the run: on 10 March the invoice date is 9 March and the due
        // date 8 April, thirty days apart.
        const QDate idag = QDate::currentDate();
        // One arg() call with all four texts fills the places in a single pass, so a % in ref
        // would not be taken for another place. QString::number ignores the Swedish locale: 300
        // becomes "300.00" with a point, as JSON needs.
        return QStringLiteral(R"({"uqr":1,"tp":1,"iref":"%1","idt":"%2","ddt":"%3","due":"%4","vat":"0.00","cur":"SEK","acc":"5050-1055"})")
            .arg(ref, idag.addDays(-1).toString(QStringLiteral("yyyyMMdd")), idag.addDays(29).toString(QStringLiteral("yyyyMMdd")),
                 QString::number(amount, 'f', 2));
    }

    // Stores one unregistered picture (a page with the QR code when one is given); its number.
    qint64 picture(const QString& qr = QString())
    {
        QImage page(1240, 1754, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            // The block ends this painter before the page is used again. Only one painter may be
            // active on an image, and the QR code below is drawn by another.
            QPainter p(&page);
            QFont font = p.font();
            font.setPixelSize(64);
            p.setFont(font);
            // m_files is raised further down, hence + 1: the first page says "Faktura 1" and is
            // stored as sida1.jpg.
            p.drawText(100, 200, QStringLiteral("Faktura %1").arg(m_files + 1));
            font.setPixelSize(32);
            p.setFont(font);
            // Eight rows from y = 400 to 820, with amounts from 125 to 1000, which leaves the area
            // from y = 1100 free for the QR code.
            for (int r = 0; r < 8; ++r)
                p.drawText(100, 400 + r * 60, QStringLiteral("Rad %1 ........................ %2,00 kr").arg(r + 1).arg((r + 1) * 125));
        }
        if (!qr.isEmpty()) {
            // Each call writes over the same file. That works because the image is read into the
            // page before the call returns.
            const QString code = dir.filePath(QStringLiteral("qr.png"));
            // Needs the qrencode program on the machine. execute() waits for it to end and gives a
            // negative value if it cannot start, so both a missing program and a failed run show
            // up here.
            EXPECT_EQ(QProcess::execute(QStringLiteral("qrencode"), {QStringLiteral("-s"), QStringLiteral("8"), QStringLiteral("-m"),
                                                                      QStringLiteral("4"), QStringLiteral("-o"), code, qr}),
                      0);
            // The temporary painter lives for this statement only, so the drawing is finished
            // before the page is saved.
            QPainter(&page).drawImage(100, 1100, QImage(code));
        }
        const QString file = dir.filePath(QStringLiteral("sida%1.jpg").arg(++m_files));
        EXPECT_TRUE(page.save(file, "JPG", 95));
        nd::TPictureInfo info;
        // A new Guid for each picture, so two pages never share one.
        info.Guid = QUuid::createUuid();
        data->AddPictureFile(file, info);
        data->Commit();
        // The number is read back from the table. This relies on numbers going up: the picture
        // just stored must have the highest.
        return value(QStringLiteral("SELECT MAX(systemnr) FROM bilder")).toLongLong();
    }

    // Opens the form as a user would see it, filled and with waiting events handled. The caller
    // owns it and can destroy it with reset() to try a fresh start.
    std::unique_ptr<TNyaForm> makeForm()
    {
        auto f = std::make_unique<TNyaForm>(*data);
        f->resize(1280, 800);
        f->show();
        f->Uppdatera(true);
        QApplication::processEvents();
        return f;
    }

    // Reads the row itself and not the setting through the data module, so a test sees what was
    // really stored for EVA.
    QString userAntal() const
    {
        return value(QStringLiteral("SELECT data FROM defaults WHERE grupp = 'config' AND id = 'bilder;antal' AND userid = 'EVA'"))
            .toString()
            .trimmed();
    }

    QList<qint64> shown(const TNyaForm& f) const
    {
        QList<qint64> ids;
        for (int i = 0; i < f.Bilder.Count(); ++i)
            ids << f.Bilder.At(i).ImageId;
        return ids;
    }

    // Removed with its files when the test ends. The test framework builds a new fixture for each
    // test, so the file numbers start again at 1 in an empty directory.
    QTemporaryDir dir;
    // Keeps the texts of the message boxes in boxes.texts, where tests look for them or clear them
    // before the next step.
    datatest::MessageBoxes boxes;
    int m_files = 0;
};

TEST_F(NyaFormTest, HowManyBatchesShowAndWhatIsStored)
{
    for (int i = 0; i < 5; ++i)
        picture();
    // First start: the company's count becomes the user's own.
    data->SaveUserDefault(QString(), QStringLiteral("config"), QStringLiteral("bilder;antal"), QStringLiteral("3"));
    // The 3 was stored with an empty user id, so it belongs to the company. EVA has no row of her
    // own until the form starts and writes one.
    auto f = makeForm();
    EXPECT_EQ(userAntal(), QStringLiteral("3"));
    EXPECT_EQ(f->eAntal->value(), 3);
    EXPECT_EQ(f->Bilder.Count(), 3);
    // AntalBilder is the limit in force, while eAntal is the user's setting. The two part when all
    // are shown: AntalBilder is then -1.
    EXPECT_EQ(f->AntalBilder, 3);
    EXPECT_EQ(f->bAlla->text(), QStringLiteral("&Visa alla"));
    EXPECT_EQ(f->EnMView->SelectedIndexes(), QList<int>{0});

    // "Visa alla" and back.
    f->aAlla->trigger();
    EXPECT_EQ(f->Bilder.Count(), 5);
    EXPECT_EQ(f->AntalBilder, -1);
    EXPECT_EQ(f->bAlla->text(), QStringLiteral("&Visa valda"));
    f->aAlla->trigger();
    EXPECT_EQ(f->Bilder.Count(), 3);

    // The count left at 0: all show, "0" (all) is stored and read back as all at the next start.
    f->eAntal->setValue(0);
    // setValue() alone does not count as leaving the field, so the exit handler is called by hand.
    // It applies the count and stores it.
    f->eAntalExit();
    EXPECT_EQ(f->Bilder.Count(), 5);
    EXPECT_EQ(f->AntalBilder, -1);
    // With 0 as the setting, all are shown already and there is no smaller choice to switch back
    // to.
    EXPECT_FALSE(f->aAlla->isEnabled());
    EXPECT_EQ(userAntal(), QStringLiteral("0"));
    // The first form is destroyed before the next is made, so the values below can only come from
    // what was stored.
    f.reset();
    auto again = makeForm();
    EXPECT_EQ(again->eAntal->value(), 0);
    EXPECT_EQ(again->Bilder.Count(), 5);
    EXPECT_EQ(again->bAlla->text(), QStringLiteral("&Visa valda"));

    // A changed count is stored; the same count left again reads nothing anew.
    again->eAntal->setValue(2);
    again->eAntalExit();
    EXPECT_EQ(again->Bilder.Count(), 2);
    EXPECT_EQ(userAntal(), QStringLiteral("2"));

    // Thumbnail size step 3: 74 x 3 pixels high.
    again->tbMiniaturesSize->setValue(3);
    EXPECT_EQ(again->Bilder.ThumbnailHeight(), 222);
    EXPECT_EQ(again->EnMView->CellSize().height(), 222);
    // What is kept is the step, 3, and not the height of 222 pixels.
    EXPECT_EQ(nd::MiniatureSize(nullptr), 3);
}

TEST_F(NyaFormTest, RegisteringTakesThePagesInListOrderAndTheFirstQrCode)
{
    QList<qint64> ids;
    // Operands of << are evaluated from left to right since C++17, so the pictures are stored in
    // the order written: ids[2] is F-3, ids[4] is F-5 and the other four have no code.
    ids << picture() << picture() << picture(payload(QStringLiteral("F-3"), 300)) << picture()
        << picture(payload(QStringLiteral("F-5"), 500)) << picture();
    auto f = makeForm();
    ASSERT_EQ(f->Bilder.Count(), 6);
    f->EnMView->SetSelected({0, 2});
    shots::shoot(*f, QStringLiteral("ej-registrerade-bilder"));
    const QList<qint64> order = shown(*f);
    // Positions are looked up, so the test does not depend on which way the list is sorted.
    const int pos3 = order.indexOf(ids[2]);
    const int pos5 = order.indexOf(ids[4]);
    const int posPlain = order.indexOf(ids[0]);
    // Picked in another order than they stand; the QR code standing first in the list wins.
    const int first = std::min(pos3, pos5);
    const int second = std::max(pos3, pos5);
    // With the oldest first, F-3 stands at 2, F-5 at 4 and the plain page at 0. The selection is
    // then given as 4, 0, 2, the pages must come as 0, 2, 4, and F-3 must win.
    f->EnMView->SetSelected({second, posPlain, first});
    ASSERT_TRUE(f->bNyRegistrera->isEnabled());
    f->bNyRegistrera->click();

    EXPECT_FALSE(f->VisarBilder());
    QList<int> wanted{second, posPlain, first};
    std::sort(wanted.begin(), wanted.end());
    ASSERT_EQ(f->Sidor.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f->Sidor.At(i).ImageId, order[wanted[i]]) << i;
    // A reference, so the checks after the save read the next invoice through the same dataset.
    db::ClientDataSet& head = f->FrameKontering1->cdsLevFaktura;
    const QString ref = order[first] == ids[2] ? QStringLiteral("F-3") : QStringLiteral("F-5");
    EXPECT_EQ(head.FieldByName(QStringLiteral("LEVFAKTNR")).AsString(), ref);
    // The code holds no supplier number; L100 is found from its bank giro.
    EXPECT_EQ(head.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("L100"));
    EXPECT_LT(head.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), 0) << "a new invoice";

    // Saved while pictures remain: the next invoice starts from the picker at once.
    QList<qint64> offered;
    // Stands in for the picker dialog: it notes what is offered, selects the first picture and
    // returns true, as if the user had accepted.
    f->VisaValjare = [&](norvika::capture::TAddBildForm& picker) {
        for (int i = 0; i < picker.Strip.Count(); ++i)
            offered << picker.Strip.At(i).ImageId;
        // isVisible() would be false while the picker itself is not on screen; isVisibleTo() tells
        // whether the button would show with it.
        EXPECT_TRUE(picker.bVisaAlla->isVisibleTo(&picker));
        picker.EnAddMView->SetSelected({0});
        return true;
    };
    // Brings the enabled states up to date by hand. trigger() does nothing on a disabled action,
    // so a stale state would make the save a silent no-op.
    f->UpdateActions();
    ASSERT_TRUE(f->aSpara->isEnabled());
    f->aSpara->trigger();
    const int nr = value(QStringLiteral("SELECT MAX(systemnr) FROM levfakturor")).toInt();
    ASSERT_GT(nr, 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE id = ? AND status <> 'psNew'"), {QString::number(nr)}), 3);
    // Six pictures less the three just registered.
    EXPECT_EQ(offered.size(), 3);
    EXPECT_FALSE(f->VisarBilder());
    ASSERT_EQ(f->Sidor.Count(), 1);
    EXPECT_EQ(f->Sidor.At(0).ImageId, offered[0]);
    EXPECT_LT(head.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), 0);
    EXPECT_TRUE(head.State() == db::DataSetState::Insert || head.State() == db::DataSetState::Edit);
    // The next card is ready for work as it stands, not only after some later refresh.
    EXPECT_FALSE(f->Logic().Sparar);
    EXPECT_TRUE(f->aSpara->isEnabled());
    EXPECT_TRUE(f->aAvbryt->isEnabled());
    EXPECT_TRUE(f->bSpara->isEnabled());

    // The last pictures: saved, nothing left, back to the thumbnails.
    f->VisaValjare = [&](norvika::capture::TAddBildForm& picker) {
        picker.EnAddMView->SelectAll();
        return true;
    };
    // The pages left are ids[1], ids[3] and ids[5], and all three must end up on the card,
    // including the one already there. None has a QR code, so supplier and amount are filled in by
    // hand below.
    f->aNy->trigger();
    ASSERT_EQ(f->Sidor.Count(), 3);
    head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L100"));
    head.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(125);
    f->UpdateActions();
    f->aSpara->trigger();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE status = 'psNew'")), 0) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM levfakturor")), 2);
    EXPECT_TRUE(f->VisarBilder());
    EXPECT_EQ(f->Bilder.Count(), 0);
    EXPECT_EQ(f->Sidor.Count(), 0);
}

// A link's QR code on the first page of an invoice hid the payment code on its second page.
TEST_F(NyaFormTest, RegisteringTakesThePaymentCodeOfALaterPageOverALinkOnTheFirst)
{
    const qint64 link = picture(QStringLiteral("https://www.kontorsvaror.se/faktura?nr=F-8"));
    const qint64 betalning = picture(payload(QStringLiteral("F-8"), 800));
    auto f = makeForm();
    const QList<qint64> order = shown(*f);
    // indexOf() gives -1 for a number that is not in the list, and that must not reach
    // SetSelected().
    ASSERT_TRUE(order.contains(link) && order.contains(betalning));
    // The case proves something only if the link is met first, so another list order stops the
    // test here.
    ASSERT_LT(order.indexOf(link), order.indexOf(betalning)) << "the link's page stands first";
    f->EnMView->SetSelected({static_cast<int>(order.indexOf(link)), static_cast<int>(order.indexOf(betalning))});
    int asked = 0;
    // Counts the calls and answers as if the user had cancelled, so a dialog that did open could
    // not fill in the supplier.
    f->ShowQrDialog = [&asked](norvika::capture::TQRImport&) {
        ++asked;
        return false;
    };
    f->bNyRegistrera->click();
    EXPECT_EQ(asked, 0) << "the payment code names a known supplier: nothing to ask";
    ASSERT_EQ(f->Sidor.Count(), 2);
    db::ClientDataSet& head = f->FrameKontering1->cdsLevFaktura;
    EXPECT_EQ(head.FieldByName(QStringLiteral("LEVFAKTNR")).AsString(), QStringLiteral("F-8"));
    EXPECT_EQ(head.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("L100"));
}

TEST_F(NyaFormTest, DeletingTakesOnlyWhatIsStillUnregistered)
{
    for (int i = 0; i < 4; ++i)
        picture();
    // EVA's own limit of 2 is there to show that deleting does not bring it back while all are
    // shown.
    data->SaveUserDefault(QStringLiteral("EVA"), QStringLiteral("config"), QStringLiteral("bilder;antal"), QStringLiteral("2"));
    auto f = makeForm();
    f->aAlla->trigger();   // all shown
    ASSERT_EQ(f->Bilder.Count(), 4);
    // Both numbers are taken now, because the list is read again after the delete and its
    // positions change.
    const qint64 taken = f->Bilder.At(0).ImageId;
    const qint64 free = f->Bilder.At(1).ImageId;
    f->EnMView->SetSelected({0, 1});
    // Meanwhile another user registers one of them.
    exec(QStringLiteral("UPDATE bilder SET status = 'psReceived', id = '77' WHERE systemnr = ?"), {taken});
    // The form still lists both pictures as unregistered; the change made by the other user is
    // found during the delete.
    f->bNyRadera->click();
    EXPECT_TRUE(boxes.texts.contains(QStringLiteral("Radera markerade bilder?")));
    EXPECT_TRUE(boxes.texts.contains(QStringLiteral("En av bilderna har registrerats av en annan användare och raderades inte.")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE systemnr = ?"), {taken}), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE systemnr = ?"), {free}), 0);
    // The count cannot tell on its own: four less the one taken and the one deleted is two, the
    // same as EVA's limit.
    EXPECT_EQ(f->AntalBilder, -1) << "all are still shown";
    EXPECT_EQ(f->Bilder.Count(), 2);
    EXPECT_FALSE(shown(*f).contains(taken));

    // Nothing selected: nothing asked.
    f->EnMView->SetSelected({});
    EXPECT_FALSE(f->bNyRadera->isEnabled());
    EXPECT_FALSE(f->bNyRegistrera->isEnabled());
    boxes.texts.clear();
    // Called directly, since a click on the disabled button would do nothing. The method must
    // itself stop on an empty selection, before it asks.
    f->Radera();
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(NyaFormTest, TheScanningButtonAndFullScreen)
{
    // The main window finds the list for its panel.
    EXPECT_TRUE(static_cast<bool>(norvika::main::ListFormFactory(QStringLiteral("pNya"))));
    picture();
    auto f = makeForm();
    EXPECT_TRUE(f->bNyaBilder->isVisibleTo(f.get()));
    // Neither scanning hook is set yet, so the click ends in a message.
    f->bNyaBilder->click();
    EXPECT_TRUE(boxes.texts.contains(QStringLiteral("Skanningen ingår inte i den här versionen av programmet.")));
    int imports = 0;
    int scans = 0;
    // From here a plain click goes to SkannaBilder and a click with Shift to SkannaFonster.
    f->SkannaBilder = [&imports] { ++imports; };
    f->SkannaFonster = [&scans] { ++scans; };
    f->bNyaBilder->click();
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(scans, 0);
    // click() cannot carry a modifier key, so the handler is called with one.
    f->bNyaBilderClick(Qt::ShiftModifier);
    EXPECT_EQ(scans, 1);
    // With OldImport set, a plain click goes to SkannaFonster as well: scans rises to 2 and
    // imports stays at 1.
    f->OldImport = true;
    f->bNyaBilderClick(Qt::NoModifier);
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(imports, 1);

    // The selected picture in the picture window.
    qint32 visad = 0;
    f->VisaFonster = [&visad](QDialog& window) {
        visad = window.findChild<norvika::pages::TFrameTools*>()->SystemNrBild;
    };
    f->ShowFullScreen();
    EXPECT_EQ(visad, f->Bilder.At(0).ImageId);
    EXPECT_EQ(f->KeyForm().kind, norvika::main::MainKeyForm::Kind::UnregisteredPages);
    EXPECT_TRUE(f->KeyForm().thumbnailSelected());

    // A user without the scanning right does not get the button.
    actAs(*data, QStringLiteral("CARL"));
    // The open form takes up the change of user when it is refreshed, so this must come before the
    // button is looked at.
    f->Uppdatera(true);
    EXPECT_FALSE(f->bNyaBilder->isVisibleTo(f.get()));
}

} // namespace
