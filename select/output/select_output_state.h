// The output part of a run's context: the authorization records and
// tables the run's look-ups keep, the statistics records it holds until its
// end, and the last-project choices of its users.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "select_last_proj.h"
#include "velor/statistics.h"
#include "velor/uaf.h"

// Names are found by hash: nothing walks these tables in order. A name is
// short, so it is taken eight bytes at a time, each word mixed in by one
// multiplication (the library's byte hash cost more than the rest of the
// look-up). The hash is not declared noexcept so that the tables keep each
// name's hash beside it: a look-up then hashes the name it looks for once,
// where one that walks a bucket of uncached names hashes every name it
// passes again.
struct select_name_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const
    {
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ name.size();
        std::size_t i = 0;
        for (; i + 8 <= name.size(); i += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, name.data() + i, 8);
            h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
            h ^= h >> 31;
        }
        if (i < name.size()) {
            std::uint64_t w = 0;
            std::memcpy(&w, name.data() + i, name.size() - i);
            h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        }
        h = (h ^ (h >> 32)) * 0x94d049bb133111ebull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// The authorization file's user and project records of the master node,
// by name: where each first live record starts, read once a run (the file
// was checked whole before the run). The library's look-up keeps the last
// ten records and reads the whole file for any other name, twice for a
// name it does not hold, so a run of many users read it for nearly every
// piece. The master DEFAULT records are kept once read, for every added
// name copies one, and the records this run added are known by name. A
// look-up these tables cannot answer as the library would (no DEFAULT
// record, a read that fails, a node) goes to the library.
//
// The added records reach the work copy a few dozen at a time: each is
// stamped and formatted when it is added, as the library's add would write
// it, and the bytes are appended in one write when the buffer is full, when
// the run's look-ups end, and before the library reads the file for a
// look-up. (An append per record took the file's lock, its end and a write
// for every new name.) Nothing but this run writes the copy, and the tables
// answer every added name themselves, so no reader misses them meanwhile.
struct select_uaf_tables {
    bool built = false;
    bool usable = false;
    std::unordered_map<std::string, off_t, select_name_hash, std::equal_to<>> users;
    std::unordered_map<std::string, off_t, select_name_hash, std::equal_to<>> projects;
    // Names this run added: each record is the DEFAULT copy it was made from.
    std::unordered_set<std::string, select_name_hash, std::equal_to<>> added_users;
    std::unordered_set<std::string, select_name_hash, std::equal_to<>> added_projects;
    std::optional<uaf_record> default_user;
    std::optional<uaf_record> default_project;
    std::string unwritten;  // added records not yet in the work copy, in the order added
};

// The statistics records of the run, by key, each written once at the end
// of the run: the run holds A_stat.sys locked, so no one else sees the file
// between the additions. Each record's counters are summed in double and
// rounded once, to the record's floats and then to its column's decimals
// when written: rounding the record as the file keeps it after every
// addition would drop most of each small piece (a process of a few clock
// ticks is below the last decimal of its minutes), and the pieces of a day
// would add up to less than the usage.
struct select_held_statistics {
    statistics_record rec;  // counters: the sums as floats
    off_t offset;           // where the record stands in the file; -1: new
    std::array<double, VELOR_COUNTER_SLOTS> sums;
    // Marks each time rec is replaced whole (the run counts them): while the
    // mark is the one a memo saw, rec's fields are those the memo noted.
    std::uint64_t written;
};

// A key is compared as its bytes, in one memcmp; the order of the records
// is that of `held`, so the lookup needs none.
struct select_key_bytes_hash {
    // Eight bytes at a time, each word folded in with a rotation and the
    // sum mixed once at the end: a key is mostly blank padding, and a
    // multiplication per word costs more than the lookup it serves. (The
    // keys are compared whole, so a weaker hash costs time, never an answer.)
    std::size_t operator()(const stat_index_key& k) const noexcept
    {
        std::uint64_t h = 0x9e3779b97f4a7c15ull;
        std::size_t i = 0;
        for (; i + 8 <= k.bytes.size(); i += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, k.bytes.data() + i, 8);
            h = ((h << 7) | (h >> 57)) ^ w;
        }
        for (; i < k.bytes.size(); ++i) h = ((h << 7) | (h >> 57)) ^ static_cast<unsigned char>(k.bytes[i]);
        h = (h ^ (h >> 29)) * 0xbf58476d1ce4e5b9ull;
        h = (h ^ (h >> 32)) * 0x94d049bb133111ebull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};
