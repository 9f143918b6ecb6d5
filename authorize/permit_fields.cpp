// The field qualifiers of user and project records: reading and checking
// them into an override set, and applying the set to a record.
#include "permit_fields.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <openssl/crypto.h>

#include "permit.h"
#include "velor/names.h"
#include "velor/password.h"
#include "velor/rates.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

// Only fields listed here are ever read for a user record. Gid, directory, the dates, the password
// and the validation methods are absent, so collect_fields does not look for them.
const field user_field_order[] = {
    field::rate_table,     field::background_project,
    field::batch_project,  field::inter_project,
    field::oracle_project, field::qsl_project,
    field::sybase_project, field::corvetta_project,
    field::print_project,  field::defproject,
    field::cost_center,    field::description,
    field::grp1,           field::grp2,
    field::grp3,           field::grp4,
    field::grp5,           field::shell,
    field::prtnumber,      field::prtdefault_value,
    field::prt1,           field::prt2,
    field::prt3,           field::prt4,
    field::prt5,           field::enable,
    field::disable,
};
const std::size_t user_field_order_size = std::size(user_field_order);

// The password comes after every field whose value can be refused. A bad date or name therefore
// ends the command before anyone is prompted, and the three entries after it cannot fail in
// collect_one.
const field project_field_order[] = {
    field::rate_table,  field::start_time,
    field::end_time,    field::gid,
    field::cost_center, field::description,
    field::directory,   field::grp1,
    field::grp2,        field::grp3,
    field::grp4,        field::grp5,
    field::password,    field::validation_method,
    field::enable,      field::disable,
};
const std::size_t project_field_order_size = std::size(project_field_order);

