// FORMAT and its openers: each opens its input and output files, runs its
// converter and closes the files again.
#include "format_verbs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "format_messages.h"
#include "format_output.h"
#include "proc_acct.h"
#include "proc_login.h"
#include "proc_print.h"
#include "velor/datafile.h"
#include "velor/help.h"
#include "velor/io.h"

// The activity and database converters live in their own files; the types
// are offered when those files are part of the build.
#include "activity_convert.h"
#include "dbacct_convert.h"

namespace {

keyword_table_row type_keywords[] = {
    {"xwtmp"}, {"wtmp"}, {"acct"}, {"activity"}, {"print"}, {"dbacct"}, {nullptr},
};

qualifier_table_row format_quals[] = {
    {"lgiproj", nullptr, nullptr, nullptr, VELOR_NEGATABLE},
    {"aggregate", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"roll", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"norangecheck", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"type", nullptr, nullptr, type_keywords, VELOR_VALUE_REQUIRED},
    {"zero", nullptr, nullptr, nullptr, VELOR_VALUE_NONE},
    {"since", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {"before", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {nullptr},
};

parameter_table_row format_param[] = {
    {"filename", "File:", VELOR_PARAM_REQUIRED},
    {nullptr},
};

parameter_table_row help_param[] = {
    {"topic", "Topic:", VELOR_PARAM_OPTIONAL_REST},
    {nullptr},
};

const disallow_pair disallows[] = {
    {"lgiproj", "acct"},   {"lgiproj", "dbacct"},   {"lgiproj", "wtmp"},      {"lgiproj", "print"},
    {"roll", "activity"},  {"roll", "dbacct"},      {"roll", "wtmp"},         {"roll", "print"},
    {"aggregate", "activity"}, {"aggregate", "dbacct"}, {"aggregate", "wtmp"}, {"aggregate", "print"},
    {"norangecheck", "activity"}, {"norangecheck", "dbacct"}, {"norangecheck", "wtmp"},
    {"norangecheck", "print"},
    {"since", "acct"},     {"since", "activity"},   {"since", "dbacct"},      {"since", "wtmp"},
    {"since", "print"},
    {"before", "acct"},    {"before", "activity"},  {"before", "dbacct"},     {"before", "wtmp"},
    {"before", "print"},
    {"lgiproj", "xwtmp"},  {"roll", "xwtmp"},       {"since", "xwtmp"},       {"before", "xwtmp"},
    {nullptr, nullptr},
};

// Outputs are opened for appending, created with mode 0600; a fixed name in
// the data directory is never followed through a symbolic link.
constexpr int output_flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW;
constexpr mode_t output_mode = 0600;

int chosen_output_flags()
{
    return output_flags | (velor_present("zero") == VELOR_ER_PRESENT ? O_TRUNC : 0);
}

// The file name parameter, or the status (printed) when it is missing.
status_code get_filename(std::string* filename)
{
    char* value = nullptr;
    std::int32_t length = 0;
    const status_code st = velor_get_value("format.filename", &value, &length);
    if (st != VELOR_ER_PRESENT) {
        velor_type_error_message(st);
        return st;
    }
    filename->assign(value, static_cast<std::size_t>(length));
    return VELOR_ER_NORMAL;
}

// An output of a conversion with its own buffer: closed, and the buffer
// released, on every path.
class output_file {
public:
    output_file() = default;
    ~output_file()
    {
        if (fp_ != nullptr) format_close_output(fp_);
    }
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    status_code open(data_file_id id, int flags)
    {
        const status_code st = velor_open_fp(&fp_, flags, output_mode, "w", nullptr, id);
        if (st == VELOR_ER_NORMAL) format_buffer_output(fp_);
        return st;
    }
    FILE* get() const { return fp_; }

    // Closes the output; a failure to write its last buffered lines is the
    // conversion's failure unless that had already failed.
    status_code finish(const char* name, status_code status)
    {
        if (fp_ == nullptr) return status;
        FILE* out = fp_;
        fp_ = nullptr;
        const bool failed = std::fflush(out) != 0 || std::ferror(out) != 0;
        const int saved = errno;
        const bool close_failed = format_close_output(out) != 0;
        if ((failed || close_failed) && status != VELOR_ER_WRITEERR) {
            errno = failed ? saved : errno;
            velor_type_syserr_message(VELOR_ER_WRITEERR, name);
            return VELOR_ER_WRITEERR;
        }
        return status;
    }

private:
    FILE* fp_ = nullptr;
};

status_code open_input(velor_io::unique_fd* fd, const std::string& filename)
{
    return velor_open_fd(fd->put(), O_RDONLY, 0, filename.c_str(), VELOR_FID_PATH);
}

enum class login_kind { wtmp, wtmpx };

status_code convert_login(login_kind kind)
{
    std::string filename;
    status_code st = get_filename(&filename);
    if (st != VELOR_ER_NORMAL) return st;
    const int flags = chosen_output_flags();
    velor_type_error_message(FRMT_ER_PROCFILE, filename);
    output_file out;
    st = out.open(VELOR_FP_WTMPSTAT, flags);
    if (st != VELOR_ER_NORMAL) return st;
    velor_io::unique_fd fd;
    st = open_input(&fd, filename);
    if (st != VELOR_ER_NORMAL) return st;
    st = kind == login_kind::wtmp ? format_proc_wtmp(fd.get(), filename.c_str(), out.get(), "A_wtmpstat.sys")
                                  : format_proc_wtmpx(fd.get(), filename.c_str(), out.get(), "A_wtmpstat.sys");
    fd.reset();
    return out.finish("A_wtmpstat.sys", st);
}

[[maybe_unused]] status_code type_not_built(const char* type)
{
    velor_type_error_message(FRMT_ER_QUALREQ);
    std::fprintf(stderr, "FORMAT /TYPE=%s is not part of this build\n", type);
    return FRMT_ER_QUALREQ;
}

}  // namespace

verb_table_row format_command_table[] = {
    {"bye", format_exit},
    {"exit", format_exit},
    {"format", format_dispatch, format_quals, format_param, disallows},
    {"help", format_help, nullptr, help_param},
    {"ident", format_ident},
    {"quit", format_exit},
    {nullptr},
};

status_code format_exit()
{
    return velor_exit_verb();
}

status_code format_help()
{
    return velor_help_verb(FORMAT_HELP_FILE);
}

status_code format_ident()
{
    velor_display_version();
    velor_type_error_message(FRMT_ER_PROGIDENT, 4, 1);
    return FRMT_ER_NORMAL;
}

status_code format_dispatch()
{
    if (velor_present("type") != VELOR_ER_PRESENT) {
        velor_type_error_message(FRMT_ER_QUALREQ);
        return FRMT_ER_QUALREQ;
    }
    if (velor_present("acct") == VELOR_ER_PRESENT) return format_format_acct();
    if (velor_present("xwtmp") == VELOR_ER_PRESENT) return format_format_wtmpx();
    if (velor_present("wtmp") == VELOR_ER_PRESENT) return format_format_wtmp();
    if (velor_present("activity") == VELOR_ER_PRESENT) return format_format_act();
    if (velor_present("print") == VELOR_ER_PRESENT) return format_format_print();
    if (velor_present("dbacct") == VELOR_ER_PRESENT) return format_format_dbacct();
    velor_type_error_message(FRMT_ER_QUALREQ);
    return FRMT_ER_QUALREQ;
}

namespace {

// The raw input named by the command's parameter and the output of its
// type, both open, or neither.
status_code open_conversion(std::string* filename, velor_io::unique_fd* fd, output_file* out, data_file_id output_id)
{
    status_code st = get_filename(filename);
    if (st != VELOR_ER_NORMAL) return st;
    const int flags = chosen_output_flags();
    velor_type_error_message(FRMT_ER_PROCFILE, *filename);
    st = open_input(fd, *filename);
    if (st != VELOR_ER_NORMAL) return st;
    st = out->open(output_id, flags);
    if (st != VELOR_ER_NORMAL) fd->reset();
    return st;
}

}  // namespace

status_code format_format_acct()
{
    std::string filename;
    velor_io::unique_fd fd;
    output_file out;
    status_code st = open_conversion(&filename, &fd, &out, VELOR_FP_PROCSTAT);
    if (st != VELOR_ER_NORMAL) return st;
    format_acct_modes modes;
    modes.roll = velor_present("roll") == VELOR_ER_PRESENT;
    modes.aggregate = velor_present("aggregate") == VELOR_ER_PRESENT;
    modes.range_check = velor_present("norangecheck") != VELOR_ER_PRESENT;
    st = format_proc_acct(fd.get(), filename.c_str(), out.get(), "A_procstat.sys", modes);
    fd.reset();
    return out.finish("A_procstat.sys", st);
}

status_code format_format_wtmpx()
{
    return convert_login(login_kind::wtmpx);
}

status_code format_format_wtmp()
{
    return convert_login(login_kind::wtmp);
}

status_code format_format_act()
{
    std::string filename;
    velor_io::unique_fd fd;
    output_file out;
    status_code st = open_conversion(&filename, &fd, &out, VELOR_FP_LGISTAT);
    if (st != VELOR_ER_NORMAL) return st;
    const status_code lgiproj = velor_present("lgiproj");
    if (lgiproj != VELOR_ER_PRESENT && lgiproj != VELOR_ER_NEGATED && lgiproj != VELOR_ER_ABSENT) {
        velor_type_error_message(lgiproj);
        return lgiproj;
    }
    output_file list;
    if (lgiproj != VELOR_ER_NEGATED) {
        st = list.open(VELOR_FP_LGIPROJ, output_flags | O_TRUNC);
        if (st != VELOR_ER_NORMAL) return st;
    }
    st = format_proc_act(fd.get(), out.get(), list.get());
    fd.reset();
    st = out.finish("A_lgistat.sys", st);
    return list.finish("A_lgiproj.sys", st);
}

status_code format_format_print()
{
    std::string filename;
    status_code st = get_filename(&filename);
    if (st != VELOR_ER_NORMAL) return st;
    velor_io::unique_file list;
    st = velor_open_fp(list.put(), O_RDONLY, 0, "r", filename.c_str(), VELOR_FP_PATH64);
    if (st != VELOR_ER_NORMAL) return st;   // printed with the name by the opener
    output_file out;
    st = out.open(VELOR_FP_PRTSTAT, chosen_output_flags());
    if (st != VELOR_ER_NORMAL) return st;

    format_prt_table table;
    status_code kept = st;
    std::string line;
    while (format_read_line(list.get(), line)) {
        if (velor_interrupted()) break;
        char printer[256] = {};
        char path[256] = {};
        if (std::sscanf(line.c_str(), "%255s %255s", printer, path) != 2) {
            velor_type_error_message(FRMT_ER_READPRTBUFF);
            kept = FRMT_ER_READPRTBUFF;
            continue;
        }
        velor_type_error_message(FRMT_ER_PROCFILE, path);
        velor_io::unique_file log;
        kept = velor_open_fp(log.put(), O_RDONLY, 0, "r", path, VELOR_FP_PATH63);
        if (kept != VELOR_ER_NORMAL) continue;   // printed with the path by the opener
        const status_code conv = format_proc_prt(log.get(), table, printer);
        log.reset();
        if (conv != VELOR_ER_NORMAL) {
            velor_type_error_message(FRMT_ER_PROCERR, path);
            return FRMT_ER_PROCERR;
        }
        kept = VELOR_ER_NORMAL;
    }
    status_code written = format_check_write(format_write_prt(table, out.get()), "A_prtstat.sys");
    list.reset();
    written = out.finish("A_prtstat.sys", written);
    return written != VELOR_ER_NORMAL ? written : kept;
}

status_code format_format_dbacct()
{
    std::string filename;
    status_code st = get_filename(&filename);
    if (st != VELOR_ER_NORMAL) return st;
    output_file out;
    st = out.open(VELOR_FP_DBSTAT, chosen_output_flags());
    if (st != VELOR_ER_NORMAL) return st;
    velor_io::unique_fd fd(open(filename.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        velor_type_syserr_message(FRMT_ER_OPENERR, filename);
        return FRMT_ER_OPENERR;
    }
    unsigned char header[12];
    const ssize_t read_bytes = velor_io::read_exact(fd.get(), header, sizeof header);
    if (read_bytes < 0) {
        velor_type_syserr_message(FRMT_ER_READERR, filename);
        return FRMT_ER_READERR;
    }
    const auto got = static_cast<std::size_t>(read_bytes);
    if (got == 0) {
        velor_type_error_message(FRMT_ER_PROCFILE, filename);
        fd.reset();
        return out.finish("A_dbstat.sys", VELOR_ER_NORMAL);
    }
    if (lseek(fd.get(), 0, SEEK_SET) != 0) {
        velor_type_syserr_message(FRMT_ER_LSEEKERR, filename);
        return FRMT_ER_LSEEKERR;
    }
    velor_type_error_message(FRMT_ER_PROCFILE, filename);
    const auto word = [&](int i) {
        return static_cast<std::int32_t>((std::uint32_t{header[4 * i]} << 24) | (std::uint32_t{header[4 * i + 1]} << 16) |
                                         (std::uint32_t{header[4 * i + 2]} << 8) | std::uint32_t{header[4 * i + 3]});
    };
    // A file shorter than one header holds no valid record.
    const std::int32_t type = got == sizeof header ? word(1) : 0;
    const std::int32_t version = got == sizeof header ? word(2) : 0;
    if (type == 10 || type == 11 || type == 12) {
        if (version == 2) {
            st = format_proc_dboacct(fd.get(), filename.c_str(), out.get());
        } else if (version == 1) {
            velor_type_error_message(FRMT_ER_OLDDBRECTYPE, version);
            st = format_proc_dboacct_v1(fd.get(), filename.c_str(), out.get());
        } else {
            velor_type_error_message(FRMT_ER_INVDBRECTYPE, type, version);
            st = FRMT_ER_INVDBRECTYPE;
        }
    } else if ((type == 20 || type == 21 || type == 22) && version == 1) {
        st = format_proc_qslacct(fd.get(), filename.c_str(), out.get());
    } else {
        velor_type_error_message(FRMT_ER_INVDBRECTYPE, type, version);
        st = FRMT_ER_INVDBRECTYPE;
    }
    fd.reset();
    return out.finish("A_dbstat.sys", st);
}
