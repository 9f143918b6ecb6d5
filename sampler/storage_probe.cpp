// A_probe run: mounted file systems, parameter file, one sample per
// parameter directory, the run record.
#include "storage_probe.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "sampler_messages.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/name_lookup.h"
#include "velor/storage_sample.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

namespace {

constexpr const char* sample_file_name = "A_storage.sys";

std::string now_stamp() { return velor_julian_date(std::time(nullptr)); }

// A directory as the walk names its paths: no trailing "/" but for the root.
std::string plain_path(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::vector<std::string> split_words(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (words.size() < 3) {
        i = line.find_first_not_of(" \t\r", i);
        if (i == std::string::npos) break;
        const std::size_t j = line.find_first_of(" \t\r", i);
        words.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
        i = j;
    }
    return words;
}

// The file system of a directory: the mount at the directory or its
// nearest parent. One whose type is not sampled gives none.
const storage_filesys_entry* find_filesys(const storage_probe& probe, const std::string& directory)
{
    for (std::string path = plain_path(directory); !path.empty(); path = storage_cutdir(path)) {
        const storage_mount* mount = nullptr;
        for (const storage_mount& m : probe.mounts)  // the last mount at a point is the one seen
            if (m.mount_point == path) mount = &m;
        if (mount == nullptr) {
            if (path == "/") break;
            continue;
        }
        for (const storage_filesys_entry& fs : probe.filesystems)
            if (fs.mount_point == mount->mount_point && fs.device == mount->device) return &fs;
        return nullptr;
    }
    return nullptr;
}

status_code write_filesys(storage_probe& probe, const storage_filesys_record& rec, off_t* offset)
{
    std::string line;
    if (storage_format_filesys(&rec, &line) != VELOR_ER_NORMAL) return SAMPLER_ER_PARAMINV;
    return probe.results->append(line, offset);
}

// The usage records of one directory, ascending by uid and gid.
status_code write_usage(storage_probe& probe, const storage_usage_tree& tree)
{
    for (const auto& [key, totals] : tree) {
        storage_usage_record rec{};
        velor_copy_text(rec.stamp, now_stamp());
        rec.uid = key.first;
        rec.gid = key.second;
        const velor_user_node* user = velor_lookup_user(rec.uid);
        const velor_group_node* group = velor_lookup_group(rec.gid);
        velor_copy_text(rec.user, user != nullptr ? user->name : "UNKNOWN");
        velor_copy_text(rec.group, group != nullptr ? group->name : "UNKNOWN");
        // A name table that could not be loaded fails the sample (printed).
        if (const status_code names = velor_name_tables_status(); names != VELOR_ER_NORMAL) return names;
        rec.blocks = totals.blocks;
        rec.files = totals.files;
        std::string line;
        const status_code st = storage_format_usage(&rec, &line);
        if (st != VELOR_ER_NORMAL) return st;
        const status_code wst = probe.results->append(line);
        if (wst != VELOR_ER_NORMAL) return wst;
    }
    return VELOR_ER_NORMAL;
}

std::string node_name()
{
    utsname u;
    return uname(&u) == 0 ? u.nodename : "";
}

// Samples one directory: the "11" record, the walk, the "12" records, and
// the "11" record again with status 1 once the usage is whole and written.
status_code sample_directory(storage_probe& probe, const storage_param_entry& entry, int dir_fd, bool size_mode)
{
    const storage_filesys_entry* fs = find_filesys(probe, entry.directory);
    if (fs == nullptr) {
        close(dir_fd);
        return velor_report(SAMPLER_ER_PARAMINV, entry.directory);
    }
    storage_filesys_record rec{};
    velor_copy_text(rec.stamp, now_stamp());
    velor_copy_text(rec.device, fs->device);
    velor_copy_text(rec.directory, entry.directory);
    rec.size = fs->size;
    rec.status = 0;
    off_t offset = 0;
    status_code st = write_filesys(probe, rec, &offset);
    if (st != VELOR_ER_NORMAL) {
        close(dir_fd);
        return st;
    }

    const std::string top = plain_path(entry.directory);
    storage_walk_options options;
    options.head_device = probe.head_device;
    for (const storage_mount& m : probe.mounts)
        if (m.mount_point != top) options.mount_points.insert(m.mount_point);
    for (const storage_param_entry& p : probe.params)
        if (plain_path(p.directory) != top) options.parameter_dirs.insert(plain_path(p.directory));
    options.afs = entry.kind == STORAGE_AFS;
    options.afs_backup = probe.afs_backup;
    if (options.afs) options.node_name = node_name();
    options.size_mode = size_mode;

    storage_usage_tree tree;
    const status_code walked = storage_walk(top, dir_fd, options, &tree);
    st = write_usage(probe, tree);
    if (st != VELOR_ER_NORMAL) return st;
    // A tree that kept changing was read to its end and counted each file
    // once: its usage stands, and the run says that it is not proven.
    if (walked != SAMPLER_ER_NORMAL && walked != SAMPLER_ER_UNSETTLED) return walked;
    st = probe.results->flush();
    if (st != VELOR_ER_NORMAL) return st;
    rec.status = 1;
    std::string line;
    storage_format_filesys(&rec, &line);
    st = probe.results->rewrite(offset, line);
    return st == VELOR_ER_NORMAL ? walked : st;
}

status_code load_filesystems(storage_probe& probe)
{
    const status_code st = storage_read_mount_list(&probe.mounts);
    if (st == VELOR_ER_OPENERR) {
        velor_type_syserr_message(VELOR_ER_OPENERR, storage_mount_list_path());
        return st;
    }
    if (st != VELOR_ER_NORMAL) {
        return velor_report_syserr(SAMPLER_ER_GETMNTERR);
    }
    for (const storage_mount& m : probe.mounts) {
        if (!storage_type_accepted(m.type)) continue;
        storage_filesys_entry fs;
        fs.device = m.device;
        fs.mount_point = m.mount_point;
        if (!storage_filesystem_blocks(m.mount_point, &fs.size)) {
            velor_type_syserr_message(SAMPLER_ER_STATFSERR, m.mount_point);
            continue;
        }
        probe.filesystems.push_back(std::move(fs));
    }
    if (probe.filesystems.empty()) {
        return velor_report(SAMPLER_ER_NOVALPENT);
    }
    return VELOR_ER_NORMAL;
}

status_code load_parameters(storage_probe& probe)
{
    const std::string path = velor_data_path("A_storage.par");
    velor_io::unique_file fp(std::fopen(path.c_str(), "re"));
    if (!fp) {
        return velor_report(SAMPLER_ER_OPENFAIL, "A_storage.par");
    }
    const status_code st = storage_get_name(fp.get(), &probe.params, &probe.afs_backup, &probe.unlisted);
    if (st != VELOR_ER_NORMAL) return st;
    if (probe.params.empty()) {
        return velor_report(SAMPLER_ER_NOENTRY);
    }
    return VELOR_ER_NORMAL;
}

// Opens a parameter directory without following a symbolic link at any
// step of its path: each component is opened below the one before with
// O_NOFOLLOW. A component that is a link, or not a directory, is PARAMINV
// (printed, and so is a ".." step, which would make the path name another
// directory than it spells); one that cannot be examined or opened is
// STATDIRFAIL (printed). *fd owns the directory, *st is its status.
status_code open_listed_directory(const std::string& directory, velor_io::unique_fd* fd, struct stat* st)
{
    const bool absolute = !directory.empty() && directory[0] == '/';
    velor_io::unique_fd at(open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) {
        return velor_report_syserr(SAMPLER_ER_STATDIRFAIL, directory);
    }
    std::size_t i = 0;
    while (i < directory.size()) {
        const std::size_t j = std::min(directory.find('/', i), directory.size());
        const std::string name = directory.substr(i, j - i);
        i = j + 1;
        if (name.empty() || name == ".") continue;
        struct stat seen;
        if (name == ".." ||
            (fstatat(at.get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(seen.st_mode))) {
            return velor_report(SAMPLER_ER_PARAMINV, directory);
        }
        velor_io::unique_fd next(
            openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!next) {
            const int saved = errno;
            if (saved == ELOOP || saved == ENOTDIR) {  // swapped for a link or a file meanwhile
                velor_type_error_message(SAMPLER_ER_PARAMINV, directory);
                return SAMPLER_ER_PARAMINV;
            }
            errno = saved;
            return velor_report_syserr(SAMPLER_ER_STATDIRFAIL, directory);
        }
        at = std::move(next);
    }
    if (fstat(at.get(), st) != 0) {
        return velor_report_syserr(SAMPLER_ER_STATDIRFAIL, directory);
    }
    *fd = std::move(at);
    return SAMPLER_ER_NORMAL;
}

// Checks one parameter directory and samples it; SAMPLER_ER_NORMAL when
// its usage records are whole, else the failure (printed). A directory on
// a network or automounted file system is left alone on purpose:
// *left_alone, and nothing is printed.
status_code sample_entry(storage_probe& probe, const storage_param_entry& entry, bool* left_alone)
{
    *left_alone = storage_isnfs(probe, entry.directory) == 1;
    if (*left_alone) return SAMPLER_ER_NORMAL;
    velor_io::unique_fd fd;
    struct stat st;
    const status_code result = open_listed_directory(entry.directory, &fd, &st);
    if (result != SAMPLER_ER_NORMAL) return result;
    probe.head_device = st.st_dev;
    velor_type_error_message(SAMPLER_ER_SAMPLDIR, entry.directory);
    const int dir_fd = fd.release();
    return entry.kind == STORAGE_MIGRATED ? storage_do_migrate(probe, entry, dir_fd)
                                          : storage_do_dirtree(probe, entry, dir_fd);
}

}  // namespace

status_code storage_get_name(FILE* stream, std::vector<storage_param_entry>* entries, std::string* afs_backup,
                             int* refused)
{
    std::string line;
    while (velor_io::got_line(velor_io::read_line(stream, &line, velor_io::no_line_limit))) {
        const std::vector<std::string> words = split_words(line);
        storage_param_entry entry;
        if (!words.empty()) entry.directory = words[0];
        if (entry.directory == "/proc") continue;
        if (entry.directory.size() >= sizeof(storage_filesys_record{}.directory)) {
            velor_type_error_message(SAMPLER_ER_PARAMINV, entry.directory);
            ++*refused;
            continue;
        }
        if (words.size() >= 2) {
            const char kind = words[1][0];
            if (kind == 'm' || kind == 'M') {
                entry.kind = STORAGE_MIGRATED;
            } else if (kind == 'a' || kind == 'A') {
                entry.kind = STORAGE_AFS;
                *afs_backup = words.size() >= 3 ? words[2] : "";
            }
        }
        entries->push_back(std::move(entry));
    }
    return VELOR_ER_NORMAL;
}

std::string storage_cutdir(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return path.size() > 1 ? "/" : "";
    return path.substr(0, slash);
}

int storage_isnfs(const storage_probe& probe, const std::string& path)
{
    for (std::string p = plain_path(path); !p.empty() && p != "/"; p = storage_cutdir(p))
        for (const storage_mount& m : probe.mounts)
            if (m.mount_point == p && storage_type_left_alone(m.type)) return 1;
    return 0;
}

status_code storage_do_dirtree(storage_probe& probe, const storage_param_entry& entry, int dir_fd)
{
    return sample_directory(probe, entry, dir_fd, false);
}

status_code storage_do_migrate(storage_probe& probe, const storage_param_entry& entry, int dir_fd)
{
    return sample_directory(probe, entry, dir_fd, true);
}

status_code storage_sample_stream::fail(status_code st)
{
    if (status_ == VELOR_ER_NORMAL) {
        status_ = st;
        if (st == SAMPLER_ER_POSERR)
            velor_type_syserr_message(st, sample_file_name);
        else
            velor_type_syserr_message(VELOR_ER_WRITEERR, sample_file_name);
    }
    return status_;
}

status_code storage_sample_stream::append(const std::string& line, off_t* offset)
{
    if (status_ != VELOR_ER_NORMAL) return status_;
    if (offset != nullptr) {
        *offset = ftello(fp_.get());
        if (*offset < 0) return fail(SAMPLER_ER_POSERR);
    }
    if (std::fwrite(line.data(), 1, line.size(), fp_.get()) != line.size()) return fail(VELOR_ER_WRITEERR);
    return VELOR_ER_NORMAL;
}

status_code storage_sample_stream::rewrite(off_t offset, const std::string& line)
{
    if (status_ != VELOR_ER_NORMAL) return status_;
    if (fseeko(fp_.get(), offset, SEEK_SET) != 0) return fail(SAMPLER_ER_POSERR);
    if (std::fwrite(line.data(), 1, line.size(), fp_.get()) != line.size()) return fail(VELOR_ER_WRITEERR);
    if (fseeko(fp_.get(), 0, SEEK_END) != 0) return fail(SAMPLER_ER_POSERR);
    return VELOR_ER_NORMAL;
}

status_code storage_sample_stream::flush()
{
    if (status_ != VELOR_ER_NORMAL) return status_;
    if (std::fflush(fp_.get()) != 0) return fail(VELOR_ER_WRITEERR);
    return VELOR_ER_NORMAL;
}

status_code storage_sample_stream::close()
{
    if (!fp_.get()) return status_;
    status_code st = flush();
    if (st == VELOR_ER_NORMAL && fsync(fileno(fp_.get())) != 0) st = fail(VELOR_ER_WRITEERR);
    const bool closed = fp_.close();
    if (st == VELOR_ER_NORMAL && !closed) st = fail(VELOR_ER_WRITEERR);
    return st;
}

status_code storage_probe_run()
{
    status_code st = morvg_establish_facility(&storage_sampler_messages);
    if (st != VELOR_ER_NORMAL && st != MORVG_ER_NORMAL) return st;

    storage_probe probe;
    st = load_filesystems(probe);
    if (st != VELOR_ER_NORMAL) return st;
    st = load_parameters(probe);
    if (st != VELOR_ER_NORMAL) return st;

    FILE* fp = nullptr;
    st = velor_open_fp(&fp, O_RDWR | O_CREAT | O_TRUNC, VELOR_DATA_FILE_MODE, "w+", nullptr, VELOR_FP_STORAGE);
    if (st != VELOR_ER_NORMAL) return st;
    storage_sample_stream results(fp);
    probe.results = &results;

    storage_run_record run{};
    velor_copy_text(run.stamp, now_stamp());
    run.status = 0;
    std::string line;
    storage_format_run(&run, &line);
    results.append(line);

    bool sampled = false;
    int missed = probe.unlisted;
    int unsettled = 0;
    for (const storage_param_entry& entry : probe.params) {
        if (results.status() != VELOR_ER_NORMAL) break;
        bool left_alone = false;
        const status_code sampling = sample_entry(probe, entry, &left_alone);
        if (sampling == SAMPLER_ER_UNSETTLED) {
            ++unsettled;
            sampled = true;
        } else if (sampling != SAMPLER_ER_NORMAL) {
            ++missed;
        } else if (!left_alone) {
            sampled = true;
        }
    }
    if (sampled && results.flush() == VELOR_ER_NORMAL) {
        run.status = 1;
        storage_format_run(&run, &line);
        results.rewrite(0, line);
    }
    st = results.close();
    if (st != VELOR_ER_NORMAL) return st;
    // Only a sample of every listed directory is whole: the operator's
    // schedule takes status 3 alone as one.
    if (missed > 0) {
        return velor_report(SAMPLER_ER_INCOMPLETE, missed);
    }
    // A tree that did not settle is not a whole sample either, but its
    // usage is the best there is: the warning status tells the schedule to
    // keep it and say so.
    if (unsettled > 0) {
        return velor_report(SAMPLER_ER_NOTSETTLED, unsettled);
    }
    return velor_report(SAMPLER_ER_SMPLRDONE);
}
