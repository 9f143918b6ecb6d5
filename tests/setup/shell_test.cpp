// A_config's start-up, command dispatch and the DEFAULT node record verbs.
#include <gtest/gtest.h>

#include <string>
#include "setup_fixture.h"
#include "support.h"
#include "velor/sixbit.h"

namespace {

using setup_test::SetupHome;

// Checks A_config's work around its record verbs: creating the file set, refusing malformed
// commands, changing and reporting the DEFAULT node record, and writing listing files. Except for
// the two tests of the start-up offers, which need an empty home, each begins with fresh(). The
// node record tests read A_config.sys at fixed offsets, its second line at 411 and its third at
// 835, often against a copy taken before the command. Status 1 is success, 0 a warning, 2 a
// refused command and 4 a fatal error.
const char* const set_files[] = {"A_config.sys",   "A_holiday.sys", "A_imgmap.sys",   "A_queuemap.sys", "A_shift.sys",
                                 "A_term_par.sys", "A_dbinst.sys",  "A_odb_base.sys", "A_odb_user.sys"};

TEST_F(SetupHome, StartUpOffersEachFileAndIdentShowsTheirVersions)
{
    // Seven answers serve for nine files, because the two A_odb maps are created without a
    // question.
    const vt::run_result r = config({"ident"}, setup_test::create_all);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char* f : set_files) EXPECT_TRUE(vt::file_exists(data(f))) << f;
    EXPECT_EQ(file("A_config.sys").size(), 1641u);
    EXPECT_NE(r.err.find("created file - A_odb_base.sys"), std::string::npos);
    EXPECT_NE(r.err.find("created file - A_odb_user.sys"), std::string::npos);
    // Each file's version, in the order of the file set.
    const std::string versions[] = {"A_config.sys file version 5", "A_holiday.sys file version 1",
                                    "A_imgmap.sys file version 1", "A_queuemap.sys file version 1",
                                    "A_shift.sys file version 1",  "A_term_par.sys file version 2",
                                    "A_dbinst.sys file version 1"};
    // Each search starts where the last one matched, so the loop fails on a version that is
    // missing or out of order.
    std::size_t at = r.err.find("A_config Utility Version V06.01");
    ASSERT_NE(at, std::string::npos) << r.err;
    for (const std::string& v : versions) {
        const std::size_t next = r.err.find(v, at);
        ASSERT_NE(next, std::string::npos) << v << "\n" << r.err;
        at = next;
    }
}

TEST_F(SetupHome, RefusedOfferEndsWithTheOpenStatusAndCreatesNothing)
{
    // End of input counts as a refusal, just like an explicit n.
    for (const std::string& answer : {std::string("n\n"), std::string("")}) {
        const vt::run_result r = config({"ident"}, answer);
        EXPECT_EQ(r.status, 4) << r.err;  // the open error, fatal
        EXPECT_NE(r.out.find("Do you want to create a new file ? [n]: "), std::string::npos);
        // The A_odb maps must be absent as well, although they need no consent: a refused offer
        // ends the run before anything is made.
        for (const char* f : set_files) EXPECT_FALSE(vt::file_exists(data(f))) << f;
    }
}

TEST_F(SetupHome, DatabaseMapsAreCreatedWithoutAsking)
{
    fresh();
    // Only one map is taken away, so the next run has exactly this file to replace.
    std::remove(data("A_odb_user.sys").c_str());
    const vt::run_result r = config({"ident"});
    EXPECT_EQ(r.status, 1) << r.err;
    // The run gets no input, so a question here would have been refused.
    EXPECT_EQ(r.out.find("create a new file"), std::string::npos);
    EXPECT_NE(r.err.find("created file - A_odb_user.sys"), std::string::npos);
    // The new map is not empty: it starts with a DEFAULT row.
    EXPECT_EQ(file("A_odb_user.sys").substr(0, 11), "0100DEFAULT");
}

