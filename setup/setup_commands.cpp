// The setup program's command tables, the dispatch of ADD, MODIFY, REMOVE
// and REPORT by file qualifier, and the shell verbs.
#include "setup_commands.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "setup_dbinst.h"
#include "setup_files.h"
#include "setup_handlers.h"
#include "setup_layers.h"
#include "setup_listing.h"
#include "setup_messages.h"
#include "velor/commit_journal.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/help.h"
#include "velor/vocabulary.h"

namespace {

// Runs the setup program from tables: a verb's row names its handler, qualifiers and parameters,
// and the file qualifier on the command then selects the handler for one data file. setup_main
// fills in the forbidden pairs, settles an interrupted commit, opens the files and enters the
// command loop; a HELP on the command line skips the settling and opening. Most verbs run inside a
// lock wrapper over the whole file set and ask given() what the parser found. The file descriptors
// are globals shared with the handlers, so a scan has to rewind before it reads.
constexpr std::uint32_t NONE = VELOR_VALUE_NONE;
constexpr std::uint32_t REQUIRED = VELOR_VALUE_REQUIRED;
constexpr std::uint32_t OPTIONAL = VELOR_VALUE_OPTIONAL;
constexpr std::uint32_t LIST = VELOR_VALUE_REQUIRED | VELOR_LIST_ALLOWED;
constexpr std::uint32_t DIGITS = VELOR_VALUE_REQUIRED | VELOR_TYPE_NUMERIC;
// Takes no value but has a negated form, so a verb can tell three cases apart: given, negated and
// not mentioned. setup_confirmation_wanted depends on that for /CONFIRM.
constexpr std::uint32_t NEGATABLE = VELOR_VALUE_NONE | VELOR_NEGATABLE;

// The same nine flags as disable_keys, in another order. A flag added to one table needs a row in
// the other, or it could be switched one way only. The row with the null name ends the table.
keyword_table_row enable_keys[] = {
    {"clump_support"},        {"db_absolute_daily"},
    {"db_absolute_shift"},    {"db_user_grouping"},
    {"CXbatch_accounting"},   {"project_accounting"},
    {"proprietary_software"}, {"terminal_by_user"},
    {"user_accounting"},      {nullptr},
};
keyword_table_row disable_keys[] = {
    {"clump_support"},        {"CXbatch_accounting"},
    {"db_absolute_daily"},    {"db_absolute_shift"},
    {"db_user_grouping"},     {"project_accounting"},
    {"proprietary_software"}, {"terminal_by_user"},
    {"user_accounting"},      {nullptr},
};
// The keywords have to match those of db_types in setup_dbinst.cpp, which looks each one up as
// "dbtype." plus the keyword. A type added in one place only could be typed but not found, or the
// other way round.
keyword_table_row dbtype_keys[] = {
    {"oracle", nullptr, VELOR_NEGATABLE},
    {"qsl", nullptr, VELOR_NEGATABLE},
    {"corvetta", nullptr, VELOR_NEGATABLE},
    {"sybase", nullptr, VELOR_NEGATABLE},
    {nullptr},
};
keyword_table_row cxbatch_proj_method_keys[] = {{"name"}, {"symbol"}, {nullptr}};
keyword_table_row gid_method_keys[] = {{"group"}, {"project"}, {nullptr}};
keyword_table_row proration_method_keys[] = {{"absolute"}, {"connect"}, {"login"}, {"logout"}, {nullptr}};
keyword_table_row shift_day_keys[] = {
    {"monday"}, {"tuesday"}, {"wednesday"}, {"thursday"}, {"friday"}, {"saturday"}, {"sunday"}, {"holiday"}, {nullptr},
};

constexpr std::uint32_t PREQ = VELOR_PARAM_REQUIRED;
constexpr std::uint32_t POPT = VELOR_PARAM_OPTIONAL;

parameter_table_row topic[] = {{"topic", "Topic:", VELOR_PARAM_OPTIONAL_REST}, {nullptr}};
parameter_table_row date_param[] = {{"date", "Date:", PREQ}, {nullptr}};
parameter_table_row image_param[] = {
    {"image_name", "Image Name:", PREQ}, {"package_name", "Package Name:", PREQ}, {nullptr}};
parameter_table_row remove_image_param[] = {{"image_name", "Image Name:", PREQ}, {nullptr}};
// The "only" tables make the name optional. REPORT uses them, so a listing can be asked for
// without naming a record, and MODIFY /TERMINAL uses the terminal one; the plain tables above make
// the parser insist on a name.
parameter_table_row image_only_param[] = {{"image_name", "Image Name:", POPT}, {nullptr}};
parameter_table_row package_only_param[] = {{"package_name", "Package Name:", POPT}, {nullptr}};
parameter_table_row queue_param[] = {{"queue_name", "Queue Name:", PREQ}, {nullptr}};
parameter_table_row queue_only_param[] = {{"queue_name", "Queue Name:", POPT}, {nullptr}};
parameter_table_row shift_param[] = {{"shift_name", "Shift Name:", PREQ}, {nullptr}};
parameter_table_row shift_only_param[] = {{"shift_name", "Shift Name:", POPT}, {nullptr}};
parameter_table_row term_param[] = {{"terminal_name", "Terminal Name:", PREQ}, {nullptr}};
parameter_table_row term_only_param[] = {{"terminal_name", "Terminal Name:", POPT}, {nullptr}};
// Optional because all four /DBINST verbs share it and REPORT needs no name. The add, modify and
// remove handlers therefore test for a missing name themselves and answer VELOR_ER_ABSENT.
parameter_table_row dbi_param[] = {{"instance_name", "Instance Name:", POPT}, {nullptr}};
// An empty table: the verbs that use it have no parameter of their own, and a name or date comes
// from the parameter table of the file qualifier given.
parameter_table_row node_param[] = {{nullptr}};

// File qualifiers carry a parameter table and the others a keyword table or value flags. /USERNAME
// and /PASSWORD may come without a value, because the instance handler then asks for it at the
// terminal.
qualifier_table_row add_quals[] = {
    {"batch", nullptr, nullptr, nullptr, NONE},           {"holiday", nullptr, date_param, nullptr, NONE},
    {"image", nullptr, image_param, nullptr, NONE},       {"print", nullptr, nullptr, nullptr, NONE},
    {"queue", nullptr, queue_param, nullptr, NONE},       {"shift", nullptr, shift_param, nullptr, NONE},
    {"description", nullptr, nullptr, nullptr, REQUIRED}, {"days", nullptr, nullptr, shift_day_keys, LIST},
    {"start_time", nullptr, nullptr, nullptr, REQUIRED},  {"terminal", nullptr, term_param, nullptr, NONE},
    {"tp_group", nullptr, nullptr, nullptr, REQUIRED},    {"tp_factor", nullptr, nullptr, nullptr, REQUIRED},
    {"dbinst", nullptr, dbi_param, nullptr, NONE},        {"dbtype", nullptr, nullptr, dbtype_keys, LIST},
    {"username", nullptr, nullptr, nullptr, OPTIONAL},    {"password", nullptr, nullptr, nullptr, OPTIONAL},
    {"frequency", nullptr, nullptr, nullptr, OPTIONAL},   {nullptr},
};

// Serves both MODIFY and DEFAULT, so a qualifier added for one is accepted by the other as well
// unless forbidden_pairs rules it out. /FREQUENCY must bring its value here, unlike in ADD, where
// a template record supplies one.
qualifier_table_row mod_quals[] = {
    {"capacity_interval", nullptr, nullptr, nullptr, DIGITS},
    {"confirm", nullptr, nullptr, nullptr, NEGATABLE},
    {"validation_routine", nullptr, nullptr, nullptr, REQUIRED},
    {"cxbatch_proj_method", nullptr, nullptr, cxbatch_proj_method_keys, REQUIRED},
    {"description", nullptr, nullptr, nullptr, REQUIRED},
    {"digit_separator", nullptr, nullptr, nullptr, REQUIRED},
    {"disable", nullptr, nullptr, disable_keys, LIST},
    {"enable", nullptr, nullptr, enable_keys, LIST},
    {"gid_method", nullptr, nullptr, gid_method_keys, REQUIRED},
    {"header", nullptr, nullptr, nullptr, REQUIRED},
    {"holiday", nullptr, date_param, nullptr, NONE},
    {"memory_demand_algorithm", nullptr, nullptr, nullptr, DIGITS},
    {"monprefix", nullptr, nullptr, nullptr, REQUIRED},
    {"monsuffix", nullptr, nullptr, nullptr, REQUIRED},
    {"proration_method", nullptr, nullptr, proration_method_keys, REQUIRED},
    {"radix_point", nullptr, nullptr, nullptr, REQUIRED},
    {"retry_count", nullptr, nullptr, nullptr, REQUIRED},
    {"terminal", nullptr, term_only_param, nullptr, NONE},
    {"tp_group", nullptr, nullptr, nullptr, REQUIRED},
    {"tp_factor", nullptr, nullptr, nullptr, REQUIRED},
    {"xsession_location", nullptr, nullptr, nullptr, REQUIRED},
    {"dbinst", nullptr, dbi_param, nullptr, NONE},
    {"dbtype", nullptr, nullptr, dbtype_keys, LIST},
    {"username", nullptr, nullptr, nullptr, OPTIONAL},
    {"password", nullptr, nullptr, nullptr, OPTIONAL},
    {"frequency", nullptr, nullptr, nullptr, REQUIRED},
    {nullptr},
};

qualifier_table_row remove_quals[] = {
    {"batch", nullptr, nullptr, nullptr, NONE},      {"confirm", nullptr, nullptr, nullptr, NEGATABLE},
    {"holiday", nullptr, date_param, nullptr, NONE}, {"image", nullptr, remove_image_param, nullptr, NONE},
    {"print", nullptr, nullptr, nullptr, NONE},      {"queue", nullptr, queue_param, nullptr, NONE},
    {"shift", nullptr, shift_param, nullptr, NONE},  {"terminal", nullptr, term_param, nullptr, NONE},
    {"dbinst", nullptr, dbi_param, nullptr, NONE},   {nullptr},
};

// /HOLIDAY has no parameter table here, although ADD, MODIFY and REMOVE give it a date: the
// listing is not asked for by date.
qualifier_table_row report_quals[] = {
    {"batch", nullptr, nullptr, nullptr, NONE},
    {"days", nullptr, nullptr, shift_day_keys, LIST},
    {"flags", nullptr, nullptr, nullptr, NONE},
    {"heading", nullptr, nullptr, nullptr, NEGATABLE},
    {"holiday", nullptr, nullptr, nullptr, NONE},
    {"image", nullptr, image_only_param, nullptr, NONE},
    {"lines", nullptr, nullptr, nullptr, DIGITS},
    {"output", nullptr, nullptr, nullptr, OPTIONAL},
    {"package", nullptr, package_only_param, nullptr, NONE},
    {"print", nullptr, nullptr, nullptr, NONE},
    {"queue", nullptr, queue_only_param, nullptr, NONE},
    {"shift", nullptr, shift_only_param, nullptr, NONE},
    {"terminal", nullptr, term_only_param, nullptr, NONE},
    {"titles", nullptr, nullptr, nullptr, NEGATABLE},
    {"dbinst", nullptr, dbi_param, nullptr, NONE},
    {nullptr},
};

// The forbidden combinations of the file and setting qualifiers. "default"
// is the DEFAULT verb itself. /BATCH and /PRINT may be given together: the
// queue verbs then take both types.
struct forbidden {
    const char* first;
    const char* second;
};
// One list serves all five verbs, so it also holds pairs that a verb's own table cannot produce,
// such as holiday with lines under ADD. Pairs have no direction: {"holiday", "queue"} is not
// repeated as {"queue", "holiday"}.
constexpr forbidden forbidden_pairs[] = {
    {"holiday", "batch"},
    {"holiday", "confirm"},
    {"holiday", "validation_routine"},
    {"holiday", "cxbatch_proj_method"},
    {"holiday", "default"},
    {"holiday", "digit_separator"},
    {"holiday", "disable"},
    {"holiday", "enable"},
    {"holiday", "gid_method"},
    {"holiday", "header"},
    {"holiday", "heading"},
    {"holiday", "lines"},
    {"holiday", "memory_demand_algorithm"},
    {"holiday", "monprefix"},
    {"holiday", "monsuffix"},
    {"holiday", "package"},
    {"holiday", "print"},
    {"holiday", "proration_method"},
    {"holiday", "queue"},
    {"holiday", "radix_point"},
    {"holiday", "titles"},
    {"holiday", "tp_factor"},
    {"holiday", "tp_group"},
    {"holiday", "capacity_interval"},
    {"image", "batch"},
    {"image", "days"},
    {"image", "description"},
    {"image", "queue"},
    {"image", "package"},
    {"image", "print"},
    {"image", "start_time"},
    {"image", "tp_group"},
    {"image", "tp_factor"},
    {"image", "capacity_interval"},
    {"terminal", "batch"},
    {"terminal", "validation_routine"},
    {"terminal", "cxbatch_proj_method"},
    {"terminal", "days"},
    {"terminal", "default"},
    {"terminal", "disable"},
    {"terminal", "enable"},
    {"terminal", "gid_method"},
    {"terminal", "header"},
    {"terminal", "image"},
    {"terminal", "memory_demand_algorithm"},
    {"terminal", "monprefix"},
    {"terminal", "monsuffix"},
    {"terminal", "package"},
    {"terminal", "print"},
    {"terminal", "proration_method"},
    {"terminal", "queue"},
    {"terminal", "shift"},
    {"terminal", "start_time"},
    {"terminal", "capacity_interval"},
    {"print", "days"},
    {"print", "start_time"},
    {"print", "tp_group"},
    {"print", "tp_factor"},
    {"print", "capacity_interval"},
    {"batch", "days"},
    {"batch", "start_time"},
    {"batch", "tp_group"},
    {"batch", "tp_factor"},
    {"batch", "capacity_interval"},
    {"queue", "days"},
    {"queue", "description"},
    {"queue", "start_time"},
    {"queue", "tp_group"},
    {"queue", "tp_factor"},
    {"queue", "capacity_interval"},
    {"shift", "batch"},
    {"shift", "image"},
    {"shift", "package"},
    {"shift", "print"},
    {"shift", "queue"},
    {"shift", "tp_group"},
    {"shift", "tp_factor"},
    {"shift", "capacity_interval"},
    {"package", "days"},
    {"package", "start_time"},
    {"package", "tp_group"},
    {"package", "tp_factor"},
    {"package", "capacity_interval"},
};
// Catches a row lost or doubled while editing; the number has to be changed together with the
// list.
static_assert(std::size(forbidden_pairs) == 83);

// The pairs as each verb's parser sees them. A qualifier is named through
// its verb ("report.holiday"), so the HOLIDAY keyword of /DAYS is never
// taken for the /HOLIDAY qualifier.
struct verb_disallows {
    // Owns the text that pairs points into. Once pairs is filled this vector must not grow or
    // change, since moving a string can move its characters.
    std::vector<std::string> names;
    // Ends with a pair of nulls. The verb table keeps the bare data() pointer, so this vector must
    // stay as it is for the rest of the run.
    std::vector<disallow_pair> pairs;
};

// Builds a verb's list on the first call and hands out the same static object afterwards, which
// keeps the pointers stored in the verb table valid until the program ends.
verb_disallows& disallows_of(const char* verb_name)
{
    static verb_disallows lists[5];
    static const char* const verbs[5] = {"add", "default", "modify", "remove", "report"};
    for (int i = 0; i < 5; ++i) {
        if (std::string(verbs[i]) != verb_name) continue;
        verb_disallows& d = lists[i];
        // An empty list means not built yet. A built one holds at least its closing null pair, so
        // the work is done once for each verb.
        if (d.pairs.empty()) {
            // Under MODIFY the pair holiday and default becomes "modify.holiday" and "default".
            // The verb name gets no prefix because it is not a qualifier of anything.
            auto element = [&](const char* e) {
                return std::string(e) == "default" ? std::string(e) : std::string(verbs[i]) + "." + e;
            };
            // Two names for each of the 83 pairs, 166 strings. With the room reserved and the
            // pointers taken only in the second loop, no string moves after its address has been
            // stored.
            d.names.reserve(2 * std::size(forbidden_pairs));
            for (const forbidden& f : forbidden_pairs) {
                d.names.push_back(element(f.first));
                d.names.push_back(element(f.second));
            }
            // Names lie two by two: k = 0 joins names 0 and 1, and k = 164 joins the last two, 164
            // and 165.
            for (std::size_t k = 0; k < d.names.size(); k += 2)
                d.pairs.push_back({d.names[k].c_str(), d.names[k + 1].c_str()});
            // The parser receives a pointer without a length, so this null pair is what ends the
            // list.
            d.pairs.push_back({nullptr, nullptr});
        }
        return d;
    }
    // Reached for a name outside verbs, which then gets the slot of ADD. Every verb in the command
    // table that has qualifiers is among the five, and a new one has to be added to verbs, with
    // both array sizes and the loop bound raised.
    return lists[0];
}

// Asks for the qualifier under the verb that is running, in the same "verb.qualifier" form as the
// forbidden pairs. A negated qualifier does not count as given.
bool given(const std::string& verb_name, const char* qualifier)
{
    return velor_present((verb_name + "." + qualifier).c_str()) == VELOR_ER_PRESENT;
}

struct route {
    const char* qualifier;
    velor_handler handler;
};

// Takes the first route whose qualifier was given, in the order of the list and not of the command
// line, and passes the handler's status on unchanged.
status_code dispatch(const char* verb_name, std::initializer_list<route> routes)
{
    for (const route& r : routes)
        if (given(verb_name, r.qualifier)) return r.handler();
    // No file was named. ADD /PRINT without /QUEUE ends here too, because /PRINT has no route of
    // its own.
    return velor_report(SETUP_ER_ABSENT);
}

// Prints the version of the first record of one file.
void print_version(const char* name, int version) { velor_type_error_message(SETUP_ER_FILVER, name, version); }

// The descriptors stay open between commands and stand wherever the last one left them, so reading
// a first record needs this step.
status_code seek_start(int fd, data_file_id id) { return velor_lseek(fd, 0, SEEK_SET, nullptr, id); }

// Every verb that reads the file set runs under the command locks of all its
// files, taken in one order: what it decided from what it read (a free row,
// a name not yet there) still holds when it writes, and a file another
// process replaced meanwhile is opened anew.
// A question lets them go and takes them again. A listing only reads: it
// takes the shared locks, so other readers go on.
constexpr velor_command_locks::file setup_files[] = {
    {&setup_fildes, VELOR_FID_CONFIG}, {&hol_fildes, VELOR_FID_HOLIDAY}, {&im_fildes, VELOR_FID_IMGMAP},
    {&qm_fildes, VELOR_FID_QUEUEMAP},  {&sh_fildes, VELOR_FID_SHIFT},    {&term_param_fildes, VELOR_FID_TERM_PAR},
    {&dbinst_fildes, VELOR_FID_DBINST}};
// The plan holds the addresses of the descriptors and not their numbers, because a number is set
// only when its file is opened and may change when the file is opened anew.
constexpr velor_lock_plan setup_locks{setup_files};

}  // namespace

