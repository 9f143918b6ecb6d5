/*
 * Keeps the capacity file, in which a record is one descriptive line plus, for job types flagged
 * for it, a line of counters. Reading and writing use the same column tables, so both sides agree
 * on the layout. velor_load_caplist scans the file once and fills the global cap_offset_array with
 * a chain per node, giving the byte offset at which each interval starts. The scan begins at the
 * descriptor's current position, which must be the start of a record. The offsets describe the
 * file as it was during that scan.
 */
#include "velor/capacity.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include "velor/record_lines.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/job_types.h"

// Shared by the whole program and rebuilt by velor_load_caplist. Adding a node can move the heads
// in memory, so a pointer to a head is good only until the next addition.
cap_offset_list cap_offset_array;

namespace {

using velor_columns::column;
using velor_columns::layout;
using C = capacity_record;

// Used for both the layouts and the read of the value line, which have to agree on the length.
constexpr std::size_t VALUE_LEN = 289;
constexpr const char* CAP_NAME = "A_cap.sys";

// The letter stands last, at 51 + 64 = 115, so the other fields are parsed before the reader knows
// whether a value line follows.
constexpr column line1_columns[] = {
    VCOL_ZINT(C, version, 0, 2),
    VCOL_ZINT(C, deleted, 2, 2),
    VCOL_ZINT(C, interval, 4, 15),
    VCOL_WORD(C, reserved_name_1, 19, 16),
    VCOL_WORD(C, reserved_name_2, 35, 16),
    VCOL_WORD(C, node, 51, 64),
    VCOL_CHAR(C, type, 115),
};
constexpr layout line1_layout{line1_columns, VELOR_CAP_LINE_LEN};

// The value line of each job type the file keeps: its counter block from
// offset 0.
struct value_line {
    std::array<column, VELOR_COUNTER_SLOTS> columns;
    std::size_t count;
};

// Built for each job type, flagged or not, to keep the indexes equal to those of velor_job_types;
// value_layout filters out the types that are not kept.
constexpr std::array<value_line, VELOR_JOB_TYPE_COUNT> value_lines = [] {
    std::array<value_line, VELOR_JOB_TYPE_COUNT> lines{};
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].count = velor_counter_columns(velor_job_types[i], 0, offsetof(C, counters), lines[i].columns.data());
    return lines;
}();

constexpr auto value_layouts = velor_columns::velor_layouts_of(value_lines, VALUE_LEN);

// The value line of a job type the file keeps, else nullptr.
const layout* value_layout(char type)
{
    const velor_job_type* jt = velor_job_type_of(type);
    if (jt == nullptr || (jt->flags & VELOR_JT_CAPACITY) == 0) return nullptr;
    return &value_layouts[velor_job_type_index(*jt)];
}

// Compares at most cap bytes, so a name that fills its field without a NUL is not read past its
// end.
bool same_name(const char* a, const char* b, std::size_t cap) { return std::strncmp(a, b, cap) == 0; }

status_code load_list(int fd)
{
    // offset is the start of the record about to be read; it is what the chain stores.
    off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, CAP_NAME);
    }
    node_name_field previous = "";
    // Forces a node lookup for the first job record, before head refers to any chain.
    bool first = true;
    std::int64_t current = 0;
    // An index and not a pointer, because adding a node can move the heads.
    std::size_t head = 0;
    for (;;) {
        capacity_record rec{};
        status_code s = velor_read_capacity(fd, &rec);
        if (s == VELOR_ER_EOF) return VELOR_ER_NORMAL;
        if (s != VELOR_ER_NORMAL) return s;
        // The position after a read is the start of the next record, so velor_read_capacity must
        // leave the descriptor exactly behind the lines it used.
        const off_t next = ::lseek(fd, 0, SEEK_CUR);
        if (next < 0) {
            return velor_report_syserr(VELOR_ER_POSERR, CAP_NAME);
        }
        // Header records get no entry, but offset still has to move past them below.
        if (rec.type != 'C') {
            if (first || !same_name(rec.node, previous, sizeof previous)) {
                // A new group of records of a node: its own chain, found or
                // appended; a node that comes back continues its chain.
                first = false;
                velor_copy_text(previous, rec.node);
                current = rec.interval;
                cap_offset_head* found = velor_add_cap_nodehead(cap_offset_array, rec.node);
                if (found == nullptr) return velor_report(VELOR_ER_INCCLIST);
                head = static_cast<std::size_t>(found - cap_offset_array.data());
                if (velor_get_cap_listent(*found, rec.interval, offset, rec.node) == nullptr)
                    return velor_report(VELOR_ER_INCCLIST);
            } else if (rec.interval != current) {
                // Only the first record of a run with the same interval is entered, so the entry
                // points to where that interval begins.
                current = rec.interval;
                if (velor_get_cap_listent(cap_offset_array[head], rec.interval, offset, rec.node) == nullptr)
                    return velor_report(VELOR_ER_INCCLIST);
            }
        }
        offset = next;
    }
}

}  // namespace

bool velor_is_cap_type(char type) { return type == 'C' || velor_job_type_has(type, VELOR_JT_CAPACITY); }

status_code velor_create_capacity(int truncate)
{
    return velor_create_record_file(VELOR_FID_CAP, CAP_NAME, truncate != 0, [](int fd) {
        // The header's interval stays 0 here; velor_open_capacity hands that field to its caller.
        capacity_record header{};
        header.version = VELOR_CAP_VERSION;
        header.type = 'C';
        return velor_write_capacity(fd, &header, VELOR_MODE_IN_PLACE);
    });
}

