#include "select_match.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <string>
#include "select_closeout.h"
#include "select_last_proj.h"
#include "select_messages.h"
#include "select_output_state.h"
#include "select_run_context.h"
#include "select_sessions.h"
#include "select_text.h"

namespace {

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A name as a handler gave it, measured once and no further than a field of
// N bytes needs: a name of N bytes or more is longer than any text the
// field holds, and cut to the field's width wherever it is stored or
// looked up.
template <std::size_t N>
std::string_view measured(const char* text)
{
    return velor_field_view(text, N);
}

// Whether a terminated field holds exactly the measured text.
template <std::size_t N>
bool holds(const char (&field)[N], std::string_view text)
{
    const std::size_t n = text.size();
    return n < N && field[n] == '\0' && select_same_bytes(field, text.data(), n);
}

// Keeps text, cut to the field's width, as the last pair checked: the pair
// is only ever compared through holds, which reads no byte after the
// terminator, so the rest of the field is left as it is.
template <std::size_t N>
void remember(char (&field)[N], std::string_view text)
{
    const std::size_t n = std::min(text.size(), N - 1);
    select_copy_bytes(field, text.data(), n);
    field[n] = '\0';
}

// Writes text, cut to the field's width, into a field of a record just given
// out by select_new_proc_info. Such a record is as new, every byte of its
// fields zero, so only the text's own bytes are written.
template <std::size_t N>
void fill_new(char (&field)[N], std::string_view text)
{
    assert(std::all_of(field, field + N, [](char c) { return c == '\0'; }));
    const std::size_t n = std::min(text.size(), N - 1);
    select_copy_bytes(field, text.data(), n);
}

// The same from another record's field, read no further than its width; an
// empty field (most queues and projects) is not measured.
template <std::size_t N, std::size_t M>
void fill_new_from(char (&field)[N], const char (&from)[M])
{
    if (from[0] != '\0') fill_new(field, velor_field_view(from));
}

// A record's stamp into the session start of a record just given out. The
// record's stamp is a whole field, NUL-filled after its text (every setter
// of it fills the field), so the field copied whole is its text copied.
void fill_new_start(select_proc_info_struct* r, const select_input_record& record)
{
    static_assert(sizeof r->session_start == sizeof record.stamp);
    assert(std::all_of(r->session_start, std::end(r->session_start), [](char c) { return c == '\0'; }));
    std::memcpy(r->session_start, record.stamp, sizeof r->session_start);
}

using measured_terminal = std::string_view;  // measured<sizeof(terminal_name_field)>
using measured_user = std::string_view;      // measured<sizeof(user_name_field)>

select_proc_info_struct* console_entry(select_session_table& sessions, measured_user user)
{
    return sessions.find_user_term(user, "console");
}

// The user's "X:" terminal, built on the stack: every process of another
// user on a shared terminal may ask for it.
select_proc_info_struct* x_entry(select_session_table& sessions, measured_user user)
{
    char name[sizeof(user_name_field) + 2] = {'X', ':'};
    const std::size_t n = std::min(user.size(), sizeof(user_name_field) - 1);
    std::memcpy(name + 2, user.data(), n);
    return sessions.find_user_term(user, std::string_view(name, n + 2));
}

// The user's display session: the console entry, else the X entry.
select_proc_info_struct* display_entry(select_session_table& sessions, measured_user user)
{
    select_proc_info_struct* d = console_entry(sessions, user);
    return d ? d : x_entry(sessions, user);
}

bool in_ring(const select_proc_info_struct* s) { return s->next_win != nullptr; }

const char* end_by_last_image(const select_proc_info_struct* s, const select_input_record& r)
{
    return s->last_image_end[0] ? s->last_image_end : r.stamp;
}

const char* end_by_first_image(const select_proc_info_struct* s, const select_input_record& r)
{
    return s->first_image_start[0] == '\0' ? r.stamp : s->last_image_end;
}

select_proc_info_struct* bottom_of(select_proc_info_struct* s)
{
    while (s->next_su) s = s->next_su;
    return s;
}

struct matcher {
    select_input_record& record;
    int* created;
    select_run_context& run;
    const char* terminal;
    const char* user;
    measured_terminal term;  // terminal, measured once
    measured_user name;      // user, measured once
    bool console;            // the terminal is "console"

