// The directory walk through the library: a directory swapped for a
// symbolic link while the walk runs, and the AFS command sequence with a
// fake fs command.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "afs_command.h"
#include "sampler_messages.h"
#include "storage_walk.h"
#include "probe_fixture.h"
#include "support.h"

namespace {

std::int64_t total_blocks(const storage_usage_tree& tree)
{
    std::int64_t n = 0;
    for (const auto& [key, t] : tree) n += t.blocks;
    return n;
}

std::int64_t blocks_of(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_blocks);
}

status_code walk(const std::string& dir, const storage_walk_options& options, storage_usage_tree* tree)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return storage_walk(dir, fd, options, tree);
}

storage_walk_options options_for(const std::string& dir)
{
    struct stat st;
    EXPECT_EQ(stat(dir.c_str(), &st), 0);
    storage_walk_options o;
    o.head_device = st.st_dev;
    return o;
}

std::string swap_from, swap_to;

// Replaces the directory just examined by a link to a directory outside.
void swap_for_link(int dir_fd, const char* name, int pass)
{
    if (pass != 1 || std::strcmp(name, "victim") != 0) return;
    ASSERT_EQ(renameat(dir_fd, name, AT_FDCWD, swap_from.c_str()), 0);
    ASSERT_EQ(symlinkat(swap_to.c_str(), dir_fd, name), 0);
}

TEST(Walk, DirectorySwappedForALinkIsNotFollowed)
{
    vt::temp_home home;
    const std::string t = home.path() + "/tree";
    const std::string outside = home.path() + "/outside";
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    vt::write_file(outside + "/secret", std::string(1 << 16, 's'));
    ASSERT_EQ(mkdir((t + "/victim").c_str(), 0755), 0);
    vt::write_file(t + "/victim/own", std::string(8192, 'o'));
    const std::int64_t victim_dir = blocks_of(t + "/victim");

    swap_from = home.path() + "/moved";
    swap_to = outside;
    storage_set_walk_hook(swap_for_link);
    storage_usage_tree tree;
    const status_code st = walk(t, options_for(t), &tree);
    storage_set_walk_hook(nullptr);
    // The directory counts as it was examined; neither the link's target nor
    // what the moved directory holds is counted, and the usage is not whole.
    EXPECT_EQ(st, SAMPLER_ER_CHDIRFAIL);
    EXPECT_EQ(total_blocks(tree), victim_dir);
}

TEST(Walk, TreeDeeperThanItsOpenDirectoriesIsWalkedWhole)
{
    vt::temp_home home;
    const std::string t = home.path() + "/tree";
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    const std::string deep = probe::make_chain(t, 40);
    ASSERT_EQ(link((deep + "/bottom").c_str(), (t + "/side/again").c_str()), 0);
    std::set<ino_t> linked;
    const std::int64_t expected = probe::blocks_below(t, &linked);
    for (const std::size_t max_open : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        SCOPED_TRACE(max_open);
        storage_walk_options o = options_for(t);
        o.max_open = max_open;
        storage_usage_tree tree;
        EXPECT_EQ(walk(t, o, &tree), SAMPLER_ER_NORMAL);
        EXPECT_EQ(total_blocks(tree), expected);
        ASSERT_EQ(tree.size(), 1u);
        EXPECT_EQ(tree.begin()->second.files, 40 * 4 + 1);
    }
}

std::string chain_top;
bool replace_parent = false;

// Inside t/a/b/c: moves c out of the tree, so that its ".." is no longer
// the directory the walk came through; with replace_parent b itself is
// moved away too and a new directory takes its name.
void move_while_inside(int, const char* name, int pass)
{
    if (pass != 1 || std::strcmp(name, "inside") != 0) return;
    ASSERT_EQ(rename((chain_top + "/a/b/c").c_str(), (chain_top + "/../c_out").c_str()), 0);
    if (!replace_parent) return;
    ASSERT_EQ(rename((chain_top + "/a/b").c_str(), (chain_top + "/../b_out").c_str()), 0);
    ASSERT_EQ(mkdir((chain_top + "/a/b").c_str(), 0755), 0);
    vt::write_file(chain_top + "/a/b/planted", std::string(9000, 'p'));
}

