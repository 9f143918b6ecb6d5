#include "merge_run.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

#include "merge_messages.h"
#include "merge_run_lock.h"
#include "storage_weeks.h"
#include "up_info.h"
#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/file_life.h"
#include "velor/maps.h"
#include "velor/statistics_stream.h"
#include "velor/timestamp.h"
#include "velor/vocabulary.h"

std::int32_t debug = 0;

namespace {

constexpr const char* STAT_SYS = "A_stat.sys";
constexpr const char* STAT_DAT = "A_stat.dat";
constexpr const char* ODB_USER = "A_odb_user.sys";

bool given(const char* qualifier) { return velor_present(qualifier) == VELOR_ER_PRESENT; }

// The period dates in date format 2 for the messages.
status_code weekday_date(const char* stamp, char* out, std::size_t size)
{
    const status_code st = velor_ascii_to_ascii(stamp, VELOR_DATE_STAMP, out, size, VELOR_DATE_WEEKDAY);
    if (st != VELOR_ER_NORMAL) velor_type_syserr_message(st, stamp);
    return st;
}

// Database user names of A_odb_user.sys rows, each row read once a command.
class odb_users {
public:
    explicit odb_users(int fd) : fd_(fd) {}
    status_code name_of(std::int32_t row, std::string* name)
    {
        if (const auto it = known_.find(row); it != known_.end()) {
            *name = it->second;
            return VELOR_ER_NORMAL;
        }
        off_t offset = 0;
        status_code st = velor_row_to_offset(row, &offset, VELOR_ROW_ODB_USER);
        if (st != VELOR_ER_NORMAL) {
            return velor_report_syserr(st, ODB_USER);
        }
        if ((st = velor_lseek(fd_, offset, SEEK_SET, nullptr, VELOR_FID_ODB_USER)) != VELOR_ER_NORMAL) return st;
        odb_user_record rec{};
        if ((st = velor_read_odb_user(fd_, &rec)) != VELOR_ER_NORMAL) {
            return velor_report_syserr(st, ODB_USER);
        }
        *name = std::string(velor_field_view(rec.db_user_name));
        known_.emplace(row, *name);
        return VELOR_ER_NORMAL;
    }

private:
    int fd_;
    std::map<std::int32_t, std::string> known_;
};

// The user's grouping fields into rec, from the full name to the cost center.
void copy_user_grouping(statistics_record& rec, const up_info_user& u)
{
    velor_copy_text(rec.full_name, velor_field_view(u.full_name));
    velor_copy_text(rec.user_grp1, velor_field_view(u.grp1));
    velor_copy_text(rec.user_grp2, velor_field_view(u.grp2));
    velor_copy_text(rec.user_grp3, velor_field_view(u.grp3));
    velor_copy_text(rec.user_grp4, velor_field_view(u.grp4));
    velor_copy_text(rec.user_grp5, velor_field_view(u.grp5));
    velor_copy_text(rec.user_description, velor_field_view(u.description));
    velor_copy_text(rec.user_cost_center, velor_field_view(u.cost_center));
}

void copy_project_grouping(statistics_record& rec, const up_info_project& p)
{
    velor_copy_text(rec.proj_grp1, velor_field_view(p.grp1));
    velor_copy_text(rec.proj_grp2, velor_field_view(p.grp2));
    velor_copy_text(rec.proj_grp3, velor_field_view(p.grp3));
    velor_copy_text(rec.proj_grp4, velor_field_view(p.grp4));
    velor_copy_text(rec.proj_grp5, velor_field_view(p.grp5));
    velor_copy_text(rec.proj_description, velor_field_view(p.description));
    velor_copy_text(rec.proj_cost_center, velor_field_view(p.cost_center));
}

// The user of a name: the authorized one, else DEFAULT; NODEFUSR (printed)
// when not even a DEFAULT user is authorized.
status_code user_named(const char* name, const up_info_user** user)
{
    const up_info_user* u = velor_find_up_info_user(name);
    if (!u) {
        return velor_report(VELOR_ER_NODEFUSR);
    }
    *user = u;
    return VELOR_ER_NORMAL;
}

// The user of a record: by its database user for an ORACLE record when the
// node groups by database user (the record's own user when that one is
// not authorized), else by its user name.
status_code user_of(const statistics_record& rec, bool by_db_user, odb_users& users, const up_info_user** user)
{
    if (rec.type == 'O' && by_db_user) {
        std::string db_user;
        const status_code st = users.name_of(rec.package_row, &db_user);
        if (st != VELOR_ER_NORMAL) return st;
        const up_info_user* u = velor_find_up_info_user(db_user.c_str());
        if (u != nullptr && u != up_tables.default_user) {
            *user = u;
            return VELOR_ER_NORMAL;
        }
    }
    return user_named(rec.user, user);
}

status_code project_of(const statistics_record& rec, const up_info_project** project)
{
    const up_info_project* p = velor_find_up_info_project(rec.project);
    if (!p) {
        return velor_report(VELOR_ER_NODEFPROJ);
    }
    *project = p;
    return VELOR_ER_NORMAL;
}

// Refreshes the user and project grouping fields of rec from the tables.
status_code refresh_grouping(statistics_record& rec, bool by_db_user, odb_users& users)
{
    status_code st = VELOR_ER_NORMAL;
    if (rec.user[0] != '\0') {
        const up_info_user* u = nullptr;
        if ((st = user_of(rec, by_db_user, users, &u)) != VELOR_ER_NORMAL) return st;
        copy_user_grouping(rec, *u);
    }
    if (rec.project[0] != '\0') {
        const up_info_project* p = nullptr;
        if ((st = project_of(rec, &p)) != VELOR_ER_NORMAL) return st;
        copy_project_grouping(rec, *p);
    }
    return VELOR_ER_NORMAL;
}

// The work file is this command's alone and written front to back: the
// records are gathered into large writes under one lock.
// A failed write names the work file on fd that it went to, not the
// A_stat.dat it will replace.
status_code write_failed(status_code st, int fd)
{
    velor_report_failed_write(MERGE_ER_WRITEERR, fd, STAT_DAT, errno);
    return st;
}

status_code append(velor_stat_writer& out, int fd, const statistics_record& rec)
{
    const status_code st = out.put(rec);
    return st != VELOR_ER_NORMAL ? write_failed(st, fd) : st;
}

status_code finish(velor_stat_writer& out, int fd)
{
    const status_code st = out.close();
    return st != VELOR_ER_NORMAL ? write_failed(st, fd) : st;
}

// The grouping fields of a statistics record: the user's from the full
// name to the cost center, then the project's, up to the storage group.
constexpr std::size_t USER_GROUPING_FROM = offsetof(statistics_record, full_name);
constexpr std::size_t PROJECT_GROUPING_FROM = offsetof(statistics_record, proj_grp1);
constexpr std::size_t GROUPING_TO = offsetof(statistics_record, storage_group);

// Writes the refreshed grouping fields of rec into its bytes as read: the
// user's when it has a user name, the project's when it has a project name
// (the fields of an empty name stay as read).
void put_grouping(std::string& bytes, const statistics_record& rec)
{
    const velor_columns::layout* lines[4] = {};
    const int count = velor_stat_layouts(rec.type, lines);
    const std::size_t from = rec.user[0] != '\0' ? USER_GROUPING_FROM : PROJECT_GROUPING_FROM;
    const std::size_t to = rec.project[0] != '\0' ? GROUPING_TO : PROJECT_GROUPING_FROM;
    if (from >= to) return;
    std::size_t at = 0;
    for (int i = 0; i < count; at += lines[i]->length, ++i)
        velor_columns::put_members(bytes, at, &rec, *lines[i], from, to);
}

// The grouping columns of the authorized users and projects as a record
// in the writer's form carries them, each built once a command: a record
// copied as its bytes takes them over as they are. The tables are read
// once, so each name keeps the user or project it found.
class grouping_images {
public:
    grouping_images()
    {
        const velor_columns::layout* lines[4] = {};
        if (velor_stat_layouts('G', lines) == 0) return;
        for (const velor_columns::column& c : lines[0]->columns) {
            if (c.member_offset == offsetof(statistics_record, user)) user_column_ = {c.offset, c.width};
            if (c.member_offset == offsetof(statistics_record, project)) project_column_ = {c.offset, c.width};
        }
    }

