// The invoice card as a descendant uses it, on the seeded company: the width of the coding side,
// its side, what the connector type and the rights show, the actions' rules and the page strip.

#include "KonteringTestSupport.h"
#include "ToolfsFrame.h"
#include "DataCache.h"
#include "ViewF.h"

#include "core/Settings.h"
#include "vbDefault.h"
#include "vbDevExpress.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"
#include "grid/GridModel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using norvika::invoice::TViewForm;
namespace nd = norvika::data;

namespace {

// The card as the lists derive from it: the list side is empty, the switch shows the card.
class TestKort : public TViewForm {
public:
    using TViewForm::TViewForm;
    void BytVisning() override
    {
        TViewForm::BytVisning();
        // isVisible() also depends on the parents. Before show() it is false, so the single call
        // in makeCard asks for pKort to be shown.
        pKort->setVisible(!pKort->isVisible());
    }
};

// The coding width is held in a static member and in the registry, and the locale is global to the
// process. All of them outlive a card, so the fixture resets them to keep one test's settings out
// of the next.
class ViewFormTest : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        // Gives the card Swedish number and date formats whatever machine runs the test; TearDown
        // puts back the C locale.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        TViewForm::s_konteringWidth = 0;
        platform::registry()->remove(QStringLiteral("forms/viewform"));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        CompanyTest::TearDown();
    }
    // Opens a card with no stored invoice. Settings are read while the card is built and
    // refreshed, so a test must store registry values, defaults and rights before calling this.
    // The events are processed at the end so that sizes and visibility are final when the test
    // reads them.
    std::unique_ptr<TestKort> makeCard()
    {
        auto card = std::make_unique<TestKort>(*data);
        card->resize(1280, 800);
        card->FrameKontering1->Logic().Open(-1);
        card->Uppdatera();
        card->BytVisning();
        card->show();
        QApplication::processEvents();
        return card;
    }
    // Collects the texts of the message boxes. Each test gets a new fixture object, so the list
    // starts empty.
    datatest::MessageBoxes boxes;
};

TEST_F(ViewFormTest, TheCodingSideWidthAndSide)
{
    // 80 is far below what the coding side accepts, so the card is expected to use 650 instead of
    // the stored width.
    platform::registry()->setValue(QStringLiteral("forms/viewform/pKontering/width"), 80);
    exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'visa;kontering', 'ANNA', 'right')"
                        " MATCHING (grupp, id, userid)"));
    // An empty time makes the session read its defaults again; without it the card could still use
    // the values loaded before the row was written.
    data->UserInformation.Refresh.Default = QDateTime();
    auto card = makeCard();
    EXPECT_EQ(TViewForm::s_konteringWidth, 650);
    EXPECT_TRUE(card->KonteringRight());
    // Index 1 is the second place in the splitter, which puts the coding side to the right of the
    // picture.
    EXPECT_EQ(card->SplitterBild->indexOf(card->pKontering), 1);
    // 650 wide, or as narrow as its buttons allow.
    EXPECT_GE(card->pKontering->width(), 650);
    // If the buttons need more than 650, their minimum takes over as the upper bound: a minimum of
    // 700 allows up to 704, the last 4 being tolerance.
    EXPECT_LE(card->pKontering->width(), qMax(650, card->pKontering->minimumSizeHint().width()) + 4);
}

TEST_F(ViewFormTest, ConnectorTypeAndRightsDecideWhatIsShown)
{
    const nd::TErpType old = data->ErpType;
    {
        data->ErpType = nd::erptCompact;
        auto card = makeCard();
        // isVisibleTo asks whether the button would show inside the card, whatever the state of
        // the window itself.
        EXPECT_FALSE(card->bPeriodisering->isVisibleTo(card.get()));
        EXPECT_FALSE(card->FrameKontering1->cxgKontering->columnByField(QStringLiteral("FROMDOCNO"))->visible());
    }
    data->ErpType = nd::erptAdmin;
    data->UserInformation.Authorised.Kontering = false;
    auto card = makeCard();
    EXPECT_TRUE(card->bPeriodisering->isVisibleTo(card.get()));
    EXPECT_FALSE(card->FrameKontering1->cxgKontering->editable());
    // Without a head in edit, actions can be disabled for that reason alone. The appended head
    // leaves the missing Kontering right as what is tested.
    card->FrameKontering1->cdsLevFaktura.Append();
    card->UpdateActions();
    EXPECT_FALSE(card->aMall->isEnabled());
    EXPECT_FALSE(card->aPeriodisering->isEnabled());
    data->ErpType = old;
}