TEST(Walk, DirectorySetAsideIsReopenedOnlyWhenItIsTheSameDirectory)
{
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "its parent replaced" : "moved out of its parent");
        vt::temp_home home;
        chain_top = home.path() + "/tree";
        replace_parent = replace;
        const std::string t = chain_top;
        for (const char* d : {"", "/a", "/a/b", "/a/b/c"}) ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
        vt::write_file(t + "/a/b/c/inside", std::string(3000, 'i'));
        vt::write_file(t + "/a/b/late", std::string(6000, 'l'));  // read after the walk comes back to b
        std::set<ino_t> linked;
        const std::int64_t before = probe::blocks_below(t, &linked);
        storage_walk_options o = options_for(t);
        o.max_open = 1;
        storage_set_walk_hook(move_while_inside);
        storage_usage_tree tree;
        const status_code st = walk(t, o, &tree);
        storage_set_walk_hook(nullptr);
        if (!replace) {
            // b is found again by its name from the top and read to its end.
            EXPECT_EQ(st, SAMPLER_ER_NORMAL);
            EXPECT_EQ(total_blocks(tree), before);
        } else {
            // The directory now named b is another one: it is not read in
            // b's place (what b had left is missing, so the usage is not
            // whole), and it counts as a directory of its own once its
            // parent is read again.
            EXPECT_EQ(st, SAMPLER_ER_CHDIRFAIL);
            EXPECT_LE(total_blocks(tree), before + blocks_of(t + "/a/b") + blocks_of(t + "/a/b/planted"));
        }
    }
}

TEST(Walk, HardLinksCountOncePerWalkAndOverLongPathsAreWalked)
{
    vt::temp_home home;
    const std::string t = home.path() + "/tree";
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    std::string deep = t;
    std::int64_t dirs = 0;
    for (int i = 0; i < 30; ++i) {  // a path of more than 1500 characters
        deep += "/" + std::string(50, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
        dirs += blocks_of(deep);
    }
    vt::write_file(deep + "/file", std::string(4096, 'f'));
    ASSERT_EQ(link((deep + "/file").c_str(), (t + "/link").c_str()), 0);
    storage_usage_tree tree;
    EXPECT_EQ(walk(t, options_for(t), &tree), SAMPLER_ER_NORMAL);
    EXPECT_EQ(total_blocks(tree), dirs + blocks_of(t + "/link"));
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.begin()->second.files, 31);
}

// A tree whose owner moves things while it is walked. The two directories
// are named by the order the walk reads them in: "F" is walked before "S".
// The move is made when the walk meets the trigger: S's entry in the top
// directory (F is then walked, S not yet read) or "mark", a file of F (F
// is being read).
struct tree_change {
    const char* why;
    std::vector<const char*> dirs;  // made below the top, with F and S
    std::vector<const char*> files;
    const char* trigger;  // "S" or "mark"
    const char* action;   // "rename", "append" or "create"
    const char* from;
    const char* to;
};

std::function<void(int dir_fd, const char* name, int pass)> on_visit;

void call_on_visit(int dir_fd, const char* name, int pass)
{
    if (on_visit) on_visit(dir_fd, name, pass);
}

// The names of a directory's entries in the order readdir gives them.
std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    EXPECT_NE(d, nullptr) << dir;
    while (const dirent* de = d != nullptr ? readdir(d) : nullptr)
        if (de->d_name[0] != '.') names.push_back(de->d_name);
    if (d != nullptr) closedir(d);
    return names;
}

