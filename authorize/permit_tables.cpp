// Command tables of the authorization program: verbs, qualifiers,
// keywords, parameters and the combinations the parser refuses.
#include "permit.h"

#include "velor/datafile.h"
#include "velor/file_life.h"

namespace {

// These short names serve keyword rows and qualifier rows alike. Rows that need another mix, such
// as an optional value, spell out the VELOR_ flags in place.
constexpr std::uint32_t REQ = VELOR_VALUE_REQUIRED;
// NUM already holds the value-required bit, so a row with NUM needs no REQ beside it: the numeric
// type is added to the demand for a value and does not replace it.
constexpr std::uint32_t NUM = VELOR_VALUE_REQUIRED | VELOR_TYPE_NUMERIC;
// LIST lets one qualifier carry several keywords, for example enable with switch_gid and
// revert_gid together. The rows that use it here each point to a keyword table.
constexpr std::uint32_t LIST = VELOR_VALUE_REQUIRED | VELOR_LIST_ALLOWED;
// The negated form is the name with "no" in front, the spelling that disallows counts on in
// noverify and validation_method.nouserproj.
constexpr std::uint32_t NEG = VELOR_NEGATABLE;

// A parameter row holds a name, a prompt and flags. The row with a null name ends the table: verb
// and qualifier rows store only the table, without a length, so a scan would run past the array if
// the terminator were left out. The keyword, qualifier, disallow and verb tables end the same way.
parameter_table_row user_param[] = {{"username", "Username:", VELOR_PARAM_REQUIRED}, {nullptr}};
// Stands in for user_param when project is given to add, modify, remove or report, so that the
// command asks for a project name and not for a user name.
parameter_table_row proj_param[] = {{"projname", "Project:", VELOR_PARAM_REQUIRED}, {nullptr}};
// Source first, target second. The numbered names let a handler fetch each one by itself, and both
// are required because neither copy nor rename can work with a single name.
parameter_table_row copy_ren_user_param[] = {{"username1", "Existing username:", VELOR_PARAM_REQUIRED},
                                             {"username2", "New username:", VELOR_PARAM_REQUIRED},
                                             {nullptr}};
// Same shape as copy_ren_user_param. The project row of copy_ren_quals points to it, so copy and
// rename serve projects without verbs of their own.
parameter_table_row copy_ren_proj_param[] = {{"projname1", "Existing project:", VELOR_PARAM_REQUIRED},
                                             {"projname2", "New project:", VELOR_PARAM_REQUIRED},
                                             {nullptr}};
// A validation pair is named by both parts. authorize_val_remove fetches the values by name,
// projname before username, so the order here only sets the order of the prompts; a name changed
// here must be changed there too.
parameter_table_row add_rem_user_proj_param[] = {
    {"username", "Username:", VELOR_PARAM_REQUIRED}, {"projname", "Project:", VELOR_PARAM_REQUIRED}, {nullptr}};
// The flag makes the topic optional and lets this one row take the rest of the line, so help needs
// no further rows for subtopics.
parameter_table_row topic[] = {{"topic", "Topic:", VELOR_PARAM_OPTIONAL_REST}, {nullptr}};

// enable and disable each have their own rows: the parser marks what was
// given in the rows themselves.
#define SWITCH_KEYWORDS                                                                                    \
    {"default_project"}, {"project_accounting"}, {"switch_directory"}, {"switch_gid"}, {"switch_project"}, \
        {"project_validation"}, {"revert_directory"}, {"revert_gid"},                                      \
    {                                                                                                      \
        nullptr                                                                                            \
    }
// The macro keeps both lists alike: a keyword added there can be enabled and disabled. With one
// array for both, enable with switch_gid and disable with revert_gid would leave two marks and no
// way to tell which qualifier each belongs to.
keyword_table_row enable_keys[] = {SWITCH_KEYWORDS};
keyword_table_row disable_keys[] = {SWITCH_KEYWORDS};

// Each method can be negated, and validation_method takes a list, so one command can turn password
// on and custom off. Giving both forms of the same method is refused by the dotted pairs in
// disallows. A method that is not mentioned has neither form marked.
keyword_table_row validation_method_keys[] = {
    {"userproj", nullptr, NEG}, {"password", nullptr, NEG}, {"custom", nullptr, NEG}, {nullptr}};

// Action words repeat between prt_action and switch_action, and again between the five parts, so
// each place has an array of its own. A shared array would mix the marks, as with enable and
// disable.
keyword_table_row prt1_action_keys[] = {{"use_default_value"}, {"value_optional"}, {"value_required"}, {nullptr}};
// Unlike the prt_action list, this one has no value_optional: a switch either uses the default
// value or requires one.
keyword_table_row switch1_action_keys[] = {{"use_default_value"}, {"value_required"}, {nullptr}};
// A keyword row holds a name, a table of the words its value may be, and flags. The prompt and the
// positions have no word table, so their values are free text or numbers; the two actions take one
// word each, since they carry REQ and not LIST.
keyword_table_row project_part1_keys[] = {{"prompt", nullptr, REQ},
                                          {"start_position", nullptr, NUM},
                                          {"end_position", nullptr, NUM},
                                          {"prt_action", prt1_action_keys, REQ},
                                          {"switch_action", switch1_action_keys, REQ},
                                          {nullptr}};

keyword_table_row prt2_action_keys[] = {{"use_default_value"}, {"value_optional"}, {"value_required"}, {nullptr}};
keyword_table_row switch2_action_keys[] = {{"use_default_value"}, {"value_required"}, {nullptr}};
// Same keywords as part 1, but separate rows. When prt1 and prt2 both give start_position in one
// command, one mark lands in project_part1_keys and the other here, and neither hides the other.
keyword_table_row project_part2_keys[] = {{"prompt", nullptr, REQ},
                                          {"start_position", nullptr, NUM},
                                          {"end_position", nullptr, NUM},
                                          {"prt_action", prt2_action_keys, REQ},
                                          {"switch_action", switch2_action_keys, REQ},
                                          {nullptr}};

keyword_table_row prt3_action_keys[] = {{"use_default_value"}, {"value_optional"}, {"value_required"}, {nullptr}};
keyword_table_row switch3_action_keys[] = {{"use_default_value"}, {"value_required"}, {nullptr}};
// The nested pointers must stay with their own part: this table has to name prt3_action_keys and
// switch3_action_keys. A number left over from a copied block would still compile, but would mark
// the words of another part.
keyword_table_row project_part3_keys[] = {{"prompt", nullptr, REQ},
                                          {"start_position", nullptr, NUM},
                                          {"end_position", nullptr, NUM},
                                          {"prt_action", prt3_action_keys, REQ},
                                          {"switch_action", switch3_action_keys, REQ},
                                          {nullptr}};

keyword_table_row prt4_action_keys[] = {{"use_default_value"}, {"value_optional"}, {"value_required"}, {nullptr}};
keyword_table_row switch4_action_keys[] = {{"use_default_value"}, {"value_required"}, {nullptr}};
keyword_table_row project_part4_keys[] = {{"prompt", nullptr, REQ},
                                          {"start_position", nullptr, NUM},
                                          {"end_position", nullptr, NUM},
                                          {"prt_action", prt4_action_keys, REQ},
                                          {"switch_action", switch4_action_keys, REQ},
                                          {nullptr}};

keyword_table_row prt5_action_keys[] = {{"use_default_value"}, {"value_optional"}, {"value_required"}, {nullptr}};
keyword_table_row switch5_action_keys[] = {{"use_default_value"}, {"value_required"}, {nullptr}};
// The five part tables are kept alike by hand, as no macro builds them. A keyword added to one
// part has to be added to all five, or the prt qualifiers stop accepting the same things.
keyword_table_row project_part5_keys[] = {{"prompt", nullptr, REQ},
                                          {"start_position", nullptr, NUM},
                                          {"end_position", nullptr, NUM},
                                          {"prt_action", prt5_action_keys, REQ},
                                          {"switch_action", switch5_action_keys, REQ},
                                          {nullptr}};

// The field qualifiers of user and project records, in every table in this order.
#define FIELD_QUALIFIERS                                                                                            \
    {"background_project", nullptr, nullptr, nullptr, REQ}, {"batch_project", nullptr, nullptr, nullptr, REQ},      \
        {"cost_center", nullptr, nullptr, nullptr, REQ}, {"defproject", nullptr, nullptr, nullptr, REQ},            \
        {"description", nullptr, nullptr, nullptr, REQ},                                                            \
        {"directory", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL | VELOR_NEGATABLE},                           \
        {"disable", nullptr, nullptr, disable_keys, LIST}, {"enable", nullptr, nullptr, enable_keys, LIST},         \
        {"gid", nullptr, nullptr, nullptr, NUM}, {"grp1", nullptr, nullptr, nullptr, REQ},                          \
        {"grp2", nullptr, nullptr, nullptr, REQ}, {"grp3", nullptr, nullptr, nullptr, REQ},                         \
        {"grp4", nullptr, nullptr, nullptr, REQ}, {"grp5", nullptr, nullptr, nullptr, REQ},                         \
        {"inter_project", nullptr, nullptr, nullptr, REQ}, {"oracle_project", nullptr, nullptr, nullptr, REQ},      \
        {"qsl_project", nullptr, nullptr, nullptr, REQ}, {"sybase_project", nullptr, nullptr, nullptr, REQ},        \
        {"corvetta_project", nullptr, nullptr, nullptr, REQ},                                                       \
        {"password", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},                                              \
        {"print_project", nullptr, nullptr, nullptr, REQ}, {"rate_table", nullptr, nullptr, nullptr, REQ},          \
        {"shell", nullptr, nullptr, nullptr, REQ},                                                                  \
        {"validation_method", nullptr, nullptr, validation_method_keys, LIST},                                      \
        {"prtnumber", nullptr, nullptr, nullptr, NUM}, {"prtdefault_value", nullptr, nullptr, nullptr, REQ},        \
        {"prt1", nullptr, nullptr, project_part1_keys, LIST}, {"prt2", nullptr, nullptr, project_part2_keys, LIST}, \
        {"prt3", nullptr, nullptr, project_part3_keys, LIST}, {"prt4", nullptr, nullptr, project_part4_keys, LIST}, \
        {"prt5", nullptr, nullptr, project_part5_keys, LIST}, {"end_time", nullptr, nullptr, nullptr, REQ},         \
    {                                                                                                               \
        "start_time", nullptr, nullptr, nullptr, REQ                                                                \
    }

// A qualifier row holds a name, a handler, a parameter table, a keyword table and flags. The bare
// user row leaves the verb's own user_param in force, project switches to a project name, and
// validate asks for a user and a project. No row here names a handler, so authorize_add has to
// tell the three cases apart itself.
qualifier_table_row add_quals[] = {
    {"user"},         {"project", nullptr, proj_param},         {"validate", nullptr, add_rem_user_proj_param},
    FIELD_QUALIFIERS, {"node", nullptr, nullptr, nullptr, REQ}, {"verify", nullptr, nullptr, nullptr, NEG},
    {nullptr}};

// Shared by copy and rename, so a change here reaches both verbs. The field qualifiers let the new
// record differ from the old one in the same command.
qualifier_table_row copy_ren_quals[] = {
    {"user"}, {"project", nullptr, copy_ren_proj_param}, FIELD_QUALIFIERS, {nullptr}};

// The field rows are expanded afresh in each table, so their marks are separate for each verb's
// table, but the keyword tables they point to, such as enable_keys, are the same arrays
// everywhere.
qualifier_table_row mod_quals[] = {{"confirm", nullptr, nullptr, nullptr, NEG},
                                   {"user"},
                                   {"project", nullptr, proj_param},
                                   FIELD_QUALIFIERS,
                                   {"node", nullptr, nullptr, nullptr, REQ},
                                   {"verify", nullptr, nullptr, nullptr, NEG},
                                   {nullptr}};

// The default verb has no parameter table, and project and validate add none here, in contrast to
// add_quals: the record meant is fixed by the qualifier and no name is asked for. The value of
// lines may be left out, but must be a number when given.
qualifier_table_row default_quals[] = {{"user"},
                                       {"project"},
                                       FIELD_QUALIFIERS,
                                       {"node", nullptr, nullptr, nullptr, REQ},
                                       {"verify", nullptr, nullptr, nullptr, NEG},
                                       {"lines", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL | VELOR_TYPE_NUMERIC},
                                       {"validate"},
                                       {nullptr}};

// The second column names a handler for the case that the qualifier is given: compress with
// validate is served by authorize_val_compress, and plain compress by authorize_compress.
qualifier_table_row compress_quals[] = {{"validate", authorize_val_compress}, {nullptr}};

// authorize_val_purge looks up confirm and log as purge.confirm and purge.log, the verb name
// joined to the qualifier name, so renaming the verb or either row breaks those lookups.
qualifier_table_row purge_quals[] = {{"user"},
                                     {"project"},
                                     {"validate", authorize_val_purge},
                                     {"confirm", nullptr, nullptr, nullptr, NEG},
                                     {"log", nullptr, nullptr, nullptr, NEG},
                                     {"node", nullptr, nullptr, nullptr, REQ},
                                     {nullptr}};

// The user row names user_param although the verb row does so already; project replaces it with
// proj_param. Both output and lines may stand without a value.
qualifier_table_row report_quals[] = {{"user", nullptr, user_param},
                                      {"output", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},
                                      {"project", nullptr, proj_param},
                                      {"validate"},
                                      {"lines", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL | VELOR_TYPE_NUMERIC},
                                      {nullptr}};

// validate changes two things at once here: the handler becomes authorize_val_remove, and the
// parameters become the user and project that this handler fetches. One without the other would
// leave it without its projname. The lookups remove.confirm and remove.log depend on the names of
// these rows.
qualifier_table_row remove_quals[] = {{"user"},
                                      {"project", nullptr, proj_param},
                                      {"validate", authorize_val_remove, add_rem_user_proj_param},
                                      {"confirm", nullptr, nullptr, nullptr, NEG},
                                      {"node", nullptr, nullptr, nullptr, REQ},
                                      {"log", nullptr, nullptr, nullptr, NEG},
                                      {nullptr}};

// Purge takes no field qualifiers, so of the user and project conflicts only this one can arise.
const disallow_pair purge_disallows[] = {{"project", "user"}, {nullptr}};

// Each pair names two things that may not be given together, for example project with shell, user
// with gid, or node with grp1. A name can be a qualifier, a bare keyword such as
// project_accounting from the enable and disable lists, a keyword with its qualifier in front, or
// a negated form. The table is shared, so some pairs name qualifiers that a given verb lacks: copy
// has no node. These are plain strings, and the compiler does not notice when one no longer agrees
// with the tables above.
const disallow_pair disallows[] = {{"project", "user"},
                                   {"project", "background_project"},
                                   {"project", "batch_project"},
                                   {"project", "inter_project"},
                                   {"project", "print_project"},
                                   {"project", "qsl_project"},
                                   {"project", "sybase_project"},
                                   {"project", "corvetta_project"},
                                   {"project", "oracle_project"},
                                   {"project", "default_project"},
                                   {"project", "defproject"},
                                   {"project", "default_project"},
                                   {"project", "project_accounting"},
                                   {"project", "shell"},
                                   {"project", "switch_project"},
                                   {"user", "gid"},
                                   {"user", "directory"},
                                   {"user", "password"},
                                   {"user", "validation_method"},
                                   {"user", "project_validation"},
                                   {"user", "revert_directory"},
                                   {"user", "revert_gid"},
                                   {"user", "end_time"},
                                   {"user", "start_time"},
                                   {"validation_method.userproj", "validation_method.nouserproj"},
                                   {"validation_method.password", "validation_method.nopassword"},
                                   {"validation_method.custom", "validation_method.nocustom"},
                                   {"node", "background_project"},
                                   {"node", "batch_project"},
                                   {"node", "cost_center"},
                                   {"node", "default_project"},
                                   {"node", "defproject"},
                                   {"node", "description"},
                                   {"node", "directory"},
                                   {"node", "disable"},
                                   {"node", "enable"},
                                   {"node", "end_time"},
                                   {"node", "gid"},
                                   {"node", "grp1"},
                                   {"node", "grp2"},
                                   {"node", "grp3"},
                                   {"node", "grp4"},
                                   {"node", "grp5"},
                                   {"node", "inter_project"},
                                   {"node", "oracle_project"},
                                   {"node", "qsl_project"},
                                   {"node", "sybase_project"},
                                   {"node", "corvetta_project"},
                                   {"node", "password"},
                                   {"node", "print_project"},
                                   {"node", "project_accounting"},
                                   {"node", "project_validation"},
                                   {"node", "prt1"},
                                   {"node", "prt2"},
                                   {"node", "prt3"},
                                   {"node", "prt4"},
                                   {"node", "prt5"},
                                   {"node", "prtdefault_value"},
                                   {"node", "prtnumber"},
                                   {"node", "revert_directory"},
                                   {"node", "revert_gid"},
                                   {"node", "shell"},
                                   {"node", "start_time"},
                                   {"node", "switch_project"},
                                   {"node", "password"},
                                   {"node", "validation_method"},
                                   {"verify", "noverify"},
                                   {nullptr}};

// Every verb that reads the two files runs under their command locks, taken
// in one order: what it decides from what it read still holds when it
// writes, and a file replaced meanwhile by another process is opened anew.
// A question lets them go and takes them again. A listing only reads: it
// takes the shared locks, so other readers go on. A record the writer could
// not write (a full disk) fails the command with a message naming the file,
// whatever the handler made of it.
constexpr velor_command_locks::file permit_files[] = {{&uaf_fildes, VELOR_FID_UAF},
                                                      {&authorize_val_fildes, VELOR_FID_VALIDATE}};
// The plan is a template argument of velor_locked and velor_shared_locked, so it has to be a
// compile-time constant. That works because the rows hold the addresses of the global descriptors,
// which are fixed, and not the descriptors themselves, which change when a file is opened anew.
constexpr velor_lock_plan permit_locks{permit_files, true};

}  // namespace

