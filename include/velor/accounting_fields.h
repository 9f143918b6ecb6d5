// The field list of every formatted accounting record, by record letter
// (and system letter where a system writes other fields): the order and
// kind of each field. The converter's writers (velor_write_*_record) put
// their values through it. The selection program reads the fields in the
// same order (its record loop splits each line's fields once), but does
// not yet name them through this table, so a reader can still drift from
// its writer.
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

// Field positions of the records the selection reads most, so that a reader
// names the field it takes.
namespace accrec_process_at {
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
};
}
namespace accrec_login_at {
enum : std::size_t { user, line, id, pid, type, termination, exit };
}

// "VI" (system "c": the characters are a batch job's id).
extern const accrec_fields accrec_process_fields;
extern const accrec_fields accrec_cx_process_fields;
// "VR".
extern const accrec_fields accrec_rollup_fields;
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
// Oracle database records: the head; then, but for version-1 input, the
// session number and project; then, where there are counters, 13 of them.
extern const accrec_fields accrec_oracle_head;
extern const accrec_fields accrec_oracle_session;
extern const accrec_fields accrec_oracle_counters;
// QSL database records: the head (project included), then 24 counters
// where there are counters.
extern const accrec_fields accrec_qsl_head;
extern const accrec_fields accrec_qsl_counters;

// The fields that every record of a system and record letter begins with
// (empty for a letter without a list).
accrec_fields velor_record_fields(char system_type, char record_type);
