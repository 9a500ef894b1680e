// The picker of unregistered pictures on the seeded company: how many it shows, "&Visa alla"
// and "&Visa valda", OK, and deleting only what is still unregistered.

#include "AddBildF.h"

#include "ScreenShots.h"
#include "TestCompany.h"

#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

using norvika::capture::TAddBildForm;

namespace {

// Runs the picture picker on the seeded company's database, with message boxes collected in boxes
// instead of waiting for a user. SetUp empties bilder, so the counts in a test come only from the
// pictures that addPictures stores and commits. Pictures go in first, then GetNewPictures loads
// the form, and after that the tests press buttons, set the selection in EnAddMView or delete, and
// compare Strip with the table.
class AddBildFormTest : public companytest::CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        exec(QStringLiteral("DELETE FROM bilder"));
    }
    void addPictures(int n)
    {
        for (int i = 0; i < n; ++i) {
            // m_files keeps counting between calls, so a second call in one test does not
            // overwrite earlier files.
            const QString file = dir.filePath(QStringLiteral("bild%1.jpg").arg(++m_files));
            QImage image(120, 170, QImage::Format_RGB32);
            image.fill(QColor(10 * i, 100, 150));
            image.save(file, "JPG");
            norvika::data::TPictureInfo info;
            info.Guid = QUuid::createUuid();
            data->AddPictureFile(file, info);
        }
        data->Commit();
    }
    QTemporaryDir dir;
    int m_files = 0;
    datatest::MessageBoxes boxes;
};

TEST_F(AddBildFormTest, HowManyPicturesItShows)
{
    {
        TAddBildForm form(*data);
        form.GetNewPictures(0);
        EXPECT_EQ(form.Strip.Count(), 0);
        EXPECT_FALSE(form.bOK->isEnabled());
        EXPECT_FALSE(form.bVisaAlla->isEnabled());
    }
    addPictures(10);
    // Zero and a negative limit both mean no limit: all ten show and "Visa alla" has nothing to
    // add.
    for (int first : {0, -5}) {
        TAddBildForm form(*data);
        form.GetNewPictures(first);
        EXPECT_EQ(form.Strip.Count(), 10);
        EXPECT_TRUE(form.VisarAlla);
        EXPECT_FALSE(form.bVisaAlla->isEnabled());
        EXPECT_TRUE(form.bOK->isEnabled());
    }
    TAddBildForm form(*data);
    form.GetNewPictures(3);
    EXPECT_EQ(form.Strip.Count(), 3);
    EXPECT_EQ(form.bVisaAlla->text(), QStringLiteral("&Visa alla"));
    form.bVisaAlla->click();
    EXPECT_EQ(form.Strip.Count(), 10);
    EXPECT_EQ(form.bVisaAlla->text(), QStringLiteral("&Visa valda"));
    form.bVisaAlla->click();
    EXPECT_EQ(form.Strip.Count(), 3);
    EXPECT_EQ(form.bVisaAlla->text(), QStringLiteral("&Visa alla"));
    // Going back to the short list also resets the selection to the first picture.
    EXPECT_EQ(form.EnAddMView->SelectedIndexes(), QList<int>{0});
    form.bVisaAlla->click();
    // Index 3 exists only while all ten are shown; the short list ends at index 2.
    form.EnAddMView->SetSelected({0, 2, 3});
    shots::shoot(form, QStringLiteral("bildval"), [](QSize screen) { return screen - QSize(100, 200); });
}

TEST_F(AddBildFormTest, DeletingSparesAPictureAnotherUserRegistered)
{
    addPictures(3);
    int antal = 0;
    TAddBildForm form(*data);
    form.UppdateraAntal = [&] { ++antal; };
    form.GetNewPictures(0);
    ASSERT_EQ(form.Strip.Count(), 3);
    form.EnAddMView->SetSelected({0, 1});
    // Taken before the deletion, because the strip then loses these pictures and their ids.
    const QList<qint64> chosen = form.EnAddMView->SelectedIds();
    // Meanwhile another user registers the second one.
    exec(QStringLiteral("UPDATE bilder SET status = 'psReceived', id = '77' WHERE systemnr = ?"), {chosen[1]});
    EXPECT_EQ(form.aRaderaExecute(), 1);
    EXPECT_EQ(boxes.texts.first(), QStringLiteral("Radera markerade bilder?"));
    EXPECT_TRUE(boxes.texts.last().contains(QStringLiteral("annan användare")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE systemnr = ?"), {chosen[0]}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM bilder WHERE systemnr = ?"), {chosen[1]}), 1);
    // From 3 to 1: the deleted picture goes, and so does the one that is now registered.
    EXPECT_EQ(form.Strip.Count(), 1);
    // One call for the whole deletion, not one for each picture.
    EXPECT_EQ(antal, 1);
}

} // namespace
