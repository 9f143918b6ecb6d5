// The validation file: reader, keyed look-up, writer and in-place rewrite.
// The login and switch commands and the authorization program all go
// through these.
#include "authorize_shared.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "velor/file_life.h"
#include "velor/datafile.h"
#include "velor/record_lines.h"

namespace {

// The second number of each row is its offset in the line. Node has the 64 positions from 4 to 68
// and user the 32 from 68 to 100, so a longer name needs every later offset moved.
constexpr velor_columns::column validation_columns[] = {
    VCOL_ZINT(validation_record, version, 0, 2),
    VCOL_ZINT(validation_record, deleted, 2, 2),
    VCOL_WORD(validation_record, node, 4, VELOR_NODE_NAME_LEN),
    VCOL_WORD(validation_record, user, 68, VELOR_USER_NAME_LEN),
    VCOL_WORD(validation_record, project, 100, VELOR_PROJECT_NAME_LEN),
};

}  // namespace

// Reading and writing share this one layout, so a changed column changes both at once.
const velor_columns::layout validation_layout{validation_columns, VALIDATE_RECORD_LENGTH};

// Gives the next live record from the current position on. Deleted records are passed over, and
// rec is written only on success.
status_code velor_read_validate(int fd, validation_record* rec)
{
    std::string line;
    for (;;) {
        // Damage is named here, so that no caller fails without a word.
        status_code st = velor_records::read_line(fd, line, VALIDATE_RECORD_LENGTH, true);
        if (st == VELOR_ER_READERR) return velor_report_damage(fd, "A_validate.sys", VALIDATE_RECORD_LENGTH);
        if (st != VELOR_ER_NORMAL) return st;
        validation_record next{};
        // A record must end in a bare line feed: one with a carriage return before it, as in a
        // file with CRLF line ends, is reported as damage.
        if (velor_records::parse(&next, validation_layout, line) != VELOR_ER_NORMAL || line.back() != '\n' ||
            line[line.size() - 2] == '\r') {
            velor_io::damaged_record();
            return velor_report_damage(fd, "A_validate.sys", VALIDATE_RECORD_LENGTH);
        }
        if (next.deleted == 0) {
            *rec = next;
            return VELOR_ER_NORMAL;
        }
    }
}

namespace {

// An unknown mode matches nothing, so the look-up then reads to the end of the file.
bool same_key(const validation_record& key, const validation_record& rec, int mode)
{
    switch (mode) {
    case VALIDATE_MATCH_USER: return std::strcmp(key.user, rec.user) == 0;
    case VALIDATE_MATCH_PROJECT: return std::strcmp(key.project, rec.project) == 0;
    case VALIDATE_MATCH_ALL:
        return std::strcmp(key.node, rec.node) == 0 && std::strcmp(key.user, rec.user) == 0 &&
               std::strcmp(key.project, rec.project) == 0;
    default: return false;
    }
}

constexpr const char* VALIDATE_FILE = "A_validate.sys";

}  // namespace

// rec is both key and result: it is overwritten only by the first live match in file order, and
// keeps the key otherwise.
status_code velor_read_eq_validate(int fd, validation_record* rec, int mode)
{
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, VALIDATE_FILE);
    }
    validation_record next{};
    status_code st;
    while ((st = velor_read_validate(fd, &next)) == VELOR_ER_NORMAL) {
        if (same_key(*rec, next, mode)) {
            *rec = next;
            return VELOR_ER_NORMAL;
        }
    }
    // Only the end of the file means that the record does not exist; damage and read failures keep
    // their own status.
    return st == VELOR_ER_EOF ? VELOR_ER_RNF : st;
}

status_code velor_write_validate(int fd, const validation_record* rec, int mode)
{
    return velor_write_locked(fd, velor_records::format(rec, validation_layout), mode, VALIDATE_FILE, false);
}

status_code velor_rewrite_validate(int fd, const validation_record* rec)
{
    // The position must be just behind the record to replace, as after reading it. The cast comes
    // before the minus, since negating an unsigned length would give a huge forward step.
    if (::lseek(fd, -static_cast<off_t>(VALIDATE_RECORD_LENGTH), SEEK_CUR) < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, VALIDATE_FILE);
    }
    return velor_write_validate(fd, rec, VELOR_MODE_IN_PLACE);
}
