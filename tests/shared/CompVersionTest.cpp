/*
 * Checks the list of component versions from two sides: the rows that ComponentVersions() returns,
 * and the dialog that shows them. The first test pins the exact set of names and compares some of
 * the versions with what the running libraries report. The second takes the row count from the
 * same function, so a component added to the list has to turn up in the dialog as well.
 */
#include "CompVerF.h"

#include <QMap>
#include <QRegularExpression>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace shared;

namespace {

TEST(CompVersionTest, ListsEveryComponentWithItsVersion)
{
    const QList<ComponentVersion> list = ComponentVersions();
    QStringList names;
    for (const ComponentVersion& row : list) {
        names << row.component;
        EXPECT_FALSE(row.version.isEmpty()) << row.component.toStdString();
        EXPECT_FALSE(row.copyright.isEmpty()) << row.component.toStdString();
        EXPECT_EQ(row.version, row.version.trimmed());
    }
    names.sort();
    // The names are sorted first, so the order of the function's rows does not matter here, but a
    // duplicate or an extra name still fails.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Firebird-klient"), QStringLiteral("Kompilator"), QStringLiteral("Qt"),
                                  QStringLiteral("libcurl"), QStringLiteral("libxlsxwriter"), QStringLiteral("poppler"),
                                  QStringLiteral("qpdf"), QStringLiteral("spdlog"), QStringLiteral("vmime"),
                                  QStringLiteral("zxing-cpp")}));
    // Versions the libraries report at run time.
    QMap<QString, QString> versions;
    for (const ComponentVersion& row : list)
        versions[row.component] = row.version;
    EXPECT_EQ(versions[QStringLiteral("Qt")], QString::fromLatin1(qVersion()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^3\\.\\d+\\.\\d+\\.\\d+$")).match(versions[QStringLiteral("Firebird-klient")]).hasMatch())
        << versions[QStringLiteral("Firebird-klient")].toStdString();
    EXPECT_TRUE(versions[QStringLiteral("Kompilator")].contains(u'.'));
}

TEST(CompVersionTest, WindowShowsTheListSortedByComponent)
{
    TCompVersionerForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Versioner"));
    ASSERT_EQ(form.tlVersioner->topLevelItemCount(), ComponentVersions().size());
    QStringList shown;
    for (int i = 0; i < form.tlVersioner->topLevelItemCount(); ++i)
        shown << form.tlVersioner->topLevelItem(i)->text(0);
    QStringList sorted = shown;
    // Case is ignored here, so "libcurl" comes before "Qt". The plain sort in the test above puts
    // "Qt" before it.
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(shown, sorted);

    // Showing again does not add the rows twice.
    form.hide();
    form.show();
    EXPECT_EQ(form.tlVersioner->topLevelItemCount(), ComponentVersions().size());

    form.cxButton1->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
