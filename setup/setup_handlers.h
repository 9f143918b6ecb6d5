// The verb handlers of the setup program, by the file they work on.
#pragma once

#include "velor/status.h"

// Node record (DEFAULT verb, node report).
status_code setup_default();
status_code setup_report_node();

// Shifts.
status_code setup_add_shift();
status_code setup_remove_shift();
status_code setup_report_shift();

// Holidays.
status_code setup_add_holiday();
status_code setup_modify_holiday();
status_code setup_remove_holiday();
status_code setup_report_holiday();
status_code setup_compress();

// Terminal parameters.
status_code setup_add_term();
status_code setup_modify_term();
status_code setup_remove_term();
status_code setup_report_term();

// Image and package map.
status_code setup_add_image();
status_code setup_remove_image();
status_code setup_report_image();
status_code setup_report_package();

// Queue map.
status_code setup_add_queue();
status_code setup_remove_queue();
status_code setup_report_queue();

// Database instances.
status_code setup_add_dbinst();
status_code setup_modify_dbinst();
status_code setup_remove_dbinst();
status_code setup_report_dbinst();

// Confirmation of MODIFY and REMOVE on a name: /NOCONFIRM turns it off,
// /CONFIRM on; without either it is on for a wildcarded name.
bool setup_confirmation_wanted(const char* verb_name, const char* name);

// The record a question is about: the one of length bytes just read from
// *fd (file: its name in messages). Asking lets the command's locks go, so
// the record is checked again before the answer is acted on.
struct setup_asked {
    int* fd;
    const char* file;
    std::size_t length;
};

// Asks about one record (its name, ": ", then the prompt) while *ask is
// on, and tells whether to act on it: all turns *ask off, quit sets *stop,
// and a failing prompt sets *stop with its status in *failure (printed).
// A record another process changed during the question is not acted on
// and sets *left (printed); a file replaced meanwhile stops the command
// with FILECHANGED.
bool setup_confirmed(bool* ask, const setup_asked& asked, const char* name, const char* label_key, const char* text,
                     bool* stop, bool* left, status_code* failure);

// 1 when the first length characters are digits with at most one decimal
// point among them (no sign, no exponent), else 0.
int velor_valid_float(const char* text, int length);
