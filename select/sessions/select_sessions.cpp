#include "select_sessions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <sys/mman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "select_messages.h"
#include "select_text.h"
#include "velor/field_readers.h"
#include "velor/job_types.h"

namespace {

bool is_display_terminal(std::string_view terminal) { return terminal == "console" || terminal.substr(0, 2) == "X:"; }

// The same test on a terminal field, read in place: a push asks it of
// every record it packs, and measuring the field first costs more than the
// test. The field holds "console" when its first eight bytes are the name
// and its terminator; it starts "X:" when its first two bytes are those.
static_assert(sizeof(terminal_name_field) >= sizeof "console");
bool is_display_field(const terminal_name_field& terminal)
{
    return (terminal[0] == 'X' && terminal[1] == ':') || std::memcmp(terminal, "console", sizeof "console") == 0;
}

// Whether two fields hold the same text, as strncmp over the field's width
// finds them: they agree up to a NUL they share or the field's end. A push
// asks it of the names and terminals of two records, and packing of the
// names of its references. Sixteen bytes are looked at together, the last
// sixteen of the field for its end, and the first byte that differs or is
// a NUL answers.
template <std::size_t N>
bool same_text(const char (&a)[N], const char (&b)[N])
{
#if defined(__SSE2__)
    static_assert(N >= 16);
    for (std::size_t at = 0;; at += 16) {
        const std::size_t from = std::min(at, N - 16);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + from));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + from));
        const unsigned looked = static_cast<unsigned>(at - from);  // bytes of the last sixteen already looked at
        const unsigned differ = (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xffffu) >> looked;
        const unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128()))) >> looked;
        const unsigned ends = differ | nul;
        if (ends) return (differ & (ends & (0u - ends))) == 0;
        if (at + 16 >= N) return true;
    }
#else
    return std::strncmp(a, b, N) == 0;
#endif
}

constexpr std::size_t pool_block_bytes = std::size_t{2} << 20;

}  // namespace

// Blocks of 2 MiB on 2 MiB bounds, offered to the kernel for huge pages: a
// deep stack fills hundreds of them, and a fault per 4 KiB page costs more
// than the packing.
bool select_packed_pool::new_block() noexcept
{
    try {
        blocks_.emplace_back(nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
    void* b = std::aligned_alloc(pool_block_bytes, pool_block_bytes);
    if (!b) {
        blocks_.pop_back();
        return false;
    }
    (void)::madvise(b, pool_block_bytes, MADV_HUGEPAGE);  // a hint: without it the block still serves
    blocks_.back().reset(static_cast<std::uint32_t*>(b));
    next_ = blocks_.back().get();
    left_ = pool_block_bytes / sizeof(std::uint32_t);
    return true;
}

namespace {

// A violated precondition of the table operations: the caller's state is
// inconsistent, so the operation refuses and says why.
void internal_error(const char* operation, const char* condition, std::string_view terminal)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: internal error, %s (terminal %.*s)\n", operation, condition,
                 static_cast<int>(terminal.size()), terminal.data());
    std::fflush(stderr);
}

std::string_view key_of(std::string_view terminal)
{
    return select_cut<sizeof(select_proc_info_struct::terminal)>(terminal);
}

// Whether a terminal field holds exactly key (cut to the field's text
// width): its first key.size() bytes are the key, with no NUL among them,
// and the field's text ends there. Buckets hold many terminals, mostly of
// one pattern ("pts/12", "pts/17"): the bytes are compared from the end,
// where such names differ, and only a field whose bytes match is measured.
bool holds_terminal(const terminal_name_field& field, std::string_view key)
{
    const std::size_t n = key.size();
    if (field[n] != '\0') return false;
    for (std::size_t i = n; i-- > 0;)
        if (field[i] != key[i]) return false;
    return strnlen(field, n) == n;
}

hash_bucket::iterator find_node(std::string_view terminal, hash_bucket& bucket)
{
    const std::string_view key = key_of(terminal);
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        const select_proc_info_struct* top = it->first_proc_info();
        if (top && holds_terminal(top->terminal, key)) return it;
    }
    return bucket.end();
}

// A record on its way to the spare records lets go of its links and its
// saved counter blocks. Its lists keep their entries: whoever takes a
// spare sets every list (a new record's are emptied, an unpacked one's are
// sized to its packed lists), and an unpacked list that is already of its
// size is not made of zeroed entries first.
void let_go_of_links(select_proc_info_struct* record)
{
    record->saved_odb_stats.reset();
    record->saved_qsl_stats.reset();
    record->next_su = {};
    record->next_win = nullptr;
    record->node = nullptr;
}

// The bytes of a record's plain fields, up to the end of the last one.
constexpr std::size_t plain_bytes = offsetof(select_session_fields, job_type) + sizeof(char);

// Copies the plain fields' bytes. They are copied once or twice per
// process on a shared terminal, and a copy of this size left to the
// compiler is a string move, whose start-up costs more than the copy: it
// is made of sixteen-byte moves, the last of them overlapping the one
// before (from and to are never the same bytes).
[[gnu::always_inline]] inline void copy_plain(void* to, const void* from)
{
#if defined(__SSE2__)
    static_assert(plain_bytes >= 16);
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    constexpr std::size_t whole = plain_bytes / 16;
#pragma GCC unroll 48
    for (std::size_t i = 0; i < whole; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 16 * i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 16 * i)));
    if constexpr (plain_bytes % 16 != 0)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + plain_bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + plain_bytes - 16)));
#else
    std::memcpy(to, from, plain_bytes);
#endif
}

// A spare record as a new one is, its lists keeping their storage. The
// plain fields are copied whole from a blank set.
void renew(select_proc_info_struct* record)
{
    static constexpr select_session_fields blank{};
    copy_plain(static_cast<select_session_fields*>(record), &blank);
    record->saved_odb_stats.reset();
    record->saved_qsl_stats.reset();
    record->next_su = {};
    record->node = nullptr;
    record->next_win = nullptr;
    record->user_stats.clear();
    record->image_sum_stats.clear();
    record->user_audit_shifts.clear();
    record->image_audit_shifts.clear();
}

// Packing: the record's plain fields, its two saved blocks and its four
// lists laid out one after the other in four-byte words, then kept as the
// places of the words that are not zero and those words. A record deep in
// a stack holds short names, a few stamps and a few counters in blocks
// that are mostly zero, so the packed form is a fraction of it.
constexpr std::size_t word_bytes = sizeof(std::uint32_t);

constexpr std::size_t words_for(std::size_t bytes) { return (bytes + word_bytes - 1) / word_bytes; }

