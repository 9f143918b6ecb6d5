// The value of a /PASSWORD qualifier: the handler gets it, but no copy of
// the command that held it outlives the command, no message shows it, and
// the copy kept for /DISPLAY has it blanked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support.h"
#include "velor/command.h"

namespace {

status_code h_add()
{
    char* value = nullptr;
    std::int32_t length = 0;
    if (velor_get_value("add.password", &value, &length) == VELOR_ER_PRESENT) std::printf("password %s\n", value);
    return VELOR_ER_NORMAL;
}

qualifier_table_row add_quals[] = {
    {"password", nullptr, nullptr, nullptr, VELOR_VALUE_OPTIONAL},
    {"path", nullptr, nullptr, nullptr, VELOR_VALUE_REQUIRED},
    {},
};
verb_table_row verbs[] = {{"add", h_add, add_quals, nullptr, nullptr}, {}};

// Parses argv as a command line, runs the handler and prints what the
// process still holds of the command afterwards.
vt::run_result parse_and_run(std::vector<const char*> argv)
{
    return vt::in_child([&argv] {
        const status_code st = velor_parse_command(static_cast<int>(argv.size()), argv.data(), verbs, "T>");
        if (st != VELOR_ER_NORMAL) return 3;
        std::printf("display %s\n", display_cmd);
        velor_dispatch_command(verbs);
        return 0;
    });
}

TEST(CommandSecret, TheHandlerGetsThePasswordAndTheDisplayCopyDoesNot)
{
    for (const char* given : {"/password=Hush1", "/PASS=Hush1", "/pas = \"Hush1\"", "/password=Hush1/path=x"}) {
        SCOPED_TRACE(given);
        const bool path_given = std::strstr(given, "/path") != nullptr;
        const vt::run_result r =
            path_given ? parse_and_run({"t", "add", given}) : parse_and_run({"t", "add", given, "/path=x"});
        ASSERT_EQ(r.status, 0) << r;
        EXPECT_NE(r.out.find("password Hush1\n"), std::string::npos) << r;
        const std::size_t display = r.out.find("display ");
        ASSERT_NE(display, std::string::npos) << r;
        const std::string shown = r.out.substr(display, r.out.find('\n', display) - display);
        EXPECT_EQ(shown.find("Hush1"), std::string::npos) << shown;
        EXPECT_NE(shown.find("/path=x"), std::string::npos) << shown;
    }
}

TEST(CommandSecret, AMessageAboutAPasswordThatDoesNotParseLeavesItOut)
{
    for (const char* given : {"/password=\"Hush2", "/password=Hu\"sh2", "/password=(Hush2,x)"}) {
        SCOPED_TRACE(given);
        const vt::run_result r = parse_and_run({"t", "add", given});
        EXPECT_EQ(r.status, 3) << r;
        EXPECT_EQ(r.err.find("sh2"), std::string::npos) << r;
        EXPECT_FALSE(r.err.empty()) << r;
    }
    // Other values are still shown where they fail.
    const vt::run_result r = parse_and_run({"t", "add", "/path=\"open"});
    EXPECT_NE(r.err.find("\"open"), std::string::npos) << r;
}

TEST(CommandSecret, TheNextCommandFindsTheLastOneWiped)
{
    const vt::run_result r = vt::in_child([] {
        const char* argv[] = {"t", "add", "/password=Hush3"};
        char* line = nullptr;
        if (velor_get_command(3, argv, &line, "T>") != VELOR_ER_NORMAL) return 3;
        const std::size_t length = std::strlen(line);
        if (std::string(line, length).find("Hush3") == std::string::npos) return 4;
        velor_forget_command();
        // The buffer the command stood in is still the process's: none of
        // its bytes are left.
        for (std::size_t i = 0; i < length; ++i)
            if (line[i] != '\0') return 5;
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r;
}

}  // namespace
