/*
 * Settles which project a LOGIN or SWITCH user works under and whether that user may have it.
 * velor_get_project runs the attempts: each one builds a name from defaults, command arguments or
 * prompts, looks it up, checks its dates and then its validation methods. The selection object
 * carries the descriptors, the password and the prompt marks from one step to the next. Calls that
 * depend on privileges go through the system set by login_use_system, which has to be called
 * before a selection if the real one is not wanted.
 */
#include "project_select.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "authorize_shared.h"
#include "login_input.h"
#include "login_messages.h"
#include "switch_messages.h"
#include "trusted_files.h"
#include "velor/datafile.h"
#include "velor/io.h"
#include "velor/names.h"
#include "velor/password.h"
#include "velor/setup.h"
#include "velor/vocabulary.h"

// Becomes 1 in velor_get_project when a SWITCH name starts with '-'.
std::int32_t switch_activity_only = 0;

namespace {

// Borrowed, not owned: the object given to login_use_system must outlive its use here. While it is
// null, login_current_system falls back to the real system.
login_system* current_system = nullptr;
status_code current_untrusted = LOGIN_ER_UNTRUSTED;

// The codes of the mode ("LOGIN" or "SWITCH").
struct mode_codes {
    bool is_switch;
    status_code authfail;
    status_code retcouexc;
    status_code projctexp;
};

mode_codes codes_of(const char* mode)
{
    // Only the exact text "SWITCH" selects the switch codes; anything else, a null mode included,
    // counts as LOGIN.
    if (mode && std::strcmp(mode, "SWITCH") == 0)
        return {true, SWITCH_ER_AUTHFAIL, SWITCH_ER_RETCOUEXC, SWITCH_ER_PROJCTEXP};
    return {false, LOGIN_ER_AUTHFAIL, LOGIN_ER_RETCOUEXC, LOGIN_ER_PROJCTEXP};
}

std::string drop_trailing_blanks(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text.substr(0, n));
}

// A part's columns: 1..VELOR_PROJECT_NAME_LEN, start not after end.
bool part_columns(const uaf_user_record* user, int i, int* start, int* length)
{
    // Both positions count from 1 and are inclusive: start 3 and end 5 give length 3, at string
    // offset 2. On false the outputs are left untouched.
    const int s = user->start_position[i];
    const int e = user->end_position[i];
    if (s < 1 || e > static_cast<int>(VELOR_PROJECT_NAME_LEN) || s > e) return false;
    *start = s;
    *length = e - s + 1;
    return true;
}

}  // namespace

void login_use_system(login_system& sys, status_code untrusted)
{
    current_system = &sys;
    current_untrusted = untrusted;
}

login_system& login_current_system() { return current_system ? *current_system : login_real_system(); }

status_code login_untrusted_code() { return current_untrusted; }

