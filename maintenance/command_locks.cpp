// The running maintenance command's locks, let go while it asks.
#include "command_locks.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "velor/io.h"

namespace {

// The command that runs now, and how often a question let its locks go.
velor_lock_switch running = nullptr;
unsigned let_go = 0;

}  // namespace

status_code velor_run_locked(velor_lock_switch lock, status_code (*handler)())
{
    const status_code st = lock(true);
    if (st != VELOR_ER_NORMAL) return st;
    const velor_lock_switch outer = std::exchange(running, lock);
    const status_code done = handler();
    running = outer;
    (void)lock(false);
    return done;
}

status_code velor_ask_unlocked(const std::function<status_code()>& ask)
{
    if (!running) return ask();
    (void)running(false);
    ++let_go;
    const status_code said = ask();
    const status_code st = running(true);
    return st != VELOR_ER_NORMAL ? st : said;
}

unsigned velor_locks_let_go() { return let_go; }

status_code velor_see_record(int* fd, const char* file, const std::string& record, std::size_t length,
                             velor_record_seen* seen)
{
    *seen = velor_record_seen{};
    seen->fd = fd;
    seen->file = file ? file : "";
    seen->record = record;
    const off_t end = ::lseek(*fd, 0, SEEK_CUR);
    if (end < static_cast<off_t>(length)) {
        velor_type_syserr_message(VELOR_ER_POSERR, seen->file);
        return VELOR_ER_POSERR;
    }
    seen->at = end - static_cast<off_t>(length);
    seen->bytes.resize(length);
    struct stat st {};
    if (!velor_io::read_whole_at(*fd, seen->bytes.data(), length, seen->at) || ::fstat(*fd, &st) != 0) {
        if (errno == 0) errno = EIO;
        velor_type_syserr_message(VELOR_ER_READERR, seen->file);
        return VELOR_ER_READERR;
    }
    seen->dev = st.st_dev;
    seen->ino = st.st_ino;
    return VELOR_ER_NORMAL;
}

velor_record_check velor_check_record(const velor_record_seen& seen)
{
    struct stat st {};
    if (*seen.fd < 0 || ::fstat(*seen.fd, &st) != 0 || st.st_dev != seen.dev || st.st_ino != seen.ino) {
        velor_type_error_message(VELOR_ER_FILECHANGED, seen.file);
        return velor_record_check::replaced;
    }
    std::string now(seen.bytes.size(), '\0');
    if (!velor_io::read_whole_at(*seen.fd, now.data(), now.size(), seen.at) || now != seen.bytes) {
        velor_type_error_message(VELOR_ER_RECCHANGED, seen.file, seen.record);
        return velor_record_check::changed;
    }
    return velor_record_check::same;
}
