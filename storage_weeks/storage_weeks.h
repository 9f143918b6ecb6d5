// Block weeks: the disk occupancy of the storage samples valued over the
// merge period, one storage ('W') statistics record per user and project.
//
// The samples are the "str_" files of a directory: each run record of
// status 1 starts a sample. The samples that cover the period are chosen,
// each counts from its own stamp (the first from the period start) to the
// next sample's stamp (the last to the period end), and the blocks of its
// usage lines held for that stretch become block weeks: blocks times
// seconds / 604800.
//
// Every call starts from nothing: a second merge in one process values the
// samples again and does not add to the first one's totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

// Statuses of the merge's facility (MERGE, 35) that the block weeks raise;
// the merge's message table prints them.
namespace storage_weeks_status {
inline constexpr status_code BADREC = velor_code(35, 0, 2);
inline constexpr status_code MALLOCERR = velor_code(35, 7, 2);
inline constexpr status_code NORMAL = velor_code(35, 9, 1);
inline constexpr status_code NOSTOFLS = velor_code(35, 10, 0);
inline constexpr status_code NOSTORAGE = velor_code(35, 11, 3);
inline constexpr status_code NOSTRWIT = velor_code(35, 12, 0);
inline constexpr status_code OPENIN = velor_code(35, 14, 2);
inline constexpr status_code PROCFILE = velor_code(35, 20, 3);
inline constexpr status_code SCANDATE = velor_code(35, 25, 3);
inline constexpr status_code SDATGEDAT = velor_code(35, 26, 2);
inline constexpr status_code STRNOTMAT = velor_code(35, 29, 0);
inline constexpr status_code INCSECTION = velor_code(35, 36, 0);
inline constexpr status_code INCUSER = velor_code(35, 37, 0);
inline constexpr status_code DAMAGED = velor_code(35, 38, 0);
}  // namespace storage_weeks_status

// The grouping fields a storage record takes from a user or a project entry
// of the information tables.
struct storage_weeks_groupings {
    grouping_name_field grp1, grp2, grp3, grp4, grp5;
    description_field description;
    cost_center_field cost_center;
};

// What a storage record takes from a user entry.
struct storage_weeks_user : storage_weeks_groupings {
    user_name_field name;
    std::int32_t uid;
    full_name_field full_name;
};

// What a storage record takes from a project entry.
struct storage_weeks_project : storage_weeks_groupings {
    project_name_field name;
    std::int32_t gid;
};

// The information tables of the merge, as the block weeks ask them. Each
// look-up fills the entry and returns true, or returns false.
struct storage_weeks_tables {
    // The user of a name, else the DEFAULT user; false when there is neither.
    std::function<bool(const char* name, storage_weeks_user*)> user_by_name;
    // The user of a uid; false when none has it.
    std::function<bool(std::int32_t uid, storage_weeks_user*)> user_by_uid;
    // The project of a name, else the DEFAULT project; false when neither.
    std::function<bool(const char* name, storage_weeks_project*)> project_by_name;
    // The project of a gid; false when none has it.
    std::function<bool(std::int32_t gid, storage_weeks_project*)> project_by_gid;
};

namespace storage_weeks_detail {
template <typename Entry>
void copy_groupings(const Entry* from, storage_weeks_groupings* to)
{
    velor_copy_text(to->grp1, from->grp1);
    velor_copy_text(to->grp2, from->grp2);
    velor_copy_text(to->grp3, from->grp3);
    velor_copy_text(to->grp4, from->grp4);
    velor_copy_text(to->grp5, from->grp5);
    velor_copy_text(to->description, from->description);
    velor_copy_text(to->cost_center, from->cost_center);
}

template <typename User>
bool copy_user(const User* from, storage_weeks_user* to)
{
    if (from == nullptr) return false;
    *to = storage_weeks_user{};
    velor_copy_text(to->name, from->name);
    to->uid = static_cast<std::int32_t>(from->uid);
    velor_copy_text(to->full_name, from->full_name);
    copy_groupings(from, to);
    return true;
}

template <typename Project>
bool copy_project(const Project* from, storage_weeks_project* to)
{
    if (from == nullptr) return false;
    *to = storage_weeks_project{};
    velor_copy_text(to->name, from->name);
    to->gid = static_cast<std::int32_t>(from->gid);
    copy_groupings(from, to);
    return true;
}
}  // namespace storage_weeks_detail

// The tables view of the information tables' four look-ups, for entry types
// that carry name, uid or gid, grp1 to grp5, description, cost_center and,
// for users, full_name (as the merge's user and project entries do).
template <typename User, typename Project>
storage_weeks_tables storage_weeks_tables_from(const User* (*user_by_name)(const char*),
                                               const User* (*user_by_uid)(std::int32_t),
                                               const Project* (*project_by_name)(const char*),
                                               const Project* (*project_by_gid)(std::int32_t))
{
    namespace d = storage_weeks_detail;
    storage_weeks_tables t;
    t.user_by_name = [=](const char* name, storage_weeks_user* out) { return d::copy_user(user_by_name(name), out); };
    t.user_by_uid = [=](std::int32_t uid, storage_weeks_user* out) { return d::copy_user(user_by_uid(uid), out); };
    t.project_by_name = [=](const char* name, storage_weeks_project* out) {
        return d::copy_project(project_by_name(name), out);
    };
    t.project_by_gid = [=](std::int32_t gid, storage_weeks_project* out) {
        return d::copy_project(project_by_gid(gid), out);
    };
    return t;
}

struct storage_weeks_request {
    std::string period_start;  // 14-digit stamps of the statistics file's header
    std::string period_end;
    std::string directory;                     // where the "str_" files lie (the data directory)
    std::string central_node;                  // node of the records when the setup record has clump support
    const setup_node_record* setup = nullptr;  // user_accounting, project_accounting, clump_support
    storage_weeks_tables tables;
    bool verbose = false;  // report each new unmatched uid or gid (STRNOTMAT)
    bool debug = false;    // trace lines on standard output
};

struct storage_weeks_result {
    std::vector<statistics_record> records;  // ascending by user name, then project name
    std::int32_t files = 0;                  // sample files read
    std::int32_t usage_lines = 0;            // usage lines read
};

// Values the samples of the period. storage_weeks_status::NORMAL with the
// records (none when the samples hold no usage); NOSTRWIT (printed, after
// NOSTOFLS when there is no "str_" file at all) when no sample covers the
// period: the merge then writes no storage record; or the first failure,
// printed: OPENIN, BADREC (a line that is not a sample record), SDATGEDAT,
// MALLOCERR, or a date conversion's status. Nothing is written to a file.
//
// A sample that is not whole is valued as far as it goes and said so, never
// billed as whole: each section (a directory's usage lines) whose "11"
// record says it is incomplete is named (INCSECTION), and so is every user
// charged from it (INCUSER); a usage line with a negative block or file
// count and a run record that does not read are damaged lines, named with
// their file and line (DAMAGED) and skipped. Then the result is the warning
// INCSECTION or DAMAGED (whichever came first) with the records, or
// NOSTRWIT when what was left covers no part of the period.
status_code storage_block_weeks(const storage_weeks_request& request, storage_weeks_result* result);

// Block weeks of blocks held from one time to another: SDATGEDAT when the
// interval is negative; an empty interval gives 0.
status_code storage_calc_block_weeks(std::int64_t from, std::int64_t to, std::int64_t blocks, double* weeks);
