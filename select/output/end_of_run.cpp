/*
 * Prepares the new audit and capacity files at the start of a run and puts them in place at its
 * end. For a zeroing run the old audit file is copied up to the first record that loses all its
 * portions, the run's own records follow, and the closing step copies the rest and renames.
 * Capacity is built in a work file, merged from the old file and the run's slots, then renamed
 * over the old one. The two halves share descriptors, the read position in the old audit file, the
 * slot list and the index of old intervals, so the opening functions must run before the closing
 * one. The closing step also widens the period in the statistics header.
 */
#include "end_of_run.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include "capacity_slots.h"
#include "select_files.h"
#include "select_messages.h"
#include "select_text.h"
#include "velor/capacity.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/env.h"
#include "velor/setup.h"
#include "velor/statistics.h"

// The new capacity file grows under this name in the data directory, beside the file it will
// replace, so that the final rename stays within one directory.
const char* const select_cap_work_name = "A_cap.new";

namespace {

// Filled when the capacity file is opened and read again at the commit, which therefore depends on
// that call having been made.
std::string cap_work_filename;

// Adds the slash only where it is missing: "/data" and "/data/" both give "/data/A_cap.new". An
// empty setting gives a path directly under the root.
std::string in_data_directory(const char* file)
{
    std::string dir = velor_env[VELOR_ENV_DATA].data();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir + file;
}

// Resetting the descriptor to -1 makes a second call harmless and lets the later tests for an open
// file see that it is closed.
void close_descriptor(int* fd)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

// ---- audit file ----------------------------------------------------------

status_code append_audit(audit_record* rec)
{
    const status_code st = velor_write_audit(audit_fildes, rec, 2);
    if (st != VELOR_ER_NORMAL)
        velor_type_syserr_message(st, "A_audit.dat");
    return st;
}

// Copies the old file's records to the new one: records of other nodes
// whole with /ZERO=NODE, the others without their portions inside the
// window. With stop_at_empty the copy ends at the first record left without
// a portion (the place where this run's records go). *at_end is set when
// the old file is exhausted.
status_code copy_audit_records(const select_run_names& names, const select_run_flags& flags,
                               const select_run_times& times, bool stop_at_empty, bool* at_end)
{
    *at_end = false;
    // Reading starts wherever the old file's descriptor stands, so a second call carries on where
    // the first one stopped.
    for (;;) {
        audit_record rec{};
        status_code st = velor_read_audit(tmp_audit_fildes, &rec);
        if (st == VELOR_ER_EOF) {
            *at_end = true;
            return SELECT_ER_NORMAL;
        }
        if (st != VELOR_ER_NORMAL) {
            velor_type_syserr_message(st, "A_audit.dat");
            return st;
        }
        // Under /ZERO=NODE the window applies to this node's records alone. When all nodes are
        // zeroed this test is passed over and every node's records are trimmed below.
        if (flags.zero_node && std::strcmp(rec.node, names.node_name) != 0) {
            st = append_audit(&rec);
            if (st != VELOR_ER_NORMAL)
                return st;
            continue;
        }
        if (!select_keep_outside_portions(&rec, times)) {
            // The emptied record has been read but is not written, so it drops out. With five
            // records of which the third is emptied, the first call copies 1 and 2, the run adds
            // its own, and the second call goes on with 4.
            if (stop_at_empty)
                return SELECT_ER_NORMAL;
            continue;
        }
        st = append_audit(&rec);
        if (st != VELOR_ER_NORMAL)
            return st;
    }
}

// ---- capacity file -------------------------------------------------------

// Opens the work file of the new capacity file under a run-long lock; a
// second capacity run waits here until the first has finished. A work file
// that a finished run renamed away while we waited is opened again.
status_code lock_cap_work_file(int* fd)
{
    // The file is opened without truncation because another run may still be writing to it; its
    // contents are cleared only after the lock is held.
    const auto open_work_file = [](int* f) {
        *f = ::open(cap_work_filename.c_str(), O_RDWR | O_CREAT, 0600);
        if (*f >= 0)
            return VELOR_ER_NORMAL;
        velor_type_syserr_message(SELECT_ER_TMPCAPOPERR, cap_work_filename.c_str());
        return SELECT_ER_TMPCAPOPERR;
    };
    int f = -1;
    status_code st = open_work_file(&f);
    if (st != VELOR_ER_NORMAL)
        return st;
    // The opener is passed along so that the file can be opened again by name after a wait, which
    // may change the descriptor in f.
    st = select_hold_for_run(&f, cap_work_filename, "A_cap.sys", open_work_file);
    // A failed wait can leave a descriptor open, and it is closed here because the caller receives
    // one only on success.
    if (st != SELECT_ER_NORMAL) {
        if (f >= 0)
            ::close(f);
        return st;
    }
    *fd = f;
    return SELECT_ER_NORMAL;
}

// Keeps the previous capacity file as A_cap.tmp: a second name for the same
// data, so that A_cap.sys stays whole until the end of the run. The old
// A_cap.tmp it replaces is never the only copy: A_cap.sys exists.
status_code keep_previous_capacity()
{
    // link refuses a name that already exists, so the old one has to go first. Its absence is the
    // normal case on an early run and is no error.
    if (::unlink(tmp_cap_filename.c_str()) != 0 && errno != ENOENT) {
        velor_type_syserr_message(SELECT_ER_RENAMERR, cap_filename.c_str(), tmp_cap_filename.c_str());
        return SELECT_ER_RENAMERR;
    }
    if (::link(cap_filename.c_str(), tmp_cap_filename.c_str()) != 0) {
        velor_type_syserr_message(SELECT_ER_RENAMERR, cap_filename.c_str(), tmp_cap_filename.c_str());
        return SELECT_ER_RENAMERR;
    }
    // This descriptor is the source for the merge. It keeps reading the old data even after the
    // rename has given A_cap.sys to the new file.
    tmp_cap_fildes = ::open(tmp_cap_filename.c_str(), O_RDONLY);
    if (tmp_cap_fildes < 0) {
        velor_type_syserr_message(SELECT_ER_TMPCAPOPERR, tmp_cap_filename.c_str());
        return SELECT_ER_TMPCAPOPERR;
    }
    return SELECT_ER_NORMAL;
}

// Only sets marks; the counters are cleared later, while the interval is copied. The range runs
// from the first to the last slot start, both included, and relies on the slot list being in
// ascending order. With slots at 3600, 7200 and 10800, an old interval at 10800 is marked and one
// at 14400 is not. An empty slot list marks nothing.
void mark_for_zeroing(cap_offset_head& head)
{
    if (cap_list.empty())
        return;
    const std::int64_t first = cap_list.front().start;
    const std::int64_t last = cap_list.back().start;
    for (cap_offset_entry& entry : head.entries)
        if (entry.interval >= first && entry.interval <= last)
            entry.zero = 1;
}

// The offset comes from the index of the old file, and reading then continues in sequence from
// there.
status_code seek_previous(std::int64_t offset)
{
    if (::lseek(tmp_cap_fildes, static_cast<off_t>(offset), SEEK_SET) < 0) {
        velor_type_syserr_message(VELOR_ER_POSERR, "A_cap.tmp");
        return VELOR_ER_POSERR;
    }
    return SELECT_ER_NORMAL;
}

status_code append_capacity(const capacity_record& rec)
{
    const status_code st = velor_write_capacity(cap_fildes, &rec, 2);
    if (st != VELOR_ER_NORMAL)
        velor_type_syserr_message(st, "A_cap.sys");
    return st;
}

// The record type decides the layout of the counters, so each type needs its own routine. Types
// 'B', 'G' and 'I' share one layout. Node, interval and type stay, and an unlisted type is left as
// it is.
void zero_capacity_counters(capacity_record& rec)
{
    switch (rec.type) {
    case 'B': case 'G': case 'I': select_zero_shift_stats(rec.counters); break;
    case 'D': select_zero_qsl_stats(rec.counters); break;
    case 'O': select_zero_odb_stats(rec.counters); break;
    case 'P': select_zero_print_stats(rec.counters); break;
    default: break;
    }
}

void add_slot_group(capacity_record& rec, cap_slot& slot)
{
    // Picks the part of the slot that belongs to this record's type. A type without such a part
    // leaves the record unchanged.
    const float* group = select_cap_group(slot, rec.type);
    if (group == nullptr)
        return;
    switch (rec.type) {
    case 'B': case 'G': case 'I': select_add_shift_statistics(group, rec.counters); break;
    case 'D': select_add_qsl_statistics(group, rec.counters); break;
    case 'O': select_add_odb_statistics(group, rec.counters); break;
    case 'P': select_add_print_statistics(group, rec.counters); break;
    default: break;
    }
}

// Copies one old interval (its six records), zeroed when marked and, with a
// slot of the same start, with the slot's groups added.
status_code copy_interval(const cap_offset_entry& entry, cap_slot* slot)
{
    // The offset must point at the first of the interval's six records, as the loop seeks once and
    // then reads straight on.
    status_code st = seek_previous(entry.offset);
    if (st != SELECT_ER_NORMAL)
        return st;
    for (int i = 0; i < 6; ++i) {
        capacity_record rec{};
        st = velor_read_capacity(tmp_cap_fildes, &rec);
        if (st != VELOR_ER_NORMAL) {
            velor_type_syserr_message(st, "A_cap.tmp");
            return st;
        }
        // Zeroing has to come before adding, or this run's own figures would be wiped out. An old
        // counter of 50 and a slot value of 7 give 7 when the interval is marked and 57 when it is
        // not.
        if (entry.zero)
            zero_capacity_counters(rec);
        if (slot != nullptr)
            add_slot_group(rec, *slot);
        st = append_capacity(rec);
        if (st != VELOR_ER_NORMAL)
            return st;
    }
    return SELECT_ER_NORMAL;
}

// The six records of a slot that no old interval had.
status_code write_slot(cap_slot& slot, const select_run_names& names)
{
    // A new interval must consist of six consecutive records, because copying an interval in a
    // later run reads exactly that many from its offset.
    static const char order[] = {'P', 'D', 'O', 'B', 'I', 'G'};
    for (char type : order) {
        capacity_record rec;
        select_init_cap_record(&rec);
        rec.interval = slot.start;
        select_set_text(rec.node, select_text(names.node_name));
        rec.type = type;
        // The copy routines below take the destination first, while the add routines used for old
        // intervals take the source first. The default branch covers 'B', 'I' and 'G'.
        const float* group = select_cap_group(slot, type);
        switch (type) {
        case 'P': select_copy_print_statistics(rec.counters, group); break;
        case 'D': select_copy_qsl_statistics(rec.counters, group); break;
        case 'O': select_copy_odb_statistics(rec.counters, group); break;
        default: select_copy_shift_stats(rec.counters, group); break;
        }
        const status_code st = append_capacity(rec);
        if (st != VELOR_ER_NORMAL)
            return st;
    }
    return SELECT_ER_NORMAL;
}

// Writes the other nodes' intervals first, then this node's old intervals and new slots together
// in order of start time. The records go straight after the header written at opening.
status_code merge_capacity(const select_run_names& names)
{
    status_code st = SELECT_ER_NORMAL;
    const bool previous = tmp_cap_fildes >= 0;
    if (previous) {
        for (const cap_offset_head& head : cap_offset_array) {
            if (std::strcmp(head.node, names.node_name) == 0)
                continue;
            // Other nodes get no slot, so their counters change only where an interval was marked
            // for zeroing.
            for (const cap_offset_entry& entry : head.entries)
                if ((st = copy_interval(entry, nullptr)) != SELECT_ER_NORMAL)
                    return st;
        }
    }
    // An empty list stands in when there is no old file or this node is not in it, so the merge
    // below needs no special case and simply writes every slot.
    static const std::vector<cap_offset_entry> none;
    const cap_offset_head* own = previous ? velor_get_cap_nodehead(cap_offset_array, names.node_name) : nullptr;
    const std::vector<cap_offset_entry>& entries = own ? own->entries : none;
    std::size_t e = 0;
    std::size_t s = 0;
    // An ordinary merge of two ascending lists. Old intervals at 3600 and 7200 with slots at 7200
    // and 10800 give 3600 copied, 7200 copied with the slot added, and 10800 written new. A start
    // present in both advances both, so it appears once.
    while (s < cap_list.size() && e < entries.size()) {
        const std::int64_t slot_start = cap_list[s].start;
        if (slot_start > entries[e].interval) {
            st = copy_interval(entries[e++], nullptr);
        } else if (slot_start < entries[e].interval) {
            st = write_slot(cap_list[s++], names);
        } else {
            st = copy_interval(entries[e++], &cap_list[s++]);
        }
        if (st != SELECT_ER_NORMAL)
            return st;
    }
    // At most one of the two lists still has entries here, so these two loops keep the order.
    for (; e < entries.size(); ++e)
        if ((st = copy_interval(entries[e], nullptr)) != SELECT_ER_NORMAL)
            return st;
    for (; s < cap_list.size(); ++s)
        if ((st = write_slot(cap_list[s], names)) != SELECT_ER_NORMAL)
            return st;
    return SELECT_ER_NORMAL;
}

// Puts the finished new file in the place of A_cap.sys in one step.
status_code commit_capacity()
{
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(cap_fildes) != 0) {
        velor_type_syserr_message(VELOR_ER_WRITEERR, "A_cap.sys");
        return VELOR_ER_WRITEERR;
    }
    // Done while the lock is still held. If it fails, A_cap.sys is still the previous file.
    if (::rename(cap_work_filename.c_str(), cap_filename.c_str()) != 0) {
        velor_type_syserr_message(SELECT_ER_RENAMERR, cap_work_filename.c_str(), cap_filename.c_str());
        return SELECT_ER_RENAMERR;
    }
    close_descriptor(&tmp_cap_fildes);
    close_descriptor(&cap_fildes);   // releases the run's lock
    return SELECT_ER_NORMAL;
}

