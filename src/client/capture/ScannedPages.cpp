#include "ScannedPages.h"

#include "PageEdits.h"

#include <cmath>

namespace norvika::capture {

QImage StraightenScannedPage(const QImage& page)
{
    if (page.isNull())
        return page;
    // The skew is searched on the page reduced towards a quarter of its width, as for a page
    // shown at its full size.
    const double angle = pages::SkewAngle(page, page.width());
    if (std::abs(angle) < 0.1)
        return page;
    return pages::Straighten(page, angle);
}

} // namespace norvika::capture