    select_proc_info_struct* new_entry()
    {
        select_debug(run.debug.find_session, "find_session: adding %s/%s to tables ...\n", user, terminal);
        if (name.empty()) return nullptr;  // no session without a user
        select_proc_info_ptr r = select_new_proc_info(*run.sessions);
        if (!r) return nullptr;
        fill_new(r->username, name);
        fill_new(r->terminal, term);
        fill_new_start(r.get(), record);
        select_proc_info_struct* s = run.sessions->add(std::move(r));
        if (s) *created = 1;
        return s;
    }

    // top is the terminal's top entry, whose terminal field holds the
    // record's terminal as the table keys it: the terminal is taken from
    // the measured name, not measured again.
    select_proc_info_struct* su_entry(select_proc_info_struct* top)
    {
        select_debug(run.debug.find_session, "find_session: pushing new su for %s\n", user);
        if (name.empty()) return nullptr;
        select_proc_info_ptr r = select_new_proc_info(*run.sessions);
        if (!r) return nullptr;
        fill_new(r->username, name);
        fill_new(r->terminal, term);
        fill_new_start(r.get(), record);
        r->su_time = 1;
        r->job_type = top->job_type;
        r->cxbatch_job_flag = top->cxbatch_job_flag;
        fill_new_from(r->queue_name, top->queue_name);
        select_proc_info_struct* s = run.sessions->push_su(top, std::move(r));
        if (s) *created = 1;
        return s;
    }

    // Whether an entry belongs to the record's user: the name is measured
    // already, and the entry's field is terminated within its width.
    bool is_user(const select_proc_info_struct* s) const { return holds(s->username, name); }

    void end_all(select_proc_info_struct* s) { select_end_all_sessions(record, run, s); }

    // Ends the top entry alone and answers the entry below it.
    select_proc_info_struct* end_top_for_below(select_proc_info_struct* s)
    {
        select_proc_info_struct* below = s->next_su;
        if (in_ring(s)) select_unlink_proc(run, s);
        select_debug(run.debug.find_session, "find_session: logoff old user\n");
        hash_node* node = s->node;
        const std::size_t before = node->stack.size();
        select_end_session(record, run, s);
        if (node->stack.size() == before) return s;  // the close-out failed: the entry stays where it was
        return below;
    }

    void no_logout(const select_proc_info_struct* s, const char* old_user)
    {
        (void)s;
        if (run.flags.verbose)
            velor_type_error_message(SELECT_ER_NOUNILO, old_user, terminal, select_record_date(record));
    }

    select_proc_info_struct* accounting_login(select_proc_info_struct* s)
    {
        if (!s) {
            if (std::strstr(terminal, "X:")) {
                if (select_proc_info_struct* c = console_entry(*run.sessions, name)) {
                    if (c->velor_login_seen) {
                        velor_type_error_message(SELECT_ER_MULARSLI, user);
                        c->velor_login_seen = 0;
                    }
                    return c;
                }
            }
            return new_entry();
        }
        if (s->job_type == 'B' && record.system_type != 'c') return s;
        if (s->velor_login_seen && run.flags.verbose) velor_type_error_message(SELECT_ER_MULARSLI, s->username);
        if (is_user(s) && !s->su_time) {
            if (console || s->wtmp_login_seen || !s->con_time) return s;
            select_proc_info_struct* d = display_entry(*run.sessions, name);
            if (!d || d == s) return s;
            select_copy_stamp(s->session_end, end_by_last_image(s, record));
            end_all(s);
            return new_entry();
        }
        select_proc_info_struct* n = s->next_su;
        if (n && in_ring(s)) return end_top_for_below(s);
        if (n && in_ring(n)) {
            hash_node* node = s->node;
            const std::size_t before = node->stack.size();
            select_end_session(record, run, s);
            return node->stack.size() == before ? s : n;
        }
        const bool announced = s->wtmp_login_seen || s->velor_login_seen;
        const std::string old_user = s->username;
        if (!n) {
            select_copy_stamp(s->session_end, end_by_first_image(s, record));
            if (in_ring(s))
                select_end_win_session(record, run, s);
            else
                end_all(s);
        } else {
            end_all(s);
        }
        if (announced) no_logout(nullptr, old_user.c_str());
        return new_entry();
    }

