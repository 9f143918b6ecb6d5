// A driver header: only layers above base may include it.
#pragma once
