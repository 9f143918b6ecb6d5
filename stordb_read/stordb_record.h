// Records of the database storage file "A_dbstorage.sys".
//
// The file is written by a database storage collector outside the suite:
// 944-byte binary records in the machine's byte order, one of three kinds
// told by the record type. Each field is taken from its offset with its
// area's width as the bound, so an area the collector left unterminated is
// cut at its end and never read beyond.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t STORDB_RECORD_LENGTH = 944;

inline constexpr std::int32_t STORDB_ORACLE_SEGMENT = 13;
inline constexpr std::int32_t STORDB_ORACLE_DATAFILE = 17;
inline constexpr std::int32_t STORDB_QSL_TABLESPACE = 23;

// Type 13 (segment) and type 17 (data file); user and the extents are the
// segment's alone. A value the collector could not convert is -1.
struct stordb_oracle {
    char base[11];
    char user[32];
    char segment[83];
    char tablespace[66];
    char bytes_text[256];
    char blocks_text[259];
    char extents_text[257];
    float bytes;
    float blocks;
    std::int32_t extents;
};

// Type 23.
struct stordb_qsl {
    char instance[22];
    char database[73];
    char tablespace[132];
    std::int32_t tablespace_id;
    std::int32_t type_code;  // 1 SMS, 2 DMS; read as contents 0, 16, 32
    std::int32_t state;
    std::int32_t total_pages;
    std::int32_t useable_pages;
    std::int32_t used_pages;
    std::int32_t free_pages;
    std::int32_t high_water_mark;
    std::int32_t extent_size;
    std::int32_t prefetch_size;
    std::int32_t containers;
};

struct stordb_record {
    std::int32_t time;  // seconds since the epoch
    std::int32_t type;
    stordb_oracle oracle;  // types 13 and 17
    stordb_qsl qsl;        // type 23
};

// Decodes one whole record of STORDB_RECORD_LENGTH bytes. Records of an
// unknown type keep only their time and type.
void stordb_decode(const unsigned char* bytes, stordb_record* rec);
