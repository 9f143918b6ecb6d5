#include "select_files.h"
#include "select_end_of_run.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include "select_counters.h"
#include "select_maps.h"
#include "select_shifts.h"
#include "select_run_context.h"
#include "select_spread_state.h"
#include "select_messages.h"
#include "select_text.h"
#include "select_work_files.h"
#include "velor/audit.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/env.h"
#include "velor/file_life.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/timestamp.h"
#include "velor/uaf.h"

namespace {

void close_fd(int* fd)
{
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// The run's work copy of a data file: created empty beside it (an old copy
// left by a killed run is overwritten; the run's lock on the live file
// keeps every other run away from it).
status_code open_work_copy(int* fd, const std::string& path, status_code refusal)
{
    if (select_open_work_path(path, O_RDWR | O_CREAT | O_TRUNC, fd)) return SELECT_ER_NORMAL;
    return velor_report_syserr(refusal, path.c_str());
}

status_code read_setup(setup_node_record& setup)
{
    int fd = -1;
    status_code st = velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_CONFIG);
    if (st != VELOR_ER_NORMAL) return st;
    setup = setup_node_record{};
    select_set_text(setup.node, "DEFAULT");
    st = velor_read_eq_setup(fd, &setup, SETUP_MATCH_NODE);
    close(fd);
    if (st == VELOR_ER_RNF) return velor_report(SELECT_ER_NEXDEF);
    if (st != VELOR_ER_NORMAL && st != VELOR_ER_POSERR) velor_type_error_message(st, "A_config.sys");
    return st;
}

status_code node_and_zero(const setup_node_record& setup, select_run_names& names, select_run_flags& flags)
{
    char* value = nullptr;
    std::int32_t length = 0;
    const bool node_given = velor_get_value("node", &value, &length) == VELOR_ER_PRESENT;
    if (node_given && setup.clump_support != 1) return velor_report(SELECT_ER_CSDNODE);
    if (!node_given && setup.clump_support == 1) return velor_report(SELECT_ER_CSENODE);
    if (node_given) {
        // Node names are 64 characters in every record that carries them.
        if (length > 64 || length < 1) return velor_report(SELECT_ER_CONFLICT);
        select_set_text(names.node_name, value);
        names.node_name_length = length;
    }
    if (velor_present("zero.node") == VELOR_ER_PRESENT) {
        if (setup.clump_support == 0) return velor_report(SELECT_ER_CSDNODE);
        flags.zero_node = 1;
    } else if (velor_present("zero.all") == VELOR_ER_PRESENT) {
        if (setup.clump_support == 0) return velor_report(SELECT_ER_CSDNODE);
        flags.zero_all = 1;
    } else if (velor_present("zero") == VELOR_ER_PRESENT) {
        flags.zero_all = 1;
    }
    return SELECT_ER_NORMAL;
}

status_code open_maps(select_run_context& run)
{
    setup_node_record& setup = run.setup;
    select_file_state& files = *run.files;
    // Image map: a missing file only means no package mapping.
    status_code st = velor_open_fd(&files.im_fildes, O_RDWR, 0, nullptr, VELOR_FID_IMGMAP);
    if (st == VELOR_ER_OPENERR) {
        files.im_fildes = -1;
        setup.proprietary_software = 0;
    } else if (st != VELOR_ER_NORMAL) {
        return st;
    } else {
        st = select_load_map<image_map_record>(files.im_fildes, VELOR_FID_IMGMAP, "A_imgmap.sys", VELOR_ROW_IMAGE_MAP,
                                               velor_read_image_map,
                                               [&files](const image_map_record& r, std::int32_t row, off_t) {
                                                   if (r.deleted == 1 || r.image_name[0] == '\0') return;
                                                   im_node n;
                                                   n.row = row;
                                                   select_set_text(n.image_name, r.image_name);
                                                   select_set_text(n.package_name, r.package_name);
                                                   add_new_im(files.maps.im_root, n);
                                               });
        if (st != SELECT_ER_NORMAL) return st;
        if ((st = select_track_work_file(files, files.im_fildes, VELOR_FID_IMGMAP, false)) != SELECT_ER_NORMAL)
            return st;
    }

    for (const select_map_kind kind : {SELECT_MAP_QUEUE, SELECT_MAP_ODB_USER, SELECT_MAP_ODB_BASE, SELECT_MAP_APP_ID})
        if ((st = select_open_map(run, kind)) != SELECT_ER_NORMAL) return st;
    return SELECT_ER_NORMAL;
}

// The terminal-name prefixes of A_terminals.par. Read before any map is
// opened: a site without the file ends the run before the run has made a
// map file or said it made one.
status_code read_terminal_prefixes(select_map_lists& maps)
{
    FILE* fp = nullptr;
    const status_code st = velor_open_fp(&fp, O_RDONLY, 0, "r", nullptr, VELOR_FP_TERMINALS_PAR);
    if (st != VELOR_ER_NORMAL) return st;
    select_read_collapse_list(maps, fp);
    std::fclose(fp);
    return VELOR_ER_NORMAL;
}

status_code open_terminals(select_run_context& run)
{
    select_map_lists& maps = run.files->maps;
    maps.have_tp_default = false;
    const status_code st = select_open_map(run, SELECT_MAP_TERMINAL);
    if (st != SELECT_ER_NORMAL) return st;
    if (!maps.have_tp_default) return velor_report(SELECT_ER_NOTPDEF);
    return SELECT_ER_NORMAL;
}

status_code read_stat_header(int fd, statistics_record* header)
{
    off_t position = 0;
    status_code st = velor_lseek(fd, 0, SEEK_SET, &position, VELOR_FID_STAT_SYS);
    if (st != VELOR_ER_NORMAL) return st;
    st = velor_read_statistics(fd, header);
    if (st != VELOR_ER_NORMAL) return velor_report(st, "A_stat.sys");
    return SELECT_ER_NORMAL;
}

// A before stamp (the last second of a window) as the /BEFORE date that
// made it, dd-Mmm-yyyy.
bool before_date_text(const char* stamp, char* out, std::size_t size)
{
    std::time_t t = 0;
    if (velor_ascii_to_tt(stamp, VELOR_DATE_STAMP, &t) != VELOR_ER_NORMAL) return false;
    return velor_time_t_to_ascii(t + 1, out, size, VELOR_DATE_DMY) == VELOR_ER_NORMAL;
}

bool since_date_text(const char* stamp, char* out, std::size_t size)
{
    return velor_ascii_to_ascii(stamp, VELOR_DATE_STAMP, out, size, VELOR_DATE_DMY) == VELOR_ER_NORMAL;
}

status_code compare_windows(const statistics_record& header, const select_run_times& times)
{
    char previous[VELOR_DATE_BUFSIZE];
    char current[VELOR_DATE_BUFSIZE];
    if (std::strcmp(header.period_start, times.since_stamp) != 0) {
        if (!since_date_text(header.period_start, previous, sizeof previous))
            return velor_report(SELECT_ER_INVALIDDATE, header.period_start);
        since_date_text(times.since_stamp, current, sizeof current);
        velor_type_error_message(SELECT_ER_SINCENEQ, previous, current);
    }
    if (std::strcmp(header.period_end, times.before_stamp) != 0) {
        if (!before_date_text(header.period_end, previous, sizeof previous))
            return velor_report(SELECT_ER_INVALIDDATE, header.period_end);
        before_date_text(times.before_stamp, current, sizeof current);
        velor_type_error_message(SELECT_ER_BEFORENEQ, previous, current);
    }
    return SELECT_ER_NORMAL;
}

// Zeroes the counter block of a record whose job type the selection
// gathers; false for the others (the header, U, W), which stay as they are.
bool zero_counters(statistics_record& rec)
{
    const velor_job_type* jt = velor_job_type_of(rec.type);
    if (jt == nullptr || (jt->flags & VELOR_JT_SELECTED) == 0) return false;
    select_zero_counters(*jt, rec.counters);
    return true;
}

// Copies the statistics file (held, from its start) to the run's work copy,
// reading every record first: a damaged record anywhere ends the run before
// anything has changed. The header is written as header gives it when
// new_header is set; with /ZERO the counter blocks of the records it
// selects are zeroed (records and places kept). Every other record is
// copied byte for byte, so that a file the run does not touch comes out
// the same.
status_code copy_statistics(const select_file_state& files, int from, int to, const statistics_record& header,
                            bool new_header, const select_run_names& names, const select_run_flags& flags)
{
    const bool zeroing = flags.zero_all || flags.zero_node;
    if (zeroing) velor_type_error_message(SELECT_ER_ZEROING, "A_stat.sys");
    std::string bytes;
    std::string pending;  // unchanged records not yet written
    auto flush = [&] {
        const bool ok = velor_io::write_all(to, pending);
        pending.clear();
        return ok;
    };
    off_t at = 0;
    for (long number = 1;; ++number) {
        statistics_record rec{};
        const status_code st = velor_read_statistics(from, &rec);
        if (st == VELOR_ER_EOF) break;
        if (st != VELOR_ER_NORMAL || (number == 1) != (rec.type == 'H')) return select_damaged("A_stat.sys", number);
        const off_t next = ::lseek(from, 0, SEEK_CUR);
        if (next < 0) return velor_report_syserr(VELOR_ER_POSERR, "A_stat.sys");
        bool rewrite = false;
        if (number == 1) {
            rewrite = new_header;
            if (rewrite) rec = header;
        } else if (zeroing && !(flags.zero_node && std::strcmp(rec.node, names.node_name) != 0)) {
            rewrite = zero_counters(rec);
        }
        if (rewrite) {
            if (!flush()) return velor_report_syserr(VELOR_ER_WRITEERR, files.tmp_stat_filename);
            const status_code w = velor_write_statistics(to, &rec, VELOR_MODE_IN_PLACE);
            if (w != VELOR_ER_NORMAL) {
                velor_report_write_status(w, to, files.tmp_stat_filename);
                return w;
            }
        } else {
            bytes.resize(static_cast<std::size_t>(next - at));
            if (!velor_io::read_whole_at(from, bytes.data(), bytes.size(), at))
                return velor_report_syserr(SELECT_ER_READERR, "A_stat.sys");
            pending += bytes;
            if (pending.size() >= (1u << 20) && !flush())
                return velor_report_syserr(VELOR_ER_WRITEERR, files.tmp_stat_filename);
        }
        at = next;
    }
    if (!flush()) return velor_report_syserr(VELOR_ER_WRITEERR, files.tmp_stat_filename);
    if (at == 0) return select_damaged("A_stat.sys", 1);
    return SELECT_ER_NORMAL;
}

// A_stat.sys, held under the run's lock (created when missing), and the
// run's work copy of it in stat_fildes: the run reads and adds to the copy,
// and the end of the run puts it in the file's place in one rename.
status_code open_statistics(select_file_state& files, const select_run_names& names, const select_run_flags& flags,
                            const select_run_times& times)
{
    bool existed = true;
    status_code st = select_open_or_create(
        &files.stat_live_fildes, VELOR_FID_STAT_SYS, "A_stat.sys",
        [] { return velor_create_statistics(VELOR_STAT_SYS, 0); }, &existed);
    if (st != VELOR_ER_NORMAL) return st;
    // A file made by this run stands in the work directory; the copy takes
    // the live name at the commit.
    const bool is_new = !existed;

    statistics_record header{};
    st = read_stat_header(files.stat_live_fildes, &header);
    if (st != SELECT_ER_NORMAL) return st;
    if (flags.zero_node && !is_new) {
        st = compare_windows(header, times);
        if (st != SELECT_ER_NORMAL) return st;
    }
    const bool new_header = is_new || flags.zero_all || flags.zero_node;
    if (new_header) {
        select_set_text(header.period_start, times.since_stamp);
        select_set_text(header.period_end, times.before_stamp);
    }
    if (::lseek(files.stat_live_fildes, 0, SEEK_SET) < 0) return velor_report_syserr(VELOR_ER_POSERR, "A_stat.sys");
    st = open_work_copy(&files.stat_fildes, files.tmp_stat_filename, VELOR_ER_CREATE);
    if (st != SELECT_ER_NORMAL) return st;
    st = copy_statistics(files, files.stat_live_fildes, files.stat_fildes, header, new_header, names,
                         is_new ? select_run_flags{} : flags);
    if (st != SELECT_ER_NORMAL) return st;
    if (::lseek(files.stat_fildes, 0, SEEK_SET) < 0)
        return velor_report_syserr(VELOR_ER_POSERR, files.tmp_stat_filename.c_str());
    return SELECT_ER_NORMAL;
}

// The audit file without /ZERO: A_audit.dat held under the run's lock
// (created when missing) and copied whole to the work file "A_audit.tmp",
// to which the run appends its records; the end of the run renames the
// work file over A_audit.dat. Zeroing the audit file comes with the audit
// output.
status_code open_audit(select_file_state& files)
{
    status_code st = select_open_or_create(
        &files.tmp_audit_fildes, VELOR_FID_AUDIT, "A_audit.dat", [] { return velor_create_audit(0); }, nullptr);
    if (st != VELOR_ER_NORMAL) return st;
    st = open_work_copy(&files.audit_fildes, files.tmp_audit_filename, SELECT_ER_TMPAUOPERR);
    if (st != SELECT_ER_NORMAL) return st;
    if (::lseek(files.tmp_audit_fildes, 0, SEEK_SET) < 0) return velor_report_syserr(VELOR_ER_POSERR, "A_audit.dat");
    char buffer[65536];
    for (;;) {
        const ssize_t got = velor_io::read_exact(files.tmp_audit_fildes, buffer, sizeof buffer);
        if (got < 0) return velor_report_syserr(SELECT_ER_READERR, "A_audit.dat");
        if (got > 0 && !velor_io::write_all(files.audit_fildes, buffer, static_cast<std::size_t>(got)))
            return velor_report_syserr(VELOR_ER_WRITEERR, files.tmp_audit_filename);
        if (static_cast<std::size_t>(got) < sizeof buffer) return SELECT_ER_NORMAL;
    }
}

// The authorization file is read whole before the run: a damaged record
// (a line cut short, a CRLF line end, garbage after the last record) would
// otherwise make every user a DEFAULT user with an empty project. It is
// read under the reader's lock, so a record that A_permit is writing is
// not taken for damage.
status_code check_uaf(const select_file_state& files)
{
    velor_read_lock reading(files.uaf_fildes, "A_uaf.sys");
    if (const status_code locked = reading.take(); locked != VELOR_ER_NORMAL) return locked;
    for (long number = 1;; ++number) {
        uaf_record rec{};
        const status_code st = velor_read_uaf(files.uaf_fildes, &rec);
        if (st == VELOR_ER_EOF) break;
        if (st != VELOR_ER_NORMAL) return select_damaged("A_uaf.sys", number);
    }
    if (::lseek(files.uaf_fildes, 0, SEEK_SET) < 0) return velor_report_syserr(VELOR_ER_POSERR, "A_uaf.sys");
    return SELECT_ER_NORMAL;
}

}  // namespace

