// Stored grid layouts: kept per user under cxViews/<form>/<view>, shared by numbered instances of
// a form, put back to the design on reset, and entries of an older program left alone.
#include "GridTestData.h"
#include "TestSupport.h"
#include "vbDevExpress.h"

#include "core/Settings.h"

#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using grid::DataGrid;
using shared::TvbDevExpress;
using shared::TvbDevGridSettings;

// A list form as the work lists have it: the form's name, the view cxgListaDBV.
struct ListForm {
    // Declared before the form, so the form and the grid it owns as a child are destroyed while
    // the dataset still exists.
    db::ClientDataSet ds;
    QWidget form;
    DataGrid* grid;

    // The form's object name and the grid's name together decide where a layout is stored. The
    // columns are added in a fixed order and width, so all instances start from an equal design
    // and their captured layouts can be compared with each other.
    explicit ListForm(const QString& name)
    {
        gridtest::fillInvoices(ds);
        form.setObjectName(name);
        grid = new DataGrid(&form);
        grid->setObjectName(QStringLiteral("cxgListaDBV"));
        grid->setDataSet(&ds);
        for (const char* field : {"SYSTEMNR", "NAMN", "DATUM", "BELOPP", "STATUS"})
            grid->addColumn(QString::fromLatin1(field), {}, 80);
    }
    grid::GridColumn& column(const char* field) { return *grid->columnByField(QString::fromLatin1(field)); }
    // What a user does to the list: hide, move, widen, sort, group.
    void rearrange()
    {
        column("BELOPP").setVisible(false);
        column("STATUS").setIndex(0);
        column("NAMN").setWidth(210);
        // The sort also reaches the dataset: after a reload the first test finds it there as the
        // index D_NAMN.
        grid->model().setSorting({{"NAMN", grid::SortOrder::Descending}});
        grid->setGroupColumn(&column("STATUS"));
    }
};

// Every key and value below a group of the registry.
QMap<QString, QVariant> registryGroup(const QString& group)
{
    // Keys come back relative to the group and include those of its subgroups. A group that does
    // not exist gives an empty map, and comparing two maps shows whether anything was written in
    // between.
    auto reg = platform::registry();
    reg->beginGroup(group);
    QMap<QString, QVariant> values;
    for (const QString& key : reg->allKeys())
        values.insert(key, reg->value(key));
    return values;
}

class DevExpressLayout : public ::testing::Test {
protected:
    DevExpressLayout()
    {
        // The registry outlives a test, so layouts left by an earlier one are removed first.
        platform::registry()->remove(QStringLiteral("cxViews"));
        dx.setObjectName(QStringLiteral("vbDevExpress"));
        dx.RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");
    }

    TvbDevExpress dx;
};

TEST_F(DevExpressLayout, SavedLayoutReloadsInAnotherInstanceAndResetBringsTheDesignBack)
{
    ListForm first(QStringLiteral("MottagnaForm_2"));
    const grid::ViewLayout design = first.grid->captureLayout();
    TvbDevGridSettings loaded;
    // A value no store here uses, so the check below proves that the load sets the version to 1
    // itself when nothing is stored.
    loaded.Version = 99;
    dx.LoadStoredProperties(*first.grid, loaded);
    EXPECT_EQ(loaded.Version, 1) << "nothing stored yet";
    EXPECT_EQ(first.grid->captureLayout(), design);

    first.rearrange();
    const grid::ViewLayout changed = first.grid->captureLayout();
    dx.SaveStoredProperties(*first.grid, TvbDevGridSettings{3});
    // The version lies in a settings group of its own below the view. The form part of the path
    // has lost its "_2".
    EXPECT_EQ(platform::registry()->value(QStringLiteral("cxViews/MottagnaForm/cxgListaDBV/settings/version")).toInt(), 3);
    EXPECT_TRUE(registryGroup(QStringLiteral("cxViews/MottagnaForm_2")).isEmpty()) << "stored under the first instance's name";

    // Next run: another instance finds it through the one-argument load.
    ListForm second(QStringLiteral("MottagnaForm_1"));
    // A new object stands for a new program run: it has seen no grid yet, so all it knows about
    // the layout must come from the registry.
    TvbDevExpress nextRun;
    nextRun.RegistryKey = dx.RegistryKey;
    TvbDevGridSettings version;
    // MottagnaForm_1 is shortened to MottagnaForm just as MottagnaForm_2 was, so both instances
    // use the same entry.
    nextRun.LoadStoredProperties(*second.grid, version);
    EXPECT_EQ(version.Version, 3);
    EXPECT_EQ(second.grid->captureLayout(), changed);
    EXPECT_EQ(second.ds.IndexName(), QStringLiteral("D_NAMN"));
    EXPECT_EQ(second.grid->model().groupColumn(), &second.column("STATUS"));

    // The explicit form name is used as it is.
    ListForm third(QStringLiteral("MottagnaForm_2"));
    // A name given by the caller is not shortened. Nothing is stored under MottagnaForm_2, so the
    // third grid keeps its design.
    nextRun.LoadStoredProperties(*third.grid, QStringLiteral("MottagnaForm_2"));
    EXPECT_EQ(third.grid->captureLayout(), design);

    // Reset: the design again, the stored entry untouched until the next store.
    const auto stored = registryGroup(QStringLiteral("cxViews/MottagnaForm"));
    // The design to go back to is the one this object saw when it loaded the second grid, before
    // the stored layout was applied.
    nextRun.ResetProperties(*second.grid);
    EXPECT_EQ(second.grid->captureLayout(), design);
    EXPECT_EQ(second.ds.IndexName(), QString());
    EXPECT_FALSE(second.grid->model().grouped());
    EXPECT_EQ(registryGroup(QStringLiteral("cxViews/MottagnaForm")), stored);

    // A reset before any load has no design to go back to and changes nothing.
    ListForm fourth(QStringLiteral("LevForm"));
    fourth.rearrange();
    const grid::ViewLayout before = fourth.grid->captureLayout();
    TvbDevExpress fresh;
    fresh.RegistryKey = dx.RegistryKey;
    fresh.ResetProperties(*fourth.grid);
    EXPECT_EQ(fourth.grid->captureLayout(), before);
}

