#include "raw_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "format_messages.h"
#include "velor/command.h"

namespace {
constexpr std::size_t block_records = 1024;
}

raw_record_reader::raw_record_reader(int fd, const char* name, std::size_t record_size)
    : fd_(fd), name_(name ? name : ""), size_(record_size), buffer_(record_size * block_records)
{
}

status_code raw_record_reader::next(const unsigned char** record)
{
    while (end_ - start_ < size_ && !at_eof_) {
        // An interrupted command stops between records.
        if (velor_interrupted()) return FRMT_ER_PROCERR;
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        const ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0) {
            if (errno == EINTR) continue;
            velor_type_syserr_message(VELOR_ER_READERR, name_);
            return VELOR_ER_READERR;
        }
        if (n == 0)
            at_eof_ = true;
        else
            end_ += static_cast<std::size_t>(n);
    }
    const std::size_t held = end_ - start_;
    if (held >= size_) {
        *record = buffer_.data() + start_;
        start_ += size_;
        consumed_ += size_;
        return VELOR_ER_NORMAL;
    }
    if (held == 0) return VELOR_ER_EOF;
    velor_type_error_message(FRMT_ER_SHORTREC, name_, static_cast<int>(held), static_cast<int>(size_));
    start_ = end_;  // reported once; the next call sees the end
    return FRMT_ER_SHORTREC;
}
