/*
 * Reads and writes statistics records through a file descriptor a block at a time. A record is one
 * or more fixed-length lines, and its first character selects their layouts. The reader keeps
 * unread bytes between begin_ and end_; fill() tops that window up, and next(), next_in_place()
 * and next_bytes() take one record from its front. The writer locks on its first record, gathers
 * lines or ready-made bytes in buf_, and writes once block_ bytes are there. Its failures stick in
 * failed_, and close() must come last to write the remainder and unlock.
 */
#include "velor/statistics_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/record_lines.h"

namespace {

// The largest id the five-digit id columns hold.
constexpr std::uint32_t ID_COLUMN_MAX = 99999;

}  // namespace

// The buffer never grows, so even a block of 0 gets room for one whole record.
velor_stat_reader::velor_stat_reader(int fd, std::size_t block) : fd_(fd), buf_(std::max(block, VELOR_STAT_RECORD_LEN))
{
}

velor_stat_reader::velor_stat_reader(int fd, velor_columns::counter_road road, std::size_t block)
    : fd_(fd), buf_(std::max(block, VELOR_STAT_RECORD_LEN)), road_(road)
{
}

std::string velor_stat_reader::damage_text(const char* name) const
{
    return std::string(name) + ": record " + std::to_string(record_) + " is damaged";
}

// Returns false only when the read fails. True can still mean fewer than want bytes at the end of
// the file, so callers check end_ - begin_ themselves. A refill shifts the unread bytes to the
// front, which invalidates pointers into the buffer: with 1000 bytes of buffer and 100 unread at
// 900, those move to 0 and 900 more are read.
bool velor_stat_reader::fill(std::size_t want)
{
    if (end_ - begin_ >= want || at_eof_) return true;
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const std::size_t room = buf_.size() - end_;
    const ssize_t got = velor_io::read_exact(fd_, buf_.data() + end_, room);
    if (got < 0) return false;
    end_ += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < room) at_eof_ = true;
    return true;
}

namespace {

// A line of the layout, through its compiled reader when it has one.
status_code parse_stat_line(statistics_record* rec, const velor_columns::layout& lay, const char* at)
{
    const std::string_view line(at, lay.length);
    return velor_records::as_read_status(lay.read ? lay.read(rec, line, nullptr)
                                                  : velor_columns::parse_line(rec, lay, line));
}

}  // namespace

// begin_ moves past the record only after all its lines have parsed, while *into may already be
// partly filled when a later line fails.
status_code velor_stat_reader::read_into(statistics_record* into)
{
    // The first line decides the record's type and so its length; like the
    // per-record reader, a first line that does not read whole or parse is
    // the failure, whatever follows it.
    if (!fill(VELOR_STAT_HEADER_LEN)) return VELOR_ER_READERR;
    const std::size_t have = end_ - begin_;
    // No bytes left between records is the normal end; 1 to VELOR_STAT_HEADER_LEN - 1 bytes are a
    // cut-off record. That remainder is dropped, so the next call reports the end of the file.
    if (have == 0) return VELOR_ER_EOF;
    if (have < VELOR_STAT_HEADER_LEN) {
        begin_ = end_;
        velor_io::damaged_record();
        return VELOR_ER_READERR;
    }
    const char type = buf_[begin_];
    const velor_columns::layout* lines[4] = {};
    const int count = velor_stat_layouts(type, lines);
    if (count == 0) return VELOR_ER_INVJOBTYPE;

    // Only VELOR_STAT_HEADER_LEN bytes are certain to be here, so no layout's first line may be
    // longer than that.
    status_code s = parse_stat_line(into, *lines[0], buf_.data() + begin_);
    if (s != VELOR_ER_NORMAL) return s;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += lines[i]->length;
    if (!fill(total)) return VELOR_ER_READERR;
    // An offset from begin_, not a pointer, because the fill() above may have moved the record.
    // Lines of 80, 60 and 60 bytes start at 0, 80 and 140.
    std::size_t at = lines[0]->length;
    for (int i = 1; i < count; ++i) {
        const std::size_t length = lines[i]->length;
        if (end_ - begin_ < at + length) {
            begin_ = end_;
            velor_io::damaged_record();
            return VELOR_ER_READERR;
        }
        s = parse_stat_line(into, *lines[i], buf_.data() + begin_ + at);
        if (s != VELOR_ER_NORMAL) return s;
        at += length;
    }
    begin_ += at;
    return VELOR_ER_NORMAL;
}