    // Whether the record (its bytes, in the writer's form) has a user name
    // (a project name): a name column in that form is the name followed by
    // blanks, so an empty name leaves a blank in front.
    bool has_user(std::string_view bytes) const { return bytes[user_column_.at] != ' '; }
    bool has_project(std::string_view bytes) const { return bytes[project_column_.at] != ' '; }

    // The bytes of the grouping columns of the record's user (project), in
    // the order of spans(), when a record of that name was met before;
    // null for one not met yet, which user_of_record adds.
    const char* known_user(std::string_view bytes)
    {
        return known(users_, user_recent_, bytes.substr(user_column_.at, user_column_.width));
    }
    const char* known_project(std::string_view bytes)
    {
        return known(projects_, project_recent_, bytes.substr(project_column_.at, project_column_.width));
    }

    // The grouping columns of rec's user (project), built the first time
    // its name is met; null when not even a DEFAULT one is authorized
    // (printed, *st its status). bytes is rec as read, in the writer's form.
    const char* user_of_record(const statistics_record& rec, std::string_view bytes, status_code* st)
    {
        return add(users_, user_recent_, rec, bytes.substr(user_column_.at, user_column_.width), true, st);
    }
    const char* project_of_record(const statistics_record& rec, std::string_view bytes, status_code* st)
    {
        return add(projects_, project_recent_, rec, bytes.substr(project_column_.at, project_column_.width), false, st);
    }

