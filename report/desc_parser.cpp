// The description grammar: one select section, an optional sort section
// (usage reports only), one body section. The parse stops at the first
// token that fits no rule; words a report kind does not take are reported
// one by one and fail the parse at its end.
#include "desc_parser.h"

#include <algorithm>
#include <unistd.h>
#include "desc_scanner.h"
#include "report_fields.h"
#include "report_messages.h"
#include "velor/datafile.h"
#include "velor/statistics.h"
#include "velor/vocabulary.h"

namespace {

// Columns and lengths of a listing line.
constexpr int place_max = 1024;

// A reported word sets error_flag_ and the parse goes on, so one run can list several refused
// words; a fatal one ends the parse at once.
enum class refusal { none, reported, fatal };

// A field, body, statistic or charge word is refused where its row does
// not take the report kind; of the other words, the categorization item
// belongs to capacity reports alone (fatal elsewhere), the storage job type
// to usage reports, and the rate table to those that charge.
refusal refused_word(report_kind kind, const desc_word& w)
{
    switch (w.cls) {
    case word_class::field:
    case word_class::body_word:
    case word_class::statistic:
    case word_class::charge: {
        // A code without a row is let through here, and a row is tested by its bit for this report
        // kind alone.
        const rpt_field_row* f = rpt_field_of(w.code);
        return f != nullptr && (f->reports & rpt_report_bit(kind)) == 0 ? refusal::reported : refusal::none;
    }
    case word_class::categorization: return kind == report_kind::capacity ? refusal::none : refusal::fatal;
    case word_class::job_type:
        return w.code == rpt_job::storage && kind != report_kind::usage ? refusal::reported : refusal::none;
    case word_class::rate_table: return kind == report_kind::capacity ? refusal::reported : refusal::none;
    default: return refusal::none;
    }
}

// What a body part takes by default: justification, the currency bit (or
// none allowed) and the time format.
struct part_defaults {
    std::uint32_t justification;
    bool currency_allowed;
    std::uint32_t currency;
    std::uint32_t time_format;
};

// The result is what finish_part falls back on for an attribute group that was not given. A code
// without a row gets left justification and may take neither currency nor digit separator
// attributes.
part_defaults defaults_of(std::int16_t code)
{
    const rpt_field_row* f = rpt_field_of(code);
    if (f == nullptr) return {rpt_attr::left, false, 0, 0};
    return {f->justification, f->numeric, rpt_field_money(*f) ? std::uint32_t{rpt_attr::mon_sym} : 0u,
            rpt_bodytime(code) ? std::uint32_t{rpt_attr::sort_dt} : 0u};
}

// Recursive descent with one token of look-ahead: tok_ is the token not yet consumed, and each
// item method leaves it on the first token after its item. A false result means that status_ is
// already set and, where there is something to say, the message already printed, so callers only
// pass it on.
class desc_parser {
public:
    desc_parser(std::FILE* in, const char* name, report_kind kind, int stat_fd, report_description* desc,
                std::FILE* echo)
        : sc_(in, echo), name_(name), kind_(kind), stat_fd_(stat_fd), d_(*desc), echo_(echo)
    {
    }

    status_code parse();

private:
    // Each returns false once the parse has ended (status_ holds why).
    bool advance();
    // Returns false so that a caller can set the status and leave in one statement. It prints
    // nothing; fail_with is the variant that also reports a line.
    bool fail(status_code code);
    bool fail_line(status_code code) { return fail_with(code, sc_.line()); }
    bool fail_with(status_code code, int line);
    bool syntax_error();
    bool expect(desc_token t);
    bool check_word();
    void field_word(std::int32_t code);
    bool select_item();
    bool sort_item();
    bool body_item();
    bool place(out_node* part);
    bool attribute(std::uint32_t bit, std::uint32_t* given);
    bool finish_part(out_node part, std::uint32_t given);
    bool read_period(out_node* part);
    void merge_sort();
    void order_body();

    status_code syntax_code() const { return kind_ == report_kind::audit ? RPT_ER_AUDFILSYN : RPT_ER_DFILSYN; }
    bool is_keyword(word_class c) const { return tok_ == desc_token::keyword && sc_.word().cls == c; }

