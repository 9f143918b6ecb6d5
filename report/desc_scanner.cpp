// Tokens of the description language. Every description file is scanned
// from a fresh scanner, so line numbers always count from 1.
#include "desc_scanner.h"

#include <cerrno>
#include <map>
#include "report_description.h"
#include "report_fields.h"

namespace {

std::map<std::string, desc_word> build_vocabulary()
{
    using wc = word_class;
    std::map<std::string, desc_word> v = {
        {"background", {wc::job_type, rpt_job::background}},
        {"batch", {wc::job_type, rpt_job::batch}},
        {"interactive", {wc::job_type, rpt_job::interactive}},
        {"package", {wc::job_type, rpt_job::package}},
        {"print", {wc::job_type, rpt_job::print}},
        {"storage", {wc::job_type, rpt_job::storage}},
        {"oracle", {wc::job_type, rpt_job::oracle}},
        {"qsl", {wc::job_type, rpt_job::qsl}},
        {"rate_table", {wc::rate_table, 0}},
        {"delimiter", {wc::delimiter, 0}},
        {"categorization", {wc::categorization, 0}},
        {"interval", {wc::category, 1}},
        {"hours", {wc::category, 2}},
        {"days", {wc::category, 3}},
        {"weekdays", {wc::category, 4}},
        {"weeks", {wc::category, 5}},
        {"months", {wc::category, 6}},
        {"years", {wc::category, 7}},
        {"ascending", {wc::order, 0}},
        {"descending", {wc::order, 1}},
        {"right", {wc::attribute, rpt_attr::right}},
        {"left", {wc::attribute, rpt_attr::left}},
        {"center", {wc::attribute, rpt_attr::center}},
        {"mon_sym", {wc::attribute, rpt_attr::mon_sym}},
        {"nomon_sym", {wc::attribute, 0}},
        {"digit_sep", {wc::attribute, rpt_attr::digit_sep}},
        {"sort_dt", {wc::attribute, rpt_attr::sort_dt}},
        {"sort_d", {wc::attribute, rpt_attr::sort_d}},
        {"unix_dt", {wc::attribute, rpt_attr::unix_dt}},
        {"unix_d", {wc::attribute, rpt_attr::unix_d}},
        {"vms_dt", {wc::attribute, rpt_attr::vms_dt}},
        {"vms_d", {wc::attribute, rpt_attr::vms_d}},
    };
    // Field, body, statistic and charge words come from the field table.
    for (const rpt_field_row& f : rpt_fields()) {
        const std::string word = f.cls == wc::charge ? std::string("c_") + f.word : std::string(f.word);
        v[word] = {f.cls, f.code};
        if (f.alias != nullptr) v[f.alias] = {f.cls, f.code};
    }
    return v;
}

bool is_word_char(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '%' ||
           c == '*' || c == '-' || c == '.' || c == '/' || c == '_';
}

bool is_string_char(int c) { return c >= ' ' && c != '"'; }

// The largest number a row, column or length can hold.
constexpr std::int32_t number_max = 32767;

const std::map<std::string, desc_word>& vocabulary()
{
    static const std::map<std::string, desc_word> words = build_vocabulary();
    return words;
}

}  // namespace

std::string desc_word_name(std::int32_t code)
{
    for (const auto& [text, w] : vocabulary())
        if (w.code == code && (w.cls == word_class::field || w.cls == word_class::body_word ||
                               w.cls == word_class::statistic || w.cls == word_class::charge))
            return text;
    return std::to_string(code);
}

desc_word desc_lookup_word(const std::string& text)
{
    const auto it = vocabulary().find(text);
    return it == vocabulary().end() ? desc_word{} : it->second;
}

int desc_scanner::get()
{
    if (!pending_.empty()) {
        const int c = static_cast<unsigned char>(pending_.back());
        pending_.pop_back();
        return c;
    }
    if (read_error_) return EOF;
    const int c = std::getc(in_);
    if (c == EOF && std::ferror(in_)) read_error_ = true;
    return c;
}

// A character no token begins with: echoed where the operator sees it (a
// control character in a visible form, never raw) and handed on as the
// error token.
desc_token desc_scanner::error_char(int c)
{
    if (c == '\r')
        std::fputs("\\r", out_);
    else if (c < ' ' || c == 0x7f)
        std::fprintf(out_, "\\x%02x", static_cast<unsigned>(c));
    else
        std::fputc(c, out_);
    line_start_ = false;
    return desc_token::error;
}

desc_token desc_scanner::next()
{
    text_.clear();
    value_ = 0;
    word_ = desc_word{};
    if (parse_ended_) return desc_token::end;

    int c = get();
    while (c == ' ' || c == '\t' || c == '\n') {
        if (c == '\n') {
            ++line_;
            line_start_ = true;
        }
        c = get();
    }
    if (c == EOF || c == '\0') {
        parse_ended_ = true;
        return desc_token::end;
    }
    const bool line_start = line_start_;
    line_start_ = false;
    if (is_word_char(c)) {
        unget(c);
        return word_token(line_start);
    }
    switch (c) {
    case ',': return desc_token::comma;
    case ':': return desc_token::colon;
    case '=': return desc_token::equals;
    case '"': return quoted();
    default: return error_char(c);
    }
}

desc_token desc_scanner::word_token(bool line_start)
{
    std::string run;
    int c = get();
    while (is_word_char(c)) {
        run.push_back(static_cast<char>(c));
        c = get();
    }
    // A section header is its word alone on a line; the newline belongs to it.
    if (line_start && (run == "select" || run == "sort" || run == "body")) {
        std::string blanks;
        while (c == ' ' || c == '\t') {
            blanks.push_back(static_cast<char>(c));
            c = get();
        }
        if (c == '\n') {
            ++line_;
            line_start_ = true;
            return run == "select" ? desc_token::select_hdr
                   : run == "sort" ? desc_token::sort_hdr
                                   : desc_token::body_hdr;
        }
    }
    if (c != EOF) unget(c);

    if (run.size() > RPT_VALUE_MAX) return desc_token::error;
    text_ = run;
    if (run.find_first_not_of("0123456789") == std::string::npos) {
        // Rows, columns and lengths are 16-bit: a larger number is no number.
        if (run.size() > 5 || std::stol(run) > number_max) return desc_token::error;
        value_ = static_cast<std::int32_t>(std::stol(run));
        return desc_token::number;
    }
    const desc_word w = desc_lookup_word(run);
    if (w.cls != word_class::none && (w.cls != word_class::job_type || line_start)) {
        word_ = w;
        return desc_token::keyword;
    }
    return desc_token::string;
}

// A double quote, at least one character from the blank upwards (no double
// quote), a double quote. Anything else leaves the first double quote as an
// error character and scans on behind it.
desc_token desc_scanner::quoted()
{
    std::string inner;
    int c = get();
    while (is_string_char(c)) {
        inner.push_back(static_cast<char>(c));
        c = get();
    }
    if (c == '"' && !inner.empty()) {
        if (inner.size() + 2 > RPT_VALUE_MAX) return desc_token::error;
        text_ = inner;
        return desc_token::string;
    }
    if (c != EOF) unget(c);
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) unget(static_cast<unsigned char>(*it));
    return error_char('"');
}
