/*
 * Fills a temporary home with a small data file for each name that skip does not list, then runs
 * the built A_digest in that home's environment. use_home comes before the writers, because they
 * are given no directory and depend on it.
 */
#include "report_home.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include "velor/datafile.h"

namespace rt {

namespace {

bool skipped(const home_options& o, const std::string& name)
{
    return std::find(o.skip.begin(), o.skip.end(), name) != o.skip.end();
}

}  // namespace

report_home::report_home(const home_options& o)
{
    vt::use_home(home_);
    if (!skipped(o, "A_config.sys")) vt::write_config(o.edit);
    // The placeholder takes row 0, which puts DAY at row 1, where a record with shift_row 1 finds
    // it.
    if (!skipped(o, "A_shift.sys"))
        vt::write_shifts({vt::shift_placeholder(), vt::shift_row(1, 8 * 3600, "DAY", "Working hours")});
    // The empty first pair likewise keeps "editors" at row 1, the name expected for package_row 1.
    if (!skipped(o, "A_imgmap.sys")) vt::write_image_map({{"", ""}, {"vi", "editors"}});
    if (!skipped(o, "A_queuemap.sys")) vt::write_queue_map({{'B', "fast"}, {'P', "laser"}});
    if (!skipped(o, "A_term_par.sys")) vt::write_term_params({"pts/1"});
    if (!skipped(o, "A_odb_base.sys")) vt::write_odb_bases({"sales"});
    if (!skipped(o, "A_odb_user.sys")) vt::write_odb_users({"scott"});
    if (!skipped(o, "A_uaf.sys")) vt::write_uaf({});
    if (!skipped(o, "A_tariff.sys")) vt::write_tariff({});
    if (!skipped(o, "A_stat.dat")) vt::write_stat_dat("20260301000000", "20260331235959", o.stats);
    if (!skipped(o, "A_audit.dat")) vt::write_audit({});
    if (!skipped(o, "A_cap.sys")) vt::write_capacity(3600, {});
}

std::string report_home::desc(const std::string& name, const std::string& text) const
{
    const std::string path = home_.file(name);
    vt::write_file(path, text);
    return path;
}

vt::run_result report_home::run(const std::vector<std::string>& args, const std::string& input) const
{
    return vt::run(vt::build_bin("A_digest"), args, home_.env(), input);
}

}  // namespace rt
