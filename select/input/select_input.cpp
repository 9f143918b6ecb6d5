#include "select_input.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "select_messages.h"
#include "select_refusals.h"
#include "select_sessions.h"
#include "select_text.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/field_readers.h"
#include "velor/io.h"
#include "velor/timestamp.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The value of a text of 1 to 18 digits; false for any other text.
bool digits_value(std::string_view s, long long* v)
{
    if (s.empty() || s.size() > 18) return false;
    long long r = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        r = r * 10 + (c - '0');
    }
    *v = r;
    return true;
}

// Compares a stamp with a bound: -1, 0 or 1. Stamps and bounds of digits
// compare as numbers (a bound made from a short year is then still right);
// anything else falls back to text comparison.
int compare_with_bound(std::string_view stamp, std::string_view bound)
{
    long long s = 0;
    long long b = 0;
    if (digits_value(stamp, &s) && digits_value(bound, &b)) return s < b ? -1 : s > b ? 1 : 0;
    const int c = stamp.compare(bound);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// A text of a stamp's 14 characters as two numbers that order as its bytes
// do: characters 0-7, then 6-13 (when the first eight are equal, so are
// the two they share), each read as a big-endian word.
struct stamp_key {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;

    static std::uint64_t word(const char* p)
    {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        return w;
    }
    static stamp_key of(const char* p) { return stamp_key{word(p), word(p + VELOR_STAMP_LEN - 8)}; }
    friend auto operator<=>(const stamp_key&, const stamp_key&) = default;
};

// Whole lines of an input file, read through one large buffer. A line
// keeps at most SELECT_LINE_MAX characters; a longer one is consumed whole
// and reported through too_long.
class line_reader {
public:
    explicit line_reader(FILE* fp) : fp_(fp), buffer_(1 << 16) {}

    // The next line without its newline, valid until the next call; a last
    // line without a newline counts. False at end of file or on a read
    // error (told by ferror).
    bool next(std::string_view* line, bool* too_long)
    {
        *too_long = false;
        bool skipping = false;  // the line's first characters are in long_
        for (;;) {
            const char* from = buffer_.data() + begin_;
            const std::size_t have = end_ - begin_;
            if (const void* nl = std::memchr(from, '\n', have)) {
                const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - from);
                begin_ += n + 1;
                return finish(std::string_view(from, n), skipping, line, too_long);
            }
            if (begin_ > 0) {
                std::memmove(buffer_.data(), from, have);
                begin_ = 0;
                end_ = have;
            }
            if (end_ == buffer_.size()) {
                // A line longer than the buffer: its head is kept, the rest dropped.
                if (!skipping) long_.assign(buffer_.data(), SELECT_LINE_MAX + 1);
                skipping = true;
                end_ = 0;
            }
            const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, fp_);
            if (got == 0) {
                if (end_ == 0 && !skipping) return false;
                const std::string_view rest(buffer_.data(), end_);
                begin_ = end_ = 0;
                return finish(rest, skipping, line, too_long);
            }
            end_ += got;
        }
    }

private:
    bool finish(std::string_view text, bool skipping, std::string_view* line, bool* too_long)
    {
        if (skipping) {
            *line = std::string_view(long_).substr(0, SELECT_LINE_MAX);
            *too_long = true;
        } else {
            *too_long = text.size() > SELECT_LINE_MAX;
            *line = text.substr(0, SELECT_LINE_MAX);
        }
        return true;
    }

    FILE* fp_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::string long_;
};

// The run ends with exit status 4 when the data directory holds no input
// file: NOFILES with the fatal severity.
constexpr status_code no_input_files = velor_code(SELECT_FACILITY, velor_code_row(SELECT_ER_NOFILES), 4);

}  // namespace

bool select_stamp_after_bound(std::string_view stamp, const select_run_times& times)
{
    return compare_with_bound(stamp, select_text(times.ignore_after_bound)) >= 0;
}

bool select_stamp_before_bound(std::string_view stamp, const select_run_times& times)
{
    return compare_with_bound(stamp, select_text(times.ignore_before_bound)) <= 0;
}

