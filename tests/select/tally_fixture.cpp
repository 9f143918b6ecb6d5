/*
 * Builds a temporary data directory for A_tally, runs the program on it and reads back the
 * statistics it wrote. The constructor points VELOR_HOME at the new home and establishes the
 * environment before its other steps, because the library calls after that open files by
 * identifier or bare name, not by path. Input files, other shifts and an image map are added to
 * the finished home; run then starts the program with that home's environment, and stats decodes
 * the result in the test process. A library step that fails while writing throws, so a test does
 * not go on with half a home.
 */
#include "tally_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include "fixtures.h"
#include "velor/columns.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/io.h"

namespace st {

namespace {

void check(status_code st, const char* what)
{
    if (st != VELOR_ER_NORMAL) throw std::runtime_error(std::string("fixture: ") + what);
}

}  // namespace

tally_home::tally_home(const std::function<void(setup_node_record&)>& edit)
    : tally_home(home_options{edit, nullptr, 0, "pts\ntty\n"})
{
}

tally_home::tally_home(const home_options& options)
{
    // The library exports the directories it established: start each home afresh.
    vt::forget_established_environment();
    // This changes the test process's own environment, for the library calls below; the program
    // under test gets its environment from home_.env() in run.
    setenv("VELOR_HOME", home_.path().c_str(), 1);
    if (morvg_estab_env(55) != MORVG_ER_NORMAL) throw std::runtime_error("fixture: environment");

    check(velor_create_setup(), "setup file");
    if (options.edit_setup) {
        // The record is read, edited and written back through one descriptor, so an edit function
        // sets only the fields it cares about and the others keep what velor_create_setup wrote.
        velor_io::unique_fd fd;
        check(velor_open_fd(fd.put(), O_RDWR, 0, nullptr, VELOR_FID_CONFIG), "open setup");
        setup_node_record rec{};
        check(velor_read_setup(fd.get(), &rec), "read setup");
        options.edit_setup(rec);
        check(velor_rewrite_setup(fd.get(), &rec), "rewrite setup");
    }

    vt::write_file(data("A_terminals.par"), options.terminal_prefixes);

    // A run needs its shift file whole: by default one shift covers every day.
    std::vector<shift_record> shifts(8);
    // Day -1 goes to row 0, the placeholder, and days 0 to 6 go to rows 1 to 7, hence eight rows
    // and the + 1 in the index.
    for (int day = -1; day < 7; ++day) {
        shift_record& r = shifts[static_cast<std::size_t>(day + 1)];
        r.version = SHIFT_VERSION;
        r.day = day;
        std::snprintf(r.shift_name, sizeof r.shift_name, "%s", day < 0 ? "PLACEHOLDER" : "ALLDAY");
        std::snprintf(r.node, sizeof r.node, "DEFAULT");
    }
    write_shifts(shifts);

    const std::int64_t created = options.created != 0 ? options.created : std::time(nullptr);
    uaf_user_record user{};
    uaf_project_record project{};
    velor_new_default_user(&user, "tests", created);
    if (options.edit_default_user) options.edit_default_user(user);
    velor_new_default_project(&project, "tests", created);
    velor_io::unique_fd fd;
    // O_EXCL makes an existing file an error, so the two rows appended below start the file, the
    // user before the project.
    check(velor_open_fd(fd.put(), O_WRONLY | O_CREAT | O_EXCL, 0600, "A_uaf.sys", VELOR_FID_DATA_NAME), "create uaf");
    check(velor_write_uaf(fd.get(), &user, VELOR_MODE_APPEND), "uaf user");
    check(velor_write_uaf(fd.get(), &project, VELOR_MODE_APPEND), "uaf project");
}

void tally_home::write_acc(const std::string& name, const std::vector<std::string>& lines) const
{
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    vt::write_file(data(name), text);
}

void tally_home::write_shifts(const std::vector<shift_record>& rows) const
{
    std::string text;
    for (const shift_record& r : rows) velor_columns::append_line(text, &r, shift_layout);
    vt::write_file(data("A_shift.sys"), text);
}

void tally_home::write_images(const std::vector<std::pair<std::string, std::string>>& images) const
{
    velor_io::unique_fd fd;
    // With O_EXCL this works once per home: a second call throws at the create step.
    check(velor_open_fd(fd.put(), O_WRONLY | O_CREAT | O_EXCL, 0600, "A_imgmap.sys", VELOR_FID_DATA_NAME),
          "create image map");
    image_map_record none{};  // row 0: no name, skipped by the loader
    none.version = MAP_VERSION;
    check(velor_write_image_map(fd.get(), &none, VELOR_MODE_APPEND), "image row 0");
    for (const auto& [image, package] : images) {
        image_map_record m{};
        m.version = MAP_VERSION;
        std::snprintf(m.image_name, sizeof m.image_name, "%s", image.c_str());
        std::snprintf(m.package_name, sizeof m.package_name, "%s", package.c_str());
        check(velor_write_image_map(fd.get(), &m, VELOR_MODE_APPEND), "image row");
    }
}

vt::run_result tally_home::run(const std::vector<std::string>& args, const std::string& input) const
{
    return vt::run(vt::build_bin("A_tally"), args, home_.env(), input);
}

std::vector<statistics_record> tally_home::stats() const
{
    std::vector<statistics_record> out;
    velor_io::unique_fd fd(::open(data("A_stat.sys").c_str(), O_RDONLY));
    // A file that cannot be opened gives an empty list, just as one holding a header alone does.
    if (!fd) return out;
    statistics_record r{};
    // Any status but normal ends the loop, the end of the file and a failed read alike, so a short
    // list can mean either.
    while (velor_read_statistics(fd.get(), &r) == VELOR_ER_NORMAL) {
        if (r.type != 'H') out.push_back(r);
        r = statistics_record{};
    }
    return out;
}

void write_previous_capacity(std::int64_t interval, const std::vector<capacity_group>& groups)
{
    std::vector<capacity_record> records;
    // Two groups give twelve records: all six types of the first group, then all six of the
    // second.
    for (const capacity_group& g : groups)
        for (char type : {'P', 'D', 'O', 'B', 'I', 'G'}) {
            capacity_record r = vt::cap_record(type, g.node, g.start);
            r.counters[0] = g.value;
            records.push_back(r);
        }
    vt::write_capacity(interval, records);
}

}  // namespace st