// Not const, because setup_main writes the disallows field of each row that has qualifiers. HELP
// and the three leaving verbs run without locks, and REPORT alone takes the shared ones. A new
// verb that reads or writes the file set needs a wrapper here; its handler takes no command locks
// itself.
verb_table_row setup_command_table[] = {
    {"add", velor_locked<setup_locks, setup_add>, add_quals, node_param, nullptr},
    {"bye", setup_exit},
    {"compress", velor_locked<setup_locks, setup_compress>},
    {"default", velor_locked<setup_locks, setup_default>, mod_quals, nullptr, nullptr},
    {"help", setup_help, nullptr, topic},
    {"ident", velor_locked<setup_locks, setup_ident>},
    {"exit", setup_exit},
    {"modify", velor_locked<setup_locks, setup_modify>, mod_quals, node_param, nullptr},
    {"quit", setup_exit},
    {"remove", velor_locked<setup_locks, setup_remove>, remove_quals, node_param, nullptr},
    {"report", velor_shared_locked<setup_locks, setup_report>, report_quals, node_param, nullptr},
    {nullptr},
};

status_code setup_add()
{
    // The order decides when two file qualifiers arrive together and no forbidden pair stops them:
    // /TERMINAL with /HOLIDAY runs the terminal handler.
    return dispatch("add", {{"terminal", setup_add_term},
                            {"holiday", setup_add_holiday},
                            {"image", setup_add_image},
                            {"queue", setup_add_queue},
                            {"shift", setup_add_shift},
                            {"dbinst", setup_add_dbinst}});
}