    select_proc_info_struct* project_switch(select_proc_info_struct* s)
    {
        if (!s) return new_entry();
        if (is_user(s)) return s;
        if (record.record_type == 'l' || record.record_type == 'j') {
            no_logout(s, s->username);
            select_copy_stamp(s->session_end, record.stamp);
            end_all(s);
            return new_entry();
        }
        if (s->next_su && is_user(s->next_su)) return end_top_for_below(s);
        no_logout(s, s->username);
        select_copy_stamp(s->session_end, s->wtmp_login_seen ? record.stamp : end_by_first_image(s, record));
        end_all(s);
        return new_entry();
    }

    select_proc_info_struct* process_image(select_proc_info_struct* s)
    {
        if (!s) return new_entry();
        // A display entry of the user matters only to an entry with connect
        // time; looking one up changes nothing (display entries are never
        // packed), so it is looked up only for such an entry.
        if (is_user(s)) {
            if (!s->con_time) return s;
            select_proc_info_struct* d = nullptr;
            if (!console && !s->wtmp_login_seen) d = console_entry(*run.sessions, name);
            if (!d && !s->wtmp_login_seen) d = x_entry(*run.sessions, name);
            if (!d || d == s) return s;
            select_copy_stamp(s->session_end, end_by_last_image(s, record));
            end_all(s);
            return new_entry();
        }
        if (s->con_time) {
            select_proc_info_struct* d = nullptr;
            if (!console && !s->wtmp_login_seen) d = console_entry(*run.sessions, name);
            if (!d) d = x_entry(*run.sessions, name);
            if (d) {
                select_copy_stamp(s->session_end, s->wtmp_login_seen ? record.stamp : end_by_last_image(s, record));
                end_all(s);
                return new_entry();
            }
        }
        // Only the entry right below the top shows that the top's su shell
        // has ended; a user who stands lower has su'd again, and gets an su
        // entry of its own however deep the stack grows.
        if (s->next_su && is_user(s->next_su)) return end_top_for_below(s);
        select_proc_info_struct* su = su_entry(s);
        if (su && !select_is(term, "pts")) {
            if (run.flags.last_project_method)
                select_set_text(su->project_name,
                                select_find_last_proj(run.output->last_proj, user, su->session_start));
            else
                fill_new_from(su->project_name, s->project_name);  // the su entry is still as new
        }
        return su;
    }

    select_proc_info_struct* rolled_up(select_proc_info_struct* s)
    {
        if (!s) return new_entry();
        if (s->aid == 0) return nullptr;  // not a job's session: the caller treats the record alone
        if (is_user(s)) return s;
        if (s->next_su && is_user(s->next_su)) return end_top_for_below(s);
        return su_entry(s);
    }

    select_proc_info_struct* reboot(select_proc_info_struct* s)
    {
        if (s) end_all(s);  // a second reboot entry: the first ends here
        if (run.sessions->find_term(term)) return nullptr;
        return new_entry();
    }

    select_proc_info_struct* login(select_proc_info_struct* s)
    {
        if (!s) return new_entry();
        if (record.record_type == 'n' || record.record_type == 'f') return s;
        select_proc_info_struct* b = bottom_of(s);
        if (is_user(b) && !b->wtmp_login_seen) return b;
        if (run.debug.find_session) {
            for (const auto* r : {s, b}) {
                select_debug_print(select_flush::none,
                                   "  find_sess: %s_record\n"
                                   "      user     = %s\n      su_time  = %d\n      win_time = %d\n"
                                   "      no_time  = %d\n      con_time = %d\n\n",
                                   r == s ? "curr" : "last", r->username, r->su_time, r->win_time, r->no_time,
                                   r->con_time);
            }
        }
        if (s->wtmp_login_seen || s->velor_login_seen) no_logout(s, s->username);
        select_copy_stamp(s->session_end, end_by_first_image(s, record));
        if (in_ring(s))
            select_end_win_session(record, run, s);
        else if (in_ring(b))
            select_end_win_session(record, run, b);
        else
            end_all(s);
        return new_entry();
    }

    select_proc_info_struct* logout(select_proc_info_struct* s)
    {
        if (s) return s;
        if (record.system_type == 'c') return nullptr;
        return new_entry();
    }
};

}  // namespace

