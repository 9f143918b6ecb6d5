// Block weeks of the storage samples: the sample list, the choice of the
// samples of the period, one sample's usage lines and the totals per user
// and project.
#include "storage_weeks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "velor/io.h"
#include "velor/storage_sample.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

namespace ws = storage_weeks_status;

namespace {

// Turns the sample files of one directory into storage records. A first pass over the files only
// indexes the run records, sorted by stamp. The valuation then picks the samples that touch the
// period, reopens each one's file just behind its run record and charges every readable usage line
// to a user, a project or both. The charges gather in a map that lives as long as one valuation
// object, and records are built from it only after the last sample has succeeded. Damaged lines
// and incomplete sections leave a warning that travels beside the records, while other failures
// end the run without records.
struct sample_node {
    std::string path;
    std::string file_name;
    std::string stamp;
    long offset;  // just behind the run record
    long line;    // the run record's line number
};

// The first warning of a valuation stands for all of them.
void note_warning(status_code* warning, status_code code)
{
    // A later warning of another kind is still printed by its caller but no longer changes the
    // result.
    if (*warning == ws::NORMAL) *warning = code;
}

void report_damaged(const std::string& file_name, long line, const char* damage, status_code* warning)
{
    velor_type_error_message(ws::DAMAGED, line, file_name, damage);
    note_warning(warning, ws::DAMAGED);
}

// What is wrong with a line that should be a run record (the first line of
// a file is one), in words.
const char* run_record_damage(const std::string& line)
{
    // The checks run from the most specific damage to the least, since the first match is the one
    // named. The newline goes first so that a carriage return before it counts as the line's end.
    // The last return is reached only by a line that has the run code and yet failed to parse.
    std::string_view text(line);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') return "line ends in a carriage return";
    if (text.find('\r') != std::string_view::npos) return "carriage return in the line";
    const int code = storage_record_code(text);
    if (code < 0) return "no time stamp and record code";
    if (code != STORAGE_RUN_CODE) return "the first line is not a run record";
    return "the run record does not read";
}

// Reads one whole line, whatever its length; false at end of file.
bool read_line(FILE* fp, std::string* line)
{
    return velor_io::got_line(velor_io::read_line(fp, line, velor_io::no_line_limit));
}

// Samples sorted by stamp; one inserted later goes before those of its stamp.
void add_node(std::vector<sample_node>* list, sample_node node)
{
    // Stamps of equal width compare as text in time order. Because of >=, a sample with a stamp
    // already listed lands in front of its twin. In the valuation its stretch then runs from that
    // stamp to the same stamp, which is zero weeks, so twins are not billed twice.
    const auto at =
        std::find_if(list->begin(), list->end(), [&](const sample_node& n) { return n.stamp >= node.stamp; });
    list->insert(at, std::move(node));
}

// The samples of the "str_" files of directory. A run record that does not
// read (or a first line that is none) is named and skipped, its sample with
// it.
status_code setup_date(const std::string& directory, std::vector<sample_node>* list, status_code* warning)
{
    list->clear();
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return velor_report_syserr(ws::OPENIN, directory);
    }
    // The names are gathered before a file is opened, so the directory is already closed when one
    // of the returns below is taken. readdir promises no order; add_node sorts the samples
    // afterwards.
    std::vector<std::string> names;
    while (const dirent* de = readdir(dir))
        if (std::strncmp(de->d_name, "str_", 4) == 0) names.push_back(de->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        const std::string path = directory + "/" + name;
        velor_io::unique_file s(std::fopen(path.c_str(), "re"));
        if (!s) {
            return velor_report_syserr(ws::OPENIN, path);
        }
        std::string line;
        for (long number = 1; read_line(s.get(), &line); ++number) {
            const int code = storage_record_code(line);
            if (code != STORAGE_RUN_CODE && number > 1) continue;
            storage_run_record run{};
            if (code != STORAGE_RUN_CODE || storage_parse_run(line, &run) != VELOR_ER_NORMAL) {
                report_damaged(name, number, run_record_damage(line), warning);
                continue;
            }
            // ftell is taken after the run record was read, so the offset points at the sample's
            // first own line. A run of another status is left out, and the sample before it then
            // stretches on to the next listed one.
            if (run.status == 1) add_node(list, {path, name, run.stamp, std::ftell(s.get()), number});
        }
        // The loop stops on a failed read as well as at the end of the file; ferror tells the two
        // apart, so that a half-read file is not taken for a short one.
        if (std::ferror(s.get())) {
            return velor_report_syserr(VELOR_ER_READERR, path);
        }
    }
    // An empty choice of files is no failure here. The list stays empty, first_sample finds
    // nothing, and run() then reports NOSTRWIT.
    if (names.empty()) velor_type_error_message(ws::NOSTOFLS);
    return ws::NORMAL;
}

