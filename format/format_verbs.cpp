// FORMAT and its openers: each opens its input and output files, runs its
// converter and closes the files again.
#include "format_verbs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
    {"lgiproj", "acct"},
    {"lgiproj", "dbacct"},
    {"lgiproj", "wtmp"},
    {"lgiproj", "print"},
    {"roll", "activity"},
    {"roll", "dbacct"},
    {"roll", "wtmp"},
    {"roll", "print"},
    {"aggregate", "activity"},
    {"aggregate", "dbacct"},
    {"aggregate", "wtmp"},
    {"aggregate", "print"},
    {"norangecheck", "activity"},
    {"norangecheck", "dbacct"},
    {"norangecheck", "wtmp"},
    {"norangecheck", "print"},
    {"since", "acct"},
    {"since", "activity"},
    {"since", "dbacct"},
    {"since", "wtmp"},
    {"since", "print"},
    {"before", "acct"},
    {"before", "activity"},
    {"before", "dbacct"},
    {"before", "wtmp"},
    {"before", "print"},
    {"lgiproj", "xwtmp"},
    {"roll", "xwtmp"},
    {"since", "xwtmp"},
    {"before", "xwtmp"},
    {nullptr, nullptr},
};

bool zero_asked() { return velor_present("zero") == VELOR_ER_PRESENT; }

// The file name parameter, or the status (printed) when it is missing.
status_code get_filename(std::string* filename)
{
    char* value = nullptr;
    std::int32_t length = 0;
    const status_code st = velor_get_value("format.filename", &value, &length);
    if (st != VELOR_ER_PRESENT) {
        return velor_report(st);
    }
    filename->assign(value, static_cast<std::size_t>(length));
    return VELOR_ER_NORMAL;
}

// A directory opens for reading but holds no records: refused as an open
// failure, so that it never passes for an empty input.
status_code refuse_directory(int fd, const std::string& name, status_code open_failure)
{
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        return velor_report_syserr(open_failure, velor_saved_errno{EISDIR}, name);
    return VELOR_ER_NORMAL;
}

// A raw input, opened read-only (its failure printed by the opener).
status_code open_input(velor_io::unique_fd* fd, const std::string& filename)
{
    const status_code st = velor_open_fd(fd->put(), O_RDONLY, 0, filename.c_str(), VELOR_FID_PATH);
    if (st != VELOR_ER_NORMAL) return st;
    return refuse_directory(fd->get(), filename, VELOR_ER_OPENERR);
}

enum class login_kind { wtmp, wtmpx };

