// Printing coded messages, plain or localized through the ICU bundle, and
// the registry of message facilities.
#include "velor/env.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/putil.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>

const message_facility* velor_velor_messages[VELOR_FACILITY_SLOTS] = {&velorrtl_messages, &morvgrtl_messages};

namespace {

constexpr std::size_t PLAIN_LINE_MAX = 511;  // characters of one plain line
constexpr std::size_t PATTERN_MAX = 511;     // 16-bit units of a localized pattern
constexpr std::size_t FORMAT_ARG_MAX = 99;   // characters of one formatter argument
constexpr std::size_t FORMATTED_MAX = 1023;  // bytes of a formatted localized text
constexpr int FORMAT_ARGS_MAX = 10;

const char* const INFO_NO_BUNDLE = "INFO: unable to load resource bundle";
const char* const INFO_NO_KEY = "INFO: unable to retrieved message from resource bundle";

// The "unable to load" line is printed once per process, whichever road
// (a message of either printing routine, a confirmation, a label) meets the
// missing bundle first.
bool no_bundle_told = false;

// An open bundle, closed when it goes out of scope.
class bundle {
public:
    bundle()
    {
        const char* help = velor_env[VELOR_ENV_HELP].data();
        if (help[0] == '\0') return;  // no help directory established: no bundle
        std::string dir = help;
        if (dir.back() != '/') dir += '/';
        dir += "kelpulcol/";
        // ICU remembers failed opens for the life of the process. Asking it
        // only when the bundle file is there lets a bundle installed later
        // be found by a later message.
        struct stat st {};
        if (stat((dir + "root.res").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        u_setDataDirectory(help);
        UErrorCode status = U_ZERO_ERROR;
        // The package is named by its directory (trailing "/"), so that two
        // help directories in one process are two cache entries of ICU.
        UResourceBundle* rb = ures_open(dir.c_str(), nullptr, &status);
        if (U_FAILURE(status)) {
            if (rb) ures_close(rb);
            return;
        }
        rb_ = rb;
    }
    ~bundle()
    {
        if (rb_) ures_close(rb_);
    }
    bundle(const bundle&) = delete;
    bundle& operator=(const bundle&) = delete;

    bool open() const { return rb_ != nullptr; }

    bool lookup(const char* key, std::string* text) const
    {
        if (!rb_ || !key) return false;
        UErrorCode status = U_ZERO_ERROR;
        int32_t len = 0;
        const UChar* s = ures_getStringByKey(rb_, key, &len, &status);
        if (U_FAILURE(status) || !s) return false;
        text->clear();
        icu::UnicodeString(s, len).toUTF8String(*text);
        return true;
    }

private:
    UResourceBundle* rb_ = nullptr;
};

// Cuts s to at most max 16-bit units without splitting a surrogate pair.
icu::UnicodeString cut_units(icu::UnicodeString s, std::size_t max)
{
    if (static_cast<std::size_t>(s.length()) > max) {
        int32_t n = static_cast<int32_t>(max);
        if (n > 0 && U16_IS_LEAD(s.charAt(n - 1))) --n;
        s.truncate(n);
    }
    return s;
}

// Cuts UTF-8 text to at most max bytes without splitting a character.
void cut_utf8(std::string& s, std::size_t max)
{
    if (s.size() <= max) return;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
}

const char* severity_piece(std::uint32_t severity)
{
    switch (severity) {
    case 0: return "-W-";
    case 1: return "-S-";
    case 2: return "-E-";
    case 3: return "-I-";
    default: return "-F-";
    }
}

const message_facility* find_facility(std::uint32_t number)
{
    for (const message_facility* f : velor_velor_messages)
        if (f && f->number == number) return f;
    return nullptr;
}

std::string number_text(long long n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", n);
    return buf;
}

// The text that conversion c makes of argument a.
std::string convert(char c, const message_arg& a)
{
    switch (c) {
    case 's': return a.is_text ? a.text : number_text(a.number);
    case 'c':
        if (a.is_text) return a.text.substr(0, 1);
        return std::string(1, static_cast<char>(a.number));
    default:  // 'd'
        return a.is_text ? a.text : number_text(a.number);
    }
}

// The row's text with its conversions filled in; pieces receives the text of
// each conversion (at most ten) for the localized formatter.
std::string fill_text(const char* text, std::span<const message_arg> args, std::vector<std::string>* pieces)
{
    std::string out;
    std::size_t next = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '%' || (p[1] != 's' && p[1] != 'd' && p[1] != 'c')) {
            out += *p;
            continue;
        }
        ++p;
        std::string piece = next < args.size() ? convert(*p, args[next]) : std::string();
        ++next;
        out += piece;
        if (pieces && pieces->size() < static_cast<std::size_t>(FORMAT_ARGS_MAX)) pieces->push_back(std::move(piece));
    }
    return out;
}

void print_errno_line(int saved_errno)
{
    const char* desc = strerrordesc_np(saved_errno);
    if (desc)
        std::fprintf(stderr, "          UNIX errno = %2d - %s\n", saved_errno, desc);
    else
        std::fprintf(stderr, "          UNIX errno = %2d\n", saved_errno);
}

void print_message(status_code code, bool with_errno, int saved_errno, std::span<const message_arg> args)
{
    std::fflush(stdout);
    std::fflush(stderr);

    bundle b;
    if (!b.open()) velor_tell_no_bundle();

    const std::uint32_t facility = velor_code_facility(code);
    const std::uint32_t row = velor_code_row(code);
    const char* piece = severity_piece(velor_code_severity(code));

    const message_facility* f = find_facility(facility);
    const message_table_row* r = nullptr;
    if (f && row < f->rows && f->table[row].name && f->table[row].text) r = &f->table[row];
    if (!r) {
        std::fprintf(stderr, "%%%s%sNONAME, noname error message\n", f ? f->name : "UNKNOWN", piece);
        std::fflush(stdout);
        std::fflush(stderr);
        return;
    }

    std::string localized;
    bool is_localized = false;
    if (b.open() && r->key && std::strcmp(r->key, "TRACEMSG") != 0) {
        is_localized = b.lookup(r->key, &localized);
        if (!is_localized) {
            std::fprintf(stdout, "%s\n", INFO_NO_KEY);
            std::fflush(stdout);
        }
    }

    std::vector<std::string> pieces;
    std::string line = std::string("%") + f->name + piece + r->name + ", " +
                       fill_text(r->text, args, is_localized ? &pieces : nullptr);
    cut_utf8(line, PLAIN_LINE_MAX);

    if (is_localized) {
        std::string text;
        velor_format_pattern(localized, pieces, FORMAT_ARG_MAX, &text);
        std::fprintf(stderr, "%s\n", text.c_str());
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    // A damaged record is not a failed call: its readers clear errno, and
    // no system-error line follows the message then.
    if (with_errno && saved_errno != 0) print_errno_line(saved_errno);

    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace

int velor_current_errno() { return errno; }

void velor_type_error_message_args(status_code code, std::span<const message_arg> args)
{
    print_message(code, false, 0, args);
}

void velor_type_syserr_message_args(status_code code, int saved_errno, std::span<const message_arg> args)
{
    print_message(code, true, saved_errno, args);
}

bundle_status velor_bundle_text(const char* key, std::string* text)
{
    bundle b;
    if (!b.open()) return bundle_status::no_bundle;
    std::string t;
    if (!b.lookup(key, &t)) return bundle_status::no_key;
    if (text) *text = std::move(t);
    return bundle_status::found;
}

bool velor_format_pattern(std::string_view pattern, std::span<const std::string> args, std::size_t arg_limit,
                          std::string* out)
{
    *out = std::string(pattern);
    if (args.empty() || args.size() > static_cast<std::size_t>(FORMAT_ARGS_MAX)) return false;

    icu::UnicodeString upattern =
        cut_units(icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
                  PATTERN_MAX);
    icu::Formattable fargs[FORMAT_ARGS_MAX];
    for (std::size_t i = 0; i < args.size(); ++i)
        fargs[i] = icu::Formattable(cut_units(icu::UnicodeString::fromUTF8(args[i]), arg_limit));

    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat fmt(upattern, icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return false;
    icu::UnicodeString result;
    icu::FieldPosition pos(icu::FieldPosition::DONT_CARE);
    fmt.format(fargs, static_cast<int32_t>(args.size()), result, pos, status);
    if (U_FAILURE(status)) return false;
    std::string text;
    result.toUTF8String(text);
    cut_utf8(text, FORMATTED_MAX);
    *out = std::move(text);
    return true;
}

const char* icu_format_message(const char* pattern, int count, const char* const* args, char* output)
{
    if (!pattern) return pattern;
    if (count <= 0 || count > FORMAT_ARGS_MAX || !args || !output) return pattern;
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.emplace_back(args[i] ? args[i] : "");
    std::string text;
    if (!velor_format_pattern(pattern, texts, FORMAT_ARG_MAX, &text)) return pattern;
    velor_copy_text(output, FORMATTED_MAX + 1, text);  // already cut to FORMATTED_MAX
    return output;
}

void velor_tell_no_bundle()
{
    if (no_bundle_told) return;
    no_bundle_told = true;
    std::fprintf(stdout, "%s\n", INFO_NO_BUNDLE);
    std::fflush(stdout);
}

void velor_forget_no_bundle_notice_for_tests() { no_bundle_told = false; }

status_code morvg_establish_facility(const message_facility* facility)
{
    if (!facility) {
        return velor_report(VELOR_ER_ESTABLISH);
    }
    const status_code env = morvg_estab_env(static_cast<std::int32_t>(facility->number));
    // Without its configuration file the process has no installation: the
    // open failure says all there is to say.
    if (env == VELOR_ER_OPENERR) return env;
    if (env != MORVG_ER_NORMAL) {
        return velor_report(MORVG_ER_ESTABENV);
    }
    for (int slot = 1; slot < VELOR_FACILITY_SLOTS; ++slot) {
        if (!velor_velor_messages[slot]) {
            velor_velor_messages[slot] = facility;
            return VELOR_ER_NORMAL;
        }
    }
    return velor_report(VELOR_ER_ESTABLISH);
}

status_code velor_display_version() { return velor_report(VELOR_ER_VELORVER, 7, 1, 0); }
