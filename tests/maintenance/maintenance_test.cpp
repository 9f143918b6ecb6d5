/*
 * Checks the confirmation prompt, the report header, text centring, the wildcard test and the
 * rewriting of authorization records. The prompt tests pack their answers into a confirm_run and
 * hand it to a child process, which reads them on standard input and returns the answer as a small
 * exit status, while its output comes back as text. The header tests print into memory and compare
 * whole lines; the one that changes the time zone also does so in a child, leaving the other tests
 * in their own zone. The rewrite tests depend on the descriptor's position, which decides the
 * record that is replaced.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "../library/data_dir_fixture.h"
#include "maintenance.h"
#include "support.h"
#include "velor/env.h"
#include "velor/datafile.h"
#include "velor/uaf.h"

namespace {

using data_dir::put;

struct confirm_run {
    std::string input;
    std::string help_dir;
    const char* label;
    // 0 shows [n] and 1 shows [y]; an empty answer line picks it.
    int default_answer;
};

// Turns the status into an exit status that the parent can compare. An unexpected status gives 9,
// and confirm_in_child uses 10 and 11 for its own failures, so neither can pass for an answer.
int said_number(status_code st)
{
    if (st == VELOR_ER_SAIDYES) return 1;
    if (st == VELOR_ER_SAIDNO) return 2;
    if (st == VELOR_ER_SAIDQUIT) return 3;
    if (st == VELOR_ER_SAIDALL) return 4;
    return 9;
}

// In the child: the answers come from a pipe on standard input.
int confirm_in_child(void* arg)
{
    const auto* r = static_cast<const confirm_run*>(arg);
    int p[2];
    if (pipe(p) != 0) return 10;
    // The whole input is written before anything reads the pipe, so it must fit in the pipe's
    // buffer or this write would block.
    if (write(p[1], r->input.data(), r->input.size()) != static_cast<ssize_t>(r->input.size())) return 11;
    // With the write end closed, the prompt sees end of input after the last answer. Left open,
    // the rows that run out of answers would wait forever.
    close(p[1]);
    dup2(p[0], STDIN_FILENO);
    close(p[0]);
    vt::point_env_at(VELOR_ENV_HELP, r->help_dir);
    return said_number(velor_confirm(r->label, "Do you want to create a new file", r->default_answer, 1));
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    // Stepping on by one character lets overlapping matches count: "aa" is found twice in "aaa".
    // In the prompt texts counted here no match overlaps another.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Confirm, AnswerTableOverAPipe)
{
    vt::temp_home home;
    struct row {
        const char* input;
        int default_answer;
        int said;     // 1 yes, 2 no, 3 quit, 4 all
        int prompts;  // questions asked
    };
    // Case is ignored and a shortened word such as "ye" or "f" will do, but a leading blank or an
    // extra letter (" y", "yess") is refused and the question is asked again. "yes" without a
    // newline still counts. In the last row "maybe" is refused and the input then ends, which
    // means quit after two prompts even though the default is yes.
    const row rows[] = {
        {"Y\n", 0, 1, 1}, {"ye\n", 0, 1, 1},    {"TRUE\n", 0, 1, 1},     {"1\n", 0, 1, 1},     {"yes", 0, 1, 1},
        {"N\n", 0, 2, 1}, {"f\n", 0, 2, 1},     {"0\n", 0, 2, 1},        {"q\n", 0, 3, 1},     {"a\n", 0, 4, 1},
        {"\n", 0, 2, 1},  {"\n", 1, 1, 1},      {"maybe\ny\n", 0, 1, 2}, {" y\nn\n", 0, 2, 2}, {"yess\nall\n", 0, 4, 2},
        {"", 0, 3, 1},    {"maybe\n", 1, 3, 2},
    };
    for (const row& r : rows) {
        confirm_run run{r.input, home.help(), "KELP_LABEL001", r.default_answer};
        const vt::run_result res = vt::in_child(confirm_in_child, &run);
        // The text differs from the question passed in confirm_in_child, so finding it shows that
        // the label was looked up in the bundle.
        const std::string prompt = r.default_answer ? "Delete ? [y]: " : "Delete ? [n]: ";
        EXPECT_EQ(res.status, r.said) << '"' << r.input << '"';
        EXPECT_EQ(count(res.out, prompt), r.prompts) << '"' << r.input << '"' << res.out;
        // Each refused answer gives one message and one more prompt, so there is one message fewer
        // than prompts.
        EXPECT_EQ(count(res.err, "Invalid response. Answer either Y or N"), r.prompts - 1) << r.input;
        EXPECT_EQ(res.out.find("INFO"), std::string::npos) << res.out;
    }
}

TEST(Confirm, EndOfInputPrintsANewlineAndQuits)
{
    vt::temp_home home;
    confirm_run run{"", home.help(), "KELP_LABEL004", 0};
    const vt::run_result res = vt::in_child(confirm_in_child, &run);
    EXPECT_EQ(res.status, 3);
    // Comparing the whole output also rules out an INFO line before the question.
    EXPECT_EQ(res.out, "Do you want to create a new file ? [n]: \n");
}

TEST(Confirm, MissingBundleOrLabelFallsBackToTheDefaultQuestion)
{
    // This home is made without the help bundle, so the lookup fails before the label matters; the
    // second half has the bundle but asks for a label it lacks. In both cases the question is
    // still asked and answered.
    vt::temp_home bare(false);
    confirm_run run{"y\n", bare.help(), "KELP_LABEL002", 0};
    vt::run_result res = vt::in_child(confirm_in_child, &run);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "INFO: unable to load resource bundle\nDo you want to create a new file ? [n]: ");

    vt::temp_home home;
    confirm_run missing{"n\n", home.help(), "KELP_NO_SUCH_LABEL", 0};
    res = vt::in_child(confirm_in_child, &missing);
    EXPECT_EQ(res.status, 2);
    EXPECT_EQ(res.out,
              "INFO: unable to retrieved message from resource bundle\nDo you want to create a new file ? [n]: ");
}

// Returns the header as text. The lines pointer may be null, as the run date test passes it.
std::string header_of(const setup_node_record* node, int page, int* lines)
{
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    // EXPECT is used because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(velor_print_report_header(out, node, page, lines), VELOR_ER_NORMAL);
    // The stream must be closed before text and size are read, since open_memstream brings them up
    // to date on a flush or close. The buffer then belongs to the caller, hence the free below.
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

std::string date_field()
{
    const std::time_t now = std::time(nullptr);
    char text[32];
    ctime_r(&now, text);
    char date[16];
    // ctime_r gives text such as "Tue Mar 10 09:00:00 2026", with the month at 4, the day at 8 and
    // the year at 20, which becomes "10-Mar-2026". A day below 10 keeps its leading blank, so the
    // field stays 11 characters wide.
    std::snprintf(date, sizeof date, "%2.2s-%3.3s-%4.4s", text + 8, text + 4, text + 20);
    return date;
}

const std::string banner = "Resource Management & Chargeback";

TEST(ReportHeader, LinesAndCentring)
{
    // 42 is a marker: without a node the line count must be left as it was.
    int lines = 42;
    const std::string bare = header_of(nullptr, 1, &lines);
    EXPECT_EQ(lines, 42);
    // 32 for the banner, 79 for the title field, 10 for "Run Date: ", 11 for the date and 1 for
    // the newline make 133.
    ASSERT_EQ(bare.size(), banner.size() + 79 + 10 + 11 + 1);
    // The date is taken from the output itself here, so this checks the layout alone; the date is
    // compared below.
    EXPECT_EQ(bare, banner + std::string(79, ' ') + "Run Date: " + bare.substr(bare.size() - 12));
    // Under TZ=UTC, as the tests run: today's date, the day with a leading blank.
    const std::string today = date_field();
    EXPECT_EQ(bare.substr(bare.size() - 12), std::string(11 - today.size(), ' ') + today + "\n");
    EXPECT_EQ(today.size(), 11u);
    EXPECT_EQ(today[2], '-');

    setup_node_record node{};
    put(node.header, "VELOR UNIX/Linux Collector");
    node.release_major = 7;
    node.release_minor = 1;
    const std::string two = header_of(&node, 12, &lines);
    EXPECT_EQ(lines, 3);
    // The 26-character title leaves 53 of the 79 columns blank, 26 before it and 27 after. The odd
    // blank goes to the right here, whereas velor_center_string puts it on the left.
    const std::string line1 = banner + std::string(26, ' ') + "VELOR UNIX/Linux Collector" + std::string(27, ' ') +
                              "Run Date: " + bare.substr(bare.size() - 12);
    const std::string line2 = "VELOR/UNIX V7.1.0" + std::string(108, ' ') + "Page 12\n";
    EXPECT_EQ(line2.size(), 133u);
    EXPECT_EQ(two, line1 + line2);

    // An empty header text is no title; a title filling the field has no blanks.
    node.header[0] = '\0';
    EXPECT_EQ(header_of(&node, 1, &lines).substr(0, bare.size()), bare);
    put(node.header, std::string(64, 'T'));
    EXPECT_EQ(header_of(&node, 1, &lines).substr(banner.size(), 7 + 64 + 8),
              std::string(7, ' ') + std::string(64, 'T') + std::string(8, ' '));
}

// In the child: whichever call came first fixed the run date; a zone whose
// local date today differs from it (UTC-12 and UTC+14 never share a date)
// must not change it.
int other_zone_keeps_the_date(void*)
{
    // This call makes sure a date has been fixed before the zone is changed.
    const std::string first = header_of(nullptr, 1, nullptr);
    const std::string fixed = first.substr(first.size() - 12, 11);
    // The sign in these names is reversed: Etc/GMT+12 is twelve hours behind UTC and Etc/GMT-14
    // fourteen ahead. Being 26 hours apart, at least one of them has a date other than the fixed
    // one.
    for (const char* zone : {"Etc/GMT+12", "Etc/GMT-14"}) {
        setenv("TZ", zone, 1);
        tzset();
        const std::string today = date_field();
        if (std::string(11 - today.size(), ' ') + today != fixed)
            return header_of(nullptr, 2, nullptr) == first ? 0 : 12;
    }
    // Reached only when neither zone gave a different date, so that a run which proved nothing
    // doesn't pass.
    return 10;
}

TEST(ReportHeader, RunDateIsFixedAtTheFirstCall)
{
    const vt::run_result res = vt::in_child(other_zone_keeps_the_date, nullptr);
    EXPECT_EQ(res.status, 0) << res.err;
}

TEST(CenterString, Table)
{
    struct row {
        std::string text;
        int width;
        std::string want;
    };
    // In 80 columns 47 characters leave 33 blanks, 17 before and 16 after; in 133 they leave 86,
    // split evenly. Text longer than the width is cut to it.
    const std::string t47(47, 'x');
    const row rows[] = {
        {t47, 80, std::string(17, ' ') + t47 + std::string(16, ' ')},
        {t47, 133, std::string(43, ' ') + t47 + std::string(43, ' ')},
        {"abcd", 5, " abcd"},
        {"abcdef", 4, "abcd"},
        {"abcd", 4, "abcd"},
        {"", 3, "   "},
    };
    for (const row& r : rows) {
        char out[200];
        // The filler shows up in the comparison if the function doesn't end the text right after
        // the width, so the buffer needs width + 1 bytes.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(velor_center_string(r.text.c_str(), out, r.width), VELOR_ER_NORMAL);
        EXPECT_EQ(std::string(out), r.want) << r.text << " in " << r.width;
    }
}

TEST(Wildcarded, PercentOrStarAnywhere)
{
    EXPECT_EQ(velor_wildcarded("proj%"), 1);
    EXPECT_EQ(velor_wildcarded("*"), 1);
    EXPECT_EQ(velor_wildcarded("a*b"), 1);
    EXPECT_EQ(velor_wildcarded("alice"), 0);
    EXPECT_EQ(velor_wildcarded(""), 0);
}

class RewriteUaf : public data_dir::data_dir_test {};

TEST_F(RewriteUaf, ReplacesTheRecordJustReadOfEitherKind)
{
    const std::string path = file("A_uaf.sys");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    uaf_record user{}, project{};
    velor_new_default_user(&user, "root", 1000);
    velor_new_default_project(&project, "root", 1000);
    // A project between two users makes the file hold records of two lengths, so a step back by
    // the wrong length would land inside another record.
    ASSERT_EQ(velor_write_uaf(fd, &user, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_write_uaf(fd, &project, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    ASSERT_EQ(velor_write_uaf(fd, &user, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    const std::string before = vt::read_file(path);

    uaf_record key{};
    put(key.project, "DEFAULT");
    // The appends left the position at the end of the file, so the search has to start over from
    // the beginning. It stops just behind the project record, which is where the rewrite expects
    // to be.
    ASSERT_EQ(velor_read_eq_uaf(fd, &key, UAF_MATCH_PROJECT), VELOR_ER_NORMAL);
    put(key.description, "changed");
    ASSERT_EQ(velor_rewrite_uaf(fd, &key), VELOR_ER_NORMAL);
    // The rewrite ends where the search did, behind the second record, so the next read gets the
    // third without a seek.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(UAF_USER_RECORD_LENGTH + UAF_PROJECT_RECORD_LENGTH));

    uaf_record u{};
    ASSERT_EQ(velor_read_uaf(fd, &u), VELOR_ER_NORMAL);
    put(u.description, "second user");
    ASSERT_EQ(velor_rewrite_uaf(fd, &u), VELOR_ER_NORMAL);
    ::close(fd);

    const std::string after = vt::read_file(path);
    ASSERT_EQ(after.size(), before.size());
    // Both user records started out identical, so this shows that the rewrite hit the second one
    // and not the first.
    EXPECT_EQ(after.substr(0, UAF_USER_RECORD_LENGTH), before.substr(0, UAF_USER_RECORD_LENGTH));
    fd = ::open(path.c_str(), O_RDONLY);
    uaf_record r{};
    ASSERT_EQ(velor_read_uaf(fd, &r), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.description, user.description);
    ASSERT_EQ(velor_read_uaf(fd, &r), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.description, "changed");
    ASSERT_EQ(velor_read_uaf(fd, &r), VELOR_ER_NORMAL);
    EXPECT_STREQ(r.description, "second user");
    ::close(fd);
}

TEST_F(RewriteUaf, AStepBeforeTheStartIsAPositioningError)
{
    const std::string path = file("A_uaf.sys");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    uaf_record project{};
    velor_new_default_project(&project, "root", 1000);
    ASSERT_EQ(velor_write_uaf(fd, &project, VELOR_MODE_APPEND), VELOR_ER_NORMAL);
    // Position 100 is less than one project record from the start, so stepping back by a record
    // would go below zero and the seek fails before anything is written.
    ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
    const std::string before = vt::read_file(path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(velor_rewrite_uaf(fd, &project), VELOR_ER_POSERR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("A_uaf.sys"), std::string::npos);
    EXPECT_EQ(vt::read_file(path), before);
    ::close(fd);
}

}  // namespace