    // Where the user's or the project's grouping columns lie in a record of
    // type: offset and width, next ones run together.
    struct span {
        std::size_t at = 0;
        std::size_t width = 0;
    };
    const std::vector<span>& spans(char type, bool of_user)
    {
        auto& known = spans_[static_cast<unsigned char>(type)][of_user ? 0 : 1];
        if (!known.empty()) return known;
        const velor_columns::layout* lines[4] = {};
        const int count = velor_stat_layouts(type, lines);
        const std::size_t from = of_user ? USER_GROUPING_FROM : PROJECT_GROUPING_FROM;
        const std::size_t to = of_user ? PROJECT_GROUPING_FROM : GROUPING_TO;
        std::size_t line_at = 0;
        for (int i = 0; i < count; line_at += lines[i]->length, ++i)
            for (const velor_columns::column& c : lines[i]->columns) {
                if (c.k == velor_columns::kind::fill || c.member_offset < from || c.member_offset >= to) continue;
                if (!known.empty() && known.back().at + known.back().width == line_at + c.offset)
                    known.back().width += c.width;
                else
                    known.push_back(span{line_at + c.offset, c.width});
            }
        return known;
    }

private:
    // Keyed by the name column as the writer lays it out (one text for each
    // name): the column, then the image, in one block, so that a record
    // that finds its name finds its image beside it.
    struct column_hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using table = std::unordered_map<std::string, std::string, column_hash, std::equal_to<>>;

    // The names met last, each in a slot by its first sixteen bytes, which
    // the slot keeps: most records find their image there, looking at the
    // rest of the name only.
    struct slot {
        std::uint64_t front[2] = {};
        const char* block = nullptr;  // name column, then image
    };
    static constexpr std::size_t RECENT_SLOTS = 4096;  // 2^12: the top 12 bits of a hash
    using recent = std::array<slot, RECENT_SLOTS>;