// Works on a copy, so a failed read leaves *rec as it was. The count goes up before reading, so
// damage_text() names the record that failed.
status_code velor_stat_reader::next(statistics_record* rec)
{
    ++record_;
    statistics_record r = *rec;
    const status_code s = read_into(&r);
    if (s == VELOR_ER_NORMAL) *rec = r;
    return s;
}

// Saves the copy that next() makes; after a failure *rec may hold a mix of old and new fields.
status_code velor_stat_reader::next_in_place(statistics_record* rec)
{
    ++record_;
    return read_into(rec);
}

status_code velor_stat_first_line(std::string_view record, statistics_record* rec)
{
    const velor_columns::layout* lines[4] = {};
    if (record.empty() || velor_stat_layouts(record[0], lines) == 0) return VELOR_ER_INVJOBTYPE;
    if (record.size() < lines[0]->length) return VELOR_ER_READERR;
    return parse_stat_line(rec, *lines[0], record.data());
}

// On the quick road only the first line is parsed, and with first_line false *rec is not touched;
// velor_stat_first_line() can parse it later from *bytes. Anything else goes through next(), which
// parses every line. *bytes points into the buffer and lasts until a later read refills it.
status_code velor_stat_reader::next_bytes(statistics_record* rec, std::string_view* bytes, bool* as_written,
                                          bool first_line)
{
    *as_written = false;
    *bytes = {};
    if (!fill(VELOR_STAT_HEADER_LEN)) return VELOR_ER_READERR;
    const velor_columns::layout* lines[4] = {};
    // A short remainder counts as no layout, which leaves the end of file and damage to next().
    const int count = end_ - begin_ >= VELOR_STAT_HEADER_LEN ? velor_stat_layouts(buf_[begin_], lines) : 0;
    if (count > 0) {
        std::size_t total = 0;
        for (int i = 0; i < count; ++i) total += lines[i]->length;
        if (!fill(total)) return VELOR_ER_READERR;
        const char* const start = buf_.data() + begin_;
        bool whole = end_ - begin_ >= total;
        const char* at = start;
        for (int i = 0; whole && i < count; at += lines[i]->length, ++i)
            whole = velor_columns::as_written(*lines[i], std::string_view(at, lines[i]->length), road_);
        // A line in the writer's form reads; the first line's fields go
        // straight into *rec (when the caller wants them now).
        if (whole && (!first_line || parse_stat_line(rec, *lines[0], start) == VELOR_ER_NORMAL)) {
            *bytes = std::string_view(start, total);
            *as_written = true;
            begin_ += total;
            ++record_;
            return VELOR_ER_NORMAL;
        }
    }
    // The bytes wanted are in the buffer already (or the file ends first), so
    // next() moves nothing and the record starts where it starts now.
    const std::size_t start = begin_;
    const status_code s = next(rec);
    if (s == VELOR_ER_NORMAL && begin_ >= start) *bytes = std::string_view(buf_.data() + start, begin_ - start);
    return s;
}

velor_stat_writer::velor_stat_writer(int fd, std::size_t block)
    : fd_(fd), block_(std::max(block, VELOR_STAT_RECORD_LEN)), lock_(fd)
{
}

status_code velor_stat_writer::lock()
{
    if (lock_.held()) return VELOR_ER_NORMAL;
    if (!lock_.take()) return failed_ = VELOR_ER_LOCKERR;
    return VELOR_ER_NORMAL;
}

