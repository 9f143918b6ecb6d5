// An input line's fields are split once, when the line is read, and the
// handlers' reader takes them from there with the library readers' rules:
// the same values, the same refusals, and a refusal for every field behind
// one that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include "select_handler_support.h"
#include "select_input.h"

namespace {

std::string field(const std::string& text)
{
    char length[4];
    std::snprintf(length, sizeof length, "%03zu", text.size());
    return length + text;
}

select_input_record record_of(const std::string& fields)
{
    select_input_record r;
    EXPECT_TRUE(select_parse_line("20050301120000VI" + fields, &r));
    return r;
}

TEST(RecordFields, SplitOnceUpToTheFirstUnreadableField)
{
    struct split_case {
        std::string fields;
        std::size_t count;
        std::vector<std::string> texts;
    };
    const split_case cases[] = {
        {field("501") + field("") + field("alice"), 3, {"501", "", "alice"}},
        // The fields end at the first blank: a field holding one cannot be read.
        {field("1") + field("a b") + field("2"), 1, {"1"}},
        {field("1") + "012short", 1, {"1"}},
        {field("1") + "01", 1, {"1"}},
        {"", 0, {}},
    };
    for (const split_case& c : cases) {
        const select_input_record r = record_of(c.fields);
        ASSERT_EQ(r.field_count, c.count) << c.fields;
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(std::string(r.fields_text + r.fields[i].at, r.fields[i].size), c.texts[i]) << c.fields;
        std::size_t behind = 0;
        for (std::size_t i = 0; i < c.count; ++i) behind += 3 + r.fields[i].size;
        EXPECT_EQ(r.unreadable_at, behind) << c.fields;
    }
}

// The stamp is the first run of up to 14 characters without a blank, the
// two letters follow it at once: a stamp of 14 digits splits as any other.
TEST(RecordFields, StampAndLettersOfEveryForm)
{
    struct stamp_case {
        std::string line;
        bool parses;
        std::string stamp;
        char system_type;
        char record_type;
    };
    const stamp_case cases[] = {
        {"20050301120000VI", true, "20050301120000", 'V', 'I'},
        {" \t20050301120000VI", true, "20050301120000", 'V', 'I'},
        {"200503011200001VI", true, "20050301120000", '1', 'V'},
        {"2005030112000VIx", true, "2005030112000V", 'I', 'x'},
        {"2005O301120000VI", true, "2005O301120000", 'V', 'I'},
        {"2005030112000/VI", true, "2005030112000/", 'V', 'I'},
        {"0VI", false, "", 0, 0},
        {"2005030112000 VI", false, "", 0, 0},
        {"20050301 120000VI", false, "", 0, 0},
        {"20050301120000V", false, "", 0, 0},
        {"20050301120000", false, "", 0, 0},
        {"   ", false, "", 0, 0},
    };
    for (const stamp_case& c : cases) {
        // Read into a record that held a whole stamp first: the stamp field
        // is NUL-filled after its text (a new session's start copies it whole).
        select_input_record r;
        ASSERT_TRUE(select_parse_line("20991231235959VI", &r));
        ASSERT_EQ(select_parse_line(c.line, &r), c.parses) << '"' << c.line << '"';
        if (!c.parses) continue;
        EXPECT_EQ(std::string(r.stamp), c.stamp) << c.line;
        EXPECT_TRUE(std::all_of(r.stamp + c.stamp.size(), std::end(r.stamp), [](char b) { return b == '\0'; }))
            << c.line;
        EXPECT_EQ(r.system_type, c.system_type) << c.line;
        EXPECT_EQ(r.record_type, c.record_type) << c.line;
    }
}

// The record loop reads every line into one of two records by turns: a
// record that held a longer line reads a shorter one exactly as a fresh
// record does, up to a last field whose length runs past the text.
TEST(RecordFields, ARecordReadAgainHoldsOnlyItsOwnLine)
{
    const std::string fields = field("12") + "0051";
    select_input_record reused;
    ASSERT_TRUE(select_parse_line("20050301120000VI" + field("123456789") + field(std::string(300, '7')), &reused));
    ASSERT_TRUE(select_parse_line("20050301120000VI" + fields, &reused));
    const select_input_record fresh = record_of(fields);
    const select_input_record& again = reused;
    EXPECT_EQ(reused.field_count, fresh.field_count);
    EXPECT_EQ(reused.unreadable_at, fresh.unreadable_at);
    EXPECT_STREQ(reused.fields_text, fresh.fields_text);
    for (const select_input_record* r : {&again, &fresh}) {
        select_field_reader in(*r);
        std::int32_t first = 0;
        std::int32_t second = -99;
        EXPECT_EQ(in.integer(&first, SELECT_ER_BADACCREC), SELECT_ER_NORMAL);
        EXPECT_EQ(first, 12);
        EXPECT_EQ(in.integer(&second, SELECT_ER_BADACCREC), SELECT_ER_BADACCREC);
        EXPECT_EQ(second, -99);
    }
}

TEST(RecordFields, NumberTextsAreTheOnesTheHandlersTake)
{
    const char* const texts[] = {"12", "-7", "+5", "1.5", ".5", "5.", "1e3",     "1E-3", "1e",   "1e+",
                                 "-",  "+",  "",   ".",   "e5", "1x", "1.5e-3x", "--1",  "0x1f", "1.2.3"};
    // Each text is short and in range: the reader takes it exactly when it
    // is a number text (an empty field is the library reader's to judge,
    // see below).
    for (const char* t : texts) {
        if (*t == '\0') continue;
        const select_input_record r = record_of(field(t));
        ASSERT_EQ(r.field_count, 1u) << t;
        for (const bool long_form : {false, true}) {
            select_field_reader in(r);
            std::int32_t v = 0;
            const status_code st =
                long_form ? in.long_integer(&v, SELECT_ER_BADACCREC) : in.integer(&v, SELECT_ER_BADACCREC);
            EXPECT_EQ(st == SELECT_ER_NORMAL, select_number_text(t, false)) << '"' << t << '"';
        }
        select_field_reader in(r);
        float f = 0.0f;
        EXPECT_EQ(in.real(&f, SELECT_ER_BADACCREC) == SELECT_ER_NORMAL, select_number_text(t, true)) << '"' << t << '"';
    }
}

// One field read as an integer, a long integer and a float: the value, or
// the failure given for the field (a text the converter never writes as a
// number is one, and so is one the library's reader refuses).
TEST(RecordFields, NumbersReadAsTheLibraryReadsThem)
{
    struct number_case {
        std::string text;
        bool integer_ok;
        std::int32_t integer;
        bool real_ok;
        float real;
    };
    const number_case cases[] = {
        {"12", true, 12, true, 12.0f},
        {"-7", true, -7, true, -7.0f},
        {"+5", true, 5, true, 5.0f},
        {"000000000012", true, 12, true, 12.0f},
        {"2147483647", true, 2147483647, true, 2147483647.0f},
        {"2147483648", false, 0, true, 2147483648.0f},
        {"1.5", false, 0, true, 1.5f},
        {"1e3", false, 0, true, 1000.0f},
        {"1e39", false, 0, false, 0.0f},
        {"", false, 0, true, 0.0f},
        {"5x", false, 0, false, 0.0f},
        {"nan", false, 0, false, 0.0f},
        {"-", false, 0, false, 0.0f},
    };
    for (const number_case& c : cases) {
        const select_input_record r = record_of(field(c.text) + field("next"));
        for (const bool long_form : {false, true}) {
            select_field_reader in(r);
            std::int32_t v = -99;
            const status_code st =
                long_form ? in.long_integer(&v, SELECT_ER_NULUSRNAM) : in.integer(&v, SELECT_ER_NULUSRNAM);
            EXPECT_EQ(st, c.integer_ok ? SELECT_ER_NORMAL : SELECT_ER_NULUSRNAM) << '"' << c.text << '"';
            if (c.integer_ok) {
                EXPECT_EQ(v, c.integer) << c.text;
            }
            char next[8] = {};
            // A refusal holds for the rest of the record.
            EXPECT_EQ(in.text(next, SELECT_ER_BADACCREC), c.integer_ok ? SELECT_ER_NORMAL : SELECT_ER_NULUSRNAM);
        }
        select_field_reader in(r);
        float f = -99.0f;
        EXPECT_EQ(in.real(&f, SELECT_ER_BADACCREC), c.real_ok ? SELECT_ER_NORMAL : SELECT_ER_BADACCREC)
            << '"' << c.text << '"';
        if (c.real_ok) {
            EXPECT_EQ(f, c.real) << c.text;
        }
    }
}

// A short decimal field is read as one word of the fields text (with the
// bytes after it) unless the text ends within eight bytes of it: either
// way, at every place up to the text's very end, the walk's value.
TEST(RecordFields, DecimalsReadTheSameAtEveryPlace)
{
    for (const std::string text : {"0.01", "-0.00", "2049.000", "12345678", "1.5", "7", ".5", "1234.5678"}) {
        double want = 0.0;
        ASSERT_TRUE(velor_plain_decimal(text, &want)) << text;
        const std::size_t room = sizeof(select_input_record::fields_text) - 1 - 3 - (3 + text.size());
        for (std::size_t pad = room - 12; pad <= room; ++pad) {
            const select_input_record r = record_of(field(std::string(pad, '9')) + field(text));
            ASSERT_EQ(r.field_count, 2u) << pad;
            select_field_reader in(r);
            float f = -99.0f;
            EXPECT_EQ(in.skip(SELECT_ER_BADACCREC), SELECT_ER_NORMAL);
            EXPECT_EQ(in.real(&f, SELECT_ER_BADACCREC), SELECT_ER_NORMAL) << text << " " << pad;
            const float want_float = static_cast<float>(want);
            EXPECT_EQ(std::memcmp(&f, &want_float, sizeof f), 0) << text << " " << pad;
        }
    }
}

TEST(RecordFields, TextsFitTheirFieldOrFailTheRecord)
{
    const select_input_record r = record_of(field("alice") + field("") + field("x") + field("a b"));
    select_field_reader in(r);
    char user[6] = {};
    char empty[1] = {'?'};
    EXPECT_EQ(in.user(user), SELECT_ER_NORMAL);
    EXPECT_STREQ(user, "alice");
    EXPECT_EQ(in.text(empty, SELECT_ER_BADACCREC), SELECT_ER_NORMAL);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(in.view(SELECT_ER_BADACCREC), "x");
    // The field cut at its blank: unreadable, whatever the room.
    EXPECT_EQ(in.skip(SELECT_ER_BADACCREC), SELECT_ER_BADACCREC);
    EXPECT_EQ(in.status(), SELECT_ER_BADACCREC);

    select_field_reader small(r);
    char four[5] = {};
    EXPECT_EQ(small.text(four, SELECT_ER_BADACCREC), SELECT_ER_BADACCREC);  // "alice" needs six bytes

    // An empty user is refused with the user failure the handler set.
    const select_input_record blank_user = record_of(field("") + field("x"));
    select_field_reader blank(blank_user);
    blank.set_user_failure(SELECT_ER_BADACCREC);
    EXPECT_EQ(blank.user(user), SELECT_ER_BADACCREC);
}

// A text read in place is refused exactly where the copying read refuses
// it, for every length about the room it is given, and holds the same
// text; after a refusal both readers fail every read that follows.
TEST(RecordFields, TextsReadInPlaceAsTheCopyingReadTakesThem)
{
    for (const std::size_t room : {1u, 2u, 9u, 33u, 65u, 97u}) {
        for (std::size_t n = room > 2 ? room - 2 : 0; n <= room + 1; ++n) {
            const std::string text(n, static_cast<char>('a' + n % 26));
            const select_input_record r = record_of(field(text) + field("x"));
            select_field_reader copying(r);
            select_field_reader in_place(r);
            std::vector<char> buffer(room, '?');
            const status_code want = copying.text(buffer.data(), room, SELECT_ER_BADACCREC);
            const std::string_view got = in_place.text_view(select_field_reader::unnamed, room, SELECT_ER_BADACCREC);
            ASSERT_EQ(in_place.status(), want) << room << " " << n;
            EXPECT_EQ(want == SELECT_ER_NORMAL, n + 1 <= room) << room << " " << n;
            if (want == SELECT_ER_NORMAL) {
                EXPECT_EQ(got, std::string_view(buffer.data())) << room << " " << n;
            } else {
                EXPECT_TRUE(got.empty()) << room << " " << n;
            }
            EXPECT_EQ(in_place.view(SELECT_ER_BADACCREC), copying.view(SELECT_ER_BADACCREC)) << room << " " << n;
        }
    }
}

// A plain reading of a line's fields, kept apart from the record loop's
// own: the rest of the line after the letters (blanks skipped) up to its
// first blank, then its first tab, cut to the field's width, then to its
// first NUL; the fields walked with a length strtol reads from three
// characters, each field ending within the text. The line is filled by
// fields when the whole rest walks, three digits a length, to its end.
struct plain_split {
    std::string text;
    std::vector<select_record_field> fields;
    std::size_t unreadable_at = 0;
    bool fills = false;
};

bool three_digits(const std::string& s, std::size_t at)
{
    return s.size() - at >= 3 &&
           std::all_of(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at + 3),
                       [](char c) { return c >= '0' && c <= '9'; });
}

