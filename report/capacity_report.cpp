// The capacity report: the intervals of the selected nodes summed into
// time categories over the report's window. Days, weeks and years step
// through the calendar (local midnight, daylight saving left to mktime), so
// labels and keys stay right across a daylight-saving change.
#include <cstring>
#include <map>
#include <unistd.h>
#include "report_fields.h"
#include "report_files.h"
#include "report_messages.h"
#include "report_process.h"
#include "usage_report.h"
#include "velor/capacity.h"
#include "velor/command.h"
#include "velor/job_types.h"
#include "velor/timestamp.h"

namespace {

// A window that would need more categories than this is refused: each
// category holds four counter blocks.
constexpr std::size_t max_categories = 100000;

// Numbering starts at 1, and window() copies desc.capacity_category_type into kind_ to be compared
// with these. Hours, weekdays and months are fixed cycles whose category is found by index; the
// other kinds step through the window and are found by label.
enum category_kind { k_interval = 1, k_hours, k_days, k_weekdays, k_weeks, k_months, k_years };

// One output line of the report. The braces zero the four sums, so a category that no interval
// falls into still prints with zero sums.
struct category_node {
    std::string label;
    std::time_t start = 0;
    counter_sum process{};
    counter_sum print{};
    counter_sum qsl{};
    counter_sum oracle{};
};

// The sum of a category that each counter block goes to (the capacity file
// has no plot or storage records).
constexpr counter_sum category_node::*block_sums[] = {
    &category_node::process,  // shift
    &category_node::oracle,   // odb
    &category_node::qsl,      // qsl
    nullptr,                  // plot
    &category_node::print,    // print
    nullptr,                  // storage
};
// The array is indexed by the numeric value of velor_counter_block, so it needs one row for each
// block up to storage. Only the length is checked here; the order of the rows has to be kept in
// step with the enumeration by hand.
static_assert(std::size(block_sums) == static_cast<std::size_t>(velor_counter_block::storage) + 1);

// Sunday comes first because key_of() uses tm_wday, where Sunday is 0, directly as the category
// index.
const char* const weekday_names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// In the order of tm_mon, January being 0, for the same reason.
const char* const month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// A failure is reported here and leaves out as it was, so callers only pass the status on.
status_code format_time(std::time_t t, date_format_code format, std::string* out)
{
    char buf[VELOR_DATE_BUFSIZE] = {};
    const status_code st = velor_time_t_to_ascii(t, buf, sizeof buf, format);
    if (st != VELOR_ER_NORMAL) {
        return velor_report(st);
    }
    *out = buf;
    return RPT_ER_NORMAL;
}

// Local midnight of t's day, moved by days calendar days.
bool midnight(std::time_t t, int days, std::time_t* out)
{
    std::tm tm{};
    if (velor_time_t_to_tm(t, &tm) != VELOR_ER_NORMAL) return false;
    // The day may leave its month: 31 January plus 1 gives day 32, which mktime normalises to 1
    // February. Adding 86400 seconds instead would miss midnight on days of 23 or 25 hours.
    tm.tm_mday += days;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // A negative value has mktime work out whether daylight saving holds on the new day, rather
    // than carrying over the flag of the old one.
    tm.tm_isdst = -1;
    return velor_tm_to_time_t(&tm, out) == VELOR_ER_NORMAL;
}

// One run of the report, to be called in the order window(), build(), add_intervals(), print(),
// since each step uses what the one before left in the members. It borrows the description and the
// file descriptor: the description must outlive it, and the descriptor is not closed here.
class capacity_run {
public:
    capacity_run(const report_description& d, int fd, std::int64_t interval) : desc_(d), fd_(fd), interval_(interval) {}

    status_code window(const char* since, const char* before);
    status_code build();
    status_code add_intervals(const coll_node& node_level);
    status_code print(const char* since, const char* before, std::FILE* out);

private:
    status_code key_of(std::time_t t, std::size_t* index);
    status_code update(std::size_t index, const cap_offset_entry& entry);
    bool push(std::string label, std::time_t start);

