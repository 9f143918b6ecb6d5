// Input file dating and the record loop of a selection run.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include "select_handlers.h"
#include "select_run_context.h"

inline constexpr std::size_t SELECT_PATH_MAX = 256;
inline constexpr std::size_t SELECT_LINE_MAX = 511;
inline constexpr std::size_t SELECT_FIELDS_MAX = 495;

// One "acc_" file and the stamp of its first usable record.
struct file_date_node {
    std::string path;  // data directory, "/", name (at most 256 characters)
    std::string name;
    std::string stamp;
};

// The input part of a run's context.
struct select_input_state {
    // The dated file list, in ascending order of stamp; rebuilt by every run.
    std::vector<file_date_node> file_dates;
};

file_date_node make_file_date_node(std::string_view path, std::string_view name, std::string_view stamp);
// Inserts before the first node whose stamp is not lower, so that among
// equal stamps the node inserted last comes first.
status_code add_file_date_node(std::vector<file_date_node>& dated, std::string_view path, std::string_view name,
                               std::string_view stamp);

// Dates the "acc_" files of data_directory into file_dates.
status_code select_setup_file_date(std::vector<file_date_node>& file_dates, const char* data_directory,
                                   const select_run_times& times);
status_code select_process(select_run_context& run);

// The parts of one input line: the stamp (up to 14 non-blank characters
// after leading blanks), the two letters that follow it at once, and the
// next run of non-blank characters after them, split into its fields
// (field_count and fields, each length looked at once) so that the handlers
// read them by position. False when the line has no stamp or lacks a letter.
bool select_parse_line(std::string_view line, select_input_record* record);

// Whether the fields of a line that parses account for the whole rest of
// the line: from the first non-blank character after the letters, a run of
// length-prefixed fields (three digits, then that many characters, blanks
// included) that ends exactly at the line's end. A line cut short or glued
// to another does not.
bool select_fields_fill_line(std::string_view line);

// A stamp outside the run's ignore bounds (compared as numbers when both are
// all digits; a stamp at or after the upper bound, or at or before the lower
// bound, is outside).
bool select_stamp_after_bound(std::string_view stamp, const select_run_times& times);
bool select_stamp_before_bound(std::string_view stamp, const select_run_times& times);
