// Swedish formats and Qt's own texts whatever the machine's locale: with the plain C locale or
// American English in force before, dates are typed and shown as 2026-12-10, amounts as
// 1 250,00, and Qt's dialogs speak Swedish. The previous locale comes back afterwards.

#include "SwedishUi.h"

#include "db/ClientDataSet.h"
#include "db/Format.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Group separators as Swedish writes them (a no-break space) read as plain blanks.
QString plain(QString text)
{
    return text.replace(QChar(0x00A0), u' ');
}

struct MachineLocale {
    const char* what;
    QLocale locale;
};

const MachineLocale kMachines[] = {
    {"C.UTF-8", QLocale::c()},
    {"en_US", QLocale(QLocale::English, QLocale::UnitedStates)},
};

class SwedishUiTest : public ::testing::Test {
protected:
    void SetUp() override { m_before = QLocale(); }
    void TearDown() override { QLocale::setDefault(m_before); }
    QLocale m_before;
};

TEST_F(SwedishUiTest, DatesAndAmountsAreSwedishWhateverTheMachinesLocale)
{
    for (const MachineLocale& machine : kMachines) {
        SCOPED_TRACE(machine.what);
        QLocale::setDefault(machine.locale);
        {
            const shared::SwedishUi swedish;
            EXPECT_EQ(QLocale().toString(QDate(2026, 12, 10), QLocale::ShortFormat), QStringLiteral("2026-12-10"));
            EXPECT_EQ(plain(db::formatFloat(QStringLiteral(",0.00;-,0.00"), 1250)), QStringLiteral("1 250,00"));
            EXPECT_EQ(plain(db::formatFloat(QStringLiteral("###,###,##0.00"), -1234567.5)).remove(QChar(0x2212)).remove(u'-'),
                      QStringLiteral("1 234 567,50"));

            // A bound date and amount, typed and shown as the user sees them.
            db::ClientDataSet ds;
            ds.AddField(QStringLiteral("DATUM"), db::FieldType::Date, 0);
            ds.AddField(QStringLiteral("BELOPP"), db::FieldType::Float, 0);
            ds.CreateDataSet();
            ds.FieldByName(QStringLiteral("BELOPP")).SetDisplayFormat(QStringLiteral(",0.00;-,0.00"));
            ds.Append();
            ds.FieldByName(QStringLiteral("DATUM")).SetText(QStringLiteral("2026-12-10"));
            ds.FieldByName(QStringLiteral("BELOPP")).SetText(QStringLiteral("1250,50"));
            ds.Post();
            EXPECT_EQ(ds.FieldByName(QStringLiteral("DATUM")).AsDate(), QDate(2026, 12, 10));
            EXPECT_EQ(ds.FieldByName(QStringLiteral("DATUM")).DisplayText(), QStringLiteral("2026-12-10"));
            EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("BELOPP")).AsFloat(), 1250.5);
            EXPECT_EQ(plain(ds.FieldByName(QStringLiteral("BELOPP")).DisplayText()), QStringLiteral("1 250,50"));

            // A date field made now shows the Swedish form and takes a date typed as written,
            // dashes and all, from its first part on (as Tab into it selects it).
            QDateEdit edit;
            edit.setDate(QDate(2026, 12, 10));
            EXPECT_EQ(edit.text(), QStringLiteral("2026-12-10"));
            edit.show();
            edit.setFocus();
            for (const char* typed : {"2027-01-15", "20280229", "2029-11-09"}) {
                edit.setSelectedSection(QDateTimeEdit::YearSection);
                QTest::keyClicks(&edit, QString::fromLatin1(typed));
                EXPECT_EQ(edit.text(), QString::fromLatin1(typed).size() == 8
                                           ? QStringLiteral("2028-02-29")
                                           : QString::fromLatin1(typed))
                    << typed;
            }
            EXPECT_EQ(edit.date(), QDate(2029, 11, 9));
        }
        EXPECT_EQ(QLocale(), machine.locale) << "the locale before comes back";
    }
}

TEST_F(SwedishUiTest, QtsOwnDialogsAndMenusSpeakSwedish)
{
    QLocale::setDefault(QLocale::c());
    const shared::SwedishUi swedish;
    EXPECT_TRUE(swedish.catalogueLoaded()) << "qt6-translations-l10n is installed by scripts/setup";

    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Avbryt"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Ja"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::No)->text(), QStringLiteral("&Nej"));

    // The program's file dialogs are Qt's own, whatever desktop runs it.
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Leta i:"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Avbryt"))) << texts.join(u'|').toStdString();
    for (const char* english : {"Look in:", "Cancel", "&Open", "File &name:", "Files of type:"})
        EXPECT_FALSE(texts.contains(QString::fromLatin1(english))) << english;
    // Its list: a folder's kind and the top of the folder tree.
    EXPECT_EQ(QAbstractFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("Mapp"));
    EXPECT_EQ(QFileSystemModel().myComputer().toString(), QStringLiteral("Dator"));

    QLineEdit line;
    std::unique_ptr<QMenu> menu(line.createStandardContextMenu());
    QStringList items;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            items << action->text().section(u'\t', 0, 0);
    EXPECT_EQ(items, (QStringList{QStringLiteral("&Ångra"), QStringLiteral("&Gör om"), QStringLiteral("Klipp &ut"),
                                  QStringLiteral("&Kopiera"), QStringLiteral("Klistra &in"), QStringLiteral("Ta bort"),
                                  QStringLiteral("Markera allt")}));
}

} // namespace
