/*
 * Feeds description text to desc_scanner through in-memory streams and compares what comes back
 * with short strings. scan pulls tokens until the end token, and after each one records its
 * printed form and the line the scanner has reached; the echoed characters are gathered from the
 * output stream. joined then turns the tokens into one line that the tests can compare with a
 * literal.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include "desc_scanner.h"

namespace {

struct scanned {
    std::vector<std::string> tokens;
    std::string echo;
    std::vector<int> lines;  // line after each token
};

// Value, text and keyword code are read from the scanner, not from the token, so this has to run
// before the following call of next().
std::string show(desc_token t, const desc_scanner& s)
{
    switch (t) {
    case desc_token::end: return "end";
    case desc_token::select_hdr: return "SELECT";
    case desc_token::sort_hdr: return "SORT";
    case desc_token::body_hdr: return "BODY";
    case desc_token::comma: return ",";
    case desc_token::colon: return ":";
    case desc_token::equals: return "=";
    case desc_token::number: return "n" + std::to_string(s.value());
    case desc_token::string: return "s'" + s.text() + "'";
    case desc_token::keyword: return "k" + std::to_string(s.word().code);
    case desc_token::error: return "ERR";
    }
    return "?";
}

scanned scan(const std::string& text)
{
    scanned r;
    // The size is passed explicitly so that an embedded NUL reaches the scanner instead of cutting
    // the text short. The stream is opened for reading, so the const data is not written to.
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    desc_scanner s(in, out);
    // The bound stops a scanner that fails to reach the end; the token list then lacks "end" and
    // the comparison fails instead of hanging.
    for (int i = 0; i < 100; ++i) {
        const desc_token t = s.next();
        r.tokens.push_back(show(t, s));
        r.lines.push_back(s.line());
        if (t == desc_token::end) break;
    }
    // buf and len are only settled once the memory stream is flushed or closed, so the close
    // precedes the copy. The buffer belongs to the caller and is freed here.
    std::fclose(out);
    r.echo.assign(buf, len);
    std::free(buf);
    std::fclose(in);
    return r;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& t : v) s += (s.empty() ? "" : " ") + t;
    return s;
}

struct token_case {
    const char* text;
    const char* tokens;
    const char* echo;
};

// The k numbers are keyword codes. An empty pair of quotes is no string, so both quotes are errors
// and both are echoed; a tab inside quotes breaks the string the same way and leaves two plain
// words. A number out of range gives an error without an echo.
TEST(DescScanner, TokenTable)
{
    const token_case cases[] = {
        {"user : abc", "k5 : s'abc' end", ""},
        {"user: abc ,def", "k5 : s'abc' , s'def' end", ""},
        {"text = \"Total\"", "k80 = s'Total' end", ""},
        {"\"\"", "ERR ERR end", "\"\""},
        {"\"node\"", "s'node' end", ""},
        // Keywords win over identifiers only for the whole run.
        {"userx user1 12 12ab 1.5", "s'userx' s'user1' n12 s'12ab' s'1.5' end", ""},
        {"c_tcpu c_block_weeks or_base qsl_base tcpu", "k233 k219 k41 k41 k133 end", ""},
        {"User", "s'User' end", ""},
        // Job-type words are keywords only at the start of a line.
        {"batch", "k51 end", ""},
        {"  batch :", "k51 : end", ""},
        {"user: batch", "k5 : s'batch' end", ""},
        // Headers: the word alone on its line.
        {"select\n", "SELECT end", ""},
        {"  sort \t\n", "SORT end", ""},
        {"select:", "s'select' : end", ""},
        {"select node\n", "s'select' k4 end", ""},
        {"body", "s'body' end", ""},
        // Stray characters are echoed, control characters visibly.
        {"user;", "k5 ERR end", ";"},
        {"a\r\nb", "s'a' ERR s'b' end", "\\r"},
        {"\"open", "ERR s'open' end", "\""},
        {"\"tab\there\"", "ERR s'tab' s'here' ERR end", "\"\""},
        // Numbers are 16-bit.
        {"32767 32768", "n32767 ERR end", ""},
    };
    for (const token_case& c : cases) {
        SCOPED_TRACE(c.text);
        const scanned r = scan(c.text);
        EXPECT_EQ(joined(r.tokens), c.tokens);
        EXPECT_EQ(r.echo, c.echo);
    }
    // A NUL ends the stream like the end of the file.
    EXPECT_EQ(joined(scan(std::string("node\0user", 9)).tokens), "k4 end");
}

TEST(DescScanner, LengthLimits)
{
    const std::string id96(96, 'a');
    EXPECT_EQ(joined(scan(id96).tokens), "s'" + id96 + "' end");
    EXPECT_EQ(joined(scan(id96 + "a").tokens), "ERR end");
    // The limit of 96 includes the quotes: 94 characters plus two fit, and one more turns the
    // whole run into a single error.
    const std::string inner94(94, 'q');
    EXPECT_EQ(joined(scan("\"" + inner94 + "\"").tokens), "s'" + inner94 + "' end");
    EXPECT_EQ(joined(scan("\"" + inner94 + "q\"").tokens), "ERR end");
}

TEST(DescScanner, LinesCountFromOneAndHeadersCountTheirNewline)
{
    const scanned r = scan("select\nnode: a\n\n  body\nx");
    EXPECT_EQ(joined(r.tokens), "SELECT k4 : s'a' BODY s'x' end");
    EXPECT_EQ(r.lines, (std::vector<int>{2, 2, 2, 2, 5, 5, 5}));
    // A fresh scanner for the next file starts at line 1 again.
    EXPECT_EQ(scan("node").lines.front(), 1);
}

}  // namespace
