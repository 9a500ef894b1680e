#pragma once

// libxlsxwriter, opened on the first Excel export instead of at program start. Only the
// declarations of xlsxwriter.h are used; every call goes through this table.

#include <xlsxwriter.h>

namespace shared {

struct XlsxApi {
    decltype(&::workbook_new_opt) workbook_new_opt;
    decltype(&::workbook_close) workbook_close;
    decltype(&::workbook_add_format) workbook_add_format;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet;
    decltype(&::format_set_num_format) format_set_num_format;
    decltype(&::format_set_bold) format_set_bold;
    decltype(&::worksheet_outline_settings) worksheet_outline_settings;
    decltype(&::worksheet_set_column) worksheet_set_column;
    decltype(&::worksheet_set_row_opt) worksheet_set_row_opt;
    decltype(&::worksheet_write_boolean) worksheet_write_boolean;
    decltype(&::worksheet_write_datetime) worksheet_write_datetime;
    decltype(&::worksheet_write_number) worksheet_write_number;
    decltype(&::worksheet_write_string) worksheet_write_string;
    decltype(&::lxw_strerror) lxw_strerror;
    decltype(&::lxw_version) lxw_version;
};

// The table, the library opened on first use; throws EmyException when it cannot be opened.
const XlsxApi& xlsxApi();

} // namespace shared