// What a walk of the tree as it is now must count: blocks and entries.
std::pair<std::int64_t, std::int64_t> usage_below(const std::string& dir)
{
    std::pair<std::int64_t, std::int64_t> u{0, 0};
    for (const std::string& name : listing(dir)) {
        struct stat st;
        EXPECT_EQ(lstat((dir + "/" + name).c_str(), &st), 0);
        if (st.st_blocks > 0) {
            u.first += st.st_blocks;
            u.second += 1;
        }
        if (S_ISDIR(st.st_mode)) {
            const auto below = usage_below(dir + "/" + name);
            u.first += below.first;
            u.second += below.second;
        }
    }
    return u;
}

std::pair<std::int64_t, std::int64_t> usage_of(const storage_usage_tree& tree)
{
    std::pair<std::int64_t, std::int64_t> u{0, 0};
    for (const auto& [key, t] : tree) {
        u.first += t.blocks;
        u.second += t.files;
    }
    return u;
}

// The top directory with "one" and "two" below it; *first and *second are
// their names in the order the walk reads them.
std::string make_two_directories(const vt::temp_home& home, std::string* first, std::string* second)
{
    const std::string t = home.path() + "/tree";
    for (const char* d : {"", "/one", "/two"}) EXPECT_EQ(mkdir((t + d).c_str(), 0755), 0);
    const std::vector<std::string> order = listing(t);
    *first = order.at(0);
    *second = order.at(1);
    vt::write_file(t + "/" + *first + "/mark", "m");
    return t;
}

std::string resolve(const std::string& rel, const std::string& first, const std::string& second)
{
    std::string r = rel;
    if (r[0] == 'F') r.replace(0, 1, first);
    if (r[0] == 'S') r.replace(0, 1, second);
    return r;
}

TEST(WalkOfAChangingTree, EveryByteCountsOnceWhateverMovesWhere)
{
    const tree_change cases[] = {
        {"a file from a directory not yet walked into one walked", {}, {"S/big"}, "S", "rename", "S/big", "F/big"},
        {"a file from a walked directory into one not yet walked", {}, {"F/big"}, "S", "rename", "F/big", "S/big"},
        {"a file into a walked directory deeper down",
         {"F/a", "F/a/b"},
         {"S/big"},
         "S",
         "rename",
         "S/big",
         "F/a/b/big"},
        {"a file into the directory being read", {}, {"S/big"}, "mark", "rename", "S/big", "F/big"},
        {"a directory into a walked directory",
         {"S/sub", "S/sub/deep"},
         {"S/sub/x", "S/sub/deep/big"},
         "S",
         "rename",
         "S/sub",
         "F/sub"},
        {"a directory into one not yet walked",
         {"F/sub", "F/sub/deep"},
         {"F/sub/x", "F/sub/deep/big"},
         "S",
         "rename",
         "F/sub",
         "S/sub"},
        {"a file written", {}, {"S/big"}, "S", "append", "S/big", ""},
        {"a file made in a walked directory", {}, {}, "S", "create", "F/new", ""},
    };
    for (const std::size_t max_open : {std::size_t{1}, std::size_t{32}}) {
        for (const tree_change& c : cases) {
            SCOPED_TRACE(std::string(c.why) + ", open directories " + std::to_string(max_open));
            vt::temp_home home;
            std::string first, second;
            const std::string t = make_two_directories(home, &first, &second);
            const auto at = [&](const char* rel) { return t + "/" + resolve(rel, first, second); };
            for (const char* d : c.dirs) ASSERT_EQ(mkdir(at(d).c_str(), 0755), 0);
            for (const char* f : c.files) vt::write_file(at(f), std::string(1 << 18, 'b'));
            bool done = false;
            on_visit = [&](int, const char* name, int pass) {
                if (done || pass != 1 || (c.trigger[0] == 'S' ? second : std::string("mark")) != name) return;
                done = true;
                const std::string action = c.action;
                if (action == "rename") {
                    ASSERT_EQ(rename(at(c.from).c_str(), at(c.to).c_str()), 0);
                } else if (action == "append") {
                    vt::write_file(at(c.from), std::string(3 << 18, 'w'));
                } else {
                    vt::write_file(at(c.from), std::string(1 << 17, 'n'));
                }
            };
            storage_set_walk_hook(call_on_visit);
            storage_walk_options o = options_for(t);
            o.max_open = max_open;
            storage_usage_tree tree;
            const status_code st = walk(t, o, &tree);
            storage_set_walk_hook(nullptr);
            on_visit = nullptr;
            ASSERT_TRUE(done);
            EXPECT_EQ(st, SAMPLER_ER_NORMAL);
            EXPECT_EQ(usage_of(tree), usage_below(t));
        }
    }
}