    static std::uint64_t word_at(std::string_view column, std::size_t at)
    {
        std::uint64_t w = 0;
        if (at + 8 <= column.size())
            std::memcpy(&w, column.data() + at, sizeof w);
        else if (at < column.size())
            std::memcpy(&w, column.data() + at, column.size() - at);
        return w;
    }
    // The top bits of a product depend on every bit of what is multiplied:
    // names that differ in one byte anywhere in their first sixteen fall in
    // different slots.
    static std::size_t slot_of(std::uint64_t a, std::uint64_t b)
    {
        const std::uint64_t h = ((a * 0x9E3779B97F4A7C15u) ^ b) * 0xC2B2AE3D27D4EB4Fu;
        return static_cast<std::size_t>(h >> 52);
    }
    // Whether the bytes of column from 16 on are those at block + 16.
    static bool same_tail(const char* block, std::string_view column)
    {
        std::uint64_t differ = 0;
        std::size_t i = 16;
        for (; i + 8 <= column.size(); i += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, block + i, sizeof x);
            std::memcpy(&y, column.data() + i, sizeof y);
            differ |= x ^ y;
        }
        for (; i < column.size(); ++i) differ |= static_cast<unsigned char>(block[i] ^ column[i]);
        return differ == 0;
    }

    // A name may take the slot of its hash or the one beside it: two
    // names of one slot both stay.
    static const char* remember(recent& slots, std::string_view column, const std::string& block)
    {
        const std::uint64_t a = word_at(column, 0);
        const std::uint64_t b = word_at(column, 8);
        std::size_t at = slot_of(a, b);
        if (slots[at].block != nullptr && slots[at ^ 1].block == nullptr) at ^= 1;
        slots[at] = slot{{a, b}, block.data()};
        return block.data() + column.size();
    }

    static const char* known(const table& names, recent& slots, std::string_view column)
    {
        const std::uint64_t a = word_at(column, 0);
        const std::uint64_t b = word_at(column, 8);
        const std::size_t at = slot_of(a, b);
        for (const slot& s : {slots[at], slots[at ^ 1]})
            if (s.block != nullptr && s.front[0] == a && s.front[1] == b && same_tail(s.block, column))
                return s.block + column.size();
        const auto it = names.find(column);
        return it == names.end() ? nullptr : remember(slots, column, it->second);
    }

    const char* add(table& names, recent& slots, const statistics_record& rec, std::string_view column, bool of_user,
                    status_code* st)
    {
        std::string block(column);
        if (!build(rec, of_user, &block, st)) return nullptr;
        return remember(slots, column, names.insert_or_assign(std::string(column), std::move(block)).first->second);
    }

    // Appends the grouping columns of rec's user (project) to *image.
    bool build(const statistics_record& rec, bool of_user, std::string* image, status_code* st)
    {
        statistics_record grouped = rec;
        if (of_user) {
            const up_info_user* u = nullptr;
            if ((*st = user_named(rec.user, &u)) != VELOR_ER_NORMAL) return false;
            copy_user_grouping(grouped, *u);
        } else {
            const up_info_project* p = nullptr;
            if ((*st = project_of(rec, &p)) != VELOR_ER_NORMAL) return false;
            copy_project_grouping(grouped, *p);
        }
        std::string laid_out;
        const velor_columns::layout* lines[4] = {};
        const int count = velor_stat_layouts(rec.type, lines);
        for (int i = 0; i < count; ++i) velor_columns::append_line(laid_out, &grouped, *lines[i]);
        for (const span& s : spans(rec.type, of_user)) image->append(laid_out, s.at, s.width);
        return true;
    }

    span user_column_;
    span project_column_;
    table users_;
    table projects_;
    recent user_recent_{};
    recent project_recent_{};
    std::array<std::array<std::vector<span>, 2>, 256> spans_;
};