TEST_F(SetupHome, CommandsWithoutTheirFileOrWithForbiddenPairsAreRefused)
{
    fresh();
    struct refused {
        std::vector<std::string> args;
        int status;
        const char* text;
    };
    // The first four give a qualifier without the record kind it belongs to. The last three pair a
    // verb or kind with a qualifier it does not take. Each case needs at least two arguments,
    // since the failure messages print args[1].
    const refused cases[] = {
        {{"add", "/description=x"}, 2, "Conflicting or missing command line elements."},
        {{"modify", "/description=x"}, 2, "Conflicting or missing command line elements."},
        {{"remove", "/confirm"}, 2, "Conflicting or missing command line elements."},
        {{"report", "/batch"}, 2, "Conflicting or missing command line elements."},
        {{"remove", "/holiday", "25-Dec-2006", "/confirm"}, 2, "Invalid combination of command elements"},
        {{"default", "/terminal"}, 2, "Invalid combination of command elements"},
        {{"add", "/queue", "q1", "/batch", "/days=monday"}, 2, "Invalid combination of command elements"},
    };
    for (const refused& c : cases) {
        const vt::run_result r = config(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << "\n" << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.args[0] << " " << c.args[1] << "\n" << r.err;
    }
}

// The holiday keyword of /DAYS is not the /HOLIDAY qualifier: it neither
// conflicts with the listing switches nor turns the report into the
// holiday listing.
TEST_F(SetupHome, HolidayDayOfAShiftListingIsNotTheHolidayQualifier)
{
    fresh();
    // This shift applies to holidays only, so the day filter below has one row to find.
    ASSERT_EQ(config({"add", "/shift", "HOL", "/start_time=0:00", "/days=holiday"}).status, 1);
    const vt::run_result r = config({"report", "/shift", "/days=(holiday)", "/notitles", "/noheading"});
    EXPECT_EQ(r.status, 1) << r.err;
    // Day and shift name side by side appear only if the shift listing was chosen.
    EXPECT_NE(r.out.find("Holidays  HOL "), std::string::npos) << r.out;
}

// The DEFAULT verb's checks: a refused value changes nothing.
TEST_F(SetupHome, DefaultRefusesValuesOutsideTheirRange)
{
    fresh();
    // Kept to prove at the end that none of the refused commands wrote to the file.
    const std::string before = file("A_config.sys");
    struct refused {
        std::string qualifier;
        const char* text;
    };
    // Lengths and numbers are tried just past their limits: 65 bytes for 64, 4 for 3, and 0 and 11
    // for the retry count. An interval of 7 is refused although 15 is accepted in the next test,
    // so the check is more than a lower and upper bound. The validation routine has to be a bare
    // path, without arguments.
    const refused cases[] = {
        {"/capacity_interval=7", "Invalid value entered on command line - 7"},
        {"/capacity_interval=61", "Invalid value entered on command line - 61"},
        {"/capacity_interval=0", "Invalid value entered on command line - 0"},
        {"/header=\"" + std::string(65, 'h') + "\"", "header is too long. Limited to 64 bytes"},
        {"/digit_separator=ab", "digit separator is too long. Limited to 1 bytes"},
        {"/radix_point=\"\"", "Invalid value entered on command line - "},
        {"/retry_count=0", "Invalid value entered on command line - 0"},
        {"/retry_count=11", "Invalid value entered on command line - 11"},
        {"/memory_demand_algorithm=7", "Invalid value entered on command line - 7"},
        {"/monprefix=abcd", "monetary prefix is too long. Limited to 3 bytes"},
        {"/validation_routine=\"/usr/bin/check -v\"", "Invalid value entered on command line - /usr/bin/check -v"},
    };
    for (const refused& c : cases) {
        const vt::run_result r = config({"default", c.qualifier});
        EXPECT_EQ(r.status, 2) << c.qualifier << "\n" << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.qualifier << "\n" << r.err;
    }
    // One comparison after the loop covers all cases, as they ran in turn on the same file.
    EXPECT_EQ(file("A_config.sys"), before);
}

TEST_F(SetupHome, DefaultChangesOnlyTheSettingsGiven)
{
    fresh();
    const std::string before = file("A_config.sys");
    // The verb without settings is allowed, but it ends as a warning and leaves the file alone.
    vt::run_result r = config({"default"});
    EXPECT_EQ(r.status, 0) << r.err;  // a warning
    EXPECT_NE(r.err.find("No node records modified"), std::string::npos) << r.err;
    EXPECT_EQ(file("A_config.sys"), before);

    // The header has exactly the 64 bytes allowed. user_accounting is both enabled and disabled in
    // one command, to pin down that disabling wins.
    r = config({"default", "/capacity_interval=15", "/header=\"" + std::string(64, 'h') + "\"",
                "/enable=(project_accounting,user_accounting)", "/disable=user_accounting", "/monsuffix=\" EU\"",
                "/proration_method=logout", "/gid_method=project", "/memory_demand_algorithm=6",
                "/validation_routine=\"/usr/local/bin/check\""});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("1 node record successfully modified"), std::string::npos) << r.err;
    const std::string after = file("A_config.sys");
    // Fields have fixed widths, so new values must not change the file's length; the offsets below
    // depend on that.
    ASSERT_EQ(after.size(), 1641u);
    // The second line is 424 bytes long, so the third starts at 411 + 424 = 835.
    const std::string line2 = after.substr(411, 424);
    EXPECT_EQ(line2.substr(206, 64), std::string(64, 'h'));
    // Numbers are stored padded with zeros to the width of their field.
    EXPECT_EQ(line2.substr(270, 3), "015");
    EXPECT_EQ(line2.substr(415, 2), "06");
    // The leading blank of the suffix is stored as a tab; the report below turns it back into a
    // blank.
    EXPECT_EQ(line2.substr(420, 3), "\tEU");
    const std::string line3 = after.substr(835, 405);
    // The two method choices are stored as digits, not as the words given.
    EXPECT_EQ(line3.substr(0, 4), "0204");
    // Options 11 (project accounting) on, 17 (user accounting) off.
    EXPECT_EQ(line3.substr(385, 19), "0000000000100000000");
    // What was not given stays as it was.
    EXPECT_EQ(after.substr(0, 411), before.substr(0, 411));
    // These seven bytes take in the five-digit retry count at offset 6 of the line, which the
    // command did not name.
    EXPECT_EQ(line3.substr(4, 7), before.substr(835 + 4, 7));

    r = config({"report"});
    // Reads the settings back through the program, which shows that what was stored is also
    // understood.
    EXPECT_NE(r.out.find("     Validation_Routine..........: /usr/local/bin/check\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     MonSuffix...................: \" EU\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     Proration_method............: Logout\n"), std::string::npos) << r.out;
}

