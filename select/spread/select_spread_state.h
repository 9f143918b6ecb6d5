// The spreading part of a run's context: the capacity slot table and the
// shift tables of the run's window, each built once per run, and the
// storage the spreading reuses from piece to piece.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <unordered_map>
#include <vector>
#include "select_capacity_slots.h"
#include "select_shifts.h"

// The instants of one window day that the spreading asks for with every
// piece: its midnight, the next midnight and the start of each of its
// shifts (0 where the wall time is not a time).
struct select_day_instants {
    bool built = false;
    bool midnight_ok = false;
    bool next_midnight_ok = false;
    std::time_t midnight = 0;
    std::time_t next_midnight = 0;
    std::vector<std::time_t> shift_starts;  // in the order of the day's shift list
};

// The shift a piece lying in one day of the window was found in last: the
// day's date (its eight characters as a word), the second of the day at
// which the shift begins, the next later start of a shift that day (or
// none), and the shift's row. A piece of that date that begins in this
// span and ends by its end lies wholly in the shift: the walk over the
// day's shifts would give it one portion, of this row.
struct select_shift_span {
    bool held = false;
    std::uint64_t date = 0;
    std::int32_t from = 0;
    std::int32_t until = 0;  // INT32_MAX when no later shift begins that day
    std::int32_t row = 0;
};

struct select_spread_state {
    // The slot table, its size and the mark that it has been built.
    std::vector<cap_slot> cap_list;
    std::int32_t cap_interval_count = 0;
    std::int32_t setup_cap_list = 0;
    // The interval length in seconds, chosen when the capacity file is opened.
    std::int32_t cap_interval = 0;

    // Index 0 Sunday .. 6 Saturday, 7 holiday.
    std::array<period_shift_list, 8> week_shifts;
    std::vector<period_day> period_shifts;
    // The tables have been built for the window.
    std::int32_t period_shifts_setup = 0;

    // The instants of the wall-clock seconds asked for so far (the shift
    // boundaries of the window's days come back with nearly every piece), by
    // date (yyyymmdd as a number) and second of the day.
    std::unordered_map<std::int64_t, std::time_t> known_instants;
    std::vector<select_day_instants> window_day_instants;  // by period day
    // Forgotten whenever the tables are built.
    select_shift_span last_span;

    select_spread_lists spare;
};
