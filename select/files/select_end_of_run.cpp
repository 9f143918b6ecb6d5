#include "select_end_of_run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include "select_capacity_slots.h"
#include "select_messages.h"
#include "select_text.h"
#include "select_work_files.h"
#include "velor/capacity.h"
#include "velor/command.h"
#include "velor/commit_journal.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/io.h"
#include "velor/env.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "select_run_context.h"
#include "select_spread_state.h"

const char* const select_cap_work_name = "A_cap.new";
const char* const select_journal_name = VELOR_SELECTION_JOURNAL;

namespace {

void close_descriptor(int* fd)
{
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

// ---- audit file ----------------------------------------------------------

status_code append_audit(const select_file_state& files, audit_record* rec)
{
    const status_code st = velor_write_audit(files.audit_fildes, rec, VELOR_MODE_APPEND);
    if (st != VELOR_ER_NORMAL) velor_report_write_status(st, files.audit_fildes, "A_audit.dat");
    return st;
}

// Copies the old file's records to the new one: records of other nodes
// whole with /ZERO=NODE, the others without their portions inside the
// window. With stop_at_empty the copy ends at the first record left without
// a portion (the place where this run's records go). *at_end is set when
// the old file is exhausted.
status_code copy_audit_records(const select_file_state& files, const select_run_names& names,
                               const select_run_flags& flags, const select_run_times& times, bool stop_at_empty,
                               bool* at_end)
{
    *at_end = false;
    for (;;) {
        audit_record rec{};
        status_code st = velor_read_audit(files.tmp_audit_fildes, &rec);
        if (st == VELOR_ER_EOF) {
            *at_end = true;
            return SELECT_ER_NORMAL;
        }
        if (st != VELOR_ER_NORMAL) return velor_report_syserr(st, "A_audit.dat");
        if (flags.zero_node && std::strcmp(rec.node, names.node_name) != 0) {
            st = append_audit(files, &rec);
            if (st != VELOR_ER_NORMAL) return st;
            continue;
        }
        if (!select_keep_outside_portions(&rec, times)) {
            if (stop_at_empty) return SELECT_ER_NORMAL;
            continue;
        }
        st = append_audit(files, &rec);
        if (st != VELOR_ER_NORMAL) return st;
    }
}

// ---- capacity file -------------------------------------------------------

// Opens the work file of the new capacity file (the run lock keeps every
// other run away from it).
status_code open_cap_work_file(const select_file_state& files, int* fd)
{
    if (select_open_work_path(files.cap_work_filename, O_RDWR | O_CREAT, fd)) return SELECT_ER_NORMAL;
    return velor_report_syserr(SELECT_ER_TMPCAPOPERR, files.cap_work_filename.c_str());
}

int close_and_forget(int fd)
{
    if (fd >= 0) ::close(fd);
    return -1;
}

// The previous capacity file (positioned after its header) is indexed and
// checked whole before the run: every record must read, and the data must
// be whole groups of six records, or the merge at the end would fail half
// way or carry the damage on. Groups out of interval order are reported by
// the index and the run goes on, as the merge copes with them.
status_code check_previous_capacity(const select_file_state& files)
{
    struct stat st {};
    if (::fstat(files.tmp_cap_fildes, &st) != 0) return velor_report_syserr(VELOR_ER_STATERR, "A_cap.sys");
    const std::int64_t data = static_cast<std::int64_t>(st.st_size) - static_cast<std::int64_t>(VELOR_CAP_LINE_LEN);
    const std::int64_t group = 6 * static_cast<std::int64_t>(VELOR_CAP_RECORD_LEN);
    if (data < 0 || data % group != 0)
        return select_damaged("A_cap.sys", 2 + (data > 0 ? data / static_cast<std::int64_t>(VELOR_CAP_RECORD_LEN) : 0));
    const status_code loaded = velor_load_caplist(files.tmp_cap_fildes);
    if (loaded != VELOR_ER_NORMAL && loaded != VELOR_ER_INCCLIST) {
        if (loaded != VELOR_ER_READERR && loaded != VELOR_ER_INVJOBTYPE) return loaded;  // printed by the index
        const off_t at = ::lseek(files.tmp_cap_fildes, 0, SEEK_CUR);
        const off_t line = static_cast<off_t>(VELOR_CAP_RECORD_LEN);
        return select_damaged("A_cap.sys", at > static_cast<off_t>(VELOR_CAP_LINE_LEN)
                                               ? 1 + (at - static_cast<off_t>(VELOR_CAP_LINE_LEN) + line - 1) / line
                                               : 2);
    }
    return SELECT_ER_NORMAL;
}

void mark_for_zeroing(const select_spread_state& spread, cap_offset_head& head)
{
    if (spread.cap_list.empty()) return;
    const std::int64_t first = spread.cap_list.front().start;
    const std::int64_t last = spread.cap_list.back().start;
    for (cap_offset_entry& entry : head.entries)
        if (entry.interval >= first && entry.interval <= last) entry.zero = 1;
}

status_code seek_previous(const select_file_state& files, std::int64_t offset)
{
    if (::lseek(files.tmp_cap_fildes, static_cast<off_t>(offset), SEEK_SET) < 0)
        return velor_report_syserr(VELOR_ER_POSERR, "A_cap.tmp");
    return SELECT_ER_NORMAL;
}

status_code append_capacity(const select_file_state& files, const capacity_record& rec)
{
    const status_code st = velor_write_capacity(files.cap_fildes, &rec, VELOR_MODE_APPEND);
    if (st != VELOR_ER_NORMAL) velor_report_write_status(st, files.cap_fildes, "A_cap.sys");
    return st;
}

// The capacity job type of a record; null for the header and any other letter.
const velor_job_type* capacity_type(const capacity_record& rec)
{
    const velor_job_type* jt = velor_job_type_of(rec.type);
    return jt != nullptr && (jt->flags & VELOR_JT_CAPACITY) != 0 ? jt : nullptr;
}

void zero_capacity_counters(capacity_record& rec)
{
    if (const velor_job_type* jt = capacity_type(rec)) select_zero_counters(*jt, rec.counters);
}

void add_slot_group(capacity_record& rec, cap_slot& slot)
{
    if (const velor_job_type* jt = capacity_type(rec))
        select_add_counters(*jt, select_cap_group(slot, *jt), rec.counters);
}

// Copies one old interval (its six records), zeroed when marked and, with a
// slot of the same start, with the slot's groups added.
status_code copy_interval(const select_file_state& files, const cap_offset_entry& entry, cap_slot* slot)
{
    status_code st = seek_previous(files, entry.offset);
    if (st != SELECT_ER_NORMAL) return st;
    for (int i = 0; i < 6; ++i) {
        capacity_record rec{};
        st = velor_read_capacity(files.tmp_cap_fildes, &rec);
        if (st != VELOR_ER_NORMAL) return velor_report_syserr(st, "A_cap.tmp");
        if (entry.zero) zero_capacity_counters(rec);
        if (slot != nullptr) add_slot_group(rec, *slot);
        st = append_capacity(files, rec);
        if (st != VELOR_ER_NORMAL) return st;
    }
    return SELECT_ER_NORMAL;
}

// The six records of a slot that no old interval had.
status_code write_slot(const select_file_state& files, cap_slot& slot, const select_run_names& names)
{
    static const char order[] = {'P', 'D', 'O', 'B', 'I', 'G'};
    for (char type : order) {
        capacity_record rec;
        select_init_cap_record(&rec);
        rec.interval = slot.start;
        select_set_text(rec.node, select_text(names.node_name));
        rec.type = type;
        const velor_job_type& jt = *velor_job_type_of(type);
        select_copy_counters(jt, rec.counters, select_cap_group(slot, jt));
        const status_code st = append_capacity(files, rec);
        if (st != VELOR_ER_NORMAL) return st;
    }
    return SELECT_ER_NORMAL;
}

status_code merge_capacity(const select_file_state& files, select_spread_state& spread, const select_run_names& names)
{
    status_code st = SELECT_ER_NORMAL;
    const bool previous = files.tmp_cap_fildes >= 0;
    if (previous) {
        for (const cap_offset_head& head : cap_offset_array) {
            if (std::strcmp(head.node, names.node_name) == 0) continue;
            for (const cap_offset_entry& entry : head.entries)
                if ((st = copy_interval(files, entry, nullptr)) != SELECT_ER_NORMAL) return st;
        }
    }
    static const std::vector<cap_offset_entry> none;
    const cap_offset_head* own = previous ? velor_get_cap_nodehead(cap_offset_array, names.node_name) : nullptr;
    const std::vector<cap_offset_entry>& entries = own ? own->entries : none;
    std::size_t e = 0;
    std::size_t s = 0;
    while (s < spread.cap_list.size() && e < entries.size()) {
        const std::int64_t slot_start = spread.cap_list[s].start;
        if (slot_start > entries[e].interval) {
            st = copy_interval(files, entries[e++], nullptr);
        } else if (slot_start < entries[e].interval) {
            st = write_slot(files, spread.cap_list[s++], names);
        } else {
            st = copy_interval(files, entries[e++], &spread.cap_list[s++]);
        }
        if (st != SELECT_ER_NORMAL) return st;
    }
    for (; e < entries.size(); ++e)
        if ((st = copy_interval(files, entries[e], nullptr)) != SELECT_ER_NORMAL) return st;
    for (; s < spread.cap_list.size(); ++s)
        if ((st = write_slot(files, spread.cap_list[s], names)) != SELECT_ER_NORMAL) return st;
    return SELECT_ER_NORMAL;
}

// ---- statistics header ---------------------------------------------------

status_code widen_statistics_header(const select_file_state& files, const select_run_times& times)
{
    off_t position = 0;
    status_code st = velor_lseek(files.stat_fildes, 0, SEEK_SET, &position, VELOR_FID_STAT_SYS);
    if (st != VELOR_ER_NORMAL) return st;
    statistics_record header{};
    st = velor_read_statistics(files.stat_fildes, &header);
    if (st != VELOR_ER_NORMAL) return velor_report_syserr(st, "A_stat.sys");
    bool changed = false;
    if (std::strcmp(times.since_stamp, header.period_start) < 0) {
        select_set_text(header.period_start, times.since_stamp);
        changed = true;
    }
    if (std::strcmp(header.period_end, times.before_stamp) < 0) {
        select_set_text(header.period_end, times.before_stamp);
        changed = true;
    }
    if (!changed) return SELECT_ER_NORMAL;
    st = velor_lseek(files.stat_fildes, 0, SEEK_SET, &position, VELOR_FID_STAT_SYS);
    if (st != VELOR_ER_NORMAL) return st;
    st = velor_write_statistics(files.stat_fildes, &header, VELOR_MODE_IN_PLACE);
    if (st != VELOR_ER_NORMAL) {
        velor_report_write_status(st, files.stat_fildes, "A_stat.sys");
        return st;
    }
    return SELECT_ER_NORMAL;
}

}  // namespace

bool select_keep_outside_portions(audit_record* rec, const select_run_times& times)
{
    std::vector<audit_shift_portion> kept;
    for (const audit_shift_portion& p : rec->portions) {
        const bool inside =
            std::strcmp(p.portion_start, times.since_stamp) >= 0 && std::strcmp(p.portion_end, times.before_stamp) <= 0;
        if (!inside) kept.push_back(p);
    }
    rec->portions = std::move(kept);
    return !rec->portions.empty();
}

status_code select_open_audit_zeroing(select_run_context& run)
{
    select_file_state& files = *run.files;
    bool existed = false;
    status_code st = select_open_or_create(
        &files.tmp_audit_fildes, VELOR_FID_AUDIT, "A_audit.dat", [] { return velor_create_audit(0); }, &existed);
    if (st != VELOR_ER_NORMAL) return st;
    if (existed) velor_type_error_message(SELECT_ER_ZEROING, "A_audit.dat");

    if (!select_open_work_path(files.tmp_audit_filename, O_RDWR | O_CREAT | O_TRUNC, &files.audit_fildes))
        return velor_report_syserr(SELECT_ER_TMPAUOPERR, files.tmp_audit_filename.c_str());

    off_t position = 0;
    st = velor_lseek(files.tmp_audit_fildes, 0, SEEK_SET, &position, VELOR_FID_AUDIT);
    if (st != VELOR_ER_NORMAL) return st;
    audit_record header{};
    st = velor_read_audit(files.tmp_audit_fildes, &header);
    if (st != VELOR_ER_NORMAL) return velor_report_syserr(st, "A_audit.dat");
    st = append_audit(files, &header);
    if (st != VELOR_ER_NORMAL) return st;
    bool at_end = false;
    return copy_audit_records(files, run.names, run.flags, run.times, true, &at_end);
}

status_code select_open_capacity_file(select_run_context& run)
{
    const select_run_names& names = run.names;
    const select_run_flags& flags = run.flags;
    const setup_node_record& setup = run.setup;
    const select_run_times& times = run.times;
    select_file_state& files = *run.files;
    select_spread_state& spread = *run.spread;
    files.cap_work_filename = velor_data_path(select_cap_work_name);
    int work = -1;
    status_code st = open_cap_work_file(files, &work);
    if (st != SELECT_ER_NORMAL) return st;
    files.cap_fildes = work;

    const std::int32_t setup_seconds = static_cast<std::int32_t>(setup.capacity_interval) * 60;
    capacity_record header;
    select_init_cap_record(&header);
    header.type = 'C';
    bool previous = false;

    std::int64_t old_interval = 0;
    int open_errno = 0;
    {
        velor_io::quiet_open quiet;
        st = velor_open_capacity(&files.tmp_cap_fildes, O_RDONLY, &old_interval);
        open_errno = errno;
    }
    if (st == VELOR_ER_NORMAL) {
        // The previous file is read from where it stands; the end of the run
        // keeps it as A_cap.tmp when it puts the new file in its place.
        st = velor_read_capacity(files.tmp_cap_fildes, &header);
        if (st != VELOR_ER_NORMAL) {
            files.tmp_cap_fildes = close_and_forget(files.tmp_cap_fildes);
            return select_damaged("A_cap.sys", 1);
        }
        if (header.interval <= 0) {
            // No slot width can be taken from it: refused before anything changes.
            files.tmp_cap_fildes = close_and_forget(files.tmp_cap_fildes);
            return select_damaged("A_cap.sys", 1);
        }
        if (header.interval != setup_seconds)
            velor_type_error_message(SELECT_ER_INTMISMAT, static_cast<int>(header.interval / 60),
                                     static_cast<int>(setup.capacity_interval));
        previous = true;
    } else if (st != VELOR_ER_OPENERR) {
        return st;  // printed by the open; a file of another version is left alone
    } else if (open_errno != ENOENT) {
        // A capacity file that exists but cannot be opened is left alone.
        errno = open_errno;
        return velor_report_syserr(VELOR_ER_OPENERR, "A_cap.sys");
    }

    spread.cap_interval =
        previous ? static_cast<std::int32_t>(header.interval) : (setup_seconds > 0 ? setup_seconds : 3600);
    const std::int64_t span = static_cast<std::int64_t>(times.before_time) - times.since_time;
    const std::int64_t intervals = span > 0 ? span / spread.cap_interval : 0;
    if (intervals > SELECT_MAX_CAP_INTERVALS) {
        velor_type_error_message(SELECT_ER_CAPLIMIT, static_cast<int>(std::min<std::int64_t>(intervals, INT32_MAX)),
                                 static_cast<int>(SELECT_MAX_CAP_INTERVALS));
        return SELECT_ER_CAPLIMIT;
    }
    cap_offset_array.clear();
    if (previous) {
        st = check_previous_capacity(files);
        if (st != SELECT_ER_NORMAL) return st;
    }

    if (::ftruncate(files.cap_fildes, 0) != 0 || ::lseek(files.cap_fildes, 0, SEEK_SET) < 0)
        return velor_report_syserr(VELOR_ER_CREATE, "A_cap.sys");
    header.interval = spread.cap_interval;
    st = velor_write_capacity(files.cap_fildes, &header, VELOR_MODE_IN_PLACE);
    if (st != VELOR_ER_NORMAL) {
        velor_report_write_status(st, files.cap_fildes, "A_cap.sys");
        return st;
    }
    velor_type_error_message(SELECT_ER_CREATED, "A_cap.sys");

    st = select_setup_cap(run);
    if (st != VELOR_ER_NORMAL) return st;
    if (flags.zero_all || flags.zero_node) {
        velor_type_error_message(SELECT_ER_ZEROING, "A_cap.sys");
        for (cap_offset_head& head : cap_offset_array)
            if (flags.zero_all || std::strcmp(head.node, names.node_name) == 0) mark_for_zeroing(spread, head);
    }
    return SELECT_ER_NORMAL;
}

namespace {

// The signals that would end or stop the program in the middle of the
// renames are held while the run puts its files in place. SIGKILL cannot
// be held; the renames are a few system calls long.
class commit_signals {
public:
    commit_signals()
    {
        sigset_t held = signals();
        blocked_ = ::sigprocmask(SIG_BLOCK, &held, &previous_) == 0;
    }
    ~commit_signals() { release(); }
    commit_signals(const commit_signals&) = delete;
    commit_signals& operator=(const commit_signals&) = delete;