struct select_key_bytes_equal {
    bool operator()(const stat_index_key& a, const stat_index_key& b) const noexcept
    {
        return std::memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size()) == 0;
    }
};

// Where one user's pieces went last: the identity of the statistics record
// (every field its key is made of but the shift row) and, per shift row,
// the held record of that key. A user's pieces mostly carry one identity,
// so the key of a piece whose identity and shift row are met here need not
// be built and hashed again: equal fields make an equal key. A memo made
// before the held records were last forgotten (another generation) holds
// nothing. Each shift row keeps the write mark of its held record as it was
// when that record's fields were last made the memo's: while the mark is
// unchanged, a piece that the memo finds differs from the held record in its
// counters only, and the fields need no comparing.
struct select_key_memo {
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    static constexpr std::size_t names_at = offsetof(statistics_record, reserved_name_1);
    // The names from reserved_name_1 up to and with the type letter.
    static constexpr std::size_t names_len = offsetof(statistics_record, type) + 1 - names_at;
    static_assert(names_len == 2 * sizeof(reserved_name_field) + sizeof(node_name_field) + sizeof(project_name_field) +
                                   sizeof(user_name_field) + 1,
                  "the names and the type letter lie side by side");
    static constexpr std::size_t shift_slots = 8;

    std::uint64_t generation = 0;
    char names[names_len];
    // The names were noted from a piece whose names were its user's own
    // (see select_output_state::piece_names_own): another such piece of
    // the user has the same names but for its type letter.
    bool own_names = false;
    std::uint32_t uid, gid;
    std::int32_t queue_row, package_row, reserved_row, terminal_row;
    std::size_t count = 0;
    std::int32_t shift_rows[shift_slots];
    std::size_t held[shift_slots];
    std::uint64_t written[shift_slots];

    // Whether two records agree in every field of the identity and in the
    // shift row.
    static bool same_fields(const statistics_record& a, const statistics_record& b) noexcept
    {
        return std::memcmp(reinterpret_cast<const char*>(&a) + names_at, reinterpret_cast<const char*>(&b) + names_at,
                           names_len) == 0 &&
               a.uid == b.uid && a.gid == b.gid && a.queue_row == b.queue_row && a.package_row == b.package_row &&
               a.reserved_row == b.reserved_row && a.shift_row == b.shift_row && a.terminal_row == b.terminal_row;
    }
    bool same_numbers(const statistics_record& rec) const noexcept
    {
        return uid == rec.uid && gid == rec.gid && queue_row == rec.queue_row && package_row == rec.package_row &&
               reserved_row == rec.reserved_row && terminal_row == rec.terminal_row;
    }
    bool same_identity(const statistics_record& rec) const noexcept
    {
        return std::memcmp(names, reinterpret_cast<const char*>(&rec) + names_at, names_len) == 0 && same_numbers(rec);
    }
    // The same for a piece whose names are its user's own when own is set:
    // with the memo's noted so too, the names differ in the type alone.
    bool same_identity(const statistics_record& rec, bool own) const noexcept
    {
        if (own && own_names) return names[names_len - 1] == rec.type && same_numbers(rec);
        return same_identity(rec);
    }
    // The slot of rec's key (its held record is held[slot]), or npos when
    // the memo does not know it. own: rec's names are its user's own.
    std::size_t find(const statistics_record& rec, std::uint64_t now, bool own) const noexcept
    {
        if (generation != now || count == 0 || !same_identity(rec, own)) return npos;
        for (std::size_t i = 0; i < count; ++i)
            if (shift_rows[i] == rec.shift_row) return i;
        return npos;
    }
    // Notes that rec's key is held at index (a new identity replaces the
    // old), with no write mark yet; the slot, or npos when the memo is full.
    // own: rec's names are its user's own.
    std::size_t note(const statistics_record& rec, std::uint64_t now, std::size_t index, bool own) noexcept
    {
        if (generation != now || !same_identity(rec)) {
            generation = now;
            own_names = own;
            std::memcpy(names, reinterpret_cast<const char*>(&rec) + names_at, names_len);
            uid = rec.uid;
            gid = rec.gid;
            queue_row = rec.queue_row;
            package_row = rec.package_row;
            reserved_row = rec.reserved_row;
            terminal_row = rec.terminal_row;
            count = 0;
        } else if (own) {
            own_names = true;  // the same names as rec's: its user's own
        }
        if (count == shift_slots) return npos;
        shift_rows[count] = rec.shift_row;
        held[count] = index;
        written[count] = 0;  // no record carries mark 0
        return count++;
    }
};

