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

// Where each file id comes in the order, indexed by id: the order's own
// places, and no_lock_rank for an id outside it.
inline constexpr std::size_t velor_no_lock_rank = velor_lock_order.size();

namespace velor_lock_order_table {

inline constexpr std::size_t id_limit = [] {
    data_file_id highest = 0;
    for (data_file_id id : velor_lock_order) highest = id > highest ? id : highest;
    return static_cast<std::size_t>(highest) + 1;
}();

inline constexpr std::array<std::size_t, id_limit> rank_of_id = [] {
    std::array<std::size_t, id_limit> ranks{};
    ranks.fill(velor_no_lock_rank);
    for (std::size_t i = 0; i < velor_lock_order.size(); ++i) {
        const data_file_id id = velor_lock_order[i];
        // A file standing twice would leave its first place unused.
        if (id < 0 || ranks[static_cast<std::size_t>(id)] != velor_no_lock_rank)
            throw "a file stands in the lock order once";
        ranks[static_cast<std::size_t>(id)] = i;
    }
    return ranks;
}();

}  // namespace velor_lock_order_table

// Where the command lock of id comes in the order; a file that is not in it
// comes after every one that is. A file a command locks must be in it: a
// plan of command locks naming one that is not does not compile
// (velor_lock_plan, maintenance/command_locks.h).
constexpr std::size_t velor_lock_rank(data_file_id id)
{
    using velor_lock_order_table::rank_of_id;
    return id >= 0 && static_cast<std::size_t>(id) < rank_of_id.size() ? rank_of_id[static_cast<std::size_t>(id)]
                                                                       : velor_no_lock_rank;
}

constexpr bool velor_lock_ranked(data_file_id id) { return velor_lock_rank(id) != velor_no_lock_rank; }

// Reached only by a constant initialization that names a file outside the
// order, which it stops from compiling (this function is not constexpr); at
// run time it ends the process, since the locks would be taken out of order.
[[noreturn]] void a_command_locked_file_has_no_place_in_the_lock_order(data_file_id id);

// Checks that every id has its place in the order (see above).
template <typename Range>
constexpr void velor_require_lock_ranks(const Range& ids)
{
    for (const auto& f : ids)
        if (!velor_lock_ranked(f.id)) a_command_locked_file_has_no_place_in_the_lock_order(f.id);
}
