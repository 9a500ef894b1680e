// The settings window from end to end, offscreen, on a real company database: an administrator
// changes the VAT rate, the mail server and a coding template made with looked-up account and
// object, saves each page, and a new session shows it all. The same pages are changed and saved
// again in that new session, and a third one sees the second values.
#include "ControlPanelF.h"
#include "PopupF.h"
#include "PropConfigFrame.h"
#include "PropEpostFrame.h"
#include "PropMallarFrame.h"
#include "TestCompany.h"
#include "Twofish.h"
#include "vbFunc.h"

#include "grid/DataGrid.h"

#include <QApplication>
#include <QCheckBox>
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
        form.done(TControlPanelForm::mrClose);
    }
};

TEST_F(SettingsWindow, AnAdministratorsChangesReachTheNextSessionAndCanBeSavedAgain)
{
    const Values first{12.5, QStringLiteral("smtp.foretaget.se"), QStringLiteral("lösen €"), QStringLiteral("5410"),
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
    const Values again{6.0, QStringLiteral("mail.foretaget.se"), QStringLiteral("nytt-lösen"), QStringLiteral("6110"),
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

} // namespace
