/*
 * Runs a loop of list, prompt and remove over one open descriptor. Each pass reads the file again
 * into the table, and the operator's answer is matched against that table, not against the file.
 * The removal itself looks the record up in the file once more by process id and overwrites it in
 * place. Entry 0 takes a slot in the table, but is_listed() keeps it out of the listing, the
 * search and the removal.
 */
#include "pidtab.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include "velor/command.h"
#include "velor/env.h"
#include "velor/io.h"

namespace {

// The empty string makes a bare Return leave the program. It also means that code after the
// is_exit_answer() test can call front() on the answer.
constexpr std::string_view exit_answers[] = {"exit", "ex", "e", "quit", "q", ""};

bool is_exit_answer(std::string_view answer)
{
    for (std::string_view a : exit_answers)
        if (answer == a) return true;
    return false;
}

// The listed entries are those from 1 on whose process id is not 0.
bool is_listed(const pidtab_table& table, int i) { return i >= 1 && table[static_cast<std::size_t>(i)].pid != 0; }

// Reads one answer of at most PIDTAB_ANSWER_MAX characters after prompt
// (printed as it stands). An empty line gives the empty answer.
status_code read_answer(const char* prompt, char (&answer)[PIDTAB_ANSWER_MAX + 1])
{
    // The prompt ends without a newline, so it is flushed by hand to be visible before the read.
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    answer[0] = '\0';
    status_code st = velor_get_input(nullptr, answer, sizeof answer, 0);
    // An empty line becomes a normal, empty answer: it exits at the remove prompt and means yes at
    // the confirmation. End of input keeps its own status, so it cannot pass for a yes.
    if (st == VELOR_ER_NOINPUT) {
        answer[0] = '\0';
        return VELOR_ER_NORMAL;
    }
    return st;
}

// A decimal reading of the answer: an optional sign and the digits that
// follow; 0 when there are none.
int answer_number(const char* answer) { return static_cast<int>(std::strtol(answer, nullptr, 10)); }

}  // namespace

const char* pidtab_type_name(int db_type)
{
    switch (db_type) {
    case DBPID_TYPE_ORACLE: return "ORACLE";
    case DBPID_TYPE_QSL: return "QSL";
    case DBPID_TYPE_SYBASE: return "SYBASE";
    case DBPID_TYPE_CORVETTA: return "CORVETTA";
    default: return "** unknown **";
    }
}

status_code pidtab_display(int fd, int* count, pidtab_table& table)
{
    std::printf("\n\n\t%s/%s:\n\n", velor_env[VELOR_ENV_DATA].data(), DBPID_FILE_NAME);
    std::printf("\tPID            \t\tTYPE           \t\tINSTANCE\n");
    std::printf("\t---            \t\t----           \t\t--------\n\n");

    // The table is reused on each pass, so entries of the previous listing are wiped first.
    for (dbpid_record& e : table) e = dbpid_record{};
    *count = 0;
    status_code st = dbrtl_lseek_dbpid(fd, 0, SEEK_SET, nullptr);
    if (st != VELOR_ER_NORMAL) return st;

    int n = 0;
    bool full = false;
    for (;;) {
        // Tested before the read, so n is a valid index whenever a record is stored.
        if (static_cast<std::size_t>(n) == table.size()) {
            full = true;
            break;
        }
        st = dbrtl_read_dbpid(fd, &table[static_cast<std::size_t>(n)], DBPID_READ_LIVE);
        if (st != VELOR_ER_NORMAL) {
            // Clears whatever a failed read may have left in the slot; n does not count it.
            table[static_cast<std::size_t>(n)] = dbpid_record{};
            break;
        }
        if (is_listed(table, n)) {
            const dbpid_record& e = table[static_cast<std::size_t>(n)];
            std::printf("\t%-15d\t\t%-15s\t\t%-15s\n", e.pid, pidtab_type_name(e.db_type), e.instance);
        }
        // Records with process id 0 are not printed but still count, so table positions follow the
        // order of reading.
        ++n;
    }
    *count = n;
    if (full) {
        // Never read past the table: the records after it stay unlisted.
        std::printf("\n\tOnly the first %zu records of the file are listed.\n", table.size());
        return VELOR_ER_NORMAL;
    }
    // End of file is the expected way out of the loop; any other status is a failed read.
    if (st != VELOR_ER_EOF) return st;
    // One record means that entry 0 stands alone. A file without live records gives n = 0 and a
    // normal return.
    if (n == 1) {
        std::printf("\n\n\t\t\t\tNo records\n\n");
        return VELOR_ER_EOF;
    }
    return VELOR_ER_NORMAL;
}

