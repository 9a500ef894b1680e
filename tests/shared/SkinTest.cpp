/*
 * Runs a skin controller against a real skin archive and a real engine, and checks what reaches
 * the application's style, style sheet and palette. Before each test the fixture packs the source
 * tree's skin files into a fresh archive, binds a counting engine and loads the archive. The tests
 * then follow one path: setters choose a file, skin or kind, Activate hands the choice to the
 * engine, and the engine changes qApp. Since qApp and the stored settings outlive a test, the
 * fixture resets both afterwards.
 */
#include "vbSkinController.h"
#include "TestSupport.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>

#include <zip.h>

#include <gtest/gtest.h>

#include <map>

using namespace shared;

namespace {

// Writes a ZIP archive with the given entries.
void writeZip(const QString& path, const std::map<QString, QByteArray>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // An ASSERT_ here only leaves this helper; the calling test is marked as failed but runs on.
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, data] : entries) {
        // The last argument 0 leaves the bytes with the caller, and libzip reads them only in
        // zip_close. The map must therefore live until then, which holds because it belongs to the
        // caller.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        ASSERT_GE(zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Counts how often the look is applied, and can be told to fail.
class RecordingEngine : public SkinEngine {
public:
    int applied = 0;
    bool fail = false;

protected:
    void applyLook(const QString& styleName, const QString& styleSheet) override
    {
        // Throwing before the counter and the base call means a failed attempt is neither counted
        // nor visible in the application's style.
        if (fail)
            throw EmyException(QStringLiteral("Stilen kunde inte sättas"));
        ++applied;
        SkinEngine::applyLook(styleName, styleSheet);
    }
};

// The engine is declared before the controller that points to it, so it is destroyed after it;
// keep that order.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skin file as it is shipped, packed from the source tree.
        const QDir skins(testenv::sourcePath(QStringLiteral("src/shared/skins")));
        std::map<QString, QByteArray> entries;
        for (const QString& name : skins.entryList(QDir::Files))
            entries[name] = testsupport::readFile(skins.filePath(name));
        shipped = dir.filePath(QStringLiteral("norvika.skinres"));
        writeZip(shipped, entries);
        graphiteSheet = QString::fromUtf8(entries[QStringLiteral("graphite.qss")]);

        controller.setSkinController(&engine);
        controller.setFileName(shipped);
    }

    void TearDown() override
    {
        // The style sheet belongs to the whole process, so without this a skin applied here would
        // colour the next test's widgets.
        qApp->setStyleSheet(QString());
        // Removes every key below config/skin. ChoicePersistsInTheRegistry starts by expecting the
        // defaults and would otherwise meet an earlier choice.
        QSettings(QStringLiteral("Vebro"), QStringLiteral("Norvika")).remove(QStringLiteral("config/skin"));
    }

    QTemporaryDir dir;
    QString shipped;
    QString graphiteSheet;
    RecordingEngine engine;
    TvbSkinController controller;
};

TEST_F(SkinTest, ShippedSkinFileListsItsSkins)
{
    EXPECT_EQ(controller.FileName(), shipped);
    EXPECT_EQ(controller.SkinNames(), (QStringList{QStringLiteral("Office2010Blue"), QStringLiteral("Graphite")}));
    EXPECT_EQ(controller.SkinDisplayNames(), (QStringList{QStringLiteral("Office 2010 Blå"), QStringLiteral("Grafit")}));
    EXPECT_EQ(controller.StandardSkin(), SkinEngine::StandardSkinName);
}

TEST_F(SkinTest, ActivatingASkinAppliesItsStyleSheet)
{
    // Any message from Qt, such as a style sheet it cannot parse, fails the test. Use only EXPECT_
    // until the old handler is put back: an ASSERT_ would return early and leave this one
    // installed for later tests.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
        ADD_FAILURE() << "Qt complained: " << msg.toStdString();
    });
    // Names match without regard to case, but ActiveSkin gives back the spelling that was set. The
    // index is 1 because Graphite is second in the file's list.
    controller.setActiveSkin(QStringLiteral("graphite"));
    controller.setUseSkins(true);
    controller.Activate();

    EXPECT_EQ(controller.ActiveSkin(), QStringLiteral("graphite"));
    EXPECT_EQ(controller.SkinIndex(), 1);
    // The engine reports one fixed name for any skin loaded from a file; the skin's own name is
    // asked of the controller.
    EXPECT_EQ(engine.skinName(), SkinEngine::UserSkinName);
    EXPECT_EQ(qApp->styleSheet(), graphiteSheet);
    // The sheet must parse: a widget polished with it picks up its colours.
    QWidget widget;
    // A widget that is never shown is not polished by itself, and its palette would lack the
    // sheet's colours.
    widget.ensurePolished();
    EXPECT_EQ(widget.palette().color(QPalette::Window), QColor(QStringLiteral("#2d2f33")));
    qInstallMessageHandler(previous);

    EXPECT_EQ(engine.contentColor(), QColor(QStringLiteral("#3a3d42"))) << "the page view's colour comes with the skin";

    // Going from one file skin to another must also apply, although the engine's skin name is the
    // same for both.
    controller.setSkinIndex(0);
    controller.Activate();
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#dfe9f5")));
    EXPECT_EQ(engine.contentColor(), QColor(QStringLiteral("#c9d8ec")));

    controller.setUseSkins(false);
    controller.Activate();
    EXPECT_FALSE(engine.contentColor().isValid()) << "the plain looks leave the view's own background";
}

