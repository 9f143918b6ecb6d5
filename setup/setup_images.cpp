// Image and package map: ADD and REMOVE /IMAGE, and the listings by image
// (REPORT /IMAGE) and by package (REPORT /PACKAGE).
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

#include "setup_files.h"
#include "setup_handlers.h"
#include "setup_layers.h"
#include "setup_listing.h"
#include "setup_messages.h"
#include "velor/datafile.h"
#include "velor/names.h"
#include "velor/vocabulary.h"

namespace {

// Paging of the image and package listings.
struct map_pages {
    // Held by reference, as is the node record, so both must outlive the paging object; in
    // run_listing they are locals declared before it.
    velor_listing& listing;
    const setup_node_record& node;
    const char* title1;
    const char* title2;
    bool package_listing;
    // The line of the page that is printed next, counted from 1. For a listing file, 1 also means
    // that a page has to be opened.
    int line = 1;
    // For a listing file this is the number the next page header gets; on standard output it
    // leaves 1 at the first wrap, which keeps the titles from being repeated.
    int page = 1;

    void titles()
    {
        std::fputs(title1, listing.out());
        std::fputs(title2, listing.out());
        // The two texts hold three line ends: a blank line, the column names and the rule below
        // them. Change this count together with the texts.
        line += 3;
    }

    // Steps 1 to 3 before a row; the package listing goes through step 1
    // again after a reset.
    void before_row()
    {
        FILE* out = listing.out();
        const int n = listing.page_length();
        const bool to_file = listing.to_file();
        // A second pass happens only for the package listing after a reset. On standard output
        // that pass prints the separator that the reset had skipped; the image listing goes
        // without it there.
        for (int pass = 0; pass < 2; ++pass) {
            bool reset = false;
            if (listing.titles() && line <= n && !(line == 1 && to_file)) {
                if (!to_file && line == n) {
                    line = 1;
                    ++page;
                    reset = true;
                } else if (line == n) {
                    // Setting the line to 1 makes the page test below open a new page, so no
                    // separator is left alone at the foot of the old one.
                    line = 1;
                    reset = true;
                } else if (!(line == 1 && page == 1)) {
                    // The separator takes a line of its own, so a titled row costs two lines,
                    // except for the first one below the titles.
                    std::fputs("-----------------------------------------------\n", out);
                    ++line;
                }
            }
            if (!(reset && package_listing)) break;
        }
        // The line can pass n without having equalled it here, because separator and row advance
        // it by two. With a length of 64, titles and no heading, the titles leave it at 4 and the
        // rows at 5, 7 and so on; row 31 leaves it at 65 and row 32 opens the next page.
        if (to_file && (line == 1 || line > n)) {
            // No form feed goes before the first page, nor into a listing with neither headings
            // nor titles, which runs on as plain rows.
            if (page != 1 && (listing.headings() || listing.titles())) std::fputs("\f", out);
            line = 1;
            if (listing.headings()) {
                // The header gets the line counter by address; the blank line printed after it is
                // counted here.
                velor_print_report_header(out, &node, page, &line);
                std::fputs("\n", out);
                ++line;
            }
            if (listing.titles()) titles();
            ++page;
        }
        // On standard output the titles come once, above the first row. They move the line to 4,
        // so the test fails from then on.
        if (!to_file && page == 1 && line == 1 && listing.titles()) titles();
    }

    void after_row()
    {
        // Wraps to 1 before the step, so the line after a full page is 2 and the counter does not
        // run past the page length on standard output.
        if (!listing.to_file() && line == listing.page_length()) line = 1;
        ++line;
    }
};

status_code run_listing(bool by_package)
{
    const char* param = by_package ? "package_name" : "image_name";
    const std::size_t limit = by_package ? VELOR_PACKAGE_NAME_LEN : VELOR_IMAGE_NAME_LEN;
    bool named = false;
    const std::string given_pattern = setup_value(param, &named);
    // The pattern falls back to * only if the parameter was not given; a value given as empty
    // stays empty.
    const std::string pattern = named ? given_pattern : std::string(1, '*');
    if (pattern.size() > limit)
        return velor_report(SETUP_ER_TOOLONG, by_package ? "package name" : "image name", limit);

    setup_node_record node{};
    status_code st = setup_read_default_node(&node);
    if (st != VELOR_ER_NORMAL) return st;
    if ((st = velor_lseek(im_fildes, 0, SEEK_SET, nullptr, VELOR_FID_IMGMAP)) != VELOR_ER_NORMAL) return st;

    // Image name to package (the image listing), or package to its images
    // (the package listing), both ascending byte-wise.
    std::map<std::string, std::string> images;
    // The set sorts the images of a package and folds repeated pairs into one. In the other map
    // emplace keeps the first live row of an image and ignores later ones.
    std::map<std::string, std::set<std::string>> packages;
    image_map_record r{};
    while ((st = velor_read_image_map(im_fildes, &r)) == VELOR_ER_NORMAL) {
        if (r.deleted != 0) continue;
        const char* key = by_package ? r.package_name : r.image_name;
        // Rows with an empty key are left out even when the pattern is *.
        if (key[0] == '\0' || !velor_match_pattern(pattern.c_str(), key)) continue;
        if (by_package)
            packages[r.package_name].insert(r.image_name);
        else
            images.emplace(r.image_name, r.package_name);
    }
    if (st != VELOR_ER_EOF) {
        return velor_report(st, "A_imgmap.sys");
    }
    // Tested before the listing is started, so a pattern without a match does not produce a
    // listing file.
    if (by_package ? packages.empty() : images.empty()) {
        return velor_report(SETUP_ER_RECNOTFND, by_package ? "package" : "image");
    }

    velor_listing listing;
    if ((st = listing.start(setup_listing_plan("A_imgmap.lis"))) != VELOR_ER_NORMAL) return st;
    FILE* out = listing.out();
    const bool titles = listing.titles();
    map_pages pages =
        by_package ? map_pages{listing, node, "\n Package Name                       Image Name\n",
                               "--------------                     ------------\n", true}
                   : map_pages{listing, node, "\n Image Name   Package Name\n", "------------ --------------\n", false};
    // Both formats put five characters between the columns, so they line up with titles on or off.
    // The widths only pad: a longer name is printed whole and pushes the rest to the right.
    auto row = [&](const std::string& left, const std::string& right, int left_width, int right_width) {
        pages.before_row();
        std::fprintf(out, titles ? "%-*s  |  %-*s\n" : "%-*s     %-*s\n", left_width, left.c_str(), right_width,
                     right.c_str());
        pages.after_row();
    };
    if (by_package) {
        for (const auto& [package, list] : packages)
            for (const std::string& image : list) row(package, image, 32, 10);
    } else {
        for (const auto& [image, package] : images) row(image, package, 10, 32);
    }
    if (!listing.to_file()) std::fputs("\n", out);
    if ((st = velor_finish_unlocked(&listing)) != VELOR_ER_NORMAL) return st;
    return VELOR_ER_NORMAL;
}

}  // namespace