// The last sample before the period start, or the first one when none is
// earlier; none when no sample lies at or after the period start.
std::optional<std::size_t> first_sample(const std::vector<sample_node>& list, const std::string& start)
{
    // With samples of days 1, 8 and 15 and a start on day 10, the result is index 1 (day 8), whose
    // occupancy still held on day 10. With days 1 and 8 alone nothing reaches the start, and there
    // is no result.
    if (std::none_of(list.begin(), list.end(), [&](const sample_node& n) { return n.stamp >= start; }))
        return std::nullopt;
    std::size_t found = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].stamp < start) found = i;
    return found;
}

// The last sample before the period end, or the first one when none is earlier.
std::optional<std::size_t> last_sample(const std::vector<sample_node>& list, const std::string& end)
{
    if (list.empty()) return std::nullopt;
    // Index 0 is also the answer when every sample lies at or after the end; run() compares the
    // stamps afterwards to reject a sample beyond the period.
    std::size_t found = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].stamp < end) found = i;
    return found;
}

// At least one of user and project is set, because add_line drops a line that has neither.
// Entries, group and gid come from the first line charged to the total; later lines only add
// weeks.
struct total_node {
    std::optional<storage_weeks_user> user;
    std::optional<storage_weeks_project> project;
    char group[sizeof(statistics_record::storage_group)];  // becomes the record's storage group
    std::int32_t gid;
    double weeks;
};

// Good for one run only: the totals and remembered users are not reset between runs, so a second
// run on the same object would add to the first. storage_block_weeks builds a new one for each
// call.
class valuation {
public:
    valuation(const storage_weeks_request& request, storage_weeks_result* result) : rq_(request), result_(result) {}

