// What the verbs of the rate table program share: the open rate file, the
// table name parameter, the node record, and the look-ups that turn the names
// of queues, shifts, terminals, packages and database bases into the row
// numbers a rate record keeps.
#pragma once

#include <cstdint>
#include <string>

#include "rates_messages.h"
#include "velor/rates.h"
#include "velor/setup.h"

// The rate file, open read-write from start-up to exit (-1 when a compress
// could not open the new file again).
extern int rates_fildes;

// Opens A_tariff.sys, offering to create it when it does not exist.
status_code rates_open();

// true when the qualifier or parameter was given (a negated one is absent).
bool rates_given(const char* name);

// Takes the table name parameter: a missing one prints the command layer's
// status; longer than 32 characters RATNAMELEN; a blank in it, or (for a
// name being created) a "*" or "%", VELOR_ER_STRINGERR. Printed, returned.
status_code rates_take_table(const char* parameter, bool creating, std::string* name);

// The value of a qualifier: VELOR_ER_PRESENT with it, else the command
// layer's status (not printed).
status_code rates_take_value(const char* qualifier, std::string* value);

// The DEFAULT node record; NOSTPREC (printed) when it cannot be read.
status_code rates_read_setup(setup_node_record* node);

// Name to row look-ups. Each checks the name's length first (its *LEN
// message), looks the name up in its map file (its NOMAT* message with
// word and the name when it is not there) and converts the offset to a row
// (a failure printed in the system-error form with the map file's name).
status_code rates_queue_row(const std::string& name, bool batch, const char* word, std::int32_t* row);
status_code rates_shift_row(const std::string& name, std::int32_t* row);
status_code rates_terminal_row(const std::string& name, std::int32_t* row);
status_code rates_package_row(const std::string& name, std::int32_t* row);
status_code rates_base_row(const std::string& name, const char* word, std::int32_t* row);

// Rewinds the rate file (a failure is printed with "A_tariff.sys").
status_code rates_rewind();

// The current position of the rate file.
status_code rates_position(off_t* at);
status_code rates_seek(off_t at);

// Appends rec at the end of the rate file and comes back to at, where the
// reading goes on. The writer's failure is printed with "A_tariff.sys".
status_code rates_append(const rate_record& rec, off_t at);
