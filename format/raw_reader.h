// The converter's raw readers: the library's readers (velor/raw_reader.h)
// with the converter's messages, and the layouts of the formats it scans.
#pragma once

#include <cstddef>
#include <vector>
#include "velor/raw_reader.h"
#include "velor/status.h"

// Reads a file of fixed-size records strictly: a record cut short at its end
// fails the conversion (the activity file, which the suite writes itself).
class format_record_reader {
public:
    format_record_reader(int fd, const char* name, std::size_t record_size);

    // The next whole record: VELOR_ER_NORMAL with *record pointing at its
    // bytes (valid until the next call), VELOR_ER_EOF at the end of the file,
    // VELOR_ER_READERR after a failed read (printed with the file name and the
    // system error), or FRMT_ER_SHORTREC for a record cut short at the end of
    // the file (printed; it is never handed out). When the command has been
    // interrupted it answers FRMT_ER_PROCERR (unprinted) before reading more.
    status_code next(const unsigned char** record);

    // Bytes of whole records handed out so far.
    std::size_t offset() const { return reader_.offset(); }

private:
    raw_record_reader reader_;
    const char* name_;
    std::size_t size_;
    bool reported_ = false;
};

// The converter's codes for what a scanner finds: FRMT_ER_BYTESSKIPPED,
// FRMT_ER_TAILSKIPPED, FRMT_ER_REPEATED, FRMT_ER_DAMAGEDFILE; an interrupt
// answers FRMT_ER_PROCERR.
raw_scan_messages format_scan_messages();

// This host's process accounting records and login records, as the scanner
// judges them.
raw_record_layout format_acct_layout();
raw_record_layout format_login_layout();

// Whether a seekable file has no run of records of layout anywhere (it is of
// another format): true with its first frame in *head. Read quietly, from
// the start, and put back at the start; a file that cannot be read or
// sought is left to the conversion, which reports it.
bool format_file_of_another_format(int fd, const raw_record_layout& layout, std::vector<unsigned char>* head);
