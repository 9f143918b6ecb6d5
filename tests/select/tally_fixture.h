// A data directory for end-to-end runs of A_tally: the setup file with its
// DEFAULT node record, the terminal prefixes and the authorization file,
// written through the library's own writers.
#pragma once

#include <functional>
#include <string>
#include <vector>
#include "support.h"
#include "velor/setup.h"

namespace st {

class tally_home {
public:
    // Writes the files a run needs; edit changes the DEFAULT node record.
    explicit tally_home(const std::function<void(setup_node_record&)>& edit = nullptr);

    const vt::temp_home& home() const { return home_; }
    std::string data(const std::string& name) const { return home_.data() + "/" + name; }
    void write_acc(const std::string& name, const std::vector<std::string>& lines) const;
    vt::run_result run(const std::vector<std::string>& args, const std::string& input = "") const;

private:
    vt::temp_home home_;
};

}  // namespace st
