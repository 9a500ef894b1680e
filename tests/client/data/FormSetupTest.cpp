/*
 * Checks how a form is prepared when it opens and what it remembers between runs: dataset
 * connections, widget set-up, window sizes, sort index and thumbnail size. The stored values go
 * through platform::registry(), which the tests share, under keys built from the object names of
 * the form and its datasets. A test therefore names its form first and removes old keys before it
 * relies on a default. The last test checks that the data module reads its setting when
 * constructed and connects its own datasets.
 */
#include "Funkp.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "core/Settings.h"
#include "db/ClientDataSet.h"

#include <QDateEdit>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace norvika::data;

namespace {

// The test just compares the address of the server, so no provider has to be delivered.
class NullResolver : public db::ProviderResolver {
public:
    db::Provider* provider(const QString&) override { return nullptr; }
};

TEST(FormSetup, InitFormBindsTheFormsOwnDatasetsAndSetsUpItsWidgets)
{
    // Set before InitForm, since the expected date format is the short format of the default
    // locale.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    NullResolver server;
    QDialog form;
    form.setObjectName(QStringLiteral("TestForm"));
    // The provider name decides: this dataset has one and gets the server, while the next has none
    // and is left without.
    auto* bound = new db::ClientDataSet(&form);
    bound->SetProviderName(QStringLiteral("dspLev"));
    auto* memory = new db::ClientDataSet(&form);
    auto* button = new QPushButton(QStringLiteral("OK"), &form);
    auto* date = new QDateEdit(&form);
    // QTimeEdit and QDateEdit are both QDateTimeEdit in Qt, so a set-up that looked for the base
    // class would give the time editor a date format too.
    auto* time = new QTimeEdit(&form);
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    // An embedded frame does its own set-up.
    auto* frame = new QWidget(&form);
    // The property marks the frame as a form of its own. InitForm must stop there, although the
    // frame's dataset and button are also descendants of the dialog.
    frame->setProperty(shared::kFormProperty, true);
    auto* frameData = new db::ClientDataSet(frame);
    frameData->SetProviderName(QStringLiteral("dspKonto"));
    auto* frameButton = new QPushButton(frame);

    InitForm(&form, &server);
    EXPECT_EQ(bound->RemoteServer(), &server);
    EXPECT_EQ(memory->RemoteServer(), nullptr) << "an in-memory dataset keeps no server";
    EXPECT_EQ(frameData->RemoteServer(), nullptr);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_NE(frameButton->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(date->calendarPopup());
    EXPECT_EQ(date->displayFormat(), QLocale().dateFormat(QLocale::ShortFormat));
    EXPECT_EQ(time->displayFormat(), QStringLiteral("HH:mm")) << "a time editor keeps its own format";
    QLocale::setDefault(QLocale::c());
}

TEST(FormSetup, StoredSizesAndTheirLimits)
{
    QWidget form;
    form.setObjectName(QStringLiteral("StorlekForm"));
    // The limit for wide forms depends on the screen in use, so the expected width is computed
    // from it instead of being fixed.
    const QSize screen = (form.screen() ? form.screen() : QGuiApplication::primaryScreen())->size();
    auto registry = platform::registry();
    // The form's name occurs twice in the path for these sizes. The client size, checked last in
    // this test, lies one level higher.
    const QString section = QStringLiteral("forms/StorlekForm/StorlekForm/");

    // An invalid state means that nothing is written for the case. The result is 0 for a normal
    // load, 1 for a form stored as minimised and 2 when the width was cut to 100 less than the
    // screen. Width and height are judged separately: with the width "bred" the default 400 is
    // used, but the stored height 350 is kept.
    struct Case {
        const char* what;
        QVariant state, width, height;
        int result;
        QSize expected;
    };
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, 0, QSize(400, 300)},
        {"stored size", 0, 500, 350, 0, QSize(500, 350)},
        {"minimised opens at the default", 1, 500, 350, 1, QSize(400, 300)},
        {"too wide for the screen", 0, screen.width() + 1000, 200, 2, QSize(screen.width() - 100, 200)},
        {"not a number", 0, QStringLiteral("bred"), 350, 0, QSize(400, 350)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole group is removed for each case, so values from the case before cannot be read
        // by mistake.
        registry->remove(QStringLiteral("forms/StorlekForm"));
        if (c.state.isValid()) {
            registry->setValue(section + QStringLiteral("state"), c.state);
            registry->setValue(section + QStringLiteral("width"), c.width);
            registry->setValue(section + QStringLiteral("height"), c.height);
        }
        registry->sync();
        EXPECT_EQ(LoadFormSize(&form, 400, 300), c.result);
        EXPECT_EQ(form.size(), c.expected);
    }

    form.resize(640, 480);
    SaveFormSize(&form);
    // The form is made small between saving and loading, so a load that did nothing would be
    // noticed.
    form.resize(10, 10);
    EXPECT_EQ(LoadFormSize(&form, 400, 300), 0);
    EXPECT_EQ(form.size(), QSize(640, 480));

    form.resize(321, 234);
    SaveFormClientSize(&form);
    form.resize(10, 10);
    LoadFormClientSize(&form);
    EXPECT_EQ(form.size(), QSize(321, 234));
    EXPECT_EQ(platform::registry()->value(QStringLiteral("forms/StorlekForm/width")).toInt(), 321);
}

TEST(FormSetup, IndexNameAndThumbnailSize)
{
    QWidget form;
    form.setObjectName(QStringLiteral("ListForm"));
    db::ClientDataSet ds;
    ds.setObjectName(QStringLiteral("cdsLista"));
    ds.AddField(QStringLiteral("NAMN"), db::FieldType::String, 20);
    ds.CreateDataSet();
    // A key needs the names of both form and dataset, and is written once the dataset has an
    // index.
    SaveIndexName(&form, ds);
    EXPECT_FALSE(platform::registry()->contains(QStringLiteral("forms/ListForm/cdsLista/indexname"))) << "no index: nothing written";
    ds.SetIndexName(QStringLiteral("D_NAMN"));
    SaveIndexName(&form, ds);
    // The third argument replaces the dataset's name in the key, so one dataset can store an index
    // for several views.
    SaveIndexName(&form, ds, QStringLiteral("vy"));
    EXPECT_EQ(platform::registry()->value(QStringLiteral("forms/ListForm/cdsLista/indexname")).toString(), QStringLiteral("D_NAMN"));
    EXPECT_EQ(platform::registry()->value(QStringLiteral("forms/ListForm/vy/indexname")).toString(), QStringLiteral("D_NAMN"));

    // Without a stored value the size is 2. A call with a slider returns its position and also
    // stores it, so the last call, without a slider, gives 5. The order of the three calls
    // matters.
    platform::registry()->remove(QStringLiteral("config/miniaturesize"));
    EXPECT_EQ(MiniatureSize(nullptr), 2);
    QSlider slider;
    slider.setRange(0, 10);
    slider.setValue(5);
    EXPECT_EQ(MiniatureSize(&slider), 5);
    EXPECT_EQ(MiniatureSize(nullptr), 5);
}

TEST(FormSetup, DataModuleBindsItsDatasetsToItsOwnConnection)
{
    // The setting is read in the constructor. The temporary object sees no key and gets false, and
    // the object made after setValue gets true and keeps it when the key is removed.
    EXPECT_FALSE(TvbnData().UserInformation.EnkelInmatning);
    platform::registry()->setValue(QStringLiteral("config/enkelinmatning"), true);
    TvbnData data;
    EXPECT_TRUE(data.UserInformation.EnkelInmatning);
    platform::registry()->remove(QStringLiteral("config/enkelinmatning"));
    // Same rule as for forms: a dataset with a provider name uses the module's own connection, one
    // without has no server.
    for (db::ClientDataSet* ds : data.ClientDataSets()) {
        SCOPED_TRACE(ds->objectName().toStdString());
        if (ds->ProviderName().isEmpty())
            EXPECT_EQ(ds->RemoteServer(), nullptr);
        else
            EXPECT_EQ(ds->RemoteServer(), &data.dspcNorvika);
    }
    EXPECT_TRUE(data.cdsForetag.Active()) << "the company list exists empty from the start";
    EXPECT_EQ(data.TempNr, 0);
    EXPECT_FALSE(data.NASTimer.isActive());
    data.SetNastimer(true);
    EXPECT_TRUE(data.NASTimer.isActive());
    // The interval is in milliseconds, so the timer fires once a minute.
    EXPECT_EQ(data.NASTimer.interval(), 60000);
}

} // namespace
