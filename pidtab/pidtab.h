// A_pidtab: lists the live entries of the database process-id file and
// removes the ones the operator names, after a confirmation per entry.
#pragma once

#include <array>
#include <cstddef>
#include "velor/dbpid.h"
#include "velor/status.h"

inline constexpr std::size_t PIDTAB_TABLE_SIZE = 500;
// Entry 0 is the first live record of the file: never listed, never removed.
using pidtab_table = std::array<dbpid_record, PIDTAB_TABLE_SIZE>;

// Longest answer read at a prompt.
inline constexpr std::size_t PIDTAB_ANSWER_MAX = 255;

// Lists the live records of the open file and fills table from entry 0;
// *count is the number of live records read (at most the table's size: the
// rest of the file is left unread and the listing says so).
// VELOR_ER_EOF (after "No records") when no live record follows entry 0 in a
// file that holds some; VELOR_ER_NORMAL; or a read failure's status.
status_code pidtab_display(int fd, int* count, pidtab_table& table);

// Asks for confirmation of entry and clears its record (found again by its
// process id). VELOR_ER_NORMAL when cleared or declined; VELOR_ER_RNF
// (printed) when the record is gone; a failed rewrite's status (printed).
status_code pidtab_remove(int fd, const dbpid_record& entry);

// The whole program after the environment is established: open, list,
// prompt, remove. Returns the last status kept.
status_code pidtab_run();

// The type name shown in the list.
const char* pidtab_type_name(int db_type);
