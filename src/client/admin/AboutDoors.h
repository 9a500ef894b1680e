#pragma once

#include "AboutF.h"

namespace norvika::admin {

// The about box's doors to the administration's support windows: "Internet Test", "Online
// Support" and the SQL window (its first database checked and connected as SYSDBA).
data::TAboutDoors AboutDoors();

} // namespace norvika::admin
