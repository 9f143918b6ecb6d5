// Storage sample file: the record lines the sampler writes and the merge and
// the file-system extract read.
//
// Every line is a 14-digit local time stamp, a two-digit record code and the
// record's fields, each a length-prefixed field (three decimal digits of
// length, then that many characters), ended by a newline:
//   "10" run record:         status ("0" while the run goes on, "1" once at
//                            least one directory was sampled completely)
//   "11" file-system record: device, directory, size in 512-byte blocks,
//                            status ("1" once its usage records are whole)
//   "12" usage record:       uid, gid, user name, group name, blocks, files
// A file may hold several runs one after another; a sample begins after a
// "10" line of status "1" and ends at the next "10" line.
//
// The status of a run or file-system record is rewritten in place: the line
// keeps its length, so a writer notes the line's offset and writes the same
// line with the new status there.
//
// Numbers are written in decimal, blocks, files and sizes as 64-bit values,
// so a 2 TiB file system and a 3 GiB file are carried exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "velor/status.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

inline constexpr int STORAGE_RUN_CODE = 10;
inline constexpr int STORAGE_FILESYS_CODE = 11;
inline constexpr int STORAGE_USAGE_CODE = 12;

// The longest field text, under the name the sample readers know it by.
inline constexpr auto STORAGE_FIELD_MAX = VELOR_PREFIXED_FIELD_MAX;

struct storage_run_record {
    char stamp[VELOR_STAMP_LEN + 1];
    std::int32_t status;  // 0 or 1
};

struct storage_filesys_record {
    char stamp[VELOR_STAMP_LEN + 1];
    path_name_field device;                       // special device of the mounted file system
    velor_field<VELOR_PARAM_PATH_LEN> directory;  // the parameter directory as the parameter file gives it
    std::uint64_t size;                           // 512-byte blocks of the file system
    std::int32_t status;                          // 0 or 1
};

struct storage_usage_record {
    char stamp[VELOR_STAMP_LEN + 1];
    std::int32_t uid;
    std::int32_t gid;
    user_name_field user;    // "UNKNOWN" when the uid has no name
    group_name_field group;  // "UNKNOWN" when the gid has no name
    std::int64_t blocks;     // 512-byte blocks
    std::int64_t files;
};

// Writers: the whole line, newline included, into *line. A stamp that is not
// 14 characters, a status other than 0 or 1, or a text field longer than its
// buffer or than a field can hold is VELOR_ER_INVRECTYPE (*line unchanged).
status_code storage_format_run(const storage_run_record* rec, std::string* line);
status_code storage_format_filesys(const storage_filesys_record* rec, std::string* line);
status_code storage_format_usage(const storage_usage_record* rec, std::string* line);

// The record code of a line (10, 11, 12, or another two-digit value), or -1
// when the line does not begin with a 14-digit stamp and a two-digit code.
int storage_record_code(std::string_view line);

// Readers: one line (its newline, if any, is ignored) into *rec. A line of
// another code, a field cut short or too long for its buffer, a number that
// is not a decimal integer, or text behind the last field is
// VELOR_ER_INVRECTYPE; *rec is written only on success. Nothing is printed.
status_code storage_parse_run(std::string_view line, storage_run_record* rec);
status_code storage_parse_filesys(std::string_view line, storage_filesys_record* rec);
status_code storage_parse_usage(std::string_view line, storage_usage_record* rec);

// The most 512-byte blocks a usage line may claim: 2^63 bytes, the most a
// 64-bit file offset can address and more than any file system this
// sampler walks can hold. A count above it was never written by a sampler;
// it is damage, like a negative one.
inline constexpr std::int64_t STORAGE_BLOCKS_MAX = INT64_MAX / 512;

// What is wrong with the counts of a usage line its reader took, in words
// ("negative block count", ...), or nullptr when a reader may add them up.
// The readers of sample files skip such a line and name it.
const char* storage_usage_count_damage(const storage_usage_record& rec);

// What a reader above refuses in a line, for its report: INTEGERERR (uid,
// gid, status) or FLOATERR (size, blocks, files) for a number field that is
// not a decimal integer of its range, STRINGERR for a text field too long
// for its buffer or holding a NUL, else INVRECTYPE (a field cut short, text
// behind the last field, a code without a reader). VELOR_ER_NORMAL for a
// line its reader takes. Nothing is printed.
status_code storage_line_damage(std::string_view line);