namespace {

// The parts of a line as select_parse_line takes them; rest is everything
// from the first non-blank character after the letters to the line's end.
struct line_parts {
    std::string_view stamp;
    char system_type = 0;
    char record_type = 0;
    std::string_view rest;
    bool digit_stamp = false;  // the stamp is 14 digits
};

bool split_line(std::string_view line, line_parts* parts)
{
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t stamp_start = i;
    // A stamp of 14 digits, the converter's own, holds no blank: it is
    // known whole at once, and the bounds need not look at it again.
    parts->digit_stamp = line.size() - stamp_start >= 14 && velor_fourteen_digits(line.data() + stamp_start);
    if (parts->digit_stamp) {
        i += 14;
    } else {
        const std::size_t stamp_limit = std::min(line.size(), stamp_start + 14);
        while (i < stamp_limit && !is_blank(line[i])) ++i;
    }
    if (i == stamp_start || i + 2 > line.size()) return false;
    parts->system_type = line[i];
    parts->record_type = line[i + 1];
    if (is_blank(parts->system_type) || is_blank(parts->record_type)) return false;
    parts->stamp = line.substr(stamp_start, i - stamp_start);
    i += 2;
    while (i < line.size() && is_blank(line[i])) ++i;
    parts->rest = line.substr(i);
    return true;
}

// What the library's readers make of a length that is not three digits:
// strtol of its three characters.
[[gnu::noinline]] long strtol_length(const char* at)
{
    const char length[4] = {at[0], at[1], at[2], '\0'};
    return std::strtol(length, nullptr, 10);
}

// The field of size characters whose length starts at *at, as the split
// keeps it; *at moves on to the next field's length.
inline void take_field(select_input_record* record, std::size_t* count, std::size_t* at, std::size_t size, bool digits)
{
    select_record_field& field = record->fields[(*count)++];
    field.at = static_cast<std::uint16_t>(*at + 3);
    field.size = static_cast<std::uint16_t>(size);
    field.digit_length = digits;
    *at += 3 + size;
}

// Where a split ended: count fields, and the text from at on unread.
inline void end_split(select_input_record* record, std::size_t count, std::size_t at)
{
    record->field_count = static_cast<std::uint8_t>(count);
    record->unreadable_at = static_cast<std::uint16_t>(at);
}

// The split of the fields behind the first whose length is not three
// digits, from at (count fields split before it): the library's readers
// take such a length as strtol reads it.
[[gnu::noinline]] bool split_other_lengths(select_input_record* record, std::size_t at, std::size_t count,
                                           std::size_t stop)
{
    const char* const text = record->fields_text;
    while (stop - at >= 3) {
        std::size_t size = 0;
        const bool digits = velor_three_digit_length(text + at, &size);
        if (!digits) {
            const long v = strtol_length(text + at);
            if (v < 0) break;
            size = static_cast<std::size_t>(v);
        }
        if (size > stop - at - 3) break;
        take_field(record, &count, &at, size, digits);
    }
    end_split(record, count, at);
    return false;
}

// The split of the record's fields_text, whose first end characters hold
// its text and whose terminator is at end. True when every length was
// three digits and the last field ends at the text's end: the walk
// fields_fill would make over that text.
bool split_fields(select_input_record* record, std::size_t end)
{
    const char* const text = record->fields_text;
    // Every field takes at least its three length characters, so a text
    // within its field's width never splits into more fields than a record
    // holds: the walk needs no count of its own to stop.
    static_assert(SELECT_RECORD_FIELDS_MAX * 3 >= sizeof record->fields_text - 1);
    const std::size_t stop = std::min(end, sizeof record->fields_text - 1);
    select_record_field* const first = record->fields.data();
    select_record_field* field = first;
    std::size_t at = 0;
    // The fields are walked by the million: a length of three digits, the
    // converter's own, is read in line and the field written whole; a text
    // with any other length is walked by split_other_lengths.
    // A field is written before its end is compared with the text's: one
    // that runs past it leaves at past stop, which ends the walk, and is
    // taken back once after it. So each field makes one comparison with
    // stop. The field written so is never past the list's end: a field
    // begins only 3 bytes or more before stop, and each before it took 3.
    static_assert(SELECT_RECORD_FIELDS_MAX * 3 + 3 > sizeof record->fields_text - 1);
    // The lengths are tested once, after the walk: each one's marks are
    // gathered, and a walk that met a length other than three digits (the
    // walk's fields are then no reading of the text) is made again from the
    // start. A length's word ends within the text: its fourth byte is at
    // or before stop, the text's terminator at most.
    std::uint32_t marks = 0;
    while (at + 3 <= stop) {
        const std::uint32_t t = velor_length_word(text + at);
        marks |= velor_length_marks(t);
        const std::size_t from = at + 3;
        const std::size_t size = velor_length_size(t);
        *field++ = select_record_field{static_cast<std::uint16_t>(from), static_cast<std::uint16_t>(size), true};
        at = from + size;
    }
    if ((marks & velor_length_high_bits) != 0) [[unlikely]]
        return split_other_lengths(record, 0, 0, stop);
    if (at > stop) at = (--field)->at - 3u;
    end_split(record, static_cast<std::size_t>(field - first), at);
    return at == stop;
}

#if defined(__SSE2__)
// The bytes of a block that end a fields text: a blank, a tab or a NUL,
// one bit each.
unsigned text_stops(__m128i block)
{
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))),
        _mm_cmpeq_epi8(block, _mm_setzero_si128()));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// Whether a block holds a byte at or below a blank, as every stop is: one
