// Umbrella of the field and name utilities; include the specific header:
// velor/field_readers.h (length-prefixed fields, the allocation routine),
// velor/names.h (wildcard match, name test), velor/sixbit.h (6-bit text).
#pragma once

#include "velor/field_readers.h"
#include "velor/names.h"
#include "velor/sixbit.h"
