#include "select_input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include "select_messages.h"
#include "select_sessions.h"
#include "select_text.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/timestamp.h"

std::vector<file_date_node> file_date_root;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Compares a stamp with a bound: -1, 0 or 1. Stamps and bounds of digits
// compare as numbers (a bound made from a short year is then still right);
// anything else falls back to text comparison.
int compare_with_bound(std::string_view stamp, std::string_view bound)
{
    if (all_digits(stamp) && all_digits(bound) && stamp.size() <= 18 && bound.size() <= 18) {
        const long long s = std::strtoll(std::string(stamp).c_str(), nullptr, 10);
        const long long b = std::strtoll(std::string(bound).c_str(), nullptr, 10);
        return s < b ? -1 : s > b ? 1 : 0;
    }
    const int c = stamp.compare(bound);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Reads one line of at most max characters; a longer line is consumed whole
// and reported through *too_long. False at end of file (or a read error,
// told by ferror).
bool read_line(FILE* fp, std::string* line, bool* too_long)
{
    line->clear();
    *too_long = false;
    int c;
    bool any = false;
    while ((c = std::fgetc(fp)) != EOF) {
        any = true;
        if (c == '\n')
            return true;
        if (line->size() < SELECT_LINE_MAX)
            line->push_back(static_cast<char>(c));
        else
            *too_long = true;
    }
    return any;
}

[[noreturn]] void out_of_memory()
{
    velor_type_error_message(VELOR_ER_MEMALLOC);
    std::exit(static_cast<int>(VELOR_ER_MEMALLOC));
}

}  // namespace

bool select_stamp_after_bound(std::string_view stamp, const select_run_times& times)
{
    return compare_with_bound(stamp, select_text(times.ignore_after_bound)) >= 0;
}

bool select_stamp_before_bound(std::string_view stamp, const select_run_times& times)
{
    return compare_with_bound(stamp, select_text(times.ignore_before_bound)) <= 0;
}

bool select_parse_line(std::string_view line, select_input_record* record)
{
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    const std::size_t stamp_start = i;
    while (i < line.size() && i - stamp_start < 14 && !is_blank(line[i]))
        ++i;
    if (i == stamp_start || i + 2 > line.size())
        return false;
    const char system_type = line[i];
    const char record_type = line[i + 1];
    if (is_blank(system_type) || is_blank(record_type))
        return false;
    select_set_text(record->stamp, line.substr(stamp_start, i - stamp_start));
    record->system_type = system_type;
    record->record_type = record_type;
    i += 2;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    const std::size_t fields_start = i;
    while (i < line.size() && !is_blank(line[i]))
        ++i;
    select_set_text(record->fields_text, line.substr(fields_start, i - fields_start));
    return true;
}

file_date_node make_file_date_node(std::string_view path, std::string_view name, std::string_view stamp)
{
    return file_date_node{std::string(path), std::string(name), std::string(stamp.substr(0, 14))};
}

status_code add_file_date_node(std::string_view path, std::string_view name, std::string_view stamp)
{
    try {
        file_date_node node = make_file_date_node(path, name, stamp);
        auto at = file_date_root.begin();
        while (at != file_date_root.end() && at->stamp < node.stamp)
            ++at;
        file_date_root.insert(at, std::move(node));
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    return SELECT_ER_NORMAL;
}

status_code select_setup_file_date(const char* data_directory, const select_run_times& times)
{
    file_date_root.clear();
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(data_directory), closedir);
    if (!dir) {
        velor_type_syserr_message(SELECT_ER_ACCESSDATA, data_directory);
        return SELECT_ER_ACCESSDATA;
    }
    int found = 0;
    status_code status = SELECT_ER_NORMAL;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, 4) != "acc_")
            continue;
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
        std::string line;
        bool too_long = false;
        bool dated = false;
        while (read_line(fp.get(), &line, &too_long)) {
            select_input_record record;
            if (too_long || !select_parse_line(line, &record))
                continue;   // the record loop reports such a line
            const std::string_view stamp = select_text(record.stamp);
            if (select_stamp_after_bound(stamp, times) || select_stamp_before_bound(stamp, times)) {
                velor_type_error_message(SELECT_ER_IGNDATE, stamp);
                continue;
            }
            add_file_date_node(path, name, stamp);
            dated = true;
            break;
        }
        if (!dated)
            velor_type_error_message(SELECT_ER_EMPTYFILE, path);
        fp.reset();
        errno = 0;
    }
    if (status != SELECT_ER_NORMAL)
        return status;
    if (found == 0) {
        velor_type_error_message(SELECT_ER_NOFILES);
        std::exit(4);
    }
    return SELECT_ER_NORMAL;
}

namespace {

// The debug-control records of system D.
void debug_control(char record_type)
{
    switch (record_type) {
    case 'Z':
        select_set_debug_switches(0);
        break;
    case 'd':
        std::fflush(stdout);
        std::printf("\n---------- One-Time Dump ----------\n");
        std::fflush(stdout);
        select_dump_all_proc_info();
        std::fflush(stdout);
        break;
    case '0':
        select_set_debug_switches(1);
        break;
    case '1':
        debug_records = 1;
        break;
    case '2':
        debug_records = 1;
        debug_updates = 1;
        break;
    default:
        break;
    }
}

void dispatch(select_input_record& record, select_run_names& names, select_run_flags& flags,
              setup_node_record& setup, select_run_times& times)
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
        const select_record_handler handler = select_find_handler(system_type, record_type, &ignore);
        if (handler)
            (void)handler(record, names, flags, setup, times);
        else if (!ignore)
            velor_type_error_message(SELECT_ER_UNKRECTYP, record_type, record.stamp);
        return;
    }
    case 'S':
        if (record_type == 'A' || record_type == 'M' || record_type == 'Z')
            velor_type_error_message(SELECT_ER_STOREC, record.date_text);
        else
            velor_type_error_message(SELECT_ER_UNKRECTYP, record_type, record.stamp);
        return;
    case 'D':
        debug_control(record_type);
        return;
    default:
        velor_type_error_message(SELECT_ER_UNKSYSTYP, system_type, record.stamp);
        return;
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

}  // namespace

