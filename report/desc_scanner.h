// The description file scanner: turns the open description stream into
// tokens for the parser, and counts the lines every description message
// quotes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class desc_token {
    end,  // end of file, a NUL byte, or a read error (see read_error)
    select_hdr,
    sort_hdr,
    body_hdr,
    comma,
    colon,
    equals,
    number,   // integer and text value
    string,   // identifier or quoted string: text value
    keyword,  // a word of the vocabulary: word_class and code
    error,
};

enum class word_class {
    none,
    field,
    job_type,
    rate_table,
    delimiter,
    categorization,
    category,
    body_word,
    statistic,
    charge,
    order,
    attribute
};

struct desc_word {
    word_class cls = word_class::none;
    std::int32_t code = 0;  // field code, job-type code, category kind, order, attribute bit
};

// The vocabulary entry of text, or class none.
desc_word desc_lookup_word(const std::string& text);
// The word of a field, body, statistic or charge code ("c_tcpu"), or the
// code's number when none has it.
std::string desc_word_name(std::int32_t code);

class desc_scanner {
public:
    // out receives the echo of error characters (standard output in the program).
    desc_scanner(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

    desc_token next();

    const std::string& text() const { return text_; }
    std::int32_t value() const { return value_; }
    const desc_word& word() const { return word_; }
    int line() const { return line_; }
    bool read_error() const { return read_error_; }
    bool parse_ended() const { return parse_ended_; }

private:
    int get();
    void unget(int c) { pending_.push_back(static_cast<char>(c)); }
    desc_token error_char(int c);
    desc_token word_token(bool line_start);
    desc_token quoted();

    std::FILE* in_;
    std::FILE* out_;
    std::string pending_;  // characters read ahead, last pushed first out
    std::string text_;
    std::int32_t value_ = 0;
    desc_word word_;
    int line_ = 1;
    bool line_start_ = true;
    bool read_error_ = false;
    bool parse_ended_ = false;
};