    const report_description& desc_;
    int fd_;
    // In seconds: it is added to time_t values and compared with 3600.
    std::int64_t interval_;
    // The window is half open: an interval belongs to it when start_ <= t < end_.
    std::time_t start_ = 0;
    std::time_t end_ = 0;
    int kind_ = k_hours;
    // In print order; by_label_ and key_of() refer to categories by their index here, so entries
    // must not be reordered or removed.
    std::vector<category_node> cats_;
    std::map<std::string, std::size_t> by_label_;  // first category of each label
};

// Sets kind_, start_ and end_. A bound that was given is converted as it stands; a missing one is
// derived from the loaded intervals and widened to whole days.
status_code capacity_run::window(const char* since, const char* before)
{
    kind_ = desc_.capacity_category_type;
    // All zeros and all nines are the marks for a bound that was not given.
    const bool since_given = std::strcmp(since, "00000000000000") != 0;
    const bool before_given = std::strcmp(before, "99999999999999") != 0;
    if ((!since_given || !before_given) && cap_offset_array.empty()) {
        // The window's defaults come from the intervals: there are none.
        return RPT_ER_INTCATLIST;
    }
    if (since_given) {
        if (const status_code st = velor_ascii_to_tt(since, VELOR_DATE_STAMP, &start_); st != VELOR_ER_NORMAL) {
            velor_type_error_message(st);
            return RPT_ER_INTCATLIST;
        }
    } else {
        bool first = true;
        // Only the first entry of each node is looked at, which relies on a node's entries being
        // in time order. The earliest of them is then moved back to its midnight.
        for (const cap_offset_head& h : cap_offset_array) {
            if (h.entries.empty()) continue;
            const std::time_t t = static_cast<std::time_t>(h.entries.front().interval);
            if (first || t < start_) start_ = t;
            first = false;
        }
        if (!midnight(start_, 0, &start_)) return RPT_ER_INTCATLIST;
    }
    if (before_given) {
        if (velor_ascii_to_tt(before, VELOR_DATE_STAMP, &end_) != VELOR_ER_NORMAL) return RPT_ER_INTCATLIST;
    } else {
        bool first = true;
        for (const cap_offset_head& h : cap_offset_array)
            for (const cap_offset_entry& e : h.entries) {
                // This is the latest interval start, not its end. Moving it to the following
                // midnight keeps that interval inside the half-open window: a last start of 22:00
                // on 12 May gives 00:00 on 13 May.
                const std::time_t t = static_cast<std::time_t>(e.interval);
                if (first || t > end_) end_ = t;
                first = false;
            }
        if (!midnight(end_, 1, &end_)) return RPT_ER_INTCATLIST;
    }
    return RPT_ER_NORMAL;
}

// Returns false once the limit is reached. The index is entered before the node is appended, so
// size() is the position it will get; emplace leaves an existing label alone, so a repeated label
// keeps pointing to its first category.
bool capacity_run::push(std::string label, std::time_t start)
{
    if (cats_.size() >= max_categories) return false;
    by_label_.emplace(label, cats_.size());
    category_node c;
    c.label = std::move(label);
    c.start = start;
    cats_.push_back(std::move(c));
    return true;
}

// Creates the categories, all sums zero, before any interval is read. The three cyclic kinds get
// their full set whatever the window is; the others get one category per step from start_ until
// end_ is reached.
status_code capacity_run::build()
{
    std::string label;
    const auto too_many = [] {
        std::fprintf(stderr, "A_digest: the report window needs more than %zu categories\n", max_categories);
        return RPT_ER_INTCATLIST;
    };
    if (kind_ == k_hours) {
        // Category h is hour h, 00:00 to 23:00, which lets key_of() use tm_hour as the index. The
        // result of push() can be ignored because 24 is far below the limit.
        for (int h = 0; h < 24; ++h) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02d:00", h);
            push(buf, 0);
        }
        return RPT_ER_NORMAL;
    }
    if (kind_ == k_weekdays || kind_ == k_months) {
        for (const char* name : kind_ == k_weekdays ? std::vector<const char*>(weekday_names, weekday_names + 7)
                                                    : std::vector<const char*>(month_names, month_names + 12))
            push(name, 0);
        return RPT_ER_NORMAL;
    }
    // No t can satisfy start_ <= t < end_ here, so add_intervals() adds nothing and the single
    // line prints with zero sums.
    if (start_ >= end_) {  // an empty window: one category without a label
        push("", start_);
        return RPT_ER_NORMAL;
    }
    std::time_t t = start_;
    // Weeks begin on Sunday: a window starting on a Wednesday, tm_wday 3, steps back three days.
    // The first category may thus begin before start_, but add_intervals() still drops intervals
    // earlier than start_.
    if (kind_ == k_weeks) {
        std::tm tm{};
        if (velor_time_t_to_tm(start_, &tm) != VELOR_ER_NORMAL || !midnight(start_, -tm.tm_wday, &t))
            return RPT_ER_INTCATLIST;
    } else if (kind_ == k_years) {
        std::tm tm{};
        if (velor_time_t_to_tm(start_, &tm) != VELOR_ER_NORMAL) return RPT_ER_INTCATLIST;
        tm.tm_mon = 0;
        tm.tm_mday = 1;
        tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
        tm.tm_isdst = -1;
        if (velor_tm_to_time_t(&tm, &t) != VELOR_ER_NORMAL) return RPT_ER_INTCATLIST;
    }
    while (t < end_) {
        status_code st = RPT_ER_NORMAL;
        std::time_t next = t;
        switch (kind_) {
        case k_interval:
            st = format_time(t, VELOR_DATE_ASCTIME, &label);
            // key_of() must cut its text to the same length, here and for years, or its look-up by
            // label fails.
            label = label.substr(0, 16);
            next = t + interval_;
            break;
        case k_days:
        case k_weeks:
            st = format_time(t, VELOR_DATE_WEEKDAY, &label);
            // A first day that starts at 15:00 is a short one: the next category begins at the
            // following midnight, and from then on the steps are whole days.
            if (!midnight(t, kind_ == k_days ? 1 : 7, &next)) st = RPT_ER_INTCATLIST;
            break;
        case k_years: {
            st = format_time(t, VELOR_DATE_YMD, &label);
            label = label.substr(0, 4);
            std::tm tm{};
            velor_time_t_to_tm(t, &tm);
            tm.tm_year += 1;
            tm.tm_isdst = -1;
            if (velor_tm_to_time_t(&tm, &next) != VELOR_ER_NORMAL) st = RPT_ER_INTCATLIST;
            break;
        }
        default: return RPT_ER_INTCATLIST;
        }
        if (st != RPT_ER_NORMAL) return RPT_ER_INTCATLIST;
        if (!push(label, t)) return too_many();
        // A step that does not move forward would keep the loop running until the category limit,
        // so it ends the build.
        if (next <= t) return RPT_ER_INTCATLIST;
        t = next;
    }
    return RPT_ER_NORMAL;
}