status_code convert_login(login_kind kind)
{
    std::string filename;
    status_code st = get_filename(&filename);
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(FRMT_ER_PROCFILE, filename);
    velor_io::unique_fd fd;
    st = open_input(&fd, filename);
    if (st != VELOR_ER_NORMAL) return st;
    st = format_check_login_file(fd.get(), filename.c_str());
    if (st != VELOR_ER_NORMAL) return st;
    format_output out;
    st = out.open("A_wtmpstat.sys", zero_asked());
    if (st != VELOR_ER_NORMAL) return st;
    st = kind == login_kind::wtmp ? format_proc_wtmp(fd.get(), filename.c_str(), out.get(), "A_wtmpstat.sys")
                                  : format_proc_wtmpx(fd.get(), filename.c_str(), out.get(), "A_wtmpstat.sys");
    fd.reset();
    return out.finish(st);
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

status_code format_exit() { return velor_exit_verb(); }

status_code format_help() { return velor_help_verb(FORMAT_HELP_FILE); }

status_code format_ident()
{
    velor_display_version();
    velor_type_error_message(FRMT_ER_PROGIDENT, 4, 1);
    return FRMT_ER_NORMAL;
}

status_code format_dispatch()
{
    if (velor_present("type") != VELOR_ER_PRESENT) {
        return velor_report(FRMT_ER_QUALREQ);
    }
    if (velor_present("acct") == VELOR_ER_PRESENT) return format_format_acct();
    if (velor_present("xwtmp") == VELOR_ER_PRESENT) return format_format_wtmpx();
    if (velor_present("wtmp") == VELOR_ER_PRESENT) return format_format_wtmp();
    if (velor_present("activity") == VELOR_ER_PRESENT) return format_format_act();
    if (velor_present("print") == VELOR_ER_PRESENT) return format_format_print();
    if (velor_present("dbacct") == VELOR_ER_PRESENT) return format_format_dbacct();
    return velor_report(FRMT_ER_QUALREQ);
}

namespace {

// The raw input named by the command's parameter, opened and checked, then
// the output of its type; nothing of the output is touched (not even by
// /ZERO) unless the input is good. check looks at the open input.
template <typename Check>
status_code open_conversion(std::string* filename, velor_io::unique_fd* fd, format_output* out, const char* output,
                            Check check)
{
    status_code st = get_filename(filename);
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(FRMT_ER_PROCFILE, *filename);
    st = open_input(fd, *filename);
    if (st != VELOR_ER_NORMAL) return st;
    st = check(fd->get(), filename->c_str());
    if (st != VELOR_ER_NORMAL) return st;
    return out->open(output, zero_asked());
}

}  // namespace

status_code format_format_acct()
{
    std::string filename;
    velor_io::unique_fd fd;
    format_output out;
    status_code st = open_conversion(&filename, &fd, &out, "A_procstat.sys", format_check_acct_file);
    if (st != VELOR_ER_NORMAL) return st;
    format_acct_modes modes;
    modes.roll = velor_present("roll") == VELOR_ER_PRESENT;
    modes.aggregate = velor_present("aggregate") == VELOR_ER_PRESENT;
    modes.range_check = velor_present("norangecheck") != VELOR_ER_PRESENT;
    st = format_proc_acct(fd.get(), filename.c_str(), out.get(), out.name(), modes);
    fd.reset();
    return out.finish(st);
}

status_code format_format_wtmpx() { return convert_login(login_kind::wtmpx); }

status_code format_format_wtmp() { return convert_login(login_kind::wtmp); }

status_code format_format_act()
{
    const status_code lgiproj = velor_present("lgiproj");
    if (lgiproj != VELOR_ER_PRESENT && lgiproj != VELOR_ER_NEGATED && lgiproj != VELOR_ER_ABSENT) {
        return velor_report(lgiproj);
    }
    std::string filename;
    velor_io::unique_fd fd;
    format_output out;
    status_code st = open_conversion(&filename, &fd, &out, ACTIVITY_OUTPUT_NAME, format_check_activity_file);
    if (st != VELOR_ER_NORMAL) return st;
    format_output list;
    if (lgiproj != VELOR_ER_NEGATED) {
        st = list.open(LGIPROJ_NAME, true);  // rewritten by every conversion
        if (st != VELOR_ER_NORMAL) return st;
    }
    st = format_proc_act(fd.get(), filename.c_str(), out.get(), list.get());
    fd.reset();
    // Both outputs change, or neither: one commit.
    return format_output::finish_together(st, {&out, &list});
}

namespace {

// A line of the print list: the printer and the path of its log.
enum class list_line { good, blank, bad };

list_line split_list_line(const std::string& line, std::string* printer, std::string* path)
{
    char p[256] = {};
    char l[256] = {};
    const int got = std::sscanf(line.c_str(), "%255s %255s", p, l);
    if (got == 2) {
        *printer = p;
        *path = l;
        return list_line::good;
    }
    return got <= 0 ? list_line::blank : list_line::bad;
}

}  // namespace

// Every log of the list goes into one table, written when the list has been
// read. The command's status is the worst of its logs': a log that could not
// be opened or holds refused jobs does not stop the others, but the command
// does not end as a success. A log that cannot be read to its end stops the
// command before anything is written.
status_code format_format_print()
{
    std::string filename;
    status_code st = get_filename(&filename);
    if (st != VELOR_ER_NORMAL) return st;
    velor_io::unique_file list;
    st = velor_open_fp(list.put(), O_RDONLY, 0, "r", filename.c_str(), VELOR_FP_PATH64);
    if (st != VELOR_ER_NORMAL) return st;  // printed with the name by the opener
    st = refuse_directory(fileno(list.get()), filename, VELOR_ER_OPENERR);
    if (st != VELOR_ER_NORMAL) return st;

    format_prt_table table;
    status_code kept = VELOR_ER_NORMAL;
    std::string line;
    std::string printer;
    std::string path;
    while (format_read_line(list.get(), line)) {
        if (velor_interrupted()) break;
        const list_line kind = split_list_line(line, &printer, &path);
        if (kind != list_line::good) {
            velor_type_error_message(FRMT_ER_READPRTBUFF);
            // A blank line names no log; a line that names one badly loses it.
            if (kind == list_line::bad) kept = format_worse_status(kept, FRMT_ER_READPRTBUFF);
            continue;
        }
        velor_type_error_message(FRMT_ER_PROCFILE, path);
        velor_io::unique_file log;
        status_code opened = velor_open_fp(log.put(), O_RDONLY, 0, "r", path.c_str(), VELOR_FP_PATH63);
        if (opened == VELOR_ER_NORMAL) opened = refuse_directory(fileno(log.get()), path, VELOR_ER_OPENERR);
        if (opened != VELOR_ER_NORMAL) {  // printed with the path
            kept = format_worse_status(kept, opened);
            continue;
        }
        const status_code conv = format_proc_prt(log.get(), path.c_str(), table, printer.c_str());
        log.reset();
        if (velor_code_severity(conv) != 1 && velor_code_severity(conv) != 0) {
            return velor_report(FRMT_ER_PROCERR, path);
        }
        kept = format_worse_status(kept, conv);
    }
    if (std::ferror(list.get())) {
        return velor_report_syserr(VELOR_ER_READERR, filename);
    }
    list.reset();

    format_output out;
    st = out.open("A_prtstat.sys", zero_asked());
    if (st != VELOR_ER_NORMAL) return st;
    const status_code written = out.finish(format_check_write(format_write_prt(table, out.get()), out.name()));
    return format_worse_status(written, kept);
}

status_code format_format_dbacct()
{
    std::string filename;
    status_code st = get_filename(&filename);
    if (st != VELOR_ER_NORMAL) return st;
    velor_io::unique_fd fd(open(filename.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return velor_report_syserr(FRMT_ER_OPENERR, filename);
    }
    st = refuse_directory(fd.get(), filename, FRMT_ER_OPENERR);
    if (st != VELOR_ER_NORMAL) return st;
    unsigned char header[12];
    const ssize_t read_bytes = velor_io::read_exact(fd.get(), header, sizeof header);
    if (read_bytes < 0) {
        return velor_report_syserr(FRMT_ER_READERR, filename);
    }
    const auto got = static_cast<std::size_t>(read_bytes);
    if (lseek(fd.get(), 0, SEEK_SET) != 0) {
        return velor_report_syserr(FRMT_ER_LSEEKERR, filename);
    }
    velor_type_error_message(FRMT_ER_PROCFILE, filename);
    format_output out;
    if (got == 0) {  // nothing to convert; /ZERO still empties the output
        st = out.open(DBACCT_OUTPUT_NAME, zero_asked());
        return st != VELOR_ER_NORMAL ? st : out.finish(VELOR_ER_NORMAL);
    }
    const auto word = [&](int i) {
        return static_cast<std::int32_t>((std::uint32_t{header[4 * i]} << 24) |
                                         (std::uint32_t{header[4 * i + 1]} << 16) |
                                         (std::uint32_t{header[4 * i + 2]} << 8) | std::uint32_t{header[4 * i + 3]});
    };
    // A file shorter than one header holds no valid record.
    const std::int32_t type = got == sizeof header ? word(1) : 0;
    const std::int32_t version = got == sizeof header ? word(2) : 0;
    const bool oracle = type == 10 || type == 11 || type == 12;
    const bool qsl = type == 20 || type == 21 || type == 22;
    if (!(oracle && (version == 1 || version == 2)) && !(qsl && version == 1)) {
        return velor_report(FRMT_ER_INVDBRECTYPE, type, version);
    }
    st = out.open(DBACCT_OUTPUT_NAME, zero_asked());
    if (st != VELOR_ER_NORMAL) return st;
    if (qsl) {
        st = format_proc_qslacct(fd.get(), filename.c_str(), out.get());
    } else if (version == 2) {
        st = format_proc_dboacct(fd.get(), filename.c_str(), out.get());
    } else {
        velor_type_error_message(FRMT_ER_OLDDBRECTYPE, version);
        st = format_proc_dboacct_v1(fd.get(), filename.c_str(), out.get());
    }
    fd.reset();
    return out.finish(st);
}