// The grouping columns of image over the copy of a record.
void put_image(char* copy, const std::vector<grouping_images::span>& spans, const char* image)
{
    for (const auto& s : spans) {
        std::memcpy(copy + s.at, image, s.width);
        image += s.width;
    }
}

// The interrupt that comes once A_stat.dat is in place ends nothing: the
// command is complete and keeps its status.
void note_late_interrupt()
{
    if (!velor_interrupted()) return;
    velor_type_error_message(MERGE_ER_LATESIGNAL, STAT_DAT);
    velor_clear_interrupt();
}

}  // namespace

const char* merge_get_current_time()
{
    static char buffer[VELOR_DATE_BUFSIZE];
    if (velor_time_t_to_ascii(std::time(nullptr), buffer, sizeof buffer, VELOR_DATE_ASCTIME) != VELOR_ER_NORMAL) {
        velor_type_syserr_message(MERGE_ER_ERRGETTIM);
        return nullptr;
    }
    return buffer;
}

status_code merge_setup(merge_context* ctx)
{
    const char* now = merge_get_current_time();
    if (now == nullptr) return MERGE_ER_ERRGETTIM;
    velor_type_error_message(MERGE_ER_SETUP, now);
    ctx->road = velor_columns::fastest_counter_road();
    ctx->run_start = std::time(nullptr);
    ctx->files = 0;
    ctx->records = 0;

    velor_io::unique_fd config;
    status_code st = velor_open_fd(config.put(), O_RDONLY, 0, nullptr, VELOR_FID_CONFIG);
    if (st != VELOR_ER_NORMAL) return st;
    ctx->setup = setup_node_record{};
    velor_copy_text(ctx->setup.node, "DEFAULT");
    st = velor_read_eq_setup(config.get(), &ctx->setup, SETUP_MATCH_NODE);
    if (st == VELOR_ER_RNF) {
        return velor_report(MERGE_ER_NEXDEF);
    }
    if (st != VELOR_ER_NORMAL) {
        velor_type_syserr_message(MERGE_ER_READERR, "A_config.sys");
        return st;
    }

    debug = given("merge.debug") ? 1 : 0;
    ctx->verbose = given("merge.verbose") ? 1 : 0;

    const bool clump = ctx->setup.clump_support == 1;
    char* value = nullptr;
    std::int32_t length = 0;
    if (velor_get_value("merge.node", &value, &length) == VELOR_ER_PRESENT) {
        if (!clump) {
            return velor_report(MERGE_ER_CSDNODE);
        }
        velor_copy_text(ctx->central_node, std::string_view(value, static_cast<std::size_t>(length)));
    } else {
        if (clump) {
            return velor_report(MERGE_ER_CSENODE);
        }
        ctx->central_node[0] = '\0';
    }

    const bool users = ctx->setup.user_accounting == 1;
    const bool projects = ctx->setup.project_accounting == 1;
    if (!users && !projects) {
        return velor_report(MERGE_ER_NOTHING);
    }
    velor_type_error_message(users ? MERGE_ER_USRACCENA : MERGE_ER_USRACCDIS);
    velor_type_error_message(projects ? MERGE_ER_PROACCENA : MERGE_ER_PROACCDIS);

    // Phase 2 reads the records through this descriptor too: both read one file.
    if ((st = velor_open_fd(ctx->stat_sys.put(), O_RDONLY, 0, nullptr, VELOR_FID_STAT_SYS)) != VELOR_ER_NORMAL)
        return st;
    statistics_record header{};
    if ((st = velor_read_statistics(ctx->stat_sys.get(), &header)) != VELOR_ER_NORMAL) {
        if (st == VELOR_ER_READERR && errno != 0)
            velor_type_syserr_message(MERGE_ER_READERR, STAT_SYS);
        else
            velor_type_error_message(MERGE_ER_READERR, (std::string(STAT_SYS) + ": record 1 is damaged").c_str());
        return st;
    }
    velor_copy_text(ctx->period_start, velor_field_view(header.period_start));
    velor_copy_text(ctx->period_end, velor_field_view(header.period_end));

    char start[VELOR_DATE_BUFSIZE] = "";
    char end[VELOR_DATE_BUFSIZE] = "";
    if (std::strcmp(ctx->period_start, ctx->period_end) >= 0) {
        velor_ascii_to_ascii(ctx->period_start, VELOR_DATE_STAMP, start, sizeof start, VELOR_DATE_WEEKDAY);
        velor_ascii_to_ascii(ctx->period_end, VELOR_DATE_STAMP, end, sizeof end, VELOR_DATE_WEEKDAY);
        velor_type_error_message(MERGE_ER_ENDBEFSTR, end[0] ? end : ctx->period_end,
                                 start[0] ? start : ctx->period_start, STAT_SYS);
        return MERGE_ER_ENDBEFSTR;
    }
    // A period that does not read as two dates is a failure of this command.
    if ((st = weekday_date(ctx->period_start, start, sizeof start)) != VELOR_ER_NORMAL) return st;
    if ((st = weekday_date(ctx->period_end, end, sizeof end)) != VELOR_ER_NORMAL) return st;
    velor_type_error_message(MERGE_ER_VALDATRNG, start, end);
    return MERGE_ER_NORMAL;
}