// The words of a packed record: its head (the words of the record laid
// out in its low 23 bits, then in three bits which of its node's
// references it differs from, 0 for none, and in the top six bits which
// slot of that reference's place patterns its places are, from 1, 0 for
// none), the places of the kept words, a byte each, unless a pattern
// holds them, and the kept words. A place byte below gap_limit is the
// number of words passed over since the last kept word (or the start); a
// byte of skip_byte passes
// gap_limit words with none kept, and end_byte ends the places. A record
// deep in a stack differs from its reference in about ten words: a byte
// for each is less than a bit mask over all of its words.
//
// The word of a place may be one kept before: a process's stamps are
// copies of each other (its start is its session's start and its first
// image's), so their differences from the reference are too. A repeat
// byte before a place's byte names the kept word it repeats, one to
// repeats_back words back, and the place keeps no word of its own.
constexpr unsigned reference_shift = 23;
constexpr std::uint32_t laid_out_limit = 1u << reference_shift;
constexpr std::uint32_t reference_bits = 7;
constexpr unsigned pattern_shift = 26;
constexpr std::size_t references_per_node = 4;
constexpr std::size_t pattern_slots = 32;
static_assert(references_per_node <= reference_bits && pattern_slots <= (0xffffffffu >> pattern_shift));
static_assert(pattern_slots <= sizeof(select_pack_reference::pattern_slots) * 8);
constexpr unsigned char gap_limit = 245;
constexpr unsigned char repeat_byte = 245;  // to repeat_byte + repeats_back - 1
constexpr std::size_t repeats_back = 4;
constexpr unsigned char skip_byte = 253;
constexpr unsigned char end_byte = 255;
std::size_t laid_out_words(const std::uint32_t* packed) { return packed[0] & (laid_out_limit - 1); }
std::size_t reference_of(const std::uint32_t* packed) { return (packed[0] >> reference_shift) & reference_bits; }
std::size_t pattern_of(const std::uint32_t* packed) { return packed[0] >> pattern_shift; }
const unsigned char* places_of(const std::uint32_t* packed)
{
    return reinterpret_cast<const unsigned char*>(packed + 1);
}
// The place bytes before the end byte, found a word at a time: the end
// byte lies in the last word of the places, so no word read is past them.
// A word's bytes are flipped, and the first byte that is then zero (the
// end byte, the only byte of 255) is the lowest with its borrow set.
std::size_t place_bytes(const std::uint32_t* packed)
{
    const unsigned char* places = places_of(packed);
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t w = 0;; w += word_bytes) {
            std::uint32_t v;
            std::memcpy(&v, places + w, sizeof v);
            v = ~v;
            const std::uint32_t zero = (v - 0x01010101u) & ~v & 0x80808080u;
            if (zero) return w + static_cast<std::size_t>(__builtin_ctz(zero)) / 8;
        }
    }
    std::size_t n = 0;
    while (places[n] != end_byte) ++n;
    return n;
}
// The words of the head and the places, the end byte's included.
std::size_t places_end(std::size_t bytes) { return 1 + words_for(bytes + 1); }

// Where the next field of a record goes in its laid-out words, or comes
// from.
struct word_cursor {
    std::uint32_t* words;
    std::size_t at = 0;
};

template <typename T>
void put_bytes(word_cursor* at, const T* from, std::size_t count)
{
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t bytes = sizeof(T) * count;
    if (bytes % word_bytes) at->words[at->at + bytes / word_bytes] = 0;  // the bytes past the field's end
    if (bytes) std::memcpy(at->words + at->at, from, bytes);
    at->at += words_for(bytes);
}

template <typename T>
void get_bytes(word_cursor* at, T* to, std::size_t count)
{
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t bytes = sizeof(T) * count;
    if (bytes) std::memcpy(static_cast<void*>(to), at->words + at->at, bytes);  // trivially copyable
    at->at += words_for(bytes);
}

// A saved block laid out, and read back: its flag and then its value, or
// zeros when it has none. The bytes of an empty optional are whatever its
// storage last held, and would cost words for nothing.
template <typename T>
constexpr std::size_t optional_words()
{
    return 1 + words_for(sizeof(T));
}

template <typename T>
void put_field(word_cursor* at, const std::optional<T>& field)
{
    const std::uint32_t has = field.has_value() ? 1 : 0;
    put_bytes(at, &has, 1);
    if (field) {
        put_bytes(at, &*field, 1);
    } else {
        std::fill_n(at->words + at->at, words_for(sizeof(T)), 0u);
        at->at += words_for(sizeof(T));
    }
}

// A stamp of fourteen digits is laid out as two words of four-bit digits
// in the last two of its four words, the eight of yyyymmdd and the six of
// hhmmss, the second marked in its top bit: a deep stack holds several
// stamps per record, and their digits would be most of its packed words.
// The marked bit is byte 15 of the laid-out field, which lies past the
// field's 15 bytes and is zero in the plain form, so the two forms never
// meet; anything else is laid out plain.
//
// The digits are tested and squeezed eight bytes at a time: a stamp is
// packed or unpacked several times per process on a shared terminal.
using stamp_field = velor_field<VELOR_STAMP_LEN>;
static_assert(sizeof(stamp_field) == 15 && words_for(sizeof(stamp_field)) == 4);
constexpr std::uint32_t stamp_mark = 0x80000000u;
constexpr std::uint64_t every_byte = 0x0101010101010101u;

#if defined(__SSE2__)
// The sixteen bytes of a stamp's date and time words (the date in the low
// eight), tested and squeezed together, and spread back: each byte less
// '0' is a digit when no more than 9, two digits of a 16-bit lane are one
// byte of the squeezed words, and the bytes narrowed are the two words.
bool squeeze_stamp(std::uint64_t date, std::uint64_t time, std::uint32_t* words)
{
    const __m128i digits =
        _mm_sub_epi8(_mm_set_epi64x(static_cast<long long>(time), static_cast<long long>(date)), _mm_set1_epi8('0'));
    const __m128i over = _mm_subs_epu8(digits, _mm_set1_epi8(9));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) != 0xffff) return false;
    const __m128i pairs = _mm_and_si128(_mm_or_si128(digits, _mm_srli_epi16(digits, 4)), _mm_set1_epi16(0x00ff));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(words), _mm_packus_epi16(pairs, pairs));
    words[1] |= stamp_mark;
    return true;
}

// The date's digits go to bytes 0..7 of the field and the time's to bytes
// 7..14, the time first: the date then writes byte 7. The mark is spread
// with the time's last digit into byte 14, where the terminator goes.
void spread_stamp(const std::uint32_t* words, char* field)
{
    const __m128i squeezed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words));
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i low = _mm_and_si128(squeezed, nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(squeezed, 4), nibble);
    const __m128i digits = _mm_add_epi8(_mm_unpacklo_epi8(low, high), _mm_set1_epi8('0'));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(field + 7), _mm_srli_si128(digits, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(field), digits);
}
#else
// Eight digit bytes (byte i at bits 8i) as eight four-bit digits (digit i
// at bits 4i), and back.
std::uint32_t squeeze_digits(std::uint64_t v)
{
    std::uint64_t x = v - 0x30 * every_byte;
    x = (x | (x >> 4)) & 0x00ff00ff00ff00ffu;
    x = (x | (x >> 8)) & 0x0000ffff0000ffffu;
    x = (x | (x >> 16)) & 0x00000000ffffffffu;
    return static_cast<std::uint32_t>(x);
}

std::uint64_t spread_digits(std::uint32_t d)
{
    std::uint64_t x = d;
    x = (x | (x << 16)) & 0x0000ffff0000ffffu;
    x = (x | (x << 8)) & 0x00ff00ff00ff00ffu;
    x = (x | (x << 4)) & 0x0f0f0f0f0f0f0f0fu;
    return x + 0x30 * every_byte;
}

#endif

