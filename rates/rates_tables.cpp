// The command tables of the rate table program.
#include "rates_tables.h"

#include <initializer_list>
#include <set>
#include <string_view>
#include <vector>

#include "maintenance.h"
#include "rates_support.h"
#include "rates_verbs.h"
#include "velor/file_life.h"
#include "velor/job_types.h"

namespace {

// The first field is the name the verb's code asks for through rates_given or rates_take_value, so
// a changed spelling has to be changed in both places. The last field says whether a value
// follows. The package qualifier needs a value here, while modify, zero and report also take it
// bare. There is no rate qualifier in this table, so an add command cannot set a rate on its own
// line; the pairs in disallows that name one do not come into play for it.
qualifier_table_row add_quals[] = {{"background", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                   {"basename", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                   {"batch", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                   {"interactive", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                   {"oracle", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                   {"orn_qsl", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                   {"package", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                   {"print", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                   {"queue", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                   {"shift", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                   {"terminal", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                   {nullptr}};

// The qualifiers that set rates: one per named counter slot of the types
// with rate records, each giving the rate of that slot's column. A parse
// matches qualifiers by name whatever their order in the table.
std::vector<qualifier_table_row> with_rate_qualifiers(std::initializer_list<qualifier_table_row> rows)
{
    // The rows are copied, so the list handed in may be a temporary. It must not end with a null
    // row of its own: the rate rows are added behind it, and a null name in the middle would end
    // the table before them.
    std::vector<qualifier_table_row> table(rows);
    // Job types can share a slot name, and the set lets such a name into the table once. It knows
    // only the names added by this loop, not those of the rows passed in, so a slot named like one
    // of the fixed qualifiers would get a second row. The views do not own their text.
    std::set<std::string_view> named;
    for (const velor_job_type& jt : velor_job_types) {
        // A type without this flag adds nothing, but a slot name it shares with a priced type
        // still gets its row when the loop reaches that other type.
        if ((jt.flags & VELOR_JT_PRICED) == 0) continue;
        for (int k = 0; k < jt.slots; ++k) {
            const char* name = velor_rate_name(jt, k);
            // A slot with a null name has no qualifier; the test comes first because a string_view
            // cannot be made from null. The insertion reports whether the name was new: if two
            // priced types both name a slot "ucpu", the first adds the row and the second is
            // passed over. The row keeps the pointer itself, so the text must live as long as the
            // table. A new slot name becomes a qualifier by itself, but the categories it may not
            // be combined with have to be added to disallows by hand.
            if (name != nullptr && named.insert(name).second)
                table.push_back({name, nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED | VELOR_TYPE_RATE});
        }
    }
    // The table reaches the command layer as a bare pointer without a length, so a row with a null
    // name has to close it, as in the arrays written out by hand. It is pushed last, after all the
    // rate rows.
    table.push_back({nullptr});
    return table;
}

// Shared by modify and default, so a row added here is taken by both verbs. It is built during
// static initialization, which means velor_job_types must already hold its entries at that time.
// The verb table below stores the address of the first row, taken once: this vector has to be
// defined above that table, and must not grow or be assigned to afterwards, or the stored pointer
// would be left pointing at freed rows.
std::vector<qualifier_table_row> mod_quals = with_rate_qualifiers({
    {"background", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"basename", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"batch", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"interactive", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"oracle", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"orn_qsl", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"package", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},
    {"print", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"queue", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"shift", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"storage", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"terminal", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"confirm", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
});

// Holds the same fixed rows as mod_quals, in another order and without the rate qualifiers, since
// zero is given no rates. The two are separate copies: a category or key qualifier added to one
// does not appear in the other. As in mod_quals, package may come without a value, so finding it
// present does not mean there is a name to look up.
qualifier_table_row zero_quals[] = {{"background", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                    {"basename", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                    {"batch", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                    {"confirm", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
                                    {"interactive", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                    {"oracle", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                    {"orn_qsl", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                    {"package", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},
                                    {"print", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                    {"queue", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                    {"shift", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                    {"terminal", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                    {"storage", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                    {nullptr}};

// The category words are negatable here, unlike in the other tables. A negated one counts as
// absent in rates_given, so "nobatch" and leaving batch out look the same to code that asks that
// way. The package qualifier must have a value, as for add. This table has no entry for
// interactive or storage, so the categories this verb offers are not those of modify and zero.
qualifier_table_row remove_quals[] = {{"background", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
                                      {"basename", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                      {"batch", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
                                      {"confirm", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
                                      {"oracle", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
                                      {"orn_qsl", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
                                      {"package", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                      {"print", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
                                      {"queue", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                      {"shift", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                      {"terminal", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                      {nullptr}};

// Beside the category and key qualifiers this one has lines, whose value is typed as numeric, and
// output, whose value may be left out. With output or package given bare, rates_given is true
// though there is no value to take, so the two questions have to be asked separately. There is no
// confirm row, as the verb only reads. Its categories are those of modify and zero, and a new one
// belongs in all three tables.
qualifier_table_row report_quals[] = {{"background", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                      {"basename", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                      {"batch", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                      {"interactive", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                      {"lines", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED | VELOR_TYPE_NUMERIC},
                                      {"oracle", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                      {"orn_qsl", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                      {"output", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},
                                      {"package", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},
                                      {"print", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                      {"queue", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                      {"shift", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                      {"storage", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
                                      {"terminal", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
                                      {nullptr}};

// Pairs of elements one command may not hold together.
constexpr disallow_pair disallows[] = {{"batch", "interactive"},
                                       {"batch", "print"},
                                       {"batch", "package"},
                                       {"batch", "storage"},
                                       {"batch", "terminal"},
                                       {"interactive", "print"},
                                       {"interactive", "package"},
                                       {"interactive", "storage"},
                                       {"oracle", "interactive"},
                                       {"oracle", "print"},
                                       {"oracle", "package"},
                                       {"oracle", "storage"},
                                       {"oracle", "terminal"},
                                       {"orn_qsl", "interactive"},
                                       {"orn_qsl", "print"},
                                       {"orn_qsl", "package"},
                                       {"orn_qsl", "storage"},
                                       {"orn_qsl", "terminal"},
                                       {"orn_qsl", "oracle"},
                                       {"basename", "interactive"},
                                       {"basename", "print"},
                                       {"basename", "package"},
                                       {"basename", "storage"},
                                       {"basename", "terminal"},
                                       {"print", "package"},
                                       {"print", "shift"},
                                       {"print", "storage"},
                                       {"print", "terminal"},
                                       {"package", "storage"},
                                       {"package", "terminal"},
                                       {"storage", "shift"},
                                       {"storage", "terminal"},
                                       {"batch", "block_weeks"},
                                       {"interactive", "block_weeks"},
                                       {"print", "block_weeks"},
                                       {"package", "block_weeks"},
                                       {"print", "dio"},
                                       {"storage", "dio"},
                                       {"print", "cio"},
                                       {"storage", "cio"},
                                       {"print", "image_time"},
                                       {"storage", "image_time"},
                                       {"print", "chg_image_time"},
                                       {"storage", "chg_image_time"},
                                       {"print", "connect"},
                                       {"storage", "connect"},
                                       {"print", "chg_connect"},
                                       {"storage", "chg_connect"},
                                       {"print", "ucpu"},
                                       {"storage", "ucpu"},
                                       {"print", "scpu"},
                                       {"storage", "scpu"},
                                       {"print", "memory"},
                                       {"storage", "memory"},
                                       {"print", "image_count"},
                                       {"storage", "image_count"},
                                       {"print", "logins"},
                                       {"storage", "logins"},
                                       {"print", "su_image_count"},
                                       {"storage", "su_image_count"},
                                       {"print", "su_count"},
                                       {"storage", "su_count"},
                                       {"print", "su_time"},
                                       {"storage", "su_time"},
                                       {"print", "chg_su_time"},
                                       {"storage", "chg_su_time"},
                                       {"print", "win_time"},
                                       {"storage", "win_time"},
                                       {"print", "chg_win_time"},
                                       {"storage", "chg_win_time"},
                                       {"batch", "pages"},
                                       {"interactive", "pages"},
                                       {"package", "pages"},
                                       {"storage", "pages"},
                                       {"batch", "prt_jobs"},
                                       {"interactive", "prt_jobs"},
                                       {"package", "prt_jobs"},
                                       {"storage", "prt_jobs"},
                                       {"interactive", "queue"},
                                       {"package", "queue"},
                                       {"storage", "queue"},
                                       {"print", "shift"},
                                       {"storage", "shift"},
                                       {"batch", "terminal"},
                                       {"print", "terminal"},
                                       {"package", "terminal"},
                                       {"storage", "terminal"},
                                       {nullptr, nullptr}};

// The first field is the name under which a verb fetches the value, for example through
// rates_take_table, and the second is the prompt text. The verbs with a single rate name have the
// same row in arrays of their own, so a change of name or prompt has to be made in each of them.
parameter_table_row rate_param[] = {{"rate_name", "Rate Name:", VELOR_PARAM_REQUIRED}, {nullptr}};
parameter_table_row rate_param_zero[] = {{"rate_name", "Rate Name:", VELOR_PARAM_REQUIRED}, {nullptr}};
parameter_table_row rate_param_modify[] = {{"rate_name", "Rate Name:", VELOR_PARAM_REQUIRED}, {nullptr}};
parameter_table_row rate_param_report[] = {{"rate_name", "Rate Name:", VELOR_PARAM_REQUIRED}, {nullptr}};
parameter_table_row rate_param_remove[] = {{"rate_name", "Rate Name:", VELOR_PARAM_REQUIRED}, {nullptr}};
// The order of the rows matters: the existing table comes first and the new one second. Only the
// second is a name being created, the case in which rates_take_table also refuses wildcards.
parameter_table_row rate_two_param[] = {{"rate_name1", "Existing Rate Name:", VELOR_PARAM_REQUIRED},
                                        {"rate_name2", "New Rate Name:", VELOR_PARAM_REQUIRED},
                                        {nullptr}};
parameter_table_row rate_two_param_rename[] = {{"rate_name1", "Existing Rate Name:", VELOR_PARAM_REQUIRED},
                                               {"rate_name2", "New Rate Name:", VELOR_PARAM_REQUIRED},
                                               {nullptr}};
// The topic is optional, so help can be asked for with nothing after the verb.
parameter_table_row topic[] = {{"topic", "Topic:", VELOR_PARAM_OPTIONAL_REST}, {nullptr}};

// Every verb that reads the rate file runs under its command lock: what it
// decided from what it read still holds when it writes, and a file another
// process replaced meanwhile is opened anew (and opened again when a
// command before lost it). A question lets the lock go. A listing only
// reads: it takes the shared lock, so other readers go on.
constexpr velor_command_locks::file rate_files[] = {{&rates_fildes, VELOR_FID_TARIFF, true}};
// A constant expression because it is a template argument in the verb table: each velor_locked or
// velor_shared_locked entry there is a function of its own, with plan and verb fixed at compile
// time. The plan's file entry holds the address of rates_fildes rather than its value, so a
// descriptor changed by a reopening is the one that the locks and the verbs both see.
constexpr velor_lock_plan rate_locks{rate_files};

}  // namespace

// Each row gives the verb, its function, its qualifiers, its parameters and its disallowed pairs,
// with null for what it does not have. A new verb that touches the rate file belongs in
// velor_locked, or in velor_shared_locked if it writes nothing; bye, exit, quit and help go
// without a lock, and the first three run the same function. The default verb takes the qualifiers
// of modify but no rate name. The pairs in disallows bind only add, default, modify and zero:
// remove and report have qualifiers but no such list. The null row ends the table.
verb_table_row rates_command_table[] = {
    {"add", velor_locked<rate_locks, rates_add>, add_quals, rate_param, disallows},
    {"bye", rates_exit, nullptr, nullptr, nullptr},
    {"copy", velor_locked<rate_locks, rates_copy>, nullptr, rate_two_param, nullptr},
    {"compress", velor_locked<rate_locks, rates_compress>, nullptr, nullptr, nullptr},
    {"default", velor_locked<rate_locks, rates_default>, mod_quals.data(), nullptr, disallows},
    {"exit", rates_exit, nullptr, nullptr, nullptr},
    {"help", rates_help, nullptr, topic, nullptr},
    {"ident", velor_locked<rate_locks, rates_ident>, nullptr, nullptr, nullptr},
    {"modify", velor_locked<rate_locks, rates_modify>, mod_quals.data(), rate_param_modify, disallows},
    {"quit", rates_exit, nullptr, nullptr, nullptr},
    {"remove", velor_locked<rate_locks, rates_remove>, remove_quals, rate_param_remove, nullptr},
    {"rename", velor_locked<rate_locks, rates_rename>, nullptr, rate_two_param_rename, nullptr},
    {"report", velor_shared_locked<rate_locks, rates_report>, report_quals, rate_param_report, nullptr},
    {"zero", velor_locked<rate_locks, rates_zero>, zero_quals, rate_param_zero, disallows},
    {nullptr}};
