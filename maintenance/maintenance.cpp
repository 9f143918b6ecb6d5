// The confirmation prompt, the page header, centring, the wildcard test and
// the in-place rewrite of an authorization record.
#include "maintenance.h"

#include "command_locks.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unistd.h>

#include "velor/command.h"
#include "velor/datafile.h"
#include "velor/vocabulary.h"

namespace {

// The question of a confirmation: the bundle's text of the label, else the
// caller's default. A missing bundle is mentioned once per process (the
// library's one notice, shared with its messages), a missing label every
// time.
std::string confirmation_question(const char* label_key, const char* default_prompt)
{
    std::string text;
    switch (velor_bundle_text(label_key ? label_key : "", &text)) {
    case bundle_status::found: return text;
    case bundle_status::no_bundle: velor_tell_no_bundle(); break;
    case bundle_status::no_key: std::fputs("INFO: unable to retrieved message from resource bundle\n", stdout); break;
    }
    // A null default becomes an empty question, since a std::string cannot be built from a null
    // pointer.
    return default_prompt ? default_prompt : "";
}

// True when answer is a non-empty prefix of word.
bool is_prefix_of(std::string_view answer, std::string_view word)
{
    return !answer.empty() && answer.size() <= word.size() && word.substr(0, answer.size()) == answer;
}

// The answer must already be in lower case. No two words share a first letter, so one letter is
// enough and the order of the table does not matter: "fa" gives SAIDNO, while "yess" is longer
// than "yes" and matches nothing. 0 means no match, on which velor_confirm asks again.
status_code classify_answer(std::string_view answer)
{
    struct choice {
        const char* word;
        status_code said;
    };
    static constexpr choice choices[] = {
        {"yes", VELOR_ER_SAIDYES}, {"1", VELOR_ER_SAIDYES},    {"true", VELOR_ER_SAIDYES},  {"no", VELOR_ER_SAIDNO},
        {"0", VELOR_ER_SAIDNO},    {"false", VELOR_ER_SAIDNO}, {"quit", VELOR_ER_SAIDQUIT}, {"all", VELOR_ER_SAIDALL},
    };
    for (const choice& c : choices)
        if (is_prefix_of(answer, c.word)) return c.said;
    return 0;
}

// "dd-Mon-yyyy" of the first call (a blank before a day below 10). ctime's
// month names do not depend on the locale.
const char* run_date()
{
    static char date[12];
    if (date[0] == '\0') {
        const std::time_t now = std::time(nullptr);
        char text[32] = "";
        // The substitute keeps ctime's column positions, so the offsets below pick their fields
        // from it too.
        if (!ctime_r(&now, text) || std::strlen(text) < 24) std::strcpy(text, "??? ???  ? ??:??:?? ????");
        // ctime's text has the month at offset 4, the day at 8 and the year at 20. 2 + 1 + 3 + 1 +
        // 4 makes 11 characters, which with the terminator fill date exactly.
        std::snprintf(date, sizeof date, "%2.2s-%3.3s-%4.4s", text + 8, text + 4, text + 20);
    }
    return date;
}

// The 32 characters of the program title, these 79 and the 21 of the run date make 132, the width
// of the page line, so both header lines end in the same column.
constexpr int TITLE_COLUMNS = 79;
constexpr int PAGE_LINE_COLUMNS = 132;

}  // namespace

