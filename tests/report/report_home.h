// A data directory holding every file A_digest opens, for end-to-end runs.
#pragma once

#include <functional>
#include <string>
#include <vector>
#include "fixtures.h"
#include "support.h"

namespace rt {

// Two shifts (the placeholder row 0 and DAY row 1), the map files with
// their first rows, the DEFAULT user and project, a statistics data file
// with only its header, an audit file with its header and a capacity file
// of 3600-second intervals without intervals. edit changes the DEFAULT
// node record; skip names files to leave out.
struct home_options {
    std::function<void(setup_node_record&)> edit;
    std::vector<std::string> skip;
    std::vector<statistics_record> stats;
};

class report_home {
public:
    explicit report_home(const home_options& options = {});

    const vt::temp_home& home() const { return home_; }
    std::string data(const std::string& name) const { return home_.data() + "/" + name; }
    // Writes a description file into the home's directory and returns its path.
    std::string desc(const std::string& name, const std::string& text) const;
    // Runs A_digest with args from cwd (the home's directory unless given).
    vt::run_result run(const std::vector<std::string>& args, const std::string& input = "") const;

private:
    vt::temp_home home_;
};

}  // namespace rt
