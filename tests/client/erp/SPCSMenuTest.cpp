// The program's menu in Visma Administration's menu file.

#include "../data/DataModuleFixture.h"

#include "visma/ErpAdmin.h"
#include "visma/SPCSMenu.h"
#include "vbFunc.h"

#include <QDomDocument>
#include <QTemporaryDir>

using namespace datatest;
using namespace norvika::erp::visma;

namespace {

// Lets the menu code write DynamicMenu.xml into temporary folders and compares the result in a
// flattened text form. The fixture supplies a program folder, a folder for the menu file and a
// recorder of message boxes. CreateDynamicMenu on the admin object is judged by the outline of the
// file, its XML declaration and the one box shown. Execute on a bare menu object is judged by its
// errors and by the file staying as it was. The first test keeps one file through its cases, so
// their order matters.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// "Menu(Name): item[Path|Parameters|ModuleId]; ..." of every menu in the file.
QString outline(const QString& path)
{
    QDomDocument doc;
    // The raw bytes go to the parser, so the encoding named in the XML declaration decides how å
    // and ö are read.
    doc.setContent(readAll(path));
    QStringList menus;
    for (QDomElement m = doc.documentElement().firstChildElement(); !m.isNull(); m = m.nextSiblingElement()) {
        QStringList items;
        for (QDomElement i = m.firstChildElement(); !i.isNull(); i = i.nextSiblingElement()) {
            if (i.tagName() == u"Separator") {
                items << QStringLiteral("-");
                continue;
            }
            QStringList attributes;
            const QDomNamedNodeMap map = i.attributes();
            for (int a = 0; a < map.count(); ++a)
                attributes << map.item(a).nodeName() + QLatin1Char('=') + map.item(a).nodeValue();
            // QDomNamedNodeMap promises no order, so sorting gives an item one fixed spelling:
            // ModuleId before Parameters before Path.
            attributes.sort();
            items << i.text() + QLatin1Char('[') + attributes.join(QLatin1Char('|')) + QLatin1Char(']');
        }
        menus << m.tagName() + QLatin1Char('(') + m.attribute(QStringLiteral("Name")) + QStringLiteral("): ") + items.join(QStringLiteral("; "));
    }
    return doc.documentElement().tagName() + QLatin1Char('\n') + menus.join(QLatin1Char('\n'));
}

void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // ASSERT_TRUE returns from this helper alone: after a failed open the caller goes on, with the
    // failure recorded. Opening for writing truncates, so the text replaces any old content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class IntegrationMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The admin object is built on the data module, so data has to exist first. Members are
        // destroyed in reverse order of declaration, which takes erp down before data, and data
        // before install.
        data = dataModule(install);
        erp = std::make_unique<TErpAdmin>(*data);
        erp->ProgramFolder = program.path();
        common = dir.path() + QStringLiteral("/Gemensamma filer");
        QDir().mkpath(common);
        // The main item's Path names this file. NorvikaViewer is left out here because the first
        // cases expect a menu without the viewer's item.
        write(program.filePath(QStringLiteral("VebroNorvika")), "#!/bin/sh\n");
    }
    QString file() const { return common + QStringLiteral("/DynamicMenu.xml"); }

    Installation install;
    std::unique_ptr<norvika::data::TvbnData> data;
    std::unique_ptr<TErpAdmin> erp;
    QTemporaryDir dir, program;
    QString common;
    MessageBoxes boxes;
};

} // namespace

