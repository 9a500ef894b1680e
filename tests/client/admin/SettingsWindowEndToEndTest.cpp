// The settings window from end to end, offscreen, on a real company database: an administrator
// changes the VAT rate, the mail server and a coding template made with looked-up account and
// object, saves each page, and a new session shows it all. The same pages are changed and saved
// again in that new session, and a third one sees the second values.
#include "ControlPanelF.h"
#include "ErpSys.h"
#include "ImportMallarF.h"
#include "PopupF.h"
#include "PropAdminFrame.h"
#include "PropConfigFrame.h"
#include "PropEpostFrame.h"
#include "PropMallarFrame.h"
#include "PropMiniF.h"
#include "SelectUsersF.h"
#include "ScreenShots.h"
#include "TestCompany.h"
#include "Twofish.h"
#include "vbFunc.h"

#include "grid/DataGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace norvika::admin;
using companytest::CompanyTest;
using norvika::data::TvbnData;

namespace {

class SettingsWindow : public CompanyTest {
protected:
    void SetUp() override
    {
        CompanyTest::SetUp();
        RegisterPropConfig({});
        RegisterPropEpost();
        RegisterPropMallar();
        exec(QStringLiteral("DELETE FROM defaults"));
        exec(QStringLiteral("DELETE FROM mallrader WHERE mall <> 1"));
        exec(QStringLiteral("DELETE FROM mallar WHERE nummer <> 1"));
        exec(QStringLiteral("UPDATE OR INSERT INTO nummer (id, nummer) VALUES ('MALLAR', 1) MATCHING (id)"));
    }
    void TearDown() override
    {
        for (const char* page : {"TFramePropConfig", "TFramePropEpost", "TFramePropMallar"})
            RegisterPage(QString::fromLatin1(page), {});
        CompanyTest::TearDown();
    }

    // What one visit of the window sets.
    struct Values {
        double moms;
        QStringList attest1;  // chosen in the approver picker
        QString smtpServer;
        QString smtpPassword;
        QString konto;      // typed into the popup's search of the account cell
        QString objekt;     // typed into the popup's search of the first object cell
        QString formel;     // typed into the formula cell
    };

    // Types text key by key, also letters outside ASCII ("ö", "€").
    static void typeText(QWidget* widget, const QString& text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(widget, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    static QLineEdit* cellEdit(TEditMallForm& editor)
    {
        QWidget* open = editor.cxgRader->activeEditor();
        if (!open)
            return nullptr;
        if (auto* line = qobject_cast<QLineEdit*>(open))
            return line;
        return open->findChild<QLineEdit*>();
    }

    // The template editor as the user works it: the name, the first row's account and object
    // through the lookup, Enter from cell to cell, the formula, OK.
    static int workEditor(TEditMallForm& editor, const Values& v, bool change)
    {
        editor.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));
        if (!change) {
            editor.eNamn->setFocus();
            QTest::keyClicks(editor.eNamn, QStringLiteral("Hyra"));
        } else {
            EXPECT_EQ(editor.eNamn->text(), QStringLiteral("Hyra"));
        }
        editor.RunPopup = [](norvika::data::TPopupForm& popup, QWidget*) {
            // The popup opens on the cell's text; the user types into its search and chooses.
            popup.eSearch->setText(popup.property("answer").toString());
            return int(QDialog::Accepted);
        };
        if (change) {
            // The row as stored: its account cell opened again.
            editor.cxgRader->focusFirstRecord();
            editor.cxgRader->editCell(editor.ColumnOf(TEditMallForm::colKonto));
        } else {
            // Entering the empty grid starts the first row.
            editor.cxgRader->view()->setFocus();
        }
        QApplication::processEvents();
        QLineEdit* cell = cellEdit(editor);
        EXPECT_NE(cell, nullptr);
        if (!cell)
            return QDialog::Rejected;
        editor.Popup().setProperty("answer", v.konto);
        QTest::keyClick(cell, Qt::Key_F4);
        QTest::keyClick(cell, Qt::Key_Return);
        QApplication::processEvents();
        editor.Popup().setProperty("answer", v.objekt);
        QTest::keyClick(cellEdit(editor), Qt::Key_F4);
        QTest::keyClick(cellEdit(editor), Qt::Key_Return);
        QTest::keyClick(cellEdit(editor), Qt::Key_Return);
        QApplication::processEvents();
        cellEdit(editor)->selectAll();
        QTest::keyClicks(cellEdit(editor), v.formel);
        QTest::keyClick(cellEdit(editor), Qt::Key_Return);
        QApplication::processEvents();
        editor.bOk->click();
        return editor.result();
    }

