// A_permit killed at its password prompt leaves no core, so no dump can
// hold the password typed; at its command prompt a core is made as usual.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "permit_fixture.h"

namespace {

class PermitCore : public pt::PermitHome {
protected:
    // Runs A_permit with args on a terminal in the home's directory, ends it
    // with SIGQUIT once prompt shows, and tells whether a core was made.
    bool core_at(const std::vector<std::string>& args, const std::string& prompt)
    {
        std::vector<std::string> envs;
        for (const auto& [k, v] : home.env()) envs.push_back(k + "=" + v);
        const std::string bin = vt::build_bin("A_permit");
        std::string seen;
        const bool core = vt::core_when_quit_at(
            home.path(), prompt,
            [&] {
                std::vector<char*> argv{const_cast<char*>("A_permit")};
                for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                std::vector<char*> envp;
                for (std::string& e : envs) envp.push_back(e.data());
                envp.push_back(nullptr);
                execve(bin.c_str(), argv.data(), envp.data());
            },
            &seen);
        EXPECT_NE(seen.find(prompt), std::string::npos) << seen;
        return core;
    }
};

TEST_F(PermitCore, NoCoreAtThePasswordPrompt)
{
    create_files();
    if (!core_at({}, "AUTHORIZE>")) GTEST_SKIP() << "this system makes no core at the command prompt";
    EXPECT_FALSE(core_at({"add", "/project", "pz", "/gid=4444", "/password"}, "Password:"));
    // The command still works to the end when the password is typed.
    const vt::run_result r = permit({"add", "/project", "pz", "/gid=4444", "/password"}, "Secret1\n");
    EXPECT_EQ(r.status % 2, 1) << r;
}

}  // namespace