    // Lets the signals through again. When done is set the run is complete:
    // an interrupt that came meanwhile has nothing left to abandon and is
    // dropped, and a signal that would end the program is taken here and
    // returned (0: none), so that the program can end with the run's status
    // instead of reporting a finished run as killed. The signals that would
    // end the program stay held then until the command ends, for the same
    // reason (velor_hold_ending_signals).
    int release(bool done = false)
    {
        if (!blocked_) return 0;
        blocked_ = false;
        int ending = 0;
        sigset_t restored = previous_;
        if (done) {
            const sigset_t held = velor_hold_ending_signals();
            sigorset(&restored, &previous_, &held);
            sigset_t pending;
            sigemptyset(&pending);
            if (::sigpending(&pending) == 0) {
                for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
                    if (sigismember(&pending, sig) != 1) continue;
                    sigset_t one;
                    sigemptyset(&one);
                    sigaddset(&one, sig);
                    const struct timespec now {
                    };
                    if (::sigtimedwait(&one, nullptr, &now) == sig && sig != SIGINT) ending = sig;
                }
            }
            velor_clear_interrupt();
        }
        ::sigprocmask(SIG_SETMASK, &restored, nullptr);
        return ending;
    }

private:
    static sigset_t signals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&set, sig);
        return set;
    }

    sigset_t previous_{};
    bool blocked_ = false;
};

