// The rate table tree and the user and project information tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pricing_fixture.h"
#include "rate_tree.h"
#include "up_info.h"

namespace {

using namespace pricing_fixture;

class Tables : public data_dir::data_dir_test {};

// The six records are, by index: 0 B/G, 1 A/W, 2 the deleted B/G, 3 C/P, 4 B/G and 5 B/I. The
// expected offsets and list sizes below follow from this order, so a record added or moved here
// changes them.
TEST_F(Tables, TreeHoldsTablesByNameAndListsLatestFirst)
{
    const std::string path = file("A_tariff.sys");
    rate_record gone = rate("B", 'G', 9);
    gone.deleted = 1;
    write_rates(path, {rate("B", 'G', 1, 0, 0, 1), rate("A", 'W', 2), gone, rate("C", 'P', 3, 4),
                       rate("B", 'G', 4, 0, 0, 2), rate("B", 'I', 5)});
    const int fd = ::open(path.c_str(), O_RDONLY);
    rtab_tree tree;
    ASSERT_EQ(velor_load_rtab(fd, &tree), VELOR_ER_NORMAL);

    std::vector<std::string> names;
    for (const auto& [name, table] : tree) names.push_back(table.name);
    // The file starts with B, yet the walk through the tree gives the names sorted, and B appears
    // once although several records carry it.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));

    const rtab* b = velor_find_rtab(tree, "B");
    ASSERT_NE(b, nullptr);
    const rtab_list& g = b->lists[velor_rtab_list_index('G')];
    // Records 0 and 4; the deleted record 2 is left out.
    ASSERT_EQ(g.size(), 2u);
    // Head: the last G record of B in the file; tail: the first.
    EXPECT_EQ(g.front().offset, 4 * RATE_RECORD_LENGTH);
    // The record at the head is index 4, offset 4 * 567 = 2268, and it was written with shift row
    // 2.
    EXPECT_EQ(g.front().shift_row, 2);
    EXPECT_EQ(g.back().offset, 0u);
    EXPECT_EQ(b->lists[velor_rtab_list_index('I')].size(), 1u);
    // The W record in the file belongs to A and must not turn up under B.
    EXPECT_TRUE(b->lists[velor_rtab_list_index('W')].empty());
    const rtab* c = velor_find_rtab(tree, "C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lists[velor_rtab_list_index('P')].front().queue_row, 4);
    // An unknown table gives null and no default table, and the next check shows that case counts.
    EXPECT_EQ(velor_find_rtab(tree, "D"), nullptr);
    EXPECT_EQ(velor_find_rtab(tree, "b"), nullptr);

    // A damaged record leaves no tree at all.
    std::string bytes = vt::read_file(path);
    // Column 4 of a key line is the type letter, so this damages record 3, the one of C.
    bytes[3 * RATE_RECORD_LENGTH + 4] = 'X';
    vt::write_file(path, bytes);
    // The same descriptor is loaded again without a seek, and tree still holds the three tables of
    // the first load. Records 0 to 2 are still good, so neither they nor the old tables may be
    // left after the failure.
    EXPECT_EQ(velor_load_rtab(fd, &tree), VELOR_ER_INVRECTYPE);
    EXPECT_TRUE(tree.empty());
    ::close(fd);
}

// Writes an authorization file and offers made-up password and group databases in place of the
// system's. The entries overlap on purpose: alice is in both sources, bob and lab carry a node
// name, and research has one gid in the file and another in the group list. The results land in
// the global up_tables, so each test builds them anew before it looks anything up.
class UpInfo : public data_dir::data_dir_test {
protected:
    void SetUp() override
    {
        data_dir_test::SetUp();
        uaf_record def_user = user("DEFAULT");
        put(def_user.description, "default user");
        put(def_user.grp1, "staff");
        put(def_user.cost_center, "CC0");
        // The DEFAULT user has this flag set so that a login without a record of its own can be
        // seen to inherit it.
        def_user.project_accounting = 1;
        uaf_record alice = user("alice");
        put(alice.description, "Alice desc");
        put(alice.grp1, "physics");
        alice.project_accounting = 1;
        alice.switch_gid = 1;
        uaf_record def_proj = project("DEFAULT", "", "", 200);
        put(def_proj.description, "default project");
        put(def_proj.grp2, "general");
        write_uaf(file("A_uaf.sys"), {def_user, def_proj, alice, user("bob", "N1"), project("research", "", "", 900),
                                      project("lab", "N1", "", 901)});
    }

    // Only the two accounting switches are set; the rest of the node record stays zero.
    static setup_node_record setup(int users, int projects)
    {
        setup_node_record s{};
        s.user_accounting = static_cast<std::int8_t>(users);
        s.project_accounting = static_cast<std::int8_t>(projects);
        return s;
    }

    // 70000 - 65536 = 4464, so an id cut to 16 bits would make alice and dave collide. carol
    // shares alice's uid and comes after her.
    static bool passwd(std::vector<up_passwd_entry>* e)
    {
        *e = {{"alice", 70000, "Alice Anders,,,"},
              {"nobody", 65534, "Nobody"},
              {"carol", 70000, "Carol"},
              {"dave", 4464, "Dave"}};
        return true;
    }
    // research is also a project with gid 900 in the file, and 100000 does not fit in 16 bits.
    static bool groups(std::vector<up_group_entry>* e)
    {
        *e = {{"research", 5}, {"wide", 100000}, {"nogroup", 65534}};
        return true;
    }
    // Plays a password database that cannot be read.
    static bool failing(std::vector<up_passwd_entry>*) { return false; }
};

TEST_F(UpInfo, BuiltFromAuthorizationFileAndSystemDatabases)
{
    const setup_node_record s = setup(1, 1);
    ASSERT_EQ(velor_init_up_info_from(&s, passwd, groups), VELOR_ER_NORMAL);

    const up_info_user* a = velor_find_up_info_user("alice");
    ASSERT_NE(a, nullptr);
    // alice is merged from two sources: the description and flags come from her record, the full
    // name and uid from the password entry. The full name keeps its trailing commas.
    EXPECT_STREQ(a->description, "Alice desc");
    EXPECT_STREQ(a->full_name, "Alice Anders,,,");
    EXPECT_EQ(a->uid, 70000);
    EXPECT_EQ(a->project_accounting, 1);
    EXPECT_EQ(a->switch_gid, 1);
    // Ids are kept whole: 70000 and 65534 are not 4464 and -2.
    EXPECT_EQ(velor_find_up_info_uid(70000), a);  // carol's duplicate uid does not take it
    EXPECT_STREQ(velor_find_up_info_uid(65534)->name, "nobody");
    EXPECT_STREQ(velor_find_up_info_uid(4464)->name, "dave");
    // A look-up by number has no DEFAULT to fall back on, unlike the look-ups by name.
    EXPECT_EQ(velor_find_up_info_uid(12345), nullptr);
    // A login only in the password database takes the DEFAULT user's fields.
    const up_info_user* n = velor_find_up_info_user("nobody");
    EXPECT_STREQ(n->description, "default user");
    EXPECT_STREQ(n->grp1, "staff");
    EXPECT_STREQ(n->cost_center, "CC0");
    EXPECT_EQ(n->project_accounting, 1);
    // Node records are not read; unknown names give DEFAULT.
    EXPECT_STREQ(velor_find_up_info_user("bob")->name, "DEFAULT");
    EXPECT_STREQ(velor_find_up_info_user("")->name, "DEFAULT");

    // Projects: a group named like a project keeps the project's gid.
    const up_info_project* r = velor_find_up_info_project("research");
    EXPECT_EQ(r->gid, 900);
    EXPECT_EQ(velor_find_up_info_gid(900), r);
    // Gid 5 of the group research is dropped altogether, not kept as a second way to the project.
    EXPECT_EQ(velor_find_up_info_gid(5), nullptr);
    const up_info_project* w = velor_find_up_info_gid(100000);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->name, "wide");
    // wide exists only as a group, so grp2 comes from the DEFAULT project.
    EXPECT_STREQ(w->grp2, "general");
    EXPECT_STREQ(velor_find_up_info_gid(65534)->name, "nogroup");
    EXPECT_STREQ(velor_find_up_info_project("lab")->name, "DEFAULT");
}

TEST_F(UpInfo, SwitchesOffKeepOnlyDefault)
{
    const setup_node_record s = setup(0, 0);
    // The failing reader would turn this into an error if it were called or its result used; with
    // the user switch off it does neither harm nor good.
    ASSERT_EQ(velor_init_up_info_from(&s, failing, groups), VELOR_ER_NORMAL);  // not read
    EXPECT_EQ(up_tables.user_head.size(), 1u);
    EXPECT_EQ(up_tables.proj_head.size(), 1u);
    EXPECT_STREQ(velor_find_up_info_user("alice")->name, "DEFAULT");
    EXPECT_EQ(velor_find_up_info_uid(70000), nullptr);
    EXPECT_EQ(velor_find_up_info_gid(100000), nullptr);
    // The user's project-accounting flag needs the node's switch too.
    const setup_node_record u = setup(1, 0);
    ASSERT_EQ(velor_init_up_info_from(&u, passwd, groups), VELOR_ER_NORMAL);
    // alice's record has both flags set to 1. With the project switch at 0 both read as 0,
    // switch_gid included.
    EXPECT_EQ(velor_find_up_info_user("alice")->project_accounting, 0);
    EXPECT_EQ(velor_find_up_info_user("alice")->switch_gid, 0);
}

TEST_F(UpInfo, FailuresAndMissingDefaults)
{
    const setup_node_record s = setup(1, 1);
    testing::internal::CaptureStderr();
    // With the user switch on, the same failing reader is now an error, and a message has to go
    // with it.
    EXPECT_EQ(velor_init_up_info_from(&s, failing, groups), VELOR_ER_PWERR);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());

