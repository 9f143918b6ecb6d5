// Raw reading: files of fixed-size binary records that other software writes
// (process accounting, login records, database storage), read in large
// blocks.
//
// Two readers share one buffer loop, which reads through
// velor_io::read_at_least. raw_record_reader is strict: a file is
// a run of whole records, and a record cut short at its end is the caller's
// to report. raw_record_scanner passes over damage in a file that its system
// writes record after record, and hands out only records that are whole and
// plausible; the format's own tests come in through raw_record_layout, so
// that the mechanics (where a record may begin again, what the file already
// showed, repeated spans) live here once.
//
// Neither reader prints anything but a failed read (VELOR_ER_READERR with
// the file name and the system error) unless its caller gives it the codes
// to print with.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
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

// The block a reader reads at once, in records.
inline constexpr std::size_t raw_block_records = 1024;

// Reads a file of fixed-size records strictly.
class raw_record_reader {
public:
    // interrupted: the status answered, unprinted, before reading more once
    // the command has been interrupted; VELOR_ER_NORMAL for a program that
    // takes no interrupt.
    raw_record_reader(int fd, const char* name, std::size_t record_size, status_code interrupted = VELOR_ER_NORMAL);

    // The next whole record: VELOR_ER_NORMAL with *record pointing at its
    // bytes (valid until the next call), VELOR_ER_EOF at the end of the file
    // (cut_short() then tells whether it ended inside a record),
    // VELOR_ER_READERR after a failed read (printed), or the interrupted
    // status.
    status_code next(const unsigned char** record);

    // Bytes of a record cut short at the end of the file, once VELOR_ER_EOF
    // has been answered: 0 when the file ends on a record boundary.
    std::size_t cut_short() const { return cut_short_; }

    // Bytes of whole records handed out so far.
    std::size_t offset() const { return consumed_; }

private:
    int fd_;
    const char* name_;
    std::size_t size_;
    status_code interrupted_;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = 0;  // first unused byte in buffer_
    std::size_t end_ = 0;    // bytes held in buffer_
    std::size_t consumed_ = 0;
    std::size_t cut_short_ = 0;
    bool at_eof_ = false;
};

// What one record tells of the file it is in.
struct raw_record_facts {
    bool dated = false;      // false: the record carries no time (then begin and end are not compared)
    std::int64_t begin = 0;  // seconds since the epoch: when what it records began
    std::int64_t end = 0;    // and ended
    unsigned key = 0;        // what every record of one file has alike (its format's version byte)
    int terminal = -1;       // the class of its terminal, 0 to 255; -1 for none
    bool plausible = true;   // its counters are ones its system can write for that time
};

// What a damage-tolerant reader knows of a raw record format. Each test sees
// size bytes.
struct raw_record_layout {
    std::size_t size = 0;
    // The conversion's own test: a record of this format.
    bool (*of_format)(const unsigned char* raw) = nullptr;
    // Met by every record the system writes: a record of the format read in
    // step that fails it is damage.
    bool (*sound)(const unsigned char* raw) = nullptr;
    // A stricter test, met by every record the system writes and almost
    // never by bytes that are not the start of one: where reading may go on
    // after damage.
    bool (*whole)(const unsigned char* raw) = nullptr;
    // What the system guarantees of every record it writes (whole holds
    // it): in a file whose first record meets it, a frame that does not is
    // damage. None: whole.
    bool (*written)(const unsigned char* raw) = nullptr;
    void (*facts)(const unsigned char* raw, raw_record_facts* facts) = nullptr;
    // Terminal classes that any file may hold; others only once the file's
    // own records showed them.
    bool (*usual_terminal)(int terminal) = nullptr;
    // How far, in seconds, a record found after damage may end before the
    // earliest end of the records read so far and after the latest, and how
    // long before the earliest time read it may have begun.
    std::int64_t ends_before = 0;
    std::int64_t ends_after = 0;
    std::int64_t begins_before = 0;
    // The system dates every record it writes: a record without a time is
    // damage where the records around it carry one.
    bool always_dated = false;
    // What tells one event of the system from another (a process's id and
    // start time): the system writes one record an event, so a second
    // record of an event is a copy, whatever else in it changed. Its bytes
    // go into *key, at most raw_identity_max; the whole record when none.
    std::size_t (*identity)(const unsigned char* raw, unsigned char* key) = nullptr;
};

inline constexpr std::size_t raw_identity_max = 64;

// The codes a scanner prints its findings with (the program's own).
struct raw_scan_messages {
    status_code bytes_skipped = 0;  // (file, offset, bytes)
    status_code tail_skipped = 0;   // (file, bytes, offset, record size)
    status_code repeated = 0;       // (file, offset, bytes): copies of records already read
    status_code misdated = 0;       // (file, offset, start, end, first end, last end): times the file
                                    // does not hold, as stamps
    status_code damaged = 0;        // (file, bytes skipped, places): the summary
    status_code interrupted = 0;    // answered unprinted
    int printed_max = 100;          // places printed one by one
};

