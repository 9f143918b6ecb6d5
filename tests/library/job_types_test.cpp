/*
 * Checks the table of job types against a second, written-out copy of its facts, then follows
 * those facts into the code that depends on them. A type's slot count and decimals decide the
 * columns of its counters, so one test compares column positions, and another writes a statistics
 * record to a real file, reads it back and compares it with the predicted values. The last tests
 * check the names of the counter slots, first as the rate columns spell them and then against the
 * report's spelling. A deliberate change to a job type has to be made here as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include "usage_files_fixture.h"
#include "velor/audit.h"
#include "velor/capacity.h"
#include "velor/job_types.h"
#include "velor/rates.h"
#include "velor/statistics.h"

namespace {

// What each job type is, as the record formats and the rate file define it.
struct type_facts {
    char letter;
    // Counters the type uses. The tests size their arrays by VELOR_COUNTER_SLOTS, so slots from
    // this number on are not the type's.
    int slots;
    int decimals;
    velor_audit_lines audit;
    bool capacity;     // has records in the capacity file
    int rate_columns;  // 0: no rate records
    // One of the KINDS bits; flags outside that mask are not compared through this field.
    unsigned kind;
};

// The values are spelled out, not derived from velor_job_types, so a wrong edit there shows up as
// a difference. 'U' has 24 slots but no rate columns, so one number cannot stand in for the other.
constexpr type_facts facts[] = {
    {'G', 24, 3, velor_audit_lines::per_portion, true, 24, VELOR_JT_PROCESS},
    {'B', 24, 3, velor_audit_lines::per_portion, true, 24, VELOR_JT_PROCESS},
    {'I', 24, 3, velor_audit_lines::per_portion, true, 24, VELOR_JT_PROCESS},
    {'S', 24, 3, velor_audit_lines::per_portion, false, 24, VELOR_JT_PROCESS},
    {'U', 24, 3, velor_audit_lines::per_portion, false, 0, VELOR_JT_PROCESS},
    {'O', 13, 2, velor_audit_lines::per_portion, true, 13, VELOR_JT_DATABASE},
    {'D', 24, 2, velor_audit_lines::per_portion, true, 24, VELOR_JT_DATABASE},
    {'L', 4, 2, velor_audit_lines::one, false, 0, VELOR_JT_PLOT},
    {'P', 2, 2, velor_audit_lines::one, true, 2, VELOR_JT_PRINT},
    {'W', 1, 2, velor_audit_lines::none, false, 1, VELOR_JT_STORAGE},
};

// Picks the kind bits out of a row's flags. Each row above names one bit, so a job type carrying
// two kinds, say process and print, fails the comparison.
constexpr unsigned KINDS = VELOR_JT_PROCESS | VELOR_JT_DATABASE | VELOR_JT_PRINT | VELOR_JT_PLOT | VELOR_JT_STORAGE;

TEST(JobTypes, EachRowHoldsTheFactsOfItsLetter)
{
    // The loop looks up only the letters listed in facts; without this check an eleventh job type
    // would go unnoticed.
    ASSERT_EQ(std::size(facts), velor_job_types.size());
    for (const type_facts& f : facts) {
        SCOPED_TRACE(std::string(1, f.letter));
        const velor_job_type* jt = velor_job_type_of(f.letter);
        ASSERT_NE(jt, nullptr);
        EXPECT_EQ(jt->letter, f.letter);
        EXPECT_EQ(jt->slots, f.slots);
        EXPECT_EQ(jt->decimals, f.decimals);
        EXPECT_EQ(jt->audit_lines, f.audit);
        EXPECT_EQ((jt->flags & KINDS), f.kind);
        EXPECT_EQ(velor_job_type_has(f.letter, VELOR_JT_CAPACITY), f.capacity);
        EXPECT_EQ(velor_is_cap_type(f.letter), f.capacity);
        EXPECT_EQ(velor_rate_columns(f.letter), f.rate_columns);
        EXPECT_EQ(velor_stat_counter_slots(f.letter), f.slots);
        EXPECT_TRUE(velor_is_stat_type(f.letter));
        EXPECT_TRUE(velor_is_audit_type(f.letter));
        // Compares addresses, not contents: the index must lead back to the very row that the
        // lookup returned.
        EXPECT_EQ(&velor_job_types[velor_job_type_index(*jt)], jt);
    }
    // The rate keys: queue row for batch and print, base row for the
    // databases, package row for packages, terminal row for interactive
    // work, shift row for all that have rates but print and storage.
    const std::pair<unsigned, const char*> keys[] = {
        {VELOR_JT_BY_QUEUE, "BP"},   {VELOR_JT_BY_BASE, "OD"},      {VELOR_JT_BY_PACKAGE, "S"},
        {VELOR_JT_BY_TERMINAL, "I"}, {VELOR_JT_BY_SHIFT, "GBISOD"}, {VELOR_JT_PRICED, "GBISODPW"},
    };
    // Checks both directions for each pair of flag and row: a letter in the string must carry the
    // flag, one missing from it must not. 'W' stands only under VELOR_JT_PRICED, so it must be
    // priced without any of the key flags.
    for (const auto& [flag, letters] : keys)
        for (const velor_job_type& jt : velor_job_types)
            EXPECT_EQ((jt.flags & flag) != 0, std::strchr(letters, jt.letter) != nullptr)
                << jt.letter << " flag " << flag;
}

TEST(JobTypes, OtherLettersAreNoJobTypes)
{
    // The zero byte and '\xff' are the edges of the range: where char is signed, '\xff' is
    // negative and would reach in front of a table indexed by the plain char.
    for (char c : {'H', 'A', 'C', 'E', 'Z', 'g', ' ', '\0', '\xff'}) {
        EXPECT_EQ(velor_job_type_of(c), nullptr) << int(c);
        EXPECT_FALSE(velor_job_type_has(c, ~0u));
    }
    // The header letters belong to their own file only.
    EXPECT_TRUE(velor_is_stat_type('H'));
    EXPECT_FALSE(velor_is_stat_type('A'));
    EXPECT_TRUE(velor_is_audit_type('A'));
    EXPECT_TRUE(velor_is_cap_type('C'));
    EXPECT_FALSE(velor_is_cap_type('H'));
}

TEST(JobTypes, CounterColumnsFollowTheRow)
{
    const velor_job_type& odb = *velor_job_type_of('O');
    velor_columns::column cols[VELOR_COUNTER_SLOTS]{};
    // The two numbers are starting points, 40 for the text columns and 100 for the floats in
    // memory. Slot 12, the last of 'O', therefore lies at 40 + 144 = 184 in the text and, with
    // four-byte floats, at 100 + 48 = 148 in memory.
    ASSERT_EQ(velor_counter_columns(odb, 40, 100, cols), 13u);
    EXPECT_EQ(cols[0].offset, 40);
    EXPECT_EQ(cols[12].offset, 40 + 12 * 12);
    EXPECT_EQ(cols[12].width, 12);
    EXPECT_EQ(cols[12].precision, 2);
    EXPECT_EQ(cols[12].member_offset, 100 + 12 * sizeof(float));
    EXPECT_EQ(cols[0].k, velor_columns::kind::fixed);
}

// A value as writing and reading a statistics record of type gives it back.
class ReadBack : public usage_test::data_dir_test {};

TEST_F(ReadBack, AgreesWithAWrittenAndReadRecordOfEachType)
{
    // No counter is negative: a negative one reads as damage.
    const float values[] = {0.0f,        1.0f / 3.0f, 2.0005f, 0.0625f,     0.125f,  1234.5675f, 9999999.0f,
                            99999999.0f, 1.0e9f,      3.0e9f,  123456.789f, 5.0e-4f, 4.9999e-4f};
    ASSERT_EQ(velor_create_statistics(VELOR_STAT_SYS, 1), VELOR_ER_NORMAL);
    const int fd = open_rw("A_stat.sys");
    for (const velor_job_type& jt : velor_job_types) {
        for (float v : values) {
            statistics_record rec{};
            rec.type = jt.letter;
            std::strcpy(rec.node, "n");
            std::strcpy(rec.user, "u");
            // Odd slots get a seventh of the value, so for all values but zero neighbouring
            // columns differ and a shifted one is noticed.
            for (int k = 0; k < jt.slots; ++k) rec.counters[k] = k % 2 == 0 ? v : v / 7.0f;
            ASSERT_EQ(::lseek(fd, static_cast<off_t>(VELOR_STAT_HEADER_LEN), SEEK_SET), VELOR_STAT_HEADER_LEN);
            ASSERT_EQ(velor_write_statistics(fd, &rec, VELOR_MODE_IN_PLACE), VELOR_ER_NORMAL);
            // The read starts at the descriptor's position, so that is put back to the record just
            // written.
            ASSERT_EQ(::lseek(fd, static_cast<off_t>(VELOR_STAT_HEADER_LEN), SEEK_SET), VELOR_STAT_HEADER_LEN);
            statistics_record back{};
            // 42 marks a slot that nobody touched. The prediction starts with the same marks, so
            // the loop over all VELOR_COUNTER_SLOTS also covers what lies behind the type's last
            // slot: reading and predicting must treat it alike.
            for (float& c : back.counters) c = 42.0f;
            ASSERT_EQ(velor_read_statistics(fd, &back), VELOR_ER_NORMAL);

            float predicted[VELOR_COUNTER_SLOTS];
            for (float& c : predicted) c = 42.0f;
            velor_stat_counters_as_read(&rec, predicted);
            for (int k = 0; k < VELOR_COUNTER_SLOTS; ++k)
                EXPECT_EQ(predicted[k], back.counters[k]) << jt.letter << " value " << v << " slot " << k;
            // Slot 0 is even and holds v itself, so the function for a single value can be held
            // against the file too.
            EXPECT_EQ(velor_counter_as_read(jt, rec.counters[0]), back.counters[0]);
        }
    }
}

TEST(ReadBackValues, RoundAsTheColumnsWrite)
{
    const velor_job_type& process = *velor_job_type_of('I');
    const velor_job_type& print = *velor_job_type_of('P');
    EXPECT_EQ(velor_counter_as_read(process, 1.0f / 3.0f), 0.333f);
    EXPECT_EQ(velor_counter_as_read(print, 1.0f / 3.0f), 0.33f);
    EXPECT_EQ(velor_counter_as_read(process, 0.0625f), 0.062f);  // a tie goes to even
    // 0.125 is exact in binary and lies truly halfway between 0.12 and 0.13; the even last digit
    // wins, for the negative value as well.
    EXPECT_EQ(velor_counter_as_read(print, 0.125f), 0.12f);
    EXPECT_EQ(velor_counter_as_read(print, -0.125f), -0.12f);
    EXPECT_EQ(velor_counter_as_read(process, 2.0f), 2.0f);
    // Too wide for the fixed form: the exponent form keeps fewer digits.
    EXPECT_EQ(velor_counter_as_read(process, 123456789.0f), 1.235e8f);
    EXPECT_TRUE(std::isinf(velor_counter_as_read(print, std::numeric_limits<float>::infinity())));
}

}  // namespace

namespace {

// The rate columns' names of a block's slots, "-" for a slot without one.
std::string rate_names(char type)
{
    std::string names;
    for (int k = 0; k < velor_stat_counter_slots(type); ++k) {
        const char* n = velor_counter_slot_name(type, k);
        // The first name gets no blank in front. A null name is replaced by "-" before std::string
        // is built, which must not be given a null pointer.
        names += (names.empty() ? "" : " ") + std::string(n != nullptr ? n : "-");
    }
    return names;
}

}  // namespace

TEST(CounterNames, RateColumnsNameTheSlots)
{
    // Slots 13 and 16 to 21 have no rate column. The dashes keep their places, so win_time stands
    // at slot 22.
    EXPECT_EQ(rate_names('G'),
              "dio cio image_time chg_image_time connect chg_connect ucpu scpu memory image_count logins "
              "su_image_count su_count - su_time chg_su_time - - - - - - win_time chg_win_time");
    EXPECT_EQ(rate_names('O'),
              "or_logins or_session_cpu or_connect_time or_uga_memory or_pga_memory or_recursive_cpu "
              "or_user_commits or_preads or_pwrites or_db_block_gets or_disk_sorts or_msent or_mreceived");
    // The first 42 characters cover three whole names and the start of the fourth; later slots of
    // 'D' are not compared here.
    EXPECT_EQ(rate_names('D').substr(0, 42), "qsl_logins qsl_connect_time qsl_ucpu qsl_s");
    EXPECT_EQ(rate_names('P'), "pages prt_jobs");
    EXPECT_EQ(rate_names('W'), "block_weeks");
    EXPECT_EQ(rate_names('L'), "- - - -");
    // The slot numbers by name are the rate columns'.
    EXPECT_STREQ(velor_counter_slot_name('G', shift_slot::connect), "connect");
    EXPECT_STREQ(velor_counter_slot_name('G', shift_slot::chg_win_time), "chg_win_time");
    EXPECT_STREQ(velor_counter_slot_name('O', odb_slot::or_mreceived), "or_mreceived");
    EXPECT_STREQ(velor_counter_slot_name('D', qsl_slot::qsl_connect_time), "qsl_connect_time");
}

// The report's statistic words are the rate names but for these slots; a
// slot has a name in both vocabularies or in neither.
TEST(CounterNames, TheReportVocabularyDiffersOnlyWhereItSpellsOtherwise)
{
    // Each pair is the rate name, then the report name.
    const std::set<std::pair<std::string, std::string>> differing = {
        {"connect", "connect_time"},
        {"chg_connect", "chg_connect_time"},
        {"or_session_cpu", "or_sess_cpu"},
        {"or_connect_time", "or_connect"},
        {"or_recursive_cpu", "or_rec_cpu"},
        {"or_preads", "or_physical_reads"},
        {"or_pwrites", "or_physical_writes"},
        {"or_msent", "or_messages_sent"},
        {"or_mreceived", "or_messages_received"},
        {"qsl_connect_time", "qsl_connect"},
    };
    std::set<std::pair<std::string, std::string>> seen;
    for (velor_counter_block b :
         {velor_counter_block::shift, velor_counter_block::odb, velor_counter_block::qsl, velor_counter_block::plot,
          velor_counter_block::print, velor_counter_block::storage}) {
        for (const velor_counter_name& n : velor_counter_names(b)) {
            // A slot with only one of the names ends the test here, so n.report is not null when
            // the next line compares it.
            ASSERT_EQ(n.rate == nullptr, n.report == nullptr);
            if (n.rate != nullptr && std::string(n.rate) != n.report) seen.emplace(n.rate, n.report);
        }
    }
    // Comparing whole sets fails for a new difference and also for a listed one that has gone. A
    // pair that turns up in several blocks counts once.
    EXPECT_EQ(seen, differing);
    // Each slot of a type is priced by the rate column of its block's slot.
    for (const velor_job_type& jt : velor_job_types) {
        const auto names = velor_counter_names(jt.block);
        if (names.empty()) {
            EXPECT_EQ(jt.block, velor_counter_block::plot) << jt.letter;
            for (int k = 0; k < jt.slots; ++k) EXPECT_EQ(velor_rate_name(jt, k), nullptr) << jt.letter;
            continue;
        }
        // Must hold before the loop, which uses the slot number as an index into names.
        ASSERT_EQ(names.size(), static_cast<std::size_t>(jt.slots)) << jt.letter;
        for (int k = 0; k < jt.slots; ++k) EXPECT_EQ(velor_rate_name(jt, k), names[static_cast<std::size_t>(k)].rate);
    }
}
