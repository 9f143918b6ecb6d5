// Formatted accounting record: record codes, the line builder and the field
// list of every record type.
#include "velor/accounting_record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <map>

namespace {

// Record kind -> letter; every other kind gives "O".
const std::map<std::int32_t, char>& kind_letters()
{
    static const std::map<std::int32_t, char> letters = {
        {1, 'E'},  {3, 'S'},  {6, 'I'},  {7, 'R'},  {20, 'b'}, {21, 'D'}, {22, 'W'}, {23, 'e'},
        {25, 'P'}, {32, 'E'}, {33, 'Z'}, {40, 'o'}, {41, 'n'}, {42, 'q'}, {43, 'r'}, {44, 'l'},
        {45, 'm'}, {48, 't'}, {49, 'u'}, {50, 'v'}, {51, 'w'}, {52, 'B'}, {53, 'I'}, {54, 'P'},
        {57, 'f'}, {58, 'h'}, {59, 'i'}, {60, 'j'}, {61, 'k'},
    };
    return letters;
}

// A fixed field as a text: up to its first NUL, never past its width.
std::string_view bounded(const char* field, std::size_t width)
{
    std::size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    return {field, n};
}

char utmp_letter(const velor_utmp_entry& e)
{
    const std::string_view line = bounded(e.ut_line, sizeof e.ut_line);
    if (line.empty() || line == "old time" || line == "{" || line == "new time") return 'O';
    const std::string_view user = bounded(e.ut_user, sizeof e.ut_user);
    switch (e.ut_type) {
    case VELOR_UT_BOOT_TIME:
        return 'B';
    case VELOR_UT_DEAD_PROCESS:
        return user == "LOGIN" ? 'O' : 'Z';
    case VELOR_UT_USER_PROCESS: {
        if (user.empty()) return 'Z';
        const std::size_t cut = user.find_first_of(" \t");
        return (cut == 0) ? 'O' : 'A';
    }
    default:
        return 'O';
    }
}

std::string_view cut_at(std::string_view t, const char* stops)
{
    const std::size_t n = t.find_first_of(stops);
    return n == std::string_view::npos ? t : t.substr(0, n);
}

// The printf forms, without printf's cost: the converters format millions
// of fields. std::to_chars gives the same correctly rounded digits.
std::string print_fixed(double v, int decimals)
{
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) {
        const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        return n < 0 ? std::string("0") : std::string(buf, std::min<std::size_t>(n, sizeof buf - 1));
    }
    return std::string(buf, r.ptr);
}

}  // namespace

const char* velor_get_record_type(const velor_utmp_entry* entry, std::int32_t kind)
{
    static std::array<char, 3> code{};
    char letter = 'O';
    if (kind == ACCREC_KIND_UTMP) {
        if (entry != nullptr) letter = utmp_letter(*entry);
    } else {
        const auto it = kind_letters().find(kind);
        if (it != kind_letters().end()) letter = it->second;
    }
    code = {'V', letter, '\0'};
    return code.data();
}

accounting_record::accounting_record(std::string_view stamp, std::string_view code)
{
    line_.reserve(160);
    line_.append(stamp);
    line_.append(code);
}

accounting_record& accounting_record::text(std::string_view t)
{
    const std::size_t n = std::min(t.size(), ACCREC_FIELD_MAX);
    const char len[3] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                         static_cast<char>('0' + n % 10)};
    line_.append(len, 3);
    const std::size_t at = line_.size();
    line_.append(t.data(), n);
    for (std::size_t i = at; i < line_.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line_[i]);
        if (c < 0x20 || c == 0x7f) line_[i] = '?';
    }
    return *this;
}

accounting_record& accounting_record::name(std::string_view t)
{
    const std::size_t nul = t.find('\0');
    if (nul != std::string_view::npos) t = t.substr(0, nul);
    return text(cut_at(t, " "));
}