// ---- statistics header ---------------------------------------------------

status_code widen_statistics_header(const select_run_times& times)
{
    // The header is the first record of the file, whatever position the run left behind.
    off_t position = 0;
    status_code st = velor_lseek(stat_fildes, 0, SEEK_SET, &position, VELOR_FID_STAT_SYS);
    if (st != VELOR_ER_NORMAL)
        return st;
    statistics_record header{};
    st = velor_read_statistics(stat_fildes, &header);
    if (st != VELOR_ER_NORMAL) {
        velor_type_syserr_message(st, "A_stat.sys");
        return st;
    }
    bool changed = false;
    // The period only grows: a header covering days 5 to 10 and a run covering days 8 to 15 give 5
    // to 15. The stamps are compared as text, which follows time order as long as they are digits
    // of equal length.
    if (std::strcmp(times.since_stamp, header.period_start) < 0) {
        select_set_text(header.period_start, times.since_stamp);
        changed = true;
    }
    if (std::strcmp(header.period_end, times.before_stamp) < 0) {
        select_set_text(header.period_end, times.before_stamp);
        changed = true;
    }
    if (!changed)
        return SELECT_ER_NORMAL;
    // Reading the header moved the position past it, so a second seek is needed for the write to
    // land on the same record.
    st = velor_lseek(stat_fildes, 0, SEEK_SET, &position, VELOR_FID_STAT_SYS);
    if (st != VELOR_ER_NORMAL)
        return st;
    st = velor_write_statistics(stat_fildes, &header, 1);
    if (st != VELOR_ER_NORMAL) {
        velor_type_syserr_message(st, "A_stat.sys");
        return st;
    }
    return SELECT_ER_NORMAL;
}

}  // namespace

