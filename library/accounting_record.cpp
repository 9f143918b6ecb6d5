// Formatted accounting record: record codes, the line builder and the
// writers, which take each record's fields from the lists of
// accounting_fields.cpp.
#include "velor/accounting_record.h"

#include "velor/accounting_fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <concepts>
#include <cstring>
#include <stdexcept>

namespace {

// Record kind -> letter; every other kind gives "O".
struct kind_letter {
    std::int32_t kind;
    char letter;
};
constexpr kind_letter kind_letter_table[] = {
    {1, 'E'},  {3, 'S'},  {6, 'I'},  {7, 'R'},  {20, 'b'}, {21, 'D'}, {22, 'W'}, {23, 'e'}, {25, 'P'}, {32, 'E'},
    {33, 'Z'}, {40, 'o'}, {41, 'n'}, {42, 'q'}, {43, 'r'}, {44, 'l'}, {45, 'm'}, {48, 't'}, {49, 'u'}, {50, 'v'},
    {51, 'w'}, {52, 'B'}, {53, 'I'}, {54, 'P'}, {57, 'f'}, {58, 'h'}, {59, 'i'}, {60, 'j'}, {61, 'k'},
};

// The table spread out by kind, for a look-up per record.
constexpr std::int32_t kind_limit = 62;
constexpr std::array<char, kind_limit> letters_by_kind = [] {
    std::array<char, kind_limit> letters{};
    letters.fill('O');
    for (const auto& k : kind_letter_table) letters[static_cast<std::size_t>(k.kind)] = k.letter;
    return letters;
}();

char utmp_letter(const velor_utmp_entry& e)
{
    const std::string_view line = velor_field_view(e.ut_line);
    if (line.empty() || line == "old time" || line == "{" || line == "new time") return 'O';
    const std::string_view user = velor_field_view(e.ut_user);
    switch (e.ut_type) {
    case VELOR_UT_BOOT_TIME: return 'B';
    case VELOR_UT_DEAD_PROCESS: return user == "LOGIN" ? 'O' : 'Z';
    case VELOR_UT_USER_PROCESS: {
        if (user.empty()) return 'Z';
        const std::size_t cut = user.find_first_of(" \t");
        return (cut == 0) ? 'O' : 'A';
    }
    default: return 'O';
    }
}

std::string_view cut_at(std::string_view t, const char* stops)
{
    const std::size_t n = t.find_first_of(stops);
    return n == std::string_view::npos ? t : t.substr(0, n);
}

// "00" to "99", two digits a division.
constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

constexpr std::uint64_t whole_powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                                 100000, 1000000, 10000000, 100000000, 1000000000};

int digit_count(std::uint64_t v)
{
    int n = 1;
    for (; v >= 100; v /= 100) n += 2;
    return v >= 10 ? n + 1 : n;
}

// The count lowest decimal digits of v, zeros in front, at out; returns
// their end.
char* put_digits(char* out, std::uint64_t v, int count)
{
    char* const end = out + count;
    char* p = end;
    for (; count >= 2; count -= 2) {
        const std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        p -= 2;
        p[0] = digit_pairs[pair];
        p[1] = digit_pairs[pair + 1];
    }
    if (count == 1) p[-1] = static_cast<char>('0' + v % 10);
    return end;
}

constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// The room put_fixed writes in: "%.Nf" of any double with up to eighty
// decimals (309 digits, a sign and a point); a longer form is cut to it.
constexpr std::size_t fixed_room = 400;