// What the records read so far showed: the span their times cover, their
// key and the terminal classes they hold.
struct raw_file_span {
    bool known = false;
    bool dated = false;
    unsigned key = 0;
    std::int64_t first_begin = 0;
    std::int64_t first_end = 0;
    std::int64_t last_end = 0;
    std::bitset<256> terminals;

    void learn(const raw_record_facts& f);
};

// The hashes of records, for telling a copy however far back its original
// lies: one 64-bit word a record, in a table of open addressing kept at most
// three quarters full. Its room comes zeroed from the system, page by page as
// it is first used, so that a table taken whole for a large file costs no
// clearing ahead.
class raw_hash_set {
public:
    raw_hash_set() = default;
    ~raw_hash_set();
    raw_hash_set(const raw_hash_set&) = delete;
    raw_hash_set& operator=(const raw_hash_set&) = delete;

    // Whether hash was inserted; hash 0 stands for 1.
    bool contains(std::uint64_t hash) const;
    void insert(std::uint64_t hash);
    // Asks for the slot where hash would be looked for, ahead of the look.
    void prefetch(std::uint64_t hash) const;
    // Room for count hashes without growing.
    void reserve(std::size_t count);
    // The memory the table takes.
    std::size_t bytes() const { return capacity_ * sizeof(std::uint64_t); }

private:
    std::size_t slot_of(std::uint64_t hash) const
    {
        return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * capacity_) >> 64);
    }
    void rebuild(std::size_t capacity);
    std::uint64_t* slots_ = nullptr;  // 0: empty
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

// A keyed 64-bit hash of a record's bytes (SipHash-1-3 under a key drawn at
// random once a process), for telling copies: records that differ collide
// with a chance of about 2^-64 a pair, and no one who writes records can aim
// at a collision without the key.
std::uint64_t raw_record_hash(const unsigned char* raw, std::size_t size);

// Where the bytes that a and b (size bytes each) end in alike begin: size
// when their last bytes differ, 0 when they are equal throughout.
std::size_t raw_shared_tail_start(const unsigned char* a, const unsigned char* b, std::size_t size);

// Reads a raw accounting file that the system writes record after record,
// where damage is to be passed over: a record cut short at the end, stray
// bytes (at the head too), a hole that leaves the records after it out of
// step, a record of another format, a span written twice, bytes changed in
// place.
//
// The rule: a record is handed out only when it is whole and plausible.
// - Read in step, a frame is a record when it passes of_format and sound,
//   is confirmed by what follows it (the next frame passes whole, or none
//   follows; else no record resumes inside its bytes or just after them,
//   inside the next frame, and the next frame
//   passes of_format, or this one passes whole, or the frame after the next
//   passes whole, and this one agrees with what the file showed), and
//   either passes whole or agrees with what the file showed. At the head of the file, a frame whose key or time the
//   next whole one does not share is no record.
// - A record "resumes" where a frame passes whole and agrees with what the
//   file showed, and so do the frames after it, up to two more or the end
//   of the file: a run of at least two at the head, where the file has
//   shown nothing yet. "Agrees": the same key, times inside the span of the
//   records read so far (with the layout's margins), counters it can hold
//   for its time, and a terminal class that is usual or the file showed.
// - A frame of another format is handed out as foreign when the frame after
//   it passes whole, or passes of_format with no record resuming inside its
//   bytes, or none follows: the caller skips it and names it. When no
//   record resumes anywhere after a head that is no record, the head frame
//   is handed out as foreign: the file is of another format, and the caller
//   refuses it.
//   A frame read in step that does not pass whole is taken only while the
//   file shows no damage, and then, in a file whose first record met
//   written, only when it meets written too: in a file of the system's own
//   records, a frame that does not is a record changed in place, or the
//   frame at the edge of a damaged place that splices a record's head onto
//   other bytes. At the head, a frame that does not meet written before one
//   that passes whole is no record.
// - A frame whose times the file does not hold is damage, skipped and named
//   with `misdated`, when the records after it resume in step and fit what
//   the file showed: a frame without a time in a file whose records carry
//   one, when the layout says its system dates every record (then at the
//   end of the file too), or one that ends outside the span of the
//   records read so far (with the layout's margins; at the head, outside
//   the widest margin of the records after it). It never widens the span.
// - A frame that is a copy of any record handed out before, however far
//   back, is a repeat: the same bytes, or the same event by the layout's
//   identity (a copy changed by damage), as the system never writes two
//   records of one event. Repeats are skipped and named with `repeated`. A frame that splices the head of the record
//   after such copies onto the tail of the record before them (a span written twice from inside a record) is skipped
//   with them.
// - Anything else is out of step: the bytes up to the next place where a
//   record resumes are skipped and named (file, offset and count) with
//   bytes_skipped; fewer bytes than a record at the end with tail_skipped.
class raw_record_scanner {
public:
    enum class frame { record, foreign };

    raw_record_scanner(int fd, const char* name, const raw_record_layout& layout, const raw_scan_messages& messages);