// At every pass the file goes to the other directory: the tree never
// settles, the walk says so, and still nothing counts twice.
TEST(WalkOfAChangingTree, TreeThatKeepsChangingIsNotWhole)
{
    vt::temp_home home;
    std::string first, second;
    const std::string t = make_two_directories(home, &first, &second);
    vt::write_file(t + "/" + second + "/big", std::string(1 << 18, 'b'));
    std::string now_in = second;
    int moves = 0;
    on_visit = [&](int, const char* name, int) {
        if (second != name) return;
        const std::string to = now_in == first ? second : first;
        ASSERT_EQ(rename((t + "/" + now_in + "/big").c_str(), (t + "/" + to + "/big").c_str()), 0);
        now_in = to;
        ++moves;
    };
    storage_set_walk_hook(call_on_visit);
    storage_walk_options o = options_for(t);
    o.rounds = 3;
    storage_usage_tree tree;
    const status_code st = walk(t, o, &tree);
    storage_set_walk_hook(nullptr);
    on_visit = nullptr;
    EXPECT_EQ(st, SAMPLER_ER_UNSETTLED);
    EXPECT_EQ(moves, 4) << "the first reading and three passes";
    const auto counted = usage_of(tree), there = usage_below(t);
    EXPECT_LE(counted.first, there.first);
    EXPECT_LE(counted.second, there.second);
}

// A file preallocated beyond its size holds blocks that someone pays for;
// an empty file that holds none is not counted.
TEST(Walk, FileOfSizeZeroIsCountedByTheBlocksItHolds)
{
    vt::temp_home home;
    const std::string t = home.path() + "/tree";
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    vt::write_file(t + "/empty", "");
    {
        const int fd = open((t + "/kept").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const int rc = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20);
        const int saved = errno;
        close(fd);
        if (rc != 0) GTEST_SKIP() << "the file system refuses fallocate: " << std::strerror(saved);
    }
    struct stat st;
    ASSERT_EQ(lstat((t + "/kept").c_str(), &st), 0);
    ASSERT_EQ(st.st_size, 0);
    ASSERT_GE(st.st_blocks, (1 << 20) / 512);
    storage_usage_tree tree;
    EXPECT_EQ(walk(t, options_for(t), &tree), SAMPLER_ER_NORMAL);
    EXPECT_EQ(total_blocks(tree), st.st_blocks);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree.begin()->second.files, 1) << "the empty file counts nothing";
}

// A fake fs command: logs its arguments, one invocation a line, and answers
// as an AFS server would. Directories named "foreign" are served by another
// host, "admin" already grants the administrators, "bad" cannot be listed.
const char* fake_fs = R"(#!/bin/sh
log="$(dirname "$0")/fs.log"
printf '%s|' "$@" >> "$log"
echo >> "$log"
case "$1" in
whereis)
  case "$3" in
  */foreign) echo "File $3 is on host otherhost" ;;
  *) echo "File $3 is on host thishost.example" ;;
  esac ;;
listacl)
  case "$3" in
  */bad) exit 1 ;;
  */admin) printf 'Access list for %s is\nNormal rights:\n  system:administrators rlidwka\n  carol rl\n' "$3" ;;
  *) printf 'Access list for %s is\nNormal rights:\n  alice rlidwka\n  system:anyuser rl\nNegative rights:\n  bob w\n' "$3" ;;
  esac ;;
