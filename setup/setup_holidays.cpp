// Holidays: ADD, MODIFY, REMOVE and REPORT /HOLIDAY, and COMPRESS, which
// rebuilds the holiday file without its deleted rows.
//
// Dates are typed as dd-Mmm-yyyy and kept as yyyymmdd. The first row is the
// placeholder (date "00000000"): it is never listed, changed or removed.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "setup_files.h"
#include "setup_handlers.h"
#include "setup_layers.h"
#include "setup_listing.h"
#include "setup_messages.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

namespace {

// Keeps the holiday rows through the shared descriptor hol_fildes. A typed date first becomes the
// stored form in command_date; MODIFY and REMOVE then let find_live place the file on the matching
// row and rewrite it, while ADD probes for the date and appends. REMOVE only marks a row as
// deleted, so the readers here skip marked rows until COMPRESS builds the file anew from the live
// ones. The listing and COMPRESS pass over the placeholder as find_live does.
constexpr std::size_t DATE_MAX_LEN = 11;
constexpr const char* PLACEHOLDER_DATE = "00000000";

bool placeholder(const holiday_record& r) { return std::strncmp(r.date, PLACEHOLDER_DATE, VELOR_DATE_LEN) == 0; }

// The typed date of the command as yyyymmdd.
status_code command_date(velor_field<VELOR_DATE_LEN>& stored)
{
    const std::string typed = setup_value("date");
    // The longest typed form, such as 25-Dec-2024, has 11 characters. A longer text gets the
    // length message instead of the one for an invalid value.
    if (typed.size() > DATE_MAX_LEN) return velor_report(SETUP_ER_TOOLONG, "holiday date", DATE_MAX_LEN);
    char out[VELOR_DATE_BUFSIZE] = {};
    // 25-Dec-2024 comes out as 20241225. An empty value is refused before the conversion, and a
    // result of any other length than VELOR_DATE_LEN is refused too, because rows are compared
    // over exactly that many characters.
    if (typed.empty() ||
        velor_ascii_to_ascii(typed.c_str(), VELOR_DATE_DMY, out, sizeof out, VELOR_DATE_YMD) != VELOR_ER_NORMAL ||
        std::strlen(out) != VELOR_DATE_LEN) {
        return velor_report(SETUP_ER_INVVALUE, typed);
    }
    velor_copy_text(stored, out);
    return VELOR_ER_NORMAL;
}

// Reads on to the first live row of the date, other than the placeholder;
// the file is left just behind it.
status_code find_live(const char* date, holiday_record* found)
{
    // The descriptor is shared, so the search has to start from the top wherever the last reader
    // stopped.
    status_code st = velor_lseek(hol_fildes, 0, SEEK_SET, nullptr, VELOR_FID_HOLIDAY);
    if (st != VELOR_ER_NORMAL) return st;
    holiday_record r{};
    while ((st = velor_read_holiday(hol_fildes, &r)) == VELOR_ER_NORMAL) {
        if (r.deleted == 0 && !placeholder(r) && std::strncmp(r.date, date, VELOR_DATE_LEN) == 0) {
            *found = r;
            return VELOR_ER_NORMAL;
        }
    }
    // Reaching the end means that no live row has the date; another status is a read error and is
    // reported under the file name instead.
    if (st == VELOR_ER_EOF) {
        return velor_report(SETUP_ER_RECNOTFND, "holiday");
    }
    return velor_report(st, "A_holiday.sys");
}

}  // namespace

status_code setup_add_holiday()
{
    holiday_record row{};
    status_code st = command_date(row.date);
    if (st != VELOR_ER_NORMAL) return st;
    // The probe is a copy, so whatever the read puts into it cannot reach the row that is about to
    // be written.
    holiday_record probe = row;
    st = velor_read_eq_holiday(hol_fildes, &probe, 0);
    if (st == VELOR_ER_NORMAL) {
        return velor_report(SETUP_ER_EXISTS, "holiday");
    }
    // RNF is the wanted answer here: the date is free. Any other status ends the command before
    // something is appended.
    if (st != VELOR_ER_RNF) {
        if (st != VELOR_ER_POSERR) velor_type_error_message(st, "A_holiday.sys");
        return st;
    }
    const std::string description = setup_value("description");
    if (description.size() > VELOR_DESCRIPTION_LEN)
        return velor_report(SETUP_ER_TOOLONG, "description", VELOR_DESCRIPTION_LEN);
    velor_copy_text(row.description, description);
    row.deleted = 0;
    row.version = 0;
    if ((st = velor_write_holiday(hol_fildes, &row, VELOR_MODE_APPEND)) != VELOR_ER_NORMAL) return st;
    return velor_report(SETUP_ER_ADDED, "holiday");
}