// "%.Nf" of v into buf (at least fixed_room bytes); returns the end of the text.
// printf rounds the exact binary value, halfway cases to even. Scaling by
// 10^N rounds once, by at most half a unit in the last place of the product;
// when the scaled fraction lies clearly away from one half that error cannot
// change the rounded digits, so the whole number of scaled units is the
// answer. The rare value near a halfway point, a huge one or a non-finite
// one goes to std::to_chars, which is exact.
// With known >= 0 the decimals are that constant, and the scaling and the
// split into whole and fraction use constants.
template <int known>
char* put_fixed_as(char* buf, double v, int asked)
{
    const int decimals = known >= 0 ? known : asked;
    if (v == 0 && decimals >= 0 && decimals < 10) {
        // The commonest value (this kernel counts no blocks or characters)
        // needs no scaling.
        char* out = buf;
        if (std::signbit(v)) *out++ = '-';
        *out++ = '0';
        if (decimals > 0) {
            *out++ = '.';
            std::memset(out, '0', static_cast<std::size_t>(decimals));
            out += decimals;
        }
        return out;
    }
    if (decimals >= 0 && decimals < 10 && std::isfinite(v)) {
        const double a = std::fabs(v);
        const double scaled = a * powers_of_ten[decimals];
        if (scaled < 0x1p52) {
            std::uint64_t units = static_cast<std::uint64_t>(scaled);     // the floor: scaled >= 0
            const double fraction = scaled - static_cast<double>(units);  // exact below 2^52
            const double margin = scaled * 0x1p-50 + 0x1p-1000;
            bool decided = true;
            if (fraction > 0.5 + margin)
                ++units;
            else if (!(fraction < 0.5 - margin))
                decided = false;
            if (decided) {
                const std::uint64_t scale = whole_powers_of_ten[decimals];
                const std::uint64_t before = decimals == 0 ? units : units / scale;
                char* out = buf;
                if (std::signbit(v)) *out++ = '-';
                out = put_digits(out, before, digit_count(before));
                if (decimals > 0) {
                    *out++ = '.';
                    out = put_digits(out, units - before * scale, decimals);
                }
                return out;
            }
        }
    }
    const auto r = std::to_chars(buf, buf + fixed_room, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) {
        const int n = std::snprintf(buf, fixed_room, "%.*f", decimals, v);
        if (n < 0) {
            buf[0] = '0';
            return buf + 1;
        }
        return buf + std::min(n, static_cast<int>(fixed_room) - 1);
    }
    return r.ptr;
}

char* put_fixed(char* buf, double v, int decimals)
{
    switch (decimals) {
    case 0: return put_fixed_as<0>(buf, v, 0);
    case 2: return put_fixed_as<2>(buf, v, 2);
    case 3: return put_fixed_as<3>(buf, v, 3);
    default: return put_fixed_as<-1>(buf, v, decimals);
    }
}

// The printf forms, without printf's cost: the converters format millions
// of fields, with the same correctly rounded digits.
std::string print_fixed(double v, int decimals)
{
    char buf[fixed_room];
    return std::string(buf, put_fixed(buf, v, decimals));
}

}  // namespace

const char* velor_get_record_type(const velor_utmp_entry* entry, std::int32_t kind)
{
    static std::array<char, 3> code{};
    char letter = 'O';
    if (kind == ACCREC_KIND_UTMP) {
        if (entry != nullptr) letter = utmp_letter(*entry);
    } else if (kind >= 0 && kind < kind_limit) {
        letter = letters_by_kind[static_cast<std::size_t>(kind)];
    }
    code = {'V', letter, '\0'};
    return code.data();
}

accounting_record::accounting_record(std::string_view stamp, std::string_view code)
{
    line_.resize(160);
    restart(stamp, code);
}

void accounting_record::grow(std::size_t size) { line_.resize(std::max(size, 2 * line_.size())); }

accounting_record& accounting_record::text(std::string_view t)
{
    const std::size_t n = std::min(t.size(), ACCREC_FIELD_MAX);
    char* p = room(3 + n);
    char* d = p + 3;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        d[i] = (c < 0x20 || c == 0x7f) ? '?' : t[i];
    }
    finish_field(p, n);
    return *this;
}

namespace {

// The longest "%d" of a long long, "-9223372036854775808", and of "%x".
constexpr std::size_t decimal_room = 20;
constexpr std::size_t hex_room = 8;

// What a name's character is to first_word: most are copied as they are.
enum class word_char : unsigned char { copied, ends, tab, control };

constexpr std::array<word_char, 256> word_chars = [] {
    std::array<word_char, 256> kinds{};
    for (std::size_t c = 0; c < 256; ++c) kinds[c] = (c < 0x20 || c == 0x7f) ? word_char::control : word_char::copied;
    kinds['\0'] = word_char::ends;
    kinds[' '] = word_char::ends;
    kinds['\t'] = word_char::tab;
    return kinds;
}();

}  // namespace

// The text up to its first NUL or its first blank (and tab, when asked),
// cut and copied in one pass.
accounting_record& accounting_record::first_word(std::string_view t, bool tab_too)
{
    const std::size_t limit = std::min(t.size(), ACCREC_FIELD_MAX);
    char* p = room(3 + limit);
    char* d = p + 3;
    std::size_t n = 0;
    for (; n < limit; ++n) {
        const unsigned char c = static_cast<unsigned char>(t[n]);
        const word_char kind = word_chars[c];
        if (kind == word_char::copied) {
            d[n] = static_cast<char>(c);
            continue;
        }
        if (kind == word_char::ends || (kind == word_char::tab && tab_too)) break;
        d[n] = '?';
    }
    finish_field(p, n);
    return *this;
}