// The category of an interval that starts at t.
status_code capacity_run::key_of(std::time_t t, std::size_t* index)
{
    // The cyclic kinds return the index straight from the broken-down time. The others rebuild the
    // label that build() would have given the category and look it up, so any change to a label
    // there must be repeated here.
    std::tm tm{};
    if (velor_time_t_to_tm(t, &tm) != VELOR_ER_NORMAL) return VELOR_ER_INVTIME;
    std::string key;
    status_code st = RPT_ER_NORMAL;
    switch (kind_) {
    case k_hours: *index = static_cast<std::size_t>(tm.tm_hour); return RPT_ER_NORMAL;
    case k_weekdays: *index = static_cast<std::size_t>(tm.tm_wday); return RPT_ER_NORMAL;
    case k_months: *index = static_cast<std::size_t>(tm.tm_mon); return RPT_ER_NORMAL;
    case k_interval:
        st = format_time(t, VELOR_DATE_ASCTIME, &key);
        key = key.substr(0, 16);
        break;
    case k_days: st = format_time(t, VELOR_DATE_WEEKDAY, &key); break;
    case k_weeks: {
        std::time_t sunday = 0;
        // Goes back to the Sunday of t's week, as build() does for its first week, so all seven
        // days give the same label.
        if (!midnight(t, -tm.tm_wday, &sunday)) return VELOR_ER_INVTIME;
        st = format_time(sunday, VELOR_DATE_WEEKDAY, &key);
        break;
    }
    case k_years:
        st = format_time(t, VELOR_DATE_YMD, &key);
        key = key.substr(0, 4);
        break;
    default: return RPT_ER_INTNOTFND;
    }
    if (st != RPT_ER_NORMAL) return st;
    const auto it = by_label_.find(key);
    // Reached when an interval's text equals no label, for example when its start is off the grid
    // of start_ plus multiples of interval_.
    if (it == by_label_.end()) return RPT_ER_INTNOTFND;
    *index = it->second;
    return RPT_ER_NORMAL;
}

