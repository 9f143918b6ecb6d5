/*
 * Reads database accounting files one record at a time and writes out each record of a convertible
 * type. convert_file drives the work: read_record fills a buffer of exactly one record, check_type
 * decides from the type word in the record's head, and convert_qsl or convert_oracle picks the
 * fields out by offset and hands them to the writer. The entry points differ in record length,
 * type rules and converter; these have to match, because fields are found by offset alone. Nothing
 * is carried from one record to the next except the positions in the input and the output.
 */
#include "dbacct_convert.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <unistd.h>
#include "format_messages.h"
#include "format_output.h"
#include "text_clean.h"
#include "velor/accounting_record.h"
#include "velor/io.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

namespace {

// A text field: its offset and the room it has before the next field read.
struct text_field {
    std::size_t offset;
    // The most bytes a text may take: the QSL user at 13 gets 79 - 13 = 66, so it cannot run into
    // the terminal.
    std::size_t room;
};

// Record layouts: offsets of the fields each converter reads.
namespace qsl {
constexpr std::size_t kind = 12;
constexpr text_field user{13, 79 - 13};
constexpr text_field terminal{79, 100 - 79};
constexpr text_field database{100, 144 - 100};
constexpr std::size_t uid = 144, gid = 148, application = 152;
constexpr text_field project{285, 424 - 285};
constexpr std::size_t counter1 = 424, counter2 = 428;
constexpr std::size_t counter3_sec = 432, counter3_usec = 436;
constexpr std::size_t counter4_sec = 440, counter4_usec = 444;
constexpr std::size_t counters5_12 = 448;   // eight words
constexpr std::size_t counters13_24 = 488;  // twelve words; 480 and 484 are not read
// Ties the counters to the record length, 488 + 48 = 536, so that a wrong offset fails to compile
// instead of reading past the buffer.
static_assert(counters5_12 + 8 * 4 == 480 && counters13_24 + 12 * 4 == DBACCT_QSL_LEN);
}  // namespace qsl

// The Oracle layouts of the fields both versions share, by version.
struct oracle_layout {
    text_field user, terminal;
    std::size_t uid, gid;
    text_field database, db_user;
    std::size_t counters;  // thirteen words from here
    std::size_t length;
};
// Version 2 has a kind byte at 12 and a session number at 40, so its user starts at 13 and its
// terminal's room ends at 40.
constexpr oracle_layout oracle_v2{{13, 29 - 13}, {29, 40 - 29},  44,  48,
                                  {52, 62 - 52}, {62, 247 - 62}, 356, DBACCT_ORACLE_LEN};
// With no project read, db_user has room up to the counters at 260.
constexpr oracle_layout oracle_v1{{12, 28 - 12}, {28, 44 - 28},  44,  48,
                                  {52, 62 - 52}, {62, 260 - 62}, 260, DBACCT_ORACLE_V1_LEN};
static_assert(oracle_v2.counters + 13 * 4 == DBACCT_ORACLE_LEN);
static_assert(oracle_v1.counters + 13 * 4 == DBACCT_ORACLE_V1_LEN);
namespace oracle {
constexpr std::size_t kind = 12;
// Version 2 only: in version 1 this offset lies within the terminal's room, 28 to 43.
constexpr std::size_t session = 40;
constexpr text_field project{247, 356 - 247};
}  // namespace oracle

// Head of every record.
constexpr std::size_t head_time = 0, head_type = 4;

// Builds the word by shifts, so neither the host's byte order nor alignment matters: bytes 00 00
// 01 02 give 258. Each byte is widened to unsigned first, since a top byte of 80 hex or more
// shifted by 24 would not fit a signed int. The caller keeps offset + 4 within the record.
std::uint32_t be_u32(const unsigned char* rec, std::size_t offset)
{
    const unsigned char* p = rec + offset;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::int32_t be_i32(const unsigned char* rec, std::size_t offset)
{
    return static_cast<std::int32_t>(be_u32(rec, offset));
}

std::string_view text_of(const unsigned char* rec, text_field f) { return velor_field_view(rec + f.offset, f.room); }

// A text of the record as it is written, or the fallback for an unknown one.
std::string or_default(std::string_view text, bool question_mark_too, const char* fallback)
{
    // Just a text that is exactly "?" counts as unknown, and the test comes before the cleaning.
    if (text.empty() || (question_mark_too && text == "?")) return fallback;
    return format_clean_text(text);
}

std::string stamp_of(const unsigned char* rec)
{
    return velor_julian_date(static_cast<std::time_t>(be_i32(rec, head_time)));
}

// Seconds plus microseconds, in single precision as the collectors' figures
// have always been summed.
double seconds_of(std::uint32_t seconds, std::uint32_t micro)
{
    // A float holds about seven digits: 2 seconds and 500000 microseconds give exactly 2.5, but
    // near 100000 seconds the steps are 1/128 second. Summing in double would change the figures.
    float value = static_cast<float>(micro) / 1000000.0f + static_cast<float>(seconds);
    return value;
}

// Hundredths as a figure with two decimals.
double hundredths(std::int32_t v)
{
    float value = static_cast<float>(v) / 100.0f;
    return value;
}

status_code read_record(int fd, const char* name, unsigned char* buffer, std::size_t length)
{
    const ssize_t read_bytes = velor_io::read_exact(fd, buffer, length);
    // Tested before the cast, as a negative count would turn into a huge size and pass for a full
    // record.
    if (read_bytes < 0) {
        return velor_report_syserr(VELOR_ER_READERR, name);
    }
    const auto got = static_cast<std::size_t>(read_bytes);
    // Zero is also less than length, so a clean end between two records has to be told apart
    // first.
    if (got == 0) return VELOR_ER_EOF;
    if (got < length) {
        velor_io::damaged_record();
        return velor_report(FRMT_ER_SHORTREC, name, static_cast<int>(got), static_cast<int>(length));
    }
    return VELOR_ER_NORMAL;
}

enum class verdict { convert, skip, stop };

// The database type check of each converter; prints the stop's message.
verdict check_type(std::int32_t type, bool qsl, bool version1, status_code* stop)
{
    if (qsl) {
        if (type == 21 || type == 22) return verdict::skip;
        if (type == 20) return verdict::convert;
    } else {
        if (type == 11 || type == 12) return verdict::skip;
        if (type == 10) return verdict::convert;
        // Types 30, 40 and 50 are reported as unsupported for version 1 only; for version 2 they
        // fall through to the unknown type.
        if (version1 && (type == 30 || type == 40 || type == 50)) {
            velor_type_error_message(FRMT_ER_USUPPDBTYPE, type);
            *stop = FRMT_ER_USUPPDBTYPE;
            return verdict::stop;
        }
    }
    velor_type_error_message(FRMT_ER_UNKDBTYPE, type);
    *stop = FRMT_ER_UNKDBTYPE;
    return verdict::stop;
}

char letter_of(std::int32_t kind) { return velor_get_record_type(nullptr, kind)[1]; }

status_code convert_qsl(const unsigned char* rec, FILE* out, const format_name_lookups& names)
{
    accrec_qsl r;
    // Read as a signed byte, a value of 128 or more turns negative and so gets no counters below.
    std::int8_t kind = static_cast<std::int8_t>(rec[qsl::kind]);
    r.letter = letter_of(kind);
    r.uid = be_i32(rec, qsl::uid);
    r.gid = be_i32(rec, qsl::gid);
    r.user = or_default(text_of(rec, qsl::user), true, "UNKNOWN");
    r.group = format_clean_text(format_group_name(names, r.gid));
    // A "?" is kept as text here and for the terminal, unlike the user's.
    r.database = or_default(text_of(rec, qsl::database), false, "DEFAULT");
    r.terminal = or_default(text_of(rec, qsl::terminal), false, "BACKGROUND");
    r.application = be_i32(rec, qsl::application);
    r.project = format_clean_text(text_of(rec, qsl::project));
    r.has_counters = kind >= 58 && kind <= 61;
    if (r.has_counters) {
        r.counters[0] = be_i32(rec, qsl::counter1);
        r.counters[1] = be_i32(rec, qsl::counter2);
        r.counters[2] = seconds_of(be_u32(rec, qsl::counter3_sec), be_u32(rec, qsl::counter3_usec));
        r.counters[3] = seconds_of(be_u32(rec, qsl::counter4_sec), be_u32(rec, qsl::counter4_usec));
        // Slots 4 to 11 come from offsets 448 to 476, slots 12 to 23 from 488 to 532.
        for (int i = 0; i < 8; ++i) r.counters[4 + i] = be_i32(rec, qsl::counters5_12 + 4 * i);
        for (int i = 0; i < 12; ++i) r.counters[12 + i] = be_i32(rec, qsl::counters13_24 + 4 * i);
    }
    return format_check_write(velor_write_qsl_record(out, stamp_of(rec), r), DBACCT_OUTPUT_NAME);
}

status_code convert_oracle(const unsigned char* rec, bool version1, FILE* out, const format_name_lookups& names)
{
    const oracle_layout& lay = version1 ? oracle_v1 : oracle_v2;
    accrec_oracle r;
    r.version1 = version1;
    // In version 1 byte 12 is already the first of the user name, so the kind is fixed.
    std::int8_t kind = version1 ? 40 : static_cast<std::int8_t>(rec[oracle::kind]);
    r.letter = letter_of(kind);
    r.uid = be_i32(rec, lay.uid);
    r.gid = be_i32(rec, lay.gid);
    r.user = or_default(text_of(rec, lay.user), true, "UNKNOWN");
    r.group = format_clean_text(format_group_name(names, r.gid));
    r.db_user = or_default(text_of(rec, lay.db_user), true, "DEFAULT");
    r.database = or_default(text_of(rec, lay.database), false, "DEFAULT");
    r.terminal = or_default(text_of(rec, lay.terminal), true, "BACKGROUND");
    if (!version1) {
        r.session = be_i32(rec, oracle::session);
        r.project = format_clean_text(text_of(rec, oracle::project));
    }
    // Version 1's fixed kind 40 lies outside 42 to 45, hence the separate test.
    r.has_counters = version1 || (kind >= 42 && kind <= 45);
    if (r.has_counters) {
        for (int i = 0; i < 13; ++i) {
            std::int32_t v = be_i32(rec, lay.counters + 4 * i);
            // The second and sixth counters are in hundredths: 1234 becomes 12.34.
            r.counters[i] = (i == 1 || i == 5) ? hundredths(v) : v;
        }
    }
    return format_check_write(velor_write_oracle_record(out, stamp_of(rec), r), DBACCT_OUTPUT_NAME);
}

// The loop every converter shares: read, check the type, convert.
template <std::size_t N, typename Convert>
status_code convert_file(int fd, const char* name, bool qsl, bool version1, Convert convert)
{
    for (;;) {
        // Needs no clearing, as only a full read gets past the two status checks below.
        unsigned char rec[N];
        status_code st = read_record(fd, name, rec, N);
        if (st == VELOR_ER_EOF) return FRMT_ER_NORMAL;
        if (st != VELOR_ER_NORMAL) return st;
        status_code stop = FRMT_ER_NORMAL;
        switch (check_type(be_i32(rec, head_type), qsl, version1, &stop)) {
        // Goes on to the next record without a message; the break further down leaves just the
        // switch.
        case verdict::skip: continue;
        case verdict::stop: return stop;
        case verdict::convert: break;
        }
        st = convert(rec);
        if (st != VELOR_ER_NORMAL) return st;
    }
}

}  // namespace

// The array reference fixes the size at compile time: a buffer of another record length is
// refused, and sizeof gives the full 536 bytes.
status_code velor_read_n_qslacct(int fd, const char* name, unsigned char (&buffer)[DBACCT_QSL_LEN])
{
    return read_record(fd, name, buffer, sizeof buffer);
}

status_code velor_read_n_dbacct(int fd, const char* name, unsigned char (&buffer)[DBACCT_ORACLE_LEN])
{
    return read_record(fd, name, buffer, sizeof buffer);
}

status_code velor_read_n_dbacct_v1(int fd, const char* name, unsigned char (&buffer)[DBACCT_ORACLE_V1_LEN])
{
    return read_record(fd, name, buffer, sizeof buffer);
}

status_code format_proc_qslacct_with(int fd, const char* name, FILE* out, const format_name_lookups& names)
{
    return convert_file<DBACCT_QSL_LEN>(fd, name, true, false,
                                        [&](const unsigned char* rec) { return convert_qsl(rec, out, names); });
}

status_code format_proc_dboacct_with(int fd, const char* name, FILE* out, const format_name_lookups& names)
{
    return convert_file<DBACCT_ORACLE_LEN>(
        fd, name, false, false, [&](const unsigned char* rec) { return convert_oracle(rec, false, out, names); });
}

// The true given to convert_file selects the type rules, the one in the lambda the layout; both
// have to agree with the record length.
status_code format_proc_dboacct_v1_with(int fd, const char* name, FILE* out, const format_name_lookups& names)
{
    return convert_file<DBACCT_ORACLE_V1_LEN>(
        fd, name, false, true, [&](const unsigned char* rec) { return convert_oracle(rec, true, out, names); });
}

status_code format_proc_qslacct(int fd, const char* name, FILE* out)
{
    return format_proc_qslacct_with(fd, name, out, format_host_lookups());
}

status_code format_proc_dboacct(int fd, const char* name, FILE* out)
{
    return format_proc_dboacct_with(fd, name, out, format_host_lookups());
}

status_code format_proc_dboacct_v1(int fd, const char* name, FILE* out)
{
    return format_proc_dboacct_v1_with(fd, name, out, format_host_lookups());
}
