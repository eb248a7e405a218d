// StubAU: the auto-update agent that runs hidden beside an installed product. It wakes every second,
// checks on its schedule for an update, asks as configured, downloads and installs it (or shows an
// announcement), restarts the product and itself. The module's topics: the update cycle
// (StubAU_cycle.h), the downloads and the update run (StubAU_update.h), the announcements
// (StubAU_inform.h).
#pragma once

#include "StubAU_cycle.h"
#include "StubAU_inform.h"
#include "StubAU_update.h"