struct FormNameCase {
    const char* name;
    const char* normalized;
};

class DevExpressFormNames : public ::testing::TestWithParam<FormNameCase> {};

TEST_P(DevExpressFormNames, NumberedInstancesShareTheFirstInstancesName)
{
    EXPECT_EQ(TvbDevExpress::NormalizeFormName(QString::fromUtf8(GetParam().name)), QString::fromUtf8(GetParam().normalized));
}

// A positive number after the last underscore is cut off, and the remaining underscores go with
// it: "A_B_7" becomes "AB" and "Form__3" becomes "Form". Zero, a negative number or a word after
// the underscore leaves the whole name alone, underscores included. So does "_5", which has
// nothing in front of the underscore.
INSTANTIATE_TEST_SUITE_P(Names, DevExpressFormNames,
                         ::testing::Values(FormNameCase{"A_B_0", "A_B_0"}, FormNameCase{"Lista_x", "Lista_x"},
                                           FormNameCase{"A_B_7", "AB"}, FormNameCase{"MottagnaForm_2", "MottagnaForm"},
                                           FormNameCase{"Form__3", "Form"}, FormNameCase{"_5", "_5"},
                                           FormNameCase{"X_-1", "X_-1"}, FormNameCase{"MainForm", "MainForm"}));

TEST_F(DevExpressLayout, AnEntryOfAnOlderProgramIsIgnoredAndLeftAsItWas)
{
    const QString view = QStringLiteral("cxViews/MottagnaForm/cxgListaDBV/");
    // Three ways an entry can lack a usable format number: no value at all, zero, and a text that
    // is not a number. In each case the layout has to be passed over without an error.
    for (const QVariant& format : {QVariant(), QVariant(0), QVariant(QStringLiteral("x"))}) {
        platform::registry()->remove(QStringLiteral("cxViews"));
        {
            auto reg = platform::registry();
            // The length is given because the second byte is zero; without it the array would end
            // after one byte.
            reg->setValue(view + QStringLiteral("cxgListaDBV/Columns"), QByteArray("\x01\x00\x02 old binary form", 20));
            reg->setValue(view + QStringLiteral("cxgListaDBV/Index"), 4);
            if (format.isValid())
                reg->setValue(view + QStringLiteral("cxgListaDBV/Format"), format);
            reg->setValue(view + QStringLiteral("settings/version"), 2);
        }
        const auto before = registryGroup(QStringLiteral("cxViews"));
        ListForm list(QStringLiteral("MottagnaForm"));
        const grid::ViewLayout design = list.grid->captureLayout();
        TvbDevGridSettings version;
        EXPECT_NO_THROW(dx.LoadStoredProperties(*list.grid, version));
        EXPECT_EQ(list.grid->captureLayout(), design) << "format " << format.toString().toStdString();
        // The version is read separately from the layout, so it still arrives when the layout
        // itself is ignored.
        EXPECT_EQ(version.Version, 2);
        EXPECT_EQ(registryGroup(QStringLiteral("cxViews")), before) << "loading writes nothing";
    }

    // A layout of this form that names a column the grid no longer has: the rest applies.
    {
        ListForm old(QStringLiteral("MottagnaForm"));
        grid::ViewLayout layout = old.grid->captureLayout();
        // Index 1 is NAMN, the second column the form adds. Only the captured copy is changed, not
        // the grid.
        layout.columns[1].width = 250;
        layout.columns.append({QStringLiteral("BORTTAGEN"), 0, true, 90, 0, grid::SortOrder::Ascending, -1});
        auto reg = platform::registry();
        layout.write(*reg, view + QStringLiteral("cxgListaDBV"));
    }
    // A new form starts with 80 as the width of NAMN, so 250 can only come from the stored layout.
    ListForm list(QStringLiteral("MottagnaForm"));
    EXPECT_NO_THROW(dx.LoadStoredProperties(*list.grid));
    EXPECT_EQ(list.column("NAMN").width(), 250);
}

