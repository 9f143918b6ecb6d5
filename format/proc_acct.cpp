// Process accounting conversion: one "VI" record per process, or a roll-up
// into "VR" records written after all the others.
#include "proc_acct.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

#include "format_messages.h"
#include "format_output.h"
#include "raw_reader.h"
#include "text_clean.h"
#include "velor/accounting_record.h"
#include "velor/command.h"
#include "velor/name_lookup.h"
#include "velor/timestamp.h"

namespace {

// Bounds of the range check around the first record's end time. The
// scanner hands out no record whose times the records after it belie (one
// without a start time, one dated away from its neighbours), so the anchor
// is a record they confirm, and a damaged one never moves the others.
constexpr std::int64_t range_before = 86000;
// Both bounds are in seconds and measured from the first record's end, which stays the anchor for
// the whole file. With a first end of 1000000, ends from 914000 to 1087000 pass unchanged.
constexpr std::int64_t range_after = 87000;

// Kept for the life of the program, not per file, so converting several files with the same modes
// prints the message once.
bool noaggregate_printed = false;

// The command as a field of FORMAT_COMMAND_LEN characters, cut at its first
// blank, as it is written.
void command_of(const char* comm, std::string& out)
{
    std::string_view c = velor_field_view(comm, FORMAT_COMMAND_LEN);
    const std::size_t blank = c.find(' ');
    format_clean_text(blank == std::string_view::npos ? c : c.substr(0, blank), out);
}

std::int32_t to_seconds(double v)
{
    // Casting a double that an int32 cannot hold is undefined in C++, so these tests must come
    // before the cast: infinities and NaN give 0, and values past either end stick at that end.
    // What remains is cut toward zero, 2.9 to 2, so a caller that wants rounding adds 0.5 first.
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

double decoded_elapsed(const format_acct_record& rec)
{
    return static_cast<double>(rec.etime) / static_cast<double>(velor_clock_ticks());
}

// velor_compt_to_double divides by the tick rate, which suits times but not plain counts, so the
// multiplication takes that back. For 0x2005, mantissa 5 and exponent 1, the count is 40: at 100
// ticks per second that is 0.4 and then 40 again.
double decoded_count(std::uint16_t v) { return velor_compt_to_double(v) * static_cast<double>(velor_clock_ticks()); }

// Expects an entry that format_update_roll has already seeded with a start time, and adds one
// process to its sums. Elapsed time is worked out again from rec, so whatever the range check
// changed must have been stored in rec before the call.
void add_roll(format_roll_entry& e, const format_acct_record& rec)
{
    e.count += 1;
    if (rec.start < e.start) e.start = rec.start;
    std::int32_t elapsed = to_seconds(decoded_elapsed(rec));
    if (elapsed < 0) {
        velor_type_error_message(FRMT_ER_NEGETIME);
        elapsed = 0;
    }
    if (std::strcmp(e.command, "rdate") == 0) elapsed = 0;
    e.elapsed += static_cast<float>(elapsed);
    // Widened before the addition, because an unsigned 32-bit start plus elapsed would otherwise
    // wrap at 32 bits.
    e.end = static_cast<std::int64_t>(rec.start) + elapsed;
    e.user_cpu += static_cast<float>(velor_compt_to_double(rec.utime));
    e.system_cpu += static_cast<float>(velor_compt_to_double(rec.stime));
    e.memory += format_memory_figure(rec);
    e.blocks += static_cast<float>(decoded_count(rec.rw));
    e.characters += static_cast<float>(decoded_count(rec.io));
}

// The names of the users or groups met lately, as they are written: a file
// names the same few over and over. A node of the look-up tables keeps its
// place and its name while a conversion runs (the tables are only loaded,
// never dropped, meanwhile), so its address is its name's key; none stands
// for "UNKNOWN".
class written_names {
public:
    // The reference is into the slot, and a later call with another node may overwrite its text,
    // so copy the name before asking for the next.
    const std::string& of(const void* node, const char* name)
    {
        // Low address bits vary little between aligned nodes, so they are shifted out before the
        // slot is picked. Two nodes that share a slot simply replace each other, which costs
        // another cleaning but never gives a wrong name, since the whole address is compared.
        slot& s = slots_[(reinterpret_cast<std::uintptr_t>(node) >> 4) % slot_count];
        if (!s.filled || s.node != node) {
            format_clean_text(name, s.text);
            s.node = node;
            s.filled = true;
        }
        return s.text;
    }

private:
    static constexpr std::size_t slot_count = 64;
    struct slot {
        const void* node = nullptr;
        // Needed because a null node is a real key, the one for "UNKNOWN": without it an untouched
        // slot would match that key and return an empty text.
        bool filled = false;
        std::string text;
    };
    slot slots_[slot_count];
};

// The terminal names of the devices met lately, as they are written: the
// name of a device stays the same while a conversion runs.
class written_terminals {
public:
    // The name of the device, or none.
    const std::string* of(std::uint32_t device)
    {
        // The multiplication wraps at 32 bits and its top six bits choose one of 64 slots, which
        // spreads neighbouring device numbers: device 1 goes to slot 39, device 2 to slot 15.
        slot& s = slots_[(device * 0x9e3779b1u) >> (32 - slot_bits)];
        if (!s.filled || s.device != device) {
            const char* name = velor_lookup_term_name(device);
            // A device without a name is remembered as well, so its failed look-up is not repeated
            // for each record while it holds the slot.
            s.found = name != nullptr;
            if (s.found) format_clean_text(name, s.text);
            s.device = device;
            s.filled = true;
        }
        return s.found ? &s.text : nullptr;
    }

private:
    static constexpr unsigned slot_bits = 6;
    struct slot {
        std::uint32_t device = 0;
        bool filled = false;
        bool found = false;
        std::string text;
    };
    slot slots_[std::size_t{1} << slot_bits];
};

}  // namespace

float format_memory_figure(const format_acct_record& rec)
{
    const float ticks = velor_clock_ticks();
    const float u = static_cast<float>(velor_compt_to_double(rec.utime) * ticks);
    const float s = static_cast<float>(velor_compt_to_double(rec.stime) * ticks);
    // Neither time can be negative, so the sum is zero only when the record holds no CPU ticks at
    // all.
    if (u + s == 0.0f) return 0.0f;
    return static_cast<float>(decoded_count(rec.mem));
}

bool format_update_roll(const format_acct_record& rec, const char* user, format_roll_table& table)
{
    // Growing the table may run out of memory halfway, leaving a user or entry that no index
    // names. The conversion then stops without writing the table, so such a leftover never reaches
    // the output.
    try {
        const std::string name = user;
        auto u = table.index.find(name);
        if (u == table.index.end()) {
            table.users.push_back(format_roll_user{name, {}, {}});
            // The index holds positions rather than pointers, because a later push_back may move
            // the vector's elements.
            u = table.index.emplace(name, table.users.size() - 1).first;
        }
        format_roll_user& node = table.users[u->second];
        // The key is cut to the eight characters that are written, so "systemd-journal" and
        // "systemd-udevd" under one user and group share the entry "systemd-".
        const std::string command(velor_field_view(rec.command, FORMAT_COMMAND_LEN));
        auto c = node.index.find({command, rec.gid});
        if (c == node.index.end()) {
            format_roll_entry e;
            // The start must be seeded here: add_roll keeps the smaller value, and the default 0
            // would win over every real start. The count stays 0, as add_roll counts this first
            // process too.
            e.start = rec.start;
            e.uid = rec.uid;
            e.gid = rec.gid;
            velor_copy_text(e.command, command);
            node.entries.push_back(e);
            c = node.index.emplace(std::make_pair(command, rec.gid), node.entries.size() - 1).first;
        }
        add_roll(node.entries[c->second], rec);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Users and their entries come out in order of first appearance, each stamped with its stored end
// time. The first failed write ends the loop, and its status goes back for the caller to report.
status_code format_write_roll(const format_roll_table& table, FILE* out)
{
    for (const auto& user : table.users) {
        for (const auto& e : user.entries) {
            accrec_rollup r;
            r.uid = e.uid;
            r.gid = e.gid;
            format_clean_text(user.name, r.user);
            const velor_group_node* g = velor_lookup_group(e.gid);
            format_clean_text(g ? g->name : "UNKNOWN", r.group);
            r.start = velor_julian_date(static_cast<std::time_t>(e.start));
            r.user_cpu = e.user_cpu;
            r.system_cpu = e.system_cpu;
            r.elapsed = to_seconds(e.elapsed);
            r.memory = e.memory;
            r.blocks = e.blocks;
            r.characters = e.characters;
            command_of(e.command, r.command);
            r.processes = e.count;
            const status_code st =
                velor_write_rollup_record(out, velor_julian_date(static_cast<std::time_t>(e.end)), r);
            if (st != VELOR_ER_NORMAL) return st;
        }
    }
    return FRMT_ER_NORMAL;
}

status_code format_check_acct_file(int fd, const char* name)
{
    std::vector<unsigned char> head;
    // An empty or short file passes here, so head is read only after the test has found a first
    // record of another format.
    if (!format_file_of_another_format(fd, format_acct_layout(), &head)) return VELOR_ER_NORMAL;
    return velor_report(FRMT_ER_ACCTFORMAT, name, static_cast<int>(head[1]));
}

status_code format_proc_acct(int fd, const char* name, FILE* out, const char* out_name, const format_acct_modes& modes)
{
    const bool roll = modes.roll;
    const bool aggregate = modes.roll && modes.aggregate;
    if (modes.aggregate && !modes.roll && !noaggregate_printed) {
        velor_type_error_message(FRMT_ER_NOAGGREGATE);
        noaggregate_printed = true;
    }

    format_roll_table table;
    raw_record_scanner reader(fd, name, format_acct_layout(), format_scan_messages());
    std::int64_t first_end = 0;
    std::int64_t last_good_end = 0;
    status_code result = FRMT_ER_NORMAL;
    const unsigned char* raw = nullptr;
    raw_record_scanner::frame kind = raw_record_scanner::frame::record;
    accrec_process r;  // one record, its texts' buffers kept from line to line
    format_report_limit skipped;
    format_report_limit corrected;
    written_names user_names;
    written_names group_names;
    written_terminals terminals;
    const std::string unknown_terminal = "UNKNOWN";

    for (;;) {
        const status_code st = reader.next(&raw, &kind);
        if (st == VELOR_ER_EOF) break;
        if (st != VELOR_ER_NORMAL) {
            // Leaves the loop instead of returning, so the counts below are still printed and,
            // unless the run was interrupted, the roll-up gathered so far is still written.
            result = st;
            break;
        }
        format_acct_record rec;
        if (kind == raw_record_scanner::frame::foreign || !linux_acct_decode(raw, &rec)) {
            // Offset 0 means the very first record, and then the whole file is refused. The
            // version is taken from the raw bytes because rec was not filled in.
            if (reader.offset() == 0) {
                velor_type_error_message(FRMT_ER_ACCTFORMAT, name, static_cast<int>(raw[1]));
                result = FRMT_ER_ACCTFORMAT;
                break;
            }
            if (skipped.count())
                velor_type_error_message(FRMT_ER_RECSKIPPED, reader.number(), name, static_cast<int>(raw[1]),
                                         static_cast<long long>(LINUX_ACCT_RECORD_SIZE), reader.offset());
            continue;
        }

        const velor_user_node* u = velor_lookup_user(rec.uid);
        const char* user = u ? u->name : "UNKNOWN";
        const velor_group_node* g = velor_lookup_group(rec.gid);
        const char* group = g ? g->name : "UNKNOWN";

        // Null here sends the record to the roll-up under /ROLL. It stays null for every process
        // under /AGGREGATE, for one that forked without an exec, and for a device that has no
        // name.
        const std::string* terminal = nullptr;
        if (!aggregate && (rec.flag & ACCT_FORKED) == 0) terminal = terminals.of(rec.tty);

        // Rounded to the nearest second: 2.4 gives 2 and 2.6 gives 3.
        std::int32_t elapsed = to_seconds(decoded_elapsed(rec) + 0.5);
        // Compares five characters only, so longer names that begin this way count too. It stands
        // before the sign test, so these commands draw no negative-time message.
        if (std::strncmp(rec.command, "rdate", 5) == 0) elapsed = 0;
        if (elapsed < 0) {
            velor_type_error_message(FRMT_ER_NEGETIME);
            elapsed = 0;
        }

        if (modes.range_check) {
            const std::int64_t end = static_cast<std::int64_t>(rec.start) + elapsed;
            if (first_end == 0) {
                first_end = end;
                last_good_end = end;
            } else if (end < first_end - range_before || end > first_end + range_after) {
                // The record becomes one of no length at the last accepted end, so its stamp stays
                // inside the window. last_good_end is left alone, and several bad records in a row
                // all land on the same time.
                rec.start = static_cast<std::uint32_t>(last_good_end);
                elapsed = 0;
                // Clearing the local elapsed is not enough, since add_roll reads the time from
                // rec.
                rec.etime = 0;
                if (corrected.count()) velor_type_error_message(FRMT_ER_OUTOFRANGE);
            } else {
                last_good_end = end;
            }
        }

        // Without /ROLL every record is written on its own; with it, only those that have a
        // terminal name, and the others are added to the table.
        if (!roll || terminal != nullptr) {
            r.uid = rec.uid;
            r.gid = rec.gid;
            r.user = user_names.of(u, user);
            r.group = group_names.of(g, group);
            r.tty = rec.tty;
            r.terminal = terminal ? *terminal : unknown_terminal;
            r.user_cpu = velor_compt_to_double(rec.utime);
            r.system_cpu = velor_compt_to_double(rec.stime);
            r.elapsed = elapsed;
            r.memory = format_memory_figure(rec);
            r.blocks = decoded_count(rec.rw);
            r.characters = decoded_count(rec.io);
            command_of(rec.command, r.command);
            r.flag = rec.flag;
            // The stamp is the process's end, taken after the range check so that it agrees with
            // the corrected start and elapsed time.
            const char* stamp = velor_julian_date(static_cast<std::time_t>(rec.start) + elapsed);
            const status_code w = velor_write_process_record(out, stamp, r);
            if (w != VELOR_ER_NORMAL) return format_check_write(w, out_name);
        } else if (!format_update_roll(rec, user, table)) {
            return FRMT_ER_ROLLUPDATE;
        }
    }

    if (corrected.unprinted() > 0)
        velor_type_error_message(FRMT_ER_MOREOUTOFRANGE, corrected.unprinted(), corrected.total());
    // Entries are complete only once the last record has been read, so the table is written after
    // the loop, and not at all after an interrupt.
    if (roll && !velor_interrupted()) {
        const status_code w = format_write_roll(table, out);
        if (w != FRMT_ER_NORMAL) return format_check_write(w, out_name);
    }
    if (skipped.total() > 0) {
        velor_type_error_message(FRMT_ER_SKIPPEDRECS, skipped.total(), name);
        result = format_worse_status(result, FRMT_ER_SKIPPEDRECS);
    }
    // Damage passed over leaves a conversion that is otherwise good with a
    // warning; a failed one keeps its failure.
    if (velor_code_severity(result) == 1 || velor_code_severity(result) == 0)
        result = format_worse_status(result, reader.summary());
    return result;
}