status_code velor_confirm(const char* label_key, const char* default_prompt, int default_answer, int suffix)
{
    std::string prompt = confirmation_question(label_key, default_prompt);
    if (suffix) {
        prompt += " ? [";
        prompt += default_answer ? "y" : "n";
        prompt += "]: ";
    }
    // Nobody waits for our locks while the answer is typed (or never is).
    return velor_ask_unlocked([&]() -> status_code {
        // Only a return leaves this loop: any input status not handled below gets the error
        // message and the question once more.
        for (;;) {
            std::fputs(prompt.c_str(), stdout);
            char answer[256];
            const status_code st = velor_get_input(nullptr, answer, sizeof answer, 0);
            if (st == VELOR_ER_NOINPUT) return default_answer ? VELOR_ER_SAIDYES : VELOR_ER_SAIDNO;
            // End of input (the newline is printed by the input) and a failed
            // read both stop the questions.
            if (st == VELOR_ER_EOF || st == VELOR_ER_IOERROR) return VELOR_ER_SAIDQUIT;
            if (st == VELOR_ER_NORMAL) {
                // The cast to unsigned char is needed because tolower is undefined for the
                // negative values a plain char may hold.
                for (char* c = answer; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
                const status_code said = classify_answer(answer);
                if (said != 0) return said;
            }
            velor_type_error_message(VELOR_ER_INVPRTRES);
        }
    });
}

status_code velor_open_offering(int* fd, data_file_id id, status_code (*create)(), velor_offer_outcome* outcome)
{
    *outcome = velor_offer_outcome{};
    status_code st = velor_open_fd(fd, O_RDWR, 0, nullptr, id);
    // errno is still the open's here, so it must be tested before any other call. Only an absent
    // file is offered; a file that exists but cannot be opened goes back to the caller as it is.
    if (st != VELOR_ER_OPENERR || errno != ENOENT) return st;
    outcome->missing = true;
    // Anything but yes is a refusal, including quit, all and a failure to take the locks again.
    // The answer is not kept in st, so the status returned is still that of the open.
    if (velor_confirm(VELOR_LABEL_CREATE, "Do you want to create a new file", 0, 1) != VELOR_ER_SAIDYES) {
        outcome->refused = true;
        return st;
    }
    if ((st = create()) != VELOR_ER_NORMAL) return st;
    return velor_open_fd(fd, O_RDWR, 0, nullptr, id);
}

status_code velor_print_report_header(FILE* out, const setup_node_record* node, int page, int* line_counter)
{
    const char* date = run_date();
    std::string line = "Resource Management & Chargeback";
    if (node && node->header[0] != '\0') {
        const std::string_view title = velor_field_view(node->header);
        const int length = static_cast<int>(title.size());
        // An odd blank goes to the right: a title of 20 characters gets 29 before and 30 after. A
        // title of 79 or more gets none and is not cut here, so it pushes the run date to the
        // right.
        const int before = (TITLE_COLUMNS - length) / 2;
        if (before > 0) line.append(static_cast<std::size_t>(before), ' ');
        line += title;
        const int after = TITLE_COLUMNS - length - (before > 0 ? before : 0);
        if (after > 0) line.append(static_cast<std::size_t>(after), ' ');
    } else {
        // Without a title the field is still filled, which keeps the run date in its column.
        line.append(TITLE_COLUMNS, ' ');
    }
    char field[32];
    std::snprintf(field, sizeof field, "Run Date: %11s\n", date);
    line += field;
    std::fputs(line.c_str(), out);

    if (node) {
        char version[32], page_text[16];
        std::snprintf(version, sizeof version, "%d.%d.%d", node->release_major, node->release_minor, 0);
        std::snprintf(page_text, sizeof page_text, "%d", page);
        // 17 counts the fixed text, "VELOR/UNIX V" (12) and "Page " (5). Version "4.2.0" and page
        // "7" leave 132 - 23 = 109 blanks. The count is held at 0 or above below, since printf
        // takes a negative width as left alignment with the same number of columns.
        const int blanks = PAGE_LINE_COLUMNS - static_cast<int>(std::strlen(page_text) + std::strlen(version) + 17);
        std::fprintf(out, "VELOR/UNIX V%s%*sPage %s\n", version, blanks > 0 ? blanks : 0, "", page_text);
        if (line_counter) *line_counter = 3;
    }
    return VELOR_ER_NORMAL;
}

status_code velor_center_string(const char* text, char* out, int width)
{
    // A width of 0 leaves just the terminator, and a negative one leaves out untouched.
    if (width <= 0) {
        if (out && width == 0) out[0] = '\0';
        return VELOR_ER_NORMAL;
    }
    const std::string_view t = text ? text : "";
    const std::size_t w = static_cast<std::size_t>(width);
    if (t.size() >= w) {
        velor_copy_text(out, w + 1, t);
        return VELOR_ER_NORMAL;
    }
    // The text is shorter than w here, so the unsigned subtraction cannot wrap. An odd blank goes
    // to the left, unlike in the report header: 5 characters in a width of 10 get 3 before and 2
    // after.
    const std::size_t before = (w - t.size() - 1) / 2 + 1;
    std::memset(out, ' ', w);
    std::memcpy(out + before, t.data(), t.size());
    out[w] = '\0';
    return VELOR_ER_NORMAL;
}

int velor_wildcarded(const char* text) { return text && std::strpbrk(text, "%*") ? 1 : 0; }

// The empty name tells the kind of record, and with it the length to step back: no user means a
// project record, no project a user record. The caller must therefore not fill or clear either
// name between the read and this call, nor move the file position.
status_code velor_rewrite_uaf(int fd, const uaf_record* rec)
{
    off_t back = 0;
    if (rec->user[0] == '\0')
        back = static_cast<off_t>(UAF_PROJECT_RECORD_LENGTH);
    else if (rec->project[0] == '\0')
        back = static_cast<off_t>(UAF_USER_RECORD_LENGTH);
    if (back != 0 && ::lseek(fd, -back, SEEK_CUR) < 0) {
        return velor_report_syserr(VELOR_ER_POSERR, "A_uaf.sys");
    }
    if (velor_write_uaf(fd, rec, VELOR_MODE_IN_PLACE) != VELOR_ER_NORMAL) {
        return velor_report_syserr(VELOR_ER_WRITEERR, "A_uaf.sys");
    }
    return VELOR_ER_NORMAL;
}
