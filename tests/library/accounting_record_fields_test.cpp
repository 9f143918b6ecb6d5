// The field lists of the formatted records: every line a writer makes holds
// exactly the fields of its letter's list, each in the form of its kind, and
// the lists the selection looks up by letter are the writers' lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velor/accounting_fields.h"
#include "velor/accounting_record.h"

namespace {

// Makes one or more lines with each record writer and holds them against the field lists that
// describe them. every_writer() pairs a finished line with the lists it should follow, joined()
// strings head and tail lists together in writing order, fields_of() cuts the line into texts, and
// has_form() judges a text by the kind its list entry gives. The same lines then check
// velor_record_fields, whose list must be the beginning of what was written. A new optional part
// of a record needs a case in every_writer() to be covered.
constexpr const char* stamp = "20050905101500";

// Splits a line without the library's readers: each field is a three-digit length followed by that
// many characters, so "002sh0010" gives "sh" and "0".
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> out;
    // The fields start after the 14-digit stamp and the two code letters.
    std::size_t at = 16;
    // After the last field only the newline is left, and at + 3 is past the end. An empty last
    // field still counts: with "000" and the newline remaining, at + 3 is the newline's index and
    // the loop runs once more.
    while (at + 3 < line.size()) {
        const std::size_t n = std::stoul(line.substr(at, 3));
        out.push_back(line.substr(at + 3, n));
        at += 3 + n;
    }
    return out;
}

// The empty text needs its own test, because find_first_not_of finds nothing in it and would let
// it pass as all digits.
bool all_of(const std::string& t, const char* chars, bool may_be_empty)
{
    return (may_be_empty || !t.empty()) && t.find_first_not_of(chars) == std::string::npos;
}

// Whether a field's text has the form its kind writes.
bool has_form(const std::string& t, const accrec_field& f)
{
    switch (f.kind) {
    // One leading minus is taken off before the digits are checked. A lone "-" leaves an empty
    // text and fails; on an empty field t[0] is the terminator, so that fails too.
    case accrec_kind::integer: return all_of(t[0] == '-' ? t.substr(1) : t, "0123456789", false);
    case accrec_kind::hex: return all_of(t, "0123456789abcdef", false);
    // A count writes zero as an empty field, so empty is right here and "0" is wrong, the reverse
    // of the integer kind.
    case accrec_kind::count: return all_of(t, "0123456789", true) && t != "0";
    case accrec_kind::fixed: {
        const std::size_t point = t.find('.');
        // Without decimals there must be no point at all. With them, the characters after the
        // point are counted: "2.50" has its point at 1, and 4 - 1 - 1 gives 2.
        if (f.decimals == 0) return point == std::string::npos && all_of(t, "-0123456789", false);
        return point != std::string::npos && t.size() - point - 1 == f.decimals;
    }
    case accrec_kind::stamp: return t.size() == 14 && all_of(t, "0123456789", false);
    // A name ends at a blank but may hold other characters; a user name, below, may not hold a tab
    // either.
    case accrec_kind::name: return t.find(' ') == std::string::npos;
    case accrec_kind::user: return t.find_first_of(" \t") == std::string::npos;
    case accrec_kind::text: return true;
    }
    return false;
}

