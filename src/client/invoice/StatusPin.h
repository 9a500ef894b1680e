#pragma once

// The PIN that unlocks the invoice card's hidden status menu: fetched from the maker's PIN page
// over HTTPS (the host is the installation setting `system/pinhost` of norvika.ini; blank: the
// menu is not configured and nothing is requested). Only Administrator users get the menu. The
// PIN is compared and forgotten: it is never logged or shown.

#include "vbnDataM.h"

#include <QString>

namespace norvika::invoice {

// The PIN host of the installation; blank when not configured.
QString PinHost();

// Checks the entered PIN against the PIN page of host. Throws shared::EmyException with the text
// for the user: not configured, no right, the page out of reach or its reply unusable, or
// "Felaktig PIN!".
void KontrolleraPin(const data::TvbnData& data, const QString& host, const QString& entered);

} // namespace norvika::invoice