    // Without DEFAULT records an unknown name finds nothing.
    write_uaf(file("A_uaf.sys"), {user("alice"), project("research")});
    ASSERT_EQ(velor_init_up_info_from(&s, passwd, groups), VELOR_ER_NORMAL);
    // zed is in neither source, and there is no DEFAULT record left to stand in for him.
    EXPECT_EQ(velor_find_up_info_user("zed"), nullptr);
    EXPECT_EQ(velor_find_up_info_project("zed"), nullptr);
    EXPECT_STREQ(velor_find_up_info_user("alice")->name, "alice");

    ::unlink(file("A_uaf.sys").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_init_up_info_from(&s, passwd, groups), VELOR_ER_OPENERR);
    testing::internal::GetCapturedStderr();
}

// A damaged authorization file is named once, by its reader, in the damage
// form (no system-error line: no call failed).
TEST_F(UpInfo, DamagedAuthorizationFileIsNamedOnce)
{
    const setup_node_record s = setup(1, 1);
    std::string bytes = vt::read_file(file("A_uaf.sys"));
    // Six bytes go and a newline comes back, so the file is five bytes short but still ends in a
    // newline. The damage has to be noticed by the length of the last record.
    vt::write_file(file("A_uaf.sys"), bytes.substr(0, bytes.size() - 6) + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_init_up_info_from(&s, passwd, groups), VELOR_ER_READERR);
    const std::string err = testing::internal::GetCapturedStderr();
    // find and rfind agree when the name occurs once, but also when it is missing; the next check
    // rules the second out.
    EXPECT_EQ(err.find("A_uaf.sys"), err.rfind("A_uaf.sys")) << err;
    EXPECT_NE(err.find("A_uaf.sys: damaged record"), std::string::npos) << err;
    EXPECT_EQ(err.find("errno"), std::string::npos) << err;
}

// Each pair gives the record length of its type: type 1 has 230 / 2 = 115 bytes, type 3 has 114 /
// 3 = 38. Row 0 is offset 0.
TEST(RowOffsets, RowTimesRecordLength)
{
    struct row_case {
        int type;
        std::int32_t row;
        off_t offset;
    } cases[] = {{1, 2, 230}, {2, 1, 366}, {3, 3, 114}, {4, 2, 94}, {5, 1, 101}, {6, 3, 201}, {7, 1, 69}, {4, 0, 0}};
    for (const auto& c : cases) {
        off_t off = -1;
        ASSERT_EQ(velor_row_to_offset(c.row, &off, c.type), VELOR_ER_NORMAL);
        EXPECT_EQ(off, c.offset) << c.type;
    }
    // Type 8 lies outside the 1 to 7 accepted above. The 7 is a marker: a refused call must leave
    // the caller's offset alone.
    off_t off = 7;
    EXPECT_EQ(velor_row_to_offset(1, &off, 8), VELOR_ER_INVOFFSET);
    EXPECT_EQ(off, 7);
}

}  // namespace