esac
exit 0
)";

class AfsWalk : public testing::Test {
protected:
    void SetUp() override
    {
        tree = home.path() + "/afs";
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        vt::write_file(home.path() + "/fs", fake_fs);
        ASSERT_EQ(chmod((home.path() + "/fs").c_str(), 0755), 0);
        setenv("VELOR_AFS_COMMAND", (home.path() + "/fs").c_str(), 1);
    }
    void TearDown() override { unsetenv("VELOR_AFS_COMMAND"); }

    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::istringstream in(vt::read_file(home.path() + "/fs.log"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    storage_walk_options afs_options()
    {
        storage_walk_options o = options_for(tree);
        o.afs = true;
        o.afs_backup = ".backup";
        o.node_name = "thishost";
        return o;
    }

    vt::temp_home home;
    std::string tree;
};

TEST_F(AfsWalk, GrantsWalksAndRestoresEachServedDirectory)
{
    for (const char* d : {"/one", "/admin", "/foreign", "/.backup"}) ASSERT_EQ(mkdir((tree + d).c_str(), 0755), 0);
    storage_usage_tree tree_usage;
    EXPECT_EQ(walk(tree, afs_options(), &tree_usage), SAMPLER_ER_NORMAL);

    const std::string one = tree + "/one", admin = tree + "/admin", foreign = tree + "/foreign";
    std::map<std::string, std::vector<std::string>> by_dir;  // siblings come in directory order
    for (const std::string& l : log()) {
        const std::size_t a = l.find('|') + 1, b = l.find('|', a) + 1;
        by_dir[l.substr(b, l.find('|', b) - b)].push_back(l);
    }
    EXPECT_EQ(by_dir.size(), 3u) << "the backup volume is not looked at";
    EXPECT_EQ(by_dir[one],
              (std::vector<std::string>{
                  "whereis|-path|" + one + "|",
                  "listacl|-path|" + one + "|",
                  "setacl|-dir|" + one + "|-acl|system:administrators|rl|alice|rlidwka|system:anyuser|rl|-clear|",
                  "setacl|-dir|" + one + "|-acl|alice|rlidwka|system:anyuser|rl|-clear|",
                  "setacl|-dir|" + one + "|-acl|bob|w|-negative|",
              }));
    EXPECT_EQ(by_dir[admin],
              (std::vector<std::string>{"whereis|-path|" + admin + "|", "listacl|-path|" + admin + "|"}));
    EXPECT_EQ(by_dir[foreign], (std::vector<std::string>{"whereis|-path|" + foreign + "|"}));
}

TEST_F(AfsWalk, RightsAreRestoredWhenTheWalkFails)
{
    const std::string one = tree + "/one", bad = one + "/bad";
    ASSERT_EQ(mkdir(one.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(bad.c_str(), 0755), 0);
    storage_usage_tree usage;
    EXPECT_EQ(walk(tree, afs_options(), &usage), SAMPLER_ER_AFSCMDERR);
    EXPECT_EQ(log(),
              (std::vector<std::string>{
                  "whereis|-path|" + one + "|",
                  "listacl|-path|" + one + "|",
                  "setacl|-dir|" + one + "|-acl|system:administrators|rl|alice|rlidwka|system:anyuser|rl|-clear|",
                  "whereis|-path|" + bad + "|",
                  "listacl|-path|" + bad + "|",
                  "setacl|-dir|" + one + "|-acl|alice|rlidwka|system:anyuser|rl|-clear|",
                  "setacl|-dir|" + one + "|-acl|bob|w|-negative|",
              }));
}

TEST(AfsAccessList, EntryLinesNeedANameAndRights)
{
    storage_acl acl;
    EXPECT_EQ(storage_afs_parse_acl("Normal rights:\n  lonely\n", &acl), SAMPLER_ER_SCANFERR);
}

}  // namespace