status_code pidtab_remove(int fd, const dbpid_record& entry)
{
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "\nConfirm PID %d (Y/N)? [Y]: ", entry.pid);
    char answer[PIDTAB_ANSWER_MAX + 1];
    status_code st = read_answer(prompt, answer);
    // Only a confirmation removes: end of input, an over-long line or any
    // other answer leaves the record as it is.
    if (st != VELOR_ER_NORMAL) return VELOR_ER_NORMAL;
    // The cast to unsigned char is needed because toupper() is undefined for negative values other
    // than EOF. An answer of "yes" becomes "YES".
    for (char* p = answer; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    std::string_view a(answer);
    if (!(a.empty() || a == "Y" || a == "YES")) return VELOR_ER_NORMAL;

    // The search starts from a blank record holding just the process id, because the table's copy
    // may have gone stale while the operator was answering.
    dbpid_record rec{};
    rec.pid = entry.pid;
    st = dbrtl_get_dbpid(fd, &rec, DBPID_KEY_PID);
    if (st != VELOR_ER_NORMAL) {
        return velor_report(VELOR_ER_RNF);
    }
    // The record keeps its place in the file and is marked deleted. The instance field is zeroed
    // in full before its name part is filled with the character '0', so no old text remains behind
    // it.
    rec.deleted = 1;
    rec.version = DBPID_VERSION;
    rec.db_type = 0;
    rec.pid = 0;
    std::memset(rec.instance, 0, sizeof rec.instance);
    std::memset(rec.instance, '0', VELOR_INSTANCE_NAME_LEN);
    st = dbrtl_rewrite_dbpid(fd, &rec);
    if (st != VELOR_ER_NORMAL) velor_type_syserr_message(st, DBPID_FILE_NAME);
    return st;
}

status_code pidtab_run()
{
    velor_io::unique_fd fd;
    status_code status = dbrtl_open_dbpid(fd.put(), O_RDWR, 0);
    if (status != VELOR_ER_NORMAL) {
        return velor_report_syserr(status, DBPID_FILE_NAME);
    }

    pidtab_table table;
    for (;;) {
        int count = 0;
        // Cleared so that a nonzero errno after a failure points to a system call of this pass.
        errno = 0;
        status = pidtab_display(fd.get(), &count, table);
        // VELOR_ER_EOF gets no message here, since the display has printed "No records"; it is
        // still the status returned.
        if (status != VELOR_ER_NORMAL) {
            if (status != VELOR_ER_EOF) {
                // A damaged line is no failed call: no system error to show.
                if (errno != 0)
                    velor_type_syserr_message(status, DBPID_FILE_NAME);
                else
                    velor_type_error_message(status, DBPID_FILE_NAME);
            }
            break;
        }

        char answer[PIDTAB_ANSWER_MAX + 1];
        status_code st = read_answer("\nRemove PID > ", answer);
        if (st == VELOR_ER_EOF) break;  // end of input: as an exit answer
        if (st != VELOR_ER_NORMAL) {    // printed by the reader
            status = st;
            break;
        }
        std::string_view a(answer);
        if (is_exit_answer(a)) break;
        // Each listed entry gets its own confirmation, and declining one moves on to the next. The
        // status returned is that of the last entry handled.
        if (a == "all" || a == "a") {
            for (int i = 1; i < count; ++i)
                if (is_listed(table, i)) status = pidtab_remove(fd.get(), table[static_cast<std::size_t>(i)]);
            break;
        }
        if (std::isalpha(static_cast<unsigned char>(a.front()))) {
            velor_type_error_message(VELOR_ER_NUMERIC, answer);
            status = VELOR_ER_NUMERIC;
            continue;
        }
        // At most 8 characters reach the conversion, so the largest number is 99999999, which fits
        // an int.
        if (a.size() > 8) {
            velor_type_error_message(VELOR_ER_RNF);
            status = VELOR_ER_RNF;
            break;
        }
        // Digits are read up to the first other character: "12ab" gives 12. An answer without
        // leading digits gives 0, which matches nothing, as listed entries have a nonzero id.
        int pid = answer_number(answer);
        int found = -1;
        for (int i = 1; i < count && found < 0; ++i)
            if (is_listed(table, i) && table[static_cast<std::size_t>(i)].pid == pid) found = i;
        if (found < 0) {
            velor_type_error_message(VELOR_ER_RNF);
            std::printf("    PID: %d\n", pid);
            status = VELOR_ER_RNF;
            continue;
        }
        status = pidtab_remove(fd.get(), table[static_cast<std::size_t>(found)]);
    }
    return status;
}
