/*
 * Carries the steps the rate table verbs have in common, from reading a command's names to moving
 * about in the rate file. rates_open fills rates_fildes, and the seek and append functions then
 * work on that one descriptor, so the opening comes first. Names taken from the command go through
 * the map look-ups, which end in to_row, and the rows found are gathered in a rates_rows. From
 * there rates_set_keys writes a record's keys, and the two comparing functions test records
 * against the same rows.
 */
#include "rates_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "maintenance.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/map_lookup.h"
#include "velor/maps.h"
#include "velor/vocabulary.h"

int rates_fildes = -1;

namespace {

constexpr const char* TARIFF = "A_tariff.sys";

// Offset of a found map record to its row; the failure is printed with the
// map file's name.
status_code to_row(off_t offset, int row_type, const char* file, std::int32_t* row)
{
    const status_code st = velor_offset_to_row(offset, row, row_type, 0);
    // The message is printed here and the status still returned, so a look-up can end with
    // to_row's result and must not report it a second time.
    if (st != VELOR_ER_NORMAL) velor_type_syserr_message(st, file);
    return st;
}

}  // namespace

status_code rates_open()
{
    // The outcome is dropped on return: a caller learns only the status.
    velor_offer_outcome refused;
    return velor_open_offering(&rates_fildes, VELOR_FID_TARIFF, velor_create_rates, &refused);
}

bool rates_given(const char* name) { return velor_present(name) == VELOR_ER_PRESENT; }

status_code rates_take_value(const char* qualifier, std::string* value)
{
    char* v = nullptr;
    std::int32_t n = 0;
    const status_code st = velor_get_value(qualifier, &v, &n);
    // Success is VELOR_ER_PRESENT, not VELOR_ER_NORMAL; on other statuses the caller's string
    // keeps its old content. The length comes from n, not from a terminator.
    if (st == VELOR_ER_PRESENT) value->assign(v, static_cast<std::size_t>(n));
    return st;
}

// Turns the command layer's VELOR_ER_PRESENT into VELOR_ER_NORMAL, so callers test for a different
// code than with rates_take_value. The name is stored before it is checked: after a length or
// character error it holds the refused text.
status_code rates_take_table(const char* parameter, bool creating, std::string* name)
{
    const status_code st = rates_take_value(parameter, name);
    if (st != VELOR_ER_PRESENT) {
        return velor_report(st);
    }
    if (name->size() > VELOR_RATE_NAME_LEN)
        return velor_report(RATES_ER_RATNAMELEN, "RateTable Name", VELOR_RATE_NAME_LEN);
    // The reader cuts a stored name at its first blank, and "*" and "%" are
    // the wildcards of every verb: a table must never be named with them.
    if (name->find_first_of(" \t") != std::string::npos ||
        (creating && name->find_first_of("*%") != std::string::npos)) {
        // "RATE*" passes when creating is false, so it can serve as a pattern, and is refused when
        // it is true; "RATE A" is refused either way.
        return velor_report(VELOR_ER_STRINGERR);
    }
    return VELOR_ER_NORMAL;
}

status_code rates_read_setup(setup_node_record* node)
{
    *node = setup_node_record{};
    velor_copy_text(node->node, "DEFAULT");
    // The record is both key and result: the node name goes in, and the caller reads the answer
    // from the same structure.
    if (velor_get_setup(node, SETUP_MATCH_NODE) != VELOR_ER_NORMAL) {
        return velor_report(RATES_ER_NOSTPREC);
    }
    return VELOR_ER_NORMAL;
}

status_code rates_queue_row(const std::string& name, bool batch, const char* word, std::int32_t* row)
{
    if (name.size() > VELOR_QUEUE_NAME_LEN) return velor_report(RATES_ER_QNAMELEN, "Queue Name", VELOR_QUEUE_NAME_LEN);
    queue_map_record rec{};
    velor_copy_text(rec.queue_name, name);
    off_t offset = 0;
    // The batch flag picks the kind of queue searched for, while word only goes into the message.
    if (velor_get_queue_map(&rec, batch ? VELOR_QUEUE_BATCH : VELOR_QUEUE_PRINT, &offset) != VELOR_ER_NORMAL) {
        return velor_report(RATES_ER_NOMATQUEUE, word, name);
    }
    // The row type and the file name must belong to the map the offset came from; a new look-up
    // has to change all of them together.
    return to_row(offset, VELOR_ROW_QUEUE_MAP, "A_queuemap.sys", row);
}

status_code rates_shift_row(const std::string& name, std::int32_t* row)
{
    if (name.size() > VELOR_SHIFT_NAME_LEN) return velor_report(RATES_ER_SHIFTLEN, "Shift Name", VELOR_SHIFT_NAME_LEN);
    shift_record rec{};
    velor_copy_text(rec.shift_name, name);
    off_t offset = 0;
    if (velor_get_shift(&rec, VELOR_MATCH_NAME, &offset) != VELOR_ER_NORMAL) {
        return velor_report(RATES_ER_NOMATSHIFT, "SHIFT", name);
    }
    return to_row(offset, VELOR_ROW_SHIFT, "A_shift.sys", row);
}

