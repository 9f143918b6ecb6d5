/*
 * Cuts a raw 944-byte record into typed fields by fixed offsets. stordb_decode reads the time and
 * the type first, since the type decides which of three layouts the remaining bytes follow. Texts
 * go through one bounded copy, and numbers are loaded straight from their offsets.
 */
#include "stordb_record.h"

#include <cstring>

#include "velor/raw_reader.h"
#include "velor/vocabulary.h"

namespace {

// Offsets in the record. Every text area ends where the next field starts.
constexpr std::size_t TIME = 0, TYPE = 4;

// An offset is also the end of the text area before it, so moving one changes the width of its
// neighbour: the user runs from 22 to 53, which is 31 bytes, and its array has 32 for the NUL.
constexpr std::size_t SEG_BASE = 12, SEG_USER = 22, SEG_SEGMENT = 53, SEG_TABLESPACE = 135, SEG_BYTES_TEXT = 166,
                      SEG_BLOCKS_TEXT = 421, SEG_EXTENTS_TEXT = 676, SEG_BYTES = 932, SEG_BLOCKS = 936,
                      SEG_EXTENTS = 940;

// Both Oracle kinds share one struct, whose arrays fit the wider area of the two: the tablespace
// takes 65 bytes here but 31 in a segment record, hence an array of 66.
constexpr std::size_t DF_BASE = 12, DF_TABLESPACE = 22, DF_BYTES_TEXT = 87, DF_BLOCKS_TEXT = 342, DF_BYTES = 600,
                      DF_BLOCKS = 604, DF_END = 608;

// The four bytes from 268 to 271, between the high water mark and the extent size, are not read.
constexpr std::size_t QSL_INSTANCE = 12, QSL_DATABASE = 33, QSL_TABLESPACE = 105, QSL_ID = 236, QSL_TYPE = 240,
                      QSL_STATE = 244, QSL_TOTAL = 248, QSL_USEABLE = 252, QSL_USED = 256, QSL_FREE = 260,
                      QSL_HWM = 264, QSL_EXTENT = 272, QSL_PREFETCH = 276, QSL_CONTAINERS = 280;

// The extents are the last four bytes of the longest layout: 940 + 4 = 944.
static_assert(SEG_EXTENTS + 4 == STORDB_RECORD_LENGTH);
static_assert(DF_END <= STORDB_RECORD_LENGTH);

// Copies the area [from, to) up to its first NUL; the destination holds the
// whole area and a NUL.
template <std::size_t N>
void text(char (&dst)[N], const unsigned char* bytes, std::size_t from, std::size_t to)
{
    // The view's length is the width of the area, so 12 to 22 gives at most 10 characters for the
    // database name.
    velor_copy_text(dst, velor_field_view(bytes + from, to - from));
}

}  // namespace

void stordb_decode(const unsigned char* bytes, stordb_record* rec)
{
    *rec = stordb_record{};
    rec->time = raw_load<std::int32_t>(bytes, TIME);
    rec->type = raw_load<std::int32_t>(bytes, TYPE);
    stordb_oracle& o = rec->oracle;
    stordb_qsl& q = rec->qsl;
    // The struct was cleared above, so what a kind does not fill stays zero or empty.
    switch (rec->type) {
    case STORDB_ORACLE_SEGMENT:
        text(o.base, bytes, SEG_BASE, SEG_USER);
        text(o.user, bytes, SEG_USER, SEG_SEGMENT);
        text(o.segment, bytes, SEG_SEGMENT, SEG_TABLESPACE);
        text(o.tablespace, bytes, SEG_TABLESPACE, SEG_BYTES_TEXT);
        text(o.bytes_text, bytes, SEG_BYTES_TEXT, SEG_BLOCKS_TEXT);
        text(o.blocks_text, bytes, SEG_BLOCKS_TEXT, SEG_EXTENTS_TEXT);
        text(o.extents_text, bytes, SEG_EXTENTS_TEXT, SEG_BYTES);
        o.bytes = raw_load<float>(bytes, SEG_BYTES);
        o.blocks = raw_load<float>(bytes, SEG_BLOCKS);
        o.extents = raw_load<std::int32_t>(bytes, SEG_EXTENTS);
        break;
    // User, segment, extents and the text of the extents are not in this layout and keep their
    // cleared values.
    case STORDB_ORACLE_DATAFILE:
        text(o.base, bytes, DF_BASE, DF_TABLESPACE);
        text(o.tablespace, bytes, DF_TABLESPACE, DF_BYTES_TEXT);
        text(o.bytes_text, bytes, DF_BYTES_TEXT, DF_BLOCKS_TEXT);
        text(o.blocks_text, bytes, DF_BLOCKS_TEXT, DF_BYTES);
        o.bytes = raw_load<float>(bytes, DF_BYTES);
        o.blocks = raw_load<float>(bytes, DF_BLOCKS);
        break;
    case STORDB_QSL_TABLESPACE:
        text(q.instance, bytes, QSL_INSTANCE, QSL_DATABASE);
        text(q.database, bytes, QSL_DATABASE, QSL_TABLESPACE);
        text(q.tablespace, bytes, QSL_TABLESPACE, QSL_ID);
        q.tablespace_id = raw_load<std::int32_t>(bytes, QSL_ID);
        q.type_code = raw_load<std::int32_t>(bytes, QSL_TYPE);
        q.state = raw_load<std::int32_t>(bytes, QSL_STATE);
        q.total_pages = raw_load<std::int32_t>(bytes, QSL_TOTAL);
        q.useable_pages = raw_load<std::int32_t>(bytes, QSL_USEABLE);
        q.used_pages = raw_load<std::int32_t>(bytes, QSL_USED);
        q.free_pages = raw_load<std::int32_t>(bytes, QSL_FREE);
        q.high_water_mark = raw_load<std::int32_t>(bytes, QSL_HWM);
        q.extent_size = raw_load<std::int32_t>(bytes, QSL_EXTENT);
        q.prefetch_size = raw_load<std::int32_t>(bytes, QSL_PREFETCH);
        q.containers = raw_load<std::int32_t>(bytes, QSL_CONTAINERS);
        break;
    default: break;
    }
}