TEST_F(IntegrationMenu, WritesTheProgramsMenuAndLeavesOtherMenusAlone)
{
    const QString mainItem = QStringLiteral("Norvika[Parameters=|Path=%1/VebroNorvika]").arg(program.path());
    // Only a percent sign followed by a digit is a placeholder to arg, so %R, %U and %F stay as
    // they are in the expected text.
    const QString viewerItem = QStringLiteral("Visa faktura (NAS)[ModuleId=REG_ID_SUPPLIER_INVOICE|Parameters=/lev %R %U %F|Path=%1/NorvikaViewer]")
                                   .arg(program.path());
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString expected;
    };
    // State carries over from case to case: the second finds the file of the first, and the viewer
    // created in the third is still installed in the fourth, which therefore expects its item too.
    const Case cases[] = {
        {"a new file", [] {}, QStringLiteral("DynamicMenuSetup\nMenu(Vebro Norvika): %1; -").arg(mainItem)},
        {"again: the items are replaced, not doubled", [] {}, QStringLiteral("DynamicMenuSetup\nMenu(Vebro Norvika): %1; -").arg(mainItem)},
        {"with the viewer installed beside the program",
         [&] { write(program.filePath(QStringLiteral("NorvikaViewer")), "#!/bin/sh\n"); },
         QStringLiteral("DynamicMenuSetup\nMenu(Vebro Norvika): %1; -; %2").arg(mainItem, viewerItem)},
        {"another program's menus stay; ours is the last of its name",
         [&] {
             // \xf6 and \xe5 are ö and å as single ISO-8859-1 bytes. The expected "Kör åtta" shows
             // that a foreign menu's text survives both the reading and the writing. The
             // lower-case menu element with its upper-case name must keep its lone separator.
             write(file(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Meny><Menu Name=\"Annat program\"><MenuItem Path=\"x\">K\xf6r \xe5tta</MenuItem></Menu>"
                           "<menu Name=\"VEBRO NORVIKA\"><Separator/></menu><Menu Name=\"Vebro Norvika\"><MenuItem Path=\"gammal\">Gammal</MenuItem></Menu></Meny>");
         },
         QStringLiteral("Meny\nMenu(Annat program): Kör åtta[Path=x]\nmenu(VEBRO NORVIKA): -\nMenu(Vebro Norvika): %1; -; %2").arg(mainItem, viewerItem)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Boxes pile up over the cases, so they are emptied before the call to let the count below
        // cover this call alone.
        boxes.texts.clear();
        erp->CreateDynamicMenu(common);
        EXPECT_EQ(outline(file()), c.expected);
        EXPECT_TRUE(readAll(file()).startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.texts[0], QStringLiteral("Integrationsmenyn i Visma Administration har uppdaterats!\r\nDynamicMenu.xml har skapats i %1/\r\n\r\nStarta om Visma Administration!").arg(common));
    }
}

TEST_F(IntegrationMenu, RefusesWhatItCannotWriteAndLeavesTheFileWhole)
{
    TSPCSMenu menu;
    // Each row breaks one precondition and meets the others, so the message shows which check
    // refused. A name or path of one blank counts as missing.
    const struct {
        QString name, path;
        bool items;
        QString message;
    } cases[] = {
        {QStringLiteral(" "), common, true, QStringLiteral("Inget namn angivet för menyn")},
        {QStringLiteral("M"), common, false, QStringLiteral("Finns inga menyval att skapa")},
        {QStringLiteral("M"), QStringLiteral(" "), true, QStringLiteral("Ingen sökväg till gemensamma filer i SPCS")},
    };
    for (const auto& c : cases) {
        TSPCSMenu m;
        m.Menu = c.name;
        m.SPCSPath = c.path;
        if (c.items)
            m.Items.Add().ItemText = QStringLiteral("X");
        expectFailure([&] { m.Execute(); }, c.message);
    }
    // A file that is not XML is not replaced.
    write(file(), "<trasig");
    TSPCSMenu broken;
    broken.Menu = QStringLiteral("Vebro Norvika");
    broken.SPCSPath = common;
    broken.Items.Add().ItemText = QStringLiteral("X");
    // The tag is left unclosed, so parsing fails. The comparison after it proves that the file was
    // not truncated before the error was raised.
    EXPECT_THROW(broken.Execute(), shared::EmyException);
    EXPECT_EQ(readAll(file()), QByteArray("<trasig"));
    // A folder that cannot be written: nothing, and no message of success.
    TSPCSMenu missing;
    missing.Menu = QStringLiteral("Vebro Norvika");
    // This folder is deliberately not created, so the error has to come from creating the file.
    missing.SPCSPath = dir.path() + QStringLiteral("/finns inte");
    missing.Items.Add().ItemText = QStringLiteral("X");
    expectFailure([&] { missing.Execute(); }, QStringLiteral("Kunde inte skapa filen %1/finns inte/DynamicMenu.xml").arg(dir.path()));
    // The boxes are not cleared anywhere in this test, so this covers every refusal above, not
    // just the last.
    EXPECT_TRUE(boxes.texts.isEmpty());
}
