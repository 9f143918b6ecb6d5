/*
 * Runs whole description texts through the parser and checks the status, the quoted line, the echo
 * and the resulting description. Tables of faulty texts cover the refusals, and a few accepted
 * texts show how selection, sorting, body order and rate tables end up in report_description. The
 * vocabulary tests then walk the complete word list, built by kinds_of_every_word, through the
 * three report kinds. Usage reports with a time in the body read the statistics header, so those
 * tests write the statistics file and open it before they parse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include "fixtures.h"
#include "desc_scanner.h"
#include "parse_helper.h"
#include "report_messages.h"
#include "velor/datafile.h"

namespace {

// Each test gets its own home, and the report facility must be registered before the first parse,
// because the tests look into the text of the messages.
class DescParser : public ::testing::Test {
protected:
    void SetUp() override { rt::use_report_home(home); }
    vt::temp_home home;
};

// A description the parser must refuse. A text that breaks the grammar leaves "syntax error" in
// out, while one that is well formed but breaks a rule leaves it empty and shows in st and the
// messages.
struct failure_case {
    const char* name;
    const char* text;
    report_kind kind;
    status_code st;
    int line;         // line quoted by the last message
    const char* out;  // scanner echo and "syntax error"
};

// Short names that keep the rows of the tables below readable; kinds_of_every_word uses the same
// three letters in its strings.
constexpr report_kind U = report_kind::usage;
constexpr report_kind A = report_kind::audit;
constexpr report_kind C = report_kind::capacity;

TEST_F(DescParser, FailureTable)
{
    const failure_case cases[] = {
        {"only a job type", "select\nbatch\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 4, ""},
        {"only a job type, audit", "select\nbatch\nbody\nnode: 1:0:8\n", A, RPT_ER_AUDFILSYN, 4, ""},
        {"only a job type, capacity", "select\nbatch\nbody\nnode: 1:0:8\n", C, RPT_ER_CAPDFILSYN, 4, ""},
        {"field selected twice", "select\nuser: abc, def\nuser: ghi\nbody\nuser: 1:0:8\n", U, RPT_ER_DUPSELKWD, 5, ""},
        {"job type twice", "select\nnode: a\nbatch\nbatch\nbody\nnode: 1:0:8\n", U, RPT_ER_DUPSELKWD, 6, ""},
        {"sort not selected: the line of the sort item", "select\nnode: a\nsort\nuser\nbody\nnode: 1:0:8\n", U,
         RPT_ER_NOSELSORT, 4, ""},
        {"sort not selected, with an order", "select\nnode: a\nsort\nnode\nuser: descending\nbody\nnode: 1:0:8\n", U,
         RPT_ER_NOSELSORT, 5, ""},
        {"sorted twice: the line of the second", "select\nnode: a\nsort\nnode\nnode\nbody\nnode: 1:0:8\n", U,
         RPT_ER_DUPSORTKWD, 5, ""},
        {"two rate tables", "select\nnode: a\nrate_table: x\nrate_table: y\nbody\nnode: 1:0:8\n", U, RPT_ER_MULRTAB, 6,
         ""},
        {"rate table name of 33", "select\nnode: a\nrate_table: abcdefghijabcdefghijabcdefghijabc\nbody\nnode: 1:0:8\n",
         U, RPT_ER_DFILSYN, 5, ""},
        {"delimiter of 13", "select\nnode: a\ndelimiter: \"1234567890123\"\nbody\nnode: 1:0:8\n", U, RPT_ER_DELIMLEN, 5,
         ""},
        {"two delimiters", "select\nnode: a\ndelimiter: \",\"\ndelimiter: \";\"\nbody\nnode: 1:0:8\n", U,
         RPT_ER_MULDELIM, 6, ""},
        {"justification with delimiter", "select\nnode: a\ndelimiter: \",\"\nbody\nnode: 1:0:8:right\n", U,
         RPT_ER_INCBODATT, 5, ""},
        {"two justifications", "select\nnode: a\nbody\ncio: 1:0:8:left,right\n", U, RPT_ER_INCBODATT, 4, ""},
        {"mon_sym on text", "select\nnode: a\nbody\ntext = \"x\": 1:0:8:mon_sym\n", U, RPT_ER_INCBODATT, 5, ""},
        {"time format on cio", "select\nnode: a\nbody\ncio: 1:0:8:unix_dt\n", U, RPT_ER_INCBODATT, 5, ""},
        {"group field in audit", "select\nnode: a\nuser_group1: x\nbody\nnode: 1:0:8\n", A, RPT_ER_AUDFILSYN, 6, ""},
        {"user in capacity", "select\nnode: a\nuser: x\nbody\nnode: 1:0:8\n", C, RPT_ER_DFILSYN, 6, ""},
        {"two categorizations", "select\nnode: a\ncategorization: days\ncategorization: hours\nbody\nnode: 1:0:8\n", C,
         RPT_ER_DFILSYN, 7, ""},
        {"categorization in usage", "select\nnode: a\ncategorization: days\nbody\nnode: 1:0:8\n", U, RPT_ER_INVKW, 3,
         ""},
        {"sort section in audit", "select\nnode: a\nsort\nnode\nbody\nnode: 1:0:8\n", A, RPT_ER_INVKW, 6, ""},
        {"jobtype in usage", "select\nnode: a\nbody\njobtype: 1:0:8\n", U, RPT_ER_DFILSYN, 5, ""},
        {"trailing text", "select\nnode: a\nbody\nnode: 1:0:8\nextra\n", U, RPT_ER_DFILSYN, 5, "syntax error\n"},
        {"stray character", "select\nnode: a;\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 2, ";syntax error\n"},
        {"carriage return", "select\nnode: a\r\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 2, "\\rsyntax error\n"},
        {"carriage return after a header", "select\r\nnode: a\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 1,
         "syntax error\n"},
        {"no select header", "node: a\nbody\nnode: 1:0:8\n", A, RPT_ER_AUDFILSYN, 1, "syntax error\n"},
        {"missing colon", "select\nnode a\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 2, "syntax error\n"},
        {"keyword as value", "select\nuser: node\nbody\nnode: 1:0:8\n", U, RPT_ER_DFILSYN, 2, "syntax error\n"},
        {"empty body", "select\nnode: a\nbody\n", U, RPT_ER_DFILSYN, 4, "syntax error\n"},
        {"body word at end without newline", "select\nnode: a\nbody", U, RPT_ER_DFILSYN, 3, "syntax error\n"},
        {"column past the line", "select\nnode: a\nbody\nnode: 1:1020:6\n", U, RPT_ER_DFILSYN, 5, ""},
        {"length past the line", "select\nnode: a\nbody\nnode: 1:0:1025\n", U, RPT_ER_DFILSYN, 5, ""},
        {"number too large", "select\nnode: a\nbody\nnode: 1:0:40000\n", U, RPT_ER_DFILSYN, 4, "syntax error\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        const rt::parsed p = rt::parse_text(c.text, c.kind);
        EXPECT_EQ(p.st, c.st);
        EXPECT_NE(p.err.rfind("line " + std::to_string(c.line)), std::string::npos) << p.err;
        // An unknown character is echoed before "syntax error", a carriage return as the two
        // characters \r. Behind the "select" header it is a syntax error with no echo.
        EXPECT_EQ(p.out, c.out);
        // A refused text must not leave a half-filled selection behind for the caller to work
        // with.
        EXPECT_TRUE(p.d.select_list.empty());
    }
}

TEST_F(DescParser, RefusedWordsAreEachReportedBeforeTheParseFails)
{
    // The audit kind refuses both u_gos in the selection and block_weeks in the body. The parser
    // goes on after the first, so one run shows both lines, and the failure comes at the end.
    const rt::parsed p = rt::parse_text("select\nnode: a\nu_gos: x\nbody\nblock_weeks: 1:0:8\n", A);
    EXPECT_EQ(p.st, RPT_ER_AUDFILSYN);
    EXPECT_NE(p.err.find("line 3"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("line 5"), std::string::npos) << p.err;
}

TEST_F(DescParser, SortMergeOrdersSelectionLevels)
{
    // Sorted fields come first, in the order of the sort section, then the selected fields that
    // are not sorted: user and project move ahead of node although node was selected first. Order
    // 1 is descending, 0 the default.
    const rt::parsed p = rt::parse_text(
        "select\nnode: a\nuser: -smith, \"*\"\nproject: p\nsort\nuser: descending\nproject\nbody\nnode: 1:0:8\n", U);
    ASSERT_EQ(p.st, RPT_ER_NORMAL) << p.err;
    ASSERT_EQ(p.d.select_list.size(), 3u);
    EXPECT_EQ(p.d.select_list[0].code, 5);
    EXPECT_EQ(p.d.select_list[0].order, 1);
    // Members keep their order and the leading "-", on which matching depends, and lose the quotes
    // around "*".
    EXPECT_EQ(p.d.select_list[0].members, (std::vector<std::string>{"-smith", "*"}));
    EXPECT_EQ(p.d.select_list[1].code, 6);
    EXPECT_EQ(p.d.select_list[1].order, 0);
    EXPECT_EQ(p.d.select_list[2].code, 4);
}

TEST_F(DescParser, BodyOrderAndAttributeDefaults)
{
    // The parts are out of column order on purpose, and cio and c_or_logins share column 10.
    // c_or_logins is later in the text, so its code 220 must come before 100.
    const rt::parsed p = rt::parse_text(
        "select\nnode: a\nbody\ncio: 1:10:8\nc_cio: 1:5:4\n"
        "c_or_logins: 1:10:3\nnode: 1:0:4\ntcpu: 1:20:8:left,digit_sep\n",
        U);
    ASSERT_EQ(p.st, RPT_ER_NORMAL) << p.err;
    ASSERT_EQ(p.d.body_list.size(), 5u);
    // By column; of two parts at one column the later comes first.
    const std::int16_t columns[] = {0, 5, 10, 10, 20};
    const std::int16_t codes[] = {4, 200, 220, 100, 133};
    // Here 1 is right, 2 left, 8 the currency sign and 16 digit grouping. The charge c_cio
    // defaults to 1 | 8, while c_or_logins gets no currency sign. The explicit "left" of tcpu
    // replaces its default of right instead of being added to it.
    const std::uint32_t attributes[] = {2, 1 | 8, 1, 1, 2 | 16};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.d.body_list[i].column, columns[i]);
        EXPECT_EQ(p.d.body_list[i].code, codes[i]);
        EXPECT_EQ(p.d.body_list[i].attributes, attributes[i]);
    }
    // One charge among the parts is enough to set the flag for the description.
    EXPECT_TRUE(p.d.chargable_body_part);
}

TEST_F(DescParser, DelimitedBodyKeepsFileOrder)
{
    // The columns 10, 10 and 0 would put start_time first if the body were sorted. With a
    // delimiter, columns do not place anything, so the order of the text is the order of the
    // fields.
    const rt::parsed p =
        rt::parse_text("select\nnode: a\ndelimiter: \";\"\nbody\ncio: 1:10:8\nnode: 1:10:8\nstart_time: 1:0:0\n", A);
    ASSERT_EQ(p.st, RPT_ER_NORMAL) << p.err;
    ASSERT_EQ(p.d.body_list.size(), 3u);
    EXPECT_EQ(p.d.body_list[0].code, 100);
    EXPECT_EQ(p.d.body_list[1].code, 4);
    // A time without format words is left justified with the default time format, even in a
    // delimited body.
    EXPECT_EQ(p.d.body_list[2].attributes, std::uint32_t{2 | 32});
    EXPECT_EQ(p.d.delimit_str, ";");
    // The body names no shift, so the flag stays off; CapacityAndAuditWords has the opposite case.
    EXPECT_TRUE(p.d.audit_shift_flag == false);
}

TEST_F(DescParser, RateTableSourceStartsAtTheUsersTableForEveryFile)
{
    // "project" after rate_table is a keyword for a source and not the name of a table, and it
    // wins although just user is selected.
    const rt::parsed first = rt::parse_text("select\nuser: a\nrate_table: project\nbody\nnode: 1:0:8\n", U);
    ASSERT_EQ(first.st, RPT_ER_NORMAL) << first.err;
    EXPECT_EQ(first.d.rtab_type, RPT_RTAB_PROJECT);
    // Without a rate_table line, the selection itself can choose the source: here project is
    // selected ahead of user.
    const rt::parsed chosen = rt::parse_text("select\nproject: a\nuser: b\nbody\nnode: 1:0:8\n", U);
    EXPECT_EQ(chosen.d.rtab_type, RPT_RTAB_PROJECT);
    const rt::parsed named = rt::parse_text("select\nnode: a\nrate_table: PRIME\nbody\nnode: 1:0:8\n", U);
    EXPECT_EQ(named.d.rtab_type, RPT_RTAB_NAMED);
    EXPECT_EQ(named.d.rate_name, "PRIME");
    // Parsed after the three others on purpose: neither the source nor the name "PRIME" may carry
    // over from an earlier file.
    const rt::parsed plain = rt::parse_text("select\nnode: a\nbody\nnode: 1:0:8\n", U);
    EXPECT_EQ(plain.d.rtab_type, RPT_RTAB_USER);
    EXPECT_EQ(plain.d.rate_name, "");
}

TEST_F(DescParser, CapacityAndAuditWords)
{
    // A job type may be written with a colon, as here, or without one, as in the failure table. It
    // goes to jobtype_list and not among the selected fields.
    const rt::parsed cap = rt::parse_text(
        "select\nnode: \"*\"\nbatch:\ncategorization: weekdays\nbody\ncap_interval: 1:0:12\ntcpu: 1:14:10\n", C);
    ASSERT_EQ(cap.st, RPT_ER_NORMAL) << cap.err;
    EXPECT_TRUE(cap.d.category_flag);
    EXPECT_EQ(cap.d.capacity_category_type, 4);
    EXPECT_EQ(cap.d.jobtype_list, (std::vector<std::int16_t>{51}));
    const rt::parsed audit = rt::parse_text("select\nnode: a\nbody\njobtype: 1:0:1\nshift: 1:2:8\n", A);
    ASSERT_EQ(audit.st, RPT_ER_NORMAL) << audit.err;
    // Naming the shift in the body is what turns the flag on; it is not selected here.
    EXPECT_TRUE(audit.d.audit_shift_flag);
}

TEST_F(DescParser, UsageTimesComeFromTheStatisticsHeader)
{
    // The file must exist before it is opened below. The parser gets the open descriptor and takes
    // both times from the header, not from the records.
    vt::write_stat_dat("20260301000000", "20260331235959", {vt::stat_record('G', "n", "u", "p")});
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_STAT_DAT), VELOR_ER_NORMAL);
    const rt::parsed p = rt::parse_text("select\nnode: a\nbody\nstart_time: 1:0:14\nend_time: 1:20:8:sort_d\n", U, fd);
    ::close(fd);
    ASSERT_EQ(p.st, RPT_ER_NORMAL) << p.err;
    ASSERT_EQ(p.d.body_list.size(), 2u);
    // The times are stored as the text of their parts in raw form, 14 digits; the format is kept
    // apart in the attributes and applied when a line is built.
    EXPECT_EQ(p.d.body_list[0].text, "20260301000000");
    EXPECT_EQ(p.d.body_list[1].text, "20260331235959");
    // The explicit sort_d (64) takes the place of the default sort_dt (32), so that a part has one
    // time format.
    EXPECT_EQ(p.d.body_list[1].attributes, std::uint32_t{2 | 64});

    // A file whose first record is not the header.
    vt::write_file(home.data() + "/bad.dat", vt::read_file(home.data() + "/A_stat.dat").substr(324));
    fd = ::open((home.data() + "/bad.dat").c_str(), O_RDONLY);
    // The start_time part is what makes the parser read the header, so the bad file shows as a
    // failed parse and not as an empty time.
    const rt::parsed bad = rt::parse_text("select\nnode: a\nbody\nstart_time: 1:0:14\n", U, fd);
    ::close(fd);
    EXPECT_EQ(bad.st, RPT_ER_RDSTHD);
}

}  // namespace

namespace {

// The statistic words of the description language, in the order of their
// codes (a charge word is one of them behind "c_").
const char* const statistic_words =
    "cio dio image_time chg_image_time connect_time chg_connect_time ucpu scpu memory image_count logins "
    "su_image_count su_count su_time chg_su_time win_time chg_win_time pages prt_jobs block_weeks or_logins "
    "or_sess_cpu or_connect or_uga_memory or_pga_memory or_rec_cpu or_user_commits or_physical_reads "
    "or_physical_writes or_db_block_gets or_disk_sorts or_messages_sent or_messages_received tcpu qsl_logins "
    "qsl_connect qsl_ucpu qsl_scpu qsl_pd_lreads qsl_pd_preads qsl_pd_writes qsl_pi_lreads qsl_pi_preads "
    "qsl_pi_writes qsl_direct_reads qsl_direct_writes qsl_rows_deleted qsl_rows_inserted qsl_rows_updated "
    "qsl_rows_selected qsl_uow_log_space_used qsl_commit_sql_stmts qsl_rollback_sql_stmts qsl_lock_wait_time "
    "qsl_deadlocks qsl_int_deadlock_rollbacks qsl_total_sorts qsl_sort_overflows";

// Splits at single blanks. For "cio dio" the first end is 3 and the next start 4; then find()
// gives npos, min() turns it into 7, and the start becomes 8, past the size, which ends the loop.
// Two blanks in a row would give an empty word, so the pieces of statistic_words need exactly one
// blank where they join.
std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Which report kinds take a word: U usage, A audit, C capacity.
struct word_kinds {
    // Words parted by single blanks, as words_of expects, with a string of kind letters that holds
    // for the whole group.
    const char* words;
    const char* kinds;
};

// Builds the expected vocabulary as pairs of word and kind letters. It is written by hand and not
// taken from the program's table, so the tests below can catch a word that changes its report
// kinds.
std::vector<std::pair<std::string, std::string>> kinds_of_every_word()
{
    // The fixed words: 4, 14, 15, 1 and 1, together 35, of which 30 are fields and 5 belong to the
    // body alone. A word added to the language needs a place here and a new count in
    // EachWordIsTakenByItsReportKinds.
    const word_kinds groups[] = {
        {"node text start_time end_time", "UAC"},
        {"user project uid gid shift terminal queue packagename storage_group or_user qsl_base or_base qsl_inst "
         "qsl_user",
         "UA"},
        {"u_gos user_description user_cost_center user_group1 user_group2 user_group3 user_group4 user_group5 "
         "project_description project_cost_center project_group1 project_group2 project_group3 project_group4 "
         "project_group5",
         "U"},
        {"jobtype", "A"},
        {"cap_interval", "C"},
    };
    std::vector<std::pair<std::string, std::string>> all;
    for (const word_kinds& g : groups)
        for (const std::string& w : words_of(g.words)) all.emplace_back(w, g.kinds);
    for (const std::string& w : words_of(statistic_words)) {
        // block_weeks is the one counter limited to usage reports. The other statistics go into
        // all three kinds, but their charges are refused by capacity reports.
        all.emplace_back(w, w == "block_weeks" ? "U" : "UAC");
        all.emplace_back("c_" + w, w == "block_weeks" ? "U" : "UA");
    }
    return all;
}

// Fields are the words that can be selected and sorted by, so this tells which words get the
// additional selection and sort runs.
bool is_field_word(const std::string& w) { return desc_lookup_word(w).cls == word_class::field; }

// Makes one valid body line at column 0 with length 8. The text word needs a quoted value before
// its numbers, so it cannot share the common form.
std::string body_part(const std::string& w) { return w == "text" ? "text = \"t\": 1:0:8\n" : w + ": 1:0:8\n"; }

}  // namespace

TEST(DescVocabulary, StatisticAndChargeWordsByCode)
{
    const std::vector<std::string> words = words_of(statistic_words);
    // A lost blank between two pieces of the list would join two words and show up here, before
    // codes are compared.
    ASSERT_EQ(words.size(), 58u);
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i]);
        // The index is added to the first code: "tcpu" at index 33 gives 133, and its charge 233.
        const auto code = static_cast<std::int32_t>(rpt_field::first_statistic + i);
        EXPECT_EQ(desc_lookup_word(words[i]).cls, word_class::statistic);
        EXPECT_EQ(desc_lookup_word(words[i]).code, code);
        EXPECT_EQ(desc_lookup_word("c_" + words[i]).cls, word_class::charge);
        EXPECT_EQ(desc_lookup_word("c_" + words[i]).code, code + 100);
        // The way back from code to word is checked too, because messages name parts through it;
        // for a charge code the "c_" must be put back.
        EXPECT_EQ(desc_word_name(code), words[i]);
        EXPECT_EQ(desc_word_name(code + 100), "c_" + words[i]);
    }
    EXPECT_EQ(rpt_field::last_statistic, rpt_field::first_statistic + 57);
    EXPECT_EQ(rpt_field::last_charge, rpt_field::first_charge + 57);
}

TEST(DescVocabulary, FieldAndBodyWordsByCode)
{
    // Only the ends of the group ranges are listed, 7 and 11 for users and 12 and 16 for projects.
    // "qsl_base" and "or_base" both give 41.
    const std::pair<const char*, std::int32_t> fields[] = {
        {"node", 4},
        {"user", 5},
        {"project", 6},
        {"user_group1", 7},
        {"user_group5", 11},
        {"project_group1", 12},
        {"project_group5", 16},
        {"user_description", 17},
        {"project_description", 18},
        {"shift", 19},
        {"u_gos", 20},
        {"user_cost_center", 21},
        {"project_cost_center", 22},
        {"uid", 23},
        {"gid", 24},
        {"queue", 25},
        {"terminal", 26},
        {"packagename", 27},
        {"storage_group", 28},
        {"or_user", 40},
        {"qsl_base", 41},
        {"or_base", 41},
        {"qsl_inst", 42},
        {"qsl_user", 43},
    };
    for (const auto& [word, code] : fields) {
        // The class matters as much as the code: a field may stand in the selection, a body word
        // may not.
        EXPECT_EQ(desc_lookup_word(word).cls, word_class::field) << word;
        EXPECT_EQ(desc_lookup_word(word).code, code) << word;
    }
    const std::pair<const char*, std::int32_t> body[] = {
        {"jobtype", 60}, {"text", 80}, {"start_time", 81}, {"end_time", 82}, {"cap_interval", 180}};
    for (const auto& [word, code] : body) {
        EXPECT_EQ(desc_lookup_word(word).cls, word_class::body_word) << word;
        EXPECT_EQ(desc_lookup_word(word).code, code) << word;
    }
    // Messages name a part by one word; the two spellings of 41 give "or_base".
    EXPECT_EQ(desc_word_name(41), "or_base");
    EXPECT_EQ(desc_word_name(13), "project_group2");
    EXPECT_EQ(desc_word_name(60), "jobtype");
    // No word has code 30, so the number itself is returned and a message still has something to
    // print.
    EXPECT_EQ(desc_word_name(30), "30");
}

// Every field, body, statistic and charge word in every report kind: taken,
// or refused (reported, and the parse fails at its end), wherever it stands.
TEST_F(DescParser, EachWordIsTakenByItsReportKinds)
{
    // Needed by the usage runs that put start_time or end_time in the body. A file without records
    // will do, since just the header is read.
    vt::write_stat_dat("20260301000000", "20260331235959", {});
    int fd = -1;
    // One descriptor serves all the parses of the loop, so reading the header must work again
    // however far an earlier parse has read.
    ASSERT_EQ(velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_STAT_DAT), VELOR_ER_NORMAL);
    const std::pair<report_kind, char> kinds[] = {{U, 'U'}, {A, 'A'}, {C, 'C'}};
    const auto all = kinds_of_every_word();
    // 30 field words, 5 body words and 58 statistics with their 58 charges; a word missing from
    // the list would otherwise go untested without notice.
    ASSERT_EQ(all.size(), 30u + 5u + 116u);
    for (const auto& [word, taken_by] : all) {
        for (const auto& [kind, letter] : kinds) {
            SCOPED_TRACE(word + " in " + letter);
            const bool taken = std::string(taken_by).find(letter) != std::string::npos;
            // Capacity reports refuse a word with the general status and not with
            // RPT_ER_CAPDFILSYN, which the failure table expects for a selection of nothing but a
            // job type.
            const status_code refused = kind == A ? RPT_ER_AUDFILSYN : RPT_ER_DFILSYN;
            const rt::parsed body = rt::parse_text("select\nnode: a\nbody\n" + body_part(word), kind, fd);
            EXPECT_EQ(body.st, taken ? RPT_ER_NORMAL : refused) << body.err;
            if (!taken) {
                EXPECT_NE(body.err.find("line 4"), std::string::npos) << body.err;
            }
            if (!is_field_word(word)) continue;
            // The body is a plain text part because every kind takes it, so a refusal can come
            // from the selection alone.
            const rt::parsed select = rt::parse_text("select\n" + word + ": x\nbody\ntext = \"t\": 1:0:8\n", kind, fd);
            EXPECT_EQ(select.st, taken ? RPT_ER_NORMAL : refused) << select.err;
            // Audit reports refuse the sort section itself, as the failure table shows, so a sort
            // run would say nothing about the word.
            if (kind != U) continue;
            const rt::parsed sort =
                rt::parse_text("select\nnode: a\n" + word + ": x\nsort\n" + word + "\nbody\nnode: 1:0:8\n", kind, fd);
            EXPECT_EQ(sort.st, word == "node" ? RPT_ER_DUPSELKWD : RPT_ER_NORMAL) << sort.err;
        }
    }
    ::close(fd);
}

// The attributes a part gets without attribute words, and whether it takes
// the currency and digit words, for every word in a report kind that takes it.
TEST_F(DescParser, EachWordHasTheDefaultsOfItsKindOfPart)
{
    vt::write_stat_dat("20260301000000", "20260331235959", {});
    int fd = -1;
    ASSERT_EQ(velor_open_fd(&fd, O_RDONLY, 0, nullptr, VELOR_FID_STAT_DAT), VELOR_ER_NORMAL);
    const std::vector<std::string> stats = words_of(statistic_words);
    for (const auto& [word, taken_by] : kinds_of_every_word()) {
        SCOPED_TRACE(word);
        // The first letter picks a kind that takes the word: jobtype is tried in an audit report,
        // cap_interval in a capacity report, and nearly all others in a usage report.
        const report_kind kind = taken_by[0] == 'U' ? U : taken_by[0] == 'A' ? A : C;
        // Left and not numeric is the default for names and texts; the branches below state the
        // exceptions.
        std::uint32_t expected = rpt_attr::left;
        bool numeric = false;
        if (word == "start_time" || word == "end_time") {
            expected = rpt_attr::left | rpt_attr::sort_dt;
        } else if (word == "jobtype") {
            // A job type counts as a number here: it is right justified and takes the digit words
            // although it is no counter.
            expected = rpt_attr::right;
            numeric = true;
        } else if (word == "cap_interval") {
            // The interval keeps the left justification of a text but still takes the number
            // words, so the two properties have to be tested apart.
            numeric = true;
        } else if (std::find(stats.begin(), stats.end(), word) != stats.end()) {
            expected = rpt_attr::right;
            numeric = true;
        } else if (word.rfind("c_", 0) == 0) {
            // Charges are money but those of the two databases.
            const bool database = word.rfind("c_or_", 0) == 0 || word.rfind("c_qsl_", 0) == 0;
            expected = rpt_attr::right | (database ? 0u : std::uint32_t{rpt_attr::mon_sym});
            numeric = true;
        }
        const std::string part = body_part(word);
        const rt::parsed plain = rt::parse_text("select\nnode: a\nbody\n" + part, kind, fd);
        ASSERT_EQ(plain.st, RPT_ER_NORMAL) << plain.err;
        ASSERT_EQ(plain.d.body_list.size(), 1u);
        EXPECT_EQ(plain.d.body_list[0].attributes, expected);
        // Charges of the databases set this flag too, although they get no currency sign.
        EXPECT_EQ(plain.d.chargable_body_part, word.rfind("c_", 0) == 0);
        // Takes off the final newline and adds the attributes, so "cio: 1:0:8" becomes "cio:
        // 1:0:8:digit_sep,nomon_sym".
        const std::string with = part.substr(0, part.size() - 1) + ":digit_sep,nomon_sym\n";
        const rt::parsed currency = rt::parse_text("select\nnode: a\nbody\n" + with, kind, fd);
        // For a part that is not numeric both words are refused, even nomon_sym, which would have
        // nothing to remove.
        EXPECT_EQ(currency.st, numeric ? RPT_ER_NORMAL : RPT_ER_INCBODATT) << currency.err;
        if (numeric) {
            // nomon_sym clears the default sign and digit_sep is added: c_cio goes from 1 | 8 to 1
            // | 16, and cio, which had no sign, from 1 to 1 | 16. The justification is untouched.
            EXPECT_EQ(currency.d.body_list[0].attributes, (expected & ~rpt_attr::mon_sym) | rpt_attr::digit_sep);
        }
    }
    ::close(fd);
}
