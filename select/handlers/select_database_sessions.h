// Database sessions (Oracle and QSL): entries of the session table keyed by
// the database's session or application number, whose records carry
// cumulative counters. A portion (the counters minus those at the last
// project switch) is written at each switch and at the logout.
#pragma once

#include <cstddef>
#include <cstdint>
#include "select_handlers.h"

// What tells the two databases' records apart.
struct select_db_kind {
    const char* key_prefix;       // "oracle_" or "qsl_"
    char job_type;                // O or D
    std::size_t slots;            // 13 or 24 counters
    std::size_t connect_counter;  // index of the connect seconds among the counters
    bool has_db_user;             // Oracle: field 5 is the database user
    bool memory_demand;           // Oracle: slots 3 and 4 are converted before writing
    struct counter_rule {
        bool is_float;
        float divisor;
    };
    const counter_rule* rules;   // one per counter
    const char* status_letters;  // records that only report the counters so far
};

class select_field_reader;

// Reads a record's counters by the kind's rules: the first as it stands,
// every other negative one reported (NEGSTAT) and taken as 0; the connect
// seconds go to *connect_seconds and their slot stays 0.
status_code select_read_db_counters(const select_db_kind& kind, const select_input_record& record,
                                    select_field_reader& fields, float* counters, std::int32_t* connect_seconds);

extern const select_db_kind select_oracle_kind;
extern const select_db_kind select_qsl_kind;

status_code select_db_login(const select_db_kind& kind, select_input_record& record, select_run_context& run);
status_code select_db_switch(const select_db_kind& kind, select_input_record& record, select_run_context& run);
status_code select_db_logout(const select_db_kind& kind, select_input_record& record, select_run_context& run);