status_code setup_modify()
{
    // Images, queues and shifts have no route, and mod_quals does not offer their qualifiers
    // either. MODIFY with only a setting such as /HEADER ends in SETUP_ER_ABSENT.
    return dispatch(
        "modify",
        {{"holiday", setup_modify_holiday}, {"terminal", setup_modify_term}, {"dbinst", setup_modify_dbinst}});
}

status_code setup_remove()
{
    return dispatch("remove", {{"terminal", setup_remove_term},
                               {"holiday", setup_remove_holiday},
                               {"image", setup_remove_image},
                               {"queue", setup_remove_queue},
                               {"shift", setup_remove_shift},
                               {"dbinst", setup_remove_dbinst}});
}

status_code setup_report()
{
    // Not done through dispatch, because REPORT without a file qualifier is no error: it falls
    // through to the node listing at the end.
    const route routes[] = {{"terminal", setup_report_term}, {"holiday", setup_report_holiday},
                            {"image", setup_report_image},   {"package", setup_report_package},
                            {"queue", setup_report_queue},   {"shift", setup_report_shift},
                            {"dbinst", setup_report_dbinst}};
    for (const route& r : routes)
        if (given("report", r.qualifier)) return r.handler();
    // A command with /QUEUE has already returned from the loop, so /BATCH or /PRINT here has no
    // queue listing to narrow and is refused before the node listing could ignore it.
    if (given("report", "batch") || given("report", "print")) {
        return velor_report(SETUP_ER_CONFLICT);
    }
    return setup_report_node();
}

