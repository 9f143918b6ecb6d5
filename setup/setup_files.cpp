// The setup program's file set, the writers and creators of the shift and
// holiday files, the in-place rewrites of its map rows, and the whole-file
// replacement the shift verbs and the holiday compress go through.
#include "setup_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "maintenance.h"
#include "setup_dbinst.h"
#include "setup_layers.h"
#include "setup_messages.h"
#include "velor/columns.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/io.h"
#include "velor/record_lines.h"
#include "velor/vocabulary.h"

int setup_fildes = -1;
int hol_fildes = -1;
int im_fildes = -1;
int qm_fildes = -1;
int sh_fildes = -1;
int term_param_fildes = -1;

status_code setup_create_file(data_file_id id, const char* name, const std::function<status_code(int fd)>& write_rows)
{
    // Written whole under a temporary name and linked into place, so no
    // file without its first rows ever stands under the live name.
    return velor_create_record_file(id, name, false, write_rows);
}

namespace {

// A new file holding one row already formatted.
status_code create_with_row(data_file_id id, const char* name, const std::string& row)
{
    return setup_create_file(id, name,
                             [&](int fd) { return velor_write_locked(fd, row, VELOR_MODE_IN_PLACE, name, true); });
}

// Moves back over the row just read, before it is written again in place.
status_code step_back(int fd, std::size_t length, const char* name)
{
    if (velor_lseek(fd, -static_cast<off_t>(length), SEEK_CUR, nullptr, 0) != VELOR_ER_NORMAL) {
        return velor_report_syserr(VELOR_ER_POSERR, name);
    }
    return VELOR_ER_NORMAL;
}

struct offer {
    const char* name;
    data_file_id id;
    status_code (*create)();
    int* fd;
};

bool missing(status_code st, int saved_errno) { return st == VELOR_ER_OPENERR && saved_errno == ENOENT; }

// Opens one file of the set, offering to create it when it is missing.
// Returns normal with the file open, the refusal's open status (*fatal), or
// a creation failure (*fatal as well: the program does not run without a
// file it was told to create).
status_code open_with_offer(const offer& o, bool* fatal)
{
    int fd = -1;
    velor_offer_outcome outcome;
    const status_code st = velor_open_offering(&fd, o.id, o.create, &outcome);
    if (st == VELOR_ER_NORMAL) {
        *o.fd = fd;
        return st;
    }
    // A damaged or unconverted node record file stops the program; the
    // others leave their commands to fail.
    if (outcome.missing || o.id == VELOR_FID_CONFIG) *fatal = true;
    return st;
}

// The database maps are made without asking; the setup program itself only
// makes sure they exist.
status_code ensure_map(const char* name, data_file_id id, status_code (*create)())
{
    velor_io::unique_fd fd;
    status_code st;
    int saved;
    {
        velor_io::quiet_open quiet;
        st = velor_open_fd(fd.put(), O_RDONLY, 0, nullptr, id);
        saved = errno;
    }
    if (st == VELOR_ER_NORMAL) return st;
    if (!missing(st, saved)) {
        errno = saved;
        return velor_report_syserr(st, name);
    }
    st = create();
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(SETUP_ER_CREATED, name);
    return VELOR_ER_NORMAL;
}

}  // namespace

status_code setup_open(bool* fatal)
{
    *fatal = false;
    const offer offers[] = {
        {"A_config.sys", VELOR_FID_CONFIG, velor_create_setup, &setup_fildes},
        {"A_holiday.sys", VELOR_FID_HOLIDAY, velor_create_holiday, &hol_fildes},
        {"A_imgmap.sys", VELOR_FID_IMGMAP, velor_create_image_map, &im_fildes},
        {"A_queuemap.sys", VELOR_FID_QUEUEMAP, velor_create_queue_map, &qm_fildes},
        {"A_shift.sys", VELOR_FID_SHIFT, velor_create_shift, &sh_fildes},
        {"A_term_par.sys", VELOR_FID_TERM_PAR, velor_create_term_param, &term_param_fildes},
        {"A_dbinst.sys", VELOR_FID_DBINST, velor_create_dbinst, &dbinst_fildes},
    };
    for (const offer& o : offers) {
        const status_code st = open_with_offer(o, fatal);
        if (*fatal) return st;
    }
    status_code st = ensure_map("A_odb_base.sys", VELOR_FID_ODB_BASE, velor_create_odb_base);
    if (st == VELOR_ER_NORMAL) st = ensure_map("A_odb_user.sys", VELOR_FID_ODB_USER, velor_create_odb_user);
    if (st != VELOR_ER_NORMAL) *fatal = true;
    return st;
}

void setup_close_files()
{
    for (int* fd :
         {&hol_fildes, &im_fildes, &qm_fildes, &setup_fildes, &sh_fildes, &term_param_fildes, &dbinst_fildes}) {
        velor_io::unique_fd closing(std::exchange(*fd, -1));
    }
}

// Shift file.

void setup_shift_placeholder(shift_record* rec)
{
    *rec = shift_record{};
    rec->version = SHIFT_VERSION;
    rec->day = SHIFT_PLACEHOLDER_DAY;
}

status_code velor_write_shift(int fd, const shift_record* rec, int mode)
{
    return velor_write_locked(fd, velor_records::format(rec, shift_layout), mode, "A_shift.sys", true);
}

