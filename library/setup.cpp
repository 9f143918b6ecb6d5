// Readers of the setup file's node records, the shift file and the holiday
// file, and the column tables they share with the writers.
#include "velor/setup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unistd.h>

#include <openssl/crypto.h>

#include "velor/record_lines.h"
#include "setup_layout.h"
#include "velor/datafile.h"
#include "velor/sixbit.h"

namespace {

using velor_columns::column;
using velor_columns::kind;
using velor_columns::layout;
using R = setup_node_record;

// Column of element i of an array member.
constexpr column element(kind k, std::uint16_t offset, std::uint16_t width, std::uint8_t precision, bool zero_pad,
                         std::size_t member, std::size_t element_size, std::size_t i)
{
    // The two offsets are independent: offset is the position in the text line, while the sum is
    // the byte position inside the record struct. Element 3 of a float array whose elements take 4
    // bytes lies 12 bytes past the start of the member.
    return column{offset,
                  width,
                  k,
                  precision,
                  zero_pad,
                  static_cast<std::uint16_t>(member + i * element_size),
                  static_cast<std::uint16_t>(element_size),
                  nullptr};
}
// Ten of these fill text columns 6 to 205: element 0 starts at 6, element 9 at 6 + 180 = 186, and
// the header column follows at 206.
constexpr column reserved_number(std::size_t i)
{
    return element(kind::expo, static_cast<std::uint16_t>(6 + 20 * i), 20, 6, false, offsetof(R, reserved_numbers),
                   sizeof(float), i);
}
// The base 267 is where Xsession_location ends (11 + 256). Three counts of 12 characters run up to
// 303, where the reserved rates begin.
constexpr column reserved_count(std::size_t i)
{
    return element(kind::sint, static_cast<std::uint16_t>(267 + 12 * i), 12, 0, false, offsetof(R, reserved_counts),
                   sizeof(std::int32_t), i);
}
// Four rates of 20 characters run from 303 to 383, the start of reserved_byte_4. Changing the
// width or number of elements means moving every column behind them.
constexpr column reserved_rate(std::size_t i)
{
    return element(kind::expo, static_cast<std::uint16_t>(303 + 20 * i), 20, 6, false, offsetof(R, reserved_rates),
                   sizeof(float), i);
}

// The password column holds the encoded text and the affix columns the
// values with their blanks as TABs: the writer puts those forms into a
// copy of the record before formatting, the reader turns them back.
constexpr column node_line1_columns[] = {
    VCOL_ZINT(R, version, 0, 2),       VCOL_ZINT(R, deleted, 2, 2),
    VCOL_ZINT(R, release_major, 4, 2), VCOL_ZINT(R, release_minor, 6, 2),
    VCOL_WORD(R, node, 8, 64),         VCOL_INT(R, oracle_frequency, 72, 5),
    VCOL_WORD(R, oracle_user, 77, 30), VCOL_TRIM(R, oracle_password, 107, velor_setup_layout::PASSWORD_COLUMN_WIDTH),
};

// The last two macro arguments are text offset and width, and the columns leave no gaps: each
// offset is the previous offset plus its width, ending at 420 + 3 = 423.
constexpr column node_line2_columns[] = {
    VCOL_ZINT(R, reserved_byte_1, 0, 2),
    VCOL_ZINT(R, reserved_byte_2, 2, 2),
    VCOL_ZINT(R, cxbatch_proj_method, 4, 2),
    reserved_number(0),
    reserved_number(1),
    reserved_number(2),
    reserved_number(3),
    reserved_number(4),
    reserved_number(5),
    reserved_number(6),
    reserved_number(7),
    reserved_number(8),
    reserved_number(9),
    VCOL_TRIM(R, header, 206, 64),
    VCOL_ZINT(R, capacity_interval, 270, 3),
    VCOL_ZINT(R, reserved_byte_3, 273, 2),
    VCOL_INT(R, reserved_count_1, 275, 12),
    VCOL_WORD(R, validation_routine, 287, 96),
    VCOL_WORD(R, reserved_name, 383, 32),
    VCOL_ZINT(R, memory_demand_algorithm, 415, 2),
    VCOL_WORD(R, monprefix, 417, 3),
    VCOL_WORD(R, monsuffix, 420, 3),
};

// From 385 to 403 each flag takes a single character, so those columns cannot hold a value above
// 9.
constexpr column node_line3_columns[] = {
    VCOL_ZINT(R, gid_method, 0, 2),
    VCOL_ZINT(R, proration_method, 2, 2),
    VCOL_CHAR(R, digit_separator, 4),
    VCOL_CHAR(R, radix_point, 5),
    VCOL_ZINT(R, retry_count, 6, 5),
    VCOL_WORD(R, Xsession_location, 11, 256),
    reserved_count(0),
    reserved_count(1),
    reserved_count(2),
    reserved_rate(0),
    reserved_rate(1),
    reserved_rate(2),
    reserved_rate(3),
    VCOL_ZINT(R, reserved_byte_4, 383, 2),
    VCOL_ZINT(R, db_absolute_daily, 385, 1),
    VCOL_ZINT(R, db_absolute_shift, 386, 1),
    VCOL_ZINT(R, db_user_grouping, 387, 1),
    VCOL_ZINT(R, option_reserved_4, 388, 1),
    VCOL_ZINT(R, CXbatch_accounting, 389, 1),
    VCOL_ZINT(R, option_reserved_6, 390, 1),
    VCOL_ZINT(R, option_reserved_7, 391, 1),
    VCOL_ZINT(R, option_reserved_8, 392, 1),
    VCOL_ZINT(R, proprietary_software, 393, 1),
    VCOL_ZINT(R, option_reserved_10, 394, 1),
    VCOL_ZINT(R, project_accounting, 395, 1),
    VCOL_ZINT(R, option_reserved_12, 396, 1),
    VCOL_ZINT(R, option_reserved_13, 397, 1),
    VCOL_ZINT(R, clump_support, 398, 1),
    VCOL_ZINT(R, option_reserved_15, 399, 1),
    VCOL_ZINT(R, terminal_by_user, 400, 1),
    VCOL_ZINT(R, user_accounting, 401, 1),
    VCOL_ZINT(R, option_reserved_18, 402, 1),
    VCOL_ZINT(R, option_reserved_19, 403, 1),
};

constexpr column node_line4_columns[] = {
    VCOL_TRIM(R, reserved_line, 0, 400),
};

constexpr column shift_columns[] = {
    VCOL_ZINT(shift_record, version, 0, 2),       VCOL_ZINT(shift_record, day, 2, 2),
    VCOL_INT(shift_record, start, 4, 14),         VCOL_WORD(shift_record, shift_name, 18, 32),
    VCOL_TRIM(shift_record, description, 50, 32), VCOL_WORD(shift_record, node, 82, 32),
};

constexpr column holiday_columns[] = {
    VCOL_ZINT(holiday_record, version, 0, 2),
    VCOL_ZINT(holiday_record, deleted, 2, 2),
    VCOL_TRIM(holiday_record, date, 4, 8),
    VCOL_TRIM(holiday_record, description, 12, 32),
};

// read_node_lines consumes a record as four separate lines, while read_node reports failures by
// SETUP_RECORD_LENGTH. The sum has to match, or the two would disagree about where records begin.
static_assert(velor_setup_layout::LINE1 + velor_setup_layout::LINE2 + velor_setup_layout::LINE3 +
                  velor_setup_layout::LINE4 ==
              SETUP_RECORD_LENGTH);

// Codec failures of a node record line: an unreadable float is the
// conversion failure of its own, anything else a record that cannot be read.
status_code node_status(status_code parsed)
{
    if (parsed == VELOR_ER_NORMAL) return VELOR_ER_NORMAL;
    return parsed == VELOR_ER_FLOATERR ? VELOR_ER_SCANFERR : VELOR_ER_READERR;
}

// A node line that does not read: no call failed.
status_code damaged(status_code st)
{
    velor_io::damaged_record();
    return st;
}

// The stored affix ends at its first blank; a TAB stands for a blank.
void untab(char* text)
{
    // The loop stops only at the NUL, so the field must be terminated. It has to run after the
    // parse, when a blank can no longer cut the affix short.
    for (; *text; ++text)
        if (*text == '\t') *text = ' ';
}

// Turns the encoded password text held in rec->oracle_password into its
// clear value. An encoding whose last group ended in blanks lost them to
// the trailing-blank rule: it is padded back to a multiple of four first.
void decode_password(setup_node_record* rec)
{
    // The encoded text moves to its own zeroed buffer because the clear value is written back into
    // the same field. The extra byte keeps it terminated at full width.
    std::array<char, velor_setup_layout::PASSWORD_COLUMN_WIDTH + 1> encoded{};
    const std::size_t n = velor_field_view(rec->oracle_password, VELOR_DB_PASSWORD_LEN).size();
    velor_copy_text(encoded.data(), encoded.size(), std::string_view(rec->oracle_password, n));
    // Clearing the field before decoding means an empty column or a failed decode leaves an empty
    // password, not the encoded text.
    OPENSSL_cleanse(rec->oracle_password, sizeof rec->oracle_password);
    if (n == 0) return;
    // Rounds up to whole groups of four: 10 characters become 13 / 4 * 4 = 12, so two blanks are
    // added, while 8 stay 8 and none are added.
    const std::size_t padded = (n + 3) / 4 * 4;
    std::fill(encoded.begin() + static_cast<std::ptrdiff_t>(n), encoded.begin() + static_cast<std::ptrdiff_t>(padded),
              ' ');
    unsigned char clear[sizeof rec->oracle_password] = {};
    if (morvg_decode_string(encoded.data(), static_cast<int>(padded), clear) == 0) {
        // The view stops one byte short of the buffer, leaving room for the terminator in a field
        // of the same size.
        velor_copy_text(rec->oracle_password, velor_field_view(clear, sizeof clear - 1));
    }
    // Both copies are wiped with OPENSSL_cleanse because a plain memset on buffers about to go out
    // of scope may be optimised away.
    OPENSSL_cleanse(clear, sizeof clear);
    OPENSSL_cleanse(encoded.data(), encoded.size());
}

// Fills a local record line by line and copies it to out only when all four lines have been read
// and parsed, so out is unchanged on any failure.
status_code read_node_lines(int fd, setup_node_record* out)
{
    using namespace velor_setup_layout;
    std::string text;
    setup_node_record rec{};
    // Only this line is read as a record start. Running out of file here is the normal end; in the
    // later lines it means a truncated record.
    status_code st = velor_records::read_line(fd, text, LINE1, true);
    if (st != VELOR_ER_NORMAL) return st;
    if ((st = node_status(velor_records::parse(&rec, line1, text))) != VELOR_ER_NORMAL) return damaged(st);
    decode_password(&rec);

    if ((st = velor_records::read_line(fd, text, LINE2, false)) != VELOR_ER_NORMAL) return st;
    if ((st = node_status(velor_records::parse(&rec, line2, text))) != VELOR_ER_NORMAL) return damaged(st);
    untab(rec.monprefix);
    untab(rec.monsuffix);

    if ((st = velor_records::read_line(fd, text, LINE3, false)) != VELOR_ER_NORMAL) return st;
    if ((st = node_status(velor_records::parse(&rec, line3, text))) != VELOR_ER_NORMAL) return damaged(st);

    if ((st = velor_records::read_line(fd, text, LINE4, false)) != VELOR_ER_NORMAL) return st;
    if ((st = node_status(velor_records::parse(&rec, line4, text))) != VELOR_ER_NORMAL) return damaged(st);
    *out = rec;
    // The local copy holds the clear password. The copy in out remains, and wiping it is up to the
    // caller.
    OPENSSL_cleanse(&rec, sizeof rec);
    return VELOR_ER_NORMAL;
}

// Damage is named here, so that no caller fails without a word.
status_code read_node(int fd, setup_node_record* out)
{
    const status_code st = read_node_lines(fd, out);
    return velor_records::name_failed_read(fd, "A_config.sys", SETUP_RECORD_LENGTH, st);
}

// Damage is named here, so that no caller fails without a word.
template <typename Rec>
status_code read_row(int fd, Rec* rec, const layout& lay, const char* name)
{
    // Parses into a local row, so rec keeps its old contents when the read or the parse fails.
    // Unlike node_status, every parse failure becomes VELOR_ER_READERR here, including a bad
    // float.
    std::string line;
    status_code st = velor_records::read_line(fd, line, lay.length, true);
    if (st != VELOR_ER_NORMAL) return velor_records::name_failed_read(fd, name, lay.length, st);
    Rec row{};
    if (velor_records::parse(&row, lay, line) != VELOR_ER_NORMAL)
        return velor_records::name_failed_read(fd, name, lay.length, VELOR_ER_READERR, true);
    *rec = row;
    return VELOR_ER_NORMAL;
}

}  // namespace