status_code setup_exit()
{
    // The cleanup object in setup_main calls this again when the program leaves through there, and
    // on the HELP path with nothing opened, so setup_close_files has to bear both.
    setup_close_files();
    return velor_exit_verb();
}

status_code setup_help() { return velor_help_verb("A_config.hlp"); }

// Reads a record from all seven files before it prints anything, so a file that cannot be read
// gives its message and no half-finished version list.
status_code setup_ident()
{
    setup_node_record node{};
    status_code st = setup_read_default_node(&node);
    if (st != VELOR_ER_NORMAL) {
        // A failed seek is passed on without a message, as after seek_start below; any other
        // failure is printed here with the file's name.
        if (st != VELOR_ER_POSERR) velor_type_error_message(st, "A_config.sys");
        return st;
    }
    term_param_record term{};
    // The terminal file is searched by name, so the version shown is that of the DEFAULT
    // terminal's record, wherever it stands in the file.
    velor_copy_text(term.terminal_name, "DEFAULT");
    st = velor_read_eq_term_param(term_param_fildes, &term, 1);
    if (st != VELOR_ER_NORMAL) {
        if (st != VELOR_ER_POSERR) velor_type_error_message(st, "A_term_par.sys");
        return st;
    }

    holiday_record holiday{};
    image_map_record image{};
    queue_map_record queue{};
    shift_record shift{};
    // Lets one loop read four record types. The reader casts rec back to its own type, so the
    // reader and the record in a row must belong together; the compiler cannot check that through
    // the void pointer.
    struct first_row {
        int fd;
        data_file_id id;
        const char* name;
        status_code (*read)(int, void*);
        void* rec;
    };
    // Built on each call, after the lock wrapper has run, so it copies the descriptors as they are
    // now.
    const first_row rows[] = {
        {hol_fildes, VELOR_FID_HOLIDAY, "A_holiday.sys",
         [](int fd, void* r) { return velor_read_holiday(fd, static_cast<holiday_record*>(r)); }, &holiday},
        {im_fildes, VELOR_FID_IMGMAP, "A_imgmap.sys",
         [](int fd, void* r) { return velor_read_image_map(fd, static_cast<image_map_record*>(r)); }, &image},
        {qm_fildes, VELOR_FID_QUEUEMAP, "A_queuemap.sys",
         [](int fd, void* r) { return velor_read_queue_map(fd, static_cast<queue_map_record*>(r)); }, &queue},
        {sh_fildes, VELOR_FID_SHIFT, "A_shift.sys",
         [](int fd, void* r) { return velor_read_shift(fd, static_cast<shift_record*>(r)); }, &shift},
    };
    for (const first_row& r : rows) {
        if ((st = seek_start(r.fd, r.id)) != VELOR_ER_NORMAL) return st;
        // End of file counts as a failure as well: an empty file stops IDENT with that status and
        // the file's name.
        if ((st = r.read(r.fd, r.rec)) != VELOR_ER_NORMAL) {
            return velor_report(st, r.name);
        }
    }

    dbinst_record instance{};
    if ((st = seek_start(dbinst_fildes, VELOR_FID_DBINST)) != VELOR_ER_NORMAL) return st;
    // This reader passes over deleted rows, so the version comes from the first live instance and
    // not necessarily from the first line.
    if ((st = velor_read_dbinst(dbinst_fildes, &instance)) != VELOR_ER_NORMAL) {
        return velor_report(st, "A_dbinst.sys");
    }

    velor_display_version();
    velor_type_error_message(SETUP_ER_PROGIDENT, 6, 1);
    print_version("A_config.sys", node.version);
    print_version("A_holiday.sys", holiday.version);
    print_version("A_imgmap.sys", image.version);
    print_version("A_queuemap.sys", queue.version);
    print_version("A_shift.sys", shift.version);
    print_version("A_term_par.sys", term.version);
    print_version("A_dbinst.sys", instance.version);
    return SETUP_ER_NORMAL;
}