// Adds the capacity records of one interval to category index. The six records are read one after
// another from the entry's offset, and a read that fails ends the report.
status_code capacity_run::update(std::size_t index, const cap_offset_entry& entry)
{
    if (::lseek(fd_, static_cast<off_t>(entry.offset), SEEK_SET) < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, "A_cap.sys");
    }
    category_node& c = cats_[index];
    for (int i = 0; i < 6; ++i) {
        capacity_record rec{};
        const status_code st = velor_read_capacity(fd_, &rec);
        if (st != VELOR_ER_NORMAL) {
            return velor_report_syserr(st, "A_cap.sys");
        }
        // The filter comes after the read because the next record is reached only by reading past
        // this one.
        if (!rpt_jt_match(rec.type, desc_.jobtype_list)) continue;
        const velor_job_type* jt = velor_job_type_of(rec.type);
        // A pointer to member picks the sum of the record's block. It is null for an unknown type
        // and for blocks without a sum, and the test below must stay ahead of the loop, which
        // dereferences jt.
        counter_sum category_node::*const sum = jt ? block_sums[static_cast<std::size_t>(jt->block)] : nullptr;
        if (sum == nullptr) continue;
        for (int s = 0; s < jt->slots; ++s) (c.*sum)[s] += rec.counters[s];
    }
    return RPT_ER_NORMAL;
}

// Walks the intervals of the nodes that match the selection and adds each one inside the window to
// its category. An interval counts whole in the category where it starts; it is never split.
status_code capacity_run::add_intervals(const coll_node& node_level)
{
    for (const cap_offset_head& head : cap_offset_array) {
        if (rpt_match_value(head.node, node_level.members) != RPT_ER_MATCH) continue;
        for (const cap_offset_entry& e : head.entries) {
            if (velor_interrupted()) return RPT_STATUS_INTERRUPTED;
            const std::time_t t = static_cast<std::time_t>(e.interval);
            if (t < start_ || t >= end_) continue;
            // With intervals of 7200 seconds, one starting at 08:00 would put two hours of use
            // under 08:00 and leave 09:00 empty, so such a file is refused for the hours report.
            if (kind_ == k_hours && interval_ > 3600) {
                return velor_report(RPT_ER_INVCATINT);
            }
            std::size_t index = 0;
            status_code st = key_of(t, &index);
            if (st == RPT_ER_INTNOTFND) velor_type_error_message(RPT_ER_INTNOTFND);
            if (st != RPT_ER_NORMAL) return st;
            if ((st = update(index, e)) != RPT_ER_NORMAL) return st;
        }
    }
    return RPT_ER_NORMAL;
}

