// The field lists of the formatted accounting records.
#include "velor/accounting_fields.h"

#include <initializer_list>
#include <string_view>

namespace {

using k = accrec_kind;

// The process lists are the header's (a handler reads them as constants).
constexpr const auto& process = accrec_process_list;
// This list has the length of process and holds "job id" in the place accrec_process_at calls
// characters. The static_assert further down keeps it so, which lets one set of position names
// serve both lists.
constexpr const auto& cx_process = accrec_cx_process_list;
// With no characters field, this list is read through its own position names,
// accrec_plain_process_at, and not through those of process.
constexpr const auto& plain_process = accrec_plain_process_list;
// An entry is a name, a kind and, for the fixed kind, a number. Order matters as much as content:
// adding, removing or moving an entry must go together with accrec_rollup_at, or the static_assert
// stops the build. Here characters is at 10, command at 11 and processes at 12.
constexpr accrec_field rollup[] = {
    {"uid", k::integer},     {"gid", k::integer},       {"user", k::name},           {"group", k::name},
    {"start", k::stamp},     {"user cpu", k::fixed, 2}, {"system cpu", k::fixed, 2}, {"elapsed", k::integer},
    {"memory", k::fixed, 3}, {"blocks", k::fixed, 0},   {"characters", k::fixed, 0}, {"command", k::name},
    {"processes", k::count},
};
// The same as rollup without characters. Positions agree up to blocks at 9, then command is at 10
// and processes at 11, so the rollup position of command (11) would pick processes here. That is
// why the two lists have separate position names.
constexpr accrec_field plain_rollup[] = {
    {"uid", k::integer},     {"gid", k::integer},       {"user", k::name},           {"group", k::name},
    {"start", k::stamp},     {"user cpu", k::fixed, 2}, {"system cpu", k::fixed, 2}, {"elapsed", k::integer},
    {"memory", k::fixed, 3}, {"blocks", k::fixed, 0},   {"command", k::name},        {"processes", k::count},
};
// The user is of kind k::user here, where the other lists spelled out in this file give it as name
// or text, and the pid is k::hex where other numbers are integer or fixed.
constexpr accrec_field login[] = {
    {"user", k::user},    {"line", k::name},           {"id", k::name},      {"pid", k::hex},
    {"type", k::integer}, {"termination", k::integer}, {"exit", k::integer},
};
constexpr accrec_field print[] = {
    {"user", k::name},
    {"printer", k::name},
    {"jobs", k::integer},
    {"pages", k::fixed, 2},
};
// The fields the activity records share. velor_record_fields returns just this head for them; what
// follows it depends on the record, and the tails below are separate lists that a caller takes by
// name.
constexpr accrec_field activity_head[] = {
    {"uid", k::integer}, {"gid", k::integer}, {"user", k::name}, {"group", k::name}, {"project", k::text},
};
// Positions in a tail count from the tail's own start, not from the head's: terminal is 0 here,
// although five head fields come before it.
constexpr accrec_field activity_login_tail[] = {
    {"terminal", k::text},
    {"line speed", k::integer},
    {"connection type", k::integer},
};
constexpr accrec_field activity_port_tail[] = {
    {"port part 1", k::text},
    {"port part 2", k::text},
};
// The four counters stand at 1 to 4, the same places and kinds as in the switch tail; just
// position 0 differs, terminal here and line speed there.
constexpr accrec_field activity_session_tail[] = {
    {"terminal", k::text},      {"counter 1", k::fixed, 2}, {"counter 2", k::fixed, 2},
    {"counter 3", k::fixed, 3}, {"counter 4", k::fixed, 0},
};
constexpr accrec_field activity_switch_tail[] = {
    {"line speed", k::integer}, {"counter 1", k::fixed, 2}, {"counter 2", k::fixed, 2},
    {"counter 3", k::fixed, 3}, {"counter 4", k::fixed, 0},
};
constexpr accrec_field activity_batch_tail[] = {
    {"job id", k::integer},
};
// The job is text at login but an integer at logout, so the two lists cannot share one reading of
// it even though their first six names and positions agree.
constexpr accrec_field batch_login[] = {
    {"uid", k::integer}, {"gid", k::integer}, {"user", k::name},
    {"group", k::name},  {"job", k::text},    {"queue", k::text},
};
// Starts with the six names of batch_login in the same order and adds the two cpu times at 6 and
// 7.
constexpr accrec_field batch_logout[] = {
    {"uid", k::integer}, {"gid", k::integer}, {"user", k::name},         {"group", k::name},
    {"job", k::integer}, {"queue", k::text},  {"user cpu", k::fixed, 2}, {"system cpu", k::fixed, 2},
};
// The user is k::text here, not k::name as in the activity and batch lists, while the group stays
// k::name.
constexpr accrec_field oracle_head[] = {
    {"uid", k::integer},        {"gid", k::integer},   {"user", k::text},     {"group", k::name},
    {"database user", k::text}, {"database", k::text}, {"terminal", k::text},
};
constexpr accrec_field oracle_session[] = {
    {"session", k::integer},
    {"project", k::text},
};
// Counter n stands at position n - 1. Counters 2 and 6, at positions 1 and 5, are fixed and the
// others are integers, so a loop over the counters has to look at each kind.
constexpr accrec_field oracle_counters[] = {
    {"counter 1", k::integer},  {"counter 2", k::fixed, 2}, {"counter 3", k::integer},  {"counter 4", k::integer},
    {"counter 5", k::integer},  {"counter 6", k::fixed, 2}, {"counter 7", k::integer},  {"counter 8", k::integer},
    {"counter 9", k::integer},  {"counter 10", k::integer}, {"counter 11", k::integer}, {"counter 12", k::integer},
    {"counter 13", k::integer},
};
// The project is part of this head, at position 7; for the oracle records it is in the separate
// session list instead.
constexpr accrec_field qsl_head[] = {
    {"uid", k::integer},   {"gid", k::integer},   {"user", k::text},           {"group", k::name},
    {"database", k::text}, {"terminal", k::text}, {"application", k::integer}, {"project", k::text},
};
// Numbered like the oracle counters, n at position n - 1, but the fixed ones are counters 3 and 4,
// at positions 2 and 3.
constexpr accrec_field qsl_counters[] = {
    {"counter 1", k::integer},  {"counter 2", k::integer},  {"counter 3", k::fixed, 2}, {"counter 4", k::fixed, 2},
    {"counter 5", k::integer},  {"counter 6", k::integer},  {"counter 7", k::integer},  {"counter 8", k::integer},
    {"counter 9", k::integer},  {"counter 10", k::integer}, {"counter 11", k::integer}, {"counter 12", k::integer},
    {"counter 13", k::integer}, {"counter 14", k::integer}, {"counter 15", k::integer}, {"counter 16", k::integer},
    {"counter 17", k::integer}, {"counter 18", k::integer}, {"counter 19", k::integer}, {"counter 20", k::integer},
    {"counter 21", k::integer}, {"counter 22", k::integer}, {"counter 23", k::integer}, {"counter 24", k::integer},
};
// NT hosts: the user, the project for an accounting login or a switch, the
// terminal; a process adds its image and elapsed seconds.
constexpr accrec_field nt_session[] = {
    {"user", k::text},
    {"terminal", k::text},
};
// The project goes in before the terminal, which moves the terminal from 1 in nt_session to 2
// here.
constexpr accrec_field nt_project_session[] = {
    {"user", k::text},
    {"project", k::text},
    {"terminal", k::text},
};
// Begins with the two fields of nt_session at the same positions, then image at 2 and elapsed at
// 3. Like the other NT lists it has no uid or gid.
constexpr accrec_field nt_process[] = {
    {"user", k::text},
    {"terminal", k::text},
    {"image", k::text},
    {"elapsed", k::integer},
};

// Every list's position names against the list: the count, and each name
// at its place.
template <std::size_t N>
constexpr bool named(const accrec_field (&list)[N], std::size_t count, std::initializer_list<std::size_t> at,
                     std::initializer_list<std::string_view> names)
{
    // Equal sizes are required before the loop, because it steps through names once per position
    // and would otherwise run past their end. The number of positions may be smaller than N: a
    // check may name a few fields and still hold the length of the whole list.
    if (count != N || at.size() != names.size()) return false;
    auto name = names.begin();
    // The bound is tested first, so an index past the list gives false rather than a read outside
    // it. For print, pt::pages passes only as 3, because list[3] is named "pages".
    for (const std::size_t a : at)
        if (a >= N || std::string_view(list[a].name) != *name++) return false;
    return true;
}

namespace p = accrec_process_at;
static_assert(named(process, p::count,
                    {p::uid, p::gid, p::user, p::group, p::tty, p::terminal, p::user_cpu, p::system_cpu, p::elapsed,
                     p::memory, p::blocks, p::characters, p::command, p::flag},
                    {"uid", "gid", "user", "group", "tty", "terminal", "user cpu", "system cpu", "elapsed", "memory",
                     "blocks", "characters", "command", "flag"}));
// Tested with the position names of process: the count must match, and p::characters must land on
// "job id". Changing the length of either process list alone breaks one of these two checks.
static_assert(named(cx_process, p::count, {p::characters, p::command, p::flag}, {"job id", "command", "flag"}));
namespace pp = accrec_plain_process_at;
// There is no position for characters in this set, so code written for the full list cannot ask a
// plain record for it by that name.
static_assert(named(plain_process, pp::count,
                    {pp::uid, pp::gid, pp::user, pp::group, pp::tty, pp::terminal, pp::user_cpu, pp::system_cpu,
                     pp::elapsed, pp::memory, pp::blocks, pp::command, pp::flag},
                    {"uid", "gid", "user", "group", "tty", "terminal", "user cpu", "system cpu", "elapsed", "memory",
                     "blocks", "command", "flag"}));
namespace r = accrec_rollup_at;
static_assert(named(rollup, r::count,
                    {r::uid, r::gid, r::user, r::group, r::start, r::user_cpu, r::system_cpu, r::elapsed, r::memory,
                     r::blocks, r::characters, r::command, r::processes},
                    {"uid", "gid", "user", "group", "start", "user cpu", "system cpu", "elapsed", "memory", "blocks",
                     "characters", "command", "processes"}));
namespace pr = accrec_plain_rollup_at;
static_assert(named(plain_rollup, pr::count,
                    {pr::uid, pr::gid, pr::user, pr::group, pr::start, pr::user_cpu, pr::system_cpu, pr::elapsed,
                     pr::memory, pr::blocks, pr::command, pr::processes},
                    {"uid", "gid", "user", "group", "start", "user cpu", "system cpu", "elapsed", "memory", "blocks",
                     "command", "processes"}));
namespace l = accrec_login_at;
static_assert(named(login, l::count, {l::user, l::line, l::id, l::pid, l::type, l::termination, l::exit},
                    {"user", "line", "id", "pid", "type", "termination", "exit"}));
namespace pt = accrec_print_at;
static_assert(named(print, pt::count, {pt::user, pt::printer, pt::jobs, pt::pages},
                    {"user", "printer", "jobs", "pages"}));
namespace a = accrec_activity_at;
static_assert(named(activity_head, a::count, {a::uid, a::gid, a::user, a::group, a::project},
                    {"uid", "gid", "user", "group", "project"}));
namespace al = accrec_activity_login_at;
static_assert(named(activity_login_tail, al::count, {al::terminal, al::line_speed, al::connection_type},
                    {"terminal", "line speed", "connection type"}));
namespace ap = accrec_activity_port_at;
static_assert(named(activity_port_tail, ap::count, {ap::part_1, ap::part_2}, {"port part 1", "port part 2"}));
namespace as = accrec_activity_session_at;
static_assert(named(activity_session_tail, as::count,
                    {as::terminal, as::counter_1, as::counter_2, as::counter_3, as::counter_4},
                    {"terminal", "counter 1", "counter 2", "counter 3", "counter 4"}));
namespace aw = accrec_activity_switch_at;
static_assert(named(activity_switch_tail, aw::count,
                    {aw::line_speed, aw::counter_1, aw::counter_2, aw::counter_3, aw::counter_4},
                    {"line speed", "counter 1", "counter 2", "counter 3", "counter 4"}));
namespace ab = accrec_activity_batch_at;
static_assert(named(activity_batch_tail, ab::count, {ab::job_id}, {"job id"}));
namespace bi = accrec_batch_login_at;
static_assert(named(batch_login, bi::count, {bi::uid, bi::gid, bi::user, bi::group, bi::job, bi::queue},
                    {"uid", "gid", "user", "group", "job", "queue"}));
namespace bo = accrec_batch_logout_at;
static_assert(named(batch_logout, bo::count,
                    {bo::uid, bo::gid, bo::user, bo::group, bo::job, bo::queue, bo::user_cpu, bo::system_cpu},
                    {"uid", "gid", "user", "group", "job", "queue", "user cpu", "system cpu"}));
namespace o = accrec_oracle_at;
static_assert(named(oracle_head, o::count,
                    {o::uid, o::gid, o::user, o::group, o::database_user, o::database, o::terminal},
                    {"uid", "gid", "user", "group", "database user", "database", "terminal"}));
namespace os = accrec_oracle_session_at;
static_assert(named(oracle_session, os::count, {os::session, os::project}, {"session", "project"}));
// Just the count and the place of counter 1 are tested, since the other counters follow it in
// numeric order.
static_assert(named(oracle_counters, accrec_oracle_counters_at::count, {accrec_oracle_counters_at::counter_1},
                    {"counter 1"}));
namespace q = accrec_qsl_at;
static_assert(named(qsl_head, q::count,
                    {q::uid, q::gid, q::user, q::group, q::database, q::terminal, q::application, q::project},
                    {"uid", "gid", "user", "group", "database", "terminal", "application", "project"}));
static_assert(named(qsl_counters, accrec_qsl_counters_at::count, {accrec_qsl_counters_at::counter_1}, {"counter 1"}));
namespace ns = accrec_nt_session_at;
static_assert(named(nt_session, ns::count, {ns::user, ns::terminal}, {"user", "terminal"}));
namespace np = accrec_nt_project_session_at;
static_assert(named(nt_project_session, np::count, {np::user, np::project, np::terminal},
                    {"user", "project", "terminal"}));
namespace nx = accrec_nt_process_at;
static_assert(named(nt_process, nx::count, {nx::user, nx::terminal, nx::image, nx::elapsed},
                    {"user", "terminal", "image", "elapsed"}));

}  // namespace