// After a failed write the bytes stay in buf_ but are not tried again, since part of them may
// already be in the file.
status_code velor_stat_writer::flush()
{
    if (failed_ != VELOR_ER_NORMAL) return failed_;
    if (!buf_.empty() && !velor_io::write_all(fd_, buf_)) return failed_ = VELOR_ER_WRITEERR;
    buf_.clear();
    return VELOR_ER_NORMAL;
}

// An unknown type is refused before locking and does not stick, so the next record can still be
// put.
status_code velor_stat_writer::put(const statistics_record& rec)
{
    if (failed_ != VELOR_ER_NORMAL) return failed_;
    const velor_columns::layout* lines[4] = {};
    const int count = velor_stat_layouts(rec.type, lines);
    if (count == 0) return VELOR_ER_INVJOBTYPE;
    status_code s = lock();
    if (s != VELOR_ER_NORMAL) return s;
    // 99999 still fits its column; 100000 takes this branch. Gathered records are flushed first to
    // keep the file in order.
    if (rec.type != 'H' && (rec.uid > ID_COLUMN_MAX || rec.gid > ID_COLUMN_MAX)) {
        // Rare: the per-record writer prints the clamp in its own words
        // (its record lock inside this writer's changes nothing).
        if ((s = flush()) != VELOR_ER_NORMAL) return s;
        s = velor_write_statistics(fd_, &rec, VELOR_MODE_IN_PLACE);
        if (s != VELOR_ER_NORMAL) failed_ = s;
        return s;
    }
    try {
        if (buf_.capacity() < block_ + VELOR_STAT_RECORD_LEN) buf_.reserve(block_ + VELOR_STAT_RECORD_LEN);
        for (int i = 0; i < count; ++i) velor_columns::append_line(buf_, &rec, *lines[i]);
    } catch (const std::bad_alloc&) {
        // Some lines of this record may already be in buf_; the sticky failure keeps flush() from
        // writing them.
        return failed_ = VELOR_ER_MEMALLOC;
    }
    return buf_.size() >= block_ ? flush() : VELOR_ER_NORMAL;
}

// The bytes are not checked against a layout, so the caller must pass whole records.
status_code velor_stat_writer::put_bytes(std::string_view record)
{
    if (failed_ != VELOR_ER_NORMAL) return failed_;
    status_code s = lock();
    if (s != VELOR_ER_NORMAL) return s;
    try {
        if (buf_.capacity() < block_ + VELOR_STAT_RECORD_LEN) buf_.reserve(block_ + VELOR_STAT_RECORD_LEN);
        buf_.append(record);
    } catch (const std::bad_alloc&) {
        return failed_ = VELOR_ER_MEMALLOC;
    }
    return buf_.size() >= block_ ? flush() : VELOR_ER_NORMAL;
}

// Flushes before appending, not after, so the caller can reach the copy before it is written. With
// a block of 4096 and 4000 bytes gathered, a 200-byte record sends the 4000 out first.
status_code velor_stat_writer::put_bytes(std::string_view record, char** copy)
{
    *copy = nullptr;
    if (failed_ != VELOR_ER_NORMAL) return failed_;
    status_code s = lock();
    if (s != VELOR_ER_NORMAL) return s;
    // What is gathered goes out first, so the copy stays where it is until
    // the next call.
    if (buf_.size() + record.size() > block_ && (s = flush()) != VELOR_ER_NORMAL) return s;
    try {
        if (buf_.capacity() < block_ + VELOR_STAT_RECORD_LEN) buf_.reserve(block_ + VELOR_STAT_RECORD_LEN);
        buf_.append(record);
    } catch (const std::bad_alloc&) {
        return failed_ = VELOR_ER_MEMALLOC;
    }
    *copy = buf_.data() + buf_.size() - record.size();
    return VELOR_ER_NORMAL;
}

// The lock is released even when the flush fails, and the flush's error is the one returned.
status_code velor_stat_writer::close()
{
    const status_code s = flush();
    if (!lock_.release() && s == VELOR_ER_NORMAL) return failed_ = VELOR_ER_UNLOCKERR;
    return s;
}