// A portion goes only if it lies wholly within the window, edges included; one that crosses an
// edge is kept whole. With a window from 100 to 200, the portion 100 to 150 goes and 150 to 250
// stays. The result is false when nothing is left, which also holds for a record that had no
// portions.
bool select_keep_outside_portions(audit_record* rec, const select_run_times& times)
{
    std::vector<audit_shift_portion> kept;
    for (const audit_shift_portion& p : rec->portions) {
        const bool inside =
            std::strcmp(p.portion_start, times.since_stamp) >= 0 && std::strcmp(p.portion_end, times.before_stamp) <= 0;
        if (!inside)
            kept.push_back(p);
    }
    rec->portions = std::move(kept);
    return !rec->portions.empty();
}

status_code select_open_audit_zeroing(select_run_names& names, select_run_flags& flags, select_run_times& times)
{
    // The old file first, under the run's lock, so that another run cannot
    // append to it while it is copied.
    status_code st;
    {
        // A missing audit file is an expected case, so this first attempt is made quietly. The
        // block ends before the creation and the second open, whose failures are not silenced.
        velor_io::quiet_open quiet;
        st = velor_open_fd(&tmp_audit_fildes, O_RDWR, 0, nullptr, VELOR_FID_AUDIT);
    }
    if (st == VELOR_ER_NORMAL) {
        velor_type_error_message(SELECT_ER_ZEROING, "A_audit.dat");
    } else if (st == VELOR_ER_OPENERR) {
        st = velor_create_audit(0);
        if (st != VELOR_ER_NORMAL)
            return st;
        velor_type_error_message(SELECT_ER_CREATED, "A_audit.dat");
        st = velor_open_fd(&tmp_audit_fildes, O_RDWR, 0, nullptr, VELOR_FID_AUDIT);
        if (st != VELOR_ER_NORMAL)
            return st;
    } else {
        return st;
    }
    st = select_hold_data_file(&tmp_audit_fildes, VELOR_FID_AUDIT);
    if (st != SELECT_ER_NORMAL)
        return st;

    // From here on the run's audit records go to this temporary file. Truncation removes what an
    // interrupted run may have left.
    audit_fildes = ::open(tmp_audit_filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (audit_fildes < 0) {
        velor_type_syserr_message(SELECT_ER_TMPAUOPERR, tmp_audit_filename.c_str());
        return SELECT_ER_TMPAUOPERR;
    }

    off_t position = 0;
    st = velor_lseek(tmp_audit_fildes, 0, SEEK_SET, &position, VELOR_FID_AUDIT);
    if (st != VELOR_ER_NORMAL)
        return st;
    audit_record header{};
    st = velor_read_audit(tmp_audit_fildes, &header);
    if (st != VELOR_ER_NORMAL) {
        velor_type_syserr_message(st, "A_audit.dat");
        return st;
    }
    st = append_audit(&header);
    if (st != VELOR_ER_NORMAL)
        return st;
    bool at_end = false;
    // Stopping at the first emptied record leaves the old file open at the record after it, which
    // is where select_finish_files resumes.
    return copy_audit_records(names, flags, times, true, &at_end);
}

status_code select_open_capacity_file(select_run_names& names, select_run_flags& flags, setup_node_record& setup,
                                      select_run_times& times)
{
    cap_work_filename = in_data_directory(select_cap_work_name);
    int work = -1;
    status_code st = lock_cap_work_file(&work);
    if (st != SELECT_ER_NORMAL)
        return st;
    // The shared descriptor is set only once the lock is held, so a failed wait does not hand the
    // closing step a file to merge into.
    cap_fildes = work;

    // The setup value is in minutes and the file keeps seconds: 60 becomes 3600.
    const std::int32_t setup_seconds = static_cast<std::int32_t>(setup.capacity_interval) * 60;
    capacity_record header;
    select_init_cap_record(&header);
    header.type = 'C';
    bool previous = false;

    int old = -1;
    std::int64_t old_interval = 0;
    {
        velor_io::quiet_open quiet;
        st = velor_open_capacity(&old, O_RDONLY, &old_interval);
    }
    if (st == VELOR_ER_NORMAL) {
        // Read the header whole: it is the new file's header too.
        st = velor_read_capacity(old, &header);
        ::close(old);
        if (st != VELOR_ER_NORMAL) {
            velor_type_syserr_message(st, "A_cap.sys");
            return st;
        }
        if (header.interval <= 0) {
            // No slot width can be taken from it: refused before anything changes.
            velor_type_syserr_message(SELECT_ER_READERR, "A_cap.sys");
            return SELECT_ER_READERR;
        }
        // A differing width is only reported, in minutes. The old file's width stays in force,
        // because old intervals and new slots must fall on the same grid to be merged.
        if (header.interval != setup_seconds)
            velor_type_error_message(SELECT_ER_INTMISMAT, static_cast<int>(header.interval / 60),
                                     static_cast<int>(setup.capacity_interval));
        st = keep_previous_capacity();
        if (st != SELECT_ER_NORMAL)
            return st;
        previous = true;
    } else if (st != VELOR_ER_OPENERR) {
        return st;   // printed by the open; a file of another version is left alone
    } else if (::access(cap_filename.c_str(), F_OK) == 0 || errno != ENOENT) {
        // A capacity file that exists but cannot be opened is left alone.
        velor_type_syserr_message(VELOR_ER_OPENERR, cap_filename.c_str());
        return VELOR_ER_OPENERR;
    }

    // The work file may hold remains of an earlier run. It is emptied only now, with the lock held
    // and the old file checked.
    if (::ftruncate(cap_fildes, 0) != 0 || ::lseek(cap_fildes, 0, SEEK_SET) < 0) {
        velor_type_syserr_message(VELOR_ER_CREATE, "A_cap.sys");
        return VELOR_ER_CREATE;
    }
    // An old header of 1800 wins over a setup of 60 minutes. Without an old file the setup value
    // counts, and if that is not positive the width is 3600 seconds.
    cap_interval = previous ? static_cast<std::int32_t>(header.interval) : (setup_seconds > 0 ? setup_seconds : 3600);
    header.interval = cap_interval;
    st = velor_write_capacity(cap_fildes, &header, 0);
    if (st != VELOR_ER_NORMAL) {
        velor_type_syserr_message(st, "A_cap.sys");
        return st;
    }
    velor_type_error_message(SELECT_ER_CREATED, "A_cap.sys");

    st = select_setup_cap(times);
    if (st != VELOR_ER_NORMAL)
        return st;
    // Without an old file the index stays empty and the merge writes just the new slots.
    cap_offset_array.clear();
    if (previous) {
        capacity_record skip{};
        // Steps over the header so that the index is loaded from the first interval record onward.
        st = velor_read_capacity(tmp_cap_fildes, &skip);
        if (st != VELOR_ER_NORMAL) {
            velor_type_syserr_message(st, "A_cap.tmp");
            return st;
        }
        // An inconsistent index is reported by the loader; the run goes on.
        (void)velor_load_caplist(tmp_cap_fildes);
    }
    // Both the slot list and the index are needed for marking, so this comes last. Zeroing all
    // marks every node's intervals in the window, zeroing a node only its own.
    if (flags.zero_all || flags.zero_node) {
        velor_type_error_message(SELECT_ER_ZEROING, "A_cap.sys");
        for (cap_offset_head& head : cap_offset_array)
            if (flags.zero_all || std::strcmp(head.node, names.node_name) == 0)
                mark_for_zeroing(head);
    }
    return SELECT_ER_NORMAL;
}

// Works in the order capacity, audit, statistics and returns at the first failure, leaving the
// later files as they are.
status_code select_finish_files(select_run_names& names, select_run_flags& flags, select_run_times& times)
{
    status_code st = SELECT_ER_NORMAL;
    if (flags.capacity && cap_fildes >= 0) {
        st = merge_capacity(names);
        // The commit depends on a complete merge; after a failed one the previous A_cap.sys
        // remains in place.
        if (st == SELECT_ER_NORMAL)
            st = commit_capacity();
        if (st != SELECT_ER_NORMAL)
            return st;
    }
    if (flags.audit && audit_fildes >= 0) {
        if (flags.zero_all || flags.zero_node) {
            bool at_end = false;
            // Copies what follows the first gap. This time emptied records are skipped instead of
            // ending the copy, so the rest of the old file is gone through to its end.
            st = copy_audit_records(names, flags, times, false, &at_end);
            if (st != SELECT_ER_NORMAL)
                return st;
            close_descriptor(&audit_fildes);
            const std::string audit_name = in_data_directory("A_audit.dat");
            // The old file's descriptor, and with it the lock, is kept until the new file has
            // taken the name.
            if (::rename(tmp_audit_filename.c_str(), audit_name.c_str()) != 0) {
                velor_type_syserr_message(SELECT_ER_AUDRENERR, tmp_audit_filename.c_str());
                return SELECT_ER_AUDRENERR;
            }
            close_descriptor(&tmp_audit_fildes);
        } else {
            close_descriptor(&audit_fildes);
        }
    }
    if (flags.select_verb && stat_fildes >= 0) {
        // A zeroing run leaves the header's period alone; otherwise it is stretched to take in
        // this run's window.
        if (!(flags.zero_all || flags.zero_node)) {
            st = widen_statistics_header(times);
            if (st != SELECT_ER_NORMAL)
                return st;
        }
        close_descriptor(&stat_fildes);
    }
    return SELECT_ER_NORMAL;
}