TEST_F(ViewFormTest, TheRefreshFollowsTheObjectSettingAndTheConnectorsDimensionNames)
{
    auto card = makeCard();
    auto* frame = card->FrameKontering1;
    // Default "N": the popup fields.
    EXPECT_FALSE(frame->ObjektCombos());
    EXPECT_TRUE(frame->eObjekt1->isVisibleTo(card.get()));
    EXPECT_FALSE(frame->cbObjekt1->isVisibleTo(card.get()));
    ASSERT_NE(data->ErpSystem, nullptr);
    const QString old1 = data->ErpSystem->Objekt1.Name;
    const QString old2 = data->ErpSystem->Objekt2.Name;
    struct Case {
        const char* value;
        bool combos;
    };
    // One card goes through J, N, J and blank, so the switch is tested in both directions and not
    // only on a fresh card. A blank value must act like N.
    for (const Case& c : {Case{"J", true}, Case{"N", false}, Case{"J", true}, Case{"", false}}) {
        SCOPED_TRACE(c.value);
        exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'objekt;combobox', 'ANNA', '%1')"
                            " MATCHING (grupp, id, userid)")
                 .arg(QString::fromLatin1(c.value)));
        data->UserInformation.Refresh.Default = QDateTime();
        // The connector names its dimensions anew between two refreshes.
        data->ErpSystem->Objekt1.Name = QStringLiteral("Kst ") + QString::fromLatin1(c.value);
        data->ErpSystem->Objekt2.Name = QStringLiteral("Projekt ") + QString::fromLatin1(c.value);
        card->Uppdatera();
        EXPECT_EQ(frame->ObjektCombos(), c.combos);
        EXPECT_EQ(frame->cbObjekt1->isVisibleTo(card.get()), c.combos);
        EXPECT_EQ(frame->cbObjekt2->isVisibleTo(card.get()), c.combos);
        EXPECT_EQ(frame->eObjekt1->isVisibleTo(card.get()), !c.combos);
        EXPECT_EQ(frame->eObjekt2->isVisibleTo(card.get()), !c.combos);
        EXPECT_EQ(frame->lObjekt1->text(), data->ErpSystem->Objekt1.Name);
        EXPECT_EQ(frame->lObjekt2->text(), data->ErpSystem->Objekt2.Name);
        EXPECT_EQ(frame->cxgKontering->columnByField(QStringLiteral("OBJEKT1"))->caption(), data->ErpSystem->Objekt1.Name);
        EXPECT_EQ(frame->cxgKontering->columnByField(QStringLiteral("OBJEKT2"))->caption(), data->ErpSystem->Objekt2.Name);
    }
    // The names were changed in the connector object itself, which the card does not own, so they
    // are put back by hand.
    data->ErpSystem->Objekt1.Name = old1;
    data->ErpSystem->Objekt2.Name = old2;
}

TEST_F(ViewFormTest, TheRefreshRollsBackWorkLeftPendingInTheSession)
{
    auto card = makeCard();
    const auto stored = [&](const char* id) {
        return value(QStringLiteral("SELECT COUNT(*) FROM defaults WHERE grupp = 'config' AND id = '%1'").arg(QString::fromLatin1(id))).toInt();
    };
    // Written to the server, not committed.
    const auto leave = [&](const char* id) {
        // PostValue changes the client dataset and ApplyUpdates sends it to the server, with 0
        // errors tolerated. The ASSERT leaves only this lambda when it fails, not the test.
        nd::defaults::PostValue(data->cdsDefaults, QStringLiteral("ANNA"), QStringLiteral("config"), QString::fromLatin1(id),
                                QStringLiteral("DATA"), QStringLiteral("1"));
        ASSERT_EQ(data->cdsDefaults.ApplyUpdates(0), 0);
    };
    // A write the session holds is stored by the next commit ...
    leave("test;sparad");
    data->Commit();
    EXPECT_EQ(stored("test;sparad"), 1);
    // ... unless a refresh came first: then it was a leftover, and it is gone.
    leave("test;kvar");
    // The refresh comes before the commit, so the commit has nothing left to store.
    card->Uppdatera();
    data->Commit();
    EXPECT_EQ(stored("test;kvar"), 0);
    // A refresh with nothing pending still sees what another session committed meanwhile.
    exec(QStringLiteral("UPDATE OR INSERT INTO defaults (grupp, id, userid, data) VALUES ('config', 'objekt;combobox', 'ANNA', 'J')"
                        " MATCHING (grupp, id, userid)"));
    data->UserInformation.Refresh.Default = QDateTime();
    card->Uppdatera();
    EXPECT_TRUE(card->FrameKontering1->ObjektCombos());
}

