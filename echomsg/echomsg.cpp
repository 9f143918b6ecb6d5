// A_echomsg: prints a localized text of the message bundle by its key, with
// up to ten arguments, for shell scripts.
//
//   A_echomsg key [argument ...]
//
// Exit status 0 when the text was printed (and for "--help"), 4 when there
// is no installation (its configuration file cannot be opened), 1
// otherwise (a usage error included).
#include "velor/env.h"
#include "velor/help.h"
#include "velor/status.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int MAX_ARGUMENTS = 10;
constexpr std::size_t ARGUMENT_MAX = 200;  // characters of one argument
constexpr const char LABEL_PREFIX[] = "KELP_LABEL";
constexpr char USAGE[] =
    "A_echomsg: usage - A_echomsg key [argument ...] (a key of the message bundle, up to ten arguments)\n";

int run(int argc, char** argv)
{
    const status_code env = morvg_estab_env(8);
    // No installation at all is a fatal failure, not a text left unprinted.
    if (env == VELOR_ER_OPENERR) return static_cast<int>(env & 0xffu);
    if (env != MORVG_ER_NORMAL) return 1;

    std::fflush(stdout);
    std::fflush(stderr);
    const char* key = argv[1];
    // A label is printed without a newline, so a script can read the answer
    // on the same line.
    const bool label = std::strncmp(key, LABEL_PREFIX, sizeof LABEL_PREFIX - 1) == 0;

    std::string text;
    bundle_status found = velor_bundle_text(key, &text);
    if (found == bundle_status::no_bundle) {
        velor_tell_no_bundle();
        return 1;
    }
    if (std::strcmp(key, "TRACEMSG") == 0) return 1;
    if (found == bundle_status::no_key) {
        std::fputs("INFO: unable to retrieved message from resource bundle\n", stdout);
        return 1;
    }

    if (argc - 2 > MAX_ARGUMENTS) return 1;
    std::vector<std::string> args(argv + 2, argv + argc);

    std::string out;
    velor_format_pattern(text, args, ARGUMENT_MAX, &out);
    std::fputs(out.c_str(), stdout);
    if (!label) std::fputc('\n', stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: no file may become standard input, output or error.
    if (const status_code guarded = velor_guard_standard_descriptors(); guarded != VELOR_ER_NORMAL)
        return static_cast<int>(guarded);
    if (velor_help_option(argc, argv)) return velor_help_usage(USAGE, 0);
    // Without a key there is nothing to print, and no key begins with "-":
    // either is a mistake of the caller, which a script's log should show.
    if (argc < 2 || argv[1][0] == '-') {
        std::fputs(USAGE, stderr);
        return 1;
    }
    int status = run(argc, argv);
    if (std::fflush(stdout) != 0 && status == 0) status = 1;
    std::fflush(stderr);
    return status;
}