std::vector<accrec_field> joined(std::initializer_list<accrec_fields> parts)
{
    std::vector<accrec_field> all;
    for (const accrec_fields p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The line is finished text, so later changes to the record it was made from do not reach it.
// every_writer() relies on this when it reuses one record for several cases.
struct written {
    const char* what;
    std::string line;
    std::vector<accrec_field> fields;
};

std::vector<written> every_writer()
{
    std::vector<written> cases;
    accrec_process proc;
    proc.uid = -2;
    // Values picked to strain the forms: the blank in the user must cut the name, the negative uid
    // must pass as a signed integer, and a tty with all 32 bits set needs eight hex digits.
    proc.user = "joe x";
    proc.tty = 0xffffffffu;
    proc.user_cpu = 1.005;
    proc.memory = 2.5f;
    proc.blocks = 7.5;
    proc.command = "a very long command";
    proc.flag = -1;
    cases.push_back({"process", velor_process_record_line(stamp, proc), joined({accrec_process_fields})});

    accrec_rollup roll;
    roll.start = "20050905100000";
    // Zero is the value that tells a count from an integer, since one is written empty and the
    // other as "0"; the case with 12 follows because nonzero values look alike.
    roll.processes = 0;
    cases.push_back({"rollup, no processes", velor_rollup_record_line(stamp, roll), joined({accrec_rollup_fields})});
    roll.processes = 12;
    cases.push_back({"rollup", velor_rollup_record_line(stamp, roll), joined({accrec_rollup_fields})});

    accrec_login login;
    login.user = "ann\tb";
    login.line = "pts/3";
    login.id = "ts/39";
    login.pid = 0x7fffffff;
    cases.push_back({"login", velor_login_record_line(stamp, "VA", login), joined({accrec_login_fields})});

    accrec_print print;
    print.pages = 3.25f;
    cases.push_back({"print", velor_print_record_line(stamp, print), joined({accrec_print_fields})});

    accrec_activity act;
    act.user = "joe";
    // All activity cases share one record, and only the type and connection type change, so a
    // difference between the lines comes from these two alone.
    const auto activity = [&](const char* what, std::int32_t type, std::int32_t connection,
                              std::initializer_list<accrec_fields> parts) {
        act.type = type;
        act.connection_type = connection;
        cases.push_back({what, velor_activity_record_line(stamp, act), joined(parts)});
    };
    activity("terminal login", 1, 0, {accrec_activity_head, accrec_activity_login_tail});
    activity("terminal login, ports", 1, 2,
             {accrec_activity_head, accrec_activity_login_tail, accrec_activity_port_tail});
    activity("display login", 32, 0, {accrec_activity_head, accrec_activity_login_tail});
    activity("session status", 3, 0, {accrec_activity_head, accrec_activity_session_tail});
    activity("switch", 22, 0, {accrec_activity_head, accrec_activity_switch_tail});
    activity("batch login", 21, 0, {accrec_activity_head, accrec_activity_batch_tail});
    activity("batch end", 20, 0, {accrec_activity_head});
    // A window end is written in the login layout, so its list is the login one and not the
    // activity head.
    activity("window end", 33, 0, {accrec_login_fields});

    accrec_oracle ora;
    ora.counters[1] = 2.5;
    // A version 1 record puts its counters directly after the head, with no session fields between
    // them and without has_counters being set.
    ora.version1 = true;
    cases.push_back({"oracle version 1", velor_oracle_record_line(stamp, ora),
                     joined({accrec_oracle_head, accrec_oracle_counters})});
    ora.version1 = false;
    cases.push_back({"oracle, no counters", velor_oracle_record_line(stamp, ora),
                     joined({accrec_oracle_head, accrec_oracle_session})});
    ora.has_counters = true;
    cases.push_back({"oracle", velor_oracle_record_line(stamp, ora),
                     joined({accrec_oracle_head, accrec_oracle_session, accrec_oracle_counters})});

    accrec_qsl qsl;
    cases.push_back({"qsl, no counters", velor_qsl_record_line(stamp, qsl), joined({accrec_qsl_head})});
    qsl.has_counters = true;
    qsl.counters[3] = 4294967295.0;
    cases.push_back({"qsl", velor_qsl_record_line(stamp, qsl), joined({accrec_qsl_head, accrec_qsl_counters})});
    return cases;
}

TEST(AccountingRecordFieldLists, EveryLineHoldsItsListInOrder)
{
    for (const written& w : every_writer()) {
        const std::vector<std::string> got = fields_of(w.line);
        // The loops below index both vectors with the same i, so the sizes must agree before they
        // start.
        ASSERT_EQ(got.size(), w.fields.size()) << w.what << ": " << w.line;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(has_form(got[i], w.fields[i]))
                << w.what << " field " << i << " (" << w.fields[i].name << "): \"" << got[i] << "\"";
        // What the selection looks up by the line's letters begins the line.
        const accrec_fields head = velor_record_fields(w.line[14], w.line[15]);
        // The looked-up list may be shorter than the line's, because the tail of an activity,
        // oracle or qsl record varies between lines; it must not be longer, or the name loop would
        // run past w.fields.
        ASSERT_LE(head.size(), w.fields.size()) << w.what;
        for (std::size_t i = 0; i < head.size(); ++i) EXPECT_STREQ(head[i].name, w.fields[i].name) << w.what;
        // An empty list would pass the prefix comparison without comparing anything.
        EXPECT_FALSE(head.empty()) << w.what;
    }
}

TEST(AccountingRecordFieldLists, SystemsWithOtherFields)
{
    // A batch host's process has its job id where the converter writes characters.
    EXPECT_EQ(velor_record_fields('c', 'I')[accrec_process_at::characters].kind, accrec_kind::integer);
    EXPECT_EQ(velor_record_fields('V', 'I')[accrec_process_at::characters].kind, accrec_kind::fixed);
    // The process handler takes a VI record's list as this one without the look-up.
    EXPECT_EQ(velor_record_fields('V', 'I').data(), accrec_process_list);
    // A login's process id is written in hex, so a reader must not take it as a decimal number.
    EXPECT_EQ(velor_record_fields('V', 'Z')[accrec_login_at::pid].kind, accrec_kind::hex);
    // NT hosts' records begin with the user; a letter without a list has none.
    EXPECT_STREQ(velor_record_fields('N', 'I')[0].name, "user");
    EXPECT_EQ(velor_record_fields('N', 'w').size(), 3u);
    // An unknown letter gives an empty list, which callers can test for before they index it.
    EXPECT_TRUE(velor_record_fields('V', '?').empty());
}

}  // namespace