bool select_is_window_terminal(const char* t)
{
    // A name holding "tty", "pty", "ptm" or "pts" anywhere, found in one pass.
    for (const char* c = t; c[0] != '\0' && c[1] != '\0' && c[2] != '\0'; ++c) {
        if (c[0] == 't' && c[1] == 't' && c[2] == 'y') return true;
        if (c[0] == 'p' && c[1] == 't' && (c[2] == 'y' || c[2] == 'm' || c[2] == 's')) return true;
    }
    return false;
}

select_proc_info_struct* select_find_session(select_input_record& record, int* created, select_run_context& run,
                                             const char* terminal, const char* username)
{
    return select_find_session(record, created, run, measured<sizeof(terminal_name_field)>(terminal),
                               measured<sizeof(user_name_field)>(username));
}

select_proc_info_struct* select_find_session(select_input_record& record, int* created, select_run_context& run,
                                             std::string_view term, std::string_view name)
{
    *created = 0;
    select_debug(run.debug.find_session, "find_session: rec date = %s, sys type = %c, rec type = %c\n", record.stamp,
                 record.system_type, record.record_type);
    switch (record.system_type) {
    case 'C':
    case 'N':
    case 'U':
    case 'V':
    case 'X':
    case 'c': break;
    default: velor_type_error_message(SELECT_ER_UNKSYSTYP, record.system_type, record.stamp); break;
    }
    if (term.empty()) return nullptr;
    matcher m{record, created, run, term.data(), name.data(), term, name, select_is(term, "console")};
    select_proc_info_struct* s = run.sessions->find_term(term);
    select_proc_info_struct* answer = nullptr;
    switch (record.record_type) {
    case 'D':
    case 'E':
    case 'e':
    case 'v': answer = m.accounting_login(s); break;
    case 'S':
    case 'W':
    case 'h':
    case 'j':
    case 'k':
    case 'l':
    case 'm':
    case 'q':
    case 'w': answer = m.project_switch(s); break;
    case 'I': answer = m.process_image(s); break;
    case 'R': answer = m.rolled_up(s); break;
    case 'B':
    case 's': answer = m.reboot(s); break;
    case 'A':
    case 'f':
    case 'n':
    case 't': answer = m.login(s); break;
    case 'Z':
    case 'b':
    case 'i':
    case 'r':
    case 'u': answer = m.logout(s); break;
    default: break;
    }
    select_debug(run.debug.find_session, "find_session: leaving ...\n");
    return answer;
}

int link_proc(select_run_context& run, select_proc_info_struct* w, select_proc_info_struct* d)
{
    if (!w || !d || w == d || w->next_win == w || d->next_win == d || same(w->terminal, "BACKGROUND") ||
        same(d->terminal, "BACKGROUND") || w->cxbatch_job_flag || d->cxbatch_job_flag || w->no_time || d->no_time ||
        same(w->terminal, d->terminal))
        return 0;
    select_debug(run.debug.check_windows, "link_proc: linking %s terminal to %s terminal\n", w->terminal, d->terminal);
    if (!d->next_win) {
        d->next_win = w;
        w->next_win = d;
    } else {
        for (select_proc_info_struct* m = d->next_win; m != d; m = m->next_win)
            if (m == w) {
                select_debug(run.debug.check_windows, "link_proc: %s already linked to %s\n", w->terminal, d->terminal);
                return 0;
            }
        w->next_win = d->next_win;
        d->next_win = w;
    }
    if (!w->velor_login_seen && d->velor_login_seen) velor_copy_text(w->project_name, d->project_name);
    if (run.debug.check_windows) {
        select_debug_print(select_flush::none, "link_proc: connections: ");
        select_proc_info_struct* m = d;
        while (m->next_win != d) {
            select_debug_print(select_flush::none, "%s -> ", m->terminal);
            m = m->next_win;
        }
        select_debug_print(select_flush::none, "%s\n", m->terminal);
    }
    return 0;
}

