// The in-line comparison of a session's names against memcmp, the call it
// stands for (and the in-line copy against memcpy): every length up to past its word roads, with the two texts
// the same, and differing in one byte at each place (in its low and in its
// high bits), each text in a buffer of exactly its length.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include "select_match.h"

namespace {

// A text of n bytes over the characters of login names and terminals.
std::string text_of(std::size_t n)
{
    static const std::string alphabet = "abz.AZ_09-$/";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[(i * 7 + n) % alphabet.size()];
    return s;
}

// Both texts copied into buffers of exactly n bytes, then compared both ways.
void expect_as_memcmp(const std::string& a, const std::string& b)
{
    const std::size_t n = a.size();
    const auto left = std::make_unique<char[]>(n);
    const auto right = std::make_unique<char[]>(n);
    std::memcpy(left.get(), a.data(), n);
    std::memcpy(right.get(), b.data(), n);
    const bool want = std::memcmp(left.get(), right.get(), n) == 0;
    EXPECT_EQ(select_same_bytes(left.get(), right.get(), n), want) << '"' << a << "\" \"" << b << '"';
    EXPECT_EQ(select_same_bytes(right.get(), left.get(), n), want) << '"' << b << "\" \"" << a << '"';
}

TEST(SameBytes, EveryLengthAndEveryPlaceOfADifference)
{
    for (std::size_t n = 0; n <= 40; ++n) {
        const std::string text = text_of(n);
        expect_as_memcmp(text, text);
        for (std::size_t at = 0; at < n; ++at) {
            for (const char flip : {'\x01', '\x80', '\x20'}) {
                std::string other = text;
                other[at] = static_cast<char>(other[at] ^ flip);
                expect_as_memcmp(text, other);
            }
        }
    }
}

// Names that share their head or their tail (the two words of a road
// overlap): "pts/1" and "pts/10" cut to one length, users "ab" and "ab$".
TEST(SameBytes, SharedHeadsAndTails)
{
    for (std::size_t n = 1; n <= 20; ++n) {
        const std::string text = text_of(n);
        for (std::size_t at = 0; at < n; ++at) {
            std::string head = text;
            std::string tail = text;
            for (std::size_t k = at; k < n; ++k) head[k] = 'q';
            for (std::size_t k = 0; k <= at; ++k) tail[k] = 'q';
            expect_as_memcmp(text, head);
            expect_as_memcmp(text, tail);
        }
    }
}

// The in-line copy against memcpy: every length up to past its word roads,
// from a buffer of exactly the text's length into a field whose bytes
// around the copy are marked, at every offset of the field's first eight,
// so that a byte written outside the n, or one missed, shows.
TEST(CopyBytes, EveryLengthLeavesTheFieldAsMemcpyDoes)
{
    constexpr std::size_t room = 64;
    for (std::size_t n = 0; n <= 40; ++n) {
        const std::string text = text_of(n);
        const auto from = std::make_unique<char[]>(n);
        std::memcpy(from.get(), text.data(), n);
        for (std::size_t at = 0; at < 8; ++at) {
            char want[room];
            char got[room];
            std::memset(want, '#', room);
            std::memset(got, '#', room);
            std::memcpy(want + at, from.get(), n);
            select_copy_bytes(got + at, from.get(), n);
            EXPECT_EQ(std::memcmp(got, want, room), 0) << n << " bytes at " << at << ": \"" << text << '"';
        }
    }
}

}  // namespace
