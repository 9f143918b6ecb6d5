// A data directory for end-to-end runs of A_tally: the setup file with its
// DEFAULT node record, the terminal prefixes and the authorization file,
// written through the library's own writers; shifts, images and input
// files on request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "support.h"
#include "velor/maps.h"
#include "velor/setup.h"
#include "velor/statistics.h"
#include "velor/uaf.h"

namespace st {

struct home_options {
    // Changes the DEFAULT node record of the setup file.
    std::function<void(setup_node_record&)> edit_setup;
    // Changes the master DEFAULT user of the authorization file.
    std::function<void(uaf_user_record&)> edit_default_user;
    // The time stamp of the authorization records; 0: now.
    std::int64_t created = 0;
    // The content of A_terminals.par.
    std::string terminal_prefixes = "pts\ntty\n";
};

// A whole record for runs that need one and test something else: bob's
// background vi ending at 09:00 on 5 September 2005.
inline const std::string one_record =
    "20050905090000VI003501003100003bob005staff008ffffffff007UNKNOWN0041.200040.60002300082048.0000035000010002vi0010";

class tally_home {
public:
    explicit tally_home(const home_options& options);
    // Writes the files a run needs; edit changes the DEFAULT node record.
    explicit tally_home(const std::function<void(setup_node_record&)>& edit = nullptr);

    const vt::temp_home& home() const { return home_; }
    std::string data(const std::string& name) const { return home_.data() + "/" + name; }
    void write_acc(const std::string& name, const std::vector<std::string>& lines) const;
    // A_shift.sys of these rows (row 0 first).
    void write_shifts(const std::vector<shift_record>& rows) const;
    // A_imgmap.sys: the empty row 0, then one row per image pattern and package.
    void write_images(const std::vector<std::pair<std::string, std::string>>& images) const;
    vt::run_result run(const std::vector<std::string>& args, const std::string& input = "") const;
    // The data records of A_stat.sys, in file order.
    std::vector<statistics_record> stats() const;

private:
    vt::temp_home home_;
};

// A capacity file left by an earlier run: the header with interval
// (seconds), then for each group the six records of node at start in the
// order a run writes them (P D O B I G), each with counter 0 = value.
struct capacity_group {
    std::string node;
    std::int64_t start;
    float value;
};
void write_previous_capacity(std::int64_t interval, const std::vector<capacity_group>& groups);

}  // namespace st