// Gives the text of one body part for category c. Start and end show the bounds as the caller
// passed them, not the window that window() may have derived.
status_code cap_part(const category_node& c, const out_node& part, const char* since, const char* before,
                     std::string* value)
{
    value->clear();
    const rpt_field_row* f = rpt_field_of(part.code);
    switch (f != nullptr ? f->body : rpt_body::none) {
    case rpt_body::none: break;
    case rpt_body::literal: *value = part.text; return RPT_ER_NORMAL;
    case rpt_body::start: *value = since; return RPT_ER_NORMAL;
    case rpt_body::end: *value = before; return RPT_ER_NORMAL;
    case rpt_body::interval: *value = c.label; return RPT_ER_NORMAL;
    case rpt_body::job_type: return RPT_ER_NORMAL;  // a category has no job type
    }
    // Only statistics have a value; names and charges list empty.
    if (f == nullptr || f->value != rpt_value::statistic) return RPT_ER_NORMAL;
    counter_sum category_node::*const sum = block_sums[static_cast<std::size_t>(f->block)];
    if (sum != nullptr) *value = rpt_fixed3(rpt_field_sum(*f, c.*sum));
    return RPT_ER_NORMAL;
}

// A line that cannot be built is skipped and its status kept until all categories are done, while
// a failed write stops at once. A kept failure takes precedence over the overflow status.
status_code capacity_run::print(const char* since, const char* before, std::FILE* out)
{
    status_code first_failure = RPT_ER_NORMAL;
    bool overflow = false;
    const listing_style style{false, false};
    for (const category_node& c : cats_) {
        std::string line;
        const status_code st = rpt_build_line(
            desc_, report_state.setup_record, style,
            [&](const out_node& part, std::string* value) { return cap_part(c, part, since, before, value); }, &line,
            &overflow);
        if (st != RPT_ER_NORMAL) {  // reported; the next category still prints
            if (first_failure == RPT_ER_NORMAL) first_failure = st;
            continue;
        }
        if (const status_code w = rpt_write_line(out, line); w != RPT_ER_NORMAL) return w;
    }
    if (first_failure != RPT_ER_NORMAL) return first_failure;
    return overflow ? RPT_ER_BODPARTERR : RPT_ER_NORMAL;
}

}  // namespace

// Checks the description and the interval length first, then loads the interval list and takes one
// capacity_run through its steps.
status_code report_capacity_run(const report_description& desc, int cap_fd, std::int64_t interval, const char* since,
                                const char* before, std::FILE* out)
{
    const coll_node* node_level = nullptr;
    for (const coll_node& n : desc.select_list)
        if (n.code == rpt_field::node) node_level = &n;
    if (!node_level) {
        return velor_report(RPT_ER_NONODE);
    }
    status_code st = rpt_check_body(desc);
    if (st != RPT_ER_NORMAL) return st;
    if (interval <= 0) {  // no interval to step by or to compare with an hour
        velor_type_error_message(RPT_ER_INVCATINT);
        return RPT_ER_INVCATINT;
    }
    // Has to come before the run, since window() and add_intervals() both walk cap_offset_array.
    if ((st = velor_load_caplist(cap_fd)) != VELOR_ER_NORMAL) return st;
    capacity_run run(desc, cap_fd, interval);
    // build() depends on the bounds and kind set by window(), so it is skipped when window()
    // fails. Either failure is reported as RPT_ER_INTCATLIST.
    if (run.window(since, before) != RPT_ER_NORMAL || run.build() != RPT_ER_NORMAL) {
        return velor_report(RPT_ER_INTCATLIST);
    }
    if ((st = run.add_intervals(*node_level)) != RPT_ER_NORMAL) return st;
    return run.print(since, before, out);
}