void select_read_collapse_list(select_map_lists& maps, FILE* fp)
{
    maps.collapse_list.clear();
    std::string line;
    int c;
    bool more = true;
    while (more) {
        line.clear();
        bool any = false;
        while ((c = std::fgetc(fp)) != EOF && c != '\n') {
            any = true;
            if (line.size() < 63) line.push_back(static_cast<char>(c));
        }
        more = c != EOF;
        if (any && !line.empty()) maps.collapse_list.push_back(line);
    }
}

status_code select_open_files(select_run_context& run)
{
    select_run_names& names = run.names;
    select_run_flags& flags = run.flags;
    setup_node_record& setup = run.setup;
    const select_run_times& times = run.times;
    select_file_state& files = *run.files;
    select_release_files(files);
    status_code st = select_start_work_dir(files);
    if (st != SELECT_ER_NORMAL) return st;
    if ((st = select_recover_commit()) != VELOR_ER_NORMAL) return st;
    st = read_setup(setup);
    if (st != VELOR_ER_NORMAL) return st;
    if (setup.user_accounting != 1 && setup.project_accounting != 1) return velor_report(SELECT_ER_NOTHING);
    st = node_and_zero(setup, names, flags);
    if (st != SELECT_ER_NORMAL) return st;
    velor_type_error_message(setup.user_accounting == 1 ? SELECT_ER_USRACCENA : SELECT_ER_USRACCDIS);
    velor_type_error_message(setup.project_accounting == 1 ? SELECT_ER_PROACCENA : SELECT_ER_PROACCDIS);

    // The shift and holiday tables are built now, not at the first record
    // that needs them: a file that cannot be read whole ends the run before
    // any usage is read, instead of dropping every piece that needs a shift.
    st = init_period_shifts(run);
    if (st != SELECT_ER_NORMAL) return st;
    run.spread->period_shifts_setup = 1;

    st = read_terminal_prefixes(files.maps);
    if (st != VELOR_ER_NORMAL) return st;
    st = open_maps(run);
    if (st != SELECT_ER_NORMAL) return st;
    st = open_terminals(run);
    if (st != SELECT_ER_NORMAL) return st;
    st = velor_open_fd(&files.uaf_fildes, flags.add_accounts ? O_RDWR : O_RDONLY, 0, nullptr, VELOR_FID_UAF);
    if (st != VELOR_ER_NORMAL) return st;
    st = check_uaf(files);
    if (st != SELECT_ER_NORMAL) return st;
    if (flags.add_accounts) {
        // The accounts the run adds go to its copy of the file.
        if ((st = select_track_work_file(files, files.uaf_fildes, VELOR_FID_UAF, false)) != SELECT_ER_NORMAL) return st;
        if ((st = select_writable_copy(files, &files.uaf_fildes, VELOR_FID_UAF)) != SELECT_ER_NORMAL) return st;
    }

    files.tmp_audit_filename = velor_data_path("A_audit.tmp");
    files.tmp_stat_filename = velor_data_path("A_stat.tmp");
    files.cap_filename = velor_data_path("A_cap.sys");
    files.tmp_cap_filename = velor_data_path("A_cap.tmp");
    if (flags.audit) {
        st = (flags.zero_all || flags.zero_node) ? select_open_audit_zeroing(run) : open_audit(files);
        if (st != SELECT_ER_NORMAL) return st;
    }
    if (flags.capacity && (st = select_open_capacity_file(run)) != SELECT_ER_NORMAL) return st;
    if (flags.select_verb) {
        st = open_statistics(files, names, flags, times);
        if (st != SELECT_ER_NORMAL) return st;
    }
    return SELECT_ER_NORMAL;
}

void select_release_files(select_file_state& files)
{
    for (int* fd : {&files.im_fildes, &files.qm_fildes, &files.odb_u_fildes, &files.odb_b_fildes, &files.app_id_fildes,
                    &files.tp_fildes, &files.uaf_fildes, &files.audit_fildes, &files.tmp_audit_fildes,
                    &files.cap_fildes, &files.tmp_cap_fildes, &files.stat_fildes, &files.stat_live_fildes})
        close_fd(fd);
    select_end_work_dir(files);
}

void select_abandon_files(select_file_state& files)
{
    // The work copies are removed while the locks that guard them are
    // still held: a waiting run may take them over the moment they go.
    if (files.audit_fildes >= 0 && files.tmp_audit_fildes >= 0) ::unlink(files.tmp_audit_filename.c_str());
    if (files.stat_fildes >= 0 && files.stat_live_fildes >= 0) ::unlink(files.tmp_stat_filename.c_str());
    select_abandon_capacity(files);
    select_release_files(files);
}

status_code select_close_files(select_run_context& run)
{
    const status_code st = select_finish_files(run);
    if (st != SELECT_ER_NORMAL || velor_interrupted())
        select_abandon_files(*run.files);
    else
        select_release_files(*run.files);
    return st;
}