    // One visit of the window on a session: each page changed and saved.
    static void visit(TvbnData& session, const Values& v, bool change)
    {
        TControlPanelForm form(nullptr, &session);
        form.resize(1140, 790);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

        auto* config = qobject_cast<TFramePropConfig*>(form.GetBoxFrame(form.GetActiveBox()));
        ASSERT_NE(config, nullptr) << "the general page is shown first";
        config->eMoms->setValue(v.moms);
        ASSERT_TRUE(form.InEdit());
        config->PopupAttest(1);
        config->frmSelectUsers->Remove(config->frmSelectUsers->ChosenIds());
        config->frmSelectUsers->Add(v.attest1);
        config->frmSelectUsers->Ok();
        config->CloseUpAttest(1, QDialog::Accepted);
        form.aSpara->trigger();
        EXPECT_FALSE(form.InEdit());

        form.aNavEpost->trigger();
        auto* epost = qobject_cast<TFramePropEpost*>(form.GetBoxFrame(form.GetActiveBox()));
        ASSERT_NE(epost, nullptr);
        auto* auth = qobject_cast<QCheckBox*>(epost->Control(QStringLiteral("smtpauth")));
        ASSERT_NE(auth, nullptr);
        if (!auth->isChecked())
            auth->click();   // "Kräver autentisering" opens the user and password fields
        for (const auto& [field, text] : {std::pair{"smtpserver", v.smtpServer}, std::pair{"smtpusername", QStringLiteral("ekonomi")},
                                          std::pair{"smtppassword", v.smtpPassword}}) {
            auto* edit = qobject_cast<QLineEdit*>(epost->Control(QString::fromLatin1(field)));
            ASSERT_NE(edit, nullptr) << field;
            edit->setFocus();
            edit->selectAll();
            typeText(edit, text);
        }
        ASSERT_TRUE(form.InEdit());
        // F10 posts the field being typed in and saves.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        EXPECT_FALSE(form.InEdit());

        form.aNavMallar->trigger();
        auto* mallar = qobject_cast<TFramePropMallar*>(form.GetBoxFrame(form.GetActiveBox()));
        ASSERT_NE(mallar, nullptr);
        mallar->RunEditor = [&v, change](TEditMallForm& editor) { return workEditor(editor, v, change); };
        if (change) {
            ASSERT_TRUE(mallar->Mallar().Locate(QStringLiteral("BENAMNING"), QStringLiteral("Hyra")));
            mallar->aChange->trigger();
        } else {
            mallar->aNy->trigger();
            // Two templates of the accounting program's file, taken over with "&Ok".
            QTemporaryDir files;
            const QString kml = files.filePath(QStringLiteral("mallar.kml"));
            QFile f(kml);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(shared::ToWindows1252(QStringLiteral(
                "[M1]\r\ntyp=1\r\nid=el\r\nnamn=El och värme\r\nRad0_radnr=1\r\nRad0_konto=5410\r\nRad0_proj=P100\r\nRad0_belopp={netto}\r\n"
                "[M2]\r\ntyp=1\r\nid=tele\r\nnamn=Telefoni\r\nRad0_radnr=1\r\nRad0_konto=6110\r\nRad0_belopp={total}\r\n")));
            f.close();
            mallar->OnImport = [&kml](TFramePropMallar& page) {
                TImportMallar dialog(page, *page.DataModule(), &page);
                dialog.ChooseFile = [&kml](QWidget*) { return kml; };
                ASSERT_TRUE(dialog.ReadMallar());
                EXPECT_TRUE(dialog.TakeOver({0, 1}));
            };
            mallar->aImport->trigger();
        }
        ASSERT_TRUE(form.InEdit());
        form.aSpara->trigger();
        EXPECT_FALSE(form.InEdit());
        form.done(TControlPanelForm::mrClose);
    }