    desc_scanner sc_;
    const char* name_;
    report_kind kind_;
    int stat_fd_;
    report_description& d_;
    std::FILE* echo_;
    desc_token tok_ = desc_token::end;
    status_code status_ = RPT_ER_NORMAL;
    // Set by refusals that let the parse go on. parse() looks at it only after the whole file has
    // been read, and then fails.
    bool error_flag_ = false;
    // rtab_set_ marks an explicit rate table item, def_rtab_set_ a choice derived from a user or
    // project word. They are separate so that an explicit item can still replace a derived choice,
    // while a second explicit item is an error.
    bool rtab_set_ = false;
    bool def_rtab_set_ = false;
    bool delimit_set_ = false;
    bool select_flag_ = false;
    // Sort items wait here with their order until merge_sort moves the matching select entries to
    // the front.
    std::vector<coll_node> sort_list_;
    // Attribute groups given for the pending part.
    bool just_given_ = false, currency_given_ = false, digit_given_ = false, time_given_ = false;
};

bool desc_parser::fail(status_code code)
{
    status_ = code;
    return false;
}

bool desc_parser::fail_with(status_code code, int line)
{
    velor_type_error_message(code, line);
    return fail(code);
}

bool desc_parser::syntax_error()
{
    std::fputs("syntax error\n", echo_);
    std::fflush(echo_);
    return fail_line(syntax_code());
}

bool desc_parser::advance()
{
    // The scanner returns the end token for a read error too, so the two are told apart here;
    // otherwise a file cut short by an I/O error could pass as a complete description.
    tok_ = sc_.next();
    if (tok_ == desc_token::end && sc_.read_error()) {
        velor_type_error_message(RPT_ER_READERR, name_);
        return fail(RPT_ER_READERR);
    }
    return true;
}

bool desc_parser::expect(desc_token t)
{
    if (tok_ != t) return syntax_error();
    return advance();
}

// The kind test of the word under the cursor.
bool desc_parser::check_word()
{
    switch (refused_word(kind_, sc_.word())) {
    case refusal::none: return true;
    case refusal::reported:
        velor_type_error_message(RPT_ER_INVKW, sc_.line());
        error_flag_ = true;
        return true;
    case refusal::fatal: return fail_line(RPT_ER_INVKW);
    }
    return true;
}

// A field word wherever it stands: user and project choose whose rate
// table prices the report, unless the file has chosen already.
void desc_parser::field_word(std::int32_t code)
{
    // The first user or project word wins, and later ones change nothing. With project selected
    // first and user second, the project's table is used; with neither selected, a body part can
    // still make the choice.
    if ((code == rpt_field::user || code == rpt_field::project) && !rtab_set_ && !def_rtab_set_) {
        d_.rtab_type = code == rpt_field::user ? RPT_RTAB_USER : RPT_RTAB_PROJECT;
        def_rtab_set_ = true;
    }
    if (code == rpt_field::shift) d_.audit_shift_flag = true;
}

bool desc_parser::select_item()
{
    // A copy, because the scanner's current word changes with the advance() calls below while the
    // code is still needed.
    const desc_word w = sc_.word();
    if (!check_word()) return false;
    switch (w.cls) {
    case word_class::field: {
        field_word(w.code);
        if (!advance() || !expect(desc_token::colon)) return false;
        std::vector<std::string> members;
        for (;;) {
            // Numbers are taken as members too, and kept as the text that was read, not as values.
            if (tok_ != desc_token::string && tok_ != desc_token::number) return syntax_error();
            members.push_back(sc_.text());
            if (!advance()) return false;
            if (tok_ != desc_token::comma) break;
            if (!advance()) return false;
        }
        // parse() requires at least one selected field; job types, rate tables, delimiters and
        // categorizations do not count towards it.
        select_flag_ = true;
        const auto same = [&](const coll_node& n) { return n.code == w.code; };
        if (std::any_of(d_.select_list.begin(), d_.select_list.end(), same)) return fail_line(RPT_ER_DUPSELKWD);
        d_.select_list.push_back(coll_node{static_cast<std::int16_t>(w.code), 0, std::move(members)});
        return true;
    }
    case word_class::job_type: {
        if (!advance()) return false;
        // The colon after a job type is optional and nothing is read after it: each job type is an
        // item of its own, added to jobtype_list.
        if (tok_ == desc_token::colon && !advance()) return false;
        const auto code = static_cast<std::int16_t>(w.code);
        if (std::find(d_.jobtype_list.begin(), d_.jobtype_list.end(), code) != d_.jobtype_list.end())
            return fail_line(RPT_ER_DUPSELKWD);
        d_.jobtype_list.push_back(code);
        return true;
    }
    case word_class::rate_table: {
        if (!advance() || !expect(desc_token::colon)) return false;
        // A string names the table itself. The words user and project are tested here without
        // going through field_word, and leave the name empty, since the table then depends on the
        // type.
        int type = RPT_RTAB_NAMED;
        std::string name;
        if (tok_ == desc_token::string)
            name = sc_.text();
        else if (is_keyword(word_class::field) && sc_.word().code == rpt_field::user)
            type = RPT_RTAB_USER;
        else if (is_keyword(word_class::field) && sc_.word().code == rpt_field::project)
            type = RPT_RTAB_PROJECT;
        else
            return syntax_error();
        if (!advance()) return false;
        // Only an earlier explicit item counts as a duplicate; a type that field_word derived from
        // a selected field is overwritten below.
        if (rtab_set_) return fail_line(RPT_ER_MULRTAB);
        if (name.size() > VELOR_RATE_NAME_LEN)  // what the rate file's name column holds
            return fail_line(syntax_code());
        rtab_set_ = true;
        d_.rtab_type = type;
        d_.rate_name = name;
        return true;
    }
    case word_class::delimiter: {
        if (!advance() || !expect(desc_token::colon)) return false;
        if (tok_ != desc_token::string) return syntax_error();
        const std::string text = sc_.text();
        if (!advance()) return false;
        if (delimit_set_) return fail_line(RPT_ER_MULDELIM);
        if (text.size() > RPT_DELIMITER_MAX) return fail_line(RPT_ER_DELIMLEN);
        delimit_set_ = true;
        // The select section comes before the body, so this is settled before the first part is
        // read: attribute() then refuses justification and order_body() keeps the parts in reading
        // order.
        d_.delimited = true;
        d_.delimit_str = text;
        return true;
    }
    case word_class::categorization: {
        if (!advance() || !expect(desc_token::colon)) return false;
        if (!is_keyword(word_class::category)) return syntax_error();
        const int category = sc_.word().code;
        if (!advance()) return false;
        // A repeated categorization does not stop the parse. The later category overwrites the
        // earlier one, but error_flag_ makes the parse fail in the end.
        if (d_.category_flag) {
            velor_type_error_message(RPT_ER_MULTCATKW, sc_.line());
            error_flag_ = true;
        }
        d_.capacity_category_type = category;
        d_.category_flag = true;
        return true;
    }
    default: return syntax_error();
    }
}

bool desc_parser::sort_item()
{
    const desc_word w = sc_.word();
    // A refused item is reported at its own line, not at the token after it.
    const int line = sc_.line();
    if (!check_word()) return false;
    field_word(w.code);
    if (!advance()) return false;
    // Order 0 stands when no order word follows, the same value merge_sort gives to the unsorted
    // fields.
    std::int32_t order = 0;
    if (tok_ == desc_token::colon) {
        if (!advance()) return false;
        if (!is_keyword(word_class::order)) return syntax_error();
        order = sc_.word().code;
        if (!advance()) return false;
    }
    const auto same = [&](const coll_node& n) { return n.code == w.code; };
    // These two tests are what merge_sort relies on: each sort field has been selected, and none
    // comes twice, so its search finds an entry every time.
    if (std::none_of(d_.select_list.begin(), d_.select_list.end(), same)) return fail_with(RPT_ER_NOSELSORT, line);
    if (std::any_of(sort_list_.begin(), sort_list_.end(), same)) return fail_with(RPT_ER_DUPSORTKWD, line);
    sort_list_.push_back(coll_node{static_cast<std::int16_t>(w.code), order, {}});
    return true;
}

// The sorted fields first, in sort order and with their order; then the
// others as they were selected, ascending.
void desc_parser::merge_sort()
{
    // Selected user, project, shift with a sort on project alone gives project, user, shift.
    std::vector<coll_node> merged;
    std::vector<coll_node> rest = std::move(d_.select_list);
    for (const coll_node& s : sort_list_) {
        const auto it = std::find_if(rest.begin(), rest.end(), [&](const coll_node& n) { return n.code == s.code; });
        // The iterator is used without a test against end(), which holds only because sort_item
        // has checked the field. The entry is moved out with its members and then erased, so that
        // the second loop sees just the unsorted ones.
        merged.push_back(std::move(*it));
        merged.back().order = s.order;
        rest.erase(it);
    }
    for (coll_node& n : rest) {
        n.order = 0;
        merged.push_back(std::move(n));
    }
    d_.select_list = std::move(merged);
    sort_list_.clear();
}

// Each attribute group may be given once per part, even with the same word: left followed by right
// is refused, and so is left twice. The bits gather in *given, and the group flags tell
// finish_part which defaults to replace.
bool desc_parser::attribute(std::uint32_t bit, std::uint32_t* given)
{
    bool* group = nullptr;
    if (bit & rpt_attr::justification) {
        if (d_.delimited)  // delimited fields have no width to justify in
            return fail_line(RPT_ER_INCBODATT);
        group = &just_given_;
    } else if (bit & rpt_attr::time_format) {
        group = &time_given_;
    } else if (bit == rpt_attr::digit_sep) {
        group = &digit_given_;
    } else {
        // Both currency words share this group, so a part can take one or the other but not both.
        group = &currency_given_;  // mon_sym, nomon_sym
    }
    if (*group) return fail_line(RPT_ER_INCBODATT);
    *group = true;
    *given |= bit;
    return true;
}

bool desc_parser::place(out_node* part)
{
    // Row, column and length, separated by colons. They are kept in full width because the range
    // test below must see the numbers as read, not after the narrowing to 16 bits.
    std::int32_t numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !expect(desc_token::colon)) return false;
        if (tok_ != desc_token::number) return syntax_error();
        numbers[i] = sc_.value();
        if (!advance()) return false;
    }
    part->row = static_cast<std::int16_t>(numbers[0]);
    part->column = static_cast<std::int16_t>(numbers[1]);
    part->length = static_cast<std::int16_t>(numbers[2]);
    // A place must lie inside the listing line.
    if (numbers[0] > place_max || numbers[1] > place_max || numbers[2] > place_max ||
        numbers[1] + numbers[2] > place_max + 1)
        return fail_line(syntax_code());
    return true;
}

