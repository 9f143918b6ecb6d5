// A home for A_probe runs: the setup file, a fixture mount list that
// names the test tree as a disk, and the parameter file.
#pragma once

#include <cstdlib>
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
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        const std::string text = vt::read_file(sample());
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            out.push_back(text.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return out;
    }

    vt::temp_home home;
    bool ok = false;
};

}  // namespace probe
