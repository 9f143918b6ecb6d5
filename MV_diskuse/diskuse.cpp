#include "diskuse.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>

#include "velor/csv.h"
#include "velor/datafile.h"
#include "velor/help.h"
#include "velor/io.h"
#include "velor/storage_sample.h"

namespace {

constexpr message_table_row fsresource_table[] = {
    /* 0 */ {"NORMAL", "normal successful completion", "TRACEMSG"},
    /* 1 */ {"BADLINE", "Damaged line in sample file %s - line %d", "TRACEMSG"},
    /* 2 */ {"NEGCOUNT", "Negative count in sample file %s - line %d skipped", "TRACEMSG"},
    /* 3 */ {"HUGECOUNT", "Block count beyond any file system in sample file %s - line %d skipped", "TRACEMSG"},
};

constexpr char USAGE[] = "MV_diskuse: usage - MV_diskuse <str_filename> <node> [-user]\n";
// The system id the feed lines carry: the node name cut to 32 characters
// (narrower than a node name of the suite's records).
constexpr std::size_t SYSTEM_ID_LEN = 32;

// Reads the sample file line by line, each line whole whatever its length.
class line_reader {
public:
    explicit line_reader(std::FILE* in) : in_(in) {}

    // true with the next line (without its newline); false at the end or
    // after a failed read (failed() tells which).
    bool next(std::string_view* line)
    {
        errno = 0;
        const velor_io::line_end end = velor_io::read_line(in_, &buf_, velor_io::no_line_limit);
        if (!velor_io::got_line(end)) {
            failed_ = end == velor_io::line_end::failed;
            return false;
        }
        *line = buf_;
        return true;
    }
    bool failed() const { return failed_; }

private:
    std::FILE* in_;
    std::string buf_;
    bool failed_ = false;
};

double gigabytes(double blocks) { return blocks * 512.0 / 1073741824.0; }

// Date, time, device and directory of the file-system record the lines of
// its usage records carry.
struct filesys_now {
    bool seen = false;
    std::string date;  // yyyymmdd
    std::string time;  // hh:mm:ss
    std::string device;
    std::string directory;
    std::uint64_t size = 0;
    std::int64_t blocks = 0;  // sums of the usage records under it
    std::int64_t files = 0;
};

void take(filesys_now* fs, const storage_filesys_record& rec)
{
    const std::string_view stamp(rec.stamp);
    fs->seen = true;
    fs->date = std::string(stamp.substr(0, 8));
    fs->time = std::string(stamp.substr(8, 2)) + ":" + std::string(stamp.substr(10, 2)) + ":" +
               std::string(stamp.substr(12, 2));
    fs->device = rec.device;
    fs->directory = rec.directory;
    fs->size = rec.size;
    fs->blocks = 0;
    fs->files = 0;
}

class feed_line {
public:
    feed_line& text(std::string_view v)
    {
        if (!line_.empty()) line_.push_back(',');
        velor_csv_append(line_, v, false);
        return *this;
    }
    feed_line& whole(long long v) { return text(std::to_string(v)); }
    feed_line& gib(double blocks)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f", gigabytes(blocks));
        return text(buf);
    }
    // The fields every line begins with, up to the system id.
    feed_line& head(const filesys_now& fs, const char* count, const std::string& node)
    {
        return text("UNIXFSYS")
            .text(fs.date)
            .text(fs.date)
            .text(fs.time)
            .text(fs.time)
            .text("")
            .text(count)
            .text("SYSTEM_ID")
            .text(node);
    }
    bool print(std::FILE* out)
    {
        line_.push_back('\n');
        return std::fputs(line_.c_str(), out) >= 0;
    }

private:
    std::string line_;
};

bool print_filesys_totals(const filesys_now& fs, const std::string& node, std::FILE* out)
{
    feed_line l;
    l.head(fs, "03", node).text("FS_MOUNT_PT").text(fs.directory).text("FS_DEVICENAME").text(fs.device).text("05");
    l.text("LLR101").whole(static_cast<long long>(fs.size)).text("LLR102").whole(fs.blocks);
    l.text("LLR103").whole(fs.files).text("LLR104").gib(static_cast<double>(fs.size));
    l.text("LLR105").gib(static_cast<double>(fs.blocks));
    return l.print(out);
}