// Eight bytes of a field as a number whose byte i is the field's byte i.
std::uint64_t load_le(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

#if !defined(__SSE2__)
void store_le(char* p, std::uint64_t v)
{
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}
#endif

// The time digits are bytes 8..13, read as bytes 7..14 with the two ends
// (the date's last digit and the terminator) taken as zero digits.
constexpr std::uint64_t time_ends = 0xff000000000000ffu;
constexpr std::uint64_t zero_ends = 0x3000000000000030u;

// A stamp's four words in the laid-out plain fields, squeezed in place
// where they hold fourteen digits; otherwise the byte after the field,
// which is no field's, is made zero. Both are made part of their caller:
// a record holds seven stamps, and a call for each costs near as much as
// the digits.
[[gnu::always_inline]] inline void squeeze_in_place(std::uint32_t* words)
{
    char* field = reinterpret_cast<char*>(words);
    const std::uint64_t date = load_le(field);
    const std::uint64_t tail = load_le(field + 7);
    const std::uint64_t time = (tail & ~time_ends) | zero_ends;
#if defined(__SSE2__)
    if ((tail >> 56) == 0 && squeeze_stamp(date, time, words + 2)) {
        words[0] = 0;
        words[1] = 0;
        return;
    }
#else
    if ((tail >> 56) == 0 && velor_eight_digits(date) && velor_eight_digits(time)) {
        words[0] = 0;
        words[1] = 0;
        words[2] = squeeze_digits(date);
        words[3] = stamp_mark | squeeze_digits(time);
        return;
    }
#endif
    field[sizeof(stamp_field)] = '\0';
}

// The stamp's text back in the sixteen bytes it was laid out in, from a
// squeezed form; a plain one is left as it is. The bytes are a record's
// own, read and written as bytes.
[[gnu::always_inline]] inline void spread_in_place(unsigned char* at)
{
    std::uint32_t squeezed[2];
    std::memcpy(squeezed, at + 2 * word_bytes, sizeof squeezed);
    if (!(squeezed[1] & stamp_mark)) return;
    char* field = reinterpret_cast<char*>(at);
    // The time first, over bytes 7..14; the date then writes byte 7 and
    // the terminator goes in last.
#if defined(__SSE2__)
    spread_stamp(squeezed, field);
#else
    store_le(field + 7, spread_digits(squeezed[1] & ~stamp_mark));
    store_le(field, spread_digits(squeezed[0]));
#endif
    field[VELOR_STAMP_LEN] = '\0';
    field[sizeof(stamp_field)] = '\0';
}

// The plain fields are laid out as their bytes, up to the end of the last
// field, the rest of the last word zero; each stamp is then squeezed where
// it lies (on a word's start). Unpacking writes them straight into the
// record's bytes (see unpack_words).
constexpr std::size_t plain_words = words_for(plain_bytes);
constexpr std::array<std::size_t, 7> stamp_offsets = {
    offsetof(select_session_fields, session_start),  offsetof(select_session_fields, session_end),
    offsetof(select_session_fields, start_time),     offsetof(select_session_fields, end_time),
    offsetof(select_session_fields, switch_time),    offsetof(select_session_fields, first_image_start),
    offsetof(select_session_fields, last_image_end),
};
static_assert(std::is_standard_layout_v<select_session_fields> && std::is_trivially_copyable_v<select_session_fields>);
static_assert(offsetof(select_session_fields, username) == 0, "a look-up by user reads the first words alone");
static_assert(std::all_of(stamp_offsets.begin(), stamp_offsets.end(),
                          [](std::size_t at) { return at % word_bytes == 0; }),
              "stamps lie on word bounds, the byte after each within its four words");

[[gnu::always_inline]] inline void put_plain(word_cursor* at, const select_session_fields& fields)
{
    std::uint32_t* words = at->words + at->at;
    words[plain_words - 1] = 0;
    copy_plain(words, &fields);
#pragma GCC unroll 7
    for (const std::size_t offset : stamp_offsets) squeeze_in_place(words + offset / word_bytes);
    at->at += plain_words;
}

template <typename T>
void get_field(word_cursor* at, std::optional<T>* field)
{
    std::uint32_t has = 0;
    get_bytes(at, &has, 1);
    if (has) {
        get_bytes(at, &field->emplace(), 1);
    } else {
        field->reset();
        at->at += words_for(sizeof(T));
    }
}

// The lists are made part of their callers too: most are empty or of one
// entry, and a call for each costs more than the copy.
template <typename T>
[[gnu::always_inline]] inline void put_list(word_cursor* at, const std::vector<T>& list)
{
    const std::uint32_t n = static_cast<std::uint32_t>(list.size());
    put_bytes(at, &n, 1);
    put_bytes(at, list.data(), list.size());
}

template <typename T>
std::size_t list_words(const std::vector<T>& list)
{
    return 1 + words_for(sizeof(T) * list.size());
}

template <typename T>
[[gnu::always_inline]] inline void get_list(word_cursor* at, std::vector<T>* list)
{
    std::uint32_t n = 0;
    get_bytes(at, &n, 1);
    list->resize(n);
    get_bytes(at, list->data(), n);
}

// The words the plain fields and the saved blocks take laid out, the same
// for every record.
constexpr std::size_t plain_field_words()
{
    return plain_words + optional_words<std::array<float, SELECT_ODB_SLOTS>>() +
           optional_words<std::array<float, SELECT_QSL_SLOTS>>();
}

// Squeezing the laid-out words, less their reference, into the places
// and the kept words, and back. Records are laid out to a whole number of
// groups of eight words (the rest zero). Most of a record is zero, or the
// same as its reference, in long runs, the same runs in every record:
// each block of 32 words is differenced and tested for zero in one pass of
// fixed length (which the compiler widens); only a block that is not zero
// has its bit mask made, and only the words its bits name are then taken.
constexpr std::size_t group = 8;
constexpr std::size_t mask_bits = 32;

struct squeezed {
    std::size_t places = 0;  // place bytes, the end byte not counted
    std::size_t kept = 0;    // words kept
};

// Four words at a time, in the compiler's vectors (which are plain words
// where the machine has none). The passes over a block are of fixed
// length and are written out whole (the unroll pragmas): a loop's own
// counting would cost as much as its work.
using word_vector = std::uint32_t __attribute__((vector_size(16)));
constexpr std::size_t vector_words = sizeof(word_vector) / word_bytes;

word_vector load_words(const std::uint32_t* p)
{
    word_vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The mask word of 32 differenced words: bit j set when word j is not zero.
std::uint32_t mask_of_block(const std::uint32_t* diff)
{
    word_vector bits{};
#pragma GCC unroll 8
    for (std::size_t v = 0; v < mask_bits / vector_words; ++v) {
        const std::uint32_t s = static_cast<std::uint32_t>(v * vector_words);
        const word_vector place{1u << s, 2u << s, 4u << s, 8u << s};
        bits |= (load_words(diff + v * vector_words) != 0) & place;
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &bits, sizeof halves);
    const std::uint64_t both = halves[0] | halves[1];
    return static_cast<std::uint32_t>(both) | static_cast<std::uint32_t>(both >> 32);
}

#if defined(__SSE2__)
// The words of from that differ from ref's, as the bits of a mask: count
// words, a multiple of eight and no more than 32. Each vector's four words
// are compared with the reference's, the comparisons of sixteen words (or
// eight) are narrowed to a byte each, and their top bits are the mask's.
// Most of a record is the same as its reference: its words are passed over
// on the mask alone, and the few differences the mask names are taken
// again as they are kept, not written for all of them.
//
// A reference's words are a vector's, which lie on a bound of sixteen
// bytes, and are read from a multiple of four words on: read as aligned,
// they are compared straight from memory.
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= sizeof(__m128i));

__m128i same_words(const std::uint32_t* from, const std::uint32_t* ref, std::size_t at)
{
    assert(reinterpret_cast<std::uintptr_t>(ref + at) % sizeof(__m128i) == 0);
    return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)),
                           _mm_load_si128(reinterpret_cast<const __m128i*>(ref + at)));
}

