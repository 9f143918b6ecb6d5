// A program driven as a person at its prompt would: standard input and
// output on pipes, each answer written once the question shows. Tests of
// what other processes may do while a session waits at a prompt use it.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support.h"

namespace vt {

class session {
public:
    // Starts program with args and the clean environment env.
    session(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env);
    ~session();  // a session still running is killed
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Reads the outputs until standard output holds text (after what earlier
    // waits consumed): false when the program ends or timeout_s passes first.
    bool wait_for(const std::string& text, double timeout_s = 20);
    // Reads nothing of standard output until the program has filled its
    // pipe and so waits on it, as on a pager left at its first page (standard
    // error is read meanwhile): false when timeout_s passes first.
    bool output_full_within(double timeout_s = 20);
    // Writes line and a newline on the program's standard input.
    void send(const std::string& line);
    // Waits at most timeout_s for the program to end (standard input stays
    // open): false when it is still running.
    bool ended_within(double timeout_s);
    // Closes standard input, reads both outputs to their end and waits:
    // everything the program wrote and its status.
    run_result finish();
    // The program's process id (its /proc entry, while it runs).
    pid_t pid() const { return pid_; }

private:
    bool pump(int timeout_ms);  // false once both outputs are closed
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::size_t seen_ = 0;  // standard output consumed by wait_for
    run_result result_;
    bool reaped_ = false;
};

// A REPORT of program whose reader sleeps (its standard output is a pipe
// nobody reads until the writer has ended), and a writer of the same files
// started once the report waits on that pipe.
struct beside_a_sleeping_reader {
    bool filled = false;          // the report came to wait on its reader
    bool writer_at_once = false;  // the writer ended without waiting for it
    run_result writer;
    run_result report;  // everything the report wrote, read at last
};
beside_a_sleeping_reader write_beside_a_sleeping_reader(const std::string& program,
                                                        const std::vector<std::string>& report,
                                                        const std::vector<std::string>& writer,
                                                        const std::map<std::string, std::string>& env);

}  // namespace vt