// Builds the name in a blank area of the full name width and lets each part overwrite its own
// columns, so columns that no part covers stay blank. Trailing blanks are dropped only at the end,
// once the parts are in place.
status_code velor_get_project_parts(const char* mode, const uaf_user_record* user, uaf_project_record* project,
                                    int argc, char** argv)
{
    const mode_codes codes = codes_of(mode);
    // Padded to the full width so that the substr of a part yields exactly its length even where
    // the stored default is shorter. A shorter piece would make replace shrink the name and shift
    // the later columns.
    std::string defaults(velor_field_view(user->prtdefault_value));
    defaults.resize(VELOR_PROJECT_NAME_LEN, ' ');
    std::string name(VELOR_PROJECT_NAME_LEN, ' ');
    // The count comes from a record and indexes its per-part arrays, so it is held within
    // 0..UAF_PARTS.
    const int parts = user->prtnumber < 0 ? 0 : (user->prtnumber > UAF_PARTS ? UAF_PARTS : user->prtnumber);

    if (codes.is_switch && argc >= 1) {
        if (argc > 2 || !argv[0] || std::strlen(argv[0]) > VELOR_PROJECT_NAME_LEN) return SWITCH_ER_AUTHFAIL;
        std::string given(argv[0]);
        given.resize(VELOR_PROJECT_NAME_LEN, ' ');
        std::size_t read_at = 0;
        for (int i = 0; i < parts; ++i) {
            int start = 0, length = 0;
            if (!part_columns(user, i, &start, &length)) return SWITCH_ER_AUTHFAIL;
            // Parts with action 1 take the next unread characters of the argument; the others take
            // their default columns and consume nothing. With parts 1-3 (action 1), 4-5 (default)
            // and 6-7 (action 1), "ABCXY" puts ABC in columns 1-3 and XY in 6-7, because read_at
            // is 3 when the last part is reached.
            if (user->switch_action[i] == 1) {
                // Parts may overlap, so their lengths can add up to more than the padded argument
                // holds. This check keeps substr within it.
                if (read_at + static_cast<std::size_t>(length) > VELOR_PROJECT_NAME_LEN) return SWITCH_ER_AUTHFAIL;
                name.replace(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length),
                             given.substr(read_at, static_cast<std::size_t>(length)));
                read_at += static_cast<std::size_t>(length);
            } else {
                name.replace(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length),
                             defaults.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length)));
            }
        }
    } else {
        for (int i = 0; i < parts; ++i) {
            int start = 0, length = 0;
            if (!part_columns(user, i, &start, &length)) return codes.authfail;
            const std::string default_text =
                defaults.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
            std::string text;
            // Action 3 takes the default without asking. Action 1 insists on an answer and refuses
            // an empty line; for other values an empty line means the default.
            if (user->prt_action[i] == 3) {
                text = default_text;
            } else {
                std::string prompt = drop_trailing_blanks(velor_field_view(user->prompt[i]));
                if (prompt.empty()) prompt = "Enter project:";
                // Sized for a whole project name, not for this part. The resize below then fits
                // the answer to the part: for length 3, "ABCDE" becomes "ABC" and "A" gains two
                // blanks.
                char line[VELOR_PROJECT_NAME_LEN + 1];
                const status_code st = login_read_line(prompt.c_str(), line, sizeof line, false);
                if (st == VELOR_ER_NOINPUT) {
                    if (user->prt_action[i] == 1) return codes.authfail;
                    text = default_text;
                } else if (st != VELOR_ER_NORMAL) {
                    // login_read_line has already printed its other failures; end of input is the
                    // one it leaves unprinted.
                    if (st == VELOR_ER_EOF) velor_type_error_message(st);
                    return st;
                } else {
                    text = line;
                    text.resize(static_cast<std::size_t>(length), ' ');
                }
            }
            name.replace(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length), text);
        }
    }
    velor_copy_text(project->project, drop_trailing_blanks(name));
    return VELOR_ER_NORMAL;
}

// Compares today's local midnight, not the present moment, so the answer holds for a whole day. A
// start time of 09:00 on the 10th first admits on the 11th, while an end time of 09:00 on the 20th
// still admits on the 20th; an end at midnight of the 20th makes the 19th the last day.
int velor_valid_proj_time(const uaf_project_record* project)
{
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    if (!localtime_r(&now, &day)) return 0;
    day.tm_hour = 0;
    day.tm_min = 0;
    day.tm_sec = 0;
    // Lets mktime work out whether summer time applies at midnight, which can differ from now on
    // the day the clocks change.
    day.tm_isdst = -1;
    const std::int64_t day_start = static_cast<std::int64_t>(std::mktime(&day));
    if (project->start_time != UAF_NO_TIME_LIMIT && day_start < project->start_time) return 0;
    if (project->end_time != UAF_NO_TIME_LIMIT && !(day_start < project->end_time)) return 0;
    return 1;
}

int velor_valid_user_proj(int val_fd, const char* user, const char* project)
{
    // Earlier scans leave the shared descriptor further on in the file, so each search rewinds
    // first.
    if (velor_lseek(val_fd, 0, SEEK_SET, nullptr, VELOR_FID_VALIDATE) != VELOR_ER_NORMAL) return 0;
    validation_record rec{};
    while (velor_read_validate(val_fd, &rec) == VELOR_ER_NORMAL) {
        // The user must match exactly, but the record's project is a pattern, so one record can
        // admit many projects. A read failure ends the loop like the end of the file and counts as
        // no match.
        if (std::strcmp(rec.user, user) == 0 && velor_match_pattern(rec.project, project) == 1) return 1;
    }
    return 0;
}