status_code setup_modify_holiday()
{
    velor_field<VELOR_DATE_LEN> date = {};
    status_code st = command_date(date);
    if (st != VELOR_ER_NORMAL) return st;
    holiday_record row{};
    if ((st = find_live(date, &row)) != VELOR_ER_NORMAL) return st;
    bool given = false;
    const std::string description = setup_value("description", &given);
    // Without a description there is nothing to change and the row is not rewritten. The flag is
    // needed because a description given as empty also arrives as "", and that one does replace
    // the old text.
    if (!given) return SETUP_ER_NORMAL;
    if (description.size() > VELOR_DESCRIPTION_LEN)
        return velor_report(SETUP_ER_TOOLONG, "description", VELOR_DESCRIPTION_LEN);
    velor_copy_text(row.description, description);
    if ((st = velor_rewrite_holiday(hol_fildes, &row)) != VELOR_ER_NORMAL) return st;
    velor_type_error_message(SETUP_ER_MODIFIED, 1, "holiday record");
    return SETUP_ER_NORMAL;
}

status_code setup_remove_holiday()
{
    velor_field<VELOR_DATE_LEN> date = {};
    status_code st = command_date(date);
    if (st != VELOR_ER_NORMAL) return st;
    holiday_record row{};
    if ((st = find_live(date, &row)) != VELOR_ER_NORMAL) return st;
    // The row stays in the file with its date and description; setup_compress is what drops it.
    // Keep the rewrite right behind find_live, which has left the file at this row.
    row.deleted = 1;
    if ((st = velor_rewrite_holiday(hol_fildes, &row)) != VELOR_ER_NORMAL) return st;
    return velor_report(SETUP_ER_REMOVED, 1, "holiday record");
}

status_code setup_report_holiday()
{
    velor_listing listing;
    status_code st = listing.start(setup_listing_plan("A_holiday.lis", setup_listing_kind::plain, true));
    if (st != VELOR_ER_NORMAL) return st;
    if ((st = velor_lseek(hol_fildes, 0, SEEK_SET, nullptr, VELOR_FID_HOLIDAY)) != VELOR_ER_NORMAL) return st;
    FILE* out = listing.out();
    bool first = true;
    holiday_record r{};
    while ((st = velor_read_holiday(hol_fildes, &r)) == VELOR_ER_NORMAL) {
        if (r.deleted != 0 || placeholder(r)) continue;
        // The heading waits for the first live row, so a report without holidays has no heading.
        if (first) {
            std::fputs("Date          Description\n", out);
            std::fputs("-----------   -----------\n", out);
            first = false;
        }
        char shown[VELOR_DATE_BUFSIZE] = {};
        // A stored date that does not convert back ends the report at that row; later holidays are
        // not listed.
        if (velor_ascii_to_ascii(r.date, VELOR_DATE_YMD, shown, sizeof shown, VELOR_DATE_DMY) != VELOR_ER_NORMAL) {
            return velor_report(SETUP_ER_INVVALUE, r.date);
        }
        std::fprintf(out, "%s   %s\n", shown, r.description);
    }
    if (st != VELOR_ER_EOF) {
        return velor_report(st, "A_holiday.sys");
    }
    if ((st = velor_finish_unlocked(&listing)) != VELOR_ER_NORMAL) return st;
    return VELOR_ER_NORMAL;
}

status_code setup_compress()
{
    status_code st = velor_lseek(hol_fildes, 0, SEEK_SET, nullptr, VELOR_FID_HOLIDAY);
    if (st != VELOR_ER_NORMAL) return st;
    velor_type_error_message(SETUP_ER_COMPSTRT, "A_holiday.sys");
    holiday_record head;
    // The new content opens with a freshly made placeholder, and old placeholder rows are skipped
    // below, so exactly one remains and it is the first row.
    setup_holiday_placeholder(&head);
    std::string content = velor_columns::format_line(&head, holiday_layout);
    int count = 0;
    holiday_record r{};
    while ((st = velor_read_holiday(hol_fildes, &r)) == VELOR_ER_NORMAL) {
        if (r.deleted != 0 || placeholder(r)) continue;
        velor_columns::append_line(content, &r, holiday_layout);
        // Counts holidays only: a placeholder, three live rows and two deleted ones give a count
        // of 3 and four lines of content.
        ++count;
    }
    if (st != VELOR_ER_EOF) {
        // A damaged file is not compressed: the rows behind the damage
        // would be lost.
        return velor_report(st, "A_holiday.sys");
    }
    // The file is replaced only after the whole content stands in memory. The descriptor goes in
    // by address, so do not rely on a copy of it taken before this call.
    if ((st = setup_replace_file("A_holiday.sys", content, false, &hol_fildes)) != VELOR_ER_NORMAL) return st;
    velor_type_error_message(SETUP_ER_COMPFNSH, "A_holiday.sys");
    return velor_report(SETUP_ER_COMPSTATS, count, "holiday");
}