// test in front of text_stops' three, which the fields text's printable
// bytes pass at once.
bool has_low_bytes(__m128i block)
{
    const __m128i blank = _mm_set1_epi8(' ');
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(block, blank), blank)) != 0;
}
#endif

// Copies the line's rest into the record's fields text, cut to the
// field's width, and answers where the fields text ends: at the rest's
// first blank, tab or NUL, else at the cut. The bytes up to that end are
// the rest's own; those after it are not read (every reader stops at the
// text's terminator, which the caller puts there).
std::size_t copy_fields_text(char (&text)[sizeof select_input_record::fields_text], std::string_view rest)
{
    const std::size_t n = std::min(rest.size(), sizeof text - 1);
#if defined(__SSE2__)
    // Blocks of 16 bytes, copied and searched at once: a block never reads
    // past the rest's end (the last one is the block that ends there, whose
    // first bytes are copied again the same) nor writes past the field's
    // (a block starts below the cut at a multiple of 16, and the field's
    // width is a multiple of 16).
    static_assert(sizeof text % 16 == 0);
    if (rest.size() >= 16) {
        const std::size_t last = rest.size() - 16;  // where the block that ends the rest begins
        for (std::size_t at = 0; at < n; at += 16) {
            const std::size_t from = std::min(at, last);
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest.data() + from));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(text + from), block);
            // The last block's bytes before at were searched with the block
            // before it, and held no stop: its first stop is at or after at.
            if (!has_low_bytes(block)) [[likely]]
                continue;
            if (const unsigned stops = text_stops(block))
                return std::min(n, from + static_cast<std::size_t>(std::countr_zero(stops)));
        }
        return n;
    }
#endif
    std::memcpy(text, rest.data(), n);
    std::size_t i = 0;
    while (i < n && text[i] != ' ' && text[i] != '\t' && text[i] != '\0') ++i;
    return i;
}

// Fills the record from the line's parts; true when its fields text is the
// whole rest of the line and splits, every length three digits, without a
// remainder, so that the rest is known to be fields (fields_fill) without
// a second walk.
bool fill_record(const line_parts& parts, select_input_record* record)
{
    if (parts.digit_stamp) {
        // A whole stamp: its 14 characters and the field's terminator.
        std::memcpy(record->stamp, parts.stamp.data(), VELOR_STAMP_LEN);
        record->stamp[VELOR_STAMP_LEN] = '\0';
    } else {
        select_set_text(record->stamp, parts.stamp);
    }
    record->system_type = parts.system_type;
    record->record_type = parts.record_type;
    // The fields end at the rest's first blank or tab, or at a NUL in the
    // line, and the text is terminated there. Nothing reads past that
    // terminator (the split ends there, and so does every library reader).
    const std::size_t kept = copy_fields_text(record->fields_text, parts.rest);
    record->fields_text[kept] = '\0';
    return split_fields(record, kept) && kept == parts.rest.size();
}

bool fields_fill(std::string_view rest)
{
    const char* at = rest.data();
    const char* const end = at + rest.size();
    while (at != end) {
        std::size_t n = 0;
        if (end - at < 3 || !velor_three_digit_length(at, &n)) return false;
        if (static_cast<std::size_t>(end - at) - 3 < n) return false;
        at += 3 + n;
    }
    return true;
}