status_code setup_add_image()
{
    const std::string image = setup_value("image_name");
    const std::string package = setup_value("package_name");
    if (image.size() > VELOR_IMAGE_NAME_LEN) return velor_report(SETUP_ER_TOOLONG, "image name", VELOR_IMAGE_NAME_LEN);
    if (image.empty() || !velor_test_if_valid(image.c_str(), 2)) return velor_report(SETUP_ER_INVVALUE, image);
    if (package.size() > VELOR_PACKAGE_NAME_LEN)
        return velor_report(SETUP_ER_TOOLONG, "package name", VELOR_PACKAGE_NAME_LEN);
    if (package.empty() || !velor_test_if_valid(package.c_str(), 7)) return velor_report(SETUP_ER_INVVALUE, package);

    image_map_record probe{};
    velor_copy_text(probe.image_name, image);
    status_code st = velor_read_eq_image_map(im_fildes, &probe, 1, 0);
    if (st == VELOR_ER_NORMAL) {
        return velor_report(SETUP_ER_EXISTS, "image");
    }
    // Only RNF lets the new row through; any other status ends the command with nothing appended.
    if (st != VELOR_ER_RNF) {
        if (st != VELOR_ER_POSERR) velor_type_error_message(st, "A_imgmap.sys");
        return st;
    }
    image_map_record row{};
    velor_copy_text(row.image_name, image);
    velor_copy_text(row.package_name, package);
    if ((st = velor_write_image_map(im_fildes, &row, VELOR_MODE_APPEND)) != VELOR_ER_NORMAL) return st;
    return velor_report(SETUP_ER_ADDED, "image");
}

status_code setup_remove_image()
{
    const std::string pattern = setup_value("image_name");
    if (pattern.size() > VELOR_IMAGE_NAME_LEN)
        return velor_report(SETUP_ER_TOOLONG, "image name", VELOR_IMAGE_NAME_LEN);
    bool ask = setup_confirmation_wanted("remove", pattern.c_str());
    status_code st = velor_lseek(im_fildes, 0, SEEK_SET, nullptr, VELOR_FID_IMGMAP);
    if (st != VELOR_ER_NORMAL) return st;

    int matched = 0, removed = 0;
    bool stop = false, left = false;
    status_code failure = VELOR_ER_NORMAL;
    image_map_record r{};
    // The stop flag is tested first, so after a quit or a failed prompt no further row is read.
    while (!stop && (st = velor_read_image_map(im_fildes, &r)) == VELOR_ER_NORMAL) {
        if (r.deleted != 0 || r.image_name[0] == '\0' || !velor_match_pattern(pattern.c_str(), r.image_name)) continue;
        ++matched;
        if (!setup_confirmed(&ask, {&im_fildes, "A_imgmap.sys", IMAGE_MAP_RECORD_LENGTH}, r.image_name,
                             VELOR_LABEL_DELETE, "Delete", &stop, &left, &failure))
            continue;
        r.deleted = 1;
        // A failed rewrite ends the command at once; the rows marked before it stay removed.
        if ((st = velor_rewrite_image_map(im_fildes, &r)) != VELOR_ER_NORMAL) return st;
        ++removed;
    }
    // A failing prompt also sets stop, so its status has to be looked at before the tests on the
    // read status and the counts.
    if (failure != VELOR_ER_NORMAL) return failure;
    if (!stop && st != VELOR_ER_EOF) {
        return velor_report(st, "A_imgmap.sys");
    }
    if (matched == 0) velor_type_error_message(SETUP_ER_RECNOTFND, "image");
    if (removed == 0) {
        return velor_report(SETUP_ER_NONEREMOVED, "image");
    }
    // Both the count and its noun fill the message: "1 image record removed", "3 image records
    // removed".
    velor_type_error_message(SETUP_ER_REMOVED, removed, removed == 1 ? "image record" : "image records");
    // Rows were removed, but if one was passed over because it changed during its question, the
    // status says so.
    return left ? VELOR_ER_RECCHANGED : SETUP_ER_REMOVED;
}

status_code setup_report_image() { return run_listing(false); }

status_code setup_report_package() { return run_listing(true); }
