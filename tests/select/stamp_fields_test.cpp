// The word-wise readings of stamp fields against the plain string calls they
// stand for: the order of two fields written whole against strcmp, the NUL
// test of a stamp's width against memchr, and the stamp copy against a copy
// of the text strnlen finds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "select_text.h"

namespace {

// Bytes that meet the word arithmetic's edges: the lowest and highest, the
// top bit set and clear, digits, and the letters of a login name.
const std::vector<char> edge_bytes = {'\x01', '0', '5', '9',    'A',    'z',    '.',
                                      '_',    '-', '$', '\x7f', '\x80', '\xfe', '\xff'};

int sign(int v) { return (v > 0) - (v < 0); }

// A field written whole: the text, then NULs to the field's end.
void write_whole(velor_field<VELOR_STAMP_LEN>& field, const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size());
}

void expect_order_as_strcmp(const std::string& a, const std::string& b)
{
    velor_field<VELOR_STAMP_LEN> fa;
    velor_field<VELOR_STAMP_LEN> fb;
    write_whole(fa, a);
    write_whole(fb, b);
    ASSERT_EQ(select_whole_stamp_order(fa, fb), sign(std::strcmp(fa, fb))) << '"' << a << "\" \"" << b << '"';
}

TEST(StampFields, WholeFieldsOrderAsStrcmpDoes)
{
    // Every length against every length, the texts equal up to one place
    // (or up to the shorter end), and differing there by every edge pair.
    for (std::size_t la = 0; la <= VELOR_STAMP_LEN; ++la)
        for (std::size_t lb = 0; lb <= VELOR_STAMP_LEN; ++lb) {
            const std::string base(VELOR_STAMP_LEN, '5');
            expect_order_as_strcmp(base.substr(0, la), base.substr(0, lb));
            const std::size_t shorter = std::min(la, lb);
            for (std::size_t at = 0; at < shorter; ++at)
                for (const char x : edge_bytes)
                    for (const char y : edge_bytes) {
                        std::string a = base.substr(0, la);
                        std::string b = base.substr(0, lb);
                        a[at] = x;
                        b[at] = y;
                        expect_order_as_strcmp(a, b);
                    }
        }
    // Texts of edge bytes at random, often sharing a long head.
    std::mt19937 gen(7);
    std::uniform_int_distribution<std::size_t> length(0, VELOR_STAMP_LEN);
    std::uniform_int_distribution<std::size_t> pick(0, edge_bytes.size() - 1);
    for (int round = 0; round < 200000; ++round) {
        std::string a(length(gen), ' ');
        for (char& c : a) c = edge_bytes[pick(gen)];
        std::string b = a.substr(0, std::min(a.size(), length(gen)));
        while (b.size() < VELOR_STAMP_LEN && gen() % 3 != 0) b.push_back(edge_bytes[pick(gen)]);
        expect_order_as_strcmp(a, b);
    }
}

// Fourteen bytes on the heap and nothing after them, for the reads that
// must stop at a stamp's width.
std::unique_ptr<char[]> stamp_width_of(const std::string& bytes)
{
    auto text = std::make_unique<char[]>(VELOR_STAMP_LEN);
    std::memcpy(text.get(), bytes.data(), VELOR_STAMP_LEN);
    return text;
}

// The copy as its plain form makes it: the text strnlen finds within a
// stamp's width, cut into the field and NUL-filled.
void plain_copy_stamp(velor_field<VELOR_STAMP_LEN>& to, const char* from)
{
    select_set_text(to, std::string_view(from, strnlen(from, VELOR_STAMP_LEN)));
}

void expect_nul_test_and_copy_as_plain(const std::string& bytes)
{
    const auto text = stamp_width_of(bytes);
    const bool plain_nul = std::memchr(text.get(), '\0', VELOR_STAMP_LEN) != nullptr;
    ASSERT_EQ(select_stamp_width_has_nul(text.get()), plain_nul);
    velor_field<VELOR_STAMP_LEN> fast;
    velor_field<VELOR_STAMP_LEN> plain;
    std::memset(fast, 'x', sizeof fast);
    std::memset(plain, 'y', sizeof plain);
    select_copy_stamp(fast, text.get());
    plain_copy_stamp(plain, text.get());
    ASSERT_EQ(std::memcmp(fast, plain, sizeof fast), 0);
}

TEST(StampFields, NulTestAndCopyMatchThePlainCallsOverEveryShape)
{
    // No NUL, one NUL at each place, and two NULs at each pair of places,
    // around every edge byte.
    for (const char fill : edge_bytes) {
        const std::string base(VELOR_STAMP_LEN, fill);
        expect_nul_test_and_copy_as_plain(base);
        for (std::size_t at = 0; at < VELOR_STAMP_LEN; ++at) {
            std::string one = base;
            one[at] = '\0';
            expect_nul_test_and_copy_as_plain(one);
            for (std::size_t second = at + 1; second < VELOR_STAMP_LEN; ++second) {
                std::string two = one;
                two[second] = '\0';
                expect_nul_test_and_copy_as_plain(two);
            }
        }
    }
    // A byte of 0x01 or 0x80 next to a NUL or in its place is where a
    // zero-byte test by borrows goes wrong; random mixtures of them.
    std::mt19937 gen(11);
    const std::vector<char> near_zero = {'\0', '\x01', '\x80', '\x81', '\xff', '7'};
    std::uniform_int_distribution<std::size_t> pick(0, near_zero.size() - 1);
    for (int round = 0; round < 100000; ++round) {
        std::string bytes(VELOR_STAMP_LEN, ' ');
        for (char& c : bytes) c = gen() % 4 == 0 ? near_zero[pick(gen)] : '7';
        expect_nul_test_and_copy_as_plain(bytes);
    }
}

TEST(StampFields, CopyOfAStampIntoItselfKeepsIt)
{
    velor_field<VELOR_STAMP_LEN> field;
    write_whole(field, "20260310123456");
    select_copy_stamp(field, field);
    EXPECT_STREQ(field, "20260310123456");
}

}  // namespace