bool desc_parser::read_period(out_node* part)
{
    // The header is the first record of the statistics file. The seek is needed for each part,
    // since an earlier read has moved the descriptor on.
    if (::lseek(stat_fd_, 0, SEEK_SET) < 0) {
        velor_type_syserr_message(VELOR_ER_POSERR, "A_stat.dat");
        return fail(VELOR_ER_POSERR);
    }
    statistics_record header{};
    if (velor_read_statistics(stat_fd_, &header) != VELOR_ER_NORMAL || header.type != 'H')
        return fail_with(RPT_ER_RDSTHD, sc_.line());
    // Called only for codes that rpt_bodytime accepts; the row pointer is used untested, so such a
    // code must have a row. Any body kind other than start takes the end of the period.
    part->text = rpt_field_of(part->code)->body == rpt_body::start ? header.period_start : header.period_end;
    return true;
}

// Turns the attributes given for a part, and the defaults for the groups not given, into its final
// bits, then appends it. The refusals come first because whether an attribute fits depends on the
// part's code.
bool desc_parser::finish_part(out_node part, std::uint32_t given)
{
    const part_defaults def = defaults_of(part.code);
    if (!def.currency_allowed && (digit_given_ || currency_given_)) return fail_line(RPT_ER_INCBODATT);
    if (time_given_ && !rpt_bodytime(part.code)) return fail_line(RPT_ER_INCBODATT);
    std::uint32_t a = just_given_ ? (given & rpt_attr::justification) : def.justification;
    a |= given & rpt_attr::digit_sep;
    // A given group replaces the default even when it adds no bit: the word for no currency symbol
    // leaves mon_sym out, whereas saying nothing keeps the default symbol of a money field.
    a |= currency_given_ ? (given & rpt_attr::mon_sym) : def.currency;
    a |= time_given_ ? (given & rpt_attr::time_format) : def.time_format;
    part.attributes = a;
    // The flags belong to one part. Left set, they would make the next part's first attribute look
    // like a repetition.
    just_given_ = currency_given_ = digit_given_ = time_given_ = false;

    // Placed parts are put in column order once the body has been read
    // (order_body): a sorted insertion per part is quadratic in the parts.
    d_.body_list.push_back(std::move(part));
    return true;
}