TEST_F(SkinTest, SkinsTheFileCannotGiveFallBackToTheStandardSkin)
{
    // Each skin has one fault only: the first names a sheet that is not in the archive, the second
    // has its sheet but asks for an unknown widget style.
    writeZip(dir.filePath(QStringLiteral("trasig.skinres")),
             {{QStringLiteral("skins.json"),
               R"({"skins": [{"name": "UtanBlad", "styleSheet": "saknas.qss"},
                             {"name": "OkändStil", "style": "Motif", "styleSheet": "a.qss"}]})"},
              {QStringLiteral("a.qss"), "QWidget { color: red; }"}});

    struct Case {
        const char* name;
        QString file;
        QString skin;
    };
    const std::vector<Case> cases = {
        {"unknown name", shipped, QStringLiteral("Finns inte")},
        {"style sheet missing", dir.filePath(QStringLiteral("trasig.skinres")), QStringLiteral("UtanBlad")},
        {"widget style unknown", dir.filePath(QStringLiteral("trasig.skinres")), QStringLiteral("OkändStil")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a working Graphite, so the standard skin seen afterwards comes
        // from the refusal and not from the case before.
        controller.setFileName(shipped);
        controller.setActiveSkin(QStringLiteral("Graphite"));
        ASSERT_EQ(controller.ActiveSkin(), QStringLiteral("Graphite"));
        controller.setFileName(c.file);
        controller.setActiveSkin(c.skin);
        // The fallback happens when the skin is chosen, before Activate, which then has a valid
        // skin to apply and does not throw.
        EXPECT_EQ(controller.ActiveSkin(), SkinEngine::StandardSkinName);
        controller.setUseSkins(true);
        EXPECT_NO_THROW(controller.Activate());
        EXPECT_EQ(engine.skinName(), SkinEngine::StandardSkinName);
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
    }
}

TEST_F(SkinTest, SkinIndexOutOfRangeChoosesTheStandardSkin)
{
    // The file holds two skins, so 0 and 1 are valid and 2 is the first index past the end. The
    // standard skin itself is reported as -1.
    for (int index : {-1, 2, 99}) {
        controller.setSkinIndex(1);
        ASSERT_EQ(controller.ActiveSkin(), QStringLiteral("Graphite"));
        controller.setSkinIndex(index);
        EXPECT_EQ(controller.ActiveSkin(), SkinEngine::StandardSkinName) << index;
        EXPECT_EQ(controller.SkinIndex(), -1);
    }
}

TEST_F(SkinTest, StandardOrCurrentSkinIsTakenWithoutReadingTheFile)
{
    controller.setActiveSkin(QStringLiteral("Graphite"));
    // With the archive gone, a setter that went back to the file would fail and fall back, which
    // the next checks would show.
    ASSERT_TRUE(QFile::remove(shipped));

    controller.setActiveSkin(QStringLiteral("GRAPHITE"));
    EXPECT_EQ(controller.ActiveSkin(), QStringLiteral("GRAPHITE"));
    controller.setActiveSkin(QStringLiteral("standard"));
    EXPECT_EQ(controller.ActiveSkin(), QStringLiteral("standard"));
    // Choosing the standard skin does not unload the last file skin from the engine.
    EXPECT_EQ(engine.userSkin(), QStringLiteral("Graphite"));

    controller.setUseSkins(true);
    controller.Activate();
    EXPECT_EQ(engine.skinName(), QStringLiteral("standard"));
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(SkinTest, KindIndexSwitchesSkinsOffAndTakesEffectOnActivate)
{
    controller.setActiveSkin(QStringLiteral("Graphite"));
    controller.setUseSkins(true);
    controller.Activate();

    // UseSkins changes at once, while KindIndex keeps reporting the old kind until Activate has
    // passed the new one to the engine.
    controller.setKindIndex(2);
    EXPECT_FALSE(controller.UseSkins());
    EXPECT_EQ(controller.KindIndex(), int(lfFlat));
    controller.Activate();
    EXPECT_EQ(controller.KindIndex(), 2);
    EXPECT_EQ(engine.kind(), lfUltraFlat);
    EXPECT_FALSE(engine.useSkins());
    EXPECT_NE(qApp->styleSheet(), graphiteSheet);
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("border-radius: 0")));

    // Unlike setKindIndex, setKind changes the widget style directly, with no Activate in between.
    controller.setKind(lfStandard);
    EXPECT_EQ(controller.KindIndex(), int(lfStandard));
    EXPECT_EQ(qApp->style()->name(), QStringLiteral("windows"));
    controller.setKind(lfFlat);
    EXPECT_EQ(qApp->style()->name(), QStringLiteral("fusion"));
}

