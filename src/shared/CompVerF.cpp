#include "CompVerF.h"

#include "PdfUnit.h"
#include "XlsxApi.h"
#include "vbFunc.h"
#include "firebird/FbDatabase.h"
#include "net/CurlApi.h"
#include "net/NetError.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include <ZXing/ZXVersion.h>
#include <spdlog/version.h>
#include <vmime/config.hpp>

namespace shared {

namespace {

// Clang defines __GNUC__ as well, so its test has to come first; in the other order a Clang build
// would be listed as GCC.
ComponentVersion compiler()
{
#if defined(__clang__)
    return {QStringLiteral("Kompilator"), QStringLiteral("Clang " __clang_version__), QStringLiteral("LLVM Project")};
#elif defined(__GNUC__)
    return {QStringLiteral("Kompilator"), QStringLiteral("GCC " __VERSION__), QStringLiteral("Free Software Foundation")};
#else
    return {QStringLiteral("Kompilator"), QStringLiteral("okänd"), QString()};
#endif
}

QString curlVersion()
{
    // libcurl is only opened for network work; listing versions opens it too.
    try {
        // Prefers the version of the library loaded at run time, which can differ from the
        // headers. LIBCURL_VERSION, the header's text, serves when the call gives no data.
        const curl_version_info_data* info = net::curlApi().version_info(CURLVERSION_NOW);
        return info && info->version ? QString::fromLatin1(info->version) : QStringLiteral(LIBCURL_VERSION);
    } catch (const net::NetError&) {
        return QStringLiteral("saknas");
    }
}

// The PDF engine and the Excel library are opened for their own work only; listing versions
// opens them too.
QString libraryVersion(const std::function<QString()>& version)
{
    // Takes a function and not a finished string, so that opening the library happens inside this
    // try block. Called directly in the list below, a failure would leave ComponentVersions before
    // any row was returned. Only EmyException is turned into "saknas"; other exceptions pass
    // through.
    try {
        return version();
    } catch (const EmyException&) {
        return QStringLiteral("saknas");
    }
}

// The first column sorts without regard to case, so "libcurl" stands among the other l's.
class VersionItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // Compares whichever column the tree is sorted by, or the first when the item is in no
        // tree. Ignoring case puts "libcurl" before "Qt", where a plain comparison would put the
        // capital first. Versions are compared as text too, so "10.1" comes before "9.2".
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

} // namespace

QList<ComponentVersion> ComponentVersions()
{
    QList<ComponentVersion> list = {
        compiler(),
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion()), QStringLiteral("The Qt Company Ltd")},
        {QStringLiteral("Firebird-klient"), fb::engineVersion(), QStringLiteral("Firebird Foundation")},
        {QStringLiteral("poppler"), libraryVersion(&TvbPdf::PopplerVersion), QStringLiteral("The Poppler Developers")},
        {QStringLiteral("qpdf"), libraryVersion(&TvbPdf::QpdfVersion), QStringLiteral("Jay Berkenbilt")},
        {QStringLiteral("zxing-cpp"),
         QStringLiteral("%1.%2.%3").arg(ZXING_VERSION_MAJOR).arg(ZXING_VERSION_MINOR).arg(ZXING_VERSION_PATCH),
         QStringLiteral("ZXing authors")},
        // The version built against: the mail library is opened only for mail work.
        {QStringLiteral("vmime"), QStringLiteral(VMIME_VERSION), QStringLiteral("Vincent Richard")},
        {QStringLiteral("libcurl"), curlVersion(), QStringLiteral("Daniel Stenberg")},
        {QStringLiteral("libxlsxwriter"), libraryVersion([] { return QString::fromLatin1(xlsxApi().lxw_version()); }), QStringLiteral("John McNamara")},
        {QStringLiteral("spdlog"),
         QStringLiteral("%1.%2.%3").arg(SPDLOG_VER_MAJOR).arg(SPDLOG_VER_MINOR).arg(SPDLOG_VER_PATCH),
         QStringLiteral("Gabi Melman")},
    };
    // Blanks around a text would disturb both the sorting and the column widths, so they are
    // removed whatever the source of the text.
    for (ComponentVersion& row : list) {
        row.component = row.component.trimmed();
        row.version = row.version.trimmed();
        row.copyright = row.copyright.trimmed();
    }
    return list;
}

TCompVersionerForm::TCompVersionerForm(QWidget* parent)
    : QDialog(parent)
    , tlVersioner(new QTreeWidget(this))
    , cxButton1(new QPushButton(QStringLiteral("&OK"), this))
{
    setObjectName(QStringLiteral("CompVersionerForm"));
    setWindowTitle(QStringLiteral("Versioner"));
    resize(462, 260);

    tlVersioner->setObjectName(QStringLiteral("tlVersioner"));
    tlVersioner->setColumnCount(3);
    tlVersioner->setHeaderLabels({QStringLiteral("Komponent"), QStringLiteral("Version"), QStringLiteral("Copyright")});
    tlVersioner->setRootIsDecorated(false);
    tlVersioner->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlVersioner->setSelectionBehavior(QAbstractItemView::SelectRows);
    tlVersioner->setSelectionMode(QAbstractItemView::SingleSelection);
    tlVersioner->header()->setSectionsMovable(false);
    // Starting widths only: showEvent fits the columns to their contents once there are rows.
    tlVersioner->setColumnWidth(0, 100);
    tlVersioner->setColumnWidth(1, 100);
    tlVersioner->setColumnWidth(2, 250);
    // Sorting stays on while rows are added later, so showEvent can add them in list order and
    // they still appear by component name, or by the column the user last chose.
    tlVersioner->setSortingEnabled(true);
    tlVersioner->sortByColumn(0, Qt::AscendingOrder);

    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton1->setDefault(true);
    connect(cxButton1, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxButton1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tlVersioner);
    layout->addLayout(buttons);
}

void TCompVersionerForm::showEvent(QShowEvent* event)
{
    // A show event can come more than once in the dialog's life, and without clearing, each would
    // add a second set of rows. Filling here and not in the constructor also means that the
    // libraries are opened only when the list is really to be seen.
    tlVersioner->clear();
    // The tree given as parent owns the new item, and the next clear deletes it.
    for (const ComponentVersion& row : ComponentVersions())
        new VersionItem(tlVersioner, {row.component, row.version, row.copyright});
    // Has to follow the filling, since the widths are taken from the rows present.
    for (int column = 0; column < tlVersioner->columnCount(); ++column)
        tlVersioner->resizeColumnToContents(column);
    QDialog::showEvent(event);
}

} // namespace shared