    // The next record: VELOR_ER_NORMAL with *record pointing at its bytes
    // (valid until the next call) and *kind set, VELOR_ER_EOF at the end of
    // the file, VELOR_ER_READERR after a failed read (printed with the file
    // name and the system error), or the interrupted status (unprinted) when
    // the command has been interrupted.
    status_code next(const unsigned char** record, frame* kind);

    // The file offset of the record handed out last, and its number counted
    // in records from the start of the file (1 for the first).
    long long offset() const { return static_cast<long long>(record_at_); }
    long long number() const { return static_cast<long long>(record_at_ / layout_.size) + 1; }

    // Prints the damaged summary (the file, its bytes skipped and their
    // places) and returns it when bytes were skipped; VELOR_ER_NORMAL else.
    status_code summary() const;

    // The memory the hashes of the records read take, in bytes.
    std::size_t hash_bytes() const { return seen_.bytes(); }

private:
    status_code fill(std::size_t wanted);
    std::size_t held() const { return end_ - start_; }
    const unsigned char* at(std::size_t frames) const { return buffer_.data() + start_ + frames * layout_.size; }
    bool has(std::size_t frames) const { return held() >= (frames + 1) * layout_.size; }
    bool agrees(const unsigned char* raw, const raw_file_span& span) const;
    bool resumes_at(std::size_t offset, raw_file_span* learned = nullptr) const;
    bool ends_in_span(const raw_record_facts& f, const raw_file_span& span, std::int64_t before,
                      std::int64_t after) const;
    bool misdated(const raw_record_facts& f, raw_file_span* span) const;
    std::uint64_t identity_of(const unsigned char* raw) const;
    void report_misdated(const raw_record_facts& f, const raw_file_span& span);
    bool resumes_inside() const;
    bool resumes_within(std::size_t from, std::size_t to) const;
    bool confirmed() const;
    bool takes_in_step() const;
    bool takes_head() const;
    bool written(const unsigned char* raw) const { return layout_.written ? layout_.written(raw) : layout_.whole(raw); }
    bool seam_of_repeat() const;
    std::uint64_t hash_of_next() const;
    bool whole_at(std::size_t frames) const;
    status_code pass_damage(bool* found);
    void skip(std::size_t bytes);
    void report(status_code code, std::size_t from, std::size_t bytes);
    void end_repeat();
    void remember(const unsigned char* raw, std::uint64_t hash);
    const unsigned char* remembered(std::uint64_t number) const;
    bool find_remembered(const unsigned char* raw, std::uint64_t hash, std::uint64_t* number) const;

    int fd_;
    const char* name_;
    raw_record_layout layout_;
    raw_scan_messages messages_;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = 0;  // first unused byte in buffer_
    std::size_t end_ = 0;    // bytes held in buffer_
    std::size_t at_ = 0;     // file offset of buffer_[start_]
    std::size_t record_at_ = 0;
    bool at_eof_ = false;
    long long bytes_skipped_ = 0;
    int places_ = 0;

    raw_file_span span_;
    std::vector<unsigned char> head_;  // the first frame, kept while the head is searched
    bool after_damage_ = false;        // bytes were passed over since the last record handed out
    bool strict_ = false;              // the first record handed out was written so: all are
    raw_hash_set seen_;                // the identity of every record handed out
    // The identities of the frames a few records ahead of the one handed
    // out last, taken early so that their slots in seen_ are fetched while
    // the records before them are converted; each with its file offset.
    struct ahead_identity {
        std::size_t at = SIZE_MAX;
        std::uint64_t identity = 0;
    };
    static constexpr std::size_t identities_ahead = 8;
    ahead_identity ahead_[identities_ahead];
    // The offset of the frame look_ahead last filled the whole window from
    // (SIZE_MAX when it did not): one record on, only the last slot is new.
    std::size_t ahead_from_ = SIZE_MAX;
    std::size_t ahead_slot_ = 0;  // the slot of the frame at ahead_from_
    // The hash of the frame after the current one, taken when a repeat is
    // looked for, with its offset: it is that frame's own when it is read.
    mutable std::size_t next_hash_at_ = SIZE_MAX;
    mutable std::uint64_t next_hash_ = 0;
    // Whether the frames at two offsets look whole: the frame after the
    // current one is judged again when it becomes the current.
    struct whole_judgement {
        std::size_t at = SIZE_MAX;
        bool whole = false;
    };
    mutable whole_judgement judged_[2];
    std::uint64_t identity_at_current();
    void look_ahead();

    // The records handed out lately, by number, for telling repeats.
    std::vector<unsigned char> recent_;
    std::vector<std::uint64_t> recent_hash_;  // the hash of each, by number
    // Found by hash: the newest number of each bucket, and for each number
    // the next older one of its bucket. A chain ends at the first number no
    // longer remembered, so a record that leaves needs no unlinking.
    std::vector<std::uint64_t> recent_bucket_;
    std::vector<std::uint64_t> recent_older_;
    std::uint64_t handed_ = 0;  // records remembered so far
    bool in_repeat_ = false;
    std::size_t repeat_from_ = 0;
    std::size_t repeat_bytes_ = 0;
};
