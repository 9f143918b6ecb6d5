// The handlers' reader names every field it takes by its record's list: a
// read out of the list, out of turn or of the wrong kind is a fault in the
// handler. A reader reports such a read through the hook it is made with
// (a handler's reader, through the run's misread_trace); the record loop's
// tests run with a hook that names any such read, so every handler they
// reach is checked too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include "select_handler_support.h"
#include "select_input.h"

namespace {

std::vector<std::string>* caught = nullptr;

void note(const char* what) { caught->push_back(what); }

// Collects the misreads of one test's readers, made with note as their hook.
class FieldReads : public ::testing::Test {
protected:
    void SetUp() override { caught = &misreads_; }
    void TearDown() override { caught = nullptr; }
    std::vector<std::string> misreads_;
};

std::string field(const std::string& text)
{
    char length[4];
    std::snprintf(length, sizeof length, "%03zu", text.size());
    return length + text;
}

select_input_record record_of(const std::string& letters, const std::vector<std::string>& fields)
{
    std::string text;
    for (const std::string& f : fields) text += field(f);
    select_input_record r;
    EXPECT_TRUE(select_parse_line("20050301120000" + letters + text, &r));
    return r;
}

TEST_F(FieldReads, ReadsThatFitTheirListPass)
{
    const select_input_record r =
        record_of("VE", {"501", "20", "alice", "staff", "proj", "tty1", "9600", "2", "a", "b"});
    select_field_reader in(r, velor_record_fields(r.system_type, r.record_type), note);
    std::int32_t uid = 0, speed = 0;
    char user[9] = {}, group[9] = {}, project[9] = {}, terminal[9] = {}, part[9] = {};
    in.integer(accrec_activity_at::uid, &uid, SELECT_ER_BADACCREC);
    in.skip(accrec_activity_at::gid, SELECT_ER_BADACCREC);
    in.user(accrec_activity_at::user, user);
    in.text(accrec_activity_at::group, group, SELECT_ER_BADACCREC);
    in.text(accrec_activity_at::project, project, SELECT_ER_BADACCREC);
    in.then(accrec_activity_login_tail);
    in.text(accrec_activity_login_at::terminal, terminal, SELECT_ER_BADACCREC);
    in.integer(accrec_activity_login_at::line_speed, &speed, SELECT_ER_BADACCREC);
    EXPECT_EQ(in.view(accrec_activity_login_at::connection_type, SELECT_ER_BADACCREC), "2");
    in.then(accrec_activity_port_tail);
    in.skip(accrec_activity_port_at::part_1, SELECT_ER_BADACCREC);
    in.text(accrec_activity_port_at::part_2, part, SELECT_ER_BADACCREC);
    EXPECT_EQ(in.status(), SELECT_ER_NORMAL);
    EXPECT_EQ(uid, 501);
    EXPECT_STREQ(project, "proj");
    EXPECT_EQ(speed, 9600);
    EXPECT_STREQ(part, "b");
    EXPECT_TRUE(misreads_.empty());
}

// Each bad read is caught, and still takes the next field as it stands.
TEST_F(FieldReads, ReadsTheListDoesNotAllowAreCaught)
{
    const select_input_record r = record_of("VP", {"alice", "lp0", "3", "1.50"});
    struct bad_read {
        const char* what;
        void (*read)(select_field_reader& in);
    };
    const bad_read cases[] = {
        {"an integer read of a name",
         [](select_field_reader& in) {
             std::int32_t v = 0;
             in.integer(accrec_print_at::user, &v, SELECT_ER_BADACCREC);
         }},
        {"a text read of a figure",
         [](select_field_reader& in) {
             char t[9] = {};
             in.skip(accrec_print_at::user, SELECT_ER_BADACCREC);
             in.skip(accrec_print_at::printer, SELECT_ER_BADACCREC);
             in.skip(accrec_print_at::jobs, SELECT_ER_BADACCREC);
             in.text(accrec_print_at::pages, t, SELECT_ER_BADACCREC);
         }},
        {"an integer read of a figure with decimals",
         [](select_field_reader& in) {
             std::int32_t v = 0;
             for (const std::size_t at : {accrec_print_at::user, accrec_print_at::printer, accrec_print_at::jobs})
                 in.skip(at, SELECT_ER_BADACCREC);
             in.integer(accrec_print_at::pages, &v, SELECT_ER_BADACCREC);
         }},
        {"a user read of a number",
         [](select_field_reader& in) {
             char t[9] = {};
             in.skip(accrec_print_at::user, SELECT_ER_BADACCREC);
             in.skip(accrec_print_at::printer, SELECT_ER_BADACCREC);
             in.user(accrec_print_at::jobs, t);
         }},
        {"a field skipped without a word",
         [](select_field_reader& in) {
             char t[9] = {};
             in.text(accrec_print_at::printer, t, SELECT_ER_BADACCREC);
         }},
        {"a field read twice",
         [](select_field_reader& in) {
             char t[9] = {};
             in.text(accrec_print_at::user, t, SELECT_ER_BADACCREC);
             in.text(accrec_print_at::user, t, SELECT_ER_BADACCREC);
         }},
        {"a field out of the list",
         [](select_field_reader& in) {
             for (std::size_t at = 0; at <= accrec_print_at::count; ++at) in.skip(at, SELECT_ER_BADACCREC);
         }},
        {"a list moved on to before the last one is read",
         [](select_field_reader& in) {
             char t[9] = {};
             in.text(accrec_print_at::user, t, SELECT_ER_BADACCREC);
             in.then(accrec_activity_port_tail);
             in.text(accrec_activity_port_at::part_1, t, SELECT_ER_BADACCREC);
         }},
        {"a read that names no field",
         [](select_field_reader& in) {
             char t[9] = {};
             in.text(t, SELECT_ER_BADACCREC);
         }},
    };
    for (const bad_read& c : cases) {
        misreads_.clear();
        select_field_reader in(r, accrec_print_fields, note);
        c.read(in);
        EXPECT_EQ(misreads_.size(), 1u) << c.what;
    }

    // What is read does not change: the next field, whatever was named.
    misreads_.clear();
    select_field_reader in(r, accrec_print_fields, note);
    char printer[9] = {};
    in.skip(accrec_print_at::user, SELECT_ER_BADACCREC);
    EXPECT_EQ(in.text(accrec_print_at::jobs, printer, SELECT_ER_BADACCREC), SELECT_ER_NORMAL);
    EXPECT_STREQ(printer, "lp0");
    ASSERT_EQ(misreads_.size(), 1u);
    EXPECT_NE(misreads_[0].find("jobs"), std::string::npos) << misreads_[0];
}

// The process handler names the usual process lists as constants, so that
// the compiler makes its reads' checks: those constants are the lists the
// records have, and a read they do not allow is caught as with any list.
TEST_F(FieldReads, ConstantProcessListsAreTheRecordsListsAndStillCaught)
{
    EXPECT_EQ(velor_record_fields('V', 'I').data(), accrec_process_list);
    EXPECT_EQ(velor_record_fields('c', 'I').data(), accrec_cx_process_list);
    for (const char system : {'C', 'U', 'X'})
        EXPECT_EQ(velor_record_fields(system, 'I').data(), accrec_plain_process_list);

    const select_input_record r = record_of("VI", {"501", "20", "alice", "staff", "8800", "pts/0", "0.00"});
    select_field_reader in(r, accrec_process_list, note);
    std::int32_t n = 0;
    char t[9] = {};
    in.integer(accrec_process_at::uid, &n, SELECT_ER_BADACCREC);
    in.integer(accrec_process_at::gid, &n, SELECT_ER_BADACCREC);
    in.integer(accrec_process_at::user, &n, SELECT_ER_BADACCREC);  // a name read as a number
    in.skip(accrec_process_at::group, SELECT_ER_BADACCREC);
    in.text(accrec_process_at::terminal, t, SELECT_ER_BADACCREC);  // the tty not skipped
    ASSERT_EQ(misreads_.size(), 2u);
    EXPECT_NE(misreads_[0].find("user"), std::string::npos) << misreads_[0];
    EXPECT_NE(misreads_[1].find("terminal"), std::string::npos) << misreads_[1];
}

// A reader made without a list takes the fields in turn and names none.
TEST_F(FieldReads, AReaderWithoutAListChecksNothing)
{
    const select_input_record r = record_of("Vs", {"alice", "", "7"});
    select_field_reader in(r);
    std::int32_t n = 0;
    char t[9] = {};
    in.skip(SELECT_ER_BADACCREC);
    in.text(t, SELECT_ER_BADACCREC);
    EXPECT_EQ(in.integer(&n, SELECT_ER_BADACCREC), SELECT_ER_NORMAL);
    EXPECT_EQ(n, 7);
    EXPECT_TRUE(misreads_.empty());
}

}  // namespace
