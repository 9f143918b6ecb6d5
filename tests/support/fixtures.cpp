/*
 * Builds the data files that tests run against, mostly through the library's own create, format
 * and write functions, so that they have the layout the library writes. A test first calls
 * use_home to point the process at its temporary home, then makes records with the row builders
 * and passes them to the write functions. Builders start from zeroed or default records and touch
 * no file. A library call that does not return its normal status ends in an exception, so a
 * half-made fixture stops the test.
 */
#include "fixtures.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/env.h"

namespace vt {

namespace {

// A fixed time, so that fixtures written twice hold the same bytes.
constexpr std::int64_t fixture_time = 1773100800;

// Any status other than the normal one counts as failure, including one that merely informs. The
// text names the file or step, because the status value itself is not kept.
void check(status_code st, const std::string& what)
{
    if (st != VELOR_ER_NORMAL) throw std::runtime_error("fixture: " + what);
}

// An open descriptor of the data directory that closes itself.
class data_file {
public:
    // Opens by name within the data directory. If check throws, the object was never completed and
    // its destructor does not run.
    data_file(const char* name, int flags)
    {
        check(velor_open_fd(&fd_, flags, 0600, name, VELOR_FID_DATA_NAME), std::string("open ") + name);
        name_ = name;
    }
    // Takes over a descriptor that is already open; the caller must not close it as well.
    data_file(int fd, const char* name) : fd_(fd), name_(name) {}
    ~data_file()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice. Returning one from create still works, because
    // the object is built directly in the caller's variable.
    data_file(const data_file&) = delete;
    data_file& operator=(const data_file&) = delete;
    int fd() const { return fd_; }

private:
    // Negative means that there is nothing to close.
    int fd_ = -1;
    std::string name_;
};

// A new file of the data directory.
data_file create(const char* name) { return data_file(name, O_WRONLY | O_CREAT | O_EXCL); }

// The file must already exist, since the open has no create flag. Rows are written one at a time
// in the order given, and the first failure stops the rest. The writer is passed in because each
// record type has its own.
template <typename R>
void append_rows(const char* name, const std::vector<R>& rows, status_code (*writer)(int, const R*, int))
{
    data_file f(name, O_WRONLY);
    for (const R& r : rows) check(writer(f.fd(), &r, VELOR_MODE_APPEND), std::string("row of ") + name);
}

// The create step is exclusive, so a second call for the same file in one home throws. Empty text
// still leaves an empty file behind, which differs from a missing one.
void write_text_rows(const char* name, const std::string& text)
{
    data_file f = create(name);
    if (!text.empty())
        check(velor_write_locked(f.fd(), text, VELOR_MODE_APPEND, name, true), std::string("rows of ") + name);
}

// The header goes first and carries the period; the records follow in the caller's order.
void write_statistics(const char* name, std::string_view start, std::string_view end,
                      const std::vector<statistics_record>& records)
{
    data_file f = create(name);
    const statistics_record header = stat_header(start, end);
    check(velor_write_statistics(f.fd(), &header, VELOR_MODE_APPEND), std::string("header of ") + name);
    for (const statistics_record& r : records)
        check(velor_write_statistics(f.fd(), &r, VELOR_MODE_APPEND), std::string("record of ") + name);
}

}  // namespace

// The steps depend on their order: the environment set up for an earlier home is dropped, the
// variable is replaced, and only then is the environment established again. The variable belongs
// to the whole process, so one home at a time is in use.
void use_home(const temp_home& home)
{
    forget_established_environment();
    setenv("VELOR_HOME", home.path().c_str(), 1);
    if (morvg_estab_env(0) != MORVG_ER_NORMAL) throw std::runtime_error("fixture: environment of " + home.path());
}

// With an empty function the file stays as the library creates it. Otherwise its record is read,
// changed by the caller and written back, so a test states only the fields it cares about.
void write_config(const std::function<void(setup_node_record&)>& edit)
{
    check(velor_create_setup(), "A_config.sys");
    if (!edit) return;
    int fd = -1;
    check(velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_CONFIG), "open A_config.sys");
    // From here the descriptor is closed on every way out, including an exception from the read,
    // the edit or the rewrite.
    data_file f(fd, "A_config.sys");
    setup_node_record rec{};
    check(velor_read_setup(f.fd(), &rec), "read A_config.sys");
    edit(rec);
    check(velor_rewrite_setup(f.fd(), &rec), "rewrite A_config.sys");
}

