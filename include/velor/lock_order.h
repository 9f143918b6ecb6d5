// The one order in which the command locks of the maintained files are
// taken, by every program that takes more than one of them.
//
// A maintenance command holds the command locks of its program's files
// (velor_command_locks), and the selection's commit holds those of the maps
// and the authorization file it replaces (select_work_files.h), each from
// the first lock to the end. Two holders that take two of the same files
// in opposite orders can each hold one and wait for the other for ever.
// So both take their locks in this order, whatever order their files are
// named or opened in: the selection's image map, queue map, database user
// and base maps, application ids, terminal parameters and authorization
// file keep the order A_config takes its own files in, and A_permit's two
// files come after every map.
#pragma once

#include <array>
#include <cstddef>

#include "velor/datafile.h"

inline constexpr std::array<data_file_id, 13> velor_lock_order = {
    VELOR_FID_CONFIG,   VELOR_FID_HOLIDAY,  VELOR_FID_IMGMAP, VELOR_FID_QUEUEMAP, VELOR_FID_ODB_USER,
    VELOR_FID_ODB_BASE, VELOR_FID_APP_ID,   VELOR_FID_SHIFT,  VELOR_FID_TERM_PAR, VELOR_FID_DBINST,
    VELOR_FID_UAF,      VELOR_FID_VALIDATE, VELOR_FID_TARIFF,
};

// Where the command lock of id comes in the order; a file that is not in it
// comes after every one that is.
constexpr std::size_t velor_lock_rank(data_file_id id)
{
    for (std::size_t i = 0; i < velor_lock_order.size(); ++i)
        if (velor_lock_order[i] == id) return i;
    return velor_lock_order.size();
}

static_assert(
    [] {
        for (std::size_t i = 0; i < velor_lock_order.size(); ++i)
            if (velor_lock_rank(velor_lock_order[i]) != i) return false;
        return true;
    }(),
    "a file stands in the lock order once");