// The exit status stored tells how far this got: 0 while the setup cannot be read, 127 when no
// program was run, otherwise the program's own status. Only a status of 0 accepts.
status_code velor_val_routine(const char* user, const char* project, const char* password, int* exit_status)
{
    login_system& sys = login_current_system();
    *exit_status = 0;
    setup_node_record setup{};
    status_code st = login_read_default_setup(sys, login_untrusted_code(), &setup);
    if (st != VELOR_ER_NORMAL) return st;

    *exit_status = 127;
    // Copied out before the wipe, which clears the record that the view points into.
    const std::string routine(velor_field_view(setup.validation_routine));
    login_wipe(&setup, sizeof setup);
    if (routine.empty()) return VELOR_ER_VROUTFAIL;
    std::string resolved;
    if (!login_trusted_program(sys, routine.c_str(), &resolved)) {
        velor_type_error_message(login_untrusted_code(), routine);
        return VELOR_ER_VROUTFAIL;
    }
    int status = 127;
    // Runs the path that login_trusted_program resolved, not the configured text, so the program
    // started is the one that was checked.
    if (sys.run_validation_program(resolved.c_str(), {resolved, user ? user : "", project ? project : ""},
                                   password ? password : "", &status) != 0)
        status = 127;
    *exit_status = status;
    return status == 0 ? VELOR_ER_NORMAL : VELOR_ER_VROUTFAIL;
}

// Moves the offset of val_fd, so a later search must rewind. After a listing it returns the status
// that ended the reading, not VELOR_ER_NORMAL.
status_code velor_swilog_display_projects(int uaf_fd, int val_fd, const uaf_user_record* user)
{
    if (velor_lseek(val_fd, 0, SEEK_SET, nullptr, VELOR_FID_VALIDATE) != VELOR_ER_NORMAL) return VELOR_ER_POSERR;
    bool printed = false;
    status_code st;
    validation_record rec{};
    while ((st = velor_read_validate(val_fd, &rec)) == VELOR_ER_NORMAL) {
        if (std::strcmp(rec.user, user->user) != 0) continue;
        // The heading waits for the first match, so a user without records sees only the message
        // below.
        if (!printed) {
            std::printf("\nProjects You May Access                         Project Description");
            std::printf("\n==============================================  ================================\n");
            printed = true;
        }
        // A fresh record for each lookup: its project field is the key going in, and the
        // description is read from it afterwards.
        uaf_project_record found{};
        velor_copy_text(found.project, rec.project);
        const status_code look = velor_read_eq_uaf(uaf_fd, &found, UAF_MATCH_ALL);
        if (look == VELOR_ER_NORMAL) {
            std::printf("%-46s  %-32s\n", rec.project, found.description);
        } else if (look == VELOR_ER_RNF) {
            std::printf("%-46s  %-32s\n", rec.project, "<project does not exist>");
        } else {
            return velor_report_syserr(look, "A_uaf.sys");
        }
    }
    std::fflush(stdout);
    if (!printed) {
        velor_type_error_message(VELOR_ER_NOVALIDENT, user->user);
        return VELOR_ER_NORMAL;
    }
    return st;
}

namespace {

// The working state of one selection.
struct selection {
    // Both descriptors are borrowed; the destructor wipes the password but closes nothing.
    int uaf_fd;
    int val_fd;
    const uaf_user_record* user;
    mode_codes codes;
    int argc;
    char** argv;
    char password[VELOR_PASSWORD_LEN + 1] = {};
    bool asked = false;
    bool input_ended = false;  // a prompt met the end of its input
    int exit_status = 0;
    // The password area is no part of a core dump while the selection lives.
    velor_no_core_dumps no_dumps{};

    ~selection() { login_wipe(password, sizeof password); }

    // Stops being true once argc is set to 0, which is how velor_get_project turns from the
    // command arguments to prompting.
    bool two_arguments() const { return codes.is_switch && argc == 2; }

    // "Password:" without echo, at most once per attempt. The answer stays
    // in the password area for the validation program.
    status_code ask_password()
    {
        if (asked) return VELOR_ER_NORMAL;
        // Marked before the read, so a failed or empty answer is not asked for again within the
        // same attempt.
        asked = true;
        char answer[VELOR_PASSWORD_LEN + 1];
        const status_code st = login_read_line("Password:", answer, sizeof answer, true);
        if (st == VELOR_ER_EOF) input_ended = true;
        if (st == VELOR_ER_NORMAL) velor_copy_text(password, answer);
        login_wipe(answer, sizeof answer);
        return st;
    }

    // A refusal that would not otherwise have asked for a password asks all
    // the same, so no answer tells which projects exist.
    status_code refuse()
    {
        // The answer is not used, but end of input still sets input_ended, which stops further
        // attempts. With two arguments asked is already set, so no prompt appears.
        ask_password();
        return codes.authfail;
    }