// The start is given in seconds, and the node is always DEFAULT.
shift_record shift_row(int day, int start_seconds, std::string_view name, std::string_view description)
{
    shift_record r{};
    r.version = SHIFT_VERSION;
    r.day = day;
    r.start = start_seconds;
    set_text(r.shift_name, name);
    set_text(r.description, description);
    set_text(r.node, "DEFAULT");
    return r;
}

// A row that holds the special day number in place of a real day, for tests that need the
// placeholder present.
shift_record shift_placeholder() { return shift_row(SHIFT_PLACEHOLDER_DAY, 0, "PLACEHOLDER"); }

// All rows are formatted into one text first and written with a single locked write. No rows give
// an empty file.
void write_shifts(const std::vector<shift_record>& rows)
{
    std::string text;
    for (const shift_record& r : rows) velor_columns::append_line(text, &r, shift_layout);
    write_text_rows("A_shift.sys", text);
}

holiday_record holiday_row(std::string_view date, std::string_view description)
{
    holiday_record r{};
    r.version = HOLIDAY_VERSION;
    set_text(r.date, date);
    set_text(r.description, description);
    return r;
}

// Works as write_shifts does, with the holiday layout.
void write_holidays(const std::vector<holiday_record>& rows)
{
    std::string text;
    for (const holiday_record& r : rows) velor_columns::append_line(text, &r, holiday_layout);
    write_text_rows("A_holiday.sys", text);
}

void write_image_map(const std::vector<std::pair<std::string, std::string>>& image_package)
{
    {
        // The inner block closes the new file before append_rows opens it again by name.
        data_file f = create("A_imgmap.sys");
    }
    std::vector<image_map_record> rows;
    for (const auto& [image, package] : image_package) {
        image_map_record r{};
        r.version = MAP_VERSION;
        set_text(r.image_name, image);
        set_text(r.package_name, package);
        rows.push_back(r);
    }
    append_rows("A_imgmap.sys", rows, velor_write_image_map);
}

// The library creates this file, so the rows are added to what its own create function leaves
// there.
void write_queue_map(const std::vector<std::pair<char, std::string>>& type_name)
{
    check(velor_create_queue_map(), "A_queuemap.sys");
    std::vector<queue_map_record> rows;
    for (const auto& [type, name] : type_name) {
        queue_map_record r{};
        r.version = MAP_VERSION;
        r.queue_type = type;
        set_text(r.queue_name, name);
        rows.push_back(r);
    }
    append_rows("A_queuemap.sys", rows, velor_write_queue_map);
}

// Each record takes the library's default settings and differs from the others only in its
// terminal name.
void write_term_params(const std::vector<std::string>& terminals)
{
    check(velor_create_term_param(), "A_term_par.sys");
    std::vector<term_param_record> rows;
    for (const std::string& t : terminals) {
        term_param_record r{};
        // The defaults must come before the name, since a default filled in later could overwrite
        // it.
        velor_default_term_param(&r);
        set_text(r.terminal_name, t);
        rows.push_back(r);
    }
    append_rows("A_term_par.sys", rows, velor_write_term_param);
}

void write_odb_bases(const std::vector<std::string>& bases)
{
    check(velor_create_odb_base(), "A_odb_base.sys");
    std::vector<odb_base_record> rows;
    for (const std::string& b : bases) {
        odb_base_record r{};
        r.version = MAP_VERSION;
        set_text(r.base_name, b);
        rows.push_back(r);
    }
    append_rows("A_odb_base.sys", rows, velor_write_odb_base);
}

void write_odb_users(const std::vector<std::string>& users)
{
    check(velor_create_odb_user(), "A_odb_user.sys");
    std::vector<odb_user_record> rows;
    for (const std::string& u : users) {
        odb_user_record r{};
        r.version = MAP_VERSION;
        set_text(r.db_user_name, u);
        rows.push_back(r);
    }
    append_rows("A_odb_user.sys", rows, velor_write_odb_user);
}

