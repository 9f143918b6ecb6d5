// Cases of a command that asks while other runs of the program change what
// it asks about: the session at its question holds no lock, so the other
// runs end at once, and its answers are not applied to what they changed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// A command run while the session waits, and the status it must end with.
struct other_command {
    std::vector<std::string> args;
    int status = 1;
    other_command(std::vector<std::string> a, int s = 1) : args(std::move(a)), status(s) {}
    other_command(std::initializer_list<std::string> a) : args(a) {}
};

// One question of the session: what other commands do while it waits, and
// the answer given after that.
struct question_step {
    std::string question;
    std::vector<other_command> meanwhile;
    std::string answer;
};

// A verb that asks, a change made during one of its questions, and what
// must hold afterwards: the change stands, the stale answer was not
// applied to it. Holds is the signature of the check on the test's fixture.
template <class Holds>
struct question_case {
    const char* name;
    std::vector<std::vector<std::string>> before;
    std::vector<std::string> asking;
    std::vector<question_step> steps;
    const char* changed;  // the record RECCHANGED names
    std::function<Holds> holds;
};

template <class Holds>
void PrintTo(const question_case<Holds>& c, std::ostream* os)
{
    *os << c.name;
}

// The test name of a case (INSTANTIATE_TEST_SUITE_P's last argument).
struct question_case_name {
    template <class Holds>
    std::string operator()(const ::testing::TestParamInfo<question_case<Holds>>& i) const
    {
        return i.param.name;
    }
};

// Runs program (a program of the build home) with args against env while a
// session waits at its question: it must end at once, not when the question
// is answered, with status.
void runs_at_once(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, int status = 1);

// Starts program with asking against env and at each step waits for its
// question, runs the step's commands (runs_at_once) and gives the answer.
// The session must then have warned that changed (its file and record,
// "A_uaf.sys: ann") was changed by another process during the question,
// and ended with a warning: not every answer was acted on.
void answer_while_others_change(const std::string& program, const std::vector<std::string>& asking,
                                const std::vector<question_step>& steps, const std::string& changed,
                                const std::map<std::string, std::string>& env);

}  // namespace vt