// A user's authorization record as the run looked it up, with what every
// piece of the user would otherwise find again: the memo of the user's
// pieces, whether the name has passed its name test (the name is the
// user's own, so the answer holds for every piece), the name as the
// statistics record's user field holds it, the project fields below, and
// the user's list in the last-project tree once the user has one (the
// run's users are forgotten when its input ends, before the tree is freed).
struct select_run_user {
    uaf_user_record rec;
    select_key_memo memo;
    bool name_passes = false;
    bool user_field_made = false;
    user_name_field user_field = {};
    // The name as a project field holds it (the project of last resort),
    // and the project field that last passed the project name test.
    bool own_project_made = false;
    project_name_field own_project = {};
    bool passed_project_made = false;
    project_name_field passed_project = {};
    // Whether passed_project was last set from a piece charged own_project
    // (made once): a piece charged it again holds the passed field.
    bool own_project_passed = false;
    const std::vector<last_proj_node>* last_proj = nullptr;
};

// The users the last pieces were written for, by their whole name field,
// each with its record among the run's users: a terminal's users take
// turns, so a piece's user is nearly always one of the last few, found
// without measuring and hashing the name. A field equal byte for byte holds
// the same name. (The run's users are records of a node-based map: they
// stay where they are until the map is cleared, and this with it.) The
// first eight bytes of each field are kept as a word and compared first.
struct select_recent_users {
    static constexpr std::size_t size = 4;
    std::array<std::uint64_t, size> heads{};
    std::array<user_name_field, size> names{};
    std::array<select_run_user*, size> users{};
    std::size_t next = 0;

    static std::uint64_t head_of(const user_name_field& name) noexcept
    {
        std::uint64_t head = 0;
        std::memcpy(&head, name, sizeof head);
        return head;
    }
    select_run_user* find(const user_name_field& name) const noexcept
    {
        const std::uint64_t head = head_of(name);
        for (std::size_t i = 0; i < size; ++i)
            if (heads[i] == head && users[i] != nullptr && std::memcmp(names[i], name, sizeof name) == 0)
                return users[i];
        return nullptr;
    }
    void note(const user_name_field& name, select_run_user* user) noexcept
    {
        heads[next] = head_of(name);
        std::memcpy(names[next], name, sizeof name);
        users[next] = user;
        next = (next + 1) % size;
    }
};

struct select_output_state {
    explicit select_output_state(last_proj_tree& kept) : last_proj(kept)
    {
        std::memset(&piece_record, 0, sizeof piece_record);
    }

    // The authorization records the run has looked up, by user name: the
    // library's cache holds only the last few users, and every piece asks.
    std::unordered_map<std::string, select_run_user, select_name_hash, std::equal_to<>> run_users;
    select_recent_users recent_users;
    // The projects that /ADD_ACCOUNTS has found in the authorization file or
    // added to it in this run: once there, a project's look-up only finds it
    // again, so it is not read for again (the library's cache holds the last
    // few, and a miss reads the whole file).
    std::unordered_set<std::string, select_name_hash, std::equal_to<>> run_projects;
    select_uaf_tables uaf_table;
    std::vector<select_held_statistics> held;  // first met first
    std::unordered_map<stat_index_key, std::size_t, select_key_bytes_hash, select_key_bytes_equal> held_by_key;
    // Counts the times the held records were forgotten: a memo of another
    // generation points at records that are gone.
    std::uint64_t held_generation = 1;
    // Counts the held records' whole writes (their write marks).
    std::uint64_t held_writes = 0;
    // The statistics record of the piece being written (select_update_stats_file).
    statistics_record piece_record;
    // The run's record of the user of the piece being written, or null.
    select_run_user* piece_user = nullptr;
    // Whether the names of piece_record are its user's own: no reserved
    // names (the piece record has none) and no node, the user field and
    // the own project of piece_user, made once for the user and never
    // changed. Set for each piece before its records are stored.
    bool piece_names_own = false;
    // Every project choice of the run, per user (the program keeps the
    // tree: see select_program_state).
    last_proj_tree& last_proj;
};
