// The field list of every formatted accounting record, by record letter
// (and system letter where a system writes other fields): the order and
// kind of each field. The converter's writers (velor_write_*_record) put
// their values through it, and the selection's handlers read through it:
// their reader is made with the record's list and names every field it
// takes by the list's position names below, so that a read the list does
// not allow (out of the list, out of turn or of the wrong kind) is caught.
// Each list's position names end in "count", which the list's size must
// equal (checked where the lists are defined, with the names). Some lists
// are read and never written here (their comments say so).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// How a field's text is written.
enum class accrec_kind : std::uint8_t {
    text,     // the text whole
    name,     // cut at the first blank
    user,     // cut at the first blank or tab
    integer,  // "%d"
    hex,      // "%x" of the 32-bit value
    fixed,    // "%.Nf", N the field's decimals
    count,    // "%.0d": 0 is empty
    stamp,    // a 14-digit stamp
};

struct accrec_field {
    const char* name;
    accrec_kind kind;
    std::uint8_t decimals = 0;  // fixed only
};

using accrec_fields = std::span<const accrec_field>;

// Field positions, one set of names per list, so that a reader names the
// field it takes.
namespace accrec_process_at {  // process and cx_process
enum : std::size_t {
    uid,
    gid,
    user,
    group,
    tty,
    terminal,
    user_cpu,
    system_cpu,
    elapsed,
    memory,
    blocks,
    characters,  // system "c": the batch job's id
    command,
    flag,
    count,
};
}
namespace accrec_plain_process_at {
enum : std::size_t {
    uid,
    gid,
    user,
    group,
    tty,
    terminal,
    user_cpu,
    system_cpu,
    elapsed,
    memory,
    blocks,
    command,
    flag,
    count,
};
}
namespace accrec_rollup_at {
enum : std::size_t {
    uid,
    gid,
    user,
    group,
    start,
    user_cpu,
    system_cpu,
    elapsed,
    memory,
    blocks,
    characters,
    command,
    processes,
    count,
};
}
namespace accrec_plain_rollup_at {
enum : std::size_t {
    uid,
    gid,
    user,
    group,
    start,
    user_cpu,
    system_cpu,
    elapsed,
    memory,
    blocks,
    command,
    processes,
    count,
};
}
// The fields after the characters, by the system that wrote the record
// (the other Unix systems write no characters field).
constexpr bool accrec_has_characters(char system_type) { return system_type == 'V' || system_type == 'c'; }
constexpr std::size_t accrec_process_command_at(char system_type)
{
    if (accrec_has_characters(system_type)) return accrec_process_at::command;
    return accrec_plain_process_at::command;
}
constexpr std::size_t accrec_rollup_command_at(char system_type)
{
    if (accrec_has_characters(system_type)) return accrec_rollup_at::command;
    return accrec_plain_rollup_at::command;
}
constexpr std::size_t accrec_rollup_processes_at(char system_type)
{
    if (accrec_has_characters(system_type)) return accrec_rollup_at::processes;
    return accrec_plain_rollup_at::processes;
}
namespace accrec_login_at {
enum : std::size_t { user, line, id, pid, type, termination, exit, count };
}
namespace accrec_print_at {
enum : std::size_t { user, printer, jobs, pages, count };
}
namespace accrec_activity_at {  // the head
enum : std::size_t { uid, gid, user, group, project, count };
}
namespace accrec_activity_login_at {
enum : std::size_t { terminal, line_speed, connection_type, count };
}
namespace accrec_activity_port_at {
enum : std::size_t { part_1, part_2, count };
}
namespace accrec_activity_session_at {
enum : std::size_t { terminal, counter_1, counter_2, counter_3, counter_4, count };
}
namespace accrec_activity_switch_at {
enum : std::size_t { line_speed, counter_1, counter_2, counter_3, counter_4, count };
}
namespace accrec_activity_batch_at {
enum : std::size_t { job_id, count };
}
namespace accrec_batch_login_at {
enum : std::size_t { uid, gid, user, group, job, queue, count };
}
namespace accrec_batch_logout_at {
enum : std::size_t { uid, gid, user, group, job, queue, user_cpu, system_cpu, count };
}
namespace accrec_oracle_at {  // the head
enum : std::size_t { uid, gid, user, group, database_user, database, terminal, count };
}
namespace accrec_oracle_session_at {
enum : std::size_t { session, project, count };
}
namespace accrec_oracle_counters_at {  // counter_1 + i is counter i + 1
enum : std::size_t { counter_1, count = 13 };
}
namespace accrec_qsl_at {  // the head
enum : std::size_t { uid, gid, user, group, database, terminal, application, project, count };
}
namespace accrec_qsl_counters_at {  // counter_1 + i is counter i + 1
enum : std::size_t { counter_1, count = 24 };
}
namespace accrec_nt_session_at {
enum : std::size_t { user, terminal, count };
}
namespace accrec_nt_project_session_at {
enum : std::size_t { user, project, terminal, count };
}
namespace accrec_nt_process_at {
enum : std::size_t { user, terminal, image, elapsed, count };
}