namespace {

// What a field's value must be.
enum class rule : std::uint8_t {
    project_name,  // a project name
    text,          // any printable text
    word,          // printable text without blanks
};

struct text_field {
    field id;
    const char* name;
    rule check;
    std::size_t width;  // the most characters the field holds
};

// Fields that need nothing beyond a width and a character rule. Directory and rate_table are
// handled in collect_one instead, because one can be negated and the other must exist in the rate
// file. A new row also needs a case in place_of, or apply_fields passes over its text.
constexpr text_field text_fields[] = {
    {field::background_project, "background_project", rule::project_name, VELOR_PROJECT_NAME_LEN},
    {field::batch_project, "batch_project", rule::project_name, VELOR_PROJECT_NAME_LEN},
    {field::inter_project, "inter_project", rule::project_name, VELOR_PROJECT_NAME_LEN},
    {field::oracle_project, "oracle_project", rule::project_name, VELOR_PROJECT_NAME_LEN},
    {field::qsl_project, "qsl_project", rule::project_name, VELOR_PROJECT_NAME_LEN},
    {field::sybase_project, "sybase_project", rule::project_name, VELOR_PROJECT_NAME_LEN},
    {field::corvetta_project, "corvetta_project", rule::project_name, VELOR_PROJECT_NAME_LEN},
    {field::print_project, "print_project", rule::project_name, VELOR_PROJECT_NAME_LEN},
    {field::defproject, "defproject", rule::project_name, VELOR_PROJECT_NAME_LEN},
    {field::prtdefault_value, "prtdefault_value", rule::project_name, VELOR_PROJECT_NAME_LEN},
    {field::cost_center, "cost_center", rule::text, VELOR_COST_CENTER_LEN},
    {field::description, "description", rule::text, VELOR_DESCRIPTION_LEN},
    {field::grp1, "grp1", rule::text, VELOR_GROUPING_NAME_LEN},
    {field::grp2, "grp2", rule::text, VELOR_GROUPING_NAME_LEN},
    {field::grp3, "grp3", rule::text, VELOR_GROUPING_NAME_LEN},
    {field::grp4, "grp4", rule::text, VELOR_GROUPING_NAME_LEN},
    {field::grp5, "grp5", rule::text, VELOR_GROUPING_NAME_LEN},
    {field::shell, "shell", rule::word, VELOR_PATH_NAME_LEN},
};

struct switch_keyword {
    const char* name;
    std::uint16_t bit;
};

// Used in both directions: collect_one turns keywords into bits, and apply_fields walks the same
// rows to turn bits into record switches. A bit without a row here is neither read nor applied.
constexpr switch_keyword switch_keywords[] = {
    {"default_project", SW_DEFAULT_PROJECT},   {"project_accounting", SW_PROJECT_ACCOUNTING},
    {"switch_directory", SW_SWITCH_DIRECTORY}, {"switch_gid", SW_SWITCH_GID},
    {"switch_project", SW_SWITCH_PROJECT},     {"project_validation", SW_PROJECT_VALIDATION},
    {"revert_directory", SW_REVERT_DIRECTORY}, {"revert_gid", SW_REVERT_GID},
};

// The element name of the verb being run: "add.gid". Qualified names keep a
// qualifier apart from a keyword of the same name (/password and
// /validation_method=password).
std::string element(const std::string& name) { return std::string(verb) + "." + name; }

bool given(const std::string& name) { return velor_present(element(name).c_str()) == VELOR_ER_PRESENT; }
bool negated(const std::string& name) { return velor_present(element(name).c_str()) == VELOR_ER_NEGATED; }
// True for the plain and the negated form alike. The enable and disable keywords are read this
// way, so either form of a keyword sets its bit, and the qualifier it stands under decides the
// direction.
bool mentioned(const std::string& name)
{
    const status_code st = velor_present(element(name).c_str());
    return st == VELOR_ER_PRESENT || st == VELOR_ER_NEGATED;
}

// The value of a given element, or nullopt when it has none.
std::optional<std::string> value_of(const std::string& name)
{
    char* v = nullptr;
    std::int32_t n = 0;
    if (velor_get_value(element(name).c_str(), &v, &n) != VELOR_ER_PRESENT || !v) return std::nullopt;
    // The string is built from the pointer and the length returned, so it does not depend on a
    // terminating null.
    return std::string(v, static_cast<std::size_t>(n));
}

// Refuses control characters and DEL; an empty string passes. The loop variable is unsigned so
// that bytes from 0x80 up are accepted: as a signed char, 0xE9 would be negative and fall below
// 0x20.
bool printable(std::string_view s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// The width counts bytes, and a value of exactly that width is accepted. An empty value passes the
// text and word rules. The word rule only has to look for a space, since printable has already
// refused tabs and line breaks.
bool passes(const std::string& value, rule r, std::size_t width)
{
    if (value.size() > width) return false;
    switch (r) {
    case rule::project_name: return velor_test_if_valid(value.c_str(), VELOR_CLASS_PROJECT);
    case rule::text: return printable(value);
    case rule::word:
        // Word columns are read back up to the first blank.
        return printable(value) && value.find(' ') == std::string::npos;
    }
    return false;
}

// A digits-only value (the parser has checked the characters) as a number,
// saturated at limit.
long digits_value(const std::string& value, long limit)
{
    // strtoul sets errno on overflow but never clears it, so an old ERANGE would otherwise make a
    // small number look too large. An empty value gives 0, which is why callers that need a number
    // test for empty themselves. The comparison with limit is made before the cast to long, so the
    // cast cannot overflow.
    errno = 0;
    const unsigned long n = std::strtoul(value.c_str(), nullptr, 10);
    if (errno == ERANGE || n > static_cast<unsigned long>(limit)) return limit;
    return static_cast<long>(n);
}

status_code collect_date(field id, field_overrides* out)
{
    const bool end = id == field::end_time;
    const char* name = end ? "end_time" : "start_time";
    if (!given(name)) return AUTH_ER_NORMAL;
    const std::string v = value_of(name).value_or("");
    // The word "none" skips the conversion and stores this value, which replaces a date already in
    // the record. A qualifier that was not given leaves the optional empty instead, and the record
    // keeps its date.
    std::int64_t t = UAF_NO_TIME_LIMIT;
    if (v != "none") {
        std::tm tm{};
        status_code st = velor_ascii_to_tm(v.c_str(), VELOR_DATE_DMY, &tm);
        if (st != VELOR_ER_NORMAL) {
            return velor_report(st, v);
        }
        // The first day counts from its start, the last to its end.
        tm.tm_hour = end ? 23 : 0;
        tm.tm_min = end ? 59 : 0;
        tm.tm_sec = end ? 59 : 0;
        // A negative tm_isdst marks it as unknown whether daylight saving time applies on that
        // day, so the conversion has to find out from the date.
        tm.tm_isdst = -1;
        std::time_t tt = 0;
        st = velor_tm_to_time_t(&tm, &tt);
        if (st != VELOR_ER_NORMAL) {
            return velor_report(st, v);
        }
        // 2147483647 means "no limit"; later times cannot be told from it.
        if (tt >= UAF_NO_TIME_LIMIT || tt < -UAF_NO_TIME_LIMIT) return velor_report(AUTH_ER_INVVALUE, v);
        t = tt;
    }
    (end ? out->end_time : out->start_time) = t;
    return AUTH_ER_NORMAL;
}

// part counts from 0 while the qualifiers count from 1, so part 0 reads "prt1" and fills parts[0].
// Each setting that was not given stays an empty optional, and apply_fields then leaves the
// record's value alone.
status_code collect_part(int part, field_overrides* out)
{
    const std::string q = "prt" + std::to_string(part + 1);
    if (!given(q)) return AUTH_ER_NORMAL;
    part_override& p = out->parts[static_cast<std::size_t>(part)];
    p.given = true;
    if (given(q + ".prompt")) {
        const std::string v = value_of(q + ".prompt").value_or("");
        if (v.size() > VELOR_PROMPT_LEN || !printable(v)) return velor_report(AUTH_ER_INVVALUE, v);
        p.prompt = v;
    }
    for (const char* which : {"start_position", "end_position"}) {
        if (!given(q + "." + which)) continue;
        // Positions are pulled into range instead of being refused. A missing value or "0" becomes
        // 1, and anything above VELOR_PROJECT_NAME_LEN becomes that length, so the cast below
        // works on a bounded number.
        const std::string v = value_of(q + "." + which).value_or("0");
        long n = digits_value(v, static_cast<long>(VELOR_PROJECT_NAME_LEN));
        if (n < 1) n = 1;
        (std::strcmp(which, "start_position") == 0 ? p.start_position : p.end_position) = static_cast<std::int16_t>(n);
    }
    if (given(q + ".prt_action")) {
        const std::string a = q + ".prt_action.";
        // The codes are 3 for use_default_value, 2 for value_optional and 1 for the bare keyword.
        // If both keywords are given, use_default_value wins because it is tested first.
        p.prt_action = given(a + "use_default_value") ? 3 : given(a + "value_optional") ? 2 : 1;
    }
    if (given(q + ".switch_action")) p.switch_action = given(q + ".switch_action.use_default_value") ? 2 : 1;
    return AUTH_ER_NORMAL;
}

// The clear text of /password: the value typed on the command line, else
// asked for without echo. Checked here; never printed.
status_code collect_password(field_overrides* out)
{
    if (!given("password")) return AUTH_ER_NORMAL;
    // Until every copy of the clear password is wiped, no core dump holds it.
    const velor_no_core_dumps no_dumps;
    // Declared after the core dump guard, and therefore destroyed before it: the guard still holds
    // while this string exists.
    std::string clear;
    if (auto v = value_of("password")) {
        clear = std::move(*v);
    } else {
        char typed[64];
        // Typed with the command's locks let go: the caller decides again.
        const status_code st =
            velor_ask_unlocked([&]() { return velor_get_input("Password:", typed, sizeof typed, 1); });
        if (st == VELOR_ER_NORMAL) clear = typed;
        // The buffer is wiped before the status is looked at, so the early return below does not
        // leave the typed text in it.
        OPENSSL_cleanse(typed, sizeof typed);
        // NOINPUT is let through on purpose: clear is then empty and the check below refuses it as
        // an invalid value.
        if (st != VELOR_ER_NORMAL && st != VELOR_ER_NOINPUT) return st;
    }
    status_code st = AUTH_ER_NORMAL;
    if (clear.empty() || clear.size() > VELOR_PASSWORD_LEN || !velor_test_if_valid(clear.c_str(), VELOR_CLASS_USER)) {
        // The report carries the word "password" in the place where other fields show the typed
        // value.
        st = velor_report(AUTH_ER_INVVALUE, "password");
    } else {
        char hash[VELOR_PASSWORD_FIELD] = {};
        st = velor_password_set(hash, sizeof hash, clear);
        if (st == VELOR_ER_NORMAL) {
            out->password_hash = std::string(hash);
            st = AUTH_ER_NORMAL;
        } else {
            // On a hashing failure password_hash stays empty and the failure is returned, so
            // collect_fields stops and the set is not applied.
            velor_type_error_message(st, "password hash");
        }
    }
    // Both outcomes of the check and the hashing meet here, which is why the code above sets st
    // instead of returning. A return added in between would skip the wipe.
    OPENSSL_cleanse(clear.data(), clear.size());
    return st;
}

// Reads one field in two stages: the table of plain texts first, then the switch for fields with
// rules of their own. A qualifier that was not given returns AUTH_ER_NORMAL and stores nothing,
// which is how the set tells "leave as it is" from a value.
status_code collect_one(field id, field_overrides* out)
{
    for (const text_field& t : text_fields) {
        if (t.id != id) continue;
        if (!given(t.name)) return AUTH_ER_NORMAL;
        const std::string v = value_of(t.name).value_or("");
        if (!passes(v, t.check, t.width)) return velor_report(AUTH_ER_INVVALUE, v);
        out->texts[id] = v;
        return AUTH_ER_NORMAL;
    }
    switch (id) {
    case field::directory:
        // The negated form is only noted here; apply_fields clears the column after it has copied
        // the texts.
        if (negated("directory")) {
            out->directory_cleared = true;
        } else if (given("directory")) {
            if (auto v = value_of("directory")) {
                if (!passes(*v, rule::word, VELOR_PATH_NAME_LEN)) return velor_report(AUTH_ER_INVVALUE, *v);
                out->texts[id] = *v;
            }
        }
        return AUTH_ER_NORMAL;
    case field::rate_table: {
        if (!given("rate_table")) return AUTH_ER_NORMAL;
        const std::string v = value_of("rate_table").value_or("");
        if (v.size() > VELOR_RATE_NAME_LEN || !printable(v) || v.find(' ') != std::string::npos)
            return velor_report(AUTH_ER_INVVALUE, v);
        // The look-up comes after the checks on form, so only a name of acceptable length and
        // characters reaches the rate file.
        const status_code st = check_rate_table_exists(v);
        if (st != AUTH_ER_NORMAL) return st;
        out->texts[id] = v;
        return AUTH_ER_NORMAL;
    }
    case field::prtnumber: {
        if (!given("prtnumber")) return AUTH_ER_NORMAL;
        const std::string v = value_of("prtnumber").value_or("");
        const long n = digits_value(v, 99999);
        // The range is tested on the long, before the cast. Cast first, 70000 would wrap to 4464
        // in 16 bits, and some large numbers would land inside the valid range.
        if (v.empty() || n < 1 || n > UAF_PARTS) return velor_report(AUTH_ER_INVVALUE, v);
        out->prtnumber = static_cast<std::int16_t>(n);
        return AUTH_ER_NORMAL;
    }
    case field::prt1:
    case field::prt2:
    case field::prt3:
    case field::prt4:
    // Relies on prt1 to prt5 standing next to each other in the enum: prt3 minus prt1 gives part
    // 2. Another enumerator placed among them would shift the parts.
    case field::prt5: return collect_part(static_cast<int>(id) - static_cast<int>(field::prt1), out);
    case field::gid: {
        if (!given("gid")) return AUTH_ER_NORMAL;
        const std::string v = value_of("gid").value_or("");
        // The record's column holds five digits; a wider id is refused, never
        // wrapped onto another group.
        const long n = digits_value(v, 100000);
        // The saturation limit is one above the largest id accepted, so an oversized value still
        // fails this test. With a limit of 99999, "123456" would come back as 99999 and pass.
        if (v.empty() || n > 99999) return velor_report(AUTH_ER_INVVALUE, v);
        out->gid = static_cast<std::int32_t>(n);
        return AUTH_ER_NORMAL;
    }
    case field::start_time:
    case field::end_time: return collect_date(id, out);
    case field::password: return collect_password(out);
    case field::validation_method: {
        if (!given("validation_method")) return AUTH_ER_NORMAL;
        struct method {
            const char* name;
            std::int8_t bit;
        };
        // Bits to set and bits to clear are gathered apart, because the record's current methods
        // are not known here. Methods that were not mentioned appear in neither mask and stay as
        // the record has them.
        for (const method m : {method{"password", UAF_VALIDATE_PASSWORD}, method{"userproj", UAF_VALIDATE_USERPROJ},
                               method{"custom", UAF_VALIDATE_CUSTOM}}) {
            const std::string k = std::string("validation_method.") + m.name;
            if (given(k)) out->validation_set = static_cast<std::int8_t>(out->validation_set | m.bit);
            if (negated(k)) out->validation_clear = static_cast<std::int8_t>(out->validation_clear | m.bit);
        }
        return AUTH_ER_NORMAL;
    }
    case field::enable:
    case field::disable: {
        const std::string q = id == field::enable ? "enable" : "disable";
        if (!given(q)) return AUTH_ER_NORMAL;
        for (const switch_keyword& k : switch_keywords)
            if (mentioned(q + "." + k.name)) (id == field::enable ? out->enable : out->disable) |= k.bit;
        return AUTH_ER_NORMAL;
    }
    default: return AUTH_ER_NORMAL;
    }
}

struct text_place {
    char* data;
    std::size_t size;
};

// Taking the array by reference keeps its length, so the size follows the record's declaration and
// cannot drift from it. A plain pointer parameter would lose it.
template <std::size_t N>
text_place place(char (&f)[N])
{
    return {f, N};
}

// Maps a field to its column in the record. Fields that are not stored as text give a null
// pointer, which apply_fields must test for.
text_place place_of(field id, uaf_record* r)
{
    switch (id) {
    case field::background_project: return place(r->background_project);
    case field::batch_project: return place(r->batch_project);
    case field::inter_project: return place(r->inter_project);
    case field::oracle_project: return place(r->oracle_project);
    case field::qsl_project: return place(r->qsl_project);
    case field::sybase_project: return place(r->sybase_project);
    case field::corvetta_project: return place(r->corvetta_project);
    case field::print_project: return place(r->print_project);
    case field::defproject: return place(r->defproject);
    case field::prtdefault_value: return place(r->prtdefault_value);
    case field::cost_center: return place(r->cost_center);
    case field::description: return place(r->description);
    case field::grp1: return place(r->grp1);
    case field::grp2: return place(r->grp2);
    case field::grp3: return place(r->grp3);
    case field::grp4: return place(r->grp4);
    case field::grp5: return place(r->grp5);
    case field::shell: return place(r->shell);
    case field::directory: return place(r->directory);
    case field::rate_table: return place(r->rate_table);
    default: return {nullptr, 0};
    }
}

// Finds the record byte behind a switch. The directory and gid switches exist for both kinds; the
// others belong to one kind only and give null for the other, so SW_REVERT_GID on a user record
// changes nothing.
std::int8_t* switch_byte(std::uint16_t bit, bool project, uaf_record* r)
{
    switch (bit) {
    case SW_SWITCH_DIRECTORY: return &r->switch_directory;
    case SW_SWITCH_GID: return &r->switch_gid;
    case SW_DEFAULT_PROJECT: return project ? nullptr : &r->default_project;
    case SW_PROJECT_ACCOUNTING: return project ? nullptr : &r->project_accounting;
    case SW_SWITCH_PROJECT: return project ? nullptr : &r->switch_project;
    case SW_PROJECT_VALIDATION: return project ? &r->project_validation : nullptr;
    case SW_REVERT_DIRECTORY: return project ? &r->revert_directory : nullptr;
    case SW_REVERT_GID: return project ? &r->revert_gid : nullptr;
    default: return nullptr;
    }
}

}  // namespace

// Stops at the first failure and leaves in *out whatever was collected up to then, so a caller
// must not apply the set unless this returned AUTH_ER_NORMAL.
status_code collect_fields(const field* order, std::size_t n, bool project, field_overrides* out)
{
    (void)project;  // the parser has refused the other kind's qualifiers
    for (std::size_t i = 0; i < n; ++i) {
        const status_code st = collect_one(order[i], out);
        if (st != AUTH_ER_NORMAL) return st;
    }
    return AUTH_ER_NORMAL;
}

// Changes only what the set mentions and writes nothing to the file. Applying the same set twice
// gives the same record as applying it once, so one set can serve both a trial record and the real
// ones.
void apply_fields(const field_overrides& set, bool project, uaf_record* rec)
{
    for (const auto& [id, text] : set.texts) {
        const text_place p = place_of(id, rec);
        if (!p.data) continue;
        velor_copy_text(p.data, p.size, text);
    }
    // Runs after the texts, so a cleared directory wins over any text copied above. The whole
    // column is zeroed, not just its first byte.
    if (set.directory_cleared) std::memset(rec->directory, 0, sizeof rec->directory);
    if (set.start_time) rec->start_time = *set.start_time;
    if (set.end_time) rec->end_time = *set.end_time;
    if (set.gid) rec->gid = *set.gid;
    if (set.prtnumber) rec->prtnumber = *set.prtnumber;
    for (std::size_t i = 0; i < set.parts.size(); ++i) {
        const part_override& p = set.parts[i];
        if (!p.given) continue;
        if (p.prompt) velor_copy_text(rec->prompt[i], *p.prompt);
        if (p.start_position) rec->start_position[i] = *p.start_position;
        if (p.end_position) rec->end_position[i] = *p.end_position;
        if (p.prt_action) rec->prt_action[i] = *p.prt_action;
        if (p.switch_action) rec->switch_action[i] = *p.switch_action;
    }
    if (set.password_hash) velor_copy_text(rec->password, *set.password_hash);
    // Clearing comes last, so a bit in both masks ends up off. With a record value of 1, a set
    // mask of 2 and a clear mask of 1, the union is 3 and the result is 2.
    rec->validation_method =
        static_cast<std::int8_t>((rec->validation_method | set.validation_set) & ~set.validation_clear);
    for (const switch_keyword& k : switch_keywords) {
        std::int8_t* b = switch_byte(k.bit, project, rec);
        if (!b) continue;
        if (set.enable & k.bit) *b = 1;
        // Tested after enable, so a switch named under both qualifiers ends up 0.
        if (set.disable & k.bit) *b = 0;
    }
}

status_code check_project_dates(const field_overrides& set, const uaf_record& rec)
{
    // rec must already carry the overrides: with only an end date given, it is compared with the
    // start date stored in the record. If no date was given, the stored dates are not judged, so
    // other fields can still be changed. The "no limit" value is excluded on both sides because,
    // as the largest time, an unlimited start would count as later than every real end. Equal
    // times pass.
    if (set.dates_given() && rec.start_time != UAF_NO_TIME_LIMIT && rec.end_time != UAF_NO_TIME_LIMIT &&
        rec.start_time > rec.end_time) {
        return velor_report(AUTH_ER_ENDBEFSTR);
    }
    return AUTH_ER_NORMAL;
}

status_code check_rate_table_exists(const std::string& table)
{
    // The record carries the name into the look-up; what comes back in it is not used, only the
    // status. A missing table gets its own message, while any other failure is returned without
    // one here.
    rate_record key{};
    velor_copy_text(key.name, table);
    const status_code st = velor_get_rate(&key, RATE_MATCH_NAME);
    if (st == VELOR_ER_RNF) {
        return velor_report(AUTH_ER_NORATREC);
    }
    return st == VELOR_ER_NORMAL ? AUTH_ER_NORMAL : st;
}
