// Queue map: ADD, REMOVE and REPORT /QUEUE. A batch queue and a print queue
// may share a name; within one type a name is unique among live rows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "setup_files.h"
#include "setup_handlers.h"
#include "setup_layers.h"
#include "setup_listing.h"
#include "setup_messages.h"
#include "velor/datafile.h"
#include "velor/names.h"
#include "velor/vocabulary.h"

// Turns one ADD command into one appended row. The name, the type and the duplicate check are
// settled before anything is written, so a refused command leaves the queue map as it was.
// SETUP_ER_ADDED is both the message and the status on success.
status_code setup_add_queue()
{
    const std::string name = setup_value("queue_name");
    if (name.size() > VELOR_QUEUE_NAME_LEN) return velor_report(SETUP_ER_TOOLONG, "queue name", VELOR_QUEUE_NAME_LEN);
    if (name.empty() || !velor_test_if_valid(name.c_str(), 9)) {
        return velor_report(SETUP_ER_INVVALUE, name);
    }
    char type = 0;
    // /BATCH is tested first, so it decides when both qualifiers are present; with neither, the
    // command is refused, since a row needs a type.
    if (setup_present("add.batch"))
        type = 'B';
    else if (setup_present("add.print"))
        type = 'P';
    else
        return velor_report(SETUP_ER_CONFLICT);

    queue_map_record probe{};
    velor_copy_text(probe.queue_name, name);
    // The lookup goes by name and type together, through selector 1 for batch and 2 for print, so
    // a print queue of the same name does not block a new batch queue.
    status_code st = velor_read_eq_queue_map(qm_fildes, &probe, type == 'B' ? 1 : 2, 0);
    if (st == VELOR_ER_NORMAL) {
        return velor_report(SETUP_ER_EXISTS, "queue");
    }
    // Not found is the result wanted here. Other failures end the command, and VELOR_ER_POSERR is
    // passed on without a message from this function.
    if (st != VELOR_ER_RNF) {
        if (st != VELOR_ER_POSERR) velor_type_error_message(st, "A_queuemap.sys");
        return st;
    }
    queue_map_record row{};
    row.queue_type = type;
    velor_copy_text(row.queue_name, name);
    if ((st = velor_write_queue_map(qm_fildes, &row, VELOR_MODE_APPEND)) != VELOR_ER_NORMAL) return st;
    return velor_report(SETUP_ER_ADDED, "queue");
}

// Marks matching rows deleted during a single pass over the file. Each row is rewritten as soon as
// it is confirmed, so an error or a stop halfway leaves the earlier removals in place.
status_code setup_remove_queue()
{
    const std::string pattern = setup_value("queue_name");
    if (pattern.size() > VELOR_QUEUE_NAME_LEN)
        return velor_report(SETUP_ER_TOOLONG, "queue name", VELOR_QUEUE_NAME_LEN);
    const bool batch = setup_present("remove.batch");
    const bool print = setup_present("remove.print");
    // Unlike REPORT, which takes a missing type to mean both, REMOVE insists on at least one.
    if (!batch && !print) return velor_report(SETUP_ER_CONFLICT);
    bool ask = setup_confirmation_wanted("remove", pattern.c_str());
    // The descriptor is shared between commands and keeps its position, so the scan has to rewind
    // first.
    status_code st = velor_lseek(qm_fildes, 0, SEEK_SET, nullptr, VELOR_FID_QUEUEMAP);
    if (st != VELOR_ER_NORMAL) return st;

    int matched = 0, removed = 0;
    bool stop = false, left = false;
    status_code failure = VELOR_ER_NORMAL;
    queue_map_record r{};
    while (!stop && (st = velor_read_queue_map(qm_fildes, &r)) == VELOR_ER_NORMAL) {
        // With both /BATCH and /PRINT both types go, as REPORT takes both.
        const bool type_wanted = (batch && r.queue_type == 'B') || (print && r.queue_type == 'P');
        if (r.deleted != 0 || r.queue_name[0] == '\0' || !type_wanted ||
            !velor_match_pattern(pattern.c_str(), r.queue_name))
            continue;
        ++matched;
        if (!setup_confirmed(&ask, {&qm_fildes, "A_queuemap.sys", QUEUE_MAP_RECORD_LENGTH}, r.queue_name,
                             VELOR_LABEL_DELETE, "Delete", &stop, &left, &failure))
            continue;
        r.deleted = 1;
        // The rewrite is given no row number and depends on the position left by the read, so
        // nothing may move the descriptor between the two without restoring it.
        if ((st = velor_rewrite_queue_map(qm_fildes, &r)) != VELOR_ER_NORMAL) return st;
        ++removed;
    }
    if (failure != VELOR_ER_NORMAL) return failure;
    // After a stop, st still holds the success of the last read, so end of file is demanded only
    // when the loop ran out by itself.
    if (!stop && st != VELOR_ER_EOF) {
        return velor_report(st, "A_queuemap.sys");
    }
    // A pattern that matches nothing gives two messages, this one and the one below; rows that
    // matched but were all declined give only the second.
    if (matched == 0) velor_type_error_message(SETUP_ER_RECNOTFND, "queue");
    if (removed == 0) {
        return velor_report(SETUP_ER_NONEREMOVED, "queue");
    }
    velor_type_error_message(SETUP_ER_REMOVED, removed, removed == 1 ? "queue record" : "queue records");
    // Even with rows removed, the status becomes VELOR_ER_RECCHANGED when setup_confirmed has set
    // left.
    return left ? VELOR_ER_RECCHANGED : SETUP_ER_REMOVED;
}

