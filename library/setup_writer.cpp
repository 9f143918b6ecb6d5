// Writer, in-place rewrite and creator of the setup file's node records.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <openssl/crypto.h>

#include "velor/record_lines.h"
#include "setup_layout.h"
#include "velor/datafile.h"
#include "velor/setup.h"
#include "velor/sixbit.h"

namespace {

constexpr const char* SETUP_FILE = "A_config.sys";

// Affix values keep their blanks as TABs on disk, since a blank ends them.
void tab_blanks(char* text)
{
    for (; *text; ++text)
        if (*text == ' ') *text = '\t';
}

// Puts the 6-bit encoding of the (already padded) clear password into
// field, or leaves it empty for an empty password.
void encode_password(const char* clear, std::size_t n, db_password_field& field)
{
    std::memset(field, 0, sizeof field);
    if (n > 0) morvg_encode_string(reinterpret_cast<const unsigned char*>(clear), n, field);
}

}  // namespace

// Pads the clear password in the caller's own record with blanks to a multiple of three, because
// morvg_encode_string refuses other lengths. A five-character password gets one blank, a
// seven-character one gets two, and an empty one stays empty. The encoded password and the tabbed
// affixes exist only in a local copy, so rec keeps its readable values and can be written again.
status_code velor_write_setup(int fd, setup_node_record* rec, int mode)
{
    std::size_t n = strnlen(rec->oracle_password, sizeof rec->oracle_password - 1);
    if (n > SETUP_PASSWORD_MAX) return MORVG_ER_INVLEN;
    while (n % 3 != 0) rec->oracle_password[n++] = ' ';
    rec->oracle_password[n] = '\0';

    setup_node_record disk = *rec;
    encode_password(rec->oracle_password, n, disk.oracle_password);
    tab_blanks(disk.monprefix);
    tab_blanks(disk.monsuffix);

    std::string record;
    record.reserve(SETUP_RECORD_LENGTH);
    record += velor_records::format(&disk, velor_setup_layout::line1);
    record += velor_records::format(&disk, velor_setup_layout::line2);
    record += velor_records::format(&disk, velor_setup_layout::line3);
    record += velor_records::format(&disk, velor_setup_layout::line4);
    // OPENSSL_cleanse is used because the compiler may drop a plain memset on an object that is
    // not read again. The assembled record is wiped only after the write has used it, with the
    // status held in st meanwhile.
    OPENSSL_cleanse(&disk, sizeof disk);
    const status_code st = velor_write_locked(fd, record, mode, SETUP_FILE, false);
    OPENSSL_cleanse(record.data(), record.size());
    return st;
}

// Replaces the record that ends at the current file position, so the caller must have just read
// it, or otherwise stand directly behind it.
status_code velor_rewrite_setup(int fd, setup_node_record* rec)
{
    // The cast comes before the minus so that the negation is done in the signed off_t.
    const off_t back = -static_cast<off_t>(SETUP_RECORD_LENGTH);
    if (velor_lseek(fd, back, SEEK_CUR, nullptr, VELOR_FID_CONFIG) != VELOR_ER_NORMAL) return VELOR_ER_POSERR;
    if (velor_write_setup(fd, rec, VELOR_MODE_IN_PLACE) != VELOR_ER_NORMAL) {
        return velor_report_syserr(VELOR_ER_WRITEERR, SETUP_FILE);
    }
    return VELOR_ER_NORMAL;
}

void velor_new_setup_record(setup_node_record* rec)
{
    *rec = setup_node_record{};
    rec->release_major = 7;
    rec->release_minor = 1;
    rec->version = SETUP_VERSION;
    velor_copy_text(rec->node, "DEFAULT");
    rec->digit_separator = ',';
    velor_copy_text(rec->header, "VELOR UNIX/Linux Collector");
    rec->capacity_interval = 60;
    rec->gid_method = 1;
    velor_copy_text(rec->monprefix, "$ ");
    rec->oracle_frequency = 60;
    rec->proration_method = 2;
    rec->radix_point = '.';
    rec->retry_count = 3;
    velor_copy_text(rec->Xsession_location, "/usr/lib/X11/xdm/Xsession");
    rec->user_accounting = 1;
    // The last byte is left at the zero it got from the value initialisation above, which ends the
    // run of asterisks as a string.
    std::memset(rec->reserved_line, '*', sizeof rec->reserved_line - 1);
}

status_code velor_create_setup()
{
    // A setup file without its DEFAULT record would fail every later open.
    return velor_create_record_file(VELOR_FID_CONFIG_NOCHECK, SETUP_FILE, false, [](int fd) {
        setup_node_record rec;
        velor_new_setup_record(&rec);
        return velor_write_setup(fd, &rec, VELOR_MODE_APPEND);
    });
}
