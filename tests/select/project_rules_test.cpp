// The projects charged for a piece that has none, and the name checks of
// the statistics writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include "select_fixture.h"
#include "select_last_proj.h"
#include "select_output.h"
#include "select_output_state.h"
#include "select_refusals.h"
#include "select_run_context.h"

namespace {

// Builds a piece with a user, group, terminal and a noon start but sets no project name, so it
// relies on the struct's own initialisation to leave that empty. A test that wants a session with
// its own project must fill project_name afterwards.
select_proc_info_struct session(char type, const char* terminal)
{
    select_proc_info_struct s;
    s.job_type = type;
    std::snprintf(s.username, sizeof s.username, "alice");
    std::snprintf(s.group_name, sizeof s.group_name, "staff");
    std::snprintf(s.terminal, sizeof s.terminal, "%s", terminal);
    std::snprintf(s.start_time, sizeof s.start_time, "20050301120000");
    return s;
}

// Each job-type field gets a different text, so a test that picks the wrong field fails by name.
// default_project stays 0 from the value initialisation, which keeps the user's default project
// out of play until a test sets it.
uaf_user_record user_with_projects()
{
    uaf_user_record u{};
    std::snprintf(u.batch_project, sizeof u.batch_project, "BATCHP");
    std::snprintf(u.qsl_project, sizeof u.qsl_project, "QSLP");
    std::snprintf(u.background_project, sizeof u.background_project, "BACKP");
    std::snprintf(u.inter_project, sizeof u.inter_project, "INTERP");
    std::snprintf(u.oracle_project, sizeof u.oracle_project, "ORAP");
    std::snprintf(u.print_project, sizeof u.print_project, "PRINTP");
    return u;
}

TEST(UnknownProject, JobTypeProjectsThenTheUserName)
{
    select_run_context run;
    struct row {
        char type;
        const char* terminal;
        const char* want;
    };
    // Type S appears twice because its terminal decides: pts/1 charges the interactive project,
    // BACKGROUND the background one. The other types have one row each.
    const row rows[] = {
        {'B', "nqs1", "BATCHP"}, {'D', "pts/1", "QSLP"}, {'G', "BACKGROUND", "BACKP"}, {'I', "pts/1", "INTERP"},
        {'O', "pts/1", "ORAP"},  {'P', "lp0", "PRINTP"}, {'S', "pts/1", "INTERP"},     {'S', "BACKGROUND", "BACKP"},
    };
    const select_run_flags flags{};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(1, r.type) + " " + r.terminal);
        // Both calls need a fresh session: a project name already filled in is kept, so reusing s
        // would carry the first answer into the second check.
        select_proc_info_struct s = session(r.type, r.terminal);
        select_assign_project(run, flags, &s, user_with_projects());
        EXPECT_STREQ(s.project_name, r.want);
        // Without projects of the user record: the user name.
        select_proc_info_struct t = session(r.type, r.terminal);
        // With every project field empty and no method flag set, the result is the user name
        // alice, not the group staff that the session also carries.
        select_assign_project(run, flags, &t, uaf_user_record{});
        EXPECT_STREQ(t.project_name, "alice");
    }
    // A job type without a project of its own stays without one.
    select_proc_info_struct l = session('L', "plotter");
    select_assign_project(run, flags, &l, user_with_projects());
    EXPECT_STREQ(l.project_name, "");
}

TEST(UnknownProject, MethodsComeBeforeTheUserDefaults)
{
    select_run_context run;
    uaf_user_record u = user_with_projects();
    // With the default switched on, an interactive session gets DEFP although the record also
    // holds INTERP.
    u.default_project = 1;
    std::snprintf(u.defproject, sizeof u.defproject, "DEFP");

    select_run_flags none{};
    select_proc_info_struct s = session('I', "pts/1");
    select_assign_project(run, none, &s, u);
    EXPECT_STREQ(s.project_name, "DEFP");

    select_run_flags group{};
    group.group_method = 1;
    // Made anew, because s still holds DEFP from the call before and would keep it.
    s = session('I', "pts/1");
    select_assign_project(run, group, &s, u);
    EXPECT_STREQ(s.project_name, "staff");

    // Both methods are on, so the order between them shows: staff can only appear once the
    // last-project method has found nothing.
    select_run_flags last{};
    last.last_project_method = 1;
    last.group_method = 1;
    select_free_last_proj(run.output->last_proj);
    // The two choices lie either side of the session's noon start: 08:00 qualifies and 13:00 is
    // too late, so simply taking the newest entry would give P2.
    select_add_last_proj(run.output->last_proj, "alice", "P1", "20050301080000");
    select_add_last_proj(run.output->last_proj, "alice", "P2", "20050301130000");
    s = session('I', "pts/1");
    select_assign_project(run, last, &s, u);
    EXPECT_STREQ(s.project_name, "P1");  // the latest choice at or before 12:00
    // No choice before the start: the next rule (the group) decides.
    std::snprintf(s.start_time, sizeof s.start_time, "20050301070000");
    // Clears the P1 assigned above, which would otherwise be kept and hide the fall to the group.
    s.project_name[0] = '\0';
    select_assign_project(run, last, &s, u);
    EXPECT_STREQ(s.project_name, "staff");
    select_free_last_proj(run.output->last_proj);

    // A session's own project is kept.
    s = session('I', "pts/1");
    std::snprintf(s.project_name, sizeof s.project_name, "OWN");
    select_assign_project(run, group, &s, u);
    EXPECT_STREQ(s.project_name, "OWN");
}

// Runs in a child process, whose status and captured output the test below examines. Status 9
// means the home could not be set up. The answers are packed as decimal digits in call order: 1,
// then 1 * 10 + 0 = 10, then 100, then 1000, so a wrongly accepted second name would print 1100.
int check_names(void*)
{
    const vt::temp_home home;
    if (!st::establish(home)) return 9;
    select_run_context run;
    select_input_record record{};
    std::snprintf(record.date_text, sizeof record.date_text, "Tue Mar  1 12:00:00 2005");
    record.record_type = 'I';
    select_proc_info_struct s = session('I', "pts/1");
    int ok = select_verify_username(run, record, &s);
    std::snprintf(s.username, sizeof s.username, "bad name");
    ok = ok * 10 + select_verify_username(run, record, &s);
    s.username[0] = '\0';
    // The record type matters together with the empty name set just before: it makes this a
    // logout, whose missing user is refused without a message or a count.
    record.record_type = 'Z';
    ok = ok * 10 + select_verify_username(run, record, &s);  // silent for a logout
    std::snprintf(s.project_name, sizeof s.project_name, "P,1");
    ok = ok * 10 + select_verify_project_name(run, record, &s);
    std::printf("%d %d\n", ok, select_refusals(run, select_refusal::name));
    return 0;
}

TEST(NameChecks, BadNamesAreReportedAndRefused)
{
    const vt::run_result r = vt::in_child(check_names, nullptr);
    // Checked first and fatally, since the output means nothing if the child failed in its set-up.
    ASSERT_EQ(r.status, 0) << r.err;
    // The two names refused are counted (the logout without a user is not usage).
    EXPECT_EQ(r.out, "1000 2\n");
    EXPECT_NE(r.err.find("invalid user name for user bad name on Tue Mar  1 12:00:00 2005"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("invalid project name for project P,1 on"), std::string::npos) << r.err;
    // One user-name message only: the empty name of a logout is refused silently.
    EXPECT_EQ(r.err.find("invalid user name", r.err.find("invalid user name") + 1), std::string::npos) << r.err;
}

}  // namespace
