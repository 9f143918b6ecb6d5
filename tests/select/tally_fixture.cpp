#include "tally_fixture.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/uaf.h"

namespace st {

namespace {

void check(status_code st, const char* what)
{
    if (st != VELOR_ER_NORMAL)
        throw std::runtime_error(std::string("fixture: ") + what);
}

}  // namespace

tally_home::tally_home(const std::function<void(setup_node_record&)>& edit)
{
    // The library exports the directories it established: start each home afresh.
    vt::forget_established_environment();
    setenv("VELOR_HOME", home_.path().c_str(), 1);
    if (morvg_estab_env(55) != MORVG_ER_NORMAL)
        throw std::runtime_error("fixture: environment");

    check(velor_create_setup(), "setup file");
    if (edit) {
        int fd = -1;
        check(velor_open_fd(&fd, O_RDWR, 0, nullptr, VELOR_FID_CONFIG), "open setup");
        setup_node_record rec{};
        check(velor_read_setup(fd, &rec), "read setup");
        edit(rec);
        check(velor_rewrite_setup(fd, &rec), "rewrite setup");
        close(fd);
    }

    vt::write_file(data("A_terminals.par"), "pts\ntty\n");

    uaf_user_record user{};
    uaf_project_record project{};
    velor_new_default_user(&user, "tests", std::time(nullptr));
    velor_new_default_project(&project, "tests", std::time(nullptr));
    int fd = -1;
    check(velor_open_fd(&fd, O_WRONLY | O_CREAT | O_EXCL, 0600, "A_uaf.sys", VELOR_FID_DATA_NAME), "create uaf");
    check(velor_write_uaf(fd, &user, VELOR_MODE_APPEND), "uaf user");
    check(velor_write_uaf(fd, &project, VELOR_MODE_APPEND), "uaf project");
    close(fd);
}

void tally_home::write_acc(const std::string& name, const std::vector<std::string>& lines) const
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    vt::write_file(data(name), text);
}

vt::run_result tally_home::run(const std::vector<std::string>& args, const std::string& input) const
{
    return vt::run(vt::build_bin("A_tally"), args, home_.env(), input);
}

}  // namespace st