accounting_record& accounting_record::name(std::string_view t) { return first_word(t, false); }

accounting_record& accounting_record::user_name(std::string_view t) { return first_word(t, true); }

// The number forms are written in place: their characters are never
// control characters, and never more than a field holds.
accounting_record& accounting_record::decimal(long long v)
{
    char* p = room(3 + decimal_room);
    const auto r = std::to_chars(p + 3, p + 3 + decimal_room, v);
    finish_field(p, static_cast<std::size_t>(r.ptr - (p + 3)));
    return *this;
}

accounting_record& accounting_record::hex(std::int32_t v)
{
    char* p = room(3 + hex_room);
    const auto r = std::to_chars(p + 3, p + 3 + hex_room, static_cast<std::uint32_t>(v), 16);
    finish_field(p, static_cast<std::size_t>(r.ptr - (p + 3)));
    return *this;
}

accounting_record& accounting_record::fixed(double v, int decimals)
{
    char* p = room(3 + fixed_room);
    const char* end = put_fixed(p + 3, v, decimals);
    finish_field(p, static_cast<std::size_t>(end - (p + 3)));
    return *this;
}

accounting_record& accounting_record::count(long long v)
{
    if (v != 0) return decimal(v);
    finish_field(room(3), 0);
    return *this;
}

accounting_record& accounting_record::stamp(std::string_view julian) { return text(julian); }

void accounting_record::restart(std::string_view stamp, std::string_view code)
{
    used_ = 0;
    ended_ = false;
    char* p = room(stamp.size() + code.size());
    if (!stamp.empty()) std::memcpy(p, stamp.data(), stamp.size());
    if (!code.empty()) std::memcpy(p + stamp.size(), code.data(), code.size());
    used_ = stamp.size() + code.size();
}

std::string_view accounting_record::text_of_line()
{
    if (!ended_) {
        *room(1) = '\n';
        ++used_;
        ended_ = true;
    }
    return std::string_view(line_.data(), used_);
}

const std::string& accounting_record::line()
{
    text_of_line();
    line_.resize(used_);
    return line_;
}

status_code velor_put_accounting_record(FILE* out, accounting_record& rec)
{
    const std::string_view l = rec.text_of_line();
    if (std::fwrite(l.data(), 1, l.size(), out) != l.size()) return VELOR_ER_WRITEERR;
    return VELOR_ER_NORMAL;
}

namespace {

// Database counters are whole numbers written "%d"; they are kept in doubles
// so that one array serves the decimal counters too.
long long whole(double v)
{
    if (!(v == v)) return 0;
    if (v > 9.2e18) return 9223372036854775807LL;
    if (v < -9.2e18) return -9223372036854775807LL;
    return static_cast<long long>(v);
}

// One line buffer per thread for the writers, so that writing a record
// allocates nothing once the buffer has grown to the longest line.
accounting_record& reused_record()
{
    static thread_local accounting_record rec("", "");
    return rec;
}

// Puts a record's values through its field list: each value is written in
// the form of the next field's kind, so that the list alone decides the
// order and the forms of the fields.
class field_writer {
public:
    field_writer(accounting_record& rec, accrec_fields fields) : rec_(rec), fields_(fields) {}

    // Goes on with the next part of the record's list.
    field_writer& then(accrec_fields fields)
    {
        fields_ = fields;
        at_ = 0;
        return *this;
    }

    template <std::integral T>
    field_writer& put(T v)
    {
        const accrec_field& f = next();
        const long long n = static_cast<long long>(v);
        switch (f.kind) {
        case accrec_kind::hex: rec_.hex(static_cast<std::int32_t>(n)); break;
        case accrec_kind::count: rec_.count(n); break;
        case accrec_kind::fixed: rec_.fixed(static_cast<double>(n), f.decimals); break;
        default: rec_.decimal(n); break;
        }
        return *this;
    }

    template <std::floating_point T>
    field_writer& put(T v)
    {
        const accrec_field& f = next();
        if (f.kind == accrec_kind::integer)
            rec_.decimal(whole(static_cast<double>(v)));
        else
            rec_.fixed(static_cast<double>(v), f.decimals);
        return *this;
    }

