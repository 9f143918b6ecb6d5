#include "format_output.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "velor/timestamp.h"

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Minutes and seconds of a stamp, or -1 when the text is not the usual
// four digits (a year outside 0-9999, a leap second).
long seconds_into_hour(const char* stamp)
{
    for (int i = 10; i < 14; ++i)
        if (!is_digit(stamp[i])) return -1;
    const long minutes = (stamp[10] - '0') * 10 + (stamp[11] - '0');
    const long seconds = (stamp[12] - '0') * 10 + (stamp[13] - '0');
    if (minutes > 59 || seconds > 59) return -1;
    return minutes * 60 + seconds;
}

constexpr std::size_t output_buffer_size = 64 * 1024;

std::map<std::uintptr_t, std::vector<char>>& output_buffers()
{
    static std::map<std::uintptr_t, std::vector<char>> buffers;
    return buffers;
}

}  // namespace

void format_buffer_output(FILE* out)
{
    if (out == nullptr) return;
    try {
        std::vector<char>& buffer = output_buffers()[reinterpret_cast<std::uintptr_t>(out)];
        buffer.resize(output_buffer_size);
        std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());   // on failure the standard buffer stays
    } catch (const std::bad_alloc&) {
        // The standard buffer serves as well, only with more writes.
    }
}

int format_close_output(FILE* out)
{
    const auto key = reinterpret_cast<std::uintptr_t>(out);
    const int result = std::fclose(out);
    const int saved = errno;
    output_buffers().erase(key);
    errno = saved;
    return result;
}

const char* format_stamp_cache::stamp(std::time_t t)
{
    if (!hour_known_ || t < hour_start_ || t - hour_start_ >= 3600) {
        std::memcpy(text_, velor_julian_date(t), sizeof text_);
        hour_known_ = false;
        const long into = seconds_into_hour(text_);
        if (into < 0) return text_;
        const std::time_t start = t - into;
        char first[15];
        char last[15];
        std::memcpy(first, velor_julian_date(start), sizeof first);
        std::memcpy(last, velor_julian_date(start + 3599), sizeof last);
        if (std::memcmp(first, text_, 10) != 0 || std::memcmp(first + 10, "0000", 4) != 0 ||
            std::memcmp(last, text_, 10) != 0 || std::memcmp(last + 10, "5959", 4) != 0)
            return text_;
        hour_start_ = start;
        hour_known_ = true;
    }
    const long into = static_cast<long>(t - hour_start_);
    const long minutes = into / 60;
    const long seconds = into % 60;
    text_[10] = static_cast<char>('0' + minutes / 10);
    text_[11] = static_cast<char>('0' + minutes % 10);
    text_[12] = static_cast<char>('0' + seconds / 10);
    text_[13] = static_cast<char>('0' + seconds % 10);
    return text_;
}

status_code format_check_write(status_code status, const char* name)
{
    if (status == VELOR_ER_WRITEERR) velor_type_syserr_message(VELOR_ER_WRITEERR, name ? name : "");
    return status;
}