    status_code run()
    {
        std::vector<sample_node> list;
        status_code st = setup_date(rq_.directory, &list, &warning_);
        if (st != ws::NORMAL) return st;
        const auto first = first_sample(list, rq_.period_start);
        const auto last = last_sample(list, rq_.period_end);
        // Having a first and a last sample is not enough. With samples of days 1 and 40 and a
        // period from day 10 to day 30, both choices fall on day 1, which lies before the start,
        // so no sample was taken within the period and nothing is valued.
        if (!first || !last || rq_.period_start > list[*last].stamp || rq_.period_end < list[*first].stamp) {
            return velor_report(ws::NOSTRWIT);
        }
        // The message names the stretch without a sample, from the period start to the first
        // stamp. It does not shorten the charge: the loop below still counts the first sample from
        // the period start.
        if (list[*first].stamp > rq_.period_start) {
            char from[VELOR_DATE_BUFSIZE], to[VELOR_DATE_BUFSIZE];
            st =
                velor_ascii_to_ascii(rq_.period_start.c_str(), VELOR_DATE_STAMP, from, sizeof from, VELOR_DATE_ASCTIME);
            if (st == VELOR_ER_NORMAL)
                st = velor_ascii_to_ascii(list[*first].stamp.c_str(), VELOR_DATE_STAMP, to, sizeof to,
                                          VELOR_DATE_ASCTIME);
            if (st != VELOR_ER_NORMAL) {
                return velor_report(st);
            }
            velor_type_error_message(ws::NOSTORAGE, from, to);
        }
        // Each stretch begins where the one before ended, so the period is covered without gap or
        // overlap. For a period from day 10 to day 20 and samples of days 8, 13 and 17, the
        // stretches are 10 to 13, 13 to 17 and 17 to 20.
        std::string from = rq_.period_start;
        for (std::size_t i = *first; i <= *last; ++i) {
            const std::string to = i == *last ? rq_.period_end : list[i + 1].stamp;
            st = compute_storage(i == *first, list[i], from, to);
            if (st != ws::NORMAL) return st;
            from = to;
        }
        write_storage();
        return warning_;
    }

private:
    // Charges one sample's usage lines for the stretch between the two stamps. Section records set
    // the directory and completeness that apply to the usage lines after them, so the lines must
    // be read in file order.
    status_code compute_storage(bool first_call, const sample_node& sample, const std::string& from_stamp,
                                const std::string& to_stamp)
    {
        // Samples come in stamp order, so this announces and counts a change of file between
        // neighbouring samples; several samples in a row from one file count once.
        if (first_call || sample.file_name != previous_file_) {
            velor_type_error_message(ws::PROCFILE, sample.file_name);
            ++result_->files;
        }
        previous_file_ = sample.file_name;
        velor_io::unique_file s(std::fopen(sample.path.c_str(), "re"));
        if (!s) {
            return velor_report_syserr(ws::OPENIN, sample.path);
        }
        if (std::fseek(s.get(), sample.offset, SEEK_SET) != 0) {
            return velor_report_syserr(VELOR_ER_POSERR, sample.path);
        }
        // These hold the last unmatched ids and start afresh with each sample, so an id that stays
        // unmatched is reported again in the next sample.
        last_uid_ = 1234;
        last_gid_ = 1234;
        section_whole_ = true;
        named_in_section_.clear();
        bool dated = false;
        std::time_t from = 0, to = 0;
        status_code st = velor_ascii_to_tt(from_stamp.c_str(), VELOR_DATE_STAMP, &from);
        if (st == VELOR_ER_NORMAL) st = velor_ascii_to_tt(to_stamp.c_str(), VELOR_DATE_STAMP, &to);
        if (st != VELOR_ER_NORMAL) {
            return velor_report(st);
        }
        std::string line;
        // Counting resumes behind the run record, so the numbers in messages are lines of the
        // whole file, not of the sample.
        for (long number = sample.line + 1; read_line(s.get(), &line); ++number) {
            const int code = storage_record_code(line);
            // The next run record ends the sample even when it is of another status or does not
            // parse; otherwise the lines behind it would be charged to this sample.
            if (code == STORAGE_RUN_CODE) break;
            if (code == STORAGE_FILESYS_CODE) {
                storage_filesys_record fs{};
                if (storage_parse_filesys(line, &fs) != VELOR_ER_NORMAL) return bad_record(line);
                // The scan date is printed once per sample, taken from its first section record.
                if (!dated) {
                    char date[VELOR_DATE_BUFSIZE];
                    st = velor_ascii_to_ascii(fs.stamp, VELOR_DATE_STAMP, date, sizeof date, VELOR_DATE_WEEKDAY);
                    if (st != VELOR_ER_NORMAL) {
                        return velor_report(st);
                    }
                    velor_type_error_message(ws::SCANDATE, date);
                    dated = true;
                }
                directory_ = fs.directory;
                // The sampler leaves the status "0" on a directory it could
                // not walk whole: what it counted is billed, and named.
                section_whole_ = fs.status == 1;
                // Users are named once per section, so one already named for an earlier directory
                // must be named again for this one.
                named_in_section_.clear();
                if (!section_whole_) {
                    velor_type_error_message(ws::INCSECTION, sample.file_name, number, directory_);
                    note_warning(&warning_, ws::INCSECTION);
                }
                continue;
            }
            storage_usage_record u{};
            // A line that does not parse ends the whole valuation, while one that parses but has
            // impossible counts is only skipped below. The skipped one is still included in
            // usage_lines.
            if (code < 0 || storage_parse_usage(line, &u) != VELOR_ER_NORMAL) return bad_record(line);
            ++result_->usage_lines;
            if (const char* damage = storage_usage_count_damage(u)) {
                report_damaged(sample.file_name, number, damage, &warning_);
                continue;
            }
            double weeks = 0;
            if (storage_calc_block_weeks(from, to, u.blocks, &weeks) != ws::NORMAL) {
                return velor_report(ws::SDATGEDAT, from_stamp, to_stamp);
            }
            add_line(u, weeks, sample.file_name);
        }
        if (std::ferror(s.get())) {
            return velor_report_syserr(VELOR_ER_READERR, sample.path);
        }
        return ws::NORMAL;
    }

