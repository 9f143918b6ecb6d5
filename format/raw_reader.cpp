#include "raw_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "format_messages.h"
#include "format_output.h"
#include "velor/command.h"

namespace {
constexpr std::size_t block_records = 1024;

// Moves the bytes held to the front of buffer and reads until at least
// wanted bytes are held or the file ends. An interrupted command stops
// between records.
status_code fill_buffer(int fd, const char* name, std::vector<unsigned char>& buffer, std::size_t& start,
                        std::size_t& end, bool& at_eof, std::size_t wanted)
{
    while (end - start < wanted && !at_eof) {
        if (velor_interrupted()) return FRMT_ER_PROCERR;
        if (start > 0) {
            std::memmove(buffer.data(), buffer.data() + start, end - start);
            end -= start;
            start = 0;
        }
        const ssize_t n = read(fd, buffer.data() + end, buffer.size() - end);
        if (n < 0) {
            if (errno == EINTR) continue;
            velor_type_syserr_message(VELOR_ER_READERR, name);
            return VELOR_ER_READERR;
        }
        if (n == 0)
            at_eof = true;
        else
            end += static_cast<std::size_t>(n);
    }
    return VELOR_ER_NORMAL;
}

}  // namespace

raw_record_reader::raw_record_reader(int fd, const char* name, std::size_t record_size)
    : fd_(fd), name_(name ? name : ""), size_(record_size), buffer_(record_size * block_records)
{
}

status_code raw_record_reader::next(const unsigned char** record)
{
    if (const status_code st = fill_buffer(fd_, name_, buffer_, start_, end_, at_eof_, size_); st != VELOR_ER_NORMAL)
        return st;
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

raw_record_scanner::raw_record_scanner(int fd, const char* name, const raw_record_layout& layout)
    : fd_(fd), name_(name ? name : ""), layout_(layout), buffer_(layout.size * block_records)
{
}

// Reads until at least wanted bytes are held or the file ends.
status_code raw_record_scanner::fill(std::size_t wanted)
{
    return fill_buffer(fd_, name_, buffer_, start_, end_, at_eof_, wanted);
}

void raw_record_scanner::skip(std::size_t bytes)
{
    start_ += bytes;
    at_ += bytes;
}

void raw_record_scanner::report(status_code code, std::size_t from, std::size_t bytes)
{
    bytes_skipped_ += static_cast<long long>(bytes);
    ++places_;
    if (places_ > format_report_limit::printed_max) return;
    const auto offset = static_cast<long long>(from);
    const auto count = static_cast<long long>(bytes);
    if (code == FRMT_ER_TAILSKIPPED)
        velor_type_error_message(code, name_, count, offset, static_cast<long long>(layout_.size));
    else
        velor_type_error_message(code, name_, offset, count);
}

// Whether a record may begin at offset bytes from the current place: it
// looks whole and is followed by a record of the format or by no whole
// record. One test alone would too easily take bytes that only look like a
// record.
bool raw_record_scanner::resumes_at(std::size_t offset) const
{
    if (held() < offset + layout_.size) return false;
    const unsigned char* here = buffer_.data() + start_ + offset;
    if (!layout_.whole(here)) return false;
    return held() < offset + 2 * layout_.size || layout_.of_format(here + layout_.size);
}

// A record of the format at the current place, read in step with the file,
// can still hold a hole that puts the records after it out of step. It is
// taken when the next record looks whole (it is in step), or when it is the
// last. Else it is not taken when a record resumes inside its bytes (the
// hole is in them), and taken when the next record is of the format (its
// writer leaves records that do not look whole), when it looks whole itself
// (the damage begins after it), or when the record after the next looks
// whole (the next one is a whole record of another format). The search
// inside its bytes is made only then, so that an undamaged file is read at
// the cost of one test a record.
bool raw_record_scanner::confirmed() const
{
    if (!has(1) || layout_.whole(at(1))) return true;
    if (resumes_inside()) return false;
    if (layout_.of_format(at(1)) || layout_.whole(at(0))) return true;
    return has(2) && layout_.whole(at(2));
}

bool raw_record_scanner::resumes_inside() const
{
    for (std::size_t offset = 1; offset < layout_.size; ++offset)
        if (resumes_at(offset)) return true;
    return false;
}

// Passes over the bytes from the current place up to the next place where a
// record resumes; fewer bytes than a record at the end go with them.
status_code raw_record_scanner::skip_to_next_record()
{
    const std::size_t from = at_;
    skip(1);
    for (;;) {
        const status_code st = fill(2 * layout_.size);
        if (st != VELOR_ER_NORMAL) return st;
        if (!has(0)) {
            skip(held());
            break;
        }
        if (resumes_at(0)) break;
        skip(1);
    }
    report(FRMT_ER_BYTESSKIPPED, from, at_ - from);
    return VELOR_ER_NORMAL;
}

status_code raw_record_scanner::next(const unsigned char** record, frame* kind)
{
    for (;;) {
        const status_code st = fill(3 * layout_.size);
        if (st != VELOR_ER_NORMAL) return st;
        if (held() == 0) return VELOR_ER_EOF;
        if (!has(0)) {  // a record cut short, or stray bytes, at the end
            report(FRMT_ER_TAILSKIPPED, at_, held());
            skip(held());
            return VELOR_ER_EOF;
        }
        const unsigned char* here = at(0);
        bool take = false;
        if (layout_.of_format(here)) {
            take = confirmed();
            *kind = frame::record;
        } else {
            // The first record decides the file's format; a later one of
            // another format keeps the records after it in step only when
            // the next one is in step.
            take = at_ == 0 || !has(1) || layout_.whole(at(1)) || (layout_.of_format(at(1)) && !resumes_inside());
            *kind = frame::foreign;
        }
        if (take) {
            *record = here;
            record_at_ = at_;
            skip(layout_.size);
            return VELOR_ER_NORMAL;
        }
        const status_code skipped = skip_to_next_record();
        if (skipped != VELOR_ER_NORMAL) return skipped;
    }
}

status_code raw_record_scanner::summary() const
{
    if (places_ == 0) return FRMT_ER_NORMAL;
    velor_type_error_message(FRMT_ER_DAMAGEDFILE, name_, bytes_skipped_, places_);
    return FRMT_ER_DAMAGEDFILE;
}