// Checks version and header through a read-only descriptor of its own, and opens the caller's with
// the wanted flags only when both are good. *interval is set before that second open, so it may be
// filled even when the call fails.
status_code velor_open_capacity(int* fd, int flags, std::int64_t* interval)
{
    if (fd == nullptr) return VELOR_ER_OPENERR;
    int check = -1;
    status_code s = velor_open_fd(&check, O_RDONLY, 0, nullptr, VELOR_FID_CAP);
    if (s != VELOR_ER_NORMAL) return s;
    int version = -1;
    s = velor_get_file_version(check, CAP_NAME, &version);
    if (s == VELOR_ER_NORMAL && version != VELOR_CAP_VERSION) {
        velor_print_version_mismatch(CAP_NAME, version, static_cast<int>(VELOR_CAP_VERSION));
        s = VELOR_ER_FILNOTCONV;
    }
    if (s == VELOR_ER_NORMAL) {
        capacity_record header{};
        // Reads at the current position, so it relies on the version check leaving the descriptor
        // at the start of the file.
        s = velor_read_capacity(check, &header);
        if (s != VELOR_ER_NORMAL)
            velor_type_syserr_message(s, CAP_NAME);
        else if (interval != nullptr)
            *interval = header.interval;
    }
    ::close(check);
    if (s != VELOR_ER_NORMAL) return s;
    return velor_open_fd(fd, flags, VELOR_DATA_FILE_MODE, nullptr, VELOR_FID_CAP);
}

status_code velor_read_capacity(int fd, capacity_record* rec)
{
    using velor_records::as_read_status;
    using velor_records::read_line;
    if (rec == nullptr) return VELOR_ER_READERR;
    std::string line;
    status_code s = read_line(fd, line, VELOR_CAP_LINE_LEN, true);
    if (s != VELOR_ER_NORMAL) return s;
    // Parsing goes into a copy, so a read or parse failure leaves *rec as it was. Fields that no
    // column covers keep the caller's values.
    capacity_record r = *rec;
    s = as_read_status(velor_columns::parse_line(&r, line1_layout, line));
    if (s != VELOR_ER_NORMAL) return s;
    // With an unknown letter no value line is read, so the descriptor stays just behind the first
    // line.
    if (!velor_is_cap_type(r.type)) {
        // The fields before the letter are stored; the type is not.
        r.type = rec->type;
        *rec = r;
        return VELOR_ER_INVJOBTYPE;
    }
    if (const layout* values = value_layout(r.type)) {
        s = read_line(fd, line, VALUE_LEN, false);
        if (s != VELOR_ER_NORMAL) return s;
        s = as_read_status(velor_columns::parse_line(&r, *values, line));
        if (s != VELOR_ER_NORMAL) return s;
    }
    *rec = r;
    return VELOR_ER_NORMAL;
}

status_code velor_write_capacity(int fd, const capacity_record* rec, int mode)
{
    if (rec == nullptr || !velor_is_cap_type(rec->type)) return VELOR_ER_INVJOBTYPE;
    std::string record = velor_columns::format_line(rec, line1_layout);
    // Both lines go into one string and are written by a single call.
    if (const layout* values = value_layout(rec->type)) velor_columns::append_line(record, rec, *values);
    status_code s = velor_write_locked(fd, record, mode, CAP_NAME, false);
    // A failed move to the end is the lock step's failure for this file.
    return s == VELOR_ER_POSERR ? VELOR_ER_LOCKERR : s;
}

status_code velor_load_caplist(int fd)
{
    // Emptied first, so a repeated load does not mix old offsets with new. After a failure the
    // list holds the entries made up to that point.
    cap_offset_array.clear();
    try {
        return load_list(fd);
    } catch (const std::bad_alloc&) {
        return velor_report(VELOR_ER_MEMALLOC);
    }
}

cap_offset_head* velor_get_cap_nodehead(cap_offset_list& list, const char* node)
{
    if (node == nullptr) return nullptr;
    for (cap_offset_head& head : list)
        if (same_name(head.node, node, sizeof head.node)) return &head;
    return nullptr;
}

cap_offset_head* velor_add_cap_nodehead(cap_offset_list& list, const char* node)
{
    if (node == nullptr) return nullptr;
    // Returning the existing head keeps one chain per node name.
    if (cap_offset_head* found = velor_get_cap_nodehead(list, node)) return found;
    try {
        list.emplace_back();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    velor_copy_text(list.back().node, node);
    return &list.back();
}

// Finds or appends an entry while keeping intervals ascending. With 100 and 200 in the chain, 100
// returns its entry with the first offset kept, 300 is appended, and 150 gives nullptr because it
// would belong before 200.
cap_offset_entry* velor_get_cap_listent(cap_offset_head& head, std::int64_t interval, std::int64_t offset,
                                        const char* node)
{
    for (cap_offset_entry& entry : head.entries) {
        if (entry.interval == interval) return &entry;
        if (entry.interval > interval) return nullptr;
    }
    cap_offset_entry entry{};
    velor_copy_text(entry.node, node ? node : head.node);
    entry.interval = interval;
    entry.zero = 0;
    entry.offset = offset;
    try {
        head.entries.push_back(entry);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return &head.entries.back();
}

void velor_display_cap_listent(const cap_offset_list& list, std::FILE* out)
{
    if (out == nullptr) return;
    for (const cap_offset_head& head : list) {
        std::fprintf(out, "***Capacity offset list for node = %s\n", head.node);
        // The newline of each entry comes with the TRUE or FALSE text, not from the format.
        for (const cap_offset_entry& e : head.entries)
            std::fprintf(out, "    interval = %lld , offset = %lld , node = %s , zero = %s",
                         static_cast<long long>(e.interval), static_cast<long long>(e.offset), e.node,
                         e.zero ? "TRUE\n" : "FALSE\n");
    }
    std::fflush(out);
}
