// A home for A_probe runs: the setup file, a fixture mount list that
// names the test tree as a disk, and the parameter file.
#pragma once

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support.h"
#include "velor/env.h"
#include "velor/setup.h"
#include "velor/storage_sample.h"

namespace probe {

inline int create_setup(void*)
{
    vt::forget_established_environment();
    if (morvg_estab_env(0) != MORVG_ER_NORMAL) return 1;
    return velor_create_setup() == VELOR_ER_NORMAL ? 0 : 1;
}

class probe_home {
public:
    probe_home()
    {
        setenv("VELOR_HOME", home.path().c_str(), 1);
        const vt::run_result r = vt::in_child(create_setup, nullptr);
        unsetenv("VELOR_HOME");
        ok = r.status == 0;
        mkdir(tree().c_str(), 0755);
        mounts("/dev/testdisk " + tree() + " ext4 rw 0 0\n");
    }

    std::string tree() const { return home.path() + "/tree"; }
    std::string sample() const { return home.data() + "/A_storage.sys"; }
    void params(const std::string& text) const { vt::write_file(home.data() + "/A_storage.par", text); }
    void mounts(const std::string& text) const { vt::write_file(home.path() + "/mounts", text); }

    vt::run_result run(const std::map<std::string, std::string>& extra = {}) const
    {
        std::map<std::string, std::string> env = home.env();
        env["VELOR_MOUNT_LIST"] = home.path() + "/mounts";
        for (const auto& [k, v] : extra) env[k] = v;
        return vt::run(vt::build_bin("A_probe"), {}, env);
    }

    // The sample file's lines, newlines removed.
    std::vector<std::string> lines() const { return vt::all_lines_of(vt::read_file(sample())); }

    vt::temp_home home;
    bool ok = false;
};

// What a walk should find below dir, counted by path: the blocks of every
// regular file and directory with a size, a regular file with several
// links once.
inline std::int64_t blocks_below(const std::string& dir, std::set<ino_t>* linked)
{
    std::int64_t n = 0;
    DIR* d = opendir(dir.c_str());
    EXPECT_NE(d, nullptr) << dir;
    if (d == nullptr) return 0;
    std::vector<std::string> names;
    while (const dirent* de = readdir(d))
        if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0) names.push_back(de->d_name);
    closedir(d);
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat st;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        if (S_ISREG(st.st_mode) && st.st_nlink > 1 && !linked->insert(st.st_ino).second) continue;
        if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && st.st_size > 0) n += st.st_blocks;
        if (S_ISDIR(st.st_mode)) n += blocks_below(path, linked);
    }
    return n;
}

inline std::int64_t blocks_below(const std::string& dir)
{
    std::set<ino_t> linked;
    return blocks_below(dir, &linked);
}

// A chain of directories, each level with a file and a side directory
// holding a file, so that every level has names left when the walk goes
// down from it.
inline std::string make_chain(const std::string& top, int levels)
{
    std::string deep = top;
    for (int i = 0; i < levels; ++i) {
        vt::write_file(deep + "/f", std::string(100 + i, 'f'));
        EXPECT_EQ(mkdir((deep + "/side").c_str(), 0755), 0);
        vt::write_file(deep + "/side/g", std::string(5000, 'g'));
        deep += "/d";
        EXPECT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    vt::write_file(deep + "/bottom", std::string(70000, 'b'));
    return deep;
}

}  // namespace probe