TEST_F(ViewFormTest, TheRefreshDropsCachedStoredPagesUnlessAskedToKeepThem)
{
    norvika::data::TCache cache(*data);
    data->SetCache(&cache);
    // Detaches the cache from data even when an ASSERT leaves the test early. Locals are destroyed
    // in reverse order: first the card, then this guard, then the cache, so data never points to a
    // destroyed cache.
    struct Unset {
        norvika::data::TvbnData& d;
        ~Unset() { d.SetCache(nullptr); }
    } unset{*data};
    auto card = makeCard();
    // Looking up a page that is not cached, with its bytes at hand, adds it. The numbers are one
    // negative, for an unsaved invoice, and two positive, for stored ones.
    const auto fill = [&] {
        for (int nr : {-3, 7, 8}) {
            QByteArray page(500, 'x');
            cache.FindPictureEX(nr, 1, page);
        }
    };
    // Filled only after makeCard, whose own refresh would otherwise have dropped the pages of 7
    // and 8.
    fill();
    ASSERT_EQ(cache.cdsPicture.RecordCount(), 3);
    card->RensaInteCachen = true;
    card->Uppdatera();
    EXPECT_EQ(cache.cdsPicture.RecordCount(), 3) << "kept when asked";
    card->RensaInteCachen = false;
    card->Uppdatera();
    // 3 pages become 1: those of 7 and 8 can be read from the database again, while the page under
    // -3 has no stored invoice behind it.
    ASSERT_EQ(cache.cdsPicture.RecordCount(), 1) << "only the unsaved picture's page stays";
    cache.cdsPicture.First();
    EXPECT_EQ(cache.cdsPicture.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger(), -3);
}

TEST_F(ViewFormTest, TheCodingGridsStoredLayoutAndTheEmailBoxHeight)
{
    const QString userId = QStringLiteral("USERID");
    // Saves layouts under the same name as the coding grid's, so the next card built finds them as
    // if the user had left them.
    shared::TvbDevExpress dev;
    dev.RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");
    {
        // Nothing stored: the approver column first, the e-mail box 129 high.
        auto card = makeCard();
        auto* grid = card->FrameKontering1->cxgKontering;
        EXPECT_EQ(grid->columnByField(userId)->index(), 0);
        // The box gets its real height only when its tab is current, it is shown and the layout
        // has run.
        card->FrameKontering1->pcKontering->setCurrentIndex(2);
        card->FrameKontering1->gbEpost->show();
        QApplication::processEvents();
        EXPECT_EQ(card->FrameKontering1->gbEpost->height(), 129);
        // The user moves the column; the layout is stored as version 1.
        grid->columnByField(userId)->setIndex(3);
        dev.SaveStoredProperties(*grid, QStringLiteral("FrameKontering"));
    }
    // The height is read while a card is built, so it is stored between the two cards.
    platform::registry()->setValue(QStringLiteral("forms/framekontering/gbEpost/height"), 200);
    {
        auto card = makeCard();
        auto* grid = card->FrameKontering1->cxgKontering;
        // The version 1 layout had the column at 3, yet it is first again: for a layout that old,
        // the card puts the approver column back in front.
        EXPECT_EQ(grid->columnByField(userId)->index(), 0);
        card->FrameKontering1->pcKontering->setCurrentIndex(2);
        card->FrameKontering1->gbEpost->show();
        QApplication::processEvents();
        EXPECT_EQ(card->FrameKontering1->gbEpost->height(), 200);
        // A layout of a later version is taken as it stands.
        grid->columnByField(userId)->setIndex(3);
        shared::TvbDevGridSettings version2;
        version2.Version = 2;
        dev.SaveStoredProperties(*grid, QStringLiteral("FrameKontering"), version2);
    }
    auto card = makeCard();
    // Stored as version 2, the same position 3 is kept.
    EXPECT_EQ(card->FrameKontering1->cxgKontering->columnByField(userId)->index(), 3);
}

