/*
 * Turns decoded records into report lines or feed lines, as the printer's mode asks.
 * stordb_print_storage picks the layout from the record type and the mode; the layouts build a
 * whole line in memory and hand it to emit. For aggregate runs stordb_load_agg comes first: it
 * passes tablespace records straight on and has stordb_add sum the segments, so stordb_print_agg
 * must be called after the last record. The printer carries the state between records: which
 * titles are out, and the list of sums with its index.
 */
#include "stordb_print.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/utsname.h>

#include "velor/csv.h"
#include "velor/timestamp.h"

namespace {

// Appends formatted text of any length. The first pass into the stack buffer also measures: a
// result of 511 characters fits, while 512 does not, as the closing NUL needs a byte too, and goes
// through a string of the measured size. On a format error nothing is appended.
__attribute__((format(printf, 2, 3))) void add_f(std::string& s, const char* format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        s.append(buf, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first vsnprintf has used up the argument list, so it has to be started again for the
    // second pass.
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    // Drops the byte that was reserved for the NUL, which would otherwise become part of the text.
    big.resize(static_cast<std::size_t>(n));
    s += big;
}

void emit(const stordb_printer& p, const std::string& line) { std::fputs(line.c_str(), p.out); }

// Date and time texts of a record's measurement, in local time.
struct when {
    std::string date;       // yyyymmdd
    std::string time;       // hh:mm:ss
    std::string date_time;  // dd-Mmm-yyyy hh:mm:ss and a blank
};

when when_of(std::int32_t t)
{
    when w;
    const std::time_t tt = t;
    w.date.assign(velor_julian_date(tt), 8);
    std::tm tm{};
    // When the time cannot be broken down, both clock texts stay empty and only the date is
    // returned.
    if (localtime_r(&tt, &tm) == nullptr) return w;
    char buf[64];
    if (std::strftime(buf, sizeof buf, "%H:%M:%S", &tm) > 0) w.time = buf;
    if (std::strftime(buf, sizeof buf, "%d-%b-%Y %H:%M:%S ", &tm) > 0) w.date_time = buf;
    return w;
}

// The comma-separated line under construction: fields are joined by single
// commas; a quoted value, or one that holds a separator, is escaped.
class feed_line {
public:
    feed_line& text(const std::string& v, bool quote = false)
    {
        sep();
        velor_csv_append(line_, v, quote);
        return *this;
    }
    feed_line& q(const std::string& v) { return text(v, true); }
    feed_line& num(const char* format, double v)
    {
        sep();
        add_f(line_, format, v);
        return *this;
    }
    feed_line& num(long long v)
    {
        sep();
        add_f(line_, "%lld", v);
        return *this;
    }
    // Writes the five fields that open a feed line: the tag, the measurement date twice, then its
    // time twice.
    feed_line& head(const char* tag, const when& w)
    {
        return text(tag).text(w.date).text(w.date).text(w.time).text(w.time);
    }
    // Closes the line for good: the newline goes into line_ itself, so a feed_line gives one line
    // and is not used again.
    std::string end(bool final_comma = false)
    {
        if (final_comma) line_.push_back(',');
        line_.push_back('\n');
        return line_;
    }

private:
    // A flag and not a test for an empty line_: a first field without text leaves line_ empty, yet
    // the second field still needs its comma.
    void sep()
    {
        if (started_) line_.push_back(',');
        started_ = true;
    }
    std::string line_;
    bool started_ = false;
};

constexpr std::size_t REPORT_LINE = 256;

// A report line: a blank line of 256 characters with texts placed at their
// columns; it ends where the last text placed ends.
class placed_line {
public:
    placed_line() : line_(REPORT_LINE, ' ') {}
    // Later texts overwrite earlier ones, and text beyond column 255 is cut. The end follows the
    // last call and not the rightmost text, so columns have to be placed from left to right.
    void put(std::size_t column, const std::string& text)
    {
        if (column >= REPORT_LINE) return;
        const std::size_t n = std::min(text.size(), REPORT_LINE - column);
        line_.replace(column, n, text, 0, n);
        end_ = column + n;
    }
    std::string end() const { return line_.substr(0, end_) + "\n"; }

private:
    std::string line_;
    std::size_t end_ = 0;
};

// Pads to 256 characters before the newline; a longer text is kept whole.
std::string pad_to_line(std::string s)
{
    if (s.size() < REPORT_LINE) s.append(REPORT_LINE - s.size(), ' ');
    return s + "\n";
}

// Shows the number next to the collector's own text for it. It needs the record as decoded: after
// feed_values the -1 that caused the warning would read 0.
std::string oracle_warning(const stordb_oracle& o, bool segment)
{
    std::string s = "  ";
    if (segment)
        add_f(s, "** numeric warning - blocks: %.0f, %s;    bytes: %.0f, %s;    extents: %d, %s; **", o.blocks,
              o.blocks_text, o.bytes, o.bytes_text, o.extents, o.extents_text);
    else
        add_f(s, "** numeric warning - blocks: %.0f, %s;    bytes: %.0f, %s; **", o.blocks, o.blocks_text, o.bytes,
              o.bytes_text);
    return pad_to_line(s);
}

// -1 has an exact float representation, so plain equality finds the marker. One marked value is
// enough for a warning.
bool segment_unconverted(const stordb_oracle& o) { return o.blocks == -1.0f || o.bytes == -1.0f || o.extents == -1; }
// Extents are left out because a data file record has none.
bool datafile_unconverted(const stordb_oracle& o) { return o.blocks == -1.0f || o.bytes == -1.0f; }

// The values a feed line carries: those the collector could not convert as 0.
stordb_oracle feed_values(const stordb_oracle& o)
{
    // Works on a copy: the callers test the untouched record for -1 after the conversion to decide
    // on a warning.
    stordb_oracle v = o;
    if (v.blocks == -1.0f) v.blocks = 0;
    if (v.bytes == -1.0f) v.bytes = 0;
    if (v.extents == -1) v.extents = 0;
    return v;
}

// The divisor is 1024 * 1024, so 5242880 bytes give 5.
float megabytes(float bytes) { return bytes / 1048576.0f; }

// Only the low four bits count, so 17 (0x11) passes as well as 1.
bool is_sms(std::int32_t code) { return (code & 0xf) == 1; }

const char* type_text(std::int32_t code) { return code == 1 ? "SMS" : code == 2 ? "DMS" : "UNKNOWN"; }

void print_segment_report(stordb_printer& p, const stordb_record& rec, const when& w)
{
    const stordb_oracle& o = rec.oracle;
    // The title waits for the first segment record, so a file without segments prints none.
    if (!p.segment_title_done) {
        p.segment_title_done = true;
        placed_line h;
        h.put(0, "Date-Time");
        h.put(23, "Server");
        h.put(34, "Username");
        h.put(45, "Tablename");
        h.put(70, "Tablespace");
        h.put(92, "Blocks");
        h.put(103, " MBytes");
        h.put(116, "Extents");
        emit(p, std::string(45, ' ') + "VELOR Oracle Database Storage Detail Report\n\n" + h.end() +
                    std::string(132, '-') + "\n");
    }
    const bool warn = segment_unconverted(o);
    placed_line d;
    d.put(0, w.date_time);
    d.put(23, o.base);
    d.put(34, o.user);
    d.put(45, o.segment);
    // A segment name starts at column 45, so one of more than 24 characters reaches column 69;
    // this blank keeps it apart from the tablespace.
    d.put(69, " ");
    d.put(70, o.tablespace);
    // With an unconverted value all three number columns are left out, and the line ends after the
    // tablespace: USERS at column 70 ends it at 75 characters. The warning line below then carries
    // the values.
    if (!warn) {
        std::string n;
        add_f(n, "%.0f", o.blocks);
        d.put(92, n);
        n.clear();
        add_f(n, "%04.2f", megabytes(o.bytes));
        d.put(103, n);
        n.clear();
        add_f(n, "%d", o.extents);
        d.put(116, n);
    }
    emit(p, d.end());
    if (warn) emit(p, oracle_warning(o, true));
}

// The two-digit texts count what follows them. In the enterprise layout "04" precedes four names
// and "03" three numbers; in the other layout "05" and "03" count pairs of a keyword and its
// value. The other feed layouts keep the same rule, so a field added or removed must change its
// count too.
void print_segment_feed(const stordb_printer& p, const stordb_record& rec, const when& w)
{
    const stordb_oracle v = feed_values(rec.oracle);
    feed_line l;
    if (p.mode.enterprise) {
        l.head("PTLLY1", w).text("p").text("04").q(v.base).q(v.user).q(v.segment).q(v.tablespace).text("03");
        l.num("%.0f", v.blocks).num("%.3f", megabytes(v.bytes)).num(v.extents);
    } else {
        l.head("ORCLUNST", w).text("").text("05").text("SYSTEM_ID").q(p.node).text("OR_BASE").q(v.base);
        l.text("OR_USER").q(v.user).text("OR_SEGNAME").q(v.segment).text("OR_TSPACE").q(v.tablespace).text("03");
        l.text("LLY101").num("%.0f", v.blocks).text("LLY102").num("%.3f", megabytes(v.bytes));
        l.text("LLY103").num(v.extents);
    }
    emit(p, l.end());
    // The feed line above carries 0 for an unconverted value; this extra line, in the same output,
    // tells it from a real 0.
    if (segment_unconverted(rec.oracle)) emit(p, oracle_warning(rec.oracle, true));
}

// Reached only with MV_enterprise and dfile. A data file record holds no user, so the fixed name
// DEFAULT fills that pair and the count stays at four.
void print_datafile_feed(const stordb_printer& p, const stordb_record& rec, const when& w)
{
    const stordb_oracle v = feed_values(rec.oracle);
    feed_line l;
    l.head("ORCLDFIL", w).text("").text("04").text("SYSTEM_ID").q(p.node).text("OR_BASE").q(v.base);
    l.text("OR_USER").q("DEFAULT").text("OR_TSPACE").q(v.tablespace).text("02");
    l.text("LLY104").num("%.3f", megabytes(v.bytes)).text("LLY105").num("%.0f", v.blocks);
    // This layout alone ends its line with a comma before the newline.
    emit(p, l.end(true));
    if (datafile_unconverted(rec.oracle)) emit(p, oracle_warning(rec.oracle, false));
}

struct state_name {
    std::int32_t value;
    const char* text;
};
constexpr state_name qsl_states[] = {
    {0, "Normal"},
    {1, "Quiesced: SHARE"},
    {2, "Quiesced: UPDATE"},
    {4, "Quiesced: EXCLUSIVE"},
    {8, "Load pending"},
    {16, "Delete pending"},
    {32, "Backup pending"},
    {64, "Roll forward in progress"},
    {128, "Roll forward pending"},
    {256, "Restore pending"},
    {512, "Disable pending"},
    {1024, "Reorg in progress"},
    {2048, "Backup in progress"},
    {4096, "storage must be defined"},
    {8192, "Restore in progress"},
    {33554432, "storage may be defined"},
    {67108864, "storDef is in 'final' state"},
    {134217728, "storDef was changed prior to rollforward"},
    {268435456, "dms rebalancer is active"},
    {536870912, "TBS deletion in progress"},
    {1073741824, "TBS creation in progress"},
};

// Compares the whole value and does not test single bits: 8 gives "Load pending", but 40, which is
// 8 and 32 together, gives UNKNOWN.
const char* state_text(std::int32_t state)
{
    for (const auto& s : qsl_states)
        if (s.value == state) return s.text;
    return "UNKNOWN";
}

void print_qsl_report(stordb_printer& p, const stordb_record& rec, const when& w)
{
    const stordb_qsl& q = rec.qsl;
    if (!p.qsl_title_done) {
        p.qsl_title_done = true;
        std::string h =
            "Date/Time             Instance              Database Tablespace Name (ID) Type Total "
            "Useable Used  Free  H Water Extent Prefetch Containers Contents         State\n";
        // The width 84 sets the first "Pages" under Total: the detail line uses 74 characters up
        // to the ID, 5 for the type and 5 for the total. Changing a width in the detail formats
        // means changing it here.
        add_f(h, "%84s %6s %6s %5s ", "Pages", "Pages", "Pages", "Pages");
        add_f(h, "%5s %7s %7s\n", "Mark", "Size", "Size");
        h += std::string(170, '-') + "\n";
        emit(p, h);
    }
    std::string l;
    // The widths are minimums, so a database name longer than 8 characters is printed whole and
    // pushes the rest of the line to the right.
    add_f(l, "%-21s %-21s %-8s %-15s %4ld ", w.date_time.c_str(), q.instance, q.database, q.tablespace,
          static_cast<long>(q.tablespace_id));
    // The short form UNKN keeps to the column of four; the feeds write UNKNOWN through type_text.
    add_f(l, "%4s ", q.type_code == 1 ? "SMS" : q.type_code == 2 ? "DMS" : "UNKN");
    add_f(l, "%5ld %7ld %5ld ", static_cast<long>(q.total_pages), static_cast<long>(q.useable_pages),
          static_cast<long>(q.used_pages));
    // Free pages and the high water mark are not shown for SMS; N/A takes the same widths, so the
    // columns after it stay in place.
    if (is_sms(q.type_code))
        add_f(l, "%5s %7s ", "N/A", "N/A");
    else
        add_f(l, "%5ld %7ld ", static_cast<long>(q.free_pages), static_cast<long>(q.high_water_mark));
    add_f(l, "%6ld %8ld %10ld ", static_cast<long>(q.extent_size), static_cast<long>(q.prefetch_size),
          static_cast<long>(q.containers));
    switch (q.type_code) {
    case 0: add_f(l, "%-16s ", "regular contents"); break;
    case 16: add_f(l, "%-16s ", "temp data"); break;
    case 32: add_f(l, "%-16s ", "long field data"); break;
    default: add_f(l, "%-16s :%d: ", "UNKNOWN", q.type_code); break;
    }
    l += state_text(q.state);
    l += "\n";
    emit(p, l);
}

void print_qsl_feed(const stordb_printer& p, const stordb_record& rec, const when& w)
{
    const stordb_qsl& q = rec.qsl;
    // Where the report prints N/A for SMS, the feed sends 0, so the field stays numeric and the
    // count of eight still holds.
    const long long free_pages = is_sms(q.type_code) ? 0 : q.free_pages;
    const long long hwm = is_sms(q.type_code) ? 0 : q.high_water_mark;
    feed_line l;
    if (p.mode.enterprise) {
        l.head("PTLLY2", w).text("p").text("05").q(p.node).q(q.instance).q(q.database).q(q.tablespace);
        l.q(type_text(q.type_code)).text("08").num(q.total_pages).num(q.useable_pages).num(q.used_pages);
        l.num(free_pages).num(hwm).num(q.extent_size).num(q.prefetch_size).num(q.containers);
    } else {
        l.head("UQSLUNST", w).text("").text("05").text("SYSTEM_ID").q(p.node).text("QSL_INST").q(q.instance);
        l.text("QSL_BASE").q(q.database).text("QSL_TSPACE").q(q.tablespace).text("QSL_TSTYPE");
        l.q(type_text(q.type_code)).text("08");
        l.text("LLY201").num(q.total_pages).text("LLY202").num(q.useable_pages).text("LLY203").num(q.used_pages);
        l.text("LLY204").num(free_pages).text("LLY205").num(hwm).text("LLY206").num(q.extent_size);
        l.text("LLY207").num(q.prefetch_size).text("LLY208").num(q.containers);
    }
    emit(p, l.end());
}

bool report_mode(const stordb_mode& m) { return !m.enterprise && !m.mv_enterprise; }

}  // namespace

void stordb_print_storage(stordb_printer& p, const stordb_record& rec)
{
    const when w = when_of(rec.time);
    // dfile turns the selection round: with it only data files are printed, and without it only
    // they are left out.
    const bool dfile = p.mode.mv_enterprise && p.mode.dfile;
    switch (rec.type) {
    case STORDB_ORACLE_SEGMENT:
        if (report_mode(p.mode))
            print_segment_report(p, rec, w);
        else if (!dfile)
            print_segment_feed(p, rec, w);
        break;
    case STORDB_ORACLE_DATAFILE:
        if (dfile) print_datafile_feed(p, rec, w);
        break;
    case STORDB_QSL_TABLESPACE:
        if (report_mode(p.mode))
            print_qsl_report(p, rec, w);
        else if (!dfile)
            print_qsl_feed(p, rec, w);
        break;
    // An unknown type gives this line in every mode that comes here, feeds included.
    default: emit(p, "**** INVALID DB STORAGE RECORD ****\n"); break;
    }
}

status_code stordb_load_agg(stordb_printer& p, const stordb_record& rec)
{
    switch (rec.type) {
    // Printed while reading goes on, so these lines come out ahead of the segment sums.
    case STORDB_QSL_TABLESPACE: stordb_print_storage(p, rec); break;
    case STORDB_ORACLE_DATAFILE: break;
    // Growing the list or the index can throw; the exception stops here and becomes a status, on
    // which dump_records ends the reading.
    case STORDB_ORACLE_SEGMENT: try { stordb_add(p, rec);
        } catch (const std::bad_alloc&) {
            return velor_report(VELOR_ER_MEMALLOC);
        }
        break;
    // The message does not change the status returned, so one unknown record does not end the run.
    default: velor_type_error_message(VELOR_ER_INVRECTYPE); break;
    }
    return VELOR_ER_NORMAL;
}

void stordb_add(stordb_printer& p, const stordb_record& rec)
{
    const stordb_oracle& o = rec.oracle;
    auto key = std::make_tuple(std::string(o.base), std::string(o.user), std::string(o.tablespace));
    auto found = p.index.find(key);
    // The index holds positions and not pointers, because the vector may move its entries when it
    // grows.
    if (found == p.index.end()) {
        // A new entry starts at zero, and the code below adds its first record like the later
        // ones; starting from the record's own values would count it twice.
        p.list.push_back(stordb_agg_entry{rec, 0, 0, 0});
        found = p.index.emplace(std::move(key), p.list.size() - 1).first;
    }
    stordb_agg_entry& e = p.list[found->second];
    // With blocks of 100 and then -1 under one key the sum stays 100, and the second record prints
    // its warning.
    const stordb_oracle v = feed_values(o);
    e.bytes += v.bytes;
    e.blocks += v.blocks;
    e.extents += v.extents;
    if (segment_unconverted(o)) emit(p, oracle_warning(o, true));
}

// Follows the segment feed with the segment name left out, so the counts of names are one lower:
// "03" and "04". Date and time are those of the first record of the key. Warnings are not
// repeated, as stordb_add has printed them.
void stordb_print_agg(const stordb_printer& p)
{
    for (const auto& e : p.list) {
        const stordb_oracle& o = e.first.oracle;
        const when w = when_of(e.first.time);
        feed_line l;
        if (p.mode.enterprise) {
            l.head("PTLLY1", w).text("p").text("03").q(o.base).q(o.user).q(o.tablespace).text("03");
            l.num("%.0f", e.blocks).num("%.3f", megabytes(e.bytes)).num(e.extents);
        } else {
            l.head("ORCLUNST", w).text("").text("04").text("SYSTEM_ID").q(p.node).text("OR_BASE").q(o.base);
            l.text("OR_USER").q(o.user).text("OR_TSPACE").q(o.tablespace).text("03");
            l.text("LLY101").num("%.0f", e.blocks).text("LLY102").num("%.3f", megabytes(e.bytes));
            l.text("LLY103").num(e.extents);
        }
        emit(p, l.end());
    }
}

std::string stordb_node_name()
{
    struct utsname u {};
    if (::uname(&u) != 0) return "";
    // The length is bounded by the array, so the read stays inside it even without a closing NUL.
    std::string n(u.nodename, strnlen(u.nodename, sizeof u.nodename));
    // alpha.site gives alpha; without a dot find returns npos and substr keeps the whole name.
    return n.substr(0, n.find('.'));
}