    status_code bad_record(std::string line)
    {
        // The line is taken by value so that its newline can be cut off before it goes into the
        // message.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return velor_report(ws::BADREC, line);
    }

    // The user entry a usage line is charged to: its name is the line's
    // user name and its uid the line's uid.
    std::optional<storage_weeks_user> user_entry(const char* name, std::int32_t uid)
    {
        // Names that fell back to the DEFAULT entry are kept in added_, so later lines find the
        // same entry without asking the table again.
        if (const auto it = added_.find(name); it != added_.end()) return entry_with_uid(it->second, uid);
        storage_weeks_user named{};
        if (!rq_.tables.user_by_name || !rq_.tables.user_by_name(name, &named)) return std::nullopt;
        if (std::strcmp(named.name, name) != 0) {
            // Only the DEFAULT entry stood in: a user of that name, with the
            // DEFAULT user's grouping fields and no full name.
            storage_weeks_user added = named;
            velor_copy_text(added.name, name);
            added.full_name[0] = '\0';
            added.uid = uid;
            added_.emplace(name, added);
            // find_uid looks here before the table, so a later UNKNOWN line with this uid gets
            // this name. emplace does not overwrite: the first entry stored for a uid stays.
            added_uids_.emplace(uid, added);
            return added;
        }
        return entry_with_uid(named, uid);
    }

    std::optional<storage_weeks_user> entry_with_uid(storage_weeks_user named, std::int32_t uid)
    {
        if (named.uid == uid) return named;
        storage_weeks_user by_uid{};
        if (!find_uid(uid, &by_uid)) {
            named.uid = uid;
            added_uids_.emplace(uid, named);
            return named;
        }
        if (std::strcmp(by_uid.name, named.name) == 0) return by_uid;
        named.uid = uid;
        return named;
    }

    bool find_uid(std::int32_t uid, storage_weeks_user* out)
    {
        if (const auto it = added_uids_.find(uid); it != added_uids_.end()) {
            *out = it->second;
            return true;
        }
        return rq_.tables.user_by_uid && rq_.tables.user_by_uid(uid, out);
    }

    // Each user of an incomplete section once.
    void name_incomplete_user(const std::string& name, const std::string& file_name)
    {
        if (!named_in_section_.insert(name).second) return;
        velor_type_error_message(ws::INCUSER, name, directory_, file_name);
    }

    void unmatched(const char* kind, std::int32_t id, const char* what)
    {
        if (rq_.verbose) velor_type_error_message(ws::STRNOTMAT, kind, id, directory_, what);
    }

