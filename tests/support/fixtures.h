// Fixture builders: the configuration and record files of a data directory,
// written through the library's own creators and writers, so a fixture file
// has exactly the bytes the programs write.
//
// Call use_home first: the library of the test process then works on that
// home's data directory. Every builder creates its file exclusively (an
// existing file is a fixture fault) and throws std::runtime_error on any
// failure, which the test reports.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "support.h"
#include "velor/audit.h"
#include "velor/capacity.h"
#include "velor/maps.h"
#include "velor/rates.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/storage_sample.h"
#include "velor/uaf.h"
#include "velor/vocabulary.h"

namespace vt {

// Establishes the installation environment of home in this process (no
// facility registered).
void use_home(const temp_home& home);

// Copies value into a fixed text field, cut to the field and NUL-terminated.
template <std::size_t N>
void set_text(char (&field)[N], std::string_view value)
{
    velor_copy_text(field, value);
}

// A_config.sys holding the DEFAULT node record of a new file, changed by edit.
void write_config(const std::function<void(setup_node_record&)>& edit = nullptr);

// A_shift.sys and A_holiday.sys, rows in file order (row 0 first: the
// file's version is read from it, so it is normally the placeholder).
shift_record shift_row(int day, int start_seconds, std::string_view name, std::string_view description = "");
shift_record shift_placeholder();
void write_shifts(const std::vector<shift_record>& rows);
holiday_record holiday_row(std::string_view date, std::string_view description = "");
void write_holidays(const std::vector<holiday_record>& rows);

// Map files. The creators' first rows come first (queue map: the 'H' row;
// terminal parameters, database bases and users: "DEFAULT"), so the first
// row given is row 1. The image map has no such row: its first row given
// is row 0.
void write_image_map(const std::vector<std::pair<std::string, std::string>>& image_package);
void write_queue_map(const std::vector<std::pair<char, std::string>>& type_name);
void write_term_params(const std::vector<std::string>& terminals);
void write_odb_bases(const std::vector<std::string>& bases);
void write_odb_users(const std::vector<std::string>& users);

// A_uaf.sys: the master DEFAULT user and project records (unless
// with_defaults is false), then records in order.
uaf_user_record uaf_user(std::string_view node, std::string_view name, std::string_view rate_table = "");
uaf_project_record uaf_project(std::string_view node, std::string_view name, std::int32_t gid,
                               std::string_view rate_table = "");
void write_uaf(const std::vector<uaf_record>& records, bool with_defaults = true);

// A_tariff.sys: the eight DEFAULT_RATES base records of a new file, then
// records in order. rate_row builds a record of table and type with keys
// (queue or base row, package row, shift row, terminal row) and rates.
rate_record rate_row(std::string_view table, char type, std::int32_t key1, std::int32_t key2, std::int32_t key3,
                     std::int32_t key4, const std::vector<float>& rates);
void write_tariff(const std::vector<rate_record>& records);

// A statistics record of type with its key names; counters zero, rows 0.
statistics_record stat_record(char type, std::string_view node, std::string_view user, std::string_view project);
// The header record of a statistics file for the period.
statistics_record stat_header(std::string_view period_start, std::string_view period_end);
// A_stat.dat (or A_stat.sys): the header of the period, then records.
void write_stat_dat(std::string_view period_start, std::string_view period_end,
                    const std::vector<statistics_record>& records);
void write_stat_sys(std::string_view period_start, std::string_view period_end,
                    const std::vector<statistics_record>& records);

// A_audit.dat: its header, then records.
audit_record audit_rec(char type, std::string_view node, std::string_view user, std::string_view project);

// A text field of a record filled to its whole width: tag, then characters
// a login name may hold ("a1._-Z$"), and the closing NUL.
template <std::size_t N>
void fill_to_width(char (&field)[N], const std::string& tag)
{
    static const char pad[] = "a1._-Z$";
    std::string text = tag.substr(0, N - 1);
    while (text.size() < N - 1) text.push_back(pad[text.size() % (sizeof pad - 1)]);
    std::memcpy(field, text.data(), N - 1);
    field[N - 1] = '\0';
}
audit_shift_portion audit_portion(std::int32_t shift_row, std::string_view start, std::string_view end);
void write_audit(std::vector<audit_record> records);

// A_cap.sys: the header with interval (seconds), then records (their
// interval member is the interval's start, epoch seconds).
capacity_record cap_record(char type, std::string_view node, std::int64_t start);
// The six records of one interval of node (G B I D O P, counters zero).
std::vector<capacity_record> cap_group(std::string_view node, std::int64_t start);
void write_capacity(std::int64_t interval, const std::vector<capacity_record>& records);

// Lines of a storage sample file, newline included, as the sampler writes
// them: the run record, a file system record (status 1) and a usage record.
std::string storage_run_line(std::string_view stamp, std::int32_t status = 1);
std::string storage_filesys_line(std::string_view stamp, std::string_view directory = "/home",
                                 std::uint64_t size = 1000000, std::string_view device = "/dev/sda1");
std::string storage_usage_line(std::string_view stamp, std::int32_t uid, std::int32_t gid, std::string_view user,
                               std::string_view group, std::int64_t blocks, std::int64_t files = 3);

}  // namespace vt