TEST_F(ViewFormTest, DoubleClicksInTheCodingGrid)
{
    // Turns a dataset row and a field name into a point on the screen. Columns can be moved and
    // rows shown in another order, so the grid's model does the mapping. The cell is scrolled into
    // view first, since a click outside the viewport would miss it.
    const auto doubleClick = [](norvika::invoice::TFrameKontering& frame, int row, const char* field) {
        auto* g = frame.cxgKontering;
        const int column = g->model().modelColumnOf(g->columnByField(QString::fromLatin1(field)));
        const QModelIndex index = g->model().indexOfSourceRow(row, column);
        g->view()->scrollTo(index);
        const QRect rect = g->view()->visualRect(index);
        ASSERT_TRUE(rect.isValid()) << field;
        // The single click makes the cell current before the double click, as it would be for a
        // user.
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(g->view()->viewport(), Qt::LeftButton, {}, rect.center());
        QApplication::processEvents();
    };
    // Fills head and row through the datasets rather than the grid, so it also works when the grid
    // is read-only. The head stays in edit; the row is posted.
    const auto typed = [](TestKort& card) {
        auto& head = card.FrameKontering1->cdsLevFaktura;
        auto& rows = card.FrameKontering1->cdsLevTransar;
        head.Append();
        head.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("L100"));
        head.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(1250);
        rows.Append();
        rows.FieldByName(QStringLiteral("KONTO")).SetAsString(QStringLiteral("4010"));
        rows.FieldByName(QStringLiteral("BELOPP")).SetAsFloat(1000);
        rows.Post();
        QApplication::processEvents();
    };
    {
        auto card = makeCard();
        typed(*card);
        auto& rows = card->FrameKontering1->cdsLevTransar;
        // On the approver column: signed in the user's name.
        doubleClick(*card->FrameKontering1, 0, "USERID");
        // Trimmed because the field can come back padded with blanks.
        EXPECT_EQ(rows.FieldByName(QStringLiteral("USERID")).AsString().trimmed(), QStringLiteral("ANNA"));
        EXPECT_FALSE(rows.FieldByName(QStringLiteral("TIDPUNKT")).IsNull());
        // Anywhere on the own signed row: the signature goes.
        doubleClick(*card->FrameKontering1, 0, "BELOPP");
        EXPECT_TRUE(rows.FieldByName(QStringLiteral("USERID")).AsString().trimmed().isEmpty());
        EXPECT_TRUE(rows.FieldByName(QStringLiteral("TIDPUNKT")).IsNull());
        // Elsewhere on an unsigned row nothing happens.
        doubleClick(*card->FrameKontering1, 0, "KONTO");
        EXPECT_TRUE(rows.FieldByName(QStringLiteral("USERID")).AsString().trimmed().isEmpty());
    }
    // A read-only grid opens the delivery notes from their column.
    const nd::TErpType old = data->ErpType;
    // With erptCompact the FROMDOCNO column is hidden and could not be clicked, so a type that
    // shows it is needed.
    data->ErpType = nd::erptAdmin;
    // A full copy, so all the rights can be restored at once however many are changed below.
    const nd::TAuthorised rights = data->UserInformation.Authorised;
    data->UserInformation.Authorised.Kontering = false;
    data->UserInformation.Authorised.Administrator = false;
    int waybills = 0;
    // The handler is shared by all cards. The replacement refers to the local counter, so it must
    // be put back before the test ends or a later call would write to a variable that is gone.
    const auto oldWaybill = TViewForm::ShowWaybill();
    TViewForm::ShowWaybill() = [&waybills](TViewForm&) { ++waybills; };
    {
        auto card = makeCard();
        typed(*card);
        ASSERT_FALSE(card->FrameKontering1->cxgKontering->editable());
        ASSERT_EQ(card->FrameKontering1->cdsLevTransar.RecordCount(), 1);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
        doubleClick(*card->FrameKontering1, 0, "FROMDOCNO");
        EXPECT_EQ(waybills, 1);
        doubleClick(*card->FrameKontering1, 0, "KONTO");
        // The count stays at 1: a double click in another column must not open the delivery notes.
        EXPECT_EQ(waybills, 1);
    }
    TViewForm::ShowWaybill() = oldWaybill;
    data->UserInformation.Authorised = rights;
    data->ErpType = old;
}