int setup_main(int argc, const char* const* argv)
{
    // Comes first so that the later steps can report with the setup program's own messages.
    status_code st = morvg_establish_facility(&setup_messages);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    // Has to be done before the command line is parsed for the first time. Verbs without
    // qualifiers have nothing to forbid and keep an empty field.
    for (verb_table_row* v = setup_command_table; v->name; ++v)
        if (v->qualifiers) v->disallows = disallows_of(v->name).pairs.data();

    // The data files stay open for the session and close on every way out.
    struct open_files {
        open_files() = default;
        open_files(const open_files&) = delete;
        open_files& operator=(const open_files&) = delete;
        // The object exists before setup_open is called, so files opened ahead of one that fails
        // are closed as well.
        ~open_files() { setup_close_files(); }
    } const files;
    // Help reads only the help file, so it needs no setup files yet.
    const verb_table_row* given = velor_command_line_verb(argc, argv, setup_command_table);
    // The test compares handlers, so the HELP row must keep setup_help bare; behind a lock wrapper
    // it would no longer match. A HELP typed later at the prompt runs with the files already open.
    if (given && given->handler == setup_help)
        return static_cast<int>(velor_command_loop(argc, argv, setup_command_table, "SETUP>"));
    // The maps that the selection's commit puts in place are settled first:
    // a commit that a kill cut short is undone before they are opened.
    st = velor_commit_recover(VELOR_SELECTION_JOURNAL);
    // Without a settled commit the maps could be half old and half new, so nothing is opened.
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    bool fatal = false;
    st = setup_open(&fatal);
    // Only fatal ends the program here. Any other status from setup_open is dropped, and st is
    // taken over by the command loop.
    if (fatal) return static_cast<int>(st);
    st = velor_command_loop(argc, argv, setup_command_table, "SETUP>");
    return static_cast<int>(st);
}
