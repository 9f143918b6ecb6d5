// A temporary installation for the crypto library tests: home, bin and data
// directories in velor_env, and a copy of a built library in bin.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "support.h"
#include "velor/env.h"

namespace neb_test {

namespace fs = std::filesystem;

inline std::string built_library() { return vt::build_home() + "/bin/neb/neblib/libneblib.so"; }
inline std::string library_without_an_entry()
{
    return vt::build_home() + "/../setup/neb/missing_entry/neb/neblib/libneblib.so";
}

// Puts library at dir/neb/neblib/libneblib.so, mode 0755.
inline void install_library(const std::string& library, const std::string& dir)
{
    fs::create_directories(dir + "/neb/neblib");
    const std::string target = dir + "/neb/neblib/libneblib.so";
    fs::copy_file(library, target, fs::copy_options::overwrite_existing);
    ::chmod(target.c_str(), 0755);
}

class installation : public ::testing::Test {
protected:
    void SetUp() override
    {
        vt::point_env_at(VELOR_ENV_HOME, home.path());
        vt::point_env_at(VELOR_ENV_BIN, bin());
        vt::point_env_at(VELOR_ENV_DATA, home.data());
    }
    std::string bin() const { return home.path() + "/bin"; }
    std::string data_file(const std::string& name) const { return home.data() + "/" + name; }

    vt::temp_home home{false};
};

// Runs fn in a child process with its standard error captured.
inline vt::run_result captured(const std::function<int()>& fn)
{
    return vt::in_child([](void* f) { return (*static_cast<const std::function<int()>*>(f))(); },
                        const_cast<std::function<int()>*>(&fn));
}

inline mode_t file_mode(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace neb_test