[[gnu::always_inline]] inline std::uint32_t mask_of_words(const std::uint32_t* from, const std::uint32_t* ref,
                                                          std::size_t count)
{
    std::uint32_t mask = 0;
    std::size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        const __m128i low = _mm_packs_epi32(same_words(from, ref, j), same_words(from, ref, j + 4));
        const __m128i high = _mm_packs_epi32(same_words(from, ref, j + 8), same_words(from, ref, j + 12));
        mask |= (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) ^ 0xffffu) << j;
    }
    if (j < count) {
        const __m128i eight = _mm_packs_epi32(same_words(from, ref, j), same_words(from, ref, j + 4));
        mask |= ((static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(eight, eight))) & 0xffu) ^ 0xffu) << j;
    }
    return mask;
}
#else
// Whether any bit of v is set, tested as two halves of 64 bits.
bool any_set(const word_vector& v)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The difference is kept in registers until it is known not to be zero.
std::uint32_t mask_of_whole_block(const std::uint32_t* from, const std::uint32_t* ref, std::uint32_t* diff)
{
    word_vector d[mask_bits / vector_words];
    word_vector any{};
#pragma GCC unroll 8
    for (std::size_t v = 0; v < mask_bits / vector_words; ++v) {
        d[v] = load_words(from + v * vector_words) ^ load_words(ref + v * vector_words);
        any |= d[v];
    }
    if (!any_set(any)) return 0;
    std::memcpy(diff, d, mask_bits * word_bytes);
    return mask_of_block(diff);
}
#endif

// A short last block, or one past the reference's end, differenced into
// diff (the words past the block's end zero); returns its mask word.
// Records and references are whole groups of eight words, so a block's
// words and the common ones end on a vector's bound; a vector that the end
// of the common words cuts is taken a word at a time all the same.
std::uint32_t mask_of_part_block(const std::uint32_t* from, const std::uint32_t* ref, std::size_t b, std::size_t end,
                                 std::size_t common, std::uint32_t* diff)
{
    std::fill(diff, diff + mask_bits, 0u);
    static_assert(group % vector_words == 0 && mask_bits % group == 0);
    for (std::size_t j = 0; j < end - b; j += vector_words) {
        const std::size_t at = b + j;
        if (at + vector_words <= common) {
            const word_vector v = load_words(from + at) ^ load_words(ref + at);
            std::memcpy(diff + j, &v, sizeof v);
        } else if (at >= common) {
            std::memcpy(diff + j, from + at, sizeof(word_vector));
        } else {
            for (std::size_t k = j; k < j + vector_words; ++k)
                diff[k] = b + k < common ? from[b + k] ^ ref[b + k] : from[b + k];
        }
    }
    return mask_of_block(diff);
}

// The place bytes and kept words of a squeeze as they are written.
struct squeeze_out {
    unsigned char* places;
    std::uint32_t* words;
    squeezed counts;
    std::size_t next = 0;  // the word after the last kept one
};

// How far back the nearest of the last repeats_back kept words that is d
// lies, one to repeats_back; 0 when none of them is. With that many kept,
// they are compared with d together, the last in the top lane.
[[gnu::always_inline]] inline std::size_t repeat_of(const squeeze_out* out, std::uint32_t d)
{
    const std::size_t kept = out->counts.kept;
#if defined(__SSE2__)
    static_assert(repeats_back == 4);
    if (kept >= repeats_back) {
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out->words + kept - repeats_back));
        const __m128i same = _mm_cmpeq_epi32(last, _mm_set1_epi32(static_cast<int>(d)));
        const unsigned lanes = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same)));
        if (!lanes) return 0;
        return repeats_back - static_cast<std::size_t>(31 - __builtin_clz(lanes));
    }
#endif
    const std::size_t look = std::min(repeats_back, kept);
    for (std::size_t back = 1; back <= look; ++back)
        if (out->words[kept - back] == d) return back;
    return 0;
}

// Keeps the words of the block at b that mask names, word(j) giving the
// difference of its word j.
template <typename Word>
[[gnu::always_inline]] inline void keep_words(squeeze_out* out, std::size_t b, std::uint32_t mask, Word&& word)
{
    for (; mask; mask &= mask - 1) {
        const std::size_t j = static_cast<std::size_t>(__builtin_ctz(mask));
        const std::uint32_t d = word(j);
        const std::size_t back = repeat_of(out, d);
        const bool repeat = back != 0;
        if (repeat) out->places[out->counts.places++] = static_cast<unsigned char>(repeat_byte + back - 1);
        std::size_t gap = b + j - out->next;
        for (; gap >= gap_limit; gap -= gap_limit) out->places[out->counts.places++] = skip_byte;
        out->places[out->counts.places++] = static_cast<unsigned char>(gap);
        if (!repeat) out->words[out->counts.kept++] = d;
        out->next = b + j + 1;
    }
}

// The words of from, less their reference's over the first common words,
// squeezed: the place bytes (the end byte not written) and the kept words
// are written. The words within the reference come first (most of a
// record), then those past its end.
squeezed squeeze_words(const std::uint32_t* __restrict from, const std::uint32_t* __restrict ref, std::size_t common,
                       std::size_t padded, unsigned char* __restrict places, std::uint32_t* __restrict words)
{
    squeeze_out out{places, words, {}};
    alignas(word_vector) std::uint32_t diff[mask_bits];
    const auto from_diff = [&diff](std::size_t j) { return diff[j]; };
#if defined(__SSE2__)
    // Both ends are whole groups of eight words.
    const std::size_t within = std::min(padded, common);
    std::size_t b = 0;
    for (; b + mask_bits <= within; b += mask_bits) {
        const std::uint32_t mask = mask_of_words(from + b, ref + b, mask_bits);
        if (mask) keep_words(&out, b, mask, [f = from + b, r = ref + b](std::size_t j) { return f[j] ^ r[j]; });
    }
    if (b < within)
        keep_words(&out, b, mask_of_words(from + b, ref + b, within - b),
                   [f = from + b, r = ref + b](std::size_t j) { return f[j] ^ r[j]; });
    b = within;
#else
    const std::size_t whole_end = std::min(padded, common) / mask_bits * mask_bits;
    std::size_t b = 0;
    for (; b < whole_end; b += mask_bits) {
        const std::uint32_t mask = mask_of_whole_block(from + b, ref + b, diff);
        if (mask) keep_words(&out, b, mask, from_diff);
    }
#endif
    for (; b < padded; b += mask_bits) {
        const std::size_t end = std::min(b + mask_bits, padded);
        keep_words(&out, b, mask_of_part_block(from, ref, b, end, common, diff), from_diff);
    }
    return out.counts;
}

std::size_t padded_words(std::size_t n) { return (n + group - 1) / group * group; }

// The reference of the record's user on its node, made from this record's
// laid-out words when the user has none yet and the node has room; null
// when there is none (the record is then kept as it is).
select_pack_reference* reference_for(hash_node* node, const select_proc_info_struct& r,
                                     const std::vector<std::uint32_t>& pack_words, std::size_t padded,
                                     std::size_t* index)
{
    *index = 0;
    if (!node) return nullptr;
    for (std::size_t i = 0; i < node->references.size(); ++i)
        if (same_text(node->references[i].user, r.username)) {
            *index = i + 1;
            return &node->references[i];
        }
    if (node->references.size() >= references_per_node) return nullptr;
    try {
        select_pack_reference ref;
        std::memcpy(ref.user, r.username, sizeof ref.user);
        ref.words.assign(pack_words.begin(), pack_words.begin() + static_cast<std::ptrdiff_t>(padded));
        node->references.push_back(std::move(ref));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    *index = node->references.size();
    return &node->references.back();
}

// Calls f(place, i) for every word that count place bytes name, in order,
// i the number of the kept word it is (a repeat names one kept before);
// returns the words kept.
template <typename F>
std::size_t walk_places(const unsigned char* p, std::size_t count, F&& f)
{
    const unsigned char* const end = p + count;
    std::size_t at = 0;
    std::size_t kept = 0;
    while (p != end) {
        const unsigned char c = *p++;
        if (c < gap_limit) {
            at += c;
            f(at++, kept++);
        } else if (c == skip_byte) {
            at += gap_limit;
        } else {
            // A repeat: the word kept back words before, at the place of
            // the next place byte (after any skip bytes).
            const std::size_t back = static_cast<std::size_t>(c - repeat_byte) + 1;
            for (; p != end && *p == skip_byte; ++p) at += gap_limit;
            if (p == end) break;
            at += *p++;
            f(at++, kept - back);
        }
    }
    return kept;
}

// Prefetches never fault: the room of every reference a node may hold is
// asked for, with no test of how many it holds (the addresses are reckoned
// as numbers, not as pointers into the references).
void ask_for_references(const hash_node& node)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(node.references.data());
    static_assert(references_per_node == 4);
    __builtin_prefetch(reinterpret_cast<const void*>(at));
    __builtin_prefetch(reinterpret_cast<const void*>(at + sizeof(select_pack_reference)));
    __builtin_prefetch(reinterpret_cast<const void*>(at + 2 * sizeof(select_pack_reference)));
    __builtin_prefetch(reinterpret_cast<const void*>(at + 3 * sizeof(select_pack_reference)));
}

