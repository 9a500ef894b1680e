/*
 * Turns a finished report into a file in one of four formats. ExportDocument picks the writer:
 * PDF, RTF and text go to the report library, while the spreadsheet is first flattened to a table
 * and then built here cell by cell. The format's entry in ExportFormatInfo also supplies the
 * extension that ExportFileName appends. The failures detected here are thrown as report::RunError
 * with a Swedish text, so a caller can show the message as it is.
 */
#include "ReportExport.h"

#include "XlsxApi.h"

#include "report/ReportError.h"
#include "report/ReportOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <stdexcept>

namespace norvika::reports {

const TExportFormatInfo& ExportFormatInfo(TExportFormat format)
{
    // The enum value is the index into this array, so the entries must stand in the order of
    // TExportFormat; a new format needs a new entry, a larger array size and a case in
    // ExportDocument.
    static const std::array<TExportFormatInfo, 4> infos{{
        {QStringLiteral("Pdf (Acrobat)"), QStringLiteral("Pdf"), QStringLiteral("pdf"), QByteArrayLiteral("application/pdf")},
        {QStringLiteral("Excel"), QStringLiteral("XLSReport"), QStringLiteral("xlsx"),
         QByteArrayLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("RTF (MS Word)"), QStringLiteral("RTF"), QStringLiteral("rtf"), QByteArrayLiteral("application/rtf")},
        {QStringLiteral("Text"), QStringLiteral("ReportTextFile"), QStringLiteral("txt"), QByteArrayLiteral("text/plain")},
    }};
    return infos[static_cast<size_t>(format)];
}

bool ExportNameAcceptable(const QString& fileName)
{
    return !fileName.trimmed().isEmpty() && !fileName.startsWith(u'.');
}

QString ExportFileName(const QString& fileName, TExportFormat format)
{
    const QString ext = u'.' + ExportFormatInfo(format).ext;
    // The extension counts wherever it stands: for Excel, "lista" becomes "lista.xlsx", while
    // "lista.XLSX" and "lista.xlsx.bak" are returned unchanged.
    if (fileName.toUpper().contains(ext.toUpper()))
        return fileName;
    return fileName + ext;
}

void writeXlsx(const report::ReportDocument& doc, const QString& fileName)
{
    writeXlsxTable(report::toTable(doc), fileName);
}

void writeXlsxTable(const report::ReportTable& table, const QString& fileName)
{
    // libxlsxwriter writes the file itself: into a folder of its own beside the target, then the
    // finished bytes replace the target in one step.
    const QString folder = QFileInfo(fileName).absolutePath();
    // QTemporaryDir deletes the folder and its contents when scratch goes out of scope, so the
    // throws below leave no half-written workbook behind.
    QTemporaryDir scratch(folder + QStringLiteral("/.norvika-export-XXXXXX"));
    if (!scratch.isValid())
        throw report::RunError(QStringLiteral("Filen %1 kunde inte skrivas: mappen %2 går inte att skriva i").arg(fileName, folder));
    const QString temp = scratch.filePath(QStringLiteral("export.xlsx"));
    const shared::XlsxApi* api = nullptr;
    try {
        // Getting the library can fail with an exception of another type; it is turned into
        // RunError so that callers have one type to catch.
        api = &shared::xlsxApi();
    } catch (const std::exception& e) {
        throw report::RunError(QStringLiteral("Excel-filen kan inte skapas: %1").arg(QString::fromUtf8(e.what())));
    }
    const QByteArray path = QFile::encodeName(temp);
    lxw_workbook* wb = api->workbook_new_opt(path.constData(), nullptr);
    if (!wb)
        throw report::RunError(QStringLiteral("Filen %1 kunde inte skrivas").arg(fileName));
    // From here on the code must not leave before workbook_close: that call writes the file and
    // frees the workbook with its sheet and formats, even when it returns an error.
    lxw_worksheet* ws = api->workbook_add_worksheet(wb, nullptr);
    lxw_format* bold = api->workbook_add_format(wb);
    api->format_set_bold(bold);
    lxw_format* money = api->workbook_add_format(wb);
    api->format_set_num_format(money, "#,##0.00");
    lxw_format* date = api->workbook_add_format(wb);
    api->format_set_num_format(date, "yyyy-mm-dd");
    for (size_t c = 0; c < table.columnLefts.size(); ++c) {
        // A column is as wide as half the distance to the next left edge, at least 6, and the last
        // one counts as 30 wide. Left edges 0, 50 and 60 give the widths 25, 6 (not 5) and 15.
        const double next = c + 1 < table.columnLefts.size() ? table.columnLefts[c + 1] : table.columnLefts[c] + 30;
        api->worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                  std::max(6.0, (next - table.columnLefts[c]) / 2.0), nullptr);
    }
    for (size_t r = 0; r < table.rows.size(); ++r) {
        for (const report::TableCell& cell : table.rows[r]) {
            const auto row = static_cast<lxw_row_t>(r);
            const auto col = static_cast<lxw_col_t>(cell.column);
            // Dates are tested before numbers because a valid date would otherwise enter the
            // number branch. A plain date is written as midnight of its day.
            if (cell.value.typeId() == QMetaType::QDate || cell.value.typeId() == QMetaType::QDateTime) {
                const QDateTime dt = cell.value.typeId() == QMetaType::QDate ? QDateTime(cell.value.toDate(), QTime(0, 0))
                                                                             : cell.value.toDateTime();
                lxw_datetime when{dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(), dt.time().minute(),
                                  static_cast<double>(dt.time().second())};
                api->worksheet_write_datetime(ws, row, col, &when, date);
            } else if (cell.value.isValid() && !cell.value.isNull()) {
                // A cell takes a single format, so bold wins over the money format. A double that
                // is not bold gets two decimals, 1234.5 being stored as a number and shown with
                // them; other value types keep the general format.
                const bool whole = cell.value.typeId() != QMetaType::Double;
                api->worksheet_write_number(ws, row, col, cell.value.toDouble(), cell.bold ? bold : (whole ? nullptr : money));
            } else {
                const QByteArray text = cell.text.toUtf8();
                api->worksheet_write_string(ws, row, col, text.constData(), cell.bold ? bold : nullptr);
            }
        }
    }
    const lxw_error err = api->workbook_close(wb);
    if (err != LXW_NO_ERROR)
        throw report::RunError(QStringLiteral("Filen %1 kunde inte skrivas: %2").arg(fileName, QString::fromUtf8(api->lxw_strerror(err))));
    // The finished bytes are read back so that report::writeFile can put them in place of the
    // target; the workbook must be closed before this, since closing is what creates the file.
    QFile done(temp);
    if (!done.open(QIODevice::ReadOnly))
        throw report::RunError(QStringLiteral("Filen %1 kunde inte skrivas: %2").arg(fileName, done.errorString()));
    report::writeFile(fileName, done.readAll());
}

void ExportDocument(const report::ReportDocument& doc, TExportFormat format, const QString& fileName)
{
    switch (format) {
    case TExportFormat::Pdf: report::writePdf(doc, fileName); break;
    case TExportFormat::Excel: writeXlsx(doc, fileName); break;
    case TExportFormat::Rtf: report::writeRtf(doc, fileName); break;
    case TExportFormat::Text: report::writeText(doc, fileName); break;
    }
}

} // namespace norvika::reports