    field_writer& put(std::string_view t)
    {
        switch (next().kind) {
        case accrec_kind::name: rec_.name(t); break;
        case accrec_kind::user: rec_.user_name(t); break;
        default: rec_.text(t); break;
        }
        return *this;
    }

    // A value already in its written form, written whole whatever the kind.
    field_writer& as_written(std::string_view t)
    {
        next();
        rec_.text(t);
        return *this;
    }

private:
    const accrec_field& next()
    {
        if (at_ >= fields_.size()) throw std::logic_error("a record writer passed the end of its field list");
        return fields_[at_++];
    }

    accounting_record& rec_;
    accrec_fields fields_;
    std::size_t at_ = 0;
};

void build_process(accounting_record& rec, std::string_view stamp, const accrec_process& r)
{
    rec.restart(stamp, velor_get_record_type(nullptr, ACCREC_KIND_PROCESS));
    field_writer(rec, accrec_process_fields)
        .put(r.uid)
        .put(r.gid)
        .put(r.user)
        .put(r.group)
        .put(r.tty)
        .put(r.terminal)
        .put(r.user_cpu)
        .put(r.system_cpu)
        .put(r.elapsed)
        .put(r.memory)
        .put(r.blocks)
        .put(r.characters)
        .put(std::string_view(r.command).substr(0, 8))
        .put(r.flag);
}

void build_rollup(accounting_record& rec, std::string_view stamp, const accrec_rollup& r)
{
    rec.restart(stamp, velor_get_record_type(nullptr, ACCREC_KIND_ROLLUP));
    field_writer(rec, accrec_rollup_fields)
        .put(r.uid)
        .put(r.gid)
        .put(r.user)
        .put(r.group)
        .put(r.start)
        .put(r.user_cpu)
        .put(r.system_cpu)
        .put(r.elapsed)
        .put(r.memory)
        .put(r.blocks)
        .put(r.characters)
        .put(std::string_view(r.command).substr(0, 8))
        .put(r.processes);
}

void build_login(accounting_record& rec, std::string_view stamp, const char* code, const accrec_login& r)
{
    rec.restart(stamp, code);
    field_writer(rec, accrec_login_fields)
        .put(r.user)
        .put(r.line)
        .put(std::string_view(r.id).substr(0, 3))
        .put(r.pid)
        .put(r.type)
        .put(r.termination)
        .put(r.exit);
}

void build_print(accounting_record& rec, std::string_view stamp, const accrec_print& r)
{
    rec.restart(stamp, velor_get_record_type(nullptr, ACCREC_KIND_PRINT));
    field_writer(rec, accrec_print_fields).put(r.user).put(r.printer).put(r.jobs).put(r.pages);
}

void build_activity(accounting_record& rec, std::string_view stamp, const accrec_activity& r)
{
    rec.restart(stamp, velor_get_record_type(nullptr, r.type));
    if (r.type == 33) {
        // A window session end has the shape of a dead-process login entry.
        field_writer(rec, accrec_login_fields)
            .as_written("")
            .as_written("X:" + std::string(cut_at(r.user, " ")))
            .as_written("s41")
            .as_written("0")
            .as_written("8")
            .as_written("0")
            .as_written("0");
        return;
    }
    field_writer w(rec, accrec_activity_head);
    w.put(r.uid).put(r.gid).put(r.user).put(r.group).put(r.project);
    const auto counters = [&] { w.put(r.counters[0]).put(r.counters[1]).put(r.counters[2]).put(r.counters[3]); };
    switch (r.type) {
    case 1:
    case 32: {
        // A display login's terminal is the display of its user.
        const std::string terminal = r.type == 1 ? r.terminal : "X:" + std::string(cut_at(r.user, " "));
        w.then(accrec_activity_login_tail).put(terminal).put(r.line_speed).put(r.connection_type);
        if (r.connection_type == 2) w.then(accrec_activity_port_tail).put(r.port_part_1).put(r.port_part_2);
        break;
    }
    case 3:
        w.then(accrec_activity_session_tail).put(r.terminal);
        counters();
        break;
    case 22:
        w.then(accrec_activity_switch_tail).put(r.line_speed);
        counters();
        break;
    case 21: w.then(accrec_activity_batch_tail).put(r.line_speed); break;
    default: break;
    }
}

void build_oracle(accounting_record& rec, std::string_view stamp, const accrec_oracle& r)
{
    const char code[3] = {'V', r.version1 ? 'o' : r.letter, '\0'};
    rec.restart(stamp, code);
    field_writer w(rec, accrec_oracle_head);
    w.put(r.uid).put(r.gid).put(r.user).put(r.group).put(r.db_user).put(r.database).put(r.terminal);
    if (!r.version1) w.then(accrec_oracle_session).put(r.session).put(r.project);
    if (r.version1 || r.has_counters) {
        w.then(accrec_oracle_counters);
        for (const double c : r.counters) w.put(c);
    }
}

void build_qsl(accounting_record& rec, std::string_view stamp, const accrec_qsl& r)
{
    const char code[3] = {'V', r.letter, '\0'};
    rec.restart(stamp, code);
    field_writer w(rec, accrec_qsl_head);
    w.put(r.uid).put(r.gid).put(r.user).put(r.group).put(r.database).put(r.terminal).put(r.application).put(r.project);
    if (r.has_counters) {
        w.then(accrec_qsl_counters);
        for (int i = 0; i < 24; ++i) {
            if (i == 3) {
                const std::string t = print_fixed(r.counters[i], 2);
                w.as_written(t.rfind("429496729", 0) == 0 ? std::string("0.00") : t);
            } else {
                w.put(r.counters[i]);
            }
        }
    }
}

// A record's line alone, or the record written to an output through the
// converter's reused line buffer.
template <typename R, typename... Extra>
std::string line_of(void (*build)(accounting_record&, std::string_view, Extra..., const R&), std::string_view stamp,
                    Extra... extra, const R& r)
{
    accounting_record rec("", "");
    build(rec, stamp, extra..., r);
    return rec.line();
}

template <typename R, typename... Extra>
status_code write_of(FILE* out, void (*build)(accounting_record&, std::string_view, Extra..., const R&),
                     std::string_view stamp, Extra... extra, const R& r)
{
    accounting_record& rec = reused_record();
    build(rec, stamp, extra..., r);
    return velor_put_accounting_record(out, rec);
}

}  // namespace

