/*
 * Writes the rows of a grid to a uniquely named workbook, shows a modal progress window meanwhile
 * and then hands the file to an opener. Export is the short way: it makes the form on the stack
 * and runs ExportGridView once. The opener is a process-wide function that can be replaced; while
 * it is unset, the desktop's file association is used.
 */
#include "ExcelExportF.h"

#include "vbDevExpress.h"
#include "vbFunc.h"

#include "grid/DataGrid.h"
#include "grid/GridModel.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryFile>
#include <QUrl>
#include <QVBoxLayout>

namespace norvika::data {

namespace {

QWidget* mainWindow(QWidget* owner)
{
    if (owner && owner->window())
        return owner->window();
    // Without an owner the active window is used; it can be null, and the form is then left where
    // the system places it.
    return QApplication::activeWindow();
}

} // namespace

TExcelExportForm::TExcelExportForm(QWidget* owner)
    : QDialog(owner ? owner->window() : nullptr)
{
    setObjectName(QStringLiteral("ExcelExportForm"));
    setWindowTitle(QStringLiteral("Exporterar till Excel"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setMinimumWidth(320);
    layout->addWidget(ProgressBar);
}

std::function<bool(const QString& fileName)>& TExcelExportForm::OpenFile()
{
    static std::function<bool(const QString&)> open;
    return open;
}

void TExcelExportForm::ExportGridView(grid::DataGrid& AView)
{
    const int records = AView.model().recordCount();
    if (records == 0)
        throw shared::EmyException(QStringLiteral("Inga poster att exportera!"));

    const QString folder = Folder.isEmpty() ? QDir::tempPath() : Folder;
    // A name of its own per export: the spreadsheet program may still hold an earlier one open.
    QTemporaryFile file(QDir(folder).filePath(
        QStringLiteral("Norvika-%1-XXXXXX.xlsx").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")))));
    // Until the workbook is complete the temporary file removes itself, so an exception from the
    // writer leaves no half-written file behind.
    file.setAutoRemove(true);
    if (!file.open())
        throw shared::EmyException(QStringLiteral("Exportfilen kan inte skapas i mappen %1.\n\n%2")
                                       .arg(QDir::toNativeSeparators(folder), file.errorString()));
    const QString name = file.fileName();
    // Closing keeps the file and its name reserved, and the writer can then open it by name.
    file.close();

    // The destructor hides the window on a normal return and on a throw alike.
    struct Hide {
        QDialog& d;
        ~Hide() { d.hide(); }
    } hide{*this};
    ProgressBar->setMaximum(records);
    ProgressBar->setValue(0);
    if (QWidget* main = mainWindow(parentWidget())) {
        adjustSize();
        move(main->geometry().center() - rect().center());
    }
    show();
    QCoreApplication::processEvents();

    shared::TvbDevExpress::ExportToXlsx(AView, name, [this](int written) {
        ProgressBar->setValue(written);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // The file now belongs to the user's spreadsheet program.
    file.setAutoRemove(false);
    // Set before the opening is tried, so the name is known even when no program can open the
    // file.
    FileName = name;

    const auto& open = OpenFile();
    const bool opened = open ? open(name) : QDesktopServices::openUrl(QUrl::fromLocalFile(name));
    if (!opened)
        throw shared::EmyException(QStringLiteral("Det finns inget program som kan öppna Excel-filen. Filen är sparad som %1.")
                                       .arg(QDir::toNativeSeparators(name)));
}

void TExcelExportForm::Export(grid::DataGrid& AView, QWidget* owner)
{
    TExcelExportForm form(owner);
    form.ExportGridView(AView);
}

} // namespace norvika::data