status_code merge_phase_1(const merge_context& ctx)
{
    const char* now = merge_get_current_time();
    if (now == nullptr) return MERGE_ER_ERRGETTIM;
    velor_type_error_message(MERGE_ER_PHASE1, now);
    const status_code st = velor_init_up_info(&ctx.setup);
    if (st != VELOR_ER_NORMAL) {
        return velor_report(st);
    }
    return MERGE_ER_NORMAL;
}

status_code merge_phase_2(const merge_context& ctx, int out)
{
    const char* now = merge_get_current_time();
    if (now == nullptr) return MERGE_ER_ERRGETTIM;
    velor_type_error_message(MERGE_ER_PHASE2, now);
    const bool by_db_user = ctx.setup.db_user_grouping == 1;
    velor_io::unique_fd odb_user;
    status_code st = VELOR_ER_NORMAL;
    if (by_db_user && (st = velor_open_fd(odb_user.put(), O_RDONLY, 0, nullptr, VELOR_FID_ODB_USER)) != VELOR_ER_NORMAL)
        return st;
    if (!ctx.stat_sys) {
        return velor_report(MERGE_ER_READERR, STAT_SYS);
    }
    if ((st = velor_lseek(ctx.stat_sys.get(), 0, SEEK_SET, nullptr, VELOR_FID_STAT_SYS)) != VELOR_ER_NORMAL) return st;
    velor_type_error_message(MERGE_ER_COPSYSDAT, STAT_SYS, STAT_DAT);

    velor_stat_reader reader(ctx.stat_sys.get(), ctx.road);
    velor_stat_writer writer(out);
    // A failed read call says what failed; a damaged record is named by its
    // number.
    const auto read_failed = [&reader](status_code s) {
        if (s == VELOR_ER_READERR && errno != 0)
            velor_type_syserr_message(MERGE_ER_READERR, STAT_SYS);
        else
            velor_type_error_message(MERGE_ER_READERR, reader.damage_text(STAT_SYS).c_str());
        return s;
    };
    statistics_record rec{};
    st = reader.next(&rec);
    if (st != VELOR_ER_NORMAL) return read_failed(st);
    if (rec.type != 'H') return read_failed(MERGE_ER_READERR);
    if ((st = append(writer, out, rec)) != VELOR_ER_NORMAL) return st;

    const bool clump = ctx.setup.clump_support == 1;
    odb_users users(odb_user.get());
    grouping_images images;
    std::string bytes;
    for (std::uint32_t n = 1;; ++n) {
        // Between records is the safe point: the caller drops the work file.
        if ((n & 1023u) == 0 && velor_interrupted()) return MERGE_ER_NORMAL;
        std::string_view as_read;
        bool as_written = false;
        // A record in the writer's form leaves rec as it was: its first
        // line is read only when its fields are wanted.
        st = reader.next_bytes(&rec, &as_read, &as_written, false);
        if (st == VELOR_ER_EOF) break;
        if (st != VELOR_ER_NORMAL) return read_failed(st);
        const char type = as_read[0];
        bool first_line_read = !as_written;
        const auto read_first_line = [&] {
            if (first_line_read) return VELOR_ER_NORMAL;
            first_line_read = true;
            const status_code s = velor_stat_first_line(as_read, &rec);
            if (s != VELOR_ER_NORMAL) read_failed(s);
            return s;
        };
        if (type == 'H') return read_failed(MERGE_ER_READERR);
        // This node's storage is valued again by phase 3; with clump
        // support the other nodes' storage records are carried over.
        if (type == 'W') {
            if ((st = read_first_line()) != VELOR_ER_NORMAL) return st;
            if (!(clump && velor_field_view(rec.node) != velor_field_view(ctx.central_node))) continue;
        }
        if (as_written && !(type == 'O' && by_db_user)) {
            // The common case: the record's bytes with the grouping columns
            // of its user and project laid over them.
            const char* user = nullptr;
            const char* project = nullptr;
            if (images.has_user(as_read) && (user = images.known_user(as_read)) == nullptr) {
                if ((st = read_first_line()) != VELOR_ER_NORMAL) return st;
                if ((user = images.user_of_record(rec, as_read, &st)) == nullptr) return st;
            }
            if (images.has_project(as_read) && (project = images.known_project(as_read)) == nullptr) {
                if ((st = read_first_line()) != VELOR_ER_NORMAL) return st;
                if ((project = images.project_of_record(rec, as_read, &st)) == nullptr) return st;
            }
            char* copy = nullptr;
            if ((st = writer.put_bytes(as_read, &copy)) != VELOR_ER_NORMAL) return write_failed(st, out);
            if (user) put_image(copy, images.spans(type, true), user);
            if (project) put_image(copy, images.spans(type, false), project);
            continue;
        }
        if ((st = read_first_line()) != VELOR_ER_NORMAL) return st;
        if ((st = refresh_grouping(rec, by_db_user, users)) != VELOR_ER_NORMAL) return st;
        if (!as_written) {
            if ((st = append(writer, out, rec)) != VELOR_ER_NORMAL) return st;
            continue;
        }
        // Only the grouping fields change: the other columns, the counters
        // above all, go on as their bytes.
        bytes.assign(as_read);
        put_grouping(bytes, rec);
        if ((st = writer.put_bytes(bytes)) != VELOR_ER_NORMAL) return write_failed(st, out);
    }
    if ((st = finish(writer, out)) != VELOR_ER_NORMAL) return st;
    return MERGE_ER_NORMAL;
}