std::string velor_process_record_line(std::string_view stamp, const accrec_process& r)
{
    return line_of<accrec_process>(build_process, stamp, r);
}

status_code velor_write_process_record(FILE* out, std::string_view stamp, const accrec_process& r)
{
    return write_of<accrec_process>(out, build_process, stamp, r);
}

std::string velor_rollup_record_line(std::string_view stamp, const accrec_rollup& r)
{
    return line_of<accrec_rollup>(build_rollup, stamp, r);
}

status_code velor_write_rollup_record(FILE* out, std::string_view stamp, const accrec_rollup& r)
{
    return write_of<accrec_rollup>(out, build_rollup, stamp, r);
}

std::string velor_print_record_line(std::string_view stamp, const accrec_print& r)
{
    return line_of<accrec_print>(build_print, stamp, r);
}

status_code velor_write_print_record(FILE* out, std::string_view stamp, const accrec_print& r)
{
    return write_of<accrec_print>(out, build_print, stamp, r);
}

std::string velor_activity_record_line(std::string_view stamp, const accrec_activity& r)
{
    return line_of<accrec_activity>(build_activity, stamp, r);
}

status_code velor_write_activity_record(FILE* out, std::string_view stamp, const accrec_activity& r)
{
    return write_of<accrec_activity>(out, build_activity, stamp, r);
}

std::string velor_oracle_record_line(std::string_view stamp, const accrec_oracle& r)
{
    return line_of<accrec_oracle>(build_oracle, stamp, r);
}

status_code velor_write_oracle_record(FILE* out, std::string_view stamp, const accrec_oracle& r)
{
    return write_of<accrec_oracle>(out, build_oracle, stamp, r);
}

std::string velor_qsl_record_line(std::string_view stamp, const accrec_qsl& r)
{
    return line_of<accrec_qsl>(build_qsl, stamp, r);
}

status_code velor_write_qsl_record(FILE* out, std::string_view stamp, const accrec_qsl& r)
{
    return write_of<accrec_qsl>(out, build_qsl, stamp, r);
}

std::string velor_login_record_line(std::string_view stamp, const char* code, const accrec_login& r)
{
    return line_of<accrec_login, const char*>(build_login, stamp, code, r);
}

status_code velor_write_login_record(FILE* out, std::string_view stamp, const char* code, const accrec_login& r)
{
    return write_of<accrec_login, const char*>(out, build_login, stamp, code, r);
}
