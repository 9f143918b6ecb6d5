// What the verbs of the rate table program share: the open rate file, the
// table name parameter, the node record, and the look-ups that turn the names
// of queues, shifts, terminals, packages and database bases into the row
// numbers a rate record keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rates_messages.h"
#include "velor/job_types.h"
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

// A database base a rate entry is keyed on is named in at most nine
// characters, fewer than the base map's own field holds.
inline constexpr std::size_t RATES_BASE_NAME_LEN = 9;

// Name to row look-ups. Each checks the name's length first (its *LEN
// message), looks the name up in its map file (its NOMAT* message with
// word and the name when it is not there) and converts the offset to a row
// (a failure printed in the system-error form with the map file's name).
status_code rates_queue_row(const std::string& name, bool batch, const char* word, std::int32_t* row);
status_code rates_shift_row(const std::string& name, std::int32_t* row);
status_code rates_terminal_row(const std::string& name, std::int32_t* row);
status_code rates_package_row(const std::string& name, std::int32_t* row);
status_code rates_base_row(const std::string& name, const char* word, std::int32_t* row);

// The map rows a command names, as the keys of the rate records it makes or
// chooses.
struct rates_rows {
    std::int32_t queue = 0, base = 0, package = 0, shift = 0, terminal = 0;
};

// Sets the four keys of a rate record of type jt from rows: key 1 the queue
// or base row, key 2 the package row, key 3 the shift row, key 4 the
// terminal row, each as the type is rated by it, and 0 for a key it is not.
void rates_set_keys(const velor_job_type& jt, const rates_rows& rows, rate_record* rec);

// Whether the four keys of rec are those rates_set_keys gives.
bool rates_keys_are(const velor_job_type& jt, const rates_rows& rows, const rate_record& rec);

// Whether the keys of rec that the type is rated by (of those in keys, a
// set of VELOR_JT_BY_* flags) hold these rows; the others are not looked at.
bool rates_keys_match(const velor_job_type& jt, const rates_rows& rows, const rate_record& rec, unsigned keys = ~0u);

// A verb's category: the job type whose records a category qualifier (or
// a combination the verb reads as one) chooses, and the command flag it
// sets. A verb lists its categories in one table.
template <typename Command>
struct rates_category {
    char type;
    bool Command::*chosen;
    const char* word = nullptr;  // the verb's word for it in messages
};

// The category of the table for jt, or null when the verb has none for it.
template <typename Command, std::size_t N>
const rates_category<Command>* rates_category_of(const rates_category<Command> (&table)[N], const velor_job_type& jt)
{
    for (const auto& category : table)
        if (category.type == jt.letter) return &category;
    return nullptr;
}

// Whether the command chooses the records of jt.
template <typename Command, std::size_t N>
bool rates_chosen(const rates_category<Command> (&table)[N], const Command& c, const velor_job_type& jt)
{
    const rates_category<Command>* category = rates_category_of(table, jt);
    return category != nullptr && c.*(category->chosen);
}

// Rewinds the rate file (a failure is printed with "A_tariff.sys").
status_code rates_rewind();

// The current position of the rate file.
status_code rates_position(off_t* at);
status_code rates_seek(off_t at);

// Appends the records of a command at the end of the rate file in one write:
// a table's records all go in, or (a full disk) none of them. The writer's
// failure is printed with "A_tariff.sys".
status_code rates_append_all(const std::vector<rate_record>& recs);
