// Reads a raw accounting file of fixed-size binary records in large blocks.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>
#include "velor/status.h"

// A number of a raw record at offset, in the host's byte order; the record's
// bytes need not be aligned for it.
template <typename T>
T raw_load(const unsigned char* raw, std::size_t offset)
{
    T v;
    std::memcpy(&v, raw + offset, sizeof v);
    return v;
}

class raw_record_reader {
public:
    raw_record_reader(int fd, const char* name, std::size_t record_size);

    // The next whole record: VELOR_ER_NORMAL with *record pointing at its
    // bytes (valid until the next call), VELOR_ER_EOF at the end of the file,
    // VELOR_ER_READERR after a failed read (printed with the file name and the
    // system error), or FRMT_ER_SHORTREC for a record cut short at the end of
    // the file (printed; it is never handed out). When the command has been
    // interrupted it answers FRMT_ER_PROCERR (unprinted) before reading more.
    status_code next(const unsigned char** record);

    // Bytes of whole records handed out so far.
    std::size_t offset() const { return consumed_; }

private:
    int fd_;
    const char* name_;
    std::size_t size_;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = 0;  // first unused byte in buffer_
    std::size_t end_ = 0;    // bytes held in buffer_
    std::size_t consumed_ = 0;
    bool at_eof_ = false;
};
