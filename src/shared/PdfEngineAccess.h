#pragma once

// The PDF engine (pdfengine/PdfEngine.h) is opened on first use: its module and the PDF and
// picture libraries it links are loaded only when a program first works on a PDF or a TIFF file.

#include "pdfengine/PdfEngine.h"

namespace platform {
class LazyLibrary;
}

namespace shared {

// The engine of libnorvika_pdfengine.so, opened on the first call. Throws EmyException with a
// Swedish text when the module cannot be opened or belongs to another build; a later call tries
// again.
pdfengine::Engine& pdfEngine();

// The engine of the given module (pdfEngine's own path, for any module file name).
pdfengine::Engine& loadPdfEngine(platform::LazyLibrary& module);

} // namespace shared