// Starts from the library's default user and replaces node, name and rate table; the other fields
// keep their defaults. The fixed creation time keeps the bytes equal from run to run.
uaf_user_record uaf_user(std::string_view node, std::string_view name, std::string_view rate_table)
{
    uaf_user_record r{};
    velor_new_default_user(&r, "fixtures", fixture_time);
    set_text(r.node, node);
    set_text(r.user, name);
    set_text(r.rate_table, rate_table);
    return r;
}

// The project counterpart of uaf_user, with the group number set as well.
uaf_project_record uaf_project(std::string_view node, std::string_view name, std::int32_t gid,
                               std::string_view rate_table)
{
    uaf_project_record r{};
    velor_new_default_project(&r, "fixtures", fixture_time);
    set_text(r.node, node);
    set_text(r.project, name);
    r.gid = gid;
    set_text(r.rate_table, rate_table);
    return r;
}

// With defaults, the DEFAULT user and then the DEFAULT project come before the caller's records.
// Without them, an empty list gives an empty file, which lets a test check how missing defaults
// are handled.
void write_uaf(const std::vector<uaf_record>& records, bool with_defaults)
{
    data_file f = create("A_uaf.sys");
    if (with_defaults) {
        uaf_record user{};
        uaf_record project{};
        velor_new_default_user(&user, "fixtures", fixture_time);
        velor_new_default_project(&project, "fixtures", fixture_time);
        check(velor_write_uaf(f.fd(), &user, VELOR_MODE_APPEND), "DEFAULT user");
        check(velor_write_uaf(f.fd(), &project, VELOR_MODE_APPEND), "DEFAULT project");
    }
    for (const uaf_record& r : records) check(velor_write_uaf(f.fd(), &r, VELOR_MODE_APPEND), "A_uaf.sys record");
}

// The four keys are stored as given; what they select depends on the type.
rate_record rate_row(std::string_view table, char type, std::int32_t key1, std::int32_t key2, std::int32_t key3,
                     std::int32_t key4, const std::vector<float>& rates)
{
    rate_record r{};
    r.version = RATE_VERSION;
    set_text(r.name, table);
    r.type = type;
    r.key1 = key1;
    r.key2 = key2;
    r.key3 = key3;
    r.key4 = key4;
    // Rates beyond the available slots are dropped silently, and slots without a rate stay zero:
    // two rates fill slots 0 and 1 only.
    for (std::size_t i = 0; i < rates.size() && i < RATE_VALUE_SLOTS; ++i) r.rates[i] = rates[i];
    return r;
}

void write_tariff(const std::vector<rate_record>& records)
{
    check(velor_create_rates(), "A_tariff.sys");
    append_rows("A_tariff.sys", records, velor_write_rates);
}

// Only the identifying fields are set. Counters stay zero until the test fills in those it needs.
statistics_record stat_record(char type, std::string_view node, std::string_view user, std::string_view project)
{
    statistics_record r{};
    r.version = VELOR_STAT_VERSION;
    r.type = type;
    set_text(r.node, node);
    set_text(r.user, user);
    set_text(r.project, project);
    return r;
}

// Type H marks the header, which carries the period and leaves node, user and project empty.
statistics_record stat_header(std::string_view period_start, std::string_view period_end)
{
    statistics_record h{};
    h.version = VELOR_STAT_VERSION;
    h.type = 'H';
    set_text(h.period_start, period_start);
    set_text(h.period_end, period_end);
    return h;
}

void write_stat_dat(std::string_view period_start, std::string_view period_end,
                    const std::vector<statistics_record>& records)
{
    write_statistics("A_stat.dat", period_start, period_end, records);
}

// Same content and layout as write_stat_dat, under the other file name.
void write_stat_sys(std::string_view period_start, std::string_view period_end,
                    const std::vector<statistics_record>& records)
{
    write_statistics("A_stat.sys", period_start, period_end, records);
}

