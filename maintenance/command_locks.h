// The command locks of a maintenance command, and the questions it asks
// without them.
//
// A command decides under its locks (which records a pattern chooses, which
// row is free) and writes under them. A question waits for a person, who
// may be gone for the night: while it waits, no lock of the command is held,
// so another session's ADD or REPORT, or a cron job, goes on at once. The
// question lets the locks go, asks, and takes them again; what the command
// read before it may have changed meanwhile, so the record asked about is
// checked again, byte for byte, before the answer is acted on. A record that
// changed is left as the other process made it (RECCHANGED); a file replaced
// meanwhile (a COMPRESS) ends the command (FILECHANGED), since the
// positions read before no longer mean anything.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <sys/types.h>

#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/listing.h"
#include "velor/lock_order.h"
#include "velor/status.h"

// The files a program's commands lock (each descriptor with its file id;
// the locks are taken in the suite's lock order) and what a command's end
// checks besides its handler's status. Every file must have its place in
// that order: a plan declared constexpr that names one without does not
// compile, since its lock would otherwise be taken last, out of any order
// another program keeps.
struct velor_lock_plan {
    constexpr velor_lock_plan(std::span<const velor_command_locks::file> locked, bool fail_on_failed_write = false)
        : files(locked), failed_write_fails(fail_on_failed_write)
    {
        velor_require_lock_ranks(files);
    }

    std::span<const velor_command_locks::file> files;
    // A record the writer could not write during the command (a full disk)
    // fails it with WRITEERR naming the file, whatever the handler made of
    // it.
    bool failed_write_fails = false;
};

// A REPORT only reads: it takes the shared locks, so other readers go on.
enum class velor_lock_kind { exclusive, shared };

// Runs handler under the command locks of plan's files (the failure to take
// them is printed and returned) and releases them after it. Questions asked
// while it runs (velor_confirm, velor_ask_unlocked) let those locks go and
// take them again.
status_code velor_run_locked(const velor_lock_plan& plan, velor_lock_kind kind, status_code (*handler)());

// A verb table's handler: handler run under plan's locks.
template <const velor_lock_plan& plan, status_code (*handler)()>
status_code velor_locked()
{
    return velor_run_locked(plan, velor_lock_kind::exclusive, handler);
}

// The same for a verb that only reads (a REPORT).
template <const velor_lock_plan& plan, status_code (*handler)()>
status_code velor_shared_locked()
{
    return velor_run_locked(plan, velor_lock_kind::shared, handler);
}

// Runs ask with the running command's locks let go, and takes them again
// after it (when no command runs, ask runs as it is). The status of ask, or
// the failure of taking the locks again (printed where it happened), which
// ends the command.
status_code velor_ask_unlocked(const std::function<status_code()>& ask);

// Lets the running command's locks go for the rest of it, then writes its
// listing (velor_listing::finish): a reader that takes its time with the
// listing (a pager, a full pipe) keeps no writer waiting. A command calls
// it once it has read everything it lists.
status_code velor_finish_unlocked(velor_listing* listing);

// How many times the running command's locks have been let go so far: a
// command that read something before a question compares the count from
// before its read with the count after, and reads again when it grew.
unsigned velor_locks_let_go();

// A record as the command read it under its locks: the file, where the
// record lies, its bytes. Taken before a question about it, checked after.
struct velor_record_seen {
    int* fd = nullptr;
    std::string file;    // the file's name in messages ("A_tariff.sys")
    std::string record;  // the record's name in messages ("T1")
    off_t at = 0;
    std::string bytes;
    dev_t dev = 0;
    ino_t ino = 0;
};

// Notes the record of length bytes just read from *fd (it ends at the
// current position). VELOR_ER_NORMAL, or POSERR / READERR printed with file.
status_code velor_see_record(int* fd, const char* file, const std::string& record, std::size_t length,
                             velor_record_seen* seen);

// Checks, under the locks taken again, that the file is still the one read
// and the record still holds its bytes. Prints why when it does not. The
// file position is left where it was.
enum class velor_record_check { same, changed, replaced };
velor_record_check velor_check_record(const velor_record_seen& seen);

// The records one answer stands for, when it stands for more than the
// record it was asked at (every record of a rate table, a name's node
// records), as they were when the question was asked: an answer is acted on
// only for what the person saw. A record changed meanwhile, or one that came
// since, is left as it is.
struct velor_records_seen {
    int* fd = nullptr;
    std::string file;                    // the file's name in messages ("A_tariff.sys")
    std::string record;                  // what the answer is about, in messages ("T1")
    std::map<off_t, std::string> bytes;  // each record by where it lies
    dev_t dev = 0;
    ino_t ino = 0;
    bool told = false;  // RECCHANGED printed for it
};

// Calls note(length) for every record the answer stands for, each just read
// from the file (it ends at the current position). Its status ends the scan.
using velor_note_record = std::function<status_code(std::size_t length)>;
using velor_record_scan = std::function<status_code(const velor_note_record& note)>;

// Notes what scan finds now. The file position is left where it was.
// VELOR_ER_NORMAL, or a failure printed where it happened.
status_code velor_see_records(int* fd, const char* file, const std::string& record, const velor_record_scan& scan,
                              velor_records_seen* seen);

// Under the locks taken again after the question: whether the file is still
// the one read and scan still finds exactly the records seen (same, or
// changed with RECCHANGED, or replaced with FILECHANGED, printed). A scan
// that fails counts as changed. The file position is left where it was.
velor_record_check velor_check_records(velor_records_seen* seen, const velor_record_scan& scan);

// Whether the record of length just read from *seen->fd is one of those
// seen, as it was; RECCHANGED is printed the first time one is not.
bool velor_record_among(velor_records_seen* seen, std::size_t length);
