/*
 * Holds one session at its questions and, before each answer is sent, runs other commands of the
 * same program that must end by themselves. The last check reads the session's standard error and
 * status.
 */
#include "prompt_questions.h"

#include "prompt_session.h"
#include "support.h"

namespace vt {

void runs_at_once(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, int status)
{
    session other(build_bin(program), args, env);
    // Standard input stays open during this wait, so a command that stops at a prompt of its own
    // also fails here after ten seconds.
    ASSERT_TRUE(other.ended_within(10)) << program << " " << args[0] << " waited for the session's lock";
    const run_result r = other.finish();
    EXPECT_EQ(r.status, status) << r;
}

void answer_while_others_change(const std::string& program, const std::vector<std::string>& asking,
                                const std::vector<question_step>& steps, const std::string& changed,
                                const std::map<std::string, std::string>& env)
{
    session first(build_bin(program), asking, env);
    for (const question_step& step : steps) {
        ASSERT_TRUE(first.wait_for(step.question)) << step.question;
        for (const other_command& other : step.meanwhile) runs_at_once(program, other.args, env, other.status);
        first.send(step.answer);
    }
    const run_result r = first.finish();
    EXPECT_NE(r.err.find(changed + " was changed by another process during the question"), std::string::npos) << r;
    EXPECT_EQ(r.status, 0) << r;  // a warning: not every answer was acted on
}

}  // namespace vt
