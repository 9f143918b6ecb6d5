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

int rates_fildes = -1;

namespace {

constexpr const char* TARIFF = "A_tariff.sys";

template <std::size_t N>
void set_text(char (&field)[N], const std::string& value)
{
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), std::min(value.size(), N - 1));
}

// Offset of a found map record to its row; the failure is printed with the
// map file's name.
status_code to_row(off_t offset, int row_type, const char* file, std::int32_t* row)
{
    const status_code st = velor_offset_to_row(offset, row, row_type, 0);
    if (st != VELOR_ER_NORMAL) velor_type_syserr_message(st, file);
    return st;
}

status_code too_long(status_code code, const char* label, int limit)
{
    velor_type_error_message(code, label, limit);
    return code;
}

}  // namespace

status_code rates_open()
{
    status_code st = velor_open_fd(&rates_fildes, O_RDWR, 0, nullptr, VELOR_FID_TARIFF);
    if (st == VELOR_ER_OPENERR && errno == ENOENT) {
        const status_code open_status = st;
        if (velor_confirm(VELOR_LABEL_CREATE, "Do you want to create a new file", 0, 1) != VELOR_ER_SAIDYES)
            return open_status;
        st = velor_create_rates();
        if (st == VELOR_ER_NORMAL) st = velor_open_fd(&rates_fildes, O_RDWR, 0, nullptr, VELOR_FID_TARIFF);
    }
    return st;
}

bool rates_given(const char* name) { return velor_present(name) == VELOR_ER_PRESENT; }

status_code rates_take_value(const char* qualifier, std::string* value)
{
    char* v = nullptr;
    std::int32_t n = 0;
    const status_code st = velor_get_value(qualifier, &v, &n);
    if (st == VELOR_ER_PRESENT) value->assign(v, static_cast<std::size_t>(n));
    return st;
}

status_code rates_take_table(const char* parameter, bool creating, std::string* name)
{
    const status_code st = rates_take_value(parameter, name);
    if (st != VELOR_ER_PRESENT) {
        velor_type_error_message(st);
        return st;
    }
    if (name->size() > static_cast<std::size_t>(RATE_NAME_MAX))
        return too_long(RATES_ER_RATNAMELEN, "RateTable Name", RATE_NAME_MAX);
    // The reader cuts a stored name at its first blank, and "*" and "%" are
    // the wildcards of every verb: a table must never be named with them.
    if (name->find_first_of(" \t") != std::string::npos ||
        (creating && name->find_first_of("*%") != std::string::npos)) {
        velor_type_error_message(VELOR_ER_STRINGERR);
        return VELOR_ER_STRINGERR;
    }
    return VELOR_ER_NORMAL;
}

status_code rates_read_setup(setup_node_record* node)
{
    *node = setup_node_record{};
    set_text(node->node, "DEFAULT");
    if (velor_get_setup(node, SETUP_MATCH_NODE) != VELOR_ER_NORMAL) {
        velor_type_error_message(RATES_ER_NOSTPREC);
        return RATES_ER_NOSTPREC;
    }
    return VELOR_ER_NORMAL;
}

status_code rates_queue_row(const std::string& name, bool batch, const char* word, std::int32_t* row)
{
    if (name.size() > 32) return too_long(RATES_ER_QNAMELEN, "Queue Name", 32);
    queue_map_record rec{};
    set_text(rec.queue_name, name);
    off_t offset = 0;
    if (velor_get_queue_map(&rec, batch ? VELOR_QUEUE_BATCH : VELOR_QUEUE_PRINT, &offset) != VELOR_ER_NORMAL) {
        velor_type_error_message(RATES_ER_NOMATQUEUE, word, name);
        return RATES_ER_NOMATQUEUE;
    }
    return to_row(offset, VELOR_ROW_QUEUE_MAP, "A_queuemap.sys", row);
}

status_code rates_shift_row(const std::string& name, std::int32_t* row)
{
    if (name.size() > 32) return too_long(RATES_ER_SHIFTLEN, "Shift Name", 32);
    shift_record rec{};
    set_text(rec.shift_name, name);
    off_t offset = 0;
    if (velor_get_shift(&rec, VELOR_MATCH_NAME, &offset) != VELOR_ER_NORMAL) {
        velor_type_error_message(RATES_ER_NOMATSHIFT, "SHIFT", name);
        return RATES_ER_NOMATSHIFT;
    }
    return to_row(offset, VELOR_ROW_SHIFT, "A_shift.sys", row);
}

status_code rates_terminal_row(const std::string& name, std::int32_t* row)
{
    if (name.size() > 64) return too_long(RATES_ER_TNAMELEN, "Terminal Name", 64);
    term_param_record rec{};
    set_text(rec.terminal_name, name);
    off_t offset = 0;
    if (velor_get_term_param(&rec, VELOR_MATCH_NAME, &offset) != VELOR_ER_NORMAL) {
        velor_type_error_message(RATES_ER_NOMATTERM, "TERMINAL", name);
        return RATES_ER_NOMATTERM;
    }
    return to_row(offset, VELOR_ROW_TERM_PARAM, "A_term_par.sys", row);
}

status_code rates_package_row(const std::string& name, std::int32_t* row)
{
    if (name.size() > 32) return too_long(RATES_ER_PKNAMELEN, "Package Name", 32);
    image_map_record rec{};
    set_text(rec.package_name, name);
    off_t offset = 0;
    if (velor_get_image_map(&rec, VELOR_IMAGE_BY_PACKAGE, &offset) != VELOR_ER_NORMAL) {
        velor_type_error_message(RATES_ER_NOMATPACK, "PACKAGE", name);
        return RATES_ER_NOMATPACK;
    }
    return to_row(offset, VELOR_ROW_IMAGE_MAP, "A_imgmap.sys", row);
}

status_code rates_base_row(const std::string& name, const char* word, std::int32_t* row)
{
    if (name.size() > 9) return too_long(RATES_ER_BASELEN, "Database Name", 9);
    odb_base_record rec{};
    set_text(rec.base_name, name);
    off_t offset = 0;
    if (velor_get_odb_base(&rec, VELOR_MATCH_NAME, &offset) != VELOR_ER_NORMAL) {
        velor_type_error_message(RATES_ER_NOMATBASE, word, name);
        return RATES_ER_NOMATBASE;
    }
    return to_row(offset, VELOR_ROW_ODB_BASE, "A_odb_base.sys", row);
}

status_code rates_rewind() { return velor_lseek(rates_fildes, 0, SEEK_SET, nullptr, VELOR_FID_TARIFF); }

status_code rates_position(off_t* at) { return velor_lseek(rates_fildes, 0, SEEK_CUR, at, VELOR_FID_TARIFF); }

status_code rates_seek(off_t at) { return velor_lseek(rates_fildes, at, SEEK_SET, nullptr, VELOR_FID_TARIFF); }

status_code rates_append(const rate_record& rec, off_t at)
{
    const status_code st = velor_write_rates(rates_fildes, &rec, VELOR_MODE_APPEND);
    if (st != VELOR_ER_NORMAL) {
        velor_type_syserr_message(st, TARIFF);
        return st;
    }
    return rates_seek(at);
}
