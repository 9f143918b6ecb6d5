// Data files by file id: openers, version header, checked seek, the locked
// record writer and the ".tmp" name of whole-file rewrites.
#include "velor/datafile.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

#include "velor/env.h"
#include "velor/file_life.h"
#include "velor/io.h"
#include "velor/vocabulary.h"

std::int32_t report_msg = 1;

namespace {

// One row per velor_open_fd id: its file name (null: the caller's name or
// nothing) and the version expected (0: not checked).
struct fd_file_row {
    data_file_id id;
    const char* file;
    int version;
};

constexpr fd_file_row fd_files[] = {
    {1, "A_activity.sys", 0},  {2, "A_audit.dat", 3},     {3, "A_dbinst.sys", 1},    {4, "A_holiday.sys", 1},
    {5, "A_imgmap.sys", 1},    {6, "A_odb_base.sys", 1},  {7, "A_odb_user.sys", 1},  {8, "A_queuemap.sys", 1},
    {9, "A_tariff.sys", 4},    {10, "A_config.sys", 5},   {11, "A_shift.sys", 1},    {12, "A_stat.sys", 3},
    {13, "A_stat.dat", 3},     {14, "A_term_par.sys", 2}, {15, "A_uaf.sys", 8},      {16, "A_uaf.sys", 0},
    {17, "A_validate.sys", 3}, {22, nullptr, 0},          {26, "A_app_id.sys", 1},   {31, "A_audit.dat", 0},
    {32, "A_cap.sys", 0},      {33, nullptr, 0},          {34, "A_dbinst.sys", 0},   {35, "A_holiday.sys", 0},
    {36, "A_imgmap.sys", 0},   {37, "A_odb_base.sys", 0}, {38, "A_odb_user.sys", 0}, {39, "A_queuemap.sys", 0},
    {41, "A_tariff.sys", 0},   {42, "A_config.sys", 0},   {43, "A_shift.sys", 0},    {44, "A_stat.sys", 0},
    {45, "A_stat.dat", 0},     {46, "A_term_par.sys", 0}, {47, "A_uaf.sys", 0},      {48, "A_validate.sys", 0},
    {69, "A_app_id.sys", 0},   {71, "A_dbpid.sys", 1},    {72, "A_dbpid.sys", 0},
};

const fd_file_row* find_fd_row(data_file_id id)
{
    for (const auto& row : fd_files)
        if (row.id == id) return &row;
    return nullptr;
}

enum class fp_how { fopen, open_fdopen };

// One row per velor_open_fp id. whole_path: the caller's name is the path.
struct fp_file_row {
    data_file_id id;
    const char* file;
    fp_how how;
    bool whole_path;
};

constexpr fp_file_row fp_files[] = {
    {0, nullptr, fp_how::fopen, true},
    {49, "A_storage.par", fp_how::fopen, false},
    {51, "A_batstat.sys", fp_how::open_fdopen, false},
    {52, "A_dbstat.sys", fp_how::open_fdopen, false},
    {53, "A_lgiproj.sys", fp_how::open_fdopen, false},
    {54, "A_lgistat.sys", fp_how::open_fdopen, false},
    {55, "A_procstat.sys", fp_how::open_fdopen, false},
    {56, "A_prtstat.sys", fp_how::open_fdopen, false},
    {57, "A_storage.sys", fp_how::open_fdopen, false},
    {58, "A_wtmpstat.sys", fp_how::open_fdopen, false},
    {59, "A_terminals.par", fp_how::fopen, false},
    {60, nullptr, fp_how::open_fdopen, false},
    {61, nullptr, fp_how::open_fdopen, true},
    {62, nullptr, fp_how::open_fdopen, false},
    {63, nullptr, fp_how::fopen, true},
    {64, nullptr, fp_how::fopen, true},
    {65, nullptr, fp_how::fopen, true},
    {70, "A_dbstatname.sys", fp_how::open_fdopen, false},
};

const fp_file_row* find_fp_row(data_file_id id)
{
    for (const auto& row : fp_files)
        if (row.id == id) return &row;
    return nullptr;
}

// The names velor_lseek gives its messages.
struct seek_name_row {
    data_file_id id;
    const char* name;
};

constexpr seek_name_row seek_names[] = {
    {3, "A_dbinst.sys"},   {4, "A_holiday.sys"},
    {5, "A_imgmap.sys"},   {6, "A_odb_base.sys"},
    {7, "A_odb_user.sys"}, {8, "A_queuemap.sys"},
    {9, "A_tariff.sys"},   {10, "A_config.sys"},
    {11, "A_shift.sys"},   {14, "A_term_par.sys"},
    {15, "A_uaf.sys"},     {17, "A_validate.sys"},
    {32, "A_cap.sys"},     {81, "VELOR/UNIX Statistics File"},
};

// Ids without a name of their own here are named by their file.
const char* seek_name(data_file_id id)
{
    for (const auto& row : seek_names)
        if (row.id == id) return row.name;
    const char* file = velor_fd_file_name(id);
    return file ? file : "No File";
}

std::string dir_with_slash(velor_env_entry entry)
{
    std::string dir(velor_field_view(velor_env[entry].data(), VELOR_ENV_MAX));
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

void print_syserr(status_code code, int saved_errno, const std::string& name)
{
    const message_arg args[] = {message_arg(name)};
    velor_type_syserr_message_args(code, saved_errno, args);
}

void print_plain(status_code code, const std::string& name)
{
    const message_arg args[] = {message_arg(name)};
    velor_type_error_message_args(code, args);
}

// Refusal of a call that names no file it can open (an id not in the tables,
// or an id that needs a name given none): OPENERR with "No File".
status_code refuse_open(bool print)
{
    if (print) velor_type_error_message(VELOR_ER_OPENERR, "No File");
    errno = EINVAL;
    return VELOR_ER_OPENERR;
}

}  // namespace

const char* velor_fd_file_name(data_file_id id)
{
    const fd_file_row* row = find_fd_row(id);
    return row ? row->file : nullptr;
}

std::string velor_data_path(std::string_view file_name)
{
    return dir_with_slash(VELOR_ENV_DATA) + std::string(file_name);
}

std::string velor_tmp_name(std::string_view name)
{
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    std::string out(name);
    // A leading dot of the last component is part of the name, not an extension.
    if (dot != std::string_view::npos && dot > base) out.resize(dot);
    return out + ".tmp";
}

int velor_classify_version(const unsigned char header[4])
{
    const auto b1 = static_cast<char>(header[1]);
    const auto b2 = static_cast<char>(header[2]);
    const auto b3 = static_cast<signed char>(header[3]);
    if (b3 < 32) return (b3 >= 1 && b3 <= 3) ? b3 : -1;
    if (b3 == ' ' || b3 == '0' || b3 == '1') {
        if (b1 >= '1' && b1 <= '8') return b1 - '0';
        if (b1 == '0') return (b2 >= '1' && b2 <= '3') ? b2 - '0' : -1;
        return -1;
    }
    return -1;
}

status_code velor_get_file_version(int fd, const char* name, int* version)
{
    const std::string msg_name = name ? name : "";
    std::array<unsigned char, 4> header{};
    if (velor_io::read_exact(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
        if (version) *version = -1;
        print_plain(VELOR_ER_READERR, msg_name);
        return VELOR_ER_READERR;
    }
    if (velor_lseek(fd, 0, SEEK_SET, nullptr, 0) != VELOR_ER_NORMAL) {
        if (version) *version = -1;
        print_plain(VELOR_ER_POSERR, msg_name);
        return VELOR_ER_POSERR;
    }
    if (version) *version = velor_classify_version(header.data());
    return VELOR_ER_NORMAL;
}

void velor_print_version_mismatch(std::string_view name, int found, int expected)
{
    const message_arg file(name);
    // A header of no known form has no version to show.
    if (found < 0) {
        const message_arg args[] = {file, message_arg(expected)};
        velor_type_error_message_args(VELOR_ER_NOVERSION, args);
        return;
    }
    const message_arg args[] = {file, message_arg(found), message_arg(expected)};
    velor_type_error_message_args(VELOR_ER_FILNOTCONV, args);
}

status_code velor_open_fd(int* fd, int flags, mode_t mode, const char* name, data_file_id id)
{
    if (id == VELOR_FID_NONE) return refuse_open(true);

    std::string path;
    std::string msg_name;
    int expected = 0;
    if (id == VELOR_FID_PATH) {
        if (!name) return refuse_open(true);
        path = name;
        msg_name = name;
    } else {
        const fd_file_row* row = find_fd_row(id);
        if (!row) return refuse_open(true);
        if (row->file) {
            path = name ? std::string(name) : dir_with_slash(VELOR_ENV_DATA);
            path += row->file;
            msg_name = row->file;
        } else {
            // 22 and 33: the caller's name inside the data directory.
            if (!name) return refuse_open(true);
            path = dir_with_slash(VELOR_ENV_DATA) + name;
            msg_name = name;
        }
        expected = row->version;
        flags &= ~O_APPEND;
    }

    const int opened = open(path.c_str(), flags | O_CLOEXEC, mode);
    if (opened < 0) {
        const int saved = errno;
        if (id != VELOR_FID_DBPID && report_msg != 0) print_syserr(VELOR_ER_OPENERR, saved, msg_name);
        errno = saved;
        return VELOR_ER_OPENERR;
    }

    if (expected != 0) {
        int found = -1;
        const status_code st = velor_get_file_version(opened, path.c_str(), &found);
        if (st != VELOR_ER_NORMAL) {
            close(opened);
            return st;
        }
        if (found != expected) {
            close(opened);
            velor_print_version_mismatch(msg_name, found, expected);
            return VELOR_ER_FILNOTCONV;
        }
    }
    *fd = opened;
    return VELOR_ER_NORMAL;
}

status_code velor_open_fp(FILE** fp, int flags, mode_t mode, const char* stdio_mode, const char* name, data_file_id id)
{
    if (fp) *fp = nullptr;
    const fp_file_row* row = find_fp_row(id);
    if (!row || !fp || !stdio_mode) return refuse_open(true);

    std::string path;
    std::string msg_name;
    if (row->whole_path) {
        if (!name) return refuse_open(true);
        path = name;
        msg_name = name;
    } else if (id == VELOR_FP_HELP) {
        if (!name) return refuse_open(true);
        path = dir_with_slash(VELOR_ENV_HELP) + name;
        msg_name = path;
    } else if (id == VELOR_FP_NTLOG) {
        const std::string_view log = name ? name : "";
        const char* file = log == "Security" ? "A_ntsecstat.sys"
                           : log == "System" ? "A_ntsysstat.sys"
                                             : "A_ntappstat.sys";
        path = dir_with_slash(VELOR_ENV_DATA) + file;
        msg_name = file;
    } else {
        path = name ? std::string(name) : dir_with_slash(VELOR_ENV_DATA);
        path += row->file;
        msg_name = row->file;
    }

    if (row->how == fp_how::fopen) {
        // "e": close on exec, like every descriptor the openers hand out, so
        // that no data file leaks into a shell or command a program starts.
        const std::string mode_e = std::string(stdio_mode) + "e";
        FILE* f = fopen(path.c_str(), mode_e.c_str());
        if (!f) {
            const int saved = errno;
            print_syserr(VELOR_ER_OPENERR, saved, msg_name);
            errno = saved;
            return VELOR_ER_OPENERR;
        }
        *fp = f;
        return VELOR_ER_NORMAL;
    }

    const int opened = open(path.c_str(), flags | O_CLOEXEC, mode);
    if (opened < 0) {
        const int saved = errno;
        if (id != VELOR_FP_DBSTATNAME) print_syserr(VELOR_ER_OPENERR, saved, msg_name);
        errno = saved;
        return VELOR_ER_OPENERR;
    }
    FILE* f = fdopen(opened, stdio_mode);
    if (!f) {
        const int saved = errno;
        close(opened);
        print_plain(VELOR_ER_OPENERR, msg_name);
        errno = saved;
        return VELOR_ER_OPENERR;
    }
    *fp = f;
    return VELOR_ER_NORMAL;
}

status_code velor_lseek(int fd, off_t offset, int whence, off_t* position, data_file_id id)
{
    // No descriptor: the file's open failed (and named why); a bad
    // descriptor's system text would only mislead.
    if (fd < 0) {
        if (position) *position = -1;
        if (id != 0) velor_type_error_message(VELOR_ER_POSERR, seek_name(id));
        errno = EBADF;
        return VELOR_ER_POSERR;
    }
    const off_t pos = lseek(fd, offset, whence);
    const int seek_errno = errno;
    if (id == 0) {
        errno = seek_errno;
        if (position) *position = pos;
        return pos < 0 ? VELOR_ER_POSERR : VELOR_ER_NORMAL;
    }
    const std::string name = seek_name(id);
    if (pos < 0) {
        print_syserr(VELOR_ER_POSERR, seek_errno, name);
        errno = seek_errno;
        return VELOR_ER_POSERR;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int saved = errno;
        print_syserr(VELOR_ER_STATERR, saved, name);
        errno = saved;
        return VELOR_ER_STATERR;
    }
    // The new position is checked (whatever the whence); this covers a
    // requested offset beyond the size and a relative step past the end.
    // No call failed here: the message comes without a system error.
    if (offset > st.st_size || pos > st.st_size) {
        print_plain(VELOR_ER_INVOFFSET, name);
        errno = EINVAL;
        return VELOR_ER_INVOFFSET;
    }
    if (position) *position = pos;
    return VELOR_ER_NORMAL;
}

namespace {
std::uint64_t failed_writes = 0;
std::string last_failed_name;
int last_failed_errno = 0;
bool last_failed_printed = false;

int report_scopes = 0;
std::set<std::tuple<status_code, std::string, int>> reported;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_write_failure(status_code st)
{
    return st == VELOR_ER_WRITEERR || st == VELOR_ER_LOCKERR || st == VELOR_ER_POSERR || st == VELOR_ER_UNLOCKERR;
}
}  // namespace

std::uint64_t velor_failed_writes() { return failed_writes; }

std::string velor_last_failed_write(int* saved_errno)
{
    if (saved_errno) *saved_errno = last_failed_errno;
    return last_failed_name;
}

std::string velor_written_name(int fd, std::string_view name)
{
    const int saved = errno;
    std::string shown(name);
    struct stat open_on {};
    if (fd >= 0 && ::fstat(fd, &open_on) == 0 && S_ISREG(open_on.st_mode)) {
        const std::string named = name.find('/') != std::string_view::npos ? std::string(name) : velor_data_path(name);
        struct stat at_name {};
        const bool is_named = !name.empty() && ::lstat(named.c_str(), &at_name) == 0 && same_file(at_name, open_on);
        if (!is_named) {
            // The kernel's name of the descriptor; a removed file's ends in
            // " (deleted)" and names nothing that is still there.
            std::array<char, 4096> path{};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t got = ::readlink(link.c_str(), path.data(), path.size() - 1);
            const std::string_view real(path.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
            if (!real.empty() && real.front() == '/' && !real.ends_with(" (deleted)")) shown = real;
        }
    }
    errno = saved;
    return shown;
}

void velor_report_failed_write(status_code code, int fd, std::string_view name, int saved_errno)
{
    const std::string shown = velor_written_name(fd, name);
    if (report_scopes == 0 || reported.emplace(code, shown, saved_errno).second) print_syserr(code, saved_errno, shown);
    errno = saved_errno;
}

void velor_report_write_status(status_code st, int fd, std::string_view name)
{
    if (is_write_failure(st) && failed_writes != 0) {
        velor_report_failed_write(st, fd, name, last_failed_errno);
        return;
    }
    print_plain(st, velor_written_name(fd, name));
}

velor_write_reports::velor_write_reports()
{
    if (report_scopes++ == 0) reported.clear();
}

velor_write_reports::~velor_write_reports()
{
    if (--report_scopes == 0) reported.clear();
}

status_code velor_write_locked(int fd, std::string_view record, int mode, const char* name, bool print_errors)
{
    const std::string msg_name = name ? name : "";
    auto fail = [&](status_code code, int saved) {
        ++failed_writes;
        last_failed_name = velor_written_name(fd, msg_name);
        last_failed_errno = saved;
        last_failed_printed = print_errors;
        if (print_errors) velor_report_failed_write(code, fd, msg_name, saved);
        errno = saved;
        return code;
    };

    // Under a lock this process holds on the file already (a command's) the
    // record lock changes nothing, so the command's lock is never dropped.
    velor_step_lock lock(fd, msg_name);
    if (!lock.take()) return fail(VELOR_ER_LOCKERR, errno);

    off_t start = -1;
    if (mode == VELOR_MODE_APPEND) {
        start = lseek(fd, 0, SEEK_END);
        if (start < 0) {
            const int saved = errno;
            lock.release();
            return fail(VELOR_ER_POSERR, saved);
        }
    }
    if (!velor_io::write_all(fd, record)) {
        const int saved = errno;
        // An append that failed part way is cut back, so that the file never
        // ends in part of a record. (Not possible for every kind of file;
        // the failure is reported either way.)
        if (start >= 0 && ftruncate(fd, start) == 0) (void)lseek(fd, start, SEEK_SET);
        lock.release();
        return fail(VELOR_ER_WRITEERR, saved);
    }
    if (!lock.release()) return fail(VELOR_ER_UNLOCKERR, errno);
    return VELOR_ER_NORMAL;
}

status_code velor_create_record_file(data_file_id id, const char* name, bool truncate,
                                     const std::function<status_code(int fd)>& write_header)
{
    const char* file = velor_fd_file_name(id);
    const std::string msg_name = name ? name : (file ? file : "");
    auto fail = [&](status_code code, int saved, bool print) {
        if (print) print_syserr(code, saved, msg_name);
        errno = saved;
        return code;
    };
    if (!file) return fail(VELOR_ER_CREATE, EINVAL, true);

    // The file is made whole under a name of its own and only then given
    // its live name: a reader or a second creator never sees it without its
    // header, and a creator killed half way leaves only its own temporary.
    const std::string path = velor_data_path(file);
    std::string temporary = path + ".XXXXXX";
    // mkostemp makes its file 0600 whatever the umask: the data files' mode.
    static_assert(VELOR_DATA_FILE_MODE == 0600);
    velor_io::unique_fd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return fail(VELOR_ER_CREATE, errno, true);
    auto discard = [&temporary] {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
    };
    const std::uint64_t failed_before = failed_writes;
    status_code st = write_header(fd.get());
    // The header writers of the statistics, audit and capacity files leave
    // their failure to the caller; here it is the creation's, and the file
    // that failed is the temporary.
    if (st != VELOR_ER_NORMAL && failed_writes != failed_before && !last_failed_printed)
        velor_report_failed_write(st, fd.get(), temporary, last_failed_errno);
    if (st == VELOR_ER_NORMAL && ::fsync(fd.get()) != 0) st = fail(VELOR_ER_WRITEERR, errno, true);
    if (!fd.close() && st == VELOR_ER_NORMAL) st = fail(VELOR_ER_WRITEERR, errno, true);
    if (st != VELOR_ER_NORMAL) {
        discard();
        return st;
    }

    if (truncate) {
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            const int saved = errno;
            discard();
            return fail(VELOR_ER_CREATE, saved, true);
        }
        return VELOR_ER_NORMAL;
    }
    // link() is the exclusive step: it fails on a file someone else made,
    // and that file is whole, for it was made the same way. While
    // report_msg is 0 the caller means to open an existing file instead, so
    // that case is left unprinted.
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int saved = errno;
    discard();
    if (linked != 0) return fail(VELOR_ER_CREATE, saved, !(saved == EEXIST && report_msg == 0));
    return VELOR_ER_NORMAL;
}
