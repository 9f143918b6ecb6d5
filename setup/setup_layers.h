// What the setup program uses of its neighbours: the maintenance helpers of
// the authorization subsystem (confirmation prompt, report page header,
// wildcard test) and the look-ups of setup-family rows by name.
#pragma once

#include "maintenance.h"
#include "velor/map_lookup.h"