// As with stat_record, amounts and times are left zero for the test to set.
audit_record audit_rec(char type, std::string_view node, std::string_view user, std::string_view project)
{
    audit_record r{};
    r.version = VELOR_AUDIT_VERSION;
    r.type = type;
    set_text(r.node, node);
    set_text(r.user, user);
    set_text(r.project, project);
    return r;
}

// Describes a portion that covers its whole shift: both pairs of times are equal and the fraction
// is 1. A test for a split shift has to change the fraction and the times together.
audit_shift_portion audit_portion(std::int32_t shift_row, std::string_view start, std::string_view end)
{
    audit_shift_portion p{};
    p.fraction = 1.0f;
    p.shift_row = shift_row;
    set_text(p.portion_start, start);
    set_text(p.portion_end, end);
    set_text(p.shift_start, start);
    set_text(p.shift_end, end);
    return p;
}

// Takes its own copy of the records because the writer is handed pointers to modifiable ones; the
// caller's list stays as it was. A header of type A goes first.
void write_audit(std::vector<audit_record> records)
{
    data_file f = create("A_audit.dat");
    audit_record header{};
    header.version = VELOR_AUDIT_VERSION;
    header.type = 'A';
    check(velor_write_audit(f.fd(), &header, VELOR_MODE_APPEND), "audit header");
    for (audit_record& r : records) check(velor_write_audit(f.fd(), &r, VELOR_MODE_APPEND), "audit record");
}

// The start time goes into the interval field, which holds another kind of value in the file
// header.
capacity_record cap_record(char type, std::string_view node, std::int64_t start)
{
    capacity_record r{};
    r.version = VELOR_CAP_VERSION;
    r.type = type;
    r.interval = start;
    set_text(r.node, node);
    return r;
}

// One record for each of six types, in this fixed order and with the same node and start time.
// Callers can pick one by position, for example index 3 for type D.
std::vector<capacity_record> cap_group(std::string_view node, std::int64_t start)
{
    std::vector<capacity_record> group;
    for (char type : {'G', 'B', 'I', 'D', 'O', 'P'}) group.push_back(cap_record(type, node, start));
    return group;
}

// The header of type C stores the caller's interval in the field where the other records hold
// their start time. Groups are not checked or sorted, so the caller decides their order.
void write_capacity(std::int64_t interval, const std::vector<capacity_record>& records)
{
    data_file f = create("A_cap.sys");
    capacity_record header{};
    header.version = VELOR_CAP_VERSION;
    header.type = 'C';
    header.interval = interval;
    check(velor_write_capacity(f.fd(), &header, VELOR_MODE_APPEND), "capacity header");
    for (const capacity_record& r : records)
        check(velor_write_capacity(f.fd(), &r, VELOR_MODE_APPEND), "capacity record");
}

// Returns the formatted line and writes no file, so a test can join several lines, or damage one,
// before storing them.
std::string storage_run_line(std::string_view stamp, std::int32_t status)
{
    storage_run_record r{};
    set_text(r.stamp, stamp);
    r.status = status;
    std::string line;
    check(storage_format_run(&r, &line), "storage run line");
    return line;
}

// The status is fixed at 1; a test that needs another value has to build the record itself.
std::string storage_filesys_line(std::string_view stamp, std::string_view directory, std::uint64_t size,
                                 std::string_view device)
{
    storage_filesys_record r{};
    set_text(r.stamp, stamp);
    set_text(r.device, device);
    set_text(r.directory, directory);
    r.size = size;
    r.status = 1;
    std::string line;
    check(storage_format_filesys(&r, &line), "storage file system line");
    return line;
}

// Numeric ids and names are set independently, so a line can hold an id whose name is empty or
// does not match.
std::string storage_usage_line(std::string_view stamp, std::int32_t uid, std::int32_t gid, std::string_view user,
                               std::string_view group, std::int64_t blocks, std::int64_t files)
{
    storage_usage_record r{};
    set_text(r.stamp, stamp);
    r.uid = uid;
    r.gid = gid;
    set_text(r.user, user);
    set_text(r.group, group);
    r.blocks = blocks;
    r.files = files;
    std::string line;
    check(storage_format_usage(&r, &line), "storage usage line");
    return line;
}

}  // namespace vt