status_code select_process(select_run_names& names, select_run_flags& flags, setup_node_record& setup,
                           select_run_times& times)
{
    int files_opened = 0;
    int lines_read = 0;
    std::string last_stamp;
    bool aligned = false;
    int out_of_sequence = 0;
    std::string current_day;
    select_input_record record;
    std::string line;

    for (const file_date_node& file : file_date_root) {
        velor_type_error_message(SELECT_ER_PROCFILE, file.name);
        velor_io::unique_file fp;
        const status_code st = velor_open_fp(fp.put(), O_RDONLY, 0, "r", file.path.c_str(), VELOR_FP_PATH);
        if (st != VELOR_ER_NORMAL)
            return st;
        ++files_opened;
        bool first_record = true;
        bool too_long = false;
        while (read_line(fp.get(), &line, &too_long)) {
            ++lines_read;
            if (velor_interrupted()) {   // abandoned: the caller stops the run here
                return SELECT_ER_NORMAL;
            }
            if (debug_records) {
                std::printf("\n%d>>>: %s\n\n", lines_read, line.c_str());
                std::fflush(stdout);
            }
            select_input_record parsed;
            if (too_long || !select_parse_line(line, &parsed)) {
                velor_type_error_message(SELECT_ER_BADINPUT, lines_read);
                continue;
            }
            const std::string own_stamp(select_text(parsed.stamp));
            if (select_stamp_after_bound(own_stamp, times) || select_stamp_before_bound(own_stamp, times)) {
                velor_type_error_message(SELECT_ER_IGNDATE, own_stamp);
                continue;
            }
            if (!stamp_as_text(parsed.stamp, VELOR_DATE_ASCTIME, parsed.date_text, sizeof parsed.date_text)) {
                return SELECT_ER_INVALIDDATE;
            }
            if (current_day.empty() || current_day != std::string_view(own_stamp).substr(0, 8)) {
                char day_text[VELOR_DATE_BUFSIZE];
                if (!stamp_as_text(parsed.stamp, VELOR_DATE_WEEKDAY, day_text, sizeof day_text)) {
                    return SELECT_ER_INVALIDDATE;
                }
                velor_type_error_message(SELECT_ER_SCANDATE, day_text);
                current_day = own_stamp.substr(0, 8);
            }
            if (last_stamp.empty() || last_stamp <= own_stamp) {
                last_stamp = own_stamp;
                if (out_of_sequence > 1) {
                    velor_type_error_message(SELECT_ER_MOUTOFSEQ, out_of_sequence);
                    out_of_sequence = 0;
                }
            } else if (first_record) {
                out_of_sequence = 1;
                aligned = true;
                velor_type_error_message(SELECT_ER_FOUTOFSEQ, last_stamp, own_stamp, file.path);
                select_set_text(parsed.stamp, last_stamp);
            } else {
                if (!aligned || out_of_sequence > 300) {
                    velor_type_error_message(SELECT_ER_OUTOFSEQ, last_stamp, own_stamp, file.path);
                    return SELECT_ER_OUTOFSEQ;
                }
                ++out_of_sequence;
                if (debug_process)
                    velor_type_error_message(SELECT_ER_FOUTOFSEQ, last_stamp, own_stamp, file.path);
                select_set_text(parsed.stamp, last_stamp);
            }
            first_record = false;
            record = parsed;
            dispatch(record, names, flags, setup, times);
            if (debug_process) {
                std::fflush(stdout);
                std::printf("\n---------- After processing record ----------\n");
                std::fflush(stdout);
                select_dump_all_proc_info();
                std::fflush(stdout);
            }
            if (debug_check_windows)
                select_verify_windows();
        }
        const bool failed = std::ferror(fp.get()) != 0;
        fp.reset();
        if (failed) {
            velor_type_syserr_message(SELECT_ER_READERR, file.path);
            return SELECT_ER_READERR;
        }
    }

    (void)select_shutdown(record, names, flags, setup, times);

    if (times.first_valid_stamp[0]) {
        char first_text[VELOR_DATE_BUFSIZE];
        char last_text[VELOR_DATE_BUFSIZE];
        if (!stamp_as_text(times.first_valid_stamp, VELOR_DATE_ASCTIME, first_text, sizeof first_text))
            return SELECT_ER_INVALIDDATE;
        velor_type_error_message(SELECT_ER_FRSVALDAT, first_text);
        if (!stamp_as_text(times.last_valid_stamp, VELOR_DATE_ASCTIME, last_text, sizeof last_text))
            return SELECT_ER_INVALIDDATE;
        velor_type_error_message(SELECT_ER_LSTVALDAT, last_text);
    }

    if (flags.statistics) {
        std::printf("\n");
        std::printf("                A_tally Statistics\n");
        std::printf("\n");
        std::printf("Files:         %9d   Records:        %9d\n", files_opened, lines_read);
        std::fflush(stdout);
    }
    return SELECT_ER_NORMAL;
}
