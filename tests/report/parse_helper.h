// Parses description texts in the test process, with the program's
// facility registered so its messages print as the program prints them.
#pragma once

#include <cstdio>
#include <string>
#include "desc_parser.h"
#include "support.h"

namespace rt {

// Registers the report facility once per process and makes home the
// installation the library works on.
void use_report_home(const vt::temp_home& home);

// Standard error of the test process while fn runs.
template <typename F>
std::string capture_stderr(F fn);

struct parsed {
    status_code st = 0;
    report_description d;
    std::string out;  // the scanner's echo and "syntax error"
    std::string err;  // the messages
};

parsed parse_text(const std::string& text, report_kind kind, int stat_fd = -1);

}  // namespace rt

#include <unistd.h>

template <typename F>
std::string rt::capture_stderr(F fn)
{
    std::fflush(stderr);
    std::FILE* tmp = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(fileno(tmp), 2);
    fn();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    std::rewind(tmp);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
    std::fclose(tmp);
    return text;
}