// The ignore bounds of a run, each read once (the record loop compares
// every line's stamp with both).
class run_bounds {
public:
    explicit run_bounds(const select_run_times& times)
        : after_(select_text(times.ignore_after_bound)), before_(select_text(times.ignore_before_bound))
    {
        after_digits_ = digits_value(after_, &after_value_);
        before_digits_ = digits_value(before_, &before_value_);
        plain_bounds_ = after_.size() == 14 && before_.size() == 14 && after_digits_ && before_digits_;
        if (plain_bounds_) {
            after_key_ = stamp_key::of(after_.data());
            before_key_ = stamp_key::of(before_.data());
        }
    }

    // digit_stamp: the stamp is known to be 14 digits.
    bool outside(std::string_view stamp, bool digit_stamp) const
    {
        // Digit texts of one length order as their numbers do: a line's
        // stamp and bounds of 14 digits each compare as bytes.
        if (digit_stamp && plain_bounds_) return outside(stamp_key::of(stamp.data()));
        long long value = 0;
        const bool digits = digits_value(stamp, &value);
        return compare(stamp, digits, value, after_, after_digits_, after_value_) >= 0 ||
               compare(stamp, digits, value, before_, before_digits_, before_value_) <= 0;
    }

    // Both bounds are 14 digits: a stamp of 14 digits, given as its key,
    // compares with them as bytes.
    bool plain() const { return plain_bounds_; }
    bool outside(const stamp_key& stamp) const { return stamp >= after_key_ || stamp <= before_key_; }

private:
    // As compare_with_bound.
    static int compare(std::string_view stamp, bool digits, long long value, std::string_view bound, bool bound_digits,
                       long long bound_value)
    {
        if (digits && bound_digits) return value < bound_value ? -1 : value > bound_value ? 1 : 0;
        const int c = stamp.compare(bound);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }

    std::string_view after_;
    std::string_view before_;
    bool after_digits_ = false;
    bool before_digits_ = false;
    bool plain_bounds_ = false;  // both bounds are 14 digits
    long long after_value_ = 0;
    long long before_value_ = 0;
    stamp_key after_key_;  // with plain bounds
    stamp_key before_key_;
};

}  // namespace

bool select_parse_line(std::string_view line, select_input_record* record)
{
    line_parts parts;
    if (!split_line(line, &parts)) return false;
    (void)fill_record(parts, record);
    return true;
}

bool select_fields_fill_line(std::string_view line)
{
    // As the record loop decides it: the split's verdict, else the walk.
    line_parts parts;
    if (!split_line(line, &parts)) return false;
    select_input_record record;
    return fill_record(parts, &record) || fields_fill(parts.rest);
}

file_date_node make_file_date_node(std::string_view path, std::string_view name, std::string_view stamp)
{
    return file_date_node{std::string(path), std::string(name), std::string(stamp.substr(0, 14))};
}

status_code add_file_date_node(std::vector<file_date_node>& dated, std::string_view path, std::string_view name,
                               std::string_view stamp)
{
    try {
        file_date_node node = make_file_date_node(path, name, stamp);
        auto at = dated.begin();
        while (at != dated.end() && at->stamp < node.stamp) ++at;
        dated.insert(at, std::move(node));
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
    return SELECT_ER_NORMAL;
}

status_code select_setup_file_date(std::vector<file_date_node>& file_dates, const char* data_directory,
                                   const select_run_times& times)
{
    file_dates.clear();
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(data_directory), closedir);
    if (!dir) return velor_report_syserr(SELECT_ER_ACCESSDATA, data_directory);
    const run_bounds bounds(times);
    int found = 0;
    status_code status = SELECT_ER_NORMAL;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, 4) != "acc_") continue;
        ++found;
        std::string path = std::string(data_directory) + "/" + std::string(name);
        velor_io::unique_file fp;
        if (path.size() > SELECT_PATH_MAX) {
            velor_type_error_message(SELECT_ER_OPENIN, path);
            status = SELECT_ER_OPENIN;
            break;
        }
        if (velor_open_fp(fp.put(), O_RDONLY, 0, "r", path.c_str(), VELOR_FP_PATH) != VELOR_ER_NORMAL) {
            velor_type_error_message(SELECT_ER_OPENIN, path);
            status = SELECT_ER_OPENIN;
            break;
        }
        line_reader lines(fp.get());
        std::string_view line;
        bool too_long = false;
        bool dated = false;
        while (lines.next(&line, &too_long)) {
            select_input_record record;
            if (too_long || !select_parse_line(line, &record)) continue;  // the record loop reports such a line
            const std::string_view stamp = select_text(record.stamp);
            if (bounds.outside(stamp, stamp.size() == 14 && velor_fourteen_digits(stamp.data()))) {
                velor_type_error_message(SELECT_ER_IGNDATE, stamp);
                continue;
            }
            status = add_file_date_node(file_dates, path, name, stamp);
            dated = true;
            break;
        }
        if (status != SELECT_ER_NORMAL) break;
        if (!dated) velor_type_error_message(SELECT_ER_EMPTYFILE, path);
        fp.reset();
        errno = 0;
    }
    if (status != SELECT_ER_NORMAL) return status;
    if (found == 0) {
        velor_type_error_message(SELECT_ER_NOFILES);
        return no_input_files;
    }
    return SELECT_ER_NORMAL;
}

