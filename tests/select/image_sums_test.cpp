// A piece's shift list joins its session's image sums as the merge of the
// two lists leaves them: a session's first piece, whose rows ascend one
// node each, and every other shape, against select_add_shifts itself.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include "select_handler_support.h"
#include "select_shifts.h"

namespace {

shift_node node_of(std::int32_t row, float base)
{
    shift_node n;
    n.fraction = base / 8.0f;
    n.offset = row;
    for (std::size_t k = 0; k < n.stats.size(); ++k) {
        n.stats[k] = base + static_cast<float>(k) / 3.0f;
        n.carry[k] = static_cast<float>(k) * 1e-9f;
    }
    return n;
}

shift_list list_of(const std::vector<std::int32_t>& rows, float base)
{
    shift_list list;
    for (const std::int32_t row : rows) list.push_back(node_of(row, base + static_cast<float>(row)));
    return list;
}

bool same_nodes(const shift_list& a, const shift_list& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0) return false;
    return true;
}

TEST(ImageSums, JoinAsTheMergeLeavesThem)
{
    const std::vector<std::vector<std::int32_t>> pieces = {{}, {3}, {0, 1}, {1, 4, 9}, {2, 2}, {5, 1}, {1, 3, 2}};
    const std::vector<std::vector<std::int32_t>> sums = {{}, {3}, {0, 2, 4}};
    for (const auto& piece_rows : pieces) {
        for (const auto& sum_rows : sums) {
            select_proc_info_struct s;
            s.user_stats = list_of(piece_rows, 1.0f);
            s.image_sum_stats = list_of(sum_rows, 100.0f);
            shift_list want = s.image_sum_stats;
            select_add_shifts(&want, s.user_stats, 'S');
            select_join_image_sums(&s);
            EXPECT_TRUE(same_nodes(s.image_sum_stats, want))
                << "piece of " << piece_rows.size() << " rows into sums of " << sum_rows.size();
            EXPECT_TRUE(s.user_stats.empty());
        }
    }
}

}  // namespace