TEST_F(ViewFormTest, ActionRulesFollowTheHeadAndTheStrip)
{
    auto card = makeCard();
    EXPECT_TRUE(card->aLista->isEnabled());
    EXPECT_FALSE(card->aSpara->isEnabled());
    EXPECT_FALSE(card->aBildRadera->isEnabled());
    EXPECT_TRUE(card->aBildAdd->isEnabled());
    card->FrameKontering1->cdsLevFaktura.Append();
    card->UpdateActions();
    EXPECT_TRUE(card->aSpara->isEnabled());
    EXPECT_TRUE(card->aAvbryt->isEnabled());
    EXPECT_TRUE(card->aLista->isEnabled());
    nd::TStripThumbnail t;
    t.Image = QImage(50, 70, QImage::Format_RGB32);
    t.ImageId = 5;
    card->Sidor.Append(t);
    // No UpdateActions call here: the change in the strip must update the action by itself.
    EXPECT_TRUE(card->aBildRadera->isEnabled());
    // Sparar is the state while a save is running. It must block both a second save and new pages,
    // and it is reset so that the removals below run in the normal state.
    card->Logic().Sparar = true;
    card->UpdateActions();
    EXPECT_FALSE(card->aSpara->isEnabled());
    EXPECT_FALSE(card->aBildAdd->isEnabled());
    card->Logic().Sparar = false;
    // Removing without a selection.
    card->enmSidor->SetSelected({});
    // Called directly to reach the message even if the action is disabled without a selection.
    card->aBildRaderaExecute();
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("Ingen bild vald!"));
    card->enmSidor->SetSelected({0});
    card->aBildRaderaExecute();
    EXPECT_EQ(card->Sidor.Count(), 0);
}

TEST_F(ViewFormTest, APdfPictureAddsOnePagePerPdfPage)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tva.pdf"));
    {
        QPdfWriter writer(file);
        // The painter is declared after the writer and so destroyed first, which finishes the
        // document. The block ends before AddPictureFile reads the file.
        QPainter p(&writer);
        p.drawText(200, 200, QStringLiteral("Sida 1"));
        writer.newPage();
        p.drawText(200, 200, QStringLiteral("Sida 2"));
    }
    nd::TPictureInfo info;
    info.Guid = QUuid::createUuid();
    info.isPdf = true;
    data->AddPictureFile(file, info);
    data->Commit();
    // Gives the picture just added, the one with the highest number; read after the commit.
    const qint64 id = value(QStringLiteral("SELECT MAX(systemnr) FROM bilder")).toLongLong();
    auto card = makeCard();
    nd::TStripThumbnail item;
    item.ImageId = id;
    item.FileName = QStringLiteral("pdf");
    card->AddBild(item);
    ASSERT_EQ(card->Sidor.Count(), 2);
    EXPECT_EQ(card->Sidor.At(0).ImageId, id);
    EXPECT_EQ(card->Sidor.At(1).ImageId, id);
    // Both entries share the picture's number, so Tag, counted from 1, is what tells the PDF pages
    // apart.
    EXPECT_EQ(card->Sidor.At(0).Tag, 1);
    EXPECT_EQ(card->Sidor.At(1).Tag, 2);
    EXPECT_EQ(card->SidRefs().size(), 2);
    // Each page has a zeroed record of its own, and the toolbar gets the one of the page it shows.
    nd::TImageProperties* first = card->Sidor.Properties(0);
    nd::TImageProperties* second = card->Sidor.Properties(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->FileSize, 0);
    card->enmSidorImageSelect(1);
    EXPECT_EQ(card->FrameTools1->ImageProperties, second);
    // Dragging the second page first: the record goes with its page.
    card->enmSidor->MoveThumbnail(1, 0);
    EXPECT_EQ(card->Sidor.At(0).Tag, 2);
    EXPECT_EQ(card->Sidor.Properties(0), second);
    EXPECT_EQ(card->Sidor.Properties(1), first);
    // The same picture added again is a new page with a new record.
    card->AddBild(item);
    // Adding does not look for duplicates: 2 + 2 pages make 4, the new ones at 2 and 3.
    ASSERT_EQ(card->Sidor.Count(), 4);
    EXPECT_NE(card->Sidor.Properties(2), first);
    EXPECT_NE(card->Sidor.Properties(2), second);
    // After the first removal the last page slides down to index 2, so the same index is removed
    // twice.
    card->Sidor.RemoveAt(2);
    card->Sidor.RemoveAt(2);
    card->enmSidorImageSelect(0);
    EXPECT_EQ(card->FrameTools1->ImageProperties, second);
    // The enlarged strip and back.
    card->sbMinimizeClick();
    EXPECT_TRUE(card->StripEnlarged());
    card->sbMinimizeClick();
    EXPECT_FALSE(card->StripEnlarged());
    EXPECT_EQ(card->enmSidor->height(), 160);
}

} // namespace