namespace {

// A stamp or a day that the record loop keeps from line to line (at most a
// stamp's width), copied and compared in place. A whole stamp, the usual
// one, is kept with its key, and a day of eight characters compares as one
// word.
class kept_text {
public:
    std::string_view view() const { return std::string_view(text_, size_); }
    bool empty() const { return size_ == 0; }
    void assign(std::string_view text)
    {
        if (text.size() == VELOR_STAMP_LEN) {
            std::memcpy(text_, text.data(), VELOR_STAMP_LEN);
            size_ = VELOR_STAMP_LEN;
            key_ = stamp_key::of(text_);
            return;
        }
        size_ = std::min(text.size(), sizeof text_);
        std::memcpy(text_, text.data(), size_);
    }
    // A whole stamp whose key is known.
    void assign_stamp(std::string_view stamp, const stamp_key& key)
    {
        std::memcpy(text_, stamp.data(), VELOR_STAMP_LEN);
        size_ = VELOR_STAMP_LEN;
        key_ = key;
    }
    bool holds(std::string_view text) const
    {
        if (text.size() != size_) return false;
        if (size_ == 8) return std::memcmp(text_, text.data(), 8) == 0;
        return view() == text;
    }
    // Whether the text kept orders at or before a whole stamp given with its key.
    bool at_or_before(std::string_view stamp, const stamp_key& key) const
    {
        if (size_ == VELOR_STAMP_LEN) return key_ <= key;
        return view() <= stamp;
    }
    // For the messages, which take it as the text it always was.
    std::string str() const { return std::string(view()); }

private:
    char text_[VELOR_STAMP_LEN] = {};
    std::size_t size_ = 0;
    stamp_key key_;  // of a whole stamp
};

// The debug-control records of system D.
void debug_control(select_run_context& run, char record_type)
{
    switch (record_type) {
    case 'Z': run.debug.set_all(0); break;
    case 'd':
        select_debug_print(select_flush::around, "\n---------- One-Time Dump ----------\n");
        run.sessions->dump_all();
        break;
    case '0': run.debug.set_all(1); break;
    case '1': run.debug.records = 1; break;
    case '2':
        run.debug.records = 1;
        run.debug.updates = 1;
        break;
    default: break;
    }
}

// Counts the record a handler gave up on: one it could not read (the
// handler has named it) or could not reckon (an error status). A record
// outside the window is no refusal. Without a terminal only a process
// record takes usage with it (a login, logout or switch there begins or
// ends nothing), so it alone is named then, /VERBOSE or not.
void count_handler_refusal(select_run_context& run, status_code st, const select_input_record& record)
{
    if (st == SELECT_ER_NULUNKTRM) {
        if (record.record_type != 'I') return;
        if (!run.flags.verbose) velor_type_error_message(SELECT_ER_NULUNKTRM, select_record_date(record));
    } else if (st != SELECT_ER_BADACCREC && st != SELECT_ER_NULUSRNAM) {
        const std::uint32_t severity = velor_code_severity(st);
        if (severity != 2 && severity < 4) return;
    }
    select_count_refusal(run, select_refusal::record);
}

// A record of a kind the selection does not take: named and counted.
template <typename... A>
void refuse_kind(select_run_context& run, status_code st, const A&... a)
{
    velor_type_error_message(st, a...);
    select_count_refusal(run, select_refusal::record);
}

// The handler of the last kind of record dispatched: the table's answer
// depends on the two letters alone, and a day's records are mostly of one
// kind, so a run looks it up again only when the kind changes.
struct handler_memo {
    bool known = false;
    char system_type = 0;
    char record_type = 0;
    bool ignore = false;
    select_record_handler handler = nullptr;

