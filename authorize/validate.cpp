// Reader of the validation file.
#include "authorize_shared.h"

#include <string>

#include "velor/record_lines.h"

namespace {

// Offset and width follow each name, and the columns adjoin: 100 + 96 puts the end of project at
// byte 196.
constexpr velor_columns::column validation_columns[] = {
    VCOL_ZINT(validation_record, version, 0, 2),
    VCOL_ZINT(validation_record, deleted, 2, 2),
    VCOL_WORD(validation_record, node, 4, 64),
    VCOL_WORD(validation_record, user, 68, 32),
    VCOL_WORD(validation_record, project, 100, 96),
};

}  // namespace

const velor_columns::layout validation_layout{validation_columns, VALIDATE_RECORD_LENGTH};

// Deleted records are skipped until a live one or a failing read, whose status is returned as it
// came. The record is parsed into a zeroed local, so *rec changes only on success.
status_code velor_read_validate(int fd, validation_record* rec)
{
    std::string line;
    for (;;) {
        status_code st = velor_records::read_line(fd, line, VALIDATE_RECORD_LENGTH, true);
        if (st != VELOR_ER_NORMAL) return st;
        validation_record next{};
        if (velor_records::parse(&next, validation_layout, line) != VELOR_ER_NORMAL) return VELOR_ER_READERR;
        if (next.deleted == 0) {
            *rec = next;
            return VELOR_ER_NORMAL;
        }
    }
}