status_code rates_terminal_row(const std::string& name, std::int32_t* row)
{
    if (name.size() > VELOR_TERMINAL_NAME_LEN)
        return velor_report(RATES_ER_TNAMELEN, "Terminal Name", VELOR_TERMINAL_NAME_LEN);
    term_param_record rec{};
    velor_copy_text(rec.terminal_name, name);
    off_t offset = 0;
    if (velor_get_term_param(&rec, VELOR_MATCH_NAME, &offset) != VELOR_ER_NORMAL) {
        return velor_report(RATES_ER_NOMATTERM, "TERMINAL", name);
    }
    return to_row(offset, VELOR_ROW_TERM_PARAM, "A_term_par.sys", row);
}

status_code rates_package_row(const std::string& name, std::int32_t* row)
{
    if (name.size() > VELOR_PACKAGE_NAME_LEN)
        return velor_report(RATES_ER_PKNAMELEN, "Package Name", VELOR_PACKAGE_NAME_LEN);
    image_map_record rec{};
    velor_copy_text(rec.package_name, name);
    off_t offset = 0;
    // The search is by package name but in the image map, so key 2 of a rate record holds an image
    // map row.
    if (velor_get_image_map(&rec, VELOR_IMAGE_BY_PACKAGE, &offset) != VELOR_ER_NORMAL) {
        return velor_report(RATES_ER_NOMATPACK, "PACKAGE", name);
    }
    return to_row(offset, VELOR_ROW_IMAGE_MAP, "A_imgmap.sys", row);
}

status_code rates_base_row(const std::string& name, const char* word, std::int32_t* row)
{
    if (name.size() > RATES_BASE_NAME_LEN) return velor_report(RATES_ER_BASELEN, "Database Name", RATES_BASE_NAME_LEN);
    odb_base_record rec{};
    velor_copy_text(rec.base_name, name);
    off_t offset = 0;
    if (velor_get_odb_base(&rec, VELOR_MATCH_NAME, &offset) != VELOR_ER_NORMAL) {
        return velor_report(RATES_ER_NOMATBASE, word, name);
    }
    return to_row(offset, VELOR_ROW_ODB_BASE, "A_odb_base.sys", row);
}

void rates_set_keys(const velor_job_type& jt, const rates_rows& rows, rate_record* rec)
{
    const auto by = [&jt](unsigned key, std::int32_t row) { return (jt.flags & key) != 0 ? row : 0; };
    // Queue and base share key 1, and the queue wins if a type has both flags. For a type rated by
    // queue and shift, rows of queue 4, base 2, shift 3 and terminal 7 give the keys 4, 0, 3, 0.
    rec->key1 = (jt.flags & VELOR_JT_BY_QUEUE) != 0 ? rows.queue : by(VELOR_JT_BY_BASE, rows.base);
    rec->key2 = by(VELOR_JT_BY_PACKAGE, rows.package);
    rec->key3 = by(VELOR_JT_BY_SHIFT, rows.shift);
    rec->key4 = by(VELOR_JT_BY_TERMINAL, rows.terminal);
}

bool rates_keys_are(const velor_job_type& jt, const rates_rows& rows, const rate_record& rec)
{
    rate_record keyed{};
    rates_set_keys(jt, rows, &keyed);
    // Keys the type is not rated by count too: they must be 0 in rec.
    return rec.key1 == keyed.key1 && rec.key2 == keyed.key2 && rec.key3 == keyed.key3 && rec.key4 == keyed.key4;
}

bool rates_keys_match(const velor_job_type& jt, const rates_rows& rows, const rate_record& rec, unsigned keys)
{
    const auto differs = [&](unsigned key, std::int32_t have, std::int32_t want) {
        // A key is compared only if the type is rated by it and the caller asked for it. With keys
        // 4, 0, 3, 0 and only VELOR_JT_BY_QUEUE asked for, queue row 4 matches whatever the shift
        // row; with no key in common, any record matches.
        return (jt.flags & keys & key) != 0 && have != want;
    };
    return !differs(VELOR_JT_BY_QUEUE, rec.key1, rows.queue) && !differs(VELOR_JT_BY_BASE, rec.key1, rows.base) &&
           !differs(VELOR_JT_BY_PACKAGE, rec.key2, rows.package) && !differs(VELOR_JT_BY_SHIFT, rec.key3, rows.shift) &&
           !differs(VELOR_JT_BY_TERMINAL, rec.key4, rows.terminal);
}

status_code rates_rewind() { return velor_lseek(rates_fildes, 0, SEEK_SET, nullptr, VELOR_FID_TARIFF); }

// Seeking by 0 from the current place moves nothing and just yields the offset, which rates_seek
// can later return to.
status_code rates_position(off_t* at) { return velor_lseek(rates_fildes, 0, SEEK_CUR, at, VELOR_FID_TARIFF); }

status_code rates_seek(off_t at) { return velor_lseek(rates_fildes, at, SEEK_SET, nullptr, VELOR_FID_TARIFF); }

status_code rates_append_all(const std::vector<rate_record>& recs)
{
    // A command that made no records succeeds without touching the file.
    if (recs.empty()) return VELOR_ER_NORMAL;
    const status_code st = velor_append_rates(rates_fildes, recs.data(), recs.size());
    if (st != VELOR_ER_NORMAL) velor_type_syserr_message(st, TARIFF);
    return st;
}
