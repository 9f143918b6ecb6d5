// Storage sample file: one writer and one reader for each of its three
// record lines.
#include "velor/storage_sample.h"

#include <charconv>
#include <cstring>

namespace {

// An empty view passes, so callers that need a certain length test it themselves.
bool is_digits(std::string_view s)
{
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool valid_stamp(const char* stamp) { return std::strlen(stamp) == VELOR_STAMP_LEN && is_digits(stamp); }

// Builds a line field by field; the first field that cannot be written
// makes the whole line fail.
class line_builder {
public:
    // The stamp and code are appended even when the stamp is refused; ok_ alone decides the
    // outcome, in finish(). The code must lie in 0-99 to come out as two digits, so 7 is written
    // as "07".
    line_builder(const char* stamp, int code) : ok_(valid_stamp(stamp))
    {
        text_ = stamp;
        text_ += static_cast<char>('0' + code / 10);
        text_ += static_cast<char>('0' + code % 10);
    }

    void field(std::string_view value, std::size_t limit = STORAGE_FIELD_MAX)
    {
        // The second test holds even when text_field passes a larger array's N - 1 as the limit.
        // The length prefix has three digits, so a size above 999 could not be written in it.
        if (value.size() > limit || value.size() > STORAGE_FIELD_MAX) {
            ok_ = false;
            return;
        }
        char length[4];
        // The prefix is zero-padded to three digits, which lets the reader find the value without
        // a separator: "alice" becomes "005alice", and an empty value "000".
        length[0] = static_cast<char>('0' + value.size() / 100);
        length[1] = static_cast<char>('0' + value.size() / 10 % 10);
        length[2] = static_cast<char>('0' + value.size() % 10);
        length[3] = '\0';
        text_ += length;
        text_ += value;
    }

    template <std::size_t N>
    void text_field(const char (&value)[N])
    {
        // A value that fills all N characters fails the line, just as line_reader::text refuses
        // one that leaves no room for the terminator.
        field(velor_field_view(value), N - 1);
    }

    // The temporary string lives until field() returns, and field() copies it, so no view is left
    // dangling.
    void number(long long value) { field(std::to_string(value)); }
    void unsigned_number(unsigned long long value) { field(std::to_string(value)); }

    status_code finish(std::string* line)
    {
        // On failure the caller's line keeps its old content.
        if (!ok_) return VELOR_ER_INVRECTYPE;
        text_ += '\n';
        *line = std::move(text_);
        return VELOR_ER_NORMAL;
    }

private:
    bool ok_;
    std::string text_;
};

// Reads a line field by field; the first field that cannot be read sticks.
class line_reader {
public:
    // The reader keeps a view into line, so the caller's characters must outlive it.
    line_reader(std::string_view line, int code, char (&stamp)[VELOR_STAMP_LEN + 1])
    {
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        // A match also proves that the stamp and code are all present, so the substr calls below
        // stay within the line.
        ok_ = storage_record_code(line) == code;
        if (ok_) {
            velor_copy_text(stamp, line.substr(0, VELOR_STAMP_LEN));
            rest_ = line.substr(VELOR_STAMP_LEN + 2);
        }
    }

    std::string_view field()
    {
        // After a failure this returns an empty view. damage_ is left alone, so a broken length
        // prefix is reported as VELOR_ER_INVRECTYPE and an earlier field's kind is kept.
        if (!ok_ || rest_.size() < 3 || !is_digits(rest_.substr(0, 3))) {
            ok_ = false;
            return {};
        }
        const std::size_t n =
            static_cast<std::size_t>((rest_[0] - '0') * 100 + (rest_[1] - '0') * 10 + (rest_[2] - '0'));
        if (rest_.size() - 3 < n) {
            ok_ = false;
            return {};
        }
        const std::string_view value = rest_.substr(3, n);
        // With "0011003abc" left, the value is "1" and "003abc" remains for the next call.
        rest_.remove_prefix(3 + n);
        return value;
    }

    template <std::size_t N>
    void text(char (&out)[N])
    {
        const std::string_view v = field();
        // An empty view can be a genuine empty field, so ok_ is what tells failure apart.
        if (!ok_) return;
        // An embedded NUL would end the copied text early, so it is refused like an overlong
        // value.
        if (v.size() >= N || v.find('\0') != std::string_view::npos) {
            fail(VELOR_ER_STRINGERR);
            return;
        }
        velor_copy_text(out, v);
    }

    // kind names the damage of a field that is not a decimal integer of T.
    template <typename T>
    void number(T* out, status_code kind)
    {
        const std::string_view v = field();
        if (!ok_) return;
        T value{};
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
        // The whole field must be consumed: "12x", "+5", " 5" and a value out of T's range all
        // fail, and *out stays unchanged.
        if (v.empty() || ec != std::errc() || end != v.data() + v.size()) {
            fail(kind);
            return;
        }
        *out = value;
    }

    void status(std::int32_t* out)
    {
        number(out, VELOR_ER_INTEGERERR);
        // ok_ comes first because *out holds no parsed value when number() failed, and its damage
        // must not be overwritten.
        if (ok_ && *out != 0 && *out != 1) fail(VELOR_ER_INTEGERERR);
    }

    // Characters left after the last field make the line invalid, even when each field was read.
    status_code finish() const { return ok_ && rest_.empty() ? VELOR_ER_NORMAL : VELOR_ER_INVRECTYPE; }
    // What the first failure was: the field kind's status, else INVRECTYPE.
    status_code damage() const { return ok_ && rest_.empty() ? VELOR_ER_NORMAL : damage_; }

private:
    void fail(status_code kind)
    {
        ok_ = false;
        damage_ = kind;
    }

    bool ok_ = false;
    status_code damage_ = VELOR_ER_INVRECTYPE;
    std::string_view rest_;
};

}  // namespace

status_code storage_format_run(const storage_run_record* rec, std::string* line)
{
    // The builder would accept any number, so the status is checked here to match what
    // line_reader::status accepts.
    if (rec->status != 0 && rec->status != 1) return VELOR_ER_INVRECTYPE;
    line_builder b(rec->stamp, STORAGE_RUN_CODE);
    b.number(rec->status);
    return b.finish(line);
}

status_code storage_format_filesys(const storage_filesys_record* rec, std::string* line)
{
    if (rec->status != 0 && rec->status != 1) return VELOR_ER_INVRECTYPE;
    line_builder b(rec->stamp, STORAGE_FILESYS_CODE);
    // The order of these calls is the line's layout and must match read_filesys.
    b.text_field(rec->device);
    b.text_field(rec->directory);
    b.unsigned_number(rec->size);
    b.number(rec->status);
    return b.finish(line);
}

status_code storage_format_usage(const storage_usage_record* rec, std::string* line)
{
    line_builder b(rec->stamp, STORAGE_USAGE_CODE);
    b.number(rec->uid);
    b.number(rec->gid);
    b.text_field(rec->user);
    b.text_field(rec->group);
    b.number(rec->blocks);
    b.number(rec->files);
    return b.finish(line);
}

int storage_record_code(std::string_view line)
{
    // Real codes lie in 0-99, so -1 cannot be mistaken for one.
    if (line.size() < VELOR_STAMP_LEN + 2 || !is_digits(line.substr(0, VELOR_STAMP_LEN + 2))) return -1;
    return (line[VELOR_STAMP_LEN] - '0') * 10 + (line[VELOR_STAMP_LEN + 1] - '0');
}

status_code storage_parse_run(std::string_view line, storage_run_record* rec)
{
    // Fields are parsed into a local record, so *rec changes only when the whole line is valid.
    storage_run_record r{};
    line_reader rd(line, STORAGE_RUN_CODE, r.stamp);
    rd.status(&r.status);
    const status_code st = rd.finish();
    if (st == VELOR_ER_NORMAL) *rec = r;
    return st;
}

namespace {

// Shared by parsing and damage reporting: the caller picks finish() or damage() on the returned
// reader. Once a field fails, the remaining calls do nothing.
line_reader read_filesys(std::string_view line, storage_filesys_record& r)
{
    line_reader rd(line, STORAGE_FILESYS_CODE, r.stamp);
    rd.text(r.device);
    rd.text(r.directory);
    rd.number(&r.size, VELOR_ER_FLOATERR);
    rd.status(&r.status);
    return rd;
}

line_reader read_usage(std::string_view line, storage_usage_record& r)
{
    line_reader rd(line, STORAGE_USAGE_CODE, r.stamp);
    // A bad id is reported as VELOR_ER_INTEGERERR, a bad count below as VELOR_ER_FLOATERR.
    // Negative numbers can pass here; storage_usage_count_damage tests the counts.
    rd.number(&r.uid, VELOR_ER_INTEGERERR);
    rd.number(&r.gid, VELOR_ER_INTEGERERR);
    rd.text(r.user);
    rd.text(r.group);
    rd.number(&r.blocks, VELOR_ER_FLOATERR);
    rd.number(&r.files, VELOR_ER_FLOATERR);
    return rd;
}

}  // namespace

status_code storage_parse_filesys(std::string_view line, storage_filesys_record* rec)
{
    storage_filesys_record r{};
    const status_code st = read_filesys(line, r).finish();
    if (st == VELOR_ER_NORMAL) *rec = r;
    return st;
}

status_code storage_parse_usage(std::string_view line, storage_usage_record* rec)
{
    storage_usage_record r{};
    const status_code st = read_usage(line, r).finish();
    if (st == VELOR_ER_NORMAL) *rec = r;
    return st;
}

status_code storage_line_damage(std::string_view line)
{
    // These records are scratch space; only the status leaves the function.
    storage_run_record run{};
    storage_filesys_record filesys{};
    storage_usage_record usage{};
    switch (storage_record_code(line)) {
    // A run line goes through finish(), so its damage is VELOR_ER_INVRECTYPE whichever field
    // failed.
    case STORAGE_RUN_CODE: return storage_parse_run(line, &run);
    case STORAGE_FILESYS_CODE: return read_filesys(line, filesys).damage();
    case STORAGE_USAGE_CODE: return read_usage(line, usage).damage();
    default: return VELOR_ER_INVRECTYPE;
    }
}

// Returns a string literal the caller must not free, or null when the counts pass. Only the first
// problem found is named, and a block count equal to STORAGE_BLOCKS_MAX passes.
const char* storage_usage_count_damage(const storage_usage_record& rec)
{
    if (rec.blocks < 0) return "negative block count";
    if (rec.files < 0) return "negative file count";
    if (rec.blocks > STORAGE_BLOCKS_MAX) return "block count beyond any file system";
    return nullptr;
}