plain_split split_plainly(const std::string& line)
{
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && j - i < 14 && line[j] != ' ' && line[j] != '\t') ++j;
    j += 2;
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
    const std::string rest = line.substr(std::min(j, line.size()));
    std::string text = rest.substr(0, rest.find(' '));
    text = text.substr(0, text.find('\t'));
    text = text.substr(0, 495);
    text = text.substr(0, text.find('\0'));
    plain_split out;
    out.text = text;
    std::size_t at = 0;
    while (text.size() - at >= 3) {
        const long n = std::strtol(text.substr(at, 3).c_str(), nullptr, 10);
        if (n < 0 || static_cast<std::size_t>(n) > text.size() - at - 3) break;
        select_record_field f;
        f.at = static_cast<std::uint16_t>(at + 3);
        f.size = static_cast<std::uint16_t>(n);
        f.digit_length = three_digits(text, at);
        out.fields.push_back(f);
        at += 3 + static_cast<std::size_t>(n);
    }
    out.unreadable_at = at;
    at = 0;
    while (three_digits(rest, at) && std::stoul(rest.substr(at, 3)) <= rest.size() - at - 3)
        at += 3 + std::stoul(rest.substr(at, 3));
    out.fills = at == rest.size();
    return out;
}

// Every line splits as the plain reading does: field texts of every length
// up to the field's width and past it, lengths that are not three digits,
// and a blank, a tab or a NUL at every place of a line of several fields,
// as well as the other bytes at or below a blank and some above it, which
// end nothing.
TEST(RecordFields, SplitAsThePlainReading)
{
    std::vector<std::string> rests;
    for (std::size_t n = 0; n <= 500; ++n) rests.push_back(field(std::string(n, 'x')));
    for (std::size_t n = 0; n <= 500; n += 7) rests.push_back(field(std::string(n, 'y')) + field("12"));
    const std::string several =
        field("501") + field("") + field("alice.b_c-d$") + field("0.00") + field("pts/12") + field("x");
    for (const char* odd : {" 12", "-01", "+05", "0x1", "abc", "1 2", "12", "1", "", "99", "  5", "-5 "}) {
        rests.push_back(std::string(odd) + "abcdefghijklmnopqrstuvwxyz");
        rests.push_back(field("1") + odd + "abcdefghijklmnopqrstuvwxyz");
        rests.push_back(several + odd);
    }
    for (std::size_t at = 0; at <= several.size(); ++at) {
        for (const char c : {' ', '\t', '\0', '\x01', '\b', '\n', '\x1f', '!', '\x7f', '\x80', '\xff'}) {
            std::string r = several;
            r.insert(r.begin() + static_cast<std::ptrdiff_t>(at), c);
            rests.push_back(r);
            r = several;
            if (at < r.size()) r[at] = c;
            rests.push_back(r);
        }
    }
    std::string long_rest;
    while (long_rest.size() < 520) long_rest += field("abcdefghij");
    for (const std::size_t n : {494, 495, 496, 497, 520}) rests.push_back(long_rest.substr(0, n));
    rests.push_back(std::string(495, ' '));
    for (const std::string stamp : {"20050301120000", "2005030112000x"}) {
        for (const std::string& rest : rests) {
            for (const char* gap : {"", " ", "\t "}) {
                const std::string line = stamp + "VI" + gap + rest;
                const plain_split want = split_plainly(line);
                select_input_record r;
                // A record read before holds other text.
                ASSERT_TRUE(select_parse_line("20050301120000VI" + long_rest, &r));
                ASSERT_TRUE(select_parse_line(line, &r)) << line;
                EXPECT_EQ(std::string(r.stamp), stamp) << line;
                EXPECT_EQ(std::string(r.fields_text), want.text) << line;
                ASSERT_EQ(r.field_count, want.fields.size()) << line;
                EXPECT_EQ(r.unreadable_at, want.unreadable_at) << line;
                for (std::size_t i = 0; i < want.fields.size(); ++i) {
                    EXPECT_EQ(r.fields[i].at, want.fields[i].at) << line;
                    EXPECT_EQ(r.fields[i].size, want.fields[i].size) << line;
                    EXPECT_EQ(r.fields[i].digit_length, want.fields[i].digit_length) << line;
                }
                EXPECT_EQ(select_fields_fill_line(line), want.fills) << line;
            }
        }
    }
}