status_code velor_create_shift()
{
    shift_record placeholder;
    setup_shift_placeholder(&placeholder);
    return create_with_row(VELOR_FID_SHIFT_NOCHECK, "A_shift.sys", velor_records::format(&placeholder, shift_layout));
}

int velor_valid_shift_time(const char* text)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t n = std::strlen(text);
    int hours = 0;
    const char* minutes = nullptr;
    if (n == 4 && digit(text[0]) && text[1] == ':') {
        hours = text[0] - '0';
        minutes = text + 2;
    } else if (n == 5 && digit(text[0]) && digit(text[1]) && text[2] == ':') {
        hours = (text[0] - '0') * 10 + (text[1] - '0');
        minutes = text + 3;
    } else {
        return 0;
    }
    if (!digit(minutes[0]) || !digit(minutes[1])) return 0;
    const int mins = (minutes[0] - '0') * 10 + (minutes[1] - '0');
    return hours <= 23 && mins < 60 ? 1 : 0;
}

const char* velor_display_shift_time(int seconds)
{
    static char text[6];
    if (seconds < 0 || seconds > 86400) {
        text[0] = '\0';
        return text;
    }
    const int s = seconds % 86400;
    std::snprintf(text, sizeof text, "%02d:%02d", s / 3600, s / 60 % 60);
    return text;
}

// Holiday file.

void setup_holiday_placeholder(holiday_record* rec)
{
    *rec = holiday_record{};
    rec->version = HOLIDAY_VERSION;
    velor_copy_text(rec->date, "00000000");
}

status_code velor_write_holiday(int fd, const holiday_record* rec, int mode)
{
    return velor_write_locked(fd, velor_records::format(rec, holiday_layout), mode, "A_holiday.sys", true);
}

status_code velor_rewrite_holiday(int fd, const holiday_record* rec)
{
    const status_code st = step_back(fd, HOLIDAY_RECORD_LENGTH, "A_holiday.sys");
    if (st != VELOR_ER_NORMAL) return st;
    return velor_write_holiday(fd, rec, VELOR_MODE_IN_PLACE);
}

status_code velor_create_holiday()
{
    holiday_record placeholder;
    setup_holiday_placeholder(&placeholder);
    return create_with_row(VELOR_FID_HOLIDAY_NOCHECK, "A_holiday.sys",
                           velor_records::format(&placeholder, holiday_layout));
}

status_code velor_read_eq_holiday(int fd, holiday_record* rec, int)
{
    if (velor_lseek(fd, 0, SEEK_SET, nullptr, 0) != VELOR_ER_NORMAL) {
        return velor_report_syserr(VELOR_ER_POSERR, "A_holiday.sys");
    }
    holiday_record row{};
    status_code st;
    while ((st = velor_read_holiday(fd, &row)) == VELOR_ER_NORMAL) {
        if (row.deleted == 0 && std::strncmp(row.date, rec->date, sizeof row.date) == 0) {
            *rec = row;
            return VELOR_ER_NORMAL;
        }
    }
    return st == VELOR_ER_EOF ? VELOR_ER_RNF : st;
}

// Map rows.

status_code velor_rewrite_term_param(int fd, const term_param_record* rec)
{
    const status_code st = step_back(fd, TERM_PARAM_RECORD_LENGTH, "A_term_par.sys");
    if (st != VELOR_ER_NORMAL) return st;
    return velor_write_term_param(fd, rec, VELOR_MODE_IN_PLACE);
}

status_code velor_rewrite_image_map(int fd, const image_map_record* rec)
{
    const status_code st = step_back(fd, IMAGE_MAP_RECORD_LENGTH, "A_imgmap.sys");
    if (st != VELOR_ER_NORMAL) return st;
    return velor_write_image_map(fd, rec, VELOR_MODE_IN_PLACE);
}

status_code velor_rewrite_queue_map(int fd, const queue_map_record* rec)
{
    const status_code st = step_back(fd, QUEUE_MAP_RECORD_LENGTH, "A_queuemap.sys");
    if (st != VELOR_ER_NORMAL) return st;
    return velor_write_queue_map(fd, rec, VELOR_MODE_IN_PLACE);
}

status_code velor_create_image_map()
{
    image_map_record header{};
    header.version = MAP_VERSION;
    return setup_create_file(VELOR_FID_IMGMAP_NOCHECK, "A_imgmap.sys",
                             [&](int fd) { return velor_write_image_map(fd, &header, VELOR_MODE_IN_PLACE); });
}

// Whole-file replacement.

status_code setup_replace_file(const char* name, const std::string& content, bool keep_copy, int* fd)
{
    // Under the file's command lock every work file of it is a killed run's.
    (void)velor_remove_dead_work_files(name);
    velor_replace_plan plan;
    plan.name = name;
    plan.keep_tmp = keep_copy;
    plan.rename_error = SETUP_ER_RENAMERR;
    const status_code st = velor_replace_file(
        plan, fd, [&](int out) { return velor_write_locked(out, content, VELOR_MODE_IN_PLACE, name, true); });
    // With the new file in place the command has done its work.
    if (st == VELOR_ER_NORMAL) velor_mark_committed();
    return st;
}