    // Finds the user and the project independently of each other, then adds the weeks under
    // whichever were found.
    void add_line(const storage_usage_record& u, double weeks, const std::string& file_name)
    {
        std::string user_name;
        if (rq_.setup->user_accounting == 1) {
            user_name = u.user;
            // The sampler's UNKNOWN is replaced by the name that goes with the uid. If there is
            // none the name stays UNKNOWN and goes through user_entry like any other, where a
            // DEFAULT entry may take it.
            if (user_name == "UNKNOWN") {
                storage_weeks_user found{};
                if (find_uid(u.uid, &found)) {
                    user_name = found.name;
                } else if (u.uid != last_uid_) {
                    last_uid_ = u.uid;
                    unmatched("uid", u.uid, "username");
                }
            }
        }
        std::optional<storage_weeks_user> user;
        if (!user_name.empty()) user = user_entry(user_name.c_str(), u.uid);
        // Done before the line can be dropped below, so a user of an incomplete section is named
        // even if nothing is charged. Without user accounting the name comes straight from the
        // line.
        if (!section_whole_) name_incomplete_user(user_name.empty() ? std::string(u.user) : user_name, file_name);

        std::string project_name;
        if (rq_.setup->project_accounting == 1) {
            storage_weeks_project found{};
            if (rq_.tables.project_by_gid && rq_.tables.project_by_gid(u.gid, &found)) {
                project_name = found.name;
            } else if (u.gid != last_gid_) {
                last_gid_ = u.gid;
                unmatched("gid", u.gid, "project");
            }
        } else {
            project_name = u.group;
        }
        std::optional<storage_weeks_project> project;
        if (!project_name.empty()) {
            storage_weeks_project p{};
            // A DEFAULT project may answer for an unlisted name. project_name is left as it is, so
            // the total keeps its own name and takes only the grouping fields from that entry.
            if (rq_.tables.project_by_name && rq_.tables.project_by_name(project_name.c_str(), &p)) project = p;
        }
        // Without either entry the line's weeks enter no total.
        if (!user && !project) return;
        add_storage(user_name, user, project_name, project, weeks, u.group, u.gid);
    }

    void add_storage(const std::string& user_name, const std::optional<storage_weeks_user>& user,
                     const std::string& project_name, const std::optional<storage_weeks_project>& project, double weeks,
                     const char* group, std::int32_t gid)
    {
        if (rq_.debug) {
            std::printf("adding storage for %s/%s of %f block weeks\n", user_name.c_str(), project_name.c_str(), weeks);
            if (user) std::printf("    uid = %d\n", user->uid);
            if (project) std::printf("    gid = %d\n", project->gid);
        }
        // The key holds only the names of the entries given.
        std::string key_user = user ? user_name.substr(0, VELOR_USER_NAME_LEN) : "";
        std::string key_project = project ? project_name.substr(0, VELOR_PROJECT_NAME_LEN) : "";
        auto [it, fresh] = totals_.try_emplace({std::move(key_user), std::move(key_project)});
        total_node& node = it->second;
        // If a user's first line has uid 100 and a later one 200, both add to one total, and its
        // record shows 100.
        if (fresh) {
            node.user = user;
            node.project = project;
            velor_copy_text(node.group, group);
            node.gid = gid;
            node.weeks = 0;
        }
        node.weeks += weeks;
    }