    // Appends an unknown project, a copy of the DEFAULT project under the
    // name asked for. Returns 1 accepted, 0 refused, -1 refused at once.
    int add_project(uaf_project_record* project)
    {
        // The names written come from the passwd entry of the real user id, not from the user
        // record. The caller's record is changed in place, so the project handed back carries the
        // same names and times as the one appended.
        login_passwd pw;
        if (!login_current_system().find_passwd(login_current_system().real_uid(), &pw)) return -1;
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        velor_copy_text(project->created_by, pw.name);
        velor_copy_text(project->modified_by, pw.name);
        project->created_time = now;
        project->modified_time = now;
        return velor_write_uaf(uaf_fd, project, VELOR_MODE_APPEND) == VELOR_ER_NORMAL ? 1 : 0;
    }

    // The methods of a validated project, in order: pairs, password,
    // program. VELOR_ER_NORMAL accepts.
    status_code check_methods(const uaf_project_record* project)
    {
        // The methods are bits and may be combined; each one set must pass, and the first failure
        // ends the check.
        const int methods = project->validation_method;
        if (methods & UAF_VALIDATE_USERPROJ) {
            if (velor_valid_user_proj(val_fd, user->user, project->project) != 1) return refuse();
        }
        if (methods & UAF_VALIDATE_PASSWORD) {
            if (two_arguments()) {
                const char* given = argv[1] ? argv[1] : "";
                const std::size_t n = std::strlen(given);
                // Refused before the copy, so an argument too long for the password area is not
                // compared in part.
                if (n > VELOR_PASSWORD_LEN) return codes.authfail;
                velor_copy_text(password, std::string_view(given, n));
            } else if (ask_password() != VELOR_ER_NORMAL) {
                return codes.authfail;
            }
            // An empty password never opens a project.
            if (password[0] == '\0' || !velor_password_check(project->password, password)) return codes.authfail;
        }
        if (methods & UAF_VALIDATE_CUSTOM) {
            const status_code st = velor_val_routine(user->user, project->project, password, &exit_status);
            // Asks as refuse does, but keeps its own code, because the next attempt prints it with
            // the exit status of the program.
            if (st == VELOR_ER_VROUTFAIL) {
                ask_password();
                return VELOR_ER_VROUTFAIL;
            }
            if (st != VELOR_ER_NORMAL) return st;
        }
        return VELOR_ER_NORMAL;
    }
};

// Wipes a password given on the command line, so it does not stay in the
// process's argument area.
void wipe_argument(char* text)
{
    if (text) login_wipe(text, std::strlen(text));
}

}  // namespace