// One file of the commit: the finished work copy and the file it replaces.
struct commit_step {
    int* work;  // open on the work copy
    int live;   // the file it replaces, or -1 (none yet)
    std::string work_name;
    const char* message_name;
};

// The work copy is synced and takes the mode and owner of the file it
// replaces, so that the rename changes nothing but the contents.
status_code make_ready(const commit_step& step)
{
    struct stat live {};
    if (step.live >= 0 && ::fstat(step.live, &live) != 0)
        return velor_report_syserr(VELOR_ER_STATERR, step.message_name);
    // A group the operator may not give away stays the operator's own.
    if (!velor_ready_work_file(*step.work, step.live >= 0 ? &live : nullptr, false))
        return velor_report_syserr(VELOR_ER_WRITEERR, step.work_name.c_str());
    return SELECT_ER_NORMAL;
}

}  // namespace

void select_abandon_capacity(const select_file_state& files)
{
    if (files.cap_fildes >= 0) ::unlink(files.cap_work_filename.c_str());  // under its lock, still held
}

status_code select_finish_files(select_run_context& run)
{
    const select_run_names& names = run.names;
    const select_run_flags& flags = run.flags;
    const select_run_times& times = run.times;
    select_file_state& files = *run.files;
    files.late_signal = 0;
    const bool capacity = flags.capacity && files.cap_fildes >= 0;
    const bool audit = flags.audit && files.audit_fildes >= 0;
    const bool statistics = flags.select_verb && files.stat_fildes >= 0;

    // Everything is written to the work copies first; a failure here leaves
    // every data file as it was.
    status_code st = SELECT_ER_NORMAL;
    if (capacity && (st = merge_capacity(files, *run.spread, names)) != SELECT_ER_NORMAL) return st;
    if (audit && (flags.zero_all || flags.zero_node)) {
        bool at_end = false;
        if ((st = copy_audit_records(files, names, flags, times, false, &at_end)) != SELECT_ER_NORMAL) return st;
    }
    if (statistics && !(flags.zero_all || flags.zero_node) &&
        (st = widen_statistics_header(files, times)) != SELECT_ER_NORMAL)
        return st;

    std::vector<commit_step> ready;
    if (capacity) ready.push_back({&files.cap_fildes, files.tmp_cap_fildes, files.cap_work_filename, "A_cap.sys"});
    if (audit) ready.push_back({&files.audit_fildes, files.tmp_audit_fildes, files.tmp_audit_filename, "A_audit.dat"});
    if (statistics)
        ready.push_back({&files.stat_fildes, files.stat_live_fildes, files.tmp_stat_filename, "A_stat.sys"});
    for (const commit_step& step : ready)
        if ((st = make_ready(step)) != SELECT_ER_NORMAL) return st;
    if ((st = select_ready_work_files(files)) != SELECT_ER_NORMAL) return st;

    // The commit: from here on the run either puts every file in place or
    // (interrupted before it began, a step that failed, a kill) none.
    commit_signals held;
    if (velor_interrupted()) return SELECT_ER_NORMAL;  // the caller sees the interrupt and abandons the run
    velor_commit commit(select_journal_name);
    if ((st = commit.begin()) != VELOR_ER_NORMAL) return st;
    // The map rows first: the statistics refer to them.
    select_commit_work_files(files, commit);
    if (capacity) {
        // The previous file stays behind as A_cap.tmp: a second name for it,
        // made before the new file takes its name.
        if (files.tmp_cap_fildes >= 0)
            commit.keep_second_name(files.cap_filename, files.tmp_cap_filename, "A_cap.sys", SELECT_ER_RENAMERR);
        commit.put(files.cap_work_filename, files.cap_filename, "A_cap.sys", SELECT_ER_RENAMERR);
    }
    if (audit)
        commit.put(files.tmp_audit_filename, velor_data_path("A_audit.dat"), files.tmp_audit_filename,
                   SELECT_ER_AUDRENERR, false);
    if (statistics)
        commit.put(files.tmp_stat_filename, velor_data_path("A_stat.sys"), "A_stat.sys", SELECT_ER_RENAMERR);
    if ((st = commit.run()) != VELOR_ER_NORMAL) return st;
    // The work names are free now: another run may already use them, so
    // nothing of this run may remove them again.
    for (const commit_step& step : ready) close_descriptor(step.work);
    files.late_signal = held.release(true);
    return SELECT_ER_NORMAL;
}

status_code select_recover_commit() { return velor_commit_recover(select_journal_name); }