bool print_filesys_root(const filesys_now& fs, const std::string& node, std::FILE* out)
{
    feed_line l;
    l.head(fs, "04", node).text("USERNAME").text("root").text("FS_MOUNT_PT").text(fs.directory);
    l.text("FS_DEVICENAME").text(fs.device).text("05").text("LLR101").whole(static_cast<long long>(fs.size));
    l.text("LLR102").text("0").text("LLR103").text("0").text("LLR104").gib(static_cast<double>(fs.size));
    l.text("LLR105").text("0");
    return l.print(out);
}

bool print_usage(const filesys_now& fs, const storage_usage_record& u, const std::string& node, std::FILE* out)
{
    feed_line l;
    l.head(fs, "04", node).text("USERNAME").text(u.user).text("FS_MOUNT_PT").text(fs.directory);
    l.text("FS_DEVICENAME").text(fs.device).text("05").text("LLR101").text("0").text("LLR102").whole(u.blocks);
    l.text("LLR103").whole(u.files).text("LLR104").text("0").text("LLR105").gib(static_cast<double>(u.blocks));
    return l.print(out);
}

// Where the walk of the sample file is, for the reports of its lines.
struct sample_place {
    const std::string& name;
    long long line = 0;
    status_code skipped = VELOR_ER_NORMAL;  // why the first line left out was (NEGCOUNT, HUGECOUNT)
};

// A damaged line: what is wrong with it (the reader's status: "Error
// reading number" for a number field), then the file and line.
status_code damaged(const sample_place& at, status_code what)
{
    errno = 0;
    velor_type_error_message(what);
    return velor_report(FSRES_ER_BADLINE, at.name, at.line);
}

bool skipped_only(status_code st) { return st == FSRES_ER_NEGCOUNT || st == FSRES_ER_HUGECOUNT; }

// A usage record whose counts no sampler wrote (negative, or more blocks
// than a file system holds) is reported and left out.
void skip(sample_place& at, status_code why)
{
    velor_type_error_message(why, at.name, at.line);
    if (at.skipped == VELOR_ER_NORMAL) at.skipped = why;
}

// Walks the sample file; on_filesys and on_usage print what their mode
// prints and return false when the output cannot be written. A usage
// record with a count beyond reason is damaged but cannot stop the feed:
// it is reported and left out, and the run ends with a warning. on_usage
// returns HUGECOUNT for a record whose counts its sums cannot take.
template <typename Filesys, typename Usage>
status_code walk(std::FILE* in, sample_place& at, filesys_now& fs, Filesys on_filesys, Usage on_usage)
{
    line_reader reader(in);
    std::string_view line;
    while (reader.next(&line)) {
        ++at.line;
        const int code = storage_record_code(line);
        if (code < 0) return damaged(at, VELOR_ER_SCANFERR);
        if (code == STORAGE_FILESYS_CODE) {
            storage_filesys_record rec{};
            if (storage_parse_filesys(line, &rec) != VELOR_ER_NORMAL) return damaged(at, storage_line_damage(line));
            if (!on_filesys(&fs, rec)) return velor_report_syserr(VELOR_ER_WRITEERR, "standard output");
        } else if (code == STORAGE_USAGE_CODE) {
            storage_usage_record rec{};
            if (storage_parse_usage(line, &rec) != VELOR_ER_NORMAL) return damaged(at, storage_line_damage(line));
            // A usage record belongs to the file system before it; without
            // one it cannot be placed.
            if (!fs.seen) return damaged(at, VELOR_ER_INVRECTYPE);
            if (rec.blocks < 0 || rec.files < 0) {
                skip(at, FSRES_ER_NEGCOUNT);
                continue;
            }
            if (storage_usage_count_damage(rec) != nullptr) {
                skip(at, FSRES_ER_HUGECOUNT);
                continue;
            }
            const status_code used = on_usage(&fs, rec);
            if (used == FSRES_ER_HUGECOUNT)
                skip(at, used);
            else if (used != VELOR_ER_NORMAL)
                return velor_report_syserr(VELOR_ER_WRITEERR, "standard output");
        }
    }
    if (reader.failed()) {
        return velor_report_syserr(VELOR_ER_READERR, at.name);
    }
    return at.skipped;
}

}  // namespace

