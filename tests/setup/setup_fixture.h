// A temporary home for runs of A_config, with its file set created through
// the program's own start-up offers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>
#include "support.h"

namespace setup_test {

// Answers to the seven creation offers of a fresh data directory.
inline const std::string create_all = "y\ny\ny\ny\ny\ny\ny\n";

struct SetupHome : ::testing::Test {
    vt::temp_home home;

    vt::run_result config(const std::vector<std::string>& args, const std::string& input = "")
    {
        return vt::run(vt::build_bin("A_config"), args, home.env(), input);
    }
    // Creates the file set (the first run answers every offer) and checks
    // that it is complete.
    void fresh()
    {
        const vt::run_result r = config({"ident"}, create_all);
        ASSERT_EQ(r.status, 1) << r.err;
    }
    std::string data(const std::string& name) const { return home.data() + "/" + name; }
    std::string file(const std::string& name) const { return vt::read_file(data(name)); }
    // A listing file's name inside the home, quoted for the command line.
    std::string listing(const std::string& name) const { return home.file(name); }
    std::string output(const std::string& name) const { return "/output=\"" + listing(name) + "\""; }
    static mode_t mode_of(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
};

// The fixed-width rows of a record file.
inline std::vector<std::string> rows_of(const std::string& text, std::size_t length)
{
    std::vector<std::string> rows;
    for (std::size_t i = 0; i + length <= text.size(); i += length) rows.push_back(text.substr(i, length));
    return rows;
}

inline std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
    return s;
}

}  // namespace setup_test