// A user or terminal read with its length: the length is the text's own,
// for names over every character a login name may hold, of every length
// the field takes, at the head of the fields text and at its very end
// (where no block of 16 bytes from the name fits in the text).
TEST(RecordFields, TextsReadWithTheirLength)
{
    const std::string characters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
    const std::size_t width = sizeof select_input_record::fields_text - 1;
    for (std::size_t n = 0; n <= 33; ++n) {
        for (std::size_t from = 0; from < characters.size(); from += 13) {
            for (const bool at_end : {false, true}) {
                std::string name;
                for (std::size_t k = 0; k < n; ++k) name += characters[(from + k) % characters.size()];
                if (n >= 9 && n % 2 == 1) name.back() = '$';
                const std::string pair = field(name) + field(name);
                // At the end, the pair follows a field that fills the text up to it.
                const std::string fields = at_end ? field(std::string(width - pair.size() - 3, 'f')) + pair : pair;
                const select_input_record r = record_of(fields);
                select_field_reader in(r);
                if (at_end) in.skip(0, SELECT_ER_BADACCREC);
                const std::size_t first = at_end ? 1 : 0;
                user_name_field user = {};
                std::size_t user_size = 99;
                const status_code st = in.user(first, user, &user_size);
                if (n == 0 || n > 32) {
                    EXPECT_NE(st, SELECT_ER_NORMAL) << name;
                    EXPECT_EQ(user_size, 99u) << name;
                    continue;
                }
                ASSERT_EQ(st, SELECT_ER_NORMAL) << name;
                EXPECT_EQ(user_size, std::strlen(user)) << name;
                EXPECT_EQ(std::string(user), name);
                terminal_name_field terminal = {};
                std::size_t terminal_size = 99;
                ASSERT_EQ(in.text(first + 1, terminal, SELECT_ER_BADACCREC, &terminal_size), SELECT_ER_NORMAL) << name;
                EXPECT_EQ(terminal_size, std::strlen(terminal)) << name;
                EXPECT_EQ(std::string(terminal), name);
                if (at_end) {
                    EXPECT_EQ(r.fields[first + 1].at + terminal_size, width) << name;
                }
            }
        }
    }
    // A text that does not fit leaves the length as it was.
    const select_input_record r = record_of(field(std::string(65, 't')));
    select_field_reader in(r);
    terminal_name_field terminal = {};
    std::size_t terminal_size = 7;
    EXPECT_EQ(in.text(0, terminal, SELECT_ER_BADACCREC, &terminal_size), SELECT_ER_BADACCREC);
    EXPECT_EQ(terminal_size, 7u);
}

}  // namespace
