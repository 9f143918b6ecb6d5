// The field lists of the formatted accounting records.
#include "velor/accounting_fields.h"

namespace {

using k = accrec_kind;

constexpr accrec_field process[] = {
    {"uid", k::integer},     {"gid", k::integer},     {"user", k::name},         {"group", k::name},
    {"tty", k::hex},         {"terminal", k::name},   {"user cpu", k::fixed, 2}, {"system cpu", k::fixed, 2},
    {"elapsed", k::integer}, {"memory", k::fixed, 3}, {"blocks", k::fixed, 0},   {"characters", k::fixed, 0},
    {"command", k::name},    {"flag", k::hex},
};
constexpr accrec_field cx_process[] = {
    {"uid", k::integer},     {"gid", k::integer},     {"user", k::name},         {"group", k::name},
    {"tty", k::hex},         {"terminal", k::name},   {"user cpu", k::fixed, 2}, {"system cpu", k::fixed, 2},
    {"elapsed", k::integer}, {"memory", k::fixed, 3}, {"blocks", k::fixed, 0},   {"job id", k::integer},
    {"command", k::name},    {"flag", k::hex},
};
constexpr accrec_field rollup[] = {
    {"uid", k::integer},     {"gid", k::integer},       {"user", k::name},           {"group", k::name},
    {"start", k::stamp},     {"user cpu", k::fixed, 2}, {"system cpu", k::fixed, 2}, {"elapsed", k::integer},
    {"memory", k::fixed, 3}, {"blocks", k::fixed, 0},   {"characters", k::fixed, 0}, {"command", k::name},
    {"processes", k::count},
};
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
constexpr accrec_field activity_head[] = {
    {"uid", k::integer}, {"gid", k::integer}, {"user", k::name}, {"group", k::name}, {"project", k::text},
};
constexpr accrec_field activity_login_tail[] = {
    {"terminal", k::text},
    {"line speed", k::integer},
    {"connection type", k::integer},
};
constexpr accrec_field activity_port_tail[] = {
    {"port part 1", k::text},
    {"port part 2", k::text},
};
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
constexpr accrec_field oracle_head[] = {
    {"uid", k::integer},        {"gid", k::integer},   {"user", k::text},     {"group", k::name},
    {"database user", k::text}, {"database", k::text}, {"terminal", k::text},
};
constexpr accrec_field oracle_session[] = {
    {"session", k::integer},
    {"project", k::text},
};
constexpr accrec_field oracle_counters[] = {
    {"counter 1", k::integer},  {"counter 2", k::fixed, 2}, {"counter 3", k::integer},  {"counter 4", k::integer},
    {"counter 5", k::integer},  {"counter 6", k::fixed, 2}, {"counter 7", k::integer},  {"counter 8", k::integer},
    {"counter 9", k::integer},  {"counter 10", k::integer}, {"counter 11", k::integer}, {"counter 12", k::integer},
    {"counter 13", k::integer},
};
constexpr accrec_field qsl_head[] = {
    {"uid", k::integer},   {"gid", k::integer},   {"user", k::text},           {"group", k::name},
    {"database", k::text}, {"terminal", k::text}, {"application", k::integer}, {"project", k::text},
};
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
constexpr accrec_field nt_project_session[] = {
    {"user", k::text},
    {"project", k::text},
    {"terminal", k::text},
};
constexpr accrec_field nt_process[] = {
    {"user", k::text},
    {"terminal", k::text},
    {"image", k::text},
    {"elapsed", k::integer},
};

}  // namespace

const accrec_fields accrec_process_fields = process;
const accrec_fields accrec_cx_process_fields = cx_process;
const accrec_fields accrec_rollup_fields = rollup;
const accrec_fields accrec_login_fields = login;
const accrec_fields accrec_print_fields = print;
const accrec_fields accrec_activity_head = activity_head;
const accrec_fields accrec_activity_login_tail = activity_login_tail;
const accrec_fields accrec_activity_port_tail = activity_port_tail;
const accrec_fields accrec_activity_session_tail = activity_session_tail;
const accrec_fields accrec_activity_switch_tail = activity_switch_tail;
const accrec_fields accrec_activity_batch_tail = activity_batch_tail;
const accrec_fields accrec_oracle_head = oracle_head;
const accrec_fields accrec_oracle_session = oracle_session;
const accrec_fields accrec_oracle_counters = oracle_counters;
const accrec_fields accrec_qsl_head = qsl_head;
const accrec_fields accrec_qsl_counters = qsl_counters;

accrec_fields velor_record_fields(char system_type, char record_type)
{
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
    case 'I': return system_type == 'c' ? accrec_cx_process_fields : accrec_process_fields;
    case 'R': return rollup;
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
    default: return {};
    }
}