// The process lists themselves ("VI", system "c", the other Unix systems),
// seen where a handler reads them: with the list a constant there, the
// checks of its reads against it are made by the compiler.
inline constexpr accrec_field accrec_process_list[] = {
    {"uid", accrec_kind::integer},       {"gid", accrec_kind::integer},
    {"user", accrec_kind::name},         {"group", accrec_kind::name},
    {"tty", accrec_kind::hex},           {"terminal", accrec_kind::name},
    {"user cpu", accrec_kind::fixed, 2}, {"system cpu", accrec_kind::fixed, 2},
    {"elapsed", accrec_kind::integer},   {"memory", accrec_kind::fixed, 3},
    {"blocks", accrec_kind::fixed, 0},   {"characters", accrec_kind::fixed, 0},
    {"command", accrec_kind::name},      {"flag", accrec_kind::hex},
};
inline constexpr accrec_field accrec_cx_process_list[] = {
    {"uid", accrec_kind::integer},       {"gid", accrec_kind::integer},
    {"user", accrec_kind::name},         {"group", accrec_kind::name},
    {"tty", accrec_kind::hex},           {"terminal", accrec_kind::name},
    {"user cpu", accrec_kind::fixed, 2}, {"system cpu", accrec_kind::fixed, 2},
    {"elapsed", accrec_kind::integer},   {"memory", accrec_kind::fixed, 3},
    {"blocks", accrec_kind::fixed, 0},   {"job id", accrec_kind::integer},
    {"command", accrec_kind::name},      {"flag", accrec_kind::hex},
};
inline constexpr accrec_field accrec_plain_process_list[] = {
    {"uid", accrec_kind::integer},       {"gid", accrec_kind::integer},
    {"user", accrec_kind::name},         {"group", accrec_kind::name},
    {"tty", accrec_kind::hex},           {"terminal", accrec_kind::name},
    {"user cpu", accrec_kind::fixed, 2}, {"system cpu", accrec_kind::fixed, 2},
    {"elapsed", accrec_kind::integer},   {"memory", accrec_kind::fixed, 3},
    {"blocks", accrec_kind::fixed, 0},   {"command", accrec_kind::name},
    {"flag", accrec_kind::hex},
};

// "VI"; system "c" (the characters are a batch job's id), which is read
// and never written here.
extern const accrec_fields accrec_process_fields;
extern const accrec_fields accrec_cx_process_fields;
// "I" of the other Unix systems, which write no characters field.
extern const accrec_fields accrec_plain_process_fields;
// "VR"; "R" of the other Unix systems, without the characters field.
extern const accrec_fields accrec_rollup_fields;
extern const accrec_fields accrec_plain_rollup_fields;
// "VA", "VB", "VO", "VZ".
extern const accrec_fields accrec_login_fields;
// "VP".
extern const accrec_fields accrec_print_fields;
// Activity records: the common head, then by letter: "E" (terminal or
// display, line speed, connection type, and the two port parts when that is
// 2), "S" and "W" (terminal or line speed, then four counters), "D" (job
// id); "b" and "e" have the head alone. A window session end ("Z") has the
// login entry's fields.
extern const accrec_fields accrec_activity_head;
extern const accrec_fields accrec_activity_login_tail;
extern const accrec_fields accrec_activity_port_tail;
extern const accrec_fields accrec_activity_session_tail;  // "S"
extern const accrec_fields accrec_activity_switch_tail;   // "W"
extern const accrec_fields accrec_activity_batch_tail;    // "D"
// A batch job's start ("e") and end ("b") as the selection reads them from
// the batch systems: the job and its queue follow the group (a record the
// converter writes for these letters ends with the project instead, and
// does not read as one).
extern const accrec_fields accrec_batch_login_fields;
extern const accrec_fields accrec_batch_logout_fields;
// Oracle database records: the head; then, but for version-1 input, the
// session number and project; then, where there are counters, 13 of them.
extern const accrec_fields accrec_oracle_head;
extern const accrec_fields accrec_oracle_session;
extern const accrec_fields accrec_oracle_counters;
// QSL database records: the head (project included), then 24 counters
// where there are counters.
extern const accrec_fields accrec_qsl_head;
extern const accrec_fields accrec_qsl_counters;
// NT hosts: "t" and "u"; "v" and "w" (with the project); "I". Read and
// never written here.
extern const accrec_fields accrec_nt_session_fields;
extern const accrec_fields accrec_nt_project_session_fields;
extern const accrec_fields accrec_nt_process_fields;

// The fields that every record of a system and record letter begins with
// (empty for a letter without a list). A process or rolled-up record of a
// system other than "V", "c" and "N" has no characters field.
accrec_fields velor_record_fields(char system_type, char record_type);
