// A conversion of the converter's tests run in this process: its status,
// what it wrote and what it said. Only for test programs built with the
// converter's sources (its message facility).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "format_messages.h"

namespace vt {

// The converter's messages print through its own facility.
inline void register_format_facility()
{
    for (const message_facility* slot : velor_velor_messages)
        if (slot == &format_messages) return;
    for (auto& slot : velor_velor_messages)
        if (slot == nullptr) {
            slot = &format_messages;
            return;
        }
}

struct conversion {
    status_code status = 0;
    std::string out;
    std::string err;
};

// Runs convert(out) with the converter's facility registered, its output
// into memory and standard error captured; closes fd afterwards.
template <typename Fn>
conversion capture_conversion(int fd, Fn convert)
{
    register_format_facility();
    char* buf = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    conversion c;
    testing::internal::CaptureStderr();
    c.status = convert(out);
    c.err = testing::internal::GetCapturedStderr();
    std::fclose(out);
    c.out.assign(buf, size);
    std::free(buf);
    ::close(fd);
    return c;
}

}  // namespace vt
