/*
 * Tests the supplier and register popup as a user meets it, with a real window, real key events
 * and a data module logged in to a test installation. The fixture registers the ERP connectors,
 * logs in and creates the ERP system before it builds the form on that data module. Form and tests
 * share the module's datasets, so a test types in the form's search field and then reads the
 * cursor of cdsLev to see what the search did.
 */
#include "DataModuleFixture.h"

#include "ErpSys.h"
#include "PopupF.h"

#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace norvika::data;
using datatest::Installation;

namespace {

// Typing as a keyboard with Swedish letters does (QTest's key clicks know ASCII only).
void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        // The key code is 0 and only the text carries the letter. sendEvent returns after the
        // widget has handled the event, so the effect of a search can be checked straight after
        // this function.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

class PopupFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        norvika::erp::RegisterErpConnectors();
        data = datatest::dataModule(install);
        // A fatal failure here ends SetUp with form still null, and GoogleTest then skips the test
        // body, so no test runs on a missing form.
        ASSERT_TRUE(data->LoginNAS(QString()));
        data->ErpSystemCreate(norvika::data::erptUnkown);
        form = std::make_unique<TPopupForm>(*data);
    }

    void addSupplier(const QString& levnr, const QString& namn)
    {
        // The row goes straight into the database, past any dataset, so the tests call this before
        // they open cdsLev or its drop-down.
        datatest::execSql(install.company(), QStringLiteral("INSERT INTO leverantorer (levnr, namn, raderad) VALUES (?, ?, 'N')"),
                          {levnr, namn});
    }

    QPushButton* button(const QString& text) const
    {
        // The whole text is compared, mnemonic ampersand included, so a caller has to write
        // "&Uppdatera". The result is null when no button matches.
        for (QPushButton* b : form->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    // Members are destroyed in reverse order: the form goes before the data module it was built
    // on, and that goes before the installation.
    Installation install;
    std::unique_ptr<norvika::data::TvbnData> data;
    std::unique_ptr<TPopupForm> form;
};

// Every column a view shows, or offers to show, has a Swedish caption: never a raw field name
// such as LEVNR or ADRESS1.
TEST_F(PopupFormTest, EveryOfferedColumnHasACaption)
{
    for (norvika::data::TPopupView view : norvika::data::PopupViews()) {
        form->SetView(view);
        const grid::DataGrid& g = form->View(view);
        SCOPED_TRACE(g.objectName().toStdString());
        for (int i = 0; i < g.model().gridColumnCount(); ++i) {
            const grid::GridColumn* c = &g.model().gridColumn(i);
            // A column that is neither visible nor offered in customizing can't reach the user, so
            // its caption may be missing.
            if (!c->visible() && !c->customizable())
                continue;
            EXPECT_FALSE(c->caption().trimmed().isEmpty()) << c->fieldName().toStdString();
            // A database column's name (upper case) as its own caption is what the user must not see.
            EXPECT_FALSE(c->caption() == c->fieldName() && c->caption() == c->caption().toUpper()) << c->fieldName().toStdString();
        }
    }
    const grid::DataGrid& lev = form->View(norvika::data::TPopupView::Lev);
    EXPECT_EQ(lev.columnByField(QStringLiteral("LEVNR"))->caption(), QStringLiteral("Nummer"));
    EXPECT_EQ(lev.columnByField(QStringLiteral("ADRESS1"))->caption(), QStringLiteral("Adress 1"));
}

TEST_F(PopupFormTest, TypingSearchesTheSortedColumnOfTheCurrentView)
{
    addSupplier(QStringLiteral("L1"), QStringLiteral("Öberg Måleri"));
    addSupplier(QStringLiteral("L2"), QStringLiteral("Åkesson Trä"));
    addSupplier(QStringLiteral("L3"), QStringLiteral("Andersson"));
    form->SetView(TPopupView::Lev);
    data->cdsLev.Open();
    form->show();
    form->eSearch->setFocus();

    typeText(form->eSearch, QStringLiteral("åk"));
    // The list is searched by name, so "åk" lands on Åkesson Trä, L2.
    EXPECT_EQ(data->cdsLev.FieldByName(QStringLiteral("LEVNR")).AsString(), QStringLiteral("L2"));
    // A semicolon is refused by the field: the text stays "åk".
    typeText(form->eSearch, QStringLiteral(";"));
    EXPECT_EQ(form->eSearch->text(), QStringLiteral("åk"));

    // Filled by the program: no search.
    form->DoSearch = false;
    form->eSearch->setText(QStringLiteral("öb"));
    // "öb" matches Öberg Måleri, L1, so a cursor still on L2 proves that no search ran.
    EXPECT_EQ(data->cdsLev.FieldByName(QStringLiteral("LEVNR")).AsString(), QStringLiteral("L2"));
    form->DoSearch = true;

    // Entering the grid clears the field without searching.
    QTest::keyClick(form->eSearch, Qt::Key_Down);
    EXPECT_TRUE(form->eSearch->text().isEmpty());
    // DoSearch is true again here, so the unchanged cursor shows that the form clears the field
    // without starting a search of its own.
    EXPECT_EQ(data->cdsLev.FieldByName(QStringLiteral("LEVNR")).AsString(), QStringLiteral("L2"));

    grid::DataGrid& view = form->View(TPopupView::Lev);
    // GetColumnWidths is the sum of the visible columns plus a fixed 20; hidden columns do not
    // count.
    int widths = 20;
    for (const grid::GridColumn* column : view.model().visibleColumns())
        widths += column->width();
    EXPECT_EQ(form->GetColumnWidths(), widths);
    EXPECT_EQ(view.objectName(), QStringLiteral("cxrDBVLev"));
}

TEST_F(PopupFormTest, AltDownRunsTheAdvancedHandlerOnlyWhenGiven)
{
    form->show();
    int clicks = 0;
    // No handler is set yet, and the key must then neither fail nor close the form.
    QTest::keyClick(form->eSearch, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(form->isVisible());
    form->OnAvanceratClick = [&] { ++clicks; };
    QTest::keyClick(form->eSearch, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
}

TEST_F(PopupFormTest, UpdateButtonOnlyForImportableRegistersAndEntitledUsers)
{
    const std::pair<TPopupView, bool> cases[] = {
        {TPopupView::Konto, true}, {TPopupView::Objekt, true}, {TPopupView::Lev, true},
        {TPopupView::User, false}, {TPopupView::Fakturor, false},
    };
    for (const auto& [view, shown] : cases) {
        form->SetView(view);
        // isVisible is true only while the parent window is shown too, so the form has to be shown
        // before each check.
        form->show();
        EXPECT_EQ(button(QStringLiteral("&Uppdatera"))->isVisible(), shown);
        EXPECT_EQ(button(QStringLiteral("&Uppdatera"))->toolTip(), QStringLiteral("Uppdatera registret från Affärssystem"));
        form->hide();
    }
    // Lev showed the button above; with the rights emptied the same view hides it.
    data->UserInformation.Authorised = {};
    form->SetView(TPopupView::Lev);
    form->show();
    EXPECT_FALSE(button(QStringLiteral("&Uppdatera"))->isVisible());
}

TEST_F(PopupFormTest, SupplierDropDownClosedWithEscChangesNothing)
{
    addSupplier(QStringLiteral("L1"), QStringLiteral("Öberg Måleri"));
    QLineEdit editor;
    editor.setText(QStringLiteral("L9"));
    // DropDownLev returns only when the popup has closed, so the key press is queued beforehand
    // and delivered by the event loop that runs inside the call.
    QTimer::singleShot(0, form.get(), [this] { QTest::keyClick(form->eSearch, Qt::Key_Escape); });
    EXPECT_FALSE(form->DropDownLev(editor));
    EXPECT_EQ(editor.text(), QStringLiteral("L9"));
    // Closing with Esc also leaves the shared supplier list closed and unfiltered for its next
    // user.
    EXPECT_FALSE(data->cdsLev.Active());
    EXPECT_FALSE(data->cdsLev.Filtered());

    // Enter takes the row the search found.
    QTimer::singleShot(0, form.get(), [this] {
        typeText(form->eSearch, QStringLiteral("öb"));
        QTest::keyClick(form->eSearch, Qt::Key_Return);
    });
    // The editor is emptied first, so "L1" can only come from the row that was picked.
    editor.clear();
    EXPECT_TRUE(form->DropDownLev(editor));
    EXPECT_EQ(editor.text(), QStringLiteral("L1"));
}

} // namespace
