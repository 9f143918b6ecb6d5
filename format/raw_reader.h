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

// Reads a file of fixed-size records strictly: a record cut short at its end
// fails the conversion (the activity file, which the suite writes itself).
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

// What a damage-tolerant reader knows of a raw record format.
struct raw_record_layout {
    std::size_t size = 0;
    // The conversion's own test: a record of this format.
    bool (*of_format)(const unsigned char* raw) = nullptr;
    // A stricter test, met by every record the system writes and almost
    // never by bytes that are not the start of one: where reading may go on
    // after damage.
    bool (*whole)(const unsigned char* raw) = nullptr;
};

// Reads a raw accounting file that the system writes record after record
// (process accounting, login records), where damage is to be passed over:
// a record cut short at the end, stray bytes, a hole that leaves the records
// after it out of step, a record of another format.
//
// A record is handed out when it passes of_format and is confirmed: the
// record after it passes whole, or none follows; else no record resumes
// inside its bytes, and the record after it passes of_format, or it passes
// whole itself (the damage begins after it), or the record after the next
// one passes whole (the next is a whole record of another format). A record
// "resumes" where bytes pass whole and are followed by a record that passes
// of_format, or by no whole record. A record
// of another format is handed out as foreign when the record after it passes
// whole, or passes of_format with no record resuming inside its bytes, or
// none follows (so the rest stays in step), and always when it
// is the first: the caller refuses the file or skips it. Anything else is out
// of step: the bytes up to the next place where a record resumes are skipped
// and named (file, offset and count) with FRMT_ER_BYTESSKIPPED; fewer bytes
// than a record at the end with FRMT_ER_TAILSKIPPED. The first hundred places
// are named one by one.
class raw_record_scanner {
public:
    enum class frame { record, foreign };

    raw_record_scanner(int fd, const char* name, const raw_record_layout& layout);

    // The next record: VELOR_ER_NORMAL with *record pointing at its bytes
    // (valid until the next call) and *kind set, VELOR_ER_EOF at the end of
    // the file, VELOR_ER_READERR after a failed read (printed with the file
    // name and the system error), or FRMT_ER_PROCERR (unprinted) when the
    // command has been interrupted.
    status_code next(const unsigned char** record, frame* kind);

    // The file offset of the record handed out last, and its number counted
    // in records from the start of the file (1 for the first).
    long long offset() const { return static_cast<long long>(record_at_); }
    long long number() const { return static_cast<long long>(record_at_ / layout_.size) + 1; }

    // Bytes skipped as damage so far, and the places they were in.
    long long bytes_skipped() const { return bytes_skipped_; }
    int places_skipped() const { return places_; }

    // Prints FRMT_ER_DAMAGEDFILE (the file, its bytes skipped and their
    // places) and returns it when bytes were skipped; FRMT_ER_NORMAL else.
    status_code summary() const;

private:
    status_code fill(std::size_t wanted);
    std::size_t held() const { return end_ - start_; }
    const unsigned char* at(std::size_t frames) const { return buffer_.data() + start_ + frames * layout_.size; }
    bool has(std::size_t frames) const { return held() >= (frames + 1) * layout_.size; }
    bool resumes_at(std::size_t offset) const;
    bool resumes_inside() const;
    bool confirmed() const;
    status_code skip_to_next_record();
    void skip(std::size_t bytes);
    void report(status_code code, std::size_t from, std::size_t bytes);

    int fd_;
    const char* name_;
    raw_record_layout layout_;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = 0;  // first unused byte in buffer_
    std::size_t end_ = 0;    // bytes held in buffer_
    std::size_t at_ = 0;     // file offset of buffer_[start_]
    std::size_t record_at_ = 0;
    bool at_eof_ = false;
    long long bytes_skipped_ = 0;
    int places_ = 0;
};
