// The three report verbs share one road: open the data file, check the
// listing name and the time bounds, read the description, and only then
// create the listing, process and print. A command that fails after the
// listing was created removes it, so a failed run never leaves behind a
// file that blocks the next one (listings are always created exclusively).
#include "report_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include "desc_parser.h"
#include "report_files.h"
#include "report_messages.h"
#include "report_process.h"
#include "report_times.h"
#include "velor/capacity.h"
#include "velor/commit_journal.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/file_life.h"
#include "velor/help.h"
#include "velor/io.h"
#include "velor/listing.h"
#include "velor/vocabulary.h"

namespace {

qualifier_table_row report_quals[] = {
    {"desc_file", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"output", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},
    {nullptr},
};

qualifier_table_row audit_quals[] = {
    {"before", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"desc_file", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"output", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},
    {"since", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {nullptr},
};

qualifier_table_row capacity_quals[] = {
    {"before", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"desc_file", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"output", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},
    {"since", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {nullptr},
};

parameter_table_row topic[] = {{"topic", "Topic:", VELOR_PARAM_OPTIONAL_REST}, {nullptr}};

// The listing of a report verb: its /OUTPUT, "A_digest.lis" or the
// verb's own default name.
velor_listing_plan listing_plan(const std::string& output, const char* default_name)
{
    velor_listing_plan plan;
    plan.output = output.c_str();
    plan.default_name = default_name;
    plan.too_long = RPT_ER_LISTOOLONG;
    plan.writing = RPT_ER_LISTMSG1;
    plan.complete = RPT_ER_LISTMSG2;
    return plan;
}

// Opens and parses the verb's description file into *desc.
status_code read_description(const char* verb, const char* default_name, report_kind kind, int stat_fd,
                             report_description* desc)
{
    const std::string name = report_desc_file_name((std::string(verb) + ".desc_file").c_str(), default_name);
    velor_io::unique_file in;
    if (velor_open_fp(in.put(), O_RDONLY, 0, "r", name.c_str(), VELOR_FP_PATH) != VELOR_ER_NORMAL) {
        return velor_report_syserr(RPT_ER_OPDFILE, name);
    }
    return rpt_scan_desc_file(in.get(), name.c_str(), kind, stat_fd, desc);
}

bool capacity_registered = false;

// What a report verb reads before its listing is made.
struct report_verb {
    const char* name;          // of the verb, whose qualifiers are read
    const char* listing_name;  // the listing file the output qualifier names by default
    const char* desc_name;     // the default description file
    report_kind kind;
    bool bounded;  // takes the since and before qualifiers
    int stat_fd;   // the statistics file the description is checked against, or -1
};

using report_body =
    std::function<status_code(const report_description&, const char* since, const char* before, std::FILE* out)>;

// The road of every report verb once its data file is open: the listing
// name, the time bounds, the description (adjust, when given, completes it),
// and only then the listing, the run and the listing's close.
status_code run_verb(const report_verb& verb, const std::function<void(report_description&)>& adjust,
                     const report_body& body)
{
    const std::string output = std::string(verb.name) + ".output";
    velor_listing out;
    status_code st = out.choose(listing_plan(output, verb.listing_name));
    if (st != VELOR_ER_NORMAL) return st;
    char since[VELOR_STAMP_LEN + 1] = {};
    char before[VELOR_STAMP_LEN + 1] = {};
    if (verb.bounded && (st = report_get_times(since, before)) != RPT_ER_NORMAL) return st;
    report_description desc;
    if ((st = read_description(verb.name, verb.desc_name, verb.kind, verb.stat_fd, &desc)) != RPT_ER_NORMAL) return st;
    if (adjust) adjust(desc);
    if ((st = out.open()) != VELOR_ER_NORMAL) return st;
    if ((st = body(desc, since, before, out.out())) != RPT_ER_NORMAL) return st;
    return (st = out.finish()) == VELOR_ER_NORMAL ? RPT_ER_NORMAL : st;
}

}  // namespace

verb_table_row report_command_table[] = {
    {"audit", report_audit, audit_quals},
    {"bye", report_exit},
    {"capacity", report_capacity, capacity_quals},
    {"help", report_help, nullptr, topic},
    {"ident", report_ident},
    {"exit", report_exit},
    {"quit", report_exit},
    {"report", report_report, report_quals},
    {nullptr},
};

std::string report_desc_file_name(const char* qualifier, const char* default_name)
{
    char* value = nullptr;
    std::int32_t length = 0;
    if (velor_get_value(qualifier, &value, &length) == VELOR_ER_PRESENT) return std::string(value, length);
    return velor_data_path(default_name);
}

status_code report_report()
{
    velor_io::unique_fd stat;
    const status_code st = velor_open_fd(stat.put(), O_RDONLY, 0, nullptr, VELOR_FID_STAT_DAT);
    if (st != VELOR_ER_NORMAL) return st;
    const report_verb verb{"report", "A_digest.lis", "A_rpt_desc.sys", report_kind::usage, false, stat.get()};
    return run_verb(verb, nullptr, [&](const report_description& desc, const char*, const char*, std::FILE* out) {
        return report_usage(desc, stat.get(), out);
    });
}

status_code report_audit()
{
    velor_io::unique_fd audit;
    const status_code st = velor_open_fd(audit.put(), O_RDONLY, 0, nullptr, VELOR_FID_AUDIT);
    if (st != VELOR_ER_NORMAL) return st;
    const report_verb verb{"audit", "A_audit.lis", "A_audit_desc.sys", report_kind::audit, true, -1};
    return run_verb(verb, nullptr,
                    [&](const report_description& desc, const char* since, const char* before, std::FILE* out) {
                        return report_process_audit_stats(desc, audit.get(), since, before, out);
                    });
}

status_code report_capacity()
{
    if (!capacity_registered) {
        const status_code st = morvg_establish_facility(&capacity_messages);
        if (st != VELOR_ER_NORMAL) return st;
        capacity_registered = true;
    }
    velor_io::unique_fd cap;
    std::int64_t interval = 0;
    const status_code st = velor_open_capacity(cap.put(), O_RDONLY, &interval);
    if (st != VELOR_ER_NORMAL) return st;
    const report_verb verb{"capacity", "A_capacity.lis", "A_cap_desc.sys", report_kind::capacity, true, -1};
    const auto by_hours = [](report_description& desc) {
        if (!desc.category_flag) desc.capacity_category_type = 2;  // hours
    };
    return run_verb(verb, by_hours,
                    [&](const report_description& desc, const char* since, const char* before, std::FILE* out) {
                        return report_capacity_run(desc, cap.get(), interval, since, before, out);
                    });
}

status_code report_help()
{
    char* value = nullptr;
    std::int32_t length = 0;
    if (velor_get_value("help.topic", &value, &length) == VELOR_ER_PRESENT) return velor_help("A_digest.hlp", value);
    return velor_help("A_digest.hlp", nullptr);
}

status_code report_ident()
{
    velor_display_version();
    velor_type_error_message(RPT_ER_PROGIDENT, 4, 1);
    return RPT_ER_NORMAL;
}

status_code report_exit() { return velor_exit_verb(); }

int report_main(int argc, const char* const* argv)
{
    status_code st = morvg_establish_facility(&report_messages);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    // A program that cannot start says so in its exit status, so that a
    // shell script sees the failure.
    // Help reads only the help file, so it needs no configured site.
    const verb_table_row* given = velor_command_line_verb(argc, argv, report_command_table);
    if (given && given->handler == report_help)
        return static_cast<int>(velor_command_loop(argc, argv, report_command_table, "REPORT>"));
    // No report reads half of a selection's commit that a kill cut short.
    st = velor_commit_recover(VELOR_SELECTION_JOURNAL);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    st = report_open();
    if (st != RPT_ER_NORMAL) return static_cast<int>(st);
    return static_cast<int>(velor_command_loop(argc, argv, report_command_table, "REPORT>"));
}
