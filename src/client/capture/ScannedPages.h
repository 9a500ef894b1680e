#pragma once

// What the scan window does to a scanned page the device could not straighten itself.

#include <QImage>

namespace norvika::capture {

// The page straightened by the page views' deskew (the PDF engine's skew search and turn);
// the page itself when no skew can be measured or it is below a tenth of a degree.
QImage StraightenScannedPage(const QImage& page);

} // namespace norvika::capture
