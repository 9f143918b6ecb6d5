// Shifts: ADD, REMOVE and REPORT /SHIFT.
//
// Statistics and audit records name a shift by its row in the shift file,
// so rows never move: ADD appends new rows (or revives a retired row of the
// same name and start), and a row that REMOVE drops, or that ADD replaces at
// the same day and start, is retired in place: its day becomes the
// placeholder's, its name and description stay, so stored usage keeps its
// name and no reader uses the row for new usage. Each change rewrites the
// file whole through a new file renamed into place, the old one staying
// behind as "A_shift.tmp". The listing sorts each day by start in memory.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "setup_files.h"
#include "setup_handlers.h"
#include "setup_layers.h"
#include "setup_listing.h"
#include "setup_messages.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/names.h"
#include "velor/vocabulary.h"

namespace {

constexpr int DAYS = 8;

// Day keywords in the order the rows of a command are made, with their days.
struct day_keyword {
    const char* keyword;
    int day;
};
constexpr day_keyword day_keywords[] = {{"sunday", 0},   {"monday", 1}, {"tuesday", 2},  {"wednesday", 3},
                                        {"thursday", 4}, {"friday", 5}, {"saturday", 6}, {"holiday", 7}};

constexpr const char* day_titles[DAYS] = {"Sunday\n\n",   "Monday\n\n", "Tuesday\n\n",  "Wednesday\n\n",
                                          "Thursday\n\n", "Friday\n\n", "Saturday\n\n", "Holidays\n\n"};
constexpr const char* day_labels[DAYS] = {"Sunday    ", "Monday    ", "Tuesday   ", "Wednesday ",
                                          "Thursday  ", "Friday    ", "Saturday  ", "Holidays  "};

bool live(const shift_record& r) { return r.day >= 0 && r.day < DAYS; }

// Every row of the file, in file order.
status_code read_rows(std::vector<shift_record>* rows)
{
    status_code st = velor_lseek(sh_fildes, 0, SEEK_SET, nullptr, VELOR_FID_SHIFT);
    if (st != VELOR_ER_NORMAL) return st;
    shift_record r{};
    while ((st = velor_read_shift(sh_fildes, &r)) == VELOR_ER_NORMAL) {
        if (r.day < SHIFT_PLACEHOLDER_DAY || r.day >= DAYS) {
            return velor_report(SETUP_ER_INVSHDAYDET);
        }
        rows->push_back(r);
    }
    if (st != VELOR_ER_EOF) {
        return velor_report(st, "A_shift.sys");
    }
    return VELOR_ER_NORMAL;
}

status_code write_rows(const std::vector<shift_record>& rows)
{
    std::string content;
    content.reserve(rows.size() * SHIFT_RECORD_LENGTH);
    for (const shift_record& r : rows) velor_columns::append_line(content, &r, shift_layout);
    return setup_replace_file("A_shift.sys", content, true, &sh_fildes);
}

// A shift name is one word: readers take it up to its first blank.
status_code check_name(const std::string& name)
{
    if (name.size() > VELOR_SHIFT_NAME_LEN) return velor_report(SETUP_ER_TOOLONG, "shift name", VELOR_SHIFT_NAME_LEN);
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
        return velor_report(SETUP_ER_INVVALUE, name);
    }
    return VELOR_ER_NORMAL;
}

// Puts the new row of one day into rows: a live row of that day and start
// gives way to it (or, of the same name, takes its description), a retired
// row of the name and start comes back, or it is appended.
void place(std::vector<shift_record>* rows, const shift_record& row)
{
    for (std::size_t i = 1; i < rows->size(); ++i) {
        shift_record& r = (*rows)[i];
        if (r.day != row.day || r.start != row.start) continue;
        if (std::strcmp(r.shift_name, row.shift_name) == 0) {
            velor_copy_text(r.description, row.description);
            return;
        }
        r.day = SHIFT_PLACEHOLDER_DAY;
        break;
    }
    for (std::size_t i = 1; i < rows->size(); ++i) {
        shift_record& r = (*rows)[i];
        if (r.day == SHIFT_PLACEHOLDER_DAY && r.start == row.start && std::strcmp(r.shift_name, row.shift_name) == 0) {
            r = row;
            return;
        }
    }
    rows->push_back(row);
}

