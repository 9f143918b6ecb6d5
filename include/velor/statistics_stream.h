// Whole-file reading and writing of statistics records, for a program that
// goes through a statistics file front to back (the merge copies a million
// records in one run).
//
// The per-record reader and writer of statistics.h make several system
// calls for each record (one read per line, a lock and an unlock around each
// write). These read the file in large blocks and gather whole records into
// one large write, laying out every line with the same column tables, so
// the bytes read and written are those of the per-record path and a record
// reads back with the same status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "velor/columns.h"
#include "velor/file_life.h"
#include "velor/statistics.h"
#include "velor/status.h"

// The lines of a record of type as the statistics reader and writer lay
// them out, in file order: 1 for the header, 4 for a job type, 0 (nothing
// set) for any other letter.
int velor_stat_layouts(char type, const velor_columns::layout* lines[4]);

// Reads the records of a statistics file from the current position on, in
// blocks. A record's status is the one velor_read_statistics gives for it:
// VELOR_ER_NORMAL, VELOR_ER_EOF, VELOR_ER_READERR (a failed read with errno
// set, or a record cut short or damaged with errno 0) or VELOR_ER_INVJOBTYPE.
// Fields that the record's type does not carry keep their values. After a
// failure the reader is not to be used again. The descriptor stays the
// caller's; its position is left past the last block read.
class velor_stat_reader {
public:
    explicit velor_stat_reader(int fd, std::size_t block = 1u << 20);
    // A reader whose check of the writer's form (next_bytes) takes the
    // counters on road, as the program chose it at start.
    velor_stat_reader(int fd, velor_columns::counter_road road, std::size_t block = 1u << 20);
    status_code next(statistics_record* rec);
    // next() for a reader that drops the record on a failure: the record is
    // read straight into *rec (no copy of it), which a failure leaves part
    // filled. The statuses and the record read are next()'s.
    status_code next_in_place(statistics_record* rec);
    // next() for a copier that changes only some text columns: *bytes is
    // the record as it lies in the file (valid until the next call). When
    // every line is exactly as the writer lays it out
    // (velor_columns::as_written), *as_written is true and only the first
    // line is parsed into *rec: the copier may pass the bytes on. Otherwise
    // the record is read and parsed as next() reads it, with the same status
    // (a failure may leave the first line's fields of *rec read). A copier
    // that seldom needs the first line's fields passes first_line false:
    // a record in the writer's form then leaves *rec as it was, for
    // velor_stat_first_line to read when they are wanted.
    status_code next_bytes(statistics_record* rec, std::string_view* bytes, bool* as_written, bool first_line = true);
    // The number in the file (the header is record 1) of the record the
    // last call read or failed on.
    std::uint64_t record_number() const { return record_; }
    // "name: record N is damaged" for that record, the text a program
    // names a damaged record of the file name with.
    std::string damage_text(const char* name) const;

private:
    // Makes at least want bytes available from begin_, unless the file ends
    // first; false with errno set when a read fails.
    bool fill(std::size_t want);
    // The next record into *into, lines parsed in file order.
    status_code read_into(statistics_record* into);
    int fd_;
    std::vector<char> buf_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool at_eof_ = false;
    velor_columns::counter_road road_ = velor_columns::counter_road::scalar;
    std::uint64_t record_ = 0;
};

// The fields of the first line of record (the bytes of a whole record, as
// next_bytes gives them) into *rec: VELOR_ER_NORMAL, VELOR_ER_READERR (a
// line that does not read, or too few bytes) or VELOR_ER_INVJOBTYPE.
status_code velor_stat_first_line(std::string_view record, statistics_record* rec);

// Writes statistics records at the current position of a file that this
// process alone writes (a work file it created), holding the whole-file
// write lock from the first record until close() instead of taking it for
// each record. Records are gathered and written a large block at a time,
// short writes continued. A record whose ids do not fit their columns goes
// through velor_write_statistics, which prints that it clamped them.
// Statuses: VELOR_ER_NORMAL, VELOR_ER_LOCKERR, VELOR_ER_WRITEERR (errno
// set), VELOR_ER_UNLOCKERR, VELOR_ER_INVJOBTYPE or VELOR_ER_MEMALLOC. A failure of an earlier
// block write is returned by the next put() or by close(); after one, the
// writer writes nothing more. Records put after the last close() are lost
// unless close() is called (the destructor releases the lock only).
class velor_stat_writer {
public:
    explicit velor_stat_writer(int fd, std::size_t block = 1u << 20);
    velor_stat_writer(const velor_stat_writer&) = delete;
    velor_stat_writer& operator=(const velor_stat_writer&) = delete;

    status_code put(const statistics_record& rec);
    // A record's bytes as the writer lays them out (a record read with
    // velor_stat_reader::next_bytes, its text columns changed in place).
    status_code put_bytes(std::string_view record);
    // put_bytes for a copier that changes some columns of the copy: *copy
    // is where the bytes now lie in the writer's block (nullptr after a
    // failure), to be changed before the writer's next call.
    status_code put_bytes(std::string_view record, char** copy);
    // Writes what is gathered and releases the lock.
    status_code close();

private:
    status_code lock();
    status_code flush();
    int fd_;
    std::size_t block_;
    std::string buf_;
    velor_step_lock lock_;
    status_code failed_ = VELOR_ER_NORMAL;
};