// Column order, a part standing before the parts already read at its
// column: the order that inserting each part before the first part at the
// same or a later column gives.
void desc_parser::order_body()
{
    // Delimited parts stay in the order they were read.
    if (d_.delimited) return;
    // Parts A at column 5, B at 1 and C at 5 become C, B, A by the reversal and B, C, A by the
    // sort. The sort must be stable, or the order of C and A would be lost.
    std::reverse(d_.body_list.begin(), d_.body_list.end());
    std::stable_sort(d_.body_list.begin(), d_.body_list.end(),
                     [](const out_node& a, const out_node& b) { return a.column < b.column; });
}

bool desc_parser::body_item()
{
    const desc_word w = sc_.word();
    if (!check_word()) return false;
    out_node part;
    part.code = static_cast<std::int16_t>(w.code);
    if (w.cls == word_class::field) field_word(w.code);
    if (w.cls == word_class::charge) d_.chargable_body_part = true;
    if (!advance()) return false;
    // A literal carries its text in the description, after an equals sign and before its place.
    if (const rpt_field_row* f = rpt_field_of(part.code); f != nullptr && f->body == rpt_body::literal) {
        if (!expect(desc_token::equals)) return false;
        if (tok_ != desc_token::string) return syntax_error();
        part.text = sc_.text();
        if (!advance()) return false;
    }
    if (!expect(desc_token::colon) || !place(&part)) return false;
    std::uint32_t given = 0;
    // Attributes are optional: one more colon, then words separated by commas. A comma must be
    // followed by another attribute word.
    if (tok_ == desc_token::colon) {
        for (;;) {
            if (!advance()) return false;
            if (!is_keyword(word_class::attribute)) return syntax_error();
            if (!attribute(static_cast<std::uint32_t>(sc_.word().code), &given) || !advance()) return false;
            if (tok_ != desc_token::comma) break;
        }
    }
    // Only usage reports take the period text from the statistics file; for the other kinds the
    // text of a time part stays as it is.
    if (kind_ == report_kind::usage && rpt_bodytime(part.code) && !read_period(&part)) return false;
    return finish_part(std::move(part), given);
}