// The reference's patterns, all of their lines (as numbers, as the
// references are: a reference may have none yet): which slot a record's
// places take is known only once they are made.
void ask_for_patterns(const select_pack_reference& ref)
{
    constexpr std::size_t cache_line = 64;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(ref.patterns.data());
#pragma GCC unroll 8
    for (std::size_t line = 0; line < pattern_slots * sizeof(select_place_pattern); line += cache_line)
        __builtin_prefetch(reinterpret_cast<const void*>(at + line));
}

// A pattern holds up to sixteen place bytes; the bytes after them are end
// bytes, which no place byte is, so that no two places make one pattern.
constexpr std::size_t pattern_places_max = sizeof(select_place_pattern);
static_assert(std::tuple_size_v<decltype(select_place_walk::place)> >= pattern_places_max &&
                  std::tuple_size_v<decltype(select_place_walk::word)> >= pattern_places_max,
              "every place byte names a word at most");
static_assert(pattern_places_max * gap_limit < 0xffff, "a pattern's places are no more than 16 bits");
// The slots a pattern may lie in, from the one of its hash on.
constexpr std::size_t pattern_probes = 4;

// The pattern of count place bytes (no more than a pattern holds), which
// lie in room for at least a pattern's bytes.
select_place_pattern pattern_of_places(const unsigned char* places, std::size_t count)
{
    select_place_pattern key;
#if defined(__SSE2__)
    static_assert(sizeof key == 16);
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i past = _mm_cmpgt_epi8(index, _mm_set1_epi8(static_cast<char>(count - 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(key.data()),
                     _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(places)), past));
#else
    key.fill(end_byte);
    std::memcpy(key.data(), places, count);
#endif
    return key;
}

// The slot of a pattern's hash: its two halves mixed by multiplying, the
// top bits of the product.
std::size_t pattern_hash(const select_place_pattern& p)
{
    std::uint64_t half[2];
    std::memcpy(half, p.data(), sizeof half);
    constexpr std::uint64_t mix = 0x9e3779b97f4a7c15u;
    static_assert(pattern_slots == 32);
    return static_cast<std::size_t>(((half[0] ^ (half[1] * mix)) * mix) >> 59);
}

// Whether two patterns are the same, their sixteen bytes compared at once.
bool same_pattern(const select_place_pattern& a, const select_place_pattern& b)
{
#if defined(__SSE2__)
    const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data())),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data())));
    return _mm_movemask_epi8(same) == 0xffff;
#else
    return a == b;
#endif
}