TEST_F(SkinTest, OneSwitchAppliesOnce)
{
    controller.setActiveSkin(QStringLiteral("Graphite"));
    controller.setUseSkins(true);
    // Counting starts here so that only Activate is measured, whatever the setters did. The second
    // call finds nothing changed and must not apply again.
    engine.applied = 0;
    controller.Activate();
    EXPECT_EQ(engine.applied, 1);
    controller.Activate();
    EXPECT_EQ(engine.applied, 1);
}

TEST_F(SkinTest, FailuresOfActivate)
{
    TvbSkinController unbound;
    EXPECT_EQ(testsupport::errorOf([&] { unbound.Activate(); }),
              QStringLiteral("Ingen SkinController angiven! (TvbSkinController)"));

    QWidget window;
    controller.setWindowHandle(&window);
    controller.setActiveSkin(QStringLiteral("Graphite"));
    controller.setUseSkins(true);
    engine.fail = true;
    EXPECT_THROW(controller.Activate(), EmyException);
    // An error on the way must not leave the window with its updates switched off, or it would
    // stop repainting.
    EXPECT_TRUE(window.updatesEnabled());

    // The failed attempt must not be remembered as done, or this retry would be skipped as an
    // unchanged choice.
    engine.fail = false;
    controller.Activate();
    EXPECT_EQ(qApp->styleSheet(), graphiteSheet);
}

TEST_F(SkinTest, SkinFileThatIsMissingOrBroken)
{
    // A missing file is no exception, but it empties the lists while FileName keeps the last good
    // path.
    controller.setFileName(dir.filePath(QStringLiteral("saknas.skinres")));
    EXPECT_EQ(controller.FileName(), shipped);
    EXPECT_TRUE(controller.SkinNames().isEmpty());
    EXPECT_TRUE(controller.SkinDisplayNames().isEmpty());

    const QString broken = dir.filePath(QStringLiteral("ingen.skinres"));
    testsupport::writeFile(broken, "ingen zip");
    // Reloading the good file fills the lists again, so their being empty below is the broken
    // archive's doing.
    controller.setFileName(shipped);
    EXPECT_THROW(controller.setFileName(broken), EmyException);
    EXPECT_EQ(controller.FileName(), shipped);
    EXPECT_TRUE(controller.SkinNames().isEmpty());
}

TEST_F(SkinTest, ChoicePersistsInTheRegistry)
{
    // Nothing stored yet: the program's defaults.
    LoadSkinSettings(controller);
    EXPECT_EQ(controller.ActiveSkin(), QStringLiteral("Office2010Blue"));
    EXPECT_TRUE(controller.UseSkins());
    EXPECT_EQ(controller.Kind(), lfFlat);

    // All three values differ from the defaults checked above, so a load that quietly fell back to
    // defaults would show.
    controller.setActiveSkin(QStringLiteral("Graphite"));
    controller.setUseSkins(false);
    controller.setKind(lfOffice11);
    SaveSkinSettings(controller);

    QSettings settings(QStringLiteral("Vebro"), QStringLiteral("Norvika"));
    EXPECT_EQ(settings.value(QStringLiteral("config/skin/name")).toString(), QStringLiteral("Graphite"));

    // A second engine and controller share nothing with the first, so what they load can only come
    // from the stored settings.
    RecordingEngine otherEngine;
    TvbSkinController restarted;
    restarted.setSkinController(&otherEngine);
    restarted.setFileName(shipped);
    LoadSkinSettings(restarted);
    EXPECT_EQ(restarted.ActiveSkin(), QStringLiteral("Graphite"));
    EXPECT_FALSE(restarted.UseSkins());
    EXPECT_EQ(restarted.Kind(), lfOffice11);
}

} // namespace
