/*
 * Checks how status codes become printed lines: without a resource bundle a message goes to stderr
 * as "%facility-severity-name, text", built from tables in the program, and with one the localized
 * text stands alone. Many tests make their calls in a child process, because the environment, the
 * facility registry and the missing-bundle notice are state of the whole process and would leak
 * between tests. The child's output and exit status come back to the parent for comparison. One
 * test drives the built command programs, and another calls the pattern formatter directly in the
 * test process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../library/env_internal.h"
#include "support.h"
#include "velor/env.h"
#include "velor/status.h"

namespace {

// Runs body in a child whose environment holds only VELOR_HOME=home, after
// the installation environment is established for the message printer.
vt::run_result in_home(const std::string& home, std::function<void()> body)
{
    // The callback receives a single void pointer, so home and body travel in this struct. It
    // points at locals of in_home, which stay alive until in_child has returned.
    struct ctx {
        const std::string* home;
        std::function<void()>* body;
    } c{&home, &body};
    auto r = vt::in_child(
        [](void* p) -> int {
            auto* c = static_cast<ctx*>(p);
            clearenv();
            setenv("VELOR_HOME", c->home->c_str(), 1);
            // The notice is limited to one per process. Resetting that memory lets the body count
            // from zero, whatever was printed before the child started.
            velor_forget_no_bundle_notice_for_tests();
            // 99 means the setup failed and body never ran. Callers that don't compare the status
            // notice it by the missing output.
            if (morvg_estab_env(8) != MORVG_ER_NORMAL) return 99;
            (*c->body)();
            // Expectations that failed in the child show in its output.
            return ::testing::Test::HasFailure() ? 98 : 0;
        },
        &c);
    // An ASSERT that fails inside body only leaves the body, and its report lands in the child's
    // stdout. Without this check the parent would not count it as a failure.
    EXPECT_NE(r.status, 98) << r.out;
    return r;
}

// A row's index is the message number in a code: velor_code(42, 1, 2) selects NOKEY with severity
// 2. NOKEY's key is absent from the bundle, which the fallback test needs.
const message_table_row test_rows[] = {
    {"MIXED", "char %c num %d text %s", "TRACEMSG"},
    {"NOKEY", "text %s", "MESSAGE_RVQUC9999E"},
    {"TEN", "%s %s %s %s %s %s %s %s %s %s %s %s", "TRACEMSG"},
};
// The registry keeps the address of the facility and tests compare it, so the object must outlive
// its registration.
const message_facility test_facility = {42, "TESTFAC", test_rows, std::size(test_rows)};

// what only labels a failure. line is the expected stderr text without its newline.
struct plain_case {
    const char* what;
    std::function<void()> print;
    const char* line;
};

// The letter comes from the code's severity and not from the table row: 1 prints S, 2 E, 3 I, and
// 7 prints F even for the success message. An unknown facility prints UNKNOWN and NONAME. A known
// one with an unused row, or one past the table such as 900, keeps its own name and prints NONAME.
// An argument that was not passed prints as nothing, hence the line ending in "a and ".
TEST(Messages, PlainLinesWithoutBundle)
{
    vt::temp_home home(false);
    const std::vector<plain_case> cases = {
        {"open error", [] { velor_type_error_message(VELOR_ER_OPENERR, "A_stat.sys"); },
         "%KELP-F-OPENERR, Error opening file -  A_stat.sys"},
        {"version mismatch", [] { velor_type_error_message(VELOR_ER_FILNOTCONV, "A_uaf.sys", 5, 8); },
         "%KELP-F-FILNOTCONV, File A_uaf.sys not converted. Version found - 5  Version expected - 8"},
        {"severity 7 prints F", [] { velor_type_error_message(velor_code(5, 35, 7)); },
         "%KELP-F-NORMAL, normal successful completion"},
        {"unknown facility", [] { velor_type_error_message(velor_code(99, 3, 2)); },
         "%UNKNOWN-E-NONAME, noname error message"},
        {"unknown facility success", [] { velor_type_error_message(velor_code(99, 0, 1)); },
         "%UNKNOWN-S-NONAME, noname error message"},
        {"warning", [] { velor_type_error_message(VELOR_ER_INVPRTRES); },
         "%KELP-W-INVPRTRES, Invalid response. Answer either Y or N"},
        {"information", [] { velor_type_error_message(VELOR_ER_NOVALIDENT, "bob"); },
         "%KELP-I-NOVALIDENT, no entries in the VELOR UNIX/Linux Collector Validation file for USER bob"},
        {"two texts", [] { velor_type_error_message(VELOR_ER_RENAMERR, "A_stat.sys", "A_stat.tmp"); },
         "%KELP-F-RENAMERR, Error renaming file from A_stat.sys to A_stat.tmp"},
        {"run time facility", [] { velor_type_error_message(MORVG_ER_ESTABENV); },
         "%MORVG-F-ESTABENV, error setting operating environment"},
        {"run time number", [] { velor_type_error_message(MORVG_ER_UNKFAC, -12); },
         "%MORVG-F-UNKFAC, unknown facility number -  -12"},
        {"unused run time row", [] { velor_type_error_message(velor_code(7, 15, 2)); },
         "%MORVG-E-NONAME, noname error message"},
        {"row past the table", [] { velor_type_error_message(velor_code(5, 900, 2)); },
         "%KELP-E-NONAME, noname error message"},
        {"missing arguments are empty", [] { velor_type_error_message(VELOR_ER_CONFLICT, "a"); },
         "%KELP-E-CONFLICT, Invalid combination of command elements - a and "},
        {"version", [] { EXPECT_EQ(velor_display_version(), VELOR_ER_VELORVER); },
         "%KELP-I-VELORVER, KELP UNIX/Linux Collector version 7.1.0"},
    };
    for (const auto& c : cases) {
        // A fresh child for each case is why the notice is expected every time. In a shared
        // process only the first case would print it.
        auto r = in_home(home.path(), c.print);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, std::string(c.line) + "\n") << c.what;
        EXPECT_EQ(r.out, "INFO: unable to load resource bundle\n") << c.what;
    }
}

TEST(Messages, ProgramFacilityConversions)
{
    vt::temp_home home(false);
    auto r = in_home(home.path(), [] {
        ASSERT_EQ(morvg_establish_facility(&test_facility), VELOR_ER_NORMAL);
        // Arguments are fitted to the conversions by value and not passed on as raw printf
        // arguments. That is why "yz" can serve %c, giving y, and 12 can serve %s.
        velor_type_error_message(velor_code(42, 0, 3), 'x', -5, "abc");
        velor_type_error_message(velor_code(42, 0, 2), "yz", 7, 12);  // text for %c, number for %s
    });
    EXPECT_EQ(r.err,
              "%TESTFAC-I-MIXED, char x num -5 text abc\n"
              "%TESTFAC-E-MIXED, char y num 7 text 12\n");
}

TEST(Messages, LongArgumentsAreCutNotOverrun)
{
    vt::temp_home home(false);
    auto r = in_home(home.path(), [] { velor_type_error_message(VELOR_ER_OPENERR, std::string(5000, 'a')); });
    ASSERT_EQ(r.status, 0);
    ASSERT_FALSE(r.err.empty());
    // The line is cut at 511 characters and the newline is added after the cut. The fixed part
    // takes 39, so 472 of the 5000 letters remain.
    EXPECT_EQ(r.err.size(), 511u + 1);
    EXPECT_EQ(r.err.substr(0, 40), "%KELP-F-OPENERR, Error opening file -  a");
}

TEST(Messages, NoBundleLineOncePerProcess)
{
    vt::temp_home home(false);
    auto r = in_home(home.path(), [] {
        velor_type_error_message(VELOR_ER_RNF);
        velor_type_error_message(VELOR_ER_EOF);
        // Set again before each call, because the value printed is the one errno holds at the
        // call, and printing the first report may change it.
        errno = 2;
        velor_type_syserr_message(VELOR_ER_READERR, "A_uaf.sys");
        errno = 2;
        velor_type_syserr_message(VELOR_ER_READERR, "A_uaf.sys");
    });
    // Four messages were printed, two of them with an errno line, yet the notice appears once.
    EXPECT_EQ(r.out, "INFO: unable to load resource bundle\n");
    EXPECT_EQ(r.err,
              "%KELP-E-RNF, Record not found\n"
              "%KELP-E-EOF, end of file detected\n"
              "%KELP-F-READERR, Error reading file - A_uaf.sys\n"
              "          UNIX errno =  2 - No such file or directory\n"
              "%KELP-F-READERR, Error reading file - A_uaf.sys\n"
              "          UNIX errno =  2 - No such file or directory\n");
}

// The report-and-return pair prints what the plain calls print and hands
// the code back. A saved errno is the one printed, whatever errno holds at
// the report; an errno of 0 (a damaged record, no failed call) prints no errno line. A
// number among the arguments is never taken for an errno. Both forms leave
// errno as the errno reported, for a caller that looks at it after.
TEST(Messages, ReportAndReturnPrintsAndGivesTheCodeBack)
{
    vt::temp_home home(false);
    auto r = in_home(home.path(), [] {
        EXPECT_EQ(velor_report(VELOR_ER_RNF), VELOR_ER_RNF);
        // A decoy: the report must print 5 for the saved EIO, and a 13 would show that the current
        // errno had been used.
        errno = EACCES;
        EXPECT_EQ(velor_report_syserr(VELOR_ER_WRITEERR, velor_saved_errno{EIO}, "A_tariff.sys"), VELOR_ER_WRITEERR);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(velor_report_syserr(VELOR_ER_RENAMERR, velor_saved_errno{ENOENT}, "a.new", "a"), VELOR_ER_RENAMERR);
        EXPECT_EQ(errno, ENOENT);
        errno = EACCES;
        EXPECT_EQ(velor_report_syserr(VELOR_ER_READERR, velor_saved_errno{0}, "A_uaf.sys"), VELOR_ER_READERR);
        EXPECT_EQ(errno, 0);
        errno = ENOSPC;
        // Without a saved errno the current one is printed, here 28. The 7 fills the placeholder
        // in the message text.
        EXPECT_EQ(velor_report_syserr(VELOR_ER_VROUTFAIL, 7), VELOR_ER_VROUTFAIL);
        EXPECT_EQ(errno, ENOSPC);
    });
    EXPECT_EQ(r.err,
              "%KELP-E-RNF, Record not found\n"
              "%KELP-F-WRITEERR, Error writing to file - A_tariff.sys\n"
              "          UNIX errno =  5 - Input/output error\n"
              "%KELP-F-RENAMERR, Error renaming file from a.new to a\n"
              "          UNIX errno =  2 - No such file or directory\n"
              "%KELP-F-READERR, Error reading file - A_uaf.sys\n"
              "%KELP-F-VROUTFAIL, custom validation routine failed return = 7\n"
              "          UNIX errno = 28 - No space left on device\n");
}

// Without a bundle the notice comes once per process, whichever road meets
// the missing bundle first: a confirmation's question, the messages after
// the answer, or both in turn.
TEST(Messages, NoBundleLineOncePerProcessOnEveryRoad)
{
    vt::temp_home home(false);
    const auto env = home.env();
    const std::string notice = "INFO: unable to load resource bundle\n";
    // Counts occurrences by restarting the search one character after each hit, and returns 0 when
    // there is none.
    const auto notices = [&](const std::string& out) {
        std::size_t n = 0;
        for (std::size_t at = out.find(notice); at != std::string::npos; at = out.find(notice, at + 1)) ++n;
        return n;
    };
    const std::string permit = vt::build_bin("A_permit");
    // Two questions (both files offered) and the messages after them.
    vt::run_result r = vt::run(permit, {"ident"}, env, "y\ny\n");
    // The programs exit with 1 on success, not 0, as the add and modify commands below do too.
    ASSERT_EQ(r.status, 1) << r;
    EXPECT_EQ(notices(r.out), 1u) << r;
    // Both names match the pattern "a*" used next, and the count of 2 modified records depends on
    // both being stored.
    for (const char* user : {"ann", "abe"}) ASSERT_EQ(vt::run(permit, {"add", user}, env).status, 1) << user;

    // A question answered "all", then the command's message.
    r = vt::run(permit, {"modify", "a*", "/description=X"}, env, "a\n");
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(notices(r.out), 1u) << r;
    // The bundle is first needed for the question's own text, so the notice must come before the
    // prompt.
    EXPECT_LT(r.out.find(notice), r.out.find("Modify ? [n]: ")) << r;
    EXPECT_NE(r.err.find("2 USER records successfully modified"), std::string::npos) << r;

    // Another program: the offer of a missing file refused, then the open
    // failure's message.
    r = vt::run(vt::build_bin("A_tariff"), {"ident"}, env, "n\n");
    EXPECT_EQ(notices(r.out), 1u) << r;
    EXPECT_NE(r.out.find("Do you want to create a new file ? [n]: "), std::string::npos) << r;
    EXPECT_NE(r.err.find("Error opening file -  A_tariff.sys"), std::string::npos) << r;
}

TEST(Messages, SystemErrorForms)
{
    // Taken from the C library rather than written out here. strerrordesc_np is a GNU extension
    // that gives the untranslated description of an error number.
    const std::string enospc = strerrordesc_np(ENOSPC);
    {
        vt::temp_home home(false);
        auto r = in_home(home.path(), [] {
            errno = ENOSPC;
            velor_type_syserr_message(VELOR_ER_WRITEERR, "A_stat.sys");
            errno = 4000;  // no text for this number
            velor_type_syserr_message(VELOR_ER_WRITEERR, "A_stat.sys");
        });
        // The number is padded to two places, and when the system has no description the line ends
        // after it, without the dash.
        EXPECT_EQ(r.err,
                  "%KELP-F-WRITEERR, Error writing to file - A_stat.sys\n"
                  "          UNIX errno = 28 - " +
                      enospc +
                      "\n"
                      "%KELP-F-WRITEERR, Error writing to file - A_stat.sys\n"
                      "          UNIX errno = 4000\n");
    }
    {
        vt::temp_home home(true);
        auto r = in_home(home.path(), [] {
            errno = ENOSPC;
            velor_type_syserr_message(VELOR_ER_WRITEERR, "A_stat.sys");
        });
        EXPECT_EQ(r.out, "");
        // The bundle replaces the first line and drops its prefix, but the errno line keeps the
        // same form as without a bundle.
        EXPECT_EQ(r.err, "Error writing to file - A_stat.sys\n          UNIX errno = 28 - " + enospc + "\n");
    }
}

TEST(Messages, LocalizedTextAloneWithBundle)
{
    vt::temp_home home(true);
    auto r = in_home(home.path(), [] {
        velor_type_error_message(VELOR_ER_CONFLICT, "x", "y");
        velor_type_error_message(VELOR_ER_FILNOTCONV, "A_uaf.sys", 5, 8);
        velor_type_error_message(VELOR_ER_NORMAL);    // never looked up
        velor_type_error_message(VELOR_ER_MEMALLOC);  // no arguments: the text as it stands
    });
    // Empty stdout also shows that the success message, which keeps its full prefix here, caused
    // no failed lookup.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Invalid combination of command elements - x and y\n"
              "File A_uaf.sys not converted. Version found - 5  Version expected - 8\n"
              "%KELP-S-NORMAL, normal successful completion\n"
              "Error allocating memory\n");
}

TEST(Messages, KeyMissingFromBundleFallsBackEveryTime)
{
    vt::temp_home home(true);
    // The bundle itself loads, and only the key is missing. The text then comes from the
    // facility's own table.
    auto r = in_home(home.path(), [] {
        ASSERT_EQ(morvg_establish_facility(&test_facility), VELOR_ER_NORMAL);
        velor_type_error_message(velor_code(42, 1, 2), "a");
        velor_type_error_message(velor_code(42, 1, 2), "b");
    });
    // Unlike the notice about a missing bundle, this one is repeated for each message that fails.
    EXPECT_EQ(r.out,
              "INFO: unable to retrieved message from resource bundle\n"
              "INFO: unable to retrieved message from resource bundle\n");
    EXPECT_EQ(r.err, "%TESTFAC-E-NOKEY, text a\n%TESTFAC-E-NOKEY, text b\n");
}

TEST(Messages, BundleInstalledWhileRunningIsUsedNext)
{
    vt::temp_home home(false);
    // Static, so the lambda can use it without a capture. It is assigned separately because a
    // static initializer runs once, while the test may be repeated in one process with a new home.
    static std::string help;
    help = home.help();
    auto r = in_home(home.path(), [] {
        velor_type_error_message(VELOR_ER_RNF);
        // The first message has already failed to find the bundle by now. The second prints
        // localized text only if that failure was not remembered and loading is tried again.
        std::filesystem::copy(vt::build_home() + "/help/kelpulcol", help + "/kelpulcol",
                              std::filesystem::copy_options::recursive);
        velor_type_error_message(VELOR_ER_RNF);
    });
    EXPECT_EQ(r.out, "INFO: unable to load resource bundle\n");
    EXPECT_EQ(r.err, "%KELP-E-RNF, Record not found\nRecord not found\n");
}

// Every catalogue key of both library tables is in the bundle, and the
// English text there says what the table's text says.
TEST(Messages, BundleHoldsEveryLibraryKey)
{
    vt::temp_home home(true);
    auto r = in_home(home.path(), [] {
        for (const message_facility* f : {&velorrtl_messages, &morvgrtl_messages}) {
            for (std::size_t i = 0; i < f->rows; ++i) {
                const message_table_row& row = f->table[i];
                // Rows without a name are gaps in the numbering, and the key TRACEMSG marks rows
                // that have no catalogue entry to check.
                if (!row.name || std::strcmp(row.key, "TRACEMSG") == 0) continue;
                std::string text;
                // The ASSERT ends the body at the first missing key, and in_home turns that into a
                // failure of the parent.
                ASSERT_EQ(velor_bundle_text(row.key, &text), bundle_status::found) << row.key;
                if (f != &velorrtl_messages) continue;  // shared keys take the library's wording
                std::vector<std::string> args;
                std::string expected;
                // Builds the expected text by putting A0, A1 and so on in place of %s and %d:
                // "from %s to %s" becomes "from A0 to A1". The bundle's pattern filled with the
                // same arguments must match, which also catches swapped placeholders. Looking at
                // p[1] is valid even for a final percent sign, as it is then the terminating zero.
                for (const char* p = row.text; *p; ++p) {
                    if (*p == '%' && (p[1] == 's' || p[1] == 'd')) {
                        args.push_back("A" + std::to_string(args.size()));
                        expected += args.back();
                        // Skips the conversion letter; the loop's own increment steps past the
                        // percent sign.
                        ++p;
                    } else {
                        expected += *p;
                    }
                }
                std::string got;
                velor_format_pattern(text, args, 99, &got);
                EXPECT_EQ(got, expected) << row.name;
            }
        }
        // A null output pointer asks only whether the key exists.
        for (const char* label : {"KELP_LABEL001", "KELP_LABEL002", "KELP_LABEL003", "KELP_LABEL004"})
            EXPECT_EQ(velor_bundle_text(label, nullptr), bundle_status::found) << label;
        EXPECT_EQ(velor_bundle_text("NO_SUCH_KEY", nullptr), bundle_status::no_key);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(Messages, FormatterBoundsAndRefusals)
{
    char out[1024];
    const char* none[] = {"x"};
    const char* p = "value {0}";
    // EXPECT_EQ on these pointers compares addresses: a refused call returns the pattern itself
    // and not a copy in out. Counts of 0, 11 and -1 are refused, and so is the unclosed brace
    // below.
    EXPECT_EQ(icu_format_message(p, 0, none, out), p);
    EXPECT_EQ(icu_format_message(p, 11, none, out), p);
    EXPECT_EQ(icu_format_message(p, -1, none, out), p);
    const char* bad = "broken {0";
    EXPECT_EQ(icu_format_message(bad, 1, none, out), bad);

    const char* two[] = {"x", "y"};
    // Placeholders select arguments by number, not by position. In the next pattern a doubled
    // apostrophe stands for one.
    EXPECT_STREQ(icu_format_message("{1}-{0}", 2, two, out), "y-x");
    EXPECT_STREQ(icu_format_message("it''s {0}", 1, two, out), "it's x");

    std::string long_arg(300, 'b');
    const char* one[] = {long_arg.c_str()};
    // A single argument is cut to 99 characters, so 300 letters give 101 characters with the
    // brackets.
    EXPECT_EQ(std::string(icu_format_message("[{0}]", 1, one, out)), "[" + std::string(99, 'b') + "]");

    std::string many;
    // 150 placeholders of 99 characters would need 14850 bytes. The result stops at 1023 plus the
    // terminating zero, and the returned pointer is out because formatting did take place.
    for (int i = 0; i < 150; ++i) many += "{0}";
    const char* r = icu_format_message(many.c_str(), 1, one, out);
    EXPECT_EQ(r, out);
    EXPECT_EQ(std::strlen(out), 1023u);
}

TEST(Messages, RegistrySlots)
{
    vt::temp_home home(false);
    auto r = in_home(home.path(), [] {
        EXPECT_EQ(velor_velor_messages[0], &velorrtl_messages);
        EXPECT_EQ(velor_velor_messages[1], &morvgrtl_messages);
        // Slots 0 and 1 belong to the libraries, so eight registrations fill slots 2 to 9.
        // Registering the same facility again is not merged but takes another slot, and the ninth
        // attempt finds none free.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(morvg_establish_facility(&test_facility), VELOR_ER_NORMAL);
        EXPECT_EQ(velor_velor_messages[2], &test_facility);
        EXPECT_EQ(velor_velor_messages[9], &test_facility);
        EXPECT_EQ(morvg_establish_facility(&test_facility), VELOR_ER_ESTABLISH);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "%KELP-F-ESTABLISH, Unable to establish program environment\n");
}

TEST(Messages, RegistrationFailsWhenTheEnvironmentCannotBeEstablished)
{
    vt::temp_home dir(false);
    static std::string config;
    config = dir.file("velor_uc.conf");
    // The file exists but does not name VELOR_HOME, and the child clears its environment, so
    // neither source gives a home directory.
    vt::write_file(config, "PATH=/bin\n");
    // Calls in_child directly, because in_home would set VELOR_HOME and establish the environment
    // beforehand.
    auto r = vt::in_child(
        [](void*) -> int {
            clearenv();
            velor_forget_no_bundle_notice_for_tests();
            velor_set_config_path_for_tests(config.c_str());
            if (morvg_establish_facility(&test_facility) != MORVG_ER_ESTABENV) return 1;
            // A failed registration must leave no trace in the table. The return values 1 and 2
            // tell which of the two checks failed.
            for (const message_facility* f : velor_velor_messages)
                if (f == &test_facility) return 2;
            return 0;
        },
        nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "INFO: unable to load resource bundle\n");
    EXPECT_EQ(r.err,
              "%KELP-F-READENV, Error reading VELOR_HOME variable from environment\n"
              "%MORVG-F-ESTABENV, error setting operating environment\n");
}

// Without a configuration file the open failure and what to set are the
// whole report: the caller ends with VELOR_ER_OPENERR (exit status 4).
TEST(Messages, RegistrationWithoutAConfigurationFileReportsTheOpenOnly)
{
    vt::temp_home dir(false);
    static std::string config;
    // Only the path is set and no file is written there, which separates this case from a file
    // that lacks the setting.
    config = dir.file("velor_uc.conf");
    auto r = vt::in_child(
        [](void*) -> int {
            clearenv();
            velor_forget_no_bundle_notice_for_tests();
            velor_set_config_path_for_tests(config.c_str());
            // The code of the failed open comes back as it is, not replaced by MORVG_ER_ESTABENV
            // as in the test above.
            if (morvg_establish_facility(&test_facility) != VELOR_ER_OPENERR) return 1;
            for (const message_facility* f : velor_velor_messages)
                if (f == &test_facility) return 2;
            return 0;
        },
        nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "%KELP-F-OPENERR, Error opening file -  " + config +
                         "\n          UNIX errno =  2 - No such file or directory\n" +
                         "%KELP-I-NOHOME, no installation found: set VELOR_HOME to its directory, or name it in " +
                         config + " (VELOR_HOME=directory)\n");
}

}  // namespace