status_code velor_get_project(int uaf_fd, int val_fd, const uaf_user_record* user, uaf_project_record* project,
                              const char* mode, int argc, char** argv, std::int32_t retry_count)
{
    selection sel{uaf_fd, val_fd, user, codes_of(mode), argc, argv};
    // Taken from the original argc: sel.argc may drop to 0 later, and the argument must still be
    // wiped then.
    const bool given_password = sel.codes.is_switch && argc == 2 && argv;
    const mode_codes& codes = sel.codes;
    status_code st = VELOR_ER_NORMAL;
    int attempts = 0;
    uaf_project_record chosen{};

    // Each return goes through here so that the wipes happen. *project must be filled first, since
    // chosen is cleared.
    auto finish = [&](status_code result) {
        if (given_password) wipe_argument(argv[1]);
        login_wipe(&chosen, sizeof chosen);
        return result;
    };

    // With a count of zero or less no attempt is made and the closing messages follow directly.
    // Otherwise the loop ends through attempts, not through this condition.
    while (retry_count > 0) {
        // Start of an attempt.
        sel.asked = false;
        // A failed attempt is reported when the next one starts. With retry_count 3, the first two
        // failures are printed at attempts 2 and 3, and the third goes to the closing messages.
        // The arguments are then dropped, so the user is prompted instead of the same name failing
        // again.
        if (st != VELOR_ER_NORMAL) {
            if (st == VELOR_ER_VROUTFAIL)
                velor_type_error_message(st, sel.exit_status);
            else
                velor_type_error_message(st);
            sel.argc = 0;
        }
        ++attempts;
        bool last = false;
        bool from_user = true;
        chosen = uaf_project_record{};

        // A fixed default project gets a single attempt, since a retry would only repeat it, and
        // its name is not taken as a request for the list.
        if (!codes.is_switch && user->default_project) {
            velor_copy_text(chosen.project, user->defproject);
            last = true;
            from_user = false;
        } else {
            if (sel.two_arguments()) {
                last = true;
                // The password came with the project: nothing more is asked.
                sel.asked = true;
            }
            const status_code parts = velor_get_project_parts(mode, user, &chosen, sel.argc, sel.argv);
            if (parts != VELOR_ER_NORMAL) {
                // The detailed status is replaced by the general refusal; only end of input is
                // told apart, below.
                st = codes.authfail;
                // At end of input no later attempt can be answered either.
                if (last || parts == VELOR_ER_EOF) attempts = retry_count;
                if (attempts >= retry_count) break;
                continue;
            }
        }

        std::string name(velor_field_view(chosen.project));
        if (from_user && name == "?") {
            velor_swilog_display_projects(uaf_fd, val_fd, user);
            // Without this the same "?" would be read from the arguments again without end.
            if (codes.is_switch) sel.argc = 0;
            // Takes back the increment above, so asking for the list costs no attempt.
            --attempts;
            st = VELOR_ER_NORMAL;
            continue;
        }

        // Gives the verdict of this attempt as one status, so every early return inside still
        // reaches the handling below.
        st = [&]() -> status_code {
            // "-ABC" selects ABC and sets the mark; "-" alone leaves an empty name, which is
            // refused.
            if (codes.is_switch && !name.empty() && name[0] == '-') {
                switch_activity_only = 1;
                name.erase(0, 1);
            }
            if (name.empty()) return codes.authfail;
            // DEFAULT is the pattern for new projects and cannot be chosen itself.
            if (name == "DEFAULT" || velor_test_if_valid(name.c_str(), VELOR_CLASS_PROJECT) != 1) return sel.refuse();

            uaf_project_record found{};
            velor_copy_text(found.project, name);
            const status_code look = velor_get_uaf_project(uaf_fd, &found, 0);
            // VELOR_ER_NOADDPROJ goes on as well: it stands for a project that is not there yet,
            // which the steps below may append.
            if (look != VELOR_ER_NORMAL && look != VELOR_ER_NOADDPROJ) return sel.refuse();
            const bool known = look == VELOR_ER_NORMAL;
            chosen = found;
            login_wipe(&found, sizeof found);

            // Dates come before any password or program, and this failure ends the selection
            // without a retry.
            if (velor_valid_proj_time(&chosen) == 0) return codes.projctexp;

            // With validation off, an existing project is accepted at once and an unknown one is
            // accepted only if it can be appended.
            if (!chosen.project_validation) {
                if (known) return VELOR_ER_NORMAL;
                const int added = sel.add_project(&chosen);
                if (added < 0) return VELOR_ER_NOPWDENT;
                return added == 1 ? VELOR_ER_NORMAL : codes.authfail;
            }
            if (chosen.validation_method == 0) return known ? VELOR_ER_NORMAL : sel.refuse();
            return sel.check_methods(&chosen);
        }();

        if (st == VELOR_ER_NORMAL) {
            *project = chosen;
            return finish(VELOR_ER_NORMAL);
        }
        if (st == codes.projctexp) {
            velor_type_error_message(st);
            return finish(st);
        }
        if (st == VELOR_ER_NOPWDENT) return finish(codes.authfail);  // no passwd entry: ends at once, unprinted
        // Once the input has ended, at the password prompt too, further attempts could not be
        // answered.
        if (last || sel.input_ended) attempts = retry_count;
        if (attempts >= retry_count) break;
    }

    // Retries used up.
    if (given_password && sel.argc == 2) {
        // Reached when the arguments were never given up for prompting: a single refusal is
        // printed. Otherwise the refusal is followed by the message that the retries are used up.
        st = SWITCH_ER_AUTHFAIL;
    } else {
        velor_type_error_message(codes.authfail);
        st = codes.retcouexc;
    }
    velor_type_error_message(st);
    return finish(st);
}

// Opens the validation file for reading only, for the length of one selection. The project file
// stays the caller's, and its descriptor must allow writing where unknown projects may be
// appended.
status_code login_select_project(int uaf_fd, const uaf_user_record* user, uaf_project_record* project, const char* mode,
                                 int argc, char** argv, std::int32_t retry_count)
{
    velor_io::unique_fd val_fd;
    status_code st = login_open_data_file(login_current_system(), val_fd.put(), O_RDONLY, 0, VELOR_FID_VALIDATE,
                                          login_untrusted_code());
    if (st != VELOR_ER_NORMAL) return st;
    return velor_get_project(uaf_fd, val_fd.get(), user, project, mode, argc, argv, retry_count);
}
