/*
 * Bridges the tests to the scanner: texts become in-memory streams, and status, description, echo
 * and messages come back in one struct.
 */
#include "parse_helper.h"

#include <cstdlib>
#include "fixtures.h"
#include "report_messages.h"

namespace rt {

void use_report_home(const vt::temp_home& home)
{
    vt::use_home(home);
    static bool registered = false;
    // A failed registration leaves the flag false, so the next call tries again.
    if (!registered) {
        registered = morvg_establish_facility(&report_messages) == VELOR_ER_NORMAL;
        vt::use_home(home);
    }
}

parsed parse_text(const std::string& text, report_kind kind, int stat_fd)
{
    parsed p;
    std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    p.err = capture_stderr([&] { p.st = rpt_scan_desc_file(in, "test.desc", kind, stat_fd, &p.d, out); });
    // Closing completes buf and len, so it must precede the copy.
    std::fclose(out);
    p.out.assign(buf, len);
    std::free(buf);
    std::fclose(in);
    return p;
}

}  // namespace rt