// The columns are name, handler, qualifiers, parameters and refused pairs; columns left out at the
// end of a row stay empty. A new verb that touches the files needs its handler wrapped in
// velor_locked, or in velor_shared_locked if it only reads. Help and the three exit verbs are
// entered bare, so they never wait for a lock held by another process.
verb_table_row authorize_command_table[] = {
    {"add", velor_locked<permit_locks, authorize_add>, add_quals, user_param, disallows},
    {"bye", velor_exit_verb},
    {"compress", velor_locked<permit_locks, authorize_compress>, compress_quals},
    {"copy", velor_locked<permit_locks, authorize_copy>, copy_ren_quals, copy_ren_user_param, disallows},
    {"default", velor_locked<permit_locks, authorize_default>, default_quals, nullptr, disallows},
    {"help", authorize_help, nullptr, topic},
    {"ident", velor_locked<permit_locks, authorize_ident>},
    {"exit", velor_exit_verb},
    {"modify", velor_locked<permit_locks, authorize_modify>, mod_quals, user_param, disallows},
    {"purge", velor_locked<permit_locks, authorize_purge>, purge_quals, nullptr, purge_disallows},
    {"quit", velor_exit_verb},
    {"remove", velor_locked<permit_locks, authorize_remove>, remove_quals, user_param, disallows},
    {"rename", velor_locked<permit_locks, authorize_rename>, copy_ren_quals, copy_ren_user_param, disallows},
    {"report", velor_shared_locked<permit_locks, authorize_report>, report_quals, user_param, disallows},
    {nullptr}};