    // A new visit of the window on a session shows the values.
    static void expectShown(TvbnData& session, const Values& v)
    {
        TControlPanelForm form(nullptr, &session);
        auto* config = qobject_cast<TFramePropConfig*>(form.GetBoxFrame(form.GetActiveBox()));
        ASSERT_NE(config, nullptr);
        EXPECT_DOUBLE_EQ(config->eMoms->value(), v.moms);
        EXPECT_EQ(config->eAttest1->text(), v.attest1.join(QLatin1Char(';')) + QLatin1Char(';'));

        form.aNavEpost->trigger();
        auto* epost = qobject_cast<TFramePropEpost*>(form.GetBoxFrame(form.GetActiveBox()));
        ASSERT_NE(epost, nullptr);
        EXPECT_EQ(epost->cdsData.FieldByName(QStringLiteral("smtpserver")).AsString(), v.smtpServer);
        EXPECT_EQ(epost->cdsData.FieldByName(QStringLiteral("smtppassword")).AsString(), v.smtpPassword);

        form.aNavMallar->trigger();
        auto* mallar = qobject_cast<TFramePropMallar*>(form.GetBoxFrame(form.GetActiveBox()));
        ASSERT_NE(mallar, nullptr);
        ASSERT_TRUE(mallar->Mallar().Locate(QStringLiteral("BENAMNING"), QStringLiteral("Hyra")));
        EXPECT_GT(mallar->Mallar().FieldByName(QStringLiteral("NUMMER")).AsInteger(), 1) << "a number of the series";
        db::ClientDataSet& rader = mallar->MallRader();
        ASSERT_EQ(rader.RecordCount(), 1);
        rader.First();
        EXPECT_EQ(rader.FieldByName(QStringLiteral("KONTO")).AsString(), v.konto.toUpper());
        EXPECT_EQ(rader.FieldByName(QStringLiteral("OBJEKT1")).AsString(), v.objekt.toUpper());
        EXPECT_EQ(rader.FieldByName(QStringLiteral("OBJEKT2")).AsString(), QString());
        EXPECT_EQ(rader.FieldByName(QStringLiteral("FORMEL")).AsString(), v.formel);
        for (const char* id : {"EL", "TELE"})
            EXPECT_TRUE(mallar->Mallar().Locate(QStringLiteral("EXTERNID"), QString::fromLatin1(id))) << id << " imported";
        form.done(TControlPanelForm::mrClose);
    }
};

TEST_F(SettingsWindow, AnAdministratorsChangesReachTheNextSessionAndCanBeSavedAgain)
{
    const Values first{12.5, {QStringLiteral("ANNA"), QStringLiteral("BO")}, QStringLiteral("smtp.foretaget.se"), QStringLiteral("lösen €"), QStringLiteral("5410"),
                       QStringLiteral("p100"), QStringLiteral("{Total}*4/5")};
    visit(*data, first, false);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(value(QStringLiteral("SELECT data FROM defaults WHERE grupp = 'config' AND id = 'moms;procent' AND userid = '  '")).toString(),
              QStringLiteral("12,5"));
    EXPECT_EQ(shared::DecodeString(value(QStringLiteral("SELECT texter FROM defaults WHERE grupp = 'epost' AND id = 'smtp_password'")).toString()),
              first.smtpPassword)
        << "stored encoded";
    // The window commits nothing itself; the pages' saves are durable all the same.
    data->Rollback();

    auto second = login(servertest::kAdmin);
    expectShown(*second->data, first);
    if (HasFatalFailure())
        return;

    // The same pages once more: the stored rows are changed, not added.
    const Values again{6.0, {QStringLiteral("BO")}, QStringLiteral("mail.foretaget.se"), QStringLiteral("nytt-lösen"), QStringLiteral("6110"),
                       QStringLiteral("P200"), QStringLiteral("{Netto}")};
    visit(*second->data, again, true);
    if (HasFatalFailure())
        return;
    auto third = login(servertest::kAdmin);
    expectShown(*third->data, again);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM defaults WHERE id IN ('moms;procent', 'smtp_server', 'smtp_password')")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallar WHERE benamning = 'Hyra'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM mallrader r JOIN mallar m ON m.nummer = r.mall WHERE m.benamning = 'Hyra'")), 1);
}