    select_record_handler find(char system, char record, bool* ignored)
    {
        if (!known || system != system_type || record != record_type) {
            handler = select_find_handler(system, record, &ignore);
            system_type = system;
            record_type = record;
            known = true;
        }
        *ignored = ignore;
        return handler;
    }
};

void dispatch(select_input_record& record, select_run_context& run, handler_memo& handlers)
{
    const char system_type = record.system_type;
    const char record_type = record.record_type;
    switch (system_type) {
    case 'C':
    case 'U':
    case 'V':
    case 'X':
    case 'c':
    case 'N': {
        bool ignore = false;
        const select_record_handler handler = handlers.find(system_type, record_type, &ignore);
        if (handler)
            count_handler_refusal(run, handler(record, run), record);
        else if (!ignore)
            refuse_kind(run, SELECT_ER_UNKRECTYP, record_type, record.stamp);
        return;
    }
    case 'S':
        if (record_type == 'A' || record_type == 'M' || record_type == 'Z')
            refuse_kind(run, SELECT_ER_STOREC, select_record_date(record));
        else
            refuse_kind(run, SELECT_ER_UNKRECTYP, record_type, record.stamp);
        return;
    case 'D': debug_control(run, record_type); return;
    default: refuse_kind(run, SELECT_ER_UNKSYSTYP, system_type, record.stamp); return;
    }
}

// A stamp shown in date form 1; false (INVALIDDATE printed) when it is not a date.
bool stamp_as_text(const char* stamp, date_format_code format, char* out, std::size_t size)
{
    if (velor_ascii_to_ascii(stamp, VELOR_DATE_STAMP, out, size, format) != VELOR_ER_NORMAL) {
        velor_type_error_message(SELECT_ER_INVALIDDATE, stamp);
        return false;
    }
    return true;
}

// Checks the line's stamp as its date text needs it; the text itself is
// made now only when it is not the stamp's own fields (see
// select_input_record), else when a message first shows it.
bool check_record_stamp(select_input_record* record)
{
    bool own_fields = false;
    if (velor_check_stamp_long_form(record->stamp, record->date_text, sizeof record->date_text, &own_fields) !=
        VELOR_ER_NORMAL) {
        velor_type_error_message(SELECT_ER_INVALIDDATE, static_cast<const char*>(record->stamp));
        return false;
    }
    record->date_text_due = own_fields;
    return true;
}

}  // namespace

