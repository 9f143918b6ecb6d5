// A small interpreter on the library's command loop, for black-box tests of
// the loop: prompt "SELECT> ", verbs that print what they were given, return
// a chosen status, wait for an interrupt, and show help from
// "cmdloop_probe.hlp" in the help directory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "velor/command.h"
#include "velor/help.h"
#include "velor/status.h"

namespace {

const message_table_row probe_rows[] = {
    {"NORMAL", "normal successful completion", "TRACEMSG"},
};
const message_facility probe_messages = {99, "PROBE", probe_rows, 1};

status_code probe_show()
{
    char* text = nullptr;
    std::int32_t length = 0;
    if (velor_get_value("text", &text, &length) == VELOR_ER_PRESENT)
        std::printf("show [%s]\n", text);
    else
        std::printf("show []\n");
    return VELOR_ER_NORMAL;
}

// Returns the status given as its parameter (decimal or 0x hex).
status_code probe_status()
{
    char* code = nullptr;
    std::int32_t length = 0;
    if (velor_get_value("code", &code, &length) != VELOR_ER_PRESENT) return VELOR_ER_ABSENT;
    std::printf("status %s\n", code);
    return static_cast<status_code>(std::strtoul(code, nullptr, 0));
}

// Waits (10 seconds unless told) for an interrupt, as a long command would
// between two records.
status_code probe_wait()
{
    char* secs = nullptr;
    std::int32_t length = 0;
    long limit = 10;
    if (velor_get_value("seconds", &secs, &length) == VELOR_ER_PRESENT) limit = std::strtol(secs, nullptr, 10);
    std::printf("waiting\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    while (std::chrono::steady_clock::now() < end) {
        if (velor_interrupted()) {
            std::printf("interrupted\n");
            std::fflush(stdout);
            return VELOR_ER_NORMAL;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("done\n");
    std::fflush(stdout);
    return VELOR_ER_NORMAL;
}

// A command whose work is committed before it waits: an interrupt then
// ends the wait, not the command.
status_code probe_commit()
{
    velor_mark_committed();
    return probe_wait();
}

// A command whose files are in place before it waits: the signals that
// would end the program then wait for the command's end.
status_code probe_hold()
{
    velor_hold_ending_signals();
    return probe_wait();
}

// Reads one answer while the command runs (an interrupt cuts the read short).
status_code probe_read()
{
    char answer[64];
    status_code st = velor_get_input("Answer:", answer, sizeof answer, 0);
    std::printf("read %08x [%s]\n", st, st == VELOR_ER_NORMAL ? answer : "");
    std::fflush(stdout);
    return st;
}

status_code probe_help() { return velor_help_verb("cmdloop_probe.hlp"); }

parameter_table_row show_params[] = {{"text", "Text:", VELOR_PARAM_OPTIONAL_REST}, {}};
parameter_table_row status_params[] = {{"code", "Code:", VELOR_PARAM_REQUIRED}, {}};
parameter_table_row wait_params[] = {{"seconds", "Seconds:", VELOR_PARAM_OPTIONAL}, {}};
parameter_table_row topic_params[] = {{"topic", "Topic:", VELOR_PARAM_OPTIONAL_REST}, {}};

verb_table_row probe_verbs[] = {
    {"bye", velor_exit_verb},
    {"commit", probe_commit, nullptr, wait_params},
    {"exit", velor_exit_verb},
    {"help", probe_help, nullptr, topic_params},
    {"hold", probe_hold, nullptr, wait_params},
    {"quit", velor_exit_verb},
    {"read", probe_read},
    {"show", probe_show, nullptr, show_params},
    {"status", probe_status, nullptr, status_params},
    {"wait", probe_wait, nullptr, wait_params},
    {},
};

}  // namespace

int main(int argc, char** argv)
{
    const status_code st = morvg_establish_facility(&probe_messages);
    if (st != VELOR_ER_NORMAL) return static_cast<int>(st);
    return static_cast<int>(velor_command_loop(argc, argv, probe_verbs, "SELECT> "));
}