bool merge_storage_warning(status_code st) { return st == MERGE_ER_INCSECTION || st == MERGE_ER_DAMAGED; }

status_code merge_storage_records(merge_context* ctx, std::vector<statistics_record>* records)
{
    storage_weeks_request request;
    request.period_start = ctx->period_start;
    request.period_end = ctx->period_end;
    request.directory = velor_data_path("");
    request.central_node = ctx->central_node;
    request.setup = &ctx->setup;
    request.tables = storage_weeks_tables_from(velor_find_up_info_user, velor_find_up_info_uid,
                                               velor_find_up_info_project, velor_find_up_info_gid);
    request.verbose = ctx->verbose == 1;
    request.debug = debug == 1;
    storage_weeks_result result;
    const status_code st = storage_block_weeks(request, &result);
    ctx->files = result.files;
    ctx->records = result.usage_lines;
    *records = std::move(result.records);
    return st;
}

status_code merge_phase_3(merge_context* ctx, int out)
{
    const char* now = merge_get_current_time();
    if (now == nullptr) return MERGE_ER_ERRGETTIM;
    velor_type_error_message(MERGE_ER_PHASE3, now);
    std::vector<statistics_record> records;
    const status_code valued = merge_storage_records(ctx, &records);
    if (valued != MERGE_ER_NORMAL && !merge_storage_warning(valued)) return valued;
    velor_type_error_message(MERGE_ER_PUTSTOR, STAT_DAT);
    velor_stat_writer writer(out);
    status_code st = VELOR_ER_NORMAL;
    for (const auto& rec : records)
        if ((st = append(writer, out, rec)) != VELOR_ER_NORMAL) return st;
    if ((st = finish(writer, out)) != VELOR_ER_NORMAL) return st;
    return valued;
}