void select_unlink_proc(select_run_context& run, select_proc_info_struct* w)
{
    select_debug(run.debug.check_windows, "unlink_proc: unlinking %s terminal from these terminals:\n", w->terminal);
    if (!w->next_win) return;
    if (w->next_win == w) {
        w->next_win = nullptr;
        select_debug(run.debug.check_windows, "select_unlink_proc:      itself\n");
        return;
    }
    select_proc_info_struct* n = w->next_win;
    if (n->next_win == w) {
        select_debug(run.debug.check_windows, "select_unlink_proc:      %s\n", n->terminal);
        n->next_win = nullptr;
        w->next_win = nullptr;
        return;
    }
    select_proc_info_struct* p = n;
    while (p->next_win != w) {
        select_debug(run.debug.check_windows, "unlink_proc:      %s\n", p->terminal);
        p = p->next_win;
    }
    p->next_win = w->next_win;
    w->next_win = nullptr;
}

status_code select_end_win_session(select_input_record& record, select_run_context& run, select_proc_info_struct* w)
{
    if (w->next_win) {
        select_proc_info_struct* p = w->next_win;
        while (p->next_win != w) p = p->next_win;
        if (p == w->next_win)
            p->next_win = nullptr;
        else
            p->next_win = w->next_win;
        w->next_win = nullptr;
    }
    hash_node* node = w->node;
    while (node && !node->stack.empty()) {
        select_proc_info_struct* r = node->first_proc_info();
        if (r->session_end[0] == '\0')
            select_copy_stamp(r->session_end,
                              r->wtmp_login_seen || r->last_image_end[0] == '\0' ? record.stamp : r->last_image_end);
        if (r->next_win) select_unlink_proc(run, r);
        const bool last = node->stack.size() == 1;
        const std::size_t before = node->stack.size();
        select_end_session(record, run, r);
        if (last) break;                          // the node may be gone
        if (node->stack.size() == before) break;  // the close-out failed
    }
    return SELECT_ER_NORMAL;
}

status_code select_check_windows(select_input_record& record, select_run_context& run, select_proc_info_struct* r,
                                 const char* terminal, const char* username)
{
    return select_check_windows(record, run, r, measured<sizeof run.prev_term>(terminal),
                                measured<sizeof run.prev_user>(username));
}

status_code select_check_windows(select_input_record& record, select_run_context& run, select_proc_info_struct* r,
                                 std::string_view term, std::string_view name)
{
    static_assert(sizeof run.prev_term == sizeof(terminal_name_field) &&
                  sizeof run.prev_user == sizeof(user_name_field));
    const char* const terminal = term.data();
    const char* const username = name.data();
    if (run.prev_term[0] != '\0' && holds(run.prev_term, term) && holds(run.prev_user, name) &&
        record.record_type != 'Z')
        return 0;
    remember(run.prev_term, term);
    remember(run.prev_user, name);
    select_debug(run.debug.check_windows, "check_windows: date = %s, rec type = %c user = %s term = %s\n", record.stamp,
                 record.record_type, username, terminal);
    // Whether the terminal is a window terminal, found only where it counts.
    const auto window = [terminal] { return select_is_window_terminal(terminal); };
    const auto unlink = [&run, r] {
        if (in_ring(r)) select_unlink_proc(run, r);
    };
    switch (record.record_type) {
    case 'A':
    case 'Z':
        if (window()) unlink();
        break;
    case 'E':
        if (!name.empty() && window()) {
            select_proc_info_struct* d = display_entry(*run.sessions, name);
            if (d && d != r && !r->wtmp_login_seen && !in_ring(r))
                link_proc(run, r, d);
            else
                unlink();
        }
        break;
    case 'I':
    case 'S':
        if (name.empty()) break;
        if (r->wtmp_login_seen && !select_is(term, "console")) {
            unlink();
        } else if (r->next_su && !r->win_time && !in_ring(r)) {
            // An entry with one below it, in no ring and without window
            // time (an su entry as pushed): a window terminal's would only
            // leave its ring, any other's has no window time to turn into
            // connect time. Nothing changes on either.
            break;
        } else if (window()) {
            if (r->next_su) {
                unlink();
            } else {
                select_proc_info_struct* d = display_entry(*run.sessions, name);
                if (d && d != r && std::strcmp(r->session_start, d->session_start) > 0 && !d->next_su) {
                    if (!in_ring(r)) link_proc(run, r, d);
                } else {
                    unlink();
                }
            }
        } else if (r->win_time) {
            r->win_time = 0;
            r->con_time = 1;
        }
        break;
    default: break;
    }
    select_debug(run.debug.check_windows, "check_windows: leaving ...\n");
    return SELECT_ER_NORMAL;
}
