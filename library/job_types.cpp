#include "velor/job_types.h"

#include <cmath>
#include <string>

namespace {

// Exact for the small powers used here.
double power_of_ten(int n)
{
    double p = 1.0;
    for (int i = 0; i < n; ++i) p *= 10.0;
    return p;
}

}  // namespace

float velor_counter_as_read(const velor_job_type& jt, float v)
{
    const int decimals = jt.decimals;
    const double scale = power_of_ten(decimals);
    // Below this the fixed form (sign, digits, point, decimals) fits the column.
    const double fits = power_of_ten(VELOR_COUNTER_WIDTH - 2 - decimals) - 1.0;
    if (std::isfinite(v) && std::fabs(v) < fits) {
        // A float times a power of ten up to 1000 is exact in a double; rint
        // rounds ties to even as the formatting does, and the division is
        // correctly rounded as the parsing of the decimal text is.
        return static_cast<float>(std::rint(static_cast<double>(v) * scale) / scale);
    }
    std::string column(VELOR_COUNTER_WIDTH, ' ');
    velor_columns::put_float(column, 0, VELOR_COUNTER_WIDTH, decimals, v, false);
    double back = 0;
    return velor_columns::get_float(column, 0, VELOR_COUNTER_WIDTH, &back) ? static_cast<float>(back) : v;
}

void velor_counters_as_read(const velor_job_type& jt, const float* in, float* out)
{
    for (int k = 0; k < jt.slots && k < VELOR_COUNTER_SLOTS; ++k) out[k] = velor_counter_as_read(jt, in[k]);
}