TEST_F(DevExpressLayout, BlankRegistryKeyIsRefusedBeforeAnythingHappens)
{
    ListForm list(QStringLiteral("MottagnaForm"));
    // Blanks alone count as no key.
    dx.RegistryKey = QStringLiteral("  ");
    const QString refused = QStringLiteral("RegistryKey inte angiven i vbDevExpress");
    using testsupport::errorOf;
    EXPECT_EQ(errorOf([&] { dx.LoadStoredProperties(*list.grid); }), refused);
    EXPECT_EQ(errorOf([&] { dx.SaveStoredProperties(*list.grid, TvbDevGridSettings{2}); }), refused);
    EXPECT_EQ(errorOf([&] { dx.ResetProperties(*list.grid, QStringLiteral("MottagnaForm")); }), refused);
    EXPECT_EQ(errorOf([&] { dx.SearchColumn(*list.grid, 1, QStringLiteral("a")); }), refused);
    EXPECT_EQ(errorOf([&] { dx.GetColumnIndex(*list.grid, QStringLiteral("NAMN")); }), refused);
    EXPECT_EQ(errorOf([&] { dx.InitGridView(*list.grid); }), refused);
    EXPECT_EQ(errorOf([&] { dx.AddEmptyPost(list.ds); }), refused);
    QStringList names{QStringLiteral("GroupByBox")};
    EXPECT_EQ(errorOf([&] { dx.GetStoredProperties(*list.grid, names); }), refused);
    // errorOf gives an empty text when nothing is thrown. The store without settings hides the
    // refusal from its caller, while the one with settings above lets it through.
    EXPECT_EQ(errorOf([&] { dx.SaveStoredProperties(*list.grid); }), QString()) << "the plain store swallows it";
    // Without a column index the search reports false instead of raising the error, unlike the
    // search in a given column above.
    EXPECT_FALSE(dx.SearchColumn(*list.grid, QStringLiteral("a")));
    EXPECT_TRUE(registryGroup(QStringLiteral("cxViews")).isEmpty());
}

TEST_F(DevExpressLayout, TheStoredPropertiesHandlerKeepsViewOptionsOutOfTheLayout)
{
    ListForm list(QStringLiteral("LevForm"));
    list.grid->setGroupByBoxVisible(true);
    dx.SaveStoredProperties(*list.grid, QStringLiteral("LevForm"));
    ASSERT_TRUE(list.grid->OnGetStoredProperties) << "the store hands the view its handler";
    const QString group = QStringLiteral("cxViews/LevForm/cxgListaDBV/cxgListaDBV");
    auto reg = platform::registry();
    // No version was passed to the store, so it writes 1.
    EXPECT_EQ(reg->value(QStringLiteral("cxViews/LevForm/cxgListaDBV/settings/version")).toInt(), 1);
    // The layout is stored in a group that repeats the view's name, next to the settings group.
    ASSERT_TRUE(grid::ViewLayout::read(*reg, group));
    EXPECT_FALSE(grid::ViewLayout::read(*reg, group)->viewProperties.contains(QStringLiteral("GroupByBox")));

    ListForm own(QStringLiteral("LevForm"));
    // A handler that removes nothing from the list, so GroupByBox stays among the stored
    // properties. It has to be in place before the store, which installs its own only on a view
    // without one.
    own.grid->OnGetStoredProperties = [](DataGrid&, QStringList&) {};
    own.grid->setGroupByBoxVisible(true);
    // Same form and view name as before, so this store replaces the first layout and the read
    // below sees the new one.
    dx.SaveStoredProperties(*own.grid, QStringLiteral("LevForm"));
    EXPECT_TRUE(grid::ViewLayout::read(*reg, group)->viewProperties.value(QStringLiteral("GroupByBox")).toBool())
        << "a view with a handler of its own keeps it";
}

} // namespace
