#pragma once

// "&Export..." of the program's grids: the rows a grid view shows, its visible columns in their
// order, go into a new workbook that opens in the desktop's spreadsheet program. There is no
// spreadsheet automation on this platform, so the workbook is written as a temporary .xlsx file
// (through the program's xlsx writer) and handed to the desktop, which opens it in the program
// the user has for such files. Text columns become text cells, numbers and dates values.

#include <QDialog>

#include <functional>

class QProgressBar;

namespace grid {
class DataGrid;
}

namespace norvika::data {

class TExcelExportForm : public QDialog {
    Q_OBJECT
public:
    // owner: the caller; the window is centred on the program's main window.
    explicit TExcelExportForm(QWidget* owner = nullptr);

    // Exports the view. An empty view throws shared::EmyException "Inga poster att exportera!"
    // before anything is written; a file that cannot be written or opened throws it with the
    // reason. The window shows the progress meanwhile and is hidden again on every way out.
    void ExportGridView(grid::DataGrid& AView);

    // The caller's usual form: a window of its own for one export.
    static void Export(grid::DataGrid& AView, QWidget* owner);

    // Folder of the temporary workbooks; blank: the system's temporary folder.
    QString Folder;
    // The workbook the last export wrote.
    QString FileName;

    // Opens a written workbook; false when the desktop has no program for it. Unset: the
    // desktop's program for the file (tests answer instead).
    static std::function<bool(const QString& fileName)>& OpenFile();

    QProgressBar* ProgressBar = nullptr;
};

} // namespace norvika::data
