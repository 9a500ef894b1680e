/*
 * Hands out a table of libxlsxwriter functions, so that the library is opened by the first call to
 * xlsxApi and not at program start. One library object serves the whole process; functionTable
 * fills the table through the lambda, which looks up each field by its exported name. A loading
 * failure leaves here as EmyException.
 */
#include "XlsxApi.h"

#include "vbFunc.h"
#include "core/LazyLibrary.h"

namespace shared {

const XlsxApi& xlsxApi()
{
    static platform::LazyLibrary library(QStringLiteral("libxlsxwriter.so.4"), QStringLiteral("Excel-biblioteket libxlsxwriter"), false);
    try {
        return platform::functionTable<XlsxApi>(library, [](platform::LazyLibrary& lib, XlsxApi& api) {
            // A field added to XlsxApi needs its own line here, with the symbol spelled exactly as
            // the library exports it.
            lib.resolve(api.workbook_new_opt, "workbook_new_opt");
            lib.resolve(api.workbook_close, "workbook_close");
            lib.resolve(api.workbook_add_format, "workbook_add_format");
            lib.resolve(api.workbook_add_worksheet, "workbook_add_worksheet");
            lib.resolve(api.format_set_num_format, "format_set_num_format");
            lib.resolve(api.format_set_bold, "format_set_bold");
            lib.resolve(api.worksheet_outline_settings, "worksheet_outline_settings");
            lib.resolve(api.worksheet_set_column, "worksheet_set_column");
            lib.resolve(api.worksheet_set_row_opt, "worksheet_set_row_opt");
            lib.resolve(api.worksheet_write_boolean, "worksheet_write_boolean");
            lib.resolve(api.worksheet_write_datetime, "worksheet_write_datetime");
            lib.resolve(api.worksheet_write_number, "worksheet_write_number");
            lib.resolve(api.worksheet_write_string, "worksheet_write_string");
            lib.resolve(api.lxw_strerror, "lxw_strerror");
            lib.resolve(api.lxw_version, "lxw_version");
        });
    } catch (const platform::LazyLibraryError& e) {
        throw EmyException(QString::fromStdString(e.what()));
    }
}

} // namespace shared