// Collects and sorts the matching rows before the listing is started, so a read error or an empty
// result returns without any output having been opened.
status_code setup_report_queue()
{
    bool named = false;
    const std::string given_pattern = setup_value("queue_name", &named);
    const std::string pattern = named ? given_pattern : std::string(1, '*');
    if (pattern.size() > VELOR_QUEUE_NAME_LEN)
        return velor_report(SETUP_ER_TOOLONG, "queue name", VELOR_QUEUE_NAME_LEN);
    const bool batch = setup_present("report.batch");
    const bool print = setup_present("report.print");
    const bool every_type = !batch && !print;

    setup_node_record node{};
    status_code st = setup_read_default_node(&node);
    if (st != VELOR_ER_NORMAL) return st;
    if ((st = velor_lseek(qm_fildes, 0, SEEK_SET, nullptr, VELOR_FID_QUEUEMAP)) != VELOR_ER_NORMAL) return st;

    std::vector<std::pair<std::string, char>> queues;
    queue_map_record r{};
    while ((st = velor_read_queue_map(qm_fildes, &r)) == VELOR_ER_NORMAL) {
        const bool type_wanted = every_type || (batch && r.queue_type == 'B') || (print && r.queue_type == 'P');
        if (r.deleted != 0 || r.queue_name[0] == '\0' || !type_wanted ||
            !velor_match_pattern(pattern.c_str(), r.queue_name))
            continue;
        queues.emplace_back(r.queue_name, r.queue_type);
    }
    if (st != VELOR_ER_EOF) {
        return velor_report(st, "A_queuemap.sys");
    }
    if (queues.empty()) {
        return velor_report(SETUP_ER_RECNOTFND, "queue");
    }
    // By name; a name of both types keeps the order of the file.
    std::stable_sort(queues.begin(), queues.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    velor_listing listing;
    if ((st = listing.start(setup_listing_plan("A_queuemap.lis"))) != VELOR_ER_NORMAL) return st;
    FILE* out = listing.out();
    const bool titles = listing.titles();
    const int n = listing.page_length();
    int line = 1, page = 1;
    for (const auto& [name, type] : queues) {
        if (titles && line > 1 && line < n) {
            std::fputs("------------------------------------------------\n", out);
            ++line;
        }
        if (listing.to_file() && (line > n || line == 1)) {
            if (page != 1) std::fputs("\f", out);
            line = 1;
            if (listing.headings()) {
                velor_print_report_header(out, &node, page, &line);
                std::fputs("\n", out);
                ++line;
            }
            if (titles) {
                std::fputs(" Queue Name                          Queue Type\n", out);
                std::fputs("------------                        ------------\n", out);
                line += 2;
            }
            ++page;
        }
        // Output that is not a file gets its titles once: page stays 1 there, but line has moved
        // past 1 after the first row.
        if (!listing.to_file() && page == 1 && line == 1 && titles) {
            std::fputs("\n Queue Name                          Queue Type\n", out);
            std::fputs("------------                        ------------\n", out);
            line += 3;
        }
        std::fprintf(out, titles ? "%-32s  |  " : "%-32s     ", name.c_str());
        std::fputs(type == 'B' ? "Batch\n" : type == 'P' ? "Print\n" : "\n", out);
        ++line;
    }
    if (!listing.to_file()) std::fputs("\n", out);
    if ((st = velor_finish_unlocked(&listing)) != VELOR_ER_NORMAL) return st;
    return VELOR_ER_NORMAL;
}
