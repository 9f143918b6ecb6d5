// Name searches over the setup-family map files.
#include "velor/map_lookup.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "velor/datafile.h"
#include "velor/io.h"

namespace {

// Both fields must have the same size N. The comparison stops at the first NUL or after N
// characters, so a name that fills its field needs no terminator and bytes behind a NUL do not
// count.
template <std::size_t N>
bool same(const char (&a)[N], const char (&b)[N])
{
    return std::strncmp(a, b, N) == 0;
}

// Reads rows from the current position (after a rewind unless cont) until
// matches() accepts one, which then replaces *rec.
template <typename R, typename Match>
status_code search(int fd, R* rec, int cont, data_file_id id, status_code (*reader)(int, R*), Match matches)
{
    // With cont set the search goes on from where the descriptor stands, so the caller must not
    // move it between calls if it wants the next match.
    if (!cont && velor_lseek(fd, 0, SEEK_SET, nullptr, id) != VELOR_ER_NORMAL) return VELOR_ER_POSERR;
    // Rows are read into a separate record because matches() takes its key from *rec. Reading
    // straight into *rec would overwrite the key with the first row; this way the key also
    // survives a search that finds nothing.
    R next{};
    status_code st;
    while ((st = reader(fd, &next)) == VELOR_ER_NORMAL) {
        if (matches(next)) {
            *rec = next;
            return VELOR_ER_NORMAL;
        }
    }
    // Running out of rows means not found; any other status is a real failure and goes to the
    // caller unchanged.
    return st == VELOR_ER_EOF ? VELOR_ER_RNF : st;
}

// Opens the map of id, runs search(fd) and steps back over the row found.
template <typename Search>
status_code lookup(data_file_id id, std::size_t record_length, off_t* offset, Search run_search)
{
    // The map is open only during the lookup, so the caller gets an offset and must open the file
    // itself to use it.
    velor_io::unique_fd map;
    status_code st = velor_open_fd(map.put(), O_RDONLY, 0, nullptr, id);
    if (st != VELOR_ER_NORMAL) return st;
    st = run_search(map.get());
    if (st != VELOR_ER_NORMAL) return st;
    off_t at = -1;
    // The reader stops just behind the row it accepted, so one record length back is where that
    // row starts: with records of 100 bytes, a match on the third row leaves the position at 300
    // and gives 200. record_length must therefore be the full length the reader consumes. If this
    // seek fails, *rec already holds the row but *offset is not set.
    st = velor_lseek(map.get(), -static_cast<off_t>(record_length), SEEK_CUR, &at, id);
    if (st != VELOR_ER_NORMAL) return st;
    *offset = at;
    return VELOR_ER_NORMAL;
}

}  // namespace

status_code velor_read_eq_image_map(int fd, image_map_record* rec, int mode, int cont)
{
    return search(fd, rec, cont, VELOR_FID_IMGMAP, velor_read_image_map, [&](const image_map_record& r) {
        // Deleted rows stay in the file and are passed over in every mode.
        if (r.deleted != 0) return false;
        switch (mode) {
        case VELOR_IMAGE_BY_IMAGE: return same(r.image_name, rec->image_name);
        case VELOR_IMAGE_BY_PACKAGE: return same(r.package_name, rec->package_name);
        case VELOR_IMAGE_BY_BOTH: return same(r.image_name, rec->image_name) && same(r.package_name, rec->package_name);
        // An unknown mode matches no row, so the file is read to its end and the answer is not
        // found.
        default: return false;
        }
    });
}

status_code velor_read_eq_odb_base(int fd, odb_base_record* rec, int mode, int cont)
{
    return search(fd, rec, cont, VELOR_FID_ODB_BASE, velor_read_odb_base, [&](const odb_base_record& r) {
        return mode == VELOR_MATCH_NAME && r.deleted == 0 && same(r.base_name, rec->base_name);
    });
}

status_code velor_read_eq_queue_map(int fd, queue_map_record* rec, int mode, int cont)
{
    // Any mode but batch or print gives NUL, which the test below refuses for every row. The
    // header row written by velor_create_queue_map() has type 'H' and so never matches either.
    const char type = mode == VELOR_QUEUE_BATCH ? 'B' : mode == VELOR_QUEUE_PRINT ? 'P' : '\0';
    return search(fd, rec, cont, VELOR_FID_QUEUEMAP, velor_read_queue_map, [&](const queue_map_record& r) {
        return type != '\0' && r.deleted == 0 && r.queue_type == type && same(r.queue_name, rec->queue_name);
    });
}

status_code velor_read_eq_shift(int fd, shift_record* rec, int mode, int cont)
{
    return search(fd, rec, cont, VELOR_FID_SHIFT, velor_read_shift, [&](const shift_record& r) {
        // Unlike the image, queue and base searches, this one tests the name alone.
        return mode == VELOR_MATCH_NAME && same(r.shift_name, rec->shift_name);
    });
}

status_code velor_read_eq_term_param(int fd, term_param_record* rec, int mode)
{
    // There is no cont here: each call rewinds and finds the first row with the name. For
    // "DEFAULT" that can be the header row, which velor_create_term_param() writes under this
    // name.
    return search(fd, rec, 0, VELOR_FID_TERM_PAR, velor_read_term_param, [&](const term_param_record& r) {
        return mode == VELOR_MATCH_NAME && same(r.terminal_name, rec->terminal_name);
    });
}

status_code velor_get_image_map(image_map_record* rec, int mode, off_t* offset)
{
    // The key fields of *rec are the input and the whole record is the output; the search always
    // starts at the top of the file. The other velor_get_ functions work the same way.
    return lookup(VELOR_FID_IMGMAP, IMAGE_MAP_RECORD_LENGTH, offset,
                  [&](int fd) { return velor_read_eq_image_map(fd, rec, mode, 0); });
}

status_code velor_get_odb_base(odb_base_record* rec, int mode, off_t* offset)
{
    return lookup(VELOR_FID_ODB_BASE, ODB_BASE_RECORD_LENGTH, offset,
                  [&](int fd) { return velor_read_eq_odb_base(fd, rec, mode, 0); });
}

status_code velor_get_queue_map(queue_map_record* rec, int mode, off_t* offset)
{
    return lookup(VELOR_FID_QUEUEMAP, QUEUE_MAP_RECORD_LENGTH, offset,
                  [&](int fd) { return velor_read_eq_queue_map(fd, rec, mode, 0); });
}

status_code velor_get_shift(shift_record* rec, int mode, off_t* offset)
{
    return lookup(VELOR_FID_SHIFT, SHIFT_RECORD_LENGTH, offset,
                  [&](int fd) { return velor_read_eq_shift(fd, rec, mode, 0); });
}

status_code velor_get_term_param(term_param_record* rec, int mode, off_t* offset)
{
    // The length covers both lines of a terminal row, so the step back lands on the start of its
    // first line.
    return lookup(VELOR_FID_TERM_PAR, TERM_PARAM_RECORD_LENGTH, offset,
                  [&](int fd) { return velor_read_eq_term_param(fd, rec, mode); });
}
