// Interactive help through the probe's HELP verb, on a fixture help file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"
#include "velor/env.h"
#include "velor/help.h"

namespace {

const char* const fixture =
    "1 HELP\n"
    "The probe's introduction.\n"
    "1 SELECT\n"
    "Runs a selection.\n"
    "2 /AUDIT\n"
    "Writes audit records.\n"
    "2 /SINCE\n"
    "Start of the window.\n"
    "2 Examples\n"
    "Some examples.\n"
    "1 SHIFT\n"
    "Shift text.\n"
    "2 Subtopic_number_one\n"
    "one\n"
    "2 Subtopic_number_two\n"
    "two\n"
    "2 Subtopic_number_six\n"
    "six\n"
    "2 Subtopic_number_ten\n"
    "ten\n"
    "1 EXIT\n"
    "Ends the program.\n"
    "2\n"
    "Not shown.\n";

class Help : public ::testing::Test {
protected:
    Help() : home(false)
    {
        vt::write_file(home.help() + "/cmdloop_probe.hlp", fixture);
        env = home.env();
        env["TERM"] = "xterm";  // a terminal type, but the output is no terminal: no screen clear
    }

    vt::run_result help(const std::vector<std::string>& args, const std::string& input = "")
    {
        vt::run_result r = vt::run(vt::build_bin("cmdloop_probe"), args, env, input);
        const std::string info = "INFO: unable to load resource bundle\n";
        for (std::size_t at; (at = r.out.find(info)) != std::string::npos;) r.out.erase(at, info.size());
        return r;
    }

    vt::temp_home home;
    std::map<std::string, std::string> env;
};

const std::string intro = "\nHELP\n  The probe's introduction.\n";
const std::string topic_list = "\n  \n  Additional information available:\n\n  \n  SELECT    SHIFT    EXIT\n\n ";
const std::string select_text = "\nSELECT\n  Runs a selection.\n";
const std::string select_list =
    "\n    \n  Additional information available:\n\n  \n    /AUDIT    /SINCE\n    Examples\n\n ";

TEST_F(Help, WithoutTopicShowsTheIntroductionAndAsks)
{
    auto r = help({"help"});
    EXPECT_EQ(r.out, intro + topic_list + " Topic?  \n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Help, TopicWithSubtopics)
{
    auto r = help({"help", "sel"});
    EXPECT_EQ(r.out, select_text + select_list + "SELECT  Subtopic?  \n");
    EXPECT_EQ(r.status, 1);

    // Long names wrap before column 80.
    r = help({"help", "shift"});
    EXPECT_EQ(r.out,
              "\nSHIFT\n  Shift text.\n"
              "\n    \n  Additional information available:\n\n  "
              "\n    Subtopic_number_one    Subtopic_number_two    Subtopic_number_six"
              "\n    Subtopic_number_ten\n\n SHIFT  Subtopic?  \n");
}

TEST_F(Help, SubtopicPathAndAbbreviations)
{
    auto r = help({"help", "select", "/aud"});
    EXPECT_EQ(r.out, "\nSELECT\n\n  /AUDIT\n    Writes audit records.\n");
    r = help({"help", "SELECT/SINCE"});
    EXPECT_EQ(r.out, "\nSELECT\n\n  /SINCE\n    Start of the window.\n");

    // An abbreviation of two topics shows both and does not prompt.
    r = help({"help", "s"});
    EXPECT_EQ(r.out, select_text + "\nSHIFT\n  Shift text.\n");

    // The last topic has no subtopics (a line with only a number ends its text).
    r = help({"help", "exit"});
    EXPECT_EQ(r.out, "\nEXIT\n  Ends the program.\n");
}

TEST_F(Help, UnknownTopic)
{
    auto r = help({"help", "nothing"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nothing - topic not found\n");
    r = help({"help", "select", "/nothing"});
    EXPECT_EQ(r.err, "select /nothing - topic not found\n");
    // More topic words than levels are refused, not stored past the end.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "select ";
    r = help({"help", many});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("select - topic not found\n"), std::string::npos);
    r = help({"help", "help"});  // the introduction is not a topic
    EXPECT_EQ(r.out, intro);
}

TEST_F(Help, DialogueRedisplayAndEmptyAnswers)
{
    // At the prompt: HELP; then "select", "?" (shown again), an empty answer
    // (back to " Topic? "), an unknown topic, an empty answer (help ends).
    auto r = help({}, "help\nselect\n?\n\nnothing\n\nexit\n");
    EXPECT_EQ(r.out, "SELECT>  " + intro + topic_list + " Topic?  " + select_text + select_list +
                         "SELECT  Subtopic?  " + select_text + select_list + "SELECT  Subtopic?  " + " Topic?  " +
                         " Topic?  " + "SELECT>  ");
    EXPECT_EQ(r.err, "nothing - topic not found\n");
    EXPECT_EQ(r.status, 1);

    // A subtopic chosen at the prompt; an answer that begins with a blank leaves.
    r = help({"help", "select"}, "/since\n ex\n");
    EXPECT_EQ(r.out, select_text + select_list + "SELECT  Subtopic?  " +
                         "\nSELECT\n\n  /SINCE\n    Start of the window.\n" + "SELECT  Subtopic?  ");
}

TEST_F(Help, MissingHelpFile)
{
    vt::temp_home bare(false);
    auto e = bare.env();
    auto r = vt::run(vt::build_bin("cmdloop_probe"), {"help"}, e);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err.rfind("%KELP-F-OPENERR, Error opening file -  " + bare.help() + "/cmdloop_probe.hlp", 0), 0u)
        << r.err;
}

}  // namespace

namespace {

// Every help file the build installs, read through the help reader: each
// header is a topic name one level at most below the topic before it, so
// that no text line is taken for a header (a line of text that begins with
// a digit would open a hidden topic and cut the text before it short).
TEST(InstalledHelpFiles, EveryHeaderIsAnIntendedTopic)
{
    const std::string dir = vt::build_home() + "/help/";
    vt::point_env_at(VELOR_ENV_HELP, dir);

    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".hlp") continue;
        ++files;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::vector<help_topic> topics;
        ASSERT_EQ(velor_help_read_topics(name.c_str(), &topics), VELOR_ER_NORMAL);
        ASSERT_FALSE(topics.empty());
        EXPECT_EQ(topics.front().level, 1);
        EXPECT_EQ(topics.front().name, "HELP");
        int previous = 0;
        for (const help_topic& t : topics) {
            SCOPED_TRACE(std::to_string(t.level) + " " + t.name);
            EXPECT_GE(t.level, 1);
            EXPECT_LE(t.level, previous + 1);
            ASSERT_FALSE(t.name.empty());
            const char first = t.name[0];
            EXPECT_TRUE(first == '/' || (first >= 'A' && first <= 'Z')) << "not a topic name";
            previous = t.level;
        }
    }
    EXPECT_GT(files, 0);
}

TEST(InstalledHelpFiles, ConverterRangeCheckTopicShowsItsWholeText)
{
    vt::temp_home home;
    const vt::run_result r = vt::run(vt::build_bin("A_convert"), {"HELP", "FORMAT", "/NORANGECHECK"}, home.env());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("86000 seconds before"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("87000 seconds after"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("time of the last process within that range."), std::string::npos) << r.out;
}

}  // namespace