// A const object at namespace scope stays local to its file unless an earlier declaration makes it
// extern, so these names rely on such a declaration coming before them to be usable elsewhere.
const accrec_fields accrec_process_fields = process;
const accrec_fields accrec_cx_process_fields = cx_process;
const accrec_fields accrec_plain_process_fields = plain_process;
const accrec_fields accrec_rollup_fields = rollup;
const accrec_fields accrec_plain_rollup_fields = plain_rollup;
const accrec_fields accrec_login_fields = login;
const accrec_fields accrec_print_fields = print;
const accrec_fields accrec_activity_head = activity_head;
const accrec_fields accrec_activity_login_tail = activity_login_tail;
const accrec_fields accrec_activity_port_tail = activity_port_tail;
const accrec_fields accrec_activity_session_tail = activity_session_tail;
const accrec_fields accrec_activity_switch_tail = activity_switch_tail;
const accrec_fields accrec_activity_batch_tail = activity_batch_tail;
// velor_record_fields returns neither batch list, so a caller that needs them uses these two names
// directly.
const accrec_fields accrec_batch_login_fields = batch_login;
const accrec_fields accrec_batch_logout_fields = batch_logout;
const accrec_fields accrec_oracle_head = oracle_head;
const accrec_fields accrec_oracle_session = oracle_session;
const accrec_fields accrec_oracle_counters = oracle_counters;
const accrec_fields accrec_qsl_head = qsl_head;
const accrec_fields accrec_qsl_counters = qsl_counters;
const accrec_fields accrec_nt_session_fields = nt_session;
const accrec_fields accrec_nt_project_session_fields = nt_project_session;
const accrec_fields accrec_nt_process_fields = nt_process;

