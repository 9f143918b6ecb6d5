// Raw reading of fixed-size binary records: the strict reader and the
// damage-tolerant scanner (velor/raw_reader.h states the scanner's rule).
#include "velor/raw_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velor/command.h"
#include "velor/io.h"
#include "velor/timestamp.h"

namespace {

// The records a scanner remembers for telling a span written twice.
constexpr std::size_t recent_records = 512;
constexpr std::size_t recent_buckets = 2 * recent_records;
constexpr std::uint64_t no_record = UINT64_MAX;

// A place where a record resumes, and the frames after it that must agree.
constexpr std::size_t run_frames = 3;

// Moves the bytes held to the front of buffer and reads until at least
// wanted bytes are held or the file ends. An interrupted command stops
// between records.
status_code fill_buffer(int fd, const char* name, std::vector<unsigned char>& buffer, std::size_t& start,
                        std::size_t& end, bool& at_eof, std::size_t wanted, status_code interrupted)
{
    if (end - start >= wanted || at_eof) return VELOR_ER_NORMAL;
    if (start > 0) {
        std::memmove(buffer.data(), buffer.data() + start, end - start);
        end -= start;
        start = 0;
    }
    const std::size_t missing = wanted - end;
    const ssize_t n = velor_io::read_at_least(fd, buffer.data() + end, missing, buffer.size() - end, &at_eof,
                                              interrupted != VELOR_ER_NORMAL ? velor_interrupted : nullptr);
    if (n < 0) return velor_report_syserr(VELOR_ER_READERR, name);
    end += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < missing && !at_eof) return interrupted;
    return VELOR_ER_NORMAL;
}

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct sip_state {
    std::uint64_t v0, v1, v2, v3;

    void round()
    {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void absorb(std::uint64_t m)
    {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

struct sip_key {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// Drawn once a process. Should the system give no random bytes, the clock
// and the process id still keep the key from being known ahead.
const sip_key& hash_key()
{
    static const sip_key key = [] {
        sip_key k;
        if (getrandom(&k, sizeof k, 0) != static_cast<ssize_t>(sizeof k)) {
            k.k0 = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            k.k1 = static_cast<std::uint64_t>(getpid()) * 0x9e3779b97f4a7c15ull ^
                   static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        }
        return k;
    }();
    return key;
}

// The records read lately are found by this hash, and every match is
// compared byte for byte: it need only spread them, a word at a time.
std::uint64_t window_hash(const unsigned char* raw, std::size_t size)
{
    std::uint64_t h = size;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) h = rotl((h ^ raw_load<std::uint64_t>(raw, i)) * 0x9e3779b97f4a7c15ull, 29);
    for (; i < size; ++i) h = (h ^ raw[i]) * 0x100000001b3ull;
    return h ^ (h >> 32);
}

}  // namespace

// A word at a time, as neighbouring records share long runs of zero bytes
// at their ends.
std::size_t raw_shared_tail_start(const unsigned char* a, const unsigned char* b, std::size_t size)
{
    std::size_t split = size;
    while (split >= 8) {
        const std::uint64_t x = raw_load<std::uint64_t>(a, split - 8) ^ raw_load<std::uint64_t>(b, split - 8);
        if (x != 0) {
            // The differing byte nearest the end, in memory order.
            const int equal_bytes =
                std::endian::native == std::endian::little ? std::countl_zero(x) / 8 : std::countr_zero(x) / 8;
            return split - static_cast<std::size_t>(equal_bytes);
        }
        split -= 8;
    }
    while (split > 0 && a[split - 1] == b[split - 1]) --split;
    return split;
}

std::uint64_t raw_record_hash(const unsigned char* raw, std::size_t size)
{
    const sip_key& k = hash_key();
    sip_state s{k.k0 ^ 0x736f6d6570736575ull, k.k1 ^ 0x646f72616e646f6dull, k.k0 ^ 0x6c7967656e657261ull,
                k.k1 ^ 0x7465646279746573ull};
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) s.absorb(raw_load<std::uint64_t>(raw, i));
    std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
    for (std::size_t j = 0; i + j < size; ++j) last |= static_cast<std::uint64_t>(raw[i + j]) << (8 * j);
    s.absorb(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

namespace {

// Room for a table of slots, zeroed by the system as its pages are first
// used; large pages where the system gives them, as the table is read at
// random. Null when there is none.
std::uint64_t* map_slots(std::size_t capacity)
{
    void* p =
        mmap(nullptr, capacity * sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    (void)madvise(p, capacity * sizeof(std::uint64_t), MADV_HUGEPAGE);
    return static_cast<std::uint64_t*>(p);
}

void unmap_slots(std::uint64_t* slots, std::size_t capacity)
{
    if (slots != nullptr) munmap(slots, capacity * sizeof(std::uint64_t));
}

}  // namespace

raw_hash_set::~raw_hash_set() { unmap_slots(slots_, capacity_); }

bool raw_hash_set::contains(std::uint64_t hash) const
{
    if (hash == 0) hash = 1;
    if (capacity_ == 0) return false;
    for (std::size_t i = slot_of(hash);;) {
        if (slots_[i] == hash) return true;
        if (slots_[i] == 0) return false;
        if (++i == capacity_) i = 0;
    }
}

void raw_hash_set::prefetch(std::uint64_t hash) const
{
    if (capacity_ != 0) __builtin_prefetch(slots_ + slot_of(hash == 0 ? 1 : hash));
}

void raw_hash_set::insert(std::uint64_t hash)
{
    if (hash == 0) hash = 1;
    if ((used_ + 1) * 4 > capacity_ * 3) rebuild(std::max<std::size_t>(1024, capacity_ * 2));
    for (std::size_t i = slot_of(hash);;) {
        if (slots_[i] == hash) return;
        if (slots_[i] == 0) {
            slots_[i] = hash;
            ++used_;
            return;
        }
        if (++i == capacity_) i = 0;
    }
}

void raw_hash_set::reserve(std::size_t count)
{
    // Three quarters full at count, in whole pages of slots.
    constexpr std::size_t page = 512;
    const std::size_t wanted = std::max<std::size_t>(1024, (count / 3 + 1) * 4);
    const std::size_t capacity = (wanted + page - 1) / page * page;
    if (capacity > capacity_) rebuild(capacity);
}

void raw_hash_set::rebuild(std::size_t capacity)
{
    std::uint64_t* slots = map_slots(capacity);
    if (slots == nullptr) throw std::bad_alloc();
    std::uint64_t* old = slots_;
    const std::size_t old_capacity = capacity_;
    slots_ = slots;
    capacity_ = capacity;
    used_ = 0;
    for (std::size_t i = 0; i < old_capacity; ++i)
        if (old[i] != 0) insert(old[i]);
    unmap_slots(old, old_capacity);
}

raw_record_reader::raw_record_reader(int fd, const char* name, std::size_t record_size, status_code interrupted)
    : fd_(fd),
      name_(name ? name : ""),
      size_(record_size),
      interrupted_(interrupted),
      buffer_(record_size * raw_block_records)
{
}

status_code raw_record_reader::next(const unsigned char** record)
{
    if (const status_code st = fill_buffer(fd_, name_, buffer_, start_, end_, at_eof_, size_, interrupted_);
        st != VELOR_ER_NORMAL)
        return st;
    const std::size_t held = end_ - start_;
    if (held >= size_) {
        *record = buffer_.data() + start_;
        start_ += size_;
        consumed_ += size_;
        return VELOR_ER_NORMAL;
    }
    if (held > 0) {
        cut_short_ = held;
        start_ = end_;
    }
    return VELOR_ER_EOF;
}

void raw_file_span::learn(const raw_record_facts& f)
{
    if (!known) {
        known = true;
        key = f.key;
    }
    if (f.terminal >= 0 && f.terminal < 256) terminals.set(static_cast<std::size_t>(f.terminal));
    if (!f.dated) return;
    if (!dated) {
        dated = true;
        first_begin = f.begin;
        first_end = f.end;
        last_end = f.end;
        return;
    }
    first_begin = std::min(first_begin, f.begin);
    first_end = std::min(first_end, f.end);
    last_end = std::max(last_end, f.end);
}

raw_record_scanner::raw_record_scanner(int fd, const char* name, const raw_record_layout& layout,
                                       const raw_scan_messages& messages)
    : fd_(fd),
      name_(name ? name : ""),
      layout_(layout),
      messages_(messages),
      buffer_(layout.size * raw_block_records),
      recent_(layout.size * recent_records),
      recent_hash_(recent_records),
      recent_bucket_(recent_buckets, no_record),
      recent_older_(recent_records, no_record)
{
    // A file read whole needs a hash for each of its records: taken at once,
    // the table never grows while it is read.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && layout.size > 0)
        seen_.reserve(static_cast<std::size_t>(st.st_size) / layout.size);
}

status_code raw_record_scanner::fill(std::size_t wanted)
{
    return fill_buffer(fd_, name_, buffer_, start_, end_, at_eof_, wanted, messages_.interrupted);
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
    if (places_ > messages_.printed_max) return;
    const auto offset = static_cast<long long>(from);
    const auto count = static_cast<long long>(bytes);
    if (code == messages_.tail_skipped)
        velor_type_error_message(code, name_, count, offset, static_cast<long long>(layout_.size));
    else
        velor_type_error_message(code, name_, offset, count);
}

// Whether a frame fits what the records of span showed. A record with no
// time is compared by its key and terminal alone.
bool raw_record_scanner::agrees(const unsigned char* raw, const raw_file_span& span) const
{
    raw_record_facts f;
    layout_.facts(raw, &f);
    if (!f.plausible) return false;
    if (!span.known) return true;
    if (f.key != span.key) return false;
    if (f.terminal >= 0) {
        const bool shown = f.terminal < 256 && span.terminals.test(static_cast<std::size_t>(f.terminal));
        if (!shown && !(layout_.usual_terminal && layout_.usual_terminal(f.terminal))) return false;
    }
    if (!f.dated || !span.dated) return true;
    return f.begin <= f.end && f.end >= span.first_end - layout_.ends_before &&
           f.end <= span.last_end + layout_.ends_after && f.begin >= span.first_begin - layout_.begins_before;
}

// Whether a record may begin at offset bytes from the current place: the
// frame there and those after it, up to the run's length or the end of the
// file, look whole and agree with what the file showed and with each other.
// One frame alone would too easily take bytes that only look like a record.
bool raw_record_scanner::resumes_at(std::size_t offset, raw_file_span* learned) const
{
    const std::size_t size = layout_.size;
    if (held() < offset + size || !layout_.whole(buffer_.data() + start_ + offset)) return false;
    raw_file_span span = span_;
    std::size_t run = 0;
    for (; run < run_frames && held() >= offset + (run + 1) * size; ++run) {
        const unsigned char* here = buffer_.data() + start_ + offset + run * size;
        if (!layout_.whole(here) || !agrees(here, span)) return false;
        raw_record_facts f;
        layout_.facts(here, &f);
        span.learn(f);
    }
    if (learned) *learned = span;
    return run >= (span_.known ? 1u : 2u);
}

bool raw_record_scanner::ends_in_span(const raw_record_facts& f, const raw_file_span& span, std::int64_t before,
                                      std::int64_t after) const
{
    return f.dated && f.end >= span.first_end - before && f.end <= span.last_end + after;
}

// Whether the frame at the current place, of the format and read in step,
// carries times that the file around it does not hold: the records after
// it must resume in step and fit what the file showed, so that the fault
// is this frame's alone. Only its end is judged, as a process may have
// begun long before the others. *span is what the judgement was made by.
// A record without a time where the file's records have one is damage
// when its system dates every record it writes.
bool raw_record_scanner::misdated(const raw_record_facts& f, raw_file_span* span) const
{
    if (span_.dated && ends_in_span(f, span_, layout_.ends_before, layout_.ends_after)) return false;
    if (!f.plausible) return false;
    const unsigned char* here = at(0);
    if (!layout_.of_format(here) || !layout_.sound(here)) return false;
    if (!f.dated && !layout_.always_dated) return false;
    if (!has(1)) {
        *span = span_;
        return span_.dated && !f.dated && held() == layout_.size;
    }
    if (!resumes_at(layout_.size, span) || !span->dated) return false;
    if (!f.dated) return true;
    if (span_.dated) return true;
    // Nothing dated was read before it (the head): the records after it
    // give the span, with the margin the head is held to.
    const std::int64_t margin = std::max(layout_.ends_before, layout_.ends_after);
    return !ends_in_span(f, *span, margin, margin);
}

void raw_record_scanner::report_misdated(const raw_record_facts& f, const raw_file_span& span)
{
    bytes_skipped_ += static_cast<long long>(layout_.size);
    ++places_;
    if (places_ > messages_.printed_max) return;
    const auto stamp = [](std::int64_t t) { return std::string(velor_julian_date(static_cast<std::time_t>(t))); };
    const std::string begin = stamp(f.begin);
    const std::string end = stamp(f.dated ? f.end : f.begin);
    const std::string first = stamp(span.first_end);
    const std::string last = stamp(span.last_end);
    velor_type_error_message(messages_.misdated, name_, static_cast<long long>(at_), begin.c_str(), end.c_str(),
                             first.c_str(), last.c_str());
}

bool raw_record_scanner::resumes_inside() const { return resumes_within(1, layout_.size); }

// A record of the format at the current place, read in step with the file,
// can still hold a hole that puts the records after it out of step. It is
// taken when the next record looks whole (it is in step), or when it is the
// last. Else it is not taken when a record resumes inside its bytes (the
// hole is in them), and taken when the next record is of the format (its
// writer leaves records that do not look whole), when it looks whole itself
// (the damage begins after it), or when the record after the next looks
// whole (the next one is a whole record of another format); a record that
// resumes just after its end, inside the next frame, leaves it in doubt.
// The search
// inside its bytes is made only then, so that an undamaged file is read at
// the cost of a few tests a record.
bool raw_record_scanner::confirmed() const
{
    if (!has(1)) {
        // Stray bytes after the last frame may be its own tail, pushed out
        // by bytes put into it.
        return held() == layout_.size || (!resumes_inside() && layout_.whole(at(0)) && agrees(at(0), span_));
    }
    if (whole_at(1)) return true;
    if (resumes_inside()) return false;
    // A few bytes put into its last part push the record after it out of
    // step just as bytes put after it do: which it was cannot be told, so it
    // is not taken. (A record that resumes further on follows a hole in the
    // next one.)
    if (resumes_within(layout_.size + 1, layout_.size + layout_.size / 4)) return false;
    // The record after it is out of step, so this frame is at the edge of a
    // damaged place: it must agree with what the file showed, as a head that
    // a hole joined to another record's middle rarely does (its CPU time no
    // longer fits its elapsed time, say).
    if (!agrees(at(0), span_)) return false;
    if (layout_.of_format(at(1)) || layout_.whole(at(0))) return true;
    return has(2) && layout_.whole(at(2));
}

bool raw_record_scanner::resumes_within(std::size_t from, std::size_t to) const
{
    for (std::size_t offset = from; offset < to; ++offset)
        if (resumes_at(offset)) return true;
    return false;
}

// A record read in step that does not look whole must at least fit what the
// file showed: the bytes of a record changed in place, or of another
// record's length, rarely do both.
bool raw_record_scanner::takes_in_step() const
{
    const unsigned char* here = at(0);
    if (!layout_.of_format(here) || !layout_.sound(here) || !confirmed()) return false;
    if (whole_at(0)) return true;
    // What the system guarantees of a record it writes, a frame that breaks
    // it lacks because it was changed in place, or spliced from a record's
    // head and other bytes at the edge of a damaged place (the head of a
    // copy, stray bytes). Such a frame is taken only in a file that shows
    // no damage and whose records broke it from its first on, as another
    // writer leaves them.
    if (places_ != 0 || in_repeat_ || after_damage_ || (strict_ && !written(here))) return false;
    if (at_ == 0 && has(1) && layout_.whole(at(1)) && !written(here)) return false;
    // A record without a time passes only while the file shows no damage,
    // and only before a frame that is a record by these tests with a time
    // of its own: the bytes that a hole or a copy brings into a record's
    // last part are often zero, its time among them.
    raw_record_facts f;
    layout_.facts(here, &f);
    if (f.dated) return agrees(here, span_);
    if (places_ != 0 || !agrees(here, span_)) return false;
    if (!has(1) || layout_.whole(at(1))) return true;
    raw_record_facts next;
    layout_.facts(at(1), &next);
    return next.dated && layout_.of_format(at(1)) && layout_.sound(at(1)) && agrees(at(1), span_);
}

// The head of the file has nothing before it to agree with: when the frame
// after it looks whole, the head must carry that one's key and end within
// the layout's wider margin of it, either way.
bool raw_record_scanner::takes_head() const
{
    if (!takes_in_step()) return false;
    if (!has(1) || !layout_.whole(at(1))) return true;
    raw_record_facts head;
    raw_record_facts next;
    layout_.facts(at(0), &head);
    layout_.facts(at(1), &next);
    if (head.key != next.key) return false;
    if (!head.dated || !next.dated) return true;
    const std::int64_t margin = std::max(layout_.ends_before, layout_.ends_after);
    return head.begin <= head.end && head.end >= next.end - margin && head.end <= next.end + margin &&
           head.begin >= next.begin - layout_.begins_before;
}

// Whether the frame at the current place is the seam where a span written
// twice begins inside a record: its head is the head of the record that
// comes after the copies, its tail the tail of the record the copies
// follow (with no copies between, the record read last). Real records never
// splice so, as each differs from its neighbours early (its process id,
// type or time); without copies after it the shared tail must be long.
bool raw_record_scanner::seam_of_repeat() const
{
    const std::size_t size = layout_.size;
    if (handed_ == 0 || held() <= size) return false;
    std::uint64_t copied = 0;
    std::size_t copies = 0;
    const unsigned char* tail_of = remembered(handed_ - 1);
    if (has(1) && find_remembered(at(1), hash_of_next(), &copied)) {
        if (copied == 0 || copied - 1 + recent_records < handed_) return false;
        tail_of = remembered(copied - 1);
        copies = 1;
        while (has(copies + 1) && copied + copies < handed_ &&
               std::memcmp(remembered(copied + copies), at(copies + 1), size) == 0)
            ++copies;
    }
    // The record after the copies may be cut short at the end of the file:
    // its head is all the test needs.
    const std::size_t after = (copies + 1) * size;
    if (held() <= after) return false;
    const unsigned char* here = at(0);
    const std::size_t split = raw_shared_tail_start(here, tail_of, size);
    if (split == 0 || split == size || (copies == 0 && size - split < size / 4)) return false;
    return held() - after >= split && std::memcmp(here, at(copies + 1), split) == 0;
}

// A frame's bytes never change, so the judgement kept for its offset is its
// own.
bool raw_record_scanner::whole_at(std::size_t frames) const
{
    const std::size_t offset = at_ + frames * layout_.size;
    if (judged_[0].at == offset) return judged_[0].whole;
    if (judged_[1].at == offset) return judged_[1].whole;
    // The frame further back goes (an empty slot, at SIZE_MAX, first): the
    // reading only moves on.
    whole_judgement& j = judged_[judged_[0].at + 1 <= judged_[1].at + 1 ? 0 : 1];
    j.at = offset;
    j.whole = layout_.whole(at(frames));
    return j.whole;
}

std::uint64_t raw_record_scanner::hash_of_next() const
{
    const std::size_t offset = at_ + layout_.size;
    if (next_hash_at_ != offset) {
        next_hash_ = window_hash(at(1), layout_.size);
        next_hash_at_ = offset;
    }
    return next_hash_;
}

const unsigned char* raw_record_scanner::remembered(std::uint64_t number) const
{
    return recent_.data() + (number % recent_records) * layout_.size;
}

bool raw_record_scanner::find_remembered(const unsigned char* raw, std::uint64_t hash, std::uint64_t* number) const
{
    for (std::uint64_t n = recent_bucket_[hash % recent_buckets]; n < handed_ && handed_ - n <= recent_records;
         n = recent_older_[n % recent_records]) {
        if (recent_hash_[n % recent_records] == hash && std::memcmp(remembered(n), raw, layout_.size) == 0) {
            *number = n;
            return true;
        }
    }
    return false;
}

void raw_record_scanner::remember(const unsigned char* raw, std::uint64_t hash)
{
    const std::uint64_t number = handed_++;
    const std::size_t slot = number % recent_records;
    std::memcpy(recent_.data() + slot * layout_.size, raw, layout_.size);
    recent_hash_[slot] = hash;
    std::uint64_t& newest = recent_bucket_[hash % recent_buckets];
    recent_older_[slot] = newest;
    newest = number;
}

std::uint64_t raw_record_scanner::identity_of(const unsigned char* raw) const
{
    if (!layout_.identity) return raw_record_hash(raw, layout_.size);
    unsigned char key[raw_identity_max];
    const std::size_t n = layout_.identity(raw, key);
    return raw_record_hash(key, std::min(n, sizeof key));
}

// The identity of the frame at the current place: a frame's bytes never
// change, so the one taken ahead for its offset is its own.
std::uint64_t raw_record_scanner::identity_at_current()
{
    const std::size_t slot = ahead_from_ == at_ ? ahead_slot_ : (at_ / layout_.size) % identities_ahead;
    const ahead_identity& a = ahead_[slot];
    return a.at == at_ ? a.identity : identity_of(at(0));
}

// Takes the identity of the frame that many records on, or of all the frames
// to it after a place where the file was out of step; a cache miss a record
// is the price of the table of every record's identity, and fetching it this
// early keeps the reading from waiting for it.
void raw_record_scanner::look_ahead()
{
    const std::size_t size = layout_.size;
    // Read in step, the window moved on by one record: all its slots but the
    // last hold the identities taken the call before.
    if (ahead_from_ != SIZE_MAX && at_ == ahead_from_ + size) {
        constexpr std::size_t last = identities_ahead - 1;
        if (!has(last)) {
            ahead_from_ = SIZE_MAX;
            return;
        }
        // The slot of the frame that left the window is the new last one's.
        ahead_identity& a = ahead_[ahead_slot_];
        a.at = at_ + last * size;
        a.identity = identity_of(at(last));
        seen_.prefetch(a.identity);
        ahead_from_ = at_;
        ahead_slot_ = (ahead_slot_ + 1) % identities_ahead;
        return;
    }
    // One division for the whole window (the frames that follow take the
    // slots after it): a division a frame was the loop's dearest step.
    const std::size_t first = at_ / size;
    ahead_from_ = has(identities_ahead - 1) ? at_ : SIZE_MAX;
    ahead_slot_ = first % identities_ahead;
    for (std::size_t k = 0; k < identities_ahead && has(k); ++k) {
        const std::size_t offset = at_ + k * size;
        ahead_identity& a = ahead_[(first + k) % identities_ahead];
        if (a.at == offset && k + 1 < identities_ahead) continue;
        if (a.at != offset) {
            a.at = offset;
            a.identity = identity_of(at(k));
        }
        seen_.prefetch(a.identity);
    }
}

void raw_record_scanner::end_repeat()
{
    if (!in_repeat_) return;
    in_repeat_ = false;
    report(messages_.repeated, repeat_from_, repeat_bytes_);
}

// Passes over the bytes from the current place up to the next place where a
// record resumes (*found), or to the end of the file (fewer bytes than a
// record at the end go with them).
status_code raw_record_scanner::pass_damage(bool* found)
{
    *found = false;
    skip(1);
    for (;;) {
        const status_code st = fill(run_frames * layout_.size);
        if (st != VELOR_ER_NORMAL) return st;
        if (!has(0)) {
            skip(held());
            return VELOR_ER_NORMAL;
        }
        if (resumes_at(0)) {
            *found = true;
            return VELOR_ER_NORMAL;
        }
        skip(1);
    }
}

status_code raw_record_scanner::next(const unsigned char** record, frame* kind)
{
    const std::size_t size = layout_.size;
    for (;;) {
        const status_code st = fill((run_frames + 2) * size);
        if (st != VELOR_ER_NORMAL) return st;
        if (held() == 0) {
            end_repeat();
            return VELOR_ER_EOF;
        }
        if (!has(0)) {  // a record cut short, or stray bytes, at the end
            end_repeat();
            report(messages_.tail_skipped, at_, held());
            skip(held());
            return VELOR_ER_EOF;
        }
        const bool head = at_ == 0;
        raw_record_facts facts;
        layout_.facts(at(0), &facts);
        if (!span_.dated || !ends_in_span(facts, span_, layout_.ends_before, layout_.ends_after)) {
            if (raw_file_span judged; misdated(facts, &judged)) {
                end_repeat();
                report_misdated(facts, judged);
                skip(size);
                after_damage_ = true;
                continue;
            }
        }
        if (head ? takes_head() : takes_in_step()) {
            const std::uint64_t hash = next_hash_at_ == at_ ? next_hash_ : window_hash(at(0), size);
            const std::uint64_t identity = identity_at_current();
            if (!head && (seen_.contains(identity) || seam_of_repeat())) {
                if (!in_repeat_) {
                    in_repeat_ = true;
                    repeat_from_ = at_;
                    repeat_bytes_ = 0;
                }
                repeat_bytes_ += size;
                skip(size);
                after_damage_ = true;
                continue;
            }
            end_repeat();
            span_.learn(facts);
            if (handed_ == 0) strict_ = written(at(0));
            remember(at(0), hash);
            seen_.insert(identity);
            after_damage_ = false;
            *record = at(0);
            *kind = frame::record;
            record_at_ = at_;
            skip(size);
            look_ahead();
            return VELOR_ER_NORMAL;
        }
        // A frame of another format keeps the records after it in step only
        // when the next one is in step. At the head it is no record: the
        // file is searched for one first.
        if (!head && !layout_.of_format(at(0)) &&
            (!has(1) || layout_.whole(at(1)) || (layout_.of_format(at(1)) && !resumes_inside()))) {
            end_repeat();
            *record = at(0);
            *kind = frame::foreign;
            record_at_ = at_;
            skip(size);
            return VELOR_ER_NORMAL;
        }
        end_repeat();
        const std::size_t from = at_;
        if (head) head_.assign(at(0), at(0) + size);
        bool found = false;
        const status_code passed = pass_damage(&found);
        if (passed != VELOR_ER_NORMAL) return passed;
        if (head && !found) {
            // No run of records anywhere: a file of another format, whose
            // first frame the caller names in its refusal.
            *record = head_.data();
            *kind = frame::foreign;
            record_at_ = 0;
            return VELOR_ER_NORMAL;
        }
        report(messages_.bytes_skipped, from, at_ - from);
        after_damage_ = true;
    }
}

status_code raw_record_scanner::summary() const
{
    if (places_ == 0) return VELOR_ER_NORMAL;
    return velor_report(messages_.damaged, name_, bytes_skipped_, places_);
}