    // Walks the map in key order, which gives the records their ascending order; totals without a
    // user have an empty first key and come first.
    void write_storage()
    {
        if (rq_.debug) {
            std::printf(totals_.empty() ? "no storage to write ...\n" : "writing storage now ...\n");
            std::fflush(stdout);
        }
        for (const auto& [key, node] : totals_) {
            statistics_record r{};
            r.type = 'W';
            if (rq_.setup->clump_support == 1) velor_copy_text(r.node, rq_.central_node.c_str());
            velor_copy_text(r.storage_group, node.group);
            r.gid = static_cast<std::uint32_t>(node.gid);
            // The sum is kept in double and narrowed to float once, so rounding does not build up
            // line by line.
            r.counters[0] = static_cast<float>(node.weeks);
            // For a total without a user the record's user fields keep the zeros it was
            // initialised with.
            if (!key.first.empty()) {
                const storage_weeks_user& u = *node.user;
                r.uid = static_cast<std::uint32_t>(u.uid);
                velor_copy_text(r.user, key.first.c_str());
                velor_copy_text(r.full_name, u.full_name);
                velor_copy_text(r.user_grp1, u.grp1);
                velor_copy_text(r.user_grp2, u.grp2);
                velor_copy_text(r.user_grp3, u.grp3);
                velor_copy_text(r.user_grp4, u.grp4);
                velor_copy_text(r.user_grp5, u.grp5);
                velor_copy_text(r.user_description, u.description);
                velor_copy_text(r.user_cost_center, u.cost_center);
            }
            if (rq_.setup->project_accounting != 0) {
                if (!key.second.empty()) {
                    const storage_weeks_project& p = *node.project;
                    velor_copy_text(r.project, key.second.c_str());
                    velor_copy_text(r.proj_grp1, p.grp1);
                    velor_copy_text(r.proj_grp2, p.grp2);
                    velor_copy_text(r.proj_grp3, p.grp3);
                    velor_copy_text(r.proj_grp4, p.grp4);
                    velor_copy_text(r.proj_grp5, p.grp5);
                    velor_copy_text(r.proj_description, p.description);
                    velor_copy_text(r.proj_cost_center, p.cost_center);
                } else {
                    // Without a project entry the storage group stands in as the project name, and
                    // the project's grouping fields stay empty.
                    velor_copy_text(r.project, node.group);
                }
            }
            if (rq_.debug)
                std::printf("writing storage for %s/%s of %f blocks ...\n", r.user, r.project,
                            static_cast<double>(r.counters[0]));
            result_->records.push_back(r);
        }
        if (rq_.debug) std::printf("all done merge_write_storage ...\n");
    }

    // Held by reference: the request, and the setup record it points to, must outlive the
    // valuation.
    const storage_weeks_request& rq_;
    storage_weeks_result* result_;
    std::string previous_file_;
    // Directory of the latest section record, needed for the messages about users and unmatched
    // ids.
    std::string directory_;
    std::int32_t last_uid_ = 1234;
    std::int32_t last_gid_ = 1234;
    bool section_whole_ = true;               // the current section's "11" record says it is whole
    std::set<std::string> named_in_section_;  // users of an incomplete section named so far
    status_code warning_ = ws::NORMAL;        // the first warning, the result of a valuation that went on
    std::map<std::pair<std::string, std::string>, total_node> totals_;
    std::map<std::string, storage_weeks_user> added_;        // users met only in the samples
    std::map<std::int32_t, storage_weeks_user> added_uids_;  // their uids, and uids given to named users
};

}  // namespace

// 1000 blocks held for 302400 seconds (3.5 days) give 0.5 * 1000 = 500 block weeks. The product is
// formed in double, so large block counts do not overflow an integer. On a negative interval weeks
// is left untouched.
status_code storage_calc_block_weeks(std::int64_t from, std::int64_t to, std::int64_t blocks, double* weeks)
{
    if (to < from) return ws::SDATGEDAT;
    *weeks = static_cast<double>(to - from) / 86400.0 / 7.0 * static_cast<double>(blocks);
    return ws::NORMAL;
}

status_code storage_block_weeks(const storage_weeks_request& request, storage_weeks_result* result)
{
    *result = storage_weeks_result{};
    // The one failure returned without a message; the result has already been emptied.
    if (request.setup == nullptr) return ws::NOSTRWIT;
    try {
        valuation v(request, result);
        const status_code st = v.run();
        // INCSECTION and DAMAGED are warnings and keep their records. For any other status the
        // records are cleared, but the file and line counts remain as far as they got.
        if (st != ws::NORMAL && st != ws::INCSECTION && st != ws::DAMAGED) result->records.clear();
        return st;
    } catch (const std::bad_alloc&) {
        // Memory can run out while records are being appended, so a partial list is dropped here.
        result->records.clear();
        return velor_report(ws::MALLOCERR);
    }
}