bool day_given(const char* keyword) { return setup_present((std::string("days.") + keyword).c_str()); }

}  // namespace

status_code setup_add_shift()
{
    const std::string name = setup_value("shift_name");
    status_code st = check_name(name);
    if (st != VELOR_ER_NORMAL) return st;

    bool given = false;
    const std::string start_text = setup_value("start_time", &given);
    if (!given) {
        return velor_report(VELOR_ER_ABSENT);
    }
    if (!velor_valid_shift_time(start_text.c_str())) {
        return velor_report(SETUP_ER_INVVALUE, start_text);
    }
    // Counted on the clock face, not from today's midnight: on a day that
    // changes to or from daylight saving time the two differ by an hour.
    const std::size_t colon = start_text.find(':');
    const int start = std::stoi(start_text.substr(0, colon)) * 3600 + std::stoi(start_text.substr(colon + 1)) * 60;

    const std::string description = setup_value("description");
    if (description.size() > VELOR_DESCRIPTION_LEN)
        return velor_report(SETUP_ER_TOOLONG, "description", VELOR_DESCRIPTION_LEN);

    shift_record row{};
    row.version = SHIFT_VERSION;
    velor_copy_text(row.shift_name, name.c_str());
    velor_copy_text(row.description, description.c_str());
    velor_copy_text(row.node, "DEFAULT");
    row.start = static_cast<std::int32_t>(start);

    // A shift keeps the description it was first given.
    shift_record existing{};
    velor_copy_text(existing.shift_name, name.c_str());
    st = velor_read_eq_shift(sh_fildes, &existing, 1, 0);
    if (st == VELOR_ER_NORMAL) {
        velor_copy_text(row.description, existing.description);
    } else if (st != VELOR_ER_RNF) {
        if (st != VELOR_ER_POSERR) velor_type_error_message(st, "A_shift.sys");
        return st;
    }

    std::vector<shift_record> rows;
    if ((st = read_rows(&rows)) != VELOR_ER_NORMAL) return st;
    if (rows.empty()) {
        // A file without its placeholder would lose the version its first
        // row carries.
        return velor_report(VELOR_ER_READERR, "A_shift.sys");
    }
    if (!setup_present("add.days")) {
        return velor_report(SETUP_ER_CONFLICT);
    }

    int count = 0;
    for (const day_keyword& d : day_keywords) {
        if (!day_given(d.keyword)) continue;
        shift_record r = row;
        r.day = d.day;
        if (d.day == SHIFT_HOLIDAY_DAY) {
            if (std::any_of(rows.begin(), rows.end(),
                            [](const shift_record& x) { return x.day == SHIFT_HOLIDAY_DAY; })) {
                return velor_report(SETUP_ER_EXISTS, "holiday");
            }
            r.start = 0;
        }
        place(&rows, r);
        ++count;
    }
    if ((st = write_rows(rows)) != VELOR_ER_NORMAL) return st;
    velor_type_error_message(SETUP_ER_SHADDED, count);
    return SETUP_ER_NORMAL;
}

status_code setup_remove_shift()
{
    const std::string name = setup_value("shift_name");
    if (name.size() > VELOR_SHIFT_NAME_LEN) return velor_report(SETUP_ER_TOOLONG, "shift name", VELOR_SHIFT_NAME_LEN);

    std::vector<shift_record> rows;
    status_code st = read_rows(&rows);
    if (st != VELOR_ER_NORMAL) return st;
    int count = 0;
    for (shift_record& r : rows) {
        if (live(r) && name == r.shift_name) {
            r.day = SHIFT_PLACEHOLDER_DAY;
            ++count;
        }
    }
    if (count == 0) {
        return velor_report(SETUP_ER_RECNOTFND, "shift");
    }
    if ((st = write_rows(rows)) != VELOR_ER_NORMAL) return st;
    velor_type_error_message(SETUP_ER_REMOVED, count, count == 1 ? "shift record" : "shift records");
    return SETUP_ER_NORMAL;
}

