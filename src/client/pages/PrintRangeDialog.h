#pragma once

// The print dialog with page numbers and without printing to a file, pages from-to preset:
// what the page toolbar and the PDF window show before they print a PDF.

class QPrinter;

namespace norvika::pages {

// False when cancelled; else from and to hold the chosen pages (as preset when the user chose
// all pages).
bool ChoosePrintRange(QPrinter& printer, int& from, int& to);

} // namespace norvika::pages