accounting_record& accounting_record::user_name(std::string_view t)
{
    const std::size_t nul = t.find('\0');
    if (nul != std::string_view::npos) t = t.substr(0, nul);
    return text(cut_at(t, " \t"));
}

accounting_record& accounting_record::decimal(long long v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return text(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

accounting_record& accounting_record::hex(std::int32_t v)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(v), 16);
    return text(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

accounting_record& accounting_record::fixed(double v, int decimals)
{
    return text(print_fixed(v, decimals));
}

accounting_record& accounting_record::count(long long v)
{
    return v == 0 ? text("") : decimal(v);
}

accounting_record& accounting_record::stamp(std::string_view julian)
{
    return text(julian);
}

const std::string& accounting_record::line()
{
    if (!ended_) {
        line_.push_back('\n');
        ended_ = true;
    }
    return line_;
}

status_code velor_put_accounting_record(FILE* out, accounting_record& rec)
{
    const std::string& l = rec.line();
    if (std::fwrite(l.data(), 1, l.size(), out) != l.size()) return VELOR_ER_WRITEERR;
    return VELOR_ER_NORMAL;
}

namespace {

status_code put_line(FILE* out, const std::string& l)
{
    if (std::fwrite(l.data(), 1, l.size(), out) != l.size()) return VELOR_ER_WRITEERR;
    return VELOR_ER_NORMAL;
}

// Database counters are whole numbers written "%d"; they are kept in doubles
// so that one array serves the decimal counters too.
long long whole(double v)
{
    if (!(v == v)) return 0;
    if (v > 9.2e18) return 9223372036854775807LL;
    if (v < -9.2e18) return -9223372036854775807LL;
    return static_cast<long long>(v);
}

}  // namespace

std::string velor_process_record_line(std::string_view stamp, const accrec_process& r)
{
    accounting_record rec(stamp, velor_get_record_type(nullptr, ACCREC_KIND_PROCESS));
    rec.decimal(r.uid)
        .decimal(r.gid)
        .name(r.user)
        .name(r.group)
        .hex(static_cast<std::int32_t>(r.tty))
        .name(r.terminal)
        .fixed(r.user_cpu, 2)
        .fixed(r.system_cpu, 2)
        .decimal(r.elapsed)
        .fixed(r.memory, 3)
        .fixed(r.blocks, 0)
        .fixed(r.characters, 0)
        .name(std::string_view(r.command).substr(0, 8))
        .hex(r.flag);
    return rec.line();
}

std::string velor_rollup_record_line(std::string_view stamp, const accrec_rollup& r)
{
    accounting_record rec(stamp, velor_get_record_type(nullptr, ACCREC_KIND_ROLLUP));
    rec.decimal(r.uid)
        .decimal(r.gid)
        .name(r.user)
        .name(r.group)
        .stamp(r.start)
        .fixed(r.user_cpu, 2)
        .fixed(r.system_cpu, 2)
        .decimal(r.elapsed)
        .fixed(r.memory, 3)
        .fixed(r.blocks, 0)
        .fixed(r.characters, 0)
        .name(std::string_view(r.command).substr(0, 8))
        .count(r.processes);
    return rec.line();
}

std::string velor_login_record_line(std::string_view stamp, const char* code, const accrec_login& r)
{
    accounting_record rec(stamp, code);
    rec.user_name(r.user)
        .name(r.line)
        .name(std::string_view(r.id).substr(0, 3))
        .hex(r.pid)
        .decimal(r.type)
        .decimal(r.termination)
        .decimal(r.exit);
    return rec.line();
}

std::string velor_print_record_line(std::string_view stamp, const accrec_print& r)
{
    accounting_record rec(stamp, velor_get_record_type(nullptr, ACCREC_KIND_PRINT));
    rec.name(r.user).name(r.printer).decimal(r.jobs).fixed(r.pages, 2);
    return rec.line();
}

std::string velor_activity_record_line(std::string_view stamp, const accrec_activity& r)
{
    accounting_record rec(stamp, velor_get_record_type(nullptr, r.type));
    if (r.type == 33) {
        // A window session end has the shape of a dead-process login entry.
        rec.text("").text("X:" + std::string(cut_at(r.user, " "))).text("s41").text("0").text("8").text("0").text(
            "0");
        return rec.line();
    }
    rec.decimal(r.uid).decimal(r.gid).name(r.user).name(r.group).text(r.project);
    const auto ports = [&] {
        if (r.connection_type == 2) rec.text(r.port_part_1).text(r.port_part_2);
    };
    switch (r.type) {
    case 1:
        rec.text(r.terminal).decimal(r.line_speed).decimal(r.connection_type);
        ports();
        break;
    case 32:
        rec.text("X:" + std::string(cut_at(r.user, " "))).decimal(r.line_speed).decimal(r.connection_type);
        ports();
        break;
    case 3:
    case 22:
        if (r.type == 3)
            rec.text(r.terminal);
        else
            rec.decimal(r.line_speed);
        rec.fixed(r.counters[0], 2).fixed(r.counters[1], 2).fixed(r.counters[2], 3).fixed(r.counters[3], 0);
        break;
    case 21:
        rec.decimal(r.line_speed);
        break;
    default:
        break;
    }
    return rec.line();
}

std::string velor_oracle_record_line(std::string_view stamp, const accrec_oracle& r)
{
    const char code[3] = {'V', r.version1 ? 'o' : r.letter, '\0'};
    accounting_record rec(stamp, code);
    rec.decimal(r.uid).decimal(r.gid).text(r.user).name(r.group).text(r.db_user).text(r.database).text(r.terminal);
    if (!r.version1) rec.decimal(r.session).text(r.project);
    if (r.version1 || r.has_counters) {
        for (int i = 0; i < 13; ++i) {
            if (i == 1 || i == 5)
                rec.fixed(r.counters[i], 2);
            else
                rec.decimal(whole(r.counters[i]));
        }
    }
    return rec.line();
}

std::string velor_qsl_record_line(std::string_view stamp, const accrec_qsl& r)
{
    const char code[3] = {'V', r.letter, '\0'};
    accounting_record rec(stamp, code);
    rec.decimal(r.uid).decimal(r.gid).text(r.user).name(r.group).text(r.database).text(r.terminal).decimal(
        r.application);
    rec.text(r.project);
    if (r.has_counters) {
        for (int i = 0; i < 24; ++i) {
            if (i == 2) {
                rec.fixed(r.counters[i], 2);
            } else if (i == 3) {
                const std::string t = print_fixed(r.counters[i], 2);
                rec.text(t.rfind("429496729", 0) == 0 ? std::string("0.00") : t);
            } else {
                rec.decimal(whole(r.counters[i]));
            }
        }
    }
    return rec.line();
}

status_code velor_write_process_record(FILE* out, std::string_view stamp, const accrec_process& r)
{
    return put_line(out, velor_process_record_line(stamp, r));
}
status_code velor_write_rollup_record(FILE* out, std::string_view stamp, const accrec_rollup& r)
{
    return put_line(out, velor_rollup_record_line(stamp, r));
}
status_code velor_write_login_record(FILE* out, std::string_view stamp, const char* code, const accrec_login& r)
{
    return put_line(out, velor_login_record_line(stamp, code, r));
}
status_code velor_write_print_record(FILE* out, std::string_view stamp, const accrec_print& r)
{
    return put_line(out, velor_print_record_line(stamp, r));
}
status_code velor_write_activity_record(FILE* out, std::string_view stamp, const accrec_activity& r)
{
    return put_line(out, velor_activity_record_line(stamp, r));
}
status_code velor_write_oracle_record(FILE* out, std::string_view stamp, const accrec_oracle& r)
{
    return put_line(out, velor_oracle_record_line(stamp, r));
}
status_code velor_write_qsl_record(FILE* out, std::string_view stamp, const accrec_qsl& r)
{
    return put_line(out, velor_qsl_record_line(stamp, r));
}