// A user without the Administrator right keeps his own folder and preference in the small
// dialog; his next login finds them, and nobody else's settings change.
TEST_F(SettingsWindow, AUsersOwnSettingsReachHisNextLogin)
{
    QTemporaryDir bilder;
    {
        auto carl = login(QStringLiteral("CARL"));
        ASSERT_FALSE(carl->data->UserInformation.Authorised.Administrator);
        TPropMiniForm form(nullptr, carl->data.get(), nullptr);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.BrowseFolder = [&bilder](QWidget*, const QString&) { return bilder.path(); };
        form.bBildPath->click();
        form.cbDistDirekt->setChecked(true);
        form.bOk->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    auto again = login(QStringLiteral("CARL"));
    TPropMiniForm form(nullptr, again->data.get(), nullptr);
    EXPECT_EQ(form.eBildPath->text(), bilder.path() + QLatin1Char('/'));
    EXPECT_TRUE(form.cbDistDirekt->isChecked());
    form.done(QDialog::Rejected);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM defaults WHERE id = 'bildpath' AND userid <> 'CARL'")), 0);
}

// Pictures for the documentation (only with NORVIKA_SCREENSHOT_DIR): the general and the template
// pages alone, the template editor with its account lookup open, the template import and the
// small settings dialog.
TEST_F(SettingsWindow, Pictures)
{
    const QString dir = qEnvironmentVariable("NORVIKA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "NORVIKA_SCREENSHOT_DIR not set";
    const auto page = [](QSize) { return QSize(1280, 800); };
    {
        TControlPanelForm form(nullptr, data);
        auto* config = qobject_cast<TFramePropConfig*>(form.GetBoxFrame(form.gbEgenskaper));
        ASSERT_NE(config, nullptr);
        config->setParent(nullptr);
        shots::shoot(*config, QStringLiteral("installningar-egenskaper"), page);
        config->setParent(form.gbEgenskaper);
    }

    TFramePropMallar mallar(nullptr, data);
    mallar.Initiera();
    mallar.Ladda();
    const Values hyra{0, {}, {}, {}, QStringLiteral("5410"), QStringLiteral("P100"), QStringLiteral("{Total}*4/5")};
    mallar.RunEditor = [&hyra](TEditMallForm& editor) { return workEditor(editor, hyra, false); };
    mallar.aNy->trigger();
    mallar.Spara();
    mallar.Ladda();
    shots::shoot(mallar, QStringLiteral("installningar-mallar"), page);

    // The editor with the account lookup open under its cell: both windows in one picture.
    mallar.RunEditor = [&dir](TEditMallForm& editor) {
        editor.resize(900, 520);
        editor.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));
        editor.cxgRader->focusFirstRecord();
        editor.cxgRader->editCell(editor.ColumnOf(TEditMallForm::colKonto));
        QApplication::processEvents();
        editor.RunPopup = [&editor, &dir](norvika::data::TPopupForm& popup, QWidget* anchor) {
            popup.resize(std::max(popup.GetColumnWidths(), 360), 300);
            popup.move(anchor->mapToGlobal(QPoint(0, anchor->height())));
            popup.show();
            for (int i = 0; i < 3; ++i)
                QApplication::processEvents();
            const QPixmap back = editor.grab();
            const QPixmap front = popup.grab();
            const QPoint at = popup.pos() - editor.mapToGlobal(QPoint(0, 0));
            const QRect all = QRect(QPoint(0, 0), back.size()).united(QRect(at, front.size()));
            QPixmap picture(all.size());
            picture.fill(Qt::white);
            QPainter painter(&picture);
            painter.drawPixmap(-all.topLeft(), back);
            painter.drawPixmap(at - all.topLeft(), front);
            painter.end();
            picture.save(QDir(dir).filePath(QStringLiteral("konteringsmall-redigera-uppslag.png")));
            popup.hide();
            return int(QDialog::Rejected);
        };
        QTest::keyClick(cellEdit(editor), Qt::Key_F4);
        return int(QDialog::Rejected);
    };
    ASSERT_TRUE(mallar.Mallar().Locate(QStringLiteral("BENAMNING"), QStringLiteral("Hyra")));
    mallar.aChange->trigger();

    // The import of two templates, one of them with a row that fails the check.
    QTemporaryDir files;
    const QString kml = files.filePath(QStringLiteral("mallar.kml"));
    {
        QFile f(kml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(shared::ToWindows1252(QStringLiteral(
            "[M1]\r\ntyp=1\r\nid=el\r\nnamn=El och värme\r\ntext=Fördelning på två projekt\r\n"
            "Rad0_radnr=1\r\nRad0_konto=5410\r\nRad0_proj=P100\r\nRad0_resenh=\r\nRad0_belopp={netto}*0,6\r\n"
            "Rad1_radnr=2\r\nRad1_konto=5410\r\nRad1_proj=P200\r\nRad1_resenh=R10\r\nRad1_belopp={netto}*0,4\r\n"
            "Rad2_radnr=3\r\nRad2_konto=2640\r\nRad2_proj=\r\nRad2_resenh=\r\nRad2_belopp={moms}\r\n"
            "[M2]\r\ntyp=1\r\nid=tele\r\nnamn=Telefoni\r\ntext=Abonnemang\r\n"
            "Rad0_radnr=1\r\nRad0_konto=6999\r\nRad0_proj=\r\nRad0_resenh=\r\nRad0_belopp={netto}\r\n")));
    }
    TImportMallar import(mallar, *data);
    import.ChooseFile = [&kml](QWidget*) { return kml; };
    ASSERT_TRUE(import.ReadMallar());
    shots::shoot(import, QStringLiteral("importera-konteringsmallar"), [](QSize) { return QSize(900, 600); });

    // A company on Visma Administration: its page on top, reduced.
    norvika::erp::RegisterErpConnectors();
    RegisterPropAdminPage();
    data->ErpSystemCreate(norvika::erp::erptAdmin);
    {
        TPropMiniForm mini(nullptr, data, nullptr);
        shots::shoot(mini, QStringLiteral("installningar-liten"), [](QSize) { return QSize(724, 622); });
        mini.done(QDialog::Rejected);
    }
    RegisterPage(QStringLiteral("TFramePropAdmin"), {});
}

} // namespace