namespace velor_setup_layout {
const layout line1{node_line1_columns, LINE1};
const layout line2{node_line2_columns, LINE2};
const layout line3{node_line3_columns, LINE3};
const layout line4{node_line4_columns, LINE4};
}  // namespace velor_setup_layout

const velor_columns::layout shift_layout{shift_columns, SHIFT_RECORD_LENGTH};
const velor_columns::layout holiday_layout{holiday_columns, HOLIDAY_RECORD_LENGTH};

// Returns the next record that is not marked deleted, starting at the descriptor's current
// position, so repeated calls walk the file. With deleted values 1, 1, 0 the first call returns
// the third record. On end of file or error rec is left alone.
status_code velor_read_setup(int fd, setup_node_record* rec)
{
    setup_node_record next{};
    status_code st;
    while ((st = read_node(fd, &next)) == VELOR_ER_NORMAL && next.deleted != 0) {}
    if (st == VELOR_ER_NORMAL) *rec = next;
    OPENSSL_cleanse(&next, sizeof next);
    return st;
}

// rec is both key and result: its node is compared with each live record, and the whole struct is
// replaced on a match. The search always starts at the beginning of the file and leaves the
// descriptor just behind the match.
status_code velor_read_eq_setup(int fd, setup_node_record* rec, int mode)
{
    if (velor_lseek(fd, 0, SEEK_SET, nullptr, VELOR_FID_CONFIG) != VELOR_ER_NORMAL) return VELOR_ER_POSERR;
    setup_node_record next{};
    status_code st;
    while ((st = velor_read_setup(fd, &next)) == VELOR_ER_NORMAL) {
        // The key is still intact on every pass because candidates are read into next, not into
        // rec.
        if (mode == SETUP_MATCH_NODE && std::strncmp(next.node, rec->node, sizeof next.node) == 0) {
            *rec = next;
            OPENSSL_cleanse(&next, sizeof next);
            return VELOR_ER_NORMAL;
        }
    }
    OPENSSL_cleanse(&next, sizeof next);
    // Reaching the end means no record matched, reported as VELOR_ER_RNF; other read failures pass
    // through unchanged.
    return st == VELOR_ER_EOF ? VELOR_ER_RNF : st;
}

status_code velor_read_shift(int fd, shift_record* rec) { return read_row(fd, rec, shift_layout, "A_shift.sys"); }

// Reads one row at the current position. Rows marked deleted are returned too, unlike in
// velor_read_setup, so callers must check the deleted field themselves.
status_code velor_read_holiday(int fd, holiday_record* rec)
{
    return read_row(fd, rec, holiday_layout, "A_holiday.sys");
}