// Makes slot s of a reference hold a pattern of count place bytes, with
// its walk; false when there is no memory for the patterns and walks.
bool make_pattern(select_pack_reference* ref, std::size_t s, const select_place_pattern& key, std::size_t count)
{
    try {
        if (ref->walks.empty()) {
            ref->patterns.resize(pattern_slots);
            ref->walks.resize(pattern_slots);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    select_place_walk& walk = ref->walks[s];
    walk = {};
    walk.kept = static_cast<std::uint8_t>(walk_places(key.data(), count, [&walk](std::size_t at, std::size_t i) {
        walk.place[walk.count] = static_cast<std::uint16_t>(at);
        walk.word[walk.count++] = static_cast<std::uint8_t>(i);
    }));
    ref->patterns[s] = key;
    ref->pattern_slots |= std::uint32_t{1} << s;
    return true;
}

// The slot of a reference's patterns that count place bytes are (from 1),
// made to hold them when none does and a slot they may lie in is free; 0
// when there is none (the places are then kept in the record). A pattern
// lies in the first free slot from its hash's on when it is made, and
// slots are never freed: one is found before a free slot, or not at all.
std::size_t pattern_for(select_pack_reference* ref, const unsigned char* places, std::size_t count)
{
    if (count > pattern_places_max) return 0;
    const select_place_pattern key = pattern_of_places(places, count);
    const std::size_t h = pattern_hash(key);
    for (std::size_t k = 0; k < pattern_probes; ++k) {
        const std::size_t s = (h + k) % pattern_slots;
        if (!(ref->pattern_slots >> s & 1u)) return make_pattern(ref, s, key, count) ? s + 1 : 0;
        if (same_pattern(ref->patterns[s], key)) return s + 1;
    }
    return 0;
}

select_packed_record pack(select_packed_pool& pool, select_pack_scratch& scratch, hash_node* node,
                          const select_proc_info_struct& r)
{
    std::vector<std::uint32_t>& pack_words = scratch.words;
    std::vector<std::uint32_t>& pack_scratch = scratch.packed;
    const std::size_t n = plain_field_words() + list_words(r.user_stats) + list_words(r.image_sum_stats) +
                          list_words(r.user_audit_shifts) + list_words(r.image_audit_shifts);
    if (n >= laid_out_limit) return {};
    const std::size_t padded = padded_words(n);
    // Room for a place byte and a repeat byte per word, the skip bytes
    // between and the end byte, then a kept word per word.
    const std::size_t place_room = words_for(2 * padded + padded / gap_limit + 1);
    static_assert(2 * plain_field_words() >= sizeof(select_place_pattern), "a pattern is read from the places");
    try {
        pack_words.resize(padded);
        if (pack_scratch.size() < place_room + padded) pack_scratch.resize(place_room + padded);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // The node's references, and the patterns of the one taken, are asked
    // for from memory ahead of their use: a node's were last read a turn of
    // all the terminals before.
    if (node) ask_for_references(*node);
    // Every word is written: the fields write theirs whole, and the words
    // after the lists are zero.
    word_cursor at{pack_words.data()};
    put_plain(&at, r);
    put_field(&at, r.saved_odb_stats);
    put_field(&at, r.saved_qsl_stats);
    put_list(&at, r.user_stats);
    put_list(&at, r.image_sum_stats);
    put_list(&at, r.user_audit_shifts);
    put_list(&at, r.image_audit_shifts);
    std::fill(pack_words.begin() + static_cast<std::ptrdiff_t>(n), pack_words.end(), 0u);

    std::size_t ref_index = 0;
    const std::uint32_t* ref_words = nullptr;
    std::size_t common = 0;
    select_pack_reference* ref = reference_for(node, r, pack_words, padded, &ref_index);
    if (ref) {
        ask_for_patterns(*ref);
        ref_words = ref->words.data();
        common = std::min(padded, ref->words.size());
    }

    // The place bytes, then (after room for every place) the kept words;
    // the two are joined in the packed record.
    unsigned char* places = reinterpret_cast<unsigned char*>(pack_scratch.data());
    std::uint32_t* words = pack_scratch.data() + place_room;
    const squeezed sq = squeeze_words(pack_words.data(), ref_words, common, padded, places, words);
    places[sq.places] = end_byte;
    const std::uint32_t head_word =
        static_cast<std::uint32_t>(n) | static_cast<std::uint32_t>(ref_index << reference_shift);
    if (const std::size_t pattern = ref ? pattern_for(ref, places, sq.places) : 0) {
        std::uint32_t* out = pool.take(1 + sq.kept);
        if (!out) return {};
        out[0] = head_word | static_cast<std::uint32_t>(pattern << pattern_shift);
        std::copy_n(words, sq.kept, out + 1);
        return select_packed_record(out);
    }
    const std::size_t head = places_end(sq.places);
    std::uint32_t* out = pool.take(head + sq.kept);
    if (!out) return {};
    out[0] = head_word;
    out[head - 1] = 0;  // the bytes past the end byte
    std::memcpy(out + 1, places, sq.places + 1);
    std::memcpy(out + head, words, sq.kept * word_bytes);
    return select_packed_record(out);
}

const select_pack_reference* reference_of(const hash_node* node, const std::uint32_t* packed)
{
    const std::size_t index = reference_of(packed);
    if (index == 0 || !node || index > node->references.size()) return nullptr;
    return &node->references[index - 1];
}

// The walk of a packed record's pattern: the reference's patterns are
// walked once, as they are made.
const select_place_walk& walk_of(const hash_node* node, const std::uint32_t* packed, std::size_t pattern)
{
    const select_pack_reference* ref = reference_of(node, packed);
    assert(ref && pattern <= ref->walks.size() && (ref->pattern_slots >> (pattern - 1) & 1u));
    return ref->walks[pattern - 1];
}

// Calls f(place, word) for every kept word of a packed record on node, in
// order; returns the packed record's words.
template <typename F>
std::size_t each_kept_word(const hash_node* node, const std::uint32_t* packed, F&& f)
{
    if (const std::size_t pattern = pattern_of(packed)) {
        const select_place_walk& walk = walk_of(node, packed, pattern);
        const std::uint32_t* words = packed + 1;
        for (std::size_t k = 0; k < walk.count; ++k) f(walk.place[k], words[walk.word[k]]);
        return 1 + walk.kept;
    }
    const std::size_t bytes = place_bytes(packed);
    const std::uint32_t* words = packed + places_end(bytes);
    const std::size_t kept =
        walk_places(places_of(packed), bytes, [&f, words](std::size_t at, std::size_t i) { f(at, words[i]); });
    return places_end(bytes) + kept;
}

// The words of a packed record on node, as a walk of its places finds them.
std::size_t packed_words(const hash_node* node, const std::uint32_t* packed)
{
    return each_kept_word(node, packed, [](std::size_t, std::uint32_t) {});
}

// Unpacks a packed record: its plain fields straight into the record's
// bytes, the reference's copied over them and each kept word of theirs
// taken in place, then the stamps spread where they lie; the words after
// them (the saved blocks and the lists) into rest. The last plain word,
// whose bytes past the last field are not the record's, is made aside.
// Sets *size to the packed record's words; false when there is no memory
// for rest.
bool unpack_words(std::vector<std::uint32_t>& rest, const hash_node* node, const std::uint32_t* packed,
                  select_session_fields* fields, std::size_t* size)
{
    const std::size_t padded = padded_words(laid_out_words(packed));
    if (padded < plain_field_words()) return false;  // no record is laid out shorter
    try {
        rest.resize(padded - plain_words);
    } catch (const std::bad_alloc&) {
        return false;
    }
    unsigned char* plain = reinterpret_cast<unsigned char*>(fields);
    constexpr std::size_t last_at = plain_words - 1;
    const select_pack_reference* ref = reference_of(node, packed);
    const std::size_t common = ref ? std::min(padded, ref->words.size()) : 0;
    const std::uint32_t* ref_words = ref ? ref->words.data() : nullptr;
    std::uint32_t last = 0;
    if (common >= plain_words) {
        copy_plain(plain, ref_words);
        last = ref_words[last_at];
        std::copy(ref_words + plain_words, ref_words + common, rest.data());
    } else {
        std::memset(plain, 0, plain_bytes);
        if (common) std::memcpy(plain, ref_words, common * word_bytes);
    }
    const std::size_t rest_from = std::max(common, plain_words) - plain_words;
    std::fill(rest.begin() + static_cast<std::ptrdiff_t>(rest_from), rest.end(), 0u);
    *size = each_kept_word(node, packed, [plain, &last, &rest](std::size_t place, std::uint32_t w) {
        if (place < last_at) {
            std::uint32_t v;
            std::memcpy(&v, plain + place * word_bytes, sizeof v);
            v ^= w;
            std::memcpy(plain + place * word_bytes, &v, sizeof v);
        } else if (place == last_at) {
            last ^= w;
        } else {
            rest[place - plain_words] ^= w;
        }
    });
    std::memcpy(plain + last_at * word_bytes, &last, plain_bytes - last_at * word_bytes);
#pragma GCC unroll 7
    for (const std::size_t offset : stamp_offsets) spread_in_place(plain + offset);
    return true;
}

// False when there is no memory for the record's lists.
bool unpack(select_pack_scratch& scratch, const hash_node* node, const std::uint32_t* packed,
            select_proc_info_struct* r, std::size_t* size)
{
    if (!unpack_words(scratch.words, node, packed, r, size)) return false;
    word_cursor at{scratch.words.data()};
    get_field(&at, &r->saved_odb_stats);
    get_field(&at, &r->saved_qsl_stats);
    try {
        get_list(&at, &r->user_stats);
        get_list(&at, &r->image_sum_stats);
        get_list(&at, &r->user_audit_shifts);
        get_list(&at, &r->image_audit_shifts);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The user name of a packed record, from its first words alone: a look-up
// by user walks a whole stack.
std::string_view packed_username(const hash_node* node, const std::uint32_t* packed, user_name_field* name)
{
    constexpr std::size_t name_words = (sizeof(user_name_field) + word_bytes - 1) / word_bytes;
    std::uint32_t laid_out[name_words] = {};
    if (const select_pack_reference* ref = reference_of(node, packed))
        std::copy_n(ref->words.begin(), std::min(name_words, ref->words.size()), laid_out);
    // The name's words are the first kept ones; the few after them are
    // passed over.
    each_kept_word(node, packed, [&laid_out](std::size_t place, std::uint32_t w) {
        if (place < name_words) laid_out[place] ^= w;
    });
    std::memcpy(name, laid_out, sizeof *name);
    return select_text(*name);
}

// Packs the record two places below the top of a node's stack, when it may
// be: not the bottom, in no window ring, and not on a display terminal
// (display entries are looked up by user from other terminals). A record
// that cannot be packed stays as it is.
// The stack's size is the caller's: a deque is measured from its ends,
// and the push has measured it.
void pack_below(hash_node* node, std::size_t size)
{
    if (size < 4) return;
    select_stack_slot& slot = *(node->stack.end() - 3);
    select_proc_info_struct* r = slot.record.get();
    if (!r || r->next_win || is_display_field(r->terminal)) return;
    select_session_table* table = node->table;
    select_packed_record packed = pack(table->pool(), table->scratch(), node, *r);
    if (!packed) return;
    let_go_of_links(r);
    table->keep_spare(slot.record.take());
    slot.record.hold(std::move(packed));
}

// Unpacks the packed record at a place of node's stack into r, whose
// fields and lists it all sets, and leaves r at the place; null (reported)
// when there is no memory for its lists.
select_proc_info_struct* unpack_place(hash_node* node, std::int32_t place, select_proc_info_ptr r)
{
    select_stack_slot& slot = node->stack[static_cast<std::size_t>(place)];
    const std::uint32_t* packed = slot.record.packed();
    // A stack is mostly unpacked from the top down, and its packed records
    // were packed long before: the one below is asked for from memory now,
    // while this one is unpacked.
    if (place > 0) {
        if (const std::uint32_t* next = node->stack[static_cast<std::size_t>(place) - 1].record.packed())
            for (std::size_t line = 0; line < 4; ++line) __builtin_prefetch(next + line * 16);
    }
    select_session_table* table = node->table;
    std::size_t size = 0;
    if (!unpack(table->scratch(), node, packed, r.get(), &size)) {
        velor_type_error_message(VELOR_ER_MEMALLOC);
        return nullptr;
    }
    r->node = node;
    r->next_su = {node, place - 1};
    r->next_win = nullptr;
    table->pool().give(slot.record.release_packed(), size);
    slot.record.reset(r.release());
    node->retop();
    return slot.record.get();
}

}  // namespace

select_proc_info_struct* select_stack_entry(hash_node* node, std::int32_t place)
{
    if (!node || place < 0) return nullptr;
    // The top (the close-out asks for it at every step down a stack) is
    // found with no look at the stack: every record's link names the place
    // below its own, so the top's tells the top's place.
    if (select_proc_info_struct* top = node->first_proc_info(); top && top->next_su.below == place - 1) return top;
    if (static_cast<std::size_t>(place) >= node->stack.size()) return nullptr;
    select_stack_slot& slot = node->stack[static_cast<std::size_t>(place)];
    if (slot.record) return slot.record.get();
    const std::uint32_t* packed = slot.record.packed();
    if (!packed) return nullptr;
    // Unpacking sets every field and list, so a spare record is taken as
    // it was left, not renewed first.
    select_session_table* table = node->table;
    select_proc_info_ptr r(table->take_spare().release(), select_proc_info_release{table});
    if (!r) {
        r = select_new_proc_info(*table);
        if (!r) return nullptr;
    }
    return unpack_place(node, place, std::move(r));
}

void* select_stack_memory::take(select_packed_pool* pool, std::size_t bytes)
{
    std::uint32_t* w = pool->take(words_for(bytes));
    if (!w) throw std::bad_alloc();
    return w;
}

void select_stack_memory::give(select_packed_pool* pool, void* p, std::size_t bytes) noexcept
{
    pool->give(static_cast<std::uint32_t*>(p), words_for(bytes));
}

void select_packed_record::give_back(select_packed_pool& pool, const hash_node* node) noexcept
{
    if (!words_) return;
    pool.give(words_, packed_words(node, words_));
    words_ = nullptr;
}

void select_stack_place::give_back(select_packed_pool& pool, const hash_node* node) noexcept
{
    const std::uint32_t* words = packed();
    if (!words) return;
    const std::size_t size = packed_words(node, words);
    pool.give(release_packed(), size);
}

hash_node::hash_node(select_session_table* of, select_packed_pool* pool)
    : stack(select_stack_allocator<select_stack_slot>(pool)), table(of)
{
}

void hash_node::push(select_proc_info_ptr& record)
{
    record->next_su = {this, static_cast<std::int32_t>(stack.size()) - 1};
    record->node = this;
    stack.emplace_back();
    stack.back().record.reset(record.release());
    retop();
}

hash_node::~hash_node()
{
    select_packed_pool* pool = stack.get_allocator().pool;
    for (select_stack_slot& slot : stack) {
        slot.record.give_back(*pool, this);
        if (slot.record && table) table->keep_spare(slot.record.take());
    }
}

select_proc_info_struct* select_su_link::get() const { return select_stack_entry(node, below); }

std::size_t select_packed_size(const select_proc_info_struct* record, const select_proc_info_struct* earlier)
{
    select_packed_pool pool;
    select_pack_scratch scratch;
    hash_node node(nullptr, &pool);
    select_packed_record first = earlier ? pack(pool, scratch, &node, *earlier) : select_packed_record();
    select_packed_record p = pack(pool, scratch, earlier ? &node : nullptr, *record);
    const hash_node* on = earlier ? &node : nullptr;
    const std::size_t bytes = p ? packed_words(on, p.get()) * word_bytes : 0;
    first.give_back(pool, &node);
    p.give_back(pool, on);
    return bytes;
}

std::size_t select_unpacked_size(const select_proc_info_struct* record)
{
    return sizeof *record + record->user_stats.capacity() * sizeof(shift_node) +
           record->image_sum_stats.capacity() * sizeof(shift_node) +
           record->user_audit_shifts.capacity() * sizeof(select_audit_portion) +
           record->image_audit_shifts.capacity() * sizeof(select_audit_portion);
}

void select_proc_info_release::operator()(select_proc_info_struct* record) const noexcept
{
    std::unique_ptr<select_proc_info_struct> owned(record);
    if (record && table) table->keep_spare(std::move(owned));
}

void select_session_table::keep_spare(std::unique_ptr<select_proc_info_struct> record) noexcept
{
    try {
        spares_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        // Not kept: the record is freed here.
    }
}

std::unique_ptr<select_proc_info_struct> select_session_table::take_spare() noexcept
{
    if (spares_.empty()) return nullptr;
    std::unique_ptr<select_proc_info_struct> r = std::move(spares_.back());
    spares_.pop_back();
    return r;
}

void select_session_table::clear()
{
    for (hash_bucket& bucket : buckets_) bucket.clear();
    spare_nodes_.clear();
    display_terminals_ = 0;
}

hash_bucket& select_session_table::bucket_of(std::string_view terminal) { return buckets_[hash(key_of(terminal))]; }

select_proc_info_ptr select_new_proc_info(select_session_table& table)
{
    select_proc_info_ptr record(table.take_spare().release(), select_proc_info_release{&table});
    if (record) {
        renew(record.get());
    } else {
        record.reset(new (std::nothrow) select_proc_info_struct());  // zeroed first, the bytes between fields too
        if (!record) {
            velor_type_error_message(VELOR_ER_MEMALLOC);
            return nullptr;
        }
    }
    record->job_type = ' ';
    select_init_shift_stats(record->current_stats.data());
    return record;
}

// The bucket of a terminal: s = the sum of the name's bytes (taken unsigned,
// so no name can give a negative sum), then (s * (s mod 53)) mod 256.
int hash(std::string_view terminal)
{
    std::uint64_t s = 0;
    for (const char c : terminal) s += static_cast<unsigned char>(c);
    return static_cast<int>((s * (s % 53)) % SELECT_HASH_BUCKETS);
}

select_proc_info_struct* select_session_table::add(select_proc_info_ptr record)
{
    if (!record) return nullptr;
    const std::string_view terminal = select_text(record->terminal);
    if (record->username[0] == '\0') {
        internal_error("select_add_proc_info", "a session needs a user name", terminal);
        return nullptr;
    }
    hash_bucket* bucket = &bucket_of(terminal);
    if (find_node(terminal, *bucket) != bucket->end()) {
        internal_error("select_add_proc_info", "terminal already in the table", terminal);
        return nullptr;
    }
    try {
        if (spare_nodes_.empty())
            bucket->emplace_front(this, &pool_);
        else
            bucket->splice(bucket->begin(), spare_nodes_, spare_nodes_.begin());
        hash_node& node = bucket->front();
        node.table = this;
        node.push(record);
        if (is_display_terminal(terminal)) ++display_terminals_;
        return node.first_proc_info();
    } catch (const std::bad_alloc&) {
        if (!bucket->empty() && bucket->front().stack.empty()) bucket->pop_front();
        velor_type_error_message(VELOR_ER_MEMALLOC);
        return nullptr;
    }
}

select_proc_info_struct* select_session_table::find_term(std::string_view terminal)
{
    hash_bucket* bucket = &bucket_of(terminal);
    const auto it = find_node(terminal, *bucket);
    return it == bucket->end() ? nullptr : it->first_proc_info();
}

select_proc_info_struct* select_session_table::find_user_term(std::string_view username, std::string_view terminal)
{
    if (username.empty() || terminal.empty()) return nullptr;
    if (display_terminals_ == 0 && is_display_terminal(key_of(terminal))) return nullptr;
    const std::string_view user = select_cut<sizeof(select_proc_info_struct::username)>(username);
    hash_bucket* bucket = &bucket_of(terminal);
    const auto it = find_node(terminal, *bucket);
    if (it == bucket->end()) return nullptr;
    // The lowest record of the user; a packed one is unpacked only when it
    // is the answer.
    for (std::size_t place = 0; place < it->stack.size(); ++place) {
        const select_stack_slot& slot = it->stack[place];
        user_name_field name;
        const std::string_view n =
            slot.record ? select_text(slot.record->username) : packed_username(&*it, slot.record.packed(), &name);
        if (n == user) return select_stack_entry(&*it, static_cast<std::int32_t>(place));
    }
    return nullptr;
}

select_proc_info_struct* select_session_table::push_su(select_proc_info_struct* main_record,
                                                       select_proc_info_ptr record)
{
    if (!main_record || !record || !main_record->node) return nullptr;
    // Two fields hold the same text when they agree up to the first NUL
    // or their end, as strncmp compares them; the terminal is measured only
    // for a message.
    if (!same_text(record->terminal, main_record->terminal)) {
        internal_error("select_push_su", "records of different terminals", select_text(main_record->terminal));
        return nullptr;
    }
    if (record->username[0] == '\0' || same_text(record->username, main_record->username)) {
        internal_error("select_push_su", "an su needs another user", select_text(main_record->terminal));
        return nullptr;
    }
    hash_node* node = main_record->node;
    const std::size_t below = node->stack.size();
    try {
        node->push(record);
    } catch (const std::bad_alloc&) {
        velor_type_error_message(VELOR_ER_MEMALLOC);
        return nullptr;
    }
    pack_below(node, below + 1);
    return node->first_proc_info();
}

bool select_session_table::pop_su(select_proc_info_struct* record)
{
    if (!record || !record->node) return false;
    hash_node* node = record->node;
    const std::size_t size = node->stack.size();
    if (node->first_proc_info() != record || size < 2) {
        internal_error("select_pop_su", "not the top of a stack of two or more", select_text(record->terminal));
        return false;
    }
    if (record->next_win) {
        internal_error("select_pop_su", "the record is still in a window ring", select_text(record->terminal));
        return false;
    }
    std::unique_ptr<select_proc_info_struct> owned = node->stack.back().record.take();
    node->stack.pop_back();
    node->retop();
    let_go_of_links(owned.get());
    // The record below becomes the top, which is never packed: a packed
    // one is unpacked into the popped record (the close-out of a deep
    // stack pops one per process it holds). A popped record not needed
    // there is kept for the next ones after.
    if (node->stack.back().record.packed()) {
        unpack_place(node, static_cast<std::int32_t>(size) - 2, select_proc_info_ptr(owned.release(), {this}));
        return true;
    }
    keep_spare(std::move(owned));
    return true;
}

void select_session_table::delete_term(std::string_view terminal)
{
    hash_bucket* bucket = &bucket_of(terminal);
    const auto it = find_node(terminal, *bucket);
    if (it == bucket->end()) {
        select_debug_print(select_flush::around, "******* %.*s not found in the tree ...\n",
                           static_cast<int>(terminal.size()), terminal.data());
        return;
    }
    if (it->stack.size() != 1 || it->stack.back().record->next_win) {
        internal_error("select_delete_term", "the stack must hold one record outside any ring", terminal);
        return;
    }
    let_go_of_links(it->stack.back().record.get());
    keep_spare(it->stack.back().record.take());
    it->stack.clear();
    it->retop();
    it->references.clear();  // no packed record is left on the node
    spare_nodes_.splice(spare_nodes_.begin(), *bucket, it);
    if (is_display_terminal(key_of(terminal))) --display_terminals_;
}

void select_session_table::remove(select_proc_info_struct* entry)
{
    if (entry->su_time) {
        pop_su(entry);
        return;
    }
    // The entry goes to the spare records as its terminal leaves: the name
    // is taken first.
    terminal_name_field terminal;
    std::memcpy(terminal, entry->terminal, sizeof terminal);
    delete_term(select_text(terminal));
}

int select_session_table::count() const
{
    int n = 0;
    for (const hash_bucket& bucket : buckets_)
        for (const hash_node& node : bucket) n += static_cast<int>(node.stack.size());
    return n;
}

void select_session_table::dump_all() const
{
    static const char stars[] = "************************";
    bool first = true;
    for (int slot = 0; slot < SELECT_HASH_BUCKETS; ++slot) {
        for (const hash_node& node : buckets_[static_cast<std::size_t>(slot)]) {
            if (first) {
                select_debug_print(
                    select_flush::around,
                    "\n********************* Process Information Tree (hash = %d) *********************\n\n",
                    SELECT_HASH_BUCKETS);
                first = false;
            }
            const auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(node.first_proc_info()));
            select_debug_print(select_flush::around, "%s V Slot %2d - Address %8X V %s", stars, slot, address, stars);
            for (const select_proc_info_struct* r = node.first_proc_info(); r; r = r->next_su) {
                if (r != node.first_proc_info()) select_debug_print(select_flush::around, "\nNext su:");
                select_debug_print(select_flush::around, "\n");
                select_dump_proc_info(r);
            }
            select_debug_print(select_flush::around, "%s ^ Slot %2d - Address %8X ^ %s\n", stars, slot, address, stars);
        }
    }
}

namespace {

void violation(const char* condition, const select_proc_info_struct* r)
{
    select_debug_print(select_flush::around, "verify_windows: check failed: %s (terminal %s, user %s)\n", condition,
                       r ? r->terminal : "", r ? r->username : "");
}

bool is_background(const select_proc_info_struct* r) { return std::strcmp(r->terminal, "BACKGROUND") == 0; }

}  // namespace

int select_session_table::verify_windows() const
{
    for (int slot = 0; slot < SELECT_HASH_BUCKETS; ++slot) {
        for (const hash_node& node : buckets_[static_cast<std::size_t>(slot)]) {
            if (node.stack.empty()) violation("stack != empty", nullptr);
            for (const select_proc_info_struct* r = node.first_proc_info(); r; r = r->next_su) {
                if (is_background(r)) violation("terminal != BACKGROUND", r);
                if (r->username[0] == '\0') violation("username != empty", r);
                if (r->terminal[0] == '\0' && !velor_job_type_has(r->job_type, VELOR_JT_DATABASE))
                    violation("terminal != empty", r);
                if (!r->next_win) continue;
                if (r->next_win == r) {
                    violation("next_win != self", r);
                    continue;
                }
                int loops = 0;
                for (const select_proc_info_struct* m = r->next_win; m && m != r; m = m->next_win) {
                    if (++loops >= 30) {
                        dump_all();
                        violation("loops < 30", r);
                        break;
                    }
                    if (is_background(m)) violation("member terminal != BACKGROUND", m);
                    if (!m->next_win) {
                        violation("member next_win != NULL", m);
                        break;
                    }
                    if (m->next_win == m) {
                        violation("member next_win != member", m);
                        break;
                    }
                    if (m->next_win != r && is_background(m->next_win))
                        violation("member next_win terminal != BACKGROUND", m->next_win);
                    if (m->next_win->terminal[0] == '\0') violation("member next_win terminal != empty", m->next_win);
                }
            }
        }
    }
    return SELECT_HASH_BUCKETS;
}
