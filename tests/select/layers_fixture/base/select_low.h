// A base header that reaches up to the driver: the layer check must refuse it.
#pragma once

#include "select_driver.h"