// The node record's single-database password is never written back.
TEST_F(SetupHome, DefaultClearsTheSingleDatabasePassword)
{
    fresh();
    std::string record = file("A_config.sys");
    // Three bytes of 8 bits make four characters of 6 bits. There is no room for a terminator, so
    // the length is passed along below.
    char encoded[4];
    ASSERT_EQ(morvg_encode_string(reinterpret_cast<const unsigned char*>("abc"), 3, encoded), 0u);
    // Four characters replace four, which keeps the record's length and the position of each later
    // field.
    record.replace(107, 4, encoded, 4);
    vt::write_file(data("A_config.sys"), record);
    // An unrelated setting is changed, since any rewrite of the record has to clear the field.
    ASSERT_EQ(config({"default", "/retry_count=5"}).status, 1);
    const std::string after = file("A_config.sys");
    // All 32 bytes of the field are blank, not just the four that were planted.
    EXPECT_EQ(after.substr(107, 32), std::string(32, ' '));
    // Confirms that the record really was rewritten with the setting asked for.
    EXPECT_EQ(after.substr(411 + 424 + 6, 5), "00005");
}

TEST_F(SetupHome, NodeReportOfANewFile)
{
    fresh();
    vt::run_result r = config({"report"});
    EXPECT_EQ(r.status, 1) << r.err;
    // The full text is compared, so a change to a default, a label or the column spacing shows up
    // here. User accounting is the one option on in a new file.
    EXPECT_EQ(r.out,
              "\nNode = \"DEFAULT\"\n\n"
              "     Capacity_Interval...........: 60\n"
              "     CXbatch_proj_method.........: \n"
              "     Digit_Separator.............: ','\n"
              "     GID_method..................: GROUP_FILE\n"
              "     Header......................: \"VELOR UNIX/Linux Collector\"\n"
              "     Memory_Demand_Algorithm.....: 0\n"
              "     MonPrefix...................: \"$ \"\n"
              "     MonSuffix...................: \"\"\n"
              "     Proration_method............: Connect\n"
              "     Radix_Point.................: '.'\n"
              "     Retry_Count.................: 3\n"
              "     Validation_Routine..........: (none)\n"
              "     Xsession_Location...........: \"/usr/lib/X11/xdm/Xsession\"\n"
              "\n\n"
              "   Clump_Support.............: Disabled    Project_Accounting........: Disabled\n"
              "   CXbatch_Accounting........: Disabled    Proprietary_Software......: Disabled\n"
              "   Terminal_By_User..........: Disabled    User_Accounting...........:  ENABLED\n"
              "   DB_Absolute_Daily.........: Disabled    DB_User_Grouping..........: Disabled\n"
              "   DB_Absolute_Shift.........: Disabled\n\n");

    r = config({"report", "/flags"});
    // With /flags the settings block is dropped, and the option table follows the node heading
    // directly.
    EXPECT_EQ(r.out.find("Capacity_Interval"), std::string::npos);
    EXPECT_EQ(r.out.substr(0, 20), "\nNode = \"DEFAULT\"\n\n\n");
    EXPECT_NE(r.out.find("DB_Absolute_Shift"), std::string::npos);
}

TEST_F(SetupHome, ListingFilesAreNeverOverwritten)
{
    fresh();
    // No file of this name exists yet, so the listing is created and its path is named in the
    // closing message.
    vt::run_result r = config({"report", output("node.lis")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("writing report file"), std::string::npos);
    EXPECT_NE(r.err.find("report file " + listing("node.lis") + " is complete"), std::string::npos) << r.err;
    const std::string listed = vt::read_file(listing("node.lis"));
    EXPECT_EQ(listed.rfind("Resource Management & Chargeback", 0), 0u) << listed;
    EXPECT_NE(listed.find("Node = \"DEFAULT\""), std::string::npos);

    // The same command form now meets a file that is already there.
    vt::write_file(listing("kept.lis"), "keep me\n");
    for (const char* q : {"/shift", "/terminal", "/holiday"}) {
        r = config({"report", q, output("kept.lis")});
        // Only success is ruled out; the exact failure status is left open.
        EXPECT_NE(r.status, 1) << q;
        EXPECT_NE(r.err.find("Error opening file"), std::string::npos) << q << "\n" << r.err;
    }
    // The old content survives all three attempts, so the refusal comes before anything is
    // truncated or written.
    EXPECT_EQ(vt::read_file(listing("kept.lis")), "keep me\n");
}

}  // namespace
