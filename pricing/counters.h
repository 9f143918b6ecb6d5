// Counter arithmetic on the blocks of statistics, audit portions and rates.
//
// Sums and charges are held in double precision: a single-precision sum
// loses cents above about 16.7 million. Each function works over the slot
// count of its block kind (process 24, QSL 24, oracle 13, print 2,
// storage 1), changes target in place and returns it; a null target or
// source returns null and changes nothing (the caller owns its blocks).
#pragma once

#include <array>
#include "velor/statistics.h"

using charge_block = std::array<double, VELOR_COUNTER_SLOTS>;

double* velor_add_shift_stats(double* target, const double* source);
double* velor_add_print_stats(double* target, const double* source);
double* velor_add_qsl_stats(double* target, const double* source);
double* velor_add_odb_stats(double* target, const double* source);
double* velor_add_storage_stats(double* target, const double* source);

// The same, adding the single-precision counters of a record.
double* velor_add_shift_stats(double* target, const float* source);
double* velor_add_print_stats(double* target, const float* source);
double* velor_add_qsl_stats(double* target, const float* source);
double* velor_add_odb_stats(double* target, const float* source);
double* velor_add_storage_stats(double* target, const float* source);

// target[i] *= rates[i].
double* velor_mult_shift_stats(double* target, const float* rates);
double* velor_mult_qsl_stats(double* target, const float* rates);
double* velor_mult_odb_stats(double* target, const float* rates);
double* velor_mult_print_stats(double* target, const float* rates);
double* velor_mult_storage_stats(double* target, const float* rates);

// The block of counters as doubles (all 24 slots).
charge_block velor_widen_counters(const float* counters);