status_code select_process(select_run_context& run)
{
    int files_opened = 0;
    int lines_read = 0;
    kept_text last_stamp;
    bool aligned = false;
    int out_of_sequence = 0;
    kept_text current_day;
    const run_bounds bounds(run.times);
    handler_memo handlers;
    // Two records by turns: the line being read, and the last record
    // dispatched (which the shutdown gets); no record is copied.
    std::array<select_input_record, 2> records;
    select_input_record* record = &records[0];
    select_input_record* parsed = &records[1];
    std::string_view line;

    for (const file_date_node& file : run.input->file_dates) {
        velor_type_error_message(SELECT_ER_PROCFILE, file.name);
        velor_io::unique_file fp;
        const status_code st = velor_open_fp(fp.put(), O_RDONLY, 0, "r", file.path.c_str(), VELOR_FP_PATH);
        if (st != VELOR_ER_NORMAL) return st;
        ++files_opened;
        bool first_record = true;
        bool too_long = false;
        line_reader lines(fp.get());
        while (lines.next(&line, &too_long)) {
            ++lines_read;
            if (velor_interrupted()) {  // abandoned: the caller stops the run here
                return SELECT_ER_NORMAL;
            }
            if (run.debug.records)  // the echo's length is only measured when it is printed
                select_debug_print(select_flush::after, "\n%d>>>: %.*s\n\n", lines_read,
                                   static_cast<int>(strnlen(line.data(), line.size())), line.data());
            line_parts parts;
            if (too_long || !split_line(line, &parts)) {
                velor_type_error_message(SELECT_ER_BADINPUT, lines_read);
                // An empty line holds nothing to count; any other is a record lost.
                if (!std::all_of(line.begin(), line.end(), is_blank)) select_count_refusal(run, select_refusal::record);
                continue;
            }
            const bool whole_fields = fill_record(parts, parsed);
            // The line's own stamp, read until an alignment gives the record
            // another; a stamp of 14 digits is known whole, and is compared
            // through its key. That one is read from the line, which holds
            // the same 14 bytes: the record's copy was just written, and a
            // word read across the two words that wrote it would wait for
            // them to reach the cache.
            const std::string_view own_stamp = parts.digit_stamp ? parts.stamp : select_text(parsed->stamp);
            const stamp_key own_key = parts.digit_stamp ? stamp_key::of(parts.stamp.data()) : stamp_key{};
            if (parts.digit_stamp && bounds.plain() ? bounds.outside(own_key)
                                                    : bounds.outside(own_stamp, parts.digit_stamp)) {
                velor_type_error_message(SELECT_ER_IGNDATE, own_stamp);
                continue;
            }
            // A line cut short, or two glued together (a converter stopped in
            // the middle of a line and a later one appended to it), is not a
            // record: counters read from it would be invented. The run stops
            // before anything is written.
            if (!whole_fields && !fields_fill(parts.rest)) {
                velor_type_error_message(SELECT_ER_BADINPUT, lines_read);
                return velor_report(SELECT_ER_READERR, file.path);
            }
            if (!check_record_stamp(parsed)) return SELECT_ER_INVALIDDATE;
            if (current_day.empty() || !current_day.holds(own_stamp.substr(0, 8))) {
                char day_text[VELOR_DATE_BUFSIZE];
                if (!stamp_as_text(parsed->stamp, VELOR_DATE_WEEKDAY, day_text, sizeof day_text)) {
                    return SELECT_ER_INVALIDDATE;
                }
                velor_type_error_message(SELECT_ER_SCANDATE, day_text);
                current_day.assign(own_stamp.substr(0, 8));
            }
            if (last_stamp.empty() ||
                (parts.digit_stamp ? last_stamp.at_or_before(own_stamp, own_key) : last_stamp.view() <= own_stamp)) {
                if (parts.digit_stamp)
                    last_stamp.assign_stamp(own_stamp, own_key);
                else
                    last_stamp.assign(own_stamp);
                if (out_of_sequence > 1) {
                    velor_type_error_message(SELECT_ER_MOUTOFSEQ, out_of_sequence);
                    out_of_sequence = 0;
                }
            } else if (first_record) {
                out_of_sequence = 1;
                aligned = true;
                velor_type_error_message(SELECT_ER_FOUTOFSEQ, last_stamp.str(), own_stamp, file.path);
                (void)select_record_date(*parsed);  // the text of the line's own stamp
                select_set_text(parsed->stamp, last_stamp.view());
            } else {
                if (!aligned || out_of_sequence > 300)
                    return velor_report(SELECT_ER_OUTOFSEQ, last_stamp.str(), own_stamp, file.path);
                ++out_of_sequence;
                if (run.debug.process)
                    velor_type_error_message(SELECT_ER_FOUTOFSEQ, last_stamp.str(), own_stamp, file.path);
                (void)select_record_date(*parsed);  // the text of the line's own stamp
                select_set_text(parsed->stamp, last_stamp.view());
            }
            first_record = false;
            std::swap(record, parsed);
            dispatch(*record, run, handlers);
            if (run.debug.process) {
                select_debug_print(select_flush::around, "\n---------- After processing record ----------\n");
                run.sessions->dump_all();
            }
            if (run.debug.check_windows) run.sessions->verify_windows();
        }
        const bool failed = std::ferror(fp.get()) != 0;
        fp.reset();
        if (failed) return velor_report_syserr(SELECT_ER_READERR, file.path);
    }

    (void)select_shutdown(*record, run);

    if (run.times.first_valid_stamp[0]) {
        char first_text[VELOR_DATE_BUFSIZE];
        char last_text[VELOR_DATE_BUFSIZE];
        if (!stamp_as_text(run.times.first_valid_stamp, VELOR_DATE_ASCTIME, first_text, sizeof first_text))
            return SELECT_ER_INVALIDDATE;
        velor_type_error_message(SELECT_ER_FRSVALDAT, first_text);
        if (!stamp_as_text(run.times.last_valid_stamp, VELOR_DATE_ASCTIME, last_text, sizeof last_text))
            return SELECT_ER_INVALIDDATE;
        velor_type_error_message(SELECT_ER_LSTVALDAT, last_text);
    }

    if (run.flags.statistics) {
        std::printf("\n");
        std::printf("                A_tally Statistics\n");
        std::printf("\n");
        std::printf("Files:         %9d   Records:        %9d\n", files_opened, lines_read);
        std::fflush(stdout);
    }
    return SELECT_ER_NORMAL;
}