// Chooses by record letter, after NT hosts have had their own letters taken out. Case counts: 'I'
// is a process and 'i' a qsl record, 'B' a login and 'b' an activity record. Activity, oracle and
// qsl letters yield the head alone.
accrec_fields velor_record_fields(char system_type, char record_type)
{
    // This must come before the general switch, or an NT 'I' would get one of the other process
    // lists. Letters not listed here leave through the break and are looked up below, so ('N',
    // 'P') still gives print.
    if (system_type == 'N') {
        switch (record_type) {
        case 'I': return nt_process;
        case 't':
        case 'u': return nt_session;
        case 'v':
        case 'w': return nt_project_session;
        default: break;
        }
    }
    switch (record_type) {
    case 'I':
        // The characters test comes first, so the 'c' choice on the next line is reached only for
        // a system type that has characters.
        if (!accrec_has_characters(system_type)) return plain_process;
        return system_type == 'c' ? accrec_cx_process_fields : accrec_process_fields;
    case 'R':
        // Rollups have no variant for system type 'c': the characters test alone decides between
        // the two lists.
        if (!accrec_has_characters(system_type)) return plain_rollup;
        return rollup;
    case 'A':
    case 'B':
    case 'O':
    case 'Z': return login;
    case 'P': return print;
    case 'E':
    case 'S':
    case 'W':
    case 'D':
    case 'b':
    case 'e': return activity_head;
    case 'o':
    case 'n':
    case 'q':
    case 'r':
    case 'l':
    case 'm': return oracle_head;
    case 'f':
    case 'h':
    case 'i':
    case 'j':
    case 'k': return qsl_head;
    // An unknown letter gives an empty list, not an error. So do 't', 'u', 'v' and 'w' when the
    // system type is not 'N', as they are known only to the first switch.
    default: return {};
    }
}
