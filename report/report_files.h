// What the report program keeps open for its whole run: the setup-family
// files it looks names up in, the rate and authorization files, and the
// DEFAULT node record whose number settings the listings use.
#pragma once

#include "velor/setup.h"
#include "velor/status.h"

struct report_files {
    int config = -1;
    int imgmap = -1;
    int queuemap = -1;
    int shift = -1;
    int rates = -1;  // rates_fildes
    int uaf = -1;    // uaf_fildes
    int odb_user = -1;
    int odb_base = -1;
    int term_par = -1;
    setup_node_record setup_record{};
};

extern report_files report_state;

// Opens the files in their order and reads the DEFAULT node record; the
// first failure (already reported; NEXDEF for a missing DEFAULT record)
// stops it and is returned. What it opened stays open for the process.
status_code report_open();

// A status the processing loops return when an interrupt abandons the
// command (the command loop discards it; the driver only sees a failure).
inline constexpr status_code RPT_STATUS_INTERRUPTED = VELOR_ER_NOINPUT;
