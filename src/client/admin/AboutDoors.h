#pragma once

#include "AboutF.h"

namespace norvika::admin {

// The about box's doors to the administration's support windows: "Internet Test" and
// "Online Support". The SQL window is not part of this build, so its door stays unset and the
// about box says so when it is knocked on.
data::TAboutDoors AboutDoors();

} // namespace norvika::admin