status_code desc_parser::parse()
{
    if (!advance()) return status_;
    if (tok_ != desc_token::select_hdr) {
        syntax_error();
        return status_;
    }
    if (!advance()) return status_;
    const auto starts_select_item = [&] {
        if (tok_ != desc_token::keyword) return false;
        const word_class c = sc_.word().cls;
        return c == word_class::field || c == word_class::job_type || c == word_class::rate_table ||
               c == word_class::delimiter || c == word_class::categorization;
    };
    if (!starts_select_item()) {
        syntax_error();
        return status_;
    }
    while (starts_select_item())
        if (!select_item()) return status_;
    // The item loop ends at the first token that starts no select item, so a stray word is caught
    // here rather than inside select_item.
    if (tok_ != desc_token::sort_hdr && tok_ != desc_token::body_hdr) {
        syntax_error();
        return status_;
    }
    if (!select_flag_) {
        // Spelled out instead of using syntax_code(), because a capacity report has a status of
        // its own for this case.
        const status_code code = kind_ == report_kind::audit      ? RPT_ER_AUDFILSYN
                                 : kind_ == report_kind::capacity ? RPT_ER_CAPDFILSYN
                                                                  : RPT_ER_DFILSYN;
        fail_line(code);
        return status_;
    }

    if (tok_ == desc_token::sort_hdr) {
        if (!advance()) return status_;
        if (!is_keyword(word_class::field)) {
            syntax_error();
            return status_;
        }
        while (is_keyword(word_class::field))
            if (!sort_item()) return status_;
        if (tok_ != desc_token::body_hdr) {
            syntax_error();
            return status_;
        }
        // The sort section is read to its end before its kind is tested, so errors inside it are
        // reported in preference to this one.
        if (kind_ != report_kind::usage) {
            fail_line(RPT_ER_INVKW);
            return status_;
        }
        // Without a sort section this is not called, and select_list keeps its reading order with
        // order 0.
        merge_sort();
    }

    if (!advance()) return status_;
    const auto starts_body_item = [&] {
        if (tok_ != desc_token::keyword) return false;
        const word_class c = sc_.word().cls;
        return c == word_class::field || c == word_class::body_word || c == word_class::statistic ||
               c == word_class::charge;
    };
    if (!starts_body_item()) {
        syntax_error();
        return status_;
    }
    while (starts_body_item())
        if (!body_item()) return status_;
    order_body();
    if (tok_ != desc_token::end) {
        syntax_error();
        return status_;
    }
    // Tested last, so that a file with refused words is still checked to its end; its own message
    // follows those already printed for the words.
    if (error_flag_) {
        fail_line(syntax_code());
        return status_;
    }
    return RPT_ER_NORMAL;
}

}  // namespace

status_code rpt_scan_desc_file(std::FILE* in, const char* name, report_kind kind, int stat_fd, report_description* desc,
                               std::FILE* echo)
{
    *desc = report_description{};
    desc->kind = kind;
    desc_parser p(in, name, kind, stat_fd, desc, echo);
    const status_code st = p.parse();
    // After a failure the three lists are emptied so that no half-read description is used. The
    // other members keep what was set before the parse stopped, so callers must go by the status.
    if (st != RPT_ER_NORMAL) {
        desc->select_list.clear();
        desc->jobtype_list.clear();
        desc->body_list.clear();
    }
    return st;
}