status_code merge_shutdown(const merge_context& ctx)
{
    // A_stat.dat is in place by now: a clock that cannot be read fails nothing.
    if (const char* now = merge_get_current_time()) velor_type_error_message(MERGE_ER_SHUTDOWN, now);
    if (given("merge.statistics")) {
        const long long e = static_cast<long long>(std::time(nullptr) - ctx.run_start);
        const long long h = e / 3600;
        const long long m = (e - 3600 * h) / 60;
        const long long s = e - 3600 * h - 60 * m;
        std::printf("\n                A_combine Statistics\n\n");
        std::printf("Files:         %9d   Records:        %9d\n", ctx.files, ctx.records);
        std::printf("Elapsed Time:   %02lld:%02lld:%02lld\n", h, m, s);
        std::fflush(stdout);
    }
    return MERGE_ER_NORMAL;
}

status_code merge_merge()
{
    // Held until A_stat.dat is in place: one MERGE at a time reads
    // A_stat.sys and replaces A_stat.dat.
    merge_run_lock lock;
    status_code st = lock.take();
    if (st != MERGE_ER_NORMAL) return st;
    // Only a MERGE writes A_stat.dat's work files, and only under this lock:
    // one found now is a killed run's, as large as the file.
    (void)velor_remove_dead_work_files(STAT_DAT);

    merge_context ctx{};
    if ((st = merge_setup(&ctx)) != MERGE_ER_NORMAL) return st;
    if ((st = merge_phase_1(ctx)) != MERGE_ER_NORMAL) return st;

    // Phases 2 and 3 write the work file of the replacement; anything but a
    // complete merge (a failure, an interrupt) abandons it, and A_stat.dat
    // stays as it was.
    // No storage samples in the period: the copy of phase 2 is the result;
    // samples that were not whole are billed as far as they go.
    const auto done = [](status_code p) {
        return p == MERGE_ER_NORMAL || p == MERGE_ER_NOSTRWIT || merge_storage_warning(p);
    };
    status_code phases = MERGE_ER_NORMAL;
    velor_replace_plan plan;
    plan.name = STAT_DAT;
    plan.drop_cached_old = true;
    const status_code replaced = velor_replace_file(plan, nullptr, [&](int out) {
        phases = merge_phase_2(ctx, out);
        if (phases == MERGE_ER_NORMAL && !velor_interrupted()) phases = merge_phase_3(&ctx, out);
        if (!done(phases)) return phases;
        // An interrupt abandons the command (the loop drops its status).
        return velor_interrupted() ? VELOR_ER_LOCKERR : VELOR_ER_NORMAL;
    });
    if (replaced != VELOR_ER_NORMAL) return done(phases) ? replaced : phases;
    // Once the rename is done the command is complete.
    if (phases == MERGE_ER_NOSTRWIT) {
        note_late_interrupt();
        return phases;
    }
    const status_code warning = phases;

    st = merge_shutdown(ctx);
    if (given("merge.display")) {
        std::printf("\n\nCommand:\n\n");
        std::printf("  %s\n\n", display_cmd);
        std::fflush(stdout);
    }
    note_late_interrupt();
    return warning != MERGE_ER_NORMAL ? warning : st;
}