const message_facility fsresource_messages = {FSRES_FACILITY, "FSRES", fsresource_table, std::size(fsresource_table)};

status_code MV_diskuse_fs(std::FILE* in, const std::string& name, const std::string& node, std::FILE* out)
{
    filesys_now fs;
    sample_place at{name};
    status_code st = walk(
        in, at, fs,
        [&](filesys_now* cur, const storage_filesys_record& rec) {
            if (cur->seen && !print_filesys_totals(*cur, node, out)) return false;
            take(cur, rec);
            return true;
        },
        [&](filesys_now* cur, const storage_usage_record& rec) {
            std::int64_t blocks = 0, files = 0;
            if (__builtin_add_overflow(cur->blocks, rec.blocks, &blocks) ||
                __builtin_add_overflow(cur->files, rec.files, &files))
                return FSRES_ER_HUGECOUNT;
            cur->blocks = blocks;
            cur->files = files;
            return VELOR_ER_NORMAL;
        });
    const bool whole = st == VELOR_ER_NORMAL || skipped_only(st);
    if (whole && fs.seen && !print_filesys_totals(fs, node, out))
        st = velor_report_syserr(VELOR_ER_WRITEERR, "standard output");
    return st;
}

status_code MV_diskuse_user(std::FILE* in, const std::string& name, const std::string& node, std::FILE* out)
{
    filesys_now fs;
    sample_place at{name};
    return walk(
        in, at, fs,
        [&](filesys_now* cur, const storage_filesys_record& rec) {
            take(cur, rec);
            return print_filesys_root(*cur, node, out);
        },
        [&](filesys_now* cur, const storage_usage_record& rec) {
            return print_usage(*cur, rec, node, out) ? VELOR_ER_NORMAL : VELOR_ER_WRITEERR;
        });
}

int MV_diskuse_main(int argc, const char* const* argv)
{
    // Help needs no installation: it comes before the facility.
    if (velor_help_option(argc, argv)) return velor_help_usage(USAGE, static_cast<int>(VELOR_ER_NORMAL & 0xffu));
    const status_code reg = morvg_establish_facility(&fsresource_messages);
    if (reg != VELOR_ER_NORMAL) return static_cast<int>(reg);

    const bool user_lines = argc == 4 && std::strcmp(argv[3], "-user") == 0;
    // A first or second argument beginning with "-" is an option it does
    // not take ("--help"), not a file or node name.
    if ((argc != 3 && argc != 4) || (argc == 4 && !user_lines) || argv[1][0] == '-' || argv[2][0] == '-') {
        std::fputs(USAGE, stderr);
        return static_cast<int>(VELOR_ER_NOVALCMD);
    }
    const std::string node = std::string(argv[2]).substr(0, SYSTEM_ID_LEN);

    velor_io::unique_file in;
    if (velor_open_fp(in.put(), O_RDONLY, 0, "r", argv[1], VELOR_FP_PATH) != VELOR_ER_NORMAL)
        return static_cast<int>(VELOR_ER_OPENERR);

    const std::string name = argv[1];
    status_code st =
        user_lines ? MV_diskuse_user(in.get(), name, node, stdout) : MV_diskuse_fs(in.get(), name, node, stdout);
    if (std::fflush(stdout) != 0 && (st == VELOR_ER_NORMAL || skipped_only(st)))
        st = velor_report_syserr(VELOR_ER_WRITEERR, "standard output");
    return static_cast<int>(st);
}
