#pragma once

// Inside the PDF engine module only.

#include "PdfEngine.h"

namespace pdfengine {

// A document in qpdf; null only when memory ran out.
std::unique_ptr<PdfDocument> newQpdfDocument();

QString qpdfLibraryVersion();

} // namespace pdfengine