namespace {

// Page counting of the shift listing.
struct shift_pages {
    velor_listing& listing;
    const setup_node_record& node;
    int page = 1;
    int line = 1;

    void header()
    {
        velor_print_report_header(listing.out(), &node, page, &line);
        std::fputs("\n", listing.out());
        ++line;
        ++page;
    }
    void check()
    {
        if (!listing.to_file() || line <= listing.page_length()) return;
        if (page != 1) std::fputs("\f", listing.out());
        line = 1;
        if (listing.headings()) header();
    }
};

}  // namespace

status_code setup_report_shift()
{
    bool named = false;
    const std::string pattern = setup_value("shift_name", &named);
    if (pattern.size() > VELOR_SHIFT_NAME_LEN)
        return velor_report(SETUP_ER_TOOLONG, "shift name", VELOR_SHIFT_NAME_LEN);
    const bool some_days = setup_present("report.days");
    bool selected[DAYS];
    for (const day_keyword& d : day_keywords) selected[d.day] = !some_days || day_given(d.keyword);

    std::vector<shift_record> rows;
    status_code st = read_rows(&rows);
    if (st != VELOR_ER_NORMAL) return st;
    std::array<std::vector<shift_record>, DAYS> days;
    for (const shift_record& r : rows)
        if (live(r)) days[static_cast<std::size_t>(r.day)].push_back(r);
    for (auto& d : days)
        std::stable_sort(d.begin(), d.end(),
                         [](const shift_record& a, const shift_record& b) { return a.start < b.start; });

    setup_node_record node{};
    if ((st = setup_read_default_node(&node)) != VELOR_ER_NORMAL) return st;
    velor_listing listing;
    if ((st = listing.start(setup_listing_plan("A_shift.lis"))) != VELOR_ER_NORMAL) return st;
    FILE* out = listing.out();
    const bool titles = listing.titles();
    shift_pages pages{listing, node};
    if (listing.to_file() && listing.headings()) pages.header();

    bool first = true;
    for (int d = 0; d < DAYS; ++d) {
        if (!selected[d]) continue;
        pages.check();
        const std::vector<shift_record>& list = days[static_cast<std::size_t>(d)];
        if (titles) {
            // A day's title block starts on a new page.
            if (pages.line + 8 > listing.page_length()) {
                pages.line += 8;
                pages.check();
            }
            if (first) {
                std::fputs("\n", out);
            } else {
                std::fprintf(out, "%s\n", std::string(80, '-').c_str());
                pages.line += 2;
            }
            first = false;
            std::fputs("\nShift Day: ", out);
            std::fputs(day_titles[d], out);
            pages.line += 3;
            if (list.empty()) {
                std::fputs("        No Shifts Start on this day\n\n", out);
                pages.line += 2;
                continue;
            }
            std::fputs("Shift Name                       Shift Start    Shift Description\n", out);
            std::fputs("----------                       -----------    -----------------\n", out);
            pages.line += 2;
        }
        for (const shift_record& r : list) {
            if (named && !velor_match_pattern(pattern.c_str(), r.shift_name)) continue;
            pages.check();
            if (!titles) std::fputs(day_labels[d], out);
            std::fprintf(out, "%-32s    %-5s       %-32s\n", r.shift_name, velor_display_shift_time(r.start),
                         r.description);
            ++pages.line;
        }
        if (titles) {
            std::fputs("\n", out);
            ++pages.line;
        }
    }
    if ((st = velor_finish_unlocked(&listing)) != VELOR_ER_NORMAL) return st;
    return SETUP_ER_NORMAL;
}
